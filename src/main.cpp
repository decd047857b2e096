// The program's entry: the arguments as the engine's command line, the
// program assembled on the desktop back end, then the engine.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/startup.h"
#include "program.h"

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
  const std::string line = program::ProgramCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  const int32_t code = program::ProgramRun(line);
  // A thread that would not end may still use what exit would free.
  if (engine::SysExitNow.load() == 1) std::_Exit(code);
  return code;
}
