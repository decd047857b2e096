// One pixel of a packed row, read or written at any depth a Bitmap holds
// (the row layout is the one bitmap.h describes).
//
// The value is the palette index at 1, 4 and 8 bits and the pixel's bytes as a
// little-endian number at 16, 24 and 32 bits (so 0x00RRGGBB at 24 bits). Other
// depths read as 0 and are not written.
#pragma once
#include <cstdint>

namespace gfx {

inline uint32_t PixGet(const uint8_t* row, int32_t x, int32_t bpp) {
  switch (bpp) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
      return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8:
      return row[x];
    case 16: {
      const uint8_t* p = row + 2 * static_cast<int64_t>(x);
      return p[0] | (uint32_t{p[1]} << 8);
    }
    case 24: {
      const uint8_t* p = row + 3 * static_cast<int64_t>(x);
      return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    }
    case 32: {
      const uint8_t* p = row + 4 * static_cast<int64_t>(x);
      return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    }
    default:
      return 0;
  }
}

// Writes the low bits of v the depth holds; the neighbours sharing a byte keep theirs.
inline void PixPut(uint8_t* row, int32_t x, int32_t bpp, uint32_t v) {
  switch (bpp) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>((v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
      break;
    }
    case 4:
      if (x & 1)
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (v & 0x0F));
      else
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
      break;
    case 8:
    case 16:
    case 24:
    case 32: {
      uint8_t* p = row + (bpp / 8) * static_cast<int64_t>(x);
      for (int32_t i = 0; i < bpp / 8; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
      break;
    }
    default:
      break;
  }
}

}  // namespace gfx
