// A clean engine state for each test: manual clock, fresh input mutexes,
// the run flags, folders, window, screen, settings, wait, sprite and input
// groups at their start values, no hooks, no recorded boxes or cursor calls.
#pragma once
#include <gtest/gtest.h>

#include "engine/arcsearch.h"
#include "engine/cursor.h"
#include "engine/errorbox.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/keyread.h"
#include "engine/msgflow.h"
#include "engine/notify.h"
#include "engine/settings.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "support/engine_up.h"
#include "support/gameconfig.h"

namespace enginetest {

// Every fixture that drives the engine starts with EngineUp and ends with
// EngineDown.
using qztest::EngineDown;
using qztest::EngineUp;

// The engine's groups every fixture of the engine, the executor and the
// game starts and ends with: their start values, no archive sets, hooks,
// cursors, keys or wheel turns, no one-shot choice or write settings, the
// game configuration titled "QZ".
inline void EngineGroupsReset() {
  using namespace engine;
  SysRunFlagsReset();
  SysFoldersReset();
  SysWindowStateReset();
  SysLayoutStateReset();
  SysScreenStateReset();
  EnvSettingsReset();
  WaitStateReset();
  SprtStateReset();
  InputStateReset();
  MessageFlowReset();
  DataArcSetsReset();
  EngineHooksReset();
  CursorStateReset();
  WheelModeSet(0);  // also empties the wheel ring
  KeyClear();
  // The echo's count of an earlier test's repeats is told now, not in the
  // stderr the next test reads.
  plat::ConsoleEchoReset();
  qztest::ConfigChange([&](engine::GameConfig& config) { config.title = "QZ"; });
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineUp();
    Reset();
  }
  void TearDown() override {
    Reset();
    EngineDown();
  }
  static void Reset() { EngineGroupsReset(); }
  // The settings and sound state the window procedure and the sound menu
  // read, at the program's start values.
  static void SoundSettingsReset() {
    using namespace engine;
    EnvSettingsReset();
    ErrorBoxStateReset();
    SysSyncStateReset();
    SoundAvailable = 1;
  }
  // A key press as the window procedure records it.
  static void Press(int vk, int count = 1, bool shift = false) {
    plat::MutexGuard g(engine::KeyMutex.load(), 100);
    engine::KeyTrigTable[vk] = 1;
    auto& t = shift ? engine::KeyShiftCountTable : engine::KeyCountTable;
    t[vk] = static_cast<uint8_t>(std::min(255, t[vk] + count));
    engine::KeyAnyFlag |= 1;
  }
};

}  // namespace enginetest

namespace enginetest {

struct PostedMsg {
  uint32_t msg;
  intptr_t wParam, lParam;
  bool operator==(const PostedMsg&) const = default;
};

// Messages posted to the main window since the last call.
inline std::vector<PostedMsg>& PostedStore() {
  static std::vector<PostedMsg> v;
  return v;
}
inline intptr_t RecordProc(plat::Hwnd, uint32_t msg, intptr_t w, intptr_t l) {
  PostedStore().push_back({msg, w, l});
  return 0;
}
inline std::vector<PostedMsg> Posted() {
  PostedStore().clear();
  plat::WindowProcSet(RecordProc, RecordProc);
  plat::MainPump();
  return PostedStore();
}

}  // namespace enginetest
