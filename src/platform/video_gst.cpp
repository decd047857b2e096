// The video service on GStreamer: a playbin per video, its pictures taken by
// an app sink as packed BGR (the canvas's byte order) on the streaming thread
// and copied into the window's front buffer there; its sound goes to the back
// end's sink. Bus messages are taken synchronously on the thread that posts
// them, so no GLib main loop is needed (the headless back end has none).
// Every state change and seek of a pipeline is made by the video's own
// thread: a change can block in the file's open() or read() for as long as
// the file does not answer (a stalled disc, share or pipe), and that thread
// may stall where its caller must not.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/canvas.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/thread.h"
#include "platform/video.h"

namespace plat {
namespace {

thread_local int32_t g_lastError = VIDEO_OK;

std::mutex g_backendLock;
std::string g_audioSink;  // empty: no back end

// What a video is now. Every change goes through MoveLocked, which refuses
// the changes kMoves does not list: a message of the pipeline that comes
// late (a change to playing handed over after the end by a posting thread
// held back) changes nothing it should not.
enum class VState : uint8_t {
  Opening,    // the preroll is asked for
  Prerolled,  // it stands at its start, not asked to play yet
  Playing,    // it plays: watched for a stall
  Paused,     // it stands: stopped, or asked to start and not playing yet
  Ended,      // at its end, until it is started again
  Failed,     // refused, stalled or in error: nothing more of it
  Closing,    // closed: nothing drawn or posted; its thread frees the pipeline
  Freed,      // the pipeline is freed and the video's thread has ended
};
constexpr const char* kStateNames[] = {"opening", "prerolled", "playing", "paused",
                                       "ended",   "failed",    "closing", "freed"};

// The changes a video may make, by the state it leaves.
bool MoveAllowed(VState from, VState to) {
  using S = VState;
  switch (from) {
    case S::Opening:
      return to == S::Prerolled || to == S::Playing || to == S::Ended || to == S::Failed || to == S::Closing;
    case S::Prerolled:
    case S::Playing:
    case S::Paused:
      return to != S::Opening && to != S::Prerolled && to != S::Freed;
    case S::Ended:  // only a new start leaves the end
      return to == S::Paused || to == S::Failed || to == S::Closing;
    case S::Failed:
      return to == S::Closing;
    case S::Closing:
      return to == S::Freed;
    case S::Freed:
      return false;
  }
  return false;
}

struct VideoRec {
  Video id = 0;
  Hwnd wnd = 0;
  uint32_t notifyMsg = 0;
  GstElement* pipeline = nullptr;

  std::mutex lock;  // everything below; the streaming threads take it too
  VideoPlace place;
  VState state = VState::Opening;
  bool async = false;         // opened by VideoOpenAsync: its state changes are posted
  bool playAsked = false;     // the first play was asked for; notices go out from then on
  std::vector<uint8_t> last;  // the last frame drawn, packed BGR
  int32_t frameW = 0, frameH = 0;
  uint64_t frames = 0;
  int32_t volume = 1000;

  // An asynchronous video's bound on its preroll and on each start: the
  // watch posts VIDEO_MODE_NOT_READY when the change has not come in time.
  enum class Pending { None, Preroll, Start } pending = Pending::None;
  std::chrono::steady_clock::time_point deadline;
  std::condition_variable changed;  // with lock; also a job done, the pipeline freed
  std::thread watch;
  // Any video while it plays: the watch gives it up as stalled at stallAt,
  // which every frame and every sound buffer moves on to the bound past its
  // end.
  std::chrono::steady_clock::time_point stallAt;

  // The video's own thread runs the jobs in the order asked, then, once the
  // video is closing, drops what is left and frees the pipeline. A job
  // answers false when the pipeline refused it: the video has failed.
  std::deque<std::function<bool(GstElement*)>> jobs;
  bool kept = false;             // its place is kept in the window (CanvasKeep)
  std::condition_variable work;  // with lock: a job was asked for, or the close
  // The video's thread, as a call that may block for as long as the file
  // does not answer: the close waits for it a bounded time.
  BoundedCall worker;

  bool Gone() const { return state == VState::Closing || state == VState::Freed; }
  bool NoticesOn() const { return async || playAsked; }
};

// Moves the video to `to` (v.lock held): true when it moved; a change kMoves
// does not list, or to the state it is in, changes nothing.
bool MoveLocked(VideoRec& v, VState to) {
  if (v.state == to || !MoveAllowed(v.state, to)) return false;
  v.state = to;
  v.changed.notify_all();
  return true;
}

std::mutex g_tableLock;
std::map<Video, std::shared_ptr<VideoRec>> g_videos;
Video g_nextId = 1;

int32_t Fail(int32_t err) {
  g_lastError = err;
  return 0;
}

std::shared_ptr<VideoRec> Find(Video v) {
  std::lock_guard lk(g_tableLock);
  auto it = g_videos.find(v);
  if (it == g_videos.end()) return nullptr;
  return it->second;
}

std::atomic<uint32_t> g_stallWait{VIDEO_STALL_WAIT};

void PipelineFree(VideoRec& v);
void NoticeLocked(VideoRec& v, intptr_t mode);

// A line on stderr about the video, with the program's name as every line.
void VideoLine(const VideoRec& v, const std::string& what) {
  ConsoleLineUtf8("video " + std::to_string(v.id) + ": " + what);
}

// The stream went on: what came plays for `duration` (ns, or none), and the
// video is not given up before the stall bound has passed after that.
void WentOnLocked(VideoRec& v, GstClockTime duration) {
  // A duration beyond an hour is taken as none rather than overflow.
  const GstClockTime plays = GST_CLOCK_TIME_IS_VALID(duration) && duration < 3600 * GST_SECOND ? duration : 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_stallWait.load()) +
                     std::chrono::nanoseconds(plays);
  v.stallAt = std::max(v.stallAt, until);
}

// Waits for the pending change of an asynchronous video, and watches any
// video that plays for a stall, until the video is closed. A file that stops
// sending ends the stream; one that stops answering after the start (a share
// whose server went away, a disc taken out) would hold its last frame for
// ever.
void Watch(VideoRec* v) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lk(v->lock);
  while (!v->Gone()) {
    const bool pending = v->pending != VideoRec::Pending::None, watched = v->state == VState::Playing;
    if (!pending && !watched) {
      v->changed.wait(lk);
      continue;
    }
    const Clock::time_point until = !pending ? v->stallAt : !watched ? v->deadline : std::min(v->deadline, v->stallAt);
    // Woken early (a change, or a deadline moved): look again.
    if (v->changed.wait_until(lk, until) != std::cv_status::timeout || v->Gone()) continue;
    const Clock::time_point now = Clock::now();
    if (v->pending != VideoRec::Pending::None && now >= v->deadline) {
      VideoLine(*v, std::string(v->pending == VideoRec::Pending::Preroll ? "the preroll" : "the start") +
                        " did not finish in time");
      v->pending = VideoRec::Pending::None;
    } else if (v->state == VState::Playing && now >= v->stallAt) {
      VideoLine(*v, "the movie stalled: no frame and no sound came for " + std::to_string(g_stallWait.load()) + " ms");
    } else {
      continue;
    }
    if (MoveLocked(*v, VState::Failed)) NoticeLocked(*v, VIDEO_MODE_NOT_READY);
  }
}

void PendingSetLocked(VideoRec& v, VideoRec::Pending p) {
  v.pending = p;
  v.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(VIDEO_STATE_WAIT);
  v.changed.notify_all();
}

// Marks the video closed, which asks its thread to free the pipeline, and
// ends its watch (never with v.lock held).
void MarkClosed(VideoRec& v) {
  {
    std::lock_guard lk(v.lock);
    MoveLocked(v, VState::Closing);
    v.work.notify_all();
  }
  if (v.watch.joinable()) v.watch.join();
}

// The video's own thread. It holds the record until the pipeline is freed,
// so the streaming threads' callbacks always find it.
void Worker(const std::shared_ptr<VideoRec>& v) {
  std::unique_lock lk(v->lock);
  for (;;) {
    v->work.wait(lk, [&] { return v->Gone() || !v->jobs.empty(); });
    if (v->Gone()) break;
    std::function<bool(GstElement*)> job = std::move(v->jobs.front());
    v->jobs.pop_front();
    lk.unlock();
    const bool ok = job(v->pipeline);
    lk.lock();
    // An asynchronous video hears of it; a waiting caller sees the state.
    if (!ok && MoveLocked(*v, VState::Failed) && v->async) NoticeLocked(*v, VIDEO_MODE_NOT_READY);
    v->changed.notify_all();
  }
  v->jobs.clear();
  lk.unlock();
  PipelineFree(*v);
  lk.lock();
  MoveLocked(*v, VState::Freed);
}

void JobAsk(VideoRec& v, std::function<bool(GstElement*)> job) {
  std::lock_guard lk(v.lock);
  if (v.Gone()) return;
  v.jobs.push_back(std::move(job));
  v.work.notify_all();
}

bool StateJob(GstElement* p, GstState s) { return gst_element_set_state(p, s) != GST_STATE_CHANGE_FAILURE; }

bool FreedNow(const VideoRec& v) { return v.worker.Returned(); }

// Tests: the pipelines' changes to playing held back, as a posting thread
// held back under load holds them, and handed over when the hold ends.
std::mutex g_heldLock;
bool g_hold = false;
std::vector<std::pair<Video, GstMessage*>> g_held;

// Takes the message into the hold when it is on (any lock but g_heldLock held).
bool HeldBack(Video id, GstMessage* msg) {
  std::lock_guard lk(g_heldLock);
  if (!g_hold) return false;
  g_held.emplace_back(id, gst_message_ref(msg));
  return true;
}

// Drops what is held for a video that closes.
void HeldDrop(Video id) {
  std::lock_guard lk(g_heldLock);
  std::erase_if(g_held, [id](const std::pair<Video, GstMessage*>& h) {
    if (h.first != id) return false;
    gst_message_unref(h.second);
    return true;
  });
}

// Videos closed whose pipelines their threads have not freed yet (a file
// that does not answer); pruned as they are freed, abandoned at exit.
std::mutex g_leftLock;
std::vector<std::shared_ptr<VideoRec>> g_left;

void LeftPruneLocked() {
  std::erase_if(g_left, [](const std::shared_ptr<VideoRec>& r) { return FreedNow(*r); });
}

// Ends the video: no frame or notice of it from now on, its place given
// back, and its thread asked to free the pipeline. Waits for that at most
// `ms` (serving the window on the main thread); a pipeline not freed by
// then is left to its thread.
void Release(const std::shared_ptr<VideoRec>& v, uint32_t ms) {
  MarkClosed(*v);
  bool kept;
  {
    std::lock_guard lk(v->lock);
    kept = v->kept;
  }
  if (kept) CanvasKeep(v->wnd, nullptr);
  HeldDrop(v->id);
  if (ms > 0 && MainWaitServing(ms, [&] { return FreedNow(*v); })) return;
  std::lock_guard lk(g_leftLock);
  LeftPruneLocked();
  g_left.push_back(v);
}

// At exit every video still open is stopped before the statics its streaming
// threads use (this table, the canvas) go away. Registered after those were
// made, so it runs before they are destroyed. A pipeline whose file still
// does not answer is abandoned; being closed, it draws and posts nothing.
void CloseAllAtExit() {
  std::map<Video, std::shared_ptr<VideoRec>> open;
  {
    std::lock_guard lk(g_tableLock);
    open.swap(g_videos);
  }
  for (auto& [id, v] : open) Release(v, 0);
  std::vector<std::shared_ptr<VideoRec>> left;
  {
    std::lock_guard lk(g_leftLock);
    left.swap(g_left);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(VIDEO_EXIT_WAIT);
  for (const std::shared_ptr<VideoRec>& v : left) {
    const auto now = std::chrono::steady_clock::now();
    const auto rest = now < end ? std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() : 0;
    if (!v->worker.Wait(static_cast<uint32_t>(rest))) VideoLine(*v, "abandoned at exit: its file does not answer");
  }
}

std::atomic<bool> g_frameworkStarted{false};

// Starts the framework once; a caller that comes while another thread starts
// it waits for that start.
bool FrameworkReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    std::atexit(CloseAllAtExit);
    GError* err = nullptr;
    ready = gst_init_check(nullptr, nullptr, &err) != FALSE;
    if (err) {
      ConsoleLineUtf8(std::string("video: GStreamer did not start: ") + err->message);
      g_error_free(err);
    }
    g_frameworkStarted = true;
  });
  return ready;
}

// The thread that starts the framework ahead of the first movie; never
// destroyed, joined at exit so it does not meet exit's clean-up half done.
std::mutex g_starterLock;
std::thread* g_starter = nullptr;

void StarterJoin() {
  std::lock_guard lk(g_starterLock);
  if (g_starter && g_starter->joinable()) g_starter->join();
}

// Draws the kept frame at the video's place (v->lock held).
void DrawLastLocked(VideoRec& v) {
  if (v.last.empty() || v.place.width <= 0 || v.place.height <= 0) return;
  CanvasPicture pic{v.last.data(), v.frameW, v.frameH, v.frameW * 3};
  CanvasDrawKept(v.wnd, v.place.x, v.place.y, v.place.width, v.place.height, pic, 0, 0, v.frameW, v.frameH);
}

// The video's place is kept for it in the front buffer while it is open, so
// the stage's own presents do not paint over the movie.
void KeepPlace(VideoRec& v) {
  v.kept = true;
  const CanvasRect r{v.place.x, v.place.y, v.place.x + std::max(v.place.width, 0),
                     v.place.y + std::max(v.place.height, 0)};
  CanvasKeep(v.wnd, &r);
}

// A decoded frame (streaming thread): kept packed and drawn.
GstFlowReturn OnSample(GstAppSink* sink, gpointer data) {
  auto* v = static_cast<VideoRec*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  GstVideoInfo info;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  GstVideoFrame frame;
  if (buffer && caps && gst_video_info_from_caps(&info, caps) && GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_BGR &&
      gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    const int32_t w = GST_VIDEO_FRAME_WIDTH(&frame), h = GST_VIDEO_FRAME_HEIGHT(&frame);
    const int32_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const auto* bits = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    {
      std::lock_guard lk(v->lock);
      if (!v->Gone() && w > 0 && h > 0) {
        v->frameW = w;
        v->frameH = h;
        v->last.resize(static_cast<size_t>(w) * h * 3);
        for (int32_t y = 0; y < h; ++y)
          std::memcpy(v->last.data() + static_cast<size_t>(y) * w * 3, bits + static_cast<size_t>(y) * stride,
                      static_cast<size_t>(w) * 3);
        ++v->frames;
        WentOnLocked(*v, GST_BUFFER_DURATION(buffer));
        DrawLastLocked(*v);
      }
    }
    gst_video_frame_unmap(&frame);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// A buffer (or a list of them) for the sound sink, on the streaming thread:
// the movie goes on while its sound does, also over a still picture.
GstPadProbeReturn OnSound(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* v = static_cast<VideoRec*>(data);
  GstClockTime duration = GST_CLOCK_TIME_NONE;  // a list: its arrival only
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
    duration = GST_BUFFER_DURATION(GST_PAD_PROBE_INFO_BUFFER(info));
  std::lock_guard lk(v->lock);
  if (!v->Gone()) WentOnLocked(*v, duration);
  return GST_PAD_PROBE_OK;
}

// Posts the notice unless the video is closed or not yet started (v->lock held).
void NoticeLocked(VideoRec& v, intptr_t mode) {
  if (v.Gone() || !v.NoticesOn() || v.notifyMsg == 0) return;
  PostMainMessage(v.notifyMsg, v.id, mode);
}

// Every bus message, on the thread that posts it.
GstBusSyncReply OnBus(GstBus*, GstMessage* msg, gpointer data) {
  auto* v = static_cast<VideoRec*>(data);
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_EOS: {
      std::lock_guard lk(v->lock);
      // It stands at its end: what it was asked to do has come about, and
      // it stays there until it is started again.
      if (MoveLocked(*v, VState::Ended)) {
        if (v->pending != VideoRec::Pending::None) PendingSetLocked(*v, VideoRec::Pending::None);
        NoticeLocked(*v, VIDEO_MODE_STOP);
      }
      break;
    }
    case GST_MESSAGE_ERROR: {
      GError* err = nullptr;
      gst_message_parse_error(msg, &err, nullptr);
      std::lock_guard lk(v->lock);
      if (v->state != VState::Failed && !v->Gone() && err) VideoLine(*v, err->message);
      if (err) g_error_free(err);
      // One notice for a failure, however many elements report it.
      if (MoveLocked(*v, VState::Failed)) NoticeLocked(*v, VIDEO_MODE_NOT_READY);
      break;
    }
    case GST_MESSAGE_ASYNC_DONE: {
      // The pipeline word is read under the lock: the video's thread nulls
      // it at the free while an element may still post.
      std::lock_guard lk(v->lock);
      if (GST_MESSAGE_SRC(msg) == GST_OBJECT(v->pipeline)) {
        // The first one ends the preroll; later ones end seeks.
        if (v->state == VState::Opening && MoveLocked(*v, VState::Prerolled) && v->async)
          NoticeLocked(*v, VIDEO_MODE_PAUSE);
        // A seek of a playing video ends here too, without a state change.
        if (v->pending != VideoRec::Pending::None) PendingSetLocked(*v, VideoRec::Pending::None);
      }
      break;
    }
    case GST_MESSAGE_STATE_CHANGED: {
      std::lock_guard lk(v->lock);
      if (GST_MESSAGE_SRC(msg) == GST_OBJECT(v->pipeline)) {
        GstState oldState, newState, pending;
        gst_message_parse_state_changed(msg, &oldState, &newState, &pending);
        if (newState == GST_STATE_PLAYING && HeldBack(v->id, msg)) break;
        // Paused (by a stop, or by a seek on its way to playing again), it
        // waits for nothing.
        if (newState != GST_STATE_PLAYING && v->state == VState::Playing) MoveLocked(*v, VState::Paused);
        // At its end (the change came late) or failed, it stays so.
        if (newState == GST_STATE_PLAYING && oldState != GST_STATE_PLAYING && MoveLocked(*v, VState::Playing)) {
          // Its sinks play before it says so: a frame may have come already.
          WentOnLocked(*v, GST_CLOCK_TIME_NONE);
          if (v->async) {
            if (v->pending == VideoRec::Pending::Start) PendingSetLocked(*v, VideoRec::Pending::None);
            NoticeLocked(*v, VIDEO_MODE_PLAY);
          }
        }
      }
      break;
    }
    default:
      break;
  }
  return GST_BUS_DROP;
}

// Waits for the pipeline's pending state change: true when it reached
// `want` in time without an error. On the main thread the wait keeps serving
// sends and boxes, as every wait there does.
bool StateWait(VideoRec& v, GstState want) {
  GstStateChangeReturn last = GST_STATE_CHANGE_ASYNC;
  bool failed = false;
  bool done = MainWaitServing(VIDEO_STATE_WAIT, [&] {
    {
      std::lock_guard lk(v.lock);
      failed = v.state == VState::Failed;
    }
    GstState cur = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    last = gst_element_get_state(v.pipeline, &cur, &pending, 0);
    failed = failed || last == GST_STATE_CHANGE_FAILURE;
    return failed || (last != GST_STATE_CHANGE_ASYNC && cur == want);
  });
  if (!done) return Fail(VIDEO_ERR_TIMEOUT) != 0;
  return !failed;
}

// The sound sink of the back end, made to keep the clock.
GstElement* AudioSinkMake(const std::string& name) {
  GstElement* sink = gst_element_factory_make(name.c_str(), nullptr);
  if (!sink) sink = gst_element_factory_make("fakesink", nullptr);
  if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync")) g_object_set(sink, "sync", TRUE, nullptr);
  return sink;
}

void PipelineFree(VideoRec& v) {
  if (!v.pipeline) return;
  gst_element_set_state(v.pipeline, GST_STATE_NULL);
  if (GstBus* bus = gst_element_get_bus(v.pipeline)) {
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
  }
  GstElement* pipeline = v.pipeline;
  {
    std::lock_guard lk(v.lock);
    v.pipeline = nullptr;
  }
  gst_object_unref(pipeline);
}

// playbin's flags: video, audio, software volume (no subtitles, no
// visualisation).
constexpr guint kPlayFlags = 0x1 | 0x2 | 0x10;

}  // namespace

namespace {

std::shared_ptr<VideoRec> FailRec(int32_t err) {
  Fail(err);
  return nullptr;
}

// Makes the pipeline and the video's thread, and asks that thread for the
// preroll; null on failure (g_lastError). An asynchronous video is listed at
// once and hears its own notices (a refused preroll among them).
std::shared_ptr<VideoRec> OpenStart(Hwnd wnd, const std::string& pathSjis, const VideoPlace& place, uint32_t notifyMsg,
                                    bool async) {
  g_lastError = VIDEO_OK;
  std::string sinkName;
  {
    std::lock_guard lk(g_backendLock);
    sinkName = g_audioSink;
  }
  if (sinkName.empty() || !FrameworkReady()) return FailRec(VIDEO_ERR_NOSERVICE);
  std::string host;
  if (!PathToHost(pathSjis, host) || !FileExists(pathSjis) || FolderExists(pathSjis)) return FailRec(VIDEO_ERR_NOFILE);
  GError* err = nullptr;
  gchar* uri = gst_filename_to_uri(host.c_str(), &err);
  if (err) g_error_free(err);
  if (!uri) return FailRec(VIDEO_ERR_NOFILE);

  auto v = std::make_shared<VideoRec>();
  v->wnd = wnd;
  v->notifyMsg = notifyMsg;
  v->place = place;
  v->async = async;
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  GstElement* appsink = gst_element_factory_make("appsink", nullptr);
  GstElement* audio = AudioSinkMake(sinkName);
  if (!playbin || !appsink || !audio) {
    g_free(uri);
    for (GstElement* e : {playbin, appsink, audio})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    return FailRec(VIDEO_ERR_NOSERVICE);
  }
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
  g_object_set(appsink, "caps", caps, "sync", TRUE, "max-buffers", 2u, "enable-last-sample", FALSE, nullptr);
  gst_caps_unref(caps);
  GstAppSinkCallbacks cb{};
  cb.new_sample = OnSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &cb, v.get(), nullptr);
  if (GstPad* pad = gst_element_get_static_pad(audio, "sink")) {
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      OnSound, v.get(), nullptr);
    gst_object_unref(pad);
  }
  g_object_set(playbin, "uri", uri, "video-sink", appsink, "audio-sink", audio, "flags", kPlayFlags, "volume", 1.0,
               nullptr);
  g_free(uri);
  v->pipeline = playbin;
  GstBus* bus = gst_element_get_bus(playbin);
  gst_bus_set_sync_handler(bus, OnBus, v.get(), nullptr);
  gst_object_unref(bus);
  // The video's thread first, so the record is whole before another thread
  // can find it; it waits for its first job.
  if (!v->worker.Start([v] { Worker(v); })) {
    PipelineFree(*v);
    return FailRec(VIDEO_ERR_NOSERVICE);
  }

  {
    std::lock_guard lk(g_tableLock);
    v->id = g_nextId++;
    if (async) g_videos[v->id] = v;
  }
  if (async) {
    KeepPlace(*v);
    std::lock_guard lk(v->lock);
    PendingSetLocked(*v, VideoRec::Pending::Preroll);
  }
  v->watch = std::thread(Watch, v.get());
  // The preroll is the video thread's: the file's open and first reads
  // happen in it.
  JobAsk(*v, [](GstElement* p) { return StateJob(p, GST_STATE_PAUSED); });
  return v;
}

// Asks the video's thread to seek (unless a fresh video is started from its
// start) and to play, without waiting for it.
bool PlayRequest(VideoRec& v, uint32_t ms) {
  bool fresh;
  {
    std::lock_guard lk(v.lock);
    if (v.state == VState::Failed || v.Gone()) return Fail(VIDEO_ERR_STATE) != 0;
    fresh = !v.playAsked;
    v.playAsked = true;
    // Bounded as a start until it plays; one still prerolling stays so.
    if (v.state != VState::Opening) MoveLocked(v, VState::Paused);
    if (v.async) PendingSetLocked(v, VideoRec::Pending::Start);
  }
  // A fresh video stands prerolled at its start already.
  const bool seek = !(fresh && ms == 0);
  JobAsk(v, [seek, ms](GstElement* p) {
    if (seek && !gst_element_seek_simple(p, GST_FORMAT_TIME,
                                         static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                         static_cast<gint64>(ms) * GST_MSECOND))
      return false;
    return StateJob(p, GST_STATE_PLAYING);
  });
  return true;
}

}  // namespace

Video VideoOpen(Hwnd wnd, const std::string& pathSjis, const VideoPlace& place, uint32_t notifyMsg) {
  std::shared_ptr<VideoRec> v = OpenStart(wnd, pathSjis, place, notifyMsg, false);
  if (!v) return 0;
  // Preroll: wait for the first frame or a failure.
  bool ok = MainWaitServing(VIDEO_STATE_WAIT, [&] {
    std::lock_guard lk(v->lock);
    return v->state != VState::Opening;
  });
  if (!ok) g_lastError = VIDEO_ERR_TIMEOUT;
  {
    std::lock_guard lk(v->lock);
    ok = ok && v->state != VState::Failed;
  }
  if (!ok) {
    const int32_t err = g_lastError == VIDEO_ERR_TIMEOUT ? VIDEO_ERR_TIMEOUT : VIDEO_ERR_OPEN;
    Release(v, VIDEO_CLOSE_WAIT);
    return Fail(err);
  }
  KeepPlace(*v);
  std::lock_guard lk(g_tableLock);
  g_videos[v->id] = v;
  return v->id;
}

Video VideoOpenAsync(Hwnd wnd, const std::string& pathSjis, const VideoPlace& place, uint32_t notifyMsg) {
  std::shared_ptr<VideoRec> v = OpenStart(wnd, pathSjis, place, notifyMsg, true);
  return v ? v->id : 0;
}

bool VideoPlayFromAsync(Video id, uint32_t ms) {
  g_lastError = VIDEO_OK;
  std::shared_ptr<VideoRec> v = Find(id);
  if (!v) return Fail(VIDEO_ERR_HANDLE) != 0;
  return PlayRequest(*v, ms);
}

bool VideoPlayFrom(Video id, uint32_t ms) {
  g_lastError = VIDEO_OK;
  std::shared_ptr<VideoRec> v = Find(id);
  if (!v) return Fail(VIDEO_ERR_HANDLE) != 0;
  if (!PlayRequest(*v, ms)) return false;
  if (!StateWait(*v, GST_STATE_PLAYING)) {
    if (g_lastError == VIDEO_OK) g_lastError = VIDEO_ERR_STATE;
    return false;
  }
  return true;
}

bool VideoStop(Video id) {
  g_lastError = VIDEO_OK;
  std::shared_ptr<VideoRec> v = Find(id);
  if (!v) return Fail(VIDEO_ERR_HANDLE) != 0;
  {
    std::lock_guard lk(v->lock);
    if (v->state == VState::Playing) MoveLocked(*v, VState::Paused);  // a paused movie is not stalled
  }
  JobAsk(*v, [](GstElement* p) { return StateJob(p, GST_STATE_PAUSED); });
  return StateWait(*v, GST_STATE_PAUSED);
}

void VideoClose(Video id) {
  std::shared_ptr<VideoRec> v;
  {
    std::lock_guard lk(g_tableLock);
    auto it = g_videos.find(id);
    if (it == g_videos.end()) return;
    v = it->second;
    g_videos.erase(it);
  }
  // Setting the pipeline to NULL joins its streaming threads, which may
  // wait for a read that does not return: the wait is bounded.
  Release(v, VIDEO_CLOSE_WAIT);
}

bool VideoVolumeSet(Video id, int32_t perMille) {
  std::shared_ptr<VideoRec> v = Find(id);
  if (!v) return Fail(VIDEO_ERR_HANDLE) != 0;
  const int32_t vol = std::clamp(perMille, 0, 1000);
  {
    std::lock_guard lk(v->lock);
    v->volume = vol;
  }
  JobAsk(*v, [vol](GstElement* p) {
    g_object_set(p, "volume", vol / 1000.0, nullptr);
    return true;
  });
  return true;
}

int32_t VideoVolumeGet(Video id) {
  std::shared_ptr<VideoRec> v = Find(id);
  if (!v) return -1;
  std::lock_guard lk(v->lock);
  return v->volume;
}

bool VideoPlaceSet(Video id, const VideoPlace& place) {
  std::shared_ptr<VideoRec> v = Find(id);
  if (!v) return Fail(VIDEO_ERR_HANDLE) != 0;
  std::lock_guard lk(v->lock);
  v->place = place;
  KeepPlace(*v);
  DrawLastLocked(*v);
  return true;
}

bool VideoRedraw(Video id) {
  std::shared_ptr<VideoRec> v = Find(id);
  if (!v) return false;
  std::lock_guard lk(v->lock);
  if (v->last.empty()) return false;
  DrawLastLocked(*v);
  return true;
}

bool VideoInfo(Video id, int32_t* width, int32_t* height, uint64_t* framesDrawn, const char** state) {
  std::shared_ptr<VideoRec> v = Find(id);
  if (!v) return false;
  std::lock_guard lk(v->lock);
  if (width) *width = v->frameW;
  if (height) *height = v->frameH;
  if (framesDrawn) *framesDrawn = v->frames;
  if (state) *state = kStateNames[static_cast<size_t>(v->state)];
  return true;
}

void VideoServiceStart() {
  std::lock_guard lk(g_starterLock);
  if (g_starter || g_frameworkStarted.load()) return;
  std::atexit(StarterJoin);
  g_starter = new std::thread([] { FrameworkReady(); });
}

bool VideoServiceStarted() { return g_frameworkStarted.load(); }

void VideoStallWaitSet(uint32_t ms) { g_stallWait = ms > 0 ? ms : VIDEO_STALL_WAIT; }
uint32_t VideoStallWait() { return g_stallWait.load(); }

void VideoStateChangesHold(bool hold) {
  std::vector<std::pair<Video, GstMessage*>> held;
  {
    std::lock_guard lk(g_heldLock);
    g_hold = hold;
    if (!hold) held.swap(g_held);
  }
  for (auto& [id, msg] : held) {
    if (std::shared_ptr<VideoRec> v = Find(id)) OnBus(nullptr, msg, v.get());
    gst_message_unref(msg);
  }
}

int32_t VideoOpenCount() {
  std::lock_guard lk(g_tableLock);
  return static_cast<int32_t>(g_videos.size());
}

int32_t VideoUnfreedCount() {
  std::lock_guard lk(g_leftLock);
  LeftPruneLocked();
  return static_cast<int32_t>(g_left.size());
}

int32_t VideoLastError() { return g_lastError; }

void VideoBackendSet(const VideoBackend* backend) {
  std::lock_guard lk(g_backendLock);
  g_audioSink = backend && backend->audioSink ? backend->audioSink : "";
}

}  // namespace plat
