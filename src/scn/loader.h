// The compiled file format, frames of the call stack, the VM's creation
// and the loading of files into frames.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/globalmem.h"
#include "base/sjis.h"
#include "platform/memory.h"
#include "scn/callback.h"

namespace scn {

constexpr size_t SCN_HEADER_SIZE = 64;
constexpr size_t SCN_INSTR_SIZE = 16;
constexpr size_t SCN_LABEL_SIZE = 36;
constexpr size_t SCN_LABEL_NAME = 32;
constexpr size_t SCN_FRAME_SIZE = 308;
constexpr size_t SCN_STACK_HEADER = 12;
constexpr uint32_t SCN_FLAG_DEBUG = 1;

// Size of a saved stack for maxDepth (2784 for 8).
constexpr uint64_t ScnStackSize(uint64_t maxDepth) { return maxDepth * SCN_FRAME_SIZE + 320; }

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

// Creates (or re-creates) the VM. 1 or 0 with ScnLastError.
int32_t ScnInit(int32_t isaVersion, uint32_t commonSize, uint32_t maxDepth, ScnCallbackProc callback);
// Frees the mutex, the stack block and the master common area (not the blocks
// of loaded frames).
void ScnTerm();
// 1 between a successful ScnInit and ScnTerm (the VM and its lock exist).
int32_t ScnIsReady();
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

}  // namespace scn
