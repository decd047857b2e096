/*
 * Turns the raw mouse and key state into the control that should be hot next. PollInputRead
 * gathers one pass's input into a record and updates the pointer's last place in the PollState.
 * PollHotTarget weighs that record against the current hot control, later sources overriding
 * earlier ones, and asks PollNearestFind about the arrows. It returns its choice without storing
 * it, so st.hot changes only when the caller sets it.
 */
#include "engine/poll.h"

#include <cmath>

#include "engine/inputstate.h"
#include "engine/keyread.h"
#include "engine/keys.h"
#include "engine/wait.h"

namespace engine {

int32_t PollNearestFind(int32_t current, int32_t directions, int32_t count, const uint8_t* enabled,
                        const PollPoint* points) {
  if (count <= 0 || !enabled || !points) return -1;
  if (current >= 0 && current < count && enabled[current]) {
    const PollPoint c = points[current];
    int32_t best = -1;
    double bestDist = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (i == current || !enabled[i]) continue;
      const PollPoint p = points[i];
      // One matching direction is enough. With Up and Left both pressed, an entry above and to the
      // right still qualifies through Up.
      const bool in = ((directions & POLLDIR_UP) && p.y < c.y) || ((directions & POLLDIR_DOWN) && p.y > c.y) ||
                      ((directions & POLLDIR_LEFT) && p.x < c.x) || ((directions & POLLDIR_RIGHT) && p.x > c.x);
      if (!in) continue;
      const double dx = static_cast<double>(p.x) - c.x, dy = static_cast<double>(p.y) - c.y;
      // Plain distance decides, with no preference for the pressed axis. From (100,100) with
      // Right, (110,140) at about 41.2 beats (150,100) at 50.
      const double d = p.x == c.x ? std::fabs(dy) : p.y == c.y ? std::fabs(dx) : std::sqrt(dx * dx + dy * dy);
      if (best < 0 || d < bestDist) {
        best = i;
        bestDist = d;
      }
    }
    return best;
  }
  int32_t dir = 0;
  for (int32_t d : {POLLDIR_UP, POLLDIR_DOWN, POLLDIR_LEFT, POLLDIR_RIGHT})
    if (directions & d) {
      dir = d;
      break;
    }
  if (!dir) return -1;
  int32_t best = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (!enabled[i]) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const PollPoint p = points[i], b = points[best];
    // The extreme lies opposite to the arrow, so the first press enters from the far side: Up
    // picks the largest y, the bottom entry. The strict comparisons keep the earlier entry on
    // ties.
    const bool better = dir == POLLDIR_UP     ? p.y > b.y
                        : dir == POLLDIR_DOWN ? p.y < b.y
                        : dir == POLLDIR_LEFT ? p.x > b.x
                                              : p.x < b.x;
    if (better) best = i;
  }
  return best;
}

PollInput PollInputRead(const PollControls& c, PollState& st) {
  PollInput in;
  in.x = MouseStageX;
  in.y = MouseStageY;
  // After Forget the last place is (-1,-1), so a pointer at any other place counts as moved on the
  // next read.
  in.moved = in.x != st.lastX || in.y != st.lastY;
  st.lastX = in.x;
  st.lastY = in.y;
  in.under = c.hit && c.usable ? RectListHitEnable(c.hit, c.areas, in.x, in.y, c.usable) : -1;
  const uint32_t take = c.take;
  in.click = take & POLL_TAKE_CLICK ? ClickTake(MOUSE_LEFT) != 0 : (LClickFlag.load() & 1) != 0;
  const bool keyCounts = (take & POLL_READ_KEY_COUNTS) != 0;
  if (take & POLL_TAKE_CANCEL) {
    bool escape = false;
    if (take & POLL_TAKE_ESCAPE) escape = keyCounts ? KeyTotalCountGet(VK_ESCAPE) > 0 : KeyTrigGet(VK_ESCAPE) != 0;
    // Taken whether or not Escape came, so a right click in the same pass is not left over for the
    // next one.
    in.rightClick = (take & POLL_TAKE_RCLICK) && ClickTake(MOUSE_RIGHT) != 0;
    in.cancel = escape || in.rightClick;
  }
  if (take & POLL_TAKE_WHEEL) in.wheel = WheelGet();
  const bool upDown = (take & POLL_TAKE_UPDOWN) != 0, leftRight = (take & POLL_TAKE_LEFTRIGHT) != 0;
  if (take & POLL_READ_MOVE_COUNTS) {
    // Arrows count with or without Shift; only Tab tells the two apart.
    const int32_t up = upDown ? KeyTotalCountGet(VK_UP) : 0;
    const int32_t left = leftRight ? KeyTotalCountGet(VK_LEFT) : 0;
    // Has to come before the plain Tab read below, which clears this count.
    const int32_t shiftTabs = take & POLL_TAKE_TAB ? KeyShiftCountGet(VK_TAB) : 0;
    const int32_t down = upDown ? KeyTotalCountGet(VK_DOWN) : 0;
    const int32_t right = leftRight ? KeyTotalCountGet(VK_RIGHT) : 0;
    const int32_t tabs = take & POLL_TAKE_TAB ? KeyCountGet(VK_TAB) : 0;
    // Two presses of Down and one of Tab give fores 3, while arrows and tab only record that they
    // came.
    in.backs = up + left + shiftTabs;
    in.fores = down + right + tabs;
    in.tab = tabs > 0;
    in.shiftTab = shiftTabs > 0;
    in.arrows =
        (up ? POLLDIR_UP : 0) | (down ? POLLDIR_DOWN : 0) | (left ? POLLDIR_LEFT : 0) | (right ? POLLDIR_RIGHT : 0);
  } else {
    if (take & POLL_TAKE_TAB) {
      // A plain Tab's read clears the key's Shift count too: one of the two.
      in.tab = KeyCountGet(VK_TAB) > 0;
      in.shiftTab = !in.tab && KeyShiftCountGet(VK_TAB) > 0;
    }
    if (upDown)
      in.arrows |= (KeyTotalCountGet(VK_UP) ? POLLDIR_UP : 0) | (KeyTotalCountGet(VK_DOWN) ? POLLDIR_DOWN : 0);
    if (leftRight)
      in.arrows |= (KeyTotalCountGet(VK_LEFT) ? POLLDIR_LEFT : 0) | (KeyTotalCountGet(VK_RIGHT) ? POLLDIR_RIGHT : 0);
  }
  if (take & POLL_TAKE_ENTER) {
    // By counts, a press of Space leaves Enter's count unread. By marks, the single | reads both
    // keys, so neither mark stays behind.
    if (keyCounts)
      in.enter = KeyTotalCountGet(VK_SPACE) > 0 || KeyTotalCountGet(VK_RETURN) > 0;
    else
      in.enter = (KeyTrigGet(VK_RETURN) | KeyTrigGet(VK_SPACE)) != 0;
  }
  if (take & POLL_TAKE_PAGES) {
    in.pageUp = KeyTrigGet(VK_PRIOR) != 0;
    in.pageDown = KeyTrigGet(VK_NEXT) != 0;
    in.home = KeyTrigGet(VK_HOME) != 0;
    in.end = KeyTrigGet(VK_END) != 0;
  }
  for (size_t i = 0; i < c.extraKeys.size() && i < 32; ++i)
    if (KeyTrigGet(c.extraKeys[i])) in.extra |= 1u << i;
  return in;
}
// The order of the blocks is the priority: pointer, Tab, wheel, arrows, extra keys, then navigate.
// keyMoved reports that a key or wheel rule applied, even when the candidate came out unchanged.
int32_t PollHotTarget(const PollControls& c, const PollState& st, const PollInput& in, bool* keyMoved) {
  if (c.arrowPolicy == PollArrows::Step && in.arrows) {
    // Clearing arrows ends the recursion after one level. It also means that navigate sees these
    // moves as Tab or Shift+Tab.
    PollInput stepped = in;
    stepped.tab = in.tab || (in.arrows & (POLLDIR_RIGHT | POLLDIR_DOWN));
    stepped.shiftTab = !stepped.tab && (in.shiftTab || (in.arrows & (POLLDIR_LEFT | POLLDIR_UP)));
    stepped.arrows = 0;
    return PollHotTarget(c, st, stepped, keyMoved);
  }
  auto isButton = [&](int32_t b) { return b >= 0 && b < c.buttons && c.usable[b]; };
  const int32_t hot = st.hot;
  int32_t cand = in.moved ? in.under : hot;
  bool key = false;
  // The next usable button after the hot one (step 1) or before it (-1),
  // from either end when no button is hot; -1 past the end.
  auto stepFrom = [&](int32_t step) {
    // A hot area beyond the buttons counts as no button, so stepping starts from an end. With four
    // buttons, 1 hot and 2 unusable, Tab gives 3 and the next Tab gives -1.
    const bool onButton = hot >= 0 && hot < c.buttons;
    for (int32_t b = onButton ? hot + step : (step > 0 ? 0 : c.buttons - 1); b >= 0 && b < c.buttons; b += step)
      if (isButton(b)) return b;
    return -1;
  };
  if (in.tab || in.shiftTab) {
    cand = stepFrom(in.tab ? 1 : -1);
    key = true;
  }
  if (in.wheel && c.wheelPolicy == PollWheel::Step) {
    const int32_t b = stepFrom(in.wheel > 0 ? -1 : 1);
    cand = b >= 0 ? b : hot;
    key = true;
  }
  if (in.arrows && c.nav) {
    const PollNavGroup all{0, c.buttons};
    const std::span<const PollNavGroup> groups = c.groups.empty() ? std::span(&all, 1) : c.groups;
    for (const PollNavGroup& g : groups) {
      // The first group that accepts a pressed arrow settles the move, even if it finds no button;
      // later groups are not tried.
      const int32_t dir = in.arrows & g.dirs;
      if (!dir) continue;
      // The search runs on indices within the group. With first 4 and count 3, hot 5 becomes 1,
      // and a result of 2 becomes control 6.
      const int32_t cur = hot >= g.first && hot < g.first + g.count && c.usable[hot] ? hot - g.first : -1;
      const int32_t f = PollNearestFind(cur, dir, g.count, c.usable + g.first, c.nav + g.first);
      cand = f >= 0 ? f + g.first : c.arrowPolicy == PollArrows::NearestOrNone ? -1 : hot;
      key = true;
      break;
    }
  }
  for (size_t i = 0; i < c.extraHot.size() && i < 32; ++i)
    if (((in.extra >> i) & 1u) != 0 && c.extraHot[i] >= 0) {
      cand = c.extraHot[i];
      key = true;
      break;
    }
  if (c.navigate) {
    const int32_t moved = c.navigate(in, cand);
    if (moved != POLL_NOT_HANDLED && moved != cand) {
      key = true;
      cand = moved;
    }
  }
  if (keyMoved) *keyMoved = key;
  return cand;
}

}  // namespace engine
