/*
 * Measures tick distances by unsigned subtraction, which stays right across a counter wrap.
 */
#include "engine/tick.h"

#include "platform/clock.h"

namespace engine {

uint32_t TickPassed(uint32_t start) { return plat::TickCount() - start; }
uint32_t TickDiff(uint32_t t1, uint32_t t2) { return t2 - t1; }

}  // namespace engine
