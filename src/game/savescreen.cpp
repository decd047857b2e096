#include "game/savescreen.h"

#include <cstdlib>

namespace game {

const engine::Rect SaveScreenHitRects[kSaveScreenButtons] = {
    {142, 67, 657, 150},  {142, 164, 657, 247}, {142, 261, 657, 344}, {142, 358, 657, 441},
    {142, 455, 657, 538}, {142, 0, 657, 64},    {142, 542, 657, 600},
};
const exec::SelectPoint SaveScreenArrowPoints[kSaveScreenButtons] = {
    {120, 200}, {130, 300}, {140, 400}, {180, 500}, {160, 600}, {110, 110}, {170, 700},
};

int32_t SavePageStep(int32_t page, int64_t step) {
  const int64_t p = (int64_t{page} + step) % kSavePageCount;
  return static_cast<int32_t>(p < 0 ? p + kSavePageCount : p);
}

int32_t SavePageFirstSlot(int32_t page) { return SavePageStep(page, 0) * kSaveRowsPerPage; }

void DigitsOf(int32_t value, int32_t digits, uint8_t* out) {
  if (digits < 1) return;
  if (digits > 10) digits = 10;
  int64_t v = std::llabs(int64_t{value});
  int64_t mod = 1;
  for (int32_t i = 0; i < digits; ++i) mod *= 10;
  v %= mod;
  for (int32_t i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(v % 10);
    v /= 10;
  }
}

void DigitsDraw(int32_t value, engine::ResID bitmap, int32_t x, int32_t y, int32_t step, int32_t w, int32_t h,
                int32_t digits, engine::ResID digitPicture) {
  if (digits < 1) return;
  uint8_t d[10];
  DigitsOf(value, digits, d);
  for (int32_t i = 0; i < digits && i < 10; ++i)
    engine::BitmapBltTrans(bitmap, x + i * step, y, digitPicture, 0, d[i] * h, w, h);
}

}  // namespace game
