/*
 * Finds files inside archives and tells callers where their bytes lie. ArcOpen loads an archive's
 * header and directory into a memory block; ArcFind locks that block, walks the folder records for
 * a number and then the file records for that number and name. An ArcSet searches several archives
 * in order under a base path, and ArcFileFind puts a loose folder and the installed patch set in
 * front of it. File contents are not read here: ArcDataOpen and ArcDataClose count the users of a
 * shared open file. Failures return through g_lastError, kept per thread.
 */
#include "pack/archive.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "base/bytes.h"
#include "base/sjis.h"
#include "platform/file.h"

namespace pack {

// ArcOpen compares all sixteen bytes, the closing 0x1A and zero included.
const uint8_t kArcMagic[16] = {'A', 'R', 'C', 'F', 'O', 'R', 'M', '4', ' ', 'M', 'E', 'L', 'K', ' ', 0x1A, 0x00};

namespace {

using base::LibError;

// The lookup and open calls clear this on entry, so a caller must read it before making another
// call on the same thread.
thread_local LibError g_lastError = base::LERR_NONE;

// The installed set, searched by ArcFileFind before its own set. owned decides whether
// ArcPatchSetRelease also frees the memory; the archives are closed either way.
struct PatchSet {
  int installed = 0;
  ArcSet* set = nullptr;
  bool owned = false;  // opened by ArcPatchSetOpen, so freed here too
};
PatchSet g_patch;

// Returning 0 lets a caller record the error and report failure in one statement.
int Fail(LibError e) {
  g_lastError = e;
  return 0;
}

// Distance to the next record: the name is padded to a multiple of four with at least one spare
// byte, and the fixed part is added. Names of 3, 4 and 5 bytes give 8, 12 and 12 for a folder, and
// 24, 28 and 28 for a file.
inline uint64_t FolderNext(uint32_t n) { return ((n + 4) & ~3u) + 4; }
inline uint64_t FileNext(uint32_t n) { return ((n + 4) & ~3u) + 20; }

// The directory block as it lies in memory: header, then directory.
struct Dir {
  const uint8_t* p;
  uint64_t size;
  // Does no range check of its own. The block must hold at least kArcHeaderSize bytes, which
  // ArcFind and ArcEntryList test before any walk.
  uint32_t Bucket(uint32_t table, uint8_t h) const { return base::Get32(p + table + 4u * h); }
  // A record position that a walk may read: inside the directory with its
  // fixed head and its name.
  bool Fits(uint64_t pos, uint32_t head) const {
    // The fixed head must fit before the name length at pos + 1 may be read. Positions are 64-bit,
    // so one near the top of the 32-bit range cannot wrap round and pass.
    if (pos < kArcHeaderSize || pos + head > size) return false;
    return pos + head + p[pos + 1] <= size;
  }
};

// Folder number of the key, or -1. Every record is checked against the block
// before it is read; a damaged one ends the walk as a miss.
int FolderWalk(const Dir& d, uint8_t hash, const char* key, size_t keyLen) {
  uint64_t pos = d.Bucket(kArcFolderBucketOffset, hash);
  if (pos == 0) return -1;
  // Records of one hash lie next to each other, and the first byte of each repeats the hash, so a
  // different value ends the chain. Each step moves at least 8 bytes on, so the walk ends even in
  // a damaged directory.
  while (d.Fits(pos, kArcFolderRecordHead) && d.p[pos] == hash) {
    uint32_t n = d.p[pos + 1];
    if (n == keyLen && std::memcmp(d.p + pos + kArcFolderRecordHead, key, n) == 0)
      return static_cast<int>(base::Get16(d.p + pos + 2));
    pos += FolderNext(n);
  }
  return -1;
}

// Position of the file record, or 0.
uint64_t FileWalk(const Dir& d, uint8_t hash, uint32_t folder, const char* key, size_t keyLen) {
  uint64_t pos = d.Bucket(kArcFileBucketOffset, hash);
  if (pos == 0) return 0;
  while (d.Fits(pos, kArcFileRecordHead) && d.p[pos] == hash) {
    uint32_t n = d.p[pos + 1];
    // The folder number has to match too, since the same file name may appear under several
    // folders. Returning 0 for a miss is unambiguous because Fits refuses positions inside the
    // header.
    if (n == keyLen && base::Get16(d.p + pos + 2) == folder && std::memcmp(d.p + pos + kArcFileRecordHead, key, n) == 0)
      return pos;
    pos += FileNext(n);
  }
  return 0;
}

// Position just past the last real backslash, or 0.
size_t SplitAfterBackslash(const char* s, size_t len) {
  size_t cut = 0;
  for (size_t i = 0; i < len;) {
    // The second byte of a two-byte character can be 0x5C, the code of a backslash, so such pairs
    // are skipped whole. "bg\a.bmp" gives 3.
    if (base::SjisIsLead(s[i]) && i + 1 < len) {
      i += 2;
      continue;
    }
    if (s[i] == '\\') cut = i + 1;
    ++i;
  }
  return cut;
}

// Locks the directory for one call and unlocks it again when this call
// locked it.
class DirLock {
 public:
  // A directory that is already locked is used as it is and took_ stays false, so an inner DirLock
  // does not unlock it under the outer one.
  explicit DirLock(Archive* a) : a_(a) {
    if (a_->locked) return;
    a_->locked = static_cast<uint8_t*>(plat::MemLock(a_->dirBlock));
    took_ = a_->locked != nullptr;
  }
  ~DirLock() {
    if (!took_) return;
    plat::MemUnlock(a_->dirBlock);
    a_->locked = nullptr;
  }
  bool ok() const { return a_->locked != nullptr; }
  // The pointer is the locked address, so the Dir must not be used after this object has gone.
  Dir dir() const { return {a_->locked, plat::MemSize(a_->dirBlock)}; }

 private:
  Archive* a_;
  bool took_ = false;
};

}  // namespace

// Works in place and keeps the length, so s needs no terminator. A trail byte may have the code of
// a small letter, and changing it would give another character.
void ArcUpper(char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (base::SjisIsLead(s[i])) {
      ++i;  // the trail byte stays as it is
      continue;
    }
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 32);
  }
}

// Sums the bytes modulo 256 with small letters counted as capitals, so a name hashes the same
// before and after ArcUpper. "ab" gives 65 + 66 = 131; "zzz" gives 270, which becomes 14. The
// trail byte is added unchanged, as ArcUpper leaves it.
uint8_t ArcHash(const char* name, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = static_cast<uint8_t>(name[i]);
    if (base::SjisIsLead(c)) {
      sum += c;
      if (i + 1 < n) sum += static_cast<uint8_t>(name[++i]);
      continue;
    }
    sum += (c >= 'a' && c <= 'z') ? c - 32 : c;
  }
  return static_cast<uint8_t>(sum);
}

// Mode 1 adds a final backslash, any other mode removes one. Paths shorter than two characters
// come back unchanged, so a lone "\" survives. When cap has no room for the backslash and the
// terminator, the path stays as it was.
char* PathBackslash(char* path, int mode, size_t cap) {
  if (!path) return path;
  size_t len = std::strlen(path);
  if (len < 2) return path;
  // A final 0x5C counts only when it starts a character of its own.
  bool ends = SplitAfterBackslash(path, len) == len;
  if (mode == 1) {
    if (!ends && len + 2 <= cap) {
      path[len] = '\\';
      path[len + 1] = 0;
    }
  } else if (ends) {
    path[len - 1] = 0;
  }
  return path;
}

// On success the directory is in memory and unlocked, and the file is closed again; ArcDataOpen
// reopens it by the stored path. The record is overwritten at once, so an archive that is still
// open must go through ArcClose first.
int ArcOpen(const char* path, Archive* archive) {
  g_lastError = base::LERR_NONE;
  if (!archive) return Fail(base::LERR_PROGRAM);
  *archive = Archive{};
  if (!path) return Fail(base::LERR_PARAM);
  if (std::strlen(path) >= kArcPathMax) return Fail(base::LERR_NAMELONG);
  base::StrCopyN(archive->path, path, kArcPathMax);
  if (!plat::FileExists(path)) return Fail(base::LERR_NOFILE);
  // A folder is found but cannot be read as a file.
  if (plat::FolderExists(path)) return Fail(base::LERR_OPEN);
  FILE* f = plat::FileOpen(path, "rb");
  if (!f) return Fail(base::LERR_OPEN);
  plat::MemHandle h = 0;
  // Undoes whatever has been done so far and clears the handles, so ArcClose on a failed archive
  // finds nothing to free. h is still 0 for failures before the allocation.
  auto fail = [&](LibError e) {
    if (h) {
      if (archive->locked) plat::MemUnlock(h);
      plat::MemFree(h);
    }
    archive->dirBlock = 0;
    archive->locked = nullptr;
    std::fclose(f);
    return Fail(e);
  };
  uint8_t head[kArcHeaderSize];
  if (!plat::FileReadBytes(f, path, head, kArcHeaderSize)) return fail(base::LERR_READ);
  if (std::memcmp(head, kArcMagic, sizeof kArcMagic) != 0) return fail(base::LERR_BADFILE);
  uint32_t dirPos = base::Get32(head + kArcDirPosOffset);
  uint32_t dirSize = base::Get32(head + kArcDirSizeOffset);
  // The block size is a 32-bit value: header and directory must fit it.
  if (dirSize > UINT32_MAX - kArcHeaderSize) return fail(base::LERR_BADFILE);
  // A directory past the end of the file can only give a short read; say so
  // before allocating for it.
  if (!plat::FileSeek(f, 0, SEEK_END)) return fail(base::LERR_SEEK);
  int64_t fileSize = plat::FileTell(f);
  if (fileSize < 0) return fail(base::LERR_SEEK);
  // The sum is made in 64 bits, because two large 32-bit values could wrap and look small.
  if (uint64_t(dirPos) + dirSize > uint64_t(fileSize)) return fail(base::LERR_READ);
  // The header stays in front of the directory because the bucket tables are read from it and
  // record positions count from its start. The byte at dirPos + k in the file ends up at
  // kArcHeaderSize + k in the block.
  h = plat::MemAlloc(plat::MEM_MOVEABLE, size_t(dirSize) + kArcHeaderSize);
  if (!h) return fail(base::LERR_NOMEMORY);
  archive->dirBlock = h;
  archive->locked = static_cast<uint8_t*>(plat::MemLock(h));
  if (!archive->locked) return fail(base::LERR_MEMLOCK);
  std::memcpy(archive->locked, head, kArcHeaderSize);
  if (!plat::FileSeek(f, dirPos, SEEK_SET)) return fail(base::LERR_SEEK);
  // A read error part-way through is the disk's, told by the failure record;
  // a directory cut short is damage.
  if (dirSize && !plat::FileReadBytes(f, path, archive->locked + kArcHeaderSize, dirSize)) return fail(base::LERR_READ);
  // The block rests unlocked between calls; DirLock takes the address again for each lookup.
  plat::MemUnlock(h);
  archive->locked = nullptr;
  archive->dataOpenCount = 0;
  std::fclose(f);
  return 1;
}

// Closes the data file whatever its open count says. The fields are cleared afterwards, so a
// second call does nothing more.
int ArcClose(Archive* archive) {
  g_lastError = base::LERR_NONE;
  if (!archive) return Fail(base::LERR_PROGRAM);
  if (archive->dataFile) std::fclose(archive->dataFile);
  if (archive->dirBlock) {
    if (archive->locked) plat::MemUnlock(archive->dirBlock);
    plat::MemFree(archive->dirBlock);
  }
  archive->dataFile = nullptr;
  archive->dataOpenCount = 0;
  archive->dirBlock = 0;
  archive->locked = nullptr;
  return 1;
}

// Looks up the folder first, because file records carry only its number. The flags promise that a
// key is already in capitals or that its hash is supplied; a wrong promise ends in a miss. The
// outputs are written on success alone, and null ones are skipped.
int ArcFind(uint8_t flags, char* outPath, uint8_t folderHash, const char* folderKey, uint8_t fileHash,
            const char* fileKey, Archive* archive, uint32_t* offset, uint32_t* size, uint32_t* timeLow,
            uint32_t* timeHigh) {
  g_lastError = base::LERR_NONE;
  if (!archive) return Fail(base::LERR_PROGRAM);
  if (!archive->dirBlock) return Fail(base::LERR_PARAM);
  if (!folderKey || !fileKey) return Fail(base::LERR_PARAM);
  DirLock lock(archive);
  if (!lock.ok()) return Fail(base::LERR_MEMLOCK);
  const Dir d = lock.dir();
  if (d.size < kArcHeaderSize) return Fail(base::LERR_NOTFOUND);

  char folderBuf[256];
  size_t folderLen = std::strlen(folderKey);
  const char* folder = folderKey;
  if (!(flags & ARC_FOLDER_UPPER)) {
    // The buffer holds 255 characters and the terminator. A record stores its name length in one
    // byte, so no longer name could match anyway.
    if (folderLen > 255) return Fail(base::LERR_NAMELONG);
    std::memcpy(folderBuf, folderKey, folderLen + 1);
    ArcUpper(folderBuf, folderLen);
    folder = folderBuf;
  }
  // Hashing comes after the capitals have been made, and replaces the caller's value unless the
  // flag says to trust it.
  if (!(flags & ARC_FOLDER_HASH)) folderHash = ArcHash(folder, folderLen);
  int number = FolderWalk(d, folderHash, folder, folderLen);
  if (number < 0) return Fail(base::LERR_NOTFOUND);

  char fileBuf[256];
  size_t fileLen = std::strlen(fileKey);
  const char* file = fileKey;
  if (!(flags & ARC_FILE_UPPER)) {
    if (fileLen >= 256) return Fail(base::LERR_NAMELONG);
    std::memcpy(fileBuf, fileKey, fileLen + 1);
    ArcUpper(fileBuf, fileLen);
    file = fileBuf;
  }
  if (!(flags & ARC_FILE_HASH)) fileHash = ArcHash(file, fileLen);
  uint64_t pos = FileWalk(d, fileHash, static_cast<uint32_t>(number), file, fileLen);
  if (!pos) return Fail(base::LERR_NOTFOUND);
  // outPath receives the path of the archive itself and must have room for kArcPathMax characters;
  // the position inside that archive goes to offset.
  if (outPath) base::StrCopyN(outPath, archive->path, kArcPathMax);
  if (offset) *offset = base::Get32(d.p + pos + 4);
  if (size) *size = base::Get32(d.p + pos + 8);
  if (timeLow) *timeLow = base::Get32(d.p + pos + 12);
  if (timeHigh) *timeHigh = base::Get32(d.p + pos + 16);
  return 1;
}

// With n = 0 the set is valid but its archives pointer is null, which the search and close calls
// test for.
ArcSet* ArcSetAlloc(int32_t n) {
  if (n < 0) return nullptr;
  // The set and its records in one block.
  size_t bytes = sizeof(ArcSet) + sizeof(Archive) * static_cast<size_t>(n);
  void* mem = ::operator new(bytes, std::nothrow);
  if (!mem) return nullptr;
  auto* set = new (mem) ArcSet;
  // The records begin right behind the set, so the size of ArcSet must leave them properly
  // aligned.
  auto* recs = reinterpret_cast<Archive*>(static_cast<uint8_t*>(mem) + sizeof(ArcSet));
  for (int32_t i = 0; i < n; ++i) new (recs + i) Archive;
  set->count = n;
  set->archives = n ? recs : nullptr;
  return set;
}

// Gives back the one block, records included. It closes no archive, so ArcSetClose has to come
// first.
void ArcSetFree(ArcSet* set) {
  if (!set) return;
  set->~ArcSet();
  ::operator delete(set);
}

// Returns -1 on success, otherwise the index of the archive that failed: with three paths and the
// last one missing, 2. A 0 can mean the first archive, bad arguments or lack of memory. It is all
// or nothing, and outSet stays null on failure.
int ArcSetOpen(int32_t n, const char* const* paths, ArcSet** outSet) {
  // A failure never returns the success value -1.
  if (!outSet) return 0;
  *outSet = nullptr;
  if (n <= 0 || !paths) return 0;
  ArcSet* set = ArcSetAlloc(n);
  if (!set) return Fail(base::LERR_NOMEMORY);
  for (int32_t i = 0; i < n; ++i) {
    if (!ArcOpen(paths[i], &set->archives[i])) {
      // ArcClose clears g_lastError, so the reason is saved before the cleanup and put back after
      // it.
      LibError e = g_lastError;
      for (int32_t k = 0; k < i; ++k) ArcClose(&set->archives[k]);
      ArcSetFree(set);
      g_lastError = e;
      return i;
    }
  }
  *outSet = set;
  return -1;
}

// The set's memory stays, so closing twice is harmless and ArcSetFree may follow.
void ArcSetClose(ArcSet* set) {
  if (!set || !set->archives) return;
  for (int32_t i = 0; i < set->count; ++i) ArcClose(&set->archives[i]);
}

int ArcSetBasePath(ArcSet* set, const char* path) {
  if (!set || !path) return 0;
  size_t len = std::strlen(path);
  if (len < 1 || len > 509) return 0;
  // A leading backslash replaces the base path, anything else extends it: "\data\" with "bg"
  // becomes "\data\bg\". The result is built aside, so a path that is too long leaves the old base
  // in place.
  std::string next = path[0] == '\\' ? std::string(path) : std::string(set->basePath) + path;
  if (next.size() >= 510) return 0;
  std::memcpy(set->basePath, next.c_str(), next.size() + 1);
  PathBackslash(set->basePath, 1);
  return 1;
}

int ArcSetFind(char* outPath, const char* relPath, ArcSet* set, uint32_t* offset, uint32_t* size, uint32_t* timeLow,
               uint32_t* timeHigh) {
  g_lastError = base::LERR_NONE;
  if (!set || set->count < 1 || !set->archives) return Fail(base::LERR_PROGRAM);
  if (!relPath) return Fail(base::LERR_PARAM);
  size_t len = std::strlen(relPath);
  if (len >= kArcPathMax) return Fail(base::LERR_NAMELONG);
  size_t cut = SplitAfterBackslash(relPath, len);
  std::string folderPart(relPath, cut);
  std::string file(relPath + cut, len - cut);
  if (file.empty()) return Fail(base::LERR_NOTFOUND);
  // The folder key keeps its final backslash. With the base "\data\", "bg\a.bmp" is searched as
  // folder "\DATA\BG\" and file "A.BMP". A leading backslash skips the base.
  std::string folder = !folderPart.empty() && folderPart[0] == '\\' ? folderPart : set->basePath + folderPart;
  if (folder.size() >= kArcPathMax) return Fail(base::LERR_NAMELONG);
  ArcUpper(folder.data(), folder.size());
  ArcUpper(file.data(), file.size());
  uint8_t folderHash = ArcHash(folder.data(), folder.size());
  uint8_t fileHash = ArcHash(file.data(), file.size());
  for (int32_t i = 0; i < set->count; ++i) {
    // Capitals and hashes are made once above, and the four flags spare ArcFind from doing them
    // again for each archive. The first archive that has the file wins.
    if (ArcFind(ARC_FILE_UPPER | ARC_FILE_HASH | ARC_FOLDER_UPPER | ARC_FOLDER_HASH, outPath, folderHash,
                folder.c_str(), fileHash, file.c_str(), &set->archives[i], offset, size, timeLow, timeHigh))
      return 1;
    // Only a plain miss moves on to the next archive. Any other error ends the search and stays in
    // g_lastError.
    if (g_lastError != base::LERR_NOTFOUND) return 0;
  }
  return Fail(base::LERR_NOTFOUND);
}

void ArcPatchSetRelease() {
  if (!g_patch.installed) return;
  ArcSetClose(g_patch.set);
  if (g_patch.owned) ArcSetFree(g_patch.set);
  g_patch = PatchSet{};
}

// Null just removes the current set. The old set is closed before the new one is stored, so they
// must not be the same set. The memory remains the caller's.
void ArcPatchSetInstall(ArcSet* set) {
  ArcPatchSetRelease();
  if (!set) return;
  g_patch.installed = 1;
  g_patch.set = set;
}

// The previous patch set is released before the new one is opened, so a failed open leaves none
// installed.
int ArcPatchSetOpen(int32_t n, const char* const* paths) {
  ArcPatchSetRelease();
  ArcSet* set = nullptr;
  int r = ArcSetOpen(n, paths, &set);
  if (r == -1) {
    ArcPatchSetInstall(set);
    // This has to follow the install, which resets the flag to false.
    g_patch.owned = true;
  }
  return r;
}

// Opening the file first demands that it can be read, not merely that it exists. The output is
// written only on success.
int FileGetWriteTime(const char* path, uint64_t* filetime) {
  if (!path) return 0;
  FILE* f = plat::FileOpen(path, "rb");
  if (!f) return 0;
  uint64_t t = 0;
  bool ok = plat::FileWriteTimeGet(path, t);
  std::fclose(f);
  if (!ok) return 0;
  if (filetime) *filetime = t;
  return 1;
}

// Returns 2 for a loose file, 1 for a file in an archive and 0 for none. The loose folder comes
// before the patch set, and the patch set before the given set.
int ArcFileFind(char* outPath, uint32_t* offset, uint32_t* size, uint32_t* timeLow, uint32_t* timeHigh,
                const char* relPath, ArcSet* set, const char* looseDir) {
  g_lastError = base::LERR_NONE;
  if (!relPath) return Fail(base::LERR_PARAM);
  // The base path of the given set is applied here, so the patch set is searched with the same
  // key. A key that starts with a backslash gets no second base in ArcSetFind.
  std::string key = relPath[0] == '\\' ? std::string(relPath) : std::string(set ? set->basePath : "") + relPath;
  if (key.size() >= kArcPathMax) return Fail(base::LERR_NAMELONG);
  if (looseDir && *looseDir) {
    if (key.size() + std::strlen(looseDir) >= kArcPathMax) return Fail(base::LERR_NAMELONG);
    char dir[kArcPathMax];
    base::StrCopyN(dir, looseDir, sizeof dir);
    // Dropping the final backslash avoids a double one: "mod\" and "\bg\a.bmp" join to
    // "mod\bg\a.bmp".
    PathBackslash(dir, 0);
    // One separator between folder and key, also when the key has none.
    std::string loose = std::string(dir) + (key[0] == '\\' ? "" : "\\") + key;
    if (loose.size() < kArcPathMax) {
      int64_t bytes = plat::FileSizeGet(loose);
      uint64_t ft = 0;
      // The write time is fetched only when a caller wants it. If that fails, or the size does not
      // fit in 32 bits, the search goes on to the archives.
      bool timeOk = !(timeLow || timeHigh) || FileGetWriteTime(loose.c_str(), &ft);
      if (bytes >= 0 && bytes <= int64_t(UINT32_MAX) && timeOk) {
        if (outPath) base::StrCopyN(outPath, loose.c_str(), kArcPathMax);
        if (offset) *offset = 0;
        if (size) *size = static_cast<uint32_t>(bytes);
        if (timeLow) *timeLow = static_cast<uint32_t>(ft);
        if (timeHigh) *timeHigh = static_cast<uint32_t>(ft >> 32);
        g_lastError = base::LERR_NONE;
        return 2;
      }
    }
  }
  // Any failure in the patch set, not just a miss, falls through to the given set.
  if (g_patch.installed && g_patch.set &&
      ArcSetFind(outPath, key.c_str(), g_patch.set, offset, size, timeLow, timeHigh))
    return 1;
  if (set && ArcSetFind(outPath, key.c_str(), set, offset, size, timeLow, timeHigh)) return 1;
  return Fail(base::LERR_NOTFOUND);
}

// The first user opens the file and later ones share it, and with it one read position. Each
// successful call needs its own ArcDataClose.
int ArcDataOpen(Archive* archive) {
  g_lastError = base::LERR_NONE;
  if (!archive) return Fail(base::LERR_PROGRAM);
  // Surplus closes can take the count below zero; starting again from 0 makes this call count as
  // the first user.
  if (archive->dataOpenCount < 0) archive->dataOpenCount = 0;
  ++archive->dataOpenCount;
  if (archive->dataOpenCount >= 1 && !archive->dataFile) {
    archive->dataFile = plat::FileOpen(archive->path, "rb");
    if (!archive->dataFile) {
      // A failed open takes no reference.
      --archive->dataOpenCount;
      return Fail(base::LERR_OPEN);
    }
  }
  return 1;
}

int ArcDataClose(Archive* archive) {
  g_lastError = base::LERR_NONE;
  if (!archive) return Fail(base::LERR_PROGRAM);
  --archive->dataOpenCount;
  // The file closes with its last user. Closing an archive that has no open file still returns 1.
  if (archive->dataOpenCount <= 0 && archive->dataFile) {
    std::fclose(archive->dataFile);
    archive->dataFile = nullptr;
  }
  return 1;
}

int ArcIsDataOpen(const Archive* archive) { return archive && archive->dataOpenCount > 0 ? 1 : 0; }

base::LibError ArcGetLastError() { return g_lastError; }

int ArcEntryList(Archive* archive, std::vector<ArcEntryInfo>& out) {
  g_lastError = base::LERR_NONE;
  out.clear();
  if (!archive) return Fail(base::LERR_PROGRAM);
  if (!archive->dirBlock) return Fail(base::LERR_PARAM);
  DirLock lock(archive);
  if (!lock.ok()) return Fail(base::LERR_MEMLOCK);
  const Dir d = lock.dir();
  if (d.size < kArcHeaderSize) return 1;
  std::map<uint32_t, std::string> folders;
  for (uint32_t h = 0; h < 256; ++h) {
    uint64_t pos = d.Bucket(kArcFolderBucketOffset, static_cast<uint8_t>(h));
    if (!pos) continue;
    while (d.Fits(pos, kArcFolderRecordHead) && d.p[pos] == h) {
      uint32_t n = d.p[pos + 1];
      uint32_t num = base::Get16(d.p + pos + 2);
      // The first record of a folder number gives its name; later ones with the same number are
      // ignored.
      if (!folders.count(num))
        folders[num] = std::string(reinterpret_cast<const char*>(d.p + pos + kArcFolderRecordHead), n);
      pos += FolderNext(n);
    }
  }
  std::set<uint64_t> seen;
  for (uint32_t h = 0; h < 256; ++h) {
    uint64_t pos = d.Bucket(kArcFileBucketOffset, static_cast<uint8_t>(h));
    if (!pos) continue;
    while (d.Fits(pos, kArcFileRecordHead) && d.p[pos] == h) {
      uint32_t n = d.p[pos + 1];
      if (seen.insert(pos).second) {
        ArcEntryInfo e;
        auto it = folders.find(base::Get16(d.p + pos + 2));
        // A file whose folder number has no record is still listed, with its folder left at the
        // default.
        if (it != folders.end()) e.folder = it->second;
        e.name.assign(reinterpret_cast<const char*>(d.p + pos + kArcFileRecordHead), n);
        e.offset = base::Get32(d.p + pos + 4);
        e.size = base::Get32(d.p + pos + 8);
        e.filetime = uint64_t(base::Get32(d.p + pos + 12)) | (uint64_t(base::Get32(d.p + pos + 16)) << 32);
        e.recordPos = static_cast<uint32_t>(pos);
        out.push_back(std::move(e));
      }
      pos += FileNext(n);
    }
  }
  // The walk goes bucket by bucket, in hash order; sorting by position brings back the order of
  // the directory.
  std::sort(out.begin(), out.end(),
            [](const ArcEntryInfo& a, const ArcEntryInfo& b) { return a.recordPos < b.recordPos; });
  return 1;
}

}  // namespace pack
