// Stop signals: the handler only records the first signal, the main loop's
// pump hands it to the quit hook on the main thread, and a second one ends
// the process at once with 128 + its number.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/signal.h"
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

TEST_F(SignalDeathTest, ASecondSignalEndsTheProcessAtOnceWith128PlusItsNumber) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int first, second, status;
  };
  for (Case c : {Case{SIGTERM, SIGINT, 130}, Case{SIGINT, SIGTERM, 143}, Case{SIGHUP, SIGHUP, 129}}) {
    EXPECT_EXIT(
        {
          plat::SignalQuitInstall(Hook);
          raise(c.first);
          raise(c.second);
          std::_Exit(0);  // not reached
        },
        ::testing::ExitedWithCode(c.status), "");
  }
}

}  // namespace
