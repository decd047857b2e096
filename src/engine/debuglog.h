// The debug-log ring: the last 256 lines of the debug log, read by the debug
// dialog. Any thread may log; the ring's mutex is taken inside.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace engine {

struct DebugLogRingData {
  uint32_t flags;  // bit 0: lines were added since the debug dialog read the ring
  uint32_t next;   // the line the next call writes, 0..255
  char line[256][256];
};
static_assert(sizeof(DebugLogRingData) == 65544);

// The debug-log group: made at start-up in debug mode, null otherwise;
// read-only outside this module. DebugLogMutex: 1000 ms.
extern const std::atomic<DebugLogRingData*>& DebugLogRing;
extern const std::atomic<plat::Mutex*>& DebugLogMutex;

// Makes the zeroed ring and its mutex (start-up in debug mode); frees the
// ring at shut-down, when no logger writes it any more (the mutex is kept).
void DebugLogRingCreate();
void DebugLogRingFree();
// The ring freed and its mutex closed, both null as at the program's start.
// Tests and the program's reset between runs, while no thread logs.
void DebugLogReset();

// Appends one line (cut to 255 bytes) when SYSF_DEBUGLOG is set and the ring
// exists.
void DebugLogPut(const char* text);

}  // namespace engine
