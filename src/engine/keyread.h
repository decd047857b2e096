// Readers of the key tables: each read takes KeyMutex and consumes the key.
#pragma once
#include <cstdint>

namespace engine {

// Each waits up to 100 ms for KeyMutex and answers 0 on a time-out or for a
// code outside 0..255. A non-zero answer clears the key's three entries.
int32_t KeyTrigGet(int32_t vk);
int32_t KeyCountGet(int32_t vk);
int32_t KeyShiftCountGet(int32_t vk);
// Both counts, capped at 255.
int32_t KeyTotalCountGet(int32_t vk);
// Bit 0 of KeyAnyFlag; then clears every table.
int32_t KeyAnyGet();
// Zeroes the tables and KeyAnyFlag under the mutex (at once while there is
// none yet). When the wait for it times out the tables are left alone and the
// next reader that has the mutex clears them before it reads.
void KeyClear();

}  // namespace engine
