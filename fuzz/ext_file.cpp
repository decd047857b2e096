// The container's file reader, as the engine loads pictures, data and sounds
// from an archive file: a fuzzed file, at offset 0 and behind a few bytes of
// something else (the first input byte gives that offset).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/globalmem.h"
#include "fuzz_file.h"
#include "pack/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t offset = data[0] % 8;
  std::vector<uint8_t> image(offset, 0x5A);
  image.insert(image.end(), data + 1, data + size);
  FuzzFile file(image.data(), image.size());
  if (!file.Ok()) return 0;
  const char* path = file.Path().c_str();

  plat::MemHandle h = 0;
  uint32_t got = 0;
  if (pack::ExtLoadData(&h, &got, path, offset)) base::GlobalFreeAll(h);
  pack::WaveData wave;
  if (pack::ExtLoadWave(&wave, path, offset)) {
    base::GlobalFreeAll(wave.format);
    base::GlobalFreeAll(wave.samples);
  }
  gfx::Bitmap bmp;
  gfx::MaskPlane mask;
  uint8_t header[pack::kExtImageHeaderSize];
  if (pack::ExtLoadBitmapFile(&bmp, &mask, 1, path, offset, header)) {
    gfx::BmpRelease(&bmp);
    gfx::MaskRelease(&mask);
  }
  pack::ExtFileReader r;
  if (pack::ExtOpenFile(path, nullptr, offset, &r) == base::LERR_NONE) {
    for (uint8_t id : {2, 16, 17, 18, 19, 32, 33}) {
      plat::MemHandle item = 0;
      if (pack::ExtGetItemFile(&item, nullptr, &r, id) == base::LERR_NONE) base::GlobalFreeAll(item);
    }
    pack::ExtCloseFile(&r);
  }
  return 0;
}
