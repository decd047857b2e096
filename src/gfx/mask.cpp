// Alpha-mask planes and their operations.
#include "gfx/mask.h"

#include <algorithm>
#include <cstring>

#include "base/globalmem.h"
#include "gfx/blit.h"
#include "gfx/palette.h"
#include "gfx/render_blit.h"

namespace gfx {
namespace {

// a * b / 255, truncating: the multiply table's rule. Kept in one place so
// it can be pointed at the shared table.
inline uint8_t MaskMul(uint32_t a, uint32_t b) {
  // Adding 1 and the high byte before the shift gives the exact floor of x / 255 for products of
  // two bytes. For 255 * 255, x is 65025, and (65025 + 1 + 254) >> 8 is 255, so full coverage
  // stays full; a plain x >> 8 would give 254.
  const uint32_t x = a * b;
  return static_cast<uint8_t>((x + 1 + (x >> 8)) >> 8);
}

// Width 5 gives 8. A negative width would wrap to a huge value, so callers reject sizes that are
// not positive first.
uint32_t PlaneStride(int32_t width) { return (static_cast<uint32_t>(width) + 3) & ~3u; }

// Scoped access to a plane's bytes by the same rule as BmpPixels.
class MaskBytes {
 public:
  // A plane kept locked by MaskLock is read through its stored pointer and stays locked
  // afterwards. Otherwise the block is locked here, and own_ is set only when that worked, so the
  // destructor undoes exactly the lock this object took.
  explicit MaskBytes(const MaskPlane* m) {
    if (!m) return;
    if (m->locked) {
      data_ = m->locked;
    } else if (m->bytes) {
      data_ = static_cast<uint8_t*>(plat::MemLock(m->bytes));
      if (data_) own_ = m->bytes;
    }
  }
  ~MaskBytes() {
    if (own_) plat::MemUnlock(own_);
  }
  // A copy would unlock the same block a second time.
  MaskBytes(const MaskBytes&) = delete;
  MaskBytes& operator=(const MaskBytes&) = delete;
  uint8_t* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  uint8_t* data_ = nullptr;
  plat::MemHandle own_ = 0;
};

// Shared frame of the plane-to-plane operations: it clips once, then hands op one run of c.w bytes
// per row. op therefore needs no bounds checks and never sees the padding past the width.
template <typename Op>
void PlaneOp(MaskPlane* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, MaskPlane* src, int32_t sx, int32_t sy,
             Op op) {
  if (!dst || !src) return;
  BltClip c;
  // With dx = -3, sx = 0 and w = 10 on planes wide enough, the first three source columns fall off
  // the left edge: c.dx is 0, c.sx is 3 and c.w is 7.
  if (!BltClipRects(0, 0, dst->width, dst->height, dx, dy, w, h, 0, 0, src->width, src->height, sx, sy, c)) return;
  MaskBytes sp(src), dp(dst);
  if (!sp || !dp) return;
  for (int32_t y = 0; y < c.h; ++y) {
    uint8_t* d = dp.data() + static_cast<size_t>(c.dy + y) * dst->stride + c.dx;
    const uint8_t* s = sp.data() + static_cast<size_t>(c.sy + y) * src->stride + c.sx;
    op(d, s, c.w);
  }
}

// Common body of MaskFromColorKey and MaskAddColorKey; clearKey decides what happens to a byte
// whose pixel equals the key.
void ColorKeyPlane(MaskPlane* mask, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* bmp, int32_t sx, int32_t sy,
                   ColorRef key, bool clearKey) {
  if (!mask || !bmp) return;
  const int bpp = bmp->header.biBitCount;
  if (bpp != 8 && bpp != 24) return;
  BltClip c;
  // The picture brings its own origin into the clipping, while the plane's is fixed at (0, 0).
  if (!BltClipRects(0, 0, mask->width, mask->height, dx, dy, w, h, bmp->originX, bmp->originY, bmp->width, bmp->height,
                    sx, sy, c))
    return;
  BmpPixels sp(bmp);
  MaskBytes mp(mask);
  if (!sp || !mp) return;
  // Palette colours are compared once here, so the pixel loop needs a single lookup. Several
  // entries with the key's colour all count as key.
  bool isKey[256] = {};
  if (bpp == 8)
    for (int i = 0; i < 256; ++i) {
      const RGBQUAD& q = bmp->palette[i];
      isKey[i] = q.rgbBlue == key.B() && q.rgbGreen == key.G() && q.rgbRed == key.R();
    }
  for (int32_t y = 0; y < c.h; ++y) {
    uint8_t* d = mp.data() + static_cast<size_t>(c.dy + y) * mask->stride + c.dx;
    // The row pointer leaves out c.sx because a pixel is one or three bytes wide; px carries the
    // offset instead.
    const uint8_t* s = sp.data() + static_cast<size_t>(c.sy + y) * bmp->stride;
    for (int32_t x = 0; x < c.w; ++x) {
      const int32_t px = c.sx + x;
      const bool k =
          bpp == 8 ? isKey[s[px]] : (s[3 * px] == key.B() && s[3 * px + 1] == key.G() && s[3 * px + 2] == key.R());
      // A differing pixel is written in both modes. With clearKey false, a key pixel over a byte
      // of 40 leaves it at 40.
      if (!k)
        d[x] = 255;
      else if (clearKey)
        d[x] = 0;
    }
  }
}

}  // namespace

// The record is reset before the size is checked, so a failure leaves it empty. A block it still
// holds would be lost, so release it first.
int MaskCreate(MaskPlane* mask, int32_t width, int32_t height, uint8_t value) {
  if (!mask) return 0;
  *mask = MaskPlane{};
  if (width <= 0 || height <= 0) return 0;
  // The product is taken in 64 bits so that the limit test works: 65536 x 65536 would wrap to 0 in
  // 32 bits and pass.
  const uint64_t size = uint64_t{PlaneStride(width)} * static_cast<uint64_t>(height);
  if (size > 0xFFFFFFFFu) return 0;
  const plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, static_cast<size_t>(size));
  if (!h) return 0;
  void* p = plat::MemLock(h);
  if (!p) {
    plat::MemFree(h);
    return 0;
  }
  std::memset(p, value, static_cast<size_t>(size));
  plat::MemUnlock(h);
  // The record is filled in only after the block has been allocated and set, so it never describes
  // a block that is not there.
  mask->width = width;
  mask->height = height;
  mask->bytesPerPixel = 1;
  mask->stride = PlaneStride(width);
  mask->imageSize = static_cast<uint32_t>(size);
  mask->bytes = h;
  return 1;
}

void MaskRelease(MaskPlane* mask) {
  if (!mask) return;
  base::GlobalFreeAll(mask->bytes);
  *mask = MaskPlane{};
}

uint8_t* MaskLock(MaskPlane* mask) {
  if (!mask || !mask->bytes) return nullptr;
  auto* p = static_cast<uint8_t*>(plat::MemLock(mask->bytes));
  // The pointer is stored only on success. While it is kept, MaskBytes uses it instead of taking
  // another lock.
  if (p) mask->locked = p;
  return p;
}

int MaskUnlock(MaskPlane* mask) {
  if (!mask || !mask->locked) return 0;
  // A nonzero result means another lock is still held, so the stored pointer stays in use until
  // the last one is given back.
  if (plat::MemUnlock(mask->bytes)) return 1;
  mask->locked = nullptr;
  return 0;
}

int MaskAdoptBytes(MaskPlane* mask, int32_t width, int32_t height, plat::MemHandle block) {
  if (!mask || mask->bytes || !block || width <= 0 || height <= 0) return 0;
  const uint64_t size = uint64_t{PlaneStride(width)} * static_cast<uint64_t>(height);
  // A 5 x 3 plane needs 8 * 3 = 24 bytes. A larger block is accepted, but imageSize records only
  // the plane's own bytes.
  if (size > 0xFFFFFFFFu || plat::MemSize(block) < size) return 0;
  *mask = MaskPlane{};
  mask->width = width;
  mask->height = height;
  mask->bytesPerPixel = 1;
  mask->stride = PlaneStride(width);
  mask->imageSize = static_cast<uint32_t>(size);
  mask->bytes = block;
  return 1;
}

int MaskFromGrayBitmap(MaskPlane* mask, Bitmap* bmp) {
  if (!mask || !bmp || bmp->header.biBitCount != 8 || !bmp->pixels) return 0;
  // Only when entry i is the gray i does a pixel's index equal its coverage, which lets the bytes
  // be used unconverted. All 256 entries must match, even ones no pixel uses.
  for (int i = 0; i < 256; ++i) {
    const RGBQUAD& q = bmp->palette[i];
    if (q.rgbBlue != i || q.rgbGreen != i || q.rgbRed != i) return 0;
  }
  // The fields are overwritten without freeing a block the plane already has, so it should come in
  // empty.
  mask->width = bmp->width;
  mask->height = bmp->height;
  mask->bytesPerPixel = bmp->bytesPerPixel;
  mask->stride = bmp->stride;
  mask->imageSize = bmp->imageSize;
  mask->bytes = bmp->pixels;
  mask->locked = bmp->locked;
  // The block has one owner now.
  bmp->pixels = 0;
  bmp->locked = nullptr;
  return 1;
}

int MaskFromBitmap(MaskPlane* mask, Bitmap* bmp) {
  if (!mask || !bmp) return 0;
  const int bpp = bmp->header.biBitCount;
  if (bpp != 8 && bpp != 24) return 0;
  BmpPixels sp(bmp);
  if (!sp) return 0;
  // tmp serves to get an 8-bit block with a picture's row layout. On success that block passes to
  // the plane, so tmp is released only on the failure path.
  Bitmap tmp;
  if (!BmpCreate(0, 8, bmp->width, bmp->height, nullptr, 0, &tmp)) return 0;
  auto* d = static_cast<uint8_t*>(plat::MemLock(tmp.pixels));
  if (!d) {
    BmpRelease(&tmp);
    return 0;
  }
  // Filled and read only for 8-bit pictures: each palette entry is converted once, and gray
  // entries skip the weighted sum.
  uint8_t table[256];
  if (bpp == 8)
    for (int i = 0; i < 256; ++i) {
      const RGBQUAD& q = bmp->palette[i];
      table[i] =
          (q.rgbBlue == q.rgbGreen && q.rgbGreen == q.rgbRed) ? q.rgbBlue : Luma(q.rgbBlue, q.rgbGreen, q.rgbRed);
    }
  for (int32_t y = 0; y < bmp->height; ++y) {
    const uint8_t* s = sp.data() + static_cast<size_t>(y) * bmp->stride;
    uint8_t* o = d + static_cast<size_t>(y) * tmp.stride;
    if (bpp == 8) {
      for (int32_t x = 0; x < bmp->width; ++x) o[x] = table[s[x]];
    } else {
      for (int32_t x = 0; x < bmp->width; ++x) o[x] = Luma(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
    }
  }
  plat::MemUnlock(tmp.pixels);
  *mask = MaskPlane{};
  // The plane is written last, so a failure above leaves it as it was.
  mask->width = tmp.width;
  mask->height = tmp.height;
  mask->bytesPerPixel = 1;
  mask->stride = tmp.stride;
  mask->imageSize = tmp.imageSize;
  mask->bytes = tmp.pixels;
  return 1;
}

// dst must be a different record from src, because it is cleared before src is read.
int MaskDuplicate(MaskPlane* dst, MaskPlane* src) {
  if (!dst || !src) return 0;
  *dst = MaskPlane{};
  MaskBytes sp(src);
  if (!sp) return 0;
  const plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, src->imageSize);
  if (!h) return 0;
  void* p = plat::MemLock(h);
  if (!p) {
    plat::MemFree(h);
    return 0;
  }
  if (src->imageSize) std::memcpy(p, sp.data(), src->imageSize);
  plat::MemUnlock(h);
  *dst = *src;
  // The record copy also brought over the source's handle and lock pointer. Both are replaced, or
  // two records would own one block.
  dst->bytes = h;
  dst->locked = nullptr;
  return 1;
}

void MaskBlt(MaskPlane* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, MaskPlane* src, int32_t sx, int32_t sy) {
  // memmove allows the two runs of a row to overlap, as when a plane is shifted sideways within
  // itself.
  PlaneOp(dst, dx, dy, w, h, src, sx, sy,
          [](uint8_t* d, const uint8_t* s, int32_t n) { std::memmove(d, s, static_cast<size_t>(n)); });
}

void MaskBltScaled(MaskPlane* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, MaskPlane* src, int32_t sx, int32_t sy,
                   uint8_t level) {
  PlaneOp(dst, dx, dy, w, h, src, sx, sy, [level](uint8_t* d, const uint8_t* s, int32_t n) {
    // Overwrites d instead of blending with it. Level 128 turns 200 into 100; level 255 copies
    // unchanged and level 0 clears.
    for (int32_t i = 0; i < n; ++i) d[i] = MaskMul(level, s[i]);
  });
}

void MaskBltMax(MaskPlane* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, MaskPlane* src, int32_t sx, int32_t sy) {
  PlaneOp(dst, dx, dy, w, h, src, sx, sy, [](uint8_t* d, const uint8_t* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) d[i] = std::max(d[i], s[i]);
  });
}

void MaskBltAdd(MaskPlane* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, MaskPlane* src, int32_t sx, int32_t sy) {
  PlaneOp(dst, dx, dy, w, h, src, sx, sy, [](uint8_t* d, const uint8_t* s, int32_t n) {
    // The sum is formed as int, so 200 + 100 is 300 and is cut to 255 before it is narrowed.
    for (int32_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(std::min(255, d[i] + s[i]));
  });
}

void BmpBltMasked(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* src, int32_t sx, int32_t sy,
                  MaskPlane* mask) {
  if (!dst || !src || !mask) return;
  // Only a bare byte pointer is passed on, without the plane's size, so the match is checked here.
  if (mask->width != src->width || mask->height != src->height) return;
  MaskBytes mp(mask);
  if (!mp) return;
  BmpBltAlphaPlane(dst, dx, dy, w, h, src, sx, sy, mp.data());
}

void BmpPaintMasked(Bitmap* bmp, int32_t dx, int32_t dy, int32_t w, int32_t h, MaskPlane* mask, int32_t mx, int32_t my,
                    ColorRef colour) {
  if (!bmp || !mask) return;
  const int bpp = bmp->header.biBitCount;
  if (bpp != 8 && bpp != 24) return;
  BltClip c;
  // The picture is the destination, with its own origin; the plane takes the source's place.
  if (!BltClipRects(bmp->originX, bmp->originY, bmp->width, bmp->height, dx, dy, w, h, 0, 0, mask->width, mask->height,
                    mx, my, c))
    return;
  BmpPixels dp(bmp);
  MaskBytes mp(mask);
  if (!dp || !mp) return;
  const uint8_t* m0 = mp.data() + static_cast<size_t>(c.sy) * mask->stride + c.sx;
  if (bpp == 24) {
    // The sprites' colour-through-mask blitter does exactly this.
    BltArgs a;
    a.dst = dp.data() + static_cast<size_t>(c.dy) * bmp->stride + static_cast<size_t>(c.dx) * 3;
    a.dstStride = static_cast<int32_t>(bmp->stride);
    a.mask = m0;
    a.maskStride = static_cast<int32_t>(mask->stride);
    // Only the three colour bytes are passed on; the top byte is cleared.
    a.colour = ToRgb(colour).value & 0x00FFFFFFu;
    a.width = c.w;
    a.height = c.h;
    BltColorThroughMask24(a);
    return;
  }
  // Palette indices cannot be mixed, so coverage becomes a hard threshold: 127 leaves the pixel
  // and 128 writes the index carried in the colour's low byte.
  for (int32_t y = 0; y < c.h; ++y) {
    const uint8_t* m = m0 + static_cast<size_t>(y) * mask->stride;
    uint8_t* d = dp.data() + static_cast<size_t>(c.dy + y) * bmp->stride + c.dx;
    for (int32_t x = 0; x < c.w; ++x)
      if (m[x] >= 128) d[x] = colour.R();
  }
}

void MaskFromColorKey(MaskPlane* mask, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* bmp, int32_t sx,
                      int32_t sy, ColorRef key) {
  ColorKeyPlane(mask, dx, dy, w, h, bmp, sx, sy, key, true);
}

void MaskAddColorKey(MaskPlane* mask, int32_t dx, int32_t dy, int32_t w, int32_t h, Bitmap* bmp, int32_t sx, int32_t sy,
                     ColorRef key) {
  // Repeated calls over the same area accumulate: a byte becomes 255 as soon as one picture
  // differs from its key there.
  ColorKeyPlane(mask, dx, dy, w, h, bmp, sx, sy, key, false);
}

void MaskMirror(MaskPlane* mask) {
  if (!mask) return;
  MaskBytes mp(mask);
  if (!mp) return;
  for (int32_t y = 0; y < mask->height; ++y) {
    uint8_t* row = mp.data() + static_cast<size_t>(y) * mask->stride;
    // Only the visible width is reversed. With width 5 and stride 8, bytes 0 and 4 swap and
    // padding bytes 5 to 7 stay; reversing the whole stride would move padding into the picture.
    std::reverse(row, row + mask->width);
  }
}

}  // namespace gfx
