/*
 * Keeps an off-screen picture that a window can show in place of the stage, and builds the level
 * grids used by transitions. A surface gets its pixel block and mutex in ScrnCreate, its picture
 * in ScrnSetImage, and reaches the window through ScrnBlitRect, which stretches it whole or clips
 * the request before Draw hands it to the canvas. Moving, resizing, painting, setting and clearing
 * run under ScrnGuard, while ScrnBlit, ScrnBlitRect and ScrnSetColourTable rely on the caller's
 * lock. The mask makers share MaskAlloc and leave an empty record when they fail.
 */
#include "gfx/screen.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/globalmem.h"
#include "gfx/blit.h"
#include "gfx/wipe.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace gfx {
namespace {

// Draws the surface rectangle (sx, sy, w, h) to the target at (dx, dy, dw, dh).
void Draw(ScrnSurface* s, ScrnDc dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t w,
          int32_t h) {
  // The source rectangle is not checked against the surface, so the caller must keep it inside, as
  // ScrnBlitRect does by clamping.
  if (!dc || !s->bits || w <= 0 || h <= 0) return;
  if (s->bpp == 24) {
    plat::CanvasPicture pic{s->bits, s->width, s->height, static_cast<int32_t>(s->stride)};
    plat::CanvasDraw(dc, dx, dy, dw, dh, pic, sx, sy, w, h);
    return;
  }
  // 8 bits: through the colour table.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int32_t j = 0; j < h; ++j) {
    const uint8_t* src = s->bits + static_cast<size_t>(sy + j) * s->stride + sx;
    uint8_t* d = rgb.data() + static_cast<size_t>(j) * w * 3;
    for (int32_t i = 0; i < w; ++i, d += 3) {
      const RGBQUAD& c = s->colours[src[i]];
      d[0] = c.rgbBlue;
      d[1] = c.rgbGreen;
      d[2] = c.rgbRed;
    }
  }
  // The converted picture begins at the rectangle's own corner, so the source offset is 0, 0 here
  // and not sx, sy.
  plat::CanvasPicture pic{rgb.data(), w, h, w * 3};
  plat::CanvasDraw(dc, dx, dy, dw, dh, pic, 0, 0, w, h);
}

bool MaskSizeOk(uint32_t width, uint32_t height) {
  // The product is formed in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
  return width > 0 && height > 0 && uint64_t{width} * height <= kWipeMaskMaxCells;
}

// A zeroed record with a zeroed level block of width x height.
int MaskAlloc(WipeMask* mask, uint32_t width, uint32_t height) {
  *mask = WipeMask{};
  // The record has been cleared without freeing its former levels, so a mask still holding a block
  // must go through WipeMaskRelease first.
  if (!MaskSizeOk(width, height)) return 0;
  const uint32_t size = width * height;
  const plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, size);
  if (!h) return 0;
  mask->width = width;
  mask->height = height;
  mask->size = size;
  mask->levels = h;
  return 1;
}

// A random index below n (n > 0), wide enough for any mask size.
uint32_t RandBelow(uint32_t n) {
  // Two draws are joined 15 bits apart: draws of 2 and 5 give 65536 + 5 = 65541.
  const uint32_t r = (static_cast<uint32_t>(plat::Rand()) << 15) | static_cast<uint32_t>(plat::Rand());
  return r % n;
}

}  // namespace

int ScrnCreate(plat::Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height, int32_t bpp,
               ScrnSurface* surface) {
  if (!surface) return 0;
  *surface = ScrnSurface{};
  if ((bpp != 8 && bpp != 24) || width < 1 || height < 1) return 0;
  DibSection dib;
  if (!DibSectionCreate(hwnd, width, height, bpp, &dib)) return 0;
  plat::Mutex* m = plat::MutexCreate(false);
  if (!m) {
    // The surface does not own the section yet, so it is released here and the caller's record
    // stays zeroed.
    DibSectionRelease(&dib);
    return 0;
  }
  surface->x = x;
  surface->y = y;
  surface->width = surface->dispWidth = width;
  surface->height = surface->dispHeight = height;
  surface->bpp = dib.bpp;
  surface->bytesPerPixel = dib.bytesPerPixel;
  surface->stride = dib.stride;
  surface->imageSize = dib.imageSize;
  surface->mutex = m;
  surface->hwnd = hwnd;
  surface->section = dib.section;
  surface->bits = dib.bits;
  BmpGetFixedPalette(surface->colours);
  return 1;
}

void ScrnDestroy(ScrnSurface* surface) {
  if (!surface) return;
  // No lock is taken, so no other thread may still be using the surface when it is destroyed.
  WipeWorkFree(surface);
  base::GlobalFreeAll(surface->section);
  plat::MutexDestroy(surface->mutex);
  *surface = ScrnSurface{};
}

uint32_t ScrnLock(ScrnSurface* surface) {
  // A missing surface or mutex reports a time-out, which makes the matching ScrnUnlock do nothing.
  if (!surface || !surface->mutex) return plat::WAIT_TIMEOUT;
  // The main thread's paint serves sends and boxes meanwhile: a holder may
  // be in one.
  return plat::MutexWaitServing(surface->mutex, kScrnLockMs);
}

void ScrnUnlock(ScrnSurface* surface, uint32_t waitResult) {
  if (surface && surface->mutex && waitResult != plat::WAIT_TIMEOUT) plat::MutexRelease(surface->mutex);
}

void ScrnBlit(ScrnDc dc, ScrnSurface* surface) {
  if (!surface) return;
  ScrnBlitRect(dc, surface, 0, 0, surface->width, surface->height);
}

void ScrnBlitRect(ScrnDc dc, ScrnSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!surface || !dc) return;
  ScrnSurface* s = surface;
  // A partial rectangle is in unscaled coordinates, so a stretched surface ignores it and is
  // redrawn whole.
  if (s->flags & SCRN_STRETCHED) {
    Draw(s, dc, s->x, s->y, s->dispWidth, s->dispHeight, 0, 0, s->width, s->height);
    return;
  }
  // Clipping keeps Draw inside the pixels: on a surface 640 wide, left -10 and right 700 become 0
  // and 640.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, s->width);
  bottom = std::min(bottom, s->height);
  if (left >= right || top >= bottom) return;
  const int32_t w = right - left, h = bottom - top;
  Draw(s, dc, s->x + left, s->y + top, w, h, left, top, w, h);
}

void ScrnMove(ScrnDc dc, ScrnSurface* surface, int32_t x, int32_t y) {
  if (!surface) return;
  ScrnGuard g(surface);
  surface->x = x;
  surface->y = y;
  if (dc && (surface->flags & SCRN_HAS_IMAGE)) ScrnBlit(dc, surface);
}

void ScrnResize(ScrnDc dc, ScrnSurface* surface, int32_t width, int32_t height) {
  if (!surface) return;
  ScrnGuard g(surface);
  if (width < 1 || height < 1) return;  // nothing to stretch to
  surface->dispWidth = width;
  surface->dispHeight = height;
  // Going back to the surface's own size clears the flag, so painting returns to clipped, unscaled
  // rectangles.
  if (width != surface->width || height != surface->height)
    surface->flags |= SCRN_STRETCHED;
  else
    surface->flags &= ~SCRN_STRETCHED;
  if (dc && (surface->flags & SCRN_HAS_IMAGE)) ScrnBlit(dc, surface);
}

int ScrnPaint(ScrnDc dc, ScrnSurface* surface) {
  if (!surface) return 0;
  ScrnGuard g(surface);
  if (!(surface->flags & SCRN_HAS_IMAGE)) return 0;
  // The result says that a picture is held, not that it was drawn: with a dc of 0 nothing is
  // painted and 1 is still returned.
  ScrnBlit(dc, surface);
  return 1;
}

int ScrnHasImage(ScrnSurface* surface) {
  if (!surface) return 0;
  ScrnGuard g(surface);
  return (surface->flags & SCRN_HAS_IMAGE) ? 1 : 0;
}

void ScrnSetColourTable(ScrnSurface* surface, const RGBQUAD* colours, int32_t count) {
  if (!surface || surface->bpp != 8 || !colours || count <= 0) return;
  // A short table replaces only the first entries and the rest keep their colours; entries past
  // 256 are ignored.
  std::copy(colours, colours + std::min(count, 256), surface->colours);
}

int ScrnSetImage(ScrnSurface* surface, const uint8_t* bits, HPalette hpalette, const RGBQUAD* colours, int32_t count) {
  if (!surface || !bits || !surface->bits) return 0;
  ScrnGuard g(surface);
  surface->flags |= SCRN_HAS_IMAGE;
  surface->hpalette = hpalette;
  ScrnSetColourTable(surface, colours, count);
  // The block is copied whole, so the source needs imageSize bytes with rows laid out at the
  // surface's stride.
  std::memcpy(surface->bits, bits, surface->imageSize);
  return 1;
}

int ScrnClearImage(ScrnSurface* surface) {
  if (!surface) return 1;
  ScrnGuard g(surface);
  // The pixels and the colour table stay as they are; clearing the flag alone stops ScrnPaint from
  // showing them.
  if (surface->flags & SCRN_HAS_IMAGE) {
    surface->flags &= ~(SCRN_HAS_IMAGE | SCRN_TYPE_MASK);
    surface->hpalette = 0;
    WipeWorkFree(surface);
  }
  return 1;
}

int WipeMaskCreateRandom(WipeMask* mask, uint32_t width, uint32_t height) {
  if (!mask || !MaskAlloc(mask, width, height)) return 0;
  auto* lv = static_cast<uint8_t*>(plat::MemLock(mask->levels));
  if (!lv) {
    WipeMaskRelease(mask);
    return 0;
  }
  const uint32_t size = mask->size;
  // Rounding up keeps every level within a byte. For 300 cells k is 2 and maxLevel is 300 / 2 - 1
  // = 149, so 298 cells get a level and 2 stay 0.
  const uint32_t k = (size + 255) / 256;
  const uint32_t maxLevel = size / k - 1;  // at most 255
  // The cells still 0; a picked one is swapped out, so each pick is uniform
  // among the cells left. No memory for the list fails like no memory for
  // the mask.
  std::unique_ptr<uint32_t[]> free(new (std::nothrow) uint32_t[size]);
  if (!free) {
    plat::MemUnlock(mask->levels);
    WipeMaskRelease(mask);
    return 0;
  }
  for (uint32_t i = 0; i < size; ++i) free[i] = i;
  uint32_t left = size;
  for (uint32_t level = 1; level <= maxLevel; ++level) {
    for (uint32_t n = 0; n < k && left > 0; ++n) {
      const uint32_t r = RandBelow(left);
      lv[free[r]] = static_cast<uint8_t>(level);
      // The last unpicked cell fills the gap: with cells 0, 1, 2, 3 and r = 1, cell 1 is taken,
      // cell 3 moves to slot 1 and 3 cells are left.
      free[r] = free[--left];
    }
  }
  mask->maxLevel = maxLevel;
  plat::MemUnlock(mask->levels);
  return 1;
}

int WipeMaskCreate(WipeMask* mask, uint32_t width, uint32_t height) {
  if (!mask) return 0;
  return MaskAlloc(mask, width, height);
}

int WipeMaskFromBitmap(WipeMask* mask, Bitmap* bmp) {
  if (!mask) return 0;
  *mask = WipeMask{};
  if (!bmp || bmp->header.biBitCount != 8 || bmp->width <= 0 || bmp->height <= 0) return 0;
  const uint32_t w = static_cast<uint32_t>(bmp->width), h = static_cast<uint32_t>(bmp->height);
  // Each row must hold w indices and all rows must fit the picture's block, or the copy below
  // would read past it.
  if (uint64_t{bmp->stride} * h > bmp->imageSize || bmp->stride < w) return 0;
  BmpPixels px(bmp);
  if (!px) return 0;
  if (!MaskAlloc(mask, w, h)) return 0;
  auto* lv = static_cast<uint8_t*>(plat::MemLock(mask->levels));
  if (!lv) {
    WipeMaskRelease(mask);
    return 0;
  }
  uint8_t maxLevel = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = px.data() + static_cast<size_t>(y) * bmp->stride;
    // Row padding is dropped: with width 5 and stride 8, row 1 is read from offset 8 and written
    // at offset 5.
    std::memcpy(lv + static_cast<size_t>(y) * w, row, w);
    maxLevel = std::max(maxLevel, *std::max_element(row, row + w));
  }
  mask->maxLevel = maxLevel;
  plat::MemUnlock(mask->levels);
  return 1;
}

uint8_t* WipeMaskLock(WipeMask* mask) {
  if (!mask || !mask->levels) return nullptr;
  return static_cast<uint8_t*>(plat::MemLock(mask->levels));
}

int WipeMaskUnlock(WipeMask* mask) {
  if (!mask || !mask->levels) return 0;
  // The scan takes a lock of its own, so it works whether or not the caller holds one; that lock
  // is released before the caller's.
  auto* lv = static_cast<uint8_t*>(plat::MemLock(mask->levels));
  if (!lv) return 0;
  // The scan stops at the smaller of the recorded size and the real block, and an empty range
  // gives level 0.
  const size_t n = std::min<size_t>(mask->size, plat::MemSize(mask->levels));
  mask->maxLevel = n ? *std::max_element(lv, lv + n) : 0;
  plat::MemUnlock(mask->levels);
  // The partner lock; an unlock without one leaves the count alone.
  if (plat::MemLockCount(mask->levels) > 0) plat::MemUnlock(mask->levels);
  return 1;
}

void WipeMaskRelease(WipeMask* mask) {
  if (!mask) return;
  base::GlobalFreeAll(mask->levels);
  *mask = WipeMask{};
}

}  // namespace gfx
