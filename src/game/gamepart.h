// Small parts shared by the game's screens and its window procedure: the
// names of numbered game pictures, three-state buttons made of three sprites,
// the greying of the game menu's items by the allowed UI actions, and the
// game's key table with the names of its actions.
//
// The buttons and MenuActionEnable run on the scene thread (the buttons under
// the engine's sprite rules); the key table is read by the main thread's
// window procedure and edited by the key dialog.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/restable.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace game {

// ---- UI actions -------------------------------------------------------------

// One bit each in the action masks; window button i (0..3) performs action i.
using UiAction = int32_t;
constexpr UiAction UIACT_NONE = -1;
constexpr UiAction UIACT_BACKLOG = 0;
constexpr UiAction UIACT_SYSMENU = 1;
constexpr UiAction UIACT_AUTO = 2;
constexpr UiAction UIACT_SKIP = 3;
constexpr UiAction UIACT_SAVE = 4;
constexpr UiAction UIACT_LOAD = 5;
constexpr UiAction UIACT_CONFIG = 6;
constexpr UiAction UIACT_TITLE = 7;
constexpr UiAction UIACT_ADVANCE = 8;
constexpr UiAction UIACT_HIDE = 9;
constexpr UiAction UIACT_QUIT = 10;
constexpr int32_t kUiActionCount = 11;

// The bit of an action in a mask; 0 for no action or one out of range.
constexpr uint32_t UiActionBit(UiAction a) { return a >= 0 && a < kUiActionCount ? 1u << a : 0u; }

// ---- Game pictures ----------------------------------------------------------

// "\ZD\ZD%04d" of n. One buffer per thread: the text stays valid until the
// same thread's next call, so pass it on at once (two calls in one expression
// overwrite each other).
const char* GamePictureName(int32_t n);

// ---- Three-state buttons ----------------------------------------------------

constexpr int32_t BUTTON_STATE_NONE = -1;  // nothing shown yet
constexpr int32_t BUTTON_STATE_DISABLED = 0;
constexpr int32_t BUTTON_STATE_NORMAL = 1;
constexpr int32_t BUTTON_STATE_HOT = 2;
constexpr int32_t kButtonStateCount = 3;

// Where a button sits and where its three images lie in its picture. A source
// position with either coordinate negative means the state has no image.
struct ButtonTemplate {
  int32_t picture;  // a game picture number; -1 when the caller gives the picture
  int32_t x, y, width, height;
  int32_t disabledX, disabledY;
  int32_t normalX, normalY;
  int32_t hotX, hotY;
};
static_assert(sizeof(ButtonTemplate) == 11 * sizeof(int32_t));

struct StateButton {
  int32_t state = BUTTON_STATE_NONE;
  engine::ResID picture = 0;  // owned: the button loaded it
  engine::ResID sprite[kButtonStateCount] = {};  // 0 when that state has no image
};

// With picture 0 loads game picture tmpl->picture with its mask under
// manageID and owns it; else uses the given picture. Makes a hidden sprite for
// each state with an image. 1, or 0 (nothing left behind) when the picture
// cannot be loaded or a sprite cannot be made.
int32_t StateButtonCreate(plat::Hwnd hwnd, StateButton* button, int32_t manageID, uint32_t owner, int32_t layer,
                          const ButtonTemplate* tmpl, engine::ResID picture);
// Deletes the sprites with the given time (-2: silently deferred) and drops
// an owned picture. out (when given) receives the shown state's rectangle, or
// an empty one when none is shown.
void StateButtonRelease(plat::Hwnd hwnd, StateButton* button, int32_t time, gfx::SprtRect* out);
// Goes to another state without drawing: hides the old state's sprite, shows
// the new one's, joins both rectangles into *changed (when given). A state
// outside -1..2 is taken as -1.
void StateButtonStateSet(StateButton* button, int32_t state, gfx::SprtRect* changed);

// ---- Menu greying by the allowed actions ------------------------------------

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
extern std::atomic<MenuActionMenuProc> MenuActionMenuHook;
void MenuActionMenuSet(plat::Hwnd wnd, const MenuItemEnable* items, int32_t count);  // the slot's start value

// Waits (1 ms sleeps) while GameMenuLoop is 1 (until SysQuitFlag), clears
// PendingActions, stores mask, then, unless quitting, sets the menu items by
// it and waits again.
void MenuActionEnable(plat::Hwnd hwnd, uint32_t mask);

// ---- Key table and action names ---------------------------------------------

struct GameKeyEntry {
  int32_t key;     // virtual-key code; 0 for the mouse entries
  UiAction action;  // -1 = none
};
constexpr size_t kGameKeyCount = 33;
// Entries 0..26 are keys; then the mouse entries.
constexpr size_t kGameKeyMiddle = 27;
constexpr size_t kGameKeyUnused = 28;  // read by no handler
constexpr size_t kGameKeyWheelUp = 29;
constexpr size_t kGameKeyWheelDown = 30;
constexpr size_t kGameKeyExtra1 = 31;
constexpr size_t kGameKeyExtra2 = 32;

// Virtual keys of the table (Windows values).
constexpr int32_t VK_BACK = 0x08;
constexpr int32_t VK_PRIOR = 0x21;
constexpr int32_t VK_NEXT = 0x22;
constexpr int32_t VK_END = 0x23;
constexpr int32_t VK_HOME = 0x24;
constexpr int32_t VK_INSERT = 0x2D;
constexpr int32_t VK_DELETE = 0x2E;
constexpr int32_t VK_MULTIPLY = 0x6A;
constexpr int32_t VK_ADD = 0x6B;
constexpr int32_t VK_SUBTRACT = 0x6D;
constexpr int32_t VK_DECIMAL = 0x6E;
constexpr int32_t VK_DIVIDE = 0x6F;
constexpr int32_t VK_F1 = 0x70;
constexpr int32_t VK_F12 = 0x7B;
constexpr int32_t VK_BROWSER_BACK = 0xA6;
constexpr int32_t VK_BROWSER_FORWARD = 0xA7;

extern const std::array<GameKeyEntry, kGameKeyCount> GameKeyTableDefault;
// The table in use (the key dialog edits the actions).
extern std::array<GameKeyEntry, kGameKeyCount> GameKeyTable;
// The action of an entry; -1 for an entry outside the table.
UiAction GameKeyActionGet(int32_t entry);

struct ActionName {
  const char* name;  // Shift-JIS; null ends the table
  UiAction action;
};
// Every action the key dialog offers, "(none)" first; no name for
// UIACT_SYSMENU.
extern const std::array<ActionName, 12> ActionNameTable;
// The name of an action, or null when it has none.
const char* ActionNameGet(UiAction action);

}  // namespace game
