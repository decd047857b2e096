/*
 * Measures a message text in one pass over its Shift-JIS bytes: a double-byte character takes two
 * columns, another byte one, a bracketed tag none.
 */
#include "exec/textextent.h"

#include "base/sjis.h"

namespace exec {

void TextExtentGet(const char* text, int32_t* maxColumns, int32_t* lines) {
  int32_t widest = 0, count = 0, col = 0;
  bool open = false;  // a line has begun
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    if (*p == 0x0A) {
      // Lines are counted at their first byte, so "a\n\nb" gives 3 and a trailing newline adds
      // none.
      if (!open) ++count;  // an empty line still counts
      open = false;
      if (col > widest) widest = col;
      col = 0;
      ++p;
      continue;
    }
    if (!open) {
      open = true;
      ++count;
    }
    if (base::SjisIsLead(*p)) {
      // A lead byte cut off by the terminator must end the scan, since a two-byte step would pass
      // it.
      if (p[1] == 0) {
        col += 1;
        break;
      }
      col += 2;
      p += 2;
    } else if (*p == '[') {
      if (p[1] == '[') {
        col += 1;
        p += 2;
      } else {
        while (*p && *p != ']') p += base::SjisIsLead(*p) && p[1] ? 2 : 1;
        if (*p) ++p;
      }
    } else {
      col += 1;
      ++p;
    }
  }
  if (col > widest) widest = col;
  if (maxColumns) *maxColumns = widest;
  if (lines) *lines = count;
}

}  // namespace exec
