// The top-level window model: creation and its WM_CREATE, sizes and WM_SIZE,
// the minimised state shared with the cursor model, the default close, the
// caption, the instance lock and the search for another process's window.
#include "platform/frame.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/menu.h"

namespace {

using namespace plat;

// One message as the window procedure received it; g_msgs keeps them in order of arrival.
struct Msg {
  uint32_t msg;
  intptr_t w, l;
};
std::vector<Msg> g_msgs;
// What Proc answers to WM_CREATE. Setting it to -1 before FrameCreate makes the creation fail.
intptr_t g_createAnswer = 0;

// Records the message before handling it, so one sent from inside the default handling, such as
// WM_DESTROY during WM_CLOSE, stands after its cause in g_msgs.
intptr_t Proc(Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  g_msgs.push_back({msg, w, l});
  if (msg == WM_CREATE) return g_createAnswer;
  return WindowProcDefault(wnd, msg, w, l);
}

// Starts each test with a reset program, the headless backend and an empty record. The class name
// carries the process id, so test runs side by side do not find each other's windows.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainReset();
    BackendInstall(HeadlessBackend());
    WindowProcSet(nullptr, Proc);
    g_msgs.clear();
    g_createAnswer = 0;
    cls_ = "frametest-" + std::to_string(getpid());
  }
  void TearDown() override {
    // Some tests destroy their frame themselves, and others may stop early and leave it. It has to
    // go here, because a second frame is refused while one exists.
    if (FrameExists(MainWindowGet())) FrameDestroy(MainWindowGet());
    MainReset();
  }
  std::vector<uint32_t> Seen() const {
    std::vector<uint32_t> v;
    for (auto& m : g_msgs) v.push_back(m.msg);
    return v;
  }
  std::string cls_;
};

TEST_F(FrameTest, CreationSendsCreateAndMakesTheMainWindow) {
  // The outer size of a 320 by 240 client area with caption and menu: 3 + 320 + 3 = 326 across and
  // 41 + 240 + 3 = 284 down.
  FrameRect r{100, 50, 100 + 326, 50 + 284};
  Menu bar = MenuCreate();
  MenuAppend(bar, MF_STRING, 5, "&X");
  Hwnd w = FrameCreate(cls_, "Cap", WS_CAPTION, CS_OWNDC, r, bar);
  ASSERT_NE(w, 0);
  // Creation sends WM_CREATE alone; no WM_SIZE comes with it, and the frame stays hidden until it
  // is shown.
  EXPECT_EQ(Seen(), std::vector<uint32_t>{WM_CREATE});
  EXPECT_EQ(MainWindowGet(), w);
  EXPECT_EQ(MenuBarGet(w), bar);
  FrameRect c;
  ASSERT_TRUE(FrameClientRectGet(w, c));
  EXPECT_EQ(c, (FrameRect{0, 0, 320, 240}));
  int32_t cw = 0, ch = 0;
  ASSERT_TRUE(CanvasSize(w, &cw, &ch));
  EXPECT_EQ(cw, 320);
  EXPECT_EQ(ch, 240);
  EXPECT_FALSE(FrameVisible(w));
  // A second frame is refused.
  EXPECT_EQ(FrameCreate(cls_, "Two", 0, 0, r, 0), 0);
  FrameDestroy(w);
  MenuDestroy(bar);
}

TEST_F(FrameTest, CreateAnsweringMinusOneFails) {
  g_createAnswer = -1;
  Hwnd w = FrameCreate(cls_, "Cap", WS_CAPTION, 0, {0, 0, 100, 100}, 0);
  EXPECT_EQ(w, 0);
  // The refused window still gets WM_DESTROY, so a procedure can release what it made in
  // WM_CREATE. No main window and no findable window stay behind.
  EXPECT_EQ(Seen(), (std::vector<uint32_t>{WM_CREATE, WM_DESTROY}));
  EXPECT_EQ(MainWindowGet(), 0);
  EXPECT_EQ(FrameFind(cls_, ""), 0);
}

TEST_F(FrameTest, AdjustRectAddsCaptionFrameAndMenu) {
  // The frame is 3 on each side, and the caption and the menu bar are 19 each. The top edge is
  // thus -(3 + 19) = -22 with a caption and -41 with a menu as well, while a popup has no frame
  // and gains only the menu's 19.
  struct {
    uint32_t style;
    bool menu;
    FrameRect out;
  } cases[] = {
      {WS_CAPTION, true, {-3, -41, 323, 243}},
      {WS_CAPTION, false, {-3, -22, 323, 243}},
      {WS_POPUP, true, {0, -19, 320, 240}},
      {WS_POPUP, false, {0, 0, 320, 240}},
  };
  for (const auto& c : cases) {
    FrameRect r{0, 0, 320, 240};
    FrameAdjustRect(r, c.style, c.menu);
    EXPECT_EQ(r, c.out);
  }
  EXPECT_EQ(FrameMetric(SM_CYMENU), 19);
  EXPECT_EQ(FrameMetric(SM_CXSCREEN), 1024);
}

TEST_F(FrameTest, SizeMinimiseAndTheCursorModelAgree) {
  Hwnd w = FrameCreate(cls_, "Cap", 0, 0, {0, 0, 200, 100}, 0);
  ASSERT_NE(w, 0);
  FrameShow(w, SW_SHOWNORMAL);
  // Drops what creating and showing sent, so that the count below covers the resize alone.
  g_msgs.clear();
  ASSERT_TRUE(FramePosSet(w, 10, 20, 300, 150, SWP_NOZORDER));
  ASSERT_EQ(g_msgs.size(), 1u);
  EXPECT_EQ(g_msgs[0].msg, WM_SIZE);
  // The client size is packed with the height in the high word and the width in the low one. Style
  // 0 has no frame, so the client area is the full 300 by 150.
  EXPECT_EQ(g_msgs[0].l, (150 << 16) | 300);
  int32_t cw = 0, ch = 0;
  EXPECT_TRUE(WindowClientSize(w, cw, ch));
  EXPECT_EQ(cw, 300);
  EXPECT_EQ(ch, 150);
  FrameRect r;
  FrameRectGet(w, r);
  EXPECT_EQ(r, (FrameRect{10, 20, 310, 170}));
  // A move alone sends nothing.
  g_msgs.clear();
  // With SWP_NOSIZE the zero width and height are ignored and only the position changes.
  FramePosSet(w, 0, 0, 0, 0, SWP_NOSIZE);
  EXPECT_TRUE(g_msgs.empty());

  FrameShow(w, SW_MINIMIZE);
  // The frame and the cursor model each answer for the minimised state, and the two must agree
  // both here and after the restore.
  EXPECT_TRUE(FrameIconic(w));
  EXPECT_TRUE(WindowIconic(w));
  // Must hold before back() is called, which is undefined on an empty vector.
  ASSERT_FALSE(g_msgs.empty());
  EXPECT_EQ(g_msgs.back().w, SIZE_MINIMIZED);
  EXPECT_TRUE(FrameRestore(w));
  EXPECT_FALSE(WindowIconic(w));
  EXPECT_EQ(g_msgs.back().msg, WM_SIZE);
  EXPECT_EQ(g_msgs.back().w, SIZE_RESTORED_KIND);

  // The user's own resize reaches the procedure the same way.
  headless::FrameUserPlace(w, {0, 0, 64, 32}, false);
  EXPECT_EQ(g_msgs.back().l, (32 << 16) | 64);
  EXPECT_TRUE(CanvasSize(w, &cw, &ch));
  EXPECT_EQ(cw, 64);
}

TEST_F(FrameTest, DefaultCloseDestroysAndSetTextSetsTheCaption) {
  Hwnd w = FrameCreate(cls_, "Unregist Window", 0, 0, {0, 0, 50, 50}, 0);
  ASSERT_NE(w, 0);
  // The default procedure reads the last argument as a pointer to the text and answers 1 for
  // success.
  EXPECT_EQ(WindowProcDispatch(w, WM_SETTEXT, 0, reinterpret_cast<intptr_t>("Title")), 1);
  EXPECT_EQ(FrameCaptionGet(w), "Title");
  EXPECT_EQ(FrameFind(cls_, "Title"), w);
  EXPECT_EQ(FrameFind(cls_, "Other"), 0);
  g_msgs.clear();
  WindowProcDispatch(w, WM_CLOSE, 0, 0);
  // The default handling of WM_CLOSE destroys the frame, which sends WM_DESTROY before the
  // dispatch returns.
  EXPECT_EQ(Seen(), (std::vector<uint32_t>{WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(FrameExists(w));
  EXPECT_EQ(MainWindowGet(), 0);
  EXPECT_FALSE(CanvasSize(w, nullptr, nullptr));
  // Starts from 1 so that a 0 afterwards proves the call wrote the size of the missing window.
  int32_t cw = 1, ch = 1;
  WindowClientSize(w, cw, ch);
  EXPECT_EQ(cw, 0);
}

TEST_F(FrameTest, UpdateSendsPaintOnlyWhenShown) {
  Hwnd w = FrameCreate(cls_, "C", 0, 0, {0, 0, 50, 50}, 0);
  g_msgs.clear();
  FrameUpdate(w);
  EXPECT_TRUE(g_msgs.empty());
  FrameShow(w, SW_SHOWNORMAL);
  FrameUpdate(w);
  // The record is not cleared after FrameShow, so this also shows that showing sends no message of
  // its own.
  EXPECT_EQ(Seen(), std::vector<uint32_t>{WM_PAINT});
}

TEST_F(FrameTest, DesktopIsTheUnionOfTheMonitors) {
  // B lies to the left of A and reaches lower, so the union takes its left and bottom edges from B
  // and its top and right edges from A.
  headless::FrameMonitorsSet({{"A", {0, 0, 800, 600}, true}, {"B", {-1024, 100, 0, 868}, false}});
  EXPECT_EQ(FrameDesktopRect(), (FrameRect{-1024, 0, 800, 868}));
  // The monitor with the larger overlap wins: 10 columns fall on B and 100 on A, so the answer is
  // index 0. The next rectangle has 500 on B and 10 on A, and the last touches neither and gives
  // -1.
  EXPECT_EQ(FrameMonitorFromRect({-10, 200, 100, 300}), 0);
  EXPECT_EQ(FrameMonitorFromRect({-500, 200, 10, 300}), 1);
  EXPECT_EQ(FrameMonitorFromRect({5000, 0, 5001, 1}), -1);
  headless::FrameMonitorsSet({});
  EXPECT_EQ(FrameDesktopRect(), (FrameRect{0, 0, 1024, 768}));  // the primary screen
}

TEST_F(FrameTest, InstanceLockIsExclusiveAndFreedWithItsProcess) {
  std::string name = "frametest-lock-" + std::to_string(getpid());
  InstanceLock* a = nullptr;
  InstanceLock* b = nullptr;
  ASSERT_EQ(InstanceLockTake(name, &a), InstanceLockResult::Taken);
  // The lock also refuses a second take within the same process, and leaves the output pointer
  // null.
  EXPECT_EQ(InstanceLockTake(name, &b), InstanceLockResult::HeldElsewhere);
  EXPECT_EQ(b, nullptr);
  InstanceLockClose(a);

  // Another process holds it, then ends without closing it.
  int go[2], done[2];
  // The pipes keep the two processes in step: done tells the parent that the child is ready, go
  // tells the child to end.
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  if (child == 0) {
    InstanceLock* c = nullptr;
    bool ok = InstanceLockTake(name, &c) == InstanceLockResult::Taken;
    // A failed assertion in the child would not reach the parent's test result, so the outcome
    // travels back as a byte.
    char x = ok ? 1 : 0;
    (void)!write(done[1], &x, 1);
    (void)!read(go[0], &x, 1);
    // Ends the child at once, without running the fixture's TearDown or the test program's exit
    // handlers. The lock is left open on purpose, for the system to free.
    _exit(0);
  }
  char x = 0;
  ASSERT_EQ(read(done[0], &x, 1), 1);
  ASSERT_EQ(x, 1);
  EXPECT_EQ(InstanceLockTake(name, &b), InstanceLockResult::HeldElsewhere);
  (void)!write(go[1], &x, 1);
  // The child must be gone before the next take, or its lock could still be held.
  waitpid(child, nullptr, 0);
  ASSERT_EQ(InstanceLockTake(name, &b), InstanceLockResult::Taken);
  InstanceLockClose(b);
  for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
}

TEST_F(FrameTest, AnotherProcessesWindowIsFoundAndAskedToComeForward) {
  // The child announces a window of the class as a frame does and waits.
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  if (child == 0) {
    std::string path = SettingsFolderHost() + "/window-" + cls_;
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    // The lock stays with the open file until the child ends; the file alone does not make a live
    // window.
    flock(fd, LOCK_EX);
    // The text is the process id and then the caption, two hex digits for each byte: 'Q' is 0x51,
    // so "QQ" is 5151.
    std::string text = std::to_string(getpid()) + " 5151\n";  // caption "QQ"
    (void)!ftruncate(fd, 0);
    (void)!pwrite(fd, text.data(), text.size(), 0);
    // Sent only after the text is complete, so the parent does not search a half-written file.
    char x = 1;
    (void)!write(done[1], &x, 1);
    (void)!read(go[0], &x, 1);
    (void)!ftruncate(fd, 0);
    _exit(0);
  }
  char x = 0;
  ASSERT_EQ(read(done[0], &x, 1), 1);
  Hwnd w = FrameFind(cls_, "QQ");
  EXPECT_TRUE(FrameIsForeign(w));
  EXPECT_EQ(FrameFind(cls_, "other"), 0);
  EXPECT_FALSE(FrameIconic(w));
  // For another process's window a restore is a request to come forward, which the headless
  // backend records with the owner's process id.
  EXPECT_TRUE(FrameRestore(w));
  auto acts = headless::FrameActivations();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].pid, child);
  (void)!write(go[1], &x, 1);
  waitpid(child, nullptr, 0);
  // Its process ended: the announcement no longer counts.
  EXPECT_EQ(FrameFind(cls_, "QQ"), 0);
  for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
}

TEST_F(FrameTest, ProcessExitWaitRunsOnTheProgramsClock) {
  // The timeout is counted in the program's own ticks, so the test takes over the clock and hands
  // it back at the end.
  ClockManual(true, 0);
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(ProcessExitWait(child, 5000));  // ended (and reaped)
  uint32_t t0 = TickCount();
  // This process cannot end while it waits for itself, so the call has to run out its 5000 ticks
  // and answer false.
  EXPECT_FALSE(ProcessExitWait(getpid(), 5000));
  // The unsigned difference stays right even if the tick count wraps around.
  EXPECT_GE(TickCount() - t0, 5000u);
  ClockManual(false);
}

TEST_F(FrameTest, ScreenSaverSwitch) {
  EXPECT_TRUE(FrameScreenSaverActive());
  FrameScreenSaverSet(false);
  EXPECT_FALSE(FrameScreenSaverActive());
}

}  // namespace

namespace {

TEST_F(FrameTest, StyleWithoutCaptionGivesTheClientTheWholeWindow) {
  Hwnd w = FrameCreate(cls_, "C", WS_CAPTION, 0, {0, 0, 326, 262}, 0);
  ASSERT_NE(w, 0);
  g_msgs.clear();
  // The outer size stays 326 by 262, but the client area grows from 320 by 237 to all of it, so
  // one WM_SIZE is due.
  ASSERT_TRUE(FrameStyleSet(w, WS_POPUP));
  FrameRect c;
  FrameClientRectGet(w, c);
  EXPECT_EQ(c, (FrameRect{0, 0, 326, 262}));
  ASSERT_EQ(g_msgs.size(), 1u);
  EXPECT_EQ(g_msgs[0].l, (262 << 16) | 326);
  EXPECT_EQ(FrameStyleGet(w), WS_POPUP);
}

}  // namespace
