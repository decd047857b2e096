// The font service: bitmap forms and the vertical turn on the fake
// rasteriser, then fallback, metrics and enumeration on the installed fonts.
#include "platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/headless/font_fake.h"
#include "support/logfont.h"
#include "support/testutil.h"

namespace {

using plat::GlyphMetrics;
using plat::headless::FontFakeLevel;
using plat::headless::FontFakeShapeOf;

using qztest::MakeLogFont;

// Lets a unique_ptr release the font through FontDelete, so a test that an ASSERT ends early still
// gives its font back.
struct FontDeleter {
  void operator()(plat::Font* f) const { plat::FontDelete(f); }
};
using FontPtr = std::unique_ptr<plat::Font, FontDeleter>;

// Fetches a glyph in two calls: a null buffer asks for the byte count, then a second call fills a
// buffer of that size and must return the same count. It uses EXPECT because gtest's ASSERT macros
// only work in functions that return void. The metrics in gm are those of the second call.
std::vector<uint8_t> Outline(plat::Font* f, uint32_t code, uint32_t format, GlyphMetrics* gm) {
  uint32_t size = plat::FontGlyphOutline(f, code, format, gm, 0, nullptr);
  EXPECT_NE(size, plat::GDI_ERROR);
  // The filler is neither 0 nor a grey level (those end at 64), so a byte the service forgets to
  // write, row padding included, fails the comparisons in the callers.
  std::vector<uint8_t> buf(size + 16, 0xCC);
  EXPECT_EQ(plat::FontGlyphOutline(f, code, format, gm, size, buf.data()), size);
  buf.resize(size);
  return buf;
}

// Puts the fake rasteriser in place for one test at a time. The RealFont tests use no fixture, so
// they depend on TearDown having removed the fake before they run.
class FakeFontTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::headless::FontFakeInstall(); }
  void TearDown() override { plat::headless::FontFakeRemove(); }
};

TEST_F(FakeFontTest, MetricsAndFaceName) {
  FontPtr f(plat::FontCreate(MakeLogFont(30, "ＭＳ 明朝")));
  ASSERT_TRUE(f);
  plat::TextMetrics tm{};
  ASSERT_TRUE(plat::FontTextMetrics(f.get(), &tm));
  // Ascent and descent add up to the height, 27 + 3 = 30, and the average width is half of it, 15.
  EXPECT_EQ(tm.ascent, 27);
  EXPECT_EQ(tm.descent, 3);
  EXPECT_EQ(tm.height, 30);
  EXPECT_EQ(tm.aveCharWidth, 15);
  EXPECT_EQ(tm.digitizedAspectX, 96);
  EXPECT_EQ(tm.digitizedAspectY, 96);
  EXPECT_EQ(tm.pitchAndFamily & 1, 0) << "fixed pitch has the pitch bit clear";
  // Face names come back as Shift-JIS bytes, so the expected literal is converted before
  // comparing.
  EXPECT_EQ(plat::FontFaceName(f.get()), qztest::Sjis("ＭＳ 明朝"));
  EXPECT_FALSE(plat::FontTextMetrics(nullptr, &tm));
}

// Both forms, row padding and every level, against the fake's pattern.
TEST_F(FakeFontTest, BitmapFormsPadAndKeepLevels) {
  struct Case {
    int32_t size;
    uint32_t code;
  } cases[] = {{30, 'A'}, {30, 'D'}, {40, 0x889F}, {16, 0x82A0}, {30, 0x7E}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FontPtr f(plat::FontCreate(MakeLogFont(c.size, "Fake")));
    ASSERT_TRUE(f);
    // The fake's own shape for this code is the reference. The last argument is half the size, 15
    // for size 30, which is also the average width the metrics report.
    auto shape = FontFakeShapeOf(c.code, c.size, c.size / 2);
    GlyphMetrics gm{};
    std::vector<uint8_t> mono = Outline(f.get(), c.code, plat::GGO_BITMAP, &gm);
    // The box must match before going on, because the pitches and loop bounds below are worked out
    // from the expected shape and index the returned buffer.
    ASSERT_EQ(gm.blackBoxX, static_cast<uint32_t>(shape.boxW));
    ASSERT_EQ(gm.blackBoxY, static_cast<uint32_t>(shape.boxH));
    EXPECT_EQ(gm.originX, shape.originX);
    EXPECT_EQ(gm.originY, shape.originY);
    EXPECT_EQ(gm.cellIncX, shape.advance);
    // One bit per pixel, with rows padded to 32 bits: a box 17 wide takes (17 + 31) / 32 * 4 = 4
    // bytes a row, one 33 wide takes 8.
    size_t monoPitch = (shape.boxW + 31) / 32 * 4;
    ASSERT_EQ(mono.size(), monoPitch * shape.boxH);
    std::vector<uint8_t> gray = Outline(f.get(), c.code, plat::GGO_GRAY8_BITMAP, &gm);
    // One byte per pixel, with rows padded to 4 bytes: a box 13 wide takes 16 bytes a row.
    size_t grayPitch = (shape.boxW + 3) / 4 * 4;
    ASSERT_EQ(gray.size(), grayPitch * shape.boxH);
    for (int32_t y = 0; y < shape.boxH; ++y) {
      // Runs over the whole padded row, not just the box, so the padding bits are checked to be
      // clear as well.
      for (size_t x = 0; x < monoPitch * 8; ++x) {
        // The leftmost pixel is the top bit of its byte: x = 10 is read from byte 1 with the mask
        // 0x20.
        bool bit = mono[y * monoPitch + x / 8] & (0x80 >> (x % 8));
        // A pixel is black from level 32 up, half of the full 64. The width test comes first so
        // that the fake is not asked for a level beyond its box.
        bool want = static_cast<int32_t>(x) < shape.boxW && FontFakeLevel(c.code, static_cast<int32_t>(x), y) >= 32;
        ASSERT_EQ(bit, want) << "mono " << x << "," << y;
      }
      for (size_t x = 0; x < grayPitch; ++x) {
        uint8_t want = static_cast<int32_t>(x) < shape.boxW ? FontFakeLevel(c.code, static_cast<int32_t>(x), y) : 0;
        ASSERT_EQ(gray[y * grayPitch + x], want) << "gray " << x << "," << y;
      }
    }
  }
}

TEST_F(FakeFontTest, SizeQueryAndRefusals) {
  FontPtr f(plat::FontCreate(MakeLogFont(30, "Fake")));
  GlyphMetrics gm{};
  uint32_t size = plat::FontGlyphOutline(f.get(), 'A', plat::GGO_BITMAP, &gm, 0, nullptr);
  ASSERT_GT(size, 0u);
  // One byte too few must fail outright; the service may not hand back a cut-off bitmap.
  std::vector<uint8_t> small(size - 1);
  EXPECT_EQ(plat::FontGlyphOutline(f.get(), 'A', plat::GGO_BITMAP, &gm, size - 1, small.data()), plat::GDI_ERROR);
  // The other refusals hold for the size query too: an unsupported format, no font and no metrics
  // each answer GDI_ERROR.
  EXPECT_EQ(plat::FontGlyphOutline(f.get(), 'A', 2, &gm, 0, nullptr), plat::GDI_ERROR);
  EXPECT_EQ(plat::FontGlyphOutline(nullptr, 'A', plat::GGO_BITMAP, &gm, 0, nullptr), plat::GDI_ERROR);
  EXPECT_EQ(plat::FontGlyphOutline(f.get(), 'A', plat::GGO_BITMAP, nullptr, 0, nullptr), plat::GDI_ERROR);
  // A space has no pixels.
  EXPECT_EQ(plat::FontGlyphOutline(f.get(), 0x20, plat::GGO_GRAY8_BITMAP, &gm, 0, nullptr), 0u);
  // An answer of 0 is a success with an empty box, unlike GDI_ERROR. The advance is still filled
  // in, so text after the space moves on by 15.
  EXPECT_EQ(gm.blackBoxX, 0u);
  EXPECT_EQ(gm.blackBoxY, 0u);
  EXPECT_EQ(gm.cellIncX, 15);
}

// The '@' form turns full-width glyphs a quarter turn anticlockwise about the
// em square and leaves half-width ones and brackets alone.
TEST_F(FakeFontTest, VerticalFaceTurnsFullWidthGlyphs) {
  // The turn is about the em square, whose top lies at the ascent above the baseline, so the
  // expected origins below need both values.
  const int32_t em = 30, ascent = plat::headless::FontFakeAscent(em);
  FontPtr flat(plat::FontCreate(MakeLogFont(em, "Fake")));
  FontPtr vert(plat::FontCreate(MakeLogFont(em, "@Fake")));
  ASSERT_TRUE(flat && vert);
  // The '@' only selects the vertical form; it is not part of the name reported back.
  EXPECT_EQ(plat::FontFaceName(vert.get()), "Fake");
  // Two full-width characters that turn, then a half-width letter and a bracket that must come out
  // exactly as in the flat face.
  for (uint32_t code : {0x889Fu, 0x82A5u, 0x41u, 0x8175u}) {
    SCOPED_TRACE(code);
    GlyphMetrics h{}, v{};
    std::vector<uint8_t> hb = Outline(flat.get(), code, plat::GGO_GRAY8_BITMAP, &h);
    std::vector<uint8_t> vb = Outline(vert.get(), code, plat::GGO_GRAY8_BITMAP, &v);
    bool turned = code > 0xFF && code != 0x8175;  // 「 lies along the line
    if (!turned) {
      EXPECT_EQ(hb, vb);
      EXPECT_EQ(v.originX, h.originX);
      continue;
    }
    int32_t bw = static_cast<int32_t>(h.blackBoxX), bh = static_cast<int32_t>(h.blackBoxY);
    // Width and height change places. A mismatch must stop the test, since the pixel loop indexes
    // the turned buffer with the swapped sizes.
    ASSERT_EQ(v.blackBoxX, h.blackBoxY);
    ASSERT_EQ(v.blackBoxY, h.blackBoxX);
    // The gap above the flat glyph becomes the gap on its left, and the gap on its right becomes
    // the gap above. With ascent 27, em 30, origin (2, 25) and a box 26 wide, the turned origin is
    // 27 - 25 = 2 across and 27 - (30 - 2 - 26) = 25 up.
    EXPECT_EQ(v.originX, ascent - h.originY);
    EXPECT_EQ(v.originY, ascent - (em - h.originX - bw));
    EXPECT_EQ(v.cellIncX, em);
    // After the turn a row is bh pixels long, so its pitch comes from the flat height.
    size_t hp = (bw + 3) / 4 * 4, vp = (bh + 3) / 4 * 4;
    // Column gx of the flat glyph becomes row bw - 1 - gx of the turned one, so the flat top right
    // corner lands at the top left.
    for (int32_t gy = 0; gy < bh; ++gy)
      for (int32_t gx = 0; gx < bw; ++gx) ASSERT_EQ(vb[(bw - 1 - gx) * vp + gy], hb[gy * hp + gx]) << gx << "," << gy;
  }
}

// Single bytes, half-width katakana and double-byte codes map to Unicode. The codes that give 0
// are a trail byte below the valid range (0x8130), a control code, a lead byte on its own and a
// value too large for two bytes.
TEST(FontCode, CodePage932) {
  struct {
    uint32_t code, unicode;
  } cases[] = {{0x41, 0x41}, {0xB1, 0xFF71}, {0x82A0, 0x3042}, {0x889F, 0x4E9C}, {0x8140, 0x3000},
               {0x8130, 0},  {0x1F, 0},      {0x82, 0},        {0x10000, 0}};
  for (auto& c : cases) EXPECT_EQ(plat::FontCodeToUnicode(c.code), c.unicode) << std::hex << c.code;
}

// ---- installed fonts ------------------------------------------------------

TEST(RealFont, WindowsFacesFallBackToIpaFonts) {
  // The name reported is that of the face really used, not the one asked for. The last row shows
  // that case is ignored in the request while the answer keeps the font's own spelling.
  struct {
    const char* face;
    const char* want;
  } cases[] = {{"ＭＳ 明朝", "IPAMincho"},        {"ＭＳ ゴシック", "IPAGothic"}, {"ＭＳ Ｐ明朝", "IPAPMincho"},
               {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"@ＭＳ 明朝", "IPAMincho"},    {"IPAGothic", "IPAGothic"},
               {"ipamincho", "IPAMincho"}};
  for (auto& c : cases) {
    FontPtr f(plat::FontCreate(MakeLogFont(30, c.face)));
    ASSERT_TRUE(f) << c.face;
    EXPECT_EQ(plat::FontFaceName(f.get()), c.want) << c.face;
  }
  // An unknown face with the Shift-JIS charset still gets a Japanese face.
  FontPtr f(plat::FontCreate(MakeLogFont(30, "存在しない書体")));
  ASSERT_TRUE(f);
  // Searching backwards from position 0 can only match at the very start, so this is a "starts
  // with" test.
  EXPECT_EQ(plat::FontFaceName(f.get()).rfind("IPA", 0), 0u) << plat::FontFaceName(f.get());
}

TEST(RealFont, IpaMinchoRendersJapaneseText) {
  FontPtr f(plat::FontCreate(MakeLogFont(30, "ＭＳ 明朝")));
  ASSERT_TRUE(f);
  plat::TextMetrics tm{};
  ASSERT_TRUE(plat::FontTextMetrics(f.get(), &tm));
  // The real font's ascent and descent depend on its design, so they are held to ranges; the
  // average width is exact, half of the size of 30.
  EXPECT_GE(tm.ascent, 22);
  EXPECT_LE(tm.ascent, 30);
  EXPECT_GE(tm.descent, 2);
  EXPECT_EQ(tm.aveCharWidth, 15);
  for (uint32_t code : {0x82A0u, 0x8ABFu, 0x41u}) {  // あ 漢 A
    SCOPED_TRACE(code);
    GlyphMetrics gm{};
    std::vector<uint8_t> gray = Outline(f.get(), code, plat::GGO_GRAY8_BITMAP, &gm);
    EXPECT_GT(gm.blackBoxX, 4u);
    EXPECT_GT(gm.blackBoxY, 4u);
    // The ink may be one pixel wider than its cell, 31 for a cell of 30 and 16 for one of 15,
    // which leaves room for antialiased edges.
    EXPECT_LE(gm.blackBoxX, code > 0xFF ? 31u : 16u);
    EXPECT_LE(gm.blackBoxY, 31u);
    EXPECT_LE(gm.originY, tm.ascent);
    EXPECT_EQ(gm.cellIncX, code > 0xFF ? 30 : 15);
    // Some pixel must be fully covered, which is 64 on this grey scale and not 255.
    EXPECT_EQ(*std::max_element(gray.begin(), gray.end()), 64);
    std::vector<uint8_t> mono = Outline(f.get(), code, plat::GGO_BITMAP, &gm);
    EXPECT_TRUE(std::any_of(mono.begin(), mono.end(), [](uint8_t b) { return b != 0; }));
  }
}

TEST(RealFont, BoldAndWidthChangeTheGlyphs) {
  plat::LogFont lf = MakeLogFont(30, "ＭＳ ゴシック");
  FontPtr normal(plat::FontCreate(lf));
  lf.weight = plat::FW_BOLD;
  FontPtr bold(plat::FontCreate(lf));
  // The weight goes back to normal first, so the wide font differs from the first one in width
  // alone.
  lf.weight = plat::FW_NORMAL;
  // Twice the usual average width of 15 for this size, so the glyph should come out about twice as
  // wide at the same height. The check asks for more than one and a half times, which leaves room
  // for rounding.
  lf.width = 30;
  FontPtr wide(plat::FontCreate(lf));
  ASSERT_TRUE(normal && bold && wide);
  GlyphMetrics n{}, b{}, w{};
  Outline(normal.get(), 0x8ABF, plat::GGO_GRAY8_BITMAP, &n);
  Outline(bold.get(), 0x8ABF, plat::GGO_GRAY8_BITMAP, &b);
  Outline(wide.get(), 0x8ABF, plat::GGO_GRAY8_BITMAP, &w);
  EXPECT_GT(b.blackBoxX, n.blackBoxX);
  EXPECT_GT(w.blackBoxX, n.blackBoxX * 3 / 2);
  EXPECT_EQ(w.blackBoxY, n.blackBoxY);
}

TEST(RealFont, Enumeration) {
  std::vector<plat::FontFamily> list = plat::FontEnumFamilies();
  // Returns a pointer into list, valid as long as the list is not changed, or null when the face
  // is not there. Names are compared as Shift-JIS bytes.
  auto find = [&](const std::string& sjis) -> const plat::FontFamily* {
    for (const auto& f : list)
      if (f.face == sjis) return &f;
    return nullptr;
  };
  const plat::FontFamily* m = find("IPAMincho");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->outline && m->japanese && m->fixedPitch && !m->vertical && !m->substitute);
  const plat::FontFamily* mv = find("@IPAMincho");
  ASSERT_TRUE(mv);
  EXPECT_TRUE(mv->vertical);
  const plat::FontFamily* jp = find(qztest::Sjis("IPA明朝"));
  ASSERT_TRUE(jp);
  EXPECT_TRUE(jp->japanese);
  // The Windows name is listed although another font stands in for it, and the substitute flag
  // tells the two kinds apart.
  const plat::FontFamily* ms = find(qztest::Sjis("ＭＳ 明朝"));
  ASSERT_TRUE(ms);
  EXPECT_TRUE(ms->substitute && ms->japanese && ms->fixedPitch);
  const plat::FontFamily* pm = find(qztest::Sjis("ＭＳ Ｐ明朝"));
  ASSERT_TRUE(pm);
  EXPECT_FALSE(pm->fixedPitch);
  const plat::FontFamily* dv = find("DejaVu Sans");
  // This font may not be installed, so it is only checked when found.
  if (dv) {
    EXPECT_FALSE(dv->japanese || dv->vertical);
  }
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](const plat::FontFamily& a, const plat::FontFamily& b) { return a.face < b.face; }));
  // In a sorted list equal names would be neighbours, so comparing each entry with the one before
  // finds every duplicate.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_NE(list[i - 1].face, list[i].face);
}

// While the fake is installed, the enumeration lists its three faces and none of the installed
// fonts.
TEST_F(FakeFontTest, EnumerationComesFromTheFake) {
  std::vector<plat::FontFamily> list = plat::FontEnumFamilies();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].face, "FakeMincho");
}

}  // namespace
