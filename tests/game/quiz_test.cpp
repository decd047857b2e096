#include "game/screen/quiz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/keys.h"
#include "engine/msg_fixture.h"
#include "engine/sound.h"
#include "engine/sound_fixture.h"
#include "engine/sprite.h"
#include "exec/exstate.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/core/quizlist.h"
#include "game/screenframe/buttons.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/pictures.h"
#include "game/screenframe/screenloop.h"
#include "platform/backend.h"
#include "platform/canvas.h"
#include "platform/canvas_headless.h"
#include "platform/text.h"
#include "scn/operand.h"
#include "scn/scn.h"
#include "screen_calls.h"
#include "stage800.h"
#include "support/canvas_read.h"

using namespace game;

namespace {

namespace hl = plat::headless;

// Colours of the test pictures (0x00RRGGBB); digit pictures have one colour
// per cell.
uint32_t Colour(int32_t picture) { return 0x404040u + static_cast<uint32_t>(picture % 97) * 0x010203u; }
uint32_t CellColour(int32_t picture, int32_t cell) { return 0x200000u * (picture % 4 + 1) + 0x1500u * cell + 0x11u; }

// The question file of a round: ten questions, Shift-JIS, CRLF, answers as
// given (1 true).
std::vector<uint8_t> QuestionFile(const std::vector<int>& answers) {
  std::string f;
  for (size_t i = 0; i < answers.size(); ++i) {
    f += std::to_string(i + 1) + "," + plat::Utf8ToSjis("第" + std::to_string(i + 1) + "問") + ",\"A, B\"," +
         plat::Utf8ToSjis("答えは？") + "," + std::to_string(answers[i]) + ",note\r\n";
  }
  return {f.begin(), f.end()};
}

// Stall: Z while the worker is held in its print, which it stays until the
// second verdict banner.
// ArrowMiss: ○ by Down, then Up (no answer above it), then Escape, a right
// click and Enter.
// StallEnd: as Stall, the worker held past the round's end.
// ZCancel: Z with Escape and a right click in the same pass; MouseCancel: a
// left and a right click together on the right answer.
enum class Act {
  Right,
  Wrong,
  None,
  TypingZ,
  Stall,
  StallEnd,
  Mouse,
  TabEnter,
  ArrowSpace,
  ArrowMiss,
  SkipTyping,
  ZCancel,
  MouseCancel,
  Quit,
  Abort
};

struct Round {
  std::vector<Act> acts;
  std::map<std::string, int> answerOf;  // first line of a question -> its answer
  int32_t question = -1;                // index into acts
  std::string lastText;
  int32_t polls = 0;  // of this question
  int32_t idlePolls = 0;
  std::vector<int> answers;                                               // in asked order
  std::vector<std::vector<int32_t>> questionCells, passCells, rateCells;  // at each question's first poll
  std::vector<int32_t> barWidths;                                         // question with Act::None
  std::vector<uint32_t> logAtBanner;      // quiz-window log entries when each verdict banner waits
  std::vector<int32_t> idleAtBanner;      // and the question's idle polls then
  int32_t typedWhileBusy = 0;             // TypingZ: the answer was given while the worker typed
  std::function<void()> framePoll;        // extra check at a poll
  plat::Mutex* held = nullptr;            // the quiz window's mutex, held by the test
  int32_t mixed = 0;                      // 1 when a sound effect reached the mixer's output, -1 silent
  std::vector<int32_t> selectedAfterKey;  // ArrowMiss: the answer shown selected

  // The stall: when the hold was taken, and the verdicts then.
  std::chrono::steady_clock::time_point heldSince;
  size_t soundsAtHold = 0;
  engine::ResID clicked = 0;  // the banner last clicked away during it
  // The thread the round runs on; a start banner came since the last pass.
  std::thread::id scene = std::this_thread::get_id();
  bool asking = false;
  // Each question's first pass, the hold and the verdict banners; why the
  // round was ended at once.
  std::vector<std::string> trace;
  std::string failure;
};
Round* round_ = nullptr;

const char* const kActNames[] = {"Right",      "Wrong",   "None",        "TypingZ",    "Stall",
                                 "StallEnd",   "Mouse",   "TabEnter",    "ArrowSpace", "ArrowMiss",
                                 "SkipTyping", "ZCancel", "MouseCancel", "Quit",       "Abort"};
static_assert(std::size(kActNames) == static_cast<size_t>(Act::Abort) + 1);
bool Stalls(Act a) { return a == Act::TypingZ || a == Act::Stall || a == Act::StallEnd; }
// The act of a question (by index), or none past the acts.
const char* ActName(const Round& r, int32_t q) {
  return q >= 0 && q < static_cast<int32_t>(r.acts.size()) ? kActNames[static_cast<int>(r.acts[q])] : "no act";
}

// The worker's print waits kMessageLockWait for the quiz window, then gives
// up: the hold is let go a second before, the stall lost.
constexpr int64_t kHoldMax = int64_t{engine::kMessageLockWait} - 1000;
// The quiz window's mutex is free at a start banner (the worker idles); a
// take that waits longer than this says something else holds it.
constexpr uint32_t kHoldTake = 5000;
// Passes one question may take: a time-out ends each within a few thousand.
constexpr int32_t kPollGuard = 20000;

int64_t HeldMs(const Round& r) {
  using namespace std::chrono;
  return r.held ? duration_cast<milliseconds>(steady_clock::now() - r.heldSince).count() : -1;
}
std::string HoldText(const Round& r) { return r.held ? "held for " + std::to_string(HeldMs(r)) + " ms" : "not held"; }
// While the hold lasts the test's clock runs on by itself, kClockPace times
// real time: the screen's waits (fades, moves, banners, sound waits) end in a
// few steps each however loaded the machine is, and the hold stays short of
// the worker's wait for the window, which runs on real time.
constexpr int64_t kClockPace = 20;
class ClockRun {
 public:
  void Start() {
    Stop();
    stop_ = false;
    thread_ = std::thread([this] {
      auto last = std::chrono::steady_clock::now();
      while (!stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto now = std::chrono::steady_clock::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        plat::ClockAdvance(static_cast<uint32_t>(std::max<int64_t>(ms, 1) * kClockPace));
        last = now;
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ~ClockRun() { Stop(); }

 private:
  std::atomic<bool> stop_{true};
  std::thread thread_;
};
ClockRun& HoldClock() {
  static ClockRun c;
  return c;
}

// On the round's thread, which owns the hold.
void HoldTake(Round& r, plat::Mutex* m) {
  r.held = m;
  r.heldSince = std::chrono::steady_clock::now();
  HoldClock().Start();
}
void HoldRelease(Round& r, const std::string& when) {
  if (!r.held) return;
  HoldClock().Stop();
  r.trace.push_back("hold released " + when + " after " + std::to_string(HeldMs(r)) + " ms");
  plat::MutexRelease(std::exchange(r.held, nullptr));
}
// Ends the round at once; the first reason is the one reported.
void RoundFail(Round& r, const std::string& why) {
  r.trace.push_back("round ended: " + why);
  if (r.failure.empty()) r.failure = why;
  HoldRelease(r, "at the end");
  engine::SysAbortFlag = 1;
}
// A hold about to outlast the worker's wait for the window ends the round.
void HoldCheck(Round& r) {
  if (r.held && HeldMs(r) >= kHoldMax)
    RoundFail(r, "the hold lasted " + std::to_string(HeldMs(r)) + " ms, near the worker's " +
                     std::to_string(engine::kMessageLockWait) + " ms wait for the window: the stall could not be kept");
}
std::string TraceText(const Round& r) {
  std::string t = "round trace:";
  for (const std::string& line : r.trace) t += "\n  " + line;
  return t;
}

std::vector<std::string>& Sounds() {
  static std::vector<std::string> v;
  return v;
}
// The sound effects played by name (the name hook is asked for each).
std::vector<std::string>& NamedSounds() {
  static std::vector<std::string> v;
  return v;
}
uint32_t SoundRecord(plat::Hwnd, engine::SoundNameInfo* info) {
  if (info->type != engine::SOUND_SE) return 1;
  Sounds().push_back(info->name);
  NamedSounds().push_back(info->name);
  return 1;
}
// A prepared sound effect plays without the name hook: each play is noted
// when the sound mutex is asked for after its channel went into the mixer's
// play list (a play again first takes it out, and the mutex is asked for in
// between).
std::map<engine::ResID, bool>& PreparedPlaying() {
  static std::map<engine::ResID, bool> m;
  return m;
}
void PreparedNote() {
  for (engine::SoundChannel& c : engine::SoundTable) {
    const engine::ResID id = c.id.load();
    const uint32_t flags = c.flags.load();
    if (!id || c.type.load() != engine::SOUND_SE || !(flags & engine::SNDF_RESIDENT)) continue;
    snd::MixChannelState st;
    const bool playing =
        (flags & engine::SNDF_PLAYING) && snd::MixChannelStateGet(&c.mix, &st) == 1 && (st.flags & snd::MIXCH_LISTED);
    bool& was = PreparedPlaying()[id];
    if (playing && !was) Sounds().push_back(c.name);
    was = playing;
  }
}
// The fixture's mixer posts no end reports, so a sound effect plays on until
// a wait for it runs out. The speaker plays each one to its end and hands the
// engine the report the window procedure would: false after kPlayOut ms.
constexpr int64_t kPlayOut = 5000;
bool SoundsPlayOut() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPlayOut);
  for (;;) {
    bool playing = false;
    for (engine::SoundChannel& c : engine::SoundTable) {
      if (c.type.load() != engine::SOUND_SE || !(c.flags.load() & engine::SNDF_PLAYING)) continue;
      snd::MixChannelState st;
      if (snd::MixChannelStateGet(&c.mix, &st) == 1 && (st.flags & snd::MIXCH_LISTED))
        playing = true;
      else
        engine::SoundNotice(0, snd::SYSMSG_SOUND_END, 0, &c.mix);
    }
    if (!playing) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    hl::AudioSinkPlay(nullptr, 20);
  }
}
plat::Mutex* NotingSoundMutex() {
  PreparedNote();
  return soundtest::TestSoundMutex();
}

class QuizTest : public enginetest::GlyphTest {
 protected:
  void SetUp() override {
    GlyphTest::SetUp();
    gametest::Stage800(stage_, heads_, base_);
    ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
    PutSolid("ZD/ZD1000", gametest::kStageW, gametest::kStageH, Colour(1000));
    for (int n : {1001, 1002}) PutSolid("ZD/ZD" + std::to_string(n), 170, 120, Colour(n));
    for (int n : {1010, 1011}) PutSolid("ZD/ZD" + std::to_string(n), 97, 97, Colour(n));
    for (int n : {1020, 1021}) PutSolid("ZD/ZD" + std::to_string(n), 311, 31, Colour(n));
    PutSolid("ZD/ZD1022", 303, 23, Colour(1022));
    for (int n = 1090; n <= 1094; ++n) PutSolid("ZD/ZD" + std::to_string(n), 800, 100, Colour(n));
    for (int n : {1, 91})
      PutSolid("ZD/ZD" + std::to_string(n).insert(0, 4 - std::to_string(n).size(), '0'), 60, 30, Colour(n));
    Cells(1030, 21, 25, kQuizDigitCells);
    Cells(1031, 31, 26, 5);
    Cells(1032, 15, 19, kQuizDigitCells);
    Cells(1033, 29, 37, kQuizDigitCells);

    // The mixer on the headless sink; the sound effects as loose files.
    plat::MainThreadSet();
    plat::WindowProcSet(soundtest::SoundProc, nullptr);
    soundtest::TestSoundMutex() = plat::MutexCreate();
    engine::SoundMutexHook = NotingSoundMutex;
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(plat::AUDIO_OK);
    ASSERT_TRUE(plat::FolderCreate("Q:\\SE"));
    engine::SysFolders.seLooseFolder = "Q:\\SE";
    engine::SoundTableInit();
    for (const char* n : {"SE_A04", "SE_A05", "SE_A06", "SE_A07"})
      ASSERT_TRUE(qztest::WriteFile(dir_.File(std::string("SE/") + n + ".WAV"),
                                    soundtest::Riff(soundtest::Fmt(1, 2, 44100, 16), soundtest::Samples(44100, 500))));
    plat::WAVEFORMATEX f;
    snd::WaveMakePcmFormat(&f, 44100, 16, 1);
    ASSERT_EQ(snd::MixOpen(0, snd::MIX_DEFAULT_DEVICE, &f, plat::kWaveFormatExSize), 1);
    Sounds().clear();
    NamedSounds().clear();
    PreparedPlaying().clear();
    gametest::ScreenCallsTo() = &calls_;
    engine::SoundNameHook = SoundRecord;

    MessageFont = f8_;
    RubyFont = nullptr;
    exec::ExSessionReset();
    engine::InputStateReset();
    QuizTableReset();
    plat::RandSeed(7);
    ASSERT_EQ(QuizTextStart(0), 1);
    ScreenServiceTable = &kServices;
    engine::NotifyHook = Notify;
    round_ = &round;
    Table() = &table_;
  }
  void TearDown() override {
    engine::NotifyHook = nullptr;
    GameHooksReset();
    if (!HasFatalFailure()) {
      EXPECT_EQ(round.failure, "") << TraceText(round);
    }
    HoldRelease(round, "at the tear-down");
    // A print that gave up on the window waits for its box on this, the main,
    // thread.
    for (int i = 0; i < 600 && QuizTextBusy() && !QuizTextFinish(50); ++i) plat::MainPump();
    EXPECT_EQ(QuizTextStop(5000), 1);
    EXPECT_EQ(QuizTextThreadGet(), nullptr);
    EXPECT_EQ(QuizTextFree(), 1);
    EXPECT_EQ(QuizTextEvent.load(), nullptr);
    QuizTableReset();
    MessageFont = nullptr;
    engine::SoundNameHook = nullptr;
    engine::SysRunFlagsReset();
    snd::MixClose();
    plat::MainPump();
    engine::SoundTableInit();
    engine::SoundMutexHook = nullptr;
    plat::MutexDestroy(soundtest::TestSoundMutex());
    soundtest::TestSoundMutex() = nullptr;
    hl::KeyAsyncSet(engine::VK_CONTROL, false);
    round_ = nullptr;
    gametest::ScreenCallsTo() = nullptr;
    GlyphTest::TearDown();
  }

  // A digit picture: cells stacked vertically, each in its own colour.
  void Cells(int32_t n, int32_t w, int32_t h, int32_t cells) {
    Put("ZD/ZD" + std::to_string(n) + ".BMP",
        enginetest::Bmp24(w, h * cells, [n, h](int32_t, int32_t y) { return CellColour(n, y / h); }));
  }
  void Load(const std::vector<int>& answers) {
    const std::vector<uint8_t> file = QuestionFile(answers);
    ASSERT_EQ(QuizCsvParse(0, file), 1);
    for (size_t i = 0; i < answers.size(); ++i)
      round.answerOf[plat::Utf8ToSjis("第" + std::to_string(i + 1) + "問")] = answers[i];
  }

  static engine::SprtSlot* OnlySprite(int32_t picture) {
    engine::SprtSlot* found = nullptr;
    for (auto& s : engine::SprtTable) {
      if (!s.manageID) continue;
      const engine::BitmapSlot* b = engine::BitmapSlotGet(s.bitmapID);
      if (b && std::string(GamePictureName(picture)) == b->name) found = &s;
    }
    return found;
  }
  engine::MessageWindow* QuizWindow() {
    for (auto& w : table_)
      if ((w.flags & engine::MWF_CREATED) && w.kind == MSGKIND_QUIZ) return &w;
    return nullptr;
  }

  static std::vector<engine::MessageWindow>*& Table() {
    static std::vector<engine::MessageWindow>* t = nullptr;
    return t;
  }
  static void Poll(plat::Hwnd);
  static uint32_t Notify(plat::Hwnd, uint32_t id, uint32_t code, intptr_t info);
  // The screen shows itself by its own moves: a freeze or a transition is
  // recorded (and not done).
  static int32_t Freeze(plat::Hwnd wnd) {
    gametest::FreezeRecorded(wnd);
    return 0;
  }
  static constexpr ScreenServices kServices = {
      .freeze = Freeze, .present = gametest::PresentRecorded, .sePlay = gametest::SePlayRecorded, .poll = Poll};
  // Freezes and transitions asked for.
  size_t Transitions() const { return static_cast<size_t>(calls_.freezes) + calls_.unfreezes.size(); }

  Round round;
  gametest::ScreenCalls calls_;  // the system sounds, freezes and transitions the screen asked for
};

// The text characters of the question that the window logs (line ends are
// not characters).
uint32_t CharsOf(const std::string& text) {
  uint32_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == '\n') continue;
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ++i;
    ++n;
  }
  return n;
}

// The answer whose selection picture is shown: 0 ○, 1 ×, -1 none (2 both).
int32_t SelectionShown() {
  int32_t shown = -1;
  for (int32_t i = 0; i < 2; ++i)
    for (auto& sp : engine::SprtTable)
      if (sp.manageID) {
        const engine::BitmapSlot* b = engine::BitmapSlotGet(sp.bitmapID);
        if (b && std::string(GamePictureName(1010 + i)) == b->name && engine::SprtIsShown(sp.id))
          shown = shown < 0 ? i : 2;
      }
  return shown;
}

// The cells shown by the sprites of a digit picture, left to right.
std::vector<int32_t> CellsOf(int32_t picture, int32_t cellH) {
  std::vector<std::pair<int32_t, int32_t>> v;
  for (auto& s : engine::SprtTable) {
    if (!s.manageID) continue;
    const engine::BitmapSlot* b = engine::BitmapSlotGet(s.bitmapID);
    if (b && std::string(GamePictureName(picture)) == b->name && engine::SprtIsShown(s.id))
      v.push_back({s.node.rect.left, s.node.masked.srcY / cellH});
  }
  std::sort(v.begin(), v.end());
  std::vector<int32_t> out;
  for (auto& p : v) out.push_back(p.second);
  return out;
}

// The question number the screen shows.
std::string DigitsShown() {
  std::string digits;
  for (int32_t c : CellsOf(1030, 25)) digits += c == kQuizBlankCell ? " " : std::to_string(c);
  return digits;
}

std::string FirstLine() {
  const std::string b = QuizText.quizTextBuffer;
  const size_t at = b.find(']') + 1;
  return b.substr(at, b.find('\n') - at);
}

// A question's first pass: what it found, and whether the stall holds. A
// stalled question starts with the worker held in its print; any other one
// starting while the hold lasts was let into the text the worker types.
void FirstPass(Round& r, bool busy) {
  const int32_t n = r.question + 1;
  r.trace.push_back("question " + std::to_string(n) + " (" + ActName(r, r.question) + ", shown as \"" + DigitsShown() +
                    "\"), first pass: worker " + (busy ? "busy" : "idle") + ", hold " + HoldText(r));
  const bool stall = r.question < static_cast<int32_t>(r.acts.size()) && Stalls(r.acts[r.question]);
  if (stall && !r.held) {
    RoundFail(r, "question " + std::to_string(n) + " starts without the hold on the quiz window");
  } else if (stall && !busy) {
    RoundFail(r, "question " + std::to_string(n) + " finds the worker idle with the quiz window held (no print)");
  } else if (!stall && r.held) {
    // Held for less than the worker's wait (HoldCheck), the worker cannot
    // have given up its print.
    RoundFail(r, "question " + std::to_string(n) + " was let in after " + std::to_string(HeldMs(r)) +
                     " ms of the hold, the worker still held in the print of an earlier one");
  }
}

void QuizTest::Poll(plat::Hwnd) {
  Round& r = *round_;
  HoldCheck(r);
  const bool busy = QuizTextBusy() != 0;
  // A question starts at the first pass after its start banner (or, without
  // one, with its text).
  if (r.asking || r.lastText != QuizText.quizTextBuffer) {
    r.asking = false;
    r.lastText = QuizText.quizTextBuffer;
    ++r.question;
    r.polls = r.idlePolls = 0;
    r.answers.push_back(r.answerOf.count(FirstLine()) ? r.answerOf[FirstLine()] : -1);
    r.questionCells.push_back(CellsOf(1030, 25));
    r.passCells.push_back(CellsOf(1032, 19));
    r.rateCells.push_back(CellsOf(1033, 37));
    // The mouse leaves the answers between questions.
    engine::MouseStageX = -1;
    engine::MouseStageY = -1;
    FirstPass(r, busy);
  }
  ++r.polls;
  if (r.polls == kPollGuard)  // no round runs forever in a test
    RoundFail(r, "question " + std::to_string(r.question + 1) + " ran " + std::to_string(kPollGuard) +
                     " passes without an end, the worker " + (busy ? "busy" : "idle") + ", hold " + HoldText(r));
  if (!r.failure.empty()) return;
  if (r.question < 0 || r.question >= static_cast<int32_t>(r.acts.size())) return;
  if (!busy) ++r.idlePolls;
  const int answer = r.answers.back();
  auto key = [](int vk) { ASSERT_TRUE(engine::KeyDownRecord(vk, 1, false)); };
  switch (r.acts[r.question]) {
    case Act::Right:
    case Act::Wrong:
      if (r.idlePolls == 5) key(((answer == 1) == (r.acts[r.question] == Act::Right)) ? 'Z' : 'X');
      break;
    case Act::None:
      if (!busy) {
        const engine::SprtSlot* bar = OnlySprite(1022);
        r.barWidths.push_back(bar ? bar->node.rect.right - bar->node.rect.left : 0);
      }
      break;
    case Act::TypingZ:
    case Act::Stall:
    case Act::StallEnd:
      if (r.polls == 1) {
        r.typedWhileBusy = busy ? 1 : 0;
        key('Z');
        if (r.acts[r.question] == Act::TypingZ) HoldRelease(r, "once Z is down");
      }
      break;
    case Act::Mouse:
    case Act::MouseCancel: {
      const engine::Rect& a = QuizAnswerRects[answer == 1 ? 0 : 1];
      if (r.idlePolls == 3) {
        engine::MouseStageX = a.left + 5;
        engine::MouseStageY = a.top + 5;
      }
      if (r.idlePolls == 6) engine::ClickPut(engine::MOUSE_LEFT);
      if (r.idlePolls == 6 && r.acts[r.question] == Act::MouseCancel) engine::ClickPut(engine::MOUSE_RIGHT);
      break;
    }
    case Act::ZCancel:
      if (r.idlePolls == 5) {
        key('Z');
        key(engine::VK_ESCAPE);
        engine::ClickPut(engine::MOUSE_RIGHT);
      }
      break;
    case Act::TabEnter:
      if (r.idlePolls == 2) key(0x09);
      if (r.idlePolls == 4) key(engine::VK_RETURN);
      break;
    case Act::ArrowSpace:
      if (r.idlePolls == 2) key(engine::VK_DOWN);   // from none: the top answer, ○
      if (r.idlePolls == 3) key(engine::VK_RIGHT);  // the nearest to the right: ×
      if (r.idlePolls == 5) key(engine::VK_SPACE);
      break;
    case Act::ArrowMiss:
      if (r.idlePolls == 2) key(engine::VK_DOWN);
      if (r.idlePolls == 3) r.selectedAfterKey.push_back(SelectionShown());
      if (r.idlePolls == 4) key(engine::VK_UP);
      if (r.idlePolls == 5) {
        r.selectedAfterKey.push_back(SelectionShown());
        key(engine::VK_ESCAPE);
        engine::ClickPut(engine::MOUSE_RIGHT);
      }
      if (r.idlePolls == 7) key(engine::VK_RETURN);
      break;
    case Act::SkipTyping:
      if (r.polls == 1) {
        engine::CtrlSkipOption = 1;
        hl::KeyAsyncSet(engine::VK_CONTROL, true);
      }
      if (r.idlePolls == 1) hl::KeyAsyncSet(engine::VK_CONTROL, false);
      break;
    case Act::Quit:
      if (r.polls == 3) engine::SysQuitFlag = 1;
      break;
    case Act::Abort:
      if (r.polls == 3) engine::SysAbortFlag = 1;
      break;
  }
  if (r.framePoll) r.framePoll();
}

uint32_t QuizTest::Notify(plat::Hwnd, uint32_t, uint32_t code, intptr_t) {
  Round& r = *round_;
  // The round's own waits: the worker's text engine notifies from its thread.
  if (std::this_thread::get_id() != r.scene) return 0;
  PreparedNote();  // a verdict's sound has started when its banner waits
  HoldCheck(r);
  const bool starting = OnlySprite(kQuizBannerPicture) != nullptr;
  if (starting) r.asking = true;
  // Before a question that is answered while it types, the end of its start
  // banner holds the quiz window so that the worker cannot start typing
  // before the first poll.
  const size_t next = static_cast<size_t>(r.question + 1);
  if (!r.held && r.failure.empty() && starting && code == engine::NOTIFY_TIMEWAIT_END && next < r.acts.size() &&
      Stalls(r.acts[next])) {
    const std::string q = "question " + std::to_string(next + 1);
    engine::MessageWindow* quiz = nullptr;
    for (auto& w : *Table())
      if ((w.flags & engine::MWF_CREATED) && w.kind == MSGKIND_QUIZ) quiz = &w;
    if (!quiz) {
      RoundFail(r, "no quiz window to hold at the start banner of " + q);
    } else if (plat::MutexWait(quiz->mutex, kHoldTake) != plat::WAIT_OBJECT_0) {
      RoundFail(r, "the quiz window's mutex was not free within " + std::to_string(kHoldTake) +
                       " ms at the start banner of " + q);
    } else {
      HoldTake(r, quiz->mutex);
      r.soundsAtHold = Sounds().size();
      r.trace.push_back("hold taken at the start banner of " + q + ", worker " + (QuizTextBusy() ? "busy" : "idle"));
    }
  }
  // A stalled worker goes on at the banner of the question lost to it (the
  // second verdict since the hold); the text it reads is still its own.
  if (r.held && r.question >= 0 && r.question < static_cast<int32_t>(r.acts.size()) &&
      r.acts[r.question] == Act::Stall && Sounds().size() >= r.soundsAtHold + 2) {
    HoldRelease(r, "at the banner of the question lost to the stall");
    QuizWorkerWait = kQuizWorkerWaitStart;
    if (r.lastText != QuizText.quizTextBuffer)
      RoundFail(r, "the text the held worker reads was rewritten: " + r.lastText + " -> " + QuizText.quizTextBuffer);
  }
  // While the stall lasts its verdict banner goes at its first wait: the
  // speaker plays the sound out and the player clicks the banner away, so
  // the hold stays well short of the worker's wait.
  if (r.held && code == engine::NOTIFY_TIMEWAIT_TICK && r.question >= 0 &&
      r.question < static_cast<int32_t>(r.acts.size()) && r.acts[r.question] == Act::Stall) {
    for (int32_t b = BANNER_RIGHT; b <= BANNER_FAIL; ++b)
      if (const engine::SprtSlot* banner = OnlySprite(kQuizBannerPicture + b); banner && banner->id != r.clicked) {
        r.clicked = banner->id;
        if (!SoundsPlayOut()) {
          RoundFail(r, "the verdict sound still played after " + std::to_string(kPlayOut) + " ms of the speaker");
          break;
        }
        engine::ClickPut(engine::MOUSE_LEFT);
        r.trace.push_back("banner " + std::to_string(b) + " played out and clicked away, hold " + HoldText(r));
      }
  }
  // The first wait after a sound effect started is its banner's.
  if (Sounds().size() <= r.logAtBanner.size()) return 0;
  uint32_t n = 0;
  // The count is read under the window's mutex: a stalled worker may still
  // be printing into the log.
  for (auto& w : *Table()) {
    if (!(w.flags & engine::MWF_CREATED) || w.kind != MSGKIND_QUIZ) continue;
    if (w.mutex == r.held) {
      n = w.logCount;
    } else if (plat::MutexWait(w.mutex, 5000) == plat::WAIT_OBJECT_0) {
      n = w.logCount;
      plat::MutexRelease(w.mutex);
    }
  }
  r.logAtBanner.push_back(n);
  r.idleAtBanner.push_back(r.idlePolls);
  r.trace.push_back("banner of " + Sounds().back() + ": question digits \"" + DigitsShown() + "\", worker " +
                    (QuizTextBusy() ? "busy" : "idle") + ", hold " + HoldText(r));
  if (!r.mixed) {
    // What the mixer puts out while the sound effect plays.
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < snd::MIX_BUFFER_COUNT + 2u; ++i) hl::AudioSinkPlay(&bytes);
    plat::MainPump();
    const auto samples = soundtest::AsSamples(bytes);
    r.mixed = std::any_of(samples.begin(), samples.end(), [](int16_t v) { return v != 0; }) ? 1 : -1;
  }
  return 0;
}

}  // namespace

namespace {

// The verdict the round expects for an act on a question of that answer.
bool Right(Act a, int answer) {
  switch (a) {
    case Act::Right:
    case Act::Mouse:
    case Act::MouseCancel:
      return true;
    case Act::TypingZ:
    case Act::TabEnter:
    case Act::StallEnd:
    case Act::ZCancel:
      return answer == 1;  // ○
    case Act::ArrowSpace:
      return answer != 1;  // down then right: ×
    default:
      return false;
  }
}

std::vector<std::string> SoundsOf(const std::vector<Act>& acts, const std::vector<int>& answers, int pass,
                                  int* correct) {
  std::vector<std::string> v;
  *correct = 0;
  for (size_t i = 0; i < acts.size(); ++i) {
    const bool right = Right(acts[i], answers[i]);
    *correct += right;
    v.push_back(right ? "SE_A04" : "SE_A05");
  }
  v.push_back(*correct >= pass ? "SE_A06" : "SE_A07");
  return v;
}

TEST_F(QuizTest, AFullRoundOfTenQuestions) {
  Load({1, 0, 1, 1, 0, 1, 0, 1, 0, 1});
  round.acts = {Act::Right,    Act::Wrong,      Act::None,       Act::TypingZ, Act::Mouse,
                Act::TabEnter, Act::ArrowSpace, Act::SkipTyping, Act::Right,   Act::Right};
  int32_t correct = -1;
  EXPECT_EQ(QuizMain(0, 10, 7, &correct), 0);

  ASSERT_EQ(round.answers.size(), 10u);
  int expected = 0;
  EXPECT_EQ(Sounds(), SoundsOf(round.acts, round.answers, 7, &expected));
  EXPECT_EQ(correct, expected);
  // Every question was a different one.
  std::vector<int> seen;
  EXPECT_EQ(round.questionCells.size(), 10u);

  // Counters at each question's start: its number, the pass mark 70 %, the
  // rate so far (correct * 100 / asked).
  int soFar = 0;
  for (int i = 0; i < 10; ++i) {
    const int n = i + 1;
    EXPECT_EQ(round.questionCells[i], (std::vector<int32_t>{n >= 10 ? n / 10 : kQuizBlankCell, n % 10})) << i;
    EXPECT_EQ(round.passCells[i], (std::vector<int32_t>{kQuizBlankCell, 7, 0})) << i;
    const int rate = i == 0 ? 0 : soFar * 100 / i;
    const std::vector<int32_t> cells = {rate >= 100 ? 1 : kQuizBlankCell,
                                        rate >= 10 ? (rate / 10) % 10 : kQuizBlankCell, rate % 10};
    EXPECT_EQ(round.rateCells[i], cells) << i;
    soFar += Right(round.acts[i], round.answers[i]);
  }

  // The time bar ran down from full; the question timed out at 3000 ms.
  ASSERT_GE(round.barWidths.size(), 2u);
  EXPECT_EQ(round.barWidths.front(), kQuizBarWidth);
  EXPECT_TRUE(std::is_sorted(round.barWidths.rbegin(), round.barWidths.rend()));
  EXPECT_LE(round.barWidths.back(), 1);

  // Z during typing answered at once and the text was completed; so was the
  // text a skip could not cut short.
  EXPECT_EQ(round.typedWhileBusy, 1);
  ASSERT_GE(round.logAtBanner.size(), 10u);
  // Question 1 was typed to its end before it was answered.
  EXPECT_GE(round.logAtBanner[0],
            CharsOf(std::string(plat::Utf8ToSjis("第1問")) + "A, B" + plat::Utf8ToSjis("答えは？")));
  EXPECT_EQ(round.logAtBanner[3], round.logAtBanner[0]);
  EXPECT_EQ(round.logAtBanner[7], round.logAtBanner[0]);
  EXPECT_EQ(round.mixed, 1);

  // The screen is gone and the worker idles.
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(QuizWindow(), nullptr);
  EXPECT_EQ(QuizTextBusy(), 0);
  EXPECT_TRUE(hl::BoxRecords().empty());
  EXPECT_TRUE(calls_.sounds.empty());  // the answers are silent: no hot or decide sounds
  EXPECT_EQ(Transitions(), 0u);        // and in place: no freeze, no transition
}

TEST_F(QuizTest, QuitOrAbortMidQuestionEndsWithNoResult) {
  for (Act a : {Act::Quit, Act::Abort}) {
    round = Round{};
    Sounds().clear();
    QuizTableReset();
    Load({1, 0, 1});
    round.acts = {Act::Right, a};
    int32_t correct = -1;
    EXPECT_EQ(QuizMain(0, 3, 2, &correct), 0);
    EXPECT_EQ(correct, 0);                                      // a round that did not finish counts nothing
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"SE_A04"}));  // no final banner
    // The worker finished its text and idles: alive, not killed, not doubled.
    EXPECT_EQ(QuizTextBusy(), 0);
    EXPECT_NE(QuizTextThreadGet(), nullptr);
    EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
    EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
    EXPECT_EQ(QuizWindow(), nullptr);
    // No lock is left held: another thread takes each at once.
    std::thread([&] {
      for (plat::Mutex* m : {engine::MessageDrawMutex.load(), engine::MessageTableMutex.load(), stage_.mutex}) {
        if (!m) continue;
        EXPECT_EQ(plat::MutexWait(m, 0), plat::WAIT_OBJECT_0);
        plat::MutexRelease(m);
      }
    }).join();
    engine::SysRunFlagsReset();
  }
}

TEST_F(QuizTest, PassCountAboveTheQuestionsIsAllOfThem) {
  Load({1, 1, 1});
  round.acts = {Act::Right, Act::Right, Act::Wrong};
  int32_t correct = -1;
  QuizMain(0, 3, 9, &correct);
  EXPECT_EQ(correct, 2);
  ASSERT_FALSE(round.passCells.empty());
  EXPECT_EQ(round.passCells[0], (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(Sounds().back(), "SE_A07");  // 2 of 3 is below the pass mark 3
}

TEST_F(QuizTest, NoQuestionsShowTheBoxAndNothingElse) {
  int32_t correct = -1;
  EXPECT_EQ(QuizMain(0, 10, 7, &correct), 0);
  EXPECT_EQ(correct, 0);
  EXPECT_EQ(hl::BoxRecords().size(), 1u);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  hl::BoxRecordsClear();
  Load({1});
  EXPECT_EQ(QuizMain(0, 0, 0, &correct), 0);  // no questions asked: nothing shown
  EXPECT_TRUE(hl::BoxRecords().empty());
}

TEST_F(QuizTest, DigitsShowBlankCellsBeforeTheFirstDigit) {
  Load({1});
  QuizScreen s;
  ASSERT_EQ(QuizScreenCreate(0, &s), 1);
  struct Case {
    int32_t value;
    std::vector<int32_t> cells;
  };
  for (const Case& c : {Case{0, {10, 10, 0}}, Case{7, {10, 10, 7}}, Case{70, {10, 7, 0}}, Case{100, {1, 0, 0}},
                        Case{1234, {2, 3, 4}}, Case{-45, {10, 4, 5}}}) {
    QuizDigitsSet(s.rateDigits.data(), c.value, 3, 37, nullptr);
    std::vector<int32_t> cells;
    for (engine::ResID id : s.rateDigits) cells.push_back(engine::SprtSlotGet(id)->node.masked.srcY / 37);
    EXPECT_EQ(cells, c.cells) << c.value;
  }
  QuizCounterSet(123, nullptr, &s);  // the label row stops at 4
  EXPECT_EQ(engine::SprtSlotGet(s.label)->node.masked.srcY, 4 * 26);
  EXPECT_EQ(QuizScreenRelease(0, &s, nullptr), 1);
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
}

// One frame while the first question waits with ○ selected and the bar
// running: every sprite where the tables put it.
TEST_F(QuizTest, OneFrameOfTheScreen) {
  Load({1, 1});
  round.acts = {Act::None, Act::Quit};
  bool checked = false;
  std::vector<std::pair<std::string, uint32_t>> probes;
  round.framePoll = [&] {
    if (round.question != 0) return;
    if (round.idlePolls == 600) {
      ASSERT_TRUE(engine::KeyDownRecord(0x09, 1, false));  // ○ by Tab
    }
    if (round.idlePolls != 1000 || checked) return;
    checked = true;
    auto at = [&](const char* what, int32_t x, int32_t y) { probes.push_back({what, Pixel(x, y)}); };
    at("background", 400, 20);
    at("panel 1001", 5, 210);
    at("panel 1002", 300, 300);
    at("selection O", 72, 223);
    at("selection O end", 166, 317);
    at("answer X panel", 200, 240);
    at("frame 1020", 375, 390);
    at("bar start", 70, 387);
    at("bar end", 70 + 201, 409);
    at("after bar", 70 + 203, 400);
    at("question tens", 44, 60);
    at("question ones", 65, 84);
    at("label", 87, 60);
    at("pass hundreds", 721, 99);
    at("pass tens", 735, 99);
    at("pass ones", 749, 117);
    at("rate ones", 709, 83);
  };
  int32_t correct = -1;
  QuizMain(0, 2, 1, &correct);
  ASSERT_TRUE(checked);
  // The bar after 1000 ms of its 3000: 303 * 2000 / 3000 = 202 pixels.
  const std::vector<std::pair<std::string, uint32_t>> want = {
      {"background", Colour(1000)},
      {"panel 1001", Colour(1001)},
      {"panel 1002", Colour(1002)},
      {"selection O", Colour(1010)},
      {"selection O end", Colour(1010)},
      {"answer X panel", Colour(1002)},
      {"frame 1020", probes[6].second},
      {"bar start", Colour(1022)},
      {"bar end", Colour(1022)},
      {"after bar", probes[6].second},
      {"question tens", CellColour(1030, kQuizBlankCell)},
      {"question ones", CellColour(1030, 1)},
      {"label", CellColour(1031, 1)},
      {"pass hundreds", CellColour(1032, kQuizBlankCell)},
      {"pass tens", CellColour(1032, 5)},
      {"pass ones", CellColour(1032, 0)},
      {"rate ones", CellColour(1033, 0)},
  };
  EXPECT_EQ(probes, want);
  EXPECT_NE(probes[6].second, Colour(1000));  // the bar frame (1021 added over 1020) is there
}

}  // namespace

namespace {

// The command reaches the screen through the game's service slot.
TEST_F(QuizTest, TheQuizCommandReturnsTheCorrectAnswers) {
  Load({1, 0});
  round.acts = {Act::Right, Act::Right};
  GameCommandServices services{};
  services.quizMain = QuizRunCommand;
  GameCommandServiceTable = &services;
  scn::ScnOperand ops[2] = {};
  for (int i = 0; i < 2; ++i) ops[i].desc = scn::SCN_OP_IMM | 4;
  ops[0].value = 2;
  ops[1].value = 1;
  int32_t regs[scn::SCN_REGISTERS] = {};
  EXPECT_EQ(GameCommandDispatch(0, static_cast<int32_t>(GameCommand::QuizRun), 2, ops, regs), 1);
  GameCommandServiceTable = nullptr;
  EXPECT_EQ(regs[0], 2);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"SE_A04", "SE_A04", "SE_A06"}));
}

}  // namespace

namespace {

// The scene thread's answer loop waits on the worker's event and posts its
// prints while the close stops the worker: neither reaches a freed record,
// and a print the stopped worker never took does not keep anyone waiting.
TEST_F(QuizTest, WaitsAndPostsNeverReachAStoppedWorker) {
  std::atomic<bool> done{false};
  std::atomic<int64_t> waits{0}, late{0};
  // No window: the worker only says it is idle. Static, as the quiz's own
  // request is: a print still queued when the test ends is read after it.
  static const QuizPrintRequest none{};
  std::thread scene([&] {
    while (!done.load()) {
      if (plat::Event* e = QuizTextEvent.load()) {
        plat::EventReset(e);
        if (!QuizTextPost(&none)) plat::EventSet(e);
        if (!QuizTextFinish(5000)) ++late;
        QuizTextBusy();
        ++waits;
      }
    }
  });
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(QuizTextStop(5000), 1) << i;
    ASSERT_EQ(QuizTextStart(0), 1) << i;
  }
  done = true;
  scene.join();
  EXPECT_GT(waits.load(), 0);
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(QuizTextFree(), 0);  // a running worker keeps its event
  EXPECT_NE(QuizTextEvent.load(), nullptr);
}

// A worker that does not finish in time is reported; it is neither stopped
// nor replaced, and the window it prints into stays.
TEST_F(QuizTest, AStuckWorkerIsABoxNotASecondWorker) {
  Load({1});
  QuizWorkerWait = 50;
  QuizScreen s;
  ASSERT_EQ(QuizScreenCreate(0, &s), 1);
  engine::MessageWindow* w = QuizWindow();
  ASSERT_NE(w, nullptr);
  plat::Thread* worker = QuizTextThreadGet();
  // The worker waits for the window, which this thread holds.
  ASSERT_EQ(plat::MutexWait(w->mutex, 100), plat::WAIT_OBJECT_0);
  std::snprintf(QuizText.quizTextBuffer, sizeof QuizText.quizTextBuffer, "[l40]ABC[l]");
  QuizText.quizPrint = QuizPrintRequest{0, s.window, QuizText.quizTextBuffer};
  QuizText.quizAbort = 0;
  plat::EventReset(QuizTextEvent.load());
  ASSERT_TRUE(plat::ThreadPost(worker, QUIZMSG_PRINT, 0, reinterpret_cast<intptr_t>(&QuizText.quizPrint)));
  EXPECT_EQ(QuizScreenRelease(0, &s, nullptr), 0);
  ASSERT_EQ(hl::BoxRecords().size(), 1u);
  EXPECT_NE(hl::BoxRecords()[0].text.find(plat::Utf8ToSjis("描画処理が停止状態になっています。")), std::string::npos);
  EXPECT_EQ(QuizTextThreadGet(), worker);
  EXPECT_EQ(QuizWindow(), w);  // kept for the worker
  EXPECT_EQ(engine::SprtCount(engine::MANAGE_GAME), 0);
  plat::MutexRelease(w->mutex);
  QuizWorkerWait = 5000;
  EXPECT_EQ(QuizTextFinish(5000), 1);  // it finishes the text at once
  EXPECT_GE(w->logCount, 3u);          // the three characters (and the end record)
  {
    // Each character a cell further on: the window keeps style 1's spacing
    // apart from its pitch (a pitch of the spacing drew every one at x 0).
    auto* recs = static_cast<const uint8_t*>(plat::MemLock(w->log));
    ASSERT_NE(recs, nullptr);
    engine::MessageCharRec a, b;
    engine::MessageCharRecRead(recs, &a);
    engine::MessageCharRecRead(recs + engine::kMessageCharRecSize, &b);
    plat::MemUnlock(w->log);
    EXPECT_EQ(b.x - a.x, w->pitchW / 2);  // half-width letters
    EXPECT_GT(w->pitchW, 0);
  }
  engine::MessageDelete(0, s.window);
  hl::BoxRecordsClear();
}

}  // namespace

namespace {

// The verdicts play the two sounds the screen prepared with itself, no file
// read at the moment of the verdict; only the round's end plays one by name.
TEST_F(QuizTest, TheVerdictsPlayThePreparedSounds) {
  Load({1, 1});
  round.acts = {Act::Right, Act::Wrong};
  int32_t correct = -1;
  EXPECT_EQ(QuizMain(0, 2, 1, &correct), 0);
  EXPECT_EQ(correct, 1);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"SE_A04", "SE_A05", "SE_A06"}));
  EXPECT_EQ(NamedSounds(), (std::vector<std::string>{"SE_A06"}));
}

// A worker held in its print past the wait: the next question is neither
// written into the buffer the worker reads nor posted to it, and counts as
// not answered; the one after is asked once the worker is idle, its clock
// running only after its own text.
TEST_F(QuizTest, AStalledWorkerCostsTheNextQuestionNotItsText) {
  Load({1, 1, 1});
  QuizWorkerWait = 50;
  round.acts = {Act::Stall, Act::Right};
  // As in the game, a click ends a wait (the banner the stall clicks away).
  const int32_t skip = engine::InputSkipEnableSet(1);
  int32_t correct = -1;
  EXPECT_EQ(QuizMain(0, 3, 2, &correct), 0);
  engine::InputSkipEnableSet(skip);
  HoldRelease(round, "after the round");
  QuizWorkerWait = kQuizWorkerWaitStart;
  SCOPED_TRACE(TraceText(round));
  ASSERT_EQ(round.failure, "");
  EXPECT_EQ(round.typedWhileBusy, 1);
  EXPECT_EQ(round.answers.size(), 2u);  // the lost question never reached the screen
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"SE_A04", "SE_A05", "SE_A04", "SE_A06"}));
  EXPECT_EQ(correct, 2);
  EXPECT_EQ(QuizTextBusy(), 0);
  EXPECT_EQ(QuizWindow(), nullptr);
  EXPECT_TRUE(hl::BoxRecords().empty());
}

// A pass count whose percentage does not fit 32 bits before the division.
TEST_F(QuizTest, AHugePassCountStillGivesItsPercent) {
  Load({1, 1});
  round.acts = {Act::Quit};
  int32_t correct = -1;
  QuizMain(0, 30000000, 25000000, &correct);  // 83 %
  EXPECT_EQ(correct, 0);
  ASSERT_FALSE(round.passCells.empty());
  EXPECT_EQ(round.passCells[0], (std::vector<int32_t>{kQuizBlankCell, 8, 3}));
}

// Before the slide-in the time bar is made hidden like every other part, so
// no frame shows it alone; the slide-in brings it in, shown.
TEST_F(QuizTest, TheTimeBarWaitsHiddenForTheSlideIn) {
  Load({1});
  QuizScreen s;
  ASSERT_EQ(QuizScreenCreate(0, &s), 1);
  const uint32_t before = Pixel(kQuizBarX + 2, kQuizBarY + 2);
  QuizTimeBarSet(0, &s, 0);
  ASSERT_NE(s.bar, 0u);
  EXPECT_FALSE(engine::SprtIsShown(s.bar));
  EXPECT_EQ(Pixel(kQuizBarX + 2, kQuizBarY + 2), before);
  QuizSlideIn(0, &s);
  EXPECT_TRUE(engine::SprtIsShown(s.bar));
  EXPECT_EQ(Pixel(kQuizBarX + 2, kQuizBarY + 2), Colour(1022));
  QuizTimeBarSet(0, &s, 1500);  // a new, shorter bar stays shown
  EXPECT_TRUE(engine::SprtIsShown(s.bar));
  EXPECT_EQ(Pixel(kQuizBarX + 2, kQuizBarY + 2), Colour(1022));
  EXPECT_EQ(QuizScreenRelease(0, &s, nullptr), 1);
}

// The slide-out takes the answer panels out whole (no frame shows them
// faded) and hides them at its end.
TEST_F(QuizTest, TheAnswerPanelsSlideOutWholeAndHideAtTheEnd) {
  Load({1});
  QuizScreen s;
  ASSERT_EQ(QuizScreenCreate(0, &s), 1);
  QuizSlideIn(0, &s);
  ASSERT_TRUE(engine::SprtIsShown(s.panels[0]));
  // A narrow window over the panels' left edge: each frame presented.
  constexpr plat::Hwnd kWnd = 0x7101;
  ASSERT_TRUE(plat::CanvasResize(kWnd, 8, 300));
  stage_.hwnd = kWnd;
  hl::CanvasFramesKeep(1000);
  hl::CanvasRecordsClear();
  QuizSlideOut(0, &s);
  stage_.hwnd = 0;
  const std::vector<hl::CanvasFrame> frames = hl::CanvasFrames();
  hl::CanvasFramesKeep(8);
  hl::CanvasRecordsClear();
  plat::CanvasRemove(kWnd);
  ASSERT_GE(frames.size(), 20u);
  const auto at = qztest::FramePixel;
  // Behind the panels only the background and the bare stage.
  const uint32_t bare = at(frames.back(), 2, 260);
  int32_t panelFrames = 0;
  for (const hl::CanvasFrame& f : frames) {
    const uint32_t c = at(f, 2, 260);
    EXPECT_TRUE(c == Colour(1001) || c == Colour(1002) || c == Colour(1000) || c == bare) << std::hex << c;
    panelFrames += c == Colour(1001) || c == Colour(1002);
  }
  EXPECT_GT(panelFrames, 10);
  for (engine::ResID id : s.panels) EXPECT_FALSE(engine::SprtIsShown(id));
  EXPECT_EQ(QuizScreenRelease(0, &s, nullptr), 1);
}

// The banner's ducking reads the BGM's volume under the sound table's lock:
// a volume being changed under it is read once the change is done.
std::atomic<bool> g_lockAsked{false};
std::thread::id g_sceneThread;
plat::Mutex* WatchedSoundMutex() {
  if (std::this_thread::get_id() == g_sceneThread) g_lockAsked = true;
  return soundtest::TestSoundMutex();
}

TEST_F(QuizTest, TheBannerReadsTheBgmVolumeUnderTheSoundLock) {
  const engine::ResID bgm = engine::SoundAlloc(engine::SOUND_BGM, 0, 10);
  ASSERT_NE(bgm, 0u);
  engine::CurrentBGM = bgm;
  std::atomic<bool> holding{false};
  std::thread writer([&] {
    plat::MutexGuard g(soundtest::TestSoundMutex(), 1000);
    ASSERT_TRUE(g.Locked());
    engine::SoundSlotGet(bgm)->volume = 3;  // half-way through a change
    holding = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_lockAsked && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    engine::SoundSlotGet(bgm)->volume = 12;
  });
  while (!holding) std::this_thread::yield();
  g_sceneThread = std::this_thread::get_id();
  g_lockAsked = false;
  engine::SoundMutexHook = WatchedSoundMutex;
  QuizBannerShow(0, BANNER_PASS, 0, nullptr, 1);
  engine::SoundMutexHook = NotingSoundMutex;
  writer.join();
  EXPECT_TRUE(g_lockAsked.load());
  EXPECT_EQ(engine::SoundVolumeGet(bgm), 12);  // back where the change left it
  engine::CurrentBGM = 0;
  engine::SoundFree(bgm);
}

}  // namespace

namespace {

// An arrow with no answer in its direction leaves none selected; Escape and
// a right click do nothing, and Enter without a selection answers nothing:
// the question runs out of time.
TEST_F(QuizTest, AnArrowPastTheAnswersSelectsNone) {
  Load({1});
  round.acts = {Act::ArrowMiss};
  int32_t correct = -1;
  QuizMain(0, 1, 1, &correct);
  EXPECT_EQ(round.selectedAfterKey, (std::vector<int32_t>{QUIZ_TRUE, QUIZ_NONE}));
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"SE_A05", "SE_A07"}));
  EXPECT_EQ(correct, 0);
  EXPECT_TRUE(calls_.sounds.empty());
}

// Without the tests' poll the frame sleeps between passes: the screen's
// next timed change wakes it for each step of the bar, and for nothing else.
std::vector<int32_t>* g_barAtPass = nullptr;
void BarWatch(plat::Hwnd) {
  if (!g_barAtPass || QuizTextBusy()) return;
  for (auto& sp : engine::SprtTable) {
    if (!sp.manageID) continue;
    const engine::BitmapSlot* b = engine::BitmapSlotGet(sp.bitmapID);
    if (b && std::string(GamePictureName(kQuizBarPicture)) == b->name) {
      g_barAtPass->push_back(sp.node.rect.right - sp.node.rect.left);
      return;
    }
  }
  g_barAtPass->push_back(0);
}
constexpr ScreenServices kBarWatch = {.requestsApply = BarWatch};

TEST_F(QuizTest, TheFrameWakesForEachStepOfTheBarAndNoOftener) {
  Load({1});
  std::vector<int32_t> widths;
  g_barAtPass = &widths;
  ScreenServiceTable = &kBarWatch;
  int32_t correct = -1;
  QuizMain(0, 1, 1, &correct);
  ScreenServiceTable = &kServices;
  g_barAtPass = nullptr;
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"SE_A05", "SE_A07"}));  // timed out
  // Every width from full down to none was drawn, each in one pass (the last
  // few milliseconds draw no bar, the time-out comes at 3000 ms). The
  // full bar is seen before the print is posted and at the first passes of
  // the clock (the pass that sees the text end may come before or after this
  // watch looks).
  const auto full = std::find_if(widths.begin(), widths.end(), [](int32_t w) { return w != kQuizBarWidth; });
  const auto fullPasses = full - widths.begin();
  EXPECT_TRUE(fullPasses == 2 || fullPasses == 3) << fullPasses;
  std::vector<int32_t> want;
  for (int32_t w = kQuizBarWidth - 1; w >= 0; --w) want.push_back(w);
  EXPECT_EQ(std::vector<int32_t>(full, widths.end()), want);
}

}  // namespace

namespace {

// The quiz has no cancel: an answer given in the same pass as Escape or a
// right click is taken and ends its question at once.
TEST_F(QuizTest, AnAnswerWithEscapeOrARightClickEndsTheQuestion) {
  Load({1, 0});
  round.acts = {Act::ZCancel, Act::MouseCancel};
  int32_t correct = -1;
  EXPECT_EQ(QuizMain(0, 2, 2, &correct), 0);
  ASSERT_EQ(round.answers.size(), 2u);
  int expected = 0;
  EXPECT_EQ(Sounds(), SoundsOf(round.acts, round.answers, 2, &expected));
  EXPECT_EQ(correct, expected);
  // Each verdict came in the pass of its answer (Z at the 5th, the clicks at
  // the 6th), not when the time ran out.
  ASSERT_GE(round.idleAtBanner.size(), 2u);
  EXPECT_LE(round.idleAtBanner[0], 6);
  EXPECT_LE(round.idleAtBanner[1], 7);
  EXPECT_TRUE(calls_.sounds.empty());
}

// With the message table full there is no quiz window: the round runs
// without the question text, types into no other window (window 0 is the
// story window) and no answer waits for a print.
TEST_F(QuizTest, WithoutAQuizWindowTheRoundRunsUntyped) {
  Load({1, 0});
  std::vector<engine::ResID> filler;
  for (int i = 0; i < 64; ++i) {
    const engine::ResID id = engine::MessageCreate(0, 0, 0, engine::MSGKIND_PLAIN, gfx::ColorRef(0xFFFFFF),
                                                   gfx::ColorRef(0), 0, 0, 200, 40, f8_, engine::MSG_NO_BACKPLATE);
    if (!id) break;
    filler.push_back(id);
  }
  ASSERT_FALSE(filler.empty());
  engine::MessageDefault = filler[0];
  engine::MessageShow(0, filler[0]);
  QuizWorkerWait = 200;
  round.acts = {Act::Right, Act::Right};
  int32_t correct = -1;
  EXPECT_EQ(QuizMain(0, 2, 2, &correct), 0);
  QuizWorkerWait = 5000;
  EXPECT_EQ(correct, 2);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"SE_A04", "SE_A04", "SE_A06"}));
  for (auto& w : table_) {
    if (!(w.flags & engine::MWF_CREATED)) continue;
    EXPECT_EQ(w.logCount, 0u) << w.id;
  }
  EXPECT_EQ(QuizTextBusy(), 0);
  EXPECT_TRUE(hl::BoxRecords().empty());
  engine::MessageDefault = 0;
  for (engine::ResID id : filler) engine::MessageDelete(0, id);
}

// Whether the thread that shows a box holds the stage's lock.
std::vector<bool>* g_boxLocked = nullptr;
plat::Mutex* g_stageLock = nullptr;
int (*g_boxShow)(plat::Hwnd, const std::string&, const std::string&, uint32_t) = nullptr;
int BoxWatch(plat::Hwnd owner, const std::string& text, const std::string& caption, uint32_t style) {
  if (g_boxLocked) g_boxLocked->push_back(plat::MutexOwned(g_stageLock));
  return g_boxShow(owner, text, caption, style);
}

// A worker still stalled when the round closes is waited for, and reported,
// with the stage lock released (the main thread paints under it meanwhile);
// the window it prints into stays.
TEST_F(QuizTest, AWorkerStalledAtTheCloseIsWaitedForWithoutTheStageLock) {
  Load({1});
  QuizWorkerWait = 50;
  round.acts = {Act::StallEnd};
  std::vector<bool> locked;
  g_boxLocked = &locked;
  g_stageLock = stage_.mutex;
  plat::Backend kept = plat::BackendGet();
  kept.start = nullptr;
  plat::Backend watched = kept;
  g_boxShow = kept.window.messageBoxShow;
  watched.window.messageBoxShow = BoxWatch;
  plat::BackendInstall(watched);
  int32_t correct = -1;
  QuizMain(0, 1, 1, &correct);
  plat::BackendInstall(kept);
  g_boxLocked = nullptr;
  HoldRelease(round, "after the round");
  QuizWorkerWait = 5000;
  EXPECT_EQ(locked, std::vector<bool>{false});
  ASSERT_EQ(hl::BoxRecords().size(), 1u);
  EXPECT_NE(hl::BoxRecords()[0].text.find(plat::Utf8ToSjis("描画処理が停止状態になっています。")), std::string::npos);
  hl::BoxRecordsClear();
  // Released, the worker completes its text at once; the bound only has to
  // outlast a loaded sanitizer run, which can take seconds for that.
  EXPECT_EQ(QuizTextFinish(30000), 1);
  engine::MessageWindow* w = QuizWindow();
  ASSERT_NE(w, nullptr);  // kept for the worker
  engine::MessageDelete(0, w->id);
}

}  // namespace
