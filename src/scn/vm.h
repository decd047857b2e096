// Module state of the VM shared by its source files (not for other layers).
#pragma once
#include <cstdint>

#include "platform/sync.h"
#include "scn/scn.h"

namespace scn::vm {

// The in-memory stack block: this header, then maxDepth + 1 frames.
struct StackHeader {
  uint32_t size;
  int32_t top;
  int32_t maxDepth;
};
static_assert(sizeof(StackHeader) == SCN_STACK_HEADER);

struct State {
  bool initialised = false;
  int32_t isaVersion = -1;
  uint32_t commonSize = 0;
  plat::Mutex* mutex = nullptr;
  plat::MemHandle master = 0;
  plat::MemHandle stack = 0;
  ScnCallbackProc callback = nullptr;

  // View of the current file.
  const uint8_t* code = nullptr;
  uint32_t codeSize = 0;
  uint8_t* dataArea = nullptr;
  uint32_t dataSize = 0;
  uint32_t instrCount = 0;
  char fileName[512] = {};
  char sourceName[512] = {};
  int32_t sourceLine = -1;
  uint32_t fileTimeLow = 0, fileTimeHigh = 0;
  uint32_t versionMajor = 0, versionMinor = 0;
  const uint8_t* debug = nullptr;
  uint32_t debugSize = 0;
  int32_t lastDebugIndex = -1;
  uint32_t flags = 0;

  int32_t pc = -1;
  int32_t lastPc = -1;
  bool endFlag = false;
  int32_t endValue = -1;
};

State& S();
void SetError(ScnError e);
void ClearError();

inline int32_t Fail(ScnError e) {
  SetError(e);
  return 0;
}

// Holds the VM mutex (no time limit) for a scope.
struct LockHold {
  uint32_t w;
  LockHold() : w(ScnLock()) {}
  ~LockHold() { ScnUnlock(w); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
};

// The stack block locked (lock count +1) with its frames; null on failure.
StackHeader* StackLock();
void StackUnlock();
inline ScnFrame* Frames(StackHeader* h) { return reinterpret_cast<ScnFrame*>(h + 1); }

// Copies the working common area back to the master (when a file's data
// area is current).
int32_t CommonWriteBack();
// Makes the master common area the data area again (locked).
int32_t MasterAsDataArea();
// Clears the view of the current file.
void ViewClear();

int32_t Callback(intptr_t ctx, int32_t code, int32_t count, void* record, int32_t* regs);

// Saved-stack frames, little-endian.
void FrameRead(const uint8_t* p, ScnFrame& f);
void FrameWrite(uint8_t* p, const ScnFrame& f);

}  // namespace scn::vm
