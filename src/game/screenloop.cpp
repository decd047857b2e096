#include "game/screenloop.h"

#include "engine/freeze.h"
#include "engine/inputstate.h"
#include "engine/restable.h"
#include "engine/sound.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "game/gamecmd.h"
#include "game/gamewnd.h"
#include "gfx/stage.h"
#include "platform/msgbox.h"

namespace game {

namespace {
const GameScreenServices* Svc() { return GameScreenServiceTable.load(); }

// The table's entry, or null when it is empty or names the dispatcher that
// reads it (the table then asks for the default; calling it would never end).
template <typename Fn>
Fn Entry(Fn GameScreenServices::*entry, Fn self) {
  const GameScreenServices* s = Svc();
  return s && s->*entry != self ? s->*entry : nullptr;
}
}  // namespace

int32_t ScreenFreezeEngine(plat::Hwnd) { return engine::ScreenFreeze(); }

void ScreenPresentEngine(plat::Hwnd wnd, int32_t effect, int32_t time, int32_t keepFrozen) {
  engine::ScreenWipe(wnd, effect, time, gfx::ColorRef(0), keepFrozen);
}

void ScreenSeEngine(plat::Hwnd wnd, int32_t slot) { engine::SysSEPlay(wnd, slot, 0, 0, 0, 0); }

intptr_t ScreenCommandMain(plat::Hwnd, uint32_t id) {
  intptr_t r = 0;
  if (!plat::SendMainMessage(plat::WM_COMMAND, id, 0, &r)) return 0;
  return r;
}

int32_t ScreenFreezeDo(plat::Hwnd wnd) {
  const auto freeze = Entry(&GameScreenServices::freeze, &ScreenFreezeDo);
  return (freeze ? freeze : ScreenFreezeEngine)(wnd);
}

void ScreenPresent(plat::Hwnd wnd, int32_t effect, int32_t time, int32_t keepFrozen) {
  const auto present = Entry(&GameScreenServices::present, &ScreenPresent);
  (present ? present : ScreenPresentEngine)(wnd, effect, time, keepFrozen);
}

void ScreenSe(plat::Hwnd wnd, int32_t slot) {
  const auto sePlay = Entry(&GameScreenServices::sePlay, &ScreenSe);
  (sePlay ? sePlay : ScreenSeEngine)(wnd, slot);
}

void ScreenRequests(plat::Hwnd wnd, int32_t code) {
  const GameScreenServices* s = Svc();
  if (s && s->requestsApply) {
    s->requestsApply(wnd);
    return;
  }
  if (code != kScreenCodeNoRequests) GameRequestsApply(wnd);
}

intptr_t ScreenCommand(plat::Hwnd wnd, uint32_t id) {
  const auto command = Entry(&GameScreenServices::command, &ScreenCommand);
  return (command ? command : ScreenCommandMain)(wnd, id);
}

void ScreenClose(plat::Hwnd wnd, const std::function<void()>& release, bool fade) {
  if (engine::SysQuitFlag.load()) {
    release();
    engine::StageCompose();
  } else {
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
  auto isButton = [&](int32_t b) { return b >= 0 && b < p.buttons && p.usable[b]; };
  const int32_t mx = engine::MouseStageX, my = engine::MouseStageY;
  int32_t under = engine::RectListHitEnable(p.hit, p.areas, mx, my, p.usable);
  const bool moved = mx != p.lastX || my != p.lastY;
  p.lastX = mx;
  p.lastY = my;
  int32_t cand = moved ? under : p.hot;
  bool key = false;

  if (engine::KeyCountGet(engine::VK_TAB) > 0) {
    cand = -1;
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
    const int32_t cur = isButton(p.hot) ? p.hot : -1;
    cand = exec::SelectNearestFind(cur, dir, p.buttons, p.usable, p.nav);
    if (cand < 0) cand = p.hot;
    key = true;
  }
  bool cancel = false;
  if (engine::KeyTrigGet(engine::VK_ESCAPE) || engine::ClickTake(engine::MOUSE_RIGHT)) cancel = true;
  if (under != cand) under = -1;
  p.under = under;

  if (cand != p.hot) {
    const int32_t old = p.hot;
    p.hot = cand;
    if (onHot) onHot(old, cand);
    engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_KEYS | engine::INPUT_WHEEL);
  }
  p.keyDriven = key || cancel;
  if (cancel) return SCREEN_POLL_CANCEL;
  const bool click = engine::ClickTake(engine::MOUSE_LEFT) != 0;
  if (click && under >= 0 && under == p.hot) {
    p.keyDriven = false;
    return p.hot;
  }
  if ((engine::KeyTrigGet(engine::VK_RETURN) | engine::KeyTrigGet(engine::VK_SPACE)) && p.hot >= 0 && p.hot < p.areas &&
      p.usable[p.hot]) {
    p.keyDriven = true;
    return p.hot;
  }
  return SCREEN_POLL_NONE;
}

}  // namespace game
