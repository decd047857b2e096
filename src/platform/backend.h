// What a back end (desktop or headless) supplies to the shared platform code.
// A program installs one back end at start (DesktopInstall, HeadlessInstall);
// until then a plain one is used: boxes go to stderr with their default answer.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window.h"

namespace plat::backend {

struct Ops {
  // Shows a box (called on the main thread, or on the caller when there is no
  // main thread) and returns the answer.
  int (*messageBoxShow)(Hwnd owner, const std::string& textSjis, const std::string& captionSjis, uint32_t style);
  // Waits for new work of the main loop for at most ms, or until loopWake.
  void (*loopWait)(uint32_t ms);
  // Wakes the main loop from any thread.
  void (*loopWake)();
};

void Install(const Ops& ops);
const Ops& Get();

}  // namespace plat::backend

namespace plat {
void HeadlessInstall();
void DesktopInstall();
}  // namespace plat
