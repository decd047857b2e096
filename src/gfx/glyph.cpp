#include "gfx/glyph.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/sjis.h"
#include "gfx/blend_tables.h"

namespace gfx {

namespace {

struct GrayTable {
  uint8_t v[256];
};

// Built by the compiler, as the library's other constant tables.
constexpr GrayTable GrayTableBuild() {
  GrayTable t{};
  for (uint32_t v = 0; v < 256; ++v) t.v[v] = v < 64 ? static_cast<uint8_t>(v * 255 >> 6) : 255;
  return t;
}
constexpr GrayTable kGray = GrayTableBuild();

}  // namespace

const uint8_t (&FntGrayTable)[256] = kGray.v;

namespace {

FntCellParams g_cell{};

void DeriveRowBytes() {
  g_cell.sbRowBytes = (g_cell.sbWidth + 7) / 8;
  g_cell.dbRowBytes = (g_cell.dbWidth + 7) / 8;
}

template <class T>
T* Calloc(size_t n) {
  return static_cast<T*>(std::calloc(n ? n : 1, sizeof(T)));
}

}  // namespace

int32_t FntGlyphCacheIndex(uint32_t code, bool* doubleByte) {
  if (doubleByte) *doubleByte = false;
  if (code >= 0x20 && code <= 0xFF) return static_cast<int32_t>(code - 0x20);
  uint32_t lead = code >> 8, trail = code & 0xFF;
  if (code > 0xFFFF || trail < 0x40 || trail > 0xFC) return -1;
  int32_t row;
  if (lead >= 0x81 && lead <= 0x9F)
    row = static_cast<int32_t>(lead - 0x81);
  else if (lead >= 0xE0 && lead <= 0xFC)
    row = static_cast<int32_t>(lead - 0xC1);
  else
    return -1;
  if (doubleByte) *doubleByte = true;
  return row * 189 + static_cast<int32_t>(trail - 0x40);
}

int FntSetup(intptr_t, GlyphFont* font, uint32_t flags, plat::Font* hfont, const char* faceName, int32_t size,
             int32_t cellHeight) {
  if (!font) return 0;
  *font = GlyphFont{};
  font->mutex = plat::MutexCreate(true);

  // A depth only comes together with the cache; the depth is 1 or 8.
  uint32_t depth = flags & FNT_GLYPH_DEPTH;
  if (depth != FNT_GLYPH_MONO && depth != FNT_GLYPH_GRAY) {
    flags &= ~(FNT_GLYPH_DEPTH | FNT_GLYPH_CACHE | FNT_GLYPH_VERTICAL);
  } else if (!(flags & FNT_GLYPH_CACHE)) {
    flags &= ~(FNT_GLYPH_DEPTH | FNT_GLYPH_VERTICAL);
  }
  font->flags = flags & ~FNT_READY;
  font->cacheFormat = flags & 0x20F;

  auto fail = [font] {
    FntRelease(font);
    return 0;
  };
  // Sizes beyond any screen are refused so the buffer arithmetic cannot wrap.
  if (!hfont || size < 2 || size > 4096 || cellHeight < 1 || cellHeight > 4096) return fail();

  font->cellHeight = cellHeight;
  font->sbWidth = size / 2;
  font->dbWidth = size;
  font->sbRowBytes = static_cast<uint32_t>(font->sbWidth + 7) / 8;
  font->dbRowBytes = static_cast<uint32_t>(font->dbWidth + 7) / 8;
  font->cellRowBytes = static_cast<uint32_t>(cellHeight + 7) / 8;

  uint32_t h = static_cast<uint32_t>(cellHeight);
  uint32_t sbW = static_cast<uint32_t>(font->sbWidth), dbW = static_cast<uint32_t>(font->dbWidth);
  switch (flags & FNT_GLYPH_DEPTH) {
    case FNT_GLYPH_GRAY:
      font->sbCellBytes = sbW * h;
      font->dbCellBytes = dbW * h;
      break;
    case FNT_GLYPH_MONO:
      if (flags & FNT_GLYPH_VERTICAL) {
        font->sbCellBytes = font->cellRowBytes * sbW;
        font->dbCellBytes = font->cellRowBytes * dbW;
      } else {
        font->sbCellBytes = font->sbRowBytes * h;
        font->dbCellBytes = font->dbRowBytes * h;
      }
      break;
    default:
      break;
  }
  // Every cell of the cache is reserved up front; a size whose cache does not
  // fit 32 bits would wrap round into a short block.
  const uint64_t dbArea = uint64_t{font->dbCellBytes} * kFntDbCells;
  const uint64_t cacheBytes = dbArea + uint64_t{font->sbCellBytes} * kFntSbCells;
  if (cacheBytes > 0xFFFFFFFFu) return fail();
  font->sbAreaOffset = static_cast<uint32_t>(dbArea);
  font->cacheBytes = static_cast<uint32_t>(cacheBytes);

  GlyphFontGdi* gdi = Calloc<GlyphFontGdi>(1);
  if (!gdi) return fail();
  font->gdi = gdi;
  gdi->font = hfont;
  base::StrCopyN(gdi->faceName, faceName ? faceName : "", sizeof gdi->faceName);
  uint32_t r4 = (dbW + 3) / 4 * 4, h4 = (h + 3) / 4 * 4;
  gdi->outlineSize = std::max(r4 * h, h4 * dbW);
  gdi->cellSize = dbW * h;
  plat::TextMetrics tm{};
  if (!plat::FontTextMetrics(hfont, &tm)) return fail();
  gdi->ascent = tm.ascent;
  gdi->outlineBuffer = Calloc<uint8_t>(gdi->outlineSize);
  gdi->cellBuffer = Calloc<uint8_t>(gdi->cellSize);
  if (!gdi->outlineBuffer || !gdi->cellBuffer) return fail();

  if (flags & FNT_GLYPH_CACHE) {
    font->sbIndex = Calloc<int32_t>(kFntSbCells);
    font->dbIndex = Calloc<int32_t>(kFntDbCells);
    font->cache = Calloc<uint8_t>(font->cacheBytes);
    if (!font->sbIndex || !font->dbIndex || !font->cache) return fail();
    std::fill_n(font->sbIndex, kFntSbCells, -1);
    std::fill_n(font->dbIndex, kFntDbCells, -1);
  }

  font->flags |= FNT_READY;
  plat::MutexRelease(font->mutex);
  return 1;
}

plat::LogFont FntLogFontMake(int32_t size, const char* face) {
  plat::LogFont lf;
  lf.height = -size;
  lf.width = size / 2;
  lf.weight = plat::FW_NORMAL;
  lf.charSet = plat::SHIFTJIS_CHARSET;
  lf.outPrecision = 2;       // OUT_CHARACTER_PRECIS
  lf.clipPrecision = 1;      // CLIP_CHARACTER_PRECIS
  lf.quality = 1;            // DRAFT_QUALITY
  lf.pitchAndFamily = 0x31;  // FIXED_PITCH | FF_MODERN
  base::StrCopyN(lf.faceName, face ? face : "", sizeof lf.faceName);
  return lf;
}

int FntCreate(plat::Hwnd, GlyphFont** slot, uint32_t flags, const plat::LogFont* lf, int32_t size, int32_t cellHeight) {
  if (!slot || !lf) return 0;
  GlyphFont* rec = *slot;
  bool made = false;
  if (rec) {
    if (!FntRelease(rec)) return 0;  // still in use: not made again under its reader
  } else {
    rec = new GlyphFont{};
    made = true;
  }
  plat::Font* f = plat::FontCreate(*lf);
  if (f && FntSetup(0, rec, flags & ~FNT_OWN_HFONT, f, lf->faceName, size, cellHeight)) {
    rec->flags |= FNT_OWN_HFONT;
    *slot = rec;
    return 1;
  }
  plat::FontDelete(f);
  if (made) {
    delete rec;
    *slot = nullptr;
  }
  return 0;
}

int FntRelease(GlyphFont* font) {
  if (!font) return 1;
  plat::Mutex* m = font->mutex;
  // A thread holding the lock is reading a cell that lives in the buffers
  // freed below: after the bounded wait the font is left whole, still in use.
  if (m && plat::MutexWait(m, kFntReleaseWait) != plat::WAIT_OBJECT_0) return 0;
  if (GlyphFontGdi* gdi = font->gdi) {
    std::free(gdi->outlineBuffer);
    std::free(gdi->cellBuffer);
    std::free(gdi->spareBuffer);
    if (font->flags & FNT_OWN_HFONT) {
      plat::FontDelete(gdi->font);
      gdi->faceName[0] = 0;
    }
    std::free(gdi);
  }
  std::free(font->sbIndex);
  std::free(font->dbIndex);
  std::free(font->cache);
  *font = GlyphFont{};
  plat::MutexDestroy(m);
  return 1;
}

int FntDelete(GlyphFont* font) {
  // A font still in use is kept (and leaks) rather than freed under a reader.
  if (!FntRelease(font)) return 0;
  delete font;
  return 1;
}

int FntReplace(GlyphFont* font, GlyphFont* from) {
  if (!font || !from || font == from || !FntRelease(font)) return 0;
  // A plain record: its buffers, platform font and lock change owner.
  *font = *from;
  *from = GlyphFont{};
  delete from;
  return 1;
}

uint32_t FntLock(GlyphFont* font) {
  if (!font || !font->mutex) return plat::WAIT_TIMEOUT;
  return plat::MutexWait(font->mutex, 1000);
}

void FntUnlock(GlyphFont* font, uint32_t waitResult) {
  if (!font || !font->mutex || waitResult == plat::WAIT_TIMEOUT) return;
  plat::MutexRelease(font->mutex);
}

void FntFreeWork(GlyphFont* font) {
  if (!font || !font->gdi) return;
  plat::MutexGuard g(font->mutex, plat::WAIT_INFINITE);
  std::free(font->gdi->spareBuffer);
  font->gdi->spareBuffer = nullptr;
  font->gdi->spareSize = 0;
}

const uint8_t* FntGetGlyph(uint32_t format, uint32_t code, GlyphFont* font) {
  if (!font || !(font->flags & FNT_READY) || !font->gdi) return nullptr;
  if (plat::MutexWait(font->mutex, 0) != plat::WAIT_OBJECT_0) return nullptr;
  struct Unlock {
    plat::Mutex* m;
    ~Unlock() { plat::MutexRelease(m); }
  } unlock{font->mutex};
  GlyphFontGdi* gdi = font->gdi;

  bool db = false;
  int32_t index = FntGlyphCacheIndex(code, &db);
  if (index < 0) db = code > 0xFF;
  int32_t* slot = nullptr;
  uint8_t* cell = gdi->cellBuffer;
  uint32_t room = gdi->cellSize;
  if ((font->flags & FNT_GLYPH_CACHE) && format != 0 && format == font->cacheFormat && index >= 0) {
    slot = db ? &font->dbIndex[index] : &font->sbIndex[index];
    if (*slot >= 0) return font->cache + *slot;
    uint32_t off = db ? font->dbCached * font->dbCellBytes : font->sbAreaOffset + font->sbCached * font->sbCellBytes;
    cell = font->cache + off;
    room = db ? font->dbCellBytes : font->sbCellBytes;
  }

  uint32_t depth = format & FNT_GLYPH_DEPTH;
  uint32_t ggo;
  if (depth == FNT_GLYPH_MONO)
    ggo = plat::GGO_BITMAP;
  else if (depth == FNT_GLYPH_GRAY)
    ggo = plat::GGO_GRAY8_BITMAP;
  else
    return nullptr;
  bool vertical = (format & FNT_GLYPH_VERTICAL) != 0;
  int32_t w = db ? font->dbWidth : font->sbWidth;
  int32_t cellW = vertical ? font->cellHeight : w;
  int32_t cellH = vertical ? w : font->cellHeight;
  uint32_t pitch = depth == FNT_GLYPH_MONO ? static_cast<uint32_t>(cellW + 7) / 8 : static_cast<uint32_t>(cellW);
  uint32_t bytes = pitch * static_cast<uint32_t>(cellH);
  if (bytes > room) {
    if (gdi->spareSize < bytes) {
      auto* grown = static_cast<uint8_t*>(std::realloc(gdi->spareBuffer, bytes));
      if (!grown) return nullptr;
      gdi->spareBuffer = grown;
      gdi->spareSize = bytes;
    }
    cell = gdi->spareBuffer;
    slot = nullptr;
  }
  std::memset(cell, 0, bytes);

  plat::GlyphMetrics gm{};
  uint32_t need = plat::FontGlyphOutline(gdi->font, code, ggo, &gm, 0, nullptr);
  if (need == plat::GDI_ERROR) return nullptr;
  // A glyph without pixels leaves the cell empty (the outline buffer still
  // holds the previous glyph).
  if (need > 0) {
    std::vector<uint8_t> temp;
    uint8_t* buf = gdi->outlineBuffer;
    if (need > gdi->outlineSize) {
      temp.resize(need);
      buf = temp.data();
    }
    if (plat::FontGlyphOutline(gdi->font, code, ggo, &gm, need, buf) == plat::GDI_ERROR) return nullptr;
    int32_t x = gm.originX, y = gdi->ascent - gm.originY;
    auto gw = static_cast<int32_t>(gm.blackBoxX), gh = static_cast<int32_t>(gm.blackBoxY);
    if (vertical)
      FntGlyphToCellVert(depth, cell, cellW, cellH, pitch, buf, x, y, gw, gh);
    else
      FntGlyphToCell(depth, cell, cellW, cellH, pitch, buf, x, y, gw, gh);
  }

  if (slot) {
    *slot = static_cast<int32_t>(cell - font->cache);
    if (db)
      ++font->dbCached;
    else
      ++font->sbCached;
  }
  return cell;
}

void FntGlyphToCell(uint32_t format, uint8_t* cell, int32_t cellW, int32_t cellH, uint32_t cellPitch,
                    const uint8_t* bits, int32_t x, int32_t y, int32_t glyphW, int32_t glyphH) {
  if (!cell || !bits || glyphW <= 0 || glyphH <= 0) return;
  if (x >= cellW || y >= cellH || x + glyphW < 1 || y + glyphH < 1) return;
  int32_t gx0 = std::max(0, -x), gx1 = std::min(glyphW, cellW - x);
  int32_t gy0 = std::max(0, -y), gy1 = std::min(glyphH, cellH - y);
  uint32_t depth = format & FNT_GLYPH_DEPTH;
  if (depth == FNT_GLYPH_MONO) {
    size_t srcPitch = static_cast<size_t>((glyphW + 31) / 32) * 4;
    for (int32_t gy = gy0; gy < gy1; ++gy) {
      const uint8_t* src = bits + gy * srcPitch;
      uint8_t* dst = cell + static_cast<size_t>(y + gy) * cellPitch;
      for (int32_t gx = gx0; gx < gx1; ++gx)
        if (src[gx >> 3] & (0x80 >> (gx & 7))) {
          int32_t cx = x + gx;
          dst[cx >> 3] |= static_cast<uint8_t>(0x80 >> (cx & 7));
        }
    }
  } else if (depth == FNT_GLYPH_GRAY) {
    size_t srcPitch = static_cast<size_t>(glyphW + 3) / 4 * 4;
    for (int32_t gy = gy0; gy < gy1; ++gy) {
      const uint8_t* src = bits + gy * srcPitch;
      uint8_t* dst = cell + static_cast<size_t>(y + gy) * cellPitch + x;
      for (int32_t gx = gx0; gx < gx1; ++gx) dst[gx] = FntGrayTable[src[gx]];
    }
  }
}

void FntGlyphToCellVert(uint32_t format, uint8_t* cell, int32_t cellW, int32_t cellH, uint32_t cellPitch,
                        const uint8_t* bits, int32_t x, int32_t y, int32_t glyphW, int32_t glyphH) {
  if (!cell || !bits || glyphW <= 0 || glyphH <= 0) return;
  if (y >= cellW || x >= cellH || y + glyphH < 1 || x + glyphW < 1) return;
  // Glyph column gx becomes cell row x + gx; glyph row gy cell column
  // cellW - 1 - y - gy.
  int32_t gx0 = std::max(0, -x), gx1 = std::min(glyphW, cellH - x);
  int32_t gy0 = std::max(0, -y), gy1 = std::min(glyphH, cellW - y);
  uint32_t depth = format & FNT_GLYPH_DEPTH;
  if (depth == FNT_GLYPH_MONO) {
    size_t srcPitch = static_cast<size_t>((glyphW + 31) / 32) * 4;
    for (int32_t gy = gy0; gy < gy1; ++gy) {
      const uint8_t* src = bits + gy * srcPitch;
      int32_t col = cellW - 1 - y - gy;
      auto bit = static_cast<uint8_t>(0x80 >> (col & 7));
      for (int32_t gx = gx0; gx < gx1; ++gx)
        if (src[gx >> 3] & (0x80 >> (gx & 7))) cell[static_cast<size_t>(x + gx) * cellPitch + (col >> 3)] |= bit;
    }
  } else if (depth == FNT_GLYPH_GRAY) {
    size_t srcPitch = static_cast<size_t>(glyphW + 3) / 4 * 4;
    for (int32_t gy = gy0; gy < gy1; ++gy) {
      const uint8_t* src = bits + gy * srcPitch;
      int32_t col = cellW - 1 - y - gy;
      for (int32_t gx = gx0; gx < gx1; ++gx)
        cell[static_cast<size_t>(x + gx) * cellPitch + col] = FntGrayTable[src[gx]];
    }
  }
}

int32_t FntDrawText24(uint8_t* bits, int32_t pitch, int32_t width, int32_t height, FntPoint* position, const char* text,
                      ColorRef colour, uint32_t, const FntRect* clip, GlyphFont* font) {
  if (!bits || !text || !font || !(font->flags & FNT_READY)) return 0;
  uint32_t depth = font->flags & FNT_GLYPH_DEPTH;
  if (depth != 0 && depth != FNT_GLYPH_MONO) return 0;
  if (width <= 0 || height <= 0 || pitch < width * 3) return 0;
  FntRect r{0, 0, width, height};
  if (clip) {
    r.left = std::max(clip->left, 0);
    r.top = std::max(clip->top, 0);
    r.right = std::min(clip->right, width);
    r.bottom = std::min(clip->bottom, height);
  }
  if (r.left >= r.right || r.top >= r.bottom) return 0;
  int32_t x = position ? position->x : r.left;
  int32_t y = position ? position->y : r.top;
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return 0;

  FntCellParamSet(static_cast<uint32_t>(pitch), static_cast<uint32_t>(font->sbWidth),
                  static_cast<uint32_t>(font->cellHeight), static_cast<uint32_t>(font->dbWidth),
                  static_cast<uint32_t>(font->cellHeight));
  Rgb rgb = ToRgb(colour);
  auto* s = reinterpret_cast<const uint8_t*>(text);
  int32_t i = 0;
  const int32_t lineH = font->cellHeight;
  auto newLine = [&] {
    x = r.left;
    y += lineH;
  };
  while (y + lineH <= r.bottom) {
    uint8_t b = s[i];
    if (b == 0) break;
    if (b == '\r' || b == '\n') {
      ++i;
      uint8_t other = b == '\r' ? '\n' : '\r';
      if (s[i] == other) ++i;
      newLine();
      continue;
    }
    if (b < 0x20) {
      ++i;
      continue;
    }
    uint32_t code = b;
    int32_t n = 1, w = font->sbWidth;
    if (base::SjisIsLead(b)) {
      if (s[i + 1] == 0) break;  // a lead byte before the terminator ends the text
      code = static_cast<uint32_t>(b) << 8 | s[i + 1];
      n = 2;
      w = font->dbWidth;
    }
    if (x + w > r.right) {
      if (w > r.right - r.left) {  // fits on no line: never drawn outside the clip
        i += n;
        continue;
      }
      newLine();
      if (y + lineH > r.bottom) break;
    }
    if (code != 0x20 && code != 0x8140) {
      uint32_t lock = FntLock(font);
      if (const uint8_t* cell = FntGetGlyph(FNT_GLYPH_MONO, code, font)) {
        uint8_t* dst = bits + static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x) * 3;
        if (n == 2)
          FntPlotMonoDB(dst, cell, rgb);
        else
          FntPlotMonoSB(dst, cell, rgb);
      }
      FntUnlock(font, lock);
    }
    x += w;
    i += n;
  }
  if (position) *position = {x, y};
  return i;
}

// ---- cell routines ---------------------------------------------------------

const FntCellParams& FntCellParamsGet() { return g_cell; }

void FntCellParamSwap(uint32_t block[6]) {
  FntCellParams old = g_cell;
  g_cell.pitch24 = block[0];
  g_cell.planePitch = block[1];
  g_cell.sbWidth = block[2];
  g_cell.sbHeight = block[3];
  g_cell.dbWidth = block[4];
  g_cell.dbHeight = block[5];
  DeriveRowBytes();
  block[0] = old.pitch24;
  block[2] = old.sbWidth;
  block[3] = old.sbHeight;
  block[4] = old.dbWidth;
  block[5] = old.dbHeight;
}

void FntCellParamSet(uint32_t pitch24, uint32_t sbWidth, uint32_t sbHeight, uint32_t dbWidth, uint32_t dbHeight) {
  g_cell.pitch24 = pitch24;
  g_cell.sbWidth = sbWidth;
  g_cell.sbHeight = sbHeight;
  g_cell.dbWidth = dbWidth;
  g_cell.dbHeight = dbHeight;
  DeriveRowBytes();
}

namespace {

inline void Put(uint8_t* p, Rgb c) {
  p[0] = c.B();
  p[1] = c.G();
  p[2] = c.R();
}

void PlotMono(uint8_t* dst, const uint8_t* cell, uint32_t w, uint32_t h, uint32_t rowBytes, Rgb c) {
  if (!dst || !cell) return;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = cell + static_cast<size_t>(y) * rowBytes;
    uint8_t* d = dst + static_cast<size_t>(y) * g_cell.pitch24;
    for (uint32_t bx = 0; bx < rowBytes; ++bx) {
      uint8_t v = src[bx];
      if (!v) continue;  // eight clear pixels at once
      uint32_t x0 = bx * 8, x1 = std::min(w, x0 + 8);
      for (uint32_t x = x0; x < x1; ++x)
        if (v & (0x80 >> (x - x0))) Put(d + x * 3, c);
    }
  }
}

void Fill(uint8_t* dst, uint32_t w, uint32_t h, Rgb c) {
  if (!dst) return;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* d = dst + static_cast<size_t>(y) * g_cell.pitch24;
    for (uint32_t x = 0; x < w; ++x) Put(d + x * 3, c);
  }
}

template <class Op>
void PlaneOp(uint8_t* plane, const uint8_t* cell, uint32_t w, uint32_t h, Op op) {
  if (!plane || !cell) return;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* d = plane + static_cast<size_t>(y) * g_cell.planePitch;
    const uint8_t* s = cell + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) d[x] = op(d[x], s[x]);
  }
}

void Smear(uint8_t* cell, uint32_t w, uint32_t h, bool left) {
  if (!cell || w < 2) return;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = cell + static_cast<size_t>(y) * w;
    if (left) {
      for (uint32_t x = w - 1; x >= 1; --x) row[x] = static_cast<uint8_t>(std::min(255, row[x] + row[x - 1]));
    } else {
      for (uint32_t x = 0; x + 1 < w; ++x) row[x] = static_cast<uint8_t>(std::min(255, row[x] + row[x + 1]));
    }
  }
}

void PlotGray(uint8_t* dst, const uint8_t* cell, uint32_t w, uint32_t h, Rgb c1, Rgb c2, bool skipZero) {
  if (!dst || !cell) return;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* d = dst + static_cast<size_t>(y) * g_cell.pitch24;
    const uint8_t* s = cell + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t m = s[x];
      if (skipZero && m == 0) continue;
      const uint8_t* a = BlendMulTable[m];
      const uint8_t* b = BlendMulTable[255 - m];
      uint8_t* p = d + x * 3;
      p[0] = static_cast<uint8_t>(a[c1.B()] + b[c2.B()]);
      p[1] = static_cast<uint8_t>(a[c1.G()] + b[c2.G()]);
      p[2] = static_cast<uint8_t>(a[c1.R()] + b[c2.R()]);
    }
  }
}

}  // namespace

void FntPlotMonoSB(uint8_t* dst, const uint8_t* cell, Rgb colour) {
  PlotMono(dst, cell, g_cell.sbWidth, g_cell.sbHeight, g_cell.sbRowBytes, colour);
}
void FntPlotMonoDB(uint8_t* dst, const uint8_t* cell, Rgb colour) {
  PlotMono(dst, cell, g_cell.dbWidth, g_cell.dbHeight, g_cell.dbRowBytes, colour);
}
void FntFillCellSB(uint8_t* dst, Rgb colour) { Fill(dst, g_cell.sbWidth, g_cell.sbHeight, colour); }
void FntFillCellDB(uint8_t* dst, Rgb colour) { Fill(dst, g_cell.dbWidth, g_cell.dbHeight, colour); }

void FntCopyCellSB(uint8_t* plane, const uint8_t* cell) {
  PlaneOp(plane, cell, g_cell.sbWidth, g_cell.sbHeight, [](uint8_t, uint8_t s) { return s; });
}
void FntCopyCellDB(uint8_t* plane, const uint8_t* cell) {
  PlaneOp(plane, cell, g_cell.dbWidth, g_cell.dbHeight, [](uint8_t, uint8_t s) { return s; });
}
void FntHalfCellSB(uint8_t* plane, const uint8_t* cell) {
  PlaneOp(plane, cell, g_cell.sbWidth, g_cell.sbHeight,
          [](uint8_t, uint8_t s) { return static_cast<uint8_t>(s >> 1); });
}
void FntHalfCellDB(uint8_t* plane, const uint8_t* cell) {
  PlaneOp(plane, cell, g_cell.dbWidth, g_cell.dbHeight,
          [](uint8_t, uint8_t s) { return static_cast<uint8_t>(s >> 1); });
}
void FntMaxCellSB(uint8_t* plane, const uint8_t* cell) {
  PlaneOp(plane, cell, g_cell.sbWidth, g_cell.sbHeight, [](uint8_t d, uint8_t s) { return std::max(d, s); });
}
void FntAddCellDB(uint8_t* plane, const uint8_t* cell) {
  PlaneOp(plane, cell, g_cell.dbWidth, g_cell.dbHeight,
          [](uint8_t d, uint8_t s) { return static_cast<uint8_t>(std::min(255, d + s)); });
}
void FntSmearCellSB(uint8_t* cell) { Smear(cell, g_cell.sbWidth, g_cell.sbHeight, false); }
void FntSmearCellDB(uint8_t* cell) { Smear(cell, g_cell.dbWidth, g_cell.dbHeight, false); }
void FntSmearLeftCellSB(uint8_t* cell) { Smear(cell, g_cell.sbWidth, g_cell.sbHeight, true); }
void FntSmearLeftCellDB(uint8_t* cell) { Smear(cell, g_cell.dbWidth, g_cell.dbHeight, true); }
void FntPlotGraySB(uint8_t* dst, const uint8_t* cell, Rgb c1, Rgb c2) {
  PlotGray(dst, cell, g_cell.sbWidth, g_cell.sbHeight, c1, c2, true);
}
void FntPlotGrayDB(uint8_t* dst, const uint8_t* cell, Rgb c1, Rgb c2) {
  PlotGray(dst, cell, g_cell.dbWidth, g_cell.dbHeight, c1, c2, false);
}

}  // namespace gfx
