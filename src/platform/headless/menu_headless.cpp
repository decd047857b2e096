// The headless back end's menu bar: a test chooses items as a user would.
#include "platform/headless.h"

namespace plat::headless {

bool MenuChoose(Hwnd wnd, uint32_t id) {
  Menu bar = MenuBarGet(wnd);
  if (!bar || !MenuItemSelectable(bar, id)) return false;
  PostMainMessage(WM_ENTERMENULOOP, 0, 0);
  PostMainMessage(WM_COMMAND, static_cast<intptr_t>(id & 0xFFFF), 0);
  PostMainMessage(WM_EXITMENULOOP, 0, 0);
  return true;
}

}  // namespace plat::headless
