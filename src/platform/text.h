// Shift-JIS (code page 932) <-> UTF-8, used only at the platform's edges:
// host file names, window captions, message boxes, menu labels, terminals.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// Bytes that do not convert become '?'; the result is never cut short.
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);

}  // namespace plat
