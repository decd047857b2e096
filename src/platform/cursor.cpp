#include "platform/cursor.h"

#include <atomic>

namespace plat {
namespace {

// Without a display: stock ids serve as handles, nothing moves, no key is down.
std::atomic<Cursor> g_plainShown{0};
Cursor PlainShow(Cursor c) { return g_plainShown.exchange(c); }
bool PlainIconic(Hwnd) { return false; }
bool PlainClientSize(Hwnd, int32_t&, int32_t&) { return false; }
bool PlainPosSet(Hwnd, int32_t, int32_t) { return false; }
bool PlainPosGet(Hwnd, int32_t&, int32_t&) { return false; }
bool PlainKeyDown(int) { return false; }

backend::CursorOps g_ops{backend::CursorStockById, PlainShow, PlainIconic, PlainClientSize, PlainPosSet, PlainPosGet, PlainKeyDown};
std::atomic<Cursor> g_shown{0};

}  // namespace

void backend::CursorOpsInstall(const CursorOps& ops) { g_ops = ops; }

Cursor backend::CursorStockById(int id) {
  switch (id) {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_CROSS:
    case IDC_HAND:
    case IDC_APPSTARTING: return id;
    default: return 0;
  }
}

Cursor CursorStock(int id) { return g_ops.stock(id); }

Cursor CursorShow(Cursor cursor) {
  g_ops.show(cursor);
  return g_shown.exchange(cursor);
}

Cursor CursorShown() { return g_shown.load(); }
bool WindowIconic(Hwnd wnd) { return wnd != 0 && g_ops.iconic(wnd); }
bool WindowClientSize(Hwnd wnd, int32_t& width, int32_t& height) { return wnd != 0 && g_ops.clientSize(wnd, width, height); }
bool CursorPosSet(Hwnd wnd, int32_t x, int32_t y) { return wnd != 0 && g_ops.posSet(wnd, x, y); }
bool CursorPosGet(Hwnd wnd, int32_t& x, int32_t& y) { return wnd != 0 && g_ops.posGet(wnd, x, y); }
bool KeyAsyncDown(int vk) { return vk >= 0 && vk < 256 && g_ops.keyDown(vk); }

}  // namespace plat
