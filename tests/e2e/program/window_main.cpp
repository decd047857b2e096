// The desktop program as src/main.cpp runs it, with seams for the
// real-window tests: each line "command N" read on stdin is posted to the
// main window as WM_COMMAND N (commands the menu has no item for), each line
// "passes" is answered on stdout with "passes N", the screens' pass count
// then (a player who waits for more passes knows the screen went on past
// what it showed), and each change of the message font's face is printed on
// stdout as "face NAME" (UTF-8).
//   coralqz_window FOLDER
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/startup.h"
#include "game/core/gamecore.h"
#include "game/screenframe/screensvc.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/window.h"
#include "program.h"

int main(int argc, char** argv) {
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  program::ProgramDesktopAssemble();
  std::thread([] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.rfind("command ", 0) == 0)
        plat::PostMainMessage(plat::WM_COMMAND, std::strtol(line.c_str() + 8, nullptr, 10), 0);
      if (line == "passes") {
        std::printf("passes %u\n", static_cast<unsigned>(game::ScreenPasses.load()));
        std::fflush(stdout);
      }
    }
  }).detach();
  std::thread([] {
    std::string shown;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      plat::MutexGuard g(game::FontRequestMutex.load(), 100);
      if (!g.Locked()) continue;
      const std::string face = plat::SjisToUtf8(game::MessageFontFace);
      g.Release();
      if (face.empty() || face == shown) continue;
      shown = face;
      std::printf("face %s\n", face.c_str());
      std::fflush(stdout);
    }
  }).detach();
  const int32_t code =
      program::ProgramRun(program::ProgramCommandLine(std::vector<std::string>(argv + 1, argv + argc)));
  // The two threads above still run: end without the static destructors
  // they might meet (and without touching stdin, which the reader holds).
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
