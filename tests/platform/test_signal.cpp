// Stop signals: the handler only records the first signal, the main loop's
// pump hands it to the quit hook on the main thread, and a second one ends
// the process at once with 128 + its number.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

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
