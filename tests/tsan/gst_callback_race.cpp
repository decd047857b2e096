// A deliberate data race in callbacks GStreamer runs on its streaming
// threads, as the video service's are run (an app sink's new-sample callback
// and a synchronous bus handler), each against the main thread on a plain
// int. Built with ThreadSanitizer and run with the tests' suppressions by
// scripts/check-tsan-supp, which expects both races reported: a suppression
// that hides them would hide a race in the video service's own callbacks.
// Not one of the suite's tests: it always fails under ThreadSanitizer.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Plain ints each written by a callback and by the main thread, unlocked.
int g_sampleRacy = 0;
int g_busRacy = 0;

// How often each callback has run on a streaming thread. Relaxed: they
// order nothing, so ThreadSanitizer sees no hand-off through them.
std::atomic<int> g_samples{0};
std::atomic<int> g_busPosts{0};
std::thread::id g_mainThread;

GstFlowReturn RacyNewSample(GstAppSink* sink, gpointer) {
  if (GstSample* sample = gst_app_sink_pull_sample(sink)) gst_sample_unref(sample);
  ++g_sampleRacy;
  g_samples.fetch_add(1, std::memory_order_relaxed);
  return GST_FLOW_OK;
}

GstBusSyncReply RacyBusMessage(GstBus*, GstMessage*, gpointer) {
  if (std::this_thread::get_id() != g_mainThread) {
    ++g_busRacy;
    g_busPosts.fetch_add(1, std::memory_order_relaxed);
  }
  return GST_BUS_PASS;
}

}  // namespace

int main() {
  gst_init(nullptr, nullptr);
  g_mainThread = std::this_thread::get_id();
  GError* err = nullptr;
  // Converted to packed BGR by videoconvert (liborc's kernels), as the video
  // service's pictures are.
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc num-buffers=30 ! video/x-raw,format=I420,width=64,height=48 ! videoconvert"
      " ! video/x-raw,format=BGR ! appsink name=sink sync=false max-buffers=2",
      &err);
  if (!pipeline) {
    std::fprintf(stderr, "gst_callback_race: no pipeline: %s\n", err ? err->message : "?");
    return 2;
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstAppSinkCallbacks cb{};
  cb.new_sample = RacyNewSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, nullptr, nullptr);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, RacyBusMessage, nullptr, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  // The main thread's side of both races, until both callbacks have run on
  // a streaming thread (bounded: ThreadSanitizer slows the pipeline a lot).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((g_samples.load(std::memory_order_relaxed) == 0 || g_busPosts.load(std::memory_order_relaxed) == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    g_sampleRacy = -1;
    g_busRacy = -1;
    std::this_thread::yield();
  }
  g_sampleRacy = -1;
  g_busRacy = -1;
  const int samples = g_samples.load(std::memory_order_relaxed), posts = g_busPosts.load(std::memory_order_relaxed);

  GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool eos = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
  if (end) gst_message_unref(end);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  std::printf("gst_callback_race: %d samples, %d bus messages on streaming threads, %s\n", samples, posts,
              eos ? "played to its end" : "did not reach its end");
  return samples > 0 && posts > 0 && eos ? 0 : 2;
}
