// UTF-8 source text into the engine's Shift-JIS, refusing what Shift-JIS
// cannot hold: the plain conversion writes such a character as "?", which
// would go into the data unseen.
#pragma once
#include <string>
#include <string_view>

#include "platform/text.h"

namespace qztool {

// Converts `utf8` into `out`. False at the first character that has no
// Shift-JIS form or is not UTF-8; `bad` then holds it and `column` its place
// (in characters, from 1).
inline bool SjisFromUtf8(std::string_view utf8, std::string& out, std::string* bad = nullptr,
                         size_t* column = nullptr) {
  out.clear();
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    ++chars;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n != 0 && i + n <= utf8.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    const std::string_view ch = utf8.substr(i, ok ? n : 1);
    // No character beyond ASCII converts into a "?" of its own.
    const std::string sjis = ok ? plat::Utf8ToSjis(ch) : std::string();
    if (!ok || sjis.empty() || sjis.find('?') != std::string::npos) {
      if (bad) *bad = std::string(ch);
      if (column) *column = chars;
      return false;
    }
    out += sjis;
    i += n;
  }
  return true;
}

// The message for a refused character: "'X' cannot be written in Shift-JIS".
inline std::string SjisRefusal(const std::string& bad) { return "'" + bad + "' cannot be written in Shift-JIS"; }

}  // namespace qztool
