// Test data and helpers shared by the pack tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace packtest {

// The fifteen coding variants: method byte and whether image mode is used.
struct Variant {
  int id;
  uint8_t method;
  bool image;
};
inline constexpr Variant kVariants[15] = {
    {1, 0x00, false}, {2, 0x02, false}, {3, 0x04, false}, {4, 0x08, false}, {5, 0x0A, false},
    {6, 0x0C, false}, {7, 0x00, true},  {8, 0x02, true},  {9, 0x04, true},  {10, 0x01, true},
    {11, 0x03, true}, {12, 0x05, true}, {13, 0x09, true}, {14, 0x0B, true}, {15, 0x0D, true},
};

// Picture geometry used with the image variants: 24-bit rows of 171 pixels.
inline constexpr int32_t kPicWidth = 171;
inline constexpr int32_t kPicBpp = 3;
inline constexpr int32_t kPicRowBytes = (kPicWidth * kPicBpp + 3) / 4 * 4;

inline std::vector<uint8_t> TextLike(size_t n, uint32_t seed = 1) {
  static const char* words[] = {
      "the",    "quiz",    "answer", "question", "true",     "false", "player",           "round",   "score", "voice",
      "window", "message", "scene",  "\x81\x9B", "\x81\x7E", "data",  "\x93\xFA\x96\x7B", "picture", "sound", "and",
      "of",     "to",      "is",     "a"};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(n + 16);
  while (out.size() < n) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    for (const char* p = w; *p; ++p) out.push_back(static_cast<uint8_t>(*p));
    out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

inline std::vector<uint8_t> Random(size_t n, uint32_t seed = 2) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// 24-bit rows (blue, green, red) of a picture: gradients, flat shapes, a
// little noise and padded rows, like a scanned illustration.
inline std::vector<uint8_t> PictureLike(size_t n, int32_t width = kPicWidth, uint32_t seed = 3) {
  const int32_t rowBytes = (width * 3 + 3) / 4 * 4;
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n, 0);
  for (size_t i = 0; i < n; ++i) {
    size_t y = i / rowBytes, xb = i % rowBytes;
    if (xb >= size_t(width) * 3) continue;  // row padding
    size_t x = xb / 3, c = xb % 3;
    uint32_t v;
    if ((x / 24 + y / 16) % 5 == 0) {
      v = c == 0 ? 200 : c == 1 ? 120 : 40;  // flat patch
    } else {
      v = static_cast<uint32_t>((x * (c + 1) + y * 2) & 0xFF);
      if (rng() % 8 == 0) v += rng() % 5;
    }
    out[i] = static_cast<uint8_t>(v);
  }
  return out;
}

// A temporary file holding `pad` bytes of junk, then data; rewound.
inline FILE* StreamWith(const std::vector<uint8_t>& data, size_t pad) {
  FILE* f = std::tmpfile();
  if (!f) return nullptr;
  std::vector<uint8_t> junk(pad, 0xEE);
  if (pad) std::fwrite(junk.data(), 1, pad, f);
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
  std::fflush(f);
  std::rewind(f);
  return f;
}

}  // namespace packtest
