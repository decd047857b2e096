// Fixed palette, nearest-level tables, depth conversion and luminance weights.
#include "gfx/palette.h"

#include <cstring>

#include "base/globalmem.h"
#include "gfx/pixel.h"

namespace gfx {
namespace {

// A level's position is its digit in the palette index, used by both NearTable and
// MakeFixedPalette, so reordering a list changes what stored pixels mean.
constexpr uint8_t kGreenLevels[8] = {255, 219, 182, 146, 109, 73, 36, 0};
constexpr uint8_t kRedLevels[7] = {255, 213, 170, 128, 85, 43, 0};
constexpr uint8_t kBlueLevels[4] = {255, 170, 85, 0};

// For each value the nearest level; a tie keeps the earlier, brighter level.
template <size_t N>
constexpr std::array<uint8_t, 256> NearTable(const uint8_t (&levels)[N], uint8_t multiplier) {
  // The multiplier is the channel's step in the palette index, so the three table values simply
  // add up. Black gives 7 * 28 + 6 * 4 + 3 = 223, white 0; the largest entry, 196, fits a byte.
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int best = 255, index = 0;
    for (size_t i = 0; i < N; ++i) {
      const int d = levels[i] > v ? levels[i] - v : v - levels[i];
      // The strict comparison keeps the earlier level on a tie.
      if (d < best) best = d, index = static_cast<int>(i);
    }
    t[v] = static_cast<uint8_t>(index * multiplier);
  }
  return t;
}

constexpr LumaWeightTables MakeLuma() {
  LumaWeightTables t{};
  // The weights add up to 255, so the three entries for white sum to 65025, which still fits 16
  // bits.
  for (int v = 0; v < 256; ++v) {
    t.blue[v] = static_cast<uint16_t>(v * 28);
    t.green[v] = static_cast<uint16_t>(v * 150);
    t.red[v] = static_cast<uint16_t>(v * 77);
  }
  return t;
}

constexpr std::array<RGBQUAD, 256> MakeFixedPalette() {
  std::array<RGBQUAD, 256> p{};
  // Blue varies fastest, then red, then green: g = 1, r = 2, b = 3 is entry 39 with green 219, red
  // 170 and blue 0. The loops fill 224 entries; the remaining 32 stay zero.
  for (int g = 0; g < 8; ++g)
    for (int r = 0; r < 7; ++r)
      for (int b = 0; b < 4; ++b) p[g * 28 + r * 4 + b] = RGBQUAD{kBlueLevels[b], kGreenLevels[g], kRedLevels[r], 0};
  return p;
}

constexpr std::array<RGBQUAD, 256> kFixedPalette = MakeFixedPalette();

void WriteFixedPalette(Bitmap* bmp) {
  std::memcpy(bmp->palette, kFixedPalette.data(), sizeof bmp->palette);
  bmp->header.biClrUsed = kFixedPaletteCount;
  bmp->coloursUsed = kFixedPaletteCount;
}

}  // namespace

constexpr std::array<uint8_t, 256> kNearG = NearTable(kGreenLevels, 28);
constexpr std::array<uint8_t, 256> kNearR = NearTable(kRedLevels, 4);
constexpr std::array<uint8_t, 256> kNearB = NearTable(kBlueLevels, 1);
// The exported tables copy compile-time constants, which the static_asserts below can also check.
const std::array<uint8_t, 256> PaletteNearG = kNearG;
const std::array<uint8_t, 256> PaletteNearR = kNearR;
const std::array<uint8_t, 256> PaletteNearB = kNearB;
constexpr LumaWeightTables kLuma = MakeLuma();
const LumaWeightTables LumaWeights = kLuma;

static_assert(kNearG[18] == 6 * 28, "a tie goes to the brighter level");
static_assert(kNearG[17] == 7 * 28);
static_assert(kNearG[255] == 0 && kNearR[255] == 0 && kNearB[255] == 0);
static_assert(kFixedPalette[223].rgbRed == 0 && kFixedPalette[0].rgbBlue == 255);

// The tables are already complete at compile time, so neither call has work to do.
void BmpInitLumaTables() {}
void BmpInitPaletteTables() {}

uint32_t BmpGetFixedPalette(RGBQUAD* out) {
  // Writes all 256 entries although the returned count may be smaller, so out needs room for 256.
  if (out) std::memcpy(out, kFixedPalette.data(), sizeof(RGBQUAD) * 256);
  return kFixedPaletteCount;
}

// The converted pixels are built in a new block before the old one is freed, so any failure leaves
// the picture unchanged. A picture already at the wanted depth returns early and keeps its
// palette.
int BmpConvertDepth(int32_t bpp, Bitmap* bmp) {
  BmpSetLastError(base::LERR_NONE);
  if (!bmp) {
    BmpSetLastError(base::LERR_PARAM);
    return 0;
  }
  const int from = bmp->header.biBitCount;
  if (from == bpp) return 1;
  const bool toPalette = bpp == 8 && from == 24;
  const bool toRgb = bpp == 24 && (from == 1 || from == 4 || from == 8);
  if (!toPalette && !toRgb) {
    BmpSetLastError(base::LERR_PARAM);
    return 0;
  }
  uint32_t stride = 0;
  const uint32_t size = BmpCalcStride(&stride, bmp->width, bmp->height, bpp);
  // A zero size for a picture that has pixels means the size could not be computed.
  if (size == 0 && bmp->width > 0 && bmp->height > 0) {
    BmpSetLastError(base::LERR_NOMEMORY);
    return 0;
  }
  const plat::MemHandle block = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, size);
  if (!block) {
    BmpSetLastError(base::LERR_NOMEMORY);
    return 0;
  }
  auto* d = static_cast<uint8_t*>(plat::MemLock(block));
  if (!d) {
    plat::MemFree(block);
    BmpSetLastError(base::LERR_MEMLOCK);
    return 0;
  }
  {
    // The inner scope ends this access, and any lock it took, before the old block is freed.
    BmpPixels src(bmp);
    if (!src) {
      plat::MemUnlock(block);
      plat::MemFree(block);
      BmpSetLastError(base::LERR_MEMLOCK);
      return 0;
    }
    for (int32_t y = 0; y < bmp->height; ++y) {
      const uint8_t* s = src.data() + static_cast<size_t>(y) * bmp->stride;
      uint8_t* o = d + static_cast<size_t>(y) * stride;
      if (toPalette) {
        for (int32_t x = 0; x < bmp->width; ++x) o[x] = PaletteNearIndex(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
      } else {
        for (int32_t x = 0; x < bmp->width; ++x) {
          // Reads the picture's old palette, so WriteFixedPalette must run after this loop.
          const RGBQUAD& q = bmp->palette[PixGet(s, x, from)];
          o[3 * x] = q.rgbBlue, o[3 * x + 1] = q.rgbGreen, o[3 * x + 2] = q.rgbRed;
        }
      }
    }
  }
  // A picture that was locked stays locked, now on the new block. Pixel pointers fetched earlier
  // are no longer valid.
  const bool wasLocked = bmp->locked != nullptr;
  base::GlobalFreeAll(bmp->pixels);
  if (wasLocked) {
    bmp->locked = d;
  } else {
    plat::MemUnlock(block);
    bmp->locked = nullptr;
  }
  bmp->pixels = block;
  bmp->stride = stride;
  bmp->imageSize = size;
  bmp->header.biSizeImage = size;
  bmp->header.biBitCount = static_cast<uint16_t>(bpp);
  bmp->bytesPerPixel = bpp == 24 ? 3 : 1;
  WriteFixedPalette(bmp);
  return 1;
}

HPalette BmpCreatePalette(plat::Hwnd, const RGBQUAD* colours, int32_t count) {
  if (!colours || count <= 0) return 0;
  const int32_t n = count > 256 ? 256 : count;
  // Four header bytes, then four per entry.
  const plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, 4 + 4 * static_cast<size_t>(n));
  if (!h) return 0;
  auto* p = static_cast<uint8_t*>(plat::MemLock(h));
  if (!p) {
    plat::MemFree(h);
    return 0;
  }
  p[0] = 0x00, p[1] = 0x03;  // version 0x300
  // The count takes two bytes, low first: 256 is stored as 0, 1.
  p[2] = static_cast<uint8_t>(n), p[3] = static_cast<uint8_t>(n >> 8);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* e = p + 4 + 4 * i;
    // RGBQUAD holds blue first, while a palette entry wants red first.
    e[0] = colours[i].rgbRed, e[1] = colours[i].rgbGreen, e[2] = colours[i].rgbBlue, e[3] = PC_NOCOLLAPSE;
  }
  plat::MemUnlock(h);
  return h;
}

void BmpDeletePalette(HPalette pal) { base::GlobalFreeAll(pal); }

}  // namespace gfx
