// Threads with a per-thread message queue.
//
// Threads are never killed: a thread ends when its function returns, and a
// join waits for that at most a given time. Every thread (including the main
// one) has a message queue that other threads post to.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

struct Thread;

struct ThreadMsg {
  uint32_t msg = 0;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
};

// Starts fn on a new thread. Null when the thread cannot be made.
Thread* ThreadCreate(std::function<uint32_t()> fn);
// Waits up to ms for the thread to end: WAIT_OBJECT_0 or WAIT_TIMEOUT.
uint32_t ThreadJoin(Thread* t, uint32_t ms);
bool ThreadFinished(Thread* t);
uint32_t ThreadExitCode(Thread* t);
// Frees the record of a finished thread (joined or not). A thread that has
// not ended is detached instead: it keeps running and frees its own record.
void ThreadClose(Thread* t);
// Asks for the highest scheduling priority; false when the system refuses,
// which callers treat as harmless.
bool ThreadPriorityHighest(Thread* t);
// Asks for the lowest scheduling priority (the thread runs only when nothing
// else wants the processor); false when refused, which is harmless.
bool ThreadPriorityLowest(Thread* t);
// The priority a running thread has: THREAD_PRIO_LOWEST, _NORMAL or _HIGHEST
// as set above; THREAD_PRIO_UNKNOWN for a foreign, ended or unknown thread.
constexpr int32_t THREAD_PRIO_UNKNOWN = -100;
constexpr int32_t THREAD_PRIO_LOWEST = -2;
constexpr int32_t THREAD_PRIO_NORMAL = 0;
constexpr int32_t THREAD_PRIO_HIGHEST = 2;
int32_t ThreadPriorityGet(Thread* t);
// The calling thread's record (created on first use for foreign threads).
Thread* ThreadCurrent();
uint32_t ThreadIdOf(Thread* t);

// Appends a message to the thread's queue. False for a null thread.
bool ThreadPost(Thread* t, uint32_t msg, intptr_t wParam, intptr_t lParam);
// Blocks until the calling thread's queue has a message and takes it.
void ThreadGetMessage(ThreadMsg& out);
// Waits up to ms for a message; false on time-out.
bool ThreadWaitMessage(ThreadMsg& out, uint32_t ms);
// Looks at the first message without waiting; `remove` takes it.
bool ThreadPeekMessage(ThreadMsg& out, bool remove);

// A call that may block on something outside the program (a file or a bus
// that does not answer), run on a thread of its own and waited for a bounded
// time. Exactly one side deals with what the call made: the waiter, when the
// call had returned by its Take; else `late`, which runs on the call's thread
// once the call returns and closes or frees what the given-up call made.
// The thread is never killed; a call given up simply ends on its own.
class BoundedCall {
 public:
  BoundedCall() = default;
  BoundedCall(const BoundedCall&) = delete;
  BoundedCall& operator=(const BoundedCall&) = delete;
  ~BoundedCall();  // gives the call up unless it was taken
  // Starts call on a thread of its own. False when no thread could be made
  // (nothing ran); a call started already is given up first.
  bool Start(std::function<void()> call, std::function<void()> late = nullptr);
  // Whether the call has returned (any thread; false before a Start).
  bool Returned() const;
  // Waits up to ms for the return, without serving: for threads other than
  // the main one, which waits with MainWaitServing (platform/window.h) on
  // Returned instead. True when it returned.
  bool Wait(uint32_t ms) const;
  // Ends the wait: true when the call has returned (what it made is the
  // waiter's); false when it has not (given up: `late` runs after it).
  bool Take();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs call on a thread of its own and waits up to ms for it (a plain wait,
// not for the main thread): true when it returned in time. Given up, `late`
// runs after the call on its thread.
bool CallBounded(std::function<void()> call, uint32_t ms, std::function<void()> late = nullptr);

}  // namespace plat
