// Movies played the system video way on the headless back end, with movies
// made by gst-launch-1.0: a scene thread plays while the test thread runs the
// main window (the engine's window procedure). Frames reach the window at the
// stage's place while the stage keeps its own picture, which is shown again
// at the end; loop, click, skip, quit and abort; the sound suspension; the
// volume rule while playing; files that are no movies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine/background.h"
#include "engine/datasearch.h"
#include "engine/hooks.h"
#include "engine/movie.h"
#include "engine/settings.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "engine/wndproc.h"
#include "movie_fixture.h"
#include "platform/canvas.h"
#include "platform/canvas_headless.h"
#include "platform/video.h"
#include "restable_fixture.h"
#include "support/canvas_read.h"
#include "support/movie.h"

namespace enginetest {
namespace {

constexpr plat::Hwnd kWnd = 0x6d6f;
constexpr int32_t kCanvasW = 100, kCanvasH = 70;
constexpr int32_t kStageX = 8, kStageY = 4;
constexpr uint32_t kBlue = 0x0000FF, kGreen = 0x00FF00;  // 0x00RRGGBB

using Clock = std::chrono::steady_clock;

intptr_t MainProc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) { return engine::SysWndProc(wnd, msg, w, l); }

class MovieVideoTest : public ObjTest {
 protected:
  void SetUp() override {
    ObjTest::SetUp();
    std::string missing = qztest::MovieToolsMissing();
    if (!missing.empty()) GTEST_SKIP() << "movie tools missing: " << missing;
    BackgroundUp();
    ASSERT_NO_FATAL_FAILURE(MovieStateUp());
    engine::GraphicMutex = plat::MutexCreate();
    engine::MovieInstall();
    plat::MainThreadSet();
    plat::MainWindowSet(kWnd);
    plat::WindowProcSet(MainProc, MainProc);
    ASSERT_TRUE(plat::CanvasResize(kWnd, kCanvasW, kCanvasH));
    stage_.hwnd = kWnd;
    gfx::StageSetPos(0, &stage_, kStageX, kStageY);
    engine::BGNameSet(kWnd, 33, ".rgb0,0,255", 1);
    ASSERT_EQ(Front(kStageX, kStageY), kBlue);
    plat::headless::CanvasRecordsClear();
  }
  void TearDown() override {
    if (IsSkipped()) {
      ObjTest::TearDown();
      return;
    }
    plat::VideoStallWaitSet(0);
    engine::SysRunFlagsReset();
    engine::WaitStateReset();
    engine::EngineHooksReset();
    plat::CanvasRemove(kWnd);
    plat::MainWindowSet(0);
    MovieStateDown();
    plat::MutexDestroy(engine::GraphicMutex.exchange(nullptr));
    EXPECT_EQ(plat::VideoOpenCount(), 0);
    ObjTest::TearDown();
  }

  std::string Make(const char* name, const qztest::MovieLook& look = {}) {
    EXPECT_TRUE(qztest::MovieMake(dir_.path() + "/DATA/" + name, look)) << name;
    return name;
  }
  qztest::MovieLook Long() {
    qztest::MovieLook s;
    s.frames = 250;  // ten seconds
    s.pattern = "smpte";
    return s;
  }

  // Plays on a scene thread while this thread runs the main window;
  // `during` runs in every pass until the scene thread is done (at most 15 s
  // real time, then the scene is aborted). Afterwards the queue is served.
  int32_t PlayOnScene(const std::string& file, int32_t skippable, int32_t loop, int32_t volume,
                      const std::function<void()>& during = nullptr) {
    std::atomic<bool> done{false};
    int32_t result = -1;
    std::thread scene([&] {
      result = engine::MoviePlay(kWnd, 0, file.c_str(), skippable, loop, volume);
      done = true;
    });
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (!done.load()) {
      plat::MainPump();
      if (during) during();
      if (Clock::now() > until) {
        ADD_FAILURE() << "the movie did not end";
        engine::SysAbortFlag = 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    scene.join();
    doneAt_ = Clock::now();
    for (int i = 0; i < 3; ++i) plat::MainPump();
    return result;
  }
  static uint64_t Frames() {
    uint64_t n = 0;
    plat::VideoInfo(engine::MovieWindow.load(), nullptr, nullptr, &n);
    return n;
  }
  static uint32_t Front(int32_t x, int32_t y) { return qztest::CanvasPixel(kWnd, x, y); }
  static bool Reddish(uint32_t c) { return (c >> 16 & 255) > 200 && (c >> 8 & 255) < 60 && (c & 255) < 60; }
  // The rectangles the movie's frames were presented in (the stage's own
  // presentations are whole-stage too, so frames are told apart by colour).
  static bool PresentedAt(const plat::CanvasRect& r) {
    for (const auto& p : plat::headless::CanvasPresents())
      if (p.rect == r) return true;
    return false;
  }
  Clock::time_point doneAt_;
};

TEST_F(MovieVideoTest, FramesCoverTheStagePlaceAndTheStageComesBackWithThePendingBackground) {
  std::string file = Make("RED.AVI");
  engine::PendingBGName = ".rgb0,255,0";
  engine::PendingBGPos = 33;
  int32_t passes = 0, redSeen = 0, behindGreen = 0, soundOff = 0;
  int32_t r = PlayOnScene(file, 0, 0, 15, [&] {
    if (Frames() == 0) return;
    ++passes;
    redSeen += Reddish(Front(kStageX + 32, kStageY + 24)) && Reddish(Front(kStageX, kStageY)) &&
               Reddish(Front(kStageX + kW - 1, kStageY + kH - 1));
    behindGreen += Pixel(0, 0) == kGreen;  // the stage's own picture, composed behind the movie
    soundOff += engine::MovieSoundOff.load() == 1 && engine::SoundSuspended.load() == 1;
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(engine::MovieFlags.load(), 0u);
  ASSERT_GT(passes, 0);
  EXPECT_EQ(redSeen, passes);
  EXPECT_EQ(behindGreen, passes);
  EXPECT_EQ(soundOff, passes);
  EXPECT_TRUE(PresentedAt({kStageX, kStageY, kStageX + kW, kStageY + kH}));
  // Outside the stage nothing was drawn; the stage is shown again, with the
  // background that was set behind the movie.
  EXPECT_EQ(Front(kStageX - 1, kStageY), 0u);
  EXPECT_EQ(Front(kStageX + kW, kStageY + kH), 0u);
  EXPECT_EQ(Front(kStageX + 32, kStageY + 24), kGreen);
  EXPECT_EQ(Front(kStageX, kStageY), kGreen);
  EXPECT_TRUE(engine::PendingBGName.empty());
  EXPECT_EQ(engine::MovieWindow.load(), 0);
  EXPECT_EQ(engine::MovieState.moviePath[0], 0);
  EXPECT_EQ(engine::MovieSoundOff.load(), 0);
  EXPECT_EQ(engine::SoundSuspended.load(), 0);
  EXPECT_FALSE(plat::MutexOwned(engine::SoundMutex.load()));
  // The scene thread goes on: the next movie plays as well.
  EXPECT_EQ(PlayOnScene(Make("BLUE.AVI", {"blue", 2}), 0, 0, 15), 1);
}

// While the movie plays the stage goes on presenting: a face's blink or mouth
// (a small part, from the face worker's thread), the screen effect's whole
// stage (every few milliseconds) and the auto-mode mark. None of it paints
// over the movie's place; the stage outside it is still presented.
TEST_F(MovieVideoTest, StagePresentsLeaveThePlayingMovieAlone) {
  std::string file = Make("RED.AVI", {"red", 25});
  gfx::StageSetPos(0, &stage_, kStageX, kStageY);
  std::atomic<bool> done{false};
  std::atomic<int32_t> facePresents{0};
  std::thread face([&] {
    while (!done.load()) {
      {
        engine::ObjStageGuard g;
        gfx::SprtRect eye{10, 10, 20, 14};
        gfx::StageUpdate(1, &stage_, &eye, heads_);
      }
      ++facePresents;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int32_t passes = 0, movieKept = 0;
  int32_t r = PlayOnScene(file, 0, 0, 15, [&] {
    if (Frames() == 0) return;
    ++passes;
    {
      // The effect's whole-stage present, from this thread.
      engine::ObjStageGuard g;
      gfx::StageUpdate(1, &stage_, nullptr, heads_);
    }
    movieKept += Reddish(Front(kStageX + 12, kStageY + 11)) && Reddish(Front(kStageX + 32, kStageY + 24)) &&
                 Reddish(Front(kStageX, kStageY)) && Reddish(Front(kStageX + kW - 1, kStageY + kH - 1));
  });
  done = true;
  face.join();
  EXPECT_EQ(r, 1);
  ASSERT_GT(passes, 0);
  EXPECT_GT(facePresents.load(), 0);
  EXPECT_EQ(movieKept, passes);
  // Closed: the stage's own picture is shown again.
  EXPECT_EQ(Front(kStageX + 12, kStageY + 11), kBlue);
}

// The main thread's open returns at once: the movie is prerolled and started
// by the video's notices, served by the main loop like any other message.
TEST_F(MovieVideoTest, TheOpenDoesNotWaitForTheMovie) {
  std::string file = Make("RED.AVI");
  engine::MovieFlags = engine::MOVIE_PLAYING;
  std::string path;
  ASSERT_TRUE(engine::DataFileSearch(path, file));
  // As the scene thread asks for a movie: the next generation.
  auto* request = new engine::MovieOpenRequest{path, "", 0, engine::MovieGeneration.fetch_add(1) + 1};
  int32_t handled = 0;
  EXPECT_EQ(engine::MovieMsgProc(kWnd, engine::SYSMSG_MOVIE_OPEN, 255, reinterpret_cast<intptr_t>(request), &handled),
            1);
  EXPECT_NE(engine::MovieWindow.load(), 0);
  EXPECT_EQ(engine::MovieFlags.load() & (engine::MOVIE_STARTED | engine::MOVIE_FAILED), 0u);
  EXPECT_EQ(Frames(), 0u);
  const auto until = Clock::now() + std::chrono::seconds(15);
  while ((engine::MovieFlags.load() & engine::MOVIE_PLAYING) && Clock::now() < until) {
    plat::MainPump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(engine::MovieFlags.load(), 0u);  // started, played to its end and closed
  EXPECT_EQ(engine::MovieWindow.load(), 0);
  EXPECT_EQ(engine::MovieSoundOff.load(), 0);
}

// A scene aborted while its movie's open is still queued goes on to its next
// movie command, which finds another file and sets another pending
// background: the open still plays what it was asked for, with its own
// background, and the new one stays pending.
TEST_F(MovieVideoTest, TheOpenPlaysWhatItWasHandedWhateverTheNextCommandWrites) {
  std::string file = Make("RED.AVI");
  engine::PendingBGName = ".rgb0,255,0";
  engine::PendingBGPos = 33;
  engine::SysAbortFlag = 1;
  std::thread scene([&] { engine::MoviePlay(kWnd, 0, file.c_str(), 0, 0, 15); });
  scene.join();  // the open and the close are posted, neither served yet
  engine::SysAbortFlag = 0;
  std::strcpy(engine::MovieState.moviePath, "Q:\\DATA\\NONE.AVI");
  engine::PendingBGName = ".rgb255,255,255";
  for (int i = 0; i < 3; ++i) plat::MainPump();
  EXPECT_EQ(engine::MovieFlags.load() & engine::MOVIE_FAILED, 0u);
  EXPECT_EQ(Pixel(0, 0), kGreen);
  EXPECT_EQ(engine::PendingBGName, ".rgb255,255,255");
  EXPECT_EQ(engine::MovieWindow.load(), 0);  // the close followed
}

TEST_F(MovieVideoTest, FullScreenFramesAreScaledToTheShownStage) {
  std::string file = Make("RED.AVI", {"red", 3});
  gfx::StageSetPos(0, &stage_, 2, 3);
  gfx::StageSetDispSize(0, &stage_, 96, 64);
  uint64_t framesSeen = 0;
  EXPECT_EQ(PlayOnScene(file, 0, 0, 15, [&] { framesSeen = std::max(framesSeen, Frames()); }), 1);
  // Looked at between pumps: a loaded machine may show the last frames
  // between two looks.
  EXPECT_GE(framesSeen, 1u);
  EXPECT_LE(framesSeen, 3u);
  EXPECT_TRUE(PresentedAt({2, 3, 98, 67}));
}

TEST_F(MovieVideoTest, LoopPlaysAgainFollowsTheStageAndAClickEndsIt) {
  std::string file = Make("RED.AVI");
  engine::InputSkipEnable = 1;
  bool moved = false, clicked = false;
  uint64_t framesSeen = 0;
  int32_t r = PlayOnScene(file, 1, 1, 15, [&] {
    framesSeen = std::max(framesSeen, Frames());
    if (!moved && framesSeen > 6) {
      // The layout moved the stage: the movie follows at once.
      gfx::StageSetPos(0, &stage_, 20, 10);
      plat::PostMainMessage(plat::WM_SIZE, 0, 0);
      moved = true;
    } else if (moved && !clicked && framesSeen > 8) {
      plat::PostMainMessage(plat::WM_LBUTTONDOWN, 1, 0x00050005);
      clicked = true;
    }
  });
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(clicked);
  EXPECT_GT(framesSeen, 8u);  // more than the movie's five: it played again
  EXPECT_TRUE(PresentedAt({20, 10, 20 + kW, 10 + kH}));
  EXPECT_EQ(engine::MovieFlags.load(), 0u);
  EXPECT_EQ(engine::LClickFlag.load(), 0);  // taken by the skip check
  EXPECT_EQ(Front(20, 10), kBlue);
}

// Played whole: it lasts its length (a loaded machine only makes it longer;
// a count of frames looked at between pumps can miss the last ones).
TEST_F(MovieVideoTest, AClickDuringAnUnskippableMovieIsOnlyRecorded) {
  qztest::MovieLook look;
  look.frames = 25;  // one second
  std::string file = Make("RED.AVI", look);
  engine::InputSkipEnable = 1;
  bool clicked = false;
  uint64_t shownAtClick = 0;
  Clock::time_point clickedAt;
  int32_t r = PlayOnScene(file, 0, 0, 15, [&] {
    if (!clicked && (shownAtClick = Frames()) >= 1) {
      plat::PostMainMessage(plat::WM_LBUTTONDOWN, 1, 0x00050005);
      clicked = true;
      clickedAt = Clock::now();
    }
  });
  EXPECT_EQ(r, 1);
  ASSERT_TRUE(clicked);
  // The frames after the click still played, 40 ms each (one spared).
  const auto rest = std::chrono::milliseconds(40 * (static_cast<int64_t>(look.frames) - int64_t(shownAtClick) - 1));
  EXPECT_GE(doneAt_ - clickedAt, rest) << "clicked at frame " << shownAtClick;
  EXPECT_EQ(engine::LClickFlag.load(), 1);
}

TEST_F(MovieVideoTest, SkipModeSkipsASkippableMovie) {
  std::string file = Make("RED.AVI");
  engine::InputSkipEnable = 1;
  engine::SysSkipEnable = 1;
  engine::SysSkipOn = 1;
  engine::PendingBGName = ".rgb0,255,0";
  engine::PendingBGPos = 33;
  bool opened = false;
  EXPECT_EQ(PlayOnScene(file, 1, 0, 15, [&] { opened |= engine::MovieWindow.load() != 0; }), 1);
  EXPECT_FALSE(opened);
  EXPECT_EQ(Front(kStageX, kStageY), kGreen);  // the background is set and shown at once
  EXPECT_EQ(engine::MovieSoundOff.load(), 0);
}

TEST_F(MovieVideoTest, QuitAndAbortEndItAtOnce) {
  std::string file = Make("LONG.AVI", Long());
  for (auto* flag : {&engine::SysAbortFlag, &engine::SysQuitFlag}) {
    Clock::time_point setAt{};
    int32_t r = PlayOnScene(file, 0, 0, 15, [&] {
      if (setAt == Clock::time_point{} && Frames() >= 2) {
        *flag = 1;
        setAt = Clock::now();
      }
    });
    EXPECT_EQ(r, 1);
    ASSERT_NE(setAt, Clock::time_point{});
    EXPECT_LT(doneAt_ - setAt, std::chrono::milliseconds(1000));
    // The close was handled by the main window: the video is gone.
    EXPECT_EQ(plat::VideoOpenCount(), 0);
    EXPECT_EQ(engine::MovieWindow.load(), 0);
    EXPECT_EQ(engine::MovieFlags.load() & engine::MOVIE_PLAYING, 0u);
    *flag = 0;
  }
}

TEST_F(MovieVideoTest, ExitsReleaseClosesAMovieStillOpen) {
  std::string file = Make("LONG.AVI", Long());
  bool released = false, closed = false;
  EXPECT_EQ(PlayOnScene(file, 0, 0, 15,
                        [&] {
                          if (released || Frames() == 0) return;
                          engine::MediaLibRelease();
                          released = true;
                          closed = engine::MovieWindow.load() == 0 && plat::VideoOpenCount() == 0;
                          engine::SysAbortFlag = 1;
                        }),
            1);
  EXPECT_TRUE(released);
  EXPECT_TRUE(closed);
}

TEST_F(MovieVideoTest, VolumeFollowsTheSettingsWhilePlaying) {
  std::string file = Make("LONG.AVI", Long());
  engine::BGMVolume = 10;
  std::vector<int32_t> seen;
  int32_t step = 0;
  EXPECT_EQ(PlayOnScene(file, 0, 0, 9,
                        [&] {
                          int32_t v = plat::VideoVolumeGet(engine::MovieWindow.load());
                          if (v < 0 || Frames() == 0) return;
                          if (seen.empty() || seen.back() != v) seen.push_back(v);
                          if (step == 0 && v == 400) {  // 10 x 9 x 255 / 225 = 102 of 255
                            engine::BGMVolume = 5;      // 51 of 255
                            step = 1;
                          } else if (step == 1 && v == 200) {
                            engine::SysFlags = engine::SYSF_MOVIEVOL;  // MovieVolume 15: 153 of 255
                            step = 2;
                          } else if (step == 2 && v == 600) {
                            engine::SysAbortFlag = 1;
                            step = 3;
                          }
                        }),
            1);
  EXPECT_EQ(seen, (std::vector<int32_t>{400, 200, 600}));
}

TEST_F(MovieVideoTest, FilesThatCannotBePlayedFailAndTheGameGoesOn) {
  std::string good = Make("GOOD.AVI");
  std::vector<uint8_t> bytes = qztest::ReadFile(dir_.path() + "/DATA/GOOD.AVI");
  ASSERT_GT(bytes.size(), 400u);
  ASSERT_TRUE(
      qztest::WriteFile(dir_.path() + "/DATA/CUT.AVI", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 400)));
  ASSERT_TRUE(qztest::WriteFile(dir_.path() + "/DATA/JUNK.AVI", std::string("RIFF not a movie at all")));
  struct Case {
    const char* file;
    bool found;
  } cases[] = {{"NONE.AVI", false}, {"CUT.AVI", true}, {"JUNK.AVI", true}};
  for (const Case& c : cases) {
    engine::PendingBGName = ".rgb0,255,0";
    engine::PendingBGPos = 33;
    engine::MovieFlags = 0;
    EXPECT_EQ(PlayOnScene(c.file, 0, 0, 15), 0) << c.file;
    EXPECT_EQ(engine::MovieFlags.load(), c.found ? engine::MOVIE_FAILED : 0u) << c.file;
    // Not found: nothing happens and the background stays pending; found:
    // the open set it, failed, and closed again with the sound back.
    EXPECT_EQ(engine::PendingBGName.empty(), c.found) << c.file;
    EXPECT_EQ(engine::MovieSoundOff.load(), 0) << c.file;
    EXPECT_EQ(engine::SoundSuspended.load(), 0) << c.file;
    EXPECT_EQ(engine::MovieWindow.load(), 0) << c.file;
    engine::BGNameSet(kWnd, 33, ".rgb0,0,255", 1);
  }
  EXPECT_EQ(PlayOnScene(good, 0, 0, 15), 1);
  EXPECT_EQ(engine::MovieFlags.load(), 0u);
}

// A movie whose file stalls after its start (a share whose server went
// away) holds no story, though nothing else can end it (it is not
// skippable): nothing new for the video's stall bound ends it as failed,
// the stage and the sound come back, and the next movie plays.
TEST_F(MovieVideoTest, AMovieWhoseFileStallsAfterItsStartEndsAsFailed) {
  plat::VideoStallWaitSet(1000);
  Make("LONG.AVI", Long());
  std::vector<uint8_t> bytes = qztest::ReadFile(dir_.path() + "/DATA/LONG.AVI");
  bytes.resize(bytes.size() / 5);  // about its first two seconds
  qztest::MoviePipe pipe(dir_.path() + "/DATA/STALL.AVI", bytes);
  ASSERT_TRUE(pipe.ok());
  uint64_t framesSeen = 0;
  int32_t soundOff = 0;
  EXPECT_EQ(PlayOnScene("STALL.AVI", 0, 0, 15,
                        [&] {
                          framesSeen = std::max(framesSeen, Frames());
                          soundOff += engine::MovieSoundOff.load();
                        }),
            0);
  EXPECT_EQ(engine::MovieFlags.load(), engine::MOVIE_FAILED);
  EXPECT_GT(framesSeen, 1u) << "it did not play what came";
  EXPECT_GT(soundOff, 0);
  EXPECT_EQ(engine::MovieWindow.load(), 0);
  EXPECT_EQ(engine::MovieSoundOff.load(), 0);
  EXPECT_EQ(engine::SoundSuspended.load(), 0);
  EXPECT_EQ(Front(kStageX, kStageY), kBlue);  // the stage's own picture again
  pipe.End();
  EXPECT_EQ(PlayOnScene(Make("RED.AVI"), 0, 0, 15), 1);
  EXPECT_EQ(engine::MovieFlags.load(), 0u);
}

// The notices a video posts, as the main window gets them.
constexpr uint32_t kNoticeMsg = 0x7E01;
std::vector<std::pair<intptr_t, intptr_t>>& Notices() {
  static std::vector<std::pair<intptr_t, intptr_t>> v;
  return v;
}
intptr_t NoticeProc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  if (msg == kNoticeMsg) Notices().push_back({w, l});
  return engine::SysWndProc(wnd, msg, w, l);
}

TEST_F(MovieVideoTest, AStreamThatNeverPrerollsIsGivenUpByTheVideosOwnBound) {
  // A pipe that is open for writing and never written: the movie's stream is
  // there, and its first frame never comes.
  const std::string host = dir_.path() + "/DATA/STILL.MPG";
  ASSERT_EQ(mkfifo(host.c_str(), 0600), 0);
  const int writer = open(host.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  Notices().clear();
  plat::WindowProcSet(NoticeProc, NoticeProc);
  const plat::Video v = plat::VideoOpenAsync(kWnd, "Q:\\DATA\\STILL.MPG", {kStageX, kStageY, kW, kH}, kNoticeMsg);
  ASSERT_NE(v, 0);
  // Nobody bounds the wait here but the video itself.
  const auto until = Clock::now() + std::chrono::milliseconds(plat::VIDEO_STATE_WAIT + 15000);
  while (Notices().empty() && Clock::now() < until) {
    plat::MainPump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::vector<std::pair<intptr_t, intptr_t>> want = {{v, plat::VIDEO_MODE_NOT_READY}};
  EXPECT_EQ(Notices(), want);
  // The stream's read ends with its writer; then the video can be closed.
  close(writer);
  plat::VideoClose(v);
  plat::MainPump();
  EXPECT_EQ(Notices(), want);
  plat::WindowProcSet(MainProc, MainProc);
}

TEST_F(MovieVideoTest, TheVideoServiceStartsAtStartUpBesideTheMainThread) {
  // No plug-in: movies take the system video way, whose framework starts
  // when start-up looks for the plug-in, before any movie is asked for.
  EXPECT_EQ(engine::MediaLibLoad(), 0);
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (!plat::VideoServiceStarted() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(plat::VideoServiceStarted());
  EXPECT_EQ(plat::VideoOpenCount(), 0);
  // The first movie plays as before.
  EXPECT_EQ(PlayOnScene(Make("RED.AVI"), 0, 0, 15), 1);
  EXPECT_EQ(engine::MovieFlags.load(), 0u);
}

}  // namespace
}  // namespace enginetest
