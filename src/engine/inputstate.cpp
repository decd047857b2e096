#include "engine/inputstate.h"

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

}  // namespace engine
