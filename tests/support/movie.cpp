#include "support/movie.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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

MoviePipe::MoviePipe(const std::string& hostPath, std::vector<uint8_t> bytes)
    : host_(hostPath), bytes_(std::move(bytes)) {
  if (mkfifo(host_.c_str(), 0600) != 0) return;
  // Open for reading too, so this open does not wait for the reader and the
  // pipe never sees its last writer go before End.
  fd_ = open(host_.c_str(), O_RDWR | O_NONBLOCK);
  if (fd_ < 0) return;
  // The pipe holds less than a movie: the rest goes in as the reader takes it.
  writer_ = std::thread([this] {
    size_t at = 0;
    while (at < bytes_.size() && !stop_.load()) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = write(fd_, bytes_.data() + at, bytes_.size() - at);
      if (n > 0) at += static_cast<size_t>(n);
    }
  });
}

void MoviePipe::End() {
  stop_ = true;
  if (writer_.joinable()) writer_.join();
  if (fd_ < 0) return;
  unlink(host_.c_str());
  close(fd_);
  fd_ = -1;
}

}  // namespace qztest
