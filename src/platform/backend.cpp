#include "platform/backend.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/msgbox.h"
#include "platform/text.h"

namespace plat::backend {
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

Ops g_ops{PlainBox, PlainWait, PlainWake};

}  // namespace

void Install(const Ops& ops) { g_ops = ops; }
const Ops& Get() { return g_ops; }

// The condition-variable loop is shared by the back ends that have no event
// loop of their own.
void CvLoopWait(uint32_t ms) { PlainWait(ms); }
void CvLoopWake() { PlainWake(); }

}  // namespace plat::backend
