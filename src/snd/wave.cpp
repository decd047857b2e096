/*
 * Loads, builds and saves wave data held in movable memory blocks. A parser walks a file's headers
 * and gives back the format block and the place of the samples; the whole-file loaders call one
 * through a function pointer and then read the samples it located. Local owners hold an opened
 * file and new blocks until the result is complete, so an early return releases them and leaves
 * the caller's record alone. The routines share one last-error value, which the loading, parsing
 * and saving calls clear on entry.
 */
#include "snd/wave.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "base/bytes.h"
#include "base/error.h"
#include "base/globalmem.h"
#include "base/sjis.h"
#include "platform/file.h"

namespace snd {
namespace {

// One value for the whole module: the next call that clears it loses the old code, so a caller
// must fetch the error before going on.
std::atomic<int32_t> g_waveError{WAVEERR_NONE};
// The device's own text for WAVEERR_DEVICE. Only the one-shot player fills
// it, and this system has none, so it stays empty.
char g_deviceText[256] = {};

// A format block larger than this cannot be a WAVEFORMATEX (cbSize is 16 bits).
constexpr uint32_t kMaxFormatSize = kWaveFormatExSize + 0xFFFF;

// The result is always 0, the failure value of the int routines, so a caller can record the code
// and leave in one statement.
int Fail(int32_t code) {
  g_waveError = code;
  return 0;
}

// A short read counts as failure, whether the file ended or an error came up. With n of 0 the
// answer is true and neither pointer is touched.
bool ReadExact(FILE* f, void* buf, size_t n) { return n == 0 || std::fread(buf, 1, n, f) == n; }

// A file opened here is closed on every way out.
struct OwnedFile {
  FILE* f = nullptr;
  // Set only for a file that OpenSource opened itself; a caller's stream has to stay open after
  // the call.
  bool owned = false;
  ~OwnedFile() {
    if (owned && f) std::fclose(f);
  }
};

// Opens `path` unless a stream is given.
bool OpenSource(OwnedFile& of, const char* path, FILE* stream) {
  // The stream wins when both are given, and path is then ignored.
  if (stream) {
    of.f = stream;
    return true;
  }
  if (!path) return false;
  of.f = plat::FileOpen(path, "rb");
  of.owned = of.f != nullptr;
  return of.f != nullptr;
}

// The length of an open stream; its position is kept.
int64_t StreamLength(FILE* f) {
  // Measures by seeking to the end and back, so a caller in the middle of a read can go on from
  // where it was. Callers take any negative result as failure.
  int64_t here = plat::FileTell(f);
  if (here < 0 || !plat::FileSeek(f, 0, SEEK_END)) return -1;
  int64_t end = plat::FileTell(f);
  if (!plat::FileSeek(f, here, SEEK_SET)) return -1;
  return end;
}

// A freshly allocated format block, freed unless handed out.
struct FormatBlock {
  // Also used for sample blocks by WaveCreate and LoadWhole; 0 means nothing is held.
  plat::MemHandle h = 0;
  ~FormatBlock() { base::GlobalFreeAll(h); }
  plat::MemHandle Release() {
    // Clearing h is what hands the block over. If it kept its value, the destructor would free
    // memory the caller now owns.
    plat::MemHandle r = h;
    h = 0;
    return r;
  }
};

// The stored format must describe something playable or convertible: the 16
// bytes up to the bits field (a 14-byte format has had its bits filled in),
// 1 or 2 channels, bytes per second not 0.
bool FormatFieldsValid(const uint8_t* block, uint32_t size) {
  if (size < 16) return false;
  WAVEFORMATEX f;
  plat::WaveFormatRead(block, size, f);
  return f.nChannels >= 1 && f.nChannels <= 2 && f.nAvgBytesPerSec != 0;
}

// Reads `size` stored format bytes at the current position into a new block
// of at least 18 bytes; a block without its own cbSize gets 0 there. With
// shortFormat, a 14-byte format (the old WAVEFORMAT, no bits field) is taken
// and gets its bits per sample from the block align.
// Returns 0 or the WaveError value.
int32_t ReadFormatBlock(FILE* f, uint32_t size, int32_t badCode, FormatBlock& out, bool shortFormat = false) {
  // The size comes from the file, so it is bounded before it decides an allocation.
  if ((size < 16 && !(shortFormat && size == 14)) || size > kMaxFormatSize) return badCode;
  // Rounding up to the full structure keeps the writes to bytes 14 to 17 below inside the block,
  // even for a 14-byte format.
  out.h = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, std::max(size, kWaveFormatExSize));
  if (!out.h) return WAVEERR_NOMEMORY;
  auto* p = static_cast<uint8_t*>(plat::MemLock(out.h));
  // The block already belongs to out, so this return and the later failing ones leave the freeing
  // to the caller's FormatBlock.
  if (!p) return WAVEERR_MEMLOCK;
  bool ok = ReadExact(f, p, size);
  bool valid = ok;
  if (ok && size == 14) {
    const uint32_t channels = uint32_t(p[2]) | uint32_t(p[3]) << 8;
    const uint32_t align = uint32_t(p[12]) | uint32_t(p[13]) << 8;
    // Block align 4 with 2 channels gives 4 / 2 * 8 = 16 bits. With 0 channels the division is
    // skipped and the format is refused as bad.
    const uint32_t bits = channels ? align / channels * 8 : 0;
    p[14] = uint8_t(bits);
    p[15] = uint8_t(bits >> 8);
    valid = channels != 0;
  }
  if (ok && size < 17) p[16] = p[17] = 0;
  // A size of 14 is passed as 16 because the bits field has just been filled in; 14 itself would
  // fail the minimum.
  valid = valid && FormatFieldsValid(p, std::max(size, 16u));
  plat::MemUnlock(out.h);
  // The read failure is tested first: valid is false in that case too, and badCode would blame the
  // file's structure.
  if (!ok) return WAVEERR_READ;
  if (!valid) return badCode;
  return 0;
}

bool IdIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

}  // namespace

// Walks the chunks from start while length counts down what is left of the form. With start 12 and
// length 36, a 16-byte "fmt " chunk leaves 36 - 8 - 16 = 12, so a 4-byte "data" chunk just fits
// and its data lies at 44. A failed search leaves the last error at WAVEERR_NONE; the parser that
// called picks the code.
int WaveFindChunk(FILE* stream, const char* id, int64_t start, int64_t length, int64_t* position, uint32_t* size) {
  g_waveError = WAVEERR_NONE;
  if (!stream || !id || !plat::FileSeek(stream, start, SEEK_SET)) return 0;
  while (length >= 1) {
    length -= 8;
    if (length < 0) return 0;
    uint8_t head[8];
    if (!ReadExact(stream, head, 8)) return 0;
    uint32_t chunkSize = base::Get32(head + 4);
    // The signed 64-bit length drops below 0 instead of wrapping, so a chunk that claims more than
    // the form has left is refused, even one with the wanted id.
    length -= chunkSize;
    if (length < 0) return 0;
    if (IdIs(head, id)) {
      int64_t pos = plat::FileTell(stream);
      if (pos < 0) return 0;
      if (position) *position = pos;
      if (size) *size = chunkSize;
      return 1;
    }
    // Skipped by the stated size, without a pad byte, as the files rely on.
    if (!plat::FileSeek(stream, chunkSize, SEEK_CUR)) return 0;
  }
  return 0;
}

// Finds the WAVE form first, then searches its chunks twice from the beginning, so "fmt " and
// "data" may come in either order. The results are written after the last check, so a failing call
// leaves the caller's variables as they were.
int WaveParseRiff(const char* path, FILE* stream, uint32_t offset, plat::MemHandle* formatHandle, uint32_t* formatSize,
                  uint32_t* dataOffset, uint32_t* dataSize) {
  g_waveError = WAVEERR_NONE;
  OwnedFile of;
  int64_t fileLength = -1;
  if (stream) {
    fileLength = StreamLength(stream);
    of.f = stream;
  } else if (path) {
    fileLength = plat::FileSizeGet(path);
    if (fileLength >= 0 && !OpenSource(of, path, nullptr)) fileLength = -1;
  }
  if (fileLength < 0) return Fail(WAVEERR_READ);
  int64_t range = fileLength - offset;
  if (!plat::FileSeek(of.f, offset, SEEK_SET)) return Fail(WAVEERR_READ);
  if (range < 1) return Fail(WAVEERR_BADRIFF);

  uint32_t formSize = 0;
  // Steps over RIFF forms of other types until a WAVE form comes. range counts the bytes left in
  // the file: each pass takes 8 for the header and, for a skipped form, its stated size.
  for (;;) {
    range -= 8;
    if (range < 0) return Fail(WAVEERR_BADRIFF);
    uint8_t head[12];
    if (!ReadExact(of.f, head, 8)) return Fail(WAVEERR_READ);
    if (!IdIs(head, "RIFF")) return Fail(WAVEERR_BADRIFF);
    if (!ReadExact(of.f, head + 8, 4)) return Fail(WAVEERR_READ);
    formSize = base::Get32(head + 4);
    if (IdIs(head + 8, "WAVE")) break;
    // A form too small to hold its own type would walk backwards.
    if (formSize < 4) return Fail(WAVEERR_BADRIFF);
    // The type word has been read already and is part of the form size, so a form of 100 bytes
    // needs a seek of only 96.
    if (!plat::FileSeek(of.f, int64_t(formSize) - 4, SEEK_CUR)) return Fail(WAVEERR_READ);
    range -= formSize;
    if (range < 1) return Fail(WAVEERR_BADRIFF);
  }
  int64_t chunksStart = plat::FileTell(of.f);
  if (chunksStart < 0) return Fail(WAVEERR_READ);
  // The form size includes the WAVE word, so 40 leaves 36 bytes of chunks. A size below 4 turns
  // negative here and the search then finds nothing.
  int64_t chunksLength = int64_t(formSize) - 4;

  int64_t pos = 0;
  uint32_t size = 0;
  if (!WaveFindChunk(of.f, "fmt ", chunksStart, chunksLength, &pos, &size)) return Fail(WAVEERR_BADRIFF);
  if (!plat::FileSeek(of.f, pos, SEEK_SET)) return Fail(WAVEERR_READ);
  FormatBlock fb;
  if (int32_t e = ReadFormatBlock(of.f, size, WAVEERR_BADRIFF, fb, true)) return Fail(e);
  // Kept apart because size is reused for the data chunk, and the block itself may be larger than
  // the stored format.
  uint32_t storedFormatSize = size;

  if (!WaveFindChunk(of.f, "data", chunksStart, chunksLength, &pos, &size)) return Fail(WAVEERR_BADRIFF);
  // The sample position is a 32-bit file position.
  if (pos > int64_t(UINT32_MAX)) return Fail(WAVEERR_BADRIFF);

  if (formatHandle) *formatHandle = fb.Release();
  if (formatSize) *formatSize = storedFormatSize;
  if (dataOffset) *dataOffset = uint32_t(pos);
  if (dataSize) *dataSize = size;
  return 1;
}

// Takes both regions from a 36-byte head: format offset and size at 16 and 20, sample offset and
// size at 28 and 32. Offsets count from the container's start, so a container at 1000 with a data
// offset of 64 has its samples at 1064.
int WaveParseMrd(const char* path, FILE* stream, uint32_t offset, plat::MemHandle* formatHandle, uint32_t* formatSize,
                 uint32_t* dataOffset, uint32_t* dataSize) {
  g_waveError = WAVEERR_NONE;
  OwnedFile of;
  if (!OpenSource(of, path, stream)) return Fail(WAVEERR_READ);
  int64_t fileLength = StreamLength(of.f);
  if (fileLength < 0 || !plat::FileSeek(of.f, offset, SEEK_SET)) return Fail(WAVEERR_READ);
  uint8_t head[36];
  // The first 12 bytes are judged before the rest is read, so a file of another kind gives
  // WAVEERR_PROGRAM even when it is shorter than the full head.
  if (!ReadExact(of.f, head, 12)) return Fail(WAVEERR_READ);
  if (!IdIs(head, "MRD\x1A") || std::memcmp(head + 4, "WAV\0", 4) != 0 || base::Get32(head + 8) < 2)
    return Fail(WAVEERR_PROGRAM);
  if (!ReadExact(of.f, head + 12, 24)) return Fail(WAVEERR_READ);
  uint32_t fmtOffset = base::Get32(head + 16);
  uint32_t fmtSize = base::Get32(head + 20);
  uint32_t datOffset = base::Get32(head + 28);
  uint32_t datSize = base::Get32(head + 32);

  // Both regions must lie inside the file, and the sample position must fit
  // the 32-bit position it is handed out as.
  int64_t fmtStart = int64_t(offset) + fmtOffset;
  int64_t datStart = int64_t(offset) + datOffset;
  if (fmtStart + fmtSize > fileLength || datStart + datSize > fileLength || datStart > int64_t(UINT32_MAX))
    return Fail(WAVEERR_BADFILE);
  // The 14-byte format that the RIFF parser takes is refused here.
  if (fmtSize < 16 || fmtSize > kMaxFormatSize) return Fail(WAVEERR_BADFILE);
  if (!plat::FileSeek(of.f, fmtStart, SEEK_SET)) return Fail(WAVEERR_READ);
  FormatBlock fb;
  if (int32_t e = ReadFormatBlock(of.f, fmtSize, WAVEERR_BADFILE, fb)) return Fail(e);

  if (formatHandle) *formatHandle = fb.Release();
  if (formatSize) *formatSize = fmtSize;
  if (dataOffset) *dataOffset = uint32_t(datStart);
  if (dataSize) *dataSize = datSize;
  return 1;
}

void WaveMakePcmFormat(WAVEFORMATEX* format, uint32_t rate, uint32_t bits, int stereo) {
  g_waveError = WAVEERR_NONE;
  if (!format) return;
  format->wFormatTag = plat::WAVE_FORMAT_PCM;
  format->nChannels = stereo == 1 ? 2 : 1;
  format->nSamplesPerSec = rate;
  format->wBitsPerSample = uint16_t(bits);
  // Rounds up to whole bytes: 2 channels of 16 bits give (32 + 7) / 8 = 4, and at rate 44100 that
  // is 176400 bytes per second. One channel of 4 bits still gets 1.
  format->nBlockAlign = uint16_t((format->nChannels * bits + 7) / 8);
  format->nAvgBytesPerSec = format->nBlockAlign * rate;
  format->cbSize = 0;
}

int WaveCreate(WaveData* wave, const char* path, uint32_t rate, uint32_t bits, int stereo, uint32_t size) {
  g_waveError = WAVEERR_NONE;
  if (!wave) return Fail(WAVEERR_PARAM);
  OwnedFile of;
  uint32_t blockSize = size;
  uint32_t fileLength = 0;
  if (path) {
    int64_t len = plat::FileSizeGet(path);
    if (len < 0 || len > int64_t(UINT32_MAX) || !OpenSource(of, path, nullptr)) return Fail(WAVEERR_READ);
    fileLength = uint32_t(len);
    // A size of 10 with a 6-byte file gives 10 bytes, the last 4 zero from MEM_ZEROINIT; a size of
    // 2 gives 6, so the file is never cut.
    blockSize = std::max(size, fileLength);
  }
  FormatBlock fb;
  fb.h = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, kWaveFormatExSize);
  if (!fb.h) return Fail(WAVEERR_NOMEMORY);
  void* fp = plat::MemLock(fb.h);
  if (!fp) return Fail(WAVEERR_MEMLOCK);
  WAVEFORMATEX f;
  WaveMakePcmFormat(&f, rate, bits, stereo);
  plat::WaveFormatWrite(f, fp);
  plat::MemUnlock(fb.h);

  FormatBlock sb;
  // When both size and file are empty no block is made, and samples stays 0 beside a dataSize of
  // 0.
  if (blockSize > 0) {
    sb.h = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, blockSize);
    if (!sb.h) return Fail(WAVEERR_NOMEMORY);
    if (of.f) {
      auto* sp = static_cast<uint8_t*>(plat::MemLock(sb.h));
      if (!sp) return Fail(WAVEERR_MEMLOCK);
      bool ok = ReadExact(of.f, sp, fileLength);
      plat::MemUnlock(sb.h);
      if (!ok) return Fail(WAVEERR_READ);
    }
  }
  // Nothing can fail from here on. Handles already in the record are overwritten, not freed, so a
  // filled one needs WaveRelease first.
  wave->state = 0;
  wave->formatSize = kWaveFormatExSize;
  wave->format = fb.Release();
  wave->dataSize = blockSize;
  wave->samples = sb.Release();
  return 1;
}

void WaveRelease(WaveData* wave) {
  g_waveError = WAVEERR_NONE;
  if (!wave) return;
  base::GlobalFreeAll(wave->format);
  base::GlobalFreeAll(wave->samples);
  // Zeroed handles mark the record as empty: WaveSave refuses it by the format handle. The two
  // size fields keep their old values.
  wave->format = 0;
  wave->samples = 0;
  wave->state = 0;
}

const char* WaveErrorText(int32_t value) {
  // The two structure errors share one text, so only the numeric code tells a bad container from a
  // bad RIFF file.
  switch (value) {
    case WAVEERR_NONE:
      return base::ErrorText(base::LERR_NONE);
    case WAVEERR_DEVICE:
      return g_deviceText;
    case WAVEERR_PARAM:
      return base::ErrorText(base::LERR_PARAM);
    case WAVEERR_NOMEMORY:
      return base::ErrorText(base::LERR_NOMEMORY);
    case WAVEERR_MEMLOCK:
      return base::ErrorText(base::LERR_MEMLOCK);
    case WAVEERR_BADFILE:
    case WAVEERR_BADRIFF:
      return base::ErrorText(base::LERR_BADFILE);
    case WAVEERR_READ:
      return base::ErrorText(base::LERR_READ);
    case WAVEERR_PROGRAM:
      return base::ErrorText(base::LERR_PROGRAM);
    default:
      return base::ErrorText(base::LERR_UNKNOWN);
  }
}

void WaveGetErrorText(char* buffer, size_t n) {
  if (!buffer || n == 0) return;
  base::StrCopyN(buffer, WaveErrorText(g_waveError), n);
}

int32_t WaveGetLastError() { return g_waveError; }

namespace {

// Reads `size` sample bytes at `pos` of an open file into a new block.
int32_t ReadSamples(FILE* f, uint32_t pos, uint32_t size, int32_t badCode, FormatBlock& out) {
  int64_t len = StreamLength(f);
  if (len < 0) return WAVEERR_READ;
  // The RIFF parser bounds the samples by the form's stated size, so the real file length is
  // checked here, before a large stated size can cause an allocation. The sum is made in 64 bits
  // and cannot wrap.
  if (int64_t(pos) + size > len) return badCode;
  if (size == 0) return 0;
  // No zero fill is needed: the read either covers the whole block or fails, and then the block is
  // freed.
  out.h = plat::MemAlloc(plat::MEM_MOVEABLE, size);
  if (!out.h) return WAVEERR_NOMEMORY;
  void* p = plat::MemLock(out.h);
  if (!p) return WAVEERR_MEMLOCK;
  bool ok = plat::FileSeek(f, pos, SEEK_SET) && ReadExact(f, p, size);
  plat::MemUnlock(out.h);
  return ok ? 0 : WAVEERR_READ;
}

using ParseFn = int (*)(const char*, FILE*, uint32_t, plat::MemHandle*, uint32_t*, uint32_t*, uint32_t*);

// badCode is the parser's own structure error, so samples that run past the end of the file are
// reported like any other damage of that format.
int LoadWhole(WaveData* wave, const char* path, ParseFn parse, int32_t badCode) {
  g_waveError = WAVEERR_NONE;
  if (!wave) return Fail(WAVEERR_PARAM);
  OwnedFile of;
  if (!OpenSource(of, path, nullptr)) return Fail(WAVEERR_READ);
  FormatBlock fb, sb;
  uint32_t fmtSize = 0, pos = 0, size = 0;
  // The parser has set the last error itself, so a plain 0 keeps its code.
  if (!parse(nullptr, of.f, 0, &fb.h, &fmtSize, &pos, &size)) return 0;
  if (int32_t e = ReadSamples(of.f, pos, size, badCode, sb)) return Fail(e);
  wave->state = 0;
  wave->formatSize = fmtSize;
  wave->format = fb.Release();
  wave->dataSize = size;
  wave->samples = sb.Release();
  return 1;
}

}  // namespace

int WaveLoadMrd(WaveData* wave, const char* path) { return LoadWhole(wave, path, WaveParseMrd, WAVEERR_BADFILE); }

int WaveLoadMmio(WaveData* wave, const char* path) { return LoadWhole(wave, path, WaveParseRiff, WAVEERR_BADRIFF); }

int WaveWriteRiff(const char* path, FILE* stream, uint32_t formatSize, const void* format, uint32_t dataSize,
                  const void* data) {
  g_waveError = WAVEERR_NONE;
  if ((formatSize && !format) || (dataSize && !data)) return Fail(WAVEERR_PARAM);
  if (!stream && !path) return Fail(WAVEERR_PARAM);
  const uint64_t evenFormat = uint64_t{formatSize} + (formatSize & 1);
  const uint64_t evenData = uint64_t{dataSize} + (dataSize & 1);
  // The 20 bytes are the WAVE word and two 8-byte chunk headers. A 16-byte format with 5 data
  // bytes gives 16 + 6 + 20 = 42, and the file is 8 bytes longer, 50. The sums are 64-bit so that
  // the limit below sees the true size.
  const uint64_t formSize = evenFormat + evenData + 20;
  // The form size is a 32-bit field.
  if (formSize > UINT32_MAX) return Fail(WAVEERR_PARAM);
  uint8_t head[20], dataHead[8];
  std::memcpy(head, "RIFF", 4);
  base::Put32(head + 4, static_cast<uint32_t>(formSize));
  std::memcpy(head + 8, "WAVEfmt ", 8);
  base::Put32(head + 16, formatSize);
  std::memcpy(dataHead, "data", 4);
  // The stated size leaves out the pad byte, although the form size counts it.
  base::Put32(dataHead + 4, dataSize);
  static const uint8_t kPad = 0;
  // Both ways of writing go through this one list, so they give the same bytes. Pieces of length 0
  // are skipped, which also keeps a null data pointer from being used.
  const struct {
    const void* p;
    size_t n;
  } pieces[] = {
      {head, sizeof head},         {format, formatSize}, {&kPad, formatSize & 1u},
      {dataHead, sizeof dataHead}, {data, dataSize},     {&kPad, dataSize & 1u},
  };
  bool ok = true;
  if (stream) {
    // Straight to the caller's stream: a wave of gigabytes needs no copy.
    for (const auto& piece : pieces)
      if (ok && piece.n) ok = std::fwrite(piece.p, 1, piece.n, stream) == piece.n;
    // The flush comes first in the expression so that it runs even after a failed write, and
    // buffered data that cannot be written still turns the result into a failure.
    ok = std::fflush(stream) == 0 && ok;
  } else {
    // Through a temporary file: a failed write keeps the previous file whole.
    const size_t total = static_cast<size_t>(formSize + 8);
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[total]);
    if (!image) return Fail(WAVEERR_NOMEMORY);
    size_t at = 0;
    for (const auto& piece : pieces) {
      if (piece.n) std::memcpy(image.get() + at, piece.p, piece.n);
      at += piece.n;
    }
    ok = plat::FileWriteAtomic(path, std::span<const uint8_t>(image.get(), total));
  }
  // Failed writes are reported as WAVEERR_READ too.
  return ok ? 1 : Fail(WAVEERR_READ);
}

int WaveSave(const WaveData* wave, const char* path) {
  g_waveError = WAVEERR_NONE;
  if (!wave || !path || !wave->format) return Fail(WAVEERR_PARAM);
  // The sizes are bounded by the blocks, whatever the record says.
  if (plat::MemSize(wave->format) < wave->formatSize ||
      (wave->dataSize && (!wave->samples || plat::MemSize(wave->samples) < wave->dataSize)))
    return Fail(WAVEERR_PARAM);
  void* fp = plat::MemLock(wave->format);
  if (!fp) return Fail(WAVEERR_MEMLOCK);
  void* dp = nullptr;
  if (wave->dataSize) {
    dp = plat::MemLock(wave->samples);
    if (!dp) {
      // The format block is locked by now, so this way out has to undo that lock itself.
      plat::MemUnlock(wave->format);
      return Fail(WAVEERR_MEMLOCK);
    }
  }
  int r = WaveWriteRiff(path, nullptr, wave->formatSize, fp, wave->dataSize, dp);
  int32_t e = g_waveError;
  plat::MemUnlock(wave->format);
  if (dp) plat::MemUnlock(wave->samples);
  g_waveError = e;
  return r;
}

}  // namespace snd
