/*
 * Tests timed changes to sprites: fades, cross fades, moves, scrolling of the source window, and
 * batches that combine them. Elapsed time is compared exactly, which works because the test clock
 * advances with the sleeps of the code under test, 5 ms a pass. Each test compares the state
 * before and after a call, including pixels, position codes and the redraw flag, and checks that a
 * fade hands the sprite back its own mask. The lower-level fade calls are driven in the order
 * Init, Begin, Step, End, Free. Skip, abort and freeze flags are shared globals that the tests set
 * around the calls.
 */
#include "engine/sprtfade.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/inputstate.h"
#include "engine/restable.h"
#include "engine/sprite.h"
#include "gfx/blend_tables.h"
#include "platform/clock.h"
#include "restable_fixture.h"

using namespace engine;
using enginetest::Bmp8;
using enginetest::Mem24;
using enginetest::ObjTest;

namespace {

constexpr plat::Hwnd kWnd = 0;

// Supplies the graphics mutex that the effects code expects in a global, plus two solid 8 by 8
// pictures. The fixture base is set up first, since the pictures are put into its store.
class FadeTest : public ObjTest {
 protected:
  void SetUp() override {
    ObjTest::SetUp();
    mutex_ = plat::MutexCreate();
    SprtFxGraphicMutex = mutex_;
    PutSolid("RED", 8, 8, 0xFF0000);
    PutSolid("BLUE", 8, 8, 0x0000FF);
  }
  void TearDown() override {
    // The global is cleared before the mutex is destroyed, so it does not point to a dead mutex at
    // any time.
    SprtFxGraphicMutex = nullptr;
    plat::MutexDestroy(mutex_);
    ObjTest::TearDown();
  }
  // A sprite at (x, y), hidden when asked.
  ResID Make(const char* name, int32_t x, int32_t y, bool hidden, int32_t mask = -1, uint32_t attr = 0) {
    if (hidden) attr |= gfx::SPRT_ATTR_HIDDEN;
    return SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, name, 0, 5, attr, x, y, -1, -1, 0, 0, mask, mask);
  }
  gfx::SprtNode* Node(ResID id) { return &SprtSlotGet(id)->node; }
  // Unsigned subtraction gives the right span even if the tick count wraps between the two
  // readings.
  uint32_t Elapsed(uint32_t t0) { return plat::TickCount() - t0; }

  plat::Mutex* mutex_ = nullptr;
};

// SprtVisibleSet returns the visibility from before the call, so showing a hidden sprite gives 0
// and hiding a shown one gives 1.
TEST_F(FadeTest, AOneMillisecondFadeIsOnePassAndTheEnd) {
  ResID id = Make("RED", 0, 0, true);
  const uint32_t t0 = plat::TickCount();
  EXPECT_EQ(SprtVisibleSet(id, 1, 1), 0);
  // A pass sleeps 5 ms, so even a fade of 1 ms takes 5.
  EXPECT_EQ(Elapsed(t0), 5u);  // one sleep
  EXPECT_EQ(SprtIsShown(id), 1);
  EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
  EXPECT_EQ(SprtSlotGet(id)->node.masked.mask, nullptr);  // its own state back
  const uint32_t t1 = plat::TickCount();
  EXPECT_EQ(SprtVisibleSet(id, 0, 100), 1);
  EXPECT_EQ(Elapsed(t1), 100u);
  EXPECT_EQ(SprtIsShown(id), 0);
  EXPECT_EQ(Pixel(1, 1), 0u);
  // Already hidden: nothing.
  const uint32_t t2 = plat::TickCount();
  EXPECT_EQ(SprtVisibleSet(id, 0, 100), 0);
  EXPECT_EQ(Elapsed(t2), 0u);
}

// Times that are not positive select how to finish instead of how long to take: 0 draws at once,
// -1 changes the state and sets RedrawPending, -2 changes the state alone. A frozen screen turns a
// positive time into the last kind.
TEST_F(FadeTest, TimeArgumentsWithoutAnimation) {
  struct Case {
    int32_t time;
    bool frozen;
    uint32_t pixel;  // after showing
    int32_t pending;
  };
  const Case cases[] = {{0, false, 0xFF0000, 0}, {-1, false, 0, 1}, {-2, false, 0, 0}, {300, true, 0, 0}};
  for (const Case& c : cases) {
    ResID id = Make("RED", 0, 0, true);
    RedrawPending = 0;
    ScreenFrozen = c.frozen ? 1 : 0;
    const uint32_t t0 = plat::TickCount();
    EXPECT_EQ(SprtVisibleSet(id, 1, c.time), 0);
    EXPECT_EQ(Elapsed(t0), 0u) << c.time;
    EXPECT_EQ(SprtIsShown(id), 1);
    EXPECT_EQ(Pixel(1, 1), c.pixel) << c.time;
    EXPECT_EQ(RedrawPending.load(), c.pending) << c.time;
    ScreenFrozen = 0;
    // The first case leaves red on the screen and the second expects black at the same pixel, so
    // the sprite has to go, on screen too, before the next round.
    SprtDelete(kWnd, id, 0, 0);
  }
  EXPECT_EQ(SprtVisibleSet(0, 1, 0), 0);
}

TEST_F(FadeTest, AnEarlierClickDoesNotEndTheFadeALaterOneDoes) {
  InputSkipEnable = 1;
  ResID id = Make("RED", 0, 0, true);
  // This click comes before the fade and is discarded when the fade starts, which is why the full
  // 100 ms pass.
  ClickPut(MOUSE_LEFT);
  uint32_t t0 = plat::TickCount();
  SprtFadeDisp(1, id, 100);
  EXPECT_EQ(Elapsed(t0), 100u);
  // A click while the fade runs: the rest is skipped, the end state drawn.
  const uint32_t time = 10000000;
  t0 = plat::TickCount();
  std::atomic<bool> clicked{false};
  // The thread waits for the clock that the fade itself advances, so its click falls at least 1000
  // ms into the fade. It reads t0 by reference, and t0 must not change until the join.
  std::thread user([&] {
    while (plat::TickCount() - t0 < 1000) std::this_thread::yield();
    ClickPut(MOUSE_LEFT);
    clicked = true;
  });
  SprtFadeDisp(0, id, static_cast<int32_t>(time));
  user.join();
  EXPECT_TRUE(clicked.load());
  EXPECT_LT(Elapsed(t0), time);
  EXPECT_EQ(SprtIsShown(id), 0);
  EXPECT_EQ(Pixel(1, 1), 0u);
}

// A normally drawn sprite fades through its mask. Without a mask of its own it gets a plane filled
// with the level; with one, each mask value is multiplied by the level. No pixel copy is needed,
// hence the null copyBitmap.
TEST_F(FadeTest, MaskFadesRescaleTheMaskOrFillTheLevel) {
  Put("HALF.MEM", Mem24(0, 0, 8, 8, 0xFFFFFF, 200));
  ResID plain = Make("RED", 0, 0, true);
  ResID masked = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "HALF", 0, 5, gfx::SPRT_ATTR_HIDDEN, 10, 0, -1,
                                   -1, 0, 0, 0, 0);
  ASSERT_TRUE(plain && masked);
  SprtFadeCtx a, b;
  ASSERT_EQ(SprtFadeInit(&a, Node(plain)), 1);
  ASSERT_EQ(SprtFadeInit(&b, Node(masked)), 1);
  EXPECT_EQ(a.wholeMask, 1);
  EXPECT_EQ(b.wholeMask, 1);
  EXPECT_EQ(a.copyBitmap, nullptr);
  // Begin makes the hidden sprite visible and attaches the fade's mask; the steps then change that
  // mask.
  SprtFadeBegin(&a, Node(plain));
  SprtFadeBegin(&b, Node(masked));
  EXPECT_EQ(SprtIsShown(plain), 1);
  gfx::SprtRect dirty{};
  SprtFadeStep(&dirty, &a, Node(plain), 128);
  SprtFadeStep(&dirty, &b, Node(masked), 128);
  // Each step adds its sprite's area to the same rectangle: 0 to 8 joined with 10 to 18 gives 0 to
  // 18.
  EXPECT_EQ(dirty, (gfx::SprtRect{0, 0, 18, 8}));
  gfx::StageUpdate(1, &stage_, &dirty, heads_);
  EXPECT_EQ(Pixel(1, 1), 0x800000u);  // level 128 over black
  // White through a mask value m over black gives m in each channel, so the pixel shows the
  // product of level 128 and mask 200 directly.
  const uint32_t m = gfx::BlendMulTable[128][200];
  EXPECT_EQ(Pixel(11, 1), m | m << 8 | m << 16);
  SprtFadeEnd(&a, Node(plain));
  SprtFadeEnd(&b, Node(masked));
  // End puts the original mask pointers back: null for the plain sprite, the bitmap's own plane
  // for the masked one. This must come before Free, which gives up the fade's planes.
  EXPECT_EQ(Node(plain)->masked.mask, nullptr);
  EXPECT_EQ(Node(masked)->masked.mask, BitmapSlotGet(SprtSlotGet(masked)->bitmapID)->mask);
  SprtFadeFree(&a, Node(plain));
  SprtFadeFree(&b, Node(masked));
  // Only masked bitmap sprites fade.
  gfx::SprtNode box;
  gfx::SprtInitBox(&box, 0, 0, 0, 4, 4, 24);
  SprtFadeCtx c;
  EXPECT_EQ(SprtFadeInit(&c, &box), 0);
  EXPECT_EQ(SprtFadeInit(&c, nullptr), 0);
}

// In the half, add and subtract modes the pixels themselves are darkened, in a copy of the part
// shown. The picture's columns hold 0, 30, 60 up to 210, the same in each row, so an expected
// value follows from the column alone.
TEST_F(FadeTest, PixelFadesForHalfAddAndSubtract) {
  // 24 bits: the copy holds table[level][source] for the window shown.
  Put("GRAD.BMP", enginetest::Bmp24(8, 4, [](int32_t x, int32_t) { return uint32_t(x * 30) * 0x010101u; }));
  ResID whole = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "GRAD", 0, 5,
                                  gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_ADD), 0, 0, -1, -1, 0, 0, -1, -1);
  ResID window = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "GRAD", 0, 5,
                                   gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_HALF), 0, 10, 3, 2, 4, 1, -1, -1);
  SprtFadeCtx a, b;
  ASSERT_EQ(SprtFadeInit(&a, Node(whole)), 1);
  ASSERT_EQ(SprtFadeInit(&b, Node(window)), 1);
  EXPECT_EQ(a.wholeImage, 1);
  EXPECT_EQ(b.wholeImage, 0);
  ASSERT_NE(b.copyBitmap, nullptr);
  // The copy covers just the 3 by 2 window that starts at source column 4, so its first pixel
  // holds 4 * 30 = 120 and its third 6 * 30 = 180 before scaling.
  EXPECT_EQ(b.copyBitmap->width, 3);
  gfx::SprtRect dirty{};
  SprtFadeStep(&dirty, &a, Node(whole), 100);
  SprtFadeStep(&dirty, &b, Node(window), 100);
  {
    // The inner scope ends the pixel access before the copies are freed below.
    gfx::BmpPixels pa(a.copyBitmap), pb(b.copyBitmap);
    EXPECT_EQ(pa.data()[7 * 3], gfx::BlendMulTable[100][210]);
    EXPECT_EQ(pb.data()[0], gfx::BlendMulTable[100][120]);  // source column 4
    EXPECT_EQ(pb.data()[2 * 3 + 1], gfx::BlendMulTable[100][180]);
  }
  SprtFadeFree(&a, Node(whole));
  SprtFadeFree(&b, Node(window));

  // 8 bits: through the palette, all 256 entries.
  std::vector<uint32_t> pal(256, 0);
  pal[255] = 0xFFFFFF;
  pal[1] = 0x804020;
  Put("IDX.BMP", Bmp8(4, 4, pal, [](int32_t x, int32_t) { return uint8_t(x == 0 ? 255 : 1); }));
  ResID idx = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "IDX", 0, 5,
                                gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_SUB), 0, 0, -1, -1, 0, 0, -1, -1);
  SprtFadeCtx c;
  ASSERT_EQ(SprtFadeInit(&c, Node(idx)), 1);
  // For an indexed picture a step rewrites only the copy's palette and leaves the indices alone.
  // The null rectangle shows that a caller may ignore the changed area.
  SprtFadeStep(nullptr, &c, Node(idx), 100);
  EXPECT_EQ(c.copyBitmap->palette[255].rgbRed, gfx::BlendMulTable[100][255]);
  EXPECT_EQ(c.copyBitmap->palette[255].rgbBlue, gfx::BlendMulTable[100][255]);
  EXPECT_EQ(c.copyBitmap->palette[1].rgbRed, gfx::BlendMulTable[100][0x80]);
  {
    gfx::BmpPixels p(c.copyBitmap);
    EXPECT_EQ(p.data()[0], 255);  // the indices were copied once
    EXPECT_EQ(p.data()[1], 1);
  }
  SprtFadeFree(&c, Node(idx));
}

// The sprites overlap in columns 4 to 7. Column 1 belongs to blue alone and column 10 to red
// alone, so these pixels tell which of the two is shown.
TEST_F(FadeTest, CrossFadeSwapsTwoSprites) {
  ResID in = Make("BLUE", 0, 0, true);
  ResID out = Make("RED", 4, 0, false);
  const uint32_t t0 = plat::TickCount();
  SprtCrossFade(in, out, 50);
  EXPECT_EQ(Elapsed(t0), 50u);
  EXPECT_EQ(SprtIsShown(in), 1);
  EXPECT_EQ(SprtIsShown(out), 0);
  EXPECT_EQ(Pixel(1, 1), 0x0000FFu);
  EXPECT_EQ(Pixel(10, 1), 0u);
  EXPECT_EQ(Node(in)->masked.mask, nullptr);
  // Back at once; and with only one valid sprite, a plain fade.
  SprtCrossFade(out, in, 0);
  EXPECT_EQ(Pixel(5, 1), 0xFF0000u);
  EXPECT_EQ(Pixel(1, 1), 0u);
  // An ID of 0 on either side leaves a plain fade of the other sprite, out or in according to its
  // place in the call.
  SprtCrossFade(0, out, 10);
  EXPECT_EQ(SprtIsShown(out), 0);
  SprtCrossFade(in, 0, 10);
  EXPECT_EQ(SprtIsShown(in), 1);
}

// A move to plain coordinates resets the position code to -1, since the code no longer describes
// where the sprite is.
TEST_F(FadeTest, MovesGlideOrJumpByTheTimeRule) {
  ResID id = Make("RED", 0, 0, false);
  SprtSlotGet(id)->posCode = 11;
  uint32_t t0 = plat::TickCount();
  SprtPosMove(id, 100, 20, 10, 0);
  EXPECT_EQ(Elapsed(t0), 100u);
  EXPECT_EQ(Node(id)->rect, (gfx::SprtRect{20, 10, 28, 18}));
  EXPECT_EQ(SprtSlotGet(id)->posCode, -1);
  EXPECT_EQ(Pixel(21, 11), 0xFF0000u);
  EXPECT_EQ(Pixel(1, 1), 0u);
  // The same point: nothing, not even the code.
  SprtSlotGet(id)->posCode = 5;
  SprtPosMove(id, 100, 20, 10, 0);
  EXPECT_EQ(SprtSlotGet(id)->posCode, 5);

  struct Case {
    bool hidden;
    int32_t time;
    int32_t pending;
    bool drawn;
  };
  const Case cases[] = {{true, 500, 1, false}, {false, -1, 1, false}, {false, -2, 0, false}, {false, 0, 0, true}};
  int32_t x = 0;
  for (const Case& c : cases) {
    RedrawPending = 0;
    gfx::SprtShow(0, Node(id), c.hidden ? 0 : 1, &stage_, heads_);
    // A step of 9 exceeds the sprite's width of 8, so the tested pixel lies outside the previous
    // place. It also makes each target new; a move to the current point would be ignored.
    x += 9;
    t0 = plat::TickCount();
    SprtPosMove(id, c.time, x, 30, 0);
    EXPECT_EQ(Elapsed(t0), 0u);
    EXPECT_EQ(Node(id)->rect.left, x);
    EXPECT_EQ(RedrawPending.load(), c.pending) << c.time;
    EXPECT_EQ(Pixel(x + 1, 31) == 0xFF0000u, c.drawn) << c.time;
  }
  // A frozen screen moves at once.
  ScreenFrozen = 1;
  t0 = plat::TickCount();
  SprtPosMove(id, 300, 0, 0, 0);
  EXPECT_EQ(Elapsed(t0), 0u);
  EXPECT_EQ(Node(id)->rect.left, 0);
  ScreenFrozen = 0;
}

// Ending early shortens the time but not the distance: the sprite still lands on its target.
TEST_F(FadeTest, MovesEndEarlyOnAbortOrSkipAndLandOnTheTarget) {
  ResID id = Make("RED", 0, 0, false);
  SysAbortFlag = 1;
  uint32_t t0 = plat::TickCount();
  SprtPosMove(id, 1000, 30, 0, 0);
  EXPECT_EQ(Elapsed(t0), 5u);
  EXPECT_EQ(Node(id)->rect.left, 30);
  SysAbortFlag = 0;
  InputSkipEnable = 1;
  ClickPut(MOUSE_LEFT);  // cleared when the move starts
  SprtPosMove(id, 1000, 0, 0, 1);
  EXPECT_EQ(Node(id)->rect.left, 0);
  // The sum is the 5 ms of the aborted move plus the full 1000 ms of this one, so the click made
  // before it had no effect.
  EXPECT_EQ(Elapsed(t0), 1005u);

  // A wide, long move: the point of each pass stays on the line (the products
  // of elapsed time and distance are far beyond 32 bits). A second thread
  // looks at the node and the clock under the stage lock once the clock is
  // past half the move, and aborts it. On a loaded machine it may get to
  // look only after the move ended; the move is then made again.
  const int32_t time = 1000000, target = 2000000;
  bool looked = false;
  for (int attempt = 0; attempt < 50 && !looked; ++attempt) {
    // Puts the sprite back at the start, since the previous attempt ended on the target.
    SprtPosMove(id, 0, 0, 0, 0);
    std::atomic<int32_t> seen{-1};
    std::atomic<uint32_t> at{0};
    t0 = plat::TickCount();
    std::thread watch([&] {
      while (plat::TickCount() - t0 < static_cast<uint32_t>(time / 2)) std::this_thread::yield();
      {
        // The mover writes the node under the stage lock.
        ObjStageGuard g;
        at = plat::TickCount() - t0;
        seen = Node(id)->rect.left;
      }
      SysAbortFlag = 1;
    });
    SprtPosMove(id, time, target, 0, 0);
    // The join has to come before the flag is cleared. The watcher may set it after the move has
    // ended, and a flag left over would abort the next attempt.
    watch.join();
    SysAbortFlag = 0;
    EXPECT_EQ(Node(id)->rect.left, target);
    // The look came at or after the end, where the sprite rests on its target and says nothing
    // about the line.
    if (at.load() >= static_cast<uint32_t>(time)) continue;
    looked = true;
    // The last pass's point: its time lies a pass (5 ms) before the look at
    // most, 2 pixels a millisecond.
    const int64_t onLine = int64_t{target} * at.load() / time;
    EXPECT_LE(seen.load(), onLine);
    EXPECT_GE(seen.load(), onLine - 20) << "at " << at.load() << " ms";
  }
  EXPECT_TRUE(looked) << "every look came after the move's end";
}

// SprtMovePos takes a position code and keeps it in the slot. While the sprite is the one named by
// BGSprite, BGPosCode follows each change, including the reset to -1 by a move to coordinates.
TEST_F(FadeTest, MovePosStoresTheCodeAndTheBackgroundsCode) {
  ResID id = Make("RED", 0, 0, false);
  BGSprite = id;
  BGPosCode = 11;
  SprtMovePos(id, 0, 33, 0);
  EXPECT_EQ(Node(id)->rect.left, kW / 2 - 4);
  EXPECT_EQ(Node(id)->rect.top, kH / 2 - 4);
  EXPECT_EQ(SprtSlotGet(id)->posCode, 33);
  EXPECT_EQ(BGPosCode.load(), 33);
  SprtPosMove(id, 0, 1, 1, 0);
  EXPECT_EQ(BGPosCode.load(), -1);
  SprtMovePos(id, 0, 99, 0);  // no such code: stays
  EXPECT_EQ(Node(id)->rect.left, 1);
  EXPECT_EQ(SprtSlotGet(id)->posCode, -1);
  // BGSprite is a global, so the test takes its sprite out of it again.
  BGSprite = 0;
}

// The 8 by 8 window can slide over the 16 by 8 picture between source columns 0 and 8 and not at
// all vertically. Green on the left and red on the right show which half is in view.
TEST_F(FadeTest, SourceMovesScrollTheWindowWithinTheBitmap) {
  Put("WIDE.BMP", enginetest::Bmp24(16, 8, [](int32_t x, int32_t) { return x < 8 ? 0x00FF00u : 0xFF0000u; }));
  ResID id = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "WIDE", 0, 5, 0, 0, 0, 8, 8, 0, 0, 0, 0);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(Pixel(1, 1), 0x00FF00u);
  uint32_t t0 = plat::TickCount();
  SprtSourceMove(id, 40, 100, 100, 0);  // clamped to (8, 0)
  EXPECT_EQ(Elapsed(t0), 40u);
  EXPECT_EQ(Node(id)->masked.srcX, 8);
  EXPECT_EQ(Node(id)->masked.srcY, 0);
  // The mask window moves along with the source window; otherwise the mask of one part would be
  // applied to another.
  EXPECT_EQ(Node(id)->masked.maskX, 8);
  EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
  RedrawPending = 0;
  SprtSourceMove(id, -1, -5, 0, 0);
  EXPECT_EQ(Node(id)->masked.srcX, 0);
  EXPECT_EQ(RedrawPending.load(), 1);
  // Both at once.
  t0 = plat::TickCount();
  // Position and source share one run of 30 ms instead of taking their times one after the other.
  SprtPosSourceMove(id, 30, 10, 10, 8, 0, 0);
  EXPECT_EQ(Elapsed(t0), 30u);
  EXPECT_EQ(Node(id)->rect.left, 10);
  EXPECT_EQ(Node(id)->masked.srcX, 8);
  EXPECT_EQ(Pixel(11, 11), 0xFF0000u);
  EXPECT_EQ(Pixel(1, 1), 0u);
  EXPECT_EQ(SprtSlotGet(id)->posCode, -1);
  // A sprite of the bitmap's own size has no window to move.
  ResID full = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "WIDE", 0, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  SprtSourceMove(full, 0, 4, 0, 0);
  EXPECT_EQ(Node(full)->masked.srcX, 0);
}

// One call handles sprites that appear, vanish, stay hidden or just move, all within a single span
// of 60 ms. An entry gives either coordinates or a position code, and the slot's code afterwards
// is -1 or that code.
TEST_F(FadeTest, BatchFadesAndMovesTogether) {
  Put("ORG.MEM", Mem24(3, 5, 8, 8, 0x00FF00));
  ResID appear = Make("BLUE", 0, 0, true);
  ResID vanish = Make("RED", 20, 0, false);
  ResID hiddenOrigin = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "ORG", 0, 5, gfx::SPRT_ATTR_HIDDEN, 0, 0,
                                         -1, -1, 0, 0, -1, -1);
  ResID mover = Make("RED", 0, 30, false);
  MultiDMEntry e[5];
  e[0].sprtID = appear;
  e[0].show = 1;
  e[0].x = 2;
  e[0].y = 2;
  e[1].sprtID = vanish;
  e[1].show = 0;
  e[1].x = 40;
  e[1].y = 0;
  // A sprite hidden before and after is moved all the same. Its target includes the picture's
  // origin (3, 5), so the bounds, not the node's rectangle, must read (30, 20).
  e[2].sprtID = hiddenOrigin;
  e[2].show = 0;
  e[2].x = 30;
  e[2].y = 20;
  e[3].sprtID = mover;
  e[3].show = 1;
  e[3].posCode = 55;
  e[4].sprtID = 0x20FF00FF;  // not a sprite: skipped
  e[4].show = 1;
  const uint32_t t0 = plat::TickCount();
  SprtMultiDM(5, e, 60, 0);
  EXPECT_EQ(Elapsed(t0), 60u);
  EXPECT_EQ(SprtIsShown(appear), 1);
  EXPECT_EQ(Node(appear)->rect.left, 2);
  EXPECT_EQ(SprtIsShown(vanish), 0);
  EXPECT_EQ(Node(vanish)->rect.left, 40);
  EXPECT_EQ(SprtIsShown(hiddenOrigin), 0);
  int32_t bx, by;
  SprtBoundsGet(hiddenOrigin, &bx, &by, nullptr, nullptr);
  EXPECT_EQ(bx, 30);  // exactly on its target
  EXPECT_EQ(by, 20);
  EXPECT_EQ(Node(mover)->rect.left, kW - 8);
  EXPECT_EQ(Node(mover)->rect.top, kH - 8);
  EXPECT_EQ(SprtSlotGet(mover)->posCode, 55);
  EXPECT_EQ(SprtSlotGet(appear)->posCode, -1);
  EXPECT_EQ(Pixel(3, 3), 0x0000FFu);
  EXPECT_EQ(Pixel(21, 1), 0u);
  EXPECT_EQ(Pixel(kW - 1, kH - 1), 0xFF0000u);
  EXPECT_EQ(Node(appear)->masked.mask, nullptr);  // detached
  // The entry's flags are back to 0 after the call, so the caller's array can be used again.
  EXPECT_EQ(e[3].flags, 0u);
}

// A second fade on the same node would take the first one's temporary mask for the sprite's own
// and restore that at the end. The later entry is therefore ignored, its target included.
TEST_F(FadeTest, ASpriteNamedTwiceInABatchFadesOnce) {
  ResID id = Make("RED", 0, 0, true);
  MultiDMEntry e[2];
  for (auto& x : e) {
    x.sprtID = id;
    x.show = 1;
  }
  e[1].x = 30;
  SprtMultiDM(2, e, 20, 0);
  EXPECT_EQ(SprtIsShown(id), 1);
  EXPECT_EQ(Node(id)->rect.left, 0);          // the first entry's target
  EXPECT_EQ(Node(id)->masked.mask, nullptr);  // its own state, no copy left behind
  EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
}

// The fade's copy is 16 by 16, but the picture shrinks to 2 by 2 between Init and Step. The step
// has to notice the mismatch and leave the copy alone instead of reading 16 rows from the smaller
// picture.
TEST_F(FadeTest, AFadeNeverReadsPastAReplacedPicture) {
  Put("BIG.BMP", enginetest::Bmp24(16, 16, [](int32_t, int32_t) { return 0x808080u; }));
  ResID id = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "BIG", 0, 5,
                               gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_ADD), 0, 0, 16, 16, 0, 0, 0, 0);
  SprtFadeCtx c;
  ASSERT_EQ(SprtFadeInit(&c, Node(id)), 1);
  // The picture is read again smaller while the copy exists.
  PutSolid("BIG", 2, 2, 0x101010);
  ASSERT_EQ(BitmapRestore(kWnd, 0, SprtSlotGet(id)->bitmapID), 1);
  SprtFadeStep(nullptr, &c, Node(id), 200);  // left as it was
  SprtFadeFree(&c, Node(id));
}

// The special times 0, -1 and -2 mean the same for a batch as for one sprite, and the positions
// and codes are stored in all three cases.
TEST_F(FadeTest, BatchWithoutTimeKeepsTheCodes) {
  ResID a = Make("RED", 0, 0, false);
  ResID b = Make("BLUE", 20, 0, true);
  struct Case {
    int32_t time;
    int32_t pending;
    bool drawn;
  };
  const Case cases[] = {{-1, 1, false}, {-2, 0, false}, {0, 0, true}};
  int32_t code = 11;
  for (const Case& c : cases) {
    RedrawPending = 0;
    // Switches between the top left and bottom right corners, so each case really moves the
    // sprite. Starting from 11, the three cases use 55, 11 and 55.
    code = code == 11 ? 55 : 11;
    MultiDMEntry e[2];
    e[0].sprtID = a;
    e[0].show = 1;
    e[0].posCode = code;
    e[1].sprtID = b;
    e[1].show = 1;
    e[1].x = 20;
    e[1].y = 0;
    SprtMultiDM(2, e, c.time, 0);
    EXPECT_EQ(SprtSlotGet(a)->posCode, code);
    EXPECT_EQ(SprtSlotGet(b)->posCode, -1);
    EXPECT_EQ(RedrawPending.load(), c.pending) << c.time;
    EXPECT_EQ(Pixel(21, 1) == 0x0000FFu, c.drawn) << c.time;
    // Hidden again so that the next case has a sprite to show.
    gfx::SprtShow(0, Node(b), 0, &stage_, heads_);
  }
  EXPECT_EQ(Node(a)->rect.left, kW - 8);  // the last code, 55
  // An empty batch is accepted with a null array.
  SprtMultiDM(0, nullptr, 0, 0);
}

}  // namespace
