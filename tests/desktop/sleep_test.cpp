// An open dialog or box sleeps as the window does: while it waits, no timer
// of the main loop runs (a loop that looks every few milliseconds wakes the
// main thread tens of times a second), and what comes still wakes it at
// once: a send from another thread, the dialog's own timers.
#include <glib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "desktop_fixture.h"
#include "platform/msgbox.h"

namespace {

using namespace desktoptest;
namespace dk = plat::desktop;

// The main loop's sources that wait for a time (timeouts, and whatever
// else has a ready time), the one being dispatched now (the probe) aside.
int TimersAttached() {
  GMainContext* ctx = g_main_context_default();
  GSource* running = g_main_current_source();
  // Source ids are handed out in order: a new one bounds them.
  GSource* mark = g_idle_source_new();
  const guint last = g_source_attach(mark, ctx);
  g_source_destroy(mark);
  g_source_unref(mark);
  int n = 0;
  for (guint id = 1; id < last; ++id) {
    GSource* s = g_main_context_find_source_by_id(ctx, id);
    if (s && s != running && g_source_get_ready_time(s) != -1) ++n;
  }
  return n;
}

constexpr uint32_t kWakeMsg = plat::WM_USER + 77;

// The message a thread sends while the modal window sleeps: it closes the
// innermost dialog, or presses Enter in the box.
intptr_t CloseOnSend(plat::Hwnd w, uint32_t m, intptr_t wp, intptr_t lp) {
  if (m != kWakeMsg) return plat::WindowProcDefault(w, m, wp, lp);
  auto open = plat::DialogsOpen();
  if (!open.empty()) {
    plat::DialogEnd(open.back(), 7);
  } else {
    dk::ProbeKey(0x0D);
  }
  return 1;
}

intptr_t QuietProc(plat::Hwnd, uint32_t, intptr_t, intptr_t) { return 0; }

class DesktopSleepTest : public DesktopTest {
 protected:
  void SetUp() override { plat::DialogReset(); }
  void TearDown() override {
    if (guard_) g_source_remove(guard_);
    guard_ = 0;
    plat::DialogReset();
    DesktopTest::TearDown();
  }
  // A modal window that nothing wakes would wait for ever: after 10 s the
  // test fails and the innermost one is closed.
  void GuardSet() {
    guard_ = g_timeout_add(
        10000,
        [](gpointer self) -> gboolean {
          ADD_FAILURE() << "nothing woke the modal window's loop";
          static_cast<DesktopSleepTest*>(self)->guard_ = 0;
          auto open = plat::DialogsOpen();
          if (!open.empty()) plat::DialogEnd(open.back(), -1);
          dk::ProbeKey(0x1B);
          return G_SOURCE_REMOVE;
        },
        this);
  }
  guint guard_ = 0;
};

TEST_F(DesktopSleepTest, AnOpenDialogOrBoxSleepsUntilASendComes) {
  plat::Hwnd w = Open({100, 80, 900, 680}, CloseOnSend);
  ASSERT_NE(w, 0);
  struct Case {
    const char* name;
    intptr_t (*run)(plat::Hwnd);
    intptr_t answer;
  } cases[] = {
      {"a dialog", [](plat::Hwnd o) { return plat::DialogRun(OkDialogTemplate(), o, QuietProc, 0); }, 7},
      {"a message box", [](plat::Hwnd o) { return static_cast<intptr_t>(plat::MessageBox(o, "S", "S", plat::MB_OK)); },
       plat::IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Once the window is up and nothing but the wait is left (GTK's own
    // drawing timers come and go as it paints), the probe starts a thread
    // that sends and stops looking: from then on only the send can wake
    // the loop, and the send closes the window.
    auto timers = std::make_shared<int>(-1);
    auto sender = std::make_shared<std::thread>();
    WhileModal([this, timers, sender] {
      plat::WinRect r;
      std::string text;
      if (!dk::ProbeModal(r, text)) return false;
      *timers = TimersAttached();
      if (*timers != 0) return false;
      GuardSet();
      *sender = std::thread([] { plat::SendMainMessage(kWakeMsg, 0, 0); });
      return true;
    });
    EXPECT_EQ(c.run(w), c.answer);
    EXPECT_EQ(*timers, 0) << "timers of the main loop ran while the window waited";
    if (sender->joinable()) sender->join();
    if (guard_) g_source_remove(guard_);
    guard_ = 0;
    Drain();
  }
}

// A dialog's timer comes while its loop sleeps: the procedure ends the
// dialog at its third tick.
intptr_t EndAtThirdTick(plat::Hwnd d, uint32_t m, intptr_t wp, intptr_t) {
  static int ticks = 0;
  if (m == plat::WM_INITDIALOG) {
    ticks = 0;
    plat::DialogTimerSet(d, 3, 10);
  }
  if (m == plat::WM_TIMER && wp == 3 && ++ticks == 3) plat::DialogEnd(d, ticks);
  return 0;
}

TEST_F(DesktopSleepTest, ADialogsTimerWakesItsLoop) {
  plat::Hwnd w = Open({100, 80, 900, 680});
  ASSERT_NE(w, 0);
  GuardSet();
  EXPECT_EQ(plat::DialogRun(OkDialogTemplate(), w, EndAtThirdTick, 0), 3);
}

}  // namespace
