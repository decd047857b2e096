// The two colour byte orders of the graphics library.
//
// ColorRef is 0x00BBGGRR (red in the low byte): bitmap fills, colour keys of
// bitmap blits, mask paints, glyph text colours, screen transitions.
// Rgb is 0x00RRGGBB (blue in the low byte, the byte order of 24-bit pixels in
// memory): sprite colours and keys, bitmap creation fills, stage fills.
// They are distinct types so that passing one where the other is meant does
// not compile; convert with ToRgb / ToColorRef. The high byte is carried
// through unchanged (some interfaces give it a meaning, e.g. a palette-index
// key), so `value` is the whole 32-bit word.
#pragma once
#include <cstdint>

namespace gfx {

struct ColorRef {
  uint32_t value = 0;
  constexpr ColorRef() = default;
  constexpr explicit ColorRef(uint32_t v) : value(v) {}
  constexpr uint8_t R() const { return static_cast<uint8_t>(value); }
  constexpr uint8_t G() const { return static_cast<uint8_t>(value >> 8); }
  constexpr uint8_t B() const { return static_cast<uint8_t>(value >> 16); }
  constexpr uint8_t High() const { return static_cast<uint8_t>(value >> 24); }
  friend constexpr bool operator==(ColorRef, ColorRef) = default;
};

struct Rgb {
  uint32_t value = 0;
  constexpr Rgb() = default;
  constexpr explicit Rgb(uint32_t v) : value(v) {}
  constexpr uint8_t R() const { return static_cast<uint8_t>(value >> 16); }
  constexpr uint8_t G() const { return static_cast<uint8_t>(value >> 8); }
  constexpr uint8_t B() const { return static_cast<uint8_t>(value); }
  constexpr uint8_t High() const { return static_cast<uint8_t>(value >> 24); }
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

constexpr ColorRef MakeColorRef(uint8_t r, uint8_t g, uint8_t b) {
  return ColorRef(static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16));
}
constexpr Rgb MakeRgb(uint8_t r, uint8_t g, uint8_t b) {
  return Rgb(static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(r) << 16));
}

// Swap red and blue; the high byte stays.
constexpr Rgb ToRgb(ColorRef c) {
  return Rgb((c.value & 0xFF00FF00u) | ((c.value & 0xFFu) << 16) | ((c.value >> 16) & 0xFFu));
}
constexpr ColorRef ToColorRef(Rgb c) {
  return ColorRef((c.value & 0xFF00FF00u) | ((c.value & 0xFFu) << 16) | ((c.value >> 16) & 0xFFu));
}

}  // namespace gfx
