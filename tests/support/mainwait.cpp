/*
 * Measures how a wait for a lock behaves while the lock's holder is asking something of the main
 * thread. A second thread holds, asks through MainRun and then releases; the caller meanwhile
 * tries to take and notes the outcome. It then pumps until the holder is through, as joining
 * earlier could hang.
 */
#include "support/mainwait.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/window.h"

namespace qztest {

HeldLockSeen MainTakeWhileHolderAsks(const std::function<void()>& hold, const std::function<void()>& release,
                                     const std::function<bool()>& take, const std::function<void()>& untake) {
  std::atomic<bool> held{false}, servedNow{false}, done{false};
  std::thread holder([&] {
    hold();
    held = true;
    plat::MainRun([&] { servedNow = true; }, false);
    release();
    done = true;
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  HeldLockSeen seen;
  const auto start = std::chrono::steady_clock::now();
  seen.taken = take();
  seen.waitedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Read before the pump loop below, which would serve the request anyway and hide the difference.
  seen.served = servedNow;
  if (seen.taken) untake();
  // A wait that did not serve leaves the request to be served now.
  while (!done) {
    plat::MainPump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  holder.join();
  return seen;
}

}  // namespace qztest
