/*
 * Turns a relative name into a memory block by looking it up in an archive set and a loose folder,
 * then reading the byte range found there. Both loaders are loops in which each pass searches
 * again, so a retry also picks up a file that was moved or replaced meanwhile. Plain entries go
 * through one shared read step, compressed ones through the pack module's own loader. The reads
 * run under the mixer's file lock, which is released before an error box opens.
 */
#include "engine/dataload.h"

#include <cstdio>
#include <string>

#include "base/error.h"
#include "base/globalmem.h"
#include "base/sjis.h"
#include "engine/errorbox.h"
#include "engine/gameconfig.h"
#include "pack/container.h"
#include "platform/file.h"
#include "snd/mix.h"

namespace engine {

namespace {

// Box sites of the two loaders.
struct Sites {
  // Each loader has its own numbers for the same five failures, so the number in a box tells both
  // the loader and the step.
  int32_t noMemory, lock, open, seek, read;
};
constexpr Sites kLoadSites{3125, 3130, 3141, 3148, 3156};
constexpr Sites kRawSites{3275, 3280, 3291, 3298, 3306};
constexpr int32_t kSiteMei = 3204;
constexpr int32_t kSiteMissingFatal = 3227;
constexpr int32_t kSiteMissing = 3231;
constexpr int32_t kSiteRawMissing = 3334;

struct Found {
  char path[pack::kArcPathMax] = {};
  uint32_t offset = 0, size = 0, timeLow = 0, timeHigh = 0;
};

bool Find(const std::string& rel, pack::ArcSet* set, const char* loose, Found& f) {
  return pack::ArcFileFind(f.path, &f.offset, &f.size, &f.timeLow, &f.timeHigh, rel.c_str(), set, loose) != 0;
}

void StoreTime(const Found& f, uint32_t* low, uint32_t* high) {
  if (low) *low = f.timeLow;
  if (high) *high = f.timeHigh;
}

enum class Read { Ok, Failed, Cancelled, Retry };

// The read of an attempt: a block of the found size, filled from the
// file under the mixer's file lock. A failed open, seek or read is reported
// with everything released first, so the box never holds the file lock.
Read ReadFound(plat::Hwnd wnd, const Found& f, const std::string& fileName, const Sites& sites, plat::MemHandle& out) {
  // An entry's size is bounded by its archive file first: a damaged
  // directory never sizes a block beyond what the file can fill.
  int64_t length = plat::FileSizeGet(f.path);
  // The sum is made in 64 bits so that it cannot wrap: offset 0xFFFFFFF0 with size 0x20 gives
  // 0x100000010, not 0x10. A negative length skips the check and leaves the open and the read
  // below to report the trouble.
  if (length >= 0 && uint64_t{f.offset} + f.size > static_cast<uint64_t>(length)) {
    return ErrorBoxRetryQuit(wnd, base::ErrorText(base::LERR_READ), fileName.c_str(), f.path, sites.read, -1, -1)
               ? Read::Retry
               : Read::Cancelled;
  }
  plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, f.size);
  // The two memory failures end the load without a choice; only file failures can return Retry.
  if (!h) {
    base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, sites.noMemory,
                   base::ErrorText(base::LERR_NOMEMORY));
    return Read::Failed;
  }
  uint8_t* p = static_cast<uint8_t*>(plat::MemLock(h));
  if (!p) {
    plat::MemFree(h);
    base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, sites.lock,
                   base::ErrorText(base::LERR_MEMLOCK));
    return Read::Failed;
  }
  base::LibError err = base::LERR_NONE;
  int32_t site = 0;
  {
    snd::MixFileGuard lock;
    FILE* file = plat::FileOpen(f.path, "rb");
    if (!file) {
      err = base::LERR_OPEN;
      site = sites.open;
    } else {
      if (!plat::FileSeek(file, f.offset, SEEK_SET)) {
        err = base::LERR_SEEK;
        // An empty entry needs no read, and any count short of the full size is an error.
        site = sites.seek;
      } else if (f.size && std::fread(p, 1, f.size, file) != f.size) {
        err = base::LERR_READ;
        site = sites.read;
      }
      std::fclose(file);
    }
  }
  if (err != base::LERR_NONE) {
    base::GlobalFreeAll(h);
    return ErrorBoxRetryQuit(wnd, base::ErrorText(err), fileName.c_str(), f.path, site, -1, -1) ? Read::Retry
                                                                                                : Read::Cancelled;
  }
  plat::MemUnlock(h);
  out = h;
  return Read::Ok;
}

}  // namespace

int32_t DataFileLoad(plat::Hwnd wnd, uint32_t flags, plat::MemHandle* outHandle, uint32_t* outSize,
                     uint32_t* outTimeLow, uint32_t* outTimeHigh, const char* name, const char* ext, pack::ArcSet* set,
                     const char* looseFolder, const char* kindText) {
  std::string stem = name ? name : "";
  std::string plain = stem + (ext ? ext : "");
  // The compressed form replaces the extension: name "A" with ext ".QX2" is tried as "A.QX2", then
  // as "A.MEI".
  std::string mei = stem + ".MEI";
  for (;;) {
    Found f;
    if (Find(plain, set, looseFolder, f)) {
      StoreTime(f, outTimeLow, outTimeHigh);
      // An existence query has filled in the times by now but leaves outSize alone.
      if ((flags & DFL_EXIST) || !outHandle) return 1;
      // Written before the read, so it can hold a size even when the load then fails; only a
      // return of 1 makes it count.
      if (outSize) *outSize = f.size;
      plat::MemHandle h = 0;
      Read r = ReadFound(wnd, f, plain, kLoadSites, h);
      if (r == Read::Retry) continue;
      if (r != Read::Ok) return 0;
      *outHandle = h;
      return 1;
    }
    if (Find(mei, set, looseFolder, f)) {
      StoreTime(f, outTimeLow, outTimeHigh);
      if ((flags & DFL_EXIST) || !outHandle) return 1;
      plat::MemHandle h = 0;
      uint32_t size = 0;
      int32_t ok;
      pack::ExtLoadError err;
      {
        snd::MixFileGuard lock;
        ok = pack::ExtLoadData(&h, &size, f.path, f.offset);
        // Fetched before the lock is released, so no other load made under this lock can come in
        // between.
        err = pack::ExtGetLoadError();
      }
      if (ok) {
        *outHandle = h;
        if (outSize) *outSize = size;
        return 1;
      }
      base::GlobalFreeAll(h);
      static const std::string& text = base::SjisLiteral("圧縮ファイルの読み込みでエラーが起こりました。");
      if (ErrorBoxRetryQuit(wnd, text.c_str(), mei.c_str(), f.path, kSiteMei, err.kind, err.code)) continue;
      return 0;
    }
    // Tested before DFL_FATAL, so a quiet call stays quiet when both flags are set.
    if (flags & DFL_QUIET) return 0;
    const char* msg = base::ErrorText(base::LERR_NOFILE);
    int32_t again = (flags & DFL_FATAL) ? ErrorBoxRetryQuit(wnd, msg, stem.c_str(), kindText, kSiteMissingFatal, -1, -1)
                                        : ErrorBoxRetry(wnd, msg, stem.c_str(), kindText, kSiteMissing, -1, -1);
    if (!again) return 0;
  }
}

int32_t DataFileLoadRaw(plat::Hwnd wnd, plat::MemHandle* outHandle, uint32_t* outTimeLow, uint32_t* outTimeHigh,
                        const char* name, pack::ArcSet* set, const char* looseFolder, const char* kindText) {
  std::string file = name ? name : "";
  for (;;) {
    Found f;
    if (Find(file, set, looseFolder, f)) {
      StoreTime(f, outTimeLow, outTimeHigh);
      if (!outHandle) return 1;
      plat::MemHandle h = 0;
      Read r = ReadFound(wnd, f, file, kRawSites, h);
      if (r == Read::Retry) continue;
      if (r != Read::Ok) return 0;
      *outHandle = h;
      return 1;
    }
    // There is no quiet mode here: even a bare existence test opens the box when the file is
    // missing.
    if (!ErrorBoxRetryQuit(wnd, base::ErrorText(base::LERR_NOFILE), file.c_str(), kindText, kSiteRawMissing, -1, -1))
      return 0;
  }
}

}  // namespace engine
