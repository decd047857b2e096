// The installed configuration: copied whole, the title cut to its buffer,
// and the reset back to the engine's own values.
#include "engine/gameconfig.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace enginetest {
namespace {

// The record that GameConfigGet returns outlives a test, so SetUp keeps a copy and TearDown
// installs it again. Without that, a title or folder set here would reach the next test.
class GameConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = engine::GameConfigGet(); }
  void TearDown() override { engine::GameConfigInstall(saved_); }
  engine::GameConfig saved_;
};

TEST_F(GameConfigTest, InstallCopiesTheRecordAndResetBringsTheEngineValuesBack) {
  std::string scenario = "\\ZD\\START";
  engine::GameConfig c;
  c.title = "QZ";
  c.mutexName = nullptr;
  c.dataFolder = "DISK";
  c.saveFile = "X.SAV";
  c.slotMagic = 7;
  c.arcList[1] = {"G0.MEP", "G1.MEP"};
  c.defaultVolume = {1, 2, 3, 4, 5};
  c.nameFormat[5] = nullptr;
  c.startupScenario = scenario;
  engine::GameConfigInstall(c);
  // The strings are the engine's own copies: the caller's may go.
  c.title = "other";
  scenario.clear();

  // A reference to the live record, not a copy: the checks after GameConfigReset read through it
  // and see the new values without a second GameConfigGet.
  const engine::GameConfig& got = engine::GameConfigGet();
  EXPECT_EQ(got.title, "QZ");
  EXPECT_EQ(got.mutexName, nullptr);
  EXPECT_EQ(got.dataFolder, "DISK");
  EXPECT_STREQ(got.saveFile, "X.SAV");
  EXPECT_EQ(got.slotMagic, 7);
  EXPECT_EQ(got.arcList[1], (std::vector<std::string>{"G0.MEP", "G1.MEP"}));
  EXPECT_EQ(got.defaultVolume, (std::array<int32_t, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(got.nameFormat[5], nullptr);
  EXPECT_EQ(got.startupScenario, "\\ZD\\START");

  engine::GameConfigReset();
  const engine::GameConfig plain;
  EXPECT_EQ(got.title, "");
  EXPECT_STREQ(got.mutexName, plain.mutexName);
  EXPECT_EQ(got.dataFolder, "DATA");
  EXPECT_STREQ(got.saveFile, "COQZ.SAV");
  EXPECT_EQ(got.slotMagic, 1);
  EXPECT_EQ(got.arcList, plain.arcList);
  EXPECT_EQ(got.defaultVolume, (std::array<int32_t, 5>{15, 15, 15, 15, 15}));
  EXPECT_STREQ(got.nameFormat[5], "VO%05d");
  EXPECT_EQ(got.startupScenario, "");
}

// n two-byte Shift-JIS characters.
std::string Wide(int n) {
  std::string s;
  // 0x83 is a lead byte and means nothing without the byte after it, so n characters take 2n bytes
  // and a cut between the two would leave half a character.
  for (int i = 0; i < n; ++i) s += "\x83\x52";
  return s;
}

TEST_F(GameConfigTest, ALongTitleIsCutToItsBufferAtACharacterBoundary) {
  struct Case {
    const char* what;
    std::string title;
    std::string kept;
  };
  // At most 39 bytes are kept. Twenty wide characters are 40 bytes and byte 39 would be a lone
  // lead byte, so 19 characters (38 bytes) stay; with an 'a' in front, 1 + 38 fills the 39
  // exactly.
  const Case cases[] = {
      {"fits", std::string(39, 'a'), std::string(39, 'a')},
      {"one byte over", std::string(40, 'a'), std::string(39, 'a')},
      {"cut between characters", "a" + Wide(20), "a" + Wide(19)},
      {"a character across the end goes whole", Wide(20), Wide(19)},
  };
  for (const Case& k : cases) {
    engine::GameConfig c;
    c.title = k.title;
    engine::GameConfigInstall(c);
    EXPECT_EQ(engine::GameConfigGet().title, k.kept) << k.what;
  }
}

}  // namespace
}  // namespace enginetest
