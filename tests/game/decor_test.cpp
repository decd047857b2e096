// The message-window decoration on the headless stage: frame tiles, the
// click-wait icon on the manual clock, the window buttons under a scripted
// mouse, name plates and the speaker's name, the notification table, and the
// text of both message styles after a style switch, all read from pixels.
#include "game/core/decor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "decor_fixture.h"
#include "engine/keys.h"
#include "engine/msgflow.h"
#include "exec/readlog.h"
#include "game/screen/yesno.h"
#include "game/screenframe/screenloop.h"
#include "screen_calls.h"

namespace gametest {
namespace {

using namespace game;

int g_sysMenus = 0;
int32_t g_sysMenuCode = 0;
int32_t g_sysMenuResult = 0;
const ScreenServices kDecorServices{.systemMenu = [](plat::Hwnd, int32_t code, int32_t) {
  ++g_sysMenus;
  g_sysMenuCode = code;
  return 0;
}};

// Sounds heard and polls, scripted passes of the hidden text's wait (one a
// poll), and the system menu's answer.
gametest::ScreenCalls g_calls;
std::vector<std::function<void()>> g_passes;
void RunPass(int32_t poll) {
  if (static_cast<size_t>(poll) <= g_passes.size()) g_passes[static_cast<size_t>(poll) - 1]();
}
const ScreenServices kHeardServices{.sePlay = gametest::SePlayRecorded,
                                    .poll = gametest::PollRecorded,
                                    .systemMenu = [](plat::Hwnd, int32_t code, int32_t) {
                                      ++g_sysMenus;
                                      g_sysMenuCode = code;
                                      return g_sysMenuResult;
                                    }};

// The window buttons with the sounds heard.
class WindowButtonsTest : public DecorTest {
 protected:
  void SetUp() override {
    DecorTest::SetUp();
    Style(1);
    ScreenServiceTable = &kHeardServices;
    g_calls = {};
    g_calls.script = RunPass;
    gametest::ScreenCallsTo() = &g_calls;
    g_passes.clear();
    g_sysMenus = 0;
    g_sysMenuResult = 0;
    ctx_.timeout = engine::WAIT_ENDLESS;
  }
  void TearDown() override {
    gametest::ScreenCallsTo() = nullptr;
    DecorTest::TearDown();
  }
  static void Key(int vk, bool shift = false) { engine::KeyDownRecord(vk, 1, shift); }
  // The state image a button shows: 0 disabled, 1 enabled, 2 hot, -1 other.
  int32_t Shown(int32_t button) {
    Compose();
    const uint32_t c = Pixel(759, 472 + 32 * button);
    for (int32_t state = 0; state < 3; ++state)
      if (c == ButtonColor(button + 4 * state)) return state;
    return -1;
  }
  engine::ClickWaitCtx ctx_{};
};

// ---- frame ------------------------------------------------------------------

TEST_F(DecorTest, StyleZeroWindowGetsANineTileFrameShownWithIt) {
  game::MessageStyleApply(0, 0, 0);
  ASSERT_NE(exec::ExDefaultWindow, 0u);
  Compose();
  EXPECT_EQ(Pixel(86, 446), 0u);  // hidden with its window
  engine::MessageShow(0, exec::ExDefaultWindow);
  Compose();
  // Text surface (100, 460) 600 x 104, margins 15: the frame spans
  // (85, 445) to (715, 579); the window sprite covers (92, 452)-(708, 572).
  const struct {
    int32_t x, y, col, row;
  } at[] = {{86, 446, 0, 0}, {120, 446, 1, 0}, {684, 446, 1, 0}, {713, 446, 2, 0}, {86, 480, 0, 1},
            {86, 548, 0, 1}, {713, 500, 2, 1}, {86, 577, 0, 2},  {300, 577, 1, 2}, {713, 577, 2, 2}};
  for (const auto& p : at) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(Pixel(p.x, p.y), TileColor(p.col, p.row));
  }
  EXPECT_EQ(Pixel(84, 446), 0u);
  EXPECT_EQ(Pixel(715, 446), 0u);
}

// The frame is a sprite of the window, under its text surface: text, new
// pages and clears leave it, hiding takes it along, every rebuild of the
// style-0 windows paints it again, and a run's start keeps the picture.
TEST_F(DecorTest, TheFrameStaysThroughPagesClearsHidingStyleSwitchesAndARunsStart) {
  Style(0);
  const auto framed = [this](const char* when) {
    SCOPED_TRACE(when);
    Compose();
    EXPECT_EQ(Pixel(86, 446), TileColor(0, 0));
    EXPECT_EQ(Pixel(300, 577), TileColor(1, 2));
    EXPECT_EQ(Pixel(713, 500), TileColor(2, 1));
  };
  framed("shown");
  const uint32_t w = exec::ExDefaultWindow;
  engine::MessagePrintAt(0, w, 0, 0, 0, 16, 16, nullptr, 1, "ABC");
  framed("text");
  ASSERT_EQ(engine::MessageNewPage(0, w), w);
  framed("new page");
  ASSERT_EQ(engine::MessageClear(0, w, nullptr), w);
  framed("clear");
  engine::MessageHide(0, w);
  Compose();
  EXPECT_EQ(Pixel(86, 446), 0u);
  engine::MessageShow(0, w);
  framed("hidden and shown again");
  Style(1);
  Compose();
  EXPECT_EQ(Pixel(86, 446), 0u);
  Style(0);
  framed("style 1 and back");
  // What a run resets before it starts in style 0.
  game::GameCommandStateReset();
  Style(0);
  framed("a run's start");
  Style(1);
  Style(0);
  framed("a style switch in that run");
}

TEST_F(DecorTest, AWindowOfTwoTilesGetsCornersOnlyTheRightOverTheLeft) {
  game::MessageStyleApply(0, 0, 0);
  // 20 wide: frame 50, right corner at 20 drawn over the left one.
  const engine::ResID box = engine::MessageCreate(0, 0x10, 0, engine::MSGKIND_TEXTBOX, gfx::ColorRef(0xFFFFFF),
                                                  gfx::ColorRef(0), 200, 100, 20, 20, f8_, engine::MSG_NO_BACKPLATE);
  ASSERT_NE(box, 0u);
  engine::MessageShow(0, box);
  Compose();
  EXPECT_EQ(Pixel(186, 86), TileColor(0, 0));
  EXPECT_EQ(Pixel(204, 86), TileColor(0, 0));
  EXPECT_EQ(Pixel(205, 86), TileColor(2, 0));  // x 20 of the frame: the right corner
  EXPECT_EQ(Pixel(234, 86), TileColor(2, 0));
  EXPECT_EQ(Pixel(186, 133), TileColor(0, 2));
  EXPECT_EQ(Pixel(234, 133), TileColor(2, 2));
  // Kinds that are not framed get nothing.
  const engine::ResID plain = engine::MessageCreate(0, 0x10, 0, engine::MSGKIND_PLAIN, gfx::ColorRef(0xFFFFFF),
                                                    gfx::ColorRef(0), 400, 100, 60, 60, f8_, engine::MSG_NO_BACKPLATE);
  engine::MessageShow(0, plain);
  Compose();
  EXPECT_EQ(Pixel(386, 86), 0u);
}

TEST_F(DecorTest, TheMainWindowOfStyleOneIsNotFramed) {
  Style(1);
  Compose();
  EXPECT_EQ(Pixel(87, 443), 0u);  // where a frame would start: (101 - 15, 456 - 15)
}

// ---- wait icon ----------------------------------------------------------------

TEST_F(DecorTest, WaitIconAnimatesOnTheManualClockInStyleOne) {
  Style(1);
  WaitIconTimes = {1000, 500, 1000};
  WaitIconFrames = 3;
  engine::ClickWaitCtx ctx{};
  ctx.timeout = engine::WAIT_ENDLESS;
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_BEGIN, &ctx), 0u);
  Compose();
  EXPECT_EQ(Pixel(701, 546), IconColor(0));
  EXPECT_EQ(Pixel(722, 567), IconColor(0));
  const struct {
    uint32_t advance;
    int32_t frame;
  } steps[] = {{999, 0}, {1, 1}, {499, 1}, {1, 2}, {1000, 0}, {1000, 1}};
  for (const auto& s : steps) {
    plat::ClockAdvance(s.advance);
    EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx), 0u);
    Compose();
    EXPECT_EQ(Decor.waitIconFrame, s.frame);
    EXPECT_EQ(Pixel(701, 546), IconColor(s.frame));
  }
  // A time of -1 keeps its frame for good.
  WaitIconTimes[1] = -1;
  plat::ClockAdvance(100000);
  Tick(engine::NOTIFY_WAIT1_TICK, &ctx);
  EXPECT_EQ(Decor.waitIconFrame, 1);
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_END, &ctx), 0u);
  Compose();
  EXPECT_EQ(Pixel(701, 546), 0u);
}

// The text's click wait with the game's hook sleeps until the icon's next
// frame or the next input: the frames come at their times, the hook runs a
// look apart (not every poll step), and a click ends the wait at its pass.
TEST_F(DecorTest, TheClickWaitSleepsToTheIconsNextFrameAndEndsOnAClick) {
  Style(1);
  WaitIconTimes = {1000, 500, 1000};
  WaitIconFrames = 3;
  engine::InputSkipEnable = 1;
  struct Look {
    uint32_t at;
    int32_t frame;
  };
  static std::vector<Look> seen;
  static uint32_t clickAt;
  seen.clear();
  const uint32_t t0 = plat::TickCount();
  clickAt = t0 + 2600;
  engine::NotifyHook = [](plat::Hwnd wnd, uint32_t id, uint32_t code, intptr_t info) -> uint32_t {
    const uint32_t r = GameNotifyProc(wnd, id, code, info);
    if (code == engine::NOTIFY_WAIT1_TICK) {
      seen.push_back({plat::TickCount(), Decor.waitIconFrame});
      if (plat::TickCount() == clickAt) engine::ClickPut(engine::MOUSE_LEFT);
    }
    return r;
  };
  engine::ClickWaitCtx ctx{1, exec::ExDefaultWindow, 0, 0, 0, 0, 0};
  EXPECT_EQ(engine::ClickWait(0, &ctx, engine::WAIT_ENDLESS, 1), 1);
  EXPECT_EQ(plat::TickCount(), clickAt);
  EXPECT_EQ(engine::LClickFlag.load(), 0);  // the wait took it
  std::vector<uint32_t> changes;
  int32_t last = 0;
  for (const Look& v : seen) {
    if (v.frame != last) changes.push_back(v.at - t0);
    last = v.frame;
  }
  EXPECT_EQ(changes, (std::vector<uint32_t>{1000, 1500, 2500}));
  EXPECT_EQ(seen.size(), 27u);         // at 0, 100, ..., 2600
  EXPECT_EQ(Decor.waitIconFrame, -1);  // hidden at the end
}

TEST_F(DecorTest, StyleZeroHasNoIconNoButtonsAndARightClickDoesNotHide) {
  Style(0);
  ActionMask = 0xFFFF;
  engine::ClickWaitCtx ctx{};
  ctx.timeout = engine::WAIT_ENDLESS;
  Tick(engine::NOTIFY_WAIT1_BEGIN, &ctx);
  Compose();
  EXPECT_EQ(Decor.waitIconFrame, -1);
  for (engine::ResID s : Decor.windowButtonSprites) EXPECT_EQ(s, 0u);
  EXPECT_EQ(Ink({690, 430, 800, 600}, IconColor(0)).right, 0);
  EXPECT_EQ(GameNotifyProc(0, 0, engine::NOTIFY_RCLICK, 0), 0u);
  game::MessageStyleApply(0, 1, 0);
  EXPECT_EQ(GameNotifyProc(0, 0, engine::NOTIFY_RCLICK, 1), 1u);
  EXPECT_EQ(GameNotifyProc(0, 0, engine::NOTIFY_RCLICK, 2), 0u);  // a select never hides
}

// ---- buttons ---------------------------------------------------------------------

// The image block a button shows: its state's source row / 26.
int32_t Block(int32_t button, int32_t state) { return button + 4 * state; }

TEST_F(DecorTest, ButtonsShowDisabledEnabledAndHotUnderTheMouse) {
  Style(1);
  ScreenServiceTable = &kDecorServices;
  g_sysMenus = 0;
  ActionMask =
      UiActionBit(UIACT_BACKLOG) | UiActionBit(UIACT_SYSMENU) | UiActionBit(UIACT_AUTO) | UiActionBit(UIACT_SKIP);
  Compose();
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Pixel(759, 472 + 32 * i), ButtonColor(Block(i, 0))) << i;
  engine::ClickWaitCtx ctx{};
  ctx.timeout = engine::WAIT_ENDLESS;
  Tick(engine::NOTIFY_WAIT1_BEGIN, &ctx);
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx), 0u);
  Compose();
  // Skip is off while skipping cannot run over the text.
  const int32_t idle[4] = {1, 1, 1, 0};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Pixel(759, 472 + 32 * i), ButtonColor(Block(i, idle[i]))) << i;

  engine::MouseStageX = 759;
  engine::MouseStageY = 504;                             // over the system-menu button
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx), 1u);  // a hot button keeps the wait
  Compose();
  EXPECT_EQ(Pixel(759, 504), ButtonColor(Block(1, 2)));
  EXPECT_EQ(Pixel(759, 472), ButtonColor(Block(0, 1)));
  // Over the disabled skip button nothing is hot.
  engine::MouseStageY = 568;
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx), 0u);
  Compose();
  EXPECT_EQ(Pixel(759, 504), ButtonColor(Block(1, 1)));
  EXPECT_EQ(Pixel(759, 568), ButtonColor(Block(3, 0)));
  // A click on a hot button runs its action and does not end the wait.
  engine::MouseStageY = 505;
  Tick(engine::NOTIFY_WAIT1_TICK, &ctx);
  engine::ClickPut(engine::MOUSE_LEFT);
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx), 0u);
  EXPECT_EQ(g_sysMenus, 1);
  EXPECT_EQ(g_sysMenuCode, static_cast<int32_t>(engine::NOTIFY_WAIT1_TICK));
  EXPECT_EQ(ctx.abort, 0);
  EXPECT_EQ(Decor.gameScreenBusy, 0);
  // The wait's end greys them all again.
  Tick(engine::NOTIFY_WAIT1_END, &ctx);
  Compose();
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Pixel(759, 472 + 32 * i), ButtonColor(Block(i, 0))) << i;
}

TEST_F(DecorTest, ButtonActionsWorkWithAndWithoutAWaitContext) {
  Style(1);
  ActionMask = UiActionBit(UIACT_AUTO) | UiActionBit(UIACT_ADVANCE) | UiActionBit(UIACT_BACKLOG);
  for (bool withCtx : {true, false}) {
    SCOPED_TRACE(withCtx);
    engine::ClickWaitCtx ctx{};
    ctx.timeout = engine::WAIT_ENDLESS;
    engine::ClickWaitCtx* c = withCtx ? &ctx : nullptr;
    GameAutoMode = 0;
    Tick(engine::NOTIFY_WAIT1_BEGIN, c);
    engine::MouseStageX = 759;
    engine::MouseStageY = 536;  // auto
    Tick(engine::NOTIFY_WAIT1_TICK, c);
    engine::ClickPut(engine::MOUSE_LEFT);
    EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, c), 1u);
    EXPECT_EQ(GameAutoMode.load(), 1);
    if (withCtx) {
      EXPECT_EQ(ctx.timeout, static_cast<uint32_t>(engine::MessageAutoWaitGet(0)));
    }
    Tick(engine::NOTIFY_WAIT1_END, c);
    engine::MessageAutoModeSet(-1, 0);

    // The wheel turned down advances like a click.
    GameAutoMode = 0;
    ctx = {};
    ctx.timeout = engine::WAIT_ENDLESS;
    Tick(engine::NOTIFY_WAIT1_BEGIN, c);
    engine::WheelPut(plat::TickCount(), -120);
    EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, c), 0u);
    if (withCtx) {
      EXPECT_EQ(ctx.abort, 1);
    }
    Tick(engine::NOTIFY_WAIT1_END, c);
  }
  // In auto mode an endless wait only gets the auto time.
  GameAutoMode = 1;
  engine::ClickWaitCtx ctx{};
  ctx.timeout = engine::WAIT_ENDLESS;
  ctx.user1 = 10;
  Tick(engine::NOTIFY_WAIT1_BEGIN, &ctx);
  EXPECT_EQ(ctx.timeout, static_cast<uint32_t>(engine::MessageAutoWaitGet(10)));
  EXPECT_EQ(Decor.waitIconFrame, -1);
}

// Right, Down and Tab step to the next enabled button, Left, Up and Shift+Tab
// to the previous one, to none past either end; a hot button keeps the wait.
TEST_F(WindowButtonsTest, ArrowsAndTabStepThroughTheEnabledButtons) {
  ActionMask =
      UiActionBit(UIACT_BACKLOG) | UiActionBit(UIACT_SYSMENU) | UiActionBit(UIACT_AUTO) | UiActionBit(UIACT_SKIP);
  Tick(engine::NOTIFY_WAIT1_BEGIN, &ctx_);  // skip stays disabled
  const struct {
    std::vector<std::pair<int, bool>> keys;
    int32_t hot;
  } steps[] = {
      {{{engine::VK_DOWN, false}}, 0},
      {{{engine::VK_RIGHT, false}}, 1},
      {{{engine::VK_TAB, false}}, 2},
      {{{engine::VK_DOWN, false}}, -1},  // past the last enabled one
      {{{engine::VK_UP, false}}, 2},     // from the last enabled one
      {{{engine::VK_LEFT, false}}, 1},
      {{{engine::VK_TAB, true}}, 0},
      {{{engine::VK_UP, false}}, -1},
      {{{engine::VK_TAB, true}}, 2},
      {{{engine::VK_UP, false}, {engine::VK_DOWN, false}}, -1},  // the next way wins
      {{{engine::VK_LEFT, false}, {engine::VK_TAB, false}}, 0},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.hot);
    for (const auto& [vk, shift] : st.keys) Key(vk, shift);
    EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx_), st.hot >= 0 ? 1u : 0u);
    EXPECT_EQ(Decor.windowButtons.hot, st.hot);
    for (int32_t b = 0; b < 3; ++b) EXPECT_EQ(Shown(b), b == st.hot ? 2 : 1) << b;
    EXPECT_EQ(Shown(3), 0);
    for (int vk : {engine::VK_UP, engine::VK_DOWN, engine::VK_LEFT, engine::VK_RIGHT, engine::VK_TAB})
      EXPECT_EQ(engine::KeyTotalCountGet(vk), 0) << vk;  // read, so taken
  }
  // Each move: the old button's un-hot sound, then the new one's hot sound.
  const std::vector<int32_t> want{engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_HOT, engine::SYSSE_UNHOT,
                                  engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_HOT, engine::SYSSE_UNHOT,
                                  engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_HOT, engine::SYSSE_UNHOT,
                                  engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_HOT};
  EXPECT_EQ(g_calls.sounds, want);
}

// Enter on a hot button runs it; with nothing hot Enter, Space, the click and
// the right click stay for the text's wait.
TEST_F(WindowButtonsTest, EnterRunsTheHotButtonAndOtherwiseStaysForTheWait) {
  ActionMask = UiActionBit(UIACT_BACKLOG) | UiActionBit(UIACT_SYSMENU);
  Tick(engine::NOTIFY_WAIT1_BEGIN, &ctx_);
  engine::MouseStageX = 300;
  engine::MouseStageY = 300;  // over no button
  Key(engine::VK_RETURN);
  Key(engine::VK_SPACE);
  engine::ClickPut(engine::MOUSE_LEFT);
  engine::ClickPut(engine::MOUSE_RIGHT);
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx_), 0u);
  EXPECT_EQ(engine::KeyTrigGet(engine::VK_RETURN), 1);
  EXPECT_EQ(engine::KeyTrigGet(engine::VK_SPACE), 1);
  EXPECT_EQ(engine::ClickTake(engine::MOUSE_LEFT), 1);
  EXPECT_EQ(engine::ClickTake(engine::MOUSE_RIGHT), 1);
  EXPECT_TRUE(g_calls.sounds.empty());

  Key(engine::VK_TAB);
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx_), 1u);
  Key(engine::VK_TAB);
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx_), 1u);  // the system-menu button
  ASSERT_EQ(Decor.windowButtons.hot, 1);
  Key(engine::VK_RETURN);
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx_), 0u);
  EXPECT_EQ(g_sysMenus, 1);
  EXPECT_EQ(g_sysMenuCode, static_cast<int32_t>(engine::NOTIFY_WAIT1_TICK));
  EXPECT_EQ(ctx_.abort, 0);
  EXPECT_EQ(Decor.windowButtons.hot, -1);  // the hover starts again after an action
  EXPECT_EQ(engine::KeyTrigGet(engine::VK_RETURN), 0);
  EXPECT_EQ(g_calls.sounds,
            (std::vector<int32_t>{engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_HOT, engine::SYSSE_DECIDE}));
  // A key that moves the hot button drops an Enter of the same tick.
  Key(engine::VK_DOWN);
  Tick(engine::NOTIFY_WAIT1_TICK, &ctx_);
  Key(engine::VK_DOWN);
  Key(engine::VK_RETURN);
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx_), 1u);
  EXPECT_EQ(Decor.windowButtons.hot, 1);
  EXPECT_EQ(g_sysMenus, 1);
  // A system menu that leaves the text ends the wait.
  g_sysMenuResult = 1;
  Key(engine::VK_SPACE);
  EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx_), 0u);
  EXPECT_EQ(g_sysMenus, 2);
  EXPECT_EQ(ctx_.abort, 1);
}

// A choice drives the buttons by the mouse alone: no auto or skip, the keys
// left to the choice, nothing while a game screen runs, greyed at its end.
TEST_F(WindowButtonsTest, AChoiceDrivesTheButtonsByTheMouseOnly) {
  ActionMask = UiActionBit(UIACT_BACKLOG) | UiActionBit(UIACT_SYSMENU) | UiActionBit(UIACT_AUTO) |
               UiActionBit(UIACT_SKIP) | UiActionBit(UIACT_LOAD);
  GameAutoMode = 1;
  engine::MessageAutoModeSet(0, 0);
  EXPECT_EQ(GameNotifyProc(0, 0, engine::NOTIFY_CHOICE_BEGIN, 0), 0u);
  EXPECT_EQ(GameAutoMode.load(), 0);  // a choice ends the auto mode
  EXPECT_EQ(Decor.effectiveActionMask, UiActionBit(UIACT_BACKLOG) | UiActionBit(UIACT_SYSMENU));  // no save: no load
  engine::ClickWaitCtx poll{};
  const auto choicePoll = [&] {
    return GameNotifyProc(0, exec::ExDefaultWindow, engine::NOTIFY_CHOICE_POLL, reinterpret_cast<intptr_t>(&poll));
  };
  EXPECT_EQ(choicePoll(), 0u);
  EXPECT_EQ((std::vector<int32_t>{Shown(0), Shown(1), Shown(2), Shown(3)}), (std::vector<int32_t>{1, 1, 0, 0}));
  // The keys are the choice's.
  Key(engine::VK_DOWN);
  Key(engine::VK_TAB);
  Key(engine::VK_RETURN);
  EXPECT_EQ(choicePoll(), 0u);
  EXPECT_EQ(Decor.windowButtons.hot, -1);
  EXPECT_EQ(engine::KeyTotalCountGet(engine::VK_DOWN), 1);
  EXPECT_EQ(engine::KeyCountGet(engine::VK_TAB), 1);
  EXPECT_EQ(engine::KeyTrigGet(engine::VK_RETURN), 1);
  // The mouse makes a button hot; a hot button never keeps the choice.
  engine::MouseStageX = 759;
  engine::MouseStageY = 504;
  EXPECT_EQ(choicePoll(), 0u);
  EXPECT_EQ(Shown(1), 2);
  Key(engine::VK_RETURN);
  EXPECT_EQ(choicePoll(), 0u);
  EXPECT_EQ(g_sysMenus, 0);  // Enter is the choice's
  EXPECT_EQ(engine::KeyTrigGet(engine::VK_RETURN), 1);
  // While a game screen runs the choice codes do nothing.
  Decor.gameScreenBusy = 1;
  engine::ClickPut(engine::MOUSE_LEFT);
  EXPECT_EQ(choicePoll(), 0u);
  EXPECT_EQ(g_sysMenus, 0);
  Decor.gameScreenBusy = 0;
  // A click on the hot button opens the system menu with the choice's code;
  // one that leaves the text ends the choice.
  g_sysMenuResult = 1;
  EXPECT_EQ(choicePoll(), 1u);
  EXPECT_EQ(g_sysMenus, 1);
  EXPECT_EQ(g_sysMenuCode, static_cast<int32_t>(engine::NOTIFY_CHOICE_POLL));
  EXPECT_EQ(poll.abort, 1);
  // The end greys the buttons and leaves the wait icon alone.
  Decor.waitIconFrame = 0;
  EXPECT_EQ(GameNotifyProc(0, 0, engine::NOTIFY_CHOICE_END, 0), 0u);
  EXPECT_EQ((std::vector<int32_t>{Shown(0), Shown(1), Shown(2), Shown(3)}), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(Decor.waitIconFrame, 0);
  Decor.waitIconFrame = -1;
  // With the default window hidden a choice leaves the buttons alone.
  engine::MessageHide(0, exec::ExDefaultWindow);
  Decor.effectiveActionMask = 0;
  GameNotifyProc(0, 0, engine::NOTIFY_CHOICE_BEGIN, 0);
  EXPECT_EQ(Decor.effectiveActionMask, 0u);
  EXPECT_EQ(choicePoll(), 0u);
}

// A game screen's own question is no choice of the text: a click on a window
// button while it is asked opens nothing over the screen, whichever way the
// screen was opened (a scenario command, the choice screen's system menu).
int g_questionPolls = 0;
uint32_t QuestionNotify(plat::Hwnd wnd, uint32_t id, uint32_t code, intptr_t info) {
  if (code == engine::NOTIFY_CHOICE_POLL && ++g_questionPolls == 2) engine::ClickPut(engine::MOUSE_LEFT);
  const uint32_t r = GameNotifyProc(wnd, id, code, info);
  return code == engine::NOTIFY_CHOICE_POLL && g_questionPolls >= 4 ? 1 : r;
}

TEST_F(WindowButtonsTest, AScreensQuestionLeavesTheButtonsAlone) {
  ActionMask = UiActionBit(UIACT_BACKLOG) | UiActionBit(UIACT_SYSMENU);
  engine::SysFont = f8_;
  engine::MouseStageX = 759;  // over the system-menu button
  engine::MouseStageY = 504;
  g_questionPolls = 0;
  engine::NotifyHook = QuestionNotify;
  const std::string q = base::SjisLiteral("データを保存しますか？");
  EXPECT_EQ(YesNoBox(0, q.c_str()), 0);
  engine::NotifyHook = GameNotifyProc;
  engine::SysFont = nullptr;
  EXPECT_GE(g_questionPolls, 4);
  EXPECT_EQ(g_sysMenus, 0);
  EXPECT_EQ(Decor.gameScreenBusy, 0);
  // The text's own choice still drives them.
  engine::ClickWaitCtx poll{};
  GameNotifyProc(0, 0, engine::NOTIFY_CHOICE_BEGIN, 0);
  GameNotifyProc(0, exec::ExDefaultWindow, engine::NOTIFY_CHOICE_POLL, reinterpret_cast<intptr_t>(&poll));
  engine::ClickPut(engine::MOUSE_LEFT);
  GameNotifyProc(0, exec::ExDefaultWindow, engine::NOTIFY_CHOICE_POLL, reinterpret_cast<intptr_t>(&poll));
  EXPECT_EQ(g_sysMenus, 1);
}

// The hide action hides every window until a right click (or Escape), with
// the hide sound before and the decide sound after; the wait goes on.
TEST_F(WindowButtonsTest, TheHideActionHidesTheWindowsUntilARightClick) {
  ActionMask = UiActionBit(UIACT_BACKLOG);
  for (const int how : {0, 1}) {
    SCOPED_TRACE(how);
    g_calls.sounds.clear();
    g_passes.clear();
    g_calls.polls = 0;
    Tick(engine::NOTIFY_WAIT1_BEGIN, &ctx_);
    std::vector<int32_t> shown;
    const auto look = [&] { shown.push_back(engine::MessageIsDisp(exec::ExDefaultWindow)); };
    g_passes = {look, [] {}, look,
                [how] { how == 0 ? engine::ClickPut(engine::MOUSE_RIGHT) : Key(engine::VK_ESCAPE); }};
    PendingActions = UiActionBit(UIACT_HIDE);
    EXPECT_EQ(Tick(engine::NOTIFY_WAIT1_TICK, &ctx_), 0u);
    EXPECT_EQ(shown, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(g_calls.polls, 4);
    EXPECT_EQ(engine::MessageIsDisp(exec::ExDefaultWindow), 1);
    EXPECT_EQ(ctx_.abort, 0);
    EXPECT_EQ(PendingActions.load(), 0u);
    EXPECT_EQ(engine::ClickTake(engine::MOUSE_RIGHT), 0);
    EXPECT_EQ(engine::KeyTrigGet(engine::VK_ESCAPE), 0);
    EXPECT_EQ(g_calls.sounds, (std::vector<int32_t>{engine::SYSSE_CANCEL, engine::SYSSE_DECIDE}));
    Tick(engine::NOTIFY_WAIT1_END, &ctx_);
  }
}

// The engine's hide of the text (a right click during a wait) waits for
// either click and plays the same two sounds.
TEST_F(WindowButtonsTest, TheHiddenTextWaitsForEitherClick) {
  EXPECT_EQ(GameNotifyProc(0, 0, engine::NOTIFY_HIDE_WAIT, 0), 1u);  // nothing was hidden
  EXPECT_TRUE(g_calls.sounds.empty());
  for (const auto button : {engine::MOUSE_LEFT, engine::MOUSE_RIGHT}) {
    SCOPED_TRACE(button);
    g_calls.sounds.clear();
    g_calls.polls = 0;
    g_passes = {[] {}, [button] { engine::ClickPut(button); }};
    EXPECT_EQ(GameNotifyProc(0, 0, engine::NOTIFY_HIDE_WAIT, 1), 1u);
    EXPECT_EQ(g_calls.polls, 2);
    EXPECT_EQ(g_calls.sounds, (std::vector<int32_t>{engine::SYSSE_CANCEL, engine::SYSSE_DECIDE}));
    EXPECT_EQ(engine::ClickTake(engine::MOUSE_LEFT) | engine::ClickTake(engine::MOUSE_RIGHT), 0);
  }
}

// ---- name plates and the speaker's name ---------------------------------------------

TEST_F(DecorTest, NamePlatesAndTheSpeakersNameShowWithTheWindow) {
  game::MessageStyleApply(0, 1, 0);
  ASSERT_NE(NamePlateSprites[0], 0u);
  ASSERT_NE(NamePlateSprites[1], 0u);
  Compose();
  EXPECT_EQ(Pixel(13, 431), 0u);
  engine::MessageShow(0, exec::ExDefaultWindow);
  Compose();
  EXPECT_EQ(Pixel(13, 431), kPlate1Color);
  EXPECT_NE(Pixel(30, 431), 0u);  // plate 91 blends over it

  SpeakerPlateShow(0, "Taro");
  EXPECT_EQ(engine::MessageIsDisp(MessageNameWindow), 1);
  ASSERT_NE(engine::MessageSlotGet(MessageNameWindow), nullptr);
  EXPECT_EQ(engine::MessageSlotGet(MessageNameWindow)->logCount, 5u);  // four letters and the end
  SpeakerPlateShow(0, nullptr);
  EXPECT_EQ(engine::MessageIsDisp(MessageNameWindow), 0);
  engine::Rect r{1, 1, 2, 2};
  SpeakerNameShow(0, &r, "X", 0, 0);  // no name window: nothing
  EXPECT_EQ(r.right - r.left, 0);
}

// ---- the notification table -------------------------------------------------------------

TEST_F(DecorTest, NotificationTableResults) {
  Style(1);
  engine::MessageTagInfo tag{};
  tag.number = -1;
  engine::MessageTagInfo tagOk{};
  tagOk.number = 3;
  tagOk.x = tagOk.y = -1;
  const struct {
    uint32_t id, code;
    intptr_t info;
    uint32_t result;
  } cases[] = {
      {0, engine::NOTIFY_MESSAGE_CLEAR, 0, 0},
      {0, engine::NOTIFY_WAIT0_TICK, 0, 0},
      {0, engine::NOTIFY_TAG_GLYPH, 0, 0},  // [!..] is never taken
      {0, engine::NOTIFY_TAG_DRAW, reinterpret_cast<intptr_t>(&tag), 0},
      {0, engine::NOTIFY_TAG_DRAW, reinterpret_cast<intptr_t>(&tagOk), 1},
      {0, engine::NOTIFY_GLYPH, 0, 1},
      {0, engine::NOTIFY_CHAR, 0, 1},
      {0, engine::NOTIFY_VOICE_BEGIN, 0, 0},  // not the default window
      {0, engine::NOTIFY_TIMEWAIT_TICK, 0, 0},
      {0, engine::TAG_ZENNUMVAR, 0, 0},
      {0, 99, 0, 0},
      {0, engine::NOTIFY_CHOICE_END, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(GameNotifyProc(0, c.id, c.code, c.info), c.result);
  }
  EXPECT_EQ(tag.flag, 1);  // the tag waits as punctuation
  engine::MessageVoiceInfo voice{0, 2, "V1"};
  EXPECT_EQ(GameNotifyProc(0, exec::ExDefaultWindow, engine::NOTIFY_VOICE_BEGIN, reinterpret_cast<intptr_t>(&voice)),
            0u);
  Backlog.flags |= BACKLOG_RECORDING;
  EXPECT_EQ(GameNotifyProc(0, exec::ExDefaultWindow, engine::NOTIFY_VOICE_BEGIN, reinterpret_cast<intptr_t>(&voice)),
            1u);
  EXPECT_EQ(GameNotifyProc(0, exec::ExDefaultWindow, engine::NOTIFY_VOICE_END, reinterpret_cast<intptr_t>(&voice)), 1u);
  engine::SoundNameInfo sound{2, "VO00001", 12, 0, {}};
  EXPECT_EQ(GameSoundNameProc(0, &sound), 1u);
  EXPECT_EQ(sound.newName[0], 0);
  EXPECT_EQ(sound.volume, 12);
}

// ---- message styles against pixels ----------------------------------------------------

TEST_F(DecorTest, StyleSwitchKeepsSpacingApartFromPitch) {
  const struct { int32_t style, x, y, lineStep; } cases[] = {{1, 101, 470, 34}, {0, 100, 474, 30}, {1, 101, 470, 34}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    Style(c.style);
    engine::MessageWindow* w = engine::MessageSlotGet(exec::ExDefaultWindow);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->flags & engine::MWF_BACKPLATE, 0u);
    int32_t units = 0;
    engine::MessagePrint(0, exec::ExDefaultWindow, "AAAA\nAAAA", 0, &units);
    Compose();
    // Two lines of four half-width cells of 15 x 30.
    const gfx::SprtRect ink = Ink({c.x - 20, c.y - 20, c.x + 200, c.y + 120}, 0xFFFFFF);
    EXPECT_GE(ink.left, c.x);
    EXPECT_LE(ink.left, c.x + 2);
    EXPECT_GE(ink.top, c.y);
    EXPECT_LE(ink.top, c.y + 8);
    EXPECT_GE(ink.right - ink.left, 3 * 15 + 10);  // four cells side by side
    EXPECT_LE(ink.right - ink.left, 4 * 15);
    EXPECT_GE(ink.bottom - ink.top, c.lineStep + 20);  // the second line one pitch lower
    EXPECT_LE(ink.bottom - ink.top, c.lineStep + 30);
    // No back plate: beside the text the frame's centre (style 0) or the
    // stage (style 1) shows through.
    EXPECT_EQ(Pixel(c.x + 300, c.y + 10), c.style == 0 ? TileColor(1, 1) : 0u);
    engine::MessageNewPage(0, exec::ExDefaultWindow);
  }
}

}  // namespace
}  // namespace gametest
