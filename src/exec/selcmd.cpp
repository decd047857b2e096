/*
 * Runs the script's choice commands: selection among rectangles on the stage, text choices in a
 * message window or popup, the single-call popup, and the labels for click interrupts. The init
 * commands empty a list and record the script position that the retry commands jump back to; entry
 * commands then fill RectSel or TextSel, and a select command waits for the player and either puts
 * a result in the register or jumps to a label. Time limit, key mode and choice mask are set
 * beforehand and used up by the next select that takes them. A handler returning 1 lets the run go
 * on, 0 stops it.
 */
#include "exec/selcmd.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/cursor.h"
#include "engine/inputstate.h"
#include "engine/msgflow.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/poll.h"
#include "engine/rect.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "exec/args.h"
#include "exec/exstate.h"
#include "exec/operands.h"
#include "exec/report.h"
#include "exec/sprtcheck.h"
#include "exec/textextent.h"
#include "gfx/glyph.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/clock.h"

namespace exec {

namespace {

// The selections' start values: every slot and id empty (-1), no results.
RectSelectState RectSelectStart() {
  RectSelectState r;
  for (auto& id : r.ids) id = {SELKIND_NONE, -1};
  for (auto& it : r.items) it.id = -1;
  return r;
}
TextSelectList TextSelectStart() {
  TextSelectList t;
  t.values.fill(-1);
  return t;
}

}  // namespace

RectSelectState RectSel = RectSelectStart();
TextSelectList TextSel = TextSelectStart();

namespace {

constexpr int32_t kSiteEntryId = 2011, kSiteEntryFull = 2014, kSiteEntrySprt = 2019;
constexpr int32_t kSiteExtIndex = 2041;
constexpr int32_t kSiteKeyId = 2061, kSiteKeyValue = 2068;
constexpr int32_t kSiteTimeLimit = 2081, kSiteMode = 2091;
constexpr int32_t kSiteSelectInit = 2111, kSiteSelectNone = 2116, kSiteSelectId = 2182;
constexpr int32_t kSiteRetry = 2201;
constexpr int32_t kSiteHitInit = 2221, kSiteHitKind = 2224;
constexpr int32_t kSiteTextFull = 2261;
constexpr int32_t kSiteTextInit = 2281, kSiteTextWindow = 2285, kSiteTextChoice = 2293, kSiteTextPopup = 2297;
constexpr int32_t kSiteTextRetry = 2321;
constexpr int32_t kSitePopupCount = 2341, kSitePopupError = 2355;
constexpr int32_t kSiteSelTime = 2371;
constexpr int32_t kSiteInterrupt = 2401;

constexpr uint32_t kHighlightAttr = 0x90FFFFFF;  // hidden, XOR, white
constexpr size_t kHighlightLayer = 8;
constexpr uint32_t kPopupKind = 0x8003;
constexpr uint32_t kBoxKind = 0x8004;

// Copies of the text choices, so a file jump cannot leave them dangling.
std::array<std::string, kTextSelectMax> TextStore;

const char* TextInit() { return base::SjisLiteral("コマンドの実行に必要な初期化が行われていません。").c_str(); }
const char* TextFull() { return base::SjisLiteral("必要なバッファがいっぱいです。").c_str(); }
const char* TextNoId() { return base::SjisLiteral("有効な選択番号が存在しません。").c_str(); }
const char* TextIdKind() { return base::SjisLiteral("選択番号の初期化が間違っています。").c_str(); }
const char* TextExecError() { return base::SjisLiteral("コマンドの実行の際にエラーが起こりました。").c_str(); }

bool IsLabel(const scn::ScnOperand& op) { return scn::ScnOperandKind(op.desc) == scn::SCN_OP_LABEL; }

// Reports an out-of-range operand but returns 1, so the script runs on; callers that promise a
// result must put it before returning this. Stop below is the counterpart that ends the run.
int32_t Range(plat::Hwnd wnd, int32_t site) {
  ExScnErrorTextBox(wnd, site, ExTextOutOfRange());
  return 1;
}

// A box after which the run stops.
int32_t Stop(plat::Hwnd wnd, int32_t site, const char* text) {
  ExScnErrorTextBox(wnd, site, text);
  return 0;
}

// Jumps by building a label operand and dispatching the ordinary jump command, so a select jumps
// by the same road as a jump written in the script. The dispatcher's result is passed on and must
// be returned by the calling handler. Without registers from the caller the scenario's own are
// used.
int32_t Jump(plat::Hwnd wnd, int32_t label, int32_t* regs) {
  scn::ScnOperand op{static_cast<uint8_t>(scn::SCN_OP_LABEL | 7), label, 0};
  return scn::ScnDispatch(wnd, scn::SCNOP_JMP, 1, &op, regs ? regs : scn::ScnRegisters());
}

// An empty slot leaves the present cursor alone, except slot 0, which is set even when empty so
// that the special cursor of a select is always taken off.
void CursorSlot(plat::Hwnd wnd, size_t slot) {
  const plat::Cursor c = engine::SysCursorTable[slot].load();
  if (c || slot == 0) engine::CursorSet(wnd, c);
}

// Without a hook the answer is 0, which SelectLoop does not take as a request to end; only 1 is.
uint32_t Notify(plat::Hwnd wnd, uint32_t code, intptr_t info) {
  if (engine::NotifyProc hook = engine::NotifyHook.load()) return hook(wnd, 0, code, info);
  return 0;
}

bool Stopping() { return engine::SysQuitFlag.load() != 0 || engine::SysAbortFlag.load() != 0; }

// ---- rectangle entries -------------------------------------------------------

int32_t EntryAdd(plat::Hwnd wnd, int32_t* regs, int32_t id, int32_t l, int32_t t, int32_t r, int32_t b,
                 engine::ResID hover, int32_t fade) {
  // The result is set to -1 before the checks, so each early return below leaves it there; only a
  // stored entry overwrites it with its index.
  Put(regs, -1);
  if (id < 0 || id >= kSelectIdCount) return Range(wnd, kSiteEntryId);
  if (RectSel.count >= kRectSelectMax) {
    ExScnErrorTextBox(wnd, kSiteEntryFull, TextFull());
    return 1;
  }
  // Clamping comes before the empty test, so a rectangle wholly outside the stage is refused too.
  // On a stage 640 wide, edges 700 and 800 both become 640, and left < right fails. This case is
  // only logged, with no box.
  const int32_t w = engine::StageWidth.load(), h = engine::StageHeight.load();
  l = std::clamp(l, 0, w);
  r = std::clamp(r, 0, w);
  t = std::clamp(t, 0, h);
  b = std::clamp(b, 0, h);
  if (!(l < r && t < b)) {
    ExScnLog("RectSelectEntry Rect is NULL.");
    return 1;
  }
  // The slot is overwritten whole, so no navigation point from an earlier use survives. The
  // register gets the index before the increment: the first entry is 0, and this index, not the
  // id, is what ExRectSelectExtSet expects.
  RectSelectItem& it = RectSel.items[static_cast<size_t>(RectSel.count)];
  it = RectSelectItem{l, t, r, b, RSI_USED | (hover ? RSI_HOVER : 0u), id, hover, fade, 0, 0};
  Put(regs, RectSel.count++);
  return 1;
}

// Reads the optional hover sprite and fade at n, n + 1.
bool HoverOps(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, engine::ResID& hover,
              int32_t& fade) {
  // A missing hover operand gives 0, which means no hover sprite; a missing fade gives 0 as well.
  // False means an operand could not be read, and the caller must stop the run.
  const Args args{wnd, count, ops};
  int32_t h = 0;
  fade = 0;
  if (!args.Int(n, 0, h) || !ExOperandInt(wnd, count, ops, n + 1, 0, &fade)) return false;
  hover = static_cast<engine::ResID>(h);
  return true;
}

// An entry can be chosen only through the record of its id, so several entries with one id are
// switched on and off together. An id that ExRectSelectKeySet never set, or set to -1, leaves its
// entries disabled.
bool Enabled(const RectSelectItem& it) {
  if (!(it.flags & RSI_USED) || it.id < 0 || it.id >= kSelectIdCount) return false;
  const int32_t k = RectSel.ids[static_cast<size_t>(it.id)].kind;
  return k == SELKIND_RESULT || k == SELKIND_JUMP;
}

// The right and bottom edges are outside, so two entries that share an edge never both hold the
// mouse: with left 10 and right 20, x from 10 to 19 counts.
bool Holds(const RectSelectItem& it, int32_t x, int32_t y) {
  return x >= it.left && x < it.right && y >= it.top && y < it.bottom;
}

// The point used when arrow keys look for the nearest entry: the one set by ExRectSelectExtSet,
// else the centre, so edges 100 and 200 give 150. The flag decides, not the coordinates, because
// (0, 0) is a valid point.
engine::PollPoint NavPoint(const RectSelectItem& it) {
  if (it.flags & RSI_POINT) return {it.pointX, it.pointY};
  return {(it.left + it.right) / 2, (it.top + it.bottom) / 2};
}

// The highlight box of the focused entry (SYSF_HITRECT).
struct Highlight {
  // The node is linked into the stage's sprite list by its address, so a linked Highlight must not
  // be copied or go out of scope before Remove has run.
  gfx::SprtNode node{};
  bool linked = false;
  // Any failure here leaves linked false, which turns Focus and Remove into no-ops; the select
  // then simply runs without a box.
  void Make() {
    gfx::Stage* stage = engine::ObjStage();
    gfx::SprtLayerHead* heads = engine::ObjLayerHeads();
    if (!stage || !heads) return;
    gfx::SprtInitNode(&node);
    if (!gfx::SprtInitBox(&node, kHighlightAttr, 0, 0, 1, 1, 24)) return;
    engine::ObjStageGuard guard;
    linked = gfx::SprtInsertAfter(0, stage, engine::ObjList(), &heads[kHighlightLayer], &node) != nullptr;
    if (!linked) gfx::SprtFreeNode(&node);
  }
  // The box is hidden while its rectangle changes and shown again at the new place; a null entry
  // only hides it. The stage guard is held over all the steps, so they are done as one change.
  void Focus(const RectSelectItem* it) {
    if (!linked) return;
    engine::ObjStageGuard guard;
    gfx::Stage* stage = engine::ObjStage();
    if (it) {
      gfx::SprtShow(1, &node, 0, stage, engine::ObjList());
      gfx::SprtSetRect(0, &node, it->left, it->top, it->right - it->left, it->bottom - it->top, stage,
                       engine::ObjList());
      gfx::SprtShow(1, &node, 1, stage, engine::ObjList());
    } else {
      gfx::SprtShow(1, &node, 0, stage, engine::ObjList());
    }
  }
  void Remove() {
    if (!linked) return;
    {
      // The inner block ends the guard once the node is out of the list; only then is the node
      // freed. Clearing linked makes a second call harmless.
      engine::ObjStageGuard guard;
      gfx::SprtRemove(1, engine::ObjStage(), engine::ObjList(), &node);
    }
    gfx::SprtFreeNode(&node);
    linked = false;
  }
};

// How a select ended: result is the chosen id, -1 for a cancel or an end asked for by the game, -4
// for the idle limit. The position stays -1, -1 unless a mouse click ended the select.
struct LoopEnd {
  int32_t result = -1;
  int32_t x = -1, y = -1;
  bool stopped = false;  // quit or abort
};

// How long the select sleeps before its next pass unless an input event
// comes: nothing changes on its own (the hover sprites cross-fade within a
// pass), so until the idle limit, at most the engine's look bound (for the
// quit and abort flags set without an event).
uint32_t SelectDue(int32_t limit) {
  uint32_t due = engine::kClickWaitLookMs;
  if (limit > 0) {
    // With a limit of 5000 and 4990 ms idle, the sleep is at most 10 ms, so the limit is noticed
    // on time. Once the limit is passed the value is 1, which also keeps the unsigned subtraction
    // from wrapping.
    const uint32_t idle = engine::InputIdleTimeGet(), end = static_cast<uint32_t>(limit);
    due = std::min(due, idle < end ? end - idle : 1u);
  }
  return std::max(due, 1u);
}

LoopEnd SelectLoop(plat::Hwnd wnd, int32_t rightCancel, int32_t limit, int32_t mode, Highlight& box) {
  // The count, the enabled states and the rectangles are taken once for the whole loop, and the
  // control structures below point into these vectors, so they must not be resized or freed while
  // it runs. Zero entries are possible when a cancel or a time limit is given.
  const int32_t n = RectSel.count;
  std::vector<uint8_t> enabled(static_cast<size_t>(n)), nav(static_cast<size_t>(n));
  std::vector<engine::PollPoint> points(static_cast<size_t>(n));
  std::vector<engine::Rect> rects(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const RectSelectItem& it = RectSel.items[static_cast<size_t>(i)];
    enabled[static_cast<size_t>(i)] = Enabled(it);
    // Keys can reach an entry only when it has a hover sprite, since otherwise the player would
    // not see where the focus is; the mouse can still choose the others.
    nav[static_cast<size_t>(i)] = enabled[static_cast<size_t>(i)] && (it.flags & RSI_HOVER) && it.hover;
    points[static_cast<size_t>(i)] = NavPoint(it);
    rects[static_cast<size_t>(i)] = {it.left, it.top, it.right, it.bottom};
  }
  // The mouse over the enabled entries; the key mode's keys: Tab (1), Up and
  // Down (2), Left and Right (4), Escape (any); Enter, Space and Escape by
  // their presses. The left click is looked at, taken only when it chooses.
  engine::PollControls controls;
  controls.hit = rects.data();
  controls.areas = n;
  controls.usable = enabled.data();
  // The key mode's bits add up: mode 5 takes Tab, Left, Right and Escape, while mode 0 takes none
  // of these, so without a key mode Escape does not cancel.
  const uint32_t keys = (mode & 1 ? engine::POLL_TAKE_TAB : 0u) | (mode & 2 ? engine::POLL_TAKE_UPDOWN : 0u) |
                        (mode & 4 ? engine::POLL_TAKE_LEFTRIGHT : 0u) | (mode != 0 ? engine::POLL_TAKE_ESCAPE : 0u);
  // The keys move the focus over the navigable entries only (enabled, with a
  // hover sprite); the arrows as Tab, or to the nearest with mode bit 3.
  engine::PollControls moves = controls;
  moves.usable = nav.data();
  moves.buttons = n;
  moves.nav = points.data();
  moves.arrowPolicy = mode & 8 ? engine::PollArrows::NearestOrNone : engine::PollArrows::Step;
  engine::PollState poll;
  // A starting position that the mouse cannot have on the stage, so the first read cannot match it
  // by chance.
  poll.lastX = poll.lastY = INT_MIN;
  int32_t focus = -1;
  engine::ResID shown = 0;
  int32_t shownFade = 0;
  bool first = true;
  LoopEnd end;
  // The wait stands in the loop's step, so the first pass runs at once, and the quit and abort
  // flags are looked at again right after each wait.
  for (;; engine::InputEventWait(SelectDue(limit))) {
    if (Stopping()) {
      end.stopped = true;
      return end;
    }
    // Enter and Space count only with an entry focused.
    controls.take =
        keys | engine::POLL_TAKE_RCLICK | engine::POLL_READ_KEY_COUNTS | (focus >= 0 ? engine::POLL_TAKE_ENTER : 0u);
    engine::PollInput in = engine::PollInputRead(controls, poll);
    const int32_t mx = in.x, my = in.y;
    // The arrows are read after Tab, so in one pass they win over it.
    if (in.arrows && !(mode & 8)) in.tab = in.shiftTab = false;
    // The search starts from the focus that was really accepted in the last pass, not from a
    // candidate that was turned down below.
    poll.hot = focus;
    bool keyed = false;
    int32_t cand = engine::PollHotTarget(moves, poll, in, &keyed);
    // A click counts on the entry under the mouse when it moved, else only
    // on the focus, and not when the keys moved the focus.
    int32_t hit = in.under;
    if ((!in.moved && hit != focus) || keyed) hit = -1;
    // A right click or Escape cancels, where cancelling is allowed.
    if (in.cancel && rightCancel == 1) {
      engine::SysSEPlay(wnd, engine::SYSSE_CANCEL, 0, 1, 0, 0);
      end.result = -1;
      if (in.rightClick) {
        end.x = mx;
        end.y = my;
      }
      return end;
    }
    // Only an enabled entry can take the focus.
    if (cand < 0 || cand >= n || !enabled[static_cast<size_t>(cand)]) cand = -1;
    const engine::ResID candHover = cand >= 0 ? RectSel.items[static_cast<size_t>(cand)].hover : 0;
    const int32_t candFade = cand >= 0 ? RectSel.items[static_cast<size_t>(cand)].fade : 0;
    // The first pass hides what an earlier select left shown.
    if (first) {
      first = false;
      // The areas of all sprites hidden here are joined and composed once after the loop, so they
      // vanish together. The candidate's own sprite is spared and, if already visible, noted as
      // shown, which keeps it from being faded in a second time.
      gfx::SprtRect area{0, 0, 0, 0};
      for (int32_t i = 0; i < n; ++i) {
        const RectSelectItem& it = RectSel.items[static_cast<size_t>(i)];
        if (i == cand || !it.hover || !engine::SprtIsShown(it.hover)) continue;
        gfx::SprtRect r{};
        if (engine::SprtRectGet(it.hover, &r)) area = gfx::SprtRectUnion(area, r);
        engine::SprtVisibleSet(it.hover, 0, -2);
      }
      if (cand >= 0 && candHover && engine::SprtIsShown(candHover)) {
        shown = candHover;
        shownFade = candFade;
      }
      engine::StageCompose(area);
    }
    // The hover sprites cross-fade to the candidate's.
    if (candHover != shown) {
      engine::SprtCrossFade(candHover, shown, std::max(candFade, shownFade));
      shown = candHover;
      shownFade = candFade;
    }
    // A focus change moves the box and plays its sounds.
    if (cand != focus) {
      box.Focus(cand >= 0 ? &RectSel.items[static_cast<size_t>(cand)] : nullptr);
      if (focus >= 0) engine::SysSEPlay(wnd, engine::SYSSE_UNHOT, 0, 1, 0, 0);
      if (cand >= 0) engine::SysSEPlay(wnd, engine::SYSSE_HOT, 0, 1, 0, 0);
      focus = cand;
      // The player acts on what has the focus when the pass starts.
      engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_KEYS);
      in.click = in.enter = false;
    }
    // The idle limit.
    if (limit > 0 && engine::InputIdleTimeGet() >= static_cast<uint32_t>(limit)) {
      end.result = -4;
      return end;
    }
    // A click on an entry or Space or Enter on the focus chooses.
    const bool click = in.click && hit != -1;
    const bool key = focus >= 0 && in.enter;
    if (click || key) {
      engine::InputClear(engine::INPUT_LCLICK);
      // With a click and a key in one pass the click wins, and only then is the mouse position
      // kept. The result is the entry's id, not its index, because ExRectSelect looks up the
      // action by id.
      const int32_t chosen = click ? hit : focus;
      if (chosen >= 0 && RectSel.items[static_cast<size_t>(chosen)].id >= 0) {
        engine::SysSEPlay(wnd, engine::SYSSE_DECIDE, 0, 1, 0, 0);
        end.result = RectSel.items[static_cast<size_t>(chosen)].id;
        if (click) {
          end.x = mx;
          end.y = my;
        }
        return end;
      }
    }
    // The game may end the select.
    engine::ClickWaitCtx info{};
    if (Notify(wnd, engine::NOTIFY_RECTSELECT_POLL, reinterpret_cast<intptr_t>(&info)) == 1 || info.abort == 1) {
      end.result = -1;
      return end;
    }
  }
}

// ---- text choices --------------------------------------------------------------

// The popup of the choices (or of SelectPopup's texts); the answer, or false
// after the error box.
bool Popup(plat::Hwnd wnd, int32_t posCode, int32_t cancel, int32_t n, const char* const* texts, int32_t dx, int32_t dy,
           int32_t voiceKind, const char* voiceFile, int32_t& answer, int32_t site) {
  // The answer starts as a cancel, so it has a defined value even if the popup fails. The site is
  // passed in so that the error box names the command that was running.
  answer = engine::CHOICE_CANCEL;
  const int32_t err = engine::MessageChoicePopup(wnd, ExDefaultWindow, kPopupKind, posCode, ExMessageTextColor,
                                                 ExMessageBackColor, ExMessageFont(), ExMessageBackPlate, voiceKind,
                                                 voiceFile, cancel, n, texts, &answer, dx, dy);
  if (err != base::LERR_NONE) {
    ExScnErrorTextBox(wnd, site, base::ErrorText(err));
    return false;
  }
  return true;
}

// The shared road of the text choices: window != 0 shows them in that message
// window, else in a popup at posCode + (dx, dy).
int32_t TextChoice(plat::Hwnd wnd, int32_t* regs, uint32_t window, int32_t posCode, int32_t cancel, int32_t dx,
                   int32_t dy) {
  const int32_t n = TextSel.count;
  // Setting -1 hands back the mask the script had set and leaves every choice allowed, so that
  // mask serves for this one select and does not reach later ones.
  const int32_t taken = engine::MessageChoiceMaskSet(-1);
  uint32_t mask = static_cast<uint32_t>(taken);
  // Choices with the value -1 are masked out on top of the script's own mask. With all bits set
  // and choice 1 at -1, the mask becomes 0xFFFFFFFD. The arithmetic is unsigned so that bit 31 can
  // be shifted safely.
  for (int32_t i = 0; i < n && i < kTextSelectMax; ++i)
    if (TextSel.values[static_cast<size_t>(i)] == -1) mask &= ~(1u << i);
  for (;;) {
    // Set before every showing, so that choices shown again have the same ones masked.
    engine::MessageChoiceMaskSet(static_cast<int32_t>(mask));
    int32_t answer = 0;
    if (window) {
      answer = engine::MessageChoice(wnd, window, window, 0, nullptr, nullptr, cancel, n, TextSel.texts.data());
      if (answer == engine::CHOICE_NONE) return Stop(wnd, kSiteTextChoice, TextExecError());
    } else if (!Popup(wnd, posCode, cancel, n, TextSel.texts.data(), dx, dy, 0, nullptr, answer, kSiteTextPopup)) {
      return 0;
    }
    // The answer goes to the register first: a negative one (cancel, time-out) is thereby the
    // final result, and before a jump the register holds the index of the choice taken.
    Put(regs, answer);
    if (answer < 0) return 1;
    if (answer >= n) return 1;
    const size_t a = static_cast<size_t>(answer);
    // Flag bit 0 marks a choice entered with a number, which becomes the result; without it the
    // value is a label to jump to.
    if (TextSel.flags[a] & 1) {
      Put(regs, TextSel.values[a]);
      return 1;
    }
    if (TextSel.values[a] != -1) return Jump(wnd, TextSel.values[a], regs);
    // A choice that cannot be picked came back: show the choices again.
    if (Stopping()) return 1;
  }
}

// The text selects need both an init command and at least one entry. The error box is shown here,
// so callers only return 0.
bool TextReady(plat::Hwnd wnd) {
  if (TextSel.returnPc == -1 || TextSel.count <= 0) {
    ExScnErrorTextBox(wnd, kSiteTextInit, TextInit());
    return false;
  }
  return true;
}

}  // namespace

// Puts both lists and the rectangle select's one-shot settings back to their start. TextSel is
// replaced before the strings are cleared, so its text pointers never refer to changed strings.
void SelectListsReset() {
  RectSel = RectSelectStart();
  TextSel = TextSelectStart();
  for (auto& s : TextStore) s.clear();
  RectSelectTimeLimit = kRectSelectNoLimit;
  RectSelectKeyMode = 0;
}

// ---- rectangle select commands ---------------------------------------------------

int32_t ExRectSelectInit(plat::Hwnd wnd, int32_t, int32_t, scn::ScnOperand*, int32_t*) {
  // Starts a new rectangle list: entries, id records and the last result are all emptied. The time
  // limit is dropped too, so a script must set it after this command, whereas the key mode is left
  // as it is.
  RectSel.items = {};
  for (auto& it : RectSel.items) it.id = -1;
  RectSel.count = 0;
  for (auto& id : RectSel.ids) id = {SELKIND_NONE, -1};
  RectSel.lastResult = RectSel.lastX = RectSel.lastY = -1;
  engine::InputClear(engine::INPUT_LCLICK);
  RectSelectTimeLimit = -1;
  // ExRectSelectRetry jumps to this position. A value other than -1 is also how the select and the
  // hit test know that this command has run.
  RectSel.returnPc = scn::ScnGetLastPc();
  if (engine::SysCursorTable[6].load()) CursorSlot(wnd, 6);
  return 1;
}

// Operands: id, left, top, right, bottom, then the optional hover sprite and its fade time.
int32_t ExRectSelectEntry(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t v[5];
  for (int32_t i = 0; i < 5; ++i)
    if (!args.Int(i, v[i])) return 0;
  engine::ResID hover = 0;
  int32_t fade = 0;
  if (!HoverOps(wnd, count, ops, 5, hover, fade)) return 0;
  return EntryAdd(wnd, regs, v[0], v[1], v[2], v[3], v[4], hover, fade);
}

// As ExRectSelectEntry, but operands 3 and 4 are width and height: left 100 with width 50 gives
// the right edge 150.
int32_t ExRectSelectEntrySize(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t v[5];
  for (int32_t i = 0; i < 5; ++i)
    if (!args.Int(i, v[i])) return 0;
  engine::ResID hover = 0;
  int32_t fade = 0;
  if (!HoverOps(wnd, count, ops, 5, hover, fade)) return 0;
  // 64-bit sums, clamped by the entry's own rule.
  const auto sum = [](int32_t a, int32_t b) {
    // Adding in 32 bits could overflow for extreme operands. The sum is brought into range here,
    // and EntryAdd then clamps it to the stage.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
  };
  return EntryAdd(wnd, regs, v[0], v[1], v[2], sum(v[1], v[3]), sum(v[2], v[4]), hover, fade);
}

int32_t ExRectSelectEntrySprt(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t id = 0, sprt = 0;
  if (!args.Int(0, id) || !args.Int(1, sprt)) return 0;
  engine::ResID hover = 0;
  int32_t fade = 0;
  if (!HoverOps(wnd, count, ops, 2, hover, fade)) return 0;
  // The sprite's rectangle is copied at this moment, so moving the sprite later does not move the
  // entry.
  gfx::SprtRect r{};
  if (!ExSprtCheck(static_cast<uint32_t>(sprt), 0) || !engine::SprtRectGet(static_cast<engine::ResID>(sprt), &r)) {
    Put(regs, -1);
    ExIdErrorBox(wnd, "RectSelectEntrySprt", static_cast<uint32_t>(sprt), kSiteEntrySprt);
    return 1;
  }
  return EntryAdd(wnd, regs, id, r.left, r.top, r.right, r.bottom, hover, fade);
}

int32_t ExRectSelectExtSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t*) {
  const Args args{wnd, count, ops};
  int32_t e = 0, x = 0, y = 0;
  if (!args.Int(0, e) || !args.Int(1, x) || !args.Int(2, y)) return 0;
  // The operand is the index that the entry command returned, and only entries already registered
  // qualify. The point itself is not clamped to the stage or the entry.
  if (e < 0 || e >= RectSel.count) return Range(wnd, kSiteExtIndex);
  RectSelectItem& it = RectSel.items[static_cast<size_t>(e)];
  it.pointX = x;
  it.pointY = y;
  it.flags |= RSI_POINT;
  return 1;
}

int32_t ExRectSelectKeySet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t id = 0;
  if (!args.Int(0, id)) return 0;
  if (id < 0 || id >= kSelectIdCount) {
    Put(regs, -1);
    return Range(wnd, kSiteKeyId);
  }
  // Says what choosing this id does: a label jumps there, -2 or no operand returns the id, -1
  // disables it. Any other number shows a box and leaves the record unchanged.
  SelectIdRec& rec = RectSel.ids[static_cast<size_t>(id)];
  if (count >= 2 && IsLabel(ops[1])) {
    rec = {SELKIND_JUMP, ops[1].value};
  } else {
    int32_t value = -2;
    if (!args.Int(1, -2, value)) return 0;
    if (value == -2) {
      rec = {SELKIND_RESULT, -2};
    } else if (value == -1) {
      rec = {SELKIND_NONE, -1};
    } else {
      Put(regs, -1);
      return Range(wnd, kSiteKeyValue);
    }
  }
  Put(regs, id);
  return 1;
}

int32_t ExRectSelectTimeLimitSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t ms = 0;
  if (!args.Int(0, ms)) return 0;
  // The old limit is the result. Zero is stored as -1, so both mean no limit: 3000 stays 3000, 0
  // becomes -1, and -5 becomes -1 after a box.
  const int32_t old = RectSelectTimeLimit;
  if (ms < -1) {
    ExScnErrorTextBox(wnd, kSiteTimeLimit, ExTextParamCount());
    ms = -1;
  }
  RectSelectTimeLimit = ms > 0 ? ms : -1;
  Put(regs, old);
  return 1;
}

int32_t ExRectSelectModeSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t mode = 0;
  if (!args.Int(0, mode)) return 0;
  const int32_t old = RectSelectKeyMode;
  // The mode is a set of four bits, hence 0 to 15; 6, for example, takes all four arrow keys.
  // Anything else shows a box and falls back to 0, the mouse alone.
  if (mode > 15 || mode < 0) {
    ExScnErrorTextBox(wnd, kSiteMode, ExTextParamCount());
    mode = 0;
  }
  RectSelectKeyMode = mode;
  Put(regs, old);
  return 1;
}

int32_t ExRectSelect(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t rightCancel = 0;
  if (!args.Int(0, 0, rightCancel)) return 0;
  // A select needs its entries registered first.
  if (RectSel.returnPc == -1) return Stop(wnd, kSiteSelectInit, TextInit());
  // Both settings are taken and cleared before the checks that follow, so they are used up even if
  // the select then stops with an error box.
  const int32_t limit = RectSelectTimeLimit;
  const int32_t mode = RectSelectKeyMode & 15;
  RectSelectTimeLimit = -1;
  RectSelectKeyMode = 0;
  // Without a cancel or a time limit, some entry must be enabled.
  if (!rightCancel && limit <= 0) {
    if (RectSel.count <= 0) return Stop(wnd, kSiteSelectInit, TextInit());
    bool any = false;
    for (int32_t i = 0; i < RectSel.count; ++i) any = any || Enabled(RectSel.items[static_cast<size_t>(i)]);
    if (!any) return Stop(wnd, kSiteSelectNone, TextNoId());
  }
  // The game hears the start; the debug box and a clean input.
  engine::ClickWaitCtx begin{};
  Notify(wnd, engine::NOTIFY_RECTSELECT_BEGIN, reinterpret_cast<intptr_t>(&begin));
  Highlight box;
  if (engine::SysFlags.load() & engine::SYSF_HITRECT) box.Make();
  // Clicks and keys from before the select are thrown away, so a leftover click cannot choose an
  // entry on the first pass.
  engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_RCLICK | engine::INPUT_KEYS);
  // The player chooses.
  const LoopEnd end = SelectLoop(wnd, rightCancel, limit, mode, box);
  // The normal cursor, the box removed, the game hears the end.
  CursorSlot(wnd, 0);
  box.Remove();
  Notify(wnd, engine::NOTIFY_RECTSELECT_END, 0);
  // After a quit or abort the register is not written and the last result is emptied; the run
  // returns as usual.
  if (end.stopped) {
    RectSel.lastResult = RectSel.lastX = RectSel.lastY = -1;
    return 1;
  }
  // Stored before any jump, so the script at the label can still ask for the chosen id and the
  // click position.
  RectSel.lastResult = end.result;
  RectSel.lastX = end.x;
  RectSel.lastY = end.y;
  engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_RCLICK | engine::INPUT_KEYS);
  if (end.result < 0) {
    Put(regs, end.result);
    return 1;
  }
  // The record is read after the loop, so it decides as it stands now. The final Stop is reached
  // when the id has no result or label to act on.
  if (end.result < kSelectIdCount) {
    const SelectIdRec& rec = RectSel.ids[static_cast<size_t>(end.result)];
    if (rec.kind == SELKIND_RESULT) {
      Put(regs, end.result);
      return 1;
    }
    // A jump writes no result here; the script at the label can get the id from
    // ExRectSelectResultGet.
    if (rec.kind == SELKIND_JUMP) return Jump(wnd, rec.value, regs);
  }
  return Stop(wnd, kSiteSelectId, base::ErrorText(base::LERR_PROGRAM));
}

int32_t ExRectSelectResultGet(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  Put(regs, RectSel.lastResult);
  return 1;
}

int32_t ExRectSelectPosGet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const int32_t xy[2] = {RectSel.lastX, RectSel.lastY};
  for (int32_t i = 0; i < 2 && i < count && ops; ++i) {
    // Operands that are not variables are passed over, so a script may ask for just one of the two
    // coordinates.
    if (!scn::ScnOperandIsVar(ops[i].desc)) continue;
    if (!scn::ScnOperandSet(wnd, &ops[i], xy[i])) {
      ExScnErrorBox(wnd);
      return 0;
    }
  }
  // Packs both coordinates into one number: x 320 and y 240 give 2400320. Without a click
  // position, -1 and -1 give -10001.
  Put(regs, RectSel.lastY * 10000 + RectSel.lastX);
  return 1;
}

int32_t ExRectSelectRetry(plat::Hwnd wnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  // Without a select to go back to the jump would leave the scenario.
  if (RectSel.returnPc == -1) return Stop(wnd, kSiteRetry, TextInit());
  return Jump(wnd, RectSel.returnPc, regs);
}

int32_t ExRectSelectHitTest(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // Called without operands, this only puts the normal cursor back, which ends a series of hit
  // tests.
  if (count <= 0 || !ops) {
    CursorSlot(wnd, 0);
    return 1;
  }
  if (count < 2) return 0;
  // The script calls this again and again in a loop of its own, and the short sleep keeps that
  // loop from taking the whole processor.
  plat::SleepMs(1);
  if (RectSel.returnPc == -1) return Stop(wnd, kSiteHitInit, TextInit());
  // The hit test reports ids and never jumps, so a list that holds any label record is refused.
  for (const SelectIdRec& rec : RectSel.ids)
    if (rec.kind == SELKIND_JUMP) return Stop(wnd, kSiteHitKind, TextIdKind());
  const int32_t mx = engine::MouseStageX.load(), my = engine::MouseStageY.load();
  int32_t value = -1;
  for (int32_t i = 0; i < RectSel.count; ++i) {
    const RectSelectItem& it = RectSel.items[static_cast<size_t>(i)];
    if (!(it.flags & RSI_USED) || it.id < 0 || it.id >= kSelectIdCount || !Holds(it, mx, my)) continue;
    // The first entry under the mouse decides, in order of registration. If its id is not set to
    // return a result, the value is -1, even when a later entry beneath it could answer.
    value = RectSel.ids[static_cast<size_t>(it.id)].kind == SELKIND_RESULT ? it.id : -1;
    break;
  }
  // The buttons form a bit sum: left 1, right 2, middle 4, so left and middle held together give
  // 5.
  const int32_t buttons = engine::LButtonHeld.load() + 2 * engine::RButtonHeld.load() + 4 * engine::MButtonHeld.load();
  const int32_t out[2] = {value, buttons};
  for (int32_t i = 0; i < 2; ++i) {
    if (!scn::ScnOperandIsVar(ops[i].desc)) continue;
    if (!scn::ScnOperandSet(wnd, &ops[i], out[i])) {
      ExScnErrorBox(wnd);
      return 0;
    }
  }
  Put(regs, value);
  return 1;
}

// ---- text choice commands ----------------------------------------------------------

int32_t ExTextSelectInit(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t*) {
  // The text pointers are set to null before the strings they refer to are cleared. The recorded
  // position serves ExTextSelectRetry and marks the list as ready for entries.
  TextSel.count = 0;
  TextSel.texts.fill(nullptr);
  TextSel.flags.fill(0);
  TextSel.values.fill(-1);
  for (auto& s : TextStore) s.clear();
  TextSel.returnPc = scn::ScnGetLastPc();
  return 1;
}

int32_t ExTextSelectEntry(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  // A full list stops the run here, unlike the rectangle entries, where the script goes on with
  // the result -1. The check also keeps the index below within TextStore.
  if (TextSel.count >= kTextSelectMax) return Stop(wnd, kSiteTextFull, TextFull());
  std::vector<char> buf(4096, 0);
  if (!ExOperandStr(wnd, count, ops, 0, buf.data(), buf.size())) return 0;
  uint32_t flag = 1;
  int32_t value = 0;
  if (IsLabel(ops[1])) {
    flag = 0;
    value = ops[1].value;
  } else if (!args.Int(1, value)) {
    return 0;
  }
  const size_t i = static_cast<size_t>(TextSel.count);
  // The list's pointer refers to the string in TextStore, so that string must not change while the
  // entry is in use.
  TextStore[i].assign(buf.data());
  TextSel.texts[i] = TextStore[i].c_str();
  TextSel.flags[i] = flag;
  TextSel.values[i] = value;
  Put(regs, TextSel.count++);
  return 1;
}

int32_t ExTextSelectMessage(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t window = 0, cancel = 0;
  // With one operand it is the cancel setting; with two, the window comes first. Window 0 means
  // the default message window, and having neither is an error.
  if (count >= 2) {
    if (!args.Int(0, window) || !args.Int(1, cancel)) return 0;
  } else if (!args.Int(0, cancel)) {
    return 0;
  }
  if (!TextReady(wnd)) return 0;
  const uint32_t w = window ? static_cast<uint32_t>(window) : ExDefaultWindow;
  if (!w) {
    ExIdErrorBox(wnd, "TextSelectMessage", 0, kSiteTextWindow);
    return 0;
  }
  return TextChoice(wnd, regs, w, 0, cancel, 0, 0);
}

int32_t ExTextSelectPos(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t pos = 0, cancel = 0, dx = 0, dy = 0;
  if (!args.Int(0, pos) || !args.Int(1, cancel) || !args.Int(2, 0, dx) || !args.Int(3, 0, dy)) return 0;
  if (!TextReady(wnd)) return 0;
  // The window argument 0 makes TextChoice use a popup at the position code.
  return TextChoice(wnd, regs, 0, pos, cancel, dx, dy);
}

int32_t ExTextSelectBox(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t pos = 0, cancel = 0, boxPos = 0;
  if (!args.Int(0, pos) || !args.Int(1, cancel) || !args.Int(2, boxPos)) return 0;
  std::vector<char> text(4096, 0);
  if (!ExOperandStr(wnd, count, ops, 3, text.data(), text.size())) return 0;
  // Checked before the box is made, so an empty list never leaves a message window behind.
  if (!TextReady(wnd)) return 0;
  int32_t cols = 0, lines = 0;
  TextExtentGet(text.data(), &cols, &lines);
  gfx::GlyphFont* font = ExMessageFont();
  // Sizes for the case without a font: half-width columns of 8 and lines of 16. A text of 20
  // columns and 2 lines then gets 160 x 32, while one column is widened from 8 to the full cell of
  // 16.
  const int32_t colW = font ? font->sbWidth : 8, lineH = font ? font->cellHeight : 16;
  // At least one full cell wide, the least a message window can be: a text
  // of one half-width character (or none) still gets its box.
  const int32_t cellW = font ? font->dbWidth : 16;
  const int32_t w = std::max({colW * std::max(cols, 1), cellW, 1}), h = std::max(lineH * std::max(lines, 1), 1);
  int32_t x = 0, y = 0;
  engine::PosCodeCalc(&x, &y, boxPos, w, h);
  uint32_t box = 0;
  // Message windows are made through a hook; without one the box stays 0 and the command stops
  // with the error below.
  if (MessageCreateProc create = MessageCreateHook.load()) {
    const MessageCreateArgs made{0,
                                 0,
                                 kBoxKind,
                                 ExMessageTextColor,
                                 ExMessageBackColor,
                                 x,
                                 y,
                                 w,
                                 h,
                                 reinterpret_cast<intptr_t>(font),
                                 engine::MSG_NO_BACKPLATE};
    box = create(wnd, made);
  }
  if (!box) return Stop(wnd, kSiteTextPopup, base::ErrorText(base::LERR_RESOURCE));
  engine::MessageWrite(wnd, box, 0, text.data(), 0, 0, nullptr);
  engine::MessageShow(wnd, box);
  // The result is held back until the box is deleted, so the message goes away after an answer, an
  // error or a jump alike.
  const int32_t r = TextChoice(wnd, regs, 0, pos, cancel, 0, 0);
  if (MessageDeleteProc del = MessageDeleteHook.load()) del(wnd, box);
  return r;
}

int32_t ExTextSelectRetry(plat::Hwnd wnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  if (TextSel.returnPc == -1) return Stop(wnd, kSiteTextRetry, TextInit());
  return Jump(wnd, TextSel.returnPc, regs);
}

// ---- the popup select and its one-shot settings ---------------------------------------

int32_t ExSelectPopup(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t pos = 0, cancel = 0;
  if (!args.Int(0, pos) || !args.Int(1, cancel)) return 0;
  int32_t n = count - 2;
  // Exactly 32 texts is a full popup, not an error.
  if (n > kTextSelectMax) {
    ExScnErrorTextBox(wnd, kSitePopupCount, ExTextParamCount());
    n = kTextSelectMax;
  }
  // Sized once and never grown, because the pointers in texts refer into these strings and moving
  // them would break the pointers. The extra slot in texts keeps its data pointer valid even with
  // no texts.
  std::vector<std::string> store(static_cast<size_t>(n));
  std::vector<const char*> texts(static_cast<size_t>(n) + 1, nullptr);
  std::vector<char> buf(4096, 0);
  for (int32_t i = 0; i < n; ++i) {
    if (!ExOperandStr(wnd, count, ops, 2 + i, buf.data(), buf.size())) return 0;
    store[static_cast<size_t>(i)].assign(buf.data());
    texts[static_cast<size_t>(i)] = store[static_cast<size_t>(i)].c_str();
  }
  // A copy, so the file name handed to the popup stays valid even if ExVoiceName changes while it
  // is open.
  const std::string voice = ExVoiceName;
  const int32_t voiceKind = voice.empty() ? 0 : ExVoiceKind;
  int32_t answer = 0;
  if (!Popup(wnd, pos, cancel, n, texts.data(), 0, 0, voiceKind, voiceKind ? voice.c_str() : nullptr, answer,
             kSitePopupError))
    return 0;
  int32_t result;
  // The script counts choices from 1, as 0 means cancel: answer 0 becomes 1, answer 4 becomes 5.
  // An ended popup gives -2 and a time-out -3.
  switch (answer) {
    case engine::CHOICE_CANCEL:
      result = 0;
      break;
    case engine::CHOICE_ENDED:
      result = -2;
      break;
    case engine::CHOICE_TIMEOUT:
      result = -3;
      break;
    default:
      result = answer >= 0 ? answer + 1 : -2;
      break;
  }
  // The voice setting is used up only by a real choice. After a cancel or a time-out it stays for
  // the next popup, so a script that asks again has the voice again.
  if (result > 0) {
    ExVoiceKind = 0;
    ExVoiceName.clear();
  }
  Put(regs, result);
  return 1;
}

int32_t ExSelectMaskSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t mask = 0;
  if (!args.Int(0, mask)) return 0;
  // Bit i stands for choice i, and the earlier mask is the result. A text select takes the mask
  // when it starts and resets it to -1.
  Put(regs, engine::MessageChoiceMaskSet(mask));
  return 1;
}

int32_t ExSelectTimeLimitSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t ms = 0;
  if (!args.Int(0, ms)) return 0;
  // Values below -1 show a box and count as -1. The earlier limit is handed back as the result.
  if (ms < -1) {
    ExScnErrorTextBox(wnd, kSiteSelTime, ExTextParamCount());
    ms = -1;
  }
  Put(regs, engine::MessageChoiceTimeSet(ms));
  return 1;
}

// ---- interrupt labels ------------------------------------------------------------------

namespace {
int32_t LabelOperand(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t& label) {
  const Args args{wnd, count, ops};
  // No operand means -1, which removes the label. Both a label and a plain number are accepted, so
  // a script can put back the old value that the set commands return.
  label = -1;
  if (count < 1 || !ops) return 1;
  if (IsLabel(ops[0])) {
    label = ops[0].value;
    return 1;
  }
  return args.Int(0, label) ? 1 : 0;
}
}  // namespace

int32_t ExRClickLabelSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t label = -1;
  if (!LabelOperand(wnd, count, ops, label)) return 0;
  Put(regs, RClickLabel);
  RClickLabel = label;
  // A right-click jump still pending from before is dropped, so it cannot go to the label just
  // set.
  engine::InputClear(engine::INPUT_RJUMP);
  return 1;
}

int32_t ExLClickLabelSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t label = -1;
  if (!LabelOperand(wnd, count, ops, label)) return 0;
  Put(regs, LClickLabel);
  LClickLabel = label;
  // The plain left click is cleared as well, so the one that led here does not also count for the
  // next wait.
  engine::InputClear(engine::INPUT_LJUMP | engine::INPUT_LCLICK);
  return 1;
}

int32_t ExInterruptReturn(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t doReturn = 0;
  if (!args.Int(0, 0, doReturn)) return 0;
  engine::InputClear(engine::INPUT_LJUMP | engine::INPUT_RJUMP);
  // The position is read before anything changes it and is always the result, so a script can pass
  // 0, end the interrupt and decide for itself where to go on.
  const int32_t pc = InterruptPc;
  Put(regs, pc);
  int32_t r = 1;
  if (doReturn == 1) {
    if (pc == -1) {
      ExScnErrorTextBox(wnd, kSiteInterrupt, TextInit());
      return 0;
    }
    // The jump is dispatched while the interrupt is still marked, so it
    // cannot itself be taken for a new interrupt.
    r = Jump(wnd, pc, regs);
  }
  // Only now can a new interrupt be taken. This runs even if the jump failed; the error return
  // above needs no reset, since the value is already -1 there.
  InterruptPc = -1;
  return r;
}

}  // namespace exec
