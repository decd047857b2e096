#include "engine/scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/error.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wndproc.h"
#include "fixture.h"
#include "platform/backend.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/window.h"

using namespace engine;
namespace hl = plat::headless;

namespace {

constexpr plat::Hwnd kWnd = 0x61;

std::atomic<int> g_runs{0};
std::atomic<int> g_lastScene{-100};
std::atomic<int> g_secondSaw{-100};
plat::Event* g_gate = nullptr;
std::atomic<intptr_t> g_confirm{-1};

// Scene 1 runs twice: the first run asks for scene 1 again before it returns.
void SceneAgain(plat::Hwnd wnd) {
  int n = ++g_runs;
  g_lastScene = SceneId.load();
  if (n == 2) g_secondSaw = SceneId.load();
  if (n == 1) plat::PostMainMessage(SYSMSG_SCENE_START, 1, 0);
  (void)wnd;
}
// Waits at the gate (a scene that does not end by itself).
void SceneBlocked(plat::Hwnd) {
  plat::EventWait(g_gate, plat::WAIT_INFINITE);
  ++g_runs;
}
// Waits at the gate, then asks the main window for the exit confirmation.
void SceneConfirm(plat::Hwnd) {
  plat::EventWait(g_gate, plat::WAIT_INFINITE);
  intptr_t r = -1;
  plat::SendMainMessage(SYSMSG_EXIT_CONFIRM, 0, 0, &r);
  g_confirm = r;
}
void SceneNothing(plat::Hwnd) { ++g_runs; }
// Asks for one box and ends when it is answered.
void SceneBox(plat::Hwnd wnd) {
  plat::MessageBox(wnd, "late", "QZ", plat::MB_OK);
  ++g_runs;
}

// The main thread's loop waits, counted: a wait that serves while it waits
// for a thread goes through it.
std::atomic<int> g_loopWaits{0};
void (*g_loopWaitInstalled)(uint32_t) = nullptr;
void CountedLoopWait(uint32_t ms) {
  ++g_loopWaits;
  g_loopWaitInstalled(ms);
}

constexpr uint32_t kShortWait = 100;
// A user who answers a box only after four wait limits.
int LateAnswerBox(plat::Hwnd, const std::string&, const std::string&, uint32_t) {
  const auto answered = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * kShortWait);
  while (std::chrono::steady_clock::now() < answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return plat::IDOK;
}

SceneProc Lookup(int32_t scene) {
  switch (scene) {
    case 1:
      return SceneAgain;
    case 2:
      return SceneBlocked;
    case 3:
      return SceneConfirm;
    case 4:
      return SceneNothing;
    case 5:
      return SceneBox;
    default:
      return nullptr;
  }
}

std::string Body(int32_t site, const char* utf8) {
  char out[base::kErrorBoxBodySize];
  std::string text = plat::Utf8ToSjis(utf8);
  base::ErrorBoxBody(base::EBOX_TEXT, site, text.c_str(), out);
  return out;
}

class SceneTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(SysSyncCreate(), 1);
    g_runs = 0;
    g_lastScene = -100;
    g_secondSaw = -100;
    g_confirm = -1;
    g_gate = plat::EventCreate(true, false);
    SceneProcLookupHook = Lookup;
    SceneStateReset();
  }
  void TearDown() override {
    plat::EventSet(g_gate);
    SceneThreadWaitLimit = 5000;
    SceneThreadStop();
    // A detached thread ends on its own once the gate is open.
    for (int i = 0; i < 500 && g_runs.load() == 0 && SysThreadsKept.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SceneStateReset();
    engine::EngineHooksReset();
    plat::EventDestroy(g_gate);
    SysSyncClose();
    EngineTest::TearDown();
  }
  // Runs the main loop (this thread) until done answers true, for at most 5 s.
  static bool PumpUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      plat::MainPump();
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  static void MainLoopSetUp() {
    plat::MainThreadSet();
    plat::MainWindowSet(kWnd);
    WndProcHook = nullptr;
    SysWndProcInstall();
  }
};

}  // namespace

TEST_F(SceneTest, ASceneThatPostsItsSuccessorStartsAFreshThreadAfterItEnds) {
  MainLoopSetUp();
  ASSERT_TRUE(plat::PostMainMessage(SYSMSG_SCENE_START, 1, 0));
  ASSERT_TRUE(PumpUntil([] { return g_runs.load() == 2; }));
  EXPECT_EQ(g_secondSaw, 1);
  EXPECT_EQ(SceneThreadStop(), 1);
  EXPECT_EQ(SceneThread.load(), nullptr);
  EXPECT_TRUE(hl::BoxRecords().empty());
  EXPECT_FALSE(plat::MutexOwned(SceneMutex));
}

TEST_F(SceneTest, SceneMinusOneQuitsWithoutAsking) {
  EXPECT_EQ(SceneStart(kWnd, -1), 0);
  EXPECT_EQ(SysQuitFlag, 1);
  EXPECT_EQ(SceneThread.load(), nullptr);
  std::vector<enginetest::PostedMsg> want = {{plat::WM_CLOSE, 0, 0}};
  EXPECT_EQ(enginetest::Posted(), want);
  EXPECT_TRUE(hl::BoxRecords().empty());
}

TEST_F(SceneTest, AnUnknownSceneShowsTheNoEntryBoxOrClosesWithAnExitCode) {
  EXPECT_EQ(SceneStart(kWnd, 77), 0);
  auto boxes = hl::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Body(77, "※次のシーンのエントリが見つかりません。\n"));
  EXPECT_EQ(boxes[0].caption, "QZ");
  EXPECT_EQ(SceneId, 77);
  EXPECT_TRUE(enginetest::Posted().empty());
  hl::BoxRecordsClear();
  SysExitCode = 3;
  EXPECT_EQ(SceneStart(kWnd, 78), 0);
  EXPECT_TRUE(hl::BoxRecords().empty());
  std::vector<enginetest::PostedMsg> want = {{plat::WM_CLOSE, 0, 0}};
  EXPECT_EQ(enginetest::Posted(), want);
}

TEST_F(SceneTest, AStuckSceneBlocksTheNextStartAndIsLeftRunningByTheClose) {
  SceneThreadWaitLimit = 30;
  EXPECT_EQ(SceneStart(kWnd, 2), 0);
  plat::Thread* first = SceneThread.load();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SceneStart(kWnd, 4), 0);
  auto boxes = hl::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Body(25484, "※実行スレッドが終了しません。\n"));
  // No new thread; the old one keeps its place.
  EXPECT_EQ(SceneThread.load(), first);
  EXPECT_EQ(SceneId, 2);
  EXPECT_FALSE(plat::MutexOwned(SceneMutex));
  // The close gives up on it without killing it, and says so.
  testing::internal::CaptureStderr();
  EXPECT_EQ(SceneThreadStop(), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("coralqz: the close keeps the scene thread running: it did not end in 30 ms"), std::string::npos)
      << said;
  EXPECT_EQ(SysThreadsKept, 1);
  EXPECT_EQ(SceneThread.load(), nullptr);
  plat::EventSet(g_gate);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (g_runs.load() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(g_runs, 1);
}

TEST_F(SceneTest, TheTimeABoxOfTheSceneIsOpenDoesNotCountAgainstTheCloseWait) {
  MainLoopSetUp();
  plat::Backend late = plat::HeadlessBackend();
  late.window.messageBoxShow = LateAnswerBox;
  plat::BackendInstall(late);
  SceneThreadWaitLimit = kShortWait;
  ASSERT_EQ(SceneStart(kWnd, 5), 0);
  // The close waits while the scene's box is open, longer than its limit:
  // the thread ends once the box is answered and is not left behind.
  const int32_t stopped = SceneThreadStop();
  plat::BackendInstall(plat::HeadlessBackend());
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(SysThreadsKept, 0);
  EXPECT_EQ(g_runs, 1);
}

TEST_F(SceneTest, TheStartWaitKeepsServingASendOfTheOldScene) {
  MainLoopSetUp();
  hl::BoxScript({plat::IDYES});
  ASSERT_EQ(SceneStart(kWnd, 3), 0);
  // The old scene sends to the main window while the next start waits for
  // it: the wait serves the send, the scene ends, the next one starts.
  // The back end as installed (its loop's wait filled in).
  plat::Backend counted = plat::BackendGet();
  g_loopWaitInstalled = counted.window.loopWait;
  counted.window.loopWait = CountedLoopWait;
  plat::BackendInstall(counted);
  g_loopWaits = 0;
  std::atomic<bool> waiting{false};
  std::thread opener([&] {
    // The gate opens once the start waits for the old scene.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_loopWaits.load() == 0 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    waiting = g_loopWaits.load() > 0;
    plat::EventSet(g_gate);
  });
  EXPECT_EQ(SceneStart(kWnd, 4), 0);
  opener.join();
  plat::BackendInstall(plat::HeadlessBackend());
  EXPECT_TRUE(waiting.load()) << "the start did not wait for the old scene within 10 s";
  EXPECT_EQ(g_confirm, 1);
  EXPECT_TRUE(PumpUntil([] { return g_runs.load() == 1; }));
  EXPECT_EQ(SceneThreadStop(), 1);
  auto boxes = hl::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, plat::Utf8ToSjis("終了しますか？"));
}

TEST_F(SceneTest, AStartAfterTheQuitFlagOnlyReapsTheOldThread) {
  ASSERT_EQ(SceneStart(kWnd, 4), 0);
  SysQuitFlag = 1;
  EXPECT_EQ(SceneStart(kWnd, 4), 0);
  EXPECT_EQ(SceneThread.load(), nullptr);
  EXPECT_EQ(g_runs, 1);
  EXPECT_TRUE(hl::BoxRecords().empty());
}

TEST_F(SceneTest, ExitConfirmDropsTheClickThatAnsweredIt) {
  struct Case {
    int answer;
    int32_t result;
  } cases[] = {{plat::IDYES, 1}, {plat::IDNO, 0}};
  for (const Case& c : cases) {
    hl::BoxRecordsClear();
    hl::BoxScript({c.answer});
    ClickPut(MOUSE_LEFT);
    ClickPut(MOUSE_RIGHT);
    ClickPut(MOUSE_MIDDLE);
    ButtonHeldSet(MOUSE_LEFT, 1);
    ButtonHeldSet(MOUSE_RIGHT, 1);
    ButtonHeldSet(MOUSE_MIDDLE, 1);
    EXPECT_EQ(ExitConfirm(kWnd), c.result);
    for (auto* w : {&LClickFlag, &RClickFlag, &MClickFlag, &LButtonHeld, &RButtonHeld, &MButtonHeld})
      EXPECT_EQ(w->load(), 0);
    auto boxes = hl::BoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, plat::Utf8ToSjis("終了の確認"));
    EXPECT_EQ(boxes[0].style, plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_DEFBUTTON2);
  }
}
