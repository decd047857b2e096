// The demo on the assembled program with a read-text log and a settings file
// that are read and refused: a log far too large (sparse, no disk used) and
// a settings file of ours cut short. Each is renamed aside at the start and
// named on stderr with its reason, and the quit writes new files beside
// them; when the rename is impossible, the quit leaves both as they were and
// says that they were not saved, and why. (Files that cannot be read now:
// files_unreadable_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "demo_player.h"
#include "platform/file.h"
#include "program_reset.h"
#include "support/testutil.h"

#ifndef QZ_BUILD_DIR
#error "QZ_BUILD_DIR names the build folder that holds the demo data set"
#endif

namespace {

using qztest::DemoFolder;
using qztest::Inode;

namespace fs = std::filesystem;

constexpr uint64_t kHuge = uint64_t{300} << 20;
constexpr uint64_t kEnvCut = 40;  // the header and two words of the body

class UnreadableFilesDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(DemoFolder() + "/DATA/CORALQ00.MEP")) << "the demo target makes " << DemoFolder();
    qztest::SettingsFilesRemove();
  }
  void TearDown() override {
    plat::FileTestFailMove(false);
    qztest::DemoPlayReset();
    std::error_code ec;
    for (const std::string& f : {log_, env_})
      for (const std::string& name : {f, f + ".bad"}) fs::remove(name, ec);
    qztest::SettingsFilesRemove();
  }
  // One start that quits at the select menu; what it said on stderr.
  std::string QuitRun() {
    qztest::DemoRun run;
    qztest::DemoPlayer player(run, qztest::Plan{{qztest::kModeQuit}}, 150);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qztest::DemoPlay(DemoFolder(), run, player), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    qztest::DemoPlayReset();
    return err;
  }
  // A first start leaves both files; then the log is made far too large and
  // the settings file cut short after its header.
  void FilesBreak() {
    QuitRun();
    for (const auto& f : qztest::SettingsFiles()) {
      if (f.filename() == "COQZ.LOG") log_ = f.string();
      if (f.filename() == "COQZ.ENV") env_ = f.string();
    }
    ASSERT_FALSE(log_.empty());
    ASSERT_FALSE(env_.empty());
    fs::resize_file(log_, kHuge);
    fs::resize_file(env_, kEnvCut);
    logInode_ = Inode(log_);
    envInode_ = Inode(env_);
  }
  std::string log_, env_;
  ino_t logInode_ = 0, envInode_ = 0;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(UnreadableFilesDemo, UnreadableFilesAreRenamedAsideAndNewOnesWrittenBeside) {
  FilesBreak();
  const std::string err = QuitRun();
  EXPECT_EQ(
      Count(err, "coralqz: the read-text log " + log_ + " was refused (it cannot be read (reading " + log_ + ": " +
                     std::strerror(EFBIG) + ")): it was kept as " + log_ + ".bad and the read marks start anew\n"),
      1u)
      << err;
  EXPECT_EQ(
      Count(err, "coralqz: the settings file " + env_ + " was refused (it is cut short at " + std::to_string(kEnvCut) +
                     " bytes): it was kept as " + env_ + ".bad and the default settings apply\n"),
      1u)
      << err;
  // Moved, not copied; the quit wrote sound files beside them.
  EXPECT_EQ(Inode(log_ + ".bad"), logInode_);
  EXPECT_EQ(fs::file_size(log_ + ".bad"), kHuge);
  EXPECT_EQ(Inode(env_ + ".bad"), envInode_);
  EXPECT_EQ(fs::file_size(env_ + ".bad"), kEnvCut);
  EXPECT_LT(fs::file_size(log_), 4096u);
  EXPECT_EQ(fs::file_size(env_), 156u);
  EXPECT_EQ(err.find("not saved"), std::string::npos) << err;
}

TEST_F(UnreadableFilesDemo, FilesThatCannotBeMovedAsideAreNotWrittenOver) {
  FilesBreak();
  plat::FileTestFailMove(true);  // every rename fails, as on a read-only disk
  const std::string err = QuitRun();
  plat::FileTestFailMove(false);
  const std::string reason = std::strerror(EXDEV);
  for (const auto& [what, path, then] :
       {std::tuple<std::string, std::string, std::string>{"the read-text log", log_, "the read marks start anew"},
        {"the settings file", env_, "the default settings apply"}}) {
    EXPECT_EQ(Count(err, "coralqz: " + what + " " + path + " was refused ("), 1u) << err;
    EXPECT_EQ(Count(err, " and could not be kept aside (renaming a file to " + path + ".bad: " + reason +
                             "): it is left as it is and will not be written over, and " + then + "\n"),
              1u)
        << err;
  }
  // The quit said it wrote neither, and why.
  EXPECT_EQ(
      Count(err, "coralqz: the read-text log was not saved (renaming a file to " + log_ + ".bad: " + reason + ")\n"),
      1u)
      << err;
  EXPECT_EQ(Count(err, "coralqz: the settings were not saved (renaming a file to " + env_ + ".bad: " + reason + ")\n"),
            1u)
      << err;
  EXPECT_EQ(Inode(log_), logInode_);
  EXPECT_EQ(fs::file_size(log_), kHuge);
  EXPECT_EQ(Inode(env_), envInode_);
  EXPECT_EQ(fs::file_size(env_), kEnvCut);
  EXPECT_FALSE(fs::exists(log_ + ".bad"));
  EXPECT_FALSE(fs::exists(env_ + ".bad"));
}

TEST_F(UnreadableFilesDemo, ALogWithNoNameLeftToKeepItUnderIsToldAsNotSaved) {
  FilesBreak();
  // Every name the log could be kept under is taken: no rename fails, yet the
  // quit must not claim a log it did not write.
  std::vector<std::string> taken;
  for (int n = 1; n <= 99; ++n) {
    taken.push_back(log_ + ".bad" + (n == 1 ? std::string() : std::to_string(n)));
    qztest::WriteFile(taken.back(), "kept");
  }
  const std::string err = QuitRun();
  std::error_code ec;
  for (const std::string& t : taken) fs::remove(t, ec);
  EXPECT_EQ(Count(err, "coralqz: the read-text log was not saved (" + log_ + ")\n"), 1u) << err;
  EXPECT_EQ(Inode(log_), logInode_);
  EXPECT_EQ(fs::file_size(log_), kHuge);
}

}  // namespace
