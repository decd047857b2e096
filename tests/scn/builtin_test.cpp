// Built-in operations and the call stack.
#include <climits>

#include "scn_fixture.h"

namespace scntest {
namespace {

using namespace scn;

class BuiltinTest : public VmTest {};

// One row becomes the script MOV dst, init; op dst, arg; MOV word[1], dst. init and arg are 64
// bits wide so that 0x80000001 is printed as a positive number.
struct ArithCase {
  const char* op;
  const char* dst;  // destination operand text
  int64_t init;
  int64_t arg;
  // A byte comes back sign-extended, so 0x81 reads as -127. Rows with an error do not compare this
  // value.
  int32_t want;  // the destination read back afterwards
  int32_t error;
};

// INT_MIN / -1 stays INT_MIN instead of trapping, and division truncates toward zero: -7 / 2 is -3
// with remainder -1. On a word a count of 33 acts as 1, and rotating left by -1 acts as 31. SHR
// brings in zeros at the operand's own width, so byte -1 shifted by 4 is 0x0F. A negative cword
// result is stored as 0.
TEST_F(BuiltinTest, ArithmeticAndLogic) {
  const ArithCase cases[] = {
      {"MOV", "word[0]", 1, 9, 9, 0},
      {"ADD", "word[0]", 5, 7, 12, 0},
      {"ADD", "word[0]", INT_MAX, 1, INT_MIN, 0},
      {"SUB", "word[0]", INT_MIN, 1, INT_MAX, 0},
      {"MUL", "word[0]", 0x10000, 0x10000, 0, 0},
      {"MUL", "word[0]", -3, 5, -15, 0},
      {"DIV", "word[0]", -7, 2, -3, 0},
      {"MOD", "word[0]", -7, 2, -1, 0},
      {"DIV", "word[0]", INT_MIN, -1, INT_MIN, 0},
      {"MOD", "word[0]", INT_MIN, -1, 0, 0},
      {"DIV", "word[0]", 5, 0, 5, SCNERR_DIVZERO},
      {"MOD", "word[0]", 5, 0, 5, SCNERR_DIVZERO},
      {"AND", "word[0]", 0xF0F0, 0xFF00, 0xF000, 0},
      {"OR", "word[0]", 0xF0, 0x0F, 0xFF, 0},
      {"XOR", "word[0]", 0xFF, 0x0F, 0xF0, 0},
      {"ROL", "byte[0]", 0x81, 1, 0x03, 0},
      {"ROL", "byte[0]", 0x81, 8, -127, 0},
      {"ROR", "byte[0]", 0x03, 1, -127, 0},
      {"ROL", "word[0]", 0x80000001LL, 33, 3, 0},
      {"ROL", "word[0]", 1, -1, INT_MIN, 0},
      {"ROR", "word[0]", 1, 1, INT_MIN, 0},
      {"ROR", "r1", 2, 33, 1, 0},
      {"ROL", "bit[0]", 1, 1, 1, 0},
      {"SHL", "word[0]", 1, 33, 2, 0},
      {"SHL", "byte[0]", 0x41, 1, -126, 0},
      {"SHR", "byte[0]", -1, 4, 0x0F, 0},
      {"SHR", "word[0]", -1, 4, 0x0FFFFFFF, 0},
      {"SHR", "word[0]", -1, 36, 0x0FFFFFFF, 0},
      {"SHR", "bit[0]", 1, 1, 0, 0},
      {"SHR", "bit[0]", 1, 0, 1, 0},
      {"ADD", "cword[0]", 2, -5, 0, 0},
      {"ADD", "r2", 2, 3, 5, 0},
  };
  for (const ArithCase& c : cases) {
    const std::string dst = c.dst;
    // dst may be a register or a bit, while Word(1) reads the common area, hence the closing MOV.
    // END then writes that area back for the test to see.
    Add("MAIN", "MOV " + dst + ", " + std::to_string(c.init) + "\n" + c.op + " " + dst + ", " + std::to_string(c.arg) +
                    "\nMOV word[1], " + dst + "\nEND\n");
    const int32_t ok = Run();
    EXPECT_EQ(LastError(), c.error) << c.op << " " << c.dst << " " << c.init << " " << c.arg;
    EXPECT_EQ(ok, c.error ? 0 : 1);
    // An error stop does not write the common area back, so word 1 would still hold an earlier
    // row's result.
    if (!c.error) {
      EXPECT_EQ(Word(1), c.want) << c.op << " " << c.dst << " " << c.init << " " << c.arg;
    }
  }
}

// NEG of 0x80000000 wraps to itself, and SET stores -1, which a cword turns into 0. TESTZ and
// TESTNZ look at the AND of their operands: 6 & 1 is 0 and 6 & 2 is 2, so both rows store 1. Bare
// numbers are opcodes: 0 and -1 stop with SCNERR_HLT, while 3, 57 and -2 are unimplemented.
TEST_F(BuiltinTest, UnaryComparisonsAndCounts) {
  struct Case {
    const char* text;  // stores into word[1]
    int32_t want;
    int32_t error;
  } cases[] = {
      {"MOV word[1], 5\nNEG word[1]", -5, 0},
      {"MOV word[1], 0x80000000\nNEG word[1]", INT_MIN, 0},
      {"MOV word[1], 5\nNOT word[1]", -6, 0},
      {"SET word[1]", -1, 0},
      {"SET cword[1]", 0, 0},
      {"MOV word[1], 3\nCLR word[1]", 0, 0},
      {"TRUE word[1], 1, 2", 1, 0},
      {"FALSE word[1], 1, 1", 0, 0},
      {"EQ word[1], 4, 4", 1, 0},
      {"NE word[1], 4, 4", 0, 0},
      {"GT word[1], 5, -1", 1, 0},
      {"LT word[1], 5, -1", 0, 0},
      {"GE word[1], 5, 5", 1, 0},
      {"LE word[1], 6, 5", 0, 0},
      {"TESTZ word[1], 6, 1", 1, 0},
      {"TESTNZ word[1], 6, 2", 1, 0},
      {"BOOL word[1], -9", 1, 0},
      {"LNOT word[1], 0", 1, 0},
      {"MOV word[1], 2, 3", 0, SCNERR_PARAMCOUNT},
      {"SET word[1], 1", 0, SCNERR_PARAMCOUNT},
      {"EQ word[1], 1", 0, SCNERR_PARAMCOUNT},
      {"SET 5", 0, SCNERR_COMBINATION},
      {"CLR word[99]", 0, SCNERR_DATARANGE},
      {"3", 0, SCNERR_UNIMPL},
      {"57", 0, SCNERR_UNIMPL},
      {"-2", 0, SCNERR_UNIMPL},
      {"0", 0, SCNERR_HLT},
      {"-1", 0, SCNERR_HLT},
      {"NOP 1, 2, 3", 0, 0},
  };
  for (const Case& c : cases) {
    // Clears the 64-byte common area, so that a result left by an earlier row cannot pass for this
    // one's.
    std::memset(ScnDataArea(), 0, 64);
    Add("MAIN", std::string(c.text) + "\nEND\n");
    const int32_t ok = Run();
    EXPECT_EQ(LastError(), c.error) << c.text;
    EXPECT_EQ(ok, c.error ? 0 : 1) << c.text;
    // Errors raised while an instruction executes carry the callback site; a bad operand stream
    // gives SCN_SITE_DECODE instead.
    if (c.error) {
      EXPECT_EQ(LastSite(), SCN_SITE_CALLBACK) << c.text;
    } else {
      EXPECT_EQ(Word(1), c.want) << c.text;
    }
  }
}

// FILL includes both ends: bit[0] to bit[3] gives 0x0F. The value is cut to the element, so 0x101
// puts 0x01 in bytes 4 and 5 and word 1 reads 0x0101. The ends must have the same width and be in
// rising order, though cword and word! may be mixed. Registers and indirect variables are refused.
TEST_F(BuiltinTest, Fill) {
  struct Case {
    const char* text;
    std::vector<int32_t> words;  // words 0..3 afterwards
    int32_t error;
  } cases[] = {
      {"FILL word[1], word[2], 7", {0, 7, 7, 0}, 0},
      {"FILL word[2], word[2], 7", {0, 0, 7, 0}, 0},
      {"FILL cword[0], word![3], -4", {0, 0, 0, 0}, 0},
      {"FILL byte[4], byte![5], 0x101", {0, 0x0101, 0, 0}, 0},
      {"FILL bit[0], bit[3], 1", {0x0F, 0, 0, 0}, 0},
      {"FILL bit[0], byte[3], 1", {0, 0, 0, 0}, SCNERR_COMBINATION},
      {"FILL word[2], word[1], 1", {0, 0, 0, 0}, SCNERR_COMBINATION},
      {"FILL r1, r2, 1", {0, 0, 0, 0}, SCNERR_COMBINATION},
      {"FILL word[[1]], word[[2]], 1", {0, 0, 0, 0}, SCNERR_COMBINATION},
      {"FILL word[0], word[16], 1", {0, 0, 0, 0}, SCNERR_DATARANGE},
      {"FILL word[0], word[0x7FFFFFFF], 1", {0, 0, 0, 0}, SCNERR_DATARANGE},
  };
  for (const Case& c : cases) {
    std::memset(ScnDataArea(), 0, 64);
    Add("MAIN", std::string(c.text) + "\nEND\n");
    world.events.clear();
    Run();
    EXPECT_EQ(LastError(), c.error) << c.text;
    for (size_t i = 0; i < c.words.size(); ++i)
      EXPECT_EQ(Word(static_cast<uint32_t>(i)), c.words[i]) << c.text << " " << i;
    // FILL accepts the ! kinds but sends no write notification for them, unlike a store through
    // ScnOperandSet.
    EXPECT_TRUE(world.Of(SCN_CB_WRITE).empty()) << c.text;
  }
}

// r1 is 0, so JZ skips END 1 and JNZ falls through. r1 then counts 3, 2, 1, 0 over the backward
// jump, and JMP reaches END 9. A result of 1 or 2 would show which branch went wrong.
TEST_F(BuiltinTest, JumpsAndLabelOperands) {
  Add("MAIN",
      "MOV r1, 0\n"
      "JZ r1, @zero\n"
      "END 1\n"
      "zero: JNZ r1, @bad\n"
      "MOV r1, 3\n"
      "again: SUB r1, 1\n"
      "JNZ r1, @again\n"
      "JMP @done\n"
      "bad: END 2\n"
      "done: END 9\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(result, 9);
  // A jump target has to be a label operand. In the last row both operands are bad, and the range
  // error of the condition is the one reported.
  struct Case {
    const char* text;
    int32_t error;
  } cases[] = {
      {"JZ 0, r1", SCNERR_OPERAND},          {"JMP 3", SCNERR_OPERAND},
      {"CALL r0", SCNERR_OPERAND},           {"JNZ 1, &0", SCNERR_OPERAND},
      {"JZ word[99], r1", SCNERR_DATARANGE},  // the condition is read first
  };
  for (const Case& c : cases) {
    Add("MAIN", std::string(c.text) + "\nEND\n");
    EXPECT_EQ(Run(), 0) << c.text;
    EXPECT_EQ(LastError(), c.error) << c.text;
  }
  Add("MAIN", "JMP @past\npast:\n");
  EXPECT_EQ(Run(), 0);
  // The label stands behind the last instruction, so the jump leads to an index that has no
  // record.
  EXPECT_EQ(LastError(), SCNERR_CODERANGE);
  EXPECT_EQ(result, -1);
}

// END without an operand gives 0, but a plain RET or HLT leaves the result at -1. RET inside a
// local call hands its value over in r0, so RET 6 followed by END r0 gives 6. With no caller left,
// RET ends the run.
TEST_F(BuiltinTest, EndRetAndHalt) {
  struct Case {
    const char* text;
    int32_t ok, result;
  } cases[] = {
      {"END", 1, 0},
      {"END 7", 1, 7},
      {"RET", 1, -1},
      {"RET 4", 1, 4},
      {"FRET 5", 1, 5},
      {"CALL @f\nEND r0\nf: RET 6", 1, 6},
      {"MOV word[0], 3\nHLT 1, 2", 1, -1},
      {"END 3\nEND 4", 1, 3},
  };
  for (const Case& c : cases) {
    Add("MAIN", c.text);
    EXPECT_EQ(Run(), c.ok) << c.text;
    EXPECT_EQ(result, c.result) << c.text;
  }
  // END, RET and HLT send a final SELECT with null; HLT then HALT.
  Add("MAIN", "HLT 1, 2");
  ASSERT_EQ(Run(), 1);
  auto halts = world.Of(SCN_CB_HALT);
  ASSERT_EQ(halts.size(), 1u);
  EXPECT_EQ(halts[0].count, 2);
  EXPECT_EQ(world.Of(SCN_CB_SELECT).back().reason, 0xFFFFFFFFu);
  // The same script runs again, but the callback now answers HALT with 0, which turns a normal
  // stop into SCNERR_CALLBACK. EXTEND follows the same rule.
  world.haltResult = 0;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_CALLBACK);
  world.extendResult = 0;
  Add("MAIN", "EXT 1\nEND");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_CALLBACK);
  world.extendResult = 1;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(world.Of(SCN_CB_EXTEND).size(), 1u);
}

TEST_F(BuiltinTest, CommonAreaDiscipline) {
  // END writes the common area back; HLT and an error stop do not.
  struct Case {
    const char* text;
    int32_t word0;
  } cases[] = {
      {"MOV word[0], 5\nEND", 5},
      {"MOV word[0], 5\nRET", 5},
      {"MOV word[0], 5\nHLT", 0},
      {"MOV word[0], 5\nDIV word[0], 0", 0},
  };
  for (const Case& c : cases) {
    // Without this, the 5 written back by the RET row would still be there when the HLT row
    // expects 0.
    std::memset(ScnDataArea(), 0, 64);
    Add("MAIN", c.text);
    Run();
    EXPECT_EQ(Word(0), c.word0) << c.text;
  }
}

TEST_F(BuiltinTest, FileCallsAndReturns) {
  Add("MAIN",
      "name: .string \"SUB\"\n"
      "lbl: .string \"inner\"\n"
      ".align 4\n"
      "own: .word 11\n"
      "MOV word[0], 1\n"
      "FCALL &name, &lbl\n"
      "MOV word[2], r0\n"
      "MOV word[3], word[own]\n"
      "MOV word[4], word[1]\n"
      "END 0\n");
  Add("SUB",
      "MOV word[5], 99\n"
      "inner: MOV word[1], word[0]\n"
      "ADD word[1], 10\n"
      "CALL @deep\n"
      "END 55\n"
      "deep: CALL @deeper\n"
      "END 66\n"
      "deeper: FRET 42\n");
  // SUB starts at inner and makes word 1 the sum 1 + 10. FRET in deeper returns straight to MAIN,
  // so neither END 66 nor END 55 is reached. word[own] counts in whole words, which is why own is
  // aligned after the two strings.
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Word(1), 11);  // the called file saw and changed the common area
  EXPECT_EQ(Word(2), 42);  // FRET dropped the local frames, r0 = its value
  EXPECT_EQ(Word(3), 11);  // the caller's own data survived the call
  EXPECT_EQ(Word(4), 11);
  EXPECT_EQ(Word(5), 0);  // the label skipped the first instruction
  std::vector<uint32_t> reasons;
  for (const Event& e : world.Of(SCN_CB_SELECT)) reasons.push_back(e.reason);
  // Local calls send no SELECT: of the three calls just FCALL shows up, first as CALL and later as
  // RETURN. The leading JUMP is the start of MAIN.
  EXPECT_EQ(reasons, (std::vector<uint32_t>{SCN_SELECT_JUMP, SCN_SELECT_CALL, SCN_SELECT_RETURN, 0xFFFFFFFFu}));

  // FJMP replaces the file.
  Add("MAIN", "MOV word[0], 1\nFJMP \"SUB\"\nEND 1\n");
  Add("SUB", "ADD word[0], 1\nEND 2\n");
  ASSERT_EQ(Run(), 1);
  // SUB's END 2 ends the whole run, as no frame of MAIN is left to return to. The common area
  // moves along, so word 0 becomes 1 + 1.
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Word(0), 2);

  // Missing file and label.
  Add("MAIN", "FCALL \"NONE\"\nEND 1\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_NOFILE);
  Add("MAIN", "FCALL \"SUB\", \"nolabel\"\nEND 1\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_NOLABEL);
  // A file name that does not end inside the data area.
  Add("MAIN", "FCALL kind(0x20, 0)\nEND 1\n");
  // Decoding adds the 64-byte common size to a raw address, so 0 becomes 64. MAIN has no data of
  // its own, which makes that one past the end.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_DATARANGE);
}

TEST_F(BuiltinTest, StackDepth) {
  // Each file calls itself: depth 8 allows frames 0..7 for files.
  Add("MAIN", "ADD word[0], 1\nFCALL \"MAIN\"\nEND\n");
  std::memset(ScnDataArea(), 0, 64);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_STACKOVER);
  // Local calls may fill frame maxDepth.
  std::string text = "CALL @l1\nEND 1\n";
  for (int i = 1; i <= 9; ++i) text += "l" + std::to_string(i) + ": CALL @l" + std::to_string(i + 1) + "\nRET\n";
  text += "l10: RET\n";
  Add("MAIN", text);
  // MAIN is frame 0 and l1 to l8 take frames 1 to 8. The call to l9 would need frame 9 and
  // overflows.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_STACKOVER);
  const size_t live = plat::MemLiveCount();
  Add("MAIN", "CALL @a\nEND 1\na: CALL @b\nRET\nb: CALL @c\nRET\nc: RET\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(plat::MemLiveCount(), live);
  // A file call from a local frame in the last slot overflows without
  // raising top past maxDepth: the run unwinds, frees everything and the VM
  // runs again.
  text = "CALL @l1\nEND 1\n";
  for (int i = 1; i <= 7; ++i) text += "l" + std::to_string(i) + ": CALL @l" + std::to_string(i + 1) + "\nRET\n";
  text += "l8: FCALL \"SUB\"\nRET\n";
  Add("MAIN", text);
  Add("SUB", "END 2\n");
  // l8 sits in frame 8. SUB exists, so the failure is one of depth and not SCNERR_NOFILE.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_STACKOVER);
  EXPECT_EQ(LastSite(), SCN_SITE_CALLBACK);
  EXPECT_EQ(plat::MemLiveCount(), live);
  Add("MAIN", "END 4\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(result, 4);
}

TEST_F(BuiltinTest, ExecOpDirect) {
  EXPECT_EQ(ScnExecOp(0, SCN_CB_ERROR, 0, nullptr, nullptr), 1);
  EXPECT_EQ(ScnExecOp(0, 0x7FFFFFFF, 0, nullptr, nullptr), 1);
  world.events.clear();
  // 7 differs from the usual answer 1, so the return value proves that the callback's own answer
  // is passed through.
  world.commandResult = 7;
  EXPECT_EQ(ScnExecOp(0, 200, 0, nullptr, ScnRegisters()), 7);
  auto undef = world.Of(SCN_CB_UNDEFINED);
  ASSERT_EQ(undef.size(), 1u);
  EXPECT_EQ(undef[0].count, 200);
  EXPECT_EQ(ScnExecOp(0, 0xFFFFFE, 0, nullptr, nullptr), 7);
  EXPECT_EQ(ScnExecOp(0, SCNOP_MOV, 2, nullptr, nullptr), 0);
  EXPECT_EQ(ScnLastError(), SCNERR_PARAMCOUNT);
}

}  // namespace
}  // namespace scntest
