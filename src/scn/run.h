// The instruction loop, the dispatch of one operation and the position
// queries.
#pragma once
#include <cstdint>

namespace scn {

// Runs `fileName` from `label` (null = the entry). 1 when the run ended
// normally; the END value (-1 unless set) through result.
int32_t ScnRun(intptr_t ctx, const char* fileName, const char* label, int32_t* result);

// Issues one operation through the callback as if the run loop had read it;
// NOP (63) returns 1 without calling anything.
int32_t ScnDispatch(intptr_t ctx, int32_t code, int32_t count, ScnOperand* operands, int32_t* regs);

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

}  // namespace scn
