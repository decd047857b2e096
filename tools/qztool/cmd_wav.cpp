// qztool wav: decodes a RIFF wave, a wave container or a compressed wave
// into a 16-bit PCM RIFF wave.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/globalmem.h"
#include "pack/container.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "qztool.h"
#include "snd/acm.h"
#include "snd/wave.h"

namespace {

constexpr const char* kName = "wav";

// What the input holds: the stored format and its samples, either as a
// region of the file or, for a compressed wave, in memory.
struct Source {
  std::vector<uint8_t> format;
  // Chooses which half below is valid: the file region when false, wave when true.
  bool inMemory = false;
  uint32_t dataOffset = 0, dataSize = 0;  // file region
  snd::WaveData wave;                     // memory
  // Runs on every return from Run, so no path there has to release the wave itself. For the file
  // kinds wave is still as it was constructed.
  ~Source() { snd::WaveRelease(&wave); }
};

// Takes over the handle: it is freed on success and on failure alike, so the caller must not use
// it again. The size check keeps the copy from reading past the block.
bool FormatFromHandle(plat::MemHandle h, uint32_t size, Source& src) {
  const void* p = plat::MemLock(h);
  if (!p || plat::MemSize(h) < size) {
    base::GlobalFreeAll(h);
    return false;
  }
  src.format.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
  base::GlobalFreeAll(h);
  return true;
}

int ReadSource(const std::string& path, uint32_t offset, Source& src) {
  FILE* f = plat::FileOpen(path, "rb");
  if (!f) return qztool::Fail(kName, "cannot open %s", path.c_str());
  uint8_t magic[4] = {};
  // Four bytes must be readable at the offset; they alone decide which reader is used.
  bool got = plat::FileSeek(f, offset, SEEK_SET) && std::fread(magic, 1, 4, f) == 4;
  std::fclose(f);
  if (!got) return qztool::Fail(kName, "%s: nothing to read at offset %u", path.c_str(), offset);

  using ParseFn = int (*)(const char*, FILE*, uint32_t, plat::MemHandle*, uint32_t*, uint32_t*, uint32_t*);
  // Both parsers share one signature and only report where the samples lie, so a single call below
  // serves them. The compressed kind returns early because it has its samples in memory already.
  ParseFn parse = nullptr;
  if (std::memcmp(magic, "RIFF", 4) == 0) {
    parse = snd::WaveParseRiff;
  } else if (std::memcmp(magic, "MRD\x1A", 4) == 0) {
    parse = snd::WaveParseMrd;
  } else if (std::memcmp(magic, "MPX", 3) == 0) {
    // A compressed wave: items 32 and 33 hold the format and the samples.
    if (!pack::ExtLoadWave(&src.wave, path.c_str(), offset)) {
      const pack::ExtLoadError e = pack::ExtGetLoadError();
      return qztool::Fail(kName, "%s: not a readable compressed wave (kind %d, code %d)", path.c_str(), e.kind, e.code);
    }
    const void* p = plat::MemLock(src.wave.format);
    if (!p) return qztool::Fail(kName, "%s: format block lost", path.c_str());
    // The format is copied so that Run can treat the kinds alike and the block can be unlocked at
    // once. The samples stay in src.wave.
    src.format.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + src.wave.formatSize);
    plat::MemUnlock(src.wave.format);
    src.inMemory = true;
    return 0;
  } else {
    return qztool::Fail(kName, "%s: not a RIFF wave, wave container or compressed wave", path.c_str());
  }
  plat::MemHandle fh = 0;
  uint32_t fmtSize = 0;
  if (!parse(path.c_str(), nullptr, offset, &fh, &fmtSize, &src.dataOffset, &src.dataSize))
    return qztool::Fail(kName, "%s: %s (%d)", path.c_str(),
                        plat::SjisToUtf8(snd::WaveErrorText(snd::WaveGetLastError())).c_str(), snd::WaveGetLastError());
  if (!FormatFromHandle(fh, fmtSize, src)) return qztool::Fail(kName, "%s: format block lost", path.c_str());
  return 0;
}

int Run(int argc, char** argv) {
  if (argc != 3) return qztool::Fail(kName, "usage: qztool wav IN[@OFFSET] OUT.WAV");
  std::string path;
  uint32_t offset = 0;
  if (!qztool::SplitOffset(argv[1], path, offset)) return qztool::Fail(kName, "%s: bad offset", argv[1]);
  path = qztool::HostPath(path);
  Source src;
  if (int r = ReadSource(path, offset, src)) return r;

  plat::WAVEFORMATEX in;
  plat::WaveFormatRead(src.format.data(), src.format.size(), in);
  snd::WAVEFORMATEX out;
  // The sampling rate is kept, so only the sample format and the channel count can change. The
  // last argument is 1 for two or more input channels and 0 otherwise.
  snd::WaveMakePcmFormat(&out, in.nSamplesPerSec, 16, in.nChannels >= 2 ? 1 : 0);
  uint8_t outBlock[snd::kWaveFormatExSize];
  plat::WaveFormatWrite(out, outBlock);

  std::vector<uint8_t> pcm;
  snd::AcmStream as;
  // For the memory kind the sample block is locked here and stays locked while the stream reads
  // from it; the unlock comes after AcmClose.
  int opened = src.inMemory
                   ? snd::AcmOpen(&as, snd::ACMSTREAM_MEMORY, plat::MemLock(src.wave.samples), 0, src.wave.dataSize,
                                  src.format.data(), uint32_t(src.format.size()), outBlock, sizeof outBlock)
                   : snd::AcmOpen(&as, snd::ACMSTREAM_FILE, path.c_str(), src.dataOffset, src.dataSize,
                                  src.format.data(), uint32_t(src.format.size()), outBlock, sizeof outBlock);
  if (!opened)
    return qztool::Fail(kName, "%s: format 0x%04X does not convert: %s", path.c_str(), in.wFormatTag,
                        plat::SjisToUtf8(snd::AcmErrorText()).c_str());
  // Each pass grows the buffer by 64 KiB, reads into the new tail and trims it to what arrived. A
  // result of 150000 bytes comes as 65536, 65536 and 18928, and the short read ends the loop. When
  // the length is an exact multiple, one more read is needed to see the end.
  for (;;) {
    constexpr uint32_t kChunk = 1 << 16;
    size_t at = pcm.size();
    pcm.resize(at + kChunk);
    // Goes in as the room available and comes back as the bytes delivered.
    uint32_t n = kChunk;
    int ok = snd::AcmRead(&as, pcm.data() + at, &n);
    pcm.resize(at + n);
    if (!ok) {
      snd::AcmClose(&as);
      return qztool::Fail(kName, "%s: conversion failed: %s", path.c_str(),
                          plat::SjisToUtf8(snd::AcmErrorText()).c_str());
    }
    if (n < kChunk) break;
  }
  // The stream is closed before the samples it reads are unlocked.
  snd::AcmClose(&as);
  if (src.inMemory) plat::MemUnlock(src.wave.samples);
  // RIFF sizes are 32-bit and also count the headers, so 64 bytes are kept free to stop the total
  // from wrapping.
  if (pcm.size() > UINT32_MAX - 64) return qztool::Fail(kName, "%s: sound too long", path.c_str());
  // A plain 16-byte PCM format chunk, as every reader expects.
  if (!snd::WaveWriteRiff(qztool::HostPath(argv[2]).c_str(), nullptr, 16, outBlock, uint32_t(pcm.size()), pcm.data()))
    return qztool::Fail(kName, "cannot write %s", argv[2]);
  return 0;
}

}  // namespace

QZTOOL_COMMAND("wav", "IN[@OFFSET] OUT.WAV",
               "decode a RIFF wave, a wave container (.MPN) or a compressed wave (.MWA) to 16-bit PCM", Run);
