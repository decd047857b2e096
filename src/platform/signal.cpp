#include "platform/signal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "platform/clock.h"

namespace plat {
namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler: only lock-free atomics, which a handler may touch.
std::atomic<int> g_pending{0};   // received, not yet taken
std::atomic<int> g_received{0};  // the first one since the install
// When the first came (TickCount), valid once g_firstSet is: a signal
// before that belongs to the first one's burst.
std::atomic<uint32_t> g_firstTick{0};
std::atomic<bool> g_firstSet{false};
std::atomic<SignalQuitFn> g_hook{nullptr};
// The wake pipe: the handler writes a byte to the write end (write is safe in
// a handler; the end does not block, a full pipe wakes the loop already), the
// main loop's wait watches the read end. Made once and kept for the process,
// so that a handler never writes to a closed or reused descriptor.
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

struct Saved {
  bool installed = false;
  std::array<struct sigaction, kStopSignals.size()> old{};
};
Saved g_saved;

extern "C" void OnStopSignal(int sig) {
  // TickCount reads atomics or the monotonic clock: safe in a handler.
  const uint32_t now = TickCount();
  int none = 0;
  if (!g_received.compare_exchange_strong(none, sig)) {
    // One stop often comes as two signals at once (timeout signals the
    // child and then its group, a closed terminal hangs up twice): only one
    // a while later is someone insisting.
    if (g_firstSet.load() && now - g_firstTick.load() >= kSignalRepeatMs) _exit(128 + sig);
    return;
  }
  g_firstTick.store(now);
  g_firstSet.store(true);
  g_pending.store(sig);
  // After the record: the loop that wakes on the byte finds the signal.
  const int fd = g_wakeWrite.load();
  if (fd >= 0) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
    errno = saved;
  }
}

void WakePipeMake() {
  if (g_wakeRead.load() >= 0) return;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;  // no pipe: the loops keep their own bounds
  g_wakeRead.store(fds[0]);
  g_wakeWrite.store(fds[1]);
}

}  // namespace

void SignalQuitInstall(SignalQuitFn hook) {
  g_hook.store(hook);
  if (g_saved.installed) return;
  WakePipeMake();
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);  // one handler at a time
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &sa, &g_saved.old[i]);
  g_saved.installed = true;
}

void SignalQuitUninstall() {
  if (g_saved.installed) {
    for (size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &g_saved.old[i], nullptr);
    g_saved.installed = false;
  }
  g_hook.store(nullptr);
  g_pending.store(0);
  g_firstSet.store(false);
  g_received.store(0);
  SignalQuitWakeDrain();
}

int SignalQuitTake() { return g_pending.exchange(0); }

bool SignalQuitReceived() { return g_received.load() != 0; }

bool SignalQuitServe() {
  SignalQuitFn hook = g_hook.load();
  if (!hook || g_pending.load() == 0) return false;
  const int sig = SignalQuitTake();
  if (!sig) return false;
  hook(sig);
  return true;
}

int SignalQuitWakeFd() { return g_wakeRead.load(); }

void SignalQuitWakeDrain() {
  const int fd = g_wakeRead.load();
  if (fd < 0) return;
  char buf[64];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace plat
