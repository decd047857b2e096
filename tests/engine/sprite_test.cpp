/*
 * Tests how sprites are built, placed, layered, grouped, redrawn and released. Most cases go
 * through a fixture that supplies an in-memory picture store, a stage and an array of layer heads;
 * a test puts a picture, creates a sprite from it by name or by bitmap ID, then reads the sprite's
 * slot, its node, the stage's pixels or the free-slot counts. Creation takes a sprite slot and a
 * bitmap slot together, so several tests check that failure or deletion gives both back. Position
 * codes are tested first as plain arithmetic, and later tests rely on the same codes to place
 * sprites.
 */
#include "engine/sprite.h"

#include <climits>
#include <string>
#include <vector>

#include "engine/restable.h"
#include "platform/msgbox.h"
#include "restable_fixture.h"

using namespace engine;
using enginetest::Mem24;
using enginetest::ObjTest;

namespace {

constexpr plat::Hwnd kWnd = 0;

// With a stage of 800 by 600 the quarter points are 200 and 600 across, 150 and 450 down, which
// makes the expected values below easy to check by hand.
class PosTest : public ObjTest {
 protected:
  void SetUp() override {
    ObjTest::SetUp();
    // Positions read only the stage size, so a large one costs nothing here.
    SetStage(800, 600);
  }
};

// The units digit of a code picks the horizontal place and the tens digit the vertical one. Code
// 52 with a 41 by 31 sprite shows the order: digit 2 gives x = 200 - 20 = 180, and digit 5 gives y
// = 600 - 31 = 569.
TEST_F(PosTest, CodesGivePointsByTheTable) {
  struct Case {
    int32_t code, w, h;
    int32_t ok, x, y;
  };
  // Digit 0 puts the sprite just outside the left or top edge, digit 6 just outside the right or
  // bottom one. Code 60 is therefore x = -40 and y = 600.
  const Case cases[] = {
      {33, 201, 101, 1, 300, 250},  // halves truncate
      {60, 40, 30, 1, -40, 600},
      {6, 40, 30, 1, 800, -30},
      {11, 40, 30, 1, 0, 0},
      {55, 40, 30, 1, 760, 570},
      {22, 40, 30, 1, 180, 135},  // W/4 - w/2, H/4 - h/2
      {44, 40, 30, 1, 580, 435},  // 3W/4 - w/2, 3H/4 - h/2
      {77, 40, 30, 1, 180, 135},  // the first presets
      {88, 40, 30, 1, 580, 435},
      {52, 41, 31, 1, 180, 569},
      {69, 40, 30, 0, 0, 600},  // digit 9: that coordinate 0, still written
      {93, 40, 30, 0, 380, 0},
      {-1, 40, 30, 0, 0, -30},                             // horizontal digit -1, vertical 0
      {0, INT32_MIN, INT32_MIN, 1, INT32_MAX, INT32_MAX},  // saturates, never wraps
      {55, INT32_MIN, 0, 1, INT32_MAX, 600},
  };
  for (const Case& c : cases) {
    // Both outputs start at a value no case expects, so a coordinate that was left unwritten on
    // failure would show up.
    int32_t x = 12345, y = 12345;
    EXPECT_EQ(PosCodeCalc(&x, &y, c.code, c.w, c.h), c.ok) << c.code;
    EXPECT_EQ(x, c.x) << c.code;
    EXPECT_EQ(y, c.y) << c.code;
  }
  // A preset is a centre point: digit 7 reads index 0 and digit 8 index 1. Code 87 with a 4 by 4
  // sprite gives x = 10 - 2 = 8 from the units digit and y = 20 - 2 = 18 from the tens digit.
  PosPresetX[0] = 10;
  PosPresetY[1] = 20;
  int32_t x, y;
  EXPECT_EQ(PosCodeCalc(&x, &y, 87, 4, 4), 1);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, 18);
}

// Codes 52 and 54 share the bottom edge and differ in the horizontal digit, 2 or 4. Setting stand
// point 1 must move the sprites placed by digit 2, and point 2 those placed by digit 4, without a
// separate move call.
TEST_F(ObjTest, StandPointsMoveTheSpritesPlacedByThem) {
  PutSolid("P", 10, 10, 0x00FF00);
  ResID left = SprtSetupPos(kWnd, MANAGE_SCENARIO, OWNER_BODY, "P", 0, 6, 0, 52, -1, -1, 0, 0, -1, -1);
  ResID right = SprtSetupPos(kWnd, MANAGE_SCENARIO, OWNER_BODY, "P", 0, 6, 0, 54, -1, -1, 0, 0, -1, -1);
  ASSERT_TRUE(left && right);
  gfx::SprtRect r;
  SprtRectGet(left, &r);
  EXPECT_EQ(r.left, kW / 4 - 5);
  EXPECT_EQ(r.top, kH - 10);
  EXPECT_EQ(Pixel(kW / 4, kH - 1), 0x00FF00u);
  // The return value is the point's previous setting, so the first call reports it as unset and a
  // repeated call reports 40. The sprite is 10 wide and centred on the point: 40 - 5 = 35.
  EXPECT_EQ(SprtStandPosSet(1, 40), kStandPosUnset);
  SprtRectGet(left, &r);
  EXPECT_EQ(r.left, 35);
  EXPECT_EQ(Pixel(kW / 4 - 5, kH - 1), 0u);  // the old place was redrawn
  EXPECT_EQ(Pixel(36, kH - 1), 0x00FF00u);
  SprtRectGet(right, &r);
  EXPECT_EQ(r.left, kW * 3 / 4 - 5);  // not placed by the left point
  EXPECT_EQ(SprtStandPosSet(1, 40), 40);
  EXPECT_EQ(SprtStandPosSet(2, 20), kStandPosUnset);
  SprtRectGet(right, &r);
  EXPECT_EQ(r.left, 15);
}

// Each layer ends in a head node, and a new sprite goes directly before it, so the sprite's next
// pointer reveals the layer it landed in. Layer 0 is raised to 1, 40 is lowered to 31, and -1
// leaves the sprite out of the lists.
TEST_F(ObjTest, LayersLinkBeforeTheirHead) {
  PutSolid("L", 2, 2, 0x0000FF);
  struct Case {
    int32_t layer;
    int32_t head;  // -1: in no list
  };
  const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {12, 12}, {31, 31}, {40, 31}, {-1, -1}};
  for (const Case& c : cases) {
    ResID id = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "L", 0, c.layer, 0, 0, 0, -1, -1, 0, 0, -1, -1);
    ASSERT_NE(id, 0u);
    gfx::SprtNode* n = &SprtSlotGet(id)->node;
    if (c.head < 0) {
      EXPECT_FALSE(gfx::SprtIsLinked(n));
    } else {
      EXPECT_EQ(n->next, &heads_[c.head]) << c.layer;
    }
    // Removed before the next case, so that layers 0 and 1, which share a head, are each tested on
    // an empty list.
    SprtDelete(kWnd, id, 0, -2);
  }
  // A later sprite of the same layer lies above an earlier one.
  ResID a = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "L", 0, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  ResID b = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "L", 0, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  EXPECT_EQ(SprtSlotGet(a)->node.next, &SprtSlotGet(b)->node);
}

// A picture may carry an origin, here (10, 20), that shifts its 100 by 50 pixels. The bounds cover
// origin plus pixels, 110 by 70, while the node's rectangle covers the pixels alone.
TEST_F(ObjTest, OriginAndSizeFromTheBitmap) {
  Put("ORG.MEM", Mem24(10, 20, 100, 50, 0xFF00FF));
  ResID id = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "ORG", 0, 5, 0, -10, -20, -1, -1, 0, 0, -1, -1);
  ASSERT_NE(id, 0u);
  SprtSlot* s = SprtSlotGet(id);
  EXPECT_EQ(s->sizeFromBitmap, 1);
  EXPECT_EQ(s->bitmapW, 110);
  EXPECT_EQ(s->bitmapH, 70);
  EXPECT_EQ(s->originX, 10);
  EXPECT_EQ(s->posCode, -1);
  int32_t x, y, w, h;
  ASSERT_EQ(SprtBoundsGet(id, &x, &y, &w, &h), 1);
  EXPECT_EQ(x, -10);
  EXPECT_EQ(y, -20);
  EXPECT_EQ(w, 110);
  EXPECT_EQ(h, 70);
  gfx::SprtRect r;
  SprtRectGet(id, &r);
  // The sprite was placed at (-10, -20), so adding the origin brings the visible part to exactly
  // (0, 0).
  EXPECT_EQ(r, (gfx::SprtRect{0, 0, 100, 50}));
  EXPECT_EQ(Pixel(0, 0), 0xFF00FFu);
  // Placed by code: the origin is part of the size and then added.
  ResID c = SprtSetupPos(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "ORG", 0, 5, 0, 33, -1, -1, 0, 0, -1, -1);
  SprtRectGet(c, &r);
  EXPECT_EQ(r.left, kW / 2 - 110 / 2 + 10);
  EXPECT_EQ(r.top, kH / 2 - 70 / 2 + 20);
  EXPECT_EQ(SprtSlotGet(c)->posCode, 33);
  // Two sprites on one picture share its slot.
  EXPECT_EQ(SprtSlotGet(c)->bitmapID == s->bitmapID, false);  // each loaded its own by name
  // Passing a bitmap ID instead of a name adds a reference to the existing slot. The explicit size
  // of 8 by 8 is why sizeFromBitmap is 0 here.
  ResID shared =
      SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, nullptr, s->bitmapID, 5, 0, 0, 0, 8, 8, 3, 4, -1, -1);
  EXPECT_EQ(BitmapSlotGet(s->bitmapID)->refCount, 2);
  EXPECT_EQ(SprtSlotGet(shared)->node.masked.srcX, 3);
  EXPECT_EQ(SprtSlotGet(shared)->sizeFromBitmap, 0);
}

// The last two creation arguments ask for a mask when they are 0 and for none when they are -1.
// The mask belongs to the bitmap, not to the sprite, so sprites sharing a bitmap affect each
// other.
TEST_F(ObjTest, ASpriteWithoutMaskDropsTheBitmapsMask) {
  PutSolid("M", 8, 8, 0xFFFFFF);
  ResID masked = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "M", 0, 5, 0, 0, 0, -1, -1, 0, 0, 0, 0);
  ASSERT_NE(masked, 0u);
  ResID b = SprtSlotGet(masked)->bitmapID;
  ASSERT_NE(BitmapSlotGet(b)->mask, nullptr);
  EXPECT_EQ(SprtSlotGet(masked)->maskUsed, 1);
  // This sprite shares the bitmap and asks for no mask, which releases the plane that the first
  // sprite's node was using.
  ResID plain = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, nullptr, b, 6, 0, 20, 0, -1, -1, 0, 0, -1, -1);
  ASSERT_NE(plain, 0u);
  EXPECT_EQ(BitmapSlotGet(b)->mask, nullptr);
  // The first sprite still draws, without reading the released plane.
  EXPECT_EQ(SprtRedraw(masked), 1);
  EXPECT_EQ(Pixel(1, 1), 0xFFFFFFu);
  // A later masked sprite on it makes an opaque plane again.
  ResID again = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, nullptr, b, 6, 0, 40, 0, -1, -1, 0, 0, 0, 0);
  ASSERT_NE(again, 0u);
  ASSERT_NE(BitmapSlotGet(b)->mask, nullptr);
  EXPECT_EQ(SprtRedraw(masked), 1);
}

TEST_F(ObjTest, TheHookHearsOfEverySpriteAndCanRefuse) {
  PutSolid("H", 4, 4, 0x123456);
  // The hook is a lambda without captures, as a plain function pointer needs, so it can reach
  // these variables only because they are static. They outlive the test and are therefore cleared
  // at its start.
  static std::vector<SprtHookInfo> made;
  static std::vector<std::string> names;
  static uint32_t answer;
  made.clear();
  names.clear();
  answer = 1;
  SprtHook = [](plat::Hwnd, int32_t event, SprtHookInfo* info) -> uint32_t {
    if (event == 0) {
      made.push_back(*info);
      // The name is copied into a string, so the later check does not depend on how long the
      // hook's pointer stays valid.
      names.push_back(info->bitmapName ? info->bitmapName : "");
    }
    return answer;
  };
  ResID id = SprtCreateInLayer(kWnd, MANAGE_GAME, 9, "H", 0, 5, 0, 3, 4, -1, -1, 0, 0, -1, -1);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].manageID, MANAGE_GAME);
  EXPECT_EQ(made[0].owner, 9u);
  EXPECT_EQ(made[0].sprtID, id);
  EXPECT_EQ(made[0].posCode, -1);
  EXPECT_EQ(made[0].x, 3);
  EXPECT_EQ(made[0].y, 4);
  EXPECT_EQ(names[0], "H");
  // Refused: nothing is left behind.
  answer = 0;
  // The counts are taken while the accepted sprite still exists, so they differ afterwards only if
  // the refused creation kept a slot.
  const int32_t freeSprites = SprtFreeCount(), freeBitmaps = BitmapFreeCount();
  EXPECT_EQ(SprtCreateInLayer(kWnd, MANAGE_GAME, 9, "H", 0, 5, 0, 3, 4, -1, -1, 0, 0, -1, -1), 0u);
  answer = 1;
  EXPECT_EQ(SprtFreeCount(), freeSprites);
  EXPECT_EQ(BitmapFreeCount(), freeBitmaps);
  // No name and no bitmap, or a missing file: a failure too.
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(SprtCreateInLayer(kWnd, MANAGE_GAME, 9, nullptr, 0, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1), 0u);
  EXPECT_EQ(SprtCreateInLayer(kWnd, MANAGE_GAME, 9, "NOPE", 0, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1), 0u);
  EXPECT_EQ(SprtFreeCount(), freeSprites);
  EXPECT_EQ(BitmapFreeCount(), freeBitmaps);
  // A bitmap ID that names no live slot fails like a missing file.
  EXPECT_EQ(SprtCreateInLayer(kWnd, MANAGE_GAME, 9, nullptr, 0x10010005, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1), 0u);
}

TEST_F(ObjTest, ReuseKeepsTheIdAndReplacesTheSprite) {
  PutSolid("A", 4, 4, 0xAA0000);
  PutSolid("B", 6, 6, 0x00BB00);
  ResID id = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "A", 0, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  ResID oldBitmap = SprtSlotGet(id)->bitmapID;
  // The rebuild frees the old sprite's bitmap but keeps the slot, so holders of the ID stay valid.
  // Linking into a layer is left to the caller.
  ResID again = SprtSetup(kWnd, id, MANAGE_SCENARIO, OWNER_SPRT, "B", 0, 0, -1, 1, 1, -1, -1, 0, 0, -1, -1);
  EXPECT_EQ(again, id);
  EXPECT_EQ(BitmapSlotGet(oldBitmap), nullptr);
  EXPECT_FALSE(gfx::SprtIsLinked(&SprtSlotGet(id)->node));  // built, not linked
  EXPECT_EQ(SprtSlotGet(id)->node.rect, (gfx::SprtRect{1, 1, 7, 7}));
  // A failed rebuild leaves the ID allocated with an empty node.
  EXPECT_EQ(SprtSetup(kWnd, id, MANAGE_SCENARIO, OWNER_SPRT, nullptr, 0, 0, -1, 0, 0, -1, -1, 0, 0, -1, -1), 0u);
  ASSERT_NE(SprtSlotGet(id), nullptr);
  EXPECT_EQ(SprtSlotGet(id)->node.type, static_cast<uint32_t>(gfx::SPRT_TYPE_NONE));
  // The two queries differ on an empty node: nothing is there to be seen, yet the sprite is not
  // marked hidden.
  EXPECT_EQ(SprtVisibleGet(id), 0);
  EXPECT_EQ(SprtIsShown(id), 1);
  EXPECT_EQ(SprtDelete(kWnd, id, 0, -2), 1);
  // A deleted ID cannot be set up again. The full count of 128 free bitmaps shows that the attempt
  // left no picture loaded.
  EXPECT_EQ(SprtSetup(kWnd, id, MANAGE_SCENARIO, OWNER_SPRT, "A", 0, 0, -1, 0, 0, -1, -1, 0, 0, -1, -1), 0u);
  EXPECT_EQ(BitmapFreeCount(), 128);
}

// A message sprite whose layer carries the group flag asks the hook for its window's group. If
// there is one, the layer counts within that group; otherwise the sprite goes to the screen's own
// lists.
TEST_F(ObjTest, MessageSpritesJoinTheirWindowsGroup) {
  PutSolid("W", 4, 4, 0x010101);
  static gfx::SprtNode group;
  static gfx::SprtLayerHead layers[16];
  gfx::SprtLayersInit(layers, 16);
  gfx::SprtInitGroup(&group, 0, 16, layers);
  gfx::SprtInsertBefore(0, &stage_, heads_, &heads_[13], &group);
  SprtMessageGroupHook = [](ResID w) -> gfx::SprtNode* { return w == 0x40010000 ? &group : nullptr; };
  ResID in =
      SprtCreateInLayer(kWnd, MANAGE_MESSAGE, 0x40010000, "W", 0, SPRT_LAYER_GROUP | 20, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  // The group has 16 layers, so layer 20 is clamped to the last, index 15.
  ASSERT_NE(in, 0u);
  EXPECT_EQ(SprtSlotGet(in)->node.parent, &group);
  EXPECT_EQ(SprtSlotGet(in)->node.next, &layers[15]);
  // Another window's id: the screen list, layer clamped.
  ResID out =
      SprtCreateInLayer(kWnd, MANAGE_MESSAGE, 0x40020000, "W", 0, SPRT_LAYER_GROUP | 3, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  EXPECT_EQ(SprtSlotGet(out)->node.next, &heads_[31]);
  // Released out of the group.
  EXPECT_EQ(SprtDelete(kWnd, in, MANAGE_MESSAGE, 0), 1);
  // With the sprite gone, the two heads are neighbours again.
  EXPECT_EQ(layers[15].prev, &layers[14]);
  // An explicit group: layer clamped to its last.
  ResID g = SprtSetupGroup(kWnd, MANAGE_GAME, 0, "W", 0, &group, 99, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  ASSERT_NE(g, 0u);
  EXPECT_EQ(SprtSlotGet(g)->node.next, &layers[15]);
  EXPECT_EQ(SprtSetupGroup(kWnd, MANAGE_GAME, 0, "W", 0, nullptr, 2, 0, 0, 0, -1, -1, 0, 0, -1, -1), 0u);
  SprtDelete(kWnd, g, 0, -2);
  SprtDelete(kWnd, out, 0, -2);
  // The group is static while the stage lists belong to the fixture, so it is unlinked before the
  // test ends.
  gfx::SprtRemove(0, &stage_, heads_, &group);
}

// A canvas has no file behind it: the sprite holds the single reference to its bitmap, and
// deleting the sprite frees the bitmap.
TEST_F(ObjTest, CanvasSpritesOwnTheirBlankBitmap) {
  ResID id = SprtSetupCanvas(kWnd, MANAGE_GAME, 0, 5, 0, 2, 2, 6, 6, 24, nullptr, 0, 1);
  ASSERT_NE(id, 0u);
  ResID b = SprtSlotGet(id)->bitmapID;
  EXPECT_EQ(BitmapSlotGet(b)->refCount, 1);
  ASSERT_NE(BitmapSlotGet(b)->mask, nullptr);
  EXPECT_EQ(SprtSlotGet(id)->maskUsed, 1);
  SprtDelete(kWnd, id, 0, 0);
  EXPECT_EQ(BitmapSlotGet(b), nullptr);

  gfx::SprtNode node;
  ASSERT_EQ(SprtColorImageSet(&node, 0x00FF8000, 0, 1, 2, 3, 4), &node);
  EXPECT_EQ(node.type, static_cast<uint32_t>(gfx::SPRT_TYPE_BITMAP));
  EXPECT_EQ(node.rect, (gfx::SprtRect{1, 2, 4, 6}));
  const uint8_t* p = gfx::SprtLockPixels(&node);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0x00);  // blue
  EXPECT_EQ(p[1], 0x80);
  EXPECT_EQ(p[2], 0xFF);
  gfx::SprtUnlockPixels(&node);
  // This node lives on the stack outside any sprite slot, so it is freed directly and not through
  // SprtDelete.
  gfx::SprtFreeNode(&node);
  EXPECT_EQ(SprtColorImageSet(&node, 0, 0, 0, 0, 0, 4), nullptr);
}

// The setters return the previous value, or -1 for a bad ID or mode. With a null rectangle they
// draw at once; with one they report the area and leave the drawing to the caller.
TEST_F(ObjTest, AlphaBlendAndVisibilityQueries) {
  PutSolid("Q", 4, 4, 0xC8C8C8);
  ResID id = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "Q", 0, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  EXPECT_EQ(SprtIsShown(id), 1);
  EXPECT_EQ(SprtVisibleGet(id), 1);
  EXPECT_EQ(Pixel(0, 0), 0xC8C8C8u);
  EXPECT_EQ(SprtAlphaChange(id, 128, nullptr), 255);  // drawn at once
  // 0xC8 is 200; at level 128 over black about half remains, 100 or 0x64.
  EXPECT_EQ(Pixel(0, 0), 0x646464u);
  gfx::SprtRect r{};
  EXPECT_EQ(SprtAlphaChange(id, 300, &r), 128);  // clamped, not drawn
  EXPECT_EQ(r, (gfx::SprtRect{0, 0, 4, 4}));
  EXPECT_EQ(Pixel(0, 0), 0x646464u);
  EXPECT_EQ(SprtRedraw(id), 1);
  EXPECT_EQ(Pixel(0, 0), 0xC8C8C8u);
  EXPECT_EQ(SprtBlendChange(id, 7, nullptr), 0);
  EXPECT_EQ(gfx::SprtAttrDrawMode(SprtSlotGet(id)->node.attr), gfx::SPRT_DRAW_BLEND);
  EXPECT_EQ(SprtBlendChange(id, 0, &r), 7);
  EXPECT_EQ(gfx::SprtAttrDrawMode(SprtSlotGet(id)->node.attr), gfx::SPRT_DRAW_NORMAL);
  EXPECT_EQ(SprtBlendChange(id, 18, nullptr), -1);
  EXPECT_EQ(SprtAlphaChange(0, 1, nullptr), -1);
  // An invalid ID also clears the rectangle, so the caller does not go on with old values.
  EXPECT_EQ(SprtRectGet(0, &r), 0);
  EXPECT_EQ(r, gfx::SprtRect{});
  EXPECT_EQ(SprtBoundsGet(0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(SprtIsShown(0), 0);
  EXPECT_EQ(SprtRedraw(0), 0);
}

}  // namespace
