// The game's configuration, its options block in the settings file and its
// life cycle: start-up and shut-down of the game state, the steps before and
// at the main window's creation, the preparation and clean-up around every
// scenario run, and the two scene procedures (scene 0 starts the executor,
// scene 1 runs one entry scenario and asks for scene 1 again).
//
// GameInstall puts the configuration into the engine's and the executor's
// words and fills their slots with this module's entries; the program calls
// it once before SysMain.
//
// GameStartup, GameInitPreWindow, GameInitPostWindow and GameShutdown run on
// the main thread; the scene procedures, GameRunPrepare and GameRunCleanup on
// the scene thread. Lock order: SaveMutex before the VM lock.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/scene.h"
#include "gfx/glyph.h"
#include "platform/font.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "scn/scn.h"

namespace game {

// ---- configuration ------------------------------------------------------------

constexpr int32_t kMessageMax = 12;
extern const char* const BootScenario;         // "\ZD\BOOT"
extern const char* const TitleScenario;        // "\ZD\TITLE"
extern const char* const LoadScenario;         // "\ZD\LOAD"
extern const char* const StartupScenarioName;  // run once by the executor's initialisation
extern const char* const GameSourcePath;       // "coralqz\coralqz", the source of the game's program boxes
// The system sounds of every screen (decide, cancel, a button becomes hot).
constexpr const char* kSystemSounds[3] = {"SE_A01", "SE_A02", "SE_A03"};
// The picture whose size is the stage's.
constexpr const char* kStageBasePicture = "_BGBASE";

// ---- the options block in the settings file -------------------------------------

constexpr size_t kGameSettingsSize = 52;
constexpr size_t kFontFaceSize = 32;
constexpr uint32_t kTextAttrFirst = 1795, kTextAttrLast = 1797;
constexpr uint32_t kCmdSkipUnreadStop = 1793;  // WM_COMMAND: toggles the skip-unread-stop option

// The block as the file stores it: 52 bytes, little-endian u32 words at 0, 4,
// 8, 12, 16 and the face name at 20. Read and written only through
// GameSettingsRead / GameSettingsWrite. One of the game's options (below).
extern std::array<uint8_t, kGameSettingsSize> GameSettings;
struct GameSettingsFields {
  uint32_t version = 0;
  uint32_t skipUnreadStopMenu = 0;
  uint32_t skipReadAutoMenu = 0;
  uint32_t textAttrCommand = 0;
  uint32_t fontListAll = 0;
  char messageFontFace[kFontFaceSize] = {};  // always NUL-terminated here
};
// The face is cut at 31 bytes, never inside a character.
GameSettingsFields GameSettingsRead(const uint8_t* block);
void GameSettingsWrite(uint8_t* block, const GameSettingsFields& f);

// ---- game state ------------------------------------------------------------------

// The flow between the entry scenarios, one group of one word. Lifetime:
// FLOW_BOOT from the program's start; set by the flow commands and the loads
// on the scene thread until the program ends. GameFlowReset puts FLOW_BOOT
// back (tests, between runs; no thread may run).
enum GameFlowState : int32_t { FLOW_BOOT = 0, FLOW_TITLE = 1, FLOW_LOAD = 2, FLOW_QUIT = 3 };
extern std::atomic<int32_t> GameFlow;
void GameFlowReset();

// The game's options, one group: the option words the menu toggles, the
// message font's face and GameSettings, the block the settings file keeps
// them in. Lifetime: start values from the program's start and again at
// GameStartup; read from the block when the window is made, changed by the
// menu and the font dialog, put into the block at the close. Written by the
// main thread. GameOptionsReset puts the start values back (start-up, tests;
// no other thread may run).
constexpr int32_t kTextAttrCommandStart = static_cast<int32_t>(kTextAttrFirst);
extern std::atomic<int32_t> SkipUnreadStopMenu;
extern std::atomic<int32_t> SkipReadAutoMenu;
extern std::atomic<int32_t> TextAttrCommand;  // kTextAttrCommandStart at start
extern std::atomic<int32_t> FontListAll;
extern char MessageFontFace[kFontFaceSize];
void GameOptionsReset();

// The game's session, one group: the pending text-attribute request, the
// save screen's page, the request mutexes and the extra glyph pictures.
// Lifetime: wiped at GameStartup; the mutexes made before the window and
// closed at shut-down, the pictures loaded with the window and freed at
// shut-down. The request words are written by the main thread under their
// mutexes, the rest by the thread that starts or ends the game.
// GameSessionReset puts the start values back and forgets the mutexes and
// pictures without closing them (start-up, tests; no other thread may run).
constexpr int32_t kTextAttrRequestNone = -1;
extern std::atomic<int32_t> TextAttrRequest;  // kTextAttrRequestNone = none
extern std::atomic<int32_t> LastSavePage;
// Unnamed, made before the window and closed at shut-down (null before).
// SaveMutex is read-only outside this module.
extern std::atomic<plat::Mutex*> FontRequestMutex;
extern const std::atomic<plat::Mutex*>& SaveMutex;
extern std::atomic<plat::Mutex*> TextAttrRequestMutex;
// The extra glyph pictures "FONTEX" and "FONTEX2" and their 30-pixel cell counts.
extern std::atomic<uint32_t> ExtGlyphPicture;
extern std::atomic<uint32_t> ExtGlyphPicture2;
extern std::atomic<int32_t> ExtGlyphCells;
extern std::atomic<int32_t> ExtGlyphCells2;
void GameSessionReset();

// The game's fonts, one group (null until the window exists). MessageLogFont
// is the message font's logical font. Lifetime: made when the window is made,
// remade by the message style on the scene thread (see MessageFontRenew),
// freed at shut-down. GameFontsReset forgets them without freeing (tests,
// between runs, after shut-down freed them; no thread may run).
extern std::atomic<gfx::GlyphFont*> MessageFont;
extern std::atomic<gfx::GlyphFont*> RubyFont;
extern plat::LogFont MessageLogFont;
void GameFontsReset();
// Makes the font lf describes (size pixels, size x size cells) into one of
// those slots without taking a font from under its readers. A font already
// there keeps its record, which the windows point at: the new one is made in
// a record of its own first and moved in only once it exists, while every
// window is held (engine::MessageQuietGuard). 1 made; 0 when it cannot be
// made (the old font stays whole); -1 when a text is being drawn or another
// thread holds the old font (nothing changes, a later call may try again).
int32_t MessageFontRenew(plat::Hwnd wnd, std::atomic<gfx::GlyphFont*>& slot, const plat::LogFont& lf, int32_t size);
// ---- slots: the game's command procedure and the core's services ------------------------

// The game's command procedure handed to the executor (null = the executor's
// own dispatcher). One of the game's hooks (game/core/hooks.h, GameHooksReset).
extern std::atomic<scn::ScnCallbackProc> GameCommandHook;

// The services the core calls at start-up, around the window and at
// shut-down: its own parts (the menu, the window procedure, the decoration,
// the message style, the run words) and the entries of the floors above it
// (the save floor's resets, text records and save data; the quiz screen's
// typing worker). A null table or entry does what its line says. Its list
// marks each entry by kind (game/core/hooks.h): Climb, a floor above the
// core's; Seam, the core's own parts that tests stand in for.
struct GameCoreServices {
  plat::Menu (*menuCreate)(uint32_t sysFlags) = nullptr;  // the game menu; empty: the engine keeps its own menu
  plat::WindowProc wndProc = nullptr;                     // the game's window procedure; empty: none
  // The rest of the game-wide state at start-up (the run words, the decoration
  // with the message style, the save point and the backlog); empty: nothing.
  void (*stateReset)() = nullptr;
  // The command words reset before a run (save and name-plate words, name
  // slots, action mask, game auto mode, save title, play time); empty: nothing.
  void (*runStateReset)() = nullptr;
  int32_t (*decorLoad)(plat::Hwnd wnd) = nullptr;       // the message frame and click-wait icon: 1/0; empty: 1
  void (*decorFree)(plat::Hwnd wnd) = nullptr;          // empty: nothing
  void (*windowButtonsFree)(plat::Hwnd wnd) = nullptr;  // empty: nothing
  int32_t (*styleApply)(plat::Hwnd wnd, int32_t style, int32_t ms) = nullptr;  // -> old style; empty: nothing
  int32_t (*textRecordsInit)() = nullptr;                                      // the text-record block: 1/0; empty: 1
  int32_t (*quizTextStart)(plat::Hwnd wnd) = nullptr;  // the quiz typing worker and its event: 1/0; empty: 1
  int32_t (*quizTextStop)(uint32_t ms) = nullptr;      // aborts and ends it: 1 ended; empty: 1
  // Its event closed once the scene thread has ended (shut-down): 1, 0 while
  // it runs; empty: nothing.
  int32_t (*quizTextFree)() = nullptr;
  void (*saveDataValidate)(plat::Hwnd wnd) = nullptr;  // the save slots; empty: nothing
  const uint8_t* (*loadedVars)() = nullptr;            // the loaded save's 8192 VM bytes; empty or null: none
};
// One of the game's hooks (game/core/hooks.h, GameHooksReset).
extern std::atomic<const GameCoreServices*> GameCoreServiceTable;
// The entries in order and who fills each, for the walk over the table (game/core/hooks.h).
#define GAME_CORE_SERVICES(X)          \
  X(menuCreate, Assembly, Seam)        \
  X(wndProc, Assembly, Seam)           \
  X(stateReset, Assembly, Climb)       \
  X(runStateReset, Assembly, Seam)     \
  X(decorLoad, Assembly, Seam)         \
  X(decorFree, Assembly, Seam)         \
  X(windowButtonsFree, Assembly, Seam) \
  X(styleApply, Assembly, Seam)        \
  X(textRecordsInit, Assembly, Climb)  \
  X(quizTextStart, Assembly, Climb)    \
  X(quizTextStop, Assembly, Climb)     \
  X(quizTextFree, Assembly, Climb)     \
  X(saveDataValidate, Assembly, Climb) \
  X(loadedVars, Assembly, Climb)

// ---- entries -----------------------------------------------------------------------

// The configuration words and every slot of the engine and the executor that
// this module fills. Once, before SysMain.
void GameInstall();

int32_t GameStartup();
// -> the first scene (0), or -1 to stop start-up.
int32_t GameInitPreWindow(plat::Hwnd wnd, uint32_t sysFlags);
// -> 1, or 0 to stop the window's creation.
int32_t GameInitPostWindow(plat::Hwnd wnd, uint32_t sysFlags);
int32_t GameShutdown();
// The close's first step (SYSMSG_CLOSING, main thread, before the mixer and
// the engine mutexes close): the overlay, the quiz text, the face and the
// screen-effect workers are stopped (bounded, as at shut-down; one that does
// not end is named on stderr and returned in the count, which the engine
// adds to engine::SysThreadsKept, so nothing it may use is freed and the
// process ends once the settings are saved), but what the
// scene thread may still reach of them (the quiz worker's event) stays
// until GameShutdown, which runs once the scene thread has ended; the
// options are put into GameSettings, so a shut-down that cannot run the
// game's own part still writes them into the settings file.
int32_t GameClosing(plat::Hwnd wnd);
int32_t GameRunPrepare(plat::Hwnd wnd);
int32_t GameRunCleanup(plat::Hwnd wnd);
// 0 -> GameSceneInit, 1 -> GameSceneRun, anything else -> null.
engine::SceneProc GameSceneProcGet(int32_t scene);
// A scene that fails (the executor's start or the start-up scenario in scene
// 0, a run in scene 1) ends the program: exit status 1 unless a code is set,
// the reason on stderr, no question. Nothing when the program is closing
// already.
void GameSceneInit(plat::Hwnd wnd);
void GameSceneRun(plat::Hwnd wnd);

// VM sizes of the executor's initialisation.
constexpr int32_t kVmIsaMinor = 1;
constexpr uint32_t kVmCommonSize = 8192;
constexpr uint32_t kVmCallDepth = 8;
constexpr uint32_t kSysFlagBits = 2048, kSysIntCount = 256, kSeenFlagBits = 2048;
constexpr uint32_t kSaveIndexSlots = 30, kSaveSummarySize = 168;
// How long the close and shut-down wait for each worker, one group of one
// word: kWorkerStopWait unless a test shortens it (a test seam).
// WorkerStopWaitReset puts kWorkerStopWait back (tests, between runs; no
// worker may be stopping).
constexpr uint32_t kWorkerStopWait = 5000;
extern std::atomic<uint32_t> WorkerStopWaitLimit;
void WorkerStopWaitReset();

// Error sites of this module's boxes.
constexpr int32_t kSiteMenu = 3101, kSiteMutex = 3102, kSiteSysFont = 3103, kSiteMessageFont = 3104,
                  kSiteRubyFont = 3105, kSiteDecor = 3106, kSiteTextRecords = 3107, kSiteWorkers = 3108,
                  kSiteDataArea = 3109;

}  // namespace game
