/*
 * Turns a text recipe into BMP pictures, with optional 8-bit masks and face files. The recipe is
 * read into numbered word lists, and each picture's block becomes calls on one DemoPicture, which
 * holds a colour plane and a separate alpha plane until it is saved. Most shapes work out a cover
 * of 0 to 255 for each pixel and leave mixing and clipping to Blend. Errors gather in one shared
 * string where the first stays, and callers must look at it after reading numbers, since a bad
 * word only yields a neutral value. Faces are checked last, against the sizes of the pictures
 * already made.
 */
#include "demo_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/sjis.h"
#include "demo_face.h"
#include "gfx/bitmap.h"
#include "gfx/glyph.h"
#include "platform/font.h"
#include "platform/text.h"
#include "sjistext.h"

namespace qztool {

namespace {

// The pictures' font: the system's Mincho stand-in, made once per size.
struct FontCache {
  // Holds the fonts by requested size and owns them. The list is searched in order.
  std::vector<std::pair<int32_t, gfx::GlyphFont*>> fonts;
  ~FontCache() {
    for (auto& f : fonts) {
      gfx::FntRelease(f.second);
      delete f.second;
    }
  }
  // Returns a font that stays owned by the cache, so callers must not release it. A failed
  // creation gives null and stores nothing, so the next call tries again.
  gfx::GlyphFont* Get(int32_t size) {
    for (auto& f : fonts)
      if (f.first == size) return f.second;
    plat::LogFont lf;
    lf.height = -size;
    lf.width = size / 2;
    lf.weight = plat::FW_BOLD;
    lf.charSet = plat::SHIFTJIS_CHARSET;
    lf.outPrecision = 2;
    lf.clipPrecision = 1;
    lf.quality = 1;
    lf.pitchAndFamily = plat::FIXED_PITCH | plat::FF_MODERN;
    std::string face = plat::Utf8ToSjis("ＭＳ ゴシック");
    base::StrCopyN(lf.faceName, face.c_str(), sizeof lf.faceName);
    gfx::GlyphFont* font = nullptr;
    if (!gfx::FntCreate(0, &font, 0, &lf, size, size)) return nullptr;
    fonts.emplace_back(size, font);
    return font;
  }
};

// The cache is built on first use and lives until the program ends, so all pictures share it.
FontCache& Fonts() {
  static FontCache cache;
  return cache;
}

}  // namespace

// Sizes below 1 are raised to 1, so the planes are never empty. A new picture is black with alpha
// 0 everywhere.
DemoPicture::DemoPicture(int32_t width, int32_t height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      rgb_(static_cast<size_t>(width_) * height_ * 3, 0),
      alpha_(static_cast<size_t>(width_) * height_, 0) {}

// Every colour change goes through here, and pixels outside the picture are dropped, so shapes may
// overhang the edges. Cover must not exceed 255, or the unsigned subtraction wraps.
void DemoPicture::Blend(int32_t x, int32_t y, DemoColor c, uint32_t cover, uint8_t a) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || cover == 0) return;
  size_t i = static_cast<size_t>(y) * width_ + x;
  uint8_t* p = &rgb_[i * 3];
  // A weighted mean: going from 100 to 200 with cover 51 gives (100 * 204 + 200 * 51) / 255 = 120.
  auto mix = [cover](uint8_t from, uint8_t to) {
    return static_cast<uint8_t>((from * (255 - cover) + to * cover) / 255);
  };
  p[0] = mix(p[0], c.r);
  p[1] = mix(p[1], c.g);
  p[2] = mix(p[2], c.b);
  // The alpha value is moved towards a by the same cover. It does not weaken the colour: it is a
  // second plane that ends up in the mask.
  alpha_[i] = mix(alpha_[i], a);
}

// The bounds are cut to the picture before looping, so a large rectangle costs no more than its
// visible part. Full cover replaces colour and alpha outright.
void DemoPicture::Fill(int32_t x, int32_t y, int32_t w, int32_t h, DemoColor c, uint8_t a) {
  for (int32_t j = std::max(y, 0); j < std::min(y + h, height_); ++j)
    for (int32_t i = std::max(x, 0); i < std::min(x + w, width_); ++i) Blend(i, j, c, 255, a);
}

// Draws one row at a time, so that the first has exactly the top colour and the last the bottom
// one: from 0 to 200 over 5 rows gives 0, 50, 100, 150, 200. A height of 1 would divide by zero
// without the lower limit and shows the top colour.
void DemoPicture::Gradient(int32_t x, int32_t y, int32_t w, int32_t h, DemoColor top, DemoColor bottom, uint8_t a) {
  for (int32_t j = 0; j < h; ++j) {
    auto t = [&](uint8_t u, uint8_t v) { return static_cast<uint8_t>(u + (v - u) * j / std::max(h - 1, 1)); };
    Fill(x, y + j, w, 1, {t(top.r, bottom.r), t(top.g, bottom.g), t(top.b, bottom.b)}, a);
  }
}

void DemoPicture::Panel(int32_t x, int32_t y, int32_t w, int32_t h, DemoColor fill, DemoColor edge, int32_t border,
                        int32_t radius, uint8_t a) {
  // Distance from the rounded rectangle's edge decides edge, fill or outside.
  for (int32_t j = std::max(y, 0); j < std::min(y + h, height_); ++j)
    for (int32_t i = std::max(x, 0); i < std::min(x + w, width_); ++i) {
      // dx and dy are zero except near the sides, so only in the corners are both above zero. With
      // x = y = 0, radius 5 and pixel (1, 1), both are 4, the distance is 5.66 and d is -0.66,
      // which is outside.
      int32_t dx = std::max({x + radius - i, i - (x + w - 1 - radius), 0});
      int32_t dy = std::max({y + radius - j, j - (y + h - 1 - radius), 0});
      double d = radius - std::sqrt(static_cast<double>(dx * dx + dy * dy));  // inside depth near corners
      // The nearest of the four sides and the corner arc counts. Away from the corners d equals
      // radius, so depth never exceeds radius, and fill shows only where radius is at least
      // border.
      double depth = std::min({static_cast<double>(i - x), static_cast<double>(x + w - 1 - i),
                               static_cast<double>(j - y), static_cast<double>(y + h - 1 - j), d});
      if (depth < -0.5) continue;
      // Cover ramps over one pixel around the edge: depth 0, the outermost row of a straight side,
      // gives 127, and 0.5 or more gives 255.
      uint32_t cover = depth >= 0.5 ? 255 : static_cast<uint32_t>((depth + 0.5) * 255);
      Blend(i, j, depth < border ? edge : fill, cover, a);
    }
}

// Radii below 1 are raised to 1 to keep the divisions valid. The loops reach one pixel further
// than the radii to take in the soft edge, and Blend does the clipping.
void DemoPicture::Ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, DemoColor c, uint8_t a) {
  rx = std::max(rx, 1);
  ry = std::max(ry, 1);
  for (int32_t j = cy - ry - 1; j <= cy + ry + 1; ++j)
    for (int32_t i = cx - rx - 1; i <= cx + rx + 1; ++i) {
      double u = (i - cx) / static_cast<double>(rx), v = (j - cy) / static_cast<double>(ry);
      // The normalised distance is scaled by the smaller radius to give roughly pixels, which is
      // exact only for a circle. With both radii 10, a pixel 10 to the right has d = 0 and gets
      // cover 127.
      double d = (1.0 - std::sqrt(u * u + v * v)) * std::min(rx, ry);
      if (d < -0.5) continue;
      Blend(i, j, c, d >= 0.5 ? 255 : static_cast<uint32_t>((d + 0.5) * 255), a);
    }
}

// r is the outer radius, so the stroke grows inwards from it.
void DemoPicture::Ring(int32_t cx, int32_t cy, int32_t r, int32_t thick, DemoColor c) {
  for (int32_t j = cy - r - 1; j <= cy + r + 1; ++j)
    for (int32_t i = cx - r - 1; i <= cx + r + 1; ++i) {
      double dist = std::hypot(i - cx, j - cy);
      // Distance to the middle of the stroke decides. With r = 20 and thick = 4 the middle lies at
      // 18: a pixel there has d = 2 and full cover, one at 20 has d = 0 and half cover.
      double d = thick / 2.0 - std::fabs(dist - (r - thick / 2.0));
      if (d < -0.5) continue;
      Blend(i, j, c, d >= 0.5 ? 255 : static_cast<uint32_t>((d + 0.5) * 255), 255);
    }
}

void DemoPicture::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thick, DemoColor c) {
  // The lower limit of 1 avoids a division by zero when both ends are the same point, which then
  // draws a round dot.
  double len = std::max(std::hypot(x1 - x0, y1 - y0), 1.0);
  int32_t pad = thick + 1;
  for (int32_t j = std::min(y0, y1) - pad; j <= std::max(y0, y1) + pad; ++j)
    for (int32_t i = std::min(x0, x1) - pad; i <= std::max(x0, x1) + pad; ++i) {
      // Position of the nearest point along the segment, 0 at the start and 1 at the end. Clamping
      // it makes the ends round: on a line from (0, 0) to (10, 0), pixel (13, 0) gives 1.3, cut to
      // 1, so its distance is 3.
      double t = std::clamp(((i - x0) * (x1 - x0) + (j - y0) * (y1 - y0)) / (len * len), 0.0, 1.0);
      double d = thick / 2.0 - std::hypot(i - (x0 + t * (x1 - x0)), j - (y0 + t * (y1 - y0)));
      if (d < -0.5) continue;
      Blend(i, j, c, d >= 0.5 ? 255 : static_cast<uint32_t>((d + 0.5) * 255), 255);
    }
}

void DemoPicture::Cross(int32_t cx, int32_t cy, int32_t r, int32_t thick, DemoColor c) {
  // 0.7 is about the cosine of 45 degrees, so the diagonal arms reach roughly r from the centre: r
  // = 10 gives k = 7 and a reach of 9.9.
  int32_t k = static_cast<int32_t>(r * 0.7);
  Line(cx - k, cy - k, cx + k, cy + k, thick, c);
  Line(cx - k, cy + k, cx + k, cy - k, thick, c);
}

// Draws with the top of the cell at y, and with x at the left end, or at the middle of the line
// when align is 1. The result is false if there is no font or no scratch picture to draw with.
bool DemoPicture::Text(int32_t x, int32_t y, int32_t size, DemoColor c, const std::string& utf8, int align) {
  gfx::GlyphFont* font = Fonts().Get(size);
  if (!font) return false;
  std::string text = plat::Utf8ToSjis(utf8);
  // The width must be known before drawing, both for centring and for the size of the scratch
  // picture.
  int32_t run = 0;
  for (const char* p = text.c_str(); base::SjisCharLen(p) > 0; p += base::SjisCharLen(p))
    run += base::SjisCharLen(p) == 2 ? font->dbWidth : font->sbWidth;
  if (align == 1) x -= run / 2;
  // The glyphs go white on black into a scratch picture; its level is the cover.
  gfx::Bitmap scratch{};
  if (!gfx::BmpCreate(gfx::BmpCreateFill(gfx::MakeRgb(0, 0, 0)), 24, std::max(run, 1), font->cellHeight, nullptr, 0,
                      &scratch))
    return false;
  uint8_t* bits = gfx::BmpLock(&scratch);
  if (bits) {
    // The plot calls take no stride or cell size, so these are set again for each scratch picture,
    // whose stride depends on the text.
    gfx::FntCellParamSet(scratch.stride, static_cast<uint32_t>(font->sbWidth), static_cast<uint32_t>(font->cellHeight),
                         static_cast<uint32_t>(font->dbWidth), static_cast<uint32_t>(font->cellHeight));
    int32_t at = 0;
    for (const char* p = text.c_str(); base::SjisCharLen(p) > 0; p += base::SjisCharLen(p)) {
      bool dbl = base::SjisCharLen(p) == 2;
      uint32_t code = dbl ? (static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1])) : static_cast<uint8_t>(p[0]);
      uint32_t lock = gfx::FntLock(font);
      if (const uint8_t* cell = gfx::FntGetGlyph(gfx::FNT_GLYPH_GRAY, code, font)) {
        uint8_t* dst = bits + static_cast<size_t>(at) * 3;
        gfx::Rgb ink = gfx::MakeRgb(255, 255, 255), paper = gfx::MakeRgb(0, 0, 0);
        dbl ? gfx::FntPlotGrayDB(dst, cell, ink, paper) : gfx::FntPlotGraySB(dst, cell, ink, paper);
      }
      gfx::FntUnlock(font, lock);
      at += dbl ? font->dbWidth : font->sbWidth;
    }
    // The locked rows run top-down.
    for (int32_t j = 0; j < scratch.height; ++j)
      for (int32_t i = 0; i < scratch.width; ++i) {
        const uint8_t* px = bits + static_cast<size_t>(j) * scratch.stride + i * 3;
        // White ink on black paper has equal channels, so reading one of them is enough. Cover 0
        // leaves the pixel alone, so the background shows between the strokes.
        Blend(x + i, y + j, c, px[1], 255);
      }
    gfx::BmpUnlock(&scratch);
  }
  gfx::BmpRelease(&scratch);
  // The pointer is only compared here, not read, since the bitmap is already gone.
  return bits != nullptr;
}

// Writes alpha directly, without mixing and without touching the colours, so a recipe can cut
// areas out of the mask or add them after drawing.
void DemoPicture::AlphaFill(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t a) {
  for (int32_t j = std::max(y, 0); j < std::min(y + h, height_); ++j)
    for (int32_t i = std::max(x, 0); i < std::min(x + w, width_); ++i) alpha_[static_cast<size_t>(j) * width_ + i] = a;
}

// The mask is written only after the colour picture was saved, and only if a path was given for
// it.
bool DemoPicture::Save(const std::string& bmpPath, const std::string& maskPath) const {
  gfx::Bitmap bmp{};
  if (!gfx::BmpCreate(0, 24, width_, height_, nullptr, 0, &bmp)) return false;
  bool ok = false;
  if (uint8_t* bits = gfx::BmpLock(&bmp)) {
    for (int32_t j = 0; j < height_; ++j)
      for (int32_t i = 0; i < width_; ++i) {
        const uint8_t* s = &rgb_[(static_cast<size_t>(j) * width_ + i) * 3];
        uint8_t* d = bits + static_cast<size_t>(j) * bmp.stride + i * 3;
        // The picture keeps red first, while 24-bit BMP pixels are stored blue first, so the outer
        // two bytes change places.
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
    gfx::BmpUnlock(&bmp);
    ok = gfx::BmpSave(&bmp, bmpPath.c_str()) != 0;
  }
  gfx::BmpRelease(&bmp);
  if (!ok || maskPath.empty()) return ok;

  gfx::RGBQUAD gray[256];
  // A grey ramp makes the palette index and the visible level the same, so alpha values can be
  // stored as pixels unchanged.
  for (int i = 0; i < 256; ++i)
    gray[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  gfx::Bitmap mask{};
  if (!gfx::BmpCreate(0, 8, width_, height_, gray, 256, &mask)) return false;
  ok = false;
  if (uint8_t* bits = gfx::BmpLock(&mask)) {
    // BMP rows are padded to four bytes, so a picture 5 wide has a stride of 8 and the plane
    // cannot be copied in one piece.
    for (int32_t j = 0; j < height_; ++j)
      std::memcpy(bits + static_cast<size_t>(j) * mask.stride, &alpha_[static_cast<size_t>(j) * width_],
                  static_cast<size_t>(width_));
    gfx::BmpUnlock(&mask);
    ok = gfx::BmpSave(&mask, maskPath.c_str()) != 0;
  }
  gfx::BmpRelease(&mask);
  return ok;
}

// ---- recipes ----------------------------------------------------------------------

namespace {

// A recipe line in words; quoted words keep their blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
    } else if (line[i] == '#' && (i + 1 >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[i + 1])))) {
      // A "#" followed by a hex digit begins a colour, as in "#FF0000", and anything else begins a
      // comment. "# note" is therefore skipped, but "#add" is kept as a word. The test applies
      // only at the start of a word.
      break;  // a comment
    } else if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      // A quote left open runs to the end of the line.
      if (end == std::string::npos) end = line.size();
      // The opening quote stays in front as a mark, so that Str can tell a quoted text from a bare
      // word.
      out.push_back("\"" + line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      size_t end = line.find_first_of(" \t", i);
      if (end == std::string::npos) end = line.size();
      out.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

// The first error of a recipe line sticks; later reads give neutral values.
struct Ctx {
  // Offset added to the positions of drawing lines; it grows with each round of a repeat.
  int32_t ox = 0, oy = 0;
  int32_t index = 0;
  int32_t frame = 0;  // a movie's frame number, {f}
  // May be null, in which case errors are dropped.
  std::string* error = nullptr;
  void Fail(const std::string& what) const {
    if (error && error->empty()) *error = what;
  }
};

// The replacements are digits without braces, so each loop runs out of matches. With index 2,
// "B{i}_{i1}" becomes "B2_3".
std::string Subst(std::string s, const Ctx& ctx) {
  for (size_t at; (at = s.find("{i}")) != std::string::npos;) s.replace(at, 3, std::to_string(ctx.index));
  for (size_t at; (at = s.find("{i1}")) != std::string::npos;) s.replace(at, 4, std::to_string(ctx.index + 1));
  for (size_t at; (at = s.find("{f}")) != std::string::npos;) s.replace(at, 3, std::to_string(ctx.frame));
  return s;
}

int32_t Num(const std::string& w, const Ctx& ctx) {
  // A number, or an expression "a*i+b" style: only "{i}" substitution and one + or *.
  std::string s = Subst(w, ctx);
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  // Works strictly from left to right without precedence, for as many terms as there are. With {i}
  // = 2, "{i}*40+10" gives 90, but "10+{i}*40" gives 480. Blanks cannot appear, as they end the
  // word. Base 0 means that "0x10" is 16 and a leading zero reads as octal.
  while (end && *end) {
    char op = *end++;
    long r = std::strtol(end, &end, 0);
    if (op == '+')
      v += r;
    else if (op == '-')
      v -= r;
    else if (op == '*')
      v *= r;
    else {
      ctx.Fail("bad number " + w);
      return 0;
    }
  }
  return static_cast<int32_t>(v);
}

// Takes the word as it stands: placeholders such as {i} are not replaced in colours.
DemoColor Color(const std::string& w, const Ctx& ctx) {
  if (w.size() != 7 || w[0] != '#') {
    ctx.Fail("bad colour " + w);
    return {};
  }
  unsigned long v = std::strtoul(w.c_str() + 1, nullptr, 16);
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

std::string Str(const std::string& w, const Ctx& ctx) {
  if (w.empty() || w[0] != '"') {
    ctx.Fail("expected a quoted text, got " + w);
    return {};
  }
  // Cuts off the quote mark left by Words before replacing placeholders. The Shift-JIS form made
  // here is only a test; the UTF-8 text is returned, because Text converts it itself.
  std::string text = Subst(w.substr(1), ctx), sjis, bad;
  // Drawn as Shift-JIS: a character it cannot hold would draw as "?".
  if (!SjisFromUtf8(text, sjis, &bad)) {
    ctx.Fail(SjisRefusal(bad));
    return {};
  }
  return text;
}

// The count includes the name of the drawing itself: "rect X Y W H COLOUR" needs 6.
bool Need(const std::vector<std::string>& w, size_t n, const Ctx& ctx) {
  if (w.size() >= n) return true;
  ctx.Fail("too few words for " + w[0]);
  return false;
}

// The three looks of a framed button: disabled, normal, hot.
void Button(DemoPicture& p, int32_t x, int32_t y, int32_t w, int32_t h, int32_t state, const std::string& label,
            int32_t size, bool hollow = false) {
  static const DemoColor fill[3] = {{70, 70, 80}, {30, 60, 120}, {230, 150, 40}};
  static const DemoColor edge[3] = {{110, 110, 120}, {150, 190, 255}, {255, 240, 180}};
  static const DemoColor ink[3] = {{140, 140, 150}, {255, 255, 255}, {40, 20, 0}};
  state = std::clamp(state, 0, 2);
  // A hollow button lets a label sprite under it show through.
  int32_t border = std::max(2, h / 14);
  if (hollow) {
    // The whole shape is laid down in the edge colour first and the inner part over it with its
    // own low alpha, so the frame stays opaque in the mask. The inner radius is smaller by the
    // border to keep both curves parallel.
    p.Panel(x, y, w, h, edge[state], edge[state], border, std::min(h / 3, 12));
    p.Panel(x + border, y + border, w - 2 * border, h - 2 * border, fill[state], fill[state], 0,
            std::max(std::min(h / 3, 12) - border, 0), static_cast<uint8_t>(state == 2 ? 150 : 70));
  } else {
    p.Panel(x, y, w, h, fill[state], edge[state], border, std::min(h / 3, 12));
  }
  // Centres the label both ways: align 1 handles the width, and half of the spare height goes
  // above.
  if (!label.empty()) p.Text(x + w / 2, y + (h - size) / 2, size, ink[state], label, 1);
}

// "buttons TABLE FIRST COUNT SIZE "l0|l1|..." [hollow]": every state image of
// the table's buttons FIRST.. at its source place, with the button's label.
void Buttons(DemoPicture& p, const std::vector<std::string>& w, const Ctx& c, const DemoButtonTables& tables) {
  if (!Need(w, 6, c)) return;
  auto t = tables.find(w[1]);
  if (t == tables.end()) return c.Fail("unknown button table " + w[1]);
  int32_t first = Num(w[2], c), count = Num(w[3], c), size = Num(w[4], c);
  std::vector<std::string> labels;
  // Empty parts between bars are kept, so "a||c" leaves the second button without a label.
  std::istringstream parts(Str(w[5], c));
  for (std::string l; std::getline(parts, l, '|');) labels.push_back(l);
  for (int32_t k = first; k < first + count; ++k) {
    if (k < 0 || static_cast<size_t>(k) >= t->second.size()) return c.Fail("no button " + std::to_string(k));
    const DemoButton& b = t->second[k];
    // Labels count from FIRST, not from the start of the table. Buttons beyond the last label are
    // drawn blank.
    std::string label = static_cast<size_t>(k - first) < labels.size() ? labels[k - first] : "";
    // A negative source position means that the state has no image, and it is skipped. Places come
    // straight from the table, so a surrounding repeat does not shift them.
    for (int32_t s = 0; s < 3; ++s)
      if (b.src[s][0] >= 0 && b.src[s][1] >= 0)
        Button(p, b.src[s][0], b.src[s][1], b.w, b.h, s, label, size, w.size() > 6 && w[6] == "hollow");
  }
}

// A pair of eyes, the left one centred at (x, y), the right one gap to the
// right: state 0 open, 1 half closed, 2 closed.
void Eyes(DemoPicture& p, int32_t x, int32_t y, int32_t gap, int32_t state, DemoColor c, DemoColor lid) {
  for (int32_t cx : {x, x + gap}) {
    if (state <= 0) {
      p.Ellipse(cx, y, 9, 12, c);
      p.Ellipse(cx + 3, y - 4, 3, 3, {255, 255, 255});
    } else if (state == 1) {
      p.Ellipse(cx, y + 4, 9, 6, c);
      p.Line(cx - 11, y - 1, cx + 11, y - 1, 3, lid);
    } else {
      p.Line(cx - 10, y + 4, cx + 10, y + 4, 3, c);
    }
  }
}

// A mouth centred at (x, y): state 0 closed, 1 open, 2 wide open.
void Mouth(DemoPicture& p, int32_t x, int32_t y, int32_t state, DemoColor c) {
  if (state <= 0)
    p.Line(x - 14, y, x + 14, y, 4, c);
  else if (state == 1)
    p.Ellipse(x, y, 10, 5, c);
  else
    p.Ellipse(x, y, 13, 10, c);
}

// Runs one drawing line. Errors are only noted in the context, so the caller has to check for one
// after each call.
void Op(DemoPicture& p, const std::vector<std::string>& w, const Ctx& c, const DemoButtonTables& tables) {
  const std::string& op = w[0];
  // Positions take the repeat offset, while sizes and other numbers use N and do not. Inside
  // "repeat 3 50 0", an X of 10 lands at 10, 60 and 110.
  auto X = [&](size_t i) { return Num(w[i], c) + c.ox; };
  auto Y = [&](size_t i) { return Num(w[i], c) + c.oy; };
  auto N = [&](size_t i) { return Num(w[i], c); };
  if (op == "fill") {
    if (!Need(w, 2, c)) return;
    // Always covers the whole picture, whatever the repeat offset.
    p.Fill(0, 0, p.Width(), p.Height(), Color(w[1], c), w.size() > 2 ? static_cast<uint8_t>(N(2)) : 255);
  } else if (op == "rect") {
    if (!Need(w, 6, c)) return;
    p.Fill(X(1), Y(2), N(3), N(4), Color(w[5], c), w.size() > 6 ? static_cast<uint8_t>(N(6)) : 255);
  } else if (op == "gradient") {
    if (!Need(w, 7, c)) return;
    p.Gradient(X(1), Y(2), N(3), N(4), Color(w[5], c), Color(w[6], c), w.size() > 7 ? static_cast<uint8_t>(N(7)) : 255);
  } else if (op == "panel") {
    if (!Need(w, 9, c)) return;
    p.Panel(X(1), Y(2), N(3), N(4), Color(w[5], c), Color(w[6], c), N(7), N(8),
            w.size() > 9 ? static_cast<uint8_t>(N(9)) : 255);
  } else if (op == "ellipse") {
    if (!Need(w, 6, c)) return;
    p.Ellipse(X(1), Y(2), N(3), N(4), Color(w[5], c));
  } else if (op == "ring") {
    if (!Need(w, 6, c)) return;
    p.Ring(X(1), Y(2), N(3), N(4), Color(w[5], c));
  } else if (op == "cross") {
    if (!Need(w, 6, c)) return;
    p.Cross(X(1), Y(2), N(3), N(4), Color(w[5], c));
  } else if (op == "line") {
    if (!Need(w, 7, c)) return;
    p.Line(X(1), Y(2), X(3), Y(4), N(5), Color(w[6], c));
  } else if (op == "text") {
    if (!Need(w, 6, c)) return;
    bool centre = w.size() > 6 && w[6] == "center";
    if (!p.Text(X(1), Y(2), N(3), Color(w[4], c), Str(w[5], c), centre ? 1 : 0)) c.Fail("no font");
  } else if (op == "button") {
    if (!Need(w, 7, c)) return;
    // Without a size the label is half as high as the button but at least 10: a height of 30 gives
    // 15, a height of 16 gives 10.
    Button(p, X(1), Y(2), N(3), N(4), N(5), Str(w[6], c), w.size() > 7 ? N(7) : std::max(10, N(4) / 2));
  } else if (op == "alpha") {
    if (!Need(w, 6, c)) return;
    p.AlphaFill(X(1), Y(2), N(3), N(4), static_cast<uint8_t>(N(5)));
  } else if (op == "buttons") {
    Buttons(p, w, c, tables);
  } else if (op == "eyes") {
    if (!Need(w, 7, c)) return;
    Eyes(p, X(1), Y(2), N(3), N(4), Color(w[5], c), Color(w[6], c));
  } else if (op == "mouth") {
    if (!Need(w, 5, c)) return;
    Mouth(p, X(1), Y(2), N(3), Color(w[4], c));
  } else {
    c.Fail("unknown drawing " + op);
  }
}

}  // namespace

namespace {

// "A,B,C": one recipe made under several names.
std::vector<std::string> Names(const std::string& word) {
  std::vector<std::string> out;
  std::istringstream parts(word);
  // Empty names are dropped, so "A,,B" gives A and B.
  for (std::string n; std::getline(parts, n, ',');)
    if (!n.empty()) out.push_back(n);
  return out;
}

}  // namespace

bool DemoRecipeRead(const std::string& path, std::vector<DemoRecipeLine>* lines, std::string* why) {
  std::ifstream in(path);
  if (!in) {
    if (why) *why = "cannot read " + path;
    return false;
  }
  lines->clear();
  std::string text;
  // Counts blank and comment lines too, so the stored numbers match what an editor shows.
  for (int n = 1; std::getline(in, text); ++n) {
    // Files with CR LF endings would otherwise carry the CR into the last word.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    auto w = Words(text);
    // Lines without words are left out, which the other recipe functions rely on when they read
    // words[0] without a check.
    if (!w.empty()) lines->push_back({n, std::move(w)});
  }
  return true;
}

// Gives the index of the next heading at or after first, or the size of the list when there is
// none. Callers pass the line after their own heading, or the block would be empty.
size_t DemoRecipeBlockEnd(const std::vector<DemoRecipeLine>& lines, size_t first) {
  size_t j = first;
  while (j < lines.size() && lines[j].words[0] != "picture" && lines[j].words[0] != "face" &&
         lines[j].words[0] != "movie")
    ++j;
  return j;
}

// Draws the lines from first up to but not including last, and stops at the first error. lineNo
// follows the line being drawn, so on failure it names the one at fault.
bool DemoRecipeDraw(DemoPicture& pic, const std::vector<DemoRecipeLine>& lines, size_t first, size_t last,
                    int32_t frame, const DemoButtonTables& tables, int* lineNo, std::string* error) {
  error->clear();
  Ctx plain;
  plain.frame = frame;
  plain.error = error;
  for (size_t j = first; j < last; ++j) {
    *lineNo = lines[j].number;
    const auto& w = lines[j].words;
    if (w[0] == "repeat") {
      if (!Need(w, 4, plain)) return false;
      // The first "end" closes the block, so repeats do not nest: an inner one reaches Op and is
      // refused as an unknown drawing.
      size_t end = j + 1;
      while (end < last && lines[end].words[0] != "end") ++end;
      if (end == last) plain.Fail("repeat without end");
      if (!error->empty()) return false;
      // A bad number reads as 0 here; the check after the branch reports it. A count of 0 or less
      // draws nothing.
      int32_t count = Num(w[1], plain), dx = Num(w[2], plain), dy = Num(w[3], plain);
      for (int32_t k = 0; k < count; ++k) {
        // Round k is shifted by k times the step, so the first is drawn in place and {i} starts at
        // 0.
        Ctx ctx{dx * k, dy * k, k, frame, error};
        for (size_t m = j + 1; m < end; ++m) {
          *lineNo = lines[m].number;
          Op(pic, lines[m].words, ctx, tables);
          if (!error->empty()) return false;
        }
      }
      // The loop's own increment then steps past the "end" line.
      j = end;
    } else {
      Op(pic, w, plain, tables);
    }
    if (!error->empty()) return false;
  }
  return true;
}

// Meant for numbers outside a repeat: {i} and {f} read as 0 and {i1} as 1. A bad word returns 0
// and fills error, which the caller must check.
int32_t DemoRecipeNum(const std::string& word, std::string* error) {
  Ctx c;
  c.error = error;
  return Num(word, c);
}

// Pictures are drawn and saved as they are met, while faces are only collected and written
// afterwards, so a face line may come before its pictures. Files already written stay in place
// when a later line fails.
bool DemoPicturesBuild(const std::string& recipePath, const std::string& outDir, const DemoButtonTables& tables,
                       std::string* why) {
  // A recipe: "picture NAME W H [mask]", drawing lines, "repeat N DX DY" ...
  // "end" blocks (ops repeated with {i} = 0..N-1 and the offset growing);
  // "face NAME EX EY EW EH MX MY MW MH" writes NAME.QAB for the pictures
  // NAME and NAME_F. NAME may be a list "A,B": the same under each name.
  std::vector<DemoRecipeLine> lines;
  if (!DemoRecipeRead(recipePath, &lines, why)) return false;
  // Read by fail through its capture, so it must be set to the right line before anything that can
  // fail.
  int current = 0;
  std::string error;
  auto fail = [&](const std::string& what) {
    if (why) *why = recipePath + ":" + std::to_string(current) + ": " + what;
    return false;
  };
  struct Made {
    int32_t w, h;
    bool mask;
  };
  // What was saved under each name, for the face checks. A name made twice keeps the later entry.
  std::map<std::string, Made> made;
  struct Face {
    int line;
    std::string name;
    DemoFaceGrid grid;
  };
  std::vector<Face> faces;
  for (size_t i = 0; i < lines.size();) {
    current = lines[i].number;
    const auto& head = lines[i].words;
    if (head[0] == "face") {
      if (head.size() < 10) return fail("expected: face NAME EX EY EW EH MX MY MW MH");
      int32_t v[8];
      for (int k = 0; k < 8; ++k) v[k] = DemoRecipeNum(head[2 + k], &error);
      if (!error.empty()) return fail(error);
      for (const std::string& name : Names(head[1]))
        faces.push_back({current, name, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]}});
      ++i;
      continue;
    }
    // Any heading other than "face" or "picture" is refused here, including "movie", which ends a
    // picture's block but is not drawn by this function.
    if (head[0] != "picture" || head.size() < 4) return fail("expected: picture NAME W H [mask]");
    // A bad size reads as 0, which the constructor raises to 1, so the error can be checked after
    // both numbers have been read.
    DemoPicture pic(DemoRecipeNum(head[2], &error), DemoRecipeNum(head[3], &error));
    if (!error.empty()) return fail(error);
    bool mask = head.size() > 4 && head[4] == "mask";
    const size_t end = DemoRecipeBlockEnd(lines, i + 1);
    if (!DemoRecipeDraw(pic, lines, i + 1, end, 0, tables, &current, &error)) return fail(error);
    // Drawing has moved the line number on; a failure to write should name the picture's heading.
    current = lines[i].number;
    for (const std::string& name : Names(head[1])) {
      // The mask takes the picture's name with an M added: NAME.BMP goes with NAMEM.BMP.
      if (!pic.Save(outDir + "/" + name + ".BMP", mask ? outDir + "/" + name + "M.BMP" : std::string()))
        return fail("cannot write " + name);
      made[name] = {pic.Width(), pic.Height(), mask};
    }
    i = end;
  }
  // Each face's pictures must hold what its file points at: the face picture
  // the eye and mouth cells, the parts picture (with its mask) every frame.
  for (const Face& f : faces) {
    current = f.line;
    const DemoFaceGrid& g = f.grid;
    auto pic = made.find(f.name);
    auto parts = made.find(f.name + "_F");
    if (pic == made.end() || parts == made.end())
      return fail("face " + f.name + " needs the pictures " + f.name + " and " + f.name + "_F");
    // Cells must have a size and lie wholly inside; one that just touches the right or bottom edge
    // still passes.
    if (g.eyeW <= 0 || g.eyeH <= 0 || g.mouthW <= 0 || g.mouthH <= 0 || g.eyeX < 0 || g.eyeY < 0 || g.mouthX < 0 ||
        g.mouthY < 0 || g.eyeX + g.eyeW > pic->second.w || g.eyeY + g.eyeH > pic->second.h ||
        g.mouthX + g.mouthW > pic->second.w || g.mouthY + g.mouthH > pic->second.h)
      return fail("face " + f.name + ": the eye and mouth cells must lie inside the picture");
    // The parts picture may be larger than needed, but not smaller.
    if (!parts->second.mask || parts->second.w < DemoFacePartsWidth(g) || parts->second.h < DemoFacePartsHeight(g))
      return fail("face " + f.name + ": " + f.name + "_F must have a mask and be at least " +
                  std::to_string(DemoFacePartsWidth(g)) + " x " + std::to_string(DemoFacePartsHeight(g)));
    const std::vector<uint8_t> bytes = DemoFaceBytes(DemoFaceData(g));
    std::ofstream out(outDir + "/" + f.name + ".QAB", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream keeps its error state, so this one test covers a failed open as well as a failed
    // write.
    if (!out) return fail("cannot write " + f.name + ".QAB");
  }
  return true;
}

}  // namespace qztool
