#include "engine/inputstate.h"

#include <algorithm>

#include "platform/clock.h"

namespace engine {

std::atomic<int32_t> LClickFlag{0};
std::atomic<int32_t> RClickFlag{0};
std::atomic<int32_t> MClickFlag{0};
std::atomic<int32_t> LClickJumpFlag{0};
std::atomic<int32_t> RClickJumpFlag{0};
std::atomic<int32_t> MClickJumpFlag{0};
std::atomic<int32_t> LButtonHeld{0};
std::atomic<int32_t> RButtonHeld{0};
std::atomic<int32_t> MButtonHeld{0};
std::atomic<int32_t> MouseStageX{-1};
std::atomic<int32_t> MouseStageY{-1};
std::atomic<int32_t> MouseClientX{-1};
std::atomic<int32_t> MouseClientY{-1};
std::atomic<uint32_t> LastInputTick{0};
std::atomic<int32_t> MenuLoopActive{0};

std::array<uint8_t, 256> KeyTrigTable{};
std::array<uint8_t, 256> KeyCountTable{};
std::array<uint8_t, 256> KeyShiftCountTable{};
uint32_t KeyAnyFlag = 0;
std::atomic<plat::Mutex*> KeyMutex{nullptr};
std::atomic<plat::Mutex*> WheelMutex{nullptr};

bool KeyDownRecord(int vk, intptr_t keyFlags, bool shift) {
  if (vk < 0 || vk > 255) return false;
  plat::MutexGuard g(KeyMutex.load(), KEY_MUTEX_WAIT);
  if (!g.Locked()) return false;
  size_t k = static_cast<size_t>(vk);
  if (!(keyFlags & (intptr_t{1} << 30))) KeyTrigTable[k] = 1;
  auto& table = shift ? KeyShiftCountTable : KeyCountTable;
  table[k] = static_cast<uint8_t>(std::min<uint32_t>(255, table[k] + static_cast<uint32_t>(keyFlags & 0xFFFF)));
  KeyAnyFlag |= 1;
  return true;
}

void ClickLatchesClear() {
  LClickFlag = 0;
  RClickFlag = 0;
  MClickFlag = 0;
  LButtonHeld = 0;
  RButtonHeld = 0;
  MButtonHeld = 0;
}

void InputStateReset() {
  ClickLatchesClear();
  LClickJumpFlag = 0;
  RClickJumpFlag = 0;
  MClickJumpFlag = 0;
  MouseStageX = -1;
  MouseStageY = -1;
  MouseClientX = -1;
  MouseClientY = -1;
  MenuLoopActive = 0;
  LastInputTick = plat::TickCount();
}

}  // namespace engine
