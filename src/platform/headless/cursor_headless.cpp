// The headless pointer model: scripted window state and keys, recorded calls.
#include <array>
#include <map>
#include <mutex>

#include "platform/headless.h"
#include "platform/headless/backend_headless.h"

namespace plat::headless {
namespace {

// Models the pointer, the held keys and the state of each described window, with no real input
// behind them. Tests set the model through WindowStateSet, PointerSet and KeyAsyncSet, and the
// functions listed in CursorEntries answer from it. One mutex guards the whole model, and
// CursorModelReset empties it, including the recorded calls.
struct WindowState {
  bool iconic = false;
  int32_t width = 0, height = 0;
};

std::mutex g_lock;
std::vector<CursorCall> g_calls;
std::map<Hwnd, WindowState> g_windows;
int32_t g_ptrX = 0, g_ptrY = 0;
std::array<bool, 256> g_keys{};

Cursor Show(Cursor c) {
  std::lock_guard lk(g_lock);
  g_calls.push_back({CursorCall::Show, c, 0, 0, 0});
  return 0;
}

bool Iconic(Hwnd wnd) {
  std::lock_guard lk(g_lock);
  auto it = g_windows.find(wnd);
  // A window never described counts as not minimised.
  return it != g_windows.end() && it->second.iconic;
}

bool ClientSize(Hwnd wnd, int32_t& w, int32_t& h) {
  std::lock_guard lk(g_lock);
  auto it = g_windows.find(wnd);
  if (it == g_windows.end()) return false;
  w = it->second.width;
  h = it->second.height;
  return true;
}

bool PosSet(Hwnd wnd, int32_t x, int32_t y) {
  std::lock_guard lk(g_lock);
  auto it = g_windows.find(wnd);
  // An unknown or minimised window refuses the warp, and then neither the pointer nor the record
  // changes.
  if (it == g_windows.end() || it->second.iconic) return false;
  g_ptrX = x;
  g_ptrY = y;
  g_calls.push_back({CursorCall::Warp, 0, wnd, x, y});
  return true;
}

bool PosGet(Hwnd wnd, int32_t& x, int32_t& y) {
  std::lock_guard lk(g_lock);
  if (g_windows.find(wnd) == g_windows.end()) return false;
  x = g_ptrX;
  y = g_ptrY;
  return true;
}

bool KeyDown(int vk) {
  std::lock_guard lk(g_lock);
  // The mask keeps the index inside the 256 entries, so 0x141 reads key 0x41; the setters ignore
  // values out of range instead.
  return g_keys[static_cast<size_t>(vk & 0xFF)];
}

}  // namespace

void CursorModelReset() {
  std::lock_guard lk(g_lock);
  g_calls.clear();
  g_windows.clear();
  g_ptrX = g_ptrY = 0;
  g_keys.fill(false);
}

backend::CursorOps CursorEntries() { return {nullptr, Show, Iconic, ClientSize, PosSet, PosGet, KeyDown}; }

std::vector<CursorCall> CursorCalls() {
  std::lock_guard lk(g_lock);
  return g_calls;
}

void CursorCallsClear() {
  std::lock_guard lk(g_lock);
  g_calls.clear();
}

void WindowStateSet(Hwnd wnd, bool iconic, int32_t clientWidth, int32_t clientHeight) {
  std::lock_guard lk(g_lock);
  // The first description also makes the window known, without which ClientSize, PosSet and PosGet
  // return false.
  g_windows[wnd] = {iconic, clientWidth, clientHeight};
}

void PointerSet(int32_t x, int32_t y) {
  std::lock_guard lk(g_lock);
  g_ptrX = x;
  g_ptrY = y;
}

void KeyAsyncSet(int vk, bool down) {
  if (vk < 0 || vk > 255) return;
  std::lock_guard lk(g_lock);
  g_keys[static_cast<size_t>(vk)] = down;
}

void KeyEventPost(int vk, bool down, uint32_t modifiers) {
  if (vk < 0 || vk > 255) return;
  bool was = false;
  {
    std::lock_guard lk(g_lock);
    // The old state has to be read before it is overwritten, since it decides bit 30.
    was = g_keys[static_cast<size_t>(vk)];
    g_keys[static_cast<size_t>(vk)] = down;
  }
  // A first press gives 1, a repeated press 0x40000001 and the release of a held key 0xC0000001.
  const uint32_t l = 1u | (was ? 1u << 30 : 0) | (down ? 0 : 1u << 31);
  constexpr uint32_t WM_KEYUP = 0x0101;
  // Posted after the lock is released and the key state updated, so a handler that asks for the
  // key sees the new state.
  PostInputMessage(down ? WM_KEYDOWN : WM_KEYUP, vk, static_cast<intptr_t>(l), modifiers);
}

}  // namespace plat::headless
