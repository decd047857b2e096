// The screen-effect commands, run from compiled scenarios over a real stage
// and screen surface drawing to a headless window on the manual clock:
// freezes and transitions, the colour filter, flash, quake, the fade through
// a colour, wipe masks defined and loaded from pictures, colour tables from
// ramps, ".ACT" files and palettes, and transform layers from ".TRF" files.
#include "exec/screencmd.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/error.h"
#include "engine/arcsearch.h"
#include "engine/freeze.h"
#include "engine/restable.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "exec_fixture.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/canvas.h"
#include "platform/canvas_headless.h"
#include "support/canvas_read.h"
#include "support/gameconfig.h"

namespace extest {
namespace {

constexpr plat::Hwnd kWnd = 7;
// Both sides are small so that tests can read single pixels of many frames. They are also
// exclusive bounds: x runs 0..63 and y runs 0..47.
constexpr int32_t kW = 64, kH = 48;
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;  // 0x00RRGGBB

// These texts are UTF-8 here, while the recorded boxes hold the system's own bytes, so they go
// through Sjis() in SiteBoxes before they are compared.
const char* const kRange = "与えられた数値が範囲外です。";
const char* const kCount = "パラメータの数が不正です。";
const char* const kBadParam = "パラメータが不正です。";
const char* const kNoData = "指定されたデータが読み込めませんでした。";

using Frames = std::vector<std::vector<uint8_t>>;
using qztest::FrameBits;

// A bottom-up BMP file: 8 bits with a palette and index(x, y), or 24 and 32
// bits from rgb(x, y) (0x00RRGGBB).
template <typename Fn>
std::vector<uint8_t> Bmp(int32_t bpp, int32_t w, int32_t h, const std::vector<uint32_t>& palette, Fn value) {
  const uint32_t bytes = static_cast<uint32_t>(bpp / 8);
  // Rows are padded up to a multiple of four bytes: 5 pixels at 8 bits give (5 + 3) & ~3 = 8, and
  // 2 pixels at 24 bits give (6 + 3) & ~3 = 8.
  const uint32_t stride = (static_cast<uint32_t>(w) * bytes + 3) & ~3u;
  // The 54 bytes are the 14-byte file header and the 40-byte info header. The pixels follow the
  // palette, so 256 colours put them at 54 + 1024 = 1078, and an empty palette at 54.
  const uint32_t off = 54 + 4 * static_cast<uint32_t>(palette.size());
  std::vector<uint8_t> f(off + stride * h, 0);
  f[0] = 'B';
  f[1] = 'M';
  base::Put32(f, 2, static_cast<uint32_t>(f.size()));
  base::Put32(f, 10, off);
  base::Put32(f, 14, 40);
  base::Put32(f, 18, static_cast<uint32_t>(w));
  base::Put32(f, 22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bpp);
  base::Put32(f, 46, static_cast<uint32_t>(palette.size()));
  // A value 0x00RRGGBB stored low byte first gives blue, green, red, zero, which is the order of a
  // BMP palette entry.
  for (size_t i = 0; i < palette.size(); ++i) base::Put32(f, 54 + 4 * i, palette[i]);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = value(x, y);
      // Row 0 of the caller is the top row, but the file is stored bottom-up, so row y lands at h
      // - 1 - y. With h = 3, y = 0 goes to the third stored row.
      uint8_t* p = f.data() + off + static_cast<size_t>(h - 1 - y) * stride + x * bytes;
      // The low byte goes first: one index byte at 8 bits; blue, green, red at 24 bits; and the
      // same plus a zero byte at 32 bits.
      for (uint32_t k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
    }
  return f;
}

// A ".TRF" image: u32 width, u32 height, then (source x, source y) u16 pairs.
template <typename Fn>
std::vector<uint8_t> Trf(uint32_t w, uint32_t h, Fn src) {
  // Eight header bytes and four per cell, so a 64 x 48 map takes 8 + 4 * 3072 = 12296 bytes.
  std::vector<uint8_t> f(8 + 4 * static_cast<size_t>(w) * h);
  base::Put32(f, 0, w);
  base::Put32(f, 4, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The callback gets a destination pixel and returns the source pixel to show there. A mirror
      // therefore returns kW - 1 - x for x.
      auto [sx, sy] = src(x, y);
      uint8_t* p = f.data() + 8 + 4 * (static_cast<size_t>(y) * w + x);
      p[0] = static_cast<uint8_t>(sx);
      p[1] = static_cast<uint8_t>(sx >> 8);
      p[2] = static_cast<uint8_t>(sy);
      p[3] = static_cast<uint8_t>(sy >> 8);
    }
  return f;
}

// Each test gets its own stage with a full-size blue box as background, a screen surface and the
// screen effects. Body() wraps scenario lines in a small program, runs it and takes a snapshot
// just before the run's clean-up. BodyFrames() and BodyPresents() read that snapshot, while
// FrameBits() called after Body() also holds whatever the clean-up drew.
class ScreenCmdTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    SetStageSize(kW, kH);
    ASSERT_NE(gfx::StageCreate(kWnd, gfx::STAGE_CREATE_FILL, 24, 0, 0, kW, kH, nullptr, 0, &stage_), nullptr);
    gfx::SprtLayersInit(heads_, engine::kSprtLayerCount);
    gfx::SprtInitBox(&base_, kBlue, 0, 0, kW, kH, 24);
    // The background goes in right behind the head of layer 1, below the layer 3 that AddBox uses,
    // so the test boxes cover it.
    gfx::SprtInsertAfter(0, &stage_, heads_, &heads_[1], &base_);
    engine::ObjStageSet(&stage_, heads_);
    engine::ObjTablesInit();
    ASSERT_TRUE(plat::CanvasResize(kWnd, kW, kH));
    ASSERT_EQ(gfx::ScrnCreate(kWnd, 0, 0, kW, kH, 24, &surface_), 1);
    engine::SysScreen = &surface_;
    // The mutex is created before the screen effects start, and TearDown destroys it after they
    // are freed, so it exists for their whole lifetime.
    engine::SprtFxGraphicMutex = plat::MutexCreate();
    int32_t site = 0;
    ASSERT_EQ(engine::ScreenEffectsInit(&site), 1);
    engine::DrawRect = {0, 0, kW, kH};
    ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC"));
    engine::ObjGraphicLooseSet("Q:\\GRAPHIC");
    // The stage is drawn once here, so its picture already holds the blue background when the
    // first command runs. The records are cleared afterwards, which keeps this set-up out of the
    // tests' counts.
    gfx::StageUpdate(1, &stage_, nullptr, heads_);
    // Tests look at the first frame of a run as well as later ones, so many frames must be kept.
    // TearDown sets the limit to 8.
    plat::headless::CanvasFramesKeep(2000);
    plat::headless::CanvasRecordsClear();
    exec::TransformStateReset();
  }
  void TearDown() override {
    exec::TransformFree();
    engine::ScreenEffectsFree();
    engine::ObjTablesInit();
    // The nodes are linked into the layer lists, so each one is unlinked before it is deleted.
    // This has to happen while stage_ and heads_ are still in use.
    for (gfx::SprtNode* n : extra_) {
      gfx::SprtRemove(0, &stage_, heads_, n);
      delete n;
    }
    gfx::SprtRemove(0, &stage_, heads_, &base_);
    engine::ObjStageSet(nullptr, nullptr);
    engine::ObjGraphicLooseSet(nullptr);
    engine::SysScreen = nullptr;
    gfx::ScrnDestroy(&surface_);
    gfx::StageDestroy(&stage_);
    // The exchange empties the global in the same step that reads it, so the global no longer
    // holds the handle when the mutex is destroyed.
    plat::MutexDestroy(engine::SprtFxGraphicMutex.exchange(nullptr));
    plat::CanvasRemove(kWnd);
    plat::headless::CanvasRecordsClear();
    plat::headless::CanvasFramesKeep(8);
    ExecTest::TearDown();
  }
  static void SetStageSize(int32_t w, int32_t h) {
    engine::StageWidth = w;
    engine::StageHeight = h;
    engine::StageRect = {0, 0, w, h};
  }

  // A colour box sprite on the stage (layer 3), drawn at once.
  void AddBox(uint32_t rgb, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto* n = new gfx::SprtNode;
    // The fixture owns the node through extra_, and TearDown unlinks and deletes it. A box
    // therefore stays on the stage across several Body() calls of one test.
    gfx::SprtInitBox(n, rgb, x, y, w, h, 24);
    gfx::SprtInsertAfter(1, &stage_, heads_, &heads_[3], n);
    extra_.push_back(n);
  }

  // Runs body with r0 preset to 99 and stores r0 in word 0 afterwards; the
  // records of the canvas start with the body.
  int32_t Body(const std::string& body) {
    plat::headless::BoxRecordsClear();
    // Reset first, so that a run which ends before the hook is called leaves zeros and no frames
    // instead of the values of the previous body.
    AtCleanup() = {};
    // The hook runs while the effects are still in place. Taking the counts, frames and clock here
    // separates what the body did from the redraws of the clean-up. The lambda captures nothing,
    // hence the static record.
    exec::GameRunCleanupHook = [](plat::Hwnd) -> int32_t {
      AtCleanup() = {plat::headless::CanvasPresentCount(), FrameBits(), plat::TickCount()};
      return 1;
    };
    // The 99 in r0 shows whether a command wrote a result: word 0 still holds 99 if it did not.
    // Word 1 becomes 1 on the last line, so it stays 0 when a command stops the run early.
    Add("MAIN", "MOV r0, 99\nMOV word[1], 0\n" + body + "\nMOV word[0], r0\nMOV word[1], 1\nEND\n");
    plat::headless::CanvasRecordsClear();
    return Run();
  }
  int32_t R0() const { return Word(0); }
  // The presentations and frames of the body, before the run's clean-up.
  struct Seen {
    uint64_t presents = 0;
    Frames frames;
    uint32_t tick = 0;
  };
  static Seen& AtCleanup() {
    // One record is shared by the whole program and replaced by every Body(). A reference from
    // BodyFrames() shows the new contents after the next run, so use it before that.
    static Seen s;
    return s;
  }
  static uint64_t BodyPresents() { return AtCleanup().presents; }
  static const Frames& BodyFrames() { return AtCleanup().frames; }
  // Whether the body's last line ran (the run's clean-up comes after it).
  bool Finished() const { return Word(1) == 1; }

  // The boxes of the commands under test.
  static std::vector<plat::headless::BoxRecord> Boxes() { return CommandBoxes(); }
  // The boxes naming a site, with its text.
  static int SiteBoxes(int32_t site, const char* utf8 = nullptr) {
    // The line breaks in front and the " (0x" behind mark off the whole number, so site 8323 is
    // not found inside a longer number.
    const std::string code = "\n\n" + std::to_string(site) + " (0x";
    int n = 0;
    for (const auto& b : Boxes())
      if (b.text.find(code) != std::string::npos && (!utf8 || b.text.rfind(Sjis(utf8), 0) == 0)) ++n;
    return n;
  }
  static bool StopOnly() {
    auto b = Boxes();
    // The stop message has to be the single box and to stand at its start. If the command also
    // showed a box of its own, the count would be 2 and this would be false.
    return b.size() == 1 && b[0].text.find(Sjis("シナリオデコーダーの内部エラーはありません。")) == 0;
  }

  // A pixel of a frame as 0x00RRGGBB.
  static uint32_t At(const std::vector<uint8_t>& bits, int32_t x, int32_t y) {
    return qztest::FrameBitsPixel(bits, kW, x, y);
  }
  uint32_t Pixel(int32_t x, int32_t y) const {
    // This reads the stage's own picture, three bytes a pixel with blue first, not a frame shown
    // in the window. It can differ from At() while an effect changes only what is presented.
    const uint8_t* p = stage_.picture.locked + static_cast<size_t>(y) * stage_.picture.stride + x * 3;
    return p[0] | p[1] << 8 | p[2] << 16;
  }
  static std::vector<uint8_t> Cells(gfx::WipeMask* m) {
    const uint8_t* c = gfx::WipeMaskLock(m);
    // When the lock gives no cells the result is an empty vector, which the size checks of the
    // tests then catch.
    if (!c) return {};
    std::vector<uint8_t> v(c, c + m->size);
    gfx::WipeMaskUnlock(m);
    return v;
  }
  static gfx::RGBQUAD TableEntry(int i) {
    // RGBQUAD holds blue, green, red and a reserved byte in that order, so entry byte 0 is blue
    // and byte 2 is red.
    const auto& e = engine::ColorTableSprt.cmap.table[i];
    return {e[0], e[1], e[2], e[3]};
  }
  void PutGraphic(const std::string& name, const std::vector<uint8_t>& bytes) {
    // A failed ASSERT in a helper leaves this method but not the test that called it. The test
    // goes on and then usually fails at its load command.
    ASSERT_TRUE(qztest::WriteFile(dir_.File("GRAPHIC/" + name), bytes));
  }

  gfx::Stage stage_;
  gfx::SprtLayerHead heads_[engine::kSprtLayerCount];
  gfx::SprtNode base_;
  gfx::ScrnSurface surface_;
  std::vector<gfx::SprtNode*> extra_;
};

// ---- effect numbers -------------------------------------------------------------

TEST(EffectCodeGetTest, Table) {
  // From 100 to 699 the result is 256 * (n / 100 + 2) + n % 100. So 308 gives 256 * 5 + 8 = 1288
  // and 550 gives 256 * 7 + 50 = 1842. Below 34 the numbers map in separate runs, for example 1 to
  // 256, 4 to 0 and 16 to 512. The gap from 34 to 99, negative numbers and 700 upwards give -1.
  const std::pair<int32_t, int32_t> cases[] = {
      {0, 267},    {1, 256},    {2, 257},    {3, 258},    {4, 0},     {7, 3},      {8, 259},
      {11, 262},   {15, 266},   {16, 512},   {21, 517},   {22, 268},  {33, 279},   {34, -1},
      {99, -1},    {-1, -1},    {100, 768},  {105, 773},  {199, 867}, {200, 1024}, {308, 1288},
      {407, 1543}, {550, 1842}, {600, 2048}, {699, 2147}, {700, -1},  {1000, -1},  {INT32_MIN, -1},
  };
  for (auto [n, e] : cases) EXPECT_EQ(exec::EffectCodeGet(n), e) << n;
}

// ---- freezes and transitions -----------------------------------------------------

TEST_F(ScreenCmdTest, ScreenHoldFreezesAndReportsTheOldState) {
  Start();
  ASSERT_EQ(Body("ScreenHold"), 1);
  EXPECT_EQ(R0(), 0);
  // The run's clean-up unfroze the screen again.
  EXPECT_EQ(engine::ScreenFrozen.load(), 0);
  // The command returns the state before it, so the last hold gives 1 because the screen was
  // already frozen. ScreenHoldGet reads the state without changing it.
  ASSERT_EQ(Body("ScreenHold\nScreenHold\nScreenHoldGet\nMOV word[2], r0\nScreenHold"), 1);
  EXPECT_EQ(Word(2), 1);
  EXPECT_EQ(R0(), 1);
  ASSERT_EQ(Body("ScreenHold 16, 32, 48\nScreenHoldGet\nMOV word[2], r0\nScreenHold 16, 32, 48"), 1);
  // After a hold on a colour, the next hold returns that colour with red in the low byte: 16 + 32
  // * 256 + 48 * 65536 = 3153936. ScreenHoldGet still answers plain 1.
  EXPECT_EQ(R0(), 16 | 32 << 8 | 48 << 16);
  EXPECT_EQ(Word(2), 1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ScreenCmdTest, ScreenHoldWithAColourFillsTheSurface) {
  Start();
  // Frozen on a colour; the transition without operands unfreezes at once.
  ASSERT_EQ(Body("ScreenHold 0, 255, 0\nMOV word[2], 0\nTransition"), 1);
  EXPECT_EQ(engine::ScreenFrozen.load(), 0);
  auto f = FrameBits();
  ASSERT_FALSE(f.empty());
  // The first frame presented already shows the blue stage, so the green of the hold did not reach
  // the window before it.
  EXPECT_EQ(At(f.front(), 5, 5), kBlue);
}

TEST_F(ScreenCmdTest, TransitionRunsTheEffectOverTheTime) {
  Start();
  qztest::ConfigChange([&](engine::GameConfig& config) { config.runEndTime = 0; });
  // Frozen on blue, a red box added behind, cross-fade over 100 ms.
  AddBox(kBlue, 0, 0, 1, 1);
  // The red comes from the colour filter, which is set while the screen is frozen and so stays
  // unseen until the transition. The added box is blue on blue and changes no pixel.
  ASSERT_EQ(Body("ScreenHold\nColorFilter 0, 255, 0, 0\nTransition 0, 100\nScreenHoldGet"), 1);
  EXPECT_EQ(R0(), 0);
  Frames f = FrameBits();
  ASSERT_GE(f.size(), 20u);
  EXPECT_EQ(At(f[0], 10, 10), kBlue);
  const uint32_t mid = At(f[10], 10, 10);
  // Frame 10 has to lie halfway through the 100 ms, which means steps of about 5 ms. There red has
  // risen to about 127 and blue has fallen to about 128; the margin of 2 allows for rounding.
  EXPECT_NEAR(static_cast<int>(mid >> 16), 127, 2);
  EXPECT_NEAR(static_cast<int>(mid & 0xFF), 128, 2);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ScreenCmdTest, TransitionOutOfTheTableShowsTheBoxAndUsesTheRandomDissolve) {
  Start();
  const auto mask = Cells(&engine::WipeRandomMask);
  ASSERT_EQ(Body("ScreenHold\nColorFilter 0, 255, 0, 0\nTransition 40, 100"), 1);
  EXPECT_TRUE(Finished());
  // A number outside the table is reported but does not stop the run. The transition still takes
  // place, and the shared random mask must come out of it unchanged.
  EXPECT_EQ(SiteBoxes(8323, kRange), 1);
  EXPECT_EQ(Cells(&engine::WipeRandomMask), mask);
  // A tile dissolve: every frame holds only whole old or new tiles.
  const Frames& f = BodyFrames();
  ASSERT_GE(f.size(), 2u);
  for (const auto& fr : f)
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint32_t v = At(fr, x, y);
        EXPECT_TRUE(v == kBlue || v == kRed) << x << "," << y;
      }
  EXPECT_EQ(At(f.front(), 1, 1), kBlue);
  EXPECT_EQ(At(f.back(), 1, 1), kRed);
}

TEST_F(ScreenCmdTest, TransitionOperandCounts) {
  Start();
  // One operand is too few. The run itself stops with 0, and the command shows no range box.
  EXPECT_EQ(Body("Transition 0"), 0);
  EXPECT_TRUE(StopOnly());
  // A colour comes from operands 3 to 5.
  ASSERT_EQ(Body("ScreenHold\nTransition 3, 40, 0, 255, 0"), 1);
  bool green = false;
  for (const auto& fr : FrameBits()) green |= At(fr, 3, 3) == kGreen;
  EXPECT_TRUE(green);
}

TEST_F(ScreenCmdTest, TransitionWithoutAWindowShowsTheResourceBox) {
  int32_t regs[4] = {};
  scn::ScnOperand ops[2] = {{0x07, 0, 0}, {0x07, 50, 0}};
  engine::ScreenFreeze();
  // Calling the handler directly allows a window of 0. The operands stand for effect 0 over 50 ms.
  EXPECT_EQ(exec::ExTransition(0, 0x401, 2, ops, regs), 1);
  EXPECT_EQ(SiteBoxes(8341), 1);
  EXPECT_EQ(engine::ScreenFrozen.load(), 1);
  // The failed transition leaves the screen frozen, and no run follows to clean up, so the test
  // has to unfreeze it.
  engine::ScreenUnfreeze(0);
}

// ---- colour filter and flash ------------------------------------------------------

TEST_F(ScreenCmdTest, ColorFilterModes) {
  Start();
  // A mode outside the table stops the run, unlike an effect number outside its table, which shows
  // a box and goes on.
  EXPECT_EQ(Body("ColorFilter 13, 1, 2, 3"), 0);
  EXPECT_FALSE(Finished());
  EXPECT_EQ(Body("ColorFilter -1, 1, 2, 3"), 0);
  EXPECT_EQ(Body("ColorFilter 1, 2"), 0);
  // Mode 2 (half) in red: the mode word with the colour in bits 16-23.
  ASSERT_EQ(Body("ColorFilter 2, 255, 0, 0\nMOV word[2], r0\nColorFilter 5, 1, 2, 3\nMOV word[3], r0\nColorFilter"), 1);
  // The command returns the state it has just set, not the old one: mode 2 gives 0x20 in the top
  // byte and mode 5 gives 0x80. The cast is needed because 0x80010203 is negative as a signed
  // word.
  EXPECT_EQ(static_cast<uint32_t>(Word(2)), 0x20FF0000u);
  EXPECT_EQ(static_cast<uint32_t>(Word(3)), 0x80010203u);
  EXPECT_EQ(R0(), 0);
  EXPECT_EQ(gfx::SprtIsVisible(&engine::FilterBox), 0);
  // The filter's frames: half red over blue, then (mode 5) nothing over it.
  Frames f = FrameBits();
  ASSERT_GE(f.size(), 3u);
  // Half of 255 rounds down to 127 = 0x7F, for the red of the filter as well as for the blue below
  // it.
  EXPECT_EQ(At(f[0], 1, 1), 0x7F007Fu);
  EXPECT_EQ(At(f[1], 1, 1), kBlue);
  // Switching the filter off hides its box but leaves the last colour, 1, 2, 3, in it.
  EXPECT_EQ(gfx::SprtGetBoxColor(&engine::FilterBox).value, 0x010203u);
}

TEST_F(ScreenCmdTest, ColorFilterStaysUntilTheRunEnds) {
  Start();
  ASSERT_EQ(Body("ColorFilter 0, 0, 255, 0\nMOV word[2], 0"), 1);
  // The run's clean-up turned it off again.
  EXPECT_EQ(gfx::SprtIsVisible(&engine::FilterBox), 0);
  Frames f = FrameBits();
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(At(f[0], 7, 7), kGreen);
  EXPECT_EQ(At(f.back(), 7, 7), kBlue);
}

TEST_F(ScreenCmdTest, FlashFillsTheDrawRectThenShowsTheStage) {
  Start();
  engine::DrawRect = {4, 2, 60, 40};
  const uint32_t t0 = plat::TickCount();
  ASSERT_EQ(Body("Flash 255, 255, 0"), 1);
  EXPECT_EQ(R0(), 255 | 255 << 8);
  // The clock is driven by hand, so the length is exact: the flash holds the run for 150 ms.
  EXPECT_EQ(AtCleanup().tick - t0, 150u);
  auto p = plat::headless::CanvasPresents();
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[0].rect, (plat::CanvasRect{4, 2, 60, 40}));
  Frames f = FrameBits();
  EXPECT_EQ(At(f[0], 4, 2), 0xFFFF00u);
  // The right and bottom edges are exclusive. With the rectangle {4, 2, 60, 40} the last filled
  // pixel is (59, 39), and (3, 2) is already outside.
  EXPECT_EQ(At(f[0], 59, 39), 0xFFFF00u);
  EXPECT_EQ(At(f[0], 3, 2), kBlue);
  EXPECT_EQ(At(f[1], 10, 10), kBlue);
  EXPECT_EQ(Pixel(10, 10), kBlue);  // the stage itself never changes
  EXPECT_EQ(Body("Flash 1, 2"), 0);
}

// ---- quake --------------------------------------------------------------------------

class QuakeTest : public ScreenCmdTest {
 protected:
  // A one-pixel vertical red line at x = 30 and a green row at y = 20.
  void SetUp() override {
    // The stage and its layers must exist before AddBox links the two lines into them.
    ScreenCmdTest::SetUp();
    AddBox(kRed, 30, 0, 1, kH);
    AddBox(kGreen, 0, 20, kW, 1);
  }
  // The line's x and the row's y in each frame, successive repeats dropped.
  static std::vector<std::pair<int32_t, int32_t>> Offsets() {
    std::vector<std::pair<int32_t, int32_t>> v;
    // The body's frames are used because a redraw by the clean-up could add another position at
    // rest.
    for (const auto& fr : BodyFrames()) {
      int32_t lx = -1, ry = -1;
      for (int32_t x = 0; x < kW; ++x)
        if (At(fr, x, 10) == kRed) lx = x;
      for (int32_t y = 0; y < kH; ++y)
        if (At(fr, 40, y) == kGreen) ry = y;
      // The lines rest at x = 30 and y = 20, so the differences are the shake offsets. A line that
      // is not found stays at -1 and shows up as -31 or -21, outside the limits the tests allow.
      std::pair<int32_t, int32_t> o{lx - 30, ry - 20};
      // The first strips are painted over the picture still at rest.
      if (v.empty() && o == std::pair<int32_t, int32_t>{0, 0}) continue;
      if (v.empty() || v.back() != o) v.push_back(o);
    }
    return v;
  }
};

TEST_F(QuakeTest, HorizontalShakeAlternatesSides) {
  Start();
  plat::RandSeed(3);
  const uint32_t t0 = plat::TickCount();
  // The operands are the x strength, the y strength, the number of steps and the time of a step: 6
  // steps of 20 ms make the 120 ms checked below.
  ASSERT_EQ(Body("Quake 10, 0, 6, 20"), 1);
  EXPECT_EQ(R0(), 0);
  EXPECT_EQ(AtCleanup().tick - t0, 120u);
  auto o = Offsets();
  ASSERT_EQ(o.size(), 7u);  // six steps, then back at rest
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(o[i].second, 0);
    // A strength n gives offsets from n / 2 to n / 2 + n - 1. For 10 that is 5..14, and for the
    // vertical 6 in the next test it is 3..8.
    EXPECT_GE(std::abs(o[i].first), 5);
    EXPECT_LE(std::abs(o[i].first), 14);
    if (i > 0) {
      // A negative product means that two neighbouring steps lie on opposite sides of the rest
      // position.
      EXPECT_LT(o[i].first * o[i - 1].first, 0);
    }
  }
  EXPECT_EQ(o.back(), (std::pair<int32_t, int32_t>{0, 0}));
}

TEST_F(QuakeTest, CountsIntervalsAndBothAxes) {
  Start();
  ASSERT_EQ(Body("Quake 4, 6, 0"), 1);
  EXPECT_EQ(Offsets().size(), 2u);  // a count of 0 still makes one step
  // With both strengths 0 nothing is drawn, yet the command succeeds and returns 0. The step time
  // of 0 further down is refused instead: a box is shown and r0 keeps its 99.
  ASSERT_EQ(Body("Quake 0, 0, 5"), 1);
  EXPECT_EQ(R0(), 0);
  EXPECT_EQ(BodyPresents(), 0u);
  ASSERT_EQ(Body("Quake 4, 4, 3, 0"), 1);
  EXPECT_EQ(R0(), 99);
  EXPECT_EQ(SiteBoxes(8592, kRange), 1);
  EXPECT_EQ(BodyPresents(), 0u);
  EXPECT_EQ(Body("Quake 4, 4"), 0);
  // Both axes: vertical offsets 3..8 when y moves.
  plat::RandSeed(11);
  ASSERT_EQ(Body("Quake 0, 6, 8, 10, 0"), 1);
  auto o = Offsets();
  ASSERT_EQ(o.size(), 9u);
  // The last entry is the return to rest, so the loop stops before it: 8 steps and 1 rest make 9
  // positions.
  for (size_t i = 0; i + 1 < o.size(); ++i) {
    EXPECT_EQ(o[i].first, 0);
    EXPECT_GE(std::abs(o[i].second), 3);
    EXPECT_LE(std::abs(o[i].second), 8);
  }
}

TEST_F(QuakeTest, SkipEndsIt) {
  Start();
  engine::InputSkipEnable = 1;
  engine::SysSkipEnable = 1;
  engine::SysSkipOn = 1;
  // Fifty steps are asked for, but with the three skip flags set the quake ends after the first
  // one and still puts the picture back at rest.
  ASSERT_EQ(Body("Quake 8, 0, 50"), 1);
  EXPECT_EQ(Offsets().size(), 2u);  // one step, then at rest
}

// ---- fade through a colour --------------------------------------------------------

TEST_F(ScreenCmdTest, FadeInOutCrossFadesToTheColourAndBack) {
  Start();
  const uint32_t t0 = plat::TickCount();
  ASSERT_EQ(Body("FadeInOut 0, 255, 0, 40, 30, 40"), 1);
  // The three times are run in turn: 40 ms to the colour, 30 ms on it and 40 ms back, 110 in all.
  EXPECT_EQ(AtCleanup().tick - t0, 110u);
  Frames f = FrameBits();
  bool green = false;
  for (const auto& fr : f) green |= At(fr, 9, 9) == kGreen;
  EXPECT_TRUE(green);
  EXPECT_EQ(At(f.back(), 9, 9), kBlue);
  // The temporary box is gone from layer 15.
  EXPECT_EQ(heads_[15].next, &heads_[16]);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ScreenCmdTest, FadeInOutRangesAndFrozenScreen) {
  Start();
  // Each of the three negative times and the layer 2 gets its own box. The fade still runs, with
  // the times taken as 0, so green appears and goes at once. Layer 3 is accepted further down.
  ASSERT_EQ(Body("FadeInOut 0, 255, 0, -1, -5, -2, 2"), 1);
  EXPECT_EQ(SiteBoxes(8485, kRange), 1);
  EXPECT_EQ(SiteBoxes(8490, kRange), 1);
  EXPECT_EQ(SiteBoxes(8495, kRange), 1);
  EXPECT_EQ(SiteBoxes(8510, kRange), 1);
  Frames f = FrameBits();
  ASSERT_GE(f.size(), 2u);
  EXPECT_EQ(At(f[0], 1, 1), kGreen);  // shown at once, removed at once
  EXPECT_EQ(At(f.back(), 1, 1), kBlue);
  // Layer 3 lies under the layer-3 box sprites of the scene.
  AddBox(kRed, 0, 0, 8, 8);
  ASSERT_EQ(Body("FadeInOut 0, 255, 0, 0, 0, 0, 3"), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(At(FrameBits()[0], 1, 1), kRed);
  EXPECT_EQ(At(FrameBits()[0], 20, 20), kGreen);
  // Frozen: nothing at all.
  const uint32_t t0 = plat::TickCount();
  ASSERT_EQ(Body("ScreenHold\nMOV word[2], 0\nFadeInOut 0, 255, 0, 40, 30, 40"), 1);
  EXPECT_TRUE(Finished());
  EXPECT_EQ(BodyPresents(), 0u);
  // The fade would take 110 ms. Staying below the first 40 shows that a frozen screen skips the
  // waiting as well as the drawing.
  EXPECT_LT(AtCleanup().tick - t0, 40u);
  EXPECT_EQ(Body("FadeInOut 0, 255, 0, 40, 30"), 0);
}

// ---- wipe masks ---------------------------------------------------------------------

TEST_F(ScreenCmdTest, WipeMaskDefineSlots) {
  Start();
  const auto before = Cells(&engine::WipePatternSlots[0]);
  // A 2 x 2 mask needs four cells and gets three. The definition is refused as a whole, so the
  // slot keeps its old cells and r0 its 99.
  ASSERT_EQ(Body("WipeMaskDefine 0, 2, 2, 1, 2, 3"), 1);
  EXPECT_EQ(SiteBoxes(8742, kCount), 1);
  EXPECT_EQ(R0(), 99);
  EXPECT_EQ(Cells(&engine::WipePatternSlots[0]), before);
  // The slots are 0..7, and width and height must be at least 1. Both kinds of mistake are
  // reported at the same site.
  for (const char* args : {"8, 1, 1, 0", "-1, 1, 1, 0", "0, 0, 1", "0, 1, 0"}) {
    ASSERT_EQ(Body(std::string("WipeMaskDefine ") + args), 1) << args;
    EXPECT_EQ(SiteBoxes(8736, kRange), 1) << args;
  }
  // The flag is set beforehand to show that defining a slot clears it.
  engine::WipePatternInvert[1] = 1;
  ASSERT_EQ(Body("WipeMaskDefine 1, 3, 2, 0, 100, 300, 50, 7, 9"), 1);
  EXPECT_EQ(R0(), 9);
  EXPECT_EQ(SiteBoxes(8764, kCount), 1);
  const gfx::WipeMask& m = engine::WipePatternSlots[1];
  EXPECT_EQ(m.width, 3u);
  EXPECT_EQ(m.height, 2u);
  // The six values fill the 3 x 2 grid exactly, but 300 does not fit in a byte and is stored as
  // 300 - 256 = 44. The largest stored level is therefore 100.
  EXPECT_EQ(Cells(&engine::WipePatternSlots[1]), (std::vector<uint8_t>{0, 100, 44, 50, 7, 9}));
  EXPECT_EQ(m.maxLevel, 100u);
  EXPECT_EQ(engine::WipePatternInvert[1], 0);
  EXPECT_EQ(Body("WipeMaskDefine 1"), 0);
}

TEST_F(ScreenCmdTest, WipeMaskRectMakeOpensFromTheCorner) {
  gfx::WipeMask* m = &engine::WipeWorkMask;
  ASSERT_EQ(exec::WipeMaskRectMake(m, 0, 0), 1);
  const auto c = Cells(m);
  // The work mask has 80 x 60 cells.
  ASSERT_EQ(c.size(), 4800u);
  EXPECT_EQ(c[0], 0);
  for (uint32_t y = 0; y < 60; ++y)
    for (uint32_t x = 0; x < 80; ++x) {
      const uint8_t v = c[y * 80 + x];
      if (x + 1 < 80) {
        EXPECT_LE(v, c[y * 80 + x + 1]);
      }
      if (y + 1 < 60) {
        EXPECT_LE(v, c[(y + 1) * 80 + x]);
      }
      // Levels never fall towards the right or downwards, and 255 is reached exactly on the last
      // column and the last row, the edges farthest from the corner.
      EXPECT_EQ(v == 255, x == 79 || y == 59) << x << "," << y;
    }
  EXPECT_EQ(m->maxLevel, 255u);
}

TEST_F(ScreenCmdTest, WipeMaskRectMakeFindsTheTileUnderThePoint) {
  // On a 640 x 480 screen the tiles are 8 pixels wide, the first one too.
  engine::SysScreen = nullptr;
  // Without a screen surface the tile size follows the stage size: 640 / 80 = 8 pixels across and
  // 480 / 60 = 8 down.
  SetStageSize(640, 480);
  gfx::WipeMask m;
  ASSERT_EQ(gfx::WipeMaskCreate(&m, 80, 60), 1);
  // The point and the cell expected to hold level 0. The cell is the coordinate divided by 8, so 7
  // gives 0, 8 gives 1 and 639 gives 79. Points outside are held at the edge: -50 gives 0 and 9000
  // gives 59.
  struct Case {
    int32_t x, y, cx, cy;
  };
  for (const Case& k :
       {Case{320, 240, 40, 30}, Case{7, 7, 0, 0}, Case{8, 8, 1, 1}, Case{-50, 9000, 0, 59}, Case{639, 479, 79, 59}}) {
    ASSERT_EQ(exec::WipeMaskRectMake(&m, k.x, k.y), 1);
    const auto c = Cells(&m);
    EXPECT_EQ(c[static_cast<size_t>(k.cy) * 80 + k.cx], 0) << k.x << "," << k.y;
    // Exactly one cell has level 0, so the opening starts from a single tile.
    EXPECT_EQ(std::count(c.begin(), c.end(), 0), 1);
  }
  gfx::WipeMaskRelease(&m);
  // A mask without cells is refused, not divided by.
  gfx::WipeMask empty;
  EXPECT_EQ(exec::WipeMaskRectMake(&empty, 10, 10), 0);
  EXPECT_EQ(exec::WipeMaskRectMake(nullptr, 10, 10), 0);
  SetStageSize(kW, kH);
  engine::SysScreen = &surface_;
}

TEST_F(ScreenCmdTest, WipeMaskDefineTwoOperandsDrawsTheWorkMask) {
  Start();
  ASSERT_EQ(Body("WipeMaskDefine 0, 0"), 1);
  // Both operands are 0, so the 2 fits their number, just as the definition with nine operands
  // gave 9.
  EXPECT_EQ(R0(), 2);
  EXPECT_EQ(Cells(&engine::WipeWorkMask)[0], 0);
  EXPECT_EQ(engine::WipeWorkMask.maxLevel, 255u);
}

TEST_F(ScreenCmdTest, WipeMaskRectSlots) {
  Start();
  engine::WipePatternInvert[4] = 1;
  ASSERT_EQ(Body("WipeMaskRect 4, 10, 10"), 1);
  EXPECT_EQ(R0(), 4);
  // Without a size the mask takes the size of the screen, 64 x 48. The second call gives its own
  // size, 4 x 3 = 12 cells.
  EXPECT_EQ(engine::WipePatternSlots[4].width, static_cast<uint32_t>(kW));
  EXPECT_EQ(engine::WipePatternSlots[4].height, static_cast<uint32_t>(kH));
  EXPECT_EQ(engine::WipePatternInvert[4], 0);
  ASSERT_EQ(Body("WipeMaskRect 5, 1, 1, 4, 3"), 1);
  EXPECT_EQ(engine::WipePatternSlots[5].size, 12u);
  struct Case {
    const char* args;
    int32_t site;
  };
  // The point must lie inside the screen, so x = 64 is already too far. The size may not exceed
  // the screen, so a width of 65 fails, and a height of 0 is refused too.
  for (const Case& c : {Case{"8, 1, 1", 8944}, Case{"0, 64, 1", 8951}, Case{"0, 1, -1", 8951},
                        Case{"0, 1, 1, 65, 2", 8963}, Case{"0, 1, 1, 2, 0", 8963}}) {
    ASSERT_EQ(Body(std::string("WipeMaskRect ") + c.args), 1) << c.args;
    EXPECT_EQ(SiteBoxes(c.site, kRange), 1) << c.args;
    EXPECT_EQ(R0(), 99) << c.args;
  }
  EXPECT_EQ(Body("WipeMaskRect 0, 1"), 0);
}

TEST_F(ScreenCmdTest, WipeMaskParamSetFlags) {
  Start();
  ASSERT_EQ(Body("WipeMaskParamSet 3, 7\nMOV word[2], r0\nWipeMaskParamSet 3, 0"), 1);
  // The old flag is returned: 0 before the first call, then the 7 it stored, kept as given and not
  // reduced to 1.
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(R0(), 7);
  EXPECT_EQ(engine::WipePatternInvert[3], 0);
  ASSERT_EQ(Body("WipeMaskParamSet 9, 1"), 1);
  EXPECT_EQ(SiteBoxes(9005, kRange), 1);
  EXPECT_EQ(R0(), 99);
  EXPECT_EQ(Body("WipeMaskParamSet 1"), 0);
}

TEST_F(ScreenCmdTest, WipeMaskLoadParam) {
  Start();
  engine::WipeParam = 77;
  ASSERT_EQ(Body("WipeMaskLoad 300"), 1);
  // The form with one number sets a value instead of loading a mask and returns the old value. The
  // new one is held within 1..255, so 300 becomes 255 and 0 becomes 1.
  EXPECT_EQ(R0(), 77);
  EXPECT_EQ(engine::WipeParam.load(), 255);
  ASSERT_EQ(Body("WipeMaskLoad 0"), 1);
  EXPECT_EQ(engine::WipeParam.load(), 1);
  EXPECT_EQ(Body("WipeMaskLoad"), 0);
}

TEST_F(ScreenCmdTest, WipeMaskLoadFromPictures) {
  Start();
  // 8 bits: the luminance of each index's palette colour.
  std::vector<uint32_t> pal(256);
  // The three components differ for nearly every index, so a swap of red, green or blue would
  // change the expected levels.
  for (uint32_t i = 0; i < 256; ++i) pal[i] = (i * 7 % 256) << 16 | (255 - i) << 8 | i;  // r, g, b
  PutGraphic("M8.BMP", Bmp(8, 5, 3, pal, [](int32_t x, int32_t y) { return static_cast<uint32_t>(x * 40 + y); }));
  engine::WipePatternInvert[2] = 1;
  ASSERT_EQ(Body("WipeMaskLoad 2, \"M8\""), 1);
  EXPECT_EQ(R0(), 2);
  EXPECT_EQ(engine::WipePatternInvert[2], 0);
  const auto c8 = Cells(&engine::WipePatternSlots[2]);
  ASSERT_EQ(c8.size(), 15u);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const uint32_t i = static_cast<uint32_t>(x * 40 + y);
      const uint8_t want =
          gfx::Luma(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7 % 256));
      EXPECT_EQ(c8[y * 5 + x], want) << x << "," << y;
      // The weights add up to 255, not 256. Index 0 has green 255 alone: 255 * 150 >> 8 = 149.
      // White gives 255 * 255 >> 8 = 254, which is why the white cells below are 254.
      EXPECT_EQ(want, (i * 28 + (255 - i) * 150 + (i * 7 % 256) * 77) >> 8);
    }
  // 24 bits: used, with a warning in debug mode; row 0 is the top row.
  PutGraphic("M24.BMP", Bmp(24, 2, 2, {}, [](int32_t, int32_t y) { return y == 0 ? 0xFFFFFFu : 0x000000u; }));
  ASSERT_EQ(Body("WipeMaskLoad 3, \"M24\""), 1);
  EXPECT_EQ(R0(), 3);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Cells(&engine::WipePatternSlots[3]), (std::vector<uint8_t>{254, 254, 0, 0}));
  engine::SysFlags = engine::SYSF_DEBUG;
  ASSERT_EQ(Body("WipeMaskLoad 3, \"M24\""), 1);
  // The warning depends on the debug flag; the run without it showed no box. The mask is used
  // either way.
  EXPECT_EQ(SiteBoxes(8834, "指定されたデータは推奨外の形式です。"), 1);
  EXPECT_EQ(R0(), 3);
  engine::SysFlags = 0;
  // Another depth: the slot stays; the result is the slot, as on success.
  PutGraphic("M32.BMP", Bmp(32, 2, 2, {}, [](int32_t, int32_t) { return 0x808080u; }));
  const auto kept = Cells(&engine::WipePatternSlots[3]);
  ASSERT_EQ(Body("WipeMaskLoad 3, \"M32\""), 1);
  EXPECT_EQ(SiteBoxes(8837, "指定されたデータは対応外の形式です。"), 1);
  EXPECT_EQ(R0(), 3);
  EXPECT_EQ(Cells(&engine::WipePatternSlots[3]), kept);
  // Slot and name errors.
  ASSERT_EQ(Body("WipeMaskLoad 8, \"M8\""), 1);
  EXPECT_EQ(SiteBoxes(8817, kRange), 1);
  EXPECT_EQ(R0(), 99);
  plat::headless::BoxScript({plat::IDCANCEL});
  ASSERT_EQ(Body("WipeMaskLoad 1, \"NONE\""), 1);
  EXPECT_EQ(SiteBoxes(8824, kNoData), 1);
  EXPECT_EQ(R0(), 99);
}

TEST_F(ScreenCmdTest, WipeMaskLoadFromImageMagickPictures) {
  Start();
  // A gradient from black on the left to white on the right, 16 x 4.
  const std::string g24 = dir_.File("GRAPHIC/G24.BMP"), g4 = dir_.File("GRAPHIC/G4.BMP");
  // ImageMagick must be installed for this test. The gradient is made 4 wide and 16 high with
  // white on top; a quarter turn clockwise puts white on the right and makes it 16 x 4.
  const std::string grad = "convert -size 4x16 gradient:white-black -rotate 90 ";
  ASSERT_EQ(qztest::Run(grad + "-type TrueColor BMP3:'" + g24 + "'"), 0);
  ASSERT_EQ(qztest::Run(grad + "-type Palette -colors 256 BMP3:'" + g4 + "'"), 0);  // 16 colours: 4 bits
  ASSERT_EQ(Body("WipeMaskLoad 7, \"G24\""), 1);
  EXPECT_EQ(R0(), 7);
  const auto c = Cells(&engine::WipePatternSlots[7]);
  ASSERT_EQ(c.size(), 64u);
  EXPECT_EQ(c[0], 0);     // black
  EXPECT_EQ(c[15], 254);  // white
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x + 1 < 16; ++x) EXPECT_LT(c[y * 16 + x], c[y * 16 + x + 1]) << x << "," << y;
  ASSERT_EQ(Body("WipeMaskLoad 7, \"G4\""), 1);
  EXPECT_EQ(SiteBoxes(8837, "指定されたデータは対応外の形式です。"), 1);
  // The refused 4-bit picture leaves the cells of the 24-bit one in the slot.
  EXPECT_EQ(Cells(&engine::WipePatternSlots[7]), c);
}

TEST_F(ScreenCmdTest, LoadedMaskDrivesThePatternTransition) {
  Start();
  // Left column level 0, right column level 255: effect 100 + 6 (pattern
  // slot 6) uncovers the left half first.
  PutGraphic("HALF.BMP", Bmp(24, 2, 1, {}, [](int32_t x, int32_t) { return x == 0 ? 0u : 0xFFFFFFu; }));
  ASSERT_EQ(Body("WipeMaskLoad 6, \"HALF\"\nScreenHold\nColorFilter 0, 255, 0, 0\nTransition 106, 100"), 1);
  // This is a reference into the shared record, so it holds until the next Body() call.
  const Frames& f = BodyFrames();
  ASSERT_GE(f.size(), 10u);
  const auto& mid = f[10];
  // The two pixels are neighbours and already differ halfway through. The mask's cells therefore
  // apply pixel by pixel and are not stretched over the 64 columns, where both pixels would fall
  // in the left cell.
  EXPECT_EQ(At(mid, 0, 5), kRed);
  EXPECT_EQ(At(mid, 1, 5), kBlue);
  EXPECT_EQ(At(f.back(), 1, 5), kRed);
}

// ---- colour tables ----------------------------------------------------------------

TEST_F(ScreenCmdTest, ColorTableRamps) {
  Start();
  ASSERT_EQ(Body("ColorTableOn 255, 255, 255\nMOV word[2], r0\nColorTableOn"), 1);
  // The result is the visibility before the command: 0 at first, then 1 from the second call,
  // which has no operands.
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(R0(), 1);
  // The run's clean-up turned it off; the table stays.
  EXPECT_EQ(gfx::SprtIsVisible(&engine::ColorTableSprt), 0);
  auto e = TableEntry(128);
  EXPECT_EQ(e.rgbRed, 128);
  EXPECT_EQ(e.rgbGreen, 128);
  EXPECT_EQ(e.rgbBlue, 128);
  EXPECT_EQ(TableEntry(255).rgbRed, 255);
  EXPECT_EQ(TableEntry(0).rgbBlue, 0);
  // From a start colour, with components out of range clamped.
  ASSERT_EQ(Body("ColorTableChange 300, 0, 100, 10, -4, 200"), 1);
  EXPECT_EQ(SiteBoxes(9104, kBadParam), 1);
  EXPECT_EQ(SiteBoxes(9129, kBadParam), 1);
  EXPECT_EQ(Boxes().size(), 2u);
  // The first three operands are the colour at entry 255 and the last three the colour at entry 0.
  // Values out of range are clamped, 300 to 255 and -4 to 0, with one box for each of the two
  // colours.
  EXPECT_EQ(TableEntry(0).rgbRed, 10);
  EXPECT_EQ(TableEntry(0).rgbGreen, 0);
  EXPECT_EQ(TableEntry(0).rgbBlue, 200);
  EXPECT_EQ(TableEntry(255).rgbRed, 255);
  EXPECT_EQ(TableEntry(255).rgbBlue, 100);
  EXPECT_EQ(TableEntry(100).rgbRed, 10 + 245 * 100 / 255);
  // 100 * 100 / 255 is 39, so blue is 200 - 39 = 161. Rounding the falling step downwards would
  // give 160 instead. Red rises by 245 * 100 / 255 = 96 to 106.
  EXPECT_EQ(TableEntry(100).rgbBlue, 200 - 100 * 100 / 255);  // truncated towards zero
  int32_t regs[2] = {};
  EXPECT_EQ(exec::ExColorTableBuild(kWnd, 0, nullptr), 0);
  scn::ScnOperand ramp[3] = {{0x07, 1, 0}, {0x07, 2, 0}, {0x07, 3, 0}};
  EXPECT_EQ(exec::ExColorTableBuild(kWnd, 3, ramp), 1);
  EXPECT_EQ(TableEntry(255).rgbBlue, 3);
  // Without operands the builder itself returns 0, but the change command returns 1 and leaves the
  // table alone.
  EXPECT_EQ(exec::ExColorTableChange(kWnd, 0x40A, 0, nullptr, regs), 1);
  EXPECT_EQ(TableEntry(255).rgbBlue, 3);  // no operands: the table stays
  ASSERT_EQ(Body("ColorTableChange 300, 0, 100, 10, -4, 200"), 1);
  // Two operands fit neither the three-number nor the six-number form. The command shows a box,
  // the run goes on, and the table from the line before stays.
  ASSERT_EQ(Body("ColorTableChange 1, 2"), 1);
  EXPECT_EQ(SiteBoxes(9153, kBadParam), 1);
  EXPECT_EQ(TableEntry(0).rgbRed, 10);
}

TEST_F(ScreenCmdTest, ColorTableRecoloursTheStage) {
  Start();
  // A ramp to red: blue (0, 0, 255) becomes (0, 0, 0) in red and green...
  ASSERT_EQ(Body("ColorTableOn 255, 0, 0\nMOV word[2], 0"), 1);
  Frames f = FrameBits();
  ASSERT_GE(f.size(), 2u);
  EXPECT_NE(At(f[0], 5, 5), kBlue);
  EXPECT_EQ(At(f.back(), 5, 5), kBlue);  // off again after the run
  ASSERT_EQ(Body("ColorTableOff"), 1);
  EXPECT_EQ(R0(), 0);
}

TEST_F(ScreenCmdTest, ColorTableFromActFiles) {
  Start();
  // The file is 256 entries of red, green and blue, 768 bytes in all. The components are filled
  // differently so that a swapped order is noticed.
  std::vector<uint8_t> act(768);
  for (size_t i = 0; i < 256; ++i) {
    act[3 * i] = static_cast<uint8_t>(i);            // red
    act[3 * i + 1] = static_cast<uint8_t>(255 - i);  // green
    act[3 * i + 2] = static_cast<uint8_t>(i / 2);    // blue
  }
  PutGraphic("FULL.ACT", act);
  // Hidden: the table changes, nothing is drawn.
  ASSERT_EQ(Body("ColorTableChange \"FULL\""), 1);
  EXPECT_EQ(R0(), 0);
  EXPECT_EQ(BodyPresents(), 0u);
  for (int i : {0, 1, 128, 255}) {
    EXPECT_EQ(TableEntry(i).rgbRed, i);
    EXPECT_EQ(TableEntry(i).rgbGreen, 255 - i);
    EXPECT_EQ(TableEntry(i).rgbBlue, i / 2);
  }
  // A short file sets its own entries; the rest stay.
  PutGraphic("SHORT.ACT", {9, 8, 7, 6, 5, 4, 3});
  ASSERT_EQ(Body("ColorTableChange \"SHORT\""), 1);
  EXPECT_EQ(TableEntry(0).rgbRed, 9);
  EXPECT_EQ(TableEntry(0).rgbBlue, 7);
  EXPECT_EQ(TableEntry(1).rgbGreen, 5);
  // Seven bytes make two whole entries. The seventh byte does not start a third, so entry 2 keeps
  // red 2 and green 253 from the full file.
  EXPECT_EQ(TableEntry(2).rgbRed, 2);
  EXPECT_EQ(TableEntry(2).rgbGreen, 253);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ScreenCmdTest, ColorTableFromAPicturePalette) {
  Start();
  std::vector<uint32_t> pal(256);
  for (uint32_t i = 0; i < 256; ++i) pal[i] = (255 - i) << 16 | i << 8 | 17;
  PutGraphic("PAL.BMP", Bmp(8, 2, 2, pal, [](int32_t, int32_t) { return 0u; }));
  ASSERT_EQ(Body("ColorTableChange \"PAL\""), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(TableEntry(3).rgbRed, 252);
  EXPECT_EQ(TableEntry(3).rgbGreen, 3);
  EXPECT_EQ(TableEntry(3).rgbBlue, 17);
  // A picture without a colour table, and no picture at all.
  PutGraphic("DEEP.BMP", Bmp(24, 2, 2, {}, [](int32_t, int32_t) { return 0u; }));
  ASSERT_EQ(Body("ColorTableChange \"DEEP\""), 1);
  EXPECT_EQ(SiteBoxes(9089, kNoData), 1);
  // A 24-bit picture has no palette to take, so the load fails and the table from the 8-bit
  // picture stays.
  EXPECT_EQ(TableEntry(3).rgbRed, 252);
  ASSERT_EQ(Body("ColorTableOn \"NOTHING\""), 1);
  EXPECT_EQ(SiteBoxes(9089, kNoData), 1);
  EXPECT_EQ(Boxes().size(), 1u);
}

// ---- transforms ---------------------------------------------------------------------

TEST_F(ScreenCmdTest, TransformMirrorsTheStage) {
  Start();
  AddBox(kRed, 0, 0, 32, kH);
  PutGraphic("MIRROR.TRF", Trf(kW, kH, [](uint32_t x, uint32_t y) {
               return std::pair<uint32_t, uint32_t>{kW - 1 - x, y};
             }));
  ASSERT_EQ(Body("TransformSet \"MIRROR\", 14\nMOV word[2], 0"), 1);
  EXPECT_TRUE(Boxes().empty());
  Frames f = FrameBits();
  ASSERT_GE(f.size(), 1u);
  // Column 0 shows source column 63, which is blue, and column 63 shows source column 0, which is
  // red.
  EXPECT_EQ(At(f[0], 0, 5), kBlue);
  EXPECT_EQ(At(f[0], 63, 5), kRed);
  // The run's clean-up released it.
  EXPECT_EQ(gfx::SprtIsLinked(&engine::TransformSprt), 0);
  EXPECT_STREQ(exec::TransformName, "");
  // The stage picture has red on the left again once the transform is released.
  EXPECT_EQ(Pixel(0, 5), kRed);
}

TEST_F(ScreenCmdTest, TransformSetKeepsItsNameAndLayer) {
  PutGraphic("MIRROR.TRF", Trf(kW, kH, [](uint32_t x, uint32_t y) {
               return std::pair<uint32_t, uint32_t>{kW - 1 - x, y};
             }));
  Start();
  // Called directly so that no run's clean-up follows.
  std::vector<uint8_t> image = Asm(".common 64\nTransformSet \"MIRROR\", 6\nEND\n");
  ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/T.QX2"), image));
  // The checks sit in the hook because the clean-up after it releases the transform, as the last
  // line confirms. Body() would put its own hook in this place, so the scenario is written and run
  // by hand.
  exec::GameRunCleanupHook = [](plat::Hwnd) -> int32_t {
    EXPECT_STREQ(exec::TransformName, "MIRROR");
    EXPECT_EQ(exec::TransformLayer, 6);
    EXPECT_EQ(gfx::SprtIsLinked(&engine::TransformSprt), 1);
    return 1;
  };
  EXPECT_EQ(Run("T"), 1);
  EXPECT_EQ(gfx::SprtIsLinked(&engine::TransformSprt), 0);
}

TEST_F(ScreenCmdTest, TransformFailures) {
  Start();
  ASSERT_EQ(Body("TransformSet \"NONE\", 2"), 1);
  // Layer 2 is out of range and is reported here. The command still lets the run finish and
  // redraws the stage once.
  EXPECT_EQ(SiteBoxes(9279, kRange), 1);
  EXPECT_EQ(BodyPresents(), 1u);  // the stage is still redrawn
  PutGraphic("SMALL.TRF", Trf(8, 8, [](uint32_t x, uint32_t y) { return std::pair<uint32_t, uint32_t>{x, y}; }));
  // The file is well formed, but an 8 x 8 map does not match the 64 x 48 stage.
  ASSERT_EQ(Body("TransformSet \"SMALL\", 5"), 1);
  EXPECT_EQ(SiteBoxes(9299, "コマンドの実行の際にエラーが起こりました。"), 1);
  std::vector<uint8_t> cut = Trf(kW, kH, [](uint32_t x, uint32_t y) { return std::pair<uint32_t, uint32_t>{x, y}; });
  // The header still claims 64 x 48 cells, which need 12296 bytes, so the 100 that are left end
  // inside the data.
  cut.resize(100);
  PutGraphic("CUT.TRF", cut);
  ASSERT_EQ(Body("TransformSet \"CUT\", 5"), 1);
  EXPECT_EQ(SiteBoxes(9294, "コマンドの実行の際にエラーが起こりました。"), 1);
  EXPECT_EQ(gfx::SprtIsLinked(&engine::TransformSprt), 0);
  // After the failed loads no sprite is linked and the map has no entries, so no half-read map
  // stays behind.
  EXPECT_EQ(engine::TransformSprtMap.entries, 0u);
  plat::headless::BoxScript({plat::IDCANCEL});
  ASSERT_EQ(Body("TransformSet \"GONE\", 5"), 1);
  EXPECT_EQ(Body("TransformSet \"GONE\""), 0);
}

}  // namespace
}  // namespace extest
