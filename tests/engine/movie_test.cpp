// Movie playback over a 64 x 48 stage on the manual clock: finding the file,
// a stand-in plug-in built beside the tests (load, play, volume, end, skip,
// quit, notices, release), the pending background, the sound suspension, and
// the movie messages of the system video way with a file that is no movie
// (movie_video_test.cpp plays real ones).
#include "engine/movie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/background.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/settings.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "engine/wndproc.h"
#include "movie_fixture.h"
#include "restable_fixture.h"

namespace enginetest {
namespace {

struct TestMediaRect {
  int32_t left, top, right, bottom;
};
// The stand-in's record (movie_plugin.cc).
struct TestMediaRecord {
  int32_t initResult;
  int32_t inits, releases;
  int32_t plays;
  char path[512];
  int32_t volume, loop;
  intptr_t handle;
  int32_t pollsLeft;
  int32_t polls;
  int32_t stops;
  int32_t volCalls, lastVol;
  intptr_t notifyW, notifyL;
  int32_t rectSets;
  TestMediaRect rect;
  void (*onPoll)(int32_t poll);
};

// The main window of these tests: movie messages go to the movie's side of
// the window procedure, everything is recorded.
intptr_t MovieProc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  PostedStore().push_back({msg, w, l});
  return engine::MovieMsgProc(wnd, msg, w, l, nullptr);
}

std::function<void(int32_t)> g_onPoll;
void OnPoll(int32_t poll) {
  if (g_onPoll) g_onPoll(poll);
}

class MovieTest : public ObjTest {
 protected:
  void SetUp() override {
    ObjTest::SetUp();
    BackgroundUp();
    ASSERT_NO_FATAL_FAILURE(MovieStateUp());
    ASSERT_TRUE(qztest::WriteFile(dir_.path() + "/DATA/OP.MPG", std::string("movie")));
    g_onPoll = nullptr;
    // No scene thread: the system way's wait serves the main queue itself.
    plat::MainThreadSet();
    plat::WindowProcSet(MovieProc, MovieProc);
    PostedStore().clear();
  }
  void TearDown() override {
    if (rec_) rec_->onPoll = nullptr;
    plat::PluginClose(self_);
    engine::MediaLibRelease();
    MovieStateDown();
    g_onPoll = nullptr;
    ObjTest::TearDown();
  }
  // Puts a stand-in plug-in where start-up looks and loads it.
  int32_t Load(const char* built = QZ_TEST_MEDIA) {
    std::filesystem::copy_file(built, dir_.path() + "/ELKMEDIA.BIN");
    int32_t r = engine::MediaLibLoad();
    self_ = plat::PluginOpen("Q:\\ELKMEDIA.BIN");
    if (self_) {
      auto get = reinterpret_cast<TestMediaRecord* (*)()>(plat::PluginSymbol(self_, "testMediaRecord"));
      rec_ = get ? get() : nullptr;
      if (rec_) rec_->onPoll = OnPoll;
    }
    return r;
  }
  static int32_t Play(const char* file, int32_t skippable = 0, int32_t loop = 0, int32_t volume = 15) {
    return engine::MoviePlay(0, 0, file, skippable, loop, volume);
  }
  // Without the plug-in: whether the file was found (and so tried by the
  // system way, which fails on these files that are no movies).
  static bool FoundAndTried(const char* file) {
    engine::MovieFlags = 0;
    int32_t r = Play(file);
    return r == 0 && engine::MovieFlags.load() == engine::MOVIE_FAILED;
  }
  plat::Plugin* self_ = nullptr;
  TestMediaRecord* rec_ = nullptr;
};

TEST(MovieVolume, BaseTimesCommandVolumeScaledTo255) {
  struct Case {
    uint32_t flags;
    int32_t bgm, movie, volume, want;
  } cases[] = {
      {0, 15, 0, 15, 255},                     // BGM volume without the movie switch
      {engine::SYSF_MOVIEVOL, 15, 5, 15, 85},  // the movie's own volume
      {0, 10, 15, 9, 102},                     // 10 * 9 * 255 / 225
      {0, 15, 15, 40, 255},                    // command volume clamped
      {0, 15, 15, -3, 0},
      {0, 99, 15, 15, 255},  // a base out of range stays in 0..255
  };
  for (const Case& c : cases) {
    engine::SysFlags = c.flags;
    engine::BGMVolume = c.bgm;
    engine::MovieVolume = c.movie;
    EXPECT_EQ(engine::MovieVolumeCalc(c.volume), c.want) << c.bgm << " " << c.movie << " " << c.volume;
  }
  engine::SysRunFlagsReset();
  engine::EnvSettingsReset();
}

TEST_F(MovieTest, WithoutPluginAFileThatIsNoMovieFailsAndThePendingBackgroundIsSet) {
  EXPECT_EQ(engine::MediaLibLoad(), 0);  // no ELKMEDIA.BIN
  engine::PendingBGName = ".rgb1,2,3";
  engine::PendingBGPos = 33;
  // Not found: nothing shown, nothing posted, the background stays pending.
  EXPECT_EQ(Play("NONE.MPG", 1), 0);
  EXPECT_EQ(engine::MovieState.moviePath[0], 0);
  EXPECT_EQ(engine::PendingBGName, ".rgb1,2,3");
  EXPECT_TRUE(PostedStore().empty());
  // Found but no movie: the open fails, the close runs, the result is 0.
  EXPECT_EQ(Play("OP.MPG", 0), 0);
  EXPECT_EQ(engine::MovieFlags.load(), engine::MOVIE_FAILED);
  EXPECT_STREQ(engine::BGName, ".rgb1,2,3");
  EXPECT_EQ(Pixel(0, 0), 0x010203u);
  EXPECT_TRUE(engine::PendingBGName.empty());
  EXPECT_EQ(engine::MovieSoundOff.load(), 0);
  EXPECT_EQ(engine::SoundSuspended.load(), 0);
  EXPECT_EQ(engine::MovieWindow.load(), 0);
  EXPECT_EQ(engine::MovieState.moviePath[0], 0);
  plat::MainPump();
  std::vector<uint32_t> msgs;
  for (const PostedMsg& m : PostedStore()) msgs.push_back(m.msg);
  // The open does not wait for the video: its failure comes as its notice.
  EXPECT_EQ(msgs, (std::vector<uint32_t>{engine::SYSMSG_MOVIE_OPEN, engine::MCIWNDM_NOTIFYMODE,
                                         engine::SYSMSG_MOVIE_CLOSE, plat::WM_PAINT, plat::WM_PAINT}));
  EXPECT_EQ(PostedStore()[0].wParam, 255);  // the volume
}

TEST_F(MovieTest, MovieFolderAndOverlongPaths) {
  ASSERT_TRUE(plat::FolderCreate("Q:\\DATA\\MOV"));
  ASSERT_TRUE(qztest::WriteFile(dir_.path() + "/DATA/MOV/ED.MPG", std::string("movie")));
  EXPECT_FALSE(FoundAndTried("ED.MPG"));
  engine::MovieState.movieFolder = "MOV";
  EXPECT_TRUE(FoundAndTried("ED.MPG"));
  EXPECT_FALSE(FoundAndTried("OP.MPG"));
  // A name whose full path would not fit the path buffer is not found.
  engine::MovieState.movieFolder.clear();
  EXPECT_FALSE(FoundAndTried(std::string(600, 'A').c_str()));
  EXPECT_FALSE(FoundAndTried(""));
  EXPECT_FALSE(FoundAndTried(nullptr));
  EXPECT_TRUE(FoundAndTried("OP.MPG"));
}

TEST_F(MovieTest, PluginPlaysWithSoundSuspendedAndTheBackgroundSetAtStart) {
  ASSERT_EQ(Load(), 1);
  ASSERT_NE(rec_, nullptr);
  EXPECT_EQ(rec_->inits, 1);
  EXPECT_NE(engine::elkMediaRectSet.load(), nullptr);
  engine::PendingBGName = ".rgb9,8,7";
  engine::PendingBGPos = 33;
  engine::BGMVolume = 10;
  rec_->pollsLeft = 4;
  int32_t seenOff = 0, seenSuspended = 0, seenBG = 0;
  intptr_t seenHandle = 0;
  g_onPoll = [&](int32_t) {
    seenOff += engine::MovieSoundOff.load();
    seenSuspended += engine::SoundSuspended.load();
    seenBG += std::strcmp(engine::BGName, ".rgb9,8,7") == 0;
    seenHandle = engine::MediaPlayHandle.load();
  };
  uint32_t start = plat::TickCount();
  EXPECT_EQ(Play("OP.MPG", 0, 1, 9), 1);
  EXPECT_EQ(rec_->plays, 1);
  EXPECT_EQ(std::string(rec_->path), "Q:\\DATA\\OP.MPG");
  EXPECT_EQ(rec_->volume, 102);
  EXPECT_EQ(rec_->loop, 1);
  EXPECT_EQ(rec_->polls, 5);
  EXPECT_EQ(seenOff, 5);
  EXPECT_EQ(seenSuspended, 5);
  EXPECT_EQ(seenBG, 5);
  EXPECT_EQ(seenHandle, rec_->handle);
  EXPECT_EQ(plat::TickCount() - start, 4u * 2 * engine::MOVIE_POLL_SLEEP);
  EXPECT_EQ(rec_->stops, 0);
  EXPECT_EQ(rec_->volCalls, 0);
  // After the end: sound back, nothing playing.
  EXPECT_EQ(engine::MovieSoundOff.load(), 0);
  EXPECT_EQ(engine::SoundSuspended.load(), 0);
  EXPECT_EQ(engine::MediaPlayHandle.load(), 0);
  EXPECT_EQ(engine::MovieState.moviePath[0], 0);
  EXPECT_TRUE(engine::PendingBGName.empty());
  EXPECT_FALSE(plat::MutexOwned(engine::SoundMutex.load()));  // every take was given back
  // Loop 0 and any other value both pass 0.
  rec_->pollsLeft = 0;
  EXPECT_EQ(Play("OP.MPG", 0, 2), 1);
  EXPECT_EQ(rec_->loop, 0);
  // Release: the plug-in hears it, the entries go.
  engine::MediaLibRelease();
  EXPECT_EQ(rec_->releases, 1);
  EXPECT_EQ(engine::elkMediaPlay.load(), nullptr);
  EXPECT_EQ(engine::MediaLib.load(), nullptr);
}

TEST_F(MovieTest, VolumeChangesReachThePlayingMovie) {
  ASSERT_EQ(Load(), 1);
  rec_->pollsLeft = 5;
  g_onPoll = [](int32_t poll) {
    if (poll == 2) engine::BGMVolume = 5;
    if (poll == 4) engine::SysFlags = engine::SYSF_MOVIEVOL;  // MovieVolume 15
  };
  EXPECT_EQ(Play("OP.MPG"), 1);
  EXPECT_EQ(rec_->volume, 255);
  EXPECT_EQ(rec_->volCalls, 2);
  EXPECT_EQ(rec_->lastVol, 255);
}

TEST_F(MovieTest, ClickEndsOnlyASkippableMovie) {
  ASSERT_EQ(Load(), 1);
  engine::InputSkipEnable = 1;
  g_onPoll = [](int32_t poll) {
    if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);
  };
  rec_->pollsLeft = 10;
  EXPECT_EQ(Play("OP.MPG", 1), 1);
  EXPECT_EQ(rec_->stops, 1);
  EXPECT_EQ(rec_->polls, 4);
  EXPECT_EQ(engine::LClickFlag.load(), 0);
  EXPECT_EQ(engine::SoundSuspended.load(), 0);
  // Unskippable: the click is only recorded.
  rec_->polls = 0;
  rec_->pollsLeft = 10;
  EXPECT_EQ(Play("OP.MPG", 0), 1);
  EXPECT_EQ(rec_->stops, 1);
  EXPECT_EQ(rec_->polls, 11);
  EXPECT_EQ(engine::LClickFlag.load(), 1);
}

TEST_F(MovieTest, SkipModeSkipsASkippableMovieButShowsItsBackground) {
  ASSERT_EQ(Load(), 1);
  engine::InputSkipEnable = 1;
  engine::SysSkipEnable = 1;
  engine::SysSkipOn = 1;
  engine::PendingBGName = ".rgb4,5,6";
  engine::PendingBGPos = 33;
  EXPECT_EQ(Play("OP.MPG", 1), 1);
  EXPECT_EQ(rec_->plays, 0);
  EXPECT_STREQ(engine::BGName, ".rgb4,5,6");
  EXPECT_EQ(Pixel(10, 10), 0x040506u);
  EXPECT_TRUE(engine::PendingBGName.empty());
  EXPECT_EQ(engine::MovieSoundOff.load(), 0);
  // Not skippable: it plays.
  EXPECT_EQ(Play("OP.MPG", 0), 1);
  EXPECT_EQ(rec_->plays, 1);
}

TEST_F(MovieTest, QuitStopsTheMovieAndLeavesTheSoundSuspended) {
  ASSERT_EQ(Load(), 1);
  rec_->pollsLeft = 10;
  g_onPoll = [](int32_t poll) {
    if (poll == 2) engine::SysQuitFlag = 1;
  };
  EXPECT_EQ(Play("OP.MPG"), 1);
  EXPECT_EQ(rec_->stops, 1);
  EXPECT_EQ(rec_->polls, 2);
  EXPECT_EQ(engine::MovieSoundOff.load(), 1);
  EXPECT_EQ(engine::SoundSuspended.load(), 1);
  EXPECT_EQ(engine::MediaPlayHandle.load(), 0);
  // An abort also stops it, but the sound comes back.
  engine::SysQuitFlag = 0;
  engine::MovieSoundOff = 0;
  rec_->pollsLeft = 10;
  g_onPoll = [](int32_t poll) {
    if (poll == 1) engine::SysAbortFlag = 1;
  };
  rec_->polls = 0;
  EXPECT_EQ(Play("OP.MPG"), 1);
  EXPECT_EQ(rec_->stops, 2);
  EXPECT_EQ(engine::MovieSoundOff.load(), 0);
  EXPECT_EQ(engine::SoundSuspended.load(), 0);
}

TEST_F(MovieTest, NoticesAndStageRectGoToThePlugin) {
  int32_t handled = 0;
  // Without the plug-in the notice answers 0.
  EXPECT_EQ(engine::MovieMsgProc(0, engine::SYSMSG_MEDIA_NOTIFY, 1, 2, &handled), 0);
  EXPECT_EQ(handled, 1);
  ASSERT_EQ(Load(), 1);
  handled = 0;
  EXPECT_EQ(engine::MovieMsgProc(0, engine::SYSMSG_MEDIA_NOTIFY, 5, 6, &handled), 77);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(rec_->notifyW, 5);
  EXPECT_EQ(rec_->notifyL, 6);
  // WM_SIZE: only while a movie plays, and left to the default.
  handled = 0;
  engine::MovieMsgProc(0, plat::WM_SIZE, 0, 0, &handled);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(rec_->rectSets, 0);
  engine::ScrollX = 3;
  engine::ScrollY = 4;
  engine::MenuOffset = 20;
  rec_->pollsLeft = 1;
  g_onPoll = [](int32_t poll) {
    if (poll == 1) engine::MovieMsgProc(0, plat::WM_SIZE, 0, 0, nullptr);
  };
  EXPECT_EQ(Play("OP.MPG"), 1);
  EXPECT_EQ(rec_->rectSets, 1);
  EXPECT_EQ(rec_->rect.left, -3);
  EXPECT_EQ(rec_->rect.top, -24);
  EXPECT_EQ(rec_->rect.right, kW - 3);
  EXPECT_EQ(rec_->rect.bottom, kH - 24);
}

TEST_F(MovieTest, PluginLackingAnExportOrNotReadyIsNotUsed) {
  EXPECT_EQ(Load(QZ_TEST_MEDIA_PARTIAL), 0);
  EXPECT_EQ(engine::MediaLib.load(), nullptr);
  EXPECT_EQ(engine::elkMediaInit.load(), nullptr);
  ASSERT_NE(rec_, nullptr);
  EXPECT_EQ(rec_->inits, 0);             // looked up first, never called
  EXPECT_TRUE(FoundAndTried("OP.MPG"));  // the system way
  EXPECT_EQ(rec_->plays, 0);
}

TEST_F(MovieTest, PluginNotReadyIsUnloaded) {
  ASSERT_EQ(Load(), 1);
  engine::MediaLibRelease();
  rec_->initResult = 2;
  EXPECT_EQ(engine::MediaLibLoad(), 0);
  EXPECT_EQ(rec_->inits, 2);
  EXPECT_EQ(engine::MediaLib.load(), nullptr);
  EXPECT_EQ(engine::elkMediaPlay.load(), nullptr);
  EXPECT_EQ(engine::elkMediaInit.load(), nullptr);
  EXPECT_TRUE(FoundAndTried("OP.MPG"));  // the system way
  EXPECT_EQ(rec_->plays, 0);
}

TEST_F(MovieTest, MovieWindowMessagesFailWithoutAWindowAndResumeTheSound) {
  engine::MovieInstall();
  EXPECT_EQ(engine::MovieMsgHook.load(), &engine::MovieMsgProc);
  EXPECT_EQ(engine::MediaLibLoadHook.load(), &engine::MediaLibLoad);
  EXPECT_EQ(engine::MediaLibReleaseHook.load(), &engine::MediaLibRelease);
  engine::EngineHooksReset();

  engine::MovieFlags = engine::MOVIE_PLAYING | engine::MOVIE_LOOP;
  Posted();
  int32_t handled = 0;
  // The open frees the request it was handed; one without a path fails.
  auto* request = new engine::MovieOpenRequest{"", ".rgb1,1,1", 33, engine::MovieGeneration.load()};
  EXPECT_EQ(engine::MovieMsgProc(0, engine::SYSMSG_MOVIE_OPEN, 15, reinterpret_cast<intptr_t>(request), &handled), 1);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(engine::MovieSoundOff.load(), 1);
  EXPECT_EQ(engine::SoundSuspended.load(), 1);
  EXPECT_STREQ(engine::BGName, ".rgb1,1,1");
  EXPECT_TRUE(engine::MovieFlags.load() & engine::MOVIE_FAILED);
  std::vector<PostedMsg> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].msg, engine::SYSMSG_MOVIE_CLOSE);
  EXPECT_EQ(posted[0].wParam, static_cast<intptr_t>(engine::MovieGeneration.load()));
  EXPECT_EQ(engine::MovieMsgProc(0, engine::SYSMSG_MOVIE_CLOSE, posted[0].wParam, 0, &handled), 1);
  EXPECT_EQ(engine::MovieFlags.load(), engine::MOVIE_FAILED);
  EXPECT_EQ(engine::MovieSoundOff.load(), 0);
  EXPECT_EQ(engine::SoundSuspended.load(), 0);
  EXPECT_EQ(engine::MovieMsgProc(0, engine::SYSMSG_MOVIE_VOLUME, 9, 0, &handled), 1);
  // Mode notices from no movie window are left to the default.
  handled = 0;
  EXPECT_EQ(engine::MovieMsgProc(0, engine::MCIWNDM_NOTIFYMODE, 0, 525, &handled), 0);
  EXPECT_EQ(handled, 0);
}

TEST_F(MovieTest, ACloseLeftOverFromTheLastMovieLeavesTheNextOnePlaying) {
  // The first movie asked for its close twice (its skip, then its end); the
  // second movie's wait has begun when the late one comes.
  const uint32_t first = engine::MovieGeneration.fetch_add(1) + 1;
  const uint32_t second = engine::MovieGeneration.fetch_add(1) + 1;
  engine::MovieFlags = engine::MOVIE_PLAYING;
  engine::MovieSoundOff = 1;
  int32_t handled = 0;
  EXPECT_EQ(engine::MovieMsgProc(0, engine::SYSMSG_MOVIE_CLOSE, first, 0, &handled), 1);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(engine::MovieFlags.load(), engine::MOVIE_PLAYING);
  EXPECT_EQ(engine::MovieSoundOff.load(), 1);
  // Its own close ends it.
  EXPECT_EQ(engine::MovieMsgProc(0, engine::SYSMSG_MOVIE_CLOSE, second, 0, &handled), 1);
  EXPECT_EQ(engine::MovieFlags.load(), 0u);
  EXPECT_EQ(engine::MovieSoundOff.load(), 0);
}

TEST_F(MovieTest, TheNextMovieIsWaitedForToItsOwnEndPastALateCloseOfTheLast) {
  EXPECT_EQ(engine::MediaLibLoad(), 0);  // the system way
  EXPECT_EQ(Play("OP.MPG"), 0);          // no movie: opened, failed, closed
  plat::MainPump();
  // A late close of that movie is queued before the next one's open.
  ASSERT_TRUE(plat::PostMainMessage(engine::SYSMSG_MOVIE_CLOSE, engine::MovieGeneration.load(), 0));
  engine::MovieFlags = 0;
  // The wait lasts until the second movie's own failure closes it: a run
  // that went on earlier would play under the movie with the sound off.
  EXPECT_EQ(Play("OP.MPG"), 0);
  EXPECT_EQ(engine::MovieFlags.load(), engine::MOVIE_FAILED);
  EXPECT_EQ(engine::MovieWindow.load(), 0);
  EXPECT_EQ(engine::MovieSoundOff.load(), 0);
  EXPECT_EQ(engine::SoundSuspended.load(), 0);
}

}  // namespace
}  // namespace enginetest
