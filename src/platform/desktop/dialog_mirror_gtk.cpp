// The GTK widgets that mirror a dialog's controls, one record each
// (dialog_mirror_gtk.h): the widgets made for the model's controls, what the
// user does to them put into the model and on to the dialog procedure as the
// messages it expects, and the widgets of the controls whose model changed
// brought in line with it (the others are left alone, so an open list stays
// GTK's own). The window around them is dialog_gtk.cpp's.
#include "platform/desktop/dialog_mirror_gtk.h"

#include <algorithm>
#include <cstddef>

#include "platform/desktop/gtk_shared.h"
#include "platform/desktop_probe.h"
#include "platform/text.h"

namespace plat::desktop {

namespace {

// Null until CurrentMirrorSwap puts a mirror here. The handlers below read its syncing flag to
// tell the user's acts from changes ControlSync makes itself, and the probe functions answer for
// this mirror alone.
Mirror* g_current = nullptr;

// A control's place: its rectangle in the dialog's client area, each edge
// scaled (so neighbours that touch in the template still touch). True when
// it changed.
bool PlaceSet(GtkWidget* w, const DialogScale& sc, const WinRect& client) {
  GdkRectangle r{sc.Apply(client.left), sc.Apply(client.top), 0, 0};
  r.width = sc.Apply(client.right) - r.x;
  r.height = sc.Apply(client.bottom) - r.y;
  // The last rectangle stays attached to the widget. The first call finds none and so reports a
  // change.
  auto* old = static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(w), "qz-rect"));
  if (old && old->x == r.x && old->y == r.y && old->width == r.width && old->height == r.height) return false;
  auto* keep = g_new(GdkRectangle, 1);
  *keep = r;
  // Storing under the same key frees the former rectangle, so old must not be read after this. No
  // widget is moved here: the wanted place is only recorded.
  g_object_set_data_full(G_OBJECT(w), "qz-rect", keep, g_free);
  return true;
}

void OnClicked(GtkWidget* w, gpointer) {
  // gtk_toggle_button_set_active raises "clicked" too. Without this test a radio button that
  // ControlSync turns off would be set straight back to 1 in the model.
  if (g_current && g_current->syncing) return;
  Hwnd ctl = HandleOf(w);
  ControlKind kind;
  if (!ControlKindGet(ctl, kind)) return;
  Hwnd dlg = ControlDialog(ctl);
  int32_t id = ControlId(ctl);
  // The model gets the new state before BN_CLICKED goes out, so a procedure that asks for the
  // check state while handling the message reads the new one.
  if (kind == ControlKind::Check) ButtonCheckSet(dlg, id, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)));
  if (kind == ControlKind::Radio) ButtonCheckSet(dlg, id, 1);
  Command(ctl, BN_CLICKED);
}

void OnScale(GtkRange* r, gpointer) {
  if (g_current && g_current->syncing) return;
  Hwnd ctl = HandleOf(GTK_WIDGET(r));
  ControlPosSet(ctl, static_cast<int32_t>(gtk_range_get_value(r)));
  // The position is read back from the model, not taken from the widget, so the message carries
  // what the model holds after the set.
  uint32_t p = static_cast<uint32_t>(ControlPos(ctl));
  DialogSend(ControlDialog(ctl), WM_HSCROLL, MakeLong(SB_THUMBTRACK, p), ctl);
}

// Letting go of the slider sends the final position first and the end of the scroll after it.
// FALSE lets GTK see the release as well and finish its own drag.
gboolean OnScaleRelease(GtkWidget* w, GdkEvent*, gpointer) {
  Hwnd ctl = HandleOf(w);
  uint32_t p = static_cast<uint32_t>(ControlPos(ctl));
  DialogSend(ControlDialog(ctl), WM_HSCROLL, MakeLong(SB_THUMBPOSITION, p), ctl);
  DialogSend(ControlDialog(ctl), WM_HSCROLL, MakeLong(SB_ENDSCROLL, 0), ctl);
  return FALSE;
}

// Zero means the key is not one a slider handles. The keypad's own arrow and paging keys have
// other GDK codes and come out as zero too.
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
  // Other keys, such as Tab, stay with GTK, so moving between controls still works. For the keys
  // in the table, TRUE below keeps GTK from moving the slider a second time.
  if (!vk) return FALSE;
  ControlSend(HandleOf(w), e->type == GDK_KEY_PRESS ? WM_KEYDOWN : WM_KEYUP, vk, 1);
  return TRUE;
}

// "change-value" comes before the bar moves and carries the value GTK proposes. The kind of scroll
// becomes a scroll bar code, the value is limited to the model's range, and both go to the dialog
// procedure.
gboolean OnScroll(GtkRange* r, GtkScrollType type, gdouble value, gpointer) {
  Hwnd ctl = HandleOf(GTK_WIDGET(r));
  // Dragging arrives as a jump, which has no case below and so keeps this code.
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
  // GTK can propose values beyond either end. With a range of 0 to 10, -3 becomes 0 and 14 becomes
  // 10.
  v = v < lo ? lo : v > hi ? hi : v;
  DialogTemplate t;
  bool vertical = false;
  // The direction is looked up in the dialog's template by the control's id. Without a template or
  // a match the bar counts as horizontal.
  if (DialogTemplateOf(ControlDialog(ctl), t))
    for (const ControlTemplate& c : t.controls)
      if (c.id == ControlId(ctl)) vertical = c.vertical;
  DialogSend(ControlDialog(ctl), vertical ? WM_VSCROLL : WM_HSCROLL, MakeLong(code, static_cast<uint32_t>(v)), ctl);
  return TRUE;  // the procedure moves the bar
}

void OnEntryChanged(GtkEditable* e, gpointer) {
  if (g_current && g_current->syncing) return;
  Hwnd ctl = HandleOf(GTK_WIDGET(e));
  // The model holds Shift-JIS and GTK holds UTF-8, so text is converted on the way in here and on
  // the way out in ControlSync. EN_CHANGE follows the store, so the procedure reads the new text.
  ControlTextSet(ctl, Utf8ToSjis(gtk_entry_get_text(GTK_ENTRY(e))));
  Command(ctl, EN_CHANGE);
}

gboolean OnFocusOut(GtkWidget* w, GdkEvent*, gpointer) {
  Command(HandleOf(w), EN_KILLFOCUS);
  // FALSE passes the event on. GTK's entry needs it for its own focus handling, such as the
  // cursor.
  return FALSE;
}

gboolean OnFocusIn(GtkWidget* w, GdkEvent*, gpointer) {
  Hwnd ctl = HandleOf(w);
  // The model learns of the focus before EN_SETFOCUS is sent. ControlsSync later sees the change,
  // finds the widget already focused and does not grab it again.
  FocusSet(ctl);
  ControlKind kind;
  if (ControlKindGet(ctl, kind) && kind == ControlKind::Edit) Command(ctl, EN_SETFOCUS);
  return FALSE;
}

void OnComboChanged(GtkComboBox* c, gpointer) {
  // Clearing and refilling the rows in ControlSync also raises "changed". Unguarded, that would
  // write a passing selection of -1 into the model.
  if (g_current && g_current->syncing) return;
  Hwnd ctl = HandleOf(GTK_WIDGET(c));
  ListSelSet(ctl, gtk_combo_box_get_active(c));
  Command(ctl, 1);  // CBN_SELCHANGE / LBN_SELCHANGE
}

void OnSpin(GtkSpinButton* b, gpointer) {
  if (g_current && g_current->syncing) return;
  Hwnd ctl = HandleOf(GTK_WIDGET(b));
  // As with the slider, the model is set first and then read back for the message. A spin button
  // reports one finished position, with no tracking or end message.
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
  // Rows are three bytes a pixel, padded to a multiple of four. A width of 5 needs 15 bytes and
  // gets 16.
  const int32_t stride = (width * 3 + 3) & ~3;
  auto it = m.controls.find(ctl);
  if (it == m.controls.end()) return TRUE;
  // A reference into the control's record, so what the procedure painted is still there at the
  // next draw.
  std::vector<uint8_t>& bgr = it->second.drawn;
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
  // When the buffer's size changes the old picture is dropped and every byte starts at 0xF0 again.
  // Otherwise the procedure paints over its earlier work.
  if (bgr.size() != size) bgr.assign(size, 0xF0);
  DrawContext dc{bgr.data(), width, height, stride};
  ControlPaint(ctl, dc);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    // Cairo asks for a flush before its pixels are written directly and for mark_dirty afterwards.
    // Without them it may draw from stale data.
    cairo_surface_flush(surface);
    uint8_t* out = cairo_image_surface_get_data(surface);
    const int32_t outStride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* src = bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
      auto* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * static_cast<size_t>(outStride));
      // Blue, green and red bytes become one 32-bit value with red highest: 0x10, 0x20, 0x30 gives
      // 0x00302010. The two row lengths differ, so each row's start is worked out separately for
      // source and target.
      for (int32_t x = 0; x < width; ++x, src += 3)
        dst[x] = uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16;
    }
    cairo_surface_mark_dirty(surface);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
  }
  // Cairo returns a surface object even on failure, so it is released on both paths.
  cairo_surface_destroy(surface);
  return TRUE;
}

void OnPopupShown(GObject* combo, GParamSpec*, gpointer data) {
  const Mirror& m = *static_cast<const Mirror*>(data);
  // The open rows sit in a window of their own that a walk through the combo does not reach, so
  // they get the text options separately when the list is shown.
  if (GtkWidget* rows = ListPopup(GTK_WIDGET(combo))) TextOptionsApply(rows, m.textOptions);
}

// Brings one control's widgets in line with the model; false when a part
// has to wait (an entry keeps what the user types while it has the focus).
bool ControlSync(ControlMirror& c, const DialogScale& sc, Hwnd ctl, const ControlState& s, const WinRect& dr,
                 bool& moved) {
  // The outer widget takes visibility, sensitivity and place, the inner one the content. They
  // differ only for a multi-line edit, whose text view sits in a scrolled window.
  GtkWidget* w = c.widget;
  GtkWidget* in = c.inner;
  bool done = true;
  gtk_widget_set_visible(w, s.visible);
  gtk_widget_set_sensitive(w, s.enabled);
  // Model rectangles share the dialog rectangle's origin, so its corner is taken off: a control at
  // 130 in a dialog at 100 lies at 30. The result is or-ed in, so one moved control is enough for
  // the caller to know.
  moved |=
      PlaceSet(w, sc, {s.rect.left - dr.left, s.rect.top - dr.top, s.rect.right - dr.left, s.rect.bottom - dr.top});
  std::string text = SjisToUtf8(s.text);
  std::string label = MnemonicLabel(s.text);
  switch (s.kind) {
    case ControlKind::Static:
      // gtk_label_get_label keeps the mnemonic marks, so like is compared with like.
      // gtk_label_get_text drops them and would differ at each pass for a label that has one.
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
      // An empty range is widened by one so that the slider has some travel.
      double hi = s.rangeMax > s.rangeMin ? s.rangeMax : s.rangeMin + 1;
      // A GTK bar stops at its upper end less the page size, hence the extra one. For 0 to 10 the
      // upper end is 11: a page of 1 allows positions up to 10, a page of 4 up to 7.
      gtk_range_set_range(GTK_RANGE(in), s.rangeMin, hi + (s.kind == ControlKind::ScrollBar ? 1 : 0));
      if (s.kind == ControlKind::ScrollBar) {
        GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(in));
        gtk_adjustment_set_page_size(a, s.page > 0 ? s.page : 1);
      }
      // The position goes last, since GTK clamps it to the range and page in force. Set earlier,
      // it could be cut to the old limits.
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
          // The end is fetched anew because setting the text makes the earlier iterators invalid.
          gtk_text_buffer_get_end_iter(b, &to);
          gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(in), &to, 0, FALSE, 0, 0);
        }
        g_free(old);
      } else if (text != gtk_entry_get_text(GTK_ENTRY(in))) {
        if (gtk_widget_has_focus(in)) {
          // Replacing the text now would destroy what is being typed. False leaves the control
          // marked as out of step, so later passes try again until the focus has gone.
          done = false;
        } else {
          gtk_entry_set_text(GTK_ENTRY(in), text.c_str());
        }
      }
      break;
    case ControlKind::UpDown:
      // Range before value, as GTK clamps the value to the range it has at that moment.
      gtk_spin_button_set_range(GTK_SPIN_BUTTON(in), s.rangeMin, s.rangeMax);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(in), s.pos);
      break;
    case ControlKind::ListBox:
    case ControlKind::Combo: {
      // The rows are made again only when the list itself changed: an open
      // list keeps its lit row and the one the keys moved to.
      GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(in);
      if (c.rows != s.items) {
        gtk_combo_box_text_remove_all(combo);
        for (const std::string& item : s.items) gtk_combo_box_text_append_text(combo, SjisToUtf8(item).c_str());
        c.rows = s.items;
        ++c.rowBuilds;
      }
      // Refilling the rows leaves nothing selected, so this also restores the selection after a
      // rebuild. A selection of -1 stands for no row.
      if (gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) != s.sel)
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), s.sel);
      break;
    }
  }
  return done;
}

}  // namespace

// Gives a widget and everything inside it (a button's label, a list's
// rows) the dialog's text rendering.
void TextOptionsApply(GtkWidget* w, gpointer options) {
  const auto* o = static_cast<const cairo_font_options_t*>(options);
  const cairo_font_options_t* had = gtk_widget_get_font_options(w);
  // Options that are already equal are not set again, which makes repeated calls on the same
  // widgets cheap.
  if (!had || !cairo_font_options_equal(had, o)) gtk_widget_set_font_options(w, o);
  // The signature fits GtkCallback, so the function can hand itself to GTK to go down the tree.
  // forall also visits a container's internal children, which foreach would leave out.
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), TextOptionsApply, options);
}

// A list's open rows are a window of their own.
GtkWidget* ListPopup(GtkWidget* combo) {
  // GTK gives no direct access to a combo's popup, so it is reached through its accessible object.
  // The result is null for other widgets and when no widget stands behind that object.
  AtkObject* a = GTK_IS_COMBO_BOX(combo) ? gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(combo)) : nullptr;
  return a && GTK_IS_ACCESSIBLE(a) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(a)) : nullptr;
}

Hwnd HandleOf(GtkWidget* w) {
  // Reads the handle ControlBuild attached to the inner and outer widgets. A widget without one
  // gives 0.
  return static_cast<Hwnd>(reinterpret_cast<intptr_t>(g_object_get_data(G_OBJECT(w), "qz-ctl")));
}

void Command(Hwnd ctl, uint32_t code) {
  Hwnd dlg = ControlDialog(ctl);
  if (DialogEnded(dlg)) return;  // focus changes while the window goes
  DialogSend(dlg, WM_COMMAND, MakeLong(static_cast<uint32_t>(ControlId(ctl)), code), ctl);
}

// Hands back the mirror that was current, so a caller running a nested dialog can restore the
// outer one when it ends.
Mirror* CurrentMirrorSwap(Mirror* m) {
  Mirror* was = g_current;
  g_current = m;
  return was;
}

// Makes the widgets with placeholder content and ranges, connects the signals and files the
// record. Most of the control's state arrives with the first ControlsSync.
void ControlBuild(Mirror& m, Hwnd ctl, const ControlState& s, const ControlTemplate& t) {
  ControlMirror& c = m.controls[ctl];
  GtkWidget* w = nullptr;
  GtkWidget* in = nullptr;
  std::string text = MnemonicLabel(s.text);
  switch (s.kind) {
    case ControlKind::Static:
      if (s.ownerDraw) {
        w = in = gtk_drawing_area_new();
        // The handler keeps the mirror's address, so the mirror must stay where it is for as long
        // as this widget can draw.
        g_signal_connect(w, "draw", G_CALLBACK(OnOwnerDraw), &m);
        c.ownerDraw = true;
        // Starting from the present count keeps the first ControlsSync from queueing a draw for
        // requests made before the widget existed.
        c.redraws = ControlRedraws(ctl);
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
      // A radio button is a check button here too, so GTK forms no groups. Which one is lit comes
      // from each control's check state in the model.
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
      // Only the user's scrolling raises "change-value"; gtk_range_set_value does not. OnScroll
      // therefore needs no test of the syncing flag.
      g_signal_connect(w, "change-value", G_CALLBACK(OnScroll), nullptr);
      break;
    case ControlKind::Edit:
      if (t.multiLine) {
        in = gtk_text_view_new();
        // The view is read-only, so text flows only from the model to the widget and no "changed"
        // handler is connected.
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
      // A list box is shown as a combo as well, so both kinds share the row, selection and popup
      // code.
      w = in = gtk_combo_box_text_new();
      g_signal_connect(w, "changed", G_CALLBACK(OnComboChanged), nullptr);
      g_signal_connect(w, "notify::popup-shown", G_CALLBACK(OnPopupShown), &m);
      break;
    case ControlKind::UpDown:
      w = in = gtk_spin_button_new_with_range(0, 100, 1);
      g_signal_connect(w, "value-changed", G_CALLBACK(OnSpin), nullptr);
      break;
  }
  // The signals are raised on the inner widget, so HandleOf must find the handle there; the outer
  // one carries it too.
  g_object_set_data(G_OBJECT(in), "qz-ctl", reinterpret_cast<gpointer>(ctl));
  g_object_set_data(G_OBJECT(w), "qz-ctl", reinterpret_cast<gpointer>(ctl));
  g_signal_connect(in, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
  if (s.kind == ControlKind::Edit) g_signal_connect(in, "focus-out-event", G_CALLBACK(OnFocusOut), nullptr);
  WinRect dr;
  WindowRectGet(m.dlg, dr);
  PlaceSet(w, m.scale, {s.rect.left - dr.left, s.rect.top - dr.top, s.rect.right - dr.left, s.rect.bottom - dr.top});
  // The spot 0, 0 is only a start. The wanted place is in the record PlaceSet has just left on the
  // widget.
  gtk_fixed_put(GTK_FIXED(m.fixed), w, 0, 0);
  c.widget = w;
  c.inner = in;
}

// Compares each control's change count with the one last applied and updates only those that
// differ. The syncing flag is not set here: it must be on in the current mirror meanwhile, or the
// handlers would report these updates as the user's.
void ControlsSync(Mirror& m, const WinRect& dr, bool& moved) {
  for (auto& [ctl, c] : m.controls) {
    // Repaint requests are counted apart from model changes, so an owner-drawn control can be
    // redrawn while the rest of its state stays as it was.
    if (c.ownerDraw && c.redraws != ControlRedraws(ctl)) {
      c.redraws = ControlRedraws(ctl);
      gtk_widget_queue_draw(c.inner);
    }
    if (c.synced == ControlChanges(ctl)) continue;
    ControlState s;
    if (!ControlStateGet(ctl, s)) continue;
    // The count stored is the one read with the state, not a fresh one. A change made while the
    // widgets are being updated therefore still shows as a difference at the next pass.
    if (ControlSync(c, m.scale, ctl, s, dr, moved)) c.synced = s.changes;
    TextOptionsApply(c.widget, m.textOptions);  // a new label or new rows
    if (GtkWidget* rows = ListPopup(c.widget)) TextOptionsApply(rows, m.textOptions);
  }
  Hwnd focus = FocusGet(m.dlg);
  // GTK's focus is moved only when the model's has changed since the last pass. This runs after
  // the loop, so a control enabled or shown in the same pass can already take it.
  if (focus != m.focus) {
    m.focus = focus;
    auto it = m.controls.find(focus);
    if (it != m.controls.end() && !gtk_widget_has_focus(it->second.inner)) gtk_widget_grab_focus(it->second.inner);
  }
}

std::vector<ProbeControl> ProbeDialog(Hwnd dlg) {
  std::vector<ProbeControl> out;
  Mirror* m = g_current;
  // The list stays empty unless this is the current mirror's dialog and its window is on screen.
  if (!m || m->dlg != dlg || !gtk_widget_get_mapped(m->window)) return out;
  GtkAllocation area;
  gtk_widget_get_allocation(m->fixed, &area);
  for (Hwnd ctl : DialogControls(dlg)) {
    auto it = m->controls.find(ctl);
    if (it == m->controls.end()) continue;
    ControlState s;
    ControlStateGet(ctl, s);
    ProbeControl p;
    p.ctl = ctl;
    p.id = s.id;
    p.kind = s.kind;
    p.visible = gtk_widget_get_mapped(it->second.widget);
    GtkAllocation a;
    gtk_widget_get_allocation(it->second.widget, &a);
    // Both allocations count from the same origin, so the fixed area's corner is taken off. With
    // the area at 8, 40, a widget at 28, 60 of 100 by 20 gives 20, 20, 120, 40.
    p.alloc = {a.x - area.x, a.y - area.y, a.x - area.x + a.width, a.y - area.y + a.height};
    GtkWidget* in = it->second.inner;
    // A static is a label itself and a button holds one as its child. Entries, lists and sliders
    // have none, and their text stays empty.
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
  // The row or control must be mapped and lie in a realized window; otherwise the result is false
  // and out is left as it was.
  if (!gw || !gtk_widget_get_mapped(w) || !gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y)) return false;
  gdk_window_get_origin(gw, &ox, &oy);
  out = {ox + x, oy + y, ox + x + gtk_widget_get_allocated_width(w), oy + y + gtk_widget_get_allocated_height(w)};
  return true;
}

// The list widget of a control of the innermost running dialog.
GtkWidget* ListWidget(Hwnd ctl) {
  Mirror* m = g_current;
  if (!m || m->dlg != ControlDialog(ctl)) return nullptr;
  auto it = m->controls.find(ctl);
  return it != m->controls.end() && GTK_IS_COMBO_BOX(it->second.inner) ? it->second.inner : nullptr;
}

}  // namespace

bool ProbeListGet(Hwnd ctl, ProbeList& out) {
  GtkWidget* combo = ListWidget(ctl);
  if (!combo) return false;
  out = ProbeList{};
  // ListWidget has just found this record in the same mirror, so the index cannot add a new one.
  out.builds = g_current->controls[ctl].rowBuilds;
  out.passes = g_current->passes;
  GtkWidget* popup = ListPopup(combo);
  out.open = popup && gtk_widget_get_mapped(popup);
  // A closed list is still a success: the counters are filled in, open is false and there are no
  // rows.
  if (!out.open || !GTK_IS_MENU_SHELL(popup)) return true;
  GtkWidget* lit = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(popup));
  GList* items = gtk_container_get_children(GTK_CONTAINER(popup));
  for (GList* i = items; i; i = i->next) {
    WinRect r;
    // A row that cannot be placed gets an empty rectangle instead of being skipped, so indexes in
    // rows still match the menu's items.
    if (!WidgetScreenRect(GTK_WIDGET(i->data), r)) r = {};
    // Taken before the row is added, so the size is the row's own index: 2 for the third item.
    if (i->data == lit) out.lit = static_cast<int32_t>(out.rows.size());
    out.rows.push_back(r);
  }
  // Frees only the list's links; the widgets in it belong to the popup.
  g_list_free(items);
  return true;
}

bool ProbeControlText(Hwnd ctl, ProbeText& out) {
  Mirror* m = g_current;
  if (!m || m->dlg != ControlDialog(ctl)) return false;
  auto it = m->controls.find(ctl);
  if (it == m->controls.end()) return false;
  GtkWidget* in = it->second.inner;
  GtkWidget* label = GTK_IS_LABEL(in) ? in : GTK_IS_BIN(in) ? gtk_bin_get_child(GTK_BIN(in)) : nullptr;
  if (!label || !GTK_IS_LABEL(label)) return false;
  out = ProbeText{};
  out.family = m->family;
  // The faces Pango really draws the text's runs in.
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next)
    for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
      // Pango splits a line into runs by font, so text in two scripts may yield two faces. A run's
      // font can be null, and such a run is passed over.
      PangoFont* f = static_cast<PangoGlyphItem*>(r->data)->item->analysis.font;
      PangoFontDescription* d = f ? pango_font_describe(f) : nullptr;
      const char* fam = d ? pango_font_description_get_family(d) : nullptr;
      // Each face is listed once, in order of first use. The name belongs to the description, so
      // it is copied before that is freed.
      if (fam && std::find(out.faces.begin(), out.faces.end(), fam) == out.faces.end()) out.faces.emplace_back(fam);
      if (d) pango_font_description_free(d);
    }
  const cairo_font_options_t* o = pango_cairo_context_get_font_options(pango_layout_get_context(layout));
  static const char* const kHinting[] = {"default", "none", "slight", "medium", "full"};
  const cairo_hint_style_t h = o ? cairo_font_options_get_hint_style(o) : CAIRO_HINT_STYLE_DEFAULT;
  // The names follow the order of cairo's hint styles, from 0 for default to 4 for full, so
  // slight, 2, picks the third. A value outside them reads as "default".
  out.hinting = h >= 0 && h <= CAIRO_HINT_STYLE_FULL ? kHinting[h] : "default";
  return true;
}

}  // namespace plat::desktop
