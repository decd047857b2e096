/*
 * Answers the message engine's notifications: it frames windows, runs the click-wait icon and the
 * column of window buttons, and turns clicks, keys, the wheel and queued requests into actions. A
 * wait passes through begin, ticks and end: the begin works out which actions are allowed, each
 * tick polls the input and swaps the sprites of buttons whose state changed, and the end disables
 * them. Decor carries the sprites, pictures, hover state and allowed actions from one step to the
 * next. The pictures must be loaded first, as icon and buttons draw nothing without them.
 */
#include "game/core/decor.h"

#include <algorithm>

#include "engine/inputstate.h"
#include "engine/keyread.h"
#include "engine/keys.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "engine/tick.h"
#include "engine/wait.h"
#include "exec/exstate.h"
#include "exec/readlog.h"
#include "game/core/backlog.h"
#include "game/core/fontdlg.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/glyphex.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/menuaction.h"
#include "game/screenframe/pictures.h"
#include "game/screenframe/screenloop.h"
#include "game/screenframe/screensvc.h"
#include "game/work/face.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/mask.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace game {

namespace {
// Style 0's rows: no picture, no size and no images.
constexpr ButtonTemplate kNoButton{.picture = -1, .place = {0, 0, -1, -1}};
}  // namespace

// The picture holds the buttons in one column, 26 pixels apart: the disabled
// images from the top, the normal ones from 104, the hot ones from 208.
constexpr std::array<std::array<ButtonTemplate, kWindowButtonCount>, 2> WindowButtonTable{{
    {kNoButton, kNoButton, kNoButton, kNoButton},
    {{
        {.picture = -1, .place = {746, 459, 26, 26}, .disabled = {0, 0}, .normal = {0, 104}, .hot = {0, 208}},
        {.picture = -1, .place = {746, 491, 26, 26}, .disabled = {0, 26}, .normal = {0, 130}, .hot = {0, 234}},
        {.picture = -1, .place = {746, 523, 26, 26}, .disabled = {0, 52}, .normal = {0, 156}, .hot = {0, 260}},
        {.picture = -1, .place = {746, 555, 26, 26}, .disabled = {0, 78}, .normal = {0, 182}, .hot = {0, 286}},
    }},
}};
// A button's hit area is its box. Style 0's are empty rather than its rows'
// boxes, whose size of -1 would turn them inside out.
constexpr std::array<std::array<engine::Rect, kWindowButtonCount>, 2> WindowButtonRects{{
    {},
    {{
        ButtonBox(WindowButtonTable[1][WINBTN_BACKLOG]),
        ButtonBox(WindowButtonTable[1][WINBTN_SYSMENU]),
        ButtonBox(WindowButtonTable[1][WINBTN_AUTO]),
        ButtonBox(WindowButtonTable[1][WINBTN_SKIP]),
    }},
}};
static_assert(WindowButtonTable.size() == kMessageStyleCount, "a row of buttons for each message style");

MessageDecorState Decor;
// 1 while auto mode is on: the auto action sets it and the start of a choice clears it. While it
// is 1, a wait without a time limit is given one.
std::atomic<int32_t> GameAutoMode{0};

namespace {

// Clamped because the result indexes the style and button tables. With two styles, a MessageStyle
// of 5 uses row 1 and -3 uses row 0.
int32_t Style() { return std::clamp(MessageStyle, 0, kMessageStyleCount - 1); }
const auto& StyleRow() { return MessageStyleTable[Style()]; }
bool IconPlaced() { return StyleRow()[MSF_ICON_X] != -1 && StyleRow()[MSF_ICON_Y] != -1; }

// How often a hidden text looks for the input that shows it again (or sooner
// at an input event). Hiding plays slot 1 (engine::SYSSE_CANCEL), showing slot 0.
constexpr uint32_t kHidePollMs = 10;

// Drops the left click along with the hover state, so that a click made before the buttons came
// up, or during an action, is not taken for a new one.
void HoverReset() {
  Decor.windowButtons.Forget();
  Decor.windowButtonUnder = -1;
  engine::InputClear(engine::INPUT_LCLICK);
}

// Until done() (or the quit or abort flag), looking every 10 ms or at the
// next input event.
template <typename Done>
void HiddenWait(plat::Hwnd wnd, Done done) {
  for (;;) {
    ScreenPollScript(wnd);
    // done() is called once a round and before the ending test, so it may consume the click or key
    // it finds. An input that is already there ends the wait without a sleep.
    if (done() || ScreenEnding()) return;
    ScreenWait(kHidePollMs, kHidePollMs);
  }
}

bool SaveExists(plat::Hwnd wnd) { return ScreenSaveExists(wnd) != 0; }

// Whether the effective mask allows the button's action.
bool ButtonAllowed(int32_t button) {
  // effectiveActionMask is ActionMask less what the current wait or choice can't offer, such as
  // load without a save. WaitBegin and ChoiceBegin set it, and WaitTick keeps its skip bit
  // current.
  return (Decor.effectiveActionMask & UiActionBit(WindowButtonAction[button])) != 0;
}

// The button sprite of a state: the state's image with its mask, shown
// when the default window is.
engine::ResID ButtonSprite(plat::Hwnd wnd, int32_t i, int32_t state, bool shown) {
  const ButtonTemplate& t = WindowButtonTable[Style()][i];
  const ButtonSource& src = state == BUTTON_STATE_DISABLED ? t.disabled
                            : state == BUTTON_STATE_NORMAL ? t.normal
                                                           : t.hot;
  const int32_t u = src.x, v = src.y;
  if (u < 0 || v < 0 || !Decor.windowButtonPicture) return 0;
  return engine::SprtCreateInLayer(wnd, engine::MANAGE_MESSAGE, exec::ExDefaultWindow, nullptr,
                                   Decor.windowButtonPicture, kWindowButtonLayer | engine::SPRT_LAYER_GROUP,
                                   shown ? 0u : gfx::SPRT_ATTR_HIDDEN, t.place.x, t.place.y, t.place.width,
                                   t.place.height, u, v, u, v);
}

// Gives each button whose state changes a sprite of the new state and
// redraws the union of the old and new rectangles.
void ButtonStatesShow(plat::Hwnd wnd, const std::array<int32_t, kWindowButtonCount>& states) {
  gfx::Stage* stage = engine::ObjStage();
  // The stage lock is held from the first deletion to the last creation, so that another holder of
  // the lock doesn't find a button without its sprite. It is given back before the redraw below.
  const uint32_t lock = stage ? gfx::StageLockTimed(stage, kButtonLockWait) : 1;
  gfx::SprtRect changed{};
  const bool shown = exec::ExDefaultWindow && engine::MessageIsDisp(exec::ExDefaultWindow);
  for (int32_t i = 0; i < kWindowButtonCount; ++i) {
    // Unchanged buttons keep their sprite, which is why this can run on every tick. When the hot
    // button changes from 0 to 2, just those two are replaced.
    if (Decor.windowButtonStates[i] == states[i]) continue;
    Decor.windowButtonStates[i] = states[i];
    gfx::SprtRect r{};
    if (engine::ResID old = Decor.windowButtonSprites[i]) {
      // The old rectangle has to be read before the sprite is deleted; it is the area that must be
      // redrawn even if no new sprite can be made.
      if (engine::SprtRectGet(old, &r)) changed = gfx::SprtRectUnion(changed, r);
      engine::SprtDelete(wnd, old, engine::MANAGE_MESSAGE, -2);
    }
    Decor.windowButtonSprites[i] = ButtonSprite(wnd, i, states[i], shown);
    if (Decor.windowButtonSprites[i] && engine::SprtRectGet(Decor.windowButtonSprites[i], &r))
      changed = gfx::SprtRectUnion(changed, r);
  }
  if (stage) gfx::StageUnlockIfLocked(stage, lock);
  if (shown) engine::StageCompose(changed);
}

// Only style 1 has a row of real buttons, and an ActionMask of 0 switches them all off.
bool Buttons() { return Style() == 1 && ActionMask.load() != 0; }

// Whether the choice codes drive the buttons now.
bool ChoiceButtons() {
  // gameScreenBusy is 1 while ActionRun has the backlog or the system menu open. Choice
  // notifications that arrive during that time leave the buttons alone.
  return Decor.gameScreenBusy != 1 && Buttons() && exec::ExDefaultWindow &&
         engine::MessageIsDisp(exec::ExDefaultWindow);
}

void RequestsApply(plat::Hwnd wnd) { GameRequestsApply(wnd); }

// The icon starts whatever the style; the rest prepares the buttons. The mask must be in
// effectiveActionMask before WindowButtonEnableSet, which reads it through ButtonAllowed. If
// ActionMask allows backlog, load and skip, but there is no save and skipping is not active, only
// backlog remains.
void WaitBegin(plat::Hwnd wnd, uint32_t id) {
  WaitIconStart(wnd, id);
  if (!Buttons()) return;
  engine::InputClear(engine::INPUT_KEYS | engine::INPUT_WHEEL);
  HoverReset();
  uint32_t mask = ActionMask.load();
  if (mask & UiActionBit(UIACT_SKIP)) {
    // Kept so that WaitTick can notice when skipping becomes possible or impossible during the
    // wait, and change just that bit.
    Decor.windowButtonSkipShown = exec::SkipIsActive();
    if (Decor.windowButtonSkipShown != 1) mask &= ~UiActionBit(UIACT_SKIP);
  } else {
    Decor.windowButtonSkipShown = 0;
  }
  if ((mask & UiActionBit(UIACT_LOAD)) && !SaveExists(wnd)) mask &= ~UiActionBit(UIACT_LOAD);
  Decor.effectiveActionMask = mask;
  MenuActionEnable(wnd, mask);
  WindowButtonEnableSet();
}

// Auto mode ends at a choice even when the buttons are off, so this comes before the ChoiceButtons
// test. Auto and skip are taken out of the mask because ActionRun carries out neither in a choice.
void ChoiceBegin(plat::Hwnd wnd) {
  if (GameAutoMode.load() == 1) {
    GameAutoMode = 0;
    engine::MessageAutoModeSet(-1, 0);
    AutoMarkHide(wnd, 0);
  }
  if (!ChoiceButtons()) return;
  engine::InputClear(engine::INPUT_KEYS | engine::INPUT_WHEEL);
  HoverReset();
  uint32_t mask = ActionMask.load() & ~(UiActionBit(UIACT_AUTO) | UiActionBit(UIACT_SKIP));
  if (!SaveExists(wnd)) mask &= ~UiActionBit(UIACT_LOAD);
  Decor.effectiveActionMask = mask;
  MenuActionEnable(wnd, mask);
  WindowButtonEnableSet();
}

// The menu's actions are switched off for each style, before the test for buttons. icon is false
// after a choice, which has not started an icon.
void WaitEnd(plat::Hwnd wnd, bool icon) {
  MenuActionEnable(wnd, 0);
  if (icon) WaitIconHide(wnd, 1);
  if (!Buttons()) return;
  ButtonStatesShow(wnd, {});  // all disabled
}

// An action of a button, the wheel or the menu; the tick's result.
uint32_t ActionRun(plat::Hwnd wnd, uint32_t id, uint32_t code, int32_t action, bool choice, engine::ClickWaitCtx* ctx) {
  // Actions that end or retime the wait set ctx and return from their case. The others break to
  // the common tail, which gives 0 and lets the wait go on.
  switch (action) {
    case UIACT_BACKLOG:
      ScreenSe(wnd, engine::SYSSE_DECIDE);
      // Outside a choice the icon is hidden while the screen is open. WaitIconStart afterwards
      // begins again at the first frame with a fresh time.
      if (!choice) WaitIconHide(wnd, 0);
      Decor.gameScreenBusy = 1;
      ScreenBacklog(wnd, static_cast<int32_t>(code), 1, id);
      Decor.gameScreenBusy = 0;
      if (!choice) WaitIconStart(wnd, id);
      break;
    case UIACT_SYSMENU: {
      ScreenSe(wnd, engine::SYSSE_DECIDE);
      if (!choice) WaitIconHide(wnd, 0);
      Decor.gameScreenBusy = 1;
      const int32_t leave = ScreenSystemMenu(wnd, static_cast<int32_t>(code), 1);
      Decor.gameScreenBusy = 0;
      // A 1 from the menu means that the wait itself must be left, so the icon is not started
      // again and the tail is skipped. A choice is told by the result 1, and a plain wait by
      // ctx->abort.
      if (leave == 1) {
        if (ctx) ctx->abort = 1;
        return choice ? 1 : 0;
      }
      if (!choice) WaitIconStart(wnd, id);
      break;
    }
    case UIACT_AUTO:
      if (choice) break;
      ScreenSe(wnd, engine::SYSSE_DECIDE);
      engine::MessageAutoModeSet(0, 0);
      GameAutoMode = 1;
      engine::InputClear(engine::INPUT_LCLICK);
      // The begin notification of this wait has already passed, so its time limit must be set
      // here. Later endless waits get theirs in GameNotifyProc.
      if (ctx) ctx->timeout = static_cast<uint32_t>(engine::MessageAutoWaitGet(0));
      AutoMarkShow(wnd);
      return 1;
    case UIACT_SKIP:
      if (choice) break;
      ScreenSe(wnd, engine::SYSSE_DECIDE);
      engine::SysSkipModeSet(wnd, 1);
      if (ctx) ctx->abort = 1;
      return 0;
    case UIACT_ADVANCE:
      if (choice) break;
      if (ctx) ctx->abort = 1;
      return 0;
    case UIACT_HIDE: {
      ScreenSe(wnd, engine::SYSSE_CANCEL);
      if (!choice) WaitIconHide(wnd, 0);
      // The marks filled in when hiding are handed to MessageUnhideAll, so the array must live
      // across the whole wait.
      std::array<int32_t, kMessageMax> hidden{};  // one mark per window slot
      engine::MessageHideAll(wnd, hidden);
      engine::SkipCheck();
      // Without this the right click or key that led here could end the hiding at once. The same
      // clear after the wait keeps the input that ended it from acting on the message as well.
      engine::InputClear(engine::INPUT_RCLICK | engine::INPUT_KEYS);
      HiddenWait(wnd, [] {
        return engine::SkipCheck() == 1 || engine::ClickTake(engine::MOUSE_RIGHT) ||
               engine::KeyTrigGet(engine::VK_ESCAPE);
      });
      ScreenSe(wnd, engine::SYSSE_DECIDE);
      engine::SkipCheck();
      engine::InputClear(engine::INPUT_RCLICK | engine::INPUT_KEYS);
      engine::MessageUnhideAll(wnd, hidden);
      if (!choice) WaitIconStart(wnd, id);
      break;
    }
    case UIACT_QUIT:
      // The close is only posted; this tick still runs through the tail and the wait is not
      // aborted here.
      plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
  // Whatever came in while the action ran is stale by now. Hover, polled input and all queued
  // requests are dropped, so that none of them starts a second action on the next tick.
  HoverReset();
  engine::InputClear(engine::INPUT_POLL);
  PendingActions = 0;
  return 0;
}

// One poll of the buttons, for a plain wait or a choice. It finds the hot button, shows the new
// states and then runs at most one action, taken from a queued request or else from a click or
// Enter.
uint32_t WaitTick(plat::Hwnd wnd, uint32_t id, uint32_t code, bool choice, engine::ClickWaitCtx* ctx) {
  if (!choice) WaitIconTick();
  if (!Buttons()) return 0;
  if (!choice && (ActionMask.load() & UiActionBit(UIACT_SKIP))) {
    const int32_t skip = exec::SkipIsActive();
    // Acts only on a change. Only the skip bit is touched, so the decision about load made when
    // the wait began stands until its end.
    if (skip != Decor.windowButtonSkipShown) {
      Decor.windowButtonSkipShown = skip;
      if (skip)
        Decor.effectiveActionMask |= UiActionBit(UIACT_SKIP);
      else
        Decor.effectiveActionMask &= ~UiActionBit(UIACT_SKIP);
      MenuActionEnable(wnd, Decor.effectiveActionMask);
      WindowButtonEnableSet();
      // The set of usable buttons has just changed under a pointer that may be resting, so its
      // last known position is forgotten before the poll below.
      Decor.windowButtons.lastX = Decor.windowButtons.lastY = -1;
      engine::InputClear(engine::INPUT_POLL);
      PendingActions = 0;
    }
  }
  // The wait owns the click, Enter and Space when no button is hot, the
  // right click always; in choice mode the keys belong to the choice.
  engine::PollControls c;
  // The poll reads the areas and the enabled flags through pointers, so windowButtonEnabled must
  // match the mask by now. Each change of effectiveActionMask is therefore followed by
  // WindowButtonEnableSet. Style() is 1 here, as Buttons() has checked.
  c.hit = WindowButtonRects[Style()].data();
  c.areas = c.buttons = kWindowButtonCount;
  c.usable = Decor.windowButtonEnabled.data();
  c.arrowPolicy = engine::PollArrows::Step;
  c.take = engine::POLL_TAKE_WHEEL;
  // Enter is claimed only if a button was already hot from an earlier tick; otherwise it is left
  // for the wait to read.
  if (!choice) c.take |= engine::POLL_TAKE_MOVES | (Decor.windowButtons.hot >= 0 ? engine::POLL_TAKE_ENTER : 0u);
  const engine::PollInput in = engine::PollInputRead(c, Decor.windowButtons);
  int32_t hot = engine::PollHotTarget(c, Decor.windowButtons, in, nullptr);
  Decor.windowButtonUnder = in.under;
  // A turn of the wheel is looked up like a key and becomes a queued request, so it takes the same
  // path as requests already waiting. An action that MenuActionMask forbids is dropped.
  if (in.wheel) {
    const size_t entry = in.wheel > 0 ? kGameKeyWheelUp : kGameKeyWheelDown;
    const UiAction a = GameKeyActionRead(static_cast<int32_t>(entry));
    if (a != UIACT_NONE && (MenuActionMask.load() & UiActionBit(a))) PendingActions |= UiActionBit(a);
  }
  // Bits beyond the last action are cut off. A value other than 0 thus has a bit the search below
  // will find, so action is set whenever pending holds something.
  const uint32_t pending = PendingActions.load() & ((1u << kUiActionCount) - 1);
  if (pending) {
    // A queued request wins over the pointer: with no button hot or under it, a click in the same
    // tick is not taken as a second action.
    hot = -1;
    Decor.windowButtonUnder = -1;
  } else if (Decor.windowButtonUnder != hot) {
    // A click counts only on a button that is also the hot one. If the arrow keys moved the hot
    // button from 1 to 2 while the pointer rests on 1, clicking there presses nothing.
    Decor.windowButtonUnder = -1;
  }
  std::array<int32_t, kWindowButtonCount> states{};
  for (int32_t i = 0; i < kWindowButtonCount; ++i)
    states[i] = i == hot ? BUTTON_STATE_HOT : ButtonAllowed(i) ? BUTTON_STATE_NORMAL : BUTTON_STATE_DISABLED;
  ButtonStatesShow(wnd, states);
  const bool moved = hot != Decor.windowButtons.hot;
  // windowButtons.hot still has the value of the tick before. Going from button 1 to 2 plays the
  // sound for leaving and then the one for entering; going from 1 to none plays only the first.
  if (moved) {
    if (Decor.windowButtons.hot >= 0) ScreenSe(wnd, engine::SYSSE_UNHOT);
    Decor.windowButtons.hot = hot;
    if (hot >= 0) ScreenSe(wnd, engine::SYSSE_HOT);
    engine::InputClear(engine::INPUT_POLL);
  }
  UiAction action = UIACT_NONE;
  if (!pending) {
    // A hot change drops the tick's click and keys.
    int32_t activated = -1;
    if (!moved && in.click && Decor.windowButtonUnder >= 0)
      activated = Decor.windowButtonUnder;
    else if (!moved && !choice && hot >= 0 && in.enter)
      activated = hot;
    // Nothing was pressed. In a plain wait 1 reports that a button is hot and has the claim on the
    // input, while 0 leaves click and Enter to the wait. A choice gets 0 in both cases.
    if (activated < 0) return !choice && hot >= 0 ? 1 : 0;
    action = WindowButtonAction[activated];
  } else {
    // One request a tick, the lowest number first. With bits 1 and 3 pending, action 1 runs and
    // its bit is cleared; bit 3 is left for the next tick unless the tail of ActionRun drops it.
    for (int32_t a = 0; a < kUiActionCount; ++a)
      if (pending & (1u << a)) {
        action = a;
        PendingActions &= ~(1u << a);
        break;
      }
  }
  return ActionRun(wnd, id, code, action, choice, ctx);
}

// Gives 1 for any info, but waits only when it is 1. The click that hid the text is cleared before
// the wait, and leftover clicks are cleared after it so that they don't also advance the message.
uint32_t HideWait(plat::Hwnd wnd, intptr_t info) {
  if (info != 1) return 1;
  engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_RCLICK);
  ScreenSe(wnd, engine::SYSSE_CANCEL);
  HiddenWait(wnd, [] { return engine::ClickTake(engine::MOUSE_LEFT) || engine::ClickTake(engine::MOUSE_RIGHT); });
  ScreenSe(wnd, engine::SYSSE_DECIDE);
  engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_RCLICK);
  return 1;
}

}  // namespace

// Overwrites the sprite and picture ids without releasing them, so MessageDecorFree and
// WindowButtonsFree have to run first if anything is loaded.
void MessageDecorStateReset() {
  Decor = MessageDecorState{};
  GameAutoMode = 0;
  GameStyleStateReset();
}

// ---- the notification procedure ----------------------------------------------------

uint32_t GameNotifyProc(plat::Hwnd wnd, uint32_t id, uint32_t code, intptr_t info) {
  using namespace engine;
  // What info holds depends on the code. ctx may be used only in the wait and choice cases; the
  // create case reads four int32_t from it (x, y, width, height), and others take it as a plain
  // number or another struct.
  auto* ctx = reinterpret_cast<ClickWaitCtx*>(info);
  switch (code) {
    case NOTIFY_MESSAGE_CREATE: {
      const MessageWindow* w = MessageSlotGet(id);
      const auto* place = reinterpret_cast<const int32_t*>(info);
      if (w && place) MessageFramePaint(wnd, id, w->kind, place[0], place[1], place[2], place[3]);
      return 1;
    }
    case NOTIFY_RCLICK:
      InputClear(INPUT_LCLICK | INPUT_RCLICK);
      return info == 2 || Style() == 0 ? 0 : 1;
    case NOTIFY_HIDE_WAIT:
      return HideWait(wnd, info);
    case NOTIFY_MESSAGE_CLEAR:
      BacklogPageClear(wnd, id);
      return 0;
    case NOTIFY_WAIT1_BEGIN:
    case NOTIFY_WAIT2_BEGIN:
    case NOTIFY_WAIT3_BEGIN:
      FaceAnimTextWait(1);
      // In auto mode an endless wait is given a time limit and WaitBegin is passed over, so
      // neither icon nor buttons are started. A wait that already has a limit takes the normal
      // path.
      if (GameAutoMode.load() == 1 && ctx && ctx->timeout == WAIT_ENDLESS) {
        ctx->timeout = static_cast<uint32_t>(MessageAutoWaitGet(static_cast<int32_t>(ctx->user1)));
        return 0;
      }
      WaitBegin(wnd, id);
      return 0;
    case NOTIFY_WAIT1_TICK:
    case NOTIFY_WAIT2_TICK:
    case NOTIFY_WAIT3_TICK: {
      if (code != NOTIFY_WAIT3_TICK) RequestsApply(wnd);
      const uint32_t r = WaitTick(wnd, id, code, false, ctx);
      // Beside input and commands (which signal the input event) only the
      // icon has work of its own.
      if (ctx) ctx->due = WaitIconDue();
      return r;
    }
    case NOTIFY_WAIT1_END:
    case NOTIFY_WAIT2_END:
    case NOTIFY_WAIT3_END:
      WaitEnd(wnd, true);
      FaceAnimTextWait(0);
      return 0;
    case NOTIFY_WAIT0_TICK:
      RequestsApply(wnd);
      // Nothing here changes with time alone, so no next tick is asked for; requests signal the
      // input event that wakes the wait.
      if (ctx) ctx->due = WAIT_ENDLESS;
      return 0;
    case NOTIFY_TIMEWAIT_TICK:
      if (ctx) ctx->due = WAIT_ENDLESS;
      return 0;
    case NOTIFY_CHOICE_BEGIN:
      ChoiceBegin(wnd);
      return 0;
    case NOTIFY_CHOICE_POLL:
      RequestsApply(wnd);
      return ChoiceButtons() ? WaitTick(wnd, id, code, true, ctx) : 0;
    case NOTIFY_CHOICE_END:
      if (ChoiceButtons()) WaitEnd(wnd, false);
      return 0;
    case NOTIFY_TAG_DRAW:
      return ExtGlyphDraw(wnd, id, reinterpret_cast<MessageTagInfo*>(info));
    case NOTIFY_GLYPH:
      GlyphFilter(wnd, reinterpret_cast<MessageGlyphInfo*>(info));
      return 1;
    case NOTIFY_CHAR:
      return 1;
    case NOTIFY_VOICE_BEGIN:
      return VoiceRegionBegin(wnd, id, reinterpret_cast<const MessageVoiceInfo*>(info));
    case NOTIFY_VOICE_END:
      return VoiceRegionEnd(wnd, id, reinterpret_cast<const MessageVoiceInfo*>(info));
    default:
      return 0;
  }
}

uint32_t GameSoundNameProc(plat::Hwnd, engine::SoundNameInfo*) { return 1; }

// ---- pictures ---------------------------------------------------------------------

int32_t MessageDecorLoad(plat::Hwnd wnd) {
  // Releasing first makes a repeated load harmless. The result is 1 even if a picture is missing;
  // frames and icon are then simply not drawn.
  MessageDecorFree(wnd, 1);
  MessageFramePicture =
      engine::BitmapLoad(wnd, engine::BFL_QUIET, 0, engine::MANAGE_GAME, GamePictureName(kFramePicture), 1);
  Decor.waitIconPicture =
      engine::BitmapLoad(wnd, engine::BFL_QUIET, 0, engine::MANAGE_GAME, GamePictureName(kWaitIconPictureNumber), 1);
  Decor.waitIconFrame = -1;
  Decor.waitIconFrameCount = 0;
  const engine::BitmapSlot* icon = engine::BitmapSlotGet(Decor.waitIconPicture);
  if (!icon) return 1;
  // The frames are stacked in one column of squares. A remainder at the bottom is ignored, so a
  // picture three and a half squares high gives 3 frames.
  const int32_t frames = std::min(icon->height / kWaitIconSize, kWaitIconMax);
  for (int32_t k = 0; k < frames; ++k) {
    // Created hidden and just beyond the lower right corner of the stage; WaitIconStart moves the
    // frames to the place the style gives.
    const engine::ResID s =
        engine::SprtCreateInLayer(wnd, engine::MANAGE_GAME, 0, nullptr, Decor.waitIconPicture, kWaitIconLayer,
                                  gfx::SPRT_ATTR_HIDDEN, engine::StageWidth.load(), engine::StageHeight.load(),
                                  kWaitIconSize, kWaitIconSize, 0, kWaitIconSize * k, 0, kWaitIconSize * k);
    // Stopping at the first failure keeps frames 0 to waitIconFrameCount - 1 without a gap, which
    // the icon functions rely on when they index the sprites.
    if (!s) break;
    Decor.waitIconSprites[k] = s;
    Decor.waitIconFrameCount = k + 1;
  }
  return 1;
}

void MessageDecorFree(plat::Hwnd wnd, int32_t now) {
  if (MessageFramePicture) engine::BitmapUnref(MessageFramePicture);
  MessageFramePicture = 0;
  for (engine::ResID& s : Decor.waitIconSprites) {
    if (s) engine::SprtDelete(wnd, s, engine::MANAGE_GAME, now == 1 ? 0 : -1);
    s = 0;
  }
  // A count of 0 makes IconReady false, so a late tick or hide can't reach the deleted sprites.
  Decor.waitIconFrameCount = 0;
  if (Decor.waitIconPicture) engine::BitmapUnref(Decor.waitIconPicture);
  Decor.waitIconPicture = 0;
  Decor.waitIconFrame = -1;
}

void MessageDecorShutdown(plat::Hwnd wnd) { MessageDecorFree(wnd, 0); }

// ---- the frame ---------------------------------------------------------------------

void MessageFramePaint(plat::Hwnd wnd, uint32_t id, uint32_t kind, int32_t x, int32_t y, int32_t w, int32_t h) {
  // There are two ways through. Screen windows have their sprite group moved to a layer of their
  // own and are done; framed kinds get a frame tiled from the frame picture. The main window is
  // framed only in style 0, and unknown kinds are left as they are.
  int32_t layer = -1;
  bool framed = false;
  switch (kind) {
    case MSGKIND_BACKLOG:
    case MSGKIND_SCREEN:
      layer = kBacklogScreenLayer;
      break;
    case MSGKIND_YESNO:
      layer = kYesNoScreenLayer;
      break;
    case engine::MSGKIND_MAIN:
      framed = Style() == 0;
      break;
    case engine::MSGKIND_SCRIPT:
    case engine::MSGKIND_CHOICE:
    case engine::MSGKIND_TEXTBOX:
      framed = true;
      break;
    default:
      break;
  }
  if (layer >= 0) {
    gfx::SprtNode* group = engine::MessageGroupGet(id);
    gfx::SprtLayerHead* heads = engine::ObjLayerHeads();
    if (!group || !heads) return;
    // Between the two calls below the group is in no list, so one guard has to cover both.
    engine::ObjStageGuard sg;
    gfx::SprtRemove(0, engine::ObjStage(), engine::ObjList(), group);
    gfx::SprtInsertBefore(0, engine::ObjStage(), engine::ObjList(), &heads[layer], group);
    return;
  }
  if (!framed) return;
  engine::BitmapSlot* pic = engine::BitmapSlotGet(MessageFramePicture);
  if (!pic || !pic->image || !pic->mask) return;
  const auto& p = MessageFrameParam;
  const int32_t mx = p[MFP_MARGIN_X], my = p[MFP_MARGIN_Y], cw = p[MFP_TILE_W], ch = p[MFP_TILE_H];
  // A tile size of 0 would keep the loops below from ever advancing.
  if (cw <= 0 || ch <= 0) return;
  // Summed in 64 bits so that big sizes or margins can't overflow before the range test. A width
  // of 600 with a margin of 20 gives a frame 640 wide.
  const int64_t W64 = int64_t{w} + 2 * int64_t{mx}, H64 = int64_t{h} + 2 * int64_t{my};
  if (W64 <= 0 || H64 <= 0 || W64 > 0x4000 || H64 > 0x4000) return;
  const int32_t W = static_cast<int32_t>(W64), H = static_cast<int32_t>(H64);
  const engine::ResID frame =
      engine::BitmapCreate(wnd, 0, engine::MANAGE_GAME, 1, pic->image->header.biBitCount, pic->image->palette,
                           static_cast<int32_t>(pic->image->coloursUsed), W, H);
  engine::BitmapSlot* f = engine::BitmapSlotGet(frame);
  if (!f || !f->image || !f->mask) {
    if (frame) engine::BitmapUnref(frame);
    return;
  }
  const int32_t sx[3] = {p[MFP_X], p[MFP_X] + cw, p[MFP_X] + 2 * cw};
  const int32_t sy[3] = {p[MFP_Y], p[MFP_Y] + ch, p[MFP_Y] + 2 * ch};
  const int32_t R = W - cw, B = H - ch;
  auto piece = [&](int32_t dx, int32_t dy, int32_t col, int32_t row) {
    gfx::BmpBlt(f->image, dx, dy, cw, ch, pic->image, sx[col], sy[row]);
    gfx::MaskBlt(f->mask, dx, dy, cw, ch, pic->mask, sx[col], sy[row]);
  };
  // Middle tiles may run past R, and the right piece, drawn last, covers the overlap. With W 100
  // and cw 30, R is 70: the middle tiles go to 30 and 60 and the right piece to 70. With W 60
  // there is no middle tile.
  auto row = [&](int32_t dy, int32_t r) {
    piece(0, dy, 0, r);
    if (cw < R)
      for (int32_t dx = cw; dx <= R; dx += cw) piece(dx, dy, 1, r);
    piece(R, dy, 2, r);
  };
  row(0, 0);
  // The same scheme from top to bottom: the last middle row may reach into the bottom row, which
  // is drawn after it.
  if (ch < B)
    for (int32_t dy = ch; dy <= B; dy += ch) row(dy, 1);
  row(B, 2);
  engine::SprtCreateInLayer(wnd, engine::MANAGE_MESSAGE, id, nullptr, frame,
                            kMessageFrameLayer | engine::SPRT_LAYER_GROUP, gfx::SPRT_ATTR_HIDDEN, x - mx, y - my, W, H,
                            0, 0, 0, 0);
  // The sprite holds its own reference; without a sprite this frees it.
  engine::BitmapUnref(frame);
}

// ---- the click-wait icon ----------------------------------------------------------------

namespace {
// Start, hide, tick and due all test this first. It also guarantees the clamp in IconFrames an
// upper bound of at least 1.
bool IconReady() { return Decor.waitIconFrameCount > 0 && Decor.waitIconPicture && IconPlaced(); }
int32_t IconFrames() {
  // A setting of 0 or less means every loaded frame. With 8 loaded, 0 and 12 both give 8, and 5
  // gives 5.
  const int32_t used = WaitIconFrames > 0 ? WaitIconFrames : Decor.waitIconFrameCount;
  return std::clamp(used, 1, Decor.waitIconFrameCount);
}
}  // namespace

void WaitIconStart(plat::Hwnd, uint32_t) {
  if (!IconReady()) return;
  Decor.waitIconStep = 0;
  Decor.waitIconStartTick = plat::TickCount();
  Decor.waitIconFrame = 0;
  // Every frame is moved, not just the first, because WaitIconTick later fades from one sprite to
  // the next and doesn't place them.
  for (int32_t k = 0; k < Decor.waitIconFrameCount; ++k)
    engine::SprtPosMove(Decor.waitIconSprites[k], -2, StyleRow()[MSF_ICON_X], StyleRow()[MSF_ICON_Y], 0);
  engine::SprtVisibleSet(Decor.waitIconSprites[0], 1, 0);
}

void WaitIconHide(plat::Hwnd, int32_t now) {
  if (!IconReady()) return;
  if (Decor.waitIconFrame >= 0 && Decor.waitIconFrame < Decor.waitIconFrameCount)
    engine::SprtVisibleSet(Decor.waitIconSprites[Decor.waitIconFrame], 0, now == 1 ? 0 : -1);
  // -1 means that no icon is showing: WaitIconTick then does nothing and WaitIconDue asks for no
  // wake-up.
  Decor.waitIconFrame = -1;
}

void WaitIconTick() {
  if (!IconReady() || Decor.waitIconFrame < 0) return;
  const int32_t step = std::clamp(Decor.waitIconStep, 0, kWaitIconMax - 1);
  if (engine::TickPassed(Decor.waitIconStartTick) < static_cast<uint32_t>(WaitIconTimes[step])) return;
  // The next frame's time counts from now and not from when this one was due, so a late tick moves
  // on by one frame and doesn't hurry to catch up.
  Decor.waitIconStartTick = plat::TickCount();
  Decor.waitIconStep = (Decor.waitIconStep + 1) % IconFrames();
  // With a single frame the next step is (0 + 1) % 1 = 0, the frame already showing, and a sprite
  // must not be faded into itself.
  if (Decor.waitIconStep != Decor.waitIconFrame)
    engine::SprtCrossFade(Decor.waitIconSprites[Decor.waitIconStep], Decor.waitIconSprites[Decor.waitIconFrame], 0);
  Decor.waitIconFrame = Decor.waitIconStep;
}

uint32_t WaitIconDue() {
  if (!IconReady() || Decor.waitIconFrame < 0) return engine::WAIT_ENDLESS;
  const int32_t step = std::clamp(Decor.waitIconStep, 0, kWaitIconMax - 1);
  const uint32_t time = static_cast<uint32_t>(WaitIconTimes[step]);
  const uint32_t passed = engine::TickPassed(Decor.waitIconStartTick);
  // The values are unsigned, so the comparison also keeps the difference from wrapping. With a
  // frame time of 100, 30 passed gives 70 and 130 passed gives 0, a tick due at once.
  return passed < time ? time - passed : 0;
}

int32_t WaitIconPictureFrames() {
  // Counted from the picture's height, so the result can be higher than waitIconFrameCount if a
  // sprite could not be made.
  const engine::BitmapSlot* icon = engine::BitmapSlotGet(Decor.waitIconPicture);
  return icon ? std::min(icon->height / kWaitIconSize, kWaitIconMax) : 0;
}

// ---- the window buttons -------------------------------------------------------------------

void WindowButtonsFree(plat::Hwnd wnd) {
  for (engine::ResID& s : Decor.windowButtonSprites) {
    if (s) engine::SprtDelete(wnd, s, engine::MANAGE_MESSAGE, -1);
    s = 0;
  }
  // The states must return to disabled together with the sprites: WindowButtonsCreate makes
  // disabled images, and ButtonStatesShow replaces only what differs from the recorded state.
  Decor.windowButtonStates = {};
  if (Decor.windowButtonPicture) engine::BitmapUnref(Decor.windowButtonPicture);
  Decor.windowButtonPicture = 0;
}

void WindowButtonsCreate(plat::Hwnd wnd) {
  WindowButtonsFree(wnd);
  if (Style() != 1) return;
  Decor.windowButtonPicture = engine::BitmapLoad(wnd, engine::BFL_QUIET, 0, engine::MANAGE_GAME,
                                                 GamePictureName(kWindowButtonPictureNumber), 1);
  // Without a default window the picture stays loaded, so ButtonStatesShow can still make the
  // sprites once a state changes.
  if (!Decor.windowButtonPicture || !exec::ExDefaultWindow) return;
  const bool shown = engine::MessageIsDisp(exec::ExDefaultWindow) != 0;
  for (int32_t i = 0; i < kWindowButtonCount; ++i)
    Decor.windowButtonSprites[i] = ButtonSprite(wnd, i, BUTTON_STATE_DISABLED, shown);
}

void WindowButtonEnableSet() {
  for (int32_t i = 0; i < kWindowButtonCount; ++i) Decor.windowButtonEnabled[i] = ButtonAllowed(i) ? 1 : 0;
}

// ---- the speaker's name ---------------------------------------------------------------------

void SpeakerNameShow(plat::Hwnd wnd, engine::Rect* out, const char* name, uint32_t nameWindow, uint32_t parentWindow) {
  // The window calls below take each window's lock and then the stage lock
  // themselves; holding the stage lock around them would invert that order.
  gfx::SprtRect changed{};
  // Collects every area touched below, so that one redraw at the end is enough.
  auto join = [&](const engine::Rect& r) { changed = gfx::SprtRectUnion(changed, {r.left, r.top, r.right, r.bottom}); };
  const bool named = name && name[0];
  if (nameWindow) {
    engine::Rect r{};
    engine::MessageClear(wnd, nameWindow, &r);
    join(r);
    if (named) {
      const int32_t size = StyleRow()[MSF_NAME_FONT];
      engine::MessagePrintAt(wnd, nameWindow, 0, 0, 0, size, size, nullptr, 0, name);
      if (parentWindow) {
        engine::MessageParentSet(wnd, parentWindow, nameWindow);
        if (engine::MessageIsDisp(parentWindow)) {
          // A name window already on show has changed in place, so the style's whole name box is
          // redrawn. A hidden one is shown now and reports its own rectangle.
          if (engine::MessageIsDisp(nameWindow)) {
            const auto& st = StyleRow();
            if (st[MSF_NAME_W] > 0 && st[MSF_NAME_H] > 0)
              join({st[MSF_NAME_X], st[MSF_NAME_Y], st[MSF_NAME_X] + st[MSF_NAME_W], st[MSF_NAME_Y] + st[MSF_NAME_H]});
          } else {
            engine::Rect s{};
            engine::MessageShowRect(wnd, nameWindow, &s);
            join(s);
          }
        }
      }
    } else {
      // Without a name the window is also detached from its parent, undoing the link made above
      // when a name is shown.
      engine::MessageParentSet(wnd, 0, nameWindow);
      if (engine::MessageIsDisp(nameWindow)) {
        engine::Rect s{};
        engine::MessageHideRect(wnd, nameWindow, &s);
        join(s);
      }
    }
  }
  // A caller that passes out gets the changed area and has to redraw it itself; otherwise it is
  // redrawn here.
  if (out) {
    *out = {changed.left, changed.top, changed.right, changed.bottom};
  } else {
    engine::StageCompose(changed);
  }
}

void SpeakerPlateShow(plat::Hwnd wnd, const char* name) {
  SpeakerNameShow(wnd, nullptr, name, MessageNameWindow, exec::ExDefaultWindow);
}

// The exchange gives the old mask in the same atomic step, so a caller can put it back. A wait in
// progress keeps its effectiveActionMask, but Buttons() sees the new value at once.
uint32_t ActionMaskReplace(plat::Hwnd, uint32_t mask) { return ActionMask.exchange(mask); }

void AutoMarkHideQuiet(plat::Hwnd wnd) { AutoMarkHide(wnd, 0); }

}  // namespace game
