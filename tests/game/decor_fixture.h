// The game's message windows on an 800 x 600 headless stage: the message
// flow with the fake rasteriser, the game's decoration installed in the
// notification hook and the decoration's pictures written as files.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/inputstate.h"
#include "engine/msg_fixture.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/restable.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "exec/exstate.h"
#include "game/core/backlog.h"
#include "game/core/backlogring.h"
#include "game/core/decor.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/screenframe/buttons.h"
#include "gfx/stage.h"
#include "platform/clock.h"

namespace gametest {

// Colours of the pictures: tile (c, r) of the frame, icon frame k, button
// image block j (26 pixels tall each).
constexpr uint32_t TileColor(int32_t c, int32_t r) { return 0x200000u * (c + 1) | 0x2000u * (r + 1) | 0x11u; }
constexpr uint32_t IconColor(int32_t k) { return 0x102030u + 0x101010u * k; }
constexpr uint32_t ButtonColor(int32_t j) { return 0x050000u * (j + 1) | 0x0700u | 0x33u; }
constexpr uint32_t kPlate1Color = 0x336699, kPlate91Color = 0x996633;

class DecorTest : public enginetest::FlowTest {
 protected:
  static constexpr int32_t kStageW = 800, kStageH = 600;

  void SetUp() override {
    FlowTest::SetUp();
    // The game's stage is 800 x 600.
    engine::ObjTablesInit();
    gfx::SprtRemove(0, &stage_, heads_, &base_);
    engine::ObjStageSet(nullptr, nullptr);
    gfx::StageDestroy(&stage_);
    SetStage(kStageW, kStageH);
    ASSERT_NE(gfx::StageCreate(0, gfx::STAGE_CREATE_FILL, 24, 0, 0, kStageW, kStageH, nullptr, 0, &stage_), nullptr);
    gfx::SprtLayersInit(heads_, engine::kSprtLayerCount);
    gfx::SprtInitBox(&base_, 0, 0, 0, kStageW, kStageH, 24);
    gfx::SprtInsertAfter(0, &stage_, heads_, &heads_[1], &base_);
    engine::ObjStageSet(&stage_, heads_);

    ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
    Put("ZD/ZD0000.BMP", enginetest::Bmp24(90, 90, [](int32_t x, int32_t y) { return TileColor(x / 30, y / 30); }));
    Put("ZD/ZD0020.BMP", enginetest::Bmp24(23, 69, [](int32_t, int32_t y) { return IconColor(y / 23); }));
    Put("ZD/ZD0010.BMP", enginetest::Bmp24(26, 312, [](int32_t, int32_t y) { return ButtonColor(y / 26); }));
    PutSolid("ZD/ZD0001", 20, 10, kPlate1Color);
    PutSolid("ZD/ZD0091", 20, 10, kPlate91Color);
    PutSolid("ZD/ZD0011", 8, 8, 0x445566);  // the auto-mode mark

    std::snprintf(game::MessageFontFace, sizeof game::MessageFontFace, "FakeFace");
    game::GameCommandStateReset();
    game::MessageDecorStateReset();
    game::BacklogRingReset();
    exec::ExSessionReset();
    engine::NotifyHook = game::GameNotifyProc;
    ASSERT_EQ(game::MessageDecorLoad(0), 1);
  }
  void TearDown() override {
    engine::NotifyHook = nullptr;
    game::GameHooksReset();
    game::WindowButtonsFree(0);
    game::MessageDecorFree(0, 1);
    game::BacklogRingReset();
    engine::MessageDeleteAll(0);
    exec::ExSessionReset();
    for (auto* slot : {&game::MessageFont, &game::RubyFont})
      if (gfx::GlyphFont* f = slot->exchange(nullptr)) {
        gfx::FntRelease(f);
        delete f;
      }
    game::MessageDecorStateReset();
    game::GameCommandStateReset();
    engine::ObjTablesInit();
    engine::InputStateReset();
    FlowTest::TearDown();
  }

  // The game's windows in a style, shown.
  void Style(int32_t style) {
    game::MessageStyleApply(0, style, 0);
    ASSERT_NE(exec::ExDefaultWindow, 0u);
    engine::MessageShow(0, exec::ExDefaultWindow);
  }
  void Compose() {
    const gfx::SprtRect all{0, 0, kStageW, kStageH};
    gfx::StageUpdate(1, &stage_, &all, engine::ObjList());
  }
  // The bounding box of the stage pixels of one colour inside r (empty: none).
  gfx::SprtRect Ink(const gfx::SprtRect& r, uint32_t rgb) {
    gfx::SprtRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x)
        if (Pixel(x, y) == rgb)
          box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    return box.left == INT32_MAX ? gfx::SprtRect{} : box;
  }
  uint32_t Tick(uint32_t code, engine::ClickWaitCtx* ctx) {
    return game::GameNotifyProc(0, exec::ExDefaultWindow, code, reinterpret_cast<intptr_t>(ctx));
  }
};

}  // namespace gametest
