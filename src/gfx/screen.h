// The screen surface and the transition masks.
//
// The screen surface is an off-screen picture of the stage's size that stands
// in front of the stage while the screen is frozen or a transition runs:
// while it holds a picture (SCRN_HAS_IMAGE) the window shows the surface and
// not the stage. The transitions themselves are in gfx/wipe.h.
//
// Drawing targets are windows (their canvas, platform/canvas.h), the same
// values the stage draws to; 0 draws nothing. An 8-bit surface is shown
// through its colour table.
//
// Locking: the surface mutex guards every field and the pixels. It is
// recursive for its holder and waits 10000 ms; an operation whose wait timed
// out goes on and does not release. ScrnBlit takes no lock (callers hold it).
//
// A WipeMask is a grid of level bytes (rows top-down, no padding): a coarse
// grid laid over the picture (one cell per screen tile) or a small pattern
// repeated over it. Masks of width or height 0 are never made.
#pragma once
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace gfx {

// A drawing target: a window whose canvas receives the pixels; 0 = none.
using ScrnDc = plat::Hwnd;

// ScrnFlags
constexpr uint32_t SCRN_HAS_IMAGE = 0x80000000u;  // a picture is held; the window shows the surface
constexpr uint32_t SCRN_STRETCHED = 0x40000000u;  // the displayed size differs from the size
constexpr uint32_t SCRN_TYPE_MASK = 0x000000FFu;  // the WipeType of the running transition, 0 none

constexpr uint32_t kScrnLockMs = 10000;

struct WipeWork;  // a running transition's work block (gfx/wipe.cpp)

struct ScrnSurface {
  uint32_t flags = 0;    // ScrnFlags
  int32_t x = 0, y = 0;  // position in the window's client area
  int32_t width = 0, height = 0;
  int32_t dispWidth = 0, dispHeight = 0;  // displayed size
  uint16_t bpp = 0;                       // 8 or 24
  uint16_t bytesPerPixel = 0;             // 1 or 3
  uint32_t stride = 0;                    // row bytes, a multiple of 4
  uint32_t imageSize = 0;                 // stride x height
  plat::Mutex* mutex = nullptr;
  plat::Hwnd hwnd = 0;          // the window it was made for
  plat::MemHandle section = 0;  // the pixel block, locked for the surface's life
  uint8_t* bits = nullptr;      // its pixels, top-down
  HPalette hpalette = 0;        // kept for painting; not owned
  RGBQUAD colours[256] = {};    // colour table of an 8-bit surface
  uint32_t durationMs = 0;      // of the running transition (of its current phase)
  uint32_t startTick = 0;       // plat::TickCount at its start (or at its current phase's start)
  uint32_t progress = 0;        // last progress value drawn
  uint32_t reserved = 0;
  WipeWork* work = nullptr;  // the running transition's work block, or null
};

// 8 or 24 bits only; a size of at least 1 x 1. Every pixel byte 0 (at 8 bits
// the colour table is the fixed palette), flags 0, displayed size = size.
// 1, or 0 with nothing left behind.
int ScrnCreate(plat::Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height, int32_t bpp, ScrnSurface* surface);
// Frees the work block, the pixels and the mutex and zeroes the record.
void ScrnDestroy(ScrnSurface* surface);

// The result of waiting up to 10000 ms for the mutex (0 taken, 258 timed
// out); ScrnUnlock releases unless the wait timed out.
uint32_t ScrnLock(ScrnSurface* surface);
void ScrnUnlock(ScrnSurface* surface, uint32_t waitResult);

// Holds the surface lock for a scope; after a time-out the work goes on and
// nothing is released.
class ScrnGuard {
 public:
  explicit ScrnGuard(ScrnSurface* s) : s_(s), r_(ScrnLock(s)) {}
  ~ScrnGuard() { ScrnUnlock(s_, r_); }
  ScrnGuard(const ScrnGuard&) = delete;
  ScrnGuard& operator=(const ScrnGuard&) = delete;

 private:
  ScrnSurface* s_;
  uint32_t r_;
};

// Sets the position; with a target and a held picture paints the surface there.
void ScrnMove(ScrnDc dc, ScrnSurface* surface, int32_t x, int32_t y);
// Sets the displayed size (sizes below 1 are ignored) and SCRN_STRETCHED
// when it differs from the size; paints as ScrnMove does.
void ScrnResize(ScrnDc dc, ScrnSurface* surface, int32_t width, int32_t height);
// 1 when a picture is held (and it was painted), else 0: the window shows the
// stage only when this returns 0.
int ScrnPaint(ScrnDc dc, ScrnSurface* surface);
// Paints without locking and without testing for a held picture.
void ScrnBlit(ScrnDc dc, ScrnSurface* surface);
// Presents the rectangle (left, top, right, bottom; surface coordinates,
// exclusive) to the target; the whole surface when it is stretched. No lock.
void ScrnBlitRect(ScrnDc dc, ScrnSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom);
// 1 when SCRN_HAS_IMAGE is set (read under the lock).
int ScrnHasImage(ScrnSurface* surface);

// Freezes the screen: marks a picture held, keeps the palette, at 8 bits
// takes the colours (when given) as the colour table, and copies imageSize
// bytes of `bits` (a picture of the surface's size and layout). 1, or 0 for a
// null surface or picture.
int ScrnSetImage(ScrnSurface* surface, const uint8_t* bits, HPalette hpalette, const RGBQUAD* colours, int32_t count);
// Drops the held picture and forgets the palette; a transition still running
// ends with it (its type is cleared and its work freed). 1.
int ScrnClearImage(ScrnSurface* surface);

// Sets the 8-bit colour table (no lock; the transitions' helper).
void ScrnSetColourTable(ScrnSurface* surface, const RGBQUAD* colours, int32_t count);

struct WipeMask {
  uint32_t maxLevel = 0;  // the largest level in the mask
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t size = 0;  // width x height
  plat::MemHandle levels = 0;
};

// The largest mask accepted (cells).
constexpr uint32_t kWipeMaskMaxCells = 1u << 26;

// The random dissolve mask: k = (size + 255) / 256 cells per level, levels
// 1 .. size / k - 1 given to k random cells each, the rest 0 (plat::Rand).
// 1, or 0 for a width or height of 0, a mask too large, or no memory.
int WipeMaskCreateRandom(WipeMask* mask, uint32_t width, uint32_t height);
// A blank mask: all levels 0, maxLevel 0. 1 or 0 as above.
int WipeMaskCreate(WipeMask* mask, uint32_t width, uint32_t height);
// A mask of the picture's size from an 8-bit picture (its indices are the
// levels). 0 for other depths, an empty picture, a failed lock or no memory.
int WipeMaskFromBitmap(WipeMask* mask, Bitmap* bmp);
// The level bytes, locked; null without a block. Partner of WipeMaskUnlock.
uint8_t* WipeMaskLock(WipeMask* mask);
// Recomputes maxLevel and releases the lock WipeMaskLock took. 1, or 0
// without a block.
int WipeMaskUnlock(WipeMask* mask);
// Frees the levels and zeroes the record.
void WipeMaskRelease(WipeMask* mask);

}  // namespace gfx
