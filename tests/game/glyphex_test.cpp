// The game glyphs: [&n] draws a 30-pixel cell of a FONTEX picture made here
// into the message window, and the [+n] filter swaps or scrambles a glyph's
// pixels.
#include "game/core/glyphex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "decor_fixture.h"
#include "engine/debuglog.h"
#include "game/core/gamecore.h"
#include "gfx/glyph.h"

namespace gametest {
namespace {

using namespace game;

// Cell k of the test pictures: key green in its first 10 columns, else a
// colour of the cell and the row.
constexpr uint32_t CellColor(int32_t k, int32_t y) {
  return 0x200000u * (k + 1) | static_cast<uint32_t>(y) << 8 | 0x7u;
}

class GlyphExTest : public DecorTest {
 protected:
  void SetUp() override {
    DecorTest::SetUp();
    Put("FONTEX.BMP",
        enginetest::Bmp24(90, 30, [](int32_t x, int32_t y) { return x % 30 < 10 ? 0x00FF00u : CellColor(x / 30, y); }));
    Put("FONTEX2.BMP", enginetest::Bmp24(60, 30, [](int32_t x, int32_t y) { return CellColor(x / 30 + 5, y); }));
  }
  void TearDown() override {
    for (auto* id : {&ExtGlyphPicture, &ExtGlyphPicture2})
      if (engine::ResID p = id->exchange(0)) engine::BitmapUnref(p);
    GameSessionReset();
    GlyphShuffleReset();
    DecorTest::TearDown();
  }
  void Load(bool keyed, bool masked) {
    if (keyed) {
      ExtGlyphPicture = engine::BitmapLoad(0, engine::BFL_QUIET, 0, engine::MANAGE_GAME, "FONTEX", 0);
      ExtGlyphCells = 3;
    }
    if (masked) {
      ExtGlyphPicture2 = engine::BitmapLoad(0, engine::BFL_QUIET, 0, engine::MANAGE_GAME, "FONTEX2", 1);
      ExtGlyphCells2 = 2;
    }
  }
  // A plain window of the 8-pixel font, wide enough for a few cells.
  engine::ResID Window(uint32_t flags = 0x10) { return MakeText(200, 40, flags); }
  static int32_t Alpha(gfx::MaskPlane* m, int32_t x, int32_t y) {
    const uint8_t* p = gfx::MaskLock(m);
    if (!p) return -1;
    const int32_t v = p[static_cast<size_t>(y) * m->stride + static_cast<size_t>(x)];
    gfx::MaskUnlock(m);
    return v;
  }
  static std::vector<engine::MessageCharRec> TextRecords(engine::ResID id) {
    std::vector<engine::MessageCharRec> v;
    engine::MessageWindow* w = engine::MessageSlotGet(id);
    for (const auto& r : Records(w->log, w->logCount))
      if (!(r.attr & engine::MCR_CONTROL)) v.push_back(r);
    return v;
  }
};

TEST_F(GlyphExTest, TagDrawsTheCellWithTheKeyLeftOut) {
  Load(true, false);
  const struct {
    const char* text;
    int32_t cell;
  } cases[] = {{"[&1]", 1}, {"[&0]", 0}, {"[&7]", 2}};  // beyond the last: the last cell
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const engine::ResID id = Window();
    const uint32_t back = Px(id, 8 + 2, 8 + 2);
    Draw(id, c.text);
    // The cell sits at the text origin (bitmap margin 8).
    EXPECT_EQ(Px(id, 8 + 3, 8 + 4), back);  // key colour: not drawn
    for (int32_t y : {0, 13, 29}) EXPECT_EQ(Px(id, 8 + 15, 8 + y), CellColor(c.cell, y));
    EXPECT_EQ(Px(id, 8 + 29, 8 + 29), CellColor(c.cell, 29));
    engine::MessageDelete(0, id);
  }
}

TEST_F(GlyphExTest, SmoothWindowsTakeTheMaskedPictureAndFallBackToTheKeyedOne) {
  Load(true, true);
  const engine::ResID id = Window(0x10 | engine::MWF_SMOOTH);
  engine::MessageTextAttrSet(0, 0, id, engine::MWF_SMOOTH);
  Draw(id, "[&1]");
  engine::MessageWindow* w = engine::MessageSlotGet(id);
  ASSERT_TRUE(w->flags & engine::MWF_SMOOTH);
  EXPECT_EQ(Px(id, 8 + 3, 8 + 4), CellColor(6, 4));  // FONTEX2 cell 1, fully opaque mask
  EXPECT_EQ(Alpha(&w->alpha, 8 + 3, 8 + 4), 255);
  engine::MessageDelete(0, id);
  // Without FONTEX2 the keyed picture gives the alpha from its key.
  if (engine::ResID p = ExtGlyphPicture2.exchange(0)) engine::BitmapUnref(p);
  ExtGlyphCells2 = 0;
  const engine::ResID id2 = Window();
  engine::MessageTextAttrSet(0, 0, id2, engine::MWF_SMOOTH);
  Draw(id2, "[&2]");
  engine::MessageWindow* w2 = engine::MessageSlotGet(id2);
  EXPECT_EQ(Alpha(&w2->alpha, 8 + 3, 8 + 4), 0);     // key
  EXPECT_EQ(Alpha(&w2->alpha, 8 + 20, 8 + 4), 255);  // ink
  EXPECT_EQ(Px(id2, 8 + 20, 8 + 4), CellColor(2, 4));
}

TEST_F(GlyphExTest, WithoutPicturesTheTagStillTakesItsPlace) {
  const engine::ResID id = Window();
  const uint32_t back = Px(id, 8 + 15, 8 + 5);
  Draw(id, "[&1]A");
  EXPECT_EQ(Px(id, 8 + 15, 8 + 5), back);
  const auto recs = TextRecords(id);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_TRUE(recs[0].attr & engine::MCR_HOOKDRAW);
  EXPECT_EQ(recs[0].code, 1);
  EXPECT_GT(recs[1].x, recs[0].x);  // "A" after the glyph's cell
}

TEST_F(GlyphExTest, APlusValueReachesTheFilterWhileTheTextIsDrawn) {
  const engine::ResID plain = Window(), swapped = Window(), scrambled = Window();
  Draw(plain, "AB");
  Draw(swapped, "[+0]AB");
  Draw(scrambled, "[+255]AB");
  const auto p = Pixels(plain), q = Pixels(swapped), r = Pixels(scrambled);
  EXPECT_NE(p, q);
  EXPECT_NE(p, r);
  EXPECT_NE(q, r);
  // Swapping twice gives the glyph back: [+0] on a swapped glyph is the plain one.
  std::vector<uint8_t> g = {0x80, 0x0F, 0x24, 0x11};
  const std::vector<uint8_t> orig = g;
  auto gi = engine::MessageGlyphInfo{0, 8, 4, 1, 0x41, gfx::FNT_GLYPH_MONO, g.data()};
  GlyphFilter(0, &gi);
  EXPECT_NE(g, orig);
  GlyphFilter(0, &gi);
  EXPECT_EQ(g, orig);
}

// ---- the filter ---------------------------------------------------------------

engine::MessageGlyphInfo Info(int16_t value, uint16_t w, uint16_t h, uint16_t pitch, uint32_t format,
                              std::vector<uint8_t>& bits) {
  return engine::MessageGlyphInfo{value, w, h, pitch, 0x82A0, format, bits.data()};
}

TEST_F(GlyphExTest, ValueZeroSwapsRowPairsAndNeighbours) {
  // Mono: 3 rows of 4 bytes; the odd last row stays.
  std::vector<uint8_t> mono = {0x80, 0x01, 0xAA, 0x0F, 0x40, 0x02, 0x55, 0xF0, 0x12, 0x34, 0x56, 0x78};
  auto mi = Info(0, 32, 3, 4, gfx::FNT_GLYPH_MONO, mono);
  GlyphFilter(0, &mi);
  const std::vector<uint8_t> wantMono = {0x80, 0x01, 0xAA, 0xF0, 0x40, 0x02, 0x55, 0x0F, 0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(mono, wantMono);
  // Gray: 3 x 2, odd width: [a b; c d] -> [d c; b a], last column 0.
  std::vector<uint8_t> gray = {1, 2, 3, 4, 5, 6};
  auto gi = Info(-4, 3, 2, 3, gfx::FNT_GLYPH_GRAY, gray);
  GlyphFilter(0, &gi);
  EXPECT_EQ(gray, (std::vector<uint8_t>{5, 4, 0, 2, 1, 0}));
  // Other formats and no info are left alone.
  std::vector<uint8_t> other = {1, 2, 3, 4};
  auto oi = Info(0, 2, 2, 2, 4, other);
  GlyphFilter(0, &oi);
  GlyphFilter(0, nullptr);
  EXPECT_EQ(other, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(GlyphExTest, PositiveValuesScrambleTheSameWayForOneSizeAndStrength) {
  std::vector<uint8_t> a(30 * 30), b(30 * 30);
  std::iota(a.begin(), a.end(), 0);
  b = a;
  const std::vector<uint8_t> orig = a;
  auto ai = Info(255, 30, 30, 30, gfx::FNT_GLYPH_GRAY, a);
  auto bi = Info(255, 30, 30, 30, gfx::FNT_GLYPH_GRAY, b);
  GlyphFilter(0, &ai);
  GlyphFilter(0, &bi);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, orig);
  std::vector<uint8_t> sorted = a;
  std::vector<uint8_t> want = orig;
  std::sort(sorted.begin(), sorted.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);  // a permutation of the pixels
  // The full shuffle moves (almost) every pixel.
  size_t moved = 0;
  for (size_t i = 0; i < a.size(); ++i) moved += a[i] != orig[i];
  EXPECT_GT(moved, a.size() * 9 / 10);
  // Strength 1 on fewer than 510 pixels exchanges nothing.
  std::vector<uint8_t> c(20 * 20, 0);
  std::iota(c.begin(), c.end(), 0);
  const std::vector<uint8_t> corig = c;
  auto ci = Info(1, 20, 20, 20, gfx::FNT_GLYPH_GRAY, c);
  GlyphFilter(0, &ci);
  EXPECT_EQ(c, corig);
  // Mono glyphs keep their ink count.
  std::vector<uint8_t> m(4 * 16, 0);
  for (size_t i = 0; i < m.size(); i += 3) m[i] = 0xC3;
  auto count = [](const std::vector<uint8_t>& v) {
    int n = 0;
    for (uint8_t x : v) n += __builtin_popcount(x);
    return n;
  };
  const int inkBefore = count(m);
  auto mi = Info(128, 32, 16, 4, gfx::FNT_GLYPH_MONO, m);
  GlyphFilter(0, &mi);
  EXPECT_EQ(count(m), inkBefore);
}

// The scene thread and the quiz's typing worker filter glyphs of two sizes
// at once, so the one kept permutation is replaced again and again: each
// glyph still comes out a permutation of its own pixels.
TEST_F(GlyphExTest, TwoThreadsScrambleGlyphsOfTwoSizesAtOnce) {
  struct Size {
    uint16_t w, h;
  };
  std::atomic<int> ready{0};
  auto run = [&ready](Size sz, std::vector<uint8_t>* first, int* bad) {
    std::vector<uint8_t> orig(size_t{sz.w} * sz.h);
    std::iota(orig.begin(), orig.end(), 0);
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();  // both at once
    for (int i = 0; i < 3000; ++i) {
      std::vector<uint8_t> g = orig;
      auto info = Info(255, sz.w, sz.h, sz.w, gfx::FNT_GLYPH_GRAY, g);
      GlyphFilter(0, &info);
      std::vector<uint8_t> sorted = g;
      std::sort(sorted.begin(), sorted.end());
      *bad += sorted != orig;
      if (first->empty()) *first = g;
    }
  };
  std::vector<uint8_t> a, b;
  int badA = 0, badB = 0;
  std::thread worker(run, Size{16, 16}, &a, &badA);
  run(Size{12, 10}, &b, &badB);
  worker.join();
  EXPECT_EQ(badA, 0);
  EXPECT_EQ(badB, 0);
  EXPECT_EQ(a.size(), 256u);
  EXPECT_EQ(b.size(), 120u);
}

TEST_F(GlyphExTest, ShufflePrepareOfNoPixelsIsTheIdentity) {
  for (uint32_t n : {0u, 1u}) {
    GlyphShufflePrepare(0, n, 255);
    GlyphShufflePrepare(0, n, 100);
    if (n == 1) {
      ASSERT_TRUE(GlyphShuffle.block);
      EXPECT_EQ(GlyphShuffle.block[0], 0);
    }
  }
  GlyphShufflePrepare(0, 600, 100);
  std::set<int32_t> seen(GlyphShuffle.block.get(), GlyphShuffle.block.get() + 600);
  EXPECT_EQ(seen.size(), 600u);
  const int32_t* kept = GlyphShuffle.block.get();
  GlyphShufflePrepare(0, 600, 100);
  EXPECT_EQ(GlyphShuffle.block.get(), kept);  // reused
}

}  // namespace
}  // namespace gametest
