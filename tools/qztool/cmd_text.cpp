// qztool text: renders one line through the font service and the glyph cells
// into a 24-bit BMP, to look at.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/sjis.h"
#include "gfx/bitmap.h"
#include "gfx/glyph.h"
#include "platform/font.h"
#include "platform/text.h"
#include "qztool.h"

namespace {

// Blank pixels kept on each of the four sides. It is added twice to both picture dimensions and is
// also where the first cell starts.
constexpr int32_t kMargin = 4;

// Options come first: the scan stops at the first argument that does not start with two dashes,
// and exactly two arguments must then be left.
int CmdText(int argc, char** argv) {
  std::string face = "ＭＳ 明朝";
  int32_t size = 30;
  bool vertical = false, mono = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    std::string opt = argv[i];
    if (opt == "--face" && i + 1 < argc) {
      face = argv[++i];
    } else if (opt == "--size" && i + 1 < argc) {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      // A stop before the end of the word refuses input such as "30px", and the range check also
      // catches the zero that an empty word gives.
      if (!end || *end || v < 2 || v > 512) return qztool::Fail("text", "size must be 2 to 512: %s", argv[i]);
      size = static_cast<int32_t>(v);
    } else if (opt == "--vertical") {
      vertical = true;
    } else if (opt == "--mono") {
      mono = true;
    } else {
      return qztool::Fail("text", "unknown option %s", opt.c_str());
    }
  }
  if (argc - i != 2)
    return qztool::Fail("text", "usage: qztool text [--face NAME] [--size N] [--vertical] [--mono] TEXT OUT.BMP");
  std::string text = plat::Utf8ToSjis(argv[i]);
  std::string out = std::filesystem::absolute(argv[i + 1]).string();

  plat::LogFont lf;
  // By the Windows LOGFONT convention a negative height asks for the character height, not the
  // cell height with its leading.
  lf.height = -size;
  lf.width = size / 2;
  lf.weight = plat::FW_NORMAL;
  lf.charSet = plat::SHIFTJIS_CHARSET;
  lf.outPrecision = 2;
  lf.clipPrecision = 1;
  lf.quality = 1;
  lf.pitchAndFamily = plat::FIXED_PITCH | plat::FF_MODERN;
  // The "@" prefix selects the face variant whose glyphs are turned for vertical writing.
  std::string faceSjis = (vertical ? "@" : "") + plat::Utf8ToSjis(face);
  base::StrCopyN(lf.faceName, faceSjis.c_str(), sizeof lf.faceName);

  gfx::GlyphFont* font = nullptr;
  if (!gfx::FntCreate(0, &font, 0, &lf, size, size)) return qztool::Fail("text", "no font for %s", face.c_str());

  // Advance of the whole line along the writing direction.
  int32_t run = 0;
  for (const char* p = text.c_str(); base::SjisCharLen(p) > 0; p += base::SjisCharLen(p))
    run += base::SjisCharLen(p) == 2 ? font->dbWidth : font->sbWidth;
  int32_t across = font->cellHeight;
  // An empty text still gets a line one pixel long. With widths of 15 and 30, one single-byte and
  // one double-byte character make run 45, so the picture is 45 + 8 = 53 wide.
  int32_t w = (vertical ? across : std::max(run, 1)) + 2 * kMargin;
  int32_t h = (vertical ? std::max(run, 1) : across) + 2 * kMargin;

  gfx::Bitmap bmp{};
  if (!gfx::BmpCreate(gfx::BmpCreateFill(gfx::MakeRgb(255, 255, 255)), 24, w, h, nullptr, 0, &bmp)) {
    gfx::FntDelete(font);
    return qztool::Fail("text", "cannot make a %dx%d picture", w, h);
  }
  uint8_t* bits = gfx::BmpLock(&bmp);
  // Only horizontal mono text goes through the whole-line call; the other modes plot cell by cell
  // below.
  if (bits && mono && !vertical) {
    gfx::FntPoint pos{kMargin, kMargin};
    gfx::FntDrawText24(bits, static_cast<int32_t>(bmp.stride), w, h, &pos, text.c_str(), gfx::MakeColorRef(0, 0, 0), 0,
                       nullptr, font);
  } else if (bits) {
    auto sb = static_cast<uint32_t>(font->sbWidth), db = static_cast<uint32_t>(font->dbWidth);
    auto ch = static_cast<uint32_t>(font->cellHeight);
    // The plot calls take neither stride nor cell size, so both must be set here first. Vertical
    // text swaps the sides: the line's thickness becomes the width and the advance the height.
    if (vertical)
      gfx::FntCellParamSet(bmp.stride, ch, sb, ch, db);
    else
      gfx::FntCellParamSet(bmp.stride, sb, ch, db, ch);
    uint32_t format = (mono ? gfx::FNT_GLYPH_MONO : gfx::FNT_GLYPH_GRAY) | (vertical ? gfx::FNT_GLYPH_VERTICAL : 0);
    gfx::Rgb ink = gfx::MakeRgb(0, 0, 0), paper = gfx::MakeRgb(255, 255, 255);
    int32_t at = kMargin;
    for (const char* p = text.c_str(); base::SjisCharLen(p) > 0; p += base::SjisCharLen(p)) {
      bool dbl = base::SjisCharLen(p) == 2;
      // The lead byte goes high: bytes 0x82 0xA0 give 0x82A0. The casts stop a signed char from
      // spreading its sign bit into the code.
      uint32_t code = dbl ? (static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1])) : static_cast<uint8_t>(p[0]);
      int32_t x = vertical ? kMargin : at, y = vertical ? at : kMargin;
      uint8_t* dst = bits + static_cast<size_t>(y) * bmp.stride + static_cast<size_t>(x) * 3;
      // The cell is fetched and plotted while the font is locked, and the value returned here must
      // go back to FntUnlock.
      uint32_t lock = gfx::FntLock(font);
      if (const uint8_t* cell = gfx::FntGetGlyph(format, code, font)) {
        if (mono)
          dbl ? gfx::FntPlotMonoDB(dst, cell, ink) : gfx::FntPlotMonoSB(dst, cell, ink);
        else
          dbl ? gfx::FntPlotGrayDB(dst, cell, ink, paper) : gfx::FntPlotGraySB(dst, cell, ink, paper);
      }
      gfx::FntUnlock(font, lock);
      // The position moves on even when no glyph came back, so later characters keep the places
      // that run was measured for.
      at += dbl ? font->dbWidth : font->sbWidth;
    }
  }
  gfx::BmpUnlock(&bmp);
  // The result is held so that the bitmap and font are released before a failure is reported.
  int ok = gfx::BmpSave(&bmp, out.c_str());
  gfx::BmpRelease(&bmp);
  gfx::FntDelete(font);
  if (!ok) return qztool::Fail("text", "cannot write %s", out.c_str());
  return 0;
}

}  // namespace

QZTOOL_COMMAND("text", "[--face NAME] [--size N] [--vertical] [--mono] TEXT OUT.BMP",
               "render a line of text (UTF-8) through the fonts and glyph cells into a 24-bit BMP", CmdText);
