/*
 * Checks the menu model, in which menus are handles that form a tree, and items are reached either
 * by position in one menu or by command id through the whole tree. Most tests build the same small
 * bar, change it and read the state back, including what becomes of submenus when their item or
 * parent goes. The last two attach a bar to a window number and follow the effects outwards, to
 * the backend's change callback and to the window procedure.
 */
#include "platform/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/headless.h"

using namespace plat;

namespace {

class MenuModel : public ::testing::Test {
 protected:
  void SetUp() override { MenuReset(); }
  void TearDown() override { MenuReset(); }

  // Bar: [Game: 1280, sep, 1281] [Sound: [BGM: 1312 1313 1314]]
  Menu BuildBar() {
    // Each submenu must exist before it is appended, because the popup item takes the submenu's
    // handle where a plain item takes its command id.
    Menu bar = MenuCreate();
    Menu game = MenuCreate();
    EXPECT_TRUE(MenuAppend(game, MF_STRING, 1280, "&Quit"));
    EXPECT_TRUE(MenuAppend(game, MF_SEPARATOR, 0, ""));
    EXPECT_TRUE(MenuAppend(game, MF_STRING | MF_CHECKED, 1281, "&Abort"));
    Menu sound = MenuCreate();
    bgm_ = MenuCreate();
    for (int id : {1312, 1313, 1314}) EXPECT_TRUE(MenuAppend(bgm_, MF_STRING, id, "x"));
    EXPECT_TRUE(MenuAppend(sound, MF_POPUP, bgm_, "&BGM"));
    EXPECT_TRUE(MenuAppend(bar, MF_POPUP, game, "&Game"));
    EXPECT_TRUE(MenuAppend(bar, MF_POPUP, sound, "&Sound"));
    return bar;
  }
  // Kept from BuildBar so a test can still ask about this submenu after its item has been removed.
  Menu bgm_ = 0;
};

}  // namespace

TEST_F(MenuModel, ItemsByPositionAndCommand) {
  Menu bar = BuildBar();
  EXPECT_EQ(MenuItemCount(bar), 2);
  Menu game = MenuSubMenu(bar, 0);
  ASSERT_NE(game, 0);
  EXPECT_EQ(MenuItemCount(game), 3);
  EXPECT_EQ(MenuItemId(game, 0), 1280);
  EXPECT_EQ(MenuItemId(game, 1), -1);  // separator
  EXPECT_EQ(MenuItemId(bar, 0), -1);   // submenu item
  EXPECT_EQ(MenuSubMenu(game, 0), 0);
  EXPECT_EQ(MenuState(game, 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(MenuState(bar, 1, MF_BYPOSITION) & MF_POPUP, MF_POPUP);
  // By command the whole tree is searched.
  EXPECT_EQ(MenuState(bar, 1281, MF_BYCOMMAND), MF_CHECKED);
  // 0 means the item was found with no flags set; a missing id answers MENU_FAIL instead.
  EXPECT_EQ(MenuState(bar, 1313, MF_BYCOMMAND), 0u);
  EXPECT_EQ(MenuState(bar, 9999, MF_BYCOMMAND), MENU_FAIL);
  EXPECT_EQ(MenuState(bar, 7, MF_BYPOSITION), MENU_FAIL);
  EXPECT_EQ(MenuItemCount(12345), -1);
}

TEST_F(MenuModel, CheckAndEnableReturnThePreviousState) {
  Menu bar = BuildBar();
  EXPECT_EQ(MenuCheckItem(bar, 1313, MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(MenuCheckItem(bar, 1313, MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(MenuCheckItem(bar, 4242, MF_CHECKED), MENU_FAIL);
  EXPECT_EQ(MenuEnableItem(bar, 1312, MF_GRAYED), MF_ENABLED);
  // Greyed and disabled replace each other rather than add up: the call returns the old state, and
  // only MF_DISABLED is left.
  EXPECT_EQ(MenuEnableItem(bar, 1312, MF_DISABLED), MF_GRAYED);
  EXPECT_EQ(MenuState(bar, 1312, MF_BYCOMMAND), MF_DISABLED);
  EXPECT_EQ(MenuEnableItem(bar, 1312, MF_ENABLED), MF_DISABLED);
  // By position: the submenu item itself greys, its items keep their state.
  Menu sound = MenuSubMenu(bar, 1);
  EXPECT_EQ(MenuEnableItem(sound, 0, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(MenuState(sound, 0, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);
  EXPECT_EQ(MenuState(bar, 1313, MF_BYCOMMAND), 0u);
  EXPECT_EQ(MenuCheckItem(sound, 0, MF_BYPOSITION | MF_CHECKED), MF_UNCHECKED);
}

TEST_F(MenuModel, InsertRemoveAndOwnership) {
  Menu bar = BuildBar();
  Menu game = MenuSubMenu(bar, 0);
  EXPECT_TRUE(MenuInsert(game, 0, MF_STRING, 1376, "&About"));
  EXPECT_EQ(MenuItemId(game, 0), 1376);
  // A position past the end appends. With 1376 put in front, the menu holds five items and the new
  // one is at index 4.
  EXPECT_TRUE(MenuInsert(game, 99, MF_STRING, 1377, "last"));
  EXPECT_EQ(MenuItemId(game, 4), 1377);
  EXPECT_TRUE(MenuRemove(bar, 1377, MF_BYCOMMAND));
  EXPECT_FALSE(MenuRemove(bar, 1377, MF_BYCOMMAND));
  // A submenu belongs to one item only, and never to itself.
  EXPECT_FALSE(MenuAppend(bar, MF_POPUP, game, "again"));
  EXPECT_FALSE(MenuAppend(game, MF_POPUP, game, "self"));
  EXPECT_FALSE(MenuAppend(bar, MF_POPUP, 777, "unknown"));
  // Removing a submenu item destroys the submenu.
  Menu sound = MenuSubMenu(bar, 1);
  EXPECT_TRUE(MenuRemove(sound, 0, MF_BYPOSITION));
  EXPECT_FALSE(MenuIsMenu(bgm_));
  EXPECT_EQ(MenuState(bar, 1312, MF_BYCOMMAND), MENU_FAIL);
  // Destroying a menu takes it out of the item that opened it.
  MenuDestroy(game);
  // The bar had two items and Game's went with its menu, leaving Sound.
  EXPECT_EQ(MenuItemCount(bar), 1);
  MenuDestroy(bar);
  // Destroying the bar takes its submenus with it, so the handle fetched earlier is dead.
  EXPECT_FALSE(MenuIsMenu(sound));
}

TEST_F(MenuModel, LabelsAndMnemonics) {
  Menu m = MenuCreate();
  ASSERT_TRUE(MenuAppend(m, MF_STRING, 1, "Save && &Load"));
  std::string label;
  ASSERT_TRUE(MenuLabel(m, 1, MF_BYCOMMAND, label));
  // The label is stored as given; the marks are only taken out by MenuLabelPlain.
  EXPECT_EQ(label, "Save && &Load");
  // In the plain text a doubled '&' becomes one, a single '&' disappears and makes the next
  // character the mnemonic, and 0 stands for no mnemonic.
  struct Case {
    std::string in, plain;
    char mnemonic;
  } cases[] = {
      {"Save && &Load", "Save & Load", 'L'},
      {"&Quit", "Quit", 'Q'},
      {"none", "none", 0},
      {"end&", "end", 0},
      // A trail byte with the value of '&' is no mnemonic mark.
      {"\x83\x26&X", "\x83\x26X", 'X'},
      // A lead byte at the end ends the text.
      {"ab\x83", "ab", 0},
  };
  for (const Case& c : cases) {
    // Starts from 1, which no case expects, so a mnemonic left unwritten would show.
    char mn = 1;
    EXPECT_EQ(MenuLabelPlain(c.in, &mn), c.plain) << c.in;
    EXPECT_EQ(mn, c.mnemonic) << c.in;
  }
  // Set by position and read back by command id: both ways lead to the same item, and its id
  // outlives the change of label.
  EXPECT_TRUE(MenuLabelSet(m, 0, MF_BYPOSITION, "&New"));
  ASSERT_TRUE(MenuLabel(m, 1, MF_BYCOMMAND, label));
  EXPECT_EQ(label, "&New");
}

namespace {
int g_changes = 0;
// Stands in for the backend's menu callback and counts the calls.
void CountChange(Menu, Hwnd) { ++g_changes; }
}  // namespace

TEST_F(MenuModel, WindowBarAndBackend) {
  // Built before the counting backend goes in, so the appends are not counted.
  Menu bar = BuildBar();
  g_changes = 0;
  Backend counting = HeadlessBackend();
  counting.menuChanged = CountChange;
  BackendInstall(counting);
  MenuBarSet(7, bar);
  EXPECT_EQ(MenuBarGet(7), bar);
  EXPECT_EQ(MenuBarGet(8), 0);
  uint64_t before = MenuBarRedrawCount();
  MenuBarRedraw(7);
  EXPECT_EQ(MenuBarRedrawCount(), before + 1);
  MenuCheckItem(bar, 1280, MF_CHECKED);
  // One change each for setting the bar, redrawing it and checking an item inside it.
  EXPECT_EQ(g_changes, 3);
  BackendInstall(HeadlessBackend());
  MenuDestroy(bar);
  // Destroying the menu also detaches it from the window that showed it.
  EXPECT_EQ(MenuBarGet(7), 0);
}

namespace {
std::vector<uint32_t> g_msgs;
// Stores the command id in place of WM_COMMAND, so one list shows both the order of the messages
// and which item was chosen.
intptr_t Record(Hwnd, uint32_t msg, intptr_t w, intptr_t) {
  g_msgs.push_back(msg == WM_COMMAND ? static_cast<uint32_t>(w) : msg);
  return 0;
}
}  // namespace

TEST_F(MenuModel, HeadlessChoiceRunsTheMenuLoopAroundTheCommand) {
  MainReset();
  WindowProcSet(Record, Record);
  Menu bar = BuildBar();
  EXPECT_FALSE(headless::MenuChoose(9, 1280));  // no bar
  MenuBarSet(9, bar);
  // Greyed and disabled items must both refuse the choice, as must an id that is not in the menu.
  MenuEnableItem(bar, 1313, MF_GRAYED);
  MenuEnableItem(bar, 1314, MF_DISABLED);
  EXPECT_FALSE(headless::MenuChoose(9, 1313));
  EXPECT_FALSE(headless::MenuChoose(9, 1314));
  EXPECT_FALSE(headless::MenuChoose(9, 4242));
  EXPECT_TRUE(MenuItemSelectable(bar, 1312));
  g_msgs.clear();
  // Delivers whatever is waiting, to prove that the refused choices queued nothing.
  MainPump();
  EXPECT_TRUE(g_msgs.empty());
  EXPECT_TRUE(headless::MenuChoose(9, 1312));
  MainPump();
  // The command arrives between the enter and exit messages of the menu loop.
  std::vector<uint32_t> want = {WM_ENTERMENULOOP, 1312, WM_EXITMENULOOP};
  EXPECT_EQ(g_msgs, want);
  MainReset();
}
