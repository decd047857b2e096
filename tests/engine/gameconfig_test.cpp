// The installed configuration: copied whole, the title cut to its buffer,
// and the reset back to the engine's own values.
#include "engine/gameconfig.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace enginetest {
namespace {

class GameConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = engine::GameConfigGet(); }
  void TearDown() override { engine::GameConfigInstall(saved_); }
  engine::GameConfig saved_;
};

TEST_F(GameConfigTest, InstallCopiesTheRecordAndResetBringsTheEngineValuesBack) {
  std::string scenario = "\\ZD\\START";
  engine::GameConfig c;
  c.Title = "QZ";
  c.MutexName = nullptr;
  c.DataFolder = "DISK";
  c.SaveFile = "X.SAV";
  c.SlotMagic = 7;
  c.ArcList[1] = {"G0.MEP", "G1.MEP"};
  c.DefaultVolume = {1, 2, 3, 4, 5};
  c.NameFormat[5] = nullptr;
  c.StartupScenario = scenario;
  engine::GameConfigInstall(c);
  // The strings are the engine's own copies: the caller's may go.
  c.Title = "other";
  scenario.clear();

  const engine::GameConfig& got = engine::GameConfigGet();
  EXPECT_EQ(got.Title, "QZ");
  EXPECT_EQ(got.MutexName, nullptr);
  EXPECT_EQ(got.DataFolder, "DISK");
  EXPECT_STREQ(got.SaveFile, "X.SAV");
  EXPECT_EQ(got.SlotMagic, 7);
  EXPECT_EQ(got.ArcList[1], (std::vector<std::string>{"G0.MEP", "G1.MEP"}));
  EXPECT_EQ(got.DefaultVolume, (std::array<int32_t, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(got.NameFormat[5], nullptr);
  EXPECT_EQ(got.StartupScenario, "\\ZD\\START");

  engine::GameConfigReset();
  const engine::GameConfig plain;
  EXPECT_EQ(got.Title, "");
  EXPECT_STREQ(got.MutexName, plain.MutexName);
  EXPECT_EQ(got.DataFolder, "DATA");
  EXPECT_STREQ(got.SaveFile, "COQZ.SAV");
  EXPECT_EQ(got.SlotMagic, 1);
  EXPECT_EQ(got.ArcList, plain.ArcList);
  EXPECT_EQ(got.DefaultVolume, (std::array<int32_t, 5>{15, 15, 15, 15, 15}));
  EXPECT_STREQ(got.NameFormat[5], "VO%05d");
  EXPECT_EQ(got.StartupScenario, "");
}

// n two-byte Shift-JIS characters.
std::string Wide(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\x83\x52";
  return s;
}

TEST_F(GameConfigTest, ALongTitleIsCutToItsBufferAtACharacterBoundary) {
  struct Case {
    const char* what;
    std::string title;
    std::string kept;
  };
  const Case cases[] = {
      {"fits", std::string(39, 'a'), std::string(39, 'a')},
      {"one byte over", std::string(40, 'a'), std::string(39, 'a')},
      {"cut between characters", "a" + Wide(20), "a" + Wide(19)},
      {"a character across the end goes whole", Wide(20), Wide(19)},
  };
  for (const Case& k : cases) {
    engine::GameConfig c;
    c.Title = k.title;
    engine::GameConfigInstall(c);
    EXPECT_EQ(engine::GameConfigGet().Title, k.kept) << k.what;
  }
}

}  // namespace
}  // namespace enginetest
