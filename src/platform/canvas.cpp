/*
 * Keeps one 24-bit front buffer per window in a map and copies callers' pictures into it. The
 * public draw calls funnel into Draw, which clips, copies or averages the pixels, puts the kept
 * rectangle back and then hands the drawn rectangle to the back end's hook. A window needs a
 * buffer from CanvasResize first; until then draws, fills and reads return false. One
 * non-recursive mutex covers the map and the pixels, also while the hook or a CanvasRead callback
 * runs, so neither may call back into these functions.
 */
#include "platform/canvas.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/backend.h"

namespace plat {
namespace {

struct Front {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bits;  // stride = 3 * width
  CanvasRect kept;            // clipped to the buffer; empty: none
  // Points straight into bits, so the picture is good only while the lock is held and this Front
  // is still in the map.
  CanvasPicture Picture() const { return {bits.data(), width, height, width * 3}; }
};

bool Empty(const CanvasRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Rectangles that do not overlap give the all-zero rectangle rather than one with crossed edges,
// so an empty result has just one form.
CanvasRect Intersect(const CanvasRect& a, const CanvasRect& b) {
  CanvasRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  return Empty(r) ? CanvasRect{} : r;
}

// The kept pixels of a buffer, put back after a draw that covered them.
class KeptSave {
 public:
  // The area must lie inside the buffer, since rows are copied without a bounds check. Callers
  // pass the kept rectangle or a piece of it, and that is clipped whenever it is set or the buffer
  // is resized.
  KeptSave(Front& f, const CanvasRect& area) : f_(f), area_(area) {
    if (Empty(area_)) return;
    const size_t row = static_cast<size_t>(area_.right - area_.left) * 3;
    saved_.resize(row * static_cast<size_t>(area_.bottom - area_.top));
    for (int32_t y = area_.top; y < area_.bottom; ++y)
      std::memcpy(saved_.data() + row * static_cast<size_t>(y - area_.top), At(y), row);
  }
  // Restoring in the destructor ties the moment to the end of the caller's block, which must come
  // before the hook is shown the frame.
  ~KeptSave() {
    if (Empty(area_)) return;
    const size_t row = static_cast<size_t>(area_.right - area_.left) * 3;
    for (int32_t y = area_.top; y < area_.bottom; ++y)
      std::memcpy(At(y), saved_.data() + row * static_cast<size_t>(y - area_.top), row);
  }
  KeptSave(const KeptSave&) = delete;
  KeptSave& operator=(const KeptSave&) = delete;

 private:
  uint8_t* At(int32_t y) { return f_.bits.data() + (static_cast<size_t>(y) * f_.width + area_.left) * 3; }
  Front& f_;
  CanvasRect area_;
  std::vector<uint8_t> saved_;
};

// One lock for every front buffer: draws are short copies, and the back end's
// hook runs under it so it sees a consistent frame.
std::mutex g_lock;
std::map<Hwnd, std::unique_ptr<Front>> g_fronts;

Front* FindLocked(Hwnd wnd) {
  auto it = g_fronts.find(wnd);
  return it == g_fronts.end() ? nullptr : it->second.get();
}

// Copies without scaling; returns the target rectangle drawn.
CanvasRect CopyPlain(Front& f, int32_t dx, int32_t dy, const CanvasPicture& pic, int32_t sx, int32_t sy, int32_t w,
                     int32_t h) {
  // Clips in two stages, in 64 bits so that sums of 32-bit arguments cannot overflow. First the
  // source is cut to the picture and the target edges shift with it: sx = -2, w = 10, dx = 5 gives
  // source 0..8 and target 7..15.
  int64_t l = std::max<int64_t>(sx, 0), t = std::max<int64_t>(sy, 0);
  int64_t r = std::min<int64_t>(int64_t{sx} + w, pic.width), b = std::min<int64_t>(int64_t{sy} + h, pic.height);
  int64_t tl = dx + (l - sx), tt = dy + (t - sy), tr = tl + (r - l), tb = tt + (b - t);
  // Second, the target is cut to the buffer. A source wholly outside the picture has left tr <= tl
  // or tb <= tt, so the test below catches that case too.
  int64_t cl = std::max<int64_t>(tl, 0), ct = std::max<int64_t>(tt, 0);
  int64_t cr = std::min<int64_t>(tr, f.width), cb = std::min<int64_t>(tb, f.height);
  if (cl >= cr || ct >= cb) return {};
  // What was cut from the target's left and top is skipped in the source as well: a target
  // starting at -3 begins reading 3 pixels further in.
  int64_t srcX = l + (cl - tl), srcY = t + (ct - tt);
  size_t bytes = static_cast<size_t>(cr - cl) * 3;
  for (int64_t y = ct; y < cb; ++y) {
    const uint8_t* s = pic.bits + (srcY + (y - ct)) * pic.stride + srcX * 3;
    uint8_t* d = f.bits.data() + (y * f.width + cl) * 3;
    std::memcpy(d, s, bytes);
  }
  return {static_cast<int32_t>(cl), static_cast<int32_t>(ct), static_cast<int32_t>(cr), static_cast<int32_t>(cb)};
}

// The source pixels under target pixel i of n, for a source of len pixels
// from start: [a, b), at least one pixel, clipped to [0, limit).
bool Span(int64_t i, int64_t n, int64_t start, int64_t len, int64_t limit, int64_t& a, int64_t& b) {
  // Shrinking 3 pixels to 2 gives pixel 0 the source [0, 1) and pixel 1 the source [1, 3). When
  // enlarging, both ends can round to the same value, and a + 1 then keeps one pixel in the span.
  a = start + i * len / n;
  b = std::max(a + 1, start + (i + 1) * len / n);
  a = std::max<int64_t>(a, 0);
  b = std::min(b, limit);
  return a < b;
}

// Rounds up for either sign of a, given b > 0: 7 / 2 gives 4 and -7 / 2 gives -3, because C++
// division truncates toward zero.
int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// The target pixels [t0, t1) of n (from the target's start) whose source
// pixels, by Span over len from 0, meet the source pixels [p0, p1).
void PartSpan(int64_t n, int64_t len, int64_t p0, int64_t p1, int64_t& t0, int64_t& t1) {
  // a(i) >= p1 from i = ceil(p1 n / len) on; b(i) > p0 once a(i) >= p0 or
  // (i + 1) len / n >= p0 + 1.
  t1 = std::clamp<int64_t>(CeilDiv(p1 * n, len), 0, n);
  // Both terms of the minimum are needed. With n = 2, len = 3 and source pixel 2 alone, the first
  // gives 2, which would miss everything, while the second gives 1, the target pixel that averages
  // sources 1 and 2. Enlarging 2 to 4 for source pixel 1, the first term gives the right start, 2.
  t0 = std::clamp<int64_t>(std::min(CeilDiv(p0 * n, len), CeilDiv((p0 + 1) * n, len) - 1), 0, n);
}

// Scales by averaging the source pixels under each target pixel; only the
// target pixels inside `only` are drawn. Returns the target rectangle drawn.
CanvasRect CopyScaled(Front& f, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const CanvasPicture& pic, int32_t sx,
                      int32_t sy, int32_t sw, int32_t sh, const CanvasRect& only) {
  // `only` limits which pixels are written but not how they are computed: Span below still works
  // from dy, dh and dx, dw of the full target, so a part gets the same averages as a full draw.
  int64_t cl = std::max<int64_t>({dx, only.left, 0}), ct = std::max<int64_t>({dy, only.top, 0});
  int64_t cr = std::min<int64_t>({int64_t{dx} + dw, only.right, f.width});
  int64_t cb = std::min<int64_t>({int64_t{dy} + dh, only.bottom, f.height});
  if (cl >= cr || ct >= cb) return {};
  for (int64_t y = ct; y < cb; ++y) {
    int64_t y0, y1;
    // Target rows, and below them columns, with no source inside the picture keep their old
    // pixels.
    if (!Span(y - dy, dh, sy, sh, pic.height, y0, y1)) continue;
    uint8_t* d = f.bits.data() + (y * f.width) * 3;
    for (int64_t x = cl; x < cr; ++x) {
      int64_t x0, x1;
      if (!Span(x - dx, dw, sx, sw, pic.width, x0, x1)) continue;
      // 32 bits hold the sum of 16,843,009 source bytes of 255 under one target pixel.
      uint32_t sum[3] = {0, 0, 0};
      for (int64_t yy = y0; yy < y1; ++yy) {
        const uint8_t* s = pic.bits + yy * pic.stride + x0 * 3;
        for (int64_t xx = x0; xx < x1; ++xx, s += 3) {
          sum[0] += s[0];
          sum[1] += s[1];
          sum[2] += s[2];
        }
      }
      // At least 1, because both Span calls returned true. The division drops the fraction, so 10
      // and 11 average to 10.
      uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 3; ++c) d[x * 3 + c] = static_cast<uint8_t>(sum[c] / n);
    }
  }
  return {static_cast<int32_t>(cl), static_cast<int32_t>(ct), static_cast<int32_t>(cr), static_cast<int32_t>(cb)};
}

}  // namespace

// Builds the new buffer completely before replacing the old one. The hook is not called, so the
// back end hears nothing of a resize from here.
bool CanvasResize(Hwnd wnd, int32_t width, int32_t height) {
  if (wnd == 0) return false;
  std::lock_guard lk(g_lock);
  if (width < 1 || height < 1) {
    g_fronts.erase(wnd);
    return true;
  }
  auto next = std::make_unique<Front>();
  next->width = width;
  next->height = height;
  try {
    next->bits.assign(static_cast<size_t>(width) * height * 3, 0);
  } catch (const std::bad_alloc&) {
    // The map has not been touched yet, so a window that had a buffer goes on with it, kept
    // rectangle included.
    return false;
  }
  if (Front* old = FindLocked(wnd)) {
    // Clipping again keeps the rectangle inside the buffer: {10, 10, 50, 50} becomes {10, 10, 30,
    // 30} at 30 x 30, and empty if nothing of it fits.
    next->kept = Intersect(old->kept, CanvasRect{0, 0, width, height});
    int32_t w = std::min(width, old->width), h = std::min(height, old->height);
    // Rows go one at a time because the two buffers have different row lengths.
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(next->bits.data() + static_cast<size_t>(y) * width * 3,
                  old->bits.data() + static_cast<size_t>(y) * old->width * 3, static_cast<size_t>(w) * 3);
  }
  g_fronts[wnd] = std::move(next);
  return true;
}

void CanvasRemove(Hwnd wnd) {
  std::lock_guard lk(g_lock);
  g_fronts.erase(wnd);
}

// Either pointer may be null; with both null this just tells whether the window has a buffer.
bool CanvasSize(Hwnd wnd, int32_t* width, int32_t* height) {
  std::lock_guard lk(g_lock);
  Front* f = FindLocked(wnd);
  if (!f) return false;
  if (width) *width = f->width;
  if (height) *height = f->height;
  return true;
}

namespace {

// Draws (sx, sy, sw, sh) of pic to (dx, dy, dw, dh); of a scaled draw only
// the target pixels inside `only` (all when null).
bool Draw(Hwnd wnd, bool keeper, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const CanvasPicture& pic, int32_t sx,
          int32_t sy, int32_t sw, int32_t sh, const CanvasRect* only = nullptr) {
  std::lock_guard lk(g_lock);
  Front* f = FindLocked(wnd);
  if (!f) return false;
  // False is reserved for a window without a buffer, so having nothing to draw counts as success.
  if (!pic.bits || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return true;
  // Equal sizes take the straight copy, which ignores `only`; CanvasDrawPart therefore cuts the
  // part out itself in that case.
  const bool plain = dw == sw && dh == sh;
  int64_t tl = dx, tt = dy, tr = int64_t{dx} + dw, tb = int64_t{dy} + dh;
  if (only && !plain) {
    tl = std::max<int64_t>(tl, only->left), tt = std::max<int64_t>(tt, only->top);
    tr = std::min<int64_t>(tr, only->right), tb = std::min<int64_t>(tb, only->bottom);
    if (tl >= tr || tt >= tb) return true;
  }
  CanvasRect covered{};
  if (!keeper && !Empty(f->kept)) {
    // Clamped to the buffer because the kept rectangle is too; otherwise a draw reaching past the
    // buffer's edge could never equal its covered part.
    const CanvasRect target{static_cast<int32_t>(std::clamp<int64_t>(tl, 0, f->width)),
                            static_cast<int32_t>(std::clamp<int64_t>(tt, 0, f->height)),
                            static_cast<int32_t>(std::clamp<int64_t>(tr, 0, f->width)),
                            static_cast<int32_t>(std::clamp<int64_t>(tb, 0, f->height))};
    covered = Intersect(target, f->kept);
    // With {10, 10, 50, 50} kept, a draw to {20, 20, 30, 30} ends here without a hook call, while
    // one to {0, 0, 30, 30} goes on with {10, 10, 30, 30} saved.
    if (covered == target) return true;  // wholly inside what is kept
  }
  CanvasRect r;
  {
    // Lives only in this block, so the kept pixels are back before the hook below sees the frame.
    // An empty area saves nothing.
    KeptSave keep(*f, covered);
    const CanvasRect all{static_cast<int32_t>(std::clamp<int64_t>(tl, INT32_MIN, INT32_MAX)),
                         static_cast<int32_t>(std::clamp<int64_t>(tt, INT32_MIN, INT32_MAX)),
                         static_cast<int32_t>(std::clamp<int64_t>(tr, INT32_MIN, INT32_MAX)),
                         static_cast<int32_t>(std::clamp<int64_t>(tb, INT32_MIN, INT32_MAX))};
    r = plain ? CopyPlain(*f, dx, dy, pic, sx, sy, sw, sh) : CopyScaled(*f, dx, dy, dw, dh, pic, sx, sy, sw, sh, all);
  }
  if (Empty(r)) return true;
  // Still under the lock, so no other draw can change the picture during the call. The rectangle
  // may include kept pixels that did not change.
  if (auto fn = BackendGet().canvasPresented) fn(wnd, r, f->Picture());
  return true;
}

}  // namespace

bool CanvasDraw(Hwnd wnd, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const CanvasPicture& pic, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh) {
  return Draw(wnd, false, dx, dy, dw, dh, pic, sx, sy, sw, sh);
}

bool CanvasDrawKept(Hwnd wnd, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const CanvasPicture& pic, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh) {
  return Draw(wnd, true, dx, dy, dw, dh, pic, sx, sy, sw, sh);
}

bool CanvasDrawPart(Hwnd wnd, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const CanvasPicture& pic,
                    const CanvasRect& part) {
  const CanvasRect p = Intersect(part, CanvasRect{0, 0, pic.width, pic.height});
  if (dw == pic.width && dh == pic.height) {
    // Nothing to draw, but the result must still say whether the window has a buffer.
    if (Empty(p)) return CanvasSize(wnd, nullptr, nullptr);
    const int32_t w = p.right - p.left, h = p.bottom - p.top;
    return Draw(wnd, false, dx + p.left, dy + p.top, w, h, pic, p.left, p.top, w, h);
  }
  // Must come before PartSpan, whose clamp to 0..n needs n >= 0. A non-empty p also means the
  // picture's sides are above 0, so the divisions there are valid.
  if (Empty(p) || dw <= 0 || dh <= 0) return CanvasSize(wnd, nullptr, nullptr);
  int64_t x0, x1, y0, y1;
  PartSpan(dw, pic.width, p.left, p.right, x0, x1);
  PartSpan(dh, pic.height, p.top, p.bottom, y0, y1);
  const CanvasRect only{static_cast<int32_t>(std::clamp<int64_t>(dx + x0, INT32_MIN, INT32_MAX)),
                        static_cast<int32_t>(std::clamp<int64_t>(dy + y0, INT32_MIN, INT32_MAX)),
                        static_cast<int32_t>(std::clamp<int64_t>(dx + x1, INT32_MIN, INT32_MAX)),
                        static_cast<int32_t>(std::clamp<int64_t>(dy + y1, INT32_MIN, INT32_MAX))};
  // Passes the whole picture with `only` instead of a smaller source rectangle, which would round
  // its spans differently and leave seams between parts.
  return Draw(wnd, false, dx, dy, dw, dh, pic, 0, 0, pic.width, pic.height, &only);
}

bool CanvasKeep(Hwnd wnd, const CanvasRect* rect) {
  std::lock_guard lk(g_lock);
  Front* f = FindLocked(wnd);
  if (!f) return false;
  // Clipped here because KeptSave later indexes the buffer with it unchecked.
  f->kept = rect ? Intersect(*rect, CanvasRect{0, 0, f->width, f->height}) : CanvasRect{};
  return true;
}

bool CanvasFill(Hwnd wnd, uint32_t rgb) {
  std::lock_guard lk(g_lock);
  Front* f = FindLocked(wnd);
  if (!f) return false;
  // The low byte goes first to match the blue, green, red order: 0x00FF8000 becomes the bytes 00,
  // 80, FF.
  const uint8_t px[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
  {
    // The whole buffer is overwritten and the kept rectangle put back at the end of this block,
    // ahead of the hook.
    KeptSave keep(*f, f->kept);
    for (size_t i = 0; i < f->bits.size(); i += 3) std::memcpy(&f->bits[i], px, 3);
  }
  if (auto fn = BackendGet().canvasPresented) fn(wnd, CanvasRect{0, 0, f->width, f->height}, f->Picture());
  return true;
}

bool CanvasRead(Hwnd wnd, const std::function<void(const CanvasPicture& front)>& fn) {
  std::lock_guard lk(g_lock);
  Front* f = FindLocked(wnd);
  if (!f) return false;
  if (fn) fn(f->Picture());
  return true;
}

}  // namespace plat
