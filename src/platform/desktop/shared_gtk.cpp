// Helpers the GTK files of the desktop back end share.
#include <algorithm>
#include <vector>

#include "platform/desktop/gtk_shared.h"
#include "platform/dialog.h"
#include "platform/text.h"

namespace plat::desktop {
namespace {
std::vector<GtkWidget*> g_modal;
}

std::string MnemonicLabel(const std::string& sjis) {
  std::string out;
  for (size_t i = 0; i < sjis.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(sjis[i]);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      out += sjis[i];
      if (i + 1 < sjis.size()) out += sjis[++i];
    } else if (c == '&') {
      if (i + 1 < sjis.size() && sjis[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += sjis[i];
    }
  }
  return SjisToUtf8(out);
}

gunichar MnemonicOf(const char* label) {
  if (!label) return 0;
  for (const char* p = label; *p; p = g_utf8_next_char(p)) {
    if (*p != '_') continue;
    const char* n = g_utf8_next_char(p);
    if (!*n) return 0;
    if (*n == '_') {
      p = n;  // "__" is a plain underscore
      continue;
    }
    return g_unichar_tolower(g_utf8_get_char(n));
  }
  return 0;
}

void WindowCentreOver(GtkWindow* win, Hwnd owner, int32_t w, int32_t h) {
  WinRect r;
  if (!owner || !WindowRectGet(owner, r)) {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);  // no owner yet: the middle of the screen
    return;
  }
  if (GtkWidget* top = FrameWidget(owner)) gtk_window_set_transient_for(win, GTK_WINDOW(top));
  gtk_window_move(win, r.left + (r.Width() - w) / 2, r.top + (r.Height() - h) / 2);
}

void ModalPush(GtkWidget* win) { g_modal.push_back(win); }
void ModalPop(GtkWidget* win) { g_modal.erase(std::remove(g_modal.begin(), g_modal.end(), win), g_modal.end()); }
GtkWidget* ModalTop() { return g_modal.empty() ? nullptr : g_modal.back(); }

}  // namespace plat::desktop
