// Full screen on the X server's one monitor (the runner starts it at
// 1280 x 1024 and at 1920 x 1080): the window covers the monitor, the stage
// shows scaled with its aspect kept and centred between black margins (a
// capture of the screen compared with the stage), and the pointer warp and
// the mouse map through the same scale.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "engine/cursor.h"
#include "engine/inputstate.h"
#include "engine/layout.h"
#include "engine/restable.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/wndproc.h"
#include "gfx/stage.h"
#include "platform/canvas.h"
#include "platform/cursor.h"

namespace {

using namespace desktoptest;
namespace dk = plat::desktop;

constexpr int32_t kBlock = 100;

// A colour of its own for every 100 x 100 block of the stage (0x00RRGGBB).
uint32_t BlockColour(int32_t bx, int32_t by) {
  return (static_cast<uint32_t>(40 + bx * 26) << 16) | (static_cast<uint32_t>(30 + by * 36) << 8) |
         static_cast<uint32_t>((bx * 53 + by * 97) % 200 + 40);
}

class FullScreenTest : public LayoutDesktopTest {
 protected:
  void TearDown() override {
    LeaveFullScreen();
    engine::ObjStageSet(nullptr, nullptr);
    if (made_) gfx::StageDestroy(&stage_);
    LayoutDesktopTest::TearDown();
  }
  // The window as start-up makes it, with a patterned stage.
  plat::Hwnd OpenWithStage() {
    plat::Hwnd w = OpenAsStartUp();
    if (!w) return 0;
    made_ = gfx::StageCreate(w, gfx::STAGE_CREATE_FILL, 24, 0, 0, kStageW, kStageH, nullptr, 0, &stage_) != nullptr;
    if (!made_) return 0;
    uint8_t* bits = stage_.picture.locked;
    for (int32_t y = 0; y < kStageH; ++y)
      for (int32_t x = 0; x < kStageW; ++x) {
        uint32_t c = BlockColour(x / kBlock, y / kBlock);
        uint8_t* p = bits + static_cast<size_t>(y) * stage_.picture.stride + static_cast<size_t>(x) * 3;
        p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
      }
    engine::ObjStageSet(&stage_, nullptr);
    return w;
  }
  // Presents the stage and waits for a frame of it on the screen: the
  // stage point (450, 350) shows its block's colour where the layout puts it.
  void Paint(plat::Hwnd w) {
    plat::WindowProcDispatch(w, plat::WM_ERASEBKGND, 0, 0);
    gfx::StagePresent(0, &stage_);
    plat::WinRect client;
    std::vector<uint8_t> px;
    uint32_t seen = 0;
    const bool drawn = Until([&] {
      if (!dk::ProbeFrameClient(w, client)) return false;
      const engine::Rect d = engine::DrawRect;
      const int32_t x = client.left + d.left + 450 * (d.right - d.left) / kStageW;
      const int32_t y = client.top + d.top + 350 * (d.bottom - d.top) / kStageH;
      if (!dk::ProbeCapture({x, y, x + 1, y + 1}, px) || px.size() != 3) return false;
      seen = static_cast<uint32_t>(px[2]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[0];
      return seen == BlockColour(4, 3);
    });
    EXPECT_TRUE(drawn) << "no frame of the stage: " << std::hex << seen << " where " << BlockColour(4, 3) << " belongs";
  }
  // The window's client covers the rectangle (full screen) or not (window).
  bool ClientIs(plat::Hwnd w, const plat::FrameRect& r, bool covers) {
    plat::WinRect client;
    return Until([&] {
      return dk::ProbeFrameClient(w, client) && (client == plat::WinRect{r.left, r.top, r.right, r.bottom}) == covers;
    });
  }
  gfx::Stage stage_;
  bool made_ = false;
};

TEST_F(FullScreenTest, ManyMenuChangesRebuildTheBarOnce) {
  plat::Hwnd w = OpenWithStage();
  ASSERT_NE(w, 0);
  ASSERT_TRUE(Until([&] { return dk::ProbeMenuBar(w).size() == 4; })) << "the bar never showed";
  Drain();
  const uint64_t before = dk::ProbeMenuBarBuilds();
  // Forty changes in a row, as a game makes when it sets up its menu.
  plat::Menu extra = plat::MenuCreate();
  for (int i = 0; i < 40; ++i) plat::MenuAppend(extra, 0, 0x7000 + i, "item");
  plat::MenuAppend(engine::MenuHandle.load(), plat::MF_POPUP, static_cast<intptr_t>(extra), "extra");
  for (int i = 0; i < 40; ++i) plat::MenuCheckItem(extra, 0x7000 + i, plat::MF_CHECKED);
  EXPECT_TRUE(Until([&] { return dk::ProbeMenuBar(w).back() == "extra"; })) << dk::ProbeMenuBar(w).back();
  Drain();  // a second rebuild would be pending now
  EXPECT_EQ(dk::ProbeMenuBarBuilds(), before + 1);
}

TEST_F(FullScreenTest, StageScaledCentredOnTheMonitor) {
  auto mons = plat::FrameMonitors();
  ASSERT_FALSE(mons.empty());
  const plat::FrameRect mon = mons[0].rect;
  plat::Hwnd w = OpenWithStage();
  ASSERT_NE(w, 0);
  // The window's bar shows the engine's menu in Japanese.
  EXPECT_EQ(dk::ProbeMenuBar(w),
            (std::vector<std::string>{"システム (_S)", "オプション (_O)", "サウンド (_U)", "ヘルプ (_H)"}));
  ASSERT_EQ(engine::ScreenModeSet(w, 0), 1);
  ASSERT_TRUE(ClientIs(w, mon, true)) << "the window never covered the monitor";
  Paint(w);

  // The window's client covers the monitor.
  plat::WinRect client;
  ASSERT_TRUE(dk::ProbeFrameClient(w, client));
  EXPECT_EQ(client, (plat::WinRect{mon.left, mon.top, mon.right, mon.bottom}));

  // The stage fills one direction, keeps its aspect and sits in the middle.
  const engine::Rect d = engine::DrawRect;
  const int32_t dw = d.right - d.left, dh = d.bottom - d.top;
  const int32_t mw = mon.Width(), mh = mon.Height();
  EXPECT_TRUE(dw == mw || dh == mh) << dw << "x" << dh;
  EXPECT_LE(std::abs(int64_t{dw} * kStageH - int64_t{dh} * kStageW), kStageW);
  EXPECT_NEAR(d.left * 2 + dw, mw, 1);
  EXPECT_NEAR(d.top * 2 + dh, mh, 1);

  // The screen shows exactly that: each block's middle in its colour, black
  // outside the stage.
  std::vector<uint8_t> px;
  ASSERT_TRUE(dk::ProbeCapture({mon.left, mon.top, mon.right, mon.bottom}, px));
  auto at = [&](int32_t x, int32_t y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * mw + x) * 3];
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  };
  int wrong = 0;
  for (int32_t by = 0; by < kStageH / kBlock; ++by)
    for (int32_t bx = 0; bx < kStageW / kBlock; ++bx) {
      // The screen point of the block's middle and of points near its corners.
      for (auto [fx, fy] : {std::pair{50, 50}, std::pair{8, 8}, std::pair{92, 92}, std::pair{8, 92}}) {
        int32_t sx = d.left + static_cast<int32_t>(int64_t{bx * kBlock + fx} * dw / kStageW);
        int32_t sy = d.top + static_cast<int32_t>(int64_t{by * kBlock + fy} * dh / kStageH);
        if (at(sx, sy) != BlockColour(bx, by) && ++wrong < 5)
          ADD_FAILURE() << "block " << bx << "," << by << " at " << sx << "," << sy << ": " << std::hex << at(sx, sy)
                        << " not " << BlockColour(bx, by);
      }
    }
  EXPECT_EQ(wrong, 0);
  int64_t lit = 0;
  for (int32_t y = 0; y < mh; ++y)
    for (int32_t x = 0; x < mw; ++x)
      if ((x < d.left || x >= d.right || y < d.top || y >= d.bottom) && at(x, y) != 0) ++lit;
  EXPECT_EQ(lit, 0) << "margin pixels that are not black";

  // The pointer warp lands on the stage point, and the mouse maps it back.
  engine::CursorPosControl = 1;
  for (auto [sx, sy] : {std::pair{400, 300}, std::pair{10, 590}, std::pair{790, 5}}) {
    ASSERT_EQ(engine::MouseWarp(w, sx, sy), 1);
    // The X server's motion event reached the procedure.
    EXPECT_TRUE(Until([&] { return engine::MouseStageX.load() == sx && engine::MouseStageY.load() == sy; }))
        << "the mouse is at " << engine::MouseStageX.load() << "," << engine::MouseStageY.load() << ", not " << sx
        << "," << sy;
    int32_t cx = -1, cy = -1;
    ASSERT_TRUE(plat::CursorPosGet(w, cx, cy));
    int32_t bx = 0, by = 0;
    engine::ClientToStage(cx, cy, &bx, &by);
    EXPECT_EQ(bx, sx);
    EXPECT_EQ(by, sy);
    // The X server's motion event reached the procedure in stage coordinates.
    EXPECT_EQ(engine::MouseStageX.load(), sx);
    EXPECT_EQ(engine::MouseStageY.load(), sy);
  }

  // Back to the window: the stage unscaled again.
  ASSERT_EQ(engine::ScreenModeSet(w, -1), 1);
  EXPECT_TRUE(ClientIs(w, mon, false)) << "the window still covers the monitor";
  EXPECT_EQ(engine::DrawRect.right - engine::DrawRect.left, kStageW);
}

}  // namespace
