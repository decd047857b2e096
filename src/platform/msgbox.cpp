#include "platform/msgbox.h"

#include "platform/backend.h"

namespace plat {

std::vector<int> MessageBoxButtons(uint32_t style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int MessageBoxDefault(uint32_t style) {
  auto b = MessageBoxButtons(style);
  size_t i = (style & MB_DEFMASK) >> 8;
  return b[i < b.size() ? i : 0];
}

int MessageBox(Hwnd owner, const std::string& text, const std::string& caption, uint32_t style) {
  int answer = 0;
  bool shown = MainRun([&] { answer = BackendGet().window.messageBoxShow(owner, text, caption, style); }, false);
  return shown ? answer : 0;
}

}  // namespace plat
