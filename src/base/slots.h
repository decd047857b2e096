// The walk over a layer's slots: every hook slot and service entry by name,
// whether it holds a procedure and who fills it. The layers' slot lists
// (engine/slots.h, exec/slots.h, game/slots.h) hand back these records; the
// program's wiring check reads them.
#pragma once
#include <string>
#include <vector>

namespace base {

// Who puts a procedure in a slot.
enum class SlotFill {
  Assembly,  // the program's assembly (or the slot's start value)
  Run,       // its owner, during start-up or the window's creation
};

struct SlotState {
  std::string name;  // "engine::NotifyHook", "game::GameCoreServices.styleApply"
  bool filled;
  SlotFill fill;
};
using SlotStates = std::vector<SlotState>;

}  // namespace base
