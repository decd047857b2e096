// The pixel kernels of the screen transitions. Pictures are top-down rows of
// `stride` bytes; the blending kernels work on 24-bit pixels (blue, green,
// red). Callers keep every rectangle inside its pictures.
#pragma once
#include <cstdint>

#include "gfx/color.h"

namespace gfx {

// 8 bits: every pixel the colour's low byte; 24 bits: blue = colour >> 16,
// green = colour >> 8, red = the low byte. Other depths: nothing.
void PixFillColorRef(uint8_t* bits, int32_t bpp, int32_t width, int32_t height, uint32_t stride, ColorRef colour);

// Copies `rows` rows of `rowBytes` bytes; both pointers at the first byte of
// the rectangle in pictures of the same stride.
void WipeCopyRect(uint8_t* dst, const uint8_t* src, uint32_t rowBytes, uint32_t rows, uint32_t stride);

// Squeezes the whole source picture (width x height) by nearest neighbour
// into the band of columns bandX .. bandX + bandW of dst (band column j takes
// source column width * j / bandW), or of rows bandY .. bandY + bandH.
void WipeStretchX(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, uint32_t stride,
                  uint32_t bytesPerPixel, int32_t bandX, int32_t bandW);
void WipeStretchY(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, uint32_t stride,
                  uint32_t bytesPerPixel, int32_t bandY, int32_t bandH);

// One alpha over a block (each byte; Mul = BlendMulTable):
//   WipeBlendAlpha: d = Mul[a][new] + Mul[255 - a][old]
//   WipeBlendColor (through the colour c): a < 128: Mul[2a][c] + Mul[255 - 2a][old];
//     a >= 128: Mul[2(a - 128)][new] + Mul[255 - 2(a - 128)][c]
// The pointers are at the block's first pixel; rows are pixels x 3 bytes.
void WipeBlendAlpha(uint8_t* dst, const uint8_t* nw, const uint8_t* old, int32_t pixels, int32_t rows, uint32_t stride,
                    uint8_t a);
void WipeBlendColor(uint8_t* dst, const uint8_t* nw, const uint8_t* old, int32_t pixels, int32_t rows, uint32_t stride,
                    uint8_t a, ColorRef c);
// The same over a whole picture, each pixel (x, y) with the alpha of the
// pattern cell (x mod pw, y mod ph) (alphas pw x ph, no padding).
void WipeBlendTiledAlpha(uint8_t* dst, const uint8_t* nw, const uint8_t* old, int32_t width, int32_t height,
                         uint32_t stride, const uint8_t* alphas, uint32_t pw, uint32_t ph);
void WipeBlendTiledColor(uint8_t* dst, const uint8_t* nw, const uint8_t* old, int32_t width, int32_t height,
                         uint32_t stride, const uint8_t* alphas, uint32_t pw, uint32_t ph, ColorRef c);

// Copies from nw every pixel (x, y) whose pattern level at (x mod pw,
// y mod ph) is at most `threshold`.
void WipePatternCopy8(uint8_t* dst, const uint8_t* nw, int32_t width, int32_t height, uint32_t stride,
                      const uint8_t* levels, uint32_t pw, uint32_t ph, uint32_t threshold);
void WipePatternCopy24(uint8_t* dst, const uint8_t* nw, int32_t width, int32_t height, uint32_t stride,
                       const uint8_t* levels, uint32_t pw, uint32_t ph, uint32_t threshold);

// The cross-fade's weight tables for progress p: weightNew[v] = p * v / 255,
// weightOld[v] = (255 - p) * v / 255.
struct CrossFadeWeights {
  uint8_t weightNew[256];
  uint8_t weightOld[256];
};
void CrossFadeWeightsFill(CrossFadeWeights* w, uint32_t p);
// dst[i] = weightNew[nw[i]] + weightOld[old[i]] for `bytes` bytes.
void WipeCrossFadeRun(uint8_t* dst, uint32_t bytes, const uint8_t* nw, const uint8_t* old, const CrossFadeWeights& w);

// dst[i] = table[src[i]] for `bytes` bytes (dst may be src).
void WipeMapBytes(uint8_t* dst, const uint8_t* src, uint32_t bytes, const uint8_t (&table)[256]);
// Per channel over 24-bit pixels: blue through tables[0], green [1], red [2];
// the row padding is left alone.
void WipeMapPixels24(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, uint32_t stride,
                     const uint8_t (&tables)[3][256]);

}  // namespace gfx
