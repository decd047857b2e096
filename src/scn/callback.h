// The VM's one callback, its requests and their records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/memory.h"
#include "scn/operand.h"

namespace scn {

// Size of the file-name fields of the records and frames.
constexpr size_t SCN_NAME_SIZE = 256;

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

}  // namespace scn
