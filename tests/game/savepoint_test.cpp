// The save point through the real commands: a scenario shows text, saves to
// slot 3, changes its state and loads slot 3; the load scenario's
// StateRestore brings back the variables, the message text, the select
// return point and the scenario position. Failed writes keep the old slot.
#include "game/save/savepoint.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "engine/background.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/restable.h"
#include "engine/restable_fixture.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "exec/bgcmd.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/msgcmd.h"
#include "exec/readlog.h"
#include "exec/selcmd.h"
#include "exec/soundcmd.h"
#include "exec/sysdata.h"
#include "game/core/backlogring.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "gamecmd_fixture.h"
#include "gfx/glyph.h"
#include "gfx/stage.h"
#include "platform/audio_headless.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/headless/font_fake.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/window.h"
#include "savepoint_fixture.h"
#include "scn/scn.h"
#include "scn_asm.h"
#include "snd/mix.h"
#include "snd/wave.h"
#include "support/riff.h"
#include "support/testutil.h"

namespace game {
namespace {

// MAIN saves at its text, then changes everything and loads; once loaded
// (system variable 5 set) it goes on after the text.
constexpr const char* kMain =
    "MOV word[0], 5\n"
    "67 16\n"
    "MessageOut \"ABC\"\n"
    "SysVar 5, 1\n"
    "JNZ r0, @loaded\n"
    "96 3\n"
    "MOV word[2], r0\n"
    "MOV word[0], 77\n"
    "MessageOut \"XY\"\n"
    "97 3\n"
    "MOV word[3], 99\n"
    "loaded:\n"
    "MOV word[4], word[0]\n"
    "MOV word[5], 1\n";

TEST_F(SavePointTest, SaveChangeLoadRestoresVariablesTextAndPosition) {
  Add("MAIN", kMain);
  Add("LOAD", "95\nMOV word[6], 1\n");
  ASSERT_EQ(Run("MAIN"), 1);
  EXPECT_EQ(GameFlow.load(), FLOW_LOAD);
  EXPECT_EQ(Word(3), 0) << "the load ends the run";
  ASSERT_TRUE(std::filesystem::exists(SlotFilePath(3)));
  EXPECT_EQ(SaveSlotValid(3), 1);

  LoadedVarsPut();
  ASSERT_EQ(Run("LOAD"), 1);
  EXPECT_EQ(GameFlow.load(), FLOW_TITLE);
  // The run resumed at the saved text of MAIN and went on after it.
  EXPECT_EQ(Word(4), 5);
  EXPECT_EQ(Word(5), 1);
  EXPECT_EQ(Word(6), 0) << "the rest of the load scenario does not run";
  EXPECT_EQ(Word(2), 0);
}

TEST_F(SavePointTest, AFileWrittenByTheProgramReadsFieldByField) {
  Add("MAIN", "67 16\nMOV word[7], 1234\n64 2, \"NM\"\nMessageOut \"AB\"\nMessageOut \"CD\"\n96 3\n");
  ASSERT_EQ(Run("MAIN"), 1);
  const std::vector<uint8_t> f = ReadAll(SlotFilePath(3));
  ASSERT_EQ(SlotBodyCheck(f), 0);
  auto u32 = [&](size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
  };
  EXPECT_EQ(u32(kBodySlot), 3u);
  EXPECT_EQ(u32(kBodyCommon + 28), 1234u);
  EXPECT_EQ(u32(kBodyStack), 2784u);
  EXPECT_EQ(u32(kBodyStack + 12 + 8), 0u) << "no block handles";
  EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + kBodyStack + 12 + 52), "MAIN");
  EXPECT_EQ(u32(kBodyFlags) & SBF_GEOMETRY, SBF_GEOMETRY);
  EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + kBodyNameSlots + 2 * kNameSlotSize), "NM");
  SlotBlocks b;
  ASSERT_EQ(SlotBlocksRead(f, true, b), 0);
  EXPECT_TRUE(b.backlog);
  // The index holds the summary with its sum.
  SaveSummary s{};
  ASSERT_EQ(exec::SaveSlotRead(0, 3, s.data(), s.size()), 1);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(SaveWordSum(s.data(), kSumSum), s[164] | s[165] << 8 | s[166] << 16 | static_cast<uint32_t>(s[167]) << 24);
}

TEST_F(SavePointTest, AFailedWriteKeepsTheOldSlotAndItsIndexEntry) {
  Add("MAIN", "67 16\nMessageOut \"AB\"\n96 3\n");
  ASSERT_EQ(Run("MAIN"), 1);
  const std::vector<uint8_t> file = ReadAll(SlotFilePath(3)), index = IndexSlot(3);
  const std::vector<uint8_t> sys = ReadAll(exec::SettingsPath("COQZ.SAV"));
  ASSERT_FALSE(file.empty());
  plat::headless::BoxRecordsClear();
  plat::FileTestFailRename(true);
  Add("MAIN", "67 16\nMOV word[1], 8\nMessageOut \"CD\"\n96 3\nMOV word[2], r0\n");
  ASSERT_EQ(Run("MAIN"), 1);
  plat::FileTestFailRename(false);
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(ReadAll(SlotFilePath(3)), file);
  EXPECT_EQ(IndexSlot(3), index);
  EXPECT_EQ(ReadAll(exec::SettingsPath("COQZ.SAV")), sys);
  EXPECT_FALSE(std::filesystem::exists(SlotFilePath(3) + ".new"));
  ASSERT_FALSE(plat::headless::BoxRecords().empty());
  EXPECT_NE(plat::headless::BoxRecords().back().text.find("[5900]"), std::string::npos);
  EXPECT_EQ(SaveSlotValid(3), 1);
}

bool FailWrite(const std::string&, std::span<const uint8_t>) { return false; }
bool FailTruncate(const std::string&, uint64_t) { return false; }
bool FailRename(const std::string&, const std::string&) { return false; }
bool FailSync(const std::string&) { return false; }

// Each step of a save that fails is told with its own site in the slot's
// box, and the old slot and its index entry stay. A folder that cannot be
// flushed after the rename leaves a save that is made: no box, the save
// reported made and loadable, and a line on stderr.
TEST_F(SavePointTest, EachFailedStepOfASaveTellsItsOwnSite) {
  const SaveDiskOps d = SaveDiskDefault();
  const struct {
    const char* what;
    SaveDiskOps ops;
    bool textLockFails;
    int32_t site;  // 0: the save is made
  } cases[] = {
      {"the new file", {FailWrite, d.truncate, d.rename, d.folderSync}, false, kSiteWriteBody},
      {"the text records", d, true, kSiteTextLock},
      {"the cut", {d.writeAtomic, FailTruncate, d.rename, d.folderSync}, false, kSiteSlotCut},
      {"the rename", {d.writeAtomic, d.truncate, FailRename, d.folderSync}, false, kSiteSlotRename},
      {"the folder flush", {d.writeAtomic, d.truncate, d.rename, FailSync}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SaveDisk = d;
    SavePointReset();
    ASSERT_EQ(TextRecordsInit(), 1);
    Add("MAIN", "72 \"OLD\"\n67 16\nMessageOut \"AB\"\n96 3\n");
    ASSERT_EQ(Run("MAIN"), 1);
    const std::vector<uint8_t> file = ReadAll(SlotFilePath(3)), index = IndexSlot(3);
    ASSERT_FALSE(file.empty());
    Add("NEXT", "72 \"NEW\"\n67 16\nMessageOut \"CD\"\nMessageOut \"EF\"\n");
    ASSERT_EQ(Run("NEXT"), 1);
    ASSERT_EQ(SavePointHeld(), 1);
    if (c.textLockFails) {
      // A save point with text records whose block is gone.
      TextRecords.count = 2;
      SavePointBody[kBodyFlags] |= SBF_TEXT;
      plat::MemFree(TextRecords.block);
    }
    SaveDisk = c.ops;
    plat::headless::BoxRecordsClear();
    testing::internal::CaptureStderr();
    const int32_t made = SaveDataWrite(0, 3);
    const std::string err = testing::internal::GetCapturedStderr();
    SaveDisk = d;
    const auto boxes = plat::headless::BoxRecords();
    SaveSlotListing listing;
    ASSERT_EQ(SaveSlotListingGet(0, 3, listing), 1);
    EXPECT_FALSE(std::filesystem::exists(SlotFilePath(3) + ".new"));
    if (c.site) {
      EXPECT_EQ(made, 0);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].text.find("ID 4 "), std::string::npos);  // slot 3 as the screen shows it
      EXPECT_NE(boxes[0].text.find("[" + std::to_string(c.site) + "]"), std::string::npos) << boxes[0].text;
      EXPECT_EQ(ReadAll(SlotFilePath(3)), file);
      EXPECT_EQ(IndexSlot(3), index);
      EXPECT_STREQ(listing.summary.title, "OLD");
    } else {
      EXPECT_EQ(made, 1);
      EXPECT_TRUE(boxes.empty());
      EXPECT_NE(err.find("could not be flushed"), std::string::npos) << err;
      EXPECT_NE(err.find("slot 3"), std::string::npos) << err;
      EXPECT_STREQ(listing.summary.title, "NEW");
      SaveBody body{};
      EXPECT_EQ(SaveDataRead(0, 0, 3, nullptr, &body), 1);
      EXPECT_NE(ReadAll(SlotFilePath(3)), file);
    }
  }
}

TEST_F(SavePointTest, DamagedFilesAreNotLoaded) {
  Add("MAIN", "67 16\nMessageOut \"AB\"\n96 3\n");
  ASSERT_EQ(Run("MAIN"), 1);
  std::vector<uint8_t> f = ReadAll(SlotFilePath(3));
  const struct {
    size_t at;
    int32_t site;
  } cases[] = {{kSaveBodySize - 1, kSiteBodySum}, {18, kSiteSignature}};
  for (const auto& c : cases) {
    std::vector<uint8_t> d = f;
    d[c.at] ^= 1;
    ASSERT_TRUE(qztest::WriteFile(SlotFilePath(3), d));
    plat::headless::BoxRecordsClear();
    const SaveBody before = SavePointBody;
    EXPECT_EQ(SaveDataLoad(0, 3), 0);
    EXPECT_EQ(SavePointBody, before);
    ASSERT_EQ(plat::headless::BoxRecords().size(), 1u);
    EXPECT_NE(plat::headless::BoxRecords()[0].text.find("[" + std::to_string(c.site) + "]"), std::string::npos);
  }
}

TEST_F(SavePointTest, AVoiceNameOf64BytesKeepsThePreviousSavePoint) {
  Add("MAIN", "67 16\nMOV word[1], 3\nMessageOut \"AB\"\n");
  ASSERT_EQ(Run("MAIN"), 1);
  const SaveBody before = SavePointBody;
  std::memset(VoiceName, 'V', 64);
  VoiceName[64] = 0;
  EXPECT_EQ(SaveStateCapture(0), 0);
  EXPECT_EQ(SavePointBody, before);
  VoiceName[0] = 0;
}

TEST_F(SavePointTest, TheStartUpCheckFreesTheReloadedBlocks) {
  Add("MAIN", "67 16\nMessageOut \"AB\"\n96 3\n96 4\n");
  ASSERT_EQ(Run("MAIN"), 1);
  const size_t live = plat::MemLiveCount();
  SaveDataValidate(0);
  EXPECT_EQ(plat::MemLiveCount(), live);
  EXPECT_EQ(SaveSlotValid(3), 1);
  EXPECT_EQ(SaveSlotValid(4), 1);
}

// Both trailing blocks are checked before the running game is ended: damaged
// text records refuse the load (the run goes on after SaveLoad with 0, the
// ring untouched); a damaged backlog alone lets the load go on, and the
// restore succeeds with an empty backlog after one box with the site.
TEST_F(SavePointTest, DamagedBlocksAreFoundBeforeTheRunningGameEnds) {
  Add("MAIN", "67 16\nMessageOut \"AB\"\nMessageOut \"CD\"\n");
  ASSERT_EQ(Run("MAIN"), 1);
  // A save point with two text records and two backlog pages.
  std::memset(plat::MemLock(TextRecords.block), 0x41, 2 * engine::kMessageCharRecSize);
  plat::MemUnlock(TextRecords.block);
  TextRecords.count = 2;
  SavePointBody[kBodyFlags] |= SBF_TEXT;
  BacklogPagesPut(2);
  ASSERT_EQ(SaveDataWrite(0, 3), 1);
  const std::vector<uint8_t> good = ReadAll(SlotFilePath(3));
  auto at = [&](size_t off) {
    return good[off] | good[off + 1] << 8 | good[off + 2] << 16 | static_cast<uint32_t>(good[off + 3]) << 24;
  };
  const uint32_t text = at(kBodyTextOffset), backlog = at(kBodyBacklogOffset);
  ASSERT_NE(text, 0u);
  ASSERT_NE(backlog, 0u);
  ASSERT_EQ(at(backlog), 2u);
  const struct {
    const char* what;
    size_t off;
    uint32_t value;
    int32_t site;
    bool loads;
  } cases[] = {
      {"text records past the end", text, kTextRecordMax, kSiteRestoreTextRecs, false},
      {"too many text records", text, kTextRecordMax + 1, kSiteRestoreTextCount, false},
      {"46 backlog entries", backlog, 46, kSiteRestoreBacklogCount, true},
      {"an entry past the end", backlog + 4, 30000, kSiteRestoreEntryRecs, true},
      {"an entry too long", backlog + 4, kBacklogRecordMax + 1, kSiteRestoreEntryCount, true},
      {"nothing damaged", 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = good;
    for (int k = 0; c.off && k < 4; ++k) f[c.off + k] = static_cast<uint8_t>(c.value >> (8 * k));
    ASSERT_TRUE(qztest::WriteFile(SlotFilePath(3), f));
    Add("OTHER", "MOV word[9], 7\n97 3\nMOV word[9], r0\nMOV word[10], 1\n");
    GameFlow = FLOW_TITLE;
    BacklogRingClear();
    BacklogPagesPut(3);
    plat::headless::BoxRecordsClear();
    ASSERT_EQ(Run("OTHER"), 1);
    if (!c.loads) {
      EXPECT_EQ(GameFlow.load(), FLOW_TITLE);
      EXPECT_EQ(Word(9), 0);
      EXPECT_EQ(Word(10), 1) << "the running game went on";
      EXPECT_EQ(Backlog.next, 3) << "the ring was left alone";
      ASSERT_EQ(plat::headless::BoxRecords().size(), 1u);
      EXPECT_NE(plat::headless::BoxRecords()[0].text.find("[" + std::to_string(c.site) + "]"), std::string::npos);
      continue;
    }
    ASSERT_EQ(GameFlow.load(), FLOW_LOAD);
    EXPECT_TRUE(plat::headless::BoxRecords().empty());
    LoadedVarsPut();
    Add("LOAD", "95\nMOV word[6], 1\n");
    ASSERT_EQ(Run("LOAD"), 1);
    EXPECT_EQ(GameFlow.load(), FLOW_TITLE);
    EXPECT_EQ(Word(6), 0) << "the run resumed at the saved text";
    if (c.site) {
      EXPECT_EQ(Backlog.next, 0);
      EXPECT_FALSE(BacklogEntryUsed(Backlog.entries[0]));
      ASSERT_EQ(plat::headless::BoxRecords().size(), 1u);
      EXPECT_NE(plat::headless::BoxRecords()[0].text.find("[" + std::to_string(c.site) + "]"), std::string::npos);
    } else {
      EXPECT_EQ(Backlog.next, 2);
      EXPECT_TRUE(BacklogEntryUsed(Backlog.entries[1]));
      EXPECT_TRUE(plat::headless::BoxRecords().empty());
    }
  }
}

// What a start finds of slot 3: its index entry (whether listed, and the
// summary; the date differs from one write to the next) and its file.
struct SlotOnDisk {
  bool listed = false;
  std::vector<uint8_t> summary, file;
  bool operator==(const SlotOnDisk&) const = default;
};

// The files of the settings folder that belong to a save in progress.
std::vector<std::string> SaveLeftovers() {
  std::vector<std::string> out;
  for (const std::string& name : plat::FolderList(plat::SettingsFolderHost()))
    if (name.find(".SAV.") != std::string::npos && name != "COQZ.SAV.bak") out.push_back(name);
  return out;
}

class SaveKillTest : public SavePointTest {
 protected:
  SlotOnDisk Take(int32_t slot) {
    SlotOnDisk d;
    SaveSummary s{};
    d.listed = SaveSlotValid(slot) == 1;
    if (d.listed && exec::SaveSlotRead(0, slot, s.data(), s.size())) d.summary.assign(s.begin(), s.end());
    if (std::filesystem::exists(SlotFilePath(slot))) d.file = ReadAll(SlotFilePath(slot));
    return d;
  }
  // A new start of the program as far as the saves go: the index from its
  // file, then the start-up check.
  void Restart() {
    uint8_t* a = static_cast<uint8_t*>(plat::MemLock(exec::SysData));
    exec::SysDataRead(0, a);
    plat::MemUnlock(exec::SysData);
    SaveDataValidate(0);
  }
};

// A kill at any moment of a save: the save is stopped after each of its
// changes on disk in turn (nothing more reaches the disk, as after a kill),
// and the program starts again. The slot then lists and loads the old save
// or the new one, never the one's entry with the other's file, with no box
// and nothing of the save left in the folder; and each cut save told the
// player with one box.
TEST_F(SaveKillTest, AKillBetweenAnyTwoStepsOfASaveLeavesTheOldSaveOrTheNew) {
  for (const bool overOld : {true, false}) {
    SCOPED_TRACE(overOld ? "over an older save" : "into an empty slot");
    exec::SaveSlotClear(0, 3);
    std::filesystem::remove(SlotFilePath(3));
    if (overOld) {
      Add("MAIN", "72 \"OLD\"\n67 16\nMessageOut \"AB\"\n96 3\n");
      ASSERT_EQ(Run("MAIN"), 1);
    }
    const std::string sysPath = exec::SettingsPath(engine::GameConfigGet().saveFile);
    const std::vector<uint8_t> sysBefore = ReadAll(sysPath);
    const SlotOnDisk before = Take(3);
    ASSERT_EQ(before.listed, overOld);
    // The new save point, and the disk after the whole save.
    Add("NEXT", "72 \"NEW\"\nMOV word[1], 8\n67 16\nMessageOut \"CD\"\n");
    ASSERT_EQ(Run("NEXT"), 1);
    ASSERT_EQ(SavePointHeld(), 1);
    plat::FileTestStopAfter(1000);
    ASSERT_EQ(SaveDataWrite(0, 3), 1);
    const int32_t steps = plat::FileTestSteps();
    plat::FileTestStopAfter(-1);
    const SlotOnDisk after = Take(3);
    ASSERT_TRUE(after.listed);
    ASSERT_NE(after, before);
    SaveSlotListing listing;
    ASSERT_EQ(SaveSlotListingGet(0, 3, listing), 1);
    EXPECT_STREQ(listing.summary.title, "NEW");

    bool sawOld = false, sawNew = false;
    for (int32_t n = 0; n < steps; ++n) {
      SCOPED_TRACE("stopped after " + std::to_string(n) + " of " + std::to_string(steps) + " steps");
      ASSERT_TRUE(qztest::WriteFile(sysPath, sysBefore));
      if (overOld)
        ASSERT_TRUE(qztest::WriteFile(SlotFilePath(3), before.file));
      else
        std::filesystem::remove(SlotFilePath(3));
      Restart();
      ASSERT_EQ(Take(3), before);
      plat::headless::BoxRecordsClear();
      plat::FileTestStopAfter(n);
      EXPECT_EQ(SaveDataWrite(0, 3), 0);
      EXPECT_EQ(plat::FileTestSteps(), n);
      plat::FileTestStopAfter(-1);
      EXPECT_EQ(plat::headless::BoxRecords().size(), 1u) << "one box per failed save";

      plat::headless::BoxRecordsClear();
      Restart();
      EXPECT_TRUE(plat::headless::BoxRecords().empty());
      EXPECT_EQ(SaveLeftovers(), std::vector<std::string>{});
      const SlotOnDisk now = Take(3);
      EXPECT_TRUE(now == before || now == after);
      sawOld = sawOld || now == before;
      sawNew = sawNew || now == after;
      if (now.listed) {
        SaveBody body{};
        ASSERT_EQ(SaveDataRead(0, 0, 3, nullptr, &body), 1);
        SlotBlocks blocks;
        EXPECT_EQ(SlotBlocksRead(now.file, true, blocks), 0);
        EXPECT_TRUE(SlotStackCheck(body.data() + kBodyStack));
      }
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew) << "a kill after the index write finishes the save";
  }
}

// A run that never reached a save point has nothing to save: the slot and
// its index entry stay, nothing is written, no box, and the command gets 0.
TEST_F(SaveKillTest, ASaveWithNoSavePointWritesNothing) {
  Add("MAIN", "67 16\nMessageOut \"AB\"\n96 3\n");
  ASSERT_EQ(Run("MAIN"), 1);
  const SlotOnDisk before = Take(3);
  const std::vector<uint8_t> sys = ReadAll(exec::SettingsPath(engine::GameConfigGet().saveFile));
  ASSERT_TRUE(before.listed);
  SavePointReset();
  ASSERT_EQ(SavePointHeld(), 0);
  plat::headless::BoxRecordsClear();
  plat::FileTestStopAfter(1000);
  Add("BARE", "MOV word[2], 5\n96 3\nMOV word[2], r0\n96 4\nMOV word[3], r0\n");
  ASSERT_EQ(Run("BARE"), 1);
  EXPECT_EQ(plat::FileTestSteps(), 0) << "nothing was written";
  plat::FileTestStopAfter(-1);
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(Word(3), 0);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
  EXPECT_EQ(Take(3), before);
  EXPECT_EQ(SaveSlotValid(4), 0);
  EXPECT_FALSE(std::filesystem::exists(SlotFilePath(4)));
  EXPECT_EQ(ReadAll(exec::SettingsPath(engine::GameConfigGet().saveFile)), sys);
}

// The reads of a slot file stop at the largest file a slot can have: a 1 GiB
// (sparse) slot file is refused at start-up, and a 1 GiB ".new" is removed,
// without the memory they would take.
TEST_F(SaveKillTest, AHugeSlotFileIsRefusedAtStartUpWithLittleMemory) {
  Add("MAIN", "67 16\nMessageOut \"AB\"\n96 3\n96 4\n");
  ASSERT_EQ(Run("MAIN"), 1);
  ASSERT_EQ(SaveSlotValid(3), 1);
  constexpr off_t kHuge = off_t{1} << 30;
  ASSERT_EQ(::truncate(SlotFilePath(3).c_str(), kHuge), 0);
  std::filesystem::copy_file(SlotFilePath(4), SlotFilePath(4) + ".new");
  ASSERT_EQ(::truncate((SlotFilePath(4) + ".new").c_str(), kHuge), 0);
  const std::vector<uint8_t> four = ReadAll(SlotFilePath(4));
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  const long peakBefore = use.ru_maxrss;  // KiB
  plat::headless::BoxRecordsClear();
  Restart();
  getrusage(RUSAGE_SELF, &use);
  EXPECT_LT(use.ru_maxrss - peakBefore, 64 * 1024) << "KiB more at the peak";
  ASSERT_EQ(plat::headless::BoxRecords().size(), 1u);
  EXPECT_NE(plat::headless::BoxRecords()[0].text.find("ID 4 "), std::string::npos);  // slot 3
  EXPECT_NE(plat::headless::BoxRecords()[0].text.find("[6172]"), std::string::npos);
  EXPECT_EQ(SaveSlotValid(3), 0);
  EXPECT_EQ(SaveSlotValid(4), 1) << "the slot beside it is sound";
  EXPECT_FALSE(std::filesystem::exists(SlotFilePath(4) + ".new"));
  EXPECT_EQ(ReadAll(SlotFilePath(4)), four);
}

TEST_F(SavePointTest, AVmLockTimeOutFailsTheSaveWithABox) {
  Add("MAIN", "67 16\nMessageOut \"AB\"\n96 3\n");
  ASSERT_EQ(Run("MAIN"), 1);
  const std::vector<uint8_t> file = ReadAll(SlotFilePath(3));
  const SaveBody before = SavePointBody;
  std::atomic<int> stage{0};
  std::thread holder([&] {
    const uint32_t r = scn::ScnLock();
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    scn::ScnUnlock(r);
  });
  while (stage.load() != 1) std::this_thread::yield();
  plat::headless::BoxRecordsClear();
  EXPECT_EQ(SaveDataWrite(0, 3), 0);
  EXPECT_EQ(SaveStateCapture(0), 0);
  stage = 2;
  holder.join();
  EXPECT_EQ(plat::headless::BoxRecords().size(), 2u);
  EXPECT_EQ(ReadAll(SlotFilePath(3)), file);
  EXPECT_EQ(SavePointBody, before);
}

// A scenario rebuilt after the save: one question for all such slots; No
// keeps them, Yes clears them. The reloaded blocks go back either way.
TEST_F(SavePointTest, SlotsOfAnUpdatedScenarioAreClearedOnlyWhenThePlayerSaysSo) {
  Add("MAIN", "67 16\nMessageOut \"AB\"\n96 3\n96 4\n");
  ASSERT_EQ(Run("MAIN"), 1);
  Add("OTHER", "67 16\nMessageOut \"AB\"\n96 5\n");
  ASSERT_EQ(Run("OTHER"), 1);
  // MAIN is rebuilt: another last-write time.
  std::filesystem::last_write_time(dir_.File("SCN/MAIN.QX2"),
                                   std::filesystem::last_write_time(dir_.File("SCN/MAIN.QX2")) + std::chrono::hours(1));
  for (int answer : {plat::IDNO, plat::IDYES}) {
    SCOPED_TRACE(answer);
    plat::headless::BoxRecordsClear();
    plat::headless::BoxScript({answer});
    const size_t live = plat::MemLiveCount();
    SaveDataValidate(0);
    EXPECT_EQ(plat::MemLiveCount(), live);
    ASSERT_EQ(plat::headless::BoxRecords().size(), 1u);
    EXPECT_EQ(plat::headless::BoxRecords()[0].style & 0xFFF,
              plat::MB_YESNO | plat::MB_ICONEXCLAMATION | plat::MB_DEFBUTTON2);
    const int32_t kept = answer == plat::IDNO ? 1 : 0;
    EXPECT_EQ(SaveSlotValid(3), kept);
    EXPECT_EQ(SaveSlotValid(4), kept);
    EXPECT_EQ(SaveSlotValid(5), 1) << "OTHER did not change";
    // Erased, files too: the next start does not list them again.
    EXPECT_EQ(std::filesystem::exists(SlotFilePath(3)), kept == 1);
    EXPECT_EQ(std::filesystem::exists(SlotFilePath(5)), true);
  }
  plat::headless::BoxRecordsClear();
  SaveDataValidate(0);
  EXPECT_EQ(SaveSlotValid(3), 0);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

// ---- the whole display: background, sprites, music, text -------------------------

namespace hl = plat::headless;

// A 16-bit stereo RIFF wave of frames frames.
std::vector<uint8_t> Riff(uint32_t frames) {
  std::vector<uint8_t> data;
  for (uint32_t i = 0; i < frames; ++i) base::Append32(data, 0x03E803E8u);
  return qztest::RiffWave(qztest::WaveFormatOf(1, 2, 44100, 16), data);
}

intptr_t SoundProc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  if (msg == snd::SYSMSG_SOUND_END || msg == snd::SYSMSG_SOUND_ERROR)
    return engine::SoundNotice(wnd, msg, static_cast<int32_t>(w), reinterpret_cast<snd::MixChannel*>(l));
  return 0;
}

// What the screen and the speakers hold at a moment of the run.
struct Seen {
  std::vector<uint8_t> pixels;
  std::string bgm;
  bool bgmPlaying = false;
  std::vector<uint32_t> sprites;  // scenario sprite IDs with their visibility
  std::string text;
  int32_t word0 = 0;
};
std::vector<Seen>& Probes() {
  static std::vector<Seen> v;
  return v;
}
std::function<Seen()>& ProbeTake() {
  static std::function<Seen()> f;
  return f;
}

// The game's hook with one extra code for the test: 101 notes what is seen.
int32_t ProbeHook(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  if (code == 101) {
    Probes().push_back(ProbeTake()());
    return 1;
  }
  if (code == 103) {  // the default window keeps its page after a click
    if (engine::MessageWindow* w = engine::MessageSlotGet(exec::ExDefaultWindow)) w->keepPage = 1;
    return 1;
  }
  return GameCommandProc(wnd, code, count, ops, regs);
}

class SaveRoundTripTest : public SavePointTest, protected enginetest::StageRig {
 protected:
  static constexpr int32_t kW = 64, kH = 48;
  void SetUp() override {
    SavePointTest::SetUp();
    plat::MainThreadSet();
    plat::WindowProcSet(SoundProc, nullptr);
    soundMutex_ = plat::MutexCreate();
    static plat::Mutex* m;
    m = soundMutex_;
    engine::SoundMutexHook = [] { return m; };
    exec::SoundCmdHooksInstall();
    exec::BGCmdHooksInstall();
    ASSERT_NO_FATAL_FAILURE(StageUp(kW, kH));
    BackgroundUp();
    GraphicFolderUp();
    std::filesystem::create_directories(dir_.File("BGM"));
    engine::SysFolders.bgmLooseFolder = "Q:\\BGM";
    engine::VoiceOff = engine::SEOff = 0;
    engine::SoundTableInit();
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(plat::AUDIO_OK);
    plat::WAVEFORMATEX f;
    snd::WaveMakePcmFormat(&f, 44100, 16, 1);
    ASSERT_EQ(snd::MixOpen(7, snd::MIX_DEFAULT_DEVICE, &f, plat::kWaveFormatExSize), 1);
    auto solid = [this](const std::string& name, int32_t w, int32_t h, uint32_t rgb) {
      ASSERT_TRUE(qztest::WriteFile(dir_.File("GRAPHIC/" + name + ".BMP"),
                                    enginetest::Bmp24(w, h, [rgb](int32_t, int32_t) { return rgb; })));
    };
    solid("ROOM", kW, kH, 0x203040);
    solid("HALL", kW, kH, 0x909090);
    solid("RED", 8, 6, 0xFF0000);
    solid("BLUE", 10, 4, 0x0000FF);
    ASSERT_TRUE(qztest::WriteFile(dir_.File("BGM/THEME.WAV"), Riff(44100)));
    ASSERT_TRUE(qztest::WriteFile(dir_.File("BGM/OTHER.WAV"), Riff(44100)));
    Probes().clear();
    ProbeTake() = [this] { return Take(); };
    // The executor again, with the probe in front of the game's hook.
    exec::ReadLogRelease(0);
    exec::SysDataReset();
    scn::ScnTerm();
    std::filesystem::remove(exec::SettingsPath(engine::GameConfigGet().saveFile));
    ASSERT_EQ(exec::ExInit(7, 1, 64, 8, ProbeHook, 2048, 256, 2048, 0, 30, 168), 1);
  }
  void TearDown() override {
    ProbeTake() = nullptr;
    snd::MixClose();
    plat::MainPump();
    engine::SoundTableInit();
    engine::SoundMutexHook = nullptr;
    plat::MutexDestroy(soundMutex_);
    engine::SysFolders.bgmLooseFolder.clear();
    StageDown();
    SavePointTest::TearDown();
  }
  Seen Take() {
    Seen s;
    gfx::StageUpdate(0, &stage_, nullptr, heads_);
    for (int32_t y = 0; y < kH; ++y) {
      const uint8_t* p = stage_.picture.locked + static_cast<size_t>(y) * stage_.picture.stride;
      s.pixels.insert(s.pixels.end(), p, p + kW * 3);
    }
    s.bgm = engine::CurrentBGMName;
    const engine::SoundChannel* c = engine::SoundSlotGet(engine::CurrentBGM.load());
    s.bgmPlaying = c && (c->flags.load() & engine::SNDF_PLAYING);
    for (const engine::SprtSlot& slot : engine::SprtTable) {
      const engine::SprtSlot* sp = &slot;
      if (sp->id && sp->manageID == engine::MANAGE_SCENARIO) {
        s.sprites.push_back(sp->id);
        s.sprites.push_back(static_cast<uint32_t>(engine::SprtIsShown(sp->id)));
      }
    }
    s.text = LogText();
    s.word0 = Word(0);
    return s;
  }

  plat::Mutex* soundMutex_ = nullptr;
};

TEST_F(SaveRoundTripTest, PicturesSpritesMusicTextAndPositionComeBack) {
  // Style 0 as the window's creation applies it, so the game's window holds the text.
  Add("MAIN",
      "MessageStyleSet 0\n"
      "MOV word[0], 5\n"
      "67 16\n"
      "BGLoad 33, \"ROOM\"\n"
      "SprtCreate \"RED\", 33, 0, 5, 0\nMOV word[1], r0\nSprtDisp word[1], 1, 0\n"
      "SprtCreateXY \"BLUE\", 2, 3, 0, 6, 0\nMOV word[2], r0\nSprtDisp word[2], 1, 0\n"
      "BGMStart \"THEME\"\n"
      "MessageOut \"AB\"\n"
      "103\n"
      "MessageOut \"C\"\n"
      "MessageOut \"D\"\n"
      "SysVar 5, 1\n"
      "JNZ r0, @loaded\n"
      "101\n"
      "96 3\n"
      "MOV word[0], 77\n"
      "BGLoad 33, \"HALL\"\n"
      "SprtDisp word[1], 0, 0\n"
      "SprtCreateXY \"RED\", 40, 30, 0, 7, 0\nMOV word[3], r0\nSprtDisp word[3], 1, 0\n"
      "BGMStart \"OTHER\"\n"
      "MessageOut \"XY\"\n"
      "101\n"
      "97 3\n"
      "loaded:\n"
      "101\n");
  // The load scenario makes its message window before it restores.
  Add("LOAD", "MessageOut \"\"\n103\n95\n");
  ASSERT_EQ(Run("MAIN"), 1);
  ASSERT_EQ(Probes().size(), 2u);
  const Seen saved = Probes()[0], changed = Probes()[1];
  ASSERT_NE(saved.pixels, changed.pixels);
  ASSERT_NE(saved.bgm, changed.bgm);
  ASSERT_EQ(saved.sprites.size(), 4u) << "two sprites, each with its visibility";
  // The page kept its first line when the save point was taken.
  ASSERT_EQ(saved.text, "CD");
  ASSERT_EQ(changed.text, "CDXY");
  LoadedVarsPut();
  ASSERT_EQ(Run("LOAD"), 1);
  ASSERT_EQ(Probes().size(), 3u);
  const Seen& back = Probes()[2];
  EXPECT_EQ(back.pixels, saved.pixels);
  EXPECT_EQ(back.bgm, "THEME");
  EXPECT_TRUE(back.bgmPlaying);
  EXPECT_EQ(back.sprites, saved.sprites);
  EXPECT_EQ(back.text, saved.text);
  EXPECT_EQ(back.word0, 5);
}

TEST_F(SaveRoundTripTest, AGameSavedAtASelectRetriesThatSelect) {
  Add("MAIN",
      "67 16\n"
      "TextSelectInit\n"
      "101\n"
      "TextSelectEntry \"a\", 1\n"
      "MessageOut \"Q\"\n"
      "SysVar 5, 1\n"
      "JNZ r0, @loaded\n"
      "96 3\n"
      "TextSelectInit\n"  // a later select moves the return point on
      "97 3\n"
      "loaded:\n"
      "SysVar 7, 1\n"
      "JNZ r0, @done\n"
      "TextSelectRetry\n"
      "done:\n"
      "MOV word[9], 1\n");
  Add("LOAD", "95\n");
  ASSERT_EQ(Run("MAIN"), 1);
  ASSERT_EQ(Probes().size(), 1u);
  LoadedVarsPut();
  plat::headless::BoxRecordsClear();
  ASSERT_EQ(Run("LOAD"), 1);
  // The retry went back to the select the save was taken in.
  EXPECT_EQ(Probes().size(), 2u);
  EXPECT_EQ(Word(9), 1);
}

// The engine's skip menu commands, in small: skip mode (the 飛 button held
// down) and whether skipping is allowed (the button white).
std::atomic<int32_t> SkipAllowed{-1};
intptr_t SkipMenu(plat::Hwnd, uint32_t msg, intptr_t w, intptr_t) {
  if (msg != plat::WM_COMMAND) return 0;
  if ((w & 0xFFFF) == engine::IDM_SKIP_ON) engine::SysSkipOn = 1;
  if ((w & 0xFFFF) == engine::IDM_SKIP_OFF) engine::SysSkipOn = 0;
  if ((w & 0xFFFF) == engine::IDM_SKIP_ENABLE) SkipAllowed = 1;
  if ((w & 0xFFFF) == engine::IDM_SKIP_DISABLE) SkipAllowed = 0;
  return 0;
}

// A load puts back the backlog the save point held (oldest first, the next
// page after them), the play time, the skip switch and backlog recording,
// each as it was saved and whatever the running game had changed since. The
// skip switch is saved, not whether the engine was skipping at that moment
// (it never is while the save screen is open): a game saved with skipping
// allowed allows it again after the load, although the load scenario's run
// starts with it off.
TEST_F(SavePointTest, ALoadRebuildsTheBacklogPlayTimeSkipAndRecording) {
  constexpr uint32_t kPlayed = 3723456;  // 1 h 2 min 3 s
  plat::WindowProcSet(nullptr, SkipMenu);
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "saved with skip and recording on" : "saved with both off");
    BacklogRingClear();
    BacklogPagesPut(3);
    Backlog.flags = on ? BACKLOG_RECORDING : 0;
    engine::SysSkipModeSet(0, on ? 0 : 1);
    PlayTimeStart = plat::TickCount() - kPlayed;
    PlayTimeBase = 0;
    Add("SAVE", std::string("SkipSet ") + (on ? "1" : "0") + "\n67 16\nMessageOut \"ABC\"\n96 3\nMOV word[2], r0\n");
    ASSERT_EQ(Run("SAVE"), 1);
    ASSERT_EQ(Word(2), 1);
    SaveSummary sum{};
    ASSERT_EQ(exec::SaveSlotRead(0, 3, sum.data(), kSaveSummarySize), 1);
    const uint32_t saved = base::Get32(sum.data() + kSumMs);
    EXPECT_GE(saved, kPlayed);
    EXPECT_LT(saved, kPlayed + 1000);
    EXPECT_EQ(base::Get32(sum.data() + kSumHours), 1u);
    EXPECT_EQ(base::Get32(sum.data() + kSumMinutes), 2u);

    // The game goes on: another backlog, the other modes, a new clock.
    BacklogRingClear();
    Backlog.flags = on ? 0 : BACKLOG_RECORDING;
    engine::SysSkipModeSet(0, 0);
    plat::ClockAdvance(5000);
    PlayTimeStart = plat::TickCount();
    PlayTimeBase = 0;
    Add("GOLOAD", "97 3\n");
    ASSERT_EQ(Run("GOLOAD"), 1);
    ASSERT_EQ(GameFlow.load(), FLOW_LOAD);
    LoadedVarsPut();
    SkipAllowed = -1;
    Add("LOAD", on ? "95\n" : "SkipSet 1\n95\n");
    ASSERT_EQ(Run("LOAD"), 1);
    EXPECT_EQ(GameFlow.load(), FLOW_TITLE);
    EXPECT_TRUE(plat::headless::BoxRecords().empty());

    EXPECT_EQ(Backlog.next, 3);
    for (int32_t i = 0; i < 3; ++i) {
      const BacklogEntry& e = Backlog.entries[static_cast<size_t>(i)];
      ASSERT_EQ(e.charCount, 1) << i;
      ASSERT_NE(e.chars, 0u) << i;
      EXPECT_EQ(static_cast<const uint8_t*>(plat::MemLock(e.chars))[0], 'a' + i) << i;
      plat::MemUnlock(e.chars);
    }
    EXPECT_FALSE(BacklogEntryUsed(Backlog.entries[3]));
    EXPECT_EQ((Backlog.flags & BACKLOG_RECORDING) != 0, on);
    EXPECT_EQ(exec::SkipOnGet(), on ? 1 : 0);
    // Over the saved text, read before, the engine was told whether it may
    // skip.
    EXPECT_EQ(SkipAllowed.load(), on ? 1 : 0);
    EXPECT_EQ(engine::SysSkipOn.load(), 0) << "a load does not start skipping";
    // The clock goes on from the saved time.
    EXPECT_EQ(PlayTimeBase, saved);
    EXPECT_LE(plat::TickCount() - PlayTimeStart, 1000u);
    engine::SysSkipModeSet(0, 0);
  }
  plat::WindowProcSet(nullptr, nullptr);
}

}  // namespace
}  // namespace game
