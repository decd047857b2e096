// Bitmap records and uncompressed BMP files.
#include "gfx/bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "base/bytes.h"
#include "base/globalmem.h"
#include "gfx/palette.h"
#include "platform/file.h"

namespace gfx {
namespace {

// Per thread: a caller reads it right after its own failed call, and pictures
// are loaded on several threads.
thread_local base::LibError g_lastError = base::LERR_NONE;

// 96 dots per inch, as a screen reports it, in pixels per metre.
constexpr int32_t kScreenPelsPerMeter = 96 * 10000 / 254;

// Guards every depth before it reaches the size and fill code, because BmpCalcStride by itself
// accepts any positive bit count.
bool DepthValid(int32_t bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// Reads field by field at the fixed offsets of the 40-byte info header, so the result doesn't
// depend on how the compiler lays out the struct. The caller must supply at least 40 bytes.
void HeaderFromBytes(const uint8_t* p, BITMAPINFOHEADER& h) {
  h.biSize = base::Get32(p + 0);
  h.biWidth = static_cast<int32_t>(base::Get32(p + 4));
  h.biHeight = static_cast<int32_t>(base::Get32(p + 8));
  h.biPlanes = base::Get16(p + 12);
  h.biBitCount = base::Get16(p + 14);
  h.biCompression = base::Get32(p + 16);
  h.biSizeImage = base::Get32(p + 20);
  h.biXPelsPerMeter = static_cast<int32_t>(base::Get32(p + 24));
  h.biYPelsPerMeter = static_cast<int32_t>(base::Get32(p + 28));
  h.biClrUsed = base::Get32(p + 32);
  h.biClrImportant = base::Get32(p + 36);
}

// The append order must mirror the offsets in HeaderFromBytes. The widths add up to 40 bytes,
// which BmpSave counts on when it places the palette at byte 54.
void HeaderToBytes(const BITMAPINFOHEADER& h, std::vector<uint8_t>& v) {
  base::Append32(v, h.biSize);
  base::Append32(v, static_cast<uint32_t>(h.biWidth));
  base::Append32(v, static_cast<uint32_t>(h.biHeight));
  base::Append16(v, static_cast<uint16_t>(h.biPlanes));
  base::Append16(v, static_cast<uint16_t>(h.biBitCount));
  base::Append32(v, h.biCompression);
  base::Append32(v, h.biSizeImage);
  base::Append32(v, static_cast<uint32_t>(h.biXPelsPerMeter));
  base::Append32(v, static_cast<uint32_t>(h.biYPelsPerMeter));
  base::Append32(v, h.biClrUsed);
  base::Append32(v, h.biClrImportant);
}

// A BMP source: a file stream from a start offset, or a memory image. Reads
// are bounded by the source's length, which is known before any allocation.
class Source {
 public:
  virtual ~Source() = default;
  // Moves to `pos` bytes past the start of the BMP.
  virtual bool Seek(uint64_t pos) = 0;
  // Reads exactly n bytes or fails.
  virtual bool Read(uint8_t* out, size_t n) = 0;
  // Bytes from the start of the BMP to the end of the source.
  virtual uint64_t Length() const = 0;
};

// Borrows the stream: BmpLoad opens and closes it. Positions are relative to base_, so a BMP
// stored inside a larger file is read as if it began at 0.
class FileSource final : public Source {
 public:
  FileSource(FILE* f, uint64_t base, uint64_t length) : f_(f), base_(base), length_(length) {}
  bool Seek(uint64_t pos) override {
    return pos <= length_ && plat::FileSeek(f_, static_cast<int64_t>(base_ + pos), SEEK_SET);
  }
  // Relies on the end of the file to stop an overlong read, since length_ reaches exactly that
  // far. A short read counts as failure.
  bool Read(uint8_t* out, size_t n) override { return n == 0 || std::fread(out, 1, n, f_) == n; }
  uint64_t Length() const override { return length_; }

 private:
  FILE* f_;
  uint64_t base_;
  uint64_t length_;
};

// Views the caller's bytes without copying them, so they must outlive the source.
class MemSource final : public Source {
 public:
  MemSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Seek(uint64_t pos) override {
    if (pos > size_) return false;
    pos_ = static_cast<size_t>(pos);
    return true;
  }
  bool Read(uint8_t* out, size_t n) override {
    // Seek and Read keep pos_ at or below size_, so this subtraction can't wrap, and a huge n is
    // refused instead of overflowing a sum.
    if (n > size_ - pos_) return false;
    if (n) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  uint64_t Length() const override { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Reads the BMP at the start of `src` into `bmp` (zeroed by the caller).
// Returns LERR_NONE or the first failure; frees what it took on failure.
base::LibError LoadFrom(Source& src, Bitmap* bmp) {
  // The first two reads have no Seek before them, so the source must already stand at the start of
  // the BMP.
  uint8_t fileHeader[kBmpFileHeaderSize];
  uint8_t info[kBmpInfoHeaderSize];
  if (!src.Read(fileHeader, sizeof fileHeader)) return base::LERR_READ;
  if (base::Get16(fileHeader) != 0x4D42) return base::LERR_BADFILE;
  if (!src.Read(info, sizeof info)) return base::LERR_READ;
  const uint32_t pixelOffset = base::Get32(fileHeader + 10);

  BITMAPINFOHEADER h;
  HeaderFromBytes(info, h);
  // A shorter header (the old 12-byte core header) has other fields at these
  // places; a longer one (V4, V5) keeps these 40 bytes and adds more after.
  if (h.biSize < kBmpInfoHeaderSize) return base::LERR_FORMAT;
  if (h.biCompression != 0) return base::LERR_FORMAT;
  const int32_t bpp = h.biBitCount;
  if (!DepthValid(bpp)) return base::LERR_FORMAT;
  // The minimum int32 height is refused because it has no positive counterpart, and the negation
  // below would overflow.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<int32_t>::min()) return base::LERR_FORMAT;
  // Also bounds the palette read further down: pal holds exactly kPaletteSize entries of 4 bytes.
  if (h.biClrUsed > static_cast<uint32_t>(kPaletteSize)) return base::LERR_FORMAT;

  // A negative height marks rows stored from the top down; a positive one means the bottom row
  // comes first in the file.
  const bool topDown = h.biHeight < 0;
  const int32_t rows = topDown ? -h.biHeight : h.biHeight;
  uint32_t stride = 0;
  const uint32_t rowsSize = BmpCalcStride(&stride, h.biWidth, rows, bpp);
  if (rowsSize == 0) return base::LERR_FORMAT;  // stride x height overflows

  uint32_t colours = 0;
  if (bpp <= 8) {
    // Zero stands for the full palette of the depth: 8 bits give 1 << 8 = 256 entries. Above 8
    // bits a count may still be present; its entries are read, but colours stays 0.
    if (h.biClrUsed == 0) h.biClrUsed = 1u << bpp;
    colours = h.biClrUsed;
  }

  // The palette follows the header by the header's own size.
  const uint64_t paletteAt = kBmpFileHeaderSize + static_cast<uint64_t>(h.biSize);
  const uint64_t paletteBytes = static_cast<uint64_t>(h.biClrUsed) * 4;
  if (paletteAt + paletteBytes > src.Length()) return base::LERR_READ;
  uint8_t pal[kPaletteSize * 4] = {};
  if (!src.Seek(paletteAt) || !src.Read(pal, static_cast<size_t>(paletteBytes))) return base::LERR_READ;

  // An offset of 0 places the pixels straight after the palette. With a 40-byte header, 8 bits and
  // 256 entries that is 14 + 40 + 1024 = 1078.
  const uint64_t pixelsAt = pixelOffset != 0 ? pixelOffset : paletteAt + paletteBytes;
  if (pixelsAt > src.Length()) return base::LERR_SEEK;
  const uint64_t available = src.Length() - pixelsAt;
  if (available < rowsSize) return base::LERR_READ;  // shorter than its pixels

  // A larger biSizeImage is honoured when the file holds that many bytes;
  // a claim the file cannot back is ignored rather than allocated.
  uint32_t imageSize = rowsSize;
  if (h.biSizeImage > rowsSize && h.biSizeImage <= available) imageSize = h.biSizeImage;

  plat::MemHandle block = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, imageSize);
  if (!block) return base::LERR_NOMEMORY;
  auto* p = static_cast<uint8_t*>(plat::MemLock(block));
  if (!p) {
    plat::MemFree(block);
    return base::LERR_NOMEMORY;
  }
  // In memory the top row always comes first. A top-down file is read in one go, including bytes
  // beyond the rows; a bottom-up one fills the block from its last row back, and bytes beyond the
  // rows stay zero from the allocation.
  bool ok = src.Seek(pixelsAt);
  if (ok && topDown) {
    ok = src.Read(p, imageSize);
  } else if (ok) {
    for (int32_t r = rows - 1; ok && r >= 0; --r) ok = src.Read(p + static_cast<size_t>(r) * stride, stride);
  }
  plat::MemUnlock(block);
  if (!ok) {
    plat::MemFree(block);
    return base::LERR_READ;
  }

  h.biSize = kBmpInfoHeaderSize;  // only these 40 bytes are kept
  // The height is stored negative whatever the file used, to match the top-down block. The record
  // is filled in only after every read has succeeded.
  h.biHeight = -rows;
  bmp->header = h;
  for (int i = 0; i < kPaletteSize; ++i) {
    bmp->palette[i] = RGBQUAD{pal[i * 4], pal[i * 4 + 1], pal[i * 4 + 2], pal[i * 4 + 3]};
  }
  bmp->originX = bmp->originY = 0;
  bmp->width = h.biWidth;
  bmp->height = rows;
  bmp->coloursUsed = colours;
  // Depths below 8 bits also get 1 here, so this can't be used to step through packed pixels.
  bmp->bytesPerPixel = bpp <= 8 ? 1u : static_cast<uint32_t>(bpp / 8);
  bmp->stride = stride;
  bmp->imageSize = imageSize;
  bmp->reserved = 0;
  bmp->pixels = block;
  bmp->locked = nullptr;
  return base::LERR_NONE;
}

}  // namespace

// Holds the outcome of this thread's last load, create, save, duplicate or adopt call, each of
// which resets it on entry. The stride, header, lock and release functions leave it alone.
base::LibError BmpGetLastError() { return g_lastError; }
void BmpSetLastError(base::LibError e) { g_lastError = e; }

// Returns the byte size of all rows, with each row padded to a multiple of 4. For example, 5
// pixels at 24 bits take 15 bytes, padded to 16, so 3 rows need 48. A result of 0 means bad
// arguments, overflow or an empty picture; the sign of height is ignored.
uint32_t BmpCalcStride(uint32_t* stride, int32_t width, int32_t height, int32_t bpp) {
  if (width < 0 || bpp <= 0 || height == std::numeric_limits<int32_t>::min()) return 0;
  const uint64_t w = static_cast<uint64_t>(width);
  uint64_t row;
  switch (bpp) {
    case 4:
      row = (w + 1) / 2;
      break;
    case 8:
      row = w;
      break;
    case 16:
      row = 2 * w;
      break;
    case 24:
      row = 3 * w;
      break;
    case 32:
      row = 4 * w;
      break;
    default:
      // Rounds packed bits up to whole bytes: 9 pixels at 1 bit give (9 + 7) / 8 = 2, which the
      // padding then makes 4.
      row = (static_cast<uint64_t>(bpp) * w + 7) / 8;
      break;
  }
  row = (row + 3) & ~uint64_t{3};
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  const uint64_t size = row * rows;
  // Testing row as well as size matters: a row that fits 32 bits times fewer than 2^31 rows can't
  // wrap 64 bits, so size is reliable whenever row passes. On failure *stride stays untouched.
  if (row > std::numeric_limits<uint32_t>::max() || size > std::numeric_limits<uint32_t>::max()) return 0;
  if (stride) *stride = static_cast<uint32_t>(row);
  return static_cast<uint32_t>(size);
}

// The height goes in with its sign, so the caller picks the row order. The image size and colour
// counts stay 0.
BITMAPINFOHEADER* BmpInfoInit(BITMAPINFOHEADER* header, int32_t width, int32_t height, int32_t bpp) {
  if (!header) return nullptr;
  *header = BITMAPINFOHEADER{};
  header->biSize = kBmpInfoHeaderSize;
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = static_cast<uint16_t>(bpp);
  header->biXPelsPerMeter = kScreenPelsPerMeter;
  header->biYPelsPerMeter = kScreenPelsPerMeter;
  return header;
}

// Chosen by passing a literal nullptr: builds the header in a new movable block of 40 bytes and
// returns its handle, which the caller must free, or 0 on failure.
plat::MemHandle BmpInfoInit(std::nullptr_t, int32_t width, int32_t height, int32_t bpp) {
  BITMAPINFOHEADER h;
  BmpInfoInit(&h, width, height, bpp);
  std::vector<uint8_t> bytes;
  HeaderToBytes(h, bytes);
  plat::MemHandle block = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, bytes.size());
  if (!block) return 0;
  void* p = plat::MemLock(block);
  if (!p) {
    plat::MemFree(block);
    return 0;
  }
  std::memcpy(p, bytes.data(), bytes.size());
  plat::MemUnlock(block);
  return block;
}

// Builds the picture in a local record and copies it out only at the end, so a failure leaves *bmp
// as it was. Either sign of height gives a top-down picture. An earlier picture in *bmp is
// overwritten, not freed.
int BmpCreate(uint32_t flagsAndColour, int32_t bpp, int32_t width, int32_t height, const RGBQUAD* palette,
              int32_t paletteCount, Bitmap* bmp) {
  g_lastError = base::LERR_NONE;
  if (!bmp) {
    g_lastError = base::LERR_PARAM;
    return 0;
  }
  // The minimum int32 can't be negated, so it becomes 0 and is refused by the check below.
  const int32_t rows = height == std::numeric_limits<int32_t>::min() ? 0 : (height < 0 ? -height : height);
  uint32_t stride = 0;
  const uint32_t size = BmpCalcStride(&stride, width, rows, bpp);
  if (!DepthValid(bpp) || width <= 0 || rows <= 0 || size == 0) {
    g_lastError = base::LERR_PARAM;
    return 0;
  }
  Bitmap b;
  BmpInfoInit(&b.header, width, -rows, bpp);
  // A given palette is cut to kPaletteSize entries and its count is recorded at any depth. Without
  // one the fixed palette is filled in, and coloursUsed 0 tells the two cases apart unless the
  // given count was 0.
  if (palette) {
    const int32_t n = std::clamp(paletteCount, 0, kPaletteSize);
    std::copy(palette, palette + n, b.palette);
    b.header.biClrUsed = static_cast<uint32_t>(n);
    b.coloursUsed = static_cast<uint32_t>(n);
  } else {
    const uint32_t n = BmpGetFixedPalette(b.palette);
    b.header.biClrUsed = bpp <= 8 ? n : 0;
    b.coloursUsed = 0;
  }
  // Without pixels the record still gets its stride and imageSize, which BmpAdoptPixels needs to
  // check a block supplied later.
  if (!(flagsAndColour & BMP_CREATE_NO_PIXELS)) {
    b.pixels = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, size);
    if (!b.pixels) {
      g_lastError = base::LERR_NOMEMORY;
      return 0;
    }
    if (flagsAndColour & BMP_CREATE_FILL) {
      auto* p = static_cast<uint8_t*>(plat::MemLock(b.pixels));
      if (!p) {
        plat::MemFree(b.pixels);
        g_lastError = base::LERR_MEMLOCK;
        return 0;
      }
      // The low 24 bits are the colour as 0xRRGGBB, stored blue first: 0x112233 becomes the bytes
      // 33 22 11. At 16 bits the low two bytes are the raw pixel, and at 8 or 4 bits the low bits
      // are the palette index.
      const uint32_t c = flagsAndColour & 0x00FFFFFFu;
      const uint8_t bl = c & 0xFF, gr = (c >> 8) & 0xFF, rd = (c >> 16) & 0xFF;
      for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = p + static_cast<size_t>(y) * stride;
        switch (bpp) {
          case 24:
            for (int32_t x = 0; x < width; ++x) row[3 * x] = bl, row[3 * x + 1] = gr, row[3 * x + 2] = rd;
            break;
          case 32:
            for (int32_t x = 0; x < width; ++x)
              row[4 * x] = bl, row[4 * x + 1] = gr, row[4 * x + 2] = rd, row[4 * x + 3] = 0;
            break;
          case 16:
            for (int32_t x = 0; x < width; ++x) row[2 * x] = bl, row[2 * x + 1] = gr;
            break;
          case 8:
            std::memset(row, bl, static_cast<size_t>(width));
            break;
          case 4:
            // Multiplying by 0x11 copies the index into both halves of the byte: 0x0A becomes
            // 0xAA. An odd width rounds up to a whole byte.
            std::memset(row, (bl & 15) * 0x11, static_cast<size_t>(width + 1) / 2);
            break;
          default:
            break;  // 1 bit: no fill
        }
      }
      plat::MemUnlock(b.pixels);
    }
  }
  b.width = width;
  b.height = rows;
  b.bytesPerPixel = bpp <= 8 ? 1u : static_cast<uint32_t>(bpp / 8);
  b.stride = stride;
  b.imageSize = size;
  *bmp = b;
  return 1;
}

// Clears *bmp before opening the file, so any picture it held must be released first. After a
// failure the record is empty.
int BmpLoad(Bitmap* bmp, const char* path, uint32_t fileOffset) {
  g_lastError = base::LERR_NONE;
  if (!bmp || !path) {
    g_lastError = base::LERR_PARAM;
    return 0;
  }
  *bmp = Bitmap{};
  FILE* f = plat::FileOpen(path, "rb");
  if (!f) {
    g_lastError = base::LERR_OPEN;
    return 0;
  }
  base::LibError e = base::LERR_NONE;
  int64_t end = -1;
  if (plat::FileSeek(f, 0, SEEK_END)) end = plat::FileTell(f);
  // The measuring left the stream at its end, so this seek back to fileOffset is what lets
  // LoadFrom start with a plain read.
  if (end < 0 || static_cast<uint64_t>(end) < fileOffset || !plat::FileSeek(f, fileOffset, SEEK_SET)) {
    e = base::LERR_SEEK;
  } else {
    FileSource src(f, fileOffset, static_cast<uint64_t>(end) - fileOffset);
    e = LoadFrom(src, bmp);
  }
  std::fclose(f);
  if (e != base::LERR_NONE) {
    *bmp = Bitmap{};
    g_lastError = e;
    return 0;
  }
  return 1;
}

int BmpLoadMem(Bitmap* bmp, const uint8_t* data, size_t size) {
  g_lastError = base::LERR_NONE;
  // Null data with size 0 passes here and then fails as LERR_READ on the first header read.
  if (!bmp || (!data && size)) {
    g_lastError = base::LERR_PARAM;
    return 0;
  }
  *bmp = Bitmap{};
  MemSource src(data, size);
  const base::LibError e = LoadFrom(src, bmp);
  if (e != base::LERR_NONE) {
    *bmp = Bitmap{};
    g_lastError = e;
    return 0;
  }
  return 1;
}

// Writes the picture as a bottom-up BMP, assembled whole in memory before it goes to disk.
int BmpSave(Bitmap* bmp, const char* path) {
  g_lastError = base::LERR_NONE;
  if (!bmp || !path) {
    g_lastError = base::LERR_PARAM;
    return 0;
  }
  uint32_t paletteEntries;
  switch (bmp->header.biBitCount) {
    case 1:
      paletteEntries = 2;
      break;
    case 4:
      paletteEntries = 16;
      break;
    case 8:
      paletteEntries = 256;
      break;
    case 16:
    case 24:
    case 32:
      paletteEntries = 0;
      break;
    default:
      g_lastError = base::LERR_PARAM;
      return 0;
  }
  // Makes sure the row loop below stays inside the pixel block; the product is taken in 64 bits so
  // it can't wrap.
  const uint64_t need = static_cast<uint64_t>(bmp->stride) * static_cast<uint64_t>(bmp->height);
  if (bmp->height <= 0 || bmp->width <= 0 || need > bmp->imageSize) {
    g_lastError = base::LERR_PARAM;
    return 0;
  }
  BmpPixels px(bmp);
  if (!px) {
    g_lastError = base::LERR_MEMLOCK;
    return 0;
  }
  const uint32_t paletteBytes = paletteEntries * 4;
  std::vector<uint8_t> out;
  out.reserve(54 + paletteBytes + bmp->imageSize);
  base::Append16(out, static_cast<uint16_t>(0x4D42));
  base::Append32(out, 54 + paletteBytes + bmp->imageSize);
  base::Append16(out, static_cast<uint16_t>(0));
  base::Append16(out, static_cast<uint16_t>(0));
  // The full palette of the depth is written even when biClrUsed is smaller, so readers must find
  // the pixels by this offset: 54 + 1024 = 1078 at 8 bits.
  base::Append32(out, 54 + paletteBytes);
  BITMAPINFOHEADER h = bmp->header;
  h.biSize = kBmpInfoHeaderSize;
  // Positive, because the loop below writes the last row in memory first.
  h.biHeight = bmp->height;
  // A count above the entries written would send readers past the palette.
  if (h.biClrUsed > paletteEntries) h.biClrUsed = 0;
  if (h.biClrImportant > h.biClrUsed) h.biClrImportant = 0;
  HeaderToBytes(h, out);
  for (uint32_t i = 0; i < paletteEntries; ++i) {
    const RGBQUAD& q = bmp->palette[i];
    out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
  }
  const uint8_t* p = px.data();
  for (int32_t r = bmp->height - 1; r >= 0; --r) {
    const uint8_t* row = p + static_cast<size_t>(r) * bmp->stride;
    out.insert(out.end(), row, row + bmp->stride);
  }
  // The block may be larger than its rows (a larger biSizeImage was kept).
  out.resize(54 + paletteBytes + bmp->imageSize, 0);
  if (!plat::FileWriteAtomic(path, out)) {
    g_lastError = base::LERR_WRITE;
    return 0;
  }
  return 1;
}

// Gives dst its own block, to be released separately. dst is cleared before src is read, so they
// must be different records, and a picture in dst must be released beforehand. A source without
// pixels fails with LERR_MEMLOCK.
int BmpDuplicate(Bitmap* dst, Bitmap* src) {
  g_lastError = base::LERR_NONE;
  if (!dst || !src) {
    g_lastError = base::LERR_PARAM;
    return 0;
  }
  *dst = Bitmap{};
  BmpPixels s(src);
  if (!s) {
    g_lastError = base::LERR_MEMLOCK;
    return 0;
  }
  plat::MemHandle block = plat::MemAlloc(plat::MEM_MOVEABLE, src->imageSize);
  if (!block) {
    g_lastError = base::LERR_NOMEMORY;
    return 0;
  }
  void* d = plat::MemLock(block);
  if (!d) {
    plat::MemFree(block);
    g_lastError = base::LERR_MEMLOCK;
    return 0;
  }
  if (src->imageSize) std::memcpy(d, s.data(), src->imageSize);
  plat::MemUnlock(block);
  *dst = *src;
  // The record copy just brought over the source's handle and lock pointer; both must be replaced,
  // or the two records would share one block.
  dst->pixels = block;
  dst->locked = nullptr;
  return 1;
}

void BmpRelease(Bitmap* bmp) {
  if (!bmp) return;
  base::GlobalFreeAll(bmp->pixels);
  *bmp = Bitmap{};
}

// Publishes the address in locked, which BmpPixels then borrows. Pair each successful call with
// BmpUnlock.
uint8_t* BmpLock(Bitmap* bmp) {
  if (!bmp || !bmp->pixels) return nullptr;
  auto* p = static_cast<uint8_t*>(plat::MemLock(bmp->pixels));
  if (p) bmp->locked = p;
  return p;
}

int BmpUnlock(Bitmap* bmp) {
  if (!bmp || !bmp->locked) return 0;
  // A nonzero result from MemUnlock keeps the address published; only a zero result withdraws it.
  // A return of 0 therefore also covers a record that wasn't locked.
  if (plat::MemUnlock(bmp->pixels)) return 1;
  bmp->locked = nullptr;
  return 0;
}

// For a record that has sizes but no pixels. On success the block belongs to the record, and
// BmpRelease frees it; on failure it stays with the caller.
int BmpAdoptPixels(Bitmap* bmp, plat::MemHandle block) {
  g_lastError = base::LERR_NONE;
  if (!bmp || bmp->pixels || !block || plat::MemSize(block) < bmp->imageSize) {
    g_lastError = base::LERR_PARAM;
    return 0;
  }
  bmp->pixels = block;
  bmp->locked = nullptr;
  return 1;
}

// Borrows the address of a lock already held, or else takes its own lock for the life of this
// object. A borrowed address is good only while the holder keeps its lock. data_ stays null when
// there are no pixels or the lock fails, so callers test the object first.
BmpPixels::BmpPixels(const Bitmap* bmp) {
  if (!bmp) return;
  if (bmp->locked) {
    data_ = bmp->locked;
    return;
  }
  if (!bmp->pixels) return;
  data_ = static_cast<uint8_t*>(plat::MemLock(bmp->pixels));
  if (data_) own_ = bmp->pixels;
}

BmpPixels::~BmpPixels() {
  // own_ is set only when the constructor locked the block itself, so a borrowed lock is left to
  // its holder.
  if (own_) plat::MemUnlock(own_);
}

}  // namespace gfx
