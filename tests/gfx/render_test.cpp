// Renderer and blitter results against the pixel formulas, worked out by hand.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/mask.h"
#include "gfx/render_blit.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "gfx/transform.h"

namespace gfx {
namespace {

// The stage is small enough to check by eye, yet leaves room around each drawn rectangle for a
// pixel that must stay unchanged.
constexpr int kW = 8, kH = 4;

// Repeats one value in all three channels, so a test may read whichever byte it likes: 77 (0x4D)
// becomes 0x4D4D4D. v must lie in 0..255, or it would carry into the next channel.
uint32_t Gray(int v) { return static_cast<uint32_t>(v) * 0x010101u; }

// Gives each test a fresh 24-bit stage with empty layer lists. The usual order is to fill the
// stage, initialise a node, Link it, Compose, then read bytes through Px. Nodes mostly live on the
// test's stack while heads_ points at them, so a node must be removed before it is initialised
// again or goes out of scope ahead of another Compose.
class Render : public ::testing::Test {
 protected:
  void SetUp() override { MakeStage(24); }
  // Runs also after tests that never made a picture or mask, so the release calls must accept
  // default-constructed records.
  void TearDown() override {
    StageDestroy(&stage_);
    BmpRelease(&bmp_);
    MaskRelease(&mask_);
  }
  // Can be called again within a test to change depth: the old stage is destroyed first and the
  // lists are reset, which drops any node still linked. A failed ASSERT here leaves only this
  // helper, not the calling test.
  void MakeStage(int bpp) {
    StageDestroy(&stage_);
    ASSERT_NE(StageCreate(0, 0, bpp, 0, 0, kW, kH, nullptr, 0, &stage_), nullptr);
    SprtLayersInit(heads_, 2);
  }
  void FillStage(uint32_t rgb) { StageClear(0, Rgb(rgb), &stage_); }
  // Works for whole-byte depths only: 1 byte per pixel at 8 bits, 3 at 24. On a 24-bit stage, byte
  // 0 is blue, 1 green and 2 red. The coordinates are not checked.
  const uint8_t* Px(int x, int y) const { return stage_.picture.locked + y * stage_.picture.stride + x * (Bpp() / 8); }
  int Bpp() const { return stage_.picture.header.biBitCount; }
  // Draws over whatever the stage already holds, so tests of modes that mix with the background
  // must refill the stage before each case.
  void Compose() { StageUpdate(0, &stage_, nullptr, heads_); }
  void Link(SprtNode* n) { ASSERT_EQ(SprtInsertAfter(0, &stage_, heads_, &heads_[0], n), n); }
  // A source picture of one gray value: 24 bits, or 8 bits whose index 5 is that gray.
  void MakeSource(int srcBpp, int value, int w = kW, int h = kH) {
    // The table-driven tests call this once per case, so the previous picture has to go before
    // bmp_ is overwritten.
    BmpRelease(&bmp_);
    if (srcBpp == 24) {
      ASSERT_TRUE(BmpCreate(BmpCreateFill(Rgb(Gray(value))), 24, w, h, nullptr, 0, &bmp_));
    } else {
      RGBQUAD pal[256] = {};
      pal[5] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value), static_cast<uint8_t>(value), 0};
      // Index 9 is a second colour, distinct from the gray at 5, for tests that need a pixel with
      // another index, such as the colour key.
      pal[9] = {1, 2, 3, 0};
      ASSERT_TRUE(BmpCreate(BMP_CREATE_FILL | 5, 8, w, h, pal, 256, &bmp_));
    }
  }

  Stage stage_;
  SprtLayerHead heads_[2];
  Bitmap bmp_;
  MaskPlane mask_;
};

TEST_F(Render, BoxModesOn24Bits) {
  // Half shifts each operand before adding, so 255 and 255 give 127 + 127 = 254, and 1 and 1 give
  // 0. Add stops at 255 and sub at 0: 200 + 100 becomes 255 and 10 - 20 becomes 0.
  struct Case {
    const char* name;
    uint32_t mode;
    int dst, colour, expected;
  } cases[] = {
      {"fill", 0, 10, 77, 77},
      {"xor", 1, 0x0F, 0xF0, 0xFF},
      {"half 255 255", 2, 255, 255, 254},
      {"half 1 1", 2, 1, 1, 0},
      {"add saturates", 3, 200, 100, 255},
      {"add", 3, 10, 20, 30},
      {"sub clamps", 4, 10, 20, 0},
      {"sub", 4, 200, 50, 150},
      {"screen", 5, 128, 128, 191},
      {"multiply", 6, 128, 128, 64},
      {"mode 7 nothing", 7, 33, 200, 33},
  };
  for (const auto& c : cases) {
    FillStage(Gray(c.dst));
    SprtNode n;
    SprtInitNode(&n);
    // The draw mode and the colour share one attribute word, with the colour in the low 24 bits.
    // The rectangle is given as edges, right and bottom exclusive, so it covers (1, 1) and (2, 1)
    // only.
    ASSERT_TRUE(SprtInitBox(&n, SprtDrawModeAttr(c.mode) | Gray(c.colour), 1, 1, 3, 2, 24));
    Link(&n);
    Compose();
    EXPECT_EQ(Px(2, 1)[1], c.expected) << c.name;
    EXPECT_EQ(Px(0, 0)[1], c.dst) << c.name << " outside";
    // n dies at the end of this pass, so it must leave the list before the next Compose walks it.
    SprtRemove(0, &stage_, heads_, &n);
  }
}

TEST_F(Render, BoxColourIsBlueInTheLowByte) {
  FillStage(0);
  SprtNode n;
  SprtInitNode(&n);
  ASSERT_TRUE(SprtInitBox(&n, 0x123456, 0, 0, 1, 1, 24));
  Link(&n);
  Compose();
  EXPECT_EQ(Px(0, 0)[0], 0x56);
  EXPECT_EQ(Px(0, 0)[1], 0x34);
  EXPECT_EQ(Px(0, 0)[2], 0x12);
}

// One source pixel value drawn over one background value, with the result worked out beforehand.
// The same row serves both source depths, since the 8-bit palette maps its index to the same gray.
struct BitmapCase {
  const char* name;
  uint32_t attr;
  uint8_t alpha;
  int src, dst, expected;
};

// Alpha 128 leaves 255 - 128 = 127 for the background, so white over black gives 128 and black
// over white 127. Half takes no notice of alpha, even 0. Modes 1, 5 and 6 draw nothing here,
// although boxes support them.
const BitmapCase kBitmapCases[] = {
    {"copy", 0, 255, 200, 10, 200},
    {"alpha 128 white over black", 0, 128, 255, 0, 128},
    {"alpha 128 black over white", 0, 128, 0, 255, 127},
    {"alpha 0 draws nothing", 0, 0, 255, 9, 9},
    {"half", SprtDrawModeAttr(2), 255, 255, 255, 254},
    {"half ignores alpha 0", SprtDrawModeAttr(2), 0, 255, 255, 254},
    {"add", SprtDrawModeAttr(3), 255, 100, 200, 255},
    {"add alpha", SprtDrawModeAttr(3), 128, 200, 100, 200},  // 100 + 200*128/255 (100)
    {"add alpha 0", SprtDrawModeAttr(3), 0, 200, 100, 100},
    {"sub", SprtDrawModeAttr(4), 255, 50, 200, 150},
    {"sub alpha", SprtDrawModeAttr(4), 128, 100, 200, 150},  // 200 - 100*128/255 (50)
    {"xor draws nothing", SprtDrawModeAttr(1), 255, 255, 40, 40},
    {"blend draws nothing", SprtDrawModeAttr(5), 255, 255, 40, 40},
    {"multiply draws nothing", SprtDrawModeAttr(6), 255, 255, 40, 40},
};

TEST_F(Render, BitmapModesFromBothSourceDepths) {
  for (int srcBpp : {24, 8}) {
    for (const auto& c : kBitmapCases) {
      MakeSource(srcBpp, c.src, 4, 2);
      FillStage(Gray(c.dst));
      SprtNode n;
      SprtInitNode(&n);
      ASSERT_TRUE(SprtInitBitmapRef(&n, c.attr, 2, 1, &bmp_));
      SprtSetAlpha(0, &n, c.alpha, nullptr, nullptr);
      Link(&n);
      Compose();
      // The 4 by 2 picture at (2, 1) covers columns 2 to 5 and rows 1 to 2. (3, 2) is therefore
      // inside, and (1, 1) is the neighbour just left of it.
      EXPECT_EQ(Px(3, 2)[0], c.expected) << c.name << " from " << srcBpp;
      EXPECT_EQ(Px(1, 1)[0], c.dst) << c.name << " outside";
      // Unlinking comes before the next MakeSource, which releases the picture this node draws
      // from.
      SprtRemove(0, &stage_, heads_, &n);
    }
  }
}

TEST_F(Render, KeyVariantsSkipTheKey) {
  struct Case {
    const char* name;
    uint32_t mode;
    uint8_t alpha;
  } modes[] = {{"copy", 0, 255},      {"alpha", 0, 100}, {"half", 2, 255},     {"add", 3, 255},
               {"add alpha", 3, 100}, {"sub", 4, 255},   {"sub alpha", 4, 100}};
  for (int srcBpp : {24, 8}) {
    for (const auto& m : modes) {
      MakeSource(srcBpp, 60, 4, 1);
      // Pixel 1 of the source is the key; pixel 0 is not.
      BmpPixels px(&bmp_);
      uint32_t key;
      // The key is compared in the source's own format: a colour with blue in the low byte for 24
      // bits, a palette index for 8 bits. Bytes 3 to 5 are pixel 1 of the first row.
      if (srcBpp == 24) {
        px.data()[3] = 1, px.data()[4] = 2, px.data()[5] = 3;
        key = 0x030201;
      } else {
        px.data()[1] = 9;
        key = 9;
      }
      FillStage(Gray(100));
      SprtNode n;
      SprtInitNode(&n);
      ASSERT_TRUE(SprtInitBitmapRef(&n, SPRT_ATTR_KEY | SprtDrawModeAttr(m.mode) | key, 0, 0, &bmp_));
      SprtSetAlpha(0, &n, m.alpha, nullptr, nullptr);
      Link(&n);
      Compose();
      EXPECT_EQ(Px(1, 0)[0], 100) << m.name << " key pixel from " << srcBpp;
      // Source 60 over background 100 was chosen so that each mode visibly moves the pixel: copy
      // gives 60, half 80, add 160 and sub 40. An unchanged 100 can then only mean the pixel was
      // skipped.
      EXPECT_NE(Px(0, 0)[0], 100) << m.name << " other pixel from " << srcBpp;
      SprtRemove(0, &stage_, heads_, &n);
    }
  }
}

// Like BitmapCase, plus a uniform mask value and the blend mode that is stored in the node itself.
struct MaskedCase {
  const char* name;
  uint32_t attr;
  uint8_t alpha;
  uint8_t blend;
  int mask;  // -1: no mask
  int src, dst, expected;
};

// Alpha and mask combine into one weight k = alpha * mask / 255. The threshold bit counts only at
// alpha 255, where a mask of 128 copies and 127 skips. Dodge computes dst * 255 / (255 - src): 100
// under 128 is 25500 / 127 = 200, and a source of 255 gives 255 without dividing. At weight 128
// this becomes 100 * 127 / 255 + 200 * 128 / 255 = 49 + 100 = 149.
const MaskedCase kMaskedCases[] = {
    {"mask 128", 0, 255, 0, 128, 255, 0, 128},
    {"mask 0 skips", 0, 255, 0, 0, 255, 7, 7},
    {"mask 255 copies", 0, 255, 0, 255, 201, 7, 201},
    {"threshold 128 copies", SPRT_ATTR_MASK_THRESHOLD, 255, 0, 128, 201, 7, 201},
    {"threshold 127 skips", SPRT_ATTR_MASK_THRESHOLD, 255, 0, 127, 201, 7, 7},
    {"mask alpha ignores threshold", SPRT_ATTR_MASK_THRESHOLD, 200, 0, 255, 255, 0, 200},  // k = 200
    {"mask alpha", 0, 128, 0, 128, 255, 0, 64},                                            // k = 128*128/255 = 64
    {"xor draws like normal", SprtDrawModeAttr(1), 255, 0, 255, 90, 7, 90},
    {"multiply draws like normal", SprtDrawModeAttr(6), 255, 0, -1, 90, 7, 90},
    {"no mask alpha", 0, 128, 0, -1, 255, 0, 128},
    {"alpha 0 nothing", 0, 0, 0, 255, 255, 7, 7},
    {"half ignores mask", SprtDrawModeAttr(2), 255, 0, 0, 255, 255, 254},
    {"add ignores mask", SprtDrawModeAttr(3), 255, 0, 0, 100, 100, 200},
    {"blend plain", SprtDrawModeAttr(5), 255, 3, 128, 255, 0, 128},
    {"blend no mask alpha", SprtDrawModeAttr(5), 128, 0, -1, 0, 255, 127},
    {"dodge", SprtDrawModeAttr(5), 255, SPRT_BLEND_DODGE, -1, 128, 100, 200},
    {"dodge 255 over 0", SprtDrawModeAttr(5), 255, SPRT_BLEND_DODGE, -1, 255, 0, 255},
    {"dodge 128 over 0", SprtDrawModeAttr(5), 255, SPRT_BLEND_DODGE, -1, 128, 0, 0},
    {"dodge alpha", SprtDrawModeAttr(5), 128, SPRT_BLEND_DODGE, -1, 128, 100, 149},  // 100 + 49
    {"mask dodge 255", SprtDrawModeAttr(5), 255, SPRT_BLEND_DODGE, 255, 128, 100, 200},
    {"mask dodge 128", SprtDrawModeAttr(5), 255, SPRT_BLEND_DODGE, 128, 128, 100, 149},
    {"mask dodge skips mask 0", SprtDrawModeAttr(5), 255, SPRT_BLEND_DODGE, 0, 128, 100, 100},
    {"mask dodge alpha", SprtDrawModeAttr(5), 128, SPRT_BLEND_DODGE, 255, 128, 100, 149},  // k = 128
    {"blend ignores key", SprtDrawModeAttr(5) | SPRT_ATTR_KEY | 0x808080, 255, 0, -1, 128, 3, 128},
};

TEST_F(Render, MaskedModesFromBothSourceDepths) {
  for (int srcBpp : {24, 8}) {
    for (const auto& c : kMaskedCases) {
      MakeSource(srcBpp, c.src, 4, 2);
      // Released even for cases without a mask, so that none is left over from the case before.
      MaskRelease(&mask_);
      if (c.mask >= 0) {
        ASSERT_TRUE(MaskCreate(&mask_, 4, 2, static_cast<uint8_t>(c.mask)));
      }
      FillStage(Gray(c.dst));
      SprtNode n;
      SprtInitNode(&n);
      ASSERT_TRUE(SprtInitMasked(&n, c.attr, 2, 1, 4, 2, &bmp_, 0, 0, c.mask >= 0 ? &mask_ : nullptr, 0, 0));
      SprtSetAlpha(0, &n, c.alpha, nullptr, nullptr);
      // SprtInitMasked takes no blend mode, so it is set afterwards; setting it earlier would risk
      // the initialiser overwriting it.
      n.masked.blendMode = c.blend;
      Link(&n);
      Compose();
      EXPECT_EQ(Px(3, 2)[2], c.expected) << c.name << " from " << srcBpp;
      EXPECT_EQ(Px(1, 1)[2], c.dst) << c.name << " outside";
      SprtRemove(0, &stage_, heads_, &n);
    }
  }
}

// The two windows cover different stage columns: the mask reaches columns 0 and 1, the bitmap
// begins at column 2. Only pixels inside both may be drawn, so nothing changes even though the
// mask is fully opaque.
TEST_F(Render, MaskedSourceAndMaskWindowsNeverReadOutside) {
  MakeSource(24, 200, 4, 2);
  ASSERT_TRUE(MaskCreate(&mask_, 3, 2, 255));
  FillStage(Gray(7));
  SprtNode n;
  SprtInitNode(&n);
  // A source window starting left of and above the bitmap, a mask window past the mask.
  ASSERT_TRUE(SprtInitMasked(&n, 0, 0, 0, 8, 4, &bmp_, -2, -1, &mask_, 1, 0));
  Link(&n);
  Compose();
  // Bitmap column 0 is stage column 2, row 0 stage row 1; mask column 2 (its last) is stage column 1.
  EXPECT_EQ(Px(0, 1)[0], 7);
  EXPECT_EQ(Px(1, 1)[0], 7);  // the bitmap begins at column 2
  EXPECT_EQ(Px(2, 0)[0], 7);  // row 0 is above the bitmap
  EXPECT_EQ(Px(2, 1)[0], 7);  // stage column 2 is mask column 3, past the mask
}

// Coordinates at the ends of the 32-bit range (scenario values are not
// bounded) saturate instead of wrapping round onto the stage.
TEST_F(Render, ExtremeCoordinatesNeverWrap) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  MakeSource(24, 200, 4, 2);
  ASSERT_TRUE(MaskCreate(&mask_, 4, 2, 255));
  FillStage(Gray(7));
  SprtNode box, masked;
  SprtInitNode(&box);
  ASSERT_TRUE(SprtInitBox(&box, Gray(99), kMax - 2, kMax - 2, kMax, kMax, 24));
  EXPECT_EQ(box.rect, (SprtRect{kMax - 2, kMax - 2, kMax, kMax}));
  Link(&box);
  // Plain 32-bit addition would wrap the left edge, kMax - 2 + kMax, round to -4, right beside the
  // stage. Saturating brings all four edges together at kMax and leaves an empty rectangle.
  SprtNode* moved = SprtMoveBy(0, &box, kMax, kMax, &stage_, heads_);
  EXPECT_EQ(moved, &box);
  EXPECT_EQ(box.rect, (SprtRect{kMax, kMax, kMax, kMax}));
  SprtMoveTo(0, &box, kMin, kMin, &stage_, heads_);
  // At the other end of the range the edges must stay in order, since a left edge beyond the right
  // would break width calculations.
  EXPECT_LE(box.rect.left, box.rect.right);
  SprtInitNode(&masked);
  struct Case {
    int32_t x, y, w, h, sx, sy, mx, my;
  } cases[] = {
      {kMin, kMin, kMax, kMax, kMax, kMax, kMin, kMin},
      {0, 0, kMax, kMax, kMin, kMin, kMax, kMax},
      {kMax, 0, kMax, 4, -1, 0, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    FillStage(Gray(7));
    ASSERT_TRUE(SprtInitMasked(&masked, 0, c.x, c.y, c.w, c.h, &bmp_, c.sx, c.sy, &mask_, c.mx, c.my));
    // A window with no overlap has to give zero, not a negative width that could turn into a huge
    // count.
    EXPECT_GE(masked.masked.drawW, 0);
    Link(&masked);
    Compose();  // none of them reaches the stage
    // The whole stage is scanned because a wrapped coordinate could land anywhere. The box is
    // still linked, so its gray 99 would show up here as well.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) EXPECT_EQ(Px(x, y)[0], 7) << "case " << n << " at " << x << "," << y;
    // Clamping the windows to the bitmap and the mask stays in range too.
    SprtSetMaskedSource(0, &masked, c.sx, c.sy, c.mx, c.my, &stage_, heads_);
    // Unlike SprtInitMasked, which accepts offsets outside the pictures, this call pulls them into
    // range, so kMin becomes at least 0.
    EXPECT_GE(masked.masked.srcX, 0);
    EXPECT_GE(masked.masked.maskX, 0);
    // Only has to run without trouble. The pixels are not compared, as a clamped window may now
    // rightly draw on the stage.
    Compose();
    SprtRemove(0, &stage_, heads_, &masked);
    ++n;
  }
  SprtRemove(0, &stage_, heads_, &box);
}

// The counterpart to the clipping tests: a 3 by 2 window at offset (1, 1) fits inside the 6 by 3
// source, so all of it must appear. It fills columns 1 to 3 and rows 1 to 2, with (3, 2) the last
// pixel and (4, 1) the first beyond it.
TEST_F(Render, MaskedWindowInsideBothDraws) {
  MakeSource(24, 200, 6, 3);
  ASSERT_TRUE(MaskCreate(&mask_, 6, 3, 255));
  FillStage(Gray(7));
  SprtNode n;
  SprtInitNode(&n);
  ASSERT_TRUE(SprtInitMasked(&n, 0, 1, 1, 3, 2, &bmp_, 1, 1, &mask_, 0, 0));
  Link(&n);
  Compose();
  EXPECT_EQ(Px(1, 1)[0], 200);
  EXPECT_EQ(Px(3, 2)[0], 200);
  EXPECT_EQ(Px(4, 1)[0], 7);
}

TEST_F(Render, ColourMapAndColourThroughMask) {
  FillStage(0xFFFFFF);
  SprtNode n;
  SprtInitNode(&n);
  // Without a table the pixel's luminance itself is written to the channels; with one, as further
  // down, the luminance is the index into it.
  ASSERT_TRUE(SprtInitColorMap(&n, 0, 0, 0, 2, 1, nullptr));
  Link(&n);
  Compose();
  EXPECT_EQ(Px(0, 0)[0], 254);  // white's luminance
  EXPECT_EQ(Px(2, 0)[0], 255);
  SprtRemove(0, &stage_, heads_, &n);

  StageClear(0, Rgb(0xFF0000), &stage_);  // pure red
  RGBQUAD table[256] = {};
  table[76] = {1, 2, 3, 0};  // red's luminance 77 * 255 >> 8 = 76
  ASSERT_TRUE(SprtInitColorMap(&n, 0, 0, 0, 1, 1, table));
  Link(&n);
  Compose();
  EXPECT_EQ(Px(0, 0)[0], 1);
  EXPECT_EQ(Px(0, 0)[1], 2);
  EXPECT_EQ(Px(0, 0)[2], 3);
  SprtRemove(0, &stage_, heads_, &n);

  FillStage(0);
  ASSERT_TRUE(MaskCreate(&mask_, 2, 1, 128));
  ASSERT_TRUE(SprtInitMaskColor(&n, 0xFFFFFF, 0, 0, 4, 1, &mask_, 0, 0));
  // The mask is 2 pixels wide, so the requested width of 4 is cut down and column 2 keeps the
  // background.
  EXPECT_EQ(n.mcolor.drawW, 2);
  Link(&n);
  Compose();
  EXPECT_EQ(Px(0, 0)[0], 128);
  EXPECT_EQ(Px(1, 0)[2], 128);
  EXPECT_EQ(Px(2, 0)[2], 0);
}

// Each map entry tells a stage pixel which other stage pixel to show. The sources are read as they
// were before drawing, so a pixel already replaced does not feed into a later one.
TEST_F(Render, TransformMovesSnapshotPixels) {
  // Stage pixel x has value 10 * x in row 0.
  FillStage(0);
  uint8_t* bits = stage_.picture.locked;
  for (int x = 0; x < kW; ++x) std::memset(bits + x * 3, 10 * x, 3);
  // The image is an 8-byte header, width and height as little-endian 32-bit numbers, then 4 bytes
  // per stage pixel. The 0xFF fill gives each entry not set below a source x of 0xFFFF, which
  // means keep the pixel.
  std::vector<uint8_t> image(8 + 4 * kW * kH, 0xFF);
  image[0] = kW, image[1] = image[2] = image[3] = 0;
  image[4] = kH, image[5] = image[6] = image[7] = 0;
  // Writes one entry as two little-endian 16-bit coordinates, x first, at the row-major position
  // of stage pixel (x, y).
  auto entry = [&](int x, int y, uint16_t sx, uint16_t sy) {
    uint8_t* e = image.data() + 8 + (y * kW + x) * 4;
    e[0] = sx & 0xFF, e[1] = sx >> 8, e[2] = sy & 0xFF, e[3] = sy >> 8;
  };
  entry(0, 0, 3, 0);       // shows (3, 0)
  entry(1, 0, 0xFFFF, 5);  // keeps
  entry(2, 0, 100, 0);     // outside the stage: keeps
  entry(3, 0, 0, 100);     // outside the stage: keeps
  TransformMap map;
  ASSERT_TRUE(TransformMapCreate(&map, image.data(), image.size()));
  SprtNode n;
  SprtInitNode(&n);
  ASSERT_TRUE(SprtInitTransform(&n, 0, &stage_, &map));
  Link(&n);
  SprtRect clip{0, 0, 1, 1};
  // Calls the draw list directly instead of Compose because the clip is changed by the call and
  // has to be read back. It starts as a single pixel to make the widening visible.
  SprtDrawList(heads_, &clip, &stage_);
  EXPECT_EQ(clip, (SprtRect{0, 0, kW, kH}));  // widened to the whole stage
  EXPECT_EQ(Px(0, 0)[0], 30);
  EXPECT_EQ(Px(1, 0)[0], 10);
  EXPECT_EQ(Px(2, 0)[0], 20);
  EXPECT_EQ(Px(3, 0)[0], 30);
  SprtRemove(0, &stage_, heads_, &n);
  // The node is freed before the map it was initialised with, so it never outlives what it refers
  // to.
  SprtFreeNode(&n);
  TransformMapRelease(&map);
}

// On 8 bits, Rgb values and box colours are palette indices. Mixing modes cannot work on indices,
// so mode 3 draws a checkerboard instead: pixels with odd x + y take index 7 and the others keep
// 3.
TEST_F(Render, EightBitStage) {
  MakeStage(8);
  StageClear(0, Rgb(3), &stage_);
  SprtNode n;
  SprtInitNode(&n);
  ASSERT_TRUE(SprtInitBox(&n, SprtDrawModeAttr(3) | 7, 0, 0, 2, 2, 8));
  Link(&n);
  Compose();
  EXPECT_EQ(*Px(0, 0), 3);
  EXPECT_EQ(*Px(1, 0), 7);
  EXPECT_EQ(*Px(0, 1), 7);
  EXPECT_EQ(*Px(1, 1), 3);
  SprtRemove(0, &stage_, heads_, &n);

  // 8-bit sources copy indices; a mask copies only with the threshold bit.
  MakeSource(8, 50, 2, 1);
  ASSERT_TRUE(SprtInitBitmapRef(&n, 0, 0, 0, &bmp_));
  Link(&n);
  Compose();
  EXPECT_EQ(*Px(0, 0), 5);
  SprtRemove(0, &stage_, heads_, &n);
  StageClear(0, Rgb(3), &stage_);
  ASSERT_TRUE(MaskCreate(&mask_, 2, 1, 128));
  ASSERT_TRUE(SprtInitMasked(&n, 0, 0, 0, 2, 1, &bmp_, 0, 0, &mask_, 0, 0));
  Link(&n);
  Compose();
  // A mask of 128 would mean half coverage, which indices cannot express, so nothing is drawn
  // until the threshold bit turns it into a plain yes or no.
  EXPECT_EQ(*Px(0, 0), 3);
  // No stage or list is passed, yet the following Compose must still pick up the changed flag.
  SprtSetAttrFlags(0, &n, SPRT_ATTR_MASK_THRESHOLD, nullptr, nullptr);
  Compose();
  EXPECT_EQ(*Px(0, 0), 5);
}

// Lists what each node type does on indices. Mesh modes touch only (1, 0) and (0, 1), the pixels
// with odd x + y. With index 9 as the key, (0, 1) drops out as well, so the keyed mesh leaves just
// (1, 0) drawn.
TEST_F(Render, EightBitStageModeTable) {
  MakeStage(8);
  MakeSource(8, 50, 2, 2);
  BmpPixels(&bmp_).data()[bmp_.stride] = 9;  // pixel (0, 1) has index 9
  // Pixels (0, 0), (1, 0), (0, 1), (1, 1) after drawing over index 3; -1 marks the key's pixel.
  struct Case {
    const char* name;
    int type;  // 1 box (colour index 7), 4 bitmap, 5 masked without mask
    uint32_t attr;
    int expected[4];
  } cases[] = {
      {"box fill", 1, 0, {7, 7, 7, 7}},
      {"box xor", 1, SprtDrawModeAttr(1), {3 ^ 7, 3 ^ 7, 3 ^ 7, 3 ^ 7}},
      {"box half mesh", 1, SprtDrawModeAttr(2), {3, 7, 7, 3}},
      {"box multiply mesh", 1, SprtDrawModeAttr(6), {3, 7, 7, 3}},
      {"box mode 7", 1, SprtDrawModeAttr(7), {3, 3, 3, 3}},
      {"bitmap copy", 4, 0, {5, 5, 9, 5}},
      {"bitmap key", 4, SPRT_ATTR_KEY | 9, {5, 5, 3, 5}},
      {"bitmap add mesh", 4, SprtDrawModeAttr(3), {3, 5, 9, 3}},
      {"bitmap mesh key", 4, SprtDrawModeAttr(4) | SPRT_ATTR_KEY | 9, {3, 5, 3, 3}},
      {"bitmap xor nothing", 4, SprtDrawModeAttr(1), {3, 3, 3, 3}},
      {"masked xor copies", 5, SprtDrawModeAttr(1), {5, 5, 9, 5}},
  };
  for (const auto& c : cases) {
    StageClear(0, Rgb(3), &stage_);
    SprtNode n;
    SprtInitNode(&n);
    // Boxes carry their colour index 7 in the low bits of the attribute word; for bitmaps the same
    // bits hold the key, so nothing is added there.
    SprtNode* made = c.type == 1   ? SprtInitBox(&n, c.attr | 7, 0, 0, 2, 2, 8)
                     : c.type == 4 ? SprtInitBitmapRef(&n, c.attr, 0, 0, &bmp_)
                                   : SprtInitMasked(&n, c.attr, 0, 0, 2, 2, &bmp_, 0, 0, nullptr, 0, 0);
    ASSERT_EQ(made, &n) << c.name;
    Link(&n);
    Compose();
    EXPECT_EQ(*Px(0, 0), c.expected[0]) << c.name;
    EXPECT_EQ(*Px(1, 0), c.expected[1]) << c.name;
    EXPECT_EQ(*Px(0, 1), c.expected[2]) << c.name;
    EXPECT_EQ(*Px(1, 1), c.expected[3]) << c.name;
    SprtRemove(0, &stage_, heads_, &n);
  }
  // A 24-bit source draws nothing on an 8-bit stage.
  MakeSource(24, 50, 2, 2);
  StageClear(0, Rgb(3), &stage_);
  SprtNode n;
  SprtInitNode(&n);
  ASSERT_TRUE(SprtInitBitmapRef(&n, 0, 0, 0, &bmp_));
  Link(&n);
  Compose();
  EXPECT_EQ(*Px(0, 0), 3);
}

// Rows long enough for the word-at-a-time and run paths, against the formulas
// in plain arithmetic.
TEST(Blitters, WideRowsFollowTheFormulas) {
  // An odd width leaves pixels over after any whole words, so the tail of a row is tested along
  // with its middle.
  constexpr int w = 61, h = 2;
  std::vector<uint8_t> dst(w * h * 3), src(w * h * 3), mask(w * h);
  for (int i = 0; i < w * h * 3; ++i) dst[i] = static_cast<uint8_t>(i * 7), src[i] = static_cast<uint8_t>(i * 13 + 5);
  for (int x = 0; x < w; ++x) {
    // Builds runs of 11 skipped, 26 copied and 4 skipped pixels, then values that change at each
    // pixel: 205 at column 41, 255 at 51, and 4 at 52 after the byte wraps.
    uint8_t m = x < 11 ? 0 : x < 37 ? 255 : x < 41 ? 0 : static_cast<uint8_t>(x * 5);
    mask[x] = mask[w + x] = m;
  }
  const uint32_t colour = 0xC0FF37;
  // The same colour in memory order, blue first, so that i % 3 picks the channel.
  const uint8_t c[3] = {0x37, 0xFF, 0xC0};
  BltArgs a;
  a.dstStride = w * 3;
  a.src = src.data();
  a.srcStride = w * 3;
  a.mask = mask.data();
  a.maskStride = w;
  a.colour = colour;
  a.width = w;
  a.height = h;
  // Each blitter works on its own copy of dst, so the results can all be compared with the same
  // background. a.dst points into that copy and is set afresh on each call.
  auto run = [&](BltFn fn) {
    std::vector<uint8_t> out = dst;
    a.dst = out.data();
    fn(a);
    return out;
  };
  auto half = run(BltBoxHalf24), x = run(BltBoxXor24), masked = run(Blt24Mask);
  // Mismatches are counted and reported once, rather than one failure per byte.
  int bad = 0;
  for (int i = 0; i < w * h * 3; ++i) {
    int d = dst[i], sv = src[i], m = mask[i / 3], cc = c[i % 3];
    bad += half[i] != (d >> 1) + (cc >> 1);
    bad += x[i] != (d ^ cc);
    // Both products are divided separately and truncated, so a blend can end one lower than its
    // inputs: 100 over 100 at mask 128 gives 49 + 50 = 99.
    int want = m == 0 ? d : (255 - m) * d / 255 + m * sv / 255;
    bad += masked[i] != want;
  }
  EXPECT_EQ(bad, 0);
}

// Alpha 255 gives each alpha blitter's plain twin, pixel for pixel.
TEST(Blitters, AlphaVariantsAt255MatchTheirTwins) {
  constexpr int w = 16, h = 3;
  std::vector<uint8_t> src24(w * h * 3), src8(w * h), mask(w * h), base(w * h * 3);
  RGBQUAD pal[256];
  uint32_t seed = 12345;
  // A fixed seed makes the data the same on each run, so a failure can be repeated.
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (auto& v : src24) v = next();
  for (auto& v : src8) v = next();
  for (auto& v : mask) v = next();
  for (auto& v : base) v = next();
  for (auto& p : pal) p = {next(), next(), next(), 0};
  struct Pair {
    const char* name;
    BltFn plain, alpha;
  } pairs[] = {
      {"Blt24", Blt24, Blt24Alpha},
      {"Blt24Add", Blt24Add, Blt24AddAlpha},
      {"Blt24Sub", Blt24Sub, Blt24SubAlpha},
      {"Blt24Key", Blt24Key, Blt24KeyAlpha},
      {"Blt24KeyAdd", Blt24KeyAdd, Blt24KeyAddAlpha},
      {"Blt24KeySub", Blt24KeySub, Blt24KeySubAlpha},
      {"Blt24Mask", Blt24Mask, Blt24MaskAlpha},
      {"Blt24Dodge", Blt24Dodge, Blt24DodgeAlpha},
      {"Blt24MaskDodge", Blt24MaskDodge, Blt24MaskDodgeAlpha},
      {"BltPal24", BltPal24, BltPal24Alpha},
      {"BltPal24Add", BltPal24Add, BltPal24AddAlpha},
      {"BltPal24Sub", BltPal24Sub, BltPal24SubAlpha},
      {"BltPal24Key", BltPal24Key, BltPal24KeyAlpha},
      {"BltPal24Mask", BltPal24Mask, BltPal24MaskAlpha},
      {"BltPal24MaskDodge", BltPal24MaskDodge, BltPal24MaskDodgeAlpha},
  };
  for (const auto& p : pairs) {
    // The name is more than a label: the prefix BltPal decides whether the pair gets 8-bit or
    // 24-bit source rows, so new entries must follow the pattern.
    bool pal8 = std::string(p.name).rfind("BltPal", 0) == 0;
    std::vector<uint8_t> a = base, b = base;
    BltArgs args;
    args.dstStride = w * 3;
    args.src = pal8 ? src8.data() : src24.data();
    args.srcStride = pal8 ? w : w * 3;
    args.mask = mask.data();
    args.maskStride = w;
    args.palette = pal;
    // The key is taken from pixel 3 of the source, so at least one pixel matches it and the keyed
    // blitters really have something to skip.
    args.key = pal8 ? src8[3] : (src24[9] | (src24[10] << 8) | (src24[11] << 16));
    args.width = w;
    args.height = h;
    args.alpha = 255;
    args.dst = a.data();
    p.plain(args);
    args.dst = b.data();
    p.alpha(args);
    EXPECT_EQ(a, b) << p.name;
    // Two blitters that drew nothing would also agree, so the result must differ from the
    // background.
    EXPECT_NE(a, base) << p.name;
  }
}

TEST(Blitters, CheckerboardFollowsStageParity) {
  uint8_t px[4 * 2] = {};
  BltArgs a;
  a.dst = px;
  a.dstStride = 4;
  a.colour = 9;
  a.width = 4;
  a.height = 2;
  // A pixel is drawn when parity + x + y is odd. With parity 1, row 0 therefore starts with a
  // drawn pixel and row 1 with a skipped one.
  a.parity = 1;  // the first pixel sits at an odd x + y
  BltBoxMesh8(a);
  const uint8_t expected[8] = {9, 0, 9, 0, 0, 9, 0, 9};
  EXPECT_EQ(0, std::memcmp(px, expected, 8));
}

}  // namespace
}  // namespace gfx
