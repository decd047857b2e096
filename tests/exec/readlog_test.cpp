// The read-text log file, the read marks and the skip state.
#include "exec_fixture.h"
#include "support/gameconfig.h"

namespace extest {
namespace {

class ReadLogTest : public ExecTest {
 protected:
  std::string LogPath() const { return exec::SettingsPath("COQZ.LOG"); }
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

TEST_F(ReadLogTest, DamagedFilesKeepTheRecordsReadAndAreCopiedAside) {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(LogPath() + ".BAD");
    WriteLog(c.bytes);
    ASSERT_EQ(exec::ExStartup(), 1);
    EXPECT_EQ(Used(), c.kept);
    if (c.kept) {
      EXPECT_STREQ(exec::ReadLogTable()[0].name, "AB");
      EXPECT_EQ(exec::ReadLogIsRead(0, 0), 1);
      EXPECT_EQ(exec::ReadLogIsRead(0, 1), 0);
    }
    EXPECT_EQ(qztest::ReadFile(LogPath() + ".BAD"), c.bytes);
    std::vector<exec::ReadLogEntry> entries;
    EXPECT_EQ(exec::ReadLogParse(c.bytes, entries), exec::LogParse::Damaged);
    EXPECT_EQ(entries.size(), c.kept);
    // The next save writes a sound file of what was kept.
    EXPECT_EQ(exec::ReadLogSave(), 1);
    EXPECT_EQ(ReadLog(), c.kept ? good : LogFileBytes({}));
  }
}

TEST_F(ReadLogTest, AForeignHeaderIsIgnoredAndReplacedByTheNextSave) {
  for (size_t at : {size_t{0}, size_t{22}, size_t{31}}) {
    std::vector<uint8_t> f = LogFileBytes({{1, 2, 8, "AB", {0x01}}});
    f[at] ^= 0x20;
    WriteLog(f);
    ASSERT_EQ(exec::ExStartup(), 1);
    EXPECT_EQ(Used(), 0u);
    EXPECT_EQ(ReadLog(), f);  // left where it is
    EXPECT_FALSE(std::filesystem::exists(LogPath() + ".BAD"));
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
