// The demo played on the assembled program with its save list damaged: two
// starts save the story in slots 1 and 2 (as the screen numbers them), a few
// bytes of the system save file are flipped, and a third start still lists
// both saves (one as its entry stood, one recovered from its file), the
// scenario's check finds them, the player is told once, the load screen
// loads the first, and saving over it asks the overwrite question.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_player.h"
#include "exec/sysdata.h"
#include "game/core/gamecore.h"
#include "game/save/saveslot.h"
#include "platform/headless.h"
#include "platform/text.h"
#include "program_reset.h"
#include "scn/run.h"
#include "support/testutil.h"

#ifndef QZ_BUILD_DIR
#error "QZ_BUILD_DIR names the build folder that holds the demo data set"
#endif

namespace {

namespace hl = plat::headless;
namespace fs = std::filesystem;

std::string DemoFolder() { return std::string(QZ_BUILD_DIR) + "/demo"; }
std::string InSettings(const char* name) { return plat::SettingsFolderHost() + "/" + name; }

constexpr int32_t kCodeSaveExists = static_cast<int32_t>(game::GameCommand::SaveExists);

// What the third start saw: at its first select menu the listing and the
// scenario's check of slots 0 and 1; then the questions of the save and load
// screens, and whether the load scenario ran.
struct RescueRun : qztest::DemoRun {
  bool looked = false, loaded = false;
  std::vector<std::string> titles;  // UTF-8, "-" for a slot not listed
  std::vector<int32_t> exists;
  std::vector<std::string> questions;  // UTF-8

  void CommandBegins(int32_t code) override {
    const char* file = scn::ScnFileName();
    if (file && std::string(file).find("LOAD") != std::string::npos) loaded = true;
    if (code != qztest::kCodeSelectMenu || looked) return;
    looked = true;
    // The start's box took the answer scripted for the quit: again.
    hl::BoxScript({plat::IDYES});
    qztest::DemoScreenScripted.yesNoBox = Asked;
    for (int32_t slot : {0, 1}) {
      game::SaveSlotListing l;
      titles.push_back(game::SaveSlotListingGet(0, slot, l) ? plat::SjisToUtf8(l.summary.title) : "-");
      // The scenario's "does slot N exist", as the command runs it.
      scn::ScnOperand op{static_cast<uint8_t>(scn::SCN_OP_IMM | 7), slot, 0};
      int32_t regs[16] = {-1};
      qztest::DemoGameHook(0, kCodeSaveExists, 1, &op, regs);
      exists.push_back(regs[0]);
    }
  }
  // The screens' question, recorded and answered yes (scene thread).
  static int32_t Asked(plat::Hwnd, const char* text) {
    auto* run = static_cast<RescueRun*>(qztest::TheRun);
    run->questions.push_back(plat::SjisToUtf8(text));
    ++run->confirmations;
    return 1;
  }
};

class SaveRescueDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(DemoFolder() + "/DATA/CORALQ00.MEP")) << "the demo target makes " << DemoFolder();
    qztest::SettingsFilesRemove();
  }
  void TearDown() override {
    qztest::DemoPlayReset();
    qztest::SettingsFilesRemove();
  }
  static int32_t Play(qztest::DemoRun& run, const qztest::Plan& plan) {
    qztest::DemoPlayer player(run, plan, 150);
    return qztest::DemoPlay(DemoFolder(), run, player);
  }
};

TEST_F(SaveRescueDemo, ADamagedSaveListLosesNoSave) {
  using qztest::kModeContinue;
  using qztest::kModeQuit;
  using qztest::kModeStory;
  // Two starts, each saving the story: row 0, then row 1.
  for (int32_t row : {0, 1}) {
    qztest::DemoRun run;
    ASSERT_EQ(Play(run, qztest::Plan{{kModeStory, kModeQuit}, 0, true, row}), 0);
    ASSERT_EQ(run.confirmations.load(), 1);
  }
  ASSERT_TRUE(fs::exists(InSettings("COQZ00.SAV")));
  ASSERT_TRUE(fs::exists(InSettings("COQZ01.SAV")));

  // A seen flag and slot 0's entry flipped: the file's sum fails, slot 1's
  // entry still holds, slot 0's must come from its file.
  exec::SysDataLayout l;
  ASSERT_TRUE(exec::SysDataLayoutMake(game::kSeenFlagBits, game::kSysFlagBits, game::kSysIntCount, 0,
                                      game::kSaveIndexSlots, game::kSaveSummarySize, l));
  std::vector<uint8_t> sav = qztest::ReadFile(InSettings("COQZ.SAV"));
  ASSERT_EQ(sav.size(), exec::kSaveFileHead + l.size);
  sav[exec::kSaveFileHead + 3] ^= 0x21;
  sav[exec::kSaveFileHead + l.offS + 16 + game::kSumTitle + 2] ^= 0x42;
  ASSERT_TRUE(qztest::WriteFile(InSettings("COQZ.SAV"), sav));
  const std::vector<uint8_t> slot0 = qztest::ReadFile(InSettings("COQZ00.SAV"));

  // The third start: continue from the load screen's row 0, then save there.
  RescueRun run;
  ASSERT_EQ(Play(run, qztest::Plan{{kModeContinue, kModeQuit}, 0, true, 0}), 0);
  ASSERT_TRUE(run.looked);
  EXPECT_EQ(run.titles, (std::vector<std::string>{game::kSaveRecoveredTitle, "コーラル学園の朝"}));
  EXPECT_EQ(run.exists, (std::vector<int32_t>{1, 1}));
  EXPECT_TRUE(run.loaded) << "the load scenario did not run";
  EXPECT_EQ(run.questions, (std::vector<std::string>{"保存されているデータから再開してよろしいですか？",
                                                     "データを上書きしてよろしいですか？"}));
  // Told once, where the refused file is; it is kept as it was.
  const auto boxes = hl::BoxRecords();
  ASSERT_FALSE(boxes.empty());
  const std::string told = plat::SjisToUtf8(boxes[0].text);
  EXPECT_NE(told.find("作り直しました"), std::string::npos) << qztest::BoxesShown();
  EXPECT_NE(told.find(InSettings("COQZ.SAV.bad")), std::string::npos) << told;
  EXPECT_EQ(qztest::ReadFile(InSettings("COQZ.SAV.bad")), sav);
  // The save over slot 0 was made; the list is sound again.
  EXPECT_NE(qztest::ReadFile(InSettings("COQZ00.SAV")), slot0);
  std::vector<uint8_t> area(l.size);
  EXPECT_EQ(exec::SysDataReadFile(InSettings("COQZ.SAV"), l, area.data(), false), 1);
}

}  // namespace
