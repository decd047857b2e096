#include "game/screen/quiz.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/keys.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/poll.h"
#include "engine/rect.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "engine/tick.h"
#include "engine/wait.h"
#include "exec/exstate.h"
#include "exec/report.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/quizlist.h"
#include "game/screenframe/screenkit.h"
#include "game/screenframe/screenloop.h"
#include "game/screenframe/screensvc.h"
#include "gfx/color.h"
#include "gfx/glyph.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/thread.h"

namespace game {

QuizTextRec QuizText;
namespace {
std::atomic<plat::Event*> g_quizTextEvent{nullptr};  // behind the read-only name
}  // namespace
const std::atomic<plat::Event*>& QuizTextEvent = g_quizTextEvent;
std::atomic<uint32_t> QuizWorkerWait{kQuizWorkerWaitStart};

void QuizStateReset() {
  QuizWorkerWait = kQuizWorkerWaitStart;
  QuizText = {};
  g_quizTextEvent = nullptr;
}

const QuizPlace QuizBackgroundPlace{1000, 0, 0, -1, -1};
const QuizPlace QuizLabelPlace{1031, 87, 60, 31, 26};
const QuizPlace QuizPanelPlace[2] = {{1001, 0, 203, -1, -1}, {1002, 180, 221, -1, -1}};
const QuizPlace QuizSelectPlace[2] = {{1010, 70, 221, 97, 97}, {1011, 180, 221, 97, 97}};
const QuizPlace QuizFramePlace[2] = {{1020, 67, 383, -1, -1}, {1021, 66, 383, -1, -1}};
const QuizPlace QuizQuestionDigitPlace{1030, 44, 60, 21, 25};
const QuizPlace QuizPassDigitPlace{1032, 721, 99, 15, 19};
const QuizPlace QuizRateDigitPlace{1033, 651, 47, 29, 37};
const std::array<engine::Rect, kQuizAnswerCount> QuizAnswerRects{{{70, 221, 167, 318}, {180, 221, 277, 318}}};
const char* const QuizSoundRight = "SE_A04";
const char* const QuizSoundWrong = "SE_A05";
const char* const QuizSoundPass = "SE_A06";
const char* const QuizSoundFail = "SE_A07";

namespace {

constexpr int32_t kLabelRowMax = 4;
constexpr int32_t kQuestionShownMax = 99;
constexpr uint32_t kSlideTime = 700;
constexpr int32_t kMoveTime = 100;
constexpr int32_t kBannerTime = 1000;
constexpr uint32_t kBannerSoundWait = 10000;
constexpr int32_t kDuckTime = 100;
constexpr uint32_t kFrameAttr = 0xB0000000u;  // hidden, draw mode 3
constexpr int32_t kNamePlateBlend = 7;
constexpr int32_t kWindowX = 101, kWindowY = 470, kWindowW = 600, kWindowH = 98;
const engine::PollPoint kNavPoints[2] = {{110, 110}, {120, 120}};
const uint8_t kEnabled[kQuizAnswerCount] = {1, 1};

// The worker's record, started and stopped on the main thread. Posts (the
// scene thread's print) and its release both hold WorkerLock, so no post
// reaches a freed record.
std::mutex WorkerLock;
std::atomic<plat::Thread*> Worker{nullptr};

void AbortSet(int32_t v) { std::atomic_ref<int32_t>(QuizText.quizAbort).store(v); }

// The quiz is opened by its command, never from a wait: no "not now" code.
constexpr int32_t kQuizCode = -1;

void Box(plat::Hwnd wnd, int32_t site, const char* text) { exec::ExSysErrorBox(wnd, site, GameSourcePath, text); }

engine::ResID Picture(plat::Hwnd wnd, const QuizPlace& p, int32_t layer, uint32_t attr = gfx::SPRT_ATTR_HIDDEN) {
  const engine::ResID pic = ScreenPictureLoad(wnd, p.picture);
  const engine::ResID id = ScreenSprite(wnd, pic, layer, attr, p.x, p.y, p.w, p.h);
  if (pic) engine::BitmapUnref(pic);  // the sprite holds its own reference
  return id;
}

engine::ResID Picture(ScreenParts& parts, engine::ResID& into, const QuizPlace& p, int32_t layer,
                      uint32_t attr = gfx::SPRT_ATTR_HIDDEN) {
  const ScreenPictureHold pic(ScreenPictureLoad(parts.wnd, p.picture));
  return ScreenPartsSprite(parts, into, pic.get(), layer, attr, p.x, p.y, p.w, p.h);
}

template <size_t N>
void Digits(ScreenParts& parts, std::array<engine::ResID, N>& out, const QuizPlace& p, int32_t step) {
  const ScreenPictureHold pic(ScreenPictureLoad(parts.wnd, p.picture));
  if (!pic) return;
  for (size_t i = 0; i < N; ++i)
    ScreenPartsSprite(parts, out[i], pic.get(), kQuizLayer, gfx::SPRT_ATTR_HIDDEN, p.x + step * static_cast<int32_t>(i),
                      p.y, p.w, p.h, p.h * kQuizBlankCell);
}

int32_t ClickWaitFor(plat::Hwnd wnd, uint32_t ms) {
  engine::ClickWaitCtx ctx{0, 0, 0, 0, ms, 0, 1};
  return engine::ClickWait(wnd, &ctx, ms, 1);
}

// The bar's width after elapsed ms of the time limit (full at 0).
int32_t BarWidth(uint32_t elapsed) {
  if (elapsed == 0) return kQuizBarWidth;
  if (elapsed >= kQuizTimeLimit) return 0;
  return static_cast<int32_t>((kQuizTimeLimit - elapsed) * kQuizBarWidth / kQuizTimeLimit);
}

engine::MultiDMEntry Entry(engine::ResID id, int32_t show, int32_t x, int32_t y) {
  engine::MultiDMEntry e;
  e.sprtID = id;
  e.show = show;
  e.x = x;
  e.y = y;
  return e;
}

void Move(std::vector<engine::MultiDMEntry>& batch, int32_t time) {
  std::erase_if(batch, [](const engine::MultiDMEntry& e) { return e.sprtID == 0; });
  if (!batch.empty()) engine::SprtMultiDM(static_cast<int32_t>(batch.size()), batch.data(), time, 1);
}

// Where a sprite sits (bitmap terms) and how large it is.
struct Box4 {
  int32_t x = 0, y = 0, w = 0, h = 0;
};
Box4 Bounds(engine::ResID id) {
  Box4 b;
  if (id) engine::SprtBoundsGet(id, &b.x, &b.y, &b.w, &b.h);
  return b;
}

// The slid sprites: the top group comes from above, the rest from the left.
std::vector<engine::ResID> TopGroup(const QuizScreen& s) {
  std::vector<engine::ResID> v{s.background, s.label};
  v.insert(v.end(), s.questionDigits.begin(), s.questionDigits.end());
  v.insert(v.end(), s.passDigits.begin(), s.passDigits.end());
  v.insert(v.end(), s.rateDigits.begin(), s.rateDigits.end());
  return v;
}
std::vector<engine::ResID> LeftGroup(const QuizScreen& s) {
  return {s.frames[0], s.frames[1], s.bar, s.panels[0], s.panels[1]};
}

bool WindowMake(plat::Hwnd wnd, QuizScreen& s) {
  const auto& st = MessageStyleTable[1];
  gfx::GlyphFont* ruby = RubyFont.load();
  const int32_t y = ruby ? kWindowY - kRubyFontSize : kWindowY;
  const int32_t h = ruby ? kWindowH + kRubyFontSize : kWindowH;
  s.window = engine::MessageCreate(wnd, 0, 0, MSGKIND_QUIZ, static_cast<gfx::ColorRef>(st[MSF_TEXT_COLOR]),
                                   static_cast<gfx::ColorRef>(st[MSF_SHADOW_COLOR]), kWindowX, y, kWindowW, h,
                                   MessageFont.load(), engine::MSG_NO_BACKPLATE);
  if (!s.window) return false;
  // Style 1's spacing, kept apart from the pitch (cell + spacing).
  engine::MessageSpaceSet(wnd, s.window, st[MSF_CHAR_SPACE], st[MSF_LINE_SPACE]);
  if (ruby) {
    engine::MessageRubyFontSet(s.window, ruby);
    const engine::Rect area{0, kRubyFontSize, kWindowW, kRubyFontSize + kWindowH};
    engine::MessageTextAreaSet(wnd, s.window, 16, &area);
  }
  engine::MessageSkipPtrSet(wnd, s.window, &QuizText.quizAbort);
  const auto& plates = NamePlateTable;
  for (int32_t i = 0; i < 2; ++i) {
    const ScreenPictureHold pic(ScreenPictureLoad(wnd, plates[i][0]));
    if (!pic) continue;
    s.namePlates[i] =
        engine::SprtCreateInLayer(wnd, engine::MANAGE_MESSAGE, s.window, nullptr, pic.get(), kNamePlateLayer,
                                  kNamePlateAttr, plates[i][1], plates[i][2], -1, -1, 0, 0, 0, 0);
  }
  gfx::SprtRect unused{};
  if (s.namePlates[1]) engine::SprtBlendChange(s.namePlates[1], kNamePlateBlend, &unused);
  return true;
}

}  // namespace

// ---- the typing worker -------------------------------------------------------------

uint32_t QuizTextThread(plat::Hwnd wnd) {
  for (;;) {
    plat::ThreadMsg m;
    plat::ThreadGetMessage(m);
    if (m.msg == plat::WM_QUIT) return 0;
    if (m.msg != QUIZMSG_PRINT) continue;
    // Only into the quiz's own window: window 0 would be the story window.
    if (const auto* r = reinterpret_cast<const QuizPrintRequest*>(m.lParam); r && r->text && r->window)
      engine::MessagePrint(r->wnd ? r->wnd : wnd, r->window, r->text, 1, nullptr);
    if (plat::Event* e = g_quizTextEvent.load()) plat::EventSet(e);
  }
}

int32_t QuizTextStart(plat::Hwnd wnd) {
  if (Worker.load()) return 1;
  if (!g_quizTextEvent.load()) g_quizTextEvent = plat::EventCreate(true, true);
  if (!g_quizTextEvent.load()) return 0;
  plat::EventSet(g_quizTextEvent.load());
  plat::Thread* t = plat::ThreadCreate([wnd] { return QuizTextThread(wnd); });
  if (!t) return 0;  // the event stays for the next start or the free
  std::lock_guard g(WorkerLock);
  Worker = t;
  return 1;
}

int32_t QuizTextPost(const QuizPrintRequest* request) {
  std::lock_guard g(WorkerLock);
  plat::Thread* t = Worker.load();
  return t && plat::ThreadPost(t, QUIZMSG_PRINT, 0, reinterpret_cast<intptr_t>(request)) ? 1 : 0;
}

int32_t QuizTextStop(uint32_t ms) {
  plat::Thread* t = Worker.load();
  if (!t) return 1;
  AbortSet(1);
  {
    std::lock_guard g(WorkerLock);
    plat::ThreadPost(t, plat::WM_QUIT, 0, 0);
  }
  // Kept when it does not end: it may still print into a window.
  if (plat::ThreadJoin(t, ms) != plat::WAIT_OBJECT_0) return 0;
  {
    std::lock_guard g(WorkerLock);
    Worker = nullptr;
    plat::ThreadClose(t);
  }
  // Nothing types any more: a print posted before the end is never typed,
  // and whoever waits for it goes on.
  if (plat::Event* e = g_quizTextEvent.load()) plat::EventSet(e);
  return 1;
}

int32_t QuizTextFree() {
  if (Worker.load()) return 0;
  plat::EventDestroy(g_quizTextEvent.exchange(nullptr));
  return 1;
}

plat::Thread* QuizTextThreadGet() { return Worker.load(); }

int32_t QuizTextBusy() {
  plat::Event* e = g_quizTextEvent.load();
  return e && plat::EventWait(e, 0) != plat::WAIT_OBJECT_0 ? 1 : 0;
}

int32_t QuizTextFinish(uint32_t ms) {
  plat::Event* e = g_quizTextEvent.load();
  if (!e) return 1;
  AbortSet(1);
  return plat::EventWait(e, ms) == plat::WAIT_OBJECT_0 ? 1 : 0;
}

// ---- the screen's parts --------------------------------------------------------------

int32_t QuizScreenCreate(plat::Hwnd wnd, QuizScreen* screen) {
  if (!screen) return 0;
  *screen = QuizScreen{};
  QuizScreen& s = *screen;
  ScreenParts& p = s.parts;
  ScreenPartsStart(p, wnd);
  Picture(p, s.background, QuizBackgroundPlace, kQuizLayer);
  Picture(p, s.label, QuizLabelPlace, kQuizLayer);
  Digits(p, s.questionDigits, QuizQuestionDigitPlace, QuizQuestionDigitPlace.w);
  Digits(p, s.passDigits, QuizPassDigitPlace, kQuizPassDigitStep);
  Digits(p, s.rateDigits, QuizRateDigitPlace, QuizRateDigitPlace.w);
  for (int32_t i = 0; i < 2; ++i) {
    Picture(p, s.panels[i], QuizPanelPlace[i], kQuizLayer);
    Picture(p, s.selections[i], QuizSelectPlace[i], kQuizLayer);
  }
  WindowMake(wnd, s);
  Picture(p, s.frames[0], QuizFramePlace[0], kQuizTopLayer);
  Picture(p, s.frames[1], QuizFramePlace[1], kQuizTopLayer, kFrameAttr);
  ScreenPartsPicture(p, s.barPicture, kQuizBarPicture);
  ScreenPartsSpriteSlot(p, s.bar);  // made by the time bar
  s.sounds[0] = engine::SoundPrepare(wnd, 0, engine::SOUND_SE, engine::MANAGE_GAME, 15, QuizSoundRight, 0);
  s.sounds[1] = engine::SoundPrepare(wnd, 0, engine::SOUND_SE, engine::MANAGE_GAME, 15, QuizSoundWrong, 0);
  return 1;
}

namespace {

// Waits for a busy worker: 1 idle, else 0 after the box. Without the stage
// lock, so the main thread paints while the wait and the box last.
int32_t WorkerSettle(plat::Hwnd wnd) {
  if (!QuizTextBusy() || QuizTextFinish(QuizWorkerWait.load())) return 1;
  Box(wnd, kSiteQuizWorker, base::SjisLiteral("描画処理が停止状態になっています。").c_str());
  return 0;
}

// Locked: the parts of the screen. With the worker not idle the window it
// prints into is kept (hidden) with its plates; the thread is never stopped
// or replaced.
void PartsRelease(plat::Hwnd wnd, QuizScreen& s, int32_t idle, gfx::SprtRect* out) {
  for (auto& id : s.sounds)
    if (id) {
      engine::SoundPreparedFree(wnd, id);
      id = 0;
    }
  gfx::SprtRect changed{};
  if (s.window && idle) {
    engine::Rect r{};
    if (engine::MessageIsDisp(s.window) && engine::MessageRectGet(s.window, &r))
      ScreenRectJoin(changed, gfx::SprtRect{r.left, r.top, r.right, r.bottom});
    for (auto& id : s.namePlates) ScreenSpriteDrop(wnd, id, &changed);
    engine::MessageDelete(wnd, s.window);
    s.window = 0;
  } else if (s.window) {
    engine::Rect r{};
    engine::MessageHideRect(wnd, s.window, &r);
    ScreenRectJoin(changed, gfx::SprtRect{r.left, r.top, r.right, r.bottom});
  }
  ScreenRectJoin(changed, ScreenPartsRelease(s.parts));
  if (out) *out = changed;
}

}  // namespace

int32_t QuizScreenRelease(plat::Hwnd wnd, QuizScreen* screen, gfx::SprtRect* out) {
  if (out) *out = gfx::SprtRect{};
  if (!screen) return 1;
  const int32_t idle = WorkerSettle(wnd);
  engine::ObjStageGuard g;
  PartsRelease(wnd, *screen, idle, out);
  return idle;
}

void QuizTimeBarSet(plat::Hwnd wnd, QuizScreen* screen, uint32_t elapsed) {
  if (!screen) return;
  QuizScreen& s = *screen;
  const int32_t width = BarWidth(elapsed);
  // The same width draws the same bar.
  if (width == s.barWidth && (s.bar || width == 0)) return;
  gfx::SprtRect changed{};
  {
    engine::ObjStageGuard g;
    // Before the slide-in a new bar waits hidden with the rest of the screen.
    const bool shown = s.bar ? engine::SprtIsShown(s.bar) : s.slidIn;
    ScreenSpriteDrop(wnd, s.bar, &changed);
    s.barWidth = width;
    if (width > 0 && s.barPicture) {
      s.bar = ScreenSprite(wnd, s.barPicture, kQuizTopLayer, gfx::SPRT_ATTR_HIDDEN, kQuizBarX, kQuizBarY, width,
                           kQuizBarHeight);
      if (shown) ScreenSpriteShow(s.bar, true, changed);
    }
    engine::StageCompose(changed);
  }
}

void QuizDigitsSet(const engine::ResID* sprites, int32_t value, int32_t digits, int32_t cellHeight,
                   gfx::SprtRect* out) {
  if (!sprites || digits < 1) return;
  int64_t d = 1;
  for (int32_t i = 0; i < digits; ++i) d *= 10;
  int64_t v = value < 0 ? -int64_t{value} : int64_t{value};
  v %= d;
  bool seen = false;
  gfx::SprtRect changed{};
  int32_t i = 0;
  for (int64_t place = d / 10; place >= 1; place /= 10, ++i) {
    const int32_t digit = static_cast<int32_t>(v / place);
    v %= place;
    int32_t cell;
    if (digit != 0) {
      cell = digit;
      seen = true;
    } else {
      cell = seen || place == 1 ? 0 : kQuizBlankCell;
    }
    const engine::ResID id = sprites[i];
    if (!id) continue;
    ScreenSpriteRect(id, changed);
    engine::SprtSourceMove(id, -2, 0, cell * cellHeight, 0);
  }
  if (out)
    ScreenRectJoin(*out, changed);
  else if (!gfx::SprtRectEmpty(changed))
    engine::StageCompose(changed);
}

void QuizCounterSet(int32_t value, gfx::SprtRect* out, QuizScreen* screen) {
  if (!screen) return;
  gfx::SprtRect changed{};
  QuizDigitsSet(screen->questionDigits.data(), value, 2, QuizQuestionDigitPlace.h, &changed);
  if (screen->label) {
    ScreenSpriteRect(screen->label, changed);
    engine::SprtSourceMove(screen->label, -2, 0, std::clamp(value, 0, kLabelRowMax) * QuizLabelPlace.h, 0);
  }
  if (out)
    ScreenRectJoin(*out, changed);
  else
    engine::StageCompose(changed);
}

namespace {

// The BGM's volume from `from` to `to` over kDuckTime (1 ms steps).
void BgmRamp(plat::Hwnd wnd, engine::ResID bgm, int32_t from, int32_t to) {
  const uint32_t start = plat::TickCount();
  for (;;) {
    const uint32_t t = std::min<uint32_t>(engine::TickPassed(start), kDuckTime);
    engine::SoundVolumeSet(wnd, bgm, from + (to - from) * static_cast<int32_t>(t) / kDuckTime);
    if (t >= static_cast<uint32_t>(kDuckTime) || ScreenEnding()) break;
    plat::SleepMs(1);
  }
}

}  // namespace

namespace {

// A banner's sound effect: one the screen prepared (the verdicts'), else one
// played by name (the round's end).
struct BannerSound {
  engine::ResID prepared = 0;
  const char* name = nullptr;
};

engine::ResID BannerSoundPlay(plat::Hwnd wnd, const BannerSound& sound) {
  if (sound.prepared) return engine::SoundPreparedPlay(wnd, sound.prepared, 15, 0) == 1 ? sound.prepared : 0;
  return sound.name ? engine::SEPlay(wnd, engine::MANAGE_GAME, 15, sound.name, 0) : 0;
}

void BannerShow(plat::Hwnd wnd, int32_t index, int32_t time, const BannerSound& sound, int32_t duck) {
  if (index < 0 || index > BANNER_FAIL) return;
  const QuizPlace p{kQuizBannerPicture + index, kQuizBannerX, kQuizBannerY, -1, -1};
  engine::ResID banner = Picture(wnd, p, kQuizTopLayer);
  const engine::ResID se = BannerSoundPlay(wnd, sound);
  const engine::ResID bgm = duck ? engine::CurrentBGM.load() : 0;
  const int32_t bgmVolume = bgm ? engine::SoundVolumeGet(bgm) : -1;
  const bool ducked = bgmVolume >= 0;
  if (ducked) BgmRamp(wnd, bgm, bgmVolume, 0);
  if (banner) engine::SprtVisibleSet(banner, 1, kMoveTime);
  const int32_t byPlayer = ClickWaitFor(wnd, static_cast<uint32_t>(std::max(time, 0))) == 1 && !ScreenEnding();
  if (se) {
    if (byPlayer)
      engine::SEStop(se);
    else
      engine::SEWait(wnd, se, 0, kBannerSoundWait, 1);
  }
  if (banner) engine::SprtVisibleSet(banner, 0, kMoveTime);
  if (ducked) BgmRamp(wnd, bgm, 0, bgmVolume);
  ScreenSpriteDrop(wnd, banner, nullptr);
}

}  // namespace

void QuizBannerShow(plat::Hwnd wnd, int32_t index, int32_t time, const char* sound, int32_t duck) {
  BannerShow(wnd, index, time, BannerSound{0, sound}, duck);
}

void QuizSlideIn(plat::Hwnd, QuizScreen* screen) {
  if (!screen) return;
  QuizScreen& s = *screen;
  std::vector<engine::MultiDMEntry> batch;
  {
    engine::ObjStageGuard g;
    for (engine::ResID id : TopGroup(s)) {
      if (!id) continue;
      const Box4 b = Bounds(id);
      engine::SprtPosMove(id, -2, b.x, -b.h, 0);
      engine::SprtVisibleSet(id, 1, -2);
      batch.push_back(Entry(id, 1, b.x, b.y));
    }
    for (engine::ResID id : LeftGroup(s)) {
      if (!id) continue;
      const Box4 b = Bounds(id);
      engine::SprtPosMove(id, -2, -b.w, b.y, 0);
      engine::SprtVisibleSet(id, 1, -2);
      batch.push_back(Entry(id, 1, b.x, b.y));
    }
  }
  Move(batch, kSlideTime);
  s.slidIn = true;
}

void QuizSlideOut(plat::Hwnd, QuizScreen* screen) {
  if (!screen) return;
  QuizScreen& s = *screen;
  std::vector<engine::MultiDMEntry> batch;
  for (engine::ResID id : TopGroup(s))
    if (id && engine::SprtIsShown(id)) {
      const Box4 b = Bounds(id);
      batch.push_back(Entry(id, 1, b.x, -b.h));
    }
  std::vector<engine::ResID> left = LeftGroup(s);
  for (engine::ResID id : s.selections) left.push_back(id);
  for (engine::ResID id : left)
    if (id && engine::SprtIsShown(id)) {
      const Box4 b = Bounds(id);
      batch.push_back(Entry(id, 1, -b.w, b.y));
    }
  Move(batch, kSlideTime);
  // The answer panels leave whole and are hidden once out of sight.
  gfx::SprtRect changed{};
  {
    engine::ObjStageGuard g;
    for (engine::ResID id : s.panels)
      if (id && engine::SprtIsShown(id)) ScreenSpriteShow(id, false, changed);
  }
  engine::StageCompose(changed);
  s.slidIn = false;
}

// ---- the round ------------------------------------------------------------------------

namespace {

// Z answers ○ and X answers ×, at once.
const int kAnswerKeys[2] = {engine::VK_Z, engine::VK_X};
const int32_t kAnswerOfKey[2] = {QUIZ_TRUE, QUIZ_FALSE};

// Milliseconds from elapsed to the bar's next narrower width, or to the end
// of the time.
uint32_t BarDue(uint32_t elapsed) {
  if (elapsed >= kQuizTimeLimit) return 0;
  const int32_t width = BarWidth(elapsed);
  uint32_t next = elapsed + 1;
  while (next < kQuizTimeLimit && BarWidth(next) == width) ++next;
  return next - elapsed;
}

void SelectionsHide(QuizScreen& s, gfx::SprtRect& changed) {
  for (engine::ResID id : s.selections) ScreenSpriteShow(id, false, changed);
}

// One question's answer, the selection being the hot answer: 1 right, 0 wrong
// (or no answer in time), -1 none (the round is ending). The clock starts when
// the worker has typed the text; until then the worker's event is looked at
// each millisecond.
int32_t AnswerRun(plat::Hwnd wnd, QuizScreen& s, int32_t answer) {
  int32_t verdict = -1;
  bool typed = false, timedOut = false;
  uint32_t idleTick = 0;
  Screen q;
  q.code = kQuizCode;
  q.wipes = kScreenNoWipes;
  q.sounds = kScreenSilent;
  q.controls.hit = QuizAnswerRects.data();
  q.controls.areas = kQuizAnswerCount;
  q.controls.usable = kEnabled;
  q.controls.buttons = kQuizAnswerCount;
  q.controls.nav = kNavPoints;
  q.controls.extraKeys = kAnswerKeys;
  q.controls.extraHot = kAnswerOfKey;
  q.controls.arrowPolicy = engine::PollArrows::NearestOrNone;
  // The quiz has no cancel: Escape and the right click are not read, so an
  // answer given in the same pass still ends the question.
  q.controls.take = engine::POLL_TAKE_ALL & ~engine::POLL_TAKE_CANCEL;
  q.hot = [&](int32_t old, int32_t now, gfx::SprtRect& changed) {
    if (old >= 0 && old < 2) ScreenSpriteShow(s.selections[old], false, changed);
    if (now >= 0 && now < 2) ScreenSpriteShow(s.selections[now], true, changed);
  };
  // The text completes at once; the chosen answer moves to the middle and the
  // panels go.
  auto decide = [&](int32_t sel) {
    if (verdict >= 0) return ScreenStep::Close;
    if (sel < 0 || sel > 1) return ScreenStep::Stay;
    QuizTextFinish(QuizWorkerWait.load());
    int32_t trueAnswer = answer;
    if ((engine::SysFlags.load() & engine::SYSF_DEBUG) && plat::KeyAsyncDown(engine::VK_SHIFT)) trueAnswer = 1;
    const bool right = sel == QUIZ_TRUE ? trueAnswer == 1 : trueAnswer != 1;
    std::vector<engine::MultiDMEntry> batch{Entry(s.selections[sel], 1, kQuizChosenX, QuizSelectPlace[sel].y),
                                            Entry(s.panels[0], 0, QuizPanelPlace[0].x, QuizPanelPlace[0].y),
                                            Entry(s.panels[1], 0, QuizPanelPlace[1].x, QuizPanelPlace[1].y)};
    Move(batch, kMoveTime);
    verdict = right ? 1 : 0;
    return ScreenStep::Close;
  };
  q.pass = [&](const engine::PollInput& in) {
    if (in.extra) return decide(q.state.hot);
    if (!typed) {
      if (QuizTextBusy()) return ScreenStep::Stay;
      typed = true;
      idleTick = plat::TickCount();
    }
    const uint32_t elapsed = std::min(engine::TickPassed(idleTick), kQuizTimeLimit);
    // A click or key of this same pass still answers (act comes after).
    if (elapsed >= kQuizTimeLimit) {
      timedOut = true;
      return ScreenStep::Close;
    }
    QuizTimeBarSet(wnd, &s, elapsed);
    return ScreenStep::Stay;
  };
  q.act = decide;
  // The text is complete before the stage is composed around its window.
  q.stop = [] {
    if (QuizTextBusy()) QuizTextFinish(QuizWorkerWait.load());
  };
  q.due = [&]() -> uint32_t { return typed ? BarDue(engine::TickPassed(idleTick)) : 1; };
  q.release = [&] {
    if (verdict >= 0 || !timedOut) return;
    // No answer in time: the bar runs out and both answers go at once.
    QuizTimeBarSet(wnd, &s, kQuizTimeLimit);
    gfx::SprtRect changed{};
    SelectionsHide(s, changed);
    verdict = 0;
  };
  ScreenRun(wnd, q);
  return verdict;
}

// Asks one question: its text into the buffer, the answers brought up, the
// start banner, the print posted to the idle worker, the answer taken. The
// verdict as AnswerRun's.
int32_t QuestionAsk(plat::Hwnd wnd, QuizScreen& s, int32_t asked) {
  const int32_t index = QuizQuestionPick(wnd);
  uint8_t answerByte = 0;
  char text[kQuizTextSize - 16] = {};
  QuizQuestionGet(index, &answerByte, text, sizeof text);
  std::snprintf(QuizText.quizTextBuffer, sizeof QuizText.quizTextBuffer, "[l40]%s[l]", text);

  ClickWaitFor(wnd, 500);
  {
    std::vector<engine::MultiDMEntry> batch{Entry(s.selections[0], 0, QuizSelectPlace[0].x, QuizSelectPlace[0].y),
                                            Entry(s.selections[1], 0, QuizSelectPlace[1].x, QuizSelectPlace[1].y),
                                            Entry(s.panels[0], 1, QuizPanelPlace[0].x, QuizPanelPlace[0].y),
                                            Entry(s.panels[1], 1, QuizPanelPlace[1].x, QuizPanelPlace[1].y)};
    Move(batch, kMoveTime);
    for (int32_t i = 0; i < 2; ++i)
      if (s.selections[i]) engine::SprtPosMove(s.selections[i], -2, QuizSelectPlace[i].x, QuizSelectPlace[i].y, 0);
  }
  QuizCounterSet(std::min(asked, kQuestionShownMax), nullptr, &s);
  QuizTimeBarSet(wnd, &s, 0);
  QuizBannerShow(wnd, BANNER_START, kBannerTime, nullptr, 0);
  if (ScreenEnding()) return -1;
  if (s.window) engine::MessageNewPage(wnd, s.window);
  ScreenRequests(wnd, kQuizCode);

  QuizText.quizPrint = QuizPrintRequest{wnd, s.window, QuizText.quizTextBuffer};
  AbortSet(0);
  plat::EventReset(g_quizTextEvent.load());
  // Without a quiz window the question goes untyped: the worker stays idle,
  // so the clock runs at once and no answer waits for a print.
  if (!s.window || !QuizTextPost(&QuizText.quizPrint)) plat::EventSet(g_quizTextEvent.load());
  return AnswerRun(wnd, s, static_cast<int8_t>(answerByte));
}

}  // namespace

int32_t QuizMain(plat::Hwnd wnd, int32_t questions, int32_t pass, int32_t* correctOut) {
  if (correctOut) *correctOut = 0;
  if (questions < 1) return 0;
  const int32_t passMark = std::min(pass, questions);
  const auto passPercent = static_cast<int32_t>(int64_t{passMark} * 100 / questions);
  if (QuizTable.count < 1 || !QuizTable.records || !QuizTable.pool) {
    Box(wnd, kSiteQuizNoInit, base::ErrorText(base::LERR_NOINIT));
    return 0;
  }
  if (!QuizTextThreadGet() || !g_quizTextEvent.load()) {
    Box(wnd, kSiteQuizWorker, base::ErrorText(base::LERR_NOINIT));
    return 0;
  }
  if (QuizTextBusy() && !QuizTextFinish(QuizWorkerWait.load())) {
    Box(wnd, kSiteQuizWorker, base::SjisLiteral("描画処理が停止状態になっています。").c_str());
    return 0;
  }

  QuizScreen s;
  QuizScreenCreate(wnd, &s);
  bool defaultShown = false;
  {
    engine::ObjStageGuard g;
    gfx::SprtRect changed{};
    engine::Rect r{};
    const uint32_t def = exec::ExDefaultWindow;
    if (def && engine::MessageIsDisp(def)) {
      defaultShown = true;
      if (engine::MessageHideRect(wnd, def, &r)) ScreenRectJoin(changed, r);
    }
    if (s.window && engine::MessageShowRect(wnd, s.window, &r)) ScreenRectJoin(changed, r);
    QuizCounterSet(1, &changed, &s);
    QuizDigitsSet(s.passDigits.data(), passPercent, 3, QuizPassDigitPlace.h, &changed);
    QuizDigitsSet(s.rateDigits.data(), 0, 3, QuizRateDigitPlace.h, &changed);
    QuizTimeBarSet(wnd, &s, 0);
    engine::StageCompose(changed);
  }
  engine::SysSkipStop(wnd);
  QuizSlideIn(wnd, &s);
  int32_t asked = 0, correct = 0;

  while (asked < questions && !ScreenEnding()) {
    ++asked;
    int32_t verdict = 0;
    if (QuizTextBusy() && !QuizTextFinish(QuizWorkerWait.load())) {
      // The worker still types an earlier question from the buffer: neither
      // the buffer nor the worker takes this one, which counts as not
      // answered.
      QuizCounterSet(std::min(asked, kQuestionShownMax), nullptr, &s);
      gfx::SprtRect changed{};
      {
        engine::ObjStageGuard g;
        SelectionsHide(s, changed);
      }
      engine::StageCompose(changed);
    } else {
      verdict = QuestionAsk(wnd, s, asked);
      if (verdict < 0) break;
    }
    // The verdict's sound is the one prepared with the screen.
    engine::ResID sound = s.sounds[1];
    int32_t banner = BANNER_WRONG;
    if (verdict == 1) {
      sound = s.sounds[0];
      banner = BANNER_RIGHT;
      ++correct;
    }
    QuizDigitsSet(s.rateDigits.data(), static_cast<int32_t>(int64_t{correct} * 100 / asked), 3, QuizRateDigitPlace.h,
                  nullptr);
    BannerShow(wnd, banner, kBannerTime, BannerSound{sound, nullptr}, 0);
    engine::TimeWait(300);
  }

  const bool finished = asked >= questions && !ScreenEnding();
  if (finished) {
    if (correct >= passMark)
      QuizBannerShow(wnd, BANNER_PASS, kBannerTime, QuizSoundPass, 1);
    else
      QuizBannerShow(wnd, BANNER_FAIL, kBannerTime, QuizSoundFail, 1);
    if (correctOut) *correctOut = correct;
    QuizSlideOut(wnd, &s);
  }
  // The screen goes where it stood, without a transition; the default
  // window comes back when it had been shown. The worker is waited for
  // before the stage lock is taken.
  const int32_t idle = WorkerSettle(wnd);
  ScreenClose(
      wnd,
      [&] {
        engine::Rect r{};
        if (s.window) engine::MessageHideRect(wnd, s.window, &r);
        if (defaultShown && exec::ExDefaultWindow) engine::MessageShowRect(wnd, exec::ExDefaultWindow, &r);
        PartsRelease(wnd, s, idle, nullptr);
      },
      false, kScreenWipeTime, false);
  return 0;
}

int32_t QuizRunCommand(plat::Hwnd wnd, int32_t questions, int32_t pass) {
  int32_t correct = 0;
  QuizMain(wnd, questions, pass, &correct);
  return correct;
}

}  // namespace game
