// The system save reader over any bytes, in the game's layout and a few odd
// ones (area sizes not a multiple of 4, no slots, an empty area): what it
// takes must write out as the same head and area, and with Shift held it must
// take everything long enough that carries the header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "exec/sysdata.h"

namespace {

struct Sizes {
  uint32_t seen, flags, vars, bytes, slots, payload;
};
constexpr Sizes kLayouts[] = {
    {2048, 2048, 256, 0, 30, 168},  // the game's
    {9, 1, 1, 3, 2, 5},
    {0, 0, 0, 0, 0, 0},
    {16, 0, 2, 0, 1, 0},
    {0, 33, 0, 7, 3, 12},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Sizes& s = kLayouts[data[0] % std::size(kLayouts)];
  const std::span<const uint8_t> image(data + 1, size - 1);
  exec::SysDataLayout layout;
  if (!exec::SysDataLayoutMake(s.seen, s.flags, s.vars, s.bytes, s.slots, s.payload, layout)) std::abort();
  std::vector<uint8_t> area(layout.size, 0xAA);
  const std::vector<uint8_t> before = area;
  if (!exec::SysDataParse(image, layout, area.data(), false)) {
    if (area != before) std::abort();  // a refused file leaves the area alone
  } else {
    const std::vector<uint8_t> out = exec::SysDataImage(layout, area.data());
    if (out.size() != exec::kSaveFileHead + layout.size || image.size() < out.size() ||
        std::memcmp(out.data(), image.data(), out.size()) != 0)
      std::abort();
  }
  std::vector<uint8_t> shifted(layout.size, 0);
  const bool taken = exec::SysDataParse(image, layout, shifted.data(), true) != 0;
  uint8_t header[exec::kSaveHeaderSize];
  exec::SysDataHeaderMake(sizeof header, header);
  const bool fits =
      image.size() >= exec::kSaveFileHead + layout.size && std::memcmp(image.data(), header, sizeof header) == 0;
  if (taken != fits) std::abort();
  return 0;
}
