// The background's colour names (".rgbR,G,B" and the others a scenario gives
// for a background), with stored-name buffers of every small size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/background.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t storedSize = data[0] % 40;
  const std::string name = "." + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<char> stored(storedSize + 1, '\x7F');
  engine::BGColorNameParse(name.c_str(), storedSize ? stored.data() : nullptr, storedSize);
  // Nothing is written past the size given.
  if (stored[storedSize] != '\x7F') __builtin_trap();
  return 0;
}
