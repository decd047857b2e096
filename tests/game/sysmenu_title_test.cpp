// Back to the title from the system menu inside a running game: the player
// says yes, and the running scenario ends through the VM's END right after
// the command that opened the menu; an END the VM cannot carry out is
// reported in the program error box, and the menu still closes for the title.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/inputstate.h"
#include "engine/restable_fixture.h"
#include "engine/sysstate.h"
#include "game/core/gamecmd.h"
#include "game/core/hooks.h"
#include "game/screen/sysmenu.h"
#include "game/screenframe/screenloop.h"
#include "game/screenframe/uiaction.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/memory.h"
#include "scn/builtin.h"
#include "scn/error.h"
#include "scn/loader.h"
#include "scn/run.h"
#include "scn_asm.h"
#include "screen_calls.h"

using namespace game;

namespace {

// The command that opens the menu from the scenario, as a wait's button does.
constexpr int32_t kOpenMenu = 200;

struct Seen : gametest::ScreenCalls {
  std::vector<std::string> asked;
  int32_t menuResult = -1;
  std::vector<uint8_t> image;  // the scenario the VM loads
};
Seen* seen = nullptr;

// The player: the pointer over the only entry (back to the title), one click.
void Play(int32_t poll) {
  if (poll == 1) {
    const engine::Rect& r = SysMenuHitTable[0];
    engine::MouseStageX = (r.left + r.right) / 2;
    engine::MouseStageY = (r.top + r.bottom) / 2;
  }
  if (poll == 3) engine::ClickPut(engine::MOUSE_LEFT);
}

const ScreenServices kServices = {
    .freeze = gametest::FreezeRecorded,
    .present = gametest::PresentRecorded,
    .sePlay = gametest::SePlayRecorded,
    .poll = gametest::PollRecorded,
    .yesNoBox =
        [](plat::Hwnd, const char* text) {
          seen->asked.push_back(text == std::string(SysMenuTitleQuestion()) ? "title" : text);
          return 1;
        },
};

// The VM's callback: the scenario from memory, the menu command, and the
// VM's own operations for everything else.
int32_t Callback(intptr_t ctx, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  if (code == scn::SCN_CB_LOAD) {
    scn::ScnLoadRequest* r = scn::ScnCbLoadRequest(ops);
    r->image = plat::MemAlloc(plat::MEM_MOVEABLE, seen->image.size());
    std::memcpy(plat::MemLock(r->image), seen->image.data(), seen->image.size());
    plat::MemUnlock(r->image);
    return 1;
  }
  if (scn::ScnIsRequest(code)) return 1;
  if (code == kOpenMenu) {
    seen->menuResult = SysMenuScreen(static_cast<plat::Hwnd>(ctx), 0, 1);
    regs[0] = seen->menuResult;
    return 1;
  }
  return scn::ScnExecOp(ctx, code, count, ops, regs);
}

class SysMenuTitleTest : public enginetest::ObjTest {
 protected:
  void SetUp() override {
    ObjTest::SetUp();
    seen = &seen_;
    seen_.script = Play;
    gametest::ScreenCallsTo() = &seen_;
    plat::ClockManual(true, 5000);
    ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
    auto solid = [](int32_t, int32_t) { return 0x808080u; };
    Put("ZD/ZD0800.BMP", enginetest::Bmp24(64, 48, solid));
    Put("ZD/ZD0810.BMP", enginetest::Bmp24(194, 34, solid));
    Put("ZD/ZD0820.BMP", enginetest::Bmp24(159, 128, solid));
    ScreenServiceTable = &kServices;
    plat::headless::BoxRecordsClear();
    plat::headless::BoxScript({});
    engine::InputStateReset();  // the last input at this clock's start
    ActionMask = UiActionBit(UIACT_TITLE);
  }
  void TearDown() override {
    scn::ScnTerm();
    GameHooksReset();
    GameCommandStateReset();
    plat::headless::BoxRecordsClear();
    plat::ClockManual(false);
    seen = nullptr;
    gametest::ScreenCallsTo() = nullptr;
    ObjTest::TearDown();
  }
  int32_t Word(uint32_t n) const {
    int32_t v;
    std::memcpy(&v, scn::ScnDataArea() + 4 * n, 4);
    return v;
  }

  Seen seen_;
};

TEST_F(SysMenuTitleTest, YesEndsTheRunningScenarioAfterTheCommandThatOpenedTheMenu) {
  std::string error;
  ASSERT_TRUE(qztool::ScnAssemble(
      ".common 64\nMOV word[0], 1\n" + std::to_string(kOpenMenu) + "\nMOV word[1], 2\nMOV word[0], 3\nEND\n", "T.TXT",
      seen_.image, error))
      << error;
  ASSERT_EQ(scn::ScnInit(7, 64, 8, Callback), 1);
  int32_t result = 0;
  EXPECT_EQ(scn::ScnRun(0, "MAIN", nullptr, &result), 1);
  EXPECT_EQ(seen_.asked, std::vector<std::string>{"title"});
  EXPECT_EQ(seen_.menuResult, 1);
  // The run stopped right after the menu: nothing after it ran.
  EXPECT_EQ(Word(0), 1);
  EXPECT_EQ(Word(1), 0);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

TEST_F(SysMenuTitleTest, AnEndTheVmCannotCarryOutIsReportedAndTheMenuStillCloses) {
  // No VM at all: the END dispatch fails.
  seen_.menuResult = SysMenuScreen(0, 0, 1);
  EXPECT_EQ(seen_.menuResult, 1);
  EXPECT_EQ(seen_.asked, std::vector<std::string>{"title"});
  const auto boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(scn::ScnErrorText(scn::SCNERR_NOINIT)), std::string::npos) << boxes[0].text;
}

}  // namespace
