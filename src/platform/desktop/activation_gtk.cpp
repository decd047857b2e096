// The program's activation as the window procedure hears it: WM_ACTIVATEAPP
// when the focus comes to the program's windows from another program's, and
// when it leaves them all; never while it moves among them (the main
// window, a dialog, a box, a menu). GDK hands every event of every window
// here first, so no window has to be watched on its own.
#include <gtk/gtk.h>

#include "platform/desktop/gtk_shared.h"
#include "platform/window.h"

namespace plat::desktop {
namespace {

// Between one of the program's windows losing the focus and the next one
// getting it (a box closing, the window manager handing the focus back to
// its owner) no window has it: only a focus still gone after this is the
// program's own loss.
constexpr guint kLeaveSettleMs = 400;

bool g_active = true;  // the engine starts active
guint g_settle = 0;

bool OwnWindowFocused() {
  GList* tops = gtk_window_list_toplevels();
  bool any = false;
  for (GList* l = tops; l && !any; l = l->next)
    any = gtk_widget_get_mapped(GTK_WIDGET(l->data)) && gtk_window_is_active(GTK_WINDOW(l->data));
  g_list_free(tops);
  return any;
}

gboolean LeaveSettled(gpointer) {
  g_settle = 0;
  if (g_active && !OwnWindowFocused()) {
    g_active = false;
    PostMainMessage(WM_ACTIVATEAPP, 0, 0);
  }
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
    if (g_settle) g_source_remove(g_settle);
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
