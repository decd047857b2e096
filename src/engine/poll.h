// What the loops that wait on buttons share: the system sound slots they
// play.
//
// Scene thread only.
#pragma once
#include <cstdint>

namespace engine {

// The system sound slots (SysSEPlay) a button loop plays: a decision, a
// cancel, a control becoming hot and one stopping being hot.
enum PollSound : int32_t { SYSSE_DECIDE = 0, SYSSE_CANCEL = 1, SYSSE_HOT = 2, SYSSE_UNHOT = 3 };

}  // namespace engine
