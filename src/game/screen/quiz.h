// The quiz screen: a timed true-or-false round over the question table. The
// question types itself into the quiz window on a worker thread while the
// scene thread's loop already takes the answer (mouse, Z/X, Tab, the arrows,
// Enter or Space); once the text is complete a time bar runs down for three
// seconds; banners and sound effects judge each answer; counters show the
// question number, the pass mark and the rate of correct answers.
//
// Each question's answer runs on the screen frame (game/screenframe/screenloop.h) on the
// scene thread, in place, without transitions: polled each millisecond while
// the text types, then at each change of the time bar. Every screen change
// takes the stage lock and composes only what changed. The typing worker prints
// under the quiz window's own locks and is never stopped by force: its text
// engine watches QuizText.quizAbort at every character and every wait.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/rect.h"
#include "engine/restable.h"
#include "game/screenframe/screenparts.h"
#include "gfx/sprite.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace game {

// ---- the typing worker ----------------------------------------------------------

constexpr uint32_t QUIZMSG_PRINT = 0x700;
constexpr size_t kQuizTextSize = 1024;
// The typing worker's words, one group: the wait below, the skip flag, the
// idle event, the print request and its text. Lifetime: the event made by
// QuizTextStart with the window and kept past QuizTextStop at the close (the
// scene thread may still wait on it then), closed by QuizTextFree at the
// shut-down, once the scene thread has ended; the
// request and text written by the scene thread for each question; the wait
// set by tests only. QuizStateReset puts the start values back, the event
// forgotten, not closed (tests, between runs; no worker may run).
void QuizStateReset();

// How long the screen waits for the worker to finish a text it was told to
// complete at once (kQuizWorkerWaitStart; tests shorten it).
constexpr uint32_t kQuizWorkerWaitStart = 5000;
extern std::atomic<uint32_t> QuizWorkerWait;

struct QuizPrintRequest {
  plat::Hwnd wnd = 0;
  engine::ResID window = 0;
  const char* text = nullptr;
};

// The skip flag, the print request and its text, reset as one record
// (QuizText = {}); the wait and the event keep their own lines in the reset.
struct QuizTextRec {
  // 1 = the worker completes its text at once; the quiz window's skip flag.
  // Written by the scene thread, read by the worker's text engine (both
  // through std::atomic_ref).
  int32_t quizAbort = 0;
  QuizPrintRequest quizPrint;
  char quizTextBuffer[kQuizTextSize] = {};
};
extern QuizTextRec QuizText;
// Manual reset, set while the worker is idle (null before QuizTextStart);
// read-only outside this module.
extern const std::atomic<plat::Event*>& QuizTextEvent;

// The worker's loop: QUIZMSG_PRINT (lParam a QuizPrintRequest) prints the
// request with animation and sets QuizTextEvent; WM_QUIT ends it with 0.
uint32_t QuizTextThread(plat::Hwnd wnd);
// Makes the event and starts the worker: 1, or 0 (nothing left behind).
// Already running: 1.
int32_t QuizTextStart(plat::Hwnd wnd);
// Completes the text, asks the worker to end and waits up to ms: 1 ended (or
// none ran; the event is then set and kept), 0 still running (it is kept,
// never killed, never replaced).
int32_t QuizTextStop(uint32_t ms);
// Posts a print request to the running worker: 1, or 0 when none runs.
int32_t QuizTextPost(const QuizPrintRequest* request);
// Closes the event once no worker runs and no other thread can wait on it:
// 1, or 0 (nothing closed) while a worker runs.
int32_t QuizTextFree();
plat::Thread* QuizTextThreadGet();
// 1 while the worker is typing.
int32_t QuizTextBusy();
// Sets QuizText.quizAbort and waits up to ms for the worker to go idle: 1 idle.
int32_t QuizTextFinish(uint32_t ms);

// ---- the screen -------------------------------------------------------------------

// Game message-window kinds are named beside MSGKIND_NAME (game/core/gamecmd.h).

constexpr int32_t kQuizDigitCells = 11;  // 0..9 and a blank cell
constexpr int32_t kQuizBlankCell = 10;
constexpr int32_t kQuizBarWidth = 303, kQuizBarHeight = 23;
constexpr int32_t kQuizBarX = 70, kQuizBarY = 387;
constexpr uint32_t kQuizTimeLimit = 3000;
constexpr int32_t kQuizLayer = 4, kQuizTopLayer = 14;

// The answers are the screen's areas and buttons.
enum QuizAnswer : int32_t { QUIZ_NONE = -1, QUIZ_TRUE = 0, QUIZ_FALSE = 1 };
constexpr int32_t kQuizAnswerCount = QUIZ_FALSE + 1;
enum QuizBanner : int32_t { BANNER_START = 0, BANNER_RIGHT = 1, BANNER_WRONG = 2, BANNER_PASS = 3, BANNER_FAIL = 4 };

// Where each sprite of the screen sits (left, top; widths where a sprite
// shows part of its picture).
struct QuizPlace {
  int32_t picture, x, y, w, h;
};
extern const QuizPlace QuizBackgroundPlace, QuizLabelPlace, QuizPanelPlace[2], QuizSelectPlace[2], QuizFramePlace[2];
extern const QuizPlace QuizQuestionDigitPlace, QuizPassDigitPlace, QuizRateDigitPlace;  // digit 0; x step = w
constexpr int32_t kQuizPassDigitStep = 14;  // the pass-mark digits overlap by one pixel
// Mouse areas (right and bottom outside) and arrow-key points of ○ and ×.
extern const std::array<engine::Rect, kQuizAnswerCount> QuizAnswerRects;
constexpr int32_t kQuizBannerPicture = 1090, kQuizBannerX = 0, kQuizBannerY = 235;  // + QuizBanner
constexpr int32_t kQuizBarPicture = 1022;
constexpr int32_t kQuizChosenX = 125;
extern const char* const QuizSoundRight;  // "SE_A04"
extern const char* const QuizSoundWrong;  // "SE_A05"
extern const char* const QuizSoundPass;   // "SE_A06"
extern const char* const QuizSoundFail;   // "SE_A07"

struct QuizScreen {
  engine::ResID background = 0;
  engine::ResID label = 0;
  std::array<engine::ResID, 2> questionDigits{};
  std::array<engine::ResID, 3> passDigits{};
  std::array<engine::ResID, 3> rateDigits{};
  std::array<engine::ResID, 2> panels{};      // pictures 1001, 1002
  std::array<engine::ResID, 2> selections{};  // ○ 1010, × 1011
  std::array<engine::ResID, 2> frames{};      // pictures 1020, 1021
  std::array<engine::ResID, 2> namePlates{};  // attached to the window
  engine::ResID window = 0;
  engine::ResID barPicture = 0;  // picture 1022, owned
  engine::ResID bar = 0;
  std::array<engine::ResID, 2> sounds{};  // prepared "SE_A04", "SE_A05"
  int32_t barWidth = -1;
  bool slidIn = false;  // between the slide-in and the slide-out
  ScreenParts parts;    // the sprites and the bar's picture (not the window)
};

// Always 1; the parts that cannot be made are left out.
int32_t QuizScreenCreate(plat::Hwnd wnd, QuizScreen* screen);
// 1 released; 0 when the worker would not go idle: the window it prints into
// is kept (hidden) and a program box was shown. Called without the stage lock:
// it waits for the worker and shows the box first, then takes the lock.
int32_t QuizScreenRelease(plat::Hwnd wnd, QuizScreen* screen, gfx::SprtRect* out);
void QuizTimeBarSet(plat::Hwnd wnd, QuizScreen* screen, uint32_t elapsed);
void QuizDigitsSet(const engine::ResID* sprites, int32_t value, int32_t digits, int32_t cellHeight, gfx::SprtRect* out);
void QuizCounterSet(int32_t value, gfx::SprtRect* out, QuizScreen* screen);
void QuizBannerShow(plat::Hwnd wnd, int32_t index, int32_t time, const char* sound, int32_t duck);
void QuizSlideIn(plat::Hwnd wnd, QuizScreen* screen);
void QuizSlideOut(plat::Hwnd wnd, QuizScreen* screen);

// Runs a round of questions; *correct = the correct answers (0 when the round
// did not finish). Returns 0.
int32_t QuizMain(plat::Hwnd wnd, int32_t questions, int32_t pass, int32_t* correct);
// The command's form: the correct answers.
int32_t QuizRunCommand(plat::Hwnd wnd, int32_t questions, int32_t pass);

// Error sites of this module's boxes.
constexpr int32_t kSiteQuizNoInit = 3401, kSiteQuizLock = 3402, kSiteQuizWorker = 3403;

}  // namespace game
