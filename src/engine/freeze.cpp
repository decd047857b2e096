/*
 * Hides a scene change behind a still picture and then blends that picture into the new scene. A
 * freeze fills the screen surface and stops the stage composing; ScreenWipe lets WipeStart choose
 * a start and step pair, runs the step until it reports the end, and normally unfreezes. The mask
 * transitions read the masks and softness kept here, so ScreenEffectsInit has to come first.
 * ScreenFrozen and the stage's two suspend flags carry the state from one call to the next.
 */
#include "engine/freeze.h"

#include <algorithm>

#include "engine/inputstate.h"
#include "engine/restable.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "gfx/wipe.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace engine {

std::atomic<int32_t> WipeParam{kWipeParamStart};
gfx::WipeMask WipeRandomMask;
gfx::WipeMask WipeWorkMask;
std::array<gfx::WipeMask, kWipePatternSlotCount> WipePatternSlots;
std::array<int32_t, kWipePatternSlotCount> WipePatternInvert{};

gfx::SprtNode FilterBox;
gfx::SprtNode ColorTableSprt;
gfx::SprtNode TransformSprt;
gfx::TransformMap TransformSprtMap;

namespace {

constexpr uint32_t kStepSleepMs = 5;
constexpr int32_t kSiteRandomMask = 21385, kSiteWorkMask = 21390, kSitePatternMask = 21396;

plat::Mutex* GraphicMutex() { return SprtFxGraphicMutex.load(); }

// GraphicMutex for a scope; after a time-out the work goes on unlocked.
class GraphicGuard {
 public:
  GraphicGuard() : g_(GraphicMutex(), kGraphicMutexWait) {}

 private:
  plat::MutexGuard g_;
};

// The stage's lock for a scope that may drop it and take it again.
class StageHold {
 public:
  explicit StageHold(gfx::Stage* s) : s_(s) { Take(); }
  ~StageHold() { Drop(); }
  // A copy would release the same lock a second time.
  StageHold(const StageHold&) = delete;
  StageHold& operator=(const StageHold&) = delete;
  void Take() {
    // The result is kept because the unlock call needs it to tell whether the lock was won. held_
    // says only that Take has run, not that it succeeded.
    r_ = gfx::StageLock(s_);
    held_ = true;
  }
  void Drop() {
    // The flag makes a second Drop do nothing, so the destructor may follow an explicit one.
    if (held_) gfx::StageUnlockIfLocked(s_, r_);
    held_ = false;
  }

 private:
  gfx::Stage* s_;
  uint32_t r_ = plat::WAIT_TIMEOUT;
  bool held_ = false;
};

// The stage's picture can stand in for the surface's only when both have the
// same layout; anything else would be read past its end.
bool SameLayout(const gfx::Stage* stage, const gfx::ScrnSurface* s) {
  const gfx::Bitmap& p = stage->picture;
  // Equal widths are not enough, since rows can be padded differently: 801 pixels of 3 bytes take
  // 2403 bytes, or 2404 when rounded up to a multiple of 4.
  return p.locked && s->bits && p.width == s->width && p.height == s->height && p.stride == s->stride &&
         p.imageSize == s->imageSize && p.bytesPerPixel == s->bytesPerPixel;
}

uint8_t* NewPicture(gfx::Stage* stage, gfx::ScrnSurface* s) {
  return SameLayout(stage, s) ? stage->picture.locked : nullptr;
}

// Frozen with a picture made by `fill` (under GraphicMutex and the stage lock).
template <typename Fill>
int32_t FreezeWith(Fill fill) {
  gfx::Stage* stage = ObjStage();
  gfx::ScrnSurface* s = SysScreen.load();
  if (!stage || !s) return 0;
  // GraphicMutex comes before the stage lock here, as in ScreenUnfreeze and at the end of
  // ScreenWipe. Taking them the other way round in one place could make two threads wait for each
  // other.
  GraphicGuard g;
  StageHold lock(stage);
  // The surface gets its picture before composing stops and ScreenFrozen is set, so a reader that
  // holds GraphicMutex finds the flag and the picture in agreement.
  fill(stage, s);
  gfx::StageSuspend(0, 1, gfx::STAGE_NO_COMPOSE, stage, ObjList());
  ScreenFrozen = 1;
  return 1;
}

// The pattern slot of the low byte of an effect: slots above 7 are slot 0
// without inversion.
const gfx::WipeMask* Slot(int32_t n, int* invert) {
  // Effect 777 is 768 + 9, so n is 9 and slot 0 is used uninverted, even when slot 0's own flag is
  // set. Effect 768 names slot 0 directly and does follow the flag.
  if (n >= kWipePatternSlotCount) {
    *invert = 0;
    return &WipePatternSlots[0];
  }
  *invert = WipePatternInvert[static_cast<size_t>(n)] != 0 ? 1 : 0;
  return &WipePatternSlots[static_cast<size_t>(n)];
}

// Slide mode of effects 259..279 (-1: not a slide).
int32_t SlideMode(int32_t effect) {
  // 259 gives mode 0 and 266 gives 7; further down, 272 gives 12 and 279 gives 19. 267 matches
  // none of the tests, returns -1 and so ends up as the cross-fade.
  if (effect >= 259 && effect <= 266) return effect - 259;
  switch (effect) {
    case 268:
      return 9;
    case 269:
      return 8;
    case 270:
      return 11;
    case 271:
      return 10;
    default:
      break;
  }
  if (effect >= 272 && effect <= 279) return effect - 260;
  return -1;
}

// A fresh random dissolve; the old mask stays when no new one can be made.
void RandomMaskRefill() {
  gfx::WipeMask fresh;
  if (!gfx::WipeMaskCreateRandom(&fresh, kWipeGridCols, kWipeGridRows)) return;
  // The old mask is released only once the new one exists. The assignment then hands the new
  // mask's storage to the global, so fresh must not be released here.
  gfx::WipeMaskRelease(&WipeRandomMask);
  WipeRandomMask = fresh;
}

// Starts the effect's kind; the step routine to run, or null when it did not
// start.
gfx::WipeStepFn WipeStart(plat::Hwnd dc, gfx::ScrnSurface* s, gfx::Stage* stage, int32_t effect, uint32_t ms,
                          gfx::ColorRef colour) {
  const gfx::HPalette hpal = stage->hpalette;
  const gfx::RGBQUAD* cols = stage->colours;
  // The minimum is taken while the count is still unsigned, so a huge value becomes 256 and not a
  // negative number.
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(stage->colourCount, 256));
  // Keeps the three colour bytes and drops the top one, so that nothing stray is passed along with
  // the flag added below.
  const gfx::ColorRef c(colour.value & 0x00FFFFFFu);
  const gfx::ColorRef through(c.value | gfx::WIPE_THROUGH_COLOR);
  // Ties a start to its own step routine. Null tells ScreenWipe that there is nothing to step.
  auto ok = [](int started, gfx::WipeStepFn fn) { return started ? fn : nullptr; };
  switch (effect) {
    case 1:
      // If the refill fails, the dissolve still runs, through the previous random mask.
      RandomMaskRefill();
      [[fallthrough]];
    case 0:
      return ok(gfx::WipeTileStart(dc, s, ms, hpal, cols, count, &WipeRandomMask, 0), gfx::WipeTileStep);
    case 2:
    case 3:
      return ok(gfx::WipeTileStart(dc, s, ms, hpal, cols, count, &WipeWorkMask, effect == 3 ? 1 : 0),
                gfx::WipeTileStep);
    case 256:
    case 257:
      // The last argument is 1 for black and 0 for white; the fade-in and fade-out cases below
      // follow the same rule.
      return ok(gfx::WipeFadeThroughStart(dc, s, ms, hpal, cols, count, effect == 256 ? 1 : 0),
                gfx::WipeFadeThroughStep);
    case 258:
      return ok(gfx::WipeColorThroughStart(dc, s, ms, hpal, cols, count, c), gfx::WipeColorThroughStep);
    case 512:
    case 514:
      return ok(gfx::WipeFadeInStart(dc, s, ms, hpal, cols, count, effect == 512 ? 1 : 0), gfx::WipeFadeInStep);
    case 513:
    case 515:
      return ok(gfx::WipeFadeOutStart(dc, s, ms, hpal, cols, count, effect == 513 ? 1 : 0), gfx::WipeFadeOutStep);
    case 516:
      return ok(gfx::WipeColorInStart(dc, s, ms, hpal, cols, count, c), gfx::WipeColorInStep);
    case 517:
      return ok(gfx::WipeColorOutStart(dc, s, ms, hpal, cols, count, c), gfx::WipeColorOutStep);
    default:
      break;
  }
  if (const int32_t mode = SlideMode(effect); mode >= 0)
    return ok(gfx::WipeSlideStart(dc, s, ms, hpal, cols, count, mode), gfx::WipeSlideStep);
  // The high byte picks the kind and the low byte the slot: 1285 is 5 x 256 + 5, the soft tiled
  // pattern through slot 5. The range limits the high byte to 3..8.
  if (effect >= 768 && effect < 2304) {
    int invert = 0;
    const gfx::WipeMask* m = Slot(effect & 0xFF, &invert);
    const int32_t soft = WipeParam.load();
    switch (effect >> 8) {
      case 3:
        return ok(gfx::WipePatternStart(dc, s, ms, hpal, cols, count, m, invert), gfx::WipePatternStep);
      case 4:
        return ok(gfx::WipeTileStart(dc, s, ms, hpal, cols, count, m, invert), gfx::WipeTileStep);
      case 5:
        return ok(gfx::WipeSoftPatternStart(dc, s, ms, hpal, cols, count, m, invert, soft, gfx::ColorRef(0)),
                  gfx::WipeSoftPatternStep);
      case 6:
        return ok(gfx::WipeSoftMaskStart(dc, s, ms, hpal, cols, count, m, invert, soft, gfx::ColorRef(0)),
                  gfx::WipeSoftMaskStep);
      case 7:
        return ok(gfx::WipeSoftPatternStart(dc, s, ms, hpal, cols, count, m, invert, soft, through),
                  gfx::WipeSoftPatternStep);
      // Within the range tested above, only kind 8 (2048 to 2303) is left for this branch.
      default:
        return ok(gfx::WipeSoftMaskStart(dc, s, ms, hpal, cols, count, m, invert, soft, through),
                  gfx::WipeSoftMaskStep);
    }
  }
  // Reached by 267 and by numbers no test above accepts, such as 4, 300, 2304 or a negative one.
  return ok(gfx::WipeCrossFadeStart(dc, s, ms, hpal, cols, count), gfx::WipeCrossFadeStep);
}

// A right click counts only while InputSkipEnable is 1; skip, quit and abort count regardless.
bool FinishAsked() {
  return SkipCheck() == 1 || SysQuitFlag.load() == 1 || SysAbortFlag.load() == 1 ||
         (InputSkipEnable.load() == 1 && (RClickFlag.load() & 1) != 0);
}

void MasksRelease() {
  gfx::WipeMaskRelease(&WipeRandomMask);
  gfx::WipeMaskRelease(&WipeWorkMask);
  for (gfx::WipeMask& m : WipePatternSlots) gfx::WipeMaskRelease(&m);
  // Cleared along with the masks, so that a pattern made later does not start out inverted.
  WipePatternInvert.fill(0);
}

}  // namespace

int32_t ScreenEffectsInit(int32_t* failSite) {
  auto fail = [&](int32_t site) {
    // Releases the whole set whichever mask failed, so masks not made yet are passed to the
    // release as well.
    MasksRelease();
    if (failSite) *failSite = site;
    return 0;
  };
  if (failSite) *failSite = 0;
  // A repeated set-up would otherwise lose the old masks and initialise nodes that are still
  // linked in the stage's list.
  ScreenEffectsFree();
  ScreenFrozen = 0;
  if (!gfx::WipeMaskCreateRandom(&WipeRandomMask, kWipeGridCols, kWipeGridRows)) return fail(kSiteRandomMask);
  if (!gfx::WipeMaskCreate(&WipeWorkMask, kWipeGridCols, kWipeGridRows)) return fail(kSiteWorkMask);
  for (gfx::WipeMask& m : WipePatternSlots)
    if (!gfx::WipeMaskCreateRandom(&m, kWipePatternSize, kWipePatternSize)) return fail(kSitePatternMask);
  WipePatternInvert.fill(0);
  WipeParam = kWipeParamStart;
  const int32_t w = StageWidth.load(), h = StageHeight.load();
  gfx::SprtInitNode(&FilterBox);
  gfx::SprtInitBox(&FilterBox, gfx::SPRT_ATTR_HIDDEN | 0x00FFFFFFu, 0, 0, w, h, 24);
  gfx::SprtInitNode(&ColorTableSprt);
  gfx::SprtInitColorMap(&ColorTableSprt, gfx::SPRT_ATTR_HIDDEN, 0, 0, w, h, nullptr);
  gfx::SprtInitNode(&TransformSprt);
  TransformSprtMap = gfx::TransformMap{};
  // Without layer heads the nodes are set up but stay unlinked, and the result is still 1.
  if (gfx::SprtLayerHead* heads = ObjLayerHeads()) {
    gfx::Stage* stage = ObjStage();
    gfx::SprtInsertAfter(0, stage, heads, &heads[kScreenFilterLayer], &FilterBox);
    // Inserted after the same head as FilterBox, and later, so it lands between the two: head,
    // ColorTableSprt, FilterBox. Swapping the calls would swap that order.
    gfx::SprtInsertAfter(0, stage, heads, &heads[kScreenFilterLayer], &ColorTableSprt);
  }
  return 1;
}

void ScreenEffectsFree() {
  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  for (gfx::SprtNode* n : {&FilterBox, &ColorTableSprt, &TransformSprt}) {
    // Unlinked before it is freed, so the list does not keep a pointer to a freed node. The fresh
    // initialisation afterwards allows another call of this function.
    if (gfx::SprtIsLinked(n)) gfx::SprtRemove(0, stage, list, n);
    gfx::SprtFreeNode(n);
    gfx::SprtInitNode(n);
  }
  // Released after TransformSprt, the node that uses it.
  gfx::TransformMapRelease(&TransformSprtMap);
  MasksRelease();
}

void ScreenEffectsReset() {
  ScreenEffectsFree();
  // The free leaves the nodes initialised; this goes further, back to the value they had at
  // program start.
  for (gfx::SprtNode* n : {&FilterBox, &ColorTableSprt, &TransformSprt}) *n = gfx::SprtNode{};
  WipePatternInvert.fill(0);
  WipeParam = kWipeParamStart;
}

int32_t ScreenFreezeGet() {
  // Makes the caller wait for a freeze or unfreeze in progress, up to the mutex time-out.
  GraphicGuard g;
  return ScreenFrozen.load();
}

int32_t ScreenFreeze() {
  return FreezeWith([](gfx::Stage* stage, gfx::ScrnSurface* s) {
    if (SameLayout(stage, s))
      gfx::ScrnSetImage(s, stage->picture.locked, stage->hpalette, stage->colours,
                        static_cast<int32_t>(std::min<uint32_t>(stage->colourCount, 256)));
  });
}

int32_t ScreenFreezeFill(gfx::ColorRef colour) {
  return FreezeWith([colour](gfx::Stage* stage, gfx::ScrnSurface* s) {
    // Masked before the tests, so 0xFF000000 counts as black and 0xFFFFFFFF as white.
    const uint32_t c = colour.value & 0x00FFFFFFu;
    if (c == 0 || c == 0x00FFFFFFu)
      gfx::ScrnFillBlackWhite(s, nullptr, stage->hpalette, c == 0 ? 1 : 0);
    else
      gfx::ScrnFillColor(s, nullptr, stage->hpalette, gfx::ColorRef(c));
  });
}

int32_t ScreenUnfreeze(plat::Hwnd hdc) {
  gfx::Stage* stage = ObjStage();
  gfx::ScrnSurface* s = SysScreen.load();
  if (!stage || !s) return 0;
  GraphicGuard g;
  StageHold lock(stage);
  gfx::ScrnClearImage(s);
  ScreenFrozen = 0;
  // Clears both flags because the state varies: a plain freeze has stopped composing, while a
  // transition run with keepFrozen has turned composing back on and stopped presenting.
  gfx::StageSuspend(hdc, 0, gfx::STAGE_NO_PRESENT | gfx::STAGE_NO_COMPOSE, stage, ObjList());
  RedrawPending = 0;
  return 1;
}

int32_t ScreenWipe(plat::Hwnd hdc, int32_t effect, int32_t time, gfx::ColorRef colour, int32_t keepFrozen) {
  gfx::Stage* stage = ObjStage();
  gfx::ScrnSurface* s = SysScreen.load();
  if (!stage || !s) return 0;
  // A negative time would be read as some fifty days.
  const uint32_t ms = static_cast<uint32_t>(std::max(time, 0));
  // Asks for a picture, not for ScreenFrozen: a screen frozen without one, because the layouts
  // differed, is frozen again here.
  if (!gfx::ScrnHasImage(s)) {
    if (effect == WIPE_EFFECT_COLOR_IN)
      ScreenFreezeFill(colour);
    else
      ScreenFreeze();
  }
  const gfx::WipeStepFn step = WipeStart(hdc, s, stage, effect, ms, colour);
  if (step) {
    StageHold lock(stage);
    // The new scene is composed into the stage but only the surface is shown.
    gfx::StageSuspend(0, 0, gfx::STAGE_NO_COMPOSE, stage, ObjList());
    gfx::StageSuspend(0, 1, gfx::STAGE_NO_PRESENT, stage, ObjList());
    // Clicks and keys from before the transition are dropped, or an old right click could end it
    // in the first round.
    InputClear(INPUT_LCLICK | INPUT_RCLICK | INPUT_KEYS);
    for (;;) {
      lock.Drop();
      // A request does not leave the loop by itself. It is handed to the step, whose result ends
      // the loop.
      const int finish = FinishAsked() ? 1 : 0;
      plat::SleepMs(kStepSleepMs);
      lock.Take();
      // The stage was unlocked during the sleep, so its colour count, palette and picture are read
      // again for this step.
      const int32_t count = static_cast<int32_t>(std::min<uint32_t>(stage->colourCount, 256));
      if (step(hdc, s, NewPicture(stage, s), stage->hpalette, stage->colours, count, finish) != 1) break;
    }
  }
  RedrawPending = 0;
  // With keepFrozen 1, ScreenFrozen and the suspend flags stay as they are, and a later
  // ScreenUnfreeze has to restore them.
  if (keepFrozen != 1) {
    // The stage lock of the loop was given up at the end of its block, so GraphicMutex can again
    // be taken first.
    GraphicGuard g;
    StageHold lock(stage);
    gfx::ScrnClearImage(s);  // a start that failed may have left it
    ScreenFrozen = 0;
    gfx::StageSuspend(hdc, 0, gfx::STAGE_NO_PRESENT | gfx::STAGE_NO_COMPOSE, stage, ObjList());
  }
  return step ? 1 : 0;
}

int32_t ScreenWipeParamSet(int32_t value) {
  // 0 becomes 1, 2 stays 2 and 300 becomes 255.
  const int32_t v = value < 2 ? 1 : std::min(value, 255);
  return WipeParam.exchange(v);
}

}  // namespace engine
