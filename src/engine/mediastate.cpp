/*
 * Runs each module's own reset one after another on the calling thread, keeping no state here and
 * reporting no result.
 */
#include "engine/mediastate.h"

#include "engine/arcsearch.h"
#include "engine/background.h"
#include "engine/freeze.h"
#include "engine/layout.h"
#include "engine/movie.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/restable.h"
#include "engine/scene.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"

namespace engine {

void EngineMediaStateReset() {
  SceneStateReset();
  // Forgets the plug-in and video handles without closing them, so MediaLibRelease has to run
  // first while they are still known.
  MovieStateReset();
  SoundStateReset();
  ScreenEffectsReset();
  ObjTablesReset();
  SprtStateReset();
  SprtFxStateReset();
  BGStateReset();
  MessageFlowReset();
  MessageStateReset();
  MessageTableConfigReset();
  LayoutReset();
  DataArcSetsReset();
}

}  // namespace engine
