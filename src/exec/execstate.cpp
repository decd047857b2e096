/*
 * Puts the executor's state back to its start values by calling each group's own reset in turn;
 * the hooks are not touched, and SelectStateReset makes no use of its window argument.
 */
#include "exec/execstate.h"

#include "exec/bgcmd.h"
#include "exec/exstate.h"
#include "exec/exstate_snap.h"
#include "exec/readlog.h"
#include "exec/screencmd.h"
#include "exec/selcmd.h"
#include "exec/sprtcmd.h"
#include "exec/sysdata.h"

namespace exec {

void ExecStateReset() {
  ScenarioFoldersReset();
  ExMessageStyleReset();
  ExSessionReset();
  SelectStateReset(0);
  SelectListsReset();
  BodyStateReset();
  BGFlagFree();
  SysDataReset();
  SysCursorFileFlagReset();
  TransformStateReset();
  MultiDMBufferClear();
  ReadLogStateReset();
  ExStateBlankBudgetReset();
}

}  // namespace exec
