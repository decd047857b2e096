#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/kvstore.h"
#include "platform/text.h"
#include "support/testutil.h"

using namespace plat;

TEST(Text, ShiftJisRoundTrip) {
  std::string sjis = Utf8ToSjis("表示ソA");
  // 表 = 95 5C, 示 = 8E A6, ソ = 83 5C: trail bytes 0x5C must survive.
  EXPECT_EQ(sjis, std::string("\x95\x5C\x8E\xA6\x83\x5C"
                              "A"));
  EXPECT_EQ(SjisToUtf8(sjis), "表示ソA");
  EXPECT_EQ(SjisToUtf8("\x82"), "?");  // a cut character
}

TEST(Path, DriveTableAndCaseFolding) {
  qztest::TempDir d;
  mkdir(d.File("Data").c_str(), 0755);
  mkdir(d.File("Data/表示").c_str(), 0755);
  qztest::WriteFile(d.File("Data/表示/Arc.MEP"), "x");
  DriveSet('Q', d.path(), DriveKind::Cdrom);
  EXPECT_EQ(DriveKindGet('q'), DriveKind::Cdrom);
  EXPECT_NE(DriveLetters().find('Q'), std::string::npos);

  struct Case {
    std::string path;
    std::string host;  // relative to the drive folder
  } cases[] = {
      {"Q:\\DATA\\" + Utf8ToSjis("表示") + "\\ARC.MEP", "/Data/表示/Arc.MEP"},
      {"q:/data/" + Utf8ToSjis("表示") + "/arc.mep", "/Data/表示/Arc.MEP"},
      {"Q:\\\\Data\\.\\" + Utf8ToSjis("表示") + "\\", "/Data/表示"},
      {"Q:\\DATA\\MISSING.BIN", "/Data/MISSING.BIN"},  // kept as written
      {"Q:", ""},
  };
  for (const Case& c : cases) {
    std::string host;
    ASSERT_TRUE(PathToHost(c.path, host)) << c.path;
    EXPECT_EQ(host, d.path() + c.host) << c.path;
  }
  std::string host;
  EXPECT_FALSE(PathToHost("Z:\\X", host));  // not mapped
  EXPECT_TRUE(PathToHost("/abs/Host", host));
  EXPECT_EQ(host, "/abs/Host");
  EXPECT_TRUE(FileExists("Q:\\data\\" + Utf8ToSjis("表示") + "\\ARC.mep"));
  EXPECT_FALSE(FileExists("Q:\\data\\NOPE"));
  EXPECT_TRUE(FolderExists("q:\\DATA"));
  EXPECT_EQ(FileSizeGet("Q:\\DATA\\" + Utf8ToSjis("表示") + "\\ARC.MEP"), 1);
  auto names = FolderList("Q:\\DATA\\" + Utf8ToSjis("表示"), "*.mep");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "Arc.MEP");
  DriveSet('Q', "");
  EXPECT_EQ(DriveKindGet('Q'), DriveKind::None);
}

TEST(File, WriteTimeIsFileTime) {
  qztest::TempDir d;
  qztest::WriteFile(d.File("t"), "abc");
  struct timespec ts[2] = {{1000000000, 500}, {1000000000, 500}};  // 2001-09-09T01:46:40Z
  ASSERT_EQ(utimensat(AT_FDCWD, d.File("t").c_str(), ts, 0), 0);
  uint64_t ft = 0;
  ASSERT_TRUE(FileWriteTimeGet(d.File("t"), ft));
  EXPECT_EQ(ft, 116444736000000000ull + 10000000000000000ull + 5);
  EXPECT_FALSE(FileWriteTimeGet(d.File("none"), ft));
}

TEST(File, AtomicWriteKeepsOldFileWhenRenameFails) {
  qztest::TempDir d;
  std::string p = d.File("COQZ.SAV");
  std::vector<uint8_t> v1{1, 2, 3}, v2{9, 9, 9, 9};
  ASSERT_TRUE(FileWriteAtomic(p, v1));
  EXPECT_EQ(qztest::ReadFile(p), v1);
  FileTestFailRename(true);
  EXPECT_FALSE(FileWriteAtomic(p, v2));
  FileTestFailRename(false);
  EXPECT_EQ(qztest::ReadFile(p), v1);
  EXPECT_EQ(FolderList(d.path()).size(), 1u);  // no temporary file left behind
  ASSERT_TRUE(FileWriteAtomic(p, v2));
  EXPECT_EQ(qztest::ReadFile(p), v2);
  EXPECT_FALSE(FileWriteAtomic(d.File("no/such/folder/x"), v1));
}

TEST(Path, RemovableMediaWithoutMountsMapNoDrive) {
  // A user with no media folders, and no user at all, leave D: to P: alone.
  const char* user = std::getenv("USER");
  const std::string saved = user ? user : "";
  for (char l = 'D'; l <= 'P'; ++l) DriveSet(l, "");
  setenv("USER", "qz-no-such-user-4711", 1);
  RemovableMediaMap();
  unsetenv("USER");
  RemovableMediaMap();
  for (char l = 'D'; l <= 'P'; ++l) EXPECT_EQ(DriveKindGet(l), DriveKind::None) << l;
  if (user) setenv("USER", saved.c_str(), 1);
}

TEST(File, AtomicWriteRemovesTheTemporaryFilesACrashLeft) {
  qztest::TempDir d;
  const std::string p = d.File("COQZ.SAV");
  // What a write cut off before its rename leaves: "NAME.tmpXXXXXX".
  qztest::WriteFile(d.File("COQZ.SAV.tmpAb12Cd"), "half");
  qztest::WriteFile(d.File("COQZ.SAV.tmpZZZZZZ"), "half");
  // Not this file's temporaries: kept.
  qztest::WriteFile(d.File("OTHER.SAV.tmpAb12Cd"), "x");
  qztest::WriteFile(d.File("COQZ.SAV.tmpLonger1"), "x");
  qztest::WriteFile(d.File("COQZ.SAV.bak"), "x");
  ASSERT_TRUE(FileWriteAtomic(p, std::vector<uint8_t>{7}));
  EXPECT_EQ(FolderList(d.path()),
            (std::vector<std::string>{"COQZ.SAV", "COQZ.SAV.bak", "COQZ.SAV.tmpLonger1", "OTHER.SAV.tmpAb12Cd"}));
  EXPECT_EQ(qztest::ReadFile(p), std::vector<uint8_t>{7});
}

TEST(Settings, FolderFromEnvironment) {
  // The test main points CORALQZ_HOME at a temporary folder.
  const char* home = std::getenv("CORALQZ_HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(SettingsFolderHost(), home);
  EXPECT_TRUE(FileExists(SettingsFolderHost()));
}

TEST(KvStore, StringsAndIntegersPersist) {
  const std::string key = "Software\\CORAL_Annex\\CORAL_QUIZ";
  std::string dir = Utf8ToSjis("C:\\ゲーム\\");
  ASSERT_TRUE(KvSetString(key, "InstallDir", dir));
  ASSERT_TRUE(KvSetInt(key, "Count", 0xFFFFFFFEu));
  KvReload();  // read back from the file
  std::string s;
  uint32_t n = 0;
  ASSERT_TRUE(KvGetString("software\\coral_annex\\CORAL_QUIZ", "installdir", s));
  EXPECT_EQ(s, dir);
  ASSERT_TRUE(KvGetInt(key, "Count", n));
  EXPECT_EQ(n, 0xFFFFFFFEu);
  EXPECT_FALSE(KvGetInt(key, "InstallDir", n));  // wrong type
  EXPECT_FALSE(KvGetString(key, "Missing", s));
  EXPECT_TRUE(KvDelete(key, "Count"));
  KvReload();
  EXPECT_FALSE(KvGetInt(key, "Count", n));
}

// The kill stand-in: after n changes on disk nothing more reaches it, and a
// write cut after its temporary file leaves that file as a kill would.
TEST(File, TheStopHookLetsExactlyNChangesThrough) {
  qztest::TempDir d;
  const std::string p = d.File("A.SAV");
  const std::vector<uint8_t> v1{1, 2, 3}, v2{9, 9, 9, 9};
  const struct {
    int32_t steps;
    bool ok;
    std::vector<uint8_t> content;
    size_t files;
  } cases[] = {{0, false, v1, 1}, {1, false, v1, 2}, {2, true, v2, 1}, {-1, true, v2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    ASSERT_TRUE(FileWriteAtomic(p, v1));
    FileTestStopAfter(c.steps);
    EXPECT_EQ(FileWriteAtomic(p, v2), c.ok);
    if (c.steps >= 0) {
      EXPECT_EQ(FileTestSteps(), c.steps);
    }
    FileTestStopAfter(-1);
    EXPECT_EQ(qztest::ReadFile(p), c.content);
    const std::vector<std::string> names = FolderList(d.path());
    ASSERT_EQ(names.size(), c.files);
    if (c.files == 2) {
      EXPECT_EQ(names[1].rfind("A.SAV.tmp", 0), 0u);
      EXPECT_EQ(qztest::ReadFile(d.File(names[1])), v2) << "the whole temporary file was written";
      FileTempsRemove(p);
      EXPECT_EQ(FolderList(d.path()), std::vector<std::string>{"A.SAV"});
    }
  }
  // Stopped, no rename, delete or cut reaches the disk.
  FileTestStopAfter(0);
  EXPECT_FALSE(FileRename(p, d.File("B.SAV")));
  EXPECT_FALSE(FileDelete(p));
  EXPECT_FALSE(FileTruncate(p, 1));
  FileTestStopAfter(-1);
  EXPECT_EQ(qztest::ReadFile(p), v2);
  FileTestStopAfter(3);
  EXPECT_TRUE(FileTruncate(p, 1));
  EXPECT_TRUE(FileRename(p, d.File("B.SAV")));
  EXPECT_TRUE(FileDelete(d.File("B.SAV")));
  EXPECT_FALSE(FileDelete(d.File("C.SAV"))) << "no fourth change";
  EXPECT_EQ(FileTestSteps(), 3);
  FileTestStopAfter(-1);
}

TEST(File, TruncateCutsAFileAndFolderSyncFlushesItsFolder) {
  qztest::TempDir d;
  const std::string p = d.File("A.SAV");
  ASSERT_TRUE(FileWriteAtomic(p, std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(FileTruncate(p, 4));
  EXPECT_EQ(qztest::ReadFile(p), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_FALSE(FileTruncate(d.File("NONE"), 0));
  EXPECT_TRUE(FolderSync(p));
  EXPECT_FALSE(FolderSync(d.File("no/such/folder/x")));
}

// A file longer than the limit is refused before it is read: a 1 GiB sparse
// file costs nothing.
TEST(File, ReadAllRefusesAFileLongerThanItsLimit) {
  qztest::TempDir d;
  const std::string p = d.File("A.SAV");
  ASSERT_TRUE(qztest::WriteFile(p, std::string(10, 'x')));
  std::vector<uint8_t> out{7};
  EXPECT_TRUE(FileReadAll(p, out, 10));
  EXPECT_EQ(out.size(), 10u);
  EXPECT_FALSE(FileReadAll(p, out, 9));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(FileReadAll(p, out));
  EXPECT_EQ(out.size(), 10u);
  const std::string huge = d.File("HUGE.SAV");
  ASSERT_TRUE(qztest::WriteFile(huge, std::string()));
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 30), 0);
  EXPECT_FALSE(FileReadAll(huge, out, size_t{64} << 20));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(out.capacity(), 0u);
  FileFailure f;
  ASSERT_TRUE(FileLastFailureTake(f));
  EXPECT_EQ(f.host, huge);
  EXPECT_EQ(f.reason, std::strerror(EFBIG));
  // Without a limit of its own a caller is held to the default: a terabyte
  // log or key store is refused, not allocated.
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0);
  EXPECT_FALSE(FileReadAll(huge, out));
  EXPECT_EQ(out.capacity(), 0u);
}

// A limit of gigabytes is a caller's own; memory that cannot be had for
// such a file is a failed read with its reason, not an exception.
TEST(File, ReadAllWithoutMemoryFails) {
  qztest::TempDir d;
  const std::string p = d.File("BIG.BIN");
  ASSERT_TRUE(qztest::WriteFile(p, std::string()));
  ASSERT_EQ(::truncate(p.c_str(), off_t{1} << 30), 0);
  FileFailure f;
  FileLastFailureTake(f);
  std::vector<uint8_t> out;
  bool read;
  {
    qztest::AddressSpaceCap cap(256u << 20);
    if (!cap.active()) GTEST_SKIP() << "no address-space cap here";
    read = FileReadAll(p, out, UINT32_MAX);
  }
  EXPECT_FALSE(read);
  EXPECT_EQ(out.capacity(), 0u);
  ASSERT_TRUE(FileLastFailureTake(f));
  EXPECT_EQ(f.host, p);
  EXPECT_EQ(f.reason, std::strerror(ENOMEM));
}

// The head of a file is read as far as the limit, the rest never; a file
// that cannot be read tells why in the failure record, a missing one is no
// failure to report.
TEST(File, ReadHeadReadsUpToItsLimit) {
  qztest::TempDir d;
  std::vector<uint8_t> bytes(200000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 256);
  const std::string p = d.File("A.SAV");
  ASSERT_TRUE(qztest::WriteFile(p, bytes));
  FileFailure f;
  FileLastFailureTake(f);
  const struct {
    size_t limit, got;
  } cases[] = {
      {0, 0}, {10, 10}, {150000, 150000}, {200000, 200000}, {300000, 200000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    std::vector<uint8_t> out{7};
    ASSERT_TRUE(FileReadHead(p, c.limit, out));
    EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.got)));
  }
  const std::string huge = d.File("HUGE.SAV");
  ASSERT_TRUE(qztest::WriteFile(huge, std::string("head")));
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0);
  std::vector<uint8_t> out;
  ASSERT_TRUE(FileReadHead(huge, 6, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{'h', 'e', 'a', 'd', 0, 0}));
  EXPECT_FALSE(FileLastFailureTake(f));

  EXPECT_FALSE(FileReadHead(d.File("NONE.SAV"), 10, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(FileLastFailureTake(f));
  // A folder is refused before any open, as what it is.
  EXPECT_FALSE(FileReadHead(d.path(), 10, out));
  ASSERT_TRUE(FileLastFailureTake(f));
  EXPECT_EQ(f.what, "opening");
  EXPECT_EQ(f.kind, FileKind::Folder);
  EXPECT_EQ(f.host, d.path());
  EXPECT_EQ(f.reason, std::strerror(EISDIR));
}
