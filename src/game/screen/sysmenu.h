// The system menu: the game's in-play panel of up to four entries (save,
// load, configuration, back to the title), each offered only when the
// scenario's action mask allows it, and a cancel by Escape or a right click.
// It opens the save and load screen and the configuration screen from
// inside itself.
//
// Scene thread only; the stage lock is held around sprite changes.
#pragma once
#include <array>
#include <cstdint>

#include "engine/poll.h"
#include "engine/rect.h"
#include "engine/restable.h"
#include "game/screenframe/buttons.h"
#include "game/screenframe/screenparts.h"
#include "platform/window.h"

namespace game {

// The entries; the buttons and their hit areas are the positions 0..3 the
// offered entries fill in this order.
enum SysMenuItem : int32_t { SYSMENU_SAVE, SYSMENU_LOAD, SYSMENU_CONFIG, SYSMENU_TITLE };
constexpr int32_t kSysMenuItemCount = SYSMENU_TITLE + 1;

extern const std::array<ButtonTemplate, kSysMenuItemCount> SysMenuButtonTable;
// The backdrop (drawn without a mask over the whole stage), the hot frame the
// position buttons share and the item labels.
constexpr int32_t kSysMenuBackdropPicture = 800, kSysMenuFramePicture = 810, kSysMenuLabelPicture = 820;
extern const std::array<engine::Rect, kSysMenuItemCount> SysMenuHitTable;
extern const std::array<engine::PollPoint, kSysMenuItemCount> SysMenuNavTable;
// "現在のゲームを終了して\nタイトル画面へ戻りますか？" (Shift-JIS).
const char* SysMenuTitleQuestion();

struct SysMenuCtx {
  engine::ResID background = 0;
  std::array<engine::ResID, kSysMenuItemCount> label{};
  std::array<StateButton, kSysMenuItemCount> button{};
  ScreenParts parts;  // what SysMenuInit made
};

// 1, or 0 when a part is missing; either way ScreenPartsRelease(ctx->parts)
// releases what was made.
int32_t SysMenuInit(plat::Hwnd wnd, SysMenuCtx* ctx);

// The entries the action mask allows, in order (load only with a valid save).
int32_t SysMenuItemsBuild(plat::Hwnd wnd, uint32_t mask, std::array<int32_t, kSysMenuItemCount>* items);

// 1 when the screen ended the current scenario flow (a save was loaded, or
// the way back to the title was taken), else 0. code 12 leaves the font and
// text-attribute requests alone; fromGame 1 asks before leaving the game.
int32_t SysMenuScreen(plat::Hwnd wnd, int32_t code, int32_t fromGame);

constexpr int32_t kSiteSysMenuEnd = 3451;

}  // namespace game
