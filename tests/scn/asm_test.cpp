// The scenario assembler and the runner behind "qztool scn run".
#include "base/bytes.h"
#include "scn_fixture.h"
#include "scn_runner.h"
#include "support/testutil.h"

namespace scntest {
namespace {

TEST(ScnAsmTest, ErrorsNameTheSourceLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"NOP\nFOO 1\n", "T.TXT:2: unknown instruction 'FOO'"},
      {"\n\nMOV r256, 1\n", "T.TXT:3: register out of range"},
      {"JMP @nowhere\n", "T.TXT:1: unknown name 'nowhere'"},
      {"a: NOP\na: NOP\n", "T.TXT:2: label 'a' defined twice"},
      {"v: .word 1\nJMP @v\n", "T.TXT:2: 'v' is a data name"},
      {"b: .byte 1\nw: .word 2\nMOV word[w], 1\n", "T.TXT:3: 'w' is not on a word boundary"},
      {".bogus 1\n", "T.TXT:1: unknown directive '.bogus'"},
      {"MOV word[0], \"open\n", "T.TXT:1: expected a quoted string"},
      {"x: .byte 300\n", "T.TXT:1: byte value out of range"},
      {"MOV word[0], 0x100000000\n", "T.TXT:1: bad operand '0x100000000'"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa: NOP\n",
       "T.TXT:1: label 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' is longer than 31 bytes"},
      {".entry nowhere\nNOP\n", "T.TXT:1: unknown name 'nowhere'"},
      // Characters Shift-JIS cannot hold, by line and column (in characters).
      {"NOP\n100 \"日本😀\"\n", "T.TXT:2: column 8: '😀' cannot be written in Shift-JIS"},
      {"x: .string \"é\"\n", "T.TXT:1: column 13: 'é' cannot be written in Shift-JIS"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(qztool::ScnAssemble(c.text, "T.TXT", image, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ScnAsmTest, HeaderAndBlocks) {
  const std::vector<uint8_t> f =
      Asm(".flags 0x10\n"
          ".isa 3\n"
          ".entry go\n"
          ".debug \"a.src\"\n"
          "s: .string \"あ\"\n"
          "NOP\n"
          "go: END\n"
          "tail:\n");
  // The explicit length 16 keeps the closing NUL, where a plain C string would stop before it.
  EXPECT_EQ(std::string(f.begin(), f.begin() + 16), std::string("MELK_SCN v2.0 \x1A\0", 16));
  EXPECT_EQ(base::Get32(f, 16), 0x11u);  // bit 0 for the debug block
  // The entry is an instruction index. The .string line adds no instruction, so NOP is 0 and "go"
  // is 1.
  EXPECT_EQ(base::Get32(f, 20), 1u);
  EXPECT_EQ(base::Get32(f, 60), 3u);
  EXPECT_EQ(base::Get32(f, 56), 2u);
  const uint32_t data = base::Get32(f, 32);
  EXPECT_EQ(base::Get32(f, 36), 3u);
  EXPECT_EQ(std::string(f.begin() + data, f.begin() + data + 3), qztest::Sjis("あ") + '\0');
  // A label entry takes 36 bytes: a NUL-terminated name in the first 32, hence the limit of 31
  // bytes, then the instruction index. "tail" has no instruction after it and gets 2, one past the
  // last.
  const uint32_t labels = base::Get32(f, 40);
  ASSERT_EQ(base::Get32(f, 44), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&f[labels]), "go");
  EXPECT_EQ(base::Get32(f, labels + 32), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&f[labels + 36]), "tail");
  EXPECT_EQ(base::Get32(f, labels + 36 + 32), 2u);
  const uint32_t dbg = base::Get32(f, 48);
  EXPECT_EQ(base::Get32(f, 52), 6u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&f[dbg]), "a.src");
  // Instruction records: source line of "go: END" is 7.
  EXPECT_EQ(f[64 + 16 + 10], 7);

  // With empty source, the entry and the debug offset are all ones rather than 0, and the debug
  // size is 0.
  const std::vector<uint8_t> bare = Asm("");
  EXPECT_EQ(base::Get32(bare, 20), 0xFFFFFFFFu);
  EXPECT_EQ(base::Get32(bare, 48), 0xFFFFFFFFu);
  EXPECT_EQ(base::Get32(bare, 52), 0u);
}

class ScnRunnerTest : public ::testing::Test {
 protected:
  qztest::TempDir dir;
  // ASSERT_TRUE needs a void function and leaves only this one on failure; the calling test goes
  // on.
  void Write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(qztest::WriteFile(dir.File(name), Asm(text)));
  }
  // Returns the report alone and drops the error text, so a test that checks the messages calls
  // ScnRunFile itself.
  std::string Run(qztool::ScnRunOptions opt, int* status = nullptr) {
    std::string out, err;
    int rc = qztool::ScnRunFile(opt, out, err);
    if (status) *status = rc;
    return out;
  }
};

TEST_F(ScnRunnerTest, ReportFormat) {
  Write("main.qx2",
        "MOV word[0], 7\n"
        "100 r1, \"s\", -2, @next, word![3], byte[[2]], bit[9], 0x12345678\n"
        "next: FCALL \"SUB.QX2\"\n"
        "HLT 1\n");
  // The name differs in case from the FCALL operand, so the call must find the file regardless of
  // case.
  Write("Sub.Qx2", "MOV word[1], -1\n300\nRET\n");
  qztool::ScnRunOptions opt;
  opt.file = dir.File("main.qx2");
  opt.dump = true;
  opt.dumpOffset = 0;
  opt.dumpCount = 3;
  int rc = -1;
  // Operands print as type:value. @next becomes 2, the index of the FCALL after MOV and 100. The
  // dump goes by byte offset: the -1 that the called file put in word 1 shows at 4.
  EXPECT_EQ(Run(opt, &rc),
            "cmd 100 8 0x30:1 0x20:8192 0x00:-2 0x10:2 0xE0:3 0x90:2 0x40:9 0x00:305419896\n"
            "cmd 300 0\n"
            "cmd 16777215 1 0x00:1\n"
            "run 1 end -1\n"
            "0\t7\n"
            "4\t-1\n"
            "8\t0\n");
  EXPECT_EQ(rc, 0);
}

TEST_F(ScnRunnerTest, LabelCommonAndErrors) {
  Write("M.QX2", "END 1\nsecond: DIV word[0], 0\n");
  qztool::ScnRunOptions opt;
  opt.file = dir.File("M.QX2");
  EXPECT_EQ(Run(opt), "run 1 end 1\n");
  opt.hasLabel = true;
  opt.label = "second";
  int rc = 0;
  // Starting at "second" skips END 1, so the division by zero is reached.
  EXPECT_EQ(Run(opt, &rc), "run 0 end -1\nerror 23 site 3210\n");
  EXPECT_EQ(rc, 1);
  opt.label = "third";
  EXPECT_EQ(Run(opt), "run 0 end -1\nerror 10 site 3125\n");
  // A small common area: word 4 lies outside it.
  Write("C.QX2", ".common 16\nMOV word[3], 5\nMOV word[4], 1\n");
  // Resetting the options also drops the label "third", which this file does not define.
  opt = {};
  opt.file = dir.File("C.QX2");
  opt.commonSize = 16;
  opt.dump = true;
  opt.dumpOffset = 12;
  opt.dumpCount = 1;
  // The dump is printed even after an error. Byte 12 is word 3, the last in 16 bytes, and it reads
  // 0 here, not 5.
  EXPECT_EQ(Run(opt), "run 0 end -1\nerror 14 site 3210\n12\t0\n");
}

TEST_F(ScnRunnerTest, ALoopStopsAtTheStepLimit) {
  Write("L.QX2", "top: 100\nJMP @top\n");
  qztool::ScnRunOptions opt;
  EXPECT_EQ(opt.maxSteps, 10'000'000u);
  opt.file = dir.File("L.QX2");
  opt.maxSteps = 5;
  std::string out, err;
  EXPECT_EQ(qztool::ScnRunFile(opt, out, err), 1);
  // Five steps are 100, JMP, 100, JMP, 100, hence three command lines. The stop is told in the
  // error text, with no error line in the report.
  EXPECT_EQ(out, "cmd 100 0\ncmd 100 0\ncmd 100 0\nrun 0 end -1\n");
  EXPECT_EQ(err, "stopped after 5 steps (--max-steps 5)\n");
  // A run within the limit is not touched; a VM error is told in words too.
  Write("D.QX2", "MOV word[0], 1\nDIV word[0], 0\n");
  // The limit of 5 still holds, but the run fails at its second instruction, before reaching it.
  opt.file = dir.File("D.QX2");
  out.clear();
  err.clear();
  EXPECT_EQ(qztool::ScnRunFile(opt, out, err), 1);
  EXPECT_EQ(out, "run 0 end -1\nerror 23 site 3210\n");
  EXPECT_NE(err.find("site 3210"), std::string::npos) << err;
  EXPECT_NE(err.find("D.QX2"), std::string::npos) << err;
  EXPECT_EQ(err.find("stopped"), std::string::npos) << err;
}

}  // namespace
}  // namespace scntest
