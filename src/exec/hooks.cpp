/*
 * Defines, resets and walks the hooks by expanding EXEC_HOOKS with different macros.
 */
#include "exec/hooks.h"

namespace exec {

EXEC_HOOKS(BASE_HOOK_DEFINE)

void ExecHooksReset(){EXEC_HOOKS(BASE_HOOK_RESET)}

base::HookStates ExecHooksWalk() {
  base::HookStates out;
  BASE_HOOKS_WALK(EXEC_HOOKS, "exec::", out);
  return out;
}

}  // namespace exec
