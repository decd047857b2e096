/*
 * Routes each service a screen calls to the table's entry or, when the entry or the whole table is
 * missing, to a default. Most dispatchers go through Entry, which picks the function at each call,
 * so nothing is cached between calls. Services with an engine or platform default fall back to the
 * functions defined first; the others do nothing or return 0.
 */
#include "game/screenframe/screensvc.h"

#include "engine/freeze.h"
#include "engine/gameconfig.h"
#include "engine/msgwin.h"
#include "engine/sound.h"
#include "game/screenframe/screenkit.h"
#include "platform/msgbox.h"

namespace game {

namespace {
const ScreenServices* Svc() { return ScreenServiceTable.load(); }

// The entry when the table has it, else the default.
template <typename Fn>
Fn Entry(Fn ScreenServices::*entry, Fn fallback) {
  // Loaded once, so the test and the call use the same table even if the pointer changes in
  // between.
  const ScreenServices* s = Svc();
  return s && s->*entry ? s->*entry : fallback;
}
}  // namespace

int32_t ScreenFreezeEngine(plat::Hwnd) { return engine::ScreenFreeze(); }

void ScreenPresentEngine(plat::Hwnd wnd, int32_t effect, int32_t time, int32_t keepFrozen) {
  engine::ScreenWipe(wnd, effect, time, gfx::ColorRef(0), keepFrozen);
}

void ScreenSeEngine(plat::Hwnd wnd, engine::PollSound sound) { engine::SysSEPlay(wnd, sound, 0, 1, 0, 0); }

intptr_t ScreenCommandMain(plat::Hwnd, uint32_t id) {
  intptr_t r = 0;
  // A command that could not be sent gives 0, which the caller cannot tell from a result of 0.
  if (!plat::SendMainMessage(plat::WM_COMMAND, id, 0, &r)) return 0;
  return r;
}

int32_t ScreenYesNoMessageBox(plat::Hwnd wnd, const char* text) {
  // Only an explicit Yes gives 1; any other outcome of the box, a failure included, counts as no.
  return plat::MessageBox(wnd, text, engine::GameConfigGet().title, plat::MB_YESNO | plat::MB_ICONQUESTION) ==
                 plat::IDYES
             ? 1
             : 0;
}

void ScreenInfoMessageBox(plat::Hwnd wnd, const char* text) {
  plat::MessageBox(wnd, text, engine::GameConfigGet().title, plat::MB_ICONASTERISK);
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

void ScreenSe(plat::Hwnd wnd, engine::PollSound sound) { Entry(&ScreenServices::sePlay, ScreenSeEngine)(wnd, sound); }

void ScreenRequests(plat::Hwnd wnd, int32_t code) {
  // Leaves before the table is looked at, so an entry that is set is not called either.
  if (code == kScreenCodeNoRequests) return;
  // The function type is spelled out because nullptr as the fallback gives the template nothing to
  // deduce it from.
  if (const auto apply = Entry<void (*)(plat::Hwnd)>(&ScreenServices::requestsApply, nullptr)) apply(wnd);
}

namespace {
std::atomic<uint32_t> g_screenPasses{0};  // behind the read-only name
}  // namespace

const std::atomic<uint32_t>& ScreenPasses = g_screenPasses;

void ScreenPassesReset() { g_screenPasses = 0; }

void ScreenPollScript(plat::Hwnd wnd) {
  // Counted whether or not a poll entry exists, and before it runs, so a script reading the count
  // in the first pass sees 1. Someone outside who reads 7 knows that pass 8 is over once the count
  // is 9.
  g_screenPasses.fetch_add(1);
  if (const auto poll = Entry<void (*)(plat::Hwnd)>(&ScreenServices::poll, nullptr)) poll(wnd);
}

intptr_t ScreenCommand(plat::Hwnd wnd, uint32_t id) {
  return Entry(&ScreenServices::command, ScreenCommandMain)(wnd, id);
}

int32_t ScreenSystemMenu(plat::Hwnd wnd, int32_t code, int32_t fromGame) {
  const auto menu = Entry<int32_t (*)(plat::Hwnd, int32_t, int32_t)>(&ScreenServices::systemMenu, nullptr);
  // Without a menu the answer is 0, so the screen that asked is not told to end.
  return menu ? menu(wnd, code, fromGame) : 0;
}

void ScreenBacklog(plat::Hwnd wnd, int32_t code, int32_t fromGame, uint32_t window) {
  if (const auto view = Entry<void (*)(plat::Hwnd, int32_t, int32_t, uint32_t)>(&ScreenServices::backlog, nullptr))
    view(wnd, code, fromGame, window);
}

int32_t ScreenYesNo(plat::Hwnd wnd, const char* text) {
  return Entry(&ScreenServices::yesNoBox, ScreenYesNoMessageBox)(wnd, text);
}

void ScreenInfo(plat::Hwnd wnd, const char* text) { Entry(&ScreenServices::infoBox, ScreenInfoMessageBox)(wnd, text); }

void ScreenWindowHide(plat::Hwnd wnd, uint32_t window) {
  Entry(&ScreenServices::windowHide, ScreenWindowHideEngine)(wnd, window);
}

}  // namespace game
