#include "game/core/hooks.h"

namespace game {

GAME_HOOKS(BASE_HOOK_DEFINE)

namespace {

// Each table is a row of procedure pointers and nothing else, so its list
// names every member.
#define GAME_SERVICE_COUNT(member) +1
static_assert(sizeof(GameCoreServices) == (0 GAME_CORE_SERVICES(GAME_SERVICE_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(GameCommandServices) == (0 GAME_COMMAND_SERVICES(GAME_SERVICE_COUNT)) * sizeof(void (*)()));
#define GAME_SCREEN_COUNT(member, fill) +1
static_assert(sizeof(ScreenServices) == (0 SCREEN_SERVICES(GAME_SCREEN_COUNT)) * sizeof(void (*)()));
#undef GAME_SCREEN_COUNT
#undef GAME_SERVICE_COUNT

}  // namespace

void GameHooksReset(){GAME_HOOKS(BASE_HOOK_RESET)}

base::HookStates GameHooksWalk() {
  base::HookStates out;
  BASE_HOOKS_WALK(GAME_HOOKS, "game::", out);
#define GAME_SERVICE_STATE(table, member) \
  out.push_back({"game::" #table "." #member, t && t->member != nullptr, base::HookFill::Assembly});
  {
    const GameCoreServices* t = GameCoreServiceTable.load();
#define GAME_CORE_STATE(member) GAME_SERVICE_STATE(GameCoreServices, member)
    GAME_CORE_SERVICES(GAME_CORE_STATE)
#undef GAME_CORE_STATE
  }
  {
    const GameCommandServices* t = GameCommandServiceTable.load();
#define GAME_COMMAND_STATE(member) GAME_SERVICE_STATE(GameCommandServices, member)
    GAME_COMMAND_SERVICES(GAME_COMMAND_STATE)
#undef GAME_COMMAND_STATE
  }
#undef GAME_SERVICE_STATE
#define GAME_SCREEN_STATE(member, fill) \
  out.push_back({"game::ScreenServices." #member, t && t->member != nullptr, base::HookFill::fill});
  {
    const ScreenServices* t = ScreenServiceTable.load();
    SCREEN_SERVICES(GAME_SCREEN_STATE)
  }
#undef GAME_SCREEN_STATE
  return out;
}

}  // namespace game
