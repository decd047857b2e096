/*
 * Expands the hook list and the three service lists into the hook definitions, the entry table,
 * the reset and the state walk. Since all of them come from the same lists, a new row reaches each
 * without further edits here.
 */
#include "game/core/hooks.h"

#include <string>

namespace game {

GAME_HOOKS(BASE_HOOK_DEFINE)

namespace {

// Each table is a row of procedure pointers and nothing else, so its list
// names every member.
#define GAME_SERVICE_COUNT(member, fill, kind) +1
// Each list row adds 1, so the sum must equal the table's size in procedure pointers: three rows
// need 24 bytes where a pointer has 8. A member left out of its list stops the build.
static_assert(sizeof(GameCoreServices) == (0 GAME_CORE_SERVICES(GAME_SERVICE_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(GameCommandServices) == (0 GAME_COMMAND_SERVICES(GAME_SERVICE_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(ScreenServices) == (0 SCREEN_SERVICES(GAME_SERVICE_COUNT)) * sizeof(void (*)()));
#undef GAME_SERVICE_COUNT

// The name is joined from literals at compile time, so the pointer stays valid for the whole run.
#define GAME_SERVICE_ENTRY(table, member, fill, kind) \
  {"game::" #table "." #member, base::HookFill::fill, GameServiceKind::kind},
#define GAME_CORE_ENTRY(member, fill, kind) GAME_SERVICE_ENTRY(GameCoreServices, member, fill, kind)
#define GAME_COMMAND_ENTRY(member, fill, kind) GAME_SERVICE_ENTRY(GameCommandServices, member, fill, kind)
#define SCREEN_ENTRY(member, fill, kind) GAME_SERVICE_ENTRY(ScreenServices, member, fill, kind)
const GameServiceEntry kServiceEntries[] = {
    GAME_CORE_SERVICES(GAME_CORE_ENTRY) GAME_COMMAND_SERVICES(GAME_COMMAND_ENTRY) SCREEN_SERVICES(SCREEN_ENTRY)};
#undef SCREEN_ENTRY
#undef GAME_COMMAND_ENTRY
#undef GAME_CORE_ENTRY
#undef GAME_SERVICE_ENTRY

}  // namespace

std::span<const GameServiceEntry> GameServiceEntries() { return kServiceEntries; }

void GameHooksReset(){GAME_HOOKS(BASE_HOOK_RESET)}

base::HookStates GameHooksWalk() {
  base::HookStates out;
  BASE_HOOKS_WALK(GAME_HOOKS, "game::", out);
  // Every entry of a table in its list's order (an empty hook's entries
  // count as empty).
#define GAME_SERVICES_WALK(Table, slot, LIST)      \
  {                                                \
    const Table* t = slot.load();                  \
    const std::string table = "game::" #Table "."; \
    LIST(GAME_SERVICE_STATE)                       \
  }
// May follow GAME_SERVICES_WALK, which uses it, because macros expand only where they are called.
// Testing t first keeps an empty hook from being dereferenced.
#define GAME_SERVICE_STATE(member, fill, kind) \
  out.push_back({table + #member, t && t->member != nullptr, base::HookFill::fill});
  GAME_SERVICES_WALK(GameCoreServices, GameCoreServiceTable, GAME_CORE_SERVICES)
  GAME_SERVICES_WALK(GameCommandServices, GameCommandServiceTable, GAME_COMMAND_SERVICES)
  GAME_SERVICES_WALK(ScreenServices, ScreenServiceTable, SCREEN_SERVICES)
#undef GAME_SERVICE_STATE
#undef GAME_SERVICES_WALK
  return out;
}

}  // namespace game
