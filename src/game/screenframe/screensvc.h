// The one table of services the game's screens call, and its dispatchers.
//
// Scene thread only (the table is set once by the composition root).
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/poll.h"
#include "platform/window.h"

namespace game {

// The one table of services every game screen calls: the engine's screen
// services, the game's core (requests) and the screens that open one another
// (the save and configuration screens and the save files are reached through
// the commands' services, game/core/gamecmd.h).
// The composition root fills it once; a screen reaches it only through the
// dispatchers below, and each empty entry (or no table) does what its line
// says. Its list marks each entry by who fills it and by kind (Climb: the
// core or a screen, above the frame and the core's callers, the question box
// among them; Seam: the engine's services, which tests stand in for); the
// program leaves the Run one empty (the tests' input).
struct ScreenServices {
  // Freezes the screen; 1 when it froze. Empty: engine::ScreenFreeze.
  int32_t (*freeze)(plat::Hwnd wnd) = nullptr;
  // Presents the composed stage through a transition (effect, time ms),
  // keepFrozen 1 leaves it frozen. Empty: engine::ScreenWipe.
  void (*present)(plat::Hwnd wnd, int32_t effect, int32_t time, int32_t keepFrozen) = nullptr;
  // Plays a system sound, without waiting, at the slot's volume. Empty: SysSEPlay.
  void (*sePlay)(plat::Hwnd wnd, engine::PollSound sound) = nullptr;
  // Applies pending font and text-attribute requests. Empty: nothing.
  void (*requestsApply)(plat::Hwnd wnd) = nullptr;
  // Called once per pass of a screen's poll, before its input is read: the
  // tests' scripted input (Run: the program leaves it empty). Empty: nothing.
  void (*poll)(plat::Hwnd wnd) = nullptr;
  // A menu command to the main window -> its result. Empty: sent with SendMainMessage.
  intptr_t (*command)(plat::Hwnd wnd, uint32_t id) = nullptr;
  // The system menu; 1 when the screen that opened it is to end. Empty: 0.
  int32_t (*systemMenu)(plat::Hwnd wnd, int32_t code, int32_t fromGame) = nullptr;
  // The backlog viewer over a message window. Empty: nothing.
  void (*backlog)(plat::Hwnd wnd, int32_t code, int32_t fromGame, uint32_t window) = nullptr;
  // The game's yes/no question (game/screen/yesno.h): 1 yes. Empty: a yes/no
  // message box.
  int32_t (*yesNoBox)(plat::Hwnd wnd, const char* text) = nullptr;
  // A note to the player, waited for. Empty: a message box with the game's
  // title and the information icon.
  void (*infoBox)(plat::Hwnd wnd, const char* text) = nullptr;
  // Hides a message window without drawing. Empty: engine::MessageHideRect.
  void (*windowHide)(plat::Hwnd wnd, uint32_t window) = nullptr;
};
#define SCREEN_SERVICES(X)          \
  X(freeze, Assembly, Seam)         \
  X(present, Assembly, Seam)        \
  X(sePlay, Assembly, Seam)         \
  X(requestsApply, Assembly, Climb) \
  X(poll, Run, Seam)                \
  X(command, Assembly, Seam)        \
  X(systemMenu, Assembly, Climb)    \
  X(backlog, Assembly, Climb)       \
  X(yesNoBox, Assembly, Climb)      \
  X(infoBox, Assembly, Seam)        \
  X(windowHide, Assembly, Seam)
// One of the game's hooks (game/core/hooks.h, GameHooksReset).
extern std::atomic<const ScreenServices*> ScreenServiceTable;

// The engine's own services, the defaults of their entries (the program
// puts them into the table).
int32_t ScreenFreezeEngine(plat::Hwnd wnd);
void ScreenPresentEngine(plat::Hwnd wnd, int32_t effect, int32_t time, int32_t keepFrozen);
void ScreenSeEngine(plat::Hwnd wnd, engine::PollSound sound);
intptr_t ScreenCommandMain(plat::Hwnd wnd, uint32_t id);
int32_t ScreenYesNoMessageBox(plat::Hwnd wnd, const char* text);
void ScreenInfoMessageBox(plat::Hwnd wnd, const char* text);
void ScreenWindowHideEngine(plat::Hwnd wnd, uint32_t window);

// The dispatchers: the table's entry, or its default.
int32_t ScreenFreezeDo(plat::Hwnd wnd);
void ScreenPresent(plat::Hwnd wnd, int32_t effect, int32_t time, int32_t keepFrozen);
void ScreenSe(plat::Hwnd wnd, engine::PollSound sound);
// Nothing for code 12 (kScreenCodeNoRequests): "not now".
void ScreenRequests(plat::Hwnd wnd, int32_t code);
void ScreenPollScript(plat::Hwnd wnd);
// Passes of the screens' polls so far, counted where each pass starts to
// read its input (ScreenPollScript). One that drives a screen from outside
// waits for it to grow by two to know that a whole pass of the screen is
// over (with the hot change it made, which clears the keys and the click).
// Its own group: 0 from the program's start, grown by the thread that runs a
// screen; read-only outside this module. ScreenPassesReset puts 0 back
// (tests, between runs; no screen may run).
extern const std::atomic<uint32_t>& ScreenPasses;
void ScreenPassesReset();
intptr_t ScreenCommand(plat::Hwnd wnd, uint32_t id);
int32_t ScreenSystemMenu(plat::Hwnd wnd, int32_t code, int32_t fromGame);
void ScreenBacklog(plat::Hwnd wnd, int32_t code, int32_t fromGame, uint32_t window);
int32_t ScreenYesNo(plat::Hwnd wnd, const char* text);
void ScreenInfo(plat::Hwnd wnd, const char* text);
void ScreenWindowHide(plat::Hwnd wnd, uint32_t window);

}  // namespace game
