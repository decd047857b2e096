// The GTK widgets that mirror a dialog's controls (not a public header: only
// the desktop back end's dialog files include it). Each control of the model
// has one record; the dialog window (dialog_gtk.cpp) owns the records and the
// window around them. Main thread only.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/window.h"

namespace plat::desktop {

// What the window keeps of one control.
struct ControlMirror {
  GtkWidget* widget = nullptr;     // the widget placed in the fixed area
  GtkWidget* inner = nullptr;      // the widget that holds the value (text view, entry, ...)
  std::optional<uint32_t> synced;  // the change count it was last brought in line at
  bool ownerDraw = false;          // the dialog procedure paints it
  uint32_t redraws = 0;            // owner-drawn: the repaints asked for so far
  std::vector<uint8_t> drawn;      // owner-drawn: the picture last painted
  std::vector<std::string> rows;   // lists: the rows shown (Shift-JIS)
  uint32_t rowBuilds = 0;          // lists: how often their rows were made
};

// One running dialog's window and its controls.
struct Mirror {
  Hwnd dlg = 0;
  DialogScale scale;
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  GtkCssProvider* css = nullptr;
  std::map<Hwnd, ControlMirror> controls;
  std::map<uint32_t, uint32_t> timerDue;        // timer id -> next tick count
  Hwnd focus = 0;                               // the model's focus last given to a widget
  uint32_t passes = 0;                          // Sync passes so far
  std::string family;                           // the face of the texts (UTF-8)
  cairo_font_options_t* textOptions = nullptr;  // their rendering
  bool syncing = false;
};

// Makes m the innermost running dialog's mirror (null: none runs) and
// returns the one it replaces, which a dialog gives back at its end.
Mirror* CurrentMirrorSwap(Mirror* m);

// The control a widget was made for (0 for none).
Hwnd HandleOf(GtkWidget* w);
// Sends the control's notification code to its dialog's procedure.
void Command(Hwnd ctl, uint32_t code);
// Gives a widget and everything inside it (a button's label, a list's
// rows) the dialog's text rendering.
void TextOptionsApply(GtkWidget* w, gpointer options);
// A list's open rows are a window of their own.
GtkWidget* ListPopup(GtkWidget* combo);

// Makes a control's widgets in the dialog's fixed area and its record.
void ControlBuild(Mirror& m, Hwnd ctl, const ControlState& s, const ControlTemplate& t);
// Brings the controls' widgets in line with the model (dr: the dialog's
// rectangle): those whose change count moved since they were last brought
// in line, owner-drawn ones asked to repaint, and the focus when the model
// moved it. Sets moved when a control's place changed.
void ControlsSync(Mirror& m, const WinRect& dr, bool& moved);

}  // namespace plat::desktop
