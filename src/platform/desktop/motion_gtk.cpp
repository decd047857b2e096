// Pointer motion without delay. GDK holds a motion event back until its
// frame clock flushes the event queue, and it asks for that flush only when
// the motion is the one event queued; after the window leaves full screen it
// did not, and the motion waited for the next event of any kind: the
// player's click then came in the same breath as the move to the button,
// and the screens drop a click that comes with a change of the hot button.
// Every pointer event from the X server asks for the flush itself.
// A top-level window that another client destroys is watched here too.
// Its own file: the X headers' macros stay out of the others.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <cstdio>

#include "platform/desktop/gtk_shared.h"

namespace plat::desktop {
namespace {

GtkWidget* g_top = nullptr;
bool g_flushAsked = false;

gboolean FlushEvents(gpointer) {
  g_flushAsked = false;
  if (g_top)
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(g_top))
      gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
  return G_SOURCE_REMOVE;
}

#ifdef GDK_WINDOWING_X11
GdkFilterReturn OnXEvent(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto* xe = static_cast<const XEvent*>(native);
  // Core motion, or an input-extension event (GDK reads the pointer that way).
  if (g_top && !g_flushAsked && (xe->type == MotionNotify || xe->type == GenericEvent)) {
    g_flushAsked = true;
    // After GDK has queued the event this one becomes.
    g_idle_add(FlushEvents, nullptr);
  }
  return GDK_FILTER_CONTINUE;
}
#endif

}  // namespace

#ifdef GDK_WINDOWING_X11
// Its round trip answers with an error for a window the server no longer
// has, which is the expected answer here.
bool ServerWindowGone(GdkDisplay* d, unsigned long xid) {
  XWindowAttributes a;
  gdk_x11_display_error_trap_push(d);
  const Status known = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(d), xid, &a);
  gdk_x11_display_error_trap_pop_ignored(d);
  return known == 0;
}

namespace {
// While the watched window lives, the server's errors are caught by one
// trap of GDK's: a request for the window made just after another client
// destroyed it fails, and GDK would end the process on the error. An error
// caught while the window existed is told on stderr at its end.
GdkDisplay* g_trapped = nullptr;

void TrapEnd(bool tell) {
  if (!g_trapped) return;
  GdkDisplay* d = g_trapped;
  g_trapped = nullptr;
  gdk_display_sync(d);
  const int code = gdk_x11_display_error_trap_pop(d);
  if (tell && code)
    std::fprintf(stderr, "coralqz: the X server refused a request of the game window (error %d)\n", code);
}

// Another client's destroy unmaps the window first: seen at the unmap, the
// window goes here before GDK and GTK hear of either and ask the server
// about a window that no longer exists (an error GDK ends the process on).
GdkFilterReturn OnGoneEvent(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* xe = static_cast<const XEvent*>(native);
  auto* top = static_cast<GtkWidget*>(data);
  GdkWindow* gw = gtk_widget_get_window(top);
  if (!gw) return GDK_FILTER_CONTINUE;
  const Window xid = GDK_WINDOW_XID(gw);
  // The window's own, not one of its children's (reported to it too).
  if (!(xe->type == DestroyNotify && xe->xdestroywindow.window == xid) &&
      !(xe->type == UnmapNotify && xe->xunmap.window == xid))
    return GDK_FILTER_CONTINUE;
  GdkDisplay* d = gdk_window_get_display(gw);
  if (xe->type == UnmapNotify && !ServerWindowGone(d, xid)) return GDK_FILTER_CONTINUE;
  gdk_x11_display_error_trap_push(d);
  gtk_widget_destroy(top);
  gdk_display_sync(d);
  gdk_x11_display_error_trap_pop_ignored(d);
  TrapEnd(false);
  return GDK_FILTER_REMOVE;
}

void GoneWatchRealized(GtkWidget* top, gpointer) {
  GdkWindow* gw = gtk_widget_get_window(top);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
  gdk_window_add_filter(gw, OnGoneEvent, top);
  TrapEnd(true);
  g_trapped = gtk_widget_get_display(top);
  gdk_x11_display_error_trap_push(g_trapped);
}
}  // namespace
#endif

void WindowGoneWatch(GtkWidget* top) {
#ifdef GDK_WINDOWING_X11
  if (gtk_widget_get_realized(top))
    GoneWatchRealized(top, nullptr);
  else
    g_signal_connect(top, "realize", G_CALLBACK(GoneWatchRealized), nullptr);
#else
  (void)top;
#endif
}

void WindowGoneUnwatch(GtkWidget* top) {
#ifdef GDK_WINDOWING_X11
  if (top) TrapEnd(true);
#else
  (void)top;
#endif
}

void PointerMotionWatch(GtkWidget* top) {
  g_top = top;
#ifdef GDK_WINDOWING_X11
  static bool installed = false;
  if (top && !installed && GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    gdk_window_add_filter(nullptr, OnXEvent, nullptr);
    installed = true;
  }
#endif
}

}  // namespace plat::desktop
