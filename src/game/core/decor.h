// The game's look of the engine's message windows, driven by the engine's
// notifications: the 9-tile frame painted around each framed window, the
// animated click-wait icon, the four window buttons of message style 1
// (backlog, system menu, auto mode, skip) with their hot and pressed states,
// the speaker's name box, and the hand-over of page, voice and glyph
// notifications to the backlog recording and the game glyphs.
//
// GameNotifyProc runs on the thread that raises the notification: the scene
// thread for text, waits, choices and voices; the creating thread for
// NOTIFY_MESSAGE_CREATE. The button exchange takes the stage lock (5000 ms).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/poll.h"
#include "engine/rect.h"
#include "engine/restable.h"
#include "engine/sound.h"
#include "game/screenframe/buttons.h"
#include "game/screenframe/uiaction.h"
#include "platform/window.h"

namespace game {

// Window kinds the frame painter knows beyond the engine's own.
constexpr uint32_t MSGKIND_BACKLOG = 0x8101;  // the backlog viewer's text window
constexpr uint32_t MSGKIND_SCREEN = 0x8103;   // a game screen's text window
constexpr uint32_t MSGKIND_YESNO = 0x8104;    // a game screen's yes/no box

constexpr int32_t kFramePicture = 0;
constexpr int32_t kWaitIconPictureNumber = 20;
constexpr int32_t kWindowButtonPictureNumber = 10;
constexpr int32_t kWaitIconSize = 23;
constexpr int32_t kWaitIconMax = 16;
constexpr int32_t kWaitIconLayer = 14;
constexpr int32_t kMessageFrameLayer = 4;
constexpr int32_t kWindowButtonLayer = 12;
constexpr int32_t kBacklogScreenLayer = 29, kYesNoScreenLayer = 31;
constexpr uint32_t kButtonLockWait = 5000;

// The window buttons of style 1, top to bottom; each performs its action
// and is usable while that action's bit is in the effective mask.
enum WindowButton : int32_t { WINBTN_BACKLOG, WINBTN_SYSMENU, WINBTN_AUTO, WINBTN_SKIP };
constexpr int32_t kWindowButtonCount = WINBTN_SKIP + 1;
constexpr std::array<UiAction, kWindowButtonCount> WindowButtonAction{UIACT_BACKLOG, UIACT_SYSMENU, UIACT_AUTO,
                                                                      UIACT_SKIP};

// Per style: the buttons' rows (picture -1: Decor.windowButtonPicture) and
// their hit rectangles. Style 0 has no buttons.
extern const std::array<std::array<ButtonTemplate, kWindowButtonCount>, 2> WindowButtonTable;
extern const std::array<std::array<engine::Rect, kWindowButtonCount>, 2> WindowButtonRects;

// The decoration's state, one group in one record: the click-wait icon, the
// window buttons and the actions they allow. Lifetime: wiped at the game's
// start-up, loaded with the window (MessageDecorLoad), freed at shut-down;
// written by the scene thread. MessageDecorStateReset puts it back.
struct MessageDecorState {
  engine::ResID waitIconPicture = 0;
  std::array<engine::ResID, kWaitIconMax> waitIconSprites{};
  int32_t waitIconFrameCount = 0;  // picture height / 23, at most 16
  int32_t waitIconFrame = -1;      // the shown frame, -1 none
  int32_t waitIconStep = 0;
  uint32_t waitIconStartTick = 0;
  engine::ResID windowButtonPicture = 0;
  std::array<engine::ResID, kWindowButtonCount> windowButtonSprites{};
  std::array<int32_t, kWindowButtonCount> windowButtonStates{};  // BUTTON_STATE_DISABLED, _NORMAL or _HOT
  std::array<uint8_t, kWindowButtonCount> windowButtonEnabled{};
  // The buttons' hot one (-1 none) and the mouse position seen in the last
  // tick (-1, -1 none), as the screen frame keeps them.
  engine::PollState windowButtons;
  int32_t windowButtonUnder = -1;
  int32_t windowButtonSkipShown = 0;
  uint32_t effectiveActionMask = 0;
  int32_t gameScreenBusy = 0;  // a game screen runs from a wait: choice codes are ignored
};
extern MessageDecorState Decor;
// 1 while the game's auto mode runs (the auto button or menu). One of the
// run words (game/core/gamecmd.h, GameCommandStateReset).
extern std::atomic<int32_t> GameAutoMode;

// The start values, with the message style, frame and icon times of
// GameStyleStateReset (no pictures or sprites are released). The game's
// start-up and tests; no other thread may run.
void MessageDecorStateReset();

// The notification procedure for NotifyHook.
uint32_t GameNotifyProc(plat::Hwnd wnd, uint32_t id, uint32_t code, intptr_t info);
// The sound-name hook: every sound plays under its own name and volume.
uint32_t GameSoundNameProc(plat::Hwnd wnd, engine::SoundNameInfo* info);

// Loads the frame picture (game picture 0) and the wait icon (picture 20):
// 1. Missing pictures leave the frame or the icon out.
int32_t MessageDecorLoad(plat::Hwnd wnd);
// now = 1 deletes the icon sprites at once, else deferred.
void MessageDecorFree(plat::Hwnd wnd, int32_t now);
// MessageDecorFree deferred (shut-down).
void MessageDecorShutdown(plat::Hwnd wnd);
// The frame sprite of a new window of the given kind.
void MessageFramePaint(plat::Hwnd wnd, uint32_t id, uint32_t kind, int32_t x, int32_t y, int32_t w, int32_t h);

void WaitIconStart(plat::Hwnd wnd, uint32_t id);
void WaitIconHide(plat::Hwnd wnd, int32_t now);
void WaitIconTick();
// Milliseconds to the icon's next frame (0: due now); WAIT_ENDLESS while it
// is not shown.
uint32_t WaitIconDue();
// Frames of the icon picture (for WaitIconTimeSet).
int32_t WaitIconPictureFrames();

void WindowButtonsCreate(plat::Hwnd wnd);
void WindowButtonsFree(plat::Hwnd wnd);
void WindowButtonEnableSet();

// The speaker's name in nameWindow beside parentWindow; with out the changed
// area is handed back, else presented.
void SpeakerNameShow(plat::Hwnd wnd, engine::Rect* out, const char* name, uint32_t nameWindow, uint32_t parentWindow);
// SpeakerNameShow in MessageNameWindow beside ExDefaultWindow (null: cleared).
void SpeakerPlateShow(plat::Hwnd wnd, const char* name);
// -> the old ActionMask.
uint32_t ActionMaskReplace(plat::Hwnd wnd, uint32_t mask);
// The auto-mode mark hidden without a sound.
void AutoMarkHideQuiet(plat::Hwnd wnd);

}  // namespace game
