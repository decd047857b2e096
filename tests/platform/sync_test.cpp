#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/thread.h"

using namespace plat;

TEST(Mutex, RecursionAndTimedWaitFromAnotherThread) {
  Mutex* m = MutexCreate(false);
  ASSERT_EQ(MutexWait(m, 0), WAIT_OBJECT_0);
  ASSERT_EQ(MutexWait(m, 0), WAIT_OBJECT_0);  // the owner takes it again
  uint32_t other = 0;
  std::thread([&] { other = MutexWait(m, 20); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(MutexRelease(m));
  std::thread([&] { other = MutexWait(m, 20); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);  // still held once
  EXPECT_TRUE(MutexRelease(m));
  EXPECT_FALSE(MutexRelease(m));  // nothing left to release
  std::thread([&] {
    other = MutexWait(m, 20);
    MutexRelease(m);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  MutexDestroy(m);
}

TEST(Mutex, NonOwnerReleaseIsHarmless) {
  Mutex* m = MutexCreate(true);  // owned by this thread
  bool released = true;
  std::thread([&] { released = MutexRelease(m); }).join();
  EXPECT_FALSE(released);
  EXPECT_TRUE(MutexOwned(m));
  uint32_t other = 0;
  std::thread([&] { other = MutexWait(m, 10); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(MutexRelease(m));
  MutexDestroy(m);
}

TEST(Mutex, GuardThatTimedOutReleasesNothing) {
  Mutex* m = MutexCreate(false);
  std::atomic<bool> held{false}, done{false};
  std::thread owner([&] {
    MutexWait(m, WAIT_INFINITE);
    held = true;
    while (!done) std::this_thread::yield();
    MutexRelease(m);
  });
  while (!held) std::this_thread::yield();
  {
    MutexGuard g(m, 10);
    EXPECT_FALSE(g.Locked());
  }
  // The other thread still owns it: a release by the guard would have failed
  // anyway, but the lock must still be held.
  uint32_t r = MutexWait(m, 10);
  EXPECT_EQ(r, WAIT_TIMEOUT);
  done = true;
  owner.join();
  {
    MutexGuard g(m, 100);
    EXPECT_TRUE(g.Locked());
    EXPECT_TRUE(MutexOwned(m));
  }
  EXPECT_FALSE(MutexOwned(m));
  MutexDestroy(m);
}

TEST(Event, ManualAndAutoReset) {
  Event* manual = EventCreate(true, false);
  Event* autoe = EventCreate(false, true);
  EXPECT_EQ(EventWait(manual, 0), WAIT_TIMEOUT);
  EventSet(manual);
  EXPECT_EQ(EventWait(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(EventWait(manual, 0), WAIT_OBJECT_0);  // stays set
  EventReset(manual);
  EXPECT_EQ(EventWait(manual, 0), WAIT_TIMEOUT);
  EXPECT_EQ(EventWait(autoe, 0), WAIT_OBJECT_0);
  EXPECT_EQ(EventWait(autoe, 0), WAIT_TIMEOUT);  // reset itself
  std::thread t([&] { EventSet(autoe); });
  EXPECT_EQ(EventWait(autoe, 5000), WAIT_OBJECT_0);
  t.join();
  EventDestroy(manual);
  EventDestroy(autoe);
}

TEST(Thread, QueueAndJoin) {
  Event* go = EventCreate(true, false);
  Thread* t = ThreadCreate([&] {
    ThreadMsg m;
    ThreadGetMessage(m);
    EventWait(go, WAIT_INFINITE);
    return static_cast<uint32_t>(m.msg + m.wParam + m.lParam);
  });
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(ThreadPost(t, 100, 20, 3));
  EXPECT_EQ(ThreadJoin(t, 10), WAIT_TIMEOUT);
  EXPECT_FALSE(ThreadFinished(t));
  EventSet(go);
  EXPECT_EQ(ThreadJoin(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(ThreadExitCode(t), 123u);
  ThreadClose(t);
  EventDestroy(go);

  // This thread's own queue (emptied first: earlier tests in this process may
  // have left messages in it).
  ThreadMsg m;
  while (ThreadPeekMessage(m, true)) {
  }
  EXPECT_FALSE(ThreadPeekMessage(m, true));
  ThreadPost(ThreadCurrent(), 7, 1, 2);
  ASSERT_TRUE(ThreadPeekMessage(m, false));
  ASSERT_TRUE(ThreadPeekMessage(m, true));
  EXPECT_EQ(m.msg, 7u);
  EXPECT_FALSE(ThreadWaitMessage(m, 1));
}

TEST(Thread, LowestPriority) {
  Event* go = EventCreate(true, false);
  Thread* t = ThreadCreate([&] {
    EventWait(go, 5000);
    return 0u;
  });
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ThreadPriorityGet(t), THREAD_PRIO_NORMAL);
  EXPECT_TRUE(ThreadPriorityLowest(t));
  EXPECT_EQ(ThreadPriorityGet(t), THREAD_PRIO_LOWEST);
  EXPECT_FALSE(ThreadPriorityLowest(nullptr));
  EXPECT_FALSE(ThreadPriorityLowest(ThreadCurrent()));  // not one of ours
  EXPECT_EQ(ThreadPriorityGet(ThreadCurrent()), THREAD_PRIO_UNKNOWN);
  EventSet(go);
  EXPECT_EQ(ThreadJoin(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(ThreadPriorityGet(t), THREAD_PRIO_UNKNOWN);
  ThreadClose(t);
  EventDestroy(go);
}

TEST(Clock, ManualClockAndWrap) {
  ClockManual(true, 0xFFFFFFF0u);
  uint32_t start = TickCount();
  SleepMs(32);  // advances at once, wrapping
  EXPECT_EQ(TickCount(), 0x10u);
  EXPECT_EQ(TickCount() - start, 32u);
  ClockAdvance(5);
  EXPECT_EQ(TickCount(), 0x15u);
  ClockManual(false);
  EXPECT_FALSE(ClockIsManual());
}

TEST(Clock, RandomIsSeedable) {
  RandSeed(1);
  int a = Rand(), b = Rand();
  EXPECT_EQ(a, 41);  // the classic generator's first values for seed 1
  EXPECT_EQ(b, 18467);
  RandSeed(1);
  EXPECT_EQ(Rand(), a);
}

TEST(Event, WaiterMayDestroyTheEventOnceItIsSet) {
  // A thread that sets an event and a poller that destroys it as soon as its
  // wait succeeds: the setter must be done with the event by then.
  for (int i = 0; i < 3000; ++i) {
    Event* e = EventCreate(i % 2 == 0, false);
    std::thread setter([e] { EventSet(e); });
    while (EventWait(e, 0) != WAIT_OBJECT_0) {
    }
    EventDestroy(e);
    setter.join();
  }
}

// A bounded call: one that returns in time is the waiter's; one that does
// not is given up, and what it made once it returns is dealt with by its
// clean-up on its own thread, never by both sides and never by neither.
TEST(BoundedCallTest, ExactlyOneSideTakesWhatTheCallMade) {
  // {the call is held past the wait, the waiter takes it, the clean-up runs}
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held past the wait" : "in time");
    Event* release = EventCreate(true, !held);
    Event* cleaned = EventCreate(true, false);
    std::atomic<int> made{0};
    const bool taken = CallBounded(
        [&] {
          EventWait(release, 10000);
          made = 1;
        },
        held ? 30 : 10000, [&] { EventSet(cleaned); });
    EXPECT_EQ(taken, !held);
    if (held) {
      EventSet(release);
      EXPECT_EQ(EventWait(cleaned, 10000), WAIT_OBJECT_0) << "what the given-up call made was never cleaned up";
    } else {
      EXPECT_EQ(made.load(), 1);
      EXPECT_EQ(EventWait(cleaned, 50), WAIT_TIMEOUT) << "a call taken in time was cleaned up as well";
    }
    EventDestroy(release);
    EventDestroy(cleaned);
  }
}

// Returned and Take decide once: a call that returns after it was given up
// stays given up.
TEST(BoundedCallTest, AGivenUpCallStaysGivenUp) {
  Event* release = EventCreate(true, false);
  Event* cleaned = EventCreate(true, false);
  {
    BoundedCall c;
    ASSERT_TRUE(c.Start([&] { EventWait(release, 10000); }, [&] { EventSet(cleaned); }));
    EXPECT_FALSE(c.Returned());
    EXPECT_FALSE(c.Wait(10));
    EXPECT_FALSE(c.Take());
    EventSet(release);
    EXPECT_TRUE(c.Wait(10000));
    EXPECT_TRUE(c.Returned());
    EXPECT_FALSE(c.Take());
  }
  EXPECT_EQ(EventWait(cleaned, 10000), WAIT_OBJECT_0);
  EventDestroy(release);
  EventDestroy(cleaned);
}
