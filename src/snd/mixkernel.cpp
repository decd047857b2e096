/*
 * Mixes blocks of 8- or 16-bit PCM, mono or stereo, into a 16-bit stereo output, scaling by a
 * volume factor and doubling or halving the rate where the two differ. MixKernelTableFill
 * instantiates one Kernel per case for the output rate, and MixKernelSlot gives the index under
 * which a channel finds its own. A kernel works out how many steps both sides allow, hands the
 * sample loop to Straight or Run, then moves the caller's pointers and byte counts on, so the next
 * call continues where this one stopped. Nothing here keeps state between calls.
 */
#include "snd/mixkernel.h"

#include <cstring>

#include "snd/mix.h"  // IWYU pragma: keep (declares MixVolumeTable extern, so its definition here links)

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace snd {

namespace {

struct WidenTable {
  int16_t v[256];
};

// Unsigned 8-bit samples to signed 16-bit ones, built by the compiler.
constexpr WidenTable WidenTableBuild() {
  // The low seven bits are repeated downwards to fill 15 bits, so both ends reach full scale: 0
  // gives -32768, 127 gives -1, 128 gives 0 and 255 gives 32767. A plain shift by 8 would stop at
  // 32512.
  WidenTable t{};
  for (int v = 0; v < 256; ++v) {
    int u = v & 127;
    int w = (u << 8) | (u << 1) | (u >> 6);
    t.v[v] = static_cast<int16_t>(v >= 128 ? w : w - 32768);
  }
  return t;
}
constexpr WidenTable kWiden = WidenTableBuild();

}  // namespace

const int16_t (&Mix8to16Table)[256] = kWiden.v;

// The factor of each volume step, which the kernels scale a channel by.
const uint16_t MixVolumeTable[256] = {
    0,     101,   202,   303,   405,   507,   609,   712,   815,   919,   1023,  1127,  1232,  1337,  1442,  1548,
    1654,  1761,  1868,  1976,  2084,  2192,  2301,  2410,  2519,  2629,  2740,  2850,  2962,  3073,  3185,  3298,
    3411,  3524,  3638,  3753,  3868,  3983,  4099,  4215,  4332,  4449,  4567,  4685,  4803,  4923,  5042,  5162,
    5283,  5404,  5526,  5648,  5771,  5894,  6018,  6143,  6268,  6393,  6519,  6646,  6773,  6900,  7029,  7158,
    7287,  7417,  7548,  7679,  7811,  7943,  8077,  8210,  8345,  8480,  8615,  8752,  8889,  9026,  9164,  9303,
    9443,  9583,  9724,  9866,  10009, 10152, 10296, 10440, 10585, 10732, 10878, 11026, 11174, 11323, 11473, 11624,
    11776, 11928, 12081, 12235, 12390, 12546, 12702, 12860, 13018, 13177, 13337, 13498, 13660, 13823, 13986, 14151,
    14317, 14483, 14651, 14819, 14989, 15160, 15331, 15504, 15678, 15853, 16028, 16205, 16383, 16563, 16743, 16924,
    17107, 17291, 17476, 17662, 17850, 18038, 18228, 18419, 18612, 18806, 19001, 19198, 19395, 19595, 19795, 19997,
    20201, 20406, 20612, 20821, 21030, 21241, 21454, 21668, 21884, 22102, 22321, 22542, 22764, 22989, 23215, 23443,
    23673, 23904, 24138, 24374, 24611, 24851, 25092, 25336, 25582, 25829, 26079, 26332, 26586, 26843, 27102, 27364,
    27628, 27894, 28163, 28434, 28709, 28985, 29265, 29547, 29832, 30120, 30411, 30705, 31002, 31302, 31605, 31912,
    32222, 32535, 32852, 33173, 33497, 33824, 34156, 34491, 34831, 35175, 35522, 35875, 36231, 36592, 36958, 37328,
    37704, 38084, 38469, 38860, 39256, 39658, 40066, 40479, 40899, 41325, 41757, 42196, 42642, 43095, 43555, 44023,
    44499, 44983, 45475, 45976, 46485, 47004, 47533, 48072, 48621, 49181, 49752, 50335, 50930, 51538, 52159, 52794,
    53443, 54108, 54788, 55485, 56200, 56933, 57685, 58458, 59252, 60069, 60910, 61777, 62671, 63595, 64549, 65535,
};

namespace {

enum class Scale { Zero, Unity, Factor };

template <bool Bits8>
inline int32_t Sample(const uint8_t* p, uint32_t i) {
  if constexpr (Bits8) {
    return Mix8to16Table[p[i]];
  } else {
    int16_t s;
    // Copied bytewise because the source block may start at an odd address.
    std::memcpy(&s, p + 2 * i, 2);
    return s;
  }
}

template <Scale S>
inline int32_t Scaled(int32_t s, int32_t f) {
  if constexpr (S == Scale::Unity)
    return s;
  else if constexpr (S == Scale::Zero)
    return 0;
  else
    return (s * f) >> 16;
}

template <bool Add>
inline void Put(int16_t* o, int32_t v) {
  if constexpr (Add) {
    // Clamped after each channel added, so loud sums flatten instead of wrapping round to the
    // opposite sign.
    int32_t sum = *o + v;
    *o = static_cast<int16_t>(sum > 32767 ? 32767 : (sum < -32768 ? -32768 : sum));
  } else {
    *o = static_cast<int16_t>(v);
  }
}

// Rep: output frames per channel frame; Drop: channel frames per output step.
template <int Rep, int Drop, bool Stereo, bool Add, bool Bits8, Scale S>
void Run(int16_t* o, const uint8_t* src, uint32_t steps, int32_t f) {
  constexpr uint32_t perStep = (Stereo ? 2 : 1) * Drop;  // samples read per step
  for (uint32_t i = 0; i < steps; ++i) {
    int32_t l = Scaled<S>(Sample<Bits8>(src, i * perStep), f);
    // A mono sample goes to both sides.
    int32_t r = Stereo ? Scaled<S>(Sample<Bits8>(src, i * perStep + 1), f) : l;
    // With Rep 2 each source frame is written twice, which is how 22050 Hz material fills a 44100
    // Hz output; there is no interpolation.
    for (int k = 0; k < Rep; ++k) {
      Put<Add>(o++, l);
      Put<Add>(o++, r);
    }
  }
}

// Frames as they are (same rate, 16-bit stereo): the common case, eight
// samples at a time where the processor has SSE2.
template <bool Add>
void Straight(int16_t* o, const uint8_t* src, size_t n, uint32_t factor) {
  size_t i = 0;
#if defined(__SSE2__)
  // (s x f) >> 16 with f below 32768 is the high half of a signed product;
  // from 32768 on, f - 65536 fits and s is added back.
  const bool high = factor >= 32768 && factor < 65535;
  const __m128i fv = _mm_set1_epi16(static_cast<int16_t>(high ? static_cast<int32_t>(factor) - 65536 : factor));
  for (; i + 8 <= n; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    if (factor < 65535) {
      // Example: factor 49152 is held as -16384, so a sample of 1000 gives -250 here, and adding
      // 1000 back makes 750, the same as (1000 x 49152) >> 16.
      __m128i h = _mm_mulhi_epi16(v, fv);
      v = high ? _mm_add_epi16(h, v) : h;
    }
    auto* op = reinterpret_cast<__m128i*>(o + i);
    if constexpr (Add) v = _mm_adds_epi16(_mm_loadu_si128(op), v);
    _mm_storeu_si128(op, v);
  }
#endif
  const int32_t f = static_cast<int32_t>(factor);
  // Takes the samples left over after the groups of eight, or all of them without SSE2, with the
  // same rounding and clamping.
  for (; i < n; ++i) {
    int32_t v = Sample<false>(src, static_cast<uint32_t>(i));
    if (factor < 65535) v = (v * f) >> 16;
    Put<Add>(o + i, v);
  }
}

// Returns 1 when the source block is used up, also when the output fills at the same moment, and 0
// when source remains. Example with Rep 2, 16-bit mono: 2000 source bytes are 1000 steps, but 7056
// output bytes hold only 882, so 236 source bytes stay for the next call.
template <int Rep, int Drop, bool Stereo, bool Add, bool Bits8>
int Kernel(uint8_t*& out, uint32_t& outLeft, const uint8_t*& src, uint32_t& srcLeft, uint32_t factor) {
  constexpr uint32_t frameBytes = (Stereo ? 2u : 1u) * (Bits8 ? 1u : 2u);
  constexpr uint32_t inUnit = frameBytes * Drop;
  constexpr uint32_t outUnit = 4u * Rep;
  uint32_t srcFrames = srcLeft / frameBytes;
  // Rounded up so that an odd last frame still counts: with Drop 2, five frames make three steps,
  // reading frames 0, 2 and 4.
  uint32_t stepsSrc = (srcFrames + Drop - 1) / Drop;
  uint32_t stepsOut = outLeft / outUnit;
  bool ran = stepsSrc <= stepsOut;
  uint32_t steps = ran ? stepsSrc : stepsOut;
  // A sample block is a byte stream; the output is ours and 16-bit aligned.
  auto* o = reinterpret_cast<int16_t*>(out);
  int32_t f = static_cast<int32_t>(factor);
  if (factor == 0) {
    // A silent channel that comes first must still overwrite what the buffer held before; an
    // adding one leaves it alone. Either way the pointers below advance, so a muted channel keeps
    // its place in time.
    if constexpr (!Add) std::memset(out, 0, static_cast<size_t>(steps) * outUnit);
  } else if constexpr (Rep == 1 && Drop == 1 && Stereo && !Bits8) {
    Straight<Add>(o, src, static_cast<size_t>(steps) * 2, factor);
  } else if (factor >= 65535) {
    // Full volume skips the multiplication, since (32767 x 65535) >> 16 would give 32766.
    Run<Rep, Drop, Stereo, Add, Bits8, Scale::Unity>(o, src, steps, f);
  } else {
    Run<Rep, Drop, Stereo, Add, Bits8, Scale::Factor>(o, src, steps, f);
  }
  out += static_cast<size_t>(steps) * outUnit;
  outLeft -= steps * outUnit;
  if (ran) {
    // Moves by what was left, not by steps x inUnit, which would pass the end after an odd last
    // frame.
    src += srcLeft;
    srcLeft = 0;
    return 1;
  }
  src += static_cast<size_t>(steps) * inUnit;
  srcLeft -= steps * inUnit;
  return 0;
}

// Even slots store and odd ones add; stereo comes before mono, and 44100 Hz channels before the
// others. This order must agree with the MIXK_ constants that MixKernelSlot adds up.
template <bool Bits8>
void Fill(uint32_t outRate, MixKernel t[8]) {
  if (outRate == 44100) {
    t[0] = Kernel<1, 1, true, false, Bits8>;
    t[1] = Kernel<1, 1, true, true, Bits8>;
    t[2] = Kernel<1, 1, false, false, Bits8>;
    t[3] = Kernel<1, 1, false, true, Bits8>;
    t[4] = Kernel<2, 1, true, false, Bits8>;
    t[5] = Kernel<2, 1, true, true, Bits8>;
    t[6] = Kernel<2, 1, false, false, Bits8>;
    t[7] = Kernel<2, 1, false, true, Bits8>;
  } else {
    t[0] = Kernel<1, 2, true, false, Bits8>;
    t[1] = Kernel<1, 2, true, true, Bits8>;
    t[2] = Kernel<1, 2, false, false, Bits8>;
    t[3] = Kernel<1, 2, false, true, Bits8>;
    t[4] = Kernel<1, 1, true, false, Bits8>;
    t[5] = Kernel<1, 1, true, true, Bits8>;
    t[6] = Kernel<1, 1, false, false, Bits8>;
    t[7] = Kernel<1, 1, false, true, Bits8>;
  }
}

}  // namespace

// Any other output rate returns false and leaves both tables untouched.
bool MixKernelTableFill(uint32_t outRate, MixKernel table16[8], MixKernel table8[8]) {
  if (outRate != 44100 && outRate != 22050) return false;
  Fill<false>(outRate, table16);
  Fill<true>(outRate, table8);
  return true;
}

// The slot depends on neither output rate nor sample width: the rate was settled when the tables
// were filled, and the width decides which of the two tables to index. Any channel rate other than
// 44100 counts as 22050.
int MixKernelSlot(uint32_t chRate, uint16_t chChannels, bool add) {
  int slot = chRate == 44100 ? (chChannels >= 2 ? MIXK_44_STEREO : MIXK_44_MONO)
                             : (chChannels >= 2 ? MIXK_22_STEREO : MIXK_22_MONO);
  return slot + (add ? MIXK_ADD : 0);
}

}  // namespace snd
