// Movies played into a window: the system's video service, on GStreamer.
//
// A video is a movie file opened for one window. Its frames are decoded on the
// service's own streaming thread and copied, each scaled to the video's place,
// into the window's front buffer (platform/canvas.h); nothing else is drawn,
// so whatever was shown under the movie is the caller's to show again when
// the video is closed. While it is open its place is kept for it
// (CanvasKeep): other draws into the window leave the movie's pixels alone. The sound of the movie goes to the back
// end's own output (the desktop's sound device; the headless back end hears nothing but keeps the time, so a movie
// lasts as long there as on the desktop).
//
// The state of a video: opening -> prerolled (nothing shown yet) ->
// paused (asked to start) -> playing -> paused (by VideoStop) or ended (at
// its end) -> playing again by VideoPlayFrom ... -> closing -> freed; or
// failed, from which only the close leads. An ended video stays ended until
// it is started again, whatever the pipeline reports late. A change of the video's own making (the end,
// a decoding failure while it plays, or a stall) is posted to the main window as
// `notifyMsg` (wParam the video, lParam VIDEO_MODE_STOP at the end,
// VIDEO_MODE_NOT_READY after a failure); nothing is posted before the first
// VideoPlayFrom or after VideoClose.
//
// Calls may come from any thread; one video is driven by one thread at a time
// (the engine drives it from the main thread). The state changes themselves
// (preroll, seek, play, pause, the close's stop) are made by a thread of the
// video's own, in the order asked: they may block in the file's open or read
// for as long as the file does not answer (a bad disc sector, a share whose
// server went away, a pipe), and the caller is never held by them. Every wait
// is bounded: a state change waits at most VIDEO_STATE_WAIT ms and then
// fails; a close waits at most VIDEO_CLOSE_WAIT ms and leaves a pipeline that
// has not stopped by then to the video's thread, which frees it when the read
// returns.
//
// A playing video whose stream stops coming (its file stalls after the
// start: a share whose server went away, a disc taken out) would show its
// last frame for ever: when no frame and no sound has come for
// VIDEO_STALL_WAIT ms past the end of what came last, it fails as stalled
// (VIDEO_MODE_NOT_READY, and a line on stderr). A paused video, or one at
// its end, is not watched; a still picture whose sound goes on, or one
// frame that lasts, is not a stall.
//
// Videos still open when the process exits are stopped first (an exit
// handler, which waits at most VIDEO_EXIT_WAIT ms in all), so no streaming
// thread draws into what exit frees; a pipeline that has not stopped by then
// is abandoned with a line on stderr (closed, it draws and posts nothing).
//
// Each back end's record names its video service (desktop::VideoEntry,
// headless::VideoEntry), installed with it; until one is installed VideoOpen
// fails with VIDEO_ERR_NOSERVICE.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window.h"

namespace plat {

using Video = intptr_t;  // 0 = none; ids are never reused within a run

// The modes posted with the notice.
constexpr intptr_t VIDEO_MODE_NOT_READY = 524;
constexpr intptr_t VIDEO_MODE_STOP = 525;
constexpr intptr_t VIDEO_MODE_PLAY = 526;   // asynchronous videos: playing has begun
constexpr intptr_t VIDEO_MODE_PAUSE = 529;  // asynchronous videos: prerolled, standing at the start

// Failures (VideoLastError, per thread).
constexpr int32_t VIDEO_OK = 0;
constexpr int32_t VIDEO_ERR_NOSERVICE = 1;  // no back end installed, or the framework did not start
constexpr int32_t VIDEO_ERR_NOFILE = 2;     // the path maps to no readable file
constexpr int32_t VIDEO_ERR_OPEN = 3;       // not a movie, or no decoder for it
constexpr int32_t VIDEO_ERR_TIMEOUT = 4;    // a state change did not finish in time
constexpr int32_t VIDEO_ERR_HANDLE = 5;     // not an open video
constexpr int32_t VIDEO_ERR_STATE = 6;      // a seek or state change was refused

// Longest wait for one state change (preroll, start, seek).
constexpr uint32_t VIDEO_STATE_WAIT = 5000;
// Longest time a playing video may go without a new frame or sound.
constexpr uint32_t VIDEO_STALL_WAIT = VIDEO_STATE_WAIT;
// Longest wait of a close for its pipeline to stop, and of the exit for all
// of them.
constexpr uint32_t VIDEO_CLOSE_WAIT = 100;
constexpr uint32_t VIDEO_EXIT_WAIT = 1000;

// Where frames go, in front-buffer coordinates; each frame is stretched to
// width x height.
struct VideoPlace {
  int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const VideoPlace&, const VideoPlace&) = default;
};

// Opens a movie (an engine path, Shift-JIS, mapped by the file layer) for
// drawing into wnd at place, and prerolls it: waits until the first frame is
// decoded (at most VIDEO_STATE_WAIT ms). Nothing is drawn yet. 0 on failure
// (VideoLastError), nothing left behind.
Video VideoOpen(Hwnd wnd, const std::string& pathSjis, const VideoPlace& place, uint32_t notifyMsg);
// Seeks to ms from the start and plays. False on failure (the video stays
// open; nothing is posted).
bool VideoPlayFrom(Video v, uint32_t ms);

// The same without waiting, for the main thread, which must not stall: the
// open returns at once (0 only when the file or the service is missing) and
// the video posts its notices from then on: VIDEO_MODE_PAUSE once it is
// prerolled, VIDEO_MODE_NOT_READY when it cannot be played (also when the
// preroll or a start is refused), VIDEO_MODE_PLAY
// each time playing has begun, VIDEO_MODE_STOP at its end. The play asks for
// playing and returns; false when the video has failed already. The preroll and each start
// are bounded here: a watch thread of the video posts VIDEO_MODE_NOT_READY
// (once, and says so on stderr) when the preroll or a start has not finished
// VIDEO_STATE_WAIT ms after it was asked for, and nothing more of that video
// after it (a stream that never prerolls ends so; one that stalls while it
// plays ends at the stall bound, above).
Video VideoOpenAsync(Hwnd wnd, const std::string& pathSjis, const VideoPlace& place, uint32_t notifyMsg);
bool VideoPlayFromAsync(Video v, uint32_t ms);
// Pauses where it is (no notice). False when not open.
bool VideoStop(Video v);
// Stops and frees the video. When it returns no frame of it is drawn any more,
// no notice of it is posted and its place is the window's again; its
// pipeline is freed by then unless it did not stop within VIDEO_CLOSE_WAIT
// ms (it is then freed by the video's thread later). Unknown and 0 videos are
// ignored.
void VideoClose(Video v);

// The movie's volume in thousandths (0..1000, clamped), applied at once.
bool VideoVolumeSet(Video v, int32_t perMille);
// The volume last set (1000 at open), -1 when not open.
int32_t VideoVolumeGet(Video v);
// Moves the video to a new place and draws its last frame there again (when it
// has shown one). False when not open.
bool VideoPlaceSet(Video v, const VideoPlace& place);
// Draws the last frame again at the video's place: true when there was one.
bool VideoRedraw(Video v);
// The movie's frame size, the number of frames drawn since open and the
// name of its state ("opening", "prerolled", "playing", "paused", "ended",
// "failed"); false when not open.
bool VideoInfo(Video v, int32_t* width, int32_t* height, uint64_t* framesDrawn, const char** state = nullptr);
// Videos open now (tests, shut-down checks).
int32_t VideoOpenCount();
// Videos closed whose pipelines their threads have not freed yet (their
// files did not answer).
int32_t VideoUnfreedCount();

// Starts the framework on a thread of its own and returns at once, so the
// first open does not stall its caller while the framework starts (it scans
// its plug-ins, the longer the more are installed); an open that comes
// before that start is done waits for it. Nothing when started already.
void VideoServiceStart();
// True once the framework's start has been made (whether it came up or not).
bool VideoServiceStarted();

// Tests: the stall bound in ms (0: VIDEO_STALL_WAIT), for every video at once;
// the engine's reset puts VIDEO_STALL_WAIT back.
void VideoStallWaitSet(uint32_t ms);
uint32_t VideoStallWait();
// Tests: while on, the pipelines' reports of reaching playing are held back
// (as a posting thread held back under load holds them); turned off, they
// are handed over at once, in order, to the videos still open.
void VideoStateChangesHold(bool hold);

int32_t VideoLastError();

// The back end's side of the service.
struct VideoBackend {
  // GStreamer element that plays the movie's sound ("autoaudiosink",
  // "fakesink"); it keeps the clock in both cases.
  const char* audioSink = nullptr;
};
// Installs (or, with nullptr, removes) the back end; the framework is started
// by VideoServiceStart or on first use.
void VideoBackendSet(const VideoBackend* backend);

namespace desktop {
const VideoBackend* VideoEntry();  // the system's default sound output
}  // namespace desktop
namespace headless {
const VideoBackend* VideoEntry();  // a sound sink that only keeps the clock
}  // namespace headless

}  // namespace plat
