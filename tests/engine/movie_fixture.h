// The movie player's start state over the object-table fixture's stage: the
// program folder on drive Q with its DATA folder, no movie folder or pending
// background, the settings' start volumes (15) and a real SoundMutex, so that the volume
// reading and the sound suspension take it. The movie tests with the stand-in
// plug-in and those with real video both start from it.
#pragma once
#include <gtest/gtest.h>

#include "engine/movie.h"
#include "engine/settings.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "platform/file.h"
#include "platform/sync.h"

namespace enginetest {

// Call it as ASSERT_NO_FATAL_FAILURE(MovieStateUp()).
inline void MovieStateUp() {
  engine::SysFolders.programFolder = "Q:\\";
  engine::SysFolders.programDataFolder = "Q:\\DATA\\";
  engine::MovieStateReset();
  engine::SysScreenStateReset();
  engine::SysSyncStateReset();
  engine::EnvSettingsReset();
  engine::SoundMutex = plat::MutexCreate();
  ASSERT_TRUE(plat::FolderCreate("Q:\\DATA"));
}
inline void MovieStateDown() {
  engine::SysScreenStateReset();
  engine::MovieStateReset();
  plat::MutexDestroy(engine::SoundMutex.exchange(nullptr));
}

}  // namespace enginetest
