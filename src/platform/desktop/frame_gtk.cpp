// The desktop frame: a GTK window with the menu bar mirrored from the menu
// model and a drawing area that shows the window canvas's front buffer. GTK's
// input becomes the Windows messages of the message model, posted to the
// procedure chain. Everything here runs on the main thread (GTK's rule);
// the menu model's change notices, which may come from any thread, only
// schedule a rebuild.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/canvas.h"
#include "platform/cursor.h"
#include "platform/desktop/backend_gtk.h"
#include "platform/desktop/gtk_shared.h"
#include "platform/frame.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace plat::desktop {
namespace {

constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr intptr_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10;
constexpr intptr_t WA_ACTIVE = 1;
constexpr int kWheelStep = 120;

struct Native {
  Hwnd wnd = 0;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* grid = nullptr;
  GtkWidget* hbar = nullptr;  // scroll bars of the model, beside the area
  GtkWidget* vbar = nullptr;
  bool settingScroll = false;
  cairo_surface_t* surface = nullptr;
  Menu shownMenu = 0;
  bool inMenuLoop = false;
  bool iconic = false;
  double scrollAcc = 0;
  FrameRect applied{};
  // What the model last asked GTK for (client size, window position) and
  // until when GTK's reports of anything else are taken as stale: the X
  // server applies a resize or a move later, and a report of the old place
  // meanwhile must not put the model back.
  int32_t wantW = 0, wantH = 0, wantX = 0, wantY = 0;
  gint64 awaitUntil = 0;
  bool fullscreen = false;  // asked the window manager to hold it over a monitor
  bool decorated = true;
  bool destroying = false;  // the program's own destroy runs
  bool reporting = false;   // the model takes a report of the window's place
  // Full screen as the window manager answers it: the state it last
  // reported, and while a request waits for its answer, when it was made,
  // how often, and the timer that asks again or gives up.
  bool fullscreenShown = false;
  FrameRect fullscreenRect{};  // the monitor asked for
  int fullscreenMonitor = -1;  // its GDK index
  gint64 fullscreenAskedAt = 0;
  int fullscreenTries = 0;
  guint fullscreenTimer = 0;
  // A menu asked for from the keyboard that waits for the bar to be on the
  // screen (a bar attached a moment ago in full screen).
  guint menuKeySource = 0;
  uint32_t menuKeyLetter = 0;
  int menuKeyTries = 0;
  // The key event made to open a bar item's menu inside GTK's event
  // handling (a menu pops up for the event being handled), and its item.
  GdkEvent* menuKeyEvent = nullptr;
  GtkWidget* menuKeyItem = nullptr;
};

constexpr gint64 kAwaitUs = 1500 * 1000;
// A window manager that has not answered a full-screen request (or its
// end) after kFullScreenAskMs is asked again, kFullScreenTries times in all;
// then the request is taken back.
constexpr guint kFullScreenAskMs = 2500;
constexpr int kFullScreenTries = 4;

Native g_native;
// One rebuild of the bar stands for any number of changes: building a menu
// item by item must not rebuild the whole bar once per item.
std::atomic<bool> g_rebuildPending{false};
uint64_t g_barBuilds = 0;  // for the probes
// Which keys are down, as the key events told: written here on the main
// thread, read by any thread through KeyAsyncDown.
std::array<std::atomic<bool>, 256> g_keyDown{};
void KeysAllUp() {
  for (auto& k : g_keyDown) k.store(false);
}
Cursor g_shown = 0;
intptr_t PointParam(int32_t x, int32_t y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

// ---- virtual keys -------------------------------------------------------------------

struct KeyMap {
  guint keyval;
  int vk;
};
constexpr KeyMap kKeys[] = {
    {GDK_KEY_BackSpace, 0x08},
    {GDK_KEY_Tab, 0x09},
    {GDK_KEY_ISO_Left_Tab, 0x09},
    {GDK_KEY_Return, 0x0D},
    {GDK_KEY_KP_Enter, 0x0D},
    {GDK_KEY_Shift_L, 0x10},
    {GDK_KEY_Shift_R, 0x10},
    {GDK_KEY_Control_L, 0x11},
    {GDK_KEY_Control_R, 0x11},
    {GDK_KEY_Alt_L, 0x12},
    {GDK_KEY_Alt_R, 0x12},
    {GDK_KEY_Pause, 0x13},
    {GDK_KEY_Caps_Lock, 0x14},
    {GDK_KEY_Escape, 0x1B},
    {GDK_KEY_space, 0x20},
    {GDK_KEY_Page_Up, 0x21},
    {GDK_KEY_Page_Down, 0x22},
    {GDK_KEY_End, 0x23},
    {GDK_KEY_Home, 0x24},
    {GDK_KEY_Left, 0x25},
    {GDK_KEY_Up, 0x26},
    {GDK_KEY_Right, 0x27},
    {GDK_KEY_Down, 0x28},
    {GDK_KEY_Insert, 0x2D},
    {GDK_KEY_Delete, 0x2E},
    {GDK_KEY_KP_Left, 0x25},
    {GDK_KEY_KP_Up, 0x26},
    {GDK_KEY_KP_Right, 0x27},
    {GDK_KEY_KP_Down, 0x28},
    {GDK_KEY_KP_Multiply, 0x6A},
    {GDK_KEY_KP_Add, 0x6B},
    {GDK_KEY_KP_Subtract, 0x6D},
    {GDK_KEY_KP_Decimal, 0x6E},
    {GDK_KEY_KP_Divide, 0x6F},
    {GDK_KEY_Num_Lock, 0x90},
    {GDK_KEY_Scroll_Lock, 0x91},
    {GDK_KEY_semicolon, 0xBA},
    {GDK_KEY_plus, 0xBB},
    {GDK_KEY_comma, 0xBC},
    {GDK_KEY_minus, 0xBD},
    {GDK_KEY_period, 0xBE},
    {GDK_KEY_slash, 0xBF},
    {GDK_KEY_grave, 0xC0},
    {GDK_KEY_bracketleft, 0xDB},
    {GDK_KEY_backslash, 0xDC},
    {GDK_KEY_bracketright, 0xDD},
    {GDK_KEY_apostrophe, 0xDE},
    // The browser keys: the game's key table binds them (backlog, advance).
    {GDK_KEY_Back, 0xA6},
    {GDK_KEY_Forward, 0xA7},
};

int VirtualKey(guint keyval) {
  guint k = gdk_keyval_to_upper(keyval);
  if (k >= GDK_KEY_A && k <= GDK_KEY_Z) return static_cast<int>('A' + (k - GDK_KEY_A));
  if (k >= GDK_KEY_0 && k <= GDK_KEY_9) return static_cast<int>('0' + (k - GDK_KEY_0));
  if (k >= GDK_KEY_KP_0 && k <= GDK_KEY_KP_9) return static_cast<int>(0x60 + (k - GDK_KEY_KP_0));
  if (k >= GDK_KEY_F1 && k <= GDK_KEY_F24) return static_cast<int>(0x70 + (k - GDK_KEY_F1));
  for (const auto& m : kKeys)
    if (m.keyval == k) return m.vk;
  return 0;
}

intptr_t MouseKeys(guint state) {
  intptr_t f = 0;
  if (state & GDK_BUTTON1_MASK) f |= MK_LBUTTON;
  if (state & GDK_BUTTON3_MASK) f |= MK_RBUTTON;
  if (state & GDK_BUTTON2_MASK) f |= MK_MBUTTON;
  if (state & GDK_SHIFT_MASK) f |= MK_SHIFT;
  if (state & GDK_CONTROL_MASK) f |= MK_CONTROL;
  return f;
}

// ---- events --------------------------------------------------------------------------

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer) {
  if (g_native.menuKeyEvent && e == &g_native.menuKeyEvent->key) {
    // GTK's own way for a mnemonic: the bar takes the keyboard, the menu
    // opens with its first item selected, and the letters choose inside it.
    gtk_widget_mnemonic_activate(g_native.menuKeyItem, FALSE);
    return TRUE;
  }
  // Keys go to the menu bar while its loop runs.
  if (g_native.inMenuLoop) return FALSE;
  int vk = VirtualKey(e->keyval);
  if (vk == 0) return FALSE;
  bool down = e->type == GDK_KEY_PRESS;
  bool alt = (e->state & GDK_MOD1_MASK) != 0 || vk == 0x12;
  // F10 is the bar's key, a system key as Windows makes it, unless the
  // program takes it for itself.
  bool sys = alt || (vk == VK_F10 && !MenuKeyTaken(VK_F10));
  bool was = g_keyDown[static_cast<size_t>(vk)].exchange(down);
  uint32_t scan = e->hardware_keycode > 8 ? (e->hardware_keycode - 8u) & 0xFF : 0;
  uint32_t l = 1u | (scan << 16) | (alt ? 1u << 29 : 0) | (was ? 1u << 30 : 0) | (down ? 0 : 1u << 31);
  uint32_t msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // The modifiers as they are with this key (the event's state is the one
  // before it), for the procedure that handles the message later.
  auto held = [&](guint mask, int modVk) { return modVk == vk ? down : (e->state & mask) != 0; };
  uint32_t mods = (held(GDK_SHIFT_MASK, 0x10) ? KEYMOD_SHIFT : 0) |
                  (held(GDK_CONTROL_MASK, 0x11) ? KEYMOD_CONTROL : 0) | (held(GDK_MOD1_MASK, 0x12) ? KEYMOD_ALT : 0);
  PostInputMessage(msg, vk, static_cast<intptr_t>(l), mods);
  return TRUE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer) {
  // A quick second press already came as a press of its own.
  if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
  bool down = e->type == GDK_BUTTON_PRESS;
  intptr_t keys = MouseKeys(e->state);
  intptr_t pt = PointParam(static_cast<int32_t>(e->x), static_cast<int32_t>(e->y));
  switch (e->button) {
    case 1:
      PostMainMessage(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, keys | (down ? MK_LBUTTON : 0), pt);
      break;
    case 2:
      PostMainMessage(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, keys | (down ? MK_MBUTTON : 0), pt);
      break;
    case 3:
      PostMainMessage(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, keys | (down ? MK_RBUTTON : 0), pt);
      break;
    case 8:
    case 9:
      PostMainMessage(down ? WM_XBUTTONDOWN : WM_XBUTTONUP, keys | (static_cast<intptr_t>(e->button - 7) << 16), pt);
      break;
    default:
      break;
  }
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer) {
  PostMainMessage(WM_MOUSEMOVE, MouseKeys(e->state),
                  PointParam(static_cast<int32_t>(e->x), static_cast<int32_t>(e->y)));
  return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer) {
  int steps = 0;
  if (e->direction == GDK_SCROLL_UP) steps = 1;
  if (e->direction == GDK_SCROLL_DOWN) steps = -1;
  if (e->direction == GDK_SCROLL_SMOOTH) {
    g_native.scrollAcc -= e->delta_y;
    steps = static_cast<int>(g_native.scrollAcc);
    g_native.scrollAcc -= steps;
  }
  intptr_t pt = PointParam(static_cast<int32_t>(e->x), static_cast<int32_t>(e->y));
  for (int i = 0; i < std::abs(steps); ++i) {
    uint32_t delta = static_cast<uint16_t>(steps > 0 ? kWheelStep : -kWheelStep);
    PostMainMessage(WM_MOUSEWHEEL, static_cast<intptr_t>((delta << 16) | MouseKeys(e->state)), pt);
  }
  return TRUE;
}

// The main window's own focus; the program's (WM_ACTIVATEAPP) is that of
// all its windows (activation_gtk.cpp).
gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer) {
  bool in = e->in != 0;
  PostMainMessage(WM_ACTIVATE, in ? WA_ACTIVE : 0, 0);
  if (!in) KeysAllUp();
  return FALSE;
}

// The window destroyed without the program (another client destroyed it):
// GTK destroys the widget, so nothing may touch it any more, and the program
// ends as a close does.
void OnGone(GtkWidget* w, gpointer) {
  if (w != g_native.window || g_native.destroying) return;
  const Hwnd wnd = g_native.wnd;
  ConsoleLineUtf8("the game window was destroyed from outside: closing");
  if (g_native.menuKeySource) g_source_remove(g_native.menuKeySource);
  if (g_native.fullscreenTimer) g_source_remove(g_native.fullscreenTimer);
  PointerMotionWatch(nullptr);
  if (g_native.surface) cairo_surface_destroy(g_native.surface);
  g_native = Native{};
  g_native.wnd = wnd;  // Destroy still knows it
  backend::FrameReportLost(wnd);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
  // The procedure decides; its default processing destroys the frame.
  PostMainMessage(WM_CLOSE, 0, 0);
  return TRUE;
}

// The window's place as the model keeps it: the position GTK reports and the
// drawing area's own size with the bar's measured height above it, so the
// client size is exactly what the area got (no feedback from a bar that is
// a pixel taller than measured).
void ReportPlace() {
  if (!g_native.window || !g_native.area) return;
  gint x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(g_native.window), &x, &y);
  FrameRect model;
  FrameRectGet(g_native.wnd, model);
  FrameRect client;
  FrameClientRectGet(g_native.wnd, client);
  int32_t w = gtk_widget_get_allocated_width(g_native.area);
  int32_t h = gtk_widget_get_allocated_height(g_native.area);
  if (w <= 1 || h <= 1) {
    w = client.Width();
    h = client.Height();
  }
  if (g_native.awaitUntil) {
    bool reached = w == g_native.wantW && h == g_native.wantH && x == g_native.wantX && y == g_native.wantY;
    if (!reached && g_get_monotonic_time() < g_native.awaitUntil) return;
    g_native.awaitUntil = 0;
  }
  FrameRect frame{0, 0, w, h};
  FrameAdjustRect(frame, FrameStyleGet(g_native.wnd), MenuBarGet(g_native.wnd) != 0);
  if (FrameScrollBarShown(g_native.wnd, SB_VERT)) frame.right += FrameMetric(SM_CXVSCROLL);
  if (FrameScrollBarShown(g_native.wnd, SB_HORZ)) frame.bottom += FrameMetric(SM_CYHSCROLL);
  FrameRect r{x, y, x + frame.Width(), y + frame.Height()};
  g_native.applied = r;
  g_native.reporting = true;
  backend::FrameReportPlace(g_native.wnd, r, g_native.iconic);
  g_native.reporting = false;
}

void OnAreaSize(GtkWidget*, GdkRectangle*, gpointer) { ReportPlace(); }

// ---- full screen as the window manager answers it -------------------------------------

// The window's place on the screen now, as the server has it.
bool ShownRect(FrameRect& out) {
  GdkWindow* gw = g_native.window ? gtk_widget_get_window(g_native.window) : nullptr;
  if (!gw || !gtk_widget_get_mapped(g_native.window)) return false;
  gint x = 0, y = 0;
  gdk_window_get_origin(gw, &x, &y);
  out = {x, y, x + gdk_window_get_width(gw), y + gdk_window_get_height(gw)};
  return true;
}

// The window is where the last request put it: in full screen when the
// window manager says so, or when it covers the monitor (no window manager
// to say anything); out of it when the window manager no longer says so.
bool FullScreenReached() {
  if (!g_native.fullscreen) return !g_native.fullscreenShown;
  FrameRect r;
  return g_native.fullscreenShown || (ShownRect(r) && r == g_native.fullscreenRect);
}

// The size the window manager sees: fixed in the window, free in full screen
// (a window manager refuses full screen to a window it may not resize).
void FixedSizeApply(bool fixed) {
  GtkWindow* win = GTK_WINDOW(g_native.window);
  gtk_window_set_resizable(win, fixed ? FALSE : TRUE);
  WindowFixedSizeSet(g_native.window, fixed);
  GdkWindow* gw = gtk_widget_get_window(g_native.window);
  if (fixed || !gw) return;
  // GTK writes the new size hints at its next layout, which waits for the
  // answer to the last resize: written now, the window manager reads them
  // before the request that follows.
  GdkGeometry g{};
  g.min_width = 1;
  g.min_height = 1;
  gdk_window_set_geometry_hints(gw, &g, GDK_HINT_MIN_SIZE);
}

gboolean FullScreenCheck(gpointer);

void FullScreenAsk() {
  GtkWindow* win = GTK_WINDOW(g_native.window);
  if (g_native.fullscreen) {
    FixedSizeApply(false);
    gtk_window_fullscreen_on_monitor(win, gtk_widget_get_screen(g_native.window), g_native.fullscreenMonitor);
  } else {
    gtk_window_unfullscreen(win);
  }
  ++g_native.fullscreenTries;
  if (g_native.fullscreenTimer) g_source_remove(g_native.fullscreenTimer);
  g_native.fullscreenTimer = g_timeout_add(kFullScreenAskMs, FullScreenCheck, nullptr);
}

// A request answered (or one the window manager made itself): the window
// keeps the size it is left with.
void FullScreenSettled() {
  if (g_native.fullscreenTimer) g_source_remove(g_native.fullscreenTimer);
  g_native.fullscreenTimer = 0;
  g_native.fullscreenAskedAt = 0;
  g_native.fullscreenTries = 0;
  if (!g_native.fullscreen) FixedSizeApply(true);
}

// The program's mode follows the window: the model hears where the window
// really is, and the procedure that full screen has ended.
void FullScreenLost() {
  g_native.awaitUntil = 0;
  ReportPlace();
  backend::FrameReportFullScreenEnded(g_native.wnd);
}

gboolean FullScreenCheck(gpointer) {
  g_native.fullscreenTimer = 0;
  if (!g_native.window || !g_native.fullscreenAskedAt) return G_SOURCE_REMOVE;
  if (FullScreenReached()) {
    FullScreenSettled();
    return G_SOURCE_REMOVE;
  }
  const int ms = static_cast<int>((g_get_monotonic_time() - g_native.fullscreenAskedAt) / 1000);
  if (g_native.fullscreenTries < kFullScreenTries) {
    ConsoleLineUtf8(std::string("the window manager has not answered the request ") +
                    (g_native.fullscreen ? "for full screen" : "to leave full screen") + " in " + std::to_string(ms) +
                    " ms: asking again");
    FullScreenAsk();
    return G_SOURCE_REMOVE;
  }
  if (g_native.fullscreen) {
    ConsoleLineUtf8("the window manager did not put the window in full screen in " + std::to_string(ms) +
                    " ms: back to window mode");
    g_native.fullscreen = false;
    FullScreenSettled();
    gtk_window_unfullscreen(GTK_WINDOW(g_native.window));
    FullScreenLost();
  } else {
    ConsoleLineUtf8("the window manager did not take the window out of full screen in " + std::to_string(ms) + " ms");
    FullScreenSettled();
  }
  return G_SOURCE_REMOVE;
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer) {
  ReportPlace();
  return FALSE;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer) {
  // Unmapped from outside (another client destroying the window unmaps it
  // first): nothing to report, and nothing may be asked of the window.
  if (e->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) return FALSE;
  g_native.iconic = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  const bool was = g_native.fullscreenShown;
  g_native.fullscreenShown = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  ReportPlace();
  if (g_native.fullscreenAskedAt) {
    if (FullScreenReached()) FullScreenSettled();
  } else if (was && !g_native.fullscreenShown && g_native.fullscreen) {
    // The window manager ended full screen by itself (a key of its own).
    ConsoleLineUtf8("the window manager took the window out of full screen");
    g_native.fullscreen = false;
    FullScreenSettled();
    FullScreenLost();
  }
  return FALSE;
}

// ---- painting -----------------------------------------------------------------------------

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  if (g_native.surface) {
    cairo_set_source_surface(cr, g_native.surface, 0, 0);
    cairo_paint(cr);
  }
  return TRUE;
}

void Repaint(Hwnd wnd, const CanvasRect& dirty) {
  if (wnd != g_native.wnd || !g_native.area) return;
  CanvasRead(wnd, [&](const CanvasPicture& front) {
    if (!g_native.surface || cairo_image_surface_get_width(g_native.surface) != front.width ||
        cairo_image_surface_get_height(g_native.surface) != front.height) {
      if (g_native.surface) cairo_surface_destroy(g_native.surface);
      g_native.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, front.width, front.height);
    }
    cairo_surface_flush(g_native.surface);
    uint8_t* dst = cairo_image_surface_get_data(g_native.surface);
    int stride = cairo_image_surface_get_stride(g_native.surface);
    int32_t l = std::max(0, dirty.left), t = std::max(0, dirty.top);
    int32_t r = std::min(front.width, dirty.right), b = std::min(front.height, dirty.bottom);
    for (int32_t y = t; y < b; ++y) {
      const uint8_t* s = front.bits + static_cast<size_t>(y) * front.stride + static_cast<size_t>(l) * 3;
      auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * stride) + l;
      for (int32_t x = l; x < r; ++x, s += 3)
        *d++ = 0xFF000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
    }
    cairo_surface_mark_dirty(g_native.surface);
    if (r > l && b > t) gtk_widget_queue_draw_area(g_native.area, l, t, r - l, b - t);
  });
}

// ---- the menu bar ------------------------------------------------------------------------------

void OnItem(GtkMenuItem*, gpointer id) {
  PostMainMessage(WM_COMMAND, static_cast<intptr_t>(reinterpret_cast<uintptr_t>(id) & 0xFFFF), 0);
}

void Fill(GtkWidget* shell, Menu menu, int depth) {
  int32_t n = MenuItemCount(menu);
  for (int32_t pos = 0; pos < n && depth < 8; ++pos) {
    uint32_t p = static_cast<uint32_t>(pos);
    uint32_t state = MenuState(menu, p, MF_BYPOSITION);
    std::string label;
    MenuLabel(menu, p, MF_BYPOSITION, label);
    GtkWidget* item = nullptr;
    if (state & MF_SEPARATOR) {
      item = gtk_separator_menu_item_new();
    } else if (state & MF_POPUP) {
      item = gtk_menu_item_new_with_mnemonic(MnemonicLabel(label).c_str());
      GtkWidget* sub = gtk_menu_new();
      Fill(sub, MenuSubMenu(menu, p), depth + 1);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    } else {
      if (state & MF_CHECKED) {
        item = gtk_check_menu_item_new_with_mnemonic(MnemonicLabel(label).c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
      } else {
        item = gtk_menu_item_new_with_mnemonic(MnemonicLabel(label).c_str());
      }
      int32_t id = MenuItemId(menu, p);
      // Connected after the check mark was set, which activates the item.
      g_signal_connect(item, "activate", G_CALLBACK(OnItem), reinterpret_cast<gpointer>(static_cast<uintptr_t>(id)));
    }
    gtk_widget_set_sensitive(item, (state & (MF_GRAYED | MF_DISABLED)) == 0);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
}

gboolean OnBarPress(GtkWidget*, GdkEventButton*, gpointer) {
  if (!g_native.inMenuLoop) {
    g_native.inMenuLoop = true;
    PostMainMessage(WM_ENTERMENULOOP, 0, 0);
  }
  return FALSE;
}

gboolean RebuildBar(gpointer);

void OnBarDone(GtkMenuShell*, gpointer) {
  if (g_native.inMenuLoop) {
    g_native.inMenuLoop = false;
    PostMainMessage(WM_EXITMENULOOP, 0, 0);
    // The menu took the keyboard: the releases of the keys that opened it
    // (Alt and the letter) and of those pressed in it went there. Still
    // marked down, the next press of such a key would pass for a repeat,
    // and Alt with that letter would not open the menu again.
    KeysAllUp();
  }
  // A check item toggled itself: show the model again.
  if (!g_rebuildPending.exchange(true)) g_idle_add(RebuildBar, nullptr);
}

// An item with a submenu that the keyboard selects (the first item of a
// menu opened by its letter or F10, or one an arrow moves to) is only
// highlighted, as on Windows: Right or Enter opens its submenu, and GTK's
// own opening after a pause is kept for the pointer resting on the item.
void OnMenuItemSelect(GtkMenuItem* item) {
  GdkEvent* e = gtk_get_current_event();
  const bool byKey = e && (e->type == GDK_KEY_PRESS || e->type == GDK_KEY_RELEASE);
  if (e) gdk_event_free(e);
  if (!byKey || !gtk_menu_item_get_submenu(item)) {
    g_signal_chain_from_overridden_handler(item);
    return;
  }
  gtk_widget_set_state_flags(GTK_WIDGET(item), GTK_STATE_FLAG_PRELIGHT, FALSE);
  gtk_widget_queue_draw(GTK_WIDGET(item));
}

void BarBuild() {
  if (!g_native.box) return;
  static const bool selectOverridden = [] {
    g_signal_override_class_handler("select", GTK_TYPE_MENU_ITEM, G_CALLBACK(OnMenuItemSelect));
    return true;
  }();
  (void)selectOverridden;
  if (g_native.bar) {
    gtk_widget_destroy(g_native.bar);
    g_native.bar = nullptr;
  }
  Menu menu = MenuBarGet(g_native.wnd);
  g_native.shownMenu = menu;
  if (!menu) return;
  g_native.bar = gtk_menu_bar_new();
  ++g_barBuilds;
  Fill(g_native.bar, menu, 0);
  g_signal_connect(g_native.bar, "button-press-event", G_CALLBACK(OnBarPress), nullptr);
  g_signal_connect(g_native.bar, "deactivate", G_CALLBACK(OnBarDone), nullptr);
  gtk_box_pack_start(GTK_BOX(g_native.box), g_native.bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(g_native.box), g_native.bar, 0);
  gtk_widget_show_all(g_native.bar);
}

gboolean RebuildBar(gpointer) {
  g_rebuildPending = false;
  // Never under an open menu; the end of the loop rebuilds.
  if (!g_native.inMenuLoop) BarBuild();
  return G_SOURCE_REMOVE;
}

void MenuChanged(Menu, Hwnd) {
  // Any thread: only a rebuild on the main loop is asked for.
  if (!g_rebuildPending.exchange(true)) g_idle_add(RebuildBar, nullptr);
}

// ---- the bar from the keyboard ---------------------------------------------------------------

// The bar's item with that access letter, or its first item for 0.
GtkWidget* BarItemFor(uint32_t letter) {
  if (!g_native.bar) return nullptr;
  GtkWidget* found = nullptr;
  GList* items = gtk_container_get_children(GTK_CONTAINER(g_native.bar));
  for (GList* i = items; i && !found; i = i->next) {
    GtkWidget* w = GTK_WIDGET(i->data);
    if (!GTK_IS_MENU_ITEM(w) || GTK_IS_SEPARATOR_MENU_ITEM(w) || !gtk_widget_get_visible(w)) continue;
    if (letter == 0 || MnemonicOf(gtk_menu_item_get_label(GTK_MENU_ITEM(w))) == letter) found = w;
  }
  g_list_free(items);
  return found;
}

enum class Opened { Done, None, NotYet };

Opened MenuKeyOpen(uint32_t letter) {
  if (g_native.inMenuLoop) return Opened::None;
  GtkWidget* item = BarItemFor(letter);
  if (!item || !gtk_widget_is_sensitive(item)) return Opened::None;
  // A menu pops up with a grab of the keyboard and the pointer, which the X
  // server refuses for a window it has not mapped yet (a window manager
  // maps it a moment after GTK): the menu would close at once.
  if (!gtk_widget_get_mapped(item) || !WindowOnScreen(g_native.window)) return Opened::NotYet;
  if (!gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
    // A bar item without a menu is a command of its own.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    return Opened::Done;
  }
  g_native.inMenuLoop = true;
  PostMainMessage(WM_ENTERMENULOOP, 0, 0);
  // The menu opens while GTK handles a key event of the window (a popup
  // wants the event that asked for it); the bar's deactivation ends the loop.
  GdkWindow* gw = gtk_widget_get_window(g_native.window);
  GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
  e->key.window = GDK_WINDOW(g_object_ref(gw));
  e->key.time = GDK_CURRENT_TIME;
  e->key.keyval = GDK_KEY_VoidSymbol;
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw)))
    if (GdkDevice* kbd = gdk_seat_get_keyboard(seat)) gdk_event_set_device(e, kbd);
  g_native.menuKeyEvent = e;
  g_native.menuKeyItem = item;
  gtk_main_do_event(e);
  g_native.menuKeyEvent = nullptr;
  g_native.menuKeyItem = nullptr;
  gdk_event_free(e);
  return Opened::Done;
}

gboolean MenuKeyRetry(gpointer) {
  if (MenuKeyOpen(g_native.menuKeyLetter) == Opened::NotYet && ++g_native.menuKeyTries < 100) return G_SOURCE_CONTINUE;
  g_native.menuKeySource = 0;
  return G_SOURCE_REMOVE;
}

bool MenuKey(Hwnd wnd, uint32_t letter) {
  if (wnd != g_native.wnd || !g_native.window) return false;
  // A bar attached a moment ago (full screen) is built now, not on idle.
  if (MenuBarGet(wnd) != g_native.shownMenu) BarBuild();
  if (g_native.menuKeySource) g_source_remove(g_native.menuKeySource);
  g_native.menuKeySource = 0;
  switch (MenuKeyOpen(letter)) {
    case Opened::Done:
      return true;
    case Opened::None:
      return false;
    case Opened::NotYet:
      break;
  }
  g_native.menuKeyLetter = letter;
  g_native.menuKeyTries = 0;
  g_native.menuKeySource = g_timeout_add(10, MenuKeyRetry, nullptr);
  return true;
}

// ---- frame operations ------------------------------------------------------------------------

// The natural height (or width) of a widget made for the question, at
// least 1; the widget goes.
int32_t PreferredExtent(GtkWidget* widget, bool height) {
  g_object_ref_sink(widget);
  gint min = 0, nat = 0;
  if (height)
    gtk_widget_get_preferred_height(widget, &min, &nat);
  else
    gtk_widget_get_preferred_width(widget, &min, &nat);
  gtk_widget_destroy(widget);
  g_object_unref(widget);
  return std::max(nat, 1);
}

int32_t MenuBarNaturalHeight() {
  static int32_t h = -1;
  if (h < 0) {
    GtkWidget* bar = gtk_menu_bar_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_label("M"));
    gtk_widget_show_all(bar);
    h = PreferredExtent(bar, true);
  }
  return h;
}

int32_t ScrollbarThickness() {
  static int32_t t = -1;
  if (t < 0) t = PreferredExtent(gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr), false);
  return t;
}

int32_t Metric(int index) {
  if (!GtkReady()) return -1;
  switch (index) {
    // The window manager's frame lies outside the window's rectangle.
    case SM_CYCAPTION:
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
      return 0;
    case SM_CYMENU:
      return MenuBarNaturalHeight();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return ScrollbarThickness();
    default:
      return -1;
  }
}

std::vector<FrameMonitor> Monitors() {
  std::vector<FrameMonitor> out;
  if (!GtkReady()) return out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(d);
  int n = gdk_display_get_n_monitors(d);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    FrameMonitor fm{"\\\\.\\DISPLAY" + std::to_string(i + 1), {g.x, g.y, g.x + g.width, g.y + g.height}, m == primary};
    if (fm.primary)
      out.insert(out.begin(), fm);
    else
      out.push_back(fm);
  }
  return out;
}

// The user moved a scroll bar: the position goes to the procedure.
void OnScrollValue(GtkRange* range, gpointer horizontal) {
  if (g_native.settingScroll) return;
  int32_t pos = std::max(0, static_cast<int32_t>(gtk_range_get_value(range)));
  PostMainMessage(horizontal ? WM_HSCROLL : WM_VSCROLL,
                  static_cast<intptr_t>(4u | (static_cast<uint32_t>(pos & 0xFFFF) << 16)), 0);
}

GtkWidget* ScrollbarMake(bool horizontal) {
  GtkWidget* bar = gtk_scrollbar_new(horizontal ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL, nullptr);
  gtk_widget_set_no_show_all(bar, TRUE);
  g_signal_connect(bar, "value-changed", G_CALLBACK(OnScrollValue), horizontal ? GINT_TO_POINTER(1) : nullptr);
  return bar;
}

void ScrollbarsApply(Hwnd wnd) {
  g_native.settingScroll = true;
  for (int b : {SB_HORZ, SB_VERT}) {
    GtkWidget* bar = b == SB_HORZ ? g_native.hbar : g_native.vbar;
    if (!bar) continue;
    FrameScrollInfo i;
    FrameScrollInfoGet(wnd, b, i);
    GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(bar));
    gtk_adjustment_configure(adj, i.pos, i.min, i.max + 1.0, 10, std::max(i.page, 1), std::max(i.page, 1));
    gtk_widget_set_visible(bar, FrameScrollBarShown(wnd, b));
  }
  g_native.settingScroll = false;
}

// Monitors came, went or changed size: the window procedure hears it as a
// display change.
void OnMonitorsChanged(GdkScreen*, gpointer) { PostMainMessage(WM_DISPLAYCHANGE, 24, 0); }

bool Create(Hwnd wnd) {
  static bool watching = false;
  if (GtkReady() && !watching) {
    if (GdkScreen* screen = gdk_screen_get_default()) {
      g_signal_connect(screen, "monitors-changed", G_CALLBACK(OnMonitorsChanged), nullptr);
      watching = true;
    }
  }
  if (!GtkReady() || g_native.window) {
    if (!GtkReady()) std::fprintf(stderr, "coralqz: no display to open the window on\n");
    return false;
  }
  g_native = Native{};
  g_native.wnd = wnd;
  AppActivationWatch();
  g_native.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WindowOnScreenWatch(g_native.window);
  gtk_window_set_resizable(GTK_WINDOW(g_native.window), FALSE);
  WindowFixedSizeSet(g_native.window, true);
  g_native.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(g_native.window), g_native.box);
  g_native.area = gtk_drawing_area_new();
  gtk_widget_set_can_focus(g_native.area, TRUE);
  gtk_widget_add_events(g_native.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                           GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_native.grid = gtk_grid_new();
  g_native.hbar = ScrollbarMake(true);
  g_native.vbar = ScrollbarMake(false);
  gtk_grid_attach(GTK_GRID(g_native.grid), g_native.area, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(g_native.grid), g_native.vbar, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(g_native.grid), g_native.hbar, 0, 1, 1, 1);
  gtk_box_pack_end(GTK_BOX(g_native.box), g_native.grid, TRUE, TRUE, 0);
  g_signal_connect(g_native.area, "draw", G_CALLBACK(OnDraw), nullptr);
  g_signal_connect(g_native.area, "size-allocate", G_CALLBACK(OnAreaSize), nullptr);
  g_signal_connect(g_native.area, "button-press-event", G_CALLBACK(OnButton), nullptr);
  g_signal_connect(g_native.area, "button-release-event", G_CALLBACK(OnButton), nullptr);
  g_signal_connect(g_native.area, "motion-notify-event", G_CALLBACK(OnMotion), nullptr);
  g_signal_connect(g_native.area, "scroll-event", G_CALLBACK(OnScroll), nullptr);
  g_signal_connect(g_native.window, "key-press-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(g_native.window, "key-release-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(g_native.window, "focus-in-event", G_CALLBACK(OnFocus), nullptr);
  g_signal_connect(g_native.window, "focus-out-event", G_CALLBACK(OnFocus), nullptr);
  g_signal_connect(g_native.window, "delete-event", G_CALLBACK(OnDelete), nullptr);
  g_signal_connect(g_native.window, "destroy", G_CALLBACK(OnGone), nullptr);
  WindowGoneWatch(g_native.window);
  g_signal_connect(g_native.window, "configure-event", G_CALLBACK(OnConfigure), nullptr);
  g_signal_connect(g_native.window, "window-state-event", G_CALLBACK(OnWindowState), nullptr);
  gtk_widget_show(g_native.box);
  gtk_widget_show(g_native.grid);
  gtk_widget_show(g_native.area);
  PointerMotionWatch(g_native.window);
  return true;
}

void Destroy(Hwnd wnd) {
  if (wnd == g_native.wnd && !g_native.window) g_native = Native{};  // gone already
  if (wnd != g_native.wnd || !g_native.window) return;
  if (g_native.menuKeySource) g_source_remove(g_native.menuKeySource);
  if (g_native.fullscreenTimer) g_source_remove(g_native.fullscreenTimer);
  // A menu still open (the program told to quit while the player looks at
  // it) is closed first: GTK warns when the window goes from under it.
  if (g_native.bar) gtk_menu_shell_deactivate(GTK_MENU_SHELL(g_native.bar));
  while (gtk_events_pending()) gtk_main_iteration();
  PointerMotionWatch(nullptr);
  WindowGoneUnwatch(g_native.window);
  g_native.destroying = true;
  gtk_widget_destroy(g_native.window);
  if (g_native.surface) cairo_surface_destroy(g_native.surface);
  g_native = Native{};
  while (gtk_events_pending()) gtk_main_iteration();
}

void Changed(Hwnd wnd) {
  if (wnd != g_native.wnd || !g_native.window) return;
  GtkWindow* win = GTK_WINDOW(g_native.window);
  gtk_window_set_title(win, SjisToUtf8(FrameCaptionGet(wnd)).c_str());
  const bool decorated = (FrameStyleGet(wnd) & WS_CAPTION) != 0;
  if (decorated != g_native.decorated) {
    g_native.decorated = decorated;
    gtk_window_set_decorated(win, decorated);
    // GTK set the decorations anew; the size stays free until full screen has ended.
    WindowFixedSizeSet(g_native.window, !g_native.fullscreen && !g_native.fullscreenShown);
  }
  if (MenuBarGet(wnd) != g_native.shownMenu) BarBuild();
  FrameRect client;
  FrameClientRectGet(wnd, client);
  const int32_t cw = std::max(1, client.Width()), ch = std::max(1, client.Height());
  gint reqW = 0, reqH = 0;
  gtk_widget_get_size_request(g_native.area, &reqW, &reqH);
  bool ask = false;
  if (reqW != cw || reqH != ch) {
    gtk_widget_set_size_request(g_native.area, cw, ch);
    ask = true;
  }
  ScrollbarsApply(wnd);
  FrameRect r;
  FrameRectGet(wnd, r);
  if (r.left != g_native.applied.left || r.top != g_native.applied.top) {
    g_native.applied = r;
    gtk_window_move(win, r.left, r.top);
    ask = true;
  }
  // A captionless window over a whole monitor is full screen: a window
  // manager is told so, and keeps panels and docks off it. Only the
  // program's own changes decide it: a report of where the window is while
  // the window manager has not answered yet (or has refused) must not take
  // the request back.
  int32_t monitor = g_native.fullscreen ? 0 : -1;
  if (!g_native.reporting) {
    monitor = -1;
    if (!(FrameStyleGet(wnd) & WS_CAPTION)) {
      auto mons = FrameMonitors();
      for (size_t i = 0; i < mons.size(); ++i)
        if (mons[i].rect == r) monitor = static_cast<int32_t>(i);
    }
  }
  if ((monitor >= 0) != g_native.fullscreen) {
    g_native.fullscreen = monitor >= 0;
    g_native.fullscreenMonitor = -1;
    if (g_native.fullscreen) {
      GdkDisplay* d = gdk_display_get_default();
      int n = d ? gdk_display_get_n_monitors(d) : 0;
      // The GDK index of the monitor with that rectangle.
      for (int i = 0; i < n && g_native.fullscreenMonitor < 0; ++i) {
        GdkRectangle g;
        gdk_monitor_get_geometry(gdk_display_get_monitor(d, i), &g);
        if (g.x == r.left && g.y == r.top && g.width == r.Width() && g.height == r.Height())
          g_native.fullscreenMonitor = i;
      }
      g_native.fullscreenRect = r;
    }
    if (g_native.fullscreen && g_native.fullscreenMonitor < 0) {
      g_native.fullscreen = false;  // no such monitor for GDK: the window is only placed over it
    } else {
      // The window manager answers in its own time (window-state-event);
      // until then the request stands, asked again when it is not answered.
      g_native.fullscreenAskedAt = g_get_monotonic_time();
      g_native.fullscreenTries = 0;
      FullScreenAsk();
      // Leaving a full screen the window manager never granted (none runs)
      // needs no answer.
      if (!g_native.fullscreen && FullScreenReached()) FullScreenSettled();
    }
  }
  if (ask && gtk_widget_get_visible(g_native.window)) {
    g_native.wantW = cw;
    g_native.wantH = ch;
    g_native.wantX = r.left;
    g_native.wantY = r.top;
    g_native.awaitUntil = g_get_monotonic_time() + kAwaitUs;
  }
  bool iconic = FrameIconic(wnd);
  if (FrameVisible(wnd)) {
    if (!gtk_widget_get_visible(g_native.window)) gtk_widget_show(g_native.window);
    if (iconic && !g_native.iconic) gtk_window_iconify(win);
    if (!iconic && g_native.iconic) gtk_window_deiconify(win);
  } else if (gtk_widget_get_visible(g_native.window)) {
    gtk_widget_hide(g_native.window);
  }
}

bool Foreground(Hwnd wnd) {
  if (wnd != g_native.wnd || !g_native.window) return false;
  gtk_window_present(GTK_WINDOW(g_native.window));
  return true;
}

bool ForeignActivate(int pid, bool) { return kill(pid, SIGUSR1) == 0; }

gboolean OnActivateSignal(gpointer) {
  if (Hwnd w = MainWindowGet()) backend::FrameReportActivate(w);
  return G_SOURCE_CONTINUE;
}

// The user's own switch stays the desktop's: the program never changes it,
// it only holds the saver off on top of it.
bool SaverGet() { return true; }
void SaverSet(bool active) { ScreenSaverAllow(active); }

// ---- cursor operations -------------------------------------------------------------------------

const char* StockName(Cursor c) {
  switch (c) {
    case IDC_IBEAM:
      return "text";
    case IDC_WAIT:
      return "wait";
    case IDC_CROSS:
      return "crosshair";
    case IDC_HAND:
      return "pointer";
    case IDC_APPSTARTING:
      return "progress";
    default:
      return nullptr;
  }
}

Cursor CursorShowOp(Cursor c) {
  Cursor old = g_shown;
  g_shown = c;
  if (!g_native.area) return old;
  GdkWindow* gw = gtk_widget_get_window(g_native.area);
  if (!gw) return old;
  GdkDisplay* d = gdk_window_get_display(gw);
  GdkCursor* cur = nullptr;
  CursorImage img;
  if (c == 0) {
    cur = gdk_cursor_new_for_display(d, GDK_BLANK_CURSOR);
  } else if (const char* name = StockName(c)) {
    cur = gdk_cursor_new_from_name(d, name);
  } else if (CursorImageGet(c, img) && !img.frames.empty() && img.frames[0].width > 0) {
    const CursorFrame& f = img.frames[0];
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, f.width, f.height);
    uint8_t* px = gdk_pixbuf_get_pixels(pb);
    int rs = gdk_pixbuf_get_rowstride(pb);
    for (int32_t y = 0; y < f.height; ++y)
      for (int32_t x = 0; x < f.width; ++x) {
        uint32_t v = f.argb[static_cast<size_t>(y) * f.width + x];
        uint8_t* p = px + y * rs + x * 4;
        p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v), p[3] = uint8_t(v >> 24);
      }
    cur = gdk_cursor_new_from_pixbuf(d, pb, f.hotX, f.hotY);
    g_object_unref(pb);
  }
  gdk_window_set_cursor(gw, cur);  // null: the arrow
  if (cur) g_object_unref(cur);
  return old;
}

bool ClientSizeOp(Hwnd wnd, int32_t& w, int32_t& h) {
  FrameRect r;
  if (!FrameClientRectGet(wnd, r)) return false;
  w = r.Width();
  h = r.Height();
  return true;
}

bool PosSetOp(Hwnd wnd, int32_t x, int32_t y) {
  if (wnd != g_native.wnd || !g_native.area || FrameIconic(wnd)) return false;
  GdkWindow* gw = gtk_widget_get_window(g_native.area);
  if (!gw) return false;
  gint ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
  GdkDevice* ptr = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!ptr) return false;
  gdk_device_warp(ptr, gdk_window_get_screen(gw), ox + x, oy + y);
  return true;
}

bool PosGetOp(Hwnd wnd, int32_t& x, int32_t& y) {
  if (wnd != g_native.wnd || !g_native.area) return false;
  GdkWindow* gw = gtk_widget_get_window(g_native.area);
  if (!gw) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
  GdkDevice* ptr = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!ptr) return false;
  gint px = 0, py = 0;
  gdk_window_get_device_position(gw, ptr, &px, &py, nullptr);
  x = px;
  y = py;
  return true;
}

// Down as the key events told, or as the keyboard itself is where the X
// server tells it: a key held before the window had the focus, or before
// there was a window, sends no event.
bool KeyDownOp(int vk) {
  if (vk < 0 || vk >= 256) return false;
  if (g_keyDown[static_cast<size_t>(vk)].load()) return true;
  std::vector<unsigned long> held;
  if (!KeyboardHeldKeysyms(held)) return false;
  for (unsigned long keysym : held)
    if (VirtualKey(static_cast<guint>(keysym)) == vk) return true;
  return false;
}

}  // namespace

GtkWidget* FrameWidget(Hwnd wnd) { return wnd && wnd == g_native.wnd ? g_native.window : nullptr; }
GtkWidget* FrameAreaWidget(Hwnd wnd) { return wnd && wnd == g_native.wnd ? g_native.area : nullptr; }

backend::FrameOps FrameEntries() {
  backend::FrameOps ops{};
  ops.create = Create;
  ops.available = GtkReady;
  ops.destroy = Destroy;
  ops.changed = Changed;
  ops.foreground = Foreground;
  ops.foreignActivate = ForeignActivate;
  ops.metric = Metric;
  ops.monitors = Monitors;
  ops.saverGet = SaverGet;
  ops.saverSet = SaverSet;
  ops.saverSettle = ScreenSaverSettle;
  ops.menuKey = MenuKey;
  return ops;
}

backend::CursorOps CursorEntries() {
  return {nullptr, CursorShowOp, FrameIconic, ClientSizeOp, PosSetOp, PosGetOp, KeyDownOp};
}

backend::MenuChangedFn MenuEntry() { return MenuChanged; }

uint64_t ProbeMenuBarBuilds() { return g_barBuilds; }

void FrameStart() {
  CanvasRepaintHandlerSet(Repaint);
  // Another instance asks this one to come to the front.
  g_unix_signal_add(SIGUSR1, OnActivateSignal, nullptr);
}

}  // namespace plat::desktop
