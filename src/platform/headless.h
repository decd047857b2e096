// The headless back end: no display, no sound device. Tests script what the
// user does (box answers, dialog steps, menu choices, the pointer and keys,
// monitors) and read back what was shown. BackendInstall(HeadlessBackend())
// resets the pointer and frame models; the records below are kept from then
// on. Drawing: platform/canvas_headless.h; sound: platform/audio_headless.h;
// a fake font: platform/headless/font_fake.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cursor.h"
#include "platform/dialog.h"
#include "platform/frame.h"
#include "platform/window.h"

namespace plat::headless {

// --- Message boxes ------------------------------------------------------------

struct BoxRecord {
  Hwnd owner;
  std::string caption;  // Shift-JIS, as passed
  std::string text;     // Shift-JIS, as passed
  uint32_t style;
  int answer;
};

// Answers for the next boxes, in order. When the script is empty a box gets
// its default button.
void BoxScript(std::vector<int> answers);
std::vector<BoxRecord> BoxRecords();
void BoxRecordsClear();

// --- The frame ------------------------------------------------------------------

// The headless frame: no display; monitors, metrics and the screen saver are
// a model the test sets, another instance's activation is recorded, and the
// cursor model's window state (platform/cursor.h) follows the frame's client
// size and minimised state. At start: one monitor "\\.\DISPLAY1" of
// 1024 x 768, screen saver active.
void FrameMonitorsSet(std::vector<FrameMonitor> monitors);
void FrameScreenSaverModelSet(bool active);
// Activation requests sent to other processes' windows (pid, restore).
struct FrameActivation {
  int pid;
  bool restore;
};
std::vector<FrameActivation> FrameActivations();
// The user minimises or restores the frame, or gives it a new rectangle.
void FrameUserPlace(Hwnd wnd, const FrameRect& rect, bool iconic);

// --- The pointer and the keys -------------------------------------------------

// The pointer model: stock cursors keep their ids as handles; every
// CursorShow and every successful CursorPosSet is recorded; window state,
// pointer position and held keys are what the test sets.
struct CursorCall {
  enum Kind { Show, Warp } kind;
  Cursor cursor;  // Show: the cursor shown
  Hwnd wnd;       // Warp: the window and the client point
  int32_t x, y;
};
std::vector<CursorCall> CursorCalls();
void CursorCallsClear();
// The state of window `wnd`: minimised or not, client size. A window never
// described has no client area.
void WindowStateSet(Hwnd wnd, bool iconic, int32_t clientWidth, int32_t clientHeight);
// The pointer's client position (without a record).
void PointerSet(int32_t x, int32_t y);
// Holds or releases a key for KeyAsyncDown.
void KeyAsyncSet(int vk, bool down);
// A key event as the desktop back end posts it: WM_KEYDOWN or WM_KEYUP of
// vk (repeat count 1, bit 30 when it was down already, bit 31 for a
// release) with the modifier keys held with it (KEYMOD_*); the key's state
// for KeyAsyncDown follows the event.
void KeyEventPost(int vk, bool down, uint32_t modifiers);

// --- Menus ------------------------------------------------------------------------

// The user chooses command `id` from the window's menu bar: when the item can
// be chosen, WM_ENTERMENULOOP, WM_COMMAND (id) and WM_EXITMENULOOP are posted
// to the main window in that order. False, with nothing posted, without a
// bar or for an item that is missing, greyed or disabled.
bool MenuChoose(Hwnd wnd, uint32_t id);

// --- Dialogs ---------------------------------------------------------------------

// What a scripted dialog step does with the open dialog.
using DialogStep = void (*)(Hwnd dlg, intptr_t user);
struct DialogAction {
  DialogStep step;
  intptr_t user;
};
// Steps for the next dialog to open, run in order with the queue served
// between them; when they are done and the dialog still runs, it gets Cancel
// and, if still open then, ends with 0. Each call scripts one more dialog.
void DialogScript(std::vector<DialogAction> steps);
void DialogScriptClear();
// Answers of the next file choosers, in order: an engine path (Shift-JIS) is
// chosen, an empty string cancels; with the script empty a chooser cancels.
// Each chooser's request is kept.
void FileChooserScript(std::vector<std::string> answers);
std::vector<backend::FileChooserRequest> FileChooserRecords();
void FileChooserRecordsClear();

// An owner-drawn control as the headless back end last painted it: it is
// painted (WM_DRAWITEM) when the dialog opens and, after a repaint was asked
// for, before the next scripted step and before the dialog is closed. The
// picture starts in the dialog's face colour (0xF0F0F0).
struct ControlPicture {
  int32_t id = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgr;                    // rows top-down, width x 3 bytes: blue, green, red
  int32_t paints = 0;                          // WM_DRAWITEM sent
  uint32_t Pixel(int32_t x, int32_t y) const;  // 0x00RRGGBB; 0 outside
};
constexpr uint32_t kDialogFaceColour = 0xF0F0F0;
// The picture of a control of the running dialog; false when it is no
// owner-drawn control or was not painted yet.
bool ControlPictureGet(Hwnd ctl, ControlPicture& out);

// What was shown: the template, the owner, the controls as they were when
// the dialog ended, the owner-drawn controls as last painted, and the result.
struct DialogRecord {
  DialogTemplate templ;
  Hwnd parent = 0;
  std::vector<ControlState> controls;
  std::vector<ControlPicture> pictures;
  intptr_t result = 0;
};
std::vector<DialogRecord> DialogRecords();
void DialogRecordsClear();
const ControlState* DialogRecordControl(const DialogRecord& r, int32_t id);

// Acts as a user would, on a control of a running dialog:
// a button press (WM_COMMAND BN_CLICKED; check boxes toggle, radio buttons
// check first),
bool DialogPress(Hwnd dlg, int32_t id);
// a slider dragged to pos (SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL,
// the position kept inside the range),
bool DialogDrag(Hwnd dlg, int32_t id, int32_t pos);
// a scroll bar clicked or dragged (WM_VSCROLL or WM_HSCROLL with the code and
// position; the procedure moves it),
bool DialogScroll(Hwnd dlg, int32_t id, uint32_t code, int32_t pos);
// a key pressed and released on the control (through its procedure),
bool DialogKey(Hwnd dlg, int32_t id, uint32_t vk);
// text typed into an edit, then the focus leaving it (EN_KILLFOCUS),
bool DialogType(Hwnd dlg, int32_t id, const std::string& text);
// a timer going off (only when it is set).
bool DialogTimerFire(Hwnd dlg, uint32_t id);

// The logical resolution the headless back end reports (96 at start).
void DpiSet(int32_t dpi);
// A window rectangle outside the dialog model (the main window).
void WindowRectSet(Hwnd wnd, const WinRect& r);

}  // namespace plat::headless
