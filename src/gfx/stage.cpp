/*
 * Keeps an off-screen picture that sprites are drawn into and copies it, whole or in part, to a
 * window's canvas. StageCreate allocates the pixel block and leaves it locked, so the other
 * functions reach the pixels through picture.locked until StageDestroy. StageUpdate composes a
 * rectangle and passes it to Blit, and StagePresent passes the whole stage; StageBltBitmap
 * bypasses the picture and draws to the window. The two suspend bits in flags, changed by
 * StageSuspend, decide whether composing and presenting do anything. Operations that hold the lock
 * call others that take it again, so the mutex has to be recursive.
 */
#include "gfx/stage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/sprite_internal.h"
#include "platform/canvas.h"
#include "platform/memory.h"
#include "platform/sync.h"

namespace gfx {
namespace {

using detail::StageGuard;

int32_t Bpp(const Stage* s) { return s->picture.header.biBitCount; }

// The target a presentation draws to: the given one, else the kept one, else
// the stage's window.
StageDc TargetOf(const Stage* s, StageDc dc) {
  if (dc) return dc;
  if (s->keptDC) return s->keptDC;
  return s->hwnd;
}

// Copies the stage rectangle r (inside the stage) to the target, stretched to
// the displayed size: a stretched part is drawn over every target pixel it
// reaches, as a present of the whole stage draws it, so partial presents
// leave no stale pixels. An 8-bit stage goes through its colours.
bool Blit(Stage* s, StageDc dc, const SprtRect& r) {
  if (!dc) return false;
  const bool stretched = s->dispWidth != s->width || s->dispHeight != s->height;
  const uint8_t* bits = s->picture.locked;
  if (!bits) return false;
  int32_t bpp = Bpp(s);
  if (bpp != 24 && bpp != 8) return false;
  // Stretched, the pixels around the part count too: an 8-bit stage is
  // converted whole then (the game's stage has 24 bits).
  const SprtRect src = stretched && bpp == 8 ? SprtRect{0, 0, s->width, s->height} : r;
  int32_t w = src.right - src.left, h = src.bottom - src.top;
  // A 24-bit stage is handed over in place without a copy, so its pixels must stay locked until
  // the canvas call returns.
  plat::CanvasPicture pic{bits, s->width, s->height, static_cast<int32_t>(s->picture.stride)};
  std::vector<uint8_t> rgb;
  if (bpp == 8) {
    rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* from = bits + static_cast<size_t>(src.top + y) * s->picture.stride + src.left;
      uint8_t* d = rgb.data() + static_cast<size_t>(y) * w * 3;
      for (int32_t x = 0; x < w; ++x, d += 3) {
        // The table has 256 entries, so every byte value is a valid index, even one past
        // colourCount.
        const RGBQUAD& c = s->colours[from[x]];
        d[0] = c.rgbBlue;
        d[1] = c.rgbGreen;
        d[2] = c.rgbRed;
      }
    }
    // The converted copy is tightly packed and begins at the corner of src, no longer at the
    // corner of the stage. The vector owns these pixels and has to outlive the draw calls below.
    pic = {rgb.data(), w, h, w * 3};
  }
  if (stretched)
    return plat::CanvasDrawPart(dc, s->x, s->y, s->dispWidth, s->dispHeight, pic, {r.left, r.top, r.right, r.bottom});
  // Converted pixels already begin at the part, while a 24-bit picture is still the whole stage.
  // For r = {10, 20, 50, 60} the source corner is (0, 0) at 8 bits and (10, 20) at 24; both land
  // at x + 10, y + 20.
  const int32_t sx = bpp == 8 ? 0 : r.left, sy = bpp == 8 ? 0 : r.top;
  return plat::CanvasDraw(dc, s->x + r.left, s->y + r.top, w, h, pic, sx, sy, w, h);
}

// Takes colour as the raw pixel value of the depth: three bytes, lowest first, at 24 and 32 bits,
// the low 16 bits at 16, and a palette index at 8 and 4. Row padding is left alone. The picture
// must already be locked.
void FillPixels(Stage* s, uint32_t colour) {
  uint8_t* bits = s->picture.locked;
  int32_t bpp = Bpp(s);
  for (int32_t y = 0; y < s->height; ++y) {
    uint8_t* row = bits + static_cast<size_t>(y) * s->picture.stride;
    if (bpp == 24 || bpp == 32) {
      uint32_t step = bpp / 8;
      for (int32_t x = 0; x < s->width; ++x) {
        row[x * step] = static_cast<uint8_t>(colour);
        row[x * step + 1] = static_cast<uint8_t>(colour >> 8);
        row[x * step + 2] = static_cast<uint8_t>(colour >> 16);
        if (step == 4) row[x * step + 3] = 0;
      }
    } else if (bpp == 16) {
      for (int32_t x = 0; x < s->width; ++x) {
        row[x * 2] = static_cast<uint8_t>(colour);
        row[x * 2 + 1] = static_cast<uint8_t>(colour >> 8);
      }
    } else if (bpp == 8) {
      std::memset(row, static_cast<uint8_t>(colour), static_cast<size_t>(s->width));
    } else if (bpp == 4) {
      uint8_t n = colour & 15;
      // One byte holds two pixels, so the index goes into both halves: index 11 gives 0xBB. An odd
      // width rounds up, 5 pixels taking 3 bytes.
      std::memset(row, n | (n << 4), static_cast<size_t>(s->width + 1) / 2);
    }
  }
}

// The whole window anew: black margins, then the stage at its place.
void Repaint(Stage* s) {
  // The fill covers the stage's own area too, so it has to come before the present. It also
  // removes what the stage left at its former place or size.
  plat::CanvasFill(s->hwnd, 0);
  StagePresent(0, s);
}

}  // namespace

uint32_t StageLock(Stage* stage) { return StageLockTimed(stage, kStageLockMs); }

uint32_t StageLockTimed(Stage* stage, uint32_t ms) {
  // A stage without a mutex reports success, so callers go on as if they held it; StageUnlock
  // ignores such a stage, which keeps the pairs balanced.
  if (!stage || !stage->mutex) return plat::WAIT_OBJECT_0;
  return plat::MutexWait(stage->mutex, ms);
}

void StageUnlock(Stage* stage) {
  if (stage && stage->mutex) plat::MutexRelease(stage->mutex);
}

// After a timed-out wait this thread gained no hold, so a release here would not match any wait of
// its own.
void StageUnlockIfLocked(Stage* stage, uint32_t waitResult) {
  if (waitResult == plat::WAIT_OBJECT_0) StageUnlock(stage);
}

// Fills the caller's record and returns that same pointer. The old contents are overwritten
// without being released, so a live stage must go through StageDestroy first.
Stage* StageCreate(plat::Hwnd hwnd, uint32_t flagsAndColour, int32_t bpp, int32_t x, int32_t y, int32_t width,
                   int32_t height, const RGBQUAD* colours, int32_t count, Stage* stage) {
  if (!stage) return nullptr;
  *stage = Stage{};
  width = width < 0 ? -width : width;
  height = height < 0 ? -height : height;
  if (width == 0 || height == 0) return nullptr;
  stage->hwnd = hwnd;
  stage->x = x;
  stage->y = y;
  stage->width = stage->dispWidth = width;
  stage->height = stage->dispHeight = height;
  stage->mutex = plat::MutexCreate(false);
  if (!stage->mutex) return nullptr;
  if ((flagsAndColour & STAGE_CREATE_KEEP_DC) && hwnd) stage->keptDC = hwnd;
  count = std::clamp(count, 0, 256);
  // Shared undo for each failure after the mutex exists. Parts not made yet still have their zero
  // values from the reset above.
  auto fail = [stage]() -> Stage* {
    plat::MutexDestroy(stage->mutex);
    BmpRelease(&stage->picture);
    BmpDeletePalette(stage->hpalette);
    *stage = Stage{};
    return nullptr;
  };
  // The negative height asks for rows stored top down, which the row arithmetic in Blit and
  // StageUpdate relies on.
  if (!BmpCreate(BMP_CREATE_NO_PIXELS, bpp, width, -height, colours && count ? colours : nullptr,
                 colours && count ? count : 0, &stage->picture))
    return fail();
  if (colours && count) {
    std::copy(colours, colours + count, stage->colours);
    stage->colourCount = static_cast<uint32_t>(count);
  } else {
    // Without given colours the stage takes over those BmpCreate put in the picture, capped so
    // that the copy fits the table.
    stage->colourCount = std::min<uint32_t>(stage->picture.header.biClrUsed, 256);
    std::copy(stage->picture.palette, stage->picture.palette + stage->colourCount, stage->colours);
  }
  if (bpp <= 8) {
    stage->hpalette = BmpCreatePalette(hwnd, stage->colours, static_cast<int32_t>(stage->colourCount));
  } else {
    RGBQUAD fixed[256];
    uint32_t n = BmpGetFixedPalette(fixed);
    stage->hpalette = BmpCreatePalette(hwnd, fixed, static_cast<int32_t>(n));
  }
  // The pixel block stands in for the DIB section: locked for the stage's life.
  plat::MemHandle block = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, stage->picture.imageSize);
  if (!block) return fail();
  // Until the picture adopts the block it must be freed here; afterwards it goes with the picture,
  // so the later failure path does not free it separately.
  if (!BmpAdoptPixels(&stage->picture, block)) {
    plat::MemFree(block);
    return fail();
  }
  if (!BmpLock(&stage->picture)) return fail();
  // The fill writes through picture.locked and so must follow BmpLock. The mask strips the create
  // flags from the colour; without a fill the zeroed block stays as it is.
  if (flagsAndColour & STAGE_CREATE_FILL) FillPixels(stage, flagsAndColour & 0x00FFFFFFu);
  return stage;
}

// Takes no lock and destroys the mutex itself, so no other thread may still be using the stage.
// The pixels are unlocked before the picture is released, and the caller keeps the record's
// memory.
void StageDestroy(Stage* stage) {
  if (!stage) return;
  while (stage->picture.locked) BmpUnlock(&stage->picture);
  BmpRelease(&stage->picture);
  BmpDeletePalette(stage->hpalette);
  plat::MutexDestroy(stage->mutex);
  *stage = Stage{};
}

int StageUpdate(int present, Stage* stage, const SprtRect* rect, SprtNode* start) {
  if (!stage) return 1;
  StageGuard g(stage);
  if (stage->flags & STAGE_NO_COMPOSE) return 1;
  SprtRect whole{0, 0, stage->width, stage->height};
  // A rectangle reaching outside is cut to the stage; one wholly outside leaves nothing to
  // compose, and the call ends there.
  SprtRect clip = rect ? SprtRectIntersect(*rect, whole) : whole;
  if (SprtRectEmpty(clip)) return 1;
  // What the area held, for present = 2 (rows top down, whole bytes a pixel).
  const int32_t bpp = stage->picture.header.biBitCount;
  const uint8_t* bits = stage->picture.locked;
  // Depths whose pixels are not whole bytes are not compared, so there present = 2 presents like
  // 1.
  const bool compare = present == 2 && bits && bpp >= 8 && bpp % 8 == 0;
  // SprtDrawList gets clip by pointer and may change it, so the area the saved rows belong to is
  // kept separately.
  const SprtRect asked = clip;
  const size_t row = static_cast<size_t>(asked.right - asked.left) * static_cast<size_t>(bpp / 8);
  auto at = [&](int32_t y) {
    return bits + stage->picture.stride * static_cast<size_t>(y) + static_cast<size_t>(asked.left) * (bpp / 8);
  };
  std::vector<uint8_t> before;
  if (compare) {
    before.resize(row * static_cast<size_t>(asked.bottom - asked.top));
    for (int32_t y = asked.top; y < asked.bottom; ++y)
      std::memcpy(&before[row * static_cast<size_t>(y - asked.top)], at(y), row);
  }
  SprtDrawList(start, &clip, stage);
  clip = SprtRectIntersect(clip, whole);
  // Only the asked area was saved. If clip came back different, the comparison could miss changes
  // elsewhere, so the part is presented without it.
  if (compare && clip == asked) {
    bool changed = false;
    for (int32_t y = asked.top; y < asked.bottom && !changed; ++y)
      changed = std::memcmp(&before[row * static_cast<size_t>(y - asked.top)], at(y), row) != 0;
    if (!changed) return 1;
  }
  if (present != 0 && !(stage->flags & STAGE_NO_PRESENT) && stage->hwnd && !SprtRectEmpty(clip))
    Blit(stage, TargetOf(stage, 0), clip);
  return 1;
}

int StagePresent(StageDc dc, Stage* stage) {
  if (!stage) return 0;
  StageGuard g(stage);
  // A suspended present counts as success; 0 is left for a missing target or a failed draw.
  if (stage->flags & STAGE_NO_PRESENT) return 1;
  StageDc target = TargetOf(stage, dc);
  if (!target) return 0;
  return Blit(stage, target, SprtRect{0, 0, stage->width, stage->height}) ? 1 : 0;
}

uint32_t StageSuspend(StageDc dc, int suspend, uint32_t what, Stage* stage, SprtNode* list) {
  if (!stage) return 0;
  StageGuard g(stage);
  uint32_t old = stage->flags & (STAGE_NO_PRESENT | STAGE_NO_COMPOSE);
  if (suspend == 1) {
    uint32_t bits = what & (STAGE_NO_PRESENT | STAGE_NO_COMPOSE);
    // Without this, presents would go on showing a picture that is no longer being composed.
    if (bits & STAGE_NO_COMPOSE) bits |= STAGE_NO_PRESENT;
    stage->flags |= bits;
    return old;
  }
  // The bits must be cleared first, or the two calls below would return without doing anything.
  // Composing comes before presenting so that the window gets the new picture.
  stage->flags &= ~(STAGE_NO_PRESENT | STAGE_NO_COMPOSE);
  if ((what & 2) && list) StageUpdate(0, stage, nullptr, list);
  if ((what & 1) && dc) StagePresent(dc, stage);
  return old;
}

Stage* StageSetPos(int repaint, Stage* stage, int32_t x, int32_t y) {
  if (!stage) return nullptr;
  StageGuard g(stage);
  // An unchanged position returns early, so repaint = 1 does not force a redraw.
  if (stage->x == x && stage->y == y) return stage;
  stage->x = x;
  stage->y = y;
  if (repaint == 1 && stage->hwnd) Repaint(stage);
  return stage;
}

Stage* StageSetDispSize(int repaint, Stage* stage, int32_t width, int32_t height) {
  if (!stage) return nullptr;
  StageGuard g(stage);
  if (width < 1 || height < 1) return stage;  // no size to stretch to
  if (stage->dispWidth == width && stage->dispHeight == height) return stage;
  stage->dispWidth = width;
  stage->dispHeight = height;
  if (repaint == 1 && stage->hwnd) Repaint(stage);
  return stage;
}

Stage* StageSetPalette(const RGBQUAD* colours, int32_t count, Stage* stage) {
  if (!stage) return nullptr;
  StageGuard g(stage);
  count = std::clamp(count, 0, 256);
  BmpDeletePalette(stage->hpalette);
  stage->hpalette = BmpCreatePalette(stage->hwnd, colours, count);
  if (colours && count) {
    // Blit converts through the stage's table, and the picture's palette is kept equal to it.
    // Pixels keep their indices, so an 8-bit stage shows the new colours at its next present.
    std::copy(colours, colours + count, stage->colours);
    std::copy(colours, colours + count, stage->picture.palette);
  }
  stage->colourCount = static_cast<uint32_t>(count);
  stage->picture.header.biClrUsed = static_cast<uint32_t>(count);
  return stage;
}

int StageRealizePalette(StageDc, Stage* stage) {
  // The window shows true colour; 8-bit stages are converted through their
  // colours when presented, so there is nothing to realise.
  if (stage) {
    // Waits for the lock and lets it go again without changing the stage.
    StageGuard g(stage);
  }
  return 1;
}

StageDc StageGetDC(Stage* stage) {
  if (!stage) return 0;
  StageGuard g(stage);
  // The window stays the kept target from the first call on.
  if (!stage->keptDC) stage->keptDC = stage->hwnd;
  return stage->keptDC;
}

int StageClear(int present, Rgb colour, Stage* stage) {
  if (!stage) return 0;
  StageGuard g(stage);
  // Fills even while composing is suspended; only the present below obeys the suspend bits.
  FillPixels(stage, colour.value & 0x00FFFFFFu);
  if (present == 1) StagePresent(0, stage);
  return 1;
}

void StageBltBitmap(plat::Hwnd hwnd, Stage* stage, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                    const Bitmap* bmp) {
  if (!stage || !bmp || w <= 0 || h <= 0) return;
  // The passed window is used only when the stage has neither a kept target nor a window of its
  // own.
  StageDc target = stage->keptDC ? stage->keptDC : (stage->hwnd ? stage->hwnd : hwnd);
  if (!target) return;
  BmpPixels px(bmp);
  if (!px) return;
  // Clip the source to the bitmap.
  SprtRect src = SprtRectIntersect({sx, sy, sx + w, sy + h}, {0, 0, bmp->width, bmp->height});
  if (SprtRectEmpty(src)) return;
  // Cutting the source at the left or top moves the destination by as much. With sx = -5 and w =
  // 20, columns 0 to 14 remain at most and x grows by 5.
  x += src.left - sx;
  y += src.top - sy;
  int32_t cw = src.right - src.left, ch = src.bottom - src.top;
  std::vector<uint8_t> rgb(static_cast<size_t>(cw) * ch * 3);
  int32_t bpp = bmp->header.biBitCount;
  for (int32_t j = 0; j < ch; ++j) {
    const uint8_t* row = px.data() + static_cast<size_t>(src.top + j) * bmp->stride;
    uint8_t* d = rgb.data() + static_cast<size_t>(j) * cw * 3;
    for (int32_t i = 0; i < cw; ++i, d += 3) {
      int32_t sxp = src.left + i;
      if (bpp == 24 || bpp == 32) {
        // The first three bytes are the colour at both depths; the fourth byte of a 32-bit pixel
        // is dropped.
        std::memcpy(d, row + sxp * (bpp / 8), 3);
      } else if (bpp == 8) {
        const RGBQUAD& c = bmp->palette[row[sxp]];
        d[0] = c.rgbBlue, d[1] = c.rgbGreen, d[2] = c.rgbRed;
      }
    }
  }
  plat::CanvasPicture pic{rgb.data(), cw, ch, cw * 3};
  plat::CanvasDraw(target, x + stage->x, y + stage->y, cw, ch, pic, 0, 0, cw, ch);
}

// Takes no lock and adds no lock count: it hands out the pointer StageCreate obtained, which ends
// with StageDestroy.
uint8_t* StageLockBits(Stage* stage) {
  if (!stage) return nullptr;
  return stage->picture.locked;
}

}  // namespace gfx
