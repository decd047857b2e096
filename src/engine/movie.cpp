#include "engine/movie.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/background.h"
#include "engine/datasearch.h"
#include "engine/inputstate.h"
#include "engine/settings.h"
#include "engine/sprite.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "engine/wndproc.h"
#include "gfx/stage.h"
#include "platform/clock.h"
#include "platform/video.h"

namespace engine {

const char* const MediaLibName = "ELKMEDIA.BIN";

namespace {
// The words behind the read-only names, and the path the plug-in was loaded
// from.
std::atomic<plat::Plugin*> g_mediaLib{nullptr};
std::atomic<intptr_t> g_playHandle{0};
std::atomic<plat::Hwnd> g_movieWindow{0};
std::string g_mediaLibPath;
}  // namespace

const std::atomic<plat::Plugin*>& MediaLib = g_mediaLib;
const std::atomic<intptr_t>& MediaPlayHandle = g_playHandle;
const std::atomic<plat::Hwnd>& MovieWindow = g_movieWindow;

MovieStateRec MovieState;

std::atomic<uint32_t> MovieFlags{0};
std::atomic<uint32_t> MovieGeneration{0};

namespace {

// The generation of the movie the main thread opened last (main thread).
uint32_t g_openGeneration = 0;

void MovieCloseAsk(uint32_t generation) {
  plat::PostMainMessage(SYSMSG_MOVIE_CLOSE, static_cast<intptr_t>(generation), 0);
}

void EntriesClear() {
  elkMediaInit = nullptr;
  elkMediaRelease = nullptr;
  elkMediaPlay = nullptr;
  elkMediaGetStatus = nullptr;
  elkMediaNotify = nullptr;
  elkMediaStop = nullptr;
  elkMediaVol = nullptr;
  elkMediaSeek = nullptr;
  elkMediaRectSet = nullptr;
}

bool PluginLoaded() { return g_mediaLib.load() != nullptr && elkMediaPlay.load() != nullptr; }

// Finds the file into MovieState.moviePath: 1, or 0 with it empty. A path
// that would not fit is not found (a cut path names another file).
int32_t MovieFind(const char* file) {
  MovieState.moviePath[0] = 0;
  if (!file || !*file) return 0;
  std::string name = MovieState.movieFolder.empty() ? std::string(file) : MovieState.movieFolder + "\\" + file;
  std::string found;
  if (!DataFileSearch(found, name) || found.size() >= kMoviePathSize) return 0;
  std::memcpy(MovieState.moviePath, found.c_str(), found.size() + 1);
  return 1;
}

// Sets the pending background (if any) and forgets it.
void PendingBGShow(plat::Hwnd wnd, int32_t redrawNow) {
  if (PendingBGName.empty()) return;
  std::string name = PendingBGName;
  PendingBGName.clear();
  BGNameSet(wnd, PendingBGPos.load(), name.c_str(), redrawNow);
}

bool QuitOrAbortNow() { return SysQuitFlag.load() != 0 || SysAbortFlag.load() != 0; }

void SoundOffForMovie() {
  SysMutexGuard g(SoundMutex.load(), SOUND_MUTEX_WAIT);
  MovieSoundOff = 1;
  SoundSuspendAll();
}

// SoundResumeAll takes SoundMutex itself and shows its failure box without
// it; holding the mutex across it here would stall every sound call behind
// the box.
void SoundOnAfterMovie(plat::Hwnd wnd) {
  {
    SysMutexGuard g(SoundMutex.load(), SOUND_MUTEX_WAIT);
    MovieSoundOff = 0;
  }
  SoundResumeAll(wnd);
}

// The movie's volume read under SoundMutex, so a change from the Volume
// dialog is seen whole.
int32_t VolumeRead(int32_t volume) {
  SysMutexGuard g(SoundMutex.load(), SOUND_MUTEX_WAIT);
  return MovieVolumeCalc(volume);
}

int32_t PlayWithPlugin(plat::Hwnd wnd, const char* file, int32_t skippable, int32_t loop, int32_t volume) {
  if (!MovieFind(file)) return 0;
  InputClear(INPUT_LCLICK | INPUT_RCLICK);
  if (skippable == 1 && SkipCheck()) {
    PendingBGShow(wnd, 1);
    MovieState.moviePath[0] = 0;
    return 1;
  }
  SoundOffForMovie();
  int32_t vol = VolumeRead(volume);
  MediaPlayProc play = elkMediaPlay.load();
  MediaGetStatusProc status = elkMediaGetStatus.load();
  MediaStopProc stop = elkMediaStop.load();
  MediaVolProc setVol = elkMediaVol.load();
  intptr_t handle = play ? play(wnd, 0, MovieState.moviePath, vol, loop == 1 ? 1 : 0) : 0;
  g_playHandle = handle;
  PendingBGShow(wnd, 1);
  while (status && (status(wnd, handle) & 1)) {
    plat::SleepMs(MOVIE_POLL_SLEEP);
    if (QuitOrAbortNow()) {
      if (stop) stop(wnd, handle, 0);
      break;
    }
    // The stop is asked for once; the wait then runs until the plug-in says
    // the movie has ended.
    if (skippable == 1 && SkipCheck()) {
      if (stop) stop(wnd, handle, 0);
    }
    int32_t now = VolumeRead(volume);
    if (now != vol) {
      vol = now;
      if (setVol) setVol(wnd, handle, vol);
    }
    plat::SleepMs(MOVIE_POLL_SLEEP);
  }
  g_playHandle = 0;
  MovieState.moviePath[0] = 0;
  plat::PostMainMessage(plat::WM_PAINT, 0, 0);
  // A quit leaves the sound suspended; the program is closing.
  if (SysQuitFlag.load() == 0) SoundOnAfterMovie(wnd);
  return 1;
}

// The system video way: the main thread opens, drives and closes the video
// through the movie messages; this thread waits on MOVIE_PLAYING.
int32_t PlayWithVideo(plat::Hwnd wnd, const char* file, int32_t skippable, int32_t loop, int32_t volume) {
  if (!MovieFind(file)) return 0;
  MovieFlags = loop == 1 ? (MOVIE_PLAYING | MOVIE_LOOP) : MOVIE_PLAYING;
  InputClear(INPUT_LCLICK | INPUT_RCLICK);
  if (skippable == 1 && SkipCheck()) {
    MovieFlags.fetch_and(~(MOVIE_PLAYING | MOVIE_LOOP));
    PendingBGShow(wnd, 1);
    MovieState.moviePath[0] = 0;
    return 1;
  }
  int32_t vol = VolumeRead(volume);
  // The main thread gets its own copy of the path and of the pending
  // background: the next movie command may change both before it reads them.
  auto request = std::make_unique<MovieOpenRequest>();
  request->path = MovieState.moviePath;
  request->bgName = std::move(PendingBGName);
  request->bgPos = PendingBGPos.load();
  PendingBGName.clear();
  const uint32_t generation = MovieGeneration.fetch_add(1) + 1;
  request->generation = generation;
  if (!plat::PostMainMessage(SYSMSG_MOVIE_OPEN, vol, reinterpret_cast<intptr_t>(request.get()))) {
    // No main loop any more: nobody would ever end the wait.
    PendingBGName = std::move(request->bgName);
    MovieFlags = MOVIE_FAILED;
    return 0;
  }
  request.release();  // the open message's now
  // Without a scene thread (the caller is the main thread) the wait serves
  // the queue itself, or the open and the close it waits for never run.
  const bool onMain = plat::IsMainThread();
  bool closeAsked = false;
  while (MovieFlags.load() & MOVIE_PLAYING) {
    if (onMain) plat::MainPump();
    if (QuitOrAbortNow()) {
      MovieCloseAsk(generation);
      return (MovieFlags.load() & MOVIE_FAILED) ? 0 : 1;
    }
    if (!closeAsked && skippable == 1 && SkipCheck()) {
      MovieCloseAsk(generation);
      closeAsked = true;
    }

    int32_t now = VolumeRead(volume);
    if (now != vol) {
      vol = now;
      plat::PostMainMessage(SYSMSG_MOVIE_VOLUME, vol, 0);
    }
    plat::SleepMs(MOVIE_POLL_SLEEP);
  }
  MovieState.moviePath[0] = 0;
  plat::PostMainMessage(plat::WM_PAINT, 0, 0);
  return (MovieFlags.load() & MOVIE_FAILED) ? 0 : 1;
}

// The movie covers the stage where the stage is shown: its origin in the
// client area and its displayed (in full screen, scaled) size.
plat::VideoPlace MoviePlace() {
  if (gfx::Stage* st = ObjStage()) {
    int32_t w = st->dispWidth > 0 ? st->dispWidth : st->width, h = st->dispHeight > 0 ? st->dispHeight : st->height;
    return {st->x, st->y, w, h};
  }
  return {-ScrollX.load(), -ScrollY.load() - MenuOffset.load(), StageWidth.load(), StageHeight.load()};
}

// The engine's movie volume 0..255 in the video's thousandths.
int32_t VideoVolumeOf(intptr_t volume) {
  return static_cast<int32_t>(std::clamp<intptr_t>(volume, 0, 255) * 1000 / 255);
}

// The pending background handed over with the open goes behind the movie:
// set and composed, but not presented, so the movie is not drawn over; the
// stage shows it when the movie ends.
void PendingBGBehindMovie(plat::Hwnd wnd, const MovieOpenRequest& r) {
  if (r.bgName.empty()) return;
  BGNameSet(wnd, r.bgPos, r.bgName.c_str(), 0);
  SysMutexGuard g(GraphicMutex.load(), GRAPHIC_MUTEX_WAIT);
  if (ScreenFrozen.load()) return;
  if (gfx::Stage* stage = ObjStage()) gfx::StageUpdate(0, stage, nullptr, ObjList());
  RedrawPending = 0;
}

void MovieFailed() {
  MovieFlags.fetch_or(MOVIE_FAILED);
  MovieFlags.fetch_and(~MOVIE_STARTED);
  MovieCloseAsk(g_openGeneration);
}

// Opens the video and returns at once: the video's notices start it
// (OnMovieMode), so the main thread never waits for the preroll.
intptr_t OnMovieOpen(plat::Hwnd wnd, intptr_t volume, intptr_t request) {
  std::unique_ptr<MovieOpenRequest> r(reinterpret_cast<MovieOpenRequest*>(request));
  if (!r) r = std::make_unique<MovieOpenRequest>();
  g_openGeneration = r->generation;
  SoundOffForMovie();
  // A movie still open (its close not yet handled) gives way to the new one.
  if (plat::Video old = g_movieWindow.exchange(0)) plat::VideoClose(old);
  plat::Video v = r->path.empty() ? 0 : plat::VideoOpenAsync(wnd, r->path, MoviePlace(), MCIWNDM_NOTIFYMODE);
  if (v != 0) {
    g_movieWindow = v;
    MovieFlags.fetch_or(MOVIE_OPENED);
    plat::VideoVolumeSet(v, VideoVolumeOf(volume));
  }
  PendingBGBehindMovie(wnd, *r);
  if (v == 0) MovieFailed();
  return 1;
}

intptr_t OnMovieClose(plat::Hwnd wnd, uint32_t generation) {
  // Only the last movie's close counts: an earlier movie's (its skip, its
  // end, a failure) may still be queued when the next one's open comes.
  if (generation != MovieGeneration.load()) return 1;
  MovieFlags.fetch_and(~MOVIE_LOOP);
  if (plat::Video v = g_movieWindow.exchange(0)) {
    MovieFlags.fetch_and(~(MOVIE_STARTED | MOVIE_OPENED));
    plat::VideoClose(v);
    // The movie was drawn over the stage's place only: the stage's own
    // picture comes back.
    plat::PostMainMessage(plat::WM_PAINT, 0, 0);
  }
  SoundOnAfterMovie(wnd);
  MovieFlags.fetch_and(~MOVIE_PLAYING);
  return 1;
}

// The video's notices: prerolled, it is asked to play; playing, it counts as
// started; at its end it plays again with the loop bit, else closes; a video
// that cannot be played closes as failed.
void OnMovieMode(intptr_t mode) {
  plat::Video v = g_movieWindow.load();
  switch (mode) {
    case plat::VIDEO_MODE_PAUSE:
      if (!plat::VideoPlayFromAsync(v, 0)) MovieFailed();
      return;
    case plat::VIDEO_MODE_PLAY:
      MovieFlags.fetch_or(MOVIE_STARTED);
      return;
    case plat::VIDEO_MODE_STOP:
      if ((MovieFlags.load() & MOVIE_LOOP) && plat::VideoPlayFromAsync(v, 0)) return;
      if (MovieFlags.load() & MOVIE_LOOP) {
        MovieFailed();
        return;
      }
      MovieFlags.fetch_and(~MOVIE_STARTED);
      MovieCloseAsk(g_openGeneration);
      return;
    case plat::VIDEO_MODE_NOT_READY:
      MovieFailed();
      return;
    default:
      return;
  }
}

}  // namespace

int32_t MovieVolumeCalc(int32_t volume) {
  int32_t base = (SysFlags.load() & SYSF_MOVIEVOL) ? MovieVolume.load() : BGMVolume.load();
  base = std::clamp(base, 0, 15);
  int32_t v = std::clamp(volume, 0, 15);
  return base * v * 255 / 225;
}

int32_t MoviePlay(plat::Hwnd wnd, int32_t, const char* file, int32_t skippable, int32_t loop, int32_t volume) {
  if (PluginLoaded()) return PlayWithPlugin(wnd, file, skippable, loop, volume);
  return PlayWithVideo(wnd, file, skippable, loop, volume);
}

int32_t MediaLibLoad() {
  EntriesClear();
  g_mediaLibPath = SysFolders.programFolder + MediaLibName;
  plat::Plugin* lib = plat::PluginOpen(g_mediaLibPath);
  // Movies go the system video way: its framework starts now, beside the
  // main thread, not at the first movie.
  if (!lib) {
    plat::VideoServiceStart();
    return 0;
  }
  static constexpr const char* kNames[9] = {"elkMediaInit",      "elkMediaRelease", "elkMediaPlay",
                                            "elkMediaGetStatus", "elkMediaNotify",  "elkMediaStop",
                                            "elkMediaVol",       "elkMediaSeek",    "elkMediaRectSet"};
  void* sym[9] = {};
  bool all = true;
  for (size_t i = 0; i < 9; ++i) {
    sym[i] = plat::PluginSymbol(lib, kNames[i]);
    if (!sym[i]) {
      all = false;
      break;
    }
  }
  auto init = all ? reinterpret_cast<MediaInitProc>(sym[0]) : nullptr;
  if (!init || init() != 1) {
    plat::PluginClose(lib);
    plat::VideoServiceStart();
    return 0;
  }
  elkMediaInit = init;
  elkMediaRelease = reinterpret_cast<MediaReleaseProc>(sym[1]);
  elkMediaGetStatus = reinterpret_cast<MediaGetStatusProc>(sym[3]);
  elkMediaNotify = reinterpret_cast<MediaNotifyProc>(sym[4]);
  elkMediaStop = reinterpret_cast<MediaStopProc>(sym[5]);
  elkMediaVol = reinterpret_cast<MediaVolProc>(sym[6]);
  elkMediaSeek = reinterpret_cast<MediaSeekProc>(sym[7]);
  elkMediaRectSet = reinterpret_cast<MediaRectSetProc>(sym[8]);
  g_mediaLib = lib;
  // Last, so a reader that sees play sees every other entry too.
  elkMediaPlay = reinterpret_cast<MediaPlayProc>(sym[2]);
  return 1;
}

void MediaLibRelease() {
  // A system movie still open at exit (its close never came) is stopped.
  if (plat::Video v = g_movieWindow.exchange(0)) plat::VideoClose(v);
  plat::Plugin* lib = g_mediaLib.load();
  if (!lib) return;
  if (auto release = elkMediaRelease.load()) release();
  EntriesClear();
  g_mediaLib = nullptr;
  plat::PluginClose(lib);
}

intptr_t MovieMsgProc(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam, int32_t* handled) {
  auto handle = [&](intptr_t r) {
    if (handled) *handled = 1;
    return r;
  };
  switch (msg) {
    case SYSMSG_MEDIA_NOTIFY: {
      MediaNotifyProc notify = elkMediaNotify.load();
      return handle(notify ? notify(wnd, wParam, lParam) : 0);
    }
    case SYSMSG_MOVIE_OPEN:
      return handle(OnMovieOpen(wnd, wParam, lParam));
    case SYSMSG_MOVIE_CLOSE:
      return handle(OnMovieClose(wnd, static_cast<uint32_t>(wParam)));
    case SYSMSG_MOVIE_VOLUME:
      if (plat::Video v = g_movieWindow.load()) plat::VideoVolumeSet(v, VideoVolumeOf(wParam));
      return handle(1);
    case MCIWNDM_NOTIFYMODE:
      // Only the playing movie's notices count (a late one of a closed movie
      // does not); the default runs after.
      if (g_movieWindow.load() != 0 && wParam == g_movieWindow.load()) OnMovieMode(lParam);
      return 0;
    case plat::WM_PAINT:
      // The movie lies over the stage: its last frame is painted instead.
      if (plat::Video v = g_movieWindow.load(); v != 0 && plat::VideoRedraw(v)) return handle(0);
      return 0;
    case plat::WM_SIZE: {
      if (plat::Video v = g_movieWindow.load()) plat::VideoPlaceSet(v, MoviePlace());
      intptr_t h = g_playHandle.load();
      MediaRectSetProc rectSet = elkMediaRectSet.load();
      if (h != 0 && rectSet) {
        int32_t sx = ScrollX.load(), sy = ScrollY.load() + MenuOffset.load();
        MediaRect r{-sx, -sy, StageWidth.load() - sx, StageHeight.load() - sy};
        rectSet(wnd, h, 0, &r);
      }
      return 0;
    }
    default:
      return 0;
  }
}

void MovieInstall() {
  MediaLibLoadHook = MediaLibLoad;
  MediaLibReleaseHook = MediaLibRelease;
  MovieMsgHook = MovieMsgProc;
}

void MovieStateReset() {
  g_mediaLib = nullptr;
  g_mediaLibPath.clear();
  g_playHandle = 0;
  g_movieWindow = 0;
  g_openGeneration = 0;
  MovieState = {};
  MovieFlags = 0;
  MovieGeneration = 0;
}

}  // namespace engine
