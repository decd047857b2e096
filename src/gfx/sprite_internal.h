// Shared by the display-list, sprite-type and renderer sources.
#pragma once
#include <algorithm>
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/sync.h"

namespace gfx::detail {

// Holds the stage lock for a scope (nothing without a stage); after a
// time-out the work goes on and nothing is released.
class StageGuard {
 public:
  explicit StageGuard(Stage* s) : s_(s), r_(s ? StageLock(s) : plat::WAIT_TIMEOUT) {}
  ~StageGuard() {
    if (s_) StageUnlockIfLocked(s_, r_);
  }
  StageGuard(const StageGuard&) = delete;
  StageGuard& operator=(const StageGuard&) = delete;

 private:
  Stage* s_;
  uint32_t r_;
};

// The redraw of the protocol: rectangle r, from the node when it is shown, not
// translucent and r is its own rectangle, else from the list head.
void Redraw(int redraw, SprtNode* node, const SprtRect& r, bool ownRect, Stage* stage, SprtNode* list);
// From the list head whatever the node is.
void RedrawFromHead(int redraw, const SprtRect& r, Stage* stage, SprtNode* list);

// Coordinates and sizes come from scenarios and may be anything: sums are
// made in 64 bits and saturate at the 32-bit range, so a rectangle never
// wraps round into a different one.
inline int32_t SatI32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
inline SprtRect RectAt(int32_t x, int32_t y, int64_t w, int64_t h) {
  return {x, y, SatI32(int64_t{x} + w), SatI32(int64_t{y} + h)};
}
inline int64_t RectW(const SprtRect& r) { return int64_t{r.right} - r.left; }
inline int64_t RectH(const SprtRect& r) { return int64_t{r.bottom} - r.top; }

// Bits per pixel of a bitmap record.
inline uint32_t BmpDepth(const Bitmap* b) { return b ? b->header.biBitCount : 0; }
// The key masked to a depth: 4 bits keeps the low 4, 8 bits the low 8, else 24.
inline uint32_t KeyForDepth(uint32_t attr, uint32_t depth) {
  return attr & (depth == 4 ? 0xFu : depth == 8 ? 0xFFu : SPRT_ATTR_COLOR_MASK);
}

void CountDraw();

}  // namespace gfx::detail
