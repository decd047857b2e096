// Container parsing and loading from memory, as the engine loads pictures and
// data from an archive image.
#include <cstddef>
#include <cstdint>

#include "base/globalmem.h"
#include "pack/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pack::ExtMemReader r;
  if (pack::ExtOpenMem(data, size, 0, &r) != base::LERR_NONE) return 0;
  // Keep the fuzzer's own memory limit out of the way: huge decoded sizes are
  // legal and only cost memory.
  for (const pack::ExtEntry& e : pack::ExtEntries(r.head, r.directory))
    if (e.decodedSize > (16u << 20)) return 0;
  for (uint8_t id : {2, 16, 17, 18, 19, 32, 33}) {
    plat::MemHandle h = 0;
    if (pack::ExtGetItemMem(&h, nullptr, &r, id) == base::LERR_NONE) base::GlobalFreeAll(h);
  }
  gfx::Bitmap bmp;
  gfx::MaskPlane mask;
  if (pack::ExtLoadBitmapMem(&bmp, &mask, 1, data, size, 0, nullptr)) {
    gfx::BmpRelease(&bmp);
    gfx::MaskRelease(&mask);
  }
  return 0;
}
