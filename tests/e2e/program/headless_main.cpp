// The assembled program on the headless back end as a program of its own, so
// that end-to-end tests can run it in a child process: send it signals, read
// its exit status and its stderr.
//   coralqz_headless FOLDER [--cancel-boxes | --yes-boxes] [--stall-shutdown]
// FOLDER is the data folder (as the real program takes it). It prints "frame"
// on stdout once the first frame was presented, "shut-down" when the
// executor's shut-down begins. --cancel-boxes answers every box with Cancel,
// --yes-boxes with Yes (else each takes its default). --stall-shutdown holds
// the shut-down there until the process ends, so that a test can send a
// signal during it.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/startup.h"
#include "platform/audio_headless.h"
#include "platform/canvas_headless.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "program.h"

namespace {

std::atomic<bool> g_stall{false};
int32_t (*g_shutdown)(plat::Hwnd) = nullptr;

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

int32_t StalledShutdown(plat::Hwnd wnd) {
  Say("shut-down");
  // Held until the process ends: only a second signal can end it now.
  while (g_stall.load()) pause();
  return g_shutdown ? g_shutdown(wnd) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  int answer = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cancel-boxes")
      answer = plat::IDCANCEL;
    else if (a == "--yes-boxes")
      answer = plat::IDYES;
    else if (a == "--stall-shutdown")
      g_stall = true;
    else
      folder = a;
  }
  program::ProgramHeadlessAssemble("");
  plat::headless::CanvasFramesKeep(1);
  if (answer) plat::headless::BoxScript(std::vector<int>(10000, answer));
  g_shutdown = engine::ExShutdownHook.load();
  engine::ExShutdownHook = StalledShutdown;

  // The speaker takes what the mixer queues; the watcher tells of the first
  // frame. Both end with the process.
  std::thread([] {
    for (;;)
      if (!plat::headless::AudioSinkPlay(nullptr, 200)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }).detach();
  std::thread([] {
    while (plat::headless::CanvasPresentCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Say("frame");
  }).detach();

  const int32_t code = program::ProgramRun(
      program::ProgramCommandLine(folder.empty() ? std::vector<std::string>{} : std::vector{folder}));
  // The two threads above still run: end without the static destructors
  // they might meet.
  std::fflush(nullptr);
  std::_Exit(code);
}
