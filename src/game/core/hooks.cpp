#include "game/core/hooks.h"

#include <string>

namespace game {

GAME_HOOKS(BASE_HOOK_DEFINE)

namespace {

// Each table is a row of procedure pointers and nothing else, so its list
// names every member.
#define GAME_SERVICE_COUNT(member, fill) +1
static_assert(sizeof(GameCoreServices) == (0 GAME_CORE_SERVICES(GAME_SERVICE_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(GameCommandServices) == (0 GAME_COMMAND_SERVICES(GAME_SERVICE_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(ScreenServices) == (0 SCREEN_SERVICES(GAME_SERVICE_COUNT)) * sizeof(void (*)()));
#undef GAME_SERVICE_COUNT

}  // namespace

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
#define GAME_SERVICE_STATE(member, fill) \
  out.push_back({table + #member, t && t->member != nullptr, base::HookFill::fill});
  GAME_SERVICES_WALK(GameCoreServices, GameCoreServiceTable, GAME_CORE_SERVICES)
  GAME_SERVICES_WALK(GameCommandServices, GameCommandServiceTable, GAME_COMMAND_SERVICES)
  GAME_SERVICES_WALK(ScreenServices, ScreenServiceTable, SCREEN_SERVICES)
#undef GAME_SERVICE_STATE
#undef GAME_SERVICES_WALK
  return out;
}

}  // namespace game
