#include "platform/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace plat {

// The owner is tracked by hand: releasing a std::recursive_timed_mutex from a
// thread that does not own it is undefined, and the engine's callers may do
// exactly that after a wait that timed out.
struct Mutex {
  std::mutex lock;
  std::condition_variable freed;
  std::thread::id owner;
  uint32_t depth = 0;
};

struct Event {
  std::mutex lock;
  std::condition_variable changed;
  bool manual = false;
  bool signalled = false;
};

namespace {

template <class Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint32_t ms, Pred pred) {
  if (ms == WAIT_INFINITE) {
    cv.wait(lk, pred);
    return true;
  }
  return cv.wait_for(lk, std::chrono::milliseconds(ms), pred);
}

}  // namespace

Mutex* MutexCreate(bool initiallyOwned) {
  auto* m = new Mutex;
  if (initiallyOwned) {
    m->owner = std::this_thread::get_id();
    m->depth = 1;
  }
  return m;
}

void MutexDestroy(Mutex* m) { delete m; }

uint32_t MutexWait(Mutex* m, uint32_t ms) {
  if (!m) return WAIT_TIMEOUT;
  auto self = std::this_thread::get_id();
  std::unique_lock lk(m->lock);
  if (m->depth > 0 && m->owner == self) {
    ++m->depth;
    return WAIT_OBJECT_0;
  }
  if (!WaitFor(m->freed, lk, ms, [m] { return m->depth == 0; })) return WAIT_TIMEOUT;
  m->owner = self;
  m->depth = 1;
  return WAIT_OBJECT_0;
}

bool MutexRelease(Mutex* m) {
  if (!m) return false;
  std::unique_lock lk(m->lock);
  if (m->depth == 0 || m->owner != std::this_thread::get_id()) return false;
  if (--m->depth == 0) {
    m->owner = std::thread::id();
    // Notified under the lock: a waiter that takes the mutex may destroy it at
    // once, and must not find this thread still touching it.
    m->freed.notify_one();
  }
  return true;
}

bool MutexOwned(Mutex* m) {
  if (!m) return false;
  std::lock_guard lk(m->lock);
  return m->depth > 0 && m->owner == std::this_thread::get_id();
}

Event* EventCreate(bool manualReset, bool initialState) {
  auto* e = new Event;
  e->manual = manualReset;
  e->signalled = initialState;
  return e;
}

void EventDestroy(Event* e) { delete e; }

void EventSet(Event* e) {
  if (!e) return;
  // Notified under the lock, as MutexRelease does: a waiter that sees the
  // event set may destroy it at once.
  std::lock_guard lk(e->lock);
  e->signalled = true;
  if (e->manual)
    e->changed.notify_all();
  else
    e->changed.notify_one();
}

void EventReset(Event* e) {
  if (!e) return;
  std::lock_guard lk(e->lock);
  e->signalled = false;
}

uint32_t EventWait(Event* e, uint32_t ms) {
  if (!e) return WAIT_TIMEOUT;
  std::unique_lock lk(e->lock);
  if (!WaitFor(e->changed, lk, ms, [e] { return e->signalled; })) return WAIT_TIMEOUT;
  if (!e->manual) e->signalled = false;
  return WAIT_OBJECT_0;
}

}  // namespace plat
