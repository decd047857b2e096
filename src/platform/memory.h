// Movable memory blocks behind 32-bit handles.
//
// The engine stores block handles in 32-bit fields (saved call stacks, scenario
// registers), so a handle is a plain uint32_t; 0 is never a valid handle.
// Any thread may call every function; the table is guarded internally.
// A block's address never changes while it is locked; MemReAlloc may move an
// unlocked block.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

using MemHandle = uint32_t;

constexpr uint32_t MEM_FIXED = 0x0000;
constexpr uint32_t MEM_MOVEABLE = 0x0002;
constexpr uint32_t MEM_ZEROINIT = 0x0040;

// A new block of `size` bytes (0 allowed); MEM_ZEROINIT clears it (new blocks
// are always cleared in fact). Returns 0 when out of memory.
MemHandle MemAlloc(uint32_t flags, size_t size);
// Locks the block and returns its address (a valid non-null address even for
// size 0); null for an invalid handle. Each lock adds one to the lock count.
void* MemLock(MemHandle h);
// Takes one from the lock count; returns true while the block stays locked
// (count still above 0), false when it reached 0 or the handle is invalid.
bool MemUnlock(MemHandle h);
// Size in bytes; 0 for an invalid handle.
size_t MemSize(MemHandle h);
// Current lock count; 0 for an invalid handle.
uint32_t MemLockCount(MemHandle h);
// Resizes the block, keeping the handle. A locked block is only resized when
// its storage need not move (shrinking). New bytes are zero. Returns the handle
// or 0 on failure (the old block then stays as it was).
MemHandle MemReAlloc(MemHandle h, size_t size, uint32_t flags);
// Frees the block whatever its lock count. Returns 0 on success, h when the
// handle is not valid.
MemHandle MemFree(MemHandle h);
// True while h names a live block.
bool MemValid(MemHandle h);
// Number of live blocks (for leak checks in tests).
size_t MemLiveCount();

}  // namespace plat
