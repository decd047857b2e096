// The walk over a layer's hooks: every hook and service entry by name,
// whether it holds a procedure and who fills it. The layers' hook lists
// (engine/hooks.h, exec/hooks.h, game/core/hooks.h) hand back these records; the
// program's wiring check reads them.
#pragma once
#include <string>
#include <vector>

namespace base {

// Who puts a procedure in a hook.
enum class HookFill {
  Assembly,  // the program's assembly (or the hook's start value)
  Run,       // its owner, during start-up or the window's creation
};

struct HookState {
  std::string name;  // "engine::NotifyHook", "game::GameCoreServices.styleApply"
  bool filled;
  HookFill fill;
};
using HookStates = std::vector<HookState>;

}  // namespace base

// A group's list calls X(name, start value, fill) once per hook. These make
// the group's definitions (BASE_HOOK_DEFINE), its reset (BASE_HOOK_RESET)
// and its walk from the list alone:
//   LIST(BASE_HOOK_DEFINE)
//   void GroupReset() { LIST(BASE_HOOK_RESET) }
//   BASE_HOOKS_WALK(LIST, "layer::", out);
#define BASE_HOOK_DEFINE(name, start, fill) decltype(name) name{start};
#define BASE_HOOK_RESET(name, start, fill) name = start;
#define BASE_HOOK_STATE(name, start, fill) \
  hooksOut.push_back({std::string(hooksPrefix) + #name, name.load() != nullptr, ::base::HookFill::fill});
// Appends every hook of LIST to out (a base::HookStates), named prefix + name.
#define BASE_HOOKS_WALK(LIST, prefix, out)  \
  do {                                      \
    ::base::HookStates& hooksOut = (out);   \
    const char* const hooksPrefix = prefix; \
    LIST(BASE_HOOK_STATE)                   \
  } while (0)
