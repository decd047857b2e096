// What qztool's builders write: text the engine keeps in Shift-JIS is
// refused, by file and line, when Shift-JIS cannot hold it, and an assembled
// scenario's last-write time follows from its bytes alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "stamp.h"
#include "support/testutil.h"

#ifdef QZTOOL_PATH

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status;
  std::string out;  // standard output and standard error
};
ToolRun Qz(const qztest::TempDir& dir, const std::string& args) {
  ToolRun r{-1, {}};
  FILE* p = popen(("cd '" + dir.path() + "' && '" + std::string(QZTOOL_PATH) + "' " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

// A file's last-write time as a FILETIME.
uint64_t WriteTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 10000000 + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100 +
         116444736000000000ull;
}

// "▶" (U+25B6) has no Shift-JIS form; each source that qztool demo turns
// into Shift-JIS refuses it, naming the file and the line.
TEST(QztoolDemo, RefusesTextShiftJisCannotHold) {
  struct Case {
    const char* file;  // below the source folder
    const char* text;
    const char* named;  // in the message
  };
  const Case cases[] = {
      {"scenario/quiz01.csv", "1,山,,,1\n2,b▶c,,,0\n", "quiz01.csv:2: column 4"},
      {"scenario/boot.txt", ".entry start\nstart:  END 0\n        .string \"x▶\"\n", "boot.txt:3"},
      {"pictures.txt", "picture ZD/ZD0001 20 20\n  rect 0 0 20 20 #000000\n  text 10 2 15 #ffffff \"▶\" center\n",
       "pictures.txt:3"},
      {"pictures.txt", "picture ZD/ZD0002 94 36\n  button 0 0 94 36 0 \"ok▶\" 18\n", "pictures.txt:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    qztest::TempDir dir;
    fs::create_directories(dir.File("src/scenario"));
    ASSERT_TRUE(qztest::WriteFile(dir.File(std::string("src/") + c.file), std::string(c.text)));
    const ToolRun r = Qz(dir, "demo src out");
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("'▶' cannot be written in Shift-JIS"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir.File("out/DATA/CORALQ00.MEP")));
  }
}

// The names of packed files become Shift-JIS too.
TEST(QztoolDemo, ArcPackRefusesANameShiftJisCannotHold) {
  qztest::TempDir dir;
  fs::create_directories(dir.File("in/ZD"));
  ASSERT_TRUE(qztest::WriteFile(dir.File("in/ZD/山.TXT"), std::string("a")));
  ASSERT_TRUE(qztest::WriteFile(dir.File("in/ZD/A▶.TXT"), std::string("b")));
  const ToolRun r = Qz(dir, "arc pack OUT.MEP in");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("A▶.TXT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("'▶' cannot be written in Shift-JIS"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir.File("OUT.MEP")));
  // Without it the folder packs.
  fs::remove(dir.File("in/ZD/A▶.TXT"));
  EXPECT_EQ(Qz(dir, "arc pack OUT.MEP in").status, 0);
}

// The engine knows a scenario's version by its last-write time: assembling
// the same source again gives the same time, another source another time,
// and the time is the one its bytes give.
TEST(QztoolScn, AsmTimeFollowsTheSource) {
  qztest::TempDir dir;
  ASSERT_TRUE(qztest::WriteFile(dir.File("a.txt"), std::string(".entry start\nstart:  END 0\n")));
  ASSERT_TRUE(qztest::WriteFile(dir.File("b.txt"), std::string(".entry start\nstart:  END 1\n")));
  ASSERT_EQ(Qz(dir, "scn asm a.txt A1.QX2").status, 0);
  ASSERT_EQ(Qz(dir, "scn asm a.txt A2.QX2").status, 0);
  ASSERT_EQ(Qz(dir, "scn asm b.txt B.QX2").status, 0);
  const std::vector<uint8_t> a = qztest::ReadFile(dir.File("A1.QX2"));
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(WriteTime(dir.File("A1.QX2")), qztool::ContentStamp(a));
  EXPECT_EQ(WriteTime(dir.File("A2.QX2")), WriteTime(dir.File("A1.QX2")));
  EXPECT_NE(WriteTime(dir.File("B.QX2")), WriteTime(dir.File("A1.QX2")));
  // Whole seconds after 2000-01-01.
  EXPECT_EQ(WriteTime(dir.File("B.QX2")) % 10000000, 0u);
  EXPECT_GE(WriteTime(dir.File("B.QX2")), 125911584000000000ull);
}

}  // namespace

#endif
