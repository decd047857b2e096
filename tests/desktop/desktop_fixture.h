// A shown main window on the desktop back end, and the helpers the desktop
// tests share.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "engine/layout.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "platform/desktop_probe.h"
#include "platform/dialog.h"
#include "platform/frame.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace desktoptest {

inline intptr_t PlainProc(plat::Hwnd w, uint32_t m, intptr_t wp, intptr_t lp) {
  return plat::WindowProcDefault(w, m, wp, lp);
}

// A small dialog with an OK button alone.
inline plat::DialogTemplate OkDialogTemplate() {
  plat::DialogTemplate t;
  t.id = 901;
  t.title = "D";
  t.width = 200, t.height = 80;
  plat::ControlTemplate ok;
  ok.id = plat::IDOK;
  ok.kind = plat::ControlKind::Button;
  ok.text = "OK";
  ok.x = 60, ok.y = 40, ok.w = 80, ok.h = 24;
  t.controls = {ok};
  return t;
}

class DesktopTest : public ::testing::Test {
 protected:
  // A captionless main window at `rect` (no window manager runs, so the
  // window's rectangle is exactly what it shows).
  plat::Hwnd Open(const plat::FrameRect& rect, plat::WindowProc proc = PlainProc, plat::Menu menu = 0) {
    plat::WindowProcSet(proc, nullptr);
    wnd_ = plat::FrameCreate("qz-desktop-test", "QZ", plat::WS_CAPTION | plat::WS_SYSMENU, 0, rect, menu);
    if (!wnd_) return 0;
    plat::FrameShow(wnd_, plat::SW_SHOWNORMAL);
    // Mapped and configured: the X server shows the client at the model's size.
    plat::WinRect shown;
    plat::FrameRect client;
    bool placed = Until([&] {
      return plat::desktop::ProbeFrameClient(wnd_, shown) && plat::FrameClientRectGet(wnd_, client) &&
             shown.Width() == client.Width() && shown.Height() == client.Height();
    });
    EXPECT_TRUE(placed) << "the window's client shows " << shown.Width() << "x" << shown.Height() << ", the model's is "
                        << client.Width() << "x" << client.Height();
    return placed ? wnd_ : 0;
  }
  void TearDown() override {
    if (wnd_ && plat::FrameExists(wnd_)) plat::FrameDestroy(wnd_);
    wnd_ = 0;
    Drain();
  }
  // Serves the message queue and the main loop until cond holds, for at
  // most ms; the answer is cond's (the caller says what it saw instead).
  static bool Until(const std::function<bool()>& cond, uint32_t ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return cond();
      plat::MainPump();
      plat::desktop::ProbePump(5);
    }
    return true;
  }
  // Serves what the queue and the main loop have ready, until nothing is.
  static void Drain() {
    for (int i = 0; i < 100; ++i) {
      plat::desktop::ProbeDrain();
      if (plat::MainPump() == 0) break;
    }
    plat::desktop::ProbeDrain();
  }
  // Calls `probe` on the main loop while `run` blocks (a modal dialog or
  // box); the probe answers true when it has done its part. A probe that
  // never succeeds ends the innermost dialog after ~5 s, so a broken build
  // fails instead of hanging.
  static void WhileModal(std::function<bool()> probe) {
    auto tries = std::make_shared<int>(0);
    plat::desktop::ProbeEvery(20, [probe, tries] {
      if (probe()) return true;
      if (++*tries < 250) return false;
      ADD_FAILURE() << "the modal window never came up";
      auto open = plat::DialogsOpen();
      if (!open.empty()) plat::DialogEnd(open.back(), -1);
      plat::desktop::ProbeKey(0x1B);
      return true;
    });
  }
  static bool Overlap(const plat::WinRect& a, const plat::WinRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  }
  static void ExpectCentredOn(const plat::WinRect& inner, const plat::WinRect& outer) {
    EXPECT_NEAR(inner.left + inner.right, outer.left + outer.right, 2)
        << "x " << inner.left << ".." << inner.right << " over " << outer.left << ".." << outer.right;
    EXPECT_NEAR(inner.top + inner.bottom, outer.top + outer.bottom, 2)
        << "y " << inner.top << ".." << inner.bottom << " over " << outer.top << ".." << outer.bottom;
  }
  plat::Hwnd wnd_ = 0;
};

// The stage of the layout tests.
inline constexpr int32_t kStageW = 800, kStageH = 600;

// The engine's layout answers the window's messages, as in the program.
inline intptr_t LayoutProc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  int32_t handled = 0;
  intptr_t r = engine::LayoutMsgProc(wnd, msg, w, l, &handled);
  if (handled == 1) return r;
  return plat::WindowProcDefault(wnd, msg, w, l);
}

// The engine's layout of an 800 x 600 stage, windowed, with the game's menu
// loaded: set up as start-up does and undone after each test.
class LayoutDesktopTest : public DesktopTest {
 protected:
  void SetUp() override {
    using namespace engine;
    SysRunFlagsReset();
    SysWindowStateReset();
    SysLayoutStateReset();
    StageWidth = kStageW;
    StageHeight = kStageH;
    MenuShown = 1;
    LayoutReset();
    LayoutInstall();
    SysVersionCheck();  // binds the monitor functions to the display's monitors
    MenuHandle = SysMenuLoad();
  }
  void TearDown() override {
    using namespace engine;
    LeaveFullScreen();
    DesktopTest::TearDown();
    plat::MenuDestroy(MenuHandle.exchange(0));
    LayoutReset();
    SysRunFlagsReset();
    SysWindowStateReset();
    SysLayoutStateReset();
  }
  // Back to the window, when a test left it full screen.
  void LeaveFullScreen() {
    if (wnd_ && engine::FullScreenMonitor.load() != -1) engine::ScreenModeSet(wnd_, -1);
  }
  // The main window as start-up makes it: its client the stage's size.
  plat::Hwnd OpenAsStartUp() {
    plat::FrameRect r{0, 0, kStageW, kStageH};
    plat::FrameAdjustRect(r, plat::WS_CAPTION | plat::WS_SYSMENU, true);
    return Open({60, 40, 60 + r.Width(), 40 + r.Height()}, LayoutProc, engine::MenuHandle.load());
  }
};

}  // namespace desktoptest
