// Releasing movable memory blocks; one routine serves every module.
#pragma once
#include "platform/memory.h"

namespace base {

// Unlocks the block until its lock count is 0, then frees it. A null handle
// or a block that is no longer valid is left alone.
void GlobalFreeAll(plat::MemHandle h);

}  // namespace base
