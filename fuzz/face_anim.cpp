// The face animation file (the signature and the 28 values).
#include <cstddef>
#include <cstdint>

#include "game/work/face.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  game::FaceAnimData d;
  game::FaceAnimParse(data, size, &d);
  return 0;
}
