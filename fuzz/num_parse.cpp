// The scenario's number literals (NumParse): hexadecimal, binary, decimal.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/wait.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t v = 0;
  const char* end = engine::NumParse(text.c_str(), &v);
  // The end lies inside the text (its NUL at most).
  if (end && (end < text.c_str() || end > text.c_str() + std::strlen(text.c_str()))) __builtin_trap();
  engine::NumParse(text.c_str(), nullptr);
  return 0;
}
