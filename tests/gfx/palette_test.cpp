// Fixed palette, nearest-level tables, depth conversion, palettes, luminance.
#include "gfx/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/memory.h"

using namespace gfx;

namespace {

// Entries run from light to dark with blue changing fastest, then red, then green. With 4 blue and
// 7 red levels, each green level takes 28 entries, so index 27 is the last colour at full green
// and 28 the first at green 219. The slots from 224 up must come back black.
TEST(FixedPalette, Entries) {
  RGBQUAD p[256];
  // Filling with 0x77 first shows any entry, padding slot or reserved byte that the call leaves
  // unwritten.
  for (RGBQUAD& q : p) q = {0x77, 0x77, 0x77, 0x77};
  EXPECT_EQ(BmpGetFixedPalette(p), 224u);
  // A null destination is allowed and still yields the entry count.
  EXPECT_EQ(BmpGetFixedPalette(nullptr), 224u);
  struct Case {
    int index;
    uint8_t r, g, b;
  };
  for (const Case& c : {Case{0, 255, 255, 255}, Case{27, 0, 255, 0}, Case{28, 255, 219, 255}, Case{223, 0, 0, 0},
                        Case{224, 0, 0, 0}, Case{255, 0, 0, 0}}) {
    EXPECT_EQ(p[c.index].rgbRed, c.r) << c.index;
    EXPECT_EQ(p[c.index].rgbGreen, c.g) << c.index;
    EXPECT_EQ(p[c.index].rgbBlue, c.b) << c.index;
    EXPECT_EQ(p[c.index].rgbReserved, 0) << c.index;
  }
}

// Pins the rounding points between levels. Blue 128 is nearer to 170 (index 1) and 127 nearer to
// 85 (index 2); green 18 still goes to the level at 36, while 17 drops to 0.
TEST(FixedPalette, NearestIndex) {
  BmpInitPaletteTables();
  struct Case {
    uint8_t b, g, r;
    int index;
  };
  for (const Case& c : {Case{255, 255, 255, 0}, Case{0, 0, 0, 223}, Case{0, 255, 0, 27}, Case{255, 18, 255, 6 * 28},
                        Case{255, 17, 255, 7 * 28}, Case{128, 255, 255, 1}, Case{127, 255, 255, 2}}) {
    EXPECT_EQ(PaletteNearIndex(c.b, c.g, c.r), c.index) << int(c.b) << "," << int(c.g) << "," << int(c.r);
  }
  // Every index is the nearest level of its own colour.
  RGBQUAD p[256];
  BmpGetFixedPalette(p);
  // Feeding each entry back must give its own index, which would fail if two entries shared a
  // colour or the table order differed from the palette order.
  for (int i = 0; i < 224; ++i) EXPECT_EQ(PaletteNearIndex(p[i].rgbBlue, p[i].rgbGreen, p[i].rgbRed), i);
}

TEST(Luminance, Weights) {
  BmpInitLumaTables();
  // White reaches 254, not 255, because the shift truncates: weights summing to 255 give 255 * 255
  // >> 8 = 254. The third argument is red, with 77 * 255 >> 8 = 76.
  EXPECT_EQ(Luma(255, 255, 255), 254);
  EXPECT_EQ(Luma(0, 0, 255), 76);
  EXPECT_EQ(Luma(0, 0, 0), 0);
  // The table holds products before the shift, so entry 2 is 2 * 150.
  EXPECT_EQ(LumaWeights.green[2], 300);
}

TEST(ConvertDepth, RoundTripHoldsFixedColours) {
  Bitmap b;
  ASSERT_EQ(BmpCreate(0, 24, 33, 7, nullptr, 0, &b), 1);
  uint8_t* p = BmpLock(&b);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 33; ++x)
      for (int k = 0; k < 3; ++k) p[y * b.stride + 3 * x + k] = uint8_t(x * 8 + y * 30 + k * 77);
  BmpUnlock(&b);
  ASSERT_EQ(BmpConvertDepth(8, &b), 1);
  EXPECT_EQ(b.header.biBitCount, 8);
  EXPECT_EQ(b.header.biClrUsed, 224u);
  EXPECT_EQ(b.coloursUsed, 224u);
  // 33 one-byte pixels are padded to a multiple of four, hence 36.
  EXPECT_EQ(b.stride, 36u);
  EXPECT_EQ(b.header.biSizeImage, 36u * 7);
  ASSERT_EQ(BmpConvertDepth(24, &b), 1);
  EXPECT_EQ(b.header.biClrUsed, 224u);
  EXPECT_EQ(b.bytesPerPixel, 3u);
  RGBQUAD pal[256];
  BmpGetFixedPalette(pal);
  std::set<uint32_t> fixed;
  // Packs blue into the low byte, matching the byte order of the 24-bit pixels looked up below.
  for (int i = 0; i < 224; ++i) fixed.insert(pal[i].rgbBlue | pal[i].rgbGreen << 8 | pal[i].rgbRed << 16);
  p = BmpLock(&b);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 33; ++x) {
      const uint8_t* q = p + y * b.stride + 3 * x;
      EXPECT_TRUE(fixed.count(q[0] | q[1] << 8 | q[2] << 16));
    }
  // A picture locked through BmpLock stays locked in its new block.
  ASSERT_EQ(BmpConvertDepth(8, &b), 1);
  EXPECT_NE(b.locked, nullptr);
  // The conversion starts with one lock held, so the new block must carry exactly one too; the old
  // pointer p is stale from here on.
  EXPECT_EQ(plat::MemLockCount(b.pixels), 1u);
  EXPECT_EQ(BmpUnlock(&b), 0);
  BmpRelease(&b);
}

TEST(ConvertDepth, SubBytePixels) {
  RGBQUAD pal[16] = {};
  pal[1] = {10, 20, 30, 0};
  pal[0xA] = {1, 2, 3, 0};
  Bitmap b;
  ASSERT_EQ(BmpCreate(0, 4, 3, 1, pal, 16, &b), 1);
  uint8_t* p = BmpLock(&b);
  // The high nibble is the left pixel, so these bytes hold indices 1, 0xA and 1.
  p[0] = 0x1A, p[1] = 0x10;
  BmpUnlock(&b);
  ASSERT_EQ(BmpConvertDepth(24, &b), 1);
  p = BmpLock(&b);
  const uint8_t want[9] = {10, 20, 30, 1, 2, 3, 10, 20, 30};
  EXPECT_EQ(std::memcmp(p, want, 9), 0);
  BmpUnlock(&b);
  BmpRelease(&b);

  RGBQUAD mono[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  ASSERT_EQ(BmpCreate(0, 1, 9, 1, mono, 2, &b), 1);
  p = BmpLock(&b);
  p[0] = 0x81, p[1] = 0x80;  // pixels 0, 7 and 8 white
  BmpUnlock(&b);
  ASSERT_EQ(BmpConvertDepth(24, &b), 1);
  p = BmpLock(&b);
  for (int x = 0; x < 9; ++x) EXPECT_EQ(p[3 * x], (x == 0 || x == 7 || x == 8) ? 255 : 0) << x;
  BmpUnlock(&b);
  BmpRelease(&b);
}

TEST(ConvertDepth, RefusedPairsChangeNothing) {
  struct Case {
    int from, to, result;
  };
  // Only 24 to 24 reports success, as there is nothing to do; the other pairs are refused with 0.
  for (const Case& c : {Case{24, 24, 1}, Case{16, 8, 0}, Case{32, 24, 0}, Case{8, 4, 0}, Case{24, 16, 0}}) {
    Bitmap b;
    ASSERT_EQ(BmpCreate(BMP_CREATE_FILL | 0x7, c.from, 4, 4, nullptr, 0, &b), 1);
    const Bitmap before = b;
    EXPECT_EQ(BmpConvertDepth(c.to, &b), c.result) << c.from << "->" << c.to;
    // Comparing the whole record also covers its handle and lock fields, so a swapped pixel block
    // would show.
    EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0) << c.from << "->" << c.to;
    BmpRelease(&b);
  }
}

TEST(ConvertDepth, FailedAllocationLeavesPicture) {
  // A record whose new block cannot be had: the picture stays as it was.
  Bitmap b;
  ASSERT_EQ(BmpCreate(BMP_CREATE_NO_PIXELS, 24, 4, 4, nullptr, 0, &b), 1);
  // The size is altered after creation, so the failure arises in the conversion and not in
  // BmpCreate.
  b.width = 0x7FFFFFF0;  // 8-bit rows of this size overflow 32 bits
  b.height = 60000;
  const Bitmap before = b;
  EXPECT_EQ(BmpConvertDepth(8, &b), 0);
  EXPECT_EQ(BmpGetLastError(), base::LERR_NOMEMORY);
  EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);
}

TEST(PaletteObject, EntriesAndLimit) {
  RGBQUAD c[300];
  for (int i = 0; i < 300; ++i) c[i] = {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), 9};
  EXPECT_EQ(BmpCreatePalette(0, nullptr, 5), 0u);
  EXPECT_EQ(BmpCreatePalette(0, c, 0), 0u);
  HPalette h = BmpCreatePalette(0, c, 300);
  ASSERT_NE(h, 0u);
  auto* p = static_cast<uint8_t*>(plat::MemLock(h));
  // The block begins with two little-endian words, version 0x300 and the count, which is cut from
  // 300 to 256. Four-byte entries follow, so entry 5 starts at byte 4 + 4 * 5.
  EXPECT_EQ(p[0] | p[1] << 8, 0x300);
  EXPECT_EQ(p[2] | p[3] << 8, 256);
  EXPECT_EQ(p[4 + 4 * 5 + 0], 7);  // red first
  EXPECT_EQ(p[4 + 4 * 5 + 2], 5);
  // The source's fourth byte, 9, is not carried over; the flag takes its place.
  EXPECT_EQ(p[4 + 4 * 5 + 3], PC_NOCOLLAPSE);
  plat::MemUnlock(h);
  BmpDeletePalette(h);
  EXPECT_FALSE(plat::MemValid(h));
}

}  // namespace
