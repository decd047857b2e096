// The headless back end of window drawing: nothing is shown; presentations
// are recorded for tests.
#include "platform/canvas_headless.h"

#include <deque>
#include <mutex>

#include "platform/headless/backend_headless.h"

namespace plat::headless {
namespace {

constexpr size_t kPresentsKept = 65536;

std::mutex g_lock;
std::deque<CanvasPresentRecord> g_presents;
std::deque<CanvasFrame> g_frames;
size_t g_framesKept = 8;
uint64_t g_count = 0;

void Presented(Hwnd wnd, const CanvasRect& rect, const CanvasPicture& front) {
  std::lock_guard lk(g_lock);
  ++g_count;
  g_presents.push_back({wnd, rect, g_count});
  if (g_presents.size() > kPresentsKept) g_presents.pop_front();
  if (g_framesKept == 0) return;
  // The oldest frame's buffer takes the new one: a present then allocates,
  // clears and frees nothing (a whole stage each time, many times a second).
  CanvasFrame f;
  if (g_frames.size() >= g_framesKept) {
    f = std::move(g_frames.front());
    g_frames.pop_front();
  }
  f.wnd = wnd;
  f.serial = g_count;
  f.width = front.width;
  f.height = front.height;
  f.bits.resize(static_cast<size_t>(front.width) * front.height * 3);
  for (int32_t y = 0; y < front.height; ++y) {
    const uint8_t* s = front.bits + static_cast<size_t>(y) * front.stride;
    std::copy(s, s + static_cast<size_t>(front.width) * 3, f.bits.begin() + static_cast<size_t>(y) * front.width * 3);
  }
  g_frames.push_back(std::move(f));
  while (g_frames.size() > g_framesKept) g_frames.pop_front();
}

}  // namespace

backend::CanvasPresentedFn CanvasEntry() { return &Presented; }

std::vector<CanvasPresentRecord> CanvasPresents() {
  std::lock_guard lk(g_lock);
  return {g_presents.begin(), g_presents.end()};
}

uint64_t CanvasPresentCount() {
  std::lock_guard lk(g_lock);
  return g_count;
}

std::vector<CanvasFrame> CanvasFrames() {
  std::lock_guard lk(g_lock);
  return {g_frames.begin(), g_frames.end()};
}

void CanvasFramesKeep(size_t count) {
  std::lock_guard lk(g_lock);
  g_framesKept = count;
  while (g_frames.size() > g_framesKept) g_frames.pop_front();
}

void CanvasRecordsClear() {
  std::lock_guard lk(g_lock);
  g_presents.clear();
  g_frames.clear();
  g_count = 0;
}

}  // namespace plat::headless
