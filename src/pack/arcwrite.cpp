/*
 * Builds a complete pack archive image in memory and, through ArcWrite, puts it on disk. ArcBuild
 * first checks and upper-cases the names and collects the folders, then turns folders and files
 * into padded records grouped by hash. The records are laid out as one directory, and the start of
 * each hash run goes into a bucket table. Data offsets depend on the finished directory size, so
 * they are patched into the file records last, before header, directory and data are copied to the
 * output.
 */
#include "pack/arcwrite.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "base/bytes.h"
#include "base/sjis.h"
#include "pack/archive.h"
#include "platform/file.h"

namespace pack {
namespace {

bool Refuse(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

std::string Upper(const std::string& s) {
  std::string u = s;
  ArcUpper(u.data(), u.size());
  return u;
}

// Positions just past each real backslash of a folder key.
std::vector<size_t> Separators(const std::string& s) {
  // For "\BG\SUB\" the result is 1, 4 and 8: the lengths of the prefixes "\", "\BG\" and
  // "\BG\SUB\".
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size();) {
    // The second byte of a double-byte character may be 0x5C, so both bytes are stepped over
    // together. A lead byte at the very end has no partner and is passed as a single byte.
    if (base::SjisIsLead(s[i]) && i + 1 < s.size()) {
      i += 2;
      continue;
    }
    if (s[i] == '\\') at.push_back(i + 1);
    ++i;
  }
  return at;
}

struct Rec {
  uint8_t hash;
  std::vector<uint8_t> bytes;   // the whole padded record
  size_t fileIndex = SIZE_MAX;  // file records: which file
};

}  // namespace

bool ArcBuild(const std::vector<ArcWriteFile>& files, const ArcWriteOptions& opt, std::vector<uint8_t>& out,
              std::string* why) {
  // Cleared before the checks, and filled only after the last of them, so a refused call leaves
  // out empty.
  out.clear();
  // Folders, with every folder above each one.
  std::set<std::string> folderSet{"\\"};
  std::vector<std::string> fileFolder, fileName;
  std::set<std::pair<std::string, std::string>> seen;
  for (const ArcWriteFile& f : files) {
    std::string folder = Upper(f.folder), name = Upper(f.name);
    std::vector<size_t> seps = Separators(folder);
    // The last real backslash must be the final byte; a double-byte character ending in 0x5C does
    // not close the key.
    if (folder.empty() || folder[0] != '\\' || seps.empty() || seps.back() != folder.size())
      return Refuse(why, "folder without leading and trailing backslash: " + f.folder);
    // Both name lengths are stored in one byte of their record, hence the limit of 255.
    if (folder.size() > 255) return Refuse(why, "folder name too long: " + f.folder);
    if (name.empty() || name.size() > 255) return Refuse(why, "bad file name length: " + f.name);
    if (!Separators(name).empty()) return Refuse(why, "file name with a backslash: " + f.name);
    // Compared after upper-casing, so "a.bmp" and "A.BMP" in one folder are duplicates.
    if (!seen.insert({folder, name}).second) return Refuse(why, "duplicate file: " + folder + name);
    for (size_t at : seps) folderSet.insert(folder.substr(0, at));
    fileFolder.push_back(folder);
    fileName.push_back(name);
  }
  // Folder numbers are stored in 16 bits, 0 to 65535.
  if (folderSet.size() > 65536) return Refuse(why, "too many folders");
  std::map<std::string, uint32_t> folderNum;
  // Numbers follow the sorted order of the set. "\" is a prefix of all the other keys, so the root
  // is number 0.
  for (const std::string& f : folderSet) folderNum.emplace(f, static_cast<uint32_t>(folderNum.size()));

  // Records, grouped in runs by hash.
  std::map<uint8_t, std::vector<Rec>> folderRuns, fileRuns;
  for (const auto& [name, num] : folderNum) {
    Rec r;
    r.hash = ArcHash(name.data(), name.size());
    uint32_t n = static_cast<uint32_t>(name.size());
    // The name area is rounded up to 4 bytes with at least one zero behind the name: 3 bytes take
    // 4, but 4 bytes take 8.
    r.bytes.assign(((n + 4) & ~3u) + 4, 0);
    r.bytes[0] = r.hash;
    r.bytes[1] = static_cast<uint8_t>(n);
    base::Put16(r.bytes, 2, static_cast<uint16_t>(num));
    std::memcpy(r.bytes.data() + kArcFolderRecordHead, name.data(), n);
    folderRuns[r.hash].push_back(std::move(r));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    Rec r;
    const std::string& name = fileName[i];
    r.hash = ArcHash(name.data(), name.size());
    uint32_t n = static_cast<uint32_t>(name.size());
    // Same padding as for folders. Bytes 4 to 11, offset and size, stay zero until the file layout
    // is known.
    r.bytes.assign(((n + 4) & ~3u) + 20, 0);
    r.bytes[0] = r.hash;
    r.bytes[1] = static_cast<uint8_t>(n);
    base::Put16(r.bytes, 2, static_cast<uint16_t>(folderNum[fileFolder[i]]));
    base::Put32(r.bytes, 12, static_cast<uint32_t>(files[i].filetime));
    base::Put32(r.bytes, 16, static_cast<uint32_t>(files[i].filetime >> 32));
    std::memcpy(r.bytes.data() + kArcFileRecordHead, name.data(), n);
    r.fileIndex = i;
    fileRuns[r.hash].push_back(std::move(r));
  }
  auto runOrder = [&](const std::map<uint8_t, std::vector<Rec>>& runs) {
    std::vector<uint8_t> order;
    for (const auto& kv : runs) order.push_back(kv.first);
    if (opt.runsDescending) std::reverse(order.begin(), order.end());
    return order;
  };
  std::vector<uint8_t> folderOrder = runOrder(folderRuns), fileOrder = runOrder(fileRuns);

  // Directory layout: record positions from the directory start.
  struct Area {
    std::map<uint8_t, std::vector<Rec>>* runs;
    std::vector<uint8_t>* order;
    uint32_t bucketTable;
  };
  Area areas[2] = {{&folderRuns, &folderOrder, kArcFolderBucketOffset}, {&fileRuns, &fileOrder, kArcFileBucketOffset}};
  if (opt.filesFirst) std::swap(areas[0], areas[1]);
  std::vector<uint8_t> dir;
  // A bucket left at 0 means no record has that hash; real positions start at 2084, so the two
  // cannot be confused.
  uint32_t buckets[2][256] = {};
  std::vector<std::pair<size_t, size_t>> fileRecPos;  // (dir position, file index)
  for (int a = 0; a < 2; ++a) {
    const Area& area = areas[a];
    if (a == 1 && !area.order->empty() && !areas[0].order->empty() && areas[0].order->back() == area.order->front()) {
      // The first area's last run would run on into a record of the same
      // hash: a separator with another hash byte ends it.
      uint8_t h = area.order->front();
      // The cast wraps 255 to 0, which still differs from h. The second area's buckets are taken
      // after this insert, so they point past the separator.
      dir.insert(dir.end(), {static_cast<uint8_t>(h + 1), 0, 0, 0});
    }
    for (uint8_t h : *area.order) {
      // Counted as if the directory followed the header, even when dirAfterData puts it elsewhere:
      // a record at directory position 40 gets 2124 in either layout.
      buckets[area.bucketTable == kArcFileBucketOffset][h] = kArcHeaderSize + static_cast<uint32_t>(dir.size());
      for (const Rec& r : (*area.runs)[h]) {
        if (r.fileIndex != SIZE_MAX) fileRecPos.push_back({dir.size(), r.fileIndex});
        dir.insert(dir.end(), r.bytes.begin(), r.bytes.end());
      }
    }
  }

  // File layout.
  const uint32_t align = std::max<uint32_t>(opt.dataAlign, 1);
  uint64_t pos = kArcHeaderSize + (opt.dirAfterData ? 0 : dir.size());
  std::vector<uint64_t> dataPos(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    // Rounds up to the next multiple of align: 2100 with an alignment of 16 becomes 2112. An empty
    // file still gets an offset.
    pos = (pos + align - 1) / align * align;
    dataPos[i] = pos;
    pos += files[i].data.size();
  }
  uint64_t dirPos = opt.dirAfterData ? pos : kArcHeaderSize;
  uint64_t total = opt.dirAfterData ? pos + dir.size() : pos;
  if (total >= (uint64_t(1) << 32) || dir.size() + kArcHeaderSize >= (uint64_t(1) << 32))
    return Refuse(why, "archive of 4 GB or more");
  for (const auto& [at, fi] : fileRecPos) {
    base::Put32(dir, at + 4, static_cast<uint32_t>(dataPos[fi]));
    base::Put32(dir, at + 8, static_cast<uint32_t>(files[fi].data.size()));
  }

  out.assign(total, 0);
  std::memcpy(out.data(), kArcMagic, sizeof kArcMagic);
  base::Put32(out, kArcDirPosOffset, static_cast<uint32_t>(dirPos));
  base::Put32(out, kArcDirSizeOffset, static_cast<uint32_t>(dir.size()));
  for (int h = 0; h < 256; ++h) {
    base::Put32(out, kArcFolderBucketOffset + 4 * h, buckets[0][h]);
    base::Put32(out, kArcFileBucketOffset + 4 * h, buckets[1][h]);
  }
  if (!dir.empty()) std::memcpy(out.data() + dirPos, dir.data(), dir.size());
  for (size_t i = 0; i < files.size(); ++i)
    if (!files[i].data.empty()) std::memcpy(out.data() + dataPos[i], files[i].data.data(), files[i].data.size());
  return true;
}

bool ArcWrite(const std::string& path, const std::vector<ArcWriteFile>& files, const ArcWriteOptions& opt,
              std::string* why) {
  std::vector<uint8_t> image;
  if (!ArcBuild(files, opt, image, why)) return false;
  // The image is complete before the disk is touched, so a refused build leaves an existing file
  // at path as it was.
  if (!plat::FileWriteAtomic(path, image)) return Refuse(why, "cannot write " + path);
  return true;
}

}  // namespace pack
