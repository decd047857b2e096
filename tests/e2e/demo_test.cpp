// The demo data set played by the assembled program on the headless back end,
// from start-up to quit, twice: the first run skips the opening movie with a
// click, goes from the title's select menu into the story, where the two
// characters' faces blink and the speaker's mouth moves with the voice,
// saves at its save point, takes the first branch of the choice, answers
// the quiz right and quits from the title; the second run
// continues from that save through the load screen, finds the stage, the
// music, the message and the scenario position as they were at the save,
// takes the other branch and answers the quiz with one key. The files the
// runs leave in the settings folder are read back by qztool.
//
// The player is a thread that watches which scenario command is running (the
// game's command hook is wrapped) and presses the keys that command waits
// for, clicking once where a screen's rows are as soon as the screen takes
// its input (the screens' pass count grew); the quiz is answered from the
// quiz screen's poll seam on the scene thread, reading the shown question's
// answer from the question table; the save and load screens' confirmation is
// scripted yes, as the program's boxes are.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/movie.h"
#include "engine/restable.h"
#include "engine/sound.h"
#include "engine/sysstate.h"
#include "exec/command.h"
#include "exec/hooks.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/core/quizlist.h"
#include "game/frame/screenloop.h"
#include "game/screen/choice.h"
#include "game/screen/quiz.h"
#include "game/screen/savescreen.h"
#include "game/screen/selmenu.h"
#include "game/work/face.h"
#include "platform/audio_headless.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/video.h"
#include "platform/window.h"
#include "program.h"
#include "program_reset.h"
#include "scn/callback.h"
#include "scn/run.h"
#include "support/testutil.h"

#ifndef QZ_BUILD_DIR
#error "QZ_BUILD_DIR names the build folder that holds the demo data set"
#endif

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
constexpr int32_t kModeStory = 0, kModeContinue = 2, kModeQuit = 5;

// The story's characters: their faces (the pictures "FC001_01" and
// "FC002_01"; voices "KC..." and "KD...").
constexpr int32_t kFaceMina = 1, kFaceSouta = 2;

std::string DemoFolder() { return std::string(QZ_BUILD_DIR) + "/demo"; }
std::string Qztool() { return QZTOOL_PATH; }

// What one run saw, written by the command hook (scene thread) and the poll
// seam, read by the player thread and the test.
struct Seen {
  std::mutex lock;
  std::atomic<int32_t> command{0};  // the command running now (0: none)
  // The screens' passes when that command began: once they grow, the
  // screen it opened is up and reads its input.
  std::atomic<uint32_t> passesAtCommand{0};
  std::atomic<int32_t> serial{0};    // commands started so far
  std::vector<std::string> files;    // scenario files in the order they ran
  std::vector<int32_t> menuEntries;  // select-menu entries seen (serials)
  // At each SaveScreen command: the stage, the music, the position.
  struct Point {
    std::vector<uint8_t> stage;
    std::string bgm;
    bool bgmOn = false;
    std::string file;
    int32_t pc = -1;
  };
  std::vector<Point> savePoints;
  // The story's choice and the texts after it (scenario positions).
  int32_t choicePc = -1;
  std::vector<int32_t> textsAfterChoice;
  // The boot page as it waits for its click.
  std::vector<uint8_t> bootStage;
  std::atomic<bool> inBoot{false};
  std::atomic<int32_t> confirmations{0};  // questions of the save and load screens
  std::atomic<int32_t> voiceSeen{0};      // a voice was in the mixer during a message
  // The opening movie: MovieStart's result, and the frames drawn before the
  // click that skipped it.
  std::atomic<int32_t> movieResult{-1};
  std::atomic<uint64_t> movieFrames{0};
  // The story's texts so far; and while the first two wait, how often the
  // face worker presented Mina's eyes and Souta's mouth, and which frame of
  // the parts picture the stage then shows there (-1 none).
  std::atomic<int32_t> storyTexts{0};
  int32_t eyePresents = 0, mouthPresents = 0;
  int32_t eyeFrameShown = -2, mouthFrameShown = -2;
  // The frames' pixels (rows of 3-byte pixels) of the two faces' parts.
  std::vector<std::vector<uint8_t>> minaEyes, soutaMouths;
  // The quiz: answer every question right, or always "true".
  bool quizRight = true;
  int32_t quizAsked = 0, quizTrue = 0;
  std::string lastQuestion;
  int32_t lastAnswer = -1;
  std::vector<int32_t> results;  // word[0] after each QuizRun
};
Seen* TheSeen = nullptr;
scn::ScnCallbackProc GameHook = nullptr;

std::vector<uint8_t> LatestStage() {
  const auto frames = hl::CanvasFrames();
  return frames.empty() ? std::vector<uint8_t>{} : frames.back().bits;
}

int32_t HookWrap(intptr_t ctx, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // Requests come in while a command runs (from inside it): not a step.
  // So do the commands a screen runs through the hook itself.
  static int32_t depth = 0;
  if (scn::ScnIsRequest(code) || depth > 0) return GameHook(ctx, code, count, ops, regs);
  Seen& s = *TheSeen;
  {
    std::lock_guard g(s.lock);
    const std::string file = scn::ScnFileName() ? scn::ScnFileName() : "";
    if (s.files.empty() || s.files.back() != file) s.files.push_back(file);
    const int32_t pc = scn::ScnGetLastPc();
    if (file.find("STORY") != std::string::npos) {
      if (code == kCodeChoiceSelect) s.choicePc = pc;
      if (code == kCodeMessageOut && s.choicePc >= 0) s.textsAfterChoice.push_back(pc);
    }
    s.inBoot = file.find("BOOT") != std::string::npos;
    if (file.find("STORY") != std::string::npos && code == kCodeMessageOut) ++s.storyTexts;
    if (code == kCodeSaveScreen) {
      Seen::Point p;
      p.stage = LatestStage();
      p.bgm = engine::CurrentBGMName;
      p.bgmOn = engine::CurrentBGM.load() != 0;
      p.file = file;
      p.pc = scn::ScnGetLastPc();
      s.savePoints.push_back(std::move(p));
    }
  }
  // QZ_DEMO_TRACE=1 prints each step, for a run that goes astray.
  if (std::getenv("QZ_DEMO_TRACE"))
    std::fprintf(stderr, "[%s %d] %d\n", scn::ScnFileName() ? scn::ScnFileName() : "", scn::ScnGetLastPc(), code);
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
  if (code == kCodeMovieStart) s.movieResult = regs[0];
  s.command = 0;
  return r;
}

// The answer of the question the quiz screen shows, from the question table;
// pressed at every poll until the screen takes it.
void QuizPoll(plat::Hwnd) {
  Seen& s = *TheSeen;
  const std::string shown = game::QuizTextBuffer;
  if (shown != s.lastQuestion) {
    s.lastQuestion = shown;
    s.lastAnswer = -1;
    for (int32_t i = 0; i < game::QuizTable.count && s.lastAnswer < 0; ++i) {
      uint8_t answer = 0;
      char text[game::kQuizTextSize] = {};
      if (!game::QuizQuestionGet(i, &answer, text, sizeof text)) continue;
      const std::string first(text, std::strcspn(text, "\n"));
      if (first.empty() || shown.find(first) == std::string::npos) continue;
      s.lastAnswer = answer == 1 ? 1 : 0;
      ++s.quizAsked;
      s.quizTrue += s.lastAnswer;
    }
  }
  if (s.lastAnswer < 0) return;
  const bool sayTrue = s.quizRight ? s.lastAnswer == 1 : true;
  engine::KeyDownRecord(sayTrue ? 'Z' : 'X', 1, false);
}
// The save and load screens' question, answered yes as the boxes are.
int32_t YesNoScripted(plat::Hwnd, const char*) {
  ++TheSeen->confirmations;
  return 1;
}
// The program's screen services with the quiz's answers pressed at every
// poll of the quiz screen (every screen polls through the seam) and the
// questions answered as above.
const game::ScreenServices* ScreenOriginal = nullptr;
void QuizPollWrap(plat::Hwnd wnd) {
  if (ScreenOriginal && ScreenOriginal->poll) ScreenOriginal->poll(wnd);
  if (TheSeen->command == kCodeQuizRun) QuizPoll(wnd);
}
game::ScreenServices ScreenScripted{};

// The stage rectangle of a face's eye or mouth cell while its sprite stands
// (the sprite's place plus the cell's place in its file); false while the
// face is not animated.
bool FaceCell(int32_t face, bool mouth, plat::CanvasRect* out) {
  plat::Mutex* m = game::FaceSlotMutex.load();
  if (!m || plat::MutexWait(m, 100) != plat::WAIT_OBJECT_0) return false;
  bool found = false;
  for (const game::FaceAnimSlot& s : game::FaceAnimSlots) {
    if (!(s.flags & game::FAS_INUSE) || s.face != face) continue;
    if (const engine::SprtSlot* ss = engine::SprtSlotGet(s.sprite)) {
      const int32_t x = ss->node.rect.left + (mouth ? s.data.mouthX : s.data.eyeX);
      const int32_t y = ss->node.rect.top + (mouth ? s.data.mouthY : s.data.eyeY);
      const int32_t* r = mouth ? s.data.mouth[0] : s.data.eye[0];
      *out = {x, y, x + r[2] - r[0], y + r[3] - r[1]};
      found = true;
    }
  }
  plat::MutexRelease(m);
  return found;
}

// Presentations of exactly that rectangle: only the face worker presents a
// face's cell on its own.
int32_t PresentsOf(const plat::CanvasRect& r) {
  int32_t n = 0;
  for (const auto& p : hl::CanvasPresents()) n += p.rect == r;
  return n;
}

// The pixels of a rectangle of rows of 3-byte pixels, w wide.
std::vector<uint8_t> Crop(const std::vector<uint8_t>& rows, int32_t w, const plat::CanvasRect& r) {
  std::vector<uint8_t> out;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const size_t at = (static_cast<size_t>(y) * w + r.left) * 3;
    if (at + static_cast<size_t>(r.right - r.left) * 3 > rows.size()) return {};
    out.insert(out.end(), rows.begin() + at, rows.begin() + at + (r.right - r.left) * 3);
  }
  return out;
}

// Which of the frames the stage shows in the cell (-1 none).
int32_t FrameShown(const plat::CanvasRect& cell, const std::vector<std::vector<uint8_t>>& frames) {
  const std::vector<uint8_t> now = Crop(LatestStage(), 800, cell);
  for (size_t k = 0; k < frames.size(); ++k)
    if (!now.empty() && now == frames[k]) return static_cast<int32_t>(k);
  return -1;
}

// The player: keys for whatever the running command waits for.
struct Plan {
  std::vector<int32_t> modes;  // select-menu modes, one per menu entry
  int32_t choiceRow = 0;
  bool save = false;        // save to the first slot at the save point, or go on
  int32_t slotRow = 0;      // the row of the save and load screens
  bool watchFaces = false;  // watch the faces at the story's first two texts
};

class Player {
 public:
  Player(Seen& seen, Plan plan) : seen_(seen), plan_(std::move(plan)) {
    thread_ = std::thread([this] { Run(); });
    speaker_ = std::thread([this] {
      while (!done_.load()) {
        std::vector<uint8_t> b;
        if (hl::AudioSinkPlay(&b, 50)) {
          // The sink also keeps all it played, which nothing here reads: a
          // sink without a clock plays gigabytes in one run.
          hl::AudioSinkTakePlayed();
          for (size_t i = 0; i + 1 < b.size(); i += 2)
            if (b[i] | b[i + 1]) {
              ++loudFrames_;
              break;
            }
          // A voice counted while a text is out is seen here too: the
          // speaker is what plays it out, so no voice ends unseen.
          if (seen_.command.load() == kCodeMessageOut && engine::VoiceCount.load() > 0) seen_.voiceSeen = 1;
          if (Pacing()) Pause(10);
          // The sink keeps everything played until it is taken: over a long
          // (sanitizer) run that grows past the machine's memory.
          hl::AudioSinkTakePlayed();
        }
      }
    });
  }
  ~Player() { Stop(); }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (speaker_.joinable()) speaker_.join();
  }
  int32_t LoudBuffers() const { return loudFrames_.load(); }
  bool TimedOut() const { return timedOut_.load(); }

 private:
  static void Key(int vk) {
    plat::PostMainMessage(plat::WM_KEYDOWN, vk, 1);
    plat::PostMainMessage(plat::WM_KEYUP, vk, 1 | intptr_t{3} << 30);
  }
  // A move to the point of the stage, then a press and a release there.
  static void Click(int32_t x, int32_t y) {
    const intptr_t at = (intptr_t{y} << 16) | x;
    plat::PostMainMessage(plat::WM_MOUSEMOVE, 0, at);
    Pause(30);
    plat::PostMainMessage(plat::WM_MOUSEMOVE, 0, at);
    Pause(30);
    plat::PostMainMessage(plat::WM_LBUTTONDOWN, 1, at);
    plat::PostMainMessage(plat::WM_LBUTTONUP, 0, at);
  }
  static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Waits (at most 30 s) while the command `code` runs until a whole pass of
  // its screen began and ended after the screens' pass count stood at
  // `from`: two more passes counted, as each counts where it starts. A pass
  // that moves the hot control clears the keys and the click that came
  // before its end. False when the command ended first or the wait ran out.
  bool PassOver(int32_t code, uint32_t from) const {
    for (int i = 0; i < 15000; ++i) {
      if (game::ScreenPasses.load() - from >= 2) return true;
      if (seen_.command.load() != code || done_.load()) return false;
      Pause(2);
    }
    return false;
  }
  // The screen the running command opened is up: its first pass is over.
  bool ScreenUp(int32_t code) const { return PassOver(code, seen_.passesAtCommand.load()); }
  // One click on the running command's screen as a player makes it: the
  // pointer moved to the point, and once a whole pass of the screen has seen
  // it there (the stage shows the window unscrolled), a press and a release.
  void ScreenClick(int32_t code, int32_t x, int32_t y) const {
    const intptr_t at = (intptr_t{y} << 16) | x;
    plat::PostMainMessage(plat::WM_MOUSEMOVE, 0, at);
    for (int i = 0; i < 15000 && (engine::MouseStageX != x || engine::MouseStageY != y); ++i) Pause(2);
    if (!PassOver(code, game::ScreenPasses.load())) return;
    plat::PostMainMessage(plat::WM_LBUTTONDOWN, 1, at);
    plat::PostMainMessage(plat::WM_LBUTTONUP, 0, at);
  }

  // While a story text waits (and its voice plays): the face's eyes until
  // they were presented for one whole blink (four frames), or its mouth
  // until it moved, for at most 5 s; then what the stage shows there.
  void WatchFace(int32_t face, bool mouth) {
    plat::CanvasRect cell{};
    int32_t n = 0;
    for (int i = 0; i < 1000 && n < (mouth ? 1 : 4); ++i) {
      if (FaceCell(face, mouth, &cell)) n = PresentsOf(cell);
      Pause(5);
    }
    std::lock_guard g(seen_.lock);
    (mouth ? seen_.mouthPresents : seen_.eyePresents) = n;
    (mouth ? seen_.mouthFrameShown : seen_.eyeFrameShown) =
        FrameShown(cell, mouth ? seen_.soutaMouths : seen_.minaEyes);
    if (mouth) facesWatched_ = true;
  }
  // While the faces are watched the speaker plays no faster than about ten
  // buffers in 0.1 s: the sink has no clock of its own and would play a
  // voice out in a few milliseconds, too fast for the face worker to see it
  // on a busy machine.
  // So does it while a text is out before a voice has been seen, so the
  // voice lasts long enough to be seen in the mixer.
  bool Pacing() const {
    const int32_t text = seen_.storyTexts.load();
    if (seen_.command.load() == kCodeMessageOut && !seen_.voiceSeen.load()) return true;
    return plan_.watchFaces && !facesWatched_.load() && text >= 1 && text <= 2;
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
    const int32_t asked = seen_.confirmations.load();
    const engine::Rect& r = game::SaveScreenHitRects[plan_.slotRow];
    ScreenClick(code, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (code != kCodeSaveScreen) return;
    for (int i = 0; i < 15000 && seen_.confirmations.load() == asked && seen_.command.load() == code; ++i) Pause(2);
    saved = true;
    if (seen_.confirmations.load() != asked && PassOver(code, game::ScreenPasses.load())) Key(engine::VK_ESCAPE);
  }

  void Run() {
    const auto start = std::chrono::steady_clock::now();
    int32_t handled = -1;  // the serial of the command last acted on
    size_t menu = 0;
    bool saved = false;
    auto since = std::chrono::steady_clock::now();
    while (!done_.load()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120 * qztest::kRunSlowdown)) {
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
      // A text that did not go on after its key gets another one.
      const bool stale =
          std::chrono::steady_clock::now() - since > std::chrono::milliseconds(400 * qztest::kRunSlowdown);
      if (code == kCodeMovieStart && fresh) {
        // The opening: once the movie shows its frames, a click skips it
        // (the player may take seconds to start in a sanitizer build on a
        // busy machine).
        uint64_t frames = 0;
        for (int i = 0; i < 15000 && frames == 0 && seen_.command.load() == code; ++i) {
          plat::VideoInfo(engine::MovieWindow.load(), nullptr, nullptr, &frames);
          Pause(2);
        }
        seen_.movieFrames = frames;
        Click(400, 300);
      } else if (code == kCodeMessageOut) {
        // A voiced text: its voice is in the mixer while the text waits.
        for (int i = 0; fresh && i < 100 && !seen_.voiceSeen.load(); ++i) {
          if (engine::VoiceCount.load() > 0) seen_.voiceSeen = 1;
          Pause(1);
        }
        if (fresh && plan_.watchFaces && seen_.storyTexts.load() == 1) WatchFace(kFaceMina, false);
        if (fresh && plan_.watchFaces && seen_.storyTexts.load() == 2) WatchFace(kFaceSouta, true);
        if (fresh && seen_.inBoot.load()) {
          // The boot page once it waits for its click.
          Pause(300);
          std::lock_guard g(seen_.lock);
          if (seen_.bootStage.empty()) seen_.bootStage = LatestStage();
        }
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

  Seen& seen_;
  Plan plan_;
  std::atomic<bool> done_{false}, timedOut_{false}, facesWatched_{false};
  std::atomic<int32_t> loudFrames_{0};
  std::thread thread_, speaker_;
};

using qztest::SettingsFiles;

struct ToolRun {
  int status;
  std::string out;
};
ToolRun Tool(const std::string& args) {
  ToolRun r{-1, {}};
  FILE* p = popen((Qztool() + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

// A 24-bit bottom-up Windows bitmap as the canvas keeps its frames (rows top
// down, 3 bytes a pixel in the same order); empty when it is not one.
std::vector<uint8_t> BmpRows(const std::vector<uint8_t>& f, int32_t& w, int32_t& h) {
  auto u32 = [&f](size_t o) { return static_cast<uint32_t>(f[o] | f[o + 1] << 8 | f[o + 2] << 16 | f[o + 3] << 24); };
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M' || (f[28] | f[29] << 8) != 24) return {};
  const uint32_t bits = u32(10);
  w = static_cast<int32_t>(u32(18));
  h = static_cast<int32_t>(u32(22));
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  if (w <= 0 || h <= 0 || bits + stride * static_cast<size_t>(h) > f.size()) return {};
  std::vector<uint8_t> out;
  for (int32_t y = h - 1; y >= 0; --y) {
    const uint8_t* row = f.data() + bits + stride * static_cast<size_t>(y);
    out.insert(out.end(), row, row + static_cast<size_t>(w) * 3);
  }
  return out;
}

// The share of equal pixels of two stages.
double Same(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.empty() || a.size() != b.size()) return 0;
  size_t same = 0;
  for (size_t i = 0; i + 2 < a.size(); i += 3) same += a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2];
  return static_cast<double>(same) / static_cast<double>(a.size() / 3);
}

// A face as the demo's graphics archive holds it: its animation file read by
// the game's own reader, and the face and parts pictures as rows.
struct FaceFiles {
  bool parsed = false;
  game::FaceAnimData data{};
  std::vector<uint8_t> face, parts;
  int32_t faceW = 0, faceH = 0, partsW = 0, partsH = 0;
};
FaceFiles FaceRead(const std::string& name) {
  qztest::TempDir tmp;
  FaceFiles f;
  const std::string arc = DemoFolder() + "/DATA/CORALQ01.MEP";
  auto get = [&](const std::string& entry, const std::string& out) {
    return Tool("arc extract " + arc + " '\\" + entry + "' " + tmp.File(out)).status == 0;
  };
  if (!get(name + ".QAB", "f.qab") || !get(name + ".BMP", "f.bmp") || !get(name + "_F.BMP", "p.bmp")) return f;
  const std::vector<uint8_t> qab = qztest::ReadFile(tmp.File("f.qab"));
  f.parsed = qab.size() == game::kFaceFileSize && game::FaceAnimParse(qab.data(), qab.size(), &f.data) == 1;
  f.face = BmpRows(qztest::ReadFile(tmp.File("f.bmp")), f.faceW, f.faceH);
  f.parts = BmpRows(qztest::ReadFile(tmp.File("p.bmp")), f.partsW, f.partsH);
  return f;
}
// The three eye or mouth frames of the parts picture.
std::vector<std::vector<uint8_t>> PartFrames(const FaceFiles& f, bool mouth) {
  std::vector<std::vector<uint8_t>> out;
  for (int32_t k = 0; k < game::kFaceFrameCount; ++k) {
    const int32_t* r = mouth ? f.data.mouth[k] : f.data.eye[k];
    out.push_back(Crop(f.parts, f.partsW, {r[0], r[1], r[2], r[3]}));
  }
  return out;
}

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(DemoFolder() + "/DATA/CORALQ00.MEP")) << "the demo target makes " << DemoFolder();
    qztest::SettingsFilesRemove();
  }
  void TearDown() override { Reset(); }

  static void Reset() {
    qztest::ProgramRunReset();
    TheSeen = nullptr;
  }

  // One start of the program on the demo; its exit code.
  int32_t Play(Seen& seen, const Plan& plan) {
    Reset();
    plat::ClockManual(true, 100000);
    hl::BoxRecordsClear();
    hl::BoxScript({plat::IDYES});  // the quit is confirmed
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(plat::AUDIO_OK);
    program::ProgramHeadlessAssemble(DemoFolder());
    hl::CanvasFramesKeep(2);
    hl::CanvasRecordsClear();
    TheSeen = &seen;
    GameHook = game::GameCommandHook.load();
    game::GameCommandHook = HookWrap;
    ScreenOriginal = game::ScreenServiceTable.load();
    if (ScreenOriginal) ScreenScripted = *ScreenOriginal;
    ScreenScripted.poll = QuizPollWrap;
    ScreenScripted.yesNoBox = YesNoScripted;
    game::ScreenServiceTable = &ScreenScripted;
    Player player(seen, plan);
    const int32_t code = program::ProgramRun("");
    player.Stop();
    EXPECT_FALSE(player.TimedOut());
    loud_ = player.LoudBuffers();
    return code;
  }
  int32_t loud_ = 0;
};

bool Contains(const std::vector<std::string>& files, const char* name) {
  return std::any_of(files.begin(), files.end(),
                     [name](const std::string& f) { return f.find(name) != std::string::npos; });
}

// Every face picture of the demo (the story's bodies and the select menu's
// characters) has its animation file and parts picture: frame 0 of the eyes
// and of the mouth is the face as drawn, the other frames differ from it,
// every frame lies inside the parts picture and every cell inside the face.
// The story's voices start with the speaker codes of its faces.
TEST_F(DemoTest, EveryFacePictureHasItsAnimationFileAndParts) {
  const std::vector<std::string> faces = {"FC001_01",    "FC002_01",    "fc001_00_00", "fc002_00_00",
                                          "fc051_00_00", "fc006_00_00", "fc052_00_00", "fc007_00_00"};
  for (const std::string& name : faces) {
    SCOPED_TRACE(name);
    EXPECT_NE(game::FaceNameLookup(name.c_str(), game::FaceNameTable.data()), game::FACE_NONE);
    const FaceFiles f = FaceRead(name);
    ASSERT_TRUE(f.parsed);
    ASSERT_FALSE(f.face.empty());
    ASSERT_FALSE(f.parts.empty());
    for (bool mouth : {false, true}) {
      SCOPED_TRACE(mouth ? "mouth" : "eyes");
      const int32_t x = mouth ? f.data.mouthX : f.data.eyeX, y = mouth ? f.data.mouthY : f.data.eyeY;
      const std::vector<std::vector<uint8_t>> frames = PartFrames(f, mouth);
      for (int32_t k = 0; k < game::kFaceFrameCount; ++k) {
        const int32_t* r = mouth ? f.data.mouth[k] : f.data.eye[k];
        EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[0] < r[2] && r[1] < r[3] && r[2] <= f.partsW && r[3] <= f.partsH);
        EXPECT_FALSE(frames[k].empty());
      }
      const int32_t* r0 = mouth ? f.data.mouth[0] : f.data.eye[0];
      const std::vector<uint8_t> cell = Crop(f.face, f.faceW, {x, y, x + r0[2] - r0[0], y + r0[3] - r0[1]});
      ASSERT_FALSE(cell.empty());
      EXPECT_EQ(cell, frames[0]);
      EXPECT_NE(frames[1], frames[0]);
      EXPECT_NE(frames[2], frames[0]);
      EXPECT_NE(frames[2], frames[1]);
    }
  }
  const ToolRun voices = Tool("arc list " + DemoFolder() + "/DATA/CORALQ03.MEP");
  ASSERT_EQ(voices.status, 0) << voices.out;
  for (const char* v : {"\\KC00002.WAV", "\\KD00003.WAV", "\\KC00004.WAV"})
    EXPECT_NE(voices.out.find(v), std::string::npos) << v;
  EXPECT_EQ(game::FaceNameLookup("KC00002", game::SpeakerNameTable.data()), kFaceMina);
  EXPECT_EQ(game::FaceNameLookup("KD00003", game::SpeakerNameTable.data()), kFaceSouta);
  EXPECT_EQ(game::FaceNameLookup("FC001_01", game::FaceNameTable.data()), kFaceMina);
  EXPECT_EQ(game::FaceNameLookup("FC002_01", game::FaceNameTable.data()), kFaceSouta);
}

TEST_F(DemoTest, PlaysTheStorySavesAndTheSecondStartContinuesFromTheSave) {
  // ---- first start: movie, story, save, first branch, quiz all right, quit ----
  Seen first;
  first.quizRight = true;
  {
    const FaceFiles mina = FaceRead("FC001_01"), souta = FaceRead("FC002_01");
    ASSERT_TRUE(mina.parsed && souta.parsed);
    first.minaEyes = PartFrames(mina, false);
    first.soutaMouths = PartFrames(souta, true);
  }
  ASSERT_EQ(Play(first, Plan{{kModeStory, kModeQuit}, 0, true, 0, true}), 0);
  // Only the quit question: every file the demo asks for is there.
  ASSERT_EQ(hl::BoxRecords().size(), 1u) << qztest::BoxesShown();
  EXPECT_EQ(game::GameFlow.load(), game::FLOW_QUIT);
  EXPECT_TRUE(Contains(first.files, "TITLE"));
  EXPECT_TRUE(Contains(first.files, "STORY"));
  EXPECT_TRUE(Contains(first.files, "QUIZ"));
  EXPECT_EQ(first.voiceSeen.load(), 1);
  EXPECT_GT(loud_, 0);
  // The opening movie, made by qztool demo when GStreamer's tools are there,
  // showed its frames until the click; without it the boot goes on at once.
  if (fs::exists(DemoFolder() + "/DATA/OPENING.AVI")) {
    EXPECT_EQ(first.movieResult.load(), 1);
    EXPECT_GT(first.movieFrames.load(), 0u);
  } else {
    EXPECT_EQ(first.movieResult.load(), 0);
  }
  // The faces came alive: Mina's eyes were redrawn for a whole blink while
  // her first text waited, Souta's mouth moved while his voice played, and
  // the stage shows frames of their parts pictures there.
  EXPECT_GE(first.eyePresents, 4);
  EXPECT_GE(first.mouthPresents, 1);
  EXPECT_GE(first.eyeFrameShown, 0);
  EXPECT_GE(first.mouthFrameShown, 0);
  ASSERT_EQ(first.savePoints.size(), 1u);
  EXPECT_EQ(first.confirmations.load(), 1);  // "データを保存しますか？"
  // The boot page shows the boot background above its text (the window run
  // finds the same in the real window).
  {
    qztest::TempDir tmp;
    const ToolRun extract =
        Tool("arc extract " + DemoFolder() + "/DATA/CORALQ01.MEP '\\BG0003.BMP' " + tmp.File("bg.bmp"));
    ASSERT_EQ(extract.status, 0) << extract.out;
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> bg = BmpRows(qztest::ReadFile(tmp.File("bg.bmp")), w, h);
    ASSERT_EQ(w, 800);
    ASSERT_EQ(h, 600);
    ASSERT_EQ(first.bootStage.size(), bg.size());
    const size_t above = static_cast<size_t>(440) * 800 * 3;
    EXPECT_TRUE(std::equal(bg.begin(), bg.begin() + above, first.bootStage.begin()));
    EXPECT_FALSE(std::equal(bg.begin() + above, bg.end(), first.bootStage.begin() + above));  // the text
    // The style-0 frame around the text surface (100, 460) 600 x 104: its
    // top edge above the text and its left edge beside it cover the
    // background.
    const auto covered = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
      int32_t n = 0, all = 0;
      for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x, ++all) {
          const size_t i = (static_cast<size_t>(y) * 800 + static_cast<size_t>(x)) * 3;
          n += !std::equal(bg.begin() + i, bg.begin() + i + 3, first.bootStage.begin() + i);
        }
      return static_cast<double>(n) / all;
    };
    EXPECT_GT(covered(100, 446, 700, 458), 0.9);
    EXPECT_GT(covered(86, 470, 98, 560), 0.9);
  }
  // The first branch goes straight to the quiz: no text after the choice.
  EXPECT_GE(first.choicePc, 0);
  EXPECT_TRUE(first.textsAfterChoice.empty());
  // Every question answered right: ten of ten.
  EXPECT_EQ(first.quizAsked, 10);
  ASSERT_EQ(first.results.size(), 1u);
  EXPECT_EQ(first.results[0], 10);

  // The files the run left, each read back by its tool.
  const auto files = SettingsFiles();
  auto find = [&](const std::string& name) {
    for (const fs::path& f : files)
      if (f.filename() == name) return f.string();
    return std::string();
  };
  const std::string env = find("COQZ.ENV"), sav = find("COQZ.SAV"), log = find("COQZ.LOG"), slot = find("COQZ00.SAV");
  ASSERT_FALSE(env.empty());
  ASSERT_FALSE(sav.empty());
  ASSERT_FALSE(log.empty());
  ASSERT_FALSE(slot.empty());
  // Each dump with a field it must show: the settings version, the checksum,
  // the story among the read texts' scenarios, the slot's number.
  const std::string storyHex = "5c5a445c53544f5259";  // \ZD\STORY
  const std::vector<std::pair<std::string, std::string>> dumps = {
      {"env dump " + env, "version 1"},
      {"sav dump " + sav, "sum "},
      {"log dump " + log, storyHex},
      {"slot dump --sav " + sav + " " + slot, "slotNumber 0"}};
  for (const auto& [args, field] : dumps) {
    const ToolRun r = Tool(args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
    EXPECT_NE(r.out.find(field), std::string::npos) << args << "\n" << r.out.substr(0, 2000);
  }

  // ---- second start: continue from the save, second branch, quiz with one key ----
  Seen second;
  second.quizRight = false;
  ASSERT_EQ(Play(second, Plan{{kModeContinue, kModeQuit}, 1, false, 0}), 0);
  EXPECT_FALSE(Contains(second.files, "STORY") && !Contains(second.files, "LOAD"));
  ASSERT_GE(second.savePoints.size(), 1u);
  const Seen::Point& at = first.savePoints[0];
  const Seen::Point& back = second.savePoints[0];
  EXPECT_EQ(back.file, at.file);
  EXPECT_EQ(back.pc, at.pc);
  EXPECT_EQ(back.bgm, at.bgm);
  EXPECT_FALSE(at.bgm.empty());
  EXPECT_GT(Same(at.stage, back.stage), 0.99);
  EXPECT_TRUE(at.bgmOn);
  EXPECT_TRUE(back.bgmOn);  // the music is playing again
  // The second branch talks on, with a voice, before the quiz.
  EXPECT_EQ(second.choicePc, first.choicePc);
  EXPECT_EQ(second.textsAfterChoice.size(), 1u);
  EXPECT_EQ(second.voiceSeen.load(), 1);
  // Always "true": right exactly where the answer was true.
  EXPECT_EQ(second.quizAsked, 10);
  ASSERT_EQ(second.results.size(), 1u);
  EXPECT_EQ(second.results[0], second.quizTrue);
}

// Skipping after a load: the story played once (its texts, its save point
// and its choice are then read) and saved, the second start continues from
// that save, and while the story's save screen and choice wait the engine
// is allowed to skip (the 飛 button is white), as it is over read text in a
// story begun from the title.
TEST_F(DemoTest, ALoadedGameMaySkipTextReadBefore) {
  Seen first;
  ASSERT_EQ(Play(first, Plan{{kModeStory, kModeQuit}, 0, true, 0}), 0);
  ASSERT_EQ(first.savePoints.size(), 1u);

  Seen second;
  second.quizRight = false;
  std::atomic<bool> stop{false};
  std::atomic<int32_t> storyWaits{0}, allowed{0};
  std::thread watch([&] {
    while (!stop.load()) {
      const int32_t code = second.command.load();
      if (code == kCodeSaveScreen || code == kCodeChoiceSelect) {
        storyWaits = 1;
        if (engine::SysSkipEnable.load() == 1) allowed = 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int32_t code = Play(second, Plan{{kModeContinue, kModeQuit}, 1, false, 0});
  stop = true;
  watch.join();
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(Contains(second.files, "LOAD"));
  ASSERT_GE(second.savePoints.size(), 1u);
  EXPECT_EQ(second.savePoints[0].pc, first.savePoints[0].pc);
  EXPECT_EQ(storyWaits.load(), 1);
  EXPECT_EQ(allowed.load(), 1) << "skipping stayed off after the load";
}

}  // namespace
