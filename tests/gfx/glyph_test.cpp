// Glyph fonts, cells, placement and rotation on the fake rasteriser, the text
// drawer, the cell routines, and a smoke test on IPA Mincho.
#include "gfx/glyph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gfx/blend_tables.h"
#include "platform/font.h"
#include "platform/headless/font_fake.h"
#include "support/logfont.h"
#include "support/testutil.h"

namespace {

using namespace gfx;
using plat::headless::FontFakeLevel;
using plat::headless::FontFakeShapeOf;

using qztest::MakeLogFont;

// A font record that is released and deleted at the end of scope.
struct FontHolder {
  GlyphFont* font = nullptr;
  ~FontHolder() { FntDelete(font); }
};

constexpr int32_t kSize = 20;   // em 20, half width 10
constexpr int32_t kCellH = 24;  // taller than the em, to keep width and height apart
constexpr int32_t kAscent = plat::headless::FontFakeAscent(kSize);

// The value of horizontal cell pixel (cx, cy) as the fake draws it: the
// gray value (0..255), or for mono 1 / 0.
int HValue(uint32_t code, bool gray, int32_t cx, int32_t cy) {
  auto s = FontFakeShapeOf(code, kSize, kSize / 2);
  int32_t gx = cx - s.originX, gy = cy - (kAscent - s.originY);
  if (gx < 0 || gy < 0 || gx >= s.boxW || gy >= s.boxH) return 0;
  uint8_t level = FontFakeLevel(code, gx, gy);
  return gray ? FntGrayTable[level] : (level >= 32 ? 1 : 0);
}

// The whole expected cell in its memory layout.
std::vector<uint8_t> ExpectedCell(uint32_t code, uint32_t format) {
  bool gray = (format & FNT_GLYPH_DEPTH) == FNT_GLYPH_GRAY;
  bool vert = (format & FNT_GLYPH_VERTICAL) != 0;
  int32_t w = code > 0xFF ? kSize : kSize / 2;
  int32_t cw = vert ? kCellH : w, ch = vert ? w : kCellH;
  size_t pitch = gray ? cw : (cw + 7) / 8;
  std::vector<uint8_t> cell(pitch * ch, 0);
  for (int32_t r = 0; r < ch; ++r)
    for (int32_t c = 0; c < cw; ++c) {
      // A vertical cell is the horizontal one turned clockwise.
      int v = vert ? HValue(code, gray, r, kCellH - 1 - c) : HValue(code, gray, c, r);
      if (gray)
        cell[r * pitch + c] = static_cast<uint8_t>(v);
      else if (v)
        cell[r * pitch + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
    }
  return cell;
}

class GlyphTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::headless::FontFakeInstall(); }
  void TearDown() override { plat::headless::FontFakeRemove(); }

  static void Make(FontHolder& h, uint32_t flags, int32_t size = kSize, int32_t cellH = kCellH) {
    plat::LogFont lf = MakeLogFont(size, "Fake");
    ASSERT_EQ(FntCreate(0, &h.font, flags, &lf, size, cellH), 1);
  }
};

TEST_F(GlyphTest, SetupNormalisesFlagsAndSizes) {
  struct Case {
    uint32_t flags;
    uint32_t wantFlags;  // without FNT_READY / FNT_OWN_HFONT
    uint32_t sbCell, dbCell;
  } cases[] = {
      {0, 0, 0, 0},
      {FNT_GLYPH_GRAY, 0, 0, 0},
      {FNT_GLYPH_VERTICAL, 0, 0, 0},
      {FNT_GLYPH_CACHE, 0, 0, 0},
      {FNT_GLYPH_GRAY | FNT_GLYPH_CACHE, 0x108, 15 * 30, 30 * 30},
      {FNT_GLYPH_GRAY | FNT_GLYPH_CACHE | FNT_GLYPH_VERTICAL, 0x308, 15 * 30, 30 * 30},
      {FNT_GLYPH_MONO | FNT_GLYPH_CACHE, 0x101, 2 * 30, 4 * 30},
      {FNT_GLYPH_MONO | FNT_GLYPH_CACHE | FNT_GLYPH_VERTICAL, 0x301, 4 * 15, 4 * 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    FontHolder h;
    Make(h, c.flags, 30, 30);
    GlyphFont* f = h.font;
    EXPECT_EQ(f->flags & ~(FNT_READY | FNT_OWN_HFONT), c.wantFlags);
    EXPECT_TRUE(f->flags & FNT_READY);
    EXPECT_TRUE(f->flags & FNT_OWN_HFONT);
    EXPECT_EQ(f->cacheFormat, c.wantFlags & 0x20F);
    EXPECT_EQ(f->sbWidth, 15);
    EXPECT_EQ(f->dbWidth, 30);
    EXPECT_EQ(f->sbRowBytes, 2u);
    EXPECT_EQ(f->dbRowBytes, 4u);
    EXPECT_EQ(f->cellRowBytes, 4u);
    EXPECT_EQ(f->sbCellBytes, c.sbCell);
    EXPECT_EQ(f->dbCellBytes, c.dbCell);
    EXPECT_EQ(f->sbAreaOffset, c.dbCell * 11340);
    EXPECT_EQ(f->cacheBytes, c.dbCell * 11340 + c.sbCell * 224);
    EXPECT_EQ(f->cache != nullptr, (c.wantFlags & FNT_GLYPH_CACHE) != 0);
    ASSERT_TRUE(f->gdi);
    EXPECT_EQ(f->gdi->ascent, 30 - 3);
    EXPECT_EQ(f->gdi->cellSize, 30u * 30u);
    EXPECT_STREQ(f->gdi->faceName, "Fake");
  }
}

TEST_F(GlyphTest, SetupRefusesAndReleasesEverything) {
  GlyphFont rec{};
  EXPECT_EQ(FntSetup(0, &rec, 0, nullptr, "x", 30, 30), 0);
  EXPECT_EQ(rec.flags, 0u);
  EXPECT_EQ(rec.mutex, nullptr);
  EXPECT_EQ(rec.gdi, nullptr);

  // A failed create frees a record of its own and clears the slot...
  plat::LogFont lf = MakeLogFont(30, "Fake");
  GlyphFont* slot = nullptr;
  EXPECT_EQ(FntCreate(0, &slot, 0, &lf, 0, 30), 0);
  EXPECT_EQ(slot, nullptr);
  // ...but keeps a reused record in place, released, so pointers to it stay safe.
  FontHolder h;
  Make(h, 0, 30, 30);
  GlyphFont* before = h.font;
  EXPECT_EQ(FntCreate(0, &h.font, 0, &lf, 30, 0), 0);
  EXPECT_EQ(h.font, before);
  EXPECT_EQ(h.font->flags, 0u);
  EXPECT_EQ(FntGetGlyph(FNT_GLYPH_MONO, 'A', h.font), nullptr);
  EXPECT_EQ(FntLock(h.font), plat::WAIT_TIMEOUT);
  // And it can be made again in place.
  EXPECT_EQ(FntCreate(0, &h.font, 0, &lf, 30, 30), 1);
  EXPECT_EQ(h.font, before);

  // A cache whose size does not fit 32 bits is refused, not allocated short.
  plat::LogFont big = MakeLogFont(4096, "Fake");
  GlyphFont* huge = nullptr;
  EXPECT_EQ(FntCreate(0, &huge, FNT_GLYPH_CACHE | FNT_GLYPH_GRAY, &big, 4096, 4096), 0);
  EXPECT_EQ(huge, nullptr);
}

TEST(GlyphCode, CacheIndex) {
  struct {
    uint32_t code;
    int32_t index;
    bool db;
  } cases[] = {{0x20, 0, false},     {0x41, 33, false},     {0xFF, 223, false},
               {0x82A0, 285, true},  {0x8140, 0, true},     {0x9FFC, 30 * 189 + 188, true},
               {0xE040, 5859, true}, {0xFCFC, 11339, true}, {0x8130, -1, false},
               {0x1F, -1, false},    {0xA040, -1, false},   {0x81FD, -1, false},
               {0xFD40, -1, false},  {0x10041, -1, false}};
  for (auto& c : cases) {
    bool db = !c.db;
    EXPECT_EQ(FntGlyphCacheIndex(c.code, &db), c.index) << std::hex << c.code;
    EXPECT_EQ(db, c.db) << std::hex << c.code;
  }
}

TEST(GlyphCode, GrayTable) {
  EXPECT_EQ(FntGrayTable[0], 0);
  EXPECT_EQ(FntGrayTable[1], 3);
  EXPECT_EQ(FntGrayTable[32], 127);
  EXPECT_EQ(FntGrayTable[63], 251);
  EXPECT_EQ(FntGrayTable[64], 255);
  EXPECT_EQ(FntGrayTable[200], 255);
}

// Placement, clipping and rotation of every form against the fake's pattern.
TEST_F(GlyphTest, CellsPlaceClipAndTurnGlyphs) {
  FontHolder h;
  Make(h, 0);
  // 'A' fits, 'D' starts left of the cell, '~' overflows every side, 0x8130
  // is a double-byte-wide code that is not a character, 0x8140 is empty.
  const uint32_t codes[] = {'A', 'D', 'O', '~', 0x82A0, 0x889F, 0x8ABF, 0x8130, 0x8140, 0x20};
  const uint32_t formats[] = {FNT_GLYPH_MONO, FNT_GLYPH_GRAY, FNT_GLYPH_MONO | FNT_GLYPH_VERTICAL,
                              FNT_GLYPH_GRAY | FNT_GLYPH_VERTICAL};
  for (uint32_t format : formats)
    for (uint32_t code : codes) {
      SCOPED_TRACE(::testing::Message() << "format " << format << " code " << std::hex << code);
      std::vector<uint8_t> want = ExpectedCell(code, format);
      const uint8_t* cell = FntGetGlyph(format, code, h.font);
      ASSERT_NE(cell, nullptr);
      ASSERT_EQ(std::vector<uint8_t>(cell, cell + want.size()), want);
    }
  EXPECT_EQ(FntGetGlyph(4, 'A', h.font), nullptr);
  EXPECT_EQ(FntGetGlyph(0, 'A', h.font), nullptr);
}

TEST_F(GlyphTest, GlyphToCellClipsNotShifts) {
  // A 3 x 2 gray glyph at x = -1 loses its first column.
  const uint8_t bits[8] = {10, 20, 30, 0, 40, 50, 64, 0};
  uint8_t cell[4 * 3] = {};
  FntGlyphToCell(FNT_GLYPH_GRAY, cell, 4, 3, 4, bits, -1, 1, 3, 2);
  const uint8_t want[12] = {0, 0, 0, 0, FntGrayTable[20], FntGrayTable[30], 0, 0, FntGrayTable[50], 255, 0, 0};
  EXPECT_EQ(0, std::memcmp(cell, want, sizeof cell));
  // Entirely outside: nothing.
  uint8_t none[12] = {};
  FntGlyphToCell(FNT_GLYPH_GRAY, none, 4, 3, 4, bits, 4, 0, 3, 2);
  FntGlyphToCell(FNT_GLYPH_GRAY, none, 4, 3, 4, bits, -3, 0, 3, 2);
  FntGlyphToCellVert(FNT_GLYPH_GRAY, none, 4, 3, 4, bits, 0, 4, 3, 2);
  FntGlyphToCellVert(FNT_GLYPH_GRAY, none, 4, 3, 4, bits, 3, 0, 3, 2);
  for (uint8_t v : none) EXPECT_EQ(v, 0);
  // Vertical: glyph (gx, gy) to row x + gx, column cellW - 1 - y - gy.
  uint8_t vcell[4 * 3] = {};
  FntGlyphToCellVert(FNT_GLYPH_GRAY, vcell, 4, 3, 4, bits, 0, 0, 3, 2);
  EXPECT_EQ(vcell[0 * 4 + 3], FntGrayTable[10]);
  EXPECT_EQ(vcell[0 * 4 + 2], FntGrayTable[40]);
  EXPECT_EQ(vcell[2 * 4 + 3], FntGrayTable[30]);
  EXPECT_EQ(vcell[2 * 4 + 2], 255);
  // Mono rows of the glyph are padded to 32 bits; bits are ORed in.
  const uint8_t mono[8] = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
  uint8_t mcell[2 * 2] = {0x01, 0, 0, 0};
  FntGlyphToCell(FNT_GLYPH_MONO, mcell, 16, 2, 2, mono, 7, 0, 3, 2);
  EXPECT_EQ(mcell[0], 0x01);
  EXPECT_EQ(mcell[1], 0x40);
  EXPECT_EQ(mcell[2], 0x00);
  EXPECT_EQ(mcell[3], 0x80);
}

TEST_F(GlyphTest, CacheKeepsCellsOfItsFormat) {
  FontHolder h;
  Make(h, FNT_GLYPH_GRAY | FNT_GLYPH_CACHE);
  GlyphFont* f = h.font;
  const uint8_t* a = FntGetGlyph(FNT_GLYPH_GRAY, 0x82A0, f);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, f->cache);
  EXPECT_EQ(f->dbIndex[285], 0);
  EXPECT_EQ(f->dbCached, 1u);
  const uint8_t* b = FntGetGlyph(FNT_GLYPH_GRAY, 'A', f);
  EXPECT_EQ(b, f->cache + f->sbAreaOffset);
  EXPECT_EQ(f->sbCached, 1u);
  const uint8_t* c = FntGetGlyph(FNT_GLYPH_GRAY, 0x889F, f);
  EXPECT_EQ(c, f->cache + f->dbCellBytes);
  // A second request is a lookup.
  EXPECT_EQ(FntGetGlyph(FNT_GLYPH_GRAY, 0x82A0, f), a);
  EXPECT_EQ(f->dbCached, 2u);
  std::vector<uint8_t> want = ExpectedCell(0x82A0, FNT_GLYPH_GRAY);
  EXPECT_EQ(std::vector<uint8_t>(a, a + want.size()), want);
  // Another format, or a code without an index, is rendered into the work cell.
  EXPECT_EQ(FntGetGlyph(FNT_GLYPH_MONO, 0x82A0, f), f->gdi->cellBuffer);
  EXPECT_EQ(FntGetGlyph(FNT_GLYPH_GRAY, 0x8130, f), f->gdi->cellBuffer);
  EXPECT_EQ(f->dbCached, 2u);
  EXPECT_EQ(std::vector<uint8_t>(a, a + want.size()), want);
}

TEST_F(GlyphTest, VerticalCacheHoldsTurnedCells) {
  FontHolder h;
  Make(h, FNT_GLYPH_MONO | FNT_GLYPH_CACHE | FNT_GLYPH_VERTICAL);
  uint32_t format = FNT_GLYPH_MONO | FNT_GLYPH_VERTICAL;
  const uint8_t* a = FntGetGlyph(format, 0x889F, h.font);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, h.font->cache);
  std::vector<uint8_t> want = ExpectedCell(0x889F, format);
  EXPECT_EQ(want.size(), h.font->dbCellBytes);
  EXPECT_EQ(std::vector<uint8_t>(a, a + want.size()), want);
  EXPECT_EQ(FntGetGlyph(format, 0x889F, h.font), a);
}

TEST_F(GlyphTest, BusyFontGivesNoGlyphAtOnce) {
  FontHolder h;
  Make(h, 0);
  std::atomic<int> stage{0};
  std::thread holder([&] {
    uint32_t r = FntLock(h.font);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    FntUnlock(h.font, r);
    stage = 3;
  });
  while (stage != 1) std::this_thread::yield();
  EXPECT_EQ(FntGetGlyph(FNT_GLYPH_MONO, 'A', h.font), nullptr);
  stage = 2;
  holder.join();
  EXPECT_NE(FntGetGlyph(FNT_GLYPH_MONO, 'A', h.font), nullptr);
  // The lock is re-entrant for its holder.
  uint32_t r = FntLock(h.font);
  EXPECT_EQ(r, plat::WAIT_OBJECT_0);
  EXPECT_NE(FntGetGlyph(FNT_GLYPH_MONO, 'A', h.font), nullptr);
  FntUnlock(h.font, r);
  FntUnlock(h.font, plat::WAIT_TIMEOUT);  // does nothing
}

// Release waits a bounded time for a thread that still uses a cell; then it
// reports the time-out and frees nothing under the reader.
TEST_F(GlyphTest, ReleaseTimesOutAndLeavesTheFontInUse) {
  FontHolder h;
  Make(h, 0);
  std::atomic<int> stage{0};
  std::atomic<bool> released{false};
  volatile uint8_t sum = 0;
  std::thread user([&] {
    uint32_t r = FntLock(h.font);
    const uint8_t* cell = FntGetGlyph(FNT_GLYPH_GRAY, 0x889F, h.font);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    // Until the release has given up (it has returned: whatever it would
    // free is freed by then): the cell must still be there.
    while (!released) std::this_thread::yield();
    EXPECT_NE(cell, nullptr);
    for (int i = 0; cell && i < kSize * kCellH; ++i) sum = static_cast<uint8_t>(sum + cell[i]);
    FntUnlock(h.font, r);
  });
  while (stage != 1) std::this_thread::yield();
  int first = -1;
  std::thread releaser([&] {
    first = FntRelease(h.font);
    released = true;
  });
  stage = 2;
  releaser.join();
  EXPECT_EQ(first, 0);  // timed out
  EXPECT_NE(h.font->flags & FNT_READY, 0u);
  EXPECT_NE(h.font->mutex, nullptr);
  user.join();
  EXPECT_EQ(FntRelease(h.font), 1);
  EXPECT_EQ(h.font->flags, 0u);
  EXPECT_EQ(h.font->gdi, nullptr);
  EXPECT_EQ(h.font->mutex, nullptr);
}

// ---- FntDrawText24 -----------------------------------------------------------

struct Picture {
  int32_t w, h, pitch;
  std::vector<uint8_t> px;
  Picture(int32_t w_, int32_t h_) : w(w_), h(h_), pitch(w_ * 3 + 4), px(static_cast<size_t>(pitch) * h_, 0x55) {}
};

constexpr ColorRef kInk = ColorRef(0x00332211);  // red 0x11, green 0x22, blue 0x33

// Plots the expected mono cell of a code at (x, y).
void ExpectGlyphAt(Picture& pic, uint32_t code, int32_t x, int32_t y) {
  std::vector<uint8_t> cell = ExpectedCell(code, FNT_GLYPH_MONO);
  int32_t w = code > 0xFF ? kSize : kSize / 2;
  size_t rb = (w + 7) / 8;
  for (int32_t r = 0; r < kCellH; ++r)
    for (int32_t c = 0; c < w; ++c)
      if (cell[r * rb + c / 8] & (0x80 >> (c % 8))) {
        uint8_t* p = &pic.px[static_cast<size_t>(y + r) * pic.pitch + (x + c) * 3];
        p[0] = 0x33;
        p[1] = 0x22;
        p[2] = 0x11;
      }
}

class DrawTextTest : public GlyphTest {
 protected:
  void SetUp() override {
    GlyphTest::SetUp();
    Make(font_, 0);
  }
  int32_t Draw(Picture& pic, const std::vector<char>& text, FntPoint* pos, const FntRect* clip) {
    return FntDrawText24(pic.px.data(), pic.pitch, pic.w, pic.h, pos, text.data(), kInk, 0, clip, font_.font);
  }
  FontHolder font_;
};

std::vector<char> Text(const std::string& s) { return std::vector<char>(s.begin(), s.end() + 1); }

TEST_F(DrawTextTest, NewLinesAndControls) {
  Picture pic(64, 80), want(64, 80);
  FntPoint pos{};
  EXPECT_EQ(Draw(pic, Text("A\r\nB"), nullptr, nullptr), 4);
  ExpectGlyphAt(want, 'A', 0, 0);
  ExpectGlyphAt(want, 'B', 0, kCellH);
  EXPECT_EQ(pic.px, want.px);

  struct Case {
    std::string text;
    int32_t consumed, endX, endY;
  } cases[] = {
      {"A\n\rB", 4, 10, 24},   // LF CR is one new line
      {"A\r\rB", 4, 10, 48},   // CR CR two
      {"A\x01\tB", 4, 30, 0},  // controls are skipped
      {"A B", 3, 40, 0},       // a space advances
      {"\x81\x40"
       "A",
       3, 40, 0},  // so does the full-width space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Picture p(64, 80);
    pos = {10, 0};
    EXPECT_EQ(Draw(p, Text(c.text), &pos, nullptr), c.consumed);
    EXPECT_EQ(pos.x, c.endX);
    EXPECT_EQ(pos.y, c.endY);
  }
}

TEST_F(DrawTextTest, WrapsAtTheClipAndStopsAtItsBottom) {
  Picture pic(100, 80), want(100, 80);
  FntRect clip{5, 2, 50, 2 + 2 * kCellH + 5};  // two lines, two full-width cells each
  std::string s =
      "\x82\xA0\x88\x9F\x8A\xBF"
      "AB\x82\xA0";
  EXPECT_EQ(Draw(pic, Text(s), nullptr, &clip), 8);
  ExpectGlyphAt(want, 0x82A0, 5, 2);
  ExpectGlyphAt(want, 0x889F, 25, 2);
  ExpectGlyphAt(want, 0x8ABF, 5, 2 + kCellH);
  ExpectGlyphAt(want, 'A', 25, 2 + kCellH);
  ExpectGlyphAt(want, 'B', 35, 2 + kCellH);
  EXPECT_EQ(pic.px, want.px);
}

TEST_F(DrawTextTest, LeadByteBeforeTheTerminatorEndsTheText) {
  Picture pic(64, 40), want(64, 40);
  std::vector<char> text = {'A', '\x82', '\0'};  // exactly this long: nothing past it is read
  FntPoint pos{0, 0};
  EXPECT_EQ(Draw(pic, text, &pos, nullptr), 1);
  EXPECT_EQ(pos.x, 10);
  ExpectGlyphAt(want, 'A', 0, 0);
  EXPECT_EQ(pic.px, want.px);
}

TEST_F(DrawTextTest, NeverDrawsOutsideTheClip) {
  Picture pic(64, 60), want(64, 60);
  FntRect clip{0, 0, 15, 60};  // narrower than a full-width cell
  EXPECT_EQ(Draw(pic,
                 Text("\x88\x9F"
                      "A\x88\x9F"),
                 nullptr, &clip),
            5);
  ExpectGlyphAt(want, 'A', 0, 0);
  EXPECT_EQ(pic.px, want.px);
  // A start outside the clip, or a clip outside the picture, draws nothing.
  FntPoint out{15, 0};
  EXPECT_EQ(Draw(pic, Text("A"), &out, &clip), 0);
  FntRect away{70, 0, 90, 40};
  EXPECT_EQ(Draw(pic, Text("A"), nullptr, &away), 0);
  // A line taller than the clip draws nothing.
  FntRect flat{0, 0, 64, kCellH - 1};
  EXPECT_EQ(Draw(pic, Text("A"), nullptr, &flat), 0);
  EXPECT_EQ(pic.px, want.px);
}

TEST_F(DrawTextTest, OnlyForFontsWithoutGrayCells) {
  FontHolder gray;
  Make(gray, FNT_GLYPH_GRAY | FNT_GLYPH_CACHE);
  Picture pic(64, 40);
  std::vector<char> t = Text("A");
  EXPECT_EQ(FntDrawText24(pic.px.data(), pic.pitch, pic.w, pic.h, nullptr, t.data(), kInk, 0, nullptr, gray.font), 0);
  FontHolder mono;
  Make(mono, FNT_GLYPH_MONO | FNT_GLYPH_CACHE);
  EXPECT_EQ(FntDrawText24(pic.px.data(), pic.pitch, pic.w, pic.h, nullptr, t.data(), kInk, 0, nullptr, mono.font), 1);
}

// ---- cell routines -------------------------------------------------------------

TEST(CellRoutines, ParamSwapRestores) {
  FntCellParamSet(100, 1, 2, 3, 4);
  uint32_t block[6] = {200, 50, 5, 6, 7, 8};
  FntCellParamSwap(block);
  const FntCellParams& p = FntCellParamsGet();
  EXPECT_EQ(p.pitch24, 200u);
  EXPECT_EQ(p.planePitch, 50u);
  EXPECT_EQ(p.sbWidth, 5u);
  EXPECT_EQ(p.dbHeight, 8u);
  EXPECT_EQ(block[0], 100u);
  EXPECT_EQ(block[1], 50u);
  EXPECT_EQ(block[2], 1u);
  EXPECT_EQ(block[5], 4u);
  FntCellParamSwap(block);
  EXPECT_EQ(p.pitch24, 100u);
  EXPECT_EQ(p.sbWidth, 1u);
  EXPECT_EQ(p.dbHeight, 4u);
  EXPECT_EQ(p.planePitch, 50u);
  FntCellParamSet(10, 1, 1, 1, 1);
  EXPECT_EQ(p.planePitch, 50u);
}

TEST(CellRoutines, PlotAndFill24) {
  // SB cells 10 x 2 (two row bytes), DB cells 3 x 1; pitch 40.
  FntCellParamSet(40, 10, 2, 3, 1);
  std::vector<uint8_t> dst(120, 0);
  const uint8_t cell[4] = {0x80, 0x60, 0x00, 0x00};  // (0,0), (9,0) and bit 10 in the row padding
  FntPlotMonoSB(dst.data(), cell, MakeRgb(1, 2, 3));
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(dst[1], 2);
  EXPECT_EQ(dst[2], 1);
  EXPECT_EQ(dst[27], 3);
  EXPECT_EQ(dst[3], 0);
  EXPECT_EQ(dst[30], 0) << "bit 10 lies in the row padding";
  EXPECT_EQ(dst[40], 0);
  std::vector<uint8_t> fill(160, 0);
  FntFillCellDB(fill.data(), MakeRgb(9, 8, 7));
  EXPECT_EQ(fill[0], 7);
  EXPECT_EQ(fill[8], 9);
  EXPECT_EQ(fill[9], 0);
  EXPECT_EQ(fill[40], 0);
  FntFillCellSB(fill.data() + 40, MakeRgb(0, 0, 1));
  EXPECT_EQ(fill[40 + 27], 1);
  EXPECT_EQ(fill[40 + 30], 0);
}

TEST(CellRoutines, PlaneOperations) {
  // 8-bit cells: SB 2 x 2, DB 3 x 1; plane pitch 4.
  uint32_t block[6] = {0, 4, 2, 2, 3, 1};
  FntCellParamSwap(block);
  const uint8_t cell[4] = {200, 100, 255, 255};
  struct Case {
    void (*fn)(uint8_t*, const uint8_t*);
    uint8_t want[8];
  } cases[] = {
      {FntCopyCellSB, {200, 100, 9, 9, 255, 255, 9, 9}},  {FntHalfCellSB, {100, 50, 9, 9, 127, 127, 9, 9}},
      {FntMaxCellSB, {200, 100, 9, 9, 255, 255, 9, 9}},   {FntCopyCellDB, {200, 100, 255, 9, 150, 150, 9, 9}},
      {FntHalfCellDB, {100, 50, 127, 9, 150, 150, 9, 9}}, {FntAddCellDB, {209, 109, 255, 9, 150, 150, 9, 9}},
  };
  for (auto& c : cases) {
    uint8_t plane[8] = {9, 9, 9, 9, 150, 150, 9, 9};
    c.fn(plane, cell);
    EXPECT_EQ(0, std::memcmp(plane, c.want, 8)) << (&c - cases);
  }
  FntCellParamSwap(block);
}

TEST(CellRoutines, SmearBothWays) {
  FntCellParamSet(0, 3, 2, 4, 1);
  uint8_t sb[6] = {10, 20, 250, 1, 2, 3};
  FntSmearCellSB(sb);
  const uint8_t sbWant[6] = {30, 255, 250, 3, 5, 3};
  EXPECT_EQ(0, std::memcmp(sb, sbWant, 6));
  uint8_t db[4] = {10, 20, 30, 240};
  FntSmearCellDB(db);
  const uint8_t dbWant[4] = {30, 50, 255, 240};
  EXPECT_EQ(0, std::memcmp(db, dbWant, 4));
  uint8_t left[6] = {10, 20, 250, 1, 2, 3};
  FntSmearLeftCellSB(left);
  const uint8_t leftWant[6] = {10, 30, 255, 1, 3, 5};
  EXPECT_EQ(0, std::memcmp(left, leftWant, 6));
  uint8_t leftDb[4] = {10, 20, 30, 240};
  FntSmearLeftCellDB(leftDb);
  const uint8_t leftDbWant[4] = {10, 30, 50, 255};
  EXPECT_EQ(0, std::memcmp(leftDb, leftDbWant, 4));
}

TEST(CellRoutines, PlotGrayBetweenTwoColours) {
  FntCellParamSet(12, 2, 1, 2, 1);
  const uint8_t cell[2] = {128, 0};
  Rgb c1 = MakeRgb(255, 0, 255), c2 = MakeRgb(0, 255, 100);
  uint8_t sb[6] = {7, 7, 7, 7, 7, 7};
  FntPlotGraySB(sb, cell, c1, c2);
  // d = Mul[m][c1] + Mul[255 - m][c2], channels blue, green, red.
  EXPECT_EQ(sb[0], BlendMulTable[128][255] + BlendMulTable[127][100]);
  EXPECT_EQ(sb[1], BlendMulTable[127][255]);
  EXPECT_EQ(sb[2], 128);
  EXPECT_EQ(sb[3], 7) << "m = 0 is skipped";
  uint8_t db[6] = {7, 7, 7, 7, 7, 7};
  FntPlotGrayDB(db, cell, c1, c2);
  EXPECT_EQ(db[3], 100);
  EXPECT_EQ(db[4], 255);
  EXPECT_EQ(db[5], 0);
}

TEST(BlendTables, Multiply) {
  EXPECT_EQ(BlendMulTable[128][128], 64);
  EXPECT_EQ(BlendMulTable[255][200], 200);
  EXPECT_EQ(BlendMulTable[0][255], 0);
  EXPECT_EQ(BlendMulTable[128][255], 128);
  EXPECT_EQ(BlendMulTable[127][255], 127);
  EXPECT_EQ(BlendMulTable[254][254], 253);
  for (int a = 0; a < 256; a += 17)
    for (int b = 0; b < 256; b += 13) ASSERT_EQ(BlendMulTable[a][b], a * b / 255);
}

// ---- IPA Mincho ----------------------------------------------------------------

std::vector<uint8_t> Copy(const uint8_t* p, size_t n) {
  return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

TEST(RealGlyphs, IpaMinchoCellsAndVerticalTurn) {
  plat::headless::FontFakeRemove();
  FontHolder plain, at;
  plat::LogFont lf = MakeLogFont(30, "ＭＳ 明朝");
  ASSERT_EQ(FntCreate(0, &plain.font, 0, &lf, 30, 30), 1);
  EXPECT_EQ(plat::FontFaceName(plain.font->gdi->font), "IPAMincho");
  EXPECT_GE(plain.font->gdi->ascent, 22);
  EXPECT_LE(plain.font->gdi->ascent, 30);
  lf = MakeLogFont(30, "@ＭＳ 明朝");
  ASSERT_EQ(FntCreate(0, &at.font, 0, &lf, 30, 30), 1);

  for (uint32_t code : {0x82A0u, 0x8ABFu, 0x41u}) {  // あ 漢 A
    SCOPED_TRACE(code);
    int32_t w = code > 0xFF ? 30 : 15;
    size_t n = static_cast<size_t>(w) * 30;
    std::vector<uint8_t> h = Copy(FntGetGlyph(FNT_GLYPH_GRAY, code, plain.font), n);
    ASSERT_EQ(h.size(), n);
    int inked = 0;
    for (uint8_t v : h) inked += v > 128;
    EXPECT_GT(inked, 20);
    std::vector<uint8_t> v = Copy(FntGetGlyph(FNT_GLYPH_GRAY | FNT_GLYPH_VERTICAL, code, plain.font), n);
    ASSERT_EQ(v.size(), n);
    // Vertical cell (30 wide, w high) is the horizontal one turned clockwise.
    for (int32_t r = 0; r < w; ++r)
      for (int32_t c = 0; c < 30; ++c) ASSERT_EQ(v[r * 30 + c], h[(29 - c) * w + r]) << r << "," << c;
    // The '@' face turns full-width glyphs back the other way, so its vertical
    // cells stand upright; half-width ones lie along the line.
    std::vector<uint8_t> av = Copy(FntGetGlyph(FNT_GLYPH_GRAY | FNT_GLYPH_VERTICAL, code, at.font), n);
    EXPECT_EQ(av, code > 0xFF ? h : v);
    // The 1-bit form has ink too.
    std::vector<uint8_t> m = Copy(FntGetGlyph(FNT_GLYPH_MONO, code, plain.font), static_cast<size_t>((w + 7) / 8) * 30);
    EXPECT_TRUE(std::any_of(m.begin(), m.end(), [](uint8_t b) { return b != 0; }));
  }
}

TEST(RealGlyphs, DrawText24WithIpaGothic) {
  FontHolder f;
  plat::LogFont lf = MakeLogFont(16, "ＭＳ ゴシック");
  ASSERT_EQ(FntCreate(0, &f.font, 0, &lf, 16, 16), 1);
  Picture pic(100, 20);
  std::string s = qztest::Sjis("あ漢A");
  std::vector<char> t(s.begin(), s.end() + 1);
  FntPoint pos{0, 0};
  EXPECT_EQ(FntDrawText24(pic.px.data(), pic.pitch, pic.w, pic.h, &pos, t.data(), kInk, 0, nullptr, f.font), 5);
  EXPECT_EQ(pos.x, 40);
  int inked = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 40; ++x) inked += pic.px[y * pic.pitch + x * 3] == 0x33;
  EXPECT_GT(inked, 30);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 40; x < 100; ++x) ASSERT_EQ(pic.px[y * pic.pitch + x * 3], 0x55);
}

}  // namespace
