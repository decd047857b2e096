// What the loops that wait on buttons share: the input record one pass reads
// (the pointer, the click, Tab, the arrows, Enter, Space, Escape, the right
// click, the wheel and the page keys), the rule that turns it into the hot
// control, the nearest button in an arrow's direction, and the system sound
// slots such a loop plays.
//
// Scene thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "engine/rect.h"

namespace engine {

// The system sound slots (SysSEPlay) a button loop plays: a decision, a
// cancel, a control becoming hot and one stopping being hot (SYSSE_NONE:
// none, not played).
enum PollSound : int32_t { SYSSE_DECIDE = 0, SYSSE_CANCEL = 1, SYSSE_HOT = 2, SYSSE_UNHOT = 3, SYSSE_NONE = -1 };

// A button's navigation point, stage pixels.
struct PollPoint {
  int32_t x, y;
};

// Directions of the arrow keys (PollInput::arrows, PollNearestFind).
constexpr int32_t POLLDIR_UP = 1;
constexpr int32_t POLLDIR_DOWN = 2;
constexpr int32_t POLLDIR_LEFT = 4;
constexpr int32_t POLLDIR_RIGHT = 8;

// With a valid (enabled) current entry: the nearest other enabled entry lying
// in a pressed direction (first in order on ties); without one: the extreme
// entry of the first pressed direction (up, down, left, right). -1 none.
int32_t PollNearestFind(int32_t current, int32_t directions, int32_t count, const uint8_t* enabled,
                        const PollPoint* points);

// One group of buttons the arrow keys move within (by PollNearestFind over
// their points): buttons first .. first + count - 1, for the arrows in dirs.
struct PollNavGroup {
  int32_t first = 0, count = 0;
  int32_t dirs = POLLDIR_UP | POLLDIR_DOWN | POLLDIR_LEFT | POLLDIR_RIGHT;
};

struct PollInput;

// What the arrow keys do to the hot control.
enum class PollArrows : uint8_t {
  // To the nearest usable button in their direction (by the nav points, in
  // the groups); the hot one stays when there is none.
  Nearest,
  // The same, leaving none hot when there is none.
  NearestOrNone,
  // Like Tab: Right and Down to the next usable button, Left and Up to the
  // previous one (Tab's way wins when both come); nav unused.
  Step,
};

// What a wheel notch does to the hot control.
enum class PollWheel : uint8_t {
  Read,  // nothing: it is only read (PollInput::wheel) for the loop's own use
  Step,  // like Shift+Tab (up) and Tab (down), the hot button staying at either end
};

// What a loop's navigate gives back when it leaves the candidate as it is.
constexpr int32_t POLL_NOT_HANDLED = INT32_MIN;

// What PollInputRead takes from the input; what it does not take it leaves
// to another reader. A modal screen takes everything. The message window's
// buttons are polled inside the text's own click wait, which ends on a click,
// Enter or Space and hides the text on a right click: they take only what
// they act on, and only look at the click (the latch stays set).
enum PollTake : uint32_t {
  POLL_TAKE_CLICK = 1u << 0,  // the left click (else looked at, left in its latch)
  POLL_TAKE_ESCAPE = 1u << 1,
  POLL_TAKE_ENTER = 1u << 2,  // Enter and Space
  POLL_TAKE_TAB = 1u << 3,    // Tab and Shift+Tab
  POLL_TAKE_WHEEL = 1u << 4,
  POLL_TAKE_PAGES = 1u << 5,      // Page Up, Page Down, Home and End
  POLL_TAKE_UPDOWN = 1u << 6,     // the Up and Down arrows
  POLL_TAKE_LEFTRIGHT = 1u << 7,  // the Left and Right arrows
  POLL_TAKE_RCLICK = 1u << 8,     // the right click
  POLL_TAKE_CANCEL = POLL_TAKE_ESCAPE | POLL_TAKE_RCLICK,
  POLL_TAKE_MOVES = POLL_TAKE_TAB | POLL_TAKE_UPDOWN | POLL_TAKE_LEFTRIGHT,
  POLL_TAKE_ALL = 0x1FFu,
  // How the keys are read. Enter, Space and Escape by their presses (with or
  // without Shift; Space first, then Enter only without one) instead of
  // their key-down marks: the scenario's rectangle select.
  POLL_READ_KEY_COUNTS = 1u << 16,
  // The presses of the arrows and Tab counted into backs and fores (Shift+Tab
  // read before Tab): the message choice, which moves a row per press.
  POLL_READ_MOVE_COUNTS = 1u << 17,
};

// A loop's controls: `areas` hit rectangles for the mouse, of which the
// first `buttons` are also reached by Tab and Shift+Tab (in order) and the
// arrows (by their nav points, in the groups; none given: one group of all
// buttons and all arrows).
struct PollControls {
  const Rect* hit = nullptr;
  int32_t areas = 0;
  const uint8_t* usable = nullptr;  // per area; the loop changes it between pages
  int32_t buttons = 0;
  const PollPoint* nav = nullptr;
  std::span<const PollNavGroup> groups;
  // Keys read into PollInput::extra (bit i: extraKeys[i] went down), e.g.
  // the quiz's Z and X.
  std::span<const int> extraKeys;
  // What the read takes (POLL_TAKE_*).
  uint32_t take = POLL_TAKE_ALL;
  PollArrows arrowPolicy = PollArrows::Nearest;
  // Per area (or none): the loop's own keys may make it hot though it is
  // not usable, and a new page leaves it hot (the mouse, Tab and Enter still
  // pass it by).
  const uint8_t* keyHot = nullptr;
  // The loop's own key moves, after the common ones: from the candidate to
  // the control the keys make hot (a change counts as a key move), or
  // POLL_NOT_HANDLED. Empty: the candidate.
  std::function<int32_t(const PollInput& in, int32_t cand)> navigate;
  PollWheel wheelPolicy = PollWheel::Read;
  // The area extra key i makes hot (-1: none), as a key move; the first key
  // down wins. Empty: the extra keys leave the hot control alone.
  std::span<const int32_t> extraHot;
};

// Everything a loop reacts to, read once at the start of a pass. The click
// and the right click are taken from their latches, the keys and the wheel
// consumed, so no other reader sees them.
struct PollInput {
  int32_t x = -1, y = -1;  // the pointer, stage coordinates
  bool moved = false;      // since the last pass
  int32_t under = -1;      // the usable area under the pointer, -1 none
  bool click = false;      // a left click
  int32_t wheel = 0;       // notches, positive turned up
  bool tab = false, shiftTab = false;
  int32_t arrows = 0;       // POLLDIR_* of the arrow keys that went down
  bool enter = false;       // Enter or Space went down
  bool cancel = false;      // Escape or a right click
  bool rightClick = false;  // the cancel came with a right click
  // With POLL_READ_MOVE_COUNTS: the presses of Up, Left and Shift+Tab, and of
  // Down, Right and Tab.
  int32_t backs = 0, fores = 0;
  bool pageUp = false, pageDown = false, home = false, end = false;
  uint32_t extra = 0;
  // Some key, click or wheel notch came (the pointer alone is not input).
  bool Any() const {
    return click || wheel || tab || shiftTab || arrows || enter || cancel || pageUp || pageDown || home || end || extra;
  }
};

// The loop's view of its controls: the hot control, the pointer's last
// place, what the last pass decided.
struct PollState {
  int32_t hot = -1;
  int32_t lastX = -1, lastY = -1;
  bool keyDriven = false;  // the last activation or cancel came from a key
  // No control hot and the pointer's place forgotten (after a sub-screen).
  void Forget() {
    hot = -1;
    lastX = lastY = -1;
  }
};

// Reads one pass's input over the controls (updates lastX and lastY).
PollInput PollInputRead(const PollControls& c, PollState& st);
// The control the input makes hot: the one under the pointer when it moved,
// Tab and Shift+Tab to the next or previous usable button, an arrow to the
// nearest usable button of its group (the hot one stays when there is none,
// unless the policy says none), an extra key to its area; else the hot one.
int32_t PollHotTarget(const PollControls& c, const PollState& st, const PollInput& in, bool* keyMoved);

}  // namespace engine
