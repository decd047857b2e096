// The engine's state groups: every word of each group, moved away from its
// start value, is back at it after the one engine-wide reset.
#include "engine/statereset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/cursor.h"
#include "engine/debuglog.h"
#include "engine/dialogs.h"
#include "engine/errorbox.h"
#include "engine/settings.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "engine/wndproc.h"
#include "platform/frame.h"

namespace enginetest {
namespace {

// A value other than the start value, for each kind of word. Pointers get an
// address nothing dereferences: the resets only store their start values.
template <class T>
void Away(std::atomic<T>& w) {
  if constexpr (std::is_pointer_v<T>)
    w = reinterpret_cast<T>(uintptr_t{0x40});
  else
    w = static_cast<T>(w.load() + 7);
}
void Away(std::string& s) { s = "elsewhere"; }
void Away(engine::Rect& r) { r = {1, 2, 3, 4}; }
void Away(engine::EnvBlock& b) {
  // Static, so the address the block is given stays valid after this function returns.
  static uint8_t block[4];
  b = {block, sizeof block};
}

template <class T, class U>
bool AtStart(const std::atomic<T>& w, U start) {
  // For a pointer the start value passed in is not looked at: it counts as reset only when it is
  // null.
  if constexpr (std::is_pointer_v<T>)
    return w.load() == nullptr;
  else
    return w.load() == static_cast<T>(start);
}
bool AtStart(const std::string& s, const char* start) { return s == start; }
bool AtStart(const engine::Rect& r, const engine::Rect& s) {
  return r.left == s.left && r.top == s.top && r.right == s.right && r.bottom == s.bottom;
}
bool AtStart(const engine::EnvBlock& b, const engine::EnvBlock& s) {
  return b.address == s.address && b.size == s.size;
}

// Every member of the folders' record.
constexpr std::string engine::SysFoldersRec::*kSysFolders[] = {
    &engine::SysFoldersRec::cmdDataFolder,     &engine::SysFoldersRec::installDataFolder,
    &engine::SysFoldersRec::programDataFolder, &engine::SysFoldersRec::programFolder,
    &engine::SysFoldersRec::settingsFolder,    &engine::SysFoldersRec::tempFolder,
    &engine::SysFoldersRec::bgmLooseFolder,    &engine::SysFoldersRec::voiceLooseFolder,
    &engine::SysFoldersRec::seLooseFolder};

// The state groups are lists that apply a macro to each of their words. Passing these two in turn
// moves and then checks the same words, so a word added to a list is covered without touching the
// test.
#define STATE_AWAY(name, start) Away(name);
// #name puts the word's own name in the failure text, as all expansions of a list share one source
// line.
#define STATE_AT_START(name, start) EXPECT_TRUE(AtStart(name, start)) << #name;

TEST(EngineStateReset, PutsEveryListedWordBackToItsStartValue) {
  using namespace engine;
  // All groups are moved away before the single reset, so a word that the reset forgets still
  // holds its strange value when it is checked.
  SYS_RUN_FLAGS(STATE_AWAY)
  for (auto folder : kSysFolders) Away(SysFolders.*folder);
  SYS_WINDOW_STATE(STATE_AWAY)
  SYS_LAYOUT_STATE(STATE_AWAY)
  SYS_SCREEN_STATE(STATE_AWAY)
  ENV_SETTINGS(STATE_AWAY)
  EngineStateReset();
  SYS_RUN_FLAGS(STATE_AT_START)
  for (auto folder : kSysFolders) EXPECT_EQ(SysFolders.*folder, "");
  SYS_WINDOW_STATE(STATE_AT_START)
  SYS_LAYOUT_STATE(STATE_AT_START)
  SYS_SCREEN_STATE(STATE_AT_START)
  ENV_SETTINGS(STATE_AT_START)
}

// Covers words set by hand. Most start at 0, but PaletteRealizePending starts at 1 and
// ScreenSaverSystemActive at -1, so those two are moved to 0 and 1 instead.
TEST(EngineStateReset, PutsTheModulesOwnWordsBack) {
  using namespace engine;
  WaitHandle = 9;
  OsVersion = 500;
  OsMultiMonitor = 1;
  MultiMonitorApi = 1;
  MenuBarHeight = 19;
  SysExitNow = 1;
  PaletteRealizePending = 0;
  ScreenSaverSystemActive = 1;
  SoundSuspended = 1;
  MovieSoundOff = 1;
  ErrorBoxUp = 2;
  SysCursorTable[3] = 5;
  CurrentCursor = 5;
  ScenarioAboutTextSet("Version 2");
  InputSkipEnable = 1;
  WheelMode = 2;
  // Makes a real ring, so the reset has something to free; both the ring and its mutex have to be
  // null afterwards.
  DebugLogRingCreate();
  ASSERT_NE(DebugLogRing.load(), nullptr);
  EngineStateReset();
  EXPECT_EQ(InputSkipEnable.load(), 0);
  EXPECT_EQ(WheelMode.load(), 0);
  EXPECT_EQ(WaitHandle, 0);
  EXPECT_EQ(OsVersion, 0);
  EXPECT_EQ(OsMultiMonitor, 0);
  EXPECT_EQ(MultiMonitorApi, 0);
  EXPECT_EQ(MenuBarHeight.load(), 0);
  EXPECT_EQ(SysExitNow.load(), 0);
  EXPECT_EQ(AppInstance.load(), 0);
  EXPECT_EQ(PaletteRealizePending.load(), 1);
  EXPECT_EQ(ScreenSaverSystemActive.load(), -1);
  EXPECT_EQ(SoundSuspended.load(), 0);
  EXPECT_EQ(MovieSoundOff.load(), 0);
  EXPECT_EQ(ErrorBoxUp.load(), 0);
  EXPECT_EQ(SysCursorTable[3].load(), 0);
  EXPECT_EQ(CurrentCursor.load(), 0);
  EXPECT_STREQ(ScenarioAboutText, "");
  EXPECT_EQ(DebugLogRing.load(), nullptr);
  EXPECT_EQ(DebugLogMutex.load(), nullptr);
}

// A lock left by a start-up that stopped early is given up, so the next run
// in the process can take it again.
TEST(EngineStateReset, ClosesAHeldInstanceLock) {
  const std::string name = "__QZ_STATE_RESET_TEST__";
  // The lock goes straight into the engine's global, which is the state a start-up that stopped
  // early would leave.
  ASSERT_EQ(plat::InstanceLockTake(name, &engine::SingleInstanceMutex), plat::InstanceLockResult::Taken);
  engine::EngineStateReset();
  EXPECT_EQ(engine::SingleInstanceMutex, nullptr);
  plat::InstanceLock* again = nullptr;
  // Taking the same name again succeeds only if the reset closed the lock; clearing the pointer
  // alone would leave it held.
  EXPECT_EQ(plat::InstanceLockTake(name, &again), plat::InstanceLockResult::Taken);
  plat::InstanceLockClose(again);
}

}  // namespace
}  // namespace enginetest
