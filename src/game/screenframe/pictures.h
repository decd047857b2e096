// Names of the numbered game pictures.
#pragma once
#include <cstdint>

namespace game {

// "\ZD\ZD%04d" of n. One buffer per thread: the text stays valid until the
// same thread's next call, so pass it on at once (two calls in one expression
// overwrite each other).
const char* GamePictureName(int32_t n);

}  // namespace game
