// The 64 KB blend tables of the sprite blitters, indexed [a][b] (a picks the
// 256-byte row). Every entry is the truncating result of its formula:
//   BlendMulTable     a * b / 255 (blend_tables.h)
//   BlendScreenTable  b + (255 - b) * a / 255
//   BlendDodgeTable   255 when a = 255; else 0 when b = 0; else
//                     min(255, b * 255 / (255 - a))
// The tables are complete before any code of the program runs (they are
// constant-initialised) and are only read afterwards.
#pragma once
#include <cstdint>

#include "gfx/blend_tables.h"

namespace gfx {

extern const uint8_t (&BlendScreenTable)[256][256];
extern const uint8_t (&BlendDodgeTable)[256][256];

// The start-up builders. The tables are built at compile time by the same
// rules, so these only confirm that they are ready; calling them any number
// of times, from any thread, is harmless.
void SprtInitBlendTables();  // the screen table
void BltInitDodgeTable();

inline const uint8_t* MulRow(uint32_t a) { return &BlendMulTable[a][0]; }
inline const uint8_t* ScreenRow(uint32_t a) { return &BlendScreenTable[a][0]; }
inline const uint8_t* DodgeRow(uint32_t a) { return &BlendDodgeTable[a][0]; }

}  // namespace gfx
