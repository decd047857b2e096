/*
 * Covers the engine's waits and the input they react to: the check whether something asks to skip,
 * the click wait with its notify hook, the timed waits, the wheel ring, and the number parser.
 * Time comes from the headless platform's clock, so the lengths of waits are compared to the
 * millisecond. In the click wait tests the hook is both the recorder and the actor: it notes each
 * call and then clicks, aborts or changes the wait's context from inside the wait. The expected
 * code sequences therefore show in which order the wait notifies, looks at input and restores the
 * cursor.
 */
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/keys.h"
#include "fixture.h"
#include "platform/headless.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

class WaitTest : public EngineTest {};

// --- SkipCheck ---

struct SkipCase {
  const char* name;
  // An autoMode of -1 means that auto mode is not running.
  int32_t autoMode, autoParam, rclick;
  int32_t skipEnable;
  bool enter, lclick;
  int32_t modal, unreadHold, readGo, active, ctrlOpt;
  bool ctrl;
  int32_t sysSkipEnable, sysSkipOn, quit;
  int32_t expect;
};

TEST_F(WaitTest, SkipCheckTruthTable) {
  // Most rows come in pairs that differ in one setting, which shows what blocks what. Enter and
  // the left click need skipEnable, for example, and read go is blocked by a modal state and by
  // the unread hold. Read go still counts while the application is inactive, whereas Ctrl does
  // not. Quit counts even with skip input disabled.
  const SkipCase cases[] = {
      {"nothing", -1, 0, 0, 1, false, false, 0, 0, 0, 1, 0, false, 0, 0, 0, 0},
      {"auto right click", 0, 1, 1, 0, false, false, 0, 0, 0, 1, 0, false, 0, 0, 0, 1},
      {"auto without param", 0, 0, 1, 1, false, false, 0, 0, 0, 1, 0, false, 0, 0, 0, 0},
      {"right click not auto", -1, 1, 1, 1, false, false, 0, 0, 0, 1, 0, false, 0, 0, 0, 0},
      {"enter", -1, 0, 0, 1, true, false, 0, 0, 0, 1, 0, false, 0, 0, 0, 1},
      {"enter disabled", -1, 0, 0, 0, true, false, 0, 0, 0, 1, 0, false, 0, 0, 0, 0},
      {"left click", -1, 0, 0, 1, false, true, 0, 0, 0, 1, 0, false, 0, 0, 0, 1},
      {"left click disabled", -1, 0, 0, 0, false, true, 0, 0, 0, 1, 0, false, 0, 0, 0, 0},
      {"read go", -1, 0, 0, 1, false, false, 0, 0, 1, 1, 0, false, 0, 0, 0, 1},
      {"read go modal", -1, 0, 0, 1, false, false, 1, 0, 1, 1, 0, false, 0, 0, 0, 0},
      {"read go unread hold", -1, 0, 0, 1, false, false, 0, 1, 1, 1, 0, false, 0, 0, 0, 0},
      {"read go inactive", -1, 0, 0, 1, false, false, 0, 0, 1, 0, 0, false, 0, 0, 0, 1},
      {"ctrl", -1, 0, 0, 1, false, false, 0, 0, 0, 1, 1, true, 0, 0, 0, 1},
      {"ctrl option off", -1, 0, 0, 1, false, false, 0, 0, 0, 1, 0, true, 0, 0, 0, 0},
      {"ctrl inactive", -1, 0, 0, 1, false, false, 0, 0, 0, 0, 1, true, 0, 0, 0, 0},
      {"menu skip", -1, 0, 0, 1, false, false, 0, 0, 0, 1, 0, false, 1, 1, 0, 1},
      {"menu skip not on", -1, 0, 0, 1, false, false, 0, 0, 0, 1, 0, false, 1, 0, 0, 0},
      {"menu skip modal", -1, 0, 0, 1, false, false, 1, 0, 0, 1, 0, false, 1, 1, 0, 0},
      {"quit", -1, 0, 0, 0, false, false, 0, 0, 0, 1, 0, false, 0, 0, 1, 1},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has to start from a fresh state, as flags such as quit from the row before would
    // decide the answer.
    Reset();
    AutoMode = c.autoMode;
    AutoModeParam = c.autoParam;
    InputClear(INPUT_RCLICK);
    if (c.rclick) ClickPut(MOUSE_RIGHT);
    InputSkipEnable = c.skipEnable;
    if (c.enter) Press(VK_RETURN);
    InputClear(INPUT_LCLICK);
    if (c.lclick) ClickPut(MOUSE_LEFT);
    SysModalFlag = c.modal;
    SkipUnreadHold = c.unreadHold;
    SkipReadGo = c.readGo;
    AppActive = c.active;
    CtrlSkipOption = c.ctrlOpt;
    plat::headless::KeyAsyncSet(VK_CONTROL, c.ctrl);
    SysSkipEnable = c.sysSkipEnable;
    SysSkipOn = c.sysSkipOn;
    SysQuitFlag = c.quit;
    EXPECT_EQ(SkipCheck(), c.expect);
  }
  plat::headless::KeyAsyncSet(VK_CONTROL, false);
}

TEST_F(WaitTest, SkipCheckConsumesInput) {
  InputSkipEnable = 1;
  Press(VK_RETURN);
  // Two skip keys are down at once, and one check has to consume both. If it stopped at the first
  // one found, the second would skip again on the next call.
  Press(VK_SPACE);
  EXPECT_EQ(SkipCheck(), 1);
  EXPECT_EQ(SkipCheck(), 0);  // both keys were consumed by the first check
  ClickPut(MOUSE_LEFT);
  EXPECT_EQ(SkipCheck(), 1);
  EXPECT_EQ(LClickFlag.load(), 0);
  // The auto-mode right click is not cleared here.
  AutoMode = 0;
  AutoModeParam = 1;
  ClickPut(MOUSE_RIGHT);
  EXPECT_EQ(SkipCheck(), 1);
  EXPECT_EQ(RClickFlag.load(), 1);
  SysAbortFlag = 1;
  // The right click is still pending but does not count outside auto mode, so the 1 here comes
  // from SysAbortFlag.
  AutoMode = -1;
  EXPECT_EQ(SkipCheck(), 1);
}

// --- ClickWait ---

struct HookCall {
  uint32_t id, code;
  // Stays 0 when the hook was given a context, because that is an address which differs from run
  // to run.
  intptr_t info;
  // The context's phase at the moment of the call, or -1 for calls that carry no context.
  int32_t phase;
  // Lets whole call sequences be compared in one check.
  bool operator==(const HookCall&) const = default;
};

std::vector<HookCall> g_calls;
// What the scripted hook does at each tick: number of the tick (1-based) ->
// an action.
std::function<uint32_t(uint32_t code, ClickWaitCtx*)> g_react;

// The last argument is a ClickWaitCtx pointer for all codes but NOTIFY_RCLICK and
// NOTIFY_HIDE_WAIT, where it is a plain number and must not be followed. The call is recorded
// before g_react runs, so the list keeps the order of the notifications even when the reaction
// adds entries itself.
uint32_t RecordingHook(plat::Hwnd, uint32_t id, uint32_t code, intptr_t info) {
  auto* ctx = reinterpret_cast<ClickWaitCtx*>(info);
  bool isCtx = code != NOTIFY_RCLICK && code != NOTIFY_HIDE_WAIT;
  g_calls.push_back({id, code, isCtx ? 0 : info, isCtx ? ctx->phase : -1});
  return g_react ? g_react(code, isCtx ? ctx : nullptr) : 0;
}

std::vector<uint32_t> Codes() {
  std::vector<uint32_t> v;
  for (const HookCall& c : g_calls) v.push_back(c.code);
  return v;
}

class ClickWaitTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_calls.clear();
    g_react = nullptr;
    // Each slot gets its own value, so a cursor seen later names its slot: 102 is slot 2. The
    // current cursor starts as 100, slot 0.
    for (size_t i = 0; i < kSysCursorSlots; ++i) SysCursorTable[i] = static_cast<plat::Cursor>(100 + i);
    CurrentCursor = 100;
    InputSkipEnable = 1;
  }
  void TearDown() override {
    // The reactions hold references to locals of the test body, which no longer exist at this
    // point.
    g_react = nullptr;
    EngineTest::TearDown();
  }
};

TEST_F(ClickWaitTest, SkipBeforeTheWaitReturnsAtOnce) {
  NotifyHook = RecordingHook;
  ClickPut(MOUSE_LEFT);
  // The pending click is found before anything starts, so there is no begin call and no cursor
  // change.
  EXPECT_EQ(ClickWait(1, nullptr, WAIT_ENDLESS, 0), 1);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(CurrentCursor.load(), 100);
  // clearInput drops the earlier click, so the wait runs until the time-out.
  ClickPut(MOUSE_LEFT);
  EXPECT_EQ(ClickWait(1, nullptr, 20, 1), 0);
}

TEST_F(ClickWaitTest, EndlessWaitCodesCursorsAndOwner) {
  struct Case {
    int32_t kind;
    // Every kind has its own begin, tick and end codes and its own cursor slot, one above its
    // number. The unknown kind 9 behaves like kind 0.
    uint32_t begin, tick, end;
    plat::Cursor cursor;
  } cases[] = {
      {0, 14, 15, 16, 101}, {1, 5, 6, 7, 102}, {2, 8, 9, 10, 103}, {3, 11, 12, 13, 104}, {9, 14, 15, 16, 101},
  };
  NotifyHook = RecordingHook;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    g_calls.clear();
    plat::Cursor during = 0;
    int ticks = 0;
    g_react = [&](uint32_t code, ClickWaitCtx*) -> uint32_t {
      // The click comes at the third tick, which makes five calls in all: begin, three ticks, end.
      if (code == c.tick && ++ticks == 3) {
        during = CurrentCursor.load();
        ClickPut(MOUSE_LEFT);
      }
      return 0;
    };
    ClickWaitCtx ctx{c.kind, 0x40020001, 5, 77, 0, 0, 9};
    EXPECT_EQ(ClickWait(1, &ctx, WAIT_ENDLESS, 0), 1);
    EXPECT_EQ(during, c.cursor);
    EXPECT_EQ(CurrentCursor.load(), 100);  // restored
    // Kinds 1 and 2 keep the caller's user1; the others set it to 0.
    EXPECT_EQ(ctx.user1, c.kind == 1 || c.kind == 2 ? 77u : 0u);
    ASSERT_EQ(g_calls.size(), 5u);
    EXPECT_EQ(g_calls.front(), (HookCall{0x40020001, c.begin, 0, 1}));
    EXPECT_EQ(g_calls[1].code, c.tick);
    EXPECT_EQ(g_calls.back(), (HookCall{0x40020001, c.end, 0, 1}));
  }
}

TEST_F(ClickWaitTest, NoContextUsesKindZeroAndOwnerZero) {
  NotifyHook = RecordingHook;
  // Without a context from the caller the hook still gets one, with the time-out already filled
  // in.
  g_react = [](uint32_t code, ClickWaitCtx* ctx) -> uint32_t {
    if (code == NOTIFY_WAIT0_BEGIN) {
      EXPECT_EQ(ctx->timeout, WAIT_ENDLESS);
    }
    if (code == NOTIFY_WAIT0_TICK) SysQuitFlag = 1;
    return 0;
  };
  EXPECT_EQ(ClickWait(1, nullptr, WAIT_ENDLESS, 0), 1);
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{14, 15, 16}));
  EXPECT_EQ(g_calls[0].id, 0u);
}

TEST_F(ClickWaitTest, TimedWaitCodesNoCursorAndTimeOut) {
  NotifyHook = RecordingHook;
  ClickWaitCtx ctx{1, 55, 0, 9, 0, 0, 0};
  uint32_t t0 = plat::TickCount();
  EXPECT_EQ(ClickWait(1, &ctx, 12, 0), 0);
  EXPECT_EQ(plat::TickCount() - t0, 15u);  // 5 + 5 + 5 ms, then 12 <= 15
  auto codes = Codes();
  EXPECT_EQ(codes.front(), NOTIFY_TIMEWAIT_BEGIN);
  EXPECT_EQ(codes.back(), NOTIFY_TIMEWAIT_END);
  // Begin, three ticks and end. The wait goes on in steps of 5 ms until the 12 ms have passed.
  EXPECT_EQ(codes.size(), 5u);
  EXPECT_EQ(g_calls[0].id, 0u);  // owner treated as 0
  EXPECT_EQ(ctx.user1, 9u);      // kind 1 keeps user1
  // A timed wait leaves the cursor alone, unlike the endless one.
  EXPECT_TRUE(plat::headless::CursorCalls().empty());
  EXPECT_EQ(CurrentCursor.load(), 100);
}

TEST_F(ClickWaitTest, TimeoutZeroSleepsOnceAndTimesOut) {
  uint32_t t0 = plat::TickCount();
  EXPECT_EQ(ClickWait(1, nullptr, 0, 0), 0);
  EXPECT_EQ(plat::TickCount(), t0);
}

TEST_F(ClickWaitTest, HookAbortAndTimeoutChange) {
  NotifyHook = RecordingHook;
  int ticks = 0;
  g_react = [&](uint32_t code, ClickWaitCtx* ctx) -> uint32_t {
    // An abort by the hook counts as no user action and returns 0, but the end call and the
    // restoring of the cursor still happen.
    if (code == NOTIFY_WAIT0_TICK && ++ticks == 4) ctx->abort = 1;
    return 0;
  };
  EXPECT_EQ(ClickWait(1, nullptr, WAIT_ENDLESS, 0), 0);
  EXPECT_EQ(g_calls.back().code, NOTIFY_WAIT0_END);
  EXPECT_EQ(CurrentCursor.load(), 100);

  // A hook that consumes every tick keeps the wait going over clicks, until
  // it gives the wait a time limit.
  g_calls.clear();
  ticks = 0;
  g_react = [&](uint32_t code, ClickWaitCtx* ctx) -> uint32_t {
    if (code != NOTIFY_WAIT0_TICK) return 0;
    // Returning 1 tells the wait that the tick is used up, so it does not look at the input. The
    // click stays pending through all 50 ticks and is still set at the end; the time-out of 0 is
    // what ends the wait.
    ClickPut(MOUSE_LEFT);
    if (++ticks == 50) ctx->timeout = 0;
    return 1;
  };
  EXPECT_EQ(ClickWait(1, nullptr, WAIT_ENDLESS, 0), 0);
  EXPECT_EQ(ticks, 50);
  EXPECT_EQ(LClickFlag.load(), 1);
}

TEST_F(ClickWaitTest, InputDisabledOnlyQuitEnds) {
  InputSkipEnable = 0;
  int ticks = 0;
  NotifyHook = RecordingHook;
  g_react = [&](uint32_t code, ClickWaitCtx*) -> uint32_t {
    if (code != NOTIFY_WAIT0_TICK) return 0;
    // A click and a key at every tick, neither of which may end the wait while InputSkipEnable is
    // 0.
    ClickPut(MOUSE_LEFT);
    Press(VK_SPACE);
    if (++ticks == 20) SysAbortFlag = 1;
    return 0;
  };
  EXPECT_EQ(ClickWait(1, nullptr, WAIT_ENDLESS, 0), 1);
  EXPECT_EQ(ticks, 20);
}

TEST_F(ClickWaitTest, RightClickHidingProtocol) {
  NotifyHook = RecordingHook;
  int ticks = 0;
  // Static because the hide hook is a lambda without captures.
  static plat::Cursor cursorAtHide;
  std::vector<plat::Cursor> cursorAtTick;
  MessageHideWaitHook = [](plat::Hwnd, int32_t kind) -> int32_t {
    // Adds the hiding to the same list as the notifications, as 1000 plus the kind, so that its
    // place among them can be checked.
    g_calls.push_back({0, 1000u + static_cast<uint32_t>(kind), 0, -1});
    cursorAtHide = CurrentCursor.load();
    return 1;
  };
  g_react = [&](uint32_t code, ClickWaitCtx*) -> uint32_t {
    // Answering 1 to the right click asks for the message windows to be hidden.
    if (code == NOTIFY_RCLICK) return 1;
    if (code == NOTIFY_WAIT1_TICK) {
      cursorAtTick.push_back(CurrentCursor.load());
      ++ticks;
      if (ticks == 2) ClickPut(MOUSE_RIGHT);
      if (ticks == 4) ClickPut(MOUSE_LEFT);
    }
    return 0;
  };
  ClickPut(MOUSE_RIGHT);  // cleared when the endless wait starts
  ClickWaitCtx ctx{1, 8, 0, 0, 0, 0, 0};
  EXPECT_EQ(ClickWait(1, &ctx, WAIT_ENDLESS, 0), 1);
  // The right click first ends the running wait with code 7, then the windows are hidden, and then
  // the wait begins again with code 5. A phase of 1 marks the real start and the final end; the
  // end and begin around the hiding carry 0, so a hook can tell an interruption from the wait
  // itself.
  std::vector<HookCall> want = {
      {8, 5, 0, 1}, {8, 6, 0, 1}, {8, 6, 0, 1}, {0, NOTIFY_RCLICK, 1, -1}, {8, 7, 0, 0}, {0, 1001, 0, -1}, {8, 5, 0, 0},
      {8, 6, 0, 0}, {8, 6, 0, 0}, {8, 7, 0, 1},
  };
  EXPECT_EQ(g_calls, want);
  // The wait cursor, the arrow while hidden, the wait cursor again, restored.
  EXPECT_EQ(cursorAtTick, (std::vector<plat::Cursor>{102, 102, 102, 102}));
  // The cursor is already back at 100 when the hide hook runs.
  EXPECT_EQ(cursorAtHide, 100);
  EXPECT_EQ(CurrentCursor.load(), 100);
}

TEST_F(ClickWaitTest, RightClickHidingEndedByTheHook) {
  NotifyHook = RecordingHook;
  int ticks = 0;
  g_react = [&](uint32_t code, ClickWaitCtx*) -> uint32_t {
    if (code == NOTIFY_RCLICK) return 1;
    if (code == NOTIFY_HIDE_WAIT) return 0;  // the hook ends the hiding wait
    if (code == NOTIFY_WAIT0_TICK && ++ticks == 1) ClickPut(MOUSE_RIGHT);
    return 0;
  };
  // The message windows' slot is empty: no windows, the hook hears HIDE_WAIT.
  plat::RandSeed(5);
  EXPECT_EQ(ClickWait(1, nullptr, WAIT_ENDLESS, 0), 0);
  // The running wait gets its end call, 16, before HIDE_WAIT. No second begin follows, because the
  // 0 answered to HIDE_WAIT ends the whole wait.
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{14, 15, NOTIFY_RCLICK, 16, NOTIFY_HIDE_WAIT}));
  EXPECT_EQ(g_calls[2].info, 0);  // kind 0
  EXPECT_EQ(g_calls[4].info, 0);  // nothing was hidden
  EXPECT_EQ(CurrentCursor.load(), 100);
  int got = plat::Rand();
  plat::RandSeed(5);
  EXPECT_EQ(got, plat::Rand());  // no stir
}

TEST_F(ClickWaitTest, RightClickDroppedOrIgnored) {
  NotifyHook = RecordingHook;
  int ticks = 0;
  g_react = [&](uint32_t code, ClickWaitCtx*) -> uint32_t {
    // Answering 0 drops the click: ticks go on without an end or a new begin in between.
    if (code == NOTIFY_RCLICK) return 0;  // the click is dropped
    if (code == NOTIFY_WAIT0_TICK) {
      ++ticks;
      if (ticks == 1) ClickPut(MOUSE_RIGHT);
      if (ticks == 3) ClickPut(MOUSE_LEFT);
    }
    return 0;
  };
  EXPECT_EQ(ClickWait(1, nullptr, WAIT_ENDLESS, 0), 1);
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{14, 15, NOTIFY_RCLICK, 15, 15, 16}));

  // In auto mode a right click does not hide; with AutoModeParam 1 it ends the wait.
  g_calls.clear();
  ticks = 0;
  // In auto mode the click is left to the skip check, so no NOTIFY_RCLICK appears among the codes.
  AutoMode = 0;
  AutoModeParam = 1;
  g_react = [&](uint32_t code, ClickWaitCtx*) -> uint32_t {
    if (code == NOTIFY_WAIT0_TICK && ++ticks == 2) ClickPut(MOUSE_RIGHT);
    return 0;
  };
  EXPECT_EQ(ClickWait(1, nullptr, WAIT_ENDLESS, 0), 1);
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{14, 15, 15, 16}));
}

// Without a hook a right click counts as "hide": the message windows' slot
// runs, and the click that shows them again ends the wait.
TEST_F(ClickWaitTest, NoHookRightClickHidesThroughTheSlot) {
  static std::atomic<int> hides{0};
  hides = 0;
  MessageHideWaitHook = [](plat::Hwnd, int32_t kind) -> int32_t {
    EXPECT_EQ(kind, 0);
    ++hides;
    // Stands for the click that shows the windows again. It is left pending, and the wait ends on
    // it with 1.
    ClickPut(MOUSE_LEFT);
    return 1;
  };
  uint32_t t0 = plat::TickCount();
  // An endless wait clears an earlier right click when it starts. The thread therefore holds the
  // click back until the clock has moved 20 ms, which shows that the wait is running.
  std::thread clicker([t0] {
    while (plat::TickCount() - t0 < 20) std::this_thread::yield();
    ClickPut(MOUSE_RIGHT);
  });
  EXPECT_EQ(ClickWait(1, nullptr, WAIT_ENDLESS, 0), 1);
  clicker.join();
  EXPECT_EQ(hides.load(), 1);
  EXPECT_EQ(CurrentCursor.load(), 100);
}

TEST_F(ClickWaitTest, UserEndStirsTheRandomSource) {
  // A wait ended by the user stirs the random source. At tick 500 that is 500 / 100 = 5 draws,
  // which are replayed below from the same seed.
  plat::RandSeed(9);
  plat::ClockSet(500);  // 5 draws per stir
  InputClear(INPUT_LCLICK);
  NotifyHook = [](plat::Hwnd, uint32_t, uint32_t code, intptr_t) -> uint32_t {
    if (code == NOTIFY_WAIT0_TICK) ClickPut(MOUSE_LEFT);
    return 0;
  };
  EXPECT_EQ(ClickWait(1, nullptr, WAIT_ENDLESS, 0), 1);
  int got = plat::Rand();
  plat::RandSeed(9);
  for (int i = 0; i < 5; ++i) plat::Rand();
  EXPECT_EQ(plat::Rand(), got);
}

// A hook that tells when it next has work is run then, or on the next input,
// not every poll step: at least one step apart, at most one look apart. A
// click that comes ends the wait at that pass, and a time-out comes at its
// time.
TEST_F(ClickWaitTest, TheWaitSleepsUntilTheHooksNextWork) {
  // These three are static so that the hook, a lambda without captures, can reach them.
  static uint32_t g_due;
  static size_t g_clickAt;
  static std::vector<uint32_t> g_at;
  NotifyHook = [](plat::Hwnd, uint32_t, uint32_t code, intptr_t info) -> uint32_t {
    auto* ctx = reinterpret_cast<ClickWaitCtx*>(info);
    if (code != NOTIFY_WAIT1_TICK && code != NOTIFY_TIMEWAIT_TICK) return 0;
    EXPECT_EQ(ctx->due, kClickWaitPollMs);  // what a silent hook leaves
    g_at.push_back(plat::TickCount());
    // The list has at least one entry here, so a clickAt of 0 never matches.
    if (g_at.size() == g_clickAt) ClickPut(MOUSE_LEFT);
    ctx->due = g_due;
    return 0;
  };
  struct Case {
    uint32_t due, timeout;
    size_t clickAt;            // the tick that puts a click (0: none)
    std::vector<uint32_t> at;  // the ticks' times from the start
    uint32_t end;              // the time the wait ends
    // The hook's wish is kept between 5 and 100 ms: a due of 300 still gives ticks at 100 and 200,
    // and a due of 2 gives steps of 5. A time-out may cut the last sleep short: with 40 and 90 the
    // ticks come at 0, 40 and 80, and the wait ends at 90 instead of 120.
    int32_t result;
  } cases[] = {
      {300, WAIT_ENDLESS, 4, {0, 100, 200, 300}, 300, 1},
      {30, WAIT_ENDLESS, 3, {0, 30, 60}, 60, 1},
      {2, WAIT_ENDLESS, 3, {0, 5, 10}, 10, 1},  // no faster than the poll
      {WAIT_ENDLESS, WAIT_ENDLESS, 2, {0, 100}, 100, 1},
      {WAIT_ENDLESS, 250, 0, {0, 100, 200}, 250, 0},
      {40, 90, 0, {0, 40, 80}, 90, 0},
      {WAIT_ENDLESS, 333, 0, {0, 100, 200, 300}, 335, 0},  // at the poll step past it, as before
      {WAIT_ENDLESS, 3, 0, {0}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.due << " " << c.timeout);
    g_due = c.due;
    g_at.clear();
    g_clickAt = c.clickAt;
    ClickWaitCtx ctx{1, 3, 0, 0, 0, 0, 0};
    const uint32_t t0 = plat::TickCount();
    EXPECT_EQ(ClickWait(1, &ctx, c.timeout, 1), c.result);
    EXPECT_EQ(plat::TickCount() - t0, c.end);
    // Turns the recorded ticks into times since the start, because the clock runs on from one case
    // to the next.
    for (uint32_t& t : g_at) t -= t0;
    EXPECT_EQ(g_at, c.at);
  }
}

// --- Timed waits ---

TEST_F(WaitTest, TimeWait) {
  uint32_t t0 = plat::TickCount();
  EXPECT_EQ(TimeWait(0), 1);
  EXPECT_EQ(plat::TickCount(), t0);
  // Waits in steps of 5 ms, so 12 ms become 15. An endless time is refused at once with 0, and a
  // raised quit flag also gives 0.
  EXPECT_EQ(TimeWait(12), 1);
  EXPECT_EQ(plat::TickCount() - t0, 15u);
  EXPECT_EQ(TimeWait(WAIT_ENDLESS), 0);
  SysQuitFlag = 1;
  EXPECT_EQ(TimeWait(100), 0);
}

TEST_F(WaitTest, TimeWaitUntilKeepsTimeFromOneStart) {
  uint32_t start = plat::TickCount();
  uint32_t t = TimeWaitUntil(start, 20, 0);
  EXPECT_EQ(t - start, 20u);
  // The 33 ms count from the first start, not from now. After the 20 ms already spent, 15 more
  // pass and the wait ends at 35, so the overshoots of a series do not add up.
  t = TimeWaitUntil(start, 33, 0);  // continues from the same start
  EXPECT_EQ(t - start, 35u);
  // Skippable ends on a click; not skippable ignores it.
  InputSkipEnable = 1;
  ClickPut(MOUSE_LEFT);
  uint32_t s2 = plat::TickCount();
  EXPECT_EQ(TimeWaitUntil(s2, 100, 1), s2);
  // The skippable wait above used up its click, so a new one is needed to show that this wait
  // ignores it.
  ClickPut(MOUSE_LEFT);
  EXPECT_EQ(TimeWaitUntil(s2, 100, 0) - s2, 100u);
  // Across the counter's wrap.
  plat::ClockSet(0xFFFFFFF0u);
  // The start lies 16 ms before the wrap, so after 35 ms the counter reads 35 - 16 = 19.
  EXPECT_EQ(TimeWaitUntil(0xFFFFFFF0u, 32, 0), 19u);  // 35 ms in steps of 5
  SysAbortFlag = 1;
  EXPECT_EQ(TimeWaitUntil(19u, 1000, 0), 19u);
}

TEST_F(WaitTest, IdleTime) {
  LastInputTick = plat::TickCount() - 700;
  EXPECT_EQ(InputIdleTimeGet(), 700u);
  // While a menu is open the idle time reads 0, however old the last input is.
  MenuLoopActive = 1;
  EXPECT_EQ(InputIdleTimeGet(), 0u);
}

TEST_F(WaitTest, InputSkipEnableSetReturnsOld) {
  EXPECT_EQ(InputSkipEnableSet(1), 0);
  EXPECT_EQ(InputSkipEnableSet(0), 1);
}

// --- Wheel ---

TEST_F(WaitTest, WheelModesOverTime) {
  struct Case {
    // All records together make 360. Mode 1 divides the sum by 3, and 360 / 3 / 120 = 1. Mode 0
    // does not divide, so its 1 means that a single record of 120 was recent enough. Mode 2 gets
    // less than one whole step.
    int32_t mode, expect;
  } cases[] = {{0, 1}, {1, 1}, {2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WheelModeSet(c.mode);
    uint32_t now = plat::TickCount();
    WheelPut(now - 150, 120);
    WheelPut(now - 100, 120);
    WheelPut(now - 10, 120);
    EXPECT_EQ(WheelGet(), c.expect);
    EXPECT_EQ(WheelGet(), 0);  // emptied
  }
  // Old records do not count; negative deltas truncate toward zero.
  WheelModeSet(1);
  uint32_t now = plat::TickCount();
  WheelPut(now - 200, 1200);
  // The older record of 1200 is left out, so the sum is -720, and -720 / 3 / 120 = -2.
  for (int i = 0; i < 6; ++i) WheelPut(now, -120);
  EXPECT_EQ(WheelGet(), -2);
  WheelPut(now, -120);
  WheelPut(now, -120);
  EXPECT_EQ(WheelGet(), 0);  // -240 / 3 = -80, / 120 = 0
  WheelModeSet(0);
  WheelPut(now - 250, 240);
  EXPECT_EQ(WheelGet(), 0);
  WheelPut(now, -360);
  EXPECT_EQ(WheelGet(), -3);
  // The ring holds 16 records.
  WheelModeSet(1);
  // If all 20 records were kept, the sum of 2400 would give 6.
  for (int i = 0; i < 20; ++i) WheelPut(now, 120);
  EXPECT_EQ(WheelGet(), 5);  // 16 * 120 / 3 / 120
}

TEST_F(WaitTest, WheelModeSetRules) {
  EXPECT_EQ(WheelModeSet(2), 0);
  // A mode out of range is stored as 0. The return value is the mode before the call.
  EXPECT_EQ(WheelModeSet(7), 2);
  EXPECT_EQ(WheelMode.load(), 0);
  WheelPut(plat::TickCount(), 120);
  // Setting a mode empties the ring, even when it is the mode already in use.
  WheelModeSet(0);
  EXPECT_EQ(WheelGet(), 0);
  // Without the mutex nothing changes.
  plat::Mutex* m = WheelMutex.exchange(nullptr);
  EXPECT_EQ(WheelModeSet(1), 0);
  EXPECT_EQ(WheelMode.load(), 0);
  // Without the mutex the record is dropped, not kept for later, so nothing is there once the
  // mutex is back.
  WheelPut(plat::TickCount(), 120);
  WheelMutex = m;
  EXPECT_EQ(WheelGet(), 0);
}

// --- NumParse ---

TEST_F(WaitTest, NumParseTable) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
    int32_t rest;  // bytes consumed
  } cases[] = {
      {"0x1G", true, 1, 3},
      {"0x", false, 0, 0},
      {"0xG", true, 0, 2},
      {"0XffFFffFF", true, -1, 10},
      {"0x12345678", true, 0x12345678, 10},
      {"0x123456789", false, 0, 0},
      {"0b101", true, 5, 5},
      {"0B", false, 0, 0},
      {"0b11111111111111111111111111111111", true, -1, 34},
      {"0b111111111111111111111111111111111", false, 0, 0},
      {"0b2", true, 0, 2},
      {"123abc", true, 123, 3},
      {"-45,", true, -45, 3},
      {"-a", true, 0, 1},
      {"-", false, 0, 0},
      {"a1", false, 0, 0},
      {"", false, 0, 0},
      {"+5", false, 0, 0},
      {"2147483647", true, 2147483647, 10},
      {"2147483648", true, INT32_MIN, 10},
      {"-2147483648", true, INT32_MIN, 11},
      {"2147483700", true, static_cast<int32_t>(2147483700u), 10},  // rounds to 2^31 in single precision
      {"2147483904", false, 0, 0},
      {"-2147483904", false, 0, 0},
      {"4294967295", false, 0, 0},
      {"00000000001", false, 0, 0},  // an 11th digit
      {"0000000001", true, 1, 10},
      {"1e3", true, 1, 1},
      {"1e10", false, 0, 0},  // the floating value decides the range
      {"12.5", true, 12, 2},
      {"0", true, 0, 1},
      {"-inf", true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A value no row expects, which shows that a failed parse leaves the output alone.
    int32_t v = 12345;
    const char* r = NumParse(c.text, &v);
    if (!c.ok) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(v, 12345);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r - c.text, c.rest);
    EXPECT_EQ(v, c.value);
  }
  // The output pointer may be null when just the end of the number is wanted.
  EXPECT_NE(NumParse("7", nullptr), nullptr);
  EXPECT_EQ(NumParse(nullptr, nullptr), nullptr);
}

}  // namespace
