#include "engine/statereset.h"

#include "engine/cursor.h"
#include "engine/debuglog.h"
#include "engine/dialogs.h"
#include "engine/errorbox.h"
#include "engine/inputstate.h"
#include "engine/mediastate.h"
#include "engine/settings.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "engine/wndproc.h"
#include "platform/video.h"
#include "snd/mix.h"

namespace engine {

void EngineStateReset() {
  // engine/sysstate.h
  SysRunFlagsReset();
  SysFoldersReset();
  SysWindowStateReset();
  SysLayoutStateReset();
  SysScreenStateReset();
  // engine/startup.h
  StartupStateReset();
  // engine/settings.h
  EnvSettingsReset();
  // engine/wndproc.h
  WndProcStateReset();
  // engine/syssync.h
  SysSyncClose();
  SysSyncStateReset();
  // engine/inputstate.h, after the mutexes are gone: the key tables are
  // then wiped without KeyMutex
  InputStateReset();
  // engine/debuglog.h
  DebugLogReset();
  // engine/errorbox.h
  ErrorBoxStateReset();
  // engine/dialogs.h
  DialogsStateReset();
  // engine/cursor.h
  CursorStateReset();
  // engine/wait.h (with the wheel ring)
  WaitStateReset();
  // the media and stage groups (engine/mediastate.h)
  EngineMediaStateReset();
  // the wait limits of the mixer's and the video's threads below, test seams
  // as the scene thread's is
  snd::MixThreadWaitReset();
  plat::VideoStallWaitSet(0);
}

}  // namespace engine
