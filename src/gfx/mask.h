// Alpha-mask planes: 8-bit coverage, one byte per pixel, 0 transparent and
// 255 opaque, rows top-down of the width rounded up to 4. A plane of a
// picture has the picture's width and height, so the same pixel positions;
// a plane's origin is always (0, 0).
//
// The plane-to-plane operations take (destination, dx, dy, w, h, source, sx,
// sy): the source rectangle is cut to the source plane, moved to the
// destination by (dx - sx, dy - sy) and cut to the destination plane.
#pragma once
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/color.h"
#include "platform/memory.h"

namespace gfx {

struct MaskPlane {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t bytesPerPixel = 0;  // always 1
  uint32_t stride = 0;
  uint32_t imageSize = 0;
  plat::MemHandle bytes = 0;
  uint8_t* locked = nullptr;  // kept by MaskLock
};

// A new plane of width x height with every byte (also past the width) set to
// `value`. 0 when the size is not positive or the block cannot be had.
int MaskCreate(MaskPlane* mask, int32_t width, int32_t height, uint8_t value);
// Frees the block and zeroes the record; null does nothing.
void MaskRelease(MaskPlane* mask);
uint8_t* MaskLock(MaskPlane* mask);
// 1 while the block stays locked, else 0 (then `locked` is cleared); 0 and
// nothing done when no pointer is kept.
int MaskUnlock(MaskPlane* mask);

// Hands a block (for instance a decoded alpha item) to an empty record as a
// plane of width x height. Refuses (0) a null or non-empty record, a size
// that is not positive, or a block smaller than the plane; the caller then
// keeps the block.
int MaskAdoptBytes(MaskPlane* mask, int32_t width, int32_t height, plat::MemHandle block);

// When the picture has 8 bits and a gray ramp palette (entry i is (i, i, i)),
// the plane takes over its pixel block (and lock) without copying and the
// picture's handle and lock pointer are cleared, so releasing the picture
// afterwards frees nothing twice. Else 0 and nothing changes.
int MaskFromGrayBitmap(MaskPlane* mask, Bitmap* bmp);
// A plane computed from an 8- or 24-bit picture: the luminance of each pixel,
// a gray palette entry its own value. Other depths 0.
int MaskFromBitmap(MaskPlane* mask, Bitmap* bmp);
// A copy with a block of its own.
int MaskDuplicate(MaskPlane* dst, MaskPlane* src);

void MaskBlt(MaskPlane* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, MaskPlane* src, int32_t sx, int32_t sy);
// d = level * s / 255
void MaskBltScaled(MaskPlane* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, MaskPlane* src, int32_t sx, int32_t sy,
                   uint8_t level);
// d = max(d, s)
void MaskBltMax(MaskPlane* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, MaskPlane* src, int32_t sx, int32_t sy);
// d = min(255, d + s)
void MaskBltAdd(MaskPlane* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, MaskPlane* src, int32_t sx, int32_t sy);

// BmpBltAlphaPlane with the plane as the source's alpha, when the plane has
// the source's width and height; else nothing.
void BmpBltMasked(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx, int32_t sy,
                  MaskPlane* mask);
// Paints a colour into a picture through the plane window (mx, my, w, h),
// placed at (dx, dy): 8 bits the colour's low byte (an index) where m >= 128;
// 24 bits each channel Mul(255 - m, d) + Mul(m, c) where m > 0.
void BmpPaintMasked(Bitmap* bmp, int32_t dx, int32_t dy, int32_t w, int32_t h, MaskPlane* mask, int32_t mx, int32_t my,
                    ColorRef colour);

// Planes from a key colour: 255 where the picture's pixel differs from the
// key; where it equals the key 0 (MaskFromColorKey) or the byte is left
// (MaskAddColorKey). 8-bit pictures compare their palette colours.
void MaskFromColorKey(MaskPlane* mask, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* bmp, int32_t sx,
                      int32_t sy, ColorRef key);
void MaskAddColorKey(MaskPlane* mask, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* bmp, int32_t sx, int32_t sy,
                     ColorRef key);

// Flips the plane left to right.
void MaskMirror(MaskPlane* mask);

}  // namespace gfx
