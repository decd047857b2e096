// The executor's state groups: one call puts every group back to the values
// the program starts with.
#include "exec/execstate.h"

#include <gtest/gtest.h>

#include "exec/bgcmd.h"
#include "exec/exstate.h"
#include "exec/exstate_snap.h"
#include "exec/readlog.h"
#include "exec/screencmd.h"
#include "exec/selcmd.h"
#include "exec/sprtcmd.h"
#include "exec/sysdata.h"
#include "platform/memory.h"

namespace {

// Every word a group holds, away from its start value.
void StageEveryGroup() {
  using namespace exec;
  ScenarioLooseFolder = "Q:\\SCN";
  ExDialogFolder = "Q:\\DLG";
  ExMessageTextColor = gfx::ColorRef(0x123456);
  ExMessageBackColor = gfx::ColorRef(0x654321);
  ExMessageBackPlate = 7;
  SysMessageFont = 99;
  ExDefaultWindow = 3;
  ExDefaultWindowOwned = 3;
  DefaultBGPosCode = 11;
  DefaultBGName = "ROOM";
  BGFlagEnabled = 1;
  // The list and its mark in ExIntListSet share index 2, and the test checks that the reset undoes
  // both.
  ExIntList[2] = {1, 2};
  ExIntListSet[2] = 1;
  ExVoiceKind = 2;
  ExVoiceName = "V1";
  LClickLabel = 4;
  RClickLabel = 5;
  InterruptPc = 6;
  RectSel.returnPc = 8;
  RectSel.count = 2;
  TextSel.returnPc = 9;
  TextSel.count = 3;
  RectSelectTimeLimit = 300;
  RectSelectKeyMode = 9;
  Body.BodyCurrent = 12;
  Body.BodyLayoutDistance = 1;
  SEReplaceChannel = 13;
  SELoopChannel = 14;
  SEPreloadSlots[1] = 15;
  // The one staged word that owns memory: 64 zeroed bytes, so the reset has to free the block as
  // well as clear the handle and the size kept beside it.
  SysData = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, 64);
  SysDataSizes.size = 64;
  SysCursorFileFlag[3] = 1;
  ExCurrentRead = 1;
  ExStateBlankBudget = 1;
}

TEST(ExecStateTest, OneResetPutsEveryGroupBackToItsStartValues) {
  using namespace exec;
  // Counted before the staging, so blocks that were already alive cancel out and only the
  // difference matters.
  const size_t live = plat::MemLiveCount();
  StageEveryGroup();
  // Exactly one block was added. Without this check the closing count would also pass if the
  // staging had allocated nothing.
  ASSERT_EQ(plat::MemLiveCount(), live + 1);
  ExecStateReset();

  EXPECT_EQ(ScenarioLooseFolder, "");
  EXPECT_EQ(ExDialogFolder, "");
  EXPECT_EQ(ExMessageTextColor.value, kExMessageTextColorStart.value);
  EXPECT_EQ(ExMessageBackColor.value, 0u);
  EXPECT_EQ(ExMessageBackPlate, kExMessageBackPlateStart);
  EXPECT_EQ(ExMessageRect, kExMessageRectStart);
  EXPECT_EQ(SysMessageFont, 0);
  EXPECT_EQ(ExDefaultWindow, 0u);
  EXPECT_EQ(ExDefaultWindowOwned, 0u);
  EXPECT_EQ(DefaultBGPosCode, kDefaultBGPosCodeStart);
  EXPECT_EQ(DefaultBGName, kDefaultBGNameStart);
  EXPECT_EQ(BGFlagEnabled, 0);
  EXPECT_TRUE(ExIntList[2].empty());
  EXPECT_EQ(ExIntListSet[2], 0);
  EXPECT_EQ(ExVoiceKind, 0);
  EXPECT_EQ(ExVoiceName, "");
  EXPECT_EQ(LClickLabel, kNoLabel);
  EXPECT_EQ(RClickLabel, kNoLabel);
  EXPECT_EQ(InterruptPc, kNoLabel);
  EXPECT_EQ(RectSel.returnPc, -1);
  EXPECT_EQ(RectSel.count, 0);
  // Empty entries read -1, not 0, in the ID and item arrays, unlike the count, which goes back to
  // 0.
  EXPECT_EQ(RectSel.ids[0].value, -1);
  EXPECT_EQ(RectSel.items[0].id, -1);
  EXPECT_EQ(TextSel.returnPc, -1);
  EXPECT_EQ(TextSel.count, 0);
  EXPECT_EQ(TextSel.values[0], -1);
  EXPECT_EQ(RectSelectTimeLimit, kRectSelectNoLimit);
  EXPECT_EQ(RectSelectKeyMode, 0);
  EXPECT_EQ(Body.BodyCurrent, 0u);
  // Measured against a freshly built BodyState, so the expected value follows the type's own
  // default and a changed default needs no edit here.
  EXPECT_EQ(Body.BodyLayoutDistance, BodyState{}.BodyLayoutDistance);
  EXPECT_EQ(SEReplaceChannel, 0u);
  EXPECT_EQ(SELoopChannel, 0u);
  EXPECT_EQ(SEPreloadSlots[1], 0u);
  // The handle must go to zero too: a stale one would still name the block that the reset has
  // freed.
  EXPECT_EQ(SysData, 0u);
  EXPECT_EQ(SysDataSizes.size, 0u);
  EXPECT_EQ(plat::MemLiveCount(), live);  // the save area was freed
  EXPECT_EQ(SysCursorFileFlag[3].load(), 0);
  EXPECT_EQ(ExCurrentRead, 0);
  EXPECT_EQ(ExMutex, nullptr);
  EXPECT_EQ(ExStateBlankBudget, kExStateBlankBudgetStart);
  // The staging writes none of the words from here on, so these checks pin the start state itself
  // and not a change undone.
  EXPECT_EQ(BGFlagCount, 0);
  EXPECT_EQ(BGFlagPool, nullptr);
  EXPECT_EQ(TransformName[0], 0);
  EXPECT_EQ(TransformLayer, 0);
  EXPECT_EQ(MultiDMBuffer.count, 0);
}

}  // namespace
