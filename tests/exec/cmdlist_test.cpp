// The executor's command list: the enum, the dispatcher's table and the
// assembler's names made from it agree row by row, and the dispatcher's
// operand-count check gives each command its answer to too few operands.
#include "exec/cmdlist.h"

#include <vector>

#include "exec/bgcmd.h"
#include "exec/bmpcmd.h"
#include "exec/bodycmd.h"
#include "exec/command.h"
#include "exec/debugcmd.h"
#include "exec/exstate.h"
#include "exec/msgcmd.h"
#include "exec/operands.h"
#include "exec/report.h"
#include "exec/rescmd.h"
#include "exec/screencmd.h"
#include "exec/selcmd.h"
#include "exec/soundcmd.h"
#include "exec/sprtcmd.h"
#include "exec/syscmd.h"
#include "exec_fixture.h"
#include "scn_names.h"

namespace extest {
namespace {

using exec::ExFewer;

struct Row {
  int32_t code;
  int32_t enumValue;
  const char* name;
  exec::ExCommandHandler handler;
  int32_t least;
  ExFewer fewer;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
#define ROW(code, name, handler, least, fewer, ...) \
  {code, static_cast<int32_t>(exec::ExCommand::name), #name, exec::handler, least, ExFewer::fewer},
      EX_COMMAND_LIST(ROW)
#undef ROW
  };
  return rows;
}

TEST(ExCommandList, TheEnumTheDispatchTableAndTheAssemblersNamesAgreeOnEveryRow) {
  const auto table = exec::ExCommandTable();
  ASSERT_EQ(table.size(), Rows().size());
  for (size_t i = 0; i < Rows().size(); ++i) {
    const Row& r = Rows()[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.enumValue, r.code);
    EXPECT_EQ(table[i].code, r.code);
    EXPECT_STREQ(table[i].name, r.name);
    EXPECT_EQ(table[i].handler, r.handler);
    EXPECT_NE(table[i].handler, nullptr);
    EXPECT_EQ(table[i].least, r.least);
    EXPECT_EQ(table[i].fewer, r.fewer);
    EXPECT_EQ(exec::ExCommandFind(r.code), &table[i]);
    int32_t code = 0;
    ASSERT_TRUE(qztool::ScnOpCode(r.name, code));
    EXPECT_EQ(code, r.code);
    EXPECT_STREQ(qztool::ScnOpNameOf(r.code), r.name);
  }
}

class ExCommandCountTest : public ExecTest {};

// Straight to the dispatcher: with one operand fewer than the row asks for,
// or with the count but no operands, the handler is not called (no box, the
// result untouched) and the row's answer comes back.
TEST_F(ExCommandCountTest, EveryRowGivesItsAnswerToTooFewOperands) {
  Start();
  exec::SelectStateReset(0);
  std::vector<scn::ScnOperand> ops(16);  // never read
  size_t checked = 0;
  for (const exec::ExCommandEntry& e : exec::ExCommandTable()) {
    if (e.least == 0) continue;
    SCOPED_TRACE(e.name);
    ++checked;
    const int32_t want = e.fewer == ExFewer::Fail ? 0 : 1;
    const int32_t wantReg = e.fewer == ExFewer::Zero ? 0 : 77;
    int32_t regs[256] = {77};
    EXPECT_EQ(exec::ExCommandDispatch(7, e.code, e.least - 1, ops.data(), regs), want);
    EXPECT_EQ(regs[0], wantReg);
    regs[0] = 77;
    EXPECT_EQ(exec::ExCommandDispatch(7, e.code, e.least, nullptr, regs), want);
    EXPECT_EQ(regs[0], wantReg);
    EXPECT_TRUE(Boxes().empty());
  }
  EXPECT_GT(checked, 100u);
}

// Whole runs of short forms, each with the result the command gave when its
// handler tested its own count: the run stops (with only the VM's report),
// or goes on with register 0 as stated (77 = untouched).
TEST_F(ExCommandCountTest, ShortFormsKeepTheirResults) {
  const std::string stopBox = Sjis("シナリオデコーダーの内部エラーはありません。");
  const struct {
    const char* line;
    bool stops;
    int32_t r0;
    const char* box;  // the one box of a run that goes on, or null
  } cases[] = {
      {"SprtCreate 1, 2, 3, 4", true, 0, nullptr},
      {"SprtCreateXY 1, 2, 3, 4, 5", true, 0, nullptr},
      {"ListPushBack 1", true, 0, nullptr},
      {"StrCompare \"a\"", true, 0, nullptr},
      {"Wait", true, 0, nullptr},
      {"BodyLayout3 1, 2, 3, 4, 5, 6", true, 0, nullptr},
      {"SEEndWait 1, 2", true, 0, nullptr},
      {"ResourceLoad 1", true, 0, nullptr},
      {"Transition 5", true, 0, nullptr},  // 0 or 2 operands
      {"MessageOut", false, 0, nullptr},
      {"MessageWave \"V\"", false, 0, nullptr},
      {"MessageVoiceSet", false, 0, nullptr},
      {"MessageSelect 1, 2", false, 0, nullptr},
      {"MessageMove 1", false, 0, nullptr},
      {"MessageNumVarPut 3", false, 77, nullptr},
      {"MessageStrVarPut 3", false, 77, nullptr},
      {"CursorPosSet 5", false, 77, nullptr},
      {"MessageFontSet", false, 77, "パラメータの数が不正です。"},
  };
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    plat::headless::BoxRecordsClear();
    Add("MAIN", "MOV r0, 77\n" + std::string(c.line) + "\nMOV word[0], r0\nMOV word[1], 5\nEND\n");
    EXPECT_EQ(Run(), c.stops ? 0 : 1);
    const auto boxes = Boxes();
    if (c.stops) {
      EXPECT_NE(Word(1), 5);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text.rfind(stopBox, 0), 0u);
      continue;
    }
    EXPECT_EQ(Word(0), c.r0);
    EXPECT_EQ(Word(1), 5);
    if (c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].text.find(Sjis(c.box)), std::string::npos);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

}  // namespace
}  // namespace extest
