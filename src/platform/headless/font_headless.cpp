// The fake rasteriser of the headless back end.
#include <algorithm>
#include <cstring>

#include "platform/backend.h"
#include "platform/font.h"
#include "platform/headless/font_fake.h"

namespace plat::headless {
namespace {

// Remembers the em height and half-cell width worked out at open, since FakeGlyph gets just this
// pointer back and needs both to compute a shape.
struct FakeFace {
  int32_t em;
  int32_t half;
};

void* FakeOpen(const LogFont& lf, FontFaceInfo* info) {
  // The sign of the height makes no difference here: -24 and 24 both give an em of 24, and 0 gives
  // 16.
  int32_t em = lf.height < 0 ? -lf.height : lf.height > 0 ? lf.height : 16;
  int32_t half = lf.width > 0 ? lf.width : em / 2;
  auto* f = new FakeFace{em, half};
  const char* name = lf.faceName[0] == '@' ? lf.faceName + 1 : lf.faceName;
  size_t n = strnlen(name, sizeof lf.faceName);
  info->faceSjis = n ? std::string(name, n) : "FakeFace";
  info->emHeight = em;
  info->ascent = FontFakeAscent(em);
  info->descent = em / 8;
  info->aveCharWidth = half;
  info->maxCharWidth = 2 * half;
  info->fixedPitch = true;
  return f;
}

void FakeClose(void* p) { delete static_cast<FakeFace*>(p); }

bool FakeGlyph(void* p, uint32_t code, bool mono, FontRasterGlyph* out) {
  auto* f = static_cast<FakeFace*>(p);
  FontFakeShape s = FontFakeShapeOf(code, f->em, f->half);
  out->boxW = s.boxW;
  out->boxH = s.boxH;
  out->originX = s.originX;
  out->originY = s.originY;
  out->advance = s.advance;
  // Rows are stored top down with no padding, so pixel (x, y) is at y * boxW + x. A 0 x 0 box
  // leaves the array empty.
  out->levels.resize(static_cast<size_t>(s.boxW) * s.boxH);
  for (int32_t y = 0; y < s.boxH; ++y)
    for (int32_t x = 0; x < s.boxW; ++x) {
      uint8_t v = FontFakeLevel(code, x, y);
      // Mono glyphs stay on the 0..64 scale but use its two ends alone: level 31 becomes 0 and
      // level 32 becomes 64.
      if (mono) v = v >= 32 ? 64 : 0;
      out->levels[static_cast<size_t>(y) * s.boxW + x] = v;
    }
  return true;
}

std::vector<FontFamily> FakeEnumerate() {
  return {{"@FakeMincho", true, true, true, true, false},
          {"FakeMincho", true, true, true, false, false},
          {"FakeSans", true, false, false, false, false}};
}

const FontRasteriser kFake{FakeOpen, FakeClose, FakeGlyph, FakeEnumerate};

}  // namespace

FontFakeShape FontFakeShapeOf(uint32_t code, int32_t em, int32_t halfWidth) {
  int32_t cellW = code > 0xFF ? 2 * halfWidth : halfWidth;
  int32_t ascent = FontFakeAscent(em);
  if (code == 0x20 || code == 0x8140) return {0, 0, 0, 0, cellW};
  if (code == 0x7E) return {cellW + 4, em + 4, -2, ascent + 2, cellW};
  int32_t s = static_cast<int32_t>(code & 3), t = static_cast<int32_t>((code >> 2) & 3);
  // With em 16 and half-width 8, code 0x4B has s = 3 and t = 2: the box is 5 by 13, starts 2 right
  // of the pen and has its top 12 above the baseline (ascent 14 - 2). The max calls keep a box of
  // at least one pixel in tiny fonts, where cellW - s could reach 0 or less.
  return {std::max(1, cellW - s), std::max(1, em - t - 1), s - 1, ascent - t, cellW};
}

namespace {
// Only the font entry changes; the models are left as they are.
void FontEntrySet(const FontRasteriser* r) {
  Backend b = BackendGet();
  b.font = r;
  b.start = nullptr;
  BackendInstall(b);
}
}  // namespace

void FontFakeInstall() { FontEntrySet(&kFake); }
// Clears the font entry; it does not bring back one that was set before FontFakeInstall.
void FontFakeRemove() { FontEntrySet(nullptr); }

}  // namespace plat::headless
