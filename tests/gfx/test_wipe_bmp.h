// Small BMP files for the mask and transition tests, written field by field
// (bottom-up rows, as the files store them).
#pragma once
#include <cstdint>
#include <vector>

namespace wipetest {

// The file and info headers of a bottom-up picture of `colours` table
// entries; the pixels are left zero from `offBits` on.
inline std::vector<uint8_t> BmpFile(int w, int h, int bpp, uint32_t colours, uint32_t stride) {
  const uint32_t offBits = 14 + 40 + colours * 4;
  std::vector<uint8_t> f(offBits + stride * h, 0);
  auto put16 = [&](size_t o, uint32_t v) { f[o] = v & 0xFF, f[o + 1] = (v >> 8) & 0xFF; };
  auto put32 = [&](size_t o, uint32_t v) { put16(o, v & 0xFFFF), put16(o + 2, v >> 16); };
  f[0] = 'B', f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, offBits);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  put16(26, 1);
  put16(28, static_cast<uint32_t>(bpp));
  put32(34, stride * h);
  put32(46, colours);
  return f;
}

// An 8-bit picture of gray colours, its indices given top-down.
inline std::vector<uint8_t> Bmp8(int w, int h, const std::vector<uint8_t>& indices) {
  const uint32_t stride = (w + 3) & ~3u, offBits = 14 + 40 + 256 * 4;
  std::vector<uint8_t> f = BmpFile(w, h, 8, 256, stride);
  for (int i = 0; i < 256; ++i) f[54 + i * 4] = f[55 + i * 4] = f[56 + i * 4] = static_cast<uint8_t>(i);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f[offBits + (h - 1 - y) * stride + x] = indices[y * w + x];
  return f;
}

// A 24-bit picture; px(x, y, c) gives byte c (0 blue) of pixel (x, y).
template <typename Px>
std::vector<uint8_t> Bmp24(int w, int h, Px px) {
  const uint32_t stride = (w * 3 + 3) & ~3u;
  std::vector<uint8_t> f = BmpFile(w, h, 24, 0, stride);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) f[54 + (h - 1 - y) * stride + x * 3 + c] = px(x, y, c);
  return f;
}

}  // namespace wipetest
