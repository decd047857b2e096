// Name formatters, report boxes, log lines, sprite checks and the text measure.
#include "base/error.h"
#include "engine/debuglog.h"
#include "engine/restable.h"
#include "exec/filedlg.h"
#include "exec/operands.h"
#include "exec/report.h"
#include "exec/resname.h"
#include "exec/sprtcheck.h"
#include "exec/textextent.h"
#include "exec_fixture.h"
#include "support/gameconfig.h"

namespace extest {
namespace {

// Exercises the executor's helper functions directly, with no scenario running, so their reports
// and log lines carry an empty file name and line -1. Results come back as return values and
// output parameters, while refusals are seen in the list that Boxes() returns, which keeps the
// boxes in the order they were raised. Tests that read scenario data call ScnInit first and then
// fill the data area by hand. The name formats and the sprite hook outlive a single call, so the
// test that swaps them also puts them back.
class HelpersTest : public ExecTest {};

TEST_F(HelpersTest, NameFormatters) {
  const struct {
    const char* (*fn)(plat::Hwnd, int32_t);
    int32_t number;
    const char* want;
  } cases[] = {
      {exec::ExBGNameGet, 12, "BG0012"},        {exec::ExBGNameGet, -1, ""},
      {exec::ExBGNameGet, -2, "NameCodeErr"},   {exec::ExBodyNameGet, -1, "NameCodeErr"},
      {exec::ExBodyNameGet, 3, "ST0003"},       {exec::ExBitmapNameGet, 40, "SP0040"},
      {exec::ExSprtNameGet, -1, "NameCodeErr"}, {exec::ExBGMNameGet, -1, ""},
      {exec::ExBGMNameGet, 7, "BGM0007"},       {exec::ExVoiceNameGet, 123, "VO00123"},
      {exec::ExSENameGet, 99999, "SE99999"},    {exec::ExSENameGet, -1, ""},
  };
  // For BG, BGM and SE, -1 means no name and gives an empty string, while for body and sprite it
  // is an error. Numbers are zero-padded, so BG 12 becomes BG0012 and voice 123 becomes VO00123.
  // Each result is compared at once, because a later call may overwrite the buffer.
  for (const auto& c : cases) EXPECT_STREQ(c.fn(7, c.number), c.want) << c.number;
  // One shared buffer.
  EXPECT_EQ(exec::ExBGNameGet(7, 1), exec::ExSENameGet(7, 2));
}

// With a null format the number is taken as a byte offset into the scenario's data area, and the
// name is the string found there.
TEST_F(HelpersTest, NameFromTheDataAreaWhenTheFormatIsNull) {
  ASSERT_EQ(scn::ScnInit(-1, 1024, 8, exec::ExScnCallback), 1);
  uint8_t* area = scn::ScnDataArea();
  std::memcpy(area + 8, "NAMED", 6);
  std::memset(area + 100, 'x', 900);
  area[1000] = 0;
  // This is a copy of the whole format table, taken before entry 0, the one ExBGNameGet uses, is
  // set to null.
  auto saved = engine::GameConfigGet().nameFormat;
  qztest::ConfigChange([&](engine::GameConfig& config) { config.nameFormat[0] = nullptr; });
  EXPECT_STREQ(exec::ExBGNameGet(7, 8), "NAMED");
  // The 900-character string at offset 100 is cut to 511 characters.
  EXPECT_EQ(std::strlen(exec::ExBGNameGet(7, 100)), 511u);
  // No NUL before the end of the area: never read beyond it.
  std::memset(area + 1000, 'y', 24);
  // The area has 1024 bytes, so offset 1010 leaves 1024 - 1010 = 14 of them before the end.
  EXPECT_EQ(std::strlen(exec::ExBGNameGet(7, 1010)), 14u);
  EXPECT_TRUE(Boxes().empty());
  // 1024 is the first offset outside the area: the error name comes back and one box is raised.
  EXPECT_STREQ(exec::ExBGNameGet(7, 1024), "NameCodeErr");
  auto b = Boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, std::string(scn::ScnErrorText(scn::SCNERR_DATARANGE)) + "\n\nFILE ()\nLINE -1");
  qztest::ConfigChange([&](engine::GameConfig& config) { config.nameFormat = saved; });
}

TEST_F(HelpersTest, OperandReaders) {
  ASSERT_EQ(scn::ScnInit(-1, 64, 8, exec::ExScnCallback), 1);
  std::memcpy(scn::ScnDataArea() + 4, "ABC", 4);
  // In order: the immediate value -5, the address of "ABC", and address 64, which is one past the
  // end of the 64-byte area.
  scn::ScnOperand ops[3] = {{scn::SCN_OP_IMM | 7, -5, 0}, {scn::SCN_OP_ADDR | 7, 4, 0}, {scn::SCN_OP_ADDR | 7, 64, 0}};
  int32_t v = 0;
  EXPECT_EQ(exec::ExOperandInt(7, 3, ops, 0, 9, &v), 1);
  EXPECT_EQ(v, -5);
  EXPECT_EQ(exec::ExOperandInt(7, 3, ops, 3, 9, &v), 1);  // missing: the default
  EXPECT_EQ(v, 9);
  char s[8];
  EXPECT_EQ(exec::ExOperandStr(7, 3, ops, 1, s, sizeof s), 1);
  EXPECT_STREQ(s, "ABC");
  // An immediate operand read as a string is turned into its decimal text.
  EXPECT_EQ(exec::ExOperandStr(7, 3, ops, 0, s, sizeof s), 1);
  EXPECT_STREQ(s, "-5");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(exec::ExOperandStr(7, 3, ops, 2, s, sizeof s), 0);  // outside the data area
  EXPECT_EQ(Boxes().size(), 1u);
}

// The calls raise six boxes, and b[0] to b[5] below follow the order of the calls.
TEST_F(HelpersTest, BoxTexts) {
  EXPECT_EQ(exec::ExSysErrorBox(7, 16350, "..\\src", "TEXT"), 1);
  EXPECT_EQ(exec::ExIdErrorBox(7, "SprtDisp", 0x20010003, 5123), 1);
  EXPECT_EQ(exec::ExScnErrorTextBox(7, -1, exec::ExTextParamCount()), 1);
  EXPECT_EQ(exec::ExScnInfoCodeBox(7, 255, "V"), 1);
  // A long text is cut to 1023 bytes, never inside a character.
  std::string jp;
  for (int i = 0; i < 600; ++i) jp += "\x82\xA0";
  exec::ExScnInfoBox(7, ("x" + jp).c_str());
  // This has to be scripted before the next call, which returns 0 when its box is cancelled; the
  // box calls checked above returned 1.
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(exec::ExScnErrorBox(7), 0);
  auto b = Boxes();
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b[0].text, "TEXT\n\n16350 (0x00003FDE)\n..\\src");
  EXPECT_EQ(b[0].caption, "QZ" + Sjis(" エラー"));
  EXPECT_EQ(b[1].text, "SprtDisp" + Sjis("\n\nID 値が不正です。\n\n") + "FILE ()\nLINE -1\n0x20010003,5123");
  EXPECT_EQ(b[2].text, Sjis("パラメータの数が不正です。") + "\n\n-1 (0xFFFFFFFF)\n\nFILE ()\nLINE -1");
  EXPECT_EQ(b[3].text, "V\n\n255 (0x000000FF)\n\nFILE ()\nLINE -1");
  EXPECT_EQ(b[3].caption, "QZ" + Sjis(" 情報"));
  EXPECT_EQ(b[4].text.size(), 1023u);
  // One byte for x and 511 two-byte characters make 1 + 1022 = 1023 bytes, so the cut falls
  // between two characters.
  EXPECT_EQ(b[4].text, "x" + jp.substr(0, 1022));
}

TEST_F(HelpersTest, LogLinesTakeTheTextAsItStands) {
  engine::DebugLogRingCreate();
  engine::SysFlags = engine::SYSF_DEBUGLOG;
  exec::ExNullIdLog("SprtDisp");
  exec::ExBlankIdLog("BodyDisp");
  // The text holds conversion specifiers on purpose. If it were used as a format, %s and %n would
  // fetch arguments that were never passed.
  exec::ExScnLog("100%s %n %d");
  engine::DebugLogRingData* ring = engine::DebugLogRing.load();
  ASSERT_NE(ring, nullptr);
  EXPECT_STREQ(ring->line[0], "FILE ()   -1:SprtDispNULL ID receive.");
  EXPECT_STREQ(ring->line[1], "FILE ()   -1:BodyDispBlank ID receive.");
  EXPECT_STREQ(ring->line[2], "FILE ()   -1:100%s %n %d");
  engine::DebugLogRingFree();
}

TEST_F(HelpersTest, SpriteChecks) {
  // Kept so that the second half of the test can run against the real table again.
  const exec::SprtInfoProc tableInfo = exec::SprtInfoHook.load();
  exec::SprtInfoHook = [](uint32_t id, int32_t* manage, int32_t* owner) -> int32_t {
    if ((id & 0xFFFF) == 1) {
      *manage = exec::MANAGE_SCENARIO;
      *owner = exec::OWNER_BODY;
      return 1;
    }
    if ((id & 0xFFFF) == 2) {
      *manage = exec::MANAGE_SYSTEM;
      *owner = 0;
      return 1;
    }
    return 0;
  };
  // Owner 0 accepts a sprite of whatever owner; a nonzero owner has to match.
  EXPECT_EQ(exec::ExSprtCheck(0x20010001, 0), 1);
  EXPECT_EQ(exec::ExSprtCheck(0x20010001, exec::OWNER_BODY), 1);
  EXPECT_EQ(exec::ExSprtCheck(0x20010001, exec::OWNER_SPRT), 0);
  EXPECT_EQ(exec::ExSprtCheck(0x10010001, 0), 0);  // not a sprite ID
  // The two checks exclude each other: a system sprite fails ExSprtCheck and a scenario sprite
  // fails ExSysSprtCheck.
  EXPECT_EQ(exec::ExSprtCheck(0x20010002, 0), 0);
  EXPECT_EQ(exec::ExSysSprtCheck(0x20010002), 1);
  EXPECT_EQ(exec::ExSysSprtCheck(0x20010001), 0);
  EXPECT_EQ(exec::ExSysSprtCheck(0x20010003), 0);
  EXPECT_EQ(exec::ExSprtCheck(0x20010100, 0), 0);  // slot beyond the table

  // The slot's own filling reads the engine's sprite table.
  exec::SprtInfoHook = tableInfo;
  engine::ObjTablesInit();
  const uint32_t body = engine::SprtAlloc(0, engine::MANAGE_SCENARIO, engine::OWNER_BODY);
  const uint32_t sys = engine::SprtAlloc(0, engine::MANAGE_SYSTEM, 0);
  ASSERT_NE(body, 0u);
  EXPECT_EQ(exec::ExSprtCheck(body, exec::OWNER_BODY), 1);
  EXPECT_EQ(exec::ExSprtCheck(body, exec::OWNER_SPRT), 0);
  EXPECT_EQ(exec::ExSysSprtCheck(sys), 1);
  // Once the sprite is deleted, its old ID must be refused even with owner 0.
  EXPECT_EQ(engine::SprtDelete(0, body, 0, -1), 1);
  EXPECT_EQ(exec::ExSprtCheck(body, 0), 0);
  engine::ObjTablesInit();
}

TEST_F(HelpersTest, TextExtent) {
  const struct {
    std::string text;
    int32_t columns, lines;
  } cases[] = {
      {"ab[c]d\nxyz", 3, 2}, {"[[a", 2, 1},         {"", 0, 0},       {"abc\n", 3, 1}, {"\x82\xA0\x82\xA2z", 5, 1},
      {"a\x82", 2, 1},       {"[tag\x82]]x", 1, 1}, {"\n\nab", 2, 3},
  };
  // Columns count bytes, and a tag in brackets takes none, while [[ stands for one bracket. A
  // final newline opens no further line, but empty lines before text count. In the row with \x82
  // inside the tag, that lead byte takes the first ] as its second half, so the tag ends at the
  // second ] and only x is measured.
  for (const auto& c : cases) {
    // Starting from -1 shows that the empty text really writes its zeros.
    int32_t cols = -1, lines = -1;
    exec::TextExtentGet(c.text.c_str(), &cols, &lines);
    EXPECT_EQ(cols, c.columns) << c.text;
    EXPECT_EQ(lines, c.lines) << c.text;
  }
  // Both results are optional; this call only has to return.
  exec::TextExtentGet("abc", nullptr, nullptr);
}

TEST_F(HelpersTest, FileTime) {
  ASSERT_TRUE(qztest::WriteFile(dir_.File("F.BIN"), std::string("x")));
  uint64_t ft = 0;
  ASSERT_TRUE(plat::FileWriteTimeGet(dir_.File("F.BIN"), ft));
  uint32_t lo = 0, hi = 0;
  // The file is asked for through the Q: drive in lower case, although it was created as F.BIN.
  EXPECT_EQ(exec::FileTimeGet("Q:\\f.bin", &lo, &hi), 1);
  EXPECT_EQ((static_cast<uint64_t>(hi) << 32) | lo, ft);
  EXPECT_EQ(exec::FileTimeGet("Q:\\none.bin", &lo, &hi), 0);
}

}  // namespace
}  // namespace extest
