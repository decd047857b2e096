// The scenario virtual machine: compiled scenario files (".QX2"), the call
// stack of loaded files, the operand decoder, the run loop with its one
// callback, the built-in operations, the VM lock and the saved stack.
//
// One instance per process. ScnRun, the decoder and the operand routines run
// on the one thread that runs scenarios; other threads touch the data area
// and the position queries only between ScnLockTimed and ScnUnlock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/globalmem.h"
#include "base/sjis.h"
#include "platform/memory.h"

namespace scn {

// ---- error codes -----------------------------------------------------------

using ScnError = int32_t;

constexpr ScnError SCNERR_NONE = 0;
constexpr ScnError SCNERR_NOINIT = 1;
constexpr ScnError SCNERR_NOMEMORY = 2;
constexpr ScnError SCNERR_MEMLOCK = 3;
constexpr ScnError SCNERR_NOFILE = 4;
constexpr ScnError SCNERR_BADFILE = 5;
constexpr ScnError SCNERR_UPDATED = 6;
constexpr ScnError SCNERR_STACKRANGE = 7;
constexpr ScnError SCNERR_STACKBAD = 8;
constexpr ScnError SCNERR_STACKOVER = 9;
constexpr ScnError SCNERR_NOLABEL = 10;
constexpr ScnError SCNERR_NOENTRY = 11;
constexpr ScnError SCNERR_CODERANGE = 12;
constexpr ScnError SCNERR_PARAMRANGE = 13;
constexpr ScnError SCNERR_DATARANGE = 14;
constexpr ScnError SCNERR_REGRANGE = 15;
constexpr ScnError SCNERR_OPERAND = 16;
constexpr ScnError SCNERR_ADDRESS = 17;
constexpr ScnError SCNERR_PARAMCOUNT = 18;
constexpr ScnError SCNERR_COMBINATION = 19;
constexpr ScnError SCNERR_HLT = 20;
constexpr ScnError SCNERR_CALLBACK = 21;
constexpr ScnError SCNERR_EXTEND = 22;
constexpr ScnError SCNERR_DIVZERO = 23;
constexpr ScnError SCNERR_UNIMPL = 24;
constexpr ScnError SCNERR_PROGRAM = 25;
constexpr ScnError SCNERR_VERSION = 26;
constexpr ScnError SCNERR_RESOURCE = 27;
constexpr ScnError SCNERR_BUFSIZE = 28;
constexpr ScnError SCNERR_ISAVERSION = 29;
constexpr ScnError SCNERR_NOCODE = 30;
constexpr ScnError SCNERR_NODATA = 31;

// Error sites: the count of SCN_CB_ERROR.
constexpr int32_t SCN_SITE_NOINIT = 3118;
constexpr int32_t SCN_SITE_ENTER = 3125;
constexpr int32_t SCN_SITE_CODERANGE = 3152;
constexpr int32_t SCN_SITE_NOCODE = 3158;
constexpr int32_t SCN_SITE_QUEUE = 3172;
constexpr int32_t SCN_SITE_DECODE = 3201;
constexpr int32_t SCN_SITE_CALLBACK = 3210;
constexpr int32_t SCN_SITE_UNWINDLOCK = 3237;
constexpr int32_t SCN_SITE_UNWINDRANGE = 3251;

// The text of a code (Shift-JIS, never null). A code without a text of its
// own is formatted into a buffer of the calling thread, valid until that
// thread's next call.
const char* ScnErrorText(ScnError code);

// The code of the last VM call's failure (0 = none).
ScnError ScnLastError();

// ---- compiled file layout --------------------------------------------------

constexpr size_t SCN_HEADER_SIZE = 64;
constexpr size_t SCN_INSTR_SIZE = 16;
constexpr size_t SCN_LABEL_SIZE = 36;
constexpr size_t SCN_LABEL_NAME = 32;
constexpr size_t SCN_FRAME_SIZE = 308;
constexpr size_t SCN_STACK_HEADER = 12;
constexpr size_t SCN_NAME_SIZE = 256;
constexpr uint32_t SCN_FLAG_DEBUG = 1;

// Size of a saved stack for maxDepth (2784 for 8).
constexpr uint64_t ScnStackSize(uint64_t maxDepth) { return maxDepth * SCN_FRAME_SIZE + 320; }

// ---- operands, registers, callback -----------------------------------------

// Descriptor byte: high nibble the kind, low nibble the size code.
constexpr uint8_t ScnOperandKind(uint8_t desc) { return desc & 0xF0; }
constexpr uint8_t ScnValueSize(uint8_t desc) { return desc & 0x0F; }

constexpr uint8_t SCN_OP_IMM = 0x00;
constexpr uint8_t SCN_OP_LABEL = 0x10;
constexpr uint8_t SCN_OP_ADDR = 0x20;
constexpr uint8_t SCN_OP_REG = 0x30;
constexpr uint8_t SCN_OP_BIT = 0x40;
constexpr uint8_t SCN_OP_BYTE = 0x50;
constexpr uint8_t SCN_OP_WORD = 0x60;
constexpr uint8_t SCN_OP_CWORD = 0x70;
constexpr uint8_t SCN_OP_IBIT = 0x80;
constexpr uint8_t SCN_OP_IBYTE = 0x90;
constexpr uint8_t SCN_OP_IWORD = 0xA0;
constexpr uint8_t SCN_OP_ICWORD = 0xB0;
constexpr uint8_t SCN_OP_NBIT = 0xC0;
constexpr uint8_t SCN_OP_NBYTE = 0xD0;
constexpr uint8_t SCN_OP_NWORD = 0xE0;
constexpr uint8_t SCN_OP_NCWORD = 0xF0;
// A data-address operand with this size code carries a raw memory address
// in `ptr` (made by code, never by the decoder).
constexpr uint8_t SCN_SIZE_RAWPTR = 3;

// One decoded operand. `value` of a data address already includes the
// common size. `ptr` is used only by the raw-address form (kind 0x20, size
// code 3), which cannot live in 32 bits.
struct ScnOperand {
  uint8_t desc;
  int32_t value;
  intptr_t ptr;
};

constexpr int SCN_MAX_OPERANDS = 256;
constexpr int SCN_REGISTERS = 256;

// Requests of the callback.
constexpr int32_t SCN_CB_ERROR = 0x1000000;
constexpr int32_t SCN_CB_HALT = 0x1000001;
constexpr int32_t SCN_CB_EXTEND = 0x1000002;
constexpr int32_t SCN_CB_LOAD = 0x1000003;
constexpr int32_t SCN_CB_WRITE = 0x1000004;
constexpr int32_t SCN_CB_SELECT = 0x1000005;
constexpr int32_t SCN_CB_UNDEFINED = 0x1000006;

constexpr bool ScnIsRequest(int32_t code) { return code >= SCN_CB_ERROR && code <= SCN_CB_UNDEFINED; }

// The VM's one callback: every instruction (code = opcode, count, the decoded
// operands, the register file) and every request (operands then point at the
// request record, or are null). 1 = success.
using ScnCallbackProc = int32_t (*)(intptr_t ctx, int32_t code, int32_t count, ScnOperand* operands, int32_t* regs);

// The record of SCN_CB_LOAD.
struct ScnLoadRequest {
  char name[SCN_NAME_SIZE];  // in: the file wanted; the callback may rewrite it
  plat::MemHandle image;     // out: a movable block with the whole file; the VM frees it
  uint32_t fileTimeLow;      // out: last-write time
  uint32_t fileTimeHigh;
};

// The record of SCN_CB_SELECT.
struct ScnSelectNotice {
  char fileName[SCN_NAME_SIZE];
  uint32_t fileTimeLow;
  uint32_t fileTimeHigh;
  uint32_t instrCount;
  uint32_t reason;  // SCN_SELECT_*
  uint32_t reserved;
};

constexpr uint32_t SCN_SELECT_JUMP = 0;
constexpr uint32_t SCN_SELECT_CALL = 1;
constexpr uint32_t SCN_SELECT_RETURN = 2;
constexpr uint32_t SCN_SELECT_RESTORE = 3;

// The request records travel in the operands argument.
inline ScnOperand* ScnRequestArg(void* record) { return reinterpret_cast<ScnOperand*>(record); }
inline ScnLoadRequest* ScnCbLoadRequest(ScnOperand* operands) { return reinterpret_cast<ScnLoadRequest*>(operands); }
inline ScnSelectNotice* ScnCbSelectNotice(ScnOperand* operands) { return reinterpret_cast<ScnSelectNotice*>(operands); }

// ---- frames and the stack --------------------------------------------------

// One call-stack entry. All fields are 32 bits, as in a saved stack; the
// debug block is a fixed memory block named by its handle. An empty name is
// a local frame pushed by CALL.
struct ScnFrame {
  uint32_t flags;
  uint32_t pc;
  plat::MemHandle code;
  uint32_t codeSize;
  plat::MemHandle data;
  uint32_t dataSize;
  plat::MemHandle debug;
  uint32_t debugSize;
  uint32_t fileTimeLow;
  uint32_t fileTimeHigh;
  uint32_t versionMajor;
  uint32_t versionMinor;
  uint32_t instrCount;
  char name[SCN_NAME_SIZE];
};
static_assert(sizeof(ScnFrame) == SCN_FRAME_SIZE);

// ---- opcodes ---------------------------------------------------------------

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

// ---- life cycle, loading ---------------------------------------------------

// Creates (or re-creates) the VM. 1 or 0 with ScnLastError.
int32_t ScnInit(int32_t isaVersion, uint32_t commonSize, uint32_t maxDepth, ScnCallbackProc callback);
// Frees the mutex, the stack block and the master common area (not the blocks
// of loaded frames).
void ScnTerm();
// Loads a file into a frame: mode 0 = first load (frame cleared, pc from
// `label` or the entry), mode 1 = reload of a frame whose blocks were dropped.
int32_t ScnFileLoad(intptr_t ctx, const char* name, ScnFrame* frame, int32_t mode, const char* label);
// Makes a loaded frame current and sends SCN_CB_SELECT with `reason`.
int32_t ScnFrameSelect(intptr_t ctx, ScnFrame* frame, uint32_t reason);
// Frees the frame's blocks; with zero = 1 clears the whole frame.
void ScnFrameFree(ScnFrame* frame, int32_t zero);
uint32_t ScnGetCommonSize();

// The bounded copy and the block release shared by every module.
inline constexpr auto& ScnStrCopyN = base::StrCopyN;
inline constexpr auto& ScnGlobalFreeAll = base::GlobalFreeAll;

// ---- run loop, operands ----------------------------------------------------

// Runs `fileName` from `label` (null = the entry). 1 when the run ended
// normally; the END value (-1 unless set) through result.
int32_t ScnRun(intptr_t ctx, const char* fileName, const char* label, int32_t* result);

int32_t ScnOperandGet(int32_t* value, const ScnOperand* op);
int32_t ScnOperandSet(intptr_t ctx, ScnOperand* op, int32_t value);
// A pointer into the data area (or the raw address) for string operands.
void* ScnOperandPtr(const ScnOperand* op);
// data area + offset when offset lies inside it; else null (SCNERR_DATARANGE).
void* ScnDataPtr(uint32_t offset);
int32_t ScnOperandIsVar(uint8_t desc);
// Copies the NUL-terminated string of a string operand into dst (cut with
// ScnStrCopyN to size). A string that does not end inside the data area
// fails with SCNERR_DATARANGE. 1 or 0.
int32_t ScnOperandStr(const ScnOperand* op, char* dst, size_t size);

// Issues one operation through the callback as if the run loop had read it;
// NOP (63) returns 1 without calling anything.
int32_t ScnDispatch(intptr_t ctx, int32_t code, int32_t count, ScnOperand* operands, int32_t* regs);

// The default handler of one instruction (built-ins; commands go back to the
// callback as SCN_CB_UNDEFINED).
int32_t ScnExecOp(intptr_t ctx, int32_t code, int32_t count, ScnOperand* operands, int32_t* regs);
// Enters a scenario file: mode 1 = call, 0 = jump.
int32_t ScnFileCall(intptr_t ctx, const char* name, const char* label, int32_t mode);

// ---- lock, saved state, queries --------------------------------------------

// The result of a timed-out wait.
constexpr uint32_t SCN_LOCK_TIMEOUT = 258;

// Waits at most 2000 ms on the VM mutex: 0 = taken, 258 = timed out (also
// when the VM has no mutex). Used by every caller outside the VM.
uint32_t ScnLockTimed();
// The same without a time limit; used inside the VM.
uint32_t ScnLock();
// Releases unless waitResult is 258.
void ScnUnlock(uint32_t waitResult);

constexpr uint32_t SCN_SAVE_NEXTPC = 2;
constexpr uint32_t SCN_SAVE_NOBLOCKS = 4;

int32_t ScnStateSave(void* buffer, uint32_t size, uint32_t flags);
// nameOut (when given) holds at least 256 bytes.
int32_t ScnStateVerify(intptr_t ctx, void* buffer, uint32_t size, char* nameOut);
int32_t ScnStateLoad(intptr_t ctx, const void* buffer, uint32_t size);
// Frees the blocks of frames 0 to top of a saved stack and clears them.
void ScnStackFree(void* buffer, uint32_t size);

int32_t ScnGetLastPc();
int32_t ScnGetPc();
int32_t ScnIsEnd();

// The current data area (common area first); between runs the master common
// area. Read and write it only under the VM lock.
uint8_t* ScnDataArea();
uint32_t ScnDataAreaSize();
// Current file name (empty between runs), debug source name and line (-1
// between runs and before a file's first instruction).
const char* ScnFileName();
const char* ScnSourceName();
int32_t ScnSourceLine();
// The register file handed to the callback.
int32_t* ScnRegisters();

}  // namespace scn
