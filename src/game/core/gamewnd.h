// The game's window procedure and menu: keys and the extra mouse buttons
// become the game's UI actions for the scene thread, the game's menu commands
// (font dialog, the two skip options, the text attribute) are carried out,
// a left click ends the game's auto mode, and F7 in debug mode toggles the
// scenario-position overlay. Everything else goes on to the engine's
// procedure.
//
// GameWndProc and the overlay's start and stop run on the main thread. Font
// and text-attribute choices are only stored there as requests; the scene
// thread applies them (GameRequestsApply, game/core/gamecmd.h) between commands,
// wait ticks and screen polls. The request mutexes are the only meeting
// points: 3000 ms on the main thread, 100 ms tries on the scene thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/menu.h"
#include "platform/window.h"

namespace game {

// ---- menu commands -------------------------------------------------------------

constexpr uint32_t IDM_FONT = 1792;
constexpr uint32_t IDM_SKIP_UNREAD_STOP = 1793;
constexpr uint32_t IDM_SKIP_READ_AUTO = 1794;
constexpr uint32_t IDM_TEXT_FAST = 1795;
constexpr uint32_t IDM_TEXT_SMOOTH = 1796;
constexpr uint32_t IDM_TEXT_SHADOW = 1797;
constexpr uint32_t IDM_AUTO = 1802;
constexpr uint32_t kGameCommandFirst = 1792, kGameCommandLast = 1802;

// The extra mouse buttons' messages are the platform's.
using plat::WM_XBUTTONDBLCLK;
using plat::WM_XBUTTONDOWN;
using plat::WM_XBUTTONUP;
// Main thread only: the overlay's line is ready to be drawn.
constexpr uint32_t SYSMSG_DEBUG_POS = 0x1410;

// How long the main thread waits for a request mutex; the overlay's stop.
constexpr uint32_t kRequestMainWait = 3000;
constexpr uint32_t kDebugPosStopWait = 5000;
constexpr uint32_t kDebugPosPeriod = 100;

// GameAutoMode is one of the run words (game/core/gamecmd.h).

// The overlay's thread (null = none), read-only outside this module: the
// overlay's group, with its stop request and its line, started and stopped
// on the main thread (F7, shut-down) and wiped by GameWndStateReset.
extern const std::atomic<plat::Thread*>& DebugPosThreadHandle;

// ---- entries -----------------------------------------------------------------------

// The main window's class procedure (the engine's WndProcHook).
intptr_t GameWndProc(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam);

// The game menu (0 when the bar cannot be made). sysFlags is not needed: the
// text-attribute popup follows the system version figure (OsVersion > 400).
plat::Menu GameMenuCreate(uint32_t sysFlags);

// The attribute of a command 1795..1797 (0, MWF_SMOOTH, MWF_SMOOTH|MWF_SHADOW);
// -1 for any other value.
int32_t TextAttrOfCommand(int32_t command);

// The overlay's line for the running scenario ("" when none is loaded).
std::string DebugPosText();
// Starts or stops the overlay (F7 in debug mode).
void DebugPosToggle(plat::Hwnd wnd);
// Stops a running overlay (the close, shut-down); bounded by waitMs. 1 when
// no overlay runs any more, 0 when its thread did not end in time and is
// left to end on its stop flag (it reads the VM: the caller keeps it).
int32_t DebugPosStopWait(plat::Hwnd wnd, uint32_t waitMs = kDebugPosStopWait);

// The overlay's group back to its start values: no thread (forgotten, not
// stopped), no stop request, no line. The game's start-up and tests; no
// overlay may run.
void GameWndStateReset();

constexpr int32_t kSiteWndFont = 3406;

}  // namespace game
