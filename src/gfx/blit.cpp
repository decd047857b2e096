// Blits, fills, mirror, box filters and DIB sections.
#include "gfx/blit.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "base/globalmem.h"
#include "gfx/palette.h"

namespace gfx {
namespace {

// x / 255 truncated, exact for 0 <= x <= 65534.
inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// The sum peaks at 255 * 255 = 65025, where Div255 is still exact, so a = 255 returns s and a = 0
// returns d; the shortcuts for opaque and transparent pixels rely on that. With s = 200, d = 100,
// a = 128 the sum is 38300 and the result 150.
inline uint8_t Blend(uint32_t s, uint32_t d, uint32_t a) { return static_cast<uint8_t>(Div255(s * a + d * (255 - a))); }

inline uint32_t BytesOf(int bpp) { return bpp <= 8 ? 1u : static_cast<uint32_t>(bpp) / 8; }

// Row pointers of a clipped blit.
struct Rows {
  uint8_t* d;
  const uint8_t* s;
  uint32_t dStride, sStride;
  uint8_t* dRow(int32_t y) const { return d + static_cast<size_t>(y) * dStride; }
  const uint8_t* sRow(int32_t y) const { return s + static_cast<size_t>(y) * sStride; }
};

#if defined(__x86_64__) || defined(__i386__)
// 16 pixels (48 bytes) at a time: the alpha bytes are spread to the three
// bytes of their pixels by byte shuffles. Needs SSSE3, checked at run time.
__attribute__((target("ssse3"))) int32_t BlendRow24Ssse3(uint8_t* d, const uint8_t* s, const uint8_t* a, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i one = _mm_set1_epi16(1);
  // Sixteen alphas must cover 48 bytes, so pixels straddle the vectors: spread0 ends with the
  // first byte of pixel 5, spread1 takes its other two and the first two of pixel 10, and spread2
  // starts with the last byte of pixel 10.
  const __m128i spread0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i spread1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i spread2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  auto half = [&](__m128i sv, __m128i dv, __m128i av) {
    // The arithmetic of Blend and Div255 in unsigned 16-bit lanes. The largest sum is 65025, and
    // adding 1 and 254 gives 65280, so no lane overflows and the result equals that of the scalar
    // loop.
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(sv, av), _mm_mullo_epi16(dv, _mm_sub_epi16(c255, av)));
    x = _mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8));
    return _mm_srli_epi16(x, 8);
  };
  auto blend16 = [&](uint8_t* dp, const uint8_t* sp, __m128i av) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
    const __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(av, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(av, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_packus_epi16(lo, hi));
  };
  const __m128i all = _mm_set1_epi8(-1);
  int32_t x = 0;
  // Takes whole groups of 16 only, so loads and stores stay inside the n pixels; the caller blends
  // the remaining n % 16.
  for (; x + 16 <= n; x += 16) {
    const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const int zeroMask = _mm_movemask_epi8(_mm_cmpeq_epi8(av, zero));
    if (zeroMask == 0xFFFF) continue;  // all transparent
    uint8_t* dp = d + 3 * x;
    const uint8_t* sp = s + 3 * x;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(av, all)) == 0xFFFF) {  // all opaque
      std::memcpy(dp, sp, 48);
      continue;
    }
    blend16(dp, sp, _mm_shuffle_epi8(av, spread0));
    blend16(dp + 16, sp + 16, _mm_shuffle_epi8(av, spread1));
    blend16(dp + 32, sp + 32, _mm_shuffle_epi8(av, spread2));
  }
  return x;
}

// Shuffle masks that pick channel c of pixels 0..15 out of the k-th of the
// three 16-byte vectors holding 16 packed 24-bit pixels (0x80 = none).
struct PlaneMasks {
  alignas(16) uint8_t m[3][3][16];
};
constexpr PlaneMasks MakePlaneMasks() {
  PlaneMasks p{};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 16; ++j) {
        // Byte idx of the 48 holds channel c of pixel j. For c = 1, j = 5 it is byte 16, so the
        // mask for vector 1 gets index 0 and those for vectors 0 and 2 get 0x80, which makes the
        // shuffle write zero. OR-ing the three shuffled vectors therefore yields the complete
        // channel.
        const int idx = 3 * j + c;
        p.m[c][k][j] = static_cast<uint8_t>(idx >= 16 * k && idx < 16 * k + 16 ? idx - 16 * k : 0x80);
      }
  return p;
}
constexpr PlaneMasks kPlaneMasks = MakePlaneMasks();

// 16 pixels at a time: a pixel is the key when its three bytes all match.
// Returns the pixels done; the caller finishes the row.
__attribute__((target("ssse3"))) int32_t KeyRow24Ssse3(uint8_t* d, const uint8_t* s, int32_t n, uint8_t kb, uint8_t kg,
                                                       uint8_t kr) {
  const uint8_t kb3[3] = {kb, kg, kr};
  alignas(16) uint8_t kp[3][16];
  // The key repeats every 3 bytes while a vector holds 16, so each vector starts at another phase:
  // kp[0] begins with kb, kp[1] with kg (16 % 3 = 1) and kp[2] with kr (32 % 3 = 2).
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 16; ++j) kp[k][j] = kb3[(16 * k + j) % 3];
  const __m128i key0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kp[0]));
  const __m128i key1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kp[1]));
  const __m128i key2 = _mm_load_si128(reinterpret_cast<const __m128i*>(kp[2]));
  auto mask = [](int c, int k) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kPlaneMasks.m[c][k])); };
  const __m128i spread0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i spread1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i spread2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const uint8_t* sp = s + 3 * x;
    uint8_t* dp = d + 3 * x;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 32));
    const __m128i e0 = _mm_cmpeq_epi8(v0, key0), e1 = _mm_cmpeq_epi8(v1, key1), e2 = _mm_cmpeq_epi8(v2, key2);
    __m128i eq = _mm_set1_epi8(-1);
    for (int c = 0; c < 3; ++c) {
      // Gathers the match flags of channel c in pixel order, one byte per pixel. After the three
      // ANDs a byte of eq is 0xFF only if blue, green and red all matched.
      const __m128i plane =
          _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(e0, mask(c, 0)), _mm_shuffle_epi8(e1, mask(c, 1))),
                       _mm_shuffle_epi8(e2, mask(c, 2)));
      eq = _mm_and_si128(eq, plane);
    }
    const int bits = _mm_movemask_epi8(eq);
    if (bits == 0xFFFF) continue;  // all key
    if (bits == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), v0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 16), v1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 32), v2);
      continue;
    }
    // Widens the pixel flags to three bytes each to line up with the packed data; pick keeps the
    // old destination where a flag is set.
    const __m128i m0 = _mm_shuffle_epi8(eq, spread0), m1 = _mm_shuffle_epi8(eq, spread1),
                  m2 = _mm_shuffle_epi8(eq, spread2);
    auto pick = [](uint8_t* o, __m128i src, __m128i m) {
      const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(_mm_and_si128(m, old), _mm_andnot_si128(m, src)));
    };
    pick(dp, v0, m0);
    pick(dp + 16, v1, m1);
    pick(dp + 32, v2, m2);
  }
  return x;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// 24-bit pixels of one row blended through per-pixel alpha.
void BlendRow24(uint8_t* d, const uint8_t* s, const uint8_t* a, int32_t n) {
  int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (HasSsse3()) x = BlendRow24Ssse3(d, s, a, n);
#endif
  // Finishes what the vector loop left: for n = 37 it starts at x = 32. Without SSSE3 x is still 0
  // and this loop does the whole row.
  for (; x < n; ++x) {
    const uint32_t al = a[x];
    d[3 * x] = Blend(s[3 * x], d[3 * x], al);
    d[3 * x + 1] = Blend(s[3 * x + 1], d[3 * x + 1], al);
    d[3 * x + 2] = Blend(s[3 * x + 2], d[3 * x + 2], al);
  }
}

// Summed-window box filter over `channels` interleaved bytes per pixel.
// The window cut to the picture is a rectangle, so its sum separates into a
// row pass and a column pass, and its pixel count into the two extents.
int BoxFilter(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize, uint8_t* bits,
              int channels, int radius) {
  // Radius 1 needs at least 4 pixels each way, the larger radius 6; anything smaller returns 0
  // with the picture unchanged.
  const int32_t minSize = radius == 1 ? 4 : 6;
  if (!bits || width < minSize || height < minSize) return 0;
  const uint64_t rowBytes = static_cast<uint64_t>(width) * channels;
  // The buffers are copied by imageSize but walked by stride, so the rows must fit in imageSize or
  // the passes would run past the end. The 64-bit product cannot wrap before the comparison.
  if (stride < rowBytes || static_cast<uint64_t>(stride) * height > imageSize) return 0;
  const plat::MemHandle tmpBlock = plat::MemAlloc(plat::MEM_MOVEABLE, imageSize);
  if (!tmpBlock) return 0;
  auto* tmp = static_cast<uint8_t*>(plat::MemLock(tmpBlock));
  // Holds the row sums tightly packed, width * channels values per row without padding. With
  // radius 2 a sum covers at most 5 bytes, 5 * 255 = 1275, so 16 bits are enough.
  const plat::MemHandle sumBlock = plat::MemAlloc(plat::MEM_MOVEABLE, rowBytes * height * sizeof(uint16_t));
  auto* sums = sumBlock ? static_cast<uint16_t*>(plat::MemLock(sumBlock)) : nullptr;
  if (!tmp || !sums) {
    base::GlobalFreeAll(tmpBlock);
    base::GlobalFreeAll(sumBlock);
    return 0;
  }
  const size_t rb = static_cast<size_t>(rowBytes);
  for (int32_t pass = 0; pass < passes; ++pass) {
    // Only the pixel bytes of tmp are rewritten below; this copy brings over the row padding and
    // any bytes after the last row, so copying tmp back leaves them as they were.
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
        // Divides by the pixels really inside the cut window, so borders do not darken: with
        // radius 1 a corner divides by 4, an edge by 6 and the inside by 9. The quotient is
        // truncated: 101 / 4 gives 25.
        const uint32_t count = static_cast<uint32_t>((x1 - x0 + 1) * (y1 - y0 + 1));
        for (int c = 0; c < channels; ++c) {
          uint32_t s = 0;
          for (int32_t k = y0; k <= y1; ++k) s += sums[static_cast<size_t>(k) * rb + x * channels + c];
          out[x * channels + c] = static_cast<uint8_t>(s / count);
        }
      }
    }
    // The next pass works on this one's output, so more passes blur further. With passes at 0 or
    // below nothing changes and the call still returns 1.
    std::memcpy(bits, tmp, imageSize);
  }
  base::GlobalFreeAll(tmpBlock);
  base::GlobalFreeAll(sumBlock);
  return 1;
}

}  // namespace

// Cuts the request first to the source, then to the destination, carrying each cut over to the
// other side so that pixels keep their pairing. Results count from each rectangle's top-left
// corner and serve directly as row and column indices. On false, out is untouched.
bool BltClipRects(int32_t dstX0, int32_t dstY0, int32_t dstW, int32_t dstH, int32_t dx, int32_t dy, int32_t w,
                  int32_t h, int32_t srcX0, int32_t srcY0, int32_t srcW, int32_t srcH, int32_t sx, int32_t sy,
                  BltClip& out) {
  if (w <= 0 || h <= 0) return false;
  // 64-bit throughout: callers may pass any coordinates.
  const int64_t l = std::max<int64_t>(sx, srcX0), t = std::max<int64_t>(sy, srcY0);
  const int64_t r = std::min<int64_t>(int64_t{sx} + w, int64_t{srcX0} + srcW);
  const int64_t b = std::min<int64_t>(int64_t{sy} + h, int64_t{srcY0} + srcH);
  if (l >= r || t >= b) return false;
  // Shifts the destination by what the source cut took off the left and top. With both origins 0,
  // a source 30 wide, a destination 100 wide, dx = -10, sx = -5 and w = 50, the source cut leaves
  // 0..30 and mx = -5; the destination cut leaves 0..25, so out.dx = 0, out.sx = 5 and out.w = 25.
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
  // 8- and 24-bit sources go only to 8- or 24-bit destinations; a 16- or 32-bit source passes on
  // to the raw byte copy at the end of the row loop.
  if ((sb == 8 || sb == 24) && db != 8 && db != 24) return;
  BmpPixels sp(src), dp(dst);
  if (!sp || !dp) return;
  const Rows rows{dp.data(), sp.data(), dst->stride, src->stride};
  const uint32_t sbpp = BytesOf(sb), dbpp = BytesOf(db);
  for (int32_t y = 0; y < c.h; ++y) {
    uint8_t* d = rows.dRow(c.dy + y) + static_cast<size_t>(c.dx) * dbpp;
    const uint8_t* s = rows.sRow(c.sy + y) + static_cast<size_t>(c.sx) * sbpp;
    if (sb == db && (sb == 8 || sb == 24)) {
      // memmove, because both sides may be the same picture and the two spans of a row may then
      // overlap.
      std::memmove(d, s, static_cast<size_t>(c.w) * sbpp);
    } else if (sb == 8 && db == 24) {
      for (int32_t x = 0; x < c.w; ++x) {
        const RGBQUAD& q = src->palette[s[x]];
        d[3 * x] = q.rgbBlue, d[3 * x + 1] = q.rgbGreen, d[3 * x + 2] = q.rgbRed;
      }
    } else if (sb == 24 && db == 8) {
      for (int32_t x = 0; x < c.w; ++x) d[x] = s[3 * x];
    } else {
      // Copies the leading bytes that both pixel sizes share, with no colour conversion: from 32
      // to 24 bits these are blue, green and red, and the unused byte is dropped.
      const uint32_t n = std::min(sbpp, dbpp);
      for (int32_t x = 0; x < c.w; ++x) std::memmove(d + x * dbpp, s + x * sbpp, n);
    }
  }
}

void BmpBltColorKey(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx, int32_t sy,
                    ColorRef key) {
  if (!dst || !src) return;
  const int sb = src->header.biBitCount, db = dst->header.biBitCount;
  // The key applies to 8- and 24-bit sources; other depths are copied by BmpBlt with the key
  // ignored.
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
    // Transparency is settled once per palette index, so the pixel loops need one lookup, and
    // duplicate entries of the key colour are all skipped.
    bool skip[256] = {};
    if (key.High() == 0x01) {
      // With a high byte of 1 the key is a palette index held in the red byte, so just that index
      // is skipped, whatever its colour.
      skip[key.R()] = true;
    } else {
      const uint32_t want = (uint32_t{key.R()} << 16) | (uint32_t{key.G()} << 8) | key.B();
      for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = src->palette[i];
        const uint32_t word =
            q.rgbBlue | (uint32_t{q.rgbGreen} << 8) | (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbReserved} << 24);
        // The comparison takes in all four bytes of the entry. For red 255, green 0, blue 255,
        // want is 0x00FF00FF, so an entry with those colours but a nonzero rgbReserved is still
        // drawn.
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
      int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
      if (HasSsse3()) x = KeyRow24Ssse3(d, s, c.w, kb, kg, kr);
#endif
      for (; x < c.w; ++x) {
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

void BmpBltAlphaPlane(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx, int32_t sy,
                      const uint8_t* alpha) {
  if (!dst || !src || !alpha) return;
  const int sb = src->header.biBitCount, db = dst->header.biBitCount;
  // Blends into 24 bits from either source depth, while 8 to 8 is a plain selection. Other pairs
  // return before anything is locked.
  if (!((sb == 24 && db == 24) || (sb == 8 && (db == 8 || db == 24)))) return;
  BltClip c;
  if (!BmpClipBlt(dst, dx, dy, w, h, src, sx, sy, c)) return;
  BmpPixels sp(src), dp(dst);
  if (!sp || !dp) return;
  const Rows rows{dp.data(), sp.data(), dst->stride, src->stride};
  // The plane covers the whole source picture, one byte per pixel, with rows padded to a multiple
  // of 4: a width of 10 gives 12. That is why it is indexed by the clipped source position.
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
      // Palette indices cannot be mixed, so alpha becomes a cut-off: 127 leaves the destination
      // alone, 128 copies the index.
      for (int32_t x = 0; x < c.w; ++x)
        if (a[x] >= 128) d[x] = s[x];
    }
  }
}

void BmpBltMaskBitmap(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx, int32_t sy,
                      Bitmap* mask) {
  if (!dst || !src || !mask) return;
  const int mb = mask->header.biBitCount;
  // The mask must match the source's size because it is read at the source position below; its own
  // origin plays no part.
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
  // Filled for 8-bit masks alone, so luma is worked out once per palette entry; 24-bit masks
  // compute it per pixel and never read this table.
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

// Does not clip on the right or bottom: the caller must make sure that x + w and y + h fit the
// picture, as BmpFillRect does by clipping first. One-byte pixels take the colour's red byte as
// their value, three-byte pixels all three channels; other sizes are left unchanged.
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
  // Clips against the picture's size alone, so coordinates count from the top-left pixel and the
  // origin fields are not applied. The 64-bit sums keep x + w from overflowing; x = -5, w = 20
  // becomes column 0 with 15 columns.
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
    // For width 5 the swapped pairs are 0 and 4, 1 and 3, and column 2 stays. Byte k trades with
    // byte k, which keeps the channel order, and the row padding is not touched.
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
int PixBlur3x3Plane(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize, uint8_t* bits) {
  return BoxFilter(passes, width, height, stride, imageSize, bits, 1, 1);
}
int PixBlur5x5Plane(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize, uint8_t* bits) {
  return BoxFilter(passes, width, height, stride, imageSize, bits, 1, 2);
}

// Mode 1 uses the 3x3 window and higher modes the 5x5; a mode below 1 succeeds without doing
// anything, at any depth. 8-bit pixels are averaged as plain numbers without a look at the
// palette.
int BmpBlur(int32_t mode, int32_t passes, Bitmap* bmp) {
  if (!bmp) return 0;
  if (mode < 1) return 1;
  const int bpp = bmp->header.biBitCount;
  if (bpp != 8 && bpp != 24) return 0;
  BmpPixels p(bmp);
  if (!p) return 0;
  if (bpp == 24) {
    (mode == 1 ? PixBlur3x3Rgb : PixBlur5x5Rgb)(passes, bmp->width, bmp->height, bmp->stride, bmp->imageSize, p.data());
  } else {
    (mode == 1 ? PixBlur3x3Plane : PixBlur5x5Plane)(passes, bmp->width, bmp->height, bmp->stride, bmp->imageSize,
                                                    p.data());
  }
  return 1;
}

// The window handle is ignored. The record is reset first and filled only once the block is
// allocated and locked, so a failed call leaves it empty.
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
  // The lock taken above is kept, so this pointer stays usable until DibSectionRelease frees the
  // block.
  dib->bits = p;
  return 1;
}

void DibSectionRelease(DibSection* dib) {
  if (!dib) return;
  // Ends the block that DibSectionCreate left locked; the reset that follows drops the stale
  // pointer and handle.
  base::GlobalFreeAll(dib->section);
  *dib = DibSection{};
}

}  // namespace gfx
