// Wrap-safe arithmetic on the 32-bit millisecond tick.
#pragma once
#include <cstdint>

namespace engine {

// Milliseconds since a tick, and t2 - t1, both modulo 2^32.
uint32_t TickPassed(uint32_t start);
uint32_t TickDiff(uint32_t t1, uint32_t t2);

}  // namespace engine
