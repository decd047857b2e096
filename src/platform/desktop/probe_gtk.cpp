// The desktop back end's probes for its own tests (platform/desktop_probe.h).
#include <memory>

#include "platform/desktop/gtk_shared.h"
#include "platform/desktop_probe.h"

namespace plat::desktop {
namespace {

bool Ready() {
  static int state = 0;
  if (state == 0) state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
  return state == 1;
}

bool ScreenRectOf(GtkWidget* w, WinRect& out) {
  if (!w || !gtk_widget_get_mapped(w)) return false;
  GdkWindow* gw = gtk_widget_get_window(w);
  if (!gw) return false;
  gint x = 0, y = 0;
  gdk_window_get_origin(gw, &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  if (gtk_widget_get_has_window(w)) a.x = a.y = 0;  // the allocation is the window's own
  out = {x + a.x, y + a.y, x + a.x + a.width, y + a.y + a.height};
  return true;
}

guint KeyvalOf(int vk) {
  if (vk >= 'A' && vk <= 'Z') return GDK_KEY_a + static_cast<guint>(vk - 'A');
  if (vk >= '0' && vk <= '9') return GDK_KEY_0 + static_cast<guint>(vk - '0');
  switch (vk) {
    case 0x0D:
      return GDK_KEY_Return;
    case 0x1B:
      return GDK_KEY_Escape;
    case 0x09:
      return GDK_KEY_Tab;
    default:
      return 0;
  }
}

gboolean RunProbe(gpointer data) {
  auto* fn = static_cast<std::function<bool()>*>(data);
  if (!(*fn)()) return G_SOURCE_CONTINUE;
  delete fn;
  return G_SOURCE_REMOVE;
}

gboolean PumpEnd(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool ProbeDisplay() { return Ready(); }

bool ProbeModal(WinRect& rect, std::string& text) {
  GtkWidget* w = ModalTop();
  if (!w || !ScreenRectOf(w, rect)) return false;
  text.clear();
  if (GTK_IS_MESSAGE_DIALOG(w)) {
    gchar* t = nullptr;
    g_object_get(w, "text", &t, nullptr);
    if (t) text = t;
    g_free(t);
  }
  return true;
}

bool ProbeFrameClient(Hwnd wnd, WinRect& out) { return ScreenRectOf(FrameAreaWidget(wnd), out); }

std::vector<std::string> ProbeMenuBar(Hwnd wnd) {
  std::vector<std::string> out;
  GtkWidget* top = FrameWidget(wnd);
  GtkWidget* box = top ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
  if (!box || !GTK_IS_CONTAINER(box)) return out;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* k = kids; k; k = k->next) {
    if (!GTK_IS_MENU_BAR(k->data)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(k->data));
    for (GList* i = items; i; i = i->next)
      if (GTK_IS_MENU_ITEM(i->data))
        if (const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data))) out.emplace_back(l);
    g_list_free(items);
  }
  g_list_free(kids);
  return out;
}

bool ProbeKey(int vk) {
  GtkWidget* w = ModalTop();
  guint kv = KeyvalOf(vk);
  if (!w || !kv || !gtk_widget_get_mapped(w)) return false;
  GdkWindow* gw = gtk_widget_get_window(w);
  GdkDisplay* d = gdk_window_get_display(gw);
  GdkSeat* seat = gdk_display_get_default_seat(d);
  GdkDevice* kbd = seat ? gdk_seat_get_keyboard(seat) : nullptr;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  guint16 code = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(d), kv, &keys, &n) && n > 0)
    code = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  g_object_ref(w);  // the press may end the window's run
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    if (!gtk_widget_get_mapped(w)) break;
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    e->key.send_event = FALSE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = kv;
    e->key.hardware_keycode = code;
    e->key.state = 0;
    if (kbd) gdk_event_set_device(e, kbd);
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  g_object_unref(w);
  return true;
}

void ProbeEvery(uint32_t ms, std::function<bool()> fn) {
  g_timeout_add(ms, RunProbe, new std::function<bool()>(std::move(fn)));
}

void ProbePump(uint32_t ms) {
  bool done = false;
  g_timeout_add(ms, PumpEnd, &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

bool ProbeCapture(const WinRect& r, std::vector<uint8_t>& bgr) {
  if (!Ready() || r.Width() <= 0 || r.Height() <= 0) return false;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, r.left, r.top, r.Width(), r.Height());
  if (!pb) return false;
  int ch = gdk_pixbuf_get_n_channels(pb), rs = gdk_pixbuf_get_rowstride(pb);
  const guchar* px = gdk_pixbuf_get_pixels(pb);
  bgr.assign(static_cast<size_t>(r.Width()) * r.Height() * 3, 0);
  for (int32_t y = 0; y < r.Height(); ++y)
    for (int32_t x = 0; x < r.Width(); ++x) {
      const guchar* p = px + y * rs + x * ch;
      uint8_t* q = &bgr[(static_cast<size_t>(y) * r.Width() + x) * 3];
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  g_object_unref(pb);
  return true;
}

}  // namespace plat::desktop
