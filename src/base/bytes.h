// Little-endian fields of the file formats (the 32-bit program's layouts),
// read and written byte by byte with explicit offsets, so the host's byte
// order and struct padding never matter.
//
// Get/Put at a pointer are for a caller that has checked the size itself.
// The span forms are bounded: a read past the end gives 0 and a write past
// the end writes nothing and answers false. ByteReader walks a span and
// remembers whether any read ran past its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace base {

// --- At a pointer (the caller has checked the size) ---------------------------

constexpr uint8_t Get8(const uint8_t* p) { return p[0]; }
constexpr uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
constexpr uint64_t Get64(const uint8_t* p) { return uint64_t{Get32(p)} | uint64_t{Get32(p + 4)} << 32; }
constexpr int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(Get16(p)); }
constexpr int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(Get32(p)); }

constexpr void Put8(uint8_t* p, uint8_t v) { p[0] = v; }
constexpr void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void Put32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
constexpr void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// --- At an offset of a span (bounded) ------------------------------------------

constexpr bool Fits(std::span<const uint8_t> b, size_t at, size_t n) { return at <= b.size() && n <= b.size() - at; }

constexpr uint8_t Get8(std::span<const uint8_t> b, size_t at) { return Fits(b, at, 1) ? b[at] : 0; }
constexpr uint16_t Get16(std::span<const uint8_t> b, size_t at) { return Fits(b, at, 2) ? Get16(b.data() + at) : 0; }
constexpr uint32_t Get32(std::span<const uint8_t> b, size_t at) { return Fits(b, at, 4) ? Get32(b.data() + at) : 0; }
constexpr uint64_t Get64(std::span<const uint8_t> b, size_t at) { return Fits(b, at, 8) ? Get64(b.data() + at) : 0; }
constexpr int32_t GetI32(std::span<const uint8_t> b, size_t at) { return static_cast<int32_t>(Get32(b, at)); }

constexpr bool Put8(std::span<uint8_t> b, size_t at, uint8_t v) {
  if (!Fits(b, at, 1)) return false;
  b[at] = v;
  return true;
}
constexpr bool Put16(std::span<uint8_t> b, size_t at, uint16_t v) {
  if (!Fits(b, at, 2)) return false;
  Put16(b.data() + at, v);
  return true;
}
constexpr bool Put32(std::span<uint8_t> b, size_t at, uint32_t v) {
  if (!Fits(b, at, 4)) return false;
  Put32(b.data() + at, v);
  return true;
}
constexpr bool Put64(std::span<uint8_t> b, size_t at, uint64_t v) {
  if (!Fits(b, at, 8)) return false;
  Put64(b.data() + at, v);
  return true;
}

// --- Appended to a growing buffer ------------------------------------------------

inline void Append8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void Append16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
inline void Append64(std::vector<uint8_t>& out, uint64_t v) {
  Append32(out, static_cast<uint32_t>(v));
  Append32(out, static_cast<uint32_t>(v >> 32));
}

// --- A reader over a span -----------------------------------------------------------

// Reads fields in order. A read that does not fit gives 0 (an empty span for
// Bytes), leaves the position at the end and makes Ok() false for good.
class ByteReader {
 public:
  constexpr explicit ByteReader(std::span<const uint8_t> data, size_t at = 0) : data_(data), pos_(at) {
    if (pos_ > data_.size()) Overrun();
  }
  constexpr uint8_t U8() { return Take(1) ? Get8(data_.data() + pos_ - 1) : 0; }
  constexpr uint16_t U16() { return Take(2) ? Get16(data_.data() + pos_ - 2) : 0; }
  constexpr uint32_t U32() { return Take(4) ? Get32(data_.data() + pos_ - 4) : 0; }
  constexpr uint64_t U64() { return Take(8) ? Get64(data_.data() + pos_ - 8) : 0; }
  constexpr int16_t I16() { return static_cast<int16_t>(U16()); }
  constexpr int32_t I32() { return static_cast<int32_t>(U32()); }
  constexpr std::span<const uint8_t> Bytes(size_t n) {
    return Take(n) ? data_.subspan(pos_ - n, n) : std::span<const uint8_t>{};
  }
  constexpr void Skip(size_t n) { Take(n); }
  constexpr void Seek(size_t at) {
    if (at > data_.size())
      Overrun();
    else
      pos_ = at;
  }
  constexpr bool Ok() const { return ok_; }
  constexpr size_t Pos() const { return pos_; }
  constexpr size_t Left() const { return data_.size() - pos_; }

 private:
  constexpr bool Take(size_t n) {
    if (!ok_ || n > data_.size() - pos_) {
      Overrun();
      return false;
    }
    pos_ += n;
    return true;
  }
  constexpr void Overrun() {
    ok_ = false;
    pos_ = data_.size();
  }
  std::span<const uint8_t> data_;
  size_t pos_;
  bool ok_ = true;
};

}  // namespace base
