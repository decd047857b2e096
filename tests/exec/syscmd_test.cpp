// The system commands, run from compiled scenarios: persistent flags and
// variables (checked in the save file's bytes), waits and timers on the
// manual clock, random numbers, input queries, skip switches, cursor files,
// integer lists and string compares.
#include "exec/syscmd.h"

#include <algorithm>
#include <numeric>

#include "base/bytes.h"
#include "base/error.h"
#include "engine/cursor.h"
#include "engine/keyread.h"
#include "engine/keys.h"
#include "engine/syssync.h"
#include "engine/wndproc.h"
#include "exec/hooks.h"
#include "exec/sysdata.h"
#include "exec_fixture.h"
#include "platform/headless.h"
#include "platform/window.h"

namespace extest {
namespace {

constexpr plat::Hwnd kWnd = 7;

// Scenario commands report through r0, so Body presets it to 99 and a later 99 means the command
// left the register alone. The store into word 0 stands after the tested text, so R0 tells about a
// run only if that run reached its end, that is, if Body returned 1. Flags, lists, cursors and
// pending clicks carry over between the runs of one test, and many case tables depend on that.
class SysCmdTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    std::filesystem::create_directories(dir_.File("TMP"));
    // CursorLoad puts its data in this folder before the loader sees it, so the folder must exist
    // before a scenario loads a cursor.
    engine::SysFolders.tempFolder = dir_.File("TMP");
    plat::headless::WindowStateSet(kWnd, false, 640, 480);
  }
  // The hooks, cursor slots and key states are global and would leak into the next test. They are
  // put back before the base fixture is taken down.
  void TearDown() override {
    exec::ExecHooksReset();
    exec::SysCursorFileFlagReset();
    engine::CursorStateReset();
    plat::headless::KeyAsyncSet(engine::VK_SHIFT, false);
    plat::headless::KeyAsyncSet(engine::VK_CONTROL, false);
    ExecTest::TearDown();
  }

  // Runs body with r0 preset to 99 and stores r0 in word 0 afterwards.
  int32_t Body(const std::string& body) {
    plat::headless::BoxRecordsClear();
    // Each call adds MAIN anew, so one test can run many scenarios after a single Start.
    Add("MAIN", "MOV r0, 99\n" + body + "\nMOV word[0], r0\nEND\n");
    return Run();
  }
  int32_t R0() const { return Word(0); }

  // The boxes of the commands under test.
  static std::vector<plat::headless::BoxRecord> Boxes() { return CommandBoxes(); }
  static bool BoxHas(const std::string& utf8) {
    // The messages in this source are UTF-8 and the box texts are Shift-JIS, so the wanted text is
    // converted before the search.
    const std::string want = Sjis(utf8);
    for (const auto& b : Boxes())
      if (b.text.find(want) != std::string::npos) return true;
    return false;
  }
  // A run stopped for too few operands: only the VM's own report of the
  // stop, no box of the command.
  static bool StopOnly() {
    auto b = Boxes();
    // The find must give 0, not just a hit: the report has to open the text. With exactly one box
    // present, that leaves no room for a box from the command itself.
    return b.size() == 1 && b[0].text.find(Sjis("シナリオデコーダーの内部エラーはありません。")) == 0;
  }
  static std::string BoxText() {
    auto b = Boxes();
    return b.empty() ? std::string() : b.back().text;
  }
  // Reads the file from disk while the executor is still up, which shows that a command wrote its
  // change at once and not at shutdown.
  std::vector<uint8_t> SaveBytes() const { return qztest::ReadFile(exec::SettingsPath("COQZ.SAV")); }
  static bool SaveExists() { return std::filesystem::exists(exec::SettingsPath("COQZ.SAV")); }
  // An all-zero image of the save area. A test sets the bytes it expects, at kOffB for flags, at
  // kOffV for variables and from offset 0 for SeenFlag, and compares the whole file, so a stray
  // write elsewhere shows up too.
  static std::vector<uint8_t> Area() { return std::vector<uint8_t>(kAreaSize, 0); }
};

const char* const kRange = "与えられた数値が範囲外です。";
const char* const kInit = "コマンドの実行に必要な初期化が行われていません。";
const char* const kCount = "パラメータの数が不正です。";

// ---- random numbers ---------------------------------------------------------

TEST_F(SysCmdTest, RandomCases) {
  Start();
  struct Case {
    const char* args;
    // The marker cannot clash with a real result, because negative bounds are refused and a
    // refusal gives 0.
    int32_t result;  // -2: any value in lo..hi
    int32_t lo, hi;
    bool box;
  };
  // If the upper bound is not above the lower one, the lower one is the result: 7, 3 gives 7. The
  // largest bound accepted is 32766; 32767 brings the range box. Unlike most range errors here,
  // this one sets r0 to 0 instead of leaving 99.
  const Case cases[] = {
      {"5, 5", 5, 0, 0, false},  {"7, 3", 7, 0, 0, false},          {"0, 40000", 0, 0, 0, true},
      {"-1, 3", 0, 0, 0, true},  {"3, 32767", 0, 0, 0, true},       {"32766, 32766", 32766, 0, 0, false},
      {"0, 9", -2, 0, 9, false}, {"100, 101", -2, 100, 101, false}, {"0, 32766", -2, 0, 32766, false},
  };
  plat::RandSeed(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Repeats each case, so that a ranged draw is checked on several values and a fixed result is
    // seen to stay fixed.
    for (int k = 0; k < 5; ++k) {
      ASSERT_EQ(Body(std::string("Random ") + c.args), 1);
      if (c.result == -2) {
        EXPECT_GE(R0(), c.lo);
        EXPECT_LE(R0(), c.hi);
      } else {
        EXPECT_EQ(R0(), c.result);
      }
      EXPECT_EQ(BoxHas(kRange), c.box);
    }
  }
  // One operand is too few: the run stops without a box.
  EXPECT_EQ(Body("Random 5"), 0);
  EXPECT_TRUE(StopOnly()) << BoxText();
}

// ---- persistent flags and variables -------------------------------------------

TEST_F(SysCmdTest, SysFlagRangeWritesThroughOnce) {
  Start();
  ASSERT_EQ(Body("SysFlag 10, 20, 1"), 1);
  // The range form returns how many flags it covered: 10 to 20 inclusive is 11.
  EXPECT_EQ(R0(), 11);
  std::vector<uint8_t> area = Area();
  // Flag n is bit n % 8 of byte n / 8. Flags 10 to 15 are bits 2 to 7 of byte 1, which gives 0xFC,
  // and flags 16 to 20 are bits 0 to 4 of byte 2, which gives 0x1F.
  area[kOffB + 1] = 0xFC;  // flags 10..15
  area[kOffB + 2] = 0x1F;  // flags 16..20
  EXPECT_EQ(SaveBytes(), SavFileBytes(area));
  // The same values again change nothing, so nothing is written.
  std::filesystem::remove(exec::SettingsPath("COQZ.SAV"));
  // 3 AND 1 is 1, the value the flags already hold. The file was deleted first, so even a rewrite
  // with equal bytes would be noticed. The count is returned all the same.
  ASSERT_EQ(Body("SysFlag 10, 20, 3"), 1);
  EXPECT_EQ(R0(), 11);
  EXPECT_FALSE(SaveExists());
  // Value AND 1: an even value clears.
  ASSERT_EQ(Body("SysFlag 12, 13, 2"), 1);
  // Flags 12 and 13 are bits 4 and 5 of byte 1, so 0xFC loses 0x30 and becomes 0xCC.
  area[kOffB + 1] = 0xCC;
  EXPECT_EQ(SaveBytes(), SavFileBytes(area));
  // The next program run reads them back.
  scn::ScnTerm();
  // Drops the values held in memory, so that what the next Start shows can only have come from the
  // file.
  exec::SysDataReset();
  Start();
  ASSERT_EQ(Body("SysFlagBits 8"), 1);
  // Flag 8 lands in bit 0 of the result, so byte 1 (0xCC) fills the low eight bits and byte 2
  // (0x1F) the next eight.
  EXPECT_EQ(R0(), 0x1FCC);
}

TEST_F(SysCmdTest, SysFlagSingleAndRanges) {
  Start();
  struct Case {
    const char* body;
    int32_t result;
    bool box;
  };
  // The rows build on each other. Setting a single flag returns its old value, so the first row
  // gives 0 and the third, which clears the flag, gives 1. A fourth operand is ignored: 7, 7, 1, 9
  // is still a range of one flag and returns the count 1.
  const Case cases[] = {
      {"SysFlag 5, 3", 0, false},       {"SysFlag 5", 1, false},        {"SysFlag 5, 0", 1, false},
      {"SysFlag 5", 0, false},          {"SysFlag 2047, 1", 0, false},  {"SysFlag 2047", 1, false},
      {"SysFlag 2048", 99, true},       {"SysFlag -1, 1", 99, true},    {"SysFlag 20, 10, 1", 99, true},
      {"SysFlag 0, 2048, 1", 99, true}, {"SysFlag -3, 2, 1", 99, true}, {"SysFlag 7, 7, 1, 9", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(Body(c.body), 1);
    EXPECT_EQ(R0(), c.result);
    EXPECT_EQ(BoxHas(kRange), c.box);
  }
  std::vector<uint8_t> area = Area();
  // Only flags 7 and 2047 remain: flag 5 was cleared again, and a refused range such as 0 to 2048
  // sets nothing, not even the part that lies inside the area. Flag 2047 is bit 7 of byte 255.
  area[kOffB + 0] = 0x80;    // flag 7
  area[kOffB + 255] = 0x80;  // flag 2047
  EXPECT_EQ(SaveBytes(), SavFileBytes(area));
  EXPECT_EQ(Body("SysFlag"), 0);
  EXPECT_TRUE(StopOnly());
}

TEST_F(SysCmdTest, SysVarForms) {
  Start();
  struct Case {
    const char* body;
    int32_t result;
    bool box;
  };
  // Two operands set one variable and return its old value; three fill a range and return the
  // count, so 1, 4, -5 gives 4 and replaces the 77 in variable 3. Four operands are not a range,
  // unlike with SysFlag: 5, 6, 7, 8 stores 6 in variable 5 and returns the old 0.
  const Case cases[] = {
      {"SysVar 3, 77", 0, false},           {"SysVar 3", 77, false},
      {"SysVar 1, 4, -5", 4, false},        {"SysVar 3", -5, false},
      {"SysVar 5, 6, 7, 8", 0, false},      {"SysVar 5", 6, false},
      {"SysVar 255, 0x12345678", 0, false}, {"SysVar 256", 99, true},
      {"SysVar -1, 4", 99, true},           {"SysVar 4, 1, 0", 99, true},
      {"SysVar 250, 256, 0", 99, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(Body(c.body), 1);
    EXPECT_EQ(R0(), c.result);
    EXPECT_EQ(BoxHas(kRange), c.box);
  }
  std::vector<uint8_t> area = Area();
  // Variable n takes four bytes at kOffV + 4 * n, so variable 255 is the last one.
  auto put = [&](size_t n, uint32_t v) { base::Put32(area, kOffV + 4 * n, v); };
  for (size_t n = 1; n <= 4; ++n) put(n, static_cast<uint32_t>(-5));
  put(5, 6);
  put(255, 0x12345678);
  EXPECT_EQ(SaveBytes(), SavFileBytes(area));
  // An operand that cannot be read stops the run after the VM's box.
  EXPECT_EQ(Body("SysVar word[100000], 1"), 0);
  EXPECT_FALSE(Boxes().empty());
  EXPECT_FALSE(BoxHas(kRange));
  // The stopped run has changed nothing in the file.
  EXPECT_EQ(SaveBytes(), SavFileBytes(area));
}

TEST_F(SysCmdTest, SysFlagBitsPacksAndSets) {
  Start();
  struct Case {
    const char* body;
    int32_t result;
    bool box;
    // The number that the box shows after its blank line. It tells apart checks that share one
    // message: a start flag outside the area, an end flag outside it, and an end before the start.
    const char* site;
  };
  // Reading packs 32 flags, the first one in bit 0. From 2041 only seven flags are left, hence
  // 0x7F, and the extra operand 5 changes nothing. From 4, flags 4 to 31 are set and 32 to 35 are
  // not, which leaves 28 ones: 0x0FFFFFFF. Setting a range returns 1, not a count.
  const Case cases[] = {
      {"SysFlagBits 2040, 2047, 1", 1, false, ""},
      {"SysFlagBits 2040", 0xFF, false, ""},  // flags beyond the area read as 0
      {"SysFlagBits 2041, 5", 0x7F, false, ""},
      {"SysFlagBits 0, 31, 1", 1, false, ""},
      {"SysFlagBits 0", -1, false, ""},
      {"SysFlagBits 4", 0x0FFFFFFF, false, ""},
      {"SysFlagBits 2048", 99, true, "3710"},
      {"SysFlagBits 5, 2048, 1", 99, true, "3724"},
      {"SysFlagBits 9, 3, 1", 99, true, "3727"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(Body(c.body), 1);
    EXPECT_EQ(R0(), c.result);
    EXPECT_EQ(BoxHas(kRange), c.box);
    if (c.box) {
      EXPECT_NE(BoxText().find(std::string("\n\n") + c.site + " (0x"), std::string::npos) << BoxText();
    }
  }
  std::vector<uint8_t> area = Area();
  for (size_t i = 0; i < 4; ++i) area[kOffB + i] = 0xFF;
  area[kOffB + 255] = 0xFF;
  EXPECT_EQ(SaveBytes(), SavFileBytes(area));
}

TEST_F(SysCmdTest, SeenFlagInAreaA) {
  Start();
  ASSERT_EQ(Body("SeenFlag 9, 1"), 1);
  EXPECT_EQ(R0(), 0);
  ASSERT_EQ(Body("SeenFlag 9"), 1);
  EXPECT_EQ(R0(), 1);
  ASSERT_EQ(Body("SeenFlag 2048, 1"), 1);
  EXPECT_EQ(R0(), 99);
  EXPECT_TRUE(BoxHas(kRange));
  std::vector<uint8_t> area = Area();
  // Flag 9 is bit 1 of byte 1, counted from the very start of the save area and not from kOffB.
  area[1] = 0x02;
  EXPECT_EQ(SaveBytes(), SavFileBytes(area));
}

TEST_F(SysCmdTest, SeenFlagWithoutAreaA) {
  // Starts the executor by hand, with sizes of its own in place of those of Start. The failure
  // below stores 0 in r0, whereas an out-of-range SeenFlag leaves it at 99.
  ASSERT_EQ(exec::ExStartup(), 1);
  ASSERT_EQ(exec::ExInit(7, 1, 64, 8, nullptr, 2048, 256, 0, 0, 30, 168), 1);
  ASSERT_EQ(Body("SeenFlag 0, 1"), 1);
  EXPECT_EQ(R0(), 0);
  EXPECT_TRUE(BoxHas("不正なアクセスです。"));
}

TEST_F(SysCmdTest, LostSaveAreaShowsTheLockBox) {
  Start();
  plat::MemFree(exec::SysData);
  // The freed handle is cleared, so that the commands find no area instead of working on released
  // memory.
  exec::SysData = 0;
  for (const char* body : {"SysFlag 1, 1", "SysVar 1, 2, 3", "SysFlagBits 0", "SeenFlag 3"}) {
    SCOPED_TRACE(body);
    ASSERT_EQ(Body(body), 1);  // the run goes on
    EXPECT_EQ(R0(), 99);
    EXPECT_NE(BoxText().find(base::ErrorText(base::LERR_MEMLOCK)), std::string::npos);
  }
}

// ---- waits and timers ---------------------------------------------------------------

TEST_F(SysCmdTest, WaitModes) {
  Start();
  // The waits run on the manual clock, so the differences taken here measure the time the command
  // let pass, not real time.
  const uint32_t t0 = plat::TickCount();
  ASSERT_EQ(Body("Wait 100"), 1);  // a click wait that times out
  EXPECT_EQ(R0(), 0);
  EXPECT_GE(plat::TickCount() - t0, 100u);
  // A pending click ends it when user input may end waits, unless cleared first.
  engine::InputSkipEnable = 1;
  engine::ClickPut(engine::MOUSE_LEFT);
  // The second operand decides about clicks that came before the wait: 0 lets them count, so the
  // result is 1 for a click; 1 throws them away, so the wait runs out and gives 0.
  ASSERT_EQ(Body("Wait 100, 0"), 1);
  EXPECT_EQ(R0(), 1);
  engine::ClickPut(engine::MOUSE_LEFT);
  ASSERT_EQ(Body("Wait 100, 1"), 1);
  EXPECT_EQ(R0(), 0);
  // Plain time waits.
  const uint32_t t1 = plat::TickCount();
  // With a third operand of 0 the result has another sense: 1 means that the time has passed, not
  // that a click came.
  ASSERT_EQ(Body("Wait 50, 1, 0"), 1);
  EXPECT_EQ(R0(), 1);
  EXPECT_GE(plat::TickCount() - t1, 50u);
  ASSERT_EQ(Body("Wait -1, 1, 2"), 1);  // endless time wait: 0 at once
  EXPECT_EQ(R0(), 0);
  // The endless click wait ends on input.
  engine::ClickPut(engine::MOUSE_LEFT);
  // This wait has no time limit, so the click must be queued before the run or the wait would not
  // end.
  ASSERT_EQ(Body("Wait -1, 0"), 1);
  EXPECT_EQ(R0(), 1);
  // Other negative times are out of range.
  ASSERT_EQ(Body("Wait -2"), 1);
  EXPECT_EQ(R0(), 99);
  EXPECT_TRUE(BoxHas(kRange));
  EXPECT_EQ(Body("Wait"), 0);
}

TEST_F(SysCmdTest, TimerForms) {
  Start();
  plat::ClockSet(5000);
  ASSERT_EQ(Body("Timer"), 1);
  EXPECT_GE(R0(), 5000);
  plat::ClockSet(0xFFFFFFF0u);  // wraps
  // The difference is taken modulo 2 to the 32nd. The clock stands at -16 when read as signed, and
  // -16 minus -32 is 16. The checks use a lower bound because the clock may move on during the
  // run.
  ASSERT_EQ(Body("Timer -32"), 1);
  EXPECT_GE(R0(), 16);
  plat::ClockSet(20000);
  // With a duration the command waits until 300 ms after the given start and returns the clock
  // itself, not the time elapsed. The upper bound of 20320 limits how far the wait may overshoot.
  ASSERT_EQ(Body("Timer 20000, 300"), 1);
  EXPECT_GE(R0(), 20300);
  EXPECT_LT(R0(), 20320);
  // Skippable: a pending click ends the wait at once.
  engine::InputSkipEnable = 1;
  engine::ClickPut(engine::MOUSE_LEFT);
  const uint32_t t = plat::TickCount();
  // The start must be the current tick. With an old one the 10000 ms could be over already, and
  // the click would prove nothing.
  ASSERT_EQ(Body("Timer " + std::to_string(t) + ", 10000, 1"), 1);
  EXPECT_LT(plat::TickCount() - t, 100u);
  ASSERT_EQ(Body("Timer 0, -1"), 1);
  EXPECT_EQ(R0(), 99);
  EXPECT_TRUE(BoxHas(kRange));
}

// ---- input queries -------------------------------------------------------------------

TEST_F(SysCmdTest, InputStateKinds) {
  Start();
  engine::StageWidth = 800;
  engine::StageHeight = 600;
  engine::SysFlags = engine::SYSF_DEBUG;
  plat::headless::WindowStateSet(kWnd, false, 800, 600);
  plat::headless::PointerSet(10, 20);
  plat::headless::KeyAsyncSet(engine::VK_SHIFT, true);
  engine::ClickPut(engine::MOUSE_LEFT);
  engine::ClickPut(engine::MOUSE_RIGHT);
  struct Case {
    int32_t kind, result;
  };
  // The order matters: kinds 0 and 1 use up the pending click, so the same question gives 1 and
  // then 0. Kinds 15, 16 and -1 give 0 rather than leaving the preset 99.
  const Case cases[] = {{0, 1},    {0, 0},   {1, 1},   {1, 0},   {2, 1},   {3, 1},  {4, 1},  {8, 1}, {9, 800},
                        {10, 600}, {11, 10}, {12, 20}, {13, 10}, {14, 20}, {15, 0}, {16, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(Body("InputStateGet " + std::to_string(c.kind)), 1);
    EXPECT_EQ(R0(), c.result);
  }
  // Outside the stage or while inactive the pointer is -1 for 11 and 12 only.
  plat::headless::PointerSet(800, 20);
  for (int kind : {11, 12}) {
    Body("InputStateGet " + std::to_string(kind));
    EXPECT_EQ(R0(), -1);
  }
  Body("InputStateGet 13");
  EXPECT_EQ(R0(), 800);
  plat::headless::PointerSet(5, 6);
  engine::AppActive = 0;
  Body("InputStateGet 12");
  EXPECT_EQ(R0(), -1);
  Body("InputStateGet 14");
  EXPECT_EQ(R0(), 6);
  engine::SysFlags = 0;
  plat::headless::KeyAsyncSet(engine::VK_SHIFT, false);
  Body("InputStateGet 3");
  EXPECT_EQ(R0(), 0);
  Body("InputStateGet 2");
  EXPECT_EQ(R0(), 0);
  EXPECT_EQ(Body("InputStateGet"), 0);
}

TEST_F(SysCmdTest, KeyCounts) {
  Start();
  struct Case {
    const char* body;
    uint8_t noShift, shift;
    int32_t result;
  };
  // KeyGet adds the two tables and stops at 255: 3 and 2 give 5, 200 and 200 give 255 and not 400.
  // The other two commands read one table each. Codes outside the table, and these two without an
  // operand, give 0.
  const Case cases[] = {
      {"KeyGet 0x41", 3, 2, 5},        {"KeyGet 0x41", 200, 200, 255}, {"KeyShiftGet 0x41", 3, 2, 2},
      {"KeyNoShiftGet 0x41", 3, 2, 3}, {"KeyGet 300", 3, 2, 0},        {"KeyShiftGet -1", 3, 2, 0},
      {"KeyShiftGet", 3, 2, 0},        {"KeyNoShiftGet", 3, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Counts left by the row before would change the sums, so each row starts from empty tables.
    engine::KeyClear();
    engine::KeyCountTable[0x41] = c.noShift;
    engine::KeyShiftCountTable[0x41] = c.shift;
    ASSERT_EQ(Body(c.body), 1);
    EXPECT_EQ(R0(), c.result);
  }
  engine::KeyClear();
  engine::KeyAnyFlag = 1;
  engine::KeyCountTable[0x42] = 1;
  // Without an operand the question is whether there was a key at all. Asking also empties the
  // count tables, as the next check on key 0x42 shows.
  ASSERT_EQ(Body("KeyGet"), 1);
  EXPECT_EQ(R0(), 1);
  EXPECT_EQ(engine::KeyCountTable[0x42], 0);
  engine::KeyCountTable[0x42] = 1;
  engine::KeyAnyFlag = 1;
  ASSERT_EQ(Body("InputClear"), 1);
  EXPECT_EQ(engine::KeyCountTable[0x42], 0);
  EXPECT_EQ(engine::KeyAnyFlag, 0u);
}

TEST_F(SysCmdTest, Clicks) {
  Start();
  struct Case {
    const char* body;
    int32_t l, r, m;
    int32_t result;
    int32_t lAfter, rAfter, mAfter;
  };
  // The operand is a mask: 1 left, 2 right, 4 middle. A hit gives 1 and clears all three buttons,
  // even those outside the mask; a miss clears nothing, so ClickTest 2 leaves a left click
  // pending. ClickGet returns the mask of what was pending, so left and middle give 5, and clears
  // it. ClickClear leaves r0 alone.
  const Case cases[] = {
      {"ClickTest 2", 1, 0, 0, 0, 1, 0, 0}, {"ClickTest 1", 1, 1, 0, 1, 0, 0, 0}, {"ClickTest 4", 0, 1, 1, 1, 0, 0, 0},
      {"ClickTest", 1, 1, 1, 0, 1, 1, 1},   {"ClickTest 7", 0, 0, 0, 0, 0, 0, 0}, {"ClickGet", 1, 0, 1, 5, 0, 0, 0},
      {"ClickGet", 0, 1, 0, 2, 0, 0, 0},    {"ClickGet", 0, 0, 0, 0, 0, 0, 0},    {"ClickClear", 1, 1, 1, 99, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    engine::InputClear(engine::INPUT_CLICKS);
    if (c.l) engine::ClickPut(engine::MOUSE_LEFT);
    if (c.r) engine::ClickPut(engine::MOUSE_RIGHT);
    if (c.m) engine::ClickPut(engine::MOUSE_MIDDLE);
    ASSERT_EQ(Body(c.body), 1);
    EXPECT_EQ(R0(), c.result);
    EXPECT_EQ(engine::LClickFlag.load(), c.lAfter);
    EXPECT_EQ(engine::RClickFlag.load(), c.rAfter);
    EXPECT_EQ(engine::MClickFlag.load(), c.mAfter);
  }
}

// ---- skip switches -----------------------------------------------------------------------

TEST_F(SysCmdTest, SkipSwitches) {
  Start();
  // A run starts with user input allowed to end waits.
  ASSERT_EQ(Body("ClickSkipEnableSet 0\nMOV word[1], r0\nClickSkipEnableSet 1"), 1);
  EXPECT_EQ(Word(1), 1);
  EXPECT_EQ(R0(), 0);
  EXPECT_EQ(engine::InputSkipEnable.load(), 1);
  ASSERT_EQ(Body("SkipSet 5\nMOV word[1], r0\nSkipSet 0"), 1);
  EXPECT_EQ(Word(1), 0);
  // SkipSet 5 comes back as 1, so a nonzero operand is kept as plain on.
  EXPECT_EQ(R0(), 1);
  EXPECT_EQ(exec::SkipOnGet(), 0);
  EXPECT_EQ(Body("SkipSet"), 0);
  EXPECT_EQ(Body("ClickSkipEnableSet"), 0);
}

TEST_F(SysCmdTest, SkipCtrlWaitStopsTheMenuSkip) {
  Start();
  // The skip goes off through the window procedure (the menu command), so
  // the game's procedure sees it as well.
  static std::vector<intptr_t> commands;
  commands.clear();
  plat::WindowProcSet(
      [](plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) -> intptr_t {
        if (msg == plat::WM_COMMAND) commands.push_back(w);
        // Passing the message on is needed: the engine's own procedure handles the command that
        // switches the skip off.
        return plat::WindowProcEngineCall(wnd, msg, w, l);
      },
      engine::SysWndProc);
  engine::SysSkipOn = 1;
  engine::CtrlSkipOption = 1;
  ASSERT_EQ(Body("SkipCtrlWait"), 1);  // Ctrl is up: no wait
  EXPECT_EQ(engine::SysSkipOn.load(), 0);
  EXPECT_EQ(R0(), 99);
  // With Ctrl held the wait polls until quit or abort.
  engine::SysSkipOn = 1;
  plat::headless::KeyAsyncSet(engine::VK_CONTROL, true);
  // Set before the call on purpose. Ctrl stays down throughout, so without the abort flag the
  // polling would not come to an end.
  engine::SysAbortFlag = 1;
  EXPECT_EQ(exec::ExSkipCtrlWait(kWnd, 0x32C, 0, nullptr, nullptr), 1);
  EXPECT_EQ(engine::SysSkipOn.load(), 0);
  EXPECT_GE(std::count(commands.begin(), commands.end(), engine::IDM_SKIP_OFF), 2);
  plat::headless::KeyAsyncSet(engine::VK_CONTROL, false);
  // Takes the recording procedure out again, so that later tests do not send their messages
  // through it.
  plat::WindowProcSet(nullptr, nullptr);
}

// ---- integer lists ----------------------------------------------------------------------

TEST_F(SysCmdTest, ListCommands) {
  Start();
  using V = std::vector<int32_t>;
  struct Case {
    const char* body;
    int32_t result;
    const char* box;  // null: none
    int list;         // the list checked afterwards (-1 none)
    // Whether the list counts as initialised, which is not the same as having values: ListInit 2,
    // 0 leaves a list that is set and empty, while ListSizeSet 1, 0 leaves one that is not set.
    bool set;
    V values;
  };
  // Lists outlive a run, so the rows work on what earlier rows left, and a new row belongs where
  // its list has the right content. A push keeps the length and returns the value that falls out
  // at the other end: {1, 2, 3} with 9 pushed at the back becomes {2, 3, 9} and gives 1. A
  // rotation returns the value it carried round. ListInit without a size drops the list and leaves
  // r0 alone.
  const Case cases[] = {
      {"ListSet 0, 1, 2, 3", 3, nullptr, 0, true, {1, 2, 3}},
      {"ListSet 0", 0, kCount, 0, true, {1, 2, 3}},
      {"ListSet 8, 1", 99, kRange, -1, false, {}},
      {"ListSet -1, 1", 99, kRange, -1, false, {}},
      {"ListElement 0, 1", 2, nullptr, 0, true, {1, 2, 3}},
      {"ListElement 0, 1, 42", 2, nullptr, 0, true, {1, 42, 3}},
      {"ListElement 0, 3", 99, kRange, 0, true, {1, 42, 3}},
      {"ListElement 0, -1, 5", 99, kRange, 0, true, {1, 42, 3}},
      {"ListElement 9, 0", 99, kRange, -1, false, {}},
      {"ListInit 3", 99, nullptr, 3, false, {}},
      {"ListElement 3, 0", 99, kInit, 3, false, {}},
      {"ListInit 2, 4", 4, nullptr, 2, true, {0, 0, 0, 0}},
      {"ListInit 2, 257", 99, kRange, 2, true, {0, 0, 0, 0}},
      {"ListInit 2, -1", 99, kRange, 2, true, {0, 0, 0, 0}},
      {"ListInit 2, 0", 0, nullptr, 2, true, {}},
      {"ListElement 2, 0", 99, kInit, 2, true, {}},
      {"ListCompare 2, 2", 0, nullptr, 2, true, {}},
      {"ListShuffle 2", 99, kInit, 2, true, {}},
      {"ListSet 1, 5, 6, 7", 3, nullptr, 1, true, {5, 6, 7}},
      {"ListSizeSet 1, 2", 2, nullptr, 1, true, {5, 6}},
      {"ListSizeSet 1, 4", 4, nullptr, 1, true, {5, 6, 0, 0}},
      {"ListSizeSet 1, 257", 99, kRange, 1, true, {5, 6, 0, 0}},
      {"ListSizeSet 8, 1", 99, kRange, -1, false, {}},
      {"ListSizeSet 1, 0", 0, nullptr, 1, false, {}},
      {"ListRotateLeft 1", 99, kInit, 1, false, {}},
      {"ListSet 4, 1, 2, 3\nListPushBack 4, 9", 1, nullptr, 4, true, {2, 3, 9}},
      {"ListSet 4, 1, 2, 3\nListRotateRight 4", 3, nullptr, 4, true, {3, 1, 2}},
      {"ListSet 4, 1, 2, 3\nListRotateLeft 4", 1, nullptr, 4, true, {2, 3, 1}},
      {"ListSet 4, 1, 2, 3\nListPushFront 4, 9", 3, nullptr, 4, true, {9, 1, 2}},
      {"ListSet 4, 7\nListPushFront 4, 9", 7, nullptr, 4, true, {9}},
      {"ListPushBack 8, 1", 99, kRange, -1, false, {}},
      {"ListRotateRight 6", 99, kInit, 6, false, {}},
      {"ListSet 5, 256\nListSet 6, 1\nListCompare 5, 6", -1, nullptr, -1, false, {}},
      {"ListSet 5, 0x200\nListSet 6, 0x100\nListCompare 5, 6", 1, nullptr, -1, false, {}},
      {"ListSet 5, -1\nListSet 6, 0\nListCompare 5, 6", 255, nullptr, -1, false, {}},
      {"ListSet 5, 1, 2\nListSet 6, 1, 2\nListCompare 5, 6", 0, nullptr, -1, false, {}},
      {"ListSet 5, 1, 2\nListSet 6, 1, 3\nListCompare 5, 6", -1, nullptr, -1, false, {}},
      {"ListSet 5, 1\nListSet 6, 1, 2\nListCompare 5, 6", -1, nullptr, -1, false, {}},
      {"ListCompare 5, 8", 99, kRange, -1, false, {}},
      {"ListCompare -1, 5", 99, kRange, -1, false, {}},
      {"ListCompare 5, 7", 99, kInit, -1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(Body(c.body), 1);
    // ListCompare goes by bytes in memory, low byte first, and not by numbers. 256 against 1
    // compares 0 with 1 and gives -1; 0x200 against 0x100 differs in the second byte and gives 1;
    // -1 against 0 gives 0xFF - 0 = 255. If one list is the start of the other, the shorter one is
    // the smaller.
    EXPECT_EQ(R0(), c.result);
    if (c.box) {
      EXPECT_TRUE(BoxHas(c.box)) << BoxText();
    } else {
      EXPECT_TRUE(Boxes().empty()) << BoxText();
    }
    // The list is checked after refused commands as well, which shows that an error leaves the old
    // values in place.
    if (c.list >= 0) {
      EXPECT_EQ(exec::ExIntListSet[static_cast<size_t>(c.list)] != 0, c.set);
      EXPECT_EQ(exec::ExIntList[static_cast<size_t>(c.list)], c.values);
    }
  }
  // Too few operands stop the run without a box.
  for (const char* body : {"ListSet", "ListInit", "ListSizeSet 1", "ListElement 0", "ListShuffle", "ListCompare 0",
                           "ListRotateLeft", "ListPushBack 0", "ListRotateRight", "ListPushFront 0"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(Body(body), 0);
    EXPECT_TRUE(StopOnly());
  }
}

TEST_F(SysCmdTest, ListSetTakesAtMost256Values) {
  Start();
  // The VM passes at most 256 operands; a caller with more gets the first 256.
  std::vector<scn::ScnOperand> ops(300);
  for (size_t i = 0; i < ops.size(); ++i) ops[i] = {scn::SCN_OP_IMM | 4, static_cast<int32_t>(i), 0};
  // Operand 0 names the list. The others hold their own index, so 299 values from 1 to 299 are
  // offered, and those kept must be 1 to 256. The surplus brings the box, but the command still
  // stores and returns 256.
  ops[0].value = 2;
  int32_t regs[4] = {99};
  EXPECT_EQ(exec::ExListSet(kWnd, 0x320, 300, ops.data(), regs), 1);
  EXPECT_EQ(regs[0], 256);
  EXPECT_TRUE(BoxHas(kCount));
  ASSERT_EQ(exec::ExIntList[2].size(), 256u);
  EXPECT_EQ(exec::ExIntList[2].front(), 1);
  EXPECT_EQ(exec::ExIntList[2].back(), 256);
}

TEST_F(SysCmdTest, ShuffleIsAPermutation) {
  Start();
  for (uint32_t seed : {1u, 2u, 12345u}) {
    SCOPED_TRACE(seed);
    plat::RandSeed(seed);
    ASSERT_EQ(Body("ListSet 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10\nListShuffle 0"), 1);
    EXPECT_EQ(R0(), 10);
    std::vector<int32_t> got = exec::ExIntList[0];
    std::vector<int32_t> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> want(10);
    std::iota(want.begin(), want.end(), 1);
    // Equal after sorting means that no value was lost or doubled by the shuffle.
    EXPECT_EQ(sorted, want);
    // The draw order: position i takes work[rand mod remaining].
    plat::RandSeed(seed);
    std::vector<int32_t> work = want, expect;
    // Replays the shuffle from the same seed. Ten values take nine draws, as the last one left
    // needs none. The erase keeps the rest in order; swapping the last value into the gap would
    // give another permutation for the same seed.
    while (work.size() > 1) {
      const size_t r = static_cast<size_t>(plat::Rand()) % work.size();
      expect.push_back(work[r]);
      work.erase(work.begin() + static_cast<std::ptrdiff_t>(r));
    }
    expect.push_back(work.front());
    EXPECT_EQ(got, expect);
  }
  ASSERT_EQ(Body("ListSet 1, 42\nListShuffle 1"), 1);
  EXPECT_EQ(R0(), 1);
  EXPECT_EQ(exec::ExIntList[1], std::vector<int32_t>{42});
}

// ---- strings ------------------------------------------------------------------------------

TEST_F(SysCmdTest, StringCompares) {
  Start();
  struct Case {
    const char* body;
    int32_t result;
    bool box;
  };
  // The result is the difference of the first two bytes that differ, with the end counted as 0, so
  // "" against "a" gives -97. 0x82 against 'a' gives 130 - 97 = 33; signed bytes would make it
  // negative. The caseless form folds to lower case: '[' against 'a' gives 91 - 97 = -6, where
  // folding to upper case would give 26. An operand that is no string brings the range box.
  const Case cases[] = {
      {"StrCompare \"abc\", \"abd\"", -1, false},
      {"StrCompare \"abc\", \"abc\"", 0, false},
      {"StrCompare \"b\", \"a\"", 1, false},
      {"StrCompare \"abc\", \"ab\"", 'c', false},
      {"StrCompare \"\", \"a\"", -'a', false},
      {"StrCompare \"\\x82\\xA0\", \"a\"", 0x82 - 'a', false},  // bytes compare unsigned
      {"StrCompare \"ABC\", \"abc\"", 'A' - 'a', false},
      {"StrCompareNoCase \"ABC\", \"abc\"", 0, false},
      {"StrCompareNoCase \"A\", \"b\"", -1, false},
      {"StrCompareNoCase \"[\", \"a\"", '[' - 'a', false},
      {"StrCompareNoCase \"Zz\", \"zZ1\"", -'1', false},
      // Trail bytes are no letters: 0x82 0x61 and 0x82 0x41 are two characters.
      {"StrCompareNoCase \"\\x82\\x61\", \"\\x82\\x41\"", 0x61 - 0x41, false},
      {"StrCompareNoCase \"a\\x82\\x61\", \"A\\x82\\x61\"", 0, false},
      {"StrCompare 5, \"a\"", 99, true},
      {"StrCompareNoCase \"a\", r1", 99, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(Body(c.body), 1);
    EXPECT_EQ(R0(), c.result);
    EXPECT_EQ(BoxHas(kRange), c.box);
  }
  // A string that does not end inside the data area is not read past it.
  EXPECT_EQ(Body("StrCompare kind(0x20, 100000), \"a\""), 0);
  EXPECT_FALSE(Boxes().empty());
  EXPECT_EQ(Body("StrCompare \"a\""), 0);
}

TEST_F(SysCmdTest, StrCompareReadsWholeLongStrings) {
  Start();
  // Two texts that differ only after 2000 bytes.
  const std::string a(2000, 'x');
  // The first difference is the very last byte, so a comparison that worked on a shortened copy
  // would give 0.
  ASSERT_EQ(Body("StrCompare \"" + a + "a\", \"" + a + "b\""), 1);
  EXPECT_EQ(R0(), -1);
}

// ---- cursor files --------------------------------------------------------------------------

struct CursorLog {
  std::vector<std::string> loadedPaths;
  std::vector<std::vector<uint8_t>> loadedBytes;
  std::vector<plat::Cursor> destroyed;
  plat::Cursor next = 5000;
};
// The hooks are plain functions and get no context, so the record is a static one. A test that
// uses it must reset it first.
CursorLog& Log() {
  static CursorLog log;
  return log;
}
// Stands in for the platform loader. The bytes are read during the call because the temporary file
// is gone once the command is done. An empty or unreadable file gives 0, a failed load, and uses
// up no handle number.
plat::Cursor LoadHook(const char* path) {
  std::string host;
  std::vector<uint8_t> bytes;
  if (plat::PathToHost(path, host)) plat::FileReadAll(host, bytes);
  Log().loadedPaths.push_back(path);
  Log().loadedBytes.push_back(bytes);
  return bytes.empty() ? 0 : Log().next++;
}
void DestroyHook(plat::Cursor c) { Log().destroyed.push_back(c); }

TEST_F(SysCmdTest, CursorLoadFromFiles) {
  Log() = CursorLog{};
  exec::CursorFileLoadHook = LoadHook;
  exec::CursorDestroyHook = DestroyHook;
  Start();
  ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/HAND.CUR"), std::vector<uint8_t>{1, 2, 3}));
  // The two BUSY files differ in their bytes, so the recorded content shows which extension was
  // taken.
  ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/BUSY.ANI"), std::vector<uint8_t>{4, 5}));
  ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/BUSY.CUR"), std::vector<uint8_t>{6}));
  ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/EMPTY.CUR"), std::vector<uint8_t>{}));

  ASSERT_EQ(Body("CursorLoad 0, \"HAND\""), 1);
  EXPECT_EQ(R0(), 0);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
  ASSERT_EQ(Log().loadedBytes.size(), 1u);
  EXPECT_EQ(Log().loadedBytes[0], (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(Log().loadedPaths[0].find("TMP"), std::string::npos);
  EXPECT_EQ(engine::SysCursorTable[0].load(), 5000);
  EXPECT_EQ(exec::SysCursorFileFlag[0].load(), 1);
  EXPECT_EQ(engine::CurrentCursor.load(), 5000);

  // ".ANI" before ".CUR"; another slot is not made current.
  ASSERT_EQ(Body("CursorLoad 5, \"BUSY\""), 1);
  EXPECT_EQ(R0(), 5);
  EXPECT_EQ(Log().loadedBytes.back(), (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(engine::SysCursorTable[5].load(), 5001);
  EXPECT_EQ(engine::CurrentCursor.load(), 5000);

  // A new file cursor replaces and destroys the old one.
  ASSERT_EQ(Body("CursorLoad 5, \"HAND\""), 1);
  // The loads so far gave 5000, 5001 and now 5002. Only the cursor that slot 5 held before is
  // destroyed.
  EXPECT_EQ(Log().destroyed, std::vector<plat::Cursor>{5001});
  EXPECT_EQ(engine::SysCursorTable[5].load(), 5002);

  // 0 removes it; slot 0 shows the system arrow again.
  ASSERT_EQ(Body("CursorLoad 0, 0"), 1);
  EXPECT_EQ(R0(), 0);
  EXPECT_EQ(Log().destroyed.back(), 5000);
  EXPECT_EQ(engine::SysCursorTable[0].load(), plat::CursorStock(plat::IDC_ARROW));
  EXPECT_EQ(exec::SysCursorFileFlag[0].load(), 0);
  EXPECT_EQ(engine::CurrentCursor.load(), plat::CursorStock(plat::IDC_ARROW));
  // A cursor not loaded from a file is emptied but not destroyed.
  engine::SysCursorTable[6] = 77;
  ASSERT_EQ(Body("CursorLoad 6, \"\""), 1);
  EXPECT_EQ(engine::SysCursorTable[6].load(), 0);
  // Still the two from before, 5001 and 5000: the 77 was put in the slot directly, without the
  // file flag that makes the command the one to destroy it.
  EXPECT_EQ(Log().destroyed.size(), 2u);

  // Failures, each with its box; the run goes on.
  struct Case {
    const char* body;
    const char* box;
  };
  // Slots run from 0 to 6, and the only number allowed in place of a name is 0. A file that is not
  // found and a file that the loader refuses give different messages: EMPTY is found, but has no
  // bytes to make a cursor from.
  const Case cases[] = {
      {"CursorLoad 7, 0", kRange},
      {"CursorLoad -1, 0", kRange},
      {"CursorLoad 1, 5", kRange},
      {"CursorLoad 1, \"NONE\"", "指定されたデータが読み込めませんでした。"},
      {"CursorLoad 1, \"EMPTY\"", "コマンドの実行の際にエラーが起こりました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(Body(c.body), 1);
    EXPECT_EQ(R0(), 99);
    EXPECT_TRUE(BoxHas(c.box)) << BoxText();
    // Slot 1 was never filled, so it must still be 0 after each failure, including the rows that
    // name another slot.
    EXPECT_EQ(engine::SysCursorTable[1].load(), 0);
  }
  // Without a loader no cursor loads.
  exec::CursorFileLoadHook = nullptr;
  ASSERT_EQ(Body("CursorLoad 2, \"HAND\""), 1);
  EXPECT_TRUE(BoxHas("コマンドの実行の際にエラーが起こりました。"));
  EXPECT_EQ(engine::SysCursorTable[2].load(), 0);
  // The temporary files are gone and every data block was freed.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("TMP")));
  EXPECT_EQ(Body("CursorLoad 1"), 0);
}

TEST_F(SysCmdTest, CursorLoadWithoutATemporaryFolder) {
  Log() = CursorLog{};
  exec::CursorFileLoadHook = LoadHook;
  Start();
  ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/HAND.CUR"), std::vector<uint8_t>{1}));
  // The cursor file itself can be read; only the temporary copy cannot be made. The command then
  // gives up before it calls the loader, so no path is recorded.
  engine::SysFolders.tempFolder = dir_.File("NOWHERE");
  ASSERT_EQ(Body("CursorLoad 3, \"HAND\""), 1);
  EXPECT_TRUE(BoxHas("コマンドの実行の際にエラーが起こりました。"));
  EXPECT_EQ(engine::SysCursorTable[3].load(), 0);
  EXPECT_TRUE(Log().loadedPaths.empty());
}

// The platform's own loader: a 2 x 2 cursor file with its hot spot at (1, 0).
TEST_F(SysCmdTest, CursorLoadThroughThePlatformLoader) {
  // The cursor hooks keep their start values here, so the load and the destruction go through the
  // platform and not through the recording functions.
  Start();
  const std::vector<uint8_t> cur = {
      0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00,
      0x16, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x00,
      0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00};
  ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/ARROW.CUR"), cur));
  ASSERT_EQ(Body("CursorLoad 1, \"ARROW\""), 1);
  EXPECT_EQ(R0(), 1);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
  // The handle is kept in a local, because the slot is emptied below and the test then asks
  // whether the cursor itself still exists.
  const plat::Cursor c = engine::SysCursorTable[1].load();
  plat::CursorImage img;
  ASSERT_TRUE(plat::CursorImageGet(c, img));
  EXPECT_EQ(img.frames[0].width, 2);
  EXPECT_EQ(img.frames[0].hotX, 1);
  // Emptying the slot destroys the cursor.
  ASSERT_EQ(Body("CursorLoad 1, 0"), 1);
  EXPECT_FALSE(plat::CursorImageGet(c, img));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("TMP")));
}

}  // namespace
}  // namespace extest
