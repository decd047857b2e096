// The debug dialog over a VM with a 100-byte common area, through the
// headless dialog back end.
#include "engine/debugdlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/bytes.h"
#include "engine/debuglog.h"
#include "engine/dialogs.h"
#include "engine/hooks.h"
#include "engine/keys.h"
#include "engine/restable.h"
#include "engine/sysstate.h"
#include "engine/wndproc.h"
#include "fixture.h"
#include "platform/dialog.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "scn/loader.h"
#include "scn/run.h"
#include "scn/state.h"
#include "support/gameconfig.h"

namespace {

namespace hl = plat::headless;
using namespace engine;

constexpr plat::Hwnd kWnd = 0x66;

// ScnInit takes a command handler; these tests run no script and only use the VM's data area, so
// it does nothing.
int32_t NoCommands(intptr_t, int32_t, int32_t, scn::ScnOperand*, int32_t*) { return 0; }

// Gives each test a VM whose 100 data bytes can be seen as 800 bits, 100 bytes or 25 words. Two
// values are planted, word 1 and byte 8. The script given to DialogScript runs while the dialog is
// open, and area_ shows afterwards what reached the VM.
class DebugDialogTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::DialogReset();
    hl::DialogRecordsClear();
    hl::DialogScriptClear();
    DialogsInstall();
    qztest::ConfigChange([&](engine::GameConfig& config) { config.title = "T"; });
    ASSERT_EQ(scn::ScnInit(-1, 100, 2, NoCommands), 1);
    ASSERT_NE(scn::ScnDataArea(), nullptr);
    // This points at the VM's own bytes and not at a copy, so reading it after the dialog shows
    // just what OK wrote back.
    area_ = scn::ScnDataArea();
    std::memset(area_, 0, 100);
    base::Put32(area_ + 4, static_cast<uint32_t>(7));  // word 1
    // Byte 8 starts at bit 64, and 0x05 is binary 101, hence bits 64 and 66. The same byte is the
    // lowest of word 2, which therefore reads as 5.
    area_[8] = 0x05;                                   // bits 64 and 66
  }
  void TearDown() override {
    scn::ScnTerm();
    plat::DialogReset();
    qztest::ConfigChange([&](engine::GameConfig& config) { config.title.clear(); });
    EngineTest::TearDown();
  }
  static std::string Text(plat::Hwnd d, int32_t id) { return plat::DialogItemText(d, id); }
  // Returns the dialog's result: 1 when it was closed with OK, 0 on Cancel or when it could not
  // open.
  static intptr_t Open() { return DialogOpen(IDD_DEBUG, kWnd, 1, DebugDialogProc); }
  uint8_t* area_ = nullptr;
};

// --- Parsers and the base-2 format ---

TEST(DebugParse, AcceptsOnlyWhatFitsTheRadix) {
  // The value counts only where ok is 1. The limits are those of 32 bits: 32 binary ones or eight
  // F digits give -1, while a decimal number must fit a signed int, so 2147483648 is refused
  // though 2147483647 passes. Eleven decimal digits are refused even when the value is just 1.
  struct Case {
    int32_t (*parse)(const char*, int32_t*);
    const char* text;
    int32_t ok;
    int32_t value;
  } cases[] = {
      {DebugBinParse, "0", 1, 0},
      {DebugBinParse, "101", 1, 5},
      {DebugBinParse, "11111111111111111111111111111111", 1, -1},
      {DebugBinParse, "111111111111111111111111111111111", 0, 0},  // 33 digits
      {DebugBinParse, "2", 0, 0},
      {DebugBinParse, "", 0, 0},
      {DebugBinParse, "1 ", 0, 0},
      {DebugDecParse, "-5", 1, -5},
      {DebugDecParse, "+12", 1, 12},
      {DebugDecParse, "2147483647", 1, 2147483647},
      {DebugDecParse, "-2147483648", 1, INT32_MIN},
      {DebugDecParse, "2147483648", 0, 0},
      {DebugDecParse, "9999999999", 0, 0},
      {DebugDecParse, "00000000001", 0, 0},  // 11 digits
      {DebugDecParse, "12a", 0, 0},
      {DebugDecParse, "-", 0, 0},
      {DebugDecParse, "", 0, 0},
      {DebugHexParse, "ff", 1, 255},
      {DebugHexParse, "FFFFFFFF", 1, -1},
      {DebugHexParse, "7fffffff", 1, INT32_MAX},
      {DebugHexParse, "123456789", 0, 0},  // nine digits
      {DebugHexParse, "0x1", 0, 0},
      {DebugHexParse, "g", 0, 0},
      {DebugHexParse, "", 0, 0},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(c.parse(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(DebugParse, BinFormat) {
  // Room for 32 digits and the terminator, the longest text the format makes.
  char out[33];
  DebugBinFormat(0, 0, out);
  EXPECT_STREQ(out, "0");
  DebugBinFormat(0, 5, out);
  EXPECT_STREQ(out, "101");
  // A first argument of 1 pads with zeros to the full 32 digits; with 0 the leading zeros are
  // dropped, but the value 0 still gives one digit.
  DebugBinFormat(1, 5, out);
  EXPECT_STREQ(out, "00000000000000000000000000000101");
  DebugBinFormat(0, 0x80000000u, out);
  EXPECT_STREQ(out, "10000000000000000000000000000000");
}

// --- The dialog ---

TEST_F(DebugDialogTest, OpensWithWordsInDecimalAndCountsPages) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       // The dialog starts with kind 2, words, and radix 1, decimal. The kind is
                       // an offset from IDC_DEBUG_KIND and the radix one from IDC_DEBUG_RADIX,
                       // just as a row number is added to the id of its column.
                       EXPECT_EQ(plat::ButtonChecked(d, IDC_DEBUG_KIND + 2), 1);
                       EXPECT_EQ(plat::ButtonChecked(d, IDC_DEBUG_RADIX + 1), 1);
                       EXPECT_EQ(Text(d, IDC_DEBUG_LABEL + 1), "_l( 0x0001 )");
                       // A row shows the VM's value, the editable copy and a mark when the two
                       // differ. Nothing has been typed yet, so both read 7 and the mark is empty.
                       EXPECT_EQ(Text(d, IDC_DEBUG_CURRENT + 1), "7");
                       EXPECT_EQ(Text(d, IDC_DEBUG_EDIT + 1), "7");
                       EXPECT_EQ(Text(d, IDC_DEBUG_DIFF + 1), "");
                       plat::Hwnd sb = plat::DialogItem(d, IDC_DEBUG_SCROLL);
                       int32_t lo = -1, hi = -1;
                       plat::ControlRange(sb, lo, hi);
                       // A page has 16 rows: 100 bytes are 25 words, which need two pages, so the
                       // scroll bar runs from 0 to 1.
                       EXPECT_EQ(hi, 1);  // 25 words, 2 pages
                       // Page 1 holds words 16..24: rows 9..15 are empty and disabled.
                       hl::DialogScroll(d, IDC_DEBUG_SCROLL, plat::SB_CODE_LINEDOWN, 0);
                       EXPECT_EQ(plat::ControlPos(sb), 1);
                       // Row 8 of page 1 is word 16 + 8 = 24, or 0x0018, the last one in the area.
                       EXPECT_EQ(Text(d, IDC_DEBUG_LABEL + 8), "_l( 0x0018 )");
                       EXPECT_EQ(Text(d, IDC_DEBUG_LABEL + 9), "");
                       EXPECT_FALSE(plat::ControlEnabled(plat::DialogItem(d, IDC_DEBUG_EDIT + 9)));
                       hl::DialogScroll(d, IDC_DEBUG_SCROLL, plat::SB_CODE_PAGEDOWN, 0);
                       EXPECT_EQ(plat::ControlPos(sb), 1);  // kept within the last page
                       hl::DialogScroll(d, IDC_DEBUG_SCROLL, plat::SB_THUMBTRACK, 500);
                       EXPECT_EQ(plat::ControlPos(sb), 1);
                       hl::DialogScroll(d, IDC_DEBUG_SCROLL, plat::SB_CODE_TOP, 0);
                       EXPECT_EQ(plat::ControlPos(sb), 0);
                       // Bits: 800 items in 50 pages.
                       hl::DialogPress(d, IDC_DEBUG_KIND);
                       plat::ControlRange(sb, lo, hi);
                       // 100 bytes hold 800 bits, and 800 / 16 is 50 pages, numbered 0 to 49.
                       EXPECT_EQ(hi, 49);
                       EXPECT_EQ(Text(d, IDC_DEBUG_LABEL), "_f( 0x0000 )");
                       hl::DialogScroll(d, IDC_DEBUG_SCROLL, plat::SB_CODE_BOTTOM, 0);
                       EXPECT_EQ(plat::ControlPos(sb), 49);
                       hl::DialogScroll(d, IDC_DEBUG_SCROLL, plat::SB_THUMBPOSITION, 4);  // bits 64..79
                       // Page 4 starts at bit 4 * 16 = 64, or 0x0040, the lowest bit of byte 8. It
                       // is set in 0x05 and the next one is not.
                       EXPECT_EQ(Text(d, IDC_DEBUG_LABEL + 0), "_f( 0x0040 )");
                       EXPECT_EQ(Text(d, IDC_DEBUG_CURRENT + 0), "1");
                       EXPECT_EQ(Text(d, IDC_DEBUG_CURRENT + 1), "0");
                       EXPECT_EQ(plat::DialogTimerInterval(d, DEBUG_TIMER_ID), DEBUG_TIMER_MS);
                       hl::DialogPress(d, plat::IDCANCEL);
                     },
                     0}});
  EXPECT_EQ(Open(), 0);
}

TEST_F(DebugDialogTest, RadixChangesTheTextsNotTheValues) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       hl::DialogPress(d, IDC_DEBUG_KIND);  // bits
                       hl::DialogScroll(d, IDC_DEBUG_SCROLL, plat::SB_THUMBPOSITION, 4);
                       EXPECT_EQ(Text(d, IDC_DEBUG_CURRENT + 0), "1");
                       EXPECT_EQ(Text(d, IDC_DEBUG_CURRENT + 2), "1");
                       hl::DialogPress(d, IDC_DEBUG_RADIX);  // base 2
                       // In base 2 the current value is padded to 32 digits while the edit field
                       // keeps the short form.
                       EXPECT_EQ(Text(d, IDC_DEBUG_CURRENT + 0), "00000000000000000000000000000001");
                       EXPECT_EQ(Text(d, IDC_DEBUG_EDIT + 1), "0");
                       hl::DialogPress(d, IDC_DEBUG_KIND + 2);   // words, page 0
                       hl::DialogPress(d, IDC_DEBUG_RADIX + 2);  // hexadecimal
                       // The current column carries a 0x prefix, but the edit field stays bare:
                       // the hexadecimal parser refuses "0x1", so a prefixed text could not be
                       // read back.
                       EXPECT_EQ(Text(d, IDC_DEBUG_CURRENT + 1), "0x00000007");
                       EXPECT_EQ(Text(d, IDC_DEBUG_EDIT + 2), "5");
                       EXPECT_EQ(Text(d, IDC_DEBUG_LABEL + 2), "_l( 0x0002 )");
                       hl::DialogPress(d, IDC_DEBUG_KIND + 1);  // bytes
                       EXPECT_EQ(Text(d, IDC_DEBUG_LABEL + 8), "_c( 0x0008 )");
                       EXPECT_EQ(Text(d, IDC_DEBUG_EDIT + 8), "5");
                       hl::DialogPress(d, plat::IDOK);
                     },
                     0}});
  EXPECT_EQ(Open(), 1);
  // Changing kind and radix has only redrawn the rows, so OK writes back the same bytes.
  EXPECT_EQ(base::GetI32(area_ + 4), 7);
  EXPECT_EQ(area_[8], 0x05);
}

// Typing changes the dialog's copy alone. The kinds are views of that one copy, so edits made as
// words, bytes and bits all have to be there together when OK writes it to the VM.
TEST_F(DebugDialogTest, EditsGoToTheCopyAndOnlyOkWritesThemBack) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       // Kind 2: -5 is stored as it is, and marked as differing.
                       hl::DialogType(d, IDC_DEBUG_EDIT + 1, "-5");
                       EXPECT_EQ(Text(d, IDC_DEBUG_EDIT + 1), "-5");
                       EXPECT_EQ(Text(d, IDC_DEBUG_DIFF + 1), "!");
                       EXPECT_EQ(Text(d, IDC_DEBUG_CURRENT + 1), "7");
                       // Kind 3: a negative value is stored as 0.
                       hl::DialogPress(d, IDC_DEBUG_KIND + 3);
                       EXPECT_EQ(Text(d, IDC_DEBUG_LABEL + 1), "_u( 0x0001 )");
                       EXPECT_EQ(Text(d, IDC_DEBUG_EDIT + 1), "0");  // the copy's -5 shown as 0
                       hl::DialogType(d, IDC_DEBUG_EDIT + 3, "-5");
                       EXPECT_EQ(Text(d, IDC_DEBUG_EDIT + 3), "0");
                       EXPECT_EQ(Text(d, IDC_DEBUG_DIFF + 3), "");  // word 3 is 0 in the VM too
                       hl::DialogType(d, IDC_DEBUG_EDIT + 4, "300");
                       // Bytes keep the low byte; bits the lowest bit.
                       hl::DialogPress(d, IDC_DEBUG_KIND + 1);
                       // 258 is 0x102, so its low byte 2 is what a byte row stores.
                       hl::DialogType(d, IDC_DEBUG_EDIT + 0, "258");
                       EXPECT_EQ(Text(d, IDC_DEBUG_EDIT + 0), "2");
                       hl::DialogPress(d, IDC_DEBUG_KIND);
                       hl::DialogType(d, IDC_DEBUG_EDIT + 9, "3");  // bit 9 = byte 1 bit 1
                       // 3 is binary 11; a bit row keeps the lowest bit, 1.
                       EXPECT_EQ(Text(d, IDC_DEBUG_EDIT + 9), "1");
                       EXPECT_EQ(Text(d, IDC_DEBUG_DIFF + 9), "!");
                       hl::DialogPress(d, plat::IDOK);
                     },
                     0}});
  EXPECT_EQ(Open(), 1);
  // Byte 0 got its 2 from the byte row. Byte 1 got the same value from bit 9, which is bit 1 of
  // byte 1.
  EXPECT_EQ(area_[0], 2);
  EXPECT_EQ(area_[1], 2);
  // Still -5: kind 3 showed this word as 0 but did not store that, since only typing into a row
  // changes the copy.
  EXPECT_EQ(base::GetI32(area_ + 4), -5);
  EXPECT_EQ(base::GetI32(area_ + 12), 0);
  EXPECT_EQ(base::GetI32(area_ + 16), 300);
  EXPECT_EQ(area_[8], 0x05);
}

TEST_F(DebugDialogTest, CancelAndReloadDiscardEdits) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       hl::DialogType(d, IDC_DEBUG_EDIT + 1, "99");
                       // Reload fills the copy from the VM again, so the 99 and its mark both go
                       // and the dialog stays open.
                       hl::DialogPress(d, IDC_DEBUG_RELOAD);
                       EXPECT_EQ(Text(d, IDC_DEBUG_EDIT + 1), "7");
                       EXPECT_EQ(Text(d, IDC_DEBUG_DIFF + 1), "");
                       hl::DialogType(d, IDC_DEBUG_EDIT + 1, "98");
                       hl::DialogPress(d, plat::IDCANCEL);
                     },
                     0}});
  EXPECT_EQ(Open(), 0);
  EXPECT_EQ(base::GetI32(area_ + 4), 7);
  // The VM lock was given back.
  EXPECT_EQ(scn::ScnLockTimed(), 0u);
  scn::ScnUnlock(0);
}

TEST_F(DebugDialogTest, RefusedTextsShowTheBoxAndKeepTheCopy) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       hl::DialogType(d, IDC_DEBUG_EDIT + 1, "12a");
                       hl::DialogPress(d, IDC_DEBUG_RADIX);
                       // Each text breaks the radix in force at that point: a letter in decimal,
                       // the digit 2 in base 2, then nine and later 127 digits in hexadecimal.
                       hl::DialogType(d, IDC_DEBUG_EDIT + 1, "2");
                       hl::DialogPress(d, IDC_DEBUG_RADIX + 2);
                       hl::DialogType(d, IDC_DEBUG_EDIT + 1, "123456789");
                       hl::DialogType(d, IDC_DEBUG_EDIT + 1, std::string(200, '1'));  // cut to 127, still refused
                       // The focus is on the refused field when the box has closed, so the user
                       // can correct the text there.
                       EXPECT_EQ(plat::FocusGet(d), plat::DialogItem(d, IDC_DEBUG_EDIT + 1));
                       hl::DialogPress(d, plat::IDOK);
                     },
                     0}});
  // OK still works after a refusal. The copy was never changed, so the VM keeps its 7.
  EXPECT_EQ(Open(), 1);
  auto boxes = hl::BoxRecords();
  ASSERT_EQ(boxes.size(), 4u);
  for (const auto& b : boxes) {
    EXPECT_EQ(b.text, plat::Utf8ToSjis("入力値が異常です。"));
    EXPECT_EQ(b.caption, "T");
    EXPECT_EQ(b.style, plat::MB_ICONEXCLAMATION);
  }
  EXPECT_EQ(base::GetI32(area_ + 4), 7);
}

TEST_F(DebugDialogTest, CountsLogAndLists) {
  // The ring has to exist and the flag has to be set before the line is logged, so that the dialog
  // finds it when it opens.
  DebugLogRingCreate();
  SysFlags = SYSF_DEBUGLOG;
  DebugLogPut("first");
  // The slot tables are global. One bitmap and one sprite slot are filled by hand, and both are
  // cleared again after the dialog so that they do not show up in other tests.
  BitmapSlot& b = BitmapTable[3];
  b.refCount = 1;
  b.manageID = MANAGE_SCENARIO;
  b.flags = 0x10;
  std::strcpy(b.name, "BG01");
  SprtSlot& s = SprtTable[5];
  s.manageID = MANAGE_GAME;
  s.bitmapID = 0;
  s.node.rect = {10, 20, 110, 70};
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       EXPECT_EQ(Text(d, IDC_DEBUG_BITMAP_FREE), "128(0)");
                       EXPECT_EQ(Text(d, IDC_DEBUG_BITMAP_USED), "1");
                       EXPECT_EQ(Text(d, IDC_DEBUG_SPRT_FREE), "255(1)");
                       EXPECT_EQ(Text(d, IDC_DEBUG_SOUND_FREE), "32(0)");
                       EXPECT_EQ(Text(d, IDC_DEBUG_SOUND_USED), "0");
                       plat::Hwnd log = plat::DialogItem(d, IDC_DEBUG_LOG);
                       EXPECT_EQ(plat::ControlText(log), "first\r\n");
                       EXPECT_TRUE(plat::EditScrolledToEnd(log));
                       hl::DialogPress(d, IDC_DEBUG_LIST_BITMAP);
                       std::string t = plat::ControlText(log);
                       // The line gives the slot in decimal and hexadecimal, the manageID, the
                       // reference count in brackets, the flags and the name.
                       EXPECT_NE(t.find("  3(03):  4 ( 1) 0x00000010 [BG01]\r\n"), std::string::npos);
                       EXPECT_NE(t.find("127(7F):\r\n"), std::string::npos);
                       EXPECT_LT(t.find("127(7F)"), t.find("  0(00)"));  // from the last slot down
                       hl::DialogPress(d, IDC_DEBUG_LIST_SPRT);
                       t = plat::ControlText(log);
                       // The rectangle {10, 20, 110, 70} is listed as its corner 10,20 and its
                       // size: 110 - 10 = 100 wide and 70 - 20 = 50 high.
                       EXPECT_NE(t.find("  5(05):  3  10,20  ( 100,50  ) [,0x00000000]\r\n"), std::string::npos);
                       // Nothing new: the timer leaves the lists; a new line rebuilds the log.
                       hl::DialogTimerFire(d, DEBUG_TIMER_ID);
                       // The lists share one control with the log, so a timer tick must not
                       // overwrite a list the user is reading unless a line has been logged since.
                       EXPECT_EQ(plat::ControlText(log), t);
                       DebugLogPut("second");
                       hl::DialogTimerFire(d, DEBUG_TIMER_ID);
                       EXPECT_EQ(plat::ControlText(log), "first\r\nsecond\r\n");
                       hl::DialogPress(d, plat::IDCANCEL);
                     },
                     0}});
  Open();
  b = BitmapSlot{};
  s.manageID = 0;
  s.node.rect = {};
  SysFlags = 0;
  DebugLogRingFree();
}

TEST_F(DebugDialogTest, WithoutADataAreaTheDialogClosesAtOnce) {
  scn::ScnTerm();
  // The script would run only if the dialog stayed open, so reaching it is itself the failure.
  hl::DialogScript({{[](plat::Hwnd, intptr_t) { ADD_FAILURE() << "the dialog stayed open"; }, 0}});
  EXPECT_EQ(Open(), 0);
  // The lock is not held (a fresh VM can be made and locked).
  ASSERT_EQ(scn::ScnInit(-1, 100, 2, NoCommands), 1);
  // A lock still held from the refused dialog would make this timed lock return something other
  // than 0.
  EXPECT_EQ(scn::ScnLockTimed(), 0u);
  scn::ScnUnlock(0);
}

TEST_F(DebugDialogTest, F9OpensItThroughTheSlots) {
  // DialogsInstall in SetUp has filled these slots; the window procedure reaches the dialogs
  // through them, as the key press below shows.
  EXPECT_EQ(DialogOpenHook.load(), &DialogOpen);
  EXPECT_EQ(DebugDialogProcHook.load(), &DebugDialogProc);
  EXPECT_EQ(AboutDialogHook.load(), &AboutDialog);
  EXPECT_EQ(VolumeDialogHook.load(), &VolumeDialog);
  EXPECT_EQ(AutoWaitDialogHook.load(), &AutoWaitDialog);
  SysFlags = SYSF_DEBUG;
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       hl::DialogType(d, IDC_DEBUG_EDIT + 0, "42");
                       hl::DialogPress(d, plat::IDOK);
                     },
                     0}});
  // The dialog is modal, so the call returns only after the script has pressed OK; the area can be
  // checked right away.
  SysWndProc(kWnd, plat::WM_KEYDOWN, VK_F9, 1);
  SysFlags = 0;
  ASSERT_EQ(hl::DialogRecords().size(), 1u);
  EXPECT_EQ(hl::DialogRecords()[0].templ.id, IDD_DEBUG);
  EXPECT_EQ(base::GetI32(area_), 42);
  EXPECT_EQ(scn::ScnLockTimed(), 0u);
  scn::ScnUnlock(0);
  engine::EngineHooksReset();
}

}  // namespace
