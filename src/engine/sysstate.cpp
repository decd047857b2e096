/*
 * Defines the engine's shared words and restores them, both from the header's lists, so a start
 * value cannot differ between the two; the folder record is emptied whole.
 */
#include "engine/sysstate.h"

#include "engine/stateword.h"

namespace engine {

SYS_RUN_FLAGS(ENGINE_WORD_DEFINE)
SysFoldersRec SysFolders;
SYS_WINDOW_STATE(ENGINE_WORD_DEFINE)
SYS_LAYOUT_STATE(ENGINE_WORD_DEFINE)
SYS_SCREEN_STATE(ENGINE_WORD_DEFINE)

void SysRunFlagsReset() { SYS_RUN_FLAGS(ENGINE_WORD_RESET) }
void SysFoldersReset() { SysFolders = {}; }
void SysWindowStateReset() { SYS_WINDOW_STATE(ENGINE_WORD_RESET) }
void SysLayoutStateReset() { SYS_LAYOUT_STATE(ENGINE_WORD_RESET) }
void SysScreenStateReset() { SYS_SCREEN_STATE(ENGINE_WORD_RESET) }

}  // namespace engine
