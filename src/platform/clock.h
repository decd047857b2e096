// The one clock of the program and the random source.
//
// TickCount is a 32-bit millisecond counter that wraps. Tests switch to a
// manual clock: the tick then only moves by ClockAdvance or by SleepMs, which
// advances it by the time asked for and returns at once (after a yield), so a
// polling loop of the engine runs its whole course in no real time.
#pragma once
#include <cstdint>

namespace plat {

uint32_t TickCount();
void SleepMs(uint32_t ms);

// Manual clock for tests: on starts it at `start`; off returns to real time.
void ClockManual(bool on, uint32_t start = 0);
bool ClockIsManual();
void ClockAdvance(uint32_t ms);
void ClockSet(uint32_t tick);

// The program's pseudo-random generator (the classic 15-bit linear
// congruential one): RandSeed sets the state, Rand gives 0..32767.
void RandSeed(uint32_t seed);
int Rand();

// Local time for stamps (save slots, seeds).
struct LocalTime {
  int year, month, day, weekday, hour, minute, second, ms;
};
LocalTime LocalTimeGet();

}  // namespace plat
