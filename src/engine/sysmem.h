// Release of the engine's movable blocks.
#pragma once
#include "platform/memory.h"

namespace engine {

// Unlocks a movable block to a lock count of 0 and frees it; a null or dead
// handle is left alone.
void SysGlobalFreeAll(plat::MemHandle h);

}  // namespace engine
