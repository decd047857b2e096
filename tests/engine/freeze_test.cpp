// The frozen screen and the transition dispatcher over a real stage and
// screen surface drawing to a headless window, on the manual clock. Each
// effect number is run through ScreenWipe and again through the library
// transition it should pick, and the presented frames must agree.
#include "engine/freeze.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "gfx/screen.h"
#include "gfx/wipe.h"
#include "platform/canvas.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "restable_fixture.h"
#include "support/canvas_read.h"

namespace enginetest {
namespace {

constexpr plat::Hwnd kWnd = 7;
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;  // 0x00RRGGBB

using Frames = std::vector<std::vector<uint8_t>>;
using qztest::FrameBits;

// Each effect test goes through Transit, which freezes red, composes blue behind it, runs a
// callback and returns the presented frames. Reference passes the bare library calls through the
// same steps, so its frames can be compared one by one with those of ScreenWipe. The engine's
// globals borrow surface_, so SetUp connects the two and TearDown has to disconnect them before
// the surface goes.
class FreezeTest : public ObjTest {
 protected:
  void SetUp() override {
    ObjTest::SetUp();
    stage_.hwnd = kWnd;  // the stage presents to the window
    ASSERT_TRUE(plat::CanvasResize(kWnd, kW, kH));
    ASSERT_EQ(gfx::ScrnCreate(kWnd, 0, 0, kW, kH, 24, &surface_), 1);
    engine::SysScreen = &surface_;
    engine::SprtFxGraphicMutex = plat::MutexCreate();
    // Starts at -1 so that the 0 expected below proves the call wrote it.
    int32_t site = -1;
    ASSERT_EQ(engine::ScreenEffectsInit(&site), 1);
    EXPECT_EQ(site, 0);
    engine::DrawRect = {0, 0, kW, kH};
    // A transition presents about one frame per 5 ms step, so a 100 ms run needs over twenty kept
    // frames. TearDown sets the limit back to 8.
    plat::headless::CanvasFramesKeep(1000);
    SetScene(kRed);
    // The red scene is set before the records are cleared, so a test that counts presents starts
    // from zero.
    plat::headless::CanvasRecordsClear();
  }
  // Undoes SetUp from the inside out. The effects' sprites are linked into the layer lists of
  // ObjTest, so they go before the base class is torn down, and the screen pointer is cleared
  // before its surface is destroyed.
  void TearDown() override {
    engine::ScreenEffectsFree();
    engine::SysScreen = nullptr;
    gfx::ScrnDestroy(&surface_);
    // The exchange empties the global in the same step that takes the handle, so no destroyed
    // mutex stays reachable through it.
    plat::MutexDestroy(engine::SprtFxGraphicMutex.exchange(nullptr));
    plat::CanvasRemove(kWnd);
    plat::headless::CanvasRecordsClear();
    plat::headless::CanvasFramesKeep(8);
    ObjTest::TearDown();
  }

  // The scene: the base box in one colour, drawn at once when the stage composes.
  void SetScene(uint32_t rgb) { gfx::SprtSetBoxColor(1, &base_, gfx::Rgb(rgb), &stage_, heads_); }

  // A pixel of a frame as 0x00RRGGBB.
  static uint32_t At(const std::vector<uint8_t>& bits, int32_t x, int32_t y) {
    return qztest::FrameBitsPixel(bits, kW, x, y);
  }
  static uint32_t Window(int32_t x, int32_t y) { return qztest::CanvasPixel(kWnd, x, y); }

  // Fills a mask's cells from f(x, y).
  static void FillMask(gfx::WipeMask* m, const std::function<uint8_t(uint32_t, uint32_t)>& f) {
    uint8_t* c = gfx::WipeMaskLock(m);
    // A fatal assertion leaves this helper but not the test that called it; the test runs on with
    // the mask unfilled and is marked as failed.
    ASSERT_NE(c, nullptr);
    // Cells lie row by row without padding: in a mask 8 wide, x = 3, y = 2 is cell 2 * 8 + 3 = 19.
    for (uint32_t y = 0; y < m->height; ++y)
      for (uint32_t x = 0; x < m->width; ++x) c[y * m->width + x] = f(x, y);
    gfx::WipeMaskUnlock(m);
  }

  // Red frozen, blue composed behind, then `run`; the frames presented.
  Frames Transit(const std::function<void()>& run) {
    // Both runs of a comparison must start at the same tick, or their steps would fall at
    // different times. Tests subtract this 500000 to get the time a transition took.
    plat::ClockSet(500000);
    // An earlier run in the same test leaves the scene blue, so red is set again before the
    // freeze.
    SetScene(kRed);
    // EXPECT is used because a fatal gtest assertion needs a function that returns void.
    EXPECT_EQ(engine::ScreenFreeze(), 1);
    SetScene(kBlue);
    // Drops whatever was presented up to here, so that frame 0 is the first picture `run`
    // presents.
    plat::headless::CanvasRecordsClear();
    run();
    return FrameBits();
  }

  // The library transition itself, run the way the dispatcher should run it.
  Frames Reference(const std::function<int()>& start, gfx::WipeStepFn step) {
    return Transit([&] {
      // The step reads the stage's picture as the new scene, so the stage must compose blue before
      // the transition starts. Presenting is then held back, so that the window shows the
      // transition's own frames and not the finished scene.
      gfx::StageSuspend(0, 0, gfx::STAGE_NO_COMPOSE, &stage_, heads_);
      gfx::StageSuspend(0, 1, gfx::STAGE_NO_PRESENT, &stage_, heads_);
      if (start()) {
        // The sleep comes before the step and moves the manual clock, so the first step sees 5 ms
        // elapsed. A step returns 1 while the transition is still running. When the start returns
        // 0 the loop is skipped altogether.
        do plat::SleepMs(5);
        while (step(kWnd, &surface_, stage_.picture.locked, stage_.hpalette, stage_.colours, 0, 0) == 1);
      }
      // Transit froze through the engine, so the engine's flag is lowered by hand here, and the
      // next Transit finds the same state that a ScreenWipe run leaves.
      engine::ScreenFrozen = 0;
      gfx::ScrnClearImage(&surface_);
      // Lifts both holds at once. With the window given, the stage also presents the new scene,
      // which adds the last frame; the calls with 0 above present nothing.
      gfx::StageSuspend(kWnd, 0, 3, &stage_, heads_);
    });
  }

  gfx::ScrnSurface surface_;
};

// ---- freeze and unfreeze ------------------------------------------------------

TEST_F(FreezeTest, FreezeHoldsThePictureAndUnfreezeShowsTheNewScene) {
  EXPECT_EQ(engine::ScreenFreezeGet(), 0);
  ASSERT_EQ(engine::ScreenFreeze(), 1);
  EXPECT_EQ(engine::ScreenFreezeGet(), 1);
  EXPECT_EQ(gfx::ScrnHasImage(&surface_), 1);
  EXPECT_NE(stage_.flags & gfx::STAGE_NO_COMPOSE, 0u);
  // The surface holds the red stage; the scene changes unseen.
  EXPECT_EQ(surface_.bits[2], 0xFF);
  SetScene(kBlue);
  // Changing the scene while frozen must not reach the window, and Pixel, which reads the stage's
  // picture, must still find red.
  EXPECT_EQ(plat::headless::CanvasPresentCount(), 0u);
  EXPECT_EQ(Pixel(3, 3), kRed);
  // Raised by hand so that the check after the unfreeze shows it was cleared there.
  engine::RedrawPending = 1;
  ASSERT_EQ(engine::ScreenUnfreeze(kWnd), 1);
  EXPECT_EQ(engine::ScreenFreezeGet(), 0);
  EXPECT_EQ(gfx::ScrnHasImage(&surface_), 0);
  EXPECT_EQ(stage_.flags & 3u, 0u);
  EXPECT_EQ(engine::RedrawPending.load(), 0);
  EXPECT_EQ(Pixel(3, 3), kBlue);
  EXPECT_EQ(Window(10, 10), kBlue);
  auto p = plat::headless::CanvasPresents();
  // One present covering the whole window, so the new scene does not arrive in pieces.
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].rect, (plat::CanvasRect{0, 0, kW, kH}));
}

// The stage's picture turns blue although nothing is presented, so composing resumes whether or
// not there is a window to show it in.
TEST_F(FreezeTest, UnfreezeWithoutTargetComposesButPresentsNothing) {
  engine::ScreenFreeze();
  SetScene(kBlue);
  engine::ScreenUnfreeze(0);
  EXPECT_EQ(Pixel(0, 0), kBlue);
  EXPECT_EQ(plat::headless::CanvasPresentCount(), 0u);
}

TEST_F(FreezeTest, FreezeFillColours) {
  struct Case {
    uint32_t colour;  // ColorRef
    uint32_t type;
    uint8_t b, g, r;
  };
  // A ColorRef keeps red in the low byte, the reverse of kRed and kBlue, and the surface stores
  // blue, green, red. So 0x00336699 gives the bytes 0x33, 0x66, 0x99. Black and white are also
  // marked by a type in the flags; other colours get type 0.
  const Case cases[] = {{0, gfx::WIPE_TYPE_BLACK, 0, 0, 0},
                        {0x00FFFFFF, gfx::WIPE_TYPE_WHITE, 255, 255, 255},
                        {0xFF000000, gfx::WIPE_TYPE_BLACK, 0, 0, 0},  // only red, green, blue count
                        {0x000000FF, 0, 0, 0, 255},
                        {0x00336699, 0, 0x33, 0x66, 0x99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    gfx::ScrnClearImage(&surface_);
    // Without this, a type left by the case before could pass for one set by this fill, or spoil
    // the cases that expect 0.
    surface_.flags &= ~gfx::SCRN_TYPE_MASK;
    ASSERT_EQ(engine::ScreenFreezeFill(gfx::ColorRef(c.colour)), 1);
    EXPECT_EQ(engine::ScreenFreezeGet(), 1);
    EXPECT_EQ(surface_.flags & gfx::SCRN_TYPE_MASK, c.type);
    // Row 5, byte 9: at three bytes a pixel this is the pixel at x = 3.
    const uint8_t* p = surface_.bits + 5 * surface_.stride + 9;
    EXPECT_EQ(p[0], c.b);
    EXPECT_EQ(p[1], c.g);
    EXPECT_EQ(p[2], c.r);
    engine::ScreenUnfreeze(0);
  }
}

// With no surface each call must return 0 and change nothing: the frozen flag stays 0 and the
// stage is not left suspended.
TEST_F(FreezeTest, NothingWithoutStageOrSurface) {
  engine::SysScreen = nullptr;
  EXPECT_EQ(engine::ScreenFreeze(), 0);
  EXPECT_EQ(engine::ScreenFreezeFill(gfx::ColorRef(0)), 0);
  EXPECT_EQ(engine::ScreenWipe(kWnd, 267, 100, gfx::ColorRef(0), 0), 0);
  EXPECT_EQ(engine::ScreenUnfreeze(kWnd), 0);
  EXPECT_EQ(engine::ScreenFrozen.load(), 0);
  EXPECT_EQ(stage_.flags, 0u);
  // Puts back the pointer SetUp installed, so that TearDown frees the effects in the usual state.
  engine::SysScreen = &surface_;
}

TEST_F(FreezeTest, ParamSetClampsAndReturnsTheOldValue) {
  EXPECT_EQ(engine::WipeParam.load(), 255);
  // Values are held to 1..255, and each call returns what was stored before it, not what was
  // passed. After -7 is stored as 1, the call with 254 returns 1.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {-7, 1}, {254, 254}, {255, 255}, {300, 255}};
  int32_t old = 255;
  for (auto [in, stored] : cases) {
    EXPECT_EQ(engine::ScreenWipeParamSet(in), old) << in;
    EXPECT_EQ(engine::WipeParam.load(), stored) << in;
    old = stored;
  }
}

TEST_F(FreezeTest, InitMakesMasksAndObjects) {
  EXPECT_EQ(engine::WipeRandomMask.width, 80u);
  EXPECT_EQ(engine::WipeRandomMask.height, 60u);
  EXPECT_GT(engine::WipeRandomMask.maxLevel, 0u);
  // 80 * 60 = 4800 cells, the same as the random mask, but still blank.
  EXPECT_EQ(engine::WipeWorkMask.size, 4800u);
  EXPECT_EQ(engine::WipeWorkMask.maxLevel, 0u);
  for (const auto& m : engine::WipePatternSlots) {
    EXPECT_EQ(m.width, 8u);
    EXPECT_EQ(m.height, 8u);
  }
  // Layer 10: the colour table, then the filter box, both hidden.
  EXPECT_EQ(heads_[10].next, &engine::ColorTableSprt);
  EXPECT_EQ(engine::ColorTableSprt.next, &engine::FilterBox);
  // The chain runs straight into the head of layer 11, which proves that nothing else is linked
  // into layer 10.
  EXPECT_EQ(engine::FilterBox.next, &heads_[11]);
  EXPECT_EQ(gfx::SprtIsVisible(&engine::FilterBox), 0);
  EXPECT_EQ(gfx::SprtIsVisible(&engine::ColorTableSprt), 0);
  EXPECT_EQ(engine::FilterBox.type, gfx::SPRT_TYPE_BOX);
  EXPECT_EQ(gfx::SprtGetBoxColor(&engine::FilterBox).value, 0xFFFFFFu);
  EXPECT_EQ(engine::ColorTableSprt.type, gfx::SPRT_TYPE_COLORMAP);
  EXPECT_EQ(engine::ColorTableSprt.cmap.table[200][0], 200);
  EXPECT_EQ(gfx::SprtIsLinked(&engine::TransformSprt), 0);
}

// ---- the dispatcher -----------------------------------------------------------

TEST_F(FreezeTest, EffectNumbersPickTheirTransitions) {
  // Masks with content, and invert flags that the pattern blocks must read.
  FillMask(&engine::WipeWorkMask, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 3 + y) % 200); });
  // The n * 29 term gives each slot its own content, so picking the wrong slot would change the
  // frames.
  for (int n = 0; n < 8; ++n)
    FillMask(&engine::WipePatternSlots[n],
             [n](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 37 + y * 11 + n * 29) % 251); });
  // Mixed flags, so a block that ignored them or read another slot's flag would differ from its
  // reference in some case.
  engine::WipePatternInvert = {1, 1, 0, 1, 0, 1, 1, 0};
  // Differs from the start value 255, so the soft effects must really pass the parameter on; their
  // references use the same 40.
  engine::WipeParam = 40;
  const gfx::ColorRef green(0x0000FF00);
  gfx::ScrnSurface* s = &surface_;
  const uint32_t ms = 60;
  auto slot = [](int n) { return &engine::WipePatternSlots[n]; };
  using Start = std::function<int()>;
  // The inner lambda copies its captures because it outlives this call, and `mode` with it.
  auto slide = [&](int mode) -> Start { return [=] { return gfx::WipeSlideStart(kWnd, s, ms, 0, nullptr, 0, mode); }; };
  auto cross = [&]() -> Start { return [=] { return gfx::WipeCrossFadeStart(kWnd, s, ms, 0, nullptr, 0); }; };
  struct Case {
    int32_t effect;
    Start start;
    gfx::WipeStepFn step;
  };
  // Up to 266 the slide mode is the effect less 259, and from 272 it is the effect less 260, with
  // 268/269 and 270/271 swapped in between. From 768 on, each block of 256 takes its slot and
  // invert flag from the effect less the block's start: 1027 is 1024 + 3, so slot 3, inverted. An
  // index of 8 or more falls back to slot 0 without inversion, as in 776 and 2303. Effect 1
  // changes the random mask and has its own test.
  const Case cases[] = {
      {0, [&] { return gfx::WipeTileStart(kWnd, s, ms, 0, nullptr, 0, &engine::WipeRandomMask, 0); },
       gfx::WipeTileStep},
      {2, [&] { return gfx::WipeTileStart(kWnd, s, ms, 0, nullptr, 0, &engine::WipeWorkMask, 0); }, gfx::WipeTileStep},
      {3, [&] { return gfx::WipeTileStart(kWnd, s, ms, 0, nullptr, 0, &engine::WipeWorkMask, 1); }, gfx::WipeTileStep},
      {256, [&] { return gfx::WipeFadeThroughStart(kWnd, s, ms, 0, nullptr, 0, 1); }, gfx::WipeFadeThroughStep},
      {257, [&] { return gfx::WipeFadeThroughStart(kWnd, s, ms, 0, nullptr, 0, 0); }, gfx::WipeFadeThroughStep},
      {258, [&] { return gfx::WipeColorThroughStart(kWnd, s, ms, 0, nullptr, 0, green); }, gfx::WipeColorThroughStep},
      {259, slide(0), gfx::WipeSlideStep},
      {261, slide(2), gfx::WipeSlideStep},
      {266, slide(7), gfx::WipeSlideStep},
      {267, cross(), gfx::WipeCrossFadeStep},
      {268, slide(9), gfx::WipeSlideStep},
      {269, slide(8), gfx::WipeSlideStep},
      {270, slide(11), gfx::WipeSlideStep},
      {271, slide(10), gfx::WipeSlideStep},
      {272, slide(12), gfx::WipeSlideStep},
      {279, slide(19), gfx::WipeSlideStep},
      {512, [&] { return gfx::WipeFadeInStart(kWnd, s, ms, 0, nullptr, 0, 1); }, gfx::WipeFadeInStep},
      {513, [&] { return gfx::WipeFadeOutStart(kWnd, s, ms, 0, nullptr, 0, 1); }, gfx::WipeFadeOutStep},
      {514, [&] { return gfx::WipeFadeInStart(kWnd, s, ms, 0, nullptr, 0, 0); }, gfx::WipeFadeInStep},
      {515, [&] { return gfx::WipeFadeOutStart(kWnd, s, ms, 0, nullptr, 0, 0); }, gfx::WipeFadeOutStep},
      {516, [&] { return gfx::WipeColorInStart(kWnd, s, ms, 0, nullptr, 0, green); }, gfx::WipeColorInStep},
      {517, [&] { return gfx::WipeColorOutStart(kWnd, s, ms, 0, nullptr, 0, green); }, gfx::WipeColorOutStep},
      {769, [&] { return gfx::WipePatternStart(kWnd, s, ms, 0, nullptr, 0, slot(1), 1); }, gfx::WipePatternStep},
      {776, [&] { return gfx::WipePatternStart(kWnd, s, ms, 0, nullptr, 0, slot(0), 0); }, gfx::WipePatternStep},
      {1026, [&] { return gfx::WipeTileStart(kWnd, s, ms, 0, nullptr, 0, slot(2), 0); }, gfx::WipeTileStep},
      {1027, [&] { return gfx::WipeTileStart(kWnd, s, ms, 0, nullptr, 0, slot(3), 1); }, gfx::WipeTileStep},
      {1283, [&] { return gfx::WipeSoftPatternStart(kWnd, s, ms, 0, nullptr, 0, slot(3), 1, 40, gfx::ColorRef(0)); },
       gfx::WipeSoftPatternStep},
      {1540, [&] { return gfx::WipeSoftMaskStart(kWnd, s, ms, 0, nullptr, 0, slot(4), 0, 40, gfx::ColorRef(0)); },
       gfx::WipeSoftMaskStep},
      {1797,
       [&] {
         // Same slots and parameter as the block from 1280, but the flag added to the colour sends
         // the change through green.
         return gfx::WipeSoftPatternStart(kWnd, s, ms, 0, nullptr, 0, slot(5), 1, 40,
                                          gfx::ColorRef(green.value | gfx::WIPE_THROUGH_COLOR));
       },
       gfx::WipeSoftPatternStep},
      {2054,
       [&] {
         return gfx::WipeSoftMaskStart(kWnd, s, ms, 0, nullptr, 0, slot(6), 1, 40,
                                       gfx::ColorRef(green.value | gfx::WIPE_THROUGH_COLOR));
       },
       gfx::WipeSoftMaskStep},
      {2303,
       [&] {
         // 2303 is 2048 + 255, the last number of the last block; 2304 is already outside the
         // table.
         return gfx::WipeSoftMaskStart(kWnd, s, ms, 0, nullptr, 0, slot(0), 0, 40,
                                       gfx::ColorRef(green.value | gfx::WIPE_THROUGH_COLOR));
       },
       gfx::WipeSoftMaskStep},
      // Outside the table: the cross-fade.
      {4, cross(), gfx::WipeCrossFadeStep},
      {280, cross(), gfx::WipeCrossFadeStep},
      {518, cross(), gfx::WipeCrossFadeStep},
      {2304, cross(), gfx::WipeCrossFadeStep},
      {-1, cross(), gfx::WipeCrossFadeStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    const Frames got = Transit([&] { EXPECT_EQ(engine::ScreenWipe(kWnd, c.effect, ms, green, 0), 1); });
    EXPECT_EQ(engine::ScreenFrozen.load(), 0);
    EXPECT_EQ(gfx::ScrnHasImage(&surface_), 0);
    const Frames want = Reference(c.start, c.step);
    // Guards the comparison against being empty: there must be a picture between the first and the
    // last. It also makes back() valid.
    ASSERT_GE(want.size(), 3u);
    EXPECT_EQ(got.size(), want.size());
    // Compared as a plain bool, so that a mismatch does not print whole frames of bytes.
    EXPECT_TRUE(got == want);
    // Every run ends on the new scene, the fades out included (the stage is
    // composed again when the screen unfreezes).
    EXPECT_EQ(At(got.back(), 20, 20), kBlue);
  }
}

TEST_F(FreezeTest, EffectOneRefillsTheRandomMask) {
  // Copies the cells while the mask is locked, so the snapshot stays valid when a later wipe
  // rewrites them.
  auto cells = [](gfx::WipeMask* m) {
    const uint8_t* c = gfx::WipeMaskLock(m);
    std::vector<uint8_t> v(c, c + m->size);
    gfx::WipeMaskUnlock(m);
    return v;
  };
  const auto before = cells(&engine::WipeRandomMask);
  // Effect 0 uses the same mask but must leave it alone; this makes the change after effect 1 the
  // work of effect 1.
  Transit([] { engine::ScreenWipe(kWnd, 0, 30, gfx::ColorRef(0), 0); });
  EXPECT_EQ(cells(&engine::WipeRandomMask), before);
  Transit([] { engine::ScreenWipe(kWnd, 1, 30, gfx::ColorRef(0), 0); });
  const auto after = cells(&engine::WipeRandomMask);
  EXPECT_EQ(after.size(), 4800u);
  EXPECT_NE(after, before);
}

TEST_F(FreezeTest, CrossFadeFramesAtChosenTimes) {
  const Frames f = Transit([] { engine::ScreenWipe(kWnd, 267, 100, gfx::ColorRef(0), 0); });
  // Frame 0 is the start's picture of the old scene; frame i is the step at
  // 5 i ms; the last one the new scene.
  ASSERT_GE(f.size(), 20u);
  EXPECT_EQ(At(f[0], 1, 1), kRed);
  const uint32_t mid = At(f[10], 30, 30);  // 50 ms: progress 127
  // Progress runs to 255: 50 of 100 ms gives 127, so red has fallen to 255 - 127 = 128 while blue
  // has risen to 127. The margin of 2 allows for rounding in the blend.
  EXPECT_NEAR(static_cast<int>(mid >> 16), 128, 2);
  EXPECT_NEAR(static_cast<int>(mid & 0xFF), 127, 2);
  const uint32_t quarter = At(f[5], 30, 30);  // 25 ms: progress 63
  EXPECT_NEAR(static_cast<int>(quarter >> 16), 192, 2);
  EXPECT_EQ(At(f.back(), 30, 30), kBlue);
  // Twenty sleeps of 5 ms: the transition takes exactly its time and adds no extra step.
  EXPECT_EQ(plat::TickCount() - 500000u, 100u);
}

TEST_F(FreezeTest, FadeThroughTheColourReachesIt) {
  const Frames f = Transit([] { engine::ScreenWipe(kWnd, 258, 50, gfx::ColorRef(0x0000FF00), 0); });
  bool sawGreen = false;
  // An exact match, so the fade has to arrive at full green in some frame and not just pass near
  // it. Green is the middle byte, so it reads the same in a ColorRef and in 0x00RRGGBB.
  for (const auto& fr : f) sawGreen |= At(fr, 10, 10) == 0x00FF00u;
  EXPECT_TRUE(sawGreen);
  EXPECT_EQ(At(f.back(), 10, 10), kBlue);
}

TEST_F(FreezeTest, WipeWithoutFreezeShowsNoChange) {
  plat::headless::CanvasRecordsClear();
  // Nothing was frozen and the scene did not change, so the cross-fade runs from red to red and
  // still returns 1.
  ASSERT_EQ(engine::ScreenWipe(kWnd, 267, 40, gfx::ColorRef(0), 0), 1);
  for (const auto& fr : FrameBits()) EXPECT_EQ(At(fr, 5, 5), kRed);
  EXPECT_EQ(engine::ScreenFrozen.load(), 0);
}

TEST_F(FreezeTest, ColourInWithoutFreezeStartsFromTheColour) {
  plat::headless::CanvasRecordsClear();
  ASSERT_EQ(engine::ScreenWipe(kWnd, 516, 100, gfx::ColorRef(0x0000FF00), 0), 1);
  const Frames f = FrameBits();
  ASSERT_GE(f.size(), 3u);
  // This effect takes its first picture from the colour and not from a frozen screen, so it shows
  // a change even without a freeze.
  EXPECT_EQ(At(f[0], 5, 5), 0x00FF00u);
  const uint32_t mid = At(f[10], 5, 5);  // half way from green to red
  // At 50 of 100 ms progress is 127: red has risen to 127 and green has fallen to 255 - 127 = 128.
  EXPECT_NEAR(static_cast<int>(mid >> 16), 127, 2);
  EXPECT_NEAR(static_cast<int>((mid >> 8) & 0xFF), 128, 2);
  EXPECT_EQ(At(f.back(), 5, 5), kRed);
}

TEST_F(FreezeTest, KeepFrozenLeavesTheScreenFrozen) {
  // The last argument, 1, skips the unfreeze. The blue scene is therefore not presented and the
  // faded-out picture stays in the window.
  Transit([] { engine::ScreenWipe(kWnd, 515, 30, gfx::ColorRef(0), 1); });
  EXPECT_EQ(engine::ScreenFreezeGet(), 1);
  EXPECT_EQ(Window(3, 3), 0xFFFFFFu);  // faded out to white
  // Makes the frozen picture match the white window, so the fade in that follows goes on from
  // where the fade out ended. That one passes 0 and releases the screen.
  engine::ScreenFreezeFill(gfx::ColorRef(0x00FFFFFF));
  engine::ScreenWipe(kWnd, 514, 30, gfx::ColorRef(0), 0);
  EXPECT_EQ(engine::ScreenFreezeGet(), 0);
  EXPECT_EQ(Window(3, 3), kBlue);
}

TEST_F(FreezeTest, NegativeTimeShowsTheChangeAtOnce) {
  const Frames f = Transit([] { engine::ScreenWipe(kWnd, 267, -1, gfx::ColorRef(0), 0); });
  // At most one 5 ms sleep is allowed before the transition sees that its time is over.
  EXPECT_LE(plat::TickCount() - 500000u, 5u);
  EXPECT_EQ(At(f.back(), 1, 1), kBlue);
}

TEST_F(FreezeTest, AStartThatFailsShowsTheChangeAtOnce) {
  // An emptied pattern slot: a mask of no cells is refused by the start.
  gfx::WipeMaskRelease(&engine::WipePatternSlots[2]);
  const Frames f = Transit([] { EXPECT_EQ(engine::ScreenWipe(kWnd, 1026, 200, gfx::ColorRef(0), 0), 0); });
  // The clock has not moved at all: after a refused start there is no sleep and no step. The call
  // returns 0, yet the screen is unfrozen and the new scene shown.
  EXPECT_EQ(plat::TickCount(), 500000u);
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(At(f.back(), 1, 1), kBlue);
  EXPECT_EQ(engine::ScreenFrozen.load(), 0);
  EXPECT_EQ(gfx::ScrnHasImage(&surface_), 0);
}

TEST_F(FreezeTest, SkipQuitAndAbortFinishAtOnce) {
  struct Case {
    const char* what;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"quit", [] { engine::SysQuitFlag = 1; }},
      {"abort", [] { engine::SysAbortFlag = 1; }},
      {"ctrl skip",
       [] {
         // Both settings and the held key are set together for this case.
         engine::InputSkipEnable = 1;
         engine::CtrlSkipOption = 1;
         plat::headless::KeyAsyncSet(engine::VK_CONTROL, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Frames f = Transit([&] {
      // Set after the freeze and right before the wipe, so that the transition itself has to
      // notice it. Its 10000 ms would otherwise take 2000 steps.
      c.set();
      engine::ScreenWipe(kWnd, 267, 10000, gfx::ColorRef(0), 0);
    });
    EXPECT_LE(plat::TickCount() - 500000u, 5u);
    EXPECT_EQ(At(f.back(), 1, 1), kBlue);
    // Keeps one case's quit or abort from ending the next case's transition; the key is not a run
    // flag and is released separately.
    engine::SysRunFlagsReset();
    plat::headless::KeyAsyncSet(engine::VK_CONTROL, false);
  }
}

TEST_F(FreezeTest, RightClickFinishesWhenInputMayEndWaits) {
  engine::InputSkipEnable = 1;
  std::atomic<bool> done{false};
  // The click comes while the transition runs (the start clears the latches).
  std::thread clicker([&] {
    // The manual clock moves on as the transition sleeps, so waiting for 500100 puts the click
    // about twenty steps in. The limit is in real time, because the manual clock would stand still
    // if the transition hung.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && plat::TickCount() < 500100u && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    engine::ClickPut(engine::MOUSE_RIGHT);
    while (!done && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    // The quit flag ends a transition that ignored the click, and the check for 0 after the join
    // then reports the failure.
    if (!done) engine::SysQuitFlag = 1;  // never hang the test
  });
  // Two billion milliseconds still fit in an int32_t but would take 400 million steps, so in
  // practice the click is what ends this run.
  const Frames f = Transit([] { engine::ScreenWipe(kWnd, 267, 2000000000, gfx::ColorRef(0), 0); });
  // Set before the join, because the thread's loops wait for it; without it the join would last
  // until the five seconds are over.
  done = true;
  clicker.join();
  EXPECT_EQ(engine::SysQuitFlag.load(), 0);
  EXPECT_EQ(At(f.back(), 1, 1), kBlue);
  EXPECT_EQ(engine::ScreenFrozen.load(), 0);
}

}  // namespace
}  // namespace enginetest
