// A main-thread wait for a lock whose holder asks the main thread for
// something (a send, a box) before it lets go: a wait that serves the main
// thread's requests takes the lock as soon as the holder is through; one that
// does not serve waits out its bound and never gets it.
#pragma once
#include <cstdint>
#include <functional>

namespace qztest {

struct HeldLockSeen {
  bool taken = false;    // `take` got the lock
  bool served = false;   // the holder's request ran before `take` returned
  int64_t waitedMs = 0;  // how long `take` took
};

// On the main thread (plat::MainThreadSet): another thread runs `hold`, asks
// the main thread to run a request (plat::MainRun) and then runs `release`;
// meanwhile this thread runs `take` (true: it got the lock, then `untake`
// lets it go). The holder's request is served afterwards at the latest.
HeldLockSeen MainTakeWhileHolderAsks(const std::function<void()>& hold, const std::function<void()>& release,
                                     const std::function<bool()>& take, const std::function<void()>& untake);

}  // namespace qztest
