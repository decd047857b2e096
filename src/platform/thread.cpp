/*
 * Runs functions on threads that can be joined with a time limit, closed while still running and
 * sent messages. A Thread record is shared by the running thread and the holder of its pointer;
 * finished and closed, both under its lock, settle which side deletes it. Messages use a queue
 * with its own lock, and a receiver reads only its own record's queue, found through
 * ThreadCurrent. BoundedCall runs a call on a detached thread, where a state block held by both
 * sides decides between taking the result and running the late clean-up.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/sync.h"

namespace plat {

struct Thread {
  std::thread th;
  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;
  bool closed = false;
  // Set on records made by ThreadCurrent: th is empty and t_foreign owns the record, so
  // ThreadClose must not delete it.
  bool foreign = false;
  uint32_t exitCode = 0;
  uint32_t id = 0;
  // The message queue.
  std::mutex qlock;
  std::condition_variable qcv;
  std::deque<ThreadMsg> queue;
};

namespace {

std::atomic<uint32_t> g_nextId{1};
thread_local Thread* t_current = nullptr;
// Records made for threads this layer did not start live as long as they do.
thread_local std::unique_ptr<Thread> t_foreign;

void Run(Thread* t, std::function<uint32_t()> fn) {
  t_current = t;
  uint32_t code = fn();
  std::unique_lock lk(t->lock);
  t->exitCode = code;
  t->finished = true;
  t->ended.notify_all();
  // Either ThreadClose came first and left the record to this thread, or it will see finished and
  // delete it itself. The lock is released first because it is part of the record.
  if (t->closed) {
    lk.unlock();
    delete t;
  }
}

}  // namespace

Thread* ThreadCreate(std::function<uint32_t()> fn) {
  auto* t = new Thread;
  t->id = g_nextId++;
  try {
    t->th = std::thread(Run, t, std::move(fn));
  } catch (...) {
    delete t;
    return nullptr;
  }
  return t;
}

// Waits on the finished flag, not on th, so it can time out and be repeated; th stays joinable for
// ThreadClose.
uint32_t ThreadJoin(Thread* t, uint32_t ms) {
  if (!t) return WAIT_OBJECT_0;
  std::unique_lock lk(t->lock);
  auto done = [t] { return t->finished; };
  if (ms == WAIT_INFINITE)
    t->ended.wait(lk, done);
  else if (!t->ended.wait_for(lk, std::chrono::milliseconds(ms), done))
    return WAIT_TIMEOUT;
  return WAIT_OBJECT_0;
}

bool ThreadFinished(Thread* t) {
  if (!t) return true;
  std::lock_guard lk(t->lock);
  return t->finished;
}

// Gives 0 while the thread still runs, so only ThreadFinished tells that apart from a real exit
// code of 0.
uint32_t ThreadExitCode(Thread* t) {
  if (!t) return 0;
  std::lock_guard lk(t->lock);
  return t->exitCode;
}

void ThreadClose(Thread* t) {
  if (!t || t->foreign) return;
  std::unique_lock lk(t->lock);
  if (t->finished) {
    lk.unlock();
    // finished is set before Run has let go of the lock; the join makes sure it has left the
    // record.
    if (t->th.joinable()) t->th.join();
    delete t;
    return;
  }
  t->closed = true;
  // Detached while the lock is held: Run may delete the record right after, and destroying a
  // joinable std::thread ends the process.
  t->th.detach();
}

bool ThreadPriorityHighest(Thread* t) {
  if (!t || t->foreign || !t->th.joinable()) return false;
  sched_param sp{};
  sp.sched_priority = sched_get_priority_max(SCHED_RR);
  return pthread_setschedparam(t->th.native_handle(), SCHED_RR, &sp) == 0;
}

bool ThreadPriorityLowest(Thread* t) {
  if (!t || t->foreign || !t->th.joinable()) return false;
  sched_param sp{};
  sp.sched_priority = 0;
  return pthread_setschedparam(t->th.native_handle(), SCHED_IDLE, &sp) == 0;
}

int32_t ThreadPriorityGet(Thread* t) {
  if (!t || t->foreign || !t->th.joinable() || ThreadFinished(t)) return THREAD_PRIO_UNKNOWN;
  int policy = 0;
  sched_param sp{};
  if (pthread_getschedparam(t->th.native_handle(), &policy, &sp) != 0) return THREAD_PRIO_UNKNOWN;
  if (policy == SCHED_IDLE) return THREAD_PRIO_LOWEST;
  if (policy == SCHED_RR || policy == SCHED_FIFO) return THREAD_PRIO_HIGHEST;
  return THREAD_PRIO_NORMAL;
}

Thread* ThreadCurrent() {
  if (t_current) return t_current;
  t_foreign = std::make_unique<Thread>();
  t_foreign->foreign = true;
  t_foreign->id = g_nextId++;
  t_current = t_foreign.get();
  return t_current;
}

struct BoundedCall::State {
  mutable std::mutex m;
  mutable std::condition_variable cv;
  bool returned = false;
  bool givenUp = false;
  bool taken = false;
};

BoundedCall::~BoundedCall() { Take(); }

bool BoundedCall::Start(std::function<void()> call, std::function<void()> late) {
  // A call still running from an earlier Start is given up here, and its own late clean-up follows
  // on its thread.
  Take();
  auto s = std::make_shared<State>();
  // The call and its clean-up live on the thread only, so nothing they hold
  // outlives it through the record.
  try {
    std::thread([s, call = std::move(call), late = std::move(late)]() mutable {
      call();
      // Frees what the call captured before returned is set, so whoever sees it returned knows the
      // captures are gone.
      call = nullptr;
      bool givenUp;
      {
        std::lock_guard lk(s->m);
        s->returned = true;
        givenUp = s->givenUp;
        s->cv.notify_all();
      }
      if (givenUp && late) late();
    }).detach();
  } catch (const std::system_error&) {
    state_ = nullptr;
    return false;
  }
  state_ = std::move(s);
  return true;
}

bool BoundedCall::Returned() const {
  if (!state_) return false;
  std::lock_guard lk(state_->m);
  return state_->returned;
}

bool BoundedCall::Wait(uint32_t ms) const {
  if (!state_) return false;
  std::unique_lock lk(state_->m);
  return state_->cv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return state_->returned; });
}

bool BoundedCall::Take() {
  if (!state_) return false;
  std::lock_guard lk(state_->m);
  // Later Takes repeat the first answer: a call given up stays false even after it returns.
  if (state_->taken) return state_->returned && !state_->givenUp;
  state_->taken = true;
  if (state_->returned) return true;
  state_->givenUp = true;
  return false;
}

// With ms 100 and a call lasting 150, Take gives up at 100 and returns false, and late runs on the
// thread at 150. The call goes on after a time-out, so its captures must not refer to the caller's
// locals. If no thread starts, neither function runs.
bool CallBounded(std::function<void()> call, uint32_t ms, std::function<void()> late) {
  BoundedCall c;
  if (!c.Start(std::move(call), std::move(late))) return false;
  c.Wait(ms);
  return c.Take();
}

uint32_t ThreadIdOf(Thread* t) { return t ? t->id : 0; }

bool ThreadPost(Thread* t, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (!t) return false;
  // Notified under the lock: the receiver may end and its record be closed
  // as soon as it has taken the message.
  std::lock_guard lk(t->qlock);
  t->queue.push_back({msg, wParam, lParam});
  t->qcv.notify_one();
  return true;
}

void ThreadGetMessage(ThreadMsg& out) {
  Thread* t = ThreadCurrent();
  std::unique_lock lk(t->qlock);
  t->qcv.wait(lk, [t] { return !t->queue.empty(); });
  out = t->queue.front();
  t->queue.pop_front();
}

bool ThreadWaitMessage(ThreadMsg& out, uint32_t ms) {
  Thread* t = ThreadCurrent();
  std::unique_lock lk(t->qlock);
  if (!t->qcv.wait_for(lk, std::chrono::milliseconds(ms), [t] { return !t->queue.empty(); })) return false;
  out = t->queue.front();
  t->queue.pop_front();
  return true;
}

// Does not wait, and leaves out untouched when the queue is empty. With remove false the next read
// gets the same message again.
bool ThreadPeekMessage(ThreadMsg& out, bool remove) {
  Thread* t = ThreadCurrent();
  std::lock_guard lk(t->qlock);
  if (t->queue.empty()) return false;
  out = t->queue.front();
  if (remove) t->queue.pop_front();
  return true;
}

}  // namespace plat
