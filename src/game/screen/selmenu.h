// The select-menu screen: the player picks one of six game modes from a
// column of buttons while a map scrolls to the mode's spot and the mode's
// character stands beside it. The scenario gives the allowed modes as a mask;
// the last chosen mode is remembered in a scenario variable.
//
// Runs on the scene thread on the screen frame (ScreenRun); screen changes
// take the stage lock, the remembered variable is written under the VM lock.
#pragma once
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>

#include "engine/poll.h"
#include "engine/rect.h"
#include "engine/restable.h"
#include "game/screenframe/buttons.h"
#include "game/screenframe/screenparts.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace game {

constexpr int32_t kSelectModeCount = 6;
// The remembered mode index: a 32-bit word at this byte offset of the VM's
// common data area.
constexpr uint32_t kSelectModeVarOffset = 4064;

// Buttons: the mode buttons, the backlog, the system menu, and two in their
// places that are never reachable; the cancel stands for the system menu
// opened by Escape or a right click.
enum SelectButton : int32_t {
  SELBTN_MODE_FIRST = 0,
  SELBTN_MODE_LAST = SELBTN_MODE_FIRST + kSelectModeCount - 1,
  SELBTN_BACKLOG,
  SELBTN_SYSMENU,
  SELBTN_BACKLOG_OFF,
  SELBTN_SYSMENU_OFF,
  SELBTN_CANCEL,
};
constexpr int32_t kSelectButtonCount = SELBTN_SYSMENU_OFF + 1;

// The map point and the character picture of each mode.
struct SelectModeInfo {
  int32_t mapX, mapY;
  const char* character;
};
extern const std::array<SelectModeInfo, kSelectModeCount> SelectModeTable;
extern const std::array<ButtonTemplate, kSelectButtonCount> SelectButtonTable;
// The background, the backdrop, the two panels, the mode labels, the markers
// (resting and moving), the place label and the map.
constexpr int32_t kBackdropPicture = 900, kSelectBackdropPicture = 901, kSelectTitlePicture = 902;
constexpr int32_t kSelectPanelPicture = 903, kSelectModeLabelPicture = 920, kSelectMarkerPicture = 930;
constexpr int32_t kSelectPlaceLabelPicture = 931, kSelectMarkerMovePicture = 932, kSelectMapPicture = 940;
extern const std::array<engine::Rect, kSelectButtonCount> SelectHitTable;
// Arrow-key points: the mode buttons, then the four small buttons.
extern const std::array<engine::PollPoint, kSelectButtonCount> SelectNavTable;

// The preset x that PosPresetXSwap reports when the executor cannot be asked.
constexpr int32_t kPosPresetXNone = INT32_MIN;

// The fade of the character picture.
enum class SelectFade : int32_t { None, In, Out };

struct SelectMenuScreen {
  engine::ResID backdrop = 0;
  engine::ResID panel903 = 0, panel902 = 0;
  engine::ResID map = 0;
  engine::ResID markerRest = 0;    // picture 930
  engine::ResID markerMove = 0;    // picture 932
  engine::ResID labelPicture = 0;  // picture 931, owned
  engine::ResID label = 0;
  engine::ResID modeLabelPicture = 0;  // picture 920, owned
  std::array<engine::ResID, kSelectModeCount> modeLabel{};
  std::array<StateButton, kSelectButtonCount> button{};
  int32_t savedPresetX = kPosPresetXNone;
  int32_t created = 0;  // the preset was swapped
  // The running screen.
  engine::ResID character = 0;     // the current mode's picture
  engine::ResID characterOld = 0;  // a picture fading out
  SelectFade characterFade = SelectFade::None;
  int32_t characterAlpha = 0;  // the fading-in picture's alpha
  int32_t oldAlphaFrom = 0;
  uint32_t characterTick = 0, oldTick = 0;
  int32_t mapFromX = 0, mapFromY = 0, mapToX = 0, mapToY = 0, mapX = 0, mapY = 0;
  uint32_t mapTick = 0;
  int32_t mode = 0;
  ScreenParts parts;  // the sprites, pictures and buttons above
};

// Issues the executor's preset-x command for preset 7; the old x, or
// kPosPresetXNone when the command could not run.
int32_t PosPresetXSwap(plat::Hwnd wnd, int32_t x);

engine::ResID ModePictureCreate(plat::Hwnd wnd, const char* name);
void ModePictureRelease(plat::Hwnd wnd, engine::ResID sprite, int32_t time);

// 1, or 0 with the partly built screen released (pictures 910 and 911 are
// needed; other missing pictures leave their parts out).
int32_t SelectMenuCreate(plat::Hwnd wnd, SelectMenuScreen* screen);
// Releases every sprite and picture of the screen; out (when given) receives
// the changed area. Puts preset 7 back.
void SelectMenuRelease(plat::Hwnd wnd, SelectMenuScreen* screen, gfx::SprtRect* out);

// Runs the screen: *result = the chosen mode's bit (0 when none was chosen).
// 1 when the system menu ended it, else 0. A mask of 0 offers every mode.
int32_t SelectMenuRun(plat::Hwnd wnd, int32_t context, int32_t fromGame, int32_t* result, uint32_t modeMask);

// The remembered mode index (0 when the VM has no common area).
int32_t SelectModeVarGet();
// 1 when written.
int32_t SelectModeVarSet(int32_t mode);

}  // namespace game
