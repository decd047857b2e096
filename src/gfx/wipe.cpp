#include "gfx/wipe.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gfx/wipe_kernel.h"
#include "platform/clock.h"

namespace gfx {

// What made a work block: tile dissolves and soft masks share type 1, so a
// step also checks that the work is its own. The fade in runs without one.
enum class WipeKind {
  Tile,
  SoftMask,
  Pattern,
  SoftPattern,
  Slide,
  FadeThrough,
  FadeOut,
  FadeIn,
  ColorThrough,
  ColorOut,
  ColorIn,
  CrossFade
};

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

// Every start ends by setting the start tick (also after a failure) and
// unlocking.
class StartScope {
 public:
  explicit StartScope(ScrnSurface* s) : s_(s), lock_(s) {}
  ~StartScope() { s_->startTick = plat::TickCount(); }  // before lock_ lets go
  StartScope(const StartScope&) = delete;
  StartScope& operator=(const StartScope&) = delete;

 private:
  ScrnSurface* s_;
  ScrnGuard lock_;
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
  for (uint32_t i = 0; i < mask->size; ++i) w->levels[i] = invert ? static_cast<uint8_t>(maxLevel - lv[i]) : lv[i];
  plat::MemUnlock(mask->levels);
  w->maskW = mask->width;
  w->maskH = mask->height;
  w->maxLevel = maxLevel;
  return true;
}

// The tile grid of the mask over the surface.
void SetGrid(const ScrnSurface* s, WipeWork* w) {
  w->grid = WipeTileGeometryMake(s->width, s->height, static_cast<int32_t>(w->maskW), static_cast<int32_t>(w->maskH));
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

// What every start takes.
struct StartArgs {
  ScrnDc dc;
  ScrnSurface* s;
  uint32_t durationMs;
  HPalette hpal;
  const RGBQUAD* colours;
  int32_t count;
};

// The end of a successful start: the work and type set, the palette kept and
// the surface painted.
int Commit(const StartArgs& a, WipeWork* w, uint32_t type) {
  a.s->work = w;
  a.s->flags = (a.s->flags & ~SCRN_TYPE_MASK) | type;
  KeepPalette(a.s, a.hpal, a.colours, a.count);
  ScrnBlit(a.dc, a.s);
  return 1;
}

// The start of every kind with a work block. setup(w) fills the new work
// from the held picture and the kind's own arguments; false fails the start.
template <typename Setup>
int StartWork(const StartArgs& a, WipeKind kind, uint32_t type, bool need24, Setup setup) {
  ScrnSurface* s = a.s;
  if (!s) return 0;
  StartScope sc(s);
  if (!Begin(s, a.durationMs, need24)) return 0;
  WipeWork* w = NewWork(kind);
  if (!w || !setup(w)) return StartFail(s, w);
  return Commit(a, w, type);
}

// What every step takes but finishNow.
struct StepArgs {
  ScrnDc dc;
  ScrnSurface* s;
  uint8_t* newBits;
  HPalette hpal;
  const RGBQUAD* colours;
  int32_t count;
};

// What sets one kind's step apart from the others; RunStep is the frame they
// share.
struct StepKind {
  uint32_t type, altType;  // the types it runs under (the same twice for one)
  WipeKind kind;
  // The progress at the end of the time.
  uint32_t (*range)(const ScrnSurface* s, const WipeWork* w);
  // What the end of the time does; null: the common finish.
  int (*timeUp)(const StepArgs& a, WipeWork* w);
  // Draws the progress s->progress (q the one drawn before) and presents it.
  void (*draw)(const StepArgs& a, WipeWork* w, uint32_t q);
};

// Whether a transition of this kind is running; *w is its work.
bool Running(ScrnSurface* s, const StepKind& k, WipeWork** w) {
  const uint32_t type = TypeOf(s);
  if ((type != k.type && type != k.altType) || !s->bits) return false;
  if (k.kind == WipeKind::FadeIn) return (s->flags & SCRN_HAS_IMAGE) != 0;
  if (!s->work || s->work->kind != k.kind) return false;
  *w = s->work;
  return true;
}

// The end of the transition state (under the lock).
void Clear(ScrnSurface* s) {
  s->flags &= ~(SCRN_HAS_IMAGE | SCRN_TYPE_MASK);
  s->hpalette = 0;
  WipeWorkFree(s);
}

// The common finish: the new picture copied in and presented, then the
// transition state cleared. Returns 0.
int Finish(const StepArgs& a) {
  ScrnSurface* s = a.s;
  if (a.newBits && s->bits) {
    KeepPalette(s, a.hpal, a.colours, a.count);
    std::memcpy(s->bits, a.newBits, s->imageSize);
    ScrnBlit(a.dc, s);
  }
  Clear(s);
  return 0;
}

// The fades out end on the fill, in the surface and in the new picture.
int FinishFilled(const StepArgs& a, ColorRef colour) {
  ScrnSurface* s = a.s;
  PixFillColorRef(s->bits, s->bpp, s->width, s->height, s->stride, colour);
  if (a.newBits) PixFillColorRef(a.newBits, s->bpp, s->width, s->height, s->stride, colour);
  ScrnBlit(a.dc, s);
  Clear(s);
  return 0;
}

uint32_t Progress(uint32_t max, uint32_t elapsed, uint32_t duration) {
  return static_cast<uint32_t>(uint64_t{max} * elapsed / duration);
}

// The step every kind shares: the lock, the running test, the time, the end
// of the time, and a draw whenever the progress grew.
int RunStep(const StepArgs& a, int finishNow, const StepKind& k) {
  ScrnSurface* s = a.s;
  if (!s) return 0;
  ScrnGuard g(s);
  WipeWork* w = nullptr;
  const bool running = Running(s, k, &w);
  const uint32_t elapsed = plat::TickCount() - s->startTick;  // modulo 2^32
  if (!running) return Finish(a);
  if (elapsed >= s->durationMs || finishNow == 1) return k.timeUp ? k.timeUp(a, w) : Finish(a);
  const uint32_t p = Progress(k.range(s, w), elapsed, s->durationMs);
  if (p <= s->progress) return 1;  // nothing new to draw
  const uint32_t q = s->progress;
  s->progress = p;
  KeepPalette(s, a.hpal, a.colours, a.count);
  k.draw(a, w, q);
  return 1;
}

uint32_t FullRange(const ScrnSurface*, const WipeWork*) { return 255; }
uint32_t LevelRange(const ScrnSurface*, const WipeWork* w) { return w->maxLevel; }

ColorRef FillOf(bool black) { return black ? ColorRef(0) : ColorRef(0x00FFFFFFu); }

void FillSurface(ScrnSurface* s, bool black) { std::memset(s->bits, black ? 0 : 255, s->imageSize); }

// Fade tables: out of the picture to black / white, or into it from them.
void FadeOutTable(uint8_t (&t)[256], bool black, uint32_t p) {
  for (uint32_t b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(black ? b * (255 - p) / 255 : b + (255 - b) * p / 255);
}
void FadeInTable(uint8_t (&t)[256], bool black, uint32_t p) {
  for (uint32_t b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(black ? b * p / 255 : b + (255 - b) * (255 - p) / 255);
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

namespace {

// Copies in every tile whose level the progress passed since the last draw
// and presents the rectangle around them.
void DrawTile(const StepArgs& a, WipeWork* w, uint32_t q) {
  if (!a.newBits) return;
  ScrnSurface* s = a.s;
  const uint32_t p = s->progress;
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
      WipeCopyRect(s->bits + off, a.newBits + off, static_cast<uint32_t>(x1 - x0) * bpp, static_cast<uint32_t>(y1 - y0),
                   s->stride);
      left = std::min(left, x0);
      top = std::min(top, y0);
      right = std::max(right, x1);
      bottom = std::max(bottom, y1);
    }
  }
  if (left < right && top < bottom) ScrnBlitRect(a.dc, s, left, top, right, bottom);
}

}  // namespace

int WipeTileStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours, int32_t count,
                  const WipeMask* mask, int invert) {
  return StartWork({dc, s, durationMs, hpal, colours, count}, WipeKind::Tile, WIPE_TYPE_TILE, false, [&](WipeWork* w) {
    if (!CopyLevels(mask, invert, w)) return false;
    SetGrid(s, w);
    return true;
  });
}

// ---- soft-edged mask and soft-edged tiled pattern

namespace {

int SoftStart(const StartArgs& a, const WipeMask* mask, int invert, int32_t softness, ColorRef colour, WipeKind kind,
              uint32_t type) {
  return StartWork(a, kind, type, true, [&](WipeWork* w) {
    if (!SoftSetup(mask, invert, softness, colour, w) || !CopyOld(a.s, w)) return false;
    if (kind == WipeKind::SoftMask) SetGrid(a.s, w);
    return true;
  });
}

uint32_t SoftRange(const ScrnSurface*, const WipeWork* w) { return w->range; }

// Raises the alpha of every cell whose level is below the progress.
void SoftAlphas(WipeWork* w, uint32_t p) {
  for (size_t i = 0; i < w->levels.size(); ++i) {
    const uint32_t l = w->levels[i];
    if (l < p) w->alpha[i] = static_cast<uint8_t>(std::min<uint32_t>(255, (p - l) * 255 / w->softness));
  }
}

void DrawSoft(const StepArgs& a, WipeWork* w, uint32_t) {
  if (!a.newBits) return;
  ScrnSurface* s = a.s;
  uint8_t* nw = a.newBits;
  SoftAlphas(w, s->progress);
  const uint8_t* old = w->old.data();
  if (w->kind == WipeKind::SoftPattern) {
    if (w->through)
      WipeBlendTiledColor(s->bits, nw, old, s->width, s->height, s->stride, w->alpha.data(), w->maskW, w->maskH,
                          w->colour);
    else
      WipeBlendTiledAlpha(s->bits, nw, old, s->width, s->height, s->stride, w->alpha.data(), w->maskW, w->maskH);
  } else {
    const WipeTileGeometry& gm = w->grid;
    for (int32_t r = 0; r < gm.rows; ++r) {
      const int32_t y0 = WipeTileTop(gm, r), y1 = WipeTileBottom(gm, r);
      if (y1 <= y0) continue;
      for (int32_t c = 0; c < gm.cols; ++c) {
        const int32_t x0 = WipeTileLeft(gm, c), x1 = WipeTileRight(gm, c);
        if (x1 <= x0) continue;
        const uint8_t al = w->alpha[static_cast<size_t>(r) * w->maskW + c];
        const size_t off = static_cast<size_t>(y0) * s->stride + static_cast<size_t>(x0) * 3;
        if (w->through)
          WipeBlendColor(s->bits + off, nw + off, old + off, x1 - x0, y1 - y0, s->stride, al, w->colour);
        else
          WipeBlendAlpha(s->bits + off, nw + off, old + off, x1 - x0, y1 - y0, s->stride, al);
      }
    }
  }
  ScrnBlit(a.dc, s);
}

}  // namespace

int WipeSoftMaskStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                      int32_t count, const WipeMask* mask, int invert, int32_t softness, ColorRef colour) {
  return SoftStart({dc, s, durationMs, hpal, colours, count}, mask, invert, softness, colour, WipeKind::SoftMask,
                   WIPE_TYPE_TILE);
}

int WipeSoftPatternStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                         int32_t count, const WipeMask* mask, int invert, int32_t softness, ColorRef colour) {
  return SoftStart({dc, s, durationMs, hpal, colours, count}, mask, invert, softness, colour, WipeKind::SoftPattern,
                   WIPE_TYPE_SOFT_PATTERN);
}

// ---- pattern threshold

namespace {

void DrawPattern(const StepArgs& a, WipeWork* w, uint32_t) {
  if (!a.newBits) return;
  ScrnSurface* s = a.s;
  const auto copy = s->bpp == 8 ? WipePatternCopy8 : WipePatternCopy24;
  copy(s->bits, a.newBits, s->width, s->height, s->stride, w->levels.data(), w->maskW, w->maskH, s->progress);
  ScrnBlit(a.dc, s);
}

}  // namespace

int WipePatternStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                     int32_t count, const WipeMask* mask, int invert) {
  return StartWork({dc, s, durationMs, hpal, colours, count}, WipeKind::Pattern, WIPE_TYPE_PATTERN, false,
                   [&](WipeWork* w) { return CopyLevels(mask, invert, w); });
}

// ---- slide, wipe, push and squeeze

namespace {

bool SlideOnX(int32_t mode) { return (mode / 2) % 2 == 0; }

uint32_t SlideRange(const ScrnSurface* s, const WipeWork* w) {
  return static_cast<uint32_t>(SlideOnX(w->mode) ? s->width : s->height);
}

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
    std::memcpy(dst + static_cast<size_t>(dy + j) * s->stride, src + static_cast<size_t>(sy + j) * s->stride, rowBytes);
}

void DrawSlide(const StepArgs& a, WipeWork* w, uint32_t uq) {
  if (!a.newBits) return;
  ScrnSurface* s = a.s;
  const int32_t W = s->width, H = s->height;
  const int32_t p = static_cast<int32_t>(s->progress), q = static_cast<int32_t>(uq);
  uint8_t* d = s->bits;
  const uint8_t* nw = a.newBits;
  const uint8_t* old = w->old.data();
  const uint32_t b = s->bytesPerPixel;
  // The presented rectangle; whole by default.
  int32_t l = 0, t = 0, r = W, bt = H;
  switch (w->mode) {
    case 0:
      CopyCols(s, d, nw, 0, W - p, p);
      r = p;
      break;
    case 1:
      CopyCols(s, d, nw, W - p, 0, p);
      l = W - p;
      break;
    case 2:
      CopyRows(s, d, nw, 0, H - p, p);
      bt = p;
      break;
    case 3:
      CopyRows(s, d, nw, H - p, 0, p);
      t = H - p;
      break;
    case 4:
      CopyCols(s, d, old, 0, p, W - p);
      CopyCols(s, d, nw, W - p, W - p, p - q);
      r = W - q;
      break;
    case 5:
      CopyCols(s, d, old, p, 0, W - p);
      CopyCols(s, d, nw, q, q, p - q);
      l = q;
      break;
    case 6:
      CopyRows(s, d, old, 0, p, H - p);
      CopyRows(s, d, nw, H - p, H - p, p - q);
      bt = H - q;
      break;
    case 7:
      CopyRows(s, d, old, p, 0, H - p);
      CopyRows(s, d, nw, q, q, p - q);
      t = q;
      break;
    case 8:
      CopyCols(s, d, nw, W - p, W - p, p - q);
      l = W - p;
      r = W - q;
      break;
    case 9:
      CopyCols(s, d, nw, q, q, p - q);
      l = q;
      r = p;
      break;
    case 10:
      CopyRows(s, d, nw, H - p, H - p, p - q);
      t = H - p;
      bt = H - q;
      break;
    case 11:
      CopyRows(s, d, nw, q, q, p - q);
      t = q;
      bt = p;
      break;
    case 12:
      CopyCols(s, d, old, 0, p, W - p);
      CopyCols(s, d, nw, W - p, 0, p);
      break;
    case 13:
      CopyCols(s, d, old, p, 0, W - p);
      CopyCols(s, d, nw, 0, W - p, p);
      break;
    case 14:
      CopyRows(s, d, old, 0, p, H - p);
      CopyRows(s, d, nw, H - p, 0, p);
      break;
    case 15:
      CopyRows(s, d, old, p, 0, H - p);
      CopyRows(s, d, nw, 0, H - p, p);
      break;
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
  ScrnBlitRect(a.dc, s, l, t, r, bt);
}

}  // namespace

int WipeSlideStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours, int32_t count,
                   int32_t mode) {
  return StartWork({dc, s, durationMs, hpal, colours, count}, WipeKind::Slide, WIPE_TYPE_SLIDE, false,
                   [&](WipeWork* w) {
                     if (mode < 0 || mode >= kWipeSlideModes) return false;
                     w->mode = mode;
                     return mode < 4 || CopyOld(s, w);  // the slides in draw over the old picture
                   });
}

// ---- cross-fade

namespace {

void DrawCrossFade(const StepArgs& a, WipeWork* w, uint32_t) {
  if (!a.newBits) return;
  CrossFadeWeights wt;
  CrossFadeWeightsFill(&wt, a.s->progress);
  WipeCrossFadeRun(a.s->bits, a.s->imageSize, a.newBits, w->old.data(), wt);
  ScrnBlit(a.dc, a.s);
}

}  // namespace

int WipeCrossFadeStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                       int32_t count) {
  return StartWork({dc, s, durationMs, hpal, colours, count}, WipeKind::CrossFade, WIPE_TYPE_CROSS_FADE, false,
                   [&](WipeWork* w) { return CopyOld(s, w); });
}

// ---- fades through, out and in (black, white or a colour)

namespace {

// The halves of the fades: the old picture towards the fill, the new picture
// out of it.
void FadeOld(const StepArgs& a, const WipeWork* w) {
  uint8_t table[256];
  FadeOutTable(table, w->black, a.s->progress);
  WipeMapBytes(a.s->bits, w->old.data(), a.s->imageSize, table);
  ScrnBlit(a.dc, a.s);
}

void FadeNew(const StepArgs& a, bool black) {
  if (!a.newBits) return;
  uint8_t table[256];
  FadeInTable(table, black, a.s->progress);
  WipeMapBytes(a.s->bits, a.newBits, a.s->imageSize, table);
  ScrnBlit(a.dc, a.s);
}

void ColorOld(const StepArgs& a, const WipeWork* w) {
  ScrnSurface* s = a.s;
  uint8_t tables[3][256];
  ColorOutTables(tables, w->colour, s->progress);
  WipeMapPixels24(s->bits, w->old.data(), s->width, s->height, s->stride, tables);
  ScrnBlit(a.dc, s);
}

void ColorNew(const StepArgs& a, const WipeWork* w) {
  if (!a.newBits) return;
  ScrnSurface* s = a.s;
  uint8_t tables[3][256];
  ColorInTables(tables, w->colour, s->progress);
  WipeMapPixels24(s->bits, a.newBits, s->width, s->height, s->stride, tables);
  ScrnBlit(a.dc, s);
}

void DrawFadeThrough(const StepArgs& a, WipeWork* w, uint32_t) {
  if (w->phase == 0)
    FadeOld(a, w);
  else
    FadeNew(a, w->black);
}
void DrawFadeOut(const StepArgs& a, WipeWork* w, uint32_t) { FadeOld(a, w); }
void DrawFadeIn(const StepArgs& a, WipeWork*, uint32_t) { FadeNew(a, TypeOf(a.s) == WIPE_TYPE_BLACK); }

void DrawColorThrough(const StepArgs& a, WipeWork* w, uint32_t) {
  if (w->phase == 0)
    ColorOld(a, w);
  else
    ColorNew(a, w);
}
void DrawColorOut(const StepArgs& a, WipeWork* w, uint32_t) { ColorOld(a, w); }
void DrawColorIn(const StepArgs& a, WipeWork* w, uint32_t) { ColorNew(a, w); }

// The fades through end phase 0 on the full fill and start the time again
// for phase 1, which fades the new picture in.
int ThroughTimeUp(const StepArgs& a, WipeWork* w) {
  if (w->phase != 0) return Finish(a);
  ScrnSurface* s = a.s;
  if (w->kind == WipeKind::FadeThrough)
    FillSurface(s, w->black);
  else
    PixFillColorRef(s->bits, s->bpp, s->width, s->height, s->stride, w->colour);
  ScrnBlit(a.dc, s);
  w->phase = 1;
  s->progress = 0;
  s->startTick = plat::TickCount();
  return 1;
}

int FadeOutTimeUp(const StepArgs& a, WipeWork* w) { return FinishFilled(a, FillOf(w->black)); }
int ColorOutTimeUp(const StepArgs& a, WipeWork* w) { return FinishFilled(a, w->colour); }

// The old picture kept, and the fill (black or white) or the colour.
bool KeepOldAndFill(const ScrnSurface* s, WipeWork* w, int black) {
  if (!CopyOld(s, w)) return false;
  w->black = black == 1;
  return true;
}
bool KeepOldAndColour(const ScrnSurface* s, WipeWork* w, ColorRef colour) {
  if (!CopyOld(s, w)) return false;
  w->colour = ColorRef(colour.value & 0x00FFFFFFu);
  return true;
}

}  // namespace

int WipeFadeThroughStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                         int32_t count, int black) {
  return StartWork({dc, s, durationMs, hpal, colours, count}, WipeKind::FadeThrough, WIPE_TYPE_FADE_THROUGH, false,
                   [&](WipeWork* w) { return KeepOldAndFill(s, w, black); });
}

int WipeFadeOutStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                     int32_t count, int black) {
  const uint32_t type = black == 1 ? WIPE_TYPE_FADE_OUT_BLACK : WIPE_TYPE_FADE_OUT_WHITE;
  return StartWork({dc, s, durationMs, hpal, colours, count}, WipeKind::FadeOut, type, false,
                   [&](WipeWork* w) { return KeepOldAndFill(s, w, black); });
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
  return Commit({dc, s, durationMs, hpal, colours, count}, nullptr, b ? WIPE_TYPE_BLACK : WIPE_TYPE_WHITE);
}

int WipeColorThroughStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                          int32_t count, ColorRef colour) {
  return StartWork({dc, s, durationMs, hpal, colours, count}, WipeKind::ColorThrough, WIPE_TYPE_COLOR_THROUGH, true,
                   [&](WipeWork* w) { return KeepOldAndColour(s, w, colour); });
}

int WipeColorOutStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                      int32_t count, ColorRef colour) {
  return StartWork({dc, s, durationMs, hpal, colours, count}, WipeKind::ColorOut, WIPE_TYPE_COLOR_OUT, true,
                   [&](WipeWork* w) { return KeepOldAndColour(s, w, colour); });
}

int WipeColorInStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                     int32_t count, ColorRef colour) {
  return StartWork({dc, s, durationMs, hpal, colours, count}, WipeKind::ColorIn, WIPE_TYPE_COLOR_IN, true,
                   [&](WipeWork* w) {
                     w->colour = ColorRef(colour.value & 0x00FFFFFFu);
                     PixFillColorRef(s->bits, s->bpp, s->width, s->height, s->stride, w->colour);
                     return true;
                   });
}

// ---- steps

namespace {

// One row a kind: the types it runs under, its work, its progress range,
// what the end of its time does (null: the common finish) and its draw.
constexpr StepKind kTileStep{WIPE_TYPE_TILE, WIPE_TYPE_TILE, WipeKind::Tile, LevelRange, nullptr, DrawTile};
constexpr StepKind kSoftMaskStep{WIPE_TYPE_TILE, WIPE_TYPE_TILE, WipeKind::SoftMask, SoftRange, nullptr, DrawSoft};
constexpr StepKind kPatternStep{WIPE_TYPE_PATTERN, WIPE_TYPE_PATTERN, WipeKind::Pattern,
                                LevelRange,        nullptr,           DrawPattern};
constexpr StepKind kSoftPatternStep{
    WIPE_TYPE_SOFT_PATTERN, WIPE_TYPE_SOFT_PATTERN, WipeKind::SoftPattern, SoftRange, nullptr, DrawSoft};
constexpr StepKind kSlideStep{WIPE_TYPE_SLIDE, WIPE_TYPE_SLIDE, WipeKind::Slide, SlideRange, nullptr, DrawSlide};
constexpr StepKind kCrossFadeStep{WIPE_TYPE_CROSS_FADE, WIPE_TYPE_CROSS_FADE, WipeKind::CrossFade, FullRange, nullptr,
                                  DrawCrossFade};
constexpr StepKind kFadeThroughStep{WIPE_TYPE_FADE_THROUGH, WIPE_TYPE_FADE_THROUGH, WipeKind::FadeThrough, FullRange,
                                    ThroughTimeUp,          DrawFadeThrough};
constexpr StepKind kFadeOutStep{
    WIPE_TYPE_FADE_OUT_BLACK, WIPE_TYPE_FADE_OUT_WHITE, WipeKind::FadeOut, FullRange, FadeOutTimeUp, DrawFadeOut};
constexpr StepKind kFadeInStep{WIPE_TYPE_BLACK, WIPE_TYPE_WHITE, WipeKind::FadeIn, FullRange, nullptr, DrawFadeIn};
constexpr StepKind kColorThroughStep{WIPE_TYPE_COLOR_THROUGH, WIPE_TYPE_COLOR_THROUGH,
                                     WipeKind::ColorThrough,  FullRange,
                                     ThroughTimeUp,           DrawColorThrough};
constexpr StepKind kColorOutStep{WIPE_TYPE_COLOR_OUT, WIPE_TYPE_COLOR_OUT, WipeKind::ColorOut,
                                 FullRange,           ColorOutTimeUp,      DrawColorOut};
constexpr StepKind kColorInStep{WIPE_TYPE_COLOR_IN, WIPE_TYPE_COLOR_IN, WipeKind::ColorIn, FullRange, nullptr,
                                DrawColorIn};

}  // namespace

int WipeTileStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                 int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kTileStep);
}
int WipeSoftMaskStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                     int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kSoftMaskStep);
}
int WipePatternStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                    int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kPatternStep);
}
int WipeSoftPatternStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                        int32_t count, int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kSoftPatternStep);
}
int WipeSlideStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                  int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kSlideStep);
}
int WipeCrossFadeStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                      int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kCrossFadeStep);
}
int WipeFadeThroughStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                        int32_t count, int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kFadeThroughStep);
}
int WipeFadeOutStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                    int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kFadeOutStep);
}
int WipeFadeInStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                   int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kFadeInStep);
}
int WipeColorThroughStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                         int32_t count, int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kColorThroughStep);
}
int WipeColorOutStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                     int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kColorOutStep);
}
int WipeColorInStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                    int finishNow) {
  return RunStep({dc, s, newBits, hpal, colours, count}, finishNow, kColorInStep);
}

}  // namespace gfx
