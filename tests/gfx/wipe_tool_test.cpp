// qztool wipe: frames of a transition written as BMP files, checked against
// the transitions' formulas at the frames' times.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "support/testutil.h"
#include "test_wipe_bmp.h"

namespace {

using Bytes = std::vector<uint8_t>;

using wipetest::Bmp24;
using wipetest::Bmp8;

// The pixel bytes of a 24-bit BMP file, rows top-down without padding.
Bytes Pixels(const Bytes& f, int w, int h) {
  Bytes out;
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return out;
  if (int32_t(base::Get32(f, 18)) != w || int32_t(base::Get32(f, 22)) != h || (f[28] | f[29] << 8) != 24) return out;
  const uint32_t stride = (w * 3 + 3) & ~3u, off = base::Get32(f, 10);
  if (f.size() < off + stride * h) return out;
  for (int y = 0; y < h; ++y)
    out.insert(out.end(), f.begin() + off + (h - 1 - y) * stride, f.begin() + off + (h - 1 - y) * stride + w * 3);
  return out;
}

uint8_t From(int x, int y, int c) { return static_cast<uint8_t>(x * 30 + y * 50 + c * 20 + 10); }
uint8_t To(int x, int y, int c) { return static_cast<uint8_t>(250 - x * 25 - y * 40 - c * 15); }

class WipeToolTest : public ::testing::Test {
 protected:
  static constexpr int W = 8, H = 2;
  void SetUp() override {
    if (qztest::QztoolPath().empty()) GTEST_SKIP() << "qztool not built";
    ASSERT_TRUE(qztest::WriteFile(dir_.File("from.bmp"), Bmp24(W, H, From)));
    ASSERT_TRUE(qztest::WriteFile(dir_.File("to.bmp"), Bmp24(W, H, To)));
  }
  Bytes Frame(int i) const {
    char name[32];
    std::snprintf(name, sizeof name, "out/frame%03d.bmp", i);
    return Pixels(qztest::ReadFile(dir_.File(name)), W, H);
  }
  template <typename Px>
  void ExpectFrame(int i, Px want) const {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    const Bytes got = Frame(i);
    ASSERT_EQ(got.size(), size_t(W * H * 3));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(got[(y * W + x) * 3 + c], want(x, y, c)) << x << ", " << y << ", " << c;
  }
  qztest::TempDir dir_;
};

TEST_F(WipeToolTest, CrossFadeFramesFollowTheWeights) {
  ASSERT_EQ(qztest::Tool(dir_, "wipe from.bmp to.bmp crossfade --time 1000 --frames 3 out").status, 0);
  ExpectFrame(0, From);
  // Frame 1 at 500 ms: p = 255 * 500 / 1000 = 127.
  ExpectFrame(1, [](int x, int y, int c) { return uint8_t(127 * To(x, y, c) / 255 + 128 * From(x, y, c) / 255); });
  ExpectFrame(2, To);
  EXPECT_TRUE(qztest::ReadFile(dir_.File("out/frame003.bmp")).empty());
}

TEST_F(WipeToolTest, SlideFrameAtHalfTime) {
  ASSERT_EQ(qztest::Tool(dir_, "wipe from.bmp to.bmp slide0 --time 100 --frames 3 out").status, 0);
  // p = 8 * 50 / 100 = 4: new columns 4 .. 8 in columns 0 .. 4.
  ExpectFrame(1, [](int x, int y, int c) { return x < 4 ? To(x + 4, y, c) : From(x, y, c); });
  ExpectFrame(2, To);
}

TEST_F(WipeToolTest, TileDissolveThroughAMaskPicture) {
  // Two cells of 4 x 2 pixels: level 0 on the left, 2 on the right.
  ASSERT_TRUE(qztest::WriteFile(dir_.File("mask.bmp"), Bmp8(2, 1, {0, 2})));
  ASSERT_EQ(qztest::Tool(dir_, "wipe from.bmp to.bmp tile --mask mask.bmp --time 100 --frames 3 out").status, 0);
  // Frame 1 at 50 ms: p = 2 * 50 / 100 = 1, so the level-0 cell shows the new picture.
  ExpectFrame(1, [](int x, int y, int c) { return x < 4 ? To(x, y, c) : From(x, y, c); });
  ASSERT_EQ(qztest::Tool(dir_, "wipe from.bmp to.bmp tile --mask mask.bmp --invert --time 100 --frames 3 out").status,
            0);
  ExpectFrame(1, [](int x, int y, int c) { return x >= 4 ? To(x, y, c) : From(x, y, c); });
  // A mask picture must be 8-bit.
  EXPECT_NE(qztest::Tool(dir_, "wipe from.bmp to.bmp tile --mask to.bmp out").status, 0);
}

// The last frame is the new picture however the time falls on the 5 ms steps,
// the two-phase kinds included.
TEST_F(WipeToolTest, LastFrameIsTheNewPicture) {
  for (const char* args : {"fadeblack --time 1001 --frames 5", "fadewhite --time 0 --frames 3",
                           "colorthrough --colour 102030 --time 333 --frames 4", "crossfade --time 7 --frames 2"}) {
    SCOPED_TRACE(args);
    qztest::Run("rm -rf '" + dir_.File("out") + "'");
    ASSERT_EQ(qztest::Tool(dir_, std::string("wipe from.bmp to.bmp ") + args + " out").status, 0);
    const int frames = args[std::string(args).size() - 1] - '0';
    ExpectFrame(frames - 1, To);
  }
}

TEST_F(WipeToolTest, RefusesBadArguments) {
  EXPECT_NE(qztest::Tool(dir_, "wipe from.bmp to.bmp sideways out").status, 0);
  EXPECT_NE(qztest::Tool(dir_, "wipe from.bmp to.bmp slide20 out").status, 0);
  EXPECT_NE(qztest::Tool(dir_, "wipe from.bmp to.bmp crossfade --frames 1 out").status, 0);
  EXPECT_NE(qztest::Tool(dir_, "wipe from.bmp missing.bmp crossfade out").status, 0);
  ASSERT_TRUE(qztest::WriteFile(dir_.File("small.bmp"), Bmp24(4, 2, To)));
  EXPECT_NE(qztest::Tool(dir_, "wipe from.bmp small.bmp crossfade out").status, 0);
}

}  // namespace
