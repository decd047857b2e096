#include "platform/window.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "support/testutil.h"

using namespace plat;

namespace {

std::atomic<int> g_engineSeen{0};
std::atomic<int> g_gameSeen{0};

// Whether the thread waits in a lock or on a condition (a futex call), as
// the kernel tells its current system call.
bool WaitsInAFutex(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  return (in >> nr) && nr == SYS_futex;
}

intptr_t EngineProc(Hwnd w, uint32_t msg, intptr_t wp, intptr_t lp) {
  ++g_engineSeen;
  if (msg == WM_USER + 1) return wp * 10 + lp;
  return WindowProcDefault(w, msg, wp, lp);
}

intptr_t GameProc(Hwnd w, uint32_t msg, intptr_t wp, intptr_t lp) {
  ++g_gameSeen;
  if (msg == WM_USER + 2) return 77;
  return WindowProcEngineCall(w, msg, wp, lp);
}

class WindowModel : public ::testing::Test {
 protected:
  void SetUp() override {
    MainReset();
    MainThreadSet();
    WindowProcSet(GameProc, EngineProc);
    g_engineSeen = g_gameSeen = 0;
    headless::BoxRecordsClear();
    headless::BoxScript({});
  }
  void TearDown() override { MainReset(); }
};

}  // namespace

TEST_F(WindowModel, ChainGameThenEngine) {
  intptr_t r = 0;
  ASSERT_TRUE(SendMainMessage(WM_USER + 2, 0, 0, &r));
  EXPECT_EQ(r, 77);
  EXPECT_EQ(g_engineSeen, 0);
  ASSERT_TRUE(SendMainMessage(WM_USER + 1, 4, 2, &r));
  EXPECT_EQ(r, 42);
  EXPECT_EQ(g_gameSeen, 2);
  EXPECT_EQ(g_engineSeen, 1);
}

TEST_F(WindowModel, SendFromWorkerRunsOnMainThread) {
  intptr_t r = 0;
  bool ok = false;
  Thread* t = ThreadCreate([&] {
    ok = SendMainMessage(WM_USER + 1, 5, 3, &r);
    return 0u;
  });
  // The send waits for the main thread; MainWaitThread serves it meanwhile.
  EXPECT_EQ(MainWaitThread(t, 5000), WAIT_OBJECT_0);
  ThreadClose(t);
  EXPECT_TRUE(ok);
  EXPECT_EQ(r, 53);
}

TEST_F(WindowModel, SendGivesUpWhenQuitting) {
  std::atomic<bool> started{false};
  std::atomic<pid_t> sender{0};
  bool ok = true;
  intptr_t r = -1;
  Thread* t = ThreadCreate([&] {
    sender = gettid();
    started = true;
    ok = SendMainMessage(WM_USER + 1, 1, 1, &r);
    return 0u;
  });
  // Once the send waits for the main thread, the program quits.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(started.load() && WaitsInAFutex(sender.load())) && std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  EXPECT_TRUE(WaitsInAFutex(sender.load())) << "the send did not wait for the main thread within 10 s";
  MainQuittingSet(true);  // the main thread never serves: the sender must give up
  EXPECT_EQ(ThreadJoin(t, 5000), WAIT_OBJECT_0);
  ThreadClose(t);
  EXPECT_FALSE(ok);
  EXPECT_EQ(r, 0);
  // Once quitting, a send fails at once.
  t = ThreadCreate([&] {
    ok = SendMainMessage(WM_USER + 1, 1, 1, &r);
    return 0u;
  });
  EXPECT_EQ(ThreadJoin(t, 5000), WAIT_OBJECT_0);
  ThreadClose(t);
  EXPECT_FALSE(ok);
  EXPECT_EQ(g_engineSeen, 0);
}

TEST_F(WindowModel, BoundedWaitServesSendsAndBoxes) {
  int answer = 0;
  intptr_t r = 0;
  Thread* t = ThreadCreate([&] {
    SendMainMessage(WM_USER + 1, 2, 0, &r);
    answer = MessageBox(0, qztest::Sjis("本文"), qztest::Sjis("題"), MB_YESNO | MB_ICONQUESTION);
    return 0u;
  });
  headless::BoxScript({IDNO});
  EXPECT_TRUE(MainWaitServing(5000, [t] { return ThreadFinished(t); }));
  ThreadClose(t);
  EXPECT_EQ(r, 20);
  EXPECT_EQ(answer, IDNO);
  auto rec = headless::BoxRecords();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].caption, qztest::Sjis("題"));
  EXPECT_EQ(rec[0].text, qztest::Sjis("本文"));
  EXPECT_EQ(rec[0].style, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(WindowModel, BoundedWaitTimesOut) {
  EXPECT_FALSE(MainWaitServing(10, [] { return false; }));
}

TEST_F(WindowModel, PostsRunInOrderAndQuitEndsTheLoop) {
  PostMainMessage(WM_USER + 1, 1, 0);
  PostMainMessage(WM_USER + 2, 0, 0);
  Thread* t = ThreadCreate([] {
    PostMainMessage(WM_QUIT, 9, 0);
    return 0u;
  });
  EXPECT_EQ(MainLoopRun(), 9);
  ThreadJoin(t, 5000);
  ThreadClose(t);
  EXPECT_EQ(g_gameSeen, 2);
  EXPECT_EQ(g_engineSeen, 1);
  EXPECT_FALSE(PostMainMessage(WM_USER, 0, 0));  // the loop has ended
}

// The main loop's wait may have no bound: a post from another thread is what
// wakes it, whether it came while the wait slept or just before it.
TEST_F(WindowModel, APostFromAnotherThreadWakesAWaitWithoutBound) {
  using Clock = std::chrono::steady_clock;
  for (int round = 0; round < 3; ++round) {
    BackendGet().window.loopWait(0);  // a wake left from before is taken
    std::atomic<bool> woke{false};
    std::thread other([&woke] {
      PostMainMessage(WM_USER + 1, 1, 0);
      // Should the wake be lost, one more after a generous time ends the
      // wait, and the check below fails.
      const auto giveUp = Clock::now() + std::chrono::seconds(30);
      while (!woke.load() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!woke.load()) BackendGet().window.loopWake();
    });
    const auto start = Clock::now();
    BackendGet().window.loopWait(WAIT_INFINITE);
    woke = true;
    const auto took = Clock::now() - start;
    other.join();
    EXPECT_LT(took, std::chrono::seconds(20)) << round;
    MainPump();
  }
  EXPECT_EQ(g_engineSeen, 3);
}

TEST_F(WindowModel, DefaultCloseDestroys) {
  EXPECT_EQ(WindowProcDispatch(0, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(g_gameSeen, 2);  // WM_CLOSE, then WM_DESTROY
}

TEST(MessageBox, ButtonSetsAndDefaults) {
  struct Case {
    uint32_t style;
    std::vector<int> buttons;
    int def;
  } cases[] = {
      {MB_OK, {IDOK}, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_YESNO, {IDYES, IDNO}, IDYES},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES},  // no third button
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageBoxButtons(c.style), c.buttons) << c.style;
    EXPECT_EQ(MessageBoxDefault(c.style), c.def) << c.style;
  }
  // Without a main thread the box answers on the caller, from the script.
  MainReset();
  headless::BoxRecordsClear();
  headless::BoxScript({IDCANCEL});
  EXPECT_EQ(MessageBox(0, "a", "b", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(0, "a", "b", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);  // script empty: default
  EXPECT_EQ(headless::BoxRecords().size(), 2u);
}
