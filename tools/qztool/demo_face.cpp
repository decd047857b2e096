/*
 * Lays out a face's eye and mouth cells as frame rectangles and packs them, with their places in
 * the face, into the fixed-size bytes of a face file.
 */
#include "demo_face.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"

namespace qztool {

game::FaceAnimData DemoFaceData(const DemoFaceGrid& g) {
  game::FaceAnimData d{};
  d.eyeX = g.eyeX;
  d.eyeY = g.eyeY;
  d.mouthX = g.mouthX;
  d.mouthY = g.mouthY;
  for (int32_t f = 0; f < game::kFaceFrameCount; ++f) {
    // Left, top, right, bottom, with right and bottom one past the cell: for eyeW 40 and eyeH 20,
    // eye frame 1 is 40, 0, 80, 20.
    const int32_t eye[4] = {f * g.eyeW, 0, (f + 1) * g.eyeW, g.eyeH};
    const int32_t mouth[4] = {f * g.mouthW, g.eyeH, (f + 1) * g.mouthW, g.eyeH + g.mouthH};
    std::copy(eye, eye + 4, d.eye[f]);
    std::copy(mouth, mouth + 4, d.mouth[f]);
  }
  return d;
}

int32_t DemoFacePartsWidth(const DemoFaceGrid& g) { return std::max(g.eyeW, g.mouthW) * game::kFaceFrameCount; }
int32_t DemoFacePartsHeight(const DemoFaceGrid& g) { return g.eyeH + g.mouthH; }

std::vector<uint8_t> DemoFaceBytes(const game::FaceAnimData& d) {
  std::vector<uint8_t> out(game::kFaceFileSize, 0);
  std::memcpy(out.data(), game::kFaceSignature, std::strlen(game::kFaceSignature));
  // File order: eye place (32), eye frames (40), mouth place (88), mouth frames (96).
  size_t at = game::kFaceSignatureSize;
  // Each call moves `at` on by four, so the order of the calls below is the file layout; 28 values
  // after the 32-byte signature field end at 144.
  auto put = [&](int32_t v) {
    base::Put32(out.data() + at, static_cast<uint32_t>(v));
    at += 4;
  };
  put(d.eyeX);
  put(d.eyeY);
  for (const auto& r : d.eye)
    for (int32_t v : r) put(v);
  put(d.mouthX);
  put(d.mouthY);
  for (const auto& r : d.mouth)
    for (int32_t v : r) put(v);
  return out;
}

}  // namespace qztool
