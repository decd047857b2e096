// The game's glyphs in message text: [&n] draws cell n of the game's glyph
// pictures ("FONTEX", colour-keyed, and "FONTEX2", with a mask) into the
// window, and a [+n] value reworks every glyph before the engine draws it
// (n <= 0 swaps rows and neighbouring pixels, n >= 1 scrambles the pixels
// with a permutation of strength n, 255 = every pixel).
//
// Both run on the thread that draws the text, inside the text engine.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/notify.h"
#include "gfx/bitmap.h"
#include "gfx/color.h"
#include "gfx/mask.h"
#include "platform/window.h"

namespace game {

constexpr int32_t kExtGlyphCell = 30;
// The key colour of FONTEX: pure green.
constexpr gfx::ColorRef kExtGlyphKey{0x0000FF00};

// The permutation of the glyph filter, kept for one size and strength. The
// scene thread and the quiz's typing worker both filter glyphs: the filter
// and GlyphShufflePrepare make and use it under one lock (read it directly
// only while no text is drawn). Its own group: empty from the program's start,
// made on demand and kept until the program ends; GlyphShuffleReset frees it
// (tests, between runs; no text may be drawn). Read-only outside this module.
struct GlyphShuffleState {
  uint32_t n = 0;
  int32_t strength = 0;
  std::unique_ptr<int32_t[]> block;  // 2n: the permutation, then the work pool
};
extern const GlyphShuffleState& GlyphShuffle;
void GlyphShuffleReset();

// NOTIFY_TAG_DRAW: 0 when the tag's number is negative, else 1.
uint32_t ExtGlyphDraw(plat::Hwnd wnd, uint32_t id, engine::MessageTagInfo* info);
// NOTIFY_GLYPH: reworks the glyph in place.
void GlyphFilter(plat::Hwnd wnd, engine::MessageGlyphInfo* info);
// 0 where the picture has the key colour, 255 elsewhere (clipped to both).
void GlyphMaskFromColorKey(gfx::MaskPlane* plane, int32_t dx, int32_t dy, int32_t w, int32_t h, gfx::Bitmap* bmp,
                           int32_t sx, int32_t sy, gfx::ColorRef key);
// Makes (or reuses) the permutation for n pixels; n <= 1 is the identity.
void GlyphShufflePrepare(plat::Hwnd wnd, uint32_t n, int32_t strength);

}  // namespace game
