// The keyboard's own state at this moment, asked of the X server: the key
// events reach the window only while it has the focus, and before the first
// window there is none, so a key held at start-up is known only this way.
// A connection of its own (not GDK's, which only the main thread may use),
// so that any thread may ask; one question at a time. Its own file: the X
// headers' macros stay out of the others.
#include <gdk/gdk.h>

#include <cstdlib>
#include <mutex>
#include <string>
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
std::string g_name;  // the display GDK opened; empty until it did

// The connection, made at the first question; null without an X server.
// Under g_lock.
Display* Connection() {
  if (!g_tried) {
    g_tried = true;
    // The server GDK uses: the display it opened, else its --display
    // argument, else $DISPLAY (which a session bus's test harness may
    // have taken from the environment since).
    const char* name = !g_name.empty() ? g_name.c_str() : gdk_get_display_arg_name();
    if (!name) name = std::getenv("DISPLAY");
    if (name && *name) g_display = XOpenDisplay(name);
  }
  return g_display;
}

}  // namespace

void KeyboardDisplaySet(const char* name) {
  std::lock_guard g(g_lock);
  if (g_display || !name) return;
  g_name = name;
  g_tried = false;  // a question before GDK had a display may have found none
}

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
void KeyboardDisplaySet(const char*) {}
bool KeyboardHeldKeysyms(std::vector<unsigned long>& out) {
  out.clear();
  return false;
}
#endif

}  // namespace plat::desktop
