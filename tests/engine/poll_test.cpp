/*
 * Checks which keys and clicks PollInputRead reports and which it removes from the shared input
 * tables. Press and ClickPut fill those tables, Read polls once with a mask, and Left looks at
 * what remains. Each read starts from a new PollState, so what passes from one read to the next is
 * the input left untaken; the order of reads in a test therefore matters.
 */
#include "engine/poll.h"

#include "engine/inputstate.h"
#include "engine/keys.h"
#include "fixture.h"

using namespace engine;

namespace {

class PollTest : public enginetest::EngineTest {
 protected:
  // Sums the key-down mark and both press counts, so zero means no trace of the key is left.
  static int Left(int vk) { return KeyTrigTable[vk] + KeyCountTable[vk] + KeyShiftCountTable[vk]; }
  static PollInput Read(uint32_t take) {
    PollControls c;
    c.take = take;
    PollState st;
    return PollInputRead(c, st);
  }
};

// A key the read does not take stays for another reader.
TEST_F(PollTest, TheReadTakesOnlyTheKeysItIsGiven) {
  const struct {
    uint32_t take;
    bool tab;
    int32_t arrows;
    bool cancel, enter;
  } cases[] = {
      {POLL_TAKE_ALL, true, POLLDIR_UP | POLLDIR_LEFT, true, true},
      {POLL_TAKE_TAB, true, 0, false, false},
      {POLL_TAKE_UPDOWN, false, POLLDIR_UP, false, false},
      {POLL_TAKE_LEFTRIGHT | POLL_TAKE_ESCAPE, false, POLLDIR_LEFT, true, false},
      {POLL_TAKE_ENTER | POLL_TAKE_RCLICK, false, 0, false, true},
  };
  for (const auto& c : cases) {
    // Keys that a case does not take stay in the tables and would leak into the next one.
    InputClear(INPUT_KEYS);
    for (int vk : {VK_TAB, VK_UP, VK_LEFT, VK_ESCAPE, VK_RETURN}) Press(vk);
    const PollInput in = Read(c.take);
    EXPECT_EQ(in.tab, c.tab) << c.take;
    EXPECT_EQ(in.arrows, c.arrows) << c.take;
    EXPECT_EQ(in.cancel, c.cancel) << c.take;
    EXPECT_EQ(in.enter, c.enter) << c.take;
    EXPECT_EQ(Left(VK_TAB) != 0, !c.tab) << c.take;
    EXPECT_EQ(Left(VK_UP) != 0, !(c.arrows & POLLDIR_UP)) << c.take;
    EXPECT_EQ(Left(VK_LEFT) != 0, !(c.arrows & POLLDIR_LEFT)) << c.take;
    EXPECT_EQ(Left(VK_ESCAPE) != 0, !c.cancel) << c.take;
    EXPECT_EQ(Left(VK_RETURN) != 0, !c.enter) << c.take;
  }
}

TEST_F(PollTest, TheCancelTellsARightClickFromEscape) {
  Press(VK_ESCAPE);
  PollInput in = Read(POLL_TAKE_CANCEL);
  EXPECT_TRUE(in.cancel);
  EXPECT_FALSE(in.rightClick);
  ClickPut(MOUSE_RIGHT);
  in = Read(POLL_TAKE_ESCAPE);
  // The Escape mask neither reports nor consumes the click, so the next read still finds it.
  EXPECT_FALSE(in.cancel);
  in = Read(POLL_TAKE_RCLICK);
  EXPECT_TRUE(in.cancel);
  EXPECT_TRUE(in.rightClick);
  EXPECT_EQ(ClickTake(MOUSE_RIGHT), 0);
}

// By presses, a Shift+Enter counts and a key-down mark alone does not; Space
// is read first and leaves Enter for another reader.
TEST_F(PollTest, KeyCountsReadEnterSpaceAndEscapeByTheirPresses) {
  Press(VK_RETURN, 1, true);
  // Leaves just the shifted press count, which the plain read ignores and the counting read
  // accepts.
  KeyTrigTable[VK_RETURN] = 0;
  EXPECT_FALSE(Read(POLL_TAKE_ENTER).enter);
  EXPECT_TRUE(Read(POLL_TAKE_ENTER | POLL_READ_KEY_COUNTS).enter);
  KeyTrigTable[VK_ESCAPE] = 1;
  EXPECT_FALSE(Read(POLL_TAKE_ESCAPE | POLL_READ_KEY_COUNTS).cancel);
  // The refused read left the mark in place, so this one can still take it.
  EXPECT_TRUE(Read(POLL_TAKE_ESCAPE).cancel);
  Press(VK_SPACE);
  Press(VK_RETURN);
  EXPECT_TRUE(Read(POLL_TAKE_ENTER | POLL_READ_KEY_COUNTS).enter);
  EXPECT_NE(Left(VK_RETURN), 0);
}

TEST_F(PollTest, MoveCountsCountEveryPress) {
  Press(VK_DOWN, 2);
  Press(VK_RIGHT, 1, true);
  Press(VK_UP);
  Press(VK_TAB, 1, true);
  PollInput in = Read(POLL_TAKE_MOVES | POLL_READ_MOVE_COUNTS);
  // Two Down presses and one shifted Right make 3. Up and Shift+Tab make the 2 backs.
  EXPECT_EQ(in.fores, 3);
  EXPECT_EQ(in.backs, 2);
  EXPECT_TRUE(in.shiftTab);
  EXPECT_FALSE(in.tab);
  EXPECT_EQ(in.arrows, POLLDIR_UP | POLLDIR_DOWN | POLLDIR_RIGHT);
  // Without the option an arrow is one move however often it went down.
  Press(VK_DOWN, 2);
  in = Read(POLL_TAKE_MOVES);
  EXPECT_EQ(in.fores, 0);
  EXPECT_EQ(in.arrows, POLLDIR_DOWN);
}

}  // namespace
