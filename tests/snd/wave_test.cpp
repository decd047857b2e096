// Wave files and wave containers, built byte by byte from their layouts.
#include "snd/wave.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "platform/memory.h"
#include "support/riff.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qztest::RiffChunk;
using qztest::RiffForm;

// The fields of a WAVEFORMATEX, cut to `size` bytes (extra bytes after 18).
Bytes Fmt(uint16_t tag, uint16_t ch, uint32_t rate, uint32_t avg, uint16_t align, uint16_t bits, size_t size = 16,
          uint16_t cb = 0) {
  Bytes b = qztest::WaveFormatBlock(tag, ch, rate, avg, align, bits, cb);
  // A size below 18 cuts fields off the end: 16 drops cbSize, 14 drops wBitsPerSample too, and 12
  // also drops nBlockAlign. A larger size appends bytes of 0xEE, so 20 with a cb of 2 gives the
  // two extra bytes that cb announces.
  b.resize(size, 0xEE);
  return b;
}
Bytes Pcm16Fmt(size_t size = 16) { return Fmt(1, 2, 22050, 88200, 4, 16, size); }

Bytes Cat(std::vector<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

const Bytes kSamples = {1, 2, 3, 4, 5, 6, 7, 8};

struct ParseResult {
  int ok = 0;
  int32_t error = 0;
  uint32_t formatSize = 0, dataOffset = 0, dataSize = 0;
  Bytes block;  // the whole format block
};

// Runs one of the two parsers on the bytes through a temporary file and copies what it returns, so
// the cases can compare plain values. The offset is handed on as it is, for waves that begin
// further into the file.
ParseResult Parse(bool mrd, const Bytes& file, uint32_t offset) {
  qztest::TempDir dir;
  std::string path = dir.File("w.bin");
  EXPECT_TRUE(qztest::WriteFile(path, file));
  ParseResult r;
  plat::MemHandle h = 0;
  // Counted before the parser runs and compared once its block is freed, which covers both
  // outcomes: a failed parse must have freed what it allocated, and a good one may leave just the
  // block handed out in h.
  size_t live = plat::MemLiveCount();
  auto fn = mrd ? snd::WaveParseMrd : snd::WaveParseRiff;
  r.ok = fn(path.c_str(), nullptr, offset, &h, &r.formatSize, &r.dataOffset, &r.dataSize);
  r.error = snd::WaveGetLastError();
  if (r.ok) {
    auto* p = static_cast<const uint8_t*>(plat::MemLock(h));
    // The length comes from MemSize and not from formatSize, because the block can be larger than
    // the format in the file: a 14-byte format comes back as 18 bytes.
    r.block.assign(p, p + plat::MemSize(h));
    plat::MemUnlock(h);
    plat::MemFree(h);
  }
  EXPECT_EQ(plat::MemLiveCount(), live) << "blocks left behind";
  return r;
}

struct RiffCase {
  const char* name;
  Bytes file;
  uint32_t offset;
  int32_t error;            // 0: parses
  uint32_t formatSize = 0;  // when it parses
  uint32_t dataOffset = 0, dataSize = 0;
};

TEST(WaveParseRiff, Cases) {
  // The offsets expected below are sums of these parts, counted from the start of the file even
  // when the parse begins later. In plain, 12 bytes of form head, 8 + 16 of fmt and 8 of data head
  // make 44; behind the 100 bytes of prefix it is 144.
  const Bytes plain = RiffForm("WAVE", {RiffChunk("fmt ", Pcm16Fmt()), RiffChunk("data", kSamples)});
  const Bytes prefix(100, 0x55);
  const Bytes list = RiffChunk("LIST", Bytes(10, 0x11));
  // No pad byte follows the 13 bytes, so the chunk takes 21 and the reader, which steps by the
  // stated size, lands on fmt. With a pad byte in the file it lands one byte early, reads
  // misaligned heads from there on and ends with error 8.
  const Bytes odd = RiffChunk("junk", Bytes(13, 0x22));
  // 12 + 8 + 6 = 26 bytes, so a wave that follows this form has its samples at 26 + 44 = 70. The
  // parser has to step over the form to get there; with nothing behind it the result is error 8.
  const Bytes other = RiffForm("AVI ", {RiffChunk("strl", Bytes(6, 0x33))});
  const RiffCase cases[] = {
      {"plain", plain, 0, 0, 16, 44, 8},
      {"at an offset", Cat({prefix, plain}), 100, 0, 16, 144, 8},
      {"another RIFF form first", Cat({other, plain}), 0, 0, 16, uint32_t(other.size()) + 44, 8},
      {"LIST before fmt", RiffForm("WAVE", {list, RiffChunk("fmt ", Pcm16Fmt()), RiffChunk("data", kSamples)}), 0, 0,
       16, 12 + 18 + 24 + 8, 8},
      {"data before fmt", RiffForm("WAVE", {RiffChunk("data", kSamples), RiffChunk("fmt ", Pcm16Fmt())}), 0, 0, 16, 20,
       8},
      {"odd chunk skipped by 13", RiffForm("WAVE", {odd, RiffChunk("fmt ", Pcm16Fmt()), RiffChunk("data", kSamples)}),
       0, 0, 16, 12 + 21 + 24 + 8, 8},
      {"odd chunk with a pad byte hides fmt",
       RiffForm("WAVE",
                {RiffChunk("junk", Bytes(13, 0x22), true), RiffChunk("fmt ", Pcm16Fmt()), RiffChunk("data", kSamples)}),
       0, 8},
      {"18-byte format", RiffForm("WAVE", {RiffChunk("fmt ", Pcm16Fmt(18)), RiffChunk("data", kSamples)}), 0, 0, 18, 46,
       8},
      {"format with extra bytes",
       RiffForm("WAVE", {RiffChunk("fmt ", Fmt(2, 1, 22050, 11155, 512, 4, 20, 2)), RiffChunk("data", kSamples)}), 0, 0,
       20, 48, 8},
      {"missing data", RiffForm("WAVE", {RiffChunk("fmt ", Pcm16Fmt())}), 0, 8},
      {"missing fmt", RiffForm("WAVE", {RiffChunk("data", kSamples)}), 0, 8},
      {"data running past the form",
       RiffForm("WAVE", {RiffChunk("fmt ", Pcm16Fmt()), RiffChunk("data", kSamples, false, 9)}), 0, 8},
      {"14-byte format", RiffForm("WAVE", {RiffChunk("fmt ", Pcm16Fmt(14)), RiffChunk("data", kSamples)}), 0, 0, 14, 42,
       8},
      {"14-byte format, 0 channels",
       RiffForm("WAVE", {RiffChunk("fmt ", Fmt(1, 0, 22050, 88200, 4, 16, 14)), RiffChunk("data", kSamples)}), 0, 8},
      {"12-byte format", RiffForm("WAVE", {RiffChunk("fmt ", Pcm16Fmt(12)), RiffChunk("data", kSamples)}), 0, 8},
      {"0 channels", RiffForm("WAVE", {RiffChunk("fmt ", Fmt(1, 0, 22050, 88200, 4, 16)), RiffChunk("data", kSamples)}),
       0, 8},
      {"3 channels", RiffForm("WAVE", {RiffChunk("fmt ", Fmt(1, 3, 22050, 88200, 6, 16)), RiffChunk("data", kSamples)}),
       0, 8},
      {"0 bytes per second",
       RiffForm("WAVE", {RiffChunk("fmt ", Fmt(1, 2, 22050, 0, 4, 16)), RiffChunk("data", kSamples)}), 0, 8},
      {"not RIFF", Cat({Bytes{'R', 'I', 'F', 'X'}, Bytes(40, 0)}), 0, 8},
      {"offset at the end", plain, uint32_t(plain.size()), 8},
      {"offset beyond the end", plain, uint32_t(plain.size()) + 10, 8},
      {"shorter than a block head", Bytes{'R', 'I', 'F', 'F', 0}, 0, 8},
      {"only a foreign form", other, 0, 8},
  };
  for (const RiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    ParseResult r = Parse(false, c.file, c.offset);
    if (c.error) {
      EXPECT_EQ(r.ok, 0);
      EXPECT_EQ(r.error, c.error);
      continue;
    }
    ASSERT_EQ(r.ok, 1) << "error " << r.error;
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.formatSize, c.formatSize);
    EXPECT_EQ(r.dataOffset, c.dataOffset);
    EXPECT_EQ(r.dataSize, c.dataSize);
    // A format shorter than a WAVEFORMATEX still comes back in a block of 18 bytes, so the whole
    // structure can be read from it; a longer one keeps its length, 20 for the case with extra
    // bytes.
    EXPECT_EQ(r.block.size(), std::max<size_t>(c.formatSize, 18));
    plat::WAVEFORMATEX f;
    plat::WaveFormatRead(r.block.data(), r.block.size(), f);
    if (c.formatSize < 17) {
      EXPECT_EQ(f.cbSize, 0) << "a 16-byte format has no extra bytes";
    }
    // Without a bits field: block align / channels x 8.
    if (c.formatSize == 14) {
      EXPECT_EQ(f.wBitsPerSample, 16);
    }
    EXPECT_EQ(std::memcmp(c.file.data() + c.dataOffset, kSamples.data(), kSamples.size()), 0);
  }
}

TEST(WaveParseRiff, OpenStreamStaysOpenAndMissingFileIsReadError) {
  qztest::TempDir dir;
  Bytes file = RiffForm("WAVE", {RiffChunk("fmt ", Pcm16Fmt()), RiffChunk("data", kSamples)});
  ASSERT_TRUE(qztest::WriteFile(dir.File("a.wav"), file));
  FILE* f = std::fopen(dir.File("a.wav").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint32_t size = 0, pos = 0, dsize = 0;
  // No handle pointer: the block is freed again.
  size_t live = plat::MemLiveCount();
  EXPECT_EQ(snd::WaveParseRiff(nullptr, f, 0, nullptr, &size, &pos, &dsize), 1);
  EXPECT_EQ(plat::MemLiveCount(), live);
  EXPECT_EQ(pos, 44u);
  EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0) << "the caller's stream is not closed";
  std::fclose(f);
  // The out pointers are null in these calls, so a caller may ask just whether a file parses. The
  // good call has to come second, as it shows that the read error left by the missing file is
  // wiped.
  EXPECT_EQ(snd::WaveParseRiff(dir.File("none.wav").c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(snd::WaveGetLastError(), snd::WAVEERR_READ);
  EXPECT_EQ(snd::WaveParseRiff(dir.File("a.wav").c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(snd::WaveGetLastError(), 0) << "cleared at entry";
}

TEST(WaveFindChunk, RangeRules) {
  qztest::TempDir dir;
  // Two chunks: "aaaa" with 5 bytes, "bbbb" with 3 bytes, at offset 4.
  Bytes file = Cat({Bytes(4, 0), RiffChunk("aaaa", Bytes(5, 1)), RiffChunk("bbbb", Bytes(3, 2))});
  ASSERT_TRUE(qztest::WriteFile(dir.File("c.bin"), file));
  FILE* f = std::fopen(dir.File("c.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Positions are counted from the start of the file, lengths from offset 4. The aaaa head is at 4
  // and its 5 bytes at 12 to 16; the bbbb head follows at 17 with no pad byte, its 3 bytes at 25
  // to 27. A range of 24 ends at 28, just behind bbbb, and one of 13 ends at 17, just behind aaaa.
  struct Case {
    const char* id;
    int64_t length;
    int found;
    int64_t position;
    uint32_t size;
  } cases[] = {
      {"bbbb", 24, 1, 25, 3},  // the range ends exactly with the chunk
      {"bbbb", 23, 0, 0, 0},   // one byte short
      {"aaaa", 13, 1, 12, 5}, {"aaaa", 12, 0, 0, 0}, {"cccc", 24, 0, 0, 0}, {"aaaa", 0, 0, 0, 0},
  };
  // The stream is not rewound between cases, so each search has to seek to its own start.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.length));
    int64_t pos = 0;
    uint32_t size = 0;
    EXPECT_EQ(snd::WaveFindChunk(f, c.id, 4, c.length, &pos, &size), c.found);
    if (c.found) {
      EXPECT_EQ(pos, c.position);
      EXPECT_EQ(size, c.size);
    }
  }
  std::fclose(f);
}

// A container whose skipped fields hold junk.
Bytes Mrd(uint32_t version, const Bytes& fmt, const Bytes& data, const char* magic = "MRD\x1A",
          uint32_t fmtSizeField = UINT32_MAX) {
  return qztest::MrdWave(fmt, data, version, magic, fmtSizeField == UINT32_MAX ? -1 : int64_t{fmtSizeField},
                         0xDEADBEEF);
}

// The samples start 36 bytes plus the format's length after the container's start: 54 for 18
// bytes, 52 for 16, and 64 + 54 = 118 behind the prefix. The errors tell the stages apart: 6 when
// the head cannot be read, 7 when magic, kind or version is not accepted, 5 when the sizes or the
// format are bad. Unlike the RIFF parser, this one refuses a format of 14 bytes.
TEST(WaveParseMrd, Cases) {
  const Bytes prefix(64, 0x77);
  struct Case {
    const char* name;
    Bytes file;
    uint32_t offset;
    int32_t error;
    uint32_t formatSize = 0, dataOffset = 0;
  } cases[] = {
      {"version 2", Mrd(2, Pcm16Fmt(18), kSamples), 0, 0, 18, 54},
      {"version 3 at an offset", Cat({prefix, Mrd(3, Pcm16Fmt(18), kSamples)}), 64, 0, 18, 64 + 54},
      {"16-byte format", Mrd(2, Pcm16Fmt(16), kSamples), 0, 0, 16, 52},
      {"version 1", Mrd(1, Pcm16Fmt(18), kSamples), 0, 7},
      {"magic ends in another byte", Mrd(2, Pcm16Fmt(18), kSamples, "MRD\x1B"), 0, 7},
      {"not a wave",
       [] {
         Bytes b = Mrd(2, Pcm16Fmt(18), kSamples);
         b[4] = 'B';
         return b;
       }(),
       0, 7},
      {"format of 14 bytes", Mrd(2, Pcm16Fmt(14), kSamples), 0, 5},
      {"format past the file", Mrd(2, Pcm16Fmt(18), kSamples, "MRD\x1A", 4000), 0, 5},
      {"data past the file",
       [] {
         Bytes b = Mrd(2, Pcm16Fmt(18), kSamples);
         b.resize(b.size() - 1);
         return b;
       }(),
       0, 5},
      {"0 channels", Mrd(2, Fmt(1, 0, 22050, 88200, 4, 16, 18), kSamples), 0, 5},
      {"truncated head", Bytes{'M', 'R', 'D', 0x1A, 'W', 'A', 'V', 0, 2, 0, 0, 0, 1}, 0, 6},
      {"offset past the end", Mrd(2, Pcm16Fmt(18), kSamples), 500, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParseResult r = Parse(true, c.file, c.offset);
    if (c.error) {
      EXPECT_EQ(r.ok, 0);
      EXPECT_EQ(r.error, c.error);
      continue;
    }
    ASSERT_EQ(r.ok, 1) << "error " << r.error;
    EXPECT_EQ(r.formatSize, c.formatSize);
    EXPECT_EQ(r.dataOffset, c.dataOffset);
    EXPECT_EQ(r.dataSize, kSamples.size());
    ASSERT_GE(r.block.size(), 18u);
    plat::WAVEFORMATEX f;
    plat::WaveFormatRead(r.block.data(), r.block.size(), f);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.cbSize, 0);
  }
}

TEST(WaveMakePcmFormat, Fields) {
  // The block align is channels x bits / 8, and the rate times it gives the bytes per second:
  // 44100 x 4 = 176400. Two rows pin down edges: 4 bits mono, which would come to half a byte,
  // gets an align of 1, and a stereo value of 2 gives one channel, so the argument is not a plain
  // true or false.
  struct Case {
    uint32_t rate, bits;
    int stereo;
    uint16_t ch, align;
    uint32_t avg;
  } cases[] = {
      {44100, 16, 1, 2, 4, 176400}, {22050, 16, 0, 1, 2, 44100}, {22050, 8, 1, 2, 2, 44100},
      {11025, 8, 0, 1, 1, 11025},   {8000, 4, 0, 1, 1, 8000},    {22050, 16, 2, 1, 2, 44100},
  };
  for (const Case& c : cases) {
    snd::WAVEFORMATEX f;
    snd::WaveMakePcmFormat(&f, c.rate, c.bits, c.stereo);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, c.ch);
    EXPECT_EQ(f.nBlockAlign, c.align);
    EXPECT_EQ(f.nAvgBytesPerSec, c.avg);
    EXPECT_EQ(f.wBitsPerSample, c.bits);
    EXPECT_EQ(f.cbSize, 0);
  }
}

TEST(WaveCreate, WithoutAndWithPath) {
  qztest::TempDir dir;
  size_t live = plat::MemLiveCount();
  snd::WaveData w;
  ASSERT_EQ(snd::WaveCreate(&w, nullptr, 44100, 16, 1, 0), 1);
  EXPECT_EQ(w.formatSize, 18u);
  EXPECT_EQ(w.samples, 0u);
  EXPECT_EQ(w.dataSize, 0u);
  ASSERT_NE(w.format, 0u);
  EXPECT_EQ(plat::MemSize(w.format), 18u);
  plat::WAVEFORMATEX f;
  plat::WaveFormatRead(plat::MemLock(w.format), 18, f);
  plat::MemUnlock(w.format);
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
  snd::WaveRelease(&w);
  EXPECT_EQ(w.format, 0u);

  ASSERT_EQ(snd::WaveCreate(&w, nullptr, 22050, 8, 0, 10), 1);
  ASSERT_EQ(plat::MemSize(w.samples), 10u);
  snd::WaveRelease(&w);

  ASSERT_TRUE(qztest::WriteFile(dir.File("raw.bin"), Bytes{9, 8, 7}));
  // The file has 3 bytes. The sample block takes the larger of that and the size asked for, so 0
  // and 2 both give 3 and do not cut the file, while 6 gives the 3 bytes followed by three zeros.
  for (uint32_t size : {0u, 2u, 6u}) {
    ASSERT_EQ(snd::WaveCreate(&w, dir.File("raw.bin").c_str(), 22050, 16, 0, size), 1);
    ASSERT_EQ(w.dataSize, std::max(size, 3u));
    auto* p = static_cast<const uint8_t*>(plat::MemLock(w.samples));
    Bytes got(p, p + w.dataSize);
    plat::MemUnlock(w.samples);
    Bytes want = {9, 8, 7};
    want.resize(w.dataSize, 0);
    EXPECT_EQ(got, want);
    snd::WaveRelease(&w);
  }
  // A failed create gets no release here, so the live count below also proves that it gave back
  // whatever it had allocated.
  EXPECT_EQ(snd::WaveCreate(&w, dir.File("none.bin").c_str(), 22050, 16, 0, 0), 0);
  EXPECT_EQ(snd::WaveGetLastError(), snd::WAVEERR_READ);
  EXPECT_EQ(plat::MemLiveCount(), live);
}

TEST(WaveErrorText, Texts) {
  using base::ErrorText;
  // The wave errors do not map one to one onto the shared error texts: 5 and 8 both give the
  // bad-file text, and numbers outside the known ones, 9 and -1, give the unknown one.
  struct Case {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, ErrorText(base::LERR_NONE)},     {2, ErrorText(base::LERR_PARAM)},   {3, ErrorText(base::LERR_NOMEMORY)},
      {4, ErrorText(base::LERR_MEMLOCK)},  {5, ErrorText(base::LERR_BADFILE)}, {8, ErrorText(base::LERR_BADFILE)},
      {6, ErrorText(base::LERR_READ)},     {7, ErrorText(base::LERR_PROGRAM)}, {9, ErrorText(base::LERR_UNKNOWN)},
      {-1, ErrorText(base::LERR_UNKNOWN)},
  };
  for (const Case& c : cases) EXPECT_STREQ(snd::WaveErrorText(c.value), c.text) << c.value;
  EXPECT_STREQ(snd::WaveErrorText(1), "");

  // Puts a read error in place for the next call, which takes its text from the last error. Of the
  // 5 bytes in small, one goes to the terminating zero, so the text is cut to 4 characters.
  snd::WaveParseRiff("/nonexistent/x.wav", nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  char small[5];
  snd::WaveGetErrorText(small, sizeof small);
  EXPECT_EQ(std::strlen(small), 4u);
  EXPECT_EQ(std::memcmp(small, ErrorText(base::LERR_READ), 4), 0);
}

TEST(WaveWriteRiff, LayoutAndRoundTrip) {
  qztest::TempDir dir;
  // The reader skips chunks by their stated size, so only the data chunk
  // (the last one) may be odd for the file to read back.
  const Bytes fmt = Fmt(1, 1, 8000, 8000, 1, 8, 18);
  // An odd length, so the file ends in a pad byte that the data size does not count: reading it
  // back must give 3 bytes, not 4.
  const Bytes data = {10, 20, 30};
  std::string path = dir.File("o.wav");
  ASSERT_EQ(
      snd::WaveWriteRiff(path.c_str(), nullptr, uint32_t(fmt.size()), fmt.data(), uint32_t(data.size()), data.data()),
      1);
  const Bytes want = RiffForm("WAVE", {RiffChunk("fmt ", fmt, true), RiffChunk("data", data, true)});
  EXPECT_EQ(qztest::ReadFile(path), want);

  // Read back through the whole-file readers.
  snd::WaveData w;
  ASSERT_EQ(snd::WaveLoadMmio(&w, path.c_str()), 1);
  EXPECT_EQ(w.formatSize, 18u);
  EXPECT_EQ(w.dataSize, 3u);
  auto* p = static_cast<const uint8_t*>(plat::MemLock(w.samples));
  EXPECT_EQ(Bytes(p, p + 3), data);
  plat::MemUnlock(w.samples);
  std::string again = dir.File("again.wav");
  ASSERT_EQ(snd::WaveSave(&w, again.c_str()), 1);
  EXPECT_EQ(qztest::ReadFile(again), want);
  snd::WaveRelease(&w);

  ASSERT_TRUE(qztest::WriteFile(dir.File("c.mpn"), Mrd(2, Pcm16Fmt(18), kSamples)));
  ASSERT_EQ(snd::WaveLoadMrd(&w, dir.File("c.mpn").c_str()), 1);
  EXPECT_EQ(w.formatSize, 18u);
  p = static_cast<const uint8_t*>(plat::MemLock(w.samples));
  EXPECT_EQ(Bytes(p, p + w.dataSize), kSamples);
  plat::MemUnlock(w.samples);
  snd::WaveRelease(&w);

  // An odd format chunk is written with its pad byte all the same.
  const Bytes oddFmt = Fmt(1, 1, 8000, 8000, 1, 8, 17);
  ASSERT_EQ(snd::WaveWriteRiff(path.c_str(), nullptr, 17, oddFmt.data(), 0, nullptr), 1);
  Bytes got = qztest::ReadFile(path);
  ASSERT_EQ(got.size(), 12u + 8 + 18 + 8);
  // The form's size leaves out the first 8 bytes of the file: 46 - 8 = 38, here made up of the
  // padded format (18), no data, and 20 for the WAVE tag and two chunk heads.
  EXPECT_EQ(base::Get32(got, 4), 18u + 0 + 20);
  EXPECT_EQ(got[20 + 17], 0);
}

// Files may grow to `bytes` while this lives; a longer write fails (EFBIG)
// instead of stopping the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // Ignored before the limit drops, since a write beyond it raises SIGXFSZ, whose default action
    // ends the process.
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit l = old_;
    // Just the soft limit is lowered. An unprivileged process cannot raise a lowered hard limit
    // again, so the destructor would fail to restore it.
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so there is no moment with a low limit and the old signal action.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = nullptr;
};

TEST(WaveWriteRiff, FailedWriteKeepsTheOldFile) {
  qztest::TempDir dir;
  const std::string path = dir.File("o.wav");
  const Bytes fmt = Pcm16Fmt(18);
  const Bytes old = RiffForm("WAVE", {RiffChunk("fmt ", fmt, true), RiffChunk("data", kSamples, true)});
  ASSERT_TRUE(qztest::WriteFile(path, old));
  // The new file needs 12 + 8 + 18 + 8 + 4000 = 4046 bytes and so cannot fit under the limit of
  // 1000, while the old one, 54 bytes long, does.
  const Bytes samples(4000, 0x5A);
  int written;
  {
    // The new file cannot be written whole: the disk is full, say. The
    // result is checked once the limit is lifted, so its failure text can
    // reach a log file.
    FileSizeLimit limit(1000);
    written = snd::WaveWriteRiff(path.c_str(), nullptr, uint32_t(fmt.size()), fmt.data(), uint32_t(samples.size()),
                                 samples.data());
  }
  EXPECT_EQ(written, 0);
  EXPECT_EQ(snd::WaveGetLastError(), snd::WAVEERR_READ);
  EXPECT_EQ(qztest::ReadFile(path), old);
  std::vector<std::string> names;
  // The folder may hold nothing but o.wav: a partly written file under another name would show up
  // here.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"o.wav"});
  // Once it can, the write replaces the file.
  ASSERT_EQ(snd::WaveWriteRiff(path.c_str(), nullptr, uint32_t(fmt.size()), fmt.data(), uint32_t(samples.size()),
                               samples.data()),
            1);
  EXPECT_EQ(qztest::ReadFile(path).size(), 12u + 8 + 18 + 8 + samples.size());
}

// The file for a path is built in memory whole; when that memory cannot be
// had the write says so and the old file stays.
TEST(WaveWriteRiff, NoMemoryForTheFileKeepsTheOldOne) {
  qztest::TempDir dir;
  const std::string path = dir.File("o.wav");
  const Bytes fmt = Pcm16Fmt(18);
  const Bytes old = RiffForm("WAVE", {RiffChunk("fmt ", fmt, true), RiffChunk("data", kSamples, true)});
  ASSERT_TRUE(qztest::WriteFile(path, old));
  const Bytes samples(16, 0x5A);
  int written;
  {
    qztest::AddressSpaceCap cap(256u << 20);
    if (!cap.active()) GTEST_SKIP() << "no address-space cap here";
    // Nearly 4 GiB of samples: the copy cannot be made, so the samples,
    // which are shorter, are never read.
    written = snd::WaveWriteRiff(path.c_str(), nullptr, uint32_t(fmt.size()), fmt.data(), 0xFFFFFF00u, samples.data());
  }
  EXPECT_EQ(written, 0);
  EXPECT_EQ(snd::WaveGetLastError(), snd::WAVEERR_NOMEMORY);
  EXPECT_EQ(qztest::ReadFile(path), old);
}

// A caller's stream gets the chunks as they are, without a copy of the file,
// so a wave far bigger than the memory at hand is still written.
TEST(WaveWriteRiff, AStreamIsWrittenWithoutACopy) {
  const size_t size = size_t{1} << 30;
  // Mapped before the cap is set, which would refuse 1 GiB. The pages are never written, so
  // reading them gives zeros and the mapping serves as a big wave without the memory for one.
  void* big = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(big, MAP_FAILED);
  FILE* sink = std::fopen("/dev/null", "wb");
  ASSERT_NE(sink, nullptr);
  const Bytes fmt = Pcm16Fmt(18);
  int written = 0;
  bool capped = false;
  {
    qztest::AddressSpaceCap cap(64u << 20);
    capped = cap.active();
    if (capped) written = snd::WaveWriteRiff(nullptr, sink, uint32_t(fmt.size()), fmt.data(), uint32_t(size), big);
  }
  std::fclose(sink);
  munmap(big, size);
  // Skipping returns from the test at once, so it waits until the stream is closed and the mapping
  // is gone.
  if (!capped) GTEST_SKIP() << "no address-space cap here";
  EXPECT_EQ(written, 1);
  EXPECT_EQ(snd::WaveGetLastError(), snd::WAVEERR_NONE);
}

}  // namespace
