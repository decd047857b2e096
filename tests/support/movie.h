// Movies made at test time with GStreamer's command-line tools: a solid or
// patterned picture (videotestsrc) with a tone (audiotestsrc), JPEG frames in
// an AVI file.
#pragma once
#include <string>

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

}  // namespace qztest
