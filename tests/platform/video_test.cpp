// The video service on the headless back end, with movies made by
// gst-launch-1.0: frames reach the front buffer at the video's place and
// nowhere else, the end is posted, a replay plays again, closing stops the
// drawing and the notices at once, files that are no movies fail, and a file
// that does not answer holds none of the calls.
#include "platform/video.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/canvas.h"
#include "platform/canvas_headless.h"
#include "platform/file.h"
#include "support/canvas_read.h"
#include "support/movie.h"
#include "support/testutil.h"

namespace plat {
namespace {

constexpr Hwnd kWnd = 0x5150;
constexpr uint32_t kNotify = WM_USER + 77;
constexpr int kW = 80, kH = 60;
constexpr uint32_t kStageColour = 0x102030;  // 0x00RRGGBB
const VideoPlace kPlace{10, 6, 40, 30};

struct Notice {
  intptr_t video, mode;
};
std::vector<Notice> g_notices;
intptr_t RecordProc(Hwnd, uint32_t msg, intptr_t w, intptr_t l) {
  if (msg == kNotify) g_notices.push_back({w, l});
  return 0;
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = qztest::MovieToolsMissing();
    if (!missing.empty()) GTEST_SKIP() << "movie tools missing: " << missing;
    MainReset();
    MainThreadSet();
    WindowProcSet(RecordProc, RecordProc);
    g_notices.clear();
    DriveSet('M', dir_.path());
    ASSERT_TRUE(CanvasResize(kWnd, kW, kH));
    ASSERT_TRUE(CanvasFill(kWnd, kStageColour));
    headless::CanvasRecordsClear();
  }
  void TearDown() override {
    VideoStallWaitSet(0);
    CanvasRemove(kWnd);
    MainReset();
  }
  std::string Make(const char* name, const qztest::MovieLook& look = {}) {
    EXPECT_TRUE(qztest::MovieMake(dir_.File(name), look)) << name;
    return std::string("M:\\") + name;
  }
  // Serves the queue until n notices came (real time, at most 10 s).
  static bool WaitNotices(size_t n) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_notices.size() < n && std::chrono::steady_clock::now() < until) {
      MainPump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return g_notices.size() >= n;
  }
  static uint32_t Pixel(int x, int y) { return qztest::CanvasPixel(kWnd, x, y); }
  static bool Reddish(uint32_t c) { return (c >> 16 & 255) > 200 && (c >> 8 & 255) < 60 && (c & 255) < 60; }
  qztest::TempDir dir_;
};

TEST_F(VideoTest, FramesReachThePlaceOnlyAndTheEndIsPosted) {
  std::string path = Make("RED.AVI");
  Video v = VideoOpen(kWnd, path, kPlace, kNotify);
  ASSERT_NE(v, 0) << VideoLastError();
  EXPECT_EQ(VideoOpenCount(), 1);
  // Opening only prerolls: nothing drawn, nothing posted.
  EXPECT_EQ(headless::CanvasPresentCount(), 0u);
  ASSERT_TRUE(VideoPlayFrom(v, 0));
  ASSERT_TRUE(WaitNotices(1));
  EXPECT_EQ(g_notices[0].video, v);
  EXPECT_EQ(g_notices[0].mode, VIDEO_MODE_STOP);
  int32_t w = 0, h = 0;
  uint64_t frames = 0;
  ASSERT_TRUE(VideoInfo(v, &w, &h, &frames));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
  EXPECT_EQ(frames, 5u);
  // Every presentation covers exactly the place.
  for (const headless::CanvasPresentRecord& r : headless::CanvasPresents())
    EXPECT_EQ(r.rect, (CanvasRect{10, 6, 50, 36}));
  EXPECT_EQ(headless::CanvasPresentCount(), 5u);
  for (auto [x, y] : {std::pair{10, 6}, {49, 35}, {30, 20}})
    EXPECT_TRUE(Reddish(Pixel(x, y))) << std::hex << Pixel(x, y);
  for (auto [x, y] : {std::pair{9, 6}, {50, 20}, {30, 5}, {30, 36}, {0, 0}}) EXPECT_EQ(Pixel(x, y), kStageColour);
  // Played again from its start: five frames more, a second end. On a
  // loaded machine the end notice once came before the replay's frames, so
  // the frames are waited for on their own.
  ASSERT_TRUE(VideoPlayFrom(v, 0));
  ASSERT_TRUE(WaitNotices(2));
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
    MainPump();
    ASSERT_TRUE(VideoInfo(v, nullptr, nullptr, &frames));
    if (frames >= 10u || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(frames, 10u);
  ASSERT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(g_notices[1].video, v);
  EXPECT_EQ(g_notices[1].mode, VIDEO_MODE_STOP);
  VideoClose(v);
  EXPECT_EQ(VideoOpenCount(), 0);
  EXPECT_FALSE(VideoInfo(v, nullptr, nullptr, nullptr));
  EXPECT_FALSE(VideoPlayFrom(v, 0));
  EXPECT_EQ(VideoLastError(), VIDEO_ERR_HANDLE);
  VideoClose(v);  // twice: ignored
}

TEST_F(VideoTest, CloseWhilePlayingStopsDrawingAndNotices) {
  qztest::MovieLook look;
  look.frames = 250;  // ten seconds
  look.pattern = "smpte";
  std::string path = Make("LONG.AVI", look);
  Video v = VideoOpen(kWnd, path, kPlace, kNotify);
  ASSERT_NE(v, 0);
  ASSERT_TRUE(VideoPlayFrom(v, 0));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (headless::CanvasPresentCount() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(headless::CanvasPresentCount(), 2u);
  auto start = std::chrono::steady_clock::now();
  VideoClose(v);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  uint64_t drawn = headless::CanvasPresentCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  MainPump();
  EXPECT_EQ(headless::CanvasPresentCount(), drawn);
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(VideoTest, VolumePlaceAndRedraw) {
  std::string path = Make("BLUE.AVI", {"blue", 3});
  Video v = VideoOpen(kWnd, path, kPlace, kNotify);
  ASSERT_NE(v, 0);
  EXPECT_EQ(VideoVolumeGet(v), 1000);
  for (auto [set, want] : {std::pair{400, 400}, {1500, 1000}, {-5, 0}}) {
    EXPECT_TRUE(VideoVolumeSet(v, set));
    EXPECT_EQ(VideoVolumeGet(v), want);
  }
  EXPECT_FALSE(VideoRedraw(v));  // no frame shown yet
  ASSERT_TRUE(VideoPlayFrom(v, 0));
  ASSERT_TRUE(WaitNotices(1));
  // The movie's place is kept for it: a fill of the window leaves it alone.
  ASSERT_TRUE(CanvasFill(kWnd, kStageColour));
  EXPECT_GT(Pixel(20, 20) & 255, 200u);
  // The last frame again at a new place, which is kept from then on; the old
  // place is left as it is, and kept no more.
  ASSERT_TRUE(VideoPlaceSet(v, {0, 0, 8, 8}));
  uint32_t c = Pixel(4, 4);
  EXPECT_GT(c & 255, 200u) << std::hex << c;
  EXPECT_GT(Pixel(20, 20) & 255, 200u);
  ASSERT_TRUE(CanvasFill(kWnd, kStageColour));
  EXPECT_EQ(Pixel(20, 20), kStageColour);
  EXPECT_GT(Pixel(7, 7) & 255, 200u);
  EXPECT_TRUE(VideoRedraw(v));
  EXPECT_GT(Pixel(7, 7) & 255, 200u);
  EXPECT_TRUE(VideoStop(v));
  VideoClose(v);
  // Closed, its place is the window's again.
  ASSERT_TRUE(CanvasFill(kWnd, kStageColour));
  EXPECT_EQ(Pixel(4, 4), kStageColour);
  EXPECT_EQ(VideoVolumeGet(v), -1);
  EXPECT_FALSE(VideoVolumeSet(v, 5));
  EXPECT_FALSE(VideoPlaceSet(v, {}));
  EXPECT_FALSE(VideoStop(v));
}

TEST_F(VideoTest, FilesThatAreNoMoviesFailAtOnce) {
  std::string good = Make("GOOD.AVI");
  std::vector<uint8_t> bytes = qztest::ReadFile(dir_.File("GOOD.AVI"));
  ASSERT_GT(bytes.size(), 400u);
  ASSERT_TRUE(qztest::WriteFile(dir_.File("CUT.AVI"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 400)));
  std::vector<uint8_t> junk = {'R', 'I', 'F', 'F'};
  for (int i = 0; i < 3000; ++i) junk.push_back(static_cast<uint8_t>(i * 7919 >> 3));
  ASSERT_TRUE(qztest::WriteFile(dir_.File("JUNK.AVI"), junk));
  ASSERT_TRUE(qztest::WriteFile(dir_.File("EMPTY.AVI"), std::string()));
  ASSERT_TRUE(FolderCreate("M:\\DIR.AVI"));
  // A cut header is sometimes refused at once and sometimes waited for
  // until the preroll gives up: both within the bound.
  struct Case {
    const char* path;
    int32_t error, orError;
  } cases[] = {
      {"M:\\NONE.AVI", VIDEO_ERR_NOFILE, VIDEO_ERR_NOFILE},
      {"M:\\DIR.AVI", VIDEO_ERR_NOFILE, VIDEO_ERR_NOFILE},
      {"", VIDEO_ERR_NOFILE, VIDEO_ERR_NOFILE},
      {"M:\\CUT.AVI", VIDEO_ERR_OPEN, VIDEO_ERR_TIMEOUT},
      {"M:\\JUNK.AVI", VIDEO_ERR_OPEN, VIDEO_ERR_OPEN},
      {"M:\\EMPTY.AVI", VIDEO_ERR_OPEN, VIDEO_ERR_OPEN},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VideoOpen(kWnd, c.path, kPlace, kNotify), 0) << c.path;
    int32_t err = VideoLastError();
    EXPECT_TRUE(err == c.error || err == c.orError) << c.path << " " << err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(VIDEO_STATE_WAIT + 1000)) << c.path;
  }
  EXPECT_EQ(VideoOpenCount(), 0);
  MainPump();
  EXPECT_TRUE(g_notices.empty());
  EXPECT_EQ(headless::CanvasPresentCount(), 0u);
  // The good one still opens (case of the name does not matter).
  Video v = VideoOpen(kWnd, "m:\\good.avi", kPlace, kNotify);
  EXPECT_NE(v, 0);
  VideoClose(v);
}

// The video's lines on stderr carry the program's name, as every line does.
TEST_F(VideoTest, TheVideosLinesOnStderrCarryTheProgramsName) {
  std::vector<uint8_t> junk = {'R', 'I', 'F', 'F'};
  for (int i = 0; i < 3000; ++i) junk.push_back(static_cast<uint8_t>(i * 7919 >> 3));
  ASSERT_TRUE(qztest::WriteFile(dir_.File("NAMED.AVI"), junk));
  testing::internal::CaptureStderr();
  const Video v = VideoOpen(kWnd, "M:\\NAMED.AVI", kPlace, kNotify);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(v, 0);
  const size_t at = err.find("video ");
  ASSERT_NE(at, std::string::npos) << "the refusal was not said: " << err;
  EXPECT_EQ(err.rfind("coralqz: ", at), at - 9) << err;
}

TEST_F(VideoTest, AMovieStillPlayingAtExitEndsTheProcessCleanly) {
  qztest::MovieLook look;
  look.frames = 250;
  std::string path = Make("LONG.AVI", look);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Video v = VideoOpen(kWnd, path, kPlace, kNotify);
        if (v == 0 || !VideoPlayFrom(v, 0)) std::_Exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A pipe as a movie file that does not answer, as a disc with a bad sector
// or a share whose server went away: nobody writes it, so a reader's open
// waits for a writer, or, with a writer that holds it and never writes, the
// reader's read waits for data. End lets every waiting open and read return.
class StalledFile {
 public:
  StalledFile(const std::string& host, bool writer) : host_(host) {
    ok_ = mkfifo(host.c_str(), 0600) == 0;
    if (ok_ && writer) fd_ = open(host.c_str(), O_RDWR | O_NONBLOCK);
    ok_ = ok_ && (!writer || fd_ >= 0);
  }
  ~StalledFile() { End(); }
  bool ok() const { return ok_; }
  // A writer that comes and goes: an open that waits returns, reads see the
  // end of the file, and the name is gone, so no open waits again.
  void End() {
    if (!ok_) return;
    const int fd = fd_ >= 0 ? fd_ : open(host_.c_str(), O_RDWR | O_NONBLOCK);
    unlink(host_.c_str());
    if (fd >= 0) close(fd);
    fd_ = -1;
    ok_ = false;
  }

 private:
  std::string host_;
  int fd_ = -1;
  bool ok_ = false;
};

// Whether a thread of this process is in a read of one of its descriptors
// of `host`, as the kernel tells it in each thread's current system call.
bool ReadWaitsOn(const std::string& host) {
  std::error_code ec;
  std::vector<unsigned long> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec))
    if (std::filesystem::read_symlink(e.path(), ec) == host) fds.push_back(std::stoul(e.path().filename().string()));
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(t.path() / "syscall");
    long nr = -1;
    std::string fd;
    if (!(in >> nr >> fd) || (nr != SYS_read && nr != SYS_pread64)) continue;  // "running" when not in a call
    if (std::find(fds.begin(), fds.end(), std::stoul(fd, nullptr, 16)) != fds.end()) return true;
  }
  return false;
}

// The calls are made on a thread of their own, so a call that stalls makes
// the case fail (and the file's end lets it return) instead of holding the
// test: the open returns at once (the synchronous one at its bound), the
// preroll gives up at its bound, the close returns within its own with the
// place given back, and once the file answers the video's thread frees what
// the close left to it.
TEST_F(VideoTest, AFileThatDoesNotAnswerHoldsNoCall) {
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;
  struct Case {
    const char* name;
    bool writer;  // false: the open waits; true: the read waits
    bool sync;
  } cases[] = {{"OPEN.AVI", false, false}, {"READ.AVI", true, false}, {"SYNC.AVI", true, true}};
  // The framework starts once a process, at its first open (seconds on a
  // loaded machine), and loads its readers at the first movie: both done
  // before the calls the cases time.
  VideoServiceStart();
  for (const auto until = Clock::now() + std::chrono::seconds(60); !VideoServiceStarted() && Clock::now() < until;)
    std::this_thread::sleep_for(Ms(5));
  ASSERT_TRUE(VideoServiceStarted()) << "the video framework did not start within 60 s";
  {
    const Video warm = VideoOpen(kWnd, Make("WARM.AVI"), kPlace, kNotify);
    ASSERT_NE(warm, 0) << VideoLastError();
    VideoClose(warm);
    MainPump();
    g_notices.clear();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_notices.clear();
    StalledFile file(dir_.File(c.name), c.writer);
    ASSERT_TRUE(file.ok());
    std::atomic<int> stage{0};  // 1 opened, 2 closed
    std::atomic<bool> failSeen{false}, giveUp{false};
    std::atomic<Video> v{0};
    std::atomic<int32_t> err{0};
    std::atomic<int64_t> openMs{-1}, closeMs{-1};
    const std::string path = std::string("M:\\") + c.name;
    std::thread driver([&] {
      auto t = Clock::now();
      v = c.sync ? VideoOpen(kWnd, path, kPlace, kNotify) : VideoOpenAsync(kWnd, path, kPlace, kNotify);
      err = VideoLastError();
      openMs = std::chrono::duration_cast<Ms>(Clock::now() - t).count();
      stage = 1;
      if (!c.sync) {
        while (!failSeen && !giveUp) std::this_thread::sleep_for(Ms(2));
        t = Clock::now();
        VideoClose(v);
        closeMs = std::chrono::duration_cast<Ms>(Clock::now() - t).count();
      }
      stage = 2;
    });
    // This thread is the main window's: it serves the notices meanwhile.
    const auto until = Clock::now() + Ms(VIDEO_STATE_WAIT + 3000);
    while (stage < 2 && Clock::now() < until) {
      MainPump();
      if (!g_notices.empty()) failSeen = true;
      std::this_thread::sleep_for(Ms(2));
    }
    const int reached = stage;
    giveUp = true;
    file.End();
    driver.join();
    ASSERT_EQ(reached, 2) << "a call was held: the open took " << openMs << " ms, the close " << closeMs << " ms";
    if (c.sync) {
      EXPECT_EQ(v, 0);
      EXPECT_EQ(err, VIDEO_ERR_TIMEOUT);
      EXPECT_LT(openMs, VIDEO_STATE_WAIT + 1000);
    } else {
      ASSERT_NE(v, 0) << err;
      EXPECT_LT(openMs, 1000);
      EXPECT_LT(closeMs, VIDEO_CLOSE_WAIT + 400);
      const std::vector<std::pair<intptr_t, intptr_t>> want = {{v, VIDEO_MODE_NOT_READY}};
      std::vector<std::pair<intptr_t, intptr_t>> seen;
      MainPump();
      for (const Notice& n : g_notices) seen.push_back({n.video, n.mode});
      EXPECT_EQ(seen, want);
    }
    EXPECT_EQ(VideoOpenCount(), 0);
    ASSERT_TRUE(CanvasFill(kWnd, kStageColour));
    EXPECT_EQ(Pixel(kPlace.x + 1, kPlace.y + 1), kStageColour) << "the place is still kept";
    // The file has answered: the pipeline left to the video's thread goes.
    const auto freedBy = Clock::now() + std::chrono::seconds(10);
    while (VideoUnfreedCount() > 0 && Clock::now() < freedBy) std::this_thread::sleep_for(Ms(5));
    EXPECT_EQ(VideoUnfreedCount(), 0);
  }
}

// At exit a pipeline whose file still does not answer is abandoned, said on
// stderr, and the process ends as it should.
TEST_F(VideoTest, AVideoWhoseFileDoesNotAnswerIsAbandonedAtExit) {
  const std::string host = dir_.File("HELD.AVI");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(30);  // an exit that waits for the file ends by the alarm
        StalledFile file(host, true);
        if (!file.ok()) std::_Exit(3);
        Video v = VideoOpenAsync(kWnd, "M:\\HELD.AVI", kPlace, kNotify);
        if (v == 0) std::_Exit(4);
        // A streaming thread waits in its read of the pipe. Its open is not
        // enough: a pipeline closed before the first read is freed at once.
        // Exit status 5: no read began within 20 s.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ReadWaitsOn(host)) {
          if (std::chrono::steady_clock::now() >= until) std::_Exit(5);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "video [0-9]+: abandoned at exit: its file does not answer");
}

// The stall bound of these tests, short so a stall shows soon, long enough
// that a loaded machine's late frames are not taken for one.
constexpr uint32_t kStall = 1000;

// A movie whose file stops answering after its start (a share whose server
// went away) plays what came; when nothing new has come for the stall bound
// it fails as stalled, and once its file answers it is freed.
TEST_F(VideoTest, AMovieWhoseFileStallsAfterItsStartFailsAtTheStallBound) {
  using Clock = std::chrono::steady_clock;
  VideoStallWaitSet(kStall);
  qztest::MovieLook look;
  look.frames = 250;  // ten seconds
  look.pattern = "smpte";
  Make("LONG.AVI", look);
  std::vector<uint8_t> bytes = qztest::ReadFile(dir_.File("LONG.AVI"));
  bytes.resize(bytes.size() / 5);  // about its first two seconds
  qztest::MoviePipe pipe(dir_.File("STALL.AVI"), bytes);
  ASSERT_TRUE(pipe.ok());
  const Video v = VideoOpenAsync(kWnd, "M:\\STALL.AVI", kPlace, kNotify);
  ASSERT_NE(v, 0) << VideoLastError();
  // Served as the engine serves it: prerolled, it is started. The last
  // frame came after the last look that did not see it yet (a pump held
  // back by a loaded machine sees it late, never early); the failure is
  // seen late too: their gap as measured is never shorter than it was.
  uint64_t frames = 0;
  Clock::time_point lastFrame{}, failedAt{}, lookedBefore = Clock::now();
  size_t served = 0;
  for (const auto until = Clock::now() + std::chrono::seconds(30); failedAt == Clock::time_point{};) {
    ASSERT_LT(Clock::now(), until) << "no failure; " << g_notices.size() << " notices, " << frames << " frames";
    MainPump();
    uint64_t now = 0;
    const Clock::time_point looked = Clock::now();
    ASSERT_TRUE(VideoInfo(v, nullptr, nullptr, &now));
    if (now != frames) {
      frames = now;
      lastFrame = lookedBefore;
    }
    lookedBefore = looked;
    for (; served < g_notices.size(); ++served) {
      if (g_notices[served].mode == VIDEO_MODE_PAUSE) {
        EXPECT_TRUE(VideoPlayFromAsync(v, 0));
      }
      if (g_notices[served].mode == VIDEO_MODE_NOT_READY) failedAt = Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<std::pair<intptr_t, intptr_t>> seen;
  for (const Notice& n : g_notices) seen.push_back({n.video, n.mode});
  const std::vector<std::pair<intptr_t, intptr_t>> want = {
      {v, VIDEO_MODE_PAUSE}, {v, VIDEO_MODE_PLAY}, {v, VIDEO_MODE_NOT_READY}};
  EXPECT_EQ(seen, want);
  EXPECT_GT(frames, 1u) << "it did not play what came";
  EXPECT_LT(frames, 250u);
  // Not before the bound had passed since the last frame (the sound may
  // have gone on a little longer).
  EXPECT_GE(failedAt - lastFrame, std::chrono::milliseconds(kStall * 3 / 4));
  pipe.End();
  VideoClose(v);
  EXPECT_EQ(VideoOpenCount(), 0);
  const auto freedBy = Clock::now() + std::chrono::seconds(10);
  while (VideoUnfreedCount() > 0 && Clock::now() < freedBy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(VideoUnfreedCount(), 0);
}

// Nothing new coming is no stall when the movie is paused, stands at its
// end, or shows one frame that lasts longer than the bound.
TEST_F(VideoTest, APausedOrEndedMovieOrALastingFrameIsNoStall) {
  using Clock = std::chrono::steady_clock;
  constexpr uint32_t kShort = 400;
  VideoStallWaitSet(kShort);
  // Serves the queue for three bounds: no notice may come.
  auto quiet = [] {
    for (const auto until = Clock::now() + std::chrono::milliseconds(3 * kShort); Clock::now() < until;) {
      MainPump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  qztest::MovieLook still;
  still.frames = 2;
  still.fps = 1;  // each frame stands for a second, more than twice the bound
  still.audio = false;
  const Video a = VideoOpen(kWnd, Make("STILL.AVI", still), kPlace, kNotify);
  ASSERT_NE(a, 0) << VideoLastError();
  ASSERT_TRUE(VideoPlayFrom(a, 0));
  ASSERT_TRUE(WaitNotices(1));
  quiet();  // at its end
  ASSERT_EQ(g_notices.size(), 1u) << g_notices.back().mode;
  EXPECT_EQ(g_notices[0].mode, VIDEO_MODE_STOP);
  uint64_t frames = 0;
  EXPECT_TRUE(VideoInfo(a, nullptr, nullptr, &frames));
  EXPECT_EQ(frames, 2u);
  VideoClose(a);

  g_notices.clear();
  qztest::MovieLook look;
  look.frames = 50;
  look.pattern = "smpte";
  const Video b = VideoOpen(kWnd, Make("PAUSE.AVI", look), kPlace, kNotify);
  ASSERT_NE(b, 0) << VideoLastError();
  ASSERT_TRUE(VideoPlayFrom(b, 0));
  for (const auto until = Clock::now() + std::chrono::seconds(10); frames < 2 && Clock::now() < until;) {
    MainPump();
    ASSERT_TRUE(VideoInfo(b, nullptr, nullptr, &frames));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(frames, 2u);
  ASSERT_TRUE(VideoStop(b));
  quiet();
  EXPECT_TRUE(g_notices.empty()) << g_notices.front().mode;
  // Played on from near its end, it ends as it should (the product's stall
  // bound again: the seek may take longer than the short one under load).
  VideoStallWaitSet(0);
  ASSERT_TRUE(VideoPlayFrom(b, 1500));
  ASSERT_TRUE(WaitNotices(1));
  MainPump();
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].mode, VIDEO_MODE_STOP);
  VideoClose(b);
}

// The pipeline's report of reaching playing, handed over only after the end
// (its posting thread held back under load), leaves the movie at its end: it
// is not watched for a stall, and nothing more is posted.
TEST_F(VideoTest, AMovieAtItsEndStaysThereWhenItsStartIsReportedLate) {
  using Clock = std::chrono::steady_clock;
  constexpr uint32_t kShort = 150;
  VideoStallWaitSet(kShort);
  qztest::MovieLook still;
  still.frames = 2;
  still.fps = 10;
  still.audio = false;
  const Video v = VideoOpen(kWnd, Make("LATE.AVI", still), kPlace, kNotify);
  ASSERT_NE(v, 0) << VideoLastError();
  const char* state = nullptr;
  ASSERT_TRUE(VideoInfo(v, nullptr, nullptr, nullptr, &state));
  EXPECT_STREQ(state, "prerolled");
  VideoStateChangesHold(true);
  const bool started = VideoPlayFrom(v, 0);
  const bool ended = started && WaitNotices(1);
  VideoStateChangesHold(false);  // the late report comes now
  ASSERT_TRUE(started) << VideoLastError();
  ASSERT_TRUE(ended) << "the movie never reached its end";
  ASSERT_TRUE(VideoInfo(v, nullptr, nullptr, nullptr, &state));
  EXPECT_STREQ(state, "ended");
  // Three stall bounds served: nothing more may come.
  for (const auto until = Clock::now() + std::chrono::milliseconds(3 * kShort); Clock::now() < until;) {
    MainPump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(g_notices.empty());
  EXPECT_EQ(g_notices.size(), 1u) << "posted after the end: " << g_notices.back().mode;
  EXPECT_EQ(g_notices[0].mode, VIDEO_MODE_STOP);
  ASSERT_TRUE(VideoInfo(v, nullptr, nullptr, nullptr, &state));
  EXPECT_STREQ(state, "ended");
  // Started again, it plays and ends again (with the product's stall bound:
  // a loaded machine may take longer than the short one to its first frame).
  VideoStallWaitSet(0);
  g_notices.clear();
  ASSERT_TRUE(VideoPlayFrom(v, 0));
  ASSERT_TRUE(WaitNotices(1));
  EXPECT_EQ(g_notices[0].mode, VIDEO_MODE_STOP);
  VideoClose(v);
}

// The state's name follows the video: prerolled, playing, paused, ended.
TEST_F(VideoTest, TheStateNameFollowsTheVideo) {
  using Clock = std::chrono::steady_clock;
  qztest::MovieLook look;
  look.frames = 50;
  look.pattern = "smpte";
  const Video v = VideoOpen(kWnd, Make("STATES.AVI", look), kPlace, kNotify);
  ASSERT_NE(v, 0) << VideoLastError();
  const char* state = nullptr;
  auto stateNow = [&] {
    state = nullptr;
    EXPECT_TRUE(VideoInfo(v, nullptr, nullptr, nullptr, &state));
    return std::string(state ? state : "");
  };
  EXPECT_EQ(stateNow(), "prerolled");
  ASSERT_TRUE(VideoPlayFrom(v, 0));
  // The pipeline's report of playing comes on its own thread.
  for (const auto until = Clock::now() + std::chrono::seconds(10); stateNow() != "playing" && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(stateNow(), "playing");
  ASSERT_TRUE(VideoStop(v));
  EXPECT_EQ(stateNow(), "paused");
  ASSERT_TRUE(VideoPlayFrom(v, 1500));
  ASSERT_TRUE(WaitNotices(1));
  EXPECT_EQ(stateNow(), "ended");
  VideoClose(v);
  EXPECT_FALSE(VideoInfo(v, nullptr, nullptr, nullptr, &state));
}

TEST_F(VideoTest, WithoutABackEndNothingOpens) {
  std::string path = Make("RED.AVI", {"red", 2});
  VideoBackendSet(nullptr);
  EXPECT_EQ(VideoOpen(kWnd, path, kPlace, kNotify), 0);
  EXPECT_EQ(VideoLastError(), VIDEO_ERR_NOSERVICE);
  VideoBackendSet(headless::VideoEntry());
  Video v = VideoOpen(kWnd, path, kPlace, kNotify);
  EXPECT_NE(v, 0);
  VideoClose(v);
}

}  // namespace
}  // namespace plat
