// A movie in the real window: the video service on the desktop back end draws
// the movie's frames into the window's stage area, and a capture of the
// screen shows them there.
#include "support/movie.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "platform/file.h"
#include "platform/video.h"
#include "support/testutil.h"

namespace {

using namespace desktoptest;
namespace dk = plat::desktop;

constexpr int32_t kW = 320, kH = 240;
constexpr uint32_t kNotify = plat::WM_USER + 91;

class DesktopMovieTest : public DesktopTest {};

TEST_F(DesktopMovieTest, TheFirstFramesShowInTheWindow) {
  const std::string missing = qztest::MovieToolsMissing();
  if (!missing.empty()) GTEST_SKIP() << "GStreamer elements missing:" << missing;
  qztest::TempDir dir;
  const std::string path = dir.File("BLUE.AVI");
  qztest::MovieLook look;
  look.pattern = "blue";
  look.frames = 50;
  look.width = 64;
  look.height = 48;
  ASSERT_TRUE(qztest::MovieMake(path, look));

  plat::FrameRect r{0, 0, kW, kH};
  plat::FrameAdjustRect(r, plat::WS_CAPTION | plat::WS_SYSMENU, false);
  plat::Hwnd w = Open({40, 30, 40 + r.Width(), 30 + r.Height()});
  ASSERT_NE(w, 0);
  // The process's first preroll loads the decoders; under the leak
  // checker's slow unwinder on a busy machine that alone can outlast the
  // product's bound. A timed-out open is tried again (the decoders are in
  // by then); any other failure, or a third timeout, fails the case.
  plat::Video v = 0;
  for (int attempt = 1; attempt <= 3 && !v; ++attempt) {
    v = plat::VideoOpen(w, path, {0, 0, kW, kH}, kNotify);
    if (!v && plat::VideoLastError() != plat::VIDEO_ERR_TIMEOUT) break;
    if (!v) std::printf("the preroll took longer than %u ms (try %d)\n", plat::VIDEO_STATE_WAIT, attempt);
  }
  ASSERT_NE(v, 0) << plat::VideoLastError();
  ASSERT_TRUE(plat::VideoPlayFrom(v, 0));

  // A frame drawn: the middle of the stage area shows the movie's blue (the
  // capture is B, G, R).
  plat::WinRect client;
  ASSERT_TRUE(dk::ProbeFrameClient(w, client));
  std::vector<uint8_t> mid;
  const plat::WinRect centre{client.left + kW / 2, client.top + kH / 2, client.left + kW / 2 + 1,
                             client.top + kH / 2 + 1};
  const bool blue = Until(
      [&] { return dk::ProbeCapture(centre, mid) && mid.size() == 3 && mid[0] > 180 && mid[1] < 80 && mid[2] < 80; });
  EXPECT_TRUE(blue) << "the middle shows "
                    << (mid.size() == 3
                            ? std::to_string(mid[2]) + "," + std::to_string(mid[1]) + "," + std::to_string(mid[0])
                            : std::string("nothing"))
                    << " (red, green, blue)";
  uint64_t frames = 0;
  ASSERT_TRUE(plat::VideoInfo(v, nullptr, nullptr, &frames));
  EXPECT_GT(frames, 0u);
  plat::VideoClose(v);
}

}  // namespace
