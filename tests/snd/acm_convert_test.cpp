// The platform's converter in the shape of the compression manager.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/acm.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the fields exactly as given, with no consistency check, so a test can build contradictory
// formats. The result is 18 bytes even when cb is nonzero; the caller has to append the extra
// bytes that cb promises.
Bytes Block(uint16_t tag, uint16_t ch, uint32_t rate, uint32_t avg, uint16_t align, uint16_t bits, uint16_t cb) {
  plat::WAVEFORMATEX f;
  f.wFormatTag = tag;
  f.nChannels = ch;
  f.nSamplesPerSec = rate;
  f.nAvgBytesPerSec = avg;
  f.nBlockAlign = align;
  f.wBitsPerSample = bits;
  f.cbSize = cb;
  Bytes b(18);
  plat::WaveFormatWrite(f, b.data());
  return b;
}

// One 18-byte buffer goes in under three sizes. At 16 bytes its extra-byte count lies outside the
// block and is not seen, at 18 it is seen and cannot be met.
TEST(PlatAcm, FormatBlockSizes) {
  // The bytes behind the block say 0xFFFF extra bytes; a 16-byte block has none.
  Bytes alaw = Block(6, 1, 8000, 8000, 1, 8, 0xFFFF);
  // Filled by the 16-byte case, which runs first. The field checks after the loop read it once the
  // two refused calls are done, so those must leave the suggestion intact.
  Bytes pcm(18);
  struct Case {
    const char* name;
    uint32_t size;
    plat::MMRESULT result;
  } cases[] = {
      {"16 bytes", 16, plat::MMSYSERR_NOERROR},
      {"15 bytes", 15, plat::MMSYSERR_INVALPARAM},
      {"18 bytes with extra bytes past the block", 18, plat::MMSYSERR_INVALPARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::AcmFormatSuggest(alaw.data(), c.size, pcm.data(), 18, 0), c.result);
  }
  // The suggestion for mono A-law at 8000 Hz keeps channels and rate and widens to 16 bits: align
  // 1 * 2 = 2, byte rate 8000 * 2 = 16000.
  plat::WAVEFORMATEX s;
  plat::WaveFormatRead(pcm.data(), 18, s);
  EXPECT_EQ(s.wFormatTag, 1);
  EXPECT_EQ(s.nChannels, 1);
  EXPECT_EQ(s.nSamplesPerSec, 8000u);
  EXPECT_EQ(s.wBitsPerSample, 16);
  EXPECT_EQ(s.nBlockAlign, 2);
  EXPECT_EQ(s.nAvgBytesPerSec, 16000u);

  // Fields past a short block read as 0.
  plat::WaveFormatRead(alaw.data(), 14, s);
  // Fourteen bytes end with nBlockAlign (2 + 2 + 4 + 4 + 2). s still holds 16 bits from the read
  // above, so the 0 must be written by this read and not merely left alone.
  EXPECT_EQ(s.wBitsPerSample, 0);
  EXPECT_EQ(s.cbSize, 0);
}

// Rates and byte rates no sound has are damaged blocks: refused at open, not
// turned into buffers of gigabytes.
TEST(PlatAcm, ImplausibleRatesAreRefused) {
  Bytes target16 = Block(1, 1, 8000, 16000, 2, 16, 0);
  // Rows sit close to the limits from both sides: 192000 Hz passes and 192001 does not. The PCM
  // row has a byte rate of 176401, one more than four times the true 44100.
  struct Case {
    const char* name;
    Bytes src;
    uint32_t dstRate;
    plat::MMRESULT result;
  } cases[] = {
      {"mu-law at 8000 Hz", Block(7, 1, 8000, 8000, 1, 8, 0), 8000, plat::MMSYSERR_NOERROR},
      {"IMA ADPCM at 192000 Hz", Block(0x11, 2, 192000, 192000, 1024, 4, 0), 192000, plat::MMSYSERR_NOERROR},
      {"MP3 at 1.6 GHz", Block(0x55, 1, 1610634786, 11156, 1, 0, 0), 1610634786, plat::MMSYSERR_INVALPARAM},
      {"MP3 at 1 byte a second", Block(0x55, 1, 44100, 1, 16385, 0, 0), 44100, plat::MMSYSERR_INVALPARAM},
      {"MP3 at 8 kbit/s", Block(0x55, 1, 8000, 1000, 1, 0, 0), 8000, plat::MMSYSERR_NOERROR},
      {"A-law at 192001 Hz", Block(6, 1, 192001, 192001, 1, 8, 0), 192001, plat::MMSYSERR_INVALPARAM},
      {"IMA ADPCM at 2 GB a second", Block(0x11, 1, 22050, 0x7FFFFFFF, 1024, 4, 0), 22050, plat::MMSYSERR_INVALPARAM},
      {"PCM at four times its byte rate", Block(1, 1, 22050, 22050 * 2 * 4 + 1, 2, 16, 0), 22050,
       plat::MMSYSERR_INVALPARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::WAVEFORMATEX t;
    plat::WaveFormatRead(target16.data(), 18, t);
    plat::WAVEFORMATEX sf;
    plat::WaveFormatRead(c.src.data(), 18, sf);
    // The target follows the source's channels and rate, so a mismatch between the two formats
    // cannot be the cause of a refusal. At 1610634786 Hz mono the byte rate is 3221269572, which
    // still fits 32 bits.
    t.nChannels = sf.nChannels;
    t.nSamplesPerSec = c.dstRate;
    t.nBlockAlign = uint16_t(2 * t.nChannels);
    t.nAvgBytesPerSec = t.nBlockAlign * c.dstRate;
    Bytes dst(18);
    plat::WaveFormatWrite(t, dst.data());
    plat::HACMSTREAM h = 0;
    EXPECT_EQ(plat::AcmStreamOpen(&h, c.src.data(), 18, dst.data(), 18, 0), c.result);
    if (h) {
      EXPECT_EQ(plat::AcmStreamClose(h, 0), plat::MMSYSERR_NOERROR);
    }
    Bytes suggested(18);
    // Suggesting and opening must agree on which sources are acceptable. Only acceptance is
    // compared, not the particular error code.
    EXPECT_EQ(plat::AcmFormatSuggest(c.src.data(), 18, suggested.data(), 18, 0) == plat::MMSYSERR_NOERROR,
              c.result == plat::MMSYSERR_NOERROR);
  }
}

// A mono IMA block spends 4 bytes on a header that carries one sample, then packs two per byte: 1
// + 252 * 2 = 505. Microsoft's ADPCM has a 7-byte header with two samples: 2 + 249 * 2 = 500. A
// stored count of 0 is accepted for IMA.
TEST(PlatAcm, AdpcmFrameCountsMustFitTheBlock) {
  // Samples per block in the extra bytes; a block of 1 byte holds none, and a
  // 256-byte mono IMA block at most 505.
  struct Case {
    uint16_t tag, align, frames;
    plat::MMRESULT result;
  } cases[] = {
      {0x11, 1, 0x5246, plat::ACMERR_NOTPOSSIBLE}, {0x11, 256, 506, plat::ACMERR_NOTPOSSIBLE},
      {0x11, 256, 505, plat::MMSYSERR_NOERROR},    {0x11, 256, 0, plat::MMSYSERR_NOERROR},
      {0x02, 256, 500, plat::MMSYSERR_NOERROR},    {0x02, 256, 501, plat::ACMERR_NOTPOSSIBLE},
  };
  for (const Case& c : cases) {
    // Folds both numbers into one label, for example 25600505 for align 256 with 505 frames.
    SCOPED_TRACE(c.align * 100000 + c.frames);
    Bytes src = Block(c.tag, 1, 22050, 11100, c.align, 4, 2);
    // The count follows the 18 bytes low byte first, 505 as F9 01, which makes good the cb of 2.
    // The open below therefore passes src.size() and not 18.
    src.push_back(uint8_t(c.frames));
    src.push_back(uint8_t(c.frames >> 8));
    Bytes dst = Block(1, 1, 22050, 44100, 2, 16, 0);
    plat::HACMSTREAM h = 0;
    EXPECT_EQ(plat::AcmStreamOpen(&h, src.data(), uint32_t(src.size()), dst.data(), 18, 0), c.result);
    if (h) {
      EXPECT_EQ(plat::AcmStreamClose(h, 0), plat::MMSYSERR_NOERROR);
    }
  }
}

TEST(PlatAcm, HeaderProtocolAndPcmWidening) {
  Bytes src = Block(1, 1, 22050, 22050, 1, 8, 0);
  Bytes dst = Block(1, 1, 22050, 44100, 2, 16, 0);
  plat::HACMSTREAM h = 0;
  ASSERT_EQ(plat::AcmStreamOpen(&h, src.data(), 18, dst.data(), 18, 0), plat::MMSYSERR_NOERROR);
  uint32_t size = 0;
  // Three source bytes are three 8-bit mono samples, and each becomes two bytes.
  ASSERT_EQ(plat::AcmStreamSize(h, 3, &size, plat::ACM_STREAMSIZEF_SOURCE), plat::MMSYSERR_NOERROR);
  EXPECT_EQ(size, 6u);
  uint8_t in[3] = {0x00, 0x80, 0xFF};
  uint8_t out[6] = {};
  plat::ACMSTREAMHEADER hdr;
  hdr.cbStruct = sizeof hdr;
  hdr.pbSrc = in;
  hdr.cbSrcLength = 3;
  hdr.pbDst = out;
  hdr.cbDstLength = 6;
  // The header is complete here but not prepared, and that alone must stop the conversion.
  EXPECT_EQ(plat::AcmStreamConvert(h, &hdr, 0), plat::ACMERR_UNPREPARED);
  ASSERT_EQ(plat::AcmStreamPrepareHeader(h, &hdr, 0), plat::MMSYSERR_NOERROR);
  ASSERT_EQ(plat::AcmStreamConvert(h, &hdr, plat::ACM_STREAMCONVERTF_BLOCKALIGN), plat::MMSYSERR_NOERROR);
  EXPECT_TRUE(hdr.fdwStatus & plat::ACMSTREAMHEADER_STATUSF_DONE);
  EXPECT_EQ(hdr.cbSrcLengthUsed, 3u);
  ASSERT_EQ(hdr.cbDstLengthUsed, 6u);
  // Unsigned 8-bit samples are centred on 128, so the result is (x - 128) * 256; 0xFF gives 127 *
  // 256 = 32512.
  const int16_t want[3] = {-32768, 0, 32512};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(int16_t(out[2 * i] | out[2 * i + 1] << 8), want[i]);
  hdr.cbSrcLength = 1;  // a header goes back with its prepared lengths
  EXPECT_EQ(plat::AcmStreamUnprepareHeader(h, &hdr, 0), plat::MMSYSERR_INVALPARAM);
  // The refused call must leave the header prepared, otherwise this second try with the right
  // length could not succeed.
  hdr.cbSrcLength = 3;
  EXPECT_EQ(plat::AcmStreamUnprepareHeader(h, &hdr, 0), plat::MMSYSERR_NOERROR);
  EXPECT_EQ(plat::AcmStreamClose(h, 0), plat::MMSYSERR_NOERROR);
  // The handle is passed by value, so h still holds the old number and the converter itself has to
  // recognise it as closed.
  EXPECT_EQ(plat::AcmStreamClose(h, 0), plat::MMSYSERR_INVALHANDLE);
}

// The target must be 16-bit PCM with the source's channels and rate. Each refused row breaks one
// part of that.
TEST(PlatAcm, Pairs) {
  Bytes alaw = Block(6, 2, 8000, 16000, 2, 8, 0);
  struct Case {
    const char* name;
    Bytes dst;
    plat::MMRESULT result;
  } cases[] = {
      {"16-bit PCM", Block(1, 2, 8000, 32000, 4, 16, 0), plat::MMSYSERR_NOERROR},
      {"8-bit PCM", Block(1, 2, 8000, 16000, 2, 8, 0), plat::ACMERR_NOTPOSSIBLE},
      {"mono", Block(1, 1, 8000, 16000, 2, 16, 0), plat::ACMERR_NOTPOSSIBLE},
      {"another rate", Block(1, 2, 44100, 176400, 4, 16, 0), plat::ACMERR_NOTPOSSIBLE},
      {"to A-law", alaw, plat::ACMERR_NOTPOSSIBLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A query only answers whether the pair would open. It takes no handle pointer, so there is
    // nothing to close.
    EXPECT_EQ(plat::AcmStreamOpen(nullptr, alaw.data(), 18, c.dst.data(), 18, plat::ACM_STREAMOPENF_QUERY), c.result);
  }
}

}  // namespace
