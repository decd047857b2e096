// The program's activation as the window procedure hears it: WM_ACTIVATEAPP
// when the focus comes to the program's windows from another program's, and
// when it leaves them all; never while it moves among them (the main
// window, a dialog, a box, a menu). GDK hands every event of every window
// here first, so no window has to be watched on its own.
// Its own file: the X headers' macros stay out of the others.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <cstring>
#include <string>

#include "platform/desktop/gtk_shared.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace plat::desktop {
namespace {

// Between one of the program's windows losing the focus and the next one
// getting it (a box closing, the window manager handing the focus back to
// its owner) no window has it: only a focus still gone after this is the
// program's own loss, unless the window manager says otherwise.
constexpr guint kLeaveSettleMs = 400;
// A window manager that names no active window yet (or a box of ours that
// is gone already) is still handing the focus on, late on a busy desktop:
// the loss is waited for this long from the leave before it counts.
constexpr gint64 kLeaveUnsureMs = 5000;

bool g_active = true;  // the engine starts active
guint g_settle = 0;
gint64 g_leftAt = 0;  // when the leave being settled began (monotonic, µs)

bool OwnWindowFocused() {
  GList* tops = gtk_window_list_toplevels();
  bool any = false;
  for (GList* l = tops; l && !any; l = l->next)
    any = gtk_widget_get_mapped(GTK_WIDGET(l->data)) && gtk_window_is_active(GTK_WINDOW(l->data));
  g_list_free(tops);
  return any;
}

// Whose window the window manager calls active (_NET_ACTIVE_WINDOW).
enum class Holder { Unknown, Own, Other, Nobody };

Holder ActiveHolder() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return Holder::Unknown;
  GdkScreen* screen = gdk_display_get_default_screen(d);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW")))
    return Holder::Unknown;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(d);
  const int rc = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(d), GDK_WINDOW_XID(gdk_screen_get_root_window(screen)),
                                    gdk_x11_get_xatom_by_name_for_display(d, "_NET_ACTIVE_WINDOW"), 0, 1, False,
                                    XA_WINDOW, &type, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(d);
  Window xid = 0;
  const bool read = rc == Success && type == XA_WINDOW && format == 32 && count == 1 && data;
  if (read) std::memcpy(&xid, data, sizeof xid);  // a 32-bit property is a long each
  if (data) XFree(data);
  if (!read) return Holder::Unknown;
  if (xid == 0) return Holder::Nobody;
  GdkWindow* w = gdk_x11_window_lookup_for_display(d, xid);
  if (w && gdk_window_get_window_type(w) != GDK_WINDOW_FOREIGN) return Holder::Own;
  return ServerWindowGone(d, xid) ? Holder::Nobody : Holder::Other;
#else
  return Holder::Unknown;
#endif
}

gboolean LeaveSettled(gpointer) {
  if (g_active && !OwnWindowFocused()) {
    const Holder h = ActiveHolder();
    // Ours by the window manager's word: GTK hears of it next. Nobody's
    // for a while: the hand-over is still on. Either way look again.
    if (h == Holder::Own || (h == Holder::Nobody && g_get_monotonic_time() - g_leftAt < kLeaveUnsureMs * 1000))
      return G_SOURCE_CONTINUE;
    if (h == Holder::Nobody)
      ConsoleLineUtf8("no window has had the focus for " + std::to_string(kLeaveUnsureMs) +
                      " ms since the program's last one lost it: the program is inactive");
    g_active = false;
    PostMainMessage(WM_ACTIVATEAPP, 0, 0);
  }
  g_settle = 0;
  return G_SOURCE_REMOVE;
}

void OnEvent(GdkEvent* e, gpointer) {
  const bool focus = e->type == GDK_FOCUS_CHANGE;
  if (focus && e->focus_change.in && !g_active) {
    // Before the window's own handlers: the program is active again before
    // its window is (WM_ACTIVATEAPP comes before WM_ACTIVATE).
    g_active = true;
    PostMainMessage(WM_ACTIVATEAPP, 1, 0);
  }
  gtk_main_do_event(e);  // GTK marks the window active or not
  if ((focus && !e->focus_change.in) || e->type == GDK_UNMAP) {
    if (g_settle)
      g_source_remove(g_settle);
    else
      g_leftAt = g_get_monotonic_time();
    g_settle = g_timeout_add(kLeaveSettleMs, LeaveSettled, nullptr);
  }
}

}  // namespace

void AppActivationWatch() {
  static bool installed = false;
  if (!installed) gdk_event_handler_set(OnEvent, nullptr, nullptr);
  installed = true;
  g_active = true;
}

}  // namespace plat::desktop
