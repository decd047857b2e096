// RIFF wave and wave container parsing of arbitrary bytes.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "base/globalmem.h"
#include "platform/memory.h"
#include "snd/acm.h"
#include "snd/wave.h"

namespace {

void ParseOne(FILE* f, uint32_t offset, bool mrd) {
  plat::MemHandle h = 0;
  uint32_t formatSize = 0, dataOffset = 0, dataSize = 0;
  int ok = mrd ? snd::WaveParseMrd(nullptr, f, offset, &h, &formatSize, &dataOffset, &dataSize)
               : snd::WaveParseRiff(nullptr, f, offset, &h, &formatSize, &dataOffset, &dataSize);
  if (!ok) return;
  // The block must hold what the parser says it holds.
  if (plat::MemSize(h) < formatSize || plat::MemSize(h) < 18) __builtin_trap();
  const void* p = plat::MemLock(h);
  snd::AcmQueryConvert(p, formatSize, nullptr, 0);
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
    ParseOne(f, 0, mrd);
    ParseOne(f, offset, mrd);
  }
  std::fclose(f);
  return 0;
}
