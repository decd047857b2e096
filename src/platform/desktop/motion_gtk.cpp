// Pointer motion without delay. GDK holds a motion event back until its
// frame clock flushes the event queue, and it asks for that flush only when
// the motion is the one event queued; after the window leaves full screen it
// did not, and the motion waited for the next event of any kind: the
// player's click then came in the same breath as the move to the button,
// and the screens drop a click that comes with a change of the hot button.
// Every pointer event from the X server asks for the flush itself.
// Its own file: the X headers' macros stay out of the others.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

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
