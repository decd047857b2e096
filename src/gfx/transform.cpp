/*
 * Builds a displacement map from a byte image, checking the size it claims before allocating, and
 * keeps the entries locked until release.
 */
#include "gfx/transform.h"

#include <cstring>

#include "base/bytes.h"
#include "base/globalmem.h"

namespace gfx {
namespace {}  // namespace

int TransformMapCreate(TransformMap* map, const uint8_t* image, size_t length) {
  if (!map || !image) return 0;
  *map = TransformMap{};
  if (length < 8) return 0;
  uint32_t w = base::Get32(image), h = base::Get32(image + 4);
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return 0;
  // Both sides are below 2^31, so the product fits 64 bits. A 2 x 3 map needs 24 bytes, hence an
  // image of at least 32.
  uint64_t bytes = uint64_t{4} * w * h;
  if (bytes > 0xFFFFFFFFu || bytes > length - 8) return 0;
  plat::MemHandle block = plat::MemAlloc(plat::MEM_MOVEABLE, static_cast<size_t>(bytes));
  if (!block) return 0;
  auto* p = static_cast<uint8_t*>(plat::MemLock(block));
  if (!p) {
    plat::MemFree(block);
    return 0;
  }
  // The entries are little-endian u16 pairs, as the renderer reads them.
  std::memcpy(p, image + 8, static_cast<size_t>(bytes));
  // The record is filled only once nothing can fail, so it never holds a half-made map.
  map->width = static_cast<int32_t>(w);
  map->height = static_cast<int32_t>(h);
  map->stride = 4 * w;
  map->imageSize = static_cast<uint32_t>(bytes);
  map->entries = block;
  map->locked = p;
  return 1;
}

void TransformMapRelease(TransformMap* map) {
  if (!map) return;
  base::GlobalFreeAll(map->entries);
  *map = TransformMap{};
}

}  // namespace gfx
