#include "game/work/fxworker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/error.h"
#include "engine/background.h"
#include "engine/random.h"
#include "engine/restable.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "engine/tick.h"
#include "exec/exstate.h"
#include "exec/report.h"
#include "game/screenframe/pictures.h"
#include "gfx/blend_tables.h"
#include "gfx/blit.h"
#include "gfx/palette.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace game {

namespace {
// The worker and its handshake behind the read-only names.
std::atomic<plat::Thread*> g_effectThread{nullptr};
std::atomic<int32_t> g_effectStopRequest{0};
std::atomic<int32_t> g_effectFirstFrame{0};
}  // namespace

std::atomic<int32_t> EffectKind{0};
int32_t EffectParams[kEffectParamCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
const std::atomic<plat::Thread*>& EffectThreadHandle = g_effectThread;
const std::atomic<int32_t>& EffectStopRequest = g_effectStopRequest;
const std::atomic<int32_t>& EffectFirstFrame = g_effectFirstFrame;

void EffectWorkerReset() {
  EffectKind = 0;
  for (int32_t& p : EffectParams) p = kEffectParamDefault;
  g_effectThread = nullptr;
  g_effectStopRequest = 0;
  g_effectFirstFrame = 0;
}

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int32_t kSurfacePicture = 501;
constexpr int32_t kLightPicture = 502;
constexpr int32_t kSurfaceWidth = 800;
constexpr int32_t kSurfaceRows = 600;
constexpr int32_t kSurfaceLayer = 3;
constexpr int32_t kRippleRows = 45;

// Parameter tests of the kinds' table.
int32_t ParamUnless(int32_t i, int32_t def) { return EffectParams[i] == -1 ? def : EffectParams[i]; }
int32_t ParamAbove0(int32_t i, int32_t def) { return EffectParams[i] > 0 ? EffectParams[i] : def; }
int32_t ParamZeroUp(int32_t i, int32_t def) { return EffectParams[i] >= 0 ? EffectParams[i] : def; }

// The margins of the enlarged copies come from scenario values: they are
// computed in 64 bits, and values whose copies and offsets could not be
// sized in 32 bits are refused.
constexpr int64_t kMarginMax = INT32_MAX / 4;
bool MarginFits(int64_t v) { return v >= -kMarginMax && v <= kMarginMax; }

// (t mod period) / period as a fraction of a turn; a period of 0 stands still.
double Turn(int64_t t, int64_t period) {
  if (period == 0) return 0.0;
  return static_cast<double>(t % period) / static_cast<double>(period);
}

struct Copy {
  gfx::Bitmap bmp{};
  bool made = false;
  void Release() {
    if (made) gfx::BmpRelease(&bmp);
    made = false;
  }
};

// The worker's state; one worker at most.
struct Run {
  int32_t kind = 0;
  plat::Hwnd hwnd = 0;
  uint32_t startTick = 0;
  // The background last seen: its sprite, bitmap slot and pixel block, so a
  // slot reused for another picture is not taken for the old one.
  engine::ResID bgSprite = 0, bgBitmap = 0;
  plat::MemHandle bgPixels = 0;
  gfx::Bitmap* bg = nullptr;
  Copy d, e, e2;             // D; the enlarged (or divided) copies
  std::vector<int32_t> map;  // kinds 5, 6
  int32_t s = 0;             // largest |map|
  // Kinds 1, 2.
  int32_t period = 0, ampX = 0, ampY = 0, mx = 0, my = 0, lastX = 0, lastY = 0;
  uint32_t stepTick = 0;
  bool stepped = false;
  // Kind 3.
  int32_t t1 = 0, t2 = 0, r1 = 0, r2 = 0;
  // Kinds 4 to 6.
  int32_t p = 0, a = 0, q = 0, m = 0;
  // Kind 7.
  gfx::Bitmap pic[2]{};
  bool picMade[2] = {false, false};
  engine::ResID slot[2] = {0, 0}, sprite[2] = {0, 0};
  int32_t n1 = 0, n2 = 0, t3 = 0, ph[3] = {0, 0, 0};
};
Run g_run;

void DropCopies() {
  g_run.d.Release();
  g_run.e.Release();
  g_run.e2.Release();
  g_run.map.clear();
  g_run.s = 0;
  g_run.bg = nullptr;
  g_run.bgSprite = g_run.bgBitmap = 0;
  g_run.bgPixels = 0;
}

// The background's picture now, or null (a colour background).
gfx::Bitmap* BackgroundBitmap(engine::ResID* spriteOut, engine::ResID* bitmapOut) {
  const engine::ResID sid = engine::BGSprite.load();
  engine::SprtSlot* s = engine::SprtSlotGet(sid);
  if (!s) return nullptr;
  engine::BitmapSlot* b = engine::BitmapSlotGet(s->bitmapID);
  if (!b || !b->image || !b->image->pixels) return nullptr;
  *spriteOut = sid;
  *bitmapOut = s->bitmapID;
  return b->image;
}

// The same background as last seen (same sprite, slot and pixel block).
bool SameBackground() {
  if (!g_run.bg) return false;
  engine::ResID sid = 0, bid = 0;
  gfx::Bitmap* b = BackgroundBitmap(&sid, &bid);
  return b == g_run.bg && sid == g_run.bgSprite && bid == g_run.bgBitmap && b->pixels == g_run.bgPixels;
}

// A W' x H' nearest-neighbour copy of src; channel op applied to each byte.
template <typename Op>
bool Scaled(Copy& out, gfx::Bitmap* src, int64_t w2, int64_t h2, Op op) {
  out.Release();
  if (w2 <= 0 || h2 <= 0 || w2 > INT32_MAX || h2 > INT32_MAX) return false;
  if (!gfx::BmpCreate(0, 24, static_cast<int32_t>(w2), static_cast<int32_t>(h2), nullptr, 0, &out.bmp)) return false;
  out.made = true;
  gfx::BmpPixels sp(src), dp(&out.bmp);
  if (!sp || !dp) return false;
  const int64_t w = src->width, h = src->height;
  for (int64_t y = 0; y < h2; ++y) {
    const uint8_t* srow = sp.data() + static_cast<size_t>(y * h / h2) * src->stride;
    uint8_t* drow = dp.data() + static_cast<size_t>(y) * out.bmp.stride;
    for (int64_t x = 0; x < w2; ++x) {
      const uint8_t* s = srow + static_cast<size_t>(x * w / w2) * 3;
      drow[x * 3] = op(s[0]);
      drow[x * 3 + 1] = op(s[1]);
      drow[x * 3 + 2] = op(s[2]);
    }
  }
  return true;
}
uint8_t Same(uint8_t v) { return v; }
uint8_t Third(uint8_t v) { return static_cast<uint8_t>(v / 3); }
uint8_t Twice(uint8_t v) { return static_cast<uint8_t>(v * 2); }

// Copies n pixels of src's row sy from column sx to dst's row dy at column
// dx, cut to both rows.
void RowCopy(gfx::Bitmap* dst, uint8_t* dbits, int32_t dy, int32_t dx, const gfx::Bitmap* src, const uint8_t* sbits,
             int32_t sy, int32_t sx, int32_t n) {
  if (dy < 0 || dy >= dst->height || sy < 0 || sy >= src->height) return;
  if (sx < 0) {
    dx -= sx;
    n += sx;
    sx = 0;
  }
  if (dx < 0) {
    sx -= dx;
    n += dx;
    dx = 0;
  }
  n = std::min({n, dst->width - dx, src->width - sx});
  if (n <= 0) return;
  std::memcpy(dbits + static_cast<size_t>(dy) * dst->stride + static_cast<size_t>(dx) * 3,
              sbits + static_cast<size_t>(sy) * src->stride + static_cast<size_t>(sx) * 3, static_cast<size_t>(n) * 3);
}

// The row maps of kinds 5 and 6: rows as seen on the side of a cylinder,
// over the whole height or repeating every 45 rows.
void MapBuild(int32_t h, int32_t repeat) {
  const double c0 = std::cos(kPi / 6), c1 = std::cos(5 * kPi / 6);
  g_run.map.assign(static_cast<size_t>(h), 0);
  g_run.s = 0;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t k = repeat ? y % repeat : y;
    const int32_t n = repeat ? repeat : h;
    const double u = k * (c1 - c0) / n + c0;
    const int32_t v = static_cast<int32_t>(n * (std::acos(u) - kPi / 6) * 3 / (2 * kPi)) - k;
    g_run.map[static_cast<size_t>(y)] = v;
    g_run.s = std::max(g_run.s, std::abs(v));
  }
}

// Rebuilds the work copies from a new background. False when it has no
// picture or a copy cannot be made (the pass then does nothing).
bool Follow() {
  if (SameBackground()) return g_run.d.made;
  DropCopies();
  engine::ResID sid = 0, bid = 0;
  gfx::Bitmap* b = BackgroundBitmap(&sid, &bid);
  if (!b) return false;
  g_run.bg = b;
  g_run.bgSprite = sid;
  g_run.bgBitmap = bid;
  if (b->header.biBitCount != 24 && !gfx::BmpConvertDepth(24, b)) return false;
  g_run.bgPixels = b->pixels;
  if (!gfx::BmpDuplicate(&g_run.d.bmp, b)) return false;
  g_run.d.made = true;
  gfx::Bitmap* d = &g_run.d.bmp;
  const int64_t w = d->width, h = d->height;
  bool ok = false;
  switch (g_run.kind) {
    case 1:
      ok = Scaled(g_run.e, d, w + 3 * int64_t{g_run.ampX}, h + 3 * int64_t{g_run.ampY}, Same);
      break;
    case 2:
      ok = Scaled(g_run.e, d, w + 3 * int64_t{g_run.ampX}, h + 3 * int64_t{g_run.ampY}, Third) &&
           Scaled(g_run.e2, &g_run.e.bmp, g_run.e.bmp.width, g_run.e.bmp.height, Twice);
      break;
    case 3: {
      const int64_t m = 2 * int64_t{std::max(g_run.r1, g_run.r2)};
      ok = Scaled(g_run.e2, d, w, h, Third) && Scaled(g_run.e, &g_run.e2.bmp, w + m, h + m, Same);
      break;
    }
    case 4:
      ok = Scaled(g_run.e, d, w + 2 * int64_t{g_run.m}, h, Same);
      break;
    case 5:
    case 6:
      MapBuild(static_cast<int32_t>(h), g_run.kind == 6 ? kRippleRows : 0);
      ok = Scaled(g_run.e, d, w + 2 * int64_t{g_run.m}, h + 2 * int64_t{g_run.s}, Same);
      break;
    default:
      break;
  }
  if (!ok) {
    g_run.e.Release();
    g_run.e2.Release();
    g_run.d.Release();
  }
  return ok;
}

int32_t Elapsed() { return static_cast<int32_t>(engine::TickPassed(g_run.startTick) & 0x7FFFFFFF); }

// Kinds 1 and 2: one step when its time has come.
bool PassShake() {
  if (g_run.stepped && engine::TickPassed(g_run.stepTick) < static_cast<uint32_t>(g_run.period)) return false;
  g_run.stepped = true;
  g_run.stepTick = plat::TickCount();
  bool moveX = true, moveY = true;
  if (g_run.ampX != 0 && g_run.ampY != 0) {
    const int32_t r = engine::RandomGet(4);
    if (r == 0) moveY = g_run.lastY == 0;
    if (r == 1) moveX = g_run.lastX == 0;
  }
  auto offset = [](bool move, int32_t amp, int32_t last) {
    if (amp == 0 || !move) return 0;
    int32_t d = engine::RandomGet(amp) + amp / 2;
    if (last > 0 || (last == 0 && engine::RandomGet(2) != 0)) d = -d;
    return d;
  };
  const int32_t dx = offset(moveX, g_run.ampX, g_run.lastX);
  const int32_t dy = offset(moveY, g_run.ampY, g_run.lastY);
  gfx::Bitmap* bg = g_run.bg;
  if (g_run.kind == 1) {
    gfx::BmpBlt(bg, dx - g_run.mx, dy - g_run.my, g_run.e.bmp.width, g_run.e.bmp.height, &g_run.e.bmp, 0, 0);
  } else {
    gfx::BmpBlt(bg, g_run.lastX - g_run.mx, g_run.lastY - g_run.my, g_run.e.bmp.width, g_run.e.bmp.height, &g_run.e.bmp,
                0, 0);
    EffectAddBlt(bg, dx - g_run.mx, dy - g_run.my, g_run.e2.bmp.width, g_run.e2.bmp.height, &g_run.e2.bmp, 0, 0);
  }
  g_run.lastX = dx;
  g_run.lastY = dy;
  return true;
}

bool PassGhosts() {
  gfx::Bitmap* bg = g_run.bg;
  gfx::Bitmap* th = &g_run.e2.bmp;
  gfx::Bitmap* gh = &g_run.e.bmp;
  gfx::BmpBlt(bg, 0, 0, th->width, th->height, th, 0, 0);
  const int64_t t = Elapsed();
  const double a1 = Turn(t, g_run.t1) * 2 * kPi;
  const double a2 = Turn(t, g_run.t2) * 2 * kPi;
  EffectAddBlt(bg, static_cast<int32_t>(g_run.r1 * std::sin(a1)) - g_run.r1,
               static_cast<int32_t>(g_run.r1 * std::cos(a1)) - g_run.r1, gh->width, gh->height, gh, 0, 0);
  EffectAddBlt(bg, static_cast<int32_t>(g_run.r2 * std::sin(a2)) - g_run.r2,
               static_cast<int32_t>(g_run.r2 * std::cos(a2)) - g_run.r2, gh->width, gh->height, gh, 0, 0);
  return true;
}

// Kinds 4 to 6: each background row from a row of E shifted by the wave.
bool PassWave() {
  gfx::Bitmap* bg = g_run.bg;
  gfx::Bitmap* e = &g_run.e.bmp;
  gfx::BmpPixels dp(bg), sp(e);
  if (!dp || !sp) return false;
  const int32_t w = g_run.d.bmp.width, h = g_run.d.bmp.height;
  const int64_t t = Elapsed();
  const int64_t p2 = static_cast<int64_t>(g_run.p) * 13 / 10;
  const double phi1 = Turn(t, g_run.p) * 2 * kPi, phi2 = Turn(t, p2) * 2 * kPi;
  const double l1 = h, l2 = h * 13 * 0.1;
  int32_t roll = 0;
  const bool mapped = g_run.kind != 4 && !g_run.map.empty();
  if (g_run.kind != 4) {
    const int64_t q1 = static_cast<int64_t>(g_run.q) * 23000 / 1000, q2 = static_cast<int64_t>(g_run.q) * 17000 / 1000;
    const double v = (std::sin(Turn(t, q1) * 2 * kPi) + std::sin(Turn(t, q2) * 2 * kPi)) * 0.5 * h;
    int64_t r = static_cast<int64_t>(v);
    while (r < 0) r += h;
    roll = static_cast<int32_t>(r % h);
  }
  for (int32_t y = 0; y < h; ++y) {
    const int32_t s = static_cast<int32_t>(g_run.a * std::sin(2 * kPi * y / l1 + phi1));
    const int64_t wave = static_cast<int64_t>(s + (g_run.a * 0.5) * std::cos(2 * kPi * y / l2 + phi2)) - g_run.m;
    // Beyond a row's width either way nothing is copied.
    const int32_t shift = static_cast<int32_t>(std::clamp<int64_t>(wave, -int64_t{w} - 1, int64_t{w} + 1));
    int32_t row = y;
    if (mapped) row = g_run.map[static_cast<size_t>((roll + y) % h)] + y + g_run.s;
    if (shift < 0)
      RowCopy(bg, dp.data(), y, 0, e, sp.data(), row, -shift, w);
    else
      RowCopy(bg, dp.data(), y, shift, e, sp.data(), row, 0, w - shift);
  }
  return true;
}

// Each row of dst from the same row of src, read from amp * sin + amp bytes in;
// mul, when given, maps every byte.
bool SurfaceWaveRows(gfx::Bitmap* dst, const gfx::Bitmap* src, int32_t amp, int32_t period, double phase,
                     const uint8_t* mul) {
  gfx::BmpPixels dp(dst), sp(src);
  if (!dp || !sp) return false;
  const size_t rowBytes = static_cast<size_t>(dst->width) * dst->bytesPerPixel;
  const size_t srcBytes = static_cast<size_t>(src->width) * src->bytesPerPixel;
  for (int32_t y = 0; y < dst->height && y < src->height; ++y) {
    const size_t off = static_cast<size_t>(
        static_cast<int32_t>(amp * std::sin(static_cast<double>(y % period) / period * 2 * kPi + phase)) + amp);
    // Cut to the picture's row: a narrow picture is not read past its end.
    const size_t n = off < srcBytes ? std::min(rowBytes, srcBytes - off) : 0;
    if (!n) continue;
    uint8_t* drow = dp.data() + static_cast<size_t>(y) * dst->stride;
    const uint8_t* srow = sp.data() + static_cast<size_t>(y) * src->stride + off;
    if (mul)
      for (size_t x = 0; x < n; ++x) drow[x] = mul[srow[x]];
    else
      std::memcpy(drow, srow, n);
  }
  return true;
}

// Kind 7: both slots rewritten from their pictures.
bool PassSurface() {
  const int64_t t = Elapsed();
  engine::BitmapSlot* s0 = engine::BitmapSlotGet(g_run.slot[0]);
  engine::BitmapSlot* s1 = engine::BitmapSlotGet(g_run.slot[1]);
  if (!s0 || !s0->image || !s1 || !s1->image) return false;
  if (!SurfaceWaveRows(s0->image, &g_run.pic[0], 60, g_run.n1, Turn(t + g_run.ph[0], g_run.t1) * 2 * kPi, nullptr))
    return false;
  const int64_t half = g_run.t3 / 2;
  int32_t b = 255;
  if (half > 0) b = static_cast<int32_t>(std::llabs((t + g_run.ph[2]) % g_run.t3 - half) * 128 / half + 127);
  b = std::clamp(b, 0, 255);
  return SurfaceWaveRows(s1->image, &g_run.pic[1], 40, g_run.n2, Turn(t + g_run.ph[1], g_run.t2) * 2 * kPi,
                         gfx::BlendMulTable[b]);
}

void SurfaceRelease(plat::Hwnd hwnd) {
  for (int i = 0; i < 2; ++i) {
    if (g_run.sprite[i]) engine::SprtDeleteForced(hwnd, g_run.sprite[i], -2);
    if (g_run.slot[i]) engine::BitmapUnref(g_run.slot[i]);
    if (g_run.picMade[i]) gfx::BmpRelease(&g_run.pic[i]);
    g_run.sprite[i] = g_run.slot[i] = 0;
    g_run.picMade[i] = false;
  }
}

// The lock the caller holds is given up around the boxes, so the screen can
// still be drawn while a box waits for its answer.
void ResourceBox(plat::Hwnd hwnd) {
  gfx::Stage* stage = engine::ObjStage();
  if (stage) gfx::StageUnlock(stage);
  exec::ExSysErrorBox(hwnd, 0, exec::ExSourcePath, base::ErrorText(base::LERR_RESOURCE));
  if (stage) gfx::StageLockTimed(stage, gfx::kStageLockMs);
}

bool SurfaceBegin(plat::Hwnd hwnd) {
  const int32_t names[2] = {kSurfacePicture, kLightPicture};
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    int32_t w = 0, h = 0;
    if (engine::GraphicFileLoad(hwnd, 1, &g_run.pic[i], GamePictureName(names[i]), &w, &h)) {
      g_run.picMade[i] = true;
    } else {
      ok = false;
      continue;
    }
    gfx::Bitmap& p = g_run.pic[i];
    g_run.slot[i] =
        engine::BitmapCreate(hwnd, 0, engine::MANAGE_GAME, 0, p.header.biBitCount, p.palette,
                             static_cast<int32_t>(p.coloursUsed ? p.coloursUsed : 256), kSurfaceWidth, p.height);
    if (!g_run.slot[i]) {
      ResourceBox(hwnd);
      ok = false;
      continue;
    }
    g_run.sprite[i] = engine::SprtCreateInLayer(hwnd, engine::MANAGE_GAME, 0, nullptr, g_run.slot[i], kSurfaceLayer,
                                                gfx::SPRT_ATTR_HIDDEN, 0, 0, -1, -1, 0, 0, -1, -1);
    if (!g_run.sprite[i]) {
      ok = false;
      continue;
    }
    engine::SprtBlendChange(g_run.sprite[i], gfx::SPRT_BLEND_DODGE, nullptr);
    engine::BitmapSlot* slot = engine::BitmapSlotGet(g_run.slot[i]);
    if (slot && slot->image) gfx::BmpBlt(slot->image, 0, 0, kSurfaceWidth, kSurfaceRows, &p, 0, 0);
  }
  if (!ok) {
    ResourceBox(hwnd);
    SurfaceRelease(hwnd);
    return false;
  }
  for (int i = 0; i < 2; ++i) engine::SprtVisibleSet(g_run.sprite[i], 1, -2);
  for (int i = 0; i < 3; ++i) g_run.ph[i] = engine::RandomGet(32767);
  return true;
}

void Present() { engine::StageCompose(); }

bool Quitting() { return engine::SysQuitFlag.load() || engine::SysAbortFlag.load() || g_effectStopRequest.load(); }

// Set by the worker after its first frame and when it ends: EffectStart
// waits on it instead of polling. Made once, kept to the end of the process.
plat::Event* FrameEvent() {
  static plat::Event* const e = plat::EventCreate(true, false);
  return e;
}
// How often the wait for the first frame looks at the quit flag.
constexpr uint32_t kFrameWaitSliceMs = 20;

// Held by EffectStart and EffectStop (scene thread) and by the close's stop
// (main thread) for their whole step, so one never closes the worker that
// another still waits for. Recursive: a start stops the old worker. Made
// once, kept to the end of the process.
plat::Mutex* StepMutex() {
  static plat::Mutex* const m = plat::MutexCreate();
  return m;
}
// The scene thread's wait for the close's step, which ends within its own
// bound: on a time-out the step is not made.
constexpr uint32_t kStepWaitMs = 2 * kEffectWaitMs;

// A caller that holds the stage lock lends it to the worker for the scope:
// the worker needs it to draw its first frame and to end, so waiting for
// either with the lock held would only run into the time-outs.
class StageLockLend {
 public:
  StageLockLend() : stage_(engine::ObjStage()) {
    if (!stage_ || !stage_->mutex) return;
    while (plat::MutexOwned(stage_->mutex) && plat::MutexRelease(stage_->mutex)) ++holds_;
  }
  ~StageLockLend() {
    for (int32_t i = 0; i < holds_; ++i) gfx::StageLockTimed(stage_, gfx::kStageLockMs);
  }
  StageLockLend(const StageLockLend&) = delete;
  StageLockLend& operator=(const StageLockLend&) = delete;

 private:
  gfx::Stage* stage_;
  int32_t holds_ = 0;
};

}  // namespace

void EffectAddBlt(gfx::Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, gfx::Bitmap* src, int32_t sx,
                  int32_t sy) {
  if (!dst || !src || dst->header.biBitCount != 24 || src->header.biBitCount != 24) return;
  gfx::BltClip c{};
  if (!gfx::BmpClipBlt(dst, dx, dy, w, h, src, sx, sy, c)) return;
  gfx::BmpPixels dp(dst), sp(src);
  if (!dp || !sp) return;
  for (int32_t y = 0; y < c.h; ++y) {
    uint8_t* d = dp.data() + static_cast<size_t>(c.dy + y) * dst->stride + static_cast<size_t>(c.dx) * 3;
    const uint8_t* s = sp.data() + static_cast<size_t>(c.sy + y) * src->stride + static_cast<size_t>(c.sx) * 3;
    for (int32_t i = 0; i < c.w * 3; ++i) d[i] = static_cast<uint8_t>(d[i] + s[i]);
  }
}

int32_t EffectRunBegin(plat::Hwnd hwnd) {
  engine::RandomStir();
  g_run = Run{};
  g_run.hwnd = hwnd;
  g_run.kind = EffectKind.load();
  g_run.startTick = plat::TickCount();
  switch (g_run.kind) {
    case 1:
    case 2:
      g_run.period = ParamZeroUp(0, 100);
      g_run.ampX = ParamZeroUp(1, 4);
      g_run.ampY = ParamZeroUp(2, 4);
      if (!MarginFits(3 * int64_t{g_run.ampX}) || !MarginFits(3 * int64_t{g_run.ampY})) break;
      g_run.mx = g_run.ampX + g_run.ampX / 2;
      g_run.my = g_run.ampY + g_run.ampY / 2;
      return 1;
    case 3:
      g_run.t1 = ParamUnless(0, 4000);
      g_run.t2 = ParamUnless(1, -7000);
      g_run.r1 = ParamAbove0(2, 5);
      g_run.r2 = ParamAbove0(3, 10);
      if (!MarginFits(2 * int64_t{std::max(g_run.r1, g_run.r2)})) break;
      return 1;
    case 4:
    case 5:
    case 6: {
      static constexpr int32_t kP[3] = {5000, 5000, 10000}, kA[3] = {40, 20, 5}, kQ[3] = {0, 1000, 6000};
      const int i = g_run.kind - 4;
      g_run.p = ParamAbove0(0, kP[i]);
      g_run.a = ParamUnless(1, kA[i]);
      g_run.q = g_run.kind == 4 ? 0 : ParamUnless(2, kQ[i]);
      const int64_t m = 2 * int64_t{g_run.a} + (int64_t{g_run.a} + 1) / 2;
      if (!MarginFits(2 * m)) break;
      g_run.m = static_cast<int32_t>(m);
      return 1;
    }
    case 7:
      g_run.t1 = ParamAbove0(0, 13000);
      g_run.n1 = ParamAbove0(1, 170);
      g_run.t2 = ParamAbove0(2, 15500);
      g_run.n2 = ParamAbove0(3, 250);
      g_run.t3 = ParamAbove0(4, 12500);
      return SurfaceBegin(hwnd) ? 1 : 0;
    default:
      break;
  }
  g_run.kind = 0;
  return 0;
}

int32_t EffectRunPass(plat::Hwnd) {
  bool changed = false;
  if (g_run.kind == 7) {
    changed = PassSurface();
  } else if (g_run.kind >= 1 && g_run.kind <= 6 && Follow()) {
    switch (g_run.kind) {
      case 1:
      case 2:
        changed = PassShake();
        break;
      case 3:
        changed = PassGhosts();
        break;
      default:
        changed = PassWave();
        break;
    }
    if (changed) engine::BGFromBitmap = 1;
  }
  if (changed) Present();
  return changed ? 1 : 0;
}

void EffectRunEnd(plat::Hwnd hwnd, int32_t redraw) {
  if (g_run.kind == 7) {
    SurfaceRelease(hwnd);
  } else if (g_run.d.made && SameBackground()) {
    // A background replaced meanwhile is left as the effect last drew it.
    gfx::BmpBlt(g_run.bg, 0, 0, g_run.d.bmp.width, g_run.d.bmp.height, &g_run.d.bmp, 0, 0);
  }
  DropCopies();
  g_run.kind = 0;
  if (redraw == 1) Present();
}

uint32_t EffectThread(plat::Hwnd hwnd) {
  gfx::Stage* stage = engine::ObjStage();
  uint32_t lock = stage ? gfx::StageLockTimed(stage, gfx::kStageLockMs) : 1;
  const int32_t kindAtStart = EffectKind.load();
  if (EffectRunBegin(hwnd)) {
    while (!Quitting()) {
      if (stage) gfx::StageUnlockIfLocked(stage, lock);
      plat::SleepMs(kEffectPassMs);
      if (stage) lock = gfx::StageLockTimed(stage, gfx::kStageLockMs);
      if (Quitting()) break;
      EffectRunPass(hwnd);
      if (g_effectFirstFrame.exchange(1) == 0) plat::EventSet(FrameEvent());
    }
    const bool redraw = g_effectStopRequest.load() == 1 && !engine::SysQuitFlag.load() && !engine::SysAbortFlag.load();
    EffectRunEnd(hwnd, redraw ? 1 : 0);
  } else {
    EffectRunEnd(hwnd, 0);
    // No effect runs: a save point taken now must not record this kind (a
    // start that gave up waiting left it set). A newer start has set its own.
    int32_t kind = kindAtStart;
    EffectKind.compare_exchange_strong(kind, 0);
  }
  if (stage) gfx::StageUnlockIfLocked(stage, lock);
  plat::EventSet(FrameEvent());
  return 0;
}

namespace {

// EffectStop's step, under StepMutex. The main thread (the close) keeps
// serving sends and boxes while it waits: the worker may be showing one.
int32_t StopStep(plat::Hwnd hwnd, int32_t restore, uint32_t ms) {
  EffectKind = 0;
  plat::Thread* t = g_effectThread.load();
  if (!t) return 0;
  g_effectStopRequest = restore == 1 ? 1 : 2;
  const uint32_t r = plat::IsMainThread() ? plat::MainWaitThread(t, ms) : plat::ThreadJoin(t, ms);
  const bool ended = r == plat::WAIT_OBJECT_0;
  if (ended) {
    plat::ThreadClose(t);
    g_effectThread = nullptr;
  }  // else kept: it ends on its own
  // What the effect drew is gone from the scene (or going): paint it all.
  if (hwnd) plat::PostMainMessage(plat::WM_PAINT, 0, 0);
  return ended ? 1 : 0;
}

}  // namespace

int32_t EffectStop(plat::Hwnd hwnd, int32_t restore) {
  EffectKind = 0;
  StageLockLend lend;
  plat::MutexGuard step(StepMutex(), kStepWaitMs);
  if (!step.Locked()) return 0;
  return StopStep(hwnd, restore, kEffectWaitMs);
}

int32_t EffectWorkerStop(uint32_t ms) {
  // A step of the scene thread under way ends within a pass once the
  // program quits; one that does not leaves the worker unknown: kept.
  if (plat::MutexWaitServing(StepMutex(), ms) != plat::WAIT_OBJECT_0) return 0;
  StopStep(0, 2, ms);
  const bool none = g_effectThread.load() == nullptr;
  plat::MutexRelease(StepMutex());
  return none ? 1 : 0;
}

int32_t EffectStart(plat::Hwnd hwnd, int32_t kind, const int32_t* params) {
  StageLockLend lend;
  plat::MutexGuard step(StepMutex(), kStepWaitMs);
  if (!step.Locked()) return 0;
  if (g_effectThread.load()) {
    StopStep(hwnd, kind == 0 ? 1 : 0, kEffectWaitMs);
    if (g_effectThread.load()) return 0;  // the old worker still runs: no second one beside it
  }
  // Once the program quits no worker starts: the close has stopped them.
  if (kind < 0 || kind > kEffectKindMax || engine::SysQuitFlag.load()) kind = 0;
  EffectKind = kind;
  g_effectStopRequest = 0;
  g_effectFirstFrame = 0;
  for (int32_t i = 0; i < kEffectParamCount; ++i) EffectParams[i] = params ? params[i] : -1;
  if (kind == 0) return 0;
  plat::Event* frame = FrameEvent();
  plat::EventReset(frame);
  plat::Thread* t = plat::ThreadCreate([hwnd] { return EffectThread(hwnd); });
  if (!t) {
    EffectKind = 0;
    return 0;
  }
  g_effectThread = t;
  // The worker's first frame or its end; a quit stops the wait.
  bool signalled = false;
  for (uint32_t waited = 0; !signalled && waited < kEffectWaitMs && !engine::SysQuitFlag.load();
       waited += kFrameWaitSliceMs)
    signalled = plat::EventWait(frame, std::min(kFrameWaitSliceMs, kEffectWaitMs - waited)) == plat::WAIT_OBJECT_0;
  if (!g_effectFirstFrame.load() && (signalled || plat::ThreadFinished(t))) {
    // It ended without a frame (kind 7 without its pictures).
    plat::ThreadJoin(t, kEffectWaitMs);
    plat::ThreadClose(t);
    g_effectThread = nullptr;
    EffectKind = 0;
    return 0;
  }
  return 1;
}

}  // namespace game
