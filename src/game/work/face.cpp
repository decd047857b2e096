#include "game/work/face.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/bytes.h"
#include "base/error.h"
#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/dataload.h"
#include "engine/gameconfig.h"
#include "engine/msgtable.h"
#include "engine/poll.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "engine/sysmem.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "exec/exstate.h"
#include "game/screenframe/pictures.h"
#include "gfx/blit.h"
#include "gfx/mask.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "snd/mix.h"

namespace game {

const std::array<FaceNameEntry, 8> FaceNameTable = {{
    {"FC000", 0},
    {"FC001", 1},
    {"FC002", 2},
    {"FC052", 3},
    {"FC006", 4},
    {"FC007", 5},
    {"FC051", 6},
    {nullptr, FACE_NONE},
}};

const std::array<FaceNameEntry, 9> SpeakerNameTable = {{
    {"KA", 0},
    {"KB", 0},
    {"KC", 1},
    {"KD", 2},
    {"KE", 3},
    {"KF", 4},
    {"KG", 5},
    {"KH", 6},
    {nullptr, FACE_NONE},
}};

const std::array<int32_t, kBlinkSteps> BlinkEyeFrameTable = {1, 2, 1, 0};

std::array<FaceAnimSlot, kFaceSlotCount> FaceAnimSlots;
std::atomic<plat::Mutex*> FaceSlotMutex{nullptr};
std::atomic<plat::Event*> FaceAnimEvent{nullptr};
std::atomic<engine::ResID> AutoMarkSprite{0};
std::atomic<uint32_t> AutoMarkTick{0};
std::atomic<void (*)()> FaceTurnHook{nullptr};

namespace {

// Site of the box for a face beyond the slots.
constexpr int32_t kFaceSiteNoSlot = 10842;

constexpr uint32_t kStageWait = 5000;

// The worker's record. Posts to it and its release both hold WorkerLock, so
// a post from another thread (the scene thread's text wait, the hook) never
// reaches a record the stop has freed.
std::mutex WorkerLock;
std::atomic<plat::Thread*> Worker{nullptr};
std::atomic<bool> StopRequest{false};
// 1 from the start of the text's click wait to its end (FaceAnimTextWait).
std::atomic<int32_t> TextWaiting{0};
// With no face and no mark there is nothing to draw: the worker then waits
// for its next message instead of passing every 5 ms, and whatever gives it
// work again (a face placed, the mark shown) posts it WM_NULL, which only
// wakes it.
constexpr uint32_t kIdleWaitMs = 250;
// The shortest time between two passes.
constexpr uint32_t kPassMs = 5;

void WorkerPost(uint32_t msg) {
  std::lock_guard g(WorkerLock);
  if (plat::Thread* t = Worker.load()) plat::ThreadPost(t, msg, 0, 0);
}

void IdleWakeSet() { WorkerPost(plat::WM_NULL); }

// A message the worker took: false for WM_QUIT (the worker ends).
bool WorkerMessageTake(const plat::ThreadMsg& m) {
  if (m.msg == plat::WM_QUIT) return false;
  if (m.msg != plat::WM_NULL)
    if (plat::Event* e = FaceAnimEvent.load()) plat::EventSet(e);
  return true;
}

// Punctuation after which a mouth closes: single bytes, then two-byte units.
constexpr const char kHalfStops[] = ".,\xA4\xA1";
constexpr const char kFullStops[] =
    "\x81\x44\x81\x43\x81\x41\x81\x42\x81\x63\x81\x49\x81\x48!!!?"
    "?!??\x81\x76\x81\x6A";

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The stage's lock within ms. The main thread (a click ending auto mode, the
// close) keeps serving sends and boxes meanwhile: the holder may be sending
// to it.
uint32_t StageLockTake(gfx::Stage* stage, uint32_t ms) {
  if (!plat::IsMainThread()) return gfx::StageLockTimed(stage, ms);
  uint32_t r = gfx::StageLockTimed(stage, 0);
  if (r != plat::WAIT_OBJECT_0)
    plat::MainWaitServing(ms, [&] { return (r = gfx::StageLockTimed(stage, 0)) == plat::WAIT_OBJECT_0; });
  return r;
}

// Holds the engine stage's lock for a scope when it was had within ms.
class StageLockScope {
 public:
  explicit StageLockScope(uint32_t ms) : stage_(engine::ObjStage()), result_(StageLockTake(stage_, ms)) {}
  ~StageLockScope() { gfx::StageUnlockIfLocked(stage_, result_); }
  StageLockScope(const StageLockScope&) = delete;
  StageLockScope& operator=(const StageLockScope&) = delete;
  bool Locked() const { return result_ == plat::WAIT_OBJECT_0; }
  gfx::Stage* stage() const { return stage_; }

 private:
  gfx::Stage* stage_;
  uint32_t result_;
};

// Whether the last written character keeps a mouth moving.
bool Talking(int32_t c) {
  if (c == 0) return false;
  if (c < 0) return true;
  if (c < 0x100) return std::memchr(kHalfStops, c, sizeof kHalfStops - 1) == nullptr;
  for (size_t i = 0; i + 1 < sizeof kFullStops - 1; i += 2) {
    const int32_t unit = static_cast<uint8_t>(kFullStops[i]) << 8 | static_cast<uint8_t>(kFullStops[i + 1]);
    if (unit == c) return false;
  }
  return true;
}

// Where bitmap pixel (0, 0) of a sprite lies on the stage.
void BitmapOrigin(const gfx::SprtNode& node, int64_t* x, int64_t* y) {
  *x = node.rect.left;
  *y = node.rect.top;
  if (node.type == gfx::SPRT_TYPE_MASKED) {
    *x -= node.masked.srcX;
    *y -= node.masked.srcY;
  }
}

// Draws one frame rectangle of the parts picture at (x, y) of the face and,
// when the sprite is shown, composes that part of the stage and presents it
// when it changed.
void FrameDraw(const FaceAnimSlot& s, const int32_t* r, int32_t x, int32_t y, bool shown, gfx::Stage* stage) {
  const int64_t w = int64_t{r[2]} - r[0], h = int64_t{r[3]} - r[1];
  if (w <= 0 || h <= 0) return;
  FaceBlit(s.faceBitmap, x, y, s.partsBitmap, r[0], r[1], Clamp32(w), Clamp32(h));
  if (!shown || !stage) return;
  engine::SprtSlot* ss = engine::SprtSlotGet(s.sprite);
  if (!ss) return;
  int64_t ox, oy;
  BitmapOrigin(ss->node, &ox, &oy);
  const gfx::SprtRect& n = ss->node.rect;
  gfx::SprtRect rect;
  rect.left = Clamp32(std::max<int64_t>(ox + x, n.left));
  rect.top = Clamp32(std::max<int64_t>(oy + y, n.top));
  rect.right = Clamp32(std::min<int64_t>(ox + x + w, n.right));
  rect.bottom = Clamp32(std::min<int64_t>(oy + y + h, n.bottom));
  if (rect.left >= rect.right || rect.top >= rect.bottom) return;
  engine::StageComposeChanged(rect);
}

void EyeDraw(const FaceAnimSlot& s, int32_t frame, bool shown, gfx::Stage* stage) {
  frame = std::clamp(frame, 0, kFaceFrameCount - 1);
  FrameDraw(s, s.data.eye[frame], s.data.eyeX, s.data.eyeY, shown, stage);
}

void MouthDraw(const FaceAnimSlot& s, int32_t frame, bool shown, gfx::Stage* stage) {
  frame = std::clamp(frame, 0, kFaceFrameCount - 1);
  FrameDraw(s, s.data.mouth[frame], s.data.mouthX, s.data.mouthY, shown, stage);
}

bool OneIn(int32_t n) { return engine::RandomGet(n) == 0; }

void BlinkFrameTimeSet(FaceAnimSlot& s, int32_t slow) {
  s.slowBlink = slow;
  s.blinkFrameTime = slow ? 130 : 80;
}

void BlinkStep(FaceAnimSlot& s, uint32_t now, bool shown, gfx::Stage* stage) {
  const uint32_t passed = now - s.blinkTimer;
  if (s.blinkStep == 0) {
    if (s.idleTime == 0) {
      if (passed > 1000) {
        s.blinkTimer = now;
        s.idleTime = passed;
      }
      return;
    }
    if (passed <= 100) return;
    s.blinkTimer = now;
    s.idleTime += passed;
    const int32_t t = static_cast<int32_t>(std::min<uint32_t>(s.idleTime, 5500));
    const int32_t root = (7000 - t) / 25;
    const int32_t q = root * root;
    const int32_t r = q ? plat::Rand() % q : 0;
    if (r < 1800 || s.idleTime >= 8001) {
      s.idleTime = 0;
      s.blinkStep = 1;
      s.blinksLeft = OneIn(5) ? 2 : 1;
      BlinkFrameTimeSet(s, OneIn(5) ? 1 : 0);
    }
    return;
  }
  if (passed < s.blinkFrameTime) return;
  s.blinkTimer = now;
  const int32_t step = std::clamp(s.blinkStep, 1, kBlinkSteps);
  EyeDraw(s, BlinkEyeFrameTable[static_cast<size_t>(step - 1)], shown, stage);
  s.blinkStep = step + 1;
  if (s.blinkStep <= kBlinkSteps) return;
  if (--s.blinksLeft > 0) {
    s.blinkStep = 1;
    BlinkFrameTimeSet(s, s.slowBlink ? 0 : (OneIn(5) ? 1 : 0));
  } else {
    s.blinksLeft = 0;
    s.blinkStep = 0;
  }
}

// The frame a voice level asks for.
int32_t VoiceFrame(int32_t level, int32_t current) {
  int32_t f;
  if (level < 4)
    f = 0;
  else if (level < 8)
    f = 1 + engine::RandomGet(2);
  else
    f = OneIn(3) ? 1 : 2;  // loud voices open the mouth wide more often
  if (f == current && f > 0) --f;
  return f;
}

void MouthStep(FaceAnimSlot& s, uint32_t now, bool shown, gfx::Stage* stage) {
  engine::MessageWindow* w = nullptr;
  if (s.window) {
    // A window released or made again since the binding is followed no more.
    if (engine::MessageSlotGet(s.windowID) == s.window)
      w = s.window;
    else {
      s.window = nullptr;
      s.windowID = 0;
    }
  }
  if (!w) {
    if (s.mouthFrame != 0) {
      s.mouthFrame = 0;
      MouthDraw(s, 0, shown, stage);
    }
    return;
  }
  if (now - s.mouthTimer < s.mouthFrameTime) return;
  int32_t f;
  if (const engine::ResID voice = engine::MessageVoiceChannelGet(w)) {
    engine::SoundChannel* ch = engine::SoundSlotGet(voice);
    const int32_t level = ch ? snd::MixGetLevel(&ch->mix, 1) : 0;
    f = VoiceFrame(level, s.mouthFrame);
  } else {
    f = Talking(engine::MessageLastCharGet(w)) && s.mouthFrame == 0 ? 1 + engine::RandomGet(2) : 0;
  }
  if (f == s.mouthFrame) return;
  s.mouthTimer = now;
  s.mouthFrameTime = OneIn(3) ? 60 : 100;
  s.mouthFrame = f;
  MouthDraw(s, f, shown, stage);
}

void MarkStep(uint32_t now, gfx::Stage* stage) {
  const engine::ResID id = AutoMarkSprite.load();
  if (!id) return;
  gfx::SprtRect rect;
  const int32_t alpha = AutoMarkAlpha(now - AutoMarkTick.load());
  const int32_t old = engine::SprtAlphaChange(id, alpha, &rect);
  if (old < 0 || old == alpha || !stage || !engine::SprtIsShown(id)) return;
  engine::StageComposeChanged(rect);
}

// A closed mouth bound to a window whose text waits for its click, with no
// voice playing and a last character that stops a mouth: it stays closed
// until the text goes on (which wakes the worker).
bool MouthQuiet(const FaceAnimSlot& s) {
  if (!s.window || s.mouthFrame != 0 || TextWaiting.load() != 1) return false;
  if (const engine::ResID voice = engine::MessageVoiceChannelGet(s.window)) {
    const engine::SoundChannel* ch = engine::SoundSlotGet(voice);
    if (ch && (ch->flags.load() & engine::SNDF_PLAYING)) return false;
  }
  return !Talking(engine::MessageLastCharGet(s.window));
}

// Milliseconds from now to the slot's next timed step: a blink's next look
// or frame, the mouth's next frame; 0 while the mouth follows a window past
// its frame time (the voice or the typed text may change it at any pass),
// unless it is quiet.
uint32_t SlotDue(const FaceAnimSlot& s, uint32_t now) {
  auto left = [now](uint32_t since, uint32_t span) {
    const uint32_t passed = now - since;
    return passed < span ? span - passed : 0u;
  };
  // An idle eye looks again once over 1000 ms (the first look) or 100 ms
  // have passed; a blink shows its next frame after its frame time.
  uint32_t due =
      s.blinkStep != 0 ? left(s.blinkTimer, s.blinkFrameTime) : left(s.blinkTimer, s.idleTime == 0 ? 1001 : 101);
  if (s.window) {
    if (!MouthQuiet(s)) due = std::min(due, left(s.mouthTimer, s.mouthFrameTime));
  } else if (s.mouthFrame != 0)
    due = 0;
  return due;
}

// The mark's alpha holds for the first 3000 ms of its period, then changes
// at every pass.
uint32_t MarkDue(uint32_t now) {
  if (!AutoMarkSprite.load()) return UINT32_MAX;
  const uint32_t t = (now - AutoMarkTick.load()) % kAutoMarkPeriod;
  return t < 3000 ? 3000 - t : 0;
}

void StopSprite(engine::ResID sprite) {
  for (FaceAnimSlot& s : FaceAnimSlots)
    if ((s.flags & FAS_INUSE) && s.sprite == sprite) FaceAnimStop(&s);
}

}  // namespace

void FaceStateReset() {
  FaceAnimSlots = {};
  AutoMarkSprite = 0;
  AutoMarkTick = 0;
  FaceTurnHook = nullptr;
  Worker = nullptr;
  StopRequest = false;
  TextWaiting = 0;
}

int32_t FaceNameLookup(const char* name, const FaceNameEntry* table) {
  if (!name || !table) return FACE_NONE;
  for (; table->prefix; ++table) {
    if (base::SjisStrNICmp(name, table->prefix, std::strlen(table->prefix)) == 0) return table->face;
  }
  return FACE_NONE;
}

int32_t FaceAnimParse(const uint8_t* data, size_t size, FaceAnimData* out) {
  if (!data || size < kFaceFileSize) return 0;
  char sig[kFaceSignatureSize + 1] = {};
  std::memcpy(sig, data, kFaceSignatureSize);
  if (std::strcmp(sig, kFaceSignature) != 0) return 0;
  int32_t v[kFaceValueCount];
  for (int32_t i = 0; i < kFaceValueCount; ++i) v[i] = base::GetI32(data + kFaceSignatureSize + 4 * i);
  FaceAnimData d{};
  d.eyeX = v[0];
  d.eyeY = v[1];
  for (int32_t f = 0; f < kFaceFrameCount; ++f)
    for (int32_t k = 0; k < 4; ++k) d.eye[f][k] = v[2 + 4 * f + k];
  d.mouthX = v[14];
  d.mouthY = v[15];
  for (int32_t f = 0; f < kFaceFrameCount; ++f)
    for (int32_t k = 0; k < 4; ++k) d.mouth[f][k] = v[16 + 4 * f + k];
  if (out) *out = d;
  return 1;
}

int32_t FaceAnimLoad(plat::Hwnd wnd, const char* name, FaceAnimData* out, engine::ResID* outParts) {
  if (outParts) *outParts = 0;
  if (!name || !*name) return 0;
  plat::MemHandle h = 0;
  uint32_t size = 0;
  if (!engine::DataFileLoad(wnd, engine::DFL_QUIET, &h, &size, nullptr, nullptr, name, ".QAB",
                            engine::DataArcSets.graphicArcSet, engine::ObjGraphicLoose(), "GRAPHIC"))
    return 0;
  FaceAnimData d{};
  int32_t ok = 0;
  if (const auto* p = static_cast<const uint8_t*>(plat::MemLock(h))) {
    ok = FaceAnimParse(p, std::min<size_t>(size, plat::MemSize(h)), &d);
    plat::MemUnlock(h);
  }
  engine::SysGlobalFreeAll(h);
  if (!ok) return 0;
  const std::string partsName = std::string(name) + "_F";
  const engine::ResID parts = engine::BitmapLoad(wnd, engine::BFL_QUIET, 0, engine::MANAGE_GAME, partsName.c_str(), 1);
  if (!parts) return 0;
  if (out) *out = d;
  if (outParts)
    *outParts = parts;
  else
    engine::BitmapUnref(parts);
  return 1;
}

void FaceBlit(engine::ResID face, int32_t x, int32_t y, engine::ResID parts, int32_t sx, int32_t sy, int32_t w,
              int32_t h) {
  engine::BitmapSlot* d = engine::BitmapSlotGet(face);
  engine::BitmapSlot* s = engine::BitmapSlotGet(parts);
  if (!d || !s || !d->image || !s->image || w <= 0 || h <= 0) return;
  gfx::BmpBlt(d->image, x, y, w, h, s->image, sx, sy);
  if (d->mask && s->mask) gfx::MaskBlt(d->mask, x, y, w, h, s->mask, sx, sy);
}

namespace {

// Fills a slot from an animation already loaded; the parts picture is the
// slot's on success and released on failure.
int32_t FaceAnimPlace(engine::ResID sprite, int32_t face, const FaceAnimData& d, engine::ResID parts,
                      FaceAnimSlot* slot) {
  // The load may have run a while; the sprite must still be there.
  engine::SprtSlot* ss = engine::SprtSlotGet(sprite);
  if (!ss || !engine::BitmapSlotGet(ss->bitmapID)) {
    engine::BitmapUnref(parts);
    return 0;
  }
  FaceAnimSlot s;
  s.face = face;
  s.sprite = sprite;
  s.faceBitmap = ss->bitmapID;
  s.partsBitmap = parts;
  s.data = d;
  const uint32_t now = plat::TickCount();
  s.blinkTimer = now;
  s.mouthTimer = now;
  s.blinkFrameTime = 80;
  s.mouthFrameTime = 100;
  EyeDraw(s, 0, false, nullptr);
  MouthDraw(s, 0, false, nullptr);
  s.flags = FAS_INUSE;
  *slot = s;
  IdleWakeSet();
  return 1;
}

}  // namespace

int32_t FaceAnimStart(plat::Hwnd wnd, engine::ResID sprite, const char* name, FaceAnimSlot* slot) {
  if (!slot) return 0;
  const int32_t face = FaceNameLookup(name, FaceNameTable.data());
  if (face == FACE_NONE) return 0;
  if (!engine::SprtSlotGet(sprite)) return 0;
  FaceAnimData d{};
  engine::ResID parts = 0;
  if (!FaceAnimLoad(wnd, name, &d, &parts)) return 0;
  return FaceAnimPlace(sprite, face, d, parts, slot);
}

void FaceAnimStop(FaceAnimSlot* slot) {
  if (!slot) return;
  if (slot->partsBitmap) engine::BitmapUnref(slot->partsBitmap);
  *slot = FaceAnimSlot{};
}

void FaceAnimStopAll() {
  StageLockScope stage(kStageWait);
  engine::SysMutexGuard g(FaceSlotMutex.load(), kFaceSlotWait);
  for (FaceAnimSlot& s : FaceAnimSlots)
    if (s.flags & FAS_INUSE) FaceAnimStop(&s);
}

uint32_t GameSprtProc(plat::Hwnd wnd, int32_t event, engine::SprtHookInfo* info) {
  if (!info || info->manageID != engine::MANAGE_SCENARIO || !info->sprtID) return 1;
  if (event == 0) {
    if (!info->bitmapName || !info->bitmapName[0]) return 1;
    const int32_t face = FaceNameLookup(info->bitmapName, FaceNameTable.data());
    // The files are read before the locks are taken: a load may take long,
    // and the stage must not stall the screen meanwhile.
    FaceAnimData d{};
    engine::ResID parts = 0;
    const bool loaded =
        face != FACE_NONE && engine::SprtSlotGet(info->sprtID) && FaceAnimLoad(wnd, info->bitmapName, &d, &parts);
    bool full = false;
    {
      StageLockScope stage(kStageWait);
      engine::SysMutexGuard g(FaceSlotMutex.load(), kFaceSlotWait);
      StopSprite(info->sprtID);  // a sprite made again in place
      auto it = std::find_if(FaceAnimSlots.begin(), FaceAnimSlots.end(),
                             [](const FaceAnimSlot& s) { return (s.flags & FAS_INUSE) == 0; });
      if (face != FACE_NONE && it == FaceAnimSlots.end()) {
        full = true;
      } else if (loaded) {
        FaceAnimPlace(info->sprtID, face, d, parts, &*it);
        parts = 0;  // the slot's now, or released
      }
    }
    if (parts) engine::BitmapUnref(parts);
    if (face == FACE_NONE) return 1;
    // The box waits for the user: not with the locks held.
    if (full)
      base::ErrorBox(wnd, engine::GameConfigGet().title.c_str(), base::EBOX_TEXT, kFaceSiteNoSlot,
                     base::ErrorText(base::LERR_RESOURCE));
  } else if (event == 1) {
    StageLockScope stage(kStageWait);
    engine::SysMutexGuard g(FaceSlotMutex.load(), kFaceSlotWait);
    StopSprite(info->sprtID);
  }
  return 1;
}

int32_t FaceAnimBind(int32_t face, engine::ResID window) {
  engine::MessageWindow* w = window ? engine::MessageSlotGet(window) : nullptr;
  if (window && !w) return 0;
  engine::SysMutexGuard g(FaceSlotMutex.load(), kFaceSlotWait);
  int32_t n = 0;
  for (FaceAnimSlot& s : FaceAnimSlots) {
    if (!(s.flags & FAS_INUSE) || s.face != face) continue;
    s.window = w;
    s.windowID = w ? window : 0;
    ++n;
  }
  // A mouth that follows a window steps at every pass: a worker waiting for
  // a blink looks again now.
  if (n) IdleWakeSet();
  return n;
}

int32_t FaceAnimPass(plat::Hwnd wnd, uint32_t now, uint32_t* due) {
  (void)wnd;
  if (due) *due = 0;
  StageLockScope stage(kFacePassWait);
  if (!stage.Locked()) return 0;
  engine::SysMutexGuard g(FaceSlotMutex.load(), kFacePassWait);
  if (!g.Locked()) return 0;
  uint32_t next = UINT32_MAX;
  for (FaceAnimSlot& s : FaceAnimSlots) {
    if (!(s.flags & FAS_INUSE)) continue;
    // A sprite or picture released without the hook hearing of it (the
    // tables emptied, a sprite made again on another picture) ends the slot.
    engine::SprtSlot* ss = engine::SprtSlotGet(s.sprite);
    if (!ss || ss->bitmapID != s.faceBitmap || !engine::BitmapSlotGet(s.faceBitmap) ||
        !engine::BitmapSlotGet(s.partsBitmap)) {
      FaceAnimStop(&s);
      continue;
    }
    const bool shown = engine::SprtIsShown(s.sprite) && gfx::SprtIsLinked(&ss->node);
    BlinkStep(s, now, shown, stage.stage());
    MouthStep(s, now, shown, stage.stage());
    next = std::min(next, SlotDue(s, now));
  }
  MarkStep(now, stage.stage());
  if (due) *due = std::min(next, MarkDue(now));
  return 1;
}

uint32_t FaceAnimThread(plat::Hwnd wnd) {
  engine::RandomStir();
  for (;;) {
    if (auto hook = FaceTurnHook.load()) hook();
    if (engine::SysQuitFlag.load() || StopRequest.load()) return 0;
    plat::ThreadMsg m;
    if (FaceAnimIdle()) {
      if (plat::ThreadWaitMessage(m, kIdleWaitMs) && !WorkerMessageTake(m)) return 0;
      continue;
    }
    uint32_t due = 0;
    if (plat::ThreadPeekMessage(m, true)) {
      if (!WorkerMessageTake(m)) return 0;
    } else {
      FaceAnimPass(wnd, plat::TickCount(), &due);
    }
    // Between passes it waits for its next message or the next timed step,
    // at least kPassMs; the manual clock of the tests moves by kPassMs a
    // pass, as a poll.
    if (plat::ClockIsManual()) {
      plat::SleepMs(kPassMs);
      continue;
    }
    if (plat::ThreadWaitMessage(m, FaceAnimWaitMs(due)) && !WorkerMessageTake(m)) return 0;
  }
}

uint32_t FaceAnimWaitMs(uint32_t due) { return std::clamp(due, kPassMs, kIdleWaitMs); }

void FaceAnimTextWait(int32_t waiting) {
  const int32_t old = TextWaiting.exchange(waiting == 1 ? 1 : 0);
  // The text goes on: a quiet mouth may follow it again at once.
  if (old == 1 && waiting != 1) IdleWakeSet();
}

bool FaceAnimIdle() {
  if (AutoMarkSprite.load()) return false;
  engine::SysMutexGuard g(FaceSlotMutex.load(), kFacePassWait);
  if (!g.Locked()) return false;
  return std::none_of(FaceAnimSlots.begin(), FaceAnimSlots.end(),
                      [](const FaceAnimSlot& s) { return (s.flags & FAS_INUSE) != 0; });
}

int32_t FaceAnimThreadStart(plat::Hwnd wnd) {
  if (Worker.load()) return 0;
  if (!FaceSlotMutex.load()) FaceSlotMutex = plat::MutexCreate();
  if (!FaceAnimEvent.load()) FaceAnimEvent = plat::EventCreate(false, false);
  if (!FaceSlotMutex.load() || !FaceAnimEvent.load()) return 0;
  StopRequest = false;
  plat::Thread* t = plat::ThreadCreate([wnd] { return FaceAnimThread(wnd); });
  if (!t) return 0;
  std::lock_guard g(WorkerLock);
  Worker = t;
  return 1;
}

int32_t FaceAnimThreadStop(uint32_t ms) {
  plat::Thread* t = Worker.load();
  if (!t) return 1;
  StopRequest = true;
  WorkerPost(plat::WM_QUIT);
  if (plat::ThreadJoin(t, ms) != plat::WAIT_OBJECT_0) return 0;  // kept: it may still use the slots
  {
    std::lock_guard g(WorkerLock);
    Worker = nullptr;
    plat::ThreadClose(t);
  }
  StopRequest = false;
  FaceAnimStopAll();
  return 1;
}

plat::Thread* FaceAnimThreadGet() { return Worker.load(); }

int32_t AutoMarkAlpha(uint32_t elapsed) {
  const int32_t t = static_cast<int32_t>(elapsed % kAutoMarkPeriod);
  if (t < 3000) return 255;
  return std::abs(t - 4000) * 255 / 1000;
}

int32_t AutoMarkShow(plat::Hwnd wnd) {
  StageLockScope stage(kStageWait);
  engine::SysMutexGuard g(FaceSlotMutex.load(), kFaceSlotWait);
  if (engine::SprtSlotGet(AutoMarkSprite.load())) return 1;
  AutoMarkTick = plat::TickCount();
  const engine::ResID owner = exec::ExDefaultWindow;
  const bool shown = engine::MessageIsDisp(owner) == 1;
  const engine::ResID id = engine::SprtCreateInLayer(
      wnd, engine::MANAGE_MESSAGE, owner, GamePictureName(kAutoMarkPicture), 0, kAutoMarkLayer,
      shown ? 0 : gfx::SPRT_ATTR_HIDDEN, kAutoMarkX, kAutoMarkY, -1, -1, 0, 0, 0, 0);
  AutoMarkSprite = id;
  IdleWakeSet();
  if (!id) return 0;
  if (shown) engine::SprtRedraw(id);
  return 1;
}

void AutoMarkHide(plat::Hwnd wnd, int32_t sound) {
  if (sound == 1) engine::SysSEPlay(wnd, engine::SYSSE_CANCEL, 0, 0, 0, 0);
  StageLockScope stage(kStageWait);
  engine::SysMutexGuard g(FaceSlotMutex.load(), kFaceSlotWait);
  const engine::ResID id = AutoMarkSprite.exchange(0);
  if (id) engine::SprtDelete(wnd, id, engine::MANAGE_MESSAGE, 0);
}

}  // namespace game
