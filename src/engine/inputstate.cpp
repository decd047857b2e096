/*
 * Keeps the mouse and keyboard state between the window procedure, which writes it, and the
 * threads that read it. A button press sets two separate latches and a held word, while key-downs
 * go into byte tables under KeyMutex. InputEventSignal carries no data: a woken waiter still has
 * to take the latches or read the keys itself.
 */
#include "engine/inputstate.h"

#include <algorithm>

#include "engine/keyread.h"
#include "engine/wait.h"
#include "platform/clock.h"

namespace engine {

namespace {
// The words behind the read-only names, one per button.
struct ButtonWords {
  std::atomic<int32_t> click{0};
  std::atomic<int32_t> jump{0};
  std::atomic<int32_t> held{0};
};
std::array<ButtonWords, 3> Buttons;
// The modulo keeps an out-of-range value inside the array: 4 gives 1, the right button's words.
ButtonWords& Of(MouseButton b) { return Buttons[static_cast<size_t>(b) % Buttons.size()]; }
}  // namespace

// These names refer to the words in Buttons, so a change made by the functions below shows through
// them at once.
const std::atomic<int32_t>& LClickFlag = Buttons[MOUSE_LEFT].click;
const std::atomic<int32_t>& RClickFlag = Buttons[MOUSE_RIGHT].click;
const std::atomic<int32_t>& MClickFlag = Buttons[MOUSE_MIDDLE].click;
const std::atomic<int32_t>& LClickJumpFlag = Buttons[MOUSE_LEFT].jump;
const std::atomic<int32_t>& RClickJumpFlag = Buttons[MOUSE_RIGHT].jump;
const std::atomic<int32_t>& MClickJumpFlag = Buttons[MOUSE_MIDDLE].jump;
const std::atomic<int32_t>& LButtonHeld = Buttons[MOUSE_LEFT].held;
const std::atomic<int32_t>& RButtonHeld = Buttons[MOUSE_RIGHT].held;
const std::atomic<int32_t>& MButtonHeld = Buttons[MOUSE_MIDDLE].held;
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
  // Bit 30 is set while the key was already down, so auto-repeat raises the count but not the
  // trigger.
  if (!(keyFlags & (intptr_t{1} << 30))) KeyTrigTable[k] = 1;
  auto& table = shift ? KeyShiftCountTable : KeyCountTable;
  // Summed in 32 bits before the cap: a count of 250 and a repeat of 10 give 255, where a byte
  // would wrap to 4.
  table[k] = static_cast<uint8_t>(std::min<uint32_t>(255, table[k] + static_cast<uint32_t>(keyFlags & 0xFFFF)));
  KeyAnyFlag |= 1;
  return true;
}

void ButtonPressRecord(MouseButton b) {
  ButtonWords& w = Of(b);
  // Two presses before a take merge into one click, since the latch is a bit and not a counter.
  w.click.fetch_or(1);
  w.jump.fetch_or(1);
  w.held = 1;
}

void ButtonReleaseRecord(MouseButton b) { Of(b).held = 0; }

int32_t ClickTake(MouseButton b) { return Of(b).click.exchange(0) & 1; }

int32_t ClickJumpTake(MouseButton b) { return Of(b).jump.exchange(0) & 1; }

void ClickPut(MouseButton b) { Of(b).click.fetch_or(1); }

void ClickJumpPut(MouseButton b) { Of(b).jump.fetch_or(1); }

void ButtonHeldSet(MouseButton b, int32_t held) { Of(b).held = held ? 1 : 0; }

void InputClear(uint32_t set) {
  // Both mask tables follow the order of MouseButton, because the loop uses one index for them and
  // for Buttons.
  constexpr uint32_t kClick[3] = {INPUT_LCLICK, INPUT_RCLICK, INPUT_MCLICK};
  constexpr uint32_t kJump[3] = {INPUT_LJUMP, INPUT_RJUMP, INPUT_MJUMP};
  for (size_t i = 0; i < Buttons.size(); ++i) {
    if (set & kClick[i]) Buttons[i].click = 0;
    if (set & kJump[i]) Buttons[i].jump = 0;
    if (set & INPUT_HELD) Buttons[i].held = 0;
  }
  if (set & INPUT_KEYS) KeyClear();
  if (set & INPUT_WHEEL) WheelClear();
}

namespace {
// Auto-reset: one wait consumes the events signalled before it.
plat::Event* InputEvent() {
  // Made on first use, by whichever side comes first, and kept to the program's end.
  static plat::Event* const event = plat::EventCreate(false, false);
  return event;
}
}  // namespace

void InputEventSignal() { plat::EventSet(InputEvent()); }

int32_t InputEventWait(uint32_t ms) {
  // The event is not waited on here, so a signal stays pending in it.
  if (plat::ClockIsManual()) {
    plat::SleepMs(ms);
    return 0;
  }
  return plat::EventWait(InputEvent(), ms) == plat::WAIT_OBJECT_0 ? 1 : 0;
}

void InputStateReset() {
  InputClear(INPUT_CLICKS | INPUT_JUMPS | INPUT_HELD | INPUT_KEYS);
  MouseStageX = -1;
  MouseStageY = -1;
  MouseClientX = -1;
  MouseClientY = -1;
  MenuLoopActive = 0;
  // Now rather than 0, so that an idle time measured from this tick starts at zero.
  LastInputTick = plat::TickCount();
}

}  // namespace engine
