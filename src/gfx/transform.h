// The displacement map behind the transform sprite, built from a ".TRF"
// image: u32 width, u32 height (little-endian), then width x height entries
// row by row from the top, each u16 source x then u16 source y: the pixel of
// the stage snapshot shown at (x, y). 0xFFFF in either keeps the pixel as
// composed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

namespace gfx {

constexpr uint16_t kTransformKeep = 0xFFFF;

struct TransformMap {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t stride = 0;     // 4 x width
  uint32_t imageSize = 0;  // stride x height
  plat::MemHandle entries = 0;
  uint8_t* locked = nullptr;  // the entries, locked while the map lives
};

// 1, or 0 with the record zeroed: no record or image, an image shorter than
// its 8-byte head or than its entries, a zero size, or a size whose 4 x width
// x height does not fit 32 bits; no memory.
int TransformMapCreate(TransformMap* map, const uint8_t* image, size_t length);
void TransformMapRelease(TransformMap* map);

}  // namespace gfx
