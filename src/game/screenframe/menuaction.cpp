#include "game/screenframe/menuaction.h"

#include "engine/sysstate.h"
#include "platform/clock.h"
#include "platform/menu.h"

namespace game {

std::atomic<int32_t> GameMenuLoop{0};
std::atomic<uint32_t> PendingActions{0};
std::atomic<uint32_t> MenuActionMask{0};

void MenuActionStateReset() {
  GameMenuLoop = 0;
  PendingActions = 0;
  MenuActionMask = 0;
}

// The engine's menu (MenuHandle) through the platform's menu model.
void MenuActionMenuSet(plat::Hwnd wnd, const MenuItemEnable* items, int32_t count) {
  const plat::Menu menu = engine::MenuHandle.load();
  for (int32_t i = 0; i < count; ++i)
    plat::MenuEnableItem(menu, items[i].id,
                         plat::MF_BYCOMMAND | (items[i].enable ? plat::MF_ENABLED : plat::MF_GRAYED));
  plat::MenuBarRedraw(wnd);
}

const std::array<MenuActionItem, kMenuActionItemCount> MenuActionItemTable = {{
    {1802, UIACT_AUTO},
    {1803, UIACT_HIDE},
    {1804, UIACT_BACKLOG},
    {1805, UIACT_SAVE},
    {1806, UIACT_SAVE},
    {1807, UIACT_LOAD},
    {1808, UIACT_LOAD},
    {1809, UIACT_CONFIG},
    {1281, UIACT_TITLE},  // the engine's scene abort
}};

namespace {

// The menu belongs to the main thread: never change it while its loop runs.
// A quitting program leaves the loop without our help, so do not wait for it.
void MenuLoopWait() {
  while (GameMenuLoop.load() == 1 && !engine::SysQuitFlag.load()) plat::SleepMs(1);
}

}  // namespace

void MenuActionEnable(plat::Hwnd hwnd, uint32_t mask) {
  MenuLoopWait();
  PendingActions = 0;
  MenuActionMask = mask;
  if (engine::SysQuitFlag.load()) return;
  std::array<MenuItemEnable, kMenuActionItemCount> items{};
  for (size_t i = 0; i < items.size(); ++i)
    items[i] = {MenuActionItemTable[i].id, (mask & UiActionBit(MenuActionItemTable[i].action)) ? 1 : 0};
  if (MenuActionMenuProc f = MenuActionMenuHook.load()) f(hwnd, items.data(), static_cast<int32_t>(items.size()));
  MenuLoopWait();
}

}  // namespace game
