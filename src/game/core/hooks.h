// The game's hooks and its three service tables (the core's, the
// commands', the screens') as one group.
//
// Lifetime: the hooks hold their start values from the program's start; the
// program's assembly fills them (GameInstall the command hook, the program
// the tables) once before SysMain; they are kept until the program ends.
// GameHooksReset puts every hook back to its start value and empties the
// tables (tests, between runs).
//
// GAME_HOOKS(X) calls X(name, start value, fill) once per hook; the
// definitions, the reset and the walk all come from it. The walk also goes
// through every entry of the installed tables (GAME_CORE_SERVICES,
// GAME_COMMAND_SERVICES and SCREEN_SERVICES, each list calling X(member,
// fill, kind): the entry, who fills it and what it is for).
#pragma once
#include <span>

#include "base/hooks.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/screenframe/menuaction.h"
#include "game/screenframe/screensvc.h"

#define GAME_HOOKS(X)                                \
  X(GameCommandHook, nullptr, Assembly)              \
  X(MenuActionMenuHook, MenuActionMenuSet, Assembly) \
  X(GameCoreServiceTable, nullptr, Assembly)         \
  X(GameCommandServiceTable, nullptr, Assembly)      \
  X(ScreenServiceTable, nullptr, Assembly)

namespace game {

// What a table entry is for. A floor of the game calls its own floor and
// those below directly; an entry is either a Climb (a call to a floor above
// the caller's, which it cannot include) or a Seam (a service on the
// caller's floor or below that tests stand in for: the display, the sounds,
// the boxes, the message windows, the menu, the commands' own records).
enum class GameServiceKind { Climb, Seam };
struct GameServiceEntry {
  const char* name;  // as the walk names it: "game::GameCoreServices.styleApply"
  base::HookFill fill;
  GameServiceKind kind;
};
// Every entry of the three tables, in their lists' order.
std::span<const GameServiceEntry> GameServiceEntries();

// Every hook back to its start value (no tables).
void GameHooksReset();
// Every hook in list order, then every entry of the three tables (an entry
// of an empty hook counts as empty).
base::HookStates GameHooksWalk();

}  // namespace game
