// Drawing one character of a message window: the glyph into the window's
// surface (plain text with a drop shadow, or smooth text through the alpha
// plane with an optional soft shadow), the glyph and character
// notifications, presenting the character's rectangle, the per-character
// wait that makes the text type out, and the 12-byte character-log record.
// The log lets a window redraw its text (MessageLogDraw); the game copies its
// records into the backlog and the save files, so their layout is fixed.
//
// Locks: the caller holds the window's lock; per glyph the font's lock (1 s)
// and then MessageDrawMutex (1 s) are taken, and the stage lock only after
// MessageDrawMutex is released. A busy font or a time-out leaves the glyph
// out; layout, logging and waits go on.
#pragma once
#include <cstdint>

#include "engine/msgwin.h"
#include "engine/rect.h"
#include "gfx/color.h"
#include "gfx/glyph.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace engine {

// --- The character-log record --------------------------------------------------

// MessageCharRec, 12 bytes little-endian: u16 code, u8 fontSize, u8 0,
// u32 attr, i16 x, u16 y (text-flow position of the cell).
struct MessageCharRec {
  uint16_t code = 0;     // character, hook-tag number (| 0x8000 half-width) or control code
  uint8_t fontSize = 0;  // temporary font size, 0 = the window font
  uint8_t reserved = 0;
  uint32_t attr = 0;
  int16_t x = 0;
  uint16_t y = 0;
};
void MessageCharRecRead(const uint8_t* p, MessageCharRec* out);
void MessageCharRecWrite(uint8_t* p, const MessageCharRec& r);

// attr bits.
constexpr uint32_t MCR_COLOR_MASK = 0x00FFFFFF;  // text colour, COLORREF order
constexpr uint32_t MCR_COLOR = 0x01000000;       // the colour bits are valid
constexpr uint32_t MCR_HOOKGLYPH = 0x02000000;   // [!...]
constexpr uint32_t MCR_HOOKDRAW = 0x04000000;    // [&...]
constexpr uint32_t MCR_VERTICAL = 0x08000000;
constexpr uint32_t MCR_HORIZONTAL = 0x10000000;
constexpr uint32_t MCR_RUBY = 0x20000000;
constexpr uint32_t MCR_CHOICE = 0x40000000;
constexpr uint32_t MCR_CONTROL = 0x80000000;  // value in bits 0-15, 0xFFFF = off
// Codes of control records.
constexpr uint16_t MCR_CODE_GLYPHNOTIFY = 1;
constexpr uint16_t MCR_CODE_CHARNOTIFY = 2;
constexpr uint16_t MCR_CODE_END = 3;
constexpr uint16_t MCR_HALFWIDTH = 0x8000;  // in the code of a hook-glyph record

// A log never grows past this many times its first capacity; further
// records are dropped (one box per text in debug mode).
constexpr uint32_t kMessageLogMaxPages = 16;
constexpr int32_t kSiteLogFull = 13401;

// --- Wait classes -------------------------------------------------------------

constexpr int32_t MSGWAIT_NONE = 0;
constexpr int32_t MSGWAIT_HALF = 1;
constexpr int32_t MSGWAIT_HALFPUNCT = 2;
constexpr int32_t MSGWAIT_FULL = 3;
constexpr int32_t MSGWAIT_FULLPUNCT = 4;
// The class of a character code (the punctuation sets of the text engine).
int32_t MessageWaitClass(uint16_t code);
// The class of a hook glyph from the flag its hook set.
int32_t MessageHookWaitClass(uint8_t flag, bool halfWidth);
// The per-character delay (ms) at `delay` = MessageCharDelay and `speed` =
// MessageSpeed for a class.
int32_t MessageCharDelayOf(int32_t waitClass, int32_t delay, int32_t speed);

// --- One drawing pass ----------------------------------------------------------

// The state of one text being drawn into a locked window (the text engine's
// locals, shared with the character steps below).
struct MessageDrawCtx {
  plat::Hwnd wnd = 0;
  MessageWindow* w = nullptr;
  uint32_t flags = 0;  // the call's flags (0x8 vertical, 0x20 no log, 0x100 ruby)
  uint32_t dir = MSGFLOW_HORIZONTAL;
  gfx::GlyphFont* font = nullptr;  // the current font
  int32_t fontSize = 0;            // of the temporary font in force, 0 none
  int32_t cellW = 0, cellH = 0;    // the current font's full-width cell
  gfx::ColorRef ramp[4]{};
  uint32_t logAttr = 0;
  int32_t glyphNotify = -1;   // [+n], -1 off
  int32_t charNotify = -1;    // [*n], -1 off
  int32_t waitOverride = -1;  // [Ln], -1 the default waits
  bool finishNow = true;
  bool noWait = false;  // [Ss] .. [Se]
  int32_t animate = 0;
  int32_t present = 0;
  bool shown = false;
  bool logged = false;        // records are written
  bool logFullShown = false;  // the full-log box was shown for this text
  uint32_t stepStart = 0;     // tick at the start of the current character
  bool redraw = false;        // a redraw from the log: no char notify, present, wait or log
};

// The bitmap rectangle (margin included) of a text-flow cell.
Rect MessageCellPixels(const MessageDrawCtx& c, int32_t x, int32_t y, int32_t glyphW);

// Draws a character's glyph at text-flow (x, y); spaces draw nothing.
void MessageGlyphDraw(MessageDrawCtx& c, uint16_t code, int32_t x, int32_t y);
// Plots a hook's 1-bit glyph at text-flow (x, y) (half or full cell).
void MessageHookGlyphPlot(MessageDrawCtx& c, const void* glyph, bool halfWidth, int32_t x, int32_t y);
// Asks the hook to draw a [!...] / [&...] tag (tagText at the letter) at
// text-flow (x, y): 1 when it was drawn or accepted, 0 refused.
int32_t MessageHookGlyphDraw(MessageDrawCtx& c, const char* tagText, uint32_t tagCode, bool halfWidth, int32_t x,
                             int32_t y);

// Writes a record when the text is logged: grows a full log, and drops the
// record when it still does not fit.
void MessageLogPut(MessageDrawCtx& c, const MessageCharRec& r);
// A record of the current attribute and font for a character.
MessageCharRec MessageCharRecOf(const MessageDrawCtx& c, uint16_t code, int32_t x, int32_t y);

// The steps after a character was drawn (also for spaces and hook glyphs):
// the record, NOTIFY_CHAR, presenting the cell and the wait. `more` tells
// whether the string being read goes on after the character.
void MessageCharFinish(MessageDrawCtx& c, const MessageCharRec& rec, int32_t x, int32_t y, int32_t glyphW,
                       int32_t waitClass, bool more);
// The wait alone (from c.stepStart).
void MessageCharWait(MessageDrawCtx& c, int32_t waitClass, bool more);

// Redraws text from count log records (12 bytes each, as many as the block
// holds) into a window: control records set the notify values, each other
// record is drawn at its stored place and direction. Nothing for a missing
// window, block or count. The window's MessageLogDrawHook.
void MessageLogDraw(plat::Hwnd wnd, ResID id, plat::MemHandle records, uint32_t count);

// A temporary font of n pixels for a size tag, made from the face of
// `from` (which must have its platform state): height -n, width n / 2,
// weight 400, Shift-JIS, cell n x n. Null when it cannot be made.
gfx::GlyphFont* MessageTempFontMake(plat::Hwnd wnd, const gfx::GlyphFont* from, int32_t n);
void MessageTempFontFree(gfx::GlyphFont* font);

// Fills MessageLogDrawHook (msgwin.h) with MessageLogDraw.
void MessageGlyphInit();

}  // namespace engine
