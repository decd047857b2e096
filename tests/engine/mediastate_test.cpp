// The media and stage groups' one reset: every word a run leaves changed
// comes back with the value the program starts with.
#include "engine/mediastate.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "engine/arcsearch.h"
#include "engine/background.h"
#include "engine/freeze.h"
#include "engine/layout.h"
#include "engine/movie.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/restable.h"
#include "engine/scene.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "fixture.h"

namespace {

using namespace engine;

// The record array is public because the change functions reach it through a MediaStateTest
// reference. The test body is a class derived from this one, and a derived class may not use a
// protected member through a reference to its base.
class MediaStateTest : public enginetest::EngineTest {
 public:
  // Lent to MessageTableSet, which gets a pointer to it and its count of 4. The fixture owns the
  // memory; the reset has to let go of the pointer.
  std::array<MessageWindow, 4> records_{};
};

// One row for each group of globals. change dirties the words and check states what they must hold
// after the reset, so a new word in a group needs a line in both.
struct GroupCase {
  const char* group;
  std::function<void(MediaStateTest&)> change;  // as a run leaves it
  std::function<void()> check;                  // the program's start values
};

TEST_F(MediaStateTest, ResetPutsEveryGroupBackToItsStartValue) {
  // The test owns this mutex. The reset has to clear the engine's pointer to it without destroying
  // it, since the test does that itself at the end.
  plat::Mutex* const mutex = plat::MutexCreate();
  const GroupCase cases[] = {
      {"movie",
       [](MediaStateTest&) {
         MovieState.movieFolder = "MOV";
         std::strcpy(MovieState.moviePath, "Q:\\DATA\\OP.AVI");
         MovieFlags = MOVIE_FAILED;
         MovieGeneration = 5;
       },
       [] {
         EXPECT_TRUE(MovieState.movieFolder.empty());
         EXPECT_EQ(MovieState.moviePath[0], 0);
         EXPECT_EQ(MovieFlags.load(), 0u);
         EXPECT_EQ(MovieGeneration.load(), 0u);
         // This and the two checks below cover words that change leaves alone: they are compared
         // with the start value but were not dirtied first.
         EXPECT_EQ(MediaLib.load(), nullptr);
         EXPECT_EQ(MediaPlayHandle.load(), 0);
         EXPECT_EQ(MovieWindow.load(), 0);
       }},
      {"layout",
       [](MediaStateTest&) {
         LayoutState.drawSize = {800, 600};
         LayoutState.screenModeBusy = 1;
       },
       [] {
         EXPECT_EQ(LayoutState.drawSize.width, 0);
         EXPECT_EQ(LayoutState.drawSize.height, 0);
         EXPECT_EQ(LayoutState.screenModeBusy, 0);
         EXPECT_EQ(ClientWidth, 0);
         EXPECT_EQ(DisplayChanged, 0);
         EXPECT_EQ(MonitorTableCount, 0);
       }},
      {"sound",
       [](MediaStateTest&) {
         // Besides the entries set by hand below, this numbers the mix owner of entries nobody
         // else touches, which is what the check on SoundTable[5] relies on.
         SoundTableInit();  // the window's creation numbers the owner words
         SoundTable[3].type = SOUND_SE;
         std::strcpy(SoundTable[3].name, "SE01");
         CurrentBGM = 0x30003;
         std::strcpy(CurrentBGMName, "BGM01");
         CurrentBGMVolume = 9;
         SysSETable[1] = 0x30001;
       },
       [] {
         EXPECT_EQ(SoundTable[3].type.load(), 0);
         EXPECT_EQ(SoundTable[3].name[0], 0);
         EXPECT_EQ(SoundTable[5].mix.owner, 0u);
         EXPECT_EQ(CurrentBGM.load(), 0u);
         EXPECT_EQ(CurrentBGMName[0], 0);
         EXPECT_EQ(CurrentBGMVolume, 0);
         EXPECT_EQ(SysSETable[1].load(), 0u);
         EXPECT_EQ(VoiceCount.load(), 0);
       }},
      {"screen effects",
       [](MediaStateTest&) {
         WipeParam = 40;
         WipePatternInvert[2] = 1;
       },
       [] {
         // Some words do not start at zero by definition but at a named constant. Comparing with
         // the constant keeps the test right if the start value is changed.
         EXPECT_EQ(WipeParam.load(), kWipeParamStart);
         EXPECT_EQ(WipePatternInvert[2], 0);
         EXPECT_FALSE(gfx::SprtIsLinked(&FilterBox));
       }},
      {"message table",
       [](MediaStateTest& t) {
         MessageTableSet(t.records_.data(), static_cast<int32_t>(t.records_.size()));
         MessageTextAttrDefault = 3;
         MessageDefault = 0x40001;
         MessageNumVar[15] = -5;
         std::strcpy(MessageStrVar[2], "NAME");
       },
       [] {
         EXPECT_EQ(MessageTable, nullptr);
         EXPECT_EQ(MessageMax, 0);
         EXPECT_EQ(MessageTextAttrDefault.load(), 0u);
         // The serial has a start value of its own, so it is compared with that constant and not
         // with 0 like its neighbours.
         EXPECT_EQ(MessageSerial, kMessageSerialStart);
         EXPECT_EQ(MessageDefault.load(), 0u);
         EXPECT_EQ(MessageNumVar[15], 0);
         EXPECT_EQ(MessageStrVar[2][0], 0);
       }},
      {"sprites",
       [](MediaStateTest&) {
         PosPresetX[1] = 123;
         PosPresetY[0] = 7;
         StandPosRight = -7;
         RedrawPending = 1;
       },
       [] {
         // Each preset has its own start value in a table, so the index here must match the one
         // that change wrote.
         EXPECT_EQ(PosPresetX[1].load(), kPosPresetXStart[1]);
         EXPECT_EQ(PosPresetY[0].load(), kPosPresetYStart[0]);
         EXPECT_EQ(StandPosRight.load(), kStandPosUnset);
         EXPECT_EQ(RedrawPending.load(), 0);
       }},
      {"scene thread",
       [](MediaStateTest&) {
         SceneThreadWaitLimit = 30;
         SysThreadsKept = 1;
       },
       [] {
         EXPECT_EQ(SceneThreadWaitLimit.load(), SCENE_THREAD_WAIT);
         EXPECT_EQ(SysThreadsKept.load(), 0);
         EXPECT_EQ(SceneThread.load(), nullptr);
         EXPECT_EQ(SceneId.load(), 0);
       }},
      {"object tables", [](MediaStateTest&) { SprtTable[1].manageID = MANAGE_GAME; },
       [] { EXPECT_EQ(SprtTable[1].manageID, 0); }},
      {"message flow",
       [](MediaStateTest&) {
         ChoiceMaskOn = 1;
         ChoiceTimeLimit = 300;
         MessageKeepCursor = 1;
       },
       [] {
         EXPECT_EQ(ChoiceMaskOn.load(), 0);
         EXPECT_EQ(ChoiceTimeLimit.load(), kChoiceTimeLimitNone);
         EXPECT_EQ(MessageKeepCursor.load(), 0);
       }},
      {"background",
       [](MediaStateTest&) {
         std::strcpy(BGName, "BG01");
         BGColor = kBGColorPicture;
         BGFromBitmap = 1;
       },
       [] {
         EXPECT_EQ(BGName[0], 0);
         EXPECT_EQ(BGColor.load(), 0u);
         EXPECT_EQ(BGFromBitmap.load(), 0);
       }},
      {"fade mutex", [mutex](MediaStateTest&) { SprtFxGraphicMutex = mutex; },
       [] { EXPECT_EQ(SprtFxGraphicMutex.load(), nullptr); }},
  };
  // All groups are dirtied first, then reset once, then checked. Running them one at a time would
  // miss a group whose reset writes to a word of another that was already put back.
  for (const GroupCase& c : cases) c.change(*this);
  EngineMediaStateReset();
  for (const GroupCase& c : cases) {
    // Names the group in a failure message, since the checks run from one shared loop.
    SCOPED_TRACE(c.group);
    c.check();
  }
  // No row sets this pointer; it is checked here on its own to be null after the reset.
  EXPECT_EQ(DataArcSets.scenarioArcSet, nullptr);
  // Comes after the checks, when SprtFxGraphicMutex no longer points at it.
  plat::MutexDestroy(mutex);
}

}  // namespace
