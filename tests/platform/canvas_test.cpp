#include "platform/canvas.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace plat
