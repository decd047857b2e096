// Drawing to a window: each window that is drawn to has a front buffer, a
// 24-bit picture of its client area. Any thread copies a rectangle of its own
// 24-bit picture into the front buffer; the back end is told of the rectangle
// and shows it (the desktop back end asks its main loop for a repaint, the
// headless one records the rectangle and a copy of the frame). A draw never
// waits for the repaint.
//
// Pictures are rows top-down, three bytes per pixel: blue, green, red.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/window.h"

namespace plat {

struct CanvasPicture {
  const uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes per row
};

struct CanvasRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  friend bool operator==(const CanvasRect&, const CanvasRect&) = default;
};

// Gives a window a front buffer of width x height (black), or resizes the one
// it has, keeping the pixels that still fit. Sizes below 1 remove it. Any
// thread. False when the window is 0 or the buffer cannot be had.
bool CanvasResize(Hwnd wnd, int32_t width, int32_t height);
// Drops the window's front buffer (when the window goes away).
void CanvasRemove(Hwnd wnd);
// The front buffer's size; false when the window has none.
bool CanvasSize(Hwnd wnd, int32_t* width, int32_t* height);

// Copies the rectangle (sx, sy, sw, sh) of `pic` into the front buffer at
// (dx, dy) with the size dw x dh. When the sizes differ the rectangle is
// scaled, each target pixel the average of the source pixels it covers
// (halftone). The part outside the picture or the buffer is left out. Any
// thread; the buffer has its own lock and the back end hears of the drawn
// rectangle before the call returns. False when the window has no front
// buffer; true otherwise, also when nothing was left to draw.
bool CanvasDraw(Hwnd wnd, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const CanvasPicture& pic, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh);

// Draws again what the rectangle `part` of `pic` (picture coordinates) shows
// where the whole picture is drawn to (dx, dy) with the size dw x dh: every
// target pixel whose source pixels meet the part (the part's target area
// rounded outward), each computed from the whole picture as CanvasDraw of
// the whole picture computes it. A run of parts thus leaves the buffer as
// one draw of the whole picture would. Otherwise as CanvasDraw.
bool CanvasDrawPart(Hwnd wnd, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const CanvasPicture& pic,
                    const CanvasRect& part);

// Keeps a rectangle of the front buffer for one drawer (a movie playing over
// the stage): while it is kept, CanvasDraw and CanvasFill leave its pixels as
// they are (a draw wholly inside it draws nothing and tells the back end
// nothing), and only CanvasDrawKept draws there. Null, or an empty
// rectangle, keeps nothing. False when the window has no front buffer.
bool CanvasKeep(Hwnd wnd, const CanvasRect* rect);
// CanvasDraw for the keeper: draws inside the kept rectangle too.
bool CanvasDrawKept(Hwnd wnd, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const CanvasPicture& pic, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh);

// Fills the whole front buffer with one colour (0x00RRGGBB), as erasing the
// window's background does; the back end hears of the whole buffer. False
// when the window has none.
bool CanvasFill(Hwnd wnd, uint32_t rgb);

// Runs fn on the front buffer under its lock (the back end's paint, tests).
// False, without calling fn, when the window has none.
bool CanvasRead(Hwnd wnd, const std::function<void(const CanvasPicture& front)>& fn);

}  // namespace plat
