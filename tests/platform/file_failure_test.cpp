// The file layer's record of the last failure a user should hear of, the
// writable-folder probe, and the box echo that prints a box on stderr with
// host paths and that failure, and a question with its answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/window.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

class FileFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::FileFailure drop;
    plat::FileLastFailureTake(drop);
    plat::DriveSet('Z', dir_.path());
  }
  void TearDown() override {
    plat::DriveSet('Z', "");
    plat::MessageBoxEchoSet(false);
  }
  qztest::TempDir dir_;
};

TEST_F(FileFailureTest, AFailedWriteNamesTheHostPathAndTheSystemsReason) {
  // The target is a folder: the rename over it fails, whoever runs the test.
  fs::create_directories(dir_.File("SAVE/COQZ02.SAV/inside"));
  const std::vector<uint8_t> data(64, 7);
  EXPECT_FALSE(plat::FileWriteAtomic("Z:\\save\\coqz02.sav", data));
  plat::FileFailure f;
  ASSERT_TRUE(plat::FileLastFailureTake(f));
  EXPECT_EQ(f.what, "writing");
  EXPECT_EQ(f.host, dir_.File("SAVE/COQZ02.SAV"));
  EXPECT_EQ(f.reason, std::strerror(EISDIR));
  EXPECT_EQ(plat::FileFailureText(f), "writing " + dir_.File("SAVE/COQZ02.SAV") + ": " + std::strerror(EISDIR));
  EXPECT_FALSE(plat::FileLastFailureTake(f)) << "taken once";
}

TEST_F(FileFailureTest, ProbesOfMissingFilesAndSuccessesLeaveNoRecord) {
  EXPECT_EQ(plat::FileOpen("Z:\\NONE.BIN", "rb"), nullptr);
  EXPECT_FALSE(plat::FileDelete("Z:\\NONE.BIN"));
  std::vector<uint8_t> out;
  EXPECT_FALSE(plat::FileReadAll("Z:\\NONE\\X.BIN", out));
  plat::FileFailure f;
  EXPECT_FALSE(plat::FileLastFailureTake(f));

  // A failure stays through later successes, until it is taken.
  EXPECT_FALSE(plat::FileRename("Z:\\NONE.BIN", "Z:\\OTHER.BIN"));
  EXPECT_TRUE(plat::FileWriteAtomic("Z:\\OK.BIN", std::vector<uint8_t>(4, 1)));
  EXPECT_TRUE(plat::FileDelete("Z:\\OK.BIN"));
  ASSERT_TRUE(plat::FileLastFailureTake(f));
  EXPECT_EQ(f.host, dir_.File("OTHER.BIN"));
  EXPECT_EQ(f.reason, std::strerror(ENOENT));
}

TEST_F(FileFailureTest, TheRecordBelongsToTheThreadThatFailed) {
  std::thread other([] {
    plat::FileWriteAtomic("Z:\\NO\\SUCH\\FOLDER\\F.BIN", std::vector<uint8_t>(4, 1));
    plat::FileFailure mine;
    EXPECT_TRUE(plat::FileLastFailureTake(mine));
  });
  other.join();
  plat::FileWriteAtomic("Z:\\NO\\SUCH\\FOLDER\\F.BIN", std::vector<uint8_t>(4, 1));
  std::thread clean([] {
    plat::FileFailure none;
    EXPECT_FALSE(plat::FileLastFailureTake(none));
  });
  clean.join();
}

// Whatever stands under a name: only a regular file is opened, read or
// written over, and nothing else is waited on or replaced.
TEST_F(FileFailureTest, AnythingButARegularFileIsRefusedWithoutBlockingAndLeftThere) {
  ASSERT_EQ(mkfifo(dir_.File("PIPE.SAV").c_str(), 0644), 0);
  fs::create_directories(dir_.File("DIR.SAV"));
  ASSERT_TRUE(qztest::WriteFile(dir_.File("PLAIN.SAV"), std::string("abc")));
  struct Case {
    const char* name;
    plat::FileKind kind;
    int err;
  };
  const Case cases[] = {{"PIPE.SAV", plat::FileKind::Pipe, 0},
                        {"DIR.SAV", plat::FileKind::Folder, EISDIR},
                        {"/dev/null", plat::FileKind::Device, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.name[0] == '/' ? std::string(c.name) : std::string("Z:\\") + c.name;
    EXPECT_EQ(plat::FileKindGet(path), c.kind);
    for (const char* mode : {"rb", "r+b", "wb"}) {
      if (c.name[0] == '/' && mode[0] != 'r') continue;  // never write to a real device
      EXPECT_EQ(plat::FileOpen(path, mode), nullptr) << mode;
      plat::FileFailure f;
      ASSERT_TRUE(plat::FileLastFailureTake(f)) << mode;
      EXPECT_EQ(f.kind, c.kind);
      EXPECT_EQ(f.err, c.err);
    }
    std::vector<uint8_t> out;
    EXPECT_FALSE(plat::FileReadAll(path, out));
    EXPECT_FALSE(plat::FileReadHead(path, 16, out));
    if (c.name[0] != '/') {
      EXPECT_FALSE(plat::FileWriteAtomic(path, std::vector<uint8_t>(4, 1)));
    }
  }
  EXPECT_TRUE(fs::is_fifo(dir_.File("PIPE.SAV")));
  EXPECT_TRUE(fs::is_directory(dir_.File("DIR.SAV")));
  EXPECT_EQ(plat::FileKindGet("Z:\\PLAIN.SAV"), plat::FileKind::Regular);
  EXPECT_EQ(plat::FileKindGet("Z:\\NONE.SAV"), plat::FileKind::Missing);
}

// The disk-fault seam fails exactly the named file's open or read, with the
// system's error in the record, until it is cleared.
TEST_F(FileFailureTest, TheFaultSeamFailsTheNamedFilesOpenOrRead) {
  ASSERT_TRUE(qztest::WriteFile(dir_.File("A.SAV"), std::string("abc")));
  ASSERT_TRUE(qztest::WriteFile(dir_.File("B.SAV"), std::string("abc")));
  struct Case {
    plat::FileCall call;
    int err;
    const char* what;
  };
  for (const Case& c : {Case{plat::FileCall::Open, EACCES, "opening"}, Case{plat::FileCall::Read, EIO, "reading"}}) {
    SCOPED_TRACE(c.what);
    plat::FileTestFail("A.SAV", c.call, c.err);
    std::vector<uint8_t> out;
    EXPECT_FALSE(plat::FileReadAll("Z:\\a.sav", out));
    plat::FileFailure f;
    ASSERT_TRUE(plat::FileLastFailureTake(f));
    EXPECT_EQ(f.what, c.what);
    EXPECT_EQ(f.err, c.err);
    EXPECT_EQ(f.host, dir_.File("A.SAV"));
    EXPECT_FALSE(plat::FileReadHead("Z:\\A.SAV", 2, out));
    EXPECT_TRUE(plat::FileReadAll("Z:\\B.SAV", out)) << "another file reads";
    plat::FileTestFailClear();
    EXPECT_TRUE(plat::FileReadAll("Z:\\A.SAV", out));
    EXPECT_EQ(out.size(), 3u);
  }
}

// A bad sector part-way through: what lies before it reads well, a read that
// reaches it fails with the disk's error in the record; a stream read cut
// short by the file's end sets no record (that is the file's damage).
TEST_F(FileFailureTest, AReadThatReachesAFailingByteFailsAndAShortFileIsNoDiskFault) {
  ASSERT_TRUE(qztest::WriteFile(dir_.File("A.MEP"), std::string("0123456789")));
  plat::FileTestFail("A.MEP", plat::FileCall::Read, EIO, 4);
  std::vector<uint8_t> out;
  EXPECT_TRUE(plat::FileReadHead("Z:\\A.MEP", 4, out));
  EXPECT_FALSE(plat::FileReadHead("Z:\\A.MEP", 5, out));
  EXPECT_FALSE(plat::FileReadAll("Z:\\A.MEP", out));
  FILE* f = plat::FileOpen("Z:\\A.MEP", "rb");
  ASSERT_NE(f, nullptr);
  char buf[16];
  plat::FileFailure rec;
  plat::FileLastFailureTake(rec);
  EXPECT_TRUE(plat::FileReadBytes(f, "Z:\\A.MEP", buf, 4));
  EXPECT_FALSE(plat::FileReadBytes(f, "Z:\\A.MEP", buf, 1));
  ASSERT_TRUE(plat::FileLastFailureTake(rec));
  EXPECT_EQ(rec.what, "reading");
  EXPECT_EQ(rec.err, EIO);
  plat::FileTestFailClear();
  EXPECT_TRUE(plat::FileReadBytes(f, "Z:\\A.MEP", buf, 6));
  EXPECT_FALSE(plat::FileReadBytes(f, "Z:\\A.MEP", buf, 1)) << "past the end";
  EXPECT_FALSE(plat::FileLastFailureTake(rec));
  std::fclose(f);
}

// A refused file is moved aside to the first free name (a link counts as
// taken); a rename that fails copies what the caller read, or nothing when
// it read nothing, and the file stays.
TEST_F(FileFailureTest, ARefusedFileIsSetAsideUnderTheFirstFreeName) {
  const std::string path = dir_.File("COQZ.SAV");
  ASSERT_TRUE(qztest::WriteFile(path, "damaged"));
  ASSERT_TRUE(qztest::WriteFile(path + ".bad", "kept before"));
  fs::create_symlink("/nowhere", path + ".bad2");
  EXPECT_EQ(plat::FileAsideName(path), path + ".bad3");
  EXPECT_EQ(plat::FileSetAside(path), path + ".bad3");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(qztest::ReadFile(path + ".bad3"), std::vector<uint8_t>({'d', 'a', 'm', 'a', 'g', 'e', 'd'}));
  EXPECT_EQ(qztest::ReadFile(path + ".bad"),
            std::vector<uint8_t>({'k', 'e', 'p', 't', ' ', 'b', 'e', 'f', 'o', 'r', 'e'}));

  ASSERT_TRUE(qztest::WriteFile(path, "whole file"));
  plat::FileTestFailMove(true);
  EXPECT_EQ(plat::FileSetAside(path), "") << "a rename only";
  const std::vector<uint8_t> head = {'w', 'h'};
  EXPECT_EQ(plat::FileSetAside(path, head), path + ".bad4");
  plat::FileTestFailMove(false);
  EXPECT_EQ(qztest::ReadFile(path + ".bad4").size(), 10u) << "the whole file, not only what was read";
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(FileFailureTest, AFileCarriesTheLocalTimeItIsGiven) {
  const std::string path = dir_.File("COQZ01.SAV");
  ASSERT_TRUE(qztest::WriteFile(path, "x"));
  const plat::LocalTime when{2024, 5, 6, 1, 7, 8, 9, 123};
  ASSERT_TRUE(plat::FileWriteLocalTimeSet(path, when));
  plat::LocalTime back{};
  ASSERT_TRUE(plat::FileWriteLocalTimeGet(path, back));
  EXPECT_EQ(
      std::vector<int>({back.year, back.month, back.day, back.weekday, back.hour, back.minute, back.second, back.ms}),
      std::vector<int>({2024, 5, 6, 1, 7, 8, 9, 123}));
}

TEST_F(FileFailureTest, FolderWritableMakesAndRemovesAFile) {
  std::string reason;
  EXPECT_TRUE(plat::FolderWritable("Z:\\", reason)) << reason;
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  ASSERT_TRUE(qztest::WriteFile(dir_.File("plain"), std::string("x")));
  EXPECT_FALSE(plat::FolderWritable("Z:\\plain\\DATA\\", reason));
  EXPECT_EQ(reason, std::strerror(ENOTDIR));
  EXPECT_FALSE(plat::FolderWritable("Q:\\", reason));
  EXPECT_EQ(reason, "no such drive");
}

TEST_F(FileFailureTest, TheEchoPrintsABoxAsOneLineWithHostPathsAndTheFailure) {
  plat::BackendInstall(plat::HeadlessBackend());
  plat::MainReset();
  fs::create_directories(dir_.File("data"));
  ASSERT_TRUE(qztest::WriteFile(dir_.File("data/coralq01.mep"), std::string("x")));
  fs::create_directories(dir_.File("COQZ02.SAV/inside"));
  plat::MessageBoxEchoSet(true);

  const std::string box = plat::Utf8ToSjis("読めません。\nFILE: X.BMP\n(Z:\\DATA\\CORALQ01.MEP)\n\n[5900]\n");
  const std::string question = plat::Utf8ToSjis("終了しますか？");
  ::testing::internal::CaptureStderr();
  plat::MessageBox(0, box, "T", plat::MB_RETRYCANCEL | plat::MB_ICONHAND);
  plat::FileWriteAtomic("Z:\\COQZ02.SAV", std::vector<uint8_t>(4, 1));
  plat::MessageBox(0, question, "T", plat::MB_YESNO | plat::MB_ICONQUESTION);
  plat::MessageBox(0, plat::Utf8ToSjis("ID 2 のセーブデータの操作に失敗しました。\n\n[5900]"), "T",
                   plat::MB_ICONASTERISK);
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(err, "coralqz: 読めません。 / FILE: X.BMP / (" + dir_.File("data/coralq01.mep") +
                     ") / [5900]\n"
                     "coralqz: 終了しますか？ -> はい\n"
                     "coralqz: ID 2 のセーブデータの操作に失敗しました。 / [5900] (writing " +
                     dir_.File("COQZ02.SAV") + ": " + std::strerror(EISDIR) + ")\n");
  // The boxes themselves keep the game's words.
  const auto records = plat::headless::BoxRecords();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[records.size() - 3].text, box);
}

}  // namespace
