#include "platform/cursor.h"

#include <atomic>

#include "platform/backend.h"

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

std::atomic<Cursor> g_shown{0};

// The installed entries, each replaced by the plain one where it is null.
backend::CursorOps Ops() {
  backend::CursorOps o = BackendGet().cursor;
  if (!o.stock) o.stock = backend::CursorStockById;
  if (!o.show) o.show = PlainShow;
  if (!o.iconic) o.iconic = PlainIconic;
  if (!o.clientSize) o.clientSize = PlainClientSize;
  if (!o.posSet) o.posSet = PlainPosSet;
  if (!o.posGet) o.posGet = PlainPosGet;
  if (!o.keyDown) o.keyDown = PlainKeyDown;
  return o;
}

}  // namespace

Cursor backend::CursorStockById(int id) {
  switch (id) {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_CROSS:
    case IDC_HAND:
    case IDC_APPSTARTING:
      return id;
    default:
      return 0;
  }
}

Cursor CursorStock(int id) { return Ops().stock(id); }

Cursor CursorShow(Cursor cursor) {
  Ops().show(cursor);
  // The previous cursor comes from this module's own record, not from what the back end's show
  // returns, so CursorShown agrees with it whichever back end runs.
  return g_shown.exchange(cursor);
}

Cursor CursorShown() { return g_shown.load(); }
bool WindowIconic(Hwnd wnd) { return wnd != 0 && Ops().iconic(wnd); }
bool WindowClientSize(Hwnd wnd, int32_t& width, int32_t& height) {
  return wnd != 0 && Ops().clientSize(wnd, width, height);
}
bool CursorPosSet(Hwnd wnd, int32_t x, int32_t y) { return wnd != 0 && Ops().posSet(wnd, x, y); }
bool CursorPosGet(Hwnd wnd, int32_t& x, int32_t& y) { return wnd != 0 && Ops().posGet(wnd, x, y); }
// Codes outside 0..255 read as not held and do not reach the back end.
bool KeyAsyncDown(int vk) { return vk >= 0 && vk < 256 && Ops().keyDown(vk); }

}  // namespace plat
