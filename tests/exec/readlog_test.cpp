// The read-text log file, the read marks and the skip state.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "exec_fixture.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "support/gameconfig.h"

namespace extest {
namespace {

// The name the n-th refused log is kept as (1: ".bad", then ".bad2" ...).
std::string Aside(const std::string& path, int n) { return path + ".bad" + (n == 1 ? "" : std::to_string(n)); }

// The file's identity on the disk: the same after a rename, another after a copy.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A log too large to be one: read and refused, whoever runs the test.
struct Refused {
  const char* what;
  void (*make)(const std::string& path);
  int err;
};
const Refused kRefused[] = {
    // Sparse: no disk is used.
    {"far too large",
     [](const std::string& p) {
       ASSERT_TRUE(qztest::WriteFile(p, LogFileBytes({{1, 2, 8, "AB", {0x01}}})));
       std::filesystem::resize_file(p, uint64_t{300} << 20);
     },
     EFBIG},
};

class ReadLogTest : public ExecTest {
 protected:
  void TearDown() override {
    plat::FileTestFailMove(false);
    plat::FileTestFailClear();
    std::error_code ec;
    std::filesystem::remove(LogPath(), ec);
    for (int n = 1; n <= 99; ++n) std::filesystem::remove(Aside(LogPath(), n));
    ExecTest::TearDown();
  }
  std::string LogPath() const { return exec::SettingsPath("COQZ.LOG"); }
  // The executor's start-up; what it said on stderr.
  std::string Started() {
    testing::internal::CaptureStderr();
    EXPECT_EQ(exec::ExStartup(), 1);
    return testing::internal::GetCapturedStderr();
  }
  void WriteLog(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(qztest::WriteFile(LogPath(), bytes)); }
  std::vector<uint8_t> ReadLog() const { return qztest::ReadFile(LogPath()); }
  size_t Used() const {
    size_t n = 0;
    for (const auto& e : exec::ReadLogTable()) n += e.used;
    return n;
  }
};

const std::vector<LogRec> kGolden = {
    {0x11111111, 0x01D00000, 9, "\\ZD\\BOOT", {0x03, 0x01}},
    {5, 6, 0, "MAIN", {}},
    {7, 8, 16, std::string("\x83\x65\x83\x58\x83\x67", 6), {0xFF, 0x80}},
};

TEST_F(ReadLogTest, AFileWrittenFromTheLayoutLoadsAndSavesBackTheSame) {
  const std::vector<uint8_t> golden = LogFileBytes(kGolden);
  WriteLog(golden);
  Start();
  auto t = exec::ReadLogTable();
  ASSERT_EQ(t.size(), 50u);
  ASSERT_EQ(Used(), 3u);
  for (size_t i = 0; i < kGolden.size(); ++i) {
    EXPECT_EQ(std::string(t[i].name), kGolden[i].name);
    EXPECT_EQ(t[i].stampLo, kGolden[i].stampLo);
    EXPECT_EQ(t[i].stampHi, kGolden[i].stampHi);
    EXPECT_EQ(t[i].bitCount, kGolden[i].bitCount);
    EXPECT_EQ(t[i].bits, kGolden[i].bits);
  }
  EXPECT_EQ(exec::ReadLogIsRead(0, 0), 1);
  EXPECT_EQ(exec::ReadLogIsRead(0, 2), 0);
  EXPECT_EQ(exec::ReadLogIsRead(0, 8), 1);
  std::filesystem::remove(LogPath());
  exec::ExShutdown(7);
  EXPECT_EQ(ReadLog(), golden);
}

TEST_F(ReadLogTest, TheProgramWritesTheLayout) {
  Start();
  Add("MAIN", "MOV word[0], 1\nMOV word[1], 2\nEND\n");
  EXPECT_EQ(Run(), 1);
  uint64_t ft = 0;
  ASSERT_TRUE(plat::FileWriteTimeGet(dir_.File("SCN/MAIN.QX2"), ft));
  exec::ExShutdown(7);
  // Instructions 0 and 1 succeeded; END ends the run before it is marked.
  EXPECT_EQ(ReadLog(), LogFileBytes({{static_cast<uint32_t>(ft), static_cast<uint32_t>(ft >> 32), 3, "MAIN", {0x03}}}));
}

TEST_F(ReadLogTest, DamagedFilesKeepTheRecordsReadAndAreSetAside) {
  std::vector<uint8_t> good = LogFileBytes({{1, 2, 8, "AB", {0x01}}});
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(n)); };
  std::vector<uint8_t> longName = LogHeader();
  LogRecord(longName, {1, 2, 0, std::string(256, 'N'), {}});
  longName.insert(longName.end(), 16, 0);
  std::vector<uint8_t> noNul = good;
  noNul[32 + 16 + 2] = 'X';
  std::vector<uint8_t> innerNul = good;
  innerNul[32 + 16 + 1] = 0;
  std::vector<uint8_t> dirtyEnd = good;
  dirtyEnd[dirtyEnd.size() - 8] = 1;
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<uint8_t> hugeBits = LogHeader();
  LogRecord(hugeBits, {1, 2, 0xFFFFFFFFu, "A", {}});
  hugeBits.insert(hugeBits.end(), 16, 0);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t kept;  // whole records before the damage
  } cases[] = {
      {"name length above 255", longName, 0},      {"name cut short", cut(32 + 16 + 1), 0},
      {"bits cut short", cut(32 + 16 + 3), 0},     {"bit count beyond the file", hugeBits, 0},
      {"no NUL after the name", noNul, 0},         {"a NUL inside the name", innerNul, 0},
      {"no end record", cut(good.size() - 16), 1}, {"ends inside a record", cut(good.size() - 5), 1},
      {"end record not zero", dirtyEnd, 1},        {"bytes after the end", trailing, 1},
  };
  // An earlier damaged log kept under the old name stays as it is.
  ASSERT_TRUE(qztest::WriteFile(LogPath() + ".BAD", std::string("old")));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteLog(c.bytes);
    const ino_t inode = Inode(LogPath());
    const std::string err = Started();
    EXPECT_EQ(Used(), c.kept);
    if (c.kept) {
      EXPECT_STREQ(exec::ReadLogTable()[0].name, "AB");
      EXPECT_EQ(exec::ReadLogIsRead(0, 0), 1);
      EXPECT_EQ(exec::ReadLogIsRead(0, 1), 0);
    }
    // Moved (not copied) to the next free name: every damaged log is kept.
    ++n;
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_EQ(Inode(Aside(LogPath(), n)), inode);
    for (int k = 1; k <= n; ++k) EXPECT_EQ(qztest::ReadFile(Aside(LogPath(), k)), cases[k - 1].bytes) << k;
    const std::string why = c.kept ? "it is damaged after 1 record" : "it is damaged from its first record";
    const std::string then = c.kept ? "the 1 record before the damage is taken" : "the read marks start anew";
    EXPECT_EQ(err, "coralqz: the read-text log " + LogPath() + " was refused (" + why + "): it was kept as " +
                       Aside(LogPath(), n) + " and " + then + "\n");
    std::vector<exec::ReadLogEntry> entries;
    EXPECT_EQ(exec::ReadLogParse(c.bytes, entries), exec::LogParse::Damaged);
    EXPECT_EQ(entries.size(), c.kept);
    // The next save writes a sound file of what was kept.
    EXPECT_EQ(exec::ReadLogSave(), 1);
    EXPECT_EQ(ReadLog(), c.kept ? good : LogFileBytes({}));
  }
  EXPECT_EQ(qztest::ReadFile(LogPath() + ".BAD"), std::vector<uint8_t>({'o', 'l', 'd'}));
  std::filesystem::remove(LogPath() + ".BAD");
}

// A log far too large to be one holds marks nobody has seen: it is renamed
// aside (a copy would cost its size) and said with its reason, and the quit
// writes a new log beside it.
TEST_F(ReadLogTest, ALogTooLargeIsRenamedAsideWithItsReason) {
  for (const Refused& u : kRefused) {
    SCOPED_TRACE(u.what);
    std::filesystem::remove(Aside(LogPath(), 1));
    u.make(LogPath());
    const ino_t inode = Inode(LogPath());
    const std::string err = Started();
    EXPECT_EQ(Used(), 0u);
    EXPECT_FALSE(std::filesystem::is_symlink(LogPath()) || std::filesystem::exists(LogPath()));
    EXPECT_EQ(Inode(Aside(LogPath(), 1)), inode);
    EXPECT_EQ(err, "coralqz: the read-text log " + LogPath() + " was refused (it cannot be read (reading " + LogPath() +
                       ": " + std::strerror(u.err) + ")): it was kept as " + Aside(LogPath(), 1) +
                       " and the read marks start anew\n");
    plat::FileFailure f;
    EXPECT_FALSE(plat::FileLastFailureTake(f)) << "the reason was said: " << plat::FileFailureText(f);
    ASSERT_EQ(exec::ReadLogSelect("MAIN", 1, 2, 8), 1);
    exec::ReadLogMark(0, 0);
    exec::ExShutdown(7);
    EXPECT_EQ(ReadLog(), LogFileBytes({{1, 2, 8, "MAIN", {0x01}}}));
    EXPECT_EQ(Inode(Aside(LogPath(), 1)), inode);
  }
  // A missing log is a first start: nothing said, nothing kept.
  std::filesystem::remove(LogPath());
  std::filesystem::remove(Aside(LogPath(), 1));
  EXPECT_EQ(Started(), "");
  EXPECT_FALSE(std::filesystem::exists(Aside(LogPath(), 1)));
}

// When the refused log cannot be moved aside it stays where it is and no
// save writes over it until it can be moved: then it is, and said.
TEST_F(ReadLogTest, ARefusedLogThatCannotBeMovedIsNotWrittenOver) {
  const struct {
    const char* what;
    bool failMove;  // the rename fails, as on a read-only disk
    std::string reason;
  } cases[] = {
      {"the rename fails", true, "renaming a file to " + Aside(LogPath(), 1) + ": " + std::strerror(EXDEV)},
      {"every name is taken", false, "every name up to " + LogPath() + ".bad99 is taken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int n = 1; n <= 99; ++n) std::filesystem::remove(Aside(LogPath(), n));
    for (int n = 1; n <= 99 && !c.failMove; ++n)
      ASSERT_TRUE(qztest::WriteFile(Aside(LogPath(), n), std::string("kept")));
    kRefused[0].make(LogPath());
    const ino_t inode = Inode(LogPath());
    plat::FileTestFailMove(c.failMove);
    const std::string err = Started();
    EXPECT_EQ(err, "coralqz: the read-text log " + LogPath() + " was refused (it cannot be read (reading " + LogPath() +
                       ": " + std::strerror(EFBIG) + ")) and could not be kept aside (" + c.reason +
                       "): it is left as it is and will not be written over, and the read marks start anew\n");
    ASSERT_EQ(exec::ReadLogSelect("MAIN", 1, 2, 8), 1);
    exec::ReadLogMark(0, 0);
    // The quit's save: refused, with the reason for the shut-down to tell.
    testing::internal::CaptureStderr();
    EXPECT_EQ(exec::ReadLogSave(), 0);
    const std::string saveErr = testing::internal::GetCapturedStderr();
    plat::FileFailure f;
    if (c.failMove) {
      EXPECT_EQ(saveErr, "");
      ASSERT_TRUE(plat::FileLastFailureTake(f));
      EXPECT_EQ(plat::FileFailureText(f), c.reason);
    } else {
      EXPECT_EQ(saveErr, "coralqz: the read-text log " + LogPath() + " is not written over: " + c.reason + "\n");
    }
    EXPECT_EQ(Inode(LogPath()), inode);
    EXPECT_EQ(std::filesystem::file_size(LogPath()), uint64_t{300} << 20);
    // Once it can be moved, the next save moves it and writes the marks.
    plat::FileTestFailMove(false);
    std::filesystem::remove(Aside(LogPath(), 1));
    testing::internal::CaptureStderr();
    EXPECT_EQ(exec::ReadLogSave(), 1);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "coralqz: the read-text log " + LogPath() + " refused at the start was kept as " + Aside(LogPath(), 1) + "\n");
    EXPECT_EQ(Inode(Aside(LogPath(), 1)), inode);
    EXPECT_EQ(ReadLog(), LogFileBytes({{1, 2, 8, "MAIN", {0x01}}}));
  }
}

// A log that cannot be read now (a refused open, a read error, a pipe or a
// folder in its place, looked at before any open) is no damaged one: it
// stays where it is, as it is, is said with its reason, and the quit does
// not write over it; once it can be read, its marks come back.
TEST_F(ReadLogTest, ALogThatCannotBeReadNowIsLeftAsItIsAndNotWrittenOver) {
  const std::vector<uint8_t> good = LogFileBytes({{1, 2, 8, "AB", {0x05}}});
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string reason;
  } cases[] = {
      {"open refused",
       [&](const std::string& p) {
         ASSERT_TRUE(qztest::WriteFile(p, good));
         plat::FileTestFail("COQZ.LOG", plat::FileCall::Open, EACCES);
       },
       "opening " + LogPath() + ": " + std::strerror(EACCES)},
      {"read error",
       [&](const std::string& p) {
         ASSERT_TRUE(qztest::WriteFile(p, good));
         plat::FileTestFail("COQZ.LOG", plat::FileCall::Read, EIO);
       },
       "reading " + LogPath() + ": " + std::strerror(EIO)},
      // Reading its own memory from address 0 fails with EIO, as a bad sector.
      {"a real read error", [](const std::string& p) { std::filesystem::create_symlink("/proc/self/mem", p); },
       "reading " + LogPath() + ": " + std::strerror(EIO)},
      {"a pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "it is a pipe, not a file"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "it is a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(LogPath());
    const ino_t inode = Inode(LogPath());
    plat::ConsoleEchoReset();  // the same line as the case before is printed again
    EXPECT_EQ(Started(),
              "coralqz: the read-text log " + LogPath() + " cannot be read now (" + c.reason +
                  "): it is left as it is and not written over in this run, and the read marks start anew\n");
    EXPECT_EQ(Used(), 0u);
    plat::FileTestFailClear();
    ASSERT_EQ(exec::ReadLogSelect("MAIN", 1, 2, 8), 1);
    exec::ReadLogMark(0, 0);
    EXPECT_EQ(exec::ExShutdown(7), 0);
    EXPECT_EQ(Inode(LogPath()), inode);
    EXPECT_FALSE(std::filesystem::exists(Aside(LogPath(), 1)));
    if (std::filesystem::is_regular_file(LogPath()) && !std::filesystem::is_symlink(LogPath())) {
      EXPECT_EQ(ReadLog(), good);
      // The next start reads its marks.
      EXPECT_EQ(Started(), "");
      EXPECT_EQ(Used(), 1u);
      EXPECT_EQ(exec::ReadLogIsRead(0, 2), 1);
      exec::ReadLogRelease(0);
    }
    std::error_code ec;
    std::filesystem::remove(LogPath(), ec);
  }
}

// A select that cannot take the mutex in its wait (a close that kept the
// scene thread writes the table out under it) changes nothing: the table is
// not grown under the writer's feet.
TEST_F(ReadLogTest, ASelectWithoutTheMutexLeavesTheTableAlone) {
  ASSERT_EQ(exec::ExStartup(), 1);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(exec::ReadLogSelect(("F" + std::to_string(i)).c_str(), 0, 0, 1), 1);
  ASSERT_EQ(exec::ReadLogTable().size(), 50u);
  std::atomic<bool> held{false}, done{false};
  std::thread writer([&] {
    plat::MutexGuard lock(exec::ExMutex, plat::WAIT_INFINITE);
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!held && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(held) << "the other thread never took the mutex";
  EXPECT_EQ(exec::ReadLogSelect("F50", 0, 0, 1), 0);
  EXPECT_EQ(exec::ReadLogTable().size(), 50u);
  EXPECT_EQ(exec::ReadLogSelected(), -1);
  EXPECT_EQ(exec::ReadLogSelect("F3", 0, 0, 1), 0);
  EXPECT_EQ(exec::ReadLogSelected(), -1);
  done = true;
  writer.join();
  EXPECT_EQ(exec::ReadLogSelect("F50", 0, 0, 1), 1);
  EXPECT_EQ(exec::ReadLogTable().size(), 60u);
}

TEST_F(ReadLogTest, AForeignHeaderIsIgnoredAndReplacedByTheNextSave) {
  for (size_t at : {size_t{0}, size_t{22}, size_t{31}}) {
    std::vector<uint8_t> f = LogFileBytes({{1, 2, 8, "AB", {0x01}}});
    f[at] ^= 0x20;
    WriteLog(f);
    EXPECT_EQ(Started(), "");
    EXPECT_EQ(Used(), 0u);
    EXPECT_EQ(ReadLog(), f);  // left where it is
    EXPECT_FALSE(std::filesystem::exists(Aside(LogPath(), 1)));
    EXPECT_EQ(exec::ReadLogSave(), 1);
    EXPECT_EQ(ReadLog(), LogFileBytes({}));
  }
  // The engine's own header when the configuration gives none.
  const char* saved = engine::GameConfigGet().logHeaderText;
  qztest::ConfigChange([&](engine::GameConfig& config) { config.logHeaderText = nullptr; });
  EXPECT_EQ(exec::ReadLogHeader(), LogHeader("MELK LogData. Ver Dummy."));
  qztest::ConfigChange([&](engine::GameConfig& config) { config.logHeaderText = saved; });
}

TEST_F(ReadLogTest, SelectAndMarks) {
  ASSERT_EQ(exec::ExStartup(), 1);
  EXPECT_EQ(exec::ReadLogSelect("MAIN", 1, 2, 10), 1);
  EXPECT_EQ(exec::ReadLogSelected(), 0);
  EXPECT_EQ(exec::ReadLogMark(0, 3), 0);
  EXPECT_EQ(exec::ReadLogMark(0, 3), 1);
  EXPECT_EQ(exec::ReadLogMark(0, 10), 0);  // beyond the count: nothing marked
  EXPECT_EQ(exec::ReadLogIsRead(0, 10), 0);
  EXPECT_EQ(exec::ReadLogIsRead(0, -1), 0);
  EXPECT_EQ(exec::ReadLogIsRead(5, 0), 1);  // no such entry counts as read
  EXPECT_EQ(exec::ReadLogIsRead(-1, 0), 1);
  // Same stamps: unchanged; other case: the same entry.
  EXPECT_EQ(exec::ReadLogSelect("main", 1, 2, 10), 1);
  EXPECT_EQ(exec::ReadLogSelected(), 0);
  EXPECT_EQ(exec::ReadLogIsRead(0, 3), 1);
  // Other stamps: cleared.
  EXPECT_EQ(exec::ReadLogSelect("MAIN", 1, 3, 10), 1);
  EXPECT_EQ(exec::ReadLogIsRead(0, 3), 0);
  exec::ReadLogMark(0, 3);
  // Another count: a new empty array.
  EXPECT_EQ(exec::ReadLogSelect("MAIN", 1, 3, 20), 1);
  EXPECT_EQ(exec::ReadLogTable()[0].bits.size(), 3u);
  EXPECT_EQ(exec::ReadLogIsRead(0, 3), 0);
  // Null and empty names select nothing.
  EXPECT_EQ(exec::ReadLogSelect(nullptr, 0, 0, 0), 1);
  EXPECT_EQ(exec::ReadLogSelected(), -1);
  EXPECT_EQ(exec::ReadLogSelect("", 0, 0, 5), 1);
  EXPECT_EQ(exec::ReadLogSelected(), -1);
  // A long name is cut to 255 bytes.
  EXPECT_EQ(exec::ReadLogSelect(std::string(300, 'L').c_str(), 0, 0, 1), 1);
  EXPECT_EQ(std::strlen(exec::ReadLogTable()[1].name), 255u);
  // The 51st file grows the table to 60 entries.
  for (int i = 2; i < 50; ++i) exec::ReadLogSelect(("F" + std::to_string(i)).c_str(), 0, 0, 1);
  EXPECT_EQ(exec::ReadLogTable().size(), 50u);
  EXPECT_EQ(exec::ReadLogSelect("F50", 0, 0, 1), 1);
  EXPECT_EQ(exec::ReadLogSelected(), 50);
  EXPECT_EQ(exec::ReadLogTable().size(), 60u);
  // A table handed in whole: the bit arrays fit their counts, the names end.
  exec::ReadLogEntry given;
  std::memset(given.name, 'G', sizeof given.name);
  given.bitCount = 64;
  given.used = true;
  exec::ReadLogTableSet({given});
  EXPECT_EQ(exec::ReadLogTable()[0].bits.size(), 8u);
  EXPECT_EQ(exec::ReadLogMark(0, 63), 0);
  EXPECT_EQ(exec::ReadLogIsRead(0, 63), 1);
  EXPECT_EQ(std::strlen(exec::ReadLogTable()[0].name), 255u);
  // Without a table: no selection, everything counts as read.
  exec::ReadLogRelease(0);
  EXPECT_EQ(exec::ReadLogSelect("MAIN", 0, 0, 1), 0);
  EXPECT_EQ(exec::ReadLogIsRead(0, 0), 1);
  EXPECT_EQ(exec::ReadLogMark(0, 0), 1);
}

std::vector<int32_t> g_told;

TEST_F(ReadLogTest, SkipPermissionFollowsTheReadFlag) {
  ASSERT_EQ(exec::ExStartup(), 1);
  g_told.clear();
  exec::SysSkipEnableSetHook = [](plat::Hwnd, int32_t on) -> int32_t {
    g_told.push_back(on);
    return 1;
  };
  exec::SkipUnreadStopSet(7, 1);
  exec::ExCurrentRead = 1;
  EXPECT_EQ(exec::SkipOnSet(7, 5), 0);
  EXPECT_EQ(exec::SkipOnGet(), 1);
  EXPECT_EQ(g_told, (std::vector<int32_t>{1}));
  EXPECT_EQ(exec::SkipIsActive(), 1);
  // An unread instruction: disallowed once, hold set.
  exec::ExCurrentRead = 0;
  exec::SkipStateUpdate(7);
  exec::SkipStateUpdate(7);
  EXPECT_EQ(g_told, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(engine::SkipUnreadHold.load(), 1);
  EXPECT_EQ(exec::SkipIsActive(), 0);
  // Read again: allowed, and read text goes on by itself with the option.
  exec::SkipReadAutoSet(7, 1);
  exec::ExCurrentRead = 1;
  exec::SkipStateUpdate(7);
  EXPECT_EQ(g_told, (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(engine::SkipUnreadHold.load(), 0);
  EXPECT_EQ(engine::SkipReadGo.load(), 1);
  // Without the unread option the permission stays 1.
  exec::SkipUnreadStopSet(7, 0);
  exec::ExCurrentRead = 0;
  exec::SkipStateUpdate(7);
  EXPECT_EQ(g_told, (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(exec::SkipIsActive(), 1);
  // Skip mode off: told 0 once.
  exec::SkipOnSet(7, 0);
  exec::SkipStateUpdate(7);
  EXPECT_EQ(g_told, (std::vector<int32_t>{1, 0, 1, 0}));
  EXPECT_EQ(engine::SkipReadGo.load(), 0);
}

}  // namespace
}  // namespace extest
