// The pixel blitters of the sprite renderers. Each works on one rectangle
// that the renderer has already clipped; none clips or tests a mode inside
// its pixel loop (each is one template instance over source kind, key and
// per-pixel operation). Source, mask and destination step one pixel per
// pixel, skipped pixels included. An alpha blitter given 255 gives the result
// of its plain twin; the renderers call them only for alpha 1 to 254.
//
// Per channel, d destination, s source (an 8-bit source through its
// palette), c the colour, a the alpha, m the mask byte, Mul / Screen / Dodge
// the blend tables:
//   copy d = s; alpha d = Mul[a][s] + Mul[255-a][d]; half (d>>1) + (s>>1);
//   add min(255, d + s), add alpha min(255, d + Mul[a][s]);
//   sub max(0, d - s), sub alpha max(0, d - Mul[a][s]);
//   key variants skip a source pixel equal to the key (24 bits: 0x00RRGGBB;
//   8 bits: the palette index in the key's low byte);
//   mask: m = 0 skip, else Mul[255-m][d] + Mul[m][s];
//   mask threshold: m > threshold copies, else skip;
//   mask alpha: k = Mul[a][m]; m = 0 or k = 0 skip, else as mask with k;
//   dodge d = Dodge[s][d]; dodge alpha Mul[a][Dodge[s][d]] + Mul[255-a][d];
//   mask dodge: m = 0 skip, m = 255 Dodge[s][d], else
//   Mul[m][Dodge[s][d]] + Mul[255-m][d]; mask dodge alpha: with k for m.
// Checkerboard ("mesh") blitters write only the pixels whose stage x + y is
// odd: pixel (i, j) of the rectangle when (parity + i + j) is odd.
#pragma once
#include <cstdint>

#include "gfx/bitmap.h"

namespace gfx {

struct BltArgs {
  uint8_t* dst = nullptr;
  int32_t dstStride = 0;
  const uint8_t* src = nullptr;
  int32_t srcStride = 0;
  const uint8_t* mask = nullptr;
  int32_t maskStride = 0;
  const RGBQUAD* palette = nullptr;  // 8-bit sources
  uint32_t key = 0;                  // 24 bits 0x00RRGGBB, 8 bits an index
  uint32_t colour = 0;               // boxes and colour through mask, 0x00RRGGBB (8 bits: index)
  uint8_t alpha = 255;
  uint8_t threshold = 127;
  int32_t parity = 0;  // (stage x + stage y) of the first pixel, for checkerboards
  int32_t width = 0;
  int32_t height = 0;
};

using BltFn = void (*)(const BltArgs&);

#define QZ_BLT24_DECLARE(P)              \
  void P(const BltArgs&);                \
  void P##Alpha(const BltArgs&);         \
  void P##Half(const BltArgs&);          \
  void P##Add(const BltArgs&);           \
  void P##AddAlpha(const BltArgs&);      \
  void P##Sub(const BltArgs&);           \
  void P##SubAlpha(const BltArgs&);      \
  void P##Key(const BltArgs&);           \
  void P##KeyAlpha(const BltArgs&);      \
  void P##KeyHalf(const BltArgs&);       \
  void P##KeyAdd(const BltArgs&);        \
  void P##KeyAddAlpha(const BltArgs&);   \
  void P##KeySub(const BltArgs&);        \
  void P##KeySubAlpha(const BltArgs&);   \
  void P##Mask(const BltArgs&);          \
  void P##MaskThreshold(const BltArgs&); \
  void P##MaskAlpha(const BltArgs&);     \
  void P##Dodge(const BltArgs&);         \
  void P##DodgeAlpha(const BltArgs&);    \
  void P##MaskDodge(const BltArgs&);     \
  void P##MaskDodgeAlpha(const BltArgs&);

// 24-bit stage from a 24-bit source, and from an 8-bit source through its palette.
QZ_BLT24_DECLARE(Blt24)
QZ_BLT24_DECLARE(BltPal24)
#undef QZ_BLT24_DECLARE

// 8-bit stage from an 8-bit source: the index is copied where the rule allows.
void Blt8to8(const BltArgs&);
void Blt8to8Key(const BltArgs&);
void Blt8to8Mesh(const BltArgs&);
void Blt8to8MeshKey(const BltArgs&);
void Blt8to8MaskThreshold(const BltArgs&);
// The masked blend has no 8-bit form: it draws nothing.
void BltMask8(const BltArgs&);

// Boxes of colour c.
void BltBoxFill8(const BltArgs&);
void BltBoxXor8(const BltArgs&);
void BltBoxMesh8(const BltArgs&);
void BltBoxFill24(const BltArgs&);
void BltBoxXor24(const BltArgs&);
void BltBoxHalf24(const BltArgs&);
void BltBoxAdd24(const BltArgs&);
void BltBoxSub24(const BltArgs&);
void BltBoxScreen24(const BltArgs&);  // d = Screen[c][d]
void BltBoxMul24(const BltArgs&);     // d = Mul[c][d]

// Colour c through a mask onto 24 bits: m = 0 skip, else Mul[255-m][d] + Mul[m][c].
void BltColorThroughMask24(const BltArgs&);

}  // namespace gfx
