// The engine's shared option and state words.
//
// Start-up, the settings file and the window procedure own most of these; they
// are defined in one place so every engine module reads the same words. Words
// that cross threads without a lock are atomics (a lost update is tolerated,
// a torn one is not). Folders are set by start-up before other threads run.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/gameconfig.h"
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
  X(ScrollY, 0)
// Every run flag back to its start value (tests, between runs).
void SysRunFlagsReset();

// Data folders, each ending in a backslash: the command line's (valid with
// SYSF_DATADIR), the install folder's (valid with SYSF_INSTALLDIR) and the
// program's own DATA folder.
extern std::string CmdDataFolder;
extern std::string InstallDataFolder;
extern std::string ProgramDataFolder;
// The program's own folder and the folder of the settings file, both ending in
// a backslash; the temporary folder.
extern std::string ProgramFolder;
extern std::string SettingsFolder;
extern std::string TempFolder;

// The main window (0 before it exists) and the stage: 640 x 480 at 24 bits
// until the game sets its size; StageRect follows StageWidth and StageHeight.
extern std::atomic<plat::Hwnd> MainWindow;
extern std::atomic<int32_t> StageWidth;
extern std::atomic<int32_t> StageHeight;
extern std::atomic<int32_t> StageDepth;
extern Rect StageRect;
// -1, or the exit code the game asked for.
extern std::atomic<int32_t> SysExitCode;

// --- Settings getters: words of the display-mode and sound-switch modules ---

// -1 in window mode, else the index of the monitor shown full screen.
extern std::atomic<int32_t> FullScreenMonitor;
// 1 at start; 0 once the sound output failed or was closed for the run.
extern std::atomic<int32_t> SoundAvailable;

// --- Engine objects: words of the screen freeze and the background ---------
// Owned by the freeze and background code; the sprite effects read them.

// 1 while the screen is frozen (guarded by GraphicMutex).
extern std::atomic<int32_t> ScreenFrozen;
// The background sprite (0 when the background is a colour) and the position
// code it was placed by (-1 after a move by coordinates).
extern std::atomic<uint32_t> BGSprite;
extern std::atomic<int32_t> BGPosCode;

// --- Window procedure, menu states and sound suspension -------------------
// Words of start-up, the message windows and the window layout that the
// window procedure and the menu updaters read and write. Their owners fill
// them; here they keep their start values.

// The main window's menu (0 none); bit 0 of MenuFromGame: the game built it.
extern std::atomic<plat::Menu> MenuHandle;
extern std::atomic<int32_t> MenuFromGame;
// The per-character delay (ms) of the message speed, from kMessageSpeedDelay.
extern std::atomic<int32_t> MessageCharDelay;
constexpr int32_t kMessageSpeedDelay[3] = {60, 16, 0};
// The user's own screen-saver setting as start-up found it.
extern std::atomic<int32_t> UserSaverActive;
// The scroll bars shown.
extern std::atomic<int32_t> VScrollShown;
extern std::atomic<int32_t> HScrollShown;
// The old wheel driver's registered message (0 = none on this system).
extern std::atomic<uint32_t> WheelRollMsg;
// The engine's screen surface (null before the window exists; the stage is
// ObjStage, engine/restable.h).
extern std::atomic<gfx::ScrnSurface*> SysScreen;

// --- Sound channels: words of start-up and movie playback ------------------

// Loose folders searched before the BGM, voice and SE archive sets (engine
// paths; empty = none). Set by start-up before other threads run.
extern std::string BGMLooseFolder;
extern std::string VoiceLooseFolder;
extern std::string SELooseFolder;
// The background that movie playback shows when the movie starts (empty
// name = none) and its position code.
extern std::string PendingBGName;
extern std::atomic<int32_t> PendingBGPos;

// --- Screen freeze and screen effects --------------------------------------
// The window layout's word that the flash and quake effects draw into; the
// layout code keeps it (here it starts as the default stage's rectangle).

// The part of the client area that shows the stage (right, bottom exclusive).
extern Rect DrawRect;

// --- Start-up: words of the window layout ---------------------------------
// The window layout reads and changes them; start-up gives them their first
// values.

// The union of the monitors' rectangles (the primary screen without them).
extern Rect DesktopRect;
// 1 while the menu bar is shown; its height laid over the stage (full
// screen); the bar height as last measured.
extern std::atomic<int32_t> MenuShown;
extern std::atomic<int32_t> MenuOffset;
extern std::atomic<int32_t> MenuBarMeasured;
// The background as set (BGName, BGColor, BGFromBitmap) is the
// backgrounds' own (engine/background.h).
// The one-shot settings of the next message choice (ChoiceMaskOn,
// ChoiceMask, ChoiceTimeLimit) are the message flow's (engine/msgflow.h).

// --- Backgrounds: the base colour box of the screen set-up -----------------

// The full-stage colour box (0x00RRGGBB) in layer 1 under everything, made
// by the screen set-up; null until then (the colour backgrounds are then
// only recorded, not drawn).
extern std::atomic<gfx::SprtNode*> BaseColorBox;

}  // namespace engine
