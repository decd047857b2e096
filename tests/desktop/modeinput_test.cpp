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

class ModeInputTest : public LayoutDesktopTest {
 protected:
  // The window as start-up makes it, once its menu bar shows.
  plat::Hwnd OpenWithBar() {
    plat::Hwnd w = OpenAsStartUp();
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
  plat::Hwnd w = OpenWithBar();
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
