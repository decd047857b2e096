// BMP files read from a file, at offset 0 and inside a larger file (the
// first input byte gives the offset), as the engine reads loose pictures.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_file.h"
#include "gfx/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t offset = data[0] % 8;
  std::vector<uint8_t> image(offset, 0xA5);
  image.insert(image.end(), data + 1, data + size);
  FuzzFile file(image.data(), image.size());
  if (!file.Ok()) return 0;
  gfx::Bitmap b;
  if (gfx::BmpLoad(&b, file.Path().c_str(), offset)) gfx::BmpRelease(&b);
  return 0;
}
