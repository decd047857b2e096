#include "platform/backend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/msgbox.h"
#include "platform/signal.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/video.h"

namespace plat {
namespace {

// The plain loop's wake: a pipe of its own, watched by one poll beside the
// stop signals' wake pipe (a signal handler may write to a pipe, not touch a
// condition variable). Made once and kept for the process.
struct PlainLoop {
  std::once_flag made;
  int read = -1;
  int write = -1;
};
PlainLoop g_plainLoop;

void PlainLoopMake() {
  std::call_once(g_plainLoop.made, [] {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    g_plainLoop.read = fds[0];
    g_plainLoop.write = fds[1];
  });
}

void PipeDrain(int fd) {
  char buf[64];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

int PlainBox(Hwnd, const std::string& text, const std::string& caption, uint32_t style) {
  std::fprintf(stderr, "[%s] %s\n", SjisToUtf8(caption).c_str(), SjisToUtf8(text).c_str());
  return MessageBoxDefault(style);
}

void PlainWait(uint32_t ms) {
  PlainLoopMake();
  int timeout = ms == WAIT_INFINITE ? -1 : static_cast<int>(std::min<uint32_t>(ms, INT32_MAX));
  // Without a pipe of its own nothing could wake the wait: it keeps a bound.
  if (g_plainLoop.read < 0 && (timeout < 0 || timeout > 50)) timeout = 50;
  pollfd fds[2] = {{g_plainLoop.read, POLLIN, 0}, {SignalQuitWakeFd(), POLLIN, 0}};
  // An interruption by a signal ends the wait too: the loop looks again.
  poll(fds, 2, timeout);
  if (fds[0].revents) PipeDrain(g_plainLoop.read);
  if (fds[1].revents) SignalQuitWakeDrain();
}

void PlainWake() {
  PlainLoopMake();
  if (g_plainLoop.write < 0) return;
  const char byte = 1;
  // A full pipe wakes the wait already.
  [[maybe_unused]] ssize_t n = write(g_plainLoop.write, &byte, 1);
}

// Installed records are kept for the process: a thread that read the entry
// points of the one before may still be using them. Installs are rare (once
// in the program, once per test case), so the list stays small.
std::mutex g_installLock;
std::deque<Backend> g_installed;
Backend Plain() {
  Backend b;
  b.window = {PlainBox, PlainWait, PlainWake};
  return b;
}
const Backend g_plain = Plain();
std::atomic<const Backend*> g_current{&g_plain};

}  // namespace

void BackendInstall(const Backend& b) {
  {
    std::lock_guard lk(g_installLock);
    Backend& kept = g_installed.emplace_back(b);
    // A back end without its own loop or boxes keeps the plain ones.
    if (!kept.window.messageBoxShow) kept.window.messageBoxShow = PlainBox;
    if (!kept.window.loopWait || !kept.window.loopWake) {
      kept.window.loopWait = PlainWait;
      kept.window.loopWake = PlainWake;
    }
    g_current.store(&kept, std::memory_order_release);
  }
  VideoBackendSet(b.video);
  if (b.start) b.start();
}

const Backend& BackendGet() { return *g_current.load(std::memory_order_acquire); }

}  // namespace plat
