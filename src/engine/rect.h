// Rectangles and the hit tests over lists of them.
#pragma once
#include <cstdint>

namespace engine {

struct Rect {
  int32_t left, top, right, bottom;
};

// Inside means left <= x < right and top <= y < bottom. The forward scans stop
// at an entry with any coordinate -1; the backward ones have no end marker.
// Index of the hit, or -1 (also for a null list or count <= 0).
int32_t RectListHit(const Rect* rects, int32_t count, int32_t x, int32_t y);
int32_t RectListHitEnable(const Rect* rects, int32_t count, int32_t x, int32_t y, const uint8_t* enable);
int32_t RectListHitLast(const Rect* rects, int32_t count, int32_t x, int32_t y);
int32_t RectListHitLastEnable(const Rect* rects, int32_t count, int32_t x, int32_t y, const uint8_t* enable);

}  // namespace engine
