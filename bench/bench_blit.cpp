// Bitmap blits on 800 x 600 24-bit pictures beside memcpy of the same rows
// and pixman's equivalents on the same number of pixels (x8r8g8b8).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/blit.h"

namespace {

// Times three 24-bit blits over a full picture against a row-by-row memcpy and two pixman
// composites of the same size. The blit and memcpy functions share one Pictures object and the
// pixman ones share one PixmanPictures; both are built on first use, outside the timed loops, so a
// destination carries its contents from one benchmark into the next. Each function ends in Done,
// which reports the work as pixels. Registration runs during static initialisation, before main
// looks for benchmarks.
constexpr int kW = 800, kH = 600;

struct Pictures {
  gfx::Bitmap src, dst;
  std::vector<uint8_t> alpha;
  Pictures() {
    gfx::BmpCreate(0, 24, kW, kH, nullptr, 0, &src);
    gfx::BmpCreate(gfx::BmpCreateFill(gfx::Rgb(0x204060)), 24, kW, kH, nullptr, 0, &dst);
    uint8_t* p = gfx::BmpLock(&src);
    for (uint32_t i = 0; i < src.imageSize; ++i) p[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    // A key colour on every fourth pixel.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; x += 4) {
        // The bytes 00 FF FF are blue, green, red, so they match the MakeColorRef(0xFF, 0xFF,
        // 0x00) that BltKey passes. Each row has 200 such pixels out of 800.
        uint8_t* q = p + y * src.stride + 3 * x;
        q[0] = 0x00, q[1] = 0xFF, q[2] = 0xFF;
      }
    // Memcpy uses the locked pointers of both pictures directly, so both locks have to be taken
    // before it runs.
    gfx::BmpLock(&dst);
    alpha.resize(static_cast<size_t>(kW) * kH);
    // The cast wraps at 256: x = 40, y = 0 gives 280, stored as 24. PixmanPictures fills its mask
    // with the same formula, so both alpha runs see the same coverage.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) alpha[y * kW + x] = static_cast<uint8_t>(x * 7 + y * 3);
  }
  ~Pictures() {
    gfx::BmpRelease(&src);
    gfx::BmpRelease(&dst);
  }
};

Pictures& Pics() {
  static Pictures p;
  return p;
}

void Done(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kW * kH); }

void BltCopy(benchmark::State& state) {
  Pictures& p = Pics();
  for (auto _ : state) {
    gfx::BmpBlt(&p.dst, 0, 0, kW, kH, &p.src, 0, 0);
    // Makes the compiler assume that memory is read here, so the blit's stores cannot be dropped
    // as unused.
    benchmark::ClobberMemory();
  }
  Done(state);
}

void BltKey(benchmark::State& state) {
  Pictures& p = Pics();
  for (auto _ : state) {
    gfx::BmpBltColorKey(&p.dst, 0, 0, kW, kH, &p.src, 0, 0, gfx::MakeColorRef(0xFF, 0xFF, 0x00));
    benchmark::ClobberMemory();
  }
  Done(state);
}

void BltAlpha(benchmark::State& state) {
  Pictures& p = Pics();
  for (auto _ : state) {
    gfx::BmpBltAlphaPlane(&p.dst, 0, 0, kW, kH, &p.src, 0, 0, p.alpha.data());
    benchmark::ClobberMemory();
  }
  Done(state);
}

void Memcpy(benchmark::State& state) {
  Pictures& p = Pics();
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) std::memcpy(p.dst.locked + y * p.dst.stride, p.src.locked + y * p.src.stride, kW * 3);
    benchmark::ClobberMemory();
  }
  Done(state);
}

struct PixmanPictures {
  std::vector<uint32_t> src, dst;
  std::vector<uint8_t> mask;
  pixman_image_t *s, *d, *m;
  PixmanPictures() : src(kW * kH), dst(kW * kH, 0x204060), mask(kW * kH) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) mask[y * kW + x] = static_cast<uint8_t>(x * 7 + y * 3);
    s = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, src.data(), kW * 4);
    d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dst.data(), kW * 4);
    // Pixman wants a row stride in whole 32-bit words; one byte per pixel at width 800 meets that
    // without padding.
    m = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<uint32_t*>(mask.data()), kW);
  }
  // The images only borrow the vectors' memory. This body runs before the members are destroyed,
  // so the images go first.
  ~PixmanPictures() {
    pixman_image_unref(s);
    pixman_image_unref(d);
    pixman_image_unref(m);
  }
};

PixmanPictures& Pix() {
  static PixmanPictures p;
  return p;
}

void PixmanCopy(benchmark::State& state) {
  PixmanPictures& p = Pix();
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, p.s, nullptr, p.d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  Done(state);
}

void PixmanAlpha(benchmark::State& state) {
  PixmanPictures& p = Pix();
  for (auto _ : state) {
    // The source format has no alpha, so the mask alone sets the mix: source times mask plus
    // destination times the rest.
    pixman_image_composite32(PIXMAN_OP_OVER, p.s, p.m, p.d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  Done(state);
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_Blt/copy", BltCopy);
  benchmark::RegisterBenchmark("BM_Blt/key", BltKey);
  benchmark::RegisterBenchmark("BM_Blt/alpha", BltAlpha);
  benchmark::RegisterBenchmark("BM_Pixman/copy", PixmanCopy);
  benchmark::RegisterBenchmark("BM_Pixman/alpha", PixmanAlpha);
  benchmark::RegisterBenchmark("BM_Memcpy", Memcpy);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
