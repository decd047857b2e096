// What a headless run of the assembled program leaves behind, undone, so
// that the next test in the process starts from a clean program.
#pragma once

#include "engine/slots.h"
#include "engine/startup.h"
#include "exec/slots.h"
#include "game/gamecore.h"
#include "game/slots.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/window.h"

namespace qztest {

inline void ProgramRunReset() {
  plat::headless::CanvasFramesKeep(8);
  plat::headless::CanvasRecordsClear();
  engine::EngineSlotsReset();
  exec::ExecSlotsReset();
  game::GameSlotsReset();
  engine::SysRunFlagsReset();
  game::GameFlow = game::FLOW_BOOT;
  for (char l = 'A'; l <= 'Z'; ++l) plat::DriveSet(l, "");
  plat::ClockManual(false);
  plat::MainReset();
}

}  // namespace qztest
