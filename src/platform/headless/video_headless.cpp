// The headless back end of the video service: movies are decoded and their
// frames reach the window's front buffer (recorded like every drawing); the
// sound goes to a sink that only keeps the clock.
#include "platform/video.h"

namespace plat::headless {

const VideoBackend* VideoEntry() {
  static const VideoBackend backend{"fakesink"};
  return &backend;
}

}  // namespace plat::headless
