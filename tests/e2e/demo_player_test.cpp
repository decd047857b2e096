// The demo player's guard: a run is ended when it stands still for the
// bound, never because it has been going on longer than that while it goes
// on making steps (a sanitizer build on a busy machine plays slowly).
#include "demo_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using qztest::ProgressGuard;
using std::chrono::seconds;

TEST(DemoPlayerGuard, ARunThatGoesOnMakingStepsIsNotEndedAndOneThatStandsStillIs) {
  const ProgressGuard::Clock::time_point t0{};
  ProgressGuard guard(seconds(10), t0);
  // A step every 8 s for ten times the bound.
  uint64_t steps = 0;
  for (int k = 1; k <= 13; ++k) EXPECT_TRUE(guard.Step(++steps, t0 + seconds(8 * k))) << "at " << 8 * k << " s";
  const auto last = t0 + seconds(8 * 13);
  // Then nothing: the bound after the last step still holds, past it not.
  EXPECT_TRUE(guard.Step(steps, last + seconds(10)));
  EXPECT_FALSE(guard.Step(steps, last + seconds(11)));
}

TEST(DemoPlayerGuard, ARunThatNeverMakesAStepRunsOutAtTheBound) {
  const ProgressGuard::Clock::time_point t0{};
  ProgressGuard guard(seconds(10), t0);
  EXPECT_TRUE(guard.Step(0, t0 + seconds(9)));
  EXPECT_FALSE(guard.Step(0, t0 + seconds(11)));
}

}  // namespace
