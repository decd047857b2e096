// Decodes arbitrary stored bytes with every coding variant, from memory and
// from a stream. The first four bytes choose the variant, the image geometry
// and the decoded size.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pack/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A stored size of 0 means stored plain at full size: nothing to fuzz.
  if (size < 5) return 0;
  static const uint8_t kMethods[] = {0x00, 0x02, 0x04, 0x08, 0x0A, 0x0C, 0x01, 0x03, 0x05, 0x09, 0x0B, 0x0D, 0x80};
  uint8_t method = kMethods[data[0] % sizeof kMethods];
  bool image = data[0] & 0x80;
  int32_t bpp = image ? 1 + (data[1] & 3) : -1;
  int32_t rowBytes = image ? 4 * (1 + (data[1] >> 2)) : -1;
  uint32_t decoded = (uint32_t(data[2]) | (uint32_t(data[3]) << 8)) * 4 + (data[1] & 3);
  const uint8_t* stored = data + 4;
  uint32_t storedSize = static_cast<uint32_t>(size - 4);
  // An exactly sized heap copy, so any read past the stored bytes is caught.
  std::vector<uint8_t> in(stored, stored + storedSize);
  in.shrink_to_fit();
  std::vector<uint8_t> a(decoded), b(decoded);
  int ra = pack::ExtDecodeMem(a.data(), in.data(), decoded, storedSize, rowBytes, bpp, method);

  FILE* f = fmemopen(const_cast<uint8_t*>(stored), storedSize, "rb");
  if (f) {
    int rb = pack::ExtDecodeStream(b.data(), f, 0, decoded, storedSize, rowBytes, bpp, method);
    std::fclose(f);
    // Both inputs give the same result.
    if (ra != rb) __builtin_trap();
    if (ra == 0 && a != b) __builtin_trap();
  }
  return 0;
}
