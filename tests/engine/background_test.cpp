// Backgrounds over a real 64 x 48 stage: special colour names, pictures by
// name and from BITMAP slots, the same name again, and changes through
// black, white, a colour or a numbered transition, run on the manual clock
// through a recording stand-in of the screen freeze.
#include "engine/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/hooks.h"
#include "engine/sound.h"
#include "engine/syssync.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "restable_fixture.h"

namespace enginetest {
namespace {

using engine::BGChange;
using engine::BGClear;
using engine::BGImageSet;
using engine::BGNameSet;

struct ScreenCall {
  std::string what;
  int32_t effect;
  int32_t time;
  uint32_t colour;
  int32_t keepFrozen;
  uint32_t bgColor;  // BGColor when the call came
};
// Global because the ops below are plain functions without captures. A test clears it just before
// the change it examines, so the counts and indexes cover that change alone.
std::vector<ScreenCall> g_calls;
// Must point at the fixture's stage before an op runs, since the ops pass it on unchecked.
gfx::Stage* g_stage = nullptr;

// Undoes both halves of a freeze, the engine's flag and the stage's suspension. The object list is
// handed over here, where the suspending calls pass null.
void Resume() {
  engine::ScreenFrozen = 0;
  gfx::StageSuspend(0, 0, 3, g_stage, engine::ObjList());
}
// Filled by position: freeze, fill, unfreeze, wipe. Each op records its entry before it touches
// any state, and each returns 1.
const engine::BGScreenOps kOps = {
    [] {
      g_calls.push_back({"freeze", 0, 0, 0, 0, engine::BGColor.load()});
      engine::ScreenFrozen = 1;
      gfx::StageSuspend(0, 1, 2, g_stage, nullptr);
      return 1;
    },
    [](uint32_t colour) {
      g_calls.push_back({"fill", 0, 0, colour, 0, engine::BGColor.load()});
      // A fill freezes by itself, because a change that starts from its own through colour calls
      // it without a freeze before it.
      engine::ScreenFrozen = 1;
      gfx::StageSuspend(0, 1, 2, g_stage, nullptr);
      return 1;
    },
    [](plat::Hwnd) {
      g_calls.push_back({"unfreeze", 0, 0, 0, 0, engine::BGColor.load()});
      Resume();
      return 1;
    },
    [](plat::Hwnd, int32_t effect, int32_t time, uint32_t colour, int32_t keep) {
      g_calls.push_back({"wipe", effect, time, colour, keep, engine::BGColor.load()});
      // The wipe takes its whole time on the manual clock at once, so a test can check durations
      // without waiting.
      plat::ClockAdvance(static_cast<uint32_t>(time));
      // With keep at 1 the screen stays frozen between the fade out and the fade in. Any other
      // value ends the freeze as the wipe ends.
      if (keep != 1) Resume();
      return 1;
    },
};

// Puts the recording ops in place of the screen freeze and supplies two solid pictures: ROOM fills
// the stage exactly, while SMALL leaves a border in which the base box can be seen.
class BGTest : public ObjTest {
 protected:
  void SetUp() override {
    ObjTest::SetUp();
    g_calls.clear();
    g_stage = &stage_;
    BackgroundUp();
    engine::BGScreenHook = &kOps;
    engine::SoundStateReset();
    PutSolid("ROOM", kW, kH, 0x112233);
    PutSolid("SMALL", 16, 8, 0x445566);
  }
  void TearDown() override {
    engine::SoundStateReset();
    engine::EngineHooksReset();
    ObjTest::TearDown();
  }
  bool BoxShown() const { return gfx::SprtIsVisible(&base_) != 0; }
};

// A well-formed .rgb name is stored as written, even with parts out of range: 300 and -1 both give
// 255 instead of wrapping. One malformed part turns the whole name into black, stored as
// .rgb0,0,0. For the first case, 12 is red 0x0C, 0x20 is green and 0b11 is blue 3, which makes
// 0x03200C.
TEST_F(BGTest, SpecialNamesGiveTheirColourAndStoredName) {
  struct Case {
    const char* name;
    uint32_t colour;  // 0x00BBGGRR
    const char* stored;
  } cases[] = {
      {".rgb12,0x20,0b11", 0x03200C, ".rgb12,0x20,0b11"},
      {".RGB1,2,3", 0x030201, ".RGB1,2,3"},
      {".rgb300,-1,255", 0xFFFFFF, ".rgb300,-1,255"},
      {".rgb1,2,3x", 0, ".rgb0,0,0"},
      {".rgb1,2", 0, ".rgb0,0,0"},
      {".rgb1,2,", 0, ".rgb0,0,0"},
      {".rgb1,,2,3", 0, ".rgb0,0,0"},
      {".rgb", 0, ".rgb0,0,0"},
      {".r", 0, ".rgb0,0,0"},
      {".", 0, ".rgb0,0,0"},
      {".Siro", 0xFFFFFF, ".rgb255,255,255"},
      {".white", 0xFFFFFF, ".rgb255,255,255"},
      {".whitex", 0, ".rgb0,0,0"},
      {".blue", 0, ".rgb0,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char stored[engine::kBGNameSize];
    EXPECT_EQ(engine::BGColorNameParse(c.name, stored, sizeof stored), c.colour);
    EXPECT_STREQ(stored, c.stored);
  }
}

// BGColor holds 0x00BBGGRR and Pixel gives 0xRRGGBB, so 0x03200C is read back as 0x0C2003. Two
// opposite corners are sampled to show that the box fills the stage.
TEST_F(BGTest, ColourBackgroundShowsTheBaseBoxAndIsPresentedAtOnce) {
  EXPECT_EQ(BGNameSet(0, 33, ".rgb12,0x20,0b11", 1), 0u);
  EXPECT_STREQ(engine::BGName, ".rgb12,0x20,0b11");
  EXPECT_EQ(engine::BGColor.load(), 0x03200Cu);
  EXPECT_EQ(engine::BGPosCode.load(), 33);
  EXPECT_TRUE(BoxShown());
  EXPECT_EQ(Pixel(0, 0), 0x0C2003u);
  EXPECT_EQ(Pixel(kW - 1, kH - 1), 0x0C2003u);
  EXPECT_EQ(engine::RedrawPending.load(), 0);
  // Without redrawNow the stage keeps its picture until the next redraw.
  EXPECT_EQ(BGNameSet(0, 33, ".siro", 0), 0u);
  EXPECT_STREQ(engine::BGName, ".rgb255,255,255");
  EXPECT_EQ(engine::RedrawPending.load(), 1);
}

TEST_F(BGTest, PictureByNameCoversTheStageAndHidesTheBox) {
  const engine::ResID id = BGNameSet(0, 33, "ROOM", 1);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(engine::BGSprite.load(), id);
  // With a picture up, BGColor holds this marker instead of a colour.
  EXPECT_EQ(engine::BGColor.load(), engine::kBGColorPicture);
  EXPECT_STREQ(engine::BGName, "ROOM");
  const engine::SprtSlot* s = engine::SprtSlotGet(id);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->manageID, engine::MANAGE_SYSTEM);
  EXPECT_FALSE(BoxShown());
  EXPECT_EQ(Pixel(10, 10), 0x112233u);
  // A small picture leaves the box (black) showing around it.
  const engine::ResID small = BGNameSet(0, 44, "SMALL", 1);
  ASSERT_NE(small, 0u);
  EXPECT_EQ(engine::SprtSlotGet(id), nullptr);  // the old one went
  EXPECT_TRUE(BoxShown());
  EXPECT_EQ(Pixel(0, 0), 0u);
  // The position code decides where the picture lands, so the test asks for its rectangle and
  // samples the corner inside it.
  gfx::SprtRect r;
  ASSERT_TRUE(engine::SprtRectGet(small, &r));
  EXPECT_EQ(Pixel(r.left, r.top), 0x445566u);
}

// Names are compared without regard to case. An unchanged sprite ID shows that the picture was not
// loaded again, and only a different position code alters its rectangle.
TEST_F(BGTest, SameNameOnlyMovesAndSameCodeChangesNothing) {
  const engine::ResID id = BGNameSet(0, 11, "small", 1);
  ASSERT_NE(id, 0u);
  gfx::SprtRect a, b;
  ASSERT_TRUE(engine::SprtRectGet(id, &a));
  EXPECT_EQ(BGNameSet(0, 11, "SMALL", 1), id);
  ASSERT_TRUE(engine::SprtRectGet(id, &b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(BGNameSet(0, 88, "Small", 1), id);  // the same sprite, moved
  ASSERT_TRUE(engine::SprtRectGet(id, &b));
  EXPECT_NE(a, b);
  EXPECT_EQ(engine::BGPosCode.load(), 88);
  EXPECT_EQ(Pixel(b.left, b.top), 0x445566u);
}

TEST_F(BGTest, MissingPictureStaysBlackAndEmptyNameOnlyClears) {
  // Starts from white, so that the black found afterwards must come from the failed change.
  BGNameSet(0, 33, ".white", 1);
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(BGNameSet(0, 33, "NONE", 1), 0u);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 1u);  // the loader's box
  EXPECT_EQ(engine::BGColor.load(), 0u);
  EXPECT_EQ(Pixel(5, 5), 0u);
  plat::headless::BoxRecordsClear();
  BGNameSet(0, 33, "ROOM", 1);
  EXPECT_EQ(BGNameSet(0, 33, "", 1), 0u);
  EXPECT_STREQ(engine::BGName, ".rgb0,0,0");
  EXPECT_EQ(engine::BGSprite.load(), 0u);
}

// The result tells whether a picture was removed, not whether the call succeeded: 1 the first
// time, 0 when the background is already plain.
TEST_F(BGTest, ClearRemovesThePictureAndReportsIt) {
  BGNameSet(0, 33, "ROOM", 1);
  EXPECT_EQ(BGClear(0, 1), 1);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_SYSTEM), 0);
  EXPECT_STREQ(engine::BGName, ".rgb0,0,0");
  EXPECT_EQ(engine::BGColor.load(), 0u);
  EXPECT_TRUE(BoxShown());
  EXPECT_EQ(Pixel(3, 3), 0u);
  EXPECT_EQ(BGClear(0, 1), 0);  // nothing left to remove
}

TEST_F(BGTest, ClearOfAPictureTheSpriteHookKeepsIsNoRemoval) {
  BGNameSet(0, 33, "ROOM", 1);
  const engine::ResID id = engine::BGSprite.load();
  // Returning 0 for event 1 refuses the deletion, so the sprite outlives the clear and BGClear
  // must report 0.
  engine::SprtHook = [](plat::Hwnd, int32_t event, engine::SprtHookInfo*) -> uint32_t { return event == 1 ? 0 : 1; };
  EXPECT_EQ(BGClear(0, 1), 0);
  EXPECT_NE(engine::SprtSlotGet(id), nullptr);
  // The hook has to go first, or it would refuse this deletion too and the sprite would be left
  // over.
  engine::SprtHook = nullptr;
  engine::SprtDelete(0, id, 0, 0);
}

TEST_F(BGTest, BitmapSlotBackgroundIsNotTakenForTheSameName) {
  engine::ResID bmp = engine::BitmapLoad(0, 0, 0, engine::MANAGE_SCENARIO, "ROOM", 0);
  ASSERT_NE(bmp, 0u);
  const engine::ResID id = BGImageSet(0, 33, bmp);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(engine::BGFromBitmap.load(), 1);
  // A slot background stores an empty name, so a later request for "ROOM" cannot match it,
  // although the slot holds that very picture.
  EXPECT_STREQ(engine::BGName, "");
  EXPECT_EQ(engine::SprtSlotGet(id)->bitmapID, bmp);
  EXPECT_FALSE(BoxShown());
  EXPECT_EQ(Pixel(1, 1), 0x112233u);
  // The name "ROOM" is a new background, not a move of the slot's sprite.
  const engine::ResID named = BGNameSet(0, 33, "ROOM", 1);
  EXPECT_NE(named, id);
  EXPECT_EQ(engine::BGFromBitmap.load(), 0);
  EXPECT_EQ(BGImageSet(0, 33, 0), 0u);  // 0 only clears
  EXPECT_EQ(engine::BGSprite.load(), 0u);
  EXPECT_EQ(engine::BitmapUnref(bmp), 0);
}

// Even with redrawNow set, a frozen screen is not drawn to; the redraw stays pending.
TEST_F(BGTest, FrozenScreenDefersThePresent) {
  engine::ScreenFrozen = 1;
  BGNameSet(0, 33, ".rgb0,0,255", 1);
  EXPECT_EQ(engine::RedrawPending.load(), 1);
}

// The group number and the number of its fade out select the same pair: 256 and 513 both run 513
// then 512 through black. Black and white ignore the colour argument; only 258 and 517 use it.
TEST_F(BGTest, GroupChangesPassThroughTheirColour) {
  struct Case {
    int32_t type;
    uint32_t colour;
    int32_t out, in;
    uint32_t fill;
  } cases[] = {
      {256, 0, 513, 512, 0},
      {513, 0, 513, 512, 0},
      {257, 0, 515, 514, 0xFFFFFF},
      {514, 0, 515, 514, 0xFFFFFF},
      {258, 0x0000FF, 517, 516, 0x0000FF},
      {517, 0x123456, 517, 516, 0x123456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // SMALL is neither of the through colours nor the target, so both fades have something to do.
    BGNameSet(0, 33, "SMALL", 1);
    g_calls.clear();
    const uint32_t t0 = plat::TickCount();
    const engine::ResID id = BGChange(1, 1, 33, "ROOM", c.type, 300, c.colour, nullptr, 1);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].what, "freeze");
    EXPECT_EQ(g_calls[1].what, "wipe");
    EXPECT_EQ(g_calls[1].effect, c.out);
    EXPECT_EQ(g_calls[1].keepFrozen, 1);
    EXPECT_EQ(g_calls[1].bgColor, c.fill);  // the through colour was set first
    EXPECT_EQ(g_calls[2].what, "fill");
    EXPECT_EQ(g_calls[2].colour, c.fill);
    EXPECT_EQ(g_calls[3].what, "wipe");
    EXPECT_EQ(g_calls[3].effect, c.in);
    EXPECT_EQ(g_calls[3].keepFrozen, 0);
    EXPECT_EQ(g_calls[3].time, 300);
    // Each half gets the full time, so a change of 300 lasts 600.
    EXPECT_EQ(plat::TickCount() - t0, 600u);
    EXPECT_EQ(Pixel(2, 2), 0x112233u);
    EXPECT_STREQ(engine::BGName, "ROOM");
  }
}

// The fade out is left out when the old background already is the through colour, and the fade in
// when the new one is. The fill happens either way, and without a fade in an explicit unfreeze has
// to end the freeze.
TEST_F(BGTest, BlackChangeFromBlackSkipsTheFadeOutButFills) {
  BGNameSet(0, 33, ".rgb0,0,0", 1);
  g_calls.clear();
  BGChange(1, 1, 33, ".rgb0,0,0x80", 256, 200, 0, nullptr, 1);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].what, "fill");
  EXPECT_EQ(g_calls[0].colour, 0u);
  EXPECT_EQ(g_calls[1].what, "wipe");
  EXPECT_EQ(g_calls[1].effect, 512);
  EXPECT_EQ(Pixel(0, 0), 0x000080u);
  // Black again: nothing to fade in either, the screen is unfrozen.
  g_calls.clear();
  BGChange(1, 1, 44, ".rgb0,0,0", 512, 200, 0, nullptr, 1);
  ASSERT_EQ(g_calls.size(), 4u);
  EXPECT_EQ(g_calls[1].effect, 513);
  EXPECT_EQ(g_calls[2].what, "fill");
  EXPECT_EQ(g_calls[3].what, "unfreeze");
  EXPECT_EQ(engine::ScreenFrozen.load(), 0);
}

// A type outside the colour groups needs one wipe only, which gets the type and the time
// unchanged.
TEST_F(BGTest, NumberedTransitionFreezesAndRunsItsType) {
  BGNameSet(0, 33, ".rgb255,0,0", 1);
  g_calls.clear();
  BGChange(1, 1, 33, "ROOM", 267, 120, 0, nullptr, 1);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].what, "freeze");
  EXPECT_EQ(g_calls[1].effect, 267);
  EXPECT_EQ(g_calls[1].time, 120);
  EXPECT_EQ(Pixel(0, 0), 0x112233u);
}

TEST_F(BGTest, SameBackgroundIsNoChangeUnlessARedrawIsPending) {
  BGNameSet(0, 33, "ROOM", 1);
  // Cleared so that only the matching name and position decide the first call; the second part
  // sets it to force the transition.
  engine::RedrawPending = 0;
  g_calls.clear();
  EXPECT_EQ(BGChange(1, 1, 33, "room", 267, 100, 0, nullptr, 1), engine::BGSprite.load());
  EXPECT_TRUE(g_calls.empty());
  engine::RedrawPending = 1;
  BGChange(1, 1, 33, "room", 267, 100, 0, nullptr, 1);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].effect, 267);
}

// The first wipe still runs, but nothing follows it: no fill, no ROOM. The through colour, white,
// is left as the background.
TEST_F(BGTest, QuitDuringTheFadeOutEndsTheChange) {
  BGNameSet(0, 33, "SMALL", 1);
  engine::SysQuitFlag = 1;
  g_calls.clear();
  BGChange(1, 1, 33, "ROOM", 257, 100, 0, nullptr, 1);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].effect, 515);
  EXPECT_STREQ(engine::BGName, ".rgb255,255,255");
}

TEST_F(BGTest, WithoutTheFreezeModuleTheChangeShowsAtOnce) {
  engine::BGScreenHook = nullptr;
  BGChange(1, 1, 33, "ROOM", 258, 100, 0xFF, nullptr, 1);
  EXPECT_EQ(Pixel(0, 0), 0x112233u);
  EXPECT_EQ(engine::ScreenFrozen.load(), 0);
}

// BGMPlay forgets the current BGM's name when it starts another one (there
// is no mixer here, so the new one does not play): a kept name shows that no
// BGM was started.
TEST_F(BGTest, BGMStartsAtTheSwitchOnlyWhenItDiffers) {
  struct Case {
    const char* bgm;
    bool sameBackground;
    bool started;
  } cases[] = {
      {"old", false, false}, {"NEW", false, true}, {nullptr, false, false}, {"old", true, false}, {"NEW", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bgm ? c.bgm : "(none)") + (c.sameBackground ? " same" : " other"));
    BGNameSet(0, 33, "SMALL", 1);
    // A pending redraw would make the same background count as a change and spoil the check of
    // g_calls below.
    engine::RedrawPending = 0;
    std::strcpy(engine::CurrentBGMName, "OLD");
    plat::headless::BoxScript({plat::IDCANCEL, plat::IDCANCEL});
    g_calls.clear();
    BGChange(1, 1, 33, c.sameBackground ? "SMALL" : "ROOM", 267, 50, 0, c.bgm, 1);
    // A BGM can start without any screen change: in the last case the music differs while the
    // background stays.
    EXPECT_EQ(g_calls.empty(), c.sameBackground);
    EXPECT_EQ(std::string(engine::CurrentBGMName) == "OLD", !c.started);
  }
}

// Global for the captureless hook and atomic because the drawing thread sets it while the effect
// thread polls it.
std::atomic<int> g_inRebuild{0};

// GraphicMutex is waited for only after the stage lock is released: a thread
// that holds GraphicMutex and then needs the stage (as every timed effect
// does) gets it while the background waits, unfreezes the screen, and the
// background then draws instead of timing out and deferring.
TEST_F(BGTest, RedrawWaitsForGraphicMutexWithoutHoldingTheStage) {
  plat::Mutex* graphic = plat::MutexCreate();
  engine::GraphicMutex = graphic;
  // If the background gave up waiting, it would find the screen still frozen and leave
  // RedrawPending at 1, which the check after the join would catch.
  engine::ScreenFrozen = 1;
  engine::RedrawPending = 0;
  g_inRebuild = 0;
  engine::SprtHook = [](plat::Hwnd, int32_t event, engine::SprtHookInfo*) -> uint32_t {
    if (event == 0) g_inRebuild = 1;  // inside the rebuild, under the stage lock
    return 1;
  };
  std::atomic<int> held{0};
  std::thread effect([&] {
    plat::MutexWait(graphic, plat::WAIT_INFINITE);
    held = 1;
    while (!g_inRebuild.load()) std::this_thread::yield();
    // The wait is bounded, so a background that kept the stage locked would fail the test and not
    // hang it.
    const uint32_t r = gfx::StageLockTimed(&stage_, 10000);
    engine::ScreenFrozen = 0;
    gfx::StageUnlockIfLocked(&stage_, r);
    // Released only after ScreenFrozen is cleared, so the background sees an unfrozen screen once
    // it gets the mutex.
    plat::MutexRelease(graphic);
  });
  while (!held.load()) std::this_thread::yield();
  EXPECT_NE(BGNameSet(0, 33, "ROOM", 1), 0u);
  effect.join();
  EXPECT_EQ(engine::RedrawPending.load(), 0);
  EXPECT_EQ(Pixel(0, 0), 0x112233u);
  // The engine's pointer is cleared before the mutex is destroyed, so it never refers to a dead
  // one.
  engine::GraphicMutex = nullptr;
  plat::MutexDestroy(graphic);
}

}  // namespace
}  // namespace enginetest
