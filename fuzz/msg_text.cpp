// Message text through the text engine: the tag parser at every '[', the
// matching ']', text variables that hold tags, and the measuring of the whole
// text as a message window lays it out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/sjis.h"
#include "engine/msgtable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first bytes fill a string variable (which a tag may name); the rest
  // is the message.
  const size_t split = size ? data[0] % 64 : 0;
  const size_t varLen = split < size ? split : (size ? size - 1 : 0);
  const std::string var(reinterpret_cast<const char*>(data) + (size ? 1 : 0), varLen);
  const std::string text(reinterpret_cast<const char*>(data) + (size ? 1 : 0) + varLen, size - (size ? 1 : 0) - varLen);
  for (int32_t i = 0; i < 3; ++i) engine::MessageStrVarSet(i, var.c_str());
  engine::MessageNumVarSet(0, -2147483647 - 1);
  const char* p = text.c_str();
  const char* end = p + std::strlen(p);
  for (const char* q = p; *q; q += base::SjisIsLead(static_cast<uint8_t>(*q)) && q[1] ? 2 : 1) {
    if (*q != '[') continue;
    const char* close = engine::MessageTagClose(q);
    if (close < q || close > end) __builtin_trap();
    engine::MessageTagInfo info;
    engine::MessageTagParse(0, q + 1, &info, 0, 0, nullptr, 0);
  }
  engine::MessageTextLenGet(0, p);
  return 0;
}
