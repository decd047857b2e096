// The game's state groups put back as one: a word of every group moved off
// its start value comes back with GameStateReset.
#include "game/save/gamestate.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/core/backlogring.h"
#include "game/core/decor.h"
#include "game/core/fontdlg.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/save/savepoint.h"
#include "game/save/saveslot.h"
#include "game/screen/quiz.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/menuaction.h"
#include "game/screenframe/screenparts.h"
#include "game/work/face.h"
#include "game/work/fxworker.h"

using namespace game;

namespace {

// Refuses each rename by returning false. The test never calls it: its address differs from the
// default disk's rename function, and that is enough to show whether the pointer was put back.
bool NoRename(const std::string&, const std::string&) { return false; }

// One word of every group, off its start value.
void Dirty() {
  // Each value set here has to differ from the one the test expects after the reset, or that check
  // would pass even if the reset skipped the group.
  GameFlow = FLOW_QUIT;
  // An element past the first also catches a reset that clears only the start of the array.
  GameSettings[3] = 7;
  TextAttrCommand = 1797;
  std::strcpy(MessageFontFace, "Face");
  TextAttrRequest = 1796;
  LastSavePage = 4;
  ExtGlyphCells = 3;
  MessageLogFont.weight = 700;
  ActionMask = 5;
  GameAutoMode = 1;
  std::strcpy(SpeakerName, "Speaker");
  MessageStyle = 1;
  MessageNameWindow = 9;
  WaitIconTimes[2] = 40;
  Decor.gameScreenBusy = 1;
  Backlog.flags = BACKLOG_RECORDING;
  SavePointBody[5] = 1;
  EffectKind = 3;
  EffectParams[1] = 50;
  FaceAnimSlots[1].sprite = 8;
  AutoMarkSprite = 6;
  AutoMarkTick = 100;
  std::strcpy(FontRequest, "Other");
  FontDlgStyle.fontSize = 12;
  GameMenuLoop = 1;
  PendingActions = 2;
  MenuActionMask = 3;
  // The key table goes back to its default bindings, not to zeros, so this action must not be the
  // one entry 0 has by default.
  GameKeyTable[0].action = UIACT_CONFIG;
  ScreenPartsFailAt = 2;
  SaveDisk.rename = NoRename;
}

// EXPECT checks carry on after a failure, so one run names each group the reset missed.
TEST(GameState, EveryGroupComesBackToItsStartValues) {
  Dirty();
  GameStateReset();
  EXPECT_EQ(GameFlow.load(), FLOW_BOOT);
  EXPECT_EQ(GameSettings[3], 0);
  EXPECT_EQ(TextAttrCommand.load(), kTextAttrCommandStart);
  EXPECT_STREQ(MessageFontFace, "");
  EXPECT_EQ(TextAttrRequest.load(), kTextAttrRequestNone);
  EXPECT_EQ(LastSavePage.load(), 0);
  EXPECT_EQ(ExtGlyphCells.load(), 0);
  // The expected weight comes from a freshly built LogFont, so the check follows that type's own
  // default.
  EXPECT_EQ(MessageLogFont.weight, plat::LogFont{}.weight);
  EXPECT_EQ(ActionMask.load(), 0u);
  EXPECT_EQ(GameAutoMode.load(), 0);
  EXPECT_STREQ(SpeakerName, "");
  EXPECT_EQ(MessageStyle, kMessageStyleNone);
  EXPECT_EQ(MessageNameWindow, 0u);
  EXPECT_EQ(WaitIconTimes[2], kWaitIconTimeStart);
  EXPECT_EQ(Decor.gameScreenBusy, 0);
  EXPECT_EQ(Backlog.flags, 0u);
  EXPECT_EQ(SavePointBody[5], 0);
  EXPECT_EQ(EffectKind.load(), 0);
  EXPECT_EQ(EffectParams[1], kEffectParamDefault);
  EXPECT_EQ(FaceAnimSlots[1].sprite, 0u);
  EXPECT_EQ(AutoMarkSprite.load(), 0u);
  EXPECT_EQ(AutoMarkTick.load(), 0u);
  EXPECT_STREQ(FontRequest, "");
  EXPECT_EQ(FontDlgStyle.fontSize, FontSampleStyle{}.fontSize);
  EXPECT_EQ(GameMenuLoop.load(), 0);
  EXPECT_EQ(PendingActions.load(), 0u);
  EXPECT_EQ(MenuActionMask.load(), 0u);
  EXPECT_EQ(GameKeyTable[0].action, GameKeyTableDefault[0].action);
  EXPECT_EQ(ScreenPartsFailAt.load(), kScreenPartsNoFail);
  // Were the pointer left in place, later tests in the same process would still get the refusing
  // rename.
  EXPECT_EQ(SaveDisk.rename, SaveDiskDefault().rename);
}

// The quiz's words are a screen's, reset beside the layer's groups.
TEST(GameState, TheQuizWordsComeBackWithTheirOwnReset) {
  // GameStateReset is not called in this test, so QuizStateReset alone must restore all three
  // words.
  QuizWorkerWait = 50;
  QuizText.quizAbort = 1;
  std::strcpy(QuizText.quizTextBuffer, "text");
  QuizStateReset();
  EXPECT_EQ(QuizWorkerWait.load(), kQuizWorkerWaitStart);
  EXPECT_EQ(QuizText.quizAbort, 0);
  EXPECT_STREQ(QuizText.quizTextBuffer, "");
}

}  // namespace
