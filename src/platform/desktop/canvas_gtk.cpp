// The desktop back end of window drawing: a draw on any thread merges its
// rectangle into the window's pending repaint and wakes the GLib main loop,
// which calls the repaint handler on the main thread. Drawing never waits.
#include <glib.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/desktop/backend_gtk.h"

namespace plat::desktop {
namespace {

std::mutex g_lock;
std::map<Hwnd, CanvasRect> g_dirty;
bool g_scheduled = false;
CanvasRepaintFn g_handler = nullptr;

gboolean RunRepaints(gpointer) {
  std::map<Hwnd, CanvasRect> dirty;
  CanvasRepaintFn fn;
  {
    std::lock_guard lk(g_lock);
    dirty.swap(g_dirty);
    g_scheduled = false;
    fn = g_handler;
  }
  if (fn)
    for (const auto& [wnd, r] : dirty) fn(wnd, r);
  return G_SOURCE_REMOVE;
}

void Presented(Hwnd wnd, const CanvasRect& rect, const CanvasPicture&) {
  std::lock_guard lk(g_lock);
  if (!g_handler) return;
  auto [it, fresh] = g_dirty.try_emplace(wnd, rect);
  if (!fresh) {
    CanvasRect& d = it->second;
    d = {std::min(d.left, rect.left), std::min(d.top, rect.top), std::max(d.right, rect.right),
         std::max(d.bottom, rect.bottom)};
  }
  if (!g_scheduled) {
    g_scheduled = true;
    // g_idle_add is safe from any thread and wakes the default context.
    g_idle_add(RunRepaints, nullptr);
  }
}

}  // namespace

backend::CanvasPresentedFn CanvasEntry() { return &Presented; }

void CanvasRepaintHandlerSet(CanvasRepaintFn fn) {
  std::lock_guard lk(g_lock);
  g_handler = fn;
  if (!fn) g_dirty.clear();
}

}  // namespace plat::desktop
