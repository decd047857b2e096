// The format block and the sample block of one sound. The compressed-wave
// loader of the container fills it as the sound library's parsers do.
#pragma once
#include <cstdint>

#include "platform/memory.h"

namespace pack {

struct WaveData {
  uint32_t state = 0;           // always 0 in this system
  uint32_t formatSize = 0;      // bytes of the format block
  plat::MemHandle format = 0;   // movable block holding a WAVEFORMATEX (at least 18 bytes)
  uint32_t dataSize = 0;        // bytes of the sample block
  plat::MemHandle samples = 0;  // movable block of samples, or 0
};

}  // namespace pack
