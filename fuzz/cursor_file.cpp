// Fuzz target: ".CUR", ".ICO" and ".ANI" cursor files from memory. What parses
// must be self-consistent: every frame's pixels fill its size, hot spots lie
// inside it, and every step names a frame.
#include <cstddef>
#include <cstdint>

#include "platform/cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::CursorImage img;
  if (!plat::CursorFileParse({data, size}, img)) return 0;
  if (img.frames.empty() || img.steps.empty()) __builtin_trap();
  for (const plat::CursorFrame& f : img.frames) {
    if (f.width < 1 || f.height < 1 || f.argb.size() != size_t(f.width) * size_t(f.height)) __builtin_trap();
    if (f.hotX < 0 || f.hotX >= f.width || f.hotY < 0 || f.hotY >= f.height) __builtin_trap();
  }
  for (const plat::CursorStep& s : img.steps)
    if (s.frame >= img.frames.size()) __builtin_trap();
  return 0;
}
