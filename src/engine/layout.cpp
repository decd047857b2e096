/*
 * Fits the stage picture into the window: at its own size with scroll bars or black margins in
 * window mode, scaled with its aspect ratio kept in full screen. LayoutMsgProc turns window
 * messages into calls; a mode change or a resize goes through WindowSizeFit, which settles frame
 * and bars, then ScrollLayout, which sets DrawRect, ScrollX and ScrollY, and StageOriginPush,
 * which hands the result to the stage and the screen surface. FullScreenMonitor selects the branch
 * nearly everywhere: -1 is window mode, any other value a monitor. MonitorEnum must have filled
 * the monitor table before a mode is chosen from it. LayoutBusy keeps the resizes made here from
 * starting a second layout through WM_SIZE.
 */
#include "engine/layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/sjis.h"
#include "engine/errorbox.h"
#include "engine/gameconfig.h"
#include "engine/inputstate.h"
#include "engine/restable.h"
#include "engine/settings.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wndproc.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/stage.h"
#include "platform/canvas.h"
#include "platform/dialog.h"
#include "platform/frame.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace engine {

namespace {
// The words behind the read-only names.
int32_t g_clientWidth = 0;
int32_t g_clientHeight = 0;
// 1 from a switch to full screen until DisplayModeRestore or DisplayChange ends it.
int32_t g_displayChanged = 0;
// Device name of the full-screen monitor; empty when full screen was taken on the whole desktop
// without a monitor table.
char g_changedDevice[32] = {};
// Rows of MonitorTable that hold a device name, whether or not a monitor was found for them.
int32_t g_monitorTableCount = 0;
// Rows with a monitor found. 0 also means that DesktopRect came from the system metrics, and
// ScreenModeSet then accepts just mode 0 for full screen.
int32_t g_monitorCount = 0;
// 1 while a fit or a menu-bar toggle resizes the window (WM_SIZE ignored).
int32_t LayoutBusy = 0;
// 0, or 1 / 2 while the full-screen menu bar is being attached / detached.
int32_t MenuToggleState = 0;
// A row's index is at the same time the full-screen mode number and the offset of its menu id from
// IDM_FULLSCREEN, so rows must not be compacted.
MonitorEntry MonitorTable[kMonitorTableMax] = {};
}  // namespace

const int32_t& ClientWidth = g_clientWidth;
const int32_t& ClientHeight = g_clientHeight;
LayoutStateRec LayoutState;
const int32_t& DisplayChanged = g_displayChanged;
const char (&ChangedDevice)[32] = g_changedDevice;
const int32_t& MonitorTableCount = g_monitorTableCount;
const int32_t& MonitorCount = g_monitorCount;

namespace {

using plat::SM_CXVSCROLL;
using plat::SM_CYHSCROLL;
constexpr int32_t kMenuEdge = 8;  // the mouse this near the top shows the bar
constexpr int32_t kScrollLine = 10;
constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr intptr_t SB_THUMBPOSITION = 4;

// Sign-extended, as mouse coordinates can be negative: 0xFFFF becomes -1.
int32_t Lo16(intptr_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v) & 0xFFFF); }
int32_t Hi16(intptr_t v) { return static_cast<int16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF); }
// Unsigned, for command ids and scroll positions: 0xFFFF stays 65535.
int32_t LoWordU(intptr_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) & 0xFFFF); }
int32_t HiWordU(intptr_t v) { return static_cast<int32_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF); }

bool RectEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
bool RectEq(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
Rect ToRect(const plat::FrameRect& r) { return {r.left, r.top, r.right, r.bottom}; }
plat::FrameRect ToFrame(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// A stage of no size is laid out as one pixel, so no size divides by zero.
int32_t StageW() { return std::max(1, StageWidth.load()); }
int32_t StageH() { return std::max(1, StageHeight.load()); }

// An upper limit below lo counts as lo, so a client larger than the stage gives 0: ClampRange(5,
// 0, -20) is 0.
int32_t ClampRange(int32_t v, int32_t lo, int32_t hi) { return std::max(lo, std::min(v, std::max(lo, hi))); }

// The margins are blackened at once by a direct call, while the picture itself is only requested
// through a posted WM_PAINT.
void Repaint(plat::Hwnd wnd, bool erase) {
  if (!wnd) return;
  if (erase) LayoutMsgProc(wnd, plat::WM_ERASEBKGND, 0, 0, nullptr);
  plat::PostMainMessage(plat::WM_PAINT, 0, 0);
}

// Fills a client rectangle black.
void FillBlack(plat::Hwnd wnd, int32_t l, int32_t t, int32_t r, int32_t b) {
  if (r <= l || b <= t) return;
  // One black pixel stretched over the whole rectangle.
  static const uint8_t black[4] = {0, 0, 0, 0};
  plat::CanvasDraw(wnd, l, t, r - l, b - t, {black, 1, 1, 4}, 0, 0, 1, 1);
}

void EraseMargins(plat::Hwnd wnd) {
  int32_t w = 0, h = 0;
  if (!plat::CanvasSize(wnd, &w, &h)) return;
  // DrawRect is laid out without the full-screen bar; the client is below it.
  const int32_t off = MenuOffset.load();
  const Rect d{DrawRect.left, DrawRect.top - off, DrawRect.right, DrawRect.bottom - off};
  // Clamped to the client, with bottom no higher than top, so the four strips stay valid when
  // DrawRect reaches outside. A client of 1000 x 600 with DrawRect 100..900 across and 0..600 down
  // gets strips at 0..100 and 900..1000; the top and bottom ones are empty and are skipped.
  const int32_t top = std::clamp(d.top, 0, h), bottom = std::clamp(d.bottom, top, h);
  FillBlack(wnd, 0, 0, w, top);
  FillBlack(wnd, 0, top, std::clamp(d.left, 0, w), bottom);
  FillBlack(wnd, std::clamp(d.right, 0, w), top, w, bottom);
  FillBlack(wnd, 0, bottom, w, h);
}

// The monitor's rectangle that holds the largest part of r, else the desktop.
Rect MonitorAround(const Rect& r) {
  // The index returned for r is looked up in the list fetched just before, hence the range check.
  auto mons = plat::FrameMonitors();
  int32_t i = plat::FrameMonitorFromRect(ToFrame(r));
  if (i >= 0 && static_cast<size_t>(i) < mons.size()) return ToRect(mons[static_cast<size_t>(i)].rect);
  return DesktopRect;
}

// A window rectangle that touches no monitor is moved to the middle of the
// first one (the desktop without any), keeping its size.
Rect OnScreen(Rect r) {
  if (plat::FrameMonitorFromRect(ToFrame(r)) >= 0) return r;
  auto mons = plat::FrameMonitors();
  Rect m = mons.empty() ? DesktopRect : ToRect(mons.front().rect);
  // DesktopRect is still empty before the first MonitorEnum, so the primary screen's size stands
  // in.
  if (RectEmpty(m)) m = {0, 0, plat::FrameMetric(plat::SM_CXSCREEN), plat::FrameMetric(plat::SM_CYSCREEN)};
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  // Centred, but the left and top edges never leave the monitor: a window 1000 wide on a monitor
  // 0..800 would start at -100 and is put at 0, running over on the right.
  const int32_t left = m.left + (m.right - m.left - w) / 2, top = m.top + (m.bottom - m.top - h) / 2;
  return {std::max(m.left, left), std::max(m.top, top), std::max(m.left, left) + w, std::max(m.top, top) + h};
}

// Remembers where window mode was, for the way back from full screen. ScreenModeSet and WM_CLOSE
// check for window mode first, since a full-screen rectangle would overwrite the one to return to.
// A minimised window is skipped because its rectangle is not the restored one.
void WindowRectKeep(plat::Hwnd wnd) {
  plat::FrameRect r;
  if (!plat::FrameIconic(wnd) && plat::FrameRectGet(wnd, r)) WindowRect = ToRect(r);
}

// The window's rectangle for window mode: the one kept, on a monitor; a
// stage-sized one in the middle of the desktop when none was kept.
Rect WindowModeRect() {
  Rect r = WindowRect;
  if (RectEmpty(r)) {
    plat::FrameRect f{0, 0, StageW(), StageH()};
    plat::FrameAdjustRect(f, plat::WS_CAPTION, MenuHandle.load() != 0);
    // Placed far from every monitor on purpose: OnScreen then finds none that it touches and
    // centres it.
    r = {-100000, -100000, -100000 + f.Width(), -100000 + f.Height()};
  }
  return OnScreen(r);
}

struct EnumWork {
  int32_t found = 0;
};

// Callback of the monitor enumeration: finds the table row by device name and stores the rectangle
// there. The names must therefore be in the table already. A monitor without a matching row is
// passed over, and the answer is true in each case so that the enumeration goes on to the next
// one.
bool MonitorFound(intptr_t monitor, const Rect& rect, void*) {
  char device[32] = {};
  std::string name;
  Rect r = rect;
  // The monitor's own record first: two monitors showing the same rectangle
  // (mirrored) would otherwise both be taken for the first.
  if (auto info = GetMonitorInfoA.load(); info && info(monitor, name, r)) {
    base::StrCopyN(device, name.c_str(), sizeof device);
  } else if (!MonitorDeviceGet(device, rect)) {
    return true;
  }
  for (int32_t i = 0; i < g_monitorTableCount; ++i)
    if (MonitorTable[i].device[0] && std::strcmp(MonitorTable[i].device, device) == 0) {
      MonitorTable[i].valid = 1;
      MonitorTable[i].rect = r;
    }
  return true;
}

// Adds the screen-mode entries at the end of sub, which MenuBuild has just cleared of the old
// ones.
void ScreenModeItemsAppend(plat::Hwnd wnd, plat::Menu sub) {
  plat::MenuAppend(sub, plat::MF_STRING, IDM_WINDOW_MODE, "Window Mode (&W)");
  if (MultiMonitorApi == 1) {
    plat::MenuAppend(sub, plat::MF_SEPARATOR, IDM_SCREEN_LAST, "");
    for (int32_t i = 0; i < g_monitorTableCount && i < kMonitorTableMax; ++i) {
      // Numbers follow the row, not the position in the menu: with rows 0 and 2 valid the items
      // read Monitor 1 and Monitor 3.
      if (MonitorTable[i].valid != 1) continue;
      std::string label = "Full Screen (&F)";
      if (g_monitorCount >= 2) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Monitor %d (&%c)", i + 1, static_cast<char>('1' + i));
        label = buf;
      }
      // The id carries the row; WM_COMMAND subtracts IDM_FULLSCREEN again to get the mode for
      // ScreenModeSet.
      plat::MenuAppend(sub, plat::MF_STRING, IDM_FULLSCREEN + static_cast<uint32_t>(i), label);
    }
  } else {
    plat::MenuAppend(sub, plat::MF_STRING, IDM_FULLSCREEN, "Full Screen (&F)");
  }
  if (wnd) plat::MenuBarRedraw(wnd);
}

bool ScreenModeId(int32_t id) {
  return id >= static_cast<int32_t>(IDM_SCREEN_FIRST) && id <= static_cast<int32_t>(IDM_SCREEN_LAST);
}

// Separators keep no id in the menu model: the screen-mode separator is the
// one right after Window Mode or right before a monitor item.
bool ScreenModeSeparator(plat::Menu menu, int32_t pos, int32_t n) {
  if (!(plat::MenuState(menu, static_cast<uint32_t>(pos), plat::MF_BYPOSITION) & plat::MF_SEPARATOR)) return false;
  // -1 stands for no neighbour and matches none of the ids compared below.
  int32_t before = pos > 0 ? plat::MenuItemId(menu, static_cast<uint32_t>(pos - 1)) : -1;
  int32_t after = pos + 1 < n ? plat::MenuItemId(menu, static_cast<uint32_t>(pos + 1)) : -1;
  return before == static_cast<int32_t>(IDM_WINDOW_MODE) ||
         (after >= static_cast<int32_t>(IDM_FULLSCREEN) && after <= static_cast<int32_t>(IDM_FULLSCREEN_LAST));
}

// Takes the old screen-mode items out of a menu and, by recursion, out of its submenus. A result
// of 1 tells the caller that this menu held them, and the caller then appends the new set to it.
// The items thus return to the submenu they came from, and a menu without any is left as it was.
int32_t MenuBuild(plat::Hwnd wnd, plat::Menu menu, int depth) {
  // Bounds the recursion; submenus nested deeper keep their items.
  if (depth > 16) return 0;
  int32_t found = 0;
  for (;;) {
    // Counted and scanned afresh after each removal, because the positions behind the removed item
    // shift and a separator is judged by its neighbours.
    const int32_t n = plat::MenuItemCount(menu);
    int32_t hit = -1;
    for (int32_t pos = 0; pos < n && hit < 0; ++pos)
      if (ScreenModeId(plat::MenuItemId(menu, static_cast<uint32_t>(pos))) || ScreenModeSeparator(menu, pos, n))
        hit = pos;
    if (hit < 0) break;
    plat::MenuRemove(menu, static_cast<uint32_t>(hit), plat::MF_BYPOSITION);
    if (wnd) plat::MenuBarRedraw(wnd);
    found = 1;
  }
  const int32_t n = plat::MenuItemCount(menu);
  for (int32_t pos = 0; pos < n; ++pos)
    if (plat::Menu sub = plat::MenuSubMenu(menu, static_cast<uint32_t>(pos)))
      if (MenuBuild(wnd, sub, depth + 1) == 1) ScreenModeItemsAppend(wnd, sub);
  return found;
}

// Scroll bar step (WM_HSCROLL / WM_VSCROLL).
void Scroll(plat::Hwnd wnd, bool horizontal, intptr_t wParam) {
  // Works out the new position from the bar's request, limits it and moves the stage's origin to
  // it.
  std::atomic<int32_t>& pos = horizontal ? ScrollX : ScrollY;
  const bool shown = (horizontal ? HScrollShown : VScrollShown).load() != 0;
  // Without the bar the stage is centred: there is nothing to scroll.
  if (!shown) return;
  const int32_t stage = horizontal ? StageW() : StageH();
  const int32_t client = horizontal ? g_clientWidth : g_clientHeight;
  const int32_t old = pos.load();
  int32_t v = old;
  switch (LoWordU(wParam)) {
    case SB_LINELEFT:
      v -= kScrollLine;
      break;
    case SB_LINERIGHT:
      v += kScrollLine;
      break;
    case SB_PAGELEFT:
      v -= client;
      break;
    case SB_PAGERIGHT:
      v += client;
      break;
    case SB_THUMBPOSITION:
      // The message carries 16 bits of the position, so a thumb drag reaches at most 65535.
      v = HiWordU(wParam);
      break;
    case SB_LEFT:
      v = 0;
      break;
    case SB_RIGHT:
      v = stage - client;
      break;
    // Other codes leave the position as it is, and the comparison below then returns without a
    // repaint.
    default:
      break;
  }
  // With a stage of 800 and a client of 600 the position runs from 0 to 200: a page right from 50
  // gives 650 and ends at 200.
  v = ClampRange(v, 0, stage - client);
  if (v == old) return;
  gfx::Stage* st = ObjStage();
  // The position and the origin pushed from it change under one stage lock. Without a stage, or
  // after a time-out, the scroll still goes on and the unlock below is told so through the lock
  // result.
  uint32_t lock = st ? gfx::StageLock(st) : plat::WAIT_TIMEOUT;
  pos = v;
  // The range ends at stage - 1 and the page is the client, so the bar's last position is stage -
  // client, the same limit as above: 799 - 600 + 1 = 200.
  plat::FrameScrollInfoSet(wnd, horizontal ? plat::SB_HORZ : plat::SB_VERT, {0, stage - 1, client, v});
  StageOriginPush();
  if (st) gfx::StageUnlockIfLocked(st, lock);
  // No erase: DrawRect has not changed, so neither have the margins.
  Repaint(wnd, false);
}

// The full-screen bar: attach (1) or detach (2) without moving the picture.
void MenuToggle(plat::Hwnd wnd, int32_t state) {
  // The client area is measured before and after the change, as the height the bar takes is not
  // known beforehand.
  plat::FrameRect before, after;
  plat::FrameClientRectGet(wnd, before);
  MenuToggleState = state;
  // Attaching the bar resizes the client; without this the WM_SIZE would lay out the picture anew
  // and make it jump.
  LayoutBusy = 1;
  gfx::Stage* st = ObjStage();
  uint32_t lock = st ? gfx::StageLock(st) : plat::WAIT_TIMEOUT;
  plat::FrameMenuSet(wnd, state == 1 ? MenuHandle.load() : 0);
  plat::FrameClientRectGet(wnd, after);
  if (state == 1) {
    // A client that shrinks from 1080 to 1060 gives a bar of 20. MenuOffsetSet then pushes the
    // picture up by 20 inside a client that starts 20 lower, so it stays where it was on the
    // monitor.
    int32_t measured = before.Height() - after.Height();
    if (HScrollShown.load()) measured -= plat::FrameMetric(SM_CYHSCROLL);
    MenuBarMeasured = measured;
    MenuOffsetSet(measured);
  } else {
    MenuOffsetSet(0);
  }
  if (st) gfx::StageUnlockIfLocked(st, lock);
  MenuToggleState = 0;
  LayoutBusy = 0;
  // Detaching uncovers the strip the bar lay on, so the margins are blackened as well.
  Repaint(wnd, state == 2);
}

// Keeps the mouse's stage position in full screen and shows or hides the menu bar with it. In
// window mode it returns at once and writes nothing.
void MouseMove(plat::Hwnd wnd, intptr_t lParam) {
  if (FullScreenMonitor.load() == -1) return;
  const int32_t x = Lo16(lParam), y = Hi16(lParam);
  int32_t sx = 0, sy = 0;
  ClientToStage(x, y, &sx, &sy);
  MouseStageX = sx;
  MouseStageY = sy;
  if (!MenuHandle.load()) return;
  if (MenuOffset.load() == 0) {
    // MenuShown is set before the bar is attached and cleared only after it is detached, so during
    // either step it reads as shown.
    if (MenuShown.load() != 1 && y < kMenuEdge) {
      MenuShown = 1;
      MenuToggle(wnd, 1);
    }
  } else {
    // The client lies below the attached bar, so a move reported here means the mouse has left the
    // bar.
    MenuToggle(wnd, 2);
    MenuShown = 0;
  }
}

// The stage's GDI palette again from the fixed palette (a display change).
void PaletteRebuild(plat::Hwnd wnd) {
  gfx::Stage* st = ObjStage();
  if (!st || !st->hpalette) return;
  // Stage first, then screen, released in reverse. Both are held because the two surfaces share
  // one palette handle, which is deleted and replaced in between.
  uint32_t lock = gfx::StageLock(st);
  gfx::ScrnSurface* screen = SysScreen.load();
  uint32_t slock = screen ? gfx::ScrnLock(screen) : plat::WAIT_TIMEOUT;
  gfx::BmpDeletePalette(st->hpalette);
  gfx::RGBQUAD fixed[256] = {};
  uint32_t n = gfx::BmpGetFixedPalette(fixed);
  st->hpalette = gfx::BmpCreatePalette(wnd, fixed, static_cast<int32_t>(n));
  if (screen) {
    screen->hpalette = st->hpalette;
    gfx::ScrnUnlock(screen, slock);
  }
  gfx::StageUnlockIfLocked(st, lock);
}

// Brings the layout in line with a changed display: rereads the monitors, then decides whether
// full screen can stay, and lastly refits a client smaller than the stage.
void DisplayChange(plat::Hwnd wnd) {
  PaletteRebuild(wnd);
  // Must come before the checks below, which compare the window with the new monitor table and
  // DesktopRect.
  MonitorEnum(wnd);
  plat::FrameRect fr;
  const bool known = plat::FrameRectGet(wnd, fr);
  const Rect wr = ToRect(fr);
  // The window manager ended full screen (or never granted it): window mode,
  // wherever it left the window.
  const bool ended = plat::FrameFullScreenEndedTake(wnd);
  if (g_displayChanged == 1 && ended) {
    // Cleared first, so that DisplayModeRestore, reached through ScreenModeSet, returns at once
    // and does not address the device.
    g_displayChanged = 0;
    plat::WindowProcDispatch(wnd, WM_COMMAND, IDM_WINDOW_MODE, 0);
  } else if (g_displayChanged == 1) {
    bool covers = false;
    if (MultiMonitorApi == 1) {
      char device[32] = {};
      Rect mr{};
      int32_t index = -1;
      // Full screen stays only if the window still matches its monitor's rectangle exactly. The
      // row is taken anew, since the same device may now have another index.
      if (known && MonitorDeviceGet(device, wr) == 1 && (index = MonitorRectGet(device, &mr)) >= 0 && RectEq(mr, wr)) {
        base::StrCopyN(g_changedDevice, device, sizeof g_changedDevice);
        FullScreenMonitor = index;
        covers = true;
      }
    } else if (known && RectEq(wr, DesktopRect)) {
      g_changedDevice[0] = 0;
      FullScreenMonitor = 0;
      covers = true;
    }
    if (!covers) {
      g_displayChanged = 0;
      plat::WindowProcDispatch(wnd, WM_COMMAND, IDM_WINDOW_MODE, 0);
    }
  } else if (known && FullScreenMonitor.load() == -1 && !plat::FrameIconic(wnd)) {
    // The monitor the window was on went away: bring it back on a screen.
    Rect r = OnScreen(wr);
    if (!RectEq(r, wr)) plat::FramePosSet(wnd, r.left, r.top, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
  }
  // Compares with the client size of the last layout: on a larger monitor the window may now grow
  // to the whole stage and lose its bars.
  if (g_clientWidth < StageWidth.load() || g_clientHeight < StageHeight.load()) WindowSizeFit(wnd);
}

// First layout of a new window: moves it onto a monitor if it touches none, then fits it to the
// stage.
void Create(plat::Hwnd wnd) {
  plat::FrameRect fr;
  if (plat::FrameRectGet(wnd, fr)) {
    Rect r = OnScreen(ToRect(fr));
    if (!RectEq(r, ToRect(fr))) plat::FramePosSet(wnd, r.left, r.top, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
  }
  WindowRectKeep(wnd);
  ScreenModeMenuRefresh(wnd);
  WindowSizeFit(wnd);
  // Kept a second time because the fit may have changed the window's size.
  WindowRectKeep(wnd);
}

}  // namespace

// ---- monitors ------------------------------------------------------------------

int32_t MonitorEnum(plat::Hwnd wnd) {
  // Runs in three passes: device names into rows, monitor rectangles onto those rows, then the
  // union of the rectangles as DesktopRect. The old table goes first, so a monitor that was
  // unplugged does not stay valid.
  for (auto& e : MonitorTable) e = MonitorEntry{};
  g_monitorTableCount = 0;
  g_monitorCount = 0;
  DesktopRect = {0, 0, 0, 0};
  if (MultiMonitorApi == 1) {
    if (auto devices = EnumDisplayDevicesA.load()) {
      for (int32_t i = 0; i < kMonitorTableMax; ++i) {
        std::string name;
        if (!devices(static_cast<uint32_t>(i), name)) break;
        base::StrCopyN(MonitorTable[i].device, name.c_str(), sizeof MonitorTable[i].device);
        g_monitorTableCount = i + 1;
      }
    }
    // After the names, because MonitorFound matches each monitor to a row by its device name.
    if (auto monitors = EnumDisplayMonitors.load()) monitors(MonitorFound, nullptr);
  }
  bool first = true;
  for (int32_t i = 0; i < g_monitorTableCount; ++i) {
    const MonitorEntry& e = MonitorTable[i];
    if (e.valid != 1) continue;
    ++g_monitorCount;
    if (RectEmpty(e.rect)) continue;
    if (first) {
      // The first rectangle starts the union. Starting from the zero rectangle would draw 0,0 into
      // a desktop that does not contain it. Monitors at 0..1920 and 1920..3840 give 0..3840.
      DesktopRect = e.rect;
      first = false;
    } else {
      DesktopRect.left = std::min(DesktopRect.left, e.rect.left);
      DesktopRect.top = std::min(DesktopRect.top, e.rect.top);
      DesktopRect.right = std::max(DesktopRect.right, e.rect.right);
      DesktopRect.bottom = std::max(DesktopRect.bottom, e.rect.bottom);
    }
  }
  // Without a usable monitor the primary screen's size serves as the desktop, and the count of 0
  // makes ScreenModeSet use it for mode 0.
  if (g_monitorCount == 0 || RectEmpty(DesktopRect)) {
    DesktopRect = {0, 0, plat::FrameMetric(plat::SM_CXSCREEN), plat::FrameMetric(plat::SM_CYSCREEN)};
    g_monitorCount = 0;
  }
  // The menu lists the table's valid rows, so it is rebuilt after each enumeration.
  ScreenModeMenuRefresh(wnd);
  return 1;
}

// Names the device of the monitor that the system assigns to rect. The buffer must hold 32 bytes;
// it is emptied first, so each failure leaves an empty name along with the result 0.
int32_t MonitorDeviceGet(char device[32], const Rect& rect) {
  device[0] = 0;
  if (MultiMonitorApi != 1) return 0;
  auto from = MonitorFromRect.load();
  auto info = GetMonitorInfoA.load();
  if (!from || !info) return 0;
  intptr_t m = from(rect);
  if (!m) return 0;
  std::string name;
  Rect r{};
  if (!info(m, name, r)) return 0;
  base::StrCopyN(device, name.c_str(), 32);
  return 1;
}

// Finds a device's row and copies its rectangle. Returns the index, or -1 with a zero rectangle
// for an empty or unknown name.
int32_t MonitorRectGet(const char* device, Rect* out) {
  if (out) *out = {0, 0, 0, 0};
  if (MultiMonitorApi != 1 || !device || !*device) return -1;
  for (int32_t i = 0; i < g_monitorTableCount && i < kMonitorTableMax; ++i)
    if (std::strcmp(MonitorTable[i].device, device) == 0) {
      if (out) *out = MonitorTable[i].rect;
      return i;
    }
  return -1;
}

int32_t ScreenModeMenuBuild(plat::Hwnd wnd, plat::Menu menu) {
  if (!plat::MenuIsMenu(menu)) return 0;
  return MenuBuild(wnd, menu, 0);
}

void ScreenModeMenuRefresh(plat::Hwnd wnd) {
  if (plat::Menu m = MenuHandle.load()) ScreenModeMenuBuild(wnd, m);
}

// ---- modes -----------------------------------------------------------------------

int32_t ResolutionConfirm(plat::Hwnd wnd, int32_t monitor, int32_t width, int32_t height) {
  // Composed in UTF-8 and turned into Shift-JIS as a whole. Monitor 0 leaves the monitor number
  // out of the question; the answer is the message box's own result code.
  char head[128];
  if (monitor == 0)
    std::snprintf(head, sizeof head, "画面解像度を %d x %d", width, height);
  else
    std::snprintf(head, sizeof head, "モニタ %d の解像度を %d x %d", monitor, width, height);
  std::string text = plat::Utf8ToSjis(std::string(head) + " に変更します。\nよろしいですか？\n\n");
  return plat::MessageBox(wnd, text, GameConfigGet().title, plat::MB_OKCANCEL | plat::MB_ICONQUESTION);
}

// Ends the full-screen record. Flag and name are cleared before the device is called, so a second
// call returns at once; the local copy keeps the name for that call.
void DisplayModeRestore() {
  if (g_displayChanged != 1) return;
  g_displayChanged = 0;
  char device[32];
  base::StrCopyN(device, g_changedDevice, sizeof device);
  g_changedDevice[0] = 0;
  // Full screen never changed the mode; the device is told to keep its own.
  if (auto change = ChangeDisplaySettingsExA.load(); change && (device[0] == 0 || MultiMonitorApi == 1))
    change(device[0] ? device : nullptr, 0, 0, 0);
}

// Switches to window mode (-1) or to full screen on a table row (0 and up). It first checks the
// target, then changes menu, style and position in turn, and fits the layout once at the end.
// Returns 1 when each step succeeded, else 0.
int32_t ScreenModeSet(plat::Hwnd wnd, int32_t mode) {
  // A request made while a switch runs is not carried out: it says so.
  if (LayoutState.screenModeBusy == 1) return 0;
  LayoutState.screenModeBusy = 1;
  // Only on the way out of window mode: going from one monitor to another must not replace the
  // kept rectangle.
  if (FullScreenMonitor.load() == -1 && !plat::FrameIconic(wnd)) WindowRectKeep(wnd);
  const int32_t old = FullScreenMonitor.load();
  int32_t ok = 0;
  Rect target{};
  const char* device = "";
  if (!plat::FrameExists(wnd)) {
    ok = 0;
  } else if (mode == -1) {
    ok = 1;
  } else if (mode >= 0 && mode < kMonitorTableMax) {
    if (MultiMonitorApi == 1 && g_monitorCount > 0) {
      if (mode < g_monitorTableCount && MonitorTable[mode].valid == 1 && !RectEmpty(MonitorTable[mode].rect)) {
        target = MonitorTable[mode].rect;
        device = MonitorTable[mode].device;
        ok = 1;
      }
    } else if (mode == 0 && !RectEmpty(DesktopRect)) {
      target = DesktopRect;
      ok = 1;
    }
  }
  if (ok) {
    // Set before the steps below, as StageOriginPush and the final fit read it to choose between
    // scaling and scrolling.
    FullScreenMonitor = mode;
    // Closes the record of the previous full screen before the branch below may open a new one.
    DisplayModeRestore();
    const uint32_t style = plat::FrameStyleGet(wnd);
    const uint32_t flags = plat::SWP_NOZORDER | plat::SWP_NOACTIVATE | SWP_FRAMECHANGED;
    // The steps below each resize the client: one layout at the end.
    const int32_t busy = LayoutBusy;
    LayoutBusy = 1;
    if (mode >= 0) {
      g_displayChanged = 1;
      base::StrCopyN(g_changedDevice, device, sizeof g_changedDevice);
      MenuShown = 0;
      MenuOffsetSet(0);
      // The chain stops at the first step that fails, and the fit below is then left out.
      ok = plat::FrameMenuSet(wnd, 0) && plat::FrameStyleSet(wnd, style & ~plat::WS_CAPTION) &&
           plat::FramePosSet(wnd, target.left, target.top, target.right - target.left, target.bottom - target.top,
                             flags);
    } else {
      MenuShown = 1;
      // In window mode the bar belongs to the frame and the client starts below it, so no offset
      // applies.
      MenuOffsetSet(0);
      Rect r = WindowModeRect();
      ok = plat::FrameMenuSet(wnd, MenuHandle.load()) && plat::FrameStyleSet(wnd, style | plat::WS_CAPTION) &&
           plat::FramePosSet(wnd, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    }
    LayoutBusy = busy;
    if (ok) WindowSizeFit(wnd);
  }
  if (!ok) FullScreenMonitor = old;
  LayoutState.screenModeBusy = 0;
  return ok ? 1 : 0;
}

// ---- layout ------------------------------------------------------------------------

int32_t WindowSizeFit(plat::Hwnd wnd) {
  // Sizes the window so that its client shows the whole stage, or adds scroll bars where the
  // monitor is too small. The first pass measures and resizes; a second one measures what the
  // system really granted. Returns 0 without a layout when the window is minimised or a fit is
  // already running.
  if (plat::FrameIconic(wnd) || LayoutBusy == 1) return 0;
  plat::FrameRect wr, cr;
  if (!plat::FrameRectGet(wnd, wr) || !plat::FrameClientRectGet(wnd, cr)) return 0;
  LayoutBusy = 1;
  const bool full = FullScreenMonitor.load() != -1;
  const int32_t sw = StageW(), sh = StageH();
  bool resized = false, h = false, v = false;
  int32_t cw = 0, ch = 0;
  for (;;) {
    // Both bars are taken off first, so the client is measured at its full size and the frame
    // widths below do not include them.
    HScrollShown = 0;
    VScrollShown = 0;
    plat::FrameScrollBarShow(wnd, plat::SB_HORZ, false);
    plat::FrameScrollBarShow(wnd, plat::SB_VERT, false);
    plat::FrameRectGet(wnd, wr);
    plat::FrameClientRectGet(wnd, cr);
    cw = cr.Width();
    // The full-screen bar's height is added back, so the layout is the same whether the bar is
    // attached or not.
    ch = cr.Height() + MenuOffset.load();
    const int32_t cw0 = cw, ch0 = ch;
    const int32_t fw = wr.Width() - cw, fh = wr.Height() - ch;
    h = v = false;
    if (!full) {
      // A bar takes room that may make the other one necessary. Stage 800 x 600, client 800 x 590,
      // bars 17 thick: the height calls for the vertical bar, the width falls to 783, and that
      // calls for the horizontal one.
      for (bool changed = true; changed;) {
        changed = false;
        if (cw < sw && !h) {
          h = changed = true;
          ch -= plat::FrameMetric(SM_CYHSCROLL);
        }
        if (ch < sh && !v) {
          v = changed = true;
          cw -= plat::FrameMetric(SM_CXVSCROLL);
        }
      }
    }
    // One resize at most: a system that grants another size than asked for would otherwise keep
    // the loop running. Full screen needs no resize at all.
    if (full || resized) break;
    // The window can be no larger than its monitor (as a window manager
    // keeps it): what does not fit gets the bars.
    const Rect mon = MonitorAround(ToRect(wr));
    // Compares the client as measured without bars. With a frame of 16 and a client of 784, a
    // stage of 800 asks for a window 816 wide.
    int32_t nw = cw0 != sw ? sw + fw : wr.Width();
    int32_t nh = ch0 != sh ? sh + fh : wr.Height();
    if (!RectEmpty(mon)) {
      nw = std::min(nw, mon.right - mon.left);
      nh = std::min(nh, mon.bottom - mon.top);
    }
    // Already at the wanted or the largest possible size: the bars found above are final.
    if (nw == wr.Width() && nh == wr.Height()) break;
    plat::FramePosSet(wnd, 0, 0, nw, nh, plat::SWP_NOMOVE | plat::SWP_NOZORDER);
    resized = true;
  }
  HScrollShown = h ? 1 : 0;
  VScrollShown = v ? 1 : 0;
  plat::FrameScrollBarShow(wnd, plat::SB_HORZ, h);
  plat::FrameScrollBarShow(wnd, plat::SB_VERT, v);
  ScrollLayout(wnd, cw, ch);
  LayoutBusy = 0;
  return 1;
}

// Places the stage in a client of cw x ch, where ch counts the full-screen bar's height as free.
// Sets DrawRect and the scroll positions, then pushes them to the stage and repaints.
void ScrollLayout(plat::Hwnd wnd, int32_t cw, int32_t ch) {
  g_clientWidth = cw;
  g_clientHeight = ch;
  const int32_t sw = StageW(), sh = StageH();
  Rect d{};
  if (FullScreenMonitor.load() != -1) {
    // The stage scaled to fit, its aspect ratio kept, centred.
    HScrollShown = 0;
    VScrollShown = 0;
    const int64_t w = std::max(0, cw), hh = std::max(0, ch);
    int64_t dw = w, dh = hh;
    // Compares the two aspect ratios by cross-multiplying, in 64 bits so that large sizes do not
    // overflow. A client of 1920 x 1080 and a stage of 800 x 600 give 1152000 against 864000: the
    // height limits, dw is 1440 and the left margin 240.
    if (w * sh <= hh * sw)
      dh = w * sh / sw;
    else
      dw = hh * sw / sh;
    const int32_t left = static_cast<int32_t>((w - dw) / 2), top = static_cast<int32_t>((hh - dh) / 2);
    d = {left, top, left + static_cast<int32_t>(dw), top + static_cast<int32_t>(dh)};
    // A margin is stored as a negative scroll position, so one formula in StageOriginPush serves
    // margins and scrolling alike.
    ScrollX = -left;
    ScrollY = -top;
  } else {
    if (HScrollShown.load()) {
      // The old position is kept as far as the new client allows, so a resize does not throw the
      // view back to the start.
      ScrollX = ClampRange(ScrollX.load(), 0, sw - cw);
      plat::FrameScrollInfoSet(wnd, plat::SB_HORZ, {0, sw - 1, cw, ScrollX.load()});
      d.left = 0;
      d.right = cw;
    } else {
      // A client of 1000 and a stage of 800 give 100: DrawRect runs from 100 to 900 and ScrollX is
      // -100.
      const int32_t off = (cw - sw) / 2;
      d.left = off;
      d.right = sw + off;
      ScrollX = -off;
    }
    if (VScrollShown.load()) {
      ScrollY = ClampRange(ScrollY.load(), 0, sh - ch);
      plat::FrameScrollInfoSet(wnd, plat::SB_VERT, {0, sh - 1, ch, ScrollY.load()});
      d.top = 0;
      d.bottom = ch;
    } else {
      const int32_t off = (ch - (sh - MenuOffset.load())) / 2;
      d.top = off;
      d.bottom = sh + off;
      ScrollY = -off;
    }
  }
  DrawRect = d;
  LayoutState.drawSize = {d.right - d.left, d.bottom - d.top};
  // Last, because it reads the scroll positions and drawSize set above.
  StageOriginPush();
  Repaint(wnd, true);
}

// The one place that changes MenuOffset, so the pushed origin cannot fall behind it.
void MenuOffsetSet(int32_t pixels) {
  if (pixels == MenuOffset.load()) return;
  MenuOffset = pixels;
  StageOriginPush();
}

void StageOriginPush() {
  // Turns the scroll position into the picture's place in the client: a left margin of 240 is
  // ScrollX -240 and gives x = 240; a bar of 20 moves y up by 20.
  const int32_t x = -ScrollX.load(), y = -ScrollY.load() - MenuOffset.load();
  // drawSize is empty until the first layout; the stage's own size is used until then.
  const bool full = FullScreenMonitor.load() != -1 && LayoutState.drawSize.width > 0 && LayoutState.drawSize.height > 0;
  const int32_t w = full ? LayoutState.drawSize.width : StageWidth.load(),
                h = full ? LayoutState.drawSize.height : StageHeight.load();
  if (gfx::Stage* st = ObjStage()) {
    gfx::StageSetPos(0, st, x, y);
    // The position goes out in any case, a size only when neither side is 0.
    if (w > 0 && h > 0) gfx::StageSetDispSize(0, st, w, h);
  }
  if (gfx::ScrnSurface* s = SysScreen.load()) {
    gfx::ScrnMove(0, s, x, y);
    if (w > 0 && h > 0) gfx::ScrnResize(0, s, w, h);
  }
}

// Sets DrawRect from a given area instead of the client. An area that holds the stage both ways
// shows it centred at its own size, so 1000 across with a stage of 800 gives 100..900; a smaller
// area is taken as it is. The scroll positions and the pushed origin stay unchanged.
void DrawRectSet(plat::Hwnd wnd, int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t sw = StageWidth.load(), sh = StageHeight.load();
  if (width >= sw && height >= sh) {
    const int32_t l = x + (width - sw) / 2, t = y + (height - sh) / 2;
    DrawRect = {l, t, l + sw, t + sh};
  } else {
    DrawRect = {x, y, x + width, y + height};
  }
  LayoutState.drawSize = {DrawRect.right - DrawRect.left, DrawRect.bottom - DrawRect.top};
  Repaint(wnd, true);
}

// Maps a client point to the stage: by the scroll position in window mode, by DrawRect's scale in
// full screen. With DrawRect 240..1680 and a stage 800 wide, 960 gives 720 * 800 / 1440 = 400.
void ClientToStage(int32_t cx, int32_t cy, int32_t* sx, int32_t* sy) {
  int32_t x = cx + ScrollX.load(), y = cy + ScrollY.load() + MenuOffset.load();
  if (FullScreenMonitor.load() != -1 && LayoutState.drawSize.width > 0 && LayoutState.drawSize.height > 0) {
    // Floor division, so a margin point left of or above the stage stays outside it.
    auto scale = [](int64_t p, int64_t stage, int64_t shown) {
      // A point one pixel left of that DrawRect has n = -800, which floors to -1; plain division
      // would give 0, a point on the stage.
      int64_t n = p * stage;
      return static_cast<int32_t>(n >= 0 ? n / shown : -((-n + shown - 1) / shown));
    };
    x = scale(int64_t{cx} - DrawRect.left, StageW(), LayoutState.drawSize.width);
    y = scale(int64_t{cy} + MenuOffset.load() - DrawRect.top, StageH(), LayoutState.drawSize.height);
  }
  if (sx) *sx = x;
  if (sy) *sy = y;
}

// The way back from ClientToStage. In the same full-screen example stage x 400 gives 801 * 1440 /
// 1600 = 720, plus 240 is 960, which maps to 400 again.
void StageToClient(int32_t sx, int32_t sy, int32_t* cx, int32_t* cy) {
  int32_t x = sx - ScrollX.load(), y = sy - ScrollY.load() - MenuOffset.load();
  if (FullScreenMonitor.load() != -1 && LayoutState.drawSize.width > 0 && LayoutState.drawSize.height > 0) {
    // The centre of the shown pixel, so mapping back gives the same point.
    x = DrawRect.left +
        static_cast<int32_t>((int64_t{sx} * 2 + 1) * LayoutState.drawSize.width / (2 * int64_t{StageW()}));
    y = DrawRect.top - MenuOffset.load() +
        static_cast<int32_t>((int64_t{sy} * 2 + 1) * LayoutState.drawSize.height / (2 * int64_t{StageH()}));
  }
  if (cx) *cx = x;
  if (cy) *cy = y;
}

// ---- the window procedure's side ------------------------------------------------------

intptr_t LayoutMsgProc(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam, int32_t* handled) {
  // Repaint passes no handled pointer, so the flag then goes to a dummy. It is set to 1 but not
  // cleared here: the caller has to start it at 0.
  int32_t dummy = 0;
  int32_t& h = handled ? *handled : dummy;
  switch (msg) {
    case plat::WM_CREATE:
      Create(wnd);
      return 0;
    case plat::WM_CLOSE:
      // In full screen the rectangle kept earlier stays, so that WindowRect holds the window-mode
      // place at the end.
      if (FullScreenMonitor.load() == -1) WindowRectKeep(wnd);
      return 0;
    case plat::WM_SIZE:
      // The movie window follows after this (left unhandled).
      if (wParam == plat::SIZE_RESTORED_KIND && LayoutBusy != 1) WindowSizeFit(wnd);
      return 0;
    case plat::WM_ERASEBKGND:
      EraseMargins(wnd);
      h = 1;
      return 1;
    case plat::WM_SETTINGCHANGE:
      if (!(MenuFromGame.load() & 1)) {
        MenuBarHeight = plat::FrameMetric(plat::SM_CYMENU);
        // A bar on show is moved to the new height at once; an offset of 0 means that none is
        // attached and must stay 0.
        if (MenuOffset.load() != 0 && MenuOffset.load() != MenuBarHeight.load()) MenuOffsetSet(MenuBarHeight.load());
      }
      UserSaverActive = plat::FrameScreenSaverActive() ? 1 : 0;
      return 0;
    case plat::WM_DISPLAYCHANGE:
      DisplayChange(wnd);
      return 0;
    case plat::WM_HSCROLL:
    case plat::WM_VSCROLL:
      Scroll(wnd, msg == plat::WM_HSCROLL, wParam);
      h = 1;
      return 0;
    case plat::WM_SYSCOMMAND:
      // The low four bits of the command belong to the system and are masked off before the
      // comparison.
      if ((static_cast<uint32_t>(wParam) & 0xFFF0) == SC_KEYMENU && MenuShown.load() != 1 && MenuHandle.load()) {
        // A mouse move to 0,0 lies within kMenuEdge, so in full screen MouseMove attaches the bar.
        // The command is then posted again and finds MenuShown at 1, so it passes through to the
        // menu.
        plat::WindowProcDispatch(wnd, plat::WM_MOUSEMOVE, 0, 0);
        plat::PostMainMessage(plat::WM_SYSCOMMAND, wParam, lParam);
        h = 1;
        return 0;
      }
      return 0;
    case plat::WM_MOUSEMOVE:
      // Left unhandled, so the caller can go on to treat the move itself.
      MouseMove(wnd, lParam);
      return 0;
    case WM_COMMAND: {
      const uint32_t id = static_cast<uint32_t>(LoWordU(wParam));
      if (id == IDM_WINDOW_MODE) {
        h = 1;
        return ScreenModeSet(wnd, -1);
      }
      if (id >= IDM_FULLSCREEN && id <= IDM_FULLSCREEN_LAST) {
        h = 1;
        return ScreenModeSet(wnd, static_cast<int32_t>(id - IDM_FULLSCREEN));
      }
      if (id == IDM_MONITOR_SCAN) {
        h = 1;
        return MonitorEnum(wnd);
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Connects this module to the engine's hooks.
void LayoutInstall() {
  LayoutMsgHook = LayoutMsgProc;
  MonitorEnumHook = MonitorEnum;
  DisplayModeRestoreHook = DisplayModeRestore;
}

// Resets the words kept in this module. The scroll positions, MenuOffset, DrawRect, WindowRect and
// FullScreenMonitor are not touched here.
void LayoutReset() {
  g_clientWidth = g_clientHeight = 0;
  LayoutState = {};
  LayoutBusy = g_displayChanged = MenuToggleState = 0;
  g_changedDevice[0] = 0;
  for (auto& e : MonitorTable) e = MonitorEntry{};
  g_monitorTableCount = g_monitorCount = 0;
}

}  // namespace engine
