// The program's top-level window (the frame), its place among the monitors,
// the single-instance lock and the search for a running instance's window.
//
// The frame is a model kept here: class name, caption, style, window
// rectangle (desktop coordinates, frame included), client size, visibility,
// minimised state and menu bar. A back end mirrors it on a display (the
// desktop back end: a GTK window whose drawing area paints the window's
// canvas) and reports what the user did to it; without one (tests) the model
// is all there is. Every frame call runs on the main thread unless it says
// otherwise; none waits for anything but the window procedure it sends to.
//
// Messages the frame sends run the procedure chain at once on the calling
// thread (plat::WindowProcDispatch), as a sent message does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/window.h"

namespace plat {

struct FrameRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

// Window styles (the Windows values).
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_POPUP = 0x80000000;
// Class styles.
constexpr uint32_t CS_DBLCLKS = 0x0008;
constexpr uint32_t CS_OWNDC = 0x0020;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// WM_SYSCOMMAND: the bar's menu asked for from the keyboard (lParam: the
// access letter, lower case, or 0 for the first menu). The default
// processing of a frame makes it from WM_SYSKEYDOWN of Alt with a letter or
// a digit, and of F10, and opens the menu on the back end; the procedure
// chain sees it first.
constexpr uint32_t SC_KEYMENU = 0xF100;
constexpr int VK_F10 = 0x79;

// SetWindowPos flags (SWP_NOSIZE, SWP_NOMOVE, SWP_NOZORDER: platform/dialog.h).
constexpr uint32_t SWP_NOACTIVATE = 0x0010;

// WM_SIZE kinds.
constexpr intptr_t SIZE_RESTORED_KIND = 0;
constexpr intptr_t SIZE_MINIMIZED = 1;

// GetSystemMetrics indexes answered by FrameMetric.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFIXEDFRAME = 7;
constexpr int SM_CYFIXEDFRAME = 8;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXVSCROLL = 2;  // the vertical scroll bar's width
constexpr int SM_CYHSCROLL = 3;  // the horizontal scroll bar's height

// Scroll bars (ShowScrollBar / SetScrollInfo).
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
struct FrameScrollInfo {
  int32_t min = 0, max = 0;  // the range, max inclusive
  int32_t page = 0;          // the part shown
  int32_t pos = 0;
  friend bool operator==(const FrameScrollInfo&, const FrameScrollInfo&) = default;
};

// --- The frame --------------------------------------------------------------

// CreateWindowEx for the main window: a frame of `className` with the
// caption (Shift-JIS), window style, class style (CS_DBLCLKS turns a quick
// second press into a double-click message), window rectangle and menu bar
// (0 none). The frame becomes the main window (MainWindowSet), gets a black
// canvas of its client size and the menu bar, and WM_CREATE is sent through
// the procedure chain before the call returns. An answer of -1 fails the
// creation: WM_DESTROY is sent, the frame is removed again and the result is
// 0. A second frame while one exists, or a back end that cannot make its
// window (no display), also gives 0 (without any message). Shown only by
// FrameShow (or WS_VISIBLE) after creation.
Hwnd FrameCreate(const std::string& className, const std::string& caption, uint32_t style, uint32_t classStyle,
                 const FrameRect& rect, Menu menu);
// True when the back end can make a window now (the desktop: a display is
// open). Main thread.
bool FrameAvailable();
// DestroyWindow: sends WM_DESTROY, then removes the frame, its canvas and
// its bar; the main window becomes 0. False for an unknown handle. This is
// also what WM_CLOSE's default processing does to the frame.
bool FrameDestroy(Hwnd wnd);
// True while wnd is a frame of this process.
bool FrameExists(Hwnd wnd);
// True once the frame's window on the display was destroyed from outside
// (another client destroyed it): nothing shows any more, and the close that
// the back end posted then has nobody to ask.
bool FrameLost(Hwnd wnd);
// True once since the display's window manager ended the frame's full screen
// by itself (its own key) or did not grant a request for it in time; the
// back end then posts WM_DISPLAYCHANGE, and the program goes back to window
// mode whatever the window's rectangle. Taking it clears it.
bool FrameFullScreenEndedTake(Hwnd wnd);

// ShowWindow: SW_HIDE, SW_SHOWNORMAL, SW_RESTORE (shown, not minimised),
// SW_MINIMIZE, SW_SHOWMINIMIZED. A change of the minimised state sends
// WM_SIZE (SIZE_MINIMIZED, or SIZE_RESTORED with the client size). Returns
// whether the frame was visible before.
bool FrameShow(Hwnd wnd, int cmd);
bool FrameVisible(Hwnd wnd);
// UpdateWindow: sends WM_PAINT once when the frame is visible. False for an
// unknown handle.
bool FrameUpdate(Hwnd wnd);
// OpenIcon: un-minimises and shows. For another process's window (see
// FrameFind) the request goes to that process. False when it cannot be done.
bool FrameRestore(Hwnd wnd);
// SetForegroundWindow, likewise for another process's window.
bool FrameForeground(Hwnd wnd);

// SetWindowPos: moves (unless SWP_NOMOVE) and resizes (unless SWP_NOSIZE) the
// window rectangle; a changed client size resizes the canvas and sends
// WM_SIZE (SIZE_RESTORED, client width in the low word of lParam, height in
// the high word). False for an unknown handle.
bool FramePosSet(Hwnd wnd, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
// GetWindowRect: the window rectangle in desktop coordinates.
bool FrameRectGet(Hwnd wnd, FrameRect& out);
// GetClientRect: (0, 0, client width, client height).
bool FrameClientRectGet(Hwnd wnd, FrameRect& out);
// The frame's style; changing it (a caption-less full screen) keeps the window
// rectangle and gives the client area what the new frame leaves.
uint32_t FrameStyleGet(Hwnd wnd);
bool FrameStyleSet(Hwnd wnd, uint32_t style);
// AdjustWindowRectEx: widens a client rectangle to the window rectangle of
// the style (caption, fixed frame) and, with hasMenu, a one-line menu bar.
// The sizes come from FrameMetric. Any thread.
void FrameAdjustRect(FrameRect& rect, uint32_t style, bool hasMenu);
// The caption (SetWindowText / GetWindowText), Shift-JIS.
bool FrameCaptionSet(Hwnd wnd, const std::string& caption);
std::string FrameCaptionGet(Hwnd wnd);
// The menu bar shown in the frame (SetMenu); the frame's client area follows
// the bar's height. 0 removes the bar.
bool FrameMenuSet(Hwnd wnd, Menu menu);

// ShowScrollBar: a shown bar lies inside the window rectangle and takes its
// thickness (SM_CYHSCROLL at the bottom, SM_CXVSCROLL at the right) from the
// client area; a changed client size resizes the canvas and sends WM_SIZE.
// The user moving a bar sends WM_HSCROLL / WM_VSCROLL (SB_THUMBPOSITION with
// the position in the high word). False for an unknown handle or bar.
bool FrameScrollBarShow(Hwnd wnd, int bar, bool show);
bool FrameScrollBarShown(Hwnd wnd, int bar);
// SetScrollInfo / GetScrollInfo; the position is kept inside the range
// (min .. max - page + 1). False for an unknown handle or bar.
bool FrameScrollInfoSet(Hwnd wnd, int bar, const FrameScrollInfo& info);
bool FrameScrollInfoGet(Hwnd wnd, int bar, FrameScrollInfo& out);

// GetSystemMetrics for the indexes above (screen size: the primary
// monitor's); 0 for any other. Any thread.
int32_t FrameMetric(int index);

// --- Monitors ---------------------------------------------------------------

struct FrameMonitor {
  std::string device;  // "\\.\DISPLAY1"...
  FrameRect rect;      // desktop coordinates
  bool primary = false;
};
// The attached monitors, the primary one first. Any thread.
std::vector<FrameMonitor> FrameMonitors();
// The union of the monitors' rectangles (the primary screen when none).
FrameRect FrameDesktopRect();
// Index of the monitor that holds the largest part of rect, or -1 when rect
// touches none.
int32_t FrameMonitorFromRect(const FrameRect& rect);

// The system's screen-saver switch (SPI_GET/SETSCREENSAVEACTIVE). Any thread.
bool FrameScreenSaverActive();
void FrameScreenSaverSet(bool active);
// Tests: waits up to ms until the switch has done what was asked of it so
// far (the desktop's bus work runs on a thread of its own, and no caller
// waits for it), or waits for a bus that has not answered in its bound and
// has said so. True when it has.
bool FrameScreenSaverSettle(uint32_t ms);

// --- Single instance ----------------------------------------------------------

// A named lock between processes (in place of a named mutex): a lock file of
// that name in the settings folder, held while the lock is open and removed
// when it is closed. A process that ended without closing it leaves it free. Any thread.
struct InstanceLock;
enum class InstanceLockResult { Taken, HeldElsewhere, Failed };
// Takes the lock without waiting. Taken: *out is the open lock. HeldElsewhere:
// another process (or another open lock of this process) holds it, *out null.
// Failed: the file cannot be made (no lock, *out null).
InstanceLockResult InstanceLockTake(const std::string& name, InstanceLock** out);
// Frees the lock and closes it; null is ignored.
void InstanceLockClose(InstanceLock* lock);

// The wait of the /H switch: waits until process `pid` has ended, at most ms
// (polling on the program's clock, so a manual clock runs it at once). True
// when it ended (or never existed), false after the limit. Any thread.
bool ProcessExitWait(int pid, uint32_t ms);

// FindWindow: a frame of this process, or of another running process, with
// the class name and the caption (Shift-JIS; an empty caption matches any).
// Every frame announces itself in the settings folder while it exists. 0 when
// none. Any thread.
Hwnd FrameFind(const std::string& className, const std::string& caption);
// True for a handle FrameFind gave for another process's window.
bool FrameIsForeign(Hwnd wnd);
// True while a frame is minimised; false for another process's window.
// (WindowIconic of platform/cursor.h answers the same for the main window.)
bool FrameIconic(Hwnd wnd);

// --- Plug-ins ------------------------------------------------------------------

// An optional shared library loaded by engine path (the program folder's
// plug-ins): the library, or null when the file is missing or will not load.
// Any thread; the loader's own lock serialises loads.
struct Plugin;
Plugin* PluginOpen(const std::string& path);
// An export by name, or null.
void* PluginSymbol(Plugin* plugin, const char* name);
// Unloads; null is ignored.
void PluginClose(Plugin* plugin);

}  // namespace plat
