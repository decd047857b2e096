// The full-width converter of Shift-JIS texts.
#pragma once
#include <cstddef>

namespace engine {

// Copies a Shift-JIS text turning digits, letters and the space into their
// full-width forms. Writes at most dstSize bytes including the NUL and never
// half a character; a full conversion needs twice the source length plus one.
// Returns dst.
char* ZenkakuConvert(char* dst, size_t dstSize, const char* src);

}  // namespace engine
