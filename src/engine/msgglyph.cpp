/*
 * Draws the characters of a message window one cell at a time, records them in the window's log,
 * paces them and can replay the log. Positions arrive in flow coordinates, are turned into bitmap
 * pixels by MessageCellPixels and are plotted with the window's surfaces locked. A live character
 * is finished by MessageCharFinish, which logs it, notifies, composes the stage and then waits;
 * MessageLogDraw sends logged records back through the same plotting without logging or waiting.
 * MessageDrawCtx carries fonts, colours and skip state between the steps. The plot routines take
 * their cell sizes from shared parameters, so these are swapped only under MessageDrawMutex.
 */
#include "engine/msgglyph.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/sjis.h"
#include "engine/msgtable.h"
#include "engine/notify.h"
#include "engine/settings.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/tick.h"
#include "engine/wait.h"
#include "gfx/glyph.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace engine {

// --- Records ----------------------------------------------------------------------

void MessageCharRecRead(const uint8_t* p, MessageCharRec* out) {
  if (!p || !out) return;
  out->code = base::Get16(p);
  out->fontSize = p[2];
  out->reserved = p[3];
  out->attr = base::Get32(p + 4);
  // x is signed and y unsigned, matching the clamps in MessageCharRecOf.
  out->x = base::GetI16(p + 8);
  out->y = base::Get16(p + 10);
}

// The exact inverse of MessageCharRecRead: 12 bytes, with code at 0, size at 2, reserved at 3,
// attr at 4, x at 8 and y at 10. A negative x survives the cast: -2 is stored as 0xFFFE and read
// back as -2.
void MessageCharRecWrite(uint8_t* p, const MessageCharRec& r) {
  if (!p) return;
  base::Put16(p, r.code);
  p[2] = r.fontSize;
  p[3] = r.reserved;
  base::Put32(p + 4, r.attr);
  base::Put16(p + 8, static_cast<uint16_t>(r.x));
  base::Put16(p + 10, r.y);
}

// --- Wait classes ---------------------------------------------------------------

namespace {

// A double-byte list as lead/trail pairs closed by two NULs.
std::string PairList(const char* utf8, const char* extra = "") {
  std::string s = plat::Utf8ToSjis(utf8);
  s += extra;
  // Only one NUL is pushed; c_str() supplies the second one that closes the pair list.
  s.push_back('\0');
  return s;
}

const std::string& HalfPunct() {
  static const std::string& s = base::SjisLiteral(".,､｡");
  return s;
}
const std::string& FullPunct() {
  static const std::string s = PairList("．，、。…！？",
                                        "!!!?"
                                        "?!??");
  return s;
}

}  // namespace

// Codes below 0x100 are half-width. A lone '!' (0x21) is therefore an ordinary half-width
// character, while the pair "!!" (0x2121) is looked up in the double-byte list and counts as
// full-width punctuation.
int32_t MessageWaitClass(uint16_t code) {
  if (code < 0x100)
    return ByteListHas(static_cast<uint8_t>(code), HalfPunct().c_str()) ? MSGWAIT_HALFPUNCT : MSGWAIT_HALF;
  return CharListHas(code, FullPunct().c_str()) ? MSGWAIT_FULLPUNCT : MSGWAIT_FULL;
}

// Flag 2 means no wait and 1 means punctuation; any other value is treated as an ordinary
// character.
int32_t MessageHookWaitClass(uint8_t flag, bool halfWidth) {
  if (flag == 2) return MSGWAIT_NONE;
  if (flag == 1) return halfWidth ? MSGWAIT_HALFPUNCT : MSGWAIT_FULLPUNCT;
  return halfWidth ? MSGWAIT_HALF : MSGWAIT_FULL;
}

// Speed 0 lengthens punctuation; any other speed treats it like ordinary text. With delay 40,
// speed 0 gives 20 (half), 120 (half punctuation), 40 (full) and 240 (full punctuation); other
// speeds give 20, 20, 40 and 40. MSGWAIT_NONE gives 0, and a negative delay counts as 0.
int32_t MessageCharDelayOf(int32_t waitClass, int32_t delay, int32_t speed) {
  const int64_t d = std::max(delay, 0);
  int64_t r = 0;
  if (speed == 0) {
    switch (waitClass) {
      case MSGWAIT_HALF:
        r = d / 2;
        break;
      case MSGWAIT_HALFPUNCT:
        r = 3 * d;
        break;
      case MSGWAIT_FULL:
        r = d;
        break;
      case MSGWAIT_FULLPUNCT:
        r = 6 * d;
        break;
      default:
        break;
    }
  } else if (waitClass == MSGWAIT_HALF || waitClass == MSGWAIT_HALFPUNCT) {
    r = d / 2;
  } else if (waitClass == MSGWAIT_FULL || waitClass == MSGWAIT_FULLPUNCT) {
    r = d;
  }
  // The products are formed in 64 bits because 6 * d can pass the 32-bit range; the result then
  // stops at INT32_MAX.
  return static_cast<int32_t>(std::min<int64_t>(r, INT32_MAX));
}

// --- Geometry -------------------------------------------------------------------

Rect MessageCellPixels(const MessageDrawCtx& c, int32_t x, int32_t y, int32_t glyphW) {
  // Far cells are pinned well inside the 32-bit range; they fit no surface.
  static constexpr int64_t kFar = int64_t{1} << 28;
  auto pin = [](int64_t v) { return static_cast<int32_t>(std::clamp(v, -kFar, kFar)); };
  // The sums are made in 64 bits before pinning, so x + glyphW cannot wrap round to a cell that
  // seems to fit.
  Rect flow{pin(x), pin(y), pin(int64_t{x} + glyphW), pin(int64_t{y} + c.cellH)};
  Rect r;
  MessageFlowToWindowRect(c.w, c.dir, &flow, &r);
  // The margin is added after the turn into window direction, so it is the same for horizontal and
  // vertical text.
  return {r.left + kMessageMargin, r.top + kMessageMargin, r.right + kMessageMargin, r.bottom + kMessageMargin};
}

namespace {

bool Vertical(const MessageDrawCtx& c) { return (c.dir & MSGFLOW_VERTICAL) != 0; }

// The window's pixels for one glyph, locked for the scope.
struct Pixels {
  // Each pointer stays null unless its lock was taken, and the destructor unlocks by that. The
  // bitmap lock can fail too, so users test bits first. MessageLogDraw holds one of these while
  // the drawing functions take another, so the locks must nest.
  explicit Pixels(MessageWindow* w) : w_(w) {
    bits = gfx::BmpLock(&w->bitmap);
    if ((w->flags & MWF_ALPHAPLANE) && w->alpha.bytes) alpha = gfx::MaskLock(&w->alpha);
    if ((w->flags & MWF_SHADOWPLANE) && w->shadowPlane.bytes) shadow = gfx::MaskLock(&w->shadowPlane);
  }
  ~Pixels() {
    if (bits) gfx::BmpUnlock(&w_->bitmap);
    if (alpha) gfx::MaskUnlock(&w_->alpha);
    if (shadow) gfx::MaskUnlock(&w_->shadowPlane);
  }
  // A copy would unlock the same surfaces twice.
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;
  MessageWindow* w_;
  uint8_t* bits = nullptr;
  uint8_t* alpha = nullptr;
  uint8_t* shadow = nullptr;
};

// The cell parameters of a font in one orientation.
void CellBlock(uint32_t block[6], const MessageWindow* w, const gfx::GlyphFont* f, bool rotated) {
  // The block holds two strides, then width and height of the half-width and of the full-width
  // cell. For sbWidth 12, dbWidth 24 and height 26 the sizes are 12, 26, 24, 26 upright and 26,
  // 12, 26, 24 rotated. There is one plane stride for both planes, and the alpha plane's wins.
  const uint32_t sb = static_cast<uint32_t>(f->sbWidth), db = static_cast<uint32_t>(f->dbWidth),
                 h = static_cast<uint32_t>(f->cellHeight);
  block[0] = w->bitmap.stride;
  block[1] = w->alpha.bytes ? w->alpha.stride : w->shadowPlane.stride;
  if (rotated) {
    block[2] = h, block[3] = sb, block[4] = h, block[5] = db;
  } else {
    block[2] = sb, block[3] = h, block[4] = db, block[5] = h;
  }
}

// Whether a cell of cw x ch at bitmap (px, py) lies inside the surface with
// its shadow (2 pixels on either side across, 2 below).
bool CellFits(const MessageWindow* w, int32_t px, int32_t py, int32_t cw, int32_t ch) {
  // The plotting writes through raw pointers without further checks, so this test is what keeps it
  // inside the surface. A 24 x 24 cell at (2, 0) needs a bitmap at least 28 wide and 26 high. The
  // planes must have the bitmap's size because the same x and y index them; an absent plane
  // passes.
  const int64_t l = px, t = py;
  if (l - 2 < 0 || t < 0 || l + cw + 2 > w->bitmap.width || t + ch + 2 > w->bitmap.height) return false;
  auto planeOk = [&](const gfx::MaskPlane& p) {
    return !p.bytes || (p.width == w->bitmap.width && p.height == w->bitmap.height);
  };
  return planeOk(w->alpha) && planeOk(w->shadowPlane);
}

// An offset from the glyph's place and the colour ramp step it is painted in.
struct Pass {
  int32_t dx, dy, step;
};
// The order matters: later passes paint over earlier ones, so the farthest come first and the
// glyph itself, in step 0, goes on last. The offsets stay within the border CellFits reserves.
constexpr Pass kDropShadow[4] = {{2, 1, 3}, {1, 1, 3}, {0, 1, 2}, {1, 0, 1}};

// A 1-bit cell with its drop shadow into the 24-bit bitmap (parameters set).
void PlotMonoShadowed(const MessageDrawCtx& c, Pixels& px, const uint8_t* cell, bool half, int32_t x, int32_t y,
                      bool vertical) {
  // The caller must have checked the cell with CellFits and hold MessageDrawMutex with the cell
  // parameters swapped in.
  const uint32_t pitch = c.w->bitmap.stride;
  auto plot = [&](int32_t dx, int32_t dy, int32_t step) {
    uint8_t* dst = px.bits + static_cast<size_t>(y + dy) * pitch + static_cast<size_t>(x + dx) * 3;
    const gfx::Rgb col = gfx::ToRgb(c.ramp[step]);
    if (half)
      gfx::FntPlotMonoSB(dst, cell, col);
    else
      gfx::FntPlotMonoDB(dst, cell, col);
  };
  // In vertical writing dx is negated, so the shadow falls to the left; this is why CellFits
  // reserves room on both sides.
  if (!(c.w->flags & MWF_NODROPSHADOW))
    for (const Pass& p : kDropShadow) plot(vertical ? -p.dx : p.dx, p.dy, p.step);
  plot(0, 0, 0);
}

// One glyph cell of the font at bitmap (x, y).
void PlotOne(MessageDrawCtx& c, Pixels& px, uint16_t code, int32_t x, int32_t y, bool rotated) {
  MessageWindow* w = c.w;
  gfx::GlyphFont* f = c.font;
  // A smooth glyph needs the alpha plane actually locked; without it the window falls back to the
  // 1-bit drawing.
  const bool smooth = (w->flags & MWF_SMOOTH) && (w->flags & MWF_ALPHAPLANE) && px.alpha;
  const uint32_t format =
      (smooth ? gfx::FNT_GLYPH_GRAY : gfx::FNT_GLYPH_MONO) | (rotated ? gfx::FNT_GLYPH_VERTICAL : 0);
  const bool half = code < 0x100;
  const uint8_t* cell = gfx::FntGetGlyph(format, code, f);
  if (!cell) return;
  const int32_t gw = half ? f->sbWidth : f->dbWidth;
  const int32_t cw = rotated ? f->cellHeight : gw, ch = rotated ? gw : f->cellHeight;
  if (cw <= 0 || ch <= 0) return;
  // One byte per pixel when smooth, else eight pixels per byte rounded up: a 12-pixel row takes
  // (12 + 7) / 8 = 2 bytes.
  const uint32_t rowBytes = smooth ? static_cast<uint32_t>(cw) : static_cast<uint32_t>(cw + 7) / 8;
  // A copy: the cell may be the font's cached one, which thickening or the
  // hook must not change for later uses.
  std::vector<uint8_t> buf(cell, cell + static_cast<size_t>(rowBytes) * static_cast<size_t>(ch));
  // The receiver gets the writable copy, so its changes are what is drawn below. It is told even
  // when the cell will not fit, and before the draw mutex is taken, so its handler does not run
  // under that mutex.
  if (c.glyphNotify >= 0) {
    MessageGlyphInfo gi{static_cast<int16_t>(c.glyphNotify),
                        static_cast<uint16_t>(cw),
                        static_cast<uint16_t>(ch),
                        static_cast<uint16_t>(rowBytes),
                        code,
                        format,
                        buf.data()};
    NotifySend(c.wnd, w->id, NOTIFY_GLYPH, reinterpret_cast<intptr_t>(&gi));
  }
  if (!px.bits || !CellFits(w, x, y, cw, ch)) return;
  // The plot routines receive no sizes or strides and read the swapped parameters instead, so two
  // threads plotting at once would use each other's. If the mutex is not obtained in time the
  // glyph is left out.
  SysMutexGuard dm(MessageDrawMutex.load(), MESSAGE_DRAW_MUTEX_WAIT);
  if (!dm.Locked()) return;
  uint32_t block[6];
  CellBlock(block, w, f, rotated);
  // Puts this font's parameters in and keeps the previous ones in block; the second swap at the
  // end restores them. No return may be added between the two.
  gfx::FntCellParamSwap(block);
  const bool vertical = Vertical(c);
  if (smooth) {
    const uint32_t pp = w->alpha.stride;
    if (half)
      gfx::FntSmearCellSB(buf.data());
    else
      gfx::FntSmearCellDB(buf.data());
    // The whole cell in the bitmap is filled with the text colour, and the glyph's shape goes into
    // the alpha plane instead.
    uint8_t* dst = px.bits + static_cast<size_t>(y) * w->bitmap.stride + static_cast<size_t>(x) * 3;
    uint8_t* a = px.alpha + static_cast<size_t>(y) * pp + static_cast<size_t>(x);
    const gfx::Rgb col = gfx::ToRgb(c.ramp[0]);
    if (half) {
      gfx::FntFillCellSB(dst, col);
      gfx::FntCopyCellSB(a, buf.data());
    } else {
      gfx::FntFillCellDB(dst, col);
      gfx::FntCopyCellDB(a, buf.data());
    }
    // The copy routine steps by the one plane stride in the parameters, which is the alpha
    // plane's; a shadow plane with another stride would be written askew, so it is skipped.
    if ((w->flags & MWF_SHADOW) && px.shadow && w->shadowPlane.stride == pp) {
      uint8_t* s = px.shadow + static_cast<size_t>(y + 2) * pp + static_cast<size_t>(x + (vertical ? -2 : 2));
      if (half)
        gfx::FntCopyCellSB(s, buf.data());
      else
        gfx::FntCopyCellDB(s, buf.data());
    }
  } else {
    PlotMonoShadowed(c, px, buf.data(), half, x, y, vertical);
  }
  gfx::FntCellParamSwap(block);
}

// These codes cannot clash with real double-byte characters, since Shift-JIS lead bytes start at
// 0x81. A single '!' has a zero high byte and fails the test.
bool IsBangPair(uint16_t code) {
  const uint8_t a = static_cast<uint8_t>(code >> 8), b = static_cast<uint8_t>(code);
  return (a == '!' || a == '?') && (b == '!' || b == '?');
}

}  // namespace

// --- Drawing ----------------------------------------------------------------------

void MessageGlyphDraw(MessageDrawCtx& c, uint16_t code, int32_t x, int32_t y) {
  // Half-width and full-width spaces leave no pixels, so they return before any lock and send no
  // glyph notification.
  if (code == 0x20 || code == 0x8140) return;
  MessageWindow* w = c.w;
  if (!w || !c.font || !(w->flags & MWF_SPRITE)) return;
  // The font stays locked while its cell is fetched and copied. The inner block makes the surfaces
  // unlock before the font does.
  const uint32_t lock = gfx::FntLock(c.font);
  {
    Pixels px(w);
    if (IsBangPair(code)) {
      // Two half-width glyphs side by side, never turned.
      const Rect r = MessageCellPixels(c, x, y, c.cellW);
      // With a 24-pixel cell the two glyphs land at offsets 0 and 12, also in vertical writing.
      PlotOne(c, px, static_cast<uint16_t>(code >> 8), r.left, r.top, false);
      PlotOne(c, px, static_cast<uint16_t>(code & 0xFF), r.left + c.cellW / 2, r.top, false);
    } else {
      const Rect r = MessageCellPixels(c, x, y, code < 0x100 ? c.cellW / 2 : c.cellW);
      PlotOne(c, px, code, r.left, r.top, Vertical(c));
    }
  }
  gfx::FntUnlock(c.font, lock);
}

// Plots a 1-bit cell supplied by a notification handler, even in a smooth window. No size comes
// with it: the cell must have the dimensions of c.font, turned in vertical writing. Locks are
// taken in PlotOne's order, surfaces first and then the draw mutex.
void MessageHookGlyphPlot(MessageDrawCtx& c, const void* glyph, bool halfWidth, int32_t x, int32_t y) {
  MessageWindow* w = c.w;
  if (!w || !glyph || !c.font || !(w->flags & MWF_SPRITE)) return;
  const Rect r = MessageCellPixels(c, x, y, halfWidth ? c.cellW / 2 : c.cellW);
  Pixels px(w);
  if (!px.bits || !CellFits(w, r.left, r.top, r.right - r.left, r.bottom - r.top)) return;
  SysMutexGuard dm(MessageDrawMutex.load(), MESSAGE_DRAW_MUTEX_WAIT);
  if (!dm.Locked()) return;
  uint32_t block[6];
  CellBlock(block, w, c.font, Vertical(c));
  gfx::FntCellParamSwap(block);
  PlotMonoShadowed(c, px, static_cast<const uint8_t*>(glyph), halfWidth, r.left, r.top, Vertical(c));
  gfx::FntCellParamSwap(block);
}

// Parses the tag again at the cell's pixel position. 0 means the answer was not the expected
// tagCode; 1 means it matched, even if no glyph was given or it did not fit. c.w must be set.
int32_t MessageHookGlyphDraw(MessageDrawCtx& c, const char* tagText, uint32_t tagCode, bool halfWidth, int32_t x,
                             int32_t y) {
  const Rect r = MessageCellPixels(c, x, y, halfWidth ? c.cellW / 2 : c.cellW);
  MessageTagInfo info{};
  const uint32_t got = MessageTagParse(c.wnd, tagText, &info, r.left, r.top, c.w, c.w->tagDepth);
  if (got != tagCode) return 0;
  if (got == NOTIFY_TAG_GLYPH && info.glyph) MessageHookGlyphPlot(c, info.glyph, halfWidth, x, y);
  return 1;
}

// --- The log ----------------------------------------------------------------------

MessageCharRec MessageCharRecOf(const MessageDrawCtx& c, uint16_t code, int32_t x, int32_t y) {
  MessageCharRec r;
  r.code = code;
  // The record has one byte for the size, so 300 is logged as 255; positions are likewise limited
  // to what their 16 bits hold.
  r.fontSize = static_cast<uint8_t>(std::clamp(c.fontSize, 0, 255));
  r.attr = c.logAttr;
  r.x = static_cast<int16_t>(std::clamp(x, -32768, 32767));
  r.y = static_cast<uint16_t>(std::clamp(y, 0, 65535));
  return r;
}

void MessageLogPut(MessageDrawCtx& c, const MessageCharRec& r) {
  MessageWindow* w = c.w;
  // During a redraw nothing may be logged, or the replayed characters would be appended to the log
  // a second time.
  if (!c.logged || c.redraw || !w || !w->log) return;
  // A full log grows only while one more page stays within the page limit. With 500 records a page
  // and a capacity of 1000, growing requires 1500 <= 500 * kMessageLogMaxPages. A page count of 0
  // rules growth out.
  if (w->logCount >= w->logCapacity) {
    const uint64_t first = MessageLogPage(w->w, w->h, w->cellW, w->cellH);
    if (first && uint64_t{w->logCapacity} + first <= first * kMessageLogMaxPages)
      if (MessageLogGrow(w)) plat::MemUnlock(w->log);
  }
  // The real block size is checked besides the capacity, since the write below goes straight to
  // memory. When there is no room the character is dropped from the log, and with SYSF_DEBUG the
  // box appears once per context.
  const size_t need = (size_t{w->logCount} + 1) * kMessageCharRecSize;
  if (w->logCount >= w->logCapacity || plat::MemSize(w->log) < need) {
    if ((SysFlags.load() & SYSF_DEBUG) && !c.logFullShown) {
      c.logFullShown = true;
      MessageLogFullBox(c.wnd, kSiteLogFull);
    }
    return;
  }
  auto* p = static_cast<uint8_t*>(plat::MemLock(w->log));
  if (!p) return;
  MessageCharRecWrite(p + size_t{w->logCount} * kMessageCharRecSize, r);
  plat::MemUnlock(w->log);
  // Counted only after the record is written, so a failed lock leaves no unwritten record in the
  // log.
  ++w->logCount;
}

// --- After a character -----------------------------------------------------------

// The window's skip flag is written by another thread (the game's quiz).
static bool SkipFlagSet(const MessageWindow* w) {
  // Relaxed order is enough because the flag is only a stop signal and no other data is read on
  // the strength of it. A window without a flag counts as not skipping.
  return w->skipFlag && std::atomic_ref<int32_t>(*w->skipFlag).load(std::memory_order_relaxed) != 0;
}

// A negative waitOverride uses the global delay and speed; otherwise it is the delay itself in
// milliseconds, and 0 means none. finishNow is sticky: once a skip sets it, later characters under
// the global delay return at once. The last character (more false) waits only under an override.
void MessageCharWait(MessageDrawCtx& c, int32_t waitClass, bool more) {
  MessageWindow* w = c.w;
  int64_t delay = 0;
  if (c.waitOverride < 0) {
    // Not tied to animate: [L] and [W] end finish-at-once, and later
    // characters wait again even in a text that started without waits.
    if (c.finishNow || c.noWait || waitClass == MSGWAIT_NONE || !more) return;
    // A window with its own skip flag follows that flag alone and ignores the general skip mode.
    if (!w->skipFlag) {
      if (SkipCheck() == 1) c.finishNow = true;
    } else if (SkipFlagSet(w)) {
      c.finishNow = true;
    }
    if (c.finishNow) return;
    delay = MessageCharDelayOf(waitClass, MessageCharDelay.load(), MessageSpeed.load());
  } else {
    if (SkipFlagSet(w)) {
      c.waitOverride = 0;
      c.finishNow = true;
      return;
    }
    // Every class waits under an override, hook glyphs marked "no wait" too.
    if (c.animate != 1 || c.waitOverride <= 0 || c.noWait) return;
    // Punctuation gets no extra time here: an override of 50 gives 25 for half-width and 50 for
    // full-width cells.
    delay = (waitClass == MSGWAIT_HALF || waitClass == MSGWAIT_HALFPUNCT) ? c.waitOverride / 2 : c.waitOverride;
  }
  if (delay <= 0) return;
  // Time is measured from c.stepStart, which the caller must set for each character, so drawing
  // time counts: with delay 40 and 15 ms already spent, about 25 remain. At least one sleep takes
  // place. Quit or abort ends the wait without setting finishNow.
  do {
    plat::SleepMs(1);
    // A window's own skip flag (set by another thread) also ends the wait.
    if (SkipFlagSet(w)) {
      // An override drops to 0 so the following characters do not wait either; a negative value is
      // kept because it selects the global delay.
      c.waitOverride = c.waitOverride < 0 ? c.waitOverride : 0;
      c.finishNow = true;
      return;
    }
  } while (TickPassed(c.stepStart) < static_cast<uint64_t>(delay) && !SysQuitFlag.load() && !SysAbortFlag.load());
}

// Call this after the character is drawn. The wait comes last, so the reader sees the character
// during its own delay, and the notification comes before composing, so changes its handler makes
// to the pixels are shown.
void MessageCharFinish(MessageDrawCtx& c, const MessageCharRec& rec, int32_t x, int32_t y, int32_t glyphW,
                       int32_t waitClass, bool more) {
  MessageWindow* w = c.w;
  MessageLogPut(c, rec);
  const bool vertical = Vertical(c);
  Rect cell = MessageCellPixels(c, x, y, glyphW);
  // The shadow side: 2 pixels right (left in vertical writing) and down.
  Rect grown = cell;
  // A 24 x 24 cell at (100, 50) becomes 100..126 across in horizontal writing or 98..124 in
  // vertical, and 50..76 down.
  if (vertical)
    grown.left -= 2;
  else
    grown.right += 2;
  grown.bottom += 2;
  if (c.charNotify >= 0) {
    MessageCharInfo ci{};
    ci.x = grown.left;
    ci.y = grown.top;
    ci.width = grown.right - grown.left;
    ci.height = grown.bottom - grown.top;
    ci.value = c.charNotify;
    ci.flags = w->flags & 0xD8;
    // The ungrown cell is tested because CellFits adds the shadow border itself. If it does not
    // fit, the pixel pointers stay null.
    const bool inside = CellFits(w, cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top);
    // Nothing is locked here: the pointers are given only while the caller holds the surfaces
    // locked. For a smooth window the pixel is a one-byte alpha entry, otherwise a three-byte
    // bitmap pixel.
    const bool smooth = (w->flags & MWF_SMOOTH) && w->alpha.locked;
    if (inside) {
      if (smooth)
        ci.pixel = w->alpha.locked + static_cast<size_t>(grown.top) * w->alpha.stride + grown.left;
      else if (w->bitmap.locked)
        ci.pixel = w->bitmap.locked + static_cast<size_t>(grown.top) * w->bitmap.stride + size_t(grown.left) * 3;
      if (w->shadowPlane.locked)
        ci.shadowPixel = w->shadowPlane.locked + static_cast<size_t>(grown.top) * w->shadowPlane.stride + grown.left;
    }
    NotifySend(c.wnd, w->id, NOTIFY_CHAR, reinterpret_cast<intptr_t>(&ci));
  }
  if (c.present == 1 && c.shown) {
    // Bitmap to stage coordinates: the margin comes off and the window position is added. The
    // grown rectangle is used so the shadow is composed too.
    gfx::SprtRect r{grown.left - kMessageMargin + w->x, grown.top - kMessageMargin + w->y,
                    grown.right - kMessageMargin + w->x, grown.bottom - kMessageMargin + w->y};
    StageCompose(r);
  }
  MessageCharWait(c, waitClass, more);
}

// --- Temporary fonts ----------------------------------------------------------------

gfx::GlyphFont* MessageTempFontMake(plat::Hwnd wnd, const gfx::GlyphFont* from, int32_t n) {
  // Only the face name is taken from the given font; n sets the size. The result belongs to the
  // caller, who frees it with MessageTempFontFree. Null means failure, and MessageLogDraw then
  // uses the window's fonts.
  if (!from || !from->gdi || n <= 0) return nullptr;
  plat::LogFont lf = gfx::FntLogFontMake(n, from->gdi->faceName);
  gfx::GlyphFont* f = nullptr;
  if (!gfx::FntCreate(wnd, &f, 0, &lf, n, n)) return nullptr;
  return f;
}

// MessageLogDraw also passes null here, when no temporary font is in use.
void MessageTempFontFree(gfx::GlyphFont* font) { gfx::FntDelete(font); }

// --- Redraw from the log ------------------------------------------------------------

void MessageLogDraw(plat::Hwnd wnd, ResID id, plat::MemHandle records, uint32_t count) {
  if (id == 0 || !records || count == 0) return;
  MessageWindow* w = MessageLock(wnd, id);
  if (!w) return;
  // Declared first and so destroyed last: the surfaces and the drawing scope are released before
  // the window is unlocked, on every return path.
  struct Unlock {
    MessageWindow* w;
    ~Unlock() { MessageUnlock(w); }
  } unlock{w};
  const MessageDrawScope drawing;
  if (!(w->flags & MWF_CREATED) || !w->font) return;
  // Never past the block's end, whatever count says.
  const size_t n = std::min<size_t>(count, plat::MemSize(records) / kMessageCharRecSize);
  // The records are copied out so the block is not locked while the loop sends notifications,
  // whose handlers may run other code.
  std::vector<MessageCharRec> recs(n);
  {
    auto* p = static_cast<const uint8_t*>(plat::MemLock(records));
    if (!p) return;
    for (size_t i = 0; i < n; ++i) MessageCharRecRead(p + i * kMessageCharRecSize, &recs[i]);
    plat::MemUnlock(records);
  }
  Pixels hold(w);  // keeps the surface locked across the records
  MessageDrawCtx c;
  c.wnd = wnd;
  c.w = w;
  c.redraw = true;
  c.flags = w->flags;
  gfx::ColorRef textRamp[4];
  MessageColorRamp(textRamp, w->textColor, w->backColor);
  gfx::ColorRef colourRamp[4];
  uint32_t rampColour = 0xFFFFFFFFu;
  gfx::GlyphFont* temp = nullptr;
  int32_t size = 0;
  for (const MessageCharRec& r : recs) {
    // Control records draw nothing; they switch the notifications for the records that follow. The
    // value is in the low 16 bits, where 0xFFFF stands for -1, off.
    if (r.attr & MCR_CONTROL) {
      const uint32_t v = r.attr & 0xFFFF;
      const int32_t value = v == 0xFFFF ? -1 : static_cast<int32_t>(v);
      if (r.code == MCR_CODE_GLYPHNOTIFY) c.glyphNotify = value;
      if (r.code == MCR_CODE_CHARNOTIFY) c.charNotify = value;
      if (r.code == MCR_CODE_END) c.glyphNotify = c.charNotify = -1;
      continue;
    }
    // Runs of the same size share one temporary font. If making it fails, size is still updated,
    // so it is not tried again for every record of the run.
    if (r.fontSize != size) {
      MessageTempFontFree(temp);
      temp = nullptr;
      size = r.fontSize;
      if (size != 0) temp = MessageTempFontMake(wnd, w->font, size);
    }
    c.dir = (r.attr & MCR_VERTICAL) ? MSGFLOW_VERTICAL : MSGFLOW_HORIZONTAL;
    // A temporary font takes precedence over the ruby font, and the window's font is the last
    // choice.
    c.font = temp ? temp : ((r.attr & MCR_RUBY) && w->rubyFont ? w->rubyFont : w->font);
    c.fontSize = temp ? size : 0;
    c.cellW = c.font->dbWidth;
    c.cellH = c.font->cellHeight;
    const bool hook = (r.attr & (MCR_HOOKGLYPH | MCR_HOOKDRAW)) != 0;
    if (!hook && r.code == 0) continue;  // an unused (zeroed) record holds no character
    const bool half = hook ? (r.code & MCR_HALFWIDTH) != 0 : r.code < 0x100;
    const int32_t gw = half ? c.cellW / 2 : c.cellW;
    // Each record has its own direction, so the client area is turned to match before the test.
    // Cell sizes come from the present fonts, so a record that fitted when logged may be left out
    // after a font change.
    Rect client;
    MessageWindowToFlowRect(w, c.dir, &w->client, &client);
    const Rect cell{r.x, r.y, r.x + gw, r.y + c.cellH};
    if (!MessageRectInside(client, cell)) continue;
    if (r.attr & MCR_COLOR) {
      const uint32_t col = r.attr & MCR_COLOR_MASK;
      // The ramp is rebuilt only when the colour changes from that of the last coloured record.
      if (col != rampColour) {
        MessageColorRamp(colourRamp, gfx::ColorRef(col), w->backColor);
        rampColour = col;
      }
      std::copy(colourRamp, colourRamp + 4, c.ramp);
    } else {
      std::copy(textRamp, textRamp + 4, c.ramp);
    }
    // The log holds only the hook's number, not its pixels, so the handler is asked again for each
    // such record. The spacing is pitch less cell: pitch 26 and cell 24 give 2.
    if (hook) {
      const Rect px = MessageCellPixels(c, r.x, r.y, gw);
      MessageTagInfo info{};
      info.x = px.left;
      info.y = px.top;
      info.cellW = w->cellW;
      info.cellH = w->cellH;
      info.spaceX = w->pitchW - w->cellW;
      info.spaceY = w->pitchH - w->cellH;
      info.number = r.code & 0x7FFF;
      info.flags = w->flags & 0xD8;
      const bool glyph = (r.attr & MCR_HOOKGLYPH) != 0;
      const uint32_t got =
          NotifySend(wnd, w->id, glyph ? NOTIFY_TAG_GLYPH : NOTIFY_TAG_DRAW, reinterpret_cast<intptr_t>(&info));
      if (glyph && got == 1 && info.glyph) MessageHookGlyphPlot(c, info.glyph, half, r.x, r.y);
      continue;
    }
    MessageGlyphDraw(c, r.code, r.x, r.y);
  }
  MessageTempFontFree(temp);
}

// Must run before a redraw is requested through MessageLogDrawHook, which is how other modules
// reach MessageLogDraw without calling it directly.
void MessageGlyphInit() { MessageLogDrawHook = MessageLogDraw; }

}  // namespace engine
