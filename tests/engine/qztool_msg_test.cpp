// qztool msg layout: its output format, checked line by line, against the
// text engine run here on the same window, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "msg_fixture.h"
#include "support/testutil.h"

namespace enginetest {
namespace {

// Expects args to be shell text, so callers put their own quotes around the message.
qztest::ToolOut Layout(const qztest::TempDir& dir, const std::string& args) {
  return qztest::Tool(dir, "msg layout " + args);
}

TEST(QztoolMsgTest, PlacesEachCharacterAndEndsWithTheCounts) {
  qztest::TempDir dir;
  const auto out = Layout(dir, "'あいA B'");
  ASSERT_EQ(out.status, 0);
  // The cell line gives the text font's size, then the ruby font's. A char line holds page, x, y
  // and the Shift_JIS code in hex. Wide characters advance 24 and narrow ones 12: 8, 32, 56, 68,
  // 80. The last line holds pages, units and bytes consumed.
  EXPECT_EQ(out.text,
            "cell 24 24 12 12\n"
            "char 0 8 8 82a0\n"
            "char 0 32 8 82a2\n"
            "char 0 56 8 41\n"
            "char 0 68 8 20\n"
            "char 0 80 8 42\n"
            "end 1 7 7\n");
}

TEST(QztoolMsgTest, AFullPageStartsTheNextOne) {
  qztest::TempDir dir;
  // The area is 52 wide and 32 high: two 24 pixel characters and one line. Five characters
  // therefore need three pages.
  const auto out = Layout(dir, "--area 8,8,60,40 'あいうえお'");
  ASSERT_EQ(out.status, 0);
  // In the last line the units, 2, are those of the final page, while the 10 bytes cover the whole
  // text.
  EXPECT_EQ(out.text,
            "cell 24 24 12 12\n"
            "char 0 8 8 82a0\n"
            "char 0 32 8 82a2\n"
            "page 1\n"
            "char 1 8 8 82a4\n"
            "char 1 32 8 82a6\n"
            "page 2\n"
            "char 2 8 8 82a8\n"
            "end 3 2 10\n");
}

// The keep-the-page mark stops the text as its end does, on the same page,
// the two backslashes neither drawn nor consumed.
TEST(QztoolMsgTest, TheKeepMarkEndsTheTextOnItsPage) {
  qztest::TempDir dir;
  // The C++ escapes leave two backslashes, which the single quotes pass through the shell
  // unchanged.
  const auto out = Layout(dir, "'あい\\\\'");
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(out.text,
            "cell 24 24 12 12\n"
            "char 0 8 8 82a0\n"
            "char 0 32 8 82a2\n"
            "end 1 4 4\n");
}

TEST(QztoolMsgTest, RubyVariablesPitchAndNoWrap) {
  qztest::TempDir dir;
  // The area starts at y = 30 to leave room above the line: the 12 pixel ruby sits at 30 - 12 =
  // 18.
  auto out = Layout(dir, "--area 8,30,632,152 '[R漢字/かんじ]'");
  ASSERT_EQ(out.status, 0);
  // Ruby adds no units: the two base characters count 4. The bytes include the markup: 2 + 4 + 1 +
  // 6 + 1 = 14.
  EXPECT_EQ(out.text,
            "cell 24 24 12 12\n"
            "char 0 8 30 8abf\n"
            "char 0 32 30 8e9a\n"
            "ruby 0 11 18 82a9\n"
            "ruby 0 25 18 82f1\n"
            "ruby 0 39 18 82b6\n"
            "end 1 4 14\n");
  // Narrow characters advance half the pitch, 30 / 2 = 15, giving 8, 23, 38, 53, 68.
  out = Layout(dir, "--str 1=ab --num 2=42 --nowrap --pitch 30,40 --size 16 --ruby-size 8 '[$1][#2]x'");
  ASSERT_EQ(out.status, 0);
  // The 9 bytes are those of the source text, 4 + 4 + 1, while the 5 units count the expanded
  // characters.
  EXPECT_EQ(out.text,
            "cell 16 16 8 8\n"
            "char 0 8 8 61\n"
            "char 0 23 8 62\n"
            "char 0 38 8 34\n"
            "char 0 53 8 32\n"
            "char 0 68 8 78\n"
            "end 1 5 9\n");
  // Vertical writing: the places are text-flow coordinates.
  out = Layout(dir, "--vertical 'あい'");
  ASSERT_EQ(out.status, 0);
  // The second character is at x = 32 even in vertical writing, because x runs along the column.
  EXPECT_NE(out.text.find("char 0 32 8 82a2\n"), std::string::npos);
}

TEST(QztoolMsgTest, MalformedOptionsAndTinyWindowsAreCleanFailures) {
  qztest::TempDir dir;
  // Besides malformed values the list has a variable number out of range, no text at all and two
  // texts.
  const char* bad[] = {"--area 1,2,3 x",
                       "--client 0,0,640 x",
                       "--pitch 3 x",
                       "--size x x",
                       "--num 99=1 x",
                       "--str x x",
                       "--bogus x",
                       "",
                       "x y"};
  for (const char* args : bad) {
    SCOPED_TRACE(args);
    // Both streams go to files of their own, so the test can demand empty output and a single
    // error line with the tool's prefix.
    const int status = qztest::Run("cd '" + dir.path() + "' && '" + qztest::QztoolPath() + "' msg layout " + args +
                                   " >OUT.TXT 2>ERR.TXT");
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(qztest::ReadFile(dir.File("OUT.TXT")).empty());
    const auto err = qztest::ReadFile(dir.File("ERR.TXT"));
    const std::string e(err.begin(), err.end());
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
    EXPECT_EQ(e.rfind("qztool msg: ", 0), 0u) << e;
  }
  // A window too small for one cell: refused or nothing placed, never a hang.
  for (const char* args : {"--client 0,0,10,10 --area 0,0,10,10 'あいう' 2>/dev/null",
                           "--client 0,0,40,40 --area 0,0,40,40 --size 100 'あいう' 2>/dev/null"}) {
    SCOPED_TRACE(args);
    const auto out = Layout(dir, args);
    // Either outcome passes, but a char line would mean that something was placed where no cell
    // fits.
    EXPECT_TRUE(out.status == 1 || out.text.find("char") == std::string::npos) << out.text;
  }
}

// The tool's places are the engine's: the same window laid out here.
class QztoolMsgEngineTest : public GlyphTest {};

TEST_F(QztoolMsgEngineTest, TheToolPrintsWhatTheEngineLogs) {
  const auto out = Layout(dir_, "'あ Aい'");
  ASSERT_EQ(out.status, 0);
  gfx::GlyphFont* f24 = MakeFont(24);
  gfx::GlyphFont* f12 = MakeFont(12);
  // Window size, area and fonts have to equal the tool's defaults, or the two layouts would differ
  // for reasons unrelated to the engine.
  const engine::ResID id = engine::MessageCreate(0, 0x10, 0, engine::MSGKIND_PLAIN, gfx::ColorRef(0xFFFFFF),
                                                 gfx::ColorRef(0), 0, 0, 640, 160, f24, engine::MSG_NO_BACKPLATE);
  ASSERT_NE(id, 0u);
  // The window holds a pointer to this font, so both fonts are freed after the window is deleted.
  engine::MessageRubyFontSet(id, f12);
  const engine::Rect area{8, 8, 632, 152};
  ASSERT_EQ(engine::MessageTextAreaSet(0, id, engine::MSGFLOW_HORIZONTAL, &area), 1);
  text_ = qztest::Sjis("あ Aい");
  int32_t units = 0;
  engine::MessageTextDraw(0, id, engine::MSGFLOW_HORIZONTAL, 8, 8, f24->dbWidth, f24->cellHeight, text_.c_str(), &units,
                          0, 0, 1);
  std::ostringstream want;
  want << "cell 24 24 12 12\n";
  for (const auto& r : Log(id)) {
    // Control records in the log place no character, and the tool prints no line for them.
    if (r.attr & engine::MCR_CONTROL) continue;
    char line[64];
    // The page is written as 0 outright, which holds because this short text fits on one page.
    std::snprintf(line, sizeof line, "char 0 %d %d %x\n", r.x, r.y, r.code);
    want << line;
  }
  want << "end 1 " << units << " " << text_.size() << "\n";
  EXPECT_EQ(out.text, want.str());
  engine::MessageDelete(0, id);
  engine::MessageTempFontFree(f24);
  engine::MessageTempFontFree(f12);
}

}  // namespace
}  // namespace enginetest
