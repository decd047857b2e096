// Shift-JIS text helpers shared by every module.
//
// A lead byte is 0x81-0x9F or 0xE0-0xFC; the byte after it is a trail byte
// whatever its value (trail bytes include '\\', 'A'-'Z' and 'a'-'z'). A lead
// byte followed by the terminator ends the text: it is not a character.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace base {

constexpr bool SjisIsLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
constexpr bool SjisIsLead(char c) { return SjisIsLead(static_cast<uint8_t>(c)); }

// Bytes of the character at s: 0 at the end of the text (a NUL, or a lead
// byte followed by a NUL), 2 for a double-byte character, else 1.
size_t SjisCharLen(const char* s);
// Length in bytes of the text up to its end as defined above.
size_t SjisStrLen(const char* s);
// Length of the longest prefix of whole characters within `max` bytes.
size_t SjisFitLen(const char* s, size_t max);

// ASCII-only case folding: 'a'-'z' become 'A'-'Z' outside double-byte
// characters; trail bytes are never changed.
void SjisUpper(char* s);
// Comparison without regard to ASCII case (trail bytes compared exactly):
// <0, 0 or >0 like strcmp. The N form compares at most n bytes, and never
// stops inside a character: a character that would cross n counts whole.
int SjisStrICmp(const char* a, const char* b);
int SjisStrNICmp(const char* a, const char* b, size_t n);
// The last occurrence of the single-byte character c outside double-byte
// characters, or null.
const char* SjisStrRChr(const char* s, char c);
// True when the text ends in the single-byte character c (not a trail byte).
bool SjisEndsWith(const char* s, char c);

// Bounded copy into dst of `size` bytes: the longest prefix of whole
// characters of src that fits in size - 1 bytes, and a NUL. size 1 gives the
// empty string; size 0 writes nothing. Never leaves half a character.
// Returns dst.
char* StrCopyN(char* dst, const char* src, size_t size);

// The Shift-JIS form of a UTF-8 text the program carries as a literal:
// converted on first use and kept for the life of the program, so the
// reference stays valid on every thread. Keyed by the pointer: literals only.
const std::string& SjisLiteral(const char* utf8);

}  // namespace base
