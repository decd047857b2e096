#include "engine/slots.h"

namespace engine {

#define ENGINE_SLOT_DEFINE(name, start, fill) decltype(name) name{start};
ENGINE_HOOK_SLOTS(ENGINE_SLOT_DEFINE)
#undef ENGINE_SLOT_DEFINE

void EngineSlotsReset() {
#define ENGINE_SLOT_RESET(name, start, fill) name = start;
  ENGINE_HOOK_SLOTS(ENGINE_SLOT_RESET)
#undef ENGINE_SLOT_RESET
}

base::SlotStates EngineSlotsWalk() {
  base::SlotStates out;
#define ENGINE_SLOT_STATE(name, start, fill) \
  out.push_back({"engine::" #name, name.load() != nullptr, base::SlotFill::fill});
  ENGINE_HOOK_SLOTS(ENGINE_SLOT_STATE)
#undef ENGINE_SLOT_STATE
  return out;
}

}  // namespace engine
