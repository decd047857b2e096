// Menus as a model.
//
// A menu is a list of items addressed by handle: command items (an id and a
// label), separators and items that open a submenu. Items carry a check mark
// and an enable state (enabled, greyed: shown dim and not selectable,
// disabled: shown normally but not selectable). Labels are Shift-JIS with &
// marking the mnemonic ("&&" is a plain &). The flags and the answers are the
// Windows values the engine was written with.
//
// Lookups by command (MF_BYCOMMAND) search the menu and all its submenus,
// depth first in item order; lookups by position (MF_BYPOSITION) address the
// menu's own items from 0. The model is guarded by its own lock, so any
// thread may call it; the engine keeps to the main thread. A back end that
// shows menus (the desktop menu bar) hears of every change through its
// callback and mirrors the menu of the window.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window.h"

namespace plat {

using Menu = intptr_t;  // 0 = none

constexpr uint32_t MF_STRING = 0x0000;
constexpr uint32_t MF_ENABLED = 0x0000;
constexpr uint32_t MF_UNCHECKED = 0x0000;
constexpr uint32_t MF_BYCOMMAND = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_DISABLED = 0x0002;
constexpr uint32_t MF_CHECKED = 0x0008;
constexpr uint32_t MF_POPUP = 0x0010;
constexpr uint32_t MF_BYPOSITION = 0x0400;
constexpr uint32_t MF_SEPARATOR = 0x0800;
constexpr uint32_t MENU_FAIL = 0xFFFFFFFF;  // "no such item"

// A new empty menu (a menu bar or a submenu alike).
Menu MenuCreate();
// Destroys a menu with its submenus; unknown handles are ignored.
void MenuDestroy(Menu menu);
bool MenuIsMenu(Menu menu);

// Appends or inserts an item. flags: MF_STRING, MF_SEPARATOR or MF_POPUP,
// with MF_CHECKED, MF_GRAYED, MF_DISABLED. For MF_POPUP `idOrSub` is the
// submenu (which the item then owns), else the command id. Insert puts the
// item before position `pos` (past the end appends). False for an unknown
// menu or submenu, or a submenu already held by another item.
bool MenuAppend(Menu menu, uint32_t flags, intptr_t idOrSub, const std::string& label);
bool MenuInsert(Menu menu, uint32_t pos, uint32_t flags, intptr_t idOrSub, const std::string& label);
// Removes an item (a submenu is destroyed with it). False when none found.
bool MenuRemove(Menu menu, uint32_t item, uint32_t by);

// CheckMenuItem: check = MF_CHECKED or MF_UNCHECKED (with MF_BYPOSITION to
// address by position). Returns the previous check state, or MENU_FAIL.
uint32_t MenuCheckItem(Menu menu, uint32_t item, uint32_t check);
// EnableMenuItem: state = MF_ENABLED, MF_GRAYED or MF_DISABLED (with
// MF_BYPOSITION). Returns the previous enable bits, or MENU_FAIL.
uint32_t MenuEnableItem(Menu menu, uint32_t item, uint32_t state);
// GetMenuState: the item's flags (MF_CHECKED, MF_GRAYED, MF_DISABLED,
// MF_SEPARATOR, MF_POPUP), or MENU_FAIL.
uint32_t MenuState(Menu menu, uint32_t item, uint32_t by);

int32_t MenuItemCount(Menu menu);  // -1 for an unknown menu
// True when the command item exists somewhere in the menu and is neither
// greyed nor disabled: the user can choose it.
bool MenuItemSelectable(Menu menu, uint32_t id);
// The command id at a position, or -1 (a separator, a submenu item, none).
int32_t MenuItemId(Menu menu, uint32_t pos);
// The submenu at a position, or 0.
Menu MenuSubMenu(Menu menu, uint32_t pos);
// The label (Shift-JIS, with its &); false when there is no such item.
bool MenuLabel(Menu menu, uint32_t item, uint32_t by, std::string& out);
bool MenuLabelSet(Menu menu, uint32_t item, uint32_t by, const std::string& label);

// The label as shown: "&&" becomes "&", a single & is dropped and the byte
// after it is the mnemonic (0 when none). Never splits a double-byte
// character.
std::string MenuLabelPlain(const std::string& label, char* mnemonic = nullptr);

// The menu of a window (its bar), 0 for none. Setting a menu does not
// transfer it: the caller still owns and destroys it.
void MenuBarSet(Hwnd wnd, Menu menu);
Menu MenuBarGet(Hwnd wnd);
// DrawMenuBar: the window's bar is shown again from the model.
void MenuBarRedraw(Hwnd wnd);
// Redraws asked for since the start or the last MenuReset (tests).
uint64_t MenuBarRedrawCount();

// The keys the program takes for itself (a game's key table): F10, the
// bar's own key, opens no menu while fn answers true for it, and reaches the
// procedure as an ordinary key. Null: no key is taken. Any thread may set it;
// the desktop back end asks on the main thread.
using MenuKeyTakenFn = bool (*)(int vk);
void MenuKeyTakenSet(MenuKeyTakenFn fn);
bool MenuKeyTaken(int vk);

// Destroys every menu and forgets every window bar (tests).
void MenuReset();

}  // namespace plat
