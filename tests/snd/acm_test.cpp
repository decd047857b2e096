// The conversion stream: sox makes the compressed files at test time and
// decodes them as the second opinion.
#include "snd/acm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "base/globalmem.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "snd/wave.h"
#include "support/riff.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An exit status of 0 means sox is installed. The tests that need it skip themselves otherwise, so
// the suite still runs on a machine without it.
bool HaveSox() { return qztest::Run("sox --version >/dev/null 2>&1") == 0; }

// The extra-byte count is taken from `extra` itself, so the block agrees with what follows it.
// Tests that want a damaged block cut it down afterwards.
Bytes FormatBlock(uint16_t tag, uint16_t ch, uint32_t rate, uint32_t avg, uint16_t align, uint16_t bits,
                  const Bytes& extra = {}) {
  Bytes b = qztest::WaveFormatBlock(tag, ch, rate, avg, align, bits, uint16_t(extra.size()));
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

// The last argument of WaveMakePcmFormat is a stereo flag, not a channel count. Any ch other than
// 2 therefore gives a mono format.
Bytes Pcm16(uint16_t ch, uint32_t rate) {
  snd::WAVEFORMATEX f;
  snd::WaveMakePcmFormat(&f, rate, 16, ch == 2 ? 1 : 0);
  Bytes b(18);
  plat::WaveFormatWrite(f, b.data());
  return b;
}

// A parsed wave file: its format block and sample region.
struct Parsed {
  Bytes format;
  uint32_t dataOffset = 0, dataSize = 0;
};

// Fetches the format and the position of the samples, not the samples themselves; Decode opens the
// stream on that region later. A false result leaves p.format untouched.
bool ParseFile(const std::string& path, Parsed& p) {
  plat::MemHandle h = 0;
  uint32_t fs = 0;
  if (!snd::WaveParseRiff(path.c_str(), nullptr, 0, &h, &fs, &p.dataOffset, &p.dataSize)) return false;
  auto* q = static_cast<const uint8_t*>(plat::MemLock(h));
  // q points into the block behind h, so the bytes have to be copied before that block is freed.
  p.format.assign(q, q + fs);
  base::GlobalFreeAll(h);
  return true;
}

// Reads the whole stream in pieces of `chunk` bytes.
bool ReadAll(snd::AcmStream& s, Bytes& out, uint32_t chunk) {
  // n carries the wanted size in and the delivered size out, and `out` is cut back to what
  // arrived, even on failure. A short read marks the end. If the total is an exact multiple of
  // chunk, one further read that returns 0 bytes ends the loop.
  for (;;) {
    size_t at = out.size();
    out.resize(at + chunk);
    uint32_t n = chunk;
    int ok = snd::AcmRead(&s, out.data() + at, &n);
    out.resize(at + n);
    if (!ok) return false;
    if (n < chunk) return true;
  }
}

// Joins the bytes low first, whatever the host's byte order. An odd last byte is dropped by the
// division.
std::vector<int16_t> Samples(const Bytes& b) {
  std::vector<int16_t> s(b.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(b[2 * i] | b[2 * i + 1] << 8);
  return s;
}

// Decodes the sample region of a file to 16-bit PCM, either from the path or from a copy in
// memory. Both ways get the same offset and size, so their output can be held against the same
// reference. An open or read failure is reported as a test failure, and whatever was decoded until
// then is returned.
Bytes Decode(const std::string& path, const Parsed& p, bool fromMemory, uint32_t chunk) {
  plat::WAVEFORMATEX f;
  plat::WaveFormatRead(p.format.data(), p.format.size(), f);
  // The converter does not resample or mix channels, so the target takes both from the source.
  Bytes target = Pcm16(f.nChannels, f.nSamplesPerSec);
  // Declared before the stream and alive until after AcmClose, because the memory source is handed
  // a pointer into it.
  Bytes file = qztest::ReadFile(path);
  snd::AcmStream s;
  int ok = fromMemory ? snd::AcmOpen(&s, snd::ACMSTREAM_MEMORY, file.data(), p.dataOffset, p.dataSize, p.format.data(),
                                     uint32_t(p.format.size()), target.data(), 18)
                      : snd::AcmOpen(&s, snd::ACMSTREAM_FILE, path.c_str(), p.dataOffset, p.dataSize, p.format.data(),
                                     uint32_t(p.format.size()), target.data(), 18);
  EXPECT_EQ(ok, 1) << plat::SjisToUtf8(snd::AcmErrorText());
  Bytes out;
  if (ok) {
    EXPECT_TRUE(ReadAll(s, out, chunk)) << plat::SjisToUtf8(snd::AcmErrorText());
  }
  // Also reached after a failed open, which leaves the record cleared.
  snd::AcmClose(&s);
  return out;
}

struct SoxCase {
  const char* name;
  const char* encoding;  // sox options
  int channels;
  int tolerance;    // largest sample difference allowed, in 16-bit steps
  int lengthSlack;  // frames our decoding may differ in length
};

// sox and libsndfile implement the same reference decoders; the ADPCM and GSM
// tolerance allows for rounding differences between two implementations.
constexpr int kCodecTolerance = 32;

TEST(AcmSoxSecondOpinion, DecodesLikeSox) {
  if (!HaveSox()) GTEST_SKIP() << "sox not installed";
  // PCM, A-law and mu-law map each code to one exact sample, so those rows allow no difference at
  // all. The block codecs may differ in rounding and in how the padded last block is counted; a
  // GSM block of 65 bytes holds 320 frames.
  const SoxCase cases[] = {
      {"PCM 16 mono", "-e signed -b 16", 1, 0, 0},
      {"PCM 16 stereo", "-e signed -b 16", 2, 0, 0},
      {"PCM 8 mono", "-e unsigned -b 8", 1, 0, 0},
      {"PCM 8 stereo", "-e unsigned -b 8", 2, 0, 0},
      {"MS ADPCM mono", "-e ms-adpcm", 1, kCodecTolerance, 2048},
      {"MS ADPCM stereo", "-e ms-adpcm", 2, kCodecTolerance, 2048},
      {"IMA ADPCM mono", "-e ima-adpcm", 1, kCodecTolerance, 2048},
      {"IMA ADPCM stereo", "-e ima-adpcm", 2, kCodecTolerance, 2048},
      {"GSM 6.10", "-e gsm-full-rate", 1, kCodecTolerance, 320},
      {"A-law stereo", "-e a-law", 2, 0, 0},
      {"mu-law mono", "-e u-law", 1, 0, 0},
  };
  qztest::TempDir dir;
  for (const SoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.File("in.wav"), ref = dir.File("ref.raw");
    // 3.3 seconds: several one-second source blocks and a partial last one.
    std::string make = std::string("sox -n -r 22050 ") + c.encoding + " -c " + std::to_string(c.channels) + " " + in +
                       " synth 3.3 sine 300-3000 sine 700 vol 0.8 2>/dev/null";
    ASSERT_EQ(qztest::Run(make), 0) << make;
    // The reference is headerless signed 16-bit little-endian data, the layout that Samples
    // expects.
    ASSERT_EQ(qztest::Run("sox " + in + " -t raw -e signed -b 16 -L " + ref + " 2>/dev/null"), 0);
    std::vector<int16_t> want = Samples(qztest::ReadFile(ref));
    Parsed p;
    ASSERT_TRUE(ParseFile(in, p)) << snd::WaveGetLastError();
    for (bool memory : {false, true}) {
      SCOPED_TRACE(memory ? "memory source" : "file source");
      // The chunk is odd on purpose: 4001 bytes are 2000 samples and one byte, so reads stop in
      // the middle of a sample and the stream has to carry on from there.
      std::vector<int16_t> got = Samples(Decode(in, p, memory, 4001));
      // Sizes count the samples of all channels, and the division turns them into frames. The
      // casts come first because an unsigned difference would wrap when our output is the shorter
      // one.
      int64_t lengthDiff = std::llabs(int64_t(got.size()) - int64_t(want.size())) / c.channels;
      EXPECT_LE(lengthDiff, c.lengthSlack) << got.size() << " vs " << want.size();
      size_t n = std::min(got.size(), want.size());
      // Two empty results would agree perfectly. About 72765 frames are expected, so this demands
      // a substantial part of them before the comparison means anything.
      ASSERT_GT(n, size_t(22050));
      int worst = 0;
      // The difference is taken in int, since two 16-bit samples can be up to 65535 apart.
      for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
      EXPECT_LE(worst, c.tolerance);
    }
  }
}

// An MPEG layer III wave: sox makes the MP3, the test wraps it in a RIFF
// wave with format tag 0x55. Decoders differ in their start delay, so only
// the length and the loudness are compared.
TEST(AcmSoxSecondOpinion, Mp3InRiff) {
  if (!HaveSox()) GTEST_SKIP() << "sox not installed";
  qztest::TempDir dir;
  std::string mp3 = dir.File("a.mp3"), ref = dir.File("ref.raw"), wav = dir.File("a.wav");
  // Some builds of sox lack an MP3 encoder, so a failure here skips the test instead of failing
  // it.
  if (qztest::Run("sox -n -r 44100 -c 2 -C 64 " + mp3 + " synth 12 sine 440 sine 660 vol 0.7 2>/dev/null") != 0)
    GTEST_SKIP() << "sox cannot write MP3";
  ASSERT_EQ(qztest::Run("sox " + mp3 + " -t raw -e signed -b 16 -L " + ref + " 2>/dev/null"), 0);
  Bytes data = qztest::ReadFile(mp3);
  Bytes extra;  // MPEGLAYER3WAVEFORMAT: id, flags, block size, frames per block, codec delay
  base::Append16(extra, 1);
  base::Append32(extra, 2);
  // The bytes in one frame at this rate: 144 * 64000 / 44100 = 208.98, cut to 208.
  base::Append16(extra, 208);
  base::Append16(extra, 1);
  base::Append16(extra, 1393);
  // The 8000 bytes per second are the 64 kbit/s that sox was asked for.
  Bytes fmt = FormatBlock(0x55, 2, 44100, 8000, 1, 0, extra);
  ASSERT_TRUE(qztest::WriteFile(wav, qztest::RiffWave(fmt, data)));

  // Without a target the question is only whether the source format can be converted at all.
  EXPECT_EQ(snd::AcmQueryConvert(fmt.data(), uint32_t(fmt.size()), nullptr, 0), 1);
  Parsed p;
  ASSERT_TRUE(ParseFile(wav, p));
  std::vector<int16_t> got = Samples(Decode(wav, p, false, 65536));
  std::vector<int16_t> want = Samples(qztest::ReadFile(ref));
  // Halving gives stereo frames. The bound is two MPEG frames of 1152 samples, room for the
  // decoders' different delay and padding.
  EXPECT_LE(std::llabs(int64_t(got.size()) - int64_t(want.size())) / 2, 2 * 1152);
  // The sum is a double because the squares of over a million samples exceed 32 bits. The lower
  // bound of 1 on the count avoids a division by zero for empty output.
  auto rms = [](const std::vector<int16_t>& v) {
    double s = 0;
    for (int16_t x : v) s += double(x) * x;
    return std::sqrt(s / std::max<size_t>(v.size(), 1));
  };
  // Loudness over 12 seconds hardly changes when the signal is shifted by a start delay, which a
  // comparison sample by sample would not survive.
  EXPECT_NEAR(rms(got), rms(want), rms(want) * 0.03);
}

// An IMA ADPCM format with block align 2048 and 4000 bytes per second: the
// source block is 4096 bytes (two blocks).
Bytes ImaFormat2048() {
  Bytes extra;
  // The 4-byte header carries the first sample and each further byte two more: 1 + 2 * 2044 =
  // 4089.
  base::Append16(extra, 1 + 2 * (2048 - 4));  // frames per block
  return FormatBlock(0x11, 1, 8000, 4000, 2048, 4, extra);
}

// Bytes that look random but are the same on every run. The seed is fixed, so a shorter pattern is
// the beginning of a longer one.
Bytes Pattern(size_t n) {
  Bytes b(n);
  uint32_t x = 12345;
  for (auto& v : b) {
    x = x * 1103515245 + 12345;
    // The low bits of such a generator repeat after a short period, so the byte is taken from
    // higher up.
    v = uint8_t(x >> 16);
  }
  return b;
}

TEST(AcmStream, BlocksOfTheSourceAndTheEnd) {
  Bytes fmt = ImaFormat2048();
  Bytes target = Pcm16(1, 8000);
  // One full source block of 4096 bytes and a rest of 1024, which is only half an ADPCM block.
  Bytes src = Pattern(5120);
  snd::AcmStream s;
  ASSERT_EQ(snd::AcmOpen(&s, snd::ACMSTREAM_MEMORY, src.data(), 0, uint32_t(src.size()), fmt.data(),
                         uint32_t(fmt.size()), target.data(), 18),
            1);
  EXPECT_EQ(s.header.dwSrcUser, 4096);
  // Room for two decoded blocks: 2 * 4089 frames of 2 bytes, 16356 bytes.
  EXPECT_EQ(s.header.dwDstUser, 2 * 4089 * 2);
  EXPECT_EQ(snd::AcmGetLastError().site, 230);

  // Starts at a value the call does not give, so the 0 expected below must have been written by
  // it.
  int ended = -1;
  ASSERT_EQ(snd::AcmConvertBlock(&s, &ended), 1);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(s.header.cbSrcLength, 4096u);
  EXPECT_EQ(s.header.cbSrcLengthUsed, 4096u);
  EXPECT_EQ(s.header.cbDstLengthUsed, 2u * 4089 * 2);
  ASSERT_EQ(snd::AcmConvertBlock(&s, &ended), 1);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(s.header.cbSrcLength, 1024u) << "the rest, converted as the last block";
  // A cut-off block still decodes: after the 4-byte header 1020 bytes remain, 255 groups of 4 with
  // 8 samples each, so 1 + 2040 = 2041 frames or 4082 bytes.
  EXPECT_EQ(s.header.cbDstLengthUsed, (1u + (1020 / 4) * 8) * 2);
  // The end is reported by a call of its own. The block before it used up the source but still
  // answered 0.
  ASSERT_EQ(snd::AcmConvertBlock(&s, &ended), 1);
  EXPECT_EQ(ended, 1);
  snd::AcmClose(&s);
}

TEST(AcmStream, AfterTheEndAndRewind) {
  Bytes fmt = ImaFormat2048();
  Bytes target = Pcm16(1, 8000);
  Bytes src = Pattern(5120);
  qztest::TempDir dir;
  std::string path = dir.File("src.bin");
  // The 300 bytes in front put the region at a nonzero offset, so both the open and the rewind
  // must honour it.
  Bytes file = Pattern(300);
  file.insert(file.end(), src.begin(), src.end());
  ASSERT_TRUE(qztest::WriteFile(path, file));
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "memory" : "file");
    snd::AcmStream s;
    ASSERT_EQ(memory ? snd::AcmOpen(&s, snd::ACMSTREAM_MEMORY, file.data(), 300, 5120, fmt.data(), uint32_t(fmt.size()),
                                    target.data(), 18)
                     : snd::AcmOpen(&s, snd::ACMSTREAM_FILE, path.c_str(), 300, 5120, fmt.data(), uint32_t(fmt.size()),
                                    target.data(), 18),
              1);
    Bytes first;
    ASSERT_TRUE(ReadAll(s, first, 1000));
    // Two full blocks and the cut-off one make 10219 frames, 20438 bytes. At 1000 bytes a read the
    // last one returns 438.
    EXPECT_EQ(first.size(), (2u * 4089 + 2041) * 2);
    // Reading on after the end is no error: it succeeds with 0 bytes, however often it is
    // repeated.
    for (int i = 0; i < 3; ++i) {
      uint8_t buf[16];
      uint32_t n = sizeof buf;
      EXPECT_EQ(snd::AcmRead(&s, buf, &n), 1);
      EXPECT_EQ(n, 0u);
    }
    ASSERT_EQ(snd::AcmRewind(&s), 1);
    Bytes second;
    // A different and odd read size must give the same bytes, so the output depends neither on the
    // chunk nor on state kept from the first pass.
    ASSERT_TRUE(ReadAll(s, second, 777));
    EXPECT_EQ(second, first);
    snd::AcmClose(&s);
    EXPECT_EQ(s.stream, 0);
    EXPECT_EQ(s.flags, 0u);
  }
}

TEST(AcmStream, FileReadFailureKeepsThePosition) {
  qztest::TempDir dir;
  std::string path = dir.File("short.bin");
  // The region starts at 100, so 10000 of its bytes exist: one full second of 8000 and a second
  // block that breaks off after 2000.
  ASSERT_TRUE(qztest::WriteFile(path, Pattern(100 + 10000)));
  Bytes fmt = FormatBlock(7, 1, 8000, 8000, 1, 8);
  Bytes target = Pcm16(1, 8000);
  snd::AcmStream s;
  // The region claims more bytes than the file holds.
  ASSERT_EQ(snd::AcmOpen(&s, snd::ACMSTREAM_FILE, path.c_str(), 100, 20000, fmt.data(), uint32_t(fmt.size()),
                         target.data(), 18),
            1);
  Bytes out(40000);
  uint32_t n = uint32_t(out.size());
  EXPECT_EQ(snd::AcmRead(&s, out.data(), &n), 0);
  EXPECT_EQ(n, 8000u * 2) << "the first second came out";
  snd::AcmError e = snd::AcmGetLastError();
  EXPECT_EQ(e.kind, base::LERR_READ);
  EXPECT_EQ(e.site, 454);
  // The failed read got past this point before it noticed the end of the file, so the stream has
  // to seek back. Position and sourceLeft then still agree: 20000 - 8000 = 12000 bytes are unread.
  EXPECT_EQ(plat::FileTell(s.file), 100 + 8000) << "at the first unread source byte";
  EXPECT_EQ(s.sourceLeft, 12000u);
  // A second try fails in the same way and must not move the position further.
  n = 10;
  EXPECT_EQ(snd::AcmRead(&s, out.data(), &n), 0);
  EXPECT_EQ(plat::FileTell(s.file), 100 + 8000);
  snd::AcmClose(&s);
}

TEST(AcmStream, ClearedRecordAndStalledConverter) {
  // A record that was never opened must be refused with a count of 0, not used.
  snd::AcmStream cleared;
  uint8_t buf[8];
  uint32_t n = sizeof buf;
  EXPECT_EQ(snd::AcmRead(&cleared, buf, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(snd::AcmGetLastError().kind, base::LERR_PARAM);
  EXPECT_EQ(snd::AcmGetLastError().site, 568);

  // A target buffer of no bytes: the converter can neither take source nor
  // give output, and the read must fail rather than spin.
  Bytes fmt = FormatBlock(6, 1, 8000, 8000, 1, 8);
  Bytes target = Pcm16(1, 8000);
  Bytes src = Pattern(20000);
  snd::AcmStream s;
  ASSERT_EQ(snd::AcmOpen(&s, snd::ACMSTREAM_MEMORY, src.data(), 0, uint32_t(src.size()), fmt.data(),
                         uint32_t(fmt.size()), target.data(), 18),
            1);
  // The size is put back before AcmClose, so that the cleanup sees the value the open stored.
  intptr_t full = s.header.dwDstUser;
  s.header.dwDstUser = 0;
  n = sizeof buf;
  EXPECT_EQ(snd::AcmRead(&s, buf, &n), 0);
  EXPECT_EQ(snd::AcmGetLastError().kind, snd::ACMKIND_CALL);
  EXPECT_EQ(snd::AcmGetLastError().site, 532);
  s.header.dwDstUser = full;
  snd::AcmClose(&s);
}

TEST(AcmOpen, Failures) {
  qztest::TempDir dir;
  Bytes src = Pattern(1000);
  Bytes ok = FormatBlock(7, 1, 22050, 22050, 1, 8);
  Bytes target = Pcm16(1, 22050);
  struct Case {
    const char* name;
    // The value 3 sets both source bits and 0 sets neither; each is refused before the converter
    // is asked.
    uint32_t kind;
    const void* source;
    Bytes format;
    Bytes target;
    int32_t errorKind, site;
    // The converter's own code, filled only in the rows with ACMKIND_CALL. The first three rows
    // fail earlier and keep 0.
    plat::MMRESULT result;
  } cases[] = {
      {"both source kinds", 3, src.data(), ok, target, base::LERR_PARAM, 238, 0},
      {"no source kind", 0, src.data(), ok, target, base::LERR_PARAM, 271, 0},
      {"missing file", snd::ACMSTREAM_FILE, "/nonexistent/none.wav", ok, target, base::LERR_OPEN, 259, 0},
      {"no converter", 1, src.data(), FormatBlock(0x160, 1, 22050, 4000, 64, 0), target, snd::ACMKIND_CALL, 283,
       plat::ACMERR_NOTPOSSIBLE},
      {"another rate", 1, src.data(), ok, Pcm16(1, 44100), snd::ACMKIND_CALL, 283, plat::ACMERR_NOTPOSSIBLE},
      {"14-byte format", 1, src.data(), Bytes(ok.begin(), ok.begin() + 14), target, snd::ACMKIND_CALL, 283,
       plat::MMSYSERR_INVALPARAM},
      {"block align 0", 1, src.data(), FormatBlock(7, 1, 22050, 22050, 0, 8), target, snd::ACMKIND_CALL, 283,
       plat::MMSYSERR_INVALPARAM},
      {"0 bytes per second", 1, src.data(), FormatBlock(7, 1, 22050, 0, 1, 8), target, snd::ACMKIND_CALL, 283,
       plat::MMSYSERR_INVALPARAM},
      {"3 channels", 1, src.data(), FormatBlock(7, 3, 22050, 66150, 3, 8), Pcm16(1, 22050), snd::ACMKIND_CALL, 283,
       plat::MMSYSERR_INVALPARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    snd::AcmStream s;
    s.flags = 0x1234;  // cleared on failure
    EXPECT_EQ(snd::AcmOpen(&s, c.kind, c.source, 0, 1000, c.format.data(), uint32_t(c.format.size()), c.target.data(),
                           uint32_t(c.target.size())),
              0);
    // Taken as a copy right after the call, since the record describes the most recent one.
    snd::AcmError e = snd::AcmGetLastError();
    EXPECT_EQ(e.kind, c.errorKind);
    EXPECT_EQ(e.site, c.site);
    EXPECT_EQ(e.result, c.result);
    // A failed open must give back whatever it had acquired and clear the record, which is why the
    // loop has no AcmClose.
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.stream, 0);
    EXPECT_EQ(s.file, nullptr);
    EXPECT_EQ(s.format, nullptr);
    EXPECT_EQ(s.header.pbSrc, nullptr);
  }
}

TEST(AcmQueryConvert, Answers) {
  struct Case {
    const char* name;
    Bytes format;
    // Separates a question about the source alone from one about a pair. Without a target, a null
    // pointer and size 0 are passed.
    bool withTarget;
    Bytes target;
    int result;
    // Success also records a site, 138 with kind 0. An unknown source and an unsupported pair fail
    // with different kinds at different sites.
    int32_t kind, site;
  } cases[] = {
      {"PCM 16", Pcm16(2, 44100), false, {}, 1, 0, 138},
      {"PCM 8", FormatBlock(1, 1, 22050, 22050, 1, 8), false, {}, 1, 0, 138},
      {"MS ADPCM", FormatBlock(2, 1, 22050, 11155, 512, 4, Bytes(32, 0)), false, {}, 1, 0, 138},
      {"A-law", FormatBlock(6, 1, 8000, 8000, 1, 8), false, {}, 1, 0, 138},
      {"mu-law", FormatBlock(7, 2, 8000, 16000, 2, 8), false, {}, 1, 0, 138},
      {"IMA ADPCM", FormatBlock(0x11, 1, 22050, 11100, 512, 4, Bytes{0xF9, 0x03}), false, {}, 1, 0, 138},
      {"GSM 6.10", FormatBlock(0x31, 1, 8000, 1625, 65, 0, Bytes{0x40, 0x01}), false, {}, 1, 0, 138},
      {"MPEG layer III", FormatBlock(0x55, 2, 44100, 16000, 1, 0, Bytes(12, 0)), false, {}, 1, 0, 138},
      {"unknown tag", FormatBlock(0x160, 2, 44100, 16000, 1, 0), false, {}, 0, snd::ACMKIND_NODRIVER, 158},
      {"to PCM 16", FormatBlock(6, 1, 8000, 8000, 1, 8), true, Pcm16(1, 8000), 1, 0, 138},
      {"to another rate", FormatBlock(6, 1, 8000, 8000, 1, 8), true, Pcm16(1, 22050), 0, snd::ACMKIND_UNSUPPORTED, 170},
      {"to stereo", FormatBlock(6, 1, 8000, 8000, 1, 8), true, Pcm16(2, 8000), 0, snd::ACMKIND_UNSUPPORTED, 170},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(snd::AcmQueryConvert(c.format.data(), uint32_t(c.format.size()), c.withTarget ? c.target.data() : nullptr,
                                   uint32_t(c.target.size())),
              c.result);
    EXPECT_EQ(snd::AcmGetLastError().kind, c.kind);
    EXPECT_EQ(snd::AcmGetLastError().site, c.site);
  }
}

TEST(AcmErrorText, Texts) {
  using qztest::Sjis;
  // The text belongs to the latest call, so each expectation directly follows the call it
  // describes. The temporary blocks live until the end of their statement, long enough for the
  // call.
  snd::AcmQueryConvert(FormatBlock(0x160, 2, 44100, 16000, 1, 0).data(), 18, nullptr, 0);
  EXPECT_EQ(std::string(snd::AcmErrorText()), Sjis("ACM ドライバがありません。"));
  snd::AcmQueryConvert(FormatBlock(6, 1, 8000, 8000, 1, 8).data(), 18, Pcm16(2, 8000).data(), 18);
  EXPECT_EQ(std::string(snd::AcmErrorText()), Sjis("指定された変換はドライバでサポートされていません。"));
  snd::AcmStream s;
  Bytes bad = FormatBlock(0x160, 1, 22050, 4000, 64, 0);
  snd::AcmOpen(&s, 1, bad.data(), 0, 10, bad.data(), 18, Pcm16(1, 22050).data(), 18);
  // The numbers are the converter's result and the site: ACMERR_NOTPOSSIBLE is 512, and 283 is
  // where AcmOpen reports a refused stream.
  EXPECT_EQ(std::string(snd::AcmErrorText()), Sjis("ACM ドライバのエラーです。\n\n(512,283)\n"));
  uint32_t n = 0;
  // The failed open above has cleared s, so this read is refused as a parameter error at site 568.
  snd::AcmRead(&s, nullptr, &n);
  EXPECT_EQ(std::string(snd::AcmErrorText()), std::string(base::ErrorText(base::LERR_PARAM)) + "\n\n(568)\n");
  // A success replaces the earlier failure, and its text carries no numbers.
  snd::AcmQueryConvert(Pcm16(1, 8000).data(), 18, nullptr, 0);
  EXPECT_STREQ(snd::AcmErrorText(), base::ErrorText(base::LERR_NONE));
}

}  // namespace
