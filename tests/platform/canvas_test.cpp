#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/canvas_headless.h"
#include "support/canvas_read.h"

namespace plat {
namespace {

constexpr Hwnd kWnd = 0x7777;

std::vector<uint8_t> Picture(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = &p[(y * w + x) * 3];
      px[0] = static_cast<uint8_t>(x * 10), px[1] = static_cast<uint8_t>(y * 10), px[2] = 7;
    }
  return p;
}

class Canvas : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CanvasResize(kWnd, 10, 6));
    headless::CanvasRecordsClear();
  }
  void TearDown() override { CanvasRemove(kWnd); }
  std::vector<uint8_t> Front() { return qztest::CanvasBytes(kWnd); }
};

TEST_F(Canvas, CopiesAndClipsAndRecords) {
  auto pic = Picture(4, 4);
  CanvasPicture p{pic.data(), 4, 4, 12};
  ASSERT_TRUE(CanvasDraw(kWnd, 8, 4, 4, 4, p, 0, 0, 4, 4));  // overhangs the buffer
  auto f = Front();
  EXPECT_EQ(f[(4 * 10 + 9) * 3], 10);  // source (1, 0)
  EXPECT_EQ(f[(5 * 10 + 8) * 3 + 1], 10);
  auto rec = headless::CanvasPresents();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].rect, (CanvasRect{8, 4, 10, 6}));
  // A source rectangle that starts outside the picture lands shifted.
  ASSERT_TRUE(CanvasDraw(kWnd, 0, 0, 3, 3, p, -1, -1, 3, 3));
  rec = headless::CanvasPresents();
  EXPECT_EQ(rec.back().rect, (CanvasRect{1, 1, 3, 3}));
  // Nothing left: no record.
  ASSERT_TRUE(CanvasDraw(kWnd, 50, 50, 4, 4, p, 0, 0, 4, 4));
  EXPECT_EQ(headless::CanvasPresentCount(), 2u);
  EXPECT_FALSE(CanvasDraw(0x1234, 0, 0, 4, 4, p, 0, 0, 4, 4));
}

TEST_F(Canvas, ScalesByAveraging) {
  std::vector<uint8_t> pic = {0, 0, 0, 100, 100, 100, 200, 200, 200, 50, 50, 50};  // 2 x 2
  CanvasPicture p{pic.data(), 2, 2, 6};
  ASSERT_TRUE(CanvasDraw(kWnd, 0, 0, 1, 1, p, 0, 0, 2, 2));
  EXPECT_EQ(Front()[0], (0 + 100 + 200 + 50) / 4);
  ASSERT_TRUE(CanvasDraw(kWnd, 0, 0, 4, 4, p, 0, 0, 2, 2));
  auto f = Front();
  EXPECT_EQ(f[(0 * 10 + 1) * 3], 0);
  EXPECT_EQ(f[(0 * 10 + 2) * 3], 100);
  EXPECT_EQ(f[(3 * 10 + 3) * 3], 50);
}

TEST_F(Canvas, FramesAreKeptBounded) {
  auto pic = Picture(2, 2);
  CanvasPicture p{pic.data(), 2, 2, 6};
  headless::CanvasFramesKeep(2);
  for (int i = 0; i < 5; ++i) CanvasDraw(kWnd, i, 0, 2, 2, p, 0, 0, 2, 2);
  auto frames = headless::CanvasFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].serial, 5u);
  EXPECT_EQ(frames[1].width, 10);
  headless::CanvasFramesKeep(8);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(CanvasSize(kWnd, &w, &h));
  EXPECT_EQ(w, 10);
  ASSERT_TRUE(CanvasResize(kWnd, 3, 3));  // keeps what fits
  EXPECT_EQ(Front()[(0 * 3 + 2) * 3], frames[1].bits[2 * 3]);
}

// A movie keeps its place: other draws and fills leave it alone (a draw
// wholly inside it tells the back end nothing), the keeper draws there.
TEST_F(Canvas, AKeptRectangleIsDrawnOnlyByItsKeeper) {
  const CanvasRect kept{2, 1, 6, 4};
  ASSERT_TRUE(CanvasKeep(kWnd, &kept));
  std::vector<uint8_t> movie(4 * 3 * 3, 0xAA);
  ASSERT_TRUE(CanvasDrawKept(kWnd, 2, 1, 4, 3, {movie.data(), 4, 3, 12}, 0, 0, 4, 3));
  std::vector<uint8_t> white(10 * 6 * 3, 0xFF);
  const CanvasPicture stage{white.data(), 10, 6, 30};
  headless::CanvasRecordsClear();
  ASSERT_TRUE(CanvasDraw(kWnd, 3, 2, 2, 1, stage, 0, 0, 2, 1));  // a small part inside
  EXPECT_EQ(headless::CanvasPresentCount(), 0u);
  ASSERT_TRUE(CanvasDraw(kWnd, 0, 0, 10, 6, stage, 0, 0, 10, 6));   // the whole stage
  ASSERT_TRUE(CanvasDraw(kWnd, 0, 0, 20, 12, stage, 0, 0, 10, 6));  // scaled
  ASSERT_TRUE(CanvasFill(kWnd, 0x000000));
  ASSERT_TRUE(CanvasResize(kWnd, 12, 6));  // keeps what it kept
  ASSERT_TRUE(CanvasDraw(kWnd, 0, 0, 10, 6, stage, 0, 0, 10, 6));
  auto f = Front();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool in = x >= 2 && x < 6 && y >= 1 && y < 4;
      EXPECT_EQ(f[(y * 12 + x) * 3], in ? 0xAA : 0xFF) << x << "," << y;
    }
  // Kept no more: the stage covers it again.
  ASSERT_TRUE(CanvasKeep(kWnd, nullptr));
  ASSERT_TRUE(CanvasDraw(kWnd, 3, 2, 2, 1, stage, 0, 0, 2, 1));
  EXPECT_EQ(Front()[(2 * 12 + 3) * 3], 0xFF);
  EXPECT_FALSE(CanvasKeep(0x1234, &kept));
}

// Where the stage is shown, as the layout puts it: full screen on three
// monitors (scaled to fit, aspect kept, centred), a smaller target, and the
// window at its own size.
struct ShownAt {
  const char* what;
  int32_t bufW, bufH;  // the front buffer (the window's client)
  int32_t x, y, w, h;  // the stage's place and size in it
};
constexpr ShownAt kShown[] = {
    {"full screen 1280x1024", 1280, 1024, 0, 32, 1280, 960},
    {"full screen 1920x1080", 1920, 1080, 240, 0, 1440, 1080},
    {"full screen 1366x768", 1366, 768, 171, 0, 1024, 768},
    {"a smaller target", 500, 400, 10, 12, 477, 358},
    {"the window", 800, 600, 0, 0, 800, 600},
};

// A run of small changes, each presented as a part, leaves the screen as
// one present of the whole changed stage does: no target pixel of a changed
// area keeps what it showed before.
TEST_F(Canvas, PartsPresentedScaledLeaveWhatOneWholePresentLeaves) {
  constexpr Hwnd kParts = 0x7778, kWhole = 0x7779;
  constexpr int32_t kW = 800, kH = 600;
  for (const ShownAt& at : kShown) {
    SCOPED_TRACE(at.what);
    std::mt19937 rng(12345);
    std::vector<uint8_t> stage(static_cast<size_t>(kW) * kH * 3);
    for (auto& b : stage) b = static_cast<uint8_t>(rng());
    const CanvasPicture pic{stage.data(), kW, kH, kW * 3};
    ASSERT_TRUE(CanvasResize(kParts, at.bufW, at.bufH));
    ASSERT_TRUE(CanvasResize(kWhole, at.bufW, at.bufH));
    ASSERT_TRUE(CanvasDraw(kParts, at.x, at.y, at.w, at.h, pic, 0, 0, kW, kH));
    // A shrinking bar (a few pixels off its right end each frame), then
    // random small rectangles, some at the stage's edges.
    std::vector<CanvasRect> parts;
    for (int32_t right = 700; right > 100; right -= 3) parts.push_back({right - 3, 40, right, 52});
    for (int i = 0; i < 300; ++i) {
      const int32_t w = 1 + static_cast<int32_t>(rng() % 14), h = 1 + static_cast<int32_t>(rng() % 14);
      const int32_t l = static_cast<int32_t>(rng() % (kW - w + 1)), t = static_cast<int32_t>(rng() % (kH - h + 1));
      parts.push_back({l, t, l + w, t + h});
    }
    parts.push_back({kW - 1, kH - 1, kW, kH});
    parts.push_back({0, 0, 1, 1});
    for (const CanvasRect& r : parts) {
      const uint8_t v = static_cast<uint8_t>(rng());
      for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
          for (int c = 0; c < 3; ++c) stage[(static_cast<size_t>(y) * kW + x) * 3 + c] = static_cast<uint8_t>(v + c);
      ASSERT_TRUE(CanvasDrawPart(kParts, at.x, at.y, at.w, at.h, pic, r));
    }
    ASSERT_TRUE(CanvasDraw(kWhole, at.x, at.y, at.w, at.h, pic, 0, 0, kW, kH));
    const std::vector<uint8_t> parted = qztest::CanvasBytes(kParts), whole = qztest::CanvasBytes(kWhole);
    ASSERT_EQ(parted.size(), whole.size());
    int64_t wrong = 0;
    for (size_t i = 0; i < whole.size(); i += 3)
      if (std::memcmp(&parted[i], &whole[i], 3) != 0 && ++wrong <= 3)
        ADD_FAILURE() << "target pixel " << (i / 3) % at.bufW << "," << (i / 3) / at.bufW << " differs";
    EXPECT_EQ(wrong, 0) << "pixels that differ from one whole present";
    CanvasRemove(kParts);
    CanvasRemove(kWhole);
  }
}

// A part draws only the target pixels its change reaches, and says so.
TEST_F(Canvas, APartPresentsItsTargetAreaRoundedOutward) {
  std::vector<uint8_t> pic(8 * 4 * 3, 0x40);
  const CanvasPicture p{pic.data(), 8, 4, 24};
  ASSERT_TRUE(CanvasResize(kWnd, 13, 7));
  headless::CanvasRecordsClear();
  // At 13/8 target columns 2 to 4 take stage columns 1 and 2; at 7/4 target
  // rows 2 and 3 take stage row 1.
  ASSERT_TRUE(CanvasDrawPart(kWnd, 0, 0, 13, 7, p, {1, 1, 3, 2}));
  auto rec = headless::CanvasPresents();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].rect, (CanvasRect{2, 2, 5, 4}));
  // Unscaled, the part itself; outside the picture, nothing.
  ASSERT_TRUE(CanvasDrawPart(kWnd, 2, 1, 8, 4, p, {1, 1, 3, 2}));
  ASSERT_TRUE(CanvasDrawPart(kWnd, 0, 0, 13, 7, p, {8, 0, 12, 4}));
  rec = headless::CanvasPresents();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[1].rect, (CanvasRect{3, 2, 5, 3}));
  EXPECT_FALSE(CanvasDrawPart(0x1234, 0, 0, 13, 7, p, {1, 1, 3, 2}));
}

}  // namespace
}  // namespace plat
