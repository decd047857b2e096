// Window layout, screen modes and monitors.
//
// The stage (StageWidth x StageHeight) is shown unscaled in window mode: the
// window is fitted to it, with scroll bars only when the monitor cannot hold
// it, and a larger client area shows it centred with black margins. Full
// screen covers one monitor without changing its display mode: the stage is
// scaled to fit with its aspect ratio kept, centred, with black margins, and
// the mouse is mapped back to stage coordinates. The menu bar shows in full
// screen only while the mouse touches the top edge, laid over the picture.
//
// The monitor table comes from the monitor functions start-up binds
// (engine/startup.h); the screen-mode submenu is rebuilt from it.
//
// Everything here runs on the main thread. LayoutInstall fills the window
// procedure's LayoutMsgHook and start-up's MonitorEnumHook and
// DisplayModeRestoreHook; start-up calls it with the other installers.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/rect.h"
#include "platform/menu.h"
#include "platform/window.h"

namespace engine {

// --- View state ---------------------------------------------------------------
// (ScrollX / ScrollY, VScrollShown / HScrollShown, DrawRect, DesktopRect,
// FullScreenMonitor, MenuShown, MenuOffset, MenuBarMeasured: sysstate.h.)
//
// The window layout: the last client size, the displayed size, the mode
// switch word, the monitor full screen holds and the monitor table.
// Lifetime: set by the layouts, the mode switches and the monitor listings
// while the window lives; not wiped by the program itself. Writer: the main
// thread only. LayoutReset puts every word back to its start value (zero,
// empty; LayoutState = {}): call it when no other thread runs (tests,
// between runs).
void LayoutReset();
struct DrawSizeRec {
  int32_t width, height;
};
struct LayoutStateRec {
  // The size of DrawRect (the stage's displayed size in full screen).
  DrawSizeRec drawSize{0, 0};
  // 1 while a mode switch runs.
  int32_t screenModeBusy = 0;
};
// The words tests may stage; the rest are this module's own.
extern LayoutStateRec LayoutState;

// The client size given to the last layout (height including MenuOffset).
// Read-only outside this module.
extern const int32_t& ClientWidth;
extern const int32_t& ClientHeight;
// 1 while full screen holds a monitor; ChangedDevice: its device (empty
// without the monitor functions). Read-only outside this module.
extern const int32_t& DisplayChanged;
extern const char (&ChangedDevice)[32];

// --- Monitor table ----------------------------------------------------------------

struct MonitorEntry {
  int32_t valid;    // 1 = a monitor is attached to the device
  char device[32];  // display device name (Shift-JIS)
  Rect rect;        // desktop coordinates
};
constexpr int32_t kMonitorTableMax = 10;
// Read-only outside this module.
extern const int32_t& MonitorTableCount;  // display devices listed (0..10)
extern const int32_t& MonitorCount;       // valid entries (0 after the single-screen fallback)

// Screen-mode menu ids: 1392 window, 1393 + i monitor i, 1407 the separator.
constexpr uint32_t IDM_SCREEN_FIRST = 1392;
constexpr uint32_t IDM_SCREEN_LAST = 1407;

// Rebuilds the monitor table, DesktopRect and the screen-mode submenu. 1.
int32_t MonitorEnum(plat::Hwnd wnd);
// The device of the monitor that holds the largest part of rect: 1, or 0 with
// an empty name when rect touches none (or without the monitor functions).
int32_t MonitorDeviceGet(char device[32], const Rect& rect);
// The table index of a device with its rectangle, or -1 (empty rectangle).
int32_t MonitorRectGet(const char* device, Rect* out);

// Removes the screen-mode items from menu and its submenus and refills each
// submenu that held them at its end. 1 when menu itself held such items.
int32_t ScreenModeMenuBuild(plat::Hwnd wnd, plat::Menu menu);
// ScreenModeMenuBuild on MenuHandle when there is one.
void ScreenModeMenuRefresh(plat::Hwnd wnd);

// --- Modes ------------------------------------------------------------------------

// mode -1 window, else the monitor index 0..9. 1 switched; 0 refused (a
// switch already running, an index outside the table or not attached, a
// window operation that failed): the mode stays as it was.
int32_t ScreenModeSet(plat::Hwnd wnd, int32_t mode);
// The resolution question (monitor number 0 = the screen): the box's answer.
int32_t ResolutionConfirm(plat::Hwnd wnd, int32_t monitor, int32_t width, int32_t height);
// Releases the monitor full screen holds (exit, each switch).
void DisplayModeRestore();

// --- Layout -----------------------------------------------------------------------

// Fits the window to the stage (scroll bars when it cannot grow): 1, or 0
// while iconic or busy.
int32_t WindowSizeFit(plat::Hwnd wnd);
// Lays the stage out in a client area of cw x ch.
void ScrollLayout(plat::Hwnd wnd, int32_t cw, int32_t ch);
void MenuOffsetSet(int32_t pixels);
// Moves the stage and the screen surface to the layout's origin and size.
void StageOriginPush();
// DrawRect = the rectangle, or the stage centred in it when it is at least
// the stage's size; then a repaint.
void DrawRectSet(plat::Hwnd wnd, int32_t x, int32_t y, int32_t width, int32_t height);
// A client point to the stage point it shows (outside the stage when it lies
// in a margin), and back.
void ClientToStage(int32_t cx, int32_t cy, int32_t* sx, int32_t* sy);
void StageToClient(int32_t sx, int32_t sy, int32_t* cx, int32_t* cy);

// The window procedure's side (LayoutMsgHook).
intptr_t LayoutMsgProc(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam, int32_t* handled);
// Fills LayoutMsgHook, MonitorEnumHook and DisplayModeRestoreHook.
void LayoutInstall();

}  // namespace engine
