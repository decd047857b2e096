// The compressed container ("MPX"): a short directory of items, each stored
// plain or compressed, at any offset of a file or in memory; and the loaders
// that turn one into a Bitmap with an optional MaskPlane, a WaveData record or
// a plain data block.
//
// Layout: "MPX", free text up to the first 0x1A byte, a 12-byte head (version
// at +8, entry count at +10, entry size at +11) and the directory of
// count x size bytes, whose records begin with a 16-byte ExtEntry. Offsets are
// from the first byte of the magic.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "base/error.h"
#include "gfx/bitmap.h"
#include "gfx/mask.h"
#include "pack/decode.h"
#include "pack/wavedata.h"
#include "platform/memory.h"

namespace pack {

// Item ids.
constexpr uint8_t EXT_ITEM_DATA = 2;
constexpr uint8_t EXT_ITEM_IMAGEHEADER = 16;
constexpr uint8_t EXT_ITEM_PIXELS = 17;
constexpr uint8_t EXT_ITEM_PALETTE = 18;
constexpr uint8_t EXT_ITEM_ALPHA = 19;
constexpr uint8_t EXT_ITEM_WAVEFORMAT = 32;
constexpr uint8_t EXT_ITEM_WAVESAMPLES = 33;

constexpr uint32_t kExtHeadSize = 12;
constexpr uint32_t kExtEntrySize = 16;
constexpr uint32_t kExtImageHeaderSize = 16;

struct ExtEntry {
  uint8_t id = 0;
  uint8_t method = 0;
  uint32_t offset = 0;  // from the container's first byte
  uint32_t decodedSize = 0;
  uint32_t storedSize = 0;  // 0 = stored plain
};

// Item 16 of a picture.
struct ExtImageHeader {
  uint16_t originX = 0, originY = 0;  // where the stored part begins in the whole picture
  uint16_t width = 0, height = 0;     // of the stored part
  uint16_t fullWidth = 0, fullHeight = 0;
  uint8_t bpp = 0;
};
ExtImageHeader ExtImageHeaderRead(const uint8_t raw[kExtImageHeaderSize]);

struct ExtFileReader {
  char path[512] = {};
  uint32_t flags = 0;  // bit 0: the reader opened the stream itself
  FILE* stream = nullptr;
  uint32_t offset = 0;
  uint8_t head[kExtHeadSize] = {};
  std::vector<uint8_t> directory;
};

struct ExtMemReader {
  uint32_t reserved = 0;
  const uint8_t* base = nullptr;
  uint32_t offset = 0;
  const uint8_t* head = nullptr;
  const uint8_t* directory = nullptr;
  size_t size = 0;  // bytes of the memory image from base
};

// Readers. Results are LibError codes.
base::LibError ExtOpenFile(const char* path, FILE* stream, uint32_t offset, ExtFileReader* reader);
int ExtCloseFile(ExtFileReader* reader);
// The memory image holds `size` bytes from base; a head, directory or item
// outside it is LERR_BADFILE.
base::LibError ExtOpenMem(const uint8_t* base, size_t size, uint32_t offset, ExtMemReader* reader);
void ExtCloseMem(ExtMemReader* reader);

// The first record with the id, or null.
const uint8_t* ExtFindEntry(const uint8_t* directory, uint8_t id, uint32_t count, uint32_t entrySize);
ExtEntry ExtEntryRead(const uint8_t* record);

int ExtGetEntryFile(ExtFileReader* reader, uint8_t id, uint8_t* method, uint32_t* offset, uint32_t* decodedSize,
                    uint32_t* storedSize);
int ExtGetEntryMem(ExtMemReader* reader, uint8_t id, uint8_t* method, uint32_t* offset, uint32_t* decodedSize,
                   uint32_t* storedSize);
// All directory entries in order (for tools).
std::vector<ExtEntry> ExtEntries(const uint8_t* head, const uint8_t* directory);

// One item into a new movable block (unlocked).
base::LibError ExtGetItemFile(plat::MemHandle* outHandle, uint32_t* outSize, ExtFileReader* reader, uint8_t id);
base::LibError ExtGetItemMem(plat::MemHandle* outHandle, uint32_t* outSize, ExtMemReader* reader, uint8_t id);

// The loaders' last error.
enum ExtLoadErrorKind : int32_t {
  EXT_LOAD_OK = 0,
  EXT_LOAD_READER = 2,   // container not opened or read, or an item not extracted (code: LibError)
  EXT_LOAD_DECODE = 3,   // the decoder failed (code: ExtDecodeError) or a header block not locked
  EXT_LOAD_NULLOUT = 4,  // a required output pointer is null
  EXT_LOAD_MISSING = 5,  // the item is missing
  EXT_LOAD_CREATE = 6,   // the bitmap or the mask could not be made
};
struct ExtLoadError {
  int32_t kind = 0;
  int32_t code = 0;
};
ExtLoadError ExtGetLoadError();
ExtDecodeError ExtGetDecodeError();

// Loaders: 1 on success, 0 with the load error set. A failed loader leaves no
// block and no object behind.
int ExtLoadData(plat::MemHandle* outHandle, uint32_t* outSize, const char* path, uint32_t offset);
int ExtLoadWave(WaveData* wave, const char* path, uint32_t offset);
// maskMode 1: a picture without an alpha item gets an opaque plane; other
// modes leave the mask record empty then.
int ExtLoadBitmapFile(gfx::Bitmap* bitmap, gfx::MaskPlane* mask, int32_t maskMode, const char* path, uint32_t offset,
                      uint8_t header[kExtImageHeaderSize]);
int ExtLoadBitmapMem(gfx::Bitmap* bitmap, gfx::MaskPlane* mask, int32_t maskMode, const uint8_t* base, size_t size,
                     uint32_t offset, uint8_t header[kExtImageHeaderSize]);

// Row bytes (rounded up to 4) and bytes per pixel of an image item; false
// for a depth that is not 1, 4, 8, 16, 24 or 32.
bool ExtImageGeometry(uint8_t id, uint32_t width, uint8_t bpp, int32_t* rowBytes, int32_t* bytesPerPixel);

// The writer (the system itself has none; tools and tests use it).
struct ExtWriteItem {
  uint8_t id = 0;
  uint8_t method = EXT_METHOD_STORED;
  std::vector<uint8_t> data;  // decoded bytes
  int32_t rowBytes = -1;      // image geometry for the encoder, or -1
  int32_t bytesPerPixel = -1;
};
// A container: "MPX", `text`, 0x1A, the head, the directory (entry size
// `entrySize` >= 16) and the items, each encoded with its method. An item
// whose method has the stored bit is written plain with stored size 0.
bool ExtWriteContainer(const std::vector<ExtWriteItem>& items, std::vector<uint8_t>& out,
                       const char* text = " compressed container", uint32_t entrySize = kExtEntrySize);
// The image geometry of item 17 or 19 for the header in item 16; sets the
// item's rowBytes and bytesPerPixel. False for a bad depth.
bool ExtWriteImageGeometry(ExtWriteItem& item, const uint8_t header[kExtImageHeaderSize]);

}  // namespace pack
