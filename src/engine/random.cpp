/*
 * Draws from one platform generator, so a stir can shift the numbers later calls return.
 */
#include "engine/random.h"

#include "platform/clock.h"

namespace engine {

void RandomStir() {
  uint32_t n = (plat::TickCount() / 100) % 100;
  for (uint32_t i = 0; i < n; ++i) plat::Rand();
}

int32_t RandomGet(int32_t n) {
  if (n == 0) return 0;
  return plat::Rand() % n;
}

}  // namespace engine
