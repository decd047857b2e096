// Blits between Bitmaps, rectangle fills, the horizontal mirror, box-blur
// filters and plain-memory DIB sections.
//
// Every blit takes (destination, dx, dy, w, h, source, sx, sy) in the
// pictures' own coordinates: the source rectangle is cut to the source's
// extent (origin .. origin + size), moved to the destination and cut to the
// destination's extent; an empty result does nothing. Blits work on 8- and
// 24-bit pictures; other depths as each says. Colour keys and fill colours
// are ColorRef (0x00BBGGRR); for 8-bit pictures a fill colour is the palette
// index in the low byte.
#pragma once
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/color.h"
#include "platform/window.h"

namespace gfx {

// The result of clipping a blit: memory coordinates (origin subtracted) of
// the first destination and source pixel, and the size.
struct BltClip {
  int32_t dx, dy, sx, sy, w, h;
};
// Clips a rectangle move between two extents given as (x0, y0, width,
// height); false when nothing is left.
bool BltClipRects(int32_t dstX0, int32_t dstY0, int32_t dstW, int32_t dstH, int32_t dx, int32_t dy, int32_t w,
                  int32_t h, int32_t srcX0, int32_t srcY0, int32_t srcW, int32_t srcH, int32_t sx, int32_t sy,
                  BltClip& out);
// The same between two pictures' extents.
bool BmpClipBlt(const Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, const Bitmap* src, int32_t sx,
                int32_t sy, BltClip& out);

// Copy with depth conversion: 8 -> 8 the index, 8 -> 24 the palette colour,
// 24 -> 8 the blue byte, 24 -> 24 the pixel; 16 and 32 bits copy the leading
// bytes the two depths share; pictures below 8 bits are left alone.
void BmpBlt(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx, int32_t sy);

// Copy that skips source pixels equal to the key. From an 8-bit source a key
// whose high byte is 0x01 names a palette index; any other key is compared
// with each palette entry's colour (an entry whose reserved byte is not 0
// never matches). From a 24-bit source the key's low 24 bits are compared
// with the pixel. Other source depths copy as BmpBlt.
void BmpBltColorKey(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx, int32_t sy,
                    ColorRef key);

// Blend through an alpha plane of the source's size (one byte per source
// pixel, rows of the source width rounded up to 4; 0 transparent, 255
// opaque). 24 -> 24 and 8 -> 24: (s * a + d * (255 - a)) / 255, truncating;
// 8 -> 8: the index where a >= 128; other depths nothing.
void BmpBltAlphaPlane(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx, int32_t sy,
                      const uint8_t* alpha);

// Blend through the luminance of an 8- or 24-bit mask picture of the source's
// size; to 8 bits from 8 bits the index where the luminance is above 127.
void BmpBltMaskBitmap(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx, int32_t sy,
                      Bitmap* mask);

// Fills a rectangle of raw pixels: 1 byte per pixel the low byte of the
// colour, 3 bytes its blue, green, red; any other size nothing. The caller
// keeps the rectangle inside the pixels (negative sizes do nothing).
void PixFillRect(uint8_t* bits, ColorRef colour, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t stride,
                 uint32_t bytesPerPixel);
// Fills a rectangle of a picture (memory coordinates), cut to the picture.
void BmpFillRect(Bitmap* bmp, ColorRef colour, int32_t x, int32_t y, int32_t w, int32_t h);

// Flips an 8- or 24-bit picture left to right; 1, or 0 for other depths, a
// null picture or a failed lock.
int BmpMirror(Bitmap* bmp);

// Box blur: mode < 1 does nothing (1); 1 the 3x3 filter, 2 and above 5x5;
// `passes` times. 24-bit pictures per channel, 8-bit as one plane. 0 for
// other depths, a null picture or a failed lock.
int BmpBlur(int32_t mode, int32_t passes, Bitmap* bmp);

// The filters on raw pixels: the mean of the window cut to the picture,
// truncating. 3x3 needs width and height of at least 4, 5x5 at least 6;
// smaller pictures, rows that do not fit imageSize and a failed temporary
// allocation leave the pixels unchanged (0). 1 when filtered.
int PixBlur3x3Rgb(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize, uint8_t* bits);
int PixBlur5x5Rgb(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize, uint8_t* bits);
int PixBlur3x3Plane(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize, uint8_t* bits);
int PixBlur5x5Plane(int32_t passes, int32_t width, int32_t height, uint32_t stride, uint32_t imageSize, uint8_t* bits);

// A top-down 8- or 24-bit pixel surface in a locked memory block.
struct DibSection {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bpp = 0;
  uint16_t bytesPerPixel = 0;
  uint32_t stride = 0;
  uint32_t imageSize = 0;
  plat::MemHandle section = 0;
  uint8_t* bits = nullptr;
};
constexpr int32_t kDibPelsPerMeter = 2835;
// 1, or 0 for another depth, a bad size or no memory (the record zeroed).
int DibSectionCreate(plat::Hwnd hwnd, int32_t width, int32_t height, int32_t bpp, DibSection* dib);
void DibSectionRelease(DibSection* dib);

}  // namespace gfx
