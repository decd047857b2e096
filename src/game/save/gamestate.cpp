/*
 * Resets the game's state by calling each group's own reset in a fixed order. The start-up reset
 * is a subset that the full reset runs as one of its steps, so a group added to the former is
 * covered by both.
 */
#include "game/save/gamestate.h"

#include "game/core/backlogring.h"
#include "game/core/decor.h"
#include "game/core/fontdlg.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/gamewnd.h"
#include "game/core/glyphex.h"
#include "game/core/quizlist.h"
#include "game/save/savepoint.h"
#include "game/save/saveslot.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/menuaction.h"
#include "game/screenframe/screenparts.h"
#include "game/screenframe/screensvc.h"
#include "game/work/face.h"
#include "game/work/fxworker.h"

namespace game {

void GameStartStateReset() {
  GameCommandStateReset();
  MessageDecorStateReset();
  SavePointReset();
  BacklogRingReset();
}

void GameStateReset() {
  // The core's configuration-like groups first: the others do not read them.
  GameFlowReset();
  GameOptionsReset();
  GameSessionReset();
  GameFontsReset();
  WorkerStopWaitReset();
  // Also resets commands, message decoration, save point and backlog, which is why those four are
  // not listed separately here.
  GameStartStateReset();
  QuizTableReset();
  GameWndStateReset();
  FontDlgStateReset();
  GlyphShuffleReset();
  EffectWorkerReset();
  FaceStateReset();
  MenuActionStateReset();
  GameKeyTableReset();
  ScreenPassesReset();
  ScreenPartsSeamReset();
  SaveDiskReset();
}

}  // namespace game
