/*
 * Routes what the in-play screens need (freezing, presenting, sounds, commands, saves, questions)
 * through a replaceable table of procedures, and turns mouse and keyboard state into at most one
 * result per pass. Each dispatcher looks its entry up at the call, so a table stored later takes
 * effect from the next call; without an entry it runs the engine's own procedure, or does nothing
 * and returns 0 where it has a result. ScreenPollStep works on a ScreenPoll that must be kept
 * between passes, since it carries the hot control and the last mouse position; ScreenClose then
 * releases the screen's parts and clears the input.
 */
#include "game/screenloop.h"

#include "engine/freeze.h"
#include "engine/inputstate.h"
#include "engine/msgwin.h"
#include "engine/restable.h"
#include "engine/sound.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "gfx/stage.h"
#include "platform/msgbox.h"

namespace game {

namespace {
const ScreenServices* Svc() { return ScreenServiceTable.load(); }

// The entry when the table has it, else the default.
template <typename Fn>
Fn Entry(Fn ScreenServices::*entry, Fn fallback) {
  // The table pointer is read once, so the null test and the entry come from the same table even
  // if another one is stored meanwhile.
  const ScreenServices* s = Svc();
  return s && s->*entry ? s->*entry : fallback;
}
}  // namespace

int32_t ScreenFreezeEngine(plat::Hwnd) { return engine::ScreenFreeze(); }

void ScreenPresentEngine(plat::Hwnd wnd, int32_t effect, int32_t time, int32_t keepFrozen) {
  engine::ScreenWipe(wnd, effect, time, gfx::ColorRef(0), keepFrozen);
}

void ScreenSeEngine(plat::Hwnd wnd, ScreenSound sound) { engine::SysSEPlay(wnd, sound, 0, 1, 0, 0); }

intptr_t ScreenCommandMain(plat::Hwnd, uint32_t id) {
  intptr_t r = 0;
  // A failed send gives 0, which the caller cannot tell from a command whose own result is 0.
  if (!plat::SendMainMessage(plat::WM_COMMAND, id, 0, &r)) return 0;
  return r;
}

int32_t ScreenYesNoMessageBox(plat::Hwnd wnd, const char* text) {
  return plat::MessageBox(wnd, text, engine::Title, plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES ? 1 : 0;
}

void ScreenWindowHideEngine(plat::Hwnd wnd, uint32_t window) {
  if (!window) return;
  engine::Rect changed{};  // handed back, not presented: the screen composes it
  engine::MessageHideRect(wnd, window, &changed);
}

int32_t ScreenFreezeDo(plat::Hwnd wnd) { return Entry(&ScreenServices::freeze, ScreenFreezeEngine)(wnd); }

void ScreenPresent(plat::Hwnd wnd, int32_t effect, int32_t time, int32_t keepFrozen) {
  Entry(&ScreenServices::present, ScreenPresentEngine)(wnd, effect, time, keepFrozen);
}

void ScreenSe(plat::Hwnd wnd, ScreenSound sound) { Entry(&ScreenServices::sePlay, ScreenSeEngine)(wnd, sound); }

void ScreenRequests(plat::Hwnd wnd, int32_t code) {
  if (code == kScreenCodeNoRequests) return;
  // The pointer type is spelled out because nullptr as the fallback would make Fn deduce to two
  // different types.
  if (const auto apply = Entry<void (*)(plat::Hwnd)>(&ScreenServices::requestsApply, nullptr)) apply(wnd);
}

void ScreenPollScript(plat::Hwnd wnd) {
  if (const auto poll = Entry<void (*)(plat::Hwnd)>(&ScreenServices::poll, nullptr)) poll(wnd);
}

intptr_t ScreenCommand(plat::Hwnd wnd, uint32_t id) {
  return Entry(&ScreenServices::command, ScreenCommandMain)(wnd, id);
}

int32_t ScreenSystemMenu(plat::Hwnd wnd, int32_t code, int32_t fromGame) {
  const auto menu = Entry<int32_t (*)(plat::Hwnd, int32_t, int32_t)>(&ScreenServices::systemMenu, nullptr);
  return menu ? menu(wnd, code, fromGame) : 0;
}

int32_t ScreenSaveLoad(plat::Hwnd wnd, int32_t code, int32_t save, int32_t fromGame, int32_t noFade) {
  const auto screen =
      Entry<int32_t (*)(plat::Hwnd, int32_t, int32_t, int32_t, int32_t)>(&ScreenServices::saveLoadScreen, nullptr);
  return screen ? screen(wnd, code, save, fromGame, noFade) : 0;
}

int32_t ScreenConfig(plat::Hwnd wnd, int32_t code, int32_t fromGame, int32_t noFade) {
  const auto screen = Entry<int32_t (*)(plat::Hwnd, int32_t, int32_t, int32_t)>(&ScreenServices::configScreen, nullptr);
  return screen ? screen(wnd, code, fromGame, noFade) : 0;
}

void ScreenBacklog(plat::Hwnd wnd, int32_t code, int32_t fromGame, uint32_t window) {
  if (const auto view = Entry<void (*)(plat::Hwnd, int32_t, int32_t, uint32_t)>(&ScreenServices::backlog, nullptr))
    view(wnd, code, fromGame, window);
}

int32_t ScreenYesNo(plat::Hwnd wnd, const char* text) {
  return Entry(&ScreenServices::yesNoBox, ScreenYesNoMessageBox)(wnd, text);
}

int32_t ScreenSaveExists(plat::Hwnd wnd) {
  const auto exists = Entry<int32_t (*)(plat::Hwnd)>(&ScreenServices::saveDataExists, nullptr);
  // Without an entry the answer is the same as when no valid save exists.
  return exists ? exists(wnd) : 0;
}

int32_t ScreenSaveWrite(plat::Hwnd wnd, int32_t slot) {
  const auto write = Entry<int32_t (*)(plat::Hwnd, int32_t)>(&ScreenServices::saveDataWrite, nullptr);
  return write ? write(wnd, slot) : 0;
}

int32_t ScreenSaveRead(plat::Hwnd wnd, int32_t slot) {
  const auto load = Entry<int32_t (*)(plat::Hwnd, int32_t)>(&ScreenServices::saveDataLoad, nullptr);
  return load ? load(wnd, slot) : 0;
}

void ScreenWindowHide(plat::Hwnd wnd, uint32_t window) {
  Entry(&ScreenServices::windowHide, ScreenWindowHideEngine)(wnd, window);
}

void ScreenClose(plat::Hwnd wnd, const std::function<void()>& release, bool fade) {
  if (engine::SysQuitFlag.load()) {
    release();
    engine::StageCompose();
  } else {
    // The freeze must come before release, so that the picture holds while the parts go. The inner
    // braces end the stage guard before the stage is composed. A freeze that returns 0 skips the
    // transition whatever fade says.
    const int32_t frozen = ScreenFreezeDo(wnd);
    {
      engine::ObjStageGuard g;
      release();
    }
    engine::StageCompose();
    if (frozen && fade) ScreenPresent(wnd, kScreenWipeEffect, kScreenWipeTime, 0);
  }
  ScreenInputClear(true);
}

void ScreenInputClear(bool middle) { engine::InputClear(middle ? engine::INPUT_SCREEN : engine::INPUT_POLL); }

bool ScreenEnding() { return engine::SysQuitFlag.load() || engine::SysAbortFlag.load(); }

int32_t ScreenPollStep(ScreenPoll& p, const std::function<void(int32_t, int32_t)>& onHot) {
  // The mouse can make an area past the buttons hot, so hot alone does not prove a button; the
  // range is tested before usable is read.
  auto isButton = [&](int32_t b) { return b >= 0 && b < p.buttons && p.usable[b]; };
  const int32_t mx = engine::MouseStageX, my = engine::MouseStageY;
  int32_t under = engine::RectListHitEnable(p.hit, p.areas, mx, my, p.usable);
  const bool moved = mx != p.lastX || my != p.lastY;
  p.lastX = mx;
  p.lastY = my;
  // A resting mouse keeps the hot control, so it does not undo a choice made by key. A moved one
  // over no usable area gives -1, which clears it.
  int32_t cand = moved ? under : p.hot;
  bool key = false;

  if (engine::KeyCountGet(engine::VK_TAB) > 0) {
    cand = -1;
    // The search does not wrap: with 4 usable buttons and hot 3, Tab finds none and gives -1, and
    // the next Tab starts again at 0. Shift+Tab mirrors this, from 0 to -1 and then to 3.
    for (int32_t b = p.hot >= 0 && p.hot < p.buttons ? p.hot + 1 : 0; b < p.buttons; ++b)
      if (isButton(b)) {
        cand = b;
        break;
      }
    key = true;
  } else if (engine::KeyShiftCountGet(engine::VK_TAB) > 0) {
    cand = -1;
    for (int32_t b = p.hot >= 0 && p.hot < p.buttons ? p.hot - 1 : p.buttons - 1; b >= 0; --b)
      if (isButton(b)) {
        cand = b;
        break;
      }
    key = true;
  }
  const int32_t dir = (engine::KeyTotalCountGet(engine::VK_UP) ? exec::SELDIR_UP : 0) |
                      (engine::KeyTotalCountGet(engine::VK_DOWN) ? exec::SELDIR_DOWN : 0) |
                      (engine::KeyTotalCountGet(engine::VK_LEFT) ? exec::SELDIR_LEFT : 0) |
                      (engine::KeyTotalCountGet(engine::VK_RIGHT) ? exec::SELDIR_RIGHT : 0);
  if (dir) {
    // The arrows are read after Tab and replace its choice. When no button is found in that
    // direction, the hot control stays, even if the mouse moved in this pass.
    const int32_t cur = isButton(p.hot) ? p.hot : -1;
    cand = exec::SelectNearestFind(cur, dir, p.buttons, p.usable, p.nav);
    if (cand < 0) cand = p.hot;
    key = true;
  }
  bool cancel = false;
  if (engine::KeyTrigGet(engine::VK_ESCAPE) || engine::ClickTake(engine::MOUSE_RIGHT)) cancel = true;
  // The mouse's area counts only when it is also the chosen control, so a click is ignored while a
  // key has moved the choice elsewhere.
  if (under != cand) under = -1;
  p.under = under;

  if (cand != p.hot) {
    const int32_t old = p.hot;
    p.hot = cand;
    if (onHot) onHot(old, cand);
    // Input pending from before the change is dropped, so a press aimed at the old control cannot
    // activate the new one. Cancel was read above and still holds.
    engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_KEYS | engine::INPUT_WHEEL);
  }
  p.keyDriven = key || cancel;
  if (cancel) return SCREEN_POLL_CANCEL;
  // The click is taken before its target is tested, so one that hits nothing is not left for a
  // later pass.
  const bool click = engine::ClickTake(engine::MOUSE_LEFT) != 0;
  if (click && under >= 0 && under == p.hot) {
    p.keyDriven = false;
    return p.hot;
  }
  // The limit here is areas, not buttons: Enter or Space also activates a mouse-only area that the
  // mouse has made hot.
  if ((engine::KeyTrigGet(engine::VK_RETURN) | engine::KeyTrigGet(engine::VK_SPACE)) && p.hot >= 0 && p.hot < p.areas &&
      p.usable[p.hot]) {
    p.keyDriven = true;
    return p.hot;
  }
  return SCREEN_POLL_NONE;
}

}  // namespace game
