// The dialog model and its scripted headless back end.
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/window.h"

namespace {

namespace hl = plat::headless;
using plat::ControlKind;

// Runs modal dialogs without a display. A test hands the headless back end a list of steps, and
// DialogRun then plays them against the open dialog until one ends it or the list runs out, which
// cancels it. The steps press, type, drag and send keys, and RecordingProc stores what the dialog
// procedure receives in g_seen, so messages, control state and result can be compared. The
// scripts, records, templates and the main queue are shared by the whole program, so the fixture
// clears them around each test. Font scaling, the file chooser and up-down acceleration are
// checked without that fixture.
struct Seen {
  uint32_t msg;
  intptr_t w, l;
};
// Global because the dialog procedure is a plain function with no test object to reach. Nested
// dialogs write here too. Tests clear it just before an action so that index 0 is the first
// message of that action.
std::vector<Seen> g_seen;

// The result tells which button ended the dialog: 77 for control 1, 5 for control 2, which is also
// the id that a cancel sends.
intptr_t RecordingProc(plat::Hwnd dlg, uint32_t msg, intptr_t w, intptr_t l) {
  g_seen.push_back({msg, w, l});
  // Only the low word, the control id, is compared, so any notification from control 1 ends the
  // dialog, whatever its code.
  if (msg == plat::WM_COMMAND && plat::LoWord(w) == 1) plat::DialogEnd(dlg, 77);
  if (msg == plat::WM_COMMAND && plat::LoWord(w) == 2) plat::DialogEnd(dlg, 5);
  return 0;
}

// Ignores Cancel: only OK ends it.
intptr_t StubbornProc(plat::Hwnd dlg, uint32_t msg, intptr_t w, intptr_t) {
  // Control 2 has no branch here, so a cancel leaves the dialog open and the caller of this
  // procedure has to end it by other means.
  if (msg == plat::WM_COMMAND && plat::LoWord(w) == 1) plat::DialogEnd(dlg, 1);
  return 0;
}

// Position and size matter only to the rectangle test, so the other controls are left as 10 x 10
// at the origin.
plat::ControlTemplate C(int32_t id, ControlKind k, int32_t x = 0, int32_t y = 0, int32_t w = 10, int32_t h = 10) {
  plat::ControlTemplate c;
  c.id = id, c.kind = k, c.x = x, c.y = y, c.w = w, c.h = h;
  return c;
}

// The tests address controls by these ids, and the template test counts eleven of them. A control
// added here changes that count.
plat::DialogTemplate Sample() {
  plat::DialogTemplate t;
  t.id = 42;
  t.title = "T";
  // 9 points at 96 dpi give a font 12 pixels high, a scale of 1, so template coordinates equal
  // pixels in the rectangle test.
  t.pointSize = 9;
  t.width = 200, t.height = 100;
  t.controls = {C(1, ControlKind::Button, 10, 80),
                C(2, ControlKind::Button, 60, 80),
                C(10, ControlKind::Trackbar, 10, 10, 100, 20),
                C(11, ControlKind::Edit),
                C(12, ControlKind::Check),
                C(20, ControlKind::Radio),
                C(21, ControlKind::Radio),
                C(22, ControlKind::Radio),
                C(30, ControlKind::ListBox),
                C(31, ControlKind::ScrollBar),
                C(32, ControlKind::UpDown)};
  // Index 3 is the edit with id 11, so the order of the list above matters. The limit counts
  // bytes, not characters.
  t.controls[3].textLimit = 5;
  return t;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::MainReset();
    plat::DialogReset();
    hl::DialogRecordsClear();
    hl::DialogScriptClear();
    g_seen.clear();
  }
  void TearDown() override {
    // Reset again here because the suites further down do not use this fixture and would meet
    // whatever a test left behind.
    plat::DialogReset();
    plat::MainReset();
  }
};

TEST_F(DialogTest, TemplatesAreFoundByIdAndReplaced) {
  plat::DialogTemplate out;
  EXPECT_FALSE(plat::DialogTemplateFind(42, out));
  plat::DialogTemplateAdd(Sample());
  ASSERT_TRUE(plat::DialogTemplateFind(42, out));
  EXPECT_EQ(out.controls.size(), 11u);
  plat::DialogTemplate t = Sample();
  t.title = "U";
  // Adding a second template with id 42 replaces the first, so one removal is enough to make the
  // id unknown again.
  plat::DialogTemplateAdd(t);
  ASSERT_TRUE(plat::DialogTemplateFind(42, out));
  EXPECT_EQ(out.title, "U");
  plat::DialogTemplateRemove(42);
  EXPECT_FALSE(plat::DialogTemplateFind(42, out));
}

TEST_F(DialogTest, WithoutRunnerADialogGetsInitThenCancelThenDestroy) {
  plat::Backend noRunner = plat::HeadlessBackend();
  // Works on a copy of the record, so the headless record itself keeps its runner and can be
  // installed again below.
  noRunner.dialog.run = nullptr;
  plat::BackendInstall(noRunner);
  // With nothing to run it, the dialog is cancelled straight after its init message: RecordingProc
  // sees control 2 and ends it with 5. The 1234 arrives as lParam of WM_INITDIALOG.
  EXPECT_EQ(plat::DialogRun(Sample(), 0, RecordingProc, 1234), 5);
  // Put back before the first ASSERT, which could leave the test early and let later tests run
  // without a runner.
  plat::BackendInstall(plat::HeadlessBackend());
  EXPECT_TRUE(hl::DialogRecords().empty());
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0].msg, plat::WM_INITDIALOG);
  EXPECT_EQ(g_seen[0].l, 1234);
  EXPECT_EQ(g_seen[1].msg, plat::WM_COMMAND);
  EXPECT_EQ(plat::LoWord(g_seen[1].w), 2u);
  EXPECT_EQ(g_seen[2].msg, plat::WM_DESTROY);
  EXPECT_TRUE(plat::DialogsOpen().empty());
}

TEST_F(DialogTest, ScriptedPressEndsWithTheResultAndIsRecorded) {
  // The press on control 1 ends the dialog inside the first step, so the second step must be
  // dropped. It fails the test if it is reached.
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       EXPECT_TRUE(plat::IsDialog(d));
                       EXPECT_EQ(plat::DialogsOpen().size(), 1u);
                       plat::DialogItemTextSet(d, 11, "abc");
                       EXPECT_TRUE(hl::DialogPress(d, 1));
                     },
                     0},
                    {[](plat::Hwnd, intptr_t) { ADD_FAILURE() << "runs after the end"; }, 0}});
  EXPECT_EQ(plat::DialogRun(Sample(), 99, RecordingProc, 0), 77);
  auto recs = hl::DialogRecords();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].templ.id, 42);
  EXPECT_EQ(recs[0].parent, 99);
  EXPECT_EQ(recs[0].result, 77);
  // The record keeps the control states from the end of the run, so the text can still be read
  // when the dialog is gone.
  const plat::ControlState* e = hl::DialogRecordControl(recs[0], 11);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text, "abc");
}

TEST_F(DialogTest, AnUnfinishedScriptCancelsAndAStubbornDialogEndsWithZero) {
  // An empty list cancels at once. RecordingProc answers that with 5; StubbornProc ignores it, and
  // the dialog is then ended from outside with 0, or DialogRun would not return.
  hl::DialogScript({});
  EXPECT_EQ(plat::DialogRun(Sample(), 0, RecordingProc, 0), 5);
  hl::DialogScript({});
  EXPECT_EQ(plat::DialogRun(Sample(), 0, StubbornProc, 0), 0);
  EXPECT_EQ(hl::DialogRecords().size(), 2u);
}

TEST_F(DialogTest, RangesKeepPositionsInside) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       plat::Hwnd tb = plat::DialogItem(d, 10);
                       // The range travels in one lParam, minimum in the low word and maximum in
                       // the high word: 0 to 15.
                       plat::ControlSend(tb, plat::TBM_SETRANGE, 0, plat::MakeLong(0, 15));
                       // 40 lies above the range and is stored as 15; the -3 below becomes 0.
                       plat::ControlSend(tb, plat::TBM_SETPOS, 1, 40);
                       EXPECT_EQ(plat::ControlSend(tb, plat::TBM_GETPOS, 0, 0), 15);
                       plat::ControlSend(tb, plat::TBM_SETPOS, 1, -3);
                       EXPECT_EQ(plat::ControlPos(tb), 0);
                       // A maximum below the minimum is refused. The valid range 3 to 8 that
                       // follows moves the position from 0 up to 3.
                       EXPECT_FALSE(plat::ControlRangeSet(tb, 5, 4));
                       EXPECT_TRUE(plat::ControlRangeSet(tb, 3, 8));
                       EXPECT_EQ(plat::ControlPos(tb), 3);
                       EXPECT_FALSE(plat::ControlRangeSet(plat::DialogItem(d, 11), 0, 1));  // an edit has none
                       // A drag beyond the end arrives as the last position.
                       g_seen.clear();
                       // 99 is cut to 8, the maximum set above, and the high word of the tracking
                       // message carries that value. lParam holds the trackbar's handle.
                       EXPECT_TRUE(hl::DialogDrag(d, 10, 99));
                       // An ASSERT leaves just this step, not the test. The script then runs out
                       // and cancels the dialog, so DialogRun still returns.
                       ASSERT_EQ(g_seen.size(), 3u);
                       EXPECT_EQ(plat::LoWord(g_seen[0].w), plat::SB_THUMBTRACK);
                       EXPECT_EQ(plat::HiWord(g_seen[0].w), 8u);
                       EXPECT_EQ(g_seen[0].l, tb);
                       EXPECT_EQ(plat::LoWord(g_seen[2].w), plat::SB_ENDSCROLL);
                       EXPECT_TRUE(hl::DialogPress(d, 1));
                     },
                     0}});
  plat::DialogRun(Sample(), 0, RecordingProc, 0);
}

TEST_F(DialogTest, TrackbarKeysAndSubclassing) {
  // Static so that the replacement procedure below, a lambda without captures, can reach it. It
  // keeps its value between runs of the test, hence the separate reset.
  static plat::WindowProc s_old;
  s_old = nullptr;
  hl::DialogScript(
      {{[](plat::Hwnd d, intptr_t) {
          plat::Hwnd tb = plat::DialogItem(d, 10);
          plat::ControlRangeSet(tb, 0, 15);
          plat::ControlPageSet(tb, 4);
          plat::ControlPosSet(tb, 7);
          struct Case {
            uint32_t vk;
            int32_t want;
            uint32_t code;
          } cases[] = {{plat::VKEY_UP, 6, plat::SB_CODE_LINEUP},    {plat::VKEY_DOWN, 7, plat::SB_CODE_LINEDOWN},
                       {plat::VKEY_PRIOR, 3, plat::SB_CODE_PAGEUP}, {plat::VKEY_NEXT, 7, plat::SB_CODE_PAGEDOWN},
                       {plat::VKEY_END, 15, plat::SB_CODE_BOTTOM},  {plat::VKEY_RIGHT, 15, plat::SB_CODE_LINEDOWN},
                       {plat::VKEY_HOME, 0, plat::SB_CODE_TOP}};
          // Each key starts from the position the one before it left, so the order of the cases
          // counts: from 7 to 6, 7, then a page of 4 down to 3, back to 7, 15, 15 and 0.
          for (const Case& c : cases) {
            g_seen.clear();
            EXPECT_TRUE(hl::DialogKey(d, 10, c.vk));
            EXPECT_EQ(plat::ControlPos(tb), c.want) << c.vk;
            // VKEY_RIGHT at 15 cannot move the position, yet it is reported with the same two
            // messages as a key that does.
            ASSERT_EQ(g_seen.size(), 2u);
            EXPECT_EQ(g_seen[0].msg, plat::WM_HSCROLL);
            EXPECT_EQ(plat::LoWord(g_seen[0].w), c.code);
            EXPECT_EQ(plat::LoWord(g_seen[1].w), plat::SB_ENDSCROLL);
          }
          // A replacement sees the keys first and hands them on.
          s_old = plat::ControlProcSet(tb, [](plat::Hwnd c, uint32_t m, intptr_t w, intptr_t l) -> intptr_t {
            if (m == plat::WM_KEYDOWN && w == plat::VKEY_UP) w = plat::VKEY_DOWN;
            return s_old(c, m, w, l);
          });
          EXPECT_EQ(s_old, plat::ControlDefaultProc);
          // The position is 0 after VKEY_HOME. Up turned into Down gives 1, while an unchanged Up
          // would have stayed at 0, so the result proves that the replacement ran first.
          hl::DialogKey(d, 10, plat::VKEY_UP);
          EXPECT_EQ(plat::ControlPos(tb), 1);
          // Up-down arrows: Up raises, reported with the position.
          plat::Hwnd ud = plat::DialogItem(d, 32);
          // Starts at the top of the range, so Up has nowhere to go and Down gives 2. g_seen is
          // cleared once before both keys, so its two entries are the total for the pair.
          plat::ControlRangeSet(ud, 0, 3);
          plat::ControlPosSet(ud, 3);
          g_seen.clear();
          hl::DialogKey(d, 32, plat::VKEY_UP);
          EXPECT_EQ(plat::ControlPos(ud), 3);
          hl::DialogKey(d, 32, plat::VKEY_DOWN);
          EXPECT_EQ(plat::ControlPos(ud), 2);
          ASSERT_EQ(g_seen.size(), 2u);
          EXPECT_EQ(g_seen[1].msg, plat::WM_VSCROLL);
          EXPECT_EQ(plat::HiWord(g_seen[1].w), 2u);
          hl::DialogPress(d, 1);
        },
        0}});
  plat::DialogRun(Sample(), 0, RecordingProc, 0);
}

TEST_F(DialogTest, TextsAreCutOnCharacterBoundaries) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       // An edit with a limit of 5 bytes keeps whole characters only.
                       plat::Hwnd e = plat::DialogItem(d, 11);
                       // Two letters and two 2-byte characters make 6 bytes. Cutting at 5 would
                       // split the last character, so 4 bytes stay.
                       plat::ControlTextSet(e, "ab\x82\xa0\x82\xa2");
                       EXPECT_EQ(plat::ControlText(e), "ab\x82\xa0");
                       // The getter's buffer size cuts the same way.
                       plat::Hwnd tb = plat::DialogItem(d, 30);
                       // A hex escape takes in every hex digit that follows it. The letters after
                       // it can stand in the same literal because x is not one.
                       plat::ControlTextSet(tb, "\x82\xa0\x82\xa2xyz");
                       // A size of 4 leaves 3 bytes for text beside the terminator, and the second
                       // character would need a fourth, so 2 bytes come back. A size of 0 sets no
                       // limit.
                       EXPECT_EQ(plat::ControlText(tb, 4), "\x82\xa0");
                       EXPECT_EQ(plat::ControlText(tb, 0), "\x82\xa0\x82\xa2xyz");
                       EXPECT_EQ(plat::DialogItemText(d, 999), "");
                       EXPECT_FALSE(plat::DialogItemTextSet(d, 999, "x"));
                       hl::DialogPress(d, 1);
                     },
                     0}});
  plat::DialogRun(Sample(), 0, RecordingProc, 0);
}

TEST_F(DialogTest, ChecksRadiosListsVisibilityAndFocus) {
  hl::DialogScript(
      {{[](plat::Hwnd d, intptr_t) {
          EXPECT_TRUE(hl::DialogPress(d, 12));
          EXPECT_EQ(plat::ButtonChecked(d, 12), 1);
          hl::DialogPress(d, 12);
          EXPECT_EQ(plat::ButtonChecked(d, 12), 0);
          plat::RadioCheck(d, 20, 22, 21);
          // The weights 1, 2 and 4 put the three buttons into one number: 2 means that 21 is
          // checked and both others are clear.
          EXPECT_EQ(plat::ButtonChecked(d, 20) + 2 * plat::ButtonChecked(d, 21) + 4 * plat::ButtonChecked(d, 22), 2);
          plat::Hwnd lb = plat::DialogItem(d, 30);
          EXPECT_EQ(plat::ListAdd(lb, "a"), 0);
          EXPECT_EQ(plat::ListAdd(lb, "b"), 1);
          // With two items the valid indexes are 0 and 1, so 2 is refused.
          EXPECT_FALSE(plat::ListSelSet(lb, 2));
          EXPECT_TRUE(plat::ListSelSet(lb, 1));
          EXPECT_EQ(plat::ListSel(lb), 1);
          // An edit has no list, which is answered with -1 rather than an index.
          EXPECT_EQ(plat::ListAdd(plat::DialogItem(d, 11), "x"), -1);
          plat::Hwnd ok = plat::DialogItem(d, 1);
          plat::ControlEnable(ok, false);
          EXPECT_FALSE(hl::DialogPress(d, 1));  // a disabled button cannot be pressed
          // Must come before the last press, which needs an enabled button to end the dialog with
          // 77.
          plat::ControlEnable(ok, true);
          plat::ControlShow(plat::DialogItem(d, 2), false);
          plat::FocusSet(ok);
          EXPECT_EQ(plat::FocusGet(d), ok);
          EXPECT_TRUE(hl::DialogPress(d, 1));
        },
        0}});
  plat::DialogRun(Sample(), 0, RecordingProc, 0);
  // at() throws when no dialog was recorded, where an index would read past the end of the vector.
  auto r = hl::DialogRecords().at(0);
  EXPECT_FALSE(hl::DialogRecordControl(r, 2)->visible);
  EXPECT_EQ(hl::DialogRecordControl(r, 30)->items, (std::vector<std::string>{"a", "b"}));
}

// Every setter that changes what a control shows counts one change, so a
// back end can leave a control alone while its count stays; storing what
// is there already, and reading, count nothing.
TEST_F(DialogTest, ChangesCountOnlyWhatAControlShowsDifferently) {
  hl::DialogScript(
      {{[](plat::Hwnd d, intptr_t) {
          // The cases run in order on one dialog and build on each other, so they cannot be moved
          // freely. The edit holds "ab" when "abcdefg" is cut to "abcde", one change; it is then
          // full, so appending "x" counts nothing. Setting the check to 5 counts nothing either,
          // as the button is already checked.
          struct Case {
            const char* name;
            int32_t id;
            void (*act)(plat::Hwnd d, plat::Hwnd c);
            // The increase this case alone must cause, not the total so far.
            uint32_t changes;
          } cases[] = {
              {"text", 11, [](plat::Hwnd, plat::Hwnd c) { plat::ControlTextSet(c, "ab"); }, 1},
              {"same text", 11, [](plat::Hwnd, plat::Hwnd c) { plat::ControlTextSet(c, "ab"); }, 0},
              {"text cut to the same", 11, [](plat::Hwnd, plat::Hwnd c) { plat::ControlTextSet(c, "abcdefg"); }, 1},
              {"append", 11, [](plat::Hwnd, plat::Hwnd c) { plat::EditAppend(c, "x"); }, 0},  // already full
              {"scroll to end", 11, [](plat::Hwnd, plat::Hwnd c) { plat::EditScrollToEnd(c); }, 1},
              {"check", 12, [](plat::Hwnd dd, plat::Hwnd) { plat::ButtonCheckSet(dd, 12, 1); }, 1},
              {"same check", 12, [](plat::Hwnd dd, plat::Hwnd) { plat::ButtonCheckSet(dd, 12, 5); }, 0},
              {"radio", 21, [](plat::Hwnd dd, plat::Hwnd) { plat::RadioCheck(dd, 20, 22, 21); }, 1},
              {"same radio", 21, [](plat::Hwnd dd, plat::Hwnd) { plat::RadioCheck(dd, 20, 22, 21); }, 0},
              {"list add", 30, [](plat::Hwnd, plat::Hwnd c) { plat::ListAdd(c, "a"), plat::ListAdd(c, "b"); }, 2},
              {"select", 30, [](plat::Hwnd, plat::Hwnd c) { plat::ListSelSet(c, 1); }, 1},
              {"same selection", 30, [](plat::Hwnd, plat::Hwnd c) { plat::ListSelSet(c, 1); }, 0},
              {"refused selection", 30, [](plat::Hwnd, plat::Hwnd c) { plat::ListSelSet(c, 9); }, 0},
              {"clear", 30, [](plat::Hwnd, plat::Hwnd c) { plat::ListClear(c); }, 2},  // items and selection
              {"clear empty", 30, [](plat::Hwnd, plat::Hwnd c) { plat::ListClear(c); }, 0},
              {"range", 10, [](plat::Hwnd, plat::Hwnd c) { plat::ControlRangeSet(c, 0, 15); }, 1},
              {"position", 10, [](plat::Hwnd, plat::Hwnd c) { plat::ControlSend(c, plat::TBM_SETPOS, 1, 4); }, 1},
              {"same position", 10, [](plat::Hwnd, plat::Hwnd c) { plat::ControlPosSet(c, 4); }, 0},
              {"key", 10, [](plat::Hwnd, plat::Hwnd c) { plat::ControlSend(c, plat::WM_KEYDOWN, plat::VKEY_RIGHT, 0); },
               1},
              {"key at the end", 10,
               [](plat::Hwnd, plat::Hwnd c) {
                 // The first key moves the position from 5 to 15 and counts once. The second finds
                 // it at 15 and counts nothing.
                 plat::ControlSend(c, plat::WM_KEYDOWN, plat::VKEY_END, 0),
                     plat::ControlSend(c, plat::WM_KEYDOWN, plat::VKEY_END, 0);
               },
               1},
              {"page", 31, [](plat::Hwnd, plat::Hwnd c) { plat::ControlPageSet(c, 7); }, 1},
              {"up-down base", 32, [](plat::Hwnd, plat::Hwnd c) { plat::UpDownBaseSet(c, 16); }, 1},
              {"hide", 2, [](plat::Hwnd, plat::Hwnd c) { plat::ControlShow(c, false); }, 1},
              {"hide again", 2, [](plat::Hwnd, plat::Hwnd c) { plat::ControlShow(c, false); }, 0},
              {"disable", 2, [](plat::Hwnd, plat::Hwnd c) { plat::ControlEnable(c, false); }, 1},
              {"move", 2, [](plat::Hwnd, plat::Hwnd c) { plat::WindowPosSet(c, 5, 6, 0, 0, plat::SWP_NOSIZE); }, 1},
              {"same place", 2, [](plat::Hwnd, plat::Hwnd c) { plat::WindowPosSet(c, 5, 6, 0, 0, plat::SWP_NOSIZE); },
               0},
              {"reads", 30,
               [](plat::Hwnd dd, plat::Hwnd c) {
                 plat::ControlState s;
                 plat::ControlStateGet(c, s), plat::ListItems(c), plat::ListSel(c), plat::ButtonChecked(dd, 12);
               },
               0},
              {"redraw", 30, [](plat::Hwnd, plat::Hwnd c) { plat::ControlRedraw(c); }, 0},  // its own count
          };
          for (const Case& c : cases) {
            plat::Hwnd ctl = plat::DialogItem(d, c.id);
            // Earlier cases have already raised the count of the same control, so only the
            // difference is compared.
            const uint32_t before = plat::ControlChanges(ctl);
            c.act(d, ctl);
            EXPECT_EQ(plat::ControlChanges(ctl) - before, c.changes) << c.name;
            plat::ControlState s;
            ASSERT_TRUE(plat::ControlStateGet(ctl, s));
            // The copied state must carry the same count, since a back end working from such a
            // copy compares that field.
            EXPECT_EQ(s.changes, plat::ControlChanges(ctl)) << c.name;
          }
          // Handle 0 names no control and reads as a count of zero.
          EXPECT_EQ(plat::ControlChanges(0), 0u);
          EXPECT_TRUE(hl::DialogPress(d, 1));
        },
        0}});
  plat::DialogRun(Sample(), 0, RecordingProc, 0);
}

TEST_F(DialogTest, RectanglesFollowTheParentAndSetWindowPos) {
  // The parent is just the number 7 with a rectangle attached. Handle 8 has none, so asking for
  // its rectangle fails further down.
  hl::WindowRectSet(7, {100, 50, 900, 650});
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       plat::WinRect r;
                       ASSERT_TRUE(plat::WindowRectGet(d, r));
                       // Centred over the 800 x 600 parent.
                       EXPECT_EQ(r, (plat::WinRect{400, 300, 600, 400}));
                       ASSERT_TRUE(plat::WindowRectGet(plat::DialogItem(d, 1), r));
                       // A control's rectangle is in screen coordinates: 400 + 10 and 300 + 80,
                       // with its size of 10 x 10.
                       EXPECT_EQ(r, (plat::WinRect{410, 380, 420, 390}));
                       // Each call changes one half of the rectangle. The zeros are ignored
                       // because of the flags: SWP_NOSIZE keeps 200 x 100 here, and SWP_NOMOVE
                       // keeps 5, 6 in the next call.
                       plat::WindowPosSet(d, 5, 6, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
                       plat::WindowPosSet(d, 0, 0, 200, 70, plat::SWP_NOMOVE);
                       plat::DialogClientScreenRect(d, r);
                       EXPECT_EQ(r, (plat::WinRect{5, 6, 205, 76}));
                       // A control is placed relative to its dialog, now at 5, 6, so 10, 50
                       // becomes 15, 56 on the screen.
                       plat::WindowPosSet(plat::DialogItem(d, 1), 10, 50, 0, 0, plat::SWP_NOSIZE);
                       plat::WindowRectGet(plat::DialogItem(d, 1), r);
                       EXPECT_EQ(r, (plat::WinRect{15, 56, 25, 66}));
                       EXPECT_FALSE(plat::WindowRectGet(8, r));
                       hl::DialogPress(d, 1);
                     },
                     0}});
  plat::DialogRun(Sample(), 7, RecordingProc, 0);
}

TEST_F(DialogTest, TimersFireOnlyWhileSetAndTheQueueIsServed) {
  static int s_posted;
  s_posted = 0;
  plat::WindowProcSet(nullptr, [](plat::Hwnd, uint32_t m, intptr_t, intptr_t) -> intptr_t {
    if (m == plat::WM_USER + 9) ++s_posted;
    return 0;
  });
  plat::MainThreadSet();
  // Posted before the dialog exists, so the message can reach the main window procedure only if
  // the dialog's own loop serves that queue.
  plat::PostMainMessage(plat::WM_USER + 9, 0, 0);
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       EXPECT_EQ(s_posted, 1);  // the main queue was served before the first step
                       EXPECT_FALSE(hl::DialogTimerFire(d, 3));
                       plat::DialogTimerSet(d, 3, 1000);
                       EXPECT_EQ(plat::DialogTimerInterval(d, 3), 1000u);
                       g_seen.clear();
                       // The script fires the timer itself, so no real second passes. Firing works
                       // only between the set and the kill.
                       EXPECT_TRUE(hl::DialogTimerFire(d, 3));
                       ASSERT_EQ(g_seen.size(), 1u);
                       EXPECT_EQ(g_seen[0].msg, plat::WM_TIMER);
                       EXPECT_EQ(g_seen[0].w, 3);
                       plat::DialogTimerKill(d, 3);
                       EXPECT_FALSE(hl::DialogTimerFire(d, 3));
                     },
                     0}});
  // No step presses a button here; the end of the script cancels the dialog.
  plat::DialogRun(Sample(), 0, RecordingProc, 0);
}

TEST_F(DialogTest, NestedDialogsAndTypedText) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       // Set from inside a running step, this script belongs to the next dialog to
                       // open, the inner one. The rest of the outer step goes on after it has
                       // closed.
                       hl::DialogScript({{[](plat::Hwnd inner, intptr_t) {
                                            EXPECT_EQ(plat::DialogsOpen().size(), 2u);
                                            hl::DialogPress(inner, 1);
                                          },
                                          0}});
                       EXPECT_EQ(plat::DialogRun(Sample(), d, RecordingProc, 0), 77);
                       // The inner dialog used the same procedure, so its messages are dropped
                       // before the typing is looked at.
                       g_seen.clear();
                       EXPECT_TRUE(hl::DialogType(d, 11, "hello world"));
                       // The typed text has 11 bytes and the limit is 5, which applies to typing
                       // as it does to setting the text.
                       EXPECT_EQ(plat::DialogItemText(d, 11), "hello");
                       ASSERT_FALSE(g_seen.empty());
                       EXPECT_EQ(plat::HiWord(g_seen.back().w), plat::EN_KILLFOCUS);
                       // The outer dialog ends through control 2, so its 5 cannot be mistaken for
                       // the inner 77.
                       hl::DialogPress(d, 2);
                     },
                     0}});
  EXPECT_EQ(plat::DialogRun(Sample(), 0, RecordingProc, 0), 5);
  EXPECT_EQ(hl::DialogRecords().size(), 2u);
}

TEST_F(DialogTest, DpiComesFromTheBackEnd) {
  EXPECT_EQ(plat::DisplayDpi(0), 96);
  hl::DpiSet(120);
  EXPECT_EQ(plat::DisplayDpi(0), 120);
  // Zero is not a usable resolution and reads back as 96.
  hl::DpiSet(0);
  EXPECT_EQ(plat::DisplayDpi(0), 96);
  // SetUp does not touch the resolution, so the test puts it back itself.
  hl::DpiSet(96);
}

}  // namespace

// Template coordinates are scaled by the dialog's font pixel height over 12:
// 9 points at 96 dpi (and the loader's 7 points at 120 dpi) keep the size.
TEST(DialogScaleTest, FollowsTheFontPixelHeight) {
  // The pixel height is points * dpi / 72, rounded, and at least 1: 7 * 120 / 72 = 11.67 gives 12.
  // At 16 pixels, 100 becomes 100 * 16 / 12 = 133; at the minimum of 1 it becomes 8.
  struct Case {
    int32_t point, dpi, pixels, scaled100;
  } cases[] = {{9, 96, 12, 100}, {7, 120, 12, 100}, {12, 96, 16, 133}, {9, 144, 18, 150}, {0, 0, 1, 8}};
  for (const Case& c : cases) {
    plat::DialogScale s = plat::DialogScaleFor(c.point, c.dpi);
    EXPECT_EQ(s.fontPixels, c.pixels) << c.point << "pt at " << c.dpi;
    EXPECT_EQ(s.Apply(100), c.scaled100);
  }
  // Edges scaled on their own keep touching neighbours apart.
  plat::DialogScale s = plat::DialogScaleFor(10, 96);  // 13 px
  for (int32_t x = 0; x < 400; x += 7) EXPECT_LE(s.Apply(x), s.Apply(x + 1));
}
namespace {

// The file chooser: the request as the caller gave it, the scripted answer
// as the chosen engine path, a cancel, and a path too long for the buffer.
TEST(FileChooser, ScriptedAnswersAndTheRequest) {
  hl::FileChooserRecordsClear();
  // One answer for each run: a path, an empty string that stands for a cancel, and 300 characters
  // for a buffer of 256.
  hl::FileChooserScript({"Q:\\SCN\\MAIN.QX2", "", std::string(300, 'A')});
  // Name and pattern alternate, each ended by a null. The literal's own terminator adds the empty
  // string that closes the list.
  const char filter[] = "Scenario\0*.QX2;*.MEI\0All\0*.*\0";
  char path[256] = "old";
  EXPECT_EQ(plat::FileChooserRun(3, path, sizeof path, "MAIN.QX2", "Q:\\SCN", "QX2", "Open", 0x1000, filter), 1);
  EXPECT_STREQ(path, "Q:\\SCN\\MAIN.QX2");
  EXPECT_EQ(plat::FileChooserRun(3, path, sizeof path, "", "", "QX2", "Open", 0, filter), 0);
  // A cancel clears the path from the run before instead of leaving it.
  EXPECT_STREQ(path, "");
  EXPECT_EQ(plat::FileChooserRun(3, path, sizeof path, "", "", "", "", 0, nullptr), 0);  // never cut
  EXPECT_EQ(plat::FileChooserRun(3, path, sizeof path, "", "", "", "", 0, nullptr), 0);  // script used up
  auto r = hl::FileChooserRecords();
  // Cancelled and refused runs are recorded as well. The run without a buffer below comes after
  // this copy was taken, so it is not counted.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].owner, 3);
  EXPECT_EQ(r[0].initialName, "MAIN.QX2");
  EXPECT_EQ(r[0].folder, "Q:\\SCN");
  EXPECT_EQ(r[0].defaultExt, "QX2");
  EXPECT_EQ(r[0].title, "Open");
  ASSERT_EQ(r[0].filters.size(), 2u);
  EXPECT_EQ(r[0].filters[0], (std::pair<std::string, std::string>{"Scenario", "*.QX2;*.MEI"}));
  EXPECT_EQ(r[0].filters[1], (std::pair<std::string, std::string>{"All", "*.*"}));
  EXPECT_TRUE(r[2].filters.empty());
  EXPECT_EQ(plat::FileChooserRun(3, nullptr, 0, "", "", "", "", 0, nullptr), 0);
  hl::FileChooserRecordsClear();
}

TEST(FileChooser, FilterListsAreReadToTheirEndOrAnOddName) {
  EXPECT_TRUE(plat::FileFilterPairs(nullptr).empty());
  EXPECT_TRUE(plat::FileFilterPairs("").empty());
  // The name is followed directly by the end of the list, so it has no pattern and yields no pair.
  const char odd[] = "Name only\0";
  EXPECT_TRUE(plat::FileFilterPairs(odd).empty());
  // A and *.A form a pair; B has no pattern after it and is dropped.
  const char one[] = "A\0*.A\0B\0";
  ASSERT_EQ(plat::FileFilterPairs(one).size(), 1u);
}

}  // namespace

namespace {

// Up-down controls keep their base and acceleration; a held arrow (repeats
// with bit 30 of lParam set) steps by the increment its holding time has
// reached.
TEST(UpDown, BaseAndAccelerationOfAHeldArrow) {
  // The clock stands still until it is advanced, which makes the holding time exact.
  plat::ClockManual(true, 1000);
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       plat::Hwnd ud = plat::DialogItem(d, 32);
                       EXPECT_EQ(plat::UpDownBase(ud), 10);
                       EXPECT_TRUE(plat::UpDownBaseSet(ud, 16));
                       // A base of 8 is refused and leaves the 16 in place.
                       EXPECT_FALSE(plat::UpDownBaseSet(ud, 8));
                       EXPECT_EQ(plat::UpDownBase(ud), 16);
                       EXPECT_FALSE(plat::UpDownBaseSet(plat::DialogItem(d, 10), 10));
                       // Both entries name 3 seconds. Before that time an arrow steps by 1; once
                       // it is reached, the later entry's 10 applies.
                       ASSERT_TRUE(plat::UpDownAccelSet(ud, {{3, 1}, {3, 10}}));
                       ASSERT_EQ(plat::UpDownAccelGet(ud).size(), 2u);
                       plat::ControlRangeSet(ud, 0, 1000);
                       plat::ControlPosSet(ud, 0);
                       // Bit 30 marks a key that was already down, so the second value continues
                       // the hold that the first one starts.
                       const intptr_t first = 1, repeat = 1 | (1 << 30);
                       plat::ControlSend(ud, plat::WM_KEYDOWN, plat::VKEY_UP, first);
                       EXPECT_EQ(plat::ControlPos(ud), 1);
                       // 2.9 seconds held is still short of 3, so the position goes from 1 to 2;
                       // the next repeat, at 3.1 seconds, adds 10 and gives 12.
                       plat::ClockAdvance(2900);
                       plat::ControlSend(ud, plat::WM_KEYDOWN, plat::VKEY_UP, repeat);
                       EXPECT_EQ(plat::ControlPos(ud), 2);
                       plat::ClockAdvance(200);  // 3.1 s held
                       plat::ControlSend(ud, plat::WM_KEYDOWN, plat::VKEY_UP, repeat);
                       EXPECT_EQ(plat::ControlPos(ud), 12);
                       // A press without bit 30 starts the holding time again, so the step is back
                       // to 1: 12 becomes 11.
                       plat::ControlSend(ud, plat::WM_KEYDOWN, plat::VKEY_DOWN, first);  // a new press
                       EXPECT_EQ(plat::ControlPos(ud), 11);
                       plat::ControlState s;
                       ASSERT_TRUE(plat::ControlStateGet(ud, s));
                       EXPECT_EQ(s.base, 16);
                       EXPECT_EQ(s.accel.size(), 2u);
                       hl::DialogPress(d, 1);
                     },
                     0}});
  plat::DialogRun(Sample(), 0, RecordingProc, 0);
  // The clock is shared by the whole program, so it must run by itself again for the tests that
  // follow.
  plat::ClockManual(false);
}

}  // namespace
