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

// A group's list calls X(name, start value, fill) once per slot. These make
// the group's definitions (BASE_SLOT_DEFINE), its reset (BASE_SLOT_RESET)
// and its walk from the list alone:
//   LIST(BASE_SLOT_DEFINE)
//   void GroupReset() { LIST(BASE_SLOT_RESET) }
//   BASE_SLOTS_WALK(LIST, "layer::", out);
#define BASE_SLOT_DEFINE(name, start, fill) decltype(name) name{start};
#define BASE_SLOT_RESET(name, start, fill) name = start;
#define BASE_SLOT_STATE(name, start, fill) \
  slotsOut.push_back({std::string(slotsPrefix) + #name, name.load() != nullptr, ::base::SlotFill::fill});
// Appends every slot of LIST to out (a base::SlotStates), named prefix + name.
#define BASE_SLOTS_WALK(LIST, prefix, out)  \
  do {                                      \
    ::base::SlotStates& slotsOut = (out);   \
    const char* const slotsPrefix = prefix; \
    LIST(BASE_SLOT_STATE)                   \
  } while (0)
