// The body commands, run from compiled scenarios over a real engine stage
// (64 x 48, 24 bits): the body state, the sprite table, the commands the
// layouts issue and the composed stage pixels; fades and moves on the
// manual clock.
#include "exec/bodycmd.h"

#include <array>
#include <cstdio>

#include "engine/restable.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "exec/sprtcheck.h"
#include "exec/sprtcmd.h"
#include "gfx/bitmap.h"
#include "gfx/stage.h"
#include "pack/container.h"
#include "stage_cmd_fixture.h"

namespace extest {
namespace {

// Pixel values are packed as 0xRRGGBB. kBase is what the tests expect where no picture covers the
// stage, so a picture in black could not be told from an empty stage.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBase = 0x000000;

// Scripts run by Go reach Hook one command at a time. Codes 64 to 66 are probes written into the
// scripts themselves, so a test can look at the state between two commands and not just after the
// run. The issued list and the snapshots work together: a snapshot stores how long the list was,
// and two snapshots therefore mark off the commands issued between them.
class BodyCmdTest : public StageCmdTest {
 protected:
  // The game's hook of these tests: screen effects and message commands are
  // recorded and answered (their groups are not part of this test), code 64
  // stops the record before the run's clean-up; the rest is dispatched.
  int32_t Hook(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) override {
    // The three probe codes return before the recording step below, so they never show up in
    // issued and a test can add snapshots without changing the expected code lists.
    if (code == 64) {
      recording = false;
      return 1;
    }
    if (code == 65) {  // a snapshot of the body state
      // The state is copied by value, so later commands cannot alter a snapshot. issued.size() is
      // the index of the next command to be recorded, which makes it the end of one range and the
      // start of the next.
      snaps.push_back({exec::Body, issued.size(), {Pixel(5, 40), Pixel(30, 40), Pixel(40, 40), Pixel(60, 40)}});
      return 1;
    }
    if (code == 66) {  // the current body's ID into register 0
      // BodySet does not hand its ID back in register 0, so scripts use this probe when they need
      // the ID as an operand later in the same run.
      regs[0] = static_cast<int32_t>(exec::Body.BodyCurrent);
      return 1;
    }
    // A command is recorded before it is answered or dispatched. A layout therefore stands in the
    // list ahead of the commands it issues while it runs, for example 0x608 first and then 0x400,
    // 0x601 and so on.
    if (recording && !scn::ScnIsRequest(code)) {
      std::vector<int32_t> rec{code};
      for (int32_t n = 0; n < count; ++n) {
        int32_t v = 0;
        // Address operands are not read and are stored as 0, which keeps the positions in the
        // record: rec[0] is the code and rec[n] is operand n, counted from 1.
        if (scn::ScnOperandKind(ops[n].desc) != scn::SCN_OP_ADDR) scn::ScnOperandGet(&v, &ops[n]);
        rec.push_back(v);
      }
      issued.push_back(rec);
    }
    if (IsAnswered(code)) return Answer(code);
    return exec::ExCommandDispatch(wnd, code, count, ops, regs);
  }

  // Snapshots belong to one run. Tests that call Go several times index snaps from 0 again after
  // each call.
  void GoReset() override { snaps.clear(); }

  struct Snap {
    exec::BodyState body;
    // Length of issued when the snapshot was taken, not the index of a command that exists
    // already.
    size_t issuedAt;
    // The four columns tell the stand points apart for 40 pixel wide pictures. Code 52 covers x -4
    // to 35, code 53 covers 12 to 51 and code 54 covers 28 to 67. So x 5 sees the left body alone,
    // 30 sees all three, 40 sees centre and right, and 60 sees the right one alone.
    std::array<uint32_t, 4> pixels;  // at y 40: x 5, 30, 40, 60
  };
  std::vector<Snap> snaps;
};

class BodyTest : public BodyCmdTest {
 protected:
  void SetUp() override {
    BodyCmdTest::SetUp();
    // Three overlapping stand pictures, 40 x 20, and a small numbered one.
    Solid("A", 40, 20, kRed);
    // At 40 pixels wide the pictures overlap at neighbouring stand points, so the colour of a
    // shared pixel tells which body lies on top.
    Solid("B", 40, 20, kGreen);
    Solid("C", 40, 20, kBlue);
    // A body given by number is looked up under a built name: operand 5 becomes "ST0005". These
    // two pictures serve the numeric form of BodySet.
    Solid("ST0005", 8, 6, kRed);
    Solid("ST0006", 8, 6, kBlue);
  }
  // The codes issued between two snapshots.
  std::vector<int32_t> CodesBetween(size_t a, size_t b) const {
    std::vector<int32_t> r;
    // The range is half open: it starts with the first command after snapshot a and ends with the
    // last one before snapshot b.
    for (size_t i = snaps[a].issuedAt; i < snaps[b].issuedAt; ++i) r.push_back(issued[i][0]);
    return r;
  }
  // Finds a recorded command by code between two snapshots, with nth counted from 0. The result
  // points into issued, so it must not be kept across another Go. It is null when there is no such
  // command.
  const std::vector<int32_t>* IssuedOf(size_t a, size_t b, int32_t code, size_t nth = 0) const {
    for (size_t i = snaps[a].issuedAt; i < snaps[b].issuedAt; ++i)
      if (issued[i][0] == code && nth-- == 0) return &issued[i];
    return nullptr;
  }
  // An ID may be nonzero and still name a body that is gone, so tests ask the engine's check with
  // the body owner instead of comparing the ID with 0.
  static bool LiveBody(uint32_t id) { return exec::ExSprtCheck(id, exec::OWNER_BODY) == 1; }
};

// ---- one body ------------------------------------------------------------------

TEST_F(BodyTest, SetLoadsANumberedBodyShowsItAndReplacesTheLastOne) {
  const uint32_t t0 = plat::TickCount();
  ASSERT_EQ(Go("BodySet 5, 33, 200\nMOV word[0], r0\n65\n"
               "BodySet 6, 52, 100\nMOV word[1], r0\n65\n"),
            1);
  // This is a lower bound: 200 for the first fade plus 100 for the second already make 300,
  // whatever the release adds.
  EXPECT_GE(plat::TickCount() - t0, 300u);  // the fade in, then the release and the next fade
  ASSERT_EQ(snaps.size(), 2u);
  // BodySet answers -1 here, not the new ID. The ID has to come from the body state, unlike with
  // BodyCreate.
  EXPECT_EQ(Word(0), -1);
  EXPECT_EQ(Word(1), -1);
  const uint32_t first = snaps[0].body.BodyCurrent, second = snaps[1].body.BodyCurrent;
  EXPECT_EQ(snaps[0].body.BodyCurrentName, "ST0005");
  EXPECT_EQ(snaps[0].body.BodyCurrentPos, 33);
  EXPECT_EQ(snaps[1].body.BodyCurrentName, "ST0006");
  EXPECT_EQ(snaps[1].body.BodyCurrentPos, 52);
  // The replaced body's slot must be freed, so its old ID no longer finds anything.
  EXPECT_EQ(engine::SprtSlotGet(first), nullptr);
  engine::SprtSlot* s = engine::SprtSlotGet(second);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->owner, engine::OWNER_BODY);
  EXPECT_EQ(s->maskUsed, 1);
  // Layer 6: between layer heads 5 and 6.
  bool found = false;
  // The layer heads sit in the same chain as the sprites, so a layer is the stretch between two
  // heads. The walk also ends at null, in case the chain stops before the next head.
  for (gfx::SprtNode* n = heads_[5].next; n && n != &heads_[6]; n = n->next) found |= n == &s->node;
  EXPECT_TRUE(found);
  // The 8 x 6 picture centred on 16 with its foot on the 48 pixel stage edge covers x 12 to 19 and
  // y 42 to 47, so this is its top left corner.
  EXPECT_EQ(Pixel(12, 42), kBlue);  // bottom edge at the left stand point 16
  EXPECT_EQ(Pixel(30, 22), kBase);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
}

TEST_F(BodyTest, NegativeTimeLeavesTheBodyHiddenUntilDisp) {
  ASSERT_EQ(Go("BodySet \"A\", 53, -1\n65\nBodyDisp 1, 0\nMOV word[0], r0\nBodyDisp 1, 0\nMOV word[1], r0\n"), 1);
  const uint32_t id = snaps[0].body.BodyCurrent;
  ASSERT_TRUE(LiveBody(id));
  // The answers follow the display state before the command: 0 while the body was still hidden,
  // then 1 for the second call, which finds it shown.
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(Word(1), 1);
  EXPECT_EQ(Pixel(32, 40), kRed);
}

TEST_F(BodyTest, CreateLeavesTheCurrentBodyAlone) {
  ASSERT_EQ(Go("BodySet \"A\", 53, 0\nBodyCreate \"B\", 52, 0\nMOV word[0], r0\n65\n"), 1);
  // BodyCreate returns the ID of the new body in register 0. The script has to keep it, because
  // the body state goes on naming the body made by BodySet.
  EXPECT_TRUE(LiveBody(static_cast<uint32_t>(Word(0))));
  EXPECT_NE(snaps[0].body.BodyCurrent, static_cast<uint32_t>(Word(0)));
  EXPECT_EQ(snaps[0].body.BodyCurrentName, "A");
}

TEST_F(BodyTest, ALongNameIsRefusedAfterTheOldBodyIsGone) {
  const std::string longName(64, 'N');
  // Register 0 is loaded with 99 first, so that a refused command that writes no result can be
  // told from one that writes 0.
  ASSERT_EQ(Go("BodySet \"A\", 53, 0\n65\nMOV r0, 99\nBodySet \"" + longName + "\", 53, 0\nMOV word[0], r0\n65\n"), 1);
  EXPECT_EQ(Word(0), 99);
  EXPECT_FALSE(LiveBody(snaps[0].body.BodyCurrent));
  // The order matters to scripts: the old body is released and forgotten before the name is
  // checked, so a refused BodySet leaves no current body at all.
  EXPECT_EQ(snaps[1].body.BodyCurrent, 0u);
  EXPECT_EQ(snaps[1].body.BodyCurrentName, "");
  ASSERT_EQ(Sites(), std::vector<int32_t>{10032});
  EXPECT_EQ(Boxes()[0].text.find(Sjis("※格納するファイル名が長すぎます。") + "\n\n[" + longName + "]\n\n"), 0u);
  // Neither the old body nor a half made new one may stay behind in the sprite table.
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_SCENARIO), 0);
  // 63 bytes still fit.
  Solid(longName.substr(0, 63), 8, 6, kRed);
  // This second run starts a new set of snapshots, so snaps[0] below belongs to the 63 byte name.
  ASSERT_EQ(Go("BodySet \"" + longName.substr(0, 63) + "\", 53, 0\n65\n"), 1);
  EXPECT_EQ(snaps[0].body.BodyCurrentName, longName.substr(0, 63));
  EXPECT_TRUE(LiveBody(snaps[0].body.BodyCurrent));
}

TEST_F(BodyTest, ReleaseForms) {
  engine::SysFlags = engine::SYSF_DEBUGLOG;
  // With one operand BodyRelease takes a time and acts on the current body; with two it takes an
  // ID and a time. The script then releases the dead ID once more and finally the ID 0. The debug
  // log flag is set for the log lines checked at the end.
  ASSERT_EQ(Go("BodySet \"A\", 53, 0\n66\nMOV word[0], r0\n"
               "BodyRelease 0\nMOV word[1], r0\n65\n"
               "BodySet \"B\", 53, 0\n66\nMOV word[2], r0\n"
               "BodyRelease word[2], 0\nMOV word[3], r0\n65\n"
               "BodyRelease word[2], 0\nMOV word[4], r0\n"
               "BodyRelease 0, 0\nMOV word[5], r0\n"),
            1);
  EXPECT_EQ(Word(1), 1);
  EXPECT_FALSE(LiveBody(static_cast<uint32_t>(Word(0))));
  EXPECT_EQ(snaps[0].body.BodyCurrent, 0u);  // the short form forgets it
  EXPECT_EQ(snaps[0].body.BodyCurrentName, "");
  EXPECT_EQ(Word(3), 1);
  // After an explicit release BodyCurrent can be nonzero and dead, so a nonzero value is no proof
  // that a body exists.
  EXPECT_EQ(snaps[1].body.BodyCurrent, static_cast<uint32_t>(Word(2)));  // the explicit form keeps the dead ID
  EXPECT_EQ(Word(4), 0);
  EXPECT_EQ(Word(5), 0);
  // Both failed releases answer 0 and write a log line, with no box. The NULL line goes with ID 0,
  // as it does for a missing current body in the sprite test below.
  EXPECT_TRUE(Logged("BodyReleaseBlank ID receive."));
  EXPECT_TRUE(Logged("BodyReleaseNULL ID receive."));
  EXPECT_TRUE(Boxes().empty()) << BoxText();
}

TEST_F(BodyTest, SpritesAreNoBodies) {
  engine::SysFlags = engine::SYSF_DEBUGLOG;
  ASSERT_EQ(Go("SprtCreate \"A\", 33, 0, 5, 0\nMOV word[0], r0\n"
               "BodyRelease word[0], 0\nMOV word[1], r0\n"
               "BodyDisp word[0], 1, 0\nMOV word[2], r0\n"
               "BodyMove word[0], 52, 0\nMOV word[3], r0\n"
               "BodyDisp 1, 0\nBodyMove 52, 0\n"
               "BodyMultiDMEntry word[0], 1\nMOV word[4], r0\n"),
            1);
  // The sprite must survive the refused release, still owned as a sprite.
  EXPECT_TRUE(exec::ExSprtCheck(static_cast<uint32_t>(Word(0)), exec::OWNER_SPRT));
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(Word(3), 0);
  EXPECT_EQ(Word(4), 0);
  // Four boxes for the four commands that were given the sprite's ID, in script order. The short
  // forms of BodyDisp and BodyMove add none: without a current body they just write to the log.
  EXPECT_EQ(Sites(), (std::vector<int32_t>{10137, 10213, 10263, 14032}));
  EXPECT_EQ(Boxes()[3].text.find("BodyMultiDMEntry"), 0u);
  EXPECT_TRUE(Logged("BodyDispNULL ID receive."));  // no current body
  EXPECT_TRUE(Logged("BodyMoveNULL ID receive."));
}

TEST_F(BodyTest, MoveAndMultiDMOfTheCurrentBody) {
  // BodyMove without an ID moves the current body. BodyMultiDMEntry then names a body and its
  // goal, and SprtMultiDMExec carries out the move, so the position checked below is reached after
  // that last command.
  ASSERT_EQ(Go("BodySet \"A\", 53, 0\nBodyMove 54, 300\nMOV word[0], r0\n65\n"
               "66\nMOV word[1], r0\nBodyMultiDMEntry word[1], 1, 52\nMOV word[2], r0\nSprtMultiDMExec 100\n"
               "MOV word[3], r0\n"),
            1);
  EXPECT_EQ(Word(0), 1);
  // The short form of BodyMove also updates the stored position code, here from 53 to 54.
  EXPECT_EQ(snaps[0].body.BodyCurrentPos, 54);
  EXPECT_EQ(Word(2), 1);
  EXPECT_EQ(Word(3), 1);
  engine::SprtSlot* s = engine::SprtSlotGet(static_cast<uint32_t>(Word(1)));
  ASSERT_NE(s, nullptr);
  // A 40 pixel wide picture centred on 16 starts at 16 - 20 = -4, partly off the stage. Its top is
  // 48 - 20 = 28.
  EXPECT_EQ(s->node.rect.left, -4);  // code 52: centred on 16
  EXPECT_EQ(s->node.rect.top, 28);
  EXPECT_EQ(Pixel(30, 40), kRed);
  // At stand point 54 the body covered x 28 to 67, so background at x 40 shows that it has left
  // its old place.
  EXPECT_EQ(Pixel(40, 40), kBase);
}

TEST_F(BodyTest, OLChangeCrossFadesAndWritesTheNewId) {
  // word[5] holds the old ID and receives the new one, so the script copies it to word[0] and
  // word[1] before the next change overwrites it. A name of -1 asks for no new body, and a first
  // operand of -1 means there is no old body.
  ASSERT_EQ(Go("MOV word[5], 0\n"
               "BodyOLChange word[5], \"A\", 53, 100\nMOV word[6], r0\nMOV word[0], word[5]\n"
               "BodyOLChange word[5], \"B\", 53, 100\nMOV word[7], r0\nMOV word[1], word[5]\n"
               "BodyOLChange word[5], -1, 0, 0\nMOV word[8], r0\n"
               "BodyOLChange -1, \"C\", 52, 0\nMOV word[9], r0\n"),
            1);
  const uint32_t a = static_cast<uint32_t>(Word(0)), b = static_cast<uint32_t>(Word(1));
  EXPECT_EQ(Word(6), Word(0));
  EXPECT_EQ(Word(7), Word(1));
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_FALSE(LiveBody(a));
  EXPECT_FALSE(LiveBody(b));
  EXPECT_EQ(Word(8), 0);
  // With no new body the variable is set to 0, so the script is not left with the ID of the
  // released one.
  EXPECT_EQ(Word(5), 0);
  EXPECT_TRUE(LiveBody(static_cast<uint32_t>(Word(9))));
  // C at stand point 52 covers x -4 to 35 and so shows at 10. B stood at 53 and covered x 40,
  // which must be background now.
  EXPECT_EQ(Pixel(10, 40), kBlue);
  EXPECT_EQ(Pixel(40, 40), kBase);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
}

TEST_F(BodyTest, OLChangeWarnsOfADeadOldIdInDebugModeOnly) {
  const struct {
    uint32_t flags;
    size_t boxes;
  } cases[] = {{0, 0}, {engine::SYSF_DEBUG, 1}, {engine::SYSF_DEBUG | engine::SYSF_NOIDWARN, 0}};
  for (const auto& c : cases) {
    engine::SysFlags = c.flags;
    ASSERT_EQ(Go("BodyOLChange 0x20FF0001, \"A\", 53, 0\nMOV word[0], r0\n"), 1);
    // The new body is made in all three cases: a dead old ID does not stop the change.
    EXPECT_TRUE(LiveBody(static_cast<uint32_t>(Word(0))));
    ASSERT_EQ(Boxes().size(), c.boxes) << BoxText();
    if (c.boxes) {
      EXPECT_EQ(Sites(), std::vector<int32_t>{10353});
    }
  }
}

TEST_F(BodyTest, ReleaseAllForgetsTheBodiesButNotTheSprites) {
  ASSERT_EQ(Go("SprtCreate \"A\", 33, 0, 5, 0\nMOV word[0], r0\nBodyLayoutParamSet 4\n"
               "BodySet \"A\", 53, 0\nBodyLayout2 0, 52, \"B\", 54, \"C\"\nBodyReleaseAll 0\nMOV word[1], r0\n65\n"),
            1);
  EXPECT_EQ(Word(1), 0);
  const exec::BodyState& b = snaps[0].body;
  EXPECT_EQ(b.BodyCurrent, 0u);
  EXPECT_EQ(b.BodyLayoutMode, 0);
  EXPECT_EQ(b.BodyLayoutID, (std::array<uint32_t, 3>{}));
  EXPECT_EQ(b.BodyLayoutName[0], "");
  // BodyReleaseAll is not a full reset. Current body, layout mode, IDs and names are cleared,
  // while the transition parameter set by the script stays at 4.
  EXPECT_EQ(b.BodyLayoutParam, 4);
  EXPECT_EQ(b.BodyLayoutDistance, 500);
  // Four pictures were made, one sprite and three bodies, and the sprite is the one left.
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_SCENARIO), 1);
  EXPECT_NE(engine::SprtSlotGet(static_cast<uint32_t>(Word(0))), nullptr);
}

// ---- layouts ------------------------------------------------------------------

TEST_F(BodyTest, LayoutParamSetGivesTheOldValueAndFeedsTheTransition) {
  // Each call answers with the value it replaces: 0 at first, then 12. The layout then has to use
  // the last value set, 7.
  ASSERT_EQ(Go("BodyLayoutParamSet 12\nMOV word[0], r0\nBodyLayoutParamSet 7\nMOV word[1], r0\n65\n"
               "MOV r0, 55\nBodyLayout2 400, 53, \"A\"\nMOV word[2], r0\n65\n"),
            1);
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(Word(1), 12);
  EXPECT_EQ(Word(2), 55);  // the layout writes no result
  const std::vector<int32_t>* t = IssuedOf(0, 1, 0x401);
  ASSERT_NE(t, nullptr);
  // The transition record holds its code, the stored layout parameter and the time given to the
  // layout.
  EXPECT_EQ(*t, (std::vector<int32_t>{0x401, 7, 400}));
}

TEST_F(BodyTest, Layout2Cases) {
  // L2 is the layout command itself, recorded ahead of what it issues. In a timed change HOLD
  // comes before the first release and TR after the last display, so that the swap in between is
  // seen as one transition.
  constexpr int32_t L2 = 0x608, HOLD = 0x400, TR = 0x401, REL = 0x601, CRE = 0x607, DISP = 0x602;
  struct Case {
    const char* name;
    std::string setup;
    std::string cmd;
    // Expected mode afterwards: 0 for no body, 1 for one at the centre, 2 for the sides.
    int32_t mode;
    // Slot 0 holds the centre body or the left one, slot 1 the right one. The position code picks
    // the slot, not the operand order, so "54 B, 52 A" gives A, B.
    std::array<const char*, 2> names;
    // Going from A at the centre to A on the right marks both slots: slot 0 drops to 0 and slot 1
    // gets a new ID, even though the picture is the same.
    std::array<bool, 2> changed;  // the slot's ID differs from before the command
    // An empty list means that neither the codes nor the boxes of the case are compared.
    std::vector<int32_t> codes;   // issued by the command under test
    std::vector<int32_t> sites;
  } cases[] = {
      {"centre twice",
       "BodyLayout2 500, 53, \"A\"",
       "BodyLayout2 500, 53, \"A\"",
       1,
       {"A", ""},
       {false, false},
       {L2},
       {}},
      {"names ignore case",
       "BodyLayout2 500, 53, \"A\"",
       "BodyLayout2 500, 53, \"a\"",
       1,
       {"A", ""},
       {false, false},
       {L2},
       {}},
      {"pairs in either order",
       "BodyLayout2 500, 54, \"B\", 52, \"A\"",
       "BodyLayout2 500, 52, \"A\", 54, \"B\"",
       2,
       {"A", "B"},
       {false, false},
       {L2},
       {}},
      {"left replaced only",
       "BodyLayout2 500, 52, \"A\", 54, \"B\"",
       "BodyLayout2 500, 52, \"C\"",
       2,
       {"C", "B"},
       {true, false},
       {L2, HOLD, REL, CRE, DISP, TR},
       {}},
      {"right of the same",
       "BodyLayout2 500, 52, \"A\", 54, \"B\"",
       "BodyLayout2 500, 54, \"B\"",
       2,
       {"A", "B"},
       {false, false},
       {L2},
       {}},
      {"centre to sides",
       "BodyLayout2 500, 53, \"A\"",
       "BodyLayout2 500, 54, \"A\"",
       2,
       {"", "A"},
       {true, true},
       {L2, HOLD, REL, CRE, DISP, TR},
       {}},
      {"sides to centre",
       "BodyLayout2 500, 52, \"A\", 54, \"B\"",
       "BodyLayout2 500, 53, \"C\"",
       1,
       {"C", ""},
       {true, true},
       {L2, HOLD, REL, REL, CRE, DISP, TR},
       {}},
      {"none clears",
       "BodyLayout2 500, 52, \"A\", 54, \"B\"",
       "BodyLayout2 300",
       0,
       {"", ""},
       {true, true},
       {L2, HOLD, REL, REL, TR},
       {}},
      {"none in mode 0", "", "BodyLayout2 300", 0, {"", ""}, {false, false}, {L2}, {}},
      {"an empty centre",
       "BodyLayout2 500, 53, \"A\"",
       "BodyLayout2 500, 53, -1",
       0,
       {"", ""},
       {true, false},
       {L2, HOLD, REL, TR},
       {}},
      {"a missing picture", "", "BodyLayout2 500, 53, \"NONE\"", 0, {"", ""}, {false, false}, {}, {}},
      {"code 53 in a pair", "", "BodyLayout2 500, 53, \"A\", 52, \"B\"", 0, {"", ""}, {false, false}, {L2}, {10608}},
      {"another code", "", "BodyLayout2 500, 55, \"A\"", 0, {"", ""}, {false, false}, {L2}, {10599}},
      {"a long name",
       "",
       "BodyLayout2 500, 53, \"" + std::string(64, 'N') + "\"",
       0,
       {"", ""},
       {false, false},
       {L2},
       {10546}},
      {"deferred",
       "BodyLayout2 500, 53, \"A\"",
       "BodyLayout2 -1, 53, \"B\"",
       1,
       {"B", ""},
       {true, false},
       {L2, REL, CRE, DISP},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tables and body state are cleared for every case, so that a body left by one case cannot
    // count as already standing in the next.
    engine::ObjTablesInit();
    exec::BodyStateReset();
    // A picture that cannot be found: its box is cancelled.
    if (c.codes.empty()) plat::headless::BoxScript({plat::IDCANCEL, plat::IDCANCEL});
    // The first snapshot separates the set-up from the command under test, so the set-up's own
    // codes stay out of the comparison.
    ASSERT_EQ(Go(c.setup + "\n65\n" + c.cmd + "\n65\n"), 1);
    ASSERT_EQ(snaps.size(), 2u);
    const exec::BodyState &before = snaps[0].body, &after = snaps[1].body;
    EXPECT_EQ(after.BodyLayoutMode, c.mode);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(after.BodyLayoutName[i], c.names[i]) << i;
      EXPECT_EQ(after.BodyLayoutID[i] != before.BodyLayoutID[i], c.changed[i]) << i;
      // A slot has an ID exactly when it has a name. A layout that changed one without the other
      // would break the name comparison that decides what to keep.
      EXPECT_EQ(after.BodyLayoutID[i] != 0, !after.BodyLayoutName[i].empty()) << i;
      if (after.BodyLayoutID[i]) {
        EXPECT_TRUE(LiveBody(after.BodyLayoutID[i]));
      }
      if (before.BodyLayoutID[i] && c.changed[i]) {
        // A replaced body must really be released, not just dropped from the slot.
        EXPECT_FALSE(LiveBody(before.BodyLayoutID[i]));
      }
    }
    if (!c.codes.empty()) {
      EXPECT_EQ(CodesBetween(0, 1), c.codes);
      EXPECT_EQ(Sites(), c.sites) << BoxText();
    }
  }
}

TEST_F(BodyTest, Layout2IssuesItsCommandsWithTheLayoutTime) {
  // Snapshot 0 follows the first layout, 1 the deferred change from A to C, and 2 the timed change
  // back to A. B stands in all three, so the left body is the one released and created.
  ASSERT_EQ(Go("BodyLayout2 500, 52, \"A\", 54, \"B\"\n65\nBodyLayout2 -1, 52, \"C\", 54, \"B\"\n65\n"
               "BodyLayout2 300, 52, \"A\"\n65\n"),
            1);
  // Deferred: old bodies go with time -1, new ones show with -1.
  const std::vector<int32_t>* rel = IssuedOf(0, 1, 0x601);
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(static_cast<uint32_t>((*rel)[1]), snaps[0].body.BodyLayoutID[0]);
  EXPECT_EQ((*rel)[2], -1);
  const std::vector<int32_t>* cre = IssuedOf(0, 1, 0x607);
  ASSERT_NE(cre, nullptr);
  // In this record index 1 is the name, 2 the position code and 3 the time.
  EXPECT_EQ((*cre)[2], 52);
  EXPECT_EQ((*cre)[3], -1);
  const std::vector<int32_t>* disp = IssuedOf(0, 1, 0x602);
  ASSERT_NE(disp, nullptr);
  EXPECT_EQ(*disp, (std::vector<int32_t>{0x602, static_cast<int32_t>(snaps[1].body.BodyLayoutID[0]), 1, -1}));
  // Timed: released and shown at once, then the transition.
  rel = IssuedOf(1, 2, 0x601);
  ASSERT_NE(rel, nullptr);
  // In a timed layout the release and the display take time 0, because the transition carries the
  // whole 300.
  EXPECT_EQ((*rel)[2], 0);
  disp = IssuedOf(1, 2, 0x602);
  ASSERT_NE(disp, nullptr);
  EXPECT_EQ((*disp)[3], 0);
  EXPECT_EQ(*IssuedOf(1, 2, 0x401), (std::vector<int32_t>{0x401, 0, 300}));
  EXPECT_EQ(Pixel(2, 40), kRed);
  EXPECT_EQ(Pixel(60, 40), kGreen);
}

TEST_F(BodyTest, ALayoutOnAFrozenScreenRunsNoTransition) {
  engine::ScreenFrozen = 1;
  ASSERT_EQ(Go("65\nBodyLayout2 500, 53, \"A\"\n65\n"), 1);
  // Hold and transition are both missing, yet the body is created and shown and the layout mode is
  // set as usual. There is no release because no body stood before.
  EXPECT_EQ(CodesBetween(0, 1), (std::vector<int32_t>{0x608, 0x607, 0x602}));
  EXPECT_EQ(snaps[1].body.BodyLayoutMode, 1);
}

TEST_F(BodyTest, Layout3OrdersTheBodiesByPriority) {
  // After the time come three pairs of priority and name, one for each slot. The slots stand at
  // 52, 53 and 54 from left to right.
  ASSERT_EQ(Go("BodyLayout3 500, 0, \"A\", 0, \"B\", 0, \"C\"\n65\n"
               // the stored names (-1) with new priorities
               "BodyLayout3 500, 5, -1, 1, -1, 3, -1\n65\n"
               // the same again; negative priorities keep the stored ones
               "BodyLayout3 500, -1, \"a\", -1, \"B\", -1, \"C\"\n65\n"
               // one body gone
               "BodyLayout3 500, 9, \"\", 0, \"B\", 9, -1\n65\n"
               // no body at all
               "BodyLayout3 500, 0, \"\", 0, \"\", 0, \"\"\n65\n"),
            1);
  ASSERT_EQ(snaps.size(), 5u);
  const exec::BodyState& first = snaps[0].body;
  EXPECT_EQ(first.BodyLayoutMode, 3);
  // The rank gives the stacking order, with 2 on top. Equal priorities here put the lower slot
  // above the higher.
  EXPECT_EQ(first.BodyLayoutRank, (std::array<int32_t, 3>{2, 1, 0}));
  // All equal: slot 0 on top, then slot 1.
  EXPECT_EQ(snaps[0].pixels[1], kRed);    // x 30: all three
  EXPECT_EQ(snaps[0].pixels[2], kGreen);  // x 40: slots 1 and 2
  EXPECT_EQ(snaps[0].pixels[3], kBlue);   // x 60: slot 2
  // Kept to show in the later snapshots that bodies are reused and not made again.
  const auto ids = first.BodyLayoutID;

  const exec::BodyState& second = snaps[1].body;
  EXPECT_EQ(second.BodyLayoutID, ids);
  EXPECT_EQ(second.BodyLayoutPriority, (std::array<int32_t, 3>{5, 1, 3}));
  // Priorities 5, 1, 3 rank as 2, 0, 1, so slot 2 now lies above slot 1 and x 40 turns from green
  // to blue.
  EXPECT_EQ(second.BodyLayoutRank, (std::array<int32_t, 3>{2, 0, 1}));
  EXPECT_EQ(snaps[1].pixels[1], kRed);
  EXPECT_EQ(snaps[1].pixels[2], kBlue);
  // A new order alone still needs hold and transition, but no body is released or created.
  EXPECT_EQ(CodesBetween(0, 1), (std::vector<int32_t>{0x60A, 0x400, 0x401}));

  // With the same names, case ignored, and the stored priorities, nothing changes and nothing is
  // issued.
  EXPECT_EQ(CodesBetween(1, 2), std::vector<int32_t>{0x60A});
  EXPECT_EQ(snaps[2].body.BodyLayoutPriority, (std::array<int32_t, 3>{5, 1, 3}));

  const exec::BodyState& fourth = snaps[3].body;
  EXPECT_EQ(fourth.BodyLayoutMode, 3);
  EXPECT_EQ(fourth.BodyLayoutID[0], 0u);
  EXPECT_EQ(fourth.BodyLayoutID[1], ids[1]);
  EXPECT_EQ(fourth.BodyLayoutID[2], ids[2]);
  // The emptied slot 0 stores priority 0 although the script passed 9, while slot 2 takes its 9
  // along with its stored name.
  EXPECT_EQ(fourth.BodyLayoutPriority, (std::array<int32_t, 3>{0, 0, 9}));
  EXPECT_FALSE(LiveBody(ids[0]));
  EXPECT_EQ(snaps[3].pixels[0], kBase);  // x 5: slot 0 only
  EXPECT_EQ(snaps[3].pixels[2], kBlue);

  // When the last body goes the mode falls back to 0 instead of staying a three-body layout with
  // empty slots.
  EXPECT_EQ(snaps[4].body.BodyLayoutMode, 0);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_SCENARIO), 0);
  EXPECT_EQ(snaps[4].pixels[2], kBase);
}

TEST_F(BodyTest, Layout3RanksFromPriorities) {
  struct Case {
    std::array<int32_t, 3> prio;
    // One rank per slot, 2 being the top. For {2, 0, 2} slots 0 and 2 tie above slot 1 and the
    // lower slot wins, which gives {2, 0, 1}.
    std::array<int32_t, 3> rank;
  } cases[] = {
      {{0, 0, 0}, {2, 1, 0}},
      {{5, 1, 3}, {2, 0, 1}},
      {{1, 2, 3}, {0, 1, 2}},
      {{3, 2, 1}, {2, 1, 0}},
      {{1, 1, 0}, {2, 1, 0}},
      {{2, 0, 2}, {2, 0, 1}},
      // The two-pass bubble sort turns a pair of equals above a lower one back.
      {{0, 1, 1}, {0, 1, 2}},
      {{0, 2, 2}, {0, 1, 2}},
      {{1, 2, 2}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.prio));
    // All priorities are given and none is negative, so no stored value from an earlier case can
    // enter the ranking. Time -1 leaves out the transition, which does not matter here.
    ASSERT_EQ(Go("BodyLayout3 -1, " + std::to_string(c.prio[0]) + ", \"A\", " + std::to_string(c.prio[1]) +
                 ", \"B\", " + std::to_string(c.prio[2]) + ", \"C\"\n65\n"),
              1);
    EXPECT_EQ(snaps[0].body.BodyLayoutRank, c.rank);
  }
}

TEST_F(BodyTest, Layout3AfterATwoBodyLayoutOfTheSameNamesRearranges) {
  // Slots 0 and 1 hold A and B at 52 and 54; in a three-body layout slot 1
  // stands at 53, so the same names still make a new layout.
  ASSERT_EQ(Go("BodyLayout2 500, 52, \"A\", 54, \"B\"\n65\nBodyLayout3 500, 0, \"A\", 0, \"B\", 0, \"\"\n65\n"), 1);
  const exec::BodyState &before = snaps[0].body, &after = snaps[1].body;
  EXPECT_EQ(after.BodyLayoutMode, 3);
  EXPECT_NE(after.BodyLayoutID[1], before.BodyLayoutID[1]);
  engine::SprtSlot* s = engine::SprtSlotGet(after.BodyLayoutID[1]);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->posCode, 53);
  // At stand point 54 B covered x 28 to 67; at 53 it covers 12 to 51. So x 55 must be empty and x
  // 45 green.
  EXPECT_EQ(Pixel(55, 40), kBase);
  EXPECT_EQ(Pixel(45, 40), kGreen);
}

TEST_F(BodyTest, TooFewOperandsStopTheRun) {
  const char* cases[] = {
      "BodySet \"A\", 53", "BodyCreate \"A\", 53", "BodyRelease", "BodyDisp 1",         "BodyMove 53",
      "BodyReleaseAll",    "BodyOLChange 0, 1, 2", "BodyLayout2", "BodyLayoutParamSet", "BodyLayout3 0, 0, 1, 0, 1, 0",
      "BodyMultiDMEntry 1"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    // Go returns 0 for a stopped run. The MOV after the command shows that the run ended there and
    // did not merely skip the bad command, since word[0] would otherwise be 5.
    EXPECT_EQ(Go(std::string(c) + "\nMOV word[0], 5\n"), 0);
    EXPECT_NE(Word(0), 5);
  }
}

}  // namespace
}  // namespace extest
