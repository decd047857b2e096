/*
 * Hands out numeric handles for heap blocks held in a table of slots. Calls that take a handle go
 * through Find under one lock, which turns the number back into a live slot or rejects it. Freed
 * slots go on a list that MemAlloc uses up before it grows the table.
 */
#include "platform/memory.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace plat {
namespace {

// A handle is (generation << 20) | (slot + 1): a freed slot's next block gets
// a new generation, so a stale handle is never mistaken for a live one.
constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;

struct Block {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  size_t capacity = 0;
  uint32_t locks = 0;
  uint32_t generation = 1;
  bool live = false;
};

std::mutex g_lock;
std::vector<Block> g_blocks;
std::vector<uint32_t> g_free;
size_t g_live = 0;

// Call with g_lock held, and drop the pointer before releasing it: a growing table moves its Block
// entries.
Block* Find(MemHandle h) {
  if (h == 0) return nullptr;
  // If the slot bits are 0, the subtraction wraps to 0xFFFFFFFF and the size check below rejects
  // it.
  uint32_t slot = (h & kSlotMask) - 1;
  uint32_t gen = h >> kSlotBits;
  if (slot >= g_blocks.size()) return nullptr;
  Block& b = g_blocks[slot];
  if (!b.live || b.generation != gen) return nullptr;
  return &b;
}

std::unique_ptr<uint8_t[]> NewStorage(size_t n) {
  // Never hand out a null address, even for 0 bytes.
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n ? n : 1]());
}

}  // namespace

MemHandle MemAlloc(uint32_t, size_t size) {
  // Allocated and cleared before the lock is taken, so a large block does not hold up other
  // threads and a failure leaves the table untouched.
  auto data = NewStorage(size);
  if (!data) return 0;
  std::lock_guard lk(g_lock);
  uint32_t slot;
  if (!g_free.empty()) {
    slot = g_free.back();
    g_free.pop_back();
  } else {
    // Caps the table at 1048575 slots, so slot + 1 still fits in 20 bits.
    if (g_blocks.size() >= kSlotMask) return 0;
    slot = static_cast<uint32_t>(g_blocks.size());
    g_blocks.emplace_back();
  }
  Block& b = g_blocks[slot];
  b.data = std::move(data);
  b.size = size;
  b.capacity = size;
  b.locks = 0;
  b.live = true;
  ++g_live;
  // The first block of all has generation 1 and slot 0, which gives 0x100001.
  return (b.generation << kSlotBits) | (slot + 1);
}

void* MemLock(MemHandle h) {
  std::lock_guard lk(g_lock);
  Block* b = Find(h);
  if (!b) return nullptr;
  ++b->locks;
  return b->data.get();
}

bool MemUnlock(MemHandle h) {
  std::lock_guard lk(g_lock);
  Block* b = Find(h);
  if (!b || b->locks == 0) return false;
  return --b->locks > 0;
}

size_t MemSize(MemHandle h) {
  std::lock_guard lk(g_lock);
  Block* b = Find(h);
  return b ? b->size : 0;
}

uint32_t MemLockCount(MemHandle h) {
  std::lock_guard lk(g_lock);
  Block* b = Find(h);
  return b ? b->locks : 0;
}

MemHandle MemReAlloc(MemHandle h, size_t size, uint32_t) {
  std::lock_guard lk(g_lock);
  Block* b = Find(h);
  if (!b) return 0;
  if (size <= b->capacity) {
    // Shrinking keeps the storage, so old bytes may lie past the size: after 100 to 40 to 80,
    // bytes 40 to 79 are cleared here.
    if (size > b->size) std::memset(b->data.get() + b->size, 0, size - b->size);
    b->size = size;
    return h;
  }
  if (b->locks > 0) return 0;  // a locked block keeps its address
  auto data = NewStorage(size);
  if (!data) return 0;
  std::memcpy(data.get(), b->data.get(), b->size);
  b->data = std::move(data);
  b->size = size;
  b->capacity = size;
  return h;
}

MemHandle MemFree(MemHandle h) {
  std::lock_guard lk(g_lock);
  Block* b = Find(h);
  if (!b) return h;
  b->data.reset();
  b->size = b->capacity = 0;
  b->locks = 0;
  b->live = false;
  // Generations run from 1 to 4095 and then return to 1 (4095 % 4095 + 1), which fits the 12 bits
  // above the slot and keeps 0 out.
  b->generation = (b->generation % ((1u << (32 - kSlotBits)) - 1)) + 1;
  g_free.push_back((h & kSlotMask) - 1);
  --g_live;
  return 0;
}

bool MemValid(MemHandle h) {
  std::lock_guard lk(g_lock);
  return Find(h) != nullptr;
}

size_t MemLiveCount() {
  std::lock_guard lk(g_lock);
  return g_live;
}

}  // namespace plat
