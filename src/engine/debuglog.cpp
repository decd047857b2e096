#include "engine/debuglog.h"

#include <cstring>
#include <optional>

#include "engine/sysstate.h"

namespace engine {

namespace {
std::atomic<DebugLogRingData*> g_ring{nullptr};
std::atomic<plat::Mutex*> g_mutex{nullptr};
}  // namespace

const std::atomic<DebugLogRingData*>& DebugLogRing = g_ring;
const std::atomic<plat::Mutex*>& DebugLogMutex = g_mutex;

void DebugLogRingCreate() {
  if (!g_mutex.load()) g_mutex.store(plat::MutexCreate(false));
  if (DebugLogRing.load()) return;
  g_ring.store(new DebugLogRingData{});
}

void DebugLogRingFree() {
  // Loggers take the ring only under the mutex: once it is held here, none is
  // still writing the old ring, and later ones find none. The mutex stays, for
  // loggers on other threads that come after.
  DebugLogRingData* ring = g_ring.exchange(nullptr);
  plat::Mutex* m = DebugLogMutex.load();
  plat::MutexGuard g(m, 1000);
  if (g.Locked() || !m) delete ring;  // else a logger may still hold it: keep it
}

void DebugLogReset() {
  delete g_ring.exchange(nullptr);
  plat::MutexDestroy(g_mutex.exchange(nullptr));
}

void DebugLogPut(const char* text) {
  if (!(SysFlags.load() & SYSF_DEBUGLOG)) return;
  plat::Mutex* m = DebugLogMutex.load();
  // Without a mutex the ring is written unguarded; a time-out goes on too.
  std::optional<plat::MutexGuard> g;
  if (m) g.emplace(m, 1000);
  DebugLogRingData* ring = DebugLogRing.load();
  if (!ring) return;
  uint32_t n = ring->next & 0xFF;
  char* line = ring->line[n];
  size_t len = text ? std::strlen(text) : 0;
  if (len > 255) len = 255;
  if (len) std::memcpy(line, text, len);
  line[len] = 0;
  ring->next = (n + 1) & 0xFF;
  ring->flags |= 1;
}

}  // namespace engine
