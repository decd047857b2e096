// Probes into the desktop back end for its tests under a real X server:
// what the GTK windows really show (widget allocations, window places,
// screen pixels) and keys delivered to them as the user's would be. Main
// thread only; every probe answers false or empty when there is nothing to
// look at.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace plat::desktop {

// True when a display is open (GTK could start).
bool ProbeDisplay();

// The widgets of the innermost running dialog, once it is on the screen:
// one per control in template order, with the text it shows (UTF-8, without
// mnemonic marks) and its allocation in the dialog's client area.
struct ProbeControl {
  Hwnd ctl = 0;
  int32_t id = 0;
  ControlKind kind = ControlKind::Static;
  std::string text;
  WinRect alloc;
  bool visible = false;
};
std::vector<ProbeControl> ProbeDialog(Hwnd dlg);

// A list (a drop-down) of the innermost running dialog: whether its rows
// are open on the screen, which of them is lit there (-1 none), each row's
// screen rectangle, how often its rows were made since the dialog opened,
// and how often the dialog was brought in line with its model so far.
struct ProbeList {
  bool open = false;
  int32_t lit = -1;
  std::vector<WinRect> rows;
  uint32_t builds = 0;
  uint32_t passes = 0;
};
bool ProbeListGet(Hwnd ctl, ProbeList& out);
// How a static's or a button's text of that dialog is drawn: the face the
// dialog names for its texts, the faces the text's runs are drawn in
// (UTF-8 family names) and the hinting of its glyphs ("default" when the
// screen's decides, "none", "slight", "medium", "full").
struct ProbeText {
  std::string family;
  std::vector<std::string> faces;
  std::string hinting;
};
bool ProbeControlText(Hwnd ctl, ProbeText& out);

// The screen rectangle (root coordinates, without a window manager's frame)
// of the innermost modal window (message box or dialog) once it is mapped,
// and the text of a message box's message (UTF-8; empty for a dialog).
bool ProbeModal(WinRect& rect, std::string& text);
// The width a box or dialog needs for its whole title (UTF-8) to show in a
// window manager's title bar.
int32_t ProbeTitleWidth(const std::string& title);
// The screen rectangle of the frame's drawing area (its client area below
// the menu bar).
bool ProbeFrameClient(Hwnd wnd, WinRect& out);

// Moves the frame's window on the X server to (x, y) as a window manager
// would, before the frame's model has heard of it (the next events tell it).
bool ProbeFrameMoveUnheard(Hwnd wnd, int32_t x, int32_t y);

// The labels of the frame's menu bar as GTK shows them (UTF-8, mnemonics
// marked GTK's way: "_S").
std::vector<std::string> ProbeMenuBar(Hwnd wnd);
// How many times the menu bar's widgets were built since the start.
uint64_t ProbeMenuBarBuilds();

// A key pressed and released in the innermost modal window: virtual-key
// codes 'A'..'Z', '0'..'9', 0x0D Enter, 0x1B Escape, 0x09 Tab, 0x79 F10,
// 0xA6 and 0xA7 the browser's Back and Forward, 0x26 Up and 0x28 Down.
bool ProbeKey(int vk);
// The same keys pressed and released in the frame, with Alt held when `alt`;
// while a menu of its bar is open the key goes to that menu, as GTK hands
// keys to it then.
bool ProbeFrameKey(Hwnd wnd, int vk, bool alt);
// Only the press (down) or only the release of such a key, sent where the
// X server's would go at that moment: to the menu open then, else to the
// frame (a key held while its press opens a menu is released in the menu).
bool ProbeFrameKeyHalf(Hwnd wnd, int vk, bool alt, bool down);
// The label (as ProbeMenuBar gives it) of the bar item whose menu is open on
// the screen, and of the open submenus inside it, outermost first; empty
// when no menu is open.
std::vector<std::string> ProbeMenuOpen(Hwnd wnd);

// What a window offers the window manager: GTK's own resizable setting, the
// size hints (minimum and maximum size both set and equal), and whether the
// window's functions and decorations (_MOTIF_WM_HINTS) leave resizing and a
// maximize button out. wnd 0: the innermost modal window.
struct ProbeWmHints {
  bool resizable = true;
  bool sizeFixed = false;
  bool resizeOffered = true;
  bool maximizeOffered = true;
};
bool ProbeWindowHints(Hwnd wnd, ProbeWmHints& out);

// fn runs on the main loop every ms until it answers true.
void ProbeEvery(uint32_t ms, std::function<bool()> fn);
// Runs the main loop for ms (the window's pending draws and moves happen).
void ProbePump(uint32_t ms);
// Runs what the main loop has ready (idle work, redraws, events already
// come) until nothing is, at most a thousand steps; never waits.
void ProbeDrain();

// Moves the X server's pointer to (x, y) on the screen: the windows under
// it hear it as the user's motion.
bool ProbePointerTo(int32_t x, int32_t y);
// The pointer to (x, y), then button 1 pressed and released in the window
// under it, as the X server hands them to the program (to the window that
// holds the pointer grab, once one has it).
bool ProbeClick(int32_t x, int32_t y);

// The screen's pixels in r as 24-bit rows (blue, green, red), width x 3
// bytes per row.
bool ProbeCapture(const WinRect& r, std::vector<uint8_t>& bgr);

}  // namespace plat::desktop
