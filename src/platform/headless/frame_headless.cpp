// The headless frame: the model alone, with monitors, the screen saver and
// other instances' activations that tests set and read.
#include <mutex>

#include "platform/headless.h"
#include "platform/headless/backend_headless.h"

namespace plat::headless {
namespace {

std::mutex g_lock;
std::vector<FrameMonitor> g_monitors;
bool g_saver = true;
std::vector<FrameActivation> g_activations;

// The cursor model sees the frame's client area and minimised state.
void Changed(Hwnd wnd) {
  FrameRect client;
  if (!FrameClientRectGet(wnd, client)) return;
  WindowStateSet(wnd, FrameIconic(wnd), client.Width(), client.Height());
}

void Destroyed(Hwnd wnd) { WindowStateSet(wnd, false, 0, 0); }

bool ForeignActivate(int pid, bool restore) {
  std::lock_guard lk(g_lock);
  g_activations.push_back({pid, restore});
  return true;
}

std::vector<FrameMonitor> Monitors() {
  std::lock_guard lk(g_lock);
  return g_monitors;
}

bool SaverGet() {
  std::lock_guard lk(g_lock);
  return g_saver;
}

void SaverSet(bool active) {
  std::lock_guard lk(g_lock);
  g_saver = active;
}

}  // namespace

void FrameModelReset() {
  std::lock_guard lk(g_lock);
  g_monitors = {FrameMonitor{"\\\\.\\DISPLAY1", {0, 0, 1024, 768}, true}};
  g_saver = true;
  g_activations.clear();
}

backend::FrameOps FrameEntries() {
  backend::FrameOps ops{};
  ops.destroy = Destroyed;
  ops.changed = Changed;
  ops.foreignActivate = ForeignActivate;
  ops.monitors = Monitors;
  ops.saverGet = SaverGet;
  ops.saverSet = SaverSet;
  ops.saverSettle = [](uint32_t) { return true; };  // the model switches at once
  return ops;
}

void FrameMonitorsSet(std::vector<FrameMonitor> monitors) {
  std::lock_guard lk(g_lock);
  g_monitors = std::move(monitors);
}

void FrameScreenSaverModelSet(bool active) { SaverSet(active); }

std::vector<FrameActivation> FrameActivations() {
  std::lock_guard lk(g_lock);
  return g_activations;
}

void FrameUserPlace(Hwnd wnd, const FrameRect& rect, bool iconic) { backend::FrameReportPlace(wnd, rect, iconic); }

}  // namespace plat::headless
