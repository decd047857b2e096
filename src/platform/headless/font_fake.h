// A fake rasteriser for tests: every code draws a known pattern, so glyph
// placement, clipping, rotation and gray levels can be checked exactly.
//
// A fake font of em height E (-height, or height, or 16) has ascent E - E / 8,
// descent E / 8, half-width W (the logical width, or E / 2) and full width
// 2 W. Its face name is the logical face without '@' (or "FakeFace").
// The glyph of a code (FontFakeShapeOf):
// - 0x20 and 0x8140: no pixels;
// - 0x7E: a box 4 pixels wider and higher than its cell (W or 2 W by E),
//   placed 2 pixels up and left of the cell, so it is clipped on every side;
// - any other code, with s = code & 3 and t = (code >> 2) & 3: a box of
//   max(1, cellW - s) by max(1, E - t - 1) pixels whose left edge is s - 1
//   pixels right of the pen (so s = 0 starts one pixel left of the cell)
//   and whose top edge is t pixels below the cell top;
// pixel (gx, gy) of the box has level FontFakeLevel (0..64), and in the 1-bit
// form it is set when that level is 32 or more. The advance is the cell width.
// Codes above 0xFF are full-width.
#pragma once
#include <cstdint>

namespace plat::headless {

// New fonts use the fake rasteriser until FontFakeRemove (it is the font
// entry of the installed back end, which BackendInstall replaces).
void FontFakeInstall();
void FontFakeRemove();

struct FontFakeShape {
  int32_t boxW, boxH;  // 0 x 0 for no pixels
  int32_t originX;     // from the pen
  int32_t originY;     // upwards from the baseline
  int32_t advance;
};
FontFakeShape FontFakeShapeOf(uint32_t code, int32_t em, int32_t halfWidth);
constexpr uint8_t FontFakeLevel(uint32_t code, int32_t gx, int32_t gy) {
  return static_cast<uint8_t>((static_cast<uint32_t>(gx) * 7 + static_cast<uint32_t>(gy) * 13 + code) % 65);
}
constexpr int32_t FontFakeAscent(int32_t em) { return em - em / 8; }

}  // namespace plat::headless
