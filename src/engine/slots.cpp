/*
 * Defines, resets and walks the engine's hook slots, all driven by the ENGINE_HOOK_SLOTS list.
 */
#include "engine/slots.h"

namespace engine {

ENGINE_HOOK_SLOTS(BASE_SLOT_DEFINE)

void EngineSlotsReset(){ENGINE_HOOK_SLOTS(BASE_SLOT_RESET)}

base::SlotStates EngineSlotsWalk() {
  base::SlotStates out;
  BASE_SLOTS_WALK(ENGINE_HOOK_SLOTS, "engine::", out);
  return out;
}

}  // namespace engine
