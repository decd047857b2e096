// The headless program in a child process, as a user at a terminal runs the
// game: stop signals quit it with its files written and the status
// 128 + the signal's number, and stderr names what was written; the same
// stop sent twice at once is one stop, a second signal a while later during
// the shut-down ends it at once; an end chosen in an error box exits 1 and
// says so; a settings folder, settings file or read-text log that cannot be
// written is said on stderr with the path and the system's reason; a movie
// whose file does not answer holds nothing.
#include "platform/signal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"
#include "engine/restable_fixture.h"
#include "engine/sound_fixture.h"
#include "engine/startup.h"
#include "pack/arcwrite.h"
#include "platform/video.h"
#include "scn_asm.h"
#include "support/movie.h"
#include "support/testutil.h"

extern char** environ;

#ifndef QZ_HEADLESS_PROGRAM
#error "QZ_HEADLESS_PROGRAM names the headless program"
#endif

namespace {

namespace fs = std::filesystem;

std::string DemoData() { return std::string(QZ_BUILD_DIR) + "/demo"; }

using qztest::ChildRun;

constexpr int kStartMs = 60000;
constexpr int kEndMs = 60000;

// The names of the files under a folder (recursively).
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  return out;
}

bool Has(const std::vector<std::string>& names, const std::string& prefix) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class HeadlessRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(DemoData() + "/DATA/CORALQ00.MEP")) GTEST_SKIP() << "no demo data in " << DemoData();
    home_ = dir_.File("home");
    fs::create_directories(home_);
  }
  // The demo run with its settings in home and stopped by SIGTERM once it
  // shows its first frame: its stderr (the status is checked here).
  std::string StoppedRun(const std::string& home) {
    ChildRun run({DemoData()}, home, dir_.File("stderr"));
    EXPECT_TRUE(run.started());
    EXPECT_TRUE(run.WaitLine("frame", kStartMs)) << run.Stderr();
    run.Signal(SIGTERM);
    const int st = run.Wait(kEndMs);
    EXPECT_TRUE(st != -1 && WIFEXITED(st)) << run.Stderr();
    EXPECT_EQ(WEXITSTATUS(st), 128 + SIGTERM);
    return run.Stderr();
  }
  qztest::TempDir dir_;
  std::string home_;
};

TEST_F(HeadlessRunTest, AStopSignalQuitsWithTheFilesWrittenAndExits128PlusItsNumber) {
  struct Case {
    int sig;
    const char* name;
  };
  for (Case c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, Case{SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(c.name);
    const std::string home = dir_.File(std::string("home-") + c.name);
    fs::create_directories(home);
    ChildRun run({DemoData()}, home, home + ".stderr");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitLine("frame", kStartMs)) << run.Stderr();
    // The lock of the running game is there while it plays.
    EXPECT_TRUE(Has(Names(home), "lock-"));
    run.Signal(c.sig);
    const int st = run.Wait(kEndMs);
    ASSERT_NE(st, -1) << "still running after the signal\n" << run.Stderr();
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st) << "\n" << run.Stderr();
    EXPECT_EQ(WEXITSTATUS(st), 128 + c.sig) << run.Stderr();

    const auto names = Names(home);
    // The system save is written through on every change: nothing of it
    // waits for the end.
    for (const char* f : {"COQZ.ENV", "COQZ.LOG"})
      EXPECT_TRUE(std::find(names.begin(), names.end(), f) != names.end()) << f << " was not written";
    EXPECT_FALSE(Has(names, "lock-")) << "the lock file stayed";
    EXPECT_FALSE(Has(names, "window-")) << "the window's announcement stayed";
    EXPECT_EQ(Count(run.Stderr(), std::string(c.name) + ": quitting"), 1u) << run.Stderr();
    // Said once the files are written: which ones, and where.
    const std::string folder = home + "/Fenwa/CoralQuiz/DATA";  // the settings'; the log lies in home
    EXPECT_EQ(Count(run.Stderr(), "coralqz: " + std::string(c.name) + ": written: the read-text log (" + home +
                                      "/COQZ.LOG), the settings (" + folder + "/COQZ.ENV)\n"),
              1u)
        << run.Stderr();
  }
}

TEST_F(HeadlessRunTest, ASecondSignalDuringTheShutDownEndsItAtOnce) {
  ChildRun run({DemoData(), "--stall-shutdown"}, home_, dir_.File("stderr"));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitLine("frame", kStartMs)) << run.Stderr();
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.WaitLine("shut-down", kEndMs)) << run.Stderr();
  // The first signal was taken before the shut-down began: a second one a
  // repeat interval after this point comes at least that long after it.
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(plat::kSignalRepeatMs));
  run.Signal(SIGINT);
  // The shut-down is held until the process ends: an end is the signal's.
  const int st = run.Wait(10000);
  ASSERT_NE(st, -1) << "the second signal did not end the program";
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 128 + SIGINT);
  EXPECT_FALSE(Has(Names(home_), "COQZ.ENV")) << "the shut-down went on";
}

TEST_F(HeadlessRunTest, CancelInAStartUpErrorBoxExits1AndStderrNamesTheRealFile) {
  // The graphics archive cut to half; the others as they are.
  const std::string data = dir_.File("game/DATA");
  fs::create_directories(data);
  for (const auto& e : fs::directory_iterator(DemoData() + "/DATA"))
    if (e.path().filename() != "CORALQ01.MEP") fs::create_symlink(e.path(), data + "/" + e.path().filename().string());
  {
    std::ifstream in(DemoData() + "/DATA/CORALQ01.MEP", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(data + "/CORALQ01.MEP", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
  }
  ChildRun run({dir_.File("game"), "--cancel-boxes"}, home_, dir_.File("stderr"));
  ASSERT_TRUE(run.started());
  const int st = run.Wait(kEndMs);
  ASSERT_NE(st, -1) << run.Stderr();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1) << run.Stderr();
  const std::string err = run.Stderr();
  EXPECT_NE(err.find("ファイルの読み込みでエラーが起りました。"), std::string::npos) << err;
  EXPECT_NE(err.find("(" + data + "/CORALQ01.MEP)"), std::string::npos) << "the real file is named\n" << err;
  EXPECT_EQ(err.find(":\\DATA\\CORALQ01.MEP"), std::string::npos) << "no drive path\n" << err;
  EXPECT_EQ(Count(err, "coralqz: the program ends: Cancel was chosen in the error box above"), 1u) << err;
}

TEST_F(HeadlessRunTest, AnUnwritableSettingsFolderIsSaidAtStartAndTheUnsavedSettingsAtExit) {
  // The settings folder lies below a plain file: nothing can be made there,
  // whoever runs the test.
  ASSERT_TRUE(qztest::WriteFile(dir_.File("plain"), std::string("x")));
  const std::string home = dir_.File("plain/home");
  const std::string err = StoppedRun(home);
  const std::string reason = std::strerror(ENOTDIR);
  EXPECT_EQ(
      Count(err, "coralqz: the settings folder " + home + "/Fenwa/CoralQuiz/DATA cannot be written (" + reason + ")"),
      1u)
      << err;
  EXPECT_EQ(Count(err, "coralqz: the settings were not saved (writing " + home +
                           "/Fenwa/CoralQuiz/DATA/COQZ.ENV: " + reason + ")"),
            1u)
      << err;
}

// A file of the shut-down whose name is taken by a folder once the game
// runs: its write fails as a full disk would, and is said at exit (only
// then) with the system's reason; the stop's last line counts it not
// written and the other written. (A folder there at the start is said at
// the start, and left: files_unreadable_test.cpp.)
TEST_F(HeadlessRunTest, AFileThatCannotBeWrittenAtExitIsSaidThenAndNotCountedWritten) {
  const std::string folder = home_ + "/Fenwa/CoralQuiz/DATA";
  const std::string env = folder + "/COQZ.ENV", log = home_ + "/COQZ.LOG";
  const std::string reason = std::strerror(EISDIR);
  const struct {
    std::string blocked, failed, last;
  } cases[] = {
      {env, "the settings were not saved (writing " + env + ": " + reason + ")",
       "SIGTERM: written: the read-text log (" + log + "); not written: the settings (see above)"},
      {log, "the read-text log was not saved (writing " + log + ": " + reason + ")",
       "SIGTERM: written: the settings (" + env + "); not written: the read-text log (see above)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    fs::remove_all(home_);
    fs::create_directories(home_);
    ChildRun run({DemoData()}, home_, dir_.File("stderr"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitLine("frame", kStartMs)) << run.Stderr();
    fs::remove(c.blocked);
    fs::create_directories(c.blocked + "/inside");
    run.Signal(SIGTERM);
    const int st = run.Wait(kEndMs);
    ASSERT_TRUE(st != -1 && WIFEXITED(st)) << run.Stderr();
    EXPECT_EQ(WEXITSTATUS(st), 128 + SIGTERM);
    const std::string err = run.Stderr();
    EXPECT_EQ(err.find("cannot be written"), std::string::npos) << err;
    EXPECT_EQ(Count(err, "coralqz: " + c.failed + "\n"), 1u) << err;
    EXPECT_EQ(Count(err, "coralqz: " + c.last + "\n"), 1u) << err;
    EXPECT_LT(err.find(c.failed), err.find(c.last)) << err;
  }
}

// A small game: the five archives, each with the owner file, the scenarios
// (the start-up scenario only with `startup`) and the system sounds.
void SmallGameWrite(const std::string& data, const std::string& boot, const std::string& title, bool startup) {
  using Bytes = std::vector<uint8_t>;
  auto assemble = [](const std::string& text) {
    Bytes image;
    std::string error;
    EXPECT_TRUE(qztool::ScnAssemble(".common 64\n" + text, "T.TXT", image, error)) << error;
    return image;
  };
  const pack::ArcWriteFile owner{"\\", "OWNER.ID",
                                 Bytes(engine::GameConfigGet().ownerText, engine::GameConfigGet().ownerText + 32), 0};
  const Bytes sound = soundtest::Riff(soundtest::Fmt(1, 2, 44100, 16), soundtest::Samples(441));
  const Bytes base = enginetest::Bmp24(64, 48, [](int32_t, int32_t) { return 0u; });
  const pack::ArcWriteFile startupFile{"\\ZD\\", startup ? "STARTUP.QX2" : "UNUSED.QX2", assemble("END\n"), 0};
  const std::vector<std::vector<pack::ArcWriteFile>> sets = {
      {owner, startupFile, {"\\ZD\\", "BOOT.QX2", assemble(boot), 0}, {"\\ZD\\", "TITLE.QX2", assemble(title), 0}},
      {owner, {"\\", "_BGBASE.BMP", base, 0}},
      {owner},
      {owner},
      {owner, {"\\", "SE_A01.WAV", sound, 0}, {"\\", "SE_A02.WAV", sound, 0}, {"\\", "SE_A03.WAV", sound, 0}},
  };
  fs::create_directories(data);
  for (size_t i = 0; i < sets.size(); ++i)
    ASSERT_TRUE(pack::ArcWrite(data + "/CORALQ0" + std::to_string(i) + ".MEP", sets[i]));
}

// The small game whose title saves into slot 2 and quits (or, looping, saves
// again and again): saving allowed, a save point (taken before a rectangle
// selection starts), SaveWrite (96) into slot 2, then the quit.
enum class SaveGameTitle { SaveAndQuit, SaveForever };
void SaveGameWrite(const std::string& data, bool startup = true, SaveGameTitle title = SaveGameTitle::SaveAndQuit) {
  SmallGameWrite(data, "END\n",
                 title == SaveGameTitle::SaveAndQuit
                     ? "ActionMaskSet 0x10\nRectSelectInit\n0x60 2\nQuitRequest\nEND\n"
                     : "ActionMaskSet 0x10\nagain:\nRectSelectInit\n0x60 2\nJMP again\nEND\n",
                 startup);
}

TEST(HeadlessSaveRunTest, AFailedSaveGivesStderrTheSlotFileAndTheSystemsReason) {
  qztest::TempDir dir;
  SaveGameWrite(dir.File("game/DATA"));
  const std::string home = dir.File("home");
  // The slot file's name is taken by a folder: the save fails, whoever runs
  // the test.
  fs::create_directories(home + "/COQZ02.SAV/inside");
  ChildRun run({dir.File("game"), "--yes-boxes"}, home, dir.File("stderr"));
  ASSERT_TRUE(run.started());
  const int st = run.Wait(kEndMs);
  ASSERT_TRUE(st != -1 && WIFEXITED(st)) << run.Stderr();
  EXPECT_EQ(WEXITSTATUS(st), 0) << "the quit was confirmed\n" << run.Stderr();
  const std::string err = run.Stderr();
  // Slot 2 as the save screen numbers it, the reason in the box's words,
  // and the system's own after the file.
  const size_t line = err.find("coralqz: ID 3 のセーブデータの操作に失敗しました。 / 同じ名前のフォルダがあります。");
  ASSERT_NE(line, std::string::npos) << err;
  const std::string text = err.substr(line, err.find('\n', line) - line);
  EXPECT_NE(text.find(" " + home + "/COQZ02.SAV: " + std::strerror(EISDIR) + ")"), std::string::npos) << text;
}

// One stop often comes as two signals at once: coreutils' timeout signals
// the child and then its process group, a closed terminal brings the shell's
// hang-up and the kernel's. They are one quit, whatever the game is doing
// (here: saving without end): the shut-down runs whole, writes the settings
// and the log, and leaves no lock, no window announcement and no save or
// temporary file half made.
TEST(HeadlessSaveRunTest, TwoSignalsAtOnceAreOneStopThatRunsTheWholeShutDown) {
  struct Case {
    int first, second;
  };
  // Two of one kind may merge into one pending signal; two kinds never do,
  // and the lower number is handled first when both are pending.
  for (Case c : {Case{SIGTERM, SIGTERM}, Case{SIGTERM, SIGHUP}}) {
    SCOPED_TRACE(std::string(plat::SignalName(c.first)) + " and " + plat::SignalName(c.second));
    qztest::TempDir dir;
    SaveGameWrite(dir.File("game/DATA"), true, SaveGameTitle::SaveForever);
    const std::string home = dir.File("home");
    fs::create_directories(home);
    ChildRun run({dir.File("game")}, home, dir.File("stderr"));
    ASSERT_TRUE(run.started());
    // The game saves: its slot file is there (and is written again and again).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    while (!Has(Names(home), "COQZ02.SAV") && std::chrono::steady_clock::now() < giveUp && run.Wait(20) == -1) {
    }
    ASSERT_TRUE(Has(Names(home), "COQZ02.SAV")) << "the game never saved\n" << run.Stderr();
    run.Signal(c.first);
    run.Signal(c.second);
    const int st = run.Wait(kEndMs);
    ASSERT_NE(st, -1) << "still running after the signals\n" << run.Stderr();
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st) << "\n" << run.Stderr();
    const int sig = WEXITSTATUS(st) - 128;  // the one handled first
    EXPECT_TRUE(sig == c.first || sig == c.second) << "exit status " << WEXITSTATUS(st) << "\n" << run.Stderr();
    const std::string err = run.Stderr();
    EXPECT_EQ(Count(err, ": quitting"), 1u) << err;
    EXPECT_EQ(Count(err, "coralqz: " + std::string(plat::SignalName(sig)) + ": written: the read-text log ("), 1u)
        << "the shut-down did not end\n"
        << err;
    const auto names = Names(home);
    for (const char* f : {"COQZ.ENV", "COQZ.LOG", "COQZ02.SAV"})
      EXPECT_TRUE(std::find(names.begin(), names.end(), f) != names.end()) << f << " is not there";
    for (const char* left : {"lock-", "window-"}) EXPECT_FALSE(Has(names, left)) << left << " stayed";
    for (const std::string& n : names) {
      EXPECT_EQ(n.find(".new"), std::string::npos) << n << " was left";
      EXPECT_EQ(n.find(".tmp"), std::string::npos) << n << " was left";
    }
  }
}

TEST(HeadlessStartRunTest, AFailedStartUpScenarioEndsTheProgramWithStatus1AndItsReason) {
  qztest::TempDir dir;
  SaveGameWrite(dir.File("game/DATA"), false);
  const std::string home = dir.File("home");
  fs::create_directories(home);
  // The missing scenario's box is given up (Cancel); nobody closes the
  // window: the program ends by itself.
  ChildRun run({dir.File("game"), "--cancel-boxes"}, home, dir.File("stderr"));
  ASSERT_TRUE(run.started());
  const int st = run.Wait(kEndMs);
  ASSERT_NE(st, -1) << "the window waits for the player\n" << run.Stderr();
  ASSERT_TRUE(WIFEXITED(st)) << run.Stderr();
  EXPECT_EQ(WEXITSTATUS(st), 1) << run.Stderr();
  const std::string err = run.Stderr();
  EXPECT_EQ(Count(err, "coralqz: the program ends: the executor or the start-up scenario failed"), 1u) << err;
  EXPECT_FALSE(Has(Names(home), "lock-")) << "the lock file stayed";
}

// The first movie is a pipe that does not answer, as a file on a disc with a
// bad sector or on a share whose server went away: nobody writes it, so the
// program's open of it waits for a writer; or a writer holds it and never
// writes, so its reads wait for data; or the writer sends the start of a
// movie and then nothing, so the reads wait once it has played. The movie
// gives up within its bound and the story goes on to the next one, a file
// that is no movie (its failure, said on stderr, shows the program opened
// it), then to a movie that plays in a loop; SIGTERM quits with 143.
TEST(HeadlessMovieRunTest, AMovieWhoseFileDoesNotAnswerFailsAndTheStoryGoesOn) {
  const std::string missing = qztest::MovieToolsMissing();
  if (!missing.empty()) GTEST_SKIP() << "movie tools missing: " << missing;
  enum class Stall { Open, Read, AfterStart };
  const struct Case {
    Stall stall;
    const char* trace;
    const char* said;  // on stderr once
  } cases[] = {
      {Stall::Open, "the open waits", "video 1: the preroll did not finish in time"},
      {Stall::Read, "the read waits", "video 1: the preroll did not finish in time"},
      {Stall::AfterStart, "the reads wait after the start", "video 1: the movie stalled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    qztest::TempDir dir;
    const std::string data = dir.File("game/DATA");
    SmallGameWrite(data,
                   "MovieStart \"STALL.AVI\", 0, 0\nMovieStart \"JUNK.AVI\", 0, 0\nMovieStart \"LOOP.AVI\", 0, 1\n"
                   "END\n",
                   "END\n", true);
    ASSERT_TRUE(qztest::WriteFile(data + "/JUNK.AVI", std::string("RIFF not a movie at all")));
    ASSERT_TRUE(qztest::MovieMake(data + "/LOOP.AVI"));
    const std::string pipe = data + "/STALL.AVI";
    std::unique_ptr<qztest::MoviePipe> fed;
    int held = -1;
    if (c.stall == Stall::AfterStart) {
      qztest::MovieLook look;
      look.frames = 250;  // ten seconds, of which it gets about two
      ASSERT_TRUE(qztest::MovieMake(dir.File("LONG.AVI"), look));
      std::vector<uint8_t> bytes = qztest::ReadFile(dir.File("LONG.AVI"));
      bytes.resize(bytes.size() / 5);
      fed = std::make_unique<qztest::MoviePipe>(pipe, std::move(bytes));
      ASSERT_TRUE(fed->ok());
    } else {
      ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
      held = c.stall == Stall::Read ? open(pipe.c_str(), O_RDWR | O_NONBLOCK) : -1;
      ASSERT_TRUE(c.stall == Stall::Open || held >= 0);
    }
    const std::string home = dir.File("home");
    fs::create_directories(home);
    ChildRun run({dir.File("game")}, home, dir.File("stderr"));
    ASSERT_TRUE(run.started());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(plat::VIDEO_STATE_WAIT + 30000);
    bool next = false;
    while (!next && std::chrono::steady_clock::now() < until && run.Wait(20) == -1)
      next = run.Stderr().find("video 2: ") != std::string::npos;
    run.Signal(SIGTERM);
    const int st = run.Wait(kEndMs);
    if (held >= 0) close(held);
    fed.reset();
    ASSERT_TRUE(next) << "the story did not go on to the next movie\n" << run.Stderr();
    ASSERT_NE(st, -1) << "still running after the signal\n" << run.Stderr();
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st) << "\n" << run.Stderr();
    EXPECT_EQ(WEXITSTATUS(st), 128 + SIGTERM) << run.Stderr();
    const std::string err = run.Stderr();
    EXPECT_EQ(Count(err, c.said), 1u) << err;
    EXPECT_EQ(Count(err, "SIGTERM: quitting"), 1u) << err;
  }
}

}  // namespace
