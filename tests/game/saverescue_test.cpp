// The save list after a refused system save file: what a new start keeps of
// the refused file's entries, which slot files it lists again, what it keeps
// aside and what it tells; and a save never replaces a sound slot file
// unasked or a damaged one unkept.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "engine/notify.h"
#include "exec/exec.h"
#include "exec/sysdata.h"
#include "game/core/backlogring.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/save/savepoint.h"
#include "game/save/saveslot.h"
#include "gamecmd_fixture.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "savepoint_fixture.h"
#include "support/testutil.h"

namespace game {
namespace {

namespace fs = std::filesystem;

std::string SavPath() { return exec::SettingsPath("COQZ.SAV"); }

// Offsets in the system save file: the area after the 32-byte head.
constexpr size_t kFileArea = 32;
size_t EntryAt(int32_t slot) {
  return kFileArea + exec::SysDataSizes.offS + static_cast<size_t>(slot) * exec::SysDataSizes.SlotSize();
}

class SaveRescueTest : public SavePointTest {
 protected:
  void SetUp() override {
    SavePointTest::SetUp();
    FilesRemove();
    Init();
  }
  void TearDown() override {
    FilesRemove();
    SavePointTest::TearDown();
  }
  static void FilesRemove() {
    for (const std::string& name : plat::FolderList(plat::SettingsFolderHost(), "COQZ*.SAV*"))
      fs::remove(plat::SettingsFolderHost() + "/" + name);
  }
  // The executor's start, which reads the system save file.
  static void Init() { ASSERT_EQ(exec::ExInit(7, 1, 64, 8, GameCommandHook.load(), 2048, 256, 2048, 0, 30, 168), 1); }
  // Saves titled "T<slot>" into the slots.
  void SaveInto(const std::vector<int32_t>& slots) {
    for (int32_t slot : slots) {
      const std::string n = std::to_string(slot);
      // A scenario of its own: a changed one would make the earlier saves stale.
      Add("S" + n, "72 \"T" + n + "\"\n67 16\nMessageOut \"AB\"\n96 " + n + "\nEND\n");
      ASSERT_EQ(Run(("S" + n).c_str()), 1);
      ASSERT_EQ(SaveSlotValid(slot), 1);
    }
  }
  // A new start as far as the saves go: the executor's read, then the
  // check; what it printed on stderr, boxes echoed as the program does.
  std::string Restart() {
    plat::headless::BoxRecordsClear();
    plat::MessageBoxEchoSet(true);
    testing::internal::CaptureStderr();
    Init();
    SaveDataValidate(0);
    plat::MessageBoxEchoSet(false);
    return testing::internal::GetCapturedStderr();
  }
  static std::string Title(int32_t slot) {
    SaveSlotListing l;
    return SaveSlotListingGet(0, slot, l) ? plat::SjisToUtf8(l.summary.title) : "(not listed)";
  }
  static std::vector<int32_t> Listed() {
    std::vector<int32_t> out;
    for (int32_t s = 0; s < kSaveSlotCount; ++s)
      if (SaveSlotValid(s)) out.push_back(s);
    return out;
  }
};

void Flip(std::vector<uint8_t>& b, size_t at) { b.at(at) ^= 0x5A; }

// A table of damages to the system save file and the slot files of saves in
// slots 0, 1 and 2, with the copy beside the file sound or lost too: after a
// new start every save a load takes is listed (from the copy, as its entry
// stood, or recovered from its file), loads, and the scenario finds it; the
// system variable comes back with the copy; a slot file that is not sound is
// unlisted and, when its entry was lost, untouched; one that was listed is
// kept aside. The player is told once, and the rebuilt list is in a sound
// system save file.
TEST_F(SaveRescueTest, ARefusedSystemSaveLosesNoSoundSave) {
  const std::string recovered = kSaveRecoveredTitle;
  constexpr bool kCopy = true, kNoCopy = false;
  struct Case {
    const char* what;
    bool copy;  // the copy beside the file stays sound
    void (*damage)(std::optional<std::vector<uint8_t>>& sav, std::vector<std::vector<uint8_t>>& slots);
    std::vector<std::string> titles;  // of slots 0, 1, 2
    std::vector<int32_t> keptSlots;   // slot files kept aside as .bad (the others stay as they are)
    std::vector<int32_t> backlogLost = {};
  };
  const std::string none = "(not listed)";
  const std::vector<std::string> all = {"T0", "T1", "T2"}, lost = {recovered, recovered, recovered};
  const Case cases[] = {
      {"a flag byte flipped", kNoCopy, [](auto& sav, auto&) { Flip(*sav, kFileArea + 3); }, all, {}},
      {"a flag byte flipped, with the copy", kCopy, [](auto& sav, auto&) { Flip(*sav, kFileArea + 3); }, all, {}},
      {"slot 0's entry flipped",
       kNoCopy,
       [](auto& sav, auto&) {
         Flip(*sav, kFileArea + 3);
         Flip(*sav, EntryAt(0) + 16 + 30);
       },
       {recovered, "T1", "T2"},
       {}},
      {"slot 0's entry flipped, with the copy",
       kCopy,
       [](auto& sav, auto&) {
         Flip(*sav, kFileArea + 3);
         Flip(*sav, EntryAt(0) + 16 + 30);
       },
       all,
       {}},
      {"another version's header", kNoCopy, [](auto& sav, auto&) { (*sav)[18] = '9'; }, all, {}},
      {"cut short", kNoCopy, [](auto& sav, auto&) { sav->resize(100); }, lost, {}},
      {"cut short, with the copy", kCopy, [](auto& sav, auto&) { sav->resize(100); }, all, {}},
      {"zeros, with the copy", kCopy, [](auto& sav, auto&) { sav->assign(10 << 20, 0); }, all, {}},
      {"empty", kNoCopy, [](auto& sav, auto&) { sav->clear(); }, lost, {}},
      {"deleted", kNoCopy, [](auto& sav, auto&) { sav.reset(); }, lost, {}},
      {"deleted, with the copy", kCopy, [](auto& sav, auto&) { sav.reset(); }, all, {}},
      {"lost entries, slot 1's body damaged",
       kNoCopy,
       [](auto& sav, auto& slots) {
         sav->resize(100);
         Flip(slots[1], 4000);
       },
       {recovered, none, recovered},
       {}},
      {"lost entries, slot 2's file of another slot",
       kNoCopy,
       [](auto& sav, auto& slots) {
         sav->resize(100);
         slots[2] = slots[0];
       },
       {recovered, recovered, none},
       {}},
      // The load leaves a damaged backlog out: so does the listing.
      {"lost entries, slot 0's backlog cut off",
       kNoCopy,
       [](auto& sav, auto& slots) {
         sav->resize(100);
         slots[0].resize(slots[0].size() - 2);
       },
       lost,
       {},
       {0}},
      {"lost entries, slot 1's file cut to its body's half",
       kNoCopy,
       [](auto& sav, auto& slots) {
         sav->resize(100);
         slots[1].resize(kSaveBodySize / 2);
       },
       {recovered, none, recovered},
       {}},
      {"a taken entry whose file is damaged",
       kNoCopy,
       [](auto& sav, auto& slots) {
         Flip(*sav, kFileArea + 3);
         Flip(slots[1], 4000);
       },
       {"T0", none, "T2"},
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilesRemove();
    Init();
    SaveInto({0, 1, 2});
    exec::SysVarSet(0, 5, 1234);
    std::optional<std::vector<uint8_t>> sav = ReadAll(SavPath());
    std::vector<std::vector<uint8_t>> slots;
    for (int32_t s = 0; s < 3; ++s) slots.push_back(ReadAll(SlotFilePath(s)));
    c.damage(sav, slots);
    if (sav)
      ASSERT_TRUE(qztest::WriteFile(SavPath(), *sav));
    else
      fs::remove(SavPath());
    if (!c.copy) fs::remove(exec::SysDataCopyPath(SavPath()));
    for (int32_t s = 0; s < 3; ++s) ASSERT_TRUE(qztest::WriteFile(SlotFilePath(s), slots[s]));
    // A recovered save is dated by its file. (A rescued entry is kept only
    // for the file dated as it: a file moved in time is recovered.)
    if (c.titles[0] == recovered) {
      const auto stamp = fs::last_write_time(SlotFilePath(0)) - std::chrono::hours(24 * 40);
      fs::last_write_time(SlotFilePath(0), stamp);
    }
    plat::LocalTime when{};
    ASSERT_TRUE(plat::FileWriteLocalTimeGet(SlotFilePath(0), when));

    const std::string err = Restart();
    std::vector<int32_t> want;
    for (int32_t s = 0; s < 3; ++s) {
      EXPECT_EQ(Title(s), c.titles[static_cast<size_t>(s)]) << "slot " << s;
      if (c.titles[static_cast<size_t>(s)] != none) want.push_back(s);
    }
    EXPECT_EQ(Listed(), want);
    EXPECT_EQ(SaveDataExists(0), want.empty() ? 0 : 1);
    EXPECT_EQ(exec::SysVarGet(0, 5), c.copy ? 1234 : 0);
    // Every listed save loads; the scenario's check finds it.
    for (int32_t s : want) {
      SaveBody body{};
      EXPECT_EQ(SaveDataRead(0, 1, s, nullptr, &body), 1) << "slot " << s;
      Add("ASK", "98 " + std::to_string(s) + "\nMOV word[9], r0\nEND\n");
      ASSERT_EQ(Run("ASK"), 1);
      EXPECT_EQ(Word(9), 1) << "slot " << s;
    }
    if (c.titles[0] == recovered) {
      SaveSlotListing l;
      ASSERT_EQ(SaveSlotListingGet(0, 0, l), 1);
      EXPECT_EQ(std::vector<int32_t>({l.year, l.month, l.day, l.hour, l.minute}),
                std::vector<int32_t>({when.year, when.month, when.day, when.hour, when.minute}));
      EXPECT_EQ(l.summary.playHours + l.summary.playMinutes + l.summary.playSeconds, 0u);
      EXPECT_EQ(l.summary.actionMask, kSaveRecoveredActions);
    }
    // Slot files: a refused listed one kept aside; an unlisted one untouched.
    for (int32_t s = 0; s < 3; ++s) {
      const bool kept = std::find(c.keptSlots.begin(), c.keptSlots.end(), s) != c.keptSlots.end();
      EXPECT_EQ(fs::exists(SlotFilePath(s) + ".bad"), kept) << "slot " << s;
      if (kept) {
        EXPECT_EQ(ReadAll(SlotFilePath(s) + ".bad"), slots[static_cast<size_t>(s)]);
        EXPECT_NE(err.find("it was kept as " + SlotFilePath(s) + ".bad"), std::string::npos) << err;
      } else {
        EXPECT_EQ(ReadAll(SlotFilePath(s)), slots[static_cast<size_t>(s)]) << "slot " << s;
      }
    }
    // One box, naming where the refused file is, whether the flags came
    // back, and the saves that lost their backlog; the same on stderr. A
    // slot file dropped from the list has a box of its own that says where
    // it was kept.
    if (sav) {
      EXPECT_EQ(ReadAll(SavPath() + ".bad"), *sav);
    }
    const auto boxes = plat::headless::BoxRecords();
    ASSERT_EQ(boxes.size(), 1 + c.keptSlots.size());
    const std::string told = plat::SjisToUtf8(boxes[0].text);
    EXPECT_NE(told.find(sav ? "読めなかったため、作り直しました" : "見つからなかったため、作り直しました"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find(SavPath() + ".bad") != std::string::npos, sav.has_value()) << told;
    EXPECT_NE(told.find(c.copy ? "控えから戻しました" : "フラグ・変数は失われました"), std::string::npos) << told;
    for (int32_t s : c.backlogLost)
      EXPECT_NE(told.find("ID " + std::to_string(s + 1) + " はバックログが壊れていた"), std::string::npos) << told;
    for (size_t k = 0; k < c.keptSlots.size(); ++k) {
      const std::string text = plat::SjisToUtf8(boxes[1 + k].text);
      EXPECT_NE(text.find("残してあります。\n" + SlotFilePath(c.keptSlots[k]) + ".bad"), std::string::npos) << text;
    }
    EXPECT_NE(err.find("作り直しました"), std::string::npos) << err;
    // The rebuilt list is written: the next start reads it as it is, and
    // tells nothing.
    const std::vector<int32_t> listed = Listed();
    const std::string again = Restart();
    EXPECT_EQ(Listed(), listed);
    EXPECT_TRUE(plat::headless::BoxRecords().empty());
    EXPECT_EQ(again, "");
  }
}

// A missing system save file with no slot file beside it is a first start:
// nothing listed, nothing told.
TEST_F(SaveRescueTest, AFirstStartTellsNothing) {
  const std::string err = Restart();
  EXPECT_TRUE(Listed().empty());
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
  EXPECT_EQ(err, "");
}

// Every slot file a load takes is listed at every start, with a sound system
// save file too: one whose entry was cleared, and one whose entry's summary
// is refused (its sum), listed again from the file; both still listed the
// start after.
TEST_F(SaveRescueTest, EverySoundSlotFileIsListedAtEveryStart) {
  SaveInto({0, 1, 2});
  exec::SaveSlotClear(0, 1);
  SaveSummary s{};
  ASSERT_EQ(exec::SaveSlotRead(0, 2, s.data(), kSaveSummarySize), 1);
  s[kSumSum] ^= 1;
  ASSERT_EQ(exec::SaveSlotWrite(0, 2, s.data(), kSaveSummarySize), 1);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    Restart();
    EXPECT_EQ(Listed(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Title(1), kSaveRecoveredTitle);
    EXPECT_EQ(Title(2), kSaveRecoveredTitle);
    for (int32_t slot : {1, 2}) EXPECT_EQ(SaveDataRead(0, 1, slot, nullptr, nullptr), 1) << slot;
    for (const auto& b : plat::headless::BoxRecords()) ADD_FAILURE() << plat::SjisToUtf8(b.text);
    EXPECT_FALSE(fs::exists(SavPath() + ".bad"));
  }
}

// A save whose summary no copy holds still loads playable: its listing and
// its load take the message style its body shows and every action a story
// allows, and a save after the load writes those and keeps the title, so
// that its row is not left without one.
// An entry recovered by an older start (style 0, no action) loads the same.
TEST_F(SaveRescueTest, ASaveWithoutItsSummaryLoadsPlayable) {
  Add("MAIN", "MessageStyleSet 1\n72 \"TT\"\n67 16\nMessageOut \"AB\"\n96 3\nMOV word[5], 1\n");
  Add("GO", "97 3\n");
  Add("LOAD", "95\n");
  ASSERT_EQ(Run("MAIN"), 1);
  ASSERT_EQ(MessageStyle, 1);
  SaveSummary older{};
  {
    SaveSummary s = SaveSummaryRecovered({});
    ASSERT_EQ(SaveSummaryIsRecovered(s), true);
    base::Put32(s.data() + kSumActionMask, 0);
    base::Put32(s.data() + kSumSum, SaveWordSum(s.data(), kSumSum));
    older = s;
  }
  for (const bool fromOlder : {false, true}) {
    SCOPED_TRACE(fromOlder ? "an older recovered entry" : "listed from the file");
    ASSERT_EQ(exec::SaveSlotClear(0, 3), 1);
    if (fromOlder) {
      ASSERT_EQ(exec::SaveSlotWrite(0, 3, older.data(), kSaveSummarySize), 1);
    }
    Restart();
    SaveSlotListing l;
    ASSERT_EQ(SaveSlotListingGet(0, 3, l), 1);
    EXPECT_STREQ(l.summary.title, base::SjisLiteral(kSaveRecoveredTitle).c_str());
    if (!fromOlder) {
      EXPECT_EQ(l.summary.messageStyle, 1u);
      EXPECT_EQ(l.summary.actionMask, kSaveRecoveredActions);
    }
    MessageStyleApply(0, 0, 0);
    ActionMask = 0;
    ASSERT_EQ(Run("GO"), 1);
    ASSERT_EQ(GameFlow.load(), FLOW_LOAD);
    LoadedVarsPut();
    ASSERT_EQ(Run("LOAD"), 1);
    EXPECT_EQ(Word(5), 1) << "the story went on after its save point";
    EXPECT_EQ(MessageStyle, 1);
    EXPECT_EQ(ActionMask.load(), kSaveRecoveredActions);
    // The story's save after the load.
    ASSERT_EQ(SaveSlotListingGet(0, 3, l), 1);
    EXPECT_STREQ(l.summary.title, base::SjisLiteral(kSaveRecoveredTitle).c_str());
    EXPECT_EQ(l.summary.messageStyle, 1u);
    EXPECT_EQ(l.summary.actionMask, kSaveRecoveredActions);
  }
}

// A save into a slot whose file is there but not sound keeps that file
// aside first; one into a slot with a sound file replaces it (the screen
// asks first, SaveScreenTest).
TEST_F(SaveRescueTest, ASaveKeepsADamagedSlotFileAside) {
  SaveInto({4});
  exec::SaveSlotClear(0, 4);
  std::vector<uint8_t> damaged = ReadAll(SlotFilePath(4));
  Flip(damaged, 5000);
  ASSERT_TRUE(qztest::WriteFile(SlotFilePath(4), damaged));
  EXPECT_EQ(SaveSlotFileSound(4), 0);
  testing::internal::CaptureStderr();
  SaveInto({4});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadAll(SlotFilePath(4) + ".bad"), damaged);
  EXPECT_NE(err.find("check sum"), std::string::npos) << err;
  EXPECT_NE(err.find("slot 05"), std::string::npos) << err;
  EXPECT_EQ(SaveSlotFileSound(4), 1);
  const std::vector<uint8_t> sound = ReadAll(SlotFilePath(4));
  SaveInto({4});
  EXPECT_FALSE(fs::exists(SlotFilePath(4) + ".bad2"));
  EXPECT_NE(ReadAll(SlotFilePath(4)), sound);
}

// A save that the disk refuses names the slot as the screen shows it (slot
// 2 is "03"), the step that failed, and the system's reason, in one box; a
// failed write of the save list too, not only the system save file's own
// words. A folder stands where the file goes, so that the write fails for
// any user.
TEST_F(SaveRescueTest, AFailedSaveNamesTheSlotTheStepAndTheReason) {
  const struct {
    const char* what;
    std::string blocked;
    int32_t site;
  } cases[] = {
      {"the slot file", SlotFilePath(2) + ".new", kSiteWriteBody},
      {"the save list", SavPath(), kSiteIndex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SaveInto({2});
    fs::remove(c.blocked);
    fs::create_directories(c.blocked + "/inside");
    plat::headless::BoxRecordsClear();
    Add("AGAIN", "67 16\nMessageOut \"CD\"\n96 2\nEND\n");
    ASSERT_EQ(Run("AGAIN"), 1);
    const auto boxes = plat::headless::BoxRecords();
    fs::remove_all(c.blocked);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string text = plat::SjisToUtf8(boxes[0].text);
    EXPECT_EQ(text, "ID 3 のセーブデータの操作に失敗しました。\n同じ名前のフォルダがあります。\n\n[" +
                        std::to_string(c.site) + "]");
    EXPECT_EQ(Title(2), "T2") << "the old save stays";
  }
}

// The system's common reasons for a failed file call, in the player's words;
// any other names its number.
TEST(FileErrorText, SaysTheCommonReasonsInJapanese) {
  const struct {
    int err;
    const char* text;
  } cases[] = {
      {ENOSPC, "ディスクの空きが足りません。"},
      {EACCES, "ファイルを扱う権限がありません。"},
      {EPERM, "ファイルを扱う権限がありません。"},
      {EROFS, "ディスクが書き込みのできない状態です。"},
      {ENOENT, "ファイルが見つかりません。"},
      {EIO, "ディスクからの読み書きに失敗しました（ディスクの傷みか、外されたのかもしれません）。"},
      {EAGAIN, "ファイルがほかのプログラムに使われていて、今は扱えません。"},
      {ETIMEDOUT, "ファイルのある場所が応答しません。"},
      {EXDEV, "ファイルの読み書きに失敗しました（エラー番号 18）。"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::SjisToUtf8(base::FileErrorText(c.err)), c.text) << c.err;
  // What stands under a name that is not a regular file, and the reason of
  // one that is.
  EXPECT_EQ(plat::SjisToUtf8(base::FileUnreadText(0, plat::FileKind::Pipe)),
            "同じ名前のパイプがあり、ファイルとして読めません。");
  EXPECT_EQ(plat::SjisToUtf8(base::FileUnreadText(EISDIR, plat::FileKind::Folder)), "同じ名前のフォルダがあります。");
  EXPECT_EQ(plat::SjisToUtf8(base::FileUnreadText(EACCES, plat::FileKind::Regular)),
            "ファイルを扱う権限がありません。");
}

// A load of a listed save whose file was removed since says that the file
// is missing; the list keeps the save (the file may come back).
TEST_F(SaveRescueTest, ALoadOfARemovedFileSaysItIsMissing) {
  SaveInto({1});
  fs::remove(SlotFilePath(1));
  plat::headless::BoxRecordsClear();
  EXPECT_EQ(SaveDataLoad(0, 1), 0);
  const auto boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(plat::SjisToUtf8(boxes[0].text),
            "ID 2 のセーブデータの操作に失敗しました。\nセーブデータのファイルが見つかりません。\n\n[6172]");
}

}  // namespace
}  // namespace game
