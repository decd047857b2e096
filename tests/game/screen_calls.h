// Recording stand-ins of a screen's services for the screen tests: what the
// screen asked of the outside (its polls, with the test's scripted input run
// at each, its freezes, presents and sounds). A test's own record derives
// from ScreenCalls with what else its screen asks, and its service table
// takes these four where it has nothing to add.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/sysstate.h"
#include "game/screenframe/screenloop.h"

namespace gametest {

struct ScreenCalls {
  int32_t polls = 0;
  int32_t freezes = 0;
  std::vector<std::pair<int32_t, int32_t>> unfreezes;  // effect, time
  std::vector<int32_t> sounds;
  std::function<void(int32_t poll)> script;
};

// The record the stand-ins write into: the fixture points it at its own.
inline ScreenCalls*& ScreenCallsTo() {
  static ScreenCalls* calls = nullptr;
  return calls;
}

inline int32_t FreezeRecorded(plat::Hwnd) {
  ++ScreenCallsTo()->freezes;
  return 1;
}
inline void PresentRecorded(plat::Hwnd, int32_t effect, int32_t time, int32_t) {
  ScreenCallsTo()->unfreezes.push_back({effect, time});
}
inline void SePlayRecorded(plat::Hwnd, engine::PollSound sound) { ScreenCallsTo()->sounds.push_back(sound); }
inline void PollRecorded(plat::Hwnd) {
  ScreenCalls* c = ScreenCallsTo();
  ++c->polls;
  if (c->script) c->script(c->polls);
  if (c->polls > 20000) engine::SysAbortFlag = 1;  // no screen runs forever in a test
}

}  // namespace gametest
