/*
 * Frees a movable memory block by passing its handle to the base library.
 */
#include "engine/sysmem.h"

#include "base/globalmem.h"

namespace engine {

void SysGlobalFreeAll(plat::MemHandle h) { base::GlobalFreeAll(h); }

}  // namespace engine
