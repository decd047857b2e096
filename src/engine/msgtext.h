// The message text engine: lays out and draws one Shift-JIS text into a
// message window, character by character, obeying the inline tags ([$n]
// [#n] [＃n] variables, [!..] [&..] hook glyphs, [+n] [*n] notifications,
// [C..] colour, [F..] font size, [L..] waits, [M..] pitch, [O..] [P..] moves,
// [Rbase/ruby], [Ss] [Se] no-wait sections, [Wn] click waits, [[ a literal
// "["), wrapping with the Japanese line-breaking rules, stepping round avoid
// rectangles and putting ruby over its base. Each placed character goes to
// the glyph steps of engine/msgglyph.h.
//
// Runs on the scene thread (and the game's quiz worker) holding the window's
// lock for the whole call; the ruby re-enters the same lock.
#pragma once
#include <cstdint>

#include "engine/restable.h"
#include "platform/window.h"

namespace engine {

// MessageTextDraw's flags besides the window flags (0x8 vertical writing).
constexpr uint32_t MSGTEXT_NOLOG = 0x20;
constexpr uint32_t MSGTEXT_RUBY = 0x100;      // ruby font, records marked ruby
constexpr uint32_t MSGTEXT_NOAVOID = 0x2000;  // avoid rectangles ignored
constexpr uint32_t MSGTEXT_KIND_MASK = 0xF0000;
constexpr uint32_t MSGTEXT_CHOICE = 0x10000;  // records marked as a choice option

// Draws text into window id (0 = MessageDefault) from text-flow (x, y) with
// the starting pitches. animate 1 types with per-character waits; present 1
// shows each character while the window is shown; wrap 1 continues on the
// next line and stops at the page end, wrap 0 stops at the first character
// that does not fit and at any line break.
// Result: with wrap 1 and a normal stop the first byte not consumed (inside
// an expanded variable when the page ended there); with wrap 0 or after a
// failure the end of the whole text; null when the game ended a [Wn] wait.
// *unitsOut: half-width units drawn.
const char* MessageTextDraw(plat::Hwnd wnd, ResID id, uint32_t flags, int32_t x, int32_t y, int32_t pitchW,
                            int32_t pitchH, const char* text, int32_t* unitsOut, int32_t animate, int32_t present,
                            int32_t wrap);

// Whether the rest of a text is the keep-the-page mark: two backslashes at
// its end, where the layout stops as at the end of the text, drawing and
// consuming neither (the result points at the first one).
bool MessageTextKeepMark(const char* rest);

// Draws the ruby text over a base from baseStartX to baseEndX at baseY
// (text-flow), centred or spread, with the window's ruby font. Nothing
// without a ruby font, an empty ruby or a full return stack.
void MessageRubyDraw(plat::Hwnd wnd, ResID id, uint32_t flags, int32_t baseStartX, int32_t baseEndX, int32_t baseY,
                     const char* rubyText);

// Fills MessageTextDrawHook and MessageLogDrawHook (engine/msgwin.h) with
// this engine's own; called with the message-window table at window creation.
void MessageTextInit();

}  // namespace engine
