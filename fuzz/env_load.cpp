// The settings reader over any bytes, with game blocks of several sizes: a
// refused image leaves fields and block alone, a taken one writes back as the
// same bytes, and the range rules always give values in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "engine/settings.h"

namespace {

constexpr size_t kBlockSizes[] = {52, 0, 1, 4, 300};

bool InRange(const engine::EnvFields& f) {
  auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  return in(f.messageSpeed, 0, 2) && in(f.ctrlSkip, 0, 1) && in(f.autoWaitBase, 0, 5000) &&
         in(f.autoWaitChar, 0, 500) && in(f.masterVolume, 0, 15) && in(f.bgmVolume, 0, 15) &&
         in(f.voiceVolume, 0, 15) && in(f.seVolume, 0, 15) && in(f.movieVolume, 0, 15) && in(f.bgmMode, 0, 2) &&
         in(f.voiceOff, 0, 1) && in(f.seOff, 0, 1) && in(f.cursorPosControl, 0, 1) && in(f.saverMode, 1, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t blockSize = kBlockSizes[data[0] % std::size(kBlockSizes)];
  const std::span<const uint8_t> image(data + 1, size - 1);
  std::vector<uint8_t> block(blockSize, 0xA5);
  const std::vector<uint8_t> before = block;
  engine::EnvFields f;
  f.messageSpeed = 77;
  const engine::EnvParseResult r = engine::EnvParse(image, f, block);
  switch (r) {
    case engine::EnvParseResult::Foreign:
      if (block != before || f.messageSpeed != 77) std::abort();
      break;
    case engine::EnvParseResult::Version:
      if (f.messageSpeed != 77) std::abort();
      break;
    case engine::EnvParseResult::Taken: {
      // Field by field and back: the same bytes as far as the block reaches.
      const std::vector<uint8_t> out = engine::EnvImage(f, block);
      const size_t whole = engine::kEnvUserOffset + blockSize;
      if (image.size() >= whole && std::memcmp(out.data(), image.data(), whole) != 0) std::abort();
      if (image.size() < whole && std::memcmp(out.data(), image.data(), engine::kEnvUserOffset) != 0) std::abort();
      engine::EnvFieldsClamp(f);
      if (!InRange(f)) std::abort();
      break;
    }
  }
  return 0;
}
