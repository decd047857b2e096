/*
 * Defines, resets and walks exec's hook slots, all from the one list EXEC_HOOK_SLOTS.
 */
#include "exec/slots.h"

namespace exec {

EXEC_HOOK_SLOTS(BASE_SLOT_DEFINE)

void ExecSlotsReset(){EXEC_HOOK_SLOTS(BASE_SLOT_RESET)}

base::SlotStates ExecSlotsWalk() {
  base::SlotStates out;
  BASE_SLOTS_WALK(EXEC_HOOK_SLOTS, "exec::", out);
  return out;
}

}  // namespace exec
