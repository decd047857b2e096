/*
 * Checks how the engine places its 800 x 600 stage in a window: fitted or scrolled in window mode,
 * scaled with margins in full screen. The tests script a set of monitors, open a window on the
 * headless platform, then send it messages through Proc or call ScreenModeSet and ScrollLayout
 * directly. Results are read both from the window itself and from the engine's globals, such as
 * DrawRect, ScrollX and FullScreenMonitor. Those globals are shared by the tests, so the fixture
 * resets them around each one. A changed monitor script reaches an open window through a message
 * such as WM_DISPLAYCHANGE.
 */
#include "engine/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/errorbox.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/restable.h"
#include "engine/settings.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wndproc.h"
#include "fixture.h"
#include "gfx/stage.h"
#include "platform/canvas.h"
#include "platform/frame.h"
#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "support/canvas_read.h"

using namespace engine;
namespace hl = plat::headless;

namespace {

constexpr uint32_t kStyle = plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_MINIMIZEBOX;

const plat::FrameMonitor kMon1{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, true};
// 1280 x 1024 is narrower in shape than the 4:3 stage, while the first monitor's 1920 x 1080 is
// wider. Full screen is therefore limited by width here and by height there, and the two cover
// both branches of the scaling.
const plat::FrameMonitor kMon2{"\\\\.\\DISPLAY2", {1920, 0, 3200, 1024}, false};
// Smaller than the stage in both directions, so a window on it needs both scroll bars.
const plat::FrameMonitor kSmall{"\\\\.\\DISPLAY1", {0, 0, 640, 480}, true};

// The window's procedure: the layout's side alone, then the default.
intptr_t Proc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  // LayoutMsgProc reports through this flag whether it dealt with the message. Unless it says 1,
  // its result is dropped and the default procedure runs.
  int32_t handled = 0;
  intptr_t r = LayoutMsgProc(wnd, msg, w, l, &handled);
  if (handled == 1) return r;
  return plat::WindowProcDefault(wnd, msg, w, l);
}

intptr_t Lp(int32_t x, int32_t y) {
  // x goes in the low word and y in the high one. The masks keep a negative x out of y's half;
  // Lp(300, 3) gives 3 * 65536 + 300 = 196908.
  return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

// The labels of the submenu that holds Window Mode.
std::vector<std::string> ScreenItems(plat::Menu menu) {
  int32_t n = plat::MenuItemCount(menu);
  for (int32_t i = 0; i < n; ++i) {
    // The submenu is found by this id and not by its label or place. The search goes depth first,
    // and the whole level that holds the id is returned, items of other kinds included.
    if (plat::MenuItemId(menu, static_cast<uint32_t>(i)) == static_cast<int32_t>(IDM_WINDOW_MODE)) {
      std::vector<std::string> out;
      for (int32_t j = 0; j < n; ++j) {
        std::string label;
        if (plat::MenuState(menu, static_cast<uint32_t>(j), plat::MF_BYPOSITION) & plat::MF_SEPARATOR)
          label = "-";
        else
          plat::MenuLabel(menu, static_cast<uint32_t>(j), plat::MF_BYPOSITION, label);
        out.push_back(label);
      }
      return out;
    }
    if (plat::Menu sub = plat::MenuSubMenu(menu, static_cast<uint32_t>(i))) {
      auto r = ScreenItems(sub);
      // An empty list means the id was not in that branch, so the search goes on with the next
      // item.
      if (!r.empty()) return r;
    }
  }
  return {};
}

class LayoutTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::MenuReset();
    plat::WindowProcSet(Proc, nullptr);
    LayoutReset();
    // Must come after LayoutReset. It leaves the layout's functions in LayoutMsgHook,
    // MonitorEnumHook and DisplayModeRestoreHook, which a later test checks.
    LayoutInstall();
    StageWidth = 800;
    StageHeight = 600;
    SysLayoutStateReset();
    MenuShown = 1;
    MenuHandle = SysMenuLoad();
    Monitors({kMon1, kMon2});
  }
  void TearDown() override {
    // Some tests destroy their own windows and leave an old handle in wnd_, hence the question
    // first. The window goes while the menu and the hooks are still in place.
    if (plat::FrameExists(wnd_)) plat::FrameDestroy(wnd_);
    MenuHandle = 0;
    plat::MenuReset();
    engine::EngineHooksReset();
    LayoutReset();
    EngineTest::TearDown();
  }
  // The scripted monitors, bound as start-up binds them.
  void Monitors(std::vector<plat::FrameMonitor> list) {
    hl::FrameMonitorsSet(std::move(list));
    SysVersionCheck();
  }
  // A window of the stage's size as start-up makes it, at (x, y).
  plat::Hwnd Open(int32_t x = 100, int32_t y = 100, bool menu = true, int32_t shrink = 0) {
    // This clears the global, not just this window's bar, so a test that opens a further window
    // with a menu has to load the menu again.
    if (!menu) MenuHandle = 0;
    // The rectangle starts as the wanted client area, and FrameAdjustRect grows it by frame,
    // caption and menu. Its corner moves in doing so, which is why only its width and height are
    // used below and (x, y) stays the window's true corner.
    plat::FrameRect r{0, 0, StageWidth.load() - shrink, StageHeight.load() - shrink};
    plat::FrameAdjustRect(r, kStyle, menu);
    wnd_ = plat::FrameCreate("qz-layout", "QZ", kStyle, 0, {x, y, x + r.Width(), y + r.Height()}, MenuHandle.load());
    return wnd_;
  }
  static plat::FrameRect Client(plat::Hwnd w) {
    plat::FrameRect c;
    plat::FrameClientRectGet(w, c);
    return c;
  }
  static plat::FrameRect Window(plat::Hwnd w) {
    plat::FrameRect c;
    plat::FrameRectGet(w, c);
    return c;
  }
  plat::Hwnd wnd_ = 0;
};

void ExpectRect(const Rect& r, int32_t l, int32_t t, int32_t rr, int32_t b) {
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.right, rr);
  EXPECT_EQ(r.bottom, b);
}

// ---- window mode ------------------------------------------------------------------

TEST_F(LayoutTest, WindowModeFitsTheClientToTheStage) {
  struct Case {
    bool menu;
    int32_t shrink;  // the window start-up made was this much too small
  } cases[] = {{true, 0}, {false, 0}, {true, 19}, {false, 50}};
  // Opening is all that happens before the checks, so creation by itself has to bring the client
  // area to the stage's size. With shrink 19 the window is asked for with a client of 781 x 581
  // and must still end at 800 x 600.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "menu " << c.menu << " shrink " << c.shrink);
    // The case without a menu sets MenuHandle to 0, so each round loads it afresh.
    MenuHandle = SysMenuLoad();
    plat::Hwnd w = Open(100, 100, c.menu, c.shrink);
    ASSERT_NE(w, 0);
    EXPECT_EQ(Client(w).Width(), 800);
    EXPECT_EQ(Client(w).Height(), 600);
    EXPECT_EQ(plat::MenuBarGet(w) != 0, c.menu);
    EXPECT_EQ(HScrollShown.load(), 0);
    EXPECT_EQ(VScrollShown.load(), 0);
    ExpectRect(DrawRect, 0, 0, 800, 600);
    EXPECT_EQ(ScrollX.load(), 0);
    EXPECT_EQ(ScrollY.load(), 0);
    EXPECT_EQ(WindowRect.left, 100);
    EXPECT_EQ(WindowRect.right - WindowRect.left, Window(w).Width());
    plat::FrameDestroy(w);
  }
}

TEST_F(LayoutTest, LargerClientShowsTheStageCentred) {
  plat::Hwnd w = Open();
  ScrollLayout(w, 1000, 700);
  // The spare space is halved: (1000 - 800) / 2 = 100 and (700 - 600) / 2 = 50. The scroll
  // position holds the same offset negated, so that stage = client + scroll works for a centred
  // stage as well as a scrolled one.
  ExpectRect(DrawRect, 100, 50, 900, 650);
  EXPECT_EQ(ScrollX.load(), -100);
  EXPECT_EQ(ScrollY.load(), -50);
  EXPECT_EQ(LayoutState.drawSize.width, 800);
  int32_t sx = 0, sy = 0;
  ClientToStage(100, 50, &sx, &sy);
  EXPECT_EQ(sx, 0);
  EXPECT_EQ(sy, 0);
  // DrawRectSet centres the stage in a large rectangle, takes a small one.
  DrawRectSet(w, 10, 20, 1000, 800);
  // The last two arguments are a width and a height: 10 + (1000 - 800) / 2 = 110 and 20 + (800 -
  // 600) / 2 = 120. In the second call 300 x 200 is less than the stage, so the rectangle is used
  // as given, from (10, 20) to (310, 220).
  ExpectRect(DrawRect, 110, 120, 910, 720);
  DrawRectSet(w, 10, 20, 300, 200);
  ExpectRect(DrawRect, 10, 20, 310, 220);
}

TEST_F(LayoutTest, UserResizeIsFittedBack) {
  plat::Hwnd w = Open();
  plat::FrameRect r = Window(w);
  // Stands for the user dragging the border to 500 x 400. The layout has to answer the resize by
  // putting the stage's size back.
  hl::FrameUserPlace(w, {r.left, r.top, r.left + 500, r.top + 400}, false);
  EXPECT_EQ(Client(w).Width(), 800);
  EXPECT_EQ(Client(w).Height(), 600);
  ExpectRect(DrawRect, 0, 0, 800, 600);
}

TEST_F(LayoutTest, SmallMonitorGivesScrollBarsAndScrolls) {
  Monitors({kSmall});
  plat::Hwnd w = Open(0, 0);
  ASSERT_NE(w, 0);
  EXPECT_EQ(Window(w).Width(), 640);
  EXPECT_EQ(Window(w).Height(), 480);
  EXPECT_EQ(HScrollShown.load(), 1);
  EXPECT_EQ(VScrollShown.load(), 1);
  EXPECT_TRUE(plat::FrameScrollBarShown(w, plat::SB_HORZ));
  EXPECT_TRUE(plat::FrameScrollBarShown(w, plat::SB_VERT));
  const int32_t cw = Client(w).Width(), ch = Client(w).Height();
  // The bars take their thickness from the client area.
  EXPECT_EQ(cw, 640 - 6 - plat::FrameMetric(plat::SM_CXVSCROLL));
  // The 6 is the frame's left and right sides together, the same 6 that makes an outer width of
  // 806 from a client of 800.
  EXPECT_EQ(ClientWidth, cw);
  EXPECT_EQ(ClientHeight, ch);
  ExpectRect(DrawRect, 0, 0, cw, ch);
  // The steps run in order and each starts from the position the one before left. A line moves 10,
  // and the position stays between 0 and the stage's size less the client's. Code 4 brings its
  // target in the high word, so 4 | (50 << 16) goes to 50; code 5 leaves the position as it was.
  struct Step {
    uint32_t msg;
    intptr_t code;
    int32_t expect;
  } steps[] = {
      {plat::WM_HSCROLL, SB_LINERIGHT, 10},
      {plat::WM_HSCROLL, SB_PAGERIGHT, std::min(10 + cw, 800 - cw)},
      {plat::WM_HSCROLL, SB_RIGHT, 800 - cw},
      {plat::WM_HSCROLL, SB_LINERIGHT, 800 - cw},  // clamped
      {plat::WM_HSCROLL, 5 /* thumb track */, 800 - cw},
      {plat::WM_HSCROLL, 4 | (50 << 16), 50},
      {plat::WM_HSCROLL, SB_LINELEFT, 40},
      {plat::WM_HSCROLL, SB_PAGELEFT, 0},
      {plat::WM_HSCROLL, SB_LEFT, 0},
      {plat::WM_VSCROLL, SB_LINEDOWN, 10},
      {plat::WM_VSCROLL, SB_PAGEDOWN, std::min(10 + ch, 600 - ch)},
      {plat::WM_VSCROLL, SB_BOTTOM, 600 - ch},
      {plat::WM_VSCROLL, SB_TOP, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.msg << " " << s.code);
    EXPECT_EQ(plat::WindowProcDispatch(w, s.msg, s.code, 0), 0);
    EXPECT_EQ(s.msg == plat::WM_HSCROLL ? ScrollX.load() : ScrollY.load(), s.expect);
    plat::FrameScrollInfo info;
    ASSERT_TRUE(plat::FrameScrollInfoGet(w, s.msg == plat::WM_HSCROLL ? plat::SB_HORZ : plat::SB_VERT, info));
    EXPECT_EQ(info.pos, s.expect);
    // The range runs from 0 to the stage's size less one. A scroll bar's last position is max -
    // page + 1, here 799 - cw + 1 = 800 - cw, which is the same limit the steps expect.
    EXPECT_EQ(info.max, s.msg == plat::WM_HSCROLL ? 799 : 599);
    EXPECT_EQ(info.page, s.msg == plat::WM_HSCROLL ? cw : ch);
  }
  // A larger monitor lets the window grow: the bars go.
  Monitors({kMon1});
  // The new script does not resize the open window by itself; this message makes the layout
  // measure the monitors again and refit.
  plat::WindowProcDispatch(w, plat::WM_DISPLAYCHANGE, 24, 0);
  EXPECT_EQ(Client(w).Width(), 800);
  EXPECT_EQ(Client(w).Height(), 600);
  EXPECT_FALSE(plat::FrameScrollBarShown(w, plat::SB_HORZ));
  EXPECT_EQ(HScrollShown.load(), 0);
  ExpectRect(DrawRect, 0, 0, 800, 600);
  Monitors({kSmall});
  // WM_SIZE is enough to refit the window to the smaller monitor too, without a display change
  // message.
  plat::WindowProcDispatch(w, plat::WM_SIZE, 0, 0);
  EXPECT_EQ(HScrollShown.load(), 1);
  plat::WindowProcDispatch(w, plat::WM_HSCROLL, 4 | (30 << 16), 0);
  plat::WindowProcDispatch(w, plat::WM_VSCROLL, 4 | (20 << 16), 0);
  int32_t sx = 0, sy = 0;
  ClientToStage(5, 6, &sx, &sy);
  // With the scroll at (30, 20), client (5, 6) is stage (5 + 30, 6 + 20). StageToClient takes the
  // same amounts off again.
  EXPECT_EQ(sx, 35);
  EXPECT_EQ(sy, 26);
  StageToClient(35, 26, &sx, &sy);
  EXPECT_EQ(sx, 5);
  EXPECT_EQ(sy, 6);
}

TEST_F(LayoutTest, ScrollWithoutBarLeavesTheCentredStage) {
  plat::Hwnd w = Open();
  ScrollLayout(w, 1000, 700);
  // No bar is shown, so the command must be ignored. Acting on it would replace the -100 that
  // centres the stage.
  plat::WindowProcDispatch(w, plat::WM_HSCROLL, SB_RIGHT, 0);
  EXPECT_EQ(ScrollX.load(), -100);
}

// ---- full screen ------------------------------------------------------------------

TEST_F(LayoutTest, FullScreenScalesTheStageOntoTheChosenMonitor) {
  // The smaller of the two ratios sets the scale. On the first monitor 1920 / 800 = 2.4 and 1080 /
  // 600 = 1.8, so 1.8 gives 1440 x 1080 with (1920 - 1440) / 2 = 240 at each side. On the second
  // 1280 / 800 = 1.6 gives 1280 x 960 with 32 above and below. The draw rectangles are in client
  // coordinates, so the second one starts at 0 and not at 1920.
  struct Case {
    int32_t monitor;
    plat::FrameRect rect;
    Rect draw;
  } cases[] = {
      {0, kMon1.rect, {240, 0, 1680, 1080}},  // height-limited: 1440 x 1080
      {1, kMon2.rect, {0, 32, 1280, 992}},    // width-limited: 1280 x 960
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monitor);
    plat::Hwnd w = Open();
    const plat::FrameRect before = Window(w);
    // The menu ids follow on from IDM_FULLSCREEN, one for each monitor index. The 1 returned is
    // the layout's sign that the command was its own.
    EXPECT_EQ(plat::WindowProcDispatch(w, WM_COMMAND, IDM_FULLSCREEN + c.monitor, 0), 1);
    EXPECT_EQ(FullScreenMonitor.load(), c.monitor);
    EXPECT_EQ(Window(w), c.rect);
    EXPECT_EQ(plat::FrameStyleGet(w) & plat::WS_CAPTION, 0u);
    EXPECT_EQ(plat::MenuBarGet(w), 0);
    EXPECT_EQ(MenuShown.load(), 0);
    EXPECT_EQ(DisplayChanged, 1);
    EXPECT_EQ(Client(w).Width(), c.rect.Width());
    ExpectRect(DrawRect, c.draw.left, c.draw.top, c.draw.right, c.draw.bottom);
    // The aspect ratio compared by cross products, without a division: 1440 * 600 and 1080 * 800
    // are both 864000.
    EXPECT_EQ(LayoutState.drawSize.width * 600, LayoutState.drawSize.height * 800);
    // Back: the window rectangle, caption and bar as they were.
    EXPECT_EQ(plat::WindowProcDispatch(w, WM_COMMAND, IDM_WINDOW_MODE, 0), 1);
    EXPECT_EQ(FullScreenMonitor.load(), -1);
    EXPECT_EQ(Window(w), before);
    EXPECT_NE(plat::FrameStyleGet(w) & plat::WS_CAPTION, 0u);
    EXPECT_EQ(plat::MenuBarGet(w), MenuHandle.load());
    EXPECT_EQ(Client(w).Width(), 800);
    EXPECT_EQ(Client(w).Height(), 600);
    ExpectRect(DrawRect, 0, 0, 800, 600);
    EXPECT_EQ(DisplayChanged, 0);
    plat::FrameDestroy(w);
  }
}

TEST_F(LayoutTest, FullScreenMouseMapsBackToTheStage) {
  plat::Hwnd w = Open();
  ASSERT_EQ(ScreenModeSet(w, 1), 1);  // 1280 x 1024: the stage at (0, 32) in 1280 x 960
  // The scale is 1.6 and the picture starts 32 down. (640, 512) gives 640 / 1.6 = 400 and 480 /
  // 1.6 = 300. Points in the margins are not clamped, and division rounds down even below zero:
  // (20 - 32) / 1.6 = -7.5 becomes -8, where cutting toward zero would give -7.
  struct Case {
    int32_t x, y, sx, sy;
  } cases[] = {
      {0, 32, 0, 0}, {640, 512, 400, 300}, {1279, 991, 799, 599}, {1279, 992, 799, 600}, {100, 20, 62, -8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    plat::WindowProcDispatch(w, plat::WM_MOUSEMOVE, 0, Lp(c.x, c.y));
    EXPECT_EQ(MouseStageX.load(), c.sx);
    EXPECT_EQ(MouseStageY.load(), c.sy);
    int32_t cx = 0, cy = 0;
    // Going to the client and back must land on the same stage pixel, so StageToClient has to
    // round up. Stage x 62 is 99.2 in the client: 99 would come back as 61, while 100 gives 62.5
    // and so 62.
    StageToClient(c.sx, c.sy, &cx, &cy);
    int32_t bx = 0, by = 0;
    ClientToStage(cx, cy, &bx, &by);
    EXPECT_EQ(bx, c.sx);
    EXPECT_EQ(by, c.sy);
  }
}

TEST_F(LayoutTest, FullScreenMenuBarShowsAtTheTopOverThePicture) {
  plat::Hwnd w = Open();
  ASSERT_EQ(ScreenModeSet(w, 1), 1);
  // A copy, so that it still holds the place from before the bar once DrawRect has been set again.
  const Rect draw = DrawRect;
  plat::WindowProcDispatch(w, plat::WM_MOUSEMOVE, 0, Lp(300, 3));
  EXPECT_EQ(MenuShown.load(), 1);
  EXPECT_EQ(plat::MenuBarGet(w), MenuHandle.load());
  EXPECT_EQ(MenuOffset.load(), plat::FrameMetric(plat::SM_CYMENU));
  EXPECT_EQ(MenuBarMeasured.load(), MenuOffset.load());
  // The picture stays where it was: DrawRect unchanged, the client point
  // below the bar maps to the same stage point as before.
  ExpectRect(DrawRect, draw.left, draw.top, draw.right, draw.bottom);
  // The bar takes its height from the top of the client area, so the same spot on the screen now
  // has a client y that is smaller by MenuOffset. Adding the offset back gives 512, the point that
  // maps to stage (400, 300).
  plat::WindowProcDispatch(w, plat::WM_MOUSEMOVE, 0, Lp(640, 512 - MenuOffset.load()));
  EXPECT_EQ(MouseStageX.load(), 400);
  EXPECT_EQ(MouseStageY.load(), 300);
  // That move was back in the picture: the bar went again.
  EXPECT_EQ(MenuShown.load(), 0);
  EXPECT_EQ(MenuOffset.load(), 0);
  EXPECT_EQ(plat::MenuBarGet(w), 0);
  ExpectRect(DrawRect, draw.left, draw.top, draw.right, draw.bottom);
  // Alt shows the bar first.
  EXPECT_EQ(plat::WindowProcDispatch(w, plat::WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
  EXPECT_EQ(MenuShown.load(), 1);
}

TEST_F(LayoutTest, StageFollowsTheLayout) {
  plat::Hwnd w = Open();
  gfx::Stage stage;
  ASSERT_NE(gfx::StageCreate(w, gfx::STAGE_CREATE_FILL | 0xFFFFFF, 24, 0, 0, 800, 600, nullptr, 0, &stage), nullptr);
  // From here ScreenModeSet writes the picture's place and size into this local stage, so it has
  // to be taken out again before it is destroyed at the end of the test.
  ObjStageSet(&stage, nullptr);
  struct Case {
    int32_t mode;
    int32_t x, y, w, h;
  } cases[] = {{1, 0, 32, 1280, 960}, {0, 240, 0, 1440, 1080}, {-1, 0, 0, 800, 600}};
  // The second step goes from one monitor's full screen straight to the other's, with no window
  // mode between; -1 then returns to the window.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(ScreenModeSet(w, c.mode), 1);
    EXPECT_EQ(stage.x, c.x);
    EXPECT_EQ(stage.y, c.y);
    EXPECT_EQ(stage.dispWidth, c.w);
    EXPECT_EQ(stage.dispHeight, c.h);
  }
  // The margins are black, the stage shows white once painted.
  ASSERT_EQ(ScreenModeSet(w, 0), 1);
  gfx::StagePresent(w, &stage);
  // Grey is neither the margins' black nor the stage's white, so a pixel that neither the erase
  // nor the present painted would show up in the checks. The picture spans x 240 to 1680, which
  // puts 10 and 1900 in the margins.
  plat::CanvasFill(w, 0x808080);
  LayoutMsgProc(w, plat::WM_ERASEBKGND, 0, 0, nullptr);
  gfx::StagePresent(w, &stage);
  auto at = [&](int32_t x, int32_t y) { return qztest::CanvasPixel(w, x, y); };
  EXPECT_EQ(at(10, 500), 0u);
  EXPECT_EQ(at(1900, 500), 0u);
  EXPECT_EQ(at(960, 540), 0xFFFFFFu);
  ObjStageSet(nullptr, nullptr);
  gfx::StageDestroy(&stage);
}

TEST_F(LayoutTest, EngineProcedureCarriesTheLayout) {
  // The second monitor is 1024 x 768, the stage's own 4:3 shape, so full screen fills it without
  // margins at a scale of 1.28: (512, 384) becomes (400, 300).
  Monitors({kSmall, {"\\\\.\\DISPLAY2", {640, 0, 1664, 768}, false}});
  plat::Hwnd w = Open(0, 0);
  // The engine's own procedure takes the place of Proc once the window is open. Proc is put back
  // at the end, before TearDown destroys the window.
  plat::WindowProcSet(SysWndProcEntry, SysWndProc);
  // Window mode with bars: the procedure maps the mouse through the scroll.
  plat::WindowProcDispatch(w, plat::WM_VSCROLL, SB_LINEDOWN, 0);
  plat::WindowProcDispatch(w, plat::WM_MOUSEMOVE, 0, Lp(7, 8));
  EXPECT_EQ(MouseStageX.load(), 7);
  // The line down moved the stage by 10, so client y 8 is stage y 18, while x is unscrolled and
  // stays 7.
  EXPECT_EQ(MouseStageY.load(), 18);
  // The menu command, then losing the foreground, which leaves full screen.
  plat::WindowProcDispatch(w, WM_COMMAND, IDM_FULLSCREEN + 1, 0);
  EXPECT_EQ(FullScreenMonitor.load(), 1);
  ExpectRect(DrawRect, 0, 0, 1024, 768);
  plat::WindowProcDispatch(w, plat::WM_MOUSEMOVE, 0, Lp(512, 384));
  EXPECT_EQ(MouseStageX.load(), 400);
  EXPECT_EQ(MouseStageY.load(), 300);
  // A zero first parameter means the program is losing the foreground.
  plat::WindowProcDispatch(w, plat::WM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(FullScreenMonitor.load(), -1);
  EXPECT_EQ(Window(w).Width(), 640);
  EXPECT_EQ(plat::WindowProcDispatch(w, plat::WM_ERASEBKGND, 0, 0), 1);
  plat::WindowProcSet(Proc, nullptr);
}

TEST_F(LayoutTest, MonitorsAppearingAndDisappearing) {
  plat::Hwnd w = Open();
  EXPECT_EQ(ScreenItems(MenuHandle.load()),
            (std::vector<std::string>{"Window Mode (&W)", "-", "Monitor 1 (&1)", "Monitor 2 (&2)"}));
  ASSERT_EQ(ScreenModeSet(w, 1), 1);
  // A third monitor comes: full screen stays on the second.
  Monitors({kMon1, kMon2, {"\\\\.\\DISPLAY3", {-800, 0, 0, 600}, false}});
  plat::WindowProcDispatch(w, plat::WM_DISPLAYCHANGE, 24, 0);
  EXPECT_EQ(FullScreenMonitor.load(), 1);
  EXPECT_EQ(MonitorCount, 3);
  // The desktop is the union of the monitors: the new one reaches left to -800, the second right
  // to 3200, and the tallest gives 1080.
  ExpectRect(DesktopRect, -800, 0, 3200, 1080);
  EXPECT_EQ(ScreenItems(MenuHandle.load()).size(), 5u);
  // The second goes: back to window mode.
  Monitors({kMon1});
  plat::WindowProcDispatch(w, plat::WM_DISPLAYCHANGE, 24, 0);
  EXPECT_EQ(FullScreenMonitor.load(), -1);
  EXPECT_EQ(DisplayChanged, 0);
  EXPECT_EQ(Client(w).Width(), 800);
  EXPECT_EQ(ScreenItems(MenuHandle.load()), (std::vector<std::string>{"Window Mode (&W)", "-", "Full Screen (&F)"}));
  EXPECT_EQ(MonitorCount, 1);
  ExpectRect(DesktopRect, 0, 0, 1920, 1080);
}

TEST_F(LayoutTest, WindowLeftOffEveryMonitorComesBack) {
  // Created where the settings file put it, on a monitor that is gone.
  plat::Hwnd w = Open(2500, 100);
  EXPECT_GE(plat::FrameMonitorFromRect(Window(w)), 0);
  // In window mode a monitor that goes away takes the window with it.
  plat::FramePosSet(w, 2000, 50, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
  Monitors({kMon1});
  plat::WindowProcDispatch(w, plat::WM_DISPLAYCHANGE, 24, 0);
  EXPECT_EQ(plat::FrameMonitorFromRect(Window(w)), 0);
  // The rectangle kept for window mode, now off every monitor.
  Monitors({kMon1, kMon2});
  ASSERT_EQ(ScreenModeSet(w, 0), 1);
  // Full screen is on, so this is the rectangle that window mode will be restored from. It is
  // overwritten by hand with a place that belonged to the second monitor.
  WindowRect = {2400, 10, 2400 + 806, 10 + 644};
  Monitors({kMon1});
  ASSERT_EQ(ScreenModeSet(w, -1), 1);
  EXPECT_EQ(plat::FrameMonitorFromRect(Window(w)), 0);
  EXPECT_EQ(Client(w).Width(), 800);
}

TEST_F(LayoutTest, RefusedModesKeepTheWindow) {
  plat::Hwnd w = Open();
  const plat::FrameRect before = Window(w);
  // With two monitors the valid modes are -1, 0 and 1. These lie just outside and far outside that
  // range at both ends.
  struct Case {
    int32_t mode;
  } cases[] = {{2}, {9}, {10}, {-2}, {-100}, {100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(ScreenModeSet(w, c.mode), 0);
    EXPECT_EQ(FullScreenMonitor.load(), -1);
    EXPECT_EQ(Window(w), before);
    // A refusal has to leave the flag clear as well, or every later switch would be turned down as
    // if one were still running.
    EXPECT_EQ(LayoutState.screenModeBusy, 0);
  }
  // A menu id beyond the table.
  plat::WindowProcDispatch(w, WM_COMMAND, IDM_FULLSCREEN + 5, 0);
  EXPECT_EQ(FullScreenMonitor.load(), -1);
  // A switch asked for while one runs is not carried out, and says so.
  LayoutState.screenModeBusy = 1;
  EXPECT_EQ(ScreenModeSet(w, 0), 0);
  EXPECT_EQ(FullScreenMonitor.load(), -1);
  LayoutState.screenModeBusy = 0;
  // No window.
  EXPECT_EQ(ScreenModeSet(0x9999, 0), 0);
  EXPECT_EQ(FullScreenMonitor.load(), -1);
}

TEST_F(LayoutTest, WithoutMonitorFunctionsOneFullScreen) {
  // Sets the script directly, since Monitors() would also run SysVersionCheck. SetUp has already
  // enumerated two monitors, so the flags are cleared by hand and MonitorEnum is run again to
  // empty the table.
  hl::FrameMonitorsSet({kMon1});
  OsMultiMonitor = 0;
  MultiMonitorApi = 0;
  MonitorEnum(0);
  EXPECT_EQ(MonitorTableCount, 0);
  EXPECT_EQ(MonitorCount, 0);
  ExpectRect(DesktopRect, 0, 0, 1920, 1080);
  plat::Hwnd w = Open();
  EXPECT_EQ(ScreenItems(MenuHandle.load()), (std::vector<std::string>{"Window Mode (&W)", "Full Screen (&F)"}));
  // With an empty table mode 0 still works and covers the screen, but there is no second monitor
  // to choose.
  EXPECT_EQ(ScreenModeSet(w, 1), 0);
  ASSERT_EQ(ScreenModeSet(w, 0), 1);
  EXPECT_EQ(Window(w), kMon1.rect);
  EXPECT_EQ(ChangedDevice[0], 0);
  // Rebuilding twice leaves one set of items.
  ScreenModeMenuRefresh(w);
  ScreenModeMenuRefresh(w);
  EXPECT_EQ(ScreenItems(MenuHandle.load()).size(), 2u);
}

TEST_F(LayoutTest, MenuRebuildKeepsOtherItems) {
  plat::Menu bar = plat::MenuCreate();
  plat::Menu sub = plat::MenuCreate();
  plat::Menu deep = plat::MenuCreate();
  plat::MenuAppend(deep, plat::MF_STRING, 900, "Other");
  // An item from an earlier build, two levels down. The build has to remove it and the stray one
  // on the bar, then put the new set in this submenu after "Other", which is not its own.
  plat::MenuAppend(deep, plat::MF_STRING, IDM_FULLSCREEN, "old");
  plat::MenuAppend(sub, plat::MF_POPUP, deep, "Deep");
  plat::MenuAppend(bar, plat::MF_POPUP, sub, "Top");
  plat::MenuAppend(bar, plat::MF_STRING, IDM_WINDOW_MODE, "stray");
  EXPECT_EQ(ScreenModeMenuBuild(0, bar), 1);  // the bar itself held one
  EXPECT_EQ(plat::MenuItemCount(bar), 1);
  EXPECT_EQ(ScreenItems(bar),
            (std::vector<std::string>{"Other", "Window Mode (&W)", "-", "Monitor 1 (&1)", "Monitor 2 (&2)"}));
  EXPECT_EQ(ScreenModeMenuBuild(0, bar), 0);
  // "Other" and the four mode items: the second build replaced the first one's items instead of
  // adding to them.
  EXPECT_EQ(plat::MenuItemCount(deep), 5);
}

TEST_F(LayoutTest, DegenerateSizesDivideByNothing) {
  plat::Hwnd w = Open();
  ASSERT_EQ(ScreenModeSet(w, 0), 1);
  // Full screen scales by the stage's size, so a stage of zero would be a divisor. Reaching the
  // end of the test is most of what is checked here.
  StageWidth = 0;
  StageHeight = 0;
  ScrollLayout(w, 1920, 1080);
  ScrollLayout(w, 0, 0);
  int32_t sx = 0, sy = 0;
  ClientToStage(10, 10, &sx, &sy);  // no displayed size: no division
  StageToClient(10, 10, &sx, &sy);
  EXPECT_EQ(LayoutState.drawSize.width, 0);
}

TEST_F(LayoutTest, ResolutionQuestionAndRestore) {
  // Monitor 0 gives the question without a monitor number; any other number is named in the text.
  struct Case {
    int32_t monitor;
    const char* text;
  } cases[] = {
      {0, "画面解像度を 800 x 600 に変更します。\nよろしいですか？\n\n"},
      {2, "モニタ 2 の解像度を 640 x 480 に変更します。\nよろしいですか？\n\n"},
  };
  for (const auto& c : cases) {
    hl::BoxRecordsClear();
    hl::BoxScript({plat::IDCANCEL});
    EXPECT_EQ(ResolutionConfirm(0, c.monitor, c.monitor ? 640 : 800, c.monitor ? 480 : 600), plat::IDCANCEL);
    auto boxes = hl::BoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    // The box receives Shift-JIS, while the expected text above is written in UTF-8.
    EXPECT_EQ(boxes[0].text, plat::Utf8ToSjis(c.text));
    EXPECT_EQ(boxes[0].caption, "QZ");
    EXPECT_EQ(boxes[0].style, plat::MB_OKCANCEL | plat::MB_ICONQUESTION);
  }
  EXPECT_EQ(LayoutMsgHook.load(), &LayoutMsgProc);
  EXPECT_EQ(MonitorEnumHook.load(), &MonitorEnum);
  EXPECT_EQ(DisplayModeRestoreHook.load(), &DisplayModeRestore);
  plat::Hwnd w = Open();
  ASSERT_EQ(ScreenModeSet(w, 1), 1);
  EXPECT_STREQ(ChangedDevice, "\\\\.\\DISPLAY2");
  // Called through the hook, as code that does not know the layout would call it. Both the flag
  // and the device name that full screen left must be cleared.
  DisplayModeRestoreHook.load()();
  EXPECT_EQ(DisplayChanged, 0);
  EXPECT_EQ(ChangedDevice[0], 0);
}

TEST_F(LayoutTest, CloseKeepsTheWindowModeRectangle) {
  plat::Hwnd w = Open(120, 130);
  plat::FramePosSet(w, 200, 210, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
  ASSERT_EQ(ScreenModeSet(w, 1), 1);
  LayoutMsgProc(w, plat::WM_CLOSE, 0, 0, nullptr);
  // Closing in full screen must not take the monitor's rectangle, which starts at 1920, for the
  // window's. In window mode, below, the same message does take the current place.
  EXPECT_EQ(WindowRect.left, 200);  // full screen leaves the window-mode place
  ScreenModeSet(w, -1);
  plat::FramePosSet(w, 300, 310, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
  LayoutMsgProc(w, plat::WM_CLOSE, 0, 0, nullptr);
  EXPECT_EQ(WindowRect.left, 300);
  EXPECT_EQ(WindowRect.top, 310);
}

}  // namespace
