// Alpha-mask planes.
#include "gfx/mask.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/blit.h"
#include "platform/memory.h"

using namespace gfx;

namespace {

// Owns a filled mask plane for one scope. A failed create only records a test failure, and the
// destructor still calls MaskRelease.
struct Plane {
  MaskPlane m;
  Plane(int w, int h, uint8_t v) { EXPECT_EQ(MaskCreate(&m, w, h, v), 1); }
  ~Plane() { MaskRelease(&m); }
  // Rows are stride bytes apart, not width bytes: in a plane 5 wide, (0, 1) is byte 8. The result
  // is a reference, so tests also set mask values through it.
  uint8_t& at(int x, int y) {
    auto* p = static_cast<uint8_t*>(plat::MemLock(m.bytes));
    plat::MemUnlock(m.bytes);
    return p[y * m.stride + x];
  }
};

uint8_t* Pixels(Bitmap& b) {
  BmpPixels p(&b);
  return p.data();
}

TEST(MaskCreate, StrideAndFill) {
  MaskPlane m;
  ASSERT_EQ(MaskCreate(&m, 5, 3, 77), 1);
  EXPECT_EQ(m.stride, 8u);
  EXPECT_EQ(m.imageSize, 24u);
  EXPECT_EQ(m.bytesPerPixel, 1u);
  auto* p = static_cast<uint8_t*>(plat::MemLock(m.bytes));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(p[i], 77) << i;  // also past the width
  plat::MemUnlock(m.bytes);
  // Locks nest. The first unlock returns 1 because one lock is still held; the second returns 0
  // and clears the locked pointer.
  EXPECT_NE(MaskLock(&m), nullptr);
  EXPECT_NE(MaskLock(&m), nullptr);
  EXPECT_EQ(MaskUnlock(&m), 1);
  EXPECT_EQ(MaskUnlock(&m), 0);
  EXPECT_EQ(m.locked, nullptr);
  MaskRelease(&m);
  EXPECT_EQ(m.bytes, 0u);
  MaskRelease(nullptr);
  EXPECT_EQ(MaskCreate(&m, 0, 3, 0), 0);
}

TEST(MaskFromGray, TakesTheBlockAndClearsTheSource) {
  RGBQUAD gray[256];
  for (int i = 0; i < 256; ++i) gray[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  Bitmap b;
  ASSERT_EQ(BmpCreate(BMP_CREATE_FILL | 0x40, 8, 6, 2, gray, 256, &b), 1);
  const plat::MemHandle block = b.pixels;
  // Counted while the picture still owns its block. An equal count after the hand-over and
  // BmpRelease shows that nothing was allocated or freed in between.
  const size_t live = plat::MemLiveCount();
  MaskPlane m;
  ASSERT_EQ(MaskFromGrayBitmap(&m, &b), 1);
  EXPECT_EQ(m.bytes, block);  // no copy
  EXPECT_EQ(m.stride, 8u);
  EXPECT_EQ(b.pixels, 0u);  // the picture no longer owns it
  BmpRelease(&b);           // so releasing it frees nothing twice
  EXPECT_TRUE(plat::MemValid(block));
  EXPECT_EQ(plat::MemLiveCount(), live);
  MaskRelease(&m);

  // One entry whose red differs from its blue and green is enough for the palette to be refused,
  // and the picture then keeps its pixels.
  gray[7] = {7, 7, 8, 0};
  ASSERT_EQ(BmpCreate(BMP_CREATE_FILL | 7, 8, 6, 2, gray, 256, &b), 1);
  EXPECT_EQ(MaskFromGrayBitmap(&m, &b), 0);
  EXPECT_NE(b.pixels, 0u);
  ASSERT_EQ(MaskFromBitmap(&m, &b), 1);  // computed instead
  EXPECT_NE(m.bytes, b.pixels);
  auto* p = static_cast<uint8_t*>(plat::MemLock(m.bytes));
  // The weights are for blue, green and red: 196 + 1050 + 616 = 1862, and 1862 >> 8 is 7.
  EXPECT_EQ(p[0], (7 * 28 + 7 * 150 + 8 * 77) >> 8);
  plat::MemUnlock(m.bytes);
  MaskRelease(&m);
  BmpRelease(&b);
}

TEST(MaskFromBitmap, Luminance) {
  Bitmap w;
  ASSERT_EQ(BmpCreate(BMP_CREATE_FILL | 0xFFFFFF, 24, 3, 2, nullptr, 0, &w), 1);
  MaskPlane m;
  ASSERT_EQ(MaskFromBitmap(&m, &w), 1);
  auto* p = static_cast<uint8_t*>(plat::MemLock(m.bytes));
  // The weights add up to 255 but the shift divides by 256, so white gives 255 * 255 >> 8 = 254.
  EXPECT_EQ(p[0], 254);
  EXPECT_EQ(p[4 + 2], 254);
  plat::MemUnlock(m.bytes);
  MaskRelease(&m);
  BmpRelease(&w);
  RGBQUAD pal[256] = {};
  pal[1] = {200, 200, 200, 0};
  Bitmap g;
  ASSERT_EQ(BmpCreate(BMP_CREATE_FILL | 1, 8, 2, 2, pal, 256, &g), 1);
  ASSERT_EQ(MaskFromBitmap(&m, &g), 1);
  p = static_cast<uint8_t*>(plat::MemLock(m.bytes));
  // The weighted sum would give 200 * 255 >> 8 = 199, so 200 shows that gray entries bypass it.
  EXPECT_EQ(p[0], 200);  // a gray entry gives its own value exactly
  plat::MemUnlock(m.bytes);
  MaskRelease(&m);
  BmpRelease(&g);
  Bitmap s16;
  ASSERT_EQ(BmpCreate(0, 16, 2, 2, nullptr, 0, &s16), 1);
  EXPECT_EQ(MaskFromBitmap(&m, &s16), 0);
  BmpRelease(&s16);
}

TEST(MaskOps, PerByteRules) {
  struct Case {
    const char* name;
    void (*op)(MaskPlane*, int32_t, int32_t, int32_t, int32_t, MaskPlane*, int32_t, int32_t);
    uint8_t d, s, want;
  };
  const Case cases[] = {
      {"blt", MaskBlt, 9, 100, 100},
      {"max keeps", MaskBltMax, 150, 100, 150},
      {"max takes", MaskBltMax, 100, 150, 150},
      {"add", MaskBltAdd, 200, 100, 255},
      {"add small", MaskBltAdd, 20, 10, 30},
  };
  for (const Case& c : cases) {
    Plane d(4, 4, c.d), s(2, 2, c.s);
    // The 2 x 2 block covers (1, 1) to (2, 2), so the corners (0, 0) and (3, 3) must keep their
    // old value.
    c.op(&d.m, 1, 1, 2, 2, &s.m, 0, 0);
    EXPECT_EQ(d.at(1, 1), c.want) << c.name;
    EXPECT_EQ(d.at(2, 2), c.want) << c.name;
    EXPECT_EQ(d.at(0, 0), c.d) << c.name;
    EXPECT_EQ(d.at(3, 3), c.d) << c.name;
  }
  Plane d(2, 1, 0), s(2, 1, 255);
  MaskBltScaled(&d.m, 0, 0, 2, 1, &s.m, 0, 0, 128);
  EXPECT_EQ(d.at(0, 0), 128);
  s.at(1, 0) = 100;
  MaskBltScaled(&d.m, 0, 0, 2, 1, &s.m, 0, 0, 200);
  // The factor scales the source byte and the division truncates: 20000 / 255 gives 78.
  EXPECT_EQ(d.at(1, 0), 200 * 100 / 255);
  // Clipped at both planes.
  Plane big(3, 3, 1), small(2, 2, 5);
  // Only one pixel of the 5 x 5 request lies inside the 3 x 3 plane, and it takes source (0, 0).
  MaskBlt(&big.m, 2, 2, 5, 5, &small.m, 0, 0);
  EXPECT_EQ(big.at(2, 2), 5);
  EXPECT_EQ(big.at(1, 1), 1);
  // A negative source origin drops the first row and column instead of shifting the copy: (0, 0)
  // has no source and stays 1, while source (0, 0) lands on (1, 1).
  MaskBlt(&big.m, 0, 0, 5, 5, &small.m, -1, -1);
  EXPECT_EQ(big.at(0, 0), 1);
  EXPECT_EQ(big.at(1, 1), 5);
}

TEST(BltMasked, SizeMustMatch) {
  Bitmap src, dst;
  ASSERT_EQ(BmpCreate(BMP_CREATE_FILL | 0xFFFFFF, 24, 2, 1, nullptr, 0, &src), 1);
  ASSERT_EQ(BmpCreate(BMP_CREATE_FILL, 24, 2, 1, nullptr, 0, &dst), 1);
  Plane wrong(3, 1, 255);
  // The mask is 3 wide while both pictures and the rectangle are 2 wide, so the whole call draws
  // nothing and the black target stays 0.
  BmpBltMasked(&dst, 0, 0, 2, 1, &src, 0, 0, &wrong.m);
  EXPECT_EQ(Pixels(dst)[0], 0);
  Plane right(2, 1, 128);
  BmpBltMasked(&dst, 0, 0, 2, 1, &src, 0, 0, &right.m);
  EXPECT_EQ(Pixels(dst)[0], 128);
  BmpRelease(&src);
  BmpRelease(&dst);
}

TEST(PaintMasked, Depths) {
  Bitmap b;
  ASSERT_EQ(BmpCreate(BMP_CREATE_FILL, 24, 3, 1, nullptr, 0, &b), 1);
  Plane m(3, 1, 0);
  m.at(0, 0) = 128, m.at(1, 0) = 255;
  BmpPaintMasked(&b, 0, 0, 3, 1, &m.m, 0, 0, MakeColorRef(255, 255, 255));
  EXPECT_EQ(Pixels(b)[0], 128);
  EXPECT_EQ(Pixels(b)[3], 255);
  EXPECT_EQ(Pixels(b)[6], 0);
  // Clipping leaves one pixel, x 2, which reads mask (0, 0) = 128. It was still black, so blue
  // becomes 30 * 128 / 255 = 15 and red 10 * 128 / 255 = 5.
  BmpPaintMasked(&b, 2, 0, 3, 1, &m.m, 0, 0, MakeColorRef(10, 20, 30));  // plane window placed at x 2
  EXPECT_EQ(Pixels(b)[6], 15);                                           // blue of the colour, m = 128
  EXPECT_EQ(Pixels(b)[8], 5);
  BmpRelease(&b);
  Bitmap p;
  ASSERT_EQ(BmpCreate(BMP_CREATE_FILL | 1, 8, 2, 1, nullptr, 0, &p), 1);
  Plane n(2, 1, 127);
  n.at(1, 0) = 128;
  // Palette indices cannot be blended, so at 8 bits the mask acts as a switch: 127 leaves the old
  // index and 128 writes index 9.
  BmpPaintMasked(&p, 0, 0, 2, 1, &n.m, 0, 0, ColorRef(9));
  EXPECT_EQ(Pixels(p)[0], 1);
  EXPECT_EQ(Pixels(p)[1], 9);
  BmpRelease(&p);
}

TEST(ColorKeyPlanes, FromAndAdd) {
  Bitmap b;
  ASSERT_EQ(BmpCreate(BMP_CREATE_FILL | 0x0000FF, 24, 3, 1, nullptr, 0, &b), 1);  // blue pixels
  Pixels(b)[3] = 0, Pixels(b)[5] = 0xFF;                                          // pixel 1 red
  Plane m(3, 1, 50);
  // Pixels of the key colour keep their mask value and others become 255. This runs first, while
  // the plane still holds the 50 that shows it.
  MaskAddColorKey(&m.m, 0, 0, 3, 1, &b, 0, 0, MakeColorRef(0, 0, 255));
  EXPECT_EQ(m.at(0, 0), 50);
  EXPECT_EQ(m.at(1, 0), 255);
  // Here key pixels are set to 0 as well, so the earlier 50 is overwritten.
  MaskFromColorKey(&m.m, 0, 0, 3, 1, &b, 0, 0, MakeColorRef(0, 0, 255));
  EXPECT_EQ(m.at(0, 0), 0);
  EXPECT_EQ(m.at(1, 0), 255);
  BmpRelease(&b);
}

TEST(MaskMisc, MirrorDuplicateAdopt) {
  Plane one(1, 2, 3);
  MaskMirror(&one.m);
  EXPECT_EQ(one.at(0, 0), 3);
  Plane p(3, 1, 0);
  p.at(0, 0) = 1, p.at(2, 0) = 3;
  // The swap runs over the 3 pixels of the width, not over the padded row, or the 3 would not
  // arrive at x 0.
  MaskMirror(&p.m);
  EXPECT_EQ(p.at(0, 0), 3);
  EXPECT_EQ(p.at(2, 0), 1);
  MaskPlane d;
  ASSERT_EQ(MaskDuplicate(&d, &p.m), 1);
  EXPECT_NE(d.bytes, p.m.bytes);
  MaskRelease(&d);
  MaskPlane a;
  plat::MemHandle small = plat::MemAlloc(plat::MEM_MOVEABLE, 7);
  // A row of 5 pads to 8 bytes, so a 7-byte block is too short. After the refusal the caller still
  // owns the block and frees it below, whereas the accepted one goes with MaskRelease.
  EXPECT_EQ(MaskAdoptBytes(&a, 5, 1, small), 0);  // needs 8
  plat::MemHandle ok = plat::MemAlloc(plat::MEM_MOVEABLE, 8);
  EXPECT_EQ(MaskAdoptBytes(&a, 5, 1, ok), 1);
  EXPECT_EQ(a.stride, 8u);
  MaskRelease(&a);
  plat::MemFree(small);
}

}  // namespace
