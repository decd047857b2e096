// What the headless back end keeps of the drawing to windows (for tests):
// every presented rectangle in order, and copies of the last frames. The
// records are kept from the headless back end's install on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/canvas.h"

namespace plat::headless {

struct CanvasPresentRecord {
  Hwnd wnd = 0;
  CanvasRect rect;      // front-buffer coordinates
  uint64_t serial = 0;  // 1 for the first presentation, counting on
};

struct CanvasFrame {
  Hwnd wnd = 0;
  uint64_t serial = 0;  // the presentation that left this frame
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bits;  // 3 bytes per pixel, stride 3 * width
};

// The presented rectangles, oldest first (the last 65536 are kept).
std::vector<CanvasPresentRecord> CanvasPresents();
// Presentations since start or the last clear.
uint64_t CanvasPresentCount();
// The kept frames, oldest first: a copy of the front buffer after each of the
// last presentations (8 unless changed by CanvasFramesKeep; 0 keeps none).
std::vector<CanvasFrame> CanvasFrames();
void CanvasFramesKeep(size_t count);
// Forgets every record and frame (the front buffers stay).
void CanvasRecordsClear();

}  // namespace plat::headless
