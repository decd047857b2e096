/*
 * Runs the data file loaders against real archives written to a temporary folder, and checks the
 * bytes, size and time handed back as well as the error boxes shown. The fixture writes two
 * archives, opens them as one set and maps drive Q to the folder; a test then calls Load, and Take
 * reads and frees the block. Box answers are scripted before a load and the box records read after
 * it. The teardown compares the count of live memory blocks with the one taken at the start, so a
 * test must free each block it is given. The last test opens a set of its own over a patched
 * archive.
 */
#include "engine/dataload.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "engine/sysmem.h"
#include "fixture.h"
#include "pack/arcwrite.h"
#include "pack/container.h"
#include "platform/backend.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "support/testutil.h"

using namespace engine;
using enginetest::EngineTest;
using qztest::Sjis;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Copies by the block's size, not up to a terminator, so a block with extra or missing bytes shows
// up in the comparison. The lock is given back here, which keeps the lock count that Take checks
// unchanged.
std::string BlockText(plat::MemHandle h) {
  const char* p = static_cast<const char*>(plat::MemLock(h));
  std::string s(p, plat::MemSize(h));
  plat::MemUnlock(h);
  return s;
}

// A real compressed container whose data item holds the text.
std::vector<uint8_t> Mei(const std::string& text) {
  std::vector<uint8_t> out;
  // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function that returns a
  // vector cannot do.
  EXPECT_TRUE(
      pack::ExtWriteContainer({pack::ExtWriteItem{pack::EXT_ITEM_DATA, pack::EXT_METHOD_STORED, Bytes(text)}}, out));
  return out;
}

class DataLoadTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Counted before the set is opened, so that whatever the set holds must be gone again when
    // TearDown compares.
    live_ = plat::MemLiveCount();
    // Makes Q:\SCENARIO and dir_.File("SCENARIO/...") name the same folder, so a test can drop in
    // a loose file through the host path.
    plat::DriveSet('Q', dir_.path());
    ASSERT_TRUE(plat::FolderCreate("Q:\\SCENARIO"));
    // The scenario set: two archives searched in order.
    ASSERT_TRUE(pack::ArcWrite(dir_.File("SCN1.MEP"), {{"\\", "A.QX2", Bytes("a-from-set1"), 0x01D0000012345678ull},
                                                       {"\\", "EMPTY.QX2", {}, 0},
                                                       {"\\", "BOTH.QX2", Bytes("plain"), 0},
                                                       {"\\", "BOTH.MEI", Mei("packed"), 0},
                                                       {"\\", "ONLY.MEI", Mei("only-packed"), 0},
                                                       {"\\", "BAD.MEI", Bytes("XXXX"), 0}}));
    ASSERT_TRUE(pack::ArcWrite(dir_.File("SCN2.MEP"), {{"\\", "A.QX2", Bytes("a-from-set2"), 0},
                                                       {"\\", "B.QX2", Bytes("b-from-set2"), 0},
                                                       {"\\SUB\\", "C.DAT", Bytes("raw-c"), 0}}));
    // Named strings, because the c_str() pointers in paths must stay valid during the call that
    // opens the set.
    std::string p1 = dir_.File("SCN1.MEP"), p2 = dir_.File("SCN2.MEP");
    const char* paths[] = {p1.c_str(), p2.c_str()};
    ASSERT_EQ(pack::ArcSetOpen(2, paths, &set_), -1);
  }
  void TearDown() override {
    // The test that opens an update pack leaves it open, so it is released here, before the blocks
    // are counted.
    pack::ArcPatchSetRelease();
    pack::ArcSetClose(set_);
    pack::ArcSetFree(set_);
    EXPECT_EQ(plat::MemLiveCount(), live_);  // every block freed
    plat::DriveSet('Q', "");
    EngineTest::TearDown();
  }
  // Clears the handle and puts a marker in the size first, so a failed load is seen as h_ still 0
  // and a load that never writes the size as 0xDEAD. lo_ and hi_ keep their values from the load
  // before.
  int32_t Load(uint32_t flags, const char* name, const char* ext = ".QX2") {
    h_ = 0;
    size_ = 0xDEAD;
    return DataFileLoad(9, flags, &h_, &size_, &lo_, &hi_, name, ext, set_, "Q:\\SCENARIO", "SCENARIO");
  }
  // Ends a successful load: copies the text, checks the lock count, then frees the block. A test
  // that skips it must free h_ itself, or the count in TearDown fails.
  std::string Take() {
    std::string s = BlockText(h_);
    EXPECT_EQ(plat::MemLockCount(h_), 0u);  // handed over unlocked
    SysGlobalFreeAll(h_);
    h_ = 0;
    return s;
  }

  qztest::TempDir dir_;
  pack::ArcSet* set_ = nullptr;
  size_t live_ = 0;
  plat::MemHandle h_ = 0;
  uint32_t size_ = 0, lo_ = 0, hi_ = 0;
};

TEST_F(DataLoadTest, LoadsFromTheSetInOrderWithSizeAndTime) {
  ASSERT_EQ(Load(0, "A"), 1);
  EXPECT_EQ(size_, 11u);
  // The archive's 64-bit time 0x01D0000012345678 comes back in two halves: 0x12345678 low and
  // 0x01D00000 high.
  EXPECT_EQ(lo_, 0x12345678u);
  EXPECT_EQ(hi_, 0x01D00000u);
  EXPECT_EQ(Take(), "a-from-set1");
  // The first archive has no B.QX2, so this load has to go on to the second.
  ASSERT_EQ(Load(0, "B"), 1);
  EXPECT_EQ(Take(), "b-from-set2");
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

TEST_F(DataLoadTest, EmptyFileLoadsAsAnEmptyBlock) {
  ASSERT_EQ(Load(0, "EMPTY"), 1);
  EXPECT_EQ(size_, 0u);
  // An empty file still gives a real handle, which is how a caller tells it from a failed load,
  // where the handle stays 0.
  ASSERT_NE(h_, 0u);
  EXPECT_EQ(plat::MemSize(h_), 0u);
  SysGlobalFreeAll(h_);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

TEST_F(DataLoadTest, LooseFolderThenUpdatePackThenSet) {
  ASSERT_TRUE(pack::ArcWrite(dir_.File("UPDATE.MEP"), {{"\\", "A.QX2", Bytes("a-updated"), 0}}));
  std::string up = dir_.File("UPDATE.MEP");
  const char* paths[] = {up.c_str()};
  ASSERT_EQ(pack::ArcPatchSetOpen(1, paths), -1);
  // Three copies of A.QX2 with different texts are put in place one by one. The pack's copy hides
  // the one in the set; the loose file written next hides both, though the pack is still open.
  ASSERT_EQ(Load(0, "A"), 1);
  EXPECT_EQ(Take(), "a-updated");
  qztest::WriteFile(dir_.File("SCENARIO/A.QX2"), "a-loose!");
  ASSERT_EQ(Load(0, "A"), 1);
  EXPECT_EQ(size_, 8u);
  EXPECT_EQ(Take(), "a-loose!");
}

TEST_F(DataLoadTest, CompressedFormFallback) {
  ASSERT_EQ(Load(0, "BOTH"), 1);  // the plain form wins
  EXPECT_EQ(Take(), "plain");
  ASSERT_EQ(Load(0, "ONLY"), 1);
  // The size is that of the unpacked text, 11 bytes for "only-packed", not that of the container
  // in the archive.
  EXPECT_EQ(size_, 11u);
  EXPECT_EQ(Take(), "only-packed");
  // Existence only, and a null out handle, read nothing.
  EXPECT_EQ(Load(DFL_EXIST, "ONLY"), 1);
  EXPECT_EQ(h_, 0u);
  EXPECT_EQ(DataFileLoad(0, 0, nullptr, nullptr, nullptr, nullptr, "ONLY", ".QX2", set_, nullptr, "SCENARIO"), 1);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

TEST_F(DataLoadTest, CompressedFormFailureBox) {
  // Two answers for two boxes: Retry makes the loader try again and fail again, and Cancel ends
  // it.
  plat::headless::BoxScript({plat::IDRETRY, plat::IDCANCEL});
  EXPECT_EQ(Load(0, "BAD"), 0);
  EXPECT_EQ(h_, 0u);
  auto b = plat::headless::BoxRecords();
  ASSERT_EQ(b.size(), 2u);
  std::string path = dir_.File("SCN1.MEP");
  // The box names the compressed file that was tried, BAD.MEI, and not the BAD.QX2 that was asked
  // for, followed by the archive it was found in.
  EXPECT_EQ(b[0].text, Sjis("圧縮ファイルの読み込みでエラーが起こりました。") + "\nFILE: BAD.MEI\n(" + path + ")\n\n" +
                           Sjis("キャンセルを選ぶとアプリケーションを終了します。") + "\n\n3204-2-4103\n");
  EXPECT_EQ(b[0].style, plat::MB_RETRYCANCEL | plat::MB_ICONHAND);
  // Cancel sets the quit flag here although DFL_FATAL was not passed; a file that is merely
  // missing needs that flag, as the next test shows.
  EXPECT_EQ(SysQuitFlag.load(), 1);
}

TEST_F(DataLoadTest, MissingFileBoxesAndFlags) {
  EXPECT_EQ(Load(DFL_QUIET | DFL_FATAL, "NONE"), 0);  // quiet wins
  EXPECT_TRUE(plat::headless::BoxRecords().empty());

  plat::headless::BoxScript({plat::IDCANCEL});
  // Without DFL_FATAL, Cancel only makes the load return 0; with it, the same answer also sets the
  // quit flag.
  EXPECT_EQ(Load(0, "NONE"), 0);
  EXPECT_EQ(SysQuitFlag.load(), 0);
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(Load(DFL_FATAL, "NONE"), 0);
  EXPECT_EQ(SysQuitFlag.load(), 1);
  auto b = plat::headless::BoxRecords();
  // The records add up over both loads: b[0] is the plain box, b[1] the fatal one with the extra
  // sentence about quitting.
  ASSERT_EQ(b.size(), 2u);
  std::string nofile = base::ErrorText(base::LERR_NOFILE);
  // Nothing was found, so there is no archive path to show: the brackets hold the label passed by
  // the caller, and the name appears without its extension.
  EXPECT_EQ(b[0].text, nofile + "\nFILE: NONE\n(SCENARIO)\n\n3231--1--1\n");
  EXPECT_EQ(b[0].style, plat::MB_RETRYCANCEL | plat::MB_ICONEXCLAMATION);
  EXPECT_EQ(b[0].owner, 9);
  EXPECT_EQ(b[0].caption, "QZ" + Sjis(" エラー"));
  EXPECT_EQ(b[1].text, nofile + "\nFILE: NONE\n(SCENARIO)\n\n" +
                           Sjis("キャンセルを選ぶとアプリケーションを終了します。") + "\n\n3227--1--1\n");
}

TEST_F(DataLoadTest, RetryAfterTheFileAppears) {
  // The first box's Retry finds the file the user has put in place.
  static std::string loose;
  // The string is static so that the lambda below can use it without a capture.
  loose = dir_.File("SCENARIO/LATE.QX2");
  plat::Backend retrying = plat::HeadlessBackend();
  // Each box writes the file and answers Retry, so the load ends only if the loader searches the
  // folder again after the box.
  retrying.window = {[](plat::Hwnd, const std::string&, const std::string&, uint32_t) {
                       qztest::WriteFile(loose, "late");
                       return plat::IDRETRY;
                     },
                     [](uint32_t) {}, [] {}};
  plat::BackendInstall(retrying);
  int32_t r = Load(0, "LATE");
  // The headless back end is put back before the result is checked: a failing ASSERT leaves the
  // test at once and would leave the retrying window installed.
  plat::BackendInstall(plat::HeadlessBackend());
  ASSERT_EQ(r, 1);
  EXPECT_EQ(Take(), "late");
}

TEST_F(DataLoadTest, ReadAndOpenFailuresReleaseTheBlock) {
  // A truncated archive: the directory is intact, the data is short.
  std::string p = dir_.File("SCN2.MEP");
  char found[pack::kArcPathMax];
  uint32_t off = 0, len = 0;
  ASSERT_EQ(pack::ArcFileFind(found, &off, &len, nullptr, nullptr, "B.QX2", set_, nullptr), 1);
  // Keeps three of the eleven bytes of B.QX2, so the file is still found in the set but reading it
  // comes up short.
  std::filesystem::resize_file(p, off + 3);
  plat::headless::BoxScript({plat::IDRETRY, plat::IDCANCEL});
  EXPECT_EQ(Load(0, "B"), 0);
  EXPECT_EQ(h_, 0u);
  std::string readText = base::ErrorText(base::LERR_READ);
  auto b = plat::headless::BoxRecords();
  ASSERT_EQ(b.size(), 2u);
  // The retry runs into the same short read and shows the very same box.
  EXPECT_EQ(b[1].text, b[0].text);
  EXPECT_EQ(b[0].text, readText + "\nFILE: B.QX2\n(" + p + ")\n\n" +
                           Sjis("キャンセルを選ぶとアプリケーションを終了します。") + "\n\n3156--1--1\n");
  plat::headless::BoxRecordsClear();
  // Clears the box records and the quit flag, so the second half counts only its own box.
  SysQuitFlag = 0;
  // The set was opened while the archive existed and still lists B.QX2, so the failure is one of
  // opening the archive and not of a missing file.
  std::filesystem::remove(p);
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(Load(0, "B"), 0);
  b = plat::headless::BoxRecords();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(b[0].text.find("3141--1--1"), std::string::npos);
  EXPECT_EQ(b[0].text.substr(0, std::strlen(base::ErrorText(base::LERR_OPEN))), base::ErrorText(base::LERR_OPEN));
}

TEST_F(DataLoadTest, RawLoader) {
  plat::MemHandle h = 0;
  // Both halves start at 1, so that a zero in lo afterwards shows that the loader wrote the
  // entry's time of 0.
  uint32_t lo = 1, hi = 1;
  ASSERT_EQ(DataFileLoadRaw(0, &h, &lo, &hi, "SUB\\C.DAT", set_, nullptr, "GRAPHIC"), 1);
  EXPECT_EQ(BlockText(h), "raw-c");
  EXPECT_EQ(lo, 0u);
  SysGlobalFreeAll(h);
  // No compressed form is tried; a missing file gets the Retry/quit box.
  plat::headless::BoxScript({plat::IDCANCEL});
  h = 0;
  // ONLY.MEI is in the set and DataFileLoad would fall back to it; the raw loader takes the name
  // as given and reports it missing.
  EXPECT_EQ(DataFileLoadRaw(0, &h, nullptr, nullptr, "ONLY.QX2", set_, nullptr, "GRAPHIC"), 0);
  EXPECT_EQ(h, 0u);
  auto b = plat::headless::BoxRecords();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, std::string(base::ErrorText(base::LERR_NOFILE)) + "\nFILE: ONLY.QX2\n(GRAPHIC)\n\n" +
                           Sjis("キャンセルを選ぶとアプリケーションを終了します。") + "\n\n3334--1--1\n");
  EXPECT_EQ(SysQuitFlag.load(), 1);
  // A null out handle only tests that the file exists.
  EXPECT_EQ(DataFileLoadRaw(0, nullptr, nullptr, nullptr, "A.QX2", set_, nullptr, "GRAPHIC"), 1);
}

}  // namespace

namespace {

// An archive entry whose size claims almost 4 GB: refused as a short read
// before any block is made (under a cap, a block of the claim would fail
// with the "no memory" box instead).
TEST_F(DataLoadTest, EntrySizeBeyondTheArchiveIsAReadError) {
  std::string p = dir_.File("HUGE.MEP");
  ASSERT_TRUE(pack::ArcWrite(p, {{"\\", "H.QX2", Bytes("eleven-byte"), 0}}));
  auto bytes = qztest::ReadFile(p);
  pack::ArcSet* set = nullptr;
  const char* one[] = {p.c_str()};
  // This first open only serves to learn the entry's offset and size; the set is closed again
  // before the file is changed.
  ASSERT_EQ(pack::ArcSetOpen(1, one, &set), -1);
  char found[pack::kArcPathMax];
  uint32_t off = 0, len = 0;
  ASSERT_EQ(pack::ArcFileFind(found, &off, &len, nullptr, nullptr, "H.QX2", set, nullptr), 1);
  pack::ArcSetClose(set);
  pack::ArcSetFree(set);
  // The file record holds the offset, then the size.
  bool patched = false;
  // Searches the archive's bytes for the offset directly followed by the size, and stops at the
  // first match. The bound i + 8 keeps both reads inside the buffer.
  for (size_t i = 0; i + 8 <= bytes.size() && !patched; ++i) {
    if (base::Get32(bytes, i) == off && base::Get32(bytes, i + 4) == len) {
      // Sets the size to 0xF0F0F0F0, which is 4,042,322,160 bytes for an entry that really holds
      // 11.
      for (int b = 0; b < 4; ++b) bytes[i + 4 + b] = 0xF0;
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  ASSERT_TRUE(qztest::WriteFile(p, bytes));
  ASSERT_EQ(pack::ArcSetOpen(1, one, &set), -1);
  plat::headless::BoxScript({plat::IDCANCEL});
  int32_t r;
  {
    // 512u << 20 is 512 MB, far below the claimed size. The inner scope ends the cap right after
    // the load, so the checks run without it.
    qztest::AddressSpaceCap cap(512u << 20);
    r = DataFileLoad(9, 0, &h_, &size_, nullptr, nullptr, "H", ".QX2", set, nullptr, "SCENARIO");
  }
  // The set is closed before the checks, because a failing ASSERT would return and leave its
  // blocks to the count in TearDown.
  pack::ArcSetClose(set);
  pack::ArcSetFree(set);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(h_, 0u);
  auto b = plat::headless::BoxRecords();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text.substr(0, std::strlen(base::ErrorText(base::LERR_READ))), base::ErrorText(base::LERR_READ));
  EXPECT_NE(b[0].text.find("3156--1--1"), std::string::npos);
}

}  // namespace
