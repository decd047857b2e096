#include "engine/statereset.h"

#include "engine/sysstate.h"

namespace engine {

void EngineStateReset() {
  // engine/sysstate.h
  SysRunFlagsReset();
  SysFoldersReset();
  SysWindowStateReset();
  SysLayoutStateReset();
  SysScreenStateReset();
}

}  // namespace engine
