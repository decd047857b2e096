// Bitmap records and BMP files: creation, locking, loading (hand-made files
// and ImageMagick's), header checks and saving.
#include "gfx/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "gfx/palette.h"
#include "platform/memory.h"
#include "support/testutil.h"

using namespace gfx;

namespace {

// A BMP file laid out field by field. `rows` are the file's rows in file
// order, each already padded to the stride.
struct BmpSpec {
  uint16_t bpp = 24;
  int32_t width = 1;
  int32_t height = 1;  // negative: top-down
  // Goes into the header as given and is not tied to paletteEntries, so a test can make the header
  // and the file disagree.
  uint32_t clrUsed = 0;
  uint32_t paletteEntries = 0;  // entries actually written
  uint32_t compression = 0;
  // Must be at least 40: MakeBmp writes the 40-byte fields first and then resizes to this length,
  // so a smaller value would cut fields off.
  uint32_t headerSize = 40;
  // Only a claim in the header; it is not worked out from pixels.
  uint32_t sizeImage = 0;
  // Writes 0 as the pixel offset, which leaves the loader to find the pixels from the header and
  // palette sizes.
  bool zeroOffBits = false;
  std::vector<uint8_t> pixels;  // bytes after the palette
};

// Appends file header, info header, palette and pixels in file order. Nothing is checked, so a
// spec with bad values comes out as a bad file, which RefusedHeaders depends on.
std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
  std::vector<uint8_t> v;
  // Where the pixels start, counted from the start of the BMP: with a 40-byte header and 4 palette
  // entries, 14 + 40 + 16 = 70.
  const uint32_t off = 14 + s.headerSize + s.paletteEntries * 4;
  // Low byte first, this gives 0x42 0x4D, the letters BM.
  base::Append16(v, 0x4D42);
  base::Append32(v, off + uint32_t(s.pixels.size()));
  base::Append32(v, 0);
  base::Append32(v, s.zeroOffBits ? 0 : off);
  base::Append32(v, s.headerSize);
  base::Append32(v, uint32_t(s.width));
  base::Append32(v, uint32_t(s.height));
  base::Append16(v, 1);
  base::Append16(v, s.bpp);
  base::Append32(v, s.compression);
  base::Append32(v, s.sizeImage);
  base::Append32(v, 2835);
  base::Append32(v, 2835);
  base::Append32(v, s.clrUsed);
  base::Append32(v, 0);
  // With the default size this changes nothing, as 54 bytes are already written. The 0xEE filler
  // makes a palette read from the wrong place show up.
  v.resize(14 + s.headerSize, 0xEE);  // bytes of a longer header
  // Entry i is blue i, green i + 1, red i + 2, so a shifted entry or swapped channel is noticed.
  // Values wrap at a byte: entry 255 is 255, 0, 1.
  for (uint32_t i = 0; i < s.paletteEntries; ++i) v.insert(v.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), 0});
  v.insert(v.end(), s.pixels.begin(), s.pixels.end());
  return v;
}

// Copies the whole pixel block, row padding included, so that tests can compare it without holding
// a lock. It locks the memory handle directly and not through BmpLock, which leaves the record's
// own lock pointer out of it.
std::vector<uint8_t> Block(const Bitmap& b) {
  auto* p = static_cast<uint8_t*>(plat::MemLock(b.pixels));
  std::vector<uint8_t> out(p, p + b.imageSize);
  plat::MemUnlock(b.pixels);
  return out;
}

// Compares raw bytes with a default-constructed record, so any field that was left set, and even
// padding between fields, counts as a difference.
bool IsZero(const Bitmap& b) {
  Bitmap z;
  return std::memcmp(&b, &z, sizeof b) == 0;
}

TEST(BitmapCreate, HeightNegativeAndFill) {
  Bitmap b;
  // A negative height asks for a top-down picture. The record's height is the positive row count,
  // while the header keeps the sign.
  ASSERT_EQ(BmpCreate(BmpCreateFill(Rgb(0x0000FF)), 24, 3, -100, nullptr, 0, &b), 1);
  EXPECT_EQ(b.height, 100);
  EXPECT_EQ(b.header.biHeight, -100);
  EXPECT_EQ(b.header.biSize, 40u);
  // Three pixels of 3 bytes are 9, rounded up to a multiple of 4; 100 such rows give the 1200
  // below.
  EXPECT_EQ(b.stride, 12u);
  EXPECT_EQ(b.imageSize, 1200u);
  EXPECT_EQ(b.bytesPerPixel, 3u);
  EXPECT_EQ(b.header.biClrUsed, 0u);  // fixed palette, above 8 bits
  EXPECT_EQ(b.coloursUsed, 0u);
  auto px = Block(b);
  EXPECT_EQ(px[0], 0xFF);  // blue first
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 0);
  BmpRelease(&b);
  // Release must also reset the record, not just free the pixels, so that it equals a fresh one.
  EXPECT_TRUE(IsZero(b));
}

TEST(BitmapCreate, PaletteDepthsAndFills) {
  struct Case {
    int bpp;
    uint32_t colour;
    std::vector<uint8_t> firstBytes;
    uint32_t clrUsed;
  };
  // How the fill value is read depends on the depth. 8 bits takes the low byte as an index, 4 bits
  // repeats the low half-byte (0xB gives 0xBB), 16 bits stores the low word low byte first, and 32
  // bits stores blue, green, red and a zero. With no palette passed, the depths up to 8 bits all
  // expect the same biClrUsed.
  const Case cases[] = {
      {8, 0x123456, {0x56, 0x56, 0x56}, 224},
      {4, 0x00000B, {0xBB, 0xBB}, 224},
      {16, 0x00ABCD, {0xCD, 0xAB, 0xCD, 0xAB}, 0},
      {32, 0x112233, {0x33, 0x22, 0x11, 0x00, 0x33}, 0},
      {1, 0xFFFFFF, {0, 0, 0, 0}, 224},  // no fill at 1 bit
  };
  for (const Case& c : cases) {
    Bitmap b;
    ASSERT_EQ(BmpCreate(BMP_CREATE_FILL | c.colour, c.bpp, 5, 2, nullptr, 0, &b), 1) << c.bpp;
    EXPECT_EQ(b.header.biClrUsed, c.clrUsed) << c.bpp;
    auto px = Block(b);
    for (size_t i = 0; i < c.firstBytes.size(); ++i) EXPECT_EQ(px[i], c.firstBytes[i]) << c.bpp << " byte " << i;
    BmpRelease(&b);
  }
}

TEST(BitmapCreate, OwnPaletteAndNoPixels) {
  // More entries than a record can hold, for the clamping case further down.
  RGBQUAD pal[300];
  for (int i = 0; i < 300; ++i) pal[i] = {uint8_t(i), 0, 0, 0};
  Bitmap b;
  // The count passed in is kept as it is; it is not raised to the 256 entries an 8-bit picture
  // could use.
  ASSERT_EQ(BmpCreate(0, 8, 4, 4, pal, 20, &b), 1);
  EXPECT_EQ(b.coloursUsed, 20u);
  EXPECT_EQ(b.header.biClrUsed, 20u);
  EXPECT_EQ(b.palette[19].rgbBlue, 19);
  BmpRelease(&b);
  ASSERT_EQ(BmpCreate(0, 8, 4, 4, pal, 300, &b), 1);  // never more than 256
  EXPECT_EQ(b.coloursUsed, 256u);
  BmpRelease(&b);
  // Without pixels the sizes are still worked out: 800 * 3 is 2400, already a multiple of 4, times
  // 600 rows. BmpAdoptPixels needs imageSize to judge a block.
  ASSERT_EQ(BmpCreate(BMP_CREATE_NO_PIXELS, 24, 800, 600, nullptr, 0, &b), 1);
  EXPECT_EQ(b.pixels, 0u);
  EXPECT_EQ(b.imageSize, 800u * 3 * 600);
  // A block handed over later must cover the picture.
  plat::MemHandle small = plat::MemAlloc(plat::MEM_MOVEABLE, 100);
  // 100 bytes are far below the 1,440,000 needed. After a refusal the caller still owns the block
  // and has to free it.
  EXPECT_EQ(BmpAdoptPixels(&b, small), 0);
  plat::MemFree(small);
  plat::MemHandle big = plat::MemAlloc(plat::MEM_MOVEABLE, b.imageSize);
  // Once accepted, the block belongs to the picture: the test does not free it and leaves that to
  // BmpRelease.
  EXPECT_EQ(BmpAdoptPixels(&b, big), 1);
  EXPECT_EQ(b.pixels, big);
  BmpRelease(&b);
}

TEST(BitmapCreate, RefusesBadArguments) {
  Bitmap b;
  EXPECT_EQ(BmpCreate(0, 24, 4, 4, nullptr, 0, nullptr), 0);
  EXPECT_EQ(BmpGetLastError(), base::LERR_PARAM);
  EXPECT_EQ(BmpCreate(0, 7, 4, 4, nullptr, 0, &b), 0);
  EXPECT_EQ(BmpCreate(0, 24, 0, 4, nullptr, 0, &b), 0);
  // The depth is valid here, so the refusal can only come from the size, which is far beyond 32
  // bits.
  EXPECT_EQ(BmpCreate(0, 32, 0x7FFFFFFF, 0x7FFFFFFF, nullptr, 0, &b), 0);
}

TEST(BitmapLock, CountsNestedLocks) {
  Bitmap b;
  ASSERT_EQ(BmpCreate(0, 24, 2, 2, nullptr, 0, &b), 1);
  // Each BmpLock needs its own BmpUnlock. A nested lock hands out the same address, and BmpUnlock
  // returns how many locks are left.
  uint8_t* p = BmpLock(&b);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(BmpLock(&b), p);
  EXPECT_EQ(BmpUnlock(&b), 1);
  // The pointer stays valid until the last unlock; clearing it earlier would break the outer user.
  EXPECT_EQ(b.locked, p);
  EXPECT_EQ(BmpUnlock(&b), 0);
  EXPECT_EQ(b.locked, nullptr);
  EXPECT_EQ(BmpUnlock(&b), 0);  // nothing kept: nothing done
  BmpRelease(&b);
}

TEST(BitmapStride, ByDepth) {
  struct Case {
    int bpp, width;
    uint32_t stride;
  };
  // Rows are rounded up to whole 32-bit units. For example, 33 pixels at 1 bit need 33 bits and so
  // 8 bytes, and 9 pixels at 4 bits need 36 bits, also 8 bytes.
  for (const Case& c : {Case{1, 1, 4}, Case{1, 33, 8}, Case{4, 5, 4}, Case{4, 9, 8}, Case{8, 5, 8}, Case{16, 3, 8},
                        Case{24, 1, 4}, Case{24, 3, 12}, Case{32, 3, 12}}) {
    uint32_t stride = 0;
    // The return value is the size of the whole picture. A height of -3 counts as 3 rows, and the
    // row size comes back through the pointer.
    EXPECT_EQ(BmpCalcStride(&stride, c.width, -3, c.bpp), c.stride * 3) << c.bpp << "x" << c.width;
    EXPECT_EQ(stride, c.stride);
  }
  // A size that does not fit comes back as 0, so callers must treat 0 as failure. The stride
  // pointer may be null.
  EXPECT_EQ(BmpCalcStride(nullptr, 0x40000000, 0x40000000, 24), 0u);  // overflow
}

TEST(BitmapInfo, HeaderAndBlock) {
  BITMAPINFOHEADER h;
  // A leftover value, to show that the init clears fields it does not set from its arguments.
  h.biClrUsed = 9;
  // Given a header, the function fills it and returns its address; given null, as below, it
  // allocates a block that the caller must free.
  ASSERT_EQ(BmpInfoInit(&h, 10, -20, 8), &h);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biHeight, -20);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biClrUsed, 0u);
  // 96 dots per inch in pixels per metre, in whole numbers: 960000 / 254 = 3779.
  EXPECT_EQ(h.biXPelsPerMeter, 96 * 10000 / 254);
  plat::MemHandle blk = BmpInfoInit(nullptr, 10, 20, 24);
  ASSERT_NE(blk, 0u);
  // Just the header, with no room for a palette.
  EXPECT_EQ(plat::MemSize(blk), 40u);
  auto* p = static_cast<uint8_t*>(plat::MemLock(blk));
  // Offsets inside the info header: 0 is biSize, 4 is biWidth and 14 is biBitCount. Each value
  // fits in its low byte.
  EXPECT_EQ(p[0], 40);
  EXPECT_EQ(p[4], 10);
  EXPECT_EQ(p[14], 24);
  plat::MemUnlock(blk);
  plat::MemFree(blk);
}

class BitmapFile : public ::testing::Test {
 protected:
  qztest::TempDir dir;
  // Returns the path so that the call can stand inside BmpLoad. It uses EXPECT because gtest's
  // ASSERT macros only work in functions that return void.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string p = dir.File(name);
    EXPECT_TRUE(qztest::WriteFile(p, bytes));
    return p;
  }
};

TEST_F(BitmapFile, BottomUpWidthOneRowsReversed) {
  BmpSpec s;
  s.width = 1;
  s.height = 2;
  s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};  // file row 0 is the bottom row
  Bitmap b;
  ASSERT_EQ(BmpLoad(&b, Write("a.bmp", MakeBmp(s)).c_str(), 0), 1);
  EXPECT_EQ(b.stride, 4u);
  // Pictures are held top-down in memory whatever the file's order, so a bottom-up file gets its
  // rows reversed and its height negated.
  EXPECT_EQ(b.header.biHeight, -2);
  EXPECT_EQ(b.height, 2);
  EXPECT_EQ(Block(b), (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
  BmpRelease(&b);
}

TEST_F(BitmapFile, TopDownEqualsBottomUp) {
  BmpSpec s;
  s.width = 2;
  s.height = 3;
  s.bpp = 8;
  s.paletteEntries = 4;
  s.clrUsed = 4;
  // Two pixels a row, padded to 4 bytes. The bottom row, 0 1, comes first.
  s.pixels = {0, 1, 0, 0, 2, 3, 0, 0, 1, 1, 0, 0};
  Bitmap up, down;
  ASSERT_EQ(BmpLoad(&up, Write("up.bmp", MakeBmp(s)).c_str(), 0), 1);
  s.height = -3;
  // The same picture with its rows listed from the top, so both files must load to equal blocks.
  s.pixels = {1, 1, 0, 0, 2, 3, 0, 0, 0, 1, 0, 0};
  ASSERT_EQ(BmpLoad(&down, Write("down.bmp", MakeBmp(s)).c_str(), 0), 1);
  EXPECT_EQ(Block(up), Block(down));
  EXPECT_EQ(up.header.biHeight, down.header.biHeight);
  BmpRelease(&up);
  BmpRelease(&down);
}

TEST_F(BitmapFile, PaletteCounts) {
  struct Case {
    uint16_t bpp;
    uint32_t clrUsed, written, coloursUsed;
  };
  // A biClrUsed of 0 stands for the full palette of the depth, 2 to the power of bpp. In the last
  // case a 24-bit file carries 3 entries: they are read into the record, as the check on the last
  // entry shows, yet coloursUsed stays 0.
  for (const Case& c : {Case{8, 0, 256, 256}, Case{8, 20, 20, 20}, Case{4, 0, 16, 16}, Case{1, 0, 2, 2},
                        Case{24, 0, 0, 0}, Case{24, 3, 3, 0}}) {
    BmpSpec s;
    s.bpp = c.bpp;
    s.width = 4;
    s.height = 1;
    s.clrUsed = c.clrUsed;
    s.paletteEntries = c.written;
    // The pixels are then found only if the palette length was worked out correctly, which the
    // check for byte 7 below confirms.
    s.zeroOffBits = true;  // pixels right behind the palette
    // Enough for the widest case: 4 pixels at 24 bits take 12 bytes.
    s.pixels.assign(16, 7);
    Bitmap b;
    ASSERT_EQ(BmpLoad(&b, Write("p.bmp", MakeBmp(s)).c_str(), 0), 1) << c.bpp << "/" << c.clrUsed;
    EXPECT_EQ(b.coloursUsed, c.coloursUsed) << c.bpp << "/" << c.clrUsed;
    if (c.bpp <= 8) {
      EXPECT_EQ(b.header.biClrUsed, c.written);
    }
    if (c.written) {
      EXPECT_EQ(b.palette[c.written - 1].rgbBlue, uint8_t(c.written - 1));
    }
    // The entry after the last one written must be zero. MakeBmp's green is i + 1, so an entry
    // read by mistake would most likely show. With 256 entries there is no next one to look at.
    if (c.written < 256) {
      EXPECT_EQ(b.palette[c.written].rgbGreen, 0);
    }
    EXPECT_EQ(Block(b)[0], 7);
    BmpRelease(&b);
  }
}

TEST_F(BitmapFile, LargerSizeImageAndOffset) {
  BmpSpec s;
  s.width = 1;
  s.height = -1;
  // One 24-bit pixel needs only 4 bytes. The larger claim is honoured because the file really
  // holds 12.
  s.sizeImage = 12;
  s.pixels = {9, 8, 7, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> file(100, 0xAA);  // the BMP 100 bytes into an archive
  auto bmp = MakeBmp(s);
  file.insert(file.end(), bmp.begin(), bmp.end());
  Bitmap b;
  // The pixel offset in the header counts from the start of the BMP, not of the file, so the
  // loader must add the 100 to it.
  ASSERT_EQ(BmpLoad(&b, Write("arc.bin", file).c_str(), 100), 1);
  EXPECT_EQ(b.imageSize, 12u);
  EXPECT_EQ(Block(b), s.pixels);
  BmpRelease(&b);
  // A claim the file cannot back is not allocated.
  s.sizeImage = 0x7FFFFFF0;
  ASSERT_EQ(BmpLoad(&b, Write("claim.bmp", MakeBmp(s)).c_str(), 0), 1);
  // The claim is dropped in favour of the computed size, one row of 4 bytes.
  EXPECT_EQ(b.imageSize, 4u);
  BmpRelease(&b);
}

TEST_F(BitmapFile, LongerInfoHeaderHonoured) {
  BmpSpec s;
  s.bpp = 8;
  s.width = 1;
  s.height = 1;
  s.headerSize = 124;  // a V5 header
  s.clrUsed = 2;
  s.paletteEntries = 2;
  // With no pixel offset given, both palette and pixels must be found from the header's own
  // length: the palette starts at 14 + 124 = 138. Assuming 40 bytes would read the 0xEE filler as
  // colours.
  s.zeroOffBits = true;
  s.pixels = {1, 0, 0, 0};
  Bitmap b;
  ASSERT_EQ(BmpLoad(&b, Write("v5.bmp", MakeBmp(s)).c_str(), 0), 1);
  // The record keeps only the 40-byte form, whatever the file had.
  EXPECT_EQ(b.header.biSize, 40u);
  EXPECT_EQ(b.palette[1].rgbBlue, 1);
  EXPECT_EQ(b.palette[1].rgbGreen, 2);
  EXPECT_EQ(Block(b)[0], 1);
  BmpRelease(&b);
}

TEST_F(BitmapFile, RefusedHeaders) {
  // A valid 2x2 picture at 24 bits: rows of 6 bytes padded to 8, 16 bytes in all. Each case spoils
  // this one, so the error code points at that change.
  auto good = [] {
    BmpSpec s;
    s.width = 2;
    s.height = 2;
    s.pixels.assign(16, 0);
    return s;
  };
  // spoil runs twice for each case: first with an empty vector, when only changes to the spec
  // matter, then on the finished file, when only changes to the bytes matter. Functions that edit
  // bytes must therefore return early on an empty vector.
  struct Case {
    const char* what;
    std::function<void(BmpSpec&, std::vector<uint8_t>&)> spoil;
    base::LibError code;
  };
  // The codes tell the stages apart. The huge picture has 30000 rows of 90000 bytes, 2,700,000,000
  // in all, which still fits 32 bits, so its header passes and the missing pixels give a read
  // error. The overflow case is already refused as a format error.
  const std::vector<Case> cases = {
      {"not BM",
       [](BmpSpec&, std::vector<uint8_t>& f) {
         if (f.empty()) return;
         f[0] = 'X';
       },
       base::LERR_BADFILE},
      {"RLE", [](BmpSpec& s, std::vector<uint8_t>&) { s.compression = 1; }, base::LERR_FORMAT},
      {"depth 7", [](BmpSpec& s, std::vector<uint8_t>&) { s.bpp = 7; }, base::LERR_FORMAT},
      {"depth 0", [](BmpSpec& s, std::vector<uint8_t>&) { s.bpp = 0; }, base::LERR_FORMAT},
      {"width 0", [](BmpSpec& s, std::vector<uint8_t>&) { s.width = 0; }, base::LERR_FORMAT},
      {"width < 0", [](BmpSpec& s, std::vector<uint8_t>&) { s.width = -2; }, base::LERR_FORMAT},
      {"height 0", [](BmpSpec& s, std::vector<uint8_t>&) { s.height = 0; }, base::LERR_FORMAT},
      {"height min", [](BmpSpec& s, std::vector<uint8_t>&) { s.height = INT32_MIN; }, base::LERR_FORMAT},
      {"overflow", [](BmpSpec& s, std::vector<uint8_t>&) { s.width = 0x40000000, s.height = 0x40000; },
       base::LERR_FORMAT},
      {"clrUsed 257", [](BmpSpec& s, std::vector<uint8_t>&) { s.bpp = 8, s.clrUsed = 257; }, base::LERR_FORMAT},
      {"core header",
       [](BmpSpec&, std::vector<uint8_t>& f) {
         if (f.empty()) return;
         // Offset 14 holds the header size; 12 is the size of the old core header.
         base::Put32(f, 14, 12);
       },
       base::LERR_FORMAT},
      {"short pixels",
       [](BmpSpec&, std::vector<uint8_t>& f) {
         if (!f.empty()) f.pop_back();
       },
       base::LERR_READ},
      {"short palette", [](BmpSpec& s, std::vector<uint8_t>&) { s.bpp = 8, s.clrUsed = 256, s.pixels.clear(); },
       base::LERR_READ},
      {"huge picture", [](BmpSpec& s, std::vector<uint8_t>&) { s.width = 30000, s.height = 30000; }, base::LERR_READ},
      {"pixels past end",
       [](BmpSpec&, std::vector<uint8_t>& f) {
         if (f.empty()) return;
         // Offset 10 holds the pixel offset, now far past the end, so the seek fails before any
         // pixel is read.
         base::Put32(f, 10, 100000);
       },
       base::LERR_SEEK},
      {"short header",
       [](BmpSpec&, std::vector<uint8_t>& f) {
         if (f.empty()) return;
         // Ends inside the info header, 16 bytes after the file header.
         f.resize(30);
       },
       base::LERR_READ},
  };
  for (const Case& c : cases) {
    BmpSpec s = good();
    std::vector<uint8_t> none;
    c.spoil(s, none);
    auto file = MakeBmp(s);
    // The spec is changed again here, but the file is already built, so only edits to its bytes
    // count.
    c.spoil(s, file);
    Bitmap b;
    b.width = 5;  // a failed load leaves the record zeroed
    EXPECT_EQ(BmpLoad(&b, Write("bad.bmp", file).c_str(), 0), 0) << c.what;
    EXPECT_EQ(BmpGetLastError(), c.code) << c.what;
    EXPECT_TRUE(IsZero(b)) << c.what;
    // Loading from memory must refuse the same bytes with the same code as loading from a file.
    EXPECT_EQ(BmpLoadMem(&b, file.data(), file.size()), 0) << c.what;
    EXPECT_EQ(BmpGetLastError(), c.code) << c.what;
  }
  Bitmap b;
  EXPECT_EQ(BmpLoad(&b, dir.File("missing.bmp").c_str(), 0), 0);
  EXPECT_EQ(BmpGetLastError(), base::LERR_OPEN);
  // The file itself is valid but only 54 + 16 = 70 bytes long, so an offset of 1000 lies past its
  // end.
  EXPECT_EQ(BmpLoad(&b, Write("g.bmp", MakeBmp(good())).c_str(), 1000), 0);
  EXPECT_EQ(BmpGetLastError(), base::LERR_SEEK);
}

TEST_F(BitmapFile, SaveLoadRoundTrip) {
  for (int bpp : {1, 4, 8, 24, 32}) {
    Bitmap b;
    RGBQUAD pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0};
    // The count is 256 even at 1 and 4 bits, which is why the palette comparison below covers only
    // the first 1 << bpp entries.
    ASSERT_EQ(BmpCreate(0, bpp, 7, 5, bpp <= 8 ? pal : nullptr, 256, &b), 1);
    uint8_t* p = BmpLock(&b);
    // The pattern fills the row padding too, and Block compares it, so padding bytes must also
    // survive saving and loading.
    for (uint32_t i = 0; i < b.imageSize; ++i) p[i] = uint8_t(i * 7 + 1);
    BmpUnlock(&b);
    const std::string path = dir.File("rt.bmp");
    ASSERT_EQ(BmpSave(&b, path.c_str()), 1) << bpp;
    auto file = qztest::ReadFile(path);
    ASSERT_GE(file.size(), 54u);
    // Offset 22 is the height; a positive value means the bottom row comes first in the file.
    EXPECT_EQ(int32_t(base::Get32(file, 22)), 5) << "stored bottom-up";
    Bitmap c;
    ASSERT_EQ(BmpLoad(&c, path.c_str(), 0), 1) << bpp;
    EXPECT_EQ(Block(c), Block(b)) << bpp;
    EXPECT_EQ(c.header.biHeight, b.header.biHeight);
    EXPECT_EQ(c.width, b.width);
    if (bpp <= 8) {
      const int n = 1 << bpp;
      EXPECT_EQ(std::memcmp(c.palette, b.palette, n * 4), 0) << bpp;
    }
    BmpRelease(&b);
    BmpRelease(&c);
  }
}

TEST_F(BitmapFile, SaveFailures) {
  Bitmap b;
  ASSERT_EQ(BmpCreate(0, 24, 2, 2, nullptr, 0, &b), 1);
  EXPECT_EQ(BmpSave(&b, dir.File("no/such/folder/x.bmp").c_str()), 0);
  EXPECT_EQ(BmpGetLastError(), base::LERR_WRITE);
  EXPECT_EQ(BmpSave(nullptr, dir.File("x.bmp").c_str()), 0);
  EXPECT_EQ(BmpGetLastError(), base::LERR_PARAM);
  // A depth that cannot be saved, set behind the record's back. It must be refused before the
  // output file is created, as the check for x.bmp shows.
  b.header.biBitCount = 7;
  EXPECT_EQ(BmpSave(&b, dir.File("x.bmp").c_str()), 0);
  EXPECT_EQ(BmpGetLastError(), base::LERR_PARAM);
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.bmp")));
  BmpRelease(&b);
}

TEST(BitmapDuplicate, DeepCopy) {
  Bitmap a, b;
  ASSERT_EQ(BmpCreate(BmpCreateFill(Rgb(0x102030)), 24, 3, 3, nullptr, 0, &a), 1);
  a.originX = 4;
  ASSERT_EQ(BmpDuplicate(&b, &a), 1);
  // The copy has a pixel block of its own, so each record is released separately. Other fields,
  // such as the origin, are copied along.
  EXPECT_NE(a.pixels, b.pixels);
  EXPECT_EQ(b.originX, 4);
  EXPECT_EQ(Block(a), Block(b));
  EXPECT_EQ(b.locked, nullptr);
  BmpRelease(&a);
  BmpRelease(&b);
}

// ImageMagick as a second opinion: files it writes load to exactly the
// pixels it reports for them, also after turning them top-down or giving
// them a full palette (biClrUsed 0).

std::string ConvertTool() {
  // The program itself, not a wrapper that may stand in front of it.
  for (const char* p : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
    if (std::filesystem::exists(p)) return p;
  // Neither known path exists, so the name is left for the shell to find; if that fails too, the
  // tests skip themselves.
  return "convert";
}

// Rewrites a bottom-up BMP as top-down (negative height, rows reversed).
std::vector<uint8_t> MakeTopDown(std::vector<uint8_t> f) {
  // Header offsets: 10 is where the pixels start, 18 the width, 22 the height and 28 the depth.
  // The height must be positive, as it is used as the row count.
  const uint32_t off = base::Get32(f, 10);
  const int32_t w = int32_t(base::Get32(f, 18)), h = int32_t(base::Get32(f, 22));
  const uint32_t bpp = f[28] | (f[29] << 8);
  uint32_t stride = 0;
  BmpCalcStride(&stride, w, h, int32_t(bpp));
  // The rows are copied out first; reversing them in place would overwrite rows that are still to
  // be read.
  std::vector<uint8_t> px(f.begin() + off, f.begin() + off + size_t(stride) * h);
  for (int32_t r = 0; r < h; ++r)
    std::copy(px.begin() + size_t(h - 1 - r) * stride, px.begin() + size_t(h - r) * stride,
              f.begin() + off + size_t(r) * stride);
  // Only the sign of the height and the order of rows change, so the palette and all offsets stay
  // valid.
  base::Put32(f, 22, uint32_t(-h));
  return f;
}

// The highest palette index a picture's rows use.
uint32_t MaxIndex(const std::vector<uint8_t>& f) {
  const uint32_t off = base::Get32(f, 10);
  // The sign of the height does not matter here, since the highest index is the same in either row
  // order.
  const int32_t w = int32_t(base::Get32(f, 18)), h = std::abs(int32_t(base::Get32(f, 22)));
  const int bpp = f[28];
  uint32_t stride = 0;
  BmpCalcStride(&stride, w, h, bpp);
  uint32_t most = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* row = &f[off + size_t(y) * stride];
      // Within a byte the leftmost pixel sits in the highest bits: at 4 bits an even x takes the
      // upper half, and at 1 bit x = 0 takes bit 7.
      uint32_t i = bpp == 8   ? row[x]
                   : bpp == 4 ? (row[x / 2] >> (x & 1 ? 0 : 4)) & 15
                              : (row[x / 8] >> (7 - x % 8)) & 1;
      most = std::max(most, i);
    }
  return most;
}

// Cuts the palette to the entries the pixels use and counts them in
// biClrUsed, with the pixels right behind it.
std::vector<uint8_t> MakeShortPalette(std::vector<uint8_t> f) {
  const uint32_t hs = base::Get32(f, 14), bpp = f[28];
  // A count of 0 in the file stands for the full 2 to the power of bpp entries.
  const uint32_t have = base::Get32(f, 46) ? base::Get32(f, 46) : 1u << bpp;
  const uint32_t keep = MaxIndex(f) + 1;
  // End of the kept palette. With a 40-byte header and 6 colours this is 14 + 40 + 24 = 78, which
  // also becomes the new pixel offset.
  const size_t from = 14 + hs + std::min(keep, have) * 4;
  const uint32_t off = base::Get32(f, 10);
  std::vector<uint8_t> out(f.begin(), f.begin() + from);
  out.insert(out.end(), f.begin() + off, f.end());
  // The three fields that depend on the cut are set together: colour count, pixel offset and file
  // size.
  base::Put32(out, 46, keep);
  base::Put32(out, 10, uint32_t(from));
  base::Put32(out, 2, uint32_t(out.size()));
  return out;
}

// The same palette counted as "all entries" (biClrUsed 0).
std::vector<uint8_t> MakeClrUsedZero(std::vector<uint8_t> f) {
  base::Put32(f, 46, 0);
  return f;
}

class ImageMagick : public BitmapFile {};

TEST_F(ImageMagick, LoadsWhatItReports) {
  const std::string conv = ConvertTool();
  if (qztest::Run(conv + " -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    const char* name;
    int bpp;
    std::string recipe;  // makes the picture
  };
  // Colour counts pick the depth ImageMagick writes: 2 colours 1 bit,
  // up to 16 4 bits, more 8 bits.
  const std::vector<Case> cases = {
      {"m1", 1, "-size 13x7 pattern:checkerboard -monochrome -type bilevel"},
      {"p4", 4, "-size 11x5 gradient:red-blue -colors 6 -type palette"},
      {"p8", 8, "-size 19x40 gradient:yellow-navy -colors 60 -type palette"},
      {"t24", 24, "-size 9x6 gradient:orange-teal -type truecolor"},
  };
  for (const Case& c : cases) {
    // BMP3 asks for the 40-byte header, while plain BMP lets ImageMagick use a newer, longer one,
    // so both header lengths are covered.
    for (const char* fmt : {"BMP3", "BMP"}) {
      const std::string made = dir.File(std::string(c.name) + fmt + ".bmp");
      ASSERT_EQ(qztest::Run(conv + " " + c.recipe + " -compress none " + fmt + ":" + made), 0) << c.name;
      const auto orig = qztest::ReadFile(made);
      // The case is only worth running if ImageMagick chose the depth it is meant to test, so
      // another depth fails here and not in the loader's checks.
      ASSERT_EQ(orig[28], c.bpp) << c.name << " " << fmt << ": ImageMagick chose another depth";
      ASSERT_EQ(base::Get32(orig, 30), 0u) << "uncompressed expected";
      const std::vector<std::pair<std::string, std::vector<uint8_t>>> variants = {
          {"bottom-up", orig},
          {"top-down", MakeTopDown(orig)},
          {"clrUsed 0", MakeClrUsedZero(orig)},
          {"short palette", MakeShortPalette(orig)},
          {"top-down short palette", MakeTopDown(MakeShortPalette(orig))},
      };
      for (const auto& [what, bytes] : variants) {
        const std::string label = std::string(c.name) + " " + fmt + " " + what;
        // The short-palette variants are also built for the 24-bit picture but mean nothing there,
        // so they are passed over. The label "clrUsed 0" does not contain the word and still runs.
        if (c.bpp > 8 && what.find("palette") != std::string::npos) continue;
        const std::string path = Write("v.bmp", bytes);
        const std::string rgb = dir.File("v.rgb");
        // ImageMagick reads the very same bytes and writes plain red, green, blue triples, top row
        // first and without row padding. That is the reference.
        ASSERT_EQ(qztest::Run(conv + " " + path + " -depth 8 rgb:" + rgb), 0) << label;
        const auto want = qztest::ReadFile(rgb);
        Bitmap b;
        ASSERT_EQ(BmpLoad(&b, path.c_str(), 0), 1) << label << " " << BmpGetLastError();
        ASSERT_EQ(want.size(), size_t(b.width) * b.height * 3) << label;
        // With everything at 24 bits one comparison serves all depths. The conversion changes the
        // record itself, so the stride is read after it.
        ASSERT_EQ(BmpConvertDepth(24, &b), 1) << label;
        auto px = Block(b);
        int bad = 0;
        for (int32_t y = 0; y < b.height; ++y)
          for (int32_t x = 0; x < b.width; ++x) {
            const uint8_t* p = &px[y * b.stride + x * 3];
            const uint8_t* w = &want[(y * b.width + x) * 3];
            // The picture stores blue first and the reference red first, so indexes 0 and 2 are
            // crossed. Counting mismatches gives one failure for a picture instead of one for each
            // pixel.
            if (p[2] != w[0] || p[1] != w[1] || p[0] != w[2]) ++bad;
          }
        EXPECT_EQ(bad, 0) << label;
        BmpRelease(&b);
      }
    }
  }
}

// The other way round: ImageMagick reads the files BmpSave writes as the
// pixels the pictures hold, at every depth.
TEST_F(ImageMagick, ReadsWhatBmpSaveWrites) {
  const std::string conv = ConvertTool();
  if (qztest::Run(conv + " -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  // 13 pixels leave the last byte of a row partly used at 1 and 4 bits, and leave padding at 8, 16
  // and 24 bits.
  const int32_t w = 13, h = 5;
  RGBQUAD pal[256];
  for (int i = 0; i < 256; ++i) pal[i] = RGBQUAD{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3 + 1), 0};
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    Bitmap b;
    ASSERT_EQ(BmpCreate(0, bpp, w, h, bpp <= 8 ? pal : nullptr, bpp <= 8 ? 1 << bpp : 0, &b), 1) << bpp;
    uint8_t* px = BmpLock(&b);
    ASSERT_NE(px, nullptr);
    std::vector<uint8_t> want;  // red, green, blue per pixel, top row first
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = px + size_t(y) * b.stride;
      for (int32_t x = 0; x < w; ++x) {
        // Runs from 0 to 12 * 5 + 4 * 11 = 104, differing between neighbours and between rows.
        const int v = x * 5 + y * 11;
        RGBQUAD q{};
        if (bpp <= 8) {
          const int i = v % (1 << bpp);
          if (bpp == 8) row[x] = uint8_t(i);
          // The picture was created without a fill, so the other half of the byte is kept and this
          // half is fully replaced. At 1 bit the next line likewise sets or clears the bit
          // explicitly.
          if (bpp == 4) row[x / 2] = uint8_t(x & 1 ? (row[x / 2] & 0xF0) | i : (row[x / 2] & 0x0F) | i << 4);
          if (bpp == 1) row[x / 8] = uint8_t(i ? row[x / 8] | 0x80 >> x % 8 : row[x / 8] & ~(0x80 >> x % 8));
          q = pal[i];
        } else if (bpp == 16) {
          // 5 bits a channel, x r g b: full or none, which every reader scales alike.
          const int r = v & 1 ? 31 : 0, g = v & 2 ? 31 : 0, bl = v & 4 ? 31 : 0;
          // Example: v = 5 sets red and blue but not green, which gives 0x7C1F and the expected
          // colour 255, 0, 255.
          base::Put16(row + 2 * x, uint16_t(r << 10 | g << 5 | bl));
          q = RGBQUAD{uint8_t(bl ? 255 : 0), uint8_t(g ? 255 : 0), uint8_t(r ? 255 : 0), 0};
        } else {
          const int n = bpp / 8;
          // Values wrap at a byte: v = 104 gives blue 312 - 256 = 56, green 527 - 512 = 15 and red
          // 151.
          q = RGBQUAD{uint8_t(v * 3), uint8_t(v * 5 + 7), uint8_t(255 - v), 0};
          row[n * x] = q.rgbBlue, row[n * x + 1] = q.rgbGreen, row[n * x + 2] = q.rgbRed;
          if (n == 4) row[n * x + 3] = 0;
        }
        want.insert(want.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
      }
    }
    BmpUnlock(&b);
    const std::string path = dir.File("s" + std::to_string(bpp) + ".bmp"), rgb = dir.File("s.rgb");
    ASSERT_EQ(BmpSave(&b, path.c_str()), 1) << bpp;
    BmpRelease(&b);
    ASSERT_EQ(qztest::Run(conv + " " + path + " -depth 8 rgb:" + rgb + " 2>/dev/null"), 0) << bpp;
    EXPECT_EQ(qztest::ReadFile(rgb), want) << bpp << " bits";
  }
}

}  // namespace
