// Writer of pack archives in any layout the reader accepts: directory right
// after the header or behind the data, hash runs in rising or falling order,
// folder records before or after the file records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

struct ArcWriteFile {
  std::string folder;  // "\" for the root, "\BG\", "\BG\SUB\" (Shift-JIS, upper-cased by the writer)
  std::string name;    // file name without folder (upper-cased by the writer)
  std::vector<uint8_t> data;
  uint64_t filetime = 0;  // FILETIME of the last write
};

struct ArcWriteOptions {
  bool dirAfterData = false;  // directory behind the data (buckets then differ from file offsets)
  bool runsDescending = false;
  bool filesFirst = false;  // file records before folder records
  uint32_t dataAlign = 1;   // file data offsets rounded up to this
};

// Builds the archive image. False (with a reason in *why when given) for a
// name of more than 255 bytes, a folder key without its leading and trailing
// backslash, two files with the same folder and name, more than 65536
// folders, or an archive of 4 GB or more.
bool ArcBuild(const std::vector<ArcWriteFile>& files, const ArcWriteOptions& opt, std::vector<uint8_t>& out,
              std::string* why = nullptr);
// Builds the archive and writes it atomically to path.
bool ArcWrite(const std::string& path, const std::vector<ArcWriteFile>& files, const ArcWriteOptions& opt = {},
              std::string* why = nullptr);

}  // namespace pack
