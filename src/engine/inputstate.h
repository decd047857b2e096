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

// Bit 0 set by a press of the left, right or middle button. Read-only
// outside this module: a reader takes a click with ClickTake (read and clear
// in one step) or drops a set of inputs with InputClear.
extern const std::atomic<int32_t>& LClickFlag;
extern const std::atomic<int32_t>& RClickFlag;
extern const std::atomic<int32_t>& MClickFlag;
// Set by the same presses, taken by the executor's click-jump check.
extern const std::atomic<int32_t>& LClickJumpFlag;
extern const std::atomic<int32_t>& RClickJumpFlag;
extern const std::atomic<int32_t>& MClickJumpFlag;
// 1 from a button's press to its release.
extern const std::atomic<int32_t>& LButtonHeld;
extern const std::atomic<int32_t>& RButtonHeld;
extern const std::atomic<int32_t>& MButtonHeld;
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

// Records a key-down of the window procedure (main thread) under KeyMutex:
// the trigger only when the key was up before (bit 30 of keyFlags clear),
// the repeat count (low word of keyFlags) added to the Shift or the plain
// count, capped at 255. False when vk is outside 0..255 or the mutex was not
// had within 100 ms (the key is then not recorded).
bool KeyDownRecord(int vk, intptr_t keyFlags, bool shift);
enum MouseButton : int32_t { MOUSE_LEFT = 0, MOUSE_RIGHT = 1, MOUSE_MIDDLE = 2 };

// The window procedure's press (latch, jump latch, held word) and release
// (held word). Main thread.
void ButtonPressRecord(MouseButton b);
void ButtonReleaseRecord(MouseButton b);

// 1 when the button's latch held a click, which is then gone: read and
// cleared in one atomic step, so one click reaches one reader.
int32_t ClickTake(MouseButton b);
// The same for the jump latch (the executor's click-jump check).
int32_t ClickJumpTake(MouseButton b);
// Sets bit 0 of the latch: a click taken and given back, or a press that did
// not come through the window procedure (scripted input).
void ClickPut(MouseButton b);
// Scripted input for tests: a jump latch or a held word alone.
void ClickJumpPut(MouseButton b);
void ButtonHeldSet(MouseButton b, int32_t held);

// Named sets of inputs for InputClear.
enum InputSet : uint32_t {
  INPUT_LCLICK = 1u << 0,
  INPUT_RCLICK = 1u << 1,
  INPUT_MCLICK = 1u << 2,
  INPUT_KEYS = 1u << 3,   // the key tables (KeyClear)
  INPUT_WHEEL = 1u << 4,  // the wheel ring (WheelClear)
  INPUT_LJUMP = 1u << 5,  // the jump latches
  INPUT_RJUMP = 1u << 6,
  INPUT_MJUMP = 1u << 7,
  INPUT_HELD = 1u << 8,  // the three held-button words
  INPUT_CLICKS = INPUT_LCLICK | INPUT_RCLICK | INPUT_MCLICK,
  INPUT_JUMPS = INPUT_LJUMP | INPUT_RJUMP | INPUT_MJUMP,
  // What a modal screen drops when a page starts.
  INPUT_POLL = INPUT_LCLICK | INPUT_RCLICK | INPUT_KEYS | INPUT_WHEEL,
  // What it drops after an action: a wheel turned meanwhile still counts.
  INPUT_ACTED = INPUT_LCLICK | INPUT_RCLICK | INPUT_KEYS,
  // What a modal screen drops at its entry and exit.
  INPUT_SCREEN = INPUT_POLL | INPUT_MCLICK,
};
// Drops every input of the set; the key tables and the wheel ring through
// their mutexes (the keys are dropped even when the wait timed out).
void InputClear(uint32_t set);

// Input events: the window procedure signals each key, button, wheel and
// mouse message; a waiting screen sleeps until the next one.
void InputEventSignal();
// Waits up to ms for an input event signalled after the last wait: 1 when one
// came, 0 on time-out. On the manual clock it does not block: the clock moves
// on by ms (tests drive the input between passes).
int32_t InputEventWait(uint32_t ms);
// The start values: latches, held words and key tables 0, positions -1,
// menu loop off, LastInputTick now (the wheel ring is the wait module's,
// WaitStateReset). Only while no other thread reads or writes input.
void InputStateReset();

}  // namespace engine
