#include "engine/msgflow.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/cursor.h"
#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/poll.h"
#include "engine/random.h"
#include "engine/rect.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "gfx/bitmap.h"
#include "gfx/sprite.h"
#include "platform/clock.h"
#include "platform/cursor.h"

namespace engine {

std::atomic<int32_t> ChoiceMaskOn{0};
std::atomic<int32_t> ChoiceTimeLimit{kChoiceTimeLimitNone};
std::atomic<int32_t> MessageKeepCursor{0};

namespace {

std::atomic<int32_t> ChoiceMask{kChoiceMaskAll};

constexpr uint32_t kChoiceBarAttr = 0x90FFFFFF;  // hidden, XOR, white
constexpr size_t kOptionTextMax = 255;

bool QuitOrAbort() { return SysQuitFlag.load() != 0 || SysAbortFlag.load() != 0; }

uint32_t Flow(const MessageWindow* w) { return (w->flags & MWF_VERTICAL) ? MSGFLOW_VERTICAL : MSGFLOW_HORIZONTAL; }

// The record of a created window (no lock), else null.
MessageWindow* Created(ResID id) {
  MessageWindow* w = MessageSlotGet(id);
  return (w && (w->flags & MWF_CREATED)) ? w : nullptr;
}

// Locks a created window; a stale or empty id gives null without a box.
MessageWindow* LockIf(plat::Hwnd wnd, ResID id) { return Created(id) ? MessageLock(wnd, id) : nullptr; }

bool VoiceGiven(int32_t kind, const char* file) { return file && file[0] && (kind == 2 || kind == 3); }

void VoiceFieldsClear(MessageWindow* w) {
  MessageVoiceChannelSet(w, 0);
  w->voiceKind = 0;
  w->voiceVolume = 0;
  w->voiceFile[0] = 0;
  w->voiceActive = 0;
}

void VoiceNotify(plat::Hwnd wnd, ResID id, uint32_t code, uint32_t channel, int32_t kind, const char* file) {
  MessageVoiceInfo info{channel, kind, file};
  NotifySend(wnd, id, code, reinterpret_cast<intptr_t>(&info));
}

// Waits for the window's old voice to end, tells the game it ended and
// forgets it.
void VoiceFinishOld(plat::Hwnd wnd, ResID id) {
  MessageWindow* w = Created(id);
  if (!w) return;
  if (ResID ch = w->voiceChannel) SoundWait(wnd, ch, -1, 1);
  w = LockIf(wnd, id);
  if (!w) return;
  if (w->voiceActive) {
    const std::string file = w->voiceFile;
    const int32_t kind = w->voiceKind;
    MessageUnlock(w);
    VoiceNotify(wnd, id, NOTIFY_VOICE_END, 0, kind, file.c_str());
    w = LockIf(wnd, id);
    if (!w) return;
  }
  VoiceFieldsClear(w);
  MessageUnlock(w);
}

// Starts a voice (2) or sound effect (3) for a window and tells the game.
// The channel (0 when it could not play).
ResID VoiceStartFor(plat::Hwnd wnd, ResID id, int32_t kind, int32_t volume, const char* file) {
  ResID ch = kind == 3 ? SEPlay(wnd, MANAGE_SCENARIO, volume, file, 0) : VoicePlay(wnd, volume, file, 0);
  if (MessageWindow* w = LockIf(wnd, id)) {
    MessageVoiceChannelSet(w, ch);
    w->voiceKind = kind;
    w->voiceVolume = volume;
    base::StrCopyN(w->voiceFile, file, sizeof w->voiceFile);
    w->voiceActive = 1;
    MessageUnlock(w);
  }
  VoiceNotify(wnd, id, NOTIFY_VOICE_BEGIN, ch, kind, file);
  return ch;
}

void LatchesAndKeysClear() { InputClear(INPUT_LCLICK | INPUT_RCLICK | INPUT_KEYS); }

bool Selectable(int32_t mask, int32_t i) {
  // Only 32 bits exist; options past them cannot be masked off.
  if (i < 0) return false;
  if (i >= 32) return true;
  return (static_cast<uint32_t>(mask) >> i) & 1u;
}

}  // namespace

void MessageFlowReset() {
  ChoiceMaskOn = 0;
  ChoiceMask = kChoiceMaskAll;
  ChoiceTimeLimit = kChoiceTimeLimitNone;
  MessageKeepCursor = 0;
}

void MessageFlowInit() {
  AutoMode = -1;
  AutoModeParam = 0;
  MessageFlowReset();
}

// --- Auto mode -------------------------------------------------------------

int32_t MessageAutoModeSet(int32_t mode, int32_t param) {
  const int32_t old = AutoMode.exchange(mode >= 0 ? 0 : -1);
  AutoModeParam = param;
  if (SaverMode.load() == 2) ScreenSaverSystemSet(mode >= 0 ? 0 : (UserSaverActive.load() ? 1 : 0));
  return old;
}

int32_t MessageAutoModeGet(int32_t* paramOut) {
  if (paramOut) *paramOut = AutoModeParam.load();
  return AutoMode.load();
}

int32_t MessageAutoWaitGet(int32_t units) {
  const int64_t v = int64_t{AutoWaitChar.load()} * units / 2 + AutoWaitBase.load();
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t MessageAutoBaseSet(int32_t ms) { return AutoWaitBase.exchange(ms < 1 ? 0 : std::min(ms, 5000)); }
int32_t MessageAutoCharSet(int32_t ms) { return AutoWaitChar.exchange(ms < 1 ? 0 : std::min(ms, 500)); }
int32_t MessageAutoBaseGet() { return AutoWaitBase.load(); }
int32_t MessageAutoCharGet() { return AutoWaitChar.load(); }

// --- Skip mode -------------------------------------------------------------

namespace {
int32_t MenuCommand(uint32_t cmd) {
  if (SysQuitFlag.load()) return 0;
  intptr_t r = 0;
  if (!plat::SendMainMessage(plat::WM_COMMAND, cmd, 0, &r)) return 0;
  return static_cast<int32_t>(r);
}
}  // namespace

int32_t SysSkipEnableSet(plat::Hwnd, int32_t on) { return MenuCommand(on == 1 ? IDM_SKIP_ENABLE : IDM_SKIP_DISABLE); }
int32_t SysSkipModeSet(plat::Hwnd, int32_t on) { return MenuCommand(on == 1 ? IDM_SKIP_ON : IDM_SKIP_OFF); }

void SysSkipStop(plat::Hwnd wnd) {
  SysSkipModeSet(wnd, 0);
  while (CtrlSkipOption.load() == 1 && plat::KeyAsyncDown(VK_CONTROL) && !QuitOrAbort()) plat::SleepMs(5);
}

int32_t MessageKeepCursorSet(int32_t on) { return MessageKeepCursor.exchange(on); }

int32_t MessageVoiceStop(plat::Hwnd wnd, ResID id) {
  if (id == 0) id = MessageDefault.load();
  MessageWindow* w = LockIf(wnd, id);
  if (!w) return 0;
  const ResID ch = w->voiceActive ? w->voiceChannel : 0;
  VoiceFieldsClear(w);
  MessageUnlock(w);
  if (!ch) return 0;
  SoundStop(ch);
  return 1;
}

// --- Writing ---------------------------------------------------------------

ResID MessageWrite(plat::Hwnd wnd, ResID id, int32_t wait, const char* text, int32_t voiceKind, int32_t volume,
                   const char* voiceFile) {
  if (id == 0) id = MessageDefault.load();
  MessageWindow* w = Created(id);
  if (!w) return 0;
  const uint32_t kind = w->kind;
  const bool voice = VoiceGiven(voiceKind, voiceFile);
  ResID channel = 0;
  const std::string file = voice ? voiceFile : "";
  if (voice) {
    VoiceFinishOld(wnd, id);
    channel = VoiceStartFor(wnd, id, voiceKind, volume, file.c_str());
  }
  if ((w = LockIf(wnd, id))) {
    w->tagDepth = 0;
    MessageUnlock(w);
  }

  bool aborted = false;
  bool fresh = false;  // the page was just renewed
  const char* rest = text ? text : "";
  while (*rest) {
    int32_t units = 0;
    const char* before = rest;
    rest = MessagePrint(wnd, id, rest, wait, &units);
    if (!rest) break;
    // A fresh page that cannot take a single character would loop forever.
    if (rest == before && fresh) break;
    if (QuitOrAbort()) {
      aborted = true;
      break;
    }
    // The keep mark: the next text goes on on this page, with this voice.
    if (MessageTextKeepMark(rest)) return id;
    if (wait == 1) {
      ClickWaitCtx ctx{*rest ? 2 : 1, id, kind, static_cast<uint32_t>(units), 0, 0, 0};
      if (AutoMode.load() != 0) {
        ClickWait(wnd, &ctx, WAIT_ENDLESS, 1);
        if (!ctx.abort && AutoMode.load() == 0) ClickWait(wnd, &ctx, static_cast<uint32_t>(MessageAutoWaitGet(0)), 1);
      } else {
        ClickWait(wnd, &ctx, static_cast<uint32_t>(std::max(MessageAutoWaitGet(units), 0)), 1);
      }
      if (ctx.abort) {
        if (MessageKeepPageGet(wnd, id) != 1) MessageNewPage(wnd, id);
        aborted = true;
        break;
      }
      // A quit or abort during the wait ends the write at once.
      if (QuitOrAbort()) {
        aborted = true;
        break;
      }
    }
    if (*rest) {
      if (!Created(id)) break;
      MessageNewPage(wnd, id);
      fresh = true;
    }
  }

  w = Created(id);
  if (!aborted && AutoMode.load() == 0 && w && w->voiceChannel) SoundWait(wnd, w->voiceChannel, -1, 1);
  if (voice) {
    w = Created(id);
    if (w && w->voiceActive) {
      const int32_t k = w->voiceKind;
      const std::string f = w->voiceFile;
      const ResID ch = w->voiceChannel;
      VoiceNotify(wnd, id, NOTIFY_VOICE_END, 0, k, f.c_str());
      if (ch) SoundStop(ch);
      if ((w = LockIf(wnd, id))) {
        VoiceFieldsClear(w);
        MessageUnlock(w);
      }
    } else if (!w && channel) {
      // The window went away during the write: its voice must not go on.
      SoundStop(channel);
    }
  }

  if (!(w = LockIf(wnd, id))) return id;
  if (!w->keepPage) {
    if (MessageKeepCursor.exchange(0)) {
      Rect area;
      MessageWindowToFlowRect(w, Flow(w), &w->textArea, &area);
      Rect c{area.left, area.top - w->cellH, area.left, area.top};
      MessageFlowToWindowRect(w, Flow(w), &c, &w->cursor);
    } else {
      MessageNewPage(wnd, id);
    }
  } else if (!MessageKeepCursor.exchange(0)) {
    Rect cur, area;
    MessageWindowToFlowRect(w, Flow(w), &w->cursor, &cur);
    MessageWindowToFlowRect(w, Flow(w), &w->textArea, &area);
    Rect cell{cur.left, cur.top, cur.left + w->cellW, cur.bottom};
    if (!MessageRectInside(area, cell)) MessageNewPage(wnd, id);
  }
  MessageUnlock(w);
  return id;
}

ResID MessageWriteVoice(plat::Hwnd wnd, ResID id, int32_t voiceKind, const char* voiceFile, const char* text) {
  const ResID target = id ? id : MessageDefault.load();
  MessageWindow* w = Created(target);
  gfx::Bitmap* locked = nullptr;
  if (w && gfx::BmpLock(&w->bitmap)) locked = &w->bitmap;
  const ResID r = MessageWrite(wnd, target, 1, text, voiceKind, 15, voiceFile);
  // Unlock only the bitmap that was locked: the window may be gone by now.
  if (locked) {
    MessageWindow* now = Created(target);
    if (now && &now->bitmap == locked && locked->locked) gfx::BmpUnlock(locked);
  }
  return r;
}

// --- Choosing --------------------------------------------------------------

int32_t MessageChoiceMaskSet(int32_t mask) {
  const int32_t old = ChoiceMaskOn.load() ? ChoiceMask.load() : -1;
  if (mask == -1) {
    ChoiceMaskOn = 0;
    ChoiceMask = -1;
  } else {
    ChoiceMaskOn = 1;
    ChoiceMask = mask;
  }
  return old;
}

int32_t MessageChoiceTimeSet(int32_t ms) { return ChoiceTimeLimit.exchange(ms > 0 ? ms : -1); }

namespace {

// The highlight bar of a running choice, a box node in the option window's
// group while an option is highlighted.
struct ChoiceBar {
  gfx::SprtNode node{};
  bool made = false;

  void Hide(MessageWindow* w) {
    if (!made) return;
    gfx::SprtShow(1, &node, 0, ObjStage(), ObjList());
    if (node.parent) gfx::SprtGroupRemove(1, ObjStage(), ObjList(), &w->group, &node);
  }
  void Free(MessageWindow* w) {
    if (!made) return;
    Hide(w);
    gfx::SprtFreeNode(&node);
    gfx::SprtInitNode(&node);
    made = false;
  }
};

int32_t ChoiceLoop(plat::Hwnd wnd, ResID opt, int32_t cancelAllowed, int32_t count, int32_t mask, int32_t limit,
                   const Rect& hit, int32_t x, int32_t y0, int32_t cellH, ChoiceBar& bar) {
  int32_t current = -1;
  const bool masked = mask != -1;
  auto ok = [&](int32_t i) { return !masked || Selectable(mask, i); };
  // The options are rows of the text flow, hit below; the keys move the
  // highlight one row per press.
  PollControls controls;
  controls.take = POLL_TAKE_CLICK | POLL_TAKE_CANCEL | POLL_TAKE_ENTER | POLL_TAKE_MOVES | POLL_READ_MOVE_COUNTS;
  PollState st;
  st.lastX = st.lastY = INT32_MIN;
  for (;; InputEventWait(5)) {
    MessageWindow* w = Created(opt);
    if (!w) return CHOICE_ENDED;
    PollInput in = PollInputRead(controls, st);
    // The option under the mouse.
    const int32_t mx = in.x, my = in.y;
    int32_t idx = -1;
    if (mx >= hit.left && mx < hit.right && my >= hit.top && my < hit.bottom) {
      const int32_t win[2] = {mx - w->x, my - w->y};
      int32_t flow[2];
      MessageWindowToFlowPoint(w, Flow(w), win, flow);
      idx = cellH > 0 ? (flow[1] - y0) / cellH : 0;
      idx = std::clamp(idx, 0, count - 1);
      if (!ok(idx)) idx = -1;
    }
    // A still mouse keeps the highlight.
    int32_t sel;
    if (!in.moved) {
      sel = current;
      if (idx != current) idx = -1;
    } else {
      sel = idx;
    }
    // The keys move the highlight.
    if (in.backs > 0 || in.fores > 0) {
      int32_t s = current;
      for (int32_t n = 0; n < in.backs; ++n) {
        s = s == -1 ? count - 1 : s - 1;
        while (s >= 0 && !ok(s)) --s;
        if (s < 0) s = -1;
      }
      for (int32_t n = 0; n < in.fores; ++n) {
        s = s == -1 ? 0 : s + 1;
        while (s < count && !ok(s)) ++s;
        if (s >= count) s = -1;
      }
      sel = s;
      if (idx != sel) idx = -1;
    }
    // The highlight bar follows the candidate; the pass's clicks and keys go.
    if (sel != current) {
      if (current != -1) {
        SysSEPlay(wnd, SYSSE_UNHOT, 0, 0, 0, 0);
        if ((w = LockIf(wnd, opt))) {
          bar.Hide(w);
          MessageUnlock(w);
        }
      }
      if (sel != -1 && (w = LockIf(wnd, opt))) {
        SysSEPlay(wnd, SYSSE_HOT, 0, 0, 0, 0);
        Rect row{x, y0 + sel * cellH, x, y0 + sel * cellH};
        Rect win;
        MessageFlowToWindowRect(w, Flow(w), &row, &win);
        gfx::SprtMoveTo(0, &bar.node, win.left + w->x, win.top + w->y, ObjStage(), ObjList());
        gfx::SprtGroupAdd(0, ObjStage(), ObjList(), &w->group, kMessageLayerChoice, &bar.node);
        gfx::SprtShow(1, &bar.node, 1, ObjStage(), ObjList());
        MessageUnlock(w);
      }
      current = sel;
      LatchesAndKeysClear();
      in.click = in.enter = in.cancel = false;
    }
    // A left click over a selectable option chooses it.
    if (in.click && idx != -1) {
      SysSEPlay(wnd, SYSSE_DECIDE, 0, 0, 0, 0);
      return idx;
    }
    // Enter or Space chooses the highlighted option.
    if (in.enter && current != -1) {
      SysSEPlay(wnd, SYSSE_DECIDE, 0, 0, 0, 0);
      return current;
    }
    // Escape or a right click cancels, where cancelling is allowed.
    if (in.cancel) {
      if (cancelAllowed == 1) {
        SysSEPlay(wnd, SYSSE_CANCEL, 0, 0, 0, 0);
        return CHOICE_CANCEL;
      }
      if ((w = LockIf(wnd, opt))) {
        bar.Hide(w);
        MessageUnlock(w);
      }
      current = -1;
      const uint32_t r = NotifyHook.load() ? NotifySend(wnd, 0, NOTIFY_RCLICK, 2) : 1;
      if (r == 1 && MessageHideWait(wnd, 2) != 1) return CHOICE_ENDED;
    }
    // The game may end the choice.
    ClickWaitCtx poll{};
    if (NotifySend(wnd, opt, NOTIFY_CHOICE_POLL, reinterpret_cast<intptr_t>(&poll)) == 1 || poll.abort)
      return CHOICE_ENDED;
    // The idle limit.
    if (limit != -1 && InputIdleTimeGet() >= static_cast<uint32_t>(limit)) return CHOICE_TIMEOUT;
    // Quit or abort end it.
    if (QuitOrAbort()) return CHOICE_ENDED;
  }
}

// What a choice asks: its windows, the question with its voice, and the
// options.
struct ChoiceAsk {
  ResID q = 0, opt = 0;
  int32_t voiceKind = 0;
  const char* voiceFile = nullptr;
  const char* question = nullptr;
  int32_t cancelAllowed = 0;
  int32_t count = 0;
  const char* const* options = nullptr;
  int32_t mask = -1, limit = -1;
};

// The question's voice starts and the question is printed into its window,
// a page at a time. False when the choice ends here, with its result.
bool ChoiceQuestion(plat::Hwnd wnd, const ChoiceAsk& ask, int32_t& result) {
  const ResID q = ask.q;
  if (VoiceGiven(ask.voiceKind, ask.voiceFile) && Created(q)) {
    const std::string file = ask.voiceFile;
    VoiceFinishOld(wnd, q);
    VoiceStartFor(wnd, q, ask.voiceKind, 15, file.c_str());
  }
  if (!ask.question) return true;
  if (!MessageIsDisp(q)) MessageShow(wnd, q);
  const char* rest = ask.question;
  bool fresh = false;
  while (*rest) {
    int32_t units = 0;
    const char* before = rest;
    rest = MessagePrint(wnd, q, rest, 1, &units);
    if (!rest) {
      result = CHOICE_ENDED;
      return false;
    }
    if (rest == before && fresh) break;  // nothing fits a fresh page
    if (rest[0] == '\\' && rest[1] == 0) break;
    if (!*rest) break;
    MessageWindow* qw = Created(q);
    ClickWaitCtx ctx{2, q, qw ? qw->kind : 0, static_cast<uint32_t>(units), 0, 0, 0};
    ClickWait(wnd, &ctx, WAIT_ENDLESS, 1);
    if (QuitOrAbort()) return false;
    MessageNewPage(wnd, q);
    fresh = true;
  }
  if (VoiceGiven(ask.voiceKind, ask.voiceFile)) {
    if (MessageWindow* qw = Created(q)) VoiceNotify(wnd, q, NOTIFY_VOICE_END, 0, qw->voiceKind, qw->voiceFile);
  }
  return true;
}

// Where the options go, in the option window's text-flow coordinates.
struct ChoiceRows {
  Rect area{};
  int32_t x = 0, y = 0, count = 0;
  int32_t cellW = 0, cellH = 0, pitchW = 0;
  uint32_t kind = 0;
  bool newPage = false;
};

// The options start on the line after the cursor, half a line down, or on
// a new page when they do not fit below it; as many as fit the area.
// False when there is no room or no window.
bool ChoiceRowsPlace(plat::Hwnd wnd, ResID opt, int32_t count, ChoiceRows& rows) {
  MessageWindow* w = LockIf(wnd, opt);
  if (!w) return false;
  Rect& area = rows.area;
  Rect cur;
  MessageWindowToFlowRect(w, Flow(w), &w->textArea, &area);
  MessageWindowToFlowRect(w, Flow(w), &w->cursor, &cur);
  const int32_t cellH = w->cellH, pitchH = w->pitchH;
  rows.cellW = w->cellW;
  rows.cellH = cellH;
  rows.pitchW = w->pitchW;
  rows.kind = w->kind;
  MessageUnlock(w);
  if (cellH <= 0) return false;
  int32_t x = cur.left, y = cur.top;
  if (x != area.left) {
    x = area.left;
    y += pitchH;
  }
  if (y > area.top) y += pitchH / 2;
  y = std::max(y, area.top);
  if (int64_t{y} + int64_t{count} * cellH > area.bottom) {
    if (y > area.top) {
      rows.newPage = true;
      y = area.top;
    }
    if (int64_t{y} + int64_t{count} * cellH > area.bottom) count = std::max((area.bottom - area.top) / cellH, 0);
  }
  rows.x = x;
  rows.y = y;
  rows.count = count;
  return count >= 1;
}

// Prints the options, one per cell, and makes the highlight bar over their
// hit area (screen coordinates). False when the window is gone.
bool ChoiceOptionsPrint(plat::Hwnd wnd, const ChoiceAsk& ask, const ChoiceRows& rows, Rect& hit, ChoiceBar& bar,
                        bool& shown) {
  const ResID opt = ask.opt;
  MessageWindow* w = LockIf(wnd, opt);
  if (!w) return false;
  const Rect& area = rows.area;
  const int32_t x = rows.x, y = rows.y, cellH = rows.cellH, count = rows.count;
  {
    Rect c{area.left, area.top, area.left, area.top + cellH};
    MessageFlowToWindowRect(w, Flow(w), &c, &w->cursor);
    w->lastCell = w->cursor;
  }
  const uint32_t flags = w->flags;
  int32_t widest = 0;
  for (int32_t i = 0; i < count; ++i) {
    char buf[kOptionTextMax + 1];
    base::StrCopyN(buf, ask.options[i] ? ask.options[i] : "", sizeof buf);
    const int32_t yi = y + i * cellH;
    const Rect row{x, yi, area.right, yi + cellH};
    MessagePrintAt(wnd, opt, flags | MSGTEXT_CHOICE, x, yi, rows.cellW, cellH, &row, 0, buf);
    widest = std::max(widest, MessageTextLenGet(wnd, buf));
  }
  const int32_t width =
      static_cast<int32_t>(std::min<int64_t>(int64_t{rows.pitchW / 2} * widest, std::max(area.right - area.left, 0)));
  Rect flowHit{x, y, x + width, y + count * cellH}, winHit;
  MessageFlowToWindowRect(w, Flow(w), &flowHit, &winHit);
  hit = {winHit.left + w->x, winHit.top + w->y, winHit.right + w->x, winHit.bottom + w->y};
  gfx::SprtInitNode(&bar.node);
  bar.made = gfx::SprtInitBox(&bar.node, kChoiceBarAttr, hit.left, hit.top, std::max(width, 1), cellH, 24) != nullptr;
  shown = w->visible != 0;
  MessageUnlock(w);
  return true;
}

// A whole choice from its question to the chosen option: the result of
// MessageChoice before its common ending.
int32_t ChoiceRun(plat::Hwnd wnd, const ChoiceAsk& ask) {
  const ResID opt = ask.opt;
  if (ask.count < 1 || !Created(opt)) return CHOICE_NONE;
  int32_t result = CHOICE_NONE;
  if (!ChoiceQuestion(wnd, ask, result)) return result;
  ChoiceRows rows;
  if (!ChoiceRowsPlace(wnd, opt, ask.count, rows)) return CHOICE_NONE;
  if (rows.newPage) {
    ClickWaitCtx ctx{2, opt, rows.kind, 0, 0, 0, 0};
    ClickWait(wnd, &ctx, WAIT_ENDLESS, 1);
    if (QuitOrAbort()) return CHOICE_NONE;
    MessageNewPage(wnd, opt);
  }
  Rect hit{};
  ChoiceBar bar;
  bool shown = false;
  if (!ChoiceOptionsPrint(wnd, ask, rows, hit, bar, shown)) return CHOICE_NONE;
  if (shown) {
    StageCompose(gfx::SprtRect{hit.left, hit.top, hit.right + 2, hit.bottom + 2});
  } else {
    MessageShow(wnd, opt);
  }
  LatchesAndKeysClear();
  if (CursorPosControl.load() == 1) MouseWarp(wnd, hit.left, hit.top - rows.cellH / 2);
  const plat::Cursor choiceCursor = SysCursorTable[5].load();
  if (choiceCursor) CursorSet(wnd, choiceCursor);
  ClickWaitCtx begin{};
  NotifySend(wnd, opt, NOTIFY_CHOICE_BEGIN, reinterpret_cast<intptr_t>(&begin));
  // The player chooses.
  result =
      ChoiceLoop(wnd, opt, ask.cancelAllowed, rows.count, ask.mask, ask.limit, hit, rows.x, rows.y, rows.cellH, bar);
  // The normal cursor comes back, the game hears the end, the bar goes.
  if (choiceCursor) CursorSet(wnd, SysCursorTable[0].load());
  ClickWaitCtx end{};
  NotifySend(wnd, opt, NOTIFY_CHOICE_END, reinterpret_cast<intptr_t>(&end));
  if (MessageWindow* w = LockIf(wnd, opt)) {
    bar.Free(w);
    MessageUnlock(w);
  } else if (bar.made) {
    // The window is gone with its group; the node only owns itself.
    gfx::SprtFreeNode(&bar.node);
  }
  return result;
}

}  // namespace

int32_t MessageChoice(plat::Hwnd wnd, ResID questionWindow, ResID optionWindow, int32_t voiceKind,
                      const char* voiceFile, const char* question, int32_t cancelAllowed, int32_t count,
                      const char* const options[]) {
  SysSkipModeSet(wnd, 0);
  ChoiceAsk ask;
  ask.mask = ChoiceMaskOn.exchange(0) ? ChoiceMask.load() : -1;
  ChoiceMask = -1;
  ask.limit = ChoiceTimeLimit.exchange(-1);
  ask.opt = optionWindow ? optionWindow : MessageDefault.load();
  ask.q = questionWindow ? questionWindow : ask.opt;
  ask.voiceKind = voiceKind;
  ask.voiceFile = voiceFile;
  ask.question = question;
  ask.cancelAllowed = cancelAllowed;
  ask.options = options;
  if (!options) count = 0;
  if (count == -1) {
    count = 0;
    while (options[count]) ++count;
  }
  ask.count = count;

  const int32_t result = ChoiceRun(wnd, ask);

  // The question's voice stops, the options' window gets a new page, skip
  // mode ends and the input of the choice is dropped.
  const ResID q = ask.q, opt = ask.opt;
  if (MessageWindow* qw = Created(q); qw && qw->voiceActive) {
    if (qw->voiceChannel) SoundStop(qw->voiceChannel);
    if ((qw = LockIf(wnd, q))) {
      VoiceFieldsClear(qw);
      MessageUnlock(qw);
    }
  }
  if (ask.limit != -1) RandomStir();
  if (Created(opt)) MessageNewPage(wnd, opt);
  SysSkipModeSet(wnd, 0);
  InputClear(INPUT_KEYS | INPUT_CLICKS);
  return result;
}

int32_t MessageChoicePopup(plat::Hwnd wnd, ResID questionWindow, uint32_t kind, int32_t posCode,
                           gfx::ColorRef textColor, gfx::ColorRef backColor, gfx::GlyphFont* font, uint32_t backPlate,
                           int32_t voiceKind, const char* voiceFile, int32_t cancelAllowed, int32_t count,
                           const char* const options[], int32_t* resultOut, int32_t dx, int32_t dy) {
  if (!font) return base::LERR_RESOURCE;
  const int32_t cellW = font->dbWidth, cellH = font->cellHeight;
  if (!options) count = 0;
  if (count == -1) {
    count = 0;
    while (options[count]) ++count;
  }
  int32_t widest = 0;
  for (int32_t i = 0; i < count; ++i) widest = std::max(widest, MessageTextLenGet(wnd, options[i] ? options[i] : ""));
  // A window is at least one full cell wide: an option of one half-width
  // character (or none) still gets its window.
  const int32_t width = std::max((cellW / 2) * widest, cellW);
  const int32_t height = count * cellH;
  int32_t x = 0, y = 0;
  PosCodeCalc(&x, &y, posCode, width, height);
  x += dx;
  y += dy;
  x = std::max(std::min(x, StageWidth.load() - width - cellW), cellW);
  y = std::max(std::min(y, StageHeight.load() - height - cellH), cellH);
  if (VoiceGiven(voiceKind, voiceFile) && Created(questionWindow)) VoiceFinishOld(wnd, questionWindow);
  const ResID popup = MessageCreate(wnd, 0, 0, kind, textColor, backColor, x, y, width, height, font, backPlate);
  if (!popup) return base::LERR_RESOURCE;
  const int32_t r =
      MessageChoice(wnd, questionWindow, popup, voiceKind, voiceFile, nullptr, cancelAllowed, count, options);
  MessageVoiceStop(wnd, popup);
  MessageDelete(wnd, popup);
  if (resultOut) *resultOut = r;
  return base::LERR_NONE;
}

}  // namespace engine
