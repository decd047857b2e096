/*
 * Looks up a sprite's manager and owner through SprtInfoHook, so both checks fail while no hook is
 * set.
 */
#include "exec/sprtcheck.h"

#include "exec/exstate.h"

namespace exec {

namespace {

bool SprtLive(uint32_t id, int32_t& manage, int32_t& owner) {
  // Type in the top four bits, slot below: 0x200000FF passes, 0x20000100 (slot 256) fails.
  if ((id >> 28) != RES_SPRT || (id & 0xFFFF) >= 256) return false;
  SprtInfoProc info = SprtInfoHook.load();
  return info && info(id, &manage, &owner) == 1;
}

}  // namespace

int32_t ExSprtCheck(uint32_t id, int32_t kind) {
  int32_t manage = 0, owner = 0;
  if (!SprtLive(id, manage, owner) || manage != MANAGE_SCENARIO) return 0;
  return kind == 0 || owner == kind ? 1 : 0;
}

int32_t ExSysSprtCheck(uint32_t id) {
  int32_t manage = 0, owner = 0;
  return SprtLive(id, manage, owner) && manage == MANAGE_SYSTEM ? 1 : 0;
}

}  // namespace exec
