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

namespace {
gboolean OnMapEvent(GtkWidget* win, GdkEvent* e, gpointer) {
  g_object_set_data(G_OBJECT(win), "qz-on-screen", e->type == GDK_MAP ? GINT_TO_POINTER(1) : nullptr);
  return FALSE;
}
}  // namespace

void WindowOnScreenWatch(GtkWidget* win) {
  g_signal_connect(win, "map-event", G_CALLBACK(OnMapEvent), nullptr);
  g_signal_connect(win, "unmap-event", G_CALLBACK(OnMapEvent), nullptr);
}

bool WindowOnScreen(GtkWidget* top) {
  return top && gtk_widget_get_mapped(top) && g_object_get_data(G_OBJECT(top), "qz-on-screen");
}

bool FrameScreenRect(Hwnd wnd, WinRect& out) {
  GtkWidget* top = FrameWidget(wnd);
  if (!WindowOnScreen(top)) return false;
  // Where the window really is: a window manager places it and the player
  // moves it, and the frame's model hears of that only later.
  GdkWindow* shown = gtk_widget_get_window(top);
  gint x = 0, y = 0;
  gdk_window_get_origin(shown, &x, &y);
  out = {x, y, x + gdk_window_get_width(shown), y + gdk_window_get_height(shown)};
  return true;
}

void WindowCentreOver(GtkWindow* win, Hwnd owner, int32_t w, int32_t h) {
  WinRect r;
  // A handle that names no window (gone, or never one) means the game's.
  if (owner && !FrameWidget(owner) && !WindowRectGet(owner, r)) owner = MainWindowGet();
  GtkWidget* top = owner ? FrameWidget(owner) : nullptr;
  // A frame's rectangle is where it is on the screen once it is there
  // (FrameWindowRect), a dialog's as its model has it.
  if (!owner || (top && !gtk_widget_get_mapped(top)) || !WindowRectGet(owner, r)) {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);  // no owner on the screen: the middle of it
    return;
  }
  if (top) gtk_window_set_transient_for(win, GTK_WINDOW(top));
  // The place is the window's own, not that of a window manager's frame
  // around it (whose title bar would push it down).
  gtk_window_set_gravity(win, GDK_GRAVITY_STATIC);
  gtk_window_move(win, r.left + (r.Width() - w) / 2, r.top + (r.Height() - h) / 2);
}

namespace {
void FixedSizeApply(GtkWidget* win, gpointer) {
  GdkWindow* gw = gtk_widget_get_window(win);
  if (!gw) return;
  const bool fixed = g_object_get_data(G_OBJECT(win), "qz-fixed-size") != nullptr;
  // With GDK_FUNC_ALL (and GDK_DECOR_ALL) set, the other bits name what is left out.
  gdk_window_set_functions(
      gw, fixed ? static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_RESIZE | GDK_FUNC_MAXIMIZE) : GDK_FUNC_ALL);
  if (gtk_window_get_decorated(GTK_WINDOW(win)))
    gdk_window_set_decorations(
        gw,
        fixed ? static_cast<GdkWMDecoration>(GDK_DECOR_ALL | GDK_DECOR_RESIZEH | GDK_DECOR_MAXIMIZE) : GDK_DECOR_ALL);
}
}  // namespace

void WindowFixedSizeSet(GtkWidget* win, bool fixed) {
  g_object_set_data(G_OBJECT(win), "qz-fixed-size", fixed ? GINT_TO_POINTER(1) : nullptr);
  if (!g_object_get_data(G_OBJECT(win), "qz-fixed-size-watch")) {
    g_object_set_data(G_OBJECT(win), "qz-fixed-size-watch", GINT_TO_POINTER(1));
    g_signal_connect(win, "realize", G_CALLBACK(FixedSizeApply), nullptr);
  }
  FixedSizeApply(win, nullptr);
}

int32_t TitleWidthNeeded(GtkWidget* win, const std::string& titleUtf8) {
  // A title bar's close, maximize and minimize buttons and its padding.
  constexpr int32_t kTitleBarChrome = 128;
  PangoLayout* layout = gtk_widget_create_pango_layout(win, titleUtf8.c_str());
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  int w = 0;
  pango_layout_get_pixel_size(layout, &w, nullptr);
  g_object_unref(layout);
  return w + kTitleBarChrome;
}

void ModalPush(GtkWidget* win) { g_modal.push_back(win); }
void ModalPop(GtkWidget* win) { g_modal.erase(std::remove(g_modal.begin(), g_modal.end(), win), g_modal.end()); }
GtkWidget* ModalTop() { return g_modal.empty() ? nullptr : g_modal.back(); }

}  // namespace plat::desktop
