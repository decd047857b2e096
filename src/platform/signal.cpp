#include "platform/signal.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace plat {
namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler: only lock-free atomics, which a handler may touch.
std::atomic<int> g_pending{0};   // received, not yet taken
std::atomic<int> g_received{0};  // the first one since the install: a later one ends the process
std::atomic<SignalQuitFn> g_hook{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);

struct Saved {
  bool installed = false;
  std::array<struct sigaction, kStopSignals.size()> old{};
};
Saved g_saved;

extern "C" void OnStopSignal(int sig) {
  int none = 0;
  if (!g_received.compare_exchange_strong(none, sig)) _exit(128 + sig);
  g_pending.store(sig);
}

}  // namespace

void SignalQuitInstall(SignalQuitFn hook) {
  g_hook.store(hook);
  if (g_saved.installed) return;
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
  g_received.store(0);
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
