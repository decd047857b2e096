// The main window from the keyboard and for the window manager: the access
// letters of the bar's menus work as in a Windows menu bar (Alt with the
// letter opens the menu, the letter alone inside it picks an item), F10
// opens the first menu unless the program takes the key, the browser keys
// reach the procedure, and the window, its dialogs and its boxes are marked
// as not resizable.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop_fixture.h"
#include "platform/cursor.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace {

using namespace desktoptest;
namespace dk = plat::desktop;

// What the procedure heard.
struct Heard {
  std::vector<int> commands;
  std::vector<int> keys;
  int enter = 0, exit = 0;
};
Heard g_heard;

intptr_t HearingProc(plat::Hwnd w, uint32_t m, intptr_t wp, intptr_t lp) {
  switch (m) {
    case plat::WM_COMMAND:
      g_heard.commands.push_back(static_cast<int>(plat::LoWord(wp)));
      break;
    case plat::WM_KEYDOWN:
      g_heard.keys.push_back(static_cast<int>(wp));
      break;
    case plat::WM_ENTERMENULOOP:
      ++g_heard.enter;
      break;
    case plat::WM_EXITMENULOOP:
      ++g_heard.exit;
      break;
    default:
      break;
  }
  return plat::WindowProcDefault(w, m, wp, lp);
}

std::string Sjis(const char* utf8) { return plat::Utf8ToSjis(utf8); }

// The game's bar in small: menus with access letters, a submenu, a greyed
// item and a bar item that is a command of its own.
plat::Menu GameLikeMenu() {
  plat::Menu bar = plat::MenuCreate();
  plat::Menu app = plat::MenuCreate(), mode = plat::MenuCreate(), opts = plat::MenuCreate(), ver = plat::MenuCreate();
  plat::MenuAppend(mode, plat::MF_STRING, 1392, "&Window Mode");
  plat::MenuAppend(app, plat::MF_POPUP, static_cast<intptr_t>(mode), Sjis("画面モード (&S)"));
  plat::MenuAppend(app, plat::MF_SEPARATOR, 0, "");
  plat::MenuAppend(app, plat::MF_STRING, 1280, Sjis("終了して Windows へ (&X)"));
  plat::MenuAppend(bar, plat::MF_POPUP, static_cast<intptr_t>(app), Sjis("アプリケーション (&A)"));
  plat::MenuAppend(bar, plat::MF_STRING, 1302, Sjis("スキップ(&S)"));
  plat::MenuAppend(opts, plat::MF_STRING, 1296, Sjis("ゆっくり (&S)"));
  plat::MenuAppend(opts, plat::MF_STRING | plat::MF_GRAYED, 1297, Sjis("早く (&F)"));
  plat::MenuAppend(bar, plat::MF_POPUP, static_cast<intptr_t>(opts), Sjis("設定 (&C)"));
  plat::MenuAppend(ver, plat::MF_STRING, 1376, Sjis("アプリケーションについて (&A) ..."));
  plat::MenuAppend(bar, plat::MF_POPUP, static_cast<intptr_t>(ver), Sjis("バージョン (&V)"));
  return bar;
}

class DesktopFrameTest : public DesktopTest {
 protected:
  void SetUp() override {
    g_heard = Heard{};
    menu_ = GameLikeMenu();
  }
  void TearDown() override {
    plat::MenuKeyTakenSet(nullptr);
    DesktopTest::TearDown();
    plat::MenuDestroy(menu_);
  }
  static std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : " > ") + x;
    return s.empty() ? "(none)" : s;
  }
  static std::string Joined(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s.empty() ? "(none)" : s;
  }
  plat::Menu menu_ = 0;
};

TEST_F(DesktopFrameTest, AccessLettersAndF10OpenTheMenusAsAWindowsMenuBarDoes) {
  // The pointer away from the window and the menus it opens: a menu that
  // drops down under it would take the item there as hot (and open its
  // submenu), wherever an earlier test left the pointer.
  ASSERT_TRUE(dk::ProbePointerTo(1270, 1014));
  plat::Hwnd w = Open({100, 80, 740, 560}, HearingProc, menu_);
  ASSERT_NE(w, 0);
  ASSERT_TRUE(Until([&] { return dk::ProbeMenuBar(w).size() == 4; })) << "the bar never showed";
  const std::string app = "アプリケーション (_A)", opts = "設定 (_C)";
  struct Case {
    const char* name;
    int vk;
    bool alt;
    std::vector<std::string> opens;              // the menus open after the first key
    std::vector<std::pair<int, size_t>> inside;  // then these keys, each with the menus open after it
    int command;                                 // what is chosen, -1 nothing
  } cases[] = {
      {"Alt+A, X", 'A', true, {app}, {{'X', 0}}, 1280},
      {"Alt+A, S opens the submenu, W", 'A', true, {app}, {{'S', 2}, {'W', 0}}, 1392},
      {"Alt+C, S", 'C', true, {opts}, {{'S', 0}}, 1296},
      {"a greyed item's letter picks nothing", 'C', true, {opts}, {{'F', 1}, {0x1B, 0}}, -1},
      {"F10 opens the first menu", 0x79, false, {app}, {{'X', 0}}, 1280},
      {"Escape closes it", 0x79, false, {app}, {{0x1B, 0}}, -1},
      {"a bar item without a menu is chosen at once", 'S', true, {}, {}, 1302},
      {"a letter of no menu", 'Q', true, {}, {}, -1},
      {"a letter without Alt is a key", 'A', false, {}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_heard = Heard{};
    ASSERT_TRUE(dk::ProbeFrameKey(w, c.vk, c.alt));
    if (!c.opens.empty()) {
      ASSERT_TRUE(Until([&] { return dk::ProbeMenuOpen(w) == c.opens; }))
          << "open: " << Joined(dk::ProbeMenuOpen(w)) << ", wanted " << Joined(c.opens);
      EXPECT_EQ(g_heard.enter, 1);
      // The selected first item's submenu stays closed (GTK would open it
      // after its pause of 225 ms): a menu opened by a key shows its items.
      EXPECT_FALSE(Until([&] { return dk::ProbeMenuOpen(w).size() > c.opens.size(); }, 600))
          << "open: " << Joined(dk::ProbeMenuOpen(w));
    }
    for (auto [k, depth] : c.inside) {
      ASSERT_TRUE(dk::ProbeFrameKey(w, k, false)) << "key " << k;
      EXPECT_TRUE(Until([&] { return dk::ProbeMenuOpen(w).size() == depth; }))
          << "after key " << k << " open: " << Joined(dk::ProbeMenuOpen(w));
    }
    if (c.command >= 0) {
      EXPECT_TRUE(Until([&] { return !g_heard.commands.empty(); })) << "nothing was chosen";
      EXPECT_EQ(g_heard.commands, std::vector<int>{c.command});
    }
    EXPECT_TRUE(Until([&] { return dk::ProbeMenuOpen(w).empty() && g_heard.exit == g_heard.enter; }))
        << "still open: " << Joined(dk::ProbeMenuOpen(w)) << "; loop entered " << g_heard.enter << ", left "
        << g_heard.exit;
    // Nothing more arrives: a chosen command once, an unchosen one never.
    Drain();
    if (c.command < 0) {
      EXPECT_TRUE(g_heard.commands.empty()) << Joined(g_heard.commands);
    } else {
      EXPECT_EQ(g_heard.commands.size(), 1u);
    }
    if (!c.alt && c.opens.empty()) {
      EXPECT_EQ(g_heard.keys, std::vector<int>{c.vk});
    }
  }
}

bool TakesF10(int vk) { return vk == plat::VK_F10; }

TEST_F(DesktopFrameTest, KeysTheProgramTakesAndTheBrowserKeysReachTheProcedure) {
  plat::Hwnd w = Open({100, 80, 740, 560}, HearingProc, menu_);
  ASSERT_NE(w, 0);
  ASSERT_TRUE(Until([&] { return dk::ProbeMenuBar(w).size() == 4; })) << "the bar never showed";
  plat::MenuKeyTakenSet(TakesF10);
  struct Case {
    const char* name;
    int vk;
  } cases[] = {{"F10 taken by the key table", 0x79}, {"browser Back", 0xA6}, {"browser Forward", 0xA7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_heard = Heard{};
    ASSERT_TRUE(dk::ProbeFrameKey(w, c.vk, false));
    EXPECT_TRUE(Until([&] { return !g_heard.keys.empty(); })) << "no key reached the procedure";
    EXPECT_EQ(g_heard.keys, std::vector<int>{c.vk});
    Drain();
    EXPECT_TRUE(dk::ProbeMenuOpen(w).empty()) << Joined(dk::ProbeMenuOpen(w));
    EXPECT_EQ(g_heard.enter, 0);
  }
}

TEST_F(DesktopFrameTest, TheKeysDownAreReadFromAnyThreadWhileTheEventsWriteThem) {
  plat::Hwnd w = Open({100, 80, 740, 560});
  ASSERT_NE(w, 0);
  // The scene thread reads the keys (the skip keys, Shift at a start)
  // while the window's events write them.
  std::atomic<bool> stop{false};
  std::atomic<int> downs{0}, ups{0};
  std::thread reader([&] {
    while (!stop.load()) {
      ++(plat::KeyAsyncDown('A') ? downs : ups);
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 3; ++round) {
    const int d = downs.load();
    EXPECT_TRUE(dk::ProbeFrameKeyHalf(w, 'A', false, true));
    EXPECT_TRUE(Until([&] { return downs.load() > d; })) << "the reader never saw A down";
    const int u = ups.load();
    EXPECT_TRUE(dk::ProbeFrameKeyHalf(w, 'A', false, false));
    EXPECT_TRUE(Until([&] { return ups.load() > u; })) << "the reader never saw A up again";
  }
  stop = true;
  reader.join();
}

intptr_t EndOnCommand(plat::Hwnd d, uint32_t msg, intptr_t wp, intptr_t) {
  if (msg == plat::WM_COMMAND) plat::DialogEnd(d, plat::LoWord(wp));
  return 0;
}

TEST_F(DesktopFrameTest, WindowDialogAndBoxAreNotResizable) {
  plat::Hwnd w = Open({100, 80, 740, 560}, HearingProc, menu_);
  ASSERT_NE(w, 0);
  auto expectFixed = [](const dk::ProbeWmHints& h) {
    EXPECT_FALSE(h.resizable);
    EXPECT_TRUE(h.sizeFixed) << "minimum and maximum size differ";
    EXPECT_FALSE(h.resizeOffered);
    EXPECT_FALSE(h.maximizeOffered);
  };
  {
    SCOPED_TRACE("main window");
    dk::ProbeWmHints h;
    ASSERT_TRUE(Until([&] { return dk::ProbeWindowHints(w, h); }));
    expectFixed(h);
  }
  auto seen = std::make_shared<dk::ProbeWmHints>();
  auto got = std::make_shared<bool>(false);
  auto probe = [seen, got] {
    plat::WinRect r;
    std::string text;
    if (!dk::ProbeModal(r, text) || !dk::ProbeWindowHints(0, *seen)) return false;
    *got = true;
    return dk::ProbeKey(0x1B);
  };
  {
    SCOPED_TRACE("message box");
    WhileModal(probe);
    plat::MessageBox(w, Sjis("終了しますか？"), Sjis("終了の確認"), plat::MB_OKCANCEL);
    ASSERT_TRUE(*got);
    expectFixed(*seen);
  }
  {
    SCOPED_TRACE("dialog");
    *got = false;
    WhileModal(probe);
    plat::DialogRun(OkDialogTemplate(), w, EndOnCommand, 0);
    ASSERT_TRUE(*got);
    expectFixed(*seen);
  }
}

}  // namespace
