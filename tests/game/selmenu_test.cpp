/*
 * Runs the mode selection menu against recorded services and compares what it shows, asks for and
 * returns. A test gives the record a script that is called with the poll number, counted from 1;
 * the script moves the pointer, puts clicks and keys, and reads the sprites between polls. The
 * service lambdas, the VM callback and the background hook all write to the same record, which the
 * test reads once the run is over. A run ends by a choice, by the system menu's answer, or by an
 * abort or quit flag. These flags are global, so tests that loop over cases reset them, along with
 * the record, between runs.
 */
#include "game/screen/selmenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/restable_fixture.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "exec/command.h"
#include "exec/exstate.h"
#include "exec/hooks.h"
#include "game/core/hooks.h"
#include "game/screenframe/pictures.h"
#include "game/screenframe/screenloop.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "scn/loader.h"
#include "scn/run.h"
#include "scn/state.h"
#include "screen_fixture.h"

using namespace game;

namespace {

using gametest::Key;
using gametest::Mouse;

// ---- What the screen asked of the outside -----------------------------------

struct Record : gametest::ScreenRecord {
  std::vector<uint32_t> hidden;
  std::vector<std::pair<int32_t, std::string>> backgrounds;  // position code, name
  std::vector<int32_t> backlogs;                             // context
  std::vector<std::pair<int32_t, int32_t>> presetCalls;      // preset, x
  // The x the VM callback holds for the preset. It begins at 123, so a swap that is not undone
  // shows as another value.
  int32_t presetX = 123;
};
// The callbacks below are plain functions and lambdas without captures, so they reach the running
// test's record through this pointer. It is set in SetUp and null outside a test; a callback
// running then would dereference null.
Record* rec = nullptr;

// Takes the shared recorded table and replaces two entries. The lambdas read rec when they are
// called, so building the table at start-up, while rec is still null, does no harm.
const ScreenServices kServices = [] {
  ScreenServices s = gametest::RecordedServices();
  s.backlog = [](plat::Hwnd, int32_t context, int32_t, uint32_t) { rec->backlogs.push_back(context); };
  s.windowHide = [](plat::Hwnd, uint32_t window) { rec->hidden.push_back(window); };
  return s;
}();

// Answers one command, the preset's x with exactly two operands, and returns 0 for anything else.
// It works as a swap: the old x goes to regs[0] and the new one is kept. From 123, the call {7,
// 600} hands back 123 and leaves 600; {7, 123} then restores it.
int32_t VmCallback(intptr_t, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  if (code != static_cast<int32_t>(exec::ExCommand::SprtPosXSet) || count != 2) return 0;
  rec->presetCalls.push_back({ops[0].value, ops[1].value});
  regs[0] = rec->presetX;
  rec->presetX = ops[1].value;
  return 1;
}

// Notes the request and reports success without loading a picture. The name is copied into a
// string, so the record does not depend on the caller's buffer.
int32_t BGRecord(plat::Hwnd, int32_t posCode, const char* name, int32_t) {
  rec->backgrounds.push_back({posCode, name});
  return 1;
}

// Points inside each button.
constexpr int32_t kModeX = 100;
// j counts places in the column from the top, not modes: with mask 0b101000, place 1 (y = 170)
// holds mode 5.
int32_t ModeY(int32_t j) { return 130 + 40 * j; }

class SelectMenuTest : public gametest::ScreenFixture<enginetest::ObjTest, Record> {
 protected:
  SelectMenuTest() : ScreenFixture(kServices) {}
  void SetUp() override {
    ScreenFixture::SetUp();
    rec = &rec_;
    PutPicture(910, 104, 78, 0x101010);
    PutPicture(911, 144, 132, 0x202020);
    PutPicture(920, 120, 240, 0x303030);
    PutPicture(931, 78, 66, 0x404040);
    for (int n : {901, 902, 903, 930, 932}) PutPicture(n, 8, 8, static_cast<uint32_t>(n));
    PutPicture(940, 16, 16, 0x505050);
    // One small picture for each mode's character; the fade test reads the alpha of the sprite
    // made from it.
    for (const auto& m : SelectModeTable) PutSolid(m.character, 6, 6, 0x606060);
    // The size 4096 matters: the remembered mode lives in the VM's common area, and with 4066
    // writing it is refused.
    ASSERT_EQ(scn::ScnInit(-1, 4096, 8, VmCallback), 1);
    exec::BGNameSetHook = BGRecord;
    // The window the menu is expected to hide when it opens.
    exec::ExDefaultWindow = 0x4001;
  }
  // The background hook and the VM callback write through rec, so both are taken out of use before
  // rec becomes null.
  void TearDown() override {
    exec::ExecHooksReset();
    exec::ExSessionReset();
    engine::InputStateReset();
    scn::ScnTerm();
    rec = nullptr;
    ScreenFixture::TearDown();
  }

  // The state a button shows, read from its sprites: -1 none, -2 several.
  static int32_t ButtonShown(int32_t i) {
    const ButtonTemplate& t = SelectButtonTable[i];
    const int32_t step = t.place.height;
    int32_t shown = -1;
    for (engine::SprtSlot* s : OfPicture(t.picture)) {
      if (s->node.rect != gfx::SprtRect{t.place.x, t.place.y, t.place.x + t.place.width, t.place.y + t.place.height})
        continue;
      // Other sprites of the same picture can lie on the same place; one whose source column is
      // neither the normal nor the disabled one is not this button's face.
      if (s->node.masked.srcX != t.normal.x && s->node.masked.srcX != t.disabled.x) continue;
      if (!engine::SprtIsShown(s->id)) continue;
      const int32_t v = s->node.masked.srcY;
      // The faces are stacked in the picture: source row 0 is normal (1), one button height down
      // is hot (2), and any other row counts as disabled (0).
      const int32_t st = v == 0 ? 1 : v == step ? 2 : 0;
      // The first face found sets the state; a second turns it into -2, which further ones keep,
      // so a face left behind under a new one is noticed.
      shown = shown == -1 ? st : -2;
    }
    return shown;
  }
  // Indexes 0 to 5 are the mode column from the top, 6 is the backlog button and 7 the system menu
  // button.
  static std::vector<int32_t> Buttons() {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < 8; ++i) v.push_back(ButtonShown(i));
    return v;
  }
  // The map's place: the mode under the marker, or -1.
  static int32_t MapMode() {
    // The marker stands still at (291, 312) and the map slides under it, so a mode is under the
    // marker when the map's corner is the marker's place less the mode's map position. For mode 0,
    // with mapX 1015, left is -724. No map sprite, or more than one, gives -2, and a map between
    // two modes gives -1.
    auto map = OfPicture(940);
    if (map.size() != 1) return -2;
    for (int32_t m = 0; m < kSelectModeCount; ++m)
      if (map[0]->node.rect.left == 291 - SelectModeTable[m].mapX &&
          map[0]->node.rect.top == 312 - SelectModeTable[m].mapY)
        return m;
    return -1;
  }
  // A failed ASSERT here leaves this helper, not the calling test, which goes on with the failure
  // recorded.
  static void VarSet(int32_t v) { ASSERT_EQ(SelectModeVarSet(v), 1); }

  // The choice comes back through result as one bit, 1 << mode, with 0 for none. The return value
  // is separate: it is 0 after a choice or an abort, and 1 when the system menu answered 1.
  int32_t RunMenu(uint32_t mask, int32_t* result, int32_t context = -1) {
    return SelectMenuRun(0, context, 1, result, mask);
  }
};

// ---- Layout -----------------------------------------------------------------

TEST_F(SelectMenuTest, LayoutFollowsTheMask) {
  struct Case {
    uint32_t mask;
    std::vector<int32_t> buttons;
    std::vector<int32_t> labels;  // the mode each shown label row holds
  };
  // Allowed modes move up to the top of the column and the places left over are disabled: 0b101000
  // puts modes 3 and 5 at places 0 and 1 and disables 2 to 5. A mask with none of the low six bits
  // set allows all six. The two small buttons stay enabled in each case.
  const Case cases[] = {
      {0, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5}},
      {0b101000, {1, 1, 0, 0, 0, 0, 1, 1}, {3, 5}},
      {0b000100, {1, 0, 0, 0, 0, 0, 1, 1}, {2}},
      {0xFFFFFF00, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5}},  // bits above the six: none
  };
  for (const Case& c : cases) {
    rec_ = Record{};
    std::vector<int32_t> seen;
    std::vector<int32_t> labels;
    rec_.script = [&](int32_t poll) {
      if (poll != 1) return;
      seen = Buttons();
      std::vector<int32_t> rows(6, -1);
      for (engine::SprtSlot* s : OfPicture(920)) {
        if (!engine::SprtIsShown(s->id)) continue;
        // Labels are sorted by their place on the screen, so the order in which the sprites are
        // found does not matter. A label at top 154 is in row 1, and source y 200 there means it
        // reads mode 5.
        const int32_t row = (s->node.rect.top - 114) / 40;
        if (s->node.rect.left == 57 && row >= 0 && row < 6) rows[row] = s->node.masked.srcY / 40;
      }
      for (int32_t r : rows)
        if (r >= 0) labels.push_back(r);
      engine::SysAbortFlag = 1;
    };
    // Begins at a value that is not 0, so a run that left it unwritten would fail the check below.
    int32_t result = -7;
    EXPECT_EQ(RunMenu(c.mask, &result), 0);
    EXPECT_EQ(result, 0) << "no choice: a defined 0";
    EXPECT_EQ(seen, c.buttons) << c.mask;
    EXPECT_EQ(labels, c.labels) << c.mask;
    // The abort flag set by the script stays up after the run and would end the next case's run as
    // well.
    engine::SysRunFlagsReset();
  }
  // Counted after all the cases, so sprites or bitmaps left by any of the runs would add up here.
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_SCENARIO), 0);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
}

TEST_F(SelectMenuTest, OpensOnTheRememberedAllowedMode) {
  struct Case {
    int32_t var;
    uint32_t mask;
    int32_t mode;
  };
  // The remembered value is first brought into 0 to 5 (-4 gives 0, 9 gives 5). If the mask forbids
  // that mode, the lowest allowed one is taken rather than the nearest: 2 with modes 0, 4 and 5
  // allowed opens on 0.
  const Case cases[] = {
      {3, 0, 3}, {-4, 0, 0}, {9, 0, 5}, {2, 0b110001, 0}, {1, 0b110000, 4}, {5, 0b100000, 5},
  };
  for (const Case& c : cases) {
    rec_ = Record{};
    VarSet(c.var);
    int32_t mode = -9, labelRow = -9;
    rec_.script = [&](int32_t) {
      mode = MapMode();
      auto label = OfPicture(931);
      // The picture is 66 high with six rows of 11, one for each mode, so the source row is the
      // mode's number.
      labelRow = label.size() == 1 ? label[0]->node.masked.srcY / 11 : -1;
      engine::SysAbortFlag = 1;
    };
    int32_t result = 0;
    RunMenu(c.mask, &result);
    EXPECT_EQ(mode, c.mode) << c.var << " " << c.mask;
    EXPECT_EQ(labelRow, c.mode) << c.var << " " << c.mask;
    EXPECT_EQ(SelectModeVarGet(), c.var) << "nothing chosen, nothing written";
    engine::SysRunFlagsReset();
  }
}

TEST_F(SelectMenuTest, BuildsAndLeavesTheScreenAsTold) {
  rec_.script = [](int32_t) { engine::SysAbortFlag = 1; };
  int32_t result = 0;
  RunMenu(0, &result);
  // One freeze for opening the page and one for leaving it, each followed by its own transition.
  EXPECT_EQ(rec_.freezes, 2);
  const std::vector<std::pair<int32_t, int32_t>> wipes = {{267, 300}, {267, 300}};
  EXPECT_EQ(rec_.unfreezes, wipes);
  const std::vector<std::pair<int32_t, std::string>> bgs = {{11, "\\ZD\\ZD0900"}, {33, ".rgb0,0,0"}};
  EXPECT_EQ(rec_.backgrounds, bgs);
  EXPECT_EQ(rec_.hidden, std::vector<uint32_t>{0x4001});
  // Preset 7 went to 600 and came back.
  const std::vector<std::pair<int32_t, int32_t>> presets = {{7, 600}, {7, 123}};
  EXPECT_EQ(rec_.presetCalls, presets);
  // The second swap wrote back what the first one returned, so the preset ends where it began.
  EXPECT_EQ(rec_.presetX, 123);
}

// ---- Choosing -----------------------------------------------------------------

TEST_F(SelectMenuTest, ClickOnTheSecondOfTwoModes) {
  VarSet(0);
  std::vector<int32_t> hotSeen;
  // The pointer moves one poll before the buttons are read and two before the click, so the hot
  // state is seen before the decision.
  rec_.script = [&](int32_t poll) {
    if (poll == 2) Mouse(kModeX, ModeY(1));
    if (poll == 3) hotSeen = Buttons();
    if (poll == 4) engine::ClickPut(engine::MOUSE_LEFT);
  };
  int32_t result = 0;
  EXPECT_EQ(RunMenu(0b101000, &result), 0);
  // Place 1 holds mode 5, so the result is 1 << 5 = 32 and not the bit of the place.
  EXPECT_EQ(result, 32);
  EXPECT_EQ(SelectModeVarGet(), 5);
  EXPECT_EQ(hotSeen, (std::vector<int32_t>{1, 2, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(rec_.sounds, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  // The click was used up by the menu and is not left for whatever reads the mouse next.
  EXPECT_EQ(engine::LClickFlag.load(), 0);
}

TEST_F(SelectMenuTest, ClicksThatChooseNothing) {
  struct Case {
    const char* what;
    int32_t x, y;
  };
  const Case cases[] = {
      {"outside every button", 400, 400},
      {"on a disabled mode button", kModeX, ModeY(4)},
      {"on the gap right of the column", 200, ModeY(0)},
      {"on the hidden ninth button's place, below the small ones", 700, 590},
  };
  for (const Case& c : cases) {
    rec_ = Record{};
    VarSet(0);
    rec_.script = [&](int32_t poll) {
      if (poll == 2) Mouse(c.x, c.y);
      if (poll == 4) engine::ClickPut(engine::MOUSE_LEFT);
      if (poll == 50) engine::SysAbortFlag = 1;
    };
    int32_t result = -1;
    EXPECT_EQ(RunMenu(0b000011, &result), 0) << c.what;
    EXPECT_EQ(result, 0) << c.what;
    // The run lasted until the abort at poll 50, so the click at poll 4 did not end it.
    EXPECT_EQ(rec_.polls, 50) << c.what;
    EXPECT_EQ(SelectModeVarGet(), 0) << c.what;
    EXPECT_EQ(rec_.sysMenus + static_cast<int32_t>(rec_.backlogs.size()), 0) << c.what;
    engine::SysRunFlagsReset();
  }
}

TEST_F(SelectMenuTest, KeysMoveTheHotButton) {
  struct Case {
    const char* what;
    uint32_t mask;
    std::vector<std::pair<int, bool>> keys;  // one a poll; bool = Shift
    int32_t hot;                             // expected hot button (-1 none)
  };
  // Tab walks the enabled buttons in index order: with 0b000011 three Tabs go 0, 1, 6. Up and Down
  // stay in the mode column, Left and Right between the two small buttons; when the hot button
  // belongs to the other group, an arrow begins as if nothing were hot. A step past the end leaves
  // nothing hot instead of wrapping round.
  const Case cases[] = {
      {"Tab from none: the first", 0, {{0x09, false}}, 0},
      {"Tab twice", 0, {{0x09, false}, {0x09, false}}, 1},
      {"Shift+Tab from none: the last", 0, {{0x09, true}}, 7},
      {"Tab past the last: none", 0b000001, {{0x09, true}, {0x09, false}}, -1},
      {"Tab skips disabled buttons", 0b000011, {{0x09, false}, {0x09, false}, {0x09, false}}, 6},
      {"Down from none: the top", 0, {{engine::VK_DOWN, false}}, 0},
      {"Up from none: the lowest enabled", 0b000111, {{engine::VK_UP, false}}, 2},
      {"Down from the first", 0, {{engine::VK_DOWN, false}, {engine::VK_DOWN, false}}, 1},
      {"Up while a small button is hot: as none", 0b000111, {{0x09, true}, {engine::VK_UP, false}}, 2},
      {"Right from none: the first small", 0, {{engine::VK_RIGHT, false}}, 6},
      {"Right from the backlog: the system menu", 0, {{engine::VK_RIGHT, false}, {engine::VK_RIGHT, false}}, 7},
      {"Left while a mode button is hot: as none", 0, {{0x09, false}, {engine::VK_LEFT, false}}, 7},
      {"Down past the last enabled: none", 0b000001, {{engine::VK_DOWN, false}, {engine::VK_DOWN, false}}, -1},
  };
  for (const Case& c : cases) {
    rec_ = Record{};
    std::vector<int32_t> seen;
    rec_.script = [&](int32_t poll) {
      const size_t i = static_cast<size_t>(poll - 1);
      if (i < c.keys.size()) Key(c.keys[i].first, c.keys[i].second);
      // One poll after the last key, when that key's effect is on the screen.
      if (i == c.keys.size()) {
        seen = Buttons();
        engine::SysAbortFlag = 1;
      }
    };
    int32_t result = 0;
    RunMenu(c.mask, &result);
    int32_t hot = -1;
    // More than one hot button gives -2, which matches no expected value.
    for (int32_t b = 0; b < 8; ++b)
      if (seen.size() == 8 && seen[b] == 2) hot = hot == -1 ? b : -2;
    EXPECT_EQ(hot, c.hot) << c.what;
    engine::SysRunFlagsReset();
  }
}

TEST_F(SelectMenuTest, EnterAndSpaceDecideTheHotButtonOnly) {
  struct Case {
    std::vector<int> keys;
    int32_t result;
    int32_t sysMenus;
  };
  const Case cases[] = {
      {{engine::VK_RETURN}, 0, 0},       // nothing hot: nothing decided
      {{0x09, engine::VK_SPACE}, 1, 0},  // the first mode
      {{engine::VK_DOWN, engine::VK_DOWN, engine::VK_RETURN}, 2, 0},
      {{engine::VK_RIGHT, engine::VK_RIGHT, engine::VK_RETURN}, 0, 1},  // the system menu
  };
  for (const Case& c : cases) {
    rec_ = Record{};
    VarSet(0);
    rec_.script = [&](int32_t poll) {
      const size_t i = static_cast<size_t>(poll - 1);
      if (i < c.keys.size()) Key(c.keys[i]);
      // Ends the cases in which no mode is decided; a decided mode closes the menu well before
      // poll 40.
      if (poll == 40) engine::SysAbortFlag = 1;
    };
    int32_t result = -1;
    RunMenu(0, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(rec_.sysMenus, c.sysMenus);
    engine::SysRunFlagsReset();
  }
}

// A click decides the button the pointer is on, also in the poll where a key
// made it hot; so does Enter or Space the button a key made hot. A pointer
// that rests while a key moves the hot button decides nothing.
TEST_F(SelectMenuTest, AClickOrEnterInThePollOfAKeyActsOnTheNewButton) {
  struct Case {
    const char* what;
    std::vector<std::function<void()>> steps;  // one every other poll
    bool click;                                // with the last step
    int32_t result;
    int32_t hot;  // the button hot at the end when nothing was decided
  };
  // In the first case pointer and Down agree on mode 1, so the click gives 2. In the second, Tab
  // is handled before Space, which then decides mode 0 and gives 1. In the last, the pointer rests
  // on mode 0 while Down makes mode 1 hot; the two disagree, so the click decides nothing and mode
  // 1 stays hot.
  const Case cases[] = {
      {"the pointer moves onto the mode Down makes hot",
       {[] { Mouse(kModeX, ModeY(0)); },
        [] {
          Mouse(kModeX, ModeY(1));
          Key(engine::VK_DOWN);
        }},
       true,
       2,
       -1},
      {"Tab and Space in one poll",
       {[] {
         Key(engine::VK_TAB);
         Key(engine::VK_SPACE);
       }},
       false,
       1,
       -1},
      {"Down moves the hot button away from the resting pointer",
       {[] { Mouse(kModeX, ModeY(0)); }, [] { Key(engine::VK_DOWN); }},
       true,
       0,
       1},
  };
  for (const Case& c : cases) {
    rec_ = Record{};
    VarSet(0);
    // Takes the pointer off the button where the case before left it.
    Mouse(-1, -1);
    std::vector<int32_t> seen;
    rec_.script = gametest::StepScript(c.steps, c.click, [&] { seen = Buttons(); });
    int32_t result = -1;
    RunMenu(0, &result);
    engine::SysRunFlagsReset();
    EXPECT_EQ(result, c.result) << c.what;
    if (c.result == 0) {
      ASSERT_EQ(seen.size(), 8u) << c.what;
      // The index of the first hot button; with none hot it would be 8.
      EXPECT_EQ(std::find(seen.begin(), seen.end(), 2) - seen.begin(), c.hot) << c.what;
    }
  }
}

TEST_F(SelectMenuTest, EscapeAndRightClickOpenTheSystemMenu) {
  for (int32_t answer : {0, 1}) {
    for (bool rightClick : {false, true}) {
      rec_ = Record{};
      rec_.sysMenuAnswer = answer;
      std::vector<int32_t> before, after;
      rec_.script = [&](int32_t poll) {
        // Makes the first mode hot, so that the test can see it let go when the system menu opens.
        if (poll == 1) Key(0x09);
        if (poll == 2) before = Buttons();
        if (poll == 3) {
          if (rightClick)
            engine::ClickPut(engine::MOUSE_RIGHT);
          else
            Key(engine::VK_ESCAPE);
        }
        if (poll == 5) {
          after = Buttons();
          engine::SysAbortFlag = 1;
        }
      };
      int32_t result = -1;
      // Answer 0 returns to this menu, which then runs until the abort at poll 5; answer 1 closes
      // it at once, with the answer as the return value.
      EXPECT_EQ(RunMenu(0, &result), answer);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(rec_.sysMenus, 1);
      if (answer == 0) {
        // Back from the menu: the buttons as before, less the hot one (the
        // mouse is taken again, and it is over none).
        EXPECT_EQ(before, (std::vector<int32_t>{2, 1, 1, 1, 1, 1, 1, 1}));
        EXPECT_EQ(after, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1}));
        EXPECT_EQ(rec_.polls, 5);
      } else {
        EXPECT_EQ(rec_.polls, 3);
      }
      // Hot (2), the hot button let go for the menu (3), decide (0).
      EXPECT_EQ(rec_.sounds, (std::vector<int32_t>{2, 3, 0}));
      engine::SysRunFlagsReset();
    }
  }
}

TEST_F(SelectMenuTest, BacklogButtonGoesOn) {
  // The pointer stays on the backlog button between the clicks, so the second one shows that the
  // button works again without a new move.
  rec_.script = [&](int32_t poll) {
    if (poll == 2) Mouse(710, 570);
    if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);
    if (poll == 6) engine::ClickPut(engine::MOUSE_LEFT);
    if (poll == 10) engine::SysAbortFlag = 1;
  };
  int32_t result = 0;
  EXPECT_EQ(RunMenu(0, &result, 42), 0);
  EXPECT_EQ(rec_.backlogs, (std::vector<int32_t>{42, 42}));
  EXPECT_EQ(rec_.polls, 10);
}

TEST_F(SelectMenuTest, QuitEndsTheScreenWithoutBlackBackground) {
  rec_.script = [](int32_t poll) {
    if (poll == 3) engine::SysQuitFlag = 1;
  };
  int32_t result = -1;
  EXPECT_EQ(RunMenu(0, &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rec_.polls, 3);
  // With quit set, the closing freeze and the black background are left out, but the sprites are
  // still released.
  EXPECT_EQ(rec_.freezes, 1);
  EXPECT_EQ(rec_.backgrounds.size(), 1u);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_SCENARIO), 0);
}

TEST_F(SelectMenuTest, QuitBeforeTheLoopNeverWaits) {
  engine::SysQuitFlag = 1;
  int32_t result = -1;
  EXPECT_EQ(RunMenu(0, &result), 0);
  // The flag is up before the menu opens, so it leaves without asking for input even once.
  EXPECT_EQ(rec_.polls, 0);
}

// ---- Failure ----------------------------------------------------------------

TEST_F(SelectMenuTest, MissingButtonPicturesShowNoMenu) {
  for (const char* file : {"ZD/ZD0910.BMP", "ZD/ZD0911.BMP"}) {
    rec_ = Record{};
    const std::string path = dir_.path() + "/GRAPHIC/" + file;
    // Kept to be written back at the end of the pass, so that just one of the two pictures is
    // missing at a time.
    const std::vector<uint8_t> keep = qztest::ReadFile(path);
    ASSERT_FALSE(keep.empty());
    ASSERT_EQ(std::remove(path.c_str()), 0);
    plat::headless::BoxRecordsClear();
    plat::headless::BoxScript({plat::IDCANCEL});
    int32_t result = -1;
    EXPECT_EQ(RunMenu(0, &result), 0);
    EXPECT_EQ(result, 0);
    // Without a button picture the input loop is not entered, yet the closing steps still run:
    // black background, preset put back, everything released.
    EXPECT_EQ(rec_.polls, 0);
    EXPECT_EQ(plat::headless::BoxRecords().size(), 1u) << "the missing button picture is reported";
    ASSERT_FALSE(rec_.backgrounds.empty());
    EXPECT_EQ(rec_.backgrounds.back().second, ".rgb0,0,0");
    EXPECT_EQ(rec_.presetX, 123) << "preset put back";
    EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
    EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
    ASSERT_TRUE(qztest::WriteFile(path, keep));
  }
}

TEST_F(SelectMenuTest, OtherMissingPicturesAreLeftOut) {
  for (const char* file : {"ZD/ZD0940.BMP", "ZD/ZD0931.BMP", "ZD/ZD0920.BMP", "fc001_00_00.BMP"})
    ASSERT_EQ(std::remove((dir_.path() + "/GRAPHIC/" + file).c_str()), 0);
  VarSet(0);
  // The missing character picture is reported once at the start; the game
  // pictures are left out quietly.
  plat::headless::BoxRecordsClear();
  plat::headless::BoxScript({plat::IDCANCEL});
  rec_.script = [&](int32_t poll) {
    if (poll == 2) Mouse(kModeX, ModeY(1));
    // The click comes long after the pointer starts the map's move, so the move and the change of
    // character both run with their pictures missing.
    if (poll == 400) engine::ClickPut(engine::MOUSE_LEFT);
  };
  int32_t result = 0;
  EXPECT_EQ(RunMenu(0, &result), 0);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 1u);
}

TEST_F(SelectMenuTest, PresetSwapWithoutTheVm) {
  scn::ScnTerm();
  EXPECT_EQ(PosPresetXSwap(0, 600), kPosPresetXNone);
  // Create and release are called directly, without the loop between them, and must get through
  // with no VM to hold the preset or the remembered mode.
  SelectMenuScreen s;
  ASSERT_EQ(SelectMenuCreate(0, &s), 1);
  SelectMenuRelease(0, &s, nullptr);
  EXPECT_TRUE(rec_.presetCalls.empty());
  EXPECT_EQ(SelectModeVarGet(), 0);
  EXPECT_EQ(SelectModeVarSet(3), 0);
  // Brings the VM back as SetUp left it, for TearDown to end.
  ASSERT_EQ(scn::ScnInit(-1, 4096, 8, VmCallback), 1);
}

// Another thread holds the VM lock past the wait: the remembered mode is
// left as it is rather than written beside that thread.
TEST_F(SelectMenuTest, RememberedModeIsNotWrittenWithoutTheLock) {
  VarSet(2);
  // The handshake between the threads: 1 says the holder has the lock, 2 tells it to let go.
  std::atomic<int> stage{0};
  std::thread holder([&] {
    const uint32_t w = scn::ScnLockTimed();
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    scn::ScnUnlock(w);
  });
  while (stage.load() != 1) std::this_thread::yield();
  // EXPECT and not ASSERT: returning from the test here would destroy a thread that is still
  // joinable, which ends the process.
  EXPECT_EQ(SelectModeVarSet(4), 0);
  stage = 2;
  holder.join();
  EXPECT_EQ(SelectModeVarGet(), 2);
  // The same write succeeds once the holder has let go, so the refusal came from the lock and not
  // from the value.
  EXPECT_EQ(SelectModeVarSet(4), 1);
  EXPECT_EQ(SelectModeVarGet(), 4);
}

TEST_F(SelectMenuTest, SmallCommonAreaIsNeverTouched) {
  scn::ScnTerm();
  // Thirty less than in SetUp, too small for the remembered mode: the write is refused and the
  // read gives 0.
  ASSERT_EQ(scn::ScnInit(-1, 4066, 8, VmCallback), 1);
  EXPECT_EQ(SelectModeVarSet(4), 0);
  EXPECT_EQ(SelectModeVarGet(), 0);
}

// ---- Timing -----------------------------------------------------------------

TEST_F(SelectMenuTest, MapMoveAndCharacterFades) {
  VarSet(0);
  struct Probe {
    int32_t poll;
    int32_t mapLeft;         // INT32_MIN: not checked
    int32_t characters;      // scenario sprites
    // -2 leaves the alpha unchecked: the probe copies it into its own result, so the two compare
    // equal.
    int32_t alphaNew;        // the current mode's picture (-1 none)
    int32_t marker932Shown;  // -1 not checked
  };
  // Mode 0 at start; poll 10 moves the mouse over mode 1 (the move starts at
  // tick 10 of the loop).
  const int32_t from = 291 - 1015, to = 291 - 665;
  // The map goes from -724 to -374 in 300 ms: at poll 160, 150 ms in, it is at -724 + 175 = -549.
  // The old character's alpha is then 11 - 8 = 3, and it is gone by 210. The new one appears when
  // the move ends at 310, with alpha 0, reaches 127 at 410 and stays at 255 from 510 on.
  std::vector<Probe> want = {
      {5, from, 1, 5 * 255 / 200, 0},
      {10, from, 1, -2, 1},  // just changed: the old picture fades out
      // The old picture fades from where it stood (11 at tick 9) to 0 in 200 ms.
      {160, from + (to - from) * 150 / 300, 1, 11 - 11 * 150 / 200, 1},
      {215, from + (to - from) * 205 / 300, 0, -1, 1},
      {310, to, 1, 0, 0},
      {410, to, 1, 100 * 255 / 200, 0},
      {520, to, 1, 255, 0},
  };
  std::vector<Probe> got;
  rec_.script = [&](int32_t poll) {
    if (poll == 10) Mouse(kModeX, ModeY(1));
    // The script runs before its poll's work: a probe looks one poll late
    // for the state its poll made.
    for (const Probe& p : want) {
      if (p.poll + 1 != poll) continue;
      Probe g{p.poll, INT32_MIN, 0, -1, -1};
      auto map = OfPicture(940);
      if (map.size() == 1) g.mapLeft = map[0]->node.rect.left;
      int32_t alpha = -1;
      // Characters are the sprites with the scenario's manage ID. The alpha kept is that of the
      // last one found, which is the character itself when there is just one.
      for (auto& s : engine::SprtTable)
        if (s.manageID == engine::MANAGE_SCENARIO) {
          ++g.characters;
          alpha = s.node.masked.alpha;
        }
      g.alphaNew = p.alphaNew == -2 ? -2 : alpha;
      auto m = OfPicture(932);
      g.marker932Shown = m.size() == 1 ? engine::SprtIsShown(m[0]->id) : -1;
      got.push_back(g);
    }
    if (poll == 600) engine::SysAbortFlag = 1;
  };
  int32_t result = 0;
  RunMenu(0, &result);
  // Must hold before the loop indexes got: a run that ended early would have fewer probes.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].mapLeft, want[i].mapLeft) << want[i].poll;
    EXPECT_EQ(got[i].characters, want[i].characters) << want[i].poll;
    EXPECT_EQ(got[i].alphaNew, want[i].alphaNew) << want[i].poll;
    EXPECT_EQ(got[i].marker932Shown, want[i].marker932Shown) << want[i].poll;
  }
}

// A waiting menu sleeps: while the map moves or the character fades the
// passes come every millisecond; once nothing moves a pass waits for input.
TEST_F(SelectMenuTest, PassesSleepWhenNothingMoves) {
  ScreenServices services = kServices;  // no poll seam: the frame's own wait
  // The recorded poll function moves to the hook called at each pass, so the script still runs
  // once a pass while the frame does its own waiting.
  services.requestsApply = services.poll;
  services.poll = nullptr;
  ScreenServiceTable = &services;
  VarSet(0);
  std::vector<uint32_t> ticks;
  uint32_t start = 0, moveAt = 0;
  rec_.script = [&](int32_t poll) {
    const uint32_t now = plat::TickCount();
    if (poll == 1) start = now;
    ticks.push_back(now);
    // 400 ms is well past the first fade of 200 ms, so there is an idle stretch to measure before
    // the move begins.
    if (!moveAt && now - start >= 400) {
      Mouse(kModeX, ModeY(1));  // to mode 1: the map moves, the characters fade
      moveAt = now;
    }
    if (moveAt && now - moveAt >= 1000) engine::SysAbortFlag = 1;
  };
  int32_t result = 0;
  RunMenu(0, &result);
  // The table points at a local object, so the shared one is put back before that goes out of
  // scope.
  ScreenServiceTable = &kServices;
  ASSERT_GT(ticks.size(), 2u);
  // The first character fades in over 200 ms from the page, a pass before
  // the first poll; the move takes 300 ms, the new character's fade 200 more.
  const uint32_t fadeEnd = start - 1 + 200, moveEnd = moveAt + 300 + 200;
  size_t busy = 0, idle = 0;
  for (size_t i = 1; i < ticks.size(); ++i) {
    const uint32_t t = ticks[i - 1], gap = ticks[i] - t;
    // A gap is judged by the time it began. Ticks exactly at fadeEnd or moveEnd count as neither
    // busy nor idle, since the last step falls there.
    if (t < fadeEnd || (t >= moveAt && t < moveEnd)) {
      EXPECT_EQ(gap, 1u) << "at " << t - start;
      ++busy;
    } else if ((t > fadeEnd && t < moveAt) || t > moveEnd) {
      EXPECT_GT(gap, 1u) << "at " << t - start;
      ++idle;
    }
  }
  // 200 ms of the first fade and 500 ms of move and second fade, at one pass a millisecond, less
  // two for the edges.
  EXPECT_GE(busy, 200u + 500u - 2);
  EXPECT_GT(idle, 0u);
  EXPECT_LT(idle, (200u + 500u) / 2) << "an idle menu polls far less than once a millisecond";
}

TEST_F(SelectMenuTest, ADecisionFinishesTheMove) {
  VarSet(0);
  rec_.script = [&](int32_t poll) {
    if (poll == 2) Mouse(kModeX, ModeY(3));
    if (poll == 20) engine::ClickPut(engine::MOUSE_LEFT);
  };
  int32_t result = 0;
  EXPECT_EQ(RunMenu(0, &result), 0);
  EXPECT_EQ(result, 8);
  EXPECT_EQ(SelectModeVarGet(), 3);
  // The click at poll 20 falls early in the 300 ms move, yet no poll follows it: the menu does not
  // ask for more input while it finishes. The result is mode 3's bit, 8.
  EXPECT_EQ(rec_.polls, 20);
}

}  // namespace
