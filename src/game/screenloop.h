// What the game's in-play screens (the system menu, the configuration
// screen) share: the services they call, and one pass of their polling loop
// that turns the mouse, Tab, the arrows, Enter, Space, Escape and the right
// click into a hot control, an activation or a cancel.
//
// Scene thread only.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/debuglog.h"
#include "engine/errorbox.h"
#include "engine/keyread.h"
#include "engine/rect.h"
#include "exec/selcmd.h"
#include "game/screenkit.h"  // ScreenCompose, ScreenComposeAll
#include "gfx/sprite.h"
#include "platform/window.h"

namespace game {

// An empty entry (or no table) does what its line says.
struct GameScreenServices {
  int32_t (*freeze)(plat::Hwnd wnd);  // 1 when it froze; empty: engine::ScreenFreeze
  // Presents the composed stage through a transition; empty: engine::ScreenWipe.
  void (*present)(plat::Hwnd wnd, int32_t effect, int32_t time, int32_t keepFrozen);
  void (*sePlay)(plat::Hwnd wnd, int32_t slot);  // empty: the system sound of the slot
  // Between polls (also the tests' input script); empty: GameRequestsApply.
  void (*requestsApply)(plat::Hwnd wnd);
  // A menu command to the main window -> its result; empty: sent with SendMainMessage.
  intptr_t (*command)(plat::Hwnd wnd, uint32_t id);
  // The save and load screen: 1 when a save was loaded; empty: the game
  // commands' saveLoadScreen (0 without one).
  int32_t (*saveLoadScreen)(plat::Hwnd wnd, int32_t code, int32_t save, int32_t fromGame, int32_t noFade);
  // 1 when a valid save exists; empty: the game commands' saveDataExists (0).
  int32_t (*saveDataExists)(plat::Hwnd wnd);
  // The game's yes/no question: 1 yes; empty: a yes/no message box.
  int32_t (*yesNoBox)(plat::Hwnd wnd, const char* text);
  // The configuration screen as the system menu opens it; empty: ConfigScreenRun.
  int32_t (*configScreen)(plat::Hwnd wnd, int32_t code, int32_t fromGame, int32_t noFade);
};
#define GAME_SCREEN_SERVICES(X)                                                                      \
  X(freeze, Assembly)                                                                                \
  X(present, Assembly)                                                                               \
  X(sePlay, Assembly)                                                                                \
  X(requestsApply, Assembly)                                                                         \
  X(command, Assembly) X(saveLoadScreen, Assembly) X(saveDataExists, Assembly) X(yesNoBox, Assembly) \
      X(configScreen, Assembly)
extern std::atomic<const GameScreenServices*> GameScreenServiceTable;

// The engine's own services, which the program puts into the table.
int32_t ScreenFreezeEngine(plat::Hwnd wnd);
void ScreenPresentEngine(plat::Hwnd wnd, int32_t effect, int32_t time, int32_t keepFrozen);
void ScreenSeEngine(plat::Hwnd wnd, int32_t slot);
intptr_t ScreenCommandMain(plat::Hwnd wnd, uint32_t id);

// The services with their defaults (an entry naming its own dispatcher
// counts as empty).
int32_t ScreenFreezeDo(plat::Hwnd wnd);
void ScreenPresent(plat::Hwnd wnd, int32_t effect, int32_t time, int32_t keepFrozen);
void ScreenSe(plat::Hwnd wnd, int32_t slot);
void ScreenRequests(plat::Hwnd wnd, int32_t code);  // nothing for code 12
intptr_t ScreenCommand(plat::Hwnd wnd, uint32_t id);

// Clears the key tables, the wheel and the click latches (middle too when asked).
void ScreenInputClear(bool middle);
// Closes a screen: its parts released by `release` (under the stage lock
// behind a freeze, unless quitting), the stage composed and, when it froze
// and fade is set, presented through the screens' transition; then the
// input is cleared.
void ScreenClose(plat::Hwnd wnd, const std::function<void()>& release, bool fade);
bool ScreenEnding();

// One screen's controls: `areas` hit rectangles (mouse), of which the first
// `buttons` are also reachable by Tab and the arrows (their points in nav).
struct ScreenPoll {
  const engine::Rect* hit = nullptr;
  int32_t areas = 0;
  const uint8_t* usable = nullptr;  // per area
  int32_t buttons = 0;
  const exec::SelectPoint* nav = nullptr;
  int32_t hot = -1;
  int32_t lastX = -1, lastY = -1;
  int32_t under = -1;      // the area under the mouse at the last pass
  bool keyDriven = false;  // the last result came from a key
};
constexpr int32_t SCREEN_POLL_NONE = -1;
constexpr int32_t SCREEN_POLL_CANCEL = -2;

// One pass: moves hot (onHot(old, new) is called on a change, before the
// result) and returns the activated area, SCREEN_POLL_CANCEL or
// SCREEN_POLL_NONE.
int32_t ScreenPollStep(ScreenPoll& p, const std::function<void(int32_t oldHot, int32_t newHot)>& onHot);

}  // namespace game
