#include "game/work/fxworker.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/background.h"
#include "engine/restable_fixture.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "gfx/blend_tables.h"
#include "gfx/blit.h"
#include "platform/clock.h"
#include "platform/headless.h"

using namespace game;

namespace {

constexpr double kPi = std::numbers::pi;

// A picture with a different colour at every pixel.
uint32_t Pattern(int32_t x, int32_t y) {
  return static_cast<uint32_t>((x * 4) & 0xFF) | static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
         static_cast<uint32_t>((x + 3 * y) & 0xFF) << 16;
}
// Each channel divided by 3.
uint32_t Third(uint32_t c) { return ((c & 0xFF) / 3) | (((c >> 8) & 0xFF) / 3) << 8 | (((c >> 16) & 0xFF) / 3) << 16; }
uint32_t AddBytes(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 3; ++i) r |= ((((a >> (8 * i)) & 0xFF) + ((b >> (8 * i)) & 0xFF)) & 0xFF) << (8 * i);
  return r;
}

constexpr int32_t kStageW = 64, kStageH = 48;  // the fixture's stage
// The pattern scaled to w2 x h2, read at (u, v).
uint32_t ScaledPat(int32_t u, int32_t v, int32_t w2, int32_t h2) {
  return Pattern(static_cast<int32_t>(int64_t{u} * kStageW / w2), static_cast<int32_t>(int64_t{v} * kStageH / h2));
}

class FxTest : public enginetest::ObjTest {
 protected:
  void SetUp() override {
    ObjTest::SetUp();
    engine::BaseColorBox = &base_;
    engine::BGScreenHook = nullptr;
    engine::BGStateReset();
    plat::RandSeed(1234);
    Put("PAT.BMP", enginetest::Bmp24(kW, kH, Pattern));
    EffectWorkerReset();
  }
  void TearDown() override {
    EffectStop(0, 0);
    engine::SysRunFlagsReset();
    engine::BGClear(0, 0);
    ObjTest::TearDown();  // the stage's end empties the screen words
  }
  void Background(const char* name) { ASSERT_NE(engine::BGNameSet(0, 33, name, 1), 0u); }
  // Sets up kind with the given leading parameters, on this thread.
  int32_t Begin(int32_t kind, std::initializer_list<int32_t> params) {
    for (int32_t& p : EffectParams) p = -1;
    int i = 0;
    for (int32_t p : params) EffectParams[i++] = p;
    EffectKind = kind;
    engine::ObjStageGuard g;
    return EffectRunBegin(0);
  }
  int32_t Pass() {
    engine::ObjStageGuard g;
    return EffectRunPass(0);
  }
  void End(int32_t redraw) {
    engine::ObjStageGuard g;
    EffectRunEnd(0, redraw);
  }
  void Compose() {
    engine::ObjStageGuard g;
    gfx::StageUpdate(0, &stage_, nullptr, engine::ObjList());
  }
  // Number of stage pixels that differ from f.
  int32_t Misses(const std::function<uint32_t(int32_t, int32_t)>& f) {
    int32_t n = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) n += Pixel(x, y) != f(x, y);
    return n;
  }
};

// ---- Kinds 1 and 2 ----------------------------------------------------------

// The shake offset the stage shows, found by trying each offset of kind 1.
bool ShakeOffset(FxTest* t, int32_t a, int32_t b, int32_t* outX, int32_t* outY,
                 const std::function<int32_t(const std::function<uint32_t(int32_t, int32_t)>&)>& misses) {
  const int32_t mx = a + a / 2, my = b + b / 2;
  (void)t;
  for (int32_t dy = -my; dy <= my; ++dy)
    for (int32_t dx = -mx; dx <= mx; ++dx) {
      auto f = [&](int32_t x, int32_t y) {
        return ScaledPat(x - dx + mx, y - dy + my, kStageW + 3 * a, kStageH + 3 * b);
      };
      if (misses(f) == 0) {
        *outX = dx;
        *outY = dy;
        return true;
      }
    }
  return false;
}

TEST_F(FxTest, ShakeStepsEveryPeriodAlternatingSignsAndRestoresExactly) {
  Background("PAT");
  auto misses = [this](const std::function<uint32_t(int32_t, int32_t)>& f) { return Misses(f); };
  struct Case {
    int32_t a, b;
  };
  for (Case c : {Case{3, 0}, Case{4, 4}}) {
    ASSERT_EQ(Begin(1, {100, c.a, c.b}), 1);
    int32_t lastX = 0, lastY = 0, zeroSteps = 0;
    for (int step = 0; step < 40; ++step) {
      ASSERT_EQ(Pass(), 1) << step;  // the first pass steps at once, then every 100 ms
      int32_t dx = 99, dy = 99;
      ASSERT_TRUE(ShakeOffset(this, c.a, c.b, &dx, &dy, misses)) << step;
      if (c.b == 0) {
        EXPECT_EQ(dy, 0);
      }
      if (lastX > 0) {
        EXPECT_LE(dx, 0);
      }
      if (lastX < 0) {
        EXPECT_GE(dx, 0);
      }
      if (lastY > 0) {
        EXPECT_LE(dy, 0);
      }
      if (lastY < 0) {
        EXPECT_GE(dy, 0);
      }
      if (c.b != 0 && ((dx == 0) != (dy == 0))) ++zeroSteps;
      lastX = dx;
      lastY = dy;
      plat::ClockAdvance(50);
      EXPECT_EQ(Pass(), 0);  // not yet time for a step
      plat::ClockAdvance(50);
    }
    if (c.b != 0) {
      EXPECT_GT(zeroSteps, 0);
    }  // an axis sometimes comes back to rest
    EXPECT_EQ(engine::BGFromBitmap.load(), 1);
    End(1);
    EXPECT_EQ(Misses(Pattern), 0);
  }
}

TEST_F(FxTest, DoubleImageFollowsANewBackground) {
  Background("PAT");
  ASSERT_EQ(Begin(2, {0, 2, 2}), 1);
  ASSERT_EQ(Pass(), 1);
  EXPECT_NE(Misses(Pattern), 0);
  // A solid 100: a third (33) where it was plus twice a third (66) where it is.
  PutSolid("GRAY", kW, kH, 0x646464);
  Background("GRAY");
  plat::ClockAdvance(10);
  ASSERT_EQ(Pass(), 1);
  EXPECT_EQ(Misses([](int32_t, int32_t) { return 0x636363u; }), 0);
  End(1);
  EXPECT_EQ(Misses([](int32_t, int32_t) { return 0x646464u; }), 0);
}

// ---- Kind 3 -----------------------------------------------------------------

TEST_F(FxTest, GhostsCircleEachWayOverAThird) {
  Background("PAT");
  struct Case {
    int32_t t2, t;
    int32_t ox1, oy1, ox2, oy2;  // worked out by hand from the angles
  };
  const Case cases[] = {
      {-7000, 0, -5, 0, -10, 0},
      {-7000, 1750, -4, -9, -20, -10},  // a2 = -pi/2
      {7000, 1750, -4, -9, 0, -10},     // a2 = +pi/2: the other way
  };
  const int32_t m = 20;
  for (const Case& c : cases) {
    const uint32_t start = plat::TickCount();
    ASSERT_EQ(Begin(3, {4000, c.t2, 5, 10}), 1);
    plat::ClockSet(start + static_cast<uint32_t>(c.t));
    ASSERT_EQ(Pass(), 1);
    auto ghost = [&](int32_t u, int32_t v) {
      return Third(
          Pattern(static_cast<int32_t>(int64_t{u} * kW / (kW + m)), static_cast<int32_t>(int64_t{v} * kH / (kH + m))));
    };
    EXPECT_EQ(Misses([&](int32_t x, int32_t y) {
                return AddBytes(AddBytes(Third(Pattern(x, y)), ghost(x - c.ox1, y - c.oy1)),
                                ghost(x - c.ox2, y - c.oy2));
              }),
              0)
        << c.t2 << " " << c.t;
    End(0);
    Compose();  // put back without a redraw: seen at the next compose
    EXPECT_EQ(Misses(Pattern), 0);
  }
}

// ---- Kinds 4 to 6 -----------------------------------------------------------

struct WaveCase {
  int32_t kind, p, a, q, t;
};

// The stage a wave kind should show at time t.
uint32_t WaveExpect(const WaveCase& c, int32_t x, int32_t y) {
  const int32_t w = kStageW, h = kStageH;
  const int32_t m = 2 * c.a + (c.a + 1) / 2;
  std::vector<int32_t> map(h, 0);
  int32_t s = 0;
  if (c.kind != 4) {
    const double c0 = std::cos(kPi / 6), c1 = std::cos(5 * kPi / 6);
    const int32_t n = c.kind == 6 ? 45 : h;
    for (int32_t r = 0; r < h; ++r) {
      const int32_t k = r % n;
      const double u = k * (c1 - c0) / n + c0;
      map[r] = static_cast<int32_t>(n * (std::acos(u) - kPi / 6) * 3 / (2 * kPi)) - k;
      s = std::max(s, std::abs(map[r]));
    }
  }
  const int32_t p2 = c.p * 13 / 10;
  const double phi1 = static_cast<double>(c.t % c.p) / (c.p * 0.5) * kPi;
  const double phi2 = static_cast<double>(c.t % p2) / (p2 * 0.5) * kPi;
  int32_t roll = 0;
  if (c.kind != 4) {
    const int32_t q1 = c.q * 23, q2 = c.q * 17;
    const double v = (std::sin(static_cast<double>(c.t % q1) / q1 * 2 * kPi) +
                      std::sin(static_cast<double>(c.t % q2) / q2 * 2 * kPi)) *
                     0.5 * h;
    roll = static_cast<int32_t>(v);
    while (roll < 0) roll += h;
    roll %= h;
  }
  const int32_t sv = static_cast<int32_t>(c.a * std::sin(2 * kPi * y / h + phi1));
  const int32_t shift = static_cast<int32_t>(sv + (c.a * 0.5) * std::cos(2 * kPi * y / (h * 1.3) + phi2)) - m;
  const int32_t row = c.kind == 4 ? y : map[(roll + y) % h] + y + s;
  return ScaledPat(x - shift, row, w + 2 * m, h + 2 * s);
}

TEST_F(FxTest, WavesShiftRowsAtChosenTimes) {
  Background("PAT");
  const WaveCase cases[] = {
      {4, 5000, 4, 0, 0},       {4, 5000, 4, 0, 1250},  {4, 5000, 0, 0, 777},      {5, 5000, 3, 1000, 0},
      {5, 5000, 3, 1000, 4321}, {6, 10000, 2, 6000, 0}, {6, 10000, 2, 6000, 9000},
  };
  for (const WaveCase& c : cases) {
    const uint32_t start = plat::TickCount();
    ASSERT_EQ(Begin(c.kind, {c.p, c.a, c.q}), 1);
    plat::ClockSet(start + static_cast<uint32_t>(c.t));
    ASSERT_EQ(Pass(), 1);
    EXPECT_EQ(Misses([&](int32_t x, int32_t y) { return WaveExpect(c, x, y); }), 0) << c.kind << " " << c.t;
    End(0);
    Compose();  // put back without a redraw: seen at the next compose
    EXPECT_EQ(Misses(Pattern), 0);
  }
}

TEST_F(FxTest, ANegativeAmplitudeOrAZeroPeriodStaysInsideThePictures) {
  Background("PAT");
  struct Case {
    int32_t kind, p0, p1, p2;
  };
  for (Case c : {Case{4, 100, -30, 0}, Case{5, 100, -3, 0}, Case{6, 100, 7, 0}, Case{3, 0, 0, 5}}) {
    ASSERT_EQ(Begin(c.kind, {c.p0, c.p1, c.p2}), 1);
    for (int i = 0; i < 5; ++i) {
      Pass();
      plat::ClockAdvance(37);
    }
    End(0);
    Compose();  // put back without a redraw: seen at the next compose
    EXPECT_EQ(Misses(Pattern), 0) << c.kind;
  }
}

// Amplitudes and radii whose enlarged copies or offsets do not fit 32 bits
// are refused at the start; the largest that fit run without a fault.
TEST_F(FxTest, ParametersBeyondThirtyTwoBitSizesAreRefused) {
  Background("PAT");
  struct Case {
    int32_t kind;
    std::initializer_list<int32_t> params;
  };
  for (const Case& c : {Case{1, {0, INT32_MAX, 4}}, Case{2, {0, 4, 1 << 30}}, Case{3, {0, 0, INT32_MAX, 5}},
                        Case{3, {0, 0, 5, 1 << 29}}, Case{4, {100, INT32_MAX}}, Case{5, {100, INT32_MIN}},
                        Case{6, {100, 1 << 28, 0}}}) {
    EXPECT_EQ(Begin(c.kind, c.params), 0) << c.kind;
    EXPECT_EQ(Pass(), 0) << c.kind;
    End(0);
  }
  // Fits the margins but not a 32-bit picture width: nothing is drawn.
  ASSERT_EQ(Begin(4, {100, 107374182}), 1);
  EXPECT_EQ(Pass(), 0);
  End(0);
  Compose();
  EXPECT_EQ(Misses(Pattern), 0);
}

TEST_F(FxTest, AColourBackgroundIsLeftAlone) {
  ASSERT_EQ(engine::BGNameSet(0, 33, ".rgb1,2,3", 1), 0u);
  ASSERT_EQ(Begin(4, {}), 1);
  EXPECT_EQ(Pass(), 0);
  End(0);
}

TEST_F(FxTest, AReplacedBackgroundIsNotOverwrittenOnTheWayOut) {
  Background("PAT");
  ASSERT_EQ(Begin(4, {}), 1);
  ASSERT_EQ(Pass(), 1);
  // The background slot is reused for another picture before the end.
  PutSolid("GRAY", kW, kH, 0x646464);
  Background("GRAY");
  End(1);
  EXPECT_EQ(Misses([](int32_t, int32_t) { return 0x646464u; }), 0);
}

// ---- Kind 7 -----------------------------------------------------------------

TEST_F(FxTest, SurfaceWithoutPicturesShowsTheBoxAndLeavesNothing) {
  ASSERT_EQ(Begin(7, {}), 0);
  const auto boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(base::ErrorText(base::LERR_RESOURCE)), std::string::npos);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
  End(0);
}

// A water surface whose pictures are missing ends without a frame, maybe
// after its start has stopped waiting (the box stays up as long as the player
// leaves it): then no effect runs, and a save point must not record one.
TEST_F(FxTest, ASurfaceWorkerEndingWithoutAFrameLeavesNoKind) {
  EffectKind = 7;
  EXPECT_EQ(EffectThread(0), 0u);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 1u);
  EXPECT_EQ(EffectFirstFrame.load(), 0);
  EXPECT_EQ(EffectKind.load(), 0);
}

TEST_F(FxTest, SurfaceMovesNarrowPicturesWithoutReadingPastThem) {
  ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
  // 8-bit pictures much narrower than the 800-pixel slots.
  auto index = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 3 + y) % 251); };
  Put("ZD/ZD0501.BMP", enginetest::Bmp8(200, kH, enginetest::GrayPalette(), index));
  Put("ZD/ZD0502.BMP", enginetest::Bmp8(190, kH, enginetest::GrayPalette(), index));
  ASSERT_EQ(Begin(7, {}), 1);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 2);
  std::vector<engine::SprtSlot*> sprites;
  for (engine::SprtSlot& s : engine::SprtTable)
    if (s.manageID == engine::MANAGE_GAME) sprites.push_back(&s);
  ASSERT_EQ(sprites.size(), 2u);
  for (engine::SprtSlot* s : sprites) {
    EXPECT_EQ(engine::SprtIsShown(s->id), 1);
    EXPECT_EQ(gfx::SprtAttrDrawMode(s->node.attr) != 0, true);
  }
  ASSERT_EQ(Pass(), 1);
  // One slot (the surface) has each row of its picture from an offset 0..120.
  int32_t surfaces = 0;
  for (engine::SprtSlot* s : sprites) {
    engine::BitmapSlot* b = engine::BitmapSlotGet(s->bitmapID);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->image->width, 800);
    EXPECT_EQ(b->image->header.biBitCount, 8);
    gfx::BmpPixels px(b->image);
    ASSERT_TRUE(px);
    int32_t rows = 0;
    for (int32_t y = 0; y < kH; ++y) {
      const uint8_t* row = px.data() + static_cast<size_t>(y) * b->image->stride;
      bool found = false;
      for (int32_t off = 0; off <= 120 && !found; ++off) {
        bool same = true;
        for (int32_t x = 0; x < 200 - off && same; ++x) same = row[x] == index(x + off, y);
        found = same;
      }
      rows += found;
    }
    surfaces += rows == kH;
  }
  EXPECT_EQ(surfaces, 1);
  End(1);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
}

TEST_F(FxTest, SurfaceLightIsItsPictureDarkenedRowByRow) {
  ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
  auto water = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 3 + y) % 251); };
  auto light = [](int32_t x, int32_t y) { return static_cast<uint8_t>(250 - (x * 7 + y * 5) % 241); };
  Put("ZD/ZD0501.BMP", enginetest::Bmp8(200, kH, enginetest::GrayPalette(), water));
  Put("ZD/ZD0502.BMP", enginetest::Bmp8(200, kH, enginetest::GrayPalette(), light));
  ASSERT_EQ(Begin(7, {}), 1);
  // The brightness of 127..255 through which every row of a slot is the
  // light picture's row from an offset 0..80; -1 when none is.
  auto brightness = [&](const gfx::Bitmap* image) {
    gfx::BmpPixels px(image);
    for (int32_t bright = 127; px && bright <= 255; ++bright) {
      const uint8_t* mul = gfx::BlendMulTable[bright];
      int32_t rows = 0;
      for (int32_t y = 0; y < kH && rows == y; ++y) {
        const uint8_t* row = px.data() + static_cast<size_t>(y) * image->stride;
        bool found = false;
        for (int32_t off = 0; off <= 80 && !found; ++off) {
          bool same = true;
          for (int32_t x = 0; x < 200 - off && same; ++x) same = row[x] == mul[light(x + off, y)];
          found = same;
        }
        rows += found;
      }
      if (rows == kH) return bright;
    }
    return -1;
  };
  // A quarter of the default 12.5 s brightness period apart, the two passes
  // cannot both be at full brightness.
  int32_t dimmest = 256;
  for (int32_t pass = 0; pass < 2; ++pass, plat::ClockAdvance(3125)) {
    ASSERT_EQ(Pass(), 1);
    int32_t lights = 0;
    for (engine::SprtSlot& s : engine::SprtTable) {
      if (s.manageID != engine::MANAGE_GAME) continue;
      engine::BitmapSlot* b = engine::BitmapSlotGet(s.bitmapID);
      ASSERT_NE(b, nullptr);
      if (const int32_t bright = brightness(b->image); bright >= 0) ++lights, dimmest = std::min(dimmest, bright);
    }
    EXPECT_EQ(lights, 1) << "pass " << pass;
  }
  EXPECT_LT(dimmest, 255);
  End(1);
}

// ---- The worker thread ------------------------------------------------------

TEST_F(FxTest, WorkerStartsReplacesAndStops) {
  Background("PAT");
  const int32_t shake[16] = {0, 3, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  ASSERT_EQ(EffectStart(0, 1, shake), 1);
  EXPECT_EQ(EffectFirstFrame.load(), 1);
  EXPECT_EQ(EffectKind.load(), 1);
  EXPECT_NE(EffectThreadHandle.load(), nullptr);
  // Kind 4 replaces it: the old worker restores without a redraw, the new one
  // has drawn its first frame when the call returns.
  ASSERT_EQ(EffectStart(0, 4, nullptr), 1);
  EXPECT_EQ(EffectKind.load(), 4);
  EXPECT_EQ(EffectParams[0], -1);
  {
    engine::ObjStageGuard g;
    EXPECT_NE(Misses(Pattern), 0);
  }
  // Kind 0 brings the scene back as it was.
  EXPECT_EQ(EffectStart(0, 0, nullptr), 0);
  EXPECT_EQ(EffectThreadHandle.load(), nullptr);
  EXPECT_EQ(EffectKind.load(), 0);
  EXPECT_EQ(Misses(Pattern), 0);
  EXPECT_EQ(EffectStop(0, 1), 0);  // nothing runs any more
}

TEST_F(FxTest, WorkerEndsOnQuitAndOnItsStopRequest) {
  Background("PAT");
  ASSERT_EQ(EffectStart(0, 5, nullptr), 1);
  engine::SysQuitFlag = 1;
  plat::Thread* t = EffectThreadHandle.load();
  ASSERT_EQ(plat::ThreadJoin(t, 5000), plat::WAIT_OBJECT_0);
  EXPECT_EQ(EffectStop(0, 1), 1);
  EXPECT_EQ(EffectThreadHandle.load(), nullptr);
  Compose();
  EXPECT_EQ(Misses(Pattern), 0);  // its pixels were put back, not redrawn
  engine::SysQuitFlag = 0;
  ASSERT_EQ(EffectStart(0, 6, nullptr), 1);
  engine::SysAbortFlag = 1;  // an abandoned scene ends it too
  ASSERT_EQ(plat::ThreadJoin(EffectThreadHandle.load(), 5000), plat::WAIT_OBJECT_0);
  EXPECT_EQ(EffectStop(0, 0), 1);
  engine::SysAbortFlag = 0;
  Compose();
  EXPECT_EQ(Misses(Pattern), 0);
  ASSERT_EQ(EffectStart(0, 3, nullptr), 1);
  EXPECT_EQ(EffectStop(0, 1), 1);
  EXPECT_EQ(EffectKind.load(), 0);
  EXPECT_EQ(Misses(Pattern), 0);
}

// What the effect drew leaves the window with it: a stop, with or without
// its own redraw, has the whole window painted again.
TEST_F(FxTest, AStopPaintsTheWholeWindow) {
  Background("PAT");
  constexpr plat::Hwnd kWnd = 1;
  for (int32_t restore : {0, 1}) {
    ASSERT_EQ(EffectStart(kWnd, 4, nullptr), 1);
    enginetest::Posted();  // whatever the start brought
    ASSERT_EQ(EffectStop(kWnd, restore), 1);
    int paints = 0;
    for (const enginetest::PostedMsg& m : enginetest::Posted()) paints += m.msg == plat::WM_PAINT;
    EXPECT_EQ(paints, 1) << restore;
  }
}

TEST_F(FxTest, ACallerHoldingTheStageLockLendsItToTheWorker) {
  Background("PAT");
  engine::ObjStageGuard g;
  engine::ObjStageGuard again;  // held twice
  ASSERT_EQ(EffectStart(0, 4, nullptr), 1);
  EXPECT_EQ(EffectFirstFrame.load(), 1);
  EXPECT_TRUE(plat::MutexOwned(stage_.mutex));
  EXPECT_EQ(EffectStop(0, 1), 1);
  EXPECT_TRUE(plat::MutexOwned(stage_.mutex));
  EXPECT_EQ(Misses(Pattern), 0);
}

// The worker's first frame is held back while another thread keeps the
// stage: the start waits for it on the worker's event, using (almost) no
// processor time meanwhile, and returns once the frame is drawn.
TEST_F(FxTest, TheStartSleepsUntilTheFirstFrame) {
  Background("PAT");
  auto cpuMs = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
  };
  // Whether the thread waits in a lock or on an event (a futex call), as
  // the kernel tells its current system call.
  auto waits = [](pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long nr = -1;
    return (in >> nr) && nr == SYS_futex;
  };
  const pid_t starter = gettid();
  std::atomic<bool> holding{false}, starting{false}, slept{false};
  std::thread holder([&] {
    engine::ObjStageGuard g;
    holding = true;
    // Until the worker runs and the start sleeps on its event (a start
    // that spins never does: it is held the whole bound).
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(starting.load() && EffectThreadHandle.load() && waits(starter)) &&
           std::chrono::steady_clock::now() < bound)
      std::this_thread::yield();
    slept = starting.load() && EffectThreadHandle.load() && waits(starter);
  });
  while (!holding.load()) std::this_thread::yield();
  const double before = cpuMs();
  starting = true;
  ASSERT_EQ(EffectStart(0, 4, nullptr), 1);
  const double spent = cpuMs() - before;
  holder.join();
  EXPECT_TRUE(slept.load()) << "the start did not sleep on the worker's event within 5 s";
  EXPECT_EQ(EffectFirstFrame.load(), 1);
  EXPECT_LT(spent, 100.0);
  EXPECT_EQ(EffectStop(0, 1), 1);
}

TEST_F(FxTest, AKindOutsideTheTableStartsNothing) {
  for (int32_t kind : {-1, 8, 1000}) {
    EXPECT_EQ(EffectStart(0, kind, nullptr), 0) << kind;
    EXPECT_EQ(EffectThreadHandle.load(), nullptr);
    EXPECT_EQ(EffectKind.load(), 0);
  }
}

TEST(EffectAddBlt, AddsModulo256WithClippingAnd24BitOnly) {
  gfx::Bitmap a{}, b{}, c8{};
  ASSERT_TRUE(gfx::BmpCreate(gfx::BmpCreateFill(gfx::Rgb{0x10F0FF}), 24, 4, 2, nullptr, 0, &a));
  ASSERT_TRUE(gfx::BmpCreate(gfx::BmpCreateFill(gfx::Rgb{0x200202}), 24, 4, 2, nullptr, 0, &b));
  ASSERT_TRUE(gfx::BmpCreate(0, 8, 4, 2, nullptr, 0, &c8));
  EffectAddBlt(&a, 2, 1, 10, 10, &b, 0, 0);
  EffectAddBlt(&a, 0, 0, 4, 2, &c8, 0, 0);  // not 24-bit: nothing
  gfx::BmpPixels p(&a);
  auto at = [&](int x, int y) {
    const uint8_t* q = p.data() + y * a.stride + x * 3;
    return static_cast<uint32_t>(q[0] | q[1] << 8 | q[2] << 16);
  };
  EXPECT_EQ(at(0, 0), 0x10F0FFu);
  EXPECT_EQ(at(1, 1), 0x10F0FFu);
  EXPECT_EQ(at(2, 1), 0x30F201u);  // 0xFF + 0x02 wraps to 0x01
  EXPECT_EQ(at(3, 1), 0x30F201u);
  gfx::BmpRelease(&a);
  gfx::BmpRelease(&b);
  gfx::BmpRelease(&c8);
}

}  // namespace
