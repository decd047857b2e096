// The program's entry: the desktop back end, the drive table, then the
// engine's start-up with the executor in its slots.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/layout.h"
#include "engine/movie.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "game/gamecore.h"
#include "platform/backend.h"
#include "platform/file.h"
#include "platform/kvstore.h"

namespace {

// The settings folder is drive S:, and the install folder the registry
// stand-in names lies on it (as an installer would have recorded it), so the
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

int32_t ExecStartup() {
  if (const char* loose = engine::SysLooseFolder(engine::LooseKind::Scenario)) exec::ScenarioLooseFolder = loose;
  return exec::ExStartup();
}

void ExecShutdown(plat::Hwnd wnd) { exec::ExShutdown(wnd); }

// The arguments as one command line. A host folder is quoted, so that its
// leading slash is not read as a switch; so is an argument with blanks.
std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::error_code ec;
    bool folder = !a.empty() && a[0] == '/' && (a.find('/', 1) != std::string::npos ||
                                                 std::filesystem::is_directory(a, ec));
    if (!line.empty()) line += ' ';
    line += folder || a.find_first_of(" \t") != std::string::npos ? "\"" + a + "\"" : a;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C and SIGTERM end the program as they end any other (the sound
  // library would otherwise swallow them).
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  plat::BackendInstall(plat::DesktopBackend());
  game::GameInstall();
  engine::LayoutInstall();  // window layout, display modes and monitors
  engine::MovieInstall();   // the media plug-in and the movie messages
  plat::RemovableMediaMap();
  SettingsDriveMap();
  engine::ExStartupHook = ExecStartup;
  engine::ExShutdownHook = ExecShutdown;

  std::string line = CommandLine(argc, argv);
  int32_t code = engine::SysMain(line.c_str());
  // A thread that would not end may still use what exit would free.
  if (engine::SysExitNow.load() == 1) std::_Exit(code);
  return code;
}
