// qztool wav over a RIFF wave, a wave container, a compressed wave, and each
// inside a larger file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "pack/container.h"
#include "support/riff.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The format and data chunks of a plain RIFF file written by sox.
void Chunks(const Bytes& wav, Bytes& fmt, Bytes& data) {
  size_t pos = 12;
  while (pos + 8 <= wav.size()) {
    uint32_t size = base::Get32(wav, pos + 4);
    Bytes body(wav.begin() + pos + 8, wav.begin() + std::min(wav.size(), pos + 8 + size));
    if (std::memcmp(&wav[pos], "fmt ", 4) == 0) fmt = body;
    if (std::memcmp(&wav[pos], "data", 4) == 0) data = body;
    pos += 8 + size + (size & 1);
  }
}

// The first pointer a tool's output shows ("0x" and hex digits), the paths
// it was given taken out first: a temporary folder's random name may hold
// "0x" and a hex digit. Empty when there is none.
std::string PointerShown(std::string text, const std::vector<std::string>& paths) {
  for (const std::string& p : paths)
    for (size_t at; !p.empty() && (at = text.find(p)) != std::string::npos;) text.erase(at, p.size());
  std::smatch m;
  return std::regex_search(text, m, std::regex("0[xX][0-9a-fA-F]+")) ? m.str() : std::string();
}

TEST(ToolOutputPointer, APathThatHoldsZeroXIsNoPointerAndAnAddressIs) {
  const std::string dir = "/tmp/qztest-U0x4LD";
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"playing /tmp/qztest-U0x4LD/in.wav\nended\n", ""},
      {"ended\n", ""},
      {"stream 0x7ffd3c2a10 of /tmp/qztest-U0x4LD/in.wav\n", "0x7ffd3c2a10"},
      {"/tmp/qztest-U0x4LD/in.wav at 0XBEEF\n", "0XBEEF"},
  };
  for (const auto& c : cases) EXPECT_EQ(PointerShown(c.text, {dir}), c.shown) << c.text;
}

TEST(QztoolWav, RiffContainerAndOffsets) {
  std::string tool = qztest::QztoolPath();
  if (tool.empty()) GTEST_SKIP() << "qztool not built";
  if (qztest::Run("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox not installed";
  qztest::TempDir dir;
  std::string in = dir.File("in.wav"), ref = dir.File("ref.wav");
  ASSERT_EQ(qztest::Run("sox -n -r 22050 -e ms-adpcm -c 2 " + in + " synth 1.7 sine 300-2000 sine 800 2>/dev/null"), 0);
  ASSERT_EQ(qztest::Run("sox " + in + " -t raw -e signed -b 16 -L " + ref + " 2>/dev/null"), 0);
  Bytes wav = qztest::ReadFile(in), want = qztest::ReadFile(ref);
  Bytes fmt, data;
  Chunks(wav, fmt, data);
  ASSERT_FALSE(fmt.empty());

  const Bytes mpn = qztest::MrdWave(fmt, data);
  ASSERT_TRUE(qztest::WriteFile(dir.File("c.mpn"), mpn));
  Bytes pack(333, 0xAB);
  pack.insert(pack.end(), mpn.begin(), mpn.end());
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
    ASSERT_EQ(got.size(), 44 + want.size());
    EXPECT_EQ(base::Get32(got, 24), 22050u);
    EXPECT_EQ(got[22], 2);   // channels
    EXPECT_EQ(got[34], 16);  // bits
    // Within the ADPCM tolerance of the conversion tests.
    int worst = 0;
    for (size_t i = 0; i + 1 < want.size(); i += 2) {
      int a = int16_t(want[i] | want[i + 1] << 8), b = int16_t(got[44 + i] | got[44 + i + 1] << 8);
      worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 32);
  }
  EXPECT_NE(qztest::Run(tool + " wav " + dir.File("pack.bin") + "@5 " + dir.File("x.wav") + " 2>/dev/null"), 0);
}

// qztool play through SDL's disk driver: the output file holds the sound as
// the mixer makes it (22050 Hz mono doubled to 44100 Hz stereo, scaled by the
// volume), and the end is reported. The driver keeps its own real-time pace:
// pulled faster, a loaded machine lets the mixer fall behind and the gaps of
// silence would be the test's, not the program's.
TEST(QztoolPlay, DiskDriverWritesTheSound) {
  std::string tool = qztest::QztoolPath();
  if (tool.empty()) GTEST_SKIP() << "qztool not built";
  qztest::TempDir dir;
  std::vector<int16_t> src(22050 / 2);
  for (size_t i = 0; i < src.size(); ++i) src[i] = int16_t(((i * 97) % 30000) + 1);
  const Bytes fmt = qztest::WaveFormatOf(1, 1, 22050, 16);  // PCM, mono
  Bytes samples;
  for (int16_t v : src) samples.insert(samples.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)});
  Bytes wav = qztest::RiffWave(fmt, samples);
  std::string in = dir.File("in.wav");
  ASSERT_TRUE(qztest::WriteFile(in, wav));
  const struct {
    const char* args;
    uint32_t factor;  // the mixer's factor for the volume
  } cases[] = {{"", 65535}, {" --volume 128", 17107}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out = dir.File("out.raw"), log = dir.File("log.txt");
    std::remove(out.c_str());
    int rc = qztest::Run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + out + " " + tool + " play " + in + c.args + " >" +
                         log + " 2>/dev/null");
    Bytes said = qztest::ReadFile(log);
    std::string text(said.begin(), said.end());
    if (rc != 0 && text.find("no sound output") != std::string::npos) GTEST_SKIP() << "no SDL disk driver";
    ASSERT_EQ(rc, 0) << text;
    EXPECT_NE(text.find("\nended\n"), std::string::npos) << text;
    EXPECT_EQ(PointerShown(text, {dir.path()}), "") << text;  // no pointers: a user's output
    Bytes played = qztest::ReadFile(out);
    std::vector<int16_t> got(played.size() / 2);
    if (!got.empty()) std::memcpy(got.data(), played.data(), got.size() * 2);
    std::vector<int16_t> want;
    for (int16_t v : src) {
      int16_t s = c.factor >= 65535 ? v : int16_t((int32_t(v) * int32_t(c.factor)) >> 16);
      want.insert(want.end(), {s, s, s, s});
    }
    auto at = std::search(got.begin(), got.end(), want.begin(), want.begin() + 64);
    ASSERT_NE(at, got.end()) << "the sound is not in the output";
    ASSERT_GE(size_t(got.end() - at), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), at));
    // Silence before and after it.
    EXPECT_TRUE(std::all_of(got.begin(), at, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(at + ptrdiff_t(want.size()), got.end(), [](int16_t v) { return v == 0; }));
  }
}

}  // namespace
