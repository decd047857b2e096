#include "base/sjis.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/text.h"

namespace base {
namespace {

constexpr uint8_t FoldUpper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

}  // namespace

size_t SjisCharLen(const char* s) {
  if (!s || s[0] == 0) return 0;
  if (SjisIsLead(s[0])) return s[1] == 0 ? 0 : 2;
  return 1;
}

size_t SjisStrLen(const char* s) {
  size_t n = 0;
  while (size_t k = SjisCharLen(s + n)) n += k;
  return n;
}

size_t SjisFitLen(const char* s, size_t max) {
  // Never looks at a byte past max: a lead byte in the last place cannot fit.
  size_t n = 0;
  while (n < max && s[n] != 0) {
    if (SjisIsLead(s[n]) && n + 2 > max) break;
    size_t k = SjisCharLen(s + n);
    if (k == 0) break;
    n += k;
  }
  return n;
}

void SjisUpper(char* s) {
  while (size_t k = SjisCharLen(s)) {
    if (k == 1) *s = static_cast<char>(FoldUpper(static_cast<uint8_t>(*s)));
    s += k;
  }
}

int SjisStrNICmp(const char* a, const char* b, size_t n) {
  // While the bytes so far are equal, both texts have the same character
  // structure, so a's decides which bytes are trail bytes.
  size_t i = 0;
  bool trail = false;
  while (i < n) {
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (!trail) {
      x = FoldUpper(x);
      y = FoldUpper(y);
    }
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
    bool lead = !trail && SjisIsLead(a[i]);
    trail = lead;
    ++i;
    if (i == n && lead) {
      // The character crosses n: compare its trail byte too.
      n++;
    }
  }
  return 0;
}

int SjisStrICmp(const char* a, const char* b) { return SjisStrNICmp(a, b, static_cast<size_t>(-1)); }

const char* SjisStrRChr(const char* s, char c) {
  const char* found = nullptr;
  while (size_t k = SjisCharLen(s)) {
    if (k == 1 && *s == c) found = s;
    s += k;
  }
  return found;
}

bool SjisEndsWith(const char* s, char c) {
  const char* last = nullptr;
  while (size_t k = SjisCharLen(s)) {
    last = k == 1 ? s : nullptr;
    s += k;
  }
  return last && *last == c;
}

char* StrCopyN(char* dst, const char* src, size_t size) {
  if (size == 0) return dst;
  size_t n = src ? SjisFitLen(src, size - 1) : 0;
  if (n) std::memmove(dst, src, n);
  dst[n] = 0;
  return dst;
}

const std::string& SjisLiteral(const char* utf8) {
  static std::mutex lock;
  static std::map<const char*, std::string> texts;  // nodes never move
  std::lock_guard guard(lock);
  auto it = texts.find(utf8);
  if (it == texts.end()) it = texts.emplace(utf8, plat::Utf8ToSjis(utf8 ? utf8 : "")).first;
  return it->second;
}

}  // namespace base
