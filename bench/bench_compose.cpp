// Composing a full 800 x 600 stage: a background, three masked characters, a
// translucent box and one sprite each in multiply, screen and add; beside it
// the same scene composed by pixman in x8r8g8b8. Items per second are frames
// per second.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/mask.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"

namespace {

// Builds the same scene twice, once as a layered sprite list on a gfx::Stage and once as a fixed
// series of pixman calls, and times composing each. Both scenes take their pixels from Pattern and
// their character outlines from CharMask, so the input matches and only the compositor differs.
// Each constructor does all the set-up; the timed loop then calls Compose alone, which redraws the
// frame from the background up.
constexpr int kW = 800, kH = 600;
constexpr int kCharW = 300, kCharH = 500;
constexpr int kCharX[3] = {20, 250, 480};
constexpr int kBlendW = 200, kBlendH = 150;

// Mask of a character: an ellipse with a soft edge, 0 outside.
uint8_t CharMask(int x, int y) {
  // Scales the offset from the centre so that the ellipse's rim lies at distance 1 in every
  // direction, whatever the width and height.
  double dx = (x - kCharW / 2.0) / (kCharW / 2.0), dy = (y - kCharH / 2.0) / (kCharH / 2.0);
  double d = std::sqrt(dx * dx + dy * dy);
  if (d >= 1.0) return 0;
  if (d <= 0.95) return 255;
  // The last 5% of the radius ramps from 255 down to 0. On the middle row (y = 250) that is about
  // 34 per pixel: x = 292 is still 255, x = 294 gives about 204 and x = 300 gives 0. The test for
  // d >= 1 above keeps the value from going negative before the cast.
  return static_cast<uint8_t>((1.0 - d) / 0.05 * 255);
}
// Gives each channel its own slope and wraps at 256: channel 0 is x + 3y, channel 1 is 2x + 2y,
// channel 2 is 3x + y. For x = 100, y = 50, channel 0 is 250 and channel 2 is 350 & 0xFF = 94.
uint8_t Pattern(int x, int y, int c) { return static_cast<uint8_t>((x * (c + 1) + y * (3 - c)) & 0xFF); }

struct OurScene {
  gfx::Stage stage;
  gfx::SprtLayerHead heads[8];
  gfx::Bitmap back, chars[3], addBmp;
  gfx::MaskPlane masks[3];
  gfx::SprtNode backNode, charNodes[3], box, mul, screen, add;

  OurScene() {
    gfx::StageCreate(0, 0, 24, 0, 0, kW, kH, nullptr, 0, &stage);
    gfx::SprtLayersInit(heads, 8);
    // Channel c goes to byte c of the pixel. PixmanScene::Fill puts it at bit 8 * c of the word,
    // which is the same byte order on a little-endian machine. Rows are stepped by b.stride, not
    // by w * 3, because a row may carry padding.
    auto fill = [](gfx::Bitmap& b, int w, int h) {
      gfx::BmpCreate(0, 24, w, h, nullptr, 0, &b);
      gfx::BmpPixels px(&b);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) px.data()[y * b.stride + x * 3 + c] = Pattern(x, y, c);
    };
    fill(back, kW, kH);
    gfx::SprtInitNode(&backNode);
    gfx::SprtInitBitmapRef(&backNode, 0, 0, 0, &back);
    Add(&backNode, 1);
    for (int i = 0; i < 3; ++i) {
      fill(chars[i], kCharW, kCharH);
      gfx::MaskCreate(&masks[i], kCharW, kCharH, 0);
      uint8_t* m = gfx::MaskLock(&masks[i]);
      for (int y = 0; y < kCharH; ++y)
        for (int x = 0; x < kCharW; ++x) m[y * masks[i].stride + x] = CharMask(x, y);
      gfx::MaskUnlock(&masks[i]);
      gfx::SprtInitNode(&charNodes[i]);
      gfx::SprtInitMasked(&charNodes[i], 0, kCharX[i], 80, kCharW, kCharH, &chars[i], 0, 0, &masks[i], 0, 0);
      Add(&charNodes[i], 2);
    }
    gfx::SprtInitNode(&box);
    // The low 24 bits of the attribute hold the box's colour and the draw mode is or-ed in above
    // them. The colour and rectangle must stay equal to those in PixmanScene, or the two timings
    // stop describing the same scene.
    gfx::SprtInitBox(&box, gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_HALF) | 0x202040, 20, 440, 760, 140, 24);
    Add(&box, 3);
    gfx::SprtInitNode(&mul);
    gfx::SprtInitBox(&mul, gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_MUL) | 0xC08040, 0, 0, kBlendW, kBlendH, 24);
    Add(&mul, 4);
    gfx::SprtInitNode(&screen);
    gfx::SprtInitBox(&screen, gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_BLEND) | 0x4080C0, 300, 0, kBlendW, kBlendH, 24);
    Add(&screen, 4);
    fill(addBmp, kBlendW, kBlendH);
    gfx::SprtInitNode(&add);
    gfx::SprtInitBitmapRef(&add, gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_ADD), 600, 0, &addBmp);
    Add(&add, 4);
  }
  // Inserting before the head of the next layer puts the node last in its own layer, so nodes of
  // one layer keep the order in which they were added. The index layer + 1 must stay inside heads,
  // which limits layer to 6; the scene uses 1 to 4.
  void Add(gfx::SprtNode* n, int layer) { gfx::SprtInsertBefore(0, &stage, heads, &heads[layer + 1], n); }
  void Compose() { gfx::StageUpdate(0, &stage, nullptr, heads); }
};

struct PixmanScene {
  std::vector<uint32_t> dstBits, backBits, charBits[3], addBits;
  std::vector<uint8_t> maskBits[3];
  pixman_image_t *dst, *back, *chars[3], *masks[3], *add, *box, *mul, *screen;

  static pixman_image_t* Fill(std::vector<uint32_t>& bits, int w, int h) {
    bits.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        bits[y * w + x] = Pattern(x, y, 0) | (Pattern(x, y, 1) << 8) | (Pattern(x, y, 2) << 16);
    return pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, bits.data(), w * 4);
  }
  // Multiplying by 257 widens a byte to 16 bits (0xFF becomes 0xFFFF), then the alpha scales it.
  // For 0x202040 at alpha 0x8000 the blue channel is 64 * 257 = 16448, which becomes 8224. The
  // largest product, 0xFFFF * 0xFFFF, still fits in 32 unsigned bits.
  static pixman_image_t* Solid(uint32_t rgb, uint16_t alpha) {
    // Premultiplied 16-bit channels.
    auto ch = [&](int shift) { return static_cast<uint16_t>(((rgb >> shift) & 0xFF) * 257u * alpha / 0xFFFF); };
    pixman_color_t c{ch(16), ch(8), ch(0), alpha};
    return pixman_image_create_solid_fill(&c);
  }
  PixmanScene() {
    dstBits.assign(static_cast<size_t>(kW) * kH, 0);
    dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dstBits.data(), kW * 4);
    back = Fill(backBits, kW, kH);
    for (int i = 0; i < 3; ++i) {
      chars[i] = Fill(charBits[i], kCharW, kCharH);
      // Rounds the mask row up to whole 32-bit words, as pixman requires. A width of 300 stays
      // 300; 301 would become 304.
      int stride = (kCharW + 3) & ~3;
      maskBits[i].assign(static_cast<size_t>(stride) * kCharH, 0);
      for (int y = 0; y < kCharH; ++y)
        for (int x = 0; x < kCharW; ++x) maskBits[i][y * stride + x] = CharMask(x, y);
      masks[i] =
          pixman_image_create_bits(PIXMAN_a8, kCharW, kCharH, reinterpret_cast<uint32_t*>(maskBits[i].data()), stride);
    }
    add = Fill(addBits, kBlendW, kBlendH);
    box = Solid(0x202040, 0x8000);
    mul = Solid(0xC08040, 0xFFFF);
    screen = Solid(0x4080C0, 0xFFFF);
  }
  ~PixmanScene() {
    for (auto* i : {dst, back, add, box, mul, screen}) pixman_image_unref(i);
    for (int i = 0; i < 3; ++i) {
      pixman_image_unref(chars[i]);
      pixman_image_unref(masks[i]);
    }
  }
  void Compose() {
    // Overwrites the whole destination, so nothing of the previous frame survives. Without it the
    // multiply, screen and add steps would pile up from frame to frame.
    pixman_image_composite32(PIXMAN_OP_SRC, back, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    for (int i = 0; i < 3; ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, chars[i], masks[i], dst, 0, 0, 0, 0, kCharX[i], 80, kCharW, kCharH);
    pixman_image_composite32(PIXMAN_OP_OVER, box, nullptr, dst, 0, 0, 0, 0, 20, 440, 760, 140);
    // The three blends come last because they work on what is already there: they cover y 0 to
    // 149, and the characters start at y = 80.
    pixman_image_composite32(PIXMAN_OP_MULTIPLY, mul, nullptr, dst, 0, 0, 0, 0, 0, 0, kBlendW, kBlendH);
    pixman_image_composite32(PIXMAN_OP_SCREEN, screen, nullptr, dst, 0, 0, 0, 0, 300, 0, kBlendW, kBlendH);
    pixman_image_composite32(PIXMAN_OP_ADD, add, nullptr, dst, 0, 0, 0, 0, 600, 0, kBlendW, kBlendH);
  }
};

void BM_Compose(benchmark::State& state) {
  // Built anew on each call of this function, but before the loop, so the set-up is not timed.
  OurScene scene;
  for (auto _ : state) {
    scene.Compose();
    benchmark::DoNotOptimize(scene.stage.picture.locked[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Compose)->Name("BM_Compose/scene")->Unit(benchmark::kMillisecond);

void BM_PixmanCompose(benchmark::State& state) {
  PixmanScene scene;
  for (auto _ : state) {
    scene.Compose();
    benchmark::DoNotOptimize(scene.dstBits[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixmanCompose)->Name("BM_PixmanCompose/scene")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
