/*
 * Reads and writes containers that start with "MPX", a text ended by 0x1A, a head and a directory
 * of item entries. ExtOpenFile and ExtOpenMem check head and directory and fill a reader; GetItem
 * then looks an item up by its id, checks its extent and has it decoded into a memory block. The
 * data, wave and picture loaders open a reader, extract the items they need and hand the blocks
 * over to the caller's object. Failures are kept per thread: GetItem sets the decode error, and
 * the loaders turn it or the reader's error into a load error. ExtWriteContainer builds the same
 * format from a list of items.
 */
#include "pack/container.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/globalmem.h"
#include "base/sjis.h"
#include "gfx/palette.h"
#include "pack/encode.h"
#include "platform/file.h"

namespace pack {
namespace {

using base::LibError;

// Each thread keeps its own last errors, so a load on the mixer's stream
// thread never changes what the scene thread reads after its own failure.
thread_local ExtLoadError t_loadError;
// Reset by each GetItem call and set only when ExtDecode fails, so nonzero after a failed
// extraction means the decoder was the cause. SetExtractError relies on this.
thread_local ExtDecodeError t_decodeError = 0;

// Count and entry size are one byte each, so a directory holds at most 255 * 255 = 65025 bytes.
uint32_t HeadCount(const uint8_t* head) { return head[10]; }
uint32_t HeadEntrySize(const uint8_t* head) { return head[11]; }

// One reader of either kind, for the shared extraction and loading steps.
struct Source {
  // Exactly one of the two pointers is set; the methods below test file first and take mem
  // otherwise.
  ExtFileReader* file = nullptr;
  ExtMemReader* mem = nullptr;

  const uint8_t* Head() const { return file ? file->head : mem->head; }
  const uint8_t* Directory() const { return file ? file->directory.data() : mem->directory; }
  // Returns a pointer into the reader's directory, or null when the id is absent. It is valid only
  // while the reader stays open.
  const uint8_t* Find(uint8_t id) const {
    const uint8_t* h = Head();
    return h ? ExtFindEntry(Directory(), id, HeadCount(h), HeadEntrySize(h)) : nullptr;
  }
};

void SetLoadError(int32_t kind, int32_t code) { t_loadError = {kind, code}; }

// The load error for a failed extraction: the decoder's when it failed.
void SetExtractError(LibError e) {
  // Must run before another extraction, which would reset t_decodeError and make a decoder failure
  // look like a reader failure.
  if (t_decodeError != 0)
    SetLoadError(EXT_LOAD_DECODE, t_decodeError);
  else
    SetLoadError(EXT_LOAD_READER, e);
}

// Extracts one item into a new memory block. Pixels and alpha need the row size, which only the
// image header item holds, so the function first calls itself for that item; the header needs no
// geometry, so the recursion ends there. On success the caller owns the block in outHandle.
LibError GetItem(plat::MemHandle* outHandle, uint32_t* outSize, const Source& src, uint8_t id) {
  t_decodeError = 0;
  if (src.file && !src.file->stream) return base::LERR_OPEN;
  if (src.mem && !src.mem->base) return base::LERR_NOINIT;
  if (!outHandle) return base::LERR_PARAM;
  *outHandle = 0;

  // Items other than pixels, alpha and palette pass -1 for both values on to ExtDecode.
  int32_t rowBytes = -1, bytesPerPixel = -1;
  if (id == EXT_ITEM_PIXELS || id == EXT_ITEM_ALPHA) {
    plat::MemHandle hb = 0;
    uint32_t hsize = 0;
    LibError e = GetItem(&hb, &hsize, src, EXT_ITEM_IMAGEHEADER);
    // The nested call has already set t_decodeError if its decoding failed, so the cause still
    // reaches the caller.
    if (e != base::LERR_NONE) return e;
    auto* h = static_cast<const uint8_t*>(plat::MemLock(hb));
    if (!h) {
      base::GlobalFreeAll(hb);
      return base::LERR_MEMLOCK;
    }
    // The header's depth is checked for the alpha plane too, though its rows
    // are one byte a pixel whatever the depth.
    bool ok = hsize >= kExtImageHeaderSize &&
              ExtImageGeometry(EXT_ITEM_PIXELS, base::Get16(h + 4), h[12], &rowBytes, &bytesPerPixel) &&
              ExtImageGeometry(id, base::Get16(h + 4), h[12], &rowBytes, &bytesPerPixel);
    // h points into this block, so the geometry has to be worked out before it is freed.
    base::GlobalFreeAll(hb);
    if (!ok) return base::LERR_BADFILE;
  } else if (id == EXT_ITEM_PALETTE) {
    // A palette has no width of its own; it is treated as rows of 16 colours with 3 bytes each.
    rowBytes = 48;
    bytesPerPixel = 3;
  }

  const uint8_t* rec = src.Find(id);
  if (!rec) return base::LERR_BADFILE;
  ExtEntry e = ExtEntryRead(rec);
  // Set from the directory before the item is checked or decoded, so the size means something only
  // when LERR_NONE is returned.
  if (outSize) *outSize = e.decodedSize;

  ExtDecodeError d;
  if (src.mem) {
    // The stored bytes must lie inside the memory image.
    const ExtMemReader& m = *src.mem;
    // Entry offsets count from the start of the container, so the container's own offset is added.
    // The sum is made in 64 bits because two 32-bit offsets could wrap.
    uint64_t pos = uint64_t{m.offset} + e.offset;
    bool plain = e.storedSize == 0 || (e.method & EXT_METHOD_STORED);
    // ExtWriteContainer stores 0 as the stored size of a plain item, so the decoded size has to
    // count here too; the larger of the two is required.
    uint64_t need = plain ? std::max(e.decodedSize, e.storedSize) : e.storedSize;
    // pos is compared first so that the subtraction cannot wrap. With 100 bytes and pos 90, an
    // item of 20 is refused because only 10 are left.
    if (pos > m.size || need > m.size - pos) return base::LERR_BADFILE;
    d = ExtDecode(outHandle, 0, m.base, nullptr, static_cast<int64_t>(pos), e.decodedSize, e.storedSize, rowBytes,
                  bytesPerPixel, e.method);
  } else {
    // A plain item must lie inside the file, so a damaged entry never sizes
    // an allocation beyond what the file holds (coded items grow as decoded).
    int64_t pos = static_cast<int64_t>(src.file->offset) + e.offset;
    if (e.storedSize == 0 || (e.method & EXT_METHOD_STORED)) {
      int64_t need = std::max(e.decodedSize, e.storedSize);
      // Finding the length leaves the stream at its end; the decoder is given the absolute
      // position of the item. A failed seek gives -1 and refuses the item.
      int64_t length = plat::FileSeek(src.file->stream, 0, SEEK_END) ? plat::FileTell(src.file->stream) : -1;
      if (length < 0 || pos > length || need > length - pos) return base::LERR_BADFILE;
    }
    d = ExtDecode(outHandle, 0, nullptr, src.file->stream, pos, e.decodedSize, e.storedSize, rowBytes, bytesPerPixel,
                  e.method);
  }
  if (d != EXT_DECODE_OK) {
    // Marks the failure as the decoder's own; the returned LERR_BADFILE alone could also come from
    // a missing entry or a bad extent.
    t_decodeError = d;
    *outHandle = 0;
    return base::LERR_BADFILE;
  }
  return base::LERR_NONE;
}

int GetEntry(const Source& src, uint8_t id, uint8_t* method, uint32_t* offset, uint32_t* decodedSize,
             uint32_t* storedSize) {
  // Reads the directory only, without touching the item's bytes. Null outputs are skipped, and
  // nothing is written when the id is absent.
  const uint8_t* rec = src.Find(id);
  if (!rec) return 0;
  ExtEntry e = ExtEntryRead(rec);
  if (method) *method = e.method;
  if (offset) *offset = e.offset;
  if (decodedSize) *decodedSize = e.decodedSize;
  if (storedSize) *storedSize = e.storedSize;
  return 1;
}

// Opens the file reader of a loader; a failure is the loader's kind 2.
bool OpenForLoad(const char* path, uint32_t offset, ExtFileReader& r) {
  LibError e = ExtOpenFile(path, nullptr, offset, &r);
  if (e == base::LERR_NONE) return true;
  SetLoadError(EXT_LOAD_READER, e);
  return false;
}

// The shared steps of both picture loaders, after the reader is open.
int LoadBitmap(const Source& src, gfx::Bitmap* bitmap, gfx::MaskPlane* mask, int32_t maskMode,
               uint8_t header[kExtImageHeaderSize], bool fileLoader) {
  plat::MemHandle hb = 0, pal = 0, pix = 0, alpha = 0;
  uint32_t hsize = 0;
  // Set only after this call has created the object, so a failure before that leaves the caller's
  // bitmap or mask unreleased.
  bool madeBitmap = false, madeMask = false;
  auto fail = [&](int32_t kind, int32_t code) {
    SetLoadError(kind, code);
    base::GlobalFreeAll(hb);
    base::GlobalFreeAll(pal);
    base::GlobalFreeAll(pix);
    base::GlobalFreeAll(alpha);
    if (madeBitmap) gfx::BmpRelease(bitmap);
    if (madeMask) gfx::MaskRelease(mask);
    return 0;
  };

  LibError e = GetItem(&hb, &hsize, src, EXT_ITEM_IMAGEHEADER);
  if (e != base::LERR_NONE) {
    SetExtractError(e);
    // SetExtractError has just chosen between decoder and reader; fail stores the same pair again
    // and does the cleanup.
    return fail(t_loadError.kind, t_loadError.code);
  }
  auto* raw = static_cast<const uint8_t*>(plat::MemLock(hb));
  if (!raw) return fail(EXT_LOAD_DECODE, base::LERR_MEMLOCK);
  if (hsize < kExtImageHeaderSize) return fail(EXT_LOAD_READER, base::LERR_BADFILE);
  ExtImageHeader ih = ExtImageHeaderRead(raw);
  // Copied while the block is still locked. The caller gets the raw header even if a later step
  // fails.
  if (header) std::memcpy(header, raw, kExtImageHeaderSize);
  plat::MemUnlock(hb);

  if (bitmap) {
    // The negative height asks for a top-down picture, the first stored row being the top one. No
    // pixel memory is made, because the decoded block is adopted further down.
    if (!gfx::BmpCreate(gfx::BMP_CREATE_NO_PIXELS, ih.bpp, ih.width, -static_cast<int32_t>(ih.height), nullptr, 0,
                        bitmap))
      return fail(EXT_LOAD_CREATE, 0);
    madeBitmap = true;
    // Only the file loader passes the picture's origin on to the bitmap.
    if (fileLoader) {
      bitmap->originX = ih.originX;
      bitmap->originY = ih.originY;
    }
    uint32_t used = 0;
    if (ih.bpp <= 8) {
      // Cleared first so that entries beyond a short palette are zero. Without a palette item all
      // stay zero and the used count is 0.
      std::fill(std::begin(bitmap->palette), std::end(bitmap->palette), gfx::RGBQUAD{});
      if (src.Find(EXT_ITEM_PALETTE)) {
        uint32_t psize = 0;
        e = GetItem(&pal, &psize, src, EXT_ITEM_PALETTE);
        if (e != base::LERR_NONE) {
          SetExtractError(e);
          return fail(t_loadError.kind, t_loadError.code);
        }
        auto* p = static_cast<const uint8_t*>(plat::MemLock(pal));
        if (!p) return fail(EXT_LOAD_READER, base::LERR_MEMLOCK);
        // A 48-byte palette gives 16 colours. Left-over bytes that do not make a full triple are
        // ignored, and so are colours beyond kPaletteSize.
        uint32_t count = std::min<uint32_t>(psize / 3, gfx::kPaletteSize);
        if (count > 0) {
          // Triples are stored red, green, blue, while RGBQUAD starts with blue, so the outer two
          // change places.
          for (uint32_t i = 0; i < count; ++i) bitmap->palette[i] = {p[3 * i + 2], p[3 * i + 1], p[3 * i], 0};
          // The two loaders report differently: for a palette of 16 colours the file loader gives
          // 256, the memory loader 16.
          used = fileLoader ? 256 : count;
        } else {
          // A palette item too short for one colour falls back to the fixed palette, as do
          // pictures of more than 8 bits.
          used = gfx::BmpGetFixedPalette(bitmap->palette);
        }
        base::GlobalFreeAll(pal);
        pal = 0;
      }
    } else {
      used = gfx::BmpGetFixedPalette(bitmap->palette);
    }
    bitmap->coloursUsed = used;
    bitmap->header.biClrUsed = used;

    uint32_t psize = 0;
    e = GetItem(&pix, &psize, src, EXT_ITEM_PIXELS);
    if (e != base::LERR_NONE) {
      SetExtractError(e);
      return fail(t_loadError.kind, t_loadError.code);
    }
    // A pixel item shorter than the picture is refused, not read past.
    if (psize < bitmap->imageSize || !gfx::BmpAdoptPixels(bitmap, pix))
      return fail(EXT_LOAD_READER, base::LERR_BADFILE);
    // The bitmap owns the block now. Were the handle kept, a failure in the mask part would free
    // the pixels here and again through BmpRelease.
    pix = 0;
  }

  if (mask) {
    if (src.Find(EXT_ITEM_ALPHA)) {
      uint32_t asize = 0;
      e = GetItem(&alpha, &asize, src, EXT_ITEM_ALPHA);
      if (e != base::LERR_NONE) {
        SetExtractError(e);
        return fail(t_loadError.kind, t_loadError.code);
      }
      *mask = gfx::MaskPlane{};
      // The handle is given up only after the adoption succeeds; until then fail frees the block.
      if (!gfx::MaskAdoptBytes(mask, ih.width, ih.height, alpha)) return fail(EXT_LOAD_READER, base::LERR_BADFILE);
      mask->imageSize = asize;
      alpha = 0;
      madeMask = true;
    } else if (maskMode == 1) {
      // Without an alpha item, mode 1 makes a mask filled with 255. Other modes give an empty
      // mask, and the load still succeeds.
      if (!gfx::MaskCreate(mask, ih.width, ih.height, 255)) return fail(EXT_LOAD_CREATE, 0);
      madeMask = true;
    } else {
      *mask = gfx::MaskPlane{};
    }
  }
  base::GlobalFreeAll(hb);
  return 1;
}

}  // namespace

ExtImageHeader ExtImageHeaderRead(const uint8_t raw[kExtImageHeaderSize]) {
  // Fields are two bytes each up to offset 11, followed by one byte of depth. They are copied out,
  // so the result does not depend on the raw block.
  ExtImageHeader h;
  h.originX = base::Get16(raw);
  h.originY = base::Get16(raw + 2);
  h.width = base::Get16(raw + 4);
  h.height = base::Get16(raw + 6);
  h.fullWidth = base::Get16(raw + 8);
  h.fullHeight = base::Get16(raw + 10);
  h.bpp = raw[12];
  return h;
}

// Gives the row length in bytes, padded to a multiple of 4, and the bytes per pixel. A width of 10
// makes 30 bytes at 24 bits, padded to 32, and 2 bytes at 1 bit, padded to 4. Alpha rows take one
// byte a pixel and ignore bpp. For an unknown depth the outputs are left unchanged.
bool ExtImageGeometry(uint8_t id, uint32_t width, uint8_t bpp, int32_t* rowBytes, int32_t* bytesPerPixel) {
  uint64_t row;
  int32_t n;
  if (id == EXT_ITEM_ALPHA) {
    row = width;
    n = 1;
  } else {
    switch (bpp) {
      case 1:
        row = (uint64_t{width} + 7) / 8;
        n = 1;
        break;
      case 4:
        row = (uint64_t{width} + 1) / 2;
        n = 1;
        break;
      case 8:
        row = width;
        n = 1;
        break;
      case 16:
        row = 2ull * width;
        n = 2;
        break;
      case 24:
        row = 3ull * width;
        n = 3;
        break;
      case 32:
        row = 4ull * width;
        n = 4;
        break;
      default:
        return false;
    }
  }
  *rowBytes = static_cast<int32_t>((row + 3) & ~uint64_t{3});
  *bytesPerPixel = n;
  return true;
}

// Uses the given stream, or opens path when stream is null. A stream passed in stays the caller's:
// it is not closed on failure here nor by ExtCloseFile. After a failure the reader is back in its
// empty state.
base::LibError ExtOpenFile(const char* path, FILE* stream, uint32_t offset, ExtFileReader* reader) {
  if (!reader) return base::LERR_PARAM;
  *reader = ExtFileReader{};
  bool own = false;
  if (!stream) {
    if (!path) return base::LERR_OPEN;
    stream = plat::FileOpen(path, "rb");
    if (!stream) return base::LERR_OPEN;
    own = true;
  }
  auto fail = [&](LibError e) {
    if (own) std::fclose(stream);
    *reader = ExtFileReader{};
    return e;
  };
  if (!plat::FileSeek(stream, offset, SEEK_SET)) return fail(base::LERR_SEEK);
  uint8_t magic[3];
  if (std::fread(magic, 1, 3, stream) != 3) return fail(base::LERR_READ);
  if (std::memcmp(magic, "MPX", 3) != 0) return fail(base::LERR_BADFILE);
  // The text has no length field, so it is skipped byte by byte up to 0x1A; reaching the end of
  // the file first means a damaged container.
  for (;;) {
    int c = std::fgetc(stream);
    if (c == EOF) return fail(base::LERR_BADFILE);
    if (c == 0x1A) break;
  }
  if (std::fread(reader->head, 1, kExtHeadSize, stream) != kExtHeadSize) return fail(base::LERR_READ);
  if (reader->head[8] != 1) return fail(base::LERR_BADFILE);
  // Records shorter than an entry would be read past.
  if (HeadEntrySize(reader->head) < kExtEntrySize) return fail(base::LERR_BADFILE);
  // Read with the entry size from the head, which may be larger than kExtEntrySize; the extra
  // bytes are kept and stepped over in lookups.
  size_t dirBytes = size_t{HeadCount(reader->head)} * HeadEntrySize(reader->head);
  reader->directory.resize(dirBytes);
  if (dirBytes && std::fread(reader->directory.data(), 1, dirBytes, stream) != dirBytes) return fail(base::LERR_READ);
  if (path) base::StrCopyN(reader->path, path, sizeof reader->path);
  reader->stream = stream;
  reader->offset = offset;
  // Bit 0 records that the stream was opened here, and tells ExtCloseFile to close it.
  reader->flags = own ? 1 : 0;
  return base::LERR_NONE;
}

int ExtCloseFile(ExtFileReader* reader) {
  if (!reader) return 1;
  if ((reader->flags & 1) && reader->stream) std::fclose(reader->stream);
  *reader = ExtFileReader{};
  return 1;
}

// Copies nothing: head and directory point into the caller's image, which must outlive the reader.
// Each size check comes before the bytes are used, and each subtraction follows the check that
// keeps it from wrapping.
base::LibError ExtOpenMem(const uint8_t* base, size_t size, uint32_t offset, ExtMemReader* reader) {
  if (!reader) return base::LERR_PARAM;
  *reader = ExtMemReader{};
  if (!base || offset > size || size - offset < 3 || std::memcmp(base + offset, "MPX", 3) != 0)
    return base::LERR_BADFILE;
  const uint8_t* p = static_cast<const uint8_t*>(std::memchr(base + offset + 3, 0x1A, size - offset - 3));
  if (!p) return base::LERR_BADFILE;
  // Index of the first byte behind the 0x1A, where the head begins.
  size_t h = static_cast<size_t>(p - base) + 1;
  if (size - h < kExtHeadSize) return base::LERR_BADFILE;
  const uint8_t* head = base + h;
  if (head[8] != 1 || HeadEntrySize(head) < kExtEntrySize) return base::LERR_BADFILE;
  size_t dirBytes = size_t{HeadCount(head)} * HeadEntrySize(head);
  // With the whole directory proven to lie inside the image, later lookups need no bounds check of
  // their own.
  if (size - h - kExtHeadSize < dirBytes) return base::LERR_BADFILE;
  reader->base = base;
  reader->offset = offset;
  reader->head = head;
  reader->directory = head + kExtHeadSize;
  reader->size = size;
  return base::LERR_NONE;
}

void ExtCloseMem(ExtMemReader* reader) {
  if (reader) *reader = ExtMemReader{};
}

// Linear search that returns the first match, so a second entry with the same id is never found.
// The step is the container's own entry size.
const uint8_t* ExtFindEntry(const uint8_t* directory, uint8_t id, uint32_t count, uint32_t entrySize) {
  if (!directory || entrySize < kExtEntrySize) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* rec = directory + size_t{i} * entrySize;
    if (rec[0] == id) return rec;
  }
  return nullptr;
}

ExtEntry ExtEntryRead(const uint8_t* rec) {
  // Reads 16 bytes of the record and skips bytes 2 and 3, so rec must point to at least a full
  // entry.
  return ExtEntry{rec[0], rec[1], base::Get32(rec + 4), base::Get32(rec + 8), base::Get32(rec + 12)};
}

std::vector<ExtEntry> ExtEntries(const uint8_t* head, const uint8_t* directory) {
  std::vector<ExtEntry> out;
  // Only the entry size is checked; directory must hold count times entry size bytes, as it does
  // after a successful open.
  if (!head || HeadEntrySize(head) < kExtEntrySize) return out;
  for (uint32_t i = 0; i < HeadCount(head); ++i)
    out.push_back(ExtEntryRead(directory + size_t{i} * HeadEntrySize(head)));
  return out;
}

int ExtGetEntryFile(ExtFileReader* reader, uint8_t id, uint8_t* method, uint32_t* offset, uint32_t* decodedSize,
                    uint32_t* storedSize) {
  if (!reader) return 0;
  return GetEntry(Source{reader, nullptr}, id, method, offset, decodedSize, storedSize);
}

int ExtGetEntryMem(ExtMemReader* reader, uint8_t id, uint8_t* method, uint32_t* offset, uint32_t* decodedSize,
                   uint32_t* storedSize) {
  if (!reader || !reader->base) return 0;
  return GetEntry(Source{nullptr, reader}, id, method, offset, decodedSize, storedSize);
}

base::LibError ExtGetItemFile(plat::MemHandle* outHandle, uint32_t* outSize, ExtFileReader* reader, uint8_t id) {
  // Gives the same code as GetItem does for a reader without a stream; the memory variant below
  // matches its own case with LERR_NOINIT.
  if (!reader) return base::LERR_OPEN;
  return GetItem(outHandle, outSize, Source{reader, nullptr}, id);
}

base::LibError ExtGetItemMem(plat::MemHandle* outHandle, uint32_t* outSize, ExtMemReader* reader, uint8_t id) {
  if (!reader) return base::LERR_NOINIT;
  return GetItem(outHandle, outSize, Source{nullptr, reader}, id);
}

ExtLoadError ExtGetLoadError() { return t_loadError; }
// Must be read before the thread's next extraction, which resets it.
ExtDecodeError ExtGetDecodeError() { return t_decodeError; }

int ExtLoadData(plat::MemHandle* outHandle, uint32_t* outSize, const char* path, uint32_t offset) {
  SetLoadError(EXT_LOAD_OK, 0);
  if (!outHandle) {
    SetLoadError(EXT_LOAD_NULLOUT, 0);
    return 0;
  }
  *outHandle = 0;
  ExtFileReader r;
  if (!OpenForLoad(path, offset, r)) return 0;
  LibError e;
  int ok = 0;
  // Looked up first so that a container without a data item reports EXT_LOAD_MISSING and not a
  // reader error.
  if (!ExtGetEntryFile(&r, EXT_ITEM_DATA, nullptr, nullptr, nullptr, nullptr)) {
    SetLoadError(EXT_LOAD_MISSING, 0);
  } else if ((e = ExtGetItemFile(outHandle, outSize, &r, EXT_ITEM_DATA)) != base::LERR_NONE) {
    SetExtractError(e);
  } else {
    ok = 1;
  }
  ExtCloseFile(&r);
  return ok;
}

int ExtLoadWave(WaveData* wave, const char* path, uint32_t offset) {
  SetLoadError(EXT_LOAD_OK, 0);
  if (!wave) {
    SetLoadError(EXT_LOAD_NULLOUT, 0);
    return 0;
  }
  *wave = WaveData{};
  ExtFileReader r;
  if (!OpenForLoad(path, offset, r)) return 0;
  uint32_t fsize = 0, dsize = 0;
  LibError e = ExtGetItemFile(&wave->format, &fsize, &r, EXT_ITEM_WAVEFORMAT);
  // Checked before the samples are extracted; the error then skips that step and goes through the
  // common cleanup.
  if (e == base::LERR_NONE && fsize < 16) {
    // A format block too short for a WAVEFORMATEX is refused.
    e = base::LERR_BADFILE;
    t_decodeError = 0;
  }
  if (e == base::LERR_NONE) e = ExtGetItemFile(&wave->samples, &dsize, &r, EXT_ITEM_WAVESAMPLES);
  // The extracted blocks do not depend on the reader, so it can be closed before the result is
  // judged.
  ExtCloseFile(&r);
  if (e != base::LERR_NONE) {
    SetExtractError(e);
    // The format may have been extracted before the samples failed, so both handles are released
    // and the caller gets an empty wave.
    base::GlobalFreeAll(wave->format);
    base::GlobalFreeAll(wave->samples);
    *wave = WaveData{};
    return 0;
  }
  wave->state = 0;
  wave->formatSize = fsize;
  wave->dataSize = dsize;
  return 1;
}

int ExtLoadBitmapFile(gfx::Bitmap* bitmap, gfx::MaskPlane* mask, int32_t maskMode, const char* path, uint32_t offset,
                      uint8_t header[kExtImageHeaderSize]) {
  SetLoadError(EXT_LOAD_OK, 0);
  ExtFileReader r;
  if (!OpenForLoad(path, offset, r)) return 0;
  // The last argument selects the file loader's behaviour: origin copied and 256 colours reported
  // for a palette item with colours.
  int ok = LoadBitmap(Source{&r, nullptr}, bitmap, mask, maskMode, header, true);
  ExtCloseFile(&r);
  return ok;
}

int ExtLoadBitmapMem(gfx::Bitmap* bitmap, gfx::MaskPlane* mask, int32_t maskMode, const uint8_t* base, size_t size,
                     uint32_t offset, uint8_t header[kExtImageHeaderSize]) {
  SetLoadError(EXT_LOAD_OK, 0);
  ExtMemReader r;
  LibError e = ExtOpenMem(base, size, offset, &r);
  if (e != base::LERR_NONE) {
    SetLoadError(EXT_LOAD_READER, e);
    return 0;
  }
  int ok = LoadBitmap(Source{nullptr, &r}, bitmap, mask, maskMode, header, false);
  ExtCloseMem(&r);
  return ok;
}

bool ExtWriteImageGeometry(ExtWriteItem& item, const uint8_t header[kExtImageHeaderSize]) {
  // item.id must be set first, since it decides between alpha and pixel rows. ExtWriteContainer
  // passes the results to ExtEncode.
  return ExtImageGeometry(item.id, base::Get16(header + 4), header[12], &item.rowBytes, &item.bytesPerPixel);
}

// Encodes all items first, then writes text, head and directory, and appends the items while
// filling in their entries. Count and entry size must fit one byte each. The contents of out are
// meaningful only when true is returned.
bool ExtWriteContainer(const std::vector<ExtWriteItem>& items, std::vector<uint8_t>& out, const char* text,
                       uint32_t entrySize) {
  if (items.size() > 255 || entrySize < kExtEntrySize || entrySize > 255) return false;
  std::vector<std::vector<uint8_t>> stored(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const ExtWriteItem& it = items[i];
    if (it.method & EXT_METHOD_STORED) {
      stored[i] = it.data;
    } else if (!ExtEncode(it.data, it.method, it.rowBytes, it.bytesPerPixel, stored[i])) {
      return false;
    }
  }
  out.assign({'M', 'P', 'X'});
  if (text) {
    // A 0x1A inside the text is dropped, because the readers take the first one as the end of the
    // text.
    for (const char* t = text; *t; ++t)
      if (*t != 0x1A) out.push_back(static_cast<uint8_t>(*t));
  }
  out.push_back(0x1A);
  size_t origin = 0;
  size_t head = out.size();
  // The directory is reserved in full before the data, so the first item's offset is fixed.
  // Without text and with two entries of 16 bytes it is 36 + kExtHeadSize.
  out.resize(head + kExtHeadSize + items.size() * entrySize, 0);
  out[head + 8] = 1;
  out[head + 10] = static_cast<uint8_t>(items.size());
  out[head + 11] = static_cast<uint8_t>(entrySize);
  for (size_t i = 0; i < items.size(); ++i) {
    // An index and not a pointer, because out grows with each appended item and may move.
    size_t rec = head + kExtHeadSize + i * entrySize;
    uint64_t at = out.size() - origin;
    if (at + stored[i].size() > 0xFFFFFFFFull) return false;
    out[rec] = items[i].id;
    out[rec + 1] = items[i].method;
    base::Put16(out, rec + 2, static_cast<uint16_t>(0));
    base::Put32(out, rec + 4, static_cast<uint32_t>(at));
    base::Put32(out, rec + 8, static_cast<uint32_t>(items[i].data.size()));
    // A stored size of 0 marks a plain item, whose length GetItem then takes from the decoded
    // size.
    base::Put32(out, rec + 12, (items[i].method & EXT_METHOD_STORED) ? 0 : static_cast<uint32_t>(stored[i].size()));
    out.insert(out.end(), stored[i].begin(), stored[i].end());
  }
  return true;
}

}  // namespace pack
