#include "snd/mixkernel.h"

#include <cstring>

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

namespace {

enum class Scale { Zero, Unity, Factor };

template <bool Bits8>
inline int32_t Sample(const uint8_t* p, uint32_t i) {
  if constexpr (Bits8) {
    return Mix8to16Table[p[i]];
  } else {
    int16_t s;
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
    int32_t r = Stereo ? Scaled<S>(Sample<Bits8>(src, i * perStep + 1), f) : l;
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
      __m128i h = _mm_mulhi_epi16(v, fv);
      v = high ? _mm_add_epi16(h, v) : h;
    }
    auto* op = reinterpret_cast<__m128i*>(o + i);
    if constexpr (Add) v = _mm_adds_epi16(_mm_loadu_si128(op), v);
    _mm_storeu_si128(op, v);
  }
#endif
  const int32_t f = static_cast<int32_t>(factor);
  for (; i < n; ++i) {
    int32_t v = Sample<false>(src, static_cast<uint32_t>(i));
    if (factor < 65535) v = (v * f) >> 16;
    Put<Add>(o + i, v);
  }
}

template <int Rep, int Drop, bool Stereo, bool Add, bool Bits8>
int Kernel(uint8_t*& out, uint32_t& outLeft, const uint8_t*& src, uint32_t& srcLeft, uint32_t factor) {
  constexpr uint32_t frameBytes = (Stereo ? 2u : 1u) * (Bits8 ? 1u : 2u);
  constexpr uint32_t inUnit = frameBytes * Drop;
  constexpr uint32_t outUnit = 4u * Rep;
  uint32_t srcFrames = srcLeft / frameBytes;
  uint32_t stepsSrc = (srcFrames + Drop - 1) / Drop;
  uint32_t stepsOut = outLeft / outUnit;
  bool ran = stepsSrc <= stepsOut;
  uint32_t steps = ran ? stepsSrc : stepsOut;
  // A sample block is a byte stream; the output is ours and 16-bit aligned.
  auto* o = reinterpret_cast<int16_t*>(out);
  int32_t f = static_cast<int32_t>(factor);
  if (factor == 0) {
    if constexpr (!Add) std::memset(out, 0, static_cast<size_t>(steps) * outUnit);
  } else if constexpr (Rep == 1 && Drop == 1 && Stereo && !Bits8) {
    Straight<Add>(o, src, static_cast<size_t>(steps) * 2, factor);
  } else if (factor >= 65535) {
    Run<Rep, Drop, Stereo, Add, Bits8, Scale::Unity>(o, src, steps, f);
  } else {
    Run<Rep, Drop, Stereo, Add, Bits8, Scale::Factor>(o, src, steps, f);
  }
  out += static_cast<size_t>(steps) * outUnit;
  outLeft -= steps * outUnit;
  if (ran) {
    src += srcLeft;
    srcLeft = 0;
    return 1;
  }
  src += static_cast<size_t>(steps) * inUnit;
  srcLeft -= steps * inUnit;
  return 0;
}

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

bool MixKernelTableFill(uint32_t outRate, MixKernel table16[8], MixKernel table8[8]) {
  if (outRate != 44100 && outRate != 22050) return false;
  Fill<false>(outRate, table16);
  Fill<true>(outRate, table8);
  return true;
}

int MixKernelSlot(uint32_t chRate, uint16_t chChannels, bool add) {
  int slot = chRate == 44100 ? (chChannels >= 2 ? MIXK_44_STEREO : MIXK_44_MONO)
                             : (chChannels >= 2 ? MIXK_22_STEREO : MIXK_22_MONO);
  return slot + (add ? MIXK_ADD : 0);
}

}  // namespace snd
