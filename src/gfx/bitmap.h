// The Bitmap picture object and uncompressed Windows-bitmap (BMP) files.
//
// A Bitmap is a Windows bitmap header, a 256-entry palette and a movable
// block of pixels stored top-down (row 0 is the top row). Within a row:
// 8-bit pixels are palette indices; 24-bit pixels are blue, green, red;
// 32-bit pixels blue, green, red and an unused byte; 16-bit pixels one
// little-endian word; 4-bit pixels two to a byte, left pixel in the high
// nibble; 1-bit pixels eight to a byte, left pixel in the high bit. Rows are
// `stride` bytes, a multiple of 4.
//
// Every operation that works on pixels locks the block itself when `locked`
// is null and unlocks it before returning; when `locked` is set it uses that
// pointer and leaves the lock alone, so a caller may lock once around a batch.
//
// The module keeps its last LibError; each public call sets it to LERR_NONE
// first and then to the first failure it meets (BmpGetLastError); the value
// is kept per thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/error.h"
#include "gfx/color.h"
#include "platform/memory.h"

namespace gfx {

// The Windows header, field for field (40 bytes in a file).
struct BITMAPINFOHEADER {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // negative in a Bitmap: rows top-down
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

constexpr uint32_t kBmpInfoHeaderSize = 40;
constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr int kPaletteSize = 256;

struct Bitmap {
  BITMAPINFOHEADER header;
  RGBQUAD palette[kPaletteSize];
  int32_t originX = 0;  // position in its own coordinate space; blits clip
  int32_t originY = 0;  // against origin .. origin + size
  int32_t width = 0;
  int32_t height = 0;  // always positive
  uint32_t coloursUsed = 0;
  uint32_t bytesPerPixel = 0;  // 1 for 1, 4 and 8 bits
  uint32_t stride = 0;
  uint32_t imageSize = 0;
  uint32_t reserved = 0;
  plat::MemHandle pixels = 0;  // null for a record made without pixels
  uint8_t* locked = nullptr;   // kept by BmpLock while the block is locked
};

// The high byte of BmpCreate's first argument; the low 24 bits are the fill
// colour as an Rgb (0x00RRGGBB, blue in the low byte).
constexpr uint32_t BMP_CREATE_FILL = 0x01000000;
constexpr uint32_t BMP_CREATE_NO_PIXELS = 0x02000000;

// BMP_CREATE_FILL with a fill colour.
constexpr uint32_t BmpCreateFill(Rgb c) { return BMP_CREATE_FILL | (c.value & 0x00FFFFFFu); }

// A new picture. `height` may be negative; the record keeps |height| and the
// header -|height|. With a palette, its first `paletteCount` (at most 256)
// entries are copied and counted as colours used; without one the fixed
// palette is written. Fill (BMP_CREATE_FILL): 24/32 bits blue, green, red of
// the Rgb; 16 bits its low word; 8 bits its low byte; 4 bits its low nibble in
// both halves; 1 bit no fill. Without the fill the pixels are zero.
// Returns 1, or 0 (LERR_PARAM for a null record or a size or depth that has
// no picture, LERR_NOMEMORY).
int BmpCreate(uint32_t flagsAndColour, int32_t bpp, int32_t width, int32_t height, const RGBQUAD* palette,
              int32_t paletteCount, Bitmap* bmp);

// Reads a BMP that begins `fileOffset` bytes into the file at `path` (an
// engine path; 0 for a loose file, the entry offset inside an archive).
// Only uncompressed files of 1, 4, 8, 16, 24 or 32 bits are taken. Returns 1,
// or 0 with the record zeroed: LERR_PARAM, LERR_OPEN, LERR_SEEK, LERR_READ
// (the file ends before its header, palette or pixels), LERR_BADFILE (no
// "BM"), LERR_FORMAT (compressed, or a header that describes no picture),
// LERR_NOMEMORY.
int BmpLoad(Bitmap* bmp, const char* path, uint32_t fileOffset);
// The same from a memory image of `size` bytes (the BMP at its start).
int BmpLoadMem(Bitmap* bmp, const uint8_t* data, size_t size);

// Writes the picture as a bottom-up BMP file, atomically (a failed save
// leaves no new file behind). LERR_PARAM, LERR_MEMLOCK, LERR_WRITE.
int BmpSave(Bitmap* bmp, const char* path);

// A deep copy with a pixel block of its own. LERR_PARAM, LERR_MEMLOCK,
// LERR_NOMEMORY; on failure dst is zeroed.
int BmpDuplicate(Bitmap* dst, Bitmap* src);

// Frees the pixel block and zeroes the record; a null record does nothing.
void BmpRelease(Bitmap* bmp);

// Locks the pixel block and keeps the pointer in `locked`; null when it
// cannot be locked.
uint8_t* BmpLock(Bitmap* bmp);
// 1 while the block stays locked after this unlock, else 0 (then `locked` is
// cleared). Does nothing and returns 0 when no pointer is kept.
int BmpUnlock(Bitmap* bmp);

// Fills a header: size 40, width, height as given, 1 plane, the depth,
// compression, image size, colours used and important 0, and the screen's
// resolution in pixels per metre.
BITMAPINFOHEADER* BmpInfoInit(BITMAPINFOHEADER* header, int32_t width, int32_t height, int32_t bpp);
// The same into a new 40-byte movable block (the header laid out as in a
// file); returns its handle, 0 when out of memory.
plat::MemHandle BmpInfoInit(std::nullptr_t, int32_t width, int32_t height, int32_t bpp);

// Image size (stride x |height|) of a picture; stores the stride when asked.
// 0 when the size does not fit 32 bits or a dimension is negative.
uint32_t BmpCalcStride(uint32_t* stride, int32_t width, int32_t height, int32_t bpp);

// Hands a pixel block to a record made with BMP_CREATE_NO_PIXELS (or whose
// block was taken over): the record owns it afterwards. Refuses (0,
// LERR_PARAM) a null record, a record that still has a block, or a block
// smaller than the record's image size; the caller then keeps the block.
int BmpAdoptPixels(Bitmap* bmp, plat::MemHandle block);

// The module's last error.
base::LibError BmpGetLastError();
// Sets it; for the other parts of the graphics library that report through it.
void BmpSetLastError(base::LibError e);

// Scoped pixel access by the rule above: uses `locked` when set, else locks
// the block for its own lifetime. data() is null when the block cannot be
// locked (or the record is null or has no pixels).
class BmpPixels {
 public:
  explicit BmpPixels(const Bitmap* bmp);
  ~BmpPixels();
  BmpPixels(const BmpPixels&) = delete;
  BmpPixels& operator=(const BmpPixels&) = delete;
  uint8_t* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  uint8_t* data_ = nullptr;
  plat::MemHandle own_ = 0;
};

}  // namespace gfx
