// The mixer's sample kernels: one channel's PCM into the 16-bit stereo output,
// scaled by a volume factor, copied (the first channel of a buffer) or added
// with saturation (every further one). Rates are converted by repeating or
// dropping whole frames. Pure functions; no state.
#pragma once
#include <cstdint>

namespace snd {

// (output, output bytes left, channel samples, channel bytes left, factor):
// all four advance; 1 when the channel's bytes ran out (also when the output
// filled at the same moment), 0 when the output is full and channel bytes
// remain. Factor: 0 silence, 65535 or more unity, else (s x f) >> 16.
using MixKernel = int (*)(uint8_t*& out, uint32_t& outLeft, const uint8_t*& src, uint32_t& srcLeft, uint32_t factor);

// Slots: 0 44100 stereo copy, 1 add, 2 44100 mono copy, 3 add, 4 22050 stereo
// copy, 5 add, 6 22050 mono copy, 7 add.
constexpr int MIXK_44_STEREO = 0;
constexpr int MIXK_44_MONO = 2;
constexpr int MIXK_22_STEREO = 4;
constexpr int MIXK_22_MONO = 6;
constexpr int MIXK_ADD = 1;

// The eight kernels of an output rate (44100 or 22050) for 16-bit channels,
// and the same eight for unsigned 8-bit channels (samples widened through
// Mix8to16Table). False for another rate.
bool MixKernelTableFill(uint32_t outRate, MixKernel table16[8], MixKernel table8[8]);
// The slot for a channel's rate, channel count and the operation.
int MixKernelSlot(uint32_t chRate, uint16_t chChannels, bool add);

}  // namespace snd
