// The desktop back end's dialogs: a GTK 3 window mirrors the dialog model.
// The model stays the truth: after anything the dialog's loop wakes for
// (the user's input, the procedure's timers, the main loop's work, which
// may run the procedure) the widgets of the controls whose model changed
// are brought in line with it (the others are left alone, so an open list
// stays GTK's own), and what the user does goes into the model and on to
// the dialog procedure as the messages it expects. Every control of the
// template is built (labels without an id too) and given exactly its template
// rectangle scaled by the dialog's font, whatever size GTK would like, so
// controls that are apart in the template stay apart on the screen. Without
// a display the plain runner of the model is used (the dialog is cancelled).
#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/desktop/backend_gtk.h"
#include "platform/desktop/gtk_shared.h"
#include "platform/desktop_probe.h"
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
using desktop::MnemonicLabel;
using desktop::MnemonicOf;
using desktop::ModalPop;
using desktop::ModalPush;

struct Mirror {
  Hwnd dlg = 0;
  DialogScale scale;
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  GtkCssProvider* css = nullptr;
  std::map<Hwnd, GtkWidget*> widgets;             // the widget placed in the fixed area
  std::map<Hwnd, GtkWidget*> inner;               // the widget that holds the value (text view, entry, ...)
  std::map<uint32_t, uint32_t> timerDue;          // timer id -> next tick count
  std::map<Hwnd, std::vector<uint8_t>> drawn;     // owner-drawn: the picture last painted
  std::map<Hwnd, uint32_t> redraws;               // owner-drawn: the repaints asked for so far
  std::map<Hwnd, uint32_t> synced;                // the change count each control was last brought in line at
  std::map<Hwnd, std::vector<std::string>> rows;  // lists: the rows shown (Shift-JIS)
  std::map<Hwnd, uint32_t> rowBuilds;             // lists: how often their rows were made
  Hwnd focus = 0;                                 // the model's focus last given to a widget
  uint32_t passes = 0;                            // Sync passes so far
  std::string family;                             // the face of the texts (UTF-8)
  cairo_font_options_t* textOptions = nullptr;    // their rendering
  bool syncing = false;
};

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

// A control's place: its rectangle in the dialog's client area, each edge
// scaled (so neighbours that touch in the template still touch). True when
// it changed.
bool PlaceSet(GtkWidget* w, const DialogScale& sc, const WinRect& client) {
  GdkRectangle r{sc.Apply(client.left), sc.Apply(client.top), 0, 0};
  r.width = sc.Apply(client.right) - r.x;
  r.height = sc.Apply(client.bottom) - r.y;
  auto* old = static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(w), "qz-rect"));
  if (old && old->x == r.x && old->y == r.y && old->width == r.width && old->height == r.height) return false;
  auto* keep = g_new(GdkRectangle, 1);
  *keep = r;
  g_object_set_data_full(G_OBJECT(w), "qz-rect", keep, g_free);
  return true;
}

Mirror* g_current = nullptr;

// The rendering of the dialog's texts: slight hinting, as desktops set it.
// The full hinting an X server without a settings daemon gets breaks the
// thin strokes of a mincho face at a dialog's size (the Ｓ of "ＭＳ 明朝").
cairo_font_options_t* TextOptionsMake(GtkWidget* window) {
  const cairo_font_options_t* screen = gdk_screen_get_font_options(gtk_widget_get_screen(window));
  cairo_font_options_t* o = screen ? cairo_font_options_copy(screen) : cairo_font_options_create();
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  return o;
}

// Gives a widget and everything inside it (a button's label, a list's
// rows) the dialog's text rendering.
void TextOptionsApply(GtkWidget* w, gpointer options) {
  const auto* o = static_cast<const cairo_font_options_t*>(options);
  const cairo_font_options_t* had = gtk_widget_get_font_options(w);
  if (!had || !cairo_font_options_equal(had, o)) gtk_widget_set_font_options(w, o);
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), TextOptionsApply, options);
}

// A list's open rows are a window of their own.
GtkWidget* ListPopup(GtkWidget* combo) {
  AtkObject* a = GTK_IS_COMBO_BOX(combo) ? gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(combo)) : nullptr;
  return a && GTK_IS_ACCESSIBLE(a) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(a)) : nullptr;
}

Hwnd HandleOf(GtkWidget* w) {
  return static_cast<Hwnd>(reinterpret_cast<intptr_t>(g_object_get_data(G_OBJECT(w), "qz-ctl")));
}

void Command(Hwnd ctl, uint32_t code) {
  Hwnd dlg = ControlDialog(ctl);
  if (DialogEnded(dlg)) return;  // focus changes while the window goes
  DialogSend(dlg, WM_COMMAND, MakeLong(static_cast<uint32_t>(ControlId(ctl)), code), ctl);
}

void OnClicked(GtkWidget* w, gpointer) {
  if (g_current && g_current->syncing) return;
  Hwnd ctl = HandleOf(w);
  ControlKind kind;
  if (!ControlKindGet(ctl, kind)) return;
  Hwnd dlg = ControlDialog(ctl);
  int32_t id = ControlId(ctl);
  if (kind == ControlKind::Check) ButtonCheckSet(dlg, id, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)));
  if (kind == ControlKind::Radio) ButtonCheckSet(dlg, id, 1);
  Command(ctl, BN_CLICKED);
}

void OnScale(GtkRange* r, gpointer) {
  if (g_current && g_current->syncing) return;
  Hwnd ctl = HandleOf(GTK_WIDGET(r));
  ControlPosSet(ctl, static_cast<int32_t>(gtk_range_get_value(r)));
  uint32_t p = static_cast<uint32_t>(ControlPos(ctl));
  DialogSend(ControlDialog(ctl), WM_HSCROLL, MakeLong(SB_THUMBTRACK, p), ctl);
}

gboolean OnScaleRelease(GtkWidget* w, GdkEvent*, gpointer) {
  Hwnd ctl = HandleOf(w);
  uint32_t p = static_cast<uint32_t>(ControlPos(ctl));
  DialogSend(ControlDialog(ctl), WM_HSCROLL, MakeLong(SB_THUMBPOSITION, p), ctl);
  DialogSend(ControlDialog(ctl), WM_HSCROLL, MakeLong(SB_ENDSCROLL, 0), ctl);
  return FALSE;
}

uint32_t VkOf(guint key) {
  switch (key) {
    case GDK_KEY_Page_Up:
      return VKEY_PRIOR;
    case GDK_KEY_Page_Down:
      return VKEY_NEXT;
    case GDK_KEY_End:
      return VKEY_END;
    case GDK_KEY_Home:
      return VKEY_HOME;
    case GDK_KEY_Left:
      return VKEY_LEFT;
    case GDK_KEY_Up:
      return VKEY_UP;
    case GDK_KEY_Right:
      return VKEY_RIGHT;
    case GDK_KEY_Down:
      return VKEY_DOWN;
    default:
      return 0;
  }
}

// Slider keys go through the control's procedure (which a program may have
// replaced), not GTK's own handling.
gboolean OnScaleKey(GtkWidget* w, GdkEventKey* e, gpointer) {
  uint32_t vk = VkOf(e->keyval);
  if (!vk) return FALSE;
  ControlSend(HandleOf(w), e->type == GDK_KEY_PRESS ? WM_KEYDOWN : WM_KEYUP, vk, 1);
  return TRUE;
}

gboolean OnScroll(GtkRange* r, GtkScrollType type, gdouble value, gpointer) {
  Hwnd ctl = HandleOf(GTK_WIDGET(r));
  uint32_t code = SB_THUMBTRACK;
  switch (type) {
    case GTK_SCROLL_STEP_BACKWARD:
    case GTK_SCROLL_STEP_UP:
      code = SB_CODE_LINEUP;
      break;
    case GTK_SCROLL_STEP_FORWARD:
    case GTK_SCROLL_STEP_DOWN:
      code = SB_CODE_LINEDOWN;
      break;
    case GTK_SCROLL_PAGE_BACKWARD:
    case GTK_SCROLL_PAGE_UP:
      code = SB_CODE_PAGEUP;
      break;
    case GTK_SCROLL_PAGE_FORWARD:
    case GTK_SCROLL_PAGE_DOWN:
      code = SB_CODE_PAGEDOWN;
      break;
    case GTK_SCROLL_START:
      code = SB_CODE_TOP;
      break;
    case GTK_SCROLL_END:
      code = SB_CODE_BOTTOM;
      break;
    default:
      break;
  }
  int32_t lo = 0, hi = 0;
  ControlRange(ctl, lo, hi);
  int32_t v = static_cast<int32_t>(value);
  v = v < lo ? lo : v > hi ? hi : v;
  DialogTemplate t;
  bool vertical = false;
  if (DialogTemplateOf(ControlDialog(ctl), t))
    for (const ControlTemplate& c : t.controls)
      if (c.id == ControlId(ctl)) vertical = c.vertical;
  DialogSend(ControlDialog(ctl), vertical ? WM_VSCROLL : WM_HSCROLL, MakeLong(code, static_cast<uint32_t>(v)), ctl);
  return TRUE;  // the procedure moves the bar
}

void OnEntryChanged(GtkEditable* e, gpointer) {
  if (g_current && g_current->syncing) return;
  Hwnd ctl = HandleOf(GTK_WIDGET(e));
  ControlTextSet(ctl, Utf8ToSjis(gtk_entry_get_text(GTK_ENTRY(e))));
  Command(ctl, EN_CHANGE);
}

gboolean OnFocusOut(GtkWidget* w, GdkEvent*, gpointer) {
  Command(HandleOf(w), EN_KILLFOCUS);
  return FALSE;
}

gboolean OnFocusIn(GtkWidget* w, GdkEvent*, gpointer) {
  Hwnd ctl = HandleOf(w);
  FocusSet(ctl);
  ControlKind kind;
  if (ControlKindGet(ctl, kind) && kind == ControlKind::Edit) Command(ctl, EN_SETFOCUS);
  return FALSE;
}

void OnComboChanged(GtkComboBox* c, gpointer) {
  if (g_current && g_current->syncing) return;
  Hwnd ctl = HandleOf(GTK_WIDGET(c));
  ListSelSet(ctl, gtk_combo_box_get_active(c));
  Command(ctl, 1);  // CBN_SELCHANGE / LBN_SELCHANGE
}

void OnSpin(GtkSpinButton* b, gpointer) {
  if (g_current && g_current->syncing) return;
  Hwnd ctl = HandleOf(GTK_WIDGET(b));
  ControlPosSet(ctl, gtk_spin_button_get_value_as_int(b));
  uint32_t p = static_cast<uint32_t>(ControlPos(ctl));
  DialogSend(ControlDialog(ctl), WM_VSCROLL, MakeLong(SB_THUMBPOSITION, p), ctl);
}

// An owner-drawn static: the dialog procedure paints the widget's picture,
// which keeps what it showed before (the dialog's face colour at first).
gboolean OnOwnerDraw(GtkWidget* w, cairo_t* cr, gpointer data) {
  Mirror& m = *static_cast<Mirror*>(data);
  const Hwnd ctl = HandleOf(w);
  const int32_t width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  if (width <= 0 || height <= 0) return TRUE;
  const int32_t stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t>& bgr = m.drawn[ctl];
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
  if (bgr.size() != size) bgr.assign(size, 0xF0);
  DrawContext dc{bgr.data(), width, height, stride};
  ControlPaint(ctl, dc);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    uint8_t* out = cairo_image_surface_get_data(surface);
    const int32_t outStride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* src = bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
      auto* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * static_cast<size_t>(outStride));
      for (int32_t x = 0; x < width; ++x, src += 3)
        dst[x] = uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16;
    }
    cairo_surface_mark_dirty(surface);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
  }
  cairo_surface_destroy(surface);
  return TRUE;
}

void OnPopupShown(GObject* combo, GParamSpec*, gpointer data) {
  const Mirror& m = *static_cast<const Mirror*>(data);
  if (GtkWidget* rows = ListPopup(GTK_WIDGET(combo))) TextOptionsApply(rows, m.textOptions);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Hwnd dlg = static_cast<Hwnd>(reinterpret_cast<intptr_t>(data));
  DialogSend(dlg, WM_COMMAND, MakeLong(IDCANCEL, BN_CLICKED), DialogItem(dlg, IDCANCEL));
  return TRUE;  // the model decides when the dialog goes
}

GtkWidget* Build(Mirror& m, Hwnd ctl, const ControlState& s, const ControlTemplate& t) {
  GtkWidget* w = nullptr;
  GtkWidget* in = nullptr;
  std::string text = MnemonicLabel(s.text);
  switch (s.kind) {
    case ControlKind::Static:
      if (s.ownerDraw) {
        w = in = gtk_drawing_area_new();
        g_signal_connect(w, "draw", G_CALLBACK(OnOwnerDraw), &m);
        m.redraws[ctl] = ControlRedraws(ctl);
        break;
      }
      w = in = gtk_label_new(nullptr);
      gtk_label_set_text_with_mnemonic(GTK_LABEL(w), text.c_str());
      gtk_label_set_xalign(GTK_LABEL(w), 0);
      gtk_label_set_yalign(GTK_LABEL(w), 0);
      gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
      gtk_label_set_line_wrap_mode(GTK_LABEL(w), PANGO_WRAP_WORD_CHAR);
      break;
    case ControlKind::Button:
      w = in = gtk_button_new_with_mnemonic(text.c_str());
      g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), nullptr);
      break;
    case ControlKind::Check:
    case ControlKind::Radio:
      w = in = gtk_check_button_new_with_mnemonic(text.c_str());
      g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), nullptr);
      break;
    case ControlKind::Trackbar:
      w = in = gtk_scale_new_with_range(t.vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
      gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
      g_signal_connect(w, "value-changed", G_CALLBACK(OnScale), nullptr);
      g_signal_connect(w, "button-release-event", G_CALLBACK(OnScaleRelease), nullptr);
      g_signal_connect(w, "key-press-event", G_CALLBACK(OnScaleKey), nullptr);
      g_signal_connect(w, "key-release-event", G_CALLBACK(OnScaleKey), nullptr);
      break;
    case ControlKind::ScrollBar:
      w = in = gtk_scrollbar_new(t.vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                                 gtk_adjustment_new(0, 0, 1, 1, 1, 1));
      g_signal_connect(w, "change-value", G_CALLBACK(OnScroll), nullptr);
      break;
    case ControlKind::Edit:
      if (t.multiLine) {
        in = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(in), FALSE);
        w = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(w), in);
      } else {
        w = in = gtk_entry_new();
        g_signal_connect(w, "changed", G_CALLBACK(OnEntryChanged), nullptr);
      }
      break;
    case ControlKind::ListBox:
    case ControlKind::Combo:
      w = in = gtk_combo_box_text_new();
      g_signal_connect(w, "changed", G_CALLBACK(OnComboChanged), nullptr);
      g_signal_connect(w, "notify::popup-shown", G_CALLBACK(OnPopupShown), &m);
      break;
    case ControlKind::UpDown:
      w = in = gtk_spin_button_new_with_range(0, 100, 1);
      g_signal_connect(w, "value-changed", G_CALLBACK(OnSpin), nullptr);
      break;
  }
  g_object_set_data(G_OBJECT(in), "qz-ctl", reinterpret_cast<gpointer>(ctl));
  g_object_set_data(G_OBJECT(w), "qz-ctl", reinterpret_cast<gpointer>(ctl));
  g_signal_connect(in, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
  if (s.kind == ControlKind::Edit) g_signal_connect(in, "focus-out-event", G_CALLBACK(OnFocusOut), nullptr);
  WinRect dr;
  WindowRectGet(m.dlg, dr);
  PlaceSet(w, m.scale, {s.rect.left - dr.left, s.rect.top - dr.top, s.rect.right - dr.left, s.rect.bottom - dr.top});
  gtk_fixed_put(GTK_FIXED(m.fixed), w, 0, 0);
  m.widgets[ctl] = w;
  m.inner[ctl] = in;
  return w;
}

// Brings one control's widgets in line with the model; false when a part
// has to wait (an entry keeps what the user types while it has the focus).
bool ControlSync(Mirror& m, Hwnd ctl, const ControlState& s, const WinRect& dr, bool& moved) {
  GtkWidget* w = m.widgets[ctl];
  GtkWidget* in = m.inner[ctl];
  bool done = true;
  gtk_widget_set_visible(w, s.visible);
  gtk_widget_set_sensitive(w, s.enabled);
  moved |= PlaceSet(w, m.scale,
                    {s.rect.left - dr.left, s.rect.top - dr.top, s.rect.right - dr.left, s.rect.bottom - dr.top});
  std::string text = SjisToUtf8(s.text);
  std::string label = MnemonicLabel(s.text);
  switch (s.kind) {
    case ControlKind::Static:
      if (!s.ownerDraw && label != gtk_label_get_label(GTK_LABEL(in)))
        gtk_label_set_text_with_mnemonic(GTK_LABEL(in), label.c_str());
      break;
    case ControlKind::Button:
    case ControlKind::Check:
    case ControlKind::Radio:
      if (label != gtk_button_get_label(GTK_BUTTON(in))) gtk_button_set_label(GTK_BUTTON(in), label.c_str());
      if (s.kind != ControlKind::Button) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(in), s.check != 0);
      break;
    case ControlKind::Trackbar:
    case ControlKind::ScrollBar: {
      double hi = s.rangeMax > s.rangeMin ? s.rangeMax : s.rangeMin + 1;
      gtk_range_set_range(GTK_RANGE(in), s.rangeMin, hi + (s.kind == ControlKind::ScrollBar ? 1 : 0));
      if (s.kind == ControlKind::ScrollBar) {
        GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(in));
        gtk_adjustment_set_page_size(a, s.page > 0 ? s.page : 1);
      }
      gtk_range_set_value(GTK_RANGE(in), s.pos);
      break;
    }
    case ControlKind::Edit:
      if (GTK_IS_TEXT_VIEW(in)) {
        GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(in));
        GtkTextIter from, to;
        gtk_text_buffer_get_bounds(b, &from, &to);
        gchar* old = gtk_text_buffer_get_text(b, &from, &to, FALSE);
        if (text != old) gtk_text_buffer_set_text(b, text.c_str(), -1);
        if (EditScrolledToEnd(ctl)) {
          gtk_text_buffer_get_end_iter(b, &to);
          gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(in), &to, 0, FALSE, 0, 0);
        }
        g_free(old);
      } else if (text != gtk_entry_get_text(GTK_ENTRY(in))) {
        if (gtk_widget_has_focus(in)) {
          done = false;
        } else {
          gtk_entry_set_text(GTK_ENTRY(in), text.c_str());
        }
      }
      break;
    case ControlKind::UpDown:
      gtk_spin_button_set_range(GTK_SPIN_BUTTON(in), s.rangeMin, s.rangeMax);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(in), s.pos);
      break;
    case ControlKind::ListBox:
    case ControlKind::Combo: {
      // The rows are made again only when the list itself changed: an open
      // list keeps its lit row and the one the keys moved to.
      GtkComboBoxText* c = GTK_COMBO_BOX_TEXT(in);
      std::vector<std::string>& rows = m.rows[ctl];
      if (rows != s.items) {
        gtk_combo_box_text_remove_all(c);
        for (const std::string& item : s.items) gtk_combo_box_text_append_text(c, SjisToUtf8(item).c_str());
        rows = s.items;
        ++m.rowBuilds[ctl];
      }
      if (gtk_combo_box_get_active(GTK_COMBO_BOX(c)) != s.sel) gtk_combo_box_set_active(GTK_COMBO_BOX(c), s.sel);
      break;
    }
  }
  return done;
}

// Brings the widgets in line with the model: the dialog's size and place,
// the controls whose change count moved since they were last brought in
// line, owner-drawn ones asked to repaint, and the focus when the model
// moved it. Nothing is touched while nothing changed.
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
  for (auto& [ctl, w] : m.widgets) {
    auto asked = m.redraws.find(ctl);
    if (asked != m.redraws.end() && asked->second != ControlRedraws(ctl)) {
      asked->second = ControlRedraws(ctl);
      gtk_widget_queue_draw(m.inner[ctl]);
    }
    const uint32_t changes = ControlChanges(ctl);
    auto synced = m.synced.find(ctl);
    if (synced != m.synced.end() && synced->second == changes) continue;
    ControlState s;
    if (!ControlStateGet(ctl, s)) continue;
    if (ControlSync(m, ctl, s, dr, moved)) m.synced[ctl] = s.changes;
    TextOptionsApply(w, m.textOptions);  // a new label or new rows
    if (GtkWidget* rows = ListPopup(w)) TextOptionsApply(rows, m.textOptions);
  }
  Hwnd focus = FocusGet(m.dlg);
  if (focus != m.focus) {
    m.focus = focus;
    auto it = m.inner.find(focus);
    if (it != m.inner.end() && !gtk_widget_has_focus(it->second)) gtk_widget_grab_focus(it->second);
  }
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
    if (Hwnd h = HandleOf(w)) return h;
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
        Command(focusCtl, BN_CLICKED);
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
    auto it = m.inner.find(order[i]);
    if (it == m.inner.end()) continue;
    if (s.kind == ControlKind::Static) {
      // A label's letter moves the focus to the control after it.
      for (size_t j = i + 1; j < order.size(); ++j) {
        auto next = m.inner.find(order[j]);
        if (next != m.inner.end() && gtk_widget_get_can_focus(next->second)) {
          gtk_widget_grab_focus(next->second);
          break;
        }
      }
    } else {
      gtk_widget_grab_focus(it->second);
      if (GTK_IS_BUTTON(it->second)) gtk_button_clicked(GTK_BUTTON(it->second));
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
  Mirror* outer = g_current;
  g_current = &m;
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
    if (ControlStateGet(order[i], s)) Build(m, order[i], s, t.controls[i]);
  }
  TextOptionsApply(m.window, m.textOptions);
  if (GtkWidget* top = FrameWidget(DialogParent(dlg)))
    gtk_window_set_transient_for(GTK_WINDOW(m.window), GTK_WINDOW(top));
  g_signal_connect(m.window, "delete-event", G_CALLBACK(OnDelete), reinterpret_cast<gpointer>(dlg));
  g_signal_connect(m.window, "key-press-event", G_CALLBACK(OnDialogKey), &m);
  Sync(m);  // size and place before the window is mapped
  gtk_widget_show_all(m.window);
  m.synced.clear();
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
  g_current = outer;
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

std::vector<ProbeControl> ProbeDialog(Hwnd dlg) {
  std::vector<ProbeControl> out;
  Mirror* m = g_current;
  if (!m || m->dlg != dlg || !gtk_widget_get_mapped(m->window)) return out;
  GtkAllocation area;
  gtk_widget_get_allocation(m->fixed, &area);
  for (Hwnd ctl : DialogControls(dlg)) {
    auto it = m->widgets.find(ctl);
    if (it == m->widgets.end()) continue;
    ControlState s;
    ControlStateGet(ctl, s);
    ProbeControl p;
    p.ctl = ctl;
    p.id = s.id;
    p.kind = s.kind;
    p.visible = gtk_widget_get_mapped(it->second);
    GtkAllocation a;
    gtk_widget_get_allocation(it->second, &a);
    p.alloc = {a.x - area.x, a.y - area.y, a.x - area.x + a.width, a.y - area.y + a.height};
    GtkWidget* in = m->inner[ctl];
    GtkWidget* label = GTK_IS_LABEL(in) ? in : GTK_IS_BIN(in) ? gtk_bin_get_child(GTK_BIN(in)) : nullptr;
    if (label && GTK_IS_LABEL(label)) p.text = gtk_label_get_text(GTK_LABEL(label));
    out.push_back(std::move(p));
  }
  return out;
}

namespace {

// A widget's rectangle on the screen, wherever its window is.
bool WidgetScreenRect(GtkWidget* w, WinRect& out) {
  GtkWidget* top = gtk_widget_get_toplevel(w);
  GdkWindow* gw = top ? gtk_widget_get_window(top) : nullptr;
  gint x = 0, y = 0, ox = 0, oy = 0;
  if (!gw || !gtk_widget_get_mapped(w) || !gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y)) return false;
  gdk_window_get_origin(gw, &ox, &oy);
  out = {ox + x, oy + y, ox + x + gtk_widget_get_allocated_width(w), oy + y + gtk_widget_get_allocated_height(w)};
  return true;
}

// The list widget of a control of the innermost running dialog.
GtkWidget* ListWidget(Hwnd ctl) {
  Mirror* m = g_current;
  if (!m || m->dlg != ControlDialog(ctl)) return nullptr;
  auto it = m->inner.find(ctl);
  return it != m->inner.end() && GTK_IS_COMBO_BOX(it->second) ? it->second : nullptr;
}

}  // namespace

bool ProbeListGet(Hwnd ctl, ProbeList& out) {
  GtkWidget* combo = ListWidget(ctl);
  if (!combo) return false;
  out = ProbeList{};
  out.builds = g_current->rowBuilds[ctl];
  out.passes = g_current->passes;
  GtkWidget* popup = ListPopup(combo);
  out.open = popup && gtk_widget_get_mapped(popup);
  if (!out.open || !GTK_IS_MENU_SHELL(popup)) return true;
  GtkWidget* lit = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(popup));
  GList* items = gtk_container_get_children(GTK_CONTAINER(popup));
  for (GList* i = items; i; i = i->next) {
    WinRect r;
    if (!WidgetScreenRect(GTK_WIDGET(i->data), r)) r = {};
    if (i->data == lit) out.lit = static_cast<int32_t>(out.rows.size());
    out.rows.push_back(r);
  }
  g_list_free(items);
  return true;
}

bool ProbeControlText(Hwnd ctl, ProbeText& out) {
  Mirror* m = g_current;
  if (!m || m->dlg != ControlDialog(ctl) || !m->inner.count(ctl)) return false;
  GtkWidget* in = m->inner[ctl];
  GtkWidget* label = GTK_IS_LABEL(in) ? in : GTK_IS_BIN(in) ? gtk_bin_get_child(GTK_BIN(in)) : nullptr;
  if (!label || !GTK_IS_LABEL(label)) return false;
  out = ProbeText{};
  out.family = m->family;
  // The faces Pango really draws the text's runs in.
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next)
    for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
      PangoFont* f = static_cast<PangoGlyphItem*>(r->data)->item->analysis.font;
      PangoFontDescription* d = f ? pango_font_describe(f) : nullptr;
      const char* fam = d ? pango_font_description_get_family(d) : nullptr;
      if (fam && std::find(out.faces.begin(), out.faces.end(), fam) == out.faces.end()) out.faces.emplace_back(fam);
      if (d) pango_font_description_free(d);
    }
  const cairo_font_options_t* o = pango_cairo_context_get_font_options(pango_layout_get_context(layout));
  static const char* const kHinting[] = {"default", "none", "slight", "medium", "full"};
  const cairo_hint_style_t h = o ? cairo_font_options_get_hint_style(o) : CAIRO_HINT_STYLE_DEFAULT;
  out.hinting = h >= 0 && h <= CAIRO_HINT_STYLE_FULL ? kHinting[h] : "default";
  return true;
}

backend::DialogOps DialogEntries() { return {GtkRunner, GtkDpi, FrameWindowRect, GtkChooser}; }
}  // namespace desktop

}  // namespace plat
