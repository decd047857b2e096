// The screen surface (creation, lock, held picture, painting) and the
// transition masks (random, blank, written through the lock, from pictures).
#include "gfx/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "gfx/wipe.h"
#include "platform/canvas.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "support/canvas_read.h"
#include "support/mainwait.h"
#include "support/testutil.h"
#include "test_wipe_bmp.h"

namespace gfx {
namespace {

// These tests drive one 20 x 10 headless window and an off-screen surface that holds a picture
// until a paint shows it. The fixture owns the window and the surface; each surface test creates
// the surface itself, gives it pixels and then reads back either the recorded presents or the
// window's bytes. Lock results travel from the lock call to the matching unlock, because the
// unlock decides by them whether there is anything to release. The mask tests need no window: they
// fill a block of levels, reach it between a lock and an unlock, and check the maximum that the
// unlock works out again.
constexpr plat::Hwnd kWnd = 0x5C00;

std::vector<uint8_t> Front() { return qztest::CanvasBytes(kWnd); }

// Presents are recorded globally by the headless canvas, so the records are cleared after the
// window is sized and a test counts just its own.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::CanvasResize(kWnd, 20, 10));
    plat::headless::CanvasRecordsClear();
  }
  // Runs after every test, including those whose last create was refused or that destroyed the
  // surface themselves, so the destroy has to accept a surface that holds nothing.
  void TearDown() override {
    ScrnDestroy(&s_);
    plat::CanvasRemove(kWnd);
  }
  // A 5 x 3 picture in the surface's layout: (x * 40 + c, y * 60, 7).
  std::vector<uint8_t> Picture() const {
    std::vector<uint8_t> p(s_.imageSize, 0);
    for (int y = 0; y < s_.height; ++y)
      for (int x = 0; x < s_.width; ++x) {
        // Rows are stride bytes apart, not width * 3. On the 5 x 3 surface the stride is 16, so
        // pixel (4, 2) starts at 2 * 16 + 4 * 3 = 44 of 48 bytes.
        uint8_t* px = &p[y * s_.stride + x * 3];
        // Every pixel gets its own pair of values, so a shifted or swapped copy shows. The largest
        // are 4 * 40 = 160 and 2 * 60 = 120, which still fit a byte for this size.
        px[0] = static_cast<uint8_t>(x * 40), px[1] = static_cast<uint8_t>(y * 60), px[2] = 7;
      }
    return p;
  }
  ScrnSurface s_;
};

TEST_F(ScreenTest, CreateTakesOnly8And24Bits) {
  // The number of live memory blocks before any create. Each refusal and the destroy must come
  // back to it, which is how a leak on a failing path would be noticed.
  const size_t live = plat::MemLiveCount();
  EXPECT_EQ(ScrnCreate(kWnd, 0, 0, 5, 3, 16, &s_), 0);
  EXPECT_EQ(s_.mutex, nullptr);
  EXPECT_EQ(s_.section, 0u);
  EXPECT_EQ(plat::MemLiveCount(), live);
  EXPECT_EQ(ScrnCreate(kWnd, 0, 0, 0, 3, 24, &s_), 0);
  EXPECT_EQ(plat::MemLiveCount(), live);

  ASSERT_EQ(ScrnCreate(kWnd, 2, 1, 5, 3, 24, &s_), 1);
  EXPECT_EQ(s_.flags, 0u);
  EXPECT_EQ(s_.stride, 16u);  // 15 rounded up to 4
  // Three rows of 16 bytes, padding included.
  EXPECT_EQ(s_.imageSize, 48u);
  EXPECT_EQ(s_.bytesPerPixel, 3);
  EXPECT_EQ(s_.dispWidth, 5);
  EXPECT_EQ(s_.dispHeight, 3);
  EXPECT_NE(s_.mutex, nullptr);
  ScrnDestroy(&s_);
  EXPECT_EQ(s_.bits, nullptr);
  EXPECT_EQ(plat::MemLiveCount(), live);

  ASSERT_EQ(ScrnCreate(kWnd, 0, 0, 6, 2, 8, &s_), 1);
  // Six one-byte pixels are padded to the next multiple of four.
  EXPECT_EQ(s_.stride, 8u);
  EXPECT_EQ(s_.bytesPerPixel, 1);
}

TEST_F(ScreenTest, LockIsRecursiveAndATimedOutWaitReleasesNothing) {
  ASSERT_EQ(ScrnCreate(kWnd, 0, 0, 5, 3, 24, &s_), 1);
  // The wait result is kept because the unlock takes it as its argument.
  const uint32_t a = ScrnLock(&s_);
  EXPECT_EQ(a, plat::WAIT_OBJECT_0);
  EXPECT_EQ(ScrnLock(&s_), plat::WAIT_OBJECT_0);
  EXPECT_EQ(ScrnHasImage(&s_), 0);  // re-entrant for the holder
  // Two locks are held here. Were this call to release one in spite of the timeout, the next
  // unlock would free the mutex and the ownership check after it would fail.
  ScrnUnlock(&s_, plat::WAIT_TIMEOUT);
  ScrnUnlock(&s_, a);
  EXPECT_TRUE(plat::MutexOwned(s_.mutex));
  ScrnUnlock(&s_, a);
  EXPECT_FALSE(plat::MutexOwned(s_.mutex));
}

// The main thread's paint waits for the surface serving the holder's
// request, so the holder lets go and the paint goes on well within the bound.
TEST_F(ScreenTest, TheMainThreadsLockServesTheHolder) {
  ASSERT_EQ(ScrnCreate(kWnd, 0, 0, 5, 3, 24, &s_), 1);
  plat::MainThreadSet();
  // Starts as a timeout so that the release callback, which passes it on, has nothing to release
  // unless the take has really succeeded.
  uint32_t w = plat::WAIT_TIMEOUT;
  const qztest::HeldLockSeen seen =
      qztest::MainTakeWhileHolderAsks([&] { ScrnLock(&s_); }, [&] { ScrnUnlock(&s_, plat::WAIT_OBJECT_0); },
                                      [&] {
                                        w = ScrnLock(&s_);
                                        return w == plat::WAIT_OBJECT_0;
                                      },
                                      [&] { ScrnUnlock(&s_, w); });
  // The main-thread mark is global, so it is taken back before the checks and does not reach later
  // tests.
  plat::MainReset();
  EXPECT_TRUE(seen.taken);
  EXPECT_TRUE(seen.served);
  EXPECT_LT(seen.waitedMs, 1000);
}

TEST_F(ScreenTest, PaintShowsOnlyAHeldPicture) {
  ASSERT_EQ(ScrnCreate(kWnd, 2, 1, 5, 3, 24, &s_), 1);
  EXPECT_EQ(ScrnPaint(kWnd, &s_), 0);
  EXPECT_EQ(plat::headless::CanvasPresentCount(), 0u);
  const uint32_t before = s_.flags;
  EXPECT_EQ(ScrnClearImage(&s_), 1);  // idle: nothing changes
  EXPECT_EQ(s_.flags, before);

  const auto pic = Picture();
  ASSERT_EQ(ScrnSetImage(&s_, pic.data(), 0, nullptr, 0), 1);
  EXPECT_EQ(ScrnHasImage(&s_), 1);
  EXPECT_EQ(ScrnPaint(kWnd, &s_), 1);
  auto rec = plat::headless::CanvasPresents();
  ASSERT_EQ(rec.size(), 1u);
  // The surface sits at (2, 1) and is 5 x 3; right and bottom are exclusive, hence 7 and 4.
  EXPECT_EQ(rec[0].rect, (plat::CanvasRect{2, 1, 7, 4}));
  const auto f = Front();
  // Window bytes are indexed with the window's width: 20 pixels a row, three bytes each. Surface
  // (0, 0) lies at window (2, 1), and the third byte is the constant 7 of the test picture.
  EXPECT_EQ(f[(1 * 20 + 2) * 3 + 2], 7);       // surface (0, 0)
  EXPECT_EQ(f[(3 * 20 + 6) * 3 + 0], 4 * 40);  // surface (4, 2)
  EXPECT_EQ(f[(3 * 20 + 6) * 3 + 1], 2 * 60);

  EXPECT_EQ(ScrnClearImage(&s_), 1);
  EXPECT_EQ(ScrnHasImage(&s_), 0);
  // Clearing drops the hold on the picture, and a paint then reports 0 just as it did before the
  // first picture was set.
  EXPECT_EQ(ScrnPaint(kWnd, &s_), 0);
}

TEST_F(ScreenTest, MoveAndResizePaintAHeldPicture) {
  ASSERT_EQ(ScrnCreate(kWnd, 0, 0, 5, 3, 24, &s_), 1);
  ScrnMove(kWnd, &s_, 3, 3);  // nothing held: no painting
  EXPECT_EQ(plat::headless::CanvasPresentCount(), 0u);
  const auto pic = Picture();
  ScrnSetImage(&s_, pic.data(), 0, nullptr, 0);
  ScrnMove(0, &s_, 4, 4);  // no target: position only
  EXPECT_EQ(s_.x, 4);
  EXPECT_EQ(plat::headless::CanvasPresentCount(), 0u);
  ScrnMove(kWnd, &s_, 1, 2);
  EXPECT_EQ(plat::headless::CanvasPresents().back().rect, (plat::CanvasRect{1, 2, 6, 5}));

  ScrnResize(kWnd, &s_, 10, 6);
  EXPECT_TRUE(s_.flags & SCRN_STRETCHED);
  // The origin stays at (1, 2) and the display size is added to it: 1 + 10 and 2 + 6.
  EXPECT_EQ(plat::headless::CanvasPresents().back().rect, (plat::CanvasRect{1, 2, 11, 8}));
  // A presented part of a stretched surface is always the whole.
  ScrnBlitRect(kWnd, &s_, 0, 0, 1, 1);
  EXPECT_EQ(plat::headless::CanvasPresents().back().rect, (plat::CanvasRect{1, 2, 11, 8}));
  ScrnResize(0, &s_, 0, 6);  // no size: ignored
  EXPECT_EQ(s_.dispWidth, 10);
  // Back at the surface's own 5 x 3 the stretched mark goes away again.
  ScrnResize(0, &s_, 5, 3);
  EXPECT_FALSE(s_.flags & SCRN_STRETCHED);
}

TEST_F(ScreenTest, EightBitSurfaceIsShownThroughItsColours) {
  ASSERT_EQ(ScrnCreate(kWnd, 0, 0, 6, 2, 8, &s_), 1);
  std::vector<uint8_t> pic(s_.imageSize, 0);
  pic[0] = 1;
  // Row 1, column 5: the row starts at the stride of 8, not at the width of 6.
  pic[8 + 5] = 2;
  RGBQUAD colours[3] = {{0, 0, 0, 0}, {10, 20, 30, 0}, {40, 50, 60, 0}};
  ASSERT_EQ(ScrnSetImage(&s_, pic.data(), 0, colours, 3), 1);
  ASSERT_EQ(ScrnPaint(kWnd, &s_), 1);
  const auto f = Front();
  // An RGBQUAD stores blue, green, red, so byte 0 of the pixel is the 10 of entry 1 and byte 2 its
  // 30.
  EXPECT_EQ(f[0], 10);
  EXPECT_EQ(f[2], 30);
  EXPECT_EQ(f[(20 + 5) * 3 + 1], 50);
}

TEST_F(ScreenTest, PaintOnAnotherThreadWhileATransitionSteps) {
  // With a clock set by hand the length of the fade depends on the loop below and not on how fast
  // the two threads run.
  plat::ClockManual(true, 0);
  ASSERT_EQ(ScrnCreate(kWnd, 0, 0, 5, 3, 24, &s_), 1);
  const auto pic = Picture();
  std::vector<uint8_t> next(s_.imageSize, 0x80);
  ASSERT_EQ(ScrnSetImage(&s_, pic.data(), 0, nullptr, 0), 1);
  ASSERT_EQ(WipeCrossFadeStart(kWnd, &s_, 1000, 0, nullptr, 0), 1);
  std::atomic<bool> done{false};
  std::atomic<int> painted{0};
  // No ASSERT may stand between here and the join: it would return from the test and destroy a
  // joinable thread, which ends the process.
  std::thread painter([&] {
    while (!done.load()) painted += ScrnPaint(kWnd, &s_);
  });
  int steps = 0;
  // The first step sees time 0 and the body then moves the clock to 5, so step number k sees 5 *
  // (k - 1). The step at 995 still returns 1, the one at 1000 does not, which makes 1000 / 5 = 200
  // counted steps.
  for (uint32_t t = 5; WipeCrossFadeStep(kWnd, &s_, next.data(), 0, nullptr, 0, 0) == 1; t += 5) {
    plat::ClockSet(t);
    ++steps;
    std::this_thread::yield();
  }
  // Has to come before the join, since the painter loops until it sees the flag.
  done = true;
  painter.join();
  plat::ClockManual(false);
  EXPECT_EQ(steps, 200);
  EXPECT_EQ(ScrnPaint(kWnd, &s_), 0);  // over: the window shows the stage
  EXPECT_EQ(s_.bits[0], 0x80);
}

// ---- masks

std::map<int, int> Histogram(WipeMask& m) {
  std::map<int, int> h;
  // The levels may be read just between the lock and the unlock. The unlock also recomputes the
  // mask's maximum, so this helper exercises that path as well.
  const uint8_t* lv = WipeMaskLock(&m);
  for (uint32_t i = 0; i < m.size; ++i) ++h[lv[i]];
  WipeMaskUnlock(&m);
  return h;
}

TEST(WipeMaskTest, RandomMaskGivesEachLevelItsShare) {
  // A fixed seed makes the shuffle repeatable; the counts checked below do not depend on it.
  plat::RandSeed(12345);
  struct Case {
    uint32_t w, h, maxLevel;
    int perLevel, zeros;
  };
  // The shares add up to the pixel count: 80 * 60 = 4800 = 251 * 19 + 31, 8 * 8 = 63 + 1, and 16 *
  // 16 = 255 + 1. A single pixel leaves no room for any level but 0.
  for (const Case c : {Case{80, 60, 251, 19, 31}, Case{8, 8, 63, 1, 1}, Case{1, 1, 0, 0, 1}, Case{16, 16, 255, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    WipeMask m;
    ASSERT_EQ(WipeMaskCreateRandom(&m, c.w, c.h), 1);
    EXPECT_EQ(m.size, c.w * c.h);
    EXPECT_EQ(m.maxLevel, c.maxLevel);
    auto h = Histogram(m);
    EXPECT_EQ(m.maxLevel, c.maxLevel);  // the unlock recomputed the same maximum
    EXPECT_EQ(h[0], c.zeros);
    // For the 1 x 1 mask the maximum is 0 and this loop does not run.
    for (uint32_t l = 1; l <= c.maxLevel; ++l) ASSERT_EQ(h[static_cast<int>(l)], c.perLevel) << l;
    EXPECT_EQ(plat::MemLockCount(m.levels), 0u);
    WipeMaskRelease(&m);
    EXPECT_EQ(m.levels, 0u);
  }
}

TEST(WipeMaskTest, EmptySizesAreRefused) {
  const size_t live = plat::MemLiveCount();
  WipeMask m;
  EXPECT_EQ(WipeMaskCreateRandom(&m, 0, 60), 0);
  EXPECT_EQ(WipeMaskCreateRandom(&m, 80, 0), 0);
  EXPECT_EQ(WipeMaskCreate(&m, 0, 0), 0);
  // Each side fits 32 bits but the product is 2 to the power 32, which would wrap to 0 and pass
  // for an empty size.
  EXPECT_EQ(WipeMaskCreate(&m, 1u << 16, 1u << 16), 0);  // too large
  EXPECT_EQ(m.levels, 0u);
  EXPECT_EQ(m.size, 0u);
  EXPECT_EQ(WipeMaskLock(&m), nullptr);
  EXPECT_EQ(WipeMaskUnlock(&m), 0);
  EXPECT_EQ(plat::MemLiveCount(), live);
}

TEST(WipeMaskTest, LevelsWrittenThroughTheLockSetTheMaximum) {
  WipeMask m;
  ASSERT_EQ(WipeMaskCreate(&m, 4, 3), 1);
  EXPECT_EQ(m.maxLevel, 0u);
  uint8_t* lv = WipeMaskLock(&m);
  ASSERT_NE(lv, nullptr);
  for (uint32_t i = 0; i < m.size; ++i) EXPECT_EQ(lv[i], 0);
  lv[1] = 5;
  // Index 11 is the last of the 4 * 3 levels, so the maximum is found only if the scan reaches the
  // end.
  lv[11] = 200;
  EXPECT_EQ(WipeMaskUnlock(&m), 1);
  EXPECT_EQ(m.maxLevel, 200u);
  EXPECT_EQ(plat::MemLockCount(m.levels), 0u);
  // An unlock without a lock leaves the count alone.
  EXPECT_EQ(WipeMaskUnlock(&m), 1);
  EXPECT_EQ(plat::MemLockCount(m.levels), 0u);
  WipeMaskRelease(&m);
}

using wipetest::Bmp8;

TEST(WipeMaskTest, MaskFromAnEightBitPictureFile) {
  qztest::TempDir dir;
  const int w = 6, h = 3;  // stride 8: the padding must not leak into the levels
  std::vector<uint8_t> idx(w * h);
  // The highest value is 17 * 9 = 153, so no level wraps and all 18 differ.
  for (int i = 0; i < w * h; ++i) idx[i] = static_cast<uint8_t>(i * 9);
  ASSERT_TRUE(qztest::WriteFile(dir.File("m.bmp"), Bmp8(w, h, idx)));
  Bitmap bmp;
  ASSERT_EQ(BmpLoad(&bmp, dir.File("m.bmp").c_str(), 0), 1);
  // Guards the premise: if the rows carried no padding, the comparison below would prove nothing.
  ASSERT_EQ(bmp.stride, 8u);
  WipeMask m;
  ASSERT_EQ(WipeMaskFromBitmap(&m, &bmp), 1);
  EXPECT_EQ(m.width, 6u);
  EXPECT_EQ(m.height, 3u);
  EXPECT_EQ(m.maxLevel, 17u * 9);
  const uint8_t* lv = WipeMaskLock(&m);
  // The levels are packed, width bytes a row, so they match the unpadded indices one for one
  // although the picture's rows are 8 bytes apart.
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(lv[i], idx[i]) << i;
  WipeMaskUnlock(&m);
  WipeMaskRelease(&m);
  BmpRelease(&bmp);
}

TEST(WipeMaskTest, MaskFromPictureTakesOnlyEightBits) {
  Bitmap rgb;
  ASSERT_EQ(BmpCreate(0, 24, 4, 4, nullptr, 0, &rgb), 1);
  WipeMask m;
  EXPECT_EQ(WipeMaskFromBitmap(&m, &rgb), 0);
  EXPECT_EQ(m.levels, 0u);
  EXPECT_EQ(WipeMaskFromBitmap(&m, nullptr), 0);
  BmpRelease(&rgb);
  // A record that was never given a picture is refused like a null pointer.
  Bitmap none;
  EXPECT_EQ(WipeMaskFromBitmap(&m, &none), 0);
}

}  // namespace
}  // namespace gfx
