/*
 * Finds which rectangle of a list holds a point, scanning from the front or from the back, so that
 * overlapping entries resolve to the lowest or the highest index. The variants without an enable
 * list pass null, which lets every entry count.
 */
#include "engine/rect.h"

namespace engine {

namespace {

bool RectHas(const Rect& r, int32_t x, int32_t y) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; }
bool RectIsEnd(const Rect& r) { return r.left == -1 || r.top == -1 || r.right == -1 || r.bottom == -1; }

}  // namespace

int32_t RectListHit(const Rect* rects, int32_t count, int32_t x, int32_t y) {
  return RectListHitEnable(rects, count, x, y, nullptr);
}

int32_t RectListHitEnable(const Rect* rects, int32_t count, int32_t x, int32_t y, const uint8_t* enable) {
  if (!rects) return -1;
  for (int32_t i = 0; i < count; ++i) {
    // Tested before the enable flag, so an end entry stops the scan even when its flag is 0.
    if (RectIsEnd(rects[i])) return -1;
    if (enable && enable[i] == 0) continue;
    if (RectHas(rects[i], x, y)) return i;
  }
  return -1;
}

int32_t RectListHitLast(const Rect* rects, int32_t count, int32_t x, int32_t y) {
  return RectListHitLastEnable(rects, count, x, y, nullptr);
}

int32_t RectListHitLastEnable(const Rect* rects, int32_t count, int32_t x, int32_t y, const uint8_t* enable) {
  if (!rects) return -1;
  for (int32_t i = count - 1; i >= 0; --i) {
    if (enable && enable[i] == 0) continue;
    if (RectHas(rects[i], x, y)) return i;
  }
  return -1;
}

}  // namespace engine
