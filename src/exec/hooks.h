// The executor's hooks as one group: the game's entries around a run and
// the engine services the command groups call.
//
// Lifetime: a hook holds its start value (most: the engine's own service)
// from the program's start; the program's assembly fills the game's entries
// once before SysMain; ExCommandHook is filled by ExInit for each VM.
// ExecHooksReset puts every hook back to its start value (tests, between
// runs).
//
// EXEC_HOOKS(X) calls X(name, start value, fill) once per hook; the
// definitions, the reset and the walk all come from it.
#pragma once
#include "base/hooks.h"
#include "engine/msgflow.h"
#include "exec/bgcmd.h"
#include "exec/bmpcmd.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/msgcmd.h"
#include "exec/screencmd.h"
#include "exec/soundcmd.h"

#define EXEC_HOOKS(X)                                         \
  /* the game's entries */                                    \
  X(GameStartupHook, nullptr, Assembly)                       \
  X(GameShutdownHook, nullptr, Assembly)                      \
  X(GameRunPrepareHook, nullptr, Assembly)                    \
  X(GameRunCleanupHook, nullptr, Assembly)                    \
  X(ExCommandHook, nullptr, Run)                              \
  X(FileChooserHook, nullptr, Assembly)                       \
  /* the engine's services */                                 \
  X(EffectCodeHook, EffectCodeGet, Assembly)                  \
  X(MessageBitmapBltHook, MessageBitmapBltDefault, Assembly)  \
  X(BGFromBitmapSetHook, BGFromBitmapMark, Assembly)          \
  X(MessageCreateHook, ExMessageCreateDefault, Assembly)      \
  X(MessageDeleteHook, ExMessageDeleteDefault, Assembly)      \
  X(SysSkipEnableSetHook, engine::SysSkipEnableSet, Assembly) \
  X(SprtReleaseOwnerHook, SprtReleaseScenario, Assembly)      \
  X(BitmapCollectHook, BitmapCollectScenario, Assembly)       \
  X(SoundPreparedFreeHook, SoundPreparedFreeEngine, Assembly) \
  X(SoundStopAllHook, SoundStopAllEngine, Assembly)           \
  X(BGNameSetHook, BGNameSetDefault, Assembly)                \
  X(SprtInfoHook, SprtInfoTable, Assembly)                    \
  X(MoviePlayHook, MoviePlayEngine, Assembly)                 \
  X(CursorFileLoadHook, CursorFileLoadDefault, Assembly)      \
  X(CursorDestroyHook, CursorDestroyDefault, Assembly)

namespace exec {

// Every hook back to its start value.
void ExecHooksReset();
// Every hook in list order.
base::HookStates ExecHooksWalk();

}  // namespace exec
