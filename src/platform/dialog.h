// Modal dialogs as a model.
//
// A dialog is built in code from a template (its title, font size, size and
// controls, each with the id the program addresses it by) and run modally on
// the main thread by DialogRun. The dialog procedure hears the Windows
// messages the program was written for: WM_INITDIALOG (lParam = the caller's
// parameter), WM_COMMAND (LOWORD = control id, HIWORD = notification, lParam
// = the control), WM_HSCROLL / WM_VSCROLL from trackbars and scroll bars
// (LOWORD = SB_* code, HIWORD = position for SB_THUMB*, lParam = the control)
// WM_TIMER (wParam = the timer id), WM_DRAWITEM for owner-drawn statics
// (below) and, last, WM_DESTROY. While a dialog runs, the main window's queue
// keeps being served.
//
// Controls are handles (plat::Hwnd) with their own window procedure, which a
// program may replace (subclassing) and then call on. Their state is read and
// written through the functions below; texts are Shift-JIS. Coordinates are
// pixels; a dialog's client area is its whole window rectangle.
//
// Everything here is for the main thread. A back end that shows dialogs runs
// them through its runner (backend::DialogOps, platform/backend.h); without one a dialog
// gets WM_INITDIALOG, then Cancel (IDCANCEL), and ends.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/window.h"

namespace plat {

constexpr uint32_t WM_DRAWITEM = 0x002B;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_TIMER = 0x0113;

// Notifications in HIWORD of WM_COMMAND.
constexpr uint32_t BN_CLICKED = 0;
constexpr uint32_t EN_SETFOCUS = 0x0100;
constexpr uint32_t EN_KILLFOCUS = 0x0200;
constexpr uint32_t EN_CHANGE = 0x0300;

// Scroll codes (LOWORD of WM_HSCROLL / WM_VSCROLL).
constexpr uint32_t SB_CODE_LINEUP = 0;
constexpr uint32_t SB_CODE_LINEDOWN = 1;
constexpr uint32_t SB_CODE_PAGEUP = 2;
constexpr uint32_t SB_CODE_PAGEDOWN = 3;
constexpr uint32_t SB_THUMBPOSITION = 4;
constexpr uint32_t SB_THUMBTRACK = 5;
constexpr uint32_t SB_CODE_TOP = 6;
constexpr uint32_t SB_CODE_BOTTOM = 7;
constexpr uint32_t SB_ENDSCROLL = 8;

// Trackbar messages (ControlSend).
constexpr uint32_t TBM_GETPOS = WM_USER;
constexpr uint32_t TBM_GETRANGEMIN = WM_USER + 1;
constexpr uint32_t TBM_GETRANGEMAX = WM_USER + 2;
constexpr uint32_t TBM_SETPOS = WM_USER + 5;    // wParam redraw, lParam position
constexpr uint32_t TBM_SETRANGE = WM_USER + 6;  // wParam redraw, lParam MAKELONG(min, max)
constexpr uint32_t TBM_SETPAGESIZE = WM_USER + 21;

// Keys the default trackbar procedure knows.
constexpr uint32_t VKEY_PRIOR = 0x21;
constexpr uint32_t VKEY_NEXT = 0x22;
constexpr uint32_t VKEY_END = 0x23;
constexpr uint32_t VKEY_HOME = 0x24;
constexpr uint32_t VKEY_LEFT = 0x25;
constexpr uint32_t VKEY_UP = 0x26;
constexpr uint32_t VKEY_RIGHT = 0x27;
constexpr uint32_t VKEY_DOWN = 0x28;

// SetWindowPos flags.
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;

constexpr intptr_t MakeLong(uint32_t lo, uint32_t hi) {
  return static_cast<intptr_t>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
constexpr uint32_t LoWord(intptr_t v) { return static_cast<uint32_t>(v) & 0xFFFF; }
constexpr uint32_t HiWord(intptr_t v) { return (static_cast<uint32_t>(v) >> 16) & 0xFFFF; }

struct WinRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  friend bool operator==(const WinRect&, const WinRect&) = default;
};

enum class ControlKind : uint8_t {
  Static,     // text
  Edit,       // one line or, with multiLine, many
  Button,     // push button
  Check,      // check box
  Radio,      // radio button
  Trackbar,   // slider (range, position, page size)
  ScrollBar,  // scroll bar control (range, page, position)
  ListBox,
  Combo,   // drop-down list
  UpDown,  // spin arrows (range, position)
};

struct ControlTemplate {
  int32_t id = 0;  // 0 or -1: not addressed by the program
  ControlKind kind = ControlKind::Static;
  std::string text;                    // Shift-JIS
  int32_t x = 0, y = 0, w = 0, h = 0;  // in the dialog's client area
  int32_t textLimit = 0;               // edits: longest text in bytes, 0 = none
  bool multiLine = false;
  bool vertical = false;   // scroll bars and trackbars
  bool ownerDraw = false;  // statics: the dialog procedure paints it (WM_DRAWITEM)
};

struct DialogTemplate {
  int32_t id = 0;  // the resource number the program opens it by
  std::string title;
  std::string font;       // Shift-JIS face name
  int32_t pointSize = 9;  // the font size the dialog is created with
  int32_t width = 0, height = 0;
  std::vector<ControlTemplate> controls;
};

// --- Templates ---------------------------------------------------------------

// Adds a template (replacing one of the same id).
void DialogTemplateAdd(const DialogTemplate& t);
// Copies the template of an id into out; false when there is none.
bool DialogTemplateFind(int32_t id, DialogTemplate& out);
void DialogTemplateRemove(int32_t id);

// The display's logical resolution (dots per inch of the parent's screen; 96
// when the back end knows none).
int32_t DisplayDpi(Hwnd wnd);

// Template coordinates are pixels of a dialog whose font is 12 pixels high
// (9 points at 96 dpi). A back end that shows a dialog lays it out scaled by
// the font it is made with: that font's pixel height (pointSize x dpi / 72,
// rounded, at least 1) over 12. Scaling keeps controls that do not overlap in
// the template apart on the screen.
struct DialogScale {
  int32_t fontPixels = 12;
  int32_t Apply(int32_t v) const;  // v x fontPixels / 12, rounded to nearest
};
constexpr int32_t kDialogDesignPixels = 12;
// The margin between a dialog's edges and its controls in the templates, in
// design pixels; a box without a template keeps the same.
constexpr int32_t kDialogMarginPixels = 16;
// The point size a box's text is laid out with.
constexpr int32_t kBoxPointSize = 9;
DialogScale DialogScaleFor(int32_t pointSize, int32_t dpi);

// --- Running -------------------------------------------------------------------

// Runs a dialog modally on the main thread; the result is what DialogEnd was
// given. The dialog opens centred over its parent (a dialog, or a window the
// back end knows the rectangle of), at (0, 0) without one; a procedure that
// resizes it in WM_INITDIALOG without moving it keeps it centred. Nested runs
// are allowed. Called on another thread, the dialog is run by the main
// thread and the caller waits (0 when the program is quitting). The dialog
// and its controls are destroyed before the call returns. After a stop
// signal (signal.h) nobody is asked: a dialog is cancelled as it opens, and
// the back ends cancel one that is open when the signal comes.
intptr_t DialogRun(const DialogTemplate& t, Hwnd parent, WindowProc proc, intptr_t param);
// Ends the dialog with a result once its procedure returns (EndDialog).
// False for an unknown dialog.
bool DialogEnd(Hwnd dlg, intptr_t result);
bool DialogEnded(Hwnd dlg);
// Ends a running dialog as its Cancel button would (its procedure sees the
// click), or with 0 when the procedure keeps it open.
void DialogCancel(Hwnd dlg);
// The result given to DialogEnd (0 while running or unknown), and the owner.
intptr_t DialogResult(Hwnd dlg);
Hwnd DialogParent(Hwnd dlg);
bool IsDialog(Hwnd wnd);
// The dialogs now running, innermost last.
std::vector<Hwnd> DialogsOpen();
// The template a running dialog was made from (as given to DialogRun).
bool DialogTemplateOf(Hwnd dlg, DialogTemplate& out);
// Sends a message to the dialog's procedure; 0 for an unknown dialog.
intptr_t DialogSend(Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam);

// A timer that posts WM_TIMER to the dialog every ms (back ends that show
// dialogs run it; the headless one fires it on request).
bool DialogTimerSet(Hwnd dlg, uint32_t id, uint32_t ms);
bool DialogTimerKill(Hwnd dlg, uint32_t id);
// The interval of a running timer, 0 when none.
uint32_t DialogTimerInterval(Hwnd dlg, uint32_t id);

// --- Controls --------------------------------------------------------------------

// GetDlgItem: 0 when the dialog has no control of that id.
Hwnd DialogItem(Hwnd dlg, int32_t id);
// Every control of a dialog in template order, those the program does not
// address (id 0 or -1, the labels) included; empty for an unknown dialog.
std::vector<Hwnd> DialogControls(Hwnd dlg);
int32_t ControlId(Hwnd ctl);  // 0 for an unknown handle
Hwnd ControlDialog(Hwnd ctl);
bool ControlKindGet(Hwnd ctl, ControlKind& out);

// The control's window procedure; setting returns the previous one (null for
// an unknown control). A replacement passes what it does not handle on by
// calling the previous one.
WindowProc ControlProcSet(Hwnd ctl, WindowProc proc);
WindowProc ControlProcGet(Hwnd ctl);
// The procedure every control starts with: trackbar messages (TBM_*), and
// for trackbars the keys (WM_KEYDOWN: Left/Up one down, Right/Down one up,
// Page Up / Page Down by the page size, Home / End; each new position is
// reported to the dialog by WM_HSCROLL, WM_KEYUP by SB_ENDSCROLL); for
// up-down controls Up / Down one up / down, reported by WM_VSCROLL
// SB_THUMBPOSITION with the new position.
intptr_t ControlDefaultProc(Hwnd ctl, uint32_t msg, intptr_t wParam, intptr_t lParam);
// Calls the control's current procedure; 0 for an unknown control.
intptr_t ControlSend(Hwnd ctl, uint32_t msg, intptr_t wParam, intptr_t lParam);

// Texts. An edit keeps at most its limit; the getter's maxBytes (0 = all)
// is the size of the caller's buffer: the text is cut to maxBytes - 1 bytes,
// never inside a double-byte character.
bool ControlTextSet(Hwnd ctl, const std::string& text);
std::string ControlText(Hwnd ctl, size_t maxBytes = 0);
bool DialogItemTextSet(Hwnd dlg, int32_t id, const std::string& text);
std::string DialogItemText(Hwnd dlg, int32_t id, size_t maxBytes = 0);
// A multi-line edit: appends at the end (EM_REPLACESEL with the caret at the
// end), and scrolls to its last line (WM_VSCROLL SB_BOTTOM).
bool EditAppend(Hwnd ctl, const std::string& text);
bool EditScrollToEnd(Hwnd ctl);
// True when the edit was scrolled to its end since its text last changed.
bool EditScrolledToEnd(Hwnd ctl);

// Trackbars, scroll bars and up-down controls: range, page size, position. A position is kept
// inside the range; a range with max below min is refused.
bool ControlRangeSet(Hwnd ctl, int32_t minimum, int32_t maximum);
bool ControlRange(Hwnd ctl, int32_t& minimum, int32_t& maximum);
bool ControlPageSet(Hwnd ctl, int32_t page);
int32_t ControlPage(Hwnd ctl);
bool ControlPosSet(Hwnd ctl, int32_t pos);
int32_t ControlPos(Hwnd ctl);  // 0 for an unknown control

// Up-down controls (UDM_SETBASE, UDM_SETACCEL): the base the buddy shows
// (10 or 16; 10 by default) and the acceleration: while an arrow key is
// held, step i's increment applies once its seconds have passed after the
// step before it (the first from the first press); without steps it is 1.
struct UpDownAccel {
  uint32_t seconds;
  uint32_t step;
};
bool UpDownBaseSet(Hwnd ctl, int32_t base);  // false for another base or control
int32_t UpDownBase(Hwnd ctl);                // 0 for an unknown control
bool UpDownAccelSet(Hwnd ctl, const std::vector<UpDownAccel>& steps);
std::vector<UpDownAccel> UpDownAccelGet(Hwnd ctl);

// Check boxes and radio buttons (0 / 1).
bool ButtonCheckSet(Hwnd dlg, int32_t id, int32_t state);
int32_t ButtonChecked(Hwnd dlg, int32_t id);
// CheckRadioButton: checks `id` and clears the others of first..last.
bool RadioCheck(Hwnd dlg, int32_t first, int32_t last, int32_t id);

// List boxes and combos.
int32_t ListAdd(Hwnd ctl, const std::string& text);  // the index, -1 on failure
bool ListClear(Hwnd ctl);
std::vector<std::string> ListItems(Hwnd ctl);
bool ListSelSet(Hwnd ctl, int32_t index);  // -1 = none; past the end refused
int32_t ListSel(Hwnd ctl);                 // -1 none

// EnableWindow / ShowWindow on a control.
bool ControlEnable(Hwnd ctl, bool on);
bool ControlEnabled(Hwnd ctl);
bool ControlShow(Hwnd ctl, bool on);
bool ControlVisible(Hwnd ctl);

// Focus (SetFocus on a control; 0 when none).
bool FocusSet(Hwnd ctl);
Hwnd FocusGet(Hwnd dlg);

// Window rectangles in screen coordinates: dialogs and controls from the
// model, other windows (the main window) as the back end knows them.
bool WindowRectGet(Hwnd wnd, WinRect& out);
// SetWindowPos on a dialog or a control (x, y in screen coordinates for a
// dialog, in its dialog's client area for a control).
bool WindowPosSet(Hwnd wnd, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags);
// The dialog's client area in screen coordinates.
bool DialogClientScreenRect(Hwnd dlg, WinRect& out);

// Owner-drawn statics. The back end that shows the control asks the dialog
// procedure to paint it whenever it is shown or asked to repaint:
// WM_DRAWITEM with wParam = the control id and lParam = a DrawItem whose
// device context is a 24-bit picture of the control (rows top-down, blue,
// green, red) holding what the control showed before. The procedure answers
// 1 when it painted.
constexpr uint32_t ODT_STATIC = 5;
constexpr uint32_t ODA_DRAWENTIRE = 1;
struct DrawContext {
  uint8_t* bits = nullptr;
  int32_t width = 0, height = 0;
  int32_t stride = 0;  // bytes per row
};
struct DrawItem {
  uint32_t ctlType = ODT_STATIC;
  int32_t ctlId = 0;
  uint32_t itemAction = ODA_DRAWENTIRE;
  Hwnd item = 0;
  DrawContext* dc = nullptr;
  WinRect rcItem;  // the control in the context: 0, 0, width, height
};
// Sends WM_DRAWITEM for an owner-drawn static of a running dialog; the
// procedure's answer, 0 for another control, an ended dialog or a context
// without pixels. Main thread (the back ends' painting).
intptr_t ControlPaint(Hwnd ctl, DrawContext& dc);
// InvalidateRect on a control: asks the back end to paint it again.
bool ControlRedraw(Hwnd ctl);
// How often the control was asked to repaint (back ends compare it).
uint32_t ControlRedraws(Hwnd ctl);
// How often what the control shows changed: every setter above that gives
// it another text, state, range, position, list, selection, place,
// visibility or enabling counts once; one that stores what was there
// already does not. A back end that mirrors the control updates it only
// when the count moved (0 for an unknown control).
uint32_t ControlChanges(Hwnd ctl);

// A snapshot of one control, as the headless record keeps it.
struct ControlState {
  int32_t id = 0;
  ControlKind kind = ControlKind::Static;
  std::string text;
  WinRect rect;  // screen coordinates
  bool visible = true, enabled = true;
  int32_t check = 0;
  int32_t rangeMin = 0, rangeMax = 0, page = 0, pos = 0;
  int32_t base = 10;               // up-down controls
  std::vector<UpDownAccel> accel;  // up-down controls
  std::vector<std::string> items;
  int32_t sel = -1;
  bool ownerDraw = false;
  uint32_t changes = 0;  // ControlChanges when the snapshot was taken
};
bool ControlStateGet(Hwnd ctl, ControlState& out);

// The open-file chooser (the system's GetOpenFileName), modal over owner.
// Any thread may call it; it runs on the main thread. folder is an engine
// path (Shift-JIS, may be empty) to open in, initialName a file name to
// preselect there, defaultExt the extension without its dot, filter the
// Windows form: pairs of a description and patterns separated by ';', each
// NUL-terminated, the list ended by an empty string. flags are kept for the
// caller's form and not read. path gets the chosen file as an engine path
// (Shift-JIS, through the drive table), cut to pathSize - 1 bytes.
// 1 when a file was chosen; 0 when cancelled, when the file lies outside
// every drive, when there is no chooser, or when the program is quitting.
int32_t FileChooserRun(Hwnd owner, char* path, size_t pathSize, const char* initialName, const char* folder,
                       const char* defaultExt, const char* title, uint32_t flags, const char* filter);
// The description / pattern pairs of a Windows filter list (at most 64).
std::vector<std::pair<std::string, std::string>> FileFilterPairs(const char* filter);

namespace backend {
// What the back end's file chooser (DialogOps::fileChoose, called on the main
// thread) is asked: 1 with the chosen engine path in `out`, else 0.
struct FileChooserRequest {
  Hwnd owner;
  std::string initialName, folder, defaultExt, title;  // Shift-JIS
  std::vector<std::pair<std::string, std::string>> filters;
};
}  // namespace backend

// Forgets every template and running dialog (tests).
void DialogReset();

}  // namespace plat
