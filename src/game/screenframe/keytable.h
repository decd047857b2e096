// The game's key table and the names of its actions. The table is read by
// the main thread's window procedure and edited by the key dialog.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "game/screenframe/uiaction.h"

namespace game {

struct GameKeyEntry {
  int32_t key;      // virtual-key code; 0 for the mouse entries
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

extern const std::array<GameKeyEntry, kGameKeyCount> GameKeyTableDefault;
// The table in use, its own group: GameKeyTableDefault from the program's
// start; the key dialog edits the actions on the main thread under
// GameKeyTableLock (game/core/fontdlg.h) until the program ends.
// GameKeyTableReset puts the default back (tests, between runs; no other
// thread may run).
extern std::array<GameKeyEntry, kGameKeyCount> GameKeyTable;
void GameKeyTableReset();
// The action of an entry; -1 for an entry outside the table.
UiAction GameKeyActionGet(int32_t entry);
// Whether a key entry of the table binds the virtual key to an action (the
// desktop's menu bar then leaves that key, F10, to the game).
bool GameKeyTaken(int vk);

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
