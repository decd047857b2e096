/*
 * Fills the multiply table at compile time, one truncated product per index pair: [128][100] holds
 * 12800 / 255 = 50.
 */
#include "gfx/blend_tables.h"

namespace gfx {
namespace {

struct Table {
  alignas(64) uint8_t v[256][256];
};

constexpr Table BuildMul() {
  Table t{};
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t b = 0; b < 256; ++b) t.v[a][b] = static_cast<uint8_t>(a * b / 255);
  return t;
}

constexpr Table kMul = BuildMul();

}  // namespace

const uint8_t (&BlendMulTable)[256][256] = kMul.v;

}  // namespace gfx
