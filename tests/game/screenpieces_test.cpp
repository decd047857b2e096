/*
 * Checks the small pieces that the game's screens are built from: picture names, three-state
 * buttons, the greying of menu items, the key table and the action names. The button tests create
 * a button, switch its state, draw the stage and read back sprites, pixels and changed rectangles,
 * then release it and count what is left in the engine's tables. The menu tests put a recorder in
 * the menu hook, so a mask handed to MenuActionEnable can be read back as the list of items it
 * would enable. Those tests work on global flags and a manual clock, which the fixture sets before
 * and resets after each of them. The table tests compare fixed contents and try lookups outside
 * the valid range.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/restable_fixture.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "game/core/hooks.h"
#include "game/screenframe/buttons.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/menuaction.h"
#include "game/screenframe/pictures.h"
#include "game/screenframe/uiaction.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/msgbox.h"

using namespace game;
using qztest::Sjis;

namespace {

// ---- Game pictures ----------------------------------------------------------

TEST(GamePictureName, FormatsFourDigitsAndNeverOverruns) {
  struct Case {
    int32_t n;
    const char* name;
  };
  // Four digits is a minimum width, and a minus sign takes one of the four places, so -1 gives
  // -001. Longer numbers widen the name instead of being cut. INT32_MIN is the longest: 6
  // characters of prefix and 11 of number, so the buffer needs 18 bytes with the terminator.
  const Case cases[] = {
      {0, "\\ZD\\ZD0000"},
      {7, "\\ZD\\ZD0007"},
      {1234, "\\ZD\\ZD1234"},
      {12345, "\\ZD\\ZD12345"},
      {-1, "\\ZD\\ZD-001"},
      {INT32_MAX, "\\ZD\\ZD2147483647"},
      {INT32_MIN, "\\ZD\\ZD-2147483648"},
  };
  for (const Case& c : cases) EXPECT_STREQ(GamePictureName(c.n), c.name) << c.n;
}

// The returned pointer is good only until the same thread asks for another name: after the second
// call, a reads as picture 2. A caller that needs two names at once must copy the first.
TEST(GamePictureName, OneBufferPerThread) {
  const char* a = GamePictureName(1);
  const char* b = GamePictureName(2);
  EXPECT_EQ(a, b);  // the second call overwrites the first
  EXPECT_STREQ(a, "\\ZD\\ZD0002");
  std::string other;
  // The name is copied into a string inside the thread, so nothing reads that thread's buffer
  // after it has ended.
  std::thread t([&] { other = GamePictureName(9); });
  t.join();
  EXPECT_EQ(other, "\\ZD\\ZD0009");
  EXPECT_STREQ(a, "\\ZD\\ZD0002");  // another thread's call leaves ours alone
}

// ---- Three-state buttons ----------------------------------------------------

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBase = 0x000000;

// Each state's image is one flat colour, so a single pixel of the drawn stage tells which image is
// showing.
class StateButtonTest : public enginetest::ObjTest {
 protected:
  void SetUp() override {
    ObjTest::SetUp();
    ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
    // Game picture 3: disabled red at x 0, normal green at x 10, hot blue at x 20.
    Put("ZD/ZD0003.BMP", enginetest::Bmp24(30, 10, [](int32_t x, int32_t) {
          return x < 10 ? kRed : x < 20 ? kGreen : kBlue;
        }));
  }
  // The state shown now, from the sprites: -1 when none is shown, -2 when
  // more than one is.
  static int32_t Shown(const StateButton& b) {
    int32_t shown = -1;
    // A second shown sprite turns the index into -2, and a third leaves it there, because only -1
    // is ever replaced by an index.
    for (int32_t s = 0; s < kButtonStateCount; ++s)
      if (b.sprite[s] && engine::SprtIsShown(b.sprite[s])) shown = shown == -1 ? s : -2;
    return shown;
  }
  // Setting a state only marks sprites shown or hidden, so a test has to draw the stage itself
  // before it reads a pixel. The guard is held while the update walks the object list.
  void Draw(const gfx::SprtRect& r) {
    engine::ObjStageGuard g;
    gfx::StageUpdate(1, &stage_, &r, engine::ObjList());
  }
  // Picture 3 placed at (5,6) with size 10 x 10, hence the rectangle {5,6,15,16} in the tests;
  // then the source corners of disabled, normal and hot in state order, at x 0, 10 and 20.
  static constexpr ButtonTemplate kTmpl = {3, 5, 6, 10, 10, 0, 0, 10, 0, 20, 0};
};

TEST_F(StateButtonTest, CreateMakesOneHiddenSpritePerImage) {
  StateButton b;
  ASSERT_EQ(StateButtonCreate(0, &b, engine::MANAGE_GAME, 7, 3, &kTmpl, 0), 1);
  EXPECT_EQ(b.state, BUTTON_STATE_NONE);
  ASSERT_NE(b.picture, 0u);
  const engine::BitmapSlot* pic = engine::BitmapSlotGet(b.picture);
  ASSERT_NE(pic, nullptr);
  EXPECT_STREQ(pic->name, "\\ZD\\ZD0003");
  EXPECT_NE(pic->mask, nullptr);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 3);
  // Image and mask must be cut at the same offset, or a state would be drawn with the transparency
  // of another state's image.
  const int32_t srcX[3] = {0, 10, 20};
  for (int32_t s = 0; s < 3; ++s) {
    const engine::SprtSlot* sp = engine::SprtSlotGet(b.sprite[s]);
    ASSERT_NE(sp, nullptr) << s;
    EXPECT_EQ(sp->owner, 7u);
    EXPECT_EQ(sp->bitmapID, b.picture);
    EXPECT_EQ(sp->node.type, gfx::SPRT_TYPE_MASKED);
    EXPECT_EQ(sp->node.masked.srcX, srcX[s]);
    EXPECT_EQ(sp->node.masked.maskX, srcX[s]);
    EXPECT_EQ(sp->node.rect, (gfx::SprtRect{5, 6, 15, 16}));
    EXPECT_FALSE(engine::SprtIsShown(b.sprite[s]));
  }
  StateButtonRelease(0, &b, -2, nullptr);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);  // the owned picture went too
  EXPECT_EQ(b.picture, 0u);
}

TEST_F(StateButtonTest, StateExchangeShowsTheStatesPicture) {
  StateButton b;
  ASSERT_EQ(StateButtonCreate(0, &b, engine::MANAGE_GAME, 0, 3, &kTmpl, 0), 1);
  struct Step {
    int32_t state;
    int32_t shown;
    uint32_t pixel;
  };
  // Hot comes twice to show that setting the current state again leaves its image shown and does
  // not blink it off.
  const Step steps[] = {
      {BUTTON_STATE_NORMAL, 1, kGreen},
      {BUTTON_STATE_HOT, 2, kBlue},
      {BUTTON_STATE_HOT, 2, kBlue},
      {BUTTON_STATE_DISABLED, 0, kRed},
      {BUTTON_STATE_NONE, -1, kBase},
      {BUTTON_STATE_NORMAL, 1, kGreen},
      {7, -1, kBase},  // out of range counts as none
  };
  for (const Step& st : steps) {
    gfx::SprtRect changed{};
    StateButtonStateSet(&b, st.state, &changed);
    // A row that shows nothing also expects the stored state to be none, so 7 is not kept as
    // given.
    EXPECT_EQ(b.state, st.shown < 0 ? BUTTON_STATE_NONE : st.state);
    EXPECT_EQ(Shown(b), st.shown) << st.state;
    EXPECT_EQ(engine::RedrawPending.load(), 0);  // silent: nothing drawn or pending
    Draw({0, 0, kW, kH});
    // The point (9,10) lies inside the button, 4 columns from its left edge, so it samples source
    // x 4, 14 or 24: red, green or blue. With no image shown, the base colour comes through.
    EXPECT_EQ(Pixel(9, 10), st.pixel) << st.state;
  }
  StateButtonRelease(0, &b, -2, nullptr);
}

TEST_F(StateButtonTest, ChangedAreaJoinsBothRectangles) {
  StateButton b;
  ASSERT_EQ(StateButtonCreate(0, &b, engine::MANAGE_GAME, 0, 3, &kTmpl, 0), 1);
  gfx::SprtRect changed{};
  StateButtonStateSet(&b, BUTTON_STATE_NORMAL, &changed);
  EXPECT_EQ(changed, (gfx::SprtRect{5, 6, 15, 16}));
  // The state change adds to the rectangle it is given: {40,40,41,41} joined with {5,6,15,16}
  // gives {5,6,41,41}. A caller that wants only the latest change has to empty it first, as is
  // done below.
  changed = {40, 40, 41, 41};
  StateButtonStateSet(&b, BUTTON_STATE_HOT, &changed);
  EXPECT_EQ(changed, (gfx::SprtRect{5, 6, 41, 41}));
  changed = {};
  StateButtonStateSet(&b, BUTTON_STATE_HOT, &changed);  // hidden and shown again
  EXPECT_EQ(changed, (gfx::SprtRect{5, 6, 15, 16}));
  EXPECT_TRUE(engine::SprtIsShown(b.sprite[BUTTON_STATE_HOT]));
  // Release, unlike a state change, overwrites its rectangle. A join with {1,1,2,2} would have
  // given {1,1,15,16}.
  gfx::SprtRect out{1, 1, 2, 2};
  StateButtonRelease(0, &b, -2, &out);
  EXPECT_EQ(out, (gfx::SprtRect{5, 6, 15, 16}));
  EXPECT_EQ(b.state, BUTTON_STATE_NONE);
  out = {1, 1, 2, 2};
  StateButtonRelease(0, &b, -2, &out);  // nothing shown any more
  EXPECT_TRUE(gfx::SprtRectEmpty(out));
}

TEST_F(StateButtonTest, StateWithoutImageShowsNothing) {
  // Hot has one coordinate -1, disabled the other.
  const ButtonTemplate t = {3, 5, 6, 10, 10, 0, -1, 10, 0, -1, 0};
  // One coordinate of -1 is enough for a state to have no image. It gets sprite id 0, and creation
  // still succeeds.
  StateButton b;
  ASSERT_EQ(StateButtonCreate(0, &b, engine::MANAGE_GAME, 0, 3, &t, 0), 1);
  EXPECT_EQ(b.sprite[BUTTON_STATE_DISABLED], 0u);
  EXPECT_NE(b.sprite[BUTTON_STATE_NORMAL], 0u);
  EXPECT_EQ(b.sprite[BUTTON_STATE_HOT], 0u);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 1);
  StateButtonStateSet(&b, BUTTON_STATE_NORMAL, nullptr);
  EXPECT_EQ(Shown(b), 1);
  gfx::SprtRect changed{};
  StateButtonStateSet(&b, BUTTON_STATE_HOT, &changed);
  // The state is stored even though nothing can be shown for it, so a button's state alone does
  // not tell whether it is visible.
  EXPECT_EQ(b.state, BUTTON_STATE_HOT);
  EXPECT_EQ(Shown(b), -1);
  EXPECT_EQ(changed, (gfx::SprtRect{5, 6, 15, 16}));  // only the hidden normal image
  gfx::SprtRect out{1, 1, 2, 2};
  StateButtonRelease(0, &b, -2, &out);
  EXPECT_TRUE(gfx::SprtRectEmpty(out));
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
}

TEST_F(StateButtonTest, GivenPictureIsUsedAndNotOwned) {
  // The picture is loaded here and handed in, so the template can carry -1 as its number. The
  // button's own picture field stays 0, and the caller still has to unref the picture after the
  // release.
  const engine::ResID pic = engine::BitmapLoad(0, 0, 0, engine::MANAGE_GAME, "\\ZD\\ZD0003", 1);
  ASSERT_NE(pic, 0u);
  const ButtonTemplate t = {-1, 0, 0, 10, 10, 0, 0, 10, 0, 20, 0};
  StateButton b;
  ASSERT_EQ(StateButtonCreate(0, &b, engine::MANAGE_GAME, 0, 3, &t, pic), 1);
  EXPECT_EQ(b.picture, 0u);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 1);
  EXPECT_EQ(engine::SprtSlotGet(b.sprite[2])->bitmapID, pic);
  StateButtonRelease(0, &b, -2, nullptr);
  ASSERT_NE(engine::BitmapSlotGet(pic), nullptr);  // still the caller's
  EXPECT_EQ(engine::BitmapUnref(pic), 0);
}

TEST_F(StateButtonTest, MissingPictureFailsAndLeavesNothing) {
  // The missing file raises a message box; the scripted cancel answers it, and exactly one box is
  // expected.
  plat::headless::BoxScript({plat::IDCANCEL});
  ButtonTemplate t = kTmpl;
  t.picture = 99;
  StateButton b;
  EXPECT_EQ(StateButtonCreate(0, &b, engine::MANAGE_GAME, 0, 3, &t, 0), 0);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 1u);
  EXPECT_EQ(b.picture, 0u);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(StateButtonCreate(0, nullptr, engine::MANAGE_GAME, 0, 3, &t, 0), 0);
  EXPECT_EQ(StateButtonCreate(0, &b, engine::MANAGE_GAME, 0, 3, nullptr, 0), 0);
}

TEST_F(StateButtonTest, SpriteTableFullFailsAndLeavesNothing) {
  // Leave room for one sprite only: the second state cannot be made.
  std::vector<engine::ResID> fill;
  while (engine::SprtFreeCount() > 1) fill.push_back(engine::SprtAlloc(0, engine::MANAGE_SYSTEM, 0));
  StateButton b;
  EXPECT_EQ(StateButtonCreate(0, &b, engine::MANAGE_GAME, 0, 3, &kTmpl, 0), 0);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(b.sprite[0], 0u);
  for (engine::ResID id : fill) engine::SprtDelete(0, id, 0, -2);
}

// ---- Menu greying -----------------------------------------------------------

class MenuActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ClockManual(true, 1000);
    Calls().clear();
    MenuActionMenuHook = Record;
    MenuActionStateReset();
    engine::SysRunFlagsReset();
  }
  void TearDown() override {
    GameHooksReset();
    MenuActionStateReset();
    engine::SysRunFlagsReset();
    plat::ClockManual(false);
  }
  // The hook is a plain function without a context argument, so its calls go to a static list.
  // That list outlives each test, which is why SetUp clears it.
  static std::vector<std::vector<MenuItemEnable>>& Calls() {
    static std::vector<std::vector<MenuItemEnable>> v;
    return v;
  }
  // The items are copied so that they can be examined after the call that passed them has
  // returned.
  static void Record(plat::Hwnd, const MenuItemEnable* items, int32_t count) {
    Calls().emplace_back(items, items + count);
  }
};

// The slot's own filling greys the items of the engine's menu.
TEST_F(MenuActionTest, TheEngineMenuIsGreyed) {
  MenuActionMenuHook = MenuActionMenuSet;
  const plat::Menu menu = plat::MenuCreate();
  for (const MenuActionItem& item : MenuActionItemTable)
    ASSERT_TRUE(plat::MenuAppend(menu, plat::MF_STRING, item.id, "item"));
  // MenuActionMenuSet works on the menu in this global handle. It is cleared again before the menu
  // is destroyed, so that it never names a dead menu.
  engine::MenuHandle = menu;
  const uint64_t redraws = plat::MenuBarRedrawCount();
  MenuActionEnable(7, UiActionBit(UIACT_SAVE));
  EXPECT_EQ(plat::MenuState(menu, 1805, plat::MF_BYCOMMAND) & plat::MF_GRAYED, 0u);
  EXPECT_NE(plat::MenuState(menu, 1802, plat::MF_BYCOMMAND) & plat::MF_GRAYED, 0u);
  EXPECT_GT(plat::MenuBarRedrawCount(), redraws);
  engine::MenuHandle = 0;
  plat::MenuDestroy(menu);
}

TEST_F(MenuActionTest, ItemsFollowTheMask) {
  // Bits are set beforehand to show that a new mask drops the actions still pending.
  PendingActions = 0xFF;
  const uint32_t mask = UiActionBit(UIACT_SAVE) | UiActionBit(UIACT_BACKLOG) | UiActionBit(UIACT_TITLE);
  MenuActionEnable(0, mask);
  EXPECT_EQ(PendingActions.load(), 0u);
  EXPECT_EQ(MenuActionMask.load(), mask);
  ASSERT_EQ(Calls().size(), 1u);
  struct Want {
    uint32_t id;
    int32_t enable;
  };
  // The mask is bits 0, 4 and 7, or 0x91. Its three bits enable four items, so items and actions
  // do not pair off one to one.
  const Want want[] = {{1802, 0}, {1803, 0}, {1804, 1}, {1805, 1}, {1806, 1},
                       {1807, 0}, {1808, 0}, {1809, 0}, {1281, 1}};
  ASSERT_EQ(Calls()[0].size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(Calls()[0][i].id, want[i].id);
    EXPECT_EQ(Calls()[0][i].enable, want[i].enable) << want[i].id;
  }
  MenuActionEnable(0, ~0u);
  for (const MenuItemEnable& e : Calls()[1]) EXPECT_EQ(e.enable, 1);
  MenuActionEnable(0, 0);
  for (const MenuItemEnable& e : Calls()[2]) EXPECT_EQ(e.enable, 0);
}

TEST_F(MenuActionTest, QuittingStoresTheMaskOnly) {
  engine::SysQuitFlag = 1;
  // Nothing here would clear this flag during the call, so a wait would hang the test; returning
  // at all is part of the check.
  GameMenuLoop = 1;  // a quitting program does not wait for the menu loop
  PendingActions = 3;
  MenuActionEnable(0, 0x10);
  EXPECT_EQ(MenuActionMask.load(), 0x10u);
  EXPECT_EQ(PendingActions.load(), 0u);
  EXPECT_TRUE(Calls().empty());
  MenuActionMenuHook = nullptr;  // an empty slot changes no menu
  // Both flags go back to 0 first: with the quit flag still set the empty slot would not be
  // reached, and with the loop flag set the call would wait.
  engine::SysQuitFlag = 0;
  GameMenuLoop = 0;
  MenuActionEnable(0, 0x20);
  EXPECT_EQ(MenuActionMask.load(), 0x20u);
}

TEST_F(MenuActionTest, WaitsWhileTheMenuLoopRuns) {
  GameMenuLoop = 1;
  const uint32_t start = plat::TickCount();
  // The manual clock stands still unless something sleeps, and this thread only yields, so a
  // changed tick count must come from the worker's wait. The unlocked look at Calls() relies on
  // the worker staying in that wait until the flag drops.
  std::thread t([] { MenuActionEnable(0, 1); });
  // Once the clock moves the caller is sleeping in its wait, before any change.
  while (plat::TickCount() == start) std::this_thread::yield();
  EXPECT_TRUE(Calls().empty());
  GameMenuLoop = 0;
  t.join();
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_EQ(MenuActionMask.load(), 1u);
}

// ---- Key table and action names ---------------------------------------------

TEST(GameKeyTable, DefaultEntries) {
  // Position matters, since GameKeyActionGet takes an index and not a key code: entry 19 is key
  // 0x1B with action 9. Entries with key 0 can still carry an action, as 29 and 30 do.
  const GameKeyEntry want[kGameKeyCount] = {
      {0x70, -1}, {0x71, -1}, {0x72, -1}, {0x73, -1}, {0x74, -1}, {0x75, -1}, {0x76, -1}, {0x77, -1}, {0x78, -1},
      {0x79, -1}, {0x7A, -1}, {0x7B, -1}, {0x21, 0},  {0x22, -1}, {0x08, 0},  {0x2D, -1}, {0x2E, -1}, {0x24, -1},
      {0x23, -1}, {0x1B, 9},  {0x6A, -1}, {0x6B, -1}, {0x6D, -1}, {0x6E, -1}, {0x6F, -1}, {0xA6, 0},  {0xA7, 8},
      {0, -1},    {0, -1},    {0, 0},     {0, 8},     {0, -1},    {0, -1},
  };
  for (size_t i = 0; i < kGameKeyCount; ++i) {
    EXPECT_EQ(GameKeyTableDefault[i].key, want[i].key) << i;
    EXPECT_EQ(GameKeyTableDefault[i].action, want[i].action) << i;
    // Only the keys of the live table are compared here; its actions are checked through the
    // lookups below, for a few entries.
    EXPECT_EQ(GameKeyTable[i].key, want[i].key) << i;
  }
  EXPECT_EQ(GameKeyActionGet(kGameKeyWheelUp), UIACT_BACKLOG);
  EXPECT_EQ(GameKeyActionGet(kGameKeyWheelDown), UIACT_ADVANCE);
  EXPECT_EQ(GameKeyActionGet(19), UIACT_HIDE);
  EXPECT_EQ(GameKeyActionGet(-1), UIACT_NONE);
  // The valid indexes are 0 to 32, so 33 is the first one past the end and must give none, not a
  // read beyond the table.
  EXPECT_EQ(GameKeyActionGet(33), UIACT_NONE);
  EXPECT_EQ(GameKeyActionGet(INT32_MAX), UIACT_NONE);
}

TEST(ActionNameTable, NamesAndActions) {
  struct Want {
    const char* utf8;
    int32_t action;
  };
  const Want want[] = {
      {"（なし）", -1},
      {"文章送り", 8},
      {"文章非表示", 9},
      {"履歴表示", 0},
      {"スキップモード", 3},
      {"自動モード", 2},
      {"セーブ", 4},
      {"ロード", 5},
      {"設定", 6},
      {"タイトル画面へ", 7},
      {"終了(Windowsへ戻る)", 10},
  };
  // The extra entry is the terminator with a null name, which ends a walk over the table.
  ASSERT_EQ(ActionNameTable.size(), std::size(want) + 1);
  for (size_t i = 0; i < std::size(want); ++i) {
    ASSERT_NE(ActionNameTable[i].name, nullptr) << i;
    EXPECT_EQ(ActionNameTable[i].name, Sjis(want[i].utf8)) << i;
    EXPECT_EQ(ActionNameTable[i].action, want[i].action) << i;
    // The lookup must return the table's own string. The row for -1 is included, so "no action"
    // has a name, while an action absent from the table gives null.
    EXPECT_EQ(ActionNameGet(want[i].action), ActionNameTable[i].name);
  }
  EXPECT_EQ(ActionNameTable.back().name, nullptr);
  EXPECT_EQ(ActionNameGet(UIACT_SYSMENU), nullptr);
  EXPECT_EQ(ActionNameGet(42), nullptr);
}

TEST(UiActionBit, OnlyRealActionsHaveBits) {
  EXPECT_EQ(UiActionBit(UIACT_BACKLOG), 1u);
  EXPECT_EQ(UiActionBit(UIACT_QUIT), 1u << 10);
  // Shifting by -1 or by 40 would be undefined for a 32-bit value, so the range has to be tested
  // before the shift. 11 would fit in the mask but is refused as well, as 10 is the last action
  // with a bit.
  EXPECT_EQ(UiActionBit(UIACT_NONE), 0u);
  EXPECT_EQ(UiActionBit(11), 0u);
  EXPECT_EQ(UiActionBit(40), 0u);
}

}  // namespace
