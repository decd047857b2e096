// The input state: written by the main window's procedure on the main thread,
// read and cleared by the waits on the scene thread and the game's workers.
//
// Click latches, held-button words, positions and times are atomic words read
// and written without a lock (a lost click is tolerated). The key tables are
// guarded by KeyMutex (100 ms): take it with a MutexGuard and give up on a
// time-out. The mutexes are made with the main window; until then they are
// null and every wait on them times out.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace engine {

// Bit 0 set by a press of the left, right or middle button; readers clear them.
extern std::atomic<int32_t> LClickFlag;
extern std::atomic<int32_t> RClickFlag;
extern std::atomic<int32_t> MClickFlag;
// Set by the same presses, taken by the executor's click-jump check.
extern std::atomic<int32_t> LClickJumpFlag;
extern std::atomic<int32_t> RClickJumpFlag;
extern std::atomic<int32_t> MClickJumpFlag;
// 1 from a button's press to its release.
extern std::atomic<int32_t> LButtonHeld;
extern std::atomic<int32_t> RButtonHeld;
extern std::atomic<int32_t> MButtonHeld;
// The mouse in stage and client coordinates, -1 until the first move.
extern std::atomic<int32_t> MouseStageX;
extern std::atomic<int32_t> MouseStageY;
extern std::atomic<int32_t> MouseClientX;
extern std::atomic<int32_t> MouseClientY;
// Tick of the last key, mouse button, wheel, non-client mouse or menu-loop end.
extern std::atomic<uint32_t> LastInputTick;
// 1 while the window's menu loop runs.
extern std::atomic<int32_t> MenuLoopActive;

// Key tables by virtual-key code, under KeyMutex.
extern std::array<uint8_t, 256> KeyTrigTable;        // 1 = went down since last read
extern std::array<uint8_t, 256> KeyCountTable;       // downs while Shift was up, max 255
extern std::array<uint8_t, 256> KeyShiftCountTable;  // downs while Shift was down, max 255
extern uint32_t KeyAnyFlag;                          // bit 0 = some key went down
extern std::atomic<plat::Mutex*> KeyMutex;

// Guards the wheel ring and WheelMode (100 ms; 3000 ms to set the mode).
extern std::atomic<plat::Mutex*> WheelMutex;

constexpr uint32_t KEY_MUTEX_WAIT = 100;

// Virtual-key codes the engine tests itself.
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_F9 = 0x78;

// Records a key-down of the window procedure (main thread) under KeyMutex:
// the trigger only when the key was up before (bit 30 of keyFlags clear),
// the repeat count (low word of keyFlags) added to the Shift or the plain
// count, capped at 255. False when vk is outside 0..255 or the mutex was not
// had within 100 ms (the key is then not recorded).
bool KeyDownRecord(int vk, intptr_t keyFlags, bool shift);
// Drops the click latches and the held-button words, so the click that
// closed a box does not reach a wait.
void ClickLatchesClear();
// The start values: latches and held words 0, positions -1, menu loop off,
// LastInputTick now.
void InputStateReset();

}  // namespace engine
