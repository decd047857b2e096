// What the game's modal screens (the select menu, the choice, the quiz, the
// save and load screen, the configuration screen, the system menu, the
// backlog viewer) share: the services they call, and the frame that runs
// them (ScreenRun: the pages, the transitions, the poll that turns the
// engine's input record into a hot control, an activation or a cancel, the
// sounds and the close).
//
// Scene thread only.
#pragma once
#include <cstdint>
#include <functional>

#include "engine/poll.h"
#include "game/screenframe/screenkit.h"  // kScreenWipeTime, kScreenWipeEffect
#include "game/screenframe/screenparts.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace game {

// ---- the frame ------------------------------------------------------------------
//
// A screen is its controls, its parts and its actions; ScreenRun owns the
// rest: the freeze, the present through the screens' transition, the poll
// (one engine::PollInput per pass), the hot control and its sounds, the requests
// (not for code 12), the input clear when a page starts, after an action and
// at the exit, and the close.

enum class ScreenStep : int32_t {
  Stay,     // the poll goes on
  Repaint,  // the page is painted again (a freeze and a present)
  Close,    // the screen closes
};

// The system sounds the frame plays (engine::SYSSE_NONE: none).
struct ScreenSounds {
  engine::PollSound decide = engine::SYSSE_DECIDE;  // before act()
  engine::PollSound cancel = engine::SYSSE_CANCEL;  // before cancel()
  engine::PollSound hot = engine::SYSSE_HOT;        // a button becomes hot
  engine::PollSound unhot = engine::SYSSE_UNHOT;    // a button stops being hot
  // A hot button a new page finds unusable stops being hot.
  engine::PollSound dropped = engine::SYSSE_UNHOT;
};
constexpr ScreenSounds kScreenSilent{engine::SYSSE_NONE, engine::SYSSE_NONE, engine::SYSSE_NONE, engine::SYSSE_NONE,
                                     engine::SYSSE_NONE};

// A transition's time (ms) through the screens' transition, or one of these.
// kScreenNoWipe: neither freeze nor present; a page is not composed (paint
// composes what it changes), the close composes the stage in place: for a
// screen that shows itself by its own moves (the quiz). kScreenLeaveFrozen
// (the close only): frozen and composed, presented by whoever comes next.
constexpr int32_t kScreenNoWipe = -1;
constexpr int32_t kScreenLeaveFrozen = -2;
struct ScreenWipes {
  int32_t first = kScreenWipeTime;  // the first page
  int32_t page = kScreenWipeTime;   // each later one
  int32_t close = kScreenWipeTime;
};
constexpr ScreenWipes kScreenNoWipes{kScreenNoWipe, kScreenNoWipe, kScreenNoWipe};

// What keyAct gives back when the pass's keys act on nothing.
constexpr int32_t kScreenNoKeyAct = -1;

// The pass's wait for input is at least this long (ms).
constexpr uint32_t kScreenPollMs = 1;

// What a screen brings to ScreenRun. Every callback runs on the scene thread;
// the ones marked "locked" run under the stage lock.
struct Screen {
  engine::PollControls controls;
  engine::PollState state;
  int32_t code = -1;  // the opening wait's code; 12: requests not now
  ScreenSounds sounds;
  ScreenWipes wipes;
  // A click or Enter in the pass that moved the hot control acts on the new
  // one; the pointer's area counts when the pointer moved or was over the
  // control hot before. Else a hot change drops the pass's click and keys.
  bool actOnHotChange = false;
  // Locked: builds or updates the page's sprites (first: the first page); the
  // frame composes and presents the whole stage afterwards.
  std::function<void(bool first)> paint;
  // Locked: the state exchange of a hot change (old or now may be -1 or an
  // area that is not a button); the changed area goes to changed. The frame
  // plays the un-hot sound (or, at a new page, the dropped one) for an old
  // button and the hot one for a new one.
  std::function<void(int32_t old, int32_t now, gfx::SprtRect& changed)> hot;
  // Each pass after the hot change, before an activation (timers, highlights,
  // changes made elsewhere); not in a pass that cancels. Empty: Stay.
  std::function<ScreenStep(const engine::PollInput& in)> pass;
  // An activated area (a click over the hot one, or Enter or Space on it).
  std::function<ScreenStep(int32_t area)> act;
  // Escape or a right click. Empty: Close.
  std::function<ScreenStep()> cancel;
  // Milliseconds to the screen's next timed change (an animation frame, a
  // bar, a timer), or -1 for none: a pass with nothing due sleeps until the
  // next input event, the quit or abort flag, or this. Empty: none.
  std::function<uint32_t()> due;
  // The record of the parts the screen made: released at the close (locked)
  // when `release` is empty.
  ScreenParts* parts = nullptr;
  // Locked: releases the screen's parts at the close. Empty: `parts`.
  std::function<void()> release;
  // The area a key or the wheel of the pass makes hot and activates at once
  // (a key-driven action: the page keys and the wheel on a screen's page
  // buttons), or kScreenNoKeyAct; a cancel goes first. Empty: none.
  std::function<int32_t(const engine::PollInput& in)> keyAct;
  // A cancel first makes the hot control un-hot (its state exchange and
  // sound), then plays the cancel sound.
  bool cancelUnhot = false;
  // When the poll has ended (by a step or the quit or abort flag), before the
  // close: what another thread must finish before the stage is composed (the
  // quiz's typing worker). Not locked. Empty: nothing.
  std::function<void()> stop;
};

// Runs a screen whose parts exist: pages and polls until it closes, then
// releases and closes it. 1 when it closed by its own step, 0 when the quit
// or abort flag ended it.
int32_t ScreenRun(plat::Hwnd wnd, Screen& s);
// Makes `now` the hot control of a running screen (from its cancel or act):
// the screen's state exchange, the sounds and the changed area composed.
void ScreenHotSet(plat::Hwnd wnd, Screen& s, int32_t now);

// Closes a screen whose parts did not all come into being (or that ran
// without ScreenRun): `release` under the stage lock behind a freeze (unless
// quitting), the stage composed and, when it froze and fade is set,
// presented through the screens' transition (over time ms); then the input
// is cleared. freeze false: no freeze and no transition, the stage composed
// in place.
void ScreenClose(plat::Hwnd wnd, const std::function<void()>& release, bool fade, int32_t time = kScreenWipeTime,
                 bool freeze = true);
bool ScreenEnding();
// The longest a pass with nothing due sleeps. The window's procedure signals
// the input event for every input message, menu command and close (so the
// quit and abort flags it sets wake the wait); this bound is for what other
// threads change without one (a flag set elsewhere, a request from a dialog).
constexpr uint32_t kScreenLookMs = 100;
// The frame's sleep between passes: until an input event, at most ms (and at
// least pollMs, at most kScreenLookMs); with the tests' poll seam in the
// table, SleepMs(pollMs) as a plain poll (the seam is the input, on the
// replaceable clock).
void ScreenWait(uint32_t ms, uint32_t pollMs);

}  // namespace game
