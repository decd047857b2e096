// The desktop back end's dialogs: a GTK 3 window mirrors the dialog model.
// The model stays the truth: after anything the dialog's loop wakes for
// (the user's input, the procedure's timers, the main loop's work, which
// may run the procedure) the widgets of the controls whose model changed
// are brought in line with it (dialog_mirror_gtk.cpp, one record per
// control), and what the user does goes into the model and on to the
// dialog procedure as the messages it expects. This file is the window
// around the controls: its client area, its font, its place and size, the
// loop with the dialog's timers and keys, and the file chooser. Every control
// of the template is built (labels without an id too) and given exactly its
// template rectangle scaled by the dialog's font, whatever size GTK would
// like, so controls that are apart in the template stay apart on the screen.
// Without a display the plain runner of the model is used (the dialog is
// cancelled).
#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/desktop/backend_gtk.h"
#include "platform/desktop/dialog_mirror_gtk.h"
#include "platform/desktop/gtk_shared.h"
#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/font.h"
#include "platform/frame.h"
#include "platform/msgbox.h"
#include "platform/signal.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace plat {
namespace {

using desktop::FrameWidget;
using desktop::Mirror;
using desktop::MnemonicLabel;
using desktop::MnemonicOf;
using desktop::ModalPop;
using desktop::ModalPush;

// The dialog's client area: a fixed container that asks for the dialog's
// size and gives each child exactly the rectangle stored on it ("qz-rect",
// client coordinates), never GTK's preferred size.
struct QzArea {
  GtkFixed parent;
};
struct QzAreaClass {
  GtkFixedClass parentClass;
};

GType QzAreaType();

void AreaWidth(GtkWidget* w, gint* min, gint* nat) {
  *min = *nat = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "qz-w"));
}
void AreaHeight(GtkWidget* w, gint* min, gint* nat) {
  *min = *nat = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "qz-h"));
}

void AreaAllocate(GtkWidget* w, GtkAllocation* a) {
  gtk_widget_set_allocation(w, a);
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* k = kids; k; k = k->next) {
    GtkWidget* c = GTK_WIDGET(k->data);
    auto* r = static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(c), "qz-rect"));
    if (!r || !gtk_widget_get_visible(c)) continue;
    GtkRequisition req;
    gtk_widget_get_preferred_size(c, &req, nullptr);  // GTK wants it asked before an allocation
    GtkAllocation ca{a->x + r->x, a->y + r->y, std::max(r->width, 1), std::max(r->height, 1)};
    gtk_widget_size_allocate(c, &ca);
  }
  g_list_free(kids);
}

void AreaClassInit(gpointer klass, gpointer) {
  GtkWidgetClass* wc = GTK_WIDGET_CLASS(klass);
  wc->get_preferred_width = AreaWidth;
  wc->get_preferred_height = AreaHeight;
  wc->size_allocate = AreaAllocate;
}

GType QzAreaType() {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(QzAreaClass);
    info.class_init = AreaClassInit;
    info.instance_size = sizeof(QzArea);
    type = g_type_register_static(GTK_TYPE_FIXED, "QzDialogArea", &info, GTypeFlags(0));
  }
  return type;
}

void AreaSizeSet(GtkWidget* area, int32_t w, int32_t h) {
  g_object_set_data(G_OBJECT(area), "qz-w", GINT_TO_POINTER(std::max(w, 1)));
  g_object_set_data(G_OBJECT(area), "qz-h", GINT_TO_POINTER(std::max(h, 1)));
}

// The rendering of the dialog's texts: slight hinting, as desktops set it.
// The full hinting an X server without a settings daemon gets breaks the
// thin strokes of a mincho face at a dialog's size (the Ｓ of "ＭＳ 明朝").
cairo_font_options_t* TextOptionsMake(GtkWidget* window) {
  const cairo_font_options_t* screen = gdk_screen_get_font_options(gtk_widget_get_screen(window));
  cairo_font_options_t* o = screen ? cairo_font_options_copy(screen) : cairo_font_options_create();
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  return o;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Hwnd dlg = static_cast<Hwnd>(reinterpret_cast<intptr_t>(data));
  DialogSend(dlg, WM_COMMAND, MakeLong(IDCANCEL, BN_CLICKED), DialogItem(dlg, IDCANCEL));
  return TRUE;  // the model decides when the dialog goes
}

// Brings the window in line with the model: the dialog's size and place,
// then its controls (ControlsSync). Nothing is touched while nothing
// changed.
void Sync(Mirror& m) {
  ++m.passes;
  m.syncing = true;
  WinRect dr;
  WindowRectGet(m.dlg, dr);
  bool moved = false;
  int32_t w0 = m.scale.Apply(std::max(dr.Width(), 1)), h0 = m.scale.Apply(std::max(dr.Height(), 1));
  if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(m.fixed), "qz-w")) != w0 ||
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(m.fixed), "qz-h")) != h0) {
    AreaSizeSet(m.fixed, w0, h0);
    gtk_window_resize(GTK_WINDOW(m.window), w0, h0);
    moved = true;
  }
  // The model's place (a procedure may move its dialog) at the scaled size,
  // keeping the centre.
  WinRect& shown = *static_cast<WinRect*>(g_object_get_data(G_OBJECT(m.window), "qz-placed"));
  if (!(shown == dr)) {
    shown = dr;
    gtk_window_move(GTK_WINDOW(m.window), dr.left + (dr.Width() - w0) / 2, dr.top + (dr.Height() - h0) / 2);
  }
  desktop::ControlsSync(m, dr, moved);
  if (moved) gtk_widget_queue_resize(m.fixed);
  m.syncing = false;
}

// One pass of the dialog's loop, after anything woke it: the main loop's
// work, the dialog's timers that are due, the widgets brought in line with
// what the procedure changed. Returns how long the loop may sleep before
// the next timer is due (WAIT_INFINITE: until something comes).
uint32_t Pass(Mirror& m) {
  // Before the pump: the quit it starts would wait for this dialog's end.
  if (SignalQuitReceived()) {
    DialogCancel(m.dlg);
    return 0;
  }
  MainPump();
  uint32_t now = TickCount();
  for (auto& [id, due] : m.timerDue) {
    uint32_t ms = DialogTimerInterval(m.dlg, id);
    if (ms == 0) continue;
    if (static_cast<int32_t>(now - due) >= 0) {
      due = now + ms;
      DialogSend(m.dlg, WM_TIMER, id, 0);
    }
  }
  // Timers the procedure set or killed since the last pass.
  now = TickCount();
  uint32_t sleep = WAIT_INFINITE;
  for (uint32_t id = 1; id < 64; ++id) {
    const uint32_t ms = DialogTimerInterval(m.dlg, id);
    if (!ms) {
      m.timerDue.erase(id);
      continue;
    }
    const uint32_t due = m.timerDue.try_emplace(id, now + ms).first->second;
    const int32_t left = static_cast<int32_t>(due - now);
    sleep = std::min(sleep, static_cast<uint32_t>(std::max(left, 0)));
  }
  if (!DialogEnded(m.dlg)) Sync(m);
  return sleep;
}

int32_t GtkDpi(Hwnd);

// The control of a widget, or of the control widget that holds it.
Hwnd ControlOfWidget(GtkWidget* w) {
  for (; w; w = gtk_widget_get_parent(w))
    if (Hwnd h = desktop::HandleOf(w)) return h;
  return 0;
}

// Keys as the original platform's dialog boxes take them: Escape is Cancel,
// Enter the focused push button or else OK, and a mnemonic letter without
// Alt presses its button (unless an edit has the focus and wants the letter).
gboolean OnDialogKey(GtkWidget* win, GdkEventKey* e, gpointer data) {
  Mirror& m = *static_cast<Mirror*>(data);
  if (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(win));
  Hwnd focusCtl = ControlOfWidget(focus);
  ControlKind fk = ControlKind::Static;
  bool hasFocusCtl = focusCtl && ControlKindGet(focusCtl, fk);
  switch (e->keyval) {
    case GDK_KEY_Escape:
      DialogSend(m.dlg, WM_COMMAND, MakeLong(IDCANCEL, BN_CLICKED), DialogItem(m.dlg, IDCANCEL));
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      if (hasFocusCtl && fk == ControlKind::Button) {
        desktop::Command(focusCtl, BN_CLICKED);
      } else {
        DialogSend(m.dlg, WM_COMMAND, MakeLong(IDOK, BN_CLICKED), DialogItem(m.dlg, IDOK));
      }
      return TRUE;
    default:
      break;
  }
  gunichar ch = g_unichar_tolower(gdk_keyval_to_unicode(e->keyval));
  if (!ch || !g_unichar_isgraph(ch)) return FALSE;
  if (hasFocusCtl && (fk == ControlKind::Edit || fk == ControlKind::UpDown)) return FALSE;
  std::vector<Hwnd> order = DialogControls(m.dlg);
  for (size_t i = 0; i < order.size(); ++i) {
    ControlState s;
    if (!ControlStateGet(order[i], s) || !s.visible || !s.enabled) continue;
    if (MnemonicOf(MnemonicLabel(s.text).c_str()) != ch) continue;
    auto it = m.controls.find(order[i]);
    if (it == m.controls.end()) continue;
    GtkWidget* in = it->second.inner;
    if (s.kind == ControlKind::Static) {
      // A label's letter moves the focus to the control after it.
      for (size_t j = i + 1; j < order.size(); ++j) {
        auto next = m.controls.find(order[j]);
        if (next != m.controls.end() && gtk_widget_get_can_focus(next->second.inner)) {
          gtk_widget_grab_focus(next->second.inner);
          break;
        }
      }
    } else {
      gtk_widget_grab_focus(in);
      if (GTK_IS_BUTTON(in)) gtk_button_clicked(GTK_BUTTON(in));
    }
    return TRUE;
  }
  return FALSE;
}

// The characters of a dialog's texts: its title, its controls' texts and
// list rows (mnemonic marks and line breaks aside).
FcCharSet* DialogChars(Hwnd dlg, const DialogTemplate& t) {
  std::string all = t.title;
  for (Hwnd ctl : DialogControls(dlg)) {
    ControlState s;
    if (!ControlStateGet(ctl, s)) continue;
    all += s.text;
    for (const std::string& item : s.items) all += item;
  }
  FcCharSet* set = FcCharSetCreate();
  const std::string utf8 = SjisToUtf8(all);
  for (const gchar* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar ch = g_utf8_get_char(p);
    if (g_unichar_isgraph(ch) && ch != '&') FcCharSetAddChar(set, ch);
  }
  return set;
}

// fontconfig's face for a family (empty: for the characters alone) that has
// every character of `chars`; empty when none has them all.
std::string CoveringFamily(const std::string& family, FcCharSet* chars) {
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.empty() ? "sans-serif" : family.c_str()));
  FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  if (family.empty()) FcPatternAddCharSet(p, FC_CHARSET, chars);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult res;
  FcPattern* m = FcFontMatch(nullptr, p, &res);
  FcPatternDestroy(p);
  std::string out;
  FcChar8* name = nullptr;
  FcCharSet* has = nullptr;
  if (m && FcPatternGetString(m, FC_FAMILY, 0, &name) == FcResultMatch &&
      FcPatternGetCharSet(m, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetIsSubset(chars, has)) {
    out = reinterpret_cast<const char*>(name);
    // A match for a family counts only when it is that family.
    if (!family.empty() && g_ascii_strcasecmp(out.c_str(), family.c_str()) != 0) out.clear();
  }
  if (m) FcPatternDestroy(m);
  return out;
}

// The face the dialog's texts are drawn in: the template's face as the
// engine resolves it, when that has every character of the texts; else
// fontconfig's match for the texts themselves, as a message box's text gets.
std::string DialogFamily(Hwnd dlg, const DialogTemplate& t, const DialogScale& sc) {
  std::string face;
  LogFont lf;
  lf.height = -sc.fontPixels;
  lf.charSet = SHIFTJIS_CHARSET;
  for (size_t i = 0; i < t.font.size() && i + 1 < sizeof lf.faceName; ++i) lf.faceName[i] = t.font[i];
  if (Font* f = FontCreate(lf)) {
    face = SjisToUtf8(FontFaceName(f));
    FontDelete(f);
  }
  FcCharSet* chars = DialogChars(dlg, t);
  std::string family = face.empty() ? std::string() : CoveringFamily(face, chars);
  if (family.empty()) family = CoveringFamily("", chars);
  FcCharSetDestroy(chars);
  if (family.empty()) family = face.empty() ? "sans-serif" : face;
  return family.find('"') == std::string::npos ? family : "sans-serif";
}

// The dialog's font: its face (above) at the pixel height the scale is made
// from, for every widget of the window.
GtkCssProvider* DialogCss(const std::string& family, const DialogScale& sc) {
  std::string css = ".qz-dialog { font-family: \"" + family + "\"; font-size: " + std::to_string(sc.fontPixels) +
                    "px; }\n"
                    ".qz-dialog button { padding: 0px 4px; min-height: 0px; min-width: 0px; }\n"
                    ".qz-dialog entry, .qz-dialog spinbutton { padding: 0px 2px; min-height: 0px; }\n"
                    ".qz-dialog spinbutton button { padding: 0px 2px; }\n"
                    ".qz-dialog scale { padding: 0px; min-height: 0px; }\n";
  GtkCssProvider* p = gtk_css_provider_new();
  gtk_css_provider_load_from_data(p, css.c_str(), -1, nullptr);
  return p;
}

void GtkRunner(Hwnd dlg) {
  if (!IsMainThread() || !desktop::GtkReady()) {
    DialogSend(dlg, WM_COMMAND, MakeLong(IDCANCEL, BN_CLICKED), DialogItem(dlg, IDCANCEL));
    return;
  }
  Mirror m;
  Mirror* outer = desktop::CurrentMirrorSwap(&m);
  m.dlg = dlg;
  DialogTemplate t;
  DialogTemplateOf(dlg, t);
  m.scale = DialogScaleFor(t.pointSize, GtkDpi(dlg));
  m.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  desktop::WindowOnScreenWatch(m.window);
  gtk_window_set_title(GTK_WINDOW(m.window), SjisToUtf8(t.title).c_str());
  gtk_window_set_modal(GTK_WINDOW(m.window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(m.window), FALSE);
  desktop::WindowFixedSizeSet(m.window, true);
  gtk_window_set_type_hint(GTK_WINDOW(m.window), GDK_WINDOW_TYPE_HINT_DIALOG);
  // The model's place is the window's own, not that of a window manager's
  // frame around it (whose title bar would push it down).
  gtk_window_set_gravity(GTK_WINDOW(m.window), GDK_GRAVITY_STATIC);
  m.family = DialogFamily(dlg, t, m.scale);
  m.css = DialogCss(m.family, m.scale);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(m.window), GTK_STYLE_PROVIDER(m.css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(gtk_widget_get_style_context(m.window), "qz-dialog");
  WinRect placed{};
  g_object_set_data(G_OBJECT(m.window), "qz-placed", &placed);
  g_object_set_data(G_OBJECT(m.window), "qz-dlg", reinterpret_cast<gpointer>(dlg));
  m.fixed = GTK_WIDGET(g_object_new(QzAreaType(), nullptr));
  gtk_container_add(GTK_CONTAINER(m.window), m.fixed);
  WinRect r;
  WindowRectGet(dlg, r);
  AreaSizeSet(m.fixed, m.scale.Apply(std::max(r.Width(), 1)), m.scale.Apply(std::max(r.Height(), 1)));
  m.textOptions = TextOptionsMake(m.window);
  std::vector<Hwnd> order = DialogControls(dlg);
  for (size_t i = 0; i < order.size() && i < t.controls.size(); ++i) {
    ControlState s;
    if (ControlStateGet(order[i], s)) desktop::ControlBuild(m, order[i], s, t.controls[i]);
  }
  desktop::TextOptionsApply(m.window, m.textOptions);
  if (GtkWidget* top = FrameWidget(DialogParent(dlg)))
    gtk_window_set_transient_for(GTK_WINDOW(m.window), GTK_WINDOW(top));
  g_signal_connect(m.window, "delete-event", G_CALLBACK(OnDelete), reinterpret_cast<gpointer>(dlg));
  g_signal_connect(m.window, "key-press-event", G_CALLBACK(OnDialogKey), &m);
  Sync(m);  // size and place before the window is mapped
  gtk_widget_show_all(m.window);
  for (auto& [ctl, c] : m.controls) c.synced.reset();
  m.focus = 0;
  Sync(m);  // controls the procedure hid
  ModalPush(m.window);
  // Each wake-up (an event, a send or post from another thread, a timer of
  // the dialog) makes one pass; between them the loop sleeps.
  for (;;) {
    const uint32_t sleep = Pass(m);
    if (DialogEnded(dlg)) break;
    desktop::MainLoopWait(sleep);
  }
  ModalPop(m.window);
  gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(m.window), GTK_STYLE_PROVIDER(m.css));
  g_object_unref(m.css);
  gtk_widget_destroy(m.window);
  cairo_font_options_destroy(m.textOptions);
  while (gtk_events_pending()) gtk_main_iteration();
  desktop::CurrentMirrorSwap(outer);
}

// The owner's rectangle for centring: the frame where it is on the screen,
// or as the frame model keeps it until it is there.
bool FrameWindowRect(Hwnd wnd, WinRect& out) {
  if (desktop::FrameScreenRect(wnd, out)) return true;
  FrameRect r;
  if (!FrameRectGet(wnd, r)) return false;
  out = {r.left, r.top, r.right, r.bottom};
  return true;
}

// A chosen host path as an engine path: the drive whose folder holds it
// (the longest such folder wins), the rest with backslashes, in Shift-JIS.
// Empty when no drive holds it or a name has no Shift-JIS form.
std::string EnginePathOf(const std::string& host) {
  std::string best;
  char letter = 0;
  for (char l : DriveLetters()) {
    std::string root = DriveHostGet(l);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty() || host.compare(0, root.size(), root) != 0) continue;
    if (host.size() > root.size() && host[root.size()] != '/' && root != "/") continue;
    if (root.size() > best.size()) {
      best = root;
      letter = l;
    }
  }
  if (!letter) return {};
  std::string rest = host.substr(best == "/" ? 1 : best.size());
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  std::string sjis = Utf8ToSjis(rest);
  if (SjisToUtf8(sjis) != rest) return {};  // not every character has a Shift-JIS form
  return std::string(1, letter) + ":\\" + sjis;
}

// GetOpenFileName's form: an existing file, the filters of the list with
// their patterns matched without regard to ASCII case.
int32_t GtkChooser(const backend::FileChooserRequest& req, std::string& out) {
  if (!desktop::GtkReady()) return 0;
  const std::string title = req.title.empty() ? std::string("開く") : SjisToUtf8(req.title);
  GtkWidget* dlg = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                               GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dlg);
  gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
  gtk_window_set_position(GTK_WINDOW(dlg), GTK_WIN_POS_CENTER);
  std::string hostFolder;
  if (!req.folder.empty() && PathToHost(req.folder, hostFolder)) {
    gtk_file_chooser_set_current_folder(chooser, hostFolder.c_str());
    std::string hostFile;
    if (!req.initialName.empty() && PathToHost(req.folder + "\\" + req.initialName, hostFile))
      gtk_file_chooser_select_filename(chooser, hostFile.c_str());
  }
  for (const auto& [name, patterns] : req.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, SjisToUtf8(name).c_str());
    size_t at = 0;
    while (at <= patterns.size()) {
      size_t end = patterns.find(';', at);
      if (end == std::string::npos) end = patterns.size();
      std::string p = SjisToUtf8(patterns.substr(at, end - at));
      if (!p.empty()) {
        // "*.QX2" matches "main.qx2" too, as on the original system.
        std::string glob;
        for (char c : p) {
          const char lo = static_cast<char>(g_ascii_tolower(c)), up = static_cast<char>(g_ascii_toupper(c));
          glob += lo != up ? std::string("[") + lo + up + "]" : std::string(1, c);
        }
        gtk_file_filter_add_pattern(f, glob.c_str());
      }
      at = end + 1;
    }
    gtk_file_chooser_add_filter(chooser, f);
  }
  int32_t result = 0;
  // The main loop's work goes on while the chooser is open; a stop signal
  // cancels it.
  const gint response = desktop::ModalRun(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      out = EnginePathOf(file);
      g_free(file);
      result = out.empty() ? 0 : 1;
    }
  }
  gtk_widget_destroy(dlg);
  while (gtk_events_pending()) gtk_main_iteration();
  return result;
}

int32_t GtkDpi(Hwnd) {
  if (!desktop::GtkReady()) return 96;
  GdkScreen* s = gdk_screen_get_default();
  double dpi = s ? gdk_screen_get_resolution(s) : -1;
  return dpi > 0 ? static_cast<int32_t>(dpi + 0.5) : 96;
}

}  // namespace

namespace desktop {
backend::DialogOps DialogEntries() { return {GtkRunner, GtkDpi, FrameWindowRect, GtkChooser}; }
}  // namespace desktop

}  // namespace plat
