// The selection commands, run from compiled scenarios with the input scripted
// through the select loop's poll notification on the manual clock: mouse
// hits, keyboard focus, time limits, labels, the one-shot settings and the
// nearest-entry rule.
#include "exec/selcmd.h"

#include <functional>

#include "engine/hooks.h"
#include "engine/keyread.h"
#include "engine/keys.h"
#include "engine/msgflow.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/poll.h"
#include "engine/restable.h"
#include "engine/wait.h"
#include "exec_fixture.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/headless.h"

namespace extest {
namespace {

constexpr plat::Hwnd kWnd = 7;

// Each test queues steps in script(), then Body compiles and runs a scenario. Hook plays one step
// per select poll, so input arrives while the command under test is waiting. The script and its
// counter are static because Hook is a static member and has no fixture object to reach them
// through.
class SelCmdTest : public ExecTest {
 protected:
  // The script and the poll count outlive a fixture object, so they are emptied here. Otherwise a
  // test would start part way through the steps of the one before.
  void SetUp() override {
    ExecTest::SetUp();
    exec::SelectListsReset();
    script().clear();
    polls() = 0;
    engine::NotifyHook = &Hook;
    plat::headless::WindowStateSet(kWnd, false, 640, 480);
  }
  // The stage, layer heads and base sprite are members of this fixture, so the engine must let go
  // of them before they die. Message windows are deleted first, then the base sprite is unlinked
  // and ObjStageSet drops its pointers, and only then is the stage destroyed.
  void TearDown() override {
    if (stageUp_) {
      engine::MessageDeleteAll(0);
      exec::ExSessionReset();
      engine::ObjTablesInit();
      gfx::SprtRemove(0, &stage_, heads_, &base_);
      engine::ObjStageSet(nullptr, nullptr);
      gfx::StageDestroy(&stage_);
      exec::ExMessageStyleReset();
      stageUp_ = false;
    }
    engine::EngineHooksReset();
    // Steps may hold this or references to a test's locals, so none may stay in the static list
    // after the test ends.
    script().clear();
    exec::SelectListsReset();
    ExecTest::TearDown();
  }
  // The engine stage the message windows draw on.
  void StageUp() {
    // A failed assertion returns from this helper at once, which leaves stageUp_ false, and
    // TearDown then skips the whole stage part.
    ASSERT_NE(gfx::StageCreate(0, gfx::STAGE_CREATE_FILL, 24, 0, 0, 640, 480, nullptr, 0, &stage_), nullptr);
    gfx::SprtLayersInit(heads_, engine::kSprtLayerCount);
    gfx::SprtInitBox(&base_, 0, 0, 0, 640, 480, 24);
    gfx::SprtInsertAfter(0, &stage_, heads_, &heads_[1], &base_);
    engine::ObjStageSet(&stage_, heads_);
    engine::ObjTablesInit();
    exec::ExMessageBackPlate = engine::MSG_NO_BACKPLATE;
    stageUp_ = true;
  }
  gfx::Stage stage_{};
  gfx::SprtLayerHead heads_[engine::kSprtLayerCount]{};
  gfx::SprtNode base_{};
  // Set as the last act of StageUp, so TearDown only takes down a stage that was completely built.
  bool stageUp_ = false;

  static std::vector<std::function<void()>>& script() {
    static std::vector<std::function<void()>> s;
    return s;
  }
  // The count runs on across Body calls. A test that plays a second script must zero it first, or
  // Hook would index the new steps from the old count and skip some or all of them.
  static int& polls() {
    static int n = 0;
    return n;
  }
  // Step n of the script at the n-th poll; after the script the select is
  // ended by the hook so no test can hang.
  static uint32_t Hook(plat::Hwnd, uint32_t, uint32_t code, intptr_t) {
    // Other notifications get 0 and do not move the count, so a step is only ever used up by a
    // select poll.
    if (code != engine::NOTIFY_RECTSELECT_POLL && code != engine::NOTIFY_CHOICE_POLL) return 0;
    // The count goes up before the step runs, and n keeps the old value: the first poll plays step
    // 0.
    const size_t n = static_cast<size_t>(polls()++);
    if (n < script().size()) {
      script()[n]();
      return 0;
    }
    // A choice ends at once after its script.
    if (code == engine::NOTIFY_CHOICE_POLL) return 1;
    // A rectangle select gets a long tail after its script so it can end by itself, through a
    // queued click or a time limit. With two steps, polls 2 to 100002 return 0 and the next one
    // returns 1.
    return n > script().size() + 100000 ? 1 : 0;
  }
  // Moves the pointer without a click. Tests usually queue the click as a separate step, so the
  // select sees the new position one poll earlier.
  static void Mouse(int32_t x, int32_t y) {
    engine::MouseStageX = x;
    engine::MouseStageY = y;
  }
  // Wraps the body as the scenario MAIN and returns what Run gives. r0 starts at 99, so a command
  // that leaves it alone can be told from one that writes it, and its final value lands in
  // word[0]. A run that is stopped early never reaches that store. Old box records are cleared
  // first, so BoxHas sees this run only.
  int32_t Body(const std::string& body) {
    plat::headless::BoxRecordsClear();
    Add("MAIN", "MOV r0, 99\n" + body + "\nMOV word[0], r0\nEND\n");
    return Run();
  }
  // The wanted text is converted with Sjis before the search, and a box matches if it holds the
  // text anywhere.
  static bool BoxHas(const std::string& utf8) {
    const std::string want = Sjis(utf8);
    for (const auto& b : Boxes())
      if (b.text.find(want) != std::string::npos) return true;
    return false;
  }
};

// Two rectangles side by side with a gap between x 100 and 200. Neither id is selectable yet: each
// test adds the RectSelectKeySet lines it needs.
const char* const kTwo =
    "RectSelectInit\n"
    "RectSelectEntry 1, 10, 10, 100, 100\n"
    "RectSelectEntry 2, 200, 10, 300, 100\n";

// Calls the nearest-entry rule directly, without a scenario. Entries are named by index, and -1
// stands for no focus on the way in and no match on the way out.
TEST_F(SelCmdTest, NearestFindTable) {
  // A plus sign of points around a centre, with one entry disabled.
  const engine::PollPoint pts[] = {{100, 100}, {100, 50}, {100, 150}, {50, 100}, {150, 100}, {160, 60}, {40, 160}};
  const uint8_t en[] = {1, 1, 1, 1, 1, 1, 0};
  // Without a focus, the search enters from the side opposite to the key. Up takes the largest y
  // among the enabled points, 150 at index 2, because (40, 160) is disabled. Right takes the
  // smallest x, 50 at index 3, for the same reason.
  struct Case {
    int32_t cur, dirs, want;
  } cases[] = {
      {0, engine::POLLDIR_UP, 1},
      {0, engine::POLLDIR_DOWN, 2},
      {0, engine::POLLDIR_LEFT, 3},
      {0, engine::POLLDIR_RIGHT, 4},  // straight line beats the diagonal one at (160, 60)
      {4, engine::POLLDIR_UP, 5},     // 40 away straight up-right vs 50 to (100, 50)
      {2, engine::POLLDIR_DOWN, -1},  // nothing below; the disabled one does not count
      {-1, engine::POLLDIR_UP, 2},    // no focus: the largest y
      {-1, engine::POLLDIR_DOWN, 1},
      {-1, engine::POLLDIR_LEFT, 5},
      {-1, engine::POLLDIR_RIGHT, 3},
      {-1, engine::POLLDIR_DOWN | engine::POLLDIR_UP, 2},  // only the first pressed direction
      {6, engine::POLLDIR_UP, 2},                          // a disabled current counts as none
      {0, 0, -1},
      {-1, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine::PollNearestFind(c.cur, c.dirs, 7, en, pts), c.want) << c.cur << " " << c.dirs;
  // Ties go to the first in order.
  const engine::PollPoint tie[] = {{0, 0}, {10, 0}, {-10, 0}, {0, 10}};
  const uint8_t all[] = {1, 1, 1, 1};
  // Entries 1 and 2 both lie 10 away from entry 0, and the lower index is expected.
  EXPECT_EQ(engine::PollNearestFind(0, engine::POLLDIR_LEFT | engine::POLLDIR_RIGHT, 4, all, tie), 1);
  // A count of 0 must give -1 even though the arrays hold points.
  EXPECT_EQ(engine::PollNearestFind(-1, engine::POLLDIR_UP, 0, all, tie), -1);
}

// The point (250, 50) lies inside entry 2. The scenario saves r0 in word[1] at once, because
// RectSelectPosGet overwrites it, and RectSelectResultGet must bring the choice back for word[0].
TEST_F(SelCmdTest, MouseClickChoosesTheEntryUnderThePoint) {
  Start();
  script() = {[] { Mouse(250, 50); }, [] { engine::ClickPut(engine::MOUSE_LEFT); }};
  ASSERT_EQ(Body(std::string(kTwo) +
                 "RectSelectKeySet 1\nRectSelectKeySet 2\nRectSelect\n"
                 "MOV word[1], r0\nRectSelectPosGet word[2], word[3]\nMOV word[4], r0\nRectSelectResultGet"),
            1);
  EXPECT_EQ(Word(1), 2);
  EXPECT_EQ(Word(2), 250);
  EXPECT_EQ(Word(3), 50);
  // RectSelectPosGet packs the position into r0 as y * 10000 + x, here 500250.
  EXPECT_EQ(Word(4), 50 * 10000 + 250);
  EXPECT_EQ(Word(0), 2);
}

TEST_F(SelCmdTest, ClickOutsideOrOnDisabledEntryDoesNotChoose) {
  Start();
  // Entry 1 is not enabled; the first click misses, the second hits entry 2.
  script() = {[] { Mouse(50, 50); },   [] { engine::ClickPut(engine::MOUSE_LEFT); },
              [] { Mouse(500, 400); }, [] { engine::ClickPut(engine::MOUSE_LEFT); },
              [] { Mouse(210, 20); },  [] { engine::ClickPut(engine::MOUSE_LEFT); }};
  ASSERT_EQ(Body(std::string(kTwo) + "RectSelectKeySet 2\nRectSelect"), 1);
  EXPECT_EQ(Word(0), 2);
  // The script has six steps, so six polls show that neither of the first two clicks ended the
  // select.
  EXPECT_GE(polls(), 6);
}

// Two different errors: entries exist but no id was made selectable, and then no entries exist at
// all. In both the run stops at RectSelect, so the MOV after it must not have stored its value.
TEST_F(SelCmdTest, NoSelectableIdStopsTheRun) {
  Start();
  Body(std::string(kTwo) + "RectSelect\nMOV word[1], 5");
  EXPECT_TRUE(BoxHas("有効な選択番号が存在しません。"));
  EXPECT_NE(Word(1), 5);
  Body("RectSelectInit\nRectSelect\nMOV word[1], 6");
  EXPECT_TRUE(BoxHas("コマンドの実行に必要な初期化が行われていません。"));
  EXPECT_NE(Word(1), 6);
}

// The label given to RectSelectKeySet turns the choice into a jump. The 55 put in r0 beforehand
// must survive it, and the END before the label keeps a select that did not jump from reaching the
// second store.
TEST_F(SelCmdTest, KeySetLabelJumpsAndLeavesTheResultAlone) {
  Start();
  script() = {[] { Mouse(20, 20); }, [] { engine::ClickPut(engine::MOUSE_LEFT); }};
  ASSERT_EQ(Body("RectSelectInit\nRectSelectEntry 3, 10, 10, 100, 100\nRectSelectKeySet 3, @there\n"
                 "MOV r0, 55\nRectSelect\nMOV word[1], 1\nEND\nthere: MOV word[1], 2\nMOV word[0], r0"),
            1);
  EXPECT_EQ(Word(1), 2);
  EXPECT_EQ(Word(0), 55);
}

// A valid id comes back in r0. As a second operand -1 and -2 are accepted but 7 is not. A refused
// value gives -1 and a box, yet the run goes on to its end, so Body still returns 1.
TEST_F(SelCmdTest, KeySetValues) {
  Start();
  struct Case {
    const char* body;
    int32_t r0;
    bool range;
  } cases[] = {{"RectSelectKeySet 5", 5, false},     {"RectSelectKeySet 5, -2", 5, false},
               {"RectSelectKeySet 5, -1", 5, false}, {"RectSelectKeySet 5, 7", -1, true},
               {"RectSelectKeySet 128", -1, true},   {"RectSelectKeySet -1", -1, true}};
  for (const Case& c : cases) {
    ASSERT_EQ(Body(std::string("RectSelectInit\n") + c.body), 1) << c.body;
    EXPECT_EQ(Word(0), c.r0) << c.body;
    EXPECT_EQ(BoxHas("与えられた数値が範囲外です。"), c.range) << c.body;
  }
}

TEST_F(SelCmdTest, TimeLimitIsOneShot) {
  Start();
  engine::LastInputTick = plat::TickCount();
  const uint32_t t0 = plat::TickCount();
  ASSERT_EQ(Body(std::string(kTwo) + "RectSelectKeySet 1\nRectSelectTimeLimitSet 5000\nMOV word[5], r0\n"
                                     "RectSelect\nMOV word[1], r0\nRectSelectPosGet"),
            1);
  EXPECT_EQ(Word(5), -1);
  // A select that runs out of time gives -4, apart from the -1 of a cancelled one.
  EXPECT_EQ(Word(1), -4);
  // No point was chosen, so both coordinates are -1 and the packed form is -1 * 10000 - 1 =
  // -10001.
  EXPECT_EQ(Word(0), -10001);
  EXPECT_GE(plat::TickCount() - t0, 5000u);
  EXPECT_LT(plat::TickCount() - t0, 5100u);
  // The limit is back at -1, its value for none, once a select has used it.
  EXPECT_EQ(exec::RectSelectTimeLimit, -1);
  // The next select has no limit: without entries it cannot end.
  Body("RectSelectInit\nRectSelectKeySet 1\nRectSelect\nMOV word[1], 9");
  EXPECT_NE(Word(1), 9);
  EXPECT_TRUE(BoxHas("コマンドの実行に必要な初期化が行われていません。"));
}

// With no input and nothing timed, the select sleeps on the input event
// between passes (at most the look bound), not a millisecond at a time.
TEST_F(SelCmdTest, AnIdleSelectSleepsUntilTheNextInput) {
  Start();
  // Static, because the hook below captures nothing and could not reach ordinary locals.
  static uint32_t t0, wakes;
  t0 = plat::TickCount();
  wakes = 0;
  // Takes the place of the fixture's Hook, so the script is not played here. It counts the passes
  // and ends the select once two seconds have gone by on the clock.
  engine::NotifyHook = [](plat::Hwnd, uint32_t, uint32_t code, intptr_t) -> uint32_t {
    if (code != engine::NOTIFY_RECTSELECT_POLL) return 0;
    ++wakes;
    return plat::TickCount() - t0 >= 2000 ? 1 : 0;
  };
  ASSERT_EQ(Body(std::string(kTwo) + "RectSelectKeySet 1\nRectSelect\nMOV word[1], r0"), 1);
  EXPECT_EQ(Word(1), -1);
  EXPECT_GE(plat::TickCount() - t0, 2000u);
  // One pass for each look interval, with two to spare for the passes at the start and the end.
  // Waking every millisecond would give about 2000 and fail.
  EXPECT_LE(wakes, 2000 / engine::kClickWaitLookMs + 2) << "passes in 2 s of an idle select";
}

// A time limit of 0 quietly means none and is stored as -1, while a negative one also raises a
// box. Mode 9 is taken, but 16 and -3 are refused and leave mode 0.
TEST_F(SelCmdTest, TimeLimitAndModeSetters) {
  Start();
  struct Case {
    const char* body;
    int32_t r0;
    bool box;
    int32_t limit, mode;
  } cases[] = {
      {"RectSelectTimeLimitSet 300", -1, false, 300, 0}, {"RectSelectTimeLimitSet 0", -1, false, -1, 0},
      {"RectSelectTimeLimitSet -5", -1, true, -1, 0},    {"RectSelectModeSet 9", 0, false, -1, 9},
      {"RectSelectModeSet 16", 0, true, -1, 0},          {"RectSelectModeSet -3", 0, true, -1, 0},
  };
  for (const Case& c : cases) {
    // Puts the limit back to -1 and the mode to 0, so a value stored by one case cannot pass for
    // the result of the next.
    exec::SelectListsReset();
    ASSERT_EQ(Body(c.body), 1) << c.body;
    EXPECT_EQ(Word(0), c.r0) << c.body;
    EXPECT_EQ(BoxHas("パラメータの数が不正です。"), c.box) << c.body;
    EXPECT_EQ(exec::RectSelectTimeLimit, c.limit) << c.body;
    EXPECT_EQ(exec::RectSelectKeyMode, c.mode) << c.body;
  }
}

// Entries with hover sprite numbers are navigable by keys.
const char* const kNav =
    "RectSelectInit\n"
    "RectSelectEntry 1, 10, 10, 100, 100, 0x20010001\n"
    "RectSelectEntry 2, 200, 10, 300, 100, 0x20010002\n"
    "RectSelectEntry 3, 10, 200, 100, 300\n"
    "RectSelectKeySet 1\nRectSelectKeySet 2\nRectSelectKeySet 3\n";

// The first step presses an arrow to move the focus and the second presses Return to choose. Entry
// 3 is selectable but has no hover sprite, so the arrows pass it by: Up in mode 2 lands on 2, not
// 3.
TEST_F(SelCmdTest, KeyModeFocusAndChoice) {
  Start();
  struct Case {
    int mode;
    int vk;
    int32_t want;
    int alsoVk = 0;  // a second key in the same pass
  } cases[] = {
      {2, engine::VK_DOWN, 1},  // first navigable
      {2, engine::VK_UP, 2},    // last navigable; entry 3 has no hover sprite
      {4, engine::VK_RIGHT, 1},
      {12, engine::VK_RIGHT, 1},
      {12, engine::VK_LEFT, 2},
      {10, engine::VK_DOWN, 1},               // nearest rule, no focus: the smallest y
      {3, engine::VK_UP, 2, engine::VK_TAB},  // an arrow beside Tab wins
  };
  for (const Case& c : cases) {
    polls() = 0;
    // Copied into plain locals so that the step captures the values themselves.
    const int vk = c.vk, also = c.alsoVk;
    script() = {[vk, also] {
                  engine::KeyCountTable[static_cast<size_t>(vk)] = 1;
                  if (also) engine::KeyCountTable[static_cast<size_t>(also)] = 1;
                },
                [] { engine::KeyCountTable[engine::VK_RETURN] = 1; }};
    ASSERT_EQ(Body(std::string(kNav) + "RectSelectModeSet " + std::to_string(c.mode) +
                   "\nRectSelect\nMOV word[1], r0\nRectSelectPosGet word[2], word[3]"),
              1);
    EXPECT_EQ(Word(1), c.want) << c.mode << " " << vk;
    // A choice made by key has no mouse point, so both coordinates read -1 and the packed value is
    // -10001.
    EXPECT_EQ(Word(0), -10001);
    EXPECT_EQ(Word(2), -1);
    EXPECT_EQ(Word(3), -1);
  }
  // Mode 0 reads no keys: Escape does not cancel, the hook ends the loop.
  polls() = 0;
  // The point (20, 210) lies in entry 3, which the mouse can choose although the arrow keys skip
  // it. Cancelling is allowed by the operand 1, so a select that read Escape would give -1 instead
  // of 3.
  script() = {[] { engine::KeyCountTable[engine::VK_ESCAPE] = 1; }, [] { Mouse(20, 210); },
              [] { engine::ClickPut(engine::MOUSE_LEFT); }};
  ASSERT_EQ(Body(std::string(kNav) + "RectSelect 1"), 1);
  EXPECT_EQ(Word(0), 3);
}

// The operand 1 of RectSelect allows the right click to cancel. The result is then -1, but the
// point of the click is still kept: 300 * 10000 + 400 = 3000400.
TEST_F(SelCmdTest, RightCancel) {
  Start();
  script() = {[] { Mouse(400, 300); }, [] { engine::ClickPut(engine::MOUSE_RIGHT); }};
  ASSERT_EQ(Body(std::string(kTwo) + "RectSelectKeySet 1\nRectSelect 1\nMOV word[1], r0\nRectSelectPosGet"), 1);
  EXPECT_EQ(Word(1), -1);
  EXPECT_EQ(Word(0), 300 * 10000 + 400);
  // Without cancel the right click is dropped and the select goes on.
  polls() = 0;
  script() = {[] { engine::ClickPut(engine::MOUSE_RIGHT); }, [] { Mouse(20, 20); },
              [] { engine::ClickPut(engine::MOUSE_LEFT); }};
  ASSERT_EQ(Body(std::string(kTwo) + "RectSelectKeySet 1\nRectSelect"), 1);
  EXPECT_EQ(Word(0), 1);
}

TEST_F(SelCmdTest, QuitEndsTheSelectWithoutResult) {
  Start();
  script() = {[] { engine::SysQuitFlag = 1; }};
  ASSERT_EQ(Body(std::string(kTwo) + "RectSelectKeySet 1\nRectSelect"), 1);
  // Read from the select state itself, since the quit flag is up and the scenario's own store
  // cannot be relied on.
  EXPECT_EQ(exec::RectSel.lastResult, -1);
}

TEST_F(SelCmdTest, EntriesAreClampedAndChecked) {
  Start();
  // The rectangle starts at x 700, past the 640 wide window, so clamping leaves nothing. The entry
  // is refused with -1 and not added.
  ASSERT_EQ(Body("RectSelectInit\nRectSelectEntry 1, 700, 10, 800, 100"), 1);
  EXPECT_EQ(Word(0), -1);
  EXPECT_EQ(exec::RectSel.count, 0);
  // The size form is clamped by its far corner: 600 + 100 becomes 640 and 400 + 100 becomes 480.
  // r0 gives the index of the new entry, so the second one returns 1.
  ASSERT_EQ(Body("RectSelectInit\nRectSelectEntry 1, -50, -50, 10000, 20\nRectSelectEntrySize 2, 600, 400, 100, 100"),
            1);
  EXPECT_EQ(Word(0), 1);
  ASSERT_EQ(exec::RectSel.count, 2);
  const auto& a = exec::RectSel.items[0];
  EXPECT_EQ((std::array<int32_t, 4>{a.left, a.top, a.right, a.bottom}), (std::array<int32_t, 4>{0, 0, 640, 20}));
  const auto& b = exec::RectSel.items[1];
  EXPECT_EQ((std::array<int32_t, 4>{b.left, b.top, b.right, b.bottom}), (std::array<int32_t, 4>{600, 400, 640, 480}));
  ASSERT_EQ(Body("RectSelectEntry 200, 1, 1, 5, 5"), 1);
  EXPECT_EQ(Word(0), -1);
  EXPECT_TRUE(BoxHas("与えられた数値が範囲外です。"));
  // A navigation point for an entry that does not exist.
  ASSERT_EQ(Body("RectSelectExtSet 5, 1, 1\nRectSelectExtSet 1, 7, 8"), 1);
  EXPECT_TRUE(BoxHas("与えられた数値が範囲外です。"));
  EXPECT_EQ(exec::RectSel.items[1].flags & exec::RSI_POINT, exec::RSI_POINT);
  EXPECT_EQ(exec::RectSel.items[1].pointX, 7);
  // The entry list is full at 128.
  std::string many = "RectSelectInit\n";
  // One more than the list holds. The last entry gets -1 and a box, the count stays at 128, and
  // the run still finishes.
  for (int i = 0; i < 129; ++i) many += "RectSelectEntry 1, 0, 0, 5, 5\n";
  ASSERT_EQ(Body(many), 1);
  EXPECT_EQ(Word(0), -1);
  EXPECT_EQ(exec::RectSel.count, 128);
  EXPECT_TRUE(BoxHas("必要なバッファがいっぱいです。"));
}

// r0 and the first operand both receive the id under the pointer. The second receives the held
// buttons as one number, 5 for left and middle together.
TEST_F(SelCmdTest, HitTest) {
  Start();
  Mouse(250, 50);
  engine::ButtonHeldSet(engine::MOUSE_LEFT, 1);
  engine::ButtonHeldSet(engine::MOUSE_MIDDLE, 1);
  ASSERT_EQ(Body(std::string(kTwo) + "RectSelectKeySet 2\nRectSelectHitTest word[1], word[2]"), 1);
  EXPECT_EQ(Word(0), 2);
  EXPECT_EQ(Word(1), 2);
  EXPECT_EQ(Word(2), 5);
  Mouse(50, 50);  // entry 1 holds the point but its id is not selectable
  ASSERT_EQ(Body(std::string(kTwo) + "RectSelectKeySet 2\nRectSelectHitTest word[1], word[2]"), 1);
  EXPECT_EQ(Word(0), -1);
  // A hit test only reports and has nowhere to jump, so an id that was set with a label stops the
  // run.
  Body(std::string(kTwo) + "RectSelectKeySet 2, @x\nRectSelectHitTest word[1], word[2]\nx: MOV word[3], 1");
  EXPECT_TRUE(BoxHas("選択番号の初期化が間違っています。"));
  engine::ButtonHeldSet(engine::MOUSE_LEFT, 0);
  engine::ButtonHeldSet(engine::MOUSE_MIDDLE, 0);
}

TEST_F(SelCmdTest, RetryWithoutInitStops) {
  Start();
  Body("RectSelectRetry\nMOV word[1], 4");
  EXPECT_TRUE(BoxHas("コマンドの実行に必要な初期化が行われていません。"));
  EXPECT_NE(Word(1), 4);
  Body("TextSelectRetry\nMOV word[1], 4");
  EXPECT_NE(Word(1), 4);
}

// Both setters return the value they replace: the second mask call gives 5 and the second limit
// call gives 200. The refused -7 also clears the limit to -1.
TEST_F(SelCmdTest, ChoiceOneShots) {
  Start();
  ASSERT_EQ(Body("SelectMaskSet 5\nSelectMaskSet 3"), 1);
  EXPECT_EQ(Word(0), 5);
  ASSERT_EQ(Body("SelectTimeLimitSet 200\nSelectTimeLimitSet -7"), 1);
  EXPECT_EQ(Word(0), 200);
  EXPECT_TRUE(BoxHas("パラメータの数が不正です。"));
  EXPECT_EQ(engine::ChoiceTimeLimit.load(), -1);
}

TEST_F(SelCmdTest, TextSelectEntriesAndLimits) {
  Start();
  std::string body = "TextSelectInit\n";
  for (int i = 0; i < 32; ++i) body += "TextSelectEntry \"c" + std::to_string(i) + "\", " + std::to_string(i) + "\n";
  ASSERT_EQ(Body(body), 1);
  EXPECT_EQ(Word(0), 31);
  EXPECT_EQ(exec::TextSel.count, 32);
  EXPECT_STREQ(exec::TextSel.texts[3], "c3");
  // A 33rd text entry stops the run, unlike a full rectangle list, which answers -1 and carries
  // on.
  Body(body + "TextSelectEntry \"x\", 1\nMOV word[1], 3");
  EXPECT_TRUE(BoxHas("必要なバッファがいっぱいです。"));
  EXPECT_NE(Word(1), 3);
  Body("TextSelectInit\nTextSelectPos 5, 1\nMOV word[1], 3");
  EXPECT_TRUE(BoxHas("コマンドの実行に必要な初期化が行われていません。"));
  EXPECT_NE(Word(1), 3);
}

// InterruptReturn 0 only drops the saved place, so it works with none saved. InterruptReturn 1 has
// to jump back, and without a saved place it stops the run.
TEST_F(SelCmdTest, InterruptLabels) {
  Start();
  ASSERT_EQ(Body("InterruptReturn 0"), 1);
  EXPECT_EQ(Word(0), -1);
  EXPECT_EQ(exec::InterruptPc, -1);
  Body("InterruptReturn 1\nMOV word[1], 8");
  EXPECT_TRUE(BoxHas("コマンドの実行に必要な初期化が行われていません。"));
  EXPECT_NE(Word(1), 8);
  engine::ClickPut(engine::MOUSE_LEFT);
  engine::ClickJumpPut(engine::MOUSE_LEFT);
  // The label sits on the last line of the straight path, so the body ends at the same place
  // whether or not a jump is taken.
  ASSERT_EQ(Body("LClickLabelSet @l\nMOV word[1], r0\nRClickLabelSet\nMOV word[2], r0\nl: MOV word[10], 0"), 1);
  EXPECT_EQ(Word(1), -1);
  EXPECT_EQ(Word(2), -1);
  EXPECT_EQ(engine::LClickFlag.load(), 0);
  EXPECT_EQ(engine::LClickJumpFlag.load(), 0);
}

}  // namespace
}  // namespace extest

namespace extest {
namespace {

// The click interrupts RectSelect and jumps to the handler, which sets word[2] and returns. The
// main path then copies word[2] to word[3], so the 7 there proves that the handler ran before the
// code after the select. JMP @done keeps the main path from falling into the handler.
TEST_F(SelCmdTest, InterruptReturnRunsTheInterruptedInstruction) {
  Start();
  script() = {[] { Mouse(20, 20); },
              [] {
                engine::ClickPut(engine::MOUSE_LEFT);
                engine::ClickJumpPut(engine::MOUSE_LEFT);
              }};
  ASSERT_EQ(Body(std::string(kTwo) + "LClickLabelSet @intr\nRectSelectKeySet 1\nRectSelect\n"
                                     "MOV word[1], 5\nMOV word[3], word[2]\nLClickLabelSet\nMOV r0, 1\nJMP @done\n"
                                     "intr: MOV word[2], 7\nInterruptReturn 1\ndone: MOV word[10], 0"),
            1);
  EXPECT_EQ(Word(2), 7);
  EXPECT_EQ(Word(1), 5);
  EXPECT_EQ(Word(3), 7);
  EXPECT_EQ(exec::InterruptPc, -1);
}

// A click outside every rectangle leaves its flags set, as the window
// procedure latches them: the return jump must not be taken for a second
// interrupt, so the handler runs once and the run goes on.
TEST_F(SelCmdTest, InterruptReturnJumpIsNotInterruptedByTheSameClick) {
  Start();
  engine::InputSkipEnableSet(1);
  script() = {[] { Mouse(500, 500); },
              [] {
                engine::ClickPut(engine::MOUSE_LEFT);
                engine::ClickJumpPut(engine::MOUSE_LEFT);
              }};
  ASSERT_EQ(Body(std::string(kTwo) + "LClickLabelSet @intr\nRectSelectKeySet 1\nRectSelect\n"
                                     "MOV word[1], 5\nLClickLabelSet\nMOV r0, 1\nJMP @done\n"
                                     "intr: ADD word[2], 1\nInterruptReturn 1\ndone: MOV word[10], 0"),
            1);
  // The handler adds 1 each time it runs, so a second interrupt from the same click would show as
  // 2.
  EXPECT_EQ(Word(2), 1);
  EXPECT_EQ(Word(1), 5);
  EXPECT_EQ(Word(0), 1);
  EXPECT_FALSE(BoxHas("コマンドの実行に必要な初期化が行われていません。"));
  EXPECT_EQ(exec::InterruptPc, -1);
}

}  // namespace
}  // namespace extest

namespace extest {
namespace {

// Fills the tables and the any-key flag under the key mutex, so a reader that takes the same mutex
// sees the press whole and not half set.
void Press(int vk) {
  plat::MutexGuard g(engine::KeyMutex.load(), 100);
  engine::KeyTrigTable[static_cast<size_t>(vk)] = 1;
  engine::KeyCountTable[static_cast<size_t>(vk)] = 1;
  engine::KeyAnyFlag |= 1;
}

// Choices count from 1 and the first Down lands on the first one, so two Downs and Return give 2.
// A right click gives 0. With an empty script Hook ends the choice at its first poll, which gives
// -2.
TEST_F(SelCmdTest, PopupSelect) {
  StageUp();
  Start();
  struct Case {
    std::vector<int> keys;
    bool rclick;
    int32_t want;
  } cases[] = {
      {{engine::VK_DOWN, engine::VK_DOWN, engine::VK_RETURN}, false, 2},
      {{engine::VK_DOWN, engine::VK_RETURN}, false, 1},
      {{}, true, 0},    // cancelled
      {{}, false, -2},  // ended by the game
  };
  for (const Case& c : cases) {
    polls() = 0;
    script().clear();
    if (c.rclick) script().push_back([] { engine::ClickPut(engine::MOUSE_RIGHT); });
    for (int vk : c.keys) script().push_back([vk] { Press(vk); });
    ASSERT_EQ(Body("SelectPopup 0, 1, \"alpha\", \"bravo\", \"charlie\""), 1)
        << (Boxes().empty() ? std::string("none") : Boxes()[0].text);
    EXPECT_EQ(Word(0), c.want) << c.keys.size();
  }
  // Too few operands stop the run.
  EXPECT_EQ(Body("SelectPopup 5, 1\nMOV word[1], 3"), Body("SelectPopup 5, 1\nMOV word[1], 3"));
  EXPECT_NE(Word(1), 3);
}

// A choice with a number puts that number in r0, so bravo gives 40 and the run goes on to word[1]
// = 1. A choice with a label leaves its index, 2 for charlie, and jumps. The jump target runs into
// the store that Body appends, which is how the index reaches word[0].
TEST_F(SelCmdTest, TextChoicesGiveValuesJumpAndSkipUnpickable) {
  StageUp();
  Start();
  const std::string list =
      "TextSelectInit\nTextSelectEntry \"alpha\", -1\nTextSelectEntry \"bravo\", 40\nTextSelectEntry \"charlie\", "
      "@jump\n";
  struct Case {
    std::vector<int> keys;
    int32_t word0, word1;
  } cases[] = {
      // The first choice cannot be picked: the first Down lands on "b".
      {{engine::VK_DOWN, engine::VK_RETURN}, 40, 1},
      {{engine::VK_DOWN, engine::VK_DOWN, engine::VK_RETURN}, 2, 2},  // the answer stays in r0 over the jump
  };
  for (const Case& c : cases) {
    polls() = 0;
    script().clear();
    for (int vk : c.keys) script().push_back([vk] { Press(vk); });
    ASSERT_EQ(Body(list + "MOV r0, 99\nTextSelectPos 0, 1\nMOV word[1], 1\nMOV word[0], r0\nEND\n"
                          "jump: MOV word[1], 2"),
              1);
    EXPECT_EQ(Word(0), c.word0) << c.keys.size();
    EXPECT_EQ(Word(1), c.word1) << c.keys.size();
  }
  // In the default message window.
  polls() = 0;
  script() = {[] { Press(engine::VK_DOWN); }, [] { Press(engine::VK_RETURN); }};
  ASSERT_EQ(Body(list + "TextSelectMessage 1\nMOV word[0], r0\nEND\njump: MOV word[1], 2"), 1);
  EXPECT_EQ(Word(0), 40);
}

}  // namespace
}  // namespace extest

namespace extest {
namespace {

TEST_F(SelCmdTest, HighlightBoxFollowsTheFocusAndIsRemoved) {
  StageUp();
  Start();
  engine::SysFlags = engine::SysFlags.load() | engine::SYSF_HITRECT;
  // Stays at -1 if the step never runs, which tells that apart from a missing box, recorded as 0.
  int linked = -1;
  script() = {[] { Mouse(20, 20); },
              [&linked, this] {
                // Layer head 8 is followed by the box, shown over entry 1.
                gfx::SprtNode* n = heads_[8].next;
                // An empty layer links straight to the next head, so that case is ruled out before
                // the rectangle is compared with entry 1's corner.
                linked = n && n != &heads_[9] && n->rect.left == 10 && n->rect.top == 10 ? 1 : 0;
              },
              [] { engine::ClickPut(engine::MOUSE_LEFT); }};
  ASSERT_EQ(Body(std::string(kTwo) + "RectSelectKeySet 1\nRectSelect"), 1);
  EXPECT_EQ(Word(0), 1);
  EXPECT_EQ(linked, 1);
  // The two heads are neighbours again, so the box was unlinked when the select ended.
  EXPECT_EQ(heads_[8].next, &heads_[9]);
}

}  // namespace
}  // namespace extest

namespace extest {
namespace {

// The text box of TextSelectBox shows its text over the screen, no plate.
TEST_F(SelCmdTest, TextSelectBoxDrawsNoBackPlate) {
  StageUp();
  Start();
  // Gives the base a colour whose three bytes all differ, so a pixel that shows it cannot be
  // mistaken for black, white or grey.
  gfx::SprtSetBoxColor(0, &base_, gfx::Rgb{0x123456}, &stage_, heads_);
  // Both start with values that fail the checks below, so a step that never finds the text box
  // cannot pass.
  uint32_t corner = 1, flags = engine::MWF_BACKPLATE;
  script() = {[&, this] {
    for (int32_t i = 0; i < engine::MessageMax; ++i) {
      const engine::MessageWindow& w = engine::MessageTable[i];
      if (!(w.flags & engine::MWF_CREATED) || w.kind != engine::MSGKIND_TEXTBOX) continue;
      flags = w.flags;
      const gfx::SprtRect all{0, 0, 640, 480};
      // Draws the stage now, because the pixel is read straight from the picture's memory
      // afterwards.
      gfx::StageUpdate(1, &stage_, &all, engine::ObjList());
      // Inside the space of "a b": no ink, only a plate would cover it.
      const int32_t x = w.x + 8 + 5, y = w.y + 8;
      // Rows are stride bytes apart and a pixel takes three bytes. Each half-width character is 8
      // wide, so offset 13 falls in the space, which covers 8 to 15.
      const uint8_t* p = stage_.picture.locked + static_cast<size_t>(y) * stage_.picture.stride + size_t(x) * 3;
      corner = p[0] | p[1] << 8 | p[2] << 16;
    }
  }};
  ASSERT_EQ(Body("TextSelectInit\nTextSelectEntry \"alpha\", 1\nTextSelectBox 55, 1, 11, \"a b\""), 1)
      << (Boxes().empty() ? std::string("no box") : Boxes()[0].text);
  EXPECT_EQ(flags & engine::MWF_BACKPLATE, 0u);
  EXPECT_EQ(corner, 0x123456u);
}

// The text box is at least one full cell wide, the least a message window
// can be: a text of one half-width character (or none) still gets its box.
TEST_F(SelCmdTest, TextSelectBoxOfOneHalfWidthCharacterGetsItsBox) {
  StageUp();
  Start();
  // At 8 per half-width character, "a" would need only 8 and the empty text 0, so both are raised
  // to 16. "ab" fits that exactly, and "abc" grows to 24.
  const struct {
    const char* text;
    int32_t width;
  } cases[] = {{"a", 16}, {"", 16}, {"ab", 16}, {"abc", 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No real window has this width, so a box that was never created fails the comparison.
    int32_t width = -1;
    polls() = 0;
    script() = {[&] {
      for (int32_t i = 0; i < engine::MessageMax; ++i) {
        const engine::MessageWindow& w = engine::MessageTable[i];
        if ((w.flags & engine::MWF_CREATED) && w.kind == engine::MSGKIND_TEXTBOX) width = w.w;
      }
    }};
    ASSERT_EQ(
        Body(std::string("TextSelectInit\nTextSelectEntry \"alpha\", 1\nTextSelectBox 55, 1, 11, \"") + c.text + "\""),
        1)
        << (Boxes().empty() ? std::string("no box") : Boxes()[0].text);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(width, c.width);
  }
}

}  // namespace
}  // namespace extest
