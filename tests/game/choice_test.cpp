#include "game/screen/choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/keys.h"
#include "engine/msg_fixture.h"
#include "engine/sprite.h"
#include "engine/wait.h"
#include "exec/selcmd.h"
#include "game/core/gamecmd.h"
#include "game/core/hooks.h"
#include "game/screenframe/buttons.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/pictures.h"
#include "game/screenframe/screenloop.h"
#include "platform/text.h"
#include "scn/builtin.h"
#include "scn/run.h"
#include "scn/state.h"
#include "screen_fixture.h"
#include "stage800.h"

using namespace game;

namespace {

namespace hl = plat::headless;
using gametest::Key;
using gametest::Mouse;

uint32_t Colour(int32_t picture) { return 0x202020u + static_cast<uint32_t>(picture % 50) * 0x010101u; }

struct Record : gametest::ScreenRecord {
  std::vector<int32_t> jumps;  // labels the VM was told to jump to
};
Record* rec = nullptr;

const ScreenServices kServices = gametest::RecordedServices();

int32_t VmCallback(intptr_t, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t*) {
  if (code == scn::SCNOP_JMP && count == 1) {
    rec->jumps.push_back(ops[0].value);
    return 1;
  }
  return 0;
}

class ChoiceTest : public gametest::ScreenFixture<enginetest::GlyphTest, Record> {
 protected:
  ChoiceTest() : ScreenFixture(kServices) {}
  void SetUp() override {
    ScreenFixture::SetUp();
    gametest::Stage800(stage_, heads_, base_);
    PutPicture(720, 510, 30, Colour(720));
    PutPicture(721, 510, 30, 0);
    for (int i = 0; i < 3; ++i) {
      PutPicture(740 + i, 780, 53, Colour(740 + i));
      PutPicture(750 + i, 780, 53, 0);
      PutPicture(730 + i, 780, 53, 0x101010);
    }
    PutPicture(710, 16, 41 * 2 + 82 * 4, Colour(710));
    ASSERT_EQ(scn::ScnInit(-1, 4096, 8, VmCallback), 1);
    rec = &rec_;
    exec::SelectListsReset();
  }
  void TearDown() override {
    exec::SelectListsReset();
    scn::ScnTerm();
    rec = nullptr;
    ScreenFixture::TearDown();
  }

  // Registers the choices: a value (bit 0 set) or a jump label each.
  void Register(const std::vector<std::string>& utf8, const std::vector<std::pair<uint32_t, int32_t>>& kinds) {
    texts_.clear();
    for (const auto& t : utf8) texts_.push_back(plat::Utf8ToSjis(t));
    exec::TextSel.returnPc = 16;
    exec::TextSel.count = static_cast<int32_t>(texts_.size());
    for (size_t i = 0; i < texts_.size(); ++i) {
      exec::TextSel.texts[i] = texts_[i].c_str();
      exec::TextSel.flags[i] = kinds[i].first;
      exec::TextSel.values[i] = kinds[i].second;
    }
  }
  // The which-th sprite of picture n, or none.
  static engine::SprtSlot* Sprite(int32_t n, int32_t which = 0) {
    const std::vector<engine::SprtSlot*> all = OfPicture(n);
    return static_cast<size_t>(which) < all.size() ? all[static_cast<size_t>(which)] : nullptr;
  }
  // The row whose highlight is shown, -1 none, -2 several.
  static int32_t Hot() {
    int32_t hot = -1;
    for (int i = 0; i < 3; ++i)
      if (engine::SprtSlot* s = Sprite(730 + i); s && engine::SprtIsShown(s->id)) hot = hot == -1 ? i : -2;
    return hot;
  }

  std::vector<std::string> texts_;
};

TEST_F(ChoiceTest, RowsSitByTheirCount) {
  EXPECT_EQ(ChoiceRowY(1, 0), 196);
  EXPECT_EQ((std::vector<int32_t>{ChoiceRowY(2, 0), ChoiceRowY(2, 1)}), (std::vector<int32_t>{168, 233}));
  EXPECT_EQ((std::vector<int32_t>{ChoiceRowY(3, 0), ChoiceRowY(3, 1), ChoiceRowY(3, 2)}),
            (std::vector<int32_t>{131, 196, 265}));
  EXPECT_EQ(ChoiceTextX(8), 409 - 60);
  EXPECT_EQ(ChoiceTextX(120), 0);  // a long text starts at x = 0
}

// Keys and the mouse each pick a row; the result is its value. The wheel
// moves no row.
TEST_F(ChoiceTest, KeysAndMouseChooseTheWheelDoesNot) {
  struct Case {
    const char* name;
    std::function<void(int32_t)> script;
    int32_t result;
    std::vector<int32_t> sounds;
  };
  const Case cases[] = {
      {"down, down, enter",
       [](int32_t p) {
         if (p == 2) Key(engine::VK_DOWN);  // from none: the top row
         if (p == 4) Key(engine::VK_DOWN);
         if (p == 6) Key(engine::VK_RETURN);
       },
       20,
       {2, 3, 2, 0}},
      {"tab, shift+tab from none, space",
       [](int32_t p) {
         if (p == 2) Key(0x09, true);  // from none: the last row
         if (p == 4) Key(engine::VK_SPACE);
       },
       30,
       {2, 0}},
      {"wheel down twice, up once, enter: nothing hot; then down, enter",
       [](int32_t p) {
         if (p == 2 || p == 4) engine::WheelPut(plat::TickCount(), -120);
         if (p == 6) engine::WheelPut(plat::TickCount(), 120);
         if (p == 8) Key(engine::VK_RETURN);
         if (p == 10) Key(engine::VK_DOWN);
         if (p == 12) Key(engine::VK_RETURN);
       },
       10,
       {2, 0}},
      {"mouse onto row 2, click",
       [](int32_t p) {
         if (p == 2) Mouse(400, 265 + 20);
         if (p == 4) engine::ClickPut(engine::MOUSE_LEFT);
       },
       30,
       {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_ = Record{};
    engine::InputStateReset();
    Register({"いち", "に", "さん"}, {{1, 10}, {1, 20}, {1, 30}});
    rec_.script = c.script;
    int32_t result = 0;
    EXPECT_EQ(ChoiceRun(0, -1, 1, &result), 0);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(rec_.sounds, c.sounds);
    EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
    EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
    // Shown through 267 over 300 ms, the chosen row flashed (500, 300) and
    // the screen went through 267 over 500 ms.
    EXPECT_EQ(rec_.unfreezes,
              (std::vector<std::pair<int32_t, int32_t>>{{267, 300}, {267, 500}, {267, 300}, {267, 500}}));
  }
}

// A click decides the row the pointer is on, also in the poll where a key
// made that row hot or the wheel turned; so does Enter the row a key made
// hot. A pointer that rests while a key moves the hot row decides nothing.
TEST_F(ChoiceTest, AClickOrEnterInThePollOfAKeyActsOnTheNewRow) {
  auto row = [](int32_t i) { Mouse(400, ChoiceRowY(3, i) + 20); };
  struct Case {
    const char* name;
    std::vector<std::function<void()>> steps;  // one every other poll
    bool click;                                // with the last step
    int32_t result;
    int32_t hot;  // the row hot at the end when nothing was decided
  };
  const Case cases[] = {
      {"the wheel leaves the row under the pointer hot",
       {[&] { row(2); }, [] { engine::WheelPut(plat::TickCount(), -120); }},
       true,
       30,
       -1},
      {"the pointer moves onto the row Down makes hot",
       {[&] { row(0); },
        [&] {
          row(1);
          Key(engine::VK_DOWN);
        }},
       true,
       20,
       -1},
      {"the pointer moves onto the row Tab makes hot",
       {[&] { row(0); },
        [&] {
          row(1);
          Key(engine::VK_TAB);
        }},
       true,
       20,
       -1},
      {"Down and Enter in one poll",
       {[] { Key(engine::VK_DOWN); },
        [] {
          Key(engine::VK_DOWN);
          Key(engine::VK_RETURN);
        }},
       false,
       20,
       -1},
      {"Down moves the hot row away from the resting pointer",
       {[&] { row(0); }, [] { Key(engine::VK_DOWN); }},
       true,
       kChoiceNone,
       1},
      {"Down brings the hot row back under the resting pointer",
       {[&] { row(1); }, [] { Key(engine::VK_UP); }, [] { Key(engine::VK_DOWN); }},
       true,
       kChoiceNone,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_ = Record{};
    engine::InputStateReset();
    Register({"いち", "に", "さん"}, {{1, 10}, {1, 20}, {1, 30}});
    int32_t hot = -9;
    rec_.script = gametest::StepScript(c.steps, c.click, [&] { hot = Hot(); });
    int32_t result = 0;
    EXPECT_EQ(ChoiceRun(0, -1, 1, &result), 0);
    engine::SysRunFlagsReset();
    EXPECT_EQ(result, c.result);
    if (c.result == kChoiceNone) {
      EXPECT_EQ(hot, c.hot);
    }
    EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  }
}

// A waiting screen sleeps: with no row hot a pass waits for input; with a
// row hot the passes come when the arrows are due, every 60 ms on the tick.
TEST_F(ChoiceTest, PassesSleepUntilTheArrowsAreDue) {
  ScreenServices services = kServices;  // no poll seam: the frame's own wait
  services.requestsApply = services.poll;
  services.poll = nullptr;
  ScreenServiceTable = &services;
  Register({"A"}, {{1, 1}});
  std::vector<uint32_t> ticks;
  uint32_t hotAt = 0;
  rec_.script = [&](int32_t p) {
    ticks.push_back(plat::TickCount());
    if (p == 3) {
      Key(engine::VK_TAB);
      hotAt = ticks.back();
    }
    if (hotAt && ticks.back() - hotAt > 8 * kChoiceArrowStep) engine::SysAbortFlag = 1;
  };
  int32_t result = 0;
  ChoiceRun(0, -1, 1, &result);
  ScreenServiceTable = &kServices;
  ASSERT_GE(ticks.size(), 4u);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i] - ticks[i - 1], 1u) << "pass " << i;
  for (uint32_t k = 1; k <= 8; ++k)
    EXPECT_NE(std::find(ticks.begin(), ticks.end(), hotAt + k * kChoiceArrowStep), ticks.end()) << k;
  EXPECT_LE(ticks.size(), 3 + 8 * 4 + 1u);
}

TEST_F(ChoiceTest, EscapeOpensTheSystemMenuAndComesBackWithNoRowHot) {
  Register({"A", "B"}, {{1, 1}, {1, 2}});
  rec_.sysMenuAnswers = {0, 1};
  std::vector<int32_t> hotAfterMenu;
  rec_.script = [&](int32_t p) {
    if (p == 2) Key(engine::VK_DOWN);
    if (p == 4) Key(engine::VK_ESCAPE);
    if (p == 6) hotAfterMenu.push_back(Hot());
    if (p == 8) engine::ClickPut(engine::MOUSE_RIGHT);  // a right click does the same
  };
  int32_t result = 0;
  EXPECT_EQ(ChoiceRun(0, -1, 1, &result), 1);  // the menu's second answer ends the screen
  EXPECT_EQ(result, kChoiceNone);
  EXPECT_EQ(rec_.sysMenus, 2);
  EXPECT_EQ(hotAfterMenu, (std::vector<int32_t>{-1}));
  EXPECT_EQ(rec_.sounds, (std::vector<int32_t>{2, 1, 3, 1}));
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
}

TEST_F(ChoiceTest, MoreChoicesThanFitShowTheFirstThree) {
  Register({"A", "B", "C", "D"}, {{1, 1}, {1, 2}, {1, 3}, {1, 4}});
  std::vector<int32_t> ys;
  rec_.script = [&](int32_t p) {
    if (p == 2) {
      for (int i = 0; i < 4; ++i)
        if (engine::SprtSlot* s = Sprite(740 + i)) ys.push_back(s->node.rect.top);
      Key(engine::VK_UP);  // from none: the bottom row
    }
    if (p == 4) Key(engine::VK_RETURN);
  };
  int32_t result = 0;
  ChoiceRun(0, -1, 1, &result);
  EXPECT_EQ(ys, (std::vector<int32_t>{131, 196, 265}));
  EXPECT_EQ(result, 3);
}

TEST_F(ChoiceTest, ALabelChoiceJumps) {
  Register({"go"}, {{0, 77}});
  rec_.script = [](int32_t p) {
    if (p == 2) Key(0x09);
    if (p == 4) Key(engine::VK_RETURN);
  };
  EXPECT_EQ(ChoiceRunCommand(0), 1);  // the jump's result
  EXPECT_EQ(rec_.jumps, (std::vector<int32_t>{77}));
}

TEST_F(ChoiceTest, NoChoicesShowTheBoxAndGiveNothing) {
  int32_t result = 5;
  EXPECT_EQ(ChoiceRun(0, -1, 1, &result), 1);
  EXPECT_EQ(result, kChoiceNone);
  ASSERT_EQ(hl::BoxRecords().size(), 1u);
  EXPECT_NE(hl::BoxRecords()[0].text.find(plat::Utf8ToSjis("コマンドの実行に必要な初期化が行われていません。")),
            std::string::npos);
  EXPECT_EQ(ChoiceRunCommand(0), kChoiceNone);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  hl::BoxRecordsClear();
}

TEST_F(ChoiceTest, QuitEndsTheScreenWithNothingChosen) {
  Register({"A", "B"}, {{1, 1}, {1, 2}});
  rec_.script = [](int32_t p) {
    if (p == 2) Key(engine::VK_DOWN);
    if (p == 3) engine::SysQuitFlag = 1;
  };
  int32_t result = 0;
  EXPECT_EQ(ChoiceRun(0, -1, 1, &result), 0);
  EXPECT_EQ(result, kChoiceNone);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
}

// One frame with the middle row of three hot: every part where the screen's
// layout puts it, the stage under the screen dimmed.
TEST_F(ChoiceTest, OneFrameOfTheScreen) {
  PutSolid("BACK", 800, 600, 0x808080);
  const engine::ResID back =
      engine::SprtCreateInLayer(0, engine::MANAGE_SCENARIO, 1, "BACK", 0, 4, 0, 0, 0, -1, -1, 0, 0, 0, 0);
  ASSERT_NE(back, 0u);
  Register({"いち", "にに", "さんさん"}, {{1, 1}, {1, 2}, {1, 3}});
  std::vector<uint32_t> px;
  std::vector<gfx::SprtRect> arrows;
  bool textHalved = false, textInked = false;
  rec_.script = [&](int32_t p) {
    if (p == 2) Key(engine::VK_DOWN);
    if (p == 3) Key(engine::VK_DOWN);
    if (p != 5) return;
    engine::SysAbortFlag = 1;  // this frame is all the case looks at
    px = {Pixel(5, 5), Pixel(146, 94), Pixel(12, 132), Pixel(12, 197), Pixel(12, 266)};
    for (int i = 0; i < 2; ++i) arrows.push_back(Sprite(710, i)->node.rect);
    // The dark text is the bright one with every colour byte halved.
    const engine::SprtSlot* bright = nullptr;
    const engine::SprtSlot* dark = nullptr;
    for (auto& s : engine::SprtTable) {
      if (s.manageID != engine::MANAGE_GAME || s.node.rect.top != 196 + 11) continue;
      (engine::SprtIsShown(s.id) ? bright : dark) = &s;
    }
    ASSERT_TRUE(bright && dark);
    gfx::Bitmap* b = engine::BitmapSlotGet(bright->bitmapID)->image;
    gfx::Bitmap* d = engine::BitmapSlotGet(dark->bitmapID)->image;
    gfx::BmpPixels bp(b), dp(d);
    ASSERT_TRUE(bp.data() && dp.data());
    textHalved = true;
    for (int32_t y = 0; y < b->height; ++y)
      for (int32_t x = 0; x < b->width * 3; ++x) {
        const uint8_t bv = bp.data()[size_t(y) * b->stride + x], dv = dp.data()[size_t(y) * d->stride + x];
        textHalved = textHalved && dv == bv / 2;
        textInked = textInked || bv > 0x80;
      }
  };
  int32_t result = 0;
  ChoiceRun(0, -1, 1, &result);
  EXPECT_EQ(result, kChoiceNone);  // the test ended it
  ASSERT_EQ(px.size(), 5u);
  const uint32_t dimmed = px[0] & 0xFF;
  EXPECT_NEAR(dimmed, 0x80 * 0x99 / 0xFF, 1);
  EXPECT_EQ(px[1], Colour(720));
  EXPECT_EQ(px[2], Colour(740));
  for (int k = 0; k < 3; ++k)  // the hot row's highlight is added
    EXPECT_GT((px[3] >> (8 * k)) & 0xFF, (Colour(741) >> (8 * k)) & 0xFF);
  EXPECT_EQ(px[4], Colour(742));
  // "にに" is 4 half-width units, 60 pixels: x = 409 - 30; the arrows beside it.
  const int32_t x = 409 - 30, w = 60;
  std::sort(arrows.begin(), arrows.end(),
            [](const gfx::SprtRect& a, const gfx::SprtRect& b) { return a.left < b.left; });
  EXPECT_EQ(arrows[0], (gfx::SprtRect{x - 16, 196 + 5, x, 196 + 5 + 41}));
  EXPECT_EQ(arrows[1], (gfx::SprtRect{x + w, 196 + 5, x + w + 16, 196 + 5 + 41}));
  EXPECT_TRUE(textHalved);
  EXPECT_TRUE(textInked);
  engine::SprtDelete(0, back, 0, 0);
}

}  // namespace

namespace {

// Every 60 ms the arrows step through their eight frames: out four steps of
// 82 pixels and back.
TEST_F(ChoiceTest, ArrowsAnimateWhileARowIsHot) {
  Register({"A"}, {{1, 1}});
  std::vector<int32_t> offsets;
  int32_t hotAt = 0;
  rec_.script = [&](int32_t p) {
    if (p == 2) Key(0x09);
    if (p == 3) hotAt = p;
    if (hotAt && p >= hotAt && (p - hotAt) % 60 == 0 && offsets.size() < 9) {
      const engine::SprtSlot* a = Sprite(710, 0);
      const engine::SprtSlot* b = Sprite(710, 1);
      offsets.push_back(std::min(a->node.masked.srcY, b->node.masked.srcY));
      EXPECT_EQ(std::abs(a->node.masked.srcY - b->node.masked.srcY), 41);
    }
    if (offsets.size() == 9) engine::SysAbortFlag = 1;
  };
  int32_t result = 0;
  ChoiceRun(0, -1, 1, &result);
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 82, 164, 246, 328, 246, 164, 82, 0}));
}

}  // namespace
