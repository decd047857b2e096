// The demo data set as players meet it over time: three quiz rounds in one
// start of the assembled program (headless), each asking ten different
// questions; and a rebuild of the same sources, which gives the same bytes,
// so that a save made before it still loads after it.
//
// The player is a thread that watches which scenario command runs (the
// game's command hook is wrapped) and presses what that command waits for,
// as the demo's own run does; the quiz is answered from the quiz screen's
// poll seam on the scene thread, which also notes each question drawn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/inputstate.h"
#include "engine/movie.h"
#include "engine/sysstate.h"
#include "exec/command.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/core/quizlist.h"
#include "game/frame/screenloop.h"
#include "game/screen/choice.h"
#include "game/screen/quiz.h"
#include "game/screen/savescreen.h"
#include "game/screen/selmenu.h"
#include "platform/audio_headless.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/video.h"
#include "platform/window.h"
#include "program.h"
#include "program_reset.h"
#include "scn/callback.h"
#include "scn/run.h"
#include "support/testutil.h"

#if defined(QZ_BUILD_DIR) && defined(QZ_SOURCE_DIR)

namespace {

namespace hl = plat::headless;
namespace fs = std::filesystem;

constexpr int32_t kCodeMessageOut = static_cast<int32_t>(exec::ExCommand::MessageOut);
constexpr int32_t kCodeMovieStart = static_cast<int32_t>(exec::ExCommand::MovieStart);
constexpr int32_t kCodeSelectMenu = static_cast<int32_t>(game::GameCommand::SelectMenu);
constexpr int32_t kCodeChoiceSelect = static_cast<int32_t>(game::GameCommand::ChoiceSelect);
constexpr int32_t kCodeQuizRun = static_cast<int32_t>(game::GameCommand::QuizRun);
constexpr int32_t kCodeSaveScreen = static_cast<int32_t>(game::GameCommand::SaveScreen);
constexpr int32_t kCodeLoadScreen = static_cast<int32_t>(game::GameCommand::LoadScreen);

// The select menu's modes (buttons from the top).
constexpr int32_t kModeStory = 0, kModeQuiz = 1, kModeContinue = 2, kModeQuit = 5;

std::string BuiltDemo() { return std::string(QZ_BUILD_DIR) + "/demo"; }

// What one start saw, written on the scene thread, read by the player
// thread and the test.
struct Seen {
  std::mutex lock;
  std::atomic<int32_t> command{0};  // the command running now (0: none)
  std::atomic<uint32_t> passesAtCommand{0};
  std::atomic<int32_t> serial{0};
  std::atomic<int32_t> confirmations{0};
  // Each QuizRun's questions (their first lines, in the order drawn) and
  // results.
  std::vector<std::vector<std::string>> rounds;
  std::vector<int32_t> results;
  // The scenario position at each SaveScreen.
  std::vector<std::pair<std::string, int32_t>> savePoints;
  // The question shown last: its text and the table's not-asked count when
  // it was drawn (a draw changes the count even when it draws the same
  // question again), and its answer.
  std::string shown;
  int32_t notAsked = -1;
  int32_t answer = -1;
};
Seen* TheSeen = nullptr;
scn::ScnCallbackProc GameHook = nullptr;
const game::ScreenServices* ScreenOriginal = nullptr;
game::ScreenServices ScreenScripted{};

int32_t HookWrap(intptr_t ctx, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  static int32_t depth = 0;
  if (scn::ScnIsRequest(code) || depth > 0) return GameHook(ctx, code, count, ops, regs);
  Seen& s = *TheSeen;
  {
    std::lock_guard g(s.lock);
    if (code == kCodeQuizRun) {
      // Nothing drawn yet: what the screen shows now is the last round's.
      s.rounds.emplace_back();
      s.shown = game::QuizTextBuffer;
      s.notAsked = game::QuizTable.notAsked;
      s.answer = -1;
    }
    if (code == kCodeSaveScreen)
      s.savePoints.emplace_back(scn::ScnFileName() ? scn::ScnFileName() : "", scn::ScnGetLastPc());
  }
  s.passesAtCommand = game::ScreenPasses.load();
  s.command = code;
  ++s.serial;
  ++depth;
  const int32_t r = GameHook(ctx, code, count, ops, regs);
  --depth;
  if (code == kCodeQuizRun) {
    std::lock_guard g(s.lock);
    s.results.push_back(regs[0]);
  }
  s.command = 0;
  return r;
}

// At every poll of the quiz screen: a question drawn since the last poll is
// noted and its answer looked up in the table; the answer is pressed until
// the screen takes it.
void QuizPoll() {
  Seen& s = *TheSeen;
  std::lock_guard g(s.lock);
  const std::string shown = game::QuizTextBuffer;
  if (shown != s.shown || game::QuizTable.notAsked != s.notAsked) {
    s.shown = shown;
    s.notAsked = game::QuizTable.notAsked;
    s.answer = -1;
    for (int32_t i = 0; i < game::QuizTable.count && s.answer < 0; ++i) {
      uint8_t answer = 0;
      char text[game::kQuizTextSize] = {};
      if (!game::QuizQuestionGet(i, &answer, text, sizeof text)) continue;
      const std::string first(text, std::strcspn(text, "\n"));
      if (first.empty() || shown.find(first) == std::string::npos) continue;
      s.answer = answer == 1 ? 1 : 0;
      if (!s.rounds.empty()) s.rounds.back().push_back(plat::SjisToUtf8(first));
    }
  }
  if (s.answer >= 0) engine::KeyDownRecord(s.answer == 1 ? 'Z' : 'X', 1, false);
}
void PollWrap(plat::Hwnd wnd) {
  if (ScreenOriginal && ScreenOriginal->poll) ScreenOriginal->poll(wnd);
  if (TheSeen->command == kCodeQuizRun) QuizPoll();
}
int32_t YesNoScripted(plat::Hwnd, const char*) {
  ++TheSeen->confirmations;
  return 1;
}

struct Plan {
  std::vector<int32_t> modes;  // select-menu modes, one per menu entry; then quit
  bool save = false;           // save to the first slot at the story's save point
};

class Player {
 public:
  Player(Seen& seen, Plan plan) : seen_(seen), plan_(std::move(plan)) {
    thread_ = std::thread([this] { Run(); });
    // The sound sink keeps what it played until taken: taken as it comes.
    speaker_ = std::thread([this] {
      while (!done_.load()) {
        std::vector<uint8_t> b;
        if (hl::AudioSinkPlay(&b, 50)) hl::AudioSinkTakePlayed();
      }
    });
  }
  ~Player() { Stop(); }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (speaker_.joinable()) speaker_.join();
  }
  bool TimedOut() const { return timedOut_.load(); }

 private:
  static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  static void Key(int vk) {
    plat::PostMainMessage(plat::WM_KEYDOWN, vk, 1);
    plat::PostMainMessage(plat::WM_KEYUP, vk, 1 | intptr_t{3} << 30);
  }
  static void Click(int32_t x, int32_t y) {
    const intptr_t at = (intptr_t{y} << 16) | x;
    plat::PostMainMessage(plat::WM_MOUSEMOVE, 0, at);
    plat::PostMainMessage(plat::WM_LBUTTONDOWN, 1, at);
    plat::PostMainMessage(plat::WM_LBUTTONUP, 0, at);
  }
  // Waits (at most 30 s) while `code` runs until a whole pass of its screen
  // began and ended after the pass count stood at `from`.
  bool PassOver(int32_t code, uint32_t from) const {
    for (int i = 0; i < 15000; ++i) {
      if (game::ScreenPasses.load() - from >= 2) return true;
      if (seen_.command.load() != code || done_.load()) return false;
      Pause(2);
    }
    return false;
  }
  bool ScreenUp(int32_t code) const { return PassOver(code, seen_.passesAtCommand.load()); }
  // The pointer moved to the point and, once a pass saw it there, one click.
  void ScreenClick(int32_t code, int32_t x, int32_t y) const {
    const intptr_t at = (intptr_t{y} << 16) | x;
    plat::PostMainMessage(plat::WM_MOUSEMOVE, 0, at);
    for (int i = 0; i < 15000 && (engine::MouseStageX != x || engine::MouseStageY != y); ++i) Pause(2);
    if (!PassOver(code, game::ScreenPasses.load())) return;
    plat::PostMainMessage(plat::WM_LBUTTONDOWN, 1, at);
    plat::PostMainMessage(plat::WM_LBUTTONUP, 0, at);
  }
  // The save screen saves once to the first row when planned and is left
  // with Escape; the load screen loads the first row.
  void SlotScreen(int32_t code, bool& saved) {
    if (code == kCodeSaveScreen && (!plan_.save || saved)) {
      Key(engine::VK_ESCAPE);
      return;
    }
    const int32_t asked = seen_.confirmations.load();
    const engine::Rect& r = game::SaveScreenHitRects[0];
    ScreenClick(code, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (code != kCodeSaveScreen) return;
    for (int i = 0; i < 15000 && seen_.confirmations.load() == asked && seen_.command.load() == code; ++i) Pause(2);
    saved = true;
    if (seen_.confirmations.load() != asked && PassOver(code, game::ScreenPasses.load())) Key(engine::VK_ESCAPE);
  }

  void Run() {
    const auto start = std::chrono::steady_clock::now();
    int32_t handled = -1;
    size_t menu = 0;
    bool saved = false;
    auto since = std::chrono::steady_clock::now();
    while (!done_.load()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(150 * qztest::kRunSlowdown)) {
        // A run that went wrong is ended rather than left hanging.
        timedOut_ = true;
        hl::BoxScript(std::vector<int>(1000, plat::IDCANCEL));
        engine::SysQuitFlag = 1;
        plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
        Pause(50);
        continue;
      }
      Pause(3);
      const int32_t code = seen_.command.load(), serial = seen_.serial.load();
      const bool fresh = serial != handled;
      const bool stale =
          std::chrono::steady_clock::now() - since > std::chrono::milliseconds(400 * qztest::kRunSlowdown);
      if (code == kCodeMovieStart && fresh) {
        // Once the movie shows frames, a click skips it.
        uint64_t frames = 0;
        for (int i = 0; i < 15000 && frames == 0 && seen_.command.load() == code; ++i) {
          plat::VideoInfo(engine::MovieWindow.load(), nullptr, nullptr, &frames);
          Pause(2);
        }
        Click(400, 300);
      } else if (code == kCodeMessageOut) {
        // Once per text, and again only when it did not go on.
        if (fresh || stale) Key(engine::VK_RETURN);
        Pause(20);
      } else if (code == kCodeSelectMenu && fresh) {
        ++menu;
        const int32_t mode = menu - 1 < plan_.modes.size() ? plan_.modes[menu - 1] : kModeQuit;
        const engine::Rect& r = game::SelectHitTable[static_cast<size_t>(mode)];
        if (ScreenUp(code)) ScreenClick(code, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      } else if (code == kCodeChoiceSelect && fresh) {
        // The story's choice: its first row goes straight to the quiz.
        if (ScreenUp(code)) ScreenClick(code, 409, game::ChoiceRowY(2, 0) + 10);
      } else if ((code == kCodeSaveScreen || code == kCodeLoadScreen) && fresh) {
        if (ScreenUp(code)) SlotScreen(code, saved);
      } else {
        continue;
      }
      if (fresh || stale) since = std::chrono::steady_clock::now();
      if (fresh) handled = serial;
    }
  }

  Seen& seen_;
  Plan plan_;
  std::atomic<bool> done_{false}, timedOut_{false};
  std::thread thread_, speaker_;
};

// One start of the program on a data set, played by the plan; its exit code.
int32_t Play(const std::string& folder, Seen& seen, const Plan& plan) {
  qztest::ProgramRunReset();
  plat::ClockManual(true, 100000);
  hl::BoxRecordsClear();
  hl::BoxScript({plat::IDYES});  // the quit is confirmed
  hl::AudioSinkSetDevices(1);
  hl::AudioSinkFailOpen(plat::AUDIO_OK);
  program::ProgramHeadlessAssemble(folder);
  hl::CanvasFramesKeep(2);
  hl::CanvasRecordsClear();
  TheSeen = &seen;
  GameHook = game::GameCommandHook.load();
  game::GameCommandHook = HookWrap;
  ScreenOriginal = game::ScreenServiceTable.load();
  if (ScreenOriginal) ScreenScripted = *ScreenOriginal;
  ScreenScripted.poll = PollWrap;
  ScreenScripted.yesNoBox = YesNoScripted;
  game::ScreenServiceTable = &ScreenScripted;
  Player player(seen, plan);
  const int32_t code = program::ProgramRun("");
  player.Stop();
  EXPECT_FALSE(player.TimedOut());
  return code;
}

struct Built {
  int status;
  std::string out;
};
// qztool demo from the sources into a folder.
Built DemoBuild(const std::string& out) {
  Built b{-1, {}};
  const std::string cmd = std::string("'") + QZTOOL_PATH + "' demo '" + QZ_SOURCE_DIR + "/demo' '" + out + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return b;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) b.out.append(buf, n);
  b.status = pclose(p);
  return b;
}

// The files below a folder, by their path inside it.
std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec))
    if (e.is_regular_file()) out.insert(e.path().lexically_relative(root).string());
  return out;
}

class DemoRoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(BuiltDemo() + "/DATA/CORALQ00.MEP")) << "the demo target makes " << BuiltDemo();
    qztest::SettingsFilesRemove();
  }
  void TearDown() override {
    qztest::ProgramRunReset();
    TheSeen = nullptr;
  }
};

// Three quiz rounds from the title in one start: every round asks ten
// questions and none of them twice.
TEST_F(DemoRoundsTest, ThreeRoundsInOneStartAskNoQuestionTwice) {
  Seen seen;
  ASSERT_EQ(Play(BuiltDemo(), seen, Plan{{kModeQuiz, kModeQuiz, kModeQuiz, kModeQuit}}), 0);
  ASSERT_EQ(hl::BoxRecords().size(), 1u) << qztest::BoxesShown();
  ASSERT_EQ(seen.rounds.size(), 3u);
  ASSERT_EQ(seen.results.size(), 3u);
  for (size_t k = 0; k < seen.rounds.size(); ++k) {
    SCOPED_TRACE("round " + std::to_string(k + 1));
    std::string asked;
    for (const std::string& q : seen.rounds[k]) asked += q + "\n";
    EXPECT_EQ(seen.rounds[k].size(), 10u) << asked;
    EXPECT_EQ(std::set<std::string>(seen.rounds[k].begin(), seen.rounds[k].end()).size(), seen.rounds[k].size())
        << asked;
    EXPECT_EQ(seen.results[k], 10);  // every answer was right
  }
}

// Building the demo again from the same sources gives the same files, byte
// for byte: nothing in them depends on when they were built.
TEST_F(DemoRoundsTest, TheSameSourcesBuildTheSameBytes) {
  qztest::TempDir tmp;
  const Built b = DemoBuild(tmp.path());
  ASSERT_EQ(b.status, 0) << b.out;
  const fs::path before = BuiltDemo() + "/DATA", after = tmp.File("DATA");
  const std::set<std::string> files = FilesBelow(before);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(FilesBelow(after), files);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(qztest::ReadFile((before / f).string()) == qztest::ReadFile((after / f).string()));
  }
}

// A save made on the demo as built goes on loading once the same sources
// were built again: the start does not find its scenarios changed (it would
// offer to erase the save), and continuing from it reaches its save point.
TEST_F(DemoRoundsTest, ASaveMadeBeforeARebuildLoadsAfterIt) {
  Seen first;
  ASSERT_EQ(Play(BuiltDemo(), first, Plan{{kModeStory, kModeQuit}, true}), 0);
  ASSERT_EQ(hl::BoxRecords().size(), 1u) << qztest::BoxesShown();
  ASSERT_EQ(first.savePoints.size(), 1u);
  ASSERT_EQ(first.confirmations.load(), 1);

  qztest::TempDir tmp;
  const Built b = DemoBuild(tmp.path());
  ASSERT_EQ(b.status, 0) << b.out;

  Seen second;
  ASSERT_EQ(Play(tmp.path(), second, Plan{{kModeContinue, kModeQuit}}), 0);
  // Only the quit question: no "シナリオが更新されて" question at the start.
  EXPECT_EQ(hl::BoxRecords().size(), 1u) << qztest::BoxesShown();
  ASSERT_GE(second.savePoints.size(), 1u);
  EXPECT_EQ(second.savePoints[0], first.savePoints[0]);
}

}  // namespace

#endif
