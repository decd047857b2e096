// The desktop back end's side of window drawing. Drawing threads fill the
// front buffer (platform/canvas.h); the rectangles they drew are gathered and
// one repaint is asked of the main loop, which calls the window's repaint
// handler with the union of what was drawn since its last call. The handler
// paints from the front buffer with CanvasRead.
#pragma once
#include "platform/canvas.h"

namespace plat::desktop {

// Makes the repaint requests the canvas back end (DesktopInstall does it).
void CanvasInstall();

// The window's repaint handler, run on the main loop's thread; null removes
// it (drawn rectangles are then dropped).
using CanvasRepaintFn = void (*)(Hwnd wnd, const CanvasRect& dirty);
void CanvasRepaintHandlerSet(CanvasRepaintFn fn);

}  // namespace plat::desktop
