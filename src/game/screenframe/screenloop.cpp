/*
 * Runs one modal screen from its first page to its close. ScreenRun paints a page, then makes
 * passes: it waits, reads the input once, settles the hot control, and turns a click or key into a
 * call of the screen's cancel or act. The ScreenStep that comes back decides whether the poll goes
 * on, the page is painted again or the screen closes through ScreenClose. Changes of the hot
 * control made here go through HotChange, which keeps the state, sounds, drawing and input
 * clearing together.
 */
#include "game/screenframe/screenloop.h"

#include <algorithm>
#include <cstdint>

#include "engine/inputstate.h"
#include "engine/restable.h"
#include "engine/sysstate.h"
#include "game/screenframe/screensvc.h"
#include "platform/clock.h"

namespace game {

void ScreenClose(plat::Hwnd wnd, const std::function<void()>& release, bool fade, int32_t time, bool freeze) {
  if (engine::SysQuitFlag.load()) {
    release();
    engine::StageCompose();
  } else {
    // Stays 0 when no freeze was asked for or the freeze failed; the transition below is then
    // skipped.
    const int32_t frozen = freeze ? ScreenFreezeDo(wnd) : 0;
    {
      // The guard ends with this block, so it is not held through the compose and the transition.
      engine::ObjStageGuard g;
      release();
    }
    engine::StageCompose();
    if (frozen && fade) ScreenPresent(wnd, kScreenWipeEffect, time, 0);
  }
  engine::InputClear(engine::INPUT_SCREEN);
}

bool ScreenEnding() { return engine::SysQuitFlag.load() || engine::SysAbortFlag.load(); }

void ScreenWait(uint32_t ms, uint32_t pollMs) {
  const ScreenServices* t = ScreenServiceTable.load();
  if (t && t->poll) {
    plat::SleepMs(pollMs);
    return;
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. With pollMs 1, a due time of 0 waits 1 ms, 40 waits 40 and UINT32_MAX waits 100.
  engine::InputEventWait(std::clamp(ms, pollMs, std::max(pollMs, kScreenLookMs)));
}

namespace {

// Buttons are the first indices of the areas; -1 and the areas after them change hot without a
// sound.
bool IsButton(const Screen& s, int32_t b) { return b >= 0 && b < s.controls.buttons; }

void Sound(plat::Hwnd wnd, engine::PollSound sound) {
  if (sound != engine::SYSSE_NONE) ScreenSe(wnd, sound);
}

// A change of the hot control: the screen's state exchange, the sounds (the
// old button's: unhot), the changed area composed; the click, the keys and
// the wheel of the pass go.
void HotChange(plat::Hwnd wnd, Screen& s, int32_t now, engine::PollSound unhot) {
  const int32_t old = s.state.hot;
  // Set before the callback, so a screen that reads its state there already sees the new control.
  s.state.hot = now;
  gfx::SprtRect changed{};
  if (s.hot) {
    engine::ObjStageGuard g;
    s.hot(old, now, changed);
  }
  if (IsButton(s, old)) Sound(wnd, unhot);
  if (IsButton(s, now)) Sound(wnd, s.sounds.hot);
  engine::StageCompose(changed);
  // Only the engine's record is cleared. The pass keeps the copy it has read, which is how
  // actOnHotChange can still act on the same click.
  engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_KEYS | engine::INPUT_WHEEL);
}

// One page: freeze, paint, present; a hot control that is no longer usable
// stops being hot.
void PagePaint(plat::Hwnd wnd, Screen& s, bool first) {
  const int32_t time = first ? s.wipes.first : s.wipes.page;
  const int32_t frozen = time != kScreenNoWipe ? ScreenFreezeDo(wnd) : 0;
  {
    engine::ObjStageGuard g;
    if (s.paint) s.paint(first);
  }
  const int32_t hot = s.state.hot;
  const bool kept = hot >= 0 && hot < s.controls.areas && s.controls.keyHot && s.controls.keyHot[hot];
  // Runs after paint, which may have changed the controls: hot 4 on a page that now has 3 areas
  // becomes -1. An area marked in keyHot stays hot even when it is not usable. Being before the
  // compose, the transition already shows the result.
  if (!kept && hot >= 0 && (hot >= s.controls.areas || !s.controls.usable || !s.controls.usable[hot]))
    HotChange(wnd, s, -1, s.sounds.dropped);
  if (time != kScreenNoWipe) engine::StageCompose();
  if (frozen) ScreenPresent(wnd, kScreenWipeEffect, time, 0);
  // Input that arrived during the painting and the transition must not act on the new page.
  engine::InputClear(engine::INPUT_POLL);
}

}  // namespace

void ScreenHotSet(plat::Hwnd wnd, Screen& s, int32_t now) {
  if (now != s.state.hot) HotChange(wnd, s, now, s.sounds.unhot);
}

int32_t ScreenRun(plat::Hwnd wnd, Screen& s) {
  engine::InputClear(engine::INPUT_KEYS | engine::INPUT_WHEEL);
  bool first = true, ended = false;
  ScreenStep step = ScreenStep::Repaint;
  while (step == ScreenStep::Repaint) {
    PagePaint(wnd, s, first);
    first = false;
    step = ScreenStep::Stay;
    while (step == ScreenStep::Stay) {
      // A due of -1 arrives here as UINT32_MAX too, so both mean that nothing is timed.
      const uint32_t due = s.due ? s.due() : UINT32_MAX;
      ScreenWait(due, kScreenPollMs);
      // Tested right after the wait, so no callback that acts on input runs once a flag is seen.
      if (ScreenEnding()) {
        ended = true;
        step = ScreenStep::Close;
        break;
      }
      ScreenPollScript(wnd);
      ScreenRequests(wnd, s.code);
      const engine::PollInput in = engine::PollInputRead(s.controls, s.state);
      // The pointer's area as the pass found it: where the pointer moved, or
      // where it rests over the hot control.
      const int32_t hover = in.moved || in.under == s.state.hot ? in.under : -1;
      bool keyMoved = false;
      int32_t cand = engine::PollHotTarget(s.controls, s.state, in, &keyMoved);
      const int32_t keyArea = s.keyAct && !in.cancel ? s.keyAct(in) : kScreenNoKeyAct;
      // The key's area replaces the candidate, so it becomes hot through the same HotChange before
      // it is activated below.
      if (keyArea >= 0) cand = keyArea;
      const int32_t under = in.under == cand ? in.under : -1;
      const bool moved = cand != s.state.hot;
      if (moved) HotChange(wnd, s, cand, s.sounds.unhot);
      const ScreenStep passStep = s.pass && !in.cancel ? s.pass(in) : ScreenStep::Stay;
      // Read again after the hot change and the pass callback, so the activation uses the control
      // that is hot now.
      const int32_t hot = s.state.hot;
      int32_t activated = -1;
      bool key = keyMoved || in.cancel;
      // A hot change drops the pass's click and keys (unless the screen acts
      // on the new one): the player acts on what is hot when the pass starts.
      const int32_t over = s.actOnHotChange ? hover : under;
      // Example: control 1 is hot and the pointer moves to 2 and clicks in one pass. By default
      // that only makes 2 hot and a second click is needed; with actOnHotChange, hover and hot are
      // both 2 and it is activated at once.
      if (!in.cancel && (!moved || s.actOnHotChange)) {
        if (in.click && over >= 0 && over == hot) {
          activated = hot;
        } else if (in.enter && hot >= 0 && hot < s.controls.areas && s.controls.usable[hot]) {
          activated = hot;
          key = true;
        }
      }
      // Not subject to the test above: a key action activates even though it has just moved the
      // hot control.
      if (keyArea >= 0) {
        activated = keyArea;
        key = true;
      }
      if (in.cancel) {
        if (s.cancelUnhot && s.state.hot >= 0) HotChange(wnd, s, -1, s.sounds.unhot);
        // Stored before the callback, so cancel can tell how it was reached; the same holds for
        // act below.
        s.state.keyDriven = key;
        Sound(wnd, s.sounds.cancel);
        step = s.cancel ? s.cancel() : ScreenStep::Close;
      } else if (activated >= 0) {
        s.state.keyDriven = key;
        Sound(wnd, s.sounds.decide);
        step = s.act ? s.act(activated) : ScreenStep::Stay;
      } else {
        // The step from pass counts only when nothing was cancelled or activated; otherwise the
        // step from act replaces it.
        step = passStep;
        continue;
      }
      engine::InputClear(engine::INPUT_ACTED);
    }
  }
  if (s.stop) s.stop();
  // A close time of 300 freezes and presents over 300 ms. kScreenNoWipe (-1) gives no freeze and
  // no fade, kScreenLeaveFrozen (-2) a freeze without a fade; the max turns both negative times
  // into 0.
  ScreenClose(
      wnd,
      [&] {
        if (s.release)
          s.release();
        else if (s.parts)
          ScreenPartsRelease(*s.parts);
      },
      s.wipes.close >= 0, std::max(s.wipes.close, 0), s.wipes.close != kScreenNoWipe);
  return ended ? 0 : 1;
}

}  // namespace game
