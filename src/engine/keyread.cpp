#include "engine/keyread.h"

#include <atomic>

#include "engine/inputstate.h"
#include "platform/sync.h"

namespace engine {

namespace {

bool KeyIndexOk(int32_t vk) { return vk >= 0 && vk < 256; }

// A clear whose wait for the mutex timed out: the tables are left whole (the
// window procedure may be writing them) and cleared by the next reader that
// has the mutex.
std::atomic<bool> KeyClearPending{false};

void KeyTablesZero() {
  KeyTrigTable.fill(0);
  KeyCountTable.fill(0);
  KeyShiftCountTable.fill(0);
  KeyAnyFlag = 0;
}

// Under KeyMutex: the clear that is still owed.
void KeyClearOwed() {
  if (KeyClearPending.exchange(false)) KeyTablesZero();
}

// Reads one key entry under KeyMutex; a non-zero answer consumes the key.
template <typename F>
int32_t KeyRead(int32_t vk, F value) {
  if (!KeyIndexOk(vk)) return 0;
  plat::MutexGuard g(KeyMutex.load(), KEY_MUTEX_WAIT);
  if (!g.Locked()) return 0;
  KeyClearOwed();
  size_t i = static_cast<size_t>(vk);
  int32_t v = value(i);
  if (v != 0) KeyTrigTable[i] = KeyCountTable[i] = KeyShiftCountTable[i] = 0;
  return v;
}

}  // namespace

int32_t KeyTrigGet(int32_t vk) {
  return KeyRead(vk, [](size_t i) { return static_cast<int32_t>(KeyTrigTable[i]); });
}

int32_t KeyCountGet(int32_t vk) {
  return KeyRead(vk, [](size_t i) { return static_cast<int32_t>(KeyCountTable[i]); });
}

int32_t KeyShiftCountGet(int32_t vk) {
  return KeyRead(vk, [](size_t i) { return static_cast<int32_t>(KeyShiftCountTable[i]); });
}

int32_t KeyTotalCountGet(int32_t vk) {
  return KeyRead(vk, [](size_t i) {
    int32_t n = KeyCountTable[i] + KeyShiftCountTable[i];
    return n > 255 ? 255 : n;
  });
}

int32_t KeyAnyGet() {
  plat::MutexGuard g(KeyMutex.load(), KEY_MUTEX_WAIT);
  if (!g.Locked()) return 0;
  KeyClearOwed();
  int32_t any = static_cast<int32_t>(KeyAnyFlag & 1);
  KeyTablesZero();
  return any;
}

void KeyClear() {
  plat::Mutex* m = KeyMutex.load();
  // Before the window makes the mutex (and after it is gone) nobody writes
  // the tables.
  if (!m) {
    KeyClearPending = false;
    KeyTablesZero();
    return;
  }
  plat::MutexGuard g(m, KEY_MUTEX_WAIT);
  if (!g.Locked()) {
    KeyClearPending = true;
    return;
  }
  KeyClearPending = false;
  KeyTablesZero();
}

}  // namespace engine
