// The redraw protocol, suspension, presentation, groups and layer order.
#include "gfx/stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "gfx/mask.h"
#include "gfx/sprite.h"
#include "platform/canvas_headless.h"
#include "support/canvas_read.h"

namespace gfx {
namespace {

// These tests link sprites into a list of layer heads, change them through setters and look at the
// result in two places: the stage's composed picture and the presents that reach the window. A
// setter called with 1 redraws the area it changed at once, while 0 stores the change and leaves
// drawing to a later update. How far down the list a redraw starts depends on whether the sprite
// covers its whole rectangle, and the draw counter makes that visible. Sprites, bitmaps and masks
// belong to the tests, so a sprite leaves the list before the pixels it points at are released.
constexpr plat::Hwnd kWnd = 0x5100;
constexpr int kLayers = 4;

// The window is 400 x 300 and the stage 200 x 100 at its top left corner, so parts of the window
// lie outside the stage. The stage starts black and the list starts with four empty layers.
class StageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::CanvasResize(kWnd, 400, 300));
    ASSERT_NE(StageCreate(kWnd, STAGE_CREATE_FILL | 0x000000, 24, 0, 0, 200, 100, nullptr, 0, &stage_), nullptr);
    SprtLayersInit(heads_, kLayers);
    // Last step of the set-up, so that presents made until now are not counted by a test.
    plat::headless::CanvasRecordsClear();
  }
  void TearDown() override {
    StageDestroy(&stage_);
    plat::CanvasRemove(kWnd);
  }
  // Gives the presented rectangles in window coordinates and in the order they happened, leaving
  // out other windows.
  std::vector<plat::CanvasRect> Presented() {
    std::vector<plat::CanvasRect> r;
    for (const auto& p : plat::headless::CanvasPresents())
      if (p.wnd == kWnd) r.push_back(p.rect);
    return r;
  }
  // Links a box at the end of its layer, that is, just before the head of the next one: layer 1
  // means before heads_[2]. It is added hidden, so a test chooses the moment of the first drawing
  // with SprtShow.
  SprtNode* Box(SprtNode& n, uint32_t attr, int x, int y, int w, int h, int layer = 1) {
    SprtInitNode(&n);
    EXPECT_TRUE(SprtInitBox(&n, attr | SPRT_ATTR_HIDDEN, x, y, w, h, 24));
    EXPECT_EQ(SprtInsertBefore(0, &stage_, heads_, &heads_[layer + 1 < kLayers ? layer + 1 : layer], &n), &n);
    return &n;
  }
  // Reads the composed picture and not the window, so it sees drawing that was never presented.
  // Byte c = 0 is blue.
  uint8_t Px(int x, int y, int c = 0) const { return stage_.picture.locked[y * stage_.picture.stride + x * 3 + c]; }

  Stage stage_;
  // The heads and the sprites form one doubly linked list, and a sprite's layer is simply the
  // stretch between two heads.
  SprtLayerHead heads_[kLayers];
};

TEST_F(StageTest, OpaqueSpriteComposesFromItself) {
  SprtNode below, top;
  Box(below, 0x111111, 0, 0, 50, 50);
  Box(top, 0x222222, 10, 10, 10, 10);
  SprtShow(1, &below, 1, &stage_, heads_);
  // The counter keeps running across tests, so the checks compare differences.
  uint64_t before = SprtDrawCount();
  SprtShow(1, &top, 1, &stage_, heads_);
  EXPECT_EQ(SprtDrawCount() - before, 1u);  // `below` was not drawn again
  EXPECT_EQ(Px(15, 15), 0x22);
  auto p = Presented();
  ASSERT_EQ(p.size(), 2u);
  // The second present covers just the rectangle of the sprite that changed.
  EXPECT_EQ(p[1], (plat::CanvasRect{10, 10, 20, 20}));

  // A translucent one starts from the list head: both are drawn.
  before = SprtDrawCount();
  SprtSetDrawMode(1, &top, SprtDrawModeAttr(SPRT_DRAW_ADD), &stage_, heads_);
  EXPECT_EQ(SprtDrawCount() - before, 2u);
  // Adding gives 0x11 + 0x22, which comes out right only if the lower box was drawn afresh first.
  // Starting at the sprite itself would add to the old 0x22.
  EXPECT_EQ(Px(15, 15), 0x33);
}

// A masked sprite whose source window starts left of or above its bitmap
// draws only part of its rectangle, so it is composed from the list head.
TEST_F(StageTest, MaskedSpriteBeforeItsBitmapComposesFromTheHead) {
  Bitmap bmp;
  ASSERT_TRUE(BmpCreate(BmpCreateFill(Rgb(0x777777)), 24, 20, 20, nullptr, 0, &bmp));
  struct Case {
    // With a source start of -5 the columns 0 to 4 stay empty, so (2, 7) is a pixel the sprite
    // does not draw; with -4 rows the same holds for (7, 2). Point (8, 8) is drawn in both cases.
    int32_t sx, sy, emptyX, emptyY;
  } cases[] = {{-5, 0, 2, 7}, {0, -4, 7, 2}};
  for (const auto& c : cases) {
    SprtNode below, masked;
    Box(below, 0x111111, 0, 0, 20, 20);
    SprtShow(1, &below, 1, &stage_, heads_);
    SprtInitNode(&masked);
    ASSERT_TRUE(SprtInitMasked(&masked, SPRT_ATTR_HIDDEN, 0, 0, 10, 10, &bmp, c.sx, c.sy, nullptr, 0, 0));
    // Before heads_[3] means the end of layer 2, above the box in layer 1.
    ASSERT_TRUE(SprtInsertBefore(0, &stage_, heads_, &heads_[3], &masked));
    EXPECT_TRUE(SprtIsTranslucent(&masked)) << c.sx << "," << c.sy;
    // The list below changes without a redraw; showing the sprite must not
    // leave the old pixels where it draws nothing.
    SprtSetBoxColor(0, &below, Rgb(0x222222), &stage_, heads_);
    SprtShow(1, &masked, 1, &stage_, heads_);
    EXPECT_EQ(Px(c.emptyX, c.emptyY), 0x22) << c.sx << "," << c.sy;
    EXPECT_EQ(Px(8, 8), 0x77);
    // Both nodes live inside this loop pass. They must be unlinked before it ends, or the list
    // would point at dead stack memory.
    SprtRemove(0, &stage_, heads_, &masked);
    SprtRemove(0, &stage_, heads_, &below);
  }
  BmpRelease(&bmp);
}

// Which setters redraw a hidden sprite: the attribute and key setters do (from
// the list head, so a sprite just hidden is erased); the others leave its area.
TEST_F(StageTest, SettersOnAHiddenSprite) {
  Bitmap bmp;
  ASSERT_TRUE(BmpCreate(BmpCreateFill(Rgb(0x303030)), 24, 10, 10, nullptr, 0, &bmp));
  SprtNode box, pic;
  Box(box, 0x121212, 0, 0, 10, 10);
  SprtInitNode(&pic);
  ASSERT_TRUE(SprtInitBitmapRef(&pic, SPRT_ATTR_HIDDEN, 20, 0, &bmp));
  ASSERT_TRUE(SprtInsertBefore(0, &stage_, heads_, &heads_[3], &pic));
  struct Case {
    const char* name;
    std::function<void()> call;
    // The number of presents the one call may cause. Every call asks for a redraw, so a 0 is due
    // to the sprite being hidden.
    size_t presents;
  } cases[] = {
      {"attr", [&] { SprtSetAttr(1, &box, SPRT_ATTR_HIDDEN | 0x121212, &stage_, heads_); }, 1},
      {"attr flags", [&] { SprtSetAttrFlags(1, &box, SPRT_ATTR_HIDDEN, &stage_, heads_); }, 1},
      {"colour key", [&] { SprtSetColorKey(1, &box, Rgb(0x121212), &stage_, heads_); }, 1},
      {"draw mode", [&] { SprtSetDrawMode(1, &box, SprtDrawModeAttr(3), &stage_, heads_); }, 0},
      {"box colour", [&] { SprtSetBoxColor(1, &box, Rgb(0x343434), &stage_, heads_); }, 0},
      {"rect", [&] { SprtSetRect(1, &box, 1, 1, 5, 5, &stage_, heads_); }, 0},
      {"move", [&] { SprtMoveBy(1, &box, 1, 0, &stage_, heads_); }, 0},
      {"alpha", [&] { SprtSetAlpha(1, &pic, 100, &stage_, heads_); }, 0},
  };
  // The cases run in order on the same box, so each one finds the attributes and the rectangle the
  // earlier ones left.
  for (const auto& c : cases) {
    plat::headless::CanvasRecordsClear();
    c.call();
    EXPECT_EQ(Presented().size(), c.presents) << c.name;
  }
  // The box ends at (2, 1) to (7, 6), and (2, 2) lies inside every rectangle it had on the way, so
  // any drawing of it would show here.
  EXPECT_EQ(Px(2, 2), 0);  // never drawn while hidden
  SprtRemove(0, &stage_, heads_, &pic);
  BmpRelease(&bmp);
}

TEST_F(StageTest, HidingErasesFromTheListHead) {
  SprtNode below, top;
  Box(below, 0x111111, 0, 0, 50, 50);
  Box(top, 0x222222, 10, 10, 10, 10);
  SprtShow(1, &below, 1, &stage_, heads_);
  SprtShow(1, &top, 1, &stage_, heads_);
  // Returns 1 for a sprite that was shown and 0 once it is already hidden.
  EXPECT_EQ(SprtShow(1, &top, 0, &stage_, heads_), 1);
  // The area is composed from the lowest sprite up, which brings back the box underneath.
  EXPECT_EQ(Px(15, 15), 0x11);
  EXPECT_EQ(SprtShow(1, &top, 0, &stage_, heads_), 0);
}

TEST_F(StageTest, MovesRedrawTheUnionOnce) {
  SprtNode n;
  Box(n, 0x444444, 0, 0, 10, 10);
  SprtShow(0, &n, 1, &stage_, heads_);
  plat::headless::CanvasRecordsClear();
  // A move by nothing returns null and presents nothing.
  EXPECT_EQ(SprtMoveBy(1, &n, 0, 0, &stage_, heads_), nullptr);
  EXPECT_TRUE(Presented().empty());
  EXPECT_EQ(SprtMoveBy(1, &n, 100, 0, &stage_, heads_), &n);
  auto p = Presented();
  ASSERT_EQ(p.size(), 1u);
  // The old place (0, 0, 10, 10) and the new one (100, 0, 110, 10) are joined into one rectangle,
  // which erases and draws in a single present with no moment in between where the box is missing.
  EXPECT_EQ(p[0], (plat::CanvasRect{0, 0, 110, 10}));
  EXPECT_EQ(Px(5, 5), 0);
  EXPECT_EQ(Px(105, 5), 0x44);

  SprtShow(0, &n, 0, &stage_, heads_);
  plat::headless::CanvasRecordsClear();
  // A hidden sprite takes its new position without any drawing.
  EXPECT_EQ(SprtMoveTo(1, &n, 20, 20, &stage_, heads_), &n);
  EXPECT_EQ(n.rect, (SprtRect{20, 20, 30, 30}));
  EXPECT_TRUE(Presented().empty());
}

TEST_F(StageTest, UpdateOutsideTheStageDoesNothing) {
  // The stage ends at (200, 100), so nothing is left of this rectangle after clipping. The update
  // still reports success.
  SprtRect r{300, 300, 310, 310};
  uint64_t before = SprtDrawCount();
  EXPECT_EQ(StageUpdate(1, &stage_, &r, heads_), 1);
  EXPECT_EQ(SprtDrawCount(), before);
  EXPECT_TRUE(Presented().empty());
}

TEST_F(StageTest, SuspendAndResume) {
  SprtNode n;
  Box(n, 0x555555, 0, 0, 10, 10);
  // The result is the set of flags from before the call, so a caller can tell whether the stage
  // was suspended already.
  EXPECT_EQ(StageSuspend(0, 1, 2, &stage_, heads_), 0u);
  // Asking for level 2 stops both; level 1, further down, stops the presenting alone.
  EXPECT_EQ(stage_.flags, STAGE_NO_PRESENT | STAGE_NO_COMPOSE);
  SprtShow(1, &n, 1, &stage_, heads_);
  EXPECT_EQ(Px(5, 5), 0);            // neither composed
  EXPECT_TRUE(Presented().empty());  // nor presented
  // Resuming with what = 2 clears both bits and composes without presenting.
  EXPECT_EQ(StageSuspend(0, 0, 2, &stage_, heads_), 3u);
  EXPECT_EQ(stage_.flags, 0u);
  // The box was shown while composing was off. The resume makes up for it, otherwise the picture
  // would stay out of date.
  EXPECT_EQ(Px(5, 5), 0x55);
  EXPECT_TRUE(Presented().empty());
  // Present only suspended: composed, not shown; resume with what = 1 and a target presents the whole stage.
  EXPECT_EQ(StageSuspend(0, 1, 1, &stage_, heads_), 0u);
  SprtSetBoxColor(1, &n, Rgb(0x666666), &stage_, heads_);
  // Composing goes on while presenting is off, so the picture is current and the resume only has
  // to show it.
  EXPECT_EQ(Px(5, 5), 0x66);
  EXPECT_TRUE(Presented().empty());
  EXPECT_EQ(StageSuspend(kWnd, 0, 1, &stage_, heads_), 1u);
  auto p = Presented();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0], (plat::CanvasRect{0, 0, 200, 100}));
}

TEST_F(StageTest, MovingTheStageRepaintsTheWindow) {
  StageClear(0, Rgb(0x808080), &stage_);
  StageSetPos(1, &stage_, 10, 0);
  auto p = Presented();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], (plat::CanvasRect{0, 0, 400, 300}));  // the background is erased first
  EXPECT_EQ(p[1], (plat::CanvasRect{10, 0, 210, 100}));
  auto f = plat::headless::CanvasFrames().back();
  // Row 0 of the last frame: column 5 now lies left of the moved stage and must show the erased
  // background, while column 15 lies inside the grey stage.
  EXPECT_EQ(f.bits[5 * 3], 0);
  EXPECT_EQ(f.bits[15 * 3], 0x80);
  StageSetPos(1, &stage_, 10, 0);  // unchanged: nothing
  EXPECT_EQ(Presented().size(), 2u);
}

TEST_F(StageTest, StretchedPresentation) {
  StageSetPos(0, &stage_, 4, 6);
  // Twice the stage's size in both directions.
  StageSetDispSize(0, &stage_, 400, 200);
  SprtRect r{10, 10, 20, 20};
  StageUpdate(1, &stage_, &r, heads_);
  auto p = Presented();
  ASSERT_EQ(p.size(), 1u);
  // The stretched rectangle runs from 20 to 40 each way, and the stage's position (4, 6) is added
  // after the scaling.
  EXPECT_EQ(p[0], (plat::CanvasRect{4 + 20, 6 + 20, 4 + 40, 6 + 40}));
}

// Stretched by a factor that is not whole, a run of small updates (a bar
// that shrinks a few pixels at a time) leaves the window as one present of
// the whole stage: no target column of a changed area keeps a stale pixel.
TEST_F(StageTest, StretchedPartsLeaveWhatAWholePresentLeaves) {
  StageSetPos(0, &stage_, 3, 5);
  // 333 / 200 = 1.665 and 167 / 100 = 1.67, so the edges of a changed area mostly fall inside a
  // window pixel. Rounding them the wrong way would leave such a pixel unpainted.
  StageSetDispSize(0, &stage_, 333, 167);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x)
      for (int c = 0; c < 3; ++c)
        stage_.picture.locked[y * stage_.picture.stride + x * 3 + c] = static_cast<uint8_t>(x * 7 + y * 3 + c * 50);
  // The window starts from a whole present of the pattern; the strips below then overwrite parts
  // of it.
  ASSERT_EQ(StagePresent(0, &stage_), 1);
  // Strips three columns wide and six rows high, from right to left: 54 of them cover columns 18
  // to 179. A strip is about 3 * 1.665 = 5 window columns wide.
  for (int32_t right = 180; right > 20; right -= 3) {
    for (int32_t y = 40; y < 46; ++y)
      for (int32_t x = right - 3; x < right; ++x)
        for (int c = 0; c < 3; ++c) stage_.picture.locked[y * stage_.picture.stride + x * 3 + c] = 0x10;
    const SprtRect r{right - 3, 40, right, 46};
    StageUpdate(1, &stage_, &r, heads_);
  }
  // Has to be read before the next whole present, which would paint over any pixel the parts
  // missed.
  const std::vector<uint8_t> parted = qztest::CanvasBytes(kWnd);
  ASSERT_EQ(StagePresent(0, &stage_), 1);
  const std::vector<uint8_t> whole = qztest::CanvasBytes(kWnd);
  ASSERT_EQ(parted.size(), whole.size());
  // Counted instead of checked one by one, because a single fault could otherwise report thousands
  // of the 120000 window pixels.
  int wrong = 0;
  for (size_t i = 0; i < whole.size(); i += 3)
    if (parted[i] != whole[i] || parted[i + 1] != whole[i + 1] || parted[i + 2] != whole[i + 2]) ++wrong;
  EXPECT_EQ(wrong, 0) << "window pixels left stale by the parts";
}

TEST_F(StageTest, PresentedPixelsReachTheCanvas) {
  SprtNode n;
  Box(n, 0x0000FF, 2, 3, 4, 4);
  StageSetPos(0, &stage_, 10, 20);
  SprtShow(1, &n, 1, &stage_, heads_);
  auto frames = plat::headless::CanvasFrames();
  ASSERT_FALSE(frames.empty());
  const auto& f = frames.back();
  // Stage pixel (2, 3) lands at window (12, 23), since the stage was put at (10, 20).
  const uint32_t px = qztest::FramePixel(f, 10 + 2, 20 + 3);
  EXPECT_EQ(px & 0xFF, 0xFFu);  // blue
  EXPECT_EQ(px >> 16 & 0xFF, 0x00u);
  EXPECT_EQ(StagePresent(0, &stage_), 1);
  Stage none;
  // Created with 0 in place of a window.
  ASSERT_NE(StageCreate(0, 0, 24, 0, 0, 4, 4, nullptr, 0, &none), nullptr);
  EXPECT_EQ(StagePresent(0, &none), 0);  // no window to present to
  StageDestroy(&none);
}

TEST_F(StageTest, LayerOrderAndInsertRules) {
  SprtNode low, high;
  Box(high, 0x0000AA, 0, 0, 10, 10, 2);
  // The higher layer is filled first on purpose, so the order of insertion and the order of layers
  // disagree.
  Box(low, 0x0000BB, 0, 0, 10, 10, 1);
  SprtShow(0, &low, 1, &stage_, heads_);
  SprtShow(0, &high, 1, &stage_, heads_);
  // Both sprites were shown without drawing; this one update with no rectangle composes the whole
  // stage.
  StageUpdate(0, &stage_, nullptr, heads_);
  EXPECT_EQ(Px(1, 1), 0xAA);  // the later layer is on top whatever the insertion order
  // Already linked, after the last head, before the first head: refused, nothing changes.
  SprtNode free;
  SprtInitNode(&free);
  SprtInitBox(&free, 0, 0, 0, 1, 1, 24);
  EXPECT_EQ(SprtInsertAfter(0, &stage_, heads_, &heads_[0], &low), nullptr);
  // The first and the last head close the list. A sprite beyond either would belong to no layer.
  EXPECT_EQ(SprtInsertAfter(0, &stage_, heads_, &heads_[kLayers - 1], &free), nullptr);
  EXPECT_EQ(SprtInsertBefore(0, &stage_, heads_, &heads_[0], &free), nullptr);
  EXPECT_FALSE(SprtIsLinked(&free));
  EXPECT_EQ(heads_[kLayers - 1].next, nullptr);
  EXPECT_EQ(heads_[0].prev, nullptr);
  // Removing unlinks both neighbours.
  SprtNode* before = low.prev;
  EXPECT_EQ(SprtRemove(1, &stage_, heads_, &low), &low);
  EXPECT_EQ(before->next, &heads_[2]);
  EXPECT_EQ(heads_[2].prev, before);
  // A sprite that is not linked gives null, so removing twice does no harm to the list.
  EXPECT_EQ(SprtRemove(1, &stage_, heads_, &low), nullptr);
}

TEST_F(StageTest, HitTestFindsTopmostShown) {
  SprtNode a, b;
  Box(a, 0x1, 0, 0, 50, 50, 1);
  Box(b, 0x2, 10, 10, 10, 10, 2);
  SprtShow(0, &a, 1, &stage_, heads_);
  SprtShow(0, &b, 1, &stage_, heads_);
  StageSetPos(0, &stage_, 5, 5);
  SprtPoint p{20, 20};
  EXPECT_EQ(SprtHitTest(&stage_, &p, heads_), &b);
  // The point comes in as window coordinates and is changed in place to stage coordinates: 20 - 5
  // = 15. It has to be set anew before every call.
  EXPECT_EQ(p.x, 15);
  p = {35, 35};
  // (35, 35) becomes (30, 30), outside the small box but inside the large one.
  EXPECT_EQ(SprtHitTest(&stage_, &p, heads_), &a);
  p = {2, 2};
  // (2, 2) becomes (-3, -3), which is off the stage.
  EXPECT_EQ(SprtHitTest(&stage_, &p, heads_), nullptr);
}

TEST_F(StageTest, GroupsHideMembersAndKeepBounds) {
  // The group has a layer list of its own, in memory supplied by the test, and members are linked
  // there instead of in the stage's list.
  SprtLayerHead groupHeads[16];
  SprtNode back, group, m1, m2;
  Box(back, 0, 0, 0, 200, 100, 0);
  SprtShow(0, &back, 1, &stage_, heads_);
  SprtInitNode(&group);
  ASSERT_TRUE(SprtInitGroup(&group, SPRT_ATTR_HIDDEN, 16, groupHeads));
  ASSERT_EQ(SprtInsertBefore(0, &stage_, heads_, &heads_[2], &group), &group);
  SprtInitNode(&m1);
  SprtInitNode(&m2);
  SprtInitBox(&m1, 0x77, 0, 0, 10, 10, 24);
  SprtInitBox(&m2, 0x88, 20, 0, 10, 10, 24);
  EXPECT_EQ(SprtGroupAdd(0, &stage_, heads_, &group, 0, &m1), 1);
  // The result is the layer used. 99 is beyond the 16 layers and is held to the last one, 15.
  EXPECT_EQ(SprtGroupAdd(0, &stage_, heads_, &group, 99, &m2), 15);
  EXPECT_EQ(SprtGroupAdd(0, &stage_, heads_, &group, 3, &m2), -1);  // already linked
  // The group's rectangle is the union of its members, including the empty gap from 10 to 20.
  EXPECT_EQ(group.rect, (SprtRect{0, 0, 30, 10}));
  // The member is a plain opaque box, yet it counts as translucent because it sits in a group.
  // That sends its redraws to the head of the stage's list, where the background is.
  EXPECT_TRUE(SprtIsTranslucent(&m1));

  // Showing a member composes from the list head.
  uint64_t before = SprtDrawCount();
  SprtShow(1, &m1, 1, &stage_, heads_);
  EXPECT_EQ(SprtDrawCount() - before, 2u);  // the background and the member
  EXPECT_EQ(Px(1, 1), 0x77);
  // Hiding the group hides every member.
  SprtShow(1, &group, 0, &stage_, heads_);
  // Visibility takes the group into account and not just the member's own hidden bit.
  EXPECT_FALSE(SprtIsVisible(&m1));
  EXPECT_EQ(Px(1, 1), 0);
  SprtShow(1, &group, 1, &stage_, heads_);
  EXPECT_EQ(Px(1, 1), 0x77);
  EXPECT_EQ(Px(21, 1), 0x88);
  // Moving the group moves the members.
  SprtMoveBy(1, &group, 0, 50, &stage_, heads_);
  EXPECT_EQ(m2.rect, (SprtRect{20, 50, 30, 60}));
  EXPECT_EQ(group.rect, (SprtRect{0, 50, 30, 60}));
  EXPECT_EQ(Px(1, 1), 0);
  EXPECT_EQ(Px(1, 51), 0x77);
  SprtGroupRemove(1, &stage_, heads_, &group, &m2);
  EXPECT_EQ(m2.parent, nullptr);
  // With the second box gone the bounds shrink to the first one.
  EXPECT_EQ(group.rect, (SprtRect{0, 50, 10, 60}));
  EXPECT_EQ(Px(21, 51), 0);
  // Freeing the group takes the rest out.
  SprtRemove(0, &stage_, heads_, &group);
  SprtFreeNode(&group);
  EXPECT_FALSE(SprtIsLinked(&m1));
  EXPECT_EQ(m1.parent, nullptr);
}

TEST_F(StageTest, SingleLayerGroup) {
  SprtLayerHead head[1];
  SprtNode group, m;
  SprtInitNode(&group);
  ASSERT_TRUE(SprtInitGroup(&group, 0, 1, head));
  SprtInitNode(&m);
  SprtInitBox(&m, 0x99, 0, 0, 5, 5, 24);
  // Layer 7 is held to the one layer there is. The 0 is that layer's index and not a failure,
  // which would be -1.
  EXPECT_EQ(SprtGroupAdd(0, &stage_, heads_, &group, 7, &m), 0);
  EXPECT_EQ(head[0].next, &m);
  SprtGroupRemove(0, &stage_, heads_, &group, &m);
  EXPECT_EQ(head[0].next, nullptr);
  // With no member left the bounds collapse to an empty rectangle.
  EXPECT_TRUE(SprtRectEmpty(group.rect));
}

// Setters on one thread, compositions on another: every change and every
// composition is made under the stage lock, so the sanitizers see no race.
TEST_F(StageTest, SettersAndCompositionsOnTwoThreads) {
  Bitmap bmp;
  ASSERT_TRUE(BmpCreate(BmpCreateFill(Rgb(0x203040)), 24, 40, 40, nullptr, 0, &bmp));
  MaskPlane mask;
  ASSERT_TRUE(MaskCreate(&mask, 40, 40, 128));
  SprtNode box, masked;
  Box(box, 0x101010, 0, 0, 30, 30);
  SprtInitNode(&masked);
  ASSERT_TRUE(SprtInitMasked(&masked, 0, 5, 5, 40, 40, &bmp, 0, 0, &mask, 0, 0));
  ASSERT_TRUE(SprtInsertBefore(0, &stage_, heads_, &heads_[3], &masked));
  // Keeps no frames during the hundreds of presents that follow. The setting is global, so it is
  // set to 8 again after the threads are done.
  plat::headless::CanvasFramesKeep(0);
  std::atomic<bool> done{false};
  // From here to the join only calls without ASSERT may stand, as an early return would destroy a
  // running thread object.
  std::thread composer([&] {
    for (int i = 0; i < 300 && !done.load(); ++i) StageUpdate(1, &stage_, nullptr, heads_);
  });
  for (int i = 0; i < 300; ++i) {
    SprtShow(1, &box, i & 1, &stage_, heads_);
    SprtSetBoxColor(1, &box, Rgb(static_cast<uint32_t>(i) * 0x010101u), &stage_, heads_);
    // The cast wraps, so alpha runs through 0 to 255 and starts over at i = 256.
    SprtSetAlpha(1, &masked, static_cast<uint8_t>(i), &stage_, heads_);
    // Every source offset changes at its own pace, so the composer meets many combinations of
    // bitmap and mask windows.
    SprtSetMaskedSource(1, &masked, i % 7, i % 5, i % 3, 0, &stage_, heads_);
    SprtMoveTo(1, &masked, i % 50, i % 20, &stage_, heads_);
    SprtSetDrawMode(1, &box, SprtDrawModeAttr(i % 8), &stage_, heads_);
  }
  done = true;
  composer.join();
  plat::headless::CanvasFramesKeep(8);
  // The composer has been joined and the sprite is taken out before its mask and bitmap go, since
  // it only points at them.
  SprtRemove(0, &stage_, heads_, &masked);
  MaskRelease(&mask);
  BmpRelease(&bmp);
}

}  // namespace
}  // namespace gfx

namespace gfx {
namespace {

// Paths the rest of the system does not call yet: 8-bit stages, DIB-section
// and bitmap-reference sprites, the direct bitmap draw.
TEST_F(StageTest, EightBitStagePresentsThroughItsColours) {
  // A second stage on the fixture's window, filled with index 1, so every pixel shows the second
  // colour.
  Stage s8;
  RGBQUAD colours[4] = {{0, 0, 0, 0}, {10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
  ASSERT_NE(StageCreate(kWnd, STAGE_CREATE_FILL | 1, 8, 0, 0, 8, 8, colours, 4, &s8), nullptr);
  EXPECT_EQ(s8.colourCount, 4u);
  ASSERT_EQ(StagePresent(0, &s8), 1);
  auto f = plat::headless::CanvasFrames().back();
  EXPECT_EQ(f.bits[0], 10);
  EXPECT_EQ(f.bits[2], 30);
  // The picture's indices stay as they are. New colours alone change what the next present shows,
  // from 10 to 1 in the blue byte.
  colours[1] = {1, 2, 3, 0};
  StageSetPalette(colours, 4, &s8);
  StagePresent(0, &s8);
  EXPECT_EQ(plat::headless::CanvasFrames().back().bits[0], 1);
  StageDestroy(&s8);
}

TEST_F(StageTest, DibAndReferenceSprites) {
  Bitmap bmp;
  RGBQUAD pal[2] = {{0, 0, 0, 0}, {9, 9, 9, 0}};
  ASSERT_TRUE(BmpCreate(BMP_CREATE_FILL | 1, 8, 4, 4, pal, 2, &bmp));
  SprtNode dib;
  SprtInitNode(&dib);
  // Only the size and the colours are taken from the bitmap. Its pixels were filled with index 1,
  // but the section does not show them.
  ASSERT_EQ(SprtInitDib(0, &dib, 0, 0, 0, &bmp), &dib);
  // The section starts blank: index 0 of the copied colours.
  dib.dib.bits[0] = 1;
  // The sprite is not hidden and the first argument is 1, so linking it draws it at once.
  ASSERT_TRUE(SprtInsertAfter(1, &stage_, heads_, &heads_[1], &dib));
  // Index 1 set by hand gives the bitmap's second colour, 9; the untouched neighbour stays at
  // index 0.
  EXPECT_EQ(Px(0, 0), 9);
  EXPECT_EQ(Px(1, 0), 0);
  RGBQUAD more[2] = {{5, 5, 5, 0}, {6, 6, 6, 0}};
  EXPECT_EQ(SprtSetDibColors(0, &dib, more, 2), &dib);
  StageUpdate(0, &stage_, nullptr, heads_);
  // The pixel still holds index 1, which now stands for the second of the new colours.
  EXPECT_EQ(Px(0, 0), 6);
  SprtRemove(0, &stage_, heads_, &dib);
  SprtFreeNode(&dib);

  Bitmap wide;
  ASSERT_TRUE(BmpCreate(BmpCreateFill(Rgb(0x101010)), 24, 8, 2, nullptr, 0, &wide));
  SprtNode ref;
  SprtInitNode(&ref);
  // A reference without a bitmap is allowed and gets an empty rectangle until one is set.
  ASSERT_TRUE(SprtInitBitmapRef(&ref, 0, 0, 0, nullptr));
  EXPECT_TRUE(SprtRectEmpty(ref.rect));
  ASSERT_TRUE(SprtInsertAfter(1, &stage_, heads_, &heads_[1], &ref));
  plat::headless::CanvasRecordsClear();
  ASSERT_EQ(SprtSetBitmapRef(1, &ref, &wide, &stage_, heads_), &ref);
  // Setting the bitmap also gives the sprite its size, 8 x 2, at the position it already had.
  EXPECT_EQ(ref.rect, (SprtRect{0, 0, 8, 2}));
  EXPECT_EQ(Px(7, 1), 0x10);
  ASSERT_EQ(Presented().size(), 1u);
  EXPECT_EQ(Presented()[0], (plat::CanvasRect{0, 0, 8, 2}));
  SprtRemove(0, &stage_, heads_, &ref);
  BmpRelease(&wide);
  BmpRelease(&bmp);
}

TEST_F(StageTest, BitmapStraightToTheWindow) {
  Bitmap bmp;
  ASSERT_TRUE(BmpCreate(BmpCreateFill(Rgb(0x0000EE)), 24, 4, 4, nullptr, 0, &bmp));
  StageSetPos(0, &stage_, 3, 0);
  // From source (2, 2) a 4 x 4 bitmap has just 2 columns and 2 rows left, so the 8 x 8 asked for
  // shrinks to 2 x 2.
  StageBltBitmap(0, &stage_, 10, 10, 8, 8, 2, 2, &bmp);  // the source overhangs: a 2 x 2 corner
  auto p = Presented();
  ASSERT_EQ(p.size(), 1u);
  // The stage's position is added to the target: 3 + 10 = 13 across and 0 + 10 = 10 down.
  EXPECT_EQ(p[0], (plat::CanvasRect{13, 10, 15, 12}));
  BmpRelease(&bmp);
}

}  // namespace
}  // namespace gfx
