// Blits, fills, mirror and box filters.
#include "gfx/blit.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gfx/palette.h"

using namespace gfx;

namespace {

// A picture and direct access to its pixels.
struct Pic {
  Bitmap b;
  // The fill flag is always set, so the pixels start out defined even when no value is passed.
  // EXPECT is used because a constructor cannot contain gtest's ASSERT.
  Pic(int bpp, int w, int h, uint32_t fill = 0, const RGBQUAD* pal = nullptr, int n = 0) {
    EXPECT_EQ(BmpCreate(BMP_CREATE_FILL | fill, bpp, w, h, pal, n, &b), 1);
  }
  ~Pic() { BmpRelease(&b); }
  // Steps by whole bytes, so it suits depths of 8 bits and up; below that, several pixels share a
  // byte.
  uint8_t* at(int x, int y) {
    BmpPixels p(&b);
    return p.data() + y * b.stride + x * b.bytesPerPixel;
  }
  // 24 bits as 0x00RRGGBB
  uint32_t rgb(int x, int y) {
    // Blue is stored first, so the bytes 33 22 11 read as 0x112233.
    uint8_t* p = at(x, y);
    return p[0] | p[1] << 8 | p[2] << 16;
  }
  void set(int x, int y, uint32_t rgb) {
    uint8_t* p = at(x, y);
    p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16);
  }
};

TEST(BltClip, Rectangles) {
  struct Case {
    int dx, dy, w, h, sx, sy;
    bool any;
    BltClip want;
  };
  // Destination 10x10 at origin (0,0); source 4x4 at origin (2,2).
  const Case cases[] = {
      {0, 0, 4, 4, 2, 2, true, {0, 0, 0, 0, 4, 4}},
      {0, 0, 4, 4, 10, 10, false, {}},               // wholly outside the source
      {8, 0, 4, 4, 2, 2, true, {8, 0, 0, 0, 2, 4}},  // overhangs the right edge
      {1, 1, 10, 10, -5, -5, true, {8, 8, 0, 0, 2, 2}},
      {-3, 0, 4, 4, 2, 2, true, {0, 0, 3, 0, 1, 4}},
      {0, 0, 0, 4, 2, 2, false, {}},
      {0x7FFFFFFF, 0, 0x7FFFFFFF, 4, 2, 2, false, {}},
  };
  for (const Case& c : cases) {
    BltClip r{};
    // Results count from each picture's origin, so source position 2 becomes 0. In the fourth case
    // the source starts at -5, which is 7 short of its origin; the destination moves from 1 to 8,
    // and 10 - 8 leaves 2 pixels. The case with 0x7FFFFFFF would overflow a 32-bit int if its
    // right edge were simply added up.
    EXPECT_EQ(BltClipRects(0, 0, 10, 10, c.dx, c.dy, c.w, c.h, 2, 2, 4, 4, c.sx, c.sy, r), c.any) << c.dx;
    if (!c.any) continue;
    EXPECT_EQ(r.dx, c.want.dx);
    EXPECT_EQ(r.dy, c.want.dy);
    EXPECT_EQ(r.sx, c.want.sx);
    EXPECT_EQ(r.sy, c.want.sy);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

TEST(Blt, DepthPairs) {
  RGBQUAD pal[256] = {};
  pal[5] = {1, 2, 3, 0};
  Pic s8(8, 2, 1, 5, pal, 256), s24(24, 2, 1, 0x112233);
  Pic d24(24, 4, 1), d8(8, 4, 1), d32(32, 4, 1, 0xAAAAAA), s16(16, 1, 1, 0xBEEF);
  // Index 5 is looked up in the source palette: blue 1, green 2, red 3 make 0x030201.
  BmpBlt(&d24.b, 0, 0, 2, 1, &s8.b, 0, 0);
  EXPECT_EQ(d24.rgb(0, 0), 0x030201u);
  BmpBlt(&d8.b, 1, 0, 2, 1, &s24.b, 0, 0);
  EXPECT_EQ(*d8.at(1, 0), 0x33);  // the blue byte, no palette match
  BmpBlt(&d8.b, 0, 0, 1, 1, &s8.b, 0, 0);
  EXPECT_EQ(*d8.at(0, 0), 5);
  BmpBlt(&d32.b, 0, 0, 1, 1, &s16.b, 0, 0);  // two leading bytes, the rest stays
  EXPECT_EQ(d32.at(0, 0)[0], 0xEF);
  EXPECT_EQ(d32.at(0, 0)[1], 0xBE);
  EXPECT_EQ(d32.at(0, 0)[2], 0xAA);
  BmpBlt(&d32.b, 1, 0, 2, 1, &s8.b, 0, 0);  // 8 to 32 bits: nothing
  EXPECT_EQ(d32.at(1, 0)[0], 0xAA);
  Pic s4(4, 8, 1, 0xF);
  BmpBlt(&d24.b, 0, 0, 8, 1, &s4.b, 0, 0);  // sub-byte pixels: nothing
  EXPECT_EQ(d24.rgb(3, 0), 0u);
}

TEST(Blt, OverhangAndOffset) {
  Pic src(24, 4, 4, 0x00FF00), dst(24, 6, 6, 0);
  // Only 2 of the 4 columns and rows fit, at positions 4 and 5.
  BmpBlt(&dst.b, 4, 4, 4, 4, &src.b, 0, 0);
  EXPECT_EQ(dst.rgb(5, 5), 0x00FF00u);
  EXPECT_EQ(dst.rgb(3, 3), 0u);
  Pic dst2(24, 10, 10, 0);
  // A negative source start moves the picture right and down: source pixel 0 lands on 5 and pixel
  // 3 on 8, and everything around stays as it was.
  BmpBlt(&dst2.b, 0, 0, 10, 10, &src.b, -5, -5);
  EXPECT_EQ(dst2.rgb(4, 4), 0u);
  EXPECT_EQ(dst2.rgb(5, 5), 0x00FF00u);
  EXPECT_EQ(dst2.rgb(8, 8), 0x00FF00u);
  EXPECT_EQ(dst2.rgb(9, 9), 0u);
}

TEST(BltColorKey, PaletteAndRgbKeys) {
  RGBQUAD pal[256] = {};
  pal[3] = {0, 0, 255, 0};  // pure red
  pal[4] = {0, 0, 255, 0};  // the same colour
  pal[6] = {0, 0, 255, 1};  // red with a reserved byte: never matches
  Pic s(8, 4, 1, 0, pal, 256);
  uint8_t* p = s.at(0, 0);
  p[0] = 3, p[1] = 4, p[2] = 6, p[3] = 1;
  {
    Pic d(8, 4, 1, 9);
    // A high byte of 1 makes the key a palette index. Only index 3 is skipped; index 4 is copied
    // although it has the same colour.
    BmpBltColorKey(&d.b, 0, 0, 4, 1, &s.b, 0, 0, ColorRef(0x01000003));
    EXPECT_EQ(*d.at(0, 0), 9);
    EXPECT_EQ(*d.at(1, 0), 4);
  }
  {
    Pic d(8, 4, 1, 9);
    // A key given as a colour is compared with the palette entries, so indexes 3 and 4 are both
    // skipped.
    BmpBltColorKey(&d.b, 0, 0, 4, 1, &s.b, 0, 0, MakeColorRef(255, 0, 0));
    EXPECT_EQ(*d.at(0, 0), 9);
    EXPECT_EQ(*d.at(1, 0), 9);
    EXPECT_EQ(*d.at(2, 0), 6);
    EXPECT_EQ(*d.at(3, 0), 1);
  }
  {
    Pic d(24, 4, 1, 0x123456);
    BmpBltColorKey(&d.b, 0, 0, 4, 1, &s.b, 0, 0, MakeColorRef(255, 0, 0));
    EXPECT_EQ(d.rgb(0, 0), 0x123456u);
    EXPECT_EQ(d.rgb(2, 0), 0xFF0000u);
  }
  Pic s24(24, 2, 1, 0xFF0000);
  s24.set(1, 0, 0x00FF00);
  Pic d24(24, 2, 1, 0x000001), d8(8, 2, 1, 7);
  BmpBltColorKey(&d24.b, 0, 0, 2, 1, &s24.b, 0, 0, MakeColorRef(255, 0, 0));
  EXPECT_EQ(d24.rgb(0, 0), 0x000001u);
  EXPECT_EQ(d24.rgb(1, 0), 0x00FF00u);
  BmpBltColorKey(&d8.b, 0, 0, 2, 1, &s24.b, 0, 0, MakeColorRef(0, 255, 0));
  EXPECT_EQ(*d8.at(0, 0), 0);  // blue byte of red
  EXPECT_EQ(*d8.at(1, 0), 7);
}

TEST(BltColorKey, LongRowsMatchEveryChannel) {
  // 53 pixels: whole blocks of 16 with no key, all key and a mix, then a
  // tail; near-misses differ in one channel only.
  const uint32_t key = 0x00FF80;  // Rgb order
  Pic s(24, 53, 1, 0x123456), d(24, 53, 1, 0x000001);
  for (int x = 16; x < 32; ++x) s.set(x, 0, key);
  // Odd positions hold the key. Even ones differ from it by a single bit in one channel: x = 32
  // gives 32 % 3 = 2 and so 0x01FF80. A comparison that ignores one channel would skip such a
  // pixel.
  for (int x = 32; x < 53; ++x) {
    const uint32_t miss[3] = {key ^ 0x000001, key ^ 0x000100, key ^ 0x010000};
    s.set(x, 0, x % 2 ? key : miss[x % 3]);
  }
  BmpBltColorKey(&d.b, 0, 0, 53, 1, &s.b, 0, 0, ToColorRef(Rgb(key)));
  for (int x = 0; x < 53; ++x) {
    const bool isKey = (x >= 16 && x < 32) || (x >= 32 && x % 2);
    EXPECT_EQ(d.rgb(x, 0), isKey ? 0x000001u : s.rgb(x, 0)) << x;
  }
}

TEST(BltAlphaPlane, Blends) {
  Pic src(24, 5, 1, 0xFFFFFF), dst(24, 5, 1, 0);
  // The plane has one byte per pixel, with rows padded to a multiple of 4, so 5 pixels take 8
  // bytes.
  const std::array<uint8_t, 8> alpha = {0, 1, 128, 255, 254, 0, 0, 0};
  BmpBltAlphaPlane(&dst.b, 0, 0, 5, 1, &src.b, 0, 0, alpha.data());
  EXPECT_EQ(dst.rgb(0, 0), 0u);
  EXPECT_EQ(dst.rgb(1, 0), 0x010101u);
  EXPECT_EQ(dst.rgb(2, 0), 0x808080u);
  EXPECT_EQ(dst.rgb(3, 0), 0xFFFFFFu);
  EXPECT_EQ(dst.rgb(4, 0), 0xFEFEFEu);
  // Runs of 8 and more take the fast paths; every alpha against the formula.
  Pic s2(24, 256, 1, 0xC81E64), d2(24, 256, 1, 0x3296FA);
  std::vector<uint8_t> a(256);
  for (int i = 0; i < 256; ++i) a[i] = uint8_t(i);
  BmpBltAlphaPlane(&d2.b, 0, 0, 256, 1, &s2.b, 0, 0, a.data());
  for (int i = 0; i < 256; ++i) {
    const uint8_t* px = d2.at(i, 0);
    // Each channel is weighted and cut off, not rounded: at alpha 128 blue is (100 * 128 + 250 *
    // 127) / 255 = 44550 / 255, which gives 174.
    EXPECT_EQ(px[0], (0x64 * i + 0xFA * (255 - i)) / 255) << i;
    EXPECT_EQ(px[1], (0x1E * i + 0x96 * (255 - i)) / 255) << i;
    EXPECT_EQ(px[2], (0xC8 * i + 0x32 * (255 - i)) / 255) << i;
  }
  // Whole runs of transparent and opaque pixels, then a blend, then a tail.
  Pic s3(24, 53, 1, 0xFFFFFF), d3(24, 53, 1, 0x102030);
  std::vector<uint8_t> a3(56, 0);
  for (int i = 16; i < 32; ++i) a3[i] = 255;
  for (int i = 32; i < 53; ++i) a3[i] = 100;
  BmpBltAlphaPlane(&d3.b, 0, 0, 53, 1, &s3.b, 0, 0, a3.data());
  EXPECT_EQ(d3.rgb(15, 0), 0x102030u);
  EXPECT_EQ(d3.rgb(16, 0), 0xFFFFFFu);
  EXPECT_EQ(d3.rgb(31, 0), 0xFFFFFFu);
  // Alpha 100 leaves 155 parts of the background; blue is (48 * 155 + 25500) / 255 = 129.
  const uint32_t mid =
      (0x10 * 155 + 255 * 100) / 255 << 16 | (0x20 * 155 + 255 * 100) / 255 << 8 | (0x30 * 155 + 255 * 100) / 255;
  EXPECT_EQ(d3.rgb(32, 0), mid);
  EXPECT_EQ(d3.rgb(52, 0), mid);
  RGBQUAD pal[256] = {};
  pal[2] = {255, 255, 255, 0};
  Pic s8(8, 2, 1, 2, pal, 256), d8(8, 2, 1, 9), d24(24, 2, 1, 0);
  const uint8_t a2[4] = {127, 128, 0, 0};
  // Between two 8-bit pictures indexes cannot be blended, so alpha picks one: 127 keeps the
  // destination and 128 takes the source. The same plane onto 24 bits blends as usual.
  BmpBltAlphaPlane(&d8.b, 0, 0, 2, 1, &s8.b, 0, 0, a2);
  EXPECT_EQ(*d8.at(0, 0), 9);
  EXPECT_EQ(*d8.at(1, 0), 2);
  BmpBltAlphaPlane(&d24.b, 0, 0, 2, 1, &s8.b, 0, 0, a2);
  EXPECT_EQ(d24.rgb(0, 0), 0x7F7F7Fu);
  EXPECT_EQ(d24.rgb(1, 0), 0x808080u);
}

TEST(BltAlphaPlane, PlaneFollowsSourcePosition) {
  Pic src(24, 6, 2, 0xFFFFFF), dst(24, 2, 1, 0);
  std::vector<uint8_t> a(8 * 2, 0);
  a[8 + 5] = 255;  // row 1, x 5
  // The copy starts at source x 4, y 1, so the plane is read there too. The single opaque byte is
  // for source x 5, which lands on destination pixel 1.
  BmpBltAlphaPlane(&dst.b, 0, 0, 2, 1, &src.b, 4, 1, a.data());
  EXPECT_EQ(dst.rgb(0, 0), 0u);
  EXPECT_EQ(dst.rgb(1, 0), 0xFFFFFFu);
}

TEST(BltMaskBitmap, LuminanceAlpha) {
  Pic src(24, 2, 1, 0xFFFFFF), dst(24, 2, 1, 0), mask(24, 2, 1, 0xFFFFFF);
  mask.set(1, 0, 0);
  BmpBltMaskBitmap(&dst.b, 0, 0, 2, 1, &src.b, 0, 0, &mask.b);
  EXPECT_EQ(dst.rgb(0, 0), 0xFEFEFEu);  // white's luminance is 254
  EXPECT_EQ(dst.rgb(1, 0), 0u);
  // An 8-bit mask through its palette; 8 to 8 bits picks above 127.
  RGBQUAD mp[256] = {};
  mp[1] = {128, 128, 128, 0};  // luminance 127
  mp[2] = {129, 129, 129, 0};  // 128
  Pic m8(8, 2, 1, 1, mp, 256), s8(8, 2, 1, 5), d8(8, 2, 1, 9);
  *m8.at(1, 0) = 2;
  BmpBltMaskBitmap(&d8.b, 0, 0, 2, 1, &s8.b, 0, 0, &m8.b);
  EXPECT_EQ(*d8.at(0, 0), 9);
  EXPECT_EQ(*d8.at(1, 0), 5);
  Pic wrong(24, 3, 1, 0xFFFFFF), d2(24, 2, 1, 0);
  // The mask is 3 pixels wide and the source only 2; a mask of another size draws nothing.
  BmpBltMaskBitmap(&d2.b, 0, 0, 2, 1, &src.b, 0, 0, &wrong.b);
  EXPECT_EQ(d2.rgb(0, 0), 0u);
}

TEST(FillRect, ColourOrderAndClipping) {
  std::vector<uint8_t> raw(12, 0);
  // A ColorRef has red in its low byte while pixels store blue first, so red ends up in the third
  // byte.
  PixFillRect(raw.data(), ColorRef(0x0000FF), 0, 0, 1, 1, 12, 3);
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[1], 0);
  EXPECT_EQ(raw[2], 0xFF);
  Pic p(24, 4, 4, 0);
  BmpFillRect(&p.b, MakeColorRef(1, 2, 3), 2, 2, 100, 100);  // cut to the picture
  EXPECT_EQ(p.rgb(3, 3), 0x010203u);
  EXPECT_EQ(p.rgb(1, 1), 0u);
  // 11 pixels from -10 on reach only up to 0, so just the corner pixel is filled.
  BmpFillRect(&p.b, MakeColorRef(9, 9, 9), -10, -10, 11, 11);
  EXPECT_EQ(p.rgb(0, 0), 0x090909u);
  EXPECT_EQ(p.rgb(1, 0), 0u);
  Pic q(8, 3, 1, 0);
  // At 8 bits the low byte of the colour is written as a palette index.
  BmpFillRect(&q.b, ColorRef(0x42), 1, 0, 5, 1);
  EXPECT_EQ(*q.at(0, 0), 0);
  EXPECT_EQ(*q.at(2, 0), 0x42);
}

// With an odd width the middle pixel has no partner and must stay in place. The 16-bit picture is
// refused.
TEST(Mirror, OddWidth) {
  Pic p(24, 3, 1, 0);
  p.set(0, 0, 1), p.set(1, 0, 2), p.set(2, 0, 3);
  EXPECT_EQ(BmpMirror(&p.b), 1);
  EXPECT_EQ(p.rgb(0, 0), 3u);
  EXPECT_EQ(p.rgb(1, 0), 2u);
  EXPECT_EQ(p.rgb(2, 0), 1u);
  Pic q(16, 3, 1, 0);
  EXPECT_EQ(BmpMirror(&q.b), 0);
}

TEST(Blur, WindowsAndSizes) {
  // One value stays one value.
  Pic flat(24, 4, 4, 0x505050);
  EXPECT_EQ(BmpBlur(1, 2, &flat.b), 1);
  EXPECT_EQ(flat.rgb(0, 0), 0x505050u);
  EXPECT_EQ(flat.rgb(2, 1), 0x505050u);
  // Too small: unchanged.
  Pic small(8, 3, 3, 0);
  *small.at(1, 1) = 90;
  // The plane filter returns 0 when the plane is too small for it, and leaves the pixels alone.
  EXPECT_EQ(PixBlur3x3Plane(1, 3, 3, small.b.stride, small.b.imageSize, small.at(0, 0)), 0);
  EXPECT_EQ(*small.at(1, 1), 90);
  // Window counts: a single 180 at a corner of a 6x6 plane.
  Pic g(8, 6, 6, 0);
  *g.at(0, 0) = 180;
  // The first argument sets the reach: 1 is a 3x3 window and 2 is 5x5. The sum is divided by the
  // number of window pixels inside the picture, so a corner gives 180 / 4 and an edge 180 / 6.
  EXPECT_EQ(BmpBlur(1, 1, &g.b), 1);
  EXPECT_EQ(*g.at(0, 0), 45);  // corner: 4 pixels
  EXPECT_EQ(*g.at(1, 0), 30);  // edge: 6
  EXPECT_EQ(*g.at(1, 1), 20);  // interior: 9
  EXPECT_EQ(*g.at(2, 2), 0);
  Pic h(8, 6, 6, 0);
  *h.at(0, 0) = 180;
  EXPECT_EQ(BmpBlur(2, 1, &h.b), 1);
  EXPECT_EQ(*h.at(0, 0), 20);  // 9 pixels
  EXPECT_EQ(*h.at(1, 0), 15);  // 12
  EXPECT_EQ(*h.at(2, 0), 12);  // 15
  // The window reaches columns and rows 0 to 3 here, 16 pixels, and 180 / 16 is cut off to 11.
  EXPECT_EQ(*h.at(1, 1), 11);  // 16
  EXPECT_EQ(*h.at(2, 2), 7);   // 25
  Pic five(8, 5, 5, 0);
  *five.at(0, 0) = 200;
  // Unlike the plane filter above, BmpBlur reports success even when the picture is too small to
  // change.
  EXPECT_EQ(BmpBlur(2, 1, &five.b), 1);  // too small for 5x5: unchanged
  EXPECT_EQ(*five.at(0, 0), 200);
  EXPECT_EQ(BmpBlur(0, 1, &five.b), 1);
  Pic sixteen(16, 8, 8, 0);
  EXPECT_EQ(BmpBlur(1, 1, &sixteen.b), 0);
  EXPECT_EQ(BmpBlur(1, 1, nullptr), 0);
}

TEST(DibSection, CreateAndRelease) {
  DibSection d;
  // A depth of 16 bits is refused, even though BmpCreate accepts it.
  EXPECT_EQ(DibSectionCreate(0, 5, 3, 16, &d), 0);
  ASSERT_EQ(DibSectionCreate(0, 5, 3, 24, &d), 1);
  EXPECT_EQ(d.stride, 16u);
  EXPECT_EQ(d.imageSize, 48u);
  ASSERT_NE(d.bits, nullptr);
  // Writes the last of the 48 bytes (5 pixels take 15, padded to 16, times 3 rows), so the whole
  // area has to be writable.
  d.bits[47] = 1;
  DibSectionRelease(&d);
  EXPECT_EQ(d.bits, nullptr);
  EXPECT_EQ(d.section, 0u);
}

}  // namespace
