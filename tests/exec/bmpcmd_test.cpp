// The bitmap commands, run from compiled scenarios on the engine's BITMAP and
// sprite tables over a small stage: pictures written from the BMP layout and
// by ImageMagick, the slots and pixels checked after each command, and the
// refusals with their box sites.
#include "exec/bmpcmd.h"

#include <cstdio>
#include <cstdlib>

#include "base/bytes.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/restable.h"
#include "engine/restable_fixture.h"
#include "engine/sprite.h"
#include "exec/hooks.h"
#include "gfx/blit.h"
#include "gfx/mask.h"
#include "platform/canvas.h"
#include "stage_cmd_fixture.h"
#include "support/canvas_read.h"

namespace extest {
namespace {

class BmpCmdTest : public DispatchCmdTest {
 protected:
  BmpCmdTest() : DispatchCmdTest(StageKind::Bare) {}

  void GroupUp() override {
    ASSERT_TRUE(plat::CanvasResize(kWnd, 80, 60));
    bgChanged_ = 0;
    exec::BGFromBitmapSetHook = [] { ++bgChanged_; };
    // The run's clean-up must leave the slots for the checks.
    BitmapsKept();
    SpritesKept();
    // A: 8 x 6, red = 10x, green = 10y, blue 100, with a mask of 30x.
    Pic("A",
        enginetest::Bmp24(8, 6, [](int x, int y) { return uint32_t(x * 10) << 16 | uint32_t(y * 10) << 8 | 100; }));
    Pic("AM", enginetest::Bmp8(8, 6, enginetest::GrayPalette(), [](int x, int) { return uint32_t(x * 30); }));
    // B: 8 x 6 of 0x202020 with a mask of 0x40 left, 0xF0 right.
    Pic("B", enginetest::Bmp24(8, 6, [](int, int) { return 0x202020u; }));
    Pic("BM", enginetest::Bmp8(8, 6, enginetest::GrayPalette(), [](int x, int) { return x < 4 ? 0x40u : 0xF0u; }));
    // SP0003: picture number 3 of the bitmap names.
    Pic("SP0003", enginetest::Bmp24(4, 4, [](int, int) { return 0x123456u; }));
    // E: 8-bit, index x + y over a gray palette.
    Pic("E", enginetest::Bmp8(8, 8, enginetest::GrayPalette(), [](int x, int y) { return uint32_t(x * 20 + y * 10); }));
  }
  void TearDown() override {
    plat::CanvasRemove(kWnd);
    DispatchCmdTest::TearDown();
  }

  void Pic(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(qztest::WriteFile(dir_.File("GRAPHIC/" + name + ".BMP"), bytes));
  }
  static void SetWord(uint32_t n, uint32_t v) { std::memcpy(scn::ScnDataArea() + 4 * n, &v, 4); }
  uint32_t UWord(uint32_t n) const { return static_cast<uint32_t>(Word(n)); }

  static uint32_t Load(const char* name, int32_t manage = engine::MANAGE_SCENARIO, int32_t mask = 1) {
    return engine::BitmapLoad(kWnd, 0, 0, manage, name, mask);
  }
  static engine::BitmapSlot& Slot(uint32_t id) {
    engine::BitmapSlot* s = engine::BitmapSlotGet(id);
    EXPECT_NE(s, nullptr) << std::hex << id;
    static engine::BitmapSlot none;
    return s ? *s : none;
  }
  // The 0x00RRGGBB of a 24-bit slot picture's pixel.
  static uint32_t Px(uint32_t id, int32_t x, int32_t y) {
    gfx::Bitmap* b = Slot(id).image;
    if (!b || b->header.biBitCount != 24) return 0xDEADBEEF;
    gfx::BmpPixels p(b);
    const uint8_t* q = p.data() + static_cast<size_t>(y) * b->stride + static_cast<size_t>(x) * 3;
    return uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
  }
  static int Mask(uint32_t id, int32_t x, int32_t y) {
    gfx::MaskPlane* m = Slot(id).mask;
    if (!m) return -1;
    uint8_t* p = gfx::MaskLock(m);
    const int v = p[static_cast<size_t>(y) * m->stride + static_cast<size_t>(x)];
    gfx::MaskUnlock(m);
    return v;
  }
  // Every picture's pixels, to compare before and after.
  static std::vector<uint8_t> Bytes(uint32_t id) {
    gfx::Bitmap* b = Slot(id).image;
    if (!b) return {};
    gfx::BmpPixels p(b);
    return std::vector<uint8_t>(p.data(), p.data() + b->imageSize);
  }
  static std::vector<uint8_t> MaskBytes(uint32_t id) {
    gfx::MaskPlane* m = Slot(id).mask;
    if (!m) return {};
    uint8_t* p = gfx::MaskLock(m);
    std::vector<uint8_t> v(p, p + m->imageSize);
    gfx::MaskUnlock(m);
    return v;
  }
  // The site of each box of the executor: the code of a text box, the
  // number after the ID of an ID box; -1 for other boxes.
  static std::vector<int> Sites() {
    std::vector<int> r;
    for (const auto& b : Boxes()) {
      const std::string& t = b.text;
      size_t at = t.find(" (0x");
      if (at != std::string::npos) {
        size_t from = t.rfind('\n', at);
        r.push_back(std::atoi(t.c_str() + (from == std::string::npos ? 0 : from + 1)));
      } else if (t.find(Sjis("ID 値が不正です。")) != std::string::npos) {
        r.push_back(std::atoi(t.c_str() + t.rfind(',') + 1));
      } else {
        r.push_back(-1);
      }
    }
    return r;
  }
  // A run stopped for too few operands: only the VM's own report of the stop.
  static bool StopOnly() {
    const auto b = Boxes();
    return b.size() == 1 && b[0].text.find(Sjis("シナリオデコーダーの内部エラーはありません。")) == 0;
  }
  static std::string BoxText() {
    std::string r;
    for (const auto& b : Boxes()) r += b.text + "\n----\n";
    return r;
  }
  static int32_t ScenarioBitmaps() { return engine::BitmapCount(engine::MANAGE_SCENARIO); }

  static inline int bgChanged_ = 0;
};

// ---- loading and releasing ---------------------------------------------------------------

TEST_F(BmpCmdTest, NewLoadsByNameAndNumber) {
  ASSERT_EQ(Body("BitmapNew \"A\", 1\nMOV word[0], r0\nBitmapNew 3, 0\nMOV word[1], r0\n"), 1);
  const uint32_t a = UWord(0), n = UWord(1);
  ASSERT_EQ(engine::ResIdType(a), engine::RES_BITMAP);
  EXPECT_STREQ(Slot(a).name, "A");
  EXPECT_EQ(Slot(a).manageID, engine::MANAGE_SCENARIO);
  EXPECT_EQ(Slot(a).flags, 0u);
  EXPECT_EQ(Px(a, 3, 2), 0x1E1464u);
  EXPECT_EQ(Mask(a, 3, 0), 90);
  EXPECT_STREQ(Slot(n).name, "SP0003");
  EXPECT_EQ(Slot(n).mask, nullptr);  // maskFlag 0
  EXPECT_EQ(Px(n, 1, 1), 0x123456u);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
}

TEST_F(BmpCmdTest, NewOfAMissingPictureFails) {
  plat::headless::BoxScript({plat::IDCANCEL});  // the loader's own box: give up
  ASSERT_EQ(Body("BitmapNew \"NONE\", 1\nMOV word[0], r0\n"), 1);
  EXPECT_EQ(Word(0), 0);
  ASSERT_EQ(Sites().size(), 2u);
  EXPECT_EQ(Sites()[1], 11275);
  EXPECT_NE(Boxes()[1].text.find(base::ErrorText(base::LERR_READ)), std::string::npos);
  EXPECT_EQ(ScenarioBitmaps(), 0);
}

TEST_F(BmpCmdTest, ReleaseCountsReferencesAndCollects) {
  const uint32_t a = Load("A"), b = Load("B");
  ASSERT_EQ(engine::BitmapAlloc(kWnd, a, engine::MANAGE_SCENARIO), a);  // a second reference
  // b is used by a scenario sprite, so the collection keeps it.
  const uint32_t sp = engine::SprtCreateInLayer(kWnd, engine::MANAGE_SCENARIO, engine::OWNER_SPRT, nullptr, b, 5, 0, 0,
                                                0, -1, -1, 0, 0, -1, -1);
  ASSERT_NE(sp, 0u);
  const uint32_t c = Load("SP0003");
  SetWord(10, a);
  ASSERT_EQ(Body("BitmapRelease word[10]\nMOV word[0], r0\nBitmapRelease word[10]\nMOV word[1], r0\n"
                 "BitmapRelease\nMOV word[2], r0\n"),
            1);
  EXPECT_EQ(Word(0), 1);
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(engine::BitmapSlotGet(a), nullptr);
  EXPECT_EQ(engine::BitmapSlotGet(c), nullptr);  // collected
  EXPECT_NE(engine::BitmapSlotGet(b), nullptr);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
}

// ---- copies --------------------------------------------------------------------------------

TEST_F(BmpCmdTest, CopiesDrawPixelsAndMasks) {
  struct Case {
    const char* line;     // dst is word[10], src word[11]
    uint32_t at01, at52;  // dst pixels (0,1) and (5,2) after the copy
    int mask01, mask52;   // dst mask after the copy
  };
  // dst = B (0x202020, mask 0x40 | 0xF0), src = A (mask 30x).
  const uint32_t a01 = 0x000A64, a52 = 0x321464;
  auto blend = [](uint32_t s, uint32_t d, uint32_t m) {
    uint32_t r = 0;
    for (int k = 0; k < 24; k += 8) r |= (((s >> k & 0xFF) * m + (d >> k & 0xFF) * (255 - m)) / 255) << k;
    return r;
  };
  const Case cases[] = {
      {"BitmapBlt word[10], word[11]", a01, a52, 0, 150},
      // Shifted by (1, 1): dst (5, 2) takes src (4, 1).
      {"BitmapBlt word[10], word[11], 1, 1", 0x202020, 0x280A64, 0x40, 120},
      // Only the source rectangle (4, 1, 2, 2) to (0, 0).
      {"BitmapBlt word[10], word[11], 0, 0, 4, 1, 2, 2", 0x281464, 0x202020, 120, 0xF0},
      {"BitmapMaskBlt word[10], word[11]", blend(a01, 0x202020, 0), blend(a52, 0x202020, 150), 0x40, 0xF0},
      {"BitmapMergeBlt word[10], word[11]", blend(a01, 0x202020, 0), blend(a52, 0x202020, 150), 0x40, 0xF0},
      // A rectangle far outside either picture copies nothing.
      {"BitmapBlt word[10], word[11], 100000, -7, -2147483647, 3, 8, 6", 0x202020, 0x202020, 0x40, 0xF0},
      {"BitmapBlt word[10], word[11], 0, 0, 0, 0, -3, 6", 0x202020, 0x202020, 0x40, 0xF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    engine::ObjTablesInit();
    const uint32_t b = Load("B"), a = Load("A");
    SetWord(10, b);
    SetWord(11, a);
    ASSERT_EQ(Body(std::string(c.line) + "\nMOV word[0], r0\n"), 1);
    EXPECT_TRUE(Boxes().empty()) << BoxText();
    EXPECT_EQ(UWord(0), b);
    EXPECT_EQ(Px(b, 0, 1), c.at01);
    EXPECT_EQ(Px(b, 5, 2), c.at52);
    EXPECT_EQ(Mask(b, 0, 1), c.mask01);
    EXPECT_EQ(Mask(b, 5, 2), c.mask52);
    EXPECT_EQ(Slot(b).flags & engine::BMS_COPIED, engine::BMS_COPIED);
    EXPECT_EQ(Slot(a).flags, 0u);
  }
}

TEST_F(BmpCmdTest, CopyWithinOnePictureReadsTheOldPixels) {
  const uint32_t a = Load("A");
  SetWord(10, a);
  // Two rows down and one right: every target takes the pixel as loaded.
  ASSERT_EQ(Body("BitmapBlt word[10], word[10], 1, 2\nMOV word[0], r0\n"), 1);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
  for (int y = 2; y < 6; ++y)
    for (int x = 1; x < 8; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(Px(a, x, y), uint32_t((x - 1) * 10) << 16 | uint32_t((y - 2) * 10) << 8 | 100);
      EXPECT_EQ(Mask(a, x, y), (x - 1) * 30);
    }
  EXPECT_EQ(Px(a, 0, 5), 0x003264u);  // outside the target: as loaded
  EXPECT_EQ(UWord(0), a);
}

TEST_F(BmpCmdTest, MergeKeepsTheLargerMaskByte) {
  const uint32_t a = Load("A"), b = Load("B");
  SetWord(10, a);  // into A (mask 30x) from B (mask 0x40 | 0xF0)
  SetWord(11, b);
  ASSERT_EQ(Body("BitmapMergeBlt word[10], word[11]\n"), 1);
  EXPECT_EQ(Mask(a, 0, 0), 0x40);
  EXPECT_EQ(Mask(a, 3, 0), 90);
  EXPECT_EQ(Mask(a, 4, 0), 0xF0);
  EXPECT_EQ(Mask(a, 7, 0), 0xF0);
}

TEST_F(BmpCmdTest, ColorKeyCopiesSkipTheKey) {
  // An ImageMagick picture: green with a red block at (2..4, 1..3).
  const std::string k = dir_.File("GRAPHIC/K.BMP");
  ASSERT_EQ(qztest::Run("convert -size 8x6 xc:'#00FF00' -fill '#FF0000' -draw 'rectangle 2,1 4,3' -type TrueColor "
                        "BMP3:'" +
                        k + "'"),
            0);
  struct Case {
    const char* args;
    uint32_t at00, at21;
  };
  const Case cases[] = {
      {"", 0x202020, 0xFF0000},                   // pure green skipped
      {", 255, 0, 0", 0x00FF00, 0x202020},        // red skipped
      {", 255, 0, 0, 1, 0", 0x202020, 0x00FF00},  // moved one right: dst (2, 1) takes src (1, 1)
      {", 0x1FF, 0, 0", 0x00FF00, 0x202020},      // a channel above 255 keeps to its byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    engine::ObjTablesInit();
    const uint32_t b = Load("B");
    SetWord(10, b);
    ASSERT_EQ(Body(std::string("BitmapColorKeyBlt word[10], \"K\"") + c.args + "\nMOV word[0], r0\n"), 1);
    EXPECT_TRUE(Boxes().empty()) << BoxText();
    EXPECT_EQ(UWord(0), b);
    EXPECT_EQ(Px(b, 0, 0), c.at00);
    EXPECT_EQ(Px(b, 2, 1), c.at21);
    EXPECT_EQ(ScenarioBitmaps(), 1);  // the picture was loaded for the copy only
  }
}

TEST_F(BmpCmdTest, PictureSourcesLeaveNoSlot) {
  const uint32_t b = Load("B");
  SetWord(10, b);
  ASSERT_EQ(Body("BitmapBlt word[10], \"A\"\nBitmapMaskBlt word[10], 3\nMOV word[0], r0\n"), 1);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
  EXPECT_EQ(ScenarioBitmaps(), 1);
  EXPECT_EQ(Px(b, 0, 0), 0x123456u);  // SP0003 over A
  EXPECT_EQ(Px(b, 5, 2), 0x321464u);
  EXPECT_EQ(Mask(b, 5, 2), 150);  // the plain copy took A's mask
  EXPECT_EQ(UWord(0), b);
}

TEST_F(BmpCmdTest, SpritesStandForTheirBitmaps) {
  const uint32_t a = Load("A"), b = Load("B");
  const uint32_t sp = engine::SprtCreateInLayer(kWnd, engine::MANAGE_SCENARIO, engine::OWNER_SPRT, nullptr, b, 5, 0, 0,
                                                0, -1, -1, 0, 0, -1, -1);
  ASSERT_NE(sp, 0u);
  SetWord(10, sp);
  SetWord(11, a);
  ASSERT_EQ(Body("BitmapBlt word[10], word[11]\nMOV word[0], r0\n"), 1);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
  EXPECT_EQ(UWord(0), sp);
  EXPECT_EQ(Px(b, 5, 2), 0x321464u);
}

// ---- blur ------------------------------------------------------------------------------------

TEST_F(BmpCmdTest, ShadeOffBlursFromTheLoadedPicture) {
  const uint32_t a = Load("A");
  const std::vector<uint8_t> loaded = Bytes(a), loadedMask = MaskBytes(a);
  // The expected result: the loaded picture blurred once, by the library.
  gfx::Bitmap want;
  ASSERT_EQ(gfx::BmpDuplicate(&want, Slot(a).image), 1);
  ASSERT_EQ(gfx::BmpBlur(2, 3, &want), 1);
  std::vector<uint8_t> wantBytes;
  {
    gfx::BmpPixels p(&want);
    wantBytes.assign(p.data(), p.data() + want.imageSize);
  }
  gfx::BmpRelease(&want);
  SetWord(10, a);
  ASSERT_EQ(Body("BitmapShadeOff word[10], 2, 3\nMOV word[0], r0\n"), 1);
  EXPECT_EQ(UWord(0), a);
  EXPECT_EQ(Bytes(a), wantBytes);
  EXPECT_NE(MaskBytes(a), loadedMask);
  EXPECT_EQ(Slot(a).flags, 2u << 4 | 3u << 8 | 0x8u);
  // Again: restored first, so the same result and not a blur of the blur.
  ASSERT_EQ(Body("BitmapShadeOff word[10], 2, 3, 0\n"), 1);
  EXPECT_EQ(Bytes(a), wantBytes);
  EXPECT_EQ(MaskBytes(a), loadedMask);  // maskToo 0: the restored mask stays
  EXPECT_EQ(Slot(a).flags, 2u << 4 | 3u << 8);
  // (id, 0, 0) gives the loaded picture back.
  ASSERT_EQ(Body("BitmapShadeOff word[10], 0, 0\n"), 1);
  EXPECT_EQ(Bytes(a), loaded);
  EXPECT_EQ(Slot(a).flags, 0x8u);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
}

TEST_F(BmpCmdTest, ShadeOffConvertsEightBitsAndClampsTheRange) {
  const uint32_t e = Load("E", engine::MANAGE_SCENARIO, 0);
  ASSERT_EQ(Slot(e).image->header.biBitCount, 8);
  SetWord(10, e);
  ASSERT_EQ(Body("BitmapShadeOff word[10], 20, 100\nMOV word[0], r0\n"), 1);
  EXPECT_EQ(Sites(), std::vector<int>{11749});
  EXPECT_EQ(Slot(e).image->header.biBitCount, 24);
  EXPECT_EQ(Slot(e).flags, 15u << 4 | 100u << 8 | 0x8u);
  EXPECT_EQ(UWord(0), e);
  // Negative values are clamped too and never reach the bits above the state.
  ASSERT_EQ(Body("BitmapShadeOff word[10], -1, -5\n"), 1);
  EXPECT_EQ(Sites(), std::vector<int>{11749});
  EXPECT_EQ(Slot(e).flags, 0x8u);
  EXPECT_EQ(Slot(e).image->header.biBitCount, 8);  // restored from its file
}

TEST_F(BmpCmdTest, ShadeOffOfTinyPicturesReadsNothingOutside) {
  Pic("T", enginetest::Bmp24(3, 2, [](int x, int) { return x * 0x404040u; }));
  const uint32_t t = Load("T");
  const std::vector<uint8_t> before = Bytes(t);
  SetWord(10, t);
  ASSERT_EQ(Body("BitmapShadeOff word[10], 1, 4\nBitmapShadeOff word[10], 2, 4\n"), 1);
  EXPECT_EQ(Bytes(t), before);  // too small for either window
}

TEST_F(BmpCmdTest, ShadeOffOfTheBackgroundSpriteRedrawsIt) {
  const uint32_t a = Load("A", engine::MANAGE_SYSTEM);
  const uint32_t bg =
      engine::SprtCreateInLayer(kWnd, engine::MANAGE_SYSTEM, 0, nullptr, a, 2, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  ASSERT_NE(bg, 0u);
  engine::BGSprite = bg;
  engine::SprtRedraw(bg);
  SetWord(10, bg);
  ASSERT_EQ(Body("BitmapShadeOff word[10], 1, 2\nMOV word[0], r0\n"), 1);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
  EXPECT_EQ(UWord(0), a);
  EXPECT_EQ(bgChanged_, 1);
  // The stage shows the blurred picture.
  gfx::BmpPixels st(&stage_.picture);
  const uint8_t* q = st.data() + 2 * stage_.picture.stride + 3 * 3;
  EXPECT_EQ(uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0], Px(a, 3, 2));
}

// ---- mirror ----------------------------------------------------------------------------------

TEST_F(BmpCmdTest, ReverseMirrorsPictureAndMaskAndToggles) {
  const uint32_t a = Load("A");
  const std::vector<uint8_t> loaded = Bytes(a);
  SetWord(10, a);
  ASSERT_EQ(Body("BitmapReverse word[10]\nMOV word[0], r0\n"), 1);
  EXPECT_EQ(UWord(0), a);
  EXPECT_EQ(Px(a, 0, 2), 0x461464u);  // was (7, 2)
  EXPECT_EQ(Mask(a, 0, 0), 210);
  EXPECT_EQ(Slot(a).flags, engine::BMS_MIRROR);
  ASSERT_EQ(Body("BitmapReverse word[10], 0\nMOV word[0], r0\n"), 1);  // other modes change nothing
  EXPECT_EQ(UWord(0), a);
  EXPECT_EQ(Slot(a).flags, engine::BMS_MIRROR);
  ASSERT_EQ(Body("BitmapReverse word[10], 1\n"), 1);
  EXPECT_EQ(Bytes(a), loaded);
  EXPECT_EQ(Mask(a, 0, 0), 0);
  EXPECT_EQ(Slot(a).flags, 0u);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
}

TEST_F(BmpCmdTest, BlurOfAMirroredPictureStaysMirrored) {
  const uint32_t a = Load("A");
  SetWord(10, a);
  ASSERT_EQ(Body("BitmapReverse word[10]\nBitmapShadeOff word[10], 1, 1\nBitmapShadeOff word[10], 0, 0\n"), 1);
  EXPECT_EQ(Px(a, 0, 2), 0x461464u);
  EXPECT_EQ(Mask(a, 0, 0), 210);
  EXPECT_EQ(Slot(a).flags, engine::BMS_MIRROR | 0x8u);
}

TEST_F(BmpCmdTest, ReverseOfAShownSpriteRedrawsIt) {
  const uint32_t a = Load("A");
  const uint32_t sp = engine::SprtCreateInLayer(kWnd, engine::MANAGE_SCENARIO, engine::OWNER_SPRT, nullptr, a, 5, 0, 0,
                                                0, -1, -1, 0, 0, -1, -1);
  ASSERT_NE(sp, 0u);
  engine::SprtRedraw(sp);
  SetWord(10, sp);
  ASSERT_EQ(Body("BitmapReverse word[10]\nMOV word[0], r0\n"), 1);
  EXPECT_EQ(UWord(0), sp);
  EXPECT_EQ(Slot(a).flags, engine::BMS_MIRROR);
  EXPECT_EQ(bgChanged_, 0);  // not the background
  gfx::BmpPixels st(&stage_.picture);
  const uint8_t* q = st.data() + 2 * stage_.picture.stride;
  EXPECT_EQ(uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0], 0x461464u);
}

// ---- onto the window -------------------------------------------------------------------------

TEST_F(BmpCmdTest, ToScreenDrawsAtTheCornerOrTakesThePalette) {
  const uint32_t e = Load("E", engine::MANAGE_SCENARIO, 0);
  SetWord(10, e);
  ASSERT_EQ(Body("BitmapToScreen 30, 20, word[10]\nMOV word[0], r0\nBitmapToScreen word[10]\nMOV word[1], r0\n"), 1);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
  EXPECT_EQ(UWord(0), e);
  EXPECT_EQ(UWord(1), e);
  bool shown = false;
  const uint32_t at = qztest::CanvasPixel(kWnd, 2, 1, &shown);  // index 50
  ASSERT_TRUE(shown);
  const uint32_t beyond = qztest::CanvasPixel(kWnd, 8, 1);  // just right of the picture
  EXPECT_EQ(at, 0x323232u);
  EXPECT_EQ(beyond, 0u);
  EXPECT_EQ(stage_.colourCount, 256u);
  EXPECT_EQ(stage_.colours[50].rgbGreen, 50);
  // Any other count of operands stops the run.
  EXPECT_EQ(Body("BitmapToScreen 1, word[10]\nMOV word[2], 5\n"), 0);
  // A window without a picture to draw on.
  plat::CanvasRemove(kWnd);
  ASSERT_EQ(Body("BitmapToScreen 0, 0, word[10]\nMOV word[0], r0\n"), 1);
  EXPECT_EQ(Sites(), std::vector<int>{11964});
  EXPECT_EQ(Word(0), 0);
}

// ---- message text ----------------------------------------------------------------------------

struct MsgCall {
  uint32_t bitmap, window;
  int32_t bx, by, w, h, wx, wy;
};
std::vector<MsgCall> g_msgCalls;
int32_t FakeMessageBlt(plat::Hwnd, uint32_t bitmap, int32_t bx, int32_t by, int32_t w, int32_t h, uint32_t window,
                       int32_t wx, int32_t wy) {
  if (window != 0x40010000u) return 0;
  g_msgCalls.push_back({bitmap, window, bx, by, w, h, wx, wy});
  return 1;
}

TEST_F(BmpCmdTest, MessageBitmapBltHandsTheRectangleOn) {
  exec::MessageBitmapBltHook = FakeMessageBlt;
  g_msgCalls.clear();
  const uint32_t a = Load("A");
  SetWord(10, a);
  SetWord(11, 0x40010000u);
  ASSERT_EQ(Body("MessageBitmapBlt word[10], word[11]\nMOV word[0], r0\n"
                 "MessageBitmapBlt word[10], word[11], 1, 2, 3, 4, 5, 6\n"
                 "MessageBitmapBlt word[10], word[11], 1, 2, 3, 4, -5, 6\n"),
            1);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
  EXPECT_EQ(Word(0), 0);
  ASSERT_EQ(g_msgCalls.size(), 3u);
  EXPECT_EQ(g_msgCalls[0].bitmap, a);
  EXPECT_EQ(g_msgCalls[0].w, -1);  // the window's own size
  EXPECT_EQ(g_msgCalls[0].h, -1);
  EXPECT_EQ(g_msgCalls[1].bx, 1);
  EXPECT_EQ(g_msgCalls[1].by, 2);
  EXPECT_EQ(g_msgCalls[1].wx, 3);
  EXPECT_EQ(g_msgCalls[1].wy, 4);
  EXPECT_EQ(g_msgCalls[1].w, 5);
  EXPECT_EQ(g_msgCalls[1].h, 6);
  EXPECT_EQ(g_msgCalls[2].w, 0);  // a negative size copies nothing
  EXPECT_EQ(Slot(a).flags, engine::BMS_COPIED);
}

TEST_F(BmpCmdTest, MessageBitmapBltCopiesAWindowsText) {
  std::vector<engine::MessageWindow> table(4);
  engine::MessageTableSet(table.data(), 4);
  engine::MessageTableInit();
  struct TableEnd {
    ~TableEnd() {
      engine::MessageDeleteAll(kWnd);
      engine::MessageTableSet(nullptr, 0);
      engine::MessageMutexPoolFree();
      plat::MutexDestroy(engine::MessageTableMutex.exchange(nullptr));
    }
  } tableEnd;
  gfx::GlyphFont font{};
  font.cellHeight = 16;
  font.dbWidth = 16;
  font.sbWidth = 8;
  // White text on a blue back; the window's own picture has a margin of 8.
  const uint32_t win = engine::MessageCreate(kWnd, 0, 0, engine::MSGKIND_MAIN, gfx::ColorRef(0xFFFFFF),
                                             gfx::ColorRef(0xFF0000), 8, 8, 32, 16, &font, 0x0000FF00u);
  ASSERT_NE(win, 0u);
  engine::MessageWindow* w = engine::MessageSlotGet(win);
  {
    gfx::BmpPixels px(&w->bitmap);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        uint8_t* p = px.data() + static_cast<size_t>(y + 8) * w->bitmap.stride + static_cast<size_t>(x + 8) * 3;
        p[0] = p[1] = p[2] = (x + y) % 2 ? 0xFF : 0;  // white where odd, back colour where even
        if ((x + y) % 2 == 0) p[0] = 0xFF;            // blue back (ColorRef 0xFF0000)
      }
  }
  const uint32_t b = Load("B");
  SetWord(10, b);
  SetWord(11, win);
  ASSERT_EQ(Body("MessageBitmapBlt word[10], word[11]\nMOV word[0], r0\n"), 1);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(Px(b, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(Px(b, 0, 0), 0x202020u);  // the back colour is left out
  EXPECT_EQ(Px(b, 5, 2), 0xFFFFFFu);
  EXPECT_EQ(Slot(b).flags, engine::BMS_COPIED);
  // The largest sizes copy as far as the pictures go, and the largest window
  // point copies nothing: no sum with the margin or the shadow wraps.
  const uint32_t c = Load("B");
  SetWord(12, c);
  ASSERT_EQ(Body("MessageBitmapBlt word[12], word[11], 0, 0, 2147483647, 2147483647\n"
                 "MessageBitmapBlt word[12], word[11], 0, 0, 0, 0, 2147483647, 2147483647\n"),
            1);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
  EXPECT_EQ(Px(c, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(Px(c, 5, 2), 0xFFFFFFu);
}

// ---- refusals --------------------------------------------------------------------------------

TEST_F(BmpCmdTest, Refusals) {
  exec::MessageBitmapBltHook = FakeMessageBlt;
  struct Case {
    // word[3]: a scenario bitmap, [4] the engine's, [5] the game's, [6] a
    // scenario sprite without a bitmap, [7] a game sprite, [8] a freed bitmap
    // ID, [9] a scenario bitmap without pixels, [11] a live message window.
    const char* line;
    std::vector<int> sites;
    int32_t result;  // r0 afterwards (preset 99)
  };
  const Case cases[] = {
      {"BitmapRelease word[4]", {11311}, 0},  // the engine's own
      {"BitmapRelease word[5]", {11311}, 0},  // the game's own
      {"BitmapRelease word[8]", {11311}, 0},
      {"BitmapRelease 0", {}, 0},
      {"BitmapBlt word[5], word[3]", {11367}, 0},
      {"BitmapBlt word[7], word[3]", {11367}, 0},
      {"BitmapBlt word[6], word[3]", {11351}, 0},
      {"BitmapBlt word[3], word[8]", {11413}, 0},
      {"BitmapBlt word[3], word[6]", {11397}, 0},
      {"BitmapBlt word[3], 0x30010001", {11413}, 0},  // a sound-channel ID
      {"BitmapBlt word[3], 0", {}, 0},
      {"BitmapBlt 0, word[3]", {}, 0},
      {"BitmapBlt word[3], word[4], 1", {11444}, 0},
      {"BitmapBlt word[3], word[4], 1, 2, 3", {11457}, 0},
      {"BitmapBlt word[3], word[4], 1, 2, 3, 4, 5", {11481}, 0},
      {"BitmapColorKeyBlt word[3], word[4], 1, 2", {11429}, 0},
      {"BitmapColorKeyBlt word[3], word[4], 1, 2, 3, 4", {11444}, 0},
      {"BitmapBlt word[3], word[9]", {11472}, 0},
      {"BitmapBlt word[3], \"NONE\"", {-1, 11381}, 0},  // the loader's box, then the copy's
      {"BitmapShadeOff word[5], 1, 1", {11741}, 0},
      {"BitmapShadeOff word[7], 1, 1", {11727}, 0},
      {"BitmapShadeOff word[6], 1, 1", {11721}, 0},
      {"BitmapShadeOff word[9], 1, 1", {11764}, 0},
      {"BitmapReverse word[5]", {11923}, 0},
      {"BitmapReverse word[6]", {11923}, 0},
      {"BitmapReverse word[9]", {}, 0},  // nothing to mirror: no success either
      {"BitmapReverse 0", {}, 0},
      {"BitmapToScreen word[8]", {11964}, 0},
      {"MessageBitmapBlt word[5], word[11]", {11587}, 0},
      {"MessageBitmapBlt word[6], word[11]", {11571}, 0},
      {"MessageBitmapBlt word[3], 0x40020001", {11604}, 0},
      {"MessageBitmapBlt word[3], word[11], 1", {11610}, 0},
      {"MessageBitmapBlt word[3], word[11], 1, 2, 3", {11622}, 0},
      {"MessageBitmapBlt word[3], word[11], 1, 2, 3, 4, 5", {11635}, 0},
      {"MessageBitmapBlt word[9], word[11]", {11648}, 0},
      {"MessageBitmapBlt word[3], 0", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    engine::ObjTablesInit();
    g_msgCalls.clear();
    const uint32_t a = Load("A"), sys = Load("B", engine::MANAGE_SYSTEM), game = Load("B", engine::MANAGE_GAME);
    const uint32_t sp = engine::SprtAlloc(kWnd, engine::MANAGE_SCENARIO, engine::OWNER_SPRT);  // no bitmap
    const uint32_t gsp =
        engine::SprtCreateInLayer(kWnd, engine::MANAGE_GAME, 9, nullptr, game, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1);
    ASSERT_NE(sp, 0u);
    ASSERT_NE(gsp, 0u);
    const uint32_t freed = Load("SP0003");
    ASSERT_EQ(engine::BitmapUnref(freed), 0);
    const uint32_t blank = engine::BitmapAlloc(kWnd, 0, engine::MANAGE_SCENARIO);
    Slot(blank).width = 8;
    Slot(blank).height = 6;
    const std::vector<uint8_t> aBytes = Bytes(a);
    SetWord(3, a);
    SetWord(4, sys);
    SetWord(5, game);
    SetWord(6, sp);
    SetWord(7, gsp);
    SetWord(8, freed);
    SetWord(9, blank);
    SetWord(11, 0x40010000u);
    // The loader's own box about a missing file: give up.
    if (std::string(c.line).find("NONE") != std::string::npos) plat::headless::BoxScript({plat::IDCANCEL});
    ASSERT_EQ(Body(std::string(c.line) + "\nMOV word[0], r0\n"), 1) << BoxText();
    EXPECT_EQ(Sites(), c.sites);
    EXPECT_EQ(Word(0), c.result);
    EXPECT_EQ(Bytes(a), aBytes);  // nothing was drawn
    EXPECT_EQ(Slot(a).flags, 0u);
    EXPECT_TRUE(g_msgCalls.empty());
    EXPECT_NE(engine::BitmapSlotGet(sys), nullptr);
    EXPECT_NE(engine::BitmapSlotGet(game), nullptr);
    plat::headless::BoxScript({});
  }
}

TEST_F(BmpCmdTest, TooFewOperandsStopTheRun) {
  const char* lines[] = {"BitmapNew \"A\"", "BitmapBlt 1",        "BitmapShadeOff 1, 2",
                         "BitmapReverse",   "MessageBitmapBlt 1", "BitmapToScreen"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Body(std::string(line) + "\nMOV word[0], 5\n"), 0);
    EXPECT_TRUE(StopOnly()) << BoxText();
  }
}

}  // namespace
}  // namespace extest
