// The extent of a message text in columns and lines.
#pragma once
#include <cstdint>

namespace exec {

// Columns of the widest line and the number of lines of a message text.
void TextExtentGet(const char* text, int32_t* maxColumns, int32_t* lines);

}  // namespace exec
