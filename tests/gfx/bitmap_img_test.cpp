// qztool img: Windows bitmaps to 24-bit BMP files and mask pictures to 8-bit
// gray BMP files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "gfx/bitmap.h"
#include "support/testutil.h"

using namespace gfx;

namespace {

class QztoolImg : public ::testing::Test {
 protected:
  void SetUp() override {
    tool = qztest::QztoolPath();
    if (tool.empty()) GTEST_SKIP() << "qztool not built";
  }
  // The argument string goes unquoted into a command line, so paths must hold no spaces. Error
  // text lands in err.txt inside the temporary folder, which keeps the expected refusals out of
  // the test output.
  int Run(const std::string& args) { return qztest::Run(tool + " img " + args + " 2>" + dir.File("err.txt")); }
  std::string tool;
  qztest::TempDir dir;
};

TEST_F(QztoolImg, PaletteBitmapAndMask) {
  RGBQUAD pal[4] = {{0, 0, 0, 0}, {10, 20, 30, 0}, {255, 255, 255, 0}, {1, 2, 3, 0}};
  Bitmap pic;
  ASSERT_EQ(BmpCreate(0, 8, 3, 2, pal, 4, &pic), 1);
  uint8_t* p = BmpLock(&pic);
  p[0] = 1, p[1] = 2, p[2] = 3;              // top row
  // The middle pixel of this row is not written; the expected bytes below count on it being index
  // 0, black.
  p[pic.stride] = 0, p[pic.stride + 2] = 1;  // bottom row
  BmpUnlock(&pic);
  ASSERT_EQ(BmpSave(&pic, dir.File("PIC.BMP").c_str()), 1);
  RGBQUAD gray[256];
  for (int i = 0; i < 256; ++i) gray[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  Bitmap mask;
  // At 8 bits the fill value is a palette index. With the gray ramp, index 200 is also gray level
  // 200.
  ASSERT_EQ(BmpCreate(BMP_CREATE_FILL | 200, 8, 3, 2, gray, 256, &mask), 1);
  ASSERT_EQ(BmpSave(&mask, dir.File("PICM.BMP").c_str()), 1);

  ASSERT_EQ(Run(dir.File("PIC.BMP") + " " + dir.File("out.bmp") + " --mask " + dir.File("outm.bmp")), 0);
  const auto out = qztest::ReadFile(dir.File("out.bmp"));
  // 14 bytes of file header and 40 of info header make 54, with no palette. A row of 3 pixels
  // takes 9 bytes, padded to 12.
  ASSERT_EQ(out.size(), 54u + 12 * 2);
  EXPECT_EQ(out[0], 'B');
  EXPECT_EQ(base::Get32(out, 10), 54u);
  EXPECT_EQ(int32_t(base::Get32(out, 22)), 2);  // bottom-up
  EXPECT_EQ(out[28], 24);
  EXPECT_EQ(base::Get32(out, 46), 0u);
  // File row 0 is the picture's bottom row: black, black, (10, 20, 30).
  const std::vector<uint8_t> bottom = {0, 0, 0, 0, 0, 0, 10, 20, 30};
  const std::vector<uint8_t> top = {10, 20, 30, 255, 255, 255, 1, 2, 3};
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 54, out.begin() + 63), bottom);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 66, out.begin() + 75), top);

  Bitmap m;
  ASSERT_EQ(BmpLoad(&m, dir.File("outm.bmp").c_str(), 0), 1);
  EXPECT_EQ(m.header.biBitCount, 8);
  EXPECT_EQ(m.palette[77].rgbRed, 77);
  EXPECT_EQ(m.palette[77].rgbBlue, 77);
  BmpPixels mp(&m);
  EXPECT_EQ(mp.data()[0], 200);
  EXPECT_EQ(mp.data()[m.stride + 2], 200);
  BmpRelease(&m);
  BmpRelease(&pic);
  BmpRelease(&mask);
}

TEST_F(QztoolImg, OffsetInsideAFileAndRefusals) {
  Bitmap pic;
  ASSERT_EQ(BmpCreate(BmpCreateFill(Rgb(0x102030)), 24, 2, 2, nullptr, 0, &pic), 1);
  ASSERT_EQ(BmpSave(&pic, dir.File("p.bmp").c_str()), 1);
  BmpRelease(&pic);
  auto bytes = qztest::ReadFile(dir.File("p.bmp"));
  // The filler holds no BM signature, so a run without an offset finds nothing to load at byte 0.
  std::vector<uint8_t> arc(300, 0x55);
  arc.insert(arc.end(), bytes.begin(), bytes.end());
  ASSERT_TRUE(qztest::WriteFile(dir.File("arc.bin"), arc));
  ASSERT_EQ(Run(dir.File("arc.bin") + "@300 " + dir.File("o.bmp")), 0);
  // 0x12C is 256 + 32 + 12 = 300, the same place written in hexadecimal.
  ASSERT_EQ(Run(dir.File("arc.bin") + "@0x12C " + dir.File("o2.bmp")), 0);
  // The source is already an uncompressed 24-bit file, so the tool has to reproduce it byte for
  // byte.
  EXPECT_EQ(qztest::ReadFile(dir.File("o.bmp")), bytes);
  EXPECT_EQ(qztest::ReadFile(dir.File("o2.bmp")), bytes);
  EXPECT_EQ(Run(dir.File("arc.bin") + " " + dir.File("x.bmp")), 1);  // no picture at 0
  EXPECT_EQ(Run(dir.File("arc.bin") + "@99999 " + dir.File("x.bmp")), 1);
  EXPECT_EQ(Run(dir.File("missing.bmp") + " " + dir.File("x.bmp")), 1);
  bytes[30] = 1;  // compressed
  ASSERT_TRUE(qztest::WriteFile(dir.File("rle.bmp"), bytes));
  EXPECT_EQ(Run(dir.File("rle.bmp") + " " + dir.File("x.bmp")), 1);
  // The four refused runs all name x.bmp as output, so this one check covers them all.
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.bmp")));
}

}  // namespace
