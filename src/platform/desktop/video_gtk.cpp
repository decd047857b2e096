// The desktop back end of the video service: frames reach the window through
// the canvas (repainted by the GTK main loop), the sound goes to the system's
// default output, which the engine's own output has given up while a movie
// plays.
#include "platform/video.h"

namespace plat::desktop {

const VideoBackend* VideoEntry() {
  static const VideoBackend backend{"autoaudiosink"};
  return &backend;
}

}  // namespace plat::desktop
