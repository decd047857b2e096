/*
 * Checks the container readers, loaders and writer on images built in memory, written to temporary
 * files or packed by qztool. HandContainer lays out a container byte by byte, so the readers can
 * be tested without the writer, while ExtWriteContainer supplies coded items. The Container
 * fixture writes images to numbered files, if wanted behind junk bytes, and counts live memory
 * handles around each test, so a test has to release whatever a successful load gave it. Several
 * tests send one image through both the memory and the file reader, because the two differ in
 * error codes and in some bitmap fields.
 */
#include "pack/container.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <random>

#include "base/bytes.h"
#include "base/globalmem.h"
#include "pack/decode.h"
#include "pack/ext_fixture.h"
#include "platform/memory.h"
#include "support/testutil.h"

using namespace pack;

namespace {

// A container laid out by hand: "MPX", free text, 0x1A, the head and
// directory records of entrySize bytes, then the items stored plain.
struct RawItem {
  uint8_t id;
  std::vector<uint8_t> data;
};

// Record offsets count from the M of "MPX" and not from the start of a file, so a caller can put
// junk in front and pass its length as the base. With the default 13-character text the 0x1A is at
// 16, the head at 17, the directory at 29 and, for a single item, the data at 45. The item count
// is one byte, so 255 items is the limit.
std::vector<uint8_t> HandContainer(const std::vector<RawItem>& items, const std::string& text = "any text here",
                                   uint8_t entrySize = 16, uint8_t version = 1) {
  const std::string lead = "MPX" + text;
  std::vector<uint8_t> out(lead.begin(), lead.end());
  out.push_back(0x1A);
  size_t head = out.size();
  // Head and directory get their full room before the loop, so that out.size() is already the
  // offset of the first item's data.
  out.resize(head + 12 + items.size() * entrySize, 0xEE);  // unread bytes are junk
  out[head + 8] = version;
  out[head + 10] = static_cast<uint8_t>(items.size());
  out[head + 11] = entrySize;
  // Records shorter than an entry are only there to be refused.
  for (size_t i = 0; entrySize >= 16 && i < items.size(); ++i) {
    size_t rec = head + 12 + i * entrySize;
    // Taken before the data is appended, so it names this item's first byte; the insert below then
    // moves the end on for the next record.
    uint32_t at = static_cast<uint32_t>(out.size());
    uint32_t size = static_cast<uint32_t>(items[i].data.size());
    out[rec] = items[i].id;
    // Method 0x80 together with a stored size of 0 marks a plain item; its length comes from the
    // decoded size at rec + 8.
    out[rec + 1] = 0x80;
    base::Put32(out, rec + 4, at);
    base::Put32(out, rec + 8, size);
    base::Put32(out, rec + 12, 0);
    out.insert(out.end(), items[i].data.begin(), items[i].data.end());
  }
  return out;
}

// Copies the block while it is locked, so the result stays usable after the caller frees h, which
// remains the caller's to free. The length is taken from MemSize, so comparing with an exact
// vector checks the block's size as well as its bytes.
std::vector<uint8_t> BlockBytes(plat::MemHandle h) {
  auto* p = static_cast<uint8_t*>(plat::MemLock(h));
  std::vector<uint8_t> v(p, p + plat::MemSize(h));
  plat::MemUnlock(h);
  return v;
}

// The handle count is taken when the fixture is built, before the test body runs, and must be the
// same in TearDown. A load that is meant to fail is thereby also checked for handles it forgot.
class Container : public ::testing::Test {
 protected:
  // Writes lead bytes of 0x55 and then the image, and returns the path. Passing the same number to
  // a loader as the base shows that it starts there and not at 0. The counter gives each call its
  // own name, c0.MEI, c1.MEI and so on, so earlier files stay as written.
  std::string Put(const std::vector<uint8_t>& bytes, size_t lead = 0) {
    std::vector<uint8_t> f(lead, 0x55);
    f.insert(f.end(), bytes.begin(), bytes.end());
    std::string p = dir.File("c" + std::to_string(files++) + ".MEI");
    qztest::WriteFile(p, f);
    return p;
  }
  qztest::TempDir dir;
  int files = 0;
  size_t liveBefore = plat::MemLiveCount();
  void TearDown() override { EXPECT_EQ(plat::MemLiveCount(), liveBefore); }
};

}  // namespace

// ExtLoadData fetches item 2, and of two records with that id the first in the directory wins,
// hence "abc" and not "x". Records of 20 bytes make the reader step by the entry size in the head
// and skip 4 junk bytes in each; the long text moves the 0x1A to offset 303.
TEST_F(Container, DataItemFirstOfTwoWithLongRecords) {
  auto c = HandContainer({{7, {9}}, {2, {'a', 'b', 'c'}}, {2, {'x'}}}, std::string(300, 'T'), 20);
  std::string p = Put(c, 1000);
  plat::MemHandle h = 0;
  uint32_t size = 0;
  ASSERT_EQ(ExtLoadData(&h, &size, p.c_str(), 1000), 1);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(BlockBytes(h), (std::vector<uint8_t>{'a', 'b', 'c'}));
  base::GlobalFreeAll(h);

  // The memory reader gets c itself, without the 1000 leading bytes, so its base is 0.
  ExtMemReader r;
  ASSERT_EQ(ExtOpenMem(c.data(), c.size(), 0, &r), base::LERR_NONE);
  uint32_t dsize = 0;
  uint8_t method = 0;
  ASSERT_EQ(ExtGetEntryMem(&r, 2, &method, nullptr, &dsize, nullptr), 1);
  EXPECT_EQ(dsize, 3u);
  EXPECT_EQ(method, 0x80);
  // The lookup answers 1 for found and 0 for not found, unlike the open and extract calls, which
  // return a LibError. All of its output pointers may be null.
  EXPECT_EQ(ExtGetEntryMem(&r, 3, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ExtGetItemMem(&h, nullptr, &r, 7), base::LERR_NONE);
  EXPECT_EQ(BlockBytes(h), std::vector<uint8_t>{9});
  base::GlobalFreeAll(h);
  // The handle pointer is required, whereas the null size pointer was accepted just above.
  EXPECT_EQ(ExtGetItemMem(nullptr, nullptr, &r, 7), base::LERR_PARAM);
  EXPECT_EQ(ExtGetItemMem(&h, nullptr, &r, 5), base::LERR_BADFILE);  // missing
}

// Each bad image goes through both readers. The file reader answers LERR_READ when the data ends
// inside the magic, head or directory, and LERR_BADFILE when the content is wrong or the 0x1A is
// never found. The memory reader answers LERR_BADFILE in all these cases.
TEST_F(Container, BadHeadsAreRefused) {
  // These 46 bytes have the 0x1A at 16, the head at 17 to 28, the record at 29 to 44 and one data
  // byte. A cut at 10 therefore ends in the text, one at 20 leaves 3 bytes of the head, and one at
  // 30 leaves a single byte of the record.
  auto good = HandContainer({{2, {1}}});
  auto noEnd = std::vector<uint8_t>{'M', 'P', 'X', 'a', 'b', 'c'};
  auto badMagic = good;
  badMagic[1] = 'Q';
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    base::LibError fileError;
  } cases[] = {
      {"no 0x1A", noEnd, base::LERR_BADFILE},
      {"magic", badMagic, base::LERR_BADFILE},
      {"version 2", HandContainer({{2, {1}}}, "t", 16, 2), base::LERR_BADFILE},
      {"entry size 15", HandContainer({{2, {1}}}, "t", 15), base::LERR_BADFILE},
      {"short head", std::vector<uint8_t>(good.begin(), good.begin() + 20), base::LERR_READ},
      {"cut in the text", std::vector<uint8_t>(good.begin(), good.begin() + 10), base::LERR_BADFILE},
      {"cut directory", std::vector<uint8_t>(good.begin(), good.begin() + 30), base::LERR_READ},
      {"two bytes", {'M', 'P'}, base::LERR_READ},
  };
  for (const Case& c : cases) {
    ExtFileReader fr;
    EXPECT_EQ(ExtOpenFile(Put(c.bytes).c_str(), nullptr, 0, &fr), c.fileError) << c.what;
    // A failed open leaves no stream behind, so there is nothing to close in this loop.
    EXPECT_EQ(fr.stream, nullptr);
    ExtMemReader mr;
    EXPECT_EQ(ExtOpenMem(c.bytes.data(), c.bytes.size(), 0, &mr), base::LERR_BADFILE) << c.what;
  }
  ExtFileReader fr;
  EXPECT_EQ(ExtOpenFile(dir.File("missing").c_str(), nullptr, 0, &fr), base::LERR_OPEN);
  // ExtLoadData itself reports failure only as 0; the reason is in ExtGetLoadError, and each
  // failing load here replaces the one before, so it is read straight after the call.
  plat::MemHandle h = 0;
  EXPECT_EQ(ExtLoadData(&h, nullptr, dir.File("missing").c_str(), 0), 0);
  EXPECT_EQ(ExtGetLoadError().kind, EXT_LOAD_READER);
  EXPECT_EQ(ExtGetLoadError().code, base::LERR_OPEN);
  EXPECT_EQ(ExtLoadData(nullptr, nullptr, Put(good).c_str(), 0), 0);
  EXPECT_EQ(ExtGetLoadError().kind, EXT_LOAD_NULLOUT);
  // The only item is 3, and the lack of item 2 has a kind of its own, apart from reader errors.
  EXPECT_EQ(ExtLoadData(&h, nullptr, Put(HandContainer({{3, {1}}})).c_str(), 0), 0);
  EXPECT_EQ(ExtGetLoadError().kind, EXT_LOAD_MISSING);
}

// The image has 145 bytes: 45 up to the end of the directory, then 100 of data. Cuts below 45
// leave the head or directory incomplete; from 45 to 144 the directory is whole but item 2 reaches
// past the end.
TEST_F(Container, MemoryItemsOutsideTheImageAreRefused) {
  auto c = HandContainer({{2, std::vector<uint8_t>(100, 7)}});
  // Every cut of the image: open or extraction fails cleanly.
  for (size_t cut = 0; cut < c.size(); ++cut) {
    std::vector<uint8_t> part(c.begin(), c.begin() + cut);
    ExtMemReader r;
    // A refusal at open is as good as one at extraction, so the test does not fix the cut at which
    // one takes over from the other.
    if (ExtOpenMem(part.data(), part.size(), 0, &r) != base::LERR_NONE) continue;
    plat::MemHandle h = 0;
    EXPECT_EQ(ExtGetItemMem(&h, nullptr, &r, 2), base::LERR_BADFILE) << cut;
    EXPECT_EQ(h, 0u);
  }
  ExtMemReader r;
  // A base one past the end of the image must be refused too.
  EXPECT_EQ(ExtOpenMem(c.data(), c.size(), static_cast<uint32_t>(c.size() + 1), &r), base::LERR_BADFILE);
}

// Rows of item 17 are packed pixels rounded up to whole bytes and then to a multiple of 4: 33
// pixels of 1 bit take 5 bytes, so 8, and 3 pixels of 24 bits take 9, so 12. Item 19 has one byte
// per pixel whatever the depth, so 5 pixels at depth 24 give 8. For item 17, n is the bytes per
// pixel, with 1 for depths below 8.
TEST(ContainerGeometry, RowBytes) {
  struct Case {
    uint8_t id;
    uint32_t width;
    uint8_t bpp;
    int32_t row, n;
  } cases[] = {
      {17, 5, 4, 4, 1},  {17, 3, 24, 12, 3}, {17, 9, 1, 4, 1},  {17, 33, 1, 8, 1}, {17, 5, 8, 8, 1},
      {17, 3, 16, 8, 2}, {17, 3, 32, 12, 4}, {19, 5, 24, 8, 1}, {19, 4, 1, 4, 1},
  };
  for (const Case& c : cases) {
    int32_t row = 0, n = 0;
    ASSERT_TRUE(ExtImageGeometry(c.id, c.width, c.bpp, &row, &n));
    EXPECT_EQ(row, c.row) << int(c.bpp) << " " << c.width;
    EXPECT_EQ(n, c.n);
  }
  int32_t row, n;
  EXPECT_FALSE(ExtImageGeometry(17, 4, 7, &row, &n));
}

TEST_F(Container, EightBitPictureWithPaletteAndMaskModes) {
  // 5 x 2 pixels, 8 bits: rows of 8 bytes top row first.
  std::vector<uint8_t> pix = {0, 1, 2, 3, 4, 0, 0, 0, 5, 6, 7, 8, 9, 0, 0, 0};
  // These are 16 colours of three bytes in the order red, green, blue, so colour 1 is bytes 3, 4
  // and 5. Colours from 16 on have no bytes here and are expected to be 0.
  std::vector<uint8_t> pal48(48);
  for (int i = 0; i < 48; ++i) pal48[i] = static_cast<uint8_t>(i);
  auto c = HandContainer({{16, packtest::ExtImageHeader(10, 20, 5, 2, 8)}, {18, pal48}, {17, pix}});
  std::string p = Put(c, 64);

  gfx::Bitmap bmp;
  gfx::MaskPlane mask;
  uint8_t header[16];
  // Mask mode 1 asks for a plane even though there is no item 19; it comes back filled with 255.
  ASSERT_EQ(ExtLoadBitmapFile(&bmp, &mask, 1, p.c_str(), 64, header), 1);
  EXPECT_EQ(bmp.width, 5);
  EXPECT_EQ(bmp.height, 2);
  // A negative height marks a top-down bitmap, so the stored rows need no flipping and can be
  // compared with pix directly.
  EXPECT_EQ(bmp.header.biHeight, -2);
  EXPECT_EQ(bmp.originX, 10);
  EXPECT_EQ(bmp.originY, 20);
  EXPECT_EQ(bmp.coloursUsed, 256u);  // the file loader counts 256
  EXPECT_EQ(bmp.palette[1].rgbRed, 3);
  EXPECT_EQ(bmp.palette[1].rgbGreen, 4);
  EXPECT_EQ(bmp.palette[1].rgbBlue, 5);
  EXPECT_EQ(bmp.palette[16].rgbRed, 0);
  EXPECT_EQ(header[12], 8);
  {
    // The inner block makes px go away before BmpRelease is called on the bitmap.
    gfx::BmpPixels px(&bmp);
    ASSERT_TRUE(px);
    EXPECT_EQ(std::vector<uint8_t>(px.data(), px.data() + 16), pix);
  }
  ASSERT_EQ(mask.width, 5);
  {
    uint8_t* m = gfx::MaskLock(&mask);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m[i], 255);
    gfx::MaskUnlock(&mask);
  }
  gfx::BmpRelease(&bmp);
  gfx::MaskRelease(&mask);

  // The memory loader counts the palette's own colours and keeps the origin.
  gfx::Bitmap mb;
  // A leftover value that the load must not let through. The header's origin of 10 is not taken
  // over here either, although the file loader does so.
  mb.originX = 3;
  gfx::MaskPlane none;
  ASSERT_EQ(ExtLoadBitmapMem(&mb, &none, 0, c.data(), c.size(), 0, nullptr), 1);
  EXPECT_EQ(mb.coloursUsed, 16u);
  EXPECT_EQ(mb.originX, 0);   // BmpCreate made the record afresh
  EXPECT_EQ(none.bytes, 0u);  // mode 0 without an alpha item: no plane
  gfx::BmpRelease(&mb);

  // A 900-byte palette gives 256 colours.
  auto big =
      HandContainer({{16, packtest::ExtImageHeader(0, 0, 5, 2, 8)}, {18, std::vector<uint8_t>(900, 1)}, {17, pix}});
  // 900 bytes would be 300 colours; the count stops at 256, the most that 8-bit pixels can name.
  ASSERT_EQ(ExtLoadBitmapMem(&mb, nullptr, 0, big.data(), big.size(), 0, nullptr), 1);
  EXPECT_EQ(mb.coloursUsed, 256u);
  EXPECT_EQ(mb.palette[255].rgbRed, 1);
  gfx::BmpRelease(&mb);
}

TEST_F(Container, CompressedTrueColourPictureWithAlpha) {
  const uint16_t w = 37, h = 23;
  int32_t row = 0, n = 0;
  // A pixel row is 37 * 3 = 111 bytes, padded to 112, and an alpha row is 37 padded to 40. Both
  // planes start as zeros, so the padding is known and whole planes can be compared below.
  ASSERT_TRUE(ExtImageGeometry(17, w, 24, &row, &n));
  std::vector<uint8_t> pix(static_cast<size_t>(row) * h, 0), alpha(static_cast<size_t>((w + 3) & ~3) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The colour changes only every 4 pixels across and down, which gives the coder repeats to
      // find; sums above 255 wrap in the cast.
      for (int k = 0; k < 3; ++k) pix[y * row + x * 3 + k] = static_cast<uint8_t>((x / 4) * 40 + (y / 4) * 20 + k);
      alpha[y * ((w + 3) & ~3) + x] = static_cast<uint8_t>(x < 10 ? 0 : 255);
    }
  auto hdr = packtest::ExtImageHeader(1, 2, w, h, 24);
  std::vector<ExtWriteItem> items(3);
  items[0] = {16, 0x80, hdr};
  items[1] = {17, 0x03, pix};    // image mode with Huffman literals and explicit offsets
  items[2] = {19, 0x05, alpha};  // image mode over move-to-front
  // The geometry comes from the image header and has to be set before ExtWriteContainer codes the
  // items, because the image modes work with distances that depend on the row layout.
  ASSERT_TRUE(ExtWriteImageGeometry(items[1], hdr.data()));
  ASSERT_TRUE(ExtWriteImageGeometry(items[2], hdr.data()));
  std::vector<uint8_t> c;
  ASSERT_TRUE(ExtWriteContainer(items, c));
  ExtMemReader r;
  ASSERT_EQ(ExtOpenMem(c.data(), c.size(), 0, &r), base::LERR_NONE);
  uint32_t stored = 0;
  ASSERT_EQ(ExtGetEntryMem(&r, 17, nullptr, nullptr, nullptr, &stored), 1);
  EXPECT_LT(stored, pix.size());  // really compressed

  std::string p = Put(c, 7);
  gfx::Bitmap bmp;
  gfx::MaskPlane mask;
  // Mask mode 0 yields a plane here because item 19 is present; without that item it leaves the
  // mask empty.
  ASSERT_EQ(ExtLoadBitmapFile(&bmp, &mask, 0, p.c_str(), 7, nullptr), 1);
  EXPECT_EQ(bmp.coloursUsed, 224u);  // the fixed palette's count
  {
    gfx::BmpPixels px(&bmp);
    ASSERT_TRUE(px);
    EXPECT_EQ(std::vector<uint8_t>(px.data(), px.data() + pix.size()), pix);
  }
  uint8_t* m = gfx::MaskLock(&mask);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(m, m + alpha.size()), alpha);
  gfx::MaskUnlock(&mask);
  gfx::BmpRelease(&bmp);
  gfx::MaskRelease(&mask);
}

// Whichever item is bad, a failed load must leave both outputs empty, even when other items were
// fine. A 5 x 2 picture at 8 bits needs 16 bytes for the pixels and 16 for the alpha plane, so 15
// and 9 are too few, as are 12 bytes for the 16-byte header.
TEST_F(Container, ShortOrBrokenItemsLeaveNothingBehind) {
  std::vector<uint8_t> pix(8 * 2, 1);
  auto shortPix = HandContainer({{16, packtest::ExtImageHeader(0, 0, 5, 2, 8)}, {17, std::vector<uint8_t>(15, 1)}});
  auto shortAlpha =
      HandContainer({{16, packtest::ExtImageHeader(0, 0, 5, 2, 8)}, {17, pix}, {19, std::vector<uint8_t>(9, 1)}});
  auto badDepth = HandContainer({{16, packtest::ExtImageHeader(0, 0, 5, 2, 7)}, {17, pix}});
  auto shortHeader = HandContainer({{16, std::vector<uint8_t>(12, 0)}, {17, pix}});
  auto noPixels = HandContainer({{16, packtest::ExtImageHeader(0, 0, 5, 2, 8)}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t kind;
  } cases[] = {
      {"short pixels", shortPix, EXT_LOAD_READER},  {"short alpha", shortAlpha, EXT_LOAD_READER},
      {"bad depth", badDepth, EXT_LOAD_CREATE},     {"short header", shortHeader, EXT_LOAD_READER},
      {"no pixel item", noPixels, EXT_LOAD_READER},
  };
  for (const Case& c : cases) {
    gfx::Bitmap bmp;
    gfx::MaskPlane mask;
    EXPECT_EQ(ExtLoadBitmapMem(&bmp, &mask, 1, c.bytes.data(), c.bytes.size(), 0, nullptr), 0) << c.what;
    EXPECT_EQ(ExtGetLoadError().kind, c.kind) << c.what;
    EXPECT_EQ(bmp.pixels, 0u) << c.what;
    EXPECT_EQ(mask.bytes, 0u) << c.what;
  }

  // A compressed item whose stored bytes are damaged: the decoder's code.
  std::vector<ExtWriteItem> items(1);
  items[0] = {2, 0x02, std::vector<uint8_t>(4000, 'a')};
  // An eight-letter pattern that shifts by one letter every 500 bytes, so it is repetitive without
  // being one single run.
  for (int i = 0; i < 4000; ++i) items[0].data[i] = static_cast<uint8_t>("abcdefgh"[i % 8] + i / 500);
  std::vector<uint8_t> c;
  ASSERT_TRUE(ExtWriteContainer(items, c));
  // The erase below needs at least 40 bytes to remove.
  ASSERT_GT(c.size(), 40u);
  c.erase(c.end() - 40, c.end());  // stored bytes cut short
  ExtMemReader r;
  // Opening still works, because the cut took bytes from the end, behind the directory.
  ASSERT_EQ(ExtOpenMem(c.data(), c.size(), 0, &r), base::LERR_NONE);
  plat::MemHandle hd = 0;
  EXPECT_EQ(ExtGetItemMem(&hd, nullptr, &r, 2), base::LERR_BADFILE);  // outside the image
  // The same in a file: the decoder runs out of input.
  std::string p = Put(c);
  EXPECT_EQ(ExtLoadData(&hd, nullptr, p.c_str(), 0), 0);
  EXPECT_EQ(ExtGetLoadError().kind, EXT_LOAD_DECODE);
  EXPECT_EQ(ExtGetLoadError().code, EXT_DECODE_INPUT);
  EXPECT_EQ(ExtGetDecodeError(), EXT_DECODE_INPUT);
  EXPECT_EQ(hd, 0u);
}

TEST_F(Container, WaveItems) {
  std::vector<uint8_t> fmt = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0};
  std::vector<uint8_t> samples(400);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
  std::vector<ExtWriteItem> items(2);
  items[0] = {32, 0x80, fmt};
  items[1] = {33, 0x00, samples};
  std::vector<uint8_t> c;
  ASSERT_TRUE(ExtWriteContainer(items, c));
  WaveData w;
  ASSERT_EQ(ExtLoadWave(&w, Put(c, 3).c_str(), 3), 1);
  EXPECT_EQ(w.state, 0u);
  EXPECT_EQ(w.formatSize, 18u);
  EXPECT_EQ(w.dataSize, 400u);
  EXPECT_EQ(BlockBytes(w.format), fmt);
  EXPECT_EQ(BlockBytes(w.samples), samples);
  base::GlobalFreeAll(w.format);
  base::GlobalFreeAll(w.samples);

  auto noSamples = HandContainer({{32, fmt}});
  // The format item is there and only the samples are missing, yet the whole load fails. Since w
  // still carries the handles freed above, the zero shows that a failed load clears the field and
  // does not just leave it alone.
  EXPECT_EQ(ExtLoadWave(&w, Put(noSamples).c_str(), 0), 0);
  EXPECT_EQ(ExtGetLoadError().kind, EXT_LOAD_READER);
  EXPECT_EQ(w.format, 0u);
  // A format of 14 bytes is refused where the one of 18 was accepted, and the intact samples item
  // is not handed out on its own.
  auto shortFmt = HandContainer({{32, std::vector<uint8_t>(14, 1)}, {33, samples}});
  EXPECT_EQ(ExtLoadWave(&w, Put(shortFmt).c_str(), 0), 0);
  EXPECT_EQ(ExtGetLoadError().code, base::LERR_BADFILE);
  EXPECT_EQ(w.samples, 0u);
}

TEST_F(Container, QztoolPacksListsAndExtracts) {
  std::string tool = qztest::QztoolPath();
  if (tool.empty()) GTEST_SKIP() << "qztool not built";
  // Rows that repeat, so the image coder finds matches at its favourite
  // distances; those depend on the geometry of the item 16 readers use.
  std::vector<uint8_t> pix;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) pix.push_back(static_cast<uint8_t>(x < 5 ? 10 * x + (y & 1) : 0));
  std::string h1 = dir.File("h1"), h2 = dir.File("h2"), px = dir.File("px"), out = dir.File("out.mpx");
  qztest::WriteFile(h1, packtest::ExtImageHeader(0, 0, 5, 6, 8));
  qztest::WriteFile(h2, packtest::ExtImageHeader(0, 0, 7, 2, 24));  // a second item 16: never read
  qztest::WriteFile(px, pix);
  // Each item argument reads id:method:path, with the method in decimal or hexadecimal. The packer
  // has to take the geometry for item 17 from the first header, as the loader does; 7 x 2 at 24
  // bits would give it other distances.
  ASSERT_EQ(qztest::Run(tool + " mpx pack " + out + " 16:0x80:" + h1 + " 16:0x80:" + h2 + " 17:1:" + px), 0);

  gfx::Bitmap bmp;
  ASSERT_EQ(ExtLoadBitmapFile(&bmp, nullptr, 0, out.c_str(), 0, nullptr), 1);
  {
    gfx::BmpPixels p(&bmp);
    ASSERT_TRUE(p);
    EXPECT_EQ(std::vector<uint8_t>(p.data(), p.data() + pix.size()), pix);
  }
  gfx::BmpRelease(&bmp);

  std::string got = dir.File("got"), list = dir.File("list");
  ASSERT_EQ(qztest::Run(tool + " mpx extract " + out + " 17 " + got), 0);
  EXPECT_EQ(qztest::ReadFile(got), pix);
  ASSERT_EQ(qztest::Run(tool + " mpx list " + out + " >" + list), 0);
  ExtFileReader r;
  ASSERT_EQ(ExtOpenFile(out.c_str(), nullptr, 0, &r), base::LERR_NONE);
  // The expected list comes from the library's own reader, one line per entry with id, method,
  // decoded size, stored size and offset between tabs. The first line is also worked out by hand
  // below, with 0x80 as 128 and an offset of 85, so that a mistake shared by tool and library
  // would show.
  std::string want;
  for (const ExtEntry& e : ExtEntries(r.head, r.directory.data()))
    want += std::to_string(e.id) + "\t" + std::to_string(e.method) + "\t" + std::to_string(e.decodedSize) + "\t" +
            std::to_string(e.storedSize) + "\t" + std::to_string(e.offset) + "\n";
  ExtCloseFile(&r);
  // The first item lies right behind "MPX", the writer's text, 0x1A, the head
  // and three 16-byte records.
  EXPECT_EQ(want.substr(0, want.find('\n')), "16\t128\t16\t0\t" + std::to_string(3 + 21 + 1 + 12 + 48));
  std::vector<uint8_t> listed = qztest::ReadFile(list);
  EXPECT_EQ(std::string(listed.begin(), listed.end()), want);
}

// A few stored bytes that claim a gigabyte: refused without allocating more
// than the input can produce. Under an address-space cap well below the
// claim, an unchecked allocation shows as "no memory".
TEST_F(Container, HugeClaimedSizesAreNotAllocated) {
  struct Case {
    const char* what;
    uint8_t method;
    uint32_t storedSize;
  } cases[] = {{"coded", 0x00, 4}, {"stored plain", 0x80, 4}, {"plain, stored size 0", 0x00, 0}};
  for (const Case& c : cases) {
    auto bytes = HandContainer({{2, {0xFF, 0x00, 0x12, 0x34}}}, "");
    // 4 bytes up to and including the 0x1A, 12 of head, 16 of record and 4 of data make 36, so the
    // record patched below starts at 16.
    ASSERT_EQ(bytes.size(), 36u);
    const size_t rec = 4 + 12;
    bytes[rec + 1] = c.method;
    const uint32_t claim = 1u << 30;
    // Both sizes are stored low byte first: 1 << 30 becomes 00 00 00 40.
    for (int b = 0; b < 4; ++b) {
      bytes[rec + 8 + b] = static_cast<uint8_t>(claim >> (8 * b));
      bytes[rec + 12 + b] = static_cast<uint8_t>(c.storedSize >> (8 * b));
    }
    std::string path = Put(bytes);
    plat::MemHandle h = 0;
    int ok;
    {
      // 256 MiB is a quarter of the claim, so reserving the claimed size up front cannot succeed.
      // The cap ends with this block, which is why ok is declared outside it and the checks come
      // after.
      qztest::AddressSpaceCap cap(256u << 20);
      if (!cap.active()) GTEST_SKIP() << "no address-space cap here";
      ok = ExtLoadData(&h, nullptr, path.c_str(), 0);
    }
    EXPECT_EQ(ok, 0) << c.what;
    EXPECT_EQ(h, 0u) << c.what;
    EXPECT_NE(ExtGetDecodeError(), EXT_DECODE_NOMEMORY) << c.what;
  }
}

// Items 17 and 19 alike are refused when the image header's depth is not one
// the format has.
TEST_F(Container, PixelAndAlphaItemsNeedAKnownDepth) {
  // 16 bytes are the right size for a 5 x 2 alpha plane and for 8-bit pixels, so the control case
  // at the end succeeds with the same plane.
  std::vector<uint8_t> plane(8 * 2, 1);
  for (uint8_t bpp : {0, 2, 7, 12, 33}) {
    auto c = HandContainer({{16, packtest::ExtImageHeader(0, 0, 5, 2, bpp)}, {17, plane}, {19, plane}});
    for (uint8_t id : {uint8_t{17}, uint8_t{19}}) {
      ExtMemReader mr;
      // Opening does not look at the image header's depth, so the refusal only comes when an item
      // is extracted.
      ASSERT_EQ(ExtOpenMem(c.data(), c.size(), 0, &mr), base::LERR_NONE);
      plat::MemHandle h = 0;
      // The int casts make the message show numbers, since a uint8_t would be streamed as a
      // character.
      EXPECT_EQ(ExtGetItemMem(&h, nullptr, &mr, id), base::LERR_BADFILE) << int(bpp) << " item " << int(id);
      EXPECT_EQ(h, 0u);
      ExtFileReader fr;
      ASSERT_EQ(ExtOpenFile(Put(c).c_str(), nullptr, 0, &fr), base::LERR_NONE);
      EXPECT_EQ(ExtGetItemFile(&h, nullptr, &fr, id), base::LERR_BADFILE) << int(bpp) << " item " << int(id);
      EXPECT_EQ(h, 0u);
      ExtCloseFile(&fr);
    }
  }
  // A known depth: the alpha plane is read.
  auto c = HandContainer({{16, packtest::ExtImageHeader(0, 0, 5, 2, 8)}, {19, plane}});
  ExtMemReader mr;
  ASSERT_EQ(ExtOpenMem(c.data(), c.size(), 0, &mr), base::LERR_NONE);
  plat::MemHandle h = 0;
  EXPECT_EQ(ExtGetItemMem(&h, nullptr, &mr, 19), base::LERR_NONE);
  base::GlobalFreeAll(h);
}

// A coded item larger than the first output block still decodes whole.
TEST_F(Container, LargeCodedItemDecodesPastTheFirstBlock) {
  std::vector<ExtWriteItem> items(1);
  // Even twice the first block is too small for this item, and the remainder makes the data end at
  // an uneven place.
  items[0] = {2, 0x00, std::vector<uint8_t>(kExtGrowStart * 2 + 12345)};
  // Runs of 7 equal bytes keep the data codable, while the second term changes every 8192 bytes,
  // so a block put in the wrong place would be noticed.
  for (size_t i = 0; i < items[0].data.size(); ++i) items[0].data[i] = static_cast<uint8_t>((i / 7) ^ (i >> 13));
  std::vector<uint8_t> c;
  ASSERT_TRUE(ExtWriteContainer(items, c));
  plat::MemHandle h = 0;
  uint32_t size = 0;
  ASSERT_EQ(ExtLoadData(&h, &size, Put(c).c_str(), 0), 1);
  EXPECT_EQ(size, items[0].data.size());
  EXPECT_TRUE(BlockBytes(h) == items[0].data);
  base::GlobalFreeAll(h);
}

// qztool img of a picture whose stored part lies at an origin inside a larger
// whole picture writes the stored part's pixels.
TEST_F(Container, QztoolImgWritesAStoredPartAtItsOrigin) {
  const std::string tool = qztest::QztoolPath();
  if (tool.empty()) GTEST_SKIP() << "qztool not built";
  // 3 pixels of 24 bits are 9 bytes, padded to rows of 12.
  std::vector<uint8_t> pix(12 * 2, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // The first byte is constant, the second depends on the row and the third on the column, so
      // swapped channels, rows or columns would each show.
      pix[y * 12 + x * 3] = 10;
      pix[y * 12 + x * 3 + 1] = static_cast<uint8_t>(20 + y);
      pix[y * 12 + x * 3 + 2] = static_cast<uint8_t>(30 + x);
    }
  std::string in = Put(HandContainer({{16, packtest::ExtImageHeader(2, 1, 3, 2, 24)}, {17, pix}}));
  std::string out = dir.File("out.bmp");
  ASSERT_EQ(qztest::Run("'" + tool + "' img '" + in + "' '" + out + "' 2>/dev/null"), 0);
  const auto bmp = qztest::ReadFile(out);
  // The BMP headers take 54 bytes, and only the 3 x 2 stored part follows, without the area to its
  // left and above that the origin of 2, 1 implies.
  ASSERT_EQ(bmp.size(), 54u + 12 * 2);
  // File rows are bottom-up: the stored part's bottom row first.
  for (int fy = 0; fy < 2; ++fy)
    for (int x = 0; x < 3; ++x) {
      // For fy 0 and x 2 this is 54 + 6 = 60, where the bytes must be 10, 21 and 32, because file
      // row 0 is picture row 1.
      const size_t at = 54 + fy * 12 + x * 3;
      EXPECT_EQ(bmp[at], 10) << fy << "," << x;
      EXPECT_EQ(bmp[at + 1], 20 + (1 - fy)) << fy << "," << x;
      EXPECT_EQ(bmp[at + 2], 30 + x) << fy << "," << x;
    }
}
