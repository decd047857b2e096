// The program's wiring: after the headless assembly every hook of every
// layer and every entry of the game's tables holds a procedure, except the
// hooks the program names as not built yet.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/dialogs.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/keyread.h"
#include "engine/startup.h"
#include "engine/wait.h"
#include "engine/wndproc.h"
#include "exec/hooks.h"
#include "game/core/fontdlg.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/save/saveslot.h"
#include "game/screen/quiz.h"
#include "game/screen/yesno.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/sync.h"
#include "program.h"

namespace {

class ProgramWiringTest : public ::testing::Test {
 protected:
  void TearDown() override {
    engine::EngineHooksReset();
    exec::ExecHooksReset();
    game::GameHooksReset();
  }
};

TEST_F(ProgramWiringTest, EveryHookIsFilledButTheNotBuiltOnes) {
  program::ProgramHeadlessAssemble("");
  std::set<std::string> notBuilt;
  for (const program::ProgramHookName& n : program::ProgramNotBuilt())
    EXPECT_TRUE(notBuilt.insert(n.name).second) << n.name << " is named twice";

  std::set<std::string> names;
  size_t checked = 0;
  for (const base::HookState& s : program::ProgramHooksWalk()) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name << " is walked twice";
    if (s.fill != base::HookFill::Assembly) continue;
    ++checked;
    if (notBuilt.count(s.name)) {
      EXPECT_FALSE(s.filled) << s.name << " is filled: take it off the not-built list";
    } else {
      EXPECT_TRUE(s.filled) << s.name << " is empty after the assembly";
    }
  }
  for (const std::string& n : notBuilt) EXPECT_TRUE(names.count(n)) << n << " names no hook";
  // The walk reaches into every table.
  for (const char* entry : {"game::GameCoreServices.styleApply", "game::GameCommandServices.quizMain",
                            "game::ScreenServices.freeze", "engine::ExStartupHook", "exec::GameStartupHook"})
    EXPECT_TRUE(names.count(entry)) << entry;
  EXPECT_GT(checked, notBuilt.size());
}

// The screens' one table: the walk names each of its entries, the program
// fills every one but the tests' poll seam, and no entry names the
// dispatcher that reads it (a screen calling it would never return).
TEST_F(ProgramWiringTest, TheScreensOneTableIsFilledWithImplementations) {
  program::ProgramHeadlessAssemble("");
  std::set<std::string> entries;
  for (const base::HookState& s : program::ProgramHooksWalk())
    if (s.name.rfind("game::ScreenServices.", 0) == 0) {
      entries.insert(s.name.substr(std::string("game::ScreenServices.").size()));
      EXPECT_EQ(s.filled, s.fill == base::HookFill::Assembly) << s.name;
    }
#define SCREEN_ENTRY_NAME(member, fill, kind) #member,
  EXPECT_EQ(entries, (std::set<std::string>{SCREEN_SERVICES(SCREEN_ENTRY_NAME)}));
#undef SCREEN_ENTRY_NAME
  const game::ScreenServices* t = game::ScreenServiceTable.load();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->poll, nullptr);
  EXPECT_NE(t->freeze, &game::ScreenFreezeDo);
  EXPECT_NE(t->present, &game::ScreenPresent);
  EXPECT_NE(t->sePlay, &game::ScreenSe);
  EXPECT_NE(t->command, &game::ScreenCommand);
  EXPECT_NE(t->systemMenu, &game::ScreenSystemMenu);
  EXPECT_NE(t->backlog, &game::ScreenBacklog);
  EXPECT_NE(t->yesNoBox, &game::ScreenYesNo);
  EXPECT_EQ(t->yesNoBox, &game::YesNoBox);
  EXPECT_NE(t->windowHide, &game::ScreenWindowHide);
  // The screens reach the save and configuration screens through the
  // commands' table; the save files they call on the save floor, the same
  // functions the commands' entries hold.
  const game::GameCommandServices* c = game::GameCommandServiceTable.load();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->saveLoadScreen, &game::ScreenSaveLoad);
  EXPECT_NE(c->configScreen, &game::ScreenConfig);
  EXPECT_NE(c->saveDataExists, &game::ScreenSaveExists);
  EXPECT_EQ(c->saveDataExists, &game::SaveDataExists);
  EXPECT_EQ(c->saveDataWrite, &game::SaveDataWrite);
  EXPECT_EQ(c->saveDataLoad, &game::SaveDataLoad);
}

// Every entry of the game's three tables is in its list with its kind (a
// climb to a floor above the caller's, or a seam tests stand in for), and
// the assembly fills every one but the seams the program leaves empty.
TEST_F(ProgramWiringTest, EveryTableEntryHasItsKindAndIsFilled) {
  program::ProgramHeadlessAssemble("");
  std::map<std::string, game::GameServiceEntry> listed;
  for (const game::GameServiceEntry& e : game::GameServiceEntries()) {
    EXPECT_TRUE(listed.emplace(e.name, e).second) << e.name << " is listed twice";
    if (e.fill == base::HookFill::Run) {
      EXPECT_EQ(e.kind, game::GameServiceKind::Seam) << e.name;
    }
  }
  size_t walked = 0;
  for (const base::HookState& s : program::ProgramHooksWalk()) {
    if (s.name.find("Services.") == std::string::npos) continue;
    ++walked;
    const auto it = listed.find(s.name);
    ASSERT_NE(it, listed.end()) << s.name << " has no kind";
    EXPECT_EQ(s.filled, it->second.fill == base::HookFill::Assembly) << s.name;
  }
  EXPECT_EQ(walked, listed.size());
  // The question box lies on the screens' floor, above the frame that holds
  // the table: the frame climbs to it.
  ASSERT_TRUE(listed.count("game::ScreenServices.yesNoBox"));
  EXPECT_EQ(listed.at("game::ScreenServices.yesNoBox").kind, game::GameServiceKind::Climb);
}

// Hooks the owners fill while the program runs are empty after the assembly
// (start-up fills them), so the assembly does not hide a missing owner.
TEST_F(ProgramWiringTest, RunHooksAreLeftToTheirOwners) {
  program::ProgramHeadlessAssemble("");
  for (const base::HookState& s : program::ProgramHooksWalk())
    if (s.fill == base::HookFill::Run) {
      EXPECT_FALSE(s.filled) << s.name;
    }
}

// Each group's reset puts back the start values: the engine's own services
// stay, what the assembly put in is gone.
TEST_F(ProgramWiringTest, EachGroupResetsToItsStartValues) {
  program::ProgramHeadlessAssemble("");
  engine::EngineHooksReset();
  exec::ExecHooksReset();
  game::GameHooksReset();
  EXPECT_EQ(engine::ExStartupHook.load(), nullptr);
  EXPECT_EQ(engine::LayoutMsgHook.load(), nullptr);
  EXPECT_EQ(engine::SoundMutexHook.load(), &engine::SoundMutexEngine);
  EXPECT_EQ(engine::BGScreenHook.load(), &engine::BGScreenOpsEngine);
  EXPECT_EQ(exec::GameStartupHook.load(), nullptr);
  EXPECT_EQ(exec::BGNameSetHook.load(), &exec::BGNameSetDefault);
  EXPECT_EQ(exec::SoundStopAllHook.load(), &exec::SoundStopAllEngine);
  EXPECT_EQ(game::GameCommandHook.load(), nullptr);
  EXPECT_EQ(game::MenuActionMenuHook.load(), &game::MenuActionMenuSet);
  for (const base::HookState& s : game::GameHooksWalk())
    if (s.name.find("Services") != std::string::npos) {
      EXPECT_FALSE(s.filled) << s.name;
    }
}

// The program's reset reaches the game's state groups, the quiz's too.
TEST_F(ProgramWiringTest, TheProgramsResetPutsTheGameStateBack) {
  game::GameFlow = game::FLOW_QUIT;
  game::TextAttrCommand = 1797;
  game::ActionMask = 5;
  game::MessageStyle = 1;
  game::QuizWorkerWait = 50;
  program::ProgramReset();
  EXPECT_EQ(game::GameFlow.load(), game::FLOW_BOOT);
  EXPECT_EQ(game::TextAttrCommand.load(), game::kTextAttrCommandStart);
  EXPECT_EQ(game::ActionMask.load(), 0u);
  EXPECT_EQ(game::MessageStyle, game::kMessageStyleNone);
  EXPECT_EQ(game::QuizWorkerWait.load(), game::kQuizWorkerWaitStart);
}

// The program's reset reaches the input: a click, a held button, a mouse
// position, a key and a wheel turn left by one run are gone for the next.
TEST_F(ProgramWiringTest, TheProgramsResetPutsTheInputBack) {
  engine::WheelMutex = plat::MutexCreate(false);
  engine::ClickPut(engine::MOUSE_LEFT);
  engine::ClickJumpPut(engine::MOUSE_RIGHT);
  engine::ButtonHeldSet(engine::MOUSE_MIDDLE, 1);
  engine::MouseStageX = 12;
  engine::MouseClientY = 34;
  engine::MenuLoopActive = 1;
  engine::KeyTrigTable['A'] = 1;
  engine::KeyCountTable['A'] = 2;
  engine::KeyShiftCountTable['B'] = 3;
  engine::KeyAnyFlag = 1;
  engine::WheelPut(plat::TickCount(), 120);
  program::ProgramReset();
  EXPECT_EQ(engine::WheelMutex.load(), nullptr);
  EXPECT_EQ(engine::LClickFlag.load(), 0);
  EXPECT_EQ(engine::RClickJumpFlag.load(), 0);
  EXPECT_EQ(engine::MButtonHeld.load(), 0);
  EXPECT_EQ(engine::MouseStageX.load(), -1);
  EXPECT_EQ(engine::MouseClientY.load(), -1);
  EXPECT_EQ(engine::MenuLoopActive.load(), 0);
  EXPECT_EQ(engine::KeyTrigTable['A'], 0);
  EXPECT_EQ(engine::KeyCountTable['A'], 0);
  EXPECT_EQ(engine::KeyShiftCountTable['B'], 0);
  EXPECT_EQ(engine::KeyAnyFlag, 0u);
  engine::WheelMutex = plat::MutexCreate(false);
  EXPECT_EQ(engine::WheelGet(), 0) << "the wheel turn of the run before is still there";
  plat::MutexDestroy(engine::WheelMutex.exchange(nullptr));
}

// Every dialog a command opens has its template once the program has
// started: the engine's menu dialogs, the debug dialog of F9 and the game's
// font command (a missing template opens nothing, without a word).
TEST_F(ProgramWiringTest, EveryDialogACommandOpensHasItsTemplate) {
  plat::DialogReset();
  program::ProgramHeadlessAssemble("");
  engine::SysDefaultsSet();  // start-up, where the engine adds its own
  struct Case {
    const char* command;
    int32_t id;
  };
  const Case cases[] = {
      {"about", engine::IDD_ABOUT},
      {"volume", engine::IDD_VOLUME},
      {"auto wait", engine::IDD_AUTOWAIT},
      {"debug (F9)", engine::DEBUG_DIALOG_ID},
      {"font", game::IDD_FONT},
  };
  for (const Case& c : cases) {
    plat::DialogTemplate t;
    EXPECT_TRUE(plat::DialogTemplateFind(c.id, t)) << c.command << " opens " << c.id;
  }
  plat::DialogReset();
}

}  // namespace
