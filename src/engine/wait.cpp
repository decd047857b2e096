/*
 * Holds the scene thread until time passes, the user asks to go on, or quit or abort is raised; it
 * also turns wheel messages into notches and number texts into values. ClickWait alternates a hook
 * tick, the SkipCheck test and a sleep on the input event, while the timed waits poll in 5 ms
 * sleeps. WheelPut fills a ring that WheelGet drains, both under WheelMutex. Reading input here
 * uses it up, so the order of the tests decides which input is left for the next reader.
 */
#include "engine/wait.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/cursor.h"
#include "engine/inputstate.h"
#include "engine/keyread.h"
#include "engine/keys.h"
#include "engine/notify.h"
#include "engine/random.h"
#include "engine/sysstate.h"
#include "engine/tick.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/sync.h"

namespace engine {

std::atomic<int32_t> InputSkipEnable{0};
std::atomic<int32_t> WheelMode{0};

namespace {

constexpr uint32_t kWheelWait = 100;
constexpr uint32_t kWheelModeWait = 3000;
constexpr uint32_t kWheelAge = 200;

// Under WheelMutex.
WheelRecord g_wheel[16]{};
// Slot of the newest record. Mode 0 keeps it still and overwrites that one slot.
uint32_t g_wheelIndex = 0;

void WheelZero() {
  for (WheelRecord& r : g_wheel) r = {};
  g_wheelIndex = 0;
}

bool QuitOrAbort() { return SysQuitFlag.load() == 1 || SysAbortFlag.load() == 1; }

}  // namespace

void WaitStateReset() {
  InputSkipEnable = 0;
  WheelMode = 0;
  // Without WheelMutex, which may be gone: no other thread runs.
  WheelZero();
}

int32_t InputSkipEnableSet(int32_t on) { return InputSkipEnable.exchange(on); }

// A message is dropped when the mutex is not had within 100 ms.
void WheelPut(uint32_t tick, int32_t delta) {
  plat::MutexGuard g(WheelMutex.load(), kWheelWait);
  if (!g.Locked()) return;
  int32_t mode = WheelMode.load();
  // The index steps before the write, so the first record after a clear lands in slot 1. The mask
  // wraps 15 to 0, and a seventeenth message replaces the oldest.
  if (mode == 1 || mode == 2) g_wheelIndex = (g_wheelIndex + 1) & 15;
  g_wheel[g_wheelIndex] = {1, static_cast<int16_t>(delta), tick};
}

void WheelClear() {
  plat::MutexGuard g(WheelMutex.load(), kWheelWait);
  if (!g.Locked()) return;
  WheelZero();
}

int32_t WheelGet() {
  plat::MutexGuard g(WheelMutex.load(), kWheelWait);
  if (!g.Locked()) return 0;
  uint32_t now = plat::TickCount();
  // The age is taken modulo 2^32, so it holds when the tick counter wraps: tick 0xFFFFFFF0 read at
  // 0x10 is 32 ms old.
  auto young = [&](const WheelRecord& r) { return r.valid && TickDiff(r.tick, now) < kWheelAge; };
  int32_t mode = WheelMode.load();
  int32_t v = 0;
  if (mode == 1 || mode == 2) {
    for (const WheelRecord& r : g_wheel)
      if (young(r)) v += r.delta;
    // Three messages of 120 sum to 360: mode 1 makes 120, one notch, and mode 2 makes 60, which
    // truncates to 0. The remainder is not carried over, since the ring is emptied whatever the
    // result.
    v /= mode == 1 ? 3 : 6;
  } else if (young(g_wheel[g_wheelIndex])) {
    v = g_wheel[g_wheelIndex].delta;
  }
  WheelZero();
  return v / 120;
}

// Mode and ring change under one lock, so WheelGet never sums records stored under another mode.
// On a time-out nothing changes and the current mode is returned.
int32_t WheelModeSet(int32_t mode) {
  plat::MutexGuard g(WheelMutex.load(), kWheelModeWait);
  if (!g.Locked()) return WheelMode.load();
  if (mode < 0 || mode > 2) mode = 0;
  int32_t old = WheelMode.exchange(mode);
  WheelZero();
  return old;
}

uint32_t InputIdleTimeGet() {
  if (MenuLoopActive.load() == 1) return 0;
  return TickPassed(LastInputTick.load());
}

// The right-click case and the final quit test work whatever InputSkipEnable says. A 1 from a key
// or click has consumed it, so the caller must act on the answer.
int32_t SkipCheck() {
  if (AutoMode.load() == 0 && AutoModeParam.load() == 1 && RClickFlag.load() == 1) return 1;
  if (InputSkipEnable.load() == 1) {
    // Both keys are read, so both are consumed.
    int32_t enter = KeyTrigGet(VK_RETURN);
    int32_t space = KeyTrigGet(VK_SPACE);
    if (enter || space) return 1;
    // Reached only without a key press, so a click made together with Enter stays for the next
    // check.
    if (ClickTake(MOUSE_LEFT)) return 1;
    // Holds back only the skips below; keys and clicks above still end a wait. SkipReadGo works in
    // the background too, while Ctrl and the system skip need the active application.
    if (SysModalFlag.load() != 1 && SkipUnreadHold.load() != 1) {
      if (SkipReadGo.load() == 1) return 1;
      if (AppActive.load() == 1) {
        if (CtrlSkipOption.load() == 1 && plat::KeyAsyncDown(VK_CONTROL)) return 1;
        if (SysSkipEnable.load() == 1 && SysSkipOn.load() == 1) return 1;
      }
    }
  }
  return QuitOrAbort() ? 1 : 0;
}

namespace {

struct WaitCodes {
  uint32_t begin, tick, end;
  size_t cursorSlot;  // 0 = none
};

// A timed wait ignores kind and leaves the cursor alone. Otherwise the slot is kind + 1, because
// slot 0 is the normal arrow: kind 2 uses slot 3. Unknown kinds count as 0.
WaitCodes CodesFor(bool endless, int32_t kind) {
  if (!endless) return {NOTIFY_TIMEWAIT_BEGIN, NOTIFY_TIMEWAIT_TICK, NOTIFY_TIMEWAIT_END, 0};
  switch (kind) {
    case 1:
      return {NOTIFY_WAIT1_BEGIN, NOTIFY_WAIT1_TICK, NOTIFY_WAIT1_END, 2};
    case 2:
      return {NOTIFY_WAIT2_BEGIN, NOTIFY_WAIT2_TICK, NOTIFY_WAIT2_END, 3};
    case 3:
      return {NOTIFY_WAIT3_BEGIN, NOTIFY_WAIT3_TICK, NOTIFY_WAIT3_END, 4};
    default:
      return {NOTIFY_WAIT0_BEGIN, NOTIFY_WAIT0_TICK, NOTIFY_WAIT0_END, 1};
  }
}

}  // namespace

int32_t ClickWait(plat::Hwnd wnd, ClickWaitCtx* ctxIn, uint32_t timeout, int32_t clearInput) {
  uint32_t start = plat::TickCount();
  if (clearInput == 1) {
    InputClear(INPUT_LCLICK | INPUT_KEYS);
  }
  // Leaves before the hook or cursor is touched, so there is nothing to undo.
  if (SkipCheck() == 1) return 1;

  ClickWaitCtx local{};
  ClickWaitCtx& ctx = ctxIn ? *ctxIn : local;
  ctx.abort = 0;
  ctx.timeout = timeout;

  bool endless = timeout == WAIT_ENDLESS;
  int32_t kind = endless ? ctx.kind : 0;
  uint32_t owner = endless ? ctx.ownerID : 0;
  WaitCodes codes = CodesFor(endless, kind);
  // Drops an earlier right click, which would otherwise hide the message windows as soon as the
  // wait begins.
  if (endless) InputClear(INPUT_RCLICK);
  if (ctx.kind != 1 && ctx.kind != 2) ctx.user1 = 0;

  plat::Cursor waitCursor = codes.cursorSlot ? SysCursorTable[codes.cursorSlot].load() : 0;
  plat::Cursor prevCursor = 0;
  bool cursorSet = waitCursor != 0;
  if (cursorSet) prevCursor = CursorSet(wnd, waitCursor);

  NotifyProc hook = NotifyHook.load();
  intptr_t info = reinterpret_cast<intptr_t>(&ctx);
  if (hook) {
    ctx.phase = 1;
    hook(wnd, owner, codes.begin, info);
    // The hook may change the time-out, but kind, owner and codes stay as chosen at the call, so
    // the end notification matches the begin.
    timeout = ctx.timeout;
  }

  int32_t result = 0;
  for (;;) {
    bool consumed = false;
    // Without a hook only input and the time-out end the wait.
    uint32_t due = WAIT_ENDLESS;
    if (hook) {
      ctx.due = kClickWaitPollMs;
      uint32_t r = hook(wnd, owner, codes.tick, info);
      if (ctx.abort == 1) {
        result = 0;
        break;
      }
      timeout = ctx.timeout;
      due = ctx.due;
      // An answer of 1 skips the right-click and SkipCheck tests for this round, leaving input
      // unread; quit and abort are still seen after the sleep.
      consumed = r == 1;
    }
    if (!consumed) {
      // A right click hides the message windows until the next click.
      if (timeout == WAIT_ENDLESS && AutoMode.load() != 0 && RClickFlag.load() == 1) {
        InputClear(INPUT_RCLICK);
        uint32_t answer = hook ? hook(wnd, 0, NOTIFY_RCLICK, kind != 0 ? 1 : 0) : 1;
        if (answer == 1) {
          if (cursorSet) CursorSet(wnd, SysCursorTable[0].load());
          if (hook) {
            ctx.phase = 0;
            hook(wnd, owner, codes.end, info);
          }
          // The end was already notified above, so a hiding wait that fails returns directly; the
          // common exit would notify it twice.
          if (MessageHideWait(wnd, kind != 0 ? 1 : 0) != 1) {
            if (cursorSet) CursorSet(wnd, prevCursor);
            return 0;
          }
          if (cursorSet) CursorSet(wnd, waitCursor);
          if (hook) {
            ctx.phase = 0;
            hook(wnd, owner, codes.begin, info);
            timeout = ctx.timeout;
          }
        }
      }
      if (SkipCheck() == 1) {
        result = 1;
        break;
      }
    }
    // Input (signalled by the window procedure) or the hook's next work
    // wakes the wait, whichever comes first.
    uint32_t sleep = std::clamp(due, kClickWaitPollMs, kClickWaitLookMs);
    if (timeout != WAIT_ENDLESS) {
      // The time-out comes when it came while the wait polled: at the
      // first poll step at or past it (a time-out under one step at once).
      const uint64_t end = timeout < kClickWaitPollMs
                               ? timeout
                               : (uint64_t{timeout} + kClickWaitPollMs - 1) / kClickWaitPollMs * kClickWaitPollMs;
      const uint64_t passed = TickPassed(start);
      sleep = static_cast<uint32_t>(std::min<uint64_t>(sleep, passed < end ? end - passed : 0));
    }
    InputEventWait(sleep);
    const bool timedOut = timeout != WAIT_ENDLESS && timeout <= TickPassed(start);
    // Tested before the time-out, so a quit that coincides with it answers 1.
    if (QuitOrAbort()) {
      result = 1;
      break;
    }
    if (timedOut) {
      result = 0;
      break;
    }
  }

  if (hook) {
    ctx.phase = 1;
    hook(wnd, owner, codes.end, info);
  }
  if (cursorSet) CursorSet(wnd, prevCursor);
  if (result == 1) RandomStir();
  return result;
}

int32_t TimeWait(uint32_t ms) {
  if (ms == WAIT_ENDLESS) return 0;
  uint32_t start = plat::TickCount();
  while (TickPassed(start) < ms) {
    plat::SleepMs(5);
    if (QuitOrAbort()) return 0;
  }
  return 1;
}

// When duration has already passed since start, returns without sleeping or consuming input.
uint32_t TimeWaitUntil(uint32_t start, uint32_t duration, int32_t skippable) {
  uint32_t now = plat::TickCount();
  while (TickDiff(start, now) < duration) {
    if (skippable == 1 && SkipCheck() == 1) break;
    if (QuitOrAbort()) break;
    plat::SleepMs(5);
    now = plat::TickCount();
  }
  return now;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decimal floating prefix of the text (sign, digits, fraction, exponent)
// as the classic conversion reads it; no hexadecimal, infinity or NaN forms.
double DecimalValue(const char* p) {
  std::string s;
  if (*p == '-' || *p == '+') s += *p++;
  while (IsDigit(*p)) s += *p++;
  if (*p == '.') {
    s += *p++;
    while (IsDigit(*p)) s += *p++;
  }
  // The exponent is copied only when a digit follows, so "3e+" is read as 3.
  if ((*p == 'e' || *p == 'E') && (IsDigit(p[1]) || ((p[1] == '+' || p[1] == '-') && IsDigit(p[2])))) {
    s += *p++;
    if (*p == '+' || *p == '-') s += *p++;
    while (IsDigit(*p)) s += *p++;
  }
  return std::strtod(s.c_str(), nullptr);
}

}  // namespace

const char* NumParse(const char* text, int32_t* out) {
  if (!text) return nullptr;
  const char* p = text;
  uint32_t v = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    if (*p == 0) return nullptr;
    int n = 0;
    for (int d; (d = HexValue(*p)) >= 0; ++p) {
      if (++n > 8) return nullptr;
      v = (v << 4) | static_cast<uint32_t>(d);
    }
  } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
    p += 2;
    if (*p == 0) return nullptr;
    int n = 0;
    for (; *p == '0' || *p == '1'; ++p) {
      if (++n > 32) return nullptr;
      v = (v << 1) | static_cast<uint32_t>(*p - '0');
    }
  } else {
    if (*p != '-' && !IsDigit(*p)) return nullptr;
    // This value serves the range check only; the result comes from the digits below. "12.5" gives
    // 12 and a pointer to ".5", while "1e20" is refused because its exponent counts here.
    float f = static_cast<float>(DecimalValue(p));
    if (f > 2147483648.0f || f < -2147483648.0f) return nullptr;
    bool neg = *p == '-';
    if (neg) {
      ++p;
      if (*p == 0) return nullptr;
    }
    int n = 0;
    for (; IsDigit(*p); ++p) {
      // Leading zeros count as well, so the eleven digits of "00000000001" give null.
      if (++n > 10) return nullptr;
      v = v * 10 + static_cast<uint32_t>(*p - '0');
    }
    // Negating unsigned avoids signed overflow: "-2147483648" keeps 0x80000000, the lowest 32-bit
    // value.
    if (neg) v = 0u - v;
  }
  if (out) *out = static_cast<int32_t>(v);
  return p;
}

}  // namespace engine
