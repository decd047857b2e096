// The output formats of qztool log and qztool sav, which scripts rely on.
#include "base/bytes.h"
#include "exec_fixture.h"

#ifdef QZTOOL_PATH

namespace extest {
namespace {

using qztest::Tool;
using Out = qztest::ToolOut;

// Changes only the first match. When the text isn't found, the test is marked as failed and the
// string comes back unchanged, so a case built on a stale pattern can't pass unnoticed. EXPECT is
// needed here because gtest's ASSERT macros can't be used in a function that returns a value.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

std::vector<uint8_t> Bytes(const qztest::TempDir& dir, const std::string& name) {
  return qztest::ReadFile(dir.File(name));
}

TEST(QztoolLog, DumpOfAFileWrittenFromTheLayout) {
  qztest::TempDir dir;
  // Nine bits need two bytes, hence 03 01. The second record has no bits at all, which the dump
  // shows as "-", and its stampHi of 4294967295 would come out as -1 if it were printed as signed.
  qztest::WriteFile(dir.File("IN.LOG"), LogFileBytes({{0x11111111, 0x01D00000, 9, "\\ZD\\BOOT", {0x03, 0x01}},
                                                      {5, 4294967295u, 0, "M", {}}}));
  Out o = Tool(dir, "log dump IN.LOG");
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.text,
            "entries 2\n"
            "ReadLogEntry[0].stampLo 286331153\n"
            "ReadLogEntry[0].stampHi 30408704\n"
            "ReadLogEntry[0].bitCount 9\n"
            "ReadLogEntry[0].name 5c5a445c424f4f54\n"
            "ReadLogEntry[0].bits 0301\n"
            "ReadLogEntry[1].stampLo 5\n"
            "ReadLogEntry[1].stampHi 4294967295\n"
            "ReadLogEntry[1].bitCount 0\n"
            "ReadLogEntry[1].name 4d\n"
            "ReadLogEntry[1].bits -\n");
  // dump then write gives back the same bytes.
  qztest::WriteFile(dir.File("D.TXT"), o.text);
  ASSERT_EQ(Tool(dir, "log write D.TXT OUT.LOG").status, 0);
  EXPECT_EQ(Bytes(dir, "OUT.LOG"), Bytes(dir, "IN.LOG"));
  // With "-" as the input name the text comes from standard input, and the result must match the
  // one read from a file.
  ASSERT_EQ(Tool(dir, "log write - OUT2.LOG < D.TXT").status, 0);
  EXPECT_EQ(Bytes(dir, "OUT2.LOG"), Bytes(dir, "IN.LOG"));
}

TEST(QztoolLog, Refusals) {
  qztest::TempDir dir;
  EXPECT_EQ(Tool(dir, "log dump NONE.LOG").status, 1);
  std::vector<uint8_t> good = LogFileBytes({{1, 2, 8, "AB", {0x01}}});
  std::vector<uint8_t> foreign = good;
  // Byte 31 is the last one of the 32-byte header, so the record behind it is still whole.
  foreign[31] = 1;
  // The last 16 bytes are the all-zero end record. The engine would keep the record before such a
  // cut, but the tool refuses the whole file.
  std::vector<uint8_t> cut(good.begin(), good.end() - 16);
  for (const auto& f : {foreign, cut}) {
    qztest::WriteFile(dir.File("BAD.LOG"), f);
    EXPECT_EQ(Tool(dir, "log dump BAD.LOG").status, 1);
  }
  // The lines shared by the texts below. Each case adds the rest of one entry with a single fault,
  // so nothing else can be the cause of its refusal.
  const std::string rec = "entries 1\nReadLogEntry[0].stampLo 1\nReadLogEntry[0].stampHi 2\n";
  // The limits are passed by the smallest step: 4294967296 is one more than 32 bits hold, 512 hex
  // digits make a name of 256 bytes where 255 is the most, and 9 bits come with one byte instead
  // of two.
  const struct {
    const char* what;
    std::string text;
  } texts[] = {
      {"missing", rec + "ReadLogEntry[0].bitCount 8\nReadLogEntry[0].name 41\n"},
      {"repeated", rec + "ReadLogEntry[0].bitCount 8\nReadLogEntry[0].bitCount 8\nReadLogEntry[0].name "
                         "41\nReadLogEntry[0].bits 00\n"},
      {"unknown", rec + "ReadLogEntry[0].bitCount 8\nReadLogEntry[0].name 41\nReadLogEntry[0].bits 00\nextra 1\n"},
      {"beyond the count",
       rec +
           "ReadLogEntry[0].bitCount 8\nReadLogEntry[0].name 41\nReadLogEntry[0].bits 00\nReadLogEntry[1].stampLo 1\n"},
      {"out of range", rec + "ReadLogEntry[0].bitCount 4294967296\nReadLogEntry[0].name 41\nReadLogEntry[0].bits 00\n"},
      {"negative", rec + "ReadLogEntry[0].bitCount -1\nReadLogEntry[0].name 41\nReadLogEntry[0].bits 00\n"},
      {"bits length", rec + "ReadLogEntry[0].bitCount 9\nReadLogEntry[0].name 41\nReadLogEntry[0].bits 00\n"},
      {"empty name", rec + "ReadLogEntry[0].bitCount 8\nReadLogEntry[0].name -\nReadLogEntry[0].bits 00\n"},
      {"NUL in name", rec + "ReadLogEntry[0].bitCount 8\nReadLogEntry[0].name 4100\nReadLogEntry[0].bits 00\n"},
      {"long name", rec + "ReadLogEntry[0].bitCount 8\nReadLogEntry[0].name " + std::string(512, '4') +
                        "\nReadLogEntry[0].bits 00\n"},
      {"bad hex", rec + "ReadLogEntry[0].bitCount 8\nReadLogEntry[0].name 4G\nReadLogEntry[0].bits 00\n"},
  };
  for (const auto& t : texts) {
    qztest::WriteFile(dir.File("T.TXT"), t.text);
    EXPECT_EQ(Tool(dir, "log write T.TXT O.LOG").status, 1) << t.what;
  }
  // Any order, blank lines and either case of hex are fine.
  qztest::WriteFile(dir.File("T.TXT"),
                    "\nReadLogEntry[0].bits 0A\n\n" + rec + "ReadLogEntry[0].bitCount 8\nReadLogEntry[0].name 4a\n");
  ASSERT_EQ(Tool(dir, "log write T.TXT O.LOG").status, 0);
  // The bits line stood even before the entries line, so a field may come ahead of the count that
  // covers it. 0A and 4a mix the two cases of hex, and 4a is "J".
  EXPECT_EQ(Bytes(dir, "O.LOG"), LogFileBytes({{1, 2, 8, "J", {0x0A}}}));
}

// Builds the expected dump straight from the area's bytes and the layout constants, without asking
// the tool. The area is the file's content after its header and must be kAreaSize bytes long,
// since the offsets are not checked.
std::string SavText(const std::vector<uint8_t>& area) {
  // Two lower-case digits a byte; b has room for these and the closing NUL. No bytes at all give
  // "-", as in the log format.
  auto hex = [](const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, "%02x", p[i]);
      s += b;
    }
    return n ? s : std::string("-");
  };
  std::string t = "sum " + std::to_string(WordSum(area.data(), area.size())) + "\n";
  t += "seenFlags " + hex(&area[0], kAreaA) + "\n";
  t += "sysFlags " + hex(&area[kOffB], kAreaB) + "\n";
  // Variables are signed 32-bit values, four bytes apart, so the cast decides between -1 and
  // 4294967295.
  for (size_t i = 0; i < kVars; ++i)
    t += "sysVar[" + std::to_string(i) + "] " + std::to_string(static_cast<int32_t>(base::Get32(area, kOffV + 4 * i))) +
         "\n";
  t += "byteArea -\n";
  for (size_t s = 0; s < kSlots; ++s) {
    // Slots lie back to back, each a 16-byte head followed by its payload.
    const uint8_t* p = &area[kOffS + s * (16 + kPayload)];
    const std::string n = "slot[" + std::to_string(s) + "].";
    // Two-byte fields are stored low byte first. The shift binds tighter than the "|", so no
    // parentheses are needed.
    t += n + "magic " + std::to_string(p[0] | p[1] << 8) + "\n";
    t += n + "year " + std::to_string(p[2] | p[3] << 8) + "\n";
    t += n + "month " + std::to_string(p[4]) + "\n";
    t += n + "day " + std::to_string(p[5]) + "\n";
    t += n + "weekday " + std::to_string(p[6]) + "\n";
    t += n + "hour " + std::to_string(p[7]) + "\n";
    t += n + "minute " + std::to_string(p[8]) + "\n";
    t += n + "second " + std::to_string(p[9]) + "\n";
    t += n + "ms " + std::to_string(p[10] | p[11] << 8) + "\n";
    // The slot's sum fills bytes 12 to 15 of the head and is printed as stored, not worked out
    // again.
    t += n + "sum " + std::to_string(base::Get32(area, kOffS + s * (16 + kPayload) + 12)) + "\n";
    t += n + "payload " + hex(p + 16, kPayload) + "\n";
  }
  return t;
}

TEST(QztoolSav, DumpOfAFileWrittenFromTheLayoutAndBack) {
  qztest::TempDir dir;
  std::vector<uint8_t> area(kAreaSize, 0);
  area[3] = 0x81;
  area[kOffB] = 0x7F;
  // Offset 8 is variable 2 at four bytes each; its four FF bytes must print as -1.
  area[kOffV + 8] = 0xFF;
  area[kOffV + 9] = 0xFF;
  area[kOffV + 10] = 0xFF;
  area[kOffV + 11] = 0xFF;
  SlotRec s;
  s.payload[0] = 1;
  s.payload[167] = 0xEE;
  SlotPut(area, 29, s);
  // A slot with an odd magic must not make the dump fail. It has to be put in before SavFileBytes
  // runs, so that the file's own sum covers it.
  SlotRec bad;
  bad.magic = 0xFFFF;
  bad.sumDelta = 3;
  SlotPut(area, 0, bad);  // printed as stored
  qztest::WriteFile(dir.File("IN.SAV"), SavFileBytes(area));
  Out o = Tool(dir, "sav dump IN.SAV");
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.text, SavText(area));
  // These two lines are spelled out so that they hold even if SavText and the tool share a mistake
  // about signs or widths.
  EXPECT_NE(o.text.find("sysVar[2] -1\n"), std::string::npos);
  EXPECT_NE(o.text.find("slot[0].magic 65535\n"), std::string::npos);
  qztest::WriteFile(dir.File("D.TXT"), o.text);
  ASSERT_EQ(Tool(dir, "sav write D.TXT OUT.SAV").status, 0);
  // Equal bytes also show that write keeps slot 0 as the text gives it instead of correcting it.
  EXPECT_EQ(Bytes(dir, "OUT.SAV"), Bytes(dir, "IN.SAV"));
  // The sum may be left out.
  qztest::WriteFile(dir.File("D2.TXT"), o.text.substr(o.text.find('\n') + 1));
  ASSERT_EQ(Tool(dir, "sav write D2.TXT OUT2.SAV").status, 0);
  // D2.TXT is the dump without its first line, so write had to work out the sum from the other
  // fields.
  EXPECT_EQ(Bytes(dir, "OUT2.SAV"), Bytes(dir, "IN.SAV"));
  // A longer file is read as well.
  std::vector<uint8_t> longer = SavFileBytes(area);
  longer.push_back(9);
  qztest::WriteFile(dir.File("L.SAV"), longer);
  // The extra byte is neither printed nor counted in the sum.
  EXPECT_EQ(Tool(dir, "sav dump L.SAV").text, o.text);
}

TEST(QztoolSav, OtherLayoutsAndRefusals) {
  qztest::TempDir dir;
  const std::string small =
      "seenFlags 01000000\nsysFlags 00000080\nsysVar[0] -2147483648\nbyteArea 616263\n"
      "slot[0].magic 1\nslot[0].year 2000\nslot[0].month 1\nslot[0].day 2\nslot[0].weekday 3\nslot[0].hour 4\n"
      "slot[0].minute 5\nslot[0].second 6\nslot[0].ms 999\nslot[0].sum 7\nslot[0].payload 0102030405060708\n";
  qztest::WriteFile(dir.File("S.TXT"), small);
  ASSERT_EQ(Tool(dir, "sav write --layout 1,32,1,3,1,8 S.TXT S.SAV").status, 0);
  std::vector<uint8_t> f = Bytes(dir, "S.SAV");
  // The header takes 32 bytes. Layout values 1 and 32 each give a 4-byte flag area, then come one
  // 4-byte variable, 3 bytes of byteArea and one slot of 16 + 8 bytes: 71 in all.
  ASSERT_EQ(f.size(), 32u + 4 + 4 + 4 + 3 + 24);
  Out o = Tool(dir, "sav dump --layout 1,32,1,3,1,8 S.SAV");
  ASSERT_EQ(o.status, 0);
  // The text had no sum line, yet the dump prints one, taken over the 39 bytes after the header.
  // The slot's sum of 7 is passed through as given.
  EXPECT_EQ(o.text, "sum " + std::to_string(WordSum(&f[32], f.size() - 32)) + "\n" + small);
  // Under the game's layout the file is short.
  EXPECT_EQ(Tool(dir, "sav dump S.SAV").status, 1);
  // A layout needs all six numbers; four are refused.
  EXPECT_EQ(Tool(dir, "sav dump --layout 1,32,1,3 S.SAV").status, 1);
  EXPECT_EQ(Tool(dir, "sav dump NONE.SAV").status, 1);

  std::vector<uint8_t> area(kAreaSize, 0);
  std::vector<uint8_t> wrongSum = SavFileBytes(area);
  wrongSum[28] = 1;
  std::vector<uint8_t> wrongHeader = SavFileBytes(area);
  wrongHeader[18] = '2';
  // Both changes fall inside the 32 header bytes, while the area behind them stays as it was.
  for (const auto& bytes : {wrongSum, wrongHeader}) {
    qztest::WriteFile(dir.File("BAD.SAV"), bytes);
    EXPECT_EQ(Tool(dir, "sav dump BAD.SAV").status, 1);
  }
  const std::string layout = "--layout 1,32,1,3,1,8 ";
  // Each text is the one accepted above with one change. 2147483648 is one above the signed 32-bit
  // range, 256 one above a byte, sysVar[1] lies past the single variable of this layout, and 0x10
  // shows that numbers are decimal only.
  const struct {
    const char* what;
    std::string text;
  } texts[] = {
      {"missing", small.substr(small.find('\n') + 1)},
      {"repeated", small + "byteArea 616263\n"},
      {"unknown", small + "sysVar[1] 0\n"},
      {"range", Replace(small, "sysVar[0] -2147483648", "sysVar[0] 2147483648")},
      {"length", Replace(small, "seenFlags 01000000", "seenFlags 01")},
      {"byte field range", Replace(small, "slot[0].month 1\n", "slot[0].month 256\n")},
      {"not a number", Replace(small, "slot[0].ms 999", "slot[0].ms 0x10")},
  };
  for (const auto& t : texts) {
    qztest::WriteFile(dir.File("T.TXT"), t.text);
    EXPECT_EQ(Tool(dir, "sav write " + layout + "T.TXT T.SAV").status, 1) << t.what;
  }
}

}  // namespace
}  // namespace extest

#endif
