// Blits, fills, mirror, box filters and DIB sections.
#include "gfx/blit.h"

#include <algorithm>
#include <cstring>

#include "base/globalmem.h"
#include "gfx/palette.h"

namespace gfx {
namespace {

// x / 255 truncated, exact for 0 <= x <= 65535.
inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

inline uint8_t Blend(uint32_t s, uint32_t d, uint32_t a) {
  return static_cast<uint8_t>(Div255(s * a + d * (255 - a)));
}

inline uint32_t BytesOf(int bpp) { return bpp <= 8 ? 1u : static_cast<uint32_t>(bpp) / 8; }

// Row pointers of a clipped blit.
struct Rows {
  uint8_t* d;
  const uint8_t* s;
  uint32_t dStride, sStride;
  uint8_t* dRow(int32_t y) const { return d + static_cast<size_t>(y) * dStride; }
  const uint8_t* sRow(int32_t y) const { return s + static_cast<size_t>(y) * sStride; }
};

// 24-bit destination pixels of one row blended through per-pixel alpha.
// Runs of fully transparent or opaque pixels are skipped or copied whole.
void BlendRow24(uint8_t* d, const uint8_t* s, const uint8_t* a, int32_t n) {
  int32_t x = 0;
  while (x < n) {
    if (x + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, a + x, 8);
      if (word == 0) {
        x += 8;
        continue;
      }
      if (word == ~uint64_t{0}) {
        std::memcpy(d + 3 * x, s + 3 * x, 24);
        x += 8;
        continue;
      }
      for (int32_t e = x + 8; x < e; ++x) {
        const uint32_t al = a[x];
        d[3 * x] = Blend(s[3 * x], d[3 * x], al);
        d[3 * x + 1] = Blend(s[3 * x + 1], d[3 * x + 1], al);
        d[3 * x + 2] = Blend(s[3 * x + 2], d[3 * x + 2], al);
      }
      continue;
    }
    const uint32_t al = a[x];
    d[3 * x] = Blend(s[3 * x], d[3 * x], al);
    d[3 * x + 1] = Blend(s[3 * x + 1], d[3 * x + 1], al);
    d[3 * x + 2] = Blend(s[3 * x + 2], d[3 * x + 2], al);
    ++x;
  }
}

// Summed-window box filter over `channels` interleaved bytes per pixel.
// The window cut to the picture is a rectangle, so its sum separates into a
// row pass and a column pass, and its pixel count into the two extents.
int BoxFilter(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize, uint8_t* bits,
              int channels, int radius) {
  const int32_t minSize = radius == 1 ? 4 : 6;
  if (!bits || width < minSize || height < minSize) return 0;
  const uint64_t rowBytes = static_cast<uint64_t>(width) * channels;
  if (stride < rowBytes || static_cast<uint64_t>(stride) * height > imageSize) return 0;
  const plat::MemHandle tmpBlock = plat::MemAlloc(plat::MEM_MOVEABLE, imageSize);
  if (!tmpBlock) return 0;
  auto* tmp = static_cast<uint8_t*>(plat::MemLock(tmpBlock));
  const plat::MemHandle sumBlock = plat::MemAlloc(plat::MEM_MOVEABLE, rowBytes * height * sizeof(uint16_t));
  auto* sums = sumBlock ? static_cast<uint16_t*>(plat::MemLock(sumBlock)) : nullptr;
  if (!tmp || !sums) {
    base::GlobalFreeAll(tmpBlock);
    base::GlobalFreeAll(sumBlock);
    return 0;
  }
  const size_t rb = static_cast<size_t>(rowBytes);
  for (int32_t pass = 0; pass < passes; ++pass) {
    std::memcpy(tmp, bits, imageSize);
    // Row pass: horizontal window sums.
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = bits + static_cast<size_t>(y) * stride;
      uint16_t* out = sums + static_cast<size_t>(y) * rb;
      for (int32_t x = 0; x < width; ++x) {
        const int32_t x0 = std::max(0, x - radius), x1 = std::min(width - 1, x + radius);
        for (int c = 0; c < channels; ++c) {
          uint32_t s = 0;
          for (int32_t k = x0; k <= x1; ++k) s += row[k * channels + c];
          out[x * channels + c] = static_cast<uint16_t>(s);
        }
      }
    }
    // Column pass and division.
    for (int32_t y = 0; y < height; ++y) {
      const int32_t y0 = std::max(0, y - radius), y1 = std::min(height - 1, y + radius);
      uint8_t* out = tmp + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < width; ++x) {
        const int32_t x0 = std::max(0, x - radius), x1 = std::min(width - 1, x + radius);
        const uint32_t count = static_cast<uint32_t>((x1 - x0 + 1) * (y1 - y0 + 1));
        for (int c = 0; c < channels; ++c) {
          uint32_t s = 0;
          for (int32_t k = y0; k <= y1; ++k) s += sums[static_cast<size_t>(k) * rb + x * channels + c];
          out[x * channels + c] = static_cast<uint8_t>(s / count);
        }
      }
    }
    std::memcpy(bits, tmp, imageSize);
  }
  base::GlobalFreeAll(tmpBlock);
  base::GlobalFreeAll(sumBlock);
  return 1;
}

}  // namespace

bool BltClipRects(int32_t dstX0, int32_t dstY0, int32_t dstW, int32_t dstH, int32_t dx, int32_t dy, int32_t w,
                  int32_t h, int32_t srcX0, int32_t srcY0, int32_t srcW, int32_t srcH, int32_t sx, int32_t sy,
                  BltClip& out) {
  if (w <= 0 || h <= 0) return false;
  // 64-bit throughout: callers may pass any coordinates.
  const int64_t l = std::max<int64_t>(sx, srcX0), t = std::max<int64_t>(sy, srcY0);
  const int64_t r = std::min<int64_t>(int64_t{sx} + w, int64_t{srcX0} + srcW);
  const int64_t b = std::min<int64_t>(int64_t{sy} + h, int64_t{srcY0} + srcH);
  if (l >= r || t >= b) return false;
  const int64_t mx = int64_t{dx} + (l - sx), my = int64_t{dy} + (t - sy);
  const int64_t L = std::max<int64_t>(mx, dstX0), T = std::max<int64_t>(my, dstY0);
  const int64_t R = std::min<int64_t>(mx + (r - l), int64_t{dstX0} + dstW);
  const int64_t B = std::min<int64_t>(my + (b - t), int64_t{dstY0} + dstH);
  if (L >= R || T >= B) return false;
  out.dx = static_cast<int32_t>(L - dstX0);
  out.dy = static_cast<int32_t>(T - dstY0);
  out.sx = static_cast<int32_t>(l + (L - mx) - srcX0);
  out.sy = static_cast<int32_t>(t + (T - my) - srcY0);
  out.w = static_cast<int32_t>(R - L);
  out.h = static_cast<int32_t>(B - T);
  return true;
}

bool BmpClipBlt(const Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, const Bitmap* src, int32_t sx,
                int32_t sy, BltClip& out) {
  if (!dst || !src) return false;
  return BltClipRects(dst->originX, dst->originY, dst->width, dst->height, dx, dy, w, h, src->originX, src->originY,
                      src->width, src->height, sx, sy, out);
}

void BmpBlt(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx, int32_t sy) {
  BltClip c;
  if (!BmpClipBlt(dst, dx, dy, w, h, src, sx, sy, c)) return;
  const int sb = src->header.biBitCount, db = dst->header.biBitCount;
  if (sb < 8 || db < 8) return;  // sub-byte pixels have no byte-wise copy
  if ((sb == 8 || sb == 24) && db != 8 && db != 24) return;
  BmpPixels sp(src), dp(dst);
  if (!sp || !dp) return;
  const Rows rows{dp.data(), sp.data(), dst->stride, src->stride};
  const uint32_t sbpp = BytesOf(sb), dbpp = BytesOf(db);
  for (int32_t y = 0; y < c.h; ++y) {
    uint8_t* d = rows.dRow(c.dy + y) + static_cast<size_t>(c.dx) * dbpp;
    const uint8_t* s = rows.sRow(c.sy + y) + static_cast<size_t>(c.sx) * sbpp;
    if (sb == db && (sb == 8 || sb == 24)) {
      std::memmove(d, s, static_cast<size_t>(c.w) * sbpp);
    } else if (sb == 8 && db == 24) {
      for (int32_t x = 0; x < c.w; ++x) {
        const RGBQUAD& q = src->palette[s[x]];
        d[3 * x] = q.rgbBlue, d[3 * x + 1] = q.rgbGreen, d[3 * x + 2] = q.rgbRed;
      }
    } else if (sb == 24 && db == 8) {
      for (int32_t x = 0; x < c.w; ++x) d[x] = s[3 * x];
    } else {
      const uint32_t n = std::min(sbpp, dbpp);
      for (int32_t x = 0; x < c.w; ++x) std::memmove(d + x * dbpp, s + x * sbpp, n);
    }
  }
}

void BmpBltColorKey(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx, int32_t sy,
                    ColorRef key) {
  if (!dst || !src) return;
  const int sb = src->header.biBitCount, db = dst->header.biBitCount;
  if (sb != 8 && sb != 24) {
    BmpBlt(dst, dx, dy, w, h, src, sx, sy);
    return;
  }
  if (db != 8 && db != 24) return;
  BltClip c;
  if (!BmpClipBlt(dst, dx, dy, w, h, src, sx, sy, c)) return;
  BmpPixels sp(src), dp(dst);
  if (!sp || !dp) return;
  const Rows rows{dp.data(), sp.data(), dst->stride, src->stride};
  if (sb == 8) {
    bool skip[256] = {};
    if (key.High() == 0x01) {
      skip[key.R()] = true;
    } else {
      const uint32_t want = (uint32_t{key.R()} << 16) | (uint32_t{key.G()} << 8) | key.B();
      for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = src->palette[i];
        const uint32_t word = q.rgbBlue | (uint32_t{q.rgbGreen} << 8) | (uint32_t{q.rgbRed} << 16) |
                              (uint32_t{q.rgbReserved} << 24);
        skip[i] = word == want;
      }
    }
    for (int32_t y = 0; y < c.h; ++y) {
      const uint8_t* s = rows.sRow(c.sy + y) + c.sx;
      if (db == 8) {
        uint8_t* d = rows.dRow(c.dy + y) + c.dx;
        for (int32_t x = 0; x < c.w; ++x)
          if (!skip[s[x]]) d[x] = s[x];
      } else {
        uint8_t* d = rows.dRow(c.dy + y) + static_cast<size_t>(c.dx) * 3;
        for (int32_t x = 0; x < c.w; ++x) {
          if (skip[s[x]]) continue;
          const RGBQUAD& q = src->palette[s[x]];
          d[3 * x] = q.rgbBlue, d[3 * x + 1] = q.rgbGreen, d[3 * x + 2] = q.rgbRed;
        }
      }
    }
    return;
  }
  const uint8_t kb = key.B(), kg = key.G(), kr = key.R();
  for (int32_t y = 0; y < c.h; ++y) {
    const uint8_t* s = rows.sRow(c.sy + y) + static_cast<size_t>(c.sx) * 3;
    if (db == 24) {
      uint8_t* d = rows.dRow(c.dy + y) + static_cast<size_t>(c.dx) * 3;
      for (int32_t x = 0; x < c.w; ++x) {
        const uint8_t b = s[3 * x], g = s[3 * x + 1], r = s[3 * x + 2];
        if (b == kb && g == kg && r == kr) continue;
        d[3 * x] = b, d[3 * x + 1] = g, d[3 * x + 2] = r;
      }
    } else {
      uint8_t* d = rows.dRow(c.dy + y) + c.dx;
      for (int32_t x = 0; x < c.w; ++x) {
        if (s[3 * x] == kb && s[3 * x + 1] == kg && s[3 * x + 2] == kr) continue;
        d[x] = s[3 * x];
      }
    }
  }
}

void BmpBltAlphaPlane(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx,
                      int32_t sy, const uint8_t* alpha) {
  if (!dst || !src || !alpha) return;
  const int sb = src->header.biBitCount, db = dst->header.biBitCount;
  if (!((sb == 24 && db == 24) || (sb == 8 && (db == 8 || db == 24)))) return;
  BltClip c;
  if (!BmpClipBlt(dst, dx, dy, w, h, src, sx, sy, c)) return;
  BmpPixels sp(src), dp(dst);
  if (!sp || !dp) return;
  const Rows rows{dp.data(), sp.data(), dst->stride, src->stride};
  const size_t aStride = (static_cast<size_t>(src->width) + 3) & ~size_t{3};
  for (int32_t y = 0; y < c.h; ++y) {
    const uint8_t* a = alpha + static_cast<size_t>(c.sy + y) * aStride + c.sx;
    if (sb == 24) {
      BlendRow24(rows.dRow(c.dy + y) + static_cast<size_t>(c.dx) * 3,
                 rows.sRow(c.sy + y) + static_cast<size_t>(c.sx) * 3, a, c.w);
    } else if (db == 24) {
      const uint8_t* s = rows.sRow(c.sy + y) + c.sx;
      uint8_t* d = rows.dRow(c.dy + y) + static_cast<size_t>(c.dx) * 3;
      for (int32_t x = 0; x < c.w; ++x) {
        const uint32_t al = a[x];
        if (al == 0) continue;
        const RGBQUAD& q = src->palette[s[x]];
        d[3 * x] = Blend(q.rgbBlue, d[3 * x], al);
        d[3 * x + 1] = Blend(q.rgbGreen, d[3 * x + 1], al);
        d[3 * x + 2] = Blend(q.rgbRed, d[3 * x + 2], al);
      }
    } else {
      const uint8_t* s = rows.sRow(c.sy + y) + c.sx;
      uint8_t* d = rows.dRow(c.dy + y) + c.dx;
      for (int32_t x = 0; x < c.w; ++x)
        if (a[x] >= 128) d[x] = s[x];
    }
  }
}

void BmpBltMaskBitmap(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx,
                      int32_t sy, Bitmap* mask) {
  if (!dst || !src || !mask) return;
  const int mb = mask->header.biBitCount;
  if (mask->width != src->width || mask->height != src->height || (mb != 8 && mb != 24)) return;
  const int sb = src->header.biBitCount, db = dst->header.biBitCount;
  const bool blend = db == 24 && (sb == 8 || sb == 24);
  const bool pick = db == 8 && sb == 8;
  if (!blend && !pick) return;
  BltClip c;
  if (!BmpClipBlt(dst, dx, dy, w, h, src, sx, sy, c)) return;
  BmpPixels sp(src), dp(dst), mp(mask);
  if (!sp || !dp || !mp) return;
  const Rows rows{dp.data(), sp.data(), dst->stride, src->stride};
  uint8_t maskLuma[256];
  if (mb == 8)
    for (int i = 0; i < 256; ++i)
      maskLuma[i] = Luma(mask->palette[i].rgbBlue, mask->palette[i].rgbGreen, mask->palette[i].rgbRed);
  for (int32_t y = 0; y < c.h; ++y) {
    const uint8_t* m = mp.data() + static_cast<size_t>(c.sy + y) * mask->stride;
    const uint8_t* s = rows.sRow(c.sy + y);
    uint8_t* d = rows.dRow(c.dy + y);
    for (int32_t x = 0; x < c.w; ++x) {
      const int32_t mx = c.sx + x;
      const uint32_t a = mb == 8 ? maskLuma[m[mx]] : Luma(m[3 * mx], m[3 * mx + 1], m[3 * mx + 2]);
      if (pick) {
        if (a > 127) d[c.dx + x] = s[mx];
        continue;
      }
      if (a == 0) continue;
      uint8_t sc[3];
      if (sb == 24) {
        sc[0] = s[3 * mx], sc[1] = s[3 * mx + 1], sc[2] = s[3 * mx + 2];
      } else {
        const RGBQUAD& q = src->palette[s[mx]];
        sc[0] = q.rgbBlue, sc[1] = q.rgbGreen, sc[2] = q.rgbRed;
      }
      uint8_t* o = d + static_cast<size_t>(c.dx + x) * 3;
      for (int k = 0; k < 3; ++k) o[k] = Blend(sc[k], o[k], a);
    }
  }
}

void PixFillRect(uint8_t* bits, ColorRef colour, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t stride,
                 uint32_t bytesPerPixel) {
  if (!bits || w <= 0 || h <= 0 || x < 0 || y < 0) return;
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* row = bits + static_cast<size_t>(y + r) * stride + static_cast<size_t>(x) * bytesPerPixel;
    if (bytesPerPixel == 1) {
      std::memset(row, colour.R(), static_cast<size_t>(w));
    } else if (bytesPerPixel == 3) {
      for (int32_t i = 0; i < w; ++i) row[3 * i] = colour.B(), row[3 * i + 1] = colour.G(), row[3 * i + 2] = colour.R();
    }
  }
}

void BmpFillRect(Bitmap* bmp, ColorRef colour, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!bmp || w <= 0 || h <= 0) return;
  const int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
  const int64_t r = std::min<int64_t>(int64_t{x} + w, bmp->width), b = std::min<int64_t>(int64_t{y} + h, bmp->height);
  if (l >= r || t >= b) return;
  BmpPixels p(bmp);
  if (!p) return;
  PixFillRect(p.data(), colour, static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r - l),
              static_cast<int32_t>(b - t), bmp->stride, bmp->bytesPerPixel);
}

int BmpMirror(Bitmap* bmp) {
  if (!bmp) return 0;
  const int bpp = bmp->header.biBitCount;
  if (bpp != 8 && bpp != 24) return 0;
  BmpPixels p(bmp);
  if (!p) return 0;
  const uint32_t n = bpp / 8;
  for (int32_t y = 0; y < bmp->height; ++y) {
    uint8_t* row = p.data() + static_cast<size_t>(y) * bmp->stride;
    for (int32_t x = 0; x < bmp->width / 2; ++x) {
      uint8_t* a = row + x * n;
      uint8_t* b = row + (bmp->width - 1 - x) * n;
      for (uint32_t k = 0; k < n; ++k) std::swap(a[k], b[k]);
    }
  }
  return 1;
}

int PixBlur3x3Rgb(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize, uint8_t* bits) {
  return BoxFilter(passes, width, height, stride, imageSize, bits, 3, 1);
}
int PixBlur5x5Rgb(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize, uint8_t* bits) {
  return BoxFilter(passes, width, height, stride, imageSize, bits, 3, 2);
}
int PixBlur3x3Plane(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize,
                    uint8_t* bits) {
  return BoxFilter(passes, width, height, stride, imageSize, bits, 1, 1);
}
int PixBlur5x5Plane(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize,
                    uint8_t* bits) {
  return BoxFilter(passes, width, height, stride, imageSize, bits, 1, 2);
}

int BmpBlur(int32_t mode, int32_t passes, Bitmap* bmp) {
  if (!bmp) return 0;
  if (mode < 1) return 1;
  const int bpp = bmp->header.biBitCount;
  if (bpp != 8 && bpp != 24) return 0;
  BmpPixels p(bmp);
  if (!p) return 0;
  if (bpp == 24) {
    (mode == 1 ? PixBlur3x3Rgb : PixBlur5x5Rgb)(passes, bmp->width, bmp->height, bmp->stride, bmp->imageSize,
                                                p.data());
  } else {
    (mode == 1 ? PixBlur3x3Plane : PixBlur5x5Plane)(passes, bmp->width, bmp->height, bmp->stride, bmp->imageSize,
                                                    p.data());
  }
  return 1;
}

int DibSectionCreate(plat::Hwnd, int32_t width, int32_t height, int32_t bpp, DibSection* dib) {
  if (!dib) return 0;
  *dib = DibSection{};
  if (bpp != 8 && bpp != 24) return 0;
  uint32_t stride = 0;
  const uint32_t size = BmpCalcStride(&stride, width, height, bpp);
  if (width <= 0 || height == 0 || size == 0) return 0;
  const plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, size);
  if (!h) return 0;
  auto* p = static_cast<uint8_t*>(plat::MemLock(h));
  if (!p) {
    plat::MemFree(h);
    return 0;
  }
  dib->width = width;
  dib->height = height < 0 ? -height : height;
  dib->bpp = static_cast<uint16_t>(bpp);
  dib->bytesPerPixel = static_cast<uint16_t>(bpp / 8);
  dib->stride = stride;
  dib->imageSize = size;
  dib->section = h;
  dib->bits = p;
  return 1;
}

void DibSectionRelease(DibSection* dib) {
  if (!dib) return;
  base::GlobalFreeAll(dib->section);
  *dib = DibSection{};
}

}  // namespace gfx
