// The game's own scenario commands (codes 64 to 102), the command hook the
// executor calls for every instruction in place of its own dispatcher, the
// game's two message styles with the rebuilding of its message windows, and
// the message-frame parameters.
//
// Everything here runs on the scene thread; the font and text-attribute
// requests come from the main thread under their mutexes.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/restable.h"
#include "exec/command.h"
#include "game/core/gamecmdlist.h"
#include "platform/window.h"
#include "scn/scn.h"

namespace game {

// ---- codes ---------------------------------------------------------------------

enum class GameCommand : int32_t {
#define GAME_COMMAND_CODE(code, name, ...) name = code,
  GAME_COMMAND_LIST(GAME_COMMAND_CODE)
#undef GAME_COMMAND_CODE
};

// Every game command in code order, in the executor's entry form.
std::span<const exec::ExCommandEntry> GameCommandTable();

// ---- message styles --------------------------------------------------------------

enum MessageStyleField : int32_t {
  MSF_FONT,
  MSF_X,
  MSF_Y,
  MSF_W,
  MSF_H,
  MSF_CHAR_SPACE,
  MSF_LINE_SPACE,
  MSF_ICON_X,
  MSF_ICON_Y,
  MSF_NAME_FONT,
  MSF_NAME_X,
  MSF_NAME_Y,
  MSF_NAME_W,
  MSF_NAME_H,
  MSF_TEXT_COLOR,
  MSF_SHADOW_COLOR,
  kMessageStyleFields
};
constexpr int32_t kMessageStyleCount = 2;
extern const std::array<std::array<int32_t, kMessageStyleFields>, kMessageStyleCount> MessageStyleTable;

// The game's message-window kinds, all 0x81xx (the decoration's backlog
// kinds 0x8101 and 0x8103 and the yes/no kind 0x8104 are taken).
constexpr uint32_t MSGKIND_NAME = 0x8102;  // the name-plate window of style 1
constexpr uint32_t MSGKIND_QUIZ = 0x8105;  // the quiz screen's question window
constexpr int32_t kRubyFontSize = 14;
constexpr int32_t kNamePlateLayer = 0x1000004;
// The name plates of message style 1 and of the quiz window: picture, x, y;
// the second is drawn in colour dodge.
constexpr std::array<std::array<int32_t, 3>, 2> NamePlateTable{{{1, 12, 430}, {91, 15, 430}}};
constexpr uint32_t kNamePlateAttr = 0x80000000u;

// ---- state -----------------------------------------------------------------------

constexpr int32_t kNameSlotCount = 16;
constexpr size_t kNameSlotSize = 32, kSpeakerNameSize = 128, kVoiceNameSize = 512, kSaveTitleSize = 128;
constexpr int32_t kWaitIconFrameMax = 16;
constexpr int32_t kSaveSlotCount = 30;

// The run words, one group: the name slots, the speaker, the voice, the name
// plate's mode, the save title and switch, the allowed actions, the play time
// and the decoration's GameAutoMode (game/core/decor.h). Lifetime: wiped at
// the game's start-up and before every run; written by the commands on the
// scene thread and by a save point's restore (ActionMask is also read by the
// main thread). GameCommandStateReset puts the start values back, with
// PlayTimeStart at now (start-up, before a run, tests; no other thread may
// run).
extern char NameSlots[kNameSlotCount][kNameSlotSize];
extern char SpeakerName[kSpeakerNameSize];
extern char VoiceName[kVoiceNameSize];
extern int32_t VoicePending;
enum NamePlate : int32_t { NAMEPLATE_NONE = 0, NAMEPLATE_NEXT = 1, NAMEPLATE_SHOWN = 2 };
extern int32_t NamePlateMode;
extern char SaveTitle[kSaveTitleSize];
extern int32_t NoSave;
extern std::atomic<uint32_t> ActionMask;  // bit per UiAction
extern uint32_t PlayTimeStart;
extern uint32_t PlayTimeBase;
void GameCommandStateReset();

// The message style, one group: the style in use, the name-plate window and
// sprites, the click-wait icon's times and frames, the frame's parameters and
// picture. Lifetime: set at the game's start-up; kept across runs, so the
// windows a run finds keep their frame; written by the style and frame
// commands on the scene thread. GameStyleStateReset puts the start values
// back: no style yet (the first MessageStyleApply(0) builds the game's
// windows), no windows, pictures or sprites (forgotten, not released)
// (start-up, tests; no other thread may run).
constexpr int32_t kMessageStyleNone = kMessageStyleCount;
constexpr int32_t kWaitIconTimeStart = 1000;
enum MessageFrameField : int32_t { MFP_X, MFP_Y, MFP_MARGIN_X, MFP_MARGIN_Y, MFP_TILE_W, MFP_TILE_H };
constexpr std::array<int32_t, 6> kMessageFrameParamStart{0, 0, 15, 15, 30, 30};
extern int32_t MessageStyle;        // kMessageStyleNone = none yet
extern uint32_t MessageNameWindow;  // 0 = none
extern std::array<int32_t, kWaitIconFrameMax> WaitIconTimes;
extern int32_t WaitIconFrames;  // icon frames in use
extern std::array<int32_t, 6> MessageFrameParam;
extern engine::ResID MessageFramePicture;  // 0 = none
extern std::array<engine::ResID, 2> NamePlateSprites;
void GameStyleStateReset();

// ---- slots of the screens the commands open ------------------------------------------

// A null table or entry does what its line says. Its list marks each entry
// by kind (game/core/hooks.h); all are Climbs, to the save floor or a screen:
// the core's own parts are called directly.
struct GameCommandServices {
  int32_t (*quizMain)(plat::Hwnd wnd, int32_t questions, int32_t pass) = nullptr;  // -> correct answers; empty: 0
  int32_t (*choiceRun)(plat::Hwnd wnd) = nullptr;                                  // -> value, -2 none; empty: -2
  void (*saveStateCapture)(plat::Hwnd wnd) = nullptr;                              // empty: nothing
  int32_t (*saveStateRestore)(plat::Hwnd wnd) = nullptr;                           // empty: 0
  int32_t (*saveDataWrite)(plat::Hwnd wnd, int32_t slot) = nullptr;                // empty: 0
  int32_t (*saveDataLoad)(plat::Hwnd wnd, int32_t slot) = nullptr;                 // empty: 0
  int32_t (*saveDataExists)(plat::Hwnd wnd) = nullptr;                             // empty: 0
  int32_t (*saveSlotValid)(int32_t slot) = nullptr;                                // the save-index slot; empty: 0
  // The save and load screen (code: the opening wait's, -1 none); 1 when a
  // save was loaded. Empty: 0.
  int32_t (*saveLoadScreen)(plat::Hwnd wnd, int32_t code, int32_t save, int32_t fromGame, int32_t noFade) = nullptr;
  // The configuration screen. Empty: 0, nothing opens.
  int32_t (*configScreen)(plat::Hwnd wnd, int32_t code, int32_t fromGame, int32_t noFade) = nullptr;
  // The select menu: 1 when it was left through the system menu, else 0 with
  // the chosen mode in *result. Empty: 0 with mode 0.
  int32_t (*selectMenuRun)(plat::Hwnd wnd, int32_t context, int32_t fromGame, int32_t* result,
                           uint32_t modeMask) = nullptr;
};
// One of the game's hooks (game/core/hooks.h, GameHooksReset).
extern std::atomic<const GameCommandServices*> GameCommandServiceTable;
// The entries in order and who fills each, for the walk over the table (game/core/hooks.h).
#define GAME_COMMAND_SERVICES(X)       \
  X(quizMain, Assembly, Climb)         \
  X(choiceRun, Assembly, Climb)        \
  X(saveStateCapture, Assembly, Climb) \
  X(saveStateRestore, Assembly, Climb) \
  X(saveDataWrite, Assembly, Climb)    \
  X(saveDataLoad, Assembly, Climb)     \
  X(saveDataExists, Assembly, Climb)   \
  X(saveSlotValid, Assembly, Climb)    \
  X(saveLoadScreen, Assembly, Climb)   \
  X(configScreen, Assembly, Climb)     \
  X(selectMenuRun, Assembly, Climb)

// ---- entries -----------------------------------------------------------------------

// Applies the font and text-attribute requests the main thread left (each
// under its mutex, tried for kRequestWait ms): FontChangeApply, then
// TextAttrApply. A request waits for a later call while its mutex is busy or
// while a text is being drawn into any window (on another thread, as the
// quiz's typing worker does, or further up this thread's stack): the fonts
// the windows share are never rebuilt under a text laid out with them.
void GameRequestsApply(plat::Hwnd wnd);
// The face asked for rebuilt into MessageFont and RubyFont in place (the
// windows point at the records) under FontRequestMutex; once it is released,
// every text window redrawn from its log, each window's lock taken before the
// stage lock. 1 when a change was applied.
int32_t FontChangeApply(plat::Hwnd wnd);
// The attribute asked for made the default and set on every window that
// keeps a log. 0.
int32_t TextAttrApply(plat::Hwnd wnd);
// The font size of a message style (clamped to the styles there are).
int32_t MessageStyleFontSize(int32_t style);
// The executor's command hook.
int32_t GameCommandProc(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
// The game's command table; the rest goes to ExCommandDispatch.
int32_t GameCommandDispatch(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
// -> the old style (the style itself when it is already in use).
int32_t MessageStyleApply(plat::Hwnd wnd, int32_t style, int32_t ms);
// Rebuilds the default and name windows for MessageStyle: 1/0.
int32_t MessageWindowsBuild(plat::Hwnd wnd);
// Fills GameCommandHook (called from GameInstall).
void GameCommandInstall();

// The dispatchers of the entries others call besides the commands (the
// system menu opens the save and configuration screens, the decoration asks
// whether a save exists): the table's entry, or what its line says when it
// is empty.
int32_t ScreenSaveLoad(plat::Hwnd wnd, int32_t code, int32_t save, int32_t fromGame, int32_t noFade);
int32_t ScreenConfig(plat::Hwnd wnd, int32_t code, int32_t fromGame, int32_t noFade);
int32_t ScreenSaveExists(plat::Hwnd wnd);

// How long the hook tries for a request mutex.
constexpr uint32_t kRequestWait = 100;
// Error sites of this module's boxes.
constexpr int32_t kSiteCmdFont = 3201, kSiteCmdRuby = 3202, kSiteCmdWindow = 3203, kSiteCmdName = 3204;

}  // namespace game
