// The demo's face-animation files (".QAB"): where a face picture's eyes and
// mouth are and which rectangles of its parts picture (NAME_F) hold their
// three frames each.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/work/face.h"

namespace qztool {

// The parts picture's frames on a grid: the three eye frames side by side
// in its top row (eyeW x eyeH each), the three mouth frames side by side
// below them (mouthW x mouthH each).
struct DemoFaceGrid {
  int32_t eyeX, eyeY, eyeW, eyeH;          // eyes: place in the face, cell size
  int32_t mouthX, mouthY, mouthW, mouthH;  // mouth: place in the face, cell size
};

// The file's values for a grid.
game::FaceAnimData DemoFaceData(const DemoFaceGrid& g);
// The parts picture's size the grid needs.
int32_t DemoFacePartsWidth(const DemoFaceGrid& g);
int32_t DemoFacePartsHeight(const DemoFaceGrid& g);

// The 144 bytes of the file: the signature padded with NULs to 32 bytes,
// then the 28 values little-endian in file order.
std::vector<uint8_t> DemoFaceBytes(const game::FaceAnimData& d);

}  // namespace qztool
