// Input waiting on the scene thread: the wheel ring, the go-on test, the click
// wait with its cursors and notifications, the timed waits, the idle time, the
// switch that lets user input end waits, and the integer-literal parser.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/window.h"

namespace engine {

// The wait switches: InputSkipEnable and WheelMode below. Set by the
// scenario's commands (scene thread), the settings file at start-up and the
// menu (main thread); kept to the end. WaitStateReset puts both back to their
// start values (0) and empties the wheel ring: start-up, tests and the
// program's reset, while no other thread runs.
void WaitStateReset();

// 1 = user input may end waits (0 at start: only quit and abort do).
extern std::atomic<int32_t> InputSkipEnable;
int32_t InputSkipEnableSet(int32_t on);

// The wheel ring: 16 records of the wheel messages, read as notches.
struct WheelRecord {
  uint8_t valid;
  int16_t delta;  // 120 per notch
  uint32_t tick;
};
// Menu wheel speed 0..2 (kept in the settings file), under WheelMutex.
extern std::atomic<int32_t> WheelMode;

void WheelPut(uint32_t tick, int32_t delta);
void WheelClear();
// Signed notches of the last 200 ms (mode 0: the last message only; modes 1
// and 2: the sum slowed by 3 or 6); empties the ring.
int32_t WheelGet();
// Returns the old mode; a mode outside 0..2 becomes 0; empties the ring.
int32_t WheelModeSet(int32_t mode);

// 0 while the menu loop runs, else the time since the last input.
uint32_t InputIdleTimeGet();

// 1 when the user asks to go on, or the program quits or the scene is aborted.
int32_t SkipCheck();

// A click wait's tick hook runs at least this far apart, and at most this
// far apart: a change that comes with no input event (the focus, a dialog's
// request) is seen within the longer time.
constexpr uint32_t kClickWaitPollMs = 5;
constexpr uint32_t kClickWaitLookMs = 100;

// The record passed to ClickWait and on to NotifyHook as its info.
struct ClickWaitCtx {
  int32_t kind;      // 0 other, 1 end of text, 2 page full, 3 the [W] tag kind
  uint32_t ownerID;  // second argument of every hook call of the wait
  uint32_t user0;
  uint32_t user1;    // zeroed unless kind is 1 or 2
  uint32_t timeout;  // ms, 0xFFFFFFFF endless; the hook may change it
  int32_t abort;     // the hook sets 1 to end the wait (result 0)
  int32_t phase;     // 1 around the wait, 0 around a right-click hiding
  // Set to kClickWaitPollMs before each tick: the hook may say in how many ms
  // it next has work other than input (WAIT_ENDLESS: none); until then the
  // wait sleeps on the input event.
  uint32_t due = kClickWaitPollMs;
};

constexpr uint32_t WAIT_ENDLESS = 0xFFFFFFFF;

// 1 when ended by input, skip, quit or abort; 0 on time-out, hook abort, or
// when the hiding wait was ended by the hook. clearInput 1 drops earlier
// clicks and keys.
int32_t ClickWait(plat::Hwnd wnd, ClickWaitCtx* ctx, uint32_t timeout, int32_t clearInput);

// 1 after ms milliseconds, 0 when quit or abort was raised meanwhile;
// WAIT_ENDLESS answers 0 at once.
int32_t TimeWait(uint32_t ms);
// Waits until duration ms after start (skippable: also ends on SkipCheck);
// returns the last tick read.
uint32_t TimeWaitUntil(uint32_t start, uint32_t duration, int32_t skippable);

// Parses a hexadecimal ("0x", at most 8 digits), binary ("0b", at most 32
// digits) or decimal (optional "-", at most 10 digits, within the 32-bit range
// as a single-precision value) literal. Returns the byte after the number, or
// null when the text is no number; the value goes to out when given.
const char* NumParse(const char* text, int32_t* out);

}  // namespace engine
