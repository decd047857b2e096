// The game's command list: GameCommand, the game's command table and the
// assembler's names made from it agree row by row; the assembler's names
// stay unique across the VM's, the executor's and the game's lists; and the
// table's operand-count check stops a short command before its handler.
#include "game/core/gamecmdlist.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "exec/cmdlist.h"
#include "exec/command.h"
#include "game/core/backlog.h"
#include "game/core/gamecmd.h"
#include "scn_names.h"

namespace game {
namespace {

struct Row {
  int32_t code;
  int32_t enumValue;
  const char* name;
  int32_t least;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
#define ROW(code, name, handler, least, ...) {code, static_cast<int32_t>(GameCommand::name), #name, least},
      GAME_COMMAND_LIST(ROW)
#undef ROW
  };
  return rows;
}

TEST(GameCommandList, TheEnumTheTableAndTheAssemblersNamesAgreeOnEveryRow) {
  const auto table = GameCommandTable();
  ASSERT_EQ(table.size(), Rows().size());
  for (size_t i = 0; i < Rows().size(); ++i) {
    const Row& r = Rows()[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.enumValue, r.code);
    EXPECT_GE(r.code, 64);
    EXPECT_LE(r.code, 102);
    EXPECT_EQ(table[i].code, r.code);
    EXPECT_STREQ(table[i].name, r.name);
    EXPECT_NE(table[i].handler, nullptr);
    EXPECT_EQ(table[i].least, r.least);
    EXPECT_EQ(table[i].fewer, exec::ExFewer::Fail);
    EXPECT_EQ(exec::ExCommandFindIn(table, r.code), &table[i]);
    EXPECT_EQ(exec::ExCommandFind(r.code), nullptr);  // no code of the executor
    int32_t code = 0;
    ASSERT_TRUE(qztool::ScnOpCode(r.name, code));
    EXPECT_EQ(code, r.code);
    EXPECT_STREQ(qztool::ScnOpNameOf(r.code), r.name);
  }
  // The codes between the game's commands are none of its commands.
  for (int32_t code : {75, 76, 77, 78, 79, 83, 84, 85, 86, 87, 92, 94, 101}) {
    EXPECT_EQ(exec::ExCommandFindIn(table, code), nullptr) << code;
    EXPECT_EQ(qztool::ScnOpNameOf(code), nullptr) << code;
  }
}

TEST(GameCommandList, EveryNameOfTheAssemblerIsUniqueAndEveryListedCodeHasOne) {
  std::set<std::string> names;
  for (const qztool::ScnOpName& n : qztool::ScnOpNames()) {
    std::string key = n.name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(names.insert(key).second) << n.name;
  }
  std::vector<int32_t> codes;
#define CODE(code, ...) codes.push_back(code);
  EX_COMMAND_LIST(CODE)
  GAME_COMMAND_LIST(CODE)
#undef CODE
  for (int32_t code : codes) EXPECT_NE(qztool::ScnOpNameOf(code), nullptr) << code;
}

// Straight to the game's dispatcher: with one operand fewer than the row asks
// for, or with the count but no operands, the command returns 0 (the run
// stops) without its handler: no service is asked, the result is untouched.
TEST(GameCommandList, TooFewOperandsStopBeforeTheHandler) {
  static int calls = 0;
  calls = 0;
  GameCommandServices counting{};
  counting.quizMain = [](plat::Hwnd, int32_t, int32_t) { return ++calls; };
  counting.choiceRun = [](plat::Hwnd) { return ++calls; };
  counting.saveDataWrite = [](plat::Hwnd, int32_t) { return ++calls; };
  counting.saveDataLoad = [](plat::Hwnd, int32_t) { return ++calls; };
  counting.saveLoadScreen = [](plat::Hwnd, int32_t, int32_t, int32_t, int32_t) { return ++calls; };
  counting.configScreen = [](plat::Hwnd, int32_t, int32_t, int32_t) { return ++calls; };
  GameCommandServiceTable = &counting;
  const int32_t recording = BacklogRecordingSet(-1);
  std::vector<scn::ScnOperand> ops(16);  // never read
  size_t checked = 0;
  for (const exec::ExCommandEntry& e : GameCommandTable()) {
    if (e.least == 0) continue;
    SCOPED_TRACE(e.name);
    ++checked;
    int32_t regs[256] = {77};
    EXPECT_EQ(GameCommandDispatch(7, e.code, e.least - 1, ops.data(), regs), 0);
    EXPECT_EQ(regs[0], 77);
    EXPECT_EQ(GameCommandDispatch(7, e.code, e.least, nullptr, regs), 0);
    EXPECT_EQ(regs[0], 77);
  }
  GameCommandServiceTable = nullptr;
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(BacklogRecordingSet(-1), recording);
  EXPECT_EQ(checked, 19u);
}

}  // namespace
}  // namespace game
