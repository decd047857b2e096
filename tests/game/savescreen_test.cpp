// The save and load screen: paging and digits, and the screen itself driven
// by scripted mouse, keys and wheel on the manual clock.
#include "game/savescreen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/inputstate.h"
#include "engine/restable_fixture.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "exec/exstate.h"
#include "exec/sysdata.h"
#include "game/gamecore.h"
#include "game/saveslot.h"
#include "game/screenloop.h"
#include "platform/clock.h"
#include "platform/headless/font_fake.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace game {
namespace {

TEST(SaveScreen, PagesWrapForAnyStep) {
  const struct {
    int32_t page;
    int64_t step;
    int32_t want;
  } cases[] = {{0, -1, 5},  {5, 1, 0},         {2, 3, 5},         {0, 7, 1}, {0, -7, 5},
               {3, -13, 2}, {1, INT32_MAX, 2}, {1, INT32_MIN, 5}, {9, 0, 3}, {-1, 0, 5}};
  for (const auto& c : cases) {
    const int32_t p = SavePageStep(c.page, c.step);
    EXPECT_EQ(p, c.want) << c.page << " " << c.step;
    EXPECT_GE(SavePageFirstSlot(p), 0);
    EXPECT_LE(SavePageFirstSlot(p) + kSaveRowsPerPage - 1, 29);
  }
}

TEST(SaveScreen, DigitsOfValues) {
  const struct {
    int32_t value, digits;
    const char* want;
  } cases[] = {{7, 2, "07"},       {123, 2, "23"},    {2026, 4, "2026"},
               {-45, 2, "45"},     {0, 3, "000"},     {INT_MIN, 10, "2147483648"},
               {INT_MIN, 2, "48"}, {INT_MAX, 2, "47"}};
  for (const auto& c : cases) {
    uint8_t d[10] = {};
    DigitsOf(c.value, c.digits, d);
    std::string s;
    for (int32_t i = 0; i < c.digits; ++i) s += static_cast<char>('0' + d[i]);
    EXPECT_EQ(s, c.want) << c.value;
  }
  // Invalid IDs draw nothing and do not fail.
  DigitsDraw(INT_MIN, 0, 0, 0, 10, 10, 13, 4, 0);
}

// ---- the running screen ---------------------------------------------------------

struct Record {
  int32_t polls = 0;
  std::vector<std::string> questions;  // UTF-8
  int32_t answer = 1;
  std::vector<int32_t> writes, loads;
  int32_t writeResult = 1, loadResult = 1;
  std::function<void(int32_t poll)> script;
};
Record* rec = nullptr;

const ScreenServices kServices{
    .poll =
        [](plat::Hwnd) {
          ++rec->polls;
          if (rec->script) rec->script(rec->polls);
          if (rec->polls > 5000) engine::SysAbortFlag = 1;
        },
    .yesNoBox =
        [](plat::Hwnd, const char* text) {
          rec->questions.push_back(plat::SjisToUtf8(text));
          return rec->answer;
        },
    .saveDataWrite =
        [](plat::Hwnd, int32_t slot) {
          rec->writes.push_back(slot);
          return rec->writeResult;
        },
    .saveDataLoad =
        [](plat::Hwnd, int32_t slot) {
          rec->loads.push_back(slot);
          return rec->loadResult;
        },
};

// A point inside row k and the page buttons.
constexpr int32_t kRowX = 300;
int32_t RowY(int32_t k) { return 100 + 97 * k; }

class SaveScreenTest : public enginetest::ObjTest {
 protected:
  void SetUp() override {
    ObjTest::SetUp();
    rec = &rec_;
    plat::ClockManual(true, 5000);
    plat::headless::FontFakeInstall();
    ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
    for (auto [n, w, h] : {std::tuple{200, 800, 600},
                           {300, 800, 600},
                           {210, 94, 216},
                           {211, 800, 490},
                           {220, 16, 170},
                           {221, 10, 130},
                           {222, 16, 190}})
      PutSolid("ZD/ZD0" + std::to_string(n), w, h, static_cast<uint32_t>(n));
    ASSERT_TRUE(exec::SysDataLayoutMake(2048, 2048, 256, 0, 30, 168, exec::SysDataSizes));
    exec::SysData = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, exec::SysDataSizes.size);
    saveFile_ = exec::SaveFile;
    exec::SaveFile = nullptr;
    ScreenServiceTable = &kServices;
    engine::SysQuitFlag = 0;
    engine::SysAbortFlag = 0;
    engine::MouseStageX = -1;
    engine::MouseStageY = -1;
    engine::InputStateReset();
    LastSavePage = 0;
  }
  void TearDown() override {
    ScreenServiceTable = nullptr;
    exec::SaveFile = saveFile_;
    plat::MemFree(exec::SysData);
    exec::SysData = 0;
    engine::SysQuitFlag = 0;
    engine::SysAbortFlag = 0;
    engine::InputStateReset();
    plat::headless::FontFakeRemove();
    plat::ClockManual(false);
    LastSavePage = 0;
    rec = nullptr;
    ObjTest::TearDown();
  }
  static void Used(int32_t slot) {
    SaveSummary s{};
    s[0] = 1;
    std::memcpy(s.data() + kSumTitle, "TITLE", 5);
    s[kSumHours] = 123;
    s[kSumSum] = 0;
    const uint32_t sum = SaveWordSum(s.data(), kSumSum);
    for (int k = 0; k < 4; ++k) s[kSumSum + k] = static_cast<uint8_t>(sum >> (8 * k));
    ASSERT_EQ(exec::SaveSlotWrite(0, slot, s.data(), kSaveSummarySize), 1);
  }
  static void Mouse(int32_t x, int32_t y) {
    engine::MouseStageX = x;
    engine::MouseStageY = y;
  }
  static void Key(int vk, bool shift = false) { ASSERT_TRUE(engine::KeyDownRecord(vk, 1, shift)); }

  Record rec_;
  const char* saveFile_ = nullptr;
};

TEST_F(SaveScreenTest, LoadingPicksAUsedRowOnlyAndAsksFirst) {
  Used(7);
  LastSavePage = 1;  // slots 5..9
  rec_.script = [](int32_t poll) {
    if (poll == 2) Mouse(kRowX, RowY(0));  // slot 5: empty, cannot be chosen
    if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);
    if (poll == 5) Mouse(kRowX, RowY(2));  // slot 7
    if (poll == 7) engine::ClickPut(engine::MOUSE_LEFT);
  };
  EXPECT_EQ(SaveLoadScreen(0, 0, 0, 1, 0), 1);
  ASSERT_EQ(rec_.questions.size(), 1u);
  EXPECT_EQ(rec_.questions[0], "現在のゲームを終了して\n保存されているデータから再開してよろしいですか？");
  EXPECT_EQ(rec_.loads, std::vector<int32_t>{7});
  EXPECT_EQ(LastSavePage.load(), 1);
}

TEST_F(SaveScreenTest, SavingAsksByTheSlotAndRepaints) {
  Used(1);
  rec_.script = [](int32_t poll) {
    if (poll == 2) Key(0x09);  // Tab: row 0 (slot 0, empty)
    if (poll == 3) Key(engine::VK_RETURN);
    if (poll == 6) Key(engine::VK_DOWN);  // row 1 (slot 1, used)
    if (poll == 7) Key(engine::VK_SPACE);
    if (poll == 10) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
  ASSERT_EQ(rec_.questions.size(), 2u);
  EXPECT_EQ(rec_.questions[0], "データを保存しますか？");
  EXPECT_EQ(rec_.questions[1], "データを上書きしてよろしいですか？");
  EXPECT_EQ(rec_.writes, (std::vector<int32_t>{0, 1}));
}

TEST_F(SaveScreenTest, WheelAndPageKeysWrapThePages) {
  const struct {
    const char* what;
    std::function<void()> input;
    int32_t start, want;
  } cases[] = {
      {"thirteen notches down", [] { engine::WheelPut(plat::TickCount(), -13 * 120); }, 0, 1},
      {"three notches down", [] { engine::WheelPut(plat::TickCount(), -3 * 120); }, 4, 1},
      {"one notch up from page 1", [] { engine::WheelPut(plat::TickCount(), 120); }, 0, 5},
      {"page up from page 1", [] { Key(engine::VK_PRIOR); }, 0, 5},
      {"page down from page 6", [] { Key(engine::VK_NEXT); }, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec_ = Record{};
    LastSavePage = c.start;
    const auto& input = c.input;
    rec_.script = [&input](int32_t poll) {
      if (poll == 2) input();
      if (poll == 6) Key(engine::VK_ESCAPE);
    };
    EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
    EXPECT_EQ(LastSavePage.load(), c.want);
    EXPECT_TRUE(rec_.writes.empty());
  }
}

TEST_F(SaveScreenTest, ClickOnThePageButtonsAndARightClickCloses) {
  LastSavePage = 0;
  rec_.script = [](int32_t poll) {
    if (poll == 2) Mouse(400, 560);  // next page
    if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);
    if (poll == 6) Mouse(400, 570);
    if (poll == 7) engine::ClickPut(engine::MOUSE_LEFT);
    if (poll == 10) engine::ClickPut(engine::MOUSE_RIGHT);
  };
  EXPECT_EQ(SaveLoadScreen(0, 0, 0, 0, 0), 0);
  EXPECT_EQ(LastSavePage.load(), 2);
  EXPECT_TRUE(rec_.questions.empty());
}

TEST_F(SaveScreenTest, MissingPicturesKeepTheScreenShut) {
  ASSERT_TRUE(plat::FileDelete("Q:\\GRAPHIC\\ZD\\ZD0210.BMP"));
  rec_.script = [](int32_t) { Key(engine::VK_ESCAPE); };
  EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
  EXPECT_EQ(rec_.polls, 0);
}

}  // namespace
}  // namespace game
