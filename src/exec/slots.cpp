#include "exec/slots.h"

namespace exec {

#define EXEC_SLOT_DEFINE(name, start, fill) decltype(name) name{start};
EXEC_HOOK_SLOTS(EXEC_SLOT_DEFINE)
#undef EXEC_SLOT_DEFINE

void ExecSlotsReset() {
#define EXEC_SLOT_RESET(name, start, fill) name = start;
  EXEC_HOOK_SLOTS(EXEC_SLOT_RESET)
#undef EXEC_SLOT_RESET
}

base::SlotStates ExecSlotsWalk() {
  base::SlotStates out;
#define EXEC_SLOT_STATE(name, start, fill) \
  out.push_back({"exec::" #name, name.load() != nullptr, base::SlotFill::fill});
  EXEC_HOOK_SLOTS(EXEC_SLOT_STATE)
#undef EXEC_SLOT_STATE
  return out;
}

}  // namespace exec
