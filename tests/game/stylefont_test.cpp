// The message fonts across a style change: the game's windows are made
// anew, but the font records stay where other windows (the quiz's question
// window) and other threads (a print under way) point at them. A face that
// cannot be made keeps the old font; a text being drawn elsewhere keeps it
// as it is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/error.h"
#include "decor_fixture.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "exec/exstate.h"
#include "game/core/decor.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "gfx/glyph.h"
#include "platform/backend.h"
#include "platform/font.h"
#include "platform/headless.h"

namespace {

// A rasteriser that has no face at all.
void* NoFaceOpen(const plat::LogFont&, plat::FontFaceInfo*) { return nullptr; }
void NoFaceClose(void*) {}
bool NoFaceGlyph(void*, uint32_t, bool, plat::FontRasterGlyph*) { return false; }
std::vector<plat::FontFamily> NoFaceEnum() { return {}; }
const plat::FontRasteriser kNoFace = {NoFaceOpen, NoFaceClose, NoFaceGlyph, NoFaceEnum};

class StyleFontTest : public gametest::DecorTest {
 protected:
  void SetUp() override {
    DecorTest::SetUp();
    saved_ = plat::BackendGet();
    plat::headless::BoxRecordsClear();
    plat::headless::BoxScript({});
  }
  void TearDown() override {
    go_ = true;
    if (printer_.joinable()) printer_.join();
    plat::BackendInstall(saved_);
    plat::headless::BoxRecordsClear();
    DecorTest::TearDown();
  }
  // A window of the message font beside the game's own, as the quiz makes it.
  engine::ResID QuizWindow() {
    const engine::ResID id =
        engine::MessageCreate(0, 0x10, 0, game::MSGKIND_QUIZ, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0), 0, 0, 200, 60,
                              game::MessageFont.load(), engine::MSG_NO_BACKPLATE);
    EXPECT_NE(id, 0u);
    return id;
  }
  void NoFaces() {
    plat::Backend b = saved_;
    b.font = &kNoFace;
    plat::BackendInstall(b);
  }
  // Another thread in the middle of a print into window id: it holds the
  // window and the font, as the text engine does per glyph, until go_.
  void PrintUnderWay(engine::ResID id, gfx::GlyphFont* font) {
    printer_ = std::thread([this, id, font] {
      engine::MessageWindow* w = engine::MessageLock(0, id);
      const uint32_t f = gfx::FntLock(font);
      holding_ = w != nullptr && f == plat::WAIT_OBJECT_0;
      while (!go_.load()) std::this_thread::yield();
      gfx::FntUnlock(font, f);
      if (w) engine::MessageUnlock(w);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holding_.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(holding_.load());
  }
  static size_t ResourceBoxes() {
    size_t n = 0;
    for (const auto& b : plat::headless::BoxRecords())
      n += b.text.find(base::ErrorText(base::LERR_RESOURCE)) != std::string::npos;
    return n;
  }
  // The window's font still gives glyphs.
  static bool Prints(engine::ResID id) {
    const engine::MessageWindow* w = engine::MessageSlotGet(id);
    return w && w->font && gfx::FntGetGlyph(gfx::FNT_GLYPH_GRAY, 'A', w->font) != nullptr;
  }

  plat::Backend saved_;
  std::thread printer_;
  std::atomic<bool> holding_{false}, go_{false};
};

TEST_F(StyleFontTest, ANewFaceGoesIntoTheRecordsTheWindowsPointAt) {
  Style(0);
  gfx::GlyphFont* font = game::MessageFont.load();
  gfx::GlyphFont* ruby = game::RubyFont.load();
  ASSERT_NE(font, nullptr);
  const engine::ResID quiz = QuizWindow();
  std::snprintf(game::MessageFontFace, sizeof game::MessageFontFace, "@OtherFace");
  Style(1);
  EXPECT_EQ(game::MessageFont.load(), font);
  EXPECT_EQ(game::RubyFont.load(), ruby);
  ASSERT_TRUE(font->flags & gfx::FNT_READY);
  EXPECT_STREQ(font->gdi->faceName, "OtherFace");
  EXPECT_EQ(engine::MessageSlotGet(exec::ExDefaultWindow)->font, font);
  EXPECT_TRUE(Prints(quiz));
  EXPECT_EQ(ResourceBoxes(), 0u);
}

TEST_F(StyleFontTest, AFaceThatCannotBeMadeKeepsTheOldFont) {
  Style(0);
  gfx::GlyphFont* font = game::MessageFont.load();
  ASSERT_NE(font, nullptr);
  const engine::ResID quiz = QuizWindow();
  NoFaces();
  game::MessageStyleApply(0, 1, 0);
  plat::BackendInstall(saved_);
  // The box says so, and the font the quiz's window points at is whole.
  EXPECT_GE(ResourceBoxes(), 1u);
  ASSERT_EQ(game::MessageFont.load(), font);
  EXPECT_TRUE(font->flags & gfx::FNT_READY);
  EXPECT_TRUE(Prints(quiz));
}

TEST_F(StyleFontTest, AStyleChangeBesideAPrintLeavesTheFontAlone) {
  Style(0);
  gfx::GlyphFont* font = game::MessageFont.load();
  ASSERT_NE(font, nullptr);
  const engine::ResID quiz = QuizWindow();
  PrintUnderWay(quiz, font);
  game::MessageStyleApply(0, 1, 0);
  // The new windows use the font as it is: nothing was made or freed under
  // the print, and nothing failed.
  ASSERT_EQ(game::MessageFont.load(), font);
  EXPECT_TRUE(font->flags & gfx::FNT_READY);
  ASSERT_NE(exec::ExDefaultWindow, 0u);
  EXPECT_EQ(engine::MessageSlotGet(exec::ExDefaultWindow)->font, font);
  EXPECT_EQ(ResourceBoxes(), 0u);
  go_ = true;
  printer_.join();
  EXPECT_TRUE(Prints(quiz));
}

}  // namespace
