// RIFF wave and wave container parsing of arbitrary bytes, and the
// conversion of what parses.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "base/globalmem.h"
#include "platform/memory.h"
#include "snd/acm.h"
#include "snd/wave.h"

namespace {

// Converts at most a few blocks of the parsed samples to 16-bit PCM: the
// converter must take any format block the parser lets through.
void Convert(const void* format, uint32_t formatSize, const uint8_t* data, size_t size, uint32_t dataOffset,
             uint32_t dataSize) {
  plat::WAVEFORMATEX in;
  plat::WaveFormatRead(format, formatSize, in);
  snd::WAVEFORMATEX out;
  snd::WaveMakePcmFormat(&out, in.nSamplesPerSec, 16, in.nChannels >= 2 ? 1 : 0);
  uint8_t target[snd::kWaveFormatExSize];
  plat::WaveFormatWrite(out, target);
  if (dataOffset > size) return;
  uint32_t n = uint32_t(std::min<uint64_t>(dataSize, size - dataOffset));
  snd::AcmStream s;
  if (!snd::AcmOpen(&s, snd::ACMSTREAM_MEMORY, data, dataOffset, n, format, formatSize, target, sizeof target)) return;
  static uint8_t buf[1 << 16];
  for (int i = 0; i < 4; ++i) {
    uint32_t got = sizeof buf;
    if (!snd::AcmRead(&s, buf, &got) || got < sizeof buf) break;
  }
  snd::AcmClose(&s);
}

void ParseOne(FILE* f, const uint8_t* data, size_t size, uint32_t offset, bool mrd) {
  plat::MemHandle h = 0;
  uint32_t formatSize = 0, dataOffset = 0, dataSize = 0;
  int ok = mrd ? snd::WaveParseMrd(nullptr, f, offset, &h, &formatSize, &dataOffset, &dataSize)
               : snd::WaveParseRiff(nullptr, f, offset, &h, &formatSize, &dataOffset, &dataSize);
  if (!ok) return;
  // The block must hold what the parser says it holds.
  if (plat::MemSize(h) < formatSize || plat::MemSize(h) < 18) __builtin_trap();
  const void* p = plat::MemLock(h);
  if (snd::AcmQueryConvert(p, formatSize, nullptr, 0)) Convert(p, formatSize, data, size, dataOffset, dataSize);
  plat::MemUnlock(h);
  base::GlobalFreeAll(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  uint32_t offset = data[0] % 16;  // also at a small offset, as inside an archive
  for (bool mrd : {false, true}) {
    ParseOne(f, data, size, 0, mrd);
    ParseOne(f, data, size, offset, mrd);
  }
  std::fclose(f);
  return 0;
}
