// Opens fuzzed pack archives and searches and lists them. An even first byte
// gives raw bytes behind a good magic (the header padded to its full size);
// an odd one gives an archive made by the writer from names in the input,
// then damaged at the places the rest of the input names.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "pack/archive.h"
#include "pack/arcwrite.h"

namespace {

std::vector<uint8_t> Made(const uint8_t* data, size_t size, std::vector<std::string>& names) {
  static const char* folders[] = {"\\", "\\BG\\", "\\BG\\SUB\\", "\\\x95\x5C\\"};
  size_t i = 1;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  uint8_t opts = next();
  size_t count = next() % 12 + 1;
  std::vector<pack::ArcWriteFile> files;
  for (size_t k = 0; k < count && i < size; ++k) {
    pack::ArcWriteFile f;
    f.folder = folders[next() % 4];
    size_t len = next() % 10 + 1;
    for (size_t c = 0; c < len; ++c) {
      char ch = static_cast<char>(next());
      f.name += (ch == '\\' || ch == 0) ? 'X' : ch;
    }
    f.data.assign(next() % 16, 0x33);
    names.push_back(f.folder + f.name);
    files.push_back(std::move(f));
  }
  pack::ArcWriteOptions opt{(opts & 1) != 0, (opts & 2) != 0, (opts & 4) != 0, (opts & 8) ? 4u : 1u};
  std::vector<uint8_t> image;
  if (!pack::ArcBuild(files, opt, image)) return {};
  // Damage: (position, xor) pairs over the whole image.
  while (i + 2 < size) {
    size_t at = (size_t(data[i]) | (size_t(data[i + 1]) << 8)) % image.size();
    image[at] ^= data[i + 2];
    i += 3;
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> names;
  std::vector<uint8_t> image;
  if (data[0] & 1) {
    image = Made(data, size, names);
  } else {
    image.assign(pack::kArcMagic, pack::kArcMagic + sizeof pack::kArcMagic);
    image.insert(image.end(), data + 1, data + size);
    if (image.size() < pack::kArcHeaderSize) image.resize(pack::kArcHeaderSize, 0);
  }
  // Removed again when this run ends.
  FuzzFile file(image.data(), image.size());
  if (!file.Ok()) return 0;
  const std::string& path = file.Path();

  pack::ArcSet* set = pack::ArcSetAlloc(1);
  if (pack::ArcOpen(path.c_str(), &set->archives[0])) {
    std::vector<pack::ArcEntryInfo> list;
    pack::ArcEntryList(&set->archives[0], list);
    uint32_t off, sz, tl, th;
    for (size_t i = 0; i < list.size() && i < 64; ++i) names.push_back(list[i].folder + list[i].name);
    for (const char* rel : {"A", "\\A", "BG\\A.BMP", "\\BG\\SUB\\X.DAT", "..", "\x95\x5C\\A"}) names.push_back(rel);
    for (const std::string& rel : names) {
      pack::ArcSetFind(nullptr, rel.c_str(), set, &off, &sz, &tl, &th);
      pack::ArcFileFind(nullptr, &off, &sz, nullptr, nullptr, rel.c_str(), set, nullptr);
    }
    // ArcFind's own upper-casing, hashing and length checks, on the stored
    // (possibly damaged) folder and file names.
    for (size_t i = 0; i < list.size() && i < 64; ++i)
      pack::ArcFind(0, nullptr, 0, list[i].folder.c_str(), 0, list[i].name.c_str(), &set->archives[0], &off, &sz, &tl,
                    &th);
    pack::ArcClose(&set->archives[0]);
  }
  pack::ArcSetFree(set);
  return 0;
}
