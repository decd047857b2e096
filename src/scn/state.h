// The VM lock and the saved call stack.
#pragma once
#include <cstdint>

namespace scn {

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

}  // namespace scn
