// The 64 KB blend tables shared by the blitters, the glyph cells, the mask
// planes, the transitions and the fades, indexed [a][b] (a picks the 256-byte
// row). Each entry is the truncating result of its formula:
//   BlendMulTable  a * b / 255
// The tables are built at compile time (constant-initialised), so they are
// complete before any code of the program runs and are only read afterwards.
#pragma once
#include <cstdint>

namespace gfx {

extern const uint8_t (&BlendMulTable)[256][256];

}  // namespace gfx
