// The dialog model: templates, running dialogs and their controls.
#include "platform/dialog.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/signal.h"

namespace plat {
namespace {

// Keeps dialogs and their controls as data in maps keyed by handle; a back end shows them and
// feeds them input through the functions here. A run builds a dialog and its controls from a
// template, sends WM_INITDIALOG, hands the handle to the back end's runner, sends WM_DESTROY and
// then erases it all. Keys reach a control's procedure through ControlSend, change its state and
// are reported to the dialog's procedure through DialogSend. One recursive lock guards the shared
// maps and is released before dialog and control procedures are called. Changes to a control are
// counted, so a mirror of it can tell when to update.
struct Control {
  Hwnd handle = 0;
  Hwnd dialog = 0;
  ControlTemplate t;
  std::string text;
  WinRect rect;  // client coordinates of the dialog
  bool visible = true, enabled = true;
  int32_t check = 0;
  int32_t rangeMin = 0, rangeMax = 100, page = 1, pos = 0;
  std::vector<std::string> items;
  int32_t sel = -1;
  bool scrolledToEnd = false;
  int32_t base = 10;               // up-down
  std::vector<UpDownAccel> accel;  // up-down
  uint32_t heldSince = 0;          // up-down: tick of the first press of a held arrow
  uint32_t redraws = 0;            // owner-drawn: repaints asked for
  uint32_t changes = 0;            // changes of what the control shows
  WindowProc proc = ControlDefaultProc;
};

// Stores a value of a control, counting a change when it differs.
template <typename T, typename V>
void Store(Control& c, T& field, V&& value) {
  // Writing an equal value leaves the counter alone. A setter that stores several fields, such as
  // ControlRangeSet, can add more than one, so compare the counter for movement, not for its
  // amount.
  if (field == value) return;
  field = std::forward<V>(value);
  ++c.changes;
}

// The increment of a held up-down arrow after `ms` of holding.
int32_t UpDownStep(const Control& c, uint32_t ms) {
  if (c.accel.empty()) return 1;
  uint64_t at = 0;
  // The first step applies from the press itself; its seconds are not read.
  int32_t step = static_cast<int32_t>(c.accel[0].step);
  for (size_t i = 1; i < c.accel.size(); ++i) {
    // The seconds add up from entry to entry. With {0,1}, {2,5}, {3,20} the step 5 starts at 2000
    // ms and 20 at 5000 ms, so 4000 ms of holding gives 5. The sum is 64-bit because seconds times
    // 1000 can exceed 32 bits.
    at += uint64_t{c.accel[i].seconds} * 1000;
    if (ms < at) break;
    step = static_cast<int32_t>(c.accel[i].step);
  }
  // A step of 0, or one that turns negative in the cast, still moves the position by one.
  return std::max(step, 1);
}

// The state of one running dialog. It holds its controls as handles into g_controls, in template
// order, and its own copy of the template, so later changes to the registered templates do not
// reach it.
struct Dialog {
  Hwnd handle = 0;
  Hwnd parent = 0;
  DialogTemplate t;
  WindowProc proc = nullptr;
  WinRect rect;  // screen
  std::vector<Hwnd> controls;
  // Timer id to interval in milliseconds. This is only the record; nothing here fires the timers.
  std::map<uint32_t, uint32_t> timers;
  Hwnd focus = 0;
  // Once this is set the result is fixed, but the dialog stays in the maps until DialogRunHere
  // takes it down.
  bool ended = false;
  intptr_t result = 0;
};

// Recursive because some functions call others that lock again while holding it, as
// ControlStateGet does with WindowRectGet.
std::recursive_mutex g_lock;
std::map<int32_t, DialogTemplate> g_templates;
std::map<Hwnd, std::unique_ptr<Dialog>> g_dialogs;
std::map<Hwnd, std::unique_ptr<Control>> g_controls;
// Handles in the order the dialogs were opened, so a nested run comes after its owner.
std::vector<Hwnd> g_open;
// Dialogs and controls draw from this one counter, so a handle never names one of each. It is
// raised before use and DialogReset does not rewind it.
Hwnd g_nextHandle = 0x7D0000;

using Guard = std::lock_guard<std::recursive_mutex>;

// The caller must hold g_lock, and the pointer is good only until the entry is erased. Look the
// handle up again after any call to a procedure.
Dialog* DialogGet(Hwnd h) {
  auto it = g_dialogs.find(h);
  return it == g_dialogs.end() ? nullptr : it->second.get();
}
Control* ControlGet(Hwnd h) {
  auto it = g_controls.find(h);
  return it == g_controls.end() ? nullptr : it->second.get();
}
Control* ItemGet(Hwnd dlg, int32_t id) {
  Dialog* d = DialogGet(dlg);
  // Several unaddressed controls, such as labels, can share the ids 0 and -1, so a lookup by them
  // would not name a particular one.
  if (!d || id == 0 || id == -1) return nullptr;
  for (Hwnd h : d->controls) {
    Control* c = ControlGet(h);
    // When an id occurs twice, the first control in template order wins.
    if (c && c->t.id == id) return c;
  }
  return nullptr;
}

// Guards the range, page and position setters. The TBM_* messages in ControlDefaultProc do not ask
// it.
bool HasRange(const Control& c) {
  return c.t.kind == ControlKind::Trackbar || c.t.kind == ControlKind::ScrollBar || c.t.kind == ControlKind::UpDown;
}

// The text cut to size - 1 bytes on a character boundary.
bool SjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Walks from the start because the second byte of a double-byte character may itself look like a
// lead byte, so a boundary cannot be found by looking back from the cut. Size includes a
// terminator: for three double-byte characters, size 5 keeps 4 bytes, and size 4 leaves room for 3
// but keeps 2.
std::string CutText(const std::string& s, size_t size) {
  // Size 0 means no limit.
  if (size == 0 || s.size() < size) return s;
  size_t keep = 0;
  while (keep < s.size()) {
    size_t n = SjisLead(static_cast<unsigned char>(s[keep])) ? 2 : 1;
    if (keep + n > size - 1) break;
    keep += n;
  }
  return s.substr(0, keep);
}

// The trackbar's reaction to a key: the new position and the scroll code.
bool TrackbarKey(Control& c, uint32_t vk, uint32_t& code) {
  int32_t p = c.pos;
  switch (vk) {
    case VKEY_LEFT:
    case VKEY_UP:
      p -= 1;
      code = SB_CODE_LINEUP;
      break;
    case VKEY_RIGHT:
    case VKEY_DOWN:
      p += 1;
      code = SB_CODE_LINEDOWN;
      break;
    case VKEY_PRIOR:
      // A page size of 0 still moves by one.
      p -= std::max(c.page, 1);
      code = SB_CODE_PAGEUP;
      break;
    case VKEY_NEXT:
      p += std::max(c.page, 1);
      code = SB_CODE_PAGEDOWN;
      break;
    case VKEY_HOME:
      p = c.rangeMin;
      code = SB_CODE_TOP;
      break;
    case VKEY_END:
      p = c.rangeMax;
      code = SB_CODE_BOTTOM;
      break;
    default:
      return false;
  }
  // At position 95 with page 10 and range 0 to 100, Page Down gives 105 and ends at 100.
  c.pos = std::clamp(p, c.rangeMin, c.rangeMax);
  return true;
}

}  // namespace

// --- Templates ---------------------------------------------------------------

void DialogTemplateAdd(const DialogTemplate& t) {
  Guard g(g_lock);
  g_templates[t.id] = t;
}

bool DialogTemplateFind(int32_t id, DialogTemplate& out) {
  Guard g(g_lock);
  auto it = g_templates.find(id);
  if (it == g_templates.end()) return false;
  out = it->second;
  return true;
}

void DialogTemplateRemove(int32_t id) {
  Guard g(g_lock);
  g_templates.erase(id);
}

int32_t DisplayDpi(Hwnd wnd) {
  auto fn = BackendGet().dialog.dpi;
  int32_t dpi = fn ? fn(wnd) : 96;
  // A missing hook and a reading of zero or less both end up as 96.
  return dpi > 0 ? dpi : 96;
}

int32_t DialogScale::Apply(int32_t v) const {
  int64_t n = int64_t{v} * fontPixels;
  int64_t half = kDialogDesignPixels / 2;
  // Rounds to nearest by adding half the divisor before dividing. Division truncates toward zero,
  // so a negative value is negated, rounded and negated back: with a 16 pixel font, 10 becomes 166
  // / 12 = 13 and -10 becomes -13.
  return static_cast<int32_t>(n >= 0 ? (n + half) / kDialogDesignPixels : -((-n + half) / kDialogDesignPixels));
}

DialogScale DialogScaleFor(int32_t pointSize, int32_t dpi) {
  if (dpi <= 0) dpi = 96;
  DialogScale s;
  // Adding 36, half of 72, rounds to nearest: 9 points at 96 dpi give (864 + 36) / 72 = 12.
  s.fontPixels = std::max<int32_t>(1, static_cast<int32_t>((int64_t{std::max(pointSize, 1)} * dpi + 36) / 72));
  return s;
}

// --- Running -------------------------------------------------------------------

namespace {
intptr_t DialogRunHere(const DialogTemplate& t, Hwnd parent, WindowProc proc, intptr_t param);
}  // namespace

// Dialogs belong to the main thread: another thread's dialog is run there, as
// its message boxes are, and the caller waits for the result.
intptr_t DialogRun(const DialogTemplate& t, Hwnd parent, WindowProc proc, intptr_t param) {
  if (IsMainThread()) return DialogRunHere(t, parent, proc, param);
  intptr_t result = 0;
  // The lambda works on this frame's variables by reference, so the call has to wait for it to
  // finish. When it could not be run the result is 0.
  if (!MainRun([&] { result = DialogRunHere(t, parent, proc, param); }, true)) return 0;
  return result;
}

namespace {
// The lock is taken for each short step and dropped around the procedure and the runner, which may
// call back in or open nested dialogs. For that reason the dialog is looked up again by handle
// after each of them instead of keeping a pointer.
intptr_t DialogRunHere(const DialogTemplate& t, Hwnd parent, WindowProc proc, intptr_t param) {
  Hwnd h;
  auto runner = BackendGet().dialog.run;
  auto rectFn = BackendGet().dialog.windowRect;
  Hwnd firstFocus = 0;
  {
    Guard g(g_lock);
    auto d = std::make_unique<Dialog>();
    h = d->handle = ++g_nextHandle;
    d->parent = parent;
    d->t = t;
    d->proc = proc;
    // Centred over the owner, as a dialog box of the original platform opens.
    WinRect pr;
    bool owned = false;
    // An owner that is itself a dialog is placed by the model; only another window's rectangle is
    // asked of the back end.
    if (Dialog* pd = DialogGet(parent)) {
      pr = pd->rect;
      owned = true;
    } else if (parent && rectFn && rectFn(parent, pr)) {
      owned = true;
    }
    int32_t x = 0, y = 0;
    if (owned) {
      // An owner at left 100 and 800 wide puts a 300 wide dialog at 100 + 250 = 350. A dialog
      // larger than its owner hangs over on both sides.
      x = pr.left + (pr.Width() - t.width) / 2;
      y = pr.top + (pr.Height() - t.height) / 2;
    }
    d->rect = {x, y, x + t.width, y + t.height};
    for (const ControlTemplate& ct : t.controls) {
      auto c = std::make_unique<Control>();
      c->handle = ++g_nextHandle;
      c->dialog = h;
      c->t = ct;
      // CutText counts a terminator in its size, hence the limit plus one.
      c->text = ct.textLimit > 0 ? CutText(ct.text, static_cast<size_t>(ct.textLimit) + 1) : ct.text;
      c->rect = {ct.x, ct.y, ct.x + ct.w, ct.y + ct.h};
      // Focus starts on the first button or edit in template order, and stays 0 when there is
      // neither.
      if (!firstFocus && (ct.kind == ControlKind::Button || ct.kind == ControlKind::Edit)) firstFocus = c->handle;
      d->controls.push_back(c->handle);
      g_controls[c->handle] = std::move(c);
    }
    d->focus = firstFocus;
    // The dialog and its controls must be in the maps before WM_INITDIALOG, or the procedure could
    // not find its own items.
    g_dialogs[h] = std::move(d);
    g_open.push_back(h);
  }
  WinRect placed;
  {
    Guard g(g_lock);
    // Remembers the rectangle as first placed, to tell afterwards whether the procedure moved or
    // only resized the dialog.
    placed = DialogGet(h)->rect;
  }
  // The answer is not used: a procedure that wants another control focused calls FocusSet.
  if (proc) proc(h, WM_INITDIALOG, firstFocus, param);
  {
    // A procedure that resized its dialog without placing it (the Volume
    // dialog cut short) still opens centred over the owner.
    Guard g(g_lock);
    Dialog* d = DialogGet(h);
    if (d && parent && d->rect.left == placed.left && d->rect.top == placed.top && !(d->rect == placed)) {
      int32_t cx = placed.left + placed.Width() / 2, cy = placed.top + placed.Height() / 2;
      int32_t w = d->rect.Width(), hh = d->rect.Height();
      // A dialog placed from 100 to 500 has its centre at 300; cut to a width of 250 it runs from
      // 175 to 425. Adding the full width to the left edge keeps odd sizes exact.
      d->rect = {cx - w / 2, cy - hh / 2, cx - w / 2 + w, cy - hh / 2 + hh};
    }
  }
  if (runner && !SignalQuitReceived()) {
    runner(h);
  } else {
    DialogCancel(h);
  }
  DialogEnd(h, 0);  // no effect once ended: a runner that gave up ends with 0
  // Sent while the dialog and controls still exist, so the procedure can still read their state.
  if (proc) proc(h, WM_DESTROY, 0, 0);
  intptr_t result = 0;
  {
    Guard g(g_lock);
    Dialog* d = DialogGet(h);
    // The entry can be gone already if DialogReset ran in the meantime; the result is then 0.
    if (d) {
      result = d->ended ? d->result : 0;
      // The controls go first because the list of their handles lives in the dialog.
      for (Hwnd c : d->controls) g_controls.erase(c);
      g_dialogs.erase(h);
    }
    g_open.erase(std::remove(g_open.begin(), g_open.end(), h), g_open.end());
  }
  return result;
}
}  // namespace

bool DialogEnd(Hwnd dlg, intptr_t result) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  if (!d) return false;
  // The first result wins: a later call still returns true but changes nothing. Clearing the
  // timers here, together with the check in DialogTimerSet, leaves an ended dialog without any.
  if (!d->ended) {
    d->ended = true;
    d->result = result;
    d->timers.clear();
  }
  return true;
}

bool DialogEnded(Hwnd dlg) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  // An unknown handle counts as ended, so a loop waiting on this also stops once the dialog is
  // gone.
  return !d || d->ended;
}

void DialogCancel(Hwnd dlg) {
  // The click is sent even when the template has no Cancel button; lParam is then 0.
  if (!DialogEnded(dlg)) DialogSend(dlg, WM_COMMAND, MakeLong(IDCANCEL, BN_CLICKED), DialogItem(dlg, IDCANCEL));
  if (!DialogEnded(dlg)) DialogEnd(dlg, 0);
}

intptr_t DialogResult(Hwnd dlg) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  return d && d->ended ? d->result : 0;
}

Hwnd DialogParent(Hwnd dlg) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  return d ? d->parent : 0;
}

bool IsDialog(Hwnd wnd) {
  Guard g(g_lock);
  return DialogGet(wnd) != nullptr;
}

std::vector<Hwnd> DialogsOpen() {
  Guard g(g_lock);
  return g_open;
}

bool DialogTemplateOf(Hwnd dlg, DialogTemplate& out) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  if (!d) return false;
  out = d->t;
  return true;
}

intptr_t DialogSend(Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  WindowProc proc;
  {
    Guard g(g_lock);
    Dialog* d = DialogGet(dlg);
    if (!d || !d->proc) return 0;
    // The pointer is copied under the lock and called after its release, so the procedure may take
    // its time or call back in.
    proc = d->proc;
  }
  return proc(dlg, msg, wParam, lParam);
}

bool DialogTimerSet(Hwnd dlg, uint32_t id, uint32_t ms) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  if (!d || d->ended) return false;
  // At least 1, because DialogTimerInterval answers 0 for no timer. Setting a known id replaces
  // its interval.
  d->timers[id] = std::max<uint32_t>(ms, 1);
  return true;
}

bool DialogTimerKill(Hwnd dlg, uint32_t id) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  return d && d->timers.erase(id) > 0;
}

uint32_t DialogTimerInterval(Hwnd dlg, uint32_t id) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  if (!d) return 0;
  auto it = d->timers.find(id);
  return it == d->timers.end() ? 0 : it->second;
}

// --- Controls --------------------------------------------------------------------

Hwnd DialogItem(Hwnd dlg, int32_t id) {
  Guard g(g_lock);
  Control* c = ItemGet(dlg, id);
  return c ? c->handle : 0;
}

std::vector<Hwnd> DialogControls(Hwnd dlg) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  return d ? d->controls : std::vector<Hwnd>{};
}

int32_t ControlId(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c ? c->t.id : 0;
}

Hwnd ControlDialog(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c ? c->dialog : 0;
}

bool ControlKindGet(Hwnd ctl, ControlKind& out) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c) return false;
  out = c->t.kind;
  return true;
}

WindowProc ControlProcSet(Hwnd ctl, WindowProc proc) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c) return nullptr;
  WindowProc old = c->proc;
  // Null puts the default back, so a known control always has a procedure to call.
  c->proc = proc ? proc : ControlDefaultProc;
  return old;
}

WindowProc ControlProcGet(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c ? c->proc : nullptr;
}

// State changes under the lock, while a report to the dialog is only noted and sent after the
// release. Messages that return from inside the switch, such as TBM_SETPOS, tell the dialog
// nothing.
intptr_t ControlDefaultProc(Hwnd ctl, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  Hwnd dlg = 0;
  uint32_t notifyMsg = 0;
  intptr_t notifyW = 0;
  {
    Guard g(g_lock);
    Control* c = ControlGet(ctl);
    if (!c) return 0;
    switch (msg) {
      case TBM_GETPOS:
        return c->pos;
      case TBM_GETRANGEMIN:
        return c->rangeMin;
      case TBM_GETRANGEMAX:
        return c->rangeMax;
      case TBM_SETPOS:
        Store(*c, c->pos, std::clamp(static_cast<int32_t>(lParam), c->rangeMin, c->rangeMax));
        return 0;
      case TBM_SETRANGE: {
        // The casts restore the sign of 16-bit limits: a low word of 0xFFF6 becomes -10, not
        // 65526. Wider ranges need ControlRangeSet.
        int32_t lo = static_cast<int16_t>(LoWord(lParam)), hi = static_cast<int16_t>(HiWord(lParam));
        // A reversed range is refused before anything is stored, since std::clamp needs its low
        // bound not above the high one.
        if (hi < lo) return 0;
        Store(*c, c->rangeMin, lo);
        Store(*c, c->rangeMax, hi);
        Store(*c, c->pos, std::clamp(c->pos, lo, hi));
        return 0;
      }
      case TBM_SETPAGESIZE: {
        int32_t old = c->page;
        Store(*c, c->page, static_cast<int32_t>(lParam));
        return old;
      }
      case WM_KEYDOWN: {
        uint32_t code = 0;
        if (c->t.kind == ControlKind::UpDown && c->enabled) {
          if (wParam != VKEY_UP && wParam != VKEY_DOWN) return 0;
          // Bit 30 of lParam: the key was already down (a repeat of a held key).
          const uint32_t now = TickCount();
          // A fresh press restarts the clock, so its own step is that of 0 ms; repeats keep the
          // old start and grow into the later steps.
          if (!(static_cast<uint32_t>(lParam) & (1u << 30))) c->heldSince = now;
          // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100
          // is 512 ms.
          const int64_t step = UpDownStep(*c, now - c->heldSince);
          // The sum is taken in 64 bits, so a large step near the limits cannot overflow before it
          // is clamped.
          Store(*c, c->pos,
                static_cast<int32_t>(
                    std::clamp<int64_t>(c->pos + (wParam == VKEY_UP ? step : -step), c->rangeMin, c->rangeMax)));
          dlg = c->dialog;
          notifyMsg = WM_VSCROLL;
          // Only the low 16 bits of the position fit here: 70000 arrives as 4464. ControlPos gives
          // the whole value.
          notifyW = MakeLong(SB_THUMBPOSITION, static_cast<uint32_t>(c->pos));
          break;
        }
        if (c->t.kind != ControlKind::Trackbar || !c->enabled) return 0;
        const int32_t before = c->pos;
        if (!TrackbarKey(*c, static_cast<uint32_t>(wParam), code)) return 0;
        // TrackbarKey writes the position directly, not through Store, so the change is counted
        // here.
        if (c->pos != before) ++c->changes;
        dlg = c->dialog;
        notifyMsg = c->t.vertical ? WM_VSCROLL : WM_HSCROLL;
        // The position word is 0 for these codes. The new position is already stored, so the
        // dialog's procedure can read it from the control.
        notifyW = MakeLong(code, 0);
        break;
      }
      case WM_KEYUP:
        if (c->t.kind != ControlKind::Trackbar) return 0;
        dlg = c->dialog;
        notifyMsg = c->t.vertical ? WM_VSCROLL : WM_HSCROLL;
        notifyW = MakeLong(SB_ENDSCROLL, 0);
        break;
      default:
        return 0;
    }
  }
  // Reached only by the key messages that left the switch with a report to send.
  DialogSend(dlg, notifyMsg, notifyW, ctl);
  return 0;
}

intptr_t ControlSend(Hwnd ctl, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  WindowProc proc = ControlProcGet(ctl);
  // Called without the lock, so a replacement procedure can call the previous one or the functions
  // here.
  return proc ? proc(ctl, msg, wParam, lParam) : 0;
}

bool ControlTextSet(Hwnd ctl, const std::string& text) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c) return false;
  Store(*c, c->text, c->t.textLimit > 0 ? CutText(text, static_cast<size_t>(c->t.textLimit) + 1) : text);
  // Setting a text clears the mark even when the text is the same as before.
  Store(*c, c->scrolledToEnd, false);
  return true;
}

std::string ControlText(Hwnd ctl, size_t maxBytes) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c ? CutText(c->text, maxBytes) : std::string();
}

bool DialogItemTextSet(Hwnd dlg, int32_t id, const std::string& text) {
  return ControlTextSet(DialogItem(dlg, id), text);
}

std::string DialogItemText(Hwnd dlg, int32_t id, size_t maxBytes) { return ControlText(DialogItem(dlg, id), maxBytes); }

bool EditAppend(Hwnd ctl, const std::string& text) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c || c->t.kind != ControlKind::Edit) return false;
  // The cut applies to the joined text, so old text stays and the end of the new is lost: with a
  // limit of 10 and 8 single-byte characters held, appending 5 more keeps 2 of them.
  std::string s = c->text + text;
  Store(*c, c->text, c->t.textLimit > 0 ? CutText(s, static_cast<size_t>(c->t.textLimit) + 1) : s);
  Store(*c, c->scrolledToEnd, false);
  return true;
}

bool EditScrollToEnd(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c || c->t.kind != ControlKind::Edit) return false;
  Store(*c, c->scrolledToEnd, true);
  return true;
}

bool EditScrolledToEnd(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c && c->scrolledToEnd;
}

bool ControlRangeSet(Hwnd ctl, int32_t minimum, int32_t maximum) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c || !HasRange(*c) || maximum < minimum) return false;
  Store(*c, c->rangeMin, minimum);
  Store(*c, c->rangeMax, maximum);
  // Narrowing the range pulls the position along: 80 becomes 50 when the range shrinks to 0 to 50.
  Store(*c, c->pos, std::clamp(c->pos, minimum, maximum));
  return true;
}

bool ControlRange(Hwnd ctl, int32_t& minimum, int32_t& maximum) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c || !HasRange(*c)) return false;
  minimum = c->rangeMin;
  maximum = c->rangeMax;
  return true;
}

bool ControlPageSet(Hwnd ctl, int32_t page) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c || !HasRange(*c) || page < 0) return false;
  Store(*c, c->page, page);
  return true;
}

int32_t ControlPage(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c ? c->page : 0;
}

bool ControlPosSet(Hwnd ctl, int32_t pos) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c || !HasRange(*c)) return false;
  // A position outside the range is moved to the nearest end and still counts as success.
  Store(*c, c->pos, std::clamp(pos, c->rangeMin, c->rangeMax));
  return true;
}

int32_t ControlPos(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c ? c->pos : 0;
}

bool ButtonCheckSet(Hwnd dlg, int32_t id, int32_t state) {
  Guard g(g_lock);
  Control* c = ItemGet(dlg, id);
  if (!c || (c->t.kind != ControlKind::Check && c->t.kind != ControlKind::Radio)) return false;
  // Any state other than 0 is stored as 1. Other radio buttons are left as they are; RadioCheck is
  // what clears them.
  Store(*c, c->check, state ? 1 : 0);
  return true;
}

int32_t ButtonChecked(Hwnd dlg, int32_t id) {
  Guard g(g_lock);
  Control* c = ItemGet(dlg, id);
  return c ? c->check : 0;
}

bool RadioCheck(Hwnd dlg, int32_t first, int32_t last, int32_t id) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  if (!d) return false;
  for (Hwnd h : d->controls) {
    Control* c = ControlGet(h);
    // The choice goes by id alone, not by kind. With 10 to 12 and id 11, 11 is checked and 10 and
    // 12 are cleared; an id outside the range clears them all.
    if (c && c->t.id >= first && c->t.id <= last) Store(*c, c->check, c->t.id == id ? 1 : 0);
  }
  return true;
}

int32_t ListAdd(Hwnd ctl, const std::string& text) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c || (c->t.kind != ControlKind::ListBox && c->t.kind != ControlKind::Combo)) return -1;
  c->items.push_back(text);
  ++c->changes;
  return static_cast<int32_t>(c->items.size()) - 1;
}

bool ListClear(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c || (c->t.kind != ControlKind::ListBox && c->t.kind != ControlKind::Combo)) return false;
  // The items are not cleared through Store, so the change is counted by hand, and only if there
  // was something to clear.
  if (!c->items.empty()) ++c->changes;
  c->items.clear();
  // An old index would point at an item that no longer exists.
  Store(*c, c->sel, -1);
  return true;
}

std::vector<std::string> ListItems(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c ? c->items : std::vector<std::string>{};
}

bool ListSelSet(Hwnd ctl, int32_t index) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  // -1 clears the selection. A control without items accepts nothing else.
  if (!c || index < -1 || index >= static_cast<int32_t>(c->items.size())) return false;
  Store(*c, c->sel, index);
  return true;
}

int32_t ListSel(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c ? c->sel : -1;
}

bool ControlEnable(Hwnd ctl, bool on) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c) return false;
  Store(*c, c->enabled, on);
  return true;
}

bool ControlEnabled(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c && c->enabled;
}

bool ControlShow(Hwnd ctl, bool on) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c) return false;
  Store(*c, c->visible, on);
  return true;
}

bool ControlVisible(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c && c->visible;
}

bool FocusSet(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c) return false;
  // Only the record moves: no focus notification is sent and the change count stays.
  if (Dialog* d = DialogGet(c->dialog)) d->focus = ctl;
  return true;
}

Hwnd FocusGet(Hwnd dlg) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  return d ? d->focus : 0;
}

bool WindowRectGet(Hwnd wnd, WinRect& out) {
  auto fn = BackendGet().dialog.windowRect;
  {
    Guard g(g_lock);
    if (Dialog* d = DialogGet(wnd)) {
      out = d->rect;
      return true;
    }
    if (Control* c = ControlGet(wnd)) {
      Dialog* d = DialogGet(c->dialog);
      int32_t x = d ? d->rect.left : 0, y = d ? d->rect.top : 0;
      // Control rectangles are relative to the dialog: with the dialog at left 200, a control at
      // 16 is reported at 216.
      out = {c->rect.left + x, c->rect.top + y, c->rect.right + x, c->rect.bottom + y};
      return true;
    }
  }
  // Handles the model does not know go to the back end, after the lock is released.
  return fn && fn(wnd, out);
}

bool WindowPosSet(Hwnd wnd, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags) {
  Guard g(g_lock);
  WinRect* r = nullptr;
  Control* c = ControlGet(wnd);
  if (Dialog* d = DialogGet(wnd)) r = &d->rect;
  if (c) r = &c->rect;
  if (!r) return false;
  // Without SWP_NOSIZE a negative size becomes 0. Flags other than the size and move ones have no
  // effect here.
  int32_t nw = (flags & SWP_NOSIZE) ? r->Width() : std::max(w, 0);
  int32_t nh = (flags & SWP_NOSIZE) ? r->Height() : std::max(h, 0);
  int32_t nx = (flags & SWP_NOMOVE) ? r->left : x;
  int32_t ny = (flags & SWP_NOMOVE) ? r->top : y;
  const WinRect placed{nx, ny, nx + nw, ny + nh};
  if (c) {
    // Only controls keep a change count, so a dialog's rectangle is assigned directly.
    Store(*c, *r, placed);
  } else {
    *r = placed;
  }
  return true;
}

bool DialogClientScreenRect(Hwnd dlg, WinRect& out) {
  Guard g(g_lock);
  Dialog* d = DialogGet(dlg);
  if (!d) return false;
  out = d->rect;
  return true;
}

bool UpDownBaseSet(Hwnd ctl, int32_t base) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c || c->t.kind != ControlKind::UpDown || (base != 10 && base != 16)) return false;
  Store(*c, c->base, base);
  return true;
}

int32_t UpDownBase(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c && c->t.kind == ControlKind::UpDown ? c->base : 0;
}

bool UpDownAccelSet(Hwnd ctl, const std::vector<UpDownAccel>& steps) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c || c->t.kind != ControlKind::UpDown) return false;
  c->accel = steps;
  // UpDownAccel has no comparison, so Store cannot be used and setting the same steps again counts
  // as well.
  ++c->changes;
  return true;
}

std::vector<UpDownAccel> UpDownAccelGet(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c && c->t.kind == ControlKind::UpDown ? c->accel : std::vector<UpDownAccel>{};
}

bool ControlStateGet(Hwnd ctl, ControlState& out) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c) return false;
  out.base = c->base;
  out.accel = c->accel;
  out.id = c->t.id;
  out.kind = c->t.kind;
  out.text = c->text;
  // Locks again and turns the rectangle into screen coordinates.
  WindowRectGet(ctl, out.rect);
  out.visible = c->visible;
  out.enabled = c->enabled;
  out.check = c->check;
  out.rangeMin = c->rangeMin;
  out.rangeMax = c->rangeMax;
  out.page = c->page;
  out.pos = c->pos;
  out.items = c->items;
  out.sel = c->sel;
  // The flag counts for statics only, the same test ControlPaint makes.
  out.ownerDraw = c->t.ownerDraw && c->t.kind == ControlKind::Static;
  out.changes = c->changes;
  return true;
}

intptr_t ControlPaint(Hwnd ctl, DrawContext& dc) {
  DrawItem item;
  Hwnd dlg = 0;
  {
    Guard g(g_lock);
    Control* c = ControlGet(ctl);
    if (!c || !c->t.ownerDraw || c->t.kind != ControlKind::Static) return 0;
    Dialog* d = DialogGet(c->dialog);
    if (!d || d->ended) return 0;
    dlg = c->dialog;
    item.ctlId = c->t.id;
    item.item = ctl;
  }
  // Each pixel takes 3 bytes, so a 10 pixel wide picture needs at least 30 per row. Rows may be
  // padded beyond that.
  if (!dc.bits || dc.width <= 0 || dc.height <= 0 || dc.stride < dc.width * 3) return 0;
  item.dc = &dc;
  item.rcItem = {0, 0, dc.width, dc.height};
  // The item lives in this frame, so the procedure must not keep the pointer after it returns.
  return DialogSend(dlg, WM_DRAWITEM, item.ctlId, reinterpret_cast<intptr_t>(&item));
}

bool ControlRedraw(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  if (!c) return false;
  // Counted apart from the changes: asking for a repaint does not mark the control's state as
  // different.
  ++c->redraws;
  return true;
}

uint32_t ControlRedraws(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c ? c->redraws : 0;
}

uint32_t ControlChanges(Hwnd ctl) {
  Guard g(g_lock);
  Control* c = ControlGet(ctl);
  return c ? c->changes : 0;
}

std::vector<std::pair<std::string, std::string>> FileFilterPairs(const char* filter) {
  std::vector<std::pair<std::string, std::string>> out;
  // Bounded: a list without its closing empty string ends after 64 pairs.
  while (filter && *filter && out.size() < 64) {
    std::string name = filter;
    // Steps over the name and its terminator. A list holding "Text", "*.txt" and the closing empty
    // string gives one pair.
    filter += name.size() + 1;
    // A description without patterns is dropped and ends the list.
    if (!*filter) break;
    std::string patterns = filter;
    filter += patterns.size() + 1;
    out.emplace_back(std::move(name), std::move(patterns));
  }
  return out;
}

int32_t FileChooserRun(Hwnd owner, char* path, size_t pathSize, const char* initialName, const char* folder,
                       const char* defaultExt, const char* title, uint32_t, const char* filter) {
  if (!path || pathSize == 0) return 0;
  // Emptied first, so each failure below leaves an empty string in the caller's buffer.
  path[0] = 0;
  const auto fn = BackendGet().dialog.fileChoose;
  if (!fn) return 0;
  backend::FileChooserRequest req{owner,
                                  initialName ? initialName : "",
                                  folder ? folder : "",
                                  defaultExt ? defaultExt : "",
                                  title ? title : "",
                                  FileFilterPairs(filter)};
  std::string chosen;
  int32_t r = 0;
  // The chooser fills these locals by reference on the main thread. A call that did not run, an
  // answer other than 1 and an empty name all count as nothing chosen.
  if (!MainRun([&] { r = fn(req, chosen); }, true) || r != 1 || chosen.empty()) return 0;
  if (chosen.size() >= pathSize) return 0;  // a cut path would name another file
  // The terminator is copied too; the check above leaves room for it.
  std::memcpy(path, chosen.c_str(), chosen.size() + 1);
  return 1;
}

// Does not send WM_DESTROY to the dialogs it drops; their handles are simply unknown from here on.
void DialogReset() {
  Guard g(g_lock);
  g_templates.clear();
  g_dialogs.clear();
  g_controls.clear();
  g_open.clear();
}

}  // namespace plat
