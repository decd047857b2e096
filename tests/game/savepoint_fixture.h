// The save code's test fixture: the game's commands with its save entries,
// an executor started on a new installation (no system save file, no slot
// files) and helpers that read the index and the default window's log.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/msgwin.h"
#include "engine/notify.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/sysdata.h"
#include "game/core/backlogring.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/save/savepoint.h"
#include "game/save/saveslot.h"
#include "gamecmd_fixture.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "scn/scn.h"

namespace game {
// The slots this module fills, as the program's composition root fills them.
inline const GameCommandServices kSaveServices{
    .saveStateCapture = SaveStateCaptureHook,
    .saveStateRestore = SaveStateRestore,
    .saveDataWrite = SaveDataWrite,
    .saveDataLoad = SaveDataLoad,
    .saveDataExists = SaveDataExists,
    .saveSlotValid = SaveSlotValid,
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> b;
  plat::FileReadAll(path, b);
  return b;
}

// The game's commands with its save code.
class SavePointTest : public GameCmdFixture {
 protected:
  void SetUp() override {
    GameCmdFixture::SetUp();
    engine::NotifyHook = Notify;
    SavePointReset();
    ASSERT_EQ(TextRecordsInit(), 1);
    BacklogRingClear();
    GameFlow = FLOW_TITLE;
    GameCommandServiceTable = &kSaveServices;
    GameCommandInstall();
    ASSERT_EQ(exec::ExStartup(), 1);
    // Every test starts from a new installation (no system save file, and
    // no refused file kept aside by a test before).
    const std::string sysPath = exec::SettingsPath(engine::GameConfigGet().saveFile);
    std::filesystem::remove(sysPath);
    std::filesystem::remove(sysPath + ".bad");
    std::filesystem::remove(exec::SysDataCopyPath(sysPath));
    ASSERT_EQ(exec::ExInit(7, 1, 64, 8, GameCommandHook.load(), 2048, 256, 2048, 0, 30, 168), 1);
    for (int32_t s = 0; s < kSaveSlotCount; ++s) {
      std::filesystem::remove(SlotFilePath(s));
      std::filesystem::remove(SlotFilePath(s) + ".bad");
    }
    for (int32_t s = 0; s < kSaveSlotCount; ++s) exec::SaveSlotClear(0, s);
  }
  void TearDown() override {
    plat::FileTestFailRename(false);
    GameHooksReset();
    SavePointReset();
    BacklogRingClear();
    engine::EngineHooksReset();
    GameFlowReset();
    GameCmdFixture::TearDown();
  }
  static uint32_t Notify(plat::Hwnd, uint32_t, uint32_t code, intptr_t) {
    using namespace engine;
    if (code == NOTIFY_WAIT1_TICK || code == NOTIFY_WAIT2_TICK) ClickPut(MOUSE_LEFT);
    return 0;
  }
  // A scenario file in the loose folder, ended after text.
  void Add(const std::string& name, const std::string& text) { ExecTest::Add(name, text + "\nEND\n"); }
  // What the scene run does before the load scenario: the saved variables.
  void LoadedVarsPut() {
    const uint32_t lock = scn::ScnLockTimed();
    std::memcpy(scn::ScnDataArea(), SaveLoadedVars(), std::min<uint32_t>(scn::ScnDataAreaSize(), 64));
    scn::ScnUnlock(lock);
  }
  std::vector<uint8_t> IndexSlot(int32_t slot) {
    const exec::SysDataLayout& l = exec::SysDataSizes;
    const uint8_t* a = static_cast<const uint8_t*>(plat::MemLock(exec::SysData));
    std::vector<uint8_t> out(a + l.offS + slot * l.SlotSize(), a + l.offS + (slot + 1) * l.SlotSize());
    plat::MemUnlock(exec::SysData);
    return out;
  }
  // n recorded pages in the ring (one record each), part of the save point.
  void BacklogPagesPut(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      BacklogEntry& e = Backlog.entries[static_cast<size_t>(i)];
      e.chars = plat::MemAlloc(plat::MEM_MOVEABLE, engine::kMessageCharRecSize);
      std::memset(plat::MemLock(e.chars), 'a' + i, engine::kMessageCharRecSize);
      plat::MemUnlock(e.chars);
      e.charCount = 1;
      e.flags = BLE_SAVED;
    }
    Backlog.next = n;
  }
  std::string LogText() {
    engine::MessageWindow* w = engine::MessageSlotGet(exec::ExDefaultWindow);
    std::string s;
    if (!w || !w->log) return s;
    const uint8_t* p = static_cast<const uint8_t*>(plat::MemLock(w->log));
    for (uint32_t i = 0; i < w->logCount; ++i) {
      const uint16_t c = static_cast<uint16_t>(p[12 * i] | p[12 * i + 1] << 8);
      if (c >= 0x100) s += static_cast<char>(c >> 8);
      if (c >= 0x20) s += static_cast<char>(c & 0xFF);
    }
    plat::MemUnlock(w->log);
    return s;
  }
};

}  // namespace game
