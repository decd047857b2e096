// The output formats of qztool arc, which scripts rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "pack/archive.h"
#include "pack/arcwrite.h"
#include "support/testutil.h"

#ifdef QZTOOL_PATH

namespace {

using qztest::Tool;
using Out = qztest::ToolOut;

// Host names are UTF-8 on the command line and on disk; names inside the
// archive are Shift-JIS, listed in UTF-8.
TEST(QztoolArc, JapaneseNames) {
  qztest::TempDir dir;
  std::filesystem::create_directories(dir.File("素材"));
  qztest::WriteFile(dir.File("素材/絵.bmp"), std::string("pic"));
  ASSERT_EQ(Tool(dir, "arc pack 出力.MEP 素材").status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("出力.MEP")));
  std::filesystem::rename(dir.File("出力.MEP"), dir.File("データ.MEP"));
  Out list = Tool(dir, "arc list データ.MEP");
  ASSERT_EQ(list.status, 0);
  // Eleven bytes, not characters: the kanji takes three in UTF-8. The name comes back in upper
  // case, and the offset column after the size is left out of the comparison.
  EXPECT_EQ(list.text.substr(0, 11), "\\絵.BMP\t3\t");
  Out find = Tool(dir, "arc find データ.MEP -- '" + qztest::Sjis("絵.BMP") + "'");
  EXPECT_EQ(find.status, 0);
  ASSERT_EQ(Tool(dir, "arc extract データ.MEP '" + qztest::Sjis("絵.BMP") + "' 取出.bin").status, 0);
  EXPECT_EQ(qztest::ReadFile(dir.File("取出.bin")), std::vector<uint8_t>({'p', 'i', 'c'}));
  // A scenario text with a Japanese name, assembled to one.
  qztest::WriteFile(dir.File("台本.txt"), std::string("END 1\n"));
  ASSERT_EQ(Tool(dir, "scn asm 台本.txt シナリオ2.QX2").status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("シナリオ2.QX2")));
  EXPECT_EQ(Tool(dir, "scn run シナリオ2.QX2").text, "run 1 end 1\n");
}

TEST(Qztool, EverySubcommandsHelpIsItsUsage) {
  qztest::TempDir dir;
  for (const char* cmd : {"arc", "env", "img", "log", "mpx", "play", "sav", "scn", "slot", "text", "wav", "wipe"}) {
    for (const char* opt : {"--help", "-h"}) {
      Out o = Tool(dir, std::string(cmd) + " " + opt);
      EXPECT_EQ(o.status, 0) << cmd << " " << opt;
      // Searching backwards from position 0 can only match at the start, so this tests a prefix.
      EXPECT_EQ(o.text.rfind(std::string("usage: qztool ") + cmd + " ", 0), 0u) << o.text;
    }
  }
}

// stderr of a refused command: one line, UTF-8, naming what is wrong.
std::string ErrorOf(const qztest::TempDir& dir, const std::string& args) {
  const std::string err = dir.File("err.txt");
  // Runs inside the test folder so that relative names in args resolve there and appear unchanged
  // in messages. Standard output is dropped, and a command that succeeds fails the test.
  EXPECT_NE(
      qztest::Run("cd '" + dir.path() + "' && '" + qztest::QztoolPath() + "' " + args + " >/dev/null 2>'" + err + "'"),
      0)
      << args;
  const auto b = qztest::ReadFile(err);
  return std::string(b.begin(), b.end());
}

TEST(Qztool, ErrorsAreOneLineThatSaysWhatIsWrong) {
  qztest::TempDir dir;
  std::filesystem::create_directories(dir.File("F"));
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"mpx list NONE.MPX", "qztool mpx: NONE.MPX: not found\n"},
      {"mpx list F", "qztool mpx: F: is a folder\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(dir, c.args), c.says) << c.args;
  // The engine's Shift-JIS error texts come out in UTF-8.
  qztest::WriteFile(dir.File("BAD.BMP"), std::string("BMxx"));
  const std::string wipe = ErrorOf(dir, "wipe BAD.BMP BAD.BMP tile OUT");
  EXPECT_EQ(std::count(wipe.begin(), wipe.end(), '\n'), 1) << wipe;
  EXPECT_EQ(qztest::Sjis(wipe).find('?'), std::string::npos) << wipe;  // UTF-8 that converts back whole
}

TEST(QztoolArc, PackListFindExtract) {
  qztest::TempDir dir;
  std::filesystem::create_directories(dir.File("src/bg/sub"));
  qztest::WriteFile(dir.File("src/top.txt"), std::string("hello"));
  qztest::WriteFile(dir.File("src/bg/a.bmp"), std::string(1234, 'a'));
  qztest::WriteFile(dir.File("src/bg/sub/y.dat"), std::string("yy"));
  ASSERT_EQ(Tool(dir, "arc pack OUT.MEP src").status, 0);

  Out list = Tool(dir, "arc list OUT.MEP");
  ASSERT_EQ(list.status, 0);
  std::vector<std::string> lines;
  // Takes only lines closed by a newline, so an unfinished last line would be missing from the
  // count below.
  for (size_t p = 0, q; (q = list.text.find('\n', p)) != std::string::npos; p = q + 1)
    lines.push_back(list.text.substr(p, q - p));
  ASSERT_EQ(lines.size(), 3u);
  // Sorted because the test does not rely on the order of the listing; the checks below depend on
  // this order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines[0].substr(0, 15), "\\BG\\A.BMP\t1234\t");
  EXPECT_EQ(lines[1].substr(0, 16), "\\BG\\SUB\\Y.DAT\t2\t");
  EXPECT_EQ(lines[2].substr(0, 11), "\\TOP.TXT\t5\t");

  // Asked for in lower case although the archive lists upper case, so the lookup must ignore case.
  Out find = Tool(dir, "arc find OUT.MEP -- 'bg\\a.bmp'");
  EXPECT_EQ(find.status, 0);
  // The first 15 bytes are the name, the size and their tabs; what remains is the offset. The find
  // command must report the same number, but prints the offset before the size.
  std::string offset = lines[0].substr(15);
  EXPECT_EQ(find.text, "OUT.MEP\t" + offset + "\t1234\n");
  // The base folder is put in front of the name, so this finds the entry listed as \BG\SUB\Y.DAT.
  Out base = Tool(dir, "arc find --base BG OUT.MEP -- 'SUB\\y.dat'");
  EXPECT_EQ(base.text, "OUT.MEP\t" + lines[1].substr(16) + "\t2\n");
  Out miss = Tool(dir, "arc find OUT.MEP -- 'bg\\none.bmp'");
  EXPECT_EQ(miss.status, 1);
  EXPECT_EQ(miss.text, "not found\n");
  // The loose folder first.
  Out loose = Tool(dir, "arc find --loose '" + dir.File("src") + "' OUT.MEP -- 'bg\\a.bmp'");
  EXPECT_EQ(loose.text, dir.File("src") + "/bg/a.bmp\t0\t1234\n");

  ASSERT_EQ(Tool(dir, "arc extract OUT.MEP 'BG\\SUB\\Y.DAT' y.out").status, 0);
  auto y = qztest::ReadFile(dir.File("y.out"));
  EXPECT_EQ(std::string(y.begin(), y.end()), "yy");
  EXPECT_EQ(Tool(dir, "arc extract OUT.MEP 'BG\\NONE' n.out").status, 1);
  EXPECT_EQ(Tool(dir, "arc list NONE.MEP").status, 1);
}

// An archive holds sizes up to 4 GiB - 1: a file past the limit of the
// program's own whole-file reads (256 MiB) still packs, and one past the
// format's limit is refused with the reason.
TEST(QztoolArc, PacksFilesUpToTheFormatsSizeLimit) {
  qztest::TempDir dir;
  std::filesystem::create_directories(dir.File("big"));
  // One byte past 256 MiB: 268435457.
  const uint64_t big = (uint64_t{256} << 20) + 1;
  ASSERT_TRUE(qztest::WriteFile(dir.File("big/a.dat"), std::string()));
  // Growing an empty file gives it the size without the test writing the contents.
  std::filesystem::resize_file(dir.File("big/a.dat"), big);
  ASSERT_EQ(Tool(dir, "arc pack BIG.MEP big").status, 0);
  std::filesystem::remove(dir.File("big/a.dat"));
  Out list = Tool(dir, "arc list BIG.MEP");
  EXPECT_EQ(list.text.rfind("\\A.DAT\t" + std::to_string(big) + "\t", 0), 0u) << list.text;
  std::filesystem::remove(dir.File("BIG.MEP"));

  std::filesystem::create_directories(dir.File("huge"));
  ASSERT_TRUE(qztest::WriteFile(dir.File("huge/h.dat"), std::string()));
  // 2^32 bytes, one more than a 32-bit size field can hold.
  std::filesystem::resize_file(dir.File("huge/h.dat"), uint64_t{1} << 32);
  const std::string host = dir.File("huge/h.dat");
  EXPECT_EQ(ErrorOf(dir, "arc pack HUGE.MEP huge"),
            "qztool arc: cannot read " + host + " (reading " + host + ": " + std::strerror(EFBIG) + ")\n");
  // The refusal must not leave a partial archive behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("HUGE.MEP")));
}

// A file that is there but cannot be read says why.
TEST(Qztool, AFileThatCannotBeReadTellsWhy) {
  qztest::TempDir dir;
  std::filesystem::create_directories(dir.File("F"));
  // The expected text takes the system's own wording from strerror, so it follows the platform the
  // test runs on.
  EXPECT_EQ(ErrorOf(dir, "log dump F"),
            "qztool log: cannot read F (opening " + dir.File("F") + ": " + std::strerror(EISDIR) + ")\n");
}

TEST(QztoolArc, ListPrintsNamesInUtf8) {
  qztest::TempDir dir;
  // The second Shift-JIS byte of this character is 0x5C, the code of a backslash. Code that splits
  // paths byte by byte would cut the name in two, so it is used both as folder and as file name.
  const std::string hyou = "\x95\x5C";
  std::vector<uint8_t> img;
  ASSERT_TRUE(pack::ArcBuild({{"\\", "R", {1}, 0}, {"\\" + hyou + "\\", hyou + ".TXT", {1, 2}, 0}}, {}, img));
  qztest::WriteFile(dir.File("S.MEP"), img);
  Out list = Tool(dir, "arc list S.MEP");
  ASSERT_EQ(list.status, 0);
  EXPECT_NE(list.text.find("\\R\t1\t"), std::string::npos);
  EXPECT_NE(list.text.find("\\表\\表.TXT\t2\t"), std::string::npos) << list.text;
}

TEST(QztoolArc, FindSearchesTheLooseFolderThenTheArchivesInOrder) {
  qztest::TempDir dir;
  std::filesystem::create_directories(dir.File("loose/BG"));
  qztest::WriteFile(dir.File("loose/BG/A.BMP"), std::string(7, 'a'));
  // No archive is named here: the loose folder alone is enough for a search.
  Out f = Tool(dir, "arc find --base BG --loose '" + dir.File("loose") + "' -- A.BMP");
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.text, dir.File("loose") + "/BG/A.BMP\t0\t7\n");
  // The archives are one set, searched in the order given.
  std::vector<uint8_t> img;
  ASSERT_TRUE(pack::ArcBuild({{"\\BG\\", "B.BMP", {1}, 0}}, {}, img));
  qztest::WriteFile(dir.File("ONE.MEP"), img);
  // B.BMP is in both archives, so the order decides which one answers; C.BMP is only in the
  // second, so a search must go on after a miss in the first.
  ASSERT_TRUE(pack::ArcBuild({{"\\BG\\", "B.BMP", {1, 2}, 0}, {"\\BG\\", "C.BMP", {1, 2, 3}, 0}}, {}, img));
  qztest::WriteFile(dir.File("TWO.MEP"), img);
  struct Case {
    std::string args, prefix;
  };
  const Case cases[] = {
      {"ONE.MEP TWO.MEP -- 'BG\\B.BMP'", "ONE.MEP\t"},
      {"TWO.MEP ONE.MEP -- 'BG\\B.BMP'", "TWO.MEP\t"},
      {"ONE.MEP TWO.MEP -- 'BG\\C.BMP'", "TWO.MEP\t"},
      {"--base BG ONE.MEP TWO.MEP -- c.bmp", "TWO.MEP\t"},
      {"--base BG --loose '" + dir.File("loose") + "' ONE.MEP -- A.BMP", dir.File("loose") + "/BG/A.BMP\t"},
  };
  for (const Case& c : cases) {
    Out got = Tool(dir, "arc find " + c.args);
    EXPECT_EQ(got.status, 0) << c.args;
    // Only the start is compared, as the offset and size that follow are not the point here.
    EXPECT_EQ(got.text.substr(0, c.prefix.size()), c.prefix) << c.args;
  }
}

TEST(QztoolArc, ExtractRefusesDataPastTheEnd) {
  qztest::TempDir dir;
  std::vector<uint8_t> img;
  ASSERT_TRUE(pack::ArcBuild({{"\\", "A", {1, 2, 3}, 0}}, {}, img));
  std::string path = dir.File("D.MEP");
  qztest::WriteFile(path, img);
  // The intact archive is opened once to learn where the entry's record lies, then closed before
  // the file is rewritten.
  pack::Archive a;
  ASSERT_EQ(pack::ArcOpen(path.c_str(), &a), 1);
  std::vector<pack::ArcEntryInfo> list;
  ASSERT_EQ(pack::ArcEntryList(&a, list), 1);
  pack::ArcClose(&a);
  ASSERT_EQ(list.size(), 1u);
  struct Case {
    const char* what;
    uint32_t offset, size;
  };
  // In the last case offset plus size wraps to 1 in 32 bits, so an end test done in that width
  // would accept it.
  const Case cases[] = {
      {"size past the end", list[0].offset, 0xFFFFFFF0u},
      {"offset past the end", 0xFFFFFF00u, 3},
      {"offset and size wrap", 0xFFFFFFFFu, 2},
  };
  for (const Case& c : cases) {
    // Starts from the intact image each time, so damage from one case does not carry into the
    // next.
    std::vector<uint8_t> bad = img;
    // The data offset is at byte 4 of the record and the size at byte 8.
    base::Put32(bad, list[0].recordPos + 4, c.offset);
    base::Put32(bad, list[0].recordPos + 8, c.size);
    qztest::WriteFile(path, bad);
    EXPECT_EQ(Tool(dir, "arc extract D.MEP A a.out").status, 1) << c.what;
    // Refusal must come without creating the output file.
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.out"))) << c.what;
  }
  // The same command works on the intact image, which ties the failures above to the two changed
  // fields.
  qztest::WriteFile(path, img);
  ASSERT_EQ(Tool(dir, "arc extract D.MEP A a.out").status, 0);
  EXPECT_EQ(qztest::ReadFile(dir.File("a.out")), std::vector<uint8_t>({1, 2, 3}));
}

}  // namespace

#endif
