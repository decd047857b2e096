// A screen's set-up that fails at any one of its parts leaves nothing behind
// once its record is released: no sprite, picture or message window, and
// the record itself empty.
#include "game/screenframe/screenparts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/msg_fixture.h"
#include "engine/msgwin.h"
#include "game/core/gamecore.h"
#include "game/screen/backlogview.h"
#include "game/screen/choice.h"
#include "game/screen/config.h"
#include "game/screen/quiz.h"
#include "game/screen/savescreen.h"
#include "game/screen/selmenu.h"
#include "game/screen/sysmenu.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "stage800.h"

using namespace game;

namespace {

struct Counts {
  int32_t sprites = 0, bitmaps = 0, windows = 0;
  bool operator==(const Counts&) const = default;
};

Counts Live() {
  Counts c;
  for (const auto& s : engine::SprtTable)
    if (s.manageID) ++c.sprites;
  for (const auto& b : engine::BitmapTable) c.bitmaps += b.refCount;
  return c;
}

class ScreenPartsTest : public enginetest::GlyphTest {
 protected:
  void SetUp() override {
    GlyphTest::SetUp();
    gametest::Stage800(stage_, heads_, base_);
    ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
    const struct {
      int n, w, h;
    } pictures[] = {{400, 64, 48},  {410, 515, 350}, {411, 18, 108}, {412, 174, 51}, {413, 110, 51}, {414, 69, 54},
                    {420, 270, 17}, {421, 270, 17},  {800, 64, 48},  {810, 194, 34}, {820, 159, 128}};
    for (const auto& p : pictures)
      Put("ZD/ZD0" + std::to_string(p.n) + ".BMP",
          enginetest::Bmp24(p.w, p.h, [&](int32_t, int32_t) { return static_cast<uint32_t>(p.n); }));
    // The select menu's (without the VM: no preset command is issued), the
    // save screen's and the choice screen's.
    const struct {
      int n, w, h;
    } more[] = {{901, 8, 8},    {902, 8, 8},    {903, 8, 8},    {910, 104, 78}, {911, 144, 132}, {920, 120, 240},
                {930, 8, 8},    {931, 78, 66},  {932, 8, 8},    {940, 16, 16},  {210, 94, 216},  {211, 800, 490},
                {220, 16, 170}, {221, 10, 130}, {222, 16, 190}, {710, 16, 410}, {720, 510, 30},  {721, 510, 30},
                {730, 780, 53}, {740, 780, 53}, {750, 780, 53}};
    for (const auto& p : more)
      Put("ZD/ZD0" + std::to_string(p.n) + ".BMP",
          enginetest::Bmp24(p.w, p.h, [&](int32_t, int32_t) { return static_cast<uint32_t>(p.n); }));
    // The backlog viewer's (cursor, frame, voice icon, scroll buttons) and
    // the quiz's (background, panels, marks, frames, bar, digits, plates).
    const struct {
      int n, w, h;
    } viewAndQuiz[] = {{101, 20, 20},    {111, 20, 20},    {112, 20, 20},   {110, 94, 216},  {1000, 800, 600},
                       {1001, 170, 120}, {1002, 170, 120}, {1010, 97, 97},  {1011, 97, 97},  {1020, 311, 31},
                       {1021, 311, 31},  {1022, 303, 23},  {1030, 21, 250}, {1031, 31, 130}, {1032, 15, 190},
                       {1033, 29, 370},  {1, 60, 30},      {91, 60, 30}};
    for (const auto& p : viewAndQuiz) {
      std::string n = std::to_string(p.n);
      n.insert(0, n.size() < 4 ? 4 - n.size() : 0, '0');
      Put("ZD/ZD" + n + ".BMP",
          enginetest::Bmp24(p.w, p.h, [&](int32_t, int32_t) { return static_cast<uint32_t>(p.n); }));
    }
    MessageFont = f8_;
  }
  void TearDown() override {
    MessageFont = nullptr;
    ScreenPartsSeamReset();
    GlyphTest::TearDown();
  }
};

struct ScreenCase {
  const char* name;
  // Sets up the screen's parts (1 when all came); its record.
  std::function<int32_t()> init;
  std::function<ScreenParts&()> parts;
  // Every part is needed (else a missing one is left out).
  bool allNeeded = true;
  // What the screen's close releases beyond its record (the quiz's window).
  std::function<void()> release = nullptr;
};

TEST_F(ScreenPartsTest, ASetUpFailingAtAnyPartLeavesNothingBehind) {
  SysMenuCtx menu;
  ConfigScreenCtx config;
  SelectMenuScreen select;
  SaveScreenCtx save;
  ChoiceScreen choice;
  BacklogViewCtx view;
  QuizScreen quiz;
  const char* const texts[1] = {"A"};
  const ScreenCase cases[] = {
      {"save screen", [&] { return SaveScreenInit(0, &save); }, [&]() -> ScreenParts& { return save.parts; }, false},
      {"system menu", [&] { return SysMenuInit(0, &menu); }, [&]() -> ScreenParts& { return menu.parts; }},
      {"configuration", [&] { return ConfigScreenInit(0, &config); }, [&]() -> ScreenParts& { return config.parts; }},
      {"select menu", [&] { return SelectMenuCreate(0, &select); }, [&]() -> ScreenParts& { return select.parts; },
       false},
      {"choice", [&] { return ChoiceScreenCreate(0, &choice, nullptr, 1, texts, nullptr); },
       [&]() -> ScreenParts& { return choice.parts; }, false},
      {"backlog viewer", [&] { return BacklogViewInit(0, &view); }, [&]() -> ScreenParts& { return view.parts; },
       false},
      {"quiz",
       [&] {
         // Its two sounds are not here: each file box is cancelled.
         plat::headless::BoxScript(std::vector<int>(4, plat::IDCANCEL));
         const int32_t r = QuizScreenCreate(0, &quiz);
         plat::headless::BoxScript({});
         return r;
       },
       [&]() -> ScreenParts& { return quiz.parts; }, false, [&] { QuizScreenRelease(0, &quiz, nullptr); }},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Counts before = Live();
    // A bound far above the calls counts them.
    constexpr int32_t kBound = 100000;
    ScreenPartsFailAt = kBound;
    ASSERT_EQ(c.init(), 1);
    const int32_t made = kBound - ScreenPartsFailAt.load();
    ScreenPartsFailAt = -1;
    ASSERT_GT(made, 3);
    EXPECT_GT(Live().sprites, before.sprites);
    if (c.release) c.release();
    ScreenPartsRelease(c.parts());
    EXPECT_EQ(Live(), before);
    // Each making call in turn fails.
    for (int32_t k = 0; k < made; ++k) {
      SCOPED_TRACE(k);
      ScreenPartsFailAt = k;
      const int32_t result = c.init();
      if (c.allNeeded) {
        EXPECT_EQ(result, 0);
      }
      ScreenPartsFailAt = -1;
      if (c.release) c.release();
      ScreenPartsRelease(c.parts());
      EXPECT_TRUE(c.parts().made.empty());
      EXPECT_EQ(Live(), before);
    }
  }
}

// The stage's nodes, layer heads and boxes included.
int32_t StageNodes() {
  int32_t n = 0;
  for (const gfx::SprtNode* node = engine::ObjList(); node; node = node->next) ++n;
  return n;
}

// A record that ends or is overwritten while it still holds parts says so
// and releases them: no sprite, picture or dim box of the gone screen stays
// on the stage.
TEST_F(ScreenPartsTest, ARecordLeftUnreleasedReleasesItsPartsAndSaysSo) {
  for (const bool overwritten : {false, true}) {
    SCOPED_TRACE(overwritten ? "overwritten" : "ended");
    const Counts before = Live();
    const int32_t nodes = StageNodes();
    engine::ResID background = 0, picture = 0;
    plat::ConsoleEchoReset();
    testing::internal::CaptureStderr();
    {
      ScreenParts p;
      ScreenPartsStart(p, 0);
      ASSERT_NE(ScreenPartsPictureSprite(p, background, 400, 18, 0, 0, 0, 0), 0u);
      ASSERT_NE(ScreenPartsPicture(p, picture, 410, 0), 0u);
      ASSERT_NE(ScreenPartsDim(p, gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_HALF), 20), nullptr);
      EXPECT_GT(Live().sprites, before.sprites);
      EXPECT_GT(StageNodes(), nodes);
      if (overwritten) {
        p = ScreenParts{};
        EXPECT_TRUE(p.made.empty());
      }
    }
    plat::ConsoleEchoReset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("3 of its parts not released"), std::string::npos) << err;
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(StageNodes(), nodes);
    EXPECT_EQ(background, 0u);
    EXPECT_EQ(picture, 0u);
  }
}

// A moved record takes the parts; the one it came from is empty and ends
// without a word.
TEST_F(ScreenPartsTest, AMovedRecordTakesItsParts) {
  const Counts before = Live();
  engine::ResID background = 0;
  plat::ConsoleEchoReset();
  testing::internal::CaptureStderr();
  {
    ScreenParts from;
    ScreenPartsStart(from, 0);
    ASSERT_NE(ScreenPartsPictureSprite(from, background, 400, 18, 0, 0, 0, 0), 0u);
    ScreenParts to(std::move(from));
    EXPECT_TRUE(from.made.empty());  // NOLINT(bugprone-use-after-move): a moved-from record is empty
    EXPECT_FALSE(from.dimLinked);
    ASSERT_EQ(to.made.size(), 1u);
    ScreenPartsRelease(to);
  }
  plat::ConsoleEchoReset();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Live(), before);
}

}  // namespace
