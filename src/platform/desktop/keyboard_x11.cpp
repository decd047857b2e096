// The keyboard's own state at this moment, asked of the X server: the key
// events reach the window only while it has the focus, and before the first
// window there is none, so a key held at start-up is known only this way.
// A connection of its own (not GDK's, which only the main thread may use),
// so that any thread may ask; one question at a time. Its own file: the X
// headers' macros stay out of the others.
#include <gdk/gdk.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/desktop/gtk_shared.h"
#ifdef GDK_WINDOWING_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace plat::desktop {

#ifdef GDK_WINDOWING_X11
namespace {

std::mutex g_lock;
Display* g_display = nullptr;
bool g_tried = false;

// The connection, made at the first question; null without an X server.
// Under g_lock.
Display* Connection() {
  if (!g_tried) {
    g_tried = true;
    // The server GDK uses: its --display argument, else $DISPLAY.
    const char* name = gdk_get_display_arg_name();
    if (name || std::getenv("DISPLAY")) g_display = XOpenDisplay(name);
  }
  return g_display;
}

}  // namespace

bool KeyboardHeldKeysyms(std::vector<unsigned long>& out) {
  out.clear();
  std::lock_guard g(g_lock);
  Display* d = Connection();
  if (!d) return false;
  char keys[32] = {};
  XQueryKeymap(d, keys);
  for (int code = 8; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8))) out.push_back(XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 0));
  return true;
}
#else
bool KeyboardHeldKeysyms(std::vector<unsigned long>& out) {
  out.clear();
  return false;
}
#endif

}  // namespace plat::desktop
