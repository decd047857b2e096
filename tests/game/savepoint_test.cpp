// The save point through the real commands: a scenario shows text, saves to
// slot 3, changes its state and loads slot 3; the load scenario's
// StateRestore brings back the variables, the message text, the select
// return point and the scenario position. Failed writes keep the old slot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scn_asm.h"
#include "engine/inputstate.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/settings.h"
#include "engine/syssync.h"
#include "engine/sysstate.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/msgcmd.h"
#include "exec/readlog.h"
#include "exec/selcmd.h"
#include "exec/sysdata.h"
#include "game/backlogring.h"
#include "game/gamecmd.h"
#include "game/gamecore.h"
#include "game/saveslot.h"
#include "gfx/glyph.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/headless/font_fake.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "scn/scn.h"
#include "support/testutil.h"

namespace game {
namespace {

// The slots this module fills, as the program's composition root fills them.
const GameCommandServices kServices{
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    SaveStateCaptureHook, SaveStateRestore, SaveDataWrite, SaveDataLoad, SaveDataExists, SaveSlotValid,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> b;
  plat::FileReadAll(path, b);
  return b;
}

class SavePointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::MainReset();
    plat::ClockManual(true, 100000);
    plat::headless::CursorInstall();
    plat::headless::BoxRecordsClear();
    plat::headless::BoxScript({});
    engine::KeyMutex.store(plat::MutexCreate());
    engine::WheelMutex.store(plat::MutexCreate());
    engine::Title = "QZ";
    engine::SysFlags = 0;
    engine::SysQuitFlag = 0;
    engine::SysAbortFlag = 0;
    windows_.assign(8, engine::MessageWindow{});
    engine::MessageTableSet(windows_.data(), 8);
    engine::MessageTableInit();
    engine::MessageTextInit();
    engine::MessageDrawMutex.store(plat::MutexCreate());
    plat::headless::FontFakeInstall();
    plat::LogFont lf;
    lf.height = -16;
    lf.width = 8;
    std::snprintf(lf.faceName, sizeof lf.faceName, "FakeFace");
    ASSERT_EQ(gfx::FntCreate(0, &font_, 0, &lf, 16, 16), 1);
    exec::SysMessageFont = reinterpret_cast<intptr_t>(font_);
    exec::ExDefaultWindow = 0;
    exec::ExDefaultWindowOwned = 0;
    engine::VoiceOff = 1;
    engine::SEOff = 1;
    engine::MessageFlowInit();
    engine::NotifyHook = Notify;
    plat::DriveSet('Q', dir_.path());
    std::filesystem::create_directories(dir_.File("SCN"));
    exec::ScenarioLooseFolder = "Q:\\SCN";
    exec::StartupScenario.clear();
    GameCommandStateReset();
    SavePointReset();
    ASSERT_EQ(TextRecordsInit(), 1);
    BacklogRingClear();
    GameFlow = FLOW_TITLE;
    GameCommandServiceTable = &kServices;
    GameCommandInstall();
    ASSERT_EQ(exec::ExStartup(), 1);
    ASSERT_EQ(exec::ExInit(7, 1, 64, 8, GameCommandHook.load(), 2048, 256, 2048, 0, 30, 168), 1);
    for (int32_t s = 0; s < kSaveSlotCount; ++s) std::filesystem::remove(SlotFilePath(s));
    for (int32_t s = 0; s < kSaveSlotCount; ++s) exec::SaveSlotClear(0, s);
  }
  void TearDown() override {
    plat::FileTestFailRename(false);
    GameCommandServiceTable = nullptr;
    GameCommandHook = nullptr;
    SavePointReset();
    BacklogRingClear();
    exec::ReadLogRelease(0);
    exec::ReadLogStateReset();
    plat::MemFree(exec::SysData);
    exec::SysData = 0;
    scn::ScnTerm();
    engine::NotifyHook = nullptr;
    engine::VoiceOff = 0;
    engine::SEOff = 0;
    engine::MessageFlowInit();
    engine::MessageDeleteAll(0);
    exec::ExMessageFontsCollect(true);
    engine::MessageTableSet(nullptr, 0);
    engine::MessageMutexPoolFree();
    plat::MutexDestroy(engine::MessageTableMutex.exchange(nullptr));
    plat::MutexDestroy(engine::MessageDrawMutex.exchange(nullptr));
    engine::MessageTextDrawHook = nullptr;
    engine::MessageLogDrawHook = nullptr;
    exec::ExDefaultWindow = 0;
    exec::ExDefaultWindowOwned = 0;
    exec::SysMessageFont = 0;
    gfx::FntRelease(font_);
    delete font_;
    plat::headless::FontFakeRemove();
    plat::DriveSet('Q', "");
    MessageStyle = 0;
    MessageNameWindow = 0;
    GameFlow = FLOW_BOOT;
    plat::MutexDestroy(engine::KeyMutex.exchange(nullptr));
    plat::MutexDestroy(engine::WheelMutex.exchange(nullptr));
    plat::ClockManual(false);
    plat::MainReset();
  }
  static uint32_t Notify(plat::Hwnd, uint32_t, uint32_t code, intptr_t) {
    using namespace engine;
    if (code == NOTIFY_WAIT1_TICK || code == NOTIFY_WAIT2_TICK) LClickFlag = 1;
    return 0;
  }
  void Add(const std::string& name, const std::string& text) {
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(qztool::ScnAssemble(".common 64\n" + text + "\nEND\n", name + ".TXT", image, error)) << error;
    ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/" + name + ".QX2"), image));
  }
  int32_t Run(const char* name) {
    int32_t result = 0;
    return exec::ExRun(7, name, nullptr, &result);
  }
  // What the scene run does before the load scenario: the saved variables.
  void LoadedVarsPut() {
    const uint32_t lock = scn::ScnLockTimed();
    std::memcpy(scn::ScnDataArea(), SaveLoadedVars(), std::min<uint32_t>(scn::ScnDataAreaSize(), 64));
    scn::ScnUnlock(lock);
  }
  int32_t Word(uint32_t n) const {
    int32_t v;
    std::memcpy(&v, scn::ScnDataArea() + 4 * n, 4);
    return v;
  }
  std::vector<uint8_t> IndexSlot(int32_t slot) {
    const exec::SysDataLayout& l = exec::SysDataSizes;
    const uint8_t* a = static_cast<const uint8_t*>(plat::MemLock(exec::SysData));
    std::vector<uint8_t> out(a + l.offS + slot * l.SlotSize(), a + l.offS + (slot + 1) * l.SlotSize());
    plat::MemUnlock(exec::SysData);
    return out;
  }
  std::string LogText() {
    engine::MessageWindow* w = engine::MessageSlotGet(exec::ExDefaultWindow);
    std::string s;
    if (!w || !w->log) return s;
    const uint8_t* p = static_cast<const uint8_t*>(plat::MemLock(w->log));
    for (uint32_t i = 0; i < w->logCount; ++i) {
      const uint16_t c = static_cast<uint16_t>(p[12 * i] | p[12 * i + 1] << 8);
      if (c >= 0x100) s += static_cast<char>(c >> 8);
      if (c >= 0x20) s += static_cast<char>(c & 0xFF);
    }
    plat::MemUnlock(w->log);
    return s;
  }

  qztest::TempDir dir_;
  std::vector<engine::MessageWindow> windows_;
  gfx::GlyphFont* font_ = nullptr;
};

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
  auto u32 = [&](size_t at) { return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24; };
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

}  // namespace
}  // namespace game
