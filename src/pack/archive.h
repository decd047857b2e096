// Pack archives (".MEP"): a 2084-byte header with hashed folder and file
// buckets, a directory of folder and file records, and the files' bytes
// stored plain. Archive sets search several archives by relative path under a
// base folder; one global update set is searched before any other. A lookup
// never reads file data: it gives the archive's (or a loose file's) path, the
// data offset, the size and the last-write time.
//
// No threads or locks of its own; the update set is installed at start-up
// before any lookup runs. Every call sets the module's last error
// (ArcGetLastError, kept per thread) to LERR_NONE at entry and records its
// first failure.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/memory.h"

namespace pack {

constexpr size_t kArcPathMax = 512;
constexpr uint32_t kArcHeaderSize = 2084;
constexpr uint32_t kArcDirPosOffset = 20;
constexpr uint32_t kArcDirSizeOffset = 24;
constexpr uint32_t kArcFolderBucketOffset = 36;
constexpr uint32_t kArcFileBucketOffset = 1060;
constexpr uint32_t kArcFolderRecordHead = 4;  // hash, length, folder number
constexpr uint32_t kArcFileRecordHead = 20;   // hash, length, folder, offset, size, time
// "ARCFORM4 MELK " 0x1A 0x00
extern const uint8_t kArcMagic[16];

// ArcFind flags.
constexpr uint8_t ARC_FILE_UPPER = 0x04;    // the file name is upper-cased already
constexpr uint8_t ARC_FILE_HASH = 0x08;     // the file hash is given
constexpr uint8_t ARC_FOLDER_UPPER = 0x10;  // the folder key is upper-cased already
constexpr uint8_t ARC_FOLDER_HASH = 0x20;   // the folder hash is given

// One opened archive. Between calls the directory block stays unlocked.
struct Archive {
  char path[kArcPathMax] = {};
  int32_t dataOpenCount = 0;
  FILE* dataFile = nullptr;
  plat::MemHandle dirBlock = 0;  // header and directory
  uint8_t* locked = nullptr;     // address of dirBlock while locked
};

// An ordered chain of archives with a base folder (ending in '\').
struct ArcSet {
  int32_t count = 0;
  char basePath[kArcPathMax] = "\\";
  Archive* archives = nullptr;  // count records, searched in order
};

// Upper-cases n bytes of Shift-JIS text in place: double-byte characters are
// kept as they are, other bytes by the ASCII rule.
void ArcUpper(char* s, size_t n);
// The sum of the bytes of the upper-cased name, modulo 256.
uint8_t ArcHash(const char* name, size_t n);

// Adds (mode 1) or removes (other modes) one trailing backslash in place and
// returns path. A path shorter than 2 bytes is left alone; a final 0x5C that is
// the second byte of a double-byte character is not a backslash. Adding never
// grows the text past cap - 1 bytes.
char* PathBackslash(char* path, int mode, size_t cap = kArcPathMax);

// 1 when the archive was opened (its directory read into memory; the file is
// closed again), 0 with the last error.
int ArcOpen(const char* path, Archive* archive);
int ArcClose(Archive* archive);
int ArcFind(uint8_t flags, char* outPath, uint8_t folderHash, const char* folderKey, uint8_t fileHash,
            const char* fileKey, Archive* archive, uint32_t* offset, uint32_t* size, uint32_t* timeLow,
            uint32_t* timeHigh);

// A set of n empty records in one allocation, base path "\"; free it with
// ArcSetFree (which does not close the archives).
ArcSet* ArcSetAlloc(int32_t n);
void ArcSetFree(ArcSet* set);
// Opens n archives as a new set. -1 with the set stored through outSet when
// all opened; otherwise null is stored and the number opened before the
// first failure (0 for bad arguments) is returned.
int ArcSetOpen(int32_t n, const char* const* paths, ArcSet** outSet);
void ArcSetClose(ArcSet* set);
int ArcSetBasePath(ArcSet* set, const char* path);
int ArcSetFind(char* outPath, const char* relPath, ArcSet* set, uint32_t* offset, uint32_t* size, uint32_t* timeLow,
               uint32_t* timeHigh);

// The update set, searched before every other set.
void ArcPatchSetInstall(ArcSet* set);
int ArcPatchSetOpen(int32_t n, const char* const* paths);
void ArcPatchSetRelease();

// Last-write time of a file as a FILETIME value; 1, or 0 when the file cannot
// be opened or its time read.
int FileGetWriteTime(const char* path, uint64_t* filetime);

// The lookup of every data file: 2 for a loose file in looseDir (offset 0),
// 1 for an entry of the update set or of set, 0 with LERR_NOTFOUND or
// LERR_NAMELONG. outPath receives up to kArcPathMax bytes.
int ArcFileFind(char* outPath, uint32_t* offset, uint32_t* size, uint32_t* timeLow, uint32_t* timeHigh,
                const char* relPath, ArcSet* set, const char* looseDir);

// A reference-counted read stream on the archive file.
int ArcDataOpen(Archive* archive);
int ArcDataClose(Archive* archive);
int ArcIsDataOpen(const Archive* archive);

base::LibError ArcGetLastError();

// One file record of an archive, for tools.
struct ArcEntryInfo {
  std::string folder;  // "\" or "\BG\", raw Shift-JIS; empty when the folder is not in the directory
  std::string name;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint64_t filetime = 0;
  uint32_t recordPos = 0;  // position of the record in the directory block
};
// Every file record reachable from the file buckets, in directory order.
// 1, or 0 with the last error (LERR_PROGRAM, LERR_PARAM, LERR_MEMLOCK).
int ArcEntryList(Archive* archive, std::vector<ArcEntryInfo>& out);

}  // namespace pack
