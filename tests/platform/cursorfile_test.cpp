// Cursor files laid out byte by byte, ImageMagick's icons, and the table of
// loaded cursors.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "platform/cursor.h"
#include "support/riff.h"
#include "support/testutil.h"

namespace {

using qztest::PutTag;

using Bytes = std::vector<uint8_t>;

// A 40-byte bitmap header with the doubled height of an icon entry.
Bytes DibHead(int32_t w, int32_t h, uint16_t bpp, uint32_t colours) {
  Bytes b;
  base::Append32(b, 40);
  base::Append32(b, uint32_t(w));
  base::Append32(b, uint32_t(2 * h));
  base::Append16(b, 1);
  base::Append16(b, bpp);
  for (int i = 0; i < 4; ++i) base::Append32(b, 0);  // compression, size, resolutions
  base::Append32(b, colours);
  base::Append32(b, 0);
  return b;
}

// A 2 x 2 1-bit cursor: palette black, white; colour rows bottom-up (bottom
// row white-black, top row black-white); AND rows: the top-left pixel clear.
Bytes Dib1Bit() {
  Bytes b = DibHead(2, 2, 1, 2);
  base::Append32(b, 0x000000);
  base::Append32(b, 0xFFFFFF);
  base::Append32(b, 0x80);  // bottom row: bits 1 0
  base::Append32(b, 0x40);  // top row: bits 0 1
  base::Append32(b, 0x00);  // AND bottom row: opaque
  base::Append32(b, 0x80);  // AND top row: left pixel clear
  return b;
}

Bytes IconDir(uint16_t type, const Bytes& dib, uint8_t w, uint8_t h, uint16_t hotX, uint16_t hotY) {
  Bytes b;
  base::Append16(b, 0);
  base::Append16(b, type);
  base::Append16(b, 1);
  b.push_back(w);
  b.push_back(h);
  b.push_back(0);
  b.push_back(0);
  base::Append16(b, hotX);
  base::Append16(b, hotY);
  base::Append32(b, uint32_t(dib.size()));
  base::Append32(b, 22);
  b.insert(b.end(), dib.begin(), dib.end());
  return b;
}

Bytes Chunk(const char* tag, const Bytes& body) { return qztest::RiffChunk(tag, body, true); }

// Two frames (the 1-bit cursor with hot spots 0,0 and 1,1), three steps.
Bytes Ani(std::vector<uint32_t> seq, uint32_t attributes = 1) {
  Bytes head;
  base::Append32(head, 36);
  base::Append32(head, 2);
  base::Append32(head, uint32_t(seq.size()));
  for (int i = 0; i < 4; ++i) base::Append32(head, 0);
  base::Append32(head, 6);  // 6 jiffies = 100 ms
  base::Append32(head, attributes);
  Bytes rate, sequence;
  for (size_t i = 0; i < seq.size(); ++i) base::Append32(rate, uint32_t(3 * (i + 1)));
  for (uint32_t s : seq) base::Append32(sequence, s);
  Bytes fram;
  PutTag(fram, "fram");
  for (uint16_t hot : {0, 1}) {
    Bytes c = Chunk("icon", IconDir(2, Dib1Bit(), 2, 2, hot, hot));
    fram.insert(fram.end(), c.begin(), c.end());
  }
  return qztest::RiffForm("ACON",
                          {Chunk("anih", head), Chunk("rate", rate), Chunk("seq ", sequence), Chunk("LIST", fram)});
}

TEST(CursorFile, OneBitCursor) {
  plat::CursorImage img;
  ASSERT_TRUE(plat::CursorFileParse(IconDir(2, Dib1Bit(), 2, 2, 1, 0), img));
  ASSERT_EQ(img.frames.size(), 1u);
  const plat::CursorFrame& f = img.frames[0];
  EXPECT_EQ(f.width, 2);
  EXPECT_EQ(f.height, 2);
  EXPECT_EQ(f.hotX, 1);
  EXPECT_EQ(f.hotY, 0);
  // Top row: black under a clear AND bit is transparent; white; bottom row
  // white, black, both opaque.
  EXPECT_EQ(f.argb, (std::vector<uint32_t>{0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000}));
  ASSERT_EQ(img.steps.size(), 1u);
  EXPECT_EQ(img.steps[0].ms, 0u);
}

TEST(CursorFile, ThirtyTwoBitAlphaAndIconHotSpot) {
  Bytes dib = DibHead(1, 2, 32, 0);
  base::Append32(dib, 0x80112233);  // bottom pixel
  base::Append32(dib, 0x00445566);  // top pixel, transparent
  base::Append32(dib, 0);           // AND rows (ignored: the pixels carry alpha)
  base::Append32(dib, 0);
  plat::CursorImage img;
  ASSERT_TRUE(plat::CursorFileParse(IconDir(1, dib, 1, 2, 9, 9), img));
  EXPECT_EQ(img.frames[0].argb, (std::vector<uint32_t>{0x00445566, 0x80112233}));
  EXPECT_EQ(img.frames[0].hotX, 0);  // an icon's hot spot is its centre
  EXPECT_EQ(img.frames[0].hotY, 1);
}

TEST(CursorFile, AnimationStepsFollowTheSequence) {
  plat::CursorImage img;
  ASSERT_TRUE(plat::CursorFileParse(Ani({1, 0, 1}), img));
  ASSERT_EQ(img.frames.size(), 2u);
  EXPECT_EQ(img.frames[1].hotX, 1);
  ASSERT_EQ(img.steps.size(), 3u);
  EXPECT_EQ(img.steps[0].frame, 1u);
  EXPECT_EQ(img.steps[1].frame, 0u);
  EXPECT_EQ(img.steps[0].ms, 50u);   // 3 jiffies
  EXPECT_EQ(img.steps[2].ms, 150u);  // 9 jiffies
}

TEST(CursorFile, DamagedFilesAreRefused) {
  Bytes good = IconDir(2, Dib1Bit(), 2, 2, 0, 0);
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes badType = good;
  badType[2] = 3;
  Bytes offsetOut = good;
  offsetOut[18] = 0xFF;
  Bytes png = good;
  png[22] = 0x89;
  png[23] = 'P';
  Bytes wide = good;
  wide[22 + 4] = 0x01;  // width 257
  wide[22 + 5] = 0x01;
  Bytes rle = good;
  rle[22 + 16] = 1;
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"no AND rows", truncated},
      {"type 3", badType},
      {"entry outside the file", offsetOut},
      {"PNG entry", png},
      {"too wide", wide},
      {"compressed", rle},
      {"sequence names a missing frame", Ani({0, 2})},
      {"frames as raw bitmaps", Ani({0, 1}, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::CursorImage img;
    EXPECT_FALSE(plat::CursorFileParse(c.data, img));
  }
}

TEST(CursorFile, LoadedCursorsLiveUntilDestroyed) {
  qztest::TempDir dir;
  qztest::WriteFile(dir.File("A.CUR"), IconDir(2, Dib1Bit(), 2, 2, 1, 1));
  qztest::WriteFile(dir.File("BAD.CUR"), Bytes{1, 2, 3});
  EXPECT_EQ(plat::CursorLoadFile(dir.File("BAD.CUR")), 0);
  EXPECT_EQ(plat::CursorLoadFile(dir.File("MISSING.CUR")), 0);
  plat::Cursor a = plat::CursorLoadFile(dir.File("A.CUR"));
  plat::Cursor b = plat::CursorLoadFile(dir.File("A.CUR"));
  ASSERT_NE(a, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(a, plat::CursorStock(plat::IDC_ARROW));
  plat::CursorImage img;
  ASSERT_TRUE(plat::CursorImageGet(a, img));
  EXPECT_EQ(img.frames[0].hotX, 1);
  EXPECT_TRUE(plat::CursorDestroy(a));
  EXPECT_FALSE(plat::CursorDestroy(a));
  EXPECT_FALSE(plat::CursorImageGet(a, img));
  EXPECT_FALSE(plat::CursorDestroy(plat::CursorStock(plat::IDC_ARROW)));
  EXPECT_TRUE(plat::CursorDestroy(b));
}

// ImageMagick writes icons with 32-bit entries.
TEST(CursorFile, ImageMagickIcon) {
  qztest::TempDir dir;
  const std::string out = dir.File("im.ico");
  ASSERT_EQ(qztest::Run("convert -size 4x3 xc:'rgb(255,0,0)' -alpha on -channel A -evaluate set 50% +channel " + out +
                        " 2>/dev/null"),
            0);
  plat::CursorImage img;
  ASSERT_TRUE(plat::CursorFileParse(qztest::ReadFile(out), img));
  const plat::CursorFrame& f = img.frames[0];
  ASSERT_EQ(f.width, 4);
  ASSERT_EQ(f.height, 3);
  for (uint32_t px : f.argb) {
    EXPECT_EQ(px & 0xFFFFFF, 0xFF0000u);
    EXPECT_NEAR(int(px >> 24), 128, 1);
  }
}

}  // namespace
