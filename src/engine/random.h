// The engine's random numbers.
#pragma once
#include <cstdint>

namespace engine {

// Draws (tick / 100) mod 100 numbers and throws them away.
void RandomStir();
// 0..n-1 (0 when n is 0).
int32_t RandomGet(int32_t n);

}  // namespace engine
