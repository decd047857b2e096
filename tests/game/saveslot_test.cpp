// Slot save files: golden files written here from the byte layout and read
// back, the writer's image compared with them, and a table of damaged files
// each refused at its own site.
#include "game/save/saveslot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/globalmem.h"
#include "exec/exstate.h"
#include "exec/sysdata.h"
#include "platform/memory.h"
#include "support/testutil.h"

namespace game {
namespace {

// ---- a writer built from the layout, independent of the program's ----------

void W32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  // Writing past the end grows the vector first, and resize fills any gap with zeros. The bytes go
  // out low first, so the result is little-endian on any host: 0x11223344 is stored as 44 33 22
  // 11.
  if (f.size() < at + 4) f.resize(at + 4);
  for (int k = 0; k < 4; ++k) f[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
// Writing at the current size makes W32 grow the file by exactly four bytes.
void Append32(std::vector<uint8_t>& f, uint32_t v) { W32(f, f.size(), v); }
// One 12-byte MessageCharRec.
void AppendRec(std::vector<uint8_t>& f, uint16_t code, uint8_t size, uint32_t attr, int16_t x, uint16_t y) {
  // The record is spelled out byte by byte, so neither struct padding nor host byte order can leak
  // into the golden file. Byte 3 is a filler that stays 0; code, attr, x and y are little-endian.
  const uint8_t r[12] = {static_cast<uint8_t>(code),
                         static_cast<uint8_t>(code >> 8),
                         size,
                         0,
                         static_cast<uint8_t>(attr),
                         static_cast<uint8_t>(attr >> 8),
                         static_cast<uint8_t>(attr >> 16),
                         static_cast<uint8_t>(attr >> 24),
                         static_cast<uint8_t>(x),
                         static_cast<uint8_t>(x >> 8),
                         static_cast<uint8_t>(y),
                         static_cast<uint8_t>(y >> 8)};
  f.insert(f.end(), r, r + 12);
}
// Adds `words` little-endian 32-bit words starting at byte `from`, wrapping modulo 2^32. The
// caller must make sure that from + 4 * words bytes exist, since nothing is checked here.
uint32_t Sum(const std::vector<uint8_t>& f, size_t from, size_t words) {
  uint32_t s = 0;
  for (size_t i = 0; i < words; ++i)
    s += f[from + 4 * i] | f[from + 4 * i + 1] << 8 | f[from + 4 * i + 2] << 16 |
         static_cast<uint32_t>(f[from + 4 * i + 3]) << 24;
  // The top byte of each word is cast before its shift because a byte of 0x80 or more would
  // otherwise land in the sign bit of an int.
  return s;
}

// The file with the positions of its two variable blocks, so that tests can damage a count without
// working out the offsets again.
struct Golden {
  std::vector<uint8_t> file;
  size_t textAt = 0, backlogAt = 0;
};

// A body for slot 7 with a one-frame stack, two text records and a backlog
// of two entries (the first with a voice region and a name).
Golden GoldenFile() {
  Golden g;
  std::vector<uint8_t>& f = g.file;
  // The fixed body is 46412 bytes: 11602 summed words (46408 bytes) and then the sum itself.
  // Everything not set below stays zero, including bytes 20 to 31 after the signature.
  f.assign(46412, 0);
  const char sig[] = "CORAL_QUIZ Save 1.1\x1A";
  // Copies 20 bytes, the 19 characters and the 0x1A, but not the literal's NUL.
  std::memcpy(f.data(), sig, 20);
  W32(f, 32, 7);
  W32(f, 36, 0x11223344);     // a common-area word
  // The stack block is a 12-byte header (size, top, maxDepth) followed by frames of 308 bytes.
  // Nine frames, numbered 0 to 8, give 12 + 9 * 308 = 2784.
  W32(f, 8228, 2784);         // stack size
  W32(f, 8232, 0);            // top
  W32(f, 8236, 8);            // maxDepth
  W32(f, 8228 + 12 + 4, 42);  // frame 0 pc
  // The name starts 52 bytes into the frame; the zeroed body supplies its NUL.
  std::memcpy(f.data() + 8228 + 12 + 52, "MAIN", 4);
  W32(f, 45476, 0x27);        // flags: shown, geometry, text, backlog
  W32(f, 45480, 10);          // text area left
  W32(f, 45528, 0x00FFFFFF);  // text colour
  W32(f, 46336, 3);           // effect kind
  // The blocks are appended right behind the body, so the text block starts at 46412. Its count
  // and two 12-byte records take 28 bytes, which puts the backlog at 46440.
  g.textAt = f.size();
  Append32(f, 2);
  AppendRec(f, 0x82A0, 0, 0x10000000, 0, 0);
  AppendRec(f, 0x82A2, 20, 0x11000000 | 0xFF, 16, 0);
  g.backlogAt = f.size();
  Append32(f, 2);
  // An entry is a record count with its records, a region count with its regions, and a name count
  // with its records. All three counts are present even when zero, as in the second entry.
  Append32(f, 1);
  AppendRec(f, 'a', 0, 0, 0, 0);
  Append32(f, 1);
  // The region is 80 bytes: left, top, right and bottom as four words, then a 64-byte name padded
  // with zeros.
  for (uint32_t v : {1u, 2u, 30u, 40u}) Append32(f, v);
  const char voice[64] = "V001";
  f.insert(f.end(), voice, voice + 64);
  Append32(f, 1);
  AppendRec(f, 'N', 0, 0, 0, 0);
  Append32(f, 2);
  AppendRec(f, 'b', 0, 0, 0, 0);
  AppendRec(f, 'c', 0, 0, 8, 0);
  Append32(f, 0);
  Append32(f, 0);
  // The two offsets lie inside the summed range, so they must be filled in before the sum is
  // taken. The sum comes last and doesn't cover itself.
  W32(f, 45616, static_cast<uint32_t>(g.textAt));
  W32(f, 45620, static_cast<uint32_t>(g.backlogAt));
  W32(f, 46408, Sum(f, 0, 11602));
  return g;
}

TEST(SaveSlotFile, AGoldenFileReadsBackFieldByField) {
  const Golden g = GoldenFile();
  ASSERT_EQ(SlotBodyCheck(g.file), 0);
  // The stack check gets only a pointer to the stack block, so it works on its own, apart from the
  // body's sum.
  EXPECT_TRUE(SlotStackCheck(g.file.data() + kBodyStack));
  SlotBlocks b;
  ASSERT_EQ(SlotBlocksRead(g.file, true, b), 0);
  ASSERT_TRUE(b.text);
  ASSERT_EQ(b.textRecs.size(), 24u);
  // The records are kept as raw file bytes. Byte 0 is the low half of code 0x82A0, and byte 14 is
  // the size of the second record (12 + 2).
  EXPECT_EQ(b.textRecs[0], 0xA0);
  EXPECT_EQ(b.textRecs[14], 20);
  ASSERT_TRUE(b.backlog);
  ASSERT_EQ(b.entries.size(), 2u);
  EXPECT_EQ(b.entries[0].chars.size(), 12u);
  EXPECT_EQ(b.entries[0].regionCount, 1);
  // Byte 8 of the region is the low byte of its third word, the right edge; the name follows the
  // four words at byte 16.
  EXPECT_EQ(b.entries[0].region[8], 30);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.entries[0].region.data() + 16), "V001");
  EXPECT_EQ(b.entries[0].names.size(), 12u);
  EXPECT_EQ(b.entries[1].chars.size(), 24u);
  EXPECT_EQ(b.entries[1].regionCount, 0);
  EXPECT_TRUE(b.entries[1].names.empty());
  // Without a character log the text records are not read.
  ASSERT_EQ(SlotBlocksRead(g.file, false, b), 0);
  // The same SlotBlocks is used for both reads, so this also shows that the flag from the first
  // read doesn't linger.
  EXPECT_FALSE(b.text);
}

TEST(SaveSlotFile, TheWritersImageIsTheGoldenFile) {
  // The body is taken from the golden file and the fields the writer must produce are wiped, so
  // they can match again only if the writer fills them in.
  Golden g = GoldenFile();
  SaveBody body{};
  std::memcpy(body.data(), g.file.data(), kSaveBodySize);
  // The writer sets signature, slot, offsets and sum itself.
  std::memset(body.data(), 0, 36);
  // Eight bytes cover both offsets, text and backlog, which are neighbouring words.
  std::memset(body.data() + kBodyTextOffset, 0, 8);
  std::memset(body.data() + kBodySum, 0, 4);
  BacklogRing ring;
  auto block = [](std::span<const uint8_t> bytes) {
    // The writer takes its records from memory handles, so each run of golden bytes is copied into
    // a block of its own. The caller owns the handle, and the loop at the end of the test releases
    // it.
    plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, bytes.size());
    std::memcpy(plat::MemLock(h), bytes.data(), bytes.size());
    plat::MemUnlock(h);
    return h;
  };
  // Positions from here: 8 skips the entry total and the first record count, 12 is one record, 4 a
  // count and 80 a region. The name record is therefore at 108 and the second entry's records are
  // at 124.
  const uint8_t* bl = g.file.data() + g.backlogAt;
  // The ring starts at entry 40: the oldest entry is written first; an entry
  // recorded after the save point (no saved flag) is left out.
  ring.next = 40;
  BacklogEntry& e0 = ring.entries[40];
  e0.flags = BLE_SAVED;
  e0.charCount = 1;
  e0.chars = block({bl + 8, 12});
  e0.regionCount = 1;
  e0.region.rect = {1, 2, 30, 40};
  // Five bytes include the NUL. The image is compared byte for byte, so the rest of the name has
  // to be zero as well.
  std::memcpy(e0.region.name.data(), "V001", 5);
  e0.nameCount = 1;
  e0.nameChars = block({bl + 8 + 12 + 4 + 80 + 4, 12});
  BacklogEntry& late = ring.entries[41];
  late.charCount = 1;
  late.chars = block({bl + 8, 12});
  // Index 2 comes after 40 only by wrapping round the end of the ring, so this entry checks that
  // the writer follows ring order and not index order.
  BacklogEntry& e1 = ring.entries[2];
  e1.flags = BLE_SAVED;
  e1.charCount = 2;
  e1.chars = block({bl + 8 + 12 + 4 + 80 + 4 + 12 + 4, 24});
  std::vector<uint8_t> image;
  // The span skips the text block's count word and passes just the two records, 24 bytes; the
  // writer has to put the count in front itself.
  ASSERT_EQ(SlotFileImage(body, 7, {g.file.data() + g.textAt + 4, 24}, ring, image), 0);
  EXPECT_EQ(image, g.file);
  for (BacklogEntry& e : ring.entries) {
    base::GlobalFreeAll(e.chars);
    base::GlobalFreeAll(e.nameChars);
  }
}

TEST(SaveSlotFile, SignatureAndPlayTime) {
  uint8_t sig[32];
  SaveSignatureMake(sizeof sig, sig);
  // Comparing 21 bytes takes in the zero after the 0x1A.
  EXPECT_EQ(std::memcmp(sig, "CORAL_QUIZ Save 1.1\x1A\0", 21), 0);
  uint8_t small[8];
  SaveSignatureMake(sizeof small, small);
  // In a small buffer the text is cut to leave room for the 0x1A and the NUL: 6 + 1 + 1 = 8 bytes.
  EXPECT_EQ(std::memcmp(small, "CORAL_\x1A\0", 8), 0);
  SaveSummary s{};
  // 3723456 ms is 1 h (3600000), 2 min (120000) and 3 s, with 456 ms over. The ms field keeps the
  // whole total, not that remainder; three bytes are enough to compare because the total is below
  // 2^24.
  SummaryPlayTimeSet(s, 3723456);
  EXPECT_EQ(s[kSumHours], 1);
  EXPECT_EQ(s[kSumMinutes], 2);
  EXPECT_EQ(s[kSumSeconds], 3);
  EXPECT_EQ(s[kSumMs] | s[kSumMs + 1] << 8 | s[kSumMs + 2] << 16, 3723456);
}

// Each damage and the site that refuses it.
TEST(SaveSlotFile, DamagedFilesAreRefusedAtTheirSite) {
  const Golden g = GoldenFile();
  // The sum covers the body only. Damage inside the body needs a new sum to get past the sum
  // check, while damage in the blocks behind it doesn't.
  auto resum = [](std::vector<uint8_t>& f) { W32(f, 46408, Sum(f, 0, 11602)); };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    // A site of 0 means the check passes. Damage confined to the blocks has bodySite 0, since the
    // body check doesn't look at them.
    int32_t bodySite, blockSite;
  };
  const size_t t = g.textAt, b = g.backlogAt;
  // Each position is the count word that opens its part: e0 and e1 the record counts of the two
  // entries, region the region count, name the name count.
  const size_t e0 = b + 4, region = e0 + 4 + 12, name = region + 4 + 80, e1 = name + 4 + 12;
  // Counts are damaged in two ways. One above the bound is refused at the count, before records
  // are read; 1000 is within the bound but longer than the file, so it fails at the records. An
  // entry total of 3 fails at the third entry's count, where the file has ended. The other version
  // is refused by its signature although its sum is wrong too.
  const Case cases[] = {
      {"short body", [](auto& f) { f.resize(46411); }, kSiteRead, kSiteRead},
      {"other version", [](auto& f) { f[18] = '2'; }, kSiteSignature, 0},
      {"last byte of the body", [](auto& f) { f[46411] ^= 1; }, kSiteBodySum, 0},
      {"slot number 30",
       [&](auto& f) {
         W32(f, 32, 30);
         resum(f);
       },
       kSiteBodySlot, 0},
      {"slot number -1",
       [&](auto& f) {
         W32(f, 32, 0xFFFFFFFF);
         resum(f);
       },
       kSiteBodySlot, 0},
      {"text offset past the end",
       [&](auto& f) {
         W32(f, 45616, 1u << 30);
         resum(f);
       },
       0, kSiteRestoreTextSeek},
      {"text count past the end", [&](auto& f) { W32(f, t, 1000); }, 0, kSiteRestoreTextRecs},
      {"text count above the bound", [&](auto& f) { W32(f, t, kTextRecordMax + 1); }, 0, kSiteRestoreTextCount},
      {"text count cut off",
       [&](auto& f) {
         // Only two bytes are left at this offset, too few for the four-byte count.
         W32(f, 45616, static_cast<uint32_t>(f.size() - 2));
         resum(f);
       },
       0, kSiteRestoreTextCount},
      {"backlog offset past the end",
       [&](auto& f) {
         W32(f, 45620, 0xFFFFFFF0);
         resum(f);
       },
       0, kSiteRestoreBacklogSeek},
      {"46 entries", [&](auto& f) { W32(f, b, 46); }, 0, kSiteRestoreBacklogCount},
      {"entry count past the end", [&](auto& f) { W32(f, b, 3); }, 0, kSiteRestoreEntryCount},
      {"n above the bound", [&](auto& f) { W32(f, e0, kBacklogRecordMax + 1); }, 0, kSiteRestoreEntryCount},
      {"n past the end", [&](auto& f) { W32(f, e0, 1000); }, 0, kSiteRestoreEntryRecs},
      {"two regions", [&](auto& f) { W32(f, region, 2); }, 0, kSiteRestoreRegionCount},
      {"m past the end", [&](auto& f) { W32(f, name, 1000); }, 0, kSiteRestoreNames},
      {"m above the bound", [&](auto& f) { W32(f, name, kBacklogRecordMax + 1); }, 0, kSiteRestoreNameCount},
      {"region cut off", [&](auto& f) { f.resize(region + 4 + 40); }, 0, kSiteRestoreRegions},
      {"second entry cut off", [&](auto& f) { f.resize(e1 + 4 + 20); }, 0, kSiteRestoreEntryRecs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy, so the damage doesn't pile up.
    std::vector<uint8_t> f = g.file;
    c.damage(f);
    EXPECT_EQ(SlotBodyCheck(f), c.bodySite);
    SlotBlocks blocks;
    // The blocks are read when the body passes or when the case names a block site, as the short
    // body does. For the other cases refused at the body, the 0 in blockSite is a placeholder and
    // isn't tested.
    if (c.bodySite == 0 || c.blockSite) {
      EXPECT_EQ(SlotBlocksRead(f, true, blocks), c.blockSite);
    }
  }
}

// The summary as the save and load screen lists it, decoded from its bytes.
TEST(SaveSlotFile, TheSummaryReadsBackFieldByField) {
  std::vector<uint8_t> sum(168, 0);
  W32(sum, 0, 1);
  W32(sum, 4, 2);
  W32(sum, 8, 0x17);
  std::memset(sum.data() + 20, 'T', 128);  // a title without its NUL
  W32(sum, 148, 101);
  W32(sum, 152, 2);
  W32(sum, 156, 3);
  // 101 h 2 min 3.456 s in milliseconds, so hours run past 99 and the total needs more than three
  // bytes.
  W32(sum, 160, 363723456);
  SaveSummaryInfo info;
  ASSERT_TRUE(SaveSummaryRead(sum, info));
  EXPECT_EQ(info.messageStyle, 2u);
  EXPECT_EQ(info.actionMask, 0x17u);
  EXPECT_EQ(std::string(info.title), std::string(127, 'T')) << "cut, with its NUL";
  EXPECT_EQ(info.playHours, 101u);
  EXPECT_EQ(info.playMinutes, 2u);
  EXPECT_EQ(info.playSeconds, 3u);
  EXPECT_EQ(info.playMs, 363723456u);
  // Five bytes include the NUL. The old T bytes remain behind it, so the title must stop at the
  // first NUL.
  std::memcpy(sum.data() + 20, "\x83\x5C\x83\x93", 5);
  ASSERT_TRUE(SaveSummaryRead(sum, info));
  EXPECT_STREQ(info.title, "\x83\x5C\x83\x93");
  // One byte short of the 168 is refused, and info, still filled from the read before, must come
  // back cleared.
  sum.resize(167);
  EXPECT_FALSE(SaveSummaryRead(sum, info));
  EXPECT_EQ(info.title[0], 0);
  EXPECT_EQ(info.playHours, 0u);
}

// A slot file's end: the body and the blocks, whatever follows them.
TEST(SaveSlotFile, TheBlocksEndWhereTheFileEnds) {
  Golden g = GoldenFile();
  SlotBlocks b;
  ASSERT_EQ(SlotBlocksRead(g.file, true, b), 0);
  EXPECT_EQ(b.end, g.file.size());
  // 168 bytes, the size of a summary, are added behind the blocks. The reported end must stay
  // where the backlog stops, even when the text block is skipped.
  g.file.resize(g.file.size() + 168, 0xEE);
  ASSERT_EQ(SlotBlocksRead(g.file, false, b), 0);
  EXPECT_EQ(b.end, g.file.size() - 168);
  EXPECT_LE(g.file.size(), kSlotFileMax);
}

TEST(SaveSlotFile, StackChecksBeforeAnyReload) {
  const Golden g = GoldenFile();
  const struct {
    // The size must be exactly 2784 and maxDepth exactly 8. The top may be 0xFFFFFFFF (-1) or go
    // up to 8, the last frame; 9 and -2 are refused.
    size_t at;
    uint32_t v;
    bool ok;
  } cases[] = {{8228, 2783, false},       {8236, 7, false},         {8232, 9, false},
               {8232, 0xFFFFFFFE, false}, {8232, 0xFFFFFFFF, true}, {8232, 8, true}};
  for (const auto& c : cases) {
    std::vector<uint8_t> f = g.file;
    W32(f, c.at, c.v);
    EXPECT_EQ(SlotStackCheck(f.data() + kBodyStack), c.ok) << c.at << " " << c.v;
  }
  std::vector<uint8_t> f = g.file;
  // The 256 bytes fill the name field right to the end of the 308-byte frame, so a NUL can't be
  // found inside it.
  std::memset(f.data() + 8228 + 12 + 52, 'A', 256);  // a name with no NUL
  EXPECT_FALSE(SlotStackCheck(f.data() + kBodyStack));
}

#ifdef QZTOOL_PATH

// The system save file with slot 7 used: its summary and sums.
std::vector<uint8_t> SysFile(bool goodSummarySum = true) {
  exec::SysDataLayout l;
  // EXPECT is used because the ASSERT macros return without a value and can't stand in a function
  // that returns a vector.
  EXPECT_TRUE(exec::SysDataLayoutMake(2048, 2048, 256, 0, 30, 168, l));
  std::vector<uint8_t> area(l.size, 0);
  uint8_t* slot = area.data() + l.offS + 7 * l.SlotSize();
  std::vector<uint8_t> sum(168, 0);
  W32(sum, 0, 1);
  W32(sum, 4, 1);
  W32(sum, 8, 0x17);
  std::memcpy(sum.data() + 20, "T", 1);
  W32(sum, 148, 1);
  W32(sum, 152, 2);
  W32(sum, 156, 3);
  W32(sum, 160, 3723456);
  // The summary ends with a sum over its first 41 words (164 bytes).
  W32(sum, 164, Sum(sum, 0, 41) + (goodSummarySum ? 0 : 1));
  slot[0] = 1;
  slot[2] = 0xEA;  // 2026
  slot[3] = 0x07;
  slot[4] = 12;
  slot[5] = 18;
  std::memcpy(slot + 16, sum.data(), 168);
  std::vector<uint8_t> payloadSum;
  // The slot's own sum covers all 42 words, including the summary's sum, and is taken after it.
  // With goodSummarySum false this outer sum still matches, so just the inner one is wrong.
  W32(payloadSum, 0, Sum(sum, 0, 42));
  std::memcpy(slot + 12, payloadSum.data(), 4);
  return exec::SysDataImage(l, area.data());
}

TEST(QztoolSlot, DumpOfAGoldenFile) {
  qztest::TempDir dir;
  qztest::WriteFile(dir.File("S.SAV"), GoldenFile().file);
  qztest::WriteFile(dir.File("COQZ.SAV"), SysFile());
  const qztest::ToolOut o = qztest::Tool(dir, "slot dump --sav COQZ.SAV S.SAV");
  ASSERT_EQ(o.status, 0);
  // The newlines on both sides make this match a whole line, so "flags 39" can't be found inside a
  // longer one. The first line of the output has no newline before it and is checked by the prefix
  // test instead.
  auto has = [&](const std::string& line) { EXPECT_NE(o.text.find("\n" + line + "\n"), std::string::npos) << line; };
  EXPECT_EQ(o.text.rfind("SaveSignature 434f52414c5f5155495a205361766520312e311a000000000000000000000000\n"
                         "slotNumber 7\ncommonArea 44332211",
                         0),
            0u);
  has("ScnStack.size 2784");
  has("ScnStack.top 0");
  has("ScnStack.frame[0].pc 42");
  // The top is 0, so frame 0 is the only one dumped.
  EXPECT_EQ(o.text.find("ScnStack.frame[1]"), std::string::npos);
  has("ExState.TextSelectReturn 0");
  has("flags 39");
  has("textArea.left 10");
  has("textColor 16777215");
  has("EffectKind 3");
  const std::string blocks =
      "TextRecords 2\n"
      "TextRecords[0] 33440 0 0 268435456 0 0\n"
      "TextRecords[1] 33442 20 0 285212927 16 0\n"
      "Backlog 2\n"
      "BacklogEntry[0].charCount 1\n"
      "BacklogEntry[0].char[0] 97 0 0 0 0 0\n"
      "BacklogEntry[0].regionCount 1\n"
      "BacklogEntry[0].region.left 1\n"
      "BacklogEntry[0].region.top 2\n"
      "BacklogEntry[0].region.right 30\n"
      "BacklogEntry[0].region.bottom 40\n"
      "BacklogEntry[0].region.name 56303031" +
      std::string(120, '0') +
      "\n"
      "BacklogEntry[0].nameCount 1\n"
      "BacklogEntry[0].nameChar[0] 78 0 0 0 0 0\n"
      "BacklogEntry[1].charCount 2\n"
      "BacklogEntry[1].char[0] 98 0 0 0 0 0\n"
      "BacklogEntry[1].char[1] 99 0 0 0 8 0\n"
      "BacklogEntry[1].regionCount 0\n"
      "BacklogEntry[1].nameCount 0\n"
      "slot[7].magic 1\n"
      "slot[7].year 2026\n";
  EXPECT_NE(o.text.find(blocks), std::string::npos);
  // The index lines end at the slot's sum; the summary's lines follow.
  EXPECT_EQ(o.text.find("payload"), std::string::npos);
  const size_t sum = o.text.find("\nslot[7].sum ");
  ASSERT_NE(sum, std::string::npos);
  // sum + 1 steps over the newline that opens the sum line, so the search finds the one that ends
  // it; the summary must start right there.
  EXPECT_EQ(o.text.find("\nSaveSummary.SlotMagic 1\n"), o.text.find('\n', sum + 1));
  has("SaveSummary.ActionMask 23");
  has("SaveSummary.playMs 3723456");
  // The summary's own sum closes the dump.
  const size_t last = o.text.rfind("\nSaveSummary.sum ");
  ASSERT_NE(last, std::string::npos);
  // The newline that ends this line is the last character of the output.
  EXPECT_EQ(o.text.find('\n', last + 1), o.text.size() - 1);
}

TEST(QztoolSlot, Refusals) {
  qztest::TempDir dir;
  const Golden g = GoldenFile();
  qztest::WriteFile(dir.File("COQZ.SAV"), SysFile());
  qztest::WriteFile(dir.File("BADSUM.SAV"), SysFile(false));
  // S.SAV is overwritten on each call. The args go straight in front of the file name, so they
  // need a trailing space.
  auto status = [&](const std::vector<uint8_t>& f, const std::string& args = "") {
    qztest::WriteFile(dir.File("S.SAV"), f);
    return qztest::Tool(dir, "slot dump " + args + "S.SAV").status;
  };
  EXPECT_EQ(status(g.file), 0);
  EXPECT_EQ(status(g.file, "--sav COQZ.SAV "), 0);
  EXPECT_EQ(status(g.file, "--sav NONE.SAV "), 1);
  EXPECT_EQ(status(g.file, "--sav BADSUM.SAV "), 1);
  std::vector<uint8_t> other = g.file;
  // SysFile fills slot 7 only. The sum is renewed, so the file is sound by itself and the refusal
  // comes from comparing it with the index.
  W32(other, 32, 8);  // index slot 8 is empty
  W32(other, 46408, Sum(other, 0, 11602));
  EXPECT_EQ(status(other, "--sav COQZ.SAV "), 1);
  std::vector<uint8_t> f = g.file;
  f.resize(46411);
  EXPECT_EQ(status(f), 1);
  f = g.file;
  f[19] = 0x1B;
  EXPECT_EQ(status(f), 1);
  f = g.file;
  W32(f, 8236, 7);  // maxDepth
  // With the sum renewed, it is the stack check that refuses the file.
  W32(f, 46408, Sum(f, 0, 11602));
  EXPECT_EQ(status(f), 1);
  f = g.file;
  // No new sum is needed here or for the text count, as both lie behind the body.
  W32(f, g.backlogAt, 46);
  EXPECT_EQ(status(f), 1);
  f = g.file;
  W32(f, g.textAt, kTextRecordMax + 1);
  EXPECT_EQ(status(f), 1);
}

#endif

}  // namespace
}  // namespace game
