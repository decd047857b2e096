// qztool arc: packs, lists, searches and extracts pack archives.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "pack/archive.h"
#include "pack/arcwrite.h"
#include "platform/file.h"
#include "platform/text.h"
#include "qztool.h"
#include "sjistext.h"

namespace {

namespace fs = std::filesystem;

std::string ErrText() { return plat::SjisToUtf8(base::ErrorText(pack::ArcGetLastError())); }

int Pack(int argc, char** argv) {
  if (argc != 4) return qztool::Fail("arc", "usage: arc pack OUT.MEP DIR");
  std::string why;
  if (!qztool::ArcPackFolder(argv[2], argv[3], &why)) return qztool::Fail("arc", "%s", why.c_str());
  return 0;
}

int List(int argc, char** argv) {
  if (argc != 3) return qztool::Fail("arc", "usage: arc list FILE.MEP");
  pack::Archive a;
  if (!pack::ArcOpen(qztool::HostPath(argv[2]).c_str(), &a))
    return qztool::Fail("arc", "%s: %s", argv[2], ErrText().c_str());
  std::vector<pack::ArcEntryInfo> entries;
  int ok = pack::ArcEntryList(&a, entries);
  pack::ArcClose(&a);
  if (!ok) return qztool::Fail("arc", "%s: %s", argv[2], ErrText().c_str());
  for (const pack::ArcEntryInfo& e : entries) {
    // Folder and name are stored in Shift-JIS; the listing is UTF-8.
    std::string line = plat::SjisToUtf8(e.folder + e.name);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Size comes before offset here, while Find prints the offset first.
    std::printf("\t%u\t%u\n", e.size, e.offset);
  }
  return 0;
}

// Words before "--" are options and archives, and the one after it is the path to look up. The
// archives are opened into one set in command-line order, and ArcFileFind searches that set and
// the loose folder. A path that is not found prints "not found" and returns 1.
int Find(int argc, char** argv) {
  std::string basePath, loose;
  std::vector<std::string> archives;
  std::string rel;
  bool haveRel = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--base" && i + 1 < argc) {
      basePath = argv[++i];
    } else if (a == "--loose" && i + 1 < argc) {
      loose = argv[++i];
    } else if (a == "--") {
      // Exactly one word must follow: in "arc find A.MEP -- X" argc is 5 and "--" is at 3, so 3 +
      // 2 matches.
      if (i + 2 != argc)
        return qztool::Fail("arc", "usage: arc find [--base PATH] [--loose DIR] FILE.MEP... -- RELPATH");
      rel = argv[i + 1];
      haveRel = true;
      break;
    } else {
      archives.push_back(a);
    }
  }
  if (!haveRel) return qztool::Fail("arc", "usage: arc find [--base PATH] [--loose DIR] FILE.MEP... -- RELPATH");
  pack::ArcSet* set = pack::ArcSetAlloc(static_cast<int32_t>(archives.size()));
  if (!set) return qztool::Fail("arc", "out of memory");
  // From here on a failure sets status instead of returning, so the set is closed and freed at the
  // end whichever step failed. The later steps test status first.
  int status = 0;
  for (size_t i = 0; i < archives.size() && status == 0; ++i)
    if (!pack::ArcOpen(qztool::HostPath(archives[i]).c_str(), &set->archives[i]))
      status = qztool::Fail("arc", "%s: %s", archives[i].c_str(), ErrText().c_str());
  if (status == 0 && !basePath.empty() && !pack::ArcSetBasePath(set, basePath.c_str()))
    status = qztool::Fail("arc", "bad base path: %s", basePath.c_str());
  // A host folder becomes a drive of its own, so that the engine's
  // backslash paths below it resolve.
  std::string looseDir = loose;
  // Only an absolute host path gets a drive; other text goes to the lookup as it was given.
  if (!loose.empty() && loose[0] == '/') {
    std::string used = plat::DriveLetters();
    // Takes the first free letter from Z down, so with Z in use the folder becomes "Y:\". If D to
    // Z are all in use, looseDir keeps the host path.
    for (char c = 'Z'; c >= 'D'; --c) {
      if (used.find(c) == std::string::npos) {
        plat::DriveSet(c, loose);
        looseDir = std::string(1, c) + ":\\";
        break;
      }
    }
  }
  if (status == 0) {
    char out[pack::kArcPathMax] = {};
    uint32_t offset = 0, size = 0, tl = 0, th = 0;
    // The set goes in even without archives: its base path applies to the
    // loose folder too.
    int r = pack::ArcFileFind(out, &offset, &size, &tl, &th, rel.c_str(), set,
                              looseDir.empty() ? nullptr : looseDir.c_str());
    if (r) {
      std::string where = out;
      // The drive was made for this run alone and would mean nothing to the caller, so a result on
      // it is turned back into a host path.
      if (r == 2 && looseDir != loose) plat::PathToHost(out, where);
      // An archive is named as the command line named it.
      for (const std::string& a : archives)
        if (where == qztool::HostPath(a)) where = a;
      std::fwrite(where.data(), 1, where.size(), stdout);
      std::printf("\t%u\t%u\n", offset, size);
    } else {
      std::printf("not found\n");
      status = 1;
    }
  }
  pack::ArcSetClose(set);
  pack::ArcSetFree(set);
  return status;
}

// Looks the path up in a set of one archive, then reads the bytes straight from the archive file
// at the offset found and writes them out as they are stored.
int Extract(int argc, char** argv) {
  if (argc != 5) return qztool::Fail("arc", "usage: arc extract FILE.MEP RELPATH OUT");
  pack::ArcSet* set = pack::ArcSetAlloc(1);
  if (!set) return qztool::Fail("arc", "out of memory");
  int status = 0;
  uint32_t offset = 0, size = 0;
  const std::string archive = qztool::HostPath(argv[2]);
  if (!pack::ArcOpen(archive.c_str(), &set->archives[0])) {
    status = qztool::Fail("arc", "%s: %s", argv[2], ErrText().c_str());
  } else if (!pack::ArcSetFind(nullptr, argv[3], set, &offset, &size, nullptr, nullptr)) {
    status = qztool::Fail("arc", "%s: %s", argv[3], ErrText().c_str());
  }
  // The record's offset and size come from the file: bound them by the
  // archive's size before allocating for them.
  if (status == 0 && uint64_t(offset) + size > uint64_t(std::max<int64_t>(plat::FileSizeGet(archive), 0)))
    status = qztool::Fail("arc", "%s: the data lies past the end of the archive", argv[2]);
  // The check above adds in 64 bits: offset 4294967295 with size 2 makes 4294967297, where a
  // 32-bit sum would wrap to 1 and pass.
  if (status == 0) {
    std::vector<uint8_t> data(size);
    FILE* f = plat::FileOpen(archive, "rb");
    // A short read counts as a failure. An entry of size 0 reads 0 bytes, which matches, and gives
    // an empty output file.
    bool ok = f && plat::FileSeek(f, offset, SEEK_SET) && std::fread(data.data(), 1, size, f) == size;
    if (f) std::fclose(f);
    if (!ok)
      status = qztool::Fail("arc", "%s: cannot read the data", argv[2]);
    else if (!plat::FileWriteAtomic(qztool::HostPath(argv[4]), data))
      status = qztool::Fail("arc", "cannot write %s", argv[4]);
  }
  pack::ArcSetClose(set);
  pack::ArcSetFree(set);
  return status;
}

// The verbs get argv whole, so their operands start at argv[2] and their argc checks count "arc"
// and the verb as well.
int Arc(int argc, char** argv) {
  if (argc >= 2) {
    std::string verb = argv[1];
    if (verb == "pack") return Pack(argc, argv);
    if (verb == "list") return List(argc, argv);
    if (verb == "find") return Find(argc, argv);
    if (verb == "extract") return Extract(argc, argv);
  }
  return qztool::Fail("arc", "usage: arc pack|list|find|extract ...");
}

}  // namespace

namespace qztool {

// Collects the regular files below the folder, turns their relative paths into Shift-JIS archive
// names, loads their contents and hands the whole list to ArcWrite. The demo command packs its
// stage folders through here too. It stops at the first name or file it cannot take, before
// anything is written; why may be null.
bool ArcPackFolder(const std::string& out, const std::string& folder, std::string* why) {
  fs::path root = folder;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    if (why) *why = "not a folder: " + folder;
    return false;
  }
  root = fs::absolute(root, ec);
  std::vector<pack::ArcWriteFile> files;
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec)) paths.push_back(it->path());
  }
  // ec outlives the loop, so a walk cut short by an error fails the pack instead of giving an
  // archive with files left out.
  if (ec) {
    if (why) *why = "cannot read " + folder;
    return false;
  }
  // Directory iteration has no set order; sorting gives the same tree the same entry order on
  // every run.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    fs::path rel = p.lexically_relative(root);
    pack::ArcWriteFile f;
    // Archive folders begin and end with a backslash: "ZD/A.QX2" gives folder "\ZD\" and name
    // "A.QX2", and a file at the top keeps just "\".
    f.folder = "\\";
    std::string sjis, bad;
    for (auto part = rel.begin(); part != rel.end(); ++part) {
      if (!SjisFromUtf8(part->string(), sjis, &bad)) {
        if (why) *why = p.string() + ": the name's " + SjisRefusal(bad);
        return false;
      }
      // Leaves before the last part joins the folder, with sjis still holding the file's own name.
      if (std::next(part) == rel.end()) break;
      f.folder += sjis + "\\";
    }
    f.name = sjis;
    // An archive holds 32-bit sizes: a file up to 4 GiB - 1 can be packed.
    if (!plat::FileReadAll(p.string(), f.data, UINT32_MAX)) {
      plat::FileFailure failure;
      const bool told = plat::FileLastFailureTake(failure);
      if (why) *why = "cannot read " + p.string() + (told ? " (" + plat::FileFailureText(failure) + ")" : "");
      return false;
    }
    // The host file's write time goes into the entry, which is why the demo build stamps its files
    // before packing them.
    plat::FileWriteTimeGet(p.string(), f.filetime);
    // Contents stay in memory until ArcWrite runs, so packing needs room for the whole folder at
    // once.
    files.push_back(std::move(f));
  }
  // Host names are UTF-8 and taken as they stand (absolute paths are never
  // read as engine paths in Shift-JIS).
  return pack::ArcWrite(HostPath(out), files, {}, why);
}

}  // namespace qztool

// The verbs are spelled out here, in Arc's tests and in the usage texts; a change to one has to be
// made in all of them.
QZTOOL_COMMAND("arc",
               "pack OUT.MEP DIR | list FILE.MEP | find [--base PATH] [--loose DIR] FILE.MEP... -- RELPATH | "
               "extract FILE.MEP RELPATH OUT",
               "packs a folder tree into a pack archive, lists it, looks a file up as the engine does, extracts one",
               Arc);
