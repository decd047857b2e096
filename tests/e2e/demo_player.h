// A player of the demo data set on the headless back end: one start of the
// assembled program, driven from start-up to quit.
//
// The player is a thread that watches which scenario command is running (the
// game's command hook is wrapped) and presses the keys that command waits
// for, clicking once where a screen's rows are as soon as the screen takes
// its input (the screens' pass count grew); the quiz is answered from the
// quiz screen's poll seam on the scene thread; the save and load screens'
// confirmation is scripted yes, as the program's boxes are. A test adds
// what it watches by deriving from DemoRun and DemoPlayer.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/movie.h"
#include "engine/sysstate.h"
#include "exec/command.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/core/quizlist.h"
#include "game/screen/choice.h"
#include "game/screen/savescreen.h"
#include "game/screen/selmenu.h"
#include "game/screenframe/screenloop.h"
#include "platform/audio_headless.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/video.h"
#include "platform/window.h"
#include "program.h"
#include "program_reset.h"
#include "scn/callback.h"
#include "scn/run.h"

namespace qztest {

constexpr int32_t kCodeMessageOut = static_cast<int32_t>(exec::ExCommand::MessageOut);
constexpr int32_t kCodeMovieStart = static_cast<int32_t>(exec::ExCommand::MovieStart);
constexpr int32_t kCodeSelectMenu = static_cast<int32_t>(game::GameCommand::SelectMenu);
constexpr int32_t kCodeChoiceSelect = static_cast<int32_t>(game::GameCommand::ChoiceSelect);
constexpr int32_t kCodeQuizRun = static_cast<int32_t>(game::GameCommand::QuizRun);
constexpr int32_t kCodeSaveScreen = static_cast<int32_t>(game::GameCommand::SaveScreen);
constexpr int32_t kCodeLoadScreen = static_cast<int32_t>(game::GameCommand::LoadScreen);

// The select menu's modes (buttons from the top).
constexpr int32_t kModeStory = 0, kModeQuiz = 1, kModeContinue = 2, kModeQuit = 5;

// What one run saw, written by the command hook (scene thread) and the poll
// seam, read by the player thread and the test.
struct DemoRun {
  virtual ~DemoRun() = default;
  // At the start of each scenario command, under `lock`.
  virtual void CommandBegins(int32_t /*code*/) {}
  // At every poll of the quiz screen: presses the answer.
  virtual void QuizPolled() {}

  std::mutex lock;
  std::atomic<int32_t> command{0};  // the command running now (0: none)
  // The screens' passes when that command began: once they grow, the
  // screen it opened is up and reads its input.
  std::atomic<uint32_t> passesAtCommand{0};
  std::atomic<int32_t> serial{0};  // commands started so far
  // Steps of the run so far: commands begun, questions of the save and
  // load screens, quiz questions drawn. The player's guard ends a run only
  // when this stands still.
  std::atomic<uint64_t> progress{0};
  std::atomic<int32_t> confirmations{0};  // questions of the save and load screens
  // The opening movie: MovieStart's result, and the frames drawn before the
  // click that skipped it.
  std::atomic<int32_t> movieResult{-1};
  std::atomic<uint64_t> movieFrames{0};
  std::vector<int32_t> results;  // word[0] after each QuizRun
};

// The run being played, and what the wrappers stand in front of.
inline DemoRun* TheRun = nullptr;
inline scn::ScnCallbackProc DemoGameHook = nullptr;
inline const game::ScreenServices* DemoScreenOriginal = nullptr;
inline game::ScreenServices DemoScreenScripted{};

inline int32_t DemoHookWrap(intptr_t ctx, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // Requests come in while a command runs (from inside it): not a step.
  // So do the commands a screen runs through the hook itself.
  static int32_t depth = 0;
  if (scn::ScnIsRequest(code) || depth > 0) return DemoGameHook(ctx, code, count, ops, regs);
  DemoRun& s = *TheRun;
  {
    std::lock_guard g(s.lock);
    s.CommandBegins(code);
  }
  s.passesAtCommand = game::ScreenPasses.load();
  s.command = code;
  ++s.serial;
  ++s.progress;
  ++depth;
  const int32_t r = DemoGameHook(ctx, code, count, ops, regs);
  --depth;
  if (code == kCodeQuizRun) {
    std::lock_guard g(s.lock);
    s.results.push_back(regs[0]);
  }
  if (code == kCodeMovieStart) s.movieResult = regs[0];
  s.command = 0;
  return r;
}

// The program's screen services with the quiz's answers pressed at every
// poll of the quiz screen (every screen polls through the seam).
// A question the quiz drew since the last poll is a step of the run (a
// draw changes the not-asked count).
inline void DemoPollWrap(plat::Hwnd wnd) {
  static int32_t notAsked = -1;
  if (DemoScreenOriginal && DemoScreenOriginal->poll) DemoScreenOriginal->poll(wnd);
  if (TheRun->command != kCodeQuizRun) return;
  if (game::QuizTable.notAsked != notAsked) {
    notAsked = game::QuizTable.notAsked;
    ++TheRun->progress;
  }
  TheRun->QuizPolled();
}
// The save and load screens' question, answered yes as the boxes are.
inline int32_t DemoYesNoScripted(plat::Hwnd, const char*) {
  ++TheRun->confirmations;
  ++TheRun->progress;
  return 1;
}

// The guard of a run: it runs out once `bound` passed with no step made
// (Step with a count that did not change is none), however long the run
// has been going as long as it makes steps.
class ProgressGuard {
 public:
  using Clock = std::chrono::steady_clock;
  ProgressGuard(Clock::duration bound, Clock::time_point now) : bound_(bound), since_(now) {}
  // The run's step count now; false once the guard ran out.
  bool Step(uint64_t steps, Clock::time_point now) {
    if (steps != steps_) {
      steps_ = steps;
      since_ = now;
    }
    return now - since_ <= bound_;
  }

 private:
  Clock::duration bound_;
  Clock::time_point since_;
  uint64_t steps_ = 0;
};

// What the player does at each screen.
struct Plan {
  std::vector<int32_t> modes;  // select-menu modes, one per menu entry; then quit
  int32_t choiceRow = 0;
  bool save = false;    // save to the first slot at the save point, or go on
  int32_t slotRow = 0;  // the row of the save and load screens
};

// The player: keys for whatever the running command waits for. Start()
// begins its threads once the whole object is built.
class DemoPlayer {
 public:
  // A run that makes no step for `seconds` (times the build's slowdown) is
  // ended; one that goes on making steps is not, however long it takes.
  DemoPlayer(DemoRun& run, Plan plan, int seconds) : run_(run), plan_(std::move(plan)), seconds_(seconds) {}
  virtual ~DemoPlayer() { Stop(); }
  DemoPlayer(const DemoPlayer&) = delete;
  DemoPlayer& operator=(const DemoPlayer&) = delete;

  void Start() {
    thread_ = std::thread([this] { Run(); });
    speaker_ = std::thread([this] {
      while (!done_.load()) {
        std::vector<uint8_t> b;
        // A buffer played while the refill ran late is heard all the same.
        plat::headless::AudioSinkPlay(&b, 50);
        if (!b.empty()) {
          // The sink keeps everything played until it is taken: over a long
          // (sanitizer) run that grows past the machine's memory.
          plat::headless::AudioSinkTakePlayed();
          Played(b);
        }
      }
    });
  }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (speaker_.joinable()) speaker_.join();
  }
  bool TimedOut() const { return timedOut_.load(); }

 protected:
  // A buffer the speaker played out (speaker thread).
  virtual void Played(const std::vector<uint8_t>& /*buffer*/) {}
  // A text waits (player thread), before its key; `fresh` the first time.
  virtual void TextWaits(bool /*fresh*/) {}

  static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  static void Key(int vk) {
    plat::PostMainMessage(plat::WM_KEYDOWN, vk, 1);
    plat::PostMainMessage(plat::WM_KEYUP, vk, 1 | intptr_t{3} << 30);
  }
  // A move to the point of the stage, waited for (at most 30 s) until the
  // window procedure has it.
  static intptr_t MoveTo(int32_t x, int32_t y) {
    const intptr_t at = (intptr_t{y} << 16) | x;
    plat::PostMainMessage(plat::WM_MOUSEMOVE, 0, at);
    for (int i = 0; i < 15000 && (engine::MouseStageX != x || engine::MouseStageY != y); ++i) Pause(2);
    return at;
  }
  // A move to the point of the stage, then a press and a release there.
  static void Click(int32_t x, int32_t y) {
    const intptr_t at = MoveTo(x, y);
    plat::PostMainMessage(plat::WM_LBUTTONDOWN, 1, at);
    plat::PostMainMessage(plat::WM_LBUTTONUP, 0, at);
  }

  // Waits (at most 30 s) while the command `code` runs until a whole pass of
  // its screen began and ended after the screens' pass count stood at
  // `from`: two more passes counted, as each counts where it starts. A pass
  // that moves the hot control clears the keys and the click that came
  // before its end. False when the command ended first or the wait ran out.
  bool PassOver(int32_t code, uint32_t from) const {
    for (int i = 0; i < 15000; ++i) {
      if (game::ScreenPasses.load() - from >= 2) return true;
      if (run_.command.load() != code || done_.load()) return false;
      Pause(2);
    }
    return false;
  }
  // The screen the running command opened is up: its first pass is over.
  bool ScreenUp(int32_t code) const { return PassOver(code, run_.passesAtCommand.load()); }
  // One click on the running command's screen as a player makes it: the
  // pointer moved to the point, and once a whole pass of the screen has seen
  // it there (the stage shows the window unscrolled), a press and a release.
  void ScreenClick(int32_t code, int32_t x, int32_t y) const {
    const intptr_t at = MoveTo(x, y);
    if (!PassOver(code, game::ScreenPasses.load())) return;
    plat::PostMainMessage(plat::WM_LBUTTONDOWN, 1, at);
    plat::PostMainMessage(plat::WM_LBUTTONUP, 0, at);
  }

  // The save or load screen, once up: the save screen is left with Escape
  // unless this run saves; else one click on the row, whose question the
  // scripted confirmation answers. The load screen then closes by itself;
  // the save screen is left once the slot is written and it polls again.
  void SlotScreen(int32_t code, bool& saved) {
    if (code == kCodeSaveScreen && (!plan_.save || saved)) {
      Key(engine::VK_ESCAPE);
      return;
    }
    const int32_t asked = run_.confirmations.load();
    const engine::Rect& r = game::SaveScreenHitRects[plan_.slotRow];
    ScreenClick(code, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (code != kCodeSaveScreen) return;
    for (int i = 0; i < 15000 && run_.confirmations.load() == asked && run_.command.load() == code; ++i) Pause(2);
    saved = true;
    if (run_.confirmations.load() != asked && PassOver(code, game::ScreenPasses.load())) Key(engine::VK_ESCAPE);
  }

  void Run() {
    ProgressGuard guard(std::chrono::seconds(seconds_ * kRunSlowdown), std::chrono::steady_clock::now());
    int32_t handled = -1;  // the serial of the command last acted on
    size_t menu = 0;
    bool saved = false;
    auto since = std::chrono::steady_clock::now();
    while (!done_.load()) {
      if (timedOut_.load() || !guard.Step(run_.progress.load(), std::chrono::steady_clock::now())) {
        // A run that went wrong is ended rather than left hanging.
        timedOut_ = true;
        plat::headless::BoxScript(std::vector<int>(1000, plat::IDCANCEL));
        engine::SysQuitFlag = 1;
        plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
        Pause(50);
        continue;
      }
      Pause(3);
      const int32_t code = run_.command.load(), serial = run_.serial.load();
      const bool fresh = serial != handled;
      // A text that did not go on after its key gets another one.
      const bool stale = std::chrono::steady_clock::now() - since > std::chrono::milliseconds(400 * kRunSlowdown);
      if (code == kCodeMovieStart && fresh) {
        // The opening: once the movie shows its frames, a click skips it
        // (the player may take seconds to start in a sanitizer build on a
        // busy machine).
        uint64_t frames = 0;
        for (int i = 0; i < 15000 && frames == 0 && run_.command.load() == code; ++i) {
          plat::VideoInfo(engine::MovieWindow.load(), nullptr, nullptr, &frames);
          Pause(2);
        }
        run_.movieFrames = frames;
        Click(400, 300);
      } else if (code == kCodeMessageOut) {
        TextWaits(fresh);
        // Once per text, and again only when it did not go on: a key more
        // would reach the next command (and skip the opening movie).
        if (fresh || stale) Key(engine::VK_RETURN);
        Pause(20);
      } else if (code == kCodeSelectMenu && fresh) {
        // One click on the mode's button once the menu takes input.
        ++menu;
        const int32_t mode = menu - 1 < plan_.modes.size() ? plan_.modes[menu - 1] : kModeQuit;
        const engine::Rect& r = game::SelectHitTable[static_cast<size_t>(mode)];
        if (ScreenUp(code)) ScreenClick(code, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      } else if (code == kCodeChoiceSelect && fresh) {
        // The story's choice has two rows: one click on the planned one.
        if (ScreenUp(code)) ScreenClick(code, 409, game::ChoiceRowY(2, plan_.choiceRow) + 10);
      } else if ((code == kCodeSaveScreen || code == kCodeLoadScreen) && fresh) {
        if (ScreenUp(code)) SlotScreen(code, saved);
      } else {
        continue;
      }
      if (fresh || stale) since = std::chrono::steady_clock::now();
      if (fresh) handled = serial;
    }
  }

  DemoRun& run_;
  Plan plan_;
  const int seconds_;
  std::atomic<bool> done_{false}, timedOut_{false};
  std::thread thread_, speaker_;
};

// What one start leaves behind, undone.
inline void DemoPlayReset() {
  ProgramRunReset();
  TheRun = nullptr;
}

// One start of the program on the data set in `folder`, played by
// `player` into `run`; its exit code.
inline int32_t DemoPlay(const std::string& folder, DemoRun& run, DemoPlayer& player) {
  namespace hl = plat::headless;
  DemoPlayReset();
  plat::ClockManual(true, 100000);
  hl::BoxRecordsClear();
  hl::BoxScript({plat::IDYES});  // the quit is confirmed
  hl::AudioSinkSetDevices(1);
  hl::AudioSinkFailOpen(plat::AUDIO_OK);
  program::ProgramHeadlessAssemble(folder);
  hl::CanvasFramesKeep(2);
  hl::CanvasRecordsClear();
  TheRun = &run;
  DemoGameHook = game::GameCommandHook.load();
  game::GameCommandHook = DemoHookWrap;
  DemoScreenOriginal = game::ScreenServiceTable.load();
  if (DemoScreenOriginal) DemoScreenScripted = *DemoScreenOriginal;
  DemoScreenScripted.poll = DemoPollWrap;
  DemoScreenScripted.yesNoBox = DemoYesNoScripted;
  game::ScreenServiceTable = &DemoScreenScripted;
  player.Start();
  const int32_t code = program::ProgramRun("");
  player.Stop();
  EXPECT_FALSE(player.TimedOut());
  return code;
}

}  // namespace qztest
