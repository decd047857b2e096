// Outline fonts: a font made from a logical description, its text metrics,
// and glyph bitmaps by Shift-JIS code in the two forms the glyph module reads.
//
// Fonts render at the screen's 96 dpi; every size is in pixels. The default
// rasteriser is fontconfig + FreeType; tests may put in another one
// (Backend::font, see headless/font_fake.h). Every function may be called
// from any thread: rendering is serialised internally, so two threads never
// share the rasteriser at once. A font must not be deleted while another
// thread still uses it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

constexpr int32_t kFontDpi = 96;

// Weights, character sets and pitch-and-family bits of a logical font.
constexpr int32_t FW_DONTCARE = 0;
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t SHIFTJIS_CHARSET = 128;
constexpr uint8_t DEFAULT_PITCH = 0;
constexpr uint8_t FIXED_PITCH = 1;
constexpr uint8_t VARIABLE_PITCH = 2;
constexpr uint8_t FF_DONTCARE = 0x00;
constexpr uint8_t FF_ROMAN = 0x10;
constexpr uint8_t FF_SWISS = 0x20;
constexpr uint8_t FF_MODERN = 0x30;
constexpr uint8_t FF_SCRIPT = 0x40;
constexpr uint8_t FF_DECORATIVE = 0x50;

// A logical font (the fields of the engine's LOGFONT, in its order).
// height < 0: the character (em) height in pixels; > 0: the cell height
// (ascent + descent); 0: 16 pixels. width: the average character width, 0 for
// the face's own aspect (for a Japanese face the average is half the em).
// faceName: Shift-JIS, NUL-terminated; a leading '@' asks for the vertical
// form of the face: full-width glyphs turned a quarter turn anticlockwise
// about the centre of their em square, ready to be turned back for vertical
// writing, except brackets, dashes and the long vowel mark, which stay as
// they are so that they lie along a vertical line. Escapement, orientation,
// underline, strike-out and the precision and quality fields are kept but do
// not change the glyphs.
struct LogFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = FW_NORMAL;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = SHIFTJIS_CHARSET;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  char faceName[32] = {};
};

struct Font;

// Makes a font. Face names that are not installed fall back to an installed
// face of the same style: names with Mincho (明朝) to IPA Mincho, with Gothic
// (ゴシック) to IPA Gothic (the proportional P forms to IPA P Mincho / IPA P
// Gothic), anything else to the best match fontconfig offers for the
// family bits, the weight and, for SHIFTJIS_CHARSET, Japanese. Null only when
// no usable face exists at all.
Font* FontCreate(const LogFont& lf);
// Deletes a font; null is ignored.
void FontDelete(Font* f);

// The logical font it was made from.
const LogFont* FontLogical(const Font* f);
// The face actually used (its family name in Shift-JIS, without '@').
std::string FontFaceName(const Font* f);

struct TextMetrics {
  int32_t height;           // ascent + descent
  int32_t ascent;           // pixels above the baseline
  int32_t descent;          // pixels below it
  int32_t internalLeading;  // height - em height
  int32_t externalLeading;
  int32_t aveCharWidth;
  int32_t maxCharWidth;
  int32_t weight;
  uint8_t italic;
  uint8_t pitchAndFamily;  // FIXED_PITCH clear for a fixed-pitch face, as the engine expects
  uint8_t charSet;
  int32_t digitizedAspectX;  // the device resolution: 96
  int32_t digitizedAspectY;
};
// False (and *out untouched) for a null font.
bool FontTextMetrics(const Font* f, TextMetrics* out);

// Glyph formats of FontGlyphOutline.
constexpr uint32_t GGO_BITMAP = 1;        // 1-bit rows, left pixel in the high bit, rows padded to 32 bits
constexpr uint32_t GGO_GRAY8_BITMAP = 6;  // one byte per pixel, 0..64, rows padded to 4 bytes
constexpr uint32_t GDI_ERROR = 0xFFFFFFFF;

struct GlyphMetrics {
  uint32_t blackBoxX;  // bitmap width in pixels
  uint32_t blackBoxY;  // bitmap height
  int32_t originX;     // left of the bitmap, from the pen position
  int32_t originY;     // top of the bitmap, upwards from the baseline
  int16_t cellIncX;    // advance
  int16_t cellIncY;
};

// The glyph of a code: a single byte (0x00-0xFF) or a Shift-JIS pair
// lead << 8 | trail. Codes that are not characters render the face's
// missing-glyph shape. Fills *gm and returns the bytes the bitmap needs
// (rows padded as above); with a buffer of at least that size also writes the
// bitmap. A glyph without pixels (a space) has a 0 x 0 box and size 0.
// GDI_ERROR for a null font or metrics pointer, another format, or a buffer
// too small.
uint32_t FontGlyphOutline(Font* f, uint32_t code, uint32_t format, GlyphMetrics* gm, uint32_t bufSize, void* buf);

// One family of the installed fonts, for a font dialog.
struct FontFamily {
  std::string face;  // Shift-JIS; '@' in front for the vertical form
  bool outline;      // a scalable (TrueType or OpenType) face
  bool japanese;     // covers Japanese: usable with SHIFTJIS_CHARSET
  bool fixedPitch;   // monospaced (for Japanese faces: full-width cells of equal width)
  bool vertical;     // the '@' form of a Japanese face
  bool substitute;   // a Windows face name answered by its fallback face
};
// Every family once, sorted by name; families whose names do not convert to
// Shift-JIS are left out. Japanese families also come in their '@' form, and
// the Windows faces ＭＳ 明朝, ＭＳ Ｐ明朝, ＭＳ ゴシック and ＭＳ Ｐゴシック are
// listed (as substitutes) when their fallback face is installed.
std::vector<FontFamily> FontEnumFamilies();

// What a rasteriser knows of an opened face.
struct FontFaceInfo {
  std::string faceSjis;  // family name of the face used
  int32_t emHeight;      // em height in pixels
  int32_t ascent;
  int32_t descent;
  int32_t aveCharWidth;
  int32_t maxCharWidth;
  bool fixedPitch;
};

// A glyph as a rasteriser draws it: one level 0..64 per pixel, rows of
// exactly boxW bytes (mono renders give only 0 and 64).
struct FontRasterGlyph {
  int32_t boxW = 0;
  int32_t boxH = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t advance = 0;
  std::vector<uint8_t> levels;
};

// A rasteriser behind FontCreate and FontGlyphOutline. open returns its face
// handle (null: no face) and fills *info; glyph renders the horizontal form of
// a code (the '@' turn is done by the caller). Calls are serialised.
struct FontRasteriser {
  void* (*open)(const LogFont& lf, FontFaceInfo* info);
  void (*close)(void* face);
  bool (*glyph)(void* face, uint32_t code, bool mono, FontRasterGlyph* out);
  std::vector<FontFamily> (*enumerate)();
};
// The Unicode character of a glyph code under code page 932, or 0 when the
// code is not a character.
uint32_t FontCodeToUnicode(uint32_t code);

}  // namespace plat
