// The demo played on the assembled program with its save list damaged as a
// disk fault or a careless clean-up leaves it: three starts save the story
// in slots on pages 1, 3 and 6 of the save screen; then the system save file
// is deleted, cut short, replaced by zeros or has a few bytes flipped, and
// every next start lists all three saves as they were (title, play time,
// message style, action mask), the scenario's check finds them, the player
// is told once, the flags and variables are as before, and each save loads
// where it was taken, in its style and with its actions; the save the story
// makes after the load keeps them. A slot file whose backlog alone is
// damaged is listed and loads, with both list files gone.
//
// Each damage is a test of its own, and every start ends at the story's
// choice, after its save point: a start is seconds, many more under the
// sanitizers on a loaded machine, and one test of all of them, each played
// to the end, would outlast its bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "demo_player.h"
#include "exec/sysdata.h"
#include "game/core/gamecore.h"
#include "game/save/saveslot.h"
#include "platform/headless.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "program_reset.h"
#include "scn/run.h"
#include "support/testutil.h"

#ifndef QZ_BUILD_DIR
#error "QZ_BUILD_DIR names the build folder that holds the demo data set"
#endif

namespace {

using qztest::DemoFolder;
using qztest::InSettings;
using qztest::SlotName;

namespace hl = plat::headless;
namespace fs = std::filesystem;

constexpr int32_t kCodeSaveExists = static_cast<int32_t>(game::GameCommand::SaveExists);

// The saves: slot, as the screen shows it (page, row).
struct SlotAt {
  int32_t page, row;
  int32_t Slot() const { return page * 5 + row; }
};
constexpr SlotAt kSlots[] = {{0, 0}, {2, 2}, {5, 4}};

exec::SysDataLayout Layout() {
  exec::SysDataLayout l;
  EXPECT_TRUE(exec::SysDataLayoutMake(game::kSeenFlagBits, game::kSysFlagBits, game::kSysIntCount, 0,
                                      game::kSaveIndexSlots, game::kSaveSummarySize, l));
  return l;
}

// A slot's summary as the system save file on disk holds it; false when its
// entry is not there.
bool SummaryOnDisk(int32_t slot, game::SaveSummaryInfo& out) {
  const exec::SysDataLayout l = Layout();
  std::vector<uint8_t> area(l.size);
  if (!exec::SysDataReadFile(InSettings("COQZ.SAV"), l, area.data(), false)) return false;
  const uint8_t* e = area.data() + l.offS + static_cast<size_t>(slot) * l.SlotSize();
  if (base::Get16(e + 2) == 0) return false;
  return game::SaveSummaryRead(std::span<const uint8_t>(e + 16, game::kSaveSummarySize), out);
}

// What a summary carries, in one line, for comparing and for a failure.
std::string Said(const game::SaveSummaryInfo& s) {
  return "style " + std::to_string(s.messageStyle) + ", mask " + std::to_string(s.actionMask) + ", title " +
         plat::SjisToUtf8(s.title) + ", " + std::to_string(s.playMs) + " ms";
}

// What a start saw: at its first select menu the listing, the scenario's
// check and the flags and variables; at the save screen after a load the
// game's state; the questions of the save and load screens, and whether the
// load scenario ran. The save and load screens open at `page`.
struct RescueRun : qztest::DemoRun {
  int32_t page = 0;
  bool looked = false, loaded = false, resumed = false, closed = false;
  std::vector<std::string> listed;  // per slot of kSlots: Said(), "-" for one not listed
  std::vector<int32_t> exists;
  std::vector<uint8_t> flags;  // areas A, B and the variables
  std::string after;           // at the save screen after the load: Said() of the game's state
  uint32_t playBase = 0;
  std::vector<std::string> questions;  // UTF-8

  void CommandBegins(int32_t code) override {
    const char* file = scn::ScnFileName();
    if (file && std::string(file).find("LOAD") != std::string::npos) loaded = true;
    if (code == qztest::kCodeSaveScreen || code == qztest::kCodeLoadScreen) game::LastSavePage = page;
    // The story's choice comes after its save point: nothing more to see,
    // the window is closed (the quit's question is answered yes).
    if (code == qztest::kCodeChoiceSelect && !closed) {
      closed = true;
      plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
    }
    if (code == qztest::kCodeSaveScreen && loaded && !resumed) {
      // The load resumed at the save point: the story's save screen.
      resumed = true;
      game::SaveSummaryInfo s;
      s.messageStyle = static_cast<uint32_t>(game::MessageStyle);
      s.actionMask = game::ActionMask.load();
      std::snprintf(s.title, sizeof s.title, "%s", game::SaveTitle);
      s.playMs = playBase = game::PlayTimeBase;
      after = Said(s);
      // The restore's box (a backlog left out) took the quit's answer.
      hl::BoxScript({plat::IDYES});
    }
    if (code != qztest::kCodeSelectMenu || looked) return;
    looked = true;
    // The start's box took the answer scripted for the quit: again.
    hl::BoxScript({plat::IDYES});
    qztest::DemoScreenScripted.yesNoBox = Asked;
    for (const SlotAt& at : kSlots) {
      game::SaveSlotListing l;
      listed.push_back(game::SaveSlotListingGet(0, at.Slot(), l) ? Said(l.summary) : "-");
      // The scenario's "does slot N exist", as the command runs it.
      scn::ScnOperand op{static_cast<uint8_t>(scn::SCN_OP_IMM | 7), at.Slot(), 0};
      int32_t regs[16] = {-1};
      qztest::DemoGameHook(0, kCodeSaveExists, 1, &op, regs);
      exists.push_back(regs[0]);
    }
    const exec::SysDataLayout& l = exec::SysDataSizes;
    if (const auto* p = static_cast<const uint8_t*>(plat::MemLock(exec::SysData))) {
      flags.assign(p, p + l.offS);
      plat::MemUnlock(exec::SysData);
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

enum class Damage { Deleted, CutShort, Zeros, Flipped };

class SaveRescueDemo : public ::testing::TestWithParam<Damage> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(DemoFolder() + "/DATA/CORALQ00.MEP")) << "the demo target makes " << DemoFolder();
    qztest::SettingsFilesRemove();
  }
  void TearDown() override {
    qztest::DemoPlayReset();
    qztest::SettingsFilesRemove();
  }
  static int32_t Play(RescueRun& run, const qztest::Plan& plan) {
    qztest::DemoPlayer player(run, plan, 150);
    return qztest::DemoPlay(DemoFolder(), run, player);
  }
  // One start per save: the story, saved at its save point into the slot.
  static void SaveAll() {
    for (const SlotAt& at : kSlots) {
      RescueRun run;
      run.page = at.page;
      ASSERT_EQ(Play(run, qztest::Plan{{qztest::kModeStory, qztest::kModeQuit}, 0, true, at.row}), 0);
      ASSERT_EQ(run.confirmations.load(), 1);
      ASSERT_TRUE(fs::exists(InSettings(SlotName(at.Slot()))));
    }
  }
  // The listing of the saves as the system save file holds them.
  static std::vector<std::string> ListedOnDisk() {
    std::vector<std::string> out;
    for (const SlotAt& at : kSlots) {
      game::SaveSummaryInfo s;
      out.push_back(SummaryOnDisk(at.Slot(), s) ? Said(s) : "-");
    }
    return out;
  }
};

TEST_P(SaveRescueDemo, EverySaveComesBackWhole) {
  SaveAll();
  const std::vector<std::string> before = ListedOnDisk();
  for (const std::string& s : before) ASSERT_NE(s, "-");
  std::vector<uint8_t> flags;
  {
    const exec::SysDataLayout l = Layout();
    std::vector<uint8_t> area(l.size);
    ASSERT_EQ(exec::SysDataReadFile(InSettings("COQZ.SAV"), l, area.data(), false), 1);
    flags.assign(area.begin(), area.begin() + l.offS);
  }
  std::vector<uint8_t> sav = qztest::ReadFile(InSettings("COQZ.SAV"));
  ASSERT_EQ(qztest::ReadFile(InSettings("COQZ.SAV.bak")), sav) << "the copy beside the file";
  // The copy holds the file's bytes and nothing of its own.
  ASSERT_EQ(sav.size(), exec::kSaveFileHead + Layout().size);
  switch (GetParam()) {
    case Damage::Deleted:
      break;
    case Damage::CutShort:
      sav.resize(100);
      break;
    case Damage::Zeros:
      sav.assign(10u << 20, 0);
      break;
    case Damage::Flipped:
      // A seen flag, a system variable and slot 0's entry.
      sav[exec::kSaveFileHead + 3] ^= 0x21;
      sav[exec::kSaveFileHead + Layout().offV + 9] ^= 0x10;
      sav[exec::kSaveFileHead + Layout().offS + 16 + game::kSumTitle + 2] ^= 0x42;
      break;
  }
  const bool deleted = GetParam() == Damage::Deleted;
  if (deleted)
    fs::remove(InSettings("COQZ.SAV"));
  else
    ASSERT_TRUE(qztest::WriteFile(InSettings("COQZ.SAV"), sav));

  // What each start lists: the saves as they were, then as the starts
  // before saved them again.
  std::vector<std::string> want = before;
  for (size_t k = 0; k < std::size(kSlots); ++k) {
    const SlotAt at = kSlots[k];
    SCOPED_TRACE("slot " + std::to_string(at.Slot()));
    // A start: continue from the load screen's row, then save there again.
    RescueRun run;
    run.page = at.page;
    ASSERT_EQ(Play(run, qztest::Plan{{qztest::kModeContinue, qztest::kModeQuit}, 0, true, at.row}), 0);
    ASSERT_TRUE(run.looked);
    EXPECT_EQ(run.listed, want);
    EXPECT_EQ(run.exists, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(run.flags, flags) << "the seen flags, system flags and variables";
    EXPECT_TRUE(run.loaded) << "the load scenario did not run";
    EXPECT_TRUE(run.resumed) << "the load did not come back to the save point";
    // The game comes back as it was saved (the play time from the save on).
    game::SaveSummaryInfo s;
    ASSERT_TRUE(SummaryOnDisk(at.Slot(), s));
    const std::string saved = before[k];
    EXPECT_EQ(run.after, saved);
    EXPECT_EQ(run.questions, (std::vector<std::string>{"保存されているデータから再開してよろしいですか？",
                                                       "データを上書きしてよろしいですか？"}));
    // The save after the load keeps the style, actions and title; its play
    // time goes on from the saved one.
    const game::SaveSummaryInfo kept = s;
    s.playMs = 0;
    const std::string same = Said(s);
    EXPECT_EQ(same.substr(0, same.rfind(',')), saved.substr(0, saved.rfind(',')));
    EXPECT_GE(kept.playMs, run.playBase);
    // Told once, at the first start after the damage, where the refused file
    // is and that everything came back from the copy.
    const auto boxes = hl::BoxRecords();
    if (k == 0) {
      ASSERT_FALSE(boxes.empty());
      const std::string told = plat::SjisToUtf8(boxes[0].text);
      EXPECT_NE(told.find(deleted ? "見つからなかったため、作り直しました" : "読めなかったため、作り直しました"),
                std::string::npos)
          << qztest::BoxesShown();
      EXPECT_NE(told.find("控えから戻しました"), std::string::npos) << told;
      if (!deleted) {
        EXPECT_NE(told.find(InSettings("COQZ.SAV.bad")), std::string::npos) << told;
        EXPECT_EQ(qztest::ReadFile(InSettings("COQZ.SAV.bad")), sav);
      }
    } else {
      for (const auto& b : boxes)
        EXPECT_EQ(plat::SjisToUtf8(b.text).find("作り直しました"), std::string::npos) << qztest::BoxesShown();
    }
    want = ListedOnDisk();
  }
  // The list is sound again, its copy the same bytes.
  const exec::SysDataLayout l = Layout();
  std::vector<uint8_t> area(l.size);
  EXPECT_EQ(exec::SysDataReadFile(InSettings("COQZ.SAV"), l, area.data(), false), 1);
  EXPECT_EQ(qztest::ReadFile(InSettings("COQZ.SAV.bak")), qztest::ReadFile(InSettings("COQZ.SAV")));
}

INSTANTIATE_TEST_SUITE_P(Damages, SaveRescueDemo,
                         ::testing::Values(Damage::Deleted, Damage::CutShort, Damage::Zeros, Damage::Flipped),
                         [](const auto& param) {
                           switch (param.param) {
                             case Damage::Deleted:
                               return std::string("Deleted");
                             case Damage::CutShort:
                               return std::string("CutShort");
                             case Damage::Zeros:
                               return std::string("Zeros");
                             case Damage::Flipped:
                               return std::string("Flipped");
                           }
                           return std::string();
                         });

// Both list files gone and the backlog of the one slot file damaged: the
// save is listed from its file, the box says that its backlog is lost, and
// it loads in the style its body shows, with every action.
TEST_F(SaveRescueDemo, ASlotFileWithADamagedBacklogIsListedAndLoads) {
  const SlotAt at = kSlots[1];
  {
    RescueRun run;
    run.page = at.page;
    ASSERT_EQ(Play(run, qztest::Plan{{qztest::kModeStory, qztest::kModeQuit}, 0, true, at.row}), 0);
  }
  game::SaveSummaryInfo s;
  ASSERT_TRUE(SummaryOnDisk(at.Slot(), s));
  const uint32_t style = s.messageStyle;
  fs::remove(InSettings("COQZ.SAV"));
  fs::remove(InSettings("COQZ.SAV.bak"));
  std::vector<uint8_t> file = qztest::ReadFile(InSettings(SlotName(at.Slot())));
  game::SlotBlocks blocks;
  ASSERT_EQ(game::SlotBlocksRead(file, true, blocks), 0);
  ASSERT_TRUE(blocks.backlog);
  // The backlog's entry count claims one more entry than the file holds.
  const size_t backlogAt = base::Get32(file.data() + game::kBodyBacklogOffset);
  base::Put32(file.data() + backlogAt, base::Get32(file.data() + backlogAt) + 1);
  ASSERT_TRUE(qztest::WriteFile(InSettings(SlotName(at.Slot())), file));

  RescueRun run;
  run.page = at.page;
  ASSERT_EQ(Play(run, qztest::Plan{{qztest::kModeContinue, qztest::kModeQuit}, 0, true, at.row}), 0);
  ASSERT_TRUE(run.looked);
  EXPECT_EQ(run.exists[1], 1);
  EXPECT_NE(run.listed[1].find(std::string("title ") + game::kSaveRecoveredTitle), std::string::npos) << run.listed[1];
  EXPECT_TRUE(run.loaded) << "the load scenario did not run";
  EXPECT_TRUE(run.resumed) << "the load did not come back to the save point";
  EXPECT_EQ(run.after.substr(0, run.after.find(", title")),
            "style " + std::to_string(style) + ", mask " + std::to_string(game::kSaveRecoveredActions));
  const auto boxes = hl::BoxRecords();
  ASSERT_FALSE(boxes.empty());
  const std::string told = plat::SjisToUtf8(boxes[0].text);
  EXPECT_NE(told.find("見つからなかったため、作り直しました"), std::string::npos) << qztest::BoxesShown();
  EXPECT_NE(told.find("ID " + std::to_string(at.Slot() + 1) + " はバックログが壊れていた"), std::string::npos) << told;
}

}  // namespace
