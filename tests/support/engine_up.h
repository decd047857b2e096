// The engine's run set-up for code that drives it without a window: the
// headless back end with its main window state, the clock at 100000 ms and
// stopped, no recorded or scripted boxes, and the input mutexes made. The
// engine's test fixtures and the fuzz targets start from it; it needs no
// test framework.
#pragma once
#include "engine/inputstate.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace qztest {

inline void EngineUp() {
  plat::MainReset();
  plat::ClockManual(true, 100000);
  plat::BackendInstall(plat::HeadlessBackend());
  plat::headless::BoxRecordsClear();
  plat::headless::BoxScript({});
  engine::KeyMutex.store(plat::MutexCreate());
  engine::WheelMutex.store(plat::MutexCreate());
}

// The input mutexes gone, the clock running and the main window state reset.
inline void EngineDown() {
  plat::MutexDestroy(engine::KeyMutex.exchange(nullptr));
  plat::MutexDestroy(engine::WheelMutex.exchange(nullptr));
  plat::ClockManual(false);
  plat::MainReset();
}

}  // namespace qztest
