/*
 * Checks memory blocks reached through handles: locks are counted, a locked block keeps its
 * address, and a freed handle stays dead even when its slot is used again.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/globalmem.h"

using namespace plat;

TEST(Memory, LockCountsSizeAndStaleHandles) {
  MemHandle h = MemAlloc(MEM_MOVEABLE, 16);
  ASSERT_NE(h, 0u);
  auto* p = static_cast<uint8_t*>(MemLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(MemLock(h), p);  // a locked block never moves
  EXPECT_EQ(MemLockCount(h), 2u);
  // Unlocking answers whether the block is still locked: two locks make the first call true and
  // the second false.
  EXPECT_TRUE(MemUnlock(h));
  EXPECT_FALSE(MemUnlock(h));
  EXPECT_FALSE(MemUnlock(h));  // not locked any more
  EXPECT_EQ(MemSize(h), 16u);
  std::memset(MemLock(h), 0xAB, 16);
  EXPECT_EQ(MemReAlloc(h, 64, MEM_MOVEABLE), 0u);  // locked: cannot grow in place
  // Growing works once the lock is gone. The handle stays the same, the old 16 bytes are kept and
  // the new ones are zero, but the pointer must be fetched again.
  MemUnlock(h);
  ASSERT_EQ(MemReAlloc(h, 64, MEM_MOVEABLE), h);
  p = static_cast<uint8_t*>(MemLock(h));
  EXPECT_EQ(p[15], 0xAB);
  EXPECT_EQ(p[16], 0);
  MemUnlock(h);
  EXPECT_EQ(MemFree(h), 0u);
  EXPECT_FALSE(MemValid(h));
  EXPECT_EQ(MemLock(h), nullptr);
  EXPECT_EQ(MemFree(h), h);
  // The slot's next block has a new handle.
  MemHandle h2 = MemAlloc(0, 0);
  EXPECT_NE(h2, h);
  EXPECT_NE(MemLock(h2), nullptr);
  MemFree(h2);
}

TEST(Memory, GlobalFreeAllUnlocksAndIgnoresDeadHandles) {
  size_t before = MemLiveCount();
  MemHandle h = MemAlloc(MEM_MOVEABLE, 8);
  MemLock(h);
  MemLock(h);
  MemLock(h);
  base::GlobalFreeAll(h);
  EXPECT_FALSE(MemValid(h));
  EXPECT_EQ(MemLiveCount(), before);
  base::GlobalFreeAll(h);  // dead: nothing happens
  base::GlobalFreeAll(0);
  EXPECT_EQ(MemLiveCount(), before);
}
