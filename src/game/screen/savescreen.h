// Parts of the save and load screen: 30 slots on 6 pages of 5 rows, each row
// with its slot number, title, date and play time drawn from digit pictures.
// Scene thread only.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/poll.h"
#include "engine/rect.h"
#include "engine/restable.h"
#include "game/screenframe/buttons.h"
#include "game/screenframe/screenparts.h"
#include "gfx/glyph.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace game {

constexpr int32_t kSavePageCount = 6;
constexpr int32_t kSaveRowsPerPage = 5;
// The buttons: the page's rows, then the page turns.
enum SaveScreenButton : int32_t {
  SAVEBTN_ROW_FIRST = 0,
  SAVEBTN_ROW_LAST = SAVEBTN_ROW_FIRST + kSaveRowsPerPage - 1,
  SAVEBTN_PREV,
  SAVEBTN_NEXT,
};
constexpr int32_t kSaveScreenButtons = SAVEBTN_NEXT + 1;

// The pictures of the page buttons (previous and next, three states each)
// and of the rows' highlights (one under another, row 0 first).
constexpr int32_t kSavePagePicture = 210, kSaveRowPicture = 211;

// Where a number's digits go in a row: dy below the row's top, step apart,
// each w x h (each number's first x is the layout's).
struct SaveDigitsPlace {
  int32_t dy, step, w, h;
};

// The list's layout on the 800 x 600 screen: five rows down one column. A
// row's cell is what the row shows and where the pointer picks it; its
// highlight reaches across the screen around the cell; the page buttons sit
// above and below the list, and their hit areas take the column from the
// screen's edge to the button.
struct SaveListLayout {
  int32_t left, right;         // the column
  int32_t top, pitch, height;  // row k's cell: from top + pitch * k, height high
  int32_t hotLift, hotHeight;  // a row's highlight: from hotLift above its cell, hotHeight high
  int32_t screenW, screenH;
  ButtonPlace prev, next;  // the page buttons
  // What a row shows, from its cell's top: the slot number, the title (drawn
  // in its window of titleW x titleH), the date (year, month, day, hour,
  // minute, second) and the play time (hours, minutes, seconds).
  int32_t numberX;
  SaveDigitsPlace number;
  int32_t titleX, titleDy, titleW, titleH;
  std::array<int32_t, 6> dateX;
  SaveDigitsPlace date;
  std::array<int32_t, 3> playX;
  SaveDigitsPlace play;
};
inline constexpr SaveListLayout kSaveList{
    .left = 142,
    .right = 657,
    .top = 67,
    .pitch = 97,
    .height = 83,
    .hotLift = 8,
    .hotHeight = 98,
    .screenW = 800,
    .screenH = 600,
    .prev = {359, 28, 94, 36},
    .next = {359, 542, 94, 36},
    .numberX = 146,
    .number = {3, 16, 16, 17},
    .titleX = 177,
    .titleDy = 6,
    .titleW = 476,
    .titleH = 34,
    .dateX = {232, 277, 302, 334, 360, 386},
    .date = {65, 10, 10, 13},
    .playX = {527, 572, 616},
    .play = {58, 18, 16, 19},
};
// Row k's cell (k 0..4).
constexpr engine::Rect SaveRowCell(int32_t k) {
  const int32_t t = kSaveList.top + kSaveList.pitch * k;
  return {kSaveList.left, t, kSaveList.right, t + kSaveList.height};
}

// The buttons made from the layout, their hit rectangles and the arrow-key
// points of the seven buttons.
extern const std::array<ButtonTemplate, kSaveScreenButtons> SaveScreenButtons;
extern const std::array<engine::Rect, kSaveScreenButtons> SaveScreenHitRects;
extern const engine::PollPoint SaveScreenArrowPoints[kSaveScreenButtons];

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

constexpr int32_t kSiteSaveScreenFont = 3404;

// The screen's record (zeroed before use).
struct SaveScreenCtx {
  engine::ResID list = 0;                                        // the page's list picture sprite (layer 18)
  gfx::GlyphFont* font = nullptr;                                // 34-pixel title font
  engine::ResID titleWindow = 0;                                 // off-screen window that renders a title
  engine::ResID slotDigits = 0, dateDigits = 0, timeDigits = 0;  // pictures 220, 221, 222
  std::array<StateButton, kSaveScreenButtons> buttons{};
  ScreenParts parts;  // what SaveScreenInit made, and the list's slot
};
// The list pages of the save and the load screen (drawn without a mask) and
// the digits of the slot number, the date and the play time.
constexpr int32_t kSaveListPicture = 200, kLoadListPicture = 300;
constexpr int32_t kSlotDigitPicture = 220, kDateDigitPicture = 221, kPlayTimeDigitPicture = 222;

// 1, or 0 when the font or a button is missing; either way
// ScreenPartsRelease(ctx->parts) releases what was made.
int32_t SaveScreenInit(plat::Hwnd wnd, SaveScreenCtx* ctx);
// Paints the page of five slots from firstSlot; usable[k] tells whether row
// k can be chosen.
void SaveListPaint(plat::Hwnd wnd, SaveScreenCtx* ctx, gfx::SprtRect* out, int32_t isSave, int32_t firstSlot,
                   uint8_t usable[5]);
// 1 when a save was loaded (the running scenario is being ended), else 0.
int32_t SaveLoadScreen(plat::Hwnd wnd, int32_t code, int32_t isSave, int32_t fromGame, int32_t noFade);

}  // namespace game
