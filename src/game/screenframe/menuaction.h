// The greying of the game menu's items by the allowed UI actions; runs on
// the scene thread and waits while the main thread runs the menu loop.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "game/screenframe/uiaction.h"
#include "platform/window.h"

namespace game {

// The menu's action words, one group. Lifetime: from the program's start to
// its end; GameMenuLoop written by the main thread, PendingActions by the
// main thread's keys and buttons and taken by the scene thread's wait tick,
// MenuActionMask by the scene thread. MenuActionStateReset puts 0 back in all
// three (tests, between runs; no other thread may run).
void MenuActionStateReset();

// 1 while the main thread runs the menu loop.
extern std::atomic<int32_t> GameMenuLoop;
// Actions asked for by keys and buttons, taken by the next wait tick.
extern std::atomic<uint32_t> PendingActions;
// The actions allowed now.
extern std::atomic<uint32_t> MenuActionMask;

struct MenuItemEnable {
  uint32_t id;
  int32_t enable;  // 1 enabled, 0 greyed
};
// The game menu's items that follow an action.
struct MenuActionItem {
  uint32_t id;
  UiAction action;
};
constexpr size_t kMenuActionItemCount = 9;
extern const std::array<MenuActionItem, kMenuActionItemCount> MenuActionItemTable;

// Sets each listed game-menu item enabled (1) or greyed (0), then redraws the
// menu bar: the engine's MenuHandle unless a test puts its own; empty = nothing.
using MenuActionMenuProc = void (*)(plat::Hwnd wnd, const MenuItemEnable* items, int32_t count);
// One of the game's hooks (game/core/hooks.h, GameHooksReset).
extern std::atomic<MenuActionMenuProc> MenuActionMenuHook;
void MenuActionMenuSet(plat::Hwnd wnd, const MenuItemEnable* items, int32_t count);  // the slot's start value

// Waits (1 ms sleeps) while GameMenuLoop is 1 (until SysQuitFlag), clears
// PendingActions, stores mask, then, unless quitting, sets the menu items by
// it and waits again.
void MenuActionEnable(plat::Hwnd hwnd, uint32_t mask);

}  // namespace game
