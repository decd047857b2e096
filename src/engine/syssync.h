// The engine's mutexes, the menu states that follow the settings, the
// screen-saver mode and the suspension of the sound output.
//
// The seven engine mutexes are made with the main window (SysSyncCreate) and
// closed at its close, after the scene thread has ended and the mixer has
// closed. They are recursive for their holder and every wait on them is
// bounded; on a time-out most callers go on without the lock (hold them with
// plat::MutexGuard, which never releases what it did not get). Order of
// nesting: GraphicMutex before the stage lock, MessageTableMutex before a
// message window's own mutex. KeyMutex and WheelMutex are in inputstate.h.
//
// The menu updaters and the activation routines run on the main thread;
// suspension and resumption also run on the scene thread (movies).
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/menu.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace engine {

// --- Engine mutexes --------------------------------------------------------
// The mutex group: null from the program's start, made by SysSyncCreate at
// the window's creation and closed by SysSyncClose at its close (both on the
// main thread); SysSyncClose is the group's reset.

// Frozen screen, transitions, timed sprite effects, background redraw.
extern std::atomic<plat::Mutex*> GraphicMutex;
// The sound table, the current BGM, the voice count, suspension, volumes.
extern std::atomic<plat::Mutex*> SoundMutex;
// Replacing the scene thread.
extern std::atomic<plat::Mutex*> SceneMutex;
// The message-window slots.
extern std::atomic<plat::Mutex*> MessageTableMutex;
// Each glyph blit and character-log redraw.
extern std::atomic<plat::Mutex*> MessageDrawMutex;

constexpr uint32_t GRAPHIC_MUTEX_WAIT = 2000;
constexpr uint32_t SOUND_MUTEX_WAIT = 2000;
constexpr uint32_t SCENE_MUTEX_WAIT = 5000;
constexpr uint32_t MESSAGE_TABLE_MUTEX_WAIT = 10000;
constexpr uint32_t MESSAGE_DRAW_MUTEX_WAIT = 1000;

// Makes the seven in the order GraphicMutex, SoundMutex, SceneMutex,
// MessageTableMutex, WheelMutex, KeyMutex, MessageDrawMutex. 1; or 0 when one
// cannot be made, with those already made closed again.
int32_t SysSyncCreate();
// Closes each existing one in the same order and clears its handle. Only
// when no other thread can still wait on them: WM_CLOSE, tests, the
// program's reset between runs.
void SysSyncClose();

// Takes a mutex within ms: WAIT_OBJECT_0 or WAIT_TIMEOUT (at once for a null
// one). On the main thread the wait keeps serving sends and boxes, since the
// thread that holds the mutex may be blocked in a send to the main window.
uint32_t SysMutexWait(plat::Mutex* m, uint32_t ms);

// SysMutexWait for a scope; after a time-out nothing is released.
class SysMutexGuard {
 public:
  SysMutexGuard(plat::Mutex* m, uint32_t ms) : m_(m), locked_(SysMutexWait(m, ms) == plat::WAIT_OBJECT_0) {}
  ~SysMutexGuard() { Release(); }
  SysMutexGuard(const SysMutexGuard&) = delete;
  SysMutexGuard& operator=(const SysMutexGuard&) = delete;
  bool Locked() const { return locked_; }
  void Release() {
    if (locked_) plat::MutexRelease(m_);
    locked_ = false;
  }

 private:
  plat::Mutex* m_;
  bool locked_;
};

// --- Menu ids --------------------------------------------------------------
// (IDM_BGM_OFF and IDM_VOICE_OFF are in util.h.)

constexpr uint32_t IDM_QUIT = 1280;
constexpr uint32_t IDM_ABORT = 1281;
constexpr uint32_t IDM_SPEED_SLOW = 1296;
constexpr uint32_t IDM_SPEED_FAST = 1297;
constexpr uint32_t IDM_SPEED_NOWAIT = 1298;
constexpr uint32_t IDM_CTRL_SKIP = 1299;
constexpr uint32_t IDM_SKIP_ENABLE = 1300;
constexpr uint32_t IDM_SKIP_DISABLE = 1301;
constexpr uint32_t IDM_SKIP_ON = 1302;
constexpr uint32_t IDM_SKIP_OFF = 1303;
constexpr uint32_t IDM_CURSOR_CTRL = 1304;
constexpr uint32_t IDM_WHEEL_NORMAL = 1306;
constexpr uint32_t IDM_WHEEL_SLOW1 = 1307;
constexpr uint32_t IDM_WHEEL_SLOW2 = 1308;
constexpr uint32_t IDM_SAVER_SYSTEM = 1309;
constexpr uint32_t IDM_SAVER_AUTOOFF = 1310;
constexpr uint32_t IDM_SAVER_OFF = 1311;
constexpr uint32_t IDM_BGM_ON = 1312;
constexpr uint32_t IDM_BGM_VOICEOFF = 1313;
constexpr uint32_t IDM_VOICE_ON = 1328;
constexpr uint32_t IDM_SE_ON = 1346;
constexpr uint32_t IDM_SE_OFF = 1347;
constexpr uint32_t IDM_VOLUME = 1360;
constexpr uint32_t IDM_AUTOWAIT = 1361;
constexpr uint32_t IDM_ABOUT = 1376;
constexpr uint32_t IDM_WINDOW_MODE = 1392;
constexpr uint32_t IDM_FULLSCREEN = 1393;  // 1393 .. 1402: monitor id - 1393
constexpr uint32_t IDM_FULLSCREEN_LAST = 1402;
constexpr uint32_t IDM_MONITOR_SCAN = 1406;

// --- Menu states -----------------------------------------------------------

// Each works on MenuHandle (nothing without one), without locks.
void SpeedMenuUpdate();
void CursorCtrlMenuUpdate();
void WheelMenuUpdate();
void BGMMenuUpdate();
void VoiceMenuUpdate();
void SEMenuUpdate();
// Item 1302 enabled (on = 1) or greyed; the bar is redrawn.
void SkipMenuEnable(plat::Hwnd wnd, int32_t on);
// Greys, in `menu` and below, each item that opens a submenu directly holding
// 1312, 1328 or 1346. 1 when `menu` itself holds one of them, else 0.
int32_t SoundSubmenuGrey(plat::Menu menu);
// Greys Volume and the three sound submenus; SoundAvailable = 0.
void SoundMenuDisable();
// After the mixer was opened (1) or failed (0) at window creation: sound
// types without output or data are switched off and the menu follows.
void SoundMenuInit(int32_t opened);

// --- Screen saver ----------------------------------------------------------

// What the program last told the system (SPI_SETSCREENSAVEACTIVE): 1 / 0,
// -1 before the first call.
extern std::atomic<int32_t> ScreenSaverSystemActive;
// The system's screen-saver switch of the back end; empty: only
// ScreenSaverSystemActive records the value.
using ScreenSaverProc = void (*)(int32_t active);
extern std::atomic<ScreenSaverProc> ScreenSaverHook;
// Sets the system's screen saver active (1) or not (0).
void ScreenSaverSystemSet(int32_t active);

// Mode 1..3 (system, off while auto mode runs, off). The same mode again
// without force = 1 only redraws the bar; a mode outside 1..3 changes nothing.
void ScreenSaverModeSet(plat::Hwnd wnd, int32_t mode, int32_t force);

// --- Sound suspension ------------------------------------------------------

// 1 while the output device has been given up.
extern std::atomic<int32_t> SoundSuspended;
// 1 while a movie plays; resumption waits for it to clear.
extern std::atomic<int32_t> MovieSoundOff;
// SoundAvailable (1 at start, 0 once the mixer failed to open): sysstate.h.

// ScreenSaverSystemActive, SoundSuspended and MovieSoundOff as one group:
// their start values from the program's start, changed by the main thread's
// activation handlers and the menu, and by the movies on the scene thread,
// for the whole run. SysSyncStateReset puts them back (tests, the program's
// reset between runs; no engine thread may run).
void SysSyncStateReset();

// Gives the device up (the channels keep their state); returns SoundSuspended.
int32_t SoundSuspendAll();
// Takes the device back unless a movie plays or the program is not active:
// 1 when resumed or nothing was to be done; 0 when the device was not
// suspended, or it could not be had again: then the mixer is closed, a box
// says so and SE, voice and BGM are switched off through the menu.
int32_t SoundResumeAll(plat::Hwnd wnd);
// Closes the mixer (snd::MixClose); a thread of its left running past its
// join is counted in SysThreadsKept, so that nothing it may still use is
// released. The number of such threads.
int32_t SoundMixerClose();
// The program lost / got the foreground. Nothing while an engine error box
// is up (the box's own focus changes leave the sound alone).
int32_t SoundDeactivate(plat::Hwnd wnd);
void SoundActivate(plat::Hwnd wnd);

}  // namespace engine
