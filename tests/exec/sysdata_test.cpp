// The system save area and its file.
#include <optional>

#include "base/bytes.h"
#include "engine/keys.h"
#include "exec_fixture.h"
#include "platform/headless.h"
#include "support/gameconfig.h"

namespace extest {
namespace {

class SysDataTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    KeptRemove();
  }
  void TearDown() override {
    plat::headless::KeyAsyncSet(engine::VK_SHIFT, false);
    plat::FileTestFailRename(false);
    plat::FileTestFailMove(false);
    plat::FileTestFailClear();
    plat::FileTestStopAfter(-1);
    KeptRemove();
    ExecTest::TearDown();
  }
  std::string SavPath() const { return exec::SettingsPath("COQZ.SAV"); }
  std::string CopyPath() const { return exec::SysDataCopyPath(SavPath()); }
  // Without the copy: what a start makes of the file alone.
  void CopyRemove() const { std::filesystem::remove(CopyPath()); }
  // The refused files kept beside the system save file.
  void KeptRemove() const {
    for (int n = 1; n <= 99; ++n) std::filesystem::remove(SavPath() + ".bad" + (n == 1 ? "" : std::to_string(n)));
  }
  std::vector<uint8_t> Area() const {
    const uint8_t* p = static_cast<const uint8_t*>(plat::MemLock(exec::SysData));
    std::vector<uint8_t> a(p, p + plat::MemSize(exec::SysData));
    plat::MemUnlock(exec::SysData);
    return a;
  }
  // An area with something in every part.
  static std::vector<uint8_t> Sample() {
    std::vector<uint8_t> a(kAreaSize, 0);
    a[1] = 0x80;              // seen flag 15
    a[kOffB + 2] = 0x05;      // system flags 16 and 18
    a[kOffV + 4 * 3] = 0xFE;  // sysVar[3] = -2
    std::memset(&a[kOffV + 4 * 3 + 1], 0xFF, 3);
    SlotRec s;
    for (size_t i = 0; i < kPayload; ++i) s.payload[i] = static_cast<uint8_t>(i * 7);
    SlotPut(a, 2, s);
    SlotRec bad = s;
    bad.sumDelta = 1;
    SlotPut(a, 4, bad);
    return a;
  }
  // What a start keeps of a refused file of Sample(): its sound slot entry
  // (slot 2) when the file holds it whole, and nothing else.
  static std::vector<uint8_t> TakenOver(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> a(kAreaSize, 0);
    const size_t at = kOffS + 2 * (16 + kPayload);
    if (file.size() >= 32 + at + 16 + kPayload) std::copy_n(file.begin() + 32 + at, 16 + kPayload, a.begin() + at);
    return a;
  }
};

TEST_F(SysDataTest, AFileWrittenFromTheLayoutIsRead) {
  const std::vector<uint8_t> area = Sample();
  ASSERT_TRUE(qztest::WriteFile(SavPath(), SavFileBytes(area)));
  Start();
  EXPECT_EQ(exec::SysDataSizes.size, 7056u);
  EXPECT_EQ(Area(), area);
  EXPECT_EQ(exec::SeenFlagGet(7, 15), 1);
  EXPECT_EQ(exec::SeenFlagGet(7, 14), 0);
  EXPECT_EQ(exec::SysFlagGet(7, 16), 1);
  EXPECT_EQ(exec::SysFlagGet(7, 18), 1);
  EXPECT_EQ(exec::SysFlagGet(7, 2048), 0);
  EXPECT_EQ(exec::SysVarGet(7, 3), -2);
  int32_t y, mo, d, wd, h, mi, s, ms;
  uint8_t part[8] = {};
  EXPECT_EQ(exec::SaveSlotInfoGet(7, 2, &y, &mo, &d, &wd, &h, &mi, &s, &ms, 10, 8, part), 1);
  EXPECT_EQ(std::vector<int32_t>({y, mo, d, wd, h, mi, s, ms}), std::vector<int32_t>({2024, 5, 6, 1, 7, 8, 9, 10}));
  EXPECT_EQ(part[0], 70);
  // Beyond the payload: nothing copied, the date still given.
  uint8_t none[9] = {};
  EXPECT_EQ(
      exec::SaveSlotInfoGet(7, 2, &y, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 160, 9, none), 1);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(none[0], 0);
  std::vector<uint8_t> out(200, 0xAA);
  EXPECT_EQ(exec::SaveSlotRead(7, 2, out.data(), 200), 1);
  EXPECT_EQ(out[1], 7);
  EXPECT_EQ(out[168], 0);  // zeroed beyond the payload
  // A wrong slot sum: not valid, unless Shift is held for the read.
  EXPECT_EQ(exec::SaveSlotRead(7, 4, out.data(), 168), 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(
      exec::SaveSlotInfoGet(7, 4, &y, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr), 0);
  plat::headless::KeyAsyncSet(engine::VK_SHIFT, true);
  EXPECT_EQ(exec::SaveSlotRead(7, 4, out.data(), 168), 1);
  EXPECT_EQ(exec::SaveSlotRead(7, 30, out.data(), 168), 0);
  EXPECT_EQ(exec::SaveSlotRead(7, -1, out.data(), 168), 0);
}

TEST_F(SysDataTest, EveryChangeRewritesTheWholeFile) {
  Start();
  EXPECT_FALSE(std::filesystem::exists(SavPath()));  // a new installation
  std::vector<uint8_t> area(kAreaSize, 0);
  EXPECT_EQ(Area(), area);
  exec::SeenFlagSet(7, 12);
  area[1] |= 0x10;
  EXPECT_EQ(qztest::ReadFile(SavPath()), SavFileBytes(area));
  EXPECT_EQ(qztest::ReadFile(SavPath()).size(), 7088u);
  // The copy beside it holds the same bytes.
  EXPECT_EQ(qztest::ReadFile(CopyPath()), SavFileBytes(area));
  EXPECT_EQ(exec::SysVarSet(7, 255, 0x12345678), 0);
  area[kOffV + 4 * 255] = 0x78;
  area[kOffV + 4 * 255 + 1] = 0x56;
  area[kOffV + 4 * 255 + 2] = 0x34;
  area[kOffV + 4 * 255 + 3] = 0x12;
  EXPECT_EQ(exec::SysFlagChange(7, 9, 1), 0);
  area[kOffB + 1] |= 0x02;
  const uint8_t bits[] = {0xFF};
  EXPECT_EQ(exec::SysFlagBitsSet(7, 2044, 8, bits), 8);  // the last four fall beyond area B
  area[kOffB + 255] |= 0xF0;
  const uint8_t two[] = {0x05};  // bits 0 and 2: only bit 2 lands, on flag 0
  EXPECT_EQ(exec::SysFlagBitsSet(7, -2, 3, two), 3);
  area[kOffB] |= 0x01;
  EXPECT_EQ(qztest::ReadFile(SavPath()), SavFileBytes(area));
  EXPECT_EQ(exec::SeenFlagChange(7, 12, 0), 1);
  area[1] &= static_cast<uint8_t>(~0x10);
  EXPECT_EQ(qztest::ReadFile(SavPath()), SavFileBytes(area));
  EXPECT_EQ(exec::SysVarGet(7, 256), 0);
  EXPECT_EQ(exec::SeenFlagGet(7, -1), 0);
  // A slot written by the program, read back from the file's bytes.
  std::vector<uint8_t> data(100, 9);
  EXPECT_EQ(exec::SaveSlotWrite(7, 0, data.data(), 169), 0);
  EXPECT_EQ(exec::SaveSlotWrite(7, 0, data.data(), 100), 1);
  const plat::LocalTime now = plat::LocalTimeGet();
  std::vector<uint8_t> f = qztest::ReadFile(SavPath());
  const size_t s = 32 + kOffS;
  EXPECT_EQ(f[s] | f[s + 1] << 8, 1);
  EXPECT_EQ(f[s + 2] | f[s + 3] << 8, now.year);
  EXPECT_EQ(base::Get32(f, s + 12), WordSum(&f[s + 16], kPayload));
  EXPECT_EQ(f[s + 16 + 99], 9);
  EXPECT_EQ(f[s + 16 + 100], 0);
  EXPECT_EQ(base::Get32(f, 28), WordSum(&f[32], kAreaSize));
}

TEST_F(SysDataTest, ClearingASlotKeepsItsDateBytes) {
  std::vector<uint8_t> area = Sample();
  ASSERT_TRUE(qztest::WriteFile(SavPath(), SavFileBytes(area)));
  Start();
  EXPECT_EQ(exec::SaveSlotClear(7, 2), 1);
  uint8_t* s = &area[kOffS + 2 * (16 + kPayload)];
  s[0] = s[1] = 0xFF;
  s[2] = s[3] = 0;
  std::memset(s + 12, 0, 4 + kPayload);
  EXPECT_EQ(qztest::ReadFile(SavPath()), SavFileBytes(area));
  EXPECT_EQ(s[4], 5);  // month, day and time stay
  EXPECT_EQ(exec::SaveSlotRead(7, 2, nullptr, 0), 0);
}

TEST_F(SysDataTest, DamagedFilesStartAnEmptyArea) {
  const std::vector<uint8_t> good = SavFileBytes(Sample());
  std::vector<uint8_t> wrongSum = good;
  wrongSum[32 + 100] ^= 1;
  std::vector<uint8_t> wrongHeader = good;
  wrongHeader[27] = 1;
  std::vector<uint8_t> longer = good;
  longer.push_back(0x55);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool accepted, withShift;
  } cases[] = {
      {"good", good, true, true},
      {"longer", longer, true, true},
      {"short", std::vector<uint8_t>(good.begin(), good.end() - 1), false, false},
      {"wrong sum", wrongSum, false, true},
      {"wrong header", wrongHeader, false, false},
  };
  for (const auto& c : cases) {
    for (bool shift : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (shift ? " with Shift" : ""));
      plat::headless::KeyAsyncSet(engine::VK_SHIFT, shift);
      ASSERT_TRUE(qztest::WriteFile(SavPath(), c.bytes));
      CopyRemove();
      Start();
      const bool want = shift ? c.withShift : c.accepted;
      const std::vector<uint8_t> area = Area();
      if (want) {
        EXPECT_EQ(area, std::vector<uint8_t>(c.bytes.begin() + 32, c.bytes.begin() + 32 + kAreaSize));
      } else {
        EXPECT_EQ(area, TakenOver(c.bytes));
      }
      EXPECT_TRUE(Boxes().empty());
    }
  }
}

// The file is read as far as its layout goes: a file of a terabyte (a
// damaged one, sparse here) loads like the file it begins with, at once.
TEST_F(SysDataTest, AHugeFileIsReadAsFarAsItsLayout) {
  ASSERT_TRUE(qztest::WriteFile(SavPath(), SavFileBytes(Sample())));
  std::filesystem::resize_file(SavPath(), uint64_t{1} << 40);
  Start();
  EXPECT_EQ(Area(), Sample());
  EXPECT_TRUE(Boxes().empty());
}

// A refused file holds the list of every save: it is kept beside the new
// one before the first change writes the file, stderr says which file, why
// and where it went, and a later refusal keeps its own copy without
// replacing the first.
TEST_F(SysDataTest, ARefusedFileIsKeptBesideTheNewOneAndTold) {
  const std::vector<uint8_t> good = SavFileBytes(Sample());
  std::vector<uint8_t> wrongSum = good;
  wrongSum[32 + 100] ^= 1;
  std::vector<uint8_t> wrongHeader = good;
  wrongHeader[3] = 'X';
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {"wrong sum", wrongSum, "check sum"},
      {"short", std::vector<uint8_t>(good.begin(), good.begin() + 100), "100 bytes"},
      {"empty", {}, "0 bytes"},
      {"wrong header", wrongHeader, "header"},
  };
  std::vector<std::vector<uint8_t>> kept;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(qztest::WriteFile(SavPath(), c.bytes));
    CopyRemove();
    testing::internal::CaptureStderr();
    Start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Area(), TakenOver(c.bytes));
    EXPECT_TRUE(Boxes().empty());
    const std::string name = SavPath() + ".bad" + (kept.empty() ? "" : std::to_string(kept.size() + 1));
    kept.push_back(c.bytes);
    EXPECT_NE(err.find(SavPath()), std::string::npos) << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_NE(err.find(name), std::string::npos) << err;
    // The first change writes a sound file; every refused one is still there.
    exec::SeenFlagSet(7, 3);
    std::vector<uint8_t> now;
    ASSERT_TRUE(plat::FileReadAll(SavPath(), now));
    EXPECT_EQ(now.size(), good.size());
    for (size_t k = 0; k < kept.size(); ++k) {
      std::vector<uint8_t> b;
      const std::string at = SavPath() + ".bad" + (k == 0 ? "" : std::to_string(k + 1));
      ASSERT_TRUE(plat::FileReadAll(at, b)) << at;
      EXPECT_EQ(b, kept[k]) << at;
    }
  }
  // A sound file and a missing one are not refusals: nothing kept, nothing
  // said.
  for (const bool present : {true, false}) {
    if (present)
      ASSERT_TRUE(qztest::WriteFile(SavPath(), good));
    else
      std::filesystem::remove(SavPath());
    CopyRemove();
    testing::internal::CaptureStderr();
    Start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(SavPath() + ".bad" + std::to_string(kept.size() + 1)));
  }
}

// The copy beside the file is the last file written whole: whatever became
// of the file (gone, cut short, zeros, a byte flipped), a start takes the
// flags, variables and entries from the copy, and an entry of the refused
// file whose own sum holds over the copy's (it is as new or newer). The
// first change writes both again, byte for byte the same.
TEST_F(SysDataTest, ACopyBringsBackWhatTheFileLost) {
  const std::vector<uint8_t> good = SavFileBytes(Sample());
  std::vector<uint8_t> newer = Sample();
  SlotRec s;
  s.payload[0] = 0x77;
  SlotPut(newer, 2, s);
  std::vector<uint8_t> flipped = SavFileBytes(newer);
  flipped[32 + 5] ^= 0x10;
  const struct {
    const char* what;
    std::optional<std::vector<uint8_t>> file;  // none: deleted
    std::vector<uint8_t> area;
  } cases[] = {
      {"deleted", std::nullopt, Sample()},
      {"cut to 100 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 100), Sample()},
      {"zeros", std::vector<uint8_t>(10 << 20, 0), Sample()},
      {"a flag byte flipped, a newer sound entry", flipped,
       [&] {
         std::vector<uint8_t> a = Sample();
         std::copy_n(newer.begin() + kOffS + 2 * (16 + kPayload), 16 + kPayload,
                     a.begin() + kOffS + 2 * (16 + kPayload));
         return a;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeptRemove();
    ASSERT_TRUE(qztest::WriteFile(CopyPath(), good));
    if (c.file)
      ASSERT_TRUE(qztest::WriteFile(SavPath(), *c.file));
    else
      std::filesystem::remove(SavPath());
    testing::internal::CaptureStderr();
    Start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Area(), c.area);
    EXPECT_EQ(exec::SysDataRescue.copy, CopyPath());
    EXPECT_EQ(exec::SysDataRescue.missing, !c.file);
    EXPECT_EQ(exec::SysDataRescue.refused, !!c.file);
    EXPECT_NE(err.find("come from its copy " + CopyPath()), std::string::npos) << err;
    EXPECT_TRUE(Boxes().empty());
    exec::SeenFlagSet(7, 3);
    EXPECT_EQ(qztest::ReadFile(CopyPath()), qztest::ReadFile(SavPath()));
  }
  // A sound file whose copy is gone or stale writes the copy at start.
  for (const bool gone : {true, false}) {
    ASSERT_TRUE(qztest::WriteFile(SavPath(), good));
    if (gone)
      CopyRemove();
    else
      ASSERT_TRUE(qztest::WriteFile(CopyPath(), flipped));
    Start();
    EXPECT_EQ(qztest::ReadFile(CopyPath()), good) << (gone ? "gone" : "stale");
  }
}

// When the refused file cannot be moved aside it is copied, all of it: one
// longer than the layout (from a version with a larger one, say) is kept
// whole, not cut at the layout's end.
TEST_F(SysDataTest, ARefusedFileThatCannotBeMovedIsCopiedWhole) {
  std::vector<uint8_t> bytes = SavFileBytes(Sample());
  bytes[32 + 100] ^= 1;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  ASSERT_TRUE(qztest::WriteFile(SavPath(), bytes));
  CopyRemove();
  plat::FileTestFailMove(true);
  testing::internal::CaptureStderr();
  Start();
  const std::string err = testing::internal::GetCapturedStderr();
  plat::FileTestFailMove(false);
  EXPECT_NE(err.find("it was kept as " + SavPath() + ".bad"), std::string::npos) << err;
  EXPECT_EQ(Area(), TakenOver(bytes));
  EXPECT_EQ(qztest::ReadFile(SavPath() + ".bad"), bytes);
}

// A folder under the name cannot be read: a tool reading it takes the
// system's reason; the program's read leaves it where it is, names it as a
// folder, and writes nothing over it (nor its copy) in this run.
TEST_F(SysDataTest, AFolderUnderTheNameIsLeftWhereItIs) {
  Start();
  std::filesystem::remove(SavPath());
  std::filesystem::create_directory(SavPath());
  std::vector<uint8_t> area(exec::SysDataSizes.size, 0x11);
  plat::FileFailure f;
  plat::FileLastFailureTake(f);
  EXPECT_EQ(exec::SysDataReadFile(SavPath(), exec::SysDataSizes, area.data(), false), 0);
  EXPECT_EQ(area, std::vector<uint8_t>(area.size(), 0));
  ASSERT_TRUE(plat::FileLastFailureTake(f));
  EXPECT_EQ(plat::FileFailureText(f), "opening " + SavPath() + ": " + std::strerror(EISDIR));
  const std::vector<uint8_t> copy = SavFileBytes(Sample());
  ASSERT_TRUE(qztest::WriteFile(CopyPath(), copy));
  testing::internal::CaptureStderr();
  EXPECT_EQ(exec::SysDataReadKeeping(SavPath(), exec::SysDataSizes, area.data(), false), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the system save file " + SavPath() +
                     " cannot be read now (it is a folder, not a file): it is left as it is"),
            std::string::npos)
      << err;
  EXPECT_TRUE(exec::SysDataRescue.held);
  EXPECT_FALSE(exec::SysDataRescue.refused);
  EXPECT_EQ(area, Sample()) << "the list from its copy";
  EXPECT_TRUE(std::filesystem::is_directory(SavPath()));
  EXPECT_FALSE(std::filesystem::exists(SavPath() + ".bad"));
  EXPECT_EQ(base::FileUnreadText(0, plat::FileKind::Folder), Sjis("同じ名前のフォルダがあります。"));
  std::filesystem::remove_all(SavPath());
}

// A list file that cannot be read now (a refused open, a failed read) is
// held, not refused: it keeps its name and bytes, nothing is written over it
// in this run, and the area comes from the other file.
TEST_F(SysDataTest, AFileThatCannotBeReadNowIsHeldAndNotWrittenOver) {
  const std::vector<uint8_t> file = SavFileBytes(Sample());
  std::vector<uint8_t> other = Sample();
  other[0] = 0x42;
  const std::vector<uint8_t> copy = SavFileBytes(other);
  const struct {
    bool copyFaulty;
    plat::FileCall call;
    int err;
  } cases[] = {{false, plat::FileCall::Open, EACCES},
               {false, plat::FileCall::Read, EIO},
               {true, plat::FileCall::Open, EACCES},
               {true, plat::FileCall::Read, EIO}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.copyFaulty ? "copy" : "file") + ", error " + std::to_string(c.err));
    ASSERT_TRUE(qztest::WriteFile(SavPath(), file));
    ASSERT_TRUE(qztest::WriteFile(CopyPath(), copy));
    plat::FileTestFail(c.copyFaulty ? "COQZ.SAV.bak" : "COQZ.SAV", c.call, c.err);
    testing::internal::CaptureStderr();
    Start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exec::SysDataRescue.held, !c.copyFaulty);
    EXPECT_EQ(exec::SysDataRescue.copyHeld, c.copyFaulty);
    EXPECT_FALSE(exec::SysDataRescue.refused);
    EXPECT_EQ(c.copyFaulty ? exec::SysDataRescue.copyHeldErr : exec::SysDataRescue.heldErr, c.err);
    EXPECT_EQ(exec::SysDataHeldText(c.copyFaulty), base::FileErrorText(c.err));
    EXPECT_EQ(Area(), c.copyFaulty ? Sample() : other) << "the area from the file that could be read";
    EXPECT_NE(err.find("cannot be read now (" + std::string(c.call == plat::FileCall::Open ? "opening " : "reading ")),
              std::string::npos)
        << err;
    // Changes of this run are not written over the held file.
    exec::SeenFlagSet(7, 3);
    EXPECT_EQ(exec::SaveSlotStore(7, 1, file.data(), 168), c.copyFaulty ? 1 : 0) << "a save needs the list";
    plat::FileTestFailClear();
    if (c.copyFaulty) {
      EXPECT_EQ(qztest::ReadFile(CopyPath()), copy);
      EXPECT_NE(qztest::ReadFile(SavPath()), file) << "the file itself is written";
    } else {
      EXPECT_EQ(qztest::ReadFile(SavPath()), file);
      EXPECT_EQ(qztest::ReadFile(CopyPath()), copy);
    }
    EXPECT_FALSE(std::filesystem::exists(SavPath() + ".bad"));
    EXPECT_FALSE(std::filesystem::exists(CopyPath() + ".bad"));
    EXPECT_TRUE(Boxes().empty()) << "the game tells it in its start-up box";
  }
}

// A copy that cannot be written is told once in a box, not at every write.
TEST_F(SysDataTest, ACopyThatCannotBeWrittenIsToldOnce) {
  ASSERT_TRUE(qztest::WriteFile(SavPath(), SavFileBytes(Sample())));
  ASSERT_TRUE(qztest::WriteFile(CopyPath(), SavFileBytes(Sample())));
  Start();
  for (int i = 0; i < 3; ++i) {
    // The file's write (its temporary file and the rename) goes through,
    // the copy's does not.
    plat::FileTestStopAfter(2);
    exec::SeenFlagSet(7, 20 + i);
    plat::FileTestStopAfter(-1);
  }
  EXPECT_TRUE(exec::SysDataRescue.copyBehind);
  const auto b = Boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(b[0].text.find(Sjis("セーブデータの一覧の控えを書き出せませんでした。")), std::string::npos);
  EXPECT_NE(b[0].text.find(CopyPath()), std::string::npos);
  exec::SeenFlagSet(7, 30);
  EXPECT_FALSE(exec::SysDataRescue.copyBehind) << "a write that succeeds catches up";
  EXPECT_EQ(qztest::ReadFile(CopyPath()), qztest::ReadFile(SavPath()));
}

TEST_F(SysDataTest, AFailedWriteKeepsTheOldFileAndTheSlot) {
  std::vector<uint8_t> area = Sample();
  const std::vector<uint8_t> before = SavFileBytes(area);
  ASSERT_TRUE(qztest::WriteFile(SavPath(), before));
  Start();
  plat::FileTestFailRename(true);
  std::vector<uint8_t> data(168, 1);
  EXPECT_EQ(exec::SaveSlotWrite(7, 2, data.data(), 168), 0);
  plat::FileTestFailRename(false);
  auto b = Boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, Sjis("セーブデータの書き出しに失敗しました。"));
  EXPECT_EQ(b[0].caption, "QZ");
  EXPECT_EQ(b[0].style, plat::MB_ICONASTERISK);
  EXPECT_EQ(qztest::ReadFile(SavPath()), before);
  // The slot's summary is the old one, in memory as in the file.
  EXPECT_EQ(Area(), area);
  std::vector<uint8_t> out(168);
  EXPECT_EQ(exec::SaveSlotRead(7, 2, out.data(), 168), 1);
  EXPECT_EQ(out[1], 7);
  // A later successful change writes the old summary, not a cleared one.
  exec::SeenFlagSet(7, 0);
  area[0] |= 1;
  EXPECT_EQ(qztest::ReadFile(SavPath()), SavFileBytes(area));
}

TEST_F(SysDataTest, HeaderAndByteArea) {
  uint8_t h[28];
  exec::SysDataHeaderMake(sizeof h, h);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h)), "CORAL_QUIZ Save 1.1");
  EXPECT_EQ(h[19], 0);
  EXPECT_EQ(h[27], 0);
  const char* saved = engine::GameConfigGet().saveHeaderText;
  qztest::ConfigChange([&](engine::GameConfig& config) { config.saveHeaderText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"; });
  exec::SysDataHeaderMake(sizeof h, h);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(h[26], 0x1A);
  EXPECT_EQ(h[27], 0);
  qztest::ConfigChange([&](engine::GameConfig& config) { config.saveHeaderText = saved; });

  ASSERT_EQ(exec::ExStartup(), 1);
  ASSERT_EQ(exec::ExInit(7, 1, 64, 8, nullptr, 8, 1, 9, 10, 0, 168), 1);
  // 9 seen flags take 4 bytes, 8 system flags 4, one variable 4, 10 bytes, no slots.
  EXPECT_EQ(exec::SysDataSizes.size, 22u);
  int32_t size = 20;
  const char text[] = "0123456789ABCDEF";
  EXPECT_EQ(exec::SysBytesWrite(7, 4, &size, text), 1);
  EXPECT_EQ(size, 6);
  char back[10] = {};
  size = 10;
  EXPECT_EQ(exec::SysBytesRead(7, 0, &size, back), 1);
  EXPECT_EQ(std::string(back + 4, 6), "012345");
  EXPECT_EQ(exec::SysBytesRead(7, 10, &size, back), 0);
  EXPECT_EQ(exec::SaveSlotWrite(7, 0, text, 1), 0);  // no slots
  EXPECT_EQ(qztest::ReadFile(SavPath()).size(), 54u);
}

}  // namespace
}  // namespace extest
