/*
 * Computes the screen and dodge tables at compile time by running each formula over all 65,536
 * index pairs, then exposes them through references.
 */
#include "gfx/blend.h"

namespace gfx {
namespace {

constexpr uint8_t ScreenEntry(uint32_t a, uint32_t b) { return static_cast<uint8_t>(b + (255 - b) * a / 255); }

constexpr uint8_t DodgeEntry(uint32_t a, uint32_t b) {
  // Tested first because 255 - a would divide by zero below. With a = 128, b = 100 the entry is
  // 25500 / 127 = 200.
  if (a == 255) return 255;
  if (b == 0) return 0;
  uint32_t v = b * 255 / (255 - a);
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

struct Table {
  alignas(64) uint8_t v[256][256];
};

template <uint8_t (*F)(uint32_t, uint32_t)>
constexpr Table Build() {
  Table t{};
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t b = 0; b < 256; ++b) t.v[a][b] = F(a, b);
  return t;
}

constexpr Table kScreen = Build<ScreenEntry>();
constexpr Table kDodge = Build<DodgeEntry>();

}  // namespace

const uint8_t (&BlendScreenTable)[256][256] = kScreen.v;
const uint8_t (&BlendDodgeTable)[256][256] = kDodge.v;

void SprtInitBlendTables() {}
void BltInitDodgeTable() {}

}  // namespace gfx
