// The engine's shared option and state words.
//
// Start-up, the settings file and the window procedure own most of these; they
// are defined in one place so every engine module reads the same words. Words
// that cross threads without a lock are atomics (a lost update is tolerated,
// a torn one is not). Folders are set by start-up before other threads run.
//
// Each word belongs to one group below (run flags, folders, window, layout,
// screen), listed once with its start value; each group has one reset, and
// EngineStateReset (engine/statereset.h) calls them all.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/rect.h"
#include "platform/menu.h"
#include "platform/window.h"

namespace gfx {
struct ScrnSurface;
struct SprtNode;
}  // namespace gfx

namespace engine {

// SysFlags bits.
constexpr uint32_t SYSF_DATADIR = 0x00000001;
constexpr uint32_t SYSF_WAITHANDLE = 0x00000002;
constexpr uint32_t SYSF_MOVIEVOL = 0x00000004;
constexpr uint32_t SYSF_ENVLOADED = 0x00004000;
constexpr uint32_t SYSF_INSTALLDIR = 0x00008000;
constexpr uint32_t SYSF_DEBUGLOG = 0x00100000;
constexpr uint32_t SYSF_NOIDWARN = 0x20000000;
constexpr uint32_t SYSF_HITRECT = 0x40000000;
constexpr uint32_t SYSF_DEBUG = 0x80000000;

extern std::atomic<uint32_t> SysFlags;

// 1 once the program closes: every wait and loop ends on it.
extern std::atomic<int32_t> SysQuitFlag;
// 1 = abandon the running scene.
extern std::atomic<int32_t> SysAbortFlag;
// 1 while a dialog or the menu loop runs.
extern std::atomic<int32_t> SysModalFlag;
// 1 while the program is the active application (1 at start).
extern std::atomic<int32_t> AppActive;

// Auto mode: -1 off, 0 on. AutoModeParam 1: a right click also advances.
extern std::atomic<int32_t> AutoMode;
extern std::atomic<int32_t> AutoModeParam;
// Menu skip allowed / running; skip while Ctrl is held.
extern std::atomic<int32_t> SysSkipEnable;
extern std::atomic<int32_t> SysSkipOn;
extern std::atomic<int32_t> CtrlSkipOption;
// Skip state of the current instruction, kept by the executor.
extern std::atomic<int32_t> SkipUnreadHold;
extern std::atomic<int32_t> SkipReadGo;
// 1 when the menu option for cursor position control is on.
extern std::atomic<int32_t> CursorPosControl;
// The stage point shown at the client area's left and top edge.
extern std::atomic<int32_t> ScrollX;
extern std::atomic<int32_t> ScrollY;
// -1, or the exit code the game asked for.
extern std::atomic<int32_t> SysExitCode;

// The words above as one group, the program's run flags: they hold their
// start values from the program's start and are changed by the main and the
// scene thread while it runs. SYS_RUN_FLAGS(X) calls X(name, start value)
// once per word; the definitions and SysRunFlagsReset come from it.
#define SYS_RUN_FLAGS(X) \
  X(SysFlags, 0u)        \
  X(SysQuitFlag, 0)      \
  X(SysAbortFlag, 0)     \
  X(SysModalFlag, 0)     \
  X(AppActive, 1)        \
  X(AutoMode, -1)        \
  X(AutoModeParam, 0)    \
  X(SysSkipEnable, 0)    \
  X(SysSkipOn, 0)        \
  X(CtrlSkipOption, 0)   \
  X(SkipUnreadHold, 0)   \
  X(SkipReadGo, 0)       \
  X(CursorPosControl, 0) \
  X(ScrollX, 0)          \
  X(ScrollY, 0)          \
  X(SysExitCode, -1)
// Every run flag back to its start value. Tests and the program's reset
// between runs, while no engine thread runs.
void SysRunFlagsReset();

// The folders as one group: empty from the program's start, set by start-up
// on the main thread before any other engine thread runs, kept to the end
// and only read afterwards. SysFoldersReset empties them (SysFolders = {};
// tests, the program's reset between runs; no engine thread may run).
struct SysFoldersRec {
  // Data folders, each ending in a backslash: the command line's (valid with
  // SYSF_DATADIR), the install folder's (valid with SYSF_INSTALLDIR) and the
  // program's own DATA folder.
  std::string cmdDataFolder;
  std::string installDataFolder;
  std::string programDataFolder;
  // The program's own folder and the folder of the settings file, both ending
  // in a backslash; the temporary folder.
  std::string programFolder;
  std::string settingsFolder;
  std::string tempFolder;
  // Loose folders searched before the BGM, voice and SE archive sets (engine
  // paths; empty = none).
  std::string bgmLooseFolder;
  std::string voiceLooseFolder;
  std::string seLooseFolder;
};
extern SysFoldersRec SysFolders;
void SysFoldersReset();

// The stage's size and depth until the game sets its own.
constexpr int32_t kStageStartWidth = 640;
constexpr int32_t kStageStartHeight = 480;
constexpr int32_t kStageStartDepth = 24;
constexpr Rect kStageStartRect{0, 0, kStageStartWidth, kStageStartHeight};

// --- The window and the stage ---------------------------------------------

// The main window (0 before it exists) and the stage: 640 x 480 at 24 bits
// until the game sets its size; StageRect follows StageWidth and StageHeight.
extern std::atomic<plat::Hwnd> MainWindow;
extern std::atomic<int32_t> StageWidth;
extern std::atomic<int32_t> StageHeight;
extern std::atomic<int32_t> StageDepth;
extern Rect StageRect;
// The engine's screen surface (null before the window exists; the stage is
// ObjStage, engine/restable.h).
extern std::atomic<gfx::ScrnSurface*> SysScreen;
// The full-stage colour box (0x00RRGGBB) in layer 1 under everything, made
// by the screen set-up; null until then (the colour backgrounds are then
// only recorded, not drawn).
extern std::atomic<gfx::SprtNode*> BaseColorBox;
// The main window's menu (0 none); bit 0 of MenuFromGame: the game built it.
extern std::atomic<plat::Menu> MenuHandle;
extern std::atomic<int32_t> MenuFromGame;
// The per-character delay (ms) of the message speed, from kMessageSpeedDelay.
extern std::atomic<int32_t> MessageCharDelay;
constexpr int32_t kMessageSpeedDelay[3] = {60, 16, 0};
// The user's own screen-saver setting as start-up found it.
extern std::atomic<int32_t> UserSaverActive;
// The old wheel driver's registered message (0 = none on this system).
extern std::atomic<uint32_t> WheelRollMsg;
// 1 at start; 0 once the sound output failed or was closed for the run.
extern std::atomic<int32_t> SoundAvailable;

// The words above as one group, the program's window: start-up and the
// window's creation set them on the main thread, and they are kept to the
// end (the message speed's delay and SoundAvailable follow the menu, also on
// the main thread); other threads only read them. SysWindowStateReset puts
// the start values back (tests, the program's reset between runs; no engine
// thread may run).
#define SYS_WINDOW_STATE(X)                  \
  X(MainWindow, 0)                           \
  X(StageWidth, kStageStartWidth)            \
  X(StageHeight, kStageStartHeight)          \
  X(StageDepth, kStageStartDepth)            \
  X(StageRect, kStageStartRect)              \
  X(SysScreen, nullptr)                      \
  X(BaseColorBox, nullptr)                   \
  X(MenuHandle, 0)                           \
  X(MenuFromGame, 0)                         \
  X(MessageCharDelay, kMessageSpeedDelay[0]) \
  X(UserSaverActive, 1)                      \
  X(WheelRollMsg, 0u)                        \
  X(SoundAvailable, 1)
void SysWindowStateReset();

// --- The window layout ------------------------------------------------------
// The window layout reads and changes them; start-up gives them their first
// values.

// -1 in window mode, else the index of the monitor shown full screen.
extern std::atomic<int32_t> FullScreenMonitor;
// The part of the client area that shows the stage (right, bottom
// exclusive); the flash and quake effects draw into it.
extern Rect DrawRect;
// The union of the monitors' rectangles (the primary screen without them).
extern Rect DesktopRect;
// 1 while the menu bar is shown; its height laid over the stage (full
// screen); the bar height as last measured.
extern std::atomic<int32_t> MenuShown;
extern std::atomic<int32_t> MenuOffset;
extern std::atomic<int32_t> MenuBarMeasured;
// The scroll bars shown.
extern std::atomic<int32_t> VScrollShown;
extern std::atomic<int32_t> HScrollShown;

// The words above as one group, the window layout: start-up and the layout's
// message handlers change them on the main thread for the whole run (the
// scroll position is in the run flags); other threads only read them.
// SysLayoutStateReset puts the start values back (tests, the program's reset
// between runs; no engine thread may run).
#define SYS_LAYOUT_STATE(X)          \
  X(FullScreenMonitor, -1)           \
  X(DrawRect, kStageStartRect)       \
  X(DesktopRect, (Rect{0, 0, 0, 0})) \
  X(MenuShown, 0)                    \
  X(MenuOffset, 0)                   \
  X(MenuBarMeasured, 0)              \
  X(VScrollShown, 0)                 \
  X(HScrollShown, 0)
void SysLayoutStateReset();

// --- The screen: words of the screen freeze, the background and movies ------
// Owned by the freeze, background and movie code; the sprite effects read
// them.

// 1 while the screen is frozen (guarded by GraphicMutex).
extern std::atomic<int32_t> ScreenFrozen;
// The background sprite (0 when the background is a colour) and the position
// code it was placed by (-1 after a move by coordinates).
extern std::atomic<uint32_t> BGSprite;
extern std::atomic<int32_t> BGPosCode;
// The background that movie playback shows when the movie starts (empty
// name = none) and its position code.
extern std::string PendingBGName;
extern std::atomic<int32_t> PendingBGPos;
// The background as set (BGName, BGColor, BGFromBitmap) is the
// backgrounds' own (engine/background.h).
// The one-shot settings of the next message choice (ChoiceMaskOn,
// ChoiceMask, ChoiceTimeLimit) are the message flow's (engine/msgflow.h).

// The words above as one group, the screen's state: changed by the scene
// thread's commands while the scenario runs (ScreenFrozen under
// GraphicMutex), read by the main thread's painting and the movies.
// SysScreenStateReset puts the start values back (tests, the program's reset
// between runs; no engine thread may run).
#define SYS_SCREEN_STATE(X) \
  X(ScreenFrozen, 0)        \
  X(BGSprite, 0u)           \
  X(BGPosCode, -1)          \
  X(PendingBGName, "")      \
  X(PendingBGPos, -1)
void SysScreenStateReset();

}  // namespace engine
