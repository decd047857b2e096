// The desktop back end: GTK 3 for the window side, SDL2 for the sound.
#include "platform/desktop/backend_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/desktop/gtk_shared.h"
#include "platform/dialog.h"
#include "platform/msgbox.h"
#include "platform/signal.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/video.h"
#include "platform/window.h"

namespace plat {
namespace {

// Why GTK found no display, for stderr: which display, and for a local one
// what its socket answers (no server there, a socket left behind, no
// access); a server that answers refused this client (Xlib said why above).
std::string DisplayFailure() {
  const char* d = g_getenv("DISPLAY");
  if (!d || !*d) return "no display: DISPLAY is not set";
  const std::string said = std::string("the display ") + d + " cannot be opened";
  unsigned n = 0;
  if (std::sscanf(d, ":%u", &n) != 1) return said + " (no X server there accepted this program)";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%u", n);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool answered = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const std::string reason = std::strerror(errno);
  if (fd >= 0) close(fd);
  return said +
         (answered ? " (its X server refused this program)" : " (" + std::string(addr.sun_path) + ": " + reason + ")");
}

}  // namespace

// GTK may only be touched by the main thread; it is set up lazily there.
// Without a display every box goes to stderr and takes its default answer.
bool desktop::GtkReady() {
  static int state = 0;  // 0 unknown, 1 ready, -1 no display
  if (state == 0) {
    // Everything is drawn with cairo: without this GDK sets up OpenGL when
    // it opens the display, which costs a software renderer up to a second.
    // A value the user set is kept.
    g_setenv("GDK_GL", "disable", FALSE);
    state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
    if (state == -1) ConsoleLineUtf8(DisplayFailure());
    if (state == 1) KeyboardDisplaySet(gdk_display_get_name(gdk_display_get_default()));
  }
  return state == 1;
}

namespace {
gboolean WakeTimeout(gpointer) { return G_SOURCE_REMOVE; }

// A stop signal's byte in the wake pipe ends the wait; MainPump serves the
// signal (recorded apart from the byte) after it.
gboolean OnSignalWake(gint, GIOCondition, gpointer) {
  SignalQuitWakeDrain();
  return G_SOURCE_CONTINUE;
}
}  // namespace

void desktop::MainLoopWait(uint32_t ms) {
  if (!GtkReady()) {
    g_usleep(static_cast<gulong>(ms == WAIT_INFINITE ? 50 : ms) * 1000);
    return;
  }
  static bool watching = false;
  if (!watching && SignalQuitWakeFd() >= 0) {
    g_unix_fd_add(SignalQuitWakeFd(), G_IO_IN, OnSignalWake, nullptr);
    watching = true;
  }
  guint t = ms == WAIT_INFINITE ? 0 : g_timeout_add(ms, WakeTimeout, nullptr);
  g_main_context_iteration(nullptr, TRUE);
  GSource* s = t ? g_main_context_find_source_by_id(nullptr, t) : nullptr;
  if (s) g_source_destroy(s);
}

namespace {
// How a modal GTK dialog's run ended: its response, or none when the
// dialog went without one.
struct ModalEnd {
  int response = GTK_RESPONSE_NONE;
  bool done = false;
};

void OnModalResponse(GtkDialog*, gint response, gpointer data) {
  auto& end = *static_cast<ModalEnd*>(data);
  end.response = response;
  end.done = true;
}

void OnModalDestroy(GtkWidget*, gpointer data) { static_cast<ModalEnd*>(data)->done = true; }
}  // namespace

int desktop::ModalRun(GtkDialog* dlg, int giveUp) {
  ModalEnd end;
  g_object_ref(dlg);
  const gulong answered = g_signal_connect(dlg, "response", G_CALLBACK(OnModalResponse), &end);
  const gulong gone = g_signal_connect(dlg, "destroy", G_CALLBACK(OnModalDestroy), &end);
  gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
  gtk_widget_show(GTK_WIDGET(dlg));
  while (!end.done) {
    // Before the pump: the quit it starts waits for the thread that asked
    // for this window, which waits for its answer.
    if (SignalQuitReceived()) {
      gtk_dialog_response(dlg, giveUp);
      break;
    }
    MainPump();
    if (!end.done) MainLoopWait(WAIT_INFINITE);
  }
  // A destroyed window has lost its handlers already.
  for (gulong h : {answered, gone})
    if (g_signal_handler_is_connected(dlg, h)) g_signal_handler_disconnect(dlg, h);
  g_object_unref(dlg);
  if (!end.done) end.response = giveUp;
  return end.response;
}

namespace {
using desktop::GtkReady;

const char* ButtonLabel(int id) {
  switch (id) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "キャンセル";
    case IDABORT:
      return "中止(_A)";
    case IDRETRY:
      return "再試行(_R)";
    case IDIGNORE:
      return "無視(_I)";
    case IDYES:
      return "はい(_Y)";
    case IDNO:
      return "いいえ(_N)";
    default:
      return "?";
  }
}

// What a box's keys answer, as the original platform's boxes take them:
// a button's mnemonic letter without Alt, Enter the focused (at first the
// default) button, Escape Cancel, or OK on a box whose only way out is OK;
// Escape on a box without either does nothing.
struct BoxKeys {
  std::vector<int> buttons;
  int def;
};

gboolean OnBoxKey(GtkWidget* dlg, GdkEventKey* e, gpointer data) {
  const BoxKeys& k = *static_cast<const BoxKeys*>(data);
  if (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
  auto has = [&](int id) { return std::find(k.buttons.begin(), k.buttons.end(), id) != k.buttons.end(); };
  switch (e->keyval) {
    case GDK_KEY_Escape:
      if (has(IDCANCEL))
        gtk_dialog_response(GTK_DIALOG(dlg), IDCANCEL);
      else if (k.buttons.size() == 1 && has(IDOK))
        gtk_dialog_response(GTK_DIALOG(dlg), IDOK);
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dlg));
      int r = focus ? gtk_dialog_get_response_for_widget(GTK_DIALOG(dlg), focus) : GTK_RESPONSE_NONE;
      gtk_dialog_response(GTK_DIALOG(dlg), r > 0 ? r : k.def);
      return TRUE;
    }
    default:
      break;
  }
  gunichar ch = g_unichar_tolower(gdk_keyval_to_unicode(e->keyval));
  if (!ch) return FALSE;
  for (int id : k.buttons)
    if (desktop::MnemonicOf(ButtonLabel(id)) == ch) {
      gtk_dialog_response(GTK_DIALOG(dlg), id);
      return TRUE;
    }
  return FALSE;
}

}  // namespace

namespace {

int DesktopBox(Hwnd owner, const std::string& textSjis, const std::string& captionSjis, uint32_t style) {
  std::string text = SjisToUtf8(textSjis);
  std::string caption = SjisToUtf8(captionSjis);
  int def = MessageBoxDefault(style);
  if (!IsMainThread() || !GtkReady()) {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    // Nobody can answer.
    return MessageBoxGiveUp(style);
  }
  GtkMessageType type = GTK_MESSAGE_OTHER;
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
      type = GTK_MESSAGE_ERROR;
      break;
    case MB_ICONQUESTION:
      type = GTK_MESSAGE_QUESTION;
      break;
    case MB_ICONEXCLAMATION:
      type = GTK_MESSAGE_WARNING;
      break;
    case MB_ICONASTERISK:
      type = GTK_MESSAGE_INFO;
      break;
  }
  GtkWidget* dlg = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", text.c_str());
  desktop::WindowOnScreenWatch(dlg);
  gtk_window_set_title(GTK_WINDOW(dlg), caption.c_str());
  gtk_window_set_resizable(GTK_WINDOW(dlg), FALSE);
  desktop::WindowFixedSizeSet(dlg, true);
  BoxKeys keys{{}, def};
  for (int id : MessageBoxButtons(style)) {
    GtkWidget* b = gtk_dialog_add_button(GTK_DIALOG(dlg), ButtonLabel(id), id);
    keys.buttons.push_back(id);
    if (id == def) gtk_widget_grab_focus(b);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), def);
  // The text and the buttons keep the dialogs' margin from the edges and
  // from each other, and the box is wide enough for its whole title.
  const int32_t margin = DialogScaleFor(kBoxPointSize, DisplayDpi(owner)).Apply(kDialogMarginPixels);
  gtk_container_set_border_width(GTK_CONTAINER(dlg), static_cast<guint>(margin));
  gtk_box_set_spacing(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), margin);
  GtkRequisition natural;
  gtk_widget_get_preferred_size(dlg, nullptr, &natural);
  const int32_t titleWidth = desktop::TitleWidthNeeded(dlg, caption);
  if (natural.width < titleWidth) gtk_widget_set_size_request(dlg, titleWidth, -1);
  g_signal_connect(dlg, "key-press-event", G_CALLBACK(OnBoxKey), &keys);
  // Centred over the owner (the main window when none is named).
  GtkRequisition size;
  gtk_widget_get_preferred_size(dlg, nullptr, &size);
  desktop::WindowCentreOver(GTK_WINDOW(dlg), owner ? owner : MainWindowGet(), size.width, size.height);
  desktop::ModalPush(dlg);
  int r = desktop::ModalRun(GTK_DIALOG(dlg), MessageBoxGiveUp(style));
  desktop::ModalPop(dlg);
  gtk_widget_destroy(dlg);
  while (gtk_events_pending()) gtk_main_iteration();
  // Closing the box by its title bar answers Cancel where there is one.
  if (r < 0) {
    auto b = MessageBoxButtons(style);
    bool hasCancel = false;
    for (int id : b) hasCancel |= id == IDCANCEL;
    r = hasCancel ? IDCANCEL : (b.size() == 1 ? b[0] : def);
  }
  return r;
}

void DesktopWake() { g_main_context_wakeup(nullptr); }

Backend Make() {
  Backend b;
  b.name = "desktop";
  b.start = desktop::FrameStart;
  b.window = {DesktopBox, desktop::MainLoopWait, DesktopWake};
  b.frame = desktop::FrameEntries();
  b.dialog = desktop::DialogEntries();
  b.cursor = desktop::CursorEntries();
  b.menuChanged = desktop::MenuEntry();
  b.canvasPresented = desktop::CanvasEntry();
  b.audio = desktop::AudioEntries();
  b.video = desktop::VideoEntry();
  return b;
}

}  // namespace

const Backend& DesktopBackend() {
  static const Backend b = Make();
  return b;
}
}  // namespace plat
