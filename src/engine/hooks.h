// The engine's hooks as one group: the procedures the game, the executor
// and the engine's own modules put into the engine.
//
// Lifetime: a hook holds its start value from the program's start; the
// program's assembly fills the Assembly hooks once before SysMain; the Run
// hooks are filled by their owners during start-up and the window's creation
// (and some are emptied again at shut-down). EngineHooksReset puts every hook
// back to its start value (tests, between runs).
//
// ENGINE_HOOKS(X) calls X(name, start value, fill) once per hook; the
// definitions, the reset and the walk all come from it.
#pragma once
#include "base/hooks.h"
#include "engine/background.h"
#include "engine/movie.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/scene.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/startup.h"
#include "engine/syssync.h"
#include "engine/wndproc.h"

#define ENGINE_HOOKS(X)                                           \
  /* the game's entries */                                        \
  X(ExStartupHook, nullptr, Assembly)                             \
  X(ExShutdownHook, nullptr, Assembly)                            \
  X(ExSaveHook, nullptr, Assembly)                                \
  X(GameInitPreWindowHook, nullptr, Assembly)                     \
  X(GameInitPostWindowHook, nullptr, Assembly)                    \
  X(SceneProcLookupHook, nullptr, Assembly)                       \
  X(WndProcHook, nullptr, Run)                                    \
  X(NotifyHook, nullptr, Run)                                     \
  X(SoundNameHook, nullptr, Run)                                  \
  X(SprtHook, nullptr, Run)                                       \
  /* the window layout and the movies */                          \
  X(LayoutMsgHook, nullptr, Assembly)                             \
  X(MonitorEnumHook, nullptr, Assembly)                           \
  X(DisplayModeRestoreHook, nullptr, Assembly)                    \
  X(MovieMsgHook, nullptr, Assembly)                              \
  X(MediaLibLoadHook, nullptr, Assembly)                          \
  X(MediaLibReleaseHook, nullptr, Assembly)                       \
  /* the media plug-in's entry points, bound when it loads */     \
  X(elkMediaInit, nullptr, Run)                                   \
  X(elkMediaRelease, nullptr, Run)                                \
  X(elkMediaPlay, nullptr, Run)                                   \
  X(elkMediaGetStatus, nullptr, Run)                              \
  X(elkMediaNotify, nullptr, Run)                                 \
  X(elkMediaStop, nullptr, Run)                                   \
  X(elkMediaVol, nullptr, Run)                                    \
  X(elkMediaSeek, nullptr, Run)                                   \
  X(elkMediaRectSet, nullptr, Run)                                \
  /* the display API, bound by start-up when the system has it */ \
  X(ChangeDisplaySettingsExA, nullptr, Run)                       \
  X(EnumDisplayDevicesA, nullptr, Run)                            \
  X(EnumDisplayMonitors, nullptr, Run)                            \
  X(GetMonitorInfoA, nullptr, Run)                                \
  X(MonitorFromRect, nullptr, Run)                                \
  /* the engine's own modules */                                  \
  X(SysScreenInitHook, nullptr, Run)                              \
  X(ScreenSaverHook, nullptr, Run)                                \
  X(MessageHideWaitHook, nullptr, Run)                            \
  X(SprtMessageGroupHook, nullptr, Run)                           \
  X(MessageTextDrawHook, nullptr, Run)                            \
  X(MessageLogDrawHook, nullptr, Run)                             \
  X(DialogOpenHook, nullptr, Run)                                 \
  X(AboutDialogHook, nullptr, Run)                                \
  X(VolumeDialogHook, nullptr, Run)                               \
  X(AutoWaitDialogHook, nullptr, Run)                             \
  X(DebugDialogProcHook, nullptr, Run)                            \
  X(SoundMutexHook, SoundMutexEngine, Assembly)                   \
  X(SoundTableHook, &SoundTableOpsEngine, Assembly)               \
  X(BGScreenHook, &BGScreenOpsEngine, Assembly)

namespace engine {

// Every hook back to its start value.
void EngineHooksReset();
// Every hook in list order.
base::HookStates EngineHooksWalk();

}  // namespace engine
