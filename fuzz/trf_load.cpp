// Fuzz target: ".TRF" transform images from memory, then, for maps small
// enough, a transform sprite composed over a stage of the map's size (every
// entry, in range or not, is looked up).
#include <cstddef>
#include <cstdint>

#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "gfx/transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gfx::TransformMap map;
  if (!gfx::TransformMapCreate(&map, data, size)) return 0;
  if (map.width <= 256 && map.height <= 256) {
    gfx::Stage stage;
    if (gfx::StageCreate(0, gfx::STAGE_CREATE_FILL | 0x336699, 24, 0, 0, map.width, map.height, nullptr, 0, &stage)) {
      gfx::SprtLayerHead heads[2];
      gfx::SprtLayersInit(heads, 2);
      gfx::SprtNode node;
      gfx::SprtInitNode(&node);
      if (gfx::SprtInitTransform(&node, 0, &stage, &map)) {
        gfx::SprtInsertBefore(1, &stage, heads, &heads[1], &node);
        gfx::SprtRect part{1, 1, 3, 2};
        gfx::StageUpdate(0, &stage, &part, heads);
        gfx::SprtRemove(0, &stage, heads, &node);
        gfx::SprtFreeNode(&node);
      }
      gfx::StageDestroy(&stage);
    }
  }
  gfx::TransformMapRelease(&map);
  return 0;
}
