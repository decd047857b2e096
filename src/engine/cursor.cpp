/*
 * Keeps the current cursor in shared atomic state, announces each change by a posted message, and
 * warps the pointer to stage points that the layout maps into the client area.
 */
#include "engine/cursor.h"

#include "engine/layout.h"
#include "engine/sysstate.h"

namespace engine {

std::array<std::atomic<plat::Cursor>, kSysCursorSlots> SysCursorTable{};
std::atomic<plat::Cursor> CurrentCursor{0};

void CursorStateReset() {
  for (auto& c : SysCursorTable) c = 0;
  CurrentCursor = 0;
}

plat::Cursor CursorSet(plat::Hwnd, plat::Cursor cursor) {
  // The exchange comes before the post, so the handler of the message already reads the new
  // cursor.
  plat::Cursor old = CurrentCursor.exchange(cursor);
  plat::PostMainMessage(SYSMSG_CURSOR_SET, 0, 0);
  return old;
}

int32_t MouseWarp(plat::Hwnd wnd, int32_t x, int32_t y) {
  if (CursorPosControl.load() != 1) return 0;
  if (plat::WindowIconic(wnd)) return 1;
  // Through the layout, so the scaled full screen lands on the same point.
  int32_t cx = 0, cy = 0;
  StageToClient(x, y, &cx, &cy);
  int32_t w = 0, h = 0;
  if (!plat::WindowClientSize(wnd, w, h)) return 1;
  if (cx < 0 || cy < 0 || cx >= w || cy >= h) return 1;
  plat::CursorPosSet(wnd, cx, cy);
  return 1;
}

}  // namespace engine
