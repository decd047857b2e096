/*
 * Tests opening, searching, listing and writing archives, on images laid out byte by byte by
 * HandArchive and on images built by ArcBuild. The expected hashes come from SumUpper, so the
 * library's hash is not checked against itself. OneSet puts an image on disk and opens it, and
 * SetFind searches a set and gathers the outputs with the last error. That error, the installed
 * update set and the drive mapping live outside any one archive, so a test reads the error right
 * after the call and releases the update set before it ends. A set is closed first and freed
 * second.
 */
#include "pack/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "pack/arcwrite.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "support/testutil.h"

namespace {

using namespace pack;
using namespace base;

// Archives packed by hand from the byte layout, independent of the writer.
struct HandRec {
  // Picks the bucket table and the record head: 4 bytes for a folder, 20 for a file.
  bool folder;
  std::string name;
  // In a folder record this is the folder's own number; in a file record it is the number of the
  // folder that holds the file.
  uint16_t folderNo;
  // Written for file records only, since a folder record has no room for them.
  uint32_t offset = 0, size = 0, timeLow = 0, timeHigh = 0;
  int hash = -1;  // -1: the name's own hash
};

// Walks the name character by character, so a trail byte that looks like a small letter is not
// folded. For 0x82 0x61 'z' the sum is 130 + 97 + 90 = 317, which is cut to 61.
uint8_t SumUpper(const std::string& s) {
  // Sum of the bytes of the upper-cased name, written out from the rule.
  uint32_t sum = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t c = uint8_t(s[i]);
    // The lead byte ranges of Shift-JIS. Half-width katakana such as 0xB1 lie between them and
    // count as single bytes.
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      sum += c;
      // The trail byte is added as it stands and skipped by the loop; the test keeps a lead byte
      // at the end of the name from reading past it.
      if (i + 1 < s.size()) sum += uint8_t(s[++i]);
    } else {
      sum += (c >= 'a' && c <= 'z') ? c - 32 : c;
    }
  }
  return uint8_t(sum);
}

// Header, then the records in the order given (directory right behind the
// header), then `tail` bytes. Each bucket points at the first record of its
// hash; `overrides` then sets buckets by hand (folder table when first < 256,
// else file table at first - 256).
std::vector<uint8_t> HandArchive(const std::vector<HandRec>& recs, const std::vector<uint8_t>& tail = {},
                                 const std::vector<std::pair<int, uint32_t>>& overrides = {}) {
  std::vector<uint8_t> dir;
  // Zero marks an empty bucket. No record can have that position, because positions count from the
  // start of the file and records begin at 2084.
  uint32_t buckets[2][256] = {};
  for (const HandRec& r : recs) {
    uint8_t h = r.hash >= 0 ? uint8_t(r.hash) : SumUpper(r.name);
    uint32_t n = uint32_t(r.name.size());
    size_t at = dir.size();
    // The name is padded to a multiple of 4 with at least one zero behind it. A name of 1 byte
    // takes 4, so a folder record is 8 bytes long and a file record 24; a name of 4 bytes takes 8.
    size_t len = r.folder ? ((n + 4) & ~3u) + 4 : ((n + 4) & ~3u) + 20;
    dir.resize(at + len, 0);
    // Only the first record of a hash enters the bucket. The others are reached by walking on from
    // it, so the caller has to list records of equal hash side by side.
    if (!buckets[r.folder ? 0 : 1][h]) buckets[r.folder ? 0 : 1][h] = uint32_t(2084 + at);
    dir[at] = h;
    dir[at + 1] = uint8_t(n);
    dir[at + 2] = uint8_t(r.folderNo);
    dir[at + 3] = uint8_t(r.folderNo >> 8);
    size_t nameAt = at + (r.folder ? 4 : 20);
    if (!r.folder) {
      base::Put32(dir, at + 4, r.offset);
      base::Put32(dir, at + 8, r.size);
      base::Put32(dir, at + 12, r.timeLow);
      base::Put32(dir, at + 16, r.timeHigh);
    }
    std::memcpy(dir.data() + nameAt, r.name.data(), n);
  }
  // For example 256 + 0x41 = 321 sets entry 65 of the file table. This runs after the loop so that
  // a hand-set value replaces the computed one.
  for (auto [which, v] : overrides) buckets[which < 256 ? 0 : 1][which % 256] = v;
  // 36 bytes of head and two tables of 256 four-byte buckets: 36 + 2 * 1024 = 2084.
  std::vector<uint8_t> out(2084, 0);
  // The 16 bytes include the literal's closing zero, so byte 14 is 0x1A and byte 15 is 0; the
  // refusal cases change these two.
  std::memcpy(out.data(), "ARCFORM4 MELK \x1A", 16);
  // Position and size of the directory. The position holds only because the directory is appended
  // straight behind the header below.
  base::Put32(out, 20, 2084);
  base::Put32(out, 24, uint32_t(dir.size()));
  for (int h = 0; h < 256; ++h) {
    base::Put32(out, 36 + 4 * h, buckets[0][h]);
    base::Put32(out, 1060 + 4 * h, buckets[1][h]);
  }
  out.insert(out.end(), dir.begin(), dir.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The result of one search. The numbers start at zero, so a field the call does not store stays
// zero.
struct Found {
  int r;
  LibError err;
  uint32_t offset = 0, size = 0, tl = 0, th = 0;
  std::string path;
};

Found SetFind(ArcSet* set, const std::string& rel) {
  Found f{};
  char out[512] = {};
  f.r = ArcSetFind(out, rel.c_str(), set, &f.offset, &f.size, &f.tl, &f.th);
  // Read before any other library call, since a later one may replace the error.
  f.err = ArcGetLastError();
  f.path = out;
  return f;
}

// One archive opened from bytes, as a set of one.
struct OneSet {
  // Declared first and so destroyed last: the destructor body closes the archive while its folder
  // still exists.
  qztest::TempDir dir;
  ArcSet* set = ArcSetAlloc(1);
  std::string path;
  explicit OneSet(const std::vector<uint8_t>& bytes) {
    path = dir.File("T.MEP");
    qztest::WriteFile(path, bytes);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(ArcOpen(path.c_str(), &set->archives[0]), 1) << ArcGetLastError();
  }
  ~OneSet() {
    ArcSetClose(set);
    ArcSetFree(set);
  }
};

TEST(ArcNames, HashAndUpperCase) {
  struct Case {
    std::string name;
    std::string upper;
  };
  const Case cases[] = {
      {"a.bmp", "A.BMP"},
      {"\\bg\\sub\\", "\\BG\\SUB\\"},
      {"\x82\x61z", "\x82\x61Z"},  // full-width A: trail byte 'a' stays
      {"\x95\x5C"
       "a",
       "\x95\x5C"
       "A"},                 // trail byte 0x5C
      {"x\xB1y", "X\xB1Y"},  // half-width katakana stays
      {"ab\x81", "AB\x81"},  // lead byte at the end counts alone
  };
  // Each name is checked three ways: folded in place, hashed against the sum worked out here, and
  // hashed again in upper case. The last shows that a search need not care about the case of the
  // packed name.
  for (const Case& c : cases) {
    std::string s = c.name;
    ArcUpper(s.data(), s.size());
    EXPECT_EQ(s, c.upper) << c.name;
    EXPECT_EQ(ArcHash(c.name.data(), c.name.size()), SumUpper(c.upper)) << c.name;
    EXPECT_EQ(ArcHash(c.name.data(), c.name.size()), ArcHash(c.upper.data(), c.upper.size())) << c.name;
  }
}

TEST(ArcNames, PathBackslash) {
  struct Case {
    const char* in;
    int mode;
    const char* out;
  };
  // Mode 1 adds a closing backslash and mode 0 removes one. A path of a single character stays as
  // it is in both, so the root "\" is not emptied. A 0x5C that is a trail byte is no separator:
  // mode 1 still adds one behind it and mode 0 leaves it.
  const Case cases[] = {
      {"A", 1, "A"},
      {"AB", 1, "AB\\"},
      {"AB\\", 1, "AB\\"},
      {"\x95\x5C", 1, "\x95\x5C\\"},
      {"AB\\", 0, "AB"},
      {"AB", 0, "AB"},
      {"\\", 0, "\\"},
      {"\x95\x5C", 0, "\x95\x5C"},
      {"X\x95\x5C", 0, "X\x95\x5C"},
      {"\x95\x95\\", 0, "\x95\x95"},  // a real backslash after a double-byte character
      {"C:\\DATA\\", 0, "C:\\DATA"},
  };
  for (const Case& c : cases) {
    char buf[16] = {};
    std::strcpy(buf, c.in);
    EXPECT_STREQ(PathBackslash(buf, c.mode, sizeof buf), c.out) << c.in << " mode " << c.mode;
  }
  // The three letters and the zero fill all 4 bytes; a backslash would need a fifth.
  char full[4] = "ABC";
  EXPECT_STREQ(PathBackslash(full, 1, sizeof full), "ABC");  // no room: left as it is
}

TEST(ArcOpen, RefusesBadFiles) {
  qztest::TempDir dir;
  std::vector<uint8_t> good = HandArchive({{true, "\\", 0}, {false, "A", 0, 0, 0}});
  // Returns a copy of the good image with the bytes from `at` on replaced, so each case differs
  // from a valid archive in one place only.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = good;
    for (size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    LibError want;
  };
  // The good directory is 32 bytes long. Size 0x1000 runs past the file and is a read error, while
  // a size that wraps when added to the position is a bad file: 0xFFFFF7DD + 2084 is 2^32 + 1,
  // which is 1 in 32 bits.
  std::vector<Case> cases = {
      {"good", good, LERR_NONE},
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 2000), LERR_READ},
      {"15th byte not 0x1A", with(14, {0x1B}), LERR_BADFILE},
      {"16th byte not 0", with(15, {0x01}), LERR_BADFILE},
      {"lower-case magic", with(0, {'a'}), LERR_BADFILE},
      {"directory past the end", with(24, {0x00, 0x10}), LERR_READ},
      {"directory position past the end", with(20, {0xFF, 0xFF, 0xFF, 0x7F}), LERR_READ},
      {"directory size overflows", with(24, {0xFF, 0xFF, 0xFF, 0xFF}), LERR_BADFILE},
      {"directory size just overflows", with(24, {0xDD, 0xF7, 0xFF, 0xFF}), LERR_BADFILE},
  };
  // Taken before the first open and compared after the last close, so a block left behind by any
  // refused file shows up.
  size_t live = plat::MemLiveCount();
  for (const Case& c : cases) {
    std::string path = dir.File("X.MEP");
    qztest::WriteFile(path, c.bytes);
    Archive a;
    int r = ArcOpen(path.c_str(), &a);
    EXPECT_EQ(r, c.want == LERR_NONE ? 1 : 0) << c.what;
    EXPECT_EQ(ArcGetLastError(), c.want) << c.what;
    // The path is stored even when the open fails, and closing keeps it too.
    EXPECT_STREQ(a.path, path.c_str()) << c.what;
    if (!r) {
      EXPECT_EQ(a.dirBlock, 0u) << c.what;
      EXPECT_EQ(a.locked, nullptr) << c.what;
    }
    // Closing an archive whose open failed also succeeds, so a caller can close without looking at
    // the open's result.
    EXPECT_EQ(ArcClose(&a), 1);
    EXPECT_EQ(a.dirBlock, 0u);
    EXPECT_STREQ(a.path, path.c_str());
  }
  EXPECT_EQ(plat::MemLiveCount(), live);
  Archive a;
  // A missing file, a file that cannot be opened and a null argument each have an error of their
  // own.
  EXPECT_EQ(ArcOpen(dir.File("NONE.MEP").c_str(), &a), 0);
  EXPECT_EQ(ArcGetLastError(), LERR_NOFILE);
  EXPECT_EQ(ArcOpen(dir.path().c_str(), &a), 0);  // a folder is found, but cannot be opened
  EXPECT_EQ(ArcGetLastError(), LERR_OPEN);
  EXPECT_EQ(ArcOpen("x", nullptr), 0);
  EXPECT_EQ(ArcGetLastError(), LERR_PROGRAM);
  EXPECT_EQ(ArcClose(nullptr), 0);
  EXPECT_EQ(ArcGetLastError(), LERR_PROGRAM);
  // A closed archive is not searched.
  EXPECT_EQ(ArcFind(0, nullptr, 0, "\\", 0, "A", &a, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ArcGetLastError(), LERR_PARAM);
}

TEST(ArcFind, HandPackedNames) {
  const std::string hyou = "\x95\x5C";   // a double-byte character ending in 0x5C
  const std::string fullA = "\x82\x61";  // trail byte 'a'
  OneSet s(HandArchive({
      {true, "\\", 0},
      {true, "\\BG\\", 1},
      {true, "\\BG\\" + hyou + "\\", 2},
      {false, "A.BMP", 1, 5000, 1234, 0x11111111, 0x01D00000},
      {false, hyou + "A.TXT", 1, 6000, 10},
      {false, "B.TXT", 2, 7000, 20},
      {false, fullA + ".TXT", 0, 8000, 30},
      {false, "ROOT.DAT", 0, 9000, 40},
  }));
  struct Case {
    std::string rel;
    int r;
    uint32_t offset;
  };
  // Case and a leading backslash make no difference. A file is found only under its own folder, so
  // ROOT.DAT misses below BG and A.BMP misses at the root.
  const Case cases[] = {
      {"BG\\A.BMP", 1, 5000},
      {"bg\\a.bmp", 1, 5000},
      {"\\Bg\\A.bmp", 1, 5000},
      {"bg\\" + hyou + "a.txt", 1, 6000},  // split at the last real backslash only
      {"bg\\" + hyou + "\\b.txt", 1, 7000},
      {fullA + ".txt", 1, 8000},
      {"\x82\x41.txt", 0, 0},  // trail bytes are not folded
      {"ROOT.DAT", 1, 9000},
      {"\\ROOT.DAT", 1, 9000},
      {"BG\\ROOT.DAT", 0, 0},
      {"A.BMP", 0, 0},
      {"BG\\", 0, 0},               // empty file part
      {"BG\\A.BMP\x80\x80", 0, 0},  // extra bytes summing to 256
      {"NOPE\\A.BMP", 0, 0},
  };
  for (const Case& c : cases) {
    Found f = SetFind(s.set, c.rel);
    EXPECT_EQ(f.r, c.r) << c.rel;
    if (c.r) {
      EXPECT_EQ(f.offset, c.offset) << c.rel;
      EXPECT_EQ(f.path, s.path);
      EXPECT_EQ(f.err, LERR_NONE);
    } else {
      EXPECT_EQ(f.err, LERR_NOTFOUND) << c.rel;
    }
  }
  Found f = SetFind(s.set, "BG\\A.BMP");
  EXPECT_EQ(f.size, 1234u);
  EXPECT_EQ(f.tl, 0x11111111u);
  EXPECT_EQ(f.th, 0x01D00000u);
  // ArcFind directly, with its own upper-casing and hashing.
  uint32_t off = 0;
  // Outputs the caller does not want may be null, even when the file is found.
  EXPECT_EQ(ArcFind(0, nullptr, 0, "\\bg\\", 0, "a.bmp", &s.set->archives[0], &off, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(off, 5000u);
  EXPECT_EQ(s.set->archives[0].locked, nullptr);  // unlocked again between calls
  // A record keeps the name length in one byte, so 255 is the longest name it can describe and 256
  // is refused before it can be compared.
  std::string longName(256, 'A');
  EXPECT_EQ(ArcFind(0, nullptr, 0, "\\", 0, longName.c_str(), &s.set->archives[0], &off, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ArcGetLastError(), LERR_NAMELONG);
  std::string longFolder(256, 'A');
  EXPECT_EQ(ArcFind(0, nullptr, 0, longFolder.c_str(), 0, "A", &s.set->archives[0], &off, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(ArcGetLastError(), LERR_NAMELONG);
}

TEST(ArcFind, RunsThatEndTheDirectory) {
  // "AC" and "BB" share the hash 0x84; ".." hashes like "\" (0x5C).
  struct Layout {
    const char* what;
    std::vector<HandRec> recs;
  };
  // In the first layout the root folder's record ends the directory, in the second the record of
  // BB does. A walk along equal hashes has to stop at that end as well as at a record with another
  // hash.
  const Layout layouts[] = {
      {"folder run last", {{false, "AC", 0, 100, 1}, {false, "BB", 0, 200, 2}, {true, "\\X\\", 1}, {true, "\\", 0}}},
      {"file run last", {{true, "\\X\\", 1}, {true, "\\", 0}, {false, "AC", 0, 100, 1}, {false, "BB", 0, 200, 2}}},
  };
  for (const Layout& l : layouts) {
    OneSet s(HandArchive(l.recs));
    const Found a = SetFind(s.set, "AC"), b = SetFind(s.set, "BB"), c = SetFind(s.set, "CA");
    EXPECT_EQ(a.r, 1) << l.what;
    EXPECT_EQ(a.offset, 100u) << l.what;
    EXPECT_EQ(b.r, 1) << l.what;
    EXPECT_EQ(b.offset, 200u) << l.what;
    EXPECT_EQ(c.r, 0) << l.what;  // same hash: the run is walked to its end
    EXPECT_EQ(c.err, LERR_NOTFOUND) << l.what;
    // Here the folder walk is the one tested: ".." enters the bucket of "\", matches no name there
    // and must end as a miss.
    EXPECT_EQ(ArcFind(0, nullptr, 0, "..", 0, "AC", &s.set->archives[0], nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ArcGetLastError(), LERR_NOTFOUND) << l.what;
  }
}

TEST(ArcFind, DamagedRecordsAreMisses) {
  // The folder record takes bytes 2084 to 2091 and the file record 2092 to 2115, so the directory
  // ends at 2116. The positions below are counted from these.
  auto base = std::vector<HandRec>{{true, "\\", 0}, {false, "A", 0, 10, 1}};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  uint8_t hA = SumUpper("A"), hRoot = SumUpper("\\");
  // 2080 is the last bucket of the file table, just before the directory. 2084 + 8 + 24 - 1 = 2115
  // leaves a single byte for a record, and 2084 + 8 + 2 lands on the folder number of the file
  // record.
  std::vector<Case> cases = {
      {"file bucket past the block", HandArchive(base, {}, {{256 + hA, 0x7FFFFFF0}})},
      {"file bucket inside the header", HandArchive(base, {}, {{256 + hA, 2080}})},
      {"file bucket at the last byte", HandArchive(base, {}, {{256 + hA, 2084 + 8 + 24 - 1}})},
      {"folder bucket past the block", HandArchive(base, {}, {{hRoot, 0xFFFFFFFF}})},
      {"folder bucket into the file record", HandArchive(base, {}, {{hRoot, 2084 + 8 + 2}})},
  };
  // A file record whose name length runs past the directory.
  std::vector<uint8_t> longName = HandArchive(base);
  // The second byte of the file record is its name length. 20 + 200 bytes are claimed where only
  // 24 remain.
  longName[2084 + 8 + 1] = 200;
  cases.push_back({"name length past the block", longName});
  // A folder record cut by the end of the directory.
  std::vector<uint8_t> cut = HandArchive({{false, "A", 0, 10, 1}, {true, "\\", 0}});
  // Byte 24 is the low byte of the directory size, which drops from 32 to 28. The folder record
  // keeps its 4-byte head and loses its name, and the image is cut to the same length so that it
  // still opens.
  cut[24] = static_cast<uint8_t>(24 + 4);  // directory ends before the folder name
  cut.resize(2084 + 24 + 4);
  cases.push_back({"folder record cut short", cut});
  for (const Case& c : cases) {
    // The damage lies in buckets and records, so the open itself must succeed; only the search
    // reports a miss.
    OneSet s(c.bytes);
    Found f = SetFind(s.set, "A");
    EXPECT_EQ(f.r, 0) << c.what;
    EXPECT_EQ(f.err, LERR_NOTFOUND) << c.what;
    std::vector<ArcEntryInfo> list;
    // Listing a damaged directory still returns success, so a caller cannot take that result as
    // proof that each record was read.
    EXPECT_EQ(ArcEntryList(&s.set->archives[0], list), 1) << c.what;
  }
}

TEST(ArcWrite, EveryLayoutReadsBack) {
  const std::string hyou = "\x95\x5C";
  std::vector<ArcWriteFile> files = {
      {"\\", "root.dat", {1, 2, 3}, 0x01D0000012345678ull},
      {"\\bg\\", "a.bmp", std::vector<uint8_t>(1000, 7), 5},
      {"\\bg\\", "b.bmp", {}, 6},
      {"\\bg\\sub\\", "c.bmp", {9, 9}, 7},
      {"\\" + hyou + "\\", hyou + ".txt", {4, 4, 4, 4}, 8},
      {"\\BG\\", "AC", {1}, 9},
      {"\\BG\\", "BB", {2}, 10},  // same hash as AC
  };
  // Many names for many runs.
  for (int i = 0; i < 300; ++i)
    files.push_back({"\\many\\", "f" + std::to_string(i) + ".dat", std::vector<uint8_t>(size_t(i % 7), uint8_t(i)), 0});
  // The layouts vary where the directory stands, the order of runs and records, and the data
  // alignment; a reader must depend on none of them.
  const ArcWriteOptions layouts[] = {
      {false, false, false, 1}, {true, false, false, 1}, {false, true, false, 4},
      {true, true, true, 16},   {false, false, true, 1},
  };
  for (const ArcWriteOptions& opt : layouts) {
    SCOPED_TRACE("after " + std::to_string(opt.dirAfterData) + " desc " + std::to_string(opt.runsDescending) +
                 " files first " + std::to_string(opt.filesFirst));
    std::vector<uint8_t> image;
    std::string why;
    ASSERT_TRUE(ArcBuild(files, opt, image, &why)) << why;
    OneSet s(image);
    for (const ArcWriteFile& f : files) {
      // Each folder begins and ends with a backslash, so the joined path counts from the root and
      // needs no base path.
      std::string rel = f.folder + f.name;
      Found got = SetFind(s.set, rel);
      ASSERT_EQ(got.r, 1) << rel;
      ASSERT_EQ(got.size, f.data.size()) << rel;
      EXPECT_EQ(got.offset % opt.dataAlign, 0u);
      EXPECT_EQ(got.tl, uint32_t(f.filetime));
      EXPECT_EQ(got.th, uint32_t(f.filetime >> 32));
      // The sum is taken in 64 bits so that it cannot wrap, and ASSERT stops here before the
      // comparison below would read past the image.
      ASSERT_LE(uint64_t(got.offset) + got.size, image.size());
      EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), image.begin() + got.offset)) << rel;
    }
    EXPECT_EQ(SetFind(s.set, "bg\\ab").r, 0);
    std::vector<ArcEntryInfo> list;
    ASSERT_EQ(ArcEntryList(&s.set->archives[0], list), 1);
    // All 307 files must be listed: the 7 written out above and the 300 made in the loop,
    // whichever layout was used.
    EXPECT_EQ(list.size(), files.size());
  }
  // Refusals.
  std::vector<uint8_t> image;
  // A folder must begin and end with a backslash, a name may not pass 255 bytes or contain a
  // separator, and two names that differ only in case count as duplicates.
  EXPECT_FALSE(ArcBuild({{"BG\\", "A", {}, 0}}, {}, image));
  EXPECT_FALSE(ArcBuild({{"\\BG", "A", {}, 0}}, {}, image));
  EXPECT_FALSE(ArcBuild({{"\\", std::string(256, 'A'), {}, 0}}, {}, image));
  EXPECT_FALSE(ArcBuild({{"\\", "A", {}, 0}, {"\\", "a", {}, 0}}, {}, image));
  EXPECT_FALSE(ArcBuild({{"\\", "A\\B", {}, 0}}, {}, image));
  EXPECT_TRUE(ArcBuild({{"\\", hyou, {}, 0}}, {}, image));  // trail byte 0x5C is no separator
}

TEST(ArcSet, OpenResults) {
  qztest::TempDir dir;
  std::string a = dir.File("A.MEP"), b = dir.File("B.MEP");
  std::vector<uint8_t> img;
  ASSERT_TRUE(ArcBuild({{"\\", "X", {1}, 0}}, {}, img));
  qztest::WriteFile(a, img);
  qztest::WriteFile(b, img);
  std::string missing = dir.File("C.MEP");
  struct Case {
    std::vector<std::string> paths;
    int n;
    int want;
    bool set;
  };
  // Success is -1. A failure gives the place of the archive that did not open, so a missing second
  // file gives 1 and a missing first one 0. A count of 0 or less also gives 0.
  const Case cases[] = {
      {{a, b}, 2, -1, true}, {{a, missing, b}, 3, 1, false}, {{missing}, 1, 0, false}, {{a}, 0, 0, false},
      {{a}, -1, 0, false},  // never the success value for a failure
  };
  size_t live = plat::MemLiveCount();
  for (const Case& c : cases) {
    std::vector<const char*> p;
    for (const auto& s : c.paths) p.push_back(s.c_str());
    // A value that is not null on purpose: after a failure the check below passes only if the call
    // itself stored null.
    ArcSet* set = reinterpret_cast<ArcSet*>(1);
    EXPECT_EQ(ArcSetOpen(c.n, p.data(), &set), c.want);
    EXPECT_EQ(set != nullptr, c.set);
    if (set) {
      EXPECT_EQ(set->count, c.n);
      EXPECT_STREQ(set->basePath, "\\");
      EXPECT_EQ(SetFind(set, "x").r, 1);
      ArcSetClose(set);
      ArcSetFree(set);
    }
  }
  const char* one[] = {a.c_str()};
  EXPECT_EQ(ArcSetOpen(1, one, nullptr), 0);
  // In the case with the missing second file the first archive was already open, so this also
  // shows that it was released again.
  EXPECT_EQ(plat::MemLiveCount(), live);
}

TEST(ArcSet, BasePathAndSearchOrder) {
  qztest::TempDir dir;
  std::string a = dir.File("A.MEP"), b = dir.File("B.MEP");
  std::vector<uint8_t> img;
  // Both archives hold \BG\X, but Z is only in the second, so the path returned tells which
  // archive answered.
  ASSERT_TRUE(ArcBuild({{"\\BG\\", "X", {1}, 0}, {"\\BG\\SUB\\", "Y", {2}, 0}}, {}, img));
  qztest::WriteFile(a, img);
  ASSERT_TRUE(ArcBuild({{"\\BG\\", "X", {3, 3}, 0}, {"\\BG\\", "Z", {4}, 0}}, {}, img));
  qztest::WriteFile(b, img);
  const char* paths[] = {a.c_str(), b.c_str()};
  ArcSet* set = nullptr;
  ASSERT_EQ(ArcSetOpen(2, paths, &set), -1);
  EXPECT_EQ(SetFind(set, "BG\\X").path, a);  // the first archive wins
  EXPECT_EQ(SetFind(set, "BG\\Z").path, b);

  struct Step {
    const char* path;
    int r;
    const char* base;
  };
  // A path without a leading backslash is added to the current base, one with it replaces the
  // base, and an empty one is refused and leaves the base alone. The letters keep the case they
  // were given in.
  const Step steps[] = {
      {"bg", 1, "\\bg\\"},
      {"SUB", 1, "\\bg\\SUB\\"},
      {"\\BG", 1, "\\BG\\"},
      {"", 0, "\\BG\\"},
  };
  for (const Step& st : steps) {
    EXPECT_EQ(ArcSetBasePath(set, st.path), st.r) << st.path;
    EXPECT_STREQ(set->basePath, st.base) << st.path;
  }
  EXPECT_EQ(SetFind(set, "x").r, 1);
  EXPECT_EQ(SetFind(set, "sub\\y").r, 1);
  EXPECT_EQ(SetFind(set, "\\bg\\sub\\y").r, 1);
  // The base is "\BG\" here, so the added path would come to 4 + 509 = 513 bytes. Both refusals
  // must leave the old base in place.
  std::string big(509, 'A');
  EXPECT_EQ(ArcSetBasePath(set, big.c_str()), 0);  // appended it would pass 510 bytes
  EXPECT_EQ(ArcSetBasePath(set, std::string(510, 'A').c_str()), 0);
  EXPECT_STREQ(set->basePath, "\\BG\\");
  // The leading backslash makes this a replacement: 1 + 507 bytes and the closing backslash make
  // 509, which still fits.
  std::string big2 = "\\" + std::string(507, 'A');
  EXPECT_EQ(ArcSetBasePath(set, big2.c_str()), 1);
  EXPECT_EQ(std::strlen(set->basePath), 509u);
  // The base path and the folder part together reach 512 bytes.
  Found f = SetFind(set, "BB\\X");
  // 509 bytes of base and 3 of "BB\" make the 512 that is too long.
  EXPECT_EQ(f.r, 0);
  EXPECT_EQ(f.err, LERR_NAMELONG);
  EXPECT_EQ(SetFind(set, std::string(512, 'A')).err, LERR_NAMELONG);
  // A closed archive in the set ends the search with its error.
  ASSERT_EQ(ArcSetBasePath(set, "\\"), 1);
  // Z lies in the second archive, which is still open, yet the search does not get that far. The
  // base was set back to the root first, or the long one would give the length error instead.
  ArcClose(&set->archives[0]);
  f = SetFind(set, "BG\\Z");
  EXPECT_EQ(f.r, 0);
  EXPECT_EQ(f.err, LERR_PARAM);
  ArcSetClose(set);
  ArcSetFree(set);
  // A null set and a set without archives give the same error, and neither counts as an ordinary
  // miss.
  EXPECT_EQ(SetFind(nullptr, "X").err, LERR_PROGRAM);
  ArcSet* empty = ArcSetAlloc(0);
  EXPECT_EQ(SetFind(empty, "X").err, LERR_PROGRAM);
  ArcSetFree(empty);
}

TEST(ArcFileFind, LooseFolderThenUpdateSetThenSet) {
  qztest::TempDir dir;
  plat::DriveSet('C', dir.path());
  plat::FolderCreate("C:\\DATA");
  plat::FolderCreate("C:\\DATA\\BG");
  std::vector<uint8_t> img;
  ASSERT_TRUE(ArcBuild({{"\\BG\\", "A.BMP", {1, 1, 1}, 0x0000000500000006ull}, {"\\BG\\", "B.BMP", {2}, 0}}, {}, img));
  qztest::WriteFile(dir.File("MAIN.MEP"), img);
  ASSERT_TRUE(ArcBuild({{"\\BG\\", "B.BMP", {3, 3}, 0}}, {}, img));
  qztest::WriteFile(dir.File("UPD.MEP"), img);
  const char* mainPath[] = {"C:\\MAIN.MEP"};
  ArcSet* set = nullptr;
  ASSERT_EQ(ArcSetOpen(1, mainPath, &set), -1);

  // Gathers one search as SetFind does. The result is 1 for a file in an archive, 2 for a loose
  // file and 0 for a miss.
  auto find = [&](const char* rel, ArcSet* s, const char* loose, bool time = true) {
    Found f{};
    char out[512] = {};
    f.r = ArcFileFind(out, &f.offset, &f.size, time ? &f.tl : nullptr, time ? &f.th : nullptr, rel, s, loose);
    f.err = ArcGetLastError();
    f.path = out;
    return f;
  };
  // From the archive while no loose file exists.
  Found f = find("BG\\A.BMP", set, "C:\\DATA\\");
  EXPECT_EQ(f.r, 1);
  EXPECT_EQ(f.path, "C:\\MAIN.MEP");
  EXPECT_EQ(f.size, 3u);
  // The 64-bit time 0x0000000500000006 comes back in two halves, low 6 and high 5.
  EXPECT_EQ(f.tl, 6u);
  EXPECT_EQ(f.th, 5u);
  // A loose file comes first.
  qztest::WriteFile(dir.path() + "/DATA/BG/A.BMP", std::string(17, 'x'));
  // The loose file has 17 bytes and the packed one 3, so the size also shows which was taken.
  f = find("BG\\A.BMP", set, "C:\\DATA\\");
  EXPECT_EQ(f.r, 2);
  EXPECT_EQ(f.path, "C:\\DATA\\BG\\A.BMP");
  EXPECT_EQ(f.offset, 0u);
  EXPECT_EQ(f.size, 17u);
  uint64_t ft = 0;
  // The expected time is read from the file itself, as it depends on when the test runs.
  ASSERT_EQ(FileGetWriteTime("C:\\DATA\\BG\\A.BMP", &ft), 1);
  EXPECT_EQ(f.tl, uint32_t(ft));
  EXPECT_EQ(f.th, uint32_t(ft >> 32));
  EXPECT_EQ(find("bg\\a.bmp", set, "C:\\DATA").r, 2);  // folder without a trailing backslash
  EXPECT_EQ(find("BG\\A.BMP", set, nullptr).r, 1);
  EXPECT_EQ(find("BG\\A.BMP", set, "").r, 1);
  // Without a set, a relative path still gets its separator.
  f = find("BG\\A.BMP", nullptr, "C:\\DATA\\");
  EXPECT_EQ(f.r, 2);
  EXPECT_EQ(f.path, "C:\\DATA\\BG\\A.BMP");
  // The update set comes before the set, under the set's base path.
  ASSERT_EQ(ArcPatchSetOpen(1, std::vector<const char*>{"C:\\UPD.MEP"}.data()), -1);
  // B.BMP has 2 bytes in UPD.MEP and 1 in MAIN.MEP, so a size of 2 confirms the path. No loose
  // B.BMP exists to come before them.
  f = find("BG\\B.BMP", set, "C:\\DATA\\");
  EXPECT_EQ(f.r, 1);
  EXPECT_EQ(f.path, "C:\\UPD.MEP");
  EXPECT_EQ(f.size, 2u);
  ASSERT_EQ(ArcSetBasePath(set, "BG"), 1);
  f = find("B.BMP", set, nullptr);
  EXPECT_EQ(f.path, "C:\\UPD.MEP");
  // Without the update set the same search falls back to the main archive.
  ArcPatchSetRelease();
  f = find("B.BMP", set, nullptr);
  EXPECT_EQ(f.path, "C:\\MAIN.MEP");
  // Misses and long names.
  f = find("NONE.BMP", set, "C:\\DATA\\");
  EXPECT_EQ(f.r, 0);
  EXPECT_EQ(f.err, LERR_NOTFOUND);
  EXPECT_EQ(find("X", nullptr, nullptr).err, LERR_NOTFOUND);
  EXPECT_EQ(find(std::string(508, 'A').c_str(), set, nullptr).err, LERR_NAMELONG);  // with the base "\BG\"
  f = find(std::string(500, 'A').c_str(), set, "C:\\DATA\\");                       // with the loose folder
  EXPECT_EQ(f.err, LERR_NAMELONG);
  // 4 bytes of base and 500 of name are 504, which fits, so without the loose folder the same name
  // is an ordinary miss.
  EXPECT_EQ(find(std::string(500, 'A').c_str(), set, nullptr).err, LERR_NOTFOUND);
  // An update set with a closed archive is a miss there, not an error.
  ArcSet* broken = ArcSetAlloc(1);
  // The set has room for one archive, but none was opened in it. In a main set this would end the
  // search with LERR_PARAM.
  ArcPatchSetInstall(broken);
  f = find("B.BMP", set, nullptr);
  EXPECT_EQ(f.r, 1);
  EXPECT_EQ(find("Q.BMP", set, nullptr).err, LERR_NOTFOUND);
  // Uninstalled before it is freed, so that no search can reach the freed set.
  ArcPatchSetRelease();
  ArcSetFree(broken);
  ArcSetClose(set);
  ArcSetFree(set);
  plat::DriveSet('C', "");
}

TEST(ArcData, ReferenceCountedStream) {
  qztest::TempDir dir;
  std::vector<uint8_t> img;
  ASSERT_TRUE(ArcBuild({{"\\", "X", {1}, 0}}, {}, img));
  OneSet s(img);
  Archive* a = &s.set->archives[0];
  EXPECT_EQ(ArcIsDataOpen(a), 0);
  // The second open returns the same stream and only raises the count, so it takes two closes
  // before the stream is gone.
  EXPECT_EQ(ArcDataOpen(a), 1);
  FILE* first = a->dataFile;
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(ArcDataOpen(a), 1);
  EXPECT_EQ(a->dataFile, first);
  EXPECT_EQ(ArcDataClose(a), 1);
  EXPECT_EQ(ArcIsDataOpen(a), 1);
  EXPECT_EQ(ArcDataClose(a), 1);
  EXPECT_EQ(ArcIsDataOpen(a), 0);
  EXPECT_EQ(a->dataFile, nullptr);
  // A count below zero is treated as closed: the next open starts again at 1, not at -2.
  a->dataOpenCount = -3;
  EXPECT_EQ(ArcDataOpen(a), 1);
  EXPECT_EQ(a->dataOpenCount, 1);
  // Closing the archive also closes a data stream that is still counted as open.
  EXPECT_EQ(ArcClose(a), 1);
  EXPECT_EQ(a->dataFile, nullptr);
  // The stream is opened by the stored path, so changing the path makes the open fail; the count
  // must then stay at closed.
  std::strcpy(a->path, "/nonexistent/none.mep");
  EXPECT_EQ(ArcDataOpen(a), 0);
  EXPECT_EQ(ArcGetLastError(), LERR_OPEN);
  EXPECT_EQ(ArcIsDataOpen(a), 0);
}

}  // namespace
