// Screen transitions: the picture held by the screen surface (gfx/screen.h),
// the old picture, is turned into a new picture of the same size and layout
// (the freshly composed stage) over a given time.
//
// Each kind is a start and a step. The start needs a held picture, keeps what
// the kind needs in a work block, sets the type in the surface's flags and
// paints the old picture; on failure it drops the held picture (the window
// shows the stage again) and returns 0. The caller then calls the kind's own
// step repeatedly with the new picture; a step draws the state for the time
// gone since the start (plat::TickCount, wrapping safely) and returns 1 to be
// called again, or 0 once the new picture is shown and the transition is over
// (type and SCRN_HAS_IMAGE cleared, work freed). finishNow = 1 ends it at
// once. A step whose transition is no longer running (its type or work is
// gone) takes the common finish: it shows the new picture (when given) and
// returns 0.
//
// The fades through black, white or a colour have two phases of durationMs
// each: the end of phase 0 (time up or finishNow) fills the surface, presents
// it and returns 1; phase 1 fades in the new picture. The fades out end with
// both the surface and the new picture's buffer filled.
//
// Colours are ColorRef values (red in the low byte), applied channel by
// channel; softness is clamped to 1..255. The soft and colour kinds need a
// 24-bit surface. Drawing targets as in gfx/screen.h (0 draws nothing).
#pragma once
#include <cstdint>

#include "gfx/color.h"
#include "gfx/screen.h"

namespace gfx {

// WipeType: the low byte of ScrnSurface::flags while a transition runs.
constexpr uint32_t WIPE_TYPE_TILE = 1;  // also the soft-edged mask
constexpr uint32_t WIPE_TYPE_PATTERN = 2;
constexpr uint32_t WIPE_TYPE_SLIDE = 3;
constexpr uint32_t WIPE_TYPE_FADE_THROUGH = 4;
constexpr uint32_t WIPE_TYPE_BLACK = 5;  // filled black, or fading in from it
constexpr uint32_t WIPE_TYPE_FADE_OUT_BLACK = 6;
constexpr uint32_t WIPE_TYPE_WHITE = 7;  // filled white, or fading in from it
constexpr uint32_t WIPE_TYPE_FADE_OUT_WHITE = 8;
constexpr uint32_t WIPE_TYPE_COLOR_THROUGH = 9;
constexpr uint32_t WIPE_TYPE_COLOR_IN = 10;
constexpr uint32_t WIPE_TYPE_COLOR_OUT = 11;
constexpr uint32_t WIPE_TYPE_CROSS_FADE = 12;
constexpr uint32_t WIPE_TYPE_SOFT_PATTERN = 14;

// WipeSlideMode 0..19 (see WipeSlideStart).
constexpr int32_t kWipeSlideModes = 20;

// The soft kinds' colour argument: bit 31 set blends through the colour.
constexpr uint32_t WIPE_THROUGH_COLOR = 0x80000000u;

// Tile geometry of a gw x gh grid over a W x H picture: column 0 is firstW
// wide, columns 1 .. gw - 2 tileW, the last lastW; rows likewise. A grid of
// one column (or row) is that one column as wide as the picture.
struct WipeTileGeometry {
  int32_t cols = 0, rows = 0;
  int32_t tileW = 0, firstW = 0, lastW = 0;
  int32_t tileH = 0, firstH = 0, lastH = 0;
  int32_t width = 0, height = 0;
};
WipeTileGeometry WipeTileGeometryMake(int32_t width, int32_t height, int32_t cols, int32_t rows);
// The left / right edge of column c (rows: top / bottom of row r).
int32_t WipeTileLeft(const WipeTileGeometry& g, int32_t c);
int32_t WipeTileRight(const WipeTileGeometry& g, int32_t c);
int32_t WipeTileTop(const WipeTileGeometry& g, int32_t r);
int32_t WipeTileBottom(const WipeTileGeometry& g, int32_t r);

// Starts: 1 started, 0 not. The palette is kept for painting; at 8 bits the
// colours (when given) become the surface's colour table.
int WipeTileStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours, int32_t count,
                  const WipeMask* mask, int invert);
int WipePatternStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                     int32_t count, const WipeMask* mask, int invert);
int WipeSoftMaskStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                      int32_t count, const WipeMask* mask, int invert, int32_t softness, ColorRef colour);
int WipeSoftPatternStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                         int32_t count, const WipeMask* mask, int invert, int32_t softness, ColorRef colour);
int WipeSlideStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours, int32_t count,
                   int32_t mode);
int WipeFadeThroughStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                         int32_t count, int black);
int WipeFadeOutStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                     int32_t count, int black);
// Takes over a held surface that is idle (type 0) or filled black or white
// (types 5 and 7); any other running type makes it fail.
int WipeFadeInStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                    int32_t count, int black);
int WipeColorThroughStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                          int32_t count, ColorRef colour);
int WipeColorOutStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                      int32_t count, ColorRef colour);
int WipeColorInStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                     int32_t count, ColorRef colour);
int WipeCrossFadeStart(ScrnDc dc, ScrnSurface* s, uint32_t durationMs, HPalette hpal, const RGBQUAD* colours,
                       int32_t count);

// Steps: 1 = call again, 0 = the new picture is shown and the transition is
// over. newBits is a picture of the surface's size and layout, or null; the
// fades out fill it at their end.
using WipeStepFn = int (*)(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                           int32_t count, int finishNow);
int WipeTileStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                 int finishNow);
int WipeSoftMaskStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                     int finishNow);
int WipePatternStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                    int finishNow);
int WipeSoftPatternStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                        int32_t count, int finishNow);
int WipeSlideStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                  int finishNow);
int WipeFadeThroughStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                        int32_t count, int finishNow);
int WipeFadeOutStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                    int finishNow);
int WipeFadeInStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                   int finishNow);
int WipeColorThroughStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours,
                         int32_t count, int finishNow);
int WipeColorOutStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                     int finishNow);
int WipeColorInStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                    int finishNow);
int WipeCrossFadeStep(ScrnDc dc, ScrnSurface* s, uint8_t* newBits, HPalette hpal, const RGBQUAD* colours, int32_t count,
                      int finishNow);

// Fill the surface at once and mark a picture held (they paint nothing):
// black sets type 5 and every byte 0, white type 7 and every byte 255 (a
// filled surface is also read as a fade in of no time, so its step finishes
// at once); a colour keeps the type. `bits` is not used. 1, 0 for a null
// surface.
int ScrnFillBlackWhite(ScrnSurface* s, const uint8_t* bits, HPalette hpal, int black);
int ScrnFillColor(ScrnSurface* s, const uint8_t* bits, HPalette hpal, ColorRef colour);

// Frees the surface's work block (no lock; the surface module's helper).
void WipeWorkFree(ScrnSurface* s);

}  // namespace gfx
