// The sprite commands, run from compiled scenarios over a real engine stage
// (64 x 48, 24 bits): the sprite table, the nodes and the composed stage
// pixels; fades and moves on the manual clock.
#include "exec/sprtcmd.h"

#include <array>
#include <cstdio>

#include "engine/restable.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "exec/bodycmd.h"
#include "gfx/bitmap.h"
#include "gfx/stage.h"
#include "pack/container.h"
#include "stage_cmd_fixture.h"

namespace extest {
namespace {

// Colours are 0xRRGGBB. Green also serves as the default key colour, so green picture pixels come
// out transparent; kBase is what the stage shows where no sprite covers it.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBase = 0x000000;

using SprtCmdTest = StageCmdTest;

// ---- making sprites ------------------------------------------------------------

TEST_F(SprtCmdTest, CreateMakesAHiddenScenarioSpriteThatDispShows) {
  // SprtIsDisp is asked before and after SprtDisp to show that creation leaves the sprite hidden.
  // SprtDisp itself gives the visibility it replaced, so 0 here is not a failure.
  Solid("RED", 8, 6, kRed);
  ASSERT_EQ(Go("SprtCreate \"RED\", 33, 0, 5, 0\nMOV word[0], r0\n"
               "SprtIsDisp word[0]\nMOV word[1], r0\n"
               "SprtDisp word[0], 1, 0\nMOV word[2], r0\n"
               "SprtIsDisp word[0]\nMOV word[3], r0\n"
               "SprtDraw word[0]\nMOV word[4], r0\n"),
            1);
  engine::SprtSlot* s = Slot(Word(0));
  ASSERT_NE(s, nullptr) << Word(0) << " " << BoxText();
  EXPECT_EQ(s->manageID, engine::MANAGE_SCENARIO);
  EXPECT_EQ(s->owner, engine::OWNER_SPRT);
  EXPECT_EQ(s->posCode, 33);
  EXPECT_EQ(s->node.attr, kGreen);  // normal mode, shown now, the green key kept in bits 0-23
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(Word(2), 0);  // the old visibility
  EXPECT_EQ(Word(3), 1);
  EXPECT_EQ(Word(4), 1);
  // Code 33 centres it: (64 - 8) / 2, (48 - 6) / 2.
  EXPECT_EQ(s->node.rect.left, 28);
  EXPECT_EQ(s->node.rect.top, 21);
  // The sprite covers columns 28 to 35 and rows 21 to 26: (30, 23) lies inside, (27, 23) is the
  // column just left of it.
  EXPECT_EQ(Pixel(30, 23), kRed);
  EXPECT_EQ(Pixel(27, 23), kBase);
  // Layer 5: linked between layer heads 4 and 5.
  bool found = false;
  // The walk starts behind head 4 and stops at head 5, so only a node linked between the two is
  // found. The null check ends the walk if the list stops early.
  for (gfx::SprtNode* n = heads_[4].next; n && n != &heads_[5]; n = n->next) found |= n == &s->node;
  EXPECT_TRUE(found);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
}

// Layers 3 to 14 and modes 0 to 12 are accepted; the values just outside give site 13359 and no
// sprite. One or two key operands instead of three give 13379, but the sprite is still made, with
// the default green key.
TEST_F(SprtCmdTest, CreateChecksLayerModeAndKeyOperands) {
  Solid("RED", 4, 4, kRed);
  struct Case {
    const char* ops;
    int32_t made;
    std::vector<int32_t> sites;
    // The expected attribute is the hidden bit 0x80000000, the mode's entry in ExDrawModeTable and
    // the key colour, combined. Mode 12 adds 0x60000000; mode 7 adds 0x11000000, which gives
    // 0x91000000; mode 5 is the hidden bit itself. The key 0x1FF, 2, 3 becomes 0xFF0203.
    uint32_t attr;  // the new sprite's attribute word
  } cases[] = {
      {"\"RED\", 0, 0, 2, 0", 0, {13359}, 0},
      {"\"RED\", 0, 0, 15, 0", 0, {13359}, 0},
      {"\"RED\", 0, 0, 3, 13", 0, {13359}, 0},
      {"\"RED\", 0, 0, 3, -1", 0, {13359}, 0},
      {"\"RED\", 0, 0, 14, 12", 1, {}, 0x80000000u | 0x60000000u | kGreen},
      {"\"RED\", 0, 0, 3, 6, 1", 1, {13379}, 0x81000000u | kGreen},
      {"\"RED\", 0, 0, 3, 6, 1, 2", 1, {13379}, 0x81000000u | kGreen},
      {"\"RED\", 0, 0, 3, 7, 0x1FF, 2, 3", 1, {}, 0x91000000u | 0xFF0203},  // each value cut to its byte
      {"\"RED\", 0, 0, 3, 5", 1, {}, 0x80000000u | kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    ASSERT_EQ(Go(std::string("SprtCreate ") + c.ops + "\nMOV word[0], r0\n"), 1);
    EXPECT_EQ(Sites(), c.sites) << BoxText();
    engine::SprtSlot* s = Slot(Word(0));
    EXPECT_EQ(s != nullptr, c.made == 1);
    if (s) {
      EXPECT_EQ(s->node.attr, c.attr);
    }
    // Empties the object tables, so that each case starts without the sprite of the one before.
    engine::ObjTablesInit();
  }
}

// Shows one sprite through its colour key and one through a mask. KEYED has its left corner at
// (10, 12), so that pixel is a green column and stays empty, while (12, 12) is the first red one.
TEST_F(SprtCmdTest, CreateXYWithAKeyColourAndAMask) {
  // Left half green (the default key), right half red.
  Picture("KEYED", 4, 4, [](int32_t x, int32_t) { return x < 2 ? kGreen : kRed; });
  Solid("SP0007", 2, 2, kBlue);
  ASSERT_EQ(Go("SprtCreateXY \"KEYED\", 10, 12, 0, 5, 6\nMOV word[0], r0\nSprtDisp word[0], 1, 0\n"
               "SprtCreateXY 7, 30, 30, 1, 5, 0\nMOV word[1], r0\nSprtDisp word[1], 1, 0\n"),
            1);
  EXPECT_EQ(Pixel(10, 12), kBase);  // keyed out
  EXPECT_EQ(Pixel(12, 12), kRed);
  EXPECT_EQ(Slot(Word(0))->maskUsed, 0);
  // A sprite placed by coordinates has no position code, and -1 records that.
  EXPECT_EQ(Slot(Word(0))->posCode, -1);
  // A number names the picture "SP%04d"; a mask flag draws through its mask.
  EXPECT_EQ(Slot(Word(1))->maskUsed, 1);
  EXPECT_EQ(Pixel(31, 31), kBlue);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
}

// Each line has too few operands for its command. SprtInfoGet is the special case: it works with
// one operand or with five, so two are refused. The run has to stop there with 0 and not reach the
// MOV behind it.
TEST_F(SprtCmdTest, TooFewOperandsStopTheRunWithoutABoxOfTheCommand) {
  const char* cases[] = {
      "SprtCreate \"RED\", 0, 0, 5",
      "SprtCreateXY \"RED\", 0, 0, 0, 5",
      "SprtSetupUniBitmap 0, 0, 0, 0, 0, 0, 0, 0, 5",
      "SprtRelease",
      "SprtInfoGet 1, 2",
      "SprtDisp 1, 1",
      "SprtMove 1, 1",
      "SprtAttChange 1, 1",
      "SprtOLDisp 1, 1",
      "SprtMultiDMEntry 1",
      "SprtMultiDMExec",
      "SprtReleaseAll",
      "SprtPosXSet 7",
      "SprtPosLeftSet",
      "SprtMoveUV 1, 2, 3",
      "SprtMoveXYUV 1, 2, 3, 4, 5",
      "SprtIsDisp",
      "SprtAlphaSet 1",
      "SprtBlendModeSet 1",
      "SysSprtDisp 1, 1",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(Go(std::string(c) + "\nMOV word[0], 5\n"), 0);
    EXPECT_NE(Word(0), 5);
    auto b = Boxes();
    // Fatal, because b[0] is read next. The single box has to begin with the decoder's own
    // message, not with the name of a command.
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].text.find(Sjis("シナリオデコーダーの内部エラーはありません。")), 0u) << b[0].text;
  }
}

// ---- sprites on BITMAP slots -----------------------------------------------------

// A compressed picture with its stored part at (ox, oy): the left half of
// the stored columns red, the right half blue.
std::vector<uint8_t> SplitMem(uint16_t ox, uint16_t oy, uint16_t w, uint16_t h) {
  // The header starts as zeros, so the bytes not set below stay 0.
  std::vector<uint8_t> hdr(pack::kExtImageHeaderSize, 0);
  // Writes the low 16 bits of x at byte offset at, low byte first.
  auto put = [&](int at, uint32_t x) {
    hdr[at] = static_cast<uint8_t>(x);
    hdr[at + 1] = static_cast<uint8_t>(x >> 8);
  };
  // The order is stored origin, stored size, then the size of the whole picture, which includes
  // the origin offset. SplitMem(2, 1, 4, 3) writes 2, 1, 4, 3, 6, 4.
  put(0, ox);
  put(2, oy);
  put(4, w);
  put(6, h);
  put(8, w + ox);
  put(10, h + oy);
  hdr[12] = 24;
  // Rows are padded to a multiple of four bytes: width 4 needs 12 and stays at 12, width 3 needs 9
  // and also takes 12.
  const size_t row = (w * 3u + 3) & ~3u;
  std::vector<uint8_t> pix(row * h, 0);
  // Pixels are stored blue, green, red. Setting byte 2 makes the left half red, setting byte 0
  // makes the right half blue; the other bytes stay 0.
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) pix[y * row + x * 3 + (x < w / 2u ? 2 : 0)] = 0xFF;
  std::vector<pack::ExtWriteItem> items;
  items.push_back({pack::EXT_ITEM_IMAGEHEADER, pack::EXT_METHOD_STORED, hdr});
  items.push_back({pack::EXT_ITEM_PIXELS, pack::EXT_METHOD_STORED, pix});
  std::vector<uint8_t> out;
  // A fatal assertion can't be used in a function that returns a value, so a failed write is
  // recorded and out is returned as it is.
  EXPECT_TRUE(pack::ExtWriteContainer(items, out));
  return out;
}

TEST_F(SprtCmdTest, UniBitmapShowsAWindowOfTheWholePicture) {
  // Stored 4 x 3 at (2, 1): whole columns 2-3 red, 4-5 blue.
  ASSERT_TRUE(qztest::WriteFile(dir_.File("GRAPHIC/ORG.MEM"), SplitMem(2, 1, 4, 3)));
  // The script can't load the bitmap for itself here, so the test does it and writes the ID into
  // the script as a signed number, the form in which scenario words hold IDs.
  const uint32_t bmp = engine::BitmapLoad(kWnd, 0, 0, engine::MANAGE_SCENARIO, "ORG", 0);
  ASSERT_NE(bmp, 0u);
  const std::string b = std::to_string(static_cast<int32_t>(bmp));
  ASSERT_EQ(Go("SprtSetupUniBitmap 10, 10, " + b +
               ", 4, 1, 2, 3, 0, 5, 0\nMOV word[0], r0\n"
               "SprtDisp word[0], 1, 0\n"
               "SprtSetupUniBitmap 20, 10, " +
               b +
               ", 2, 1, -1, -1, 0, 5, 0\nMOV word[1], r0\n"
               "SprtDisp word[1], 1, 0\n"),
            1);
  EXPECT_TRUE(Boxes().empty()) << BoxText();
  // The window from whole column 4 is the blue half, placed at x + origin.
  engine::SprtSlot* s = Slot(Word(0));
  ASSERT_NE(s, nullptr);
  // 10 plus the stored origin 2 gives 12, and the window is two columns wide, so it ends at 14.
  // Rows work the same way: 10 + 1 = 11 is the sprite's first row.
  EXPECT_EQ(s->node.rect.left, 12);
  EXPECT_EQ(s->node.rect.right, 14);
  EXPECT_EQ(Pixel(12, 11), kBlue);
  EXPECT_EQ(Pixel(13, 13), kBlue);
  // w, h = -1 take the rest of the picture from (u, v): all four columns.
  s = Slot(Word(1));
  ASSERT_NE(s, nullptr);
  // The picture is 6 columns wide in all, and from column 2 four remain. Placed at 20 + 2, they
  // cover 22 to 25, so the two pixels below are the first and the last column.
  EXPECT_EQ(s->node.rect.right - s->node.rect.left, 4);
  EXPECT_EQ(Pixel(22, 11), kRed);
  EXPECT_EQ(Pixel(25, 11), kBlue);
  // The source window scrolls over the stored pixels.
  ASSERT_EQ(Go("SprtMoveUV " + std::to_string(Word(1)) + ", 0, 0, 0\nMOV word[2], r0\n"), 1);
  EXPECT_EQ(Word(2), 0);
  // This pixel belongs to the first sprite, so scrolling the second one must leave it blue.
  EXPECT_EQ(Pixel(12, 11), kBlue);
  ASSERT_EQ(Go("SprtMoveXYUV " + std::to_string(Word(0)) + ", 40, 30, 0, 0, 100\n"), 1);
  // The stored origin still counts after a move: 40 + 2 = 42.
  EXPECT_EQ(Slot(Word(0))->node.rect.left, 42);
  EXPECT_EQ(Pixel(42, 31), kRed);  // the window now starts at the first stored column
  // The place the sprite left has been redrawn with the background.
  EXPECT_EQ(Pixel(12, 11), kBase);
}

// The stored part covers columns 2 to 5 and rows 1 to 3 of the whole picture, and a window has to
// lie inside it. From column 4 a width of 3 would end at 7, past 6; from row 1 a height of 4 would
// end at 5, past 4. Both give site 13468.
TEST_F(SprtCmdTest, UniBitmapChecks) {
  ASSERT_TRUE(qztest::WriteFile(dir_.File("GRAPHIC/ORG.MEM"), SplitMem(2, 1, 4, 3)));
  const uint32_t bmp = engine::BitmapLoad(kWnd, 0, 0, engine::MANAGE_SCENARIO, "ORG", 0);
  // The same picture is loaded a second time with a mask, for the one case that needs a slot that
  // has one.
  const uint32_t masked = engine::BitmapLoad(kWnd, 0, 0, engine::MANAGE_SCENARIO, "ORG", 1);
  ASSERT_NE(bmp, 0u);
  ASSERT_NE(masked, 0u);
  const std::string b = std::to_string(static_cast<int32_t>(bmp)), m = std::to_string(static_cast<int32_t>(masked));
  struct Case {
    std::string ops;
    std::vector<int32_t> sites;
    bool made;
  } cases[] = {
      {"0, 0, 12345, 2, 1, 2, 2, 0, 5, 0", {13447}, false},
      {"0, 0, " + b + ", 1, 1, 2, 2, 0, 5, 0", {13468}, false},           // left of the stored part
      {"0, 0, " + b + ", 2, 0, 2, 2, 0, 5, 0", {13468}, false},           // above it
      {"0, 0, " + b + ", 4, 1, 3, 2, 0, 5, 0", {13468}, false},           // past its right edge
      {"0, 0, " + b + ", 2, 1, 2, 4, 0, 5, 0", {13468}, false},           // past its bottom
      {"0, 0, " + b + ", 2, 1, 0x7FFFFFFF, 2, 0, 5, 0", {13468}, false},  // a sum that would wrap
      {"0, 0, " + b + ", 2, 1, -2, 2, 0, 5, 0", {13468}, false},
      {"0, 0, " + b + ", 2, 1, 2, 2, 1, 5, 0", {13479}, false},  // no mask in the slot
      {"0, 0, " + m + ", 2, 1, 2, 2, 1, 5, 0", {}, true},
      {"0, 0, " + b + ", 2, 1, 2, 2, 0, 2, 0", {13492}, false},
      {"0, 0, " + b + ", 2, 1, 2, 2, 0, 5, 13", {13492}, false},
      {"0, 0, " + b + ", 2, 1, 2, 2, 0, 5, 0, 255", {13501}, true},
      {"0, 0, " + b + ", 2, 1, 2, 2, 0, 5, 6, 1, 2, 3", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    ASSERT_EQ(Go("SprtSetupUniBitmap " + c.ops + "\nMOV word[0], r0\n"), 1);
    EXPECT_EQ(Sites(), c.sites) << BoxText();
    EXPECT_EQ(Slot(Word(0)) != nullptr, c.made);
    // Deletes just the sprite. The two bitmaps have to stay, since the following cases use the
    // same IDs.
    if (Slot(Word(0))) engine::SprtDelete(kWnd, static_cast<uint32_t>(Word(0)), 0, -1);
  }
}

// ---- IDs ----------------------------------------------------------------------

TEST_F(SprtCmdTest, ReleaseOfNullReleasedAndForeignIds) {
  // The Logged checks below read the debug log, so it is switched on before the run.
  engine::SysFlags = engine::SYSF_DEBUGLOG;
  Solid("RED", 4, 4, kRed);
  // A scenario sprite that belongs to the body commands. SprtRelease checks the owner as well as
  // the manager, so it has to refuse this ID.
  const uint32_t body =
      engine::SprtSetupPos(kWnd, engine::MANAGE_SCENARIO, engine::OWNER_BODY, "RED", 0, 6, 0, 33, -1, -1, 0, 0, 0, 0);
  ASSERT_NE(body, 0u);
  // Four kinds of ID in turn: a live sprite gives 1; the same ID once more and then 0 give 0 with
  // a log line and no box; the body's sprite gives 0 and the only box.
  ASSERT_EQ(Go("SprtCreate \"RED\", 11, 0, 5, 0\nMOV word[0], r0\nSprtDisp word[0], 1, 0\n"
               "SprtRelease word[0], 0\nMOV word[1], r0\n"
               "SprtRelease word[0]\nMOV word[2], r0\n"
               "SprtRelease 0\nMOV word[3], r0\n"
               "SprtRelease " +
               std::to_string(body) + "\nMOV word[4], r0\n"),
            1);
  EXPECT_EQ(Word(1), 1);
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(Word(3), 0);
  EXPECT_EQ(Word(4), 0);
  // The body is centred on the stage, so this corner shows only whether the released sprite was
  // erased.
  EXPECT_EQ(Pixel(1, 1), kBase);
  EXPECT_TRUE(Logged("SprtReleaseBlank ID receive."));
  EXPECT_TRUE(Logged("SprtReleaseNULL ID receive."));
  ASSERT_EQ(Sites(), std::vector<int32_t>{13552});
  EXPECT_EQ(Boxes()[0].text.find("SprtRelease"), 0u);
  EXPECT_NE(Boxes()[0].text.find(Hex(body)), std::string::npos);
  EXPECT_NE(engine::SprtSlotGet(body), nullptr);  // the body stays
}

// The plain commands accept scenario sprites only, and give 0 and a box for the game's and the
// engine's. The Sys commands do the same work on those sprites. The two boxes come from SprtDisp
// on the game's sprite and SprtIsDisp on the engine's.
TEST_F(SprtCmdTest, SysTwinsReachTheGamesAndTheEnginesSprites) {
  Solid("RED", 4, 4, kRed);
  Solid("BLUE", 4, 4, kBlue);
  const uint32_t game = Foreign(engine::MANAGE_GAME, 0, "RED", 0, 0);
  const uint32_t sys = Foreign(engine::MANAGE_SYSTEM, 0, "BLUE", 10, 0);
  ASSERT_NE(game, 0u);
  ASSERT_NE(sys, 0u);
  const std::string g = std::to_string(game), s = std::to_string(sys);
  ASSERT_EQ(Go("SprtDisp " + g +
               ", 0, 0\nMOV word[0], r0\n"
               "SysSprtDisp " +
               g +
               ", 0, 0\nMOV word[1], r0\n"
               "SysSprtIsDisp " +
               g +
               "\nMOV word[2], r0\n"
               "SysSprtMove " +
               s +
               ", 20, 20, 0\nMOV word[3], r0\n"
               "SysSprtInfoGet " +
               s +
               "\nMOV word[4], r0\n"
               "SprtIsDisp " +
               s + "\nMOV word[5], r0\n"),
            1);
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(Word(1), 1);  // it was shown
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(Word(3), 1);
  EXPECT_EQ(static_cast<uint32_t>(Word(4)), engine::SprtSlotGet(sys)->bitmapID);
  EXPECT_EQ(Word(5), 0);
  EXPECT_EQ(Pixel(1, 1), kBase);
  // The blue sprite started at (10, 0); it is found here because SysSprtMove took it to (20, 20).
  EXPECT_EQ(Pixel(21, 21), kBlue);
  EXPECT_EQ(Sites(), (std::vector<int32_t>{13761, 13791})) << BoxText();
}

TEST_F(SprtCmdTest, InfoGetGivesTheBitmapOrTheBounds) {
  Solid("RED", 8, 6, kRed);
  // With one operand the result is the bitmap's ID. With five, the last four receive left, top,
  // width and height, and the result is 1. The third call uses an ID that isn't valid and also
  // passes a literal and a register as targets.
  ASSERT_EQ(Go("SprtCreateXY \"RED\", 3, 4, 0, 5, 0\nMOV word[0], r0\n"
               "SprtInfoGet word[0]\nMOV word[1], r0\n"
               "SprtInfoGet word[0], word[2], word[3], word[4], word[5]\nMOV word[6], r0\n"
               "MOV word[8], 7\n"
               "SprtInfoGet 0x20FF0005, word[7], word[8], 1, r9\nMOV word[9], r0\n"),
            1);
  EXPECT_EQ(static_cast<uint32_t>(Word(1)), Slot(Word(0))->bitmapID);
  EXPECT_EQ(Word(2), 3);
  EXPECT_EQ(Word(3), 4);
  EXPECT_EQ(Word(4), 8);
  EXPECT_EQ(Word(5), 6);
  EXPECT_EQ(Word(6), 1);
  EXPECT_EQ(Word(7), 0);
  // The script had put 7 into this word first, so the 0 shows that the failed call really wrote
  // it.
  EXPECT_EQ(Word(8), 0);  // zeros for an invalid sprite
  EXPECT_EQ(Word(9), 0);
  EXPECT_EQ(Sites(), std::vector<int32_t>{13632});
  EXPECT_EQ(Boxes()[0].text.find("SprtInfoGet(SprtBitmapGet)"), 0u);
}

// ---- showing, moving, fading -------------------------------------------------------

TEST_F(SprtCmdTest, TimedShowAndMovesRunOnTheClock) {
  Solid("RED", 4, 4, kRed);
  // SprtMove takes either x, y and a time or a position code and a time; both forms are used. The
  // times add up: 200 + 300 + 100 = 600 ms.
  const uint32_t t0 = plat::TickCount();
  ASSERT_EQ(Go("SprtCreateXY \"RED\", 0, 0, 1, 5, 0\nMOV word[0], r0\n"
               "SprtDisp word[0], 1, 200\nMOV word[1], r0\n"
               "SprtMove word[0], 20, 10, 300\nMOV word[2], r0\n"
               "SprtMove word[0], 33, 100\nMOV word[3], r0\n"),
            1);
  EXPECT_GE(plat::TickCount() - t0, 600u);  // every step waited on the clock
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(Word(2), 1);
  EXPECT_EQ(Word(3), 1);
  engine::SprtSlot* s = Slot(Word(0));
  EXPECT_EQ(s->posCode, 33);
  // Code 33 centres the 4 x 4 sprite: (64 - 4) / 2 = 30 and (48 - 4) / 2 = 22.
  EXPECT_EQ(s->node.rect.left, 30);
  EXPECT_EQ(s->node.rect.top, 22);
  EXPECT_EQ(Pixel(31, 23), kRed);
  // The sprite stood at (20, 10) after the first move; that place has to be background again.
  EXPECT_EQ(Pixel(21, 11), kBase);
}

TEST_F(SprtCmdTest, AttChangeAlphaAndBlend) {
  Solid("RED", 4, 4, kRed);
  ASSERT_EQ(Go("SprtCreateXY \"RED\", 0, 0, 1, 5, 0\nMOV word[0], r0\nSprtDisp word[0], 1, 0\n"
               "SprtAttChange word[0], 1, 5\nMOV word[1], r0\n"
               "SprtAttChange word[0], 1, 13\nMOV word[2], r0\n"
               "MOV word[3], r0\n"),
            1);
  EXPECT_EQ(Word(1), 1);
  EXPECT_EQ(Pixel(1, 1), kBase);  // index 5 hides it and redraws
  // Index 13 lies outside the table, so it gave 0 and a box, and the attribute still holds the
  // value that index 5 set.
  EXPECT_EQ(Slot(Word(0))->node.attr, 0x80000000u | kGreen);
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(Sites(), std::vector<int32_t>{13913});

  // The sprite outlives the first run, so the second script can go on using it by its number.
  const std::string id = std::to_string(Word(0));
  ASSERT_EQ(Go("SprtAttChange " + id +
               ", 0, 11\n"
               "SprtAlphaSet " +
               id +
               ", 128\nMOV word[1], r0\n"
               "SprtAlphaSet " +
               id +
               ", 300\nMOV word[2], r0\n"
               "SprtAlphaSet " +
               id +
               ", 0\nMOV word[3], r0\n"
               "SprtBlendModeSet " +
               id +
               ", 7\nMOV word[4], r0\n"
               "SprtBlendModeSet " +
               id +
               ", 18\nMOV word[5], r0\n"
               "SprtBlendModeSet " +
               id + ", 1\nMOV word[6], r0\n"),
            1);
  // Each call gives the value it replaces, so a result shows what the call before it set: 255 at
  // the start, then 128, then the 255 that replaced the refused 300. The blend modes below follow
  // the same pattern.
  EXPECT_EQ(Word(1), 255);
  EXPECT_EQ(Word(2), 128);  // out of range: the box, and 255 is set
  EXPECT_EQ(Word(3), 255);
  EXPECT_EQ(Word(4), 0);
  EXPECT_EQ(Word(5), 7);  // out of range: the box, and mode 0 is set
  EXPECT_EQ(Word(6), 0);
  EXPECT_EQ(Sites(), (std::vector<int32_t>{14239, 14284}));
}

// The fade goes from a scenario sprite to a body, so the owner doesn't matter, only the manager.
// The game's sprite is refused both as the old one (site 13959) and as the new one (13969).
TEST_F(SprtCmdTest, OLDispCrossFadesAnyScenarioSprite) {
  Solid("RED", 4, 4, kRed);
  Solid("BLUE", 4, 4, kBlue);
  const uint32_t game = Foreign(engine::MANAGE_GAME, 0, "RED", 40, 40);
  ASSERT_EQ(Go("SprtCreateXY \"RED\", 0, 0, 1, 5, 0\nMOV word[0], r0\nSprtDisp word[0], 1, 0\n"
               "BodyCreate \"BLUE\", 11, -1\nMOV word[1], r0\n"
               "SprtOLDisp word[0], word[1], 100\nMOV word[2], r0\n"
               "SprtOLDisp " +
               std::to_string(game) +
               ", 0, 0\nMOV word[3], r0\n"
               "SprtOLDisp 0, " +
               std::to_string(game) + ", 0\nMOV word[4], r0\n"),
            1);
  // The result is the ID of the sprite that was faded out. It is hidden now but not released.
  EXPECT_EQ(Word(2), Word(0));
  // Code 11 puts the body in the top-left corner, just where the red sprite was, so the colour
  // there shows which of the two is visible.
  EXPECT_EQ(Pixel(1, 1), kBlue);
  EXPECT_EQ(engine::SprtVisibleGet(static_cast<uint32_t>(Word(0))), 0);
  EXPECT_EQ(Word(3), 0);
  EXPECT_EQ(Word(4), 0);
  EXPECT_EQ(Sites(), (std::vector<int32_t>{13959, 13969}));
  EXPECT_EQ(Boxes()[0].text.find("Sprt(Body)OLDisp"), 0u);
}

// Entries are collected first and carried out together by SprtMultiDMExec, which gives the number
// of sprites it handled. An entry takes either x and y or a position code.
TEST_F(SprtCmdTest, MultiDMBatch) {
  engine::SysFlags = engine::SYSF_DEBUGLOG;
  Solid("RED", 4, 4, kRed);
  Solid("BLUE", 4, 4, kBlue);
  std::string s =
      "SprtMultiDMExec 0\nMOV word[0], r0\n"
      "SprtCreateXY \"RED\", 0, 0, 1, 5, 0\nMOV word[1], r0\n"
      "SprtCreate \"BLUE\", 11, 1, 5, 0\nMOV word[2], r0\n"
      "SprtMultiDMEntry word[1], 1, 30, 20\nMOV word[3], r0\n"
      "SprtMultiDMEntry word[2], 1, 55\nMOV word[4], r0\n"
      "SprtMultiDMEntry word[2], 1, 99\nMOV word[5], r0\n"  // no point for code 99
      "SprtMultiDMEntry 0, 1\nMOV word[6], r0\n"
      "SprtMultiDMExec 200\nMOV word[7], r0\n";
  ASSERT_EQ(Go(s), 1);
  EXPECT_EQ(Word(0), 0);
  EXPECT_TRUE(Logged("MultiDM Buffer is empty."));
  EXPECT_TRUE(Logged("SprtMultiDMEntryNULL ID receive."));
  EXPECT_EQ(Word(3), 1);
  EXPECT_EQ(Word(4), 1);
  EXPECT_EQ(Word(5), 0);
  EXPECT_EQ(Word(6), 0);
  // Four entries were tried; the one with code 99 and the one with ID 0 were refused and don't
  // count.
  EXPECT_EQ(Word(7), 2);
  EXPECT_EQ(exec::MultiDMBuffer.count, 0);
  EXPECT_EQ(Pixel(31, 21), kRed);
  // The 4 x 4 picture starts at (60, 44) there, so (61, 45) lies inside it.
  EXPECT_EQ(Pixel(61, 45), kBlue);  // code 55: the bottom-right corner
  EXPECT_TRUE(Boxes().empty()) << BoxText();

  // Sixteen entries fill the batch; the seventeenth is refused.
  s = "SprtCreateXY \"RED\", 0, 0, 1, 5, 0\nMOV word[1], r0\n";
  // The same sprite may be entered again and again. Fifteen entries go in here; the next line adds
  // the sixteenth, which still gives 1, and the seventeenth, which gives 0 and the box.
  for (int i = 0; i < 15; ++i) s += "SprtMultiDMEntry word[1], 0\n";
  s += "SprtMultiDMEntry word[1], 0\nMOV word[2], r0\nSprtMultiDMEntry word[1], 0\nMOV word[3], r0\n";
  ASSERT_EQ(Go(s), 1);
  EXPECT_EQ(Word(2), 1);
  EXPECT_EQ(Word(3), 0);
  EXPECT_EQ(Sites(), std::vector<int32_t>{14073});
  EXPECT_EQ(exec::MultiDMBuffer.count, 0);  // the run's end empties the batch
}

TEST_F(SprtCmdTest, PresetAndStandPoints) {
  Solid("RED", 4, 4, kRed);
  // Code 7 uses entry 0 of the presets and code 8 entry 1. Starting values are set here so that
  // the old value each command gives back can be recognised.
  engine::PosPresetX[0] = 5;
  engine::PosPresetY[1] = 6;
  ASSERT_EQ(Go("SprtPosXSet 7, 11\nMOV word[0], r0\n"
               "SprtPosYSet 8, 12\nMOV word[1], r0\n"
               "SprtPosXSet 9, 13\nMOV word[2], r0\n"
               "SprtCreate \"RED\", 52, 0, 5, 0\nMOV word[3], r0\nSprtDisp word[3], 1, 0\n"
               "SprtPosLeftSet 40\nMOV word[4], r0\n"
               "SprtPosLeftSet 30\nMOV word[5], r0\n"
               "SprtPosRightSet 50\nMOV word[6], r0\n"),
            1);
  EXPECT_EQ(Word(0), 5);
  EXPECT_EQ(engine::PosPresetX[0].load(), 11);
  EXPECT_EQ(Word(1), 6);
  EXPECT_EQ(engine::PosPresetY[1].load(), 12);
  EXPECT_EQ(Word(2), 6);  // refused: register 0 keeps the last result
  // The one box belongs to code 9, which has no preset entry.
  EXPECT_EQ(Sites(), std::vector<int32_t>{13668});
  // The first call on each side gives the unset marker; the second call on the left gives the 40
  // set before it.
  EXPECT_EQ(Word(4), engine::kStandPosUnset);
  EXPECT_EQ(Word(5), 40);
  EXPECT_EQ(Word(6), engine::kStandPosUnset);
  // The left stand body moved with its stand point: centred on 30.
  EXPECT_EQ(Slot(Word(3))->node.rect.left, 28);
  EXPECT_EQ(Pixel(29, 46), kRed);
}

// Kind 0 releases the scenario's sprites and leaves the bodies alone; kind 1 takes the bodies too.
// The game's sprite has to survive both runs.
TEST_F(SprtCmdTest, ReleaseAllByKind) {
  Solid("RED", 4, 4, kRed);
  const uint32_t game = Foreign(engine::MANAGE_GAME, 0, "RED", 40, 40);
  ASSERT_EQ(Go("SprtCreateXY \"RED\", 0, 0, 1, 5, 0\nMOV word[0], r0\nSprtDisp word[0], 1, 0\n"
               "BodySet \"RED\", 33, 0\nBodyLayout2 -1, 53, \"RED\"\n"
               "SprtReleaseAll 0\n"
               "SprtIsDisp word[0]\nMOV word[1], r0\n"),
            1);
  EXPECT_EQ(Slot(Word(0)), nullptr);
  EXPECT_EQ(Pixel(1, 1), kBase);                             // released at once: the time defaults to 0
  // One body comes from BodySet and one from BodyLayout2.
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_SCENARIO), 2);  // the bodies stay
  EXPECT_NE(bodyAtEnd.BodyCurrent, 0u);
  EXPECT_EQ(bodyAtEnd.BodyLayoutMode, 1);

  // The second run sets up the bodies again, so that the release has something to clear.
  ASSERT_EQ(Go("BodySet \"RED\", 33, 0\nBodyLayout2 -1, 53, \"RED\"\nBodyLayoutParamSet 9\nSprtReleaseAll 1, 100\n"),
            1);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_SCENARIO), 0);
  EXPECT_EQ(bodyAtEnd.BodyCurrent, 0u);
  EXPECT_EQ(bodyAtEnd.BodyLayoutMode, 0);
  EXPECT_EQ(bodyAtEnd.BodyLayoutID[0], 0u);
  EXPECT_EQ(bodyAtEnd.BodyLayoutName[0], "");
  // Clearing the bodies resets the layout's mode, IDs and names, but the parameter set by the
  // script keeps its 9.
  EXPECT_EQ(bodyAtEnd.BodyLayoutParam, 9);
  EXPECT_NE(engine::SprtSlotGet(game), nullptr);
}

TEST_F(SprtCmdTest, DrawModeTable) {
  // The index is the mode operand of the create commands and of SprtAttChange, so the order
  // matters. Entries 6 to 10 are entries 0 to 4 with 0x01000000 added, and entry 5 is the hidden
  // bit alone. The thirteen entries are why 13 is the first mode refused.
  const uint32_t want[13] = {0x00000000, 0x10000000, 0x20000000, 0x30000000, 0x40000000, 0x80000000, 0x01000000,
                             0x11000000, 0x21000000, 0x31000000, 0x41000000, 0x50000000, 0x60000000};
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(exec::ExDrawModeTable[i], want[i]) << i;
}

}  // namespace
}  // namespace extest
