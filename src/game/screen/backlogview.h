// The backlog viewer: the recorded pages of the default message window,
// three at a time over a darkened screen, each with its speaker name; a click
// on a page replays the voice spoken with it. Opened from a wait's backlog
// action, from the select menu and by the wheel; runs on the scene thread on
// the screen frame (ScreenRun) and leaves the ring as it found it.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/restable.h"
#include "game/screenframe/buttons.h"
#include "game/screenframe/screenparts.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace game {

constexpr int32_t kBacklogViewSlots = 5;  // composed slots: one above, three shown, one below
constexpr int32_t kBacklogViewTargets = 11;
constexpr int32_t kBacklogPageStep = 150;
// Targets: the shown pages, then these.
enum BacklogTarget : int32_t {
  BLT_SHOWN_FIRST = 0,
  BLT_SHOWN_LAST = 2,
  BLT_UP = 3,
  BLT_DOWN = 4,
  BLT_TOP = 6,
  BLT_BOTTOM = 7,
  BLT_PAGEUP = 8,
  BLT_PAGEDOWN = 9,
  BLT_CLOSE = 10
};
// The scroll buttons, the targets BLT_UP and BLT_DOWN.
enum BacklogButton : int32_t { BLBTN_UP, BLBTN_DOWN };
constexpr int32_t kBacklogButtonCount = BLBTN_DOWN + 1;
extern const std::array<ButtonTemplate, kBacklogButtonCount> BacklogButtonTable;
constexpr int32_t kCursorPicture = 101, kFramePictureNumber = 111, kVoiceIconPicture = 112;

struct BacklogViewCtx {
  engine::ResID window = 0;
  engine::ResID cursor = 0;
  engine::ResID frame = 0;
  std::array<engine::ResID, kBacklogViewSlots> voiceIcons{};
  std::array<StateButton, kBacklogButtonCount> buttons{};
  gfx::SprtNode* dimmer = nullptr;  // the parts' dim box, or none
  ScreenParts parts;                // all of the above
};

// id: the window whose wait opened the viewer; code: that wait's notification
// code (12 leaves the font and text-attribute requests for later).
void BacklogView(plat::Hwnd wnd, uint32_t id, uint32_t code);
// The select menu's entry (context is the notification code).
void BacklogViewFromMenu(plat::Hwnd wnd, int32_t context, int32_t fromGame, uint32_t window);
int32_t BacklogViewInit(plat::Hwnd wnd, BacklogViewCtx* ctx);

}  // namespace game
