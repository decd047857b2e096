// The assembled program with a read-text log or a settings file that cannot
// be read now: an open refused (EACCES), a read that fails (EIO), a pipe
// whose writer never writes, a folder in its place. The start finishes as
// usual, the file keeps its name and its bytes, the start's box and stderr
// say why, the quit leaves it as it is; a stop signal at the start ends the
// program with 128 + its number; the next clean start reads it as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"
#include "demo_player.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "program_reset.h"
#include "support/testutil.h"

extern char** environ;

#ifndef QZ_BUILD_DIR
#error "QZ_BUILD_DIR names the build folder that holds the demo data set"
#endif
#ifndef QZ_HEADLESS_PROGRAM
#error "QZ_HEADLESS_PROGRAM names the headless program"
#endif

namespace {

using qztest::DemoFolder;
using qztest::Inode;

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

enum class Fault { OpenRefused, ReadFails, SilentPipe, Folder };

struct FaultCase {
  const char* name;  // "COQZ.LOG" or "COQZ.ENV"
  Fault fault;
  const char* what;
};

const FaultCase kCases[] = {
    {"COQZ.LOG", Fault::OpenRefused, "log, open refused"}, {"COQZ.LOG", Fault::ReadFails, "log, read fails"},
    {"COQZ.LOG", Fault::SilentPipe, "log, silent pipe"},   {"COQZ.LOG", Fault::Folder, "log, folder"},
    {"COQZ.ENV", Fault::OpenRefused, "env, open refused"}, {"COQZ.ENV", Fault::ReadFails, "env, read fails"},
    {"COQZ.ENV", Fault::SilentPipe, "env, silent pipe"},   {"COQZ.ENV", Fault::Folder, "env, folder"},
};

bool IsLog(const FaultCase& c) { return std::string(c.name) == "COQZ.LOG"; }

// A pipe with a writer that never writes: an open of it for reading would
// not wait, but its first read would, for ever.
class SilentPipe {
 public:
  explicit SilentPipe(const std::string& path) {
    if (mkfifo(path.c_str(), 0644) == 0) fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  ~SilentPipe() {
    if (fd_ >= 0) close(fd_);
  }
  SilentPipe(const SilentPipe&) = delete;
  SilentPipe& operator=(const SilentPipe&) = delete;
  bool made() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// ---- in this process, through the file layer's failure seam ----------------------

class FilesUnreadable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(DemoFolder() + "/DATA/CORALQ00.MEP")) << "the demo target makes " << DemoFolder();
    qztest::SettingsFilesRemove();
  }
  void TearDown() override {
    plat::FileTestFailClear();
    pipe_.reset();
    qztest::DemoPlayReset();
    std::error_code ec;
    for (const std::string& f : {log_, env_})
      if (!f.empty() && !fs::is_regular_file(f)) fs::remove(f, ec);
    qztest::SettingsFilesRemove();
  }
  // One start that quits at the select menu: what it said on stderr. The
  // start's box about the unreadable file, when there is one, is answered
  // first, then the quit is confirmed.
  std::string QuitRun(bool startBox) {
    namespace hl = plat::headless;
    qztest::DemoRun run;
    qztest::DemoPlayer player(run, qztest::Plan{{qztest::kModeQuit}}, 150);
    plat::ConsoleEchoReset();
    testing::internal::CaptureStderr();
    qztest::DemoPlayReset();
    plat::ClockManual(true, 100000);
    hl::BoxRecordsClear();
    hl::BoxScript(startBox ? std::vector<int>{plat::IDOK, plat::IDYES} : std::vector<int>{plat::IDYES});
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(plat::AUDIO_OK);
    program::ProgramHeadlessAssemble(DemoFolder());
    hl::CanvasFramesKeep(2);
    hl::CanvasRecordsClear();
    qztest::TheRun = &run;
    qztest::DemoGameHook = game::GameCommandHook.load();
    game::GameCommandHook = qztest::DemoHookWrap;
    qztest::DemoScreenOriginal = game::ScreenServiceTable.load();
    if (qztest::DemoScreenOriginal) qztest::DemoScreenScripted = *qztest::DemoScreenOriginal;
    qztest::DemoScreenScripted.poll = qztest::DemoPollWrap;
    qztest::DemoScreenScripted.yesNoBox = qztest::DemoYesNoScripted;
    game::ScreenServiceTable = &qztest::DemoScreenScripted;
    player.Start();
    const int32_t code = program::ProgramRun("");
    player.Stop();
    EXPECT_FALSE(player.TimedOut()) << "the start and quit did not finish";
    EXPECT_EQ(code, 0);
    plat::ConsoleEchoReset();
    const std::string err = testing::internal::GetCapturedStderr();
    boxes_ = qztest::BoxesShown();
    qztest::DemoPlayReset();
    return err;
  }
  // A clean start leaves both files; their paths.
  void FilesMake() {
    QuitRun(false);
    for (const auto& f : qztest::SettingsFiles()) {
      if (f.filename() == "COQZ.LOG") log_ = f.string();
      if (f.filename() == "COQZ.ENV") env_ = f.string();
    }
    ASSERT_FALSE(log_.empty());
    ASSERT_FALSE(env_.empty());
  }
  void FaultMake(const FaultCase& c, const std::string& path) {
    switch (c.fault) {
      case Fault::OpenRefused:
        plat::FileTestFail(c.name, plat::FileCall::Open, EACCES);
        break;
      case Fault::ReadFails:
        plat::FileTestFail(c.name, plat::FileCall::Read, EIO);
        break;
      case Fault::SilentPipe:
        fs::remove(path);
        pipe_ = std::make_unique<SilentPipe>(path);
        ASSERT_TRUE(pipe_->made());
        break;
      case Fault::Folder:
        fs::remove(path);
        fs::create_directory(path);
        break;
    }
  }
  std::string log_, env_, boxes_;
  std::unique_ptr<SilentPipe> pipe_;
};

TEST_F(FilesUnreadable, AFileThatCannotBeReadNowKeepsItsNameAndBytesAndIsReadAgainLater) {
  FilesMake();
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = IsLog(c) ? log_ : env_;
    const std::string other = IsLog(c) ? env_ : log_;
    const std::vector<uint8_t> bytes = qztest::ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    FaultMake(c, path);
    const ino_t inode = Inode(path);
    const std::string what = IsLog(c) ? "the read-text log" : "the settings file";
    fs::remove(other);

    const std::string err = QuitRun(true);
    plat::FileTestFailClear();
    EXPECT_EQ(Count(err, "coralqz: " + what + " " + path + " cannot be read now ("), 1u) << err;
    EXPECT_EQ(Count(err, "coralqz: " + what + " " + path + " was left as it is: it could not be read at the start ("),
              1u)
        << err;
    EXPECT_EQ(err.find("refused"), std::string::npos) << err;
    EXPECT_NE(boxes_.find(std::string(IsLog(c) ? "既読の記録：" : "設定ファイル：") + path), std::string::npos)
        << boxes_;
    // Where it was, as it was; nothing beside it.
    EXPECT_EQ(Inode(path), inode);
    EXPECT_FALSE(fs::exists(path + ".bad"));
    if (c.fault == Fault::OpenRefused || c.fault == Fault::ReadFails) {
      EXPECT_EQ(qztest::ReadFile(path), bytes);
    }
    if (c.fault == Fault::SilentPipe) {
      EXPECT_TRUE(fs::is_fifo(path));
    }
    if (c.fault == Fault::Folder) {
      EXPECT_TRUE(fs::is_directory(path));
    }
    // The other file was written as every quit writes it.
    EXPECT_TRUE(fs::is_regular_file(other)) << other;

    // The fault gone, the next start reads the file as before (and leaves
    // both for the next case).
    pipe_.reset();
    if (c.fault == Fault::SilentPipe || c.fault == Fault::Folder) {
      fs::remove(path);
      ASSERT_TRUE(qztest::WriteFile(path, bytes));
    }
    const std::string clean = QuitRun(false);
    EXPECT_EQ(clean.find("cannot be read"), std::string::npos) << clean;
    EXPECT_EQ(clean.find("refused"), std::string::npos) << clean;
    EXPECT_EQ(qztest::ReadFile(path), bytes) << "what the start read is what the quit wrote back";
  }
}

// ---- the program as a child process: stop signals during the start ----------------

constexpr int kStartMs = 60000;
// A stop signal ends the program within about 2 s.
constexpr int kStopMs = 2500 * qztest::kRunSlowdown;

// The fault made for real in the child's settings folder: a read that fails
// with EIO (its own memory from address 0, as a bad sector), a silent pipe,
// a folder. (A refused open needs the seam, or a user other than root.)
TEST(FilesUnreadableChild, AStopSignalDuringTheStartEndsWithItsStatus) {
  if (!fs::exists(DemoFolder() + "/DATA/CORALQ00.MEP")) GTEST_SKIP() << "no demo data in " << DemoFolder();
  qztest::TempDir dir;
  int n = 0;
  for (const FaultCase& c : kCases) {
    if (c.fault == Fault::OpenRefused) continue;
    for (bool afterFrame : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (afterFrame ? ", stopped after the first frame" : ", stopped at the start"));
      const std::string home = dir.File("home" + std::to_string(++n));
      // The settings file lies in the settings folder of the game's own
      // folders, the log in home.
      const std::string folder = IsLog(c) ? home : home + "/Fenwa/CoralQuiz/DATA";
      fs::create_directories(folder);
      const std::string path = folder + "/" + c.name;
      std::unique_ptr<SilentPipe> pipe;
      if (c.fault == Fault::ReadFails) fs::create_symlink("/proc/self/mem", path);
      if (c.fault == Fault::SilentPipe) {
        pipe = std::make_unique<SilentPipe>(path);
        ASSERT_TRUE(pipe->made());
      }
      if (c.fault == Fault::Folder) fs::create_directory(path);
      const ino_t inode = Inode(path);
      qztest::ChildRun run({DemoFolder()}, home, home + ".stderr");
      ASSERT_TRUE(run.started());
      if (afterFrame)
        ASSERT_TRUE(run.WaitLine("frame", kStartMs)) << "no first frame\n" << run.Stderr();
      else
        ASSERT_TRUE(run.WaitStderr(" cannot be read now (", kStartMs)) << run.Stderr();
      run.Signal(SIGTERM);
      const int st = run.Wait(kStopMs);
      ASSERT_NE(st, -1) << "still running after the signal\n" << run.Stderr();
      ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st) << "\n" << run.Stderr();
      EXPECT_EQ(WEXITSTATUS(st), 128 + SIGTERM) << run.Stderr();
      EXPECT_EQ(Inode(path), inode);
      EXPECT_FALSE(fs::exists(path + ".bad"));
      if (afterFrame) {
        EXPECT_EQ(Count(run.Stderr(), " was left as it is: it could not be read at the start ("), 1u) << run.Stderr();
      }
    }
  }
}

}  // namespace
