// qztool wav over a RIFF wave, a wave container, a compressed wave, and each
// inside a larger file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/container.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;


// Assembles the value low byte first, so 22 56 00 00 (hex) gives 0x5622, or 22050. Each byte is
// widened to uint32_t before shifting to keep the top byte out of a signed int's sign bit. There
// is no bounds check: the caller must ensure at + 3 is inside b.
uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The format and data chunks of a plain RIFF file written by sox.
void Chunks(const Bytes& wav, Bytes& fmt, Bytes& data) {
  // The first chunk follows the 12-byte RIFF header: tag, file size and form type.
  size_t pos = 12;
  while (pos + 8 <= wav.size()) {
    uint32_t size = Get32(wav, pos + 4);
    // The end is clamped, so a chunk that declares more bytes than the file holds yields a
    // shortened body.
    Bytes body(wav.begin() + pos + 8, wav.begin() + std::min(wav.size(), pos + 8 + size));
    if (std::memcmp(&wav[pos], "fmt ", 4) == 0) fmt = body;
    if (std::memcmp(&wav[pos], "data", 4) == 0) data = body;
    // RIFF pads odd-sized chunks to an even length without counting the pad, so a size of 5
    // advances 14 bytes.
    pos += 8 + size + (size & 1);
  }
}

TEST(QztoolWav, RiffContainerAndOffsets) {
  std::string tool = qztest::QztoolPath();
  if (tool.empty()) GTEST_SKIP() << "qztool not built";
  if (qztest::Run("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox not installed";
  qztest::TempDir dir;
  std::string in = dir.File("in.wav"), ref = dir.File("ref.wav");
  ASSERT_EQ(qztest::Run("sox -n -r 22050 -e ms-adpcm -c 2 " + in + " synth 1.7 sine 300-2000 sine 800 2>/dev/null"), 0);
  // The reference is headerless 16-bit little-endian PCM despite its .wav name, so its samples
  // start at byte 0.
  ASSERT_EQ(qztest::Run("sox " + in + " -t raw -e signed -b 16 -L " + ref + " 2>/dev/null"), 0);
  Bytes wav = qztest::ReadFile(in), want = qztest::ReadFile(ref);
  Bytes fmt, data;
  Chunks(wav, fmt, data);
  ASSERT_FALSE(fmt.empty());

  // Eight tag bytes and seven 32-bit fields make the 36-byte header. Payload offsets count from
  // the container's start: a 50-byte format would put the samples at 86.
  Bytes mpn = {'M', 'R', 'D', 0x1A, 'W', 'A', 'V', 0};
  Put32(mpn, 2);
  Put32(mpn, 0);
  Put32(mpn, 36);
  Put32(mpn, uint32_t(fmt.size()));
  Put32(mpn, 0);
  Put32(mpn, uint32_t(36 + fmt.size()));
  Put32(mpn, uint32_t(data.size()));
  mpn.insert(mpn.end(), fmt.begin(), fmt.end());
  mpn.insert(mpn.end(), data.begin(), data.end());
  ASSERT_TRUE(qztest::WriteFile(dir.File("c.mpn"), mpn));
  Bytes pack(333, 0xAB);
  pack.insert(pack.end(), mpn.begin(), mpn.end());
  // Taken before the resize, which then pads with exactly seven bytes so that the RIFF copy begins
  // at riffAt.
  size_t riffAt = pack.size() + 7;
  pack.resize(riffAt, 0xCD);
  pack.insert(pack.end(), wav.begin(), wav.end());
  ASSERT_TRUE(qztest::WriteFile(dir.File("pack.bin"), pack));

  // The same sound as a compressed wave: format and samples in items 32, 33.
  std::vector<pack::ExtWriteItem> items(2);
  items[0] = {pack::EXT_ITEM_WAVEFORMAT, pack::EXT_METHOD_STORED, fmt};
  items[1] = {pack::EXT_ITEM_WAVESAMPLES, pack::EXT_METHOD_HUFFMAN, data};
  Bytes mwa(11, 0x42), container;
  ASSERT_TRUE(pack::ExtWriteContainer(items, container));
  mwa.insert(mwa.end(), container.begin(), container.end());
  ASSERT_TRUE(qztest::WriteFile(dir.File("c.mwa"), mwa));

  const std::string inputs[] = {in, dir.File("c.mpn"), dir.File("pack.bin") + "@333",
                                dir.File("pack.bin") + "@" + std::to_string(riffAt), dir.File("c.mwa") + "@11"};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    std::string out = dir.File("out.wav");
    ASSERT_EQ(qztest::Run(tool + " wav " + input + " " + out + " 2>/dev/null"), 0);
    Bytes got = qztest::ReadFile(out);
    // Fatal on mismatch, because the header reads and sample loop below index got without further
    // checks.
    ASSERT_EQ(got.size(), 44 + want.size());
    EXPECT_EQ(Get32(got, 24), 22050u);
    EXPECT_EQ(got[22], 2);   // channels
    EXPECT_EQ(got[34], 16);  // bits
    // Within the ADPCM tolerance of the conversion tests.
    int worst = 0;
    for (size_t i = 0; i + 1 < want.size(); i += 2) {
      // The int16_t cast restores the sign, so FF FF becomes -1; subtracting as int cannot
      // overflow.
      int a = int16_t(want[i] | want[i + 1] << 8), b = int16_t(got[44 + i] | got[44 + i + 1] << 8);
      worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 32);
  }
  // Offset 5 lands in the 0xAB filler, where no wave starts, so the tool must report failure.
  EXPECT_NE(qztest::Run(tool + " wav " + dir.File("pack.bin") + "@5 " + dir.File("x.wav") + " 2>/dev/null"), 0);
}

}  // namespace
