/*
 * Checks the multiply, screen and dodge lookup tables, each indexed by two byte values, first at
 * chosen entries and then for all 65,536 pairs against formulas computed on the spot.
 */
#include "gfx/blend.h"

#include <gtest/gtest.h>

namespace gfx {
namespace {

struct TableCase {
  const char* name;
  const uint8_t (*table)[256];
  int a, b, expected;
};

TEST(BlendTables, EntriesFollowTheirFormulas) {
  const TableCase cases[] = {
      {"mul 128 128", BlendMulTable, 128, 128, 64},           {"mul 255 77", BlendMulTable, 255, 77, 77},
      {"mul 128 255", BlendMulTable, 128, 255, 128},          {"mul 127 255", BlendMulTable, 127, 255, 127},
      {"screen 128 128", BlendScreenTable, 128, 128, 191},    {"screen 0 b", BlendScreenTable, 0, 90, 90},
      {"screen 255 b", BlendScreenTable, 255, 3, 255},        {"dodge 255 over 0", BlendDodgeTable, 255, 0, 255},
      {"dodge 128 over 100", BlendDodgeTable, 128, 100, 200}, {"dodge 128 over 0", BlendDodgeTable, 128, 0, 0},
      {"dodge 200 over 100", BlendDodgeTable, 200, 100, 255}, {"dodge 0 over 77", BlendDodgeTable, 0, 77, 77},
  };
  for (const auto& c : cases) EXPECT_EQ(c.table[c.a][c.b], c.expected) << c.name;
}

TEST(BlendTables, WholeTablesMatchTruncatingArithmetic) {
  SprtInitBlendTables();
  BltInitDodgeTable();
  int bad = 0;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      // Whole-number division cuts off: for 128 and 128, 127 * 128 / 255 is 63, giving 191.
      int screen = b + (255 - b) * a / 255;
      // Testing a for 255 first keeps the divisor above zero and makes 255 over 0 white. For 200
      // over 100, 25500 / 55 is 463, capped at 255.
      int dodge = a == 255 ? 255 : b == 0 ? 0 : std::min(255, b * 255 / (255 - a));
      bad += BlendScreenTable[a][b] != screen;
      bad += BlendDodgeTable[a][b] != dodge;
      bad += BlendMulTable[a][b] != a * b / 255;
    }
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace gfx
