#include "support/movie.h"

#include <cstdio>

#include "support/testutil.h"

namespace qztest {

std::string MovieToolsMissing() {
  static const std::string missing = [] {
    if (Run("command -v gst-launch-1.0 >/dev/null 2>&1 && command -v gst-inspect-1.0 >/dev/null 2>&1") != 0)
      return std::string("gst-launch-1.0 / gst-inspect-1.0 (gstreamer1.0-tools)");
    std::string out;
    // Making (videotestsrc, audiotestsrc, jpegenc, avimux) and playing
    // (playbin, appsink, avidemux, jpegdec, videoconvert, fakesink).
    for (const char* e : {"videotestsrc", "audiotestsrc", "jpegenc", "avimux", "playbin", "appsink", "avidemux",
                          "jpegdec", "videoconvert", "audioconvert", "fakesink", "filesink"})
      if (Run(std::string("gst-inspect-1.0 --exists ") + e + " >/dev/null 2>&1") != 0) out += std::string(" ") + e;
    return out.empty() ? out : "GStreamer elements:" + out;
  }();
  return missing;
}

bool MovieMake(const std::string& hostPath, const MovieLook& s) {
  constexpr int kRate = 8000;
  char video[512], audio[256] = "";
  std::snprintf(video, sizeof video,
                "gst-launch-1.0 -q avimux name=mux ! filesink location='%s' "
                "videotestsrc num-buffers=%d pattern=%s ! video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1 "
                "! jpegenc quality=95 ! mux.",
                hostPath.c_str(), s.frames, s.pattern.c_str(), s.width, s.height, s.fps);
  if (s.audio)
    std::snprintf(
        audio, sizeof audio,
        " audiotestsrc num-buffers=%d samplesperbuffer=%d ! audio/x-raw,rate=%d,channels=1,format=S16LE ! mux.",
        s.frames, kRate / s.fps, kRate);
  return Run(std::string(video) + audio + " >/dev/null 2>&1") == 0;
}

}  // namespace qztest
