// The stage: the off-screen picture that the display list is composed into,
// and its presentation in a window (through the window's canvas,
// platform/canvas.h; a stage of 8 bits or fewer is shown through its colours).
//
// Locking: every operation that takes a stage locks it itself. The lock is
// recursive for the thread that holds it, waits 10000 ms, and the operation
// goes on when the wait times out (without releasing what it did not get).
// Callers that make several changes hold it around them with StageLockTimed
// and StageUnlockIfLocked.
#pragma once
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace gfx {

// A drawing target: a window, whose canvas receives the pixels; 0 = none.
using StageDc = plat::Hwnd;

using StageFlags = uint32_t;
constexpr uint32_t STAGE_NO_PRESENT = 0x1;
constexpr uint32_t STAGE_NO_COMPOSE = 0x2;

// StageCreateFlags: high bits of StageCreate's colour argument.
using StageCreateFlags = uint32_t;
constexpr uint32_t STAGE_CREATE_FILL = 0x80000000u;     // fill with the Rgb in bits 0-23
constexpr uint32_t STAGE_CREATE_KEEP_DC = 0x40000000u;  // keep the window as the drawing target

constexpr uint32_t kStageLockMs = 10000;

struct Stage {
  uint32_t flags = 0;  // StageFlags
  plat::Hwnd hwnd = 0;
  StageDc keptDC = 0;
  int32_t x = 0, y = 0;  // position in the window's client area
  int32_t width = 0, height = 0;
  int32_t dispWidth = 0, dispHeight = 0;  // displayed size (stretched when it differs)
  plat::Mutex* mutex = nullptr;
  // Made without pixel block; its block is the stage's own, locked for the
  // stage's life (`locked` is always set).
  Bitmap picture;
  HPalette hpalette = 0;
  uint32_t colourCount = 0;
  RGBQUAD colours[256];
};

uint32_t StageLock(Stage* stage);  // the wait result; 0 when the stage has no mutex
uint32_t StageLockTimed(Stage* stage, uint32_t ms);
void StageUnlock(Stage* stage);
void StageUnlockIfLocked(Stage* stage, uint32_t waitResult);  // releases only after a wait result of 0

// Null on failure (no mutex, no picture, a depth the picture cannot have).
Stage* StageCreate(plat::Hwnd hwnd, uint32_t flagsAndColour, int32_t bpp, int32_t x, int32_t y, int32_t width,
                   int32_t height, const RGBQUAD* colours, int32_t count, Stage* stage);
void StageDestroy(Stage* stage);
// Composes rect (null: the whole stage) from `start` on and, when present = 1,
// presents it; present = 2 presents it only when the composed pixels differ
// from what the stage held there (a part redrawn under another picture
// costs no drawing to the window) or the compose reached past rect.
// Always 1.
int StageUpdate(int present, Stage* stage, const SprtRect* rect, SprtNode* start);
// Presents the whole stage to dc (0: the kept target, else the stage's
// window). 0 when there is no target or it has no canvas.
int StagePresent(StageDc dc, Stage* stage);
// Returns the old suspend bits. suspend = 1 sets the bits of `what` (bit 0
// present, bit 1 compose; suspending composing also suspends presenting);
// any other value clears both, then composes the whole stage when `what` has
// bit 1 and a list is given, and presents it when `what` has bit 0 and a dc
// is given.
uint32_t StageSuspend(StageDc dc, int suspend, uint32_t what, Stage* stage, SprtNode* list);
Stage* StageSetPos(int repaint, Stage* stage, int32_t x, int32_t y);
Stage* StageSetDispSize(int repaint, Stage* stage, int32_t width, int32_t height);
Stage* StageSetPalette(const RGBQUAD* colours, int32_t count, Stage* stage);
int StageRealizePalette(StageDc dc, Stage* stage);
StageDc StageGetDC(Stage* stage);
int StageClear(int present, Rgb colour, Stage* stage);
// Draws a bitmap rectangle straight to the window, not through the stage.
void StageBltBitmap(plat::Hwnd hwnd, Stage* stage, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                    const Bitmap* bmp);
uint8_t* StageLockBits(Stage* stage);

}  // namespace gfx
