/*
 * Computes the frames of picture transitions one rectangle at a time, writing into a destination
 * the caller owns. The fades mix a new and an old picture through BlendMulTable with one alpha for
 * a block or a small pattern of alphas repeated over the picture; the other kernels copy, squeeze,
 * reveal by threshold or remap bytes. The pictures passed to one call share a stride, so a single
 * byte offset addresses the same pixel in each. No state is kept between calls: cross-fade weights
 * are filled first by CrossFadeWeightsFill and then handed to WipeCrossFadeRun for each run of
 * bytes.
 */
#include "gfx/wipe_kernel.h"

#include <cstring>

#include "gfx/blend_tables.h"

namespace gfx {
namespace {

// The two table rows used add up to 255, e.g. rows 64 and 191 for a = 64. The cast keeps the low
// eight bits, so the two entries must sum to less than 256.
inline uint8_t BlendA(uint8_t a, uint8_t nw, uint8_t old) {
  return static_cast<uint8_t>(BlendMulTable[a][nw] + BlendMulTable[255 - a][old]);
}

// Runs two fades back to back: old to c for a below 128, then c to nw. At a = 127 the rows are 254
// for c and 1 for old; at a = 128 they are 0 for nw and 255 for c, so the halves meet at the plain
// colour. At a = 255 a2 is 254, which leaves row 1 to c.
inline uint8_t BlendC(uint8_t a, uint8_t nw, uint8_t old, uint8_t c) {
  if (a < 128) {
    const uint8_t a2 = static_cast<uint8_t>(2 * a);
    return static_cast<uint8_t>(BlendMulTable[a2][c] + BlendMulTable[255 - a2][old]);
  }
  const uint8_t a2 = static_cast<uint8_t>(2 * (a - 128));
  return static_cast<uint8_t>(BlendMulTable[a2][nw] + BlendMulTable[255 - a2][c]);
}

// Colour bytes in pixel order: blue, green, red.
inline void Channels(ColorRef c, uint8_t out[3]) {
  out[0] = c.B();
  out[1] = c.G();
  out[2] = c.R();
}

}  // namespace

void PixFillColorRef(uint8_t* bits, int32_t bpp, int32_t width, int32_t height, uint32_t stride, ColorRef colour) {
  if (!bits || width <= 0 || height <= 0) return;
  for (int32_t y = 0; y < height; ++y) {
    // The row number is widened before the multiplication, so the offset is worked out in size_t
    // and not in 32 bits.
    uint8_t* row = bits + static_cast<size_t>(y) * stride;
    if (bpp == 8) {
      std::memset(row, colour.R(), static_cast<size_t>(width));
    } else if (bpp == 24) {
      for (int32_t x = 0; x < width; ++x) {
        row[3 * x] = colour.B();
        row[3 * x + 1] = colour.G();
        row[3 * x + 2] = colour.R();
      }
    }
  }
}

// The rows go through memcpy, so the source and destination rectangles must not overlap. Bytes
// beyond rowBytes in each row keep their value.
void WipeCopyRect(uint8_t* dst, const uint8_t* src, uint32_t rowBytes, uint32_t rows, uint32_t stride) {
  if (!rowBytes) return;
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * stride, src + static_cast<size_t>(y) * stride, rowBytes);
}

void WipeStretchX(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, uint32_t stride,
                  uint32_t bytesPerPixel, int32_t bandX, int32_t bandW) {
  if (bandW <= 0) return;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * stride;
    uint8_t* d = dst + static_cast<size_t>(y) * stride + static_cast<size_t>(bandX) * bytesPerPixel;
    for (int32_t j = 0; j < bandW; ++j) {
      // As j stays below bandW, sx stays below width: 640 columns into a band of 160 give sx = 636
      // for the last j, 159. The 64-bit product cannot overflow. A band wider than the picture
      // repeats columns.
      const int32_t sx = static_cast<int32_t>(int64_t{width} * j / bandW);
      std::memcpy(d + static_cast<size_t>(j) * bytesPerPixel, s + static_cast<size_t>(sx) * bytesPerPixel,
                  bytesPerPixel);
    }
  }
}

void WipeStretchY(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, uint32_t stride,
                  uint32_t bytesPerPixel, int32_t bandY, int32_t bandH) {
  if (bandH <= 0) return;
  const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
  for (int32_t j = 0; j < bandH; ++j) {
    // The same mapping for rows: height 480 and bandH 120 take every fourth row, ending at 476.
    // Whole rows are copied, so bandY + j must stay inside dst, and dst must be a separate picture
    // from src.
    const int32_t sy = static_cast<int32_t>(int64_t{height} * j / bandH);
    std::memcpy(dst + static_cast<size_t>(bandY + j) * stride, src + static_cast<size_t>(sy) * stride, rowBytes);
  }
}

void WipeBlendAlpha(uint8_t* dst, const uint8_t* nw, const uint8_t* old, int32_t pixels, int32_t rows, uint32_t stride,
                    uint8_t a) {
  // The channels are treated alike here, so a row is simply pixels * 3 bytes. A negative pixels
  // would turn into a huge count in the cast; callers must pass zero or more.
  const size_t n = static_cast<size_t>(pixels) * 3;
  for (int32_t y = 0; y < rows; ++y) {
    const size_t o = static_cast<size_t>(y) * stride;
    for (size_t i = 0; i < n; ++i) dst[o + i] = BlendA(a, nw[o + i], old[o + i]);
  }
}

void WipeBlendColor(uint8_t* dst, const uint8_t* nw, const uint8_t* old, int32_t pixels, int32_t rows, uint32_t stride,
                    uint8_t a, ColorRef c) {
  uint8_t ch[3];
  // ch has the same order as the bytes of a pixel, so k picks both the picture's channel and the
  // matching part of the colour.
  Channels(c, ch);
  for (int32_t y = 0; y < rows; ++y) {
    const size_t o = static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < pixels; ++x)
      for (int k = 0; k < 3; ++k) {
        const size_t i = o + static_cast<size_t>(x) * 3 + k;
        dst[i] = BlendC(a, nw[i], old[i], ch[k]);
      }
  }
}

namespace {

// Calls blend(i, a, k) for every pixel byte i of a width x height picture, a
// the alpha of the pixel's pattern cell and k its channel.
template <typename Blend>
void ForEachTiledByte(int32_t width, int32_t height, uint32_t stride, const uint8_t* alphas, uint32_t pw, uint32_t ph,
                      Blend blend) {
  // An empty pattern has no cell to read and would make the remainders below divide by zero, so
  // dst is left as it is.
  if (!pw || !ph) return;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* arow = alphas + static_cast<size_t>(static_cast<uint32_t>(y) % ph) * pw;
    const size_t o = static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      // The pattern is anchored at the picture's first pixel: with an 8 x 8 pattern, pixel (19,
      // 10) reads column 3 of row 2. One alpha serves the three bytes of the pixel.
      const uint8_t a = arow[static_cast<uint32_t>(x) % pw];
      for (int k = 0; k < 3; ++k) blend(o + static_cast<size_t>(x) * 3 + k, a, k);
    }
  }
}

}  // namespace

void WipeBlendTiledAlpha(uint8_t* dst, const uint8_t* nw, const uint8_t* old, int32_t width, int32_t height,
                         uint32_t stride, const uint8_t* alphas, uint32_t pw, uint32_t ph) {
  ForEachTiledByte(width, height, stride, alphas, pw, ph,
                   [&](size_t i, uint8_t a, int) { dst[i] = BlendA(a, nw[i], old[i]); });
}

void WipeBlendTiledColor(uint8_t* dst, const uint8_t* nw, const uint8_t* old, int32_t width, int32_t height,
                         uint32_t stride, const uint8_t* alphas, uint32_t pw, uint32_t ph, ColorRef c) {
  uint8_t ch[3];
  Channels(c, ch);
  ForEachTiledByte(width, height, stride, alphas, pw, ph,
                   [&](size_t i, uint8_t a, int k) { dst[i] = BlendC(a, nw[i], old[i], ch[k]); });
}

namespace {

// Pixels whose level is above the threshold are not written, so dst keeps what it held. Calling
// again with a higher threshold therefore adds pixels to those already shown. Here bpp counts
// bytes, while in PixFillColorRef it counts bits.
void PatternCopy(uint8_t* dst, const uint8_t* nw, int32_t width, int32_t height, uint32_t stride, const uint8_t* levels,
                 uint32_t pw, uint32_t ph, uint32_t threshold, size_t bpp) {
  if (!pw || !ph) return;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* lrow = levels + static_cast<size_t>(static_cast<uint32_t>(y) % ph) * pw;
    const size_t o = static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x)
      if (lrow[static_cast<uint32_t>(x) % pw] <= threshold) {
        const size_t i = o + static_cast<size_t>(x) * bpp;
        std::memcpy(dst + i, nw + i, bpp);
      }
  }
}

}  // namespace

void WipePatternCopy8(uint8_t* dst, const uint8_t* nw, int32_t width, int32_t height, uint32_t stride,
                      const uint8_t* levels, uint32_t pw, uint32_t ph, uint32_t threshold) {
  PatternCopy(dst, nw, width, height, stride, levels, pw, ph, threshold, 1);
}

void WipePatternCopy24(uint8_t* dst, const uint8_t* nw, int32_t width, int32_t height, uint32_t stride,
                       const uint8_t* levels, uint32_t pw, uint32_t ph, uint32_t threshold) {
  PatternCopy(dst, nw, width, height, stride, levels, pw, ph, threshold, 3);
}

// Both quotients are rounded down. For p = 100 and v = 200 the weights are 78 and 121, which sum
// to 199. The largest entries are p and 255 - p, so no pair of lookups can exceed 255, and
// weightNew[255] gives p back exactly.
void CrossFadeWeightsFill(CrossFadeWeights* w, uint32_t p) {
  if (p > 255) p = 255;
  for (uint32_t v = 0; v < 256; ++v) {
    w->weightNew[v] = static_cast<uint8_t>(p * v / 255);
    w->weightOld[v] = static_cast<uint8_t>((255 - p) * v / 255);
  }
}

namespace {

constexpr uint64_t kLaneLow = 0x00FF00FF00FF00FFull;

// floor(t / 255) in each 16-bit lane, for lanes up to 255 * 255.
inline uint64_t LanesDiv255(uint64_t t) {
  // Adds 1 and t / 256 to t before dropping the low byte: 509 gives 511 >> 8 = 1, and 510 gives
  // 512 >> 8 = 2. The mask removes bits shifted in from the neighbouring lane. The largest lane,
  // 65025, grows to 65280 and still fits.
  return ((t + 0x0001000100010001ull + ((t >> 8) & kLaneLow)) >> 8) & kLaneLow;
}

// p * v / 255 + (255 - p) * u / 255 for eight bytes at once, two lanes of
// four: no lane carries into the next (each product and each sum stays
// below 65536, and the sum of the two quotients below 256).
inline uint64_t CrossFadeWord(uint64_t nw, uint64_t old, uint64_t p) {
  const uint64_t q = 255 - p;
  // Each product is divided before the sum, as the tables do. Dividing the sum once would differ:
  // p = 100 with both bytes 200 gives 78 + 121 = 199 this way, but 51000 / 255 = 200 the other.
  const uint64_t even = LanesDiv255((nw & kLaneLow) * p) + LanesDiv255((old & kLaneLow) * q);
  const uint64_t odd = LanesDiv255(((nw >> 8) & kLaneLow) * p) + LanesDiv255(((old >> 8) & kLaneLow) * q);
  return even | (odd << 8);
}

}  // namespace

void WipeCrossFadeRun(uint8_t* dst, uint32_t bytes, const uint8_t* nw, const uint8_t* old, const CrossFadeWeights& w) {
  // The tables a step fills are the formula's for p = weightNew[255]: then
  // the run works out the same bytes eight at a time (one memory access a
  // word, where the tables take four a byte). Other tables go byte by byte.
  uint32_t i = 0;
  CrossFadeWeights formula;
  CrossFadeWeightsFill(&formula, w.weightNew[255]);
  // The structure is two byte arrays without padding, so memcmp compares exactly the 512 weights.
  if (std::memcmp(&formula, &w, sizeof formula) == 0) {
    const uint64_t p = w.weightNew[255];
    for (; i + 8 <= bytes; i += 8) {
      uint64_t a, b;
      // memcpy loads the words without asking for aligned pointers. Both are read before the
      // store, so dst may be the same buffer as nw or old.
      std::memcpy(&a, nw + i, 8);
      std::memcpy(&b, old + i, 8);
      const uint64_t r = CrossFadeWord(a, b, p);
      std::memcpy(dst + i, &r, 8);
    }
  }
  // Finishes what the words left over, or does the whole run for other tables. With 20 bytes the
  // words cover 0 to 15 and this loop 16 to 19.
  for (; i < bytes; ++i) dst[i] = static_cast<uint8_t>(w.weightNew[nw[i]] + w.weightOld[old[i]]);
}

// A byte can only index 0 to 255, so the fixed table size makes a range check needless.
void WipeMapBytes(uint8_t* dst, const uint8_t* src, uint32_t bytes, const uint8_t (&table)[256]) {
  for (uint32_t i = 0; i < bytes; ++i) dst[i] = table[src[i]];
}

void WipeMapPixels24(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, uint32_t stride,
                     const uint8_t (&tables)[3][256]) {
  for (int32_t y = 0; y < height; ++y) {
    const size_t o = static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = o + static_cast<size_t>(x) * 3;
      // Each byte is read and replaced at the same index before the next one is touched, so the
      // mapping also works in place.
      dst[i] = tables[0][src[i]];
      dst[i + 1] = tables[1][src[i + 1]];
      dst[i + 2] = tables[2][src[i + 2]];
    }
  }
}

}  // namespace gfx
