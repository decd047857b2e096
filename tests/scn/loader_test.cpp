// The compiled file format and the loader.
#include "base/bytes.h"
#include "scn_fixture.h"

namespace scntest {
namespace {

using namespace scn;

class LoaderTest : public VmTest {};

// Each row changes one byte of a good image. The magic row spoils the version digit at 12 as well,
// and SCNERR_BADFILE still wins. Bytes 8 and 14 may hold other values and the file runs.
TEST_F(LoaderTest, HeaderChecksInOrder) {
  const std::vector<uint8_t> good = Asm("END 3\n");
  struct Case {
    const char* what;
    size_t at;
    uint8_t byte;
    int32_t error;
  } cases[] = {
      {"magic", 0, 'X', SCNERR_BADFILE},
      {"minor digit 1", 12, '1', SCNERR_VERSION},
      {"major digit 3", 10, '3', SCNERR_VERSION},
      {"blank at 8 not read", 8, 'Q', 0},
      {"byte 14 not read", 14, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = good;
    f[c.at] = c.byte;
    if (c.error == SCNERR_BADFILE) f[12] = '9';  // the magic is looked at first
    AddImage("MAIN", f);
    EXPECT_EQ(Run(), c.error == 0 ? 1 : 0) << c.what;
    EXPECT_EQ(LastError(), c.error) << c.what;
    if (c.error) {
      // The file is refused before its first instruction, so result is -1 and not the 3 of its
      // END.
      EXPECT_EQ(LastSite(), SCN_SITE_ENTER) << c.what;
      EXPECT_EQ(result, -1);
    }
  }
}

// A version of -1 on either side accepts the other side's number. With 7 in the VM, a file marked
// 7 runs and one marked 8 is refused.
TEST_F(LoaderTest, InstructionSetVersion) {
  struct Case {
    int32_t vm, file;
    bool ok;
  } cases[] = {{-1, 7, true}, {7, -1, true}, {7, 7, true}, {7, 8, false}};
  for (const Case& c : cases) {
    // The VM's version is fixed at ScnInit, so each row sets the VM up anew.
    ASSERT_EQ(ScnInit(c.vm, common, 8, RecordingCallback), 1);
    Add("MAIN", ".isa " + std::to_string(c.file) + "\nEND 1\n");
    EXPECT_EQ(Run(), c.ok ? 1 : 0);
    EXPECT_EQ(LastError(), c.ok ? 0 : SCNERR_ISAVERSION);
  }
}

// With .entry -1 the file has no default start: Run() fails, yet a run that names a label works.
// An unknown label is an error of its own and does not fall back to the entry.
TEST_F(LoaderTest, EntryAndLabels) {
  Add("MAIN",
      ".entry -1\n"
      "a: END 1\n"
      "b: END 2\n"
      "B: END 3\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_NOENTRY);
  EXPECT_EQ(Run("b"), 1);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Run("B"), 1);  // names are case-sensitive
  EXPECT_EQ(result, 3);
  EXPECT_EQ(Run("c"), 0);
  EXPECT_EQ(LastError(), SCNERR_NOLABEL);

  // Two rows of one name: the first wins.
  std::vector<uint8_t> f = world.files["MAIN"].image;
  // Header field 40 holds the offset of the label table, whose rows are 36 bytes long and begin
  // with the name. Adding 36 reaches the second row, which is renamed to a together with its NUL.
  const uint32_t labels = base::Get32(f, 40);
  std::memcpy(&f[labels + 36], "a\0", 2);
  AddImage("MAIN", f);
  EXPECT_EQ(Run("a"), 1);
  EXPECT_EQ(result, 1);
}

// The bounds checks must hold when 32-bit sums and products wrap. 0x10000001 instructions times 16
// wraps to 16, and 0x71C71C72 labels times 36 wraps to 8; both would look small enough. A code
// offset of 0xFFFFFFF0 plus the 32 bytes of two records would wrap to 0x10.
TEST_F(LoaderTest, DamagedHeadersAreRefused) {
  const std::vector<uint8_t> good = Asm("lbl: MOV r1, 2\nEND 1\n");
  // The whole file size serves as a block length that is too long, because the block starts after
  // the header.
  const uint32_t size = static_cast<uint32_t>(good.size());
  struct Case {
    const char* what;
    size_t field;
    uint32_t value;
  } cases[] = {
      {"code past the end", 28, size},
      {"code offset wraps", 24, 0xFFFFFFF0u},
      {"data past the end", 36, size},
      {"data offset wraps", 32, 0xFFFFFFFFu},
      {"instructions beyond the code", 56, 1000},
      {"instruction count wraps x16", 56, 0x10000001u},
      {"labels past the end", 44, 1000},
      {"label count wraps x36", 44, 0x71C71C72u},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = good;
    base::Put32(f, c.field, c.value);
    AddImage("MAIN", f);
    EXPECT_EQ(Run(), 0) << c.what;
    EXPECT_EQ(LastError(), SCNERR_BADFILE) << c.what;
  }
  // A label name without its NUL inside 32 bytes.
  std::vector<uint8_t> f = good;
  std::memset(&f[base::Get32(f, 40)], 'x', 32);
  AddImage("MAIN", f);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_BADFILE);
  // A debug block past the end, when it is to be taken.
  f = Asm(".debug\nEND 1\n");
  // The .debug line makes the block one that is taken, so its size counts. A block that is not
  // taken may carry the same size and still load.
  base::Put32(f, 52, 0x7FFFFFFF);
  AddImage("MAIN", f);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_BADFILE);
  // A short image.
  AddImage("MAIN", std::vector<uint8_t>(good.begin(), good.begin() + 40));
  // 40 bytes end before the label, debug and instruction count fields, which lie at 40 to 59.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_BADFILE);
}

TEST_F(LoaderTest, MissingFileAndNoBlocksLeak) {
  const size_t live = plat::MemLiveCount();
  // No MAIN has been added yet, so the load itself fails.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_NOFILE);
  Add("MAIN", ".entry 0\n");  // no instructions at all
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_CODERANGE);
  EXPECT_EQ(LastSite(), SCN_SITE_CODERANGE);
  EXPECT_EQ(result, -1);
  // After the MOV the next index is 1, equal to the instruction count. A script has to end
  // explicitly.
  Add("MAIN", "MOV r1, 1\n");  // runs off its end
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_CODERANGE);
  EXPECT_EQ(LastSite(), SCN_SITE_CODERANGE);
  EXPECT_EQ(plat::MemLiveCount(), live);
}

TEST_F(LoaderTest, DataBlockFollowsTheCommonArea) {
  // dataSize 0 still gets commonSize bytes: word 15 is the last common word.
  Add("MAIN", "MOV word[15], 9\nMOV word[16], 1\nEND\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LastError(), SCNERR_DATARANGE);
  // v lies right behind the 64 common bytes, so word[v] is word 16, the index that failed above
  // when the file had no data.
  Add("MAIN", "v: .word 5\nMOV word[0], word[v]\nMOV word[15], 9\nEND\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Word(0), 5);
  EXPECT_EQ(Word(15), 9);
}

TEST_F(LoaderTest, DebugBlockAndSourcePosition) {
  std::vector<std::pair<std::string, int32_t>> seen;
  world.onCommand = [&](int32_t, int32_t, ScnOperand*, int32_t*) {
    seen.push_back({ScnSourceName(), ScnSourceLine()});
    return 1;
  };
  Add("MAIN",
      ".debug \"main.src\"\n"
      "100\n"
      ".source \"other.src\"\n"
      ".line 40\n"
      "100\n"
      "END\n");
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, int32_t>{"main.src", 3}));
  EXPECT_EQ(seen[1], (std::pair<std::string, int32_t>{"other.src", 40}));
  // After the run there is no current frame, hence line -1 and an empty file name.
  EXPECT_EQ(ScnSourceLine(), -1);
  EXPECT_STREQ(ScnFileName(), "");

  // Without flag bit 0 the block is not taken: no source name.
  std::vector<uint8_t> f = world.files["MAIN"].image;
  base::Put32(f, 16, 0);
  AddImage("MAIN", f);
  seen.clear();
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "");
  // The line is still 40: line numbers do not depend on the debug block, unlike the source name.
  EXPECT_EQ(seen[1].second, 40);
}

TEST_F(LoaderTest, DebugBlockTakenOnlyWhenFlaggedSizedAndPlaced) {
  const std::vector<uint8_t> good = Asm(".debug \"d.src\"\nEND\n");
  struct Case {
    const char* what;
    uint32_t flags, offset, size;
    bool taken;
  } cases[] = {
      {"all three", 1, base::Get32(good, 48), base::Get32(good, 52), true},
      {"flag clear", 0, base::Get32(good, 48), base::Get32(good, 52), false},
      {"size 0", 1, base::Get32(good, 48), 0, false},
      {"offset -1, size not 0", 1, 0xFFFFFFFFu, 0x7FFFFFFF, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = good;
    base::Put32(f, 16, c.flags);
    base::Put32(f, 48, c.offset);
    base::Put32(f, 52, c.size);
    AddImage("MAIN", f);
    ScnFrame fr{};
    // Loads straight into a frame without running, so that the debug handle can be looked at. The
    // last row passes with a huge size because offset -1 means the block is skipped before any
    // range check.
    ASSERT_EQ(ScnFileLoad(0, "MAIN", &fr, 0, nullptr), 1) << c.what;
    EXPECT_EQ(fr.debug != 0, c.taken) << c.what;
    EXPECT_EQ(fr.debugSize, c.taken ? c.size : 0u) << c.what;
    ScnFrameFree(&fr, 1);
  }
}

TEST_F(LoaderTest, CallbackMayRenameTheFile) {
  Add("REAL", "100\nEND 4\n");
  std::string during, saved;
  // Runs inside instruction 100, while REAL is the current file. It saves the VM state, reads the
  // frame's file name out of the buffer at 12 + 52, and lets ScnStateVerify load the file again by
  // that name.
  world.onCommand = [&](int32_t, int32_t, ScnOperand*, int32_t*) {
    during = ScnFileName();
    // The frame keeps the new name, so a later reload asks for REAL.
    std::vector<uint8_t> buf(2784);
    EXPECT_EQ(ScnStateSave(buf.data(), 2784, 5), 1);
    saved = reinterpret_cast<const char*>(&buf[12 + 52]);
    EXPECT_EQ(ScnStateVerify(0, buf.data(), 2784, nullptr), 1);
    EXPECT_EQ(world.Of(SCN_CB_LOAD).back().name, "REAL");
    ScnStackFree(buf.data(), 2784);
    return 1;
  };
  // A callback that answers MAIN with REAL's image under REAL's name.
  static World* w;
  w = &world;
  // ScnInit takes a plain function, so the lambda captures nothing. It overwrites the requested
  // name in place, where REAL fits because it is as long as MAIN, and then passes the request on
  // to RecordingCallback, which sees the new name.
  ScnInit(-1, common, 8, [](intptr_t c, int32_t code, int32_t n, ScnOperand* o, int32_t* r) -> int32_t {
    if (code == SCN_CB_LOAD && std::strcmp(ScnCbLoadRequest(o)->name, "MAIN") == 0)
      std::strcpy(ScnCbLoadRequest(o)->name, "REAL");
    (void)w;
    return RecordingCallback(c, code, n, o, r);
  });
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(during, "REAL");
  EXPECT_EQ(saved, "REAL");
  auto sel = world.Of(SCN_CB_SELECT);
  ASSERT_FALSE(sel.empty());
  // The rename happens during the load, so the first SELECT already carries the new name.
  EXPECT_EQ(sel[0].name, "REAL");
  EXPECT_EQ(sel[0].reason, SCN_SELECT_JUMP);
}

TEST_F(LoaderTest, NotInitialised) {
  ScnTerm();
  EXPECT_EQ(ScnRun(0, "MAIN", nullptr, &result), 0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(ScnLastError(), SCNERR_NOINIT);
  ScnFrame f{};
  EXPECT_EQ(ScnFileLoad(0, "MAIN", &f, 0, nullptr), 0);
  EXPECT_EQ(ScnLastError(), SCNERR_NOINIT);
  // The timed lock reports a timeout when there is no VM, and ScnUnlock takes that value back, so
  // callers can pair the two calls without a special case.
  EXPECT_EQ(ScnLockTimed(), SCN_LOCK_TIMEOUT);
  ScnUnlock(SCN_LOCK_TIMEOUT);
}

}  // namespace
}  // namespace scntest

namespace scntest {
namespace {

// A second ScnInit replaces the VM without a ScnTerm in between. The live block count stays equal
// because the old blocks are freed as the new ones are made.
TEST_F(LoaderTest, InitRecreatesAndTermFrees) {
  EXPECT_EQ(scn::ScnGetCommonSize(), 64u);
  EXPECT_EQ(scn::ScnGetPc(), -1);
  EXPECT_EQ(scn::ScnGetLastPc(), -1);
  const size_t live = plat::MemLiveCount();
  ASSERT_EQ(scn::ScnInit(-1, 128, 2, RecordingCallback), 1);
  EXPECT_EQ(plat::MemLiveCount(), live);  // the old master and stack went
  EXPECT_EQ(scn::ScnGetCommonSize(), 128u);
  EXPECT_EQ(scn::ScnDataAreaSize(), 128u);
  scn::ScnTerm();
  // The two blocks are the master common area and the stack.
  EXPECT_EQ(plat::MemLiveCount(), live - 2);
  EXPECT_EQ(scn::ScnDataArea(), nullptr);

  ASSERT_EQ(scn::ScnInit(-1, common, 8, RecordingCallback), 1);
  Add("MAIN", ".debug\nEND\n");
  scn::ScnFrame f{};
  ASSERT_EQ(scn::ScnFileLoad(0, "MAIN", &f, 0, nullptr), 1);
  EXPECT_STREQ(f.name, "MAIN");
  EXPECT_EQ(f.dataSize, 64u);
  EXPECT_NE(f.debug, 0u);
  // With 0 the blocks are freed and their handles cleared, but the name stays so that the frame
  // still tells which file it held. With 1 the name is cleared too. The second call finds the
  // handles already zero.
  scn::ScnFrameFree(&f, 0);
  EXPECT_EQ(f.code, 0u);
  EXPECT_STREQ(f.name, "MAIN");
  scn::ScnFrameFree(&f, 1);
  EXPECT_EQ(f.name[0], 0);
}

}  // namespace
}  // namespace scntest
