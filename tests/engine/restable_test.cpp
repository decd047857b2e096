/*
 * Checks the bitmap and sprite tables of the engine against small pictures that the tests write
 * themselves, in a GRAPHIC folder, an archive or memory. The usual path is to make or load a
 * bitmap by ID, look up its slot, read back single pixels or mask bytes, then drop the references.
 * Sprites hold references to bitmaps too, so the later tests follow the counts through collection,
 * release and the sprite hook. Error boxes are answered by a script set before the failing call
 * and checked afterwards from the recorded list. The tables, SysQuitFlag, SprtHook and the archive
 * sets are shared state, and TearDown compares the live memory blocks with those at the start, so
 * what the fixture does not reset must be put back in the test.
 */
#include "engine/restable.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/arcsearch.h"
#include "engine/sprite.h"
#include "pack/arcwrite.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "restable_fixture.h"

using namespace engine;
using enginetest::Bmp24;
using enginetest::Bmp8;
using enginetest::Mem24;
using enginetest::ObjTest;
using qztest::Sjis;

namespace {

constexpr plat::Hwnd kWnd = 0;

// Gives an ID holding one reference, which the caller drops with BitmapUnref, or 0 when the size
// is refused. With mask 0 the slot has no mask plane, so MaskAt must not be used on it.
ResID Blank(int32_t manage, int32_t w = 4, int32_t h = 4, int32_t mask = 0) {
  return BitmapCreate(kWnd, 0, manage, mask, 24, nullptr, 0, w, h);
}

// The coordinates count from the top left of the stored plane, not of the full picture: for a part
// stored at origin (10, 20), MaskAt(s, 0, 0) reads picture point (10, 20). The slot must have a
// mask, as s->mask is used unchecked.
uint8_t MaskAt(BitmapSlot* s, int32_t x, int32_t y) {
  uint8_t* m = gfx::MaskLock(s->mask);
  uint8_t v = m[static_cast<size_t>(y) * s->mask->stride + x];
  gfx::MaskUnlock(s->mask);
  return v;
}

// Reads a 24-bit image, three bytes a pixel with blue first, and returns 0x00RRGGBB. The
// coordinates are those of the stored part, as in MaskAt. The pointer is used only while p is in
// scope, so the value is put together before returning.
uint32_t PixAt(BitmapSlot* s, int32_t x, int32_t y) {
  gfx::BmpPixels p(s->image);
  const uint8_t* q = p.data() + static_cast<size_t>(y) * s->image->stride + x * 3;
  return q[0] | q[1] << 8 | q[2] << 16;
}

// Looks for part in the text of box i, counted from 0 since the records were last cleared. A box
// that was not shown gives false instead of reading past the list.
bool BoxHas(size_t i, const std::string& part) {
  auto boxes = plat::headless::BoxRecords();
  return i < boxes.size() && boxes[i].text.find(part) != std::string::npos;
}

// The tables start with serial 1 used, as start-up leaves them: the first
// IDs carry serial 2.
TEST_F(ObjTest, SerialsWrapFrom4095To1AndOldIdsComeBack) {
  // One slot is taken and freed over and over, so the IDs differ only in their serial. It runs 2,
  // 3 and so on to 4095 in round 4094, then goes to 1 in round 4095, passing over 0. The
  // allocation after the loop therefore gets serial 2 once more.
  ResID first = 0, last = 0;
  for (int i = 1; i <= 4095; ++i) {
    ResID id = BitmapAlloc(kWnd, 0, MANAGE_SCENARIO);
    ASSERT_EQ(ResIdSlot(id), 0u);
    if (i == 1) first = id;
    if (i == 1) {
      EXPECT_EQ(ResIdSerial(id), 2u);
    }
    if (i == 4094) {
      EXPECT_EQ(ResIdSerial(id), 4095u);
    }
    if (i == 4095) {
      EXPECT_EQ(ResIdSerial(id), 1u);
    }
    EXPECT_EQ(BitmapUnref(id), 0);
  }
  last = BitmapAlloc(kWnd, 0, MANAGE_SCENARIO);
  EXPECT_EQ(ResIdSerial(last), 2u);
  // The sprite table keeps its own serial: after 4096 bitmap allocations its first ID still
  // carries 2.
  ResID sprite = SprtAlloc(kWnd, MANAGE_SCENARIO, 0);
  EXPECT_EQ(ResIdSerial(sprite), 2u);
  EXPECT_EQ(ResIdType(last), RES_BITMAP);
  // The scheme accepts that the first ID of the run is valid again.
  EXPECT_EQ(first, last);
  EXPECT_NE(BitmapSlotGet(first), nullptr);
}

TEST_F(ObjTest, InvalidIdsAreRefusedQuietly) {
  ResID b = Blank(MANAGE_SCENARIO);
  ResID s = SprtAlloc(kWnd, MANAGE_SCENARIO, OWNER_SPRT);
  ASSERT_NE(b, 0u);
  ASSERT_NE(s, 0u);
  // Apart from 0, these IDs are built from the live bitmap b with a single field changed, so a
  // refusal can be put down to that field.
  const ResID bad[] = {
      0,
      ResIdMake(RES_SPRT, ResIdSerial(b), ResIdSlot(b)),        // wrong type
      ResIdMake(RES_BITMAP, ResIdSerial(b) + 1, ResIdSlot(b)),  // wrong serial
      ResIdMake(RES_BITMAP, ResIdSerial(b), 0xFFFF),            // slot outside the table
      ResIdMake(RES_BITMAP, ResIdSerial(b), kBitmapTableSize),  // first slot past the end
  };
  for (ResID id : bad) {
    EXPECT_EQ(BitmapSlotGet(id), nullptr) << std::hex << id;
    EXPECT_EQ(BitmapUnref(id), 0);
    // ID 0 asks BitmapAlloc for a new slot, which would succeed, so this check is for the other
    // IDs only.
    if (id) {
      EXPECT_EQ(BitmapAlloc(kWnd, id, MANAGE_SCENARIO), 0u);
    }
    EXPECT_EQ(BitmapRestore(kWnd, 0, id), 0);
    BitmapCopyRect(id, 0, 0, b, 0, 0, 4, 4);  // nothing happens
  }
  EXPECT_EQ(SprtSlotGet(ResIdMake(RES_SPRT, ResIdSerial(s), 0xFFFF)), nullptr);
  // The sprite table has 256 slots, so slot 300 lies past its end.
  EXPECT_EQ(SprtDelete(kWnd, ResIdMake(RES_SPRT, ResIdSerial(s), 300), 0, 0), 0);
  EXPECT_EQ(SprtDelete(kWnd, b, 0, 0), 0);
  EXPECT_EQ(SprtDelete(kWnd, s, MANAGE_GAME, 0), 0);  // another ManageID
  EXPECT_EQ(plat::headless::BoxRecords().size(), 0u);
  EXPECT_EQ(BitmapUnref(b), 0);
  // A released ID stays invalid after its slot is reused.
  ResID again = Blank(MANAGE_SCENARIO);
  // Getting the same slot back shows that b really was released, since BitmapUnref also returns 0
  // for an ID it refuses. The old ID fails on its serial alone.
  EXPECT_EQ(ResIdSlot(again), ResIdSlot(b));
  EXPECT_EQ(BitmapSlotGet(b), nullptr);
  EXPECT_EQ(SprtDelete(kWnd, s, MANAGE_SCENARIO, -2), 1);
  // ManageID 0 matches a sprite of whatever category, so the 0 returned here is due to the ID
  // being gone.
  EXPECT_EQ(SprtDelete(kWnd, s, 0, -2), 0);
  BitmapUnref(again);
}

TEST_F(ObjTest, CategoriesGrowFromTheTwoEnds) {
  struct Case {
    int32_t manage;
    uint32_t bitmapSlot, sprtSlot;
  };
  // System and scenario objects take the lowest free slot, the others the highest, and the
  // unlisted ManageID 7 goes with the latter. The order of the rows matters: the game takes 127,
  // so the message gets 126 and 7 gets 125.
  const Case cases[] = {{MANAGE_SYSTEM, 0, 0},
                        {MANAGE_SCENARIO, 1, 1},
                        {MANAGE_GAME, 127, 255},
                        {MANAGE_MESSAGE, 126, 254},
                        {7, 125, 253}};
  for (const Case& c : cases) {
    EXPECT_EQ(ResIdSlot(BitmapAlloc(kWnd, 0, c.manage)), c.bitmapSlot) << c.manage;
    EXPECT_EQ(ResIdSlot(SprtAlloc(kWnd, c.manage, 0)), c.sprtSlot) << c.manage;
  }
  EXPECT_EQ(BitmapCount(MANAGE_GAME), 1);
  // Five of the 128 bitmap slots are taken, which leaves 123. For the sprites it is 256 - 5 = 251,
  // and counting ManageID 0 gives the same number because free slots carry that value.
  EXPECT_EQ(BitmapFreeCount(), 123);
  EXPECT_EQ(SprtCount(MANAGE_SCENARIO), 1);
  EXPECT_EQ(SprtCount(0), 251);
  EXPECT_EQ(SprtFreeCount(), 251);
  // A full table gives 0.
  while (BitmapAlloc(kWnd, 0, MANAGE_SCENARIO)) {
  }
  EXPECT_EQ(BitmapFreeCount(), 0);
  // The game searches from the other end, but a full table has nothing for it either.
  EXPECT_EQ(BitmapAlloc(kWnd, 0, MANAGE_GAME), 0u);
}

TEST_F(ObjTest, CrossedBoundaryWarnsInDebugModeOnly) {
  std::vector<ResID> ids;
  for (size_t i = 0; i < kBitmapTableSize; ++i) ids.push_back(BitmapAlloc(kWnd, 0, MANAGE_SCENARIO));
  BitmapUnref(ids[50]);
  BitmapUnref(ids[60]);
  // With slots 50 and 60 free, the search from the top meets 60 first. Scenario bitmaps still lie
  // above it, so the boundary is crossed, yet without SYSF_DEBUG no box appears.
  EXPECT_EQ(ResIdSlot(BitmapAlloc(kWnd, 0, MANAGE_GAME)), 60u);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 0u);
  SysFlags = SYSF_DEBUG;
  ResID g = BitmapAlloc(kWnd, 0, MANAGE_GAME);
  EXPECT_EQ(ResIdSlot(g), 50u);  // still made
  auto boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);  // once per allocation
  EXPECT_EQ(boxes[0].text, Sjis("管理 ID 境界がクロスしています。\n\nBITMAP\n"));
  EXPECT_EQ(boxes[0].caption, "QZ");
  EXPECT_EQ(boxes[0].style, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  // Upward: a game sprite in the low slots is noted.
  SprtAlloc(kWnd, MANAGE_SYSTEM, 0);
  // Slot 0 went to the system sprite above. The scenario sprite made next must pass this game slot
  // on its way up, which is the crossing to be reported.
  SprtTable[1].manageID = MANAGE_GAME;  // as if the game's sprites had reached slot 1
  SprtTable[1].id = ResIdMake(RES_SPRT, 1, 1);
  SprtAlloc(kWnd, MANAGE_SCENARIO, 0);
  boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, Sjis("管理 ID 境界がクロスしています。\n\nSPRT\n"));
  // The entry was written by hand and not allocated, so it is blanked here instead of being
  // released through its ID.
  SprtTable[1] = SprtSlot{};
}

TEST_F(ObjTest, LoadsBmpWithTheThreeMaskRules) {
  PutSolid("PIC", 6, 4, 0x102030);
  // A 24-bit mask file: its luminance.
  PutSolid("LUMA", 6, 4, 0x405060);
  // The mask of a picture is looked up under its name with an M added. PIC is left without one on
  // purpose, to reach the opaque case below.
  Put("LUMAM.BMP", Bmp24(6, 4, [](int32_t x, int32_t) { return x < 3 ? 0xFFFFFFu : 0u; }));
  // An 8-bit gray mask file: taken over as it is.
  PutSolid("GRAY", 6, 4, 0x405060);
  // The value names its position, x * 10 + y, and stays within a byte: the largest is 5 * 10 + 3 =
  // 53.
  Put("GRAYM.BMP", Bmp8(6, 4, enginetest::GrayPalette(), [](int32_t x, int32_t y) { return uint8_t(x * 10 + y); }));

  ResID plain = BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "PIC", 0);
  ASSERT_NE(plain, 0u);
  BitmapSlot* s = BitmapSlotGet(plain);
  EXPECT_EQ(s->image, &s->bitmap);
  EXPECT_EQ(s->mask, nullptr);
  EXPECT_EQ(s->width, 6);
  EXPECT_EQ(s->height, 4);
  EXPECT_STREQ(s->name, "PIC");
  EXPECT_EQ(PixAt(s, 5, 3), 0x102030u);

  ResID opaque = BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "PIC", 1);
  s = BitmapSlotGet(opaque);
  ASSERT_NE(s->mask, nullptr);
  EXPECT_EQ(MaskAt(s, 5, 3), 255);

  ResID none = BitmapLoad(kWnd, BFL_NOMASK, 0, MANAGE_SCENARIO, "PIC", 1);
  EXPECT_EQ(BitmapSlotGet(none)->mask, nullptr);

  ResID luma = BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "LUMA", 1);
  s = BitmapSlotGet(luma);
  ASSERT_NE(s->mask, nullptr);
  // One step below 255 is allowed for rounding in the luminance sum.
  EXPECT_GE(MaskAt(s, 0, 0), 254);  // white's luminance
  EXPECT_EQ(MaskAt(s, 5, 0), 0);

  ResID gray = BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "GRAY", 1);
  s = BitmapSlotGet(gray);
  ASSERT_NE(s->mask, nullptr);
  // 4 * 10 + 2 = 42. Had the bottom-up rows not been turned over, row 1 would be read here and
  // give 41.
  EXPECT_EQ(MaskAt(s, 4, 2), 42);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 0u);

  // An id that already has an image only gains a reference.
  EXPECT_EQ(BitmapLoad(kWnd, 0, plain, MANAGE_SCENARIO, "OTHER", 0), plain);
  EXPECT_EQ(BitmapSlotGet(plain)->refCount, 2);
  // plain is listed twice because the second load gave it a second reference.
  for (ResID id : {plain, plain, opaque, none, luma, gray}) BitmapUnref(id);
  EXPECT_EQ(BitmapFreeCount(), 128);
}

TEST_F(ObjTest, PicturesComeFromTheGraphicSetAfterTheLooseFolder) {
  auto red = Bmp24(3, 3, [](int32_t, int32_t) { return 0xFF0000u; });
  auto blue = Bmp24(3, 3, [](int32_t, int32_t) { return 0x0000FFu; });
  // BOTH is red in the archive and blue in the loose folder, so its colour tells which source was
  // read. INARC and PACKED exist in the archive only.
  ASSERT_TRUE(pack::ArcWrite(dir_.File("G.MEP"), {{"\\", "FILLER.DAT", std::vector<uint8_t>(777, 1), 0},
                                                  {"\\", "INARC.BMP", red, 0},
                                                  {"\\", "BOTH.BMP", red, 0},
                                                  {"\\", "PACKED.MEM", Mem24(1, 1, 2, 2, 0x00FF00), 0}}));
  Put("BOTH.BMP", blue);
  std::string path = dir_.File("G.MEP");
  const char* paths[] = {path.c_str()};
  // -1 is the result for success here. The string path has to outlive this call, as paths holds
  // only a pointer into it.
  ASSERT_EQ(pack::ArcSetOpen(1, paths, &DataArcSets.graphicArcSet), -1);
  ResID a = BitmapLoad(kWnd, 0, 0, MANAGE_GAME, "INARC", 0);
  ResID b = BitmapLoad(kWnd, 0, 0, MANAGE_GAME, "BOTH", 0);
  ResID c = BitmapLoad(kWnd, 0, 0, MANAGE_GAME, "PACKED", 0);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(PixAt(BitmapSlotGet(a), 2, 2), 0xFF0000u);
  EXPECT_EQ(PixAt(BitmapSlotGet(b), 2, 2), 0x0000FFu);  // the loose file wins
  // The full width counts the origin: 1 + 2 = 3, although only two columns are stored.
  EXPECT_EQ(BitmapSlotGet(c)->width, 3);
  for (ResID id : {a, b, c}) BitmapUnref(id);
  // DataArcSets is global, so the set opened on this test's temporary folder must be given up
  // before the next test.
  DataArcSetsReset();
}

TEST_F(ObjTest, ConvertMadeBmpLoads) {
  const std::string out = dir_.path() + "/GRAPHIC/IM.BMP";
  // Reads a bitmap from a writer other than Bmp24, so that a mistake shared by Bmp24 and the
  // loader would show. Where the tool cannot be run the test is skipped, not failed.
  if (qztest::Run("convert -size 5x3 xc:'#C08040' -type TrueColor BMP3:'" + out + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "ImageMagick not usable";
  ResID id = BitmapLoad(kWnd, 0, 0, MANAGE_GAME, "IM", 0);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(BitmapSlotGet(id)->width, 5);
  // Three different channel values make a swap visible: with red and blue exchanged this would
  // read 0x4080C0.
  EXPECT_EQ(PixAt(BitmapSlotGet(id), 4, 2), 0xC08040u);
  BitmapUnref(id);
}

TEST_F(ObjTest, CompressedPictureKeepsItsFullSizeAndOrigin) {
  Put("ZIP.MEM", Mem24(10, 20, 8, 5, 0x00FF00, 128));
  ResID id = BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "ZIP", 1);
  ASSERT_NE(id, 0u);
  BitmapSlot* s = BitmapSlotGet(id);
  // The slot holds the size of the full picture, 10 + 8 = 18 by 20 + 5 = 25, while the image below
  // it keeps only the 8 x 5 part and its origin.
  EXPECT_EQ(s->width, 18);
  EXPECT_EQ(s->height, 25);
  EXPECT_EQ(s->image->width, 8);
  EXPECT_EQ(s->image->originX, 10);
  EXPECT_EQ(s->image->originY, 20);
  ASSERT_NE(s->mask, nullptr);
  EXPECT_EQ(MaskAt(s, 0, 0), 128);
  BitmapUnref(id);
  // Without alpha: an opaque plane, or none with the flag.
  Put("NOA.MEM", Mem24(0, 0, 4, 4, 0x0000FF));
  id = BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "NOA", 1);
  ASSERT_NE(BitmapSlotGet(id)->mask, nullptr);
  EXPECT_EQ(MaskAt(BitmapSlotGet(id), 3, 3), 255);
  BitmapUnref(id);
  id = BitmapLoad(kWnd, BFL_NOMASK, 0, MANAGE_SCENARIO, "NOA", 1);
  EXPECT_EQ(BitmapSlotGet(id)->mask, nullptr);
  BitmapUnref(id);
}

TEST_F(ObjTest, MissingAndBrokenFilesGiveTheirBoxes) {
  // Quiet: no box.
  EXPECT_EQ(BitmapLoad(kWnd, BFL_QUIET, 0, MANAGE_SCENARIO, "NONE", 0), 0u);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 0u);
  EXPECT_EQ(BitmapFreeCount(), 128);  // the reference went again
  // Retry, then Cancel.
  plat::headless::BoxScript({plat::IDRETRY, plat::IDCANCEL});
  EXPECT_EQ(BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "NONE", 0), 0u);
  // Retry runs the whole load again, which fails again and brings the second box. Cancel ends it
  // with 0 and, as BFL_FATAL is not given, leaves SysQuitFlag alone.
  ASSERT_EQ(plat::headless::BoxRecords().size(), 2u);
  EXPECT_TRUE(BoxHas(0, "NONE.BMP"));
  EXPECT_TRUE(BoxHas(0, "GRAPHIC"));
  EXPECT_TRUE(BoxHas(1, "4024--1--1"));
  EXPECT_EQ(SysQuitFlag.load(), 0);
  // Fatal: the quit box.
  plat::headless::BoxRecordsClear();
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(BitmapLoad(kWnd, BFL_FATAL, 0, MANAGE_SCENARIO, "NONE", 0), 0u);
  EXPECT_TRUE(BoxHas(0, "4020--1--1"));
  EXPECT_EQ(SysQuitFlag.load(), 1);
  // The fatal load has raised the flag, and it is lowered by hand so that the remaining loads do
  // not run with a quit pending.
  SysQuitFlag = 0;
  // A file that ends inside its pixels, and a broken mask file.
  auto bmp = Bmp24(4, 4, [](int32_t, int32_t) { return 1u; });
  // The whole file is 54 + 4 * 12 = 102 bytes. Cutting it at 60 leaves the headers and 6 bytes of
  // pixels.
  Put("CUT.BMP", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 60));
  Put("OK.BMP", bmp);
  // 20 bytes end inside the 54 bytes of headers, so the mask fails earlier than CUT does.
  Put("OKM.BMP", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 20));
  Put("BAD.MEM", {'M', 'P', 'X', 0x1A, 1, 2});
  plat::headless::BoxRecordsClear();
  plat::headless::BoxScript({plat::IDCANCEL, plat::IDCANCEL, plat::IDCANCEL});
  EXPECT_EQ(BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "CUT", 0), 0u);
  // The picture itself is whole, but with a mask asked for its broken mask file makes the load
  // fail altogether, and the slot is given back, as the free count below shows.
  EXPECT_EQ(BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "OK", 1), 0u);
  EXPECT_EQ(BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "BAD", 0), 0u);
  ASSERT_EQ(plat::headless::BoxRecords().size(), 3u);
  EXPECT_TRUE(BoxHas(0, "3890--1--1"));
  EXPECT_TRUE(BoxHas(0, "CUT.BMP"));
  EXPECT_TRUE(BoxHas(1, "OKM.BMP"));
  EXPECT_TRUE(BoxHas(1, "3924--1--1"));
  EXPECT_TRUE(BoxHas(2, Sjis("圧縮ファイルの読み込みでエラーが起こりました。")));
  EXPECT_TRUE(BoxHas(2, "3985-"));
  EXPECT_EQ(BitmapFreeCount(), 128);
  SysQuitFlag = 0;
}

TEST_F(ObjTest, LongNamesAreCutToTheSlot) {
  const std::string longName(300, 'N');
  EXPECT_EQ(BitmapLoad(kWnd, BFL_QUIET, 0, MANAGE_SCENARIO, longName.c_str(), 0), 0u);
  ResID b = Blank(MANAGE_SCENARIO);
  // Loads into an existing slot. The load fails, yet the name is stored in the slot, cut to 255
  // characters.
  EXPECT_EQ(BitmapFileLoad(kWnd, BFL_QUIET, b, longName.c_str(), 0, nullptr), 0);
  EXPECT_EQ(std::strlen(BitmapSlotGet(b)->name), 255u);
  // No data at all: the decode box, not a crash.
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(BitmapMemLoad(kWnd, 0, b, nullptr, 0, 0), 0);
  EXPECT_TRUE(BoxHas(0, "4077-4-0"));
  BitmapUnref(b);
  SysQuitFlag = 0;
}

TEST_F(ObjTest, MemoryPicturesAndBlankBitmaps) {
  auto mem = Mem24(0, 0, 3, 2, 0x112233, 200);
  ResID m = BitmapMemCreate(kWnd, 0, 0, MANAGE_GAME, mem.data(), mem.size(), 1);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(BitmapSlotGet(m)->name[0], 0);
  EXPECT_EQ(MaskAt(BitmapSlotGet(m), 2, 1), 200);
  // A cut image: the decode box, Cancel.
  plat::headless::BoxScript({plat::IDCANCEL});
  // Half of the bytes are passed, so the data ends before the picture is complete.
  EXPECT_EQ(BitmapMemCreate(kWnd, 0, 0, MANAGE_GAME, mem.data(), mem.size() / 2, 0), 0u);
  EXPECT_TRUE(BoxHas(0, Sjis("圧縮データの展開でエラーが起こりました。")));
  EXPECT_TRUE(BoxHas(0, "4077-"));
  SysQuitFlag = 0;

  ResID b = Blank(MANAGE_GAME, 5, 3, 1);
  BitmapSlot* s = BitmapSlotGet(b);
  EXPECT_EQ(PixAt(s, 4, 2), 0u);
  EXPECT_EQ(MaskAt(s, 4, 2), 0);
  EXPECT_EQ(Blank(MANAGE_GAME, 0, 3), 0u);  // no picture of that size
  // Only m and b are counted: the cut picture and the one of width 0 kept no slot.
  EXPECT_EQ(BitmapCount(MANAGE_GAME), 2);

  // Restore: a blank one comes back filled with 0 and an opaque mask.
  BitmapCopyRect(b, 0, 0, m, 0, 0, 3, 2);
  EXPECT_EQ(PixAt(s, 1, 1), 0x112233u);
  EXPECT_EQ(BitmapRestore(kWnd, 0, b), 1);
  EXPECT_EQ(PixAt(s, 1, 1), 0u);
  // The mask plane was 0 when the bitmap was made, so a restored blank bitmap is not the same as a
  // new one.
  EXPECT_EQ(MaskAt(s, 1, 1), 255);
  // A named one is read again.
  PutSolid("RE", 2, 2, 0x445566);
  ResID r = BitmapLoad(kWnd, 0, 0, MANAGE_GAME, "RE", 0);
  BitmapCopyRect(r, 0, 0, b, 0, 0, 2, 2);
  // The file's colour is overwritten with black first. Otherwise the check after the restore would
  // pass even if nothing were read.
  EXPECT_EQ(PixAt(BitmapSlotGet(r), 0, 0), 0u);
  EXPECT_EQ(BitmapRestore(kWnd, 0, r), 1);
  EXPECT_EQ(PixAt(BitmapSlotGet(r), 0, 0), 0x445566u);
  EXPECT_STREQ(BitmapSlotGet(r)->name, "RE");
  for (ResID id : {m, b, r}) BitmapUnref(id);
}

TEST_F(ObjTest, BlitsByIdCopyPixelsAndMasks) {
  // White with alpha 100 keeps the results apart: a plain copy gives 0xFFFFFF, a blend over black
  // 0x646464. The four blits below go to separate pixels of row 0, so none builds on the result of
  // another.
  auto mem = Mem24(0, 0, 4, 4, 0xFFFFFF, 100);
  ResID src = BitmapMemCreate(kWnd, 0, 0, MANAGE_GAME, mem.data(), mem.size(), 1);
  ResID dst = Blank(MANAGE_GAME, 4, 4, 1);
  ResID noMask = Blank(MANAGE_GAME, 4, 4, 0);
  BitmapSlot* d = BitmapSlotGet(dst);
  // Mask planes of the destination start at 0.
  BitmapBltTrans(dst, 0, 0, src, 0, 0, 1, 1);
  EXPECT_EQ(PixAt(d, 0, 0), 0x646464u);  // 255 * 100 / 255 over black
  // The blend uses the source mask but leaves the destination's mask as it was.
  EXPECT_EQ(MaskAt(d, 0, 0), 0);
  BitmapBltTransMask(dst, 1, 0, src, 0, 0, 1, 1);
  EXPECT_EQ(MaskAt(d, 1, 0), 100);
  BitmapBltMask(dst, 2, 0, src, 0, 0, 1, 1);
  EXPECT_EQ(PixAt(d, 2, 0), 0xFFFFFFu);
  // Pixels and mask are both taken over unblended, whereas BitmapCopyRect below moves the pixels
  // only.
  EXPECT_EQ(MaskAt(d, 2, 0), 100);
  BitmapCopyRect(dst, 3, 0, src, 0, 0, 1, 1);
  EXPECT_EQ(PixAt(d, 3, 0), 0xFFFFFFu);
  EXPECT_EQ(MaskAt(d, 3, 0), 0);
  EXPECT_EQ(d->flags & BMS_COPIED, BMS_COPIED);
  // Without a source mask the trans blit is a copy.
  BitmapBltTrans(src, 0, 0, noMask, 0, 0, 1, 1);
  // src was white and noMask is black, so 0 means that the black was copied over it.
  EXPECT_EQ(PixAt(BitmapSlotGet(src), 0, 0), 0u);
  // The destination's flag is set even when the source is invalid.
  BitmapSlotGet(noMask)->flags = 0;
  BitmapCopyRect(noMask, 0, 0, 0x12345678, 0, 0, 1, 1);
  EXPECT_EQ(BitmapSlotGet(noMask)->flags, BMS_COPIED);
  // Rectangles past the edges are cut.
  BitmapBltMask(dst, -100, -100, src, 0, 0, 1000, 1000);
  for (ResID id : {src, dst, noMask}) BitmapUnref(id);
}

TEST_F(ObjTest, GraphicFileLoadReadsBothForms) {
  PutSolid("G1", 3, 2, 0x010203);
  Put("G2.MEM", Mem24(5, 6, 2, 2, 0x0A0B0C));
  gfx::Bitmap bmp;
  int32_t w = 0, h = 0;
  ASSERT_EQ(GraphicFileLoad(kWnd, 0, &bmp, "G1", &w, &h), 1);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // The bitmap belongs to the caller here and not to a table slot, so it is released before the
  // next load fills the same variable.
  gfx::BmpRelease(&bmp);
  ASSERT_EQ(GraphicFileLoad(kWnd, 0, &bmp, "G2", &w, &h), 1);
  // The size handed back includes the origin: 5 + 2 = 7 and 6 + 2 = 8.
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 8);
  gfx::BmpRelease(&bmp);
  // The 1 asks for silence: the missing file gives 0 without a box, while the same call with 0
  // further down shows one.
  EXPECT_EQ(GraphicFileLoad(kWnd, 1, &bmp, "G3", &w, &h), 0);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 0u);
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(GraphicFileLoad(kWnd, 0, &bmp, "G3", &w, &h), 0);
  EXPECT_TRUE(BoxHas(0, "4209--1--1"));
  // G1 exists and loaded before, so the 0 is due to the missing target.
  EXPECT_EQ(GraphicFileLoad(kWnd, 0, nullptr, "G1", &w, &h), 0);
}

TEST_F(ObjTest, CollectCountsEverySpriteOnTheBitmaps) {
  PutSolid("S", 4, 4, 0x808080);
  // Loading S with ID 0 makes a new slot for every call, so these are four separate bitmaps with
  // one reference apiece.
  ResID unused = BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "S", 0);
  ResID used = BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "S", 0);
  ResID underSystem = BitmapLoad(kWnd, 0, 0, MANAGE_SCENARIO, "S", 0);
  ResID game = BitmapLoad(kWnd, 0, 0, MANAGE_GAME, "S", 0);
  ResID s1 = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, nullptr, used, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  ResID s2 = SprtCreateInLayer(kWnd, MANAGE_SYSTEM, 0, nullptr, underSystem, 2, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  ResID s3 = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, nullptr, game, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  ASSERT_TRUE(s1 && s2 && s3);
  // The collection sets the count of each scenario bitmap to the number of sprites showing it,
  // dropping the reference from the load. So unused goes from 1 to 0 and is freed, and used goes
  // from 2 to 1.
  BitmapCollect(kWnd, MANAGE_SCENARIO);
  EXPECT_EQ(BitmapSlotGet(unused), nullptr);
  ASSERT_NE(BitmapSlotGet(used), nullptr);
  EXPECT_EQ(BitmapSlotGet(used)->refCount, 1);
  // The system sprite's picture stays.
  ASSERT_NE(BitmapSlotGet(underSystem), nullptr);
  EXPECT_EQ(BitmapSlotGet(underSystem)->refCount, 1);
  // Another owner's bitmap gains nothing, however often it runs.
  BitmapCollect(kWnd, MANAGE_SCENARIO);
  // One reference from the load and one from s3. The game's bitmap is outside the collected
  // category, so both remain.
  EXPECT_EQ(BitmapSlotGet(game)->refCount, 2);
  // Owner 0 takes in the sprites of all owners, so s1 and s3 both go. used loses its last
  // reference with s1, and game falls from 2 to 1.
  SprtReleaseOwner(kWnd, MANAGE_SCENARIO, 0, -2);
  EXPECT_EQ(SprtCount(MANAGE_SCENARIO), 0);
  EXPECT_EQ(BitmapSlotGet(used), nullptr);
  EXPECT_EQ(BitmapSlotGet(game)->refCount, 1);
  EXPECT_EQ(SprtDelete(kWnd, s2, MANAGE_SYSTEM, -2), 1);
  EXPECT_EQ(BitmapSlotGet(underSystem), nullptr);
  BitmapUnref(game);
}

TEST_F(ObjTest, ReleaseByOwnerAndTheHookCanKeepASprite) {
  PutSolid("S", 4, 4, 0x808080);
  ResID a = SprtCreateInLayer(kWnd, MANAGE_GAME, 7, "S", 0, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  ResID b = SprtCreateInLayer(kWnd, MANAGE_GAME, 8, "S", 0, 5, 0, 0, 0, -1, -1, 0, 0, -1, -1);
  ASSERT_TRUE(a && b);
  // Static, because SprtHook takes a lambda without captures. They outlive a run of the test,
  // hence the clear below.
  static std::vector<SprtHookInfo> seen;
  static std::string name;
  seen.clear();
  SprtHook = [](plat::Hwnd, int32_t event, SprtHookInfo* info) -> uint32_t {
    if (event == 1) {
      seen.push_back(*info);
      // The info holds only a pointer to the name, so the text is copied while the hook is
      // running.
      name = info->bitmapName ? info->bitmapName : "(null)";
    }
    // Returning 0 for the release keeps the sprite, here the one of owner 8.
    return info->owner == 8 ? 0 : 1;
  };
  SprtReleaseOwner(kWnd, MANAGE_GAME, 7, -2);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sprtID, a);
  EXPECT_EQ(seen[0].manageID, MANAGE_GAME);
  EXPECT_EQ(name, "S");
  EXPECT_EQ(SprtSlotGet(a), nullptr);
  // The ID no longer finds the slot, so the table is read directly: a freed sprite has its owner
  // set to all ones.
  EXPECT_EQ(SprtTable[ResIdSlot(a)].owner, 0xFFFFFFFFu);
  // Kept at the hook's request, and still reported as done.
  EXPECT_EQ(SprtDelete(kWnd, b, 0, 0), 1);
  EXPECT_NE(SprtSlotGet(b), nullptr);
  // Without the hook the same call now removes b. Had it stayed set, the sprite would be kept
  // again and the free count below would be one short.
  SprtHook = nullptr;
  EXPECT_EQ(SprtDelete(kWnd, b, 0, 0), 1);
  // The sprites were created from a picture name, so theirs were the only references and the
  // bitmaps went with them.
  EXPECT_EQ(BitmapFreeCount(), 128);
}

TEST_F(ObjTest, ReleaseTimesDecideTheRedraw) {
  PutSolid("R", 8, 8, 0xFF0000);
  struct Case {
    int32_t time;
    int32_t pending;
    uint32_t after;  // the stage pixel once released
  };
  // Time 0 redraws at once, so the black base box shows again. -1 leaves the picture standing and
  // marks a redraw as pending, -2 leaves it without marking, and 30 fades for that many
  // milliseconds before it is gone.
  const Case cases[] = {{0, 0, 0}, {-1, 1, 0xFF0000}, {-2, 0, 0xFF0000}, {30, 0, 0}};
  for (const Case& c : cases) {
    RedrawPending = 0;
    // Two of the cases leave red on the stage. Without the clear, the check after the creation
    // could pass on the previous round's pixel.
    gfx::StageClear(0, gfx::Rgb{0}, &stage_);
    ResID id = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "R", 0, 5, 0, 2, 2, -1, -1, 0, 0, -1, -1);
    ASSERT_NE(id, 0u);
    // The 8 x 8 sprite at (2, 2) covers columns and rows 2 to 9, so (3, 3) lies inside it.
    EXPECT_EQ(Pixel(3, 3), 0xFF0000u);
    const uint32_t t0 = plat::TickCount();
    EXPECT_EQ(SprtDelete(kWnd, id, MANAGE_SCENARIO, c.time), 1);
    EXPECT_EQ(RedrawPending.load(), c.pending) << c.time;
    EXPECT_EQ(Pixel(3, 3), c.after) << c.time;
    if (c.time > 0) {
      EXPECT_GE(plat::TickCount() - t0, 30u);  // faded out first
    }
  }
  // Off the stage: no pending redraw.
  RedrawPending = 0;
  // (500, 500) is outside the 64 x 48 stage, so even the -1 that marked a redraw above has nothing
  // to mark.
  ResID off = SprtCreateInLayer(kWnd, MANAGE_SCENARIO, OWNER_SPRT, "R", 0, 5, 0, 500, 500, -1, -1, 0, 0, -1, -1);
  EXPECT_EQ(SprtDelete(kWnd, off, 0, -1), 1);
  EXPECT_EQ(RedrawPending.load(), 0);
}

}  // namespace
