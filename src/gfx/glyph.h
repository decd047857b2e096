// Glyph rendering and glyph cells.
//
// A GlyphFont wraps a platform font with its own mutex and work buffers and
// renders one character at a time into a glyph cell: 1-bit rows (left pixel
// in the high bit, rows of (width + 7) / 8 bytes) or 8-bit coverage 0..255
// (rows of exactly the cell width). A horizontal cell is sbWidth (single-byte
// code) or dbWidth (double-byte code) wide and cellHeight high; a vertical
// cell (FNT_GLYPH_VERTICAL) is the glyph turned a quarter turn clockwise,
// cellHeight wide and sbWidth or dbWidth high, its 1-bit rows cellRowBytes.
//
// Threads: each font has a recursive mutex. FntGetGlyph only tries it and
// returns null at once when another thread holds it, so a caller that must
// draw every glyph holds FntLock .. FntUnlock around fetching and using the
// cell: the cell lives in the font's shared buffers and stays valid only while
// the lock is held and until the next request.
//
// The cell routines read one module-wide parameter block (FntCellParams) that
// is not guarded: callers serialise their use of it and save and restore it
// with FntCellParamSwap. They do not clip: the caller passes a destination
// where the whole cell fits.
#pragma once
#include <cstdint>

#include "gfx/color.h"
#include "platform/font.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace gfx {

// FntFlags. Bits 0-3 are the depth; the depth and the vertical bit also form
// the `format` argument of FntGetGlyph.
constexpr uint32_t FNT_GLYPH_MONO = 1;
constexpr uint32_t FNT_GLYPH_GRAY = 8;
constexpr uint32_t FNT_GLYPH_DEPTH = 0x0F;
constexpr uint32_t FNT_GLYPH_CACHE = 0x100;
constexpr uint32_t FNT_GLYPH_VERTICAL = 0x200;
constexpr uint32_t FNT_OWN_HFONT = 0x20000000;
constexpr uint32_t FNT_READY = 0x80000000;

constexpr int32_t kFntSbCells = 224;    // codes 0x20..0xFF
constexpr int32_t kFntDbCells = 11340;  // 60 lead bytes x 189 trail bytes

// The platform side of a font. (The platform renders without a device
// context or a transform, so those fields of the engine's record are gone.)
struct GlyphFontGdi {
  int32_t ascent;        // from the font's text metrics
  uint32_t outlineSize;  // glyph bitmaps as the platform hands them over
  uint8_t* outlineBuffer;
  uint32_t cellSize;  // dbWidth x cellHeight: the cell when nothing is cached
  uint8_t* cellBuffer;
  uint32_t spareSize;  // grown on demand for larger cells
  uint8_t* spareBuffer;
  plat::Font* font;
  char faceName[32];
};

struct GlyphFont {
  uint32_t flags;  // FntFlags
  plat::Mutex* mutex;
  uint32_t cacheFormat;  // flags & 0x20F
  int32_t cellHeight;
  int32_t sbWidth;        // size / 2
  int32_t dbWidth;        // size
  uint32_t sbRowBytes;    // (sbWidth + 7) / 8
  uint32_t dbRowBytes;    // (dbWidth + 7) / 8
  uint32_t cellRowBytes;  // (cellHeight + 7) / 8: rows of a turned 1-bit cell
  GlyphFontGdi* gdi;
  uint32_t sbCellBytes;
  uint32_t dbCellBytes;
  uint32_t cacheBytes;    // dbCellBytes x 11340 + sbCellBytes x 224
  uint32_t sbAreaOffset;  // dbCellBytes x 11340
  uint32_t sbCached;
  uint32_t dbCached;
  int32_t* sbIndex;  // [224] cache offsets, -1 when empty
  int32_t* dbIndex;  // [11340]
  uint8_t* cache;
};

// Maps the 0..64 levels of the gray glyph form to 0..255: v * 255 >> 6 below
// 64, 255 from 64 up. Constant, built by the compiler.
extern const uint8_t (&FntGrayTable)[256];

// The cache index of a glyph code: 0..223 for a single-byte code 0x20..0xFF
// (*doubleByte false), 0..11339 for a Shift-JIS pair with lead 0x81-0x9F or
// 0xE0-0xFC and trail 0x40-0xFC (*doubleByte true); -1 for every other code
// (rendered, never cached). doubleByte may be null.
int32_t FntGlyphCacheIndex(uint32_t code, bool* doubleByte);

// The engine's usual description of a font of `size` pixels: height -size,
// width size / 2, normal weight, Shift-JIS, character precision, draft
// quality, fixed pitch of the modern family, face (Shift-JIS, cut to fit).
plat::LogFont FntLogFontMake(int32_t size, const char* face);

// Builds a font object around an existing platform font. dc is the engine's
// device context argument; fonts here always render at 96 dpi, so it is
// ignored. Without a depth the cache and vertical flags are dropped; with a
// depth but without FNT_GLYPH_CACHE the depth and vertical flags are dropped.
// Returns 1, or 0 with the record released.
int FntSetup(intptr_t dc, GlyphFont* font, uint32_t flags, plat::Font* hfont, const char* faceName, int32_t size,
             int32_t cellHeight);
// Creates a platform font from the logical font and sets up the object in the
// slot: a null slot gets a new record (`new GlyphFont{}`; its owner frees it
// with FntDelete); a record already in the slot is released and reused. On
// success sets FNT_OWN_HFONT. On failure the font is deleted; a record made by
// this call is freed and the slot cleared, while a reused record stays in the
// slot released (not ready), because other parts may still point at it.
int FntCreate(plat::Hwnd hwnd, GlyphFont** slot, uint32_t flags, const plat::LogFont* lf, int32_t size,
              int32_t cellHeight);
// Takes the font's lock (waiting up to kFntReleaseWait ms for another thread
// that holds it), frees the buffers, the cache and the platform state
// (deleting the platform font when FNT_OWN_HFONT is set), destroys the mutex
// and zeroes the record: 1. When the wait times out nothing is freed (no
// thread reads a cell while it is freed) and the font stays usable: 0.
// Null does nothing (1). Another thread must not start to lock a font while
// it is released.
constexpr uint32_t kFntReleaseWait = 1000;
int FntRelease(GlyphFont* font);
// FntRelease, then frees a record made by FntCreate: 1. 0 when the release
// timed out; the record is then kept. Null does nothing (1).
int FntDelete(GlyphFont* font);
// Puts the font set up in `from` (a record of its own, made by FntCreate)
// into font's record, which keeps its address for the windows that point at
// it: font is released (as FntRelease) and takes over from's buffers,
// platform font and lock, and from's record is freed: 1. When the release
// times out nothing changes and both stay usable: 0 (also for a null or the
// same record). The caller sees to it that no other thread starts to lock
// font meanwhile.
int FntReplace(GlyphFont* font, GlyphFont* from);
// WAIT_OBJECT_0 when the lock was taken within 1000 ms, else WAIT_TIMEOUT
// (also without a font or a mutex).
uint32_t FntLock(GlyphFont* font);
// Releases the lock unless waitResult is WAIT_TIMEOUT.
void FntUnlock(GlyphFont* font, uint32_t waitResult);
// Frees the spare buffer.
void FntFreeWork(GlyphFont* font);

// The cell of a code in a format (FNT_GLYPH_MONO or FNT_GLYPH_GRAY, with
// FNT_GLYPH_VERTICAL for a turned cell), or null: no font, not ready, the
// lock busy, another depth, or no glyph. Cached when the font caches that
// format.
const uint8_t* FntGetGlyph(uint32_t format, uint32_t code, GlyphFont* font);

// Place a platform glyph bitmap (rows padded as GGO_BITMAP for depth 1 and
// GGO_GRAY8_BITMAP for depth 8; gray levels mapped through FntGrayTable) with
// its top-left at (x, y) of a cell of cellW x cellH pixels and cellPitch bytes
// per row, clipped to the cell. The vertical form turns the glyph a quarter
// turn clockwise: glyph pixel (gx, gy) goes to cell row x + gx, column
// cellW - 1 - y - gy.
void FntGlyphToCell(uint32_t format, uint8_t* cell, int32_t cellW, int32_t cellH, uint32_t cellPitch,
                    const uint8_t* bits, int32_t x, int32_t y, int32_t glyphW, int32_t glyphH);
void FntGlyphToCellVert(uint32_t format, uint8_t* cell, int32_t cellW, int32_t cellH, uint32_t cellPitch,
                        const uint8_t* bits, int32_t x, int32_t y, int32_t glyphW, int32_t glyphH);

struct FntPoint {
  int32_t x, y;
};
struct FntRect {
  int32_t left, top, right, bottom;
};

// Draws Shift-JIS text with a font that has no depth or the 1-bit depth into
// a 24-bit picture (bits top-down, pitch bytes per row, width x height) in a
// colour, inside the clip (cut to the picture; the whole picture when null),
// from *position (the clip's top-left when null; stored back at the end).
// CR, LF, CR LF and LF CR start a new line; other bytes below 0x20 are
// skipped; a character that does not fit before the clip's right edge starts
// a new line; a character wider than the clip is skipped. Drawing stops when
// a line no longer fits above the clip's bottom, and at the end of the text (a
// NUL, or a lead byte followed by a NUL). Returns the bytes consumed, 0 for a
// gray font or a start outside the clip. Uses the cell parameters.
int32_t FntDrawText24(uint8_t* bits, int32_t pitch, int32_t width, int32_t height, FntPoint* position, const char* text,
                      ColorRef colour, uint32_t reserved, const FntRect* clip, GlyphFont* font);

// The parameters of the cell routines.
struct FntCellParams {
  uint32_t pitch24;     // row bytes of the 24-bit destination
  uint32_t planePitch;  // row bytes of an 8-bit destination plane
  uint32_t sbWidth;
  uint32_t sbHeight;
  uint32_t dbWidth;
  uint32_t dbHeight;
  uint32_t sbRowBytes;  // derived: 1-bit row bytes of each cell width
  uint32_t dbRowBytes;
};
const FntCellParams& FntCellParamsGet();

// block: pitch24, planePitch, sbWidth, sbHeight, dbWidth, dbHeight. Sets all
// six and writes the previous pitch24, sbWidth, sbHeight, dbWidth, dbHeight
// back (block[1] stays), so a second call restores them.
void FntCellParamSwap(uint32_t block[6]);
// Sets those five; the plane pitch stays.
void FntCellParamSet(uint32_t pitch24, uint32_t sbWidth, uint32_t sbHeight, uint32_t dbWidth, uint32_t dbHeight);

// 1-bit cell to 24-bit pixels: the colour where a bit is set.
void FntPlotMonoSB(uint8_t* dst, const uint8_t* cell, Rgb colour);
void FntPlotMonoDB(uint8_t* dst, const uint8_t* cell, Rgb colour);
// Fill the cell's area with the colour.
void FntFillCellSB(uint8_t* dst, Rgb colour);
void FntFillCellDB(uint8_t* dst, Rgb colour);
// 8-bit cell into an 8-bit plane: copy, half value, max, saturating add.
void FntCopyCellSB(uint8_t* plane, const uint8_t* cell);
void FntCopyCellDB(uint8_t* plane, const uint8_t* cell);
void FntHalfCellSB(uint8_t* plane, const uint8_t* cell);
void FntHalfCellDB(uint8_t* plane, const uint8_t* cell);
void FntMaxCellSB(uint8_t* plane, const uint8_t* cell);
void FntAddCellDB(uint8_t* plane, const uint8_t* cell);
// Bold, in place on an 8-bit cell: each pixel but the last of a row becomes
// min(255, pixel + its right neighbour's old value); the Left forms use the
// left neighbour and leave the first pixel.
void FntSmearCellSB(uint8_t* cell);
void FntSmearCellDB(uint8_t* cell);
void FntSmearLeftCellSB(uint8_t* cell);
void FntSmearLeftCellDB(uint8_t* cell);
// 8-bit cell m into 24-bit pixels between two colours per channel:
// d = Mul[m][c1] + Mul[255 - m][c2]. The SB form skips m = 0, the DB form
// writes every pixel.
void FntPlotGraySB(uint8_t* dst, const uint8_t* cell, Rgb c1, Rgb c2);
void FntPlotGrayDB(uint8_t* dst, const uint8_t* cell, Rgb c1, Rgb c2);

}  // namespace gfx
