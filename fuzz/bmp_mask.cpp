// A picture and its mask picture ("...M.BMP") from memory, the plane made as
// the engine's bitmap slots make it (taken over from a gray picture, else
// computed), then the plane operations with the picture, whatever the two
// sizes. The first two input bytes give the length of the picture's file;
// the mask's file is the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/mask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t first = std::min<size_t>(size - 2, data[0] | size_t{data[1]} << 8);
  const uint8_t* picFile = data + 2;
  const uint8_t* maskFile = picFile + first;
  gfx::Bitmap pic, maskPic;
  if (!gfx::BmpLoadMem(&pic, picFile, first)) return 0;
  gfx::MaskPlane plane;
  bool hasPlane = false;
  if (gfx::BmpLoadMem(&maskPic, maskFile, size - 2 - first)) {
    hasPlane = gfx::MaskFromGrayBitmap(&plane, &maskPic) || gfx::MaskFromBitmap(&plane, &maskPic);
    gfx::BmpRelease(&maskPic);  // frees nothing when the plane took the pixels
  } else {
    hasPlane = gfx::MaskCreate(&plane, pic.width, pic.height, 255) != 0;
  }
  if (hasPlane) {
    gfx::Bitmap dst;
    if (gfx::BmpCreate(0, 24, 16, 16, nullptr, 0, &dst)) {
      gfx::BmpBltMasked(&dst, -2, -2, 40, 40, &pic, 0, 0, &plane);
      gfx::BmpRelease(&dst);
    }
    gfx::BmpPaintMasked(&pic, -1, -1, pic.width + 2, pic.height + 2, &plane, 0, 0, gfx::ColorRef(0x00FF8040));
    gfx::MaskPlane other;
    if (gfx::MaskCreate(&other, pic.width, pic.height, 100)) {
      gfx::MaskBlt(&other, 1, 1, plane.width, plane.height, &plane, 0, 0);
      gfx::MaskBltMax(&plane, 0, 0, other.width, other.height, &other, 1, 0);
      gfx::MaskBltAdd(&other, -1, 0, plane.width, plane.height, &plane, 0, 1);
      gfx::MaskBltScaled(&plane, 0, 0, other.width, other.height, &other, 0, 0, 128);
      gfx::MaskRelease(&other);
    }
    gfx::MaskFromColorKey(&plane, 0, 0, pic.width, pic.height, &pic, 0, 0, gfx::ColorRef(0));
    gfx::MaskAddColorKey(&plane, 1, 1, pic.width, pic.height, &pic, 0, 0, gfx::ColorRef(0x00FFFFFF));
    gfx::MaskMirror(&plane);
    gfx::MaskPlane copy;
    if (gfx::MaskDuplicate(&copy, &plane)) gfx::MaskRelease(&copy);
    gfx::MaskRelease(&plane);
  }
  gfx::BmpRelease(&pic);
  return 0;
}
