// The executor's shared state and the slots through which it reaches the
// game above it and the engine's services.
//
// The state lies in named groups, each with its lifetime and reset (the
// scenario folders, the session, the message style, the file, the run, the
// cursor files). The slots belong to the executor's hook group (exec/hooks.h):
// the game's entries and the open-file dialog are filled by the program's
// assembly; the engine's services start filled with their defaults (most the
// engine's own), which tests replace. The game's configuration is the
// engine's (engine/gameconfig.h). Text is Shift-JIS. Everything here is used
// on the scene thread unless a comment says otherwise.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/color.h"
#include "platform/window.h"

namespace gfx {
struct GlyphFont;
}  // namespace gfx

namespace exec {

// Where scenarios come from: the engine's scenario archive set
// (engine::DataArcSets.scenarioArcSet, opened by start-up) and the loose
// folder searched before it (empty = none). The engine's
// SysFolders.programFolder is where the debug file dialog opens when there is
// no loose folder.
//
// The scenario-folder group: ScenarioLooseFolder and ExDialogFolder (below).
// Lifetime: the loose folder is set by the program's start-up (main thread,
// before the scene thread) and kept to the end; the dialog folder is set by
// ExInit and by the debug file dialog (scene thread). ScenarioFoldersReset
// puts both back to empty (tests, between program runs; no thread running).
extern std::string ScenarioLooseFolder;
void ScenarioFoldersReset();

// The executor's source path shown by its system error boxes.
extern const char* const ExSourcePath;

// The settings folder's path of a file name (a host path).
std::string SettingsPath(const char* fileName);

// ---- slots -----------------------------------------------------------------
// The hooks of this file belong to the executor's hook group (exec/hooks.h,
// ExecHooksReset).

// The game's entries. While a slot is empty the step succeeds (1).
using GameProc = int32_t (*)();
using GameWndProc = int32_t (*)(plat::Hwnd wnd);
extern std::atomic<GameProc> GameStartupHook;
extern std::atomic<GameProc> GameShutdownHook;
extern std::atomic<GameWndProc> GameRunPrepareHook;
extern std::atomic<GameWndProc> GameRunCleanupHook;

// Engine services of the message windows, skip, sprites, bitmaps, background
// and sound channels, each filled from the start with its default
// (exec/hooks.h). While a slot is empty the call does nothing: no window is
// made (0), nothing is released. The skip, sprite and bitmap slots start
// filled with the engine's own (the scenario's sprites and bitmaps).
struct MessageCreateArgs {
  uint32_t flags;
  uint32_t id;
  uint32_t kind;
  gfx::ColorRef textColor;
  gfx::ColorRef backColor;
  int32_t x, y, w, h;
  intptr_t font;
  uint32_t backPlate;
};
using MessageCreateProc = uint32_t (*)(plat::Hwnd wnd, const MessageCreateArgs& args);
using MessageDeleteProc = int32_t (*)(plat::Hwnd wnd, uint32_t id);
using SysSkipEnableSetProc = int32_t (*)(plat::Hwnd wnd, int32_t on);
using SprtReleaseOwnerProc = void (*)(plat::Hwnd wnd, int32_t owner, int32_t time);
using BitmapCollectProc = void (*)();
using SoundPreparedFreeProc = void (*)(uint32_t id);
using SoundStopAllProc = void (*)(int32_t time);
using BGNameSetProc = int32_t (*)(plat::Hwnd wnd, int32_t posCode, const char* name, int32_t redraw);
// 1 with the record's ManageID and owner when id names a live sprite.
using SprtInfoProc = int32_t (*)(uint32_t id, int32_t* manage, int32_t* owner);
// The open-file dialog: 1 with the chosen path (at most pathSize bytes).
using FileChooserProc = int32_t (*)(plat::Hwnd wnd, char* path, size_t pathSize, const char* initialName,
                                    const char* folder, const char* defaultExt, const char* title, uint32_t flags,
                                    const char* filter);

// The defaults of the sprite, bitmap and movie slots.
void SprtReleaseScenario(plat::Hwnd wnd, int32_t owner, int32_t time);
void BitmapCollectScenario();
int32_t SprtInfoTable(uint32_t id, int32_t* manage, int32_t* owner);

// The message slots start filled with the engine's MessageCreate and
// MessageDelete (exec/msgcmd.h: ExMessageCreateDefault, ExMessageDeleteDefault).
extern std::atomic<MessageCreateProc> MessageCreateHook;
extern std::atomic<MessageDeleteProc> MessageDeleteHook;
extern std::atomic<SysSkipEnableSetProc> SysSkipEnableSetHook;
extern std::atomic<SprtReleaseOwnerProc> SprtReleaseOwnerHook;
extern std::atomic<BitmapCollectProc> BitmapCollectHook;
extern std::atomic<SoundPreparedFreeProc> SoundPreparedFreeHook;
extern std::atomic<SoundStopAllProc> SoundStopAllHook;
extern std::atomic<BGNameSetProc> BGNameSetHook;
extern std::atomic<SprtInfoProc> SprtInfoHook;
extern std::atomic<FileChooserProc> FileChooserHook;

// ---- state shared by the command groups ------------------------------------

constexpr uint32_t MSGKIND_MAIN = 0x8000;

// The session group: ExDefaultWindow, ExDefaultWindowOwned,
// DefaultBGPosCode, DefaultBGName, BGFlagEnabled, ExIntList and ExIntListSet.
// Lifetime: ExStartup puts them back (ExSessionReset) when the executor
// starts; the scenario's commands change them on the scene thread; the
// default window goes at the end of the run that made it, the flag switch at
// the start of each run. ExSessionReset is safe while no thread runs
// commands.
void ExSessionReset();

// The message window used when a command names none (0 = none), and its ID
// when the current run made it (else 0).
extern uint32_t ExDefaultWindow;
extern uint32_t ExDefaultWindowOwned;

// The message-style group: colours, place, back plate and font of the
// windows the executor makes itself. Lifetime: the start values from the
// program's start; the game's start-up and the scenario's message commands
// change them (scene thread) and they are kept across runs. The place is
// never changed (read-only). ExMessageStyleReset puts them back (tests,
// between program runs; no thread running).
constexpr gfx::ColorRef kExMessageTextColorStart{0xFFFFFF};
constexpr uint32_t kExMessageBackPlateStart = 0x40808055;
constexpr std::array<int32_t, 4> kExMessageRectStart = {0, 400, 640, 80};
extern gfx::ColorRef ExMessageTextColor;
extern gfx::ColorRef ExMessageBackColor;
extern uint32_t ExMessageBackPlate;
extern const std::array<int32_t, 4>& ExMessageRect;
// The font of the windows the executor makes: MessageFontSet's, else (0)
// the system font made at window creation (ExMessageFont gives the one in use).
extern intptr_t SysMessageFont;
gfx::GlyphFont* ExMessageFont();
void ExMessageStyleReset();

// The file group: the pending voice, the interrupt labels and the
// interrupt's return point, with the selections' return points
// (exec/selcmd.h). Lifetime: set by the scenario's commands on the scene
// thread; put back by SelectStateReset whenever the VM selects a scenario
// file and at the executor's start-up.
//
// The voice left pending by MessageVoiceSet: 0 none, 2 voice, 3 sound effect.
extern int32_t ExVoiceKind;
extern std::string ExVoiceName;

// Interrupt labels (instruction indexes, kNoLabel = none) and the instruction
// an interrupt jumped away from (kNoLabel = none).
constexpr int32_t kNoLabel = -1;
extern int32_t LClickLabel;
extern int32_t RClickLabel;
extern int32_t InterruptPc;

// The default background shown by the run clean-up (session group).
constexpr int32_t kDefaultBGPosCodeStart = 33;
constexpr const char* kDefaultBGNameStart = ".rgb0,0,0";
extern int32_t DefaultBGPosCode;
extern std::string DefaultBGName;
// The background flag table's switch (0 or 1, session group) and its records
// (the flag-table group); the counts, the name pool and the table's routines
// are in exec/bgcmd.h.
extern int32_t BGFlagEnabled;
struct BGFlagRec {
  uint32_t sum;      // byte sum of the stored name, modulo 256
  const char* name;  // BGFlagPool + offset (BGFlagFixup)
  int32_t flag;      // the system flag set when the background shows
  uint32_t offset;   // of the name in the pool
};
// BGFlagCapacity records in one fixed block (recs null while there is none).
// clear() frees the table and the pool (BGFlagFree).
struct BGFlagTableBlock {
  uint32_t block = 0;
  BGFlagRec* recs = nullptr;
  void clear();
};
extern BGFlagTableBlock BGFlagTable;

// The run group: the body state and the sound effects. Lifetime: set by the
// scenario's commands on the scene thread; the run's clean-up frees the
// prepared sound effects and calls BodyStateReset, as does the executor's
// start-up.
struct BodyState {
  uint32_t BodyCurrent = 0;
  int32_t BodyCurrentPos = 0;
  std::string BodyCurrentName;
  int32_t BodyLayoutParam = 0;
  int32_t BodyLayoutDistance = 500;
  int32_t BodyLayoutMode = 0;
  std::array<uint32_t, 3> BodyLayoutID{};
  std::array<std::string, 3> BodyLayoutName{};
  std::array<int32_t, 3> BodyLayoutPriority{};
  std::array<int32_t, 3> BodyLayoutRank{};
};
extern BodyState Body;

// Sound effects: the channel of the last SEReplace, the looping one, and the
// prepared sound effects.
extern uint32_t SEReplaceChannel;
extern uint32_t SELoopChannel;
extern std::array<uint32_t, 8> SEPreloadSlots;

// The eight integer lists of the list commands (session group).
extern std::array<std::vector<int32_t>, 8> ExIntList;

// Selection: the one-shot idle limit of the next rectangle selection
// (kRectSelectNoLimit = none) and its key mode; the selection group of
// exec/selcmd.h (SelectListsReset).
constexpr int32_t kRectSelectNoLimit = -1;
extern int32_t RectSelectTimeLimit;
extern int32_t RectSelectKeyMode;

// The text shown by the About dialog is the engine's ScenarioAboutText
// (engine/dialogs.h).

// The folder in which the debug file dialog opens (at most 511 bytes; the
// scenario-folder group).
extern std::string ExDialogFolder;

// The file group's reset: forgets the pending voice, the selections' return
// points and the interrupt labels (each file the VM selects, start-up, tests).
void SelectStateReset(plat::Hwnd wnd);
// The run group's reset: the body state, the two remembered sound-effect
// channels and the prepared sound effects' slots (not freed) back to their
// start values (the run's clean-up, start-up, tests).
void BodyStateReset();

// ---- sound commands ----------------------------------------------------------
// Movie playback (window, file, skippable, loop, volume) -> 1 played, 0 file
// not found: the engine's MoviePlay unless a test puts its own. Empty: no
// movie plays (0).
using MoviePlayProc = int32_t (*)(plat::Hwnd wnd, const char* file, int32_t skippable, int32_t loop, int32_t volume);
extern std::atomic<MoviePlayProc> MoviePlayHook;
int32_t MoviePlayEngine(plat::Hwnd wnd, const char* file, int32_t skippable, int32_t loop, int32_t volume);

}  // namespace exec

// ---- system commands: list marks, cursor files -----------------------------

#include "platform/cursor.h"

namespace exec {

// 1 while integer list n is set; a set list may hold no values (ExIntList[n]
// holds its values). Session group.
extern std::array<uint8_t, 8> ExIntListSet;

// The cursor-file group: 1 for a slot of engine::SysCursorTable whose cursor
// was loaded from a file (and so must be destroyed when the slot is emptied).
// Lifetime: follows the engine's cursor table for the whole program; set and
// cleared by the cursor commands on the scene thread. SysCursorFileFlagReset
// clears every mark without destroying a cursor (tests, between program
// runs; no thread running).
extern std::array<std::atomic<int32_t>, 7> SysCursorFileFlag;
void SysCursorFileFlagReset();

// The system's cursor-file loader (a ".ANI" or ".CUR" file by engine path;
// 0 = it cannot be read) and its release: the platform's CursorLoadFile and
// CursorDestroy (CursorFileLoadDefault, CursorDestroyDefault) unless a test
// puts its own. Empty: no cursor loads (0) and nothing is destroyed.
using CursorFileLoadProc = plat::Cursor (*)(const char* path);
using CursorDestroyProc = void (*)(plat::Cursor cursor);
plat::Cursor CursorFileLoadDefault(const char* path);
void CursorDestroyDefault(plat::Cursor cursor);
extern std::atomic<CursorFileLoadProc> CursorFileLoadHook;
extern std::atomic<CursorDestroyProc> CursorDestroyHook;

}  // namespace exec
