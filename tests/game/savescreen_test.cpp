// The save screen's paging and digits.
#include "game/savescreen.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace game {
namespace {

TEST(SaveScreen, PagesWrapForAnyStep) {
  const struct {
    int32_t page;
    int64_t step;
    int32_t want;
  } cases[] = {{0, -1, 5}, {5, 1, 0}, {2, 3, 5}, {0, 7, 1}, {0, -7, 5}, {3, -13, 2}, {1, INT32_MAX, 2},
               {1, INT32_MIN, 5}, {9, 0, 3}, {-1, 0, 5}};
  for (const auto& c : cases) {
    const int32_t p = SavePageStep(c.page, c.step);
    EXPECT_EQ(p, c.want) << c.page << " " << c.step;
    EXPECT_GE(SavePageFirstSlot(p), 0);
    EXPECT_LE(SavePageFirstSlot(p) + kSaveRowsPerPage - 1, 29);
  }
}

TEST(SaveScreen, DigitsOfValues) {
  const struct {
    int32_t value, digits;
    const char* want;
  } cases[] = {{7, 2, "07"}, {123, 2, "23"}, {2026, 4, "2026"}, {-45, 2, "45"}, {0, 3, "000"},
               {INT_MIN, 10, "2147483648"}, {INT_MIN, 2, "48"}, {INT_MAX, 2, "47"}};
  for (const auto& c : cases) {
    uint8_t d[10] = {};
    DigitsOf(c.value, c.digits, d);
    std::string s;
    for (int32_t i = 0; i < c.digits; ++i) s += static_cast<char>('0' + d[i]);
    EXPECT_EQ(s, c.want) << c.value;
  }
  // Invalid IDs draw nothing and do not fail.
  DigitsDraw(INT_MIN, 0, 0, 0, 10, 10, 13, 4, 0);
}

}  // namespace
}  // namespace game
