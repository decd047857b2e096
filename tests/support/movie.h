// Movies made at test time with GStreamer's command-line tools: a solid or
// patterned picture (videotestsrc) with a tone (audiotestsrc), JPEG frames in
// an AVI file.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qztest {

struct MovieLook {
  std::string pattern = "red";  // videotestsrc's pattern: red, green, blue, white, black, smpte ...
  int frames = 5;
  int fps = 25;
  int width = 32;
  int height = 24;
  bool audio = true;
};

// Empty when gst-launch-1.0 and every element the movie tests need are
// installed; else what is missing (the tests then skip with it).
std::string MovieToolsMissing();
// Writes the movie to hostPath: true when gst-launch-1.0 made it.
bool MovieMake(const std::string& hostPath, const MovieLook& look = {});

// A movie file that stalls after its start, as on a share whose server went
// away: a pipe at hostPath that is sent the first `bytes` of a movie file
// and is then held open without a word more, so a reader's next read waits.
// End (or the destructor) lets it see the end of the file and takes the
// name away.
class MoviePipe {
 public:
  MoviePipe(const std::string& hostPath, std::vector<uint8_t> bytes);
  ~MoviePipe() { End(); }
  MoviePipe(const MoviePipe&) = delete;
  MoviePipe& operator=(const MoviePipe&) = delete;
  bool ok() const { return fd_ >= 0; }
  void End();

 private:
  std::string host_;
  std::vector<uint8_t> bytes_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

}  // namespace qztest
