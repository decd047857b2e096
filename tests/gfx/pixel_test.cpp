// Reading and writing one pixel of a packed row at each depth.
#include "gfx/pixel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace gfx;

namespace {

struct Case {
  int bpp;
  int x;
  uint32_t value;
  std::vector<uint8_t> bytes;  // a row holding `value` at x and nothing else, with room for x + 1
};

const Case kCases[] = {
    {1, 0, 1, {0x80, 0x00}},
    {1, 7, 1, {0x01, 0x00}},
    {1, 9, 1, {0x00, 0x40}},
    {4, 0, 0xA, {0xA0, 0x00}},
    {4, 1, 0x5, {0x05, 0x00}},
    {4, 2, 0xF, {0x00, 0xF0}},
    {8, 0, 0x7E, {0x7E, 0x00}},
    {8, 1, 0xC3, {0x00, 0xC3, 0x00}},
    {16, 1, 0x7C1F, {0x00, 0x00, 0x1F, 0x7C, 0x00, 0x00}},
    {24, 1, 0x00112233, {0, 0, 0, 0x33, 0x22, 0x11, 0, 0, 0}},
    {32, 1, 0xFF112233, {0, 0, 0, 0, 0x33, 0x22, 0x11, 0xFF, 0, 0, 0, 0}},
};

TEST(Pixel, ReadsEachDepth) {
  for (const Case& c : kCases) {
    EXPECT_EQ(PixGet(c.bytes.data(), c.x, c.bpp), c.value) << c.bpp << " bits, x " << c.x;
    // The neighbours of a lone pixel read as 0.
    if (c.x > 0) {
      EXPECT_EQ(PixGet(c.bytes.data(), c.x - 1, c.bpp), 0u) << c.bpp << " bits, x " << c.x;
    }
    EXPECT_EQ(PixGet(c.bytes.data(), c.x + 1, c.bpp), 0u) << c.bpp << " bits, x " << c.x;
  }
}

TEST(Pixel, WritesEachDepthAndKeepsNeighbours) {
  for (const Case& c : kCases) {
    std::vector<uint8_t> row(c.bytes.size(), 0);
    PixPut(row.data(), c.x, c.bpp, c.value);
    EXPECT_EQ(row, c.bytes) << c.bpp << " bits, x " << c.x;
    // In a row of ones, writing 0 clears the pixel's own bits and no others.
    std::vector<uint8_t> ones(c.bytes.size(), 0xFF), cleared(c.bytes.size(), 0);
    PixPut(ones.data(), c.x, c.bpp, 0);
    PixPut(cleared.data(), c.x, c.bpp, ~0u);
    for (uint8_t& b : cleared) b = static_cast<uint8_t>(~b);
    EXPECT_EQ(ones, cleared) << c.bpp << " bits, x " << c.x;
  }
}

TEST(Pixel, OtherDepthsReadZeroAndWriteNothing) {
  uint8_t row[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  for (int bpp : {0, 2, 12}) {
    EXPECT_EQ(PixGet(row, 0, bpp), 0u) << bpp;
    PixPut(row, 0, bpp, 0);
    EXPECT_EQ(row[0], 0xFF) << bpp;
  }
}

}  // namespace
