// Compressed waves: a container file whose items 32 and 33 hold a wave
// format and its samples (as the engine loads voices and effects), loaded
// from a file and converted a few blocks to 16-bit PCM.
#include <cstddef>
#include <cstdint>

#include "base/globalmem.h"
#include "fuzz_file.h"
#include "pack/container.h"
#include "platform/memory.h"
#include "snd/acm.h"
#include "snd/wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFile file(data, size);
  if (!file.Ok()) return 0;
  pack::WaveData w;
  if (!pack::ExtLoadWave(&w, file.Path().c_str(), 0)) return 0;
  const void* format = plat::MemLock(w.format);
  const void* samples = w.samples ? plat::MemLock(w.samples) : nullptr;
  if (format && plat::MemSize(w.format) < w.formatSize) __builtin_trap();
  if (format && samples && snd::AcmQueryConvert(format, w.formatSize, nullptr, 0)) {
    plat::WAVEFORMATEX in;
    plat::WaveFormatRead(format, w.formatSize, in);
    snd::WAVEFORMATEX out;
    snd::WaveMakePcmFormat(&out, in.nSamplesPerSec, 16, in.nChannels >= 2 ? 1 : 0);
    uint8_t target[snd::kWaveFormatExSize];
    plat::WaveFormatWrite(out, target);
    snd::AcmStream s;
    if (snd::AcmOpen(&s, snd::ACMSTREAM_MEMORY, samples, 0, w.dataSize, format, w.formatSize, target, sizeof target)) {
      static uint8_t buf[1 << 15];
      for (int i = 0; i < 4; ++i) {
        uint32_t got = sizeof buf;
        if (!snd::AcmRead(&s, buf, &got) || got < sizeof buf) break;
      }
      snd::AcmClose(&s);
    }
  }
  if (samples) plat::MemUnlock(w.samples);
  if (format) plat::MemUnlock(w.format);
  base::GlobalFreeAll(w.format);
  base::GlobalFreeAll(w.samples);
  return 0;
}
