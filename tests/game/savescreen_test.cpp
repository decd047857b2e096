// The save and load screen: paging and digits, and the screen itself driven
// by scripted mouse, keys and wheel on the manual clock, saving and loading
// real slot files in the test's settings folder.
#include "game/screen/savescreen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/msg_fixture.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "exec/exstate.h"
#include "exec/sysdata.h"
#include "game/core/decor.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/save/savepoint.h"
#include "game/save/saveslot.h"
#include "game/screen/yesno.h"
#include "game/screenframe/screenloop.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "save_area.h"
#include "scn/builtin.h"
#include "scn/loader.h"
#include "screen_calls.h"
#include "stage800.h"
#include "support/gameconfig.h"
#include "support/testutil.h"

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

struct Record : gametest::ScreenCalls {
  std::vector<std::string> questions;  // UTF-8
  int32_t answer = 1;
  std::vector<int32_t> made;             // the slots whose files a save put in place, in order
  int32_t ends = 0;                      // ends of the running scenario the VM was asked for
  std::function<void()> duringQuestion;  // while the yes/no box is up
};
Record* rec = nullptr;

const ScreenServices kServices{
    .sePlay = gametest::SePlayRecorded,
    .poll = gametest::PollRecorded,
    .yesNoBox =
        [](plat::Hwnd, const char* text) {
          rec->questions.push_back(plat::SjisToUtf8(text));
          if (rec->duringQuestion) rec->duringQuestion();
          return rec->answer;
        },
};
// A save's last step, its slot file put in place, noted.
bool RenameNoted(const std::string& from, const std::string& to) {
  if (!SaveDiskDefault().rename(from, to)) return false;
  for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
    if (to == SlotFilePath(slot)) rec->made.push_back(slot);
  return true;
}
// The VM under the screen: a load ends its scenario.
int32_t VmCallback(intptr_t, int32_t code, int32_t, scn::ScnOperand*, int32_t*) {
  if (code == scn::SCNOP_END) ++rec->ends;
  return 1;
}
// The first variable of a save point the screen saves, and of a save in slot
// n the screen loads.
constexpr uint32_t kHeldMark = 0x48454C44, kSavedMark = 0x53000000;
constexpr const char* kHeldTitle = "HELD";

// A point inside row k and the page buttons.
constexpr int32_t kRowX = 300;
int32_t RowY(int32_t k) { return 100 + 97 * k; }

class SaveScreenTest : public enginetest::GlyphTest {
 protected:
  void SetUp() override {
    GlyphTest::SetUp();
    rec = &rec_;
    gametest::ScreenCallsTo() = &rec_;
    plat::ClockManual(true, 5000);
    ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
    for (auto [n, w, h] : {std::tuple{200, 800, 600},
                           {300, 800, 600},
                           {210, 94, 216},
                           {211, 800, 490},
                           {220, 16, 170},
                           {221, 10, 130},
                           {222, 16, 190}})
      PutSolid("ZD/ZD0" + std::to_string(n), w, h, static_cast<uint32_t>(n));
    ASSERT_NO_FATAL_FAILURE(saveArea_.Up());
    ScreenServiceTable = &kServices;
    engine::InputStateReset();  // the last input at this clock's start
    plat::headless::BoxRecordsClear();
    LastSavePage = 0;
    SlotFilesClear();
    SaveDisk.rename = RenameNoted;
    ASSERT_EQ(scn::ScnInit(-1, 4096, 8, VmCallback), 1);
    SavePointHold();
  }
  void TearDown() override {
    // No box but those a test looked at (and cleared).
    for (const auto& b : plat::headless::BoxRecords()) ADD_FAILURE() << plat::SjisToUtf8(b.text);
    GameHooksReset();
    saveArea_.Down();
    plat::ClockManual(false);
    plat::headless::BoxRecordsClear();
    SavePointReset();
    scn::ScnTerm();
    SaveDiskReset();
    SlotFilesClear();
    GameFlowReset();
    LastSavePage = 0;
    rec = nullptr;
    gametest::ScreenCallsTo() = nullptr;
    GlyphTest::TearDown();
  }
  // A listed slot with the given title and play time.
  static void Used(int32_t slot, const char* title = "TITLE", uint32_t hours = 123, uint32_t minutes = 0,
                   uint32_t seconds = 0) {
    SaveSummary s{};
    s[0] = 1;
    std::memcpy(s.data() + kSumTitle, title, std::strlen(title));
    base::Put32(s.data() + kSumHours, hours);
    base::Put32(s.data() + kSumMinutes, minutes);
    base::Put32(s.data() + kSumSeconds, seconds);
    base::Put32(s.data() + kSumSum, SaveWordSum(s.data(), kSumSum));
    ASSERT_EQ(exec::SaveSlotWrite(0, slot, s.data(), kSaveSummarySize), 1);
  }
  // A body a load can resume: an empty, sound call stack, and mark in the
  // scenario's first variable.
  static SaveBody SoundBody(uint32_t mark) {
    SaveBody body{};
    uint8_t* stack = body.data() + kBodyStack;
    base::Put32(stack, kBodyStackSize);
    base::Put32(stack + 4, static_cast<uint32_t>(-1));
    base::Put32(stack + 8, (kBodyStackSize - 320) / 308);
    base::Put32(body.data() + kBodyCommon, mark);
    return body;
  }
  // A save point as a captured one leaves it, with its title.
  static void SavePointHold() {
    SavePointBody = SoundBody(kHeldMark);
    std::memcpy(SavePointSummary.data() + kSumTitle, kHeldTitle, std::strlen(kHeldTitle));
    ASSERT_EQ(SavePointHeld(), 1);
  }
  // A save in the slot as a save leaves it: its file, marked with the slot,
  // and its listed entry.
  static void Saved(int32_t slot) {
    SaveBody body = SoundBody(kSavedMark + static_cast<uint32_t>(slot));
    std::vector<uint8_t> image;
    ASSERT_EQ(SlotFileImage(body, slot, {}, BacklogRing{}, image), 0);
    ASSERT_TRUE(qztest::WriteFile(SlotFilePath(slot), image));
    Used(slot);
  }
  static void SlotFilesClear() {
    std::error_code ec;
    for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
      for (const char* end : {"", ".new", ".bad"}) std::filesystem::remove(SlotFilePath(slot) + end, ec);
  }
  // The slot made by a save holds the save point: a sound file with its
  // stack and variables, listed with its title.
  static void ExpectHoldsTheSave(int32_t slot) {
    SCOPED_TRACE(slot);
    const std::vector<uint8_t> file = qztest::ReadFile(SlotFilePath(slot));
    ASSERT_EQ(SlotFileCheck(file, slot), 0);
    EXPECT_EQ(base::Get32(file.data() + kBodyCommon), kHeldMark);
    const auto stack = SavePointBody.begin() + kBodyStack;
    EXPECT_TRUE(std::equal(stack, stack + kBodyStackSize, file.begin() + kBodyStack));
    SaveSlotListing l;
    ASSERT_EQ(SaveSlotListingGet(0, slot, l), 1);
    EXPECT_STREQ(l.summary.title, kHeldTitle);
  }
  // Nothing was saved: no slot file was made or replaced.
  void ExpectNoSave() {
    EXPECT_TRUE(rec_.made.empty());
    for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
      for (const char* end : {".new", ".bad"}) EXPECT_FALSE(plat::FileExists(SlotFilePath(slot) + end)) << slot << end;
  }
  // The slot was loaded: its body is the save point, and the running
  // scenario was ended once for the load scenario.
  void ExpectLoaded(int32_t slot) {
    const std::vector<uint8_t> file = qztest::ReadFile(SlotFilePath(slot));
    ASSERT_GE(file.size(), kSaveBodySize);
    EXPECT_TRUE(std::equal(SavePointBody.begin(), SavePointBody.end(), file.begin()));
    EXPECT_EQ(base::Get32(SavePointBody.data() + kBodyCommon), kSavedMark + static_cast<uint32_t>(slot));
    EXPECT_EQ(GameFlow.load(), FLOW_LOAD);
    EXPECT_EQ(rec_.ends, 1);
  }
  static void Mouse(int32_t x, int32_t y) {
    engine::MouseStageX = x;
    engine::MouseStageY = y;
  }
  static void Key(int vk, bool shift = false) { ASSERT_TRUE(engine::KeyDownRecord(vk, 1, shift)); }

  Record rec_;
  gametest::MemorySaveArea saveArea_;
};

TEST_F(SaveScreenTest, LoadingPicksAUsedRowOnlyAndAsksFirst) {
  Saved(7);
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
  ExpectLoaded(7);
  EXPECT_EQ(LastSavePage.load(), 1);
}

TEST_F(SaveScreenTest, SavingAsksByTheSlotAndRepaints) {
  Used(1);
  rec_.script = [](int32_t poll) {
    if (poll == 2) Key(engine::VK_TAB);  // Tab: row 0 (slot 0, empty)
    if (poll == 3) Key(engine::VK_RETURN);
    if (poll == 6) Key(engine::VK_DOWN);  // row 1 (slot 1, used)
    if (poll == 7) Key(engine::VK_SPACE);
    if (poll == 10) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
  ASSERT_EQ(rec_.questions.size(), 2u);
  EXPECT_EQ(rec_.questions[0], "データを保存しますか？");
  EXPECT_EQ(rec_.questions[1], "データを上書きしてよろしいですか？");
  EXPECT_EQ(rec_.made, (std::vector<int32_t>{0, 1}));
  for (int32_t slot : {0, 1}) ExpectHoldsTheSave(slot);
}

// A sound slot file is a save whatever the list says (a rebuilt or a lost
// entry): saving over it asks the overwrite question. A damaged one is no
// save (the save keeps it aside before replacing it).
TEST_F(SaveScreenTest, SavingOverAnUnlistedSoundFileAsksToOverwrite) {
  BacklogRing empty{};
  std::vector<uint8_t> images[2];
  for (int32_t slot : {0, 1}) {
    std::vector<uint8_t>& image = images[slot];
    SaveBody body = SavePointBody;
    ASSERT_EQ(SlotFileImage(body, slot, {}, empty, image), 0);
    if (slot == 1) image[kBodyCommon + 8] ^= 1;  // the body's sum no longer holds
    ASSERT_TRUE(qztest::WriteFile(SlotFilePath(slot), image));
  }
  rec_.answer = 0;
  rec_.script = [](int32_t poll) {
    if (poll == 2) Key(engine::VK_TAB);  // row 0: slot 0, its file sound, not listed
    if (poll == 3) Key(engine::VK_RETURN);
    if (poll == 6) Key(engine::VK_DOWN);  // row 1: slot 1, its file damaged
    if (poll == 7) Key(engine::VK_SPACE);
    if (poll == 10) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
  ASSERT_EQ(rec_.questions.size(), 2u);
  EXPECT_EQ(rec_.questions[0], "データを上書きしてよろしいですか？");
  EXPECT_EQ(rec_.questions[1], "データを保存しますか？");
  ExpectNoSave();
  for (int32_t slot : {0, 1}) EXPECT_EQ(qztest::ReadFile(SlotFilePath(slot)), images[slot]) << slot;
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
    ExpectNoSave();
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

TEST_F(SaveScreenTest, SavingWithNothingToSaveSaysSoAndStaysOnThePage) {
  SavePointReset();
  LastSavePage = 2;
  rec_.script = [](int32_t poll) {
    if (poll == 2) Mouse(kRowX, RowY(1));  // slot 11
    if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);
    if (poll == 5) SavePointHold();  // a save point comes; the same row again
    if (poll == 6) engine::ClickPut(engine::MOUSE_LEFT);
    if (poll == 9) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
  const std::vector<plat::headless::BoxRecord> boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(plat::SjisToUtf8(boxes[0].text), "保存できるデータがありません。");
  EXPECT_EQ(boxes[0].caption, engine::GameConfigGet().title);
  EXPECT_EQ(boxes[0].style, plat::MB_ICONASTERISK);
  plat::headless::BoxRecordsClear();
  // Only the second pick asks, on the page that was open.
  ASSERT_EQ(rec_.questions.size(), 1u);
  EXPECT_EQ(rec_.questions[0], "データを保存しますか？");
  EXPECT_EQ(rec_.made, std::vector<int32_t>{11});
  ExpectHoldsTheSave(11);
  EXPECT_EQ(LastSavePage.load(), 2);
}

TEST_F(SaveScreenTest, LoadingNeedsNoSavePoint) {
  SavePointReset();
  Saved(0);
  rec_.script = [](int32_t poll) {
    if (poll == 2) Key(engine::VK_TAB);
    if (poll == 3) Key(engine::VK_RETURN);
  };
  EXPECT_EQ(SaveLoadScreen(0, 0, 0, 0, 0), 1);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
  ExpectLoaded(0);
}

// A page turned by a page key or the wheel starts without a highlight; one
// turned by Enter on the page button keeps it hot.
TEST_F(SaveScreenTest, OnlyAKeyDrivenPageTurnDropsTheHighlight) {
  const struct {
    const char* what;
    std::vector<std::function<void()>> keys;
    int32_t want;
  } cases[] = {
      {"page down, then enter", {[] { Key(engine::VK_NEXT); }, [] { Key(engine::VK_RETURN); }}, 1},
      {"wheel down, then enter",
       {[] { engine::WheelPut(plat::TickCount(), -120); }, [] { Key(engine::VK_RETURN); }},
       1},
      {"shift+tab to next page, enter twice",
       {[] { Key(engine::VK_TAB, true); }, [] { Key(engine::VK_RETURN); }, [] { Key(engine::VK_RETURN); }},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec_ = Record{};
    LastSavePage = 0;
    const auto& keys = c.keys;
    rec_.script = [&keys](int32_t poll) {
      const size_t at = static_cast<size_t>(poll - 2) / 3;
      if (poll >= 2 && (poll - 2) % 3 == 0 && at < keys.size()) keys[at]();
      if (poll == 2 + 3 * static_cast<int32_t>(keys.size())) Key(engine::VK_ESCAPE);
    };
    EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
    EXPECT_EQ(LastSavePage.load(), c.want);
    EXPECT_TRUE(rec_.questions.empty());
  }
}

// An arrow that finds no button in its direction leaves none hot (with the
// un-hot sound), so Enter then does nothing.
TEST_F(SaveScreenTest, AnArrowPastTheEndLeavesNoButtonHot) {
  const struct {
    const char* what;
    std::vector<int> keys;  // one every third pass; negative: with Shift
    std::vector<int32_t> sounds;
  } cases[] = {
      {"down past the next-page button",
       {-engine::VK_TAB, engine::VK_DOWN, engine::VK_RETURN},
       {engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_CANCEL}},
      {"up past the previous-page button",
       {engine::VK_TAB, engine::VK_UP, engine::VK_UP, engine::VK_RETURN},
       {engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_CANCEL}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec_ = Record{};
    LastSavePage = 0;
    const auto& keys = c.keys;
    rec_.script = [&keys](int32_t poll) {
      const size_t at = static_cast<size_t>(poll - 2) / 3;
      if (poll >= 2 && (poll - 2) % 3 == 0 && at < keys.size()) Key(std::abs(keys[at]), keys[at] < 0);
      if (poll == 2 + 3 * static_cast<int32_t>(keys.size())) Key(engine::VK_ESCAPE);
    };
    EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
    EXPECT_EQ(rec_.sounds, c.sounds);
    EXPECT_EQ(LastSavePage.load(), 0);
    EXPECT_TRUE(rec_.questions.empty());
  }
}

// After an action the clicks and keys go, a wheel turned meanwhile stays:
// turned while the question was up, it turns the page once the box is gone.
TEST_F(SaveScreenTest, AWheelTurnedDuringAnActionStillCounts) {
  rec_.answer = 0;
  rec_.duringQuestion = [] {
    engine::WheelPut(plat::TickCount(), -120);
    engine::ClickPut(engine::MOUSE_RIGHT);  // a click meanwhile is dropped
  };
  rec_.script = [](int32_t poll) {
    if (poll == 2) Key(engine::VK_TAB);
    if (poll == 3) Key(engine::VK_RETURN);
    if (poll == 8) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
  EXPECT_EQ(rec_.questions.size(), 1u);
  ExpectNoSave();
  EXPECT_EQ(LastSavePage.load(), 1);
  EXPECT_EQ(rec_.sounds.back(), engine::SYSSE_CANCEL);
}

TEST_F(SaveScreenTest, EscapeOverAHotRowUnhotsItThenCancels) {
  rec_.script = [](int32_t poll) {
    if (poll == 2) Mouse(kRowX, RowY(3));
    if (poll == 4) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
  EXPECT_EQ(rec_.sounds, (std::vector<int32_t>{engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_CANCEL}));
}

// A hot row that a repaint finds unusable stops being hot without a sound:
// after a save the page's list picture is gone, so no row can be chosen
// (and Enter then chooses none).
TEST_F(SaveScreenTest, AHotRowARepaintMakesUnusableGoesQuietly) {
  rec_.duringQuestion = [] { ASSERT_TRUE(plat::FileDelete("Q:\\GRAPHIC\\ZD\\ZD0200.BMP")); };
  rec_.script = [](int32_t poll) {
    if (poll == 2) Mouse(kRowX, RowY(1));  // slot 1
    if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);
    if (poll == 6) Key(engine::VK_RETURN);
    if (poll == 9) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
  EXPECT_EQ(rec_.made, std::vector<int32_t>{1});
  EXPECT_EQ(rec_.questions.size(), 1u);
  EXPECT_EQ(rec_.sounds, (std::vector<int32_t>{engine::SYSSE_HOT, engine::SYSSE_DECIDE, engine::SYSSE_CANCEL}));
}

// "Nothing to save" is a note through the screens' box service.
TEST_F(SaveScreenTest, NothingToSaveIsANoteThroughTheScreensBox) {
  static std::vector<std::string> notes;
  notes.clear();
  ScreenServices table = kServices;
  table.infoBox = [](plat::Hwnd, const char* text) { notes.push_back(plat::SjisToUtf8(text)); };
  ScreenServiceTable = &table;
  SavePointReset();
  rec_.script = [](int32_t poll) {
    if (poll == 2) Key(engine::VK_TAB);  // row 0
    if (poll == 3) Key(engine::VK_RETURN);
    if (poll == 6) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(SaveLoadScreen(0, 0, 1, 0, 0), 0);
  EXPECT_EQ(notes, std::vector<std::string>{"保存できるデータがありません。"});
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
  EXPECT_TRUE(rec_.questions.empty());
  ExpectNoSave();
  ScreenServiceTable = &kServices;
}

// The list's layout gives the rows' and the page buttons' places, images
// and hit areas as the screen lays them down.
TEST(SaveScreenLayout, ButtonsAndHitAreasComeFromTheList) {
  const struct {
    int32_t picture;
    ButtonPlace place;
    ButtonSource disabled, normal, hot;
    engine::Rect hit;
  } want[kSaveScreenButtons] = {
      {211, {0, 59, 800, 98}, {-1, -1}, {-1, -1}, {0, 0}, {142, 67, 657, 150}},
      {211, {0, 156, 800, 98}, {-1, -1}, {-1, -1}, {0, 98}, {142, 164, 657, 247}},
      {211, {0, 253, 800, 98}, {-1, -1}, {-1, -1}, {0, 196}, {142, 261, 657, 344}},
      {211, {0, 350, 800, 98}, {-1, -1}, {-1, -1}, {0, 294}, {142, 358, 657, 441}},
      {211, {0, 447, 800, 98}, {-1, -1}, {-1, -1}, {0, 392}, {142, 455, 657, 538}},
      {210, {359, 28, 94, 36}, {0, 0}, {0, 72}, {0, 144}, {142, 0, 657, 64}},
      {210, {359, 542, 94, 36}, {0, 36}, {0, 108}, {0, 180}, {142, 542, 657, 600}},
  };
  auto same = [](const ButtonSource& a, const ButtonSource& b) { return a.x == b.x && a.y == b.y; };
  for (int32_t b = 0; b < kSaveScreenButtons; ++b) {
    SCOPED_TRACE(b);
    const ButtonTemplate& t = SaveScreenButtons[static_cast<size_t>(b)];
    const auto& w = want[b];
    EXPECT_EQ(t.picture, w.picture);
    EXPECT_EQ((std::vector<int32_t>{t.place.x, t.place.y, t.place.width, t.place.height}),
              (std::vector<int32_t>{w.place.x, w.place.y, w.place.width, w.place.height}));
    EXPECT_TRUE(same(t.disabled, w.disabled));
    EXPECT_TRUE(same(t.normal, w.normal));
    EXPECT_TRUE(same(t.hot, w.hot));
    const engine::Rect& r = SaveScreenHitRects[static_cast<size_t>(b)];
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int32_t>{w.hit.left, w.hit.top, w.hit.right, w.hit.bottom}));
  }
}

// ---- what a row shows -------------------------------------------------------

// Digit pictures whose cell d is one colour of its own, so a number drawn
// from them reads back from the stage.
uint32_t DigitColour(int32_t d) { return 0x102030u * static_cast<uint32_t>(d + 1); }

class SaveRowTest : public SaveScreenTest {
 protected:
  void SetUp() override {
    SaveScreenTest::SetUp();
    gametest::Stage800(stage_, heads_, base_);
    for (auto [n, w, h] : {std::tuple{220, 16, 17}, {221, 10, 13}, {222, 16, 19}})
      Put("ZD/ZD0" + std::to_string(n) + ".BMP",
          enginetest::Bmp24(w, 10 * h, [h = h](int32_t, int32_t y) { return DigitColour(y / h); }));
  }
  // The number drawn from digit cells of w x h at x, x + step, ...
  std::string Digits(int32_t x, int32_t y, int32_t step, int32_t w, int32_t h, int32_t count) {
    std::string s;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t c = Pixel(x + i * step + w / 2, y + h / 2);
      int32_t d = 0;
      while (d < 10 && DigitColour(d) != c) ++d;
      s += d < 10 ? static_cast<char>('0' + d) : '?';
    }
    return s;
  }
  static std::string Two(int32_t v) {
    return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
  }
  // Pixels of the title's place on row k (right of the slot number's last
  // column) that are not the list picture's.
  int32_t TitleInk(int32_t k) {
    int32_t n = 0;
    const int32_t t = 67 + 97 * k;
    for (int32_t y = t + 6; y < t + 40; ++y)
      for (int32_t x = 178; x < 653; ++x) n += Pixel(x, y) != kLoadListPicture;
    return n;
  }
};

TEST_F(SaveRowTest, ARowShowsItsSlotTitleDateAndPlayTime) {
  Used(6, "A", 1234, 5, 9);  // page 2, row 1; hours above 99 show their last two digits
  SaveSlotListing l;
  ASSERT_EQ(SaveSlotListingGet(0, 6, l), 1);
  SaveScreenCtx c;
  ASSERT_EQ(SaveScreenInit(0, &c), 1);
  uint8_t usable[kSaveScreenButtons] = {};
  {
    engine::ObjStageGuard g;
    SaveListPaint(0, &c, nullptr, 0, 5, usable);
  }
  engine::StageCompose();
  EXPECT_EQ((std::vector<uint8_t>(usable, usable + 5)), (std::vector<uint8_t>{0, 1, 0, 0, 0}));
  const int32_t t = 67 + 97;
  EXPECT_EQ(Digits(146, t + 3, 16, 16, 17, 2), "07");
  EXPECT_EQ(Digits(146, t + 3 + 97, 16, 16, 17, 2), "08");  // an empty slot keeps its number
  EXPECT_EQ(Digits(232, t + 65, 10, 10, 13, 4), std::to_string(l.year));
  const int32_t at[5] = {277, 302, 334, 360, 386}, v[5] = {l.month, l.day, l.hour, l.minute, l.second};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Digits(at[i], t + 65, 10, 10, 13, 2), Two(v[i])) << i;
  EXPECT_EQ(Digits(527, t + 58, 18, 16, 19, 2), "34");
  EXPECT_EQ(Digits(572, t + 58, 18, 16, 19, 2), "05");
  EXPECT_EQ(Digits(616, t + 58, 18, 16, 19, 2), "09");
  // The title is drawn on its row only; an empty slot shows no date.
  EXPECT_GT(TitleInk(1), 0);
  EXPECT_EQ(TitleInk(2), 0);
  EXPECT_EQ(Pixel(232 + 5, t + 97 + 65 + 6), kLoadListPicture);
  {
    engine::ObjStageGuard g;
    ScreenPartsRelease(c.parts);
  }
}

// ---- the question box -----------------------------------------------------

// The question box over a page of the save screen, its windows placed as the
// game's notification procedure places them (in front of the dimming box).
class YesNoBoxTest : public SaveScreenTest {
 protected:
  void SetUp() override {
    SaveScreenTest::SetUp();
    gametest::Stage800(stage_, heads_, base_);
    font_ = MakeFont(16);
    engine::SysFont = font_;
    exec::ExMessageStyleReset();
    ASSERT_EQ(SaveScreenInit(0, &c_), 1);
    uint8_t usable[kSaveScreenButtons] = {};
    {
      engine::ObjStageGuard g;
      SaveListPaint(0, &c_, nullptr, 1, 0, usable);
    }
    engine::StageCompose();
    engine::MessageFlowInit();
    box_ = this;
    engine::NotifyHook = Notify;
  }
  void TearDown() override {
    engine::NotifyHook = nullptr;
    {
      engine::ObjStageGuard g;
      ScreenPartsRelease(c_.parts);
    }
    engine::SysFont = nullptr;
    engine::MessageTempFontFree(font_);
    box_ = nullptr;
    SaveScreenTest::TearDown();
  }
  static uint32_t Notify(plat::Hwnd, uint32_t id, uint32_t code, intptr_t info) {
    if (code == engine::NOTIFY_MESSAGE_CREATE) {
      const engine::MessageWindow* w = engine::MessageSlotGet(id);
      const auto* place = reinterpret_cast<const int32_t*>(info);
      if (w && place) MessageFramePaint(0, id, w->kind, place[0], place[1], place[2], place[3]);
      return 1;
    }
    if (code != engine::NOTIFY_CHOICE_POLL) return 0;
    engine::StageCompose();
    box_->onPoll_();
    return 1;  // the question ends unanswered
  }
  // White (text) pixels in the stage rows top..bottom.
  int32_t Ink(int32_t top, int32_t bottom) {
    int32_t n = 0;
    for (int32_t y = top; y < bottom; ++y)
      for (int32_t x = 0; x < gametest::kStageW; ++x) n += Pixel(x, y) == 0xFFFFFF;
    return n;
  }

  static inline YesNoBoxTest* box_ = nullptr;
  std::function<void()> onPoll_;
  gfx::GlyphFont* font_ = nullptr;
  SaveScreenCtx c_;
};

constexpr uint32_t kList = kSaveListPicture, kHalf = kSaveListPicture / 2, kQuarter = kSaveListPicture / 4;

TEST_F(YesNoBoxTest, TheQuestionAndItsAnswersStandUndimmedOverTheDimmedPage) {
  const std::string q = base::SjisLiteral("データを保存しますか？");
  int32_t questionInk = -1, answerInk = -1;
  uint32_t corner = 0;
  onPoll_ = [&] {
    // The question in the middle of the lower half, 16 pixels high; the
    // answers in the middle of the stage, above it.
    const int32_t y = 300 + (300 - 16) / 2;
    questionInk = Ink(y, y + 16);
    answerInk = Ink(300 - 32, y);
    corner = Pixel(5, 5);
  };
  EXPECT_EQ(YesNoBox(0, q.c_str()), 0);
  EXPECT_GT(questionInk, 0);
  EXPECT_GT(answerInk, 0);
  EXPECT_EQ(corner, kHalf);
  EXPECT_EQ(Pixel(5, 5), kList);  // the page is bright again
}

// Each question dims the stage with a layer of its own, so a question asked
// while another is open dims it once more, and both leave the page as it was.
TEST_F(YesNoBoxTest, AQuestionInsideAQuestionHasItsOwnDimmingLayer) {
  const std::string q = base::SjisLiteral("データを保存しますか？");
  std::vector<uint32_t> corners;
  onPoll_ = [&] {
    corners.push_back(Pixel(5, 5));
    if (corners.size() == 1) {
      EXPECT_EQ(YesNoBox(0, q.c_str()), 0);
      engine::StageCompose();
      corners.push_back(Pixel(5, 5));
    }
  };
  EXPECT_EQ(YesNoBox(0, q.c_str()), 0);
  EXPECT_EQ(corners, (std::vector<uint32_t>{kHalf, kQuarter, kHalf}));
  EXPECT_EQ(Pixel(5, 5), kList);
}

}  // namespace
}  // namespace game
