// The executor's test fixture with the game's commands on its hook: the voice
// and sound effects off, the game's command and style state fresh, and at the
// end the message windows gone before the fonts made for them. The command
// tests and the save point tests build on it, each with its own services and
// reader.
#pragma once
#include <gtest/gtest.h>

#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/settings.h"
#include "exec/exec_fixture.h"
#include "exec/msgcmd.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "gfx/glyph.h"

namespace game {

class GameCmdFixture : public extest::ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    engine::VoiceOff = 1;
    engine::SEOff = 1;
    engine::MessageFlowInit();
    GameCommandStateReset();
    GameStyleStateReset();
  }
  void TearDown() override {
    engine::MessageFlowInit();
    engine::MessageDeleteAll(0);
    exec::ExMessageFontsCollect(true);
    for (auto* slot : {&MessageFont, &RubyFont})
      if (gfx::GlyphFont* f = slot->exchange(nullptr)) gfx::FntDelete(f);
    exec::ExMessageStyleReset();
    GameStyleStateReset();
    ExecTest::TearDown();
  }
};

}  // namespace game
