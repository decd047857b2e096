// The game's window procedure: keys and mouse buttons to UI actions for the
// scene thread, the menu commands with their check marks, the requests
// applied on the scene thread, the game menu, and the position overlay.
#include "game/core/gamewnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/debuglog.h"
#include "engine/errorbox.h"
#include "engine/fixture.h"
#include "engine/keys.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "exec/readlog.h"
#include "game/core/decor.h"
#include "game/core/fontdlg.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/screenframe/buttons.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/menuaction.h"
#include "game/screenframe/uiaction.h"
#include "gfx/glyph.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "support/mainwait.h"

using namespace game;

namespace {

constexpr plat::Hwnd kWnd = 0x51;

struct Passed {
  uint32_t msg;
  intptr_t wParam;
};
std::vector<Passed>& Engine() {
  static std::vector<Passed> v;
  return v;
}
intptr_t EngineRecorder(plat::Hwnd, uint32_t msg, intptr_t w, intptr_t) {
  Engine().push_back({msg, w});
  return 77;
}

class GameWndTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::ClockManual(false);  // the overlay thread sleeps in real time
    plat::WindowProcSet(GameWndProc, EngineRecorder);
    Engine().clear();
    GameKeyTableReset();
    MenuActionStateReset();
    MenuActionMask = 0xFFFFFFFFu;
    GameWndStateReset();
    GameOptionsReset();
    GameSessionReset();
    FontRequestMutex = plat::MutexCreate(false);
    TextAttrRequestMutex = plat::MutexCreate(false);
    os_ = engine::OsVersion;
    engine::OsVersion = 500;
    engine::MenuHandle = GameMenuCreate(0);
  }
  void TearDown() override {
    DebugPosStopWait(0);
    if (plat::Menu m = engine::MenuHandle.exchange(0)) plat::MenuDestroy(m);
    plat::MutexDestroy(FontRequestMutex.exchange(nullptr));
    plat::MutexDestroy(TextAttrRequestMutex.exchange(nullptr));
    GameKeyTableReset();
    MenuActionStateReset();
    GameSessionReset();
    exec::SkipUnreadStopSet(0, 0);
    exec::SkipReadAutoSet(0, 0);
    plat::WindowProcSet(nullptr, nullptr);
    engine::OsVersion = os_;
    EngineTest::TearDown();
  }
  int32_t os_ = 0;
  static intptr_t Send(uint32_t msg, intptr_t w, intptr_t l = 0) { return plat::WindowProcDispatch(kWnd, msg, w, l); }
  // What the scene thread's next wait tick takes.
  static uint32_t Take() { return PendingActions.exchange(0); }
  static uint32_t State(uint32_t id) { return plat::MenuState(engine::MenuHandle.load(), id, plat::MF_BYCOMMAND); }
};

// ---- keys and buttons ----------------------------------------------------------

TEST_F(GameWndTest, KeysAndButtonsBecomeActionsOnce) {
  GameKeyTable[0].action = UIACT_SAVE;                // F1
  GameKeyTable[1] = {engine::VK_ESCAPE, UIACT_SKIP};  // a key bound twice: Escape hides and skips
  GameKeyTable[kGameKeyMiddle].action = UIACT_AUTO;
  GameKeyTable[kGameKeyExtra1].action = UIACT_LOAD;
  GameKeyTable[kGameKeyExtra2].action = UIACT_CONFIG;
  struct Case {
    uint32_t msg;
    intptr_t wParam;
    uint32_t mask;
    uint32_t actions;  // what the scene thread takes
    bool forwarded;
  };
  const uint32_t all = 0xFFFFFFFFu;
  const Case cases[] = {
      {plat::WM_KEYDOWN, engine::VK_F1, all, UiActionBit(UIACT_SAVE), true},
      {plat::WM_KEYDOWN, engine::VK_F1, ~UiActionBit(UIACT_SAVE), 0, true},  // not allowed now
      {plat::WM_KEYDOWN, engine::VK_PRIOR, all, UiActionBit(UIACT_BACKLOG), true},
      {plat::WM_KEYDOWN, engine::VK_NEXT, all, 0, true},  // no action
      {plat::WM_KEYDOWN, engine::VK_ESCAPE, all, UiActionBit(UIACT_HIDE) | UiActionBit(UIACT_SKIP), true},
      {plat::WM_KEYDOWN, engine::VK_ESCAPE, UiActionBit(UIACT_SKIP), UiActionBit(UIACT_SKIP), true},
      {plat::WM_KEYDOWN, engine::VK_BROWSER_FORWARD, all, UiActionBit(UIACT_ADVANCE), true},
      {plat::WM_MBUTTONDOWN, 0, all, UiActionBit(UIACT_AUTO), false},
      {plat::WM_MBUTTONDOWN, 0, 0, 0, false},
      {plat::WM_MBUTTONUP, 0, all, 0, false},
      {plat::WM_MBUTTONDBLCLK, 0, all, 0, false},
      {WM_XBUTTONDOWN, 1 << 16, all, UiActionBit(UIACT_LOAD), false},
      {WM_XBUTTONDOWN, 2 << 16, all, UiActionBit(UIACT_CONFIG), false},
      {WM_XBUTTONDOWN, 2 << 16, UiActionBit(UIACT_LOAD), 0, false},
      {WM_XBUTTONUP, 1 << 16, all, 0, false},
      {WM_XBUTTONDBLCLK, 1 << 16, all, 0, false},
      {plat::WM_COMMAND, IDM_AUTO, 0, UiActionBit(UIACT_AUTO), false},  // not masked
      {plat::WM_COMMAND, 1798, all, 0, true},                           // the engine's
      {plat::WM_COMMAND, 1280, all, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.msg << " " << c.wParam);
    Engine().clear();
    MenuActionMask = c.mask;
    const intptr_t r = Send(c.msg, c.wParam);
    EXPECT_EQ(Take(), c.actions);
    EXPECT_EQ(Take(), 0u);  // taken once
    ASSERT_EQ(Engine().size(), c.forwarded ? 1u : 0u);
    EXPECT_EQ(r, c.forwarded ? 77 : 1);
  }
}

// The desktop's menu bar leaves F10 to the game only when the table binds it.
TEST_F(GameWndTest, TheKeysTheTableTakes) {
  EXPECT_FALSE(GameKeyTaken(engine::VK_F1 + 9));
  EXPECT_TRUE(GameKeyTaken(engine::VK_BROWSER_BACK));
  EXPECT_TRUE(GameKeyTaken(engine::VK_BROWSER_FORWARD));
  EXPECT_FALSE(GameKeyTaken(0));  // the mouse entries are no keys
  GameKeyTable[9].action = UIACT_SAVE;
  EXPECT_TRUE(GameKeyTaken(engine::VK_F1 + 9));
}

TEST_F(GameWndTest, EveryKeyPressReachesTheSceneThreadOnce) {
  // The scene thread takes the word while the main thread sets bits: no
  // press is lost and none is taken twice.
  constexpr int kPresses = 2000;
  std::atomic<int> taken{0};
  std::atomic<bool> done{false};
  std::thread scene([&] {
    while (!done.load() || PendingActions.load()) {
      if (PendingActions.exchange(0) & UiActionBit(UIACT_BACKLOG)) ++taken;
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < kPresses; ++i) {
    Send(plat::WM_KEYDOWN, engine::VK_PRIOR);
    // The next press comes after the scene thread took this one.
    for (int spin = 0; PendingActions.load() && spin < 10000000; ++spin) std::this_thread::yield();
  }
  done = true;
  scene.join();
  EXPECT_EQ(taken.load(), kPresses);
}

TEST_F(GameWndTest, LeftClickEndsTheGamesAutoModeAndReachesTheEngine) {
  GameAutoMode = 1;
  engine::MessageAutoModeSet(0, 0);
  EXPECT_EQ(Send(plat::WM_LBUTTONDOWN, 1), 77);
  EXPECT_EQ(GameAutoMode.load(), 0);
  EXPECT_EQ(engine::MessageAutoModeGet(nullptr), -1);
  // Without the game's auto mode the engine's is left alone.
  engine::MessageAutoModeSet(0, 0);
  EXPECT_EQ(Send(plat::WM_LBUTTONDOWN, 1), 77);
  EXPECT_EQ(engine::MessageAutoModeGet(nullptr), 0);
  EXPECT_EQ(Engine().size(), 2u);
}

TEST_F(GameWndTest, MenuLoopWord) {
  Send(plat::WM_ENTERMENULOOP, 0);
  EXPECT_EQ(GameMenuLoop.load(), 1);
  Send(plat::WM_EXITMENULOOP, 0);
  EXPECT_EQ(GameMenuLoop.load(), 0);
  EXPECT_EQ(Engine().size(), 2u);
}

// ---- menu commands and check marks ---------------------------------------------------

TEST_F(GameWndTest, TextAttributeChecksOneItemAndLeavesARequest) {
  for (uint32_t id : {IDM_TEXT_SMOOTH, IDM_TEXT_SHADOW, IDM_TEXT_FAST, IDM_TEXT_SHADOW}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Send(plat::WM_COMMAND, id), 1);
    EXPECT_TRUE(Engine().empty());
    for (uint32_t item = IDM_TEXT_FAST; item <= IDM_TEXT_SHADOW; ++item) {
      // The chosen one carries the mark and cannot be chosen again.
      EXPECT_EQ((State(item) & plat::MF_CHECKED) != 0, item == id) << item;
      EXPECT_EQ((State(item) & plat::MF_GRAYED) != 0, item == id) << item;
    }
    EXPECT_EQ(TextAttrCommand.load(), static_cast<int32_t>(id));
    EXPECT_EQ(TextAttrRequest.load(), static_cast<int32_t>(id));
  }
  // The scene thread applies the last one once.
  GameRequestsApply(kWnd);
  EXPECT_EQ(engine::MessageTextAttrDefGet(), engine::MWF_SMOOTH | engine::MWF_SHADOW);
  EXPECT_EQ(TextAttrRequest.load(), -1);
  engine::MessageTextAttrDefSet(kWnd, 0, 0);
}

TEST_F(GameWndTest, TextAttributeMapping) {
  const struct {
    int32_t command, attr;
  } cases[] = {{1795, 0}, {1796, 0x40}, {1797, 0xC0}, {1794, -1}, {1798, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(TextAttrOfCommand(c.command), c.attr) << c.command;
}

TEST_F(GameWndTest, ABusyRequestMutexDropsTheCommand) {
  plat::Mutex* m = TextAttrRequestMutex.load();
  std::atomic<bool> held{false}, release{false};
  std::thread other([&] {
    plat::MutexWait(m, plat::WAIT_INFINITE);
    held = true;
    while (!release.load()) std::this_thread::yield();
    plat::MutexRelease(m);
  });
  while (!held.load()) std::this_thread::yield();
  // The scene thread's try gives up after 100 ms and leaves the request.
  TextAttrRequest = 1796;
  GameRequestsApply(kWnd);
  EXPECT_EQ(TextAttrRequest.load(), 1796);
  release = true;
  other.join();
  GameRequestsApply(kWnd);
  EXPECT_EQ(TextAttrRequest.load(), -1);
  EXPECT_EQ(engine::MessageTextAttrDefGet(), engine::MWF_SMOOTH);
  engine::MessageTextAttrDefSet(kWnd, 0, 0);
}

// The menu commands wait for their request mutex serving the holder's
// request, so the holder lets go and the command goes through well within
// the bound.
TEST_F(GameWndTest, TheRequestCommandsServeTheHolderOfTheirMutex) {
  plat::MainThreadSet();
  struct Case {
    uint32_t id;
    std::atomic<plat::Mutex*>* mutex;
  } cases[] = {{IDM_TEXT_SMOOTH, &TextAttrRequestMutex}, {IDM_FONT, &FontRequestMutex}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TextAttrRequest = -1;
    std::strcpy(FontRequest, "Old");
    plat::Mutex* m = c.mutex->load();
    const qztest::HeldLockSeen seen = qztest::MainTakeWhileHolderAsks(
        [m] { plat::MutexWait(m, plat::WAIT_INFINITE); }, [m] { plat::MutexRelease(m); },
        [&] {
          Send(plat::WM_COMMAND, c.id);
          return c.id == IDM_FONT ? FontRequest[0] == 0 : TextAttrRequest.load() == static_cast<int32_t>(c.id);
        },
        [] {});
    EXPECT_TRUE(seen.taken);
    EXPECT_TRUE(seen.served);
    EXPECT_LT(seen.waitedMs, 1000);
  }
  TextAttrRequest = -1;
}

TEST_F(GameWndTest, SkipOptionsToggleTheirMarkAndTheReadLog) {
  struct Case {
    uint32_t id;
    int32_t unreadStop, readAuto;
  } cases[] = {
      {IDM_SKIP_UNREAD_STOP, 1, 0},
      {IDM_SKIP_READ_AUTO, 1, 1},
      {IDM_SKIP_UNREAD_STOP, 0, 1},
      {IDM_SKIP_READ_AUTO, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(plat::WM_COMMAND, c.id), 1);
    EXPECT_EQ(SkipUnreadStopMenu.load(), c.unreadStop);
    EXPECT_EQ(SkipReadAutoMenu.load(), c.readAuto);
    EXPECT_EQ(exec::SkipUnreadStopGet(), c.unreadStop);
    EXPECT_EQ(exec::SkipReadAutoGet(), c.readAuto);
    // Only the unread-stop item is in the menu.
    EXPECT_EQ((State(IDM_SKIP_UNREAD_STOP) & plat::MF_CHECKED) != 0, c.unreadStop == 1);
  }
  EXPECT_EQ(State(IDM_SKIP_READ_AUTO), plat::MENU_FAIL);
  EXPECT_TRUE(Engine().empty());
}

TEST_F(GameWndTest, FontCommandPreparesTheDialogAndClearsTheRequest) {
  // A face the dialog lists (the first one it offers), else one it keeps.
  std::string face = "Face";
  for (const plat::FontFamily& f : plat::FontEnumFamilies())
    if (f.outline && f.japanese && f.fixedPitch && !f.face.empty() && f.face[0] != '@' && f.face.size() < 32) {
      face = f.face;
      break;
    }
  std::strcpy(MessageFontFace, face.c_str());
  std::strcpy(FontRequest, "Old");
  MessageLogFont.weight = 700;
  plat::DialogReset();
  plat::headless::DialogRecordsClear();
  plat::headless::DialogScriptClear();
  FontDialogTemplatesAdd();  // as the program's start-up adds them
  EXPECT_EQ(Send(plat::WM_COMMAND, IDM_FONT), 1);
  // The font dialog opened over the window (and the script's end cancelled it).
  const auto records = plat::headless::DialogRecords();
  plat::DialogReset();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].templ.id, IDD_FONT);
  EXPECT_EQ(records[0].parent, kWnd);
  EXPECT_EQ(records[0].result, 0);
  const plat::ControlState* list = plat::headless::DialogRecordControl(records[0], IDC_FONT_FACE);
  ASSERT_NE(list, nullptr);
  if (face != "Face") {
    ASSERT_GE(list->sel, 0);
    EXPECT_EQ(list->items[static_cast<size_t>(list->sel)], face);  // the face in use, selected
  }
  EXPECT_EQ(std::string(FontDlgLogFont.faceName), face);
  EXPECT_EQ(FontDlgLogFont.height, -30);
  EXPECT_EQ(FontDlgLogFont.width, 15);
  EXPECT_EQ(FontDlgLogFont.weight, 700);
  EXPECT_EQ(FontRequest[0], 0);
  EXPECT_EQ(FontChangeApply(kWnd), 0);  // nothing asked
}

TEST_F(GameWndTest, AFontRequestRebuildsTheFontsInPlaceOnce) {
  // The windows point at the font records: a change keeps the records.
  auto* existing = new gfx::GlyphFont{};
  MessageFont = existing;
  MessageStyle = 0;
  {
    plat::MutexGuard g(FontRequestMutex.load(), 100);
    std::strcpy(FontRequest, "@Vertical Face");
  }
  EXPECT_EQ(FontChangeApply(kWnd), 1);
  EXPECT_STREQ(MessageFontFace, "Vertical Face");
  EXPECT_STREQ(MessageLogFont.faceName, "Vertical Face");
  EXPECT_EQ(MessageLogFont.height, -30);
  EXPECT_EQ(MessageLogFont.width, 15);
  EXPECT_EQ(MessageFont.load(), existing);
  EXPECT_EQ(existing->cellHeight, 30);
  ASSERT_NE(RubyFont.load(), nullptr);
  EXPECT_EQ(RubyFont.load()->cellHeight, kRubyFontSize);
  EXPECT_EQ(FontRequest[0], 0);
  EXPECT_EQ(FontChangeApply(kWnd), 0);  // applied once
  for (std::atomic<gfx::GlyphFont*>* slot : {&MessageFont, &RubyFont})
    if (gfx::GlyphFont* f = slot->exchange(nullptr)) {
      gfx::FntRelease(f);
      delete f;
    }
}

// ---- the game menu -----------------------------------------------------------------------

TEST_F(GameWndTest, MenuItemsAndTheOldSystemsMenu) {
  const plat::Menu m = engine::MenuHandle.load();
  ASSERT_EQ(plat::MenuItemCount(m), 4);
  std::string label;
  ASSERT_TRUE(plat::MenuLabel(m, 0, plat::MF_BYPOSITION, label));
  EXPECT_EQ(label, plat::Utf8ToSjis("アプリケーション (&A)"));
  ASSERT_TRUE(plat::MenuLabel(m, 1, plat::MF_BYPOSITION, label));
  EXPECT_EQ(label, plat::Utf8ToSjis("スキップ(&S)"));
  EXPECT_EQ(plat::MenuItemId(m, 1), static_cast<int32_t>(engine::IDM_SKIP_ON));
  EXPECT_NE(State(engine::IDM_SKIP_ON) & plat::MF_GRAYED, 0u);
  for (uint32_t id : {1392u, 1393u, 1280u, 1296u, 1297u, 1298u, 1299u, 1793u, 1795u, 1796u, 1797u, 1312u,
                      1314u, 1328u, 1329u, 1346u, 1347u, 1306u, 1307u, 1308u, 1309u, 1310u, 1311u, 1376u})
    EXPECT_NE(State(id), plat::MENU_FAIL) << id;
  for (uint32_t id : {1792u, 1794u, 1802u, 1809u}) EXPECT_EQ(State(id), plat::MENU_FAIL) << id;
  ASSERT_TRUE(plat::MenuLabel(m, 1797, plat::MF_BYCOMMAND, label));
  EXPECT_EQ(label, plat::Utf8ToSjis("縁を滑らかにして影付け (&D)"));

  const int32_t os = engine::OsVersion;
  engine::OsVersion = 400;
  const plat::Menu old = GameMenuCreate(0);
  engine::OsVersion = os;
  for (uint32_t id : {1795u, 1796u, 1797u}) EXPECT_EQ(plat::MenuState(old, id, plat::MF_BYCOMMAND), plat::MENU_FAIL);
  EXPECT_NE(plat::MenuState(old, 1312, plat::MF_BYCOMMAND), plat::MENU_FAIL);
  plat::MenuDestroy(old);
}

// ---- the overlay -----------------------------------------------------------------------------

TEST_F(GameWndTest, F7TogglesTheOverlayOnlyInDebugMode) {
  Send(plat::WM_KEYDOWN, engine::VK_F7);
  EXPECT_EQ(DebugPosThreadHandle.load(), nullptr);
  EXPECT_EQ(Engine().size(), 1u);  // the engine still sees the key
  engine::SysFlags = engine::SYSF_DEBUG;
  Send(plat::WM_KEYDOWN, engine::VK_F7);
  plat::Thread* t = DebugPosThreadHandle.load();
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(plat::ThreadFinished(t));
  EXPECT_EQ(plat::ThreadPriorityGet(t), plat::THREAD_PRIO_LOWEST);  // it only reports
  // The second press stops it by its flag, inside the stop's bound (the
  // lowest priority may take seconds to answer on a loaded machine).
  const uint32_t start = plat::TickCount();
  Send(plat::WM_KEYDOWN, engine::VK_F7);
  EXPECT_EQ(DebugPosThreadHandle.load(), nullptr);
  EXPECT_LT(plat::TickCount() - start, kDebugPosStopWait);
  EXPECT_EQ(Engine().size(), 3u);
}

TEST_F(GameWndTest, TheOverlayEndsOnQuit) {
  engine::SysFlags = engine::SYSF_DEBUG;
  Send(plat::WM_KEYDOWN, engine::VK_F7);
  plat::Thread* t = DebugPosThreadHandle.load();
  ASSERT_NE(t, nullptr);
  engine::SysQuitFlag = 1;
  EXPECT_EQ(plat::ThreadJoin(t, 2000), plat::WAIT_OBJECT_0);
  DebugPosStopWait(0);
  EXPECT_EQ(DebugPosThreadHandle.load(), nullptr);
}

TEST_F(GameWndTest, NoScenarioNoPositionLine) { EXPECT_EQ(DebugPosText(), ""); }

}  // namespace
