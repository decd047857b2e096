// DebugLog and DebugDisp: scenario values in the debug log and in a box.
#include "exec/debugcmd.h"

#include "engine/debuglog.h"
#include "exec_fixture.h"

namespace extest {
namespace {

class DebugCmdTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    engine::DebugLogRingCreate();
  }
  void TearDown() override {
    engine::DebugLogRingFree();
    ExecTest::TearDown();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> r;
    engine::DebugLogRingData* ring = engine::DebugLogRing.load();
    for (uint32_t i = 0; ring && i < ring->next; ++i) r.push_back(ring->line[i]);
    return r;
  }
};

TEST_F(DebugCmdTest, LogLinesInDebugModeOnly) {
  Start();
  Add("MAIN",
      ".debug \"D.TXT\"\nDebugLog 3, -4\nMOV word[0], r0\nDebugLog\nDebugLog \"%s=%d %% %n %p %5.3d|%-4x|%#X|%c\", "
      "\"ab\", 7, 12, 255, 10, 65\nDebugLog \"%d %s %d\", \"str\"\nDebugLog 1, \"q\"\nEND\n");
  engine::SysFlags = engine::SYSF_DEBUGLOG;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Word(0), 2);  // the operand count, in every mode
  EXPECT_TRUE(Lines().empty());
  engine::SysFlags = engine::SYSF_DEBUGLOG | engine::SYSF_DEBUG;
  EXPECT_EQ(Run(), 1);
  auto l = Lines();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], "FILE D.TXT(MAIN)    3:3(0x03)  ,-4(0x0FFFFFFFC)  ");
  EXPECT_EQ(l[1], "FILE D.TXT(MAIN)    5:(Nothing)");
  // The scenario's text is read conversion by conversion: %n and %p stay as
  // written and nothing reads beyond the values given.
  EXPECT_EQ(l[2], "FILE D.TXT(MAIN)    6:ab=7 % %n %p   012|ff  |0XA|A");
  // A string for %d gives its data address; values that are missing print as nothing or 0.
  EXPECT_EQ(l[3].substr(0, 22), "FILE D.TXT(MAIN)    7:");
  EXPECT_EQ(l[3].substr(l[3].size() - 3), "  0");
  EXPECT_EQ(l[4], "FILE D.TXT(MAIN)    8:1(0x01)  ,\"q\"");
}

TEST_F(DebugCmdTest, FormatterEdges) {
  const std::vector<exec::DebugArg> args = {{true, 40, "text"}, {false, -1, ""}};
  EXPECT_EQ(exec::ExFormat("%s/%u/%d", args), "text/4294967295/0");
  EXPECT_EQ(exec::ExFormat("%d", args), "40");  // a string's own address for a number
  EXPECT_EQ(exec::ExFormat("%ls %hd", args), "text -1");
  EXPECT_EQ(exec::ExFormat("100%", args), "100%");
  EXPECT_EQ(exec::ExFormat("%99999999d", {}).size(), 1023u);
  EXPECT_EQ(exec::ExFormat("\x82%d", args), "\x82%d");  // a trail byte '%' is no conversion
}

TEST_F(DebugCmdTest, DispShowsTheValuesInABox) {
  Start();
  Add("MAIN", ".debug \"D.TXT\"\nDebugDisp 5, \"s\"\nEND\n");
  EXPECT_EQ(Run(), 1);
  auto b = Boxes();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b[0].caption, "QZ DebugDisp");
  EXPECT_EQ(b[0].style, plat::MB_ICONASTERISK);
  EXPECT_EQ(b[0].text, "5(0x05)  \n,\"s\"\n\n\nFILE D.TXT(MAIN)\nLINE 3");
}

}  // namespace
}  // namespace extest
