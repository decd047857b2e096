/*
 * Checks how message text becomes pixels, log records, notices and waits, by drawing short strings
 * into a small window and reading back what they left. Draw sends the text through the engine;
 * Pixels and Px then read the window's bitmap, Log its records, and Calls or Ticks hold what a
 * notify hook saw. The wait tests measure time with the platform's tick counter: a hook stores the
 * tick of a character notice and Run turns the ticks into differences. Hooks, speeds and the
 * frozen flag are engine globals, so a test that changes one midway must set it back before its
 * next step.
 */
#include "engine/msgglyph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "msg_fixture.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "support/testutil.h"

namespace enginetest {
namespace {

using engine::MessageCharRec;

// The record is 12 bytes, low byte first: code at 0, font size at 2, attributes at 4, x at 8 and y
// at 10. A negative x is stored in two's complement, so -3 becomes FD FF. The buffer starts as
// 0xEE, which shows that the gap byte at 3 is written as 0 and not left over.
TEST(MessageCharRecTest, FieldsAtTheirOffsets) {
  MessageCharRec r;
  r.code = 0x82A0;
  r.fontSize = 16;
  r.attr = 0x91FF0080u;
  r.x = -3;
  r.y = 0x1234;
  uint8_t b[12];
  std::memset(b, 0xEE, sizeof b);
  engine::MessageCharRecWrite(b, r);
  const uint8_t want[12] = {0xA0, 0x82, 16, 0, 0x80, 0x00, 0xFF, 0x91, 0xFD, 0xFF, 0x34, 0x12};
  EXPECT_EQ(std::memcmp(b, want, 12), 0);
  MessageCharRec back;
  engine::MessageCharRecRead(want, &back);
  EXPECT_EQ(back.code, 0x82A0);
  EXPECT_EQ(back.fontSize, 16);
  EXPECT_EQ(back.attr, 0x91FF0080u);
  EXPECT_EQ(back.x, -3);
  EXPECT_EQ(back.y, 0x1234);
}

// Class 1 is a half-width character, 2 half-width punctuation, 3 a double-byte character and 4
// double-byte punctuation. A lone '!' is an ordinary character, while a joined pair such as 0x213F
// falls in class 4.
TEST(MessageWaitTest, ClassesAndDelays) {
  const std::string s = qztest::Sjis("あ、");
  // The casts to uint8_t matter where char is signed: a lead byte of 0x82 would otherwise widen to
  // a negative int and spoil the code.
  const uint16_t a = static_cast<uint16_t>(uint8_t(s[0]) << 8 | uint8_t(s[1]));
  const uint16_t comma = static_cast<uint16_t>(uint8_t(s[2]) << 8 | uint8_t(s[3]));
  struct {
    uint16_t code;
    int32_t cls;
  } classes[] = {{'a', 1}, {'.', 2}, {',', 2}, {'!', 1}, {a, 3}, {comma, 4}, {0x213F, 4}, {0x3F3F, 4}};
  for (auto& c : classes) EXPECT_EQ(engine::MessageWaitClass(c.code), c.cls) << std::hex << c.code;
  struct {
    int32_t cls, speed, want;
  } delays[] = {{1, 0, 30}, {2, 0, 180}, {3, 0, 60}, {4, 0, 360}, {0, 0, 0},
                {1, 1, 30}, {2, 1, 30},  {3, 1, 60}, {4, 1, 60},  {0, 1, 0}};
  // With a base of 60, speed 0 halves half-width characters to 30 and stretches punctuation
  // sixfold, to 180 and 360. Speed 1 drops the stretch but keeps the halving. Class 0 gives no
  // delay at either speed.
  for (auto& d : delays) EXPECT_EQ(engine::MessageCharDelayOf(d.cls, 60, d.speed), d.want) << d.cls << " " << d.speed;
  struct {
    uint8_t flag;
    bool half;
    int32_t cls;
  } hooks[] = {{0, true, 1}, {0, false, 3}, {1, true, 2}, {1, false, 4}, {2, true, 0}, {7, false, 3}};
  // Flag 1 makes the hook's glyph wait like punctuation, flag 2 gives class 0 and so no delay, and
  // a value such as 7 falls back to the ordinary class for the width.
  for (auto& h : hooks) EXPECT_EQ(engine::MessageHookWaitClass(h.flag, h.half), h.cls);
}

// The bitmap a plain glyph with its drop shadow should leave.
std::vector<uint32_t> PlainExpect(int32_t bw, int32_t bh, uint32_t back, const uint8_t* cell, int32_t cw, int32_t ch,
                                  int32_t x, int32_t y, const gfx::ColorRef ramp[4], bool shadow, bool vertical) {
  std::vector<uint32_t> img(static_cast<size_t>(bw) * bh, back);
  // Rows are padded to whole bytes, so 4 and 8 columns both take (cw + 7) / 8 = 1 byte. The
  // leftmost pixel is the top bit, hence the 0x80 >> (gx % 8) in plot.
  const int32_t rowBytes = (cw + 7) / 8;
  auto plot = [&](int32_t dx, int32_t dy, int32_t step) {
    for (int32_t gy = 0; gy < ch; ++gy)
      for (int32_t gx = 0; gx < cw; ++gx)
        if (cell[gy * rowBytes + gx / 8] & (0x80 >> (gx % 8)))
          img[static_cast<size_t>(y + dy + gy) * bw + x + dx + gx] = gfx::ToRgb(ramp[step]).value;
  };
  if (shadow) {
    // Vertical text throws its shadow to the left, so the horizontal offsets change sign while the
    // downward one stays 1.
    const int32_t s = vertical ? -1 : 1;
    // A later plot overwrites an earlier one, so the order runs from the step nearest the back
    // colour to the text itself. With the text first, shadow pixels would eat into the glyph.
    plot(2 * s, 1, 3);
    plot(1 * s, 1, 3);
    plot(0, 1, 2);
    plot(1 * s, 0, 1);
  }
  plot(0, 0, 0);
  return img;
}

class MessageGlyphTest : public GlyphTest {};

TEST_F(MessageGlyphTest, PlainGlyphWithDropShadowPixelByPixel) {
  struct Case {
    uint32_t createFlags;
    bool shadow, vertical;
  } cases[] = {{0x10, true, false}, {0x4010, false, false}, {0x18, true, true}};
  for (const Case& k : cases) {
    engine::ResID id = MakeText(16, 16, k.createFlags);
    ASSERT_NE(id, 0u);
    engine::MessageWindow* w = Win(id);
    EXPECT_EQ(gfx::ToRgb(w->ramp[1]).value, 0xC0C0FFu);  // a quarter of the way to blue
    EXPECT_EQ(Draw(id, "A"), text_.c_str() + 1);
    const bool v = k.vertical;
    const uint8_t* cell = gfx::FntGetGlyph(gfx::FNT_GLYPH_MONO | (v ? gfx::FNT_GLYPH_VERTICAL : 0), 'A', f8_);
    ASSERT_NE(cell, nullptr);
    std::vector<uint8_t> copy(cell, cell + 8);
    // Horizontal: a 4 x 8 cell at the margin; vertical: 8 x 4 at the right edge.
    const int32_t cw = v ? 8 : 4, ch = v ? 4 : 8;
    // The 32 x 32 bitmap is the 16 x 16 text area with a margin of 8 on each side. Vertical text
    // starts at the right edge, so its 8-pixel-wide cell begins at 8 + 16 - 8 = 16.
    const int32_t x = v ? 8 + 16 - 8 : 8, y = 8;
    auto want = PlainExpect(32, 32, 0x0000FF, copy.data(), cw, ch, x, y, w->ramp, k.shadow, v);
    EXPECT_EQ(Pixels(id), want) << k.createFlags;
    engine::MessageDelete(0, id);
  }
}

TEST_F(MessageGlyphTest, SmoothGlyphThickenedIntoAlphaAndShadowPlanes) {
  engine::ResID id = MakeText(16, 16);
  ASSERT_EQ(engine::MessageTextAttrSet(0, 0, id, engine::MWF_SMOOTH | engine::MWF_SHADOW), 0u);
  engine::MessageWindow* w = Win(id);
  ASSERT_TRUE(w->flags & engine::MWF_ALPHAPLANE);
  ASSERT_TRUE(w->flags & engine::MWF_SHADOWPLANE);
  Draw(id, "B");
  Draw(id, "B");  // a second time: the font's cell is not thickened twice
  const uint8_t* cell = gfx::FntGetGlyph(gfx::FNT_GLYPH_GRAY, 'B', f8_);
  ASSERT_NE(cell, nullptr);
  std::vector<uint8_t> thick(cell, cell + 32);
  // Thickening adds the right-hand neighbour to a pixel and stops at 255, so 200 beside 100 gives
  // 255. The sums read the untouched cell, not the copy, or they would pile up along the row. The
  // last column has no neighbour in the cell and stays as it is.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x + 1 < 4; ++x)
      thick[y * 4 + x] = static_cast<uint8_t>(std::min(255, cell[y * 4 + x] + cell[y * 4 + x + 1]));
  uint8_t* a = gfx::MaskLock(&w->alpha);
  uint8_t* s = gfx::MaskLock(&w->shadowPlane);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      // The glyph fills a 4 x 8 cell at the margin (8, 8) and its shadow the same shape 2 pixels
      // right and down. Coverage lives in the two planes, which is why the bitmap can take flat
      // text colour over the whole cell.
      const bool in = x >= 8 && x < 12 && y >= 8 && y < 16;
      const bool inS = x >= 10 && x < 14 && y >= 10 && y < 18;
      EXPECT_EQ(a[y * w->alpha.stride + x], in ? thick[(y - 8) * 4 + x - 8] : 0) << x << "," << y;
      EXPECT_EQ(s[y * w->shadowPlane.stride + x], inS ? thick[(y - 10) * 4 + x - 10] : 0) << x << "," << y;
      // The cell's area of the bitmap takes the text colour.
      EXPECT_EQ(Px(id, x, y), in ? 0xFFFFFFu : 0x0000FFu) << x << "," << y;
    }
  gfx::MaskUnlock(&w->alpha);
  gfx::MaskUnlock(&w->shadowPlane);
}

TEST_F(MessageGlyphTest, GlyphOutsideTheSurfaceIsNotDrawn) {
  engine::ResID id = MakeText(16, 16);
  engine::MessageWindow* w = Win(id);
  const auto before = Pixels(id);
  engine::MessageDrawCtx c;
  c.w = w;
  c.font = f8_;
  c.cellW = 8;
  c.cellH = 8;
  std::copy(w->ramp, w->ramp + 4, c.ramp);
  engine::MessageGlyphDraw(c, 'A', 40, 0);   // right of the bitmap
  engine::MessageGlyphDraw(c, 'A', 0, -20);  // above it
  engine::MessageGlyphDraw(c, 'A', -9, 0);   // left, past the margin
  EXPECT_EQ(Pixels(id), before);
  // The same context does draw at a position inside, so the unchanged pixels above come from the
  // positions and not from a context that cannot draw.
  engine::MessageGlyphDraw(c, 'A', 0, 0);
  EXPECT_NE(Pixels(id), before);
}

TEST_F(MessageGlyphTest, BangPairIsTwoHalfGlyphsAndNotified) {
  engine::ResID id = MakeText(16, 16);
  // Geometry is packed into one decimal number so that a single comparison covers it. The lambda
  // captures nothing and therefore reports through the static Calls().
  engine::NotifyHook = [](plat::Hwnd, uint32_t, uint32_t code, intptr_t info) -> uint32_t {
    if (code == engine::NOTIFY_GLYPH) {
      auto* g = reinterpret_cast<engine::MessageGlyphInfo*>(info);
      Calls().push_back({g->code, code, g->width * 1000 + g->height * 10 + g->rowBytes});
    }
    if (code == engine::NOTIFY_CHAR) {
      auto* ci = reinterpret_cast<engine::MessageCharInfo*>(info);
      Calls().push_back(
          {static_cast<uint32_t>(ci->value), code, ci->x * 1000000 + ci->y * 10000 + ci->width * 100 + ci->height});
    }
    return 0;
  };
  Draw(id, "[+7][*9]!?");
  ASSERT_EQ(Calls().size(), 3u);
  EXPECT_EQ(Calls()[0].id, uint32_t('!'));
  // Each half is a 4 x 8 cell with one byte per row: 4000 + 80 + 1 = 4081. The pair gives two
  // glyph notices but a single character notice.
  EXPECT_EQ(Calls()[0].info, 4 * 1000 + 8 * 10 + 1);
  EXPECT_EQ(Calls()[1].id, uint32_t('?'));
  EXPECT_EQ(Calls()[2].code, engine::NOTIFY_CHAR);
  EXPECT_EQ(Calls()[2].id, 9u);
  EXPECT_EQ(Calls()[2].info, 8 * 1000000 + 8 * 10000 + 10 * 100 + 10);  // 8 x 8 grown by 2
  auto log = Log(id);
  // Two tag records, one record for the whole pair and the end mark. The tag numbers 7 and 9 sit
  // in the attribute under a set top bit. The end mark's x of 8 is the position after the pair,
  // counted without the margin.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].code, engine::MCR_CODE_GLYPHNOTIFY);
  EXPECT_EQ(log[0].attr, 0x80000007u);
  EXPECT_EQ(log[1].attr, 0x80000009u);
  EXPECT_EQ(log[2].code, 0x213F);
  EXPECT_EQ(log[2].attr, engine::MCR_HORIZONTAL);
  EXPECT_EQ(log[3].code, engine::MCR_CODE_END);
  EXPECT_EQ(log[3].x, 8);
  // '?' sits half a cell right of '!'.
  const uint8_t* q = gfx::FntGetGlyph(gfx::FNT_GLYPH_MONO, '?', f8_);
  ASSERT_NE(q, nullptr);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 4; ++x)
      if (q[y] & (0x80 >> x)) {
        // Column 12 is the margin of 8 plus the 4 columns of '!'.
        EXPECT_EQ(Px(id, 12 + x, 8 + y), 0xFFFFFFu);
      }
}

TEST_F(MessageGlyphTest, LogCapacityGrowsOnceThenStopsAtItsLimit) {
  engine::ResID id = engine::MessageCreate(0, 0x10, 0, engine::MSGKIND_MAIN, gfx::ColorRef(0xFFFFFF),
                                           gfx::ColorRef(0xFF0000), 0, 0, 640, 80, &font_, engine::MSG_NO_BACKPLATE);
  ASSERT_NE(id, 0u);
  engine::MessageWindow* w = Win(id);
  // One page is (640 / 16 * 2 + 2) * (80 / 16) * 2 = 82 * 5 * 2 = 820 records.
  EXPECT_EQ(w->logCapacity, 820u);
  engine::MessageDrawCtx c;
  c.w = w;
  c.logged = true;
  engine::MessageCharRec r;
  // Exactly 820 records fill the page without growing it; the next one triggers the growth, so the
  // boundary is tested from both sides.
  for (int i = 0; i < 820; ++i) engine::MessageLogPut(c, r);
  EXPECT_EQ(w->logCapacity, 820u);
  engine::MessageLogPut(c, r);
  EXPECT_EQ(w->logCapacity, 1640u);
  EXPECT_EQ(w->logCount, 821u);
  EXPECT_TRUE(w->flags & engine::MWF_LOGGROWN);
  // It grows no further than its limit; then records are dropped, one box.
  engine::SysFlags = engine::SYSF_DEBUG;
  // With 821 records already in, this loop offers 821 more than the limit can hold. The count must
  // stop at the capacity, and the many dropped records must still raise just one box.
  for (uint32_t i = 0; i < 820 * engine::kMessageLogMaxPages; ++i) engine::MessageLogPut(c, r);
  EXPECT_EQ(w->logCapacity, 820u * engine::kMessageLogMaxPages);
  EXPECT_EQ(w->logCount, w->logCapacity);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 1u);
  engine::MessageClear(0, id, nullptr);
  EXPECT_EQ(w->logCapacity, 820u);
  EXPECT_EQ(w->logCount, 0u);
}

// Ticks of each NOTIFY_CHAR.
std::vector<uint32_t>& Ticks() {
  // A static shared by the hooks, which are plain functions and cannot carry state of their own.
  // It outlives a test, so it has to be cleared before each measurement.
  static std::vector<uint32_t> t;
  return t;
}
// The notice comes before the character's own wait, so that wait shows up as the gap to the next
// entry.
uint32_t TickRecorder(plat::Hwnd, uint32_t, uint32_t code, intptr_t) {
  if (code == engine::NOTIFY_CHAR) Ticks().push_back(plat::TickCount());
  return 0;
}
// Clicks at the first character.
uint32_t ClickAtFirst(plat::Hwnd, uint32_t, uint32_t code, intptr_t) {
  if (code == engine::NOTIFY_CHAR) {
    // Ticks is empty at the first character alone, so later characters add no click that could
    // blur the result.
    if (Ticks().empty()) engine::ClickPut(engine::MOUSE_LEFT);
    Ticks().push_back(plat::TickCount());
  }
  return 0;
}

// Measures waits in a shown window; a hidden one would not wait at all and every difference would
// be 0.
class MessageWaitRunTest : public GlyphTest {
 protected:
  void SetUp() override {
    GlyphTest::SetUp();
    Ticks().clear();
    id_ = MakeText(48, 16);
    engine::MessageShow(0, id_);
  }
  // Tick differences between the characters and from the last to the end.
  std::vector<uint32_t> Run(const char* utf8, engine::NotifyProc hook = TickRecorder) {
    // Returns one number more than there are characters, the last being the time from the final
    // notice to the return of Draw. Ticks is not cleared here, so a test that calls this twice
    // must clear it in between, or old ticks would be measured against the new start.
    engine::NotifyHook = hook;
    const uint32_t start = plat::TickCount();
    Draw(id_, "[*1]" + qztest::Sjis(utf8), 1);
    std::vector<uint32_t> d;
    uint32_t prev = start;
    for (uint32_t t : Ticks()) {
      d.push_back(t - prev);
      prev = t;
    }
    d.push_back(plat::TickCount() - prev);
    return d;
  }
  engine::ResID id_ = 0;
};

// あ waits 60, the comma 60 * 6 = 360, and the last character adds no wait before the end.
TEST_F(MessageWaitRunTest, SlowSpeedWaitsByClass) { EXPECT_EQ(Run("あ、い"), (std::vector<uint32_t>{0, 60, 360, 0})); }

TEST_F(MessageWaitRunTest, FastSpeedHalvesHalfWidth) {
  engine::MessageSpeed = 1;
  engine::MessageCharDelay = 16;
  // Speed 1 has no stretch for punctuation, so 'a' and '.' both wait 16 / 2 = 8.
  EXPECT_EQ(Run("a.b"), (std::vector<uint32_t>{0, 8, 8, 0}));
}

TEST_F(MessageWaitRunTest, NoWaitSpeedHiddenWindowAndSectionsDoNotWait) {
  engine::MessageSpeed = 2;
  EXPECT_EQ(Run("あい"), (std::vector<uint32_t>{0, 0, 0}));
  engine::MessageSpeed = 0;
  Ticks().clear();
  // Inside the section neither あ nor い waits, so う follows at once; う itself lies after [Se] and
  // waits 60 before え. The speed had to go back to 0 first, since speed 2 would hide the
  // difference.
  EXPECT_EQ(Run("[Ss]あい[Se]うえ"), (std::vector<uint32_t>{0, 0, 0, 60, 0}));
  Ticks().clear();
  engine::ScreenFrozen = 1;
  EXPECT_EQ(Run("あい"), (std::vector<uint32_t>{0, 0, 0}));
  engine::ScreenFrozen = 0;
  Ticks().clear();
  engine::MessageHide(0, id_);
  EXPECT_EQ(Run("あい"), (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(MessageWaitRunTest, ClickFinishesTheTextAndIsConsumed) {
  engine::InputSkipEnable = 1;
  // The click arrives during the first notice and cancels the remaining waits. The cleared flag
  // below shows that the text used it up, so it cannot also answer a later prompt.
  EXPECT_EQ(Run("あいう", ClickAtFirst), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(engine::LClickFlag.load(), 0);
}

TEST_F(MessageWaitRunTest, SkipPointerFinishesWithoutSkipCheck) {
  int32_t skip = 1;
  // The window keeps the address, not the value, so the variable must outlive the drawing.
  engine::MessageSkipPtrSet(0, id_, &skip);
  engine::InputSkipEnable = 1;
  auto clickEach = [](plat::Hwnd, uint32_t, uint32_t code, intptr_t) -> uint32_t {
    if (code == engine::NOTIFY_CHAR) {
      engine::ClickPut(engine::MOUSE_LEFT);
      Ticks().push_back(plat::TickCount());
    }
    return 0;
  };
  // A nonzero skip value ends the waits by itself, and [L50] does not bring them back. The clicks
  // put at each character are left unread.
  EXPECT_EQ(Run("あいう[L50]え", clickEach), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(engine::LClickFlag.load(), 1);  // never read by SkipCheck
}

TEST_F(MessageWaitRunTest, ClickWaitTagThenTypesAgain) {
  engine::InputSkipEnable = 1;
  // Clicked through あいう, [W500] times out, えお type out again.
  EXPECT_EQ(Run("あいう[W500]えお", ClickAtFirst), (std::vector<uint32_t>{0, 0, 0, 500, 60, 0}));
}

TEST_F(MessageWaitRunTest, OverrideWaitsPerWidth) {
  // あ waits the full 100 and the half-width 'a' half of it, 50. The bare [L] returns to the
  // default waits, under which the last character adds none.
  EXPECT_EQ(Run("[L100]あa[L]い"), (std::vector<uint32_t>{0, 100, 50, 0}));
}

TEST_F(MessageWaitRunTest, WaitTagsBringWaitsBackInATextDrawnWithoutAnimation) {
  engine::NotifyHook = TickRecorder;
  const uint32_t start = plat::TickCount();
  // The final 0 turns the animation off, which is why Run, with its fixed 1, is not used here.
  Draw(id_, "[*1]" + qztest::Sjis("あ[L]いう"), 0);
  ASSERT_EQ(Ticks().size(), 3u);
  EXPECT_EQ(Ticks()[0] - start, 0u);
  EXPECT_EQ(Ticks()[1] - Ticks()[0], 0u);   // あ finishes at once
  EXPECT_EQ(Ticks()[2] - Ticks()[1], 60u);  // after [L], い waits again
  EXPECT_EQ(plat::TickCount() - Ticks()[2], 0u);
}

TEST_F(MessageWaitRunTest, OverrideAlsoWaitsAfterNoWaitHookGlyphs) {
  auto noWaitGlyph = [](plat::Hwnd, uint32_t, uint32_t code, intptr_t info) -> uint32_t {
    if (code == engine::NOTIFY_TAG_DRAW) {
      // Flag 2 gives wait class 0, so under the default waits the glyph costs no time; an [L100]
      // override ignores that. Returning 1 accepts the tag.
      reinterpret_cast<engine::MessageTagInfo*>(info)->flag = 2;  // "no wait"
      return 1;
    }
    if (code == engine::NOTIFY_CHAR) Ticks().push_back(plat::TickCount());
    return 0;
  };
  // The override waits after the last character too.
  EXPECT_EQ(Run("[L100][&1]あ", noWaitGlyph), (std::vector<uint32_t>{0, 100, 100}));
  Ticks().clear();
  EXPECT_EQ(Run("[&1]あ", noWaitGlyph), (std::vector<uint32_t>{0, 0, 0}));  // default waits: none
}

TEST_F(MessageGlyphTest, RedrawFromTheLogRepeatsTheText) {
  engine::ResID id = MakeText(48, 24);
  engine::MessageRubyFontSet(id, f4_);
  // A line break, a colour change and its reset, ruby and a font switch: each is drawing state
  // that the log must carry for the redraw to match.
  Draw(id, qztest::Sjis("\nAb[C0,255,0]あ[C]c[Rxy/z][F16]D"));
  const auto drawn = Pixels(id);
  engine::MessageWindow* w = Win(id);
  // Erasing wipes the pixels but keeps the log, whereas clearing the window would empty it as
  // well.
  engine::MessageErase(0, w, nullptr);
  EXPECT_NE(Pixels(id), drawn);
  engine::MessageLogDraw(0, id, w->log, w->logCount);
  {
    const auto again = Pixels(id);
    for (size_t i = 0; i < again.size(); ++i)
      if (again[i] != drawn[i])
        ADD_FAILURE() << i % 64 << "," << i / 64 << " " << std::hex << again[i] << " " << drawn[i];
  }
  // A count past the block's end reads no further than the block.
  engine::MessageErase(0, w, nullptr);
  engine::MessageLogDraw(0, id, w->log, 0xFFFFFFFFu);
  EXPECT_EQ(Pixels(id), drawn);
  // Nothing for a missing id, block or count.
  engine::MessageErase(0, w, nullptr);
  const auto blank = Pixels(id);
  engine::MessageLogDraw(0, 0, w->log, w->logCount);
  engine::MessageLogDraw(0, id, 0, w->logCount);
  engine::MessageLogDraw(0, id, w->log, 0);
  EXPECT_EQ(Pixels(id), blank);
}

TEST_F(MessageGlyphTest, VerticalRecordsRedrawVerticallyInAHorizontalWindow) {
  engine::ResID id = MakeText(32, 32, 0x18);
  Draw(id, qztest::Sjis("あい"));
  const auto drawn = Pixels(id);
  engine::MessageWindow* w = Win(id);
  const uint32_t n = w->logCount;
  // Records are 12 bytes each. The copy is needed because changing the direction starts a new
  // page, and the records are wanted after that.
  plat::MemHandle copy = plat::MemAlloc(plat::MEM_MOVEABLE, n * 12);
  std::memcpy(plat::MemLock(copy), plat::MemLock(w->log), n * 12);
  plat::MemUnlock(copy);
  plat::MemUnlock(w->log);
  engine::MessageVerticalSet(0, id, 0);  // renews the page
  EXPECT_FALSE(w->flags & engine::MWF_VERTICAL);
  EXPECT_NE(Pixels(id), drawn);
  // The direction comes from the records and not from the window, so the text turns out vertical
  // again although the window is now horizontal.
  engine::MessageLogDraw(0, id, copy, n);
  EXPECT_EQ(Pixels(id), drawn);
  plat::MemFree(copy);
}

TEST_F(MessageGlyphTest, AttributeChangeRedrawsThroughTheHook) {
  engine::ResID id = MakeText(48, 16);
  Draw(id, "Ab");
  const auto plain = Pixels(id);
  // Each change redraws the text from the log; after going smooth and back, the plain pixels must
  // return exactly.
  engine::MessageTextAttrSet(0, 0, id, engine::MWF_SMOOTH);
  engine::MessageTextAttrSet(0, 0, id, 0);
  EXPECT_EQ(Pixels(id), plain);
}

TEST_F(MessageGlyphTest, PresentedCharactersReachTheStage) {
  engine::ResID id = MakeText(32, 16);
  engine::MessageShow(0, id);
  const uint8_t* cell = gfx::FntGetGlyph(gfx::FNT_GLYPH_MONO, 'A', f8_);
  ASSERT_NE(cell, nullptr);
  // Finds the first set pixel of 'A'. The break leaves the inner loop alone, so gx below 0 also
  // serves as the outer loop's condition.
  int32_t gx = -1, gy = -1;
  for (int32_t y = 0; y < 8 && gx < 0; ++y)
    for (int32_t x = 0; x < 4; ++x)
      if (cell[y] & (0x80 >> x)) {
        gx = x;
        gy = y;
        break;
      }
  ASSERT_GE(gx, 0);
  Win(id)->x = 0;
  text_ = "A";
  engine::MessageTextDraw(0, id, Win(id)->flags, 0, 0, 8, 8, text_.c_str(), nullptr, 0, 0, 1);
  EXPECT_NE(Pixel(gx, gy), 0xFFFFFFu);  // drawn, not yet shown
  text_ = "A";
  // The same call as before except for the next-to-last argument, so that argument alone brings
  // the character to the stage.
  engine::MessageTextDraw(0, id, Win(id)->flags, 0, 0, 8, 8, text_.c_str(), nullptr, 0, 1, 1);
  EXPECT_EQ(Pixel(gx, gy), 0xFFFFFFu);
}

TEST_F(MessageGlyphTest, BusyDrawingLeavesTheGlyphOutButLogsIt) {
  engine::ResID id = MakeText(32, 16);
  plat::Mutex* m = engine::MessageDrawMutex.exchange(nullptr);  // every wait on it times out
  const auto before = Pixels(id);
  Draw(id, "AB");
  EXPECT_EQ(Pixels(id), before);
  // Both characters and the end mark are logged although nothing was drawn, so a later redraw can
  // still bring them out.
  EXPECT_EQ(Log(id).size(), 3u);
  // The mutex is global and must go back, or later drawing would time out too. EXPECT checks do
  // not leave the function, so this line is reached even when one fails.
  engine::MessageDrawMutex.store(m);
}

TEST_F(MessageGlyphTest, CharNotifyPointsAtTheCell) {
  engine::ResID id = MakeText(32, 16);
  static engine::MessageCharInfo got;
  engine::NotifyHook = [](plat::Hwnd, uint32_t, uint32_t code, intptr_t info) -> uint32_t {
    if (code == engine::NOTIFY_CHAR) got = *reinterpret_cast<engine::MessageCharInfo*>(info);
    return 0;
  };
  Draw(id, "a[*3]b");
  engine::MessageWindow* w = Win(id);
  EXPECT_EQ(got.value, 3);
  // The margin of 8 plus the 4 columns of 'a'. The size below is the 4 x 8 cell grown by 2 for the
  // drop shadow, giving 6 x 10.
  EXPECT_EQ(got.x, 12);
  EXPECT_EQ(got.y, 8);
  EXPECT_EQ(got.width, 6);
  EXPECT_EQ(got.height, 10);
  EXPECT_EQ(got.flags, w->flags & 0xD8);
  EXPECT_EQ(got.shadowPixel, nullptr);
  gfx::BmpPixels px(&w->bitmap);
  // Row 8, column 12, at 3 bytes per pixel.
  EXPECT_EQ(got.pixel, px.data() + 8 * w->bitmap.stride + 12 * 3);
}

}  // namespace
}  // namespace enginetest
