// The game's configuration, its settings block, its steps before and at the
// window's creation, the scene chain and the whole run from start-up to exit
// on the headless back end.
#include "game/core/gamecore.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "engine/arcsearch.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/restable_fixture.h"
#include "engine/settings.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "engine/wndproc.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/hooks.h"
#include "exec/readlog.h"
#include "game/core/backlogring.h"
#include "game/core/gamewnd.h"
#include "game/core/hooks.h"
#include "game/screen/config.h"
#include "game/screenframe/screenloop.h"
#include "game/work/face.h"
#include "game/work/fxworker.h"
#include "pack/arcwrite.h"
#include "platform/file.h"
#include "platform/frame.h"
#include "platform/headless.h"
#include "platform/kvstore.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "scn/loader.h"
#include "scn/run.h"
#include "scn/scn.h"
#include "screen_calls.h"
#include "support/gameconfig.h"
#include "support/testutil.h"

using namespace game;

namespace {

using Bytes = std::vector<uint8_t>;

// A compiled scenario of operand-less instructions, entry at the first one.
Bytes Qx2(const std::vector<uint32_t>& codes) {
  Bytes b = {'M', 'E', 'L', 'K', '_', 'S', 'C', 'N', ' ', 'V', '2', '.', '0', '0', 0, 0};
  const uint32_t n = static_cast<uint32_t>(codes.size());
  const uint32_t end = 64 + n * 16;
  for (uint32_t v : {0u, 0u, 64u, n * 16, end, 0u, end, 0u, 0xFFFFFFFFu, 0u, n, 0xFFFFFFFFu}) base::Append32(b, v);
  b.resize(64, 0);
  for (uint32_t c : codes) {
    base::Append32(b, c);
    b.resize(b.size() + 12, 0);
  }
  return b;
}
constexpr uint32_t kEnd = 62;
constexpr uint32_t kBootMark = 200, kTitleMark = 201, kLoadMark = 202;

std::vector<std::string>& Events() {
  static std::vector<std::string> v;
  return v;
}
// The close records on the main thread while the scene thread's last run
// records its clean-up.
void Ev(const std::string& e) {
  static std::mutex m;
  std::lock_guard g(m);
  Events().push_back(e);
}

// The backlog and the screen effect are the real ones: a run's state reset
// and each style change leave both in use, and the next style change tells
// whether the backlog was emptied and the effect stopped since.
std::atomic<bool> g_inUse{false};
void InUse() {
  Backlog.flags |= BACKLOG_HAS_ENTRIES;
  EffectKind = 3;
  g_inUse = true;
}
void ClearedSince() {
  if (!g_inUse.exchange(false)) return;
  if (!(Backlog.flags & BACKLOG_HAS_ENTRIES)) Ev("backlogClear");
  if (EffectKind.load() == 0) Ev("effectStop");
}
void InUseReset() {
  g_inUse = false;
  EffectWorkerReset();
  BacklogRingReset();
}

// The other game parts as recorders.
const GameCoreServices kServices = {
    .menuCreate = nullptr,
    .wndProc = nullptr,
    .stateReset = [] { Ev("stateReset"); },
    .runStateReset =
        [] {
          Ev("runStateReset");
          InUse();
        },
    .decorLoad = [](plat::Hwnd) -> int32_t {
      Ev("decorLoad");
      return 1;
    },
    .decorFree = [](plat::Hwnd) { Ev("decorFree"); },
    .windowButtonsFree = [](plat::Hwnd) { Ev("windowButtonsFree"); },
    .styleApply = [](plat::Hwnd, int32_t style, int32_t) -> int32_t {
      ClearedSince();
      Ev("style" + std::to_string(style));
      InUse();
      return 0;
    },
    .textRecordsInit =
        [] {
          Ev("textRecordsInit");
          return 1;
        },
    .quizTextStart = [](plat::Hwnd) -> int32_t {
      Ev("quizTextStart");
      return 1;
    },
    .quizTextStop = [](uint32_t ms) -> int32_t {
      Ev("quizTextStop " + std::to_string(ms));
      return 1;
    },
    .quizTextFree = []() -> int32_t {
      Ev("quizTextFree");
      return 1;
    },
    .saveDataValidate = [](plat::Hwnd) { Ev("saveDataValidate"); },
    .loadedVars = []() -> const uint8_t* {
      static uint8_t vars[8192] = {0x5A, 0xA5};
      return vars;
    },
};

// WM_COMMAND words that reach the window.
std::vector<intptr_t>& Commands() {
  static std::vector<intptr_t> v;
  return v;
}
intptr_t CommandRecorder(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  if (msg == plat::WM_COMMAND) Commands().push_back(w);
  return plat::WindowProcEngineCall(wnd, msg, w, l);
}

// The three system sounds have no files here: each gets its box, answered
// Cancel.
void CancelSoundBoxes(std::vector<int> more = {}) {
  std::vector<int> answers = {plat::IDCANCEL, plat::IDCANCEL, plat::IDCANCEL};
  answers.insert(answers.end(), more.begin(), more.end());
  plat::headless::BoxScript(answers);
}
// The boxes other than the missing system sounds' and the executor's
// closing MessageOff (0x102), which has no handler in this build.
std::vector<std::string> OtherBoxes() {
  std::vector<std::string> out;
  for (const auto& b : plat::headless::BoxRecords())
    if (b.text.find("SE_A0") == std::string::npos && b.text.find("(0x00000102)") == std::string::npos)
      out.push_back(b.text);
  return out;
}

// ---- configuration, settings block, scene table --------------------------------

TEST(GameConfigTest, InstallFillsTheConfigurationAndTheSlots) {
  GameInstall();
  EXPECT_EQ(engine::GameConfigGet().title, qztest::Sjis("コーラル・クイズ・カップ"));
  EXPECT_STREQ(engine::GameConfigGet().mutexName, "__MOSS_ELK_SEMAPHORE_CORAL_QUIZ__");
  EXPECT_STREQ(engine::GameConfigGet().className, "__MOSS_ELK_WNDCRASS_CORAL_QUIZ__");
  EXPECT_LT(std::strlen(engine::GameConfigGet().className), 33u);
  EXPECT_EQ(engine::GameConfigGet().versionText, "System 1.00");
  EXPECT_STREQ(engine::GameConfigGet().makerFolder, "Fenwa\\CoralQuiz");
  EXPECT_EQ(engine::GameConfigGet().dataFolder, "DATA");
  EXPECT_STREQ(engine::GameConfigGet().regKey, "Software\\CORAL_Annex\\CORAL_QUIZ");
  EXPECT_STREQ(engine::GameConfigGet().regValue, "InstallDir");
  EXPECT_STREQ(engine::GameConfigGet().envFile, "COQZ.ENV");
  EXPECT_STREQ(engine::GameConfigGet().envHeaderText, "CORAL_QUIZ Setting.");
  EXPECT_EQ(engine::GameConfigGet().aboutText, nullptr);
  EXPECT_STREQ(engine::GameConfigGet().saveFile, "COQZ.SAV");
  EXPECT_STREQ(engine::GameConfigGet().saveHeaderText, "CORAL_QUIZ Save ");
  EXPECT_STREQ(engine::GameConfigGet().logFile, "COQZ.LOG");
  EXPECT_STREQ(engine::GameConfigGet().logHeaderText, "CORAL_QUIZ Log.Ver 1.0");
  EXPECT_STREQ(engine::GameConfigGet().ownerFile, "OWNER.ID");
  EXPECT_EQ(std::string(engine::GameConfigGet().ownerText).rfind(engine::GameConfigGet().title + " ", 0), 0u);
  EXPECT_EQ(engine::GameConfigGet().arcList[0], std::vector<std::string>{"CORALQ00.MEP"});
  EXPECT_EQ(engine::GameConfigGet().arcList[5], std::vector<std::string>{"CORALQUP.MEP"});
  EXPECT_STREQ(engine::GameConfigGet().keyFile, "WICKERDO.KEY");
  EXPECT_EQ(engine::GameConfigGet().defaultVolume, (std::array<int32_t, 5>{15, 15, 15, 15, 15}));
  EXPECT_EQ(engine::GameConfigGet().runEndTime, 500);
  EXPECT_STREQ(engine::GameConfigGet().nameFormat[5], "VO%05d");
  EXPECT_EQ(engine::GameConfigGet().startupScenario, StartupScenarioName);
  EXPECT_STREQ(engine::GameConfigGet().fontFace, qztest::Sjis("ＭＳ 明朝").c_str());
  EXPECT_EQ(engine::MessageMax, kMessageMax);
  EXPECT_NE(engine::MessageTable, nullptr);
  EXPECT_EQ(exec::GameStartupHook.load(), &GameStartup);
  EXPECT_EQ(exec::GameShutdownHook.load(), &GameShutdown);
  EXPECT_EQ(exec::GameRunPrepareHook.load(), &GameRunPrepare);
  EXPECT_EQ(exec::GameRunCleanupHook.load(), &GameRunCleanup);
  EXPECT_EQ(engine::GameInitPreWindowHook.load(), &GameInitPreWindow);
  EXPECT_EQ(engine::GameInitPostWindowHook.load(), &GameInitPostWindow);
  EXPECT_EQ(engine::SceneProcLookupHook.load(), &GameSceneProcGet);
  engine::EngineHooksReset();
  exec::ExecHooksReset();
  engine::MessageTableSet(nullptr, 0);
  qztest::ConfigChange([&](engine::GameConfig& config) {
    config.startupScenario.clear();
    config.title = "QZ";
  });
}

// Every value the game's configuration names is read where it is used: a
// value kept beside the one that something reads (the engine's mask suffix
// and movie folder are the engine's own) is a second copy of one fact.
TEST(GameConfigTest, EveryConfigurationValueIsReadSomewhere) {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(QZ_SOURCE_DIR) / "src";
  auto text = [](const fs::path& f) {
    std::ifstream in(f);
    std::stringstream t;
    t << in.rdbuf();
    return t.str();
  };
  const std::string header = text(src / "game" / "core" / "gamecore.h");
  const std::regex value(R"(extern const char\* const (\w+);)");
  std::vector<std::string> names;
  for (std::sregex_iterator m(header.begin(), header.end(), value), end; m != end; ++m) names.push_back((*m)[1]);
  ASSERT_GE(names.size(), 4u) << "the configuration values were not found";
  // The game and the program's assembly, the only ones that see the game's
  // headers (the engine's words of the same names are others).
  std::string all = text(src / "program.cpp");
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src / "game")) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".h" || ext == ".cpp")) all += text(e.path()) + "\n";
  }
  for (const std::string& name : names) {
    const std::regex word("\\b" + name + "\\b");
    const auto uses = std::distance(std::sregex_iterator(all.begin(), all.end(), word), std::sregex_iterator());
    // Its declaration and its definition, and at least one read.
    EXPECT_GT(uses, 2) << name << " is read by nothing";
  }
}

TEST(GameConfigTest, OnlyScenesZeroAndOneHaveProcedures) {
  EXPECT_EQ(GameSceneProcGet(0), &GameSceneInit);
  EXPECT_EQ(GameSceneProcGet(1), &GameSceneRun);
  for (int32_t n : {-1, 2, 3, 255, 0x7FFFFFFF, INT32_MIN}) EXPECT_EQ(GameSceneProcGet(n), nullptr) << n;
}

TEST(GameConfigTest, SettingsBlockLayoutAndABoundedFaceName) {
  GameSettingsFields f;
  f.version = 1;
  f.skipUnreadStopMenu = 1;
  f.skipReadAutoMenu = 0;
  f.textAttrCommand = 1796;
  f.fontListAll = 1;
  std::strcpy(f.messageFontFace, "Face");
  uint8_t block[kGameSettingsSize];
  std::memset(block, 0xEE, sizeof block);
  GameSettingsWrite(block, f);
  const Bytes b(block, block + sizeof block);
  EXPECT_EQ(base::Get32(b, 0), 1u);
  EXPECT_EQ(base::Get32(b, 4), 1u);
  EXPECT_EQ(base::Get32(b, 8), 0u);
  EXPECT_EQ(base::Get32(b, 12), 1796u);
  EXPECT_EQ(base::Get32(b, 16), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 20)), "Face");
  EXPECT_EQ(block[51], 0);
  const GameSettingsFields back = GameSettingsRead(block);
  EXPECT_EQ(back.textAttrCommand, 1796u);
  EXPECT_STREQ(back.messageFontFace, "Face");

  // A file whose face fills all 32 bytes, ending in a lead byte: cut at 31
  // bytes and never inside a character.
  std::memset(block + 20, 'A', 32);
  block[20 + 30] = '\x82';
  block[20 + 31] = '\x6C';
  const GameSettingsFields cut = GameSettingsRead(block);
  EXPECT_EQ(std::strlen(cut.messageFontFace), 30u);
}

// ---- the steps before and at the window ------------------------------------------

class GameInitTest : public enginetest::ObjTest {
 protected:
  static constexpr plat::Hwnd kWnd = 0x66;
  void SetUp() override {
    ObjTest::SetUp();
    qztest::ConfigChange([&](engine::GameConfig& config) { config.title = "QZ"; });
    Events().clear();
    Commands().clear();
    std::memset(GameSettings.data(), 0, GameSettings.size());
  }
  void TearDown() override {
    game::GameHooksReset();
    InUseReset();
    if (plat::Menu m = engine::MenuHandle.exchange(0)) plat::MenuDestroy(m);
    plat::WindowProcSet(nullptr, nullptr);
    ObjTest::TearDown();
  }
};

TEST_F(GameInitTest, PreWindowTakesTheStageFromTheBasePicture) {
  struct {
    int32_t w, h;  // 0: no picture
    int32_t wantW, wantH;
  } cases[] = {{0, 0, 800, 600}, {64, 48, 64, 48}, {40, 30, 40, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    std::filesystem::remove(dir_.path() + "/GRAPHIC/_BGBASE.BMP");
    if (c.w) PutSolid("_BGBASE", c.w, c.h, 0x102030);
    engine::StageDepth = 8;
    EXPECT_EQ(GameInitPreWindow(0, 0), 0);
    EXPECT_EQ(engine::StageWidth.load(), c.wantW);
    EXPECT_EQ(engine::StageHeight.load(), c.wantH);
    EXPECT_EQ(engine::StageDepth.load(), 24);
    EXPECT_NE(FontRequestMutex.load(), nullptr);
    EXPECT_NE(SaveMutex.load(), nullptr);
    EXPECT_NE(TextAttrRequestMutex.load(), nullptr);
    EXPECT_EQ(engine::EnvUserBlock.address, GameSettings.data());
    EXPECT_EQ(engine::EnvUserBlock.size, 52u);
    EXPECT_EQ(GameShutdown(), 1);
    EXPECT_EQ(SaveMutex.load(), nullptr);
  }
  SetStage(kW, kH);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

TEST_F(GameInitTest, PreWindowStopsWhenTheGameMenuCannotBeMade) {
  static GameCoreServices svc{};
  svc.menuCreate = [](uint32_t) -> plat::Menu { return 0; };
  GameCoreServiceTable = &svc;
  EXPECT_EQ(GameInitPreWindow(0, 0), -1);
  ASSERT_EQ(plat::headless::BoxRecords().size(), 1u);
  EXPECT_NE(plat::headless::BoxRecords()[0].text.find(base::ErrorText(base::LERR_RESOURCE)), std::string::npos);
  EXPECT_NE(plat::headless::BoxRecords()[0].text.find(GameSourcePath), std::string::npos);
  EXPECT_EQ(SaveMutex.load(), nullptr);
  EXPECT_EQ(engine::EnvUserBlock.address, nullptr);
  // A menu becomes the engine's.
  svc.menuCreate = [](uint32_t) { return plat::MenuCreate(); };
  EXPECT_EQ(GameInitPreWindow(0, 0), 0);
  EXPECT_NE(engine::MenuHandle.load(), 0);
  EXPECT_EQ(engine::MenuFromGame.load(), 1);
  GameShutdown();
  SetStage(kW, kH);
}

TEST_F(GameInitTest, PostWindowTakesTheSettingsBlockOrTheDefaults) {
  struct {
    uint32_t version, skipStop, attr;
    int32_t osVersion;
    bool wantToggle;
    intptr_t wantAttr;
    const char* face;  // null: the default face
    int32_t listAll;
  } cases[] = {
      {0, 0, 1795, 500, true, 1797, nullptr, 0},  // no block: skip-stop on, 1797
      {2, 0, 1795, 500, true, 1797, nullptr, 0},  // another version
      {1, 0, 1796, 500, false, 1796, "Face", 1},  // the stored options
      {1, 1, 1796, 400, true, 1795, "Face", 1},   // an old system: always 1795
      {1, 0, 9999, 500, false, 1797, "Face", 1},  // an attribute that is no command
  };
  const int32_t os = engine::OsVersion;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version * 10000 + c.attr);
    Commands().clear();
    GameSettingsFields f;
    f.version = c.version;
    f.skipUnreadStopMenu = c.skipStop;
    f.textAttrCommand = c.attr;
    f.fontListAll = 1;
    std::strcpy(f.messageFontFace, "Face");
    GameSettingsWrite(GameSettings.data(), f);
    engine::OsVersion = c.osVersion;
    SkipUnreadStopMenu = 0;
    plat::WindowProcSet(CommandRecorder, [](plat::Hwnd, uint32_t, intptr_t, intptr_t) -> intptr_t { return 0; });
    LastSavePage = 5;
    CancelSoundBoxes();
    EXPECT_EQ(GameInitPostWindow(kWnd, 0), 1);
    std::vector<intptr_t> want;
    if (c.wantToggle) want.push_back(kCmdSkipUnreadStop);
    want.push_back(c.wantAttr);
    EXPECT_EQ(Commands(), want);
    EXPECT_STREQ(MessageFontFace, c.face ? c.face : engine::GameConfigGet().fontFace);
    EXPECT_EQ(FontListAll.load(), c.listAll);
    EXPECT_EQ(LastSavePage.load(), 0);
    ASSERT_NE(engine::SysFont.load(), nullptr);
    EXPECT_EQ(engine::SysFont.load()->dbWidth, 30);
    EXPECT_EQ(engine::SysFont.load()->cellHeight, 30);
    ASSERT_NE(MessageFont.load(), nullptr);
    // Message style 0's size, half as wide; the ruby font's own size.
    EXPECT_EQ(MessageLogFont.height, -MessageStyleFontSize(0));
    EXPECT_EQ(MessageLogFont.width, MessageStyleFontSize(0) / 2);
    EXPECT_EQ(MessageFont.load()->cellHeight, MessageStyleFontSize(0));
    ASSERT_NE(RubyFont.load(), nullptr);
    EXPECT_EQ(RubyFont.load()->cellHeight, kRubyFontSize);
    ASSERT_NE(FaceAnimThreadGet(), nullptr);
    EXPECT_EQ(GameShutdown(), 1);
    EXPECT_EQ(FaceAnimThreadGet(), nullptr);  // the worker ended
    EXPECT_EQ(MessageFont.load(), nullptr);
    EXPECT_EQ(engine::SysFont.load(), nullptr);
    // The block holds the options for the settings file.
    const GameSettingsFields saved = GameSettingsRead(GameSettings.data());
    EXPECT_EQ(saved.version, 1u);
    EXPECT_STREQ(saved.messageFontFace, MessageFontFace);
    EXPECT_EQ(saved.fontListAll, static_cast<uint32_t>(c.listAll));
  }
  engine::OsVersion = os;
  EXPECT_TRUE(OtherBoxes().empty());
}

TEST_F(GameInitTest, PostWindowGlyphPicturesAndItsServices) {
  PutSolid("FONTEX", 95, 30, 0x111111);   // 3 cells
  PutSolid("FONTEX2", 20, 30, 0x222222);  // narrower than a cell: none
  GameCoreServiceTable = &kServices;
  CancelSoundBoxes();
  EXPECT_EQ(GameInitPostWindow(kWnd, 0), 1);
  EXPECT_NE(ExtGlyphPicture.load(), 0u);
  EXPECT_EQ(ExtGlyphCells.load(), 3);
  EXPECT_EQ(ExtGlyphPicture2.load(), 0u);
  EXPECT_EQ(ExtGlyphCells2.load(), 0);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 1);
  EXPECT_EQ(Events(), (std::vector<std::string>{"decorLoad", "style0", "textRecordsInit", "quizTextStart"}));
  Events().clear();
  EXPECT_EQ(GameShutdown(), 1);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"quizTextStop 5000", "quizTextFree", "windowButtonsFree", "decorFree"}));

  // A decoration that cannot be loaded stops the window's creation with a box.
  static GameCoreServices failing = kServices;
  failing.decorLoad = [](plat::Hwnd) -> int32_t { return 0; };
  GameCoreServiceTable = &failing;
  plat::headless::BoxRecordsClear();
  EXPECT_EQ(GameInitPostWindow(kWnd, 0), 0);
  ASSERT_EQ(plat::headless::BoxRecords().size(), 1u);
  EXPECT_EQ(FaceAnimThreadGet(), nullptr);  // no worker was started
  GameShutdown();
}

TEST_F(GameInitTest, TheCloseStopsTheWorkersAndKeepsTheOptions) {
  GameCoreServiceTable = &kServices;
  CancelSoundBoxes();
  ASSERT_EQ(GameInitPostWindow(kWnd, 0), 1);
  ASSERT_NE(FaceAnimThreadGet(), nullptr);
  Events().clear();
  FontListAll = 1;
  // The close's first step, before the scene thread is waited for and the
  // mixer and the engine mutexes close: no worker runs after it.
  engine::SysQuitFlag = 1;
  GameWndProc(kWnd, engine::SYSMSG_CLOSING, 0, 0);
  EXPECT_EQ(FaceAnimThreadGet(), nullptr);
  EXPECT_EQ(Events(), (std::vector<std::string>{"quizTextStop 5000"}));
  // The options are in the settings block already.
  const GameSettingsFields kept = GameSettingsRead(GameSettings.data());
  EXPECT_EQ(kept.version, static_cast<uint32_t>(engine::GameConfigGet().envVersion));
  EXPECT_EQ(kept.fontListAll, 1u);
  EXPECT_EQ(engine::EnvUserBlock.address, GameSettings.data());
  engine::SysQuitFlag = 0;
  FontListAll = 0;
  EXPECT_EQ(GameShutdown(), 1);
}

// The screen-effect worker runs beside the scene too: the close stops it
// (bounded), and one that cannot end in time (held up on the stage lock) is
// counted as kept.
TEST_F(GameInitTest, TheCloseStopsTheEffectWorkerAndCountsOneItKeeps) {
  GameCoreServiceTable = &kServices;
  for (const bool stageHeld : {false, true}) {
    SCOPED_TRACE(stageHeld ? "the stage lock held" : "free");
    engine::SysQuitFlag = 0;
    ASSERT_EQ(EffectStart(kWnd, 1, nullptr), 1);
    gfx::Stage* stage = engine::ObjStage();
    uint32_t lock = plat::WAIT_TIMEOUT;
    if (stageHeld) {
      lock = gfx::StageLockTimed(stage, 5000);
      ASSERT_EQ(lock, plat::WAIT_OBJECT_0);
    }
    engine::SysQuitFlag = 1;
    // A worker that waits for the stage is given up after a short wait; a
    // free one gets the whole bound to end (a loaded machine may take more
    // than a few milliseconds to run it).
    WorkerStopWaitLimit = stageHeld ? 20 : kWorkerStopWait;
    testing::internal::CaptureStderr();
    const intptr_t kept = GameWndProc(kWnd, engine::SYSMSG_CLOSING, 0, 0);
    const std::string said = testing::internal::GetCapturedStderr();
    WorkerStopWaitLimit = kWorkerStopWait;
    // The count is the engine's to add; the worker is named.
    EXPECT_EQ(kept, stageHeld ? 1 : 0);
    EXPECT_EQ(engine::SysThreadsKept.load(), 0);
    EXPECT_EQ(
        said.find("the close keeps the screen effect's worker running: it did not end in 20 ms") != std::string::npos,
        stageHeld)
        << said;
    EXPECT_EQ(EffectThreadHandle.load() != nullptr, stageHeld);
    // No worker starts once the program quits.
    EXPECT_EQ(EffectStart(kWnd, 1, nullptr), 0);
    gfx::StageUnlockIfLocked(stage, lock);
    EffectStop(0, 0);
    EXPECT_EQ(EffectThreadHandle.load(), nullptr);
    engine::SysThreadsKept = 0;
  }
  engine::SysQuitFlag = 0;
  EXPECT_EQ(GameShutdown(), 1);
}

// The threads of this process by id, and whether one waits in a lock (a
// futex call), as the kernel tells each thread's current system call.
std::vector<std::string> TaskIds() {
  std::vector<std::string> ids;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec))
    ids.push_back(t.path().filename().string());
  return ids;
}
bool WaitsInALock(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/syscall");
  long nr = -1;
  return (in >> nr) && nr == SYS_futex;
}

TEST_F(GameInitTest, TheCloseCountsAnOverlayThatOutlivesItsStop) {
  GameCoreServiceTable = &kServices;
  ASSERT_EQ(scn::ScnInit(7, 64, 8, [](intptr_t, int32_t, int32_t, scn::ScnOperand*, int32_t*) { return 1; }), 1);
  // The VM lock held elsewhere: the overlay's read of the position waits.
  plat::Event* held = plat::EventCreate(true, false);
  plat::Event* release = plat::EventCreate(true, false);
  std::thread holder([&] {
    const uint32_t lock = scn::ScnLock();
    plat::EventSet(held);
    plat::EventWait(release, 10000);
    scn::ScnUnlock(lock);
  });
  EXPECT_EQ(plat::EventWait(held, 10000), plat::WAIT_OBJECT_0);
  const std::vector<std::string> before = TaskIds();
  DebugPosToggle(kWnd);
  EXPECT_NE(DebugPosThreadHandle.load(), nullptr);
  std::string overlay;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (overlay.empty() && std::chrono::steady_clock::now() < until) {
    for (const std::string& id : TaskIds())
      if (std::find(before.begin(), before.end(), id) == before.end() && WaitsInALock(id)) overlay = id;
    std::this_thread::yield();
  }
  if (overlay.empty()) {
    plat::EventSet(release);
    holder.join();
    FAIL() << "the overlay's thread never waited for the VM lock";
  }
  WorkerStopWaitLimit = 20;
  const intptr_t kept = GameWndProc(kWnd, engine::SYSMSG_CLOSING, 0, 0);
  WorkerStopWaitLimit = kWorkerStopWait;
  // Kept, and counted, so that nothing it reads is released under it.
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(DebugPosThreadHandle.load(), nullptr);
  plat::EventSet(release);
  holder.join();
  plat::EventDestroy(held);
  plat::EventDestroy(release);
  const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::filesystem::exists("/proc/self/task/" + overlay) && std::chrono::steady_clock::now() < gone)
    std::this_thread::yield();
  EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + overlay)) << "the overlay did not end on its stop";
  // The VM lock it last let go of orders its reads before the VM's end.
  scn::ScnUnlock(scn::ScnLock());
  engine::SysThreadsKept = 0;
  scn::ScnTerm();
  EXPECT_EQ(GameShutdown(), 1);
}

TEST_F(GameInitTest, RunPrepareAndCleanup) {
  GameCoreServiceTable = &kServices;
  // Auto mode on with the saver held off: the preparation turns it off and
  // gives the player's screen saver back.
  engine::SaverMode = 2;
  engine::UserSaverActive = 1;
  engine::MessageAutoModeSet(0, 1);
  ASSERT_EQ(engine::ScreenSaverSystemActive.load(), 0);
  EXPECT_EQ(GameRunPrepare(kWnd), 1);
  EXPECT_EQ(engine::AutoMode.load(), -1);
  EXPECT_EQ(engine::AutoModeParam.load(), 0);
  EXPECT_EQ(engine::ScreenSaverSystemActive.load(), 1);
  engine::SaverMode = 1;
  EXPECT_EQ(GameRunCleanup(kWnd), 1);
  EXPECT_EQ(Events(), (std::vector<std::string>{"runStateReset", "backlogClear", "effectStop", "style0", "effectStop",
                                                "style0"}));
}

TEST_F(GameInitTest, ARunWithoutTheVmDataAreaIsAFailedRun) {
  // No VM: no data area, so no run; the chain ends instead of asking for
  // scene 1 again.
  GameFlow = FLOW_TITLE;
  GameSceneRun(kWnd);
  ASSERT_EQ(plat::headless::BoxRecords().size(), 1u);
  EXPECT_NE(plat::headless::BoxRecords()[0].text.find(qztest::Sjis("※データエリアを取得できませんでした。")),
            std::string::npos);
  EXPECT_EQ(engine::SysQuitFlag.load(), 1);
  // With the quit flag set nothing more happens, not even the box.
  plat::headless::BoxRecordsClear();
  GameFlow = FLOW_QUIT;
  GameSceneRun(kWnd);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
  EXPECT_EQ(GameFlow.load(), FLOW_QUIT);
}

TEST_F(GameInitTest, ABusyVmLockIsWaitedForAndNeverEndsTheGame) {
  // The debug dialog holds the VM lock past the 2-second limit; the scene is
  // abandoned meanwhile. The run neither reports a missing data area nor
  // quits: the scene chain goes on.
  ASSERT_EQ(scn::ScnInit(-1, 4096, 8, [](intptr_t, int32_t, int32_t, scn::ScnOperand*, int32_t*) { return 0; }), 1);
  static std::vector<uint32_t> posted;
  posted.clear();
  plat::WindowProcSet(
      [](plat::Hwnd, uint32_t msg, intptr_t, intptr_t) -> intptr_t {
        posted.push_back(msg);
        return 0;
      },
      nullptr);
  std::atomic<bool> held{false}, release{false};
  std::thread dialog([&] {
    const uint32_t lock = scn::ScnLock();
    held = true;
    while (!release.load()) plat::SleepMs(1);
    scn::ScnUnlock(lock);
  });
  while (!held.load()) std::this_thread::yield();
  // The scene is abandoned once the run waits for the lock.
  const std::string runner = std::to_string(gettid());
  std::atomic<bool> running{false}, waitSeen{false};
  std::thread abandon([&] {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(running.load() && WaitsInALock(runner)) && std::chrono::steady_clock::now() < bound)
      std::this_thread::yield();
    waitSeen = running.load() && WaitsInALock(runner);
    engine::SysAbortFlag = 1;
  });
  GameFlow = FLOW_TITLE;
  running = true;
  GameSceneRun(kWnd);
  abandon.join();
  EXPECT_TRUE(waitSeen.load()) << "the run did not wait for the VM lock within 10 s";
  release = true;
  dialog.join();
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
  EXPECT_EQ(engine::SysQuitFlag.load(), 0);
  plat::MainPump();
  EXPECT_EQ(posted, (std::vector<uint32_t>{engine::SYSMSG_SCENE_START}));
  scn::ScnTerm();
}

// ---- the whole run -----------------------------------------------------------------

class GameRunTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    for (char l = 'A'; l <= 'Z'; ++l) plat::DriveSet(l, "");
    plat::DriveSet('C', dir_.path());
    plat::DriveSet('Q', dir_.path());
    std::filesystem::create_directories(dir_.File("DATA"));
    std::filesystem::create_directories(dir_.File("SCN/ZD"));
    GameInstall();
    qztest::ConfigChange([&](engine::GameConfig& config) { config.ownerFile = nullptr; });
    kvKey_ = "Software\\QZGameTest\\" + std::to_string(reinterpret_cast<uintptr_t>(this));
    qztest::ConfigChange([&](engine::GameConfig& config) { config.regKey = kvKey_.c_str(); });
    mutexName_ = "qzgametest-" + std::to_string(getpid());
    qztest::ConfigChange([&](engine::GameConfig& config) { config.mutexName = mutexName_.c_str(); });
    className_ = "qzgametest-class-" + std::to_string(getpid());
    qztest::ConfigChange([&](engine::GameConfig& config) { config.className = className_.c_str(); });
    engine::ExStartupHook = [] {
      exec::ScenarioLooseFolder = "Q:\\SCN";
      return exec::ExStartup();
    };
    engine::ExShutdownHook = [](plat::Hwnd wnd) { return exec::ExShutdown(wnd); };
    // The game's own menu and window procedure, as the program has them.
    static GameCoreServices run = kServices;
    run.menuCreate = GameMenuCreate;
    run.wndProc = GameWndProc;
    GameCoreServiceTable = &run;
    GameCommandHook = Hook;
    Events().clear();
    for (const auto& row : engine::GameConfigGet().arcList)
      for (const auto& name : row) ASSERT_TRUE(pack::ArcWrite(dir_.File("DATA/" + name), {{"\\", "A.TXT", {'a'}, 0}}));
    Scenario("STARTUP", {kEnd});
  }
  void TearDown() override {
    InUseReset();
    // A start-up that stopped early leaves the archive sets and the
    // instance lock behind.
    engine::DataArcSetsReset();
    engine::StartupStateReset();
    exec::ReadLogRelease(0);
    exec::ReadLogStateReset();
    GameFlowReset();
    engine::EngineHooksReset();
    exec::ExecHooksReset();
    game::GameHooksReset();
    exec::ScenarioFoldersReset();
    qztest::ConfigChange([&](engine::GameConfig& config) { config.startupScenario.clear(); });
    engine::MessageTableConfigReset();
    qztest::ConfigChange([&](engine::GameConfig& config) {
      config.mutexName = "__MOSS_ELK_SEMAPHORE_CORAL_QUIZ__";
      config.className = "__MOSS_ELK_WNDCRASS_CORAL_QUIZ__";
      config.regKey = "Software\\CORAL_Annex\\CORAL_QUIZ";
      config.ownerFile = "OWNER.ID";
    });
    scn::ScnTerm();
    for (char l = 'A'; l <= 'Z'; ++l) plat::DriveSet(l, "");
    EngineTest::TearDown();
  }
  // What one start-up leaves behind that the next would not make again.
  void TearDownRun() {
    engine::DataArcSetsReset();
    // The lock only: the next start-up keeps the system version the test set.
    plat::InstanceLockClose(engine::SingleInstanceMutex);
    engine::SingleInstanceMutex = nullptr;
    exec::ReadLogRelease(0);
    exec::ReadLogStateReset();
    scn::ScnTerm();
    GameFlowReset();
    engine::SysRunFlagsReset();
    engine::EnvSettingsReset();
    GameSettings.fill(0);
  }
  void Scenario(const std::string& name, const std::vector<uint32_t>& codes) {
    ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/ZD/" + name + ".QX2"), Qx2(codes)));
  }
  // The game's command hook in small: marks record the run; the title mark
  // quits as the confirmed quit command does; the boot mark asks for the
  // load scenario as a loaded save does.
  static int32_t Hook(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
    if (code == static_cast<int32_t>(kBootMark)) {
      Ev("boot");
      if (loadAfterBoot) GameFlow = FLOW_LOAD;
      return 1;
    }
    if (code == static_cast<int32_t>(kLoadMark)) {
      const uint8_t* area = scn::ScnDataArea();
      Ev(std::string("load ") + (area && area[0] == 0x5A && area[1] == 0xA5 ? "vars" : "novars"));
      GameFlow = FLOW_TITLE;
      return 1;
    }
    if (code == static_cast<int32_t>(kTitleMark)) {
      Ev("title");
      GameFlow = FLOW_QUIT;
      engine::SysExitCode = 0;
      plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
      return 1;
    }
    return exec::ExCommandDispatch(wnd, code, count, ops, regs);
  }
  static inline bool loadAfterBoot = false;

  qztest::TempDir dir_;
  std::string kvKey_, mutexName_, className_;
};

TEST_F(GameRunTest, BootLoadTitleAndQuitInOrder) {
  Scenario("BOOT", {kBootMark, kEnd});
  Scenario("LOAD", {kLoadMark, kEnd});
  Scenario("TITLE", {kTitleMark, kEnd});
  loadAfterBoot = true;
  CancelSoundBoxes();
  const int32_t code = engine::SysMain("");
  loadAfterBoot = false;
  EXPECT_EQ(code, 0);
  for (const auto& b : OtherBoxes()) ADD_FAILURE() << b;
  const std::vector<std::string> want = {
      "stateReset",  // start-up
      "decorLoad",         "style0",       "textRecordsInit",
      "quizTextStart",     // window creation
      "saveDataValidate",  // scene 0
      "runStateReset",     "backlogClear", "effectStop",        "style0",   "boot",      "effectStop", "style0",
      "runStateReset",     "backlogClear", "effectStop",        "style0",   "load vars", "effectStop", "style0",
      "runStateReset",     "backlogClear", "effectStop",        "style0",   "title",     "effectStop", "style0",
      "quizTextStop 5000", "quizTextFree", "windowButtonsFree", "decorFree"};  // shut-down
  // The quiz text worker is stopped by the close too, beside the last run's
  // clean-up once the title asked for the close: that stop is taken out
  // before the order is compared.
  std::vector<std::string> seen = Events();
  const auto closing = std::find(std::find(seen.begin(), seen.end(), "title"), seen.end(), "quizTextStop 5000");
  ASSERT_NE(closing, seen.end());
  seen.erase(closing);
  EXPECT_EQ(seen, want);
  EXPECT_EQ(GameFlow.load(), FLOW_QUIT);
  EXPECT_EQ(engine::SprtHook.load(), &GameSprtProc);
  EXPECT_EQ(exec::ExMessageTextColor.value, 0x00FFFFFFu);
  EXPECT_EQ(exec::ExMessageBackPlate, 0x80000000u);
  EXPECT_EQ(engine::StageWidth.load(), 800);
  EXPECT_EQ(engine::StageHeight.load(), 600);
  EXPECT_EQ(SaveMutex.load(), nullptr);
  EXPECT_EQ(FaceAnimThreadGet(), nullptr);
  // The settings file carries the game's block after the engine's fields.
  const auto env = qztest::ReadFile(dir_.File("DATA/COQZ.ENV"));
  ASSERT_EQ(env.size(), engine::kEnvUserOffset + kGameSettingsSize);
  const Bytes b(env.begin(), env.end());
  EXPECT_EQ(base::Get32(b, engine::kEnvUserOffset), 1u);
  // No block yet: the defaults were applied through the game's procedure and
  // kept (skip-stop on, smooth text with shadow).
  EXPECT_EQ(base::Get32(b, engine::kEnvUserOffset + 4), 1u);
  EXPECT_EQ(base::Get32(b, engine::kEnvUserOffset + 12), 1797u);
}

// The options the player chose in one run are in force in the next and in
// the settings file: the configuration screen's volumes and speed, and the
// menu's skip option and text attribute.
namespace roundtrip {
constexpr uint32_t kConfigMark = 203;
gametest::ScreenCalls calls;
// The player on the configuration screen, by its polls.
void Play(int32_t polls) {
  const auto& hit = ConfigHitTable();
  auto at = [](const engine::Rect& r) {
    engine::MouseStageX = (r.left + r.right) / 2;
    engine::MouseStageY = (r.top + r.bottom) / 2;
  };
  if (polls == 2) at(hit[kConfigAreaVolume + 5]);  // BGM 5
  if (polls == 4) engine::ClickPut(engine::MOUSE_LEFT);
  if (polls == 8) at(hit[kConfigAreaSpeed + 2]);  // no wait
  if (polls == 10) engine::ClickPut(engine::MOUSE_LEFT);
  if (polls == 14) engine::KeyDownRecord(engine::VK_ESCAPE, 1, false);
}
const ScreenServices kScreen = {
    .freeze = [](plat::Hwnd) { return 0; },
    .present = nullptr,
    .sePlay = gametest::SePlayRecorded,
    .poll = gametest::PollRecorded,
};
}  // namespace roundtrip

TEST_F(GameRunTest, OptionsChosenInOneRunAreKeptForTheNext) {
  using namespace roundtrip;
  std::vector<pack::ArcWriteFile> pictures;
  const struct {
    int n, w, h;
  } sizes[] = {{400, 800, 600}, {410, 515, 350}, {411, 18, 108}, {412, 174, 51},
               {413, 110, 51},  {414, 69, 54},   {420, 270, 17}, {421, 270, 17}};
  for (const auto& p : sizes)
    pictures.push_back({"\\ZD\\", "ZD0" + std::to_string(p.n) + ".BMP",
                        enginetest::Bmp24(p.w, p.h, [](int32_t, int32_t) { return 0x334455u; }), 0});
  ASSERT_TRUE(pack::ArcWrite(dir_.File("DATA/CORALQ01.MEP"), pictures));
  calls = {};
  calls.script = Play;
  gametest::ScreenCallsTo() = &calls;
  ScreenServiceTable = &kScreen;
  static int32_t (*const hook)(intptr_t, int32_t, int32_t, scn::ScnOperand*, int32_t*) =
      [](intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) -> int32_t {
    if (code == static_cast<int32_t>(kConfigMark)) {
      calls.polls = 0;
      ConfigScreenRun(wnd, 0, 0, 0);
      // The menu: unread text is skipped after all, text smooth without shadow.
      plat::SendMainMessage(plat::WM_COMMAND, IDM_SKIP_UNREAD_STOP, 0);
      plat::SendMainMessage(plat::WM_COMMAND, IDM_TEXT_SMOOTH, 0);
      return 1;
    }
    return Hook(wnd, code, count, ops, regs);
  };
  GameCommandHook = hook;
  engine::OsVersion = 500;

  // First run: the defaults (skip-stop on, 1797), then the player's choices.
  Scenario("BOOT", {kEnd});
  Scenario("TITLE", {kConfigMark, kTitleMark, kEnd});
  CancelSoundBoxes();
  EXPECT_EQ(engine::SysMain(""), 0);
  for (const auto& b : OtherBoxes()) ADD_FAILURE() << b;
  const auto env = qztest::ReadFile(dir_.File("DATA/COQZ.ENV"));
  engine::EnvFields fields;
  ASSERT_TRUE(engine::EnvFieldsRead(env, fields));
  EXPECT_EQ(fields.bgmVolume, 5);
  EXPECT_EQ(fields.messageSpeed, 2);
  ASSERT_EQ(env.size(), engine::kEnvUserOffset + kGameSettingsSize);
  const GameSettingsFields block = GameSettingsRead(env.data() + engine::kEnvUserOffset);
  EXPECT_EQ(block.skipUnreadStopMenu, 0u);
  EXPECT_EQ(block.textAttrCommand, 1796u);

  // Start again from the file: the settings are read before the window, the
  // game's options applied through its procedure when the window exists.
  TearDownRun();
  engine::MessageTextAttrDefSet(0, 0, 0);
  exec::SkipUnreadStopSet(0, 0);  // as in a new process
  ASSERT_EQ(GameStartup(), 1);
  engine::EnvUserBlock = {GameSettings.data(), static_cast<uint32_t>(GameSettings.size())};
  ASSERT_EQ(engine::EnvLoad(), 1);
  plat::WindowProcSet(engine::WndProcHook.load(), engine::SysWndProc);
  constexpr plat::Hwnd kWnd = 0x77;
  ASSERT_EQ(GameInitPreWindow(kWnd, 0), 0);
  CancelSoundBoxes();
  ASSERT_EQ(GameInitPostWindow(kWnd, 0), 1);
  GameRequestsApply(kWnd);
  EXPECT_EQ(engine::BGMVolumeGet(), 5);
  EXPECT_EQ(engine::MessageSpeedGet(), 2);
  EXPECT_EQ(SkipUnreadStopMenu.load(), 0);
  EXPECT_EQ(exec::SkipUnreadStopGet(), 0);
  EXPECT_EQ(TextAttrCommand.load(), 1796);
  EXPECT_EQ(engine::MessageTextAttrDefGet(), engine::MWF_SMOOTH);
  const plat::Menu m = engine::MenuHandle.load();
  EXPECT_EQ(plat::MenuState(m, IDM_SKIP_UNREAD_STOP, plat::MF_BYCOMMAND) & plat::MF_CHECKED, 0u);
  EXPECT_NE(plat::MenuState(m, IDM_TEXT_SMOOTH, plat::MF_BYCOMMAND) & plat::MF_CHECKED, 0u);
  // And shut down again: the file is written as it was read.
  EXPECT_EQ(GameShutdown(), 1);
  EXPECT_EQ(engine::EnvSave(), 1);
  EXPECT_EQ(qztest::ReadFile(dir_.File("DATA/COQZ.ENV")), env);
  engine::MessageTextAttrDefSet(0, 0, 0);
  exec::SkipUnreadStopSet(0, 0);
  plat::WindowProcSet(nullptr, nullptr);
  gametest::ScreenCallsTo() = nullptr;
}

// A worker that outlives its stop at the close: the face worker is held in
// its turn past the close's bound. It is kept as a scene thread that will
// not end is: the mixer, the engine mutexes and the archives stay open for
// it, the settings are saved and the program ends without waiting for it
// (the process ends there). Under the sanitizers nothing the worker uses
// after its hold was freed.
namespace heldface {
plat::Event* held = nullptr;
plat::Event* release = nullptr;
std::atomic<bool> arm{false};
std::atomic<bool> done{false};
void Turn() {
  if (!arm.exchange(false)) return;
  plat::EventSet(held);
  plat::EventWait(release, plat::WAIT_INFINITE);
  // What a pass goes on with: the engine's sound mutex and the stage.
  { engine::SysMutexGuard g(engine::SoundMutex.load(), engine::SOUND_MUTEX_WAIT); }
  if (gfx::Stage* stage = engine::ObjStage()) gfx::StageUnlockIfLocked(stage, gfx::StageLockTimed(stage, 100));
  done = true;
}
// The title quits as the confirmed quit command does, once the worker is
// held.
int32_t HoldThenQuit(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  if (code != static_cast<int32_t>(kTitleMark)) return exec::ExCommandDispatch(wnd, code, count, ops, regs);
  arm = true;
  if (plat::EventWait(held, 5000) != plat::WAIT_OBJECT_0) ADD_FAILURE() << "the face worker was not held";
  GameFlow = FLOW_QUIT;
  engine::SysExitCode = 0;
  plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
  return 1;
}
}  // namespace heldface

TEST_F(GameRunTest, AWorkerThatOutlivesItsStopKeepsWhatItUses) {
  using namespace heldface;
  Scenario("BOOT", {kEnd});
  Scenario("TITLE", {kTitleMark, kEnd});
  held = plat::EventCreate(true, false);
  release = plat::EventCreate(true, false);
  done = false;
  FaceTurnHook = Turn;
  GameCommandHook = HoldThenQuit;
  WorkerStopWaitLimit = 20;
  CancelSoundBoxes();
  const int32_t code = engine::SysMain("");
  WorkerStopWaitLimit = kWorkerStopWait;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(engine::SysThreadsKept.load(), 1);
  EXPECT_EQ(engine::SysExitNow.load(), 1);
  // The end did not wait for the worker, which still holds; what it may use
  // is open.
  EXPECT_FALSE(done.load());
  EXPECT_NE(FaceAnimThreadGet(), nullptr);
  EXPECT_NE(engine::SoundMutex.load(), nullptr);
  EXPECT_NE(engine::KeyMutex.load(), nullptr);
  EXPECT_NE(engine::DataArcSets.scenarioArcSet, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("DATA/COQZ.ENV")));
  EXPECT_EQ(std::count(Events().begin(), Events().end(), "quizTextFree"), 0);  // the game's shut-down did not run

  // The worker goes on and ends; then what the process would have left.
  plat::EventSet(release);
  EXPECT_EQ(FaceAnimThreadStop(5000), 1);
  EXPECT_TRUE(done.load());
  FaceTurnHook = nullptr;
  if (auto shut = engine::ExShutdownHook.load()) shut(0);
  engine::SysCloseRelease();
  engine::SysScreenRelease();
  engine::DataArcSetAllFree();
  engine::MessageMutexPoolFree();
  engine::SceneStateReset();
  engine::SysExitNow = 0;
  plat::EventDestroy(held);
  plat::EventDestroy(release);
}

TEST_F(GameRunTest, AMissingArchiveGivenUpStopsStartUp) {
  std::filesystem::remove(dir_.File("DATA/CORALQ03.MEP"));
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(engine::SysMain(""), engine::kSysExitStartFailed);
  ASSERT_EQ(plat::headless::BoxRecords().size(), 1u);
  EXPECT_NE(plat::headless::BoxRecords()[0].text.find("CORALQ03.MEP"), std::string::npos);
  EXPECT_TRUE(Events().empty());  // the game state was not reset, no window was made
  EXPECT_EQ(plat::MainWindowGet(), 0);
}

TEST_F(GameRunTest, AFailedRunEndsTheProgram) {
  Scenario("BOOT", {kEnd});
  // No title scenario: the second run fails.
  CancelSoundBoxes({plat::IDCANCEL, plat::IDOK, plat::IDOK, plat::IDOK});
  testing::internal::CaptureStderr();
  const int32_t code = engine::SysMain("");
  const std::string err = testing::internal::GetCapturedStderr();
  // A failure, not a quit.
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("coralqz: the program ends: the scenario run failed"), std::string::npos) << err;
  EXPECT_EQ(engine::SysQuitFlag.load(), 1);
  EXPECT_EQ(GameFlow.load(), FLOW_TITLE);
  EXPECT_FALSE(OtherBoxes().empty());  // the missing file
  EXPECT_EQ(plat::MainWindowGet(), 0);
}

TEST_F(GameRunTest, AFailedStartUpScenarioEndsTheProgramAsAFailedRunDoes) {
  std::filesystem::remove(dir_.File("SCN/ZD/STARTUP.QX2"));
  Scenario("BOOT", {kEnd});
  CancelSoundBoxes({plat::IDCANCEL, plat::IDOK, plat::IDOK, plat::IDOK});
  // Should the window stay, it is closed after a while without the question,
  // so that the run ends (with 0) rather than waits for a player.
  std::atomic<bool> done{false};
  std::thread player([&] {
    for (int i = 0; i < 2000 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done.load()) return;
    engine::SysQuitFlag = 1;
    plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
  });
  testing::internal::CaptureStderr();
  const int32_t code = engine::SysMain("");
  const std::string err = testing::internal::GetCapturedStderr();
  done = true;
  player.join();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("coralqz: the program ends: the executor or the start-up scenario failed"), std::string::npos)
      << err;
  for (const auto& b : plat::headless::BoxRecords())
    EXPECT_EQ(b.text.find(qztest::Sjis("終了しますか")), std::string::npos);
  EXPECT_EQ(Events().end(), std::find(Events().begin(), Events().end(), "saveDataValidate"));
  EXPECT_EQ(plat::MainWindowGet(), 0);
}

}  // namespace
