// Parts of the save and load screen: 30 slots on 6 pages of 5 rows, each row
// with its slot number, title, date and play time drawn from digit pictures.
// Scene thread only.
#pragma once
#include <cstdint>

#include "engine/restable.h"
#include "engine/util.h"
#include "exec/selcmd.h"

namespace game {

constexpr int32_t kSavePageCount = 6;
constexpr int32_t kSaveRowsPerPage = 5;
constexpr int32_t kSaveScreenButtons = 7;  // rows 0..4, previous page, next page

// The hit rectangles and the arrow-key points of the seven buttons.
extern const engine::Rect SaveScreenHitRects[kSaveScreenButtons];
extern const exec::SelectPoint SaveScreenArrowPoints[kSaveScreenButtons];

// The page `step` pages on from `page` (negative: back), always in 0..5
// whatever the step (a wheel may turn many notches at once).
int32_t SavePageStep(int32_t page, int64_t step);
// The first slot of a page (page taken into 0..5).
int32_t SavePageFirstSlot(int32_t page);

// The `digits` decimal digits of |value| modulo 10^digits, most significant
// first, leading zeros included, into out (digits entries, at most 10).
// |INT_MIN| is taken in 64 bits.
void DigitsOf(int32_t value, int32_t digits, uint8_t* out);
// Draws them from digit picture rows: digit d is the w x h cell at (0, d * h)
// of digitPicture, drawn through its mask at x, x + step, ... of bitmap.
void DigitsDraw(int32_t value, engine::ResID bitmap, int32_t x, int32_t y, int32_t step, int32_t w, int32_t h,
                int32_t digits, engine::ResID digitPicture);

}  // namespace game
