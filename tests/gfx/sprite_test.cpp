// Sprite constructors, setters and the transform map.
#include "gfx/sprite.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gfx/mask.h"
#include "gfx/stage.h"
#include "gfx/transform.h"

namespace gfx {
namespace {

// Each test builds a sprite node on the stack, fills it through a constructor and reads its fields
// back, so most of the work is done without a stage. The setters here get 0 as their first
// argument and null for stage and list, which changes the node alone and draws nothing. A
// constructor hands back the node, or null when it refuses the input, and a setter meant for
// another sprite type answers null or -1. Pixels stay with the caller unless the owning
// constructor took them, which decides who must release what at the end.
TEST(SprtInit, BoxDepths) {
  SprtNode n;
  SprtInitNode(&n);
  EXPECT_EQ(SprtInitBox(&n, 0x123456, 0, 0, 4, 4, 16), nullptr);
  EXPECT_EQ(n.type, SPRT_TYPE_NONE);
  struct Case {
    // The box keeps the low bits that its depth can hold: 0x123456 becomes 0x6 at 4 bits, 0x56 at
    // 8 and stays whole at 24.
    uint32_t depth, colour;
  } cases[] = {{4, 0x6}, {8, 0x56}, {24, 0x123456}};
  for (const auto& c : cases) {
    // The same node is filled again for each depth. The top byte 0x80 belongs to the attributes
    // and must not show up in the stored colour.
    ASSERT_EQ(SprtInitBox(&n, 0x80123456u, 1, 2, 3, 4, c.depth), &n);
    EXPECT_EQ(n.type, SPRT_TYPE_BOX);
    EXPECT_EQ(n.box.colour, c.colour) << c.depth;
    // The arguments are position and size, the record holds edges: 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(n.rect, (SprtRect{1, 2, 4, 6}));
  }
}

TEST(SprtInit, BitmapOwnTakesThePixels) {
  Bitmap bmp;
  RGBQUAD pal[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  ASSERT_TRUE(BmpCreate(BMP_CREATE_FILL | 2, 8, 5, 3, pal, 3, &bmp));
  // The handle is noted now because the constructor takes it out of the bitmap record, and the
  // test still has to ask whether the block lives.
  plat::MemHandle block = bmp.pixels;
  SprtNode n;
  SprtInitNode(&n);
  ASSERT_EQ(SprtInitBitmapOwn(&n, 0x1234, 10, 20, &bmp), &n);
  // The very same block, so the pixels were moved and not copied.
  EXPECT_EQ(n.own.pixels, block);
  EXPECT_EQ(n.own.colours, 3u);
  EXPECT_EQ(n.own.palette[2].rgbRed, 9);
  // The key comes from the low bits of the attribute word. For 8-bit pixels just one byte counts,
  // so 0x1234 gives 0x34.
  EXPECT_EQ(n.own.key, 0x34u);
  EXPECT_EQ(n.own.alpha, 255);
  EXPECT_EQ(n.rect, (SprtRect{10, 20, 15, 23}));
  BmpRelease(&bmp);  // harmless: the record gave its block away
  EXPECT_TRUE(plat::MemValid(block));
  // The node owns the block by now, and freeing the node is what ends the block's life.
  SprtFreeNode(&n);
  EXPECT_FALSE(plat::MemValid(block));
  EXPECT_EQ(n.type, SPRT_TYPE_NONE);
}

TEST(SprtInit, MaskedDrawSize) {
  Bitmap bmp;
  ASSERT_TRUE(BmpCreate(0, 24, 80, 50, nullptr, 0, &bmp));
  MaskPlane mask;
  ASSERT_TRUE(MaskCreate(&mask, 60, 50, 255));
  SprtNode n;
  SprtInitNode(&n);
  ASSERT_TRUE(SprtInitMasked(&n, 0, 0, 0, 100, 40, &bmp, 10, 0, nullptr, 0, 0));
  // The width drawn is the smallest of the rectangle and what is left of the sources: the bitmap
  // has 80 - 10 = 70 columns, less than the 100 asked for.
  EXPECT_EQ(n.masked.drawW, 70);
  EXPECT_TRUE(SprtIsTranslucent(&n));  // draws less than its rectangle
  ASSERT_TRUE(SprtInitMasked(&n, 0, 0, 0, 100, 40, &bmp, 10, 0, &mask, 0, 0));
  // The mask has 60 columns from its own column 0, fewer than the bitmap's 70, so it sets the
  // limit now.
  EXPECT_EQ(n.masked.drawW, 60);
  ASSERT_TRUE(SprtInitMasked(&n, 0, 0, 0, 40, 40, &bmp, 0, 0, nullptr, 0, 0));
  // A 40 x 40 window fits inside the 80 x 50 bitmap and there is no mask, so the whole rectangle
  // is covered.
  EXPECT_FALSE(SprtIsTranslucent(&n));
  // Moving the source window clamps it to the bitmap.
  SprtSetMaskedSource(0, &n, 50, 0, 0, 0, nullptr, nullptr);
  // The last start that still leaves 40 columns is 80 - 40 = 40, so the wanted 50 is pulled back
  // to it.
  EXPECT_EQ(n.masked.srcX, 40);
  SprtSetMaskedSource(0, &n, -5, 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(n.masked.srcX, 0);
  EXPECT_EQ(SprtSetMaskedSource(0, &n, 0, 0, 0, 0, nullptr, nullptr), &n);
  SprtNode box;
  SprtInitBox(&box, 0, 0, 0, 1, 1, 24);
  EXPECT_EQ(SprtSetMaskedSource(0, &box, 0, 0, 0, 0, nullptr, nullptr), nullptr);
  // Mirroring flips the shared bitmap in place.
  BmpPixels(&bmp).data()[0] = 0xAB;
  ASSERT_EQ(SprtMirrorMasked(0, &n, nullptr, nullptr), &n);
  // Column 0 went to column 79. The marked byte is still the first of its pixel, so whole pixels
  // are swapped and the order of their bytes stays.
  EXPECT_EQ(BmpPixels(&bmp).data()[79 * 3], 0xAB);
  // The sprite merely points at the mask and the bitmap, so both are released here, after its last
  // use.
  MaskRelease(&mask);
  BmpRelease(&bmp);
}

TEST(SprtSetters, AlphaBlendModeAndDrawMode) {
  Bitmap bmp;
  ASSERT_TRUE(BmpCreate(0, 24, 4, 4, nullptr, 0, &bmp));
  SprtNode n, box;
  SprtInitNode(&n);
  SprtInitNode(&box);
  ASSERT_TRUE(SprtInitBitmapRef(&n, 0, 0, 0, &bmp));
  ASSERT_TRUE(SprtInitBox(&box, 0, 0, 0, 1, 1, 24));
  EXPECT_EQ(SprtSetAlpha(0, &n, 255, nullptr, nullptr), 255);
  // The setter returns the alpha it replaces, which is why the new 100 appears only in the next
  // call's result.
  EXPECT_EQ(SprtSetAlpha(0, &n, 100, nullptr, nullptr), 255);
  EXPECT_EQ(SprtSetAlpha(0, &n, 100, nullptr, nullptr), 100);
  // A box has no alpha, and -1 cannot be mistaken for an old value of 0 to 255.
  EXPECT_EQ(SprtSetAlpha(0, &box, 1, nullptr, nullptr), -1);
  EXPECT_TRUE(SprtIsTranslucent(&n));

  EXPECT_EQ(SprtSetBlendMode(0, &n, 7, nullptr, nullptr), -1);  // draw mode is not 5
  SprtSetDrawMode(0, &n, SprtDrawModeAttr(5), nullptr, nullptr);
  // Refused as out of range even in draw mode 5. The old value 0 returned by the next call shows
  // that nothing was stored.
  EXPECT_EQ(SprtSetBlendMode(0, &n, 18, nullptr, nullptr), -1);
  EXPECT_EQ(SprtSetBlendMode(0, &n, 7, nullptr, nullptr), 0);
  EXPECT_EQ(SprtSetBlendMode(0, &n, 7, nullptr, nullptr), 7);
  EXPECT_EQ(SprtSetBlendMode(0, &box, 1, nullptr, nullptr), -1);

  SprtSetAttr(0, &n, SPRT_ATTR_HIDDEN | 0x123456, nullptr, nullptr);
  SprtSetDrawMode(0, &n, 0xFF000000u, nullptr, nullptr);
  // The draw mode fills the bits below the hidden bit in the top byte; the hidden bit and the low
  // 24 bits keep their values.
  EXPECT_EQ(n.attr, 0xFF123456u);
  SprtSetDrawMode(0, &n, 0, nullptr, nullptr);
  // Clearing the draw mode leaves the hidden bit standing, so setting a mode can neither show nor
  // hide a sprite.
  EXPECT_EQ(n.attr, 0x80123456u);
  EXPECT_EQ(SprtGetDrawMode(&n), 0u);
  SprtSetAttrFlags(0, &n, 0x01FFFFFF, nullptr, nullptr);
  // Here the whole top byte is replaced, the hidden bit included, while the low 24 bits of the
  // argument are ignored.
  EXPECT_EQ(n.attr, 0x01123456u);
  EXPECT_EQ(SprtGetAttrFlags(&n), 0x01000000u);
  BmpRelease(&bmp);
}

TEST(SprtSetters, ColourKeyFollowsTheSourceDepth) {
  Bitmap b8;
  ASSERT_TRUE(BmpCreate(0, 8, 2, 2, nullptr, 0, &b8));
  MaskPlane mask;
  ASSERT_TRUE(MaskCreate(&mask, 2, 2, 0));
  SprtNode ref, mc, box;
  SprtInitNode(&ref);
  SprtInitNode(&mc);
  SprtInitNode(&box);
  ASSERT_TRUE(SprtInitBitmapRef(&ref, 0, 0, 0, &b8));
  ASSERT_TRUE(SprtInitMaskColor(&mc, 0, 0, 0, 2, 2, &mask, 0, 0));
  ASSERT_TRUE(SprtInitBox(&box, 0x11, 0, 0, 1, 1, 8));
  SprtSetColorKey(0, &ref, Rgb(0xABCDEF), nullptr, nullptr);
  // The source has 8 bits a pixel, so the key that is compared is the low byte of 0xABCDEF.
  EXPECT_EQ(ref.ref.key, 0xEFu);
  // The getter still gives back the full colour, not the cut one.
  EXPECT_EQ(SprtGetColorKey(&ref), Rgb(0xABCDEF));
  SprtSetColorKey(0, &mc, Rgb(0xABCDEF), nullptr, nullptr);
  // A colour drawn through a mask has no source picture to follow and keeps all 24 bits.
  EXPECT_EQ(mc.mcolor.colour, 0xABCDEFu);
  EXPECT_EQ(SprtSetBoxColor(0, &box, Rgb(0x123456), nullptr, nullptr), &box);
  EXPECT_EQ(box.box.colour, 0x56u);
  EXPECT_EQ(SprtSetBoxColor(0, &ref, Rgb(0), nullptr, nullptr), nullptr);
  EXPECT_EQ(SprtSetMaskColor(0, &box, Rgb(0), nullptr, nullptr), nullptr);
  MaskRelease(&mask);
  BmpRelease(&b8);
}

TEST(SprtSetters, ColourMapTable) {
  SprtNode n;
  SprtInitNode(&n);
  RGBQUAD t[256] = {};
  t[3] = {10, 20, 30, 99};
  // Without a table each index stands for itself, as entry 200 shows.
  ASSERT_TRUE(SprtInitColorMap(&n, 0, 0, 0, 1, 1, nullptr));
  EXPECT_EQ(n.cmap.table[200][1], 200);
  SprtSetColorMap(0, &n, t, nullptr, nullptr);
  uint8_t out[16];
  // The fill marks bytes that the getter leaves alone.
  std::memset(out, 0xEE, sizeof out);
  SprtGetColorMap(&n, out, 15);  // three whole entries: entry 3 is not written
  EXPECT_EQ(out[12], 0xEE);
  SprtGetColorMap(&n, out, 16);
  EXPECT_EQ(out[12], 10);
  EXPECT_EQ(out[13], 20);
  EXPECT_EQ(out[14], 30);
  // The fourth byte given was 99. It is stored as 0, so the setter drops it and the getter does
  // not have to.
  EXPECT_EQ(out[15], 0);
  EXPECT_EQ(n.cmap.table[3][3], 0);
}

TEST(TransformMap, CreateChecksTheImage) {
  // An image is an 8-byte head, width 2 and height 1 in little-endian order, and then four bytes
  // an entry: 8 + 2 * 1 * 4 = 16.
  const uint8_t two[] = {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
  TransformMap map;
  ASSERT_EQ(TransformMapCreate(&map, two, sizeof two), 1);
  EXPECT_EQ(map.width, 2);
  EXPECT_EQ(map.stride, 8u);
  EXPECT_EQ(map.imageSize, 8u);
  EXPECT_EQ(0, std::memcmp(map.locked, two + 8, 8));
  TransformMapRelease(&map);
  EXPECT_EQ(map.entries, 0u);

  // 65535 * 65535 * 4 is 17179344900, far above 4294967295. A product cut to 32 bits could make a
  // wrong size look acceptable.
  const uint8_t huge[] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};  // 4 x w x h passes 32 bits
  const uint8_t empty[] = {0, 0, 0, 0, 1, 0, 0, 0};
  struct Case {
    const char* name;
    const uint8_t* data;
    size_t size;
  } bad[] = {{"short entries", two, sizeof two - 1},
             {"no head", two, 7},
             {"overflow", huge, sizeof huge},
             {"zero width", empty, sizeof empty},
             {"null", nullptr, 0}};
  // The last size is one byte or more short, or the input is empty, too large or null; the name
  // tells which case failed.
  for (const auto& c : bad) EXPECT_EQ(TransformMapCreate(&map, c.data, c.size), 0) << c.name;
}

TEST(TransformMap, SizeMustMatchTheStage) {
  Stage stage;
  ASSERT_NE(StageCreate(0, 0, 24, 0, 0, 3, 1, nullptr, 0, &stage), nullptr);
  const uint8_t two[] = {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
  TransformMap map;
  ASSERT_TRUE(TransformMapCreate(&map, two, sizeof two));
  SprtNode n;
  SprtInitNode(&n);
  // Set by hand so that the reset to no type after the refusal can be seen.
  n.type = SPRT_TYPE_BOX;
  // The map is 2 x 1 and the stage 3 x 1.
  EXPECT_EQ(SprtInitTransform(&n, 0, &stage, &map), nullptr);
  EXPECT_EQ(n.type, SPRT_TYPE_NONE);
  TransformMapRelease(&map);
  StageDestroy(&stage);
}

TEST(SprtNode, TranslucencyByType) {
  SprtNode n;
  SprtInitNode(&n);
  SprtInitBox(&n, 0, 0, 0, 1, 1, 24);
  EXPECT_FALSE(SprtIsTranslucent(&n));
  // The colour key flag alone is enough: pixels may now be left out, so the sprite no longer
  // counts as covering its area.
  SprtSetAttrFlags(0, &n, SPRT_ATTR_KEY, nullptr, nullptr);
  EXPECT_TRUE(SprtIsTranslucent(&n));
  SprtInitColorMap(&n, 0, 0, 0, 1, 1, nullptr);
  EXPECT_TRUE(SprtIsTranslucent(&n));
  n.type = 12;
  EXPECT_TRUE(SprtIsTranslucent(&n));
  // A picture sprite whose rectangle outgrows its pixels does not cover it.
  Bitmap bmp;
  ASSERT_TRUE(BmpCreate(0, 24, 4, 4, nullptr, 0, &bmp));
  SprtInitNode(&n);
  ASSERT_TRUE(SprtInitBitmapOwn(&n, 0, 0, 0, &bmp));
  EXPECT_FALSE(SprtIsTranslucent(&n));
  // One column wider than the 4 x 4 pixels, so the fifth column would show whatever lies below.
  SprtSetRect(0, &n, 0, 0, 5, 4, nullptr, nullptr);
  EXPECT_TRUE(SprtIsTranslucent(&n));
  SprtFreeNode(&n);
  Bitmap b16;
  ASSERT_TRUE(BmpCreate(0, 16, 4, 4, nullptr, 0, &b16));
  ASSERT_TRUE(SprtInitBitmapRef(&n, 0, 0, 0, &b16) == nullptr);  // 16 bits is refused
  ASSERT_TRUE(BmpCreate(0, 4, 4, 4, nullptr, 0, &bmp));
  ASSERT_TRUE(SprtInitBitmapRef(&n, 0, 0, 0, &bmp));
  EXPECT_TRUE(SprtIsTranslucent(&n));  // 4-bit pictures are not drawn
  BmpRelease(&bmp);
  BmpRelease(&b16);
  // Records without pixels draw nothing, so they cover nothing.
  ASSERT_TRUE(BmpCreate(BMP_CREATE_NO_PIXELS, 24, 4, 4, nullptr, 0, &bmp));
  ASSERT_TRUE(SprtInitBitmapRef(&n, 0, 0, 0, &bmp));
  EXPECT_TRUE(SprtIsTranslucent(&n));
  ASSERT_TRUE(SprtInitMasked(&n, 0, 0, 0, 4, 4, &bmp, 0, 0, nullptr, 0, 0));
  EXPECT_TRUE(SprtIsTranslucent(&n));
  ASSERT_TRUE(SprtInitBitmapOwn(&n, 0, 0, 0, &bmp));
  EXPECT_TRUE(SprtIsTranslucent(&n));
}

}  // namespace
}  // namespace gfx
