// The menu path to the screen modes in the real window: Alt+letter, letter,
// letter switches the mode every time (a key whose release the open menu
// took is not held down for ever, so its next press is not taken for a
// repeat). The configuration screen's mode buttons, clicked in the real
// program: mode_click.sh.
#include <string>

#include "desktop_fixture.h"
#include "engine/layout.h"
#include "engine/startup.h"
#include "engine/sysstate.h"

namespace {

using namespace desktoptest;
namespace dk = plat::desktop;

constexpr int32_t kStageW = 800, kStageH = 600;

intptr_t ModeProc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  int32_t handled = 0;
  intptr_t r = engine::LayoutMsgProc(wnd, msg, w, l, &handled);
  if (handled == 1) return r;
  return plat::WindowProcDefault(wnd, msg, w, l);
}

class ModeInputTest : public DesktopTest {
 protected:
  void SetUp() override {
    using namespace engine;
    StageWidth = kStageW;
    StageHeight = kStageH;
    FullScreenMonitor = -1;
    MenuShown = 1;
    MenuOffset = 0;
    MenuFromGame = 0;
    ScrollX = ScrollY = 0;
    LayoutReset();
    LayoutInstall();
    SysVersionCheck();
    MenuHandle = SysMenuLoad();
  }
  void TearDown() override {
    using namespace engine;
    if (wnd_ && FullScreenMonitor.load() != -1) ScreenModeSet(wnd_, -1);
    DesktopTest::TearDown();
    plat::MenuDestroy(MenuHandle.exchange(0));
    LayoutReset();
    FullScreenMonitor = -1;
    StageWidth = 640;
    StageHeight = 480;
  }
  plat::Hwnd OpenAsStartUp() {
    plat::FrameRect r{0, 0, kStageW, kStageH};
    plat::FrameAdjustRect(r, plat::WS_CAPTION | plat::WS_SYSMENU, true);
    plat::Hwnd w = Open({60, 40, 60 + r.Width(), 40 + r.Height()}, ModeProc, engine::MenuHandle.load());
    if (w) {
      EXPECT_TRUE(Until([&] { return dk::ProbeMenuBar(w).size() == 4; })) << "the bar never showed";
    }
    return w;
  }
  // The mode as the window shows it: full screen covers the monitor.
  bool Shows(plat::Hwnd w, bool full) {
    const plat::FrameRect m = plat::FrameMonitors().at(0).rect;
    plat::WinRect client;
    return Until([&] {
      return dk::ProbeFrameClient(w, client) && (client == plat::WinRect{m.left, m.top, m.right, m.bottom}) == full &&
             (engine::FullScreenMonitor.load() != -1) == full;
    });
  }
};

TEST_F(ModeInputTest, TheMenuPathSwitchesTheModeEveryTime) {
  plat::Hwnd w = OpenAsStartUp();
  ASSERT_NE(w, 0);
  // オプション (&O) > 画面モード (&D) > Full Screen (&F) / Window Mode (&W),
  // each key pressed and released as a player's: Alt+O's release reaches the
  // menu its press opened.
  for (int round = 0; round < 4; ++round) {
    const bool toFull = round % 2 == 0;
    SCOPED_TRACE(std::string(toFull ? "to full screen" : "to the window") + ", round " + std::to_string(round));
    ASSERT_TRUE(dk::ProbeFrameKeyHalf(w, 'O', true, true));
    ASSERT_TRUE(Until([&] { return dk::ProbeMenuOpen(w).size() == 1; }, 5000))
        << "Alt+O opened no menu (open: " << dk::ProbeMenuOpen(w).size() << ")";
    ASSERT_TRUE(dk::ProbeFrameKeyHalf(w, 'O', true, false));
    ASSERT_TRUE(dk::ProbeFrameKey(w, 'D', false));
    ASSERT_TRUE(Until([&] { return dk::ProbeMenuOpen(w).size() == 2; })) << "D opened no submenu";
    ASSERT_TRUE(dk::ProbeFrameKey(w, toFull ? 'F' : 'W', false));
    EXPECT_TRUE(Shows(w, toFull)) << "the mode did not switch";
    ASSERT_TRUE(Until([&] { return dk::ProbeMenuOpen(w).empty(); })) << "a menu stayed open";
    Drain();
  }
}

}  // namespace
