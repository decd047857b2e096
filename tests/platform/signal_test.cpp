// Stop signals: the handler only records the first signal, the main loop's
// pump hands it to the quit hook on the main thread, and a second one a
// while later ends the process at once with 128 + its number.
#include "platform/signal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace {

std::atomic<int> g_seen{0};
std::atomic<int> g_calls{0};
void Hook(int sig) {
  g_seen = sig;
  g_calls.fetch_add(1);
}

class SignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::MainReset();
    plat::MainThreadSet();
    g_seen = 0;
    g_calls = 0;
  }
  void TearDown() override {
    plat::SignalQuitUninstall();
    plat::MainReset();
  }
};

TEST_F(SignalTest, EachStopSignalReachesTheHookThroughThePumpOnce) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(plat::SignalName(sig));
    plat::SignalQuitInstall(Hook);
    g_calls = 0;
    ASSERT_EQ(raise(sig), 0);  // the process goes on
    EXPECT_EQ(g_calls.load(), 0) << "the handler itself calls nothing";
    EXPECT_GE(plat::MainPump(), 1);
    EXPECT_EQ(g_seen.load(), sig);
    plat::MainPump();
    EXPECT_EQ(g_calls.load(), 1) << "a signal is served once";
    plat::SignalQuitUninstall();  // the next one counts as a first again
  }
}

// The idle loop sleeps without a bound: a signal from another thread wakes
// its wait at once, long before the wait's own bound, and a signal that came
// before the wait ends the wait at once as well.
TEST_F(SignalTest, ASignalWakesTheLoopsWaitLongBeforeItsBound) {
  using Clock = std::chrono::steady_clock;
  const auto kBound = std::chrono::seconds(60);
  const auto kSoon = std::chrono::seconds(15);  // generous: a loaded machine
  plat::SignalQuitInstall(Hook);
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "raised before the wait" : "raised by another thread");
    plat::BackendGet().window.loopWait(0);  // a wake left from before is taken
    std::thread other;
    if (before)
      ASSERT_EQ(raise(SIGINT), 0);
    else
      other = std::thread([] { raise(SIGINT); });  // the handler runs on that thread
    const auto start = Clock::now();
    plat::BackendGet().window.loopWait(static_cast<uint32_t>(std::chrono::milliseconds(kBound).count()));
    EXPECT_LT(Clock::now() - start, kSoon);
    if (other.joinable()) other.join();
    EXPECT_EQ(plat::SignalQuitTake(), SIGINT);
    plat::SignalQuitUninstall();
    plat::SignalQuitInstall(Hook);
  }
}

// The same for the whole main loop, whose wait has no bound: the hook runs on
// the main thread and ends the loop. Should the wake be lost, the other thread
// ends the loop after a generous time and the check fails.
TEST_F(SignalTest, ASignalFromAnotherThreadEndsTheIdleMainLoop) {
  using Clock = std::chrono::steady_clock;
  plat::SignalQuitInstall([](int sig) {
    Hook(sig);
    plat::MainLoopQuit(sig);
  });
  ASSERT_GE(plat::SignalQuitWakeFd(), 0);
  std::atomic<bool> ended{false};
  std::thread other([&ended] {
    raise(SIGTERM);
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    while (!ended.load() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended.load()) plat::PostMainMessage(plat::WM_QUIT, -1, 0);
  });
  const auto start = Clock::now();
  const int code = plat::MainLoopRun();
  ended = true;
  const auto took = Clock::now() - start;
  other.join();
  EXPECT_EQ(code, SIGTERM);
  EXPECT_EQ(g_seen.load(), SIGTERM);
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(SignalTest, ASignalBeforeTheHookIsSetWaitsForIt) {
  plat::SignalQuitInstall(nullptr);
  ASSERT_EQ(raise(SIGTERM), 0);
  plat::MainPump();
  EXPECT_EQ(g_calls.load(), 0);
  plat::SignalQuitInstall(Hook);
  plat::MainPump();
  EXPECT_EQ(g_seen.load(), SIGTERM);
}

TEST_F(SignalTest, TakeClearsWhatWasReceived) {
  plat::SignalQuitInstall(Hook);
  EXPECT_EQ(plat::SignalQuitTake(), 0);
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_EQ(plat::SignalQuitTake(), SIGHUP);
  EXPECT_EQ(plat::SignalQuitTake(), 0);
  plat::MainPump();
  EXPECT_EQ(g_calls.load(), 0);
}

TEST_F(SignalTest, UninstallPutsTheEarlierHandlerBack) {
  struct sigaction mine {
  }, before{}, after{};
  mine.sa_handler = SIG_IGN;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &mine, &before), 0);
  plat::SignalQuitInstall(Hook);
  plat::SignalQuitUninstall();
  ASSERT_EQ(sigaction(SIGHUP, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// Once a stop signal came nobody is asked: a box is left the way that gives
// up (a Retry would ask again, a Yes could overwrite), a dialog as its Cancel
// button leaves it; neither the box script nor the dialog script is used.
TEST_F(SignalTest, AfterAStopSignalBoxesAndDialogsGiveUpWithoutAsking) {
  namespace hl = plat::headless;
  plat::BackendInstall(plat::HeadlessBackend());
  hl::BoxRecordsClear();
  hl::BoxScript({plat::IDRETRY, plat::IDYES, plat::IDYES, plat::IDRETRY, plat::IDOK});
  plat::DialogReset();
  hl::DialogRecordsClear();
  hl::DialogScript({{[](plat::Hwnd dlg, intptr_t) {
                       plat::DialogSend(dlg, plat::WM_COMMAND, plat::IDOK, plat::DialogItem(dlg, plat::IDOK));
                     },
                     0}});
  plat::SignalQuitInstall(Hook);
  EXPECT_FALSE(plat::SignalQuitReceived());
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_TRUE(plat::SignalQuitReceived());

  const struct {
    uint32_t style;
    int answer;
  } boxes[] = {{plat::MB_RETRYCANCEL | plat::MB_ICONHAND, plat::IDCANCEL},
               {plat::MB_YESNO | plat::MB_ICONQUESTION, plat::IDNO},
               {plat::MB_YESNOCANCEL, plat::IDCANCEL},
               {plat::MB_ABORTRETRYIGNORE, plat::IDABORT},
               {plat::MB_OK, plat::IDOK}};
  for (const auto& b : boxes) {
    EXPECT_EQ(plat::MessageBox(0, "t", "c", b.style), b.answer) << b.style;
    EXPECT_EQ(plat::MessageBoxGiveUp(b.style), b.answer) << b.style;
  }
  EXPECT_TRUE(hl::BoxRecords().empty());

  plat::DialogTemplate t;
  t.id = 77;
  t.width = 100, t.height = 60;
  t.controls = {{plat::IDOK, plat::ControlKind::Button, "OK", 4, 30, 40, 20},
                {plat::IDCANCEL, plat::ControlKind::Button, "C", 50, 30, 40, 20}};
  auto proc = [](plat::Hwnd dlg, uint32_t msg, intptr_t w, intptr_t) -> intptr_t {
    if (msg != plat::WM_COMMAND) return 0;
    plat::DialogEnd(dlg, plat::LoWord(w) == plat::IDOK ? 1 : 2);
    return 1;
  };
  EXPECT_EQ(plat::DialogRun(t, 0, proc, 0), 2) << "ended by its Cancel button";
  EXPECT_TRUE(hl::DialogRecords().empty()) << "the dialog was never shown";
  hl::DialogScriptClear();
  hl::BoxScript({});
  plat::DialogReset();
}

using SignalDeathTest = SignalTest;

// A second signal ends the process at once when it comes a while after the
// first (the clock is the manual one: the times are exact); one sooner is
// the same stop sent twice (timeout's to the child and to its group, the
// two hang-ups of a closed terminal) and the quit goes on.
TEST_F(SignalDeathTest, ASecondSignalAWhileAfterTheFirstEndsTheProcessWith128PlusItsNumber) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int first, second;
    uint32_t start, after;  // the tick of the first, the time to the second
    int status;             // 0: the process went on
  };
  const uint32_t k = plat::kSignalRepeatMs;
  for (Case c : {Case{SIGTERM, SIGINT, 5000, k, 130}, Case{SIGINT, SIGTERM, 5000, k + 250, 143},
                 Case{SIGHUP, SIGHUP, 0xFFFFFF00u, k, 129},  // across the tick's wrap
                 Case{SIGTERM, SIGTERM, 5000, 0, 0}, Case{SIGHUP, SIGHUP, 5000, 0, 0},
                 Case{SIGTERM, SIGINT, 0xFFFFFF00u, k - 1, 0}}) {
    SCOPED_TRACE(std::string(plat::SignalName(c.first)) + " then " + plat::SignalName(c.second) + " after " +
                 std::to_string(c.after) + " ms");
    EXPECT_EXIT(
        {
          plat::ClockManual(true, c.start);
          plat::SignalQuitInstall(Hook);
          raise(c.first);
          plat::ClockAdvance(c.after);
          raise(c.second);
          // Still going: the first signal is the one to serve, once.
          const bool served = plat::SignalQuitServe() && g_seen.load() == c.first && !plat::SignalQuitServe();
          std::_Exit(served ? 0 : 1);
        },
        ::testing::ExitedWithCode(c.status), "");
  }
}

}  // namespace
