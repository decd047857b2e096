// The parts of the desktop back end, gathered into its record by
// backend_gtk.cpp.
//
// Drawing: drawing threads fill the front buffer (platform/canvas.h); the
// rectangles they drew are gathered and one repaint is asked of the main
// loop, which calls the window's repaint handler with the union of what was
// drawn since its last call. The handler paints from the front buffer with
// CanvasRead.
#pragma once
#include "platform/backend.h"

namespace plat::desktop {

// GTK is set up lazily on the main thread; false without a display.
bool GtkReady();

backend::FrameOps FrameEntries();
backend::CursorOps CursorEntries();
backend::MenuChangedFn MenuEntry();
// Takes the repaints and another instance's activation signal.
void FrameStart();
backend::DialogOps DialogEntries();
backend::CanvasPresentedFn CanvasEntry();
const backend::AudioOps* AudioEntries();

// The window's repaint handler, run on the main loop's thread; null removes
// it (drawn rectangles are then dropped).
using CanvasRepaintFn = void (*)(Hwnd wnd, const CanvasRect& dirty);
void CanvasRepaintHandlerSet(CanvasRepaintFn fn);

}  // namespace plat::desktop
