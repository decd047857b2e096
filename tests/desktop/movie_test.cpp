// A movie in the real window: the video service on the desktop back end draws
// the movie's frames into the window's stage area, and a capture of the
// screen shows them there.
#include "support/movie.h"

#include <cstdint>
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
  plat::Video v = plat::VideoOpen(w, path, {0, 0, kW, kH}, kNotify);
  ASSERT_NE(v, 0) << plat::VideoLastError();
  ASSERT_TRUE(plat::VideoPlayFrom(v, 0));
  Settle(800);

  plat::WinRect client;
  ASSERT_TRUE(dk::ProbeFrameClient(w, client));
  std::vector<uint8_t> px;
  ASSERT_TRUE(dk::ProbeCapture(client, px));
  const int32_t cw = client.right - client.left;
  ASSERT_GE(cw, kW / 2);
  // The middle of the stage area is the movie's blue (the capture is B, G, R).
  const uint8_t* mid = &px[(static_cast<size_t>(kH / 2) * cw + kW / 2) * 3];
  EXPECT_GT(mid[0], 180);
  EXPECT_LT(mid[1], 80);
  EXPECT_LT(mid[2], 80);
  uint64_t frames = 0;
  ASSERT_TRUE(plat::VideoInfo(v, nullptr, nullptr, &frames));
  EXPECT_GT(frames, 0u);
  plat::VideoClose(v);
}

}  // namespace
