// Fuzz target: BMP files from memory, then the operations a loaded picture
// goes through (conversion, blits, mask computation, save).
#include <cstddef>
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/mask.h"
#include "gfx/palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gfx::Bitmap b;
  if (!gfx::BmpLoadMem(&b, data, size)) return 0;
  gfx::Bitmap dst;
  if (gfx::BmpCreate(0, 24, 16, 16, nullptr, 0, &dst)) {
    gfx::BmpBlt(&dst, -3, -3, 40, 40, &b, 0, 0);
    gfx::BmpBltColorKey(&dst, 0, 0, 16, 16, &b, 1, 1, gfx::ColorRef(0x01000000));
    gfx::MaskPlane m;
    if (gfx::MaskFromBitmap(&m, &b)) {
      gfx::BmpBltMasked(&dst, 0, 0, 16, 16, &b, 0, 0, &m);
      gfx::MaskRelease(&m);
    }
    gfx::BmpRelease(&dst);
  }
  gfx::BmpConvertDepth(b.header.biBitCount == 24 ? 8 : 24, &b);
  gfx::BmpMirror(&b);
  gfx::BmpRelease(&b);
  return 0;
}
