// Start-up and shut-down: the program's entry and exit.
//
// SysMain brings the engine up in a fixed order on the main thread (single
// instance, defaults, command line and the debug-key library, the version
// probe, the folders, the executor, the archive sets, the game's pre-window
// step, the settings file, the menu, the main window) and runs the message
// loop; the return from the loop undoes it in a fixed order. WM_CREATE's
// engine objects (SysScreenInit) are made through the window procedure's
// SysScreenInitHook, which SysMain fills.
//
// Everything here runs on the main thread, before any other engine thread
// exists or after the last one ended.
//
// Folders are engine paths (Shift-JIS, drive letters). The drive table
// (platform/file.h) gives them their host folders: start-up maps drive C: to
// the program's host folder unless it is mapped already, and a command-line
// folder given as a host path ("/...") gets a drive of its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/rect.h"
#include "gfx/sprite.h"
#include "platform/frame.h"
#include "platform/window.h"

namespace gfx {
struct GlyphFont;
}  // namespace gfx

namespace engine {

// The folder buffers' size: every folder and path built here fits in it.
constexpr size_t kSysPathMax = 512;

// ---- state ---------------------------------------------------------------------
// The start-up state: what SysMain finds and makes before the message loop
// (the instance, its lock, /H, the version probe, the menu bar's height, the
// system font) and the shut-down's verdict. Written by the main thread at
// start-up and shut-down, while no other engine thread runs, and kept to the
// end; others only read it. StartupStateReset puts it back.
//
// The program instance (1 while the program runs; 0 before start-up).
extern const std::atomic<intptr_t>& AppInstance;
// The lock of MutexName, held from start-up to exit (null: none).
extern plat::InstanceLock* SingleInstanceMutex;
// The process id given by /H (0 = none).
extern int32_t WaitHandle;
// The version probe: this system reports figure 500 of an NT kernel.
extern const int32_t& OsNtKernel;
extern int32_t OsVersion;
extern int32_t OsMultiMonitor;
// 1 when the monitor functions below were bound at start-up.
extern int32_t MultiMonitorApi;
// The height of the engine's own menu bar (0 when the game built the menu).
extern std::atomic<int32_t> MenuBarHeight;
// The system font: the game's, else made at window creation (16 px, FontFace).
extern std::atomic<gfx::GlyphFont*> SysFont;
// 1 when shut-down found a thread that would not end: the caller must end
// the process at once (std::_Exit with SysMain's result), without freeing
// anything that thread may still use. The settings have been saved.
extern std::atomic<int32_t> SysExitNow;
// Every word of the start-up state back to its start value, the instance
// lock closed when one is held. Tests and the program's reset between runs,
// while no engine thread runs.
void StartupStateReset();

// Loose-file folders of debug mode (null otherwise):
// SysFolders.programDataFolder + "SCENARIO", "GRAPHIC", "BGM", "VOICE", "SE",
// without a trailing backslash.
enum class LooseKind : int32_t { Scenario, Graphic, BGM, Voice, SE };
const char* SysLooseFolder(LooseKind kind);

// The engine's screen objects, made at window creation (SysScreenInit) and
// kept to the end of the process: the stage (engine/restable.h ObjStage) with
// its 32 layer heads, the screen surface (SysScreen, engine/sysstate.h) and
// the black box of the stage's size after layer head 1 (the background
// base, BaseColorBox in engine/sysstate.h). The masks and the screen-effect
// nodes are engine/freeze.h's.
gfx::SprtLayerHead* SysLayerHeads();

// ---- hooks of the display API, the executor, the game, the layout and the movies ----
// These belong to the engine's hooks (engine/hooks.h, EngineHooksReset).

// The monitor functions bound at start-up (all, with MultiMonitorApi 1, or
// none): the platform's monitor list in the shape the window layout asks
// for them.
//
// Sets the display mode of a device (width, height; 0 x 0 = back to the
// registry mode); flags CDS_TEST (1 << 1) or CDS_FULLSCREEN (1 << 2). 0 =
// DISP_CHANGE_SUCCESSFUL. Full screen here never changes the display mode, so
// the bound function accepts every mode without changing anything.
using ChangeDisplaySettingsExProc = int32_t (*)(const char* device, int32_t width, int32_t height, uint32_t flags);
// The name of display device i (0..), false past the last.
using EnumDisplayDevicesProc = bool (*)(uint32_t index, std::string& device);
// Calls fn for every attached monitor with its handle (index + 1) and
// rectangle; false from fn stops the walk.
using EnumDisplayMonitorsProc = bool (*)(bool (*fn)(intptr_t monitor, const Rect& rect, void* data), void* data);
// The device name and rectangle of a monitor handle.
using GetMonitorInfoProc = bool (*)(intptr_t monitor, std::string& device, Rect& rect);
// The monitor that holds the largest part of rect, 0 when none (DEFAULTTONULL).
using MonitorFromRectProc = intptr_t (*)(const Rect& rect);
extern std::atomic<ChangeDisplaySettingsExProc> ChangeDisplaySettingsExA;
extern std::atomic<EnumDisplayDevicesProc> EnumDisplayDevicesA;
extern std::atomic<EnumDisplayMonitorsProc> EnumDisplayMonitors;
extern std::atomic<GetMonitorInfoProc> GetMonitorInfoA;
extern std::atomic<MonitorFromRectProc> MonitorFromRect;

// The executor's start-up (1 = go on) and shut-down. Empty: 1 / nothing.
// The shut-down's result tells of the read-text log: 1 written, 0 not
// written, -1 none to write.
extern std::atomic<int32_t (*)()> ExStartupHook;
extern std::atomic<int32_t (*)(plat::Hwnd wnd)> ExShutdownHook;
// What the executor can write while a scene thread still runs (the read-text
// log), under its lock with a bound; shut-down calls it in place of
// ExShutdownHook when that thread would not end. Empty: nothing. The result
// as ExShutdownHook's.
extern std::atomic<int32_t (*)(plat::Hwnd wnd)> ExSaveHook;
// The game's steps before the window (-> the first scene, -1 = stop) and at
// its creation (-> 1, 0 = the window is not made). Empty: scene 0 / 1.
extern std::atomic<int32_t (*)(plat::Hwnd wnd, uint32_t sysFlags)> GameInitPreWindowHook;
extern std::atomic<int32_t (*)(plat::Hwnd wnd, uint32_t sysFlags)> GameInitPostWindowHook;
// The window layout's monitor scan (window or 0 -> 1) and the undoing of a
// full-screen display mode. Empty: DesktopRect = the platform's desktop, and
// nothing to undo.
extern std::atomic<int32_t (*)(plat::Hwnd wnd)> MonitorEnumHook;
extern std::atomic<void (*)()> DisplayModeRestoreHook;
// The media plug-in's load (after COM start-up; -> 1 loaded) and release.
// Empty: no plug-in, nothing to release.
extern std::atomic<int32_t (*)()> MediaLibLoadHook;
extern std::atomic<void (*)()> MediaLibReleaseHook;

// ---- start-up ---------------------------------------------------------------------

// The whole program (WinMain): kSysExitStartFailed when start-up fails (no
// data, no window, a step refused; the reason is also printed on stderr), 0
// when another copy of the game runs already, else the code of the loop's end
// (SysExitCode: 0 after a normal quit, 1 after an end chosen in an error box,
// 128 + the number of a stop signal). Every box that is not a question is
// echoed on stderr for the whole run (platform/msgbox.h); a settings folder
// that cannot be written is said there at start, settings that could not be
// saved at exit. SIGINT, SIGTERM and SIGHUP quit the program without the
// question (SysSignalQuit).
constexpr int32_t kSysExitStartFailed = 1;
int32_t SysMain(const char* cmdLine);
// The main thread's answer to a stop signal: a quit as the quit command's,
// without the question, with the exit code 128 + sig.
void SysSignalQuit(int sig);

// The program's folder (ending in a backslash) into out: 1, or 0 when the
// program file's path is unknown, has no backslash, or does not fit in size
// - 1 bytes (a cut path would name another folder).
int32_t ExeDirGet(char* out, size_t size);
// Appends "\" unless the path is empty, ends in "\" (not a trail byte) or
// ":", or its length is not below size - 2.
void PathYenAdd(char* path, size_t size);
// FindWindow (class, title): an existing window is restored when minimised,
// else brought to the front; 1, or 0 when there is none.
int32_t PrevInstanceActivate(const char* className, const char* title);
// Every global of the defaults table to its start value: SysMain, on the
// main thread, once no other copy of the game runs.
void SysDefaultsSet();
// The command line: the folder, /H, /T; the debug-key library; the
// debug-log ring in debug mode.
void SysCmdLineParse(const char* cmdLine);
// The version probe and the binding of the monitor functions: 1.
int32_t SysVersionCheck();
// The install folder from the registry stand-in; the folders.
void RegInstallDirGet();
void SysDirInit();
// The engine's own menu (resource 100), or 0.
plat::Menu SysMenuLoad();
// Class, size and position of the main window; WM_CREATE runs inside.
// The window, or 0.
plat::Hwnd MainWindowCreate(intptr_t instance, intptr_t prevInstance, int32_t stageWidth, int32_t stageHeight);
// WM_CREATE's engine objects: 1, or 0 after the step's box with what was
// made released again.
int32_t SysScreenInit(plat::Hwnd wnd);
// Releases what SysScreenInit made (shut-down, a failed creation).
void SysScreenRelease();
// After the loop: everything undone in the shut-down order; returns code.
int32_t SysShutdown(int32_t code);

// The export of the debug-key library: (the address of SysFlags, the
// address of a 38-byte block).
using KnockTwiceNowProc = void (*)(uint32_t* sysFlags, uint8_t* block);
constexpr const char* kKeyExportName = "KnockTwiceNow";

// Error sites.
constexpr int32_t kSiteClassRegister = 26024;
constexpr int32_t kSiteStageCreate = 21367;
constexpr int32_t kSiteScreenCreate = 21380;
constexpr int32_t kSiteSysFont = 21582;

}  // namespace engine
