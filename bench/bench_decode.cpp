// Decoding 16 MB of picture-like data with the decoder variants, beside
// memcpy of the same bytes and zlib's inflate of the same data (level 6).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "pack/decode.h"
#include "pack/encode.h"

namespace {

// Measures how fast ExtDecodeMem unpacks one fixed 16 MB picture in four encodings, with memcpy as
// the upper bound and zlib's inflate as a familiar yardstick. Picture makes the raw bytes once,
// Encode packs them once per variant and keeps the result, and RunDecode unpacks that into its own
// buffer and checks it against the original. Throughput is counted in unpacked bytes for every
// benchmark, so the figures compare directly.
constexpr size_t kSize = 16u << 20;
constexpr int32_t kWidth = 800;
constexpr int32_t kBpp = 3;
constexpr int32_t kRowBytes = (kWidth * kBpp + 3) / 4 * 4;

// 24-bit rows of an illustration: soft gradients, flat shapes with edges, a
// little sensor noise.
const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> pic = [] {
    std::vector<uint8_t> p(kSize, 0);
    // The fixed seed gives the same picture on every run, so sizes and timings stay comparable.
    std::mt19937 rng(42);
    for (size_t i = 0; i < kSize; ++i) {
      size_t y = i / kRowBytes, xb = i % kRowBytes;
      // Row padding stays 0. At 800 pixels a row is exactly 2400 bytes, so there is none; another
      // width could bring some in.
      if (xb >= size_t(kWidth) * 3) continue;
      size_t x = xb / 3, c = xb % 3;
      uint32_t v;
      // Cells are 40 x 30 pixels, and those whose number divides by 3 are flat. Cell 0 gets the
      // bytes 60, 110 and 160 for its three channels.
      size_t cell = (x / 40) + (y / 30) * 7;
      if (cell % 3 == 0) {
        v = uint32_t(60 + (cell * 37 + c * 50) % 180);  // flat shape
      } else {
        v = uint32_t((x / 3 + y / 2 + c * 30) & 0xFF);  // gradient
        // About one byte in six gains 0 to 3. The sum may pass 255 and wraps in the cast below:
        // 255 + 3 is stored as 2.
        if (rng() % 6 == 0) v += rng() % 4;
      }
      p[i] = static_cast<uint8_t>(v);
    }
    return p;
  }();
  return pic;
}

struct Encoded {
  std::vector<uint8_t> stored;
  int32_t rowBytes, bpp;
  uint8_t method;
};

const Encoded& Encode(uint8_t method, bool image) {
  static Encoded cache[4];
  // The slot depends only on the image flag, then the MTF bit, then the Huffman bit. Two methods
  // that agree in these would share a slot, and the second would get the first one's data, so a
  // new variant needs a slot of its own.
  int slot = image ? 3 : (method & pack::EXT_METHOD_MTF) ? 2 : (method & pack::EXT_METHOD_HUFFMAN) ? 1 : 0;
  Encoded& e = cache[slot];
  if (e.stored.empty()) {
    // A row size and pixel size of -1 go with the variants that are not packed as an image; the
    // decoder is later given the same pair.
    e.rowBytes = image ? kRowBytes : -1;
    e.bpp = image ? kBpp : -1;
    e.method = method;
    pack::ExtEncode(Picture(), method, e.rowBytes, e.bpp, e.stored);
  }
  return e;
}

void RunDecode(benchmark::State& state, uint8_t method, bool image) {
  const Encoded& e = Encode(method, image);
  std::vector<uint8_t> out(kSize);
  for (auto _ : state) {
    int r = pack::ExtDecodeMem(out.data(), e.stored.data(), uint32_t(kSize), uint32_t(e.stored.size()), e.rowBytes,
                               e.bpp, e.method);
    if (r != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Compared once after the loop, so the check costs no measured time.
  if (out != Picture()) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  // Packed size over raw size: 0.25 means a quarter of the original, so smaller is better.
  state.counters["ratio"] = double(e.stored.size()) / double(kSize);
}

void BM_Memcpy(benchmark::State& state) {
  const auto& pic = Picture();
  std::vector<uint8_t> out(kSize);
  for (auto _ : state) {
    std::memcpy(out.data(), pic.data(), kSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_ZlibInflate(benchmark::State& state) {
  const auto& pic = Picture();
  static std::vector<uint8_t> z;
  if (z.empty()) {
    uLongf len = compressBound(kSize);
    z.resize(len);
    compress2(z.data(), &len, pic.data(), kSize, 6);
    // compress2 has replaced the upper bound in len by the real packed size, so the buffer is cut
    // to it.
    z.resize(len);
  }
  std::vector<uint8_t> out(kSize);
  for (auto _ : state) {
    // uncompress reads len as the room available and overwrites it with the bytes written, so it
    // is set again each time.
    uLongf len = kSize;
    if (uncompress(out.data(), &len, z.data(), z.size()) != Z_OK || len != kSize) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  state.counters["ratio"] = double(z.size()) / double(kSize);
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("BM_ExtDecode/plain", RunDecode, uint8_t(0x00), false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ExtDecode/huffman", RunDecode, uint8_t(0x02), false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ExtDecode/mtf", RunDecode, uint8_t(0x04), false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ExtDecode/image", RunDecode, uint8_t(0x01), true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ZlibInflate", BM_ZlibInflate)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
