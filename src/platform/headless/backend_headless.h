// The parts of the headless back end, gathered into its record by
// backend_headless.cpp.
#pragma once
#include "platform/backend.h"

namespace plat::headless {

backend::FrameOps FrameEntries();
void FrameModelReset();
backend::CursorOps CursorEntries();
void CursorModelReset();
backend::DialogOps DialogEntries();
backend::CanvasPresentedFn CanvasEntry();
const backend::AudioOps* AudioEntries();

}  // namespace plat::headless
