// The system menu and the configuration screen on the headless stage, driven
// by scripted input between polls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/rect.h"
#include "engine/restable_fixture.h"
#include "engine/settings.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "exec/sysdata.h"
#include "game/core/gamecmd.h"
#include "game/core/hooks.h"
#include "game/screen/config.h"
#include "game/screen/sysmenu.h"
#include "game/screenframe/screenloop.h"
#include "platform/canvas.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "save_area.h"
#include "scn/loader.h"
#include "screen_fixture.h"

using namespace game;

namespace {

struct Record : gametest::ScreenRecord {
  std::vector<uint64_t> freezePresents, presentPresents;  // canvas presents at each freeze and present
  int32_t requests = 0;                                   // font and attribute requests applied
  std::vector<uint32_t> commands;
  std::vector<std::string> calls;  // sub-screens and questions
  int32_t loadAnswer = 0;
  int32_t yesAnswer = 0;
};
Record* rec = nullptr;

const ScreenServices kServices = [] {
  ScreenServices s = gametest::RecordedServices();
  s.freeze = [](plat::Hwnd wnd) {
    rec->freezePresents.push_back(plat::headless::CanvasPresentCount());
    return gametest::FreezeRecorded(wnd);
  };
  s.present = [](plat::Hwnd wnd, int32_t effect, int32_t time, int32_t how) {
    gametest::PresentRecorded(wnd, effect, time, how);
    rec->presentPresents.push_back(plat::headless::CanvasPresentCount());
  };
  s.requestsApply = [](plat::Hwnd) { ++rec->requests; };
  // The engine's handling of the commands the screen sends, in small.
  s.command = [](plat::Hwnd, uint32_t id) -> intptr_t {
    rec->commands.push_back(id);
    if (id >= engine::IDM_SPEED_SLOW && id <= engine::IDM_SPEED_NOWAIT)
      engine::MessageSpeed = static_cast<int32_t>(id - engine::IDM_SPEED_SLOW);
    if (id == engine::IDM_FULLSCREEN) engine::FullScreenMonitor = 0;
    if (id == engine::IDM_WINDOW_MODE) engine::FullScreenMonitor = -1;
    return 0;
  };
  s.yesNoBox = [](plat::Hwnd, const char* text) {
    rec->calls.push_back(std::string("ask ") + (text == std::string(SysMenuTitleQuestion()) ? "title" : text));
    return rec->yesAnswer;
  };
  return s;
}();

// The screens the system menu opens.
const GameCommandServices kCommandServices = {
    .saveLoadScreen = [](plat::Hwnd, int32_t code, int32_t save, int32_t fromGame, int32_t noFade) -> int32_t {
      rec->calls.push_back(std::string(save ? "save" : "load") + " " + std::to_string(code) + " " +
                           std::to_string(fromGame) + " " + std::to_string(noFade));
      return save ? 0 : rec->loadAnswer;
    },
    .configScreen = ConfigScreenRun,
};

using gametest::Key;
using gametest::Mouse;

// The middle of a rectangle.
void MouseAt(const engine::Rect& r) { Mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

class ScreenTest : public gametest::ScreenFixture<enginetest::ObjTest, Record> {
 protected:
  ScreenTest() : ScreenFixture(kServices) {}
  void SetUp() override {
    ScreenFixture::SetUp();
    rec = &rec_;
    const struct {
      int n, w, h;
    } pictures[] = {{400, 64, 48},  {410, 515, 350}, {411, 18, 108}, {412, 174, 51}, {413, 110, 51}, {414, 69, 54},
                    {420, 270, 17}, {421, 270, 17},  {800, 64, 48},  {810, 194, 34}, {820, 159, 128}};
    for (const auto& p : pictures) PutPicture(p.n, p.w, p.h, static_cast<uint32_t>(p.n));
    GameCommandServiceTable = &kCommandServices;
    Mouse(-1, -1);
    GameCommandStateReset();
    // The save list the menu asks for a save, in memory only.
    ASSERT_NO_FATAL_FAILURE(saveArea_.Up());
    SaveListed(1);
  }
  void TearDown() override {
    saveArea_.Down();
    GameCommandStateReset();
    rec = nullptr;
    ScreenFixture::TearDown();
  }
  // One slot of the save list holds a save, or none does.
  static void SaveListed(int32_t listed) {
    const uint8_t summary[4] = {1};
    if (listed)
      ASSERT_EQ(exec::SaveSlotStore(0, 12, summary, sizeof summary), 1);
    else
      ASSERT_EQ(exec::SaveSlotClear(0, 12), 1);
  }

  static int32_t SpriteCount() {
    int32_t n = 0;
    for (auto& s : engine::SprtTable)
      if (s.manageID) ++n;
    return n;
  }
  // The state a configuration button shows: 0 disabled, 1 normal, 2 hot, -1 none.
  static int32_t ConfigButtonShown(int32_t b) {
    const ButtonTemplate& t = ConfigButtonTable[static_cast<size_t>(b)];
    for (engine::SprtSlot* s : Shown(t.picture)) {
      if (s->node.rect != gfx::SprtRect{t.place.x, t.place.y, t.place.x + t.place.width, t.place.y + t.place.height})
        continue;
      const int32_t v = s->node.masked.srcY;
      return v == t.disabled.y ? 0 : v == t.normal.y ? 1 : v == t.hot.y ? 2 : -2;
    }
    return -1;
  }
  // The filled width of a gauge (0..3).
  static int32_t GaugeFilled(int32_t g) {
    const int32_t y = g < 3 ? 142 + 86 * g : 486;
    for (engine::SprtSlot* s : Shown(421))
      if (s->node.rect.top == y) return s->node.rect.right - s->node.rect.left;
    return 0;
  }

  gametest::MemorySaveArea saveArea_;
};

// ---- the system menu ---------------------------------------------------------------

constexpr uint32_t Bit(UiAction a) { return UiActionBit(a); }

TEST_F(ScreenTest, SystemMenuEntriesFollowTheActionMask) {
  struct Case {
    uint32_t mask;
    int32_t saveExists;
    std::vector<int32_t> labelRows;  // the label row (item) at each position
  };
  const uint32_t all = Bit(UIACT_SAVE) | Bit(UIACT_LOAD) | Bit(UIACT_CONFIG) | Bit(UIACT_TITLE);
  const Case cases[] = {
      {all, 1, {0, 1, 2, 3}},
      {all, 0, {0, 2, 3}},  // no valid save: load is left out, the rest moves up
      {Bit(UIACT_LOAD) | Bit(UIACT_TITLE), 1, {1, 3}},
      {Bit(UIACT_CONFIG), 1, {2}},
      {0x0F | 0xFFFFFF00u, 1, {}},  // nothing of bits 4 to 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    rec_ = Record{};
    SaveListed(c.saveExists);
    ActionMask = c.mask;
    std::vector<int32_t> rows;
    rec_.script = [&](int32_t poll) {
      if (poll == 1) {
        std::vector<std::pair<int32_t, int32_t>> seen;  // y, source row
        for (engine::SprtSlot* s : Shown(820)) seen.push_back({s->node.rect.top, s->node.masked.srcY / 32});
        std::sort(seen.begin(), seen.end());
        for (size_t p = 0; p < seen.size(); ++p) {
          EXPECT_EQ(seen[p].first, 120 + 32 * static_cast<int32_t>(p));
          rows.push_back(seen[p].second);
        }
        // Clicks on positions with no entry do nothing.
        MouseAt(SysMenuHitTable[static_cast<size_t>(c.labelRows.size() < 4 ? c.labelRows.size() : 0)]);
      }
      if (poll == 2 && c.labelRows.size() < 4) engine::ClickPut(engine::MOUSE_LEFT);
      if (poll == 5) Key(engine::VK_ESCAPE);
    };
    const int32_t before = SpriteCount();
    EXPECT_EQ(SysMenuScreen(0, 0, 1), 0);
    EXPECT_EQ(rows, c.labelRows);
    if (c.labelRows.size() < 4) {
      EXPECT_TRUE(rec_.calls.empty());
    }
    EXPECT_EQ(rec_.sounds.back(), engine::SYSSE_CANCEL);
    EXPECT_EQ(SpriteCount(), before);  // everything released
  }
}

// The labels move to their positions and show while the page is built: the
// page is drawn once, as a whole, when it is built (a move that drew at once
// would show half-built pages).
TEST_F(ScreenTest, SystemMenuBuildsEachPageWithoutDrawingInBetween) {
  constexpr plat::Hwnd kWnd = 0x51;
  gfx::StageDestroy(&stage_);
  SetStage(800, 600);
  ASSERT_NE(gfx::StageCreate(kWnd, gfx::STAGE_CREATE_FILL, 24, 0, 0, 800, 600, nullptr, 0, &stage_), nullptr);
  ASSERT_TRUE(plat::CanvasResize(kWnd, 800, 600));
  plat::headless::CanvasRecordsClear();
  ActionMask = Bit(UIACT_SAVE) | Bit(UIACT_CONFIG) | Bit(UIACT_TITLE);
  rec_.script = [&](int32_t poll) {
    if (poll == 1) MouseAt(SysMenuHitTable[0]);
    if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);  // save: back to the menu, a second page
    if (poll == 10) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(SysMenuScreen(kWnd, 0, 1), 0);
  plat::CanvasRemove(kWnd);
  ASSERT_EQ(rec_.calls, (std::vector<std::string>{"save 0 1 1"}));
  // Two pages and the close: each page one whole-stage compose between its
  // freeze and its present.
  ASSERT_EQ(rec_.presentPresents.size(), 3u);
  ASSERT_EQ(rec_.freezePresents.size(), 3u);
  for (size_t page = 0; page < 2; ++page) EXPECT_EQ(rec_.presentPresents[page] - rec_.freezePresents[page], 1u) << page;
}

TEST_F(ScreenTest, SystemMenuActions) {
  const uint32_t all = Bit(UIACT_SAVE) | Bit(UIACT_LOAD) | Bit(UIACT_CONFIG) | Bit(UIACT_TITLE);
  struct Case {
    const char* what;
    int32_t position;
    int32_t fromGame, loadAnswer, yes;
    int32_t result;
    std::vector<std::string> calls;
    bool staysOpen;  // Escape is needed afterwards
  };
  const Case cases[] = {
      {"save returns to the menu", 0, 1, 0, 0, 0, {"save 5 1 1"}, true},
      {"a failed load returns", 1, 1, 0, 0, 0, {"load 5 1 1"}, true},
      {"a load closes both", 1, 1, 1, 0, 1, {"load 5 1 1"}, false},
      {"title outside the game", 3, 0, 0, 0, 1, {}, false},
      {"title declined", 3, 1, 0, 0, 0, {"ask title"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec_ = Record{};
    rec_.loadAnswer = c.loadAnswer;
    rec_.yesAnswer = c.yes;
    ActionMask = all;
    rec_.script = [&](int32_t poll) {
      if (poll == 1) MouseAt(SysMenuHitTable[static_cast<size_t>(c.position)]);
      if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);
      if (poll == 10) Key(engine::VK_ESCAPE);
    };
    EXPECT_EQ(SysMenuScreen(0, 5, c.fromGame), c.result);
    EXPECT_EQ(rec_.calls, c.calls);
    ASSERT_FALSE(rec_.sounds.empty());
    EXPECT_EQ(rec_.sounds.back(), c.staysOpen ? engine::SYSSE_CANCEL : engine::SYSSE_DECIDE);
    // One transition per pass and one at the close.
    EXPECT_EQ(rec_.unfreezes.size(), c.staysOpen && c.position < 2 ? 3u : 2u);
  }
}

TEST_F(ScreenTest, SystemMenuKeysAndTheConfigurationScreenInside) {
  ActionMask = Bit(UIACT_SAVE) | Bit(UIACT_CONFIG);
  rec_.script = [&](int32_t poll) {
    if (poll == 1) Key(engine::VK_DOWN);
    if (poll == 2) Key(engine::VK_DOWN);  // the second entry: configuration
    if (poll == 3) Key(engine::VK_RETURN);
    // Inside the configuration screen: Escape leaves it, and again the menu.
    if (poll == 6) Key(engine::VK_ESCAPE);
    if (poll == 12) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(SysMenuScreen(0, 0, 1), 0);
  EXPECT_TRUE(rec_.calls.empty());
  // hot, hot (the config entry), decide, the config screen's cancel, the menu's cancel
  EXPECT_EQ(rec_.sounds, (std::vector<int32_t>{engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_HOT,
                                               engine::SYSSE_DECIDE, engine::SYSSE_CANCEL, engine::SYSSE_CANCEL}));
}

// An arrow that finds no entry or button in its direction leaves nothing hot,
// so Enter then acts on nothing.
TEST_F(ScreenTest, AnArrowIntoNothingLeavesNothingHot) {
  struct Case {
    const char* what;
    std::vector<int> keys;  // one a poll from the first
    std::function<int32_t()> run;
    std::vector<int32_t> sounds;
  };
  const Case cases[] = {
      {"system menu: down past the last entry",
       {engine::VK_DOWN, engine::VK_DOWN, engine::VK_DOWN, engine::VK_RETURN},
       [] {
         ActionMask = Bit(UIACT_SAVE) | Bit(UIACT_CONFIG);
         return SysMenuScreen(0, 0, 1);
       },
       {engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_CANCEL}},
      {"configuration: up from the top row",
       {engine::VK_TAB, engine::VK_UP, engine::VK_RETURN},
       [] { return ConfigScreenRun(0, 0, 1, 0); },
       {engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_CANCEL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec_ = Record{};
    engine::InputStateReset();
    Mouse(-1, -1);
    rec_.script = [&](int32_t poll) {
      if (poll >= 1 && poll <= static_cast<int32_t>(c.keys.size())) Key(c.keys[static_cast<size_t>(poll - 1)]);
      if (poll == static_cast<int32_t>(c.keys.size()) + 3) Key(engine::VK_ESCAPE);
    };
    EXPECT_EQ(c.run(), 0);
    EXPECT_EQ(rec_.sounds, c.sounds);
    EXPECT_TRUE(rec_.calls.empty());
    EXPECT_EQ(engine::BGMVolumeGet(), 15);
  }
}

// With the engine's own services in the table (as the program fills it) the
// system menu opens and closes on Escape; it runs on a thread watched for
// 10 seconds, so a service that never returned would show.
TEST_F(ScreenTest, SystemMenuRunsOnTheEngineServices) {
  rec_.script = [](int32_t poll) {
    if (poll == 2) Key(engine::VK_ESCAPE);
  };
  const ScreenServices table = {
      .freeze = ScreenFreezeEngine,
      .present = ScreenPresentEngine,
      .sePlay = ScreenSeEngine,
      .poll = gametest::PollRecorded,
      .command = ScreenCommandMain,
  };
  ScreenServiceTable = &table;
  ActionMask = Bit(UIACT_SAVE);
  auto run = std::async(std::launch::async, [] { return SysMenuScreen(0, 0, 1); });
  if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the system menu did not return";
    std::_Exit(1);
  }
  EXPECT_EQ(run.get(), 0);
  EXPECT_GE(rec_.polls, 2);
  ScreenServiceTable = &kServices;
}

// A screen opened from a wait in the middle of a page (code 12) leaves the
// font and text-attribute requests for later; from any other wait it applies
// them at every pass. The scripted input comes through its own seam, so it
// runs either way.
TEST_F(ScreenTest, CodeTwelveLeavesTheRequestsForLater) {
  const struct {
    int32_t code;
    bool applied;
  } cases[] = {{kScreenCodeNoRequests, false}, {5, true}, {-1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    for (int32_t screen = 0; screen < 2; ++screen) {
      rec_ = Record{};
      ActionMask = Bit(UIACT_SAVE);
      rec_.script = [&](int32_t poll) {
        if (poll == 3) Key(engine::VK_ESCAPE);
      };
      if (screen == 0)
        SysMenuScreen(0, c.code, 1);
      else
        ConfigScreenRun(0, c.code, 1, 0);
      EXPECT_GE(rec_.polls, 3);
      if (c.applied)
        EXPECT_GE(rec_.requests, 2) << screen;
      else
        EXPECT_EQ(rec_.requests, 0) << screen;
    }
  }
}

// Without the tests' poll seam the menu waits for input between passes; a
// key recorded by the input module (as the window procedure records it)
// wakes it and closes it.
TEST_F(ScreenTest, SystemMenuWaitingForInputWakesOnAKey) {
  static std::atomic<int32_t> presents{0};
  presents = 0;
  const ScreenServices table = {
      .freeze = [](plat::Hwnd) { return 1; },
      .present = [](plat::Hwnd, int32_t, int32_t, int32_t) { ++presents; },
      .sePlay = [](plat::Hwnd, engine::PollSound) {},
  };
  ScreenServiceTable = &table;
  ActionMask = Bit(UIACT_SAVE);
  const uint32_t from = ScreenPasses.load();
  auto run = std::async(std::launch::async, [] { return SysMenuScreen(0, 0, 1); });
  // The opening page drops the input that came during it, so the key waits
  // for two passes: by then the menu is in its wait for input.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ScreenPasses.load() - from < 2 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
  const bool waiting = presents.load() == 1 && ScreenPasses.load() - from >= 2;
  if (!waiting) engine::SysAbortFlag = 1;  // the thread ends before the failure is told
  ASSERT_TRUE(waiting) << "the menu did not open and wait";
  Key(engine::VK_ESCAPE);
  engine::InputEventSignal();
  if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the waiting menu did not wake";
    std::_Exit(1);
  }
  EXPECT_EQ(run.get(), 0);
  EXPECT_EQ(presents.load(), 2);  // opened and closed
  ScreenServiceTable = &kServices;
}

TEST_F(ScreenTest, SystemMenuWithoutItsPicturesClosesAtOnce) {
  ASSERT_TRUE(plat::FileDelete("Q:\\GRAPHIC\\ZD\\ZD0820.BMP"));
  const int32_t before = SpriteCount();
  EXPECT_EQ(SysMenuScreen(0, 0, 1), 0);
  EXPECT_EQ(rec_.polls, 0);
  EXPECT_EQ(SpriteCount(), before);
}

// ---- the configuration screen ---------------------------------------------------------

TEST_F(ScreenTest, ConfigurationGaugesAndButtonsFollowTheValues) {
  engine::BGMVolume = 0;
  engine::VoiceVolume = 15;
  engine::SEVolume = 7;
  engine::MessageSpeed = 2;
  std::vector<int32_t> states;
  std::vector<int32_t> gauges;
  rec_.script = [&](int32_t poll) {
    if (poll != 1) return;
    for (int32_t b = 0; b < kConfigButtonCount; ++b) states.push_back(ConfigButtonShown(b));
    for (int32_t g = 0; g < 4; ++g) gauges.push_back(GaugeFilled(g));
    Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(ConfigScreenRun(0, 0, 1, 0), 0);
  // BGM at 0: minus disabled; voice at 15: plus disabled; window mode: its
  // own button disabled; speed 2: plus disabled.
  EXPECT_EQ(states, (std::vector<int32_t>{0, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1}));
  EXPECT_EQ(gauges, (std::vector<int32_t>{0, 270, 126, 54}));
  EXPECT_EQ(rec_.unfreezes, (std::vector<std::pair<int32_t, int32_t>>{{267, 300}, {267, 300}}));
}

TEST_F(ScreenTest, ConfigurationActions) {
  struct Case {
    const char* what;
    engine::Rect at;  // clicked
    int32_t bgm, voice, se, speed, full;
    std::vector<uint32_t> commands;
  };
  const auto& hit = ConfigHitTable();
  const Case cases[] = {
      {"BGM minus", hit[0], 14, 15, 15, 0, -1, {}},
      {"voice cell 3", hit[kConfigAreaVolume + 16 + 3], 15, 3, 15, 0, -1, {}},
      {"SE cell 0", hit[kConfigAreaVolume + 32], 15, 15, 0, 0, -1, {}},
      {"BGM cell 15", hit[kConfigAreaVolume + 15], 15, 15, 15, 0, -1, {}},
      {"speed plus", hit[9], 15, 15, 15, 1, -1, {1297}},
      {"speed cell 2", hit[kConfigAreaSpeed + 2], 15, 15, 15, 2, -1, {1298}},
      {"full screen", hit[6], 15, 15, 15, 0, 0, {1393}},
      {"window mode is disabled in window mode", hit[7], 15, 15, 15, 0, -1, {}},
      {"BGM plus at 15 is disabled", hit[1], 15, 15, 15, 0, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec_ = Record{};
    engine::EnvSettingsReset();
    engine::SysLayoutStateReset();
    rec_.script = [&](int32_t poll) {
      if (poll == 1) MouseAt(c.at);
      if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);
      if (poll == 20) Key(engine::VK_ESCAPE);
    };
    EXPECT_EQ(ConfigScreenRun(0, 0, 1, 0), 0);
    EXPECT_EQ(engine::BGMVolumeGet(), c.bgm);
    EXPECT_EQ(engine::VoiceVolumeGet(), c.voice);
    EXPECT_EQ(engine::SEVolumeGet(), c.se);
    EXPECT_EQ(engine::MessageSpeedGet(), c.speed);
    EXPECT_EQ(engine::FullScreenMonitor.load(), c.full);
    EXPECT_EQ(rec_.commands, c.commands);
  }
}

TEST_F(ScreenTest, ConfigurationDefaultsLeaveTheScreenModeAlone) {
  engine::BGMVolume = 2;
  engine::VoiceVolume = 0;
  engine::SEVolume = 9;
  engine::MessageSpeed = 2;
  engine::FullScreenMonitor = 0;
  rec_.script = [&](int32_t poll) {
    if (poll == 1) MouseAt(ConfigHitTable()[CFGBTN_DEFAULTS]);
    if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);
    if (poll == 10) engine::ClickPut(engine::MOUSE_RIGHT);
  };
  EXPECT_EQ(ConfigScreenRun(0, 0, 1, 0), 0);
  EXPECT_EQ(engine::BGMVolumeGet(), 15);
  EXPECT_EQ(engine::VoiceVolumeGet(), 15);
  EXPECT_EQ(engine::SEVolumeGet(), 15);
  EXPECT_EQ(engine::MessageSpeedGet(), 0);
  EXPECT_EQ(engine::FullScreenMonitor.load(), 0);
  EXPECT_EQ(rec_.commands, (std::vector<uint32_t>{1296}));
  EXPECT_EQ(rec_.sounds.back(), engine::SYSSE_CANCEL);
}

TEST_F(ScreenTest, ConfigurationRepaintsChangesMadeElsewhere) {
  std::vector<int32_t> before, after;
  rec_.script = [&](int32_t poll) {
    if (poll == 1) before = {ConfigButtonShown(6), ConfigButtonShown(7), GaugeFilled(3)};
    // The main window's menu changes the mode and the speed meanwhile.
    if (poll == 2) {
      engine::FullScreenMonitor = 0;
      engine::MessageSpeed = 1;
    }
    if (poll == 4) {
      after = {ConfigButtonShown(6), ConfigButtonShown(7), GaugeFilled(3)};
      Key(engine::VK_ESCAPE);
    }
  };
  EXPECT_EQ(ConfigScreenRun(0, 0, 1, 1), 0);
  EXPECT_EQ(before, (std::vector<int32_t>{1, 0, 18}));
  EXPECT_EQ(after, (std::vector<int32_t>{0, 1, 36}));
  // noFade: the close leaves the screen frozen (no transition of its own).
  EXPECT_EQ(rec_.unfreezes, (std::vector<std::pair<int32_t, int32_t>>{{267, 300}, {267, 0}}));
}

TEST_F(ScreenTest, ConfigurationKeysMoveAmongTheButtonsOnly) {
  rec_.script = [&](int32_t poll) {
    if (poll == 1) Key(0x09);  // Tab: the first usable button (BGM minus)
    if (poll == 2) Key(0x09);  // BGM plus is disabled at 15: voice minus
    if (poll == 3) Key(engine::VK_RETURN);
    if (poll == 6) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(ConfigScreenRun(0, 0, 1, 0), 0);
  EXPECT_EQ(engine::BGMVolumeGet(), 15);
  EXPECT_EQ(engine::VoiceVolumeGet(), 14);
}

// A hot button that stops being hot plays slot 3, also when it stops because
// the action made it unusable (BGM plus at 15), by the keys or the mouse.
TEST_F(ScreenTest, ConfigurationButtonThatStopsBeingHotPlaysSlotThree) {
  const std::vector<int32_t> keys = {engine::SYSSE_HOT,    engine::SYSSE_UNHOT, engine::SYSSE_HOT,
                                     engine::SYSSE_DECIDE, engine::SYSSE_UNHOT, engine::SYSSE_CANCEL};
  const std::vector<int32_t> mouse = {engine::SYSSE_HOT, engine::SYSSE_DECIDE, engine::SYSSE_UNHOT,
                                      engine::SYSSE_CANCEL};
  for (bool byKeys : {true, false}) {
    SCOPED_TRACE(byKeys ? "keys" : "mouse");
    rec_ = Record{};
    engine::BGMVolume = 14;
    Mouse(-1, -1);
    rec_.script = [&](int32_t poll) {
      if (byKeys) {
        if (poll == 1) Key(engine::VK_TAB);  // BGM minus
        if (poll == 2) Key(engine::VK_TAB);  // BGM plus
        if (poll == 3) Key(engine::VK_RETURN);
      } else {
        if (poll == 1) MouseAt(ConfigHitTable()[1]);
        if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);
      }
      if (poll == 8) Key(engine::VK_ESCAPE);
    };
    EXPECT_EQ(ConfigScreenRun(0, 0, 1, 0), 0);
    EXPECT_EQ(engine::BGMVolumeGet(), 15);
    EXPECT_EQ(rec_.sounds, byKeys ? keys : mouse);
  }
}

TEST_F(ScreenTest, ConfigurationHitAreasAndRows) {
  const auto& hit = ConfigHitTable();
  EXPECT_EQ(hit[kConfigAreaVolume].left, 318);
  EXPECT_EQ(hit[kConfigAreaVolume].right, 325);
  EXPECT_EQ(hit[kConfigAreaVolume + 1].left, 325);
  EXPECT_EQ(hit[kConfigAreaVolume + 14].right, 343 + 18 * 13);
  EXPECT_EQ(hit[kConfigAreaVolume + 15].left, 577);
  EXPECT_EQ(hit[kConfigAreaVolume + 16].top, 228);
  EXPECT_EQ(hit[kConfigAreaSpeed + 2].left, 570);
  const struct {
    int32_t area, row;
  } rows[] = {{0, 0},  {1, 0},  {3, 1},  {5, 2},  {6, 3},  {7, 3},  {9, 4},  {10, -1},
              {11, 0}, {26, 0}, {27, 1}, {43, 2}, {58, 2}, {59, 4}, {61, 4}, {62, -1}};
  for (const auto& r : rows) EXPECT_EQ(ConfigAreaRow(r.area), r.row) << r.area;
}

// Every one of the 62 hit areas where the screen lays it down: the buttons'
// (an arrow's reaching toward its gauge), sixteen cells down each volume
// gauge, three along the speed gauge.
TEST_F(ScreenTest, ConfigurationHitAreasAreTheScreensOwn) {
  std::vector<engine::Rect> want = {
      {255, 140, 310, 158}, {593, 140, 655, 158}, {255, 226, 310, 244}, {593, 226, 655, 244},
      {255, 312, 310, 330}, {593, 312, 655, 330}, {340, 399, 514, 416}, {539, 399, 649, 416},
      {471, 484, 526, 502}, {593, 484, 655, 502}, {693, 465, 762, 483},
  };
  for (int32_t g = 0; g < 3; ++g) {
    const int32_t y0 = 142 + 86 * g;
    want.push_back({318, y0, 325, y0 + 17});
    for (int32_t v = 1; v <= 14; ++v) want.push_back({325 + 18 * (v - 1), y0, 343 + 18 * (v - 1), y0 + 17});
    want.push_back({577, y0, 588, y0 + 17});
  }
  for (int32_t sp = 0; sp < 3; ++sp) want.push_back({534 + 18 * sp, 486, 552 + 18 * sp, 503});
  const auto& hit = ConfigHitTable();
  ASSERT_EQ(want.size(), hit.size());
  for (size_t a = 0; a < want.size(); ++a) {
    const engine::Rect &w = want[a], &h = hit[a];
    EXPECT_EQ((std::vector<int32_t>{h.left, h.top, h.right, h.bottom}),
              (std::vector<int32_t>{w.left, w.top, w.right, w.bottom}))
        << "area " << a;
  }
}

// ---- the frame ------------------------------------------------------------------

// A pass that cancels goes to the cancel alone: the screen's own work of a
// pass is not asked for in it.
TEST_F(ScreenTest, APassThatCancelsLeavesTheScreensPassOut) {
  static constexpr engine::Rect kArea[1] = {{0, 0, 10, 10}};
  uint8_t usable[1] = {1};
  Screen s;
  s.controls.hit = kArea;
  s.controls.areas = 1;
  s.controls.usable = usable;
  s.controls.buttons = 1;
  int32_t passes = 0, cancels = 0;
  s.pass = [&](const engine::PollInput& in) {
    ++passes;
    if (in.cancel) ++cancels;
    return ScreenStep::Stay;
  };
  rec_.script = [](int32_t poll) {
    if (poll == 3) Key(engine::VK_ESCAPE);
  };
  EXPECT_EQ(ScreenRun(0, s), 1);
  EXPECT_EQ(rec_.polls, 3);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(cancels, 0);
  EXPECT_EQ(rec_.sounds, std::vector<int32_t>{engine::SYSSE_CANCEL});
}

}  // namespace

// A pass with nothing due sleeps on the input event until the screen's due
// time, never less than its poll time, and at most the look bound: on the
// manual clock the wait moves the clock by what it would sleep.
TEST(ScreenWaitTest, APassSleepsUntilItsDueTimeOrTheLookBound) {
  plat::ClockManual(true, 1000);
  const ScreenServices* saved = ScreenServiceTable.exchange(nullptr);
  struct Case {
    uint32_t due, pollMs, slept;
  } const cases[] = {
      {UINT32_MAX, 1, kScreenLookMs},  // nothing due: until input or the bound
      {40, 1, 40},                     // the next animation frame
      {0, 1, 1},                       // due now: the poll time
      {0, 5, 5},
      {UINT32_MAX, 200, 200},  // a poll time past the bound wins
  };
  for (const Case& c : cases) {
    const uint32_t t0 = plat::TickCount();
    ScreenWait(c.due, c.pollMs);
    EXPECT_EQ(plat::TickCount() - t0, c.slept) << c.due << " " << c.pollMs;
  }
  // With the tests' poll seam the wait is a plain poll of pollMs.
  ScreenServices scripted;
  scripted.poll = [](plat::Hwnd) {};
  ScreenServiceTable = &scripted;
  const uint32_t t0 = plat::TickCount();
  ScreenWait(UINT32_MAX, 1);
  EXPECT_EQ(plat::TickCount() - t0, 1u);
  ScreenServiceTable = saved;
  plat::ClockManual(false);
}
