#include "platform/backend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/video.h"

namespace plat {
namespace {

std::mutex g_loopLock;
std::condition_variable g_loopCv;
bool g_woken = false;

int PlainBox(Hwnd, const std::string& text, const std::string& caption, uint32_t style) {
  std::fprintf(stderr, "[%s] %s\n", SjisToUtf8(caption).c_str(), SjisToUtf8(text).c_str());
  return MessageBoxDefault(style);
}

void PlainWait(uint32_t ms) {
  std::unique_lock lk(g_loopLock);
  g_loopCv.wait_for(lk, std::chrono::milliseconds(ms), [] { return g_woken; });
  g_woken = false;
}

void PlainWake() {
  {
    std::lock_guard lk(g_loopLock);
    g_woken = true;
  }
  g_loopCv.notify_all();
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
