/*
 * Widens ASCII digits, letters and spaces in one pass, carrying existing two-byte characters over
 * unchanged. When the next character would not fit, the loop stops and the text so far is
 * terminated.
 */
#include "engine/zenkaku.h"

#include <cstdint>

#include "base/sjis.h"

namespace engine {

char* ZenkakuConvert(char* dst, size_t dstSize, const char* src) {
  if (!dst || dstSize == 0) return dst;
  size_t o = 0;
  auto put2 = [&](uint8_t a, uint8_t b) {
    // Keeps one byte for the NUL: with dstSize 5, two pairs fit and a third is refused.
    if (o + 2 >= dstSize) return false;
    dst[o++] = static_cast<char>(a);
    dst[o++] = static_cast<char>(b);
    return true;
  };
  for (const uint8_t* s = reinterpret_cast<const uint8_t*>(src ? src : ""); *s;) {
    uint8_t c = *s;
    if (base::SjisIsLead(c)) {
      if (s[1] == 0) {
        // A lead byte at the end is copied alone.
        if (o + 1 >= dstSize) break;
        dst[o++] = static_cast<char>(c);
        break;
      }
      if (!put2(c, s[1])) break;
      s += 2;
      continue;
    }
    bool ok;
    // '0' is 0x30 and 0x30 + 31 is 0x4F, so it becomes 82 4F.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
      ok = put2(0x82, static_cast<uint8_t>(c + 31));
    else if (c >= 'a' && c <= 'z')
      ok = put2(0x82, static_cast<uint8_t>(c + 32));
    else if (c == ' ')
      ok = put2(0x81, 0x40);
    else if (o + 1 < dstSize) {
      dst[o++] = static_cast<char>(c);
      ok = true;
    } else
      ok = false;
    if (!ok) break;
    ++s;
  }
  dst[o] = 0;
  return dst;
}

}  // namespace engine
