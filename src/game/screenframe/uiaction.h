// The game's UI actions and their bits in the action masks.
#pragma once
#include <cstdint>

namespace game {

// One bit each in the action masks; window button i (0..3) performs action i.
using UiAction = int32_t;
constexpr UiAction UIACT_NONE = -1;
constexpr UiAction UIACT_BACKLOG = 0;
constexpr UiAction UIACT_SYSMENU = 1;
constexpr UiAction UIACT_AUTO = 2;
constexpr UiAction UIACT_SKIP = 3;
constexpr UiAction UIACT_SAVE = 4;
constexpr UiAction UIACT_LOAD = 5;
constexpr UiAction UIACT_CONFIG = 6;
constexpr UiAction UIACT_TITLE = 7;
constexpr UiAction UIACT_ADVANCE = 8;
constexpr UiAction UIACT_HIDE = 9;
constexpr UiAction UIACT_QUIT = 10;
constexpr int32_t kUiActionCount = 11;

// The bit of an action in a mask; 0 for no action or one out of range.
constexpr uint32_t UiActionBit(UiAction a) { return a >= 0 && a < kUiActionCount ? 1u << a : 0u; }

}  // namespace game
