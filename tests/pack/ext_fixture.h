// The image-header item of the compressed picture container, written from
// its layout: the stored part's place and size, the full picture's size and
// the depth. The container tests and the picture writers of the engine tests
// build on it.
#pragma once
#include <cstdint>
#include <vector>

namespace packtest {

// The stored part w x h at (ox, oy) of a full picture (ox + w) x (oy + h).
inline std::vector<uint8_t> ExtImageHeader(uint16_t ox, uint16_t oy, uint16_t w, uint16_t h, uint8_t bpp) {
  std::vector<uint8_t> v(16, 0);
  auto put = [&](int at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
  };
  put(0, ox);
  put(2, oy);
  put(4, w);
  put(6, h);
  put(8, static_cast<uint16_t>(w + ox));
  put(10, static_cast<uint16_t>(h + oy));
  v[12] = bpp;
  return v;
}

}  // namespace packtest
