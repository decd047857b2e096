// The fixed 224-colour palette, its nearest-level tables, depth conversion,
// palette objects and the luminance weight tables.
//
// The fixed palette is built from 8 green, 7 red and 4 blue levels (brightest
// first); entry g * 28 + r * 4 + b. Entry 0 is white, 223 black, 224..255
// zero. The tables below are constant: they are complete before any code of
// the program runs and are only read, so they need no lock.
#pragma once
#include <array>
#include <cstdint>

#include "gfx/bitmap.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace gfx {

constexpr uint32_t kFixedPaletteCount = 224;

// palette index of (B, G, R) = PaletteNearB[B] + PaletteNearG[G] + PaletteNearR[R]
extern const std::array<uint8_t, 256> PaletteNearG;  // 28 x nearest green level
extern const std::array<uint8_t, 256> PaletteNearR;  // 4 x nearest red level
extern const std::array<uint8_t, 256> PaletteNearB;  // nearest blue level

// Luminance = (LumaWeightB[B] + LumaWeightG[G] + LumaWeightR[R]) >> 8, 0..254.
struct LumaWeightTables {
  std::array<uint16_t, 256> blue;   // v * 28
  std::array<uint16_t, 256> green;  // v * 150
  std::array<uint16_t, 256> red;    // v * 77
};
extern const LumaWeightTables LumaWeights;

inline uint8_t Luma(uint8_t b, uint8_t g, uint8_t r) {
  return static_cast<uint8_t>((LumaWeights.blue[b] + LumaWeights.green[g] + LumaWeights.red[r]) >> 8);
}
inline uint8_t PaletteNearIndex(uint8_t b, uint8_t g, uint8_t r) {
  return static_cast<uint8_t>(PaletteNearB[b] + PaletteNearG[g] + PaletteNearR[r]);
}

// Start-up entries of the table builders. The tables are built at compile
// time by the same rules, so these only confirm that they are ready; calling
// them any number of times, from any thread, is harmless.
void BmpInitLumaTables();
void BmpInitPaletteTables();

// Writes the fixed palette (entries 224..255 zero) when `out` is given;
// returns 224.
uint32_t BmpGetFixedPalette(RGBQUAD* out);

// Converts a picture in place between 24 bits and 8 bits (24 -> 8 through the
// nearest-level tables; 1, 4 or 8 -> 24 through its palette). The same depth
// returns 1 and changes nothing; any other pair returns 0 (LERR_PARAM). A
// failed allocation or lock returns 0 (LERR_NOMEMORY, LERR_MEMLOCK) with the
// picture unchanged. After a conversion the fixed palette is written, colours
// used 224; a picture locked through BmpLock stays locked in its new block.
int BmpConvertDepth(int32_t bpp, Bitmap* bmp);

// A logical palette: a movable block laid out as LOGPALETTE (u16 version
// 0x300, u16 count, then count entries of red, green, blue, flags), at most
// 256 entries, every flag PC_NOCOLLAPSE. 0 when colours is null or count is
// not above 0. Free it with BmpDeletePalette.
using HPalette = plat::MemHandle;
constexpr uint8_t PC_NOCOLLAPSE = 0x04;
HPalette BmpCreatePalette(plat::Hwnd hwnd, const RGBQUAD* colours, int32_t count);
void BmpDeletePalette(HPalette pal);

}  // namespace gfx
