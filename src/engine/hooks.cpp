/*
 * Expands ENGINE_HOOKS into definitions, reset and walk, so a new entry needs no edit here.
 */
#include "engine/hooks.h"

namespace engine {

ENGINE_HOOKS(BASE_HOOK_DEFINE)

void EngineHooksReset(){ENGINE_HOOKS(BASE_HOOK_RESET)}

base::HookStates EngineHooksWalk() {
  base::HookStates out;
  BASE_HOOKS_WALK(ENGINE_HOOKS, "engine::", out);
  return out;
}

}  // namespace engine
