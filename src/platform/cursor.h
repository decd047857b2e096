// The mouse pointer and the keyboard's immediate state.
//
// The cursor shown over the main window's client area, the pointer's position
// in client coordinates, the window state the pointer warp needs, and the
// key-state query that waits poll (GetAsyncKeyState). A back end with a display
// installs its operations; without one (and until one is installed) cursors
// are plain numbers, nothing is shown, the pointer cannot be moved and no key
// is down. The headless back end keeps a model that tests script and read.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/window.h"

namespace plat {

using Cursor = intptr_t;  // 0 = none

// Ids of the system's own cursors (the Windows values).
constexpr int IDC_ARROW = 32512;
constexpr int IDC_IBEAM = 32513;
constexpr int IDC_WAIT = 32514;
constexpr int IDC_CROSS = 32515;
constexpr int IDC_HAND = 32649;
constexpr int IDC_APPSTARTING = 32650;

// The system cursor of an id: the same handle every time, never destroyed;
// 0 for an id not listed above. Any thread.
Cursor CursorStock(int id);
// Makes `cursor` the one shown while the pointer is over the main window's
// client area (SetCursor); 0 shows none. Returns the previous one. Main thread.
Cursor CursorShow(Cursor cursor);
// The cursor last given to CursorShow (0 at start).
Cursor CursorShown();

// A cursor read from a ".CUR" or ".ANI" file: its frames (one for a ".CUR")
// as 32-bit ARGB pixels, top row first, with alpha 0 where the cursor is
// transparent; and the animation steps (frame index, ms), one step of 0 ms
// for a still cursor.
struct CursorFrame {
  int32_t width = 0, height = 0;
  int32_t hotX = 0, hotY = 0;
  std::vector<uint32_t> argb;
};
struct CursorStep {
  uint32_t frame;
  uint32_t ms;
};
struct CursorImage {
  std::vector<CursorFrame> frames;
  std::vector<CursorStep> steps;
};

// Parses the bytes of a cursor file (either form; the icon directory's entry
// nearest 32 x 32, then of the most colours). False for anything else or a
// damaged file, including PNG-coded entries. Any thread.
bool CursorFileParse(std::span<const uint8_t> data, CursorImage& out);
// LoadCursorFromFile: a cursor from a file by engine path; 0 when it cannot
// be read or parsed. The handle stays valid until CursorDestroy. Any thread.
Cursor CursorLoadFile(const std::string& path);
// Releases a cursor of CursorLoadFile; false for any other handle (stock
// cursors are never destroyed). Any thread.
bool CursorDestroy(Cursor cursor);
// The image of a cursor of CursorLoadFile (what a back end shows); false for
// any other handle.
bool CursorImageGet(Cursor cursor, CursorImage& out);

// True while the window is minimised. Any thread.
bool WindowIconic(Hwnd wnd);
// The size of the window's client area; false when there is no such window.
bool WindowClientSize(Hwnd wnd, int32_t& width, int32_t& height);
// Moves the pointer to the client point (x, y) of the window (ClientToScreen
// and SetCursorPos); the point is not checked against the client area. False
// when the window has no place on the screen or the system refuses. Any thread.
bool CursorPosSet(Hwnd wnd, int32_t x, int32_t y);
// The pointer's position in client coordinates of the window (it may lie
// outside the client area); false when it is not known.
bool CursorPosGet(Hwnd wnd, int32_t& x, int32_t& y);

// True while the key (a Windows virtual-key code, 0..255) is held down at this
// moment, whatever the message queue holds. Any thread.
bool KeyAsyncDown(int vk);

}  // namespace plat
