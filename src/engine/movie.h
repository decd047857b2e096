// Movie playback and the media plug-in.
//
// The scenario's movie command plays a file over the stage through the media
// plug-in "ELKMEDIA.BIN", a shared library in the program folder loaded at
// start-up when present. While a movie plays the engine's sound output is
// suspended, the movie's volume follows the settings, a click or skip ends a
// skippable movie, and a pending background (PendingBGName / PendingBGPos,
// sysstate.h) is set behind the movie as soon as it starts.
//
// Without the plug-in the movie plays through the system's video service
// (platform/video.h), which stands in for the movie window: the scene thread
// posts SYSMSG_MOVIE_OPEN with a MovieOpenRequest (the path and the pending
// background, handed over) and waits while MOVIE_PLAYING is set; the main
// thread opens the video over the stage's place without waiting for it
// (frames go to the window's front buffer only, where the stage's presents
// leave the movie's place alone; the stage's picture is left as it was and
// painted again at the close), suspends the sound, and closes it on
// SYSMSG_MOVIE_CLOSE (the end, a click or skip, quit, abort, a failure). The
// video's notices come as MCIWNDM_NOTIFYMODE (wParam the video, lParam its
// mode): prerolled, it is started; playing, MOVIE_STARTED is set; at its end
// the loop bit starts it again. A movie that cannot be opened or played (the
// video service bounds its preroll and its start), or that stalls while it
// plays (its file stops answering: the service's stall bound), sets
// MOVIE_FAILED, and MoviePlay answers 0; the story goes on.
//
// Threads: MoviePlay runs on the scene thread and drives the plug-in from
// there; MediaLibLoad / MediaLibRelease and the messages (and so the video)
// run on the main thread (elkMediaNotify and elkMediaRectSet may run while
// the scene thread is inside the plug-in). SoundMutex guards the suspension
// words and the volume reading.
//
// Wiring (MovieInstall fills the engine's slots):
// - start-up's MediaLibLoadHook / MediaLibReleaseHook = MediaLibLoad /
//   MediaLibRelease;
// - the window procedure's MovieMsgHook = MovieMsgProc;
// - the executor's exec::MoviePlayHook is not the engine's to fill: the
//   program sets it to a one-liner calling MoviePlay (wnd, 0, file,
//   skippable, loop, volume).
// MovieState.movieFolder is the game's configuration; the program copies it
// in before start-up.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/frame.h"
#include "platform/window.h"

namespace engine {

// --- The plug-in's exports ---------------------------------------------------
// C calling convention; windows and play handles are pointer-sized. The
// rectangle is left, top, right, bottom in client coordinates.

struct MediaRect {
  int32_t left, top, right, bottom;
};
using MediaInitProc = int32_t (*)();  // 1 = ready
using MediaReleaseProc = void (*)();
using MediaPlayProc = intptr_t (*)(intptr_t wnd, intptr_t zero, const char* path, int32_t volume, int32_t loop);
using MediaGetStatusProc = int32_t (*)(intptr_t wnd, intptr_t handle);  // bit 0: playing
using MediaNotifyProc = intptr_t (*)(intptr_t wnd, intptr_t wParam, intptr_t lParam);
using MediaStopProc = void (*)(intptr_t wnd, intptr_t handle, int32_t zero);
using MediaVolProc = void (*)(intptr_t wnd, intptr_t handle, int32_t volume);
using MediaSeekProc = void (*)();  // never called
using MediaRectSetProc = void (*)(intptr_t wnd, intptr_t handle, int32_t zero, const MediaRect* rect);

// The plug-in's file name in the program folder.
extern const char* const MediaLibName;  // "ELKMEDIA.BIN"

// The nine entry points: all set while the plug-in is loaded, else all null.
// They belong to the engine's hooks (engine/hooks.h, EngineHooksReset).
extern std::atomic<MediaInitProc> elkMediaInit;
extern std::atomic<MediaReleaseProc> elkMediaRelease;
extern std::atomic<MediaPlayProc> elkMediaPlay;
extern std::atomic<MediaGetStatusProc> elkMediaGetStatus;
extern std::atomic<MediaNotifyProc> elkMediaNotify;
extern std::atomic<MediaStopProc> elkMediaStop;
extern std::atomic<MediaVolProc> elkMediaVol;
extern std::atomic<MediaSeekProc> elkMediaSeek;
extern std::atomic<MediaRectSetProc> elkMediaRectSet;

// --- State -------------------------------------------------------------------
// The movie player's state: the loaded plug-in, the movie folder, and the
// playing movie's path, number, handle, flags and window.
// Lifetime: MovieState.movieFolder is the game's, copied in before start-up;
// the plug-in is loaded at start-up and released at exit; the movie words
// live from a MoviePlay to the movie's close. Writers: this module only, on
// the scene thread (MoviePlay) and the main thread (the load, the release and
// the messages), through the atomic words. MovieStateReset puts every word
// back to its start value (MovieState = {}, no movie, no plug-in, no folder):
// call it only when no movie plays and the plug-in is released, with no other
// thread running (tests, between runs).
void MovieStateReset();

// The loaded library (null when none). Read-only outside this module.
extern const std::atomic<plat::Plugin*>& MediaLib;

constexpr size_t kMoviePathSize = 512;
// The player's plain words, reset as one record (MovieState = {}); the
// atomic words below keep their own lines in MovieStateReset.
struct MovieStateRec {
  // The full path of the movie being played; empty when none or not found.
  // The scene thread's own: the main thread gets a copy in the open message.
  char moviePath[kMoviePathSize] = {};
  // The movie folder under the data folders ("" = none).
  std::string movieFolder;
};
extern MovieStateRec MovieState;
// What SYSMSG_MOVIE_OPEN carries (lParam, allocated by the scene thread and
// freed by the main thread's handler): the path and the pending background,
// which the scene thread hands over and forgets (PendingBGName emptied).
struct MovieOpenRequest {
  std::string path;
  std::string bgName;  // empty: none
  int32_t bgPos = 0;
  uint32_t generation = 0;  // MovieGeneration of this movie
};
// The number of the last movie the scene thread asked for (0: none yet). Its
// open carries it and every SYSMSG_MOVIE_CLOSE carries its movie's as
// wParam: a close left over from an earlier movie is ignored, so it cannot
// end the next movie's wait.
extern std::atomic<uint32_t> MovieGeneration;
// The plug-in's handle of the playing movie, 0 when none. Read-only outside
// this module.
extern const std::atomic<intptr_t>& MediaPlayHandle;

// The movie-window words.
constexpr uint32_t MOVIE_PLAYING = 0x00000001u;  // the scene thread waits while set
constexpr uint32_t MOVIE_LOOP = 0x00000002u;
constexpr uint32_t MOVIE_OPENED = 0x00000004u;   // a file is open in the movie window
constexpr uint32_t MOVIE_STARTED = 0x00000008u;  // playing was started
constexpr uint32_t MOVIE_FAILED = 0x80000000u;
extern std::atomic<uint32_t> MovieFlags;
// The movie window: the video of the playing movie (platform/video.h), 0 when
// none. Read-only outside this module.
extern const std::atomic<plat::Hwnd>& MovieWindow;

// How long each half of a wait pass sleeps.
constexpr uint32_t MOVIE_POLL_SLEEP = 5;

// --- Interfaces --------------------------------------------------------------

// The movie's volume 0..255: base (MovieVolume with SYSF_MOVIEVOL, else
// BGMVolume, 0..15) x the command's volume (clamped to 0..15) x 255 / 225.
int32_t MovieVolumeCalc(int32_t volume);

// Plays `file` (skippable 1: a click or skip ends it; loop 1: repeats;
// volume 0..15) on the scene thread: 1 played, skipped or stopped; 0 when
// the file was not found (the pending background then stays pending) or,
// without the plug-in, when it could not be played (MOVIE_FAILED).
int32_t MoviePlay(plat::Hwnd wnd, int32_t ignored, const char* file, int32_t skippable, int32_t loop, int32_t volume);

// Start-up's load (-> 1 when the plug-in is kept) and exit's release (which
// also closes a system movie still open).
int32_t MediaLibLoad();
void MediaLibRelease();

// The window procedure's side: SYSMSG_MEDIA_NOTIFY, SYSMSG_MOVIE_OPEN /
// CLOSE / VOLUME, MCIWNDM_NOTIFYMODE from the movie window, and WM_SIZE
// (the playing movie follows the stage).
intptr_t MovieMsgProc(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam, int32_t* handled);

// Fills MediaLibLoadHook, MediaLibReleaseHook and MovieMsgHook.
void MovieInstall();

}  // namespace engine
