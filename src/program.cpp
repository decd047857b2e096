// The program's assembly on either back end: the game's configuration and
// every hook of the layers, each with its real implementation, and the list
// of the hooks still waiting for theirs.
#include "program.h"

#include <array>
#include <filesystem>
#include <string>

#include "engine/gameconfig.h"
#include "engine/hooks.h"
#include "engine/layout.h"
#include "engine/movie.h"
#include "engine/startup.h"
#include "engine/statereset.h"
#include "exec/exec.h"
#include "exec/execstate.h"
#include "exec/exstate.h"
#include "exec/hooks.h"
#include "game/core/decor.h"
#include "game/core/fontdlg.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/gamewnd.h"
#include "game/core/hooks.h"
#include "game/save/gamestate.h"
#include "game/save/savepoint.h"
#include "game/save/saveslot.h"
#include "game/screen/backlogview.h"
#include "game/screen/choice.h"
#include "game/screen/config.h"
#include "game/screen/quiz.h"
#include "game/screen/savescreen.h"
#include "game/screen/selmenu.h"
#include "game/screen/sysmenu.h"
#include "game/screen/yesno.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/screensvc.h"
#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/kvstore.h"
#include "platform/menu.h"
#include "platform/text.h"
#include "platform/window.h"

namespace program {

namespace {

// The hooks the assembly leaves empty because their module is not built. A
// hook the assembly does not fill must be named here (the wiring test holds
// every other one filled), and leaves the list once it is filled.
constexpr std::array<ProgramHookName, 0> kNotBuilt{};

// ---- adapters: the engine's and the game's entries in the tables' shapes ----------

int32_t ExecStartup() {
  if (const char* loose = engine::SysLooseFolder(engine::LooseKind::Scenario)) exec::ScenarioLooseFolder = loose;
  return exec::ExStartup();
}

int32_t ExecShutdown(plat::Hwnd wnd) { return exec::ExShutdown(wnd); }

const game::GameCoreServices kGameCoreServices = {
    .menuCreate = game::GameMenuCreate,
    .wndProc = game::GameWndProc,
    .stateReset = game::GameStartStateReset,       // the command words, decoration, save point, backlog
    .runStateReset = game::GameCommandStateReset,  // the run words (the game's auto mode too)
    .decorLoad = game::MessageDecorLoad,
    .decorFree = game::MessageDecorShutdown,
    .windowButtonsFree = game::WindowButtonsFree,
    .styleApply = game::MessageStyleApply,
    .textRecordsInit = game::TextRecordsInit,
    .quizTextStart = game::QuizTextStart,
    .quizTextStop = game::QuizTextStop,
    .quizTextFree = game::QuizTextFree,
    .saveDataValidate = game::SaveDataValidate,
    .loadedVars = game::SaveLoadedVars,
};

const game::GameCommandServices kGameCommandServices = {
    .quizMain = game::QuizRunCommand,
    .choiceRun = game::ChoiceRunCommand,
    .saveStateCapture = game::SaveStateCaptureHook,
    .saveStateRestore = game::SaveStateRestore,
    .saveDataWrite = game::SaveDataWrite,
    .saveDataLoad = game::SaveDataLoad,
    .saveDataExists = game::SaveDataExists,
    .saveSlotValid = game::SaveSlotValid,
    .saveLoadScreen = game::SaveLoadScreen,
    .configScreen = game::ConfigScreenRun,
    .selectMenuRun = game::SelectMenuRun,
};

// Every screen's services: the engine's own, the game's requests and the
// screens that open one another.
const game::ScreenServices kScreenServices = {
    .freeze = game::ScreenFreezeEngine,
    .present = game::ScreenPresentEngine,
    .sePlay = game::ScreenSeEngine,
    .requestsApply = game::GameRequestsApply,
    .poll = nullptr,  // a seam for scripted tests
    .command = game::ScreenCommandMain,
    .systemMenu = game::SysMenuScreen,
    .backlog = game::BacklogViewFromMenu,
    .yesNoBox = game::YesNoBox,
    .infoBox = game::ScreenInfoMessageBox,
    .windowHide = game::ScreenWindowHideEngine,
};

}  // namespace

std::span<const ProgramHookName> ProgramNotBuilt() { return kNotBuilt; }

std::string ProgramCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (std::string a : args) {
    std::error_code ec;
    if (!a.empty() && a[0] != '/' && std::filesystem::is_directory(a, ec)) {
      const std::filesystem::path full = std::filesystem::absolute(a, ec);
      if (!ec) a = full.lexically_normal().string();
      if (a.size() > 1 && a.back() == '/') a.pop_back();
    }
    const bool folder =
        !a.empty() && a[0] == '/' && (a.find('/', 1) != std::string::npos || std::filesystem::is_directory(a, ec));
    if (!line.empty()) line += ' ';
    line += folder || a.find_first_of(" \t") != std::string::npos ? "\"" + a + "\"" : a;
  }
  return line;
}

std::string ProgramUsage() {
  const std::string settings = plat::SettingsFolderHost();
  std::string data =
      settings + "/" + plat::SjisToUtf8(engine::GameConfigGet().makerFolder) + "/" + engine::GameConfigGet().dataFolder;
  for (char& c : data)
    if (c == '\\') c = '/';
  std::string text =
      "Usage: coralqz [FOLDER]\n"
      "\n"
      "Plays the game on the data archives in FOLDER/DATA/ (CORALQ00.MEP to\n"
      "CORALQ04.MEP, and the optional update pack CORALQUP.MEP). An archive that\n"
      "is not there is looked for in\n"
      "  " +
      data +
      "/\n"
      "  DATA/ beside the program\n"
      "  DATA/ on mounted removable media (/media/$USER/*, /run/media/$USER/*)\n"
      "and asked for when it is found nowhere.\n"
      "\n"
      "The system save (COQZ.SAV), the read-text log (COQZ.LOG) and the save\n"
      "slots (COQZ00.SAV to COQZ29.SAV) are kept in the settings folder:\n"
      "$CORALQZ_HOME, else $XDG_DATA_HOME/coralqz, else ~/.local/share/coralqz;\n"
      "here it is " +
      settings +
      ". The settings file COQZ.ENV is in\n"
      "  " +
      data +
      "/\n"
      "\n"
      "Switches: /H HANDLE waits up to 5 s for process HANDLE to end first;\n"
      "/T highlights the rectangle under the mouse in rectangle selections.\n";
  return text;
}

base::HookStates ProgramHooksWalk() {
  base::HookStates all = engine::EngineHooksWalk();
  for (base::HookStates part : {exec::ExecHooksWalk(), game::GameHooksWalk()})
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The install folder lies on S: as an installer would have recorded it, so the
// settings file and the saves live there.
void SettingsDriveMap() {
  plat::DriveSet('S', plat::SettingsFolderHost(), plat::DriveKind::Fixed);
  std::string value;
  if (!plat::KvGetString(engine::GameConfigGet().regKey, engine::GameConfigGet().regValue, value)) {
    value = "S:\\";
    plat::KvSetString(engine::GameConfigGet().regKey, engine::GameConfigGet().regValue, value);
  }
  if (value.size() >= 2 && (value[0] == 'S' || value[0] == 's') && value[1] == ':') {
    std::string path = "S:";
    std::string rest = std::string(engine::GameConfigGet().makerFolder) + "\\" + engine::GameConfigGet().dataFolder;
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
  engine::ExSaveHook = exec::ExSaveBounded;
  game::GameCoreServiceTable = &kGameCoreServices;
  game::GameCommandServiceTable = &kGameCommandServices;
  game::ScreenServiceTable = &kScreenServices;
  exec::FileChooserHook = &plat::FileChooserRun;  // the debug commands' open-file dialog
  plat::MenuKeyTakenSet(game::GameKeyTaken);      // F10 is the game's when its key table binds it
  game::FontDialogTemplatesAdd();                 // the font command's dialog (the engine adds its own)
}

int32_t ProgramRun(const std::string& commandLine) { return engine::SysMain(commandLine.c_str()); }

void ProgramReset() {
  engine::EngineHooksReset();
  exec::ExecHooksReset();
  game::GameHooksReset();
  engine::GameConfigReset();
  engine::EngineStateReset();
  exec::ExecStateReset();
  game::GameStateReset();
  game::QuizStateReset();
}

}  // namespace program
