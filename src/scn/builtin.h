// Opcodes, the built-in operations and file calls.
#pragma once
#include <cstdint>

#include "scn/operand.h"

namespace scn {

enum ScnOpcode : int32_t {
  SCNOP_EXT = 1,
  SCNOP_MOV = 2,
  SCNOP_SET = 4,
  SCNOP_CLR = 5,
  SCNOP_FILL = 6,
  SCNOP_ADD = 8,
  SCNOP_SUB = 9,
  SCNOP_MUL = 10,
  SCNOP_DIV = 11,
  SCNOP_MOD = 12,
  SCNOP_NEG = 13,
  SCNOP_AND = 16,
  SCNOP_OR = 17,
  SCNOP_XOR = 18,
  SCNOP_NOT = 19,
  SCNOP_ROL = 24,
  SCNOP_ROR = 25,
  SCNOP_SHL = 26,
  SCNOP_SHR = 27,
  SCNOP_TRUE = 32,
  SCNOP_EQ = 33,
  SCNOP_GT = 34,
  SCNOP_LT = 35,
  SCNOP_BOOL = 36,
  SCNOP_TESTZ = 39,
  SCNOP_TESTNZ = 40,
  SCNOP_LNOT = 43,
  SCNOP_GE = 44,
  SCNOP_LE = 45,
  SCNOP_NE = 46,
  SCNOP_FALSE = 47,
  SCNOP_JMP = 48,
  SCNOP_JZ = 49,
  SCNOP_JNZ = 50,
  SCNOP_CALL = 51,
  SCNOP_FCALL = 52,
  SCNOP_FCALL2 = 53,
  SCNOP_FJMP = 54,
  SCNOP_FJMP2 = 55,
  SCNOP_FRET = 60,
  SCNOP_RET = 61,
  SCNOP_END = 62,
  SCNOP_NOP = 63,
  SCNOP_COMMAND = 64,  // first command code handed to the callback's owner
  SCNOP_HLT = 0xFFFFFF,
};

// The default handler of one instruction (built-ins; commands go back to the
// callback as SCN_CB_UNDEFINED).
int32_t ScnExecOp(intptr_t ctx, int32_t code, int32_t count, ScnOperand* operands, int32_t* regs);
// Enters a scenario file: mode 1 = call, 0 = jump.
int32_t ScnFileCall(intptr_t ctx, const char* name, const char* label, int32_t mode);

}  // namespace scn
