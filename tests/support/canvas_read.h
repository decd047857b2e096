// What a window's canvas shows, read back for checks: one pixel or the
// whole front picture (24 bits, blue first, rows of the canvas's stride),
// and the frames the headless canvas recorded, with a pixel of one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/canvas.h"
#include "platform/canvas_headless.h"

namespace qztest {

// The pixel at (x, y) as 0x00RRGGBB; 0 where the window has no canvas or the
// point lies outside it (then *read, when given, is false).
inline uint32_t CanvasPixel(plat::Hwnd wnd, int32_t x, int32_t y, bool* read = nullptr) {
  uint32_t c = 0;
  bool inside = false;
  plat::CanvasRead(wnd, [&](const plat::CanvasPicture& f) {
    if (x < 0 || y < 0 || x >= f.width || y >= f.height) return;
    const uint8_t* p = f.bits + static_cast<size_t>(y) * f.stride + static_cast<size_t>(x) * 3;
    c = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    inside = true;
  });
  if (read) *read = inside;
  return c;
}

// The front picture's bytes, empty without a canvas.
inline std::vector<uint8_t> CanvasBytes(plat::Hwnd wnd) {
  std::vector<uint8_t> out;
  plat::CanvasRead(wnd, [&](const plat::CanvasPicture& f) {
    out.assign(f.bits, f.bits + static_cast<size_t>(f.stride) * f.height);
  });
  return out;
}

// The pictures of the frames the headless canvas recorded, oldest first.
inline std::vector<std::vector<uint8_t>> FrameBits() {
  std::vector<std::vector<uint8_t>> out;
  for (const plat::headless::CanvasFrame& f : plat::headless::CanvasFrames()) out.push_back(f.bits);
  return out;
}

// The pixel (x, y) of a recorded frame's picture, rows of width pixels, as
// 0x00RRGGBB; 0xFFFFFFFF, no colour, outside it.
inline uint32_t FrameBitsPixel(const std::vector<uint8_t>& bits, int32_t width, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= width) return 0xFFFFFFFFu;
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  if (at + 3 > bits.size()) return 0xFFFFFFFFu;
  const uint8_t* p = bits.data() + at;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The pixel (x, y) of a recorded frame as 0x00RRGGBB; 0xFFFFFFFF, no colour,
// outside it.
inline uint32_t FramePixel(const plat::headless::CanvasFrame& f, int32_t x, int32_t y) {
  if (y >= f.height) return 0xFFFFFFFFu;
  return FrameBitsPixel(f.bits, f.width, x, y);
}

}  // namespace qztest
