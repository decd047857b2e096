// The sample kernels against their formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "snd/mix.h"
#include "snd/mixkernel.h"

namespace {

using snd::MixKernel;

// Checks the mixing kernels for rate conversion, scaling, saturation and byte counts. A test fills
// tables for one output rate, picks a kernel by its index and passes it an output pointer, a
// source pointer, the bytes left at each and a scale factor. The kernel moves the pointers and
// lowers the counts in place, so these are checked as well as the samples. Random input is
// compared with a slow model built on Scale; edge cases use fixed numbers.
struct Tables {
  MixKernel k16[8], k8[8];
  // The output rate decides which conversions the tables hold, so a test needs one Tables for each
  // rate.
  explicit Tables(uint32_t rate) { EXPECT_TRUE(snd::MixKernelTableFill(rate, k16, k8)); }
};

// Multiplies by f/65536, rounding down: 1000 at 32768 gives 500. Factors from 65535 up return the
// sample unchanged, since the shift would turn 1000 into 999. The largest product, 32768 * 65534,
// still fits in 32 bits.
int32_t Scale(int32_t s, uint32_t f) {
  if (f == 0) return 0;
  if (f >= 65535) return s;
  return (s * static_cast<int32_t>(f)) >> 16;
}

int16_t Clamp(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// The reference: the output frames a channel gives, by the conversion rule.
std::vector<int16_t> Reference(uint32_t outRate, uint32_t chRate, int ch, const std::vector<int16_t>& src, uint32_t f) {
  std::vector<int16_t> out;
  size_t frames = src.size() / ch;
  int rep = outRate == 44100 && chRate == 22050 ? 2 : 1;
  int drop = outRate == 22050 && chRate == 44100 ? 2 : 1;
  // Halving the rate keeps the even frames, so 403 source frames give 202 output frames.
  for (size_t i = 0; i < frames; i += drop) {
    int32_t l = Scale(src[i * ch], f);
    int32_t r = ch == 2 ? Scale(src[i * ch + 1], f) : l;
    for (int k = 0; k < rep; ++k) {
      out.push_back(static_cast<int16_t>(l));
      out.push_back(static_cast<int16_t>(r));
    }
  }
  return out;
}

TEST(MixKernel, EveryKernelFollowsItsRule) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-32768, 32767);
  for (uint32_t outRate : {44100u, 22050u}) {
    Tables t(outRate);
    for (uint32_t chRate : {44100u, 22050u}) {
      for (int ch : {1, 2}) {
        for (uint32_t f : {0u, 1000u, 32768u, 65534u, 65535u}) {
          for (bool add : {false, true}) {
            SCOPED_TRACE(testing::Message() << outRate << " " << chRate << " ch" << ch << " f" << f << " add" << add);
            std::vector<int16_t> src(403 * ch);  // odd: the tails and the last dropped pair
            for (auto& s : src) s = static_cast<int16_t>(d(rng));
            std::vector<int16_t> ref = Reference(outRate, chRate, ch, src, f);
            // Eight spare samples make the source run out first, so the kernel must return 1 with
            // 16 bytes left. The random content shows whether a kernel adds to the output or
            // replaces it.
            std::vector<int16_t> base(ref.size() + 8);
            for (auto& s : base) s = static_cast<int16_t>(d(rng));
            std::vector<int16_t> out = base;
            uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
            uint32_t oLeft = static_cast<uint32_t>(out.size() * 2);
            const uint8_t* p = reinterpret_cast<const uint8_t*>(src.data());
            uint32_t pLeft = static_cast<uint32_t>(src.size() * 2);
            MixKernel k = t.k16[snd::MixKernelSlot(chRate, static_cast<uint16_t>(ch), add)];
            EXPECT_EQ(k(o, oLeft, p, pLeft, f), 1);
            EXPECT_EQ(pLeft, 0u);
            EXPECT_EQ(oLeft, 16u);
            EXPECT_EQ(o, reinterpret_cast<uint8_t*>(out.data() + ref.size()));
            for (size_t i = 0; i < ref.size(); ++i) {
              // At factor 0 an adding kernel leaves the output as it was, while a replacing one
              // writes zeros. The sum is taken as an int, so it is clamped before it can wrap.
              int16_t want = add ? (f == 0 ? base[i] : Clamp(base[i] + ref[i])) : ref[i];
              ASSERT_EQ(out[i], want) << i;
            }
            EXPECT_EQ(out[ref.size()], base[ref.size()]);  // nothing past the span
          }
        }
      }
    }
  }
}

TEST(MixKernel, CountsAndEdges) {
  Tables t44(44100), t22(22050);
  std::vector<uint8_t> out(2000), src(2000);
  struct Case {
    MixKernel k;
    uint32_t srcBytes, outBytes;
    // 1 when the source is used up, even if it was empty; 0 when the output fills first. In the
    // last case 25 mono samples at 22050 each become two stereo frames, 200 bytes, which leaves
    // 100 of 300.
    int result;
    uint32_t srcLeft, outLeft;
  } cases[] = {
      // 44100 mono into 44100: 100 bytes give 200.
      {t44.k16[snd::MIXK_44_MONO], 100, 1000, 1, 0, 800},
      // 44100 stereo into 22050: 100 output bytes from 200 channel bytes.
      {t22.k16[snd::MIXK_44_STEREO], 1000, 100, 0, 800, 0},
      {t44.k16[snd::MIXK_22_MONO], 0, 100, 1, 0, 100},
      {t44.k16[snd::MIXK_44_STEREO], 100, 0, 0, 100, 0},
      {t44.k16[snd::MIXK_22_MONO], 50, 300, 1, 0, 100},
  };
  for (const Case& c : cases) {
    uint8_t* o = out.data();
    const uint8_t* p = src.data();
    uint32_t oLeft = c.outBytes, pLeft = c.srcBytes;
    EXPECT_EQ(c.k(o, oLeft, p, pLeft, 65535), c.result);
    EXPECT_EQ(pLeft, c.srcLeft);
    EXPECT_EQ(oLeft, c.outLeft);
    EXPECT_EQ(o - out.data(), static_cast<ptrdiff_t>(c.outBytes - c.outLeft));
    EXPECT_EQ(p - src.data(), static_cast<ptrdiff_t>(c.srcBytes - c.srcLeft));
  }
}

TEST(MixKernel, ScalingAndSaturation) {
  Tables t(44100);
  // Runs one mono sample through a kernel: 2 source bytes fill the 4 bytes of one stereo frame
  // that starts out as base. Returns the left sample.
  auto one = [&](int16_t base, int16_t s, uint32_t f, bool add) {
    int16_t o[2] = {base, base};
    uint8_t* op = reinterpret_cast<uint8_t*>(o);
    uint32_t ol = 4, sl = 2;
    const uint8_t* sp = reinterpret_cast<const uint8_t*>(&s);
    t.k16[snd::MixKernelSlot(44100, 1, add)](op, ol, sp, sl, f);
    return o[0];
  };
  EXPECT_EQ(one(0, 1000, 32768, false), 500);
  // The shift rounds towards minus infinity, so a tiny negative sample stays -1 and does not
  // become 0.
  EXPECT_EQ(one(0, -1, 65534, false), -1);
  EXPECT_EQ(one(0, -32768, 65535, false), -32768);
  EXPECT_EQ(one(123, 5000, 0, false), 0);
  EXPECT_EQ(one(123, 5000, 0, true), 123);
  EXPECT_EQ(one(30000, 10000, 65535, true), 32767);
  EXPECT_EQ(one(-30000, -10000, 65535, true), -32768);
}

TEST(MixKernel, EightBitSamplesWiden) {
  Tables t(44100);
  // The widening is not a plain shift: (255 - 128) * 256 would give 32512, but the table reaches
  // 32767.
  EXPECT_EQ(snd::Mix8to16Table[0], -32768);
  EXPECT_EQ(snd::Mix8to16Table[127], -1);
  EXPECT_EQ(snd::Mix8to16Table[128], 0);
  EXPECT_EQ(snd::Mix8to16Table[255], 32767);
  uint8_t src[3] = {0, 200, 255};
  int16_t out[12];
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  uint32_t ol = sizeof out, sl = 3;
  const uint8_t* p = src;
  EXPECT_EQ(t.k8[snd::MixKernelSlot(44100, 1, false)](o, ol, p, sl, 65535), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[2 * i], snd::Mix8to16Table[src[i]]);
    EXPECT_EQ(out[2 * i + 1], snd::Mix8to16Table[src[i]]);
  }
  // Three mono bytes become three stereo frames of 4 bytes, so 12 of the 24 bytes stay unused.
  EXPECT_EQ(ol, sizeof out - 12);
}

}  // namespace
