// The engine's procedure for the main window.
//
// SysWndProc runs on the main thread only. It is the only writer of the input
// state the waits read (keys, clicks, held buttons, mouse position, wheel,
// last-input time, menu loop), carries out the menu commands, paints the
// stage, sets the cursor, dispatches the private SYSMSG_* messages and hands
// the rest to plat::WindowProcDefault. The game's procedure (WndProcHook)
// sees every message first and must pass what it does not consume on with
// plat::WindowProcEngineCall, so the input state, the menu commands and the
// private messages keep working.
//
// Matters owned by other parts of the engine reach them through the slots
// below; each says what happens while it is empty. The slots are engine
// hooks (engine/hooks.h, EngineHooksReset).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace snd {
struct MixChannel;
}  // namespace snd

namespace engine {

// --- Private window messages ----------------------------------------------
// (SYSMSG_CURSOR_SET: util.h; SYSMSG_SCENE_START, SYSMSG_EXIT_CONFIRM:
// scene.h; SYSMSG_SOUND_END, SYSMSG_SOUND_ERROR: snd/mix.h.)

constexpr uint32_t SYSMSG_MEDIA_NOTIFY = 0x6DF;
constexpr uint32_t SYSMSG_MOVIE_OPEN = 0x6E0;
constexpr uint32_t SYSMSG_MOVIE_CLOSE = 0x6E1;
constexpr uint32_t SYSMSG_MOVIE_VOLUME = 0x6E2;
constexpr uint32_t SYSMSG_CAPTION_SET = 0x6FD;
constexpr uint32_t SYSMSG_CAPTION_DECODE = 0x6FE;
constexpr uint32_t SYSMSG_DIALOG_OPEN = 0x1402;
constexpr uint32_t SYSMSG_IME_STATUS = 0x1403;
constexpr uint32_t SYSMSG_CLOSING = 0x1407;
// The movie window's mode notice.
constexpr uint32_t MCIWNDM_NOTIFYMODE = 0x04C8;

// --- Message parameter values ----------------------------------------------

constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t SIZE_RESTORED = 0;
constexpr uint32_t HTCLIENT = 1;
constexpr uint32_t SC_KEYMENU = 0xF100;
constexpr uint32_t SC_SCREENSAVE = 0xF140;
constexpr intptr_t SB_LINEUP = 0, SB_LINELEFT = 0;
constexpr intptr_t SB_LINEDOWN = 1, SB_LINERIGHT = 1;
constexpr intptr_t SB_PAGEUP = 2, SB_PAGELEFT = 2;
constexpr intptr_t SB_PAGEDOWN = 3, SB_PAGERIGHT = 3;
constexpr intptr_t SB_TOP = 6, SB_LEFT = 6;
constexpr intptr_t SB_BOTTOM = 7, SB_RIGHT = 7;

// Sound types of the menu commands: SOUND_BGM, SOUND_VOICE, SOUND_SE
// (engine/sound.h).

// --- The procedure ---------------------------------------------------------

intptr_t SysWndProc(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam);
// The class procedure when the game has none: everything to SysWndProc.
intptr_t SysWndProcEntry(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam);

// The game's window procedure; empty: SysWndProcEntry is the class procedure.
extern std::atomic<plat::WindowProc> WndProcHook;
// Puts the chain on the window model: WndProcHook (or SysWndProcEntry) first,
// SysWndProc behind it.
void SysWndProcInstall();

// 1 until the palette was realised while the window was in front. The
// window procedure's group: 1 from the program's start, cleared by the main
// thread. WndProcStateReset puts it back (tests, the program's reset between
// runs; no engine thread may run).
extern std::atomic<int32_t> PaletteRealizePending;
void WndProcStateReset();

// How long painting tries for the stage lock (it gives up at once while an
// engine error box is up).
constexpr uint32_t PAINT_LOCK_WAIT = 5000;

// WM_CLOSE's release of what the window and start-up made: the mixer (every
// channel reports its end), the engine mutexes, the archive sets. When one
// of the mixer's threads is left running it is counted in SysThreadsKept
// (engine/scene.h) and the mutexes and the archives stay.
void SysCloseRelease();

// --- The window caption ----------------------------------------------------

// A stored caption block as SYSMSG_CAPTION_DECODE's lParam points at it.
struct CaptionBlock {
  const uint8_t* data;
  size_t size;
};
// The caption of a block for key byte k: the bytes up to and including the
// first zero are skipped; each following byte b up to the end mark (k with its
// halves exchanged) gives k XOR (b with its halves exchanged). At most 1023
// bytes, and never a byte past the block's size.
std::string CaptionDecode(uint8_t key, const CaptionBlock& block);
// The block that decodes to `caption` (Shift-JIS, no zero bytes) with `key`.
std::vector<uint8_t> CaptionBlockMake(uint8_t key, const std::string& caption);

// --- Slots of other parts --------------------------------------------------

// The handler of a message that another part owns. It sets *handled to 1 to
// give the message's result; left 0, the procedure does what it does without
// that part.
using MsgHookProc = intptr_t (*)(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam, int32_t* handled);

// Engine objects at window creation (stage, screen surface, masks, tables,
// system font, the game's post-window step): 1 / 0. Empty: nothing to make, 1.
using ScreenInitProc = int32_t (*)(plat::Hwnd wnd);
extern std::atomic<ScreenInitProc> SysScreenInitHook;

// Window layout, display modes and monitors. Hears WM_CREATE (window rect,
// screen-mode menu), WM_CLOSE (window position), WM_SIZE, WM_ERASEBKGND,
// WM_SETTINGCHANGE, WM_DISPLAYCHANGE, WM_NCCALCSIZE, WM_HSCROLL, WM_VSCROLL,
// WM_SYSCOMMAND SC_KEYMENU, WM_MOUSEMOVE (after the stage position is set)
// and WM_COMMAND IDM_WINDOW_MODE, IDM_FULLSCREEN.., IDM_MONITOR_SCAN.
// Empty: no layout (margins erased: 1, scroll: 0, others default).
extern std::atomic<MsgHookProc> LayoutMsgHook;

// Movie playback and the media plug-in: SYSMSG_MEDIA_NOTIFY,
// SYSMSG_MOVIE_OPEN / CLOSE / VOLUME, MCIWNDM_NOTIFYMODE (empty: 0), and
// WM_SIZE after the layout (the movie follows the stage), and WM_PAINT first
// (while a movie is shown it is painted instead of the stage).
extern std::atomic<MsgHookProc> MovieMsgHook;

// The sound table's side of the window procedure: the engine's sound table
// (SoundTableOpsEngine) unless a test puts its own. Empty: the mixer's
// notices are ignored (0) and the sound menu commands only change the
// switches and the menu.
struct SoundTableOps {
  // A notice (SYSMSG_SOUND_END with mixError 0, SYSMSG_SOUND_ERROR with the
  // mixer's code) for the channel: validate it, count the voice down, unmute
  // the BGM, forget the current BGM, free or mark the record. Runs under
  // SoundMutex for SYSMSG_SOUND_END. Result 0.
  intptr_t (*notice)(plat::Hwnd wnd, uint32_t msg, int32_t mixError, snd::MixChannel* channel);
  void (*typeOn)(plat::Hwnd wnd, int32_t type);
  void (*typeOff)(plat::Hwnd wnd, int32_t type);
  void (*muteAll)(int32_t type, int32_t on);
  int32_t (*voiceCount)();  // voices playing now
};
extern std::atomic<const SoundTableOps*> SoundTableHook;
extern const SoundTableOps SoundTableOpsEngine;

// The engine's dialogs of the menu (window) -> result. Empty: nothing, 0.
using DialogHookProc = intptr_t (*)(plat::Hwnd wnd);
extern std::atomic<DialogHookProc> AboutDialogHook;
extern std::atomic<DialogHookProc> VolumeDialogHook;
extern std::atomic<DialogHookProc> AutoWaitDialogHook;

// A dialog procedure, and the dialog loader (resource id, owner, parameter,
// procedure) -> the dialog's result. Empty loader: no dialog opens, 0.
using DialogProc = intptr_t (*)(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam);
using DialogOpenProc = intptr_t (*)(int32_t id, plat::Hwnd wnd, int32_t param, DialogProc proc);
extern std::atomic<DialogOpenProc> DialogOpenHook;
// The debug dialog's procedure (F9 in debug mode, dialog 800); empty: F9
// opens nothing.
extern std::atomic<DialogProc> DebugDialogProcHook;
constexpr int32_t DEBUG_DIALOG_ID = 800;

}  // namespace engine
