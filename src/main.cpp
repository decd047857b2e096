// The program's entry: the arguments as the engine's command line, the
// program assembled on the desktop back end, then the engine.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/startup.h"
#include "program.h"

namespace {

// The arguments as one command line. A host folder is quoted, so that its
// leading slash is not read as a switch; so is an argument with blanks.
std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::error_code ec;
    bool folder =
        !a.empty() && a[0] == '/' && (a.find('/', 1) != std::string::npos || std::filesystem::is_directory(a, ec));
    if (!line.empty()) line += ' ';
    line += folder || a.find_first_of(" \t") != std::string::npos ? "\"" + a + "\"" : a;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // Options of this program (the game's own switches start with '/').
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(program::ProgramUsage().c_str(), stdout);
      return 0;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "coralqz: unknown option %s\n%s", a.c_str(), program::ProgramUsage().c_str());
      return 2;
    }
  }
  // Stop signals are the program's own (a quit, platform/signal.h): the
  // sound library must not take them.
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  program::ProgramDesktopAssemble();
  const std::string line = CommandLine(argc, argv);
  const int32_t code = program::ProgramRun(line);
  // A thread that would not end may still use what exit would free.
  if (engine::SysExitNow.load() == 1) std::_Exit(code);
  return code;
}
