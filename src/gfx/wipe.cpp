#include "gfx/wipe.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gfx/wipe_kernel.h"
#include "platform/clock.h"

namespace gfx {

// What made a work block: tile dissolves and soft masks share type 1, so a
// step also checks that the work is its own.
enum class WipeKind { Tile, SoftMask, Pattern, SoftPattern, Slide, FadeThrough, FadeOut, ColorThrough, ColorOut, ColorIn,
                      CrossFade };

struct WipeWork {
  WipeKind kind = WipeKind::Tile;
  // Masks: levels (inverted when asked; normalised to 0..255 for the soft
  // kinds), their grid and maximum.
  std::vector<uint8_t> levels;
  uint32_t maskW = 0, maskH = 0, maxLevel = 0;
  WipeTileGeometry grid;
  // Soft kinds.
  uint32_t softness = 1, range = 257;
  bool through = false;
  std::vector<uint8_t> alpha;
  // Colour kinds and soft kinds through a colour.
  ColorRef colour;
  // Slide.
  int32_t mode = 0;
  // Two-phase kinds: 0 out, 1 in; fades: black or white.
  int phase = 0;
  bool black = true;
  // The old picture, where the kind needs it.
  std::vector<uint8_t> old;
};

namespace {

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

// Every start ends by setting the start tick (also after a failure) and
// unlocking.
class StartScope {
 public:
  explicit StartScope(ScrnSurface* s) : s_(s), r_(ScrnLock(s)) {}
  ~StartScope() {
    s_->startTick = plat::TickCount();
    ScrnUnlock(s_, r_);
  }
  StartScope(const StartScope&) = delete;
  StartScope& operator=(const StartScope&) = delete;

 private:
  ScrnSurface* s_;
  uint32_t r_;
};

uint32_t TypeOf(const ScrnSurface* s) { return s->flags & SCRN_TYPE_MASK; }

bool Held(const ScrnSurface* s) { return (s->flags & SCRN_HAS_IMAGE) && s->bits; }

// A failed start after the held picture was confirmed: the window shows the
// stage again.
int StartFail(ScrnSurface* s, WipeWork* w = nullptr) {
  delete w;
  ScrnClearImage(s);
  return 0;
}

// The checks and settings every start begins with; false when the start
// fails (the picture then already dropped where one was held).
bool Begin(ScrnSurface* s, uint32_t durationMs, bool need24) {
  if (!Held(s)) return false;
  if (need24 && s->bpp != 24) {
    StartFail(s);
    return false;
  }
  WipeWorkFree(s);  // a transition replaced before its end
  s->durationMs = durationMs;
  s->progress = 0;
  return true;
}

WipeWork* NewWork(WipeKind kind) {
  auto* w = new (std::nothrow) WipeWork;
  if (w) w->kind = kind;
  return w;
}

bool Resize(std::vector<uint8_t>& v, size_t n) {
  try {
    v.assign(n, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CopyOld(const ScrnSurface* s, WipeWork* w) {
  if (!Resize(w->old, s->imageSize)) return false;
  std::memcpy(w->old.data(), s->bits, s->imageSize);
  return true;
}

// Copies a mask's levels, inverted (maxLevel - level, in 8 bits) when asked.
// Refuses a mask without levels or of no size.
bool CopyLevels(const WipeMask* mask, int invert, WipeWork* w) {
  if (!mask || !mask->levels || mask->width == 0 || mask->height == 0 ||
      uint64_t{mask->width} * mask->height != mask->size || mask->size > kWipeMaskMaxCells ||
      plat::MemSize(mask->levels) < mask->size)
    return false;
  if (!Resize(w->levels, mask->size)) return false;
  auto* lv = static_cast<const uint8_t*>(plat::MemLock(mask->levels));
  if (!lv) return false;
  const uint32_t maxLevel = std::min<uint32_t>(mask->maxLevel, 255);
  for (uint32_t i = 0; i < mask->size; ++i)
    w->levels[i] = invert ? static_cast<uint8_t>(maxLevel - lv[i]) : lv[i];
  plat::MemUnlock(mask->levels);
  w->maskW = mask->width;
  w->maskH = mask->height;
  w->maxLevel = maxLevel;
  return true;
}

// The soft kinds scale the levels to 0..255; a mask whose highest level is 0
// is used as it stands.
bool SoftSetup(const WipeMask* mask, int invert, int32_t softness, ColorRef colour, WipeWork* w) {
  if (!CopyLevels(mask, invert, w)) return false;
  if (w->maxLevel != 255 && w->maxLevel != 0)
    for (uint8_t& l : w->levels) l = static_cast<uint8_t>(std::min<uint32_t>(255, l * 255u / w->maxLevel));
  w->softness = static_cast<uint32_t>(std::clamp(softness, 1, 255));
  w->range = w->softness + 256;
  w->through = (colour.value & WIPE_THROUGH_COLOR) != 0;
  w->colour = ColorRef(colour.value & 0x00FFFFFFu);
  return Resize(w->alpha, w->levels.size());
}

void KeepPalette(ScrnSurface* s, HPalette hpal, const RGBQUAD* colours, int32_t count) {
  s->hpalette = hpal;
  ScrnSetColourTable(s, colours, count);
}

// The end of a successful start: the work and type set, the palette kept and
// the surface painted.
int Commit(ScrnDc dc, ScrnSurface* s, WipeWork* w, uint32_t type, HPalette hpal, const RGBQUAD* colours,
           int32_t count) {
  s->work = w;
  s->flags = (s->flags & ~SCRN_TYPE_MASK) | type;
  KeepPalette(s, hpal, colours, count);
  ScrnBlit(dc, s);
  return 1;
}

// The work of a running transition of this type and kind, or null.
WipeWork* Running(ScrnSurface* s, uint32_t type, WipeKind kind) {
  if (TypeOf(s) != type || !s->work || s->work->kind != kind || !s->bits) return nullptr;
  return s->work;
}

// The end of the transition state (under the lock).
void Clear(ScrnSurface* s) {
  s->flags &= ~(SCRN_HAS_IMAGE | SCRN_TYPE_MASK);
  s->hpalette = 0;
  WipeWorkFree(s);
}

// The common finish: the new picture copied in and presented, then the
// transition state cleared. Returns 0.
int Finish(ScrnDc dc, ScrnSurface* s, const uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count) {
  if (newBits && s->bits) {
    KeepPalette(s, hpal, colours, count);
    std::memcpy(s->bits, newBits, s->imageSize);
    ScrnBlit(dc, s);
  }
  Clear(s);
  return 0;
}

// The fades out end on the fill, in the surface and in the new picture.
int FinishFilled(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, ColorRef colour) {
  PixFillColorRef(s->bits, s->bpp, s->width, s->height, s->stride, colour);
  if (newBits) PixFillColorRef(newBits, s->bpp, s->width, s->height, s->stride, colour);
  ScrnBlit(dc, s);
  Clear(s);
  return 0;
}

uint32_t Progress(uint32_t max, uint32_t elapsed, uint32_t duration) {
  return static_cast<uint32_t>(uint64_t{max} * elapsed / duration);
}

// The per-step frame of every kind: the time, the finish test, the progress
// test. Returns true with p (and q, the previous progress) when there is
// something to draw; otherwise *result is the step's result.
struct StepState {
  uint32_t elapsed = 0;
  bool timeUp = false;
};

StepState TimeOf(const ScrnSurface* s, int finishNow) {
  StepState st;
  st.elapsed = plat::TickCount() - s->startTick;  // modulo 2^32
  st.timeUp = st.elapsed >= s->durationMs || finishNow == 1;
  return st;
}

// Stores the progress when it grew; false when there is nothing to draw.
bool Advance(ScrnSurface* s, uint32_t p, uint32_t* q) {
  if (p <= s->progress) return false;
  *q = s->progress;
  s->progress = p;
  return true;
}

ColorRef FillOf(bool black) { return black ? ColorRef(0) : ColorRef(0x00FFFFFFu); }

void FillSurface(ScrnSurface* s, bool black) { std::memset(s->bits, black ? 0 : 255, s->imageSize); }

// Fade tables: out of the picture to black / white, or into it from them.
void FadeOutTable(uint8_t (&t)[256], bool black, uint32_t p) {
  for (uint32_t b = 0; b < 256; ++b)
    t[b] = static_cast<uint8_t>(black ? b * (255 - p) / 255 : b + (255 - b) * p / 255);
}
void FadeInTable(uint8_t (&t)[256], bool black, uint32_t p) {
  for (uint32_t b = 0; b < 256; ++b)
    t[b] = static_cast<uint8_t>(black ? b * p / 255 : b + (255 - b) * (255 - p) / 255);
}
// Colour tables per channel (blue, green, red): towards the colour by p, or
// from it.
void ColorOutTables(uint8_t (&t)[3][256], ColorRef c, uint32_t p) {
  const uint32_t ch[3] = {c.B(), c.G(), c.R()};
  for (int k = 0; k < 3; ++k)
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = static_cast<uint8_t>(ch[k] * p / 255 + b * (255 - p) / 255);
}
void ColorInTables(uint8_t (&t)[3][256], ColorRef c, uint32_t p) {
  const uint32_t ch[3] = {c.B(), c.G(), c.R()};
  for (int k = 0; k < 3; ++k)
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = static_cast<uint8_t>(ch[k] * (255 - p) / 255 + b * p / 255);
}

}  // namespace

void WipeWorkFree(ScrnSurface* s) {
  if (!s) return;
  delete s->work;
  s->work = nullptr;
}

// ---- tile geometry

WipeTileGeometry WipeTileGeometryMake(int32_t width, int32_t height, int32_t cols, int32_t rows) {
  WipeTileGeometry g;
  if (width < 0 || height < 0 || cols < 1 || rows < 1) return g;
  g.width = width;
  g.height = height;
  g.cols = cols;
  g.rows = rows;
  auto axis = [](int32_t size, int32_t n, int32_t& tile, int32_t& first, int32_t& last) {
    if (n == 1) {  // one cell covers the whole axis
      tile = first = last = size;
      return;
    }
    tile = size / n;
    const int64_t inner = int64_t{n - 2} * tile;
    first = static_cast<int32_t>((size - inner) / 2);
    last = static_cast<int32_t>(size - inner - first);
  };
  axis(width, cols, g.tileW, g.firstW, g.lastW);
  axis(height, rows, g.tileH, g.firstH, g.lastH);
  return g;
}

int32_t WipeTileLeft(const WipeTileGeometry& g, int32_t c) {
  return c <= 0 ? 0 : static_cast<int32_t>(g.firstW + int64_t{c - 1} * g.tileW);
}
int32_t WipeTileRight(const WipeTileGeometry& g, int32_t c) {
  return c >= g.cols - 1 ? g.width : static_cast<int32_t>(g.firstW + int64_t{c} * g.tileW);
}
int32_t WipeTileTop(const WipeTileGeometry& g, int32_t r) {
  return r <= 0 ? 0 : static_cast<int32_t>(g.firstH + int64_t{r - 1} * g.tileH);
}
int32_t WipeTileBottom(const WipeTileGeometry& g, int32_t r) {
  return r >= g.rows - 1 ? g.height : static_cast<int32_t>(g.firstH + int64_t{r} * g.tileH);
}

// ---- fills

int ScrnFillBlackWhite(ScrnSurface* s, const uint8_t*, HPalette hpal, int black) {
  if (!s) return 0;
  ScrnGuard g(s);
  const bool b = black == 1;
  // A filled surface is no running transition: as a fade in it has no time
  // left, so its step finishes at once.
  WipeWorkFree(s);
  s->durationMs = 0;
  s->progress = 0;
  s->flags = (s->flags & ~SCRN_TYPE_MASK) | SCRN_HAS_IMAGE | (b ? WIPE_TYPE_BLACK : WIPE_TYPE_WHITE);
  s->hpalette = hpal;
  if (s->bits) FillSurface(s, b);
  return 1;
}

int ScrnFillColor(ScrnSurface* s, const uint8_t*, HPalette hpal, ColorRef colour) {
  if (!s) return 0;
  ScrnGuard g(s);
  s->flags |= SCRN_HAS_IMAGE;
  s->hpalette = hpal;
  PixFillColorRef(s->bits, s->bpp, s->width, s->height, s->stride, colour);
  return 1;
}

// ---- tile dissolve

int WipeTileStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                  int32_t count, const WipeMask* mask, int invert) {
  if (!s) return 0;
  StartScope sc(s);
  if (!Begin(s, durationMs, false)) return 0;
  WipeWork* w = NewWork(WipeKind::Tile);
  if (!w || !CopyLevels(mask, invert, w)) return StartFail(s, w);
  w->grid = WipeTileGeometryMake(s->width, s->height, static_cast<int32_t>(w->maskW), static_cast<int32_t>(w->maskH));
  return Commit(dc, s, w, WIPE_TYPE_TILE, hpal, colours, count);
}

int WipeTileStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                 int finishNow) {
  if (!s) return 0;
  ScrnGuard g(s);
  WipeWork* w = Running(s, WIPE_TYPE_TILE, WipeKind::Tile);
  const StepState st = TimeOf(s, finishNow);
  if (!w || st.timeUp) return Finish(dc, s, newBits, hpal, colours, count);
  uint32_t q = 0;
  if (!Advance(s, Progress(w->maxLevel, st.elapsed, s->durationMs), &q)) return 1;
  const uint32_t p = s->progress;
  KeepPalette(s, hpal, colours, count);
  if (!newBits) return 1;
  const WipeTileGeometry& gm = w->grid;
  int32_t left = s->width, top = s->height, right = 0, bottom = 0;
  const uint32_t bpp = s->bytesPerPixel;
  for (int32_t r = 0; r < gm.rows; ++r) {
    const int32_t y0 = WipeTileTop(gm, r), y1 = WipeTileBottom(gm, r);
    const uint8_t* lrow = w->levels.data() + static_cast<size_t>(r) * w->maskW;
    for (int32_t c = 0; c < gm.cols; ++c) {
      const uint32_t l = lrow[c];
      if (l < q || l >= p) continue;
      const int32_t x0 = WipeTileLeft(gm, c), x1 = WipeTileRight(gm, c);
      if (x1 <= x0 || y1 <= y0) continue;
      const size_t off = static_cast<size_t>(y0) * s->stride + static_cast<size_t>(x0) * bpp;
      WipeCopyRect(s->bits + off, newBits + off, static_cast<uint32_t>(x1 - x0) * bpp, static_cast<uint32_t>(y1 - y0),
                   s->stride);
      left = std::min(left, x0);
      top = std::min(top, y0);
      right = std::max(right, x1);
      bottom = std::max(bottom, y1);
    }
  }
  if (left < right && top < bottom) ScrnBlitRect(dc, s, left, top, right, bottom);
  return 1;
}

// ---- soft-edged mask and soft-edged tiled pattern

namespace {

int SoftStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours, int32_t count,
              const WipeMask* mask, int invert, int32_t softness, ColorRef colour, WipeKind kind, uint32_t type) {
  if (!s) return 0;
  StartScope sc(s);
  if (!Begin(s, durationMs, true)) return 0;
  WipeWork* w = NewWork(kind);
  if (!w || !SoftSetup(mask, invert, softness, colour, w) || !CopyOld(s, w)) return StartFail(s, w);
  if (kind == WipeKind::SoftMask)
    w->grid =
        WipeTileGeometryMake(s->width, s->height, static_cast<int32_t>(w->maskW), static_cast<int32_t>(w->maskH));
  return Commit(dc, s, w, type, hpal, colours, count);
}

// Raises the alpha of every cell whose level is below the progress.
void SoftAlphas(WipeWork* w, uint32_t p) {
  for (size_t i = 0; i < w->levels.size(); ++i) {
    const uint32_t l = w->levels[i];
    if (l < p) w->alpha[i] = static_cast<uint8_t>(std::min<uint32_t>(255, (p - l) * 255 / w->softness));
  }
}

int SoftStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
             int finishNow, WipeKind kind, uint32_t type) {
  if (!s) return 0;
  ScrnGuard g(s);
  WipeWork* w = Running(s, type, kind);
  const StepState st = TimeOf(s, finishNow);
  if (!w || st.timeUp) return Finish(dc, s, newBits, hpal, colours, count);
  uint32_t q = 0;
  if (!Advance(s, Progress(w->range, st.elapsed, s->durationMs), &q)) return 1;
  KeepPalette(s, hpal, colours, count);
  if (!newBits) return 1;
  SoftAlphas(w, s->progress);
  const uint8_t* old = w->old.data();
  if (kind == WipeKind::SoftPattern) {
    if (w->through)
      WipeBlendTiledColor(s->bits, newBits, old, s->width, s->height, s->stride, w->alpha.data(), w->maskW, w->maskH,
                          w->colour);
    else
      WipeBlendTiledAlpha(s->bits, newBits, old, s->width, s->height, s->stride, w->alpha.data(), w->maskW,
                          w->maskH);
  } else {
    const WipeTileGeometry& gm = w->grid;
    for (int32_t r = 0; r < gm.rows; ++r) {
      const int32_t y0 = WipeTileTop(gm, r), y1 = WipeTileBottom(gm, r);
      if (y1 <= y0) continue;
      for (int32_t c = 0; c < gm.cols; ++c) {
        const int32_t x0 = WipeTileLeft(gm, c), x1 = WipeTileRight(gm, c);
        if (x1 <= x0) continue;
        const uint8_t a = w->alpha[static_cast<size_t>(r) * w->maskW + c];
        const size_t off = static_cast<size_t>(y0) * s->stride + static_cast<size_t>(x0) * 3;
        if (w->through)
          WipeBlendColor(s->bits + off, newBits + off, old + off, x1 - x0, y1 - y0, s->stride, a, w->colour);
        else
          WipeBlendAlpha(s->bits + off, newBits + off, old + off, x1 - x0, y1 - y0, s->stride, a);
      }
    }
  }
  ScrnBlit(dc, s);
  return 1;
}

}  // namespace

int WipeSoftMaskStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                      int32_t count, const WipeMask* mask, int invert, int32_t softness, ColorRef colour) {
  return SoftStart(dc, s, durationMs, hpal, colours, count, mask, invert, softness, colour, WipeKind::SoftMask,
                   WIPE_TYPE_TILE);
}

int WipeSoftPatternStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                         int32_t count, const WipeMask* mask, int invert, int32_t softness, ColorRef colour) {
  return SoftStart(dc, s, durationMs, hpal, colours, count, mask, invert, softness, colour, WipeKind::SoftPattern,
                   WIPE_TYPE_SOFT_PATTERN);
}

int WipeSoftMaskStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                     int32_t count, int finishNow) {
  return SoftStep(dc, s, newBits, hpal, colours, count, finishNow, WipeKind::SoftMask, WIPE_TYPE_TILE);
}

int WipeSoftPatternStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                        int32_t count, int finishNow) {
  return SoftStep(dc, s, newBits, hpal, colours, count, finishNow, WipeKind::SoftPattern, WIPE_TYPE_SOFT_PATTERN);
}

// ---- pattern threshold

int WipePatternStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                     int32_t count, const WipeMask* mask, int invert) {
  if (!s) return 0;
  StartScope sc(s);
  if (!Begin(s, durationMs, false)) return 0;
  WipeWork* w = NewWork(WipeKind::Pattern);
  if (!w || !CopyLevels(mask, invert, w)) return StartFail(s, w);
  return Commit(dc, s, w, WIPE_TYPE_PATTERN, hpal, colours, count);
}

int WipePatternStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                    int32_t count, int finishNow) {
  if (!s) return 0;
  ScrnGuard g(s);
  WipeWork* w = Running(s, WIPE_TYPE_PATTERN, WipeKind::Pattern);
  const StepState st = TimeOf(s, finishNow);
  if (!w || st.timeUp) return Finish(dc, s, newBits, hpal, colours, count);
  uint32_t q = 0;
  if (!Advance(s, Progress(w->maxLevel, st.elapsed, s->durationMs), &q)) return 1;
  KeepPalette(s, hpal, colours, count);
  if (!newBits) return 1;
  if (s->bpp == 8)
    WipePatternCopy8(s->bits, newBits, s->width, s->height, s->stride, w->levels.data(), w->maskW, w->maskH,
                     s->progress);
  else
    WipePatternCopy24(s->bits, newBits, s->width, s->height, s->stride, w->levels.data(), w->maskW, w->maskH,
                      s->progress);
  ScrnBlit(dc, s);
  return 1;
}

// ---- slide, wipe, push and squeeze

namespace {

bool SlideOnX(int32_t mode) { return (mode / 2) % 2 == 0; }

// Copies columns [sx, sx + n) of src to [dx, dx + n) of dst.
void CopyCols(ScrnSurface* s, uint8_t* dst, const uint8_t* src, int32_t dx, int32_t sx, int32_t n) {
  if (n <= 0) return;
  const uint32_t b = s->bytesPerPixel;
  for (int32_t y = 0; y < s->height; ++y) {
    const size_t row = static_cast<size_t>(y) * s->stride;
    std::memcpy(dst + row + static_cast<size_t>(dx) * b, src + row + static_cast<size_t>(sx) * b,
                static_cast<size_t>(n) * b);
  }
}

// Copies rows [sy, sy + n) of src to [dy, dy + n) of dst.
void CopyRows(ScrnSurface* s, uint8_t* dst, const uint8_t* src, int32_t dy, int32_t sy, int32_t n) {
  if (n <= 0) return;
  const size_t rowBytes = static_cast<size_t>(s->width) * s->bytesPerPixel;
  for (int32_t j = 0; j < n; ++j)
    std::memcpy(dst + static_cast<size_t>(dy + j) * s->stride, src + static_cast<size_t>(sy + j) * s->stride,
                rowBytes);
}

}  // namespace

int WipeSlideStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                   int32_t count, int32_t mode) {
  if (!s) return 0;
  StartScope sc(s);
  if (!Begin(s, durationMs, false)) return 0;
  if (mode < 0 || mode >= kWipeSlideModes) return StartFail(s);
  WipeWork* w = NewWork(WipeKind::Slide);
  if (!w) return StartFail(s);
  w->mode = mode;
  if (mode >= 4 && !CopyOld(s, w)) return StartFail(s, w);
  return Commit(dc, s, w, WIPE_TYPE_SLIDE, hpal, colours, count);
}

int WipeSlideStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                  int finishNow) {
  if (!s) return 0;
  ScrnGuard g(s);
  WipeWork* w = Running(s, WIPE_TYPE_SLIDE, WipeKind::Slide);
  const StepState st = TimeOf(s, finishNow);
  if (!w || st.timeUp) return Finish(dc, s, newBits, hpal, colours, count);
  const int32_t mode = w->mode;
  const bool onX = SlideOnX(mode);
  const int32_t W = s->width, H = s->height;
  uint32_t uq = 0;
  if (!Advance(s, Progress(static_cast<uint32_t>(onX ? W : H), st.elapsed, s->durationMs), &uq)) return 1;
  KeepPalette(s, hpal, colours, count);
  if (!newBits) return 1;
  const int32_t p = static_cast<int32_t>(s->progress), q = static_cast<int32_t>(uq);
  uint8_t* d = s->bits;
  const uint8_t* nw = newBits;
  const uint8_t* old = w->old.data();
  const uint32_t b = s->bytesPerPixel;
  // The presented rectangle; whole by default.
  int32_t l = 0, t = 0, r = W, bt = H;
  switch (mode) {
    case 0: CopyCols(s, d, nw, 0, W - p, p); r = p; break;
    case 1: CopyCols(s, d, nw, W - p, 0, p); l = W - p; break;
    case 2: CopyRows(s, d, nw, 0, H - p, p); bt = p; break;
    case 3: CopyRows(s, d, nw, H - p, 0, p); t = H - p; break;
    case 4: CopyCols(s, d, old, 0, p, W - p); CopyCols(s, d, nw, W - p, W - p, p - q); r = W - q; break;
    case 5: CopyCols(s, d, old, p, 0, W - p); CopyCols(s, d, nw, q, q, p - q); l = q; break;
    case 6: CopyRows(s, d, old, 0, p, H - p); CopyRows(s, d, nw, H - p, H - p, p - q); bt = H - q; break;
    case 7: CopyRows(s, d, old, p, 0, H - p); CopyRows(s, d, nw, q, q, p - q); t = q; break;
    case 8: CopyCols(s, d, nw, W - p, W - p, p - q); l = W - p; r = W - q; break;
    case 9: CopyCols(s, d, nw, q, q, p - q); l = q; r = p; break;
    case 10: CopyRows(s, d, nw, H - p, H - p, p - q); t = H - p; bt = H - q; break;
    case 11: CopyRows(s, d, nw, q, q, p - q); t = q; bt = p; break;
    case 12: CopyCols(s, d, old, 0, p, W - p); CopyCols(s, d, nw, W - p, 0, p); break;
    case 13: CopyCols(s, d, old, p, 0, W - p); CopyCols(s, d, nw, 0, W - p, p); break;
    case 14: CopyRows(s, d, old, 0, p, H - p); CopyRows(s, d, nw, H - p, 0, p); break;
    case 15: CopyRows(s, d, old, p, 0, H - p); CopyRows(s, d, nw, 0, H - p, p); break;
    case 16:
      WipeStretchX(d, old, W, H, s->stride, b, 0, W - p);
      WipeStretchX(d, nw, W, H, s->stride, b, W - p, p);
      break;
    case 17:
      WipeStretchX(d, nw, W, H, s->stride, b, 0, p);
      WipeStretchX(d, old, W, H, s->stride, b, p, W - p);
      break;
    case 18:
      WipeStretchY(d, old, W, H, s->stride, b, 0, H - p);
      WipeStretchY(d, nw, W, H, s->stride, b, H - p, p);
      break;
    default:  // 19
      WipeStretchY(d, nw, W, H, s->stride, b, 0, p);
      WipeStretchY(d, old, W, H, s->stride, b, p, H - p);
      break;
  }
  ScrnBlitRect(dc, s, l, t, r, bt);
  return 1;
}

// ---- cross-fade

int WipeCrossFadeStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                       int32_t count) {
  if (!s) return 0;
  StartScope sc(s);
  if (!Begin(s, durationMs, false)) return 0;
  WipeWork* w = NewWork(WipeKind::CrossFade);
  if (!w || !CopyOld(s, w)) return StartFail(s, w);
  return Commit(dc, s, w, WIPE_TYPE_CROSS_FADE, hpal, colours, count);
}

int WipeCrossFadeStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                      int32_t count, int finishNow) {
  if (!s) return 0;
  ScrnGuard g(s);
  WipeWork* w = Running(s, WIPE_TYPE_CROSS_FADE, WipeKind::CrossFade);
  const StepState st = TimeOf(s, finishNow);
  if (!w || st.timeUp) return Finish(dc, s, newBits, hpal, colours, count);
  uint32_t q = 0;
  if (!Advance(s, Progress(255, st.elapsed, s->durationMs), &q)) return 1;
  KeepPalette(s, hpal, colours, count);
  if (!newBits) return 1;
  CrossFadeWeights wt;
  CrossFadeWeightsFill(&wt, s->progress);
  WipeCrossFadeRun(s->bits, s->imageSize, newBits, w->old.data(), wt);
  ScrnBlit(dc, s);
  return 1;
}

// ---- fades through, out and in (black or white)

int WipeFadeThroughStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                         int32_t count, int black) {
  if (!s) return 0;
  StartScope sc(s);
  if (!Begin(s, durationMs, false)) return 0;
  WipeWork* w = NewWork(WipeKind::FadeThrough);
  if (!w || !CopyOld(s, w)) return StartFail(s, w);
  w->black = black == 1;
  return Commit(dc, s, w, WIPE_TYPE_FADE_THROUGH, hpal, colours, count);
}

int WipeFadeThroughStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                        int32_t count, int finishNow) {
  if (!s) return 0;
  ScrnGuard g(s);
  WipeWork* w = Running(s, WIPE_TYPE_FADE_THROUGH, WipeKind::FadeThrough);
  const StepState st = TimeOf(s, finishNow);
  if (!w) return Finish(dc, s, newBits, hpal, colours, count);
  if (st.timeUp) {
    if (w->phase != 0) return Finish(dc, s, newBits, hpal, colours, count);
    // Phase 0 ends on the full black or white; phase 1 fades the new picture in.
    FillSurface(s, w->black);
    ScrnBlit(dc, s);
    w->phase = 1;
    s->progress = 0;
    s->startTick = plat::TickCount();
    return 1;
  }
  uint32_t q = 0;
  if (!Advance(s, Progress(255, st.elapsed, s->durationMs), &q)) return 1;
  KeepPalette(s, hpal, colours, count);
  uint8_t table[256];
  if (w->phase == 0) {
    FadeOutTable(table, w->black, s->progress);
    WipeMapBytes(s->bits, w->old.data(), s->imageSize, table);
  } else {
    if (!newBits) return 1;
    FadeInTable(table, w->black, s->progress);
    WipeMapBytes(s->bits, newBits, s->imageSize, table);
  }
  ScrnBlit(dc, s);
  return 1;
}

int WipeFadeOutStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                     int32_t count, int black) {
  if (!s) return 0;
  StartScope sc(s);
  if (!Begin(s, durationMs, false)) return 0;
  WipeWork* w = NewWork(WipeKind::FadeOut);
  if (!w || !CopyOld(s, w)) return StartFail(s, w);
  w->black = black == 1;
  return Commit(dc, s, w, w->black ? WIPE_TYPE_FADE_OUT_BLACK : WIPE_TYPE_FADE_OUT_WHITE, hpal, colours, count);
}

int WipeFadeOutStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                    int32_t count, int finishNow) {
  if (!s) return 0;
  ScrnGuard g(s);
  const uint32_t type = TypeOf(s);
  WipeWork* w = (type == WIPE_TYPE_FADE_OUT_BLACK || type == WIPE_TYPE_FADE_OUT_WHITE)
                    ? Running(s, type, WipeKind::FadeOut)
                    : nullptr;
  const StepState st = TimeOf(s, finishNow);
  if (!w) return Finish(dc, s, newBits, hpal, colours, count);
  if (st.timeUp) return FinishFilled(dc, s, newBits, FillOf(w->black));
  uint32_t q = 0;
  if (!Advance(s, Progress(255, st.elapsed, s->durationMs), &q)) return 1;
  KeepPalette(s, hpal, colours, count);
  uint8_t table[256];
  FadeOutTable(table, w->black, s->progress);
  WipeMapBytes(s->bits, w->old.data(), s->imageSize, table);
  ScrnBlit(dc, s);
  return 1;
}

int WipeFadeInStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                    int32_t count, int black) {
  if (!s) return 0;
  StartScope sc(s);
  if (!Held(s)) return 0;
  const uint32_t type = TypeOf(s);
  if (type != 0 && type != WIPE_TYPE_BLACK && type != WIPE_TYPE_WHITE) return StartFail(s);
  if (!Begin(s, durationMs, false)) return 0;
  const bool b = black == 1;
  FillSurface(s, b);
  return Commit(dc, s, nullptr, b ? WIPE_TYPE_BLACK : WIPE_TYPE_WHITE, hpal, colours, count);
}

int WipeFadeInStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                   int finishNow) {
  if (!s) return 0;
  ScrnGuard g(s);
  const uint32_t type = TypeOf(s);
  const bool running = (type == WIPE_TYPE_BLACK || type == WIPE_TYPE_WHITE) && (s->flags & SCRN_HAS_IMAGE) && s->bits;
  const StepState st = TimeOf(s, finishNow);
  if (!running || st.timeUp) return Finish(dc, s, newBits, hpal, colours, count);
  uint32_t q = 0;
  if (!Advance(s, Progress(255, st.elapsed, s->durationMs), &q)) return 1;
  KeepPalette(s, hpal, colours, count);
  if (!newBits) return 1;
  uint8_t table[256];
  FadeInTable(table, type == WIPE_TYPE_BLACK, s->progress);
  WipeMapBytes(s->bits, newBits, s->imageSize, table);
  ScrnBlit(dc, s);
  return 1;
}

// ---- colour kinds (24 bits)

int WipeColorThroughStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                          int32_t count, ColorRef colour) {
  if (!s) return 0;
  StartScope sc(s);
  if (!Begin(s, durationMs, true)) return 0;
  WipeWork* w = NewWork(WipeKind::ColorThrough);
  if (!w || !CopyOld(s, w)) return StartFail(s, w);
  w->colour = ColorRef(colour.value & 0x00FFFFFFu);
  return Commit(dc, s, w, WIPE_TYPE_COLOR_THROUGH, hpal, colours, count);
}

int WipeColorThroughStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                         int32_t count, int finishNow) {
  if (!s) return 0;
  ScrnGuard g(s);
  WipeWork* w = Running(s, WIPE_TYPE_COLOR_THROUGH, WipeKind::ColorThrough);
  const StepState st = TimeOf(s, finishNow);
  if (!w) return Finish(dc, s, newBits, hpal, colours, count);
  if (st.timeUp) {
    if (w->phase != 0) return Finish(dc, s, newBits, hpal, colours, count);
    PixFillColorRef(s->bits, s->bpp, s->width, s->height, s->stride, w->colour);
    ScrnBlit(dc, s);
    w->phase = 1;
    s->progress = 0;
    s->startTick = plat::TickCount();
    return 1;
  }
  uint32_t q = 0;
  if (!Advance(s, Progress(255, st.elapsed, s->durationMs), &q)) return 1;
  KeepPalette(s, hpal, colours, count);
  uint8_t tables[3][256];
  if (w->phase == 0) {
    ColorOutTables(tables, w->colour, s->progress);
    WipeMapPixels24(s->bits, w->old.data(), s->width, s->height, s->stride, tables);
  } else {
    if (!newBits) return 1;
    ColorInTables(tables, w->colour, s->progress);
    WipeMapPixels24(s->bits, newBits, s->width, s->height, s->stride, tables);
  }
  ScrnBlit(dc, s);
  return 1;
}

int WipeColorOutStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                      int32_t count, ColorRef colour) {
  if (!s) return 0;
  StartScope sc(s);
  if (!Begin(s, durationMs, true)) return 0;
  WipeWork* w = NewWork(WipeKind::ColorOut);
  if (!w || !CopyOld(s, w)) return StartFail(s, w);
  w->colour = ColorRef(colour.value & 0x00FFFFFFu);
  return Commit(dc, s, w, WIPE_TYPE_COLOR_OUT, hpal, colours, count);
}

int WipeColorOutStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                     int32_t count, int finishNow) {
  if (!s) return 0;
  ScrnGuard g(s);
  WipeWork* w = Running(s, WIPE_TYPE_COLOR_OUT, WipeKind::ColorOut);
  const StepState st = TimeOf(s, finishNow);
  if (!w) return Finish(dc, s, newBits, hpal, colours, count);
  if (st.timeUp) return FinishFilled(dc, s, newBits, w->colour);
  uint32_t q = 0;
  if (!Advance(s, Progress(255, st.elapsed, s->durationMs), &q)) return 1;
  KeepPalette(s, hpal, colours, count);
  uint8_t tables[3][256];
  ColorOutTables(tables, w->colour, s->progress);
  WipeMapPixels24(s->bits, w->old.data(), s->width, s->height, s->stride, tables);
  ScrnBlit(dc, s);
  return 1;
}

int WipeColorInStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                     int32_t count, ColorRef colour) {
  if (!s) return 0;
  StartScope sc(s);
  if (!Begin(s, durationMs, true)) return 0;
  WipeWork* w = NewWork(WipeKind::ColorIn);
  if (!w) return StartFail(s);
  w->colour = ColorRef(colour.value & 0x00FFFFFFu);
  PixFillColorRef(s->bits, s->bpp, s->width, s->height, s->stride, w->colour);
  return Commit(dc, s, w, WIPE_TYPE_COLOR_IN, hpal, colours, count);
}

int WipeColorInStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                    int32_t count, int finishNow) {
  if (!s) return 0;
  ScrnGuard g(s);
  WipeWork* w = Running(s, WIPE_TYPE_COLOR_IN, WipeKind::ColorIn);
  const StepState st = TimeOf(s, finishNow);
  if (!w || st.timeUp) return Finish(dc, s, newBits, hpal, colours, count);
  uint32_t q = 0;
  if (!Advance(s, Progress(255, st.elapsed, s->durationMs), &q)) return 1;
  KeepPalette(s, hpal, colours, count);
  if (!newBits) return 1;
  uint8_t tables[3][256];
  ColorInTables(tables, w->colour, s->progress);
  WipeMapPixels24(s->bits, newBits, s->width, s->height, s->stride, tables);
  ScrnBlit(dc, s);
  return 1;
}

}  // namespace gfx
