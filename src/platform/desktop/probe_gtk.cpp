// The desktop back end's probes for its own tests (platform/desktop_probe.h).
#include <initializer_list>
#include <memory>

#include "platform/desktop/gtk_shared.h"
#include "platform/desktop_probe.h"

namespace plat::desktop {
namespace {

// Lets tests look at the live GTK windows and act on them as a user would. The reading probes find
// a widget through ModalTop, FrameWidget or FrameAreaWidget and take geometry, labels,
// window-manager hints or screen pixels from GTK, GDK and the X server. The acting probes build
// GDK events by hand and pass them straight to gtk_main_do_event, so handlers have run by the time
// the probe returns. Layout, redraws and timers still need the main loop, which ProbePump and
// ProbeDrain turn between an action and the look at its result.
bool Ready() {
  static int state = 0;
  // GTK is tried once: 0 means not tried yet, and a failure is kept as -1 so that later calls
  // answer false without another attempt.
  if (state == 0) state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
  return state == 1;
}

// Where a widget is once its window is on the screen (under a window
// manager, placed by it).
bool ScreenRectOf(GtkWidget* w, WinRect& out) {
  if (!w || !gtk_widget_get_mapped(w) || !WindowOnScreen(gtk_widget_get_toplevel(w))) return false;
  GdkWindow* gw = gtk_widget_get_window(w);
  if (!gw) return false;
  gint x = 0, y = 0;
  gdk_window_get_origin(gw, &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  if (gtk_widget_get_has_window(w)) a.x = a.y = 0;  // the allocation is the window's own
  // A widget without a window of its own is allocated relative to its parent's window, so the
  // offset is added: origin (100, 50) and allocation (4, 30) sized 200x20 give {104, 80, 304,
  // 100}.
  out = {x + a.x, y + a.y, x + a.x + a.width, y + a.y + a.height};
  return true;
}

// Letters map to the lower-case keyval, as an unshifted key gives: 'C' becomes GDK_KEY_a + 2,
// which is GDK_KEY_c. An unlisted code gives 0, which KeyTo refuses.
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
    case 0x79:
      return GDK_KEY_F10;
    case 0xA6:
      return GDK_KEY_Back;
    case 0xA7:
      return GDK_KEY_Forward;
    case 0x26:
      return GDK_KEY_Up;
    case 0x28:
      return GDK_KEY_Down;
    default:
      return 0;
  }
}

// Owns the function ProbeEvery allocated: it is freed only on the run that answers true, and the
// source must be removed in that same return or the next tick would call freed memory.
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
  // On false both outputs keep what they held; text is cleared only once the window is known to be
  // on the screen.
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

// The window is never shown; it only lends TitleWidthNeeded a widget to measure the text with.
int32_t ProbeTitleWidth(const std::string& title) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  int32_t need = TitleWidthNeeded(w, title);
  gtk_widget_destroy(w);
  return need;
}

bool ProbeFrameClient(Hwnd wnd, WinRect& out) { return ScreenRectOf(FrameAreaWidget(wnd), out); }

std::vector<std::string> ProbeMenuBar(Hwnd wnd) {
  std::vector<std::string> out;
  GtkWidget* top = FrameWidget(wnd);
  GtkWidget* box = top ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
  if (!box || !GTK_IS_CONTAINER(box)) return out;
  // The list belongs to the caller but the widgets in it do not, so only the list is freed, here
  // and for the items below.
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

namespace {

// Presses and releases the key in the GTK window of w.
bool KeyTo(GtkWidget* w, int vk, guint state,
           std::initializer_list<GdkEventType> types = {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
  guint kv = KeyvalOf(vk);
  if (!w || !kv || !gtk_widget_get_mapped(w)) return false;
  GdkWindow* gw = gtk_widget_get_window(w);
  GdkDisplay* d = gdk_window_get_display(gw);
  GdkSeat* seat = gdk_display_get_default_seat(d);
  GdkDevice* kbd = seat ? gdk_seat_get_keyboard(seat) : nullptr;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  guint16 code = 0;
  // Key bindings may be matched by hardware keycode as well as keyval, so the keymap's first key
  // for this keyval is used; without one the code stays 0.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(d), kv, &keys, &n) && n > 0)
    code = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  g_object_ref(w);  // the press may end the window's run
  for (GdkEventType type : types) {
    // Checked before each event because the press may close the window. The release is then
    // dropped, and the call still answers true.
    if (!gtk_widget_get_mapped(w)) break;
    GdkEvent* e = gdk_event_new(type);
    // gdk_event_free drops a reference on the event's window, so the event has to hold one of its
    // own.
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    e->key.send_event = FALSE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = kv;
    e->key.hardware_keycode = code;
    e->key.state = state;
    if (kbd) gdk_event_set_device(e, kbd);
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  g_object_unref(w);
  return true;
}

GtkWidget* BarOf(Hwnd wnd) {
  GtkWidget* top = FrameWidget(wnd);
  GtkWidget* box = top ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
  if (!box || !GTK_IS_CONTAINER(box)) return nullptr;
  GtkWidget* bar = nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* k = kids; k && !bar; k = k->next)
    if (GTK_IS_MENU_BAR(k->data)) bar = GTK_WIDGET(k->data);
  g_list_free(kids);
  return bar;
}

// The open menus from the bar inward: each selected item whose menu shows.
std::vector<GtkWidget*> OpenChain(Hwnd wnd, std::vector<std::string>* labels) {
  std::vector<GtkWidget*> menus;
  GtkWidget* shell = BarOf(wnd);
  // Steps from the bar to the selected item's submenu and on from there, ending at the first item
  // whose submenu is not mapped. The limit of 8 bounds the walk.
  while (shell && menus.size() < 8) {
    GtkWidget* item = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(shell));
    GtkWidget* sub = item ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
    if (!sub || !gtk_widget_get_mapped(sub)) break;
    if (labels) labels->emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
    menus.push_back(sub);
    shell = sub;
  }
  return menus;
}

}  // namespace

bool ProbeKey(int vk) { return KeyTo(ModalTop(), vk, 0); }

bool ProbeFrameKey(Hwnd wnd, int vk, bool alt) {
  std::vector<GtkWidget*> open = OpenChain(wnd, nullptr);
  // A menu shows in its own popup toplevel, so keys go to the innermost one. Alt is only a state
  // bit on the event; no Alt key press is sent.
  GtkWidget* target = open.empty() ? FrameWidget(wnd) : gtk_widget_get_toplevel(open.back());
  return KeyTo(target, vk, alt ? GDK_MOD1_MASK : 0);
}

bool ProbeFrameKeyHalf(Hwnd wnd, int vk, bool alt, bool down) {
  std::vector<GtkWidget*> open = OpenChain(wnd, nullptr);
  GtkWidget* target = open.empty() ? FrameWidget(wnd) : gtk_widget_get_toplevel(open.back());
  return KeyTo(target, vk, alt ? GDK_MOD1_MASK : 0, {down ? GDK_KEY_PRESS : GDK_KEY_RELEASE});
}

bool ProbeFrameMoveUnheard(Hwnd wnd, int32_t x, int32_t y) {
  GtkWidget* top = FrameWidget(wnd);
  GdkWindow* gw = top ? gtk_widget_get_window(top) : nullptr;
  if (!gw) return false;
  gint x0 = 0, y0 = 0;
  gdk_window_get_origin(gw, &x0, &y0);
  // Moves the GDK window directly, not through gtk_window_move.
  gdk_window_move(gw, x, y);
  // A window manager moves it when it gets to the request: the server is
  // asked (a round trip each time, no event handled) until the window
  // stands elsewhere.
  for (int i = 0; i < 2000; ++i) {
    gint nx = x0, ny = y0;
    gdk_window_get_origin(gw, &nx, &ny);
    // Any change of place counts, not just arrival at (x, y), since a window manager may adjust
    // the request. A move to where the window already stands therefore fails, after 2000 tries
    // about 1 ms apart.
    if (nx != x0 || ny != y0) return true;
    g_usleep(1000);
  }
  return false;
}

std::vector<std::string> ProbeMenuOpen(Hwnd wnd) {
  std::vector<std::string> labels;
  OpenChain(wnd, &labels);
  return labels;
}

bool ProbeWindowHints(Hwnd wnd, ProbeWmHints& out) {
  GtkWidget* w = wnd ? FrameWidget(wnd) : ModalTop();
  GdkWindow* gw = w ? gtk_widget_get_window(w) : nullptr;
  if (!gw || !gtk_widget_get_realized(w)) return false;
  out = ProbeWmHints{};
  out.resizable = gtk_window_get_resizable(GTK_WINDOW(w));
  // A property of 32-bit items comes as C longs.
  auto longs = [&](const char* name, std::vector<long>& v) {
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    GdkAtom atom = gdk_atom_intern(name, FALSE);
    v.clear();
    // The length comes in bytes even for 32-bit items: with 8-byte longs, 40 bytes are 5 values. A
    // missing property or another format leaves v empty.
    if (gdk_property_get(gw, atom, GDK_NONE, 0, 1024, FALSE, &type, &format, &length, &data) && format == 32)
      v.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + length / sizeof(long));
    g_free(data);
  };
  std::vector<long> v;
  longs("WM_NORMAL_HINTS", v);  // flags, x, y, w, h, min w, min h, max w, max h, ...
  constexpr long kMin = 16, kMax = 32;
  // The size test comes first as it guards the indexing. Flags 48 with 300x200 as both minimum and
  // maximum count as fixed; equal sizes without both flags do not.
  out.sizeFixed = v.size() >= 9 && (v[0] & kMin) && (v[0] & kMax) && v[5] == v[7] && v[6] == v[8];
  longs("_MOTIF_WM_HINTS", v);  // flags, functions, decorations, ...
  if (v.size() >= 3) {
    constexpr long kFunctions = 1, kDecorations = 2, kAll = 1, kFuncResize = 2, kFuncMaximize = 16;
    constexpr long kDecorResize = 4, kDecorMaximize = 64;
    // With the "all" bit set the other bits name what is left out.
    auto offered = [&](long bits, long bit) { return (bits & kAll) ? !(bits & bit) : (bits & bit) != 0; };
    if (v[0] & kFunctions) {
      // Functions 19 (1 + 2 + 16) has the "all" bit, so resize and maximize are both left out;
      // functions 2 offers resize alone. Without the property both stay true from the defaults.
      out.resizeOffered = offered(v[1], kFuncResize);
      out.maximizeOffered = offered(v[1], kFuncMaximize);
    }
    if (v[0] & kDecorations) {
      // Decorations can only narrow the answer: a button shown for a function that is not offered
      // does not bring it back.
      out.resizeOffered = out.resizeOffered && offered(v[2], kDecorResize);
      out.maximizeOffered = out.maximizeOffered && offered(v[2], kDecorMaximize);
    }
  }
  return true;
}

void ProbeEvery(uint32_t ms, std::function<bool()> fn) {
  // The first run comes after ms, not at once. The function moves to the heap because it outlives
  // this call; RunProbe frees it.
  g_timeout_add(ms, RunProbe, new std::function<bool()>(std::move(fn)));
}

void ProbePump(uint32_t ms) {
  bool done = false;
  // The timer also wakes the blocking iteration below when nothing else happens. It fires once, so
  // the flag on this stack is not written after the return.
  g_timeout_add(ms, PumpEnd, &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

void ProbeDrain() {
  // The cap ends the loop even when a source is ready again each time.
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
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
      // Source rows may be padded, the output's are not: at width 10, 3 channels and rowstride 32,
      // pixel (2, 1) is read at byte 38 and written at 36.
      const guchar* p = px + y * rs + x * ch;
      uint8_t* q = &bgr[(static_cast<size_t>(y) * r.Width() + x) * 3];
      // The pixbuf holds red first, so the order is turned round; a fourth channel would be
      // skipped.
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  g_object_unref(pb);
  return true;
}

bool ProbePointerTo(int32_t x, int32_t y) {
  GdkDisplay* d = Ready() ? gdk_display_get_default() : nullptr;
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* ptr = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!ptr) return false;
  gdk_device_warp(ptr, gdk_display_get_default_screen(d), x, y);
  // Sends the warp without waiting for the server to act on it.
  gdk_display_flush(d);
  return true;
}

bool ProbeClick(int32_t x, int32_t y) {
  if (!ProbePointerTo(x, y)) return false;
  GdkDevice* ptr = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  // Waits until the server has handled the warp, or the lookup below could still find the window
  // under the old place.
  gdk_display_sync(gdk_display_get_default());
  gint wx = 0, wy = 0;
  GdkWindow* under = gdk_device_get_window_at_position(ptr, &wx, &wy);
  if (!under) return false;
  g_object_ref(under);  // the click may end the window's run
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    if (gdk_window_is_destroyed(under)) break;
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(under));
    e->button.time = GDK_CURRENT_TIME;
    e->button.x = wx, e->button.y = wy;
    e->button.x_root = x, e->button.y_root = y;
    e->button.button = 1;
    // The state tells the buttons held just before the event: none at the press, button 1 at the
    // release.
    e->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(e, ptr);
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  g_object_unref(under);
  return true;
}

}  // namespace plat::desktop
