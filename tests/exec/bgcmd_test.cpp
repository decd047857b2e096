// The background commands on compiled scenarios over a real 64 x 48 engine
// stage with a loose GRAPHIC folder: backgrounds by name and number, the
// transitions (through a recording stand-in of the screen freeze), BITMAP
// slot backgrounds, moves, redraws, the default background of the run
// clean-up and the background flag table.
#include "exec/bgcmd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/background.h"
#include "engine/hooks.h"
#include "engine/restable.h"
#include "engine/restable_fixture.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "exec/hooks.h"
#include "exec/sysdata.h"
#include "platform/memory.h"
#include "stage_cmd_fixture.h"

namespace extest {
namespace {

struct Wipe {
  int32_t effect, time;
  uint32_t colour;
};
std::vector<Wipe> g_wipes;

const engine::BGScreenOps kOps = {
    nullptr,
    nullptr,
    nullptr,
    [](plat::Hwnd, int32_t effect, int32_t time, uint32_t colour, int32_t) {
      g_wipes.push_back({effect, time, colour});
      return 1;
    },
};

// A small stand-in of the scenario's effect numbers: 0 the cross-fade, 1-3
// through black, white and the colour, nothing else.
int32_t Effect(int32_t n) {
  if (n == 0) return 267;
  if (n >= 1 && n <= 3) return 255 + n;
  return -1;
}

class BGCmdTest : public DispatchCmdTest {
 protected:
  // The screen freeze recorded, the scenario's effect numbers stood in, the
  // base box as the background's colour box.
  void GroupUp() override {
    BackgroundUp();
    engine::BGScreenHook = &kOps;
    exec::EffectCodeHook = Effect;
    g_wipes.clear();
    Solid("ROOM_A", kW, kH, 0x112233);
    Solid("BG0012", kW, kH, 0x00FF00);
    Solid("SMALL", 16, 8, 0x445566);
  }
  void TearDown() override {
    exec::BGFlagFree();
    DispatchCmdTest::TearDown();
  }
  // The run's clean-up leaves the last background instead of the default.
  static void LastBackgroundKept() { exec::BGNameSetHook = nullptr; }
  static bool SiteBox(int32_t site) {
    const std::string want = std::to_string(site) + " (";
    for (const auto& b : Boxes())
      if (b.text.find(want) != std::string::npos) return true;
    return false;
  }
  std::string PoolText() const { return std::string(exec::BGFlagPool, static_cast<size_t>(exec::BGFlagPoolUsed)); }
};

TEST_F(BGCmdTest, LoadByNameNumberAndCurrent) {
  LastBackgroundKept();
  ASSERT_EQ(Body("BGLoad 33, \"ROOM_A\"\nMOV word[0], r0\nBGHandleGet\nMOV word[1], r0\n"
                 "BGLoad 11, -1\nMOV word[2], r0\n"
                 "BGLoad 33, 12\nMOV word[3], r0\n"),
            1);
  EXPECT_NE(Word(0), 0);
  EXPECT_EQ(Word(1), Word(0));
  EXPECT_EQ(Word(2), Word(0));  // the same name at another code: only a move
  EXPECT_NE(Word(3), 0);
  EXPECT_STREQ(engine::BGName, "BG0012");
  EXPECT_EQ(Pixel(0, 0), 0x00FF00u);
  EXPECT_EQ(exec::SeenFlagGet(7, 12), 1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(BGCmdTest, LoadWithOneOperandClears) {
  LastBackgroundKept();
  ASSERT_EQ(Body("BGLoad 33, \"ROOM_A\"\nBGLoad 1\nMOV word[0], r0\nBGLoad\nMOV word[1], r0\n"), 1);
  EXPECT_EQ(Word(0), 1);
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(engine::BGSprite.load(), 0u);
  EXPECT_EQ(Pixel(1, 1), 0u);
}

TEST_F(BGCmdTest, TransitionEffectsColoursAndOperandCounts) {
  struct Case {
    const char* ops;
    int32_t effect;
    uint32_t colour;
    bool box;
  } cases[] = {
      {"0, 300", 267, 0, false},
      {"40, 300", 0, 0, true},
      {"0, 300, -1, 1, 10, 20", 267, 0, false},  // eight: colour 0
      {"0, 300, -1, 1, 1, 2, 3", 267, 0x030201, false},
      {"0, 300, -1, 1, 300, -5, 0x80", 267, 0x8000FF, false},  // limited to 0..255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    g_wipes.clear();
    ASSERT_EQ(
        Body(std::string("BGLoad 33, \".rgb1,1,1\"\nBGTransition 33, \"ROOM_A\", ") + c.ops + "\nMOV word[0], r0\n"),
        1);
    EXPECT_NE(Word(0), 0);
    ASSERT_FALSE(g_wipes.empty());
    EXPECT_EQ(g_wipes[0].effect, c.effect);
    EXPECT_EQ(g_wipes[0].time, 300);
    EXPECT_EQ(g_wipes[0].colour, c.colour);
    EXPECT_EQ(SiteBox(9444), c.box);
  }
  // Too few operands stop the run.
  EXPECT_EQ(Body("BGTransition 33, \"ROOM_A\", 0\nMOV word[1], 5\n"), 0);
}

TEST_F(BGCmdTest, TransitionThroughTheColourOfOperandsSevenToNine) {
  g_wipes.clear();
  ASSERT_EQ(Body("BGLoad 33, \"SMALL\"\nBGTransition 33, \"ROOM_A\", 3, 100, -1, 1, 255, 0, 0\n"), 1);
  ASSERT_EQ(g_wipes.size(), 2u);
  EXPECT_EQ(g_wipes[0].effect, 517);
  EXPECT_EQ(g_wipes[1].effect, 516);
  EXPECT_EQ(g_wipes[1].colour, 0x0000FFu);
}

TEST_F(BGCmdTest, BitmapSetChecksTheIdAndReportsTheBitmap) {
  LastBackgroundKept();
  const engine::ResID bmp = engine::BitmapLoad(7, 0, 0, engine::MANAGE_GAME, "ROOM_A", 0);
  ASSERT_NE(bmp, 0u);
  const int32_t id = static_cast<int32_t>(bmp);
  ASSERT_EQ(Body("BGBitmapSet 33, " + std::to_string(id) + "\nMOV word[0], r0\nBGBitmapSet\nMOV word[1], r0\n" +
                 "BGBitmapSet 33, " + std::to_string(id + 0x10000) + "\nMOV word[2], r0\n"),
            1);
  EXPECT_NE(Word(0), 0);
  EXPECT_EQ(Word(1), id);
  EXPECT_EQ(Word(2), 0);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("BGBitmapSet"), std::string::npos);
  EXPECT_NE(boxes[0].text.find(",9541"), std::string::npos);
  // The bad ID left the background as it was.
  EXPECT_EQ(engine::BGSprite.load(), static_cast<uint32_t>(Word(0)));
  EXPECT_EQ(Pixel(4, 4), 0x112233u);
  ASSERT_EQ(Body("BGLoad 1\nBGBitmapSet\nMOV word[3], r0\n"), 1);
  EXPECT_EQ(Word(3), 0);
}

TEST_F(BGCmdTest, RedrawWithAndWithoutRectangle) {
  ASSERT_EQ(Body("MOV r0, 9\nRedraw\nMOV word[0], r0\nRedraw 0, 0, 8, 8\nMOV word[1], r0\n"
                 "Redraw 100, 100, -5, 2000\nMOV word[2], r0\nRedraw -50, -50, 5000, 5000\n"),
            1);
  EXPECT_EQ(Word(0), 9);
  EXPECT_EQ(Word(1), 1);
  EXPECT_EQ(Word(2), 1);
}

TEST_F(BGCmdTest, DefaultBackgroundIsShownByTheRunCleanUp) {
  const std::string longName = "." + std::string(99, 'x');
  ASSERT_EQ(Body("BGDefaultSet 44, \"" + longName + "\"\n"), 1);
  EXPECT_EQ(exec::DefaultBGPosCode, 44);
  EXPECT_EQ(exec::DefaultBGName, longName.substr(0, 63));
  ASSERT_EQ(Body("BGLoad 33, \"ROOM_A\"\nBGDefaultSet 22, -1\n"), 1);
  EXPECT_EQ(exec::DefaultBGName, "ROOM_A");
  EXPECT_EQ(exec::DefaultBGPosCode, 22);
  // The clean-up set the default background: the same picture, now at 22.
  EXPECT_STREQ(engine::BGName, "ROOM_A");
  EXPECT_EQ(engine::BGPosCode.load(), 22);
  EXPECT_EQ(Body("BGDefaultSet 1\n"), 0);
}

TEST_F(BGCmdTest, MoveFollowsCodesAndCoordinates) {
  LastBackgroundKept();
  // No background sprite: nothing happens, even without operands.
  ASSERT_EQ(Body("BGMove\nMOV word[0], 1\n"), 1);
  EXPECT_EQ(Word(0), 1);
  ASSERT_EQ(Body("BGLoad 11, \"SMALL\"\nBGMove 88, 0\n"), 1);
  EXPECT_EQ(engine::BGPosCode.load(), 88);
  gfx::SprtRect r;
  ASSERT_TRUE(engine::SprtRectGet(engine::BGSprite.load(), &r));
  int32_t x = 0, y = 0;
  engine::PosCodeCalc(&x, &y, 88, 16, 8);
  EXPECT_EQ(r.left, x);
  EXPECT_EQ(r.top, y);
  ASSERT_EQ(Body("BGMove 5, 6, 0\n"), 1);
  EXPECT_EQ(engine::BGPosCode.load(), -1);
  ASSERT_TRUE(engine::SprtRectGet(engine::BGSprite.load(), &r));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 6);
  EXPECT_EQ(Pixel(5, 6), 0x445566u);
  EXPECT_EQ(Body("BGMove 1\n"), 0);  // a sprite and too few operands
}

TEST_F(BGCmdTest, FlagTableSetsTheSystemFlagOfAListedBackground) {
  ASSERT_EQ(Body("BGFlagEntry \"Room_A\", 30\nMOV word[0], r0\n"
                 "BGLoad 33, \"ROOM_a\"\nSysFlag 30\nMOV word[1], r0\n"
                 "BGFlagEnable 1\nMOV word[2], r0\n"
                 "BGLoad 33, \".rgb0,0,0\"\nBGLoad 33, \"ROOM_a\"\nSysFlag 30\nMOV word[3], r0\n"
                 "BGFlagCountGet\nMOV word[4], r0\nBGFlagPoolGet\nMOV word[5], r0\n"),
            1);
  EXPECT_EQ(Word(0), 1);
  EXPECT_EQ(Word(1), 0);  // the lookup was still off
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(Word(3), 1);
  EXPECT_EQ(Word(4), 1);
  EXPECT_EQ(Word(5), 128);
  // The record as stored.
  ASSERT_NE(exec::BGFlagTable.recs, nullptr);
  const exec::BGFlagRec& r = exec::BGFlagTable.recs[0];
  EXPECT_STREQ(r.name, "room_a");
  EXPECT_EQ(r.name, exec::BGFlagPool);
  EXPECT_EQ(r.flag, 30);
  EXPECT_EQ(r.offset, 0u);
  uint32_t sum = 0;
  for (char c : std::string("room_a")) sum += static_cast<uint8_t>(c);
  EXPECT_EQ(r.sum, sum & 0xFF);
  EXPECT_EQ(exec::BGFlagCapacity, 10);
}

TEST_F(BGCmdTest, FlagTransitionAlsoChecksTheTable) {
  ASSERT_EQ(Body("BGFlagEntry \"bg0012\", 31\nBGFlagEnable 1\nBGTransition 33, 12, 0, 10\nSysFlag 31\n"
                 "MOV word[0], r0\n"),
            1);
  EXPECT_EQ(Word(0), 1);
}

TEST_F(BGCmdTest, FlagTableGrowsInStepsAndKeepsItsNames) {
  std::string body;
  for (int i = 0; i < 11; ++i) body += "BGFlagEntry \"Name" + std::to_string(i) + "\", " + std::to_string(i) + "\n";
  body += "MOV word[0], r0\nBGFlagTableSize 5\nMOV word[1], r0\nBGFlagPoolSize 10\nMOV word[2], r0\n";
  ASSERT_EQ(Body(body), 1);
  EXPECT_EQ(Word(0), 11);
  EXPECT_EQ(exec::BGFlagCapacity, 20);
  EXPECT_EQ(Word(1), 11);
  EXPECT_TRUE(SiteBox(9724));
  EXPECT_EQ(Word(2), 128);
  EXPECT_TRUE(SiteBox(9775));
  EXPECT_EQ(exec::BGFlagPoolUsed, 10 * 6 + 7);
  // A larger pool and a table shrunk to its count keep every name in place.
  ASSERT_EQ(Body("BGFlagPoolSize 1000\nBGFlagTableSize 11\nBGFlagCountGet\nMOV word[0], r0\n"), 1);
  EXPECT_EQ(exec::BGFlagPoolCapacity, 1000);
  EXPECT_EQ(exec::BGFlagCapacity, 11);
  EXPECT_EQ(Word(0), 11);
  for (int i = 0; i < 11; ++i) {
    const exec::BGFlagRec& r = exec::BGFlagTable.recs[i];
    EXPECT_EQ(r.name, exec::BGFlagPool + r.offset);
    EXPECT_EQ(std::string(r.name), "name" + std::to_string(i));
    EXPECT_EQ(r.flag, i);
  }
  // A pool value below the capacity is refused even when it holds nothing.
  ASSERT_EQ(Body("BGFlagTableSize -1\nMOV word[0], r0\nBGFlagPoolSize 64\nMOV word[1], r0\n"
                 "BGFlagPoolSize 32\nMOV word[2], r0\n"),
            1);
  EXPECT_EQ(Word(0), 11);
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(Word(2), 64);
  EXPECT_TRUE(SiteBox(9775));
  EXPECT_EQ(exec::BGFlagCount, 0);
  EXPECT_EQ(exec::BGFlagCapacity, 0);
  EXPECT_EQ(exec::BGFlagPoolCapacity, 64);
}

TEST_F(BGCmdTest, FlagTableSizesBeyondTheLimitAreAllocationFailures) {
  ASSERT_EQ(Body("BGFlagEntry \"A\", 1\nBGFlagTableSize 0x7FFFFFFF\nMOV word[0], r0\n"
                 "BGFlagPoolSize 0x7FFFFFFF\nMOV word[1], r0\nBGFlagCountGet\nMOV word[2], r0\n"),
            1);
  EXPECT_EQ(Word(0), 1);
  EXPECT_TRUE(SiteBox(9733));
  EXPECT_EQ(Word(1), 128);
  EXPECT_TRUE(SiteBox(9782));
  EXPECT_EQ(Word(2), 1);
  EXPECT_EQ(exec::BGFlagCapacity, 10);
  EXPECT_STREQ(exec::BGFlagTable.recs[0].name, "a");
}

TEST_F(BGCmdTest, FlagEnableValuesAndOperandMinimums) {
  struct Case {
    const char* body;
    int32_t result;
    int32_t enabled;
    bool box;
  } cases[] = {
      {"BGFlagEnable 5", 0, 1, true},
      {"BGFlagEnable 1\nBGFlagEnable 0", 1, 0, false},
      {"BGFlagEnable 1\nBGFlagEnable", 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    exec::BGFlagEnabled = 0;
    // The run preparation switches the lookup off: read it inside the run.
    ASSERT_EQ(Body(std::string(c.body) + "\nMOV word[0], r0\nBGFlagEnable\nBGFlagEnable r0\n"
                                         "BGFlagEnable r0\nMOV word[1], r0\n"),
              1);
    EXPECT_EQ(Word(0), c.result);
    EXPECT_EQ(Word(1), c.enabled);
    EXPECT_EQ(SiteBox(9965), c.box);
  }
  for (const char* stop : {"BGFlagTableSize", "BGFlagPoolSize", "BGFlagEntry \"A\""}) {
    SCOPED_TRACE(stop);
    EXPECT_EQ(Body(stop), 0);
  }
}

TEST(BGFlagFoldTest, FoldsAsciiAndKeepsDoubleByteCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Room_A", "room_a"},
      {"\x82\x60"
       "A",
       "\x82\x60"
       "a"},                       // a full-width letter stays as it is
      {"\x83\x41Z", "\x83\x41z"},  // a trail byte that looks like "A" too
      {"AB\x82", "ab\x82"},        // a lead byte at the very end alone
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    uint32_t want = 0;
    for (char ch : c.out) want += static_cast<uint8_t>(ch);
    EXPECT_EQ(exec::BGFlagFold(c.in.c_str(), out, sizeof out), want & 0xFF);
    EXPECT_EQ(std::string(out), c.out);
  }
  char small[3];
  EXPECT_EQ(exec::BGFlagFold("a\x82\x60", small, sizeof small), static_cast<uint32_t>('a'));
  EXPECT_STREQ(small, "a");  // no half character at a cut
}

}  // namespace
}  // namespace extest
