// Mutexes, guards and events.
//
// Waits return WAIT_OBJECT_0 (taken or signalled) or WAIT_TIMEOUT (258).
// A timeout of WAIT_INFINITE waits without limit. Waits measure real time, not
// the replaceable clock, so a manual clock never stalls them.
#pragma once
#include <cstdint>

namespace plat {

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_INFINITE = 0xFFFFFFFF;

struct Mutex;
struct Event;

// A recursive mutex. Created owned, the calling thread holds it once.
Mutex* MutexCreate(bool initiallyOwned = false);
// Destroys a mutex nobody waits for; null is ignored.
void MutexDestroy(Mutex* m);
// Takes the mutex (recursively for the owner) within `ms` milliseconds.
// A null mutex gives WAIT_TIMEOUT.
uint32_t MutexWait(Mutex* m, uint32_t ms);
// Releases one hold. A thread that does not own the mutex gets false and
// nothing changes.
bool MutexRelease(Mutex* m);
// True when the calling thread holds the mutex.
bool MutexOwned(Mutex* m);

// Takes a mutex for a scope and remembers whether it got it, so a path that
// goes on after a time-out never releases a lock it does not hold.
class MutexGuard {
 public:
  MutexGuard(Mutex* m, uint32_t ms) : m_(m), locked_(MutexWait(m, ms) == WAIT_OBJECT_0) {}
  ~MutexGuard() { Release(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  bool Locked() const { return locked_; }
  void Release() {
    if (locked_) MutexRelease(m_);
    locked_ = false;
  }

 private:
  Mutex* m_;
  bool locked_;
};

// Manual-reset events stay signalled until reset; auto-reset events release
// one waiter and reset themselves.
Event* EventCreate(bool manualReset, bool initialState);
void EventDestroy(Event* e);
void EventSet(Event* e);
void EventReset(Event* e);
uint32_t EventWait(Event* e, uint32_t ms);

}  // namespace plat
