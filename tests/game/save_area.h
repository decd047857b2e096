// The system save area in memory only, for the screens' tests: the save list
// is read and written without the system save file, which is never touched.
#pragma once
#include <gtest/gtest.h>

#include "engine/gameconfig.h"
#include "exec/sysdata.h"
#include "platform/memory.h"
#include "support/gameconfig.h"

namespace gametest {

struct MemorySaveArea {
  // The game's layout of the area, zeroed; no save file.
  void Up() {
    ASSERT_TRUE(exec::SysDataLayoutMake(2048, 2048, 256, 0, 30, 168, exec::SysDataSizes));
    exec::SysData = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, exec::SysDataSizes.size);
    saveFile = engine::GameConfigGet().saveFile;
    qztest::ConfigChange([](engine::GameConfig& config) { config.saveFile = nullptr; });
  }
  // The save file back and the area freed.
  void Down() {
    qztest::ConfigChange([this](engine::GameConfig& config) { config.saveFile = saveFile; });
    exec::SysDataReset();
  }
  const char* saveFile = nullptr;
};

}  // namespace gametest
