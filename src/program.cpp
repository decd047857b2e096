// The program's assembly on either back end: the game's configuration and
// every slot of the layers, each with its real implementation, and the list
// of the slots still waiting for theirs.
#include "program.h"

#include <string>

#include "engine/freeze.h"
#include "engine/layout.h"
#include "engine/movie.h"
#include "engine/msgwin.h"
#include "engine/slots.h"
#include "engine/sound.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/slots.h"
#include "game/backlogring.h"
#include "game/face.h"
#include "game/fxworker.h"
#include "game/gamecmd.h"
#include "game/gamecore.h"
#include "game/selmenu.h"
#include "game/slots.h"
#include "platform/file.h"
#include "platform/kvstore.h"

namespace program {

namespace {

// Screens and parts of the game not built yet. Each stays empty until its
// module exists; this list is where the gap shows.
constexpr ProgramSlotName kNotBuilt[] = {
    // the game's window: its procedure, its menu and the message-window decoration
    {"game::GameCoreServices.menuCreate"},
    {"game::GameCoreServices.wndProc"},
    {"game::GameCoreServices.notifyProc"},
    {"game::GameCoreServices.decorLoad"},
    {"game::GameCoreServices.decorFree"},
    {"game::GameCoreServices.windowButtonsFree"},
    {"game::GameCommandServices.speakerNameShow"},
    {"game::GameCommandServices.windowButtonsFree"},
    {"game::GameCommandServices.windowButtonsCreate"},
    {"game::GameCommandServices.waitIconPictureFrames"},
    // the voice and sound names of the game
    {"game::GameCoreServices.soundNameProc"},
    // the text records and the quiz screen with its typing worker
    {"game::GameCoreServices.textRecordsInit"},
    {"game::GameCoreServices.quizTextStart"},
    {"game::GameCoreServices.quizTextStop"},
    {"game::GameCommandServices.quizMain"},
    // the choice screen
    {"game::GameCommandServices.choiceRun"},
    // the save slots, the save and load screens
    {"game::GameCoreServices.saveDataValidate"},
    {"game::GameCoreServices.loadedVars"},
    {"game::GameCommandServices.saveStateCapture"},
    {"game::GameCommandServices.saveStateRestore"},
    {"game::GameCommandServices.saveDataWrite"},
    {"game::GameCommandServices.saveDataLoad"},
    {"game::GameCommandServices.saveDataExists"},
    {"game::GameCommandServices.saveSlotValid"},
    {"game::GameCommandServices.saveLoadScreen"},
    // the config screen and what it changes
    {"game::GameCommandServices.configScreen"},
    {"game::GameCommandServices.fontChangeApply"},
    {"game::GameCommandServices.textAttrApply"},
    // the backlog viewer and the system menu
    {"game::SelectMenuServices.backlog"},
    {"game::SelectMenuServices.systemMenu"},
    // the open-file dialog of the debug commands
    {"exec::FileChooserHook"},
};

// ---- adapters: the engine's and the game's entries in the tables' shapes ----------

int32_t ExecStartup() {
  if (const char* loose = engine::SysLooseFolder(engine::LooseKind::Scenario)) exec::ScenarioLooseFolder = loose;
  return exec::ExStartup();
}

void ExecShutdown(plat::Hwnd wnd) { exec::ExShutdown(wnd); }

// Start-up: the command words and the backlog start empty.
void GameStateReset() {
  game::GameCommandStateReset();
  game::BacklogRingClear();
}

// The screen-effect worker is stopped by starting kind 0.
void EffectStop(plat::Hwnd wnd) { game::EffectStart(wnd, 0, nullptr); }

int32_t BacklogClear() {
  game::BacklogRingClear();
  return 1;
}

void AutoMarkHide(plat::Hwnd wnd) { game::AutoMarkHide(wnd, 0); }

int32_t ScreenFreeze(plat::Hwnd) { return engine::ScreenFreeze(); }

void ScreenUnfreeze(plat::Hwnd wnd, int32_t effect, int32_t time) {
  engine::ScreenWipe(wnd, effect, time, gfx::ColorRef{}, 0);
}

void SystemSoundPlay(plat::Hwnd wnd, int32_t slot) { engine::SysSEPlay(wnd, slot, 0, 0, 0, 0); }

// The window's area is handed back, not presented: the screen composes it.
// Without a window there is nothing to hide.
void WindowHide(plat::Hwnd wnd, uint32_t window) {
  if (!window) return;
  engine::Rect changed{};
  engine::MessageHideRect(wnd, window, &changed);
}

const game::GameCoreServices kGameCoreServices = {
    .menuCreate = nullptr,
    .wndProc = nullptr,
    .notifyProc = nullptr,
    .soundNameProc = nullptr,
    .stateReset = GameStateReset,
    .runStateReset = game::GameCommandStateReset,
    .decorLoad = nullptr,
    .decorFree = nullptr,
    .windowButtonsFree = nullptr,
    .styleApply = game::MessageStyleApply,
    .textRecordsInit = nullptr,
    .quizTextStart = nullptr,
    .quizTextStop = nullptr,
    .backlogClear = game::BacklogRingClear,
    .effectStop = EffectStop,
    .saveDataValidate = nullptr,
    .loadedVars = nullptr,
};

const game::GameCommandServices kGameCommandServices = {
    .speakerNameShow = nullptr,
    .windowButtonsFree = nullptr,
    .windowButtonsCreate = nullptr,
    .autoMarkHide = AutoMarkHide,
    .backlogClear = BacklogClear,
    .backlogRecording = game::BacklogRecordingSet,
    .quizMain = nullptr,
    .choiceRun = nullptr,
    .saveStateCapture = nullptr,
    .saveStateRestore = nullptr,
    .saveDataWrite = nullptr,
    .saveDataLoad = nullptr,
    .saveDataExists = nullptr,
    .saveSlotValid = nullptr,
    .saveLoadScreen = nullptr,
    .configScreen = nullptr,
    .fontChangeApply = nullptr,
    .textAttrApply = nullptr,
    .waitIconPictureFrames = nullptr,
};

const game::SelectMenuServices kSelectMenuServices = {
    .freeze = ScreenFreeze,
    .unfreeze = ScreenUnfreeze,
    .sePlay = SystemSoundPlay,
    .windowHide = WindowHide,
    .requestsApply = game::GameRequestsApply,
    .backlog = nullptr,
    .systemMenu = nullptr,
};

}  // namespace

std::span<const ProgramSlotName> ProgramNotBuilt() { return kNotBuilt; }

base::SlotStates ProgramSlotsWalk() {
  base::SlotStates all = engine::EngineSlotsWalk();
  for (base::SlotStates part : {exec::ExecSlotsWalk(), game::GameSlotsWalk()})
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The install folder lies on S: as an installer would have recorded it, so the
// settings file and the saves live there.
void SettingsDriveMap() {
  plat::DriveSet('S', plat::SettingsFolderHost(), plat::DriveKind::Fixed);
  std::string value;
  if (!plat::KvGetString(engine::RegKey, engine::RegValue, value)) {
    value = "S:\\";
    plat::KvSetString(engine::RegKey, engine::RegValue, value);
  }
  if (value.size() >= 2 && (value[0] == 'S' || value[0] == 's') && value[1] == ':') {
    std::string path = "S:";
    std::string rest = std::string(engine::MakerFolder) + "\\" + engine::DataFolder;
    size_t start = 0;
    for (;;) {
      size_t cut = rest.find('\\', start);
      path += "\\" + rest.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
      plat::FolderCreate(path);
      if (cut == std::string::npos) break;
      start = cut + 1;
    }
  }
}

void ProgramAssemble() {
  game::GameInstall();
  engine::LayoutInstall();  // window layout, display modes and monitors
  engine::MovieInstall();   // the media plug-in and the movie messages
  engine::ExStartupHook = ExecStartup;
  engine::ExShutdownHook = ExecShutdown;
  game::GameCoreServiceTable = &kGameCoreServices;
  game::GameCommandServiceTable = &kGameCommandServices;
  game::SelectMenuServiceTable = &kSelectMenuServices;
}

int32_t ProgramRun(const std::string& commandLine) { return engine::SysMain(commandLine.c_str()); }

}  // namespace program
