// What the desktop back end's GTK files share among themselves (not a
// public header: only src/platform/desktop includes it). Main thread only
// unless a function says otherwise.
#pragma once
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/window.h"

namespace plat::desktop {

// A Shift-JIS label with & mnemonics as GTK writes it: "&File" -> "_File",
// "&&" -> "&", "_" -> "__", whole double-byte characters kept; UTF-8.
std::string MnemonicLabel(const std::string& sjis);
// The lower-case mnemonic letter of a GTK label ("はい(_Y)" -> 'y'), 0 for none.
gunichar MnemonicOf(const char* gtkLabel);

// The frame's GTK window and its drawing area, null when wnd is not the
// shown frame.
GtkWidget* FrameWidget(Hwnd wnd);
GtkWidget* FrameAreaWidget(Hwnd wnd);

// Whether a toplevel is on the screen: the X server mapped it (a window
// manager maps a window only once it has framed and placed it), not only
// GTK's own mapping, which comes at once. Known for the toplevels watched
// from their making on.
void WindowOnScreenWatch(GtkWidget* win);
bool WindowOnScreen(GtkWidget* top);

// The frame's rectangle on the screen (its client area with the menu bar,
// without a window manager's frame) while it is on the screen.
bool FrameScreenRect(Hwnd wnd, WinRect& out);

// Places a window of size w x h centred over its owner: a frame where it is
// on the screen (FrameScreenRect; until it is there, where its model has
// it), a dialog as the dialog model knows its rectangle; a handle
// that names no window stands for the main window; without one shown, in
// the middle of the screen.
void WindowCentreOver(GtkWindow* win, Hwnd owner, int32_t w, int32_t h);

// What the window manager offers for a window: for a window of a fixed size
// (the frame in window mode, dialogs, boxes) no resizing and no maximize
// button, which GTK's size hints alone leave in place on some window
// managers; otherwise everything (full screen). Holds from the window's
// realization on; a call after GTK set the decorations anew applies it again.
void WindowFixedSizeSet(GtkWidget* win, bool fixed);

// The width a window needs for its title to show whole in a window
// manager's title bar: the title in the bold face title bars use, and room
// for the bar's buttons.
int32_t TitleWidthNeeded(GtkWidget* win, const std::string& titleUtf8);

// Pointer motion over the frame's window `top` (null: none any more)
// reaches its handlers as it comes, not only with the next event.
void PointerMotionWatch(GtkWidget* top);
// A top-level window that another client destroys is destroyed here too
// (its "destroy" signal runs) as soon as its unmap shows it gone, before GDK
// and GTK hear of it: GDK would warn of a window unexpectedly destroyed, GTK
// of its half-torn widgets, and a request for the window that no longer
// exists would end the process. Works from the widget's realize on.
void WindowGoneWatch(GtkWidget* top);
// Ends the watch before the program destroys the window itself.
void WindowGoneUnwatch(GtkWidget* top);
#ifdef GDK_WINDOWING_X11
// True when the X server no longer has the window `xid` (any client's).
bool ServerWindowGone(GdkDisplay* d, unsigned long xid);
#endif

// The screen saver allowed (the session's own setting rules) or held off
// by an idle inhibit on the session bus until it is allowed again. Any
// thread.
void ScreenSaverAllow(bool allow);
// Tests: waits up to ms until the switch's thread has done what was asked
// (or waits on a bus that did not answer in time, and said so).
bool ScreenSaverSettle(uint32_t ms);

// The program's activation follows the focus of all its windows from now
// on (a new main window: the program is active).
void AppActivationWatch();

// The main loop's wait: until new work comes (a post, a send or a box
// request, a stop signal, GTK's own events and timers), or for at most ms
// (WAIT_INFINITE: no bound).
void MainLoopWait(uint32_t ms);

// Shows a modal GTK dialog and runs it until it answers (its response,
// GTK_RESPONSE_NONE when it went without one) while the main loop's work
// goes on; it sleeps until something comes. After a stop signal nobody may
// be asked: it answers giveUp.
int ModalRun(GtkDialog* dlg, int giveUp);

// The modal windows now open (boxes and dialogs), innermost last, for the
// probes of the desktop tests.
void ModalPush(GtkWidget* win);
void ModalPop(GtkWidget* win);
GtkWidget* ModalTop();

// The keys held on the keyboard at this moment, whatever window has the
// focus and whether there is a window at all, asked of the X server: the
// keysyms (GDK keyvals) of their first level. False without an X server.
// Any thread.
bool KeyboardHeldKeysyms(std::vector<unsigned long>& out);
// The name of the display GDK opened, for the question above (main thread,
// once GTK is up).
void KeyboardDisplaySet(const char* name);

}  // namespace plat::desktop
