// The VM lock, the saved stack, verification and restoring.
#include <thread>

#include "base/bytes.h"
#include "platform/window.h"
#include "scn/vm.h"
#include "scn_fixture.h"
#include "support/mainwait.h"

namespace scntest {
namespace {

using namespace scn;

class StateTest : public VmTest {
 protected:
  std::vector<uint8_t> saved = std::vector<uint8_t>(2784, 0xCC);
  int saves = 0;
  int32_t verifyResult = -1, loadResult = -1, verifyError = -1;
  std::string failedName;

  // Command 100 saves (once), 101 verifies and restores (once).
  void InstallSavePoint(uint32_t flags = 5) {
    world.onCommand = [this, flags](int32_t code, int32_t, ScnOperand*, int32_t*) -> int32_t {
      if (code == 100 && saves++ == 0) {
        EXPECT_EQ(ScnStateSave(saved.data(), 2784, flags), 1);
      }
      if (code == 101 && loadResult < 0) {
        char name[256] = "x";
        verifyResult = ScnStateVerify(0, saved.data(), 2784, name);
        verifyError = ScnLastError();
        failedName = name;
        loadResult = verifyResult ? ScnStateLoad(0, saved.data(), 2784) : 0;
      }
      return 1;
    };
  }
};

TEST_F(StateTest, LockIsRecursiveAndATimeoutReleasesNothing) {
  plat::Mutex* m = vm::S().mutex;
  ASSERT_EQ(ScnLockTimed(), 0u);
  ASSERT_EQ(ScnLock(), 0u);
  ScnUnlock(SCN_LOCK_TIMEOUT);
  ScnUnlock(0);
  EXPECT_TRUE(plat::MutexOwned(m));
  ScnUnlock(0);
  EXPECT_FALSE(plat::MutexOwned(m));
  uint32_t other = 1;
  std::thread t([&] {
    other = ScnLockTimed();
    ScnUnlock(other);
  });
  t.join();
  EXPECT_EQ(other, 0u);
}

// The main thread's wait (the debug dialog and key) serves the holder's
// request, so the holder lets go and the lock is taken well within the bound.
TEST_F(StateTest, TheMainThreadsTimedLockServesTheHolder) {
  plat::MainThreadSet();
  uint32_t w = SCN_LOCK_TIMEOUT;
  const qztest::HeldLockSeen seen = qztest::MainTakeWhileHolderAsks([] { ScnLock(); }, [] { ScnUnlock(0); },
                                                                    [&] {
                                                                      w = ScnLockTimed();
                                                                      return w == 0;
                                                                    },
                                                                    [&] { ScnUnlock(w); });
  plat::MainReset();
  EXPECT_TRUE(seen.taken);
  EXPECT_TRUE(seen.served);
  EXPECT_LT(seen.waitedMs, 1000);
}

TEST_F(StateTest, SaveLayoutAndFlags) {
  Add("MAIN", "MOV r1, 1\n100\nEND\n");
  std::vector<uint8_t> small(2783), plain(2784), next(2784);
  world.onCommand = [&](int32_t, int32_t, ScnOperand*, int32_t*) -> int32_t {
    EXPECT_EQ(ScnStateSave(small.data(), 2783, 5), 0);
    EXPECT_EQ(ScnLastError(), SCNERR_BUFSIZE);
    EXPECT_EQ(ScnStateSave(saved.data(), 2784, 5), 1);
    EXPECT_EQ(ScnStateSave(plain.data(), 2784, 0), 1);
    EXPECT_EQ(ScnStateSave(next.data(), 2784, 2), 1);
    return 1;
  };
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(base::Get32(saved, 0), 2784u);
  EXPECT_EQ(base::Get32(saved, 4), 0u);       // top
  EXPECT_EQ(base::Get32(saved, 8), 8u);       // maxDepth
  EXPECT_EQ(base::Get32(saved, 12 + 4), 1u);  // the running instruction
  EXPECT_EQ(base::Get32(next, 12 + 4), 2u);   // the next one
  for (size_t off : {8u, 16u, 24u}) EXPECT_EQ(base::Get32(saved, 12 + off), 0u) << off;
  EXPECT_NE(base::Get32(plain, 12 + 8), 0u);                            // without bit 2 the handles stay
  EXPECT_EQ(base::Get32(saved, 12 + 12), base::Get32(plain, 12 + 12));  // code size
  EXPECT_EQ(base::Get32(saved, 12 + 20), 64u);                          // data size: common + 0
  EXPECT_EQ(base::Get32(saved, 12 + 40), 2u);
  EXPECT_EQ(base::Get32(saved, 12 + 44), 0u);
  EXPECT_EQ(base::Get32(saved, 12 + 48), 3u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&saved[12 + 52]), "MAIN");
  // Between runs there is nothing to save.
  EXPECT_EQ(ScnStateSave(saved.data(), 2784, 5), 0);
  EXPECT_EQ(ScnLastError(), SCNERR_STACKRANGE);
}

TEST_F(StateTest, FramesAboveTopAreSavedAsZeros) {
  // Frames that were used and left again (a local call, a file call) are
  // all zero in the copy, and the one frame below is exactly the file's.
  Add("MAIN", "CALL @f\nFCALL \"SUB\"\n100\nEND\nf: RET\n");
  Add("SUB", "CALL @g\nRET\ng: RET\n", 0x123456789ull);
  world.onCommand = [&](int32_t, int32_t, ScnOperand*, int32_t*) -> int32_t {
    EXPECT_EQ(ScnStateSave(saved.data(), 2784, 5), 1);
    return 1;
  };
  ASSERT_EQ(Run(), 1);
  const std::vector<uint8_t>& b = saved;
  EXPECT_EQ(base::Get32(b, 4), 0u);
  for (size_t at = 12 + 308; at < b.size(); ++at) ASSERT_EQ(b[at], 0) << at;
  EXPECT_EQ(base::Get32(b, 12 + 0), 0u);   // flags
  EXPECT_EQ(base::Get32(b, 12 + 4), 2u);   // the running instruction
  EXPECT_EQ(base::Get32(b, 12 + 28), 0u);  // no debug block
  EXPECT_EQ(base::Get32(b, 12 + 32), 1u);  // MAIN's file time
  EXPECT_EQ(base::Get32(b, 12 + 36), 0u);
  EXPECT_EQ(base::Get32(b, 12 + 48), 5u);
  for (size_t at = 12 + 52 + 4; at < 12 + 308; ++at) ASSERT_EQ(b[at], 0) << at;

  // Inside SUB's local call: MAIN returns after the FCALL, SUB after its
  // CALL, and the local top frame holds the running instruction.
  Add("SUB", "CALL @g\nRET\ng: 100\nRET\n", 0x123456789ull);
  Add("MAIN", "FCALL \"SUB\"\nEND\n");
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(base::Get32(b, 4), 2u);
  const size_t f1 = 12 + 308, f2 = 12 + 2 * 308;
  EXPECT_EQ(base::Get32(b, 12 + 4), 1u);
  EXPECT_EQ(base::Get32(b, f1 + 4), 1u);
  EXPECT_EQ(base::Get32(b, f1 + 32), 0x23456789u);
  EXPECT_EQ(base::Get32(b, f1 + 36), 1u);
  EXPECT_EQ(base::Get32(b, f1 + 48), 4u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[f1 + 52]), "SUB");
  EXPECT_EQ(base::Get32(b, f2 + 4), 2u);
  for (size_t at = f2 + 8; at < b.size(); ++at) ASSERT_EQ(b[at], 0) << at;
}

TEST_F(StateTest, SaveWithALocalFrameAtMaxDepthOverflows) {
  std::string text = "CALL @l1\nEND\n";
  for (int i = 1; i <= 7; ++i) text += "l" + std::to_string(i) + ": CALL @l" + std::to_string(i + 1) + "\nRET\n";
  text += "l8: 100\nRET\n";
  Add("MAIN", text);
  world.onCommand = [&](int32_t, int32_t, ScnOperand*, int32_t*) -> int32_t {
    EXPECT_EQ(ScnStateSave(saved.data(), 2784, 5), 0);
    EXPECT_EQ(ScnLastError(), SCNERR_STACKOVER);
    return 1;
  };
  EXPECT_EQ(Run(), 1);
}

TEST_F(StateTest, RestoreResumesAtTheSavePoint) {
  InstallSavePoint();
  Add("MAIN",
      "own: .word 5\n"
      "MOV word[own], 6\n"
      "MOV word[0], 1\n"
      "100\n"
      "ADD word[0], 10\n"
      "MOV word[1], word[own]\n"
      "101\n"
      "END\n");
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(verifyResult, 1);
  EXPECT_EQ(loadResult, 1);
  EXPECT_EQ(failedName, "");
  EXPECT_EQ(Word(0), 21);  // the common area kept the master's value at the load
  EXPECT_EQ(Word(1), 5);   // the file's own variable has its initial value again
  EXPECT_EQ(world.Of(SCN_CB_SELECT).back().reason, 0xFFFFFFFFu);
  bool restored = false;
  for (const Event& e : world.Of(SCN_CB_SELECT)) restored |= e.reason == SCN_SELECT_RESTORE;
  EXPECT_TRUE(restored);
}

TEST_F(StateTest, RestoreIntoALocalFrameAndAcrossFiles) {
  InstallSavePoint();
  Add("MAIN",
      "FCALL \"SUB\"\n"
      "ADD word[0], 100\n"
      "101\n"
      "END\n");
  Add("SUB",
      "CALL @f\n"
      "ADD word[0], 1000\n"
      "RET\n"
      "f: ADD word[0], 1\n"
      "100\n"
      "RET\n");
  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(loadResult, 1);
  // First pass: 1 + 1000 + 100; after the restore the save point runs
  // again inside f in SUB, then 1000 and, back in MAIN, 100 once more.
  EXPECT_EQ(Word(0), 1101 + 1000 + 100);
}

TEST_F(StateTest, FramesWithoutBlocksAreReloadedWhenSelected) {
  // Loaded without verifying, the saved frames have no blocks: the select of
  // the restore and the return into MAIN each reload their file.
  Add("MAIN", "MOV word[0], 1\nFCALL \"SUB\"\n101\nEND\n");
  Add("SUB", "100\nADD word[0], 1\nRET\n");
  bool loaded = false;
  world.onCommand = [&](int32_t code, int32_t, ScnOperand*, int32_t*) -> int32_t {
    if (code == 100 && saves++ == 0) {
      EXPECT_EQ(ScnStateSave(saved.data(), 2784, 5), 1);
    }
    if (code == 101 && !loaded) {
      loaded = true;
      EXPECT_EQ(ScnStateLoad(0, saved.data(), 2784), 1);
    }
    return 1;
  };
  ASSERT_EQ(Run(), 1);
  std::vector<std::string> loads;
  for (const Event& e : world.Of(SCN_CB_LOAD)) loads.push_back(e.name);
  EXPECT_EQ(loads, (std::vector<std::string>{"MAIN", "SUB", "SUB", "MAIN"}));
  EXPECT_EQ(Word(0), 3);
}

TEST_F(StateTest, VerifyRefusesChangedFilesAndLeavesTheVmAlone) {
  InstallSavePoint();
  Add("MAIN", "FCALL \"SUB\"\n101\nMOV word[2], 7\nEND\n");
  Add("SUB", "100\nRET\n");
  // Rebuild SUB (another write time) before the restore.
  world.onCommand = [this, inner = world.onCommand](int32_t code, int32_t n, ScnOperand* o, int32_t* r) {
    if (code == 101) world.files["SUB"].fileTime = 99;
    return inner(code, n, o, r);
  };
  const size_t liveBefore = plat::MemLiveCount();
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(verifyResult, 0);
  EXPECT_EQ(verifyError, SCNERR_UPDATED);
  EXPECT_EQ(failedName, "SUB");
  EXPECT_EQ(Word(2), 7);  // the run went on in MAIN
  EXPECT_EQ(plat::MemLiveCount(), liveBefore);
  // Every frame of the failed buffer was freed and cleared.
  EXPECT_EQ(base::Get32(saved, 12 + 8), 0u);
  EXPECT_EQ(saved[12 + 52], 0);
}

TEST_F(StateTest, VerifyNamesAMissingFile) {
  InstallSavePoint();
  Add("MAIN", "FCALL \"SUB\"\n101\nEND\n");
  Add("SUB", "100\nRET\n");
  world.onCommand = [this, inner = world.onCommand](int32_t code, int32_t n, ScnOperand* o, int32_t* r) {
    if (code == 101) world.files.erase("SUB");
    return inner(code, n, o, r);
  };
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(verifyError, SCNERR_NOFILE);
  EXPECT_EQ(failedName, "SUB");
}

TEST_F(StateTest, DamagedSavesAreRefusedBeforeUse) {
  InstallSavePoint();
  Add("MAIN", "100\nEND\n");
  ASSERT_EQ(Run(), 1);
  const std::vector<uint8_t> good = saved;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int32_t error;
  } cases[] = {
      {"stored size", 0, 2783, SCNERR_BUFSIZE},
      {"maxDepth", 8, 7, SCNERR_BUFSIZE},
      {"maxDepth negative", 8, 0xFFFFFFFFu, SCNERR_BUFSIZE},
      {"top above maxDepth", 4, 9, SCNERR_STACKRANGE},
      {"top below -1", 4, 0xFFFFFFFEu, SCNERR_STACKRANGE},
      {"frame 0 unnamed", 12 + 52, 0, SCNERR_STACKBAD},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    base::Put32(b, c.at, c.value);
    world.events.clear();
    EXPECT_EQ(ScnStateVerify(0, b.data(), 2784, nullptr), 0) << c.what;
    EXPECT_EQ(ScnLastError(), c.error) << c.what;
    EXPECT_TRUE(world.Of(SCN_CB_LOAD).empty()) << c.what;
    EXPECT_EQ(ScnStateLoad(0, b.data(), 2784), 0) << c.what;
    EXPECT_EQ(ScnLastError(), c.error) << c.what;
  }
  // A name without its NUL.
  std::vector<uint8_t> b = good;
  std::memset(&b[12 + 308 * 3 + 52], 'A', 256);
  EXPECT_EQ(ScnStateVerify(0, b.data(), 2784, nullptr), 0);
  EXPECT_EQ(ScnLastError(), SCNERR_STACKBAD);
  // A buffer size that does not match.
  EXPECT_EQ(ScnStateVerify(0, b.data(), 2000, nullptr), 0);
  EXPECT_EQ(ScnLastError(), SCNERR_BUFSIZE);
}

TEST_F(StateTest, BlockFieldsOfASaveNeverFreeLiveBlocks) {
  // A save made with its handles, verified while those blocks are alive.
  Add("MAIN", "100\n101\nEND 3\n");
  plat::MemHandle liveCode = 0;
  world.onCommand = [&](int32_t code, int32_t, ScnOperand*, int32_t*) -> int32_t {
    if (code == 100 && saves++ == 0) {
      EXPECT_EQ(ScnStateSave(saved.data(), 2784, 0), 1);
      liveCode = base::Get32(saved, 12 + 8);
      EXPECT_TRUE(plat::MemValid(liveCode));
      // Loading it in place of the running stack must not free what both name.
      EXPECT_EQ(ScnStateLoad(0, saved.data(), 2784), 1);
      EXPECT_TRUE(plat::MemValid(liveCode));
    }
    if (code == 101) {
      std::vector<uint8_t> copy = saved;
      EXPECT_EQ(ScnStateVerify(0, copy.data(), 2784, nullptr), 1);
      EXPECT_TRUE(plat::MemValid(liveCode));  // still the running file's
      EXPECT_NE(base::Get32(copy, 12 + 8), liveCode);
      ScnStackFree(copy.data(), 2784);
      EXPECT_EQ(base::Get32(copy, 12 + 8), 0u);
      EXPECT_TRUE(plat::MemValid(liveCode));
    }
    return 1;
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(result, 3);
}

TEST_F(StateTest, DebugSizeOfALoadedFrameIsBoundedByItsBlock) {
  // A frame restored with its handles and an inflated debug size: source
  // names are still looked up only inside the block.
  Add("MAIN", ".debug \"a\"\n100\n101\nEND\n");
  std::vector<uint8_t> f = world.files["MAIN"].image;
  f[64 + 16 + 9] = 5;  // 101 names debug source 5; the block holds one
  AddImage("MAIN", f);
  std::string name = "x";
  world.onCommand = [&](int32_t code, int32_t, ScnOperand*, int32_t*) -> int32_t {
    if (code == 100) {
      EXPECT_EQ(ScnStateSave(saved.data(), 2784, 2), 1);
      base::Put32(saved, 12 + 28, 0x100000);
      EXPECT_EQ(ScnStateLoad(0, saved.data(), 2784), 1);
    }
    if (code == 101) name = ScnSourceName();
    return 1;
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(name, "");
}

}  // namespace
}  // namespace scntest
