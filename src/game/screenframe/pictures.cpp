#include "game/screenframe/pictures.h"

#include <cstdio>

namespace game {

const char* GamePictureName(int32_t n) {
  // Room for any 32-bit value, so no number runs past the buffer; per thread,
  // since the screens and the face worker name pictures at the same time.
  thread_local char name[32];
  std::snprintf(name, sizeof name, "\\ZD\\ZD%04d", static_cast<int>(n));
  return name;
}

}  // namespace game
