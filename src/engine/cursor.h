// The cursor table, the current cursor and the pointer warp.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/cursor.h"
#include "platform/window.h"

namespace engine {

constexpr uint32_t SYSMSG_CURSOR_SET = 0x6FF;

// Slot 0 the normal arrow, slots 1..4 the click-wait cursors of kinds 0..3,
// the rest for the scenario's own cursors.
constexpr size_t kSysCursorSlots = 7;
extern std::array<std::atomic<plat::Cursor>, kSysCursorSlots> SysCursorTable;
// The cursor the window procedure sets on SYSMSG_CURSOR_SET.
extern std::atomic<plat::Cursor> CurrentCursor;
// The cursor group: empty (0) from the program's start; start-up and the
// scenario's cursor commands fill the table, any thread sets the current
// cursor. CursorStateReset empties the table and the current cursor (tests,
// the program's reset between runs; no engine thread may run).
void CursorStateReset();

// Stores the new current cursor, posts SYSMSG_CURSOR_SET, returns the old one.
plat::Cursor CursorSet(plat::Hwnd wnd, plat::Cursor cursor);
// Moves the pointer to a stage point when cursor position control is on (the
// point mapped to the client area as the layout shows it, scaled in full
// screen):
// 0 when it is off, else 1 (also when minimised or outside the client area,
// where nothing moves).
int32_t MouseWarp(plat::Hwnd wnd, int32_t x, int32_t y);

}  // namespace engine
