// Screen transitions on the manual clock: for each kind the frames at chosen
// times (start, middle, end, a step after the end) against the formulas, the
// slide modes as a table, the two-phase fades, the fills and the refusals.
#include "gfx/wipe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/blend_tables.h"
#include "gfx/screen.h"
#include "gfx/wipe_kernel.h"
#include "platform/canvas.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"

namespace gfx {
namespace {

// The tests that need a window share this one handle: SetUp sizes its canvas, Make creates the
// surface on it, and the starts and steps are passed the same value.
constexpr plat::Hwnd kWnd = 0x5D00;
// The clock starts away from zero, so a start tick that was never written cannot pass for one that
// was. Times in the tests are offsets from this value, set through At.
constexpr uint32_t kT0 = 1000;

// The sum is cut to a byte, so it wraps at 256. x, y and c have different factors, so a picture
// shifted by a pixel or with swapped colour bytes gives other values: (0, 0, 0) is 11, (1, 0, 0)
// is 34, (0, 1, 0) is 52 and (0, 0, 1) is 78.
uint8_t OldPx(int x, int y, int c) { return static_cast<uint8_t>(x * 23 + y * 41 + c * 67 + 11); }
// At the same x, y and c this never equals OldPx: the two differ by -30x + 24y + 38c - 189, which
// is odd and so never a multiple of 256. A pixel that should have changed but did not is therefore
// always noticed. Keep that property if the factors change.
uint8_t NewPx(int x, int y, int c) { return static_cast<uint8_t>(x * 53 + y * 17 + c * 29 + 200); }
// Looks up a times b in the blend table, so that the soft formulas round as the table does. The
// callers keep both arguments within 0 to 255.
uint8_t Mul(uint32_t a, uint32_t b) { return BlendMulTable[a][b]; }

using PxFn = std::function<uint8_t(int x, int y, int c)>;

// Holds one surface, one mask and the two pictures of a transition. A test calls Make, then Mask
// if the kind needs one, then Freeze to hold the old picture, then a start function. After that it
// moves the clock with At, calls Step and compares the surface with a formula over Old and New.
// Make must come first, because the pictures are laid out with the surface's own stride.
class WipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ClockManual(true, kT0);
    ASSERT_TRUE(plat::CanvasResize(kWnd, 40, 20));
    // The fade-in test expects a present count of 0 after a fill, so presents recorded earlier
    // must not be left over.
    plat::headless::CanvasRecordsClear();
  }
  // The surface goes before the window it was created on. The manual clock is process-wide state
  // and is switched off, so that later tests do not inherit a stopped clock.
  void TearDown() override {
    ScrnDestroy(&s_);
    WipeMaskRelease(&mask_);
    plat::CanvasRemove(kWnd);
    plat::ClockManual(false);
  }
  // Destroys the previous surface first, so loops can call it once a round. It also rebuilds both
  // pictures, which matters after a fade out, since that overwrites new_. A failed ASSERT in here
  // leaves only this helper and the test itself carries on.
  void Make(int w, int h, int bpp = 24) {
    ScrnDestroy(&s_);
    ASSERT_EQ(ScrnCreate(kWnd, 0, 0, w, h, bpp, &s_), 1);
    old_ = Pic(OldPx);
    new_ = Pic(NewPx);
  }
  // Lays a picture out as the surface does, with row 0 first and s_.stride bytes to a row. Padding
  // bytes stay 0. On an 8-bit surface only c = 0 is asked for, and its value is the colour index.
  std::vector<uint8_t> Pic(const PxFn& f) const {
    std::vector<uint8_t> p(s_.imageSize, 0);
    for (int y = 0; y < s_.height; ++y)
      for (int x = 0; x < s_.width; ++x)
        for (int c = 0; c < s_.bytesPerPixel; ++c) p[y * s_.stride + x * s_.bytesPerPixel + c] = f(x, y, c);
    return p;
  }
  // Gives the surface the old picture to hold, which the starts need. A refused start drops that
  // picture and a finished transition gives it up, so this is called again before the next start.
  void Freeze() { ASSERT_EQ(ScrnSetImage(&s_, old_.data(), 0, nullptr, 0), 1); }
  // Sets the time counted from kT0 rather than adding to the present time, so At(0) takes the
  // clock back for another round.
  void At(uint32_t t) { plat::ClockSet(kT0 + t); }
  // Replaces the mask, so a test may call it repeatedly. The levels run row by row and there must
  // be w * h of them, as the copy goes by the length of the list. They are written between lock
  // and unlock, the route that brings the mask's maximum level up to date.
  void Mask(uint32_t w, uint32_t h, const std::vector<uint8_t>& levels) {
    WipeMaskRelease(&mask_);
    ASSERT_EQ(WipeMaskCreate(&mask_, w, h), 1);
    uint8_t* lv = WipeMaskLock(&mask_);
    std::memcpy(lv, levels.data(), levels.size());
    WipeMaskUnlock(&mask_);
  }
  // Old and New read the stored pictures and not the formulas, so they follow later changes to
  // old_ and new_. After a fade out, for example, New returns the fill colour.
  uint8_t Old(int x, int y, int c) const { return old_[y * s_.stride + x * s_.bytesPerPixel + c]; }
  uint8_t New(int x, int y, int c) const { return new_[y * s_.stride + x * s_.bytesPerPixel + c]; }
  // Returns what the step returns: 1 while the transition goes on, 0 once it has ended. The
  // caller's picture is passed as writable memory because the fades out fill it too. No colour
  // table goes along, so the 8-bit tests that use this compare indices only.
  int Step(WipeStepFn step, int finishNow = 0) { return step(kWnd, &s_, new_.data(), 0, nullptr, 0, finishNow); }
  uint32_t Type() const { return s_.flags & SCRN_TYPE_MASK; }

  // Every byte of every pixel of the surface against `want`.
  void ExpectSurface(const PxFn& want, const char* what) {
    // Stops a wholly wrong picture from flooding the log. The limit is tested per pixel and not
    // per byte, so at 24 bits up to seven failures can appear: four before a pixel and three in
    // it. Row padding is not compared.
    int bad = 0;
    for (int y = 0; y < s_.height && bad < 5; ++y)
      for (int x = 0; x < s_.width && bad < 5; ++x)
        for (int c = 0; c < s_.bytesPerPixel; ++c) {
          const uint8_t got = s_.bits[y * s_.stride + x * s_.bytesPerPixel + c];
          if (got != want(x, y, c)) {
            ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") byte " << c << " is " << int(got)
                          << ", expected " << int(want(x, y, c));
            ++bad;
          }
        }
  }
  // The function keeps `this` and reads new_ when it is called, so it must not outlive the fixture
  // and it sees the picture as it is at the comparison. OldFn works the same way.
  PxFn NewFn() const {
    return [this](int x, int y, int c) { return New(x, y, c); };
  }
  PxFn OldFn() const {
    return [this](int x, int y, int c) { return Old(x, y, c); };
  }
  PxFn Const(uint8_t v) const {
    return [v](int, int, int) { return v; };
  }
  // Gives an empty rectangle when nothing has been presented, so a missing present shows up as a
  // mismatch instead of reading past the records.
  plat::CanvasRect LastPresent() const {
    auto r = plat::headless::CanvasPresents();
    return r.empty() ? plat::CanvasRect{} : r.back().rect;
  }
  // The window shows the surface (24 bits, placed at 0, 0).
  void ExpectFrontIsSurface() {
    // Compares width * 3 bytes a row, which leaves out the padding, as the two strides may differ.
    // The ASSERT only leaves the lambda, so the first wrong row ends the comparison but not the
    // test.
    plat::CanvasRead(kWnd, [&](const plat::CanvasPicture& f) {
      for (int y = 0; y < s_.height; ++y)
        ASSERT_EQ(std::memcmp(f.bits + y * f.stride, s_.bits + y * s_.stride, s_.width * 3), 0) << "row " << y;
    });
  }

  ScrnSurface s_;
  WipeMask mask_;
  std::vector<uint8_t> old_, new_;
};

// ---- every kind

struct KindCase {
  const char* name;
  // Arguments are the fixture, the surface and the duration in milliseconds. The window, the
  // colours and the mask are already fixed inside the function.
  std::function<int(WipeTest*, ScrnSurface*, uint32_t)> start;
  WipeStepFn step;
  // Such a kind fades the old picture out and then the new one in, each over the full duration. It
  // therefore needs twice the time, or two calls with finishNow.
  bool twoPhase;
  bool fillsAtEnd;  // the fades out
};

// The entries keep the mask pointer, so the mask must outlive the list and must have its levels
// before a mask kind is started. Both loops over the list use the fixture's mask_.
std::vector<KindCase> Kinds(const WipeMask* m) {
  const ColorRef c = MakeColorRef(200, 100, 50);
  return {
      {"tile", [m](WipeTest*, ScrnSurface* s, uint32_t d) { return WipeTileStart(kWnd, s, d, 0, nullptr, 0, m, 0); },
       WipeTileStep, false, false},
      {"soft mask",
       [m](WipeTest*, ScrnSurface* s, uint32_t d) {
         // Softness 64, and a colour without the WIPE_THROUGH_COLOR flag, so old and new blend
         // directly.
         return WipeSoftMaskStart(kWnd, s, d, 0, nullptr, 0, m, 0, 64, ColorRef(0));
       },
       WipeSoftMaskStep, false, false},
      {"pattern",
       [m](WipeTest*, ScrnSurface* s, uint32_t d) { return WipePatternStart(kWnd, s, d, 0, nullptr, 0, m, 1); },
       WipePatternStep, false, false},
      {"soft pattern",
       [m](WipeTest*, ScrnSurface* s, uint32_t d) {
         // The flag makes the blend pass through the colour in the low 24 bits. The lowest byte is
         // red, so this one goes through pure red.
         return WipeSoftPatternStart(kWnd, s, d, 0, nullptr, 0, m, 0, 64, ColorRef(WIPE_THROUGH_COLOR | 0xFF));
       },
       WipeSoftPatternStep, false, false},
      {"slide 3", [](WipeTest*, ScrnSurface* s, uint32_t d) { return WipeSlideStart(kWnd, s, d, 0, nullptr, 0, 3); },
       WipeSlideStep, false, false},
      {"slide 17", [](WipeTest*, ScrnSurface* s, uint32_t d) { return WipeSlideStart(kWnd, s, d, 0, nullptr, 0, 17); },
       WipeSlideStep, false, false},
      {"fade through black",
       [](WipeTest*, ScrnSurface* s, uint32_t d) { return WipeFadeThroughStart(kWnd, s, d, 0, nullptr, 0, 1); },
       WipeFadeThroughStep, true, false},
      {"fade out white",
       [](WipeTest*, ScrnSurface* s, uint32_t d) { return WipeFadeOutStart(kWnd, s, d, 0, nullptr, 0, 0); },
       WipeFadeOutStep, false, true},
      {"fade in white",
       [](WipeTest*, ScrnSurface* s, uint32_t d) { return WipeFadeInStart(kWnd, s, d, 0, nullptr, 0, 0); },
       WipeFadeInStep, false, false},
      {"colour through",
       [c](WipeTest*, ScrnSurface* s, uint32_t d) { return WipeColorThroughStart(kWnd, s, d, 0, nullptr, 0, c); },
       WipeColorThroughStep, true, false},
      {"colour out",
       [c](WipeTest*, ScrnSurface* s, uint32_t d) { return WipeColorOutStart(kWnd, s, d, 0, nullptr, 0, c); },
       WipeColorOutStep, false, true},
      {"colour in",
       [c](WipeTest*, ScrnSurface* s, uint32_t d) { return WipeColorInStart(kWnd, s, d, 0, nullptr, 0, c); },
       WipeColorInStep, false, false},
      {"cross-fade",
       [](WipeTest*, ScrnSurface* s, uint32_t d) { return WipeCrossFadeStart(kWnd, s, d, 0, nullptr, 0); },
       WipeCrossFadeStep, false, false},
  };
}

TEST_F(WipeTest, StartWithoutAHeldPictureSetsOnlyTheStartTick) {
  Mask(2, 2, {0, 1, 2, 3});
  for (const auto& k : Kinds(&mask_)) {
    SCOPED_TRACE(k.name);
    Make(6, 4);
    // Planted values: a start that wrote the duration or reset the progress before finding no held
    // picture would change 77 or 5. The start tick is the one field expected to change.
    s_.durationMs = 77;
    s_.progress = 5;
    At(30);
    EXPECT_EQ(k.start(this, &s_, 100), 0);
    EXPECT_EQ(s_.startTick, kT0 + 30);
    EXPECT_EQ(s_.durationMs, 77u);
    EXPECT_EQ(s_.progress, 5u);
    EXPECT_EQ(s_.flags, 0u);
    EXPECT_EQ(s_.work, nullptr);
    At(0);
  }
}

// Runs a whole life of each kind: a start, a step at no elapsed time, the end, and two more steps
// after it. The kinds share no state, since Make builds a new surface for each.
TEST_F(WipeTest, EveryKindEndsAndAStepAfterTheEndShowsTheNewPictureAgain) {
  Mask(2, 2, {0, 1, 2, 3});
  for (const auto& k : Kinds(&mask_)) {
    SCOPED_TRACE(k.name);
    Make(6, 4);
    At(0);
    Freeze();
    ASSERT_EQ(k.start(this, &s_, 100), 1);
    EXPECT_NE(Type(), 0u);
    EXPECT_EQ(s_.startTick, kT0);
    EXPECT_EQ(Step(k.step), 1);  // no time gone: nothing drawn yet
    At(100);
    if (k.twoPhase) {
      EXPECT_EQ(Step(k.step), 1);  // phase 0 over
      // The picture is still held between the phases, and the second phase counts its time from
      // here. That is why the end lies at 200 and not at 100.
      EXPECT_TRUE(s_.flags & SCRN_HAS_IMAGE);
      At(200);
    }
    EXPECT_EQ(Step(k.step), 0);
    EXPECT_EQ(s_.flags & (SCRN_HAS_IMAGE | SCRN_TYPE_MASK), 0u);
    EXPECT_EQ(s_.work, nullptr);
    // The fades out end on their fill colour instead of the new picture, so they are left out
    // here. Their own tests check the fill.
    if (!k.fillsAtEnd) ExpectSurface(NewFn(), "finished");
    ExpectFrontIsSurface();
    // Once more: the common finish, the new picture shown again.
    new_ = Pic(NewPx);
    // Dirties the surface, so that a step which merely returned 0 without drawing would fail the
    // comparison below. new_ was rebuilt just before, because a fade out has filled it.
    std::memset(s_.bits, 0x5A, s_.imageSize);
    At(500);
    EXPECT_EQ(Step(k.step), 0);
    EXPECT_EQ(Step(k.step, 1), 0);
    ExpectSurface(NewFn(), "after the end");
    EXPECT_EQ(s_.work, nullptr);
    EXPECT_EQ(s_.flags, 0u);
  }
}

TEST_F(WipeTest, FinishNowEndsEveryKindAtOnce) {
  Mask(2, 2, {0, 1, 2, 3});
  for (const auto& k : Kinds(&mask_)) {
    SCOPED_TRACE(k.name);
    Make(6, 4);
    Freeze();
    ASSERT_EQ(k.start(this, &s_, 100), 1);
    At(10);
    // Only 10 of 100 ms have gone, so the endings come from finishNow alone. For a two-phase kind
    // one such call ends one phase, hence the extra call that still returns 1.
    if (k.twoPhase) {
      EXPECT_EQ(Step(k.step, 1), 1);
    }
    EXPECT_EQ(Step(k.step, 1), 0);
    if (!k.fillsAtEnd) ExpectSurface(NewFn(), "finished now");
    At(0);
  }
}

TEST_F(WipeTest, StepOfAnotherKindTakesTheCommonFinish) {
  Make(4, 2);
  Mask(2, 1, {0, 10});
  // Tile dissolves and soft masks share their type; the work is told apart.
  Freeze();
  ASSERT_EQ(WipeSoftMaskStart(kWnd, &s_, 100, 0, nullptr, 0, &mask_, 0, 64, ColorRef(0)), 1);
  At(50);
  // Half the time is left, so the 0 comes from the mismatch of kinds and not from the clock.
  EXPECT_EQ(Step(WipeTileStep), 0);
  EXPECT_EQ(s_.work, nullptr);
  ExpectSurface(NewFn(), "tile step over a soft mask");
  // The two-phase kinds too.
  Freeze();
  ASSERT_EQ(WipeFadeThroughStart(kWnd, &s_, 100, 0, nullptr, 0, 1), 1);
  // The clock has not moved since this start, so again only the mismatch can end it. The matching
  // step below then finds no transition left and returns 0 as well.
  EXPECT_EQ(Step(WipeColorThroughStep), 0);
  EXPECT_EQ(s_.work, nullptr);
  ExpectSurface(NewFn(), "colour-through step over a fade through");
  EXPECT_EQ(Step(WipeFadeThroughStep), 0);
}

TEST_F(WipeTest, StepsWithoutANewPicture) {
  Make(6, 4);
  // Nothing to draw from: the progress moves on, the surface keeps the old
  // picture, and the finish only ends the transition.
  Freeze();
  ASSERT_EQ(WipeCrossFadeStart(kWnd, &s_, 100, 0, nullptr, 0), 1);
  At(50);
  EXPECT_EQ(WipeCrossFadeStep(kWnd, &s_, nullptr, 0, nullptr, 0, 0), 1);
  // The cross-fade's progress runs to 255, so half the time gives 255 * 50 / 100 = 127, rounded
  // down.
  EXPECT_EQ(s_.progress, 127u);
  ExpectSurface(OldFn(), "t 50");
  At(100);
  EXPECT_EQ(WipeCrossFadeStep(kWnd, &s_, nullptr, 0, nullptr, 0, 0), 0);
  ExpectSurface(OldFn(), "end");
  EXPECT_EQ(s_.flags, 0u);
  EXPECT_EQ(s_.work, nullptr);
  // A fade out still ends on its fill.
  At(0);
  Freeze();
  ASSERT_EQ(WipeFadeOutStart(kWnd, &s_, 100, 0, nullptr, 0, 0), 1);
  At(100);
  EXPECT_EQ(WipeFadeOutStep(kWnd, &s_, nullptr, 0, nullptr, 0, 0), 0);
  // The fill colour needs no source picture, so this end draws even though the new picture is
  // null.
  ExpectSurface(Const(255), "fade out end");
  EXPECT_EQ(s_.flags, 0u);
}

TEST_F(WipeTest, AStartReplacesARunningTransition) {
  Make(6, 4);
  Mask(2, 2, {0, 1, 2, 3});
  Freeze();
  ASSERT_EQ(WipeCrossFadeStart(kWnd, &s_, 100, 0, nullptr, 0), 1);
  At(50);
  ASSERT_EQ(Step(WipeCrossFadeStep), 1);
  // No Freeze comes before this start: the picture held for the cross-fade serves the new
  // transition too. The checks below show the time and the progress beginning afresh at 50.
  ASSERT_EQ(WipePatternStart(kWnd, &s_, 100, 0, nullptr, 0, &mask_, 0), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_PATTERN);
  EXPECT_EQ(s_.startTick, kT0 + 50);
  EXPECT_EQ(s_.progress, 0u);
  // The cross-fade's step now finds no cross-fade: the common finish.
  EXPECT_EQ(Step(WipeCrossFadeStep), 0);
  ExpectSurface(NewFn(), "finished");
  EXPECT_EQ(s_.work, nullptr);
}

TEST_F(WipeTest, TimeWrapsHarmlessly) {
  Make(6, 4);
  plat::ClockSet(0xFFFFFFF0u);
  Freeze();
  ASSERT_EQ(WipeCrossFadeStart(kWnd, &s_, 100, 0, nullptr, 0), 1);
  // The sum wraps to 34. The elapsed time still comes out as 50, because unsigned subtraction
  // wraps as well, and so the progress is 127 as in the unwrapped case.
  plat::ClockSet(0xFFFFFFF0u + 50);  // past the wrap
  EXPECT_EQ(Step(WipeCrossFadeStep), 1);
  EXPECT_EQ(s_.progress, 127u);
}

// ---- tile dissolve

TEST(WipeTileGeometryTest, Table) {
  // Pixels that do not divide evenly go to the outer tiles, half of them rounded down to the first
  // and the rest to the last. Width 7 in 3 columns gives 2 + 2 + 3. Width 3 in 8 columns has inner
  // tiles of width 0, and the picture is covered by 1 + 2.
  struct Case {
    int w, h, cols, rows;
    int tileW, firstW, lastW, tileH, firstH, lastH;
  };
  for (const Case c : {Case{800, 600, 80, 60, 10, 10, 10, 10, 10, 10}, Case{7, 5, 3, 2, 2, 2, 3, 2, 2, 3},
                       Case{10, 6, 1, 1, 10, 10, 10, 6, 6, 6}, Case{3, 3, 8, 8, 0, 1, 2, 0, 1, 2}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.cols << "x" << c.rows);
    const WipeTileGeometry g = WipeTileGeometryMake(c.w, c.h, c.cols, c.rows);
    EXPECT_EQ(g.tileW, c.tileW);
    EXPECT_EQ(g.firstW, c.firstW);
    EXPECT_EQ(g.lastW, c.lastW);
    EXPECT_EQ(g.tileH, c.tileH);
    EXPECT_EQ(g.firstH, c.firstH);
    EXPECT_EQ(g.lastH, c.lastH);
    // The columns cover the picture edge to edge.
    EXPECT_EQ(WipeTileLeft(g, 0), 0);
    EXPECT_EQ(WipeTileRight(g, c.cols - 1), c.w);
    // Each tile starts where the one before it ends, so no pixel is skipped or copied twice, even
    // where inner tiles have no width.
    for (int i = 1; i < c.cols; ++i) EXPECT_EQ(WipeTileLeft(g, i), WipeTileRight(g, i - 1));
    EXPECT_EQ(WipeTileBottom(g, c.rows - 1), c.h);
    EXPECT_EQ(WipeTileRight(g, 0), c.cols == 1 ? c.w : c.firstW);
  }
}

TEST_F(WipeTest, TileDissolveCopiesTilesByLevel) {
  Make(10, 6);  // 5 x 3 cells of 2 x 2
  std::vector<uint8_t> lv(15);
  for (int i = 0; i < 15; ++i) lv[i] = static_cast<uint8_t>(i);
  Mask(5, 3, lv);
  for (int invert = 0; invert < 2; ++invert) {
    SCOPED_TRACE(invert ? "inverted" : "plain");
    At(0);
    Freeze();
    // The top level is 14 and the duration 140, so the progress is the time divided by 10, rounded
    // down.
    ASSERT_EQ(WipeTileStart(kWnd, &s_, 140, 0, nullptr, 0, &mask_, invert), 1);
    EXPECT_EQ(Type(), WIPE_TYPE_TILE);
    auto want = [&](uint32_t p) {
      return [this, p, invert](int x, int y, int c) {
        // The levels equal the cell numbers, row by row in cells of 2 x 2 pixels. Pixel (6, 2)
        // lies in cell 1 * 5 + 3 = 8. A tile is new once its level is below the progress, and
        // inverting turns level l into 14 - l.
        uint32_t l = (y / 2) * 5 + x / 2;
        if (invert) l = 14 - l;
        return l < p ? New(x, y, c) : Old(x, y, c);
      };
    };
    ASSERT_EQ(Step(WipeTileStep), 1);
    ExpectSurface(OldFn(), "start");
    At(50);  // p = 14 * 50 / 140 = 5
    ASSERT_EQ(Step(WipeTileStep), 1);
    ExpectSurface(want(5), "t 50");
    // Levels 0 to 4 are the top row of tiles, or the bottom row when inverted. Right and bottom
    // are exclusive, so {0, 0, 10, 2} covers rows 0 and 1.
    EXPECT_EQ(LastPresent(), invert ? (plat::CanvasRect{0, 4, 10, 6}) : (plat::CanvasRect{0, 0, 10, 2}));
    const uint64_t presents = plat::headless::CanvasPresentCount();
    At(51);  // p still 5: nothing drawn
    // 14 * 51 / 140 still rounds down to 5. With no tile newly due the step must not present,
    // which the unchanged count shows.
    ASSERT_EQ(Step(WipeTileStep), 1);
    EXPECT_EQ(plat::headless::CanvasPresentCount(), presents);
    At(80);  // p = 8: levels 5 .. 7, presented as the rectangle around their tiles
    ASSERT_EQ(Step(WipeTileStep), 1);
    ExpectSurface(want(8), "t 80");
    EXPECT_EQ(LastPresent(), invert ? (plat::CanvasRect{4, 2, 10, 4}) : (plat::CanvasRect{0, 2, 6, 4}));
    At(90);  // p = 9: level 8 alone, an inner tile
    ASSERT_EQ(Step(WipeTileStep), 1);
    EXPECT_EQ(LastPresent(), invert ? (plat::CanvasRect{2, 2, 4, 4}) : (plat::CanvasRect{6, 2, 8, 4}));
    At(139);  // p = 13: level 13 is copied, level 14 waits for the end
    ASSERT_EQ(Step(WipeTileStep), 1);
    // By the strict comparison in `want`, levels 0 to 12 show the new picture at p = 13. The tiles
    // that remain come with the final step.
    ExpectSurface(want(13), "t 139");
    ExpectFrontIsSurface();
    At(140);
    ASSERT_EQ(Step(WipeTileStep), 0);
    ExpectSurface(NewFn(), "end");
  }
}

TEST_F(WipeTest, TileDissolveThroughTheRandomMask) {
  Make(80, 60);  // one pixel per cell
  // A fixed seed makes the random mask the same on each run.
  plat::RandSeed(7);
  WipeMaskRelease(&mask_);
  ASSERT_EQ(WipeMaskCreateRandom(&mask_, 80, 60), 1);
  // A copy of the generated levels serves as the reference for `want`, so the test depends on what
  // the mask holds and not on how the random fill arranges it.
  std::vector<uint8_t> lv(mask_.levels ? mask_.size : 0);
  std::memcpy(lv.data(), WipeMaskLock(&mask_), lv.size());
  WipeMaskUnlock(&mask_);
  Freeze();
  ASSERT_EQ(WipeTileStart(kWnd, &s_, 300, 0, nullptr, 0, &mask_, 0), 1);
  auto want = [&](uint32_t p) {
    return [this, p, &lv](int x, int y, int c) { return lv[y * 80 + x] < p ? New(x, y, c) : Old(x, y, c); };
  };
  // The top level is 251, so p = 251 * t / 300: 0 at t 1, 1 at t 2, 125 at t 150 and 250 at t 299,
  // each rounded down.
  At(1);  // p = 0
  ASSERT_EQ(Step(WipeTileStep), 1);
  ExpectSurface(OldFn(), "t 1");
  At(2);  // p = 1: the 31 cells of level 0
  ASSERT_EQ(Step(WipeTileStep), 1);
  ExpectSurface(want(1), "t 2");
  At(150);  // p = 125
  ASSERT_EQ(Step(WipeTileStep), 1);
  ExpectSurface(want(125), "t 150");
  At(299);  // p = 250: levels 250 and 251 still wait
  ASSERT_EQ(Step(WipeTileStep), 1);
  ExpectSurface(want(250), "t 299");
  At(300);
  ASSERT_EQ(Step(WipeTileStep), 0);
  ExpectSurface(NewFn(), "end");
}

TEST_F(WipeTest, GridsOfFewerThanTwoCells) {
  Make(10, 6);
  // One cell: the whole picture is one tile of level 0, and the progress
  // over a maximum of 0 never grows, so it shows at the end.
  Mask(1, 1, {0});
  Freeze();
  ASSERT_EQ(WipeTileStart(kWnd, &s_, 100, 0, nullptr, 0, &mask_, 0), 1);
  At(99);
  ASSERT_EQ(Step(WipeTileStep), 1);
  ExpectSurface(OldFn(), "one cell, t 99");
  At(100);
  ASSERT_EQ(Step(WipeTileStep), 0);
  ExpectSurface(NewFn(), "one cell, end");
  // One column of three rows: each row band spans the whole width.
  Mask(1, 3, {0, 1, 2});
  At(0);
  Freeze();
  ASSERT_EQ(WipeTileStart(kWnd, &s_, 100, 0, nullptr, 0, &mask_, 0), 1);
  At(50);  // p = 1
  ASSERT_EQ(Step(WipeTileStep), 1);
  // The top level is 2, so half the time gives p = 1 and only level 0 is below it. That is the
  // first band, 6 / 3 = 2 pixel rows high.
  ExpectSurface([this](int x, int y, int c) { return y < 2 ? New(x, y, c) : Old(x, y, c); }, "one column");
  EXPECT_EQ(LastPresent(), (plat::CanvasRect{0, 0, 10, 2}));
  // A soft mask of one row of two cells.
  Mask(2, 1, {0, 1});
  At(0);
  Freeze();
  ASSERT_EQ(WipeSoftMaskStart(kWnd, &s_, 100, 0, nullptr, 0, &mask_, 0, 255, ColorRef(0)), 1);
  At(100);
  ASSERT_EQ(Step(WipeSoftMaskStep), 0);
  ExpectSurface(NewFn(), "one row");
}

TEST_F(WipeTest, MasksWithoutCellsAreRefusedAtStart) {
  Make(6, 4);
  WipeMask empty;
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    // Each refusal drops the held picture, so the next round has to freeze again. Otherwise the
    // start would return 0 for want of a picture and the mask would not be tested.
    Freeze();
    int r = 0;
    switch (kind) {
      case 0:
        r = WipeTileStart(kWnd, &s_, 100, 0, nullptr, 0, &empty, 0);
        break;
      case 1:
        r = WipePatternStart(kWnd, &s_, 100, 0, nullptr, 0, &empty, 0);
        break;
      case 2:
        r = WipeSoftMaskStart(kWnd, &s_, 100, 0, nullptr, 0, &empty, 0, 9, ColorRef(0));
        break;
      default:
        // This round passes no mask at all, while the others pass a mask record that was never
        // created. Both must be refused.
        r = WipeSoftPatternStart(kWnd, &s_, 100, 0, nullptr, 0, nullptr, 0, 9, ColorRef(0));
        break;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(ScrnHasImage(&s_), 0);  // the window shows the stage again
    EXPECT_EQ(s_.work, nullptr);
    EXPECT_EQ(Type(), 0u);
  }
}

// ---- soft kinds

uint8_t SoftA(uint8_t a, uint8_t nw, uint8_t old) { return static_cast<uint8_t>(Mul(a, nw) + Mul(255 - a, old)); }
// Below 128 the old picture turns into the colour, from there on the colour turns into the new
// picture. At 127 the weights are 254 colour and 1 old, at 128 they are 255 colour and 0 new. At
// 255 the new picture has only 254, with 1 left to the colour, so a full alpha is not exactly the
// new picture.
uint8_t SoftC(uint8_t a, uint8_t nw, uint8_t old, uint8_t c) {
  if (a < 128) return static_cast<uint8_t>(Mul(2 * a, c) + Mul(255 - 2 * a, old));
  return static_cast<uint8_t>(Mul(2 * (a - 128), nw) + Mul(255 - 2 * (a - 128), c));
}

TEST_F(WipeTest, SoftMaskBlendsEachTileByItsAlpha) {
  Make(4, 2);                                                           // two cells of 2 x 2
  Mask(2, 1, {0, 10});                                                  // normalised to 0 and 255
  const ColorRef through = ColorRef(WIPE_THROUGH_COLOR | 0x00FF8040u);  // red 0x40, green 0x80, blue 0xFF
  // The colour's bytes in the order pixels store them: blue, green, red.
  const uint8_t ch[3] = {0xFF, 0x80, 0x40};
  for (int viaColour = 0; viaColour < 2; ++viaColour) {
    SCOPED_TRACE(viaColour ? "through the colour" : "plain");
    At(0);
    Freeze();
    // The progress runs to softness + 256 = 320, and the duration is set to the same number, so p
    // equals the time. A cell's alpha is (p - level) * 255 / softness, held within 0 to 255.
    ASSERT_EQ(WipeSoftMaskStart(kWnd, &s_, 320, 0, nullptr, 0, &mask_, 0, 64, viaColour ? through : ColorRef(0)), 1);
    EXPECT_EQ(Type(), WIPE_TYPE_TILE);
    auto want = [&](uint8_t a0, uint8_t a1) {
      return [=, this](int x, int y, int c) {
        const uint8_t a = x < 2 ? a0 : a1;
        return viaColour ? SoftC(a, New(x, y, c), Old(x, y, c), ch[c]) : SoftA(a, New(x, y, c), Old(x, y, c));
      };
    };
    At(32);  // p = 32 of 320: cell 0 alpha 32 * 255 / 64 = 127
    ASSERT_EQ(Step(WipeSoftMaskStep), 1);
    ExpectSurface(want(127, 0), "t 32");
    At(300);  // cell 1: (300 - 255) * 255 / 64 = 179
    ASSERT_EQ(Step(WipeSoftMaskStep), 1);
    // Cell 0 is long past its softness range and stays at 255, while cell 1 is part of the way
    // through its own. Through the colour even cell 0 keeps a trace of it, as SoftC(255) does.
    ExpectSurface(want(255, 179), "t 300");
    EXPECT_EQ(LastPresent(), (plat::CanvasRect{0, 0, 4, 2}));
    At(320);
    ASSERT_EQ(Step(WipeSoftMaskStep), 0);
    ExpectSurface(NewFn(), "end");
  }
}

TEST_F(WipeTest, SoftnessZeroActsAsOneAndATopLevelOfZeroIsNotScaled) {
  Make(4, 2);
  // Level 3 written without recomputing the maximum: the record says 0, so
  // the levels are taken as they stand.
  Mask(2, 1, {0, 0});
  // Goes to the memory directly and not through the mask's own lock and unlock, so the recorded
  // maximum stays 0. With a maximum of 3 this level would have been scaled to 255 and come up far
  // later.
  static_cast<uint8_t*>(plat::MemLock(mask_.levels))[1] = 3;
  plat::MemUnlock(mask_.levels);
  ASSERT_EQ(mask_.maxLevel, 0u);
  Freeze();
  ASSERT_EQ(WipeSoftMaskStart(kWnd, &s_, 257, 0, nullptr, 0, &mask_, 0, 0, ColorRef(0)), 1);  // range 1 + 256
  At(3);  // p = 3: cell 0 full, cell 1 (level 3) not yet
  ASSERT_EQ(Step(WipeSoftMaskStep), 1);
  ExpectSurface([this](int x, int y, int c) { return x < 2 ? New(x, y, c) : Old(x, y, c); }, "t 3");
  At(4);  // p = 4: (4 - 3) * 255 / 1
  ASSERT_EQ(Step(WipeSoftMaskStep), 1);
  ExpectSurface(NewFn(), "t 4");
}

TEST_F(WipeTest, SoftPatternBlendsEachPixelByItsPatternCell) {
  Make(6, 4);
  Mask(2, 2, {0, 1, 2, 3});  // normalised 0, 85, 170, 255
  Freeze();
  // Softness 255 gives a range of 511, equal to the duration, so p is the time. The alpha factor
  // 255 / 255 drops out, which leaves p - level: at 100 that is 100, 15 and two negative values
  // held at 0.
  ASSERT_EQ(WipeSoftPatternStart(kWnd, &s_, 511, 0, nullptr, 0, &mask_, 0, 255, ColorRef(0)), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_SOFT_PATTERN);
  At(100);  // p = 100: alphas 100, 15, 0, 0
  ASSERT_EQ(Step(WipeSoftPatternStep), 1);
  const uint8_t alphas[4] = {100, 15, 0, 0};
  // The mask repeats every two pixels both ways, so a cell covers single pixels here. The tile
  // kinds stretch it over the whole picture instead.
  ExpectSurface([&](int x, int y, int c) { return SoftA(alphas[(y % 2) * 2 + x % 2], New(x, y, c), Old(x, y, c)); },
                "t 100");
  // Inverted through black: levels 255, 170, 85, 0.
  At(0);
  Freeze();
  ASSERT_EQ(WipeSoftPatternStart(kWnd, &s_, 511, 0, nullptr, 0, &mask_, 1, 255, ColorRef(WIPE_THROUGH_COLOR)), 1);
  At(300);  // alphas 45, 130, 215, 255
  ASSERT_EQ(Step(WipeSoftPatternStep), 1);
  const uint8_t inv[4] = {45, 130, 215, 255};
  ExpectSurface([&](int x, int y, int c) { return SoftC(inv[(y % 2) * 2 + x % 2], New(x, y, c), Old(x, y, c), 0); },
                "inverted t 300");
}

TEST_F(WipeTest, SoftAndColourKindsRefuseEightBitSurfaces) {
  Make(8, 4, 8);
  Mask(2, 2, {0, 1, 2, 3});
  const ColorRef c = MakeColorRef(1, 2, 3);
  // An 8-bit pixel is an index into a colour table, and a weighted mean of two indices would name
  // an unrelated colour. These five kinds compute such means, so they must refuse the surface.
  const std::vector<std::function<int()>> starts = {
      [&] { return WipeSoftMaskStart(kWnd, &s_, 100, 0, nullptr, 0, &mask_, 0, 9, ColorRef(0)); },
      [&] { return WipeSoftPatternStart(kWnd, &s_, 100, 0, nullptr, 0, &mask_, 0, 9, ColorRef(0)); },
      [&] { return WipeColorThroughStart(kWnd, &s_, 100, 0, nullptr, 0, c); },
      [&] { return WipeColorOutStart(kWnd, &s_, 100, 0, nullptr, 0, c); },
      [&] { return WipeColorInStart(kWnd, &s_, 100, 0, nullptr, 0, c); },
  };
  for (size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(i);
    // Needed in each round, as the refusal before it dropped the picture.
    Freeze();
    EXPECT_EQ(starts[i](), 0);
    EXPECT_EQ(ScrnHasImage(&s_), 0);
    EXPECT_EQ(s_.flags, 0u);
  }
}

// ---- pattern threshold

TEST_F(WipeTest, PatternCopiesPixelsAtOrBelowTheProgress) {
  Mask(2, 2, {0, 1, 2, 3});
  for (int bpp : {24, 8}) {
    for (int invert = 0; invert < 2; ++invert) {
      SCOPED_TRACE(testing::Message() << bpp << " bits, invert " << invert);
      Make(5, 3, bpp);
      At(0);
      Freeze();
      // The top level is 3 and the duration 300, so p = t / 100, rounded down. Unlike the tiles, a
      // pixel is new when its level is at or below p.
      ASSERT_EQ(WipePatternStart(kWnd, &s_, 300, 0, nullptr, 0, &mask_, invert), 1);
      EXPECT_EQ(Type(), WIPE_TYPE_PATTERN);
      auto want = [&](uint32_t p) {
        return [this, p, invert](int x, int y, int c) {
          uint32_t l = (y % 2) * 2 + x % 2;
          if (invert) l = 3 - l;
          return l <= p ? New(x, y, c) : Old(x, y, c);
        };
      };
      At(99);  // p = 0
      ASSERT_EQ(Step(WipePatternStep), 1);
      // Level 0 already meets 0 <= 0 here, yet the old picture must still stand: a step whose
      // progress has not grown draws nothing. Level 0 appears together with level 1 at t 100.
      ExpectSurface(OldFn(), "t 99");
      At(100);
      ASSERT_EQ(Step(WipePatternStep), 1);
      ExpectSurface(want(1), "t 100");
      At(299);
      ASSERT_EQ(Step(WipePatternStep), 1);
      ExpectSurface(want(2), "t 299");
      At(300);
      ASSERT_EQ(Step(WipePatternStep), 0);
      ExpectSurface(NewFn(), "end");
    }
  }
}

// ---- slide, wipe, push and squeeze

// Where a pixel of the surface comes from after a step at progress p, along
// the mode's axis of length n: the old or the new picture, and the position.
struct From {
  // False means the pixel comes from the old picture.
  bool fromNew;
  // Position along the mode's axis in the source picture. The other coordinate is the same in
  // source and surface.
  int at;
};
using SlideFn = From (*)(int i, int p, int n);

struct SlideCase {
  int mode;
  SlideFn from;
  // q is the progress of the previous step and 0 before the first one. Where one picture stands
  // still, the pixels that already show its final content need no repainting, which is why q
  // limits the rectangle.
  int present;  // 0 whole, 1 [0, p), 2 [n - p, n), 3 [0, n - q), 4 [q, n), 5 [n - p, n - q), 6 [q, p)
};

// The modes come in groups of four. In 0 to 3 the new picture slides in over a resting old one, in
// 4 to 7 the old one slides off a resting new one, and in 8 to 11 both rest and only the border
// moves. In 12 to 15 the new picture pushes the old one out, and in 16 to 19 the two are squeezed
// and stretched to share the length.
const SlideCase kSlides[] = {
    {0,
     [](int i, int p, int n) {
       // With n = 10 and p = 5, position 0 takes column 5 of the new picture and position 4 takes
       // column 9, so its far edge leads on the way in.
       return i < p ? From{true, i + n - p} : From{false, i};
     },
     1},
    {1,
     [](int i, int p, int n) {
       return i >= n - p ? From{true, i - (n - p)} : From{false, i};
     },
     2},
    {2,
     [](int i, int p, int n) {
       return i < p ? From{true, i + n - p} : From{false, i};
     },
     1},
    {3,
     [](int i, int p, int n) {
       return i >= n - p ? From{true, i - (n - p)} : From{false, i};
     },
     2},
    {4,
     [](int i, int p, int n) {
       // With n = 10 and p = 8 only positions 0 and 1 still show the old picture, its columns 8
       // and 9. The rest is the new picture in its final place.
       return i < n - p ? From{false, i + p} : From{true, i};
     },
     3},
    {5,
     [](int i, int p, int) {
       return i >= p ? From{false, i - p} : From{true, i};
     },
     4},
    {6,
     [](int i, int p, int n) {
       return i < n - p ? From{false, i + p} : From{true, i};
     },
     3},
    {7,
     [](int i, int p, int) {
       return i >= p ? From{false, i - p} : From{true, i};
     },
     4},
    {8,
     [](int i, int p, int n) {
       return From{i >= n - p, i};
     },
     5},
    {9,
     [](int i, int p, int) {
       return From{i < p, i};
     },
     6},
    {10,
     [](int i, int p, int n) {
       return From{i >= n - p, i};
     },
     5},
    {11,
     [](int i, int p, int) {
       return From{i < p, i};
     },
     6},
    {12,
     [](int i, int p, int n) {
       return i < n - p ? From{false, i + p} : From{true, i - (n - p)};
     },
     0},
    {13,
     [](int i, int p, int n) {
       return i >= p ? From{false, i - p} : From{true, i + n - p};
     },
     0},
    {14,
     [](int i, int p, int n) {
       return i < n - p ? From{false, i + p} : From{true, i - (n - p)};
     },
     0},
    {15,
     [](int i, int p, int n) {
       return i >= p ? From{false, i - p} : From{true, i + n - p};
     },
     0},
    {16,
     [](int i, int p, int n) {
       // With n = 10 and p = 8 the old picture shrinks to its columns 0 and 5, and the new one
       // fills eight positions from columns 0, 1, 2, 3, 5, 6, 7 and 8. Neither division can meet a
       // zero: a position inside a band means that the band is not empty.
       return i < n - p ? From{false, n * i / (n - p)} : From{true, n * (i - (n - p)) / p};
     },
     0},
    {17,
     [](int i, int p, int n) {
       return i < p ? From{true, n * i / p} : From{false, n * (i - p) / (n - p)};
     },
     0},
    {18,
     [](int i, int p, int n) {
       return i < n - p ? From{false, n * i / (n - p)} : From{true, n * (i - (n - p)) / p};
     },
     0},
    {19,
     [](int i, int p, int n) {
       return i < p ? From{true, n * i / p} : From{false, n * (i - p) / (n - p)};
     },
     0},
};

TEST_F(WipeTest, SlideModes) {
  constexpr int W = 10, H = 6;
  for (const int bpp : {24, 8}) {
    for (const SlideCase& sc : kSlides) {
      SCOPED_TRACE(testing::Message() << "mode " << sc.mode << ", " << bpp << " bits");
      // Modes 0, 1, 4, 5 and so on run along x, and 2, 3, 6, 7 and so on along y. The axis
      // alternates in pairs.
      const bool onX = (sc.mode / 2) % 2 == 0;
      const int n = onX ? W : H;
      Make(W, H, bpp);
      At(0);
      Freeze();
      ASSERT_EQ(WipeSlideStart(kWnd, &s_, 100, 0, nullptr, 0, sc.mode), 1);
      EXPECT_EQ(Type(), WIPE_TYPE_SLIDE);
      int q = 0;
      // Two steps are needed to tell q from 0. In mode 8 the second step goes from q = 5 to p = 8
      // and presents only columns 2 to 4.
      for (uint32_t t : {50u, 80u}) {
        SCOPED_TRACE(t);
        At(t);
        ASSERT_EQ(Step(WipeSlideStep), 1);
        // Rounds down as the step does: along the height of 6, t 80 gives 4.8 and so p = 4.
        const int p = n * static_cast<int>(t) / 100;
        ExpectSurface(
            [&](int x, int y, int c) {
              const From f = sc.from(onX ? x : y, p, n);
              const int fx = onX ? f.at : x, fy = onX ? y : f.at;
              return f.fromNew ? New(fx, fy, c) : Old(fx, fy, c);
            },
            "after the step");
        int a = 0, b = n;
        switch (sc.present) {
          case 1:
            b = p;
            break;
          case 2:
            a = n - p;
            break;
          case 3:
            b = n - q;
            break;
          case 4:
            a = q;
            break;
          case 5:
            a = n - p, b = n - q;
            break;
          case 6:
            a = q, b = p;
            break;
          default:
            break;
        }
        const plat::CanvasRect want = onX ? plat::CanvasRect{a, 0, b, H} : plat::CanvasRect{0, a, W, b};
        EXPECT_EQ(LastPresent(), want);
        if (bpp == 24) ExpectFrontIsSurface();
        q = p;
      }
      At(100);
      ASSERT_EQ(Step(WipeSlideStep), 0);
      ExpectSurface(NewFn(), "end");
    }
  }
}

TEST_F(WipeTest, SlideModeOutsideTheTableFails) {
  Make(10, 6);
  // The values just outside the valid range 0 to 19. The picture is dropped on refusal, so each
  // round freezes anew.
  for (int mode : {-1, 20}) {
    Freeze();
    EXPECT_EQ(WipeSlideStart(kWnd, &s_, 100, 0, nullptr, 0, mode), 0);
    EXPECT_EQ(ScrnHasImage(&s_), 0);
  }
}

TEST_F(WipeTest, StretchedSurfacePresentsTheWhole) {
  Make(10, 6);
  Freeze();
  ScrnResize(0, &s_, 20, 12);
  ASSERT_EQ(WipeSlideStart(kWnd, &s_, 100, 0, nullptr, 0, 9), 1);
  At(50);
  ASSERT_EQ(Step(WipeSlideStep), 1);
  // Mode 9 would present only columns 0 to 4 of an unstretched surface. The rectangle here is in
  // window size, 20 x 12, and not in the surface's 10 x 6.
  EXPECT_EQ(LastPresent(), (plat::CanvasRect{0, 0, 20, 12}));
}

// ---- cross-fade

TEST_F(WipeTest, CrossFadeWeighsNewAgainstOld) {
  Make(6, 4);
  old_ = Pic(Const(0));
  new_ = Pic(Const(255));
  Freeze();
  // The duration equals the top progress of 255, so p is simply the time in both halves of this
  // test.
  ASSERT_EQ(WipeCrossFadeStart(kWnd, &s_, 255, 0, nullptr, 0), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_CROSS_FADE);
  At(128);  // white over black at p = 128
  ASSERT_EQ(Step(WipeCrossFadeStep), 1);
  ExpectSurface(Const(128), "white over black");

  old_ = Pic(OldPx);
  new_ = Pic(NewPx);
  At(0);
  Freeze();
  ASSERT_EQ(WipeCrossFadeStart(kWnd, &s_, 255, 0, nullptr, 0), 1);
  At(100);
  ASSERT_EQ(Step(WipeCrossFadeStep), 1);
  // The two products are divided separately and both round down, so the sum may fall one short: at
  // p 100 with both bytes 1 it is 0 + 0. Adding before dividing would not give the same bytes.
  ExpectSurface([this](int x, int y, int c) { return uint8_t(100 * New(x, y, c) / 255 + 155 * Old(x, y, c) / 255); },
                "p 100");
  EXPECT_EQ(LastPresent(), (plat::CanvasRect{0, 0, 6, 4}));
  ExpectFrontIsSurface();
}

// The run over every pair of new and old bytes at a spread of progresses,
// against the formula; the length leaves a tail shorter than a word, and
// tables that are not the formula's are still applied byte by byte.
TEST(WipeCrossFadeRunTest, EveryBytePairAgainstTheFormula) {
  // The low byte of the index is the new value and the next byte the old one, so 65536 indices
  // meet each pair once. The five extra bytes repeat the first pairs and form the tail.
  constexpr uint32_t kBytes = 65536 + 5;
  std::vector<uint8_t> nw(kBytes), old(kBytes), dst(kBytes);
  for (uint32_t i = 0; i < kBytes; ++i) {
    nw[i] = static_cast<uint8_t>(i);
    old[i] = static_cast<uint8_t>(i >> 8);
  }
  for (uint32_t p : {0u, 1u, 2u, 63u, 127u, 128u, 129u, 200u, 253u, 254u, 255u}) {
    CrossFadeWeights w;
    CrossFadeWeightsFill(&w, p);
    WipeCrossFadeRun(dst.data(), kBytes, nw.data(), old.data(), w);
    uint32_t wrong = 0;
    // Adds 1 for each wrong byte, so a failure reports one count per progress instead of thousands
    // of lines.
    for (uint32_t i = 0; i < kBytes; ++i) wrong += dst[i] != p * nw[i] / 255 + (255 - p) * old[i] / 255;
    EXPECT_EQ(wrong, 0u) << "p " << p;
  }
  // The old picture's weights stay 0 and the new one's are turned round, so the result must be 255
  // - new. A run that worked from a progress value instead of the tables would fail here.
  CrossFadeWeights negative{};
  for (uint32_t v = 0; v < 256; ++v) negative.weightNew[v] = static_cast<uint8_t>(255 - v);
  WipeCrossFadeRun(dst.data(), kBytes, nw.data(), old.data(), negative);
  for (uint32_t i = 0; i < kBytes; ++i)
    if (dst[i] != 255 - nw[i]) FAIL() << "byte " << i;
}

// ---- fades through, out and in

TEST_F(WipeTest, FadeThroughBlackOrWhiteInTwoPhases) {
  for (int black : {1, 0}) {
    SCOPED_TRACE(black ? "black" : "white");
    Make(6, 4);
    At(0);
    Freeze();
    ASSERT_EQ(WipeFadeThroughStart(kWnd, &s_, 100, 0, nullptr, 0, black), 1);
    EXPECT_EQ(Type(), WIPE_TYPE_FADE_THROUGH);
    At(50);  // p = 127, from the old picture
    ASSERT_EQ(Step(WipeFadeThroughStep), 1);
    ExpectSurface(
        [&](int x, int y, int c) {
          const uint32_t b = Old(x, y, c);
          // p = 127 leaves 128 of 255 for the old picture. A byte of 100 becomes 100 * 128 / 255 =
          // 50 on the way to black, and 100 + 155 * 127 / 255 = 177 on the way to white.
          return uint8_t(black ? b * 128 / 255 : b + (255 - b) * 127 / 255);
        },
        "phase 0");
    At(100);
    ASSERT_EQ(Step(WipeFadeThroughStep), 1);
    ExpectSurface(Const(black ? 0 : 255), "between the phases");
    // The step that ends phase 0 restarts the time and the progress, so phase 1 again runs a full
    // 100 ms.
    EXPECT_EQ(s_.startTick, kT0 + 100);
    EXPECT_EQ(s_.progress, 0u);
    At(150);  // p = 127, from the new picture
    ASSERT_EQ(Step(WipeFadeThroughStep), 1);
    ExpectSurface(
        [&](int x, int y, int c) {
          const uint32_t b = New(x, y, c);
          // The same sums the other way round: 127 is now the share of the new picture, and 128
          // the distance still left to white.
          return uint8_t(black ? b * 127 / 255 : b + (255 - b) * 128 / 255);
        },
        "phase 1");
    At(200);
    ASSERT_EQ(Step(WipeFadeThroughStep), 0);
    ExpectSurface(NewFn(), "end");
  }
}

TEST_F(WipeTest, FadeThroughWhiteFinishedAtOnceShowsWhiteFirst) {
  Make(6, 4);
  Freeze();
  ASSERT_EQ(WipeFadeThroughStart(kWnd, &s_, 300, 0, nullptr, 0, 0), 1);
  // The first call may end only the first phase, so the full white is really shown in the window
  // before the second call brings the new picture.
  ASSERT_EQ(Step(WipeFadeThroughStep, 1), 1);
  ExpectSurface(Const(255), "first call");
  ExpectFrontIsSurface();
  ASSERT_EQ(Step(WipeFadeThroughStep, 1), 0);
  ExpectSurface(NewFn(), "second call");
}

TEST_F(WipeTest, FadeOutFillsTheSurfaceAndTheCallersPicture) {
  for (int black : {1, 0}) {
    SCOPED_TRACE(black ? "black" : "white");
    Make(6, 4);
    At(0);
    Freeze();
    ASSERT_EQ(WipeFadeOutStart(kWnd, &s_, 100, 0, nullptr, 0, black), 1);
    EXPECT_EQ(Type(), black ? WIPE_TYPE_FADE_OUT_BLACK : WIPE_TYPE_FADE_OUT_WHITE);
    At(50);
    ASSERT_EQ(Step(WipeFadeOutStep), 1);
    ExpectSurface(
        [&](int x, int y, int c) {
          const uint32_t b = Old(x, y, c);
          return uint8_t(black ? b * 128 / 255 : b + (255 - b) * 127 / 255);
        },
        "t 50");
    At(100);
    ASSERT_EQ(Step(WipeFadeOutStep), 0);
    ExpectSurface(Const(black ? 0 : 255), "end");
    // The caller's picture must hold the fill as well, so that showing it afterwards does not
    // bring the new picture back. Only the pixel bytes are checked, not the row padding.
    for (int y = 0; y < s_.height; ++y)
      for (int x = 0; x < s_.width * 3; ++x) ASSERT_EQ(new_[y * s_.stride + x], black ? 0 : 255);
    EXPECT_EQ(s_.flags, 0u);
    ExpectFrontIsSurface();
  }
}

TEST_F(WipeTest, FadeInTakesOverIdleOrFilledSurfaces) {
  Make(6, 4);
  // Filled white by a freeze, then faded in from black: the colour switches.
  ASSERT_EQ(ScrnFillBlackWhite(&s_, nullptr, 0, 0), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_WHITE);
  EXPECT_EQ(ScrnHasImage(&s_), 1);
  ExpectSurface(Const(255), "filled white");
  EXPECT_EQ(plat::headless::CanvasPresentCount(), 0u);  // a fill paints nothing
  // No Freeze is needed: the fill leaves the surface holding a picture. The start replaces the
  // white by black at once and presents it, before any step.
  ASSERT_EQ(WipeFadeInStart(kWnd, &s_, 100, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_BLACK);
  ExpectSurface(Const(0), "start");
  ExpectFrontIsSurface();
  At(50);
  ASSERT_EQ(Step(WipeFadeInStep), 1);
  ExpectSurface([this](int x, int y, int c) { return uint8_t(New(x, y, c) * 127 / 255); }, "black t 50");
  At(100);
  ASSERT_EQ(Step(WipeFadeInStep), 0);
  ExpectSurface(NewFn(), "end");

  // From white, over an idle frozen picture.
  At(0);
  Freeze();
  ASSERT_EQ(WipeFadeInStart(kWnd, &s_, 100, 0, nullptr, 0, 0), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_WHITE);
  At(50);
  ASSERT_EQ(Step(WipeFadeInStep), 1);
  ExpectSurface(
      [this](int x, int y, int c) {
        const uint32_t b = New(x, y, c);
        // 128 is 255 - 127, the part of the way to white that is left at half time.
        return uint8_t(b + (255 - b) * 128 / 255);
      },
      "white t 50");

  // Another running kind: refused, and the picture is dropped.
  At(0);
  Freeze();
  ASSERT_EQ(WipeCrossFadeStart(kWnd, &s_, 100, 0, nullptr, 0), 1);
  // Unlike the other starts, a fade in does not replace a different running kind.
  EXPECT_EQ(WipeFadeInStart(kWnd, &s_, 100, 0, nullptr, 0, 1), 0);
  EXPECT_EQ(ScrnHasImage(&s_), 0);
  EXPECT_EQ(s_.work, nullptr);
}

TEST_F(WipeTest, AFilledSurfaceReadsAsFrozenAndAsAFadeInOfNoTime) {
  Make(6, 4);
  Mask(2, 2, {0, 1, 2, 3});
  // As a frozen picture: any kind starts from it.
  ASSERT_EQ(ScrnFillBlackWhite(&s_, nullptr, 0, 1), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_BLACK);
  // A black or white type alone does not count as a running transition that stands in the way, so
  // the tile start accepts the filled picture as its old one.
  ASSERT_EQ(WipeTileStart(kWnd, &s_, 100, 0, nullptr, 0, &mask_, 0), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_TILE);
  At(100);
  ASSERT_EQ(Step(WipeTileStep), 0);
  // As a fade in: its step finishes at once.
  ASSERT_EQ(ScrnFillBlackWhite(&s_, nullptr, 0, 0), 1);
  // The clock has not moved since the fill. The step takes the fill's type for its own, finds no
  // duration to wait for and shows the new picture.
  ASSERT_EQ(Step(WipeFadeInStep), 0);
  ExpectSurface(NewFn(), "fill then fade-in step");
  EXPECT_EQ(s_.flags, 0u);
  // A colour fill keeps the type.
  Freeze();
  ASSERT_EQ(WipeSlideStart(kWnd, &s_, 100, 0, nullptr, 0, 0), 1);
  ASSERT_EQ(ScrnFillColor(&s_, nullptr, 0, MakeColorRef(1, 2, 3)), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_SLIDE);
  // The colour is red 1, green 2, blue 3, and byte 0 of a pixel is blue, so byte c holds 3 - c.
  ExpectSurface([](int, int, int c) { return uint8_t(3 - c); }, "colour fill");
}

// ---- colour kinds

TEST_F(WipeTest, ColourOutInAndThrough) {
  const ColorRef colour = MakeColorRef(200, 100, 50);
  const uint32_t ch[3] = {50, 100, 200};  // blue, green, red
  auto out = [&](uint32_t p) {
    // Colour and old picture are divided separately, as in the cross-fade. At p 127 a blue share
    // of 50 adds 50 * 127 / 255 = 24. The captures are copies, because the returned function
    // outlives p.
    return [=, this](int x, int y, int c) { return uint8_t(ch[c] * p / 255 + Old(x, y, c) * (255 - p) / 255); };
  };
  auto in = [&](uint32_t p) {
    return [=, this](int x, int y, int c) { return uint8_t(ch[c] * (255 - p) / 255 + New(x, y, c) * p / 255); };
  };
  auto filled = [&](int, int, int c) { return uint8_t(ch[c]); };

  Make(5, 3);
  Freeze();
  ASSERT_EQ(WipeColorOutStart(kWnd, &s_, 100, 0, nullptr, 0, colour), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_COLOR_OUT);
  At(50);
  ASSERT_EQ(Step(WipeColorOutStep), 1);
  ExpectSurface(out(127), "out t 50");
  At(100);
  ASSERT_EQ(Step(WipeColorOutStep), 0);
  ExpectSurface(filled, "out end");
  for (int c = 0; c < 3; ++c) EXPECT_EQ(new_[c], ch[c]);
  EXPECT_EQ(s_.flags, 0u);

  // The colour-out end has filled new_, so the pictures are rebuilt before a kind that shows the
  // new one.
  Make(5, 3);
  At(0);
  Freeze();
  ASSERT_EQ(WipeColorInStart(kWnd, &s_, 100, 0, nullptr, 0, colour), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_COLOR_IN);
  ExpectSurface(filled, "in start");
  At(50);
  ASSERT_EQ(Step(WipeColorInStep), 1);
  ExpectSurface(in(127), "in t 50");
  At(100);
  ASSERT_EQ(Step(WipeColorInStep), 0);
  ExpectSurface(NewFn(), "in end");

  At(0);
  Freeze();
  ASSERT_EQ(WipeColorThroughStart(kWnd, &s_, 100, 0, nullptr, 0, colour), 1);
  EXPECT_EQ(Type(), WIPE_TYPE_COLOR_THROUGH);
  At(50);
  ASSERT_EQ(Step(WipeColorThroughStep), 1);
  ExpectSurface(out(127), "through phase 0");
  At(100);
  ASSERT_EQ(Step(WipeColorThroughStep), 1);
  ExpectSurface(filled, "through between");
  At(175);
  ASSERT_EQ(Step(WipeColorThroughStep), 1);
  // 75 ms into the second phase: 255 * 75 / 100 = 191, rounded down.
  ExpectSurface(in(191), "through phase 1");
  At(200);
  ASSERT_EQ(Step(WipeColorThroughStep), 0);
  ExpectSurface(NewFn(), "through end");
}

// ---- 8 bits

TEST_F(WipeTest, EightBitTransitionsShowThroughTheColourTable) {
  Make(8, 2, 8);
  RGBQUAD colours[256] = {};
  // The three channels differ, so a swapped order is noticed: index 200 gives blue 200, green 55
  // and red 100.
  for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
  Mask(2, 1, {0, 1});
  Freeze();
  ASSERT_EQ(WipeTileStart(kWnd, &s_, 100, 0, colours, 256, &mask_, 0), 1);
  At(100);
  // Called directly, because the fixture's Step passes no colour table and the window needs this
  // one to turn indices into colours.
  ASSERT_EQ(WipeTileStep(kWnd, &s_, new_.data(), 0, colours, 256, 0), 0);
  plat::CanvasRead(kWnd, [&](const plat::CanvasPicture& f) {
    for (int x = 0; x < 8; ++x) {
      // The surface holds indices and the window 24-bit colours, so the expected pixel is the
      // table entry of the new index. Row 1 is read, which also checks the step from row to row.
      const RGBQUAD& c = colours[New(x, 1, 0)];
      EXPECT_EQ(f.bits[f.stride + x * 3], c.rgbBlue);
      EXPECT_EQ(f.bits[f.stride + x * 3 + 1], c.rgbGreen);
      EXPECT_EQ(f.bits[f.stride + x * 3 + 2], c.rgbRed);
    }
  });
}

// ---- kernels

TEST(WipeKernelTest, FillAndStretch) {
  uint8_t px[2 * 8] = {};
  PixFillColorRef(px, 24, 2, 2, 8, MakeColorRef(0x11, 0x22, 0x33));
  EXPECT_EQ(px[0], 0x33);
  EXPECT_EQ(px[1], 0x22);
  EXPECT_EQ(px[2], 0x11);
  EXPECT_EQ(px[6], 0);  // padding untouched
  // Row 1 starts at byte 8, and its second pixel ends at byte 8 + 5 with red.
  EXPECT_EQ(px[8 + 5], 0x11);
  PixFillColorRef(px, 8, 2, 2, 8, MakeColorRef(0x44, 0, 0));
  // At 8 bits the lowest byte of the colour, its red part, is written as the index. Byte 9 is the
  // second pixel of row 1.
  EXPECT_EQ(px[9], 0x44);

  // Nearest neighbour: band column j of width n takes source column w * j / n.
  const uint8_t src[4] = {10, 20, 30, 40};
  uint8_t dst[4] = {};
  // A band of width 3 that starts at column 1 takes source columns 4 * 0 / 3 = 0, 4 * 1 / 3 = 1
  // and 4 * 2 / 3 = 2. Column 0 lies outside the band and must keep its 0.
  WipeStretchX(dst, src, 4, 1, 4, 1, 1, 3);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[1], 10);
  EXPECT_EQ(dst[2], 20);
  EXPECT_EQ(dst[3], 30);
  // With n = 0 the column formula would divide by zero, so an empty band has to return without
  // computing or writing anything.
  WipeStretchX(dst, src, 4, 1, 4, 1, 0, 0);  // an empty band
  EXPECT_EQ(dst[1], 10);
}

}  // namespace
}  // namespace gfx
