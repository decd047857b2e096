/*
 * Animates sprites: fades, cross-fades, moves of the position or of the window into the picture,
 * and batches of fades and moves. A fade points the node at a private copy of its picture or mask,
 * rewrites that copy for each new level, and puts the sprite's own data back before the copy is
 * freed. FadeLoop and MoveLoop set the pace; a timed call blocks its caller until the time is up
 * or the loop is broken off, and then sets the exact final state. The stage lock is held for
 * single passes, the graphic mutex for the whole operation except the sleeps.
 */
#include "engine/sprtfade.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/inputstate.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "engine/tick.h"
#include "engine/wait.h"
#include "gfx/blend_tables.h"
#include "gfx/pixel.h"
#include "platform/clock.h"

namespace engine {

std::atomic<plat::Mutex*> SprtFxGraphicMutex{nullptr};

void SprtFxStateReset() { SprtFxGraphicMutex = nullptr; }

namespace {

// With a time of 1000 a level lasts about 4 ms, so a pass moves on by one or two levels; longer
// fades repeat levels, which FadeLoop reports as unchanged.
constexpr uint32_t kPassSleepMs = 5;

int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int64_t RectW(const gfx::SprtRect& r) { return int64_t{r.right} - r.left; }
int64_t RectH(const gfx::SprtRect& r) { return int64_t{r.bottom} - r.top; }

// GraphicMutex for a whole operation, dropped around each sleep. A time-out
// lets the work go on, and then nothing is released.
class GraphicLock {
 public:
  GraphicLock() { Take(); }
  ~GraphicLock() { Drop(); }
  GraphicLock(const GraphicLock&) = delete;
  GraphicLock& operator=(const GraphicLock&) = delete;
  void Take() { held_ = plat::MutexWait(SprtFxGraphicMutex.load(), kGraphicMutexWait) == plat::WAIT_OBJECT_0; }
  void Drop() {
    if (held_) plat::MutexRelease(SprtFxGraphicMutex.load());
    held_ = false;
  }
  // The sleep between two passes.
  void Pause() {
    Drop();
    plat::SleepMs(kPassSleepMs);
    Take();
  }

 private:
  bool held_ = false;
};

bool Frozen() { return ScreenFrozen.load() == 1; }
bool QuitOrAbort() { return SysQuitFlag.load() == 1 || SysAbortFlag.load() == 1; }

// Elapsed times, positions and levels are worked out in 64 bits: a long time or
// a wide move from a scenario would overflow 32-bit products.
int32_t LevelAt(uint32_t elapsed, int32_t time) {
  // Testing the end first makes the last level exactly 255 and keeps a time of 0 away from the
  // division below. Halfway through a time of 1000 the level is 500 * 255 / 1000 = 127, rounded
  // down.
  if (elapsed >= static_cast<uint32_t>(time)) return 255;
  return static_cast<int32_t>(int64_t{elapsed} * 255 / time);
}
int32_t PointAt(int32_t start, int64_t delta, uint32_t elapsed, int32_t time) {
  // The end returns the exact target, so no rounding remainder is left. Before it, start 100 and
  // delta -50 after 300 of 1000 give 100 - 15 = 85.
  if (elapsed >= static_cast<uint32_t>(time)) return Sat(start + delta);
  return Sat(start + delta * int64_t{elapsed} / time);
}

// Drops clicks and keys from before the animation, so that they do not count as a skip of it.
void StartInput() { InputClear(INPUT_LCLICK | INPUT_KEYS); }

// The fade loop: the first level is applied and drawn before the first sleep.
// apply(level, elapsed, levelChanged) runs under the stage lock each pass and
// returns the rectangle to draw.
template <typename Apply>
void FadeLoop(GraphicLock& gl, int32_t time, Apply apply) {
  StartInput();
  const uint32_t start = plat::TickCount();
  // No level equals -1, so the first pass is reported as changed.
  int32_t last = -1;
  for (;;) {
    const uint32_t elapsed = TickPassed(start);
    const int32_t level = LevelAt(elapsed, time);
    {
      // SprtFadeStep takes this guard again inside apply, so the code relies on a stage lock that
      // one thread may take more than once.
      ObjStageGuard g;
      gfx::SprtRect dirty = apply(level, elapsed, level != last);
      StageCompose(dirty);
      last = level;
    }
    // Tested after drawing, so a fade that runs its full time has shown its last level. After a
    // skip or a freeze the caller must set the final state itself.
    if (elapsed >= static_cast<uint32_t>(time)) break;
    if (SkipCheck() || Frozen()) break;
    gl.Pause();
  }
}

// The move loop: sleeps first; apply(elapsed) runs under the stage lock for
// each pass before the end (the caller applies the final state).
template <typename Apply>
void MoveLoop(GraphicLock& gl, int32_t time, int32_t skippable, Apply apply) {
  StartInput();
  const uint32_t start = plat::TickCount();
  for (;;) {
    gl.Pause();
    const uint32_t elapsed = TickPassed(start);
    if (elapsed >= static_cast<uint32_t>(time)) break;
    {
      ObjStageGuard g;
      apply(elapsed);
    }
    if (Frozen() || QuitOrAbort() || (skippable == 1 && SkipCheck())) break;
  }
}

// Changes the flag without drawing. The callers hold the stage lock, because this is a
// read-modify-write of a word that also carries the draw mode.
void SetHidden(gfx::SprtNode* node, bool hidden) {
  if (hidden)
    node->attr |= gfx::SPRT_ATTR_HIDDEN;
  else
    node->attr &= ~gfx::SPRT_ATTR_HIDDEN;
}

// Visibility switched at once: drawn or not.
void ShowNow(gfx::SprtNode* node, bool show, bool draw) {
  ObjStageGuard g;
  gfx::SprtShow(draw ? 1 : 0, node, show ? 1 : 0, ObjStage(), ObjList());
}

bool IsBackground(const SprtSlot& s) { return s.id != 0 && s.id == BGSprite.load(); }

// The window (sx, sy, w, h) of a paletted picture into the copy.
bool CopyIndexed(gfx::Bitmap* dst, const gfx::Bitmap* src, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t bpp) {
  // Copies pixel by pixel because a window may begin inside a byte: at 4 bits per pixel, sx 3 is
  // the second half of byte 1. The bounds are not tested here; SprtFadeInit has done that.
  gfx::BmpPixels s(src);
  gfx::BmpPixels d(dst);
  if (!s || !d) return false;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* srow = s.data() + static_cast<size_t>(sy + y) * src->stride;
    uint8_t* drow = d.data() + static_cast<size_t>(y) * dst->stride;
    for (int32_t x = 0; x < w; ++x) gfx::PixPut(drow, x, bpp, gfx::PixGet(srow, sx + x, bpp));
  }
  return true;
}

}  // namespace

// --- Fade machinery ----------------------------------------------------------

int32_t SprtFadeInit(SprtFadeCtx* ctx, gfx::SprtNode* node) {
  // Records what the node shows now and makes the private copy, without changing the node. Once
  // the context has been reset, a failure leaves its flags at 0, so SprtFadeBegin, SprtFadeStep
  // and SprtFadeEnd do nothing with it. Callers answer a failure by switching the visibility at
  // once. The own pointers are borrowed from the node and are what SprtFadeEnd puts back.
  if (!ctx || !node || node->type != gfx::SPRT_TYPE_MASKED) return 0;
  *ctx = SprtFadeCtx{};
  const gfx::SprtMaskedFields& f = node->masked;
  gfx::Bitmap* bmp = f.bitmap;
  if (!bmp || !bmp->pixels) return 0;
  ctx->node = node;
  ctx->drawMode = gfx::SprtAttrDrawMode(node->attr);
  ctx->left = node->rect.left;
  ctx->top = node->rect.top;
  ctx->right = node->rect.right;
  ctx->bottom = node->rect.bottom;
  ctx->drawW = f.drawW;
  ctx->drawH = f.drawH;
  ctx->bpp = bmp->header.biBitCount;
  ctx->stride = bmp->stride;
  ctx->ownBitmap = bmp;
  ctx->ownMask = f.mask;
  ctx->ownSrcX = f.srcX;
  ctx->ownSrcY = f.srcY;
  ctx->ownMaskX = f.maskX;
  ctx->ownMaskY = f.maskY;
  if (ctx->drawW <= 0 || ctx->drawH <= 0) return 0;
  // The window must lie inside the picture (and plane) it reads.
  if (f.srcX < 0 || f.srcY < 0 || int64_t{f.srcX} + ctx->drawW > bmp->width ||
      int64_t{f.srcY} + ctx->drawH > bmp->height)
    return 0;
  // These three draw modes fade by scaling the picture's colours towards 0. The others leave the
  // picture alone and scale a mask plane, which is made here even when the sprite has none of its
  // own.
  const bool pixelFade = ctx->drawMode == gfx::SPRT_DRAW_HALF || ctx->drawMode == gfx::SPRT_DRAW_ADD ||
                         ctx->drawMode == gfx::SPRT_DRAW_SUB;
  if (!pixelFade) {
    const gfx::MaskPlane* m = f.mask && f.mask->bytes ? f.mask : nullptr;
    if (m && (f.maskX < 0 || f.maskY < 0 || int64_t{f.maskX} + ctx->drawW > m->width ||
              int64_t{f.maskY} + ctx->drawH > m->height))
      return 0;
    if (!gfx::MaskCreate(&ctx->plane, ctx->drawW, ctx->drawH, 0)) return 0;
    ctx->copyMask = &ctx->plane;
    // True when the window covers the whole plane with equal strides, so that a step can run one
    // loop over all bytes instead of going row by row.
    ctx->wholeMask = !m || (f.maskX == 0 && f.maskY == 0 && m->width == ctx->drawW && m->height == ctx->drawH &&
                            m->stride == ctx->plane.stride);
  } else {
    const int32_t bpp = ctx->bpp;
    if (bpp != 24 && bpp != 8 && bpp != 4 && bpp != 1) return 0;
    if (!gfx::BmpCreate(0, bpp, ctx->drawW, ctx->drawH, bmp->palette, static_cast<int32_t>(bmp->coloursUsed),
                        &ctx->bitmap))
      return 0;
    // The indices of a paletted picture are copied once, here, and the steps then change only the
    // palette. A 24-bit copy gets its pixels from the first step.
    if (bpp <= 8 && !CopyIndexed(&ctx->bitmap, bmp, f.srcX, f.srcY, ctx->drawW, ctx->drawH, bpp)) {
      gfx::BmpRelease(&ctx->bitmap);
      return 0;
    }
    ctx->copyBitmap = &ctx->bitmap;
    ctx->wholeImage = bpp == 24 && f.srcX == 0 && f.srcY == 0 && bmp->width == ctx->drawW &&
                      bmp->height == ctx->drawH && bmp->stride == ctx->bitmap.stride;
  }
  ctx->flags = SFC_PREPARED;
  return 1;
}

void SprtFadeBegin(SprtFadeCtx* ctx, gfx::SprtNode* node) {
  if (!ctx || !node || !(ctx->flags & SFC_PREPARED) || ctx->node != node) return;
  ObjStageGuard g;
  gfx::SprtMaskedFields& f = node->masked;
  if (ctx->copyBitmap) {
    // The copy holds just the sprite's window, so the source offsets must change together with the
    // pointer.
    f.bitmap = ctx->copyBitmap;
    f.srcX = ctx->copySrcX;
    f.srcY = ctx->copySrcY;
  }
  if (ctx->copyMask) {
    f.mask = ctx->copyMask;
    f.maskX = ctx->copyMaskX;
    f.maskY = ctx->copyMaskY;
  }
  // Unhidden only after the copy is attached, so a sprite fading in does not flash up at full
  // strength first.
  SetHidden(node, false);
  ctx->flags |= SFC_ATTACHED;
}

// Rewrites the copy for one level from 0 to 255. Each step starts from the sprite's own data, not
// from the last step, so rounding errors do not add up and levels may be left out. The table row
// turns a source byte into its value at this level, which saves a multiplication per byte.
void SprtFadeStep(gfx::SprtRect* dirty, SprtFadeCtx* ctx, gfx::SprtNode* node, int32_t level) {
  if (!ctx || !node || !(ctx->flags & SFC_PREPARED) || ctx->node != node) return;
  const uint8_t* row = gfx::BlendMulTable[std::clamp(level, 0, 255)];
  ObjStageGuard g;
  if (ctx->copyBitmap) {
    gfx::Bitmap* dst = ctx->copyBitmap;
    const gfx::Bitmap* own = ctx->ownBitmap;
    // The picture may have been replaced since the copy was made: never read
    // past what it holds now.
    const bool fits = own->header.biBitCount == ctx->bpp && int64_t{ctx->ownSrcX} + ctx->drawW <= own->width &&
                      int64_t{ctx->ownSrcY} + ctx->drawH <= own->height &&
                      (!ctx->wholeImage || own->stride == dst->stride);
    // When the window no longer fits, the copy keeps what the last step wrote and the own picture
    // is not read.
    if (ctx->bpp == 24 && fits) {
      gfx::BmpPixels s(ctx->ownBitmap);
      gfx::BmpPixels d(dst);
      if (s && d) {
        const uint32_t sstride = ctx->ownBitmap->stride;
        // Rows before the window plus three bytes per pixel: ownSrcX 10 and ownSrcY 2 with a
        // stride of 300 start at byte 630.
        ctx->srcPixels = s.data() + static_cast<size_t>(ctx->ownSrcY) * sstride + static_cast<size_t>(ctx->ownSrcX) * 3;
        if (ctx->wholeImage) {
          for (uint32_t i = 0; i < dst->imageSize; ++i) d.data()[i] = row[ctx->srcPixels[i]];
        } else {
          const size_t bytes = static_cast<size_t>(ctx->drawW) * 3;
          for (int32_t y = 0; y < ctx->drawH; ++y) {
            const uint8_t* sp = ctx->srcPixels + static_cast<size_t>(y) * sstride;
            uint8_t* dp = d.data() + static_cast<size_t>(y) * dst->stride;
            for (size_t i = 0; i < bytes; ++i) dp[i] = row[sp[i]];
          }
        }
        ctx->srcPixels = nullptr;
      }
    } else if (ctx->bpp != 24) {
      const gfx::RGBQUAD* src = ctx->ownBitmap->palette;
      for (int i = 0; i < gfx::kPaletteSize; ++i) {
        dst->palette[i].rgbBlue = row[src[i].rgbBlue];
        dst->palette[i].rgbGreen = row[src[i].rgbGreen];
        dst->palette[i].rgbRed = row[src[i].rgbRed];
      }
    }
  }
  if (ctx->copyMask) {
    gfx::MaskPlane* dst = ctx->copyMask;
    uint8_t* d = gfx::MaskLock(dst);
    gfx::MaskPlane* own = ctx->ownMask && ctx->ownMask->bytes ? ctx->ownMask : nullptr;
    const bool fits =
        !own || (int64_t{ctx->ownMaskX} + ctx->drawW <= own->width &&
                 int64_t{ctx->ownMaskY} + ctx->drawH <= own->height && (!ctx->wholeMask || own->stride == dst->stride));
    if (d && fits) {
      if (!own) {
        // Without a mask of its own the sprite gets the level in every byte, so it fades evenly.
        std::memset(d, level, dst->imageSize);
      } else if (uint8_t* s = gfx::MaskLock(own)) {
        ctx->srcMask = s + static_cast<size_t>(ctx->ownMaskY) * own->stride + static_cast<size_t>(ctx->ownMaskX);
        if (ctx->wholeMask) {
          for (uint32_t i = 0; i < dst->imageSize; ++i) d[i] = row[ctx->srcMask[i]];
        } else {
          for (int32_t y = 0; y < ctx->drawH; ++y) {
            const uint8_t* sp = ctx->srcMask + static_cast<size_t>(y) * own->stride;
            uint8_t* dp = d + static_cast<size_t>(y) * dst->stride;
            for (int32_t x = 0; x < ctx->drawW; ++x) dp[x] = row[sp[x]];
          }
        }
        ctx->srcMask = nullptr;
        gfx::MaskUnlock(own);
      }
      gfx::MaskUnlock(dst);
    }
  }
  if (dirty) *dirty = gfx::SprtRectUnion(*dirty, node->rect);
}

// Points the node back at its own picture and mask but leaves the hidden flag alone; the caller
// decides that. The copy stays allocated until SprtFadeFree. A context that was never attached is
// ignored, which lets SprtCrossFade call this for both sprites.
void SprtFadeEnd(SprtFadeCtx* ctx, gfx::SprtNode* node) {
  if (!ctx || !node || !(ctx->flags & SFC_ATTACHED) || ctx->node != node) return;
  ObjStageGuard g;
  gfx::SprtMaskedFields& f = node->masked;
  f.bitmap = ctx->ownBitmap;
  f.srcX = ctx->ownSrcX;
  f.srcY = ctx->ownSrcY;
  f.mask = ctx->ownMask;
  f.maskX = ctx->ownMaskX;
  f.maskY = ctx->ownMaskY;
  ctx->flags &= ~SFC_ATTACHED;
}

// Detaches first, since the node must not point at a copy that is being released. With the flags
// at 0, later calls on the context do nothing.
void SprtFadeFree(SprtFadeCtx* ctx, gfx::SprtNode* node) {
  if (!ctx) return;
  if (ctx->flags & SFC_ATTACHED) SprtFadeEnd(ctx, node);
  gfx::BmpRelease(&ctx->bitmap);
  gfx::MaskRelease(&ctx->plane);
  ctx->copyBitmap = nullptr;
  ctx->copyMask = nullptr;
  ctx->flags = 0;
}

// --- Visibility --------------------------------------------------------------

int32_t SprtVisibleSet(ResID id, int32_t show, int32_t time) {
  // A time above 0 fades and blocks, 0 switches and draws, and a negative one switches without
  // drawing; of those, only -1 sets RedrawPending. The result is the visibility before the call,
  // and 0 also stands for an unknown or empty sprite.
  SprtSlot* s = SprtSlotGet(id);
  if (!s || s->node.type == gfx::SPRT_TYPE_NONE) return 0;
  gfx::SprtNode* node = &s->node;
  const int32_t v = gfx::SprtIsVisible(node) ? 1 : 0;
  const bool want = show == 1;
  if (time < 0) {
    if (want != (v == 1)) {
      ShowNow(node, want, false);
      if (time == -1) RedrawPending = 1;
    }
  } else if (v && !want) {
    if (time == 0)
      ShowNow(node, false, true);
    else
      SprtFadeDisp(0, id, time);
  } else if (!v && want) {
    if (time == 0)
      ShowNow(node, true, true);
    else
      SprtFadeDisp(1, id, time);
  }
  return v;
}

void SprtFadeDisp(int32_t show, ResID id, int32_t time) {
  SprtSlot* s = SprtSlotGet(id);
  if (!s || s->node.type == gfx::SPRT_TYPE_NONE) return;
  gfx::SprtNode* node = &s->node;
  const bool want = show == 1;
  if ((gfx::SprtIsVisible(node) != 0) == want) return;
  GraphicLock gl;
  if (time < 1 || Frozen()) {
    ShowNow(node, want, time == 0 && !Frozen());
    return;
  }
  SprtFadeCtx ctx;
  if (!SprtFadeInit(&ctx, node)) {
    ShowNow(node, want, true);
    return;
  }
  SprtFadeBegin(&ctx, node);
  // Showing runs the level from 0 to 255 and hiding runs it backwards: a quarter of the way in,
  // the level is 63 for a show and 192 for a hide.
  FadeLoop(gl, time, [&](int32_t level, uint32_t, bool changed) {
    gfx::SprtRect dirty{};
    if (changed) SprtFadeStep(&dirty, &ctx, node, want ? level : 255 - level);
    return dirty;
  });
  // Ending before the flag is set and the stage drawn makes the last picture come from the
  // sprite's own data, also after a skip.
  SprtFadeEnd(&ctx, node);
  {
    ObjStageGuard g;
    SetHidden(node, !want);
  }
  StageCompose(node->rect);
  SprtFadeFree(&ctx, node);
}

// Both sprites change in the same passes with opposite levels: when the new one is at 100, the old
// one is at 155. If one of them is missing or empty, this becomes a plain fade of the other.
void SprtCrossFade(ResID inID, ResID outID, int32_t time) {
  SprtSlot* si = SprtSlotGet(inID);
  SprtSlot* so = SprtSlotGet(outID);
  if (si && si->node.type == gfx::SPRT_TYPE_NONE) si = nullptr;
  if (so && so->node.type == gfx::SPRT_TYPE_NONE) so = nullptr;
  if (!si && !so) return;
  if (!so) return SprtFadeDisp(1, inID, time);
  if (!si) return SprtFadeDisp(0, outID, time);
  gfx::SprtNode* in = &si->node;
  gfx::SprtNode* out = &so->node;
  GraphicLock gl;
  const gfx::SprtRect both = gfx::SprtRectUnion(in->rect, out->rect);
  // Both flags change under one hold of the lock, so no drawing under that lock can catch both
  // sprites hidden or both shown between the two lines.
  auto switchBoth = [&](bool draw) {
    {
      ObjStageGuard g;
      SetHidden(out, true);
      SetHidden(in, false);
    }
    if (draw) StageCompose(both);
  };
  if (time < 1 || Frozen()) return switchBoth(time == 0 && !Frozen());
  // A sprite that already has its final visibility is left as it is rather
  // than blinked through a fade.
  SprtFadeCtx ci, co;
  const bool pi = !gfx::SprtIsVisible(in) && SprtFadeInit(&ci, in);
  const bool po = gfx::SprtIsVisible(out) && SprtFadeInit(&co, out);
  if (!pi && !po) return switchBoth(true);
  {
    ObjStageGuard g;
    if (pi)
      SprtFadeBegin(&ci, in);
    else
      SetHidden(in, false);
    if (po)
      SprtFadeBegin(&co, out);
    else
      SetHidden(out, true);
  }
  FadeLoop(gl, time, [&](int32_t level, uint32_t, bool changed) {
    if (!changed) return gfx::SprtRect{};
    gfx::SprtRect dirty = both;
    if (pi) SprtFadeStep(&dirty, &ci, in, level);
    if (po) SprtFadeStep(&dirty, &co, out, 255 - level);
    return dirty;
  });
  SprtFadeEnd(&ci, in);
  SprtFadeEnd(&co, out);
  switchBoth(true);
  SprtFadeFree(&ci, in);
  SprtFadeFree(&co, out);
}

// --- Moves -------------------------------------------------------------------

namespace {

// Start and target of a window move. While applies is false the other fields stay 0, so target and
// start compare as equal and no move follows.
struct SourceTarget {
  bool applies = false;    // the sprite has a window that can move
  int32_t u = 0, v = 0;    // clamped target
  int32_t su = 0, sv = 0;  // where it is now
};

SourceTarget SourceTargetOf(const SprtSlot& s, int32_t u, int32_t v) {
  SourceTarget t;
  const gfx::SprtNode& n = s.node;
  if (s.sizeFromBitmap == 1 || n.type != gfx::SPRT_TYPE_MASKED || !n.masked.bitmap) return t;
  int64_t limW = n.masked.bitmap->width, limH = n.masked.bitmap->height;
  if (n.masked.mask && n.masked.mask->bytes) {
    limW = std::min<int64_t>(limW, n.masked.mask->width);
    limH = std::min<int64_t>(limH, n.masked.mask->height);
  }
  auto clamp = [](int64_t x, int64_t size, int64_t lim) {
    // For a picture 400 wide and a window of 100, u 350 becomes 300 and u -20 becomes 0. A window
    // larger than the picture also ends at 0.
    if (x + size > lim) x = lim - size;
    return static_cast<int32_t>(std::clamp<int64_t>(x, 0, INT32_MAX));
  };
  t.applies = true;
  t.u = clamp(u, RectW(n.rect), limW);
  t.v = clamp(v, RectH(n.rect), limH);
  t.su = n.masked.srcX;
  t.sv = n.masked.srcY;
  return t;
}

void SetSource(int redraw, gfx::SprtNode* node, int32_t u, int32_t v) {
  gfx::SprtSetMaskedSource(redraw, node, u, v, u, v, ObjStage(), ObjList());
}
void MoveNode(int redraw, gfx::SprtNode* node, int32_t x, int32_t y) {
  gfx::SprtMoveTo(redraw, node, x, y, ObjStage(), ObjList());
}

// After an unanimated change: drawn for time 0, else RedrawPending unless -2
// (also for a hidden sprite: an extra redraw costs little, a lost one shows).
void Settle(int32_t time, const gfx::SprtRect& r) {
  if (time == 0)
    StageCompose(r);
  else if (time != -2)
    RedrawPending = 1;
}

// Stores any code, not just -1, which marks a sprite placed by coordinates. BGPosCode must follow
// when the sprite is the background.
void ClearPosCode(SprtSlot& s, int32_t code) {
  s.posCode = code;
  if (IsBackground(s)) BGPosCode = code;
}

}  // namespace

void SprtPosMove(ResID id, int32_t time, int32_t x, int32_t y, int32_t skippable) {
  SprtPosSourceMove(id, time, x, y, INT32_MIN, INT32_MIN, skippable);
}

void SprtMovePos(ResID id, int32_t time, int32_t posCode, int32_t skippable) {
  SprtSlot* s = SprtSlotGet(id);
  int32_t bw, bh, x, y;
  if (!s || !SprtBoundsGet(id, nullptr, nullptr, &bw, &bh)) return;
  // An invalid code would move the sprite to a made-up point and be kept.
  if (!PosCodeCalc(&x, &y, posCode, bw, bh)) return;
  SprtPosMove(id, time, x, y, skippable);
  // Must come after the move, which sets the code to -1 when the position changes. During that
  // move SprtStandPosSet therefore leaves the sprite alone.
  ClearPosCode(*s, posCode);
}

void SprtSourceMove(ResID id, int32_t time, int32_t u, int32_t v, int32_t skippable) {
  SprtSlot* s = SprtSlotGet(id);
  if (!s) return;
  SourceTarget t = SourceTargetOf(*s, u, v);
  if (!t.applies) return;
  // The position part stays where the node is.
  int32_t x = Sat(int64_t{s->node.rect.left} - s->originX), y = Sat(int64_t{s->node.rect.top} - s->originY);
  // The place is passed without the origin because the callee adds it again. It then sees no
  // change of position and keeps the position code.
  SprtPosSourceMove(id, time, x, y, u, v, skippable);
}

// The window part is left out when u is INT32_MIN (a plain move).
void SprtPosSourceMove(ResID id, int32_t time, int32_t x, int32_t y, int32_t u, int32_t v, int32_t skippable) {
  SprtSlot* s = SprtSlotGet(id);
  if (!s || s->node.type == gfx::SPRT_TYPE_NONE) return;
  gfx::SprtNode* node = &s->node;
  const int32_t tx = Sat(int64_t{x} + s->originX), ty = Sat(int64_t{y} + s->originY);
  const int32_t sx = node->rect.left, sy = node->rect.top;
  const bool posChange = tx != sx || ty != sy;
  SourceTarget t;
  if (u != INT32_MIN) t = SourceTargetOf(*s, u, v);
  const bool srcChange = t.applies && (t.u != t.su || t.v != t.sv);
  // Leaves before the position code is cleared, so a move to the present place keeps the code.
  if (!posChange && !srcChange) return;
  if (posChange) ClearPosCode(*s, -1);
  const bool shown = gfx::SprtIsVisible(node) != 0;
  const gfx::SprtRect before = node->rect;
  if (shown && time >= 1 && !Frozen()) {
    GraphicLock gl;
    const int64_t dx = int64_t{tx} - sx, dy = int64_t{ty} - sy;
    const int64_t du = int64_t{t.u} - t.su, dv = int64_t{t.v} - t.sv;
    // The values applied last. A pass that rounds to the same point is skipped: 10 pixels over a
    // time of 1000 need about 10 draws, not one for each pass.
    int32_t cx = sx, cy = sy, cu = t.su, cv = t.sv;
    MoveLoop(gl, time, skippable, [&](uint32_t elapsed) {
      const int32_t nx = PointAt(sx, dx, elapsed, time), ny = PointAt(sy, dy, elapsed, time);
      const bool moved = nx != cx || ny != cy;
      if (srcChange) {
        const int32_t nu = PointAt(t.su, du, elapsed, time), nv = PointAt(t.sv, dv, elapsed, time);
        if (nu != cu || nv != cv) {
          // When the position changes too, the window is set undrawn and the move below draws both
          // at once.
          SetSource(moved ? 0 : 1, node, nu, nv);
          cu = nu;
          cv = nv;
        }
      }
      if (moved) {
        MoveNode(1, node, nx, ny);
        cx = nx;
        cy = ny;
      }
    });
    {
      ObjStageGuard g;
      if (srcChange) SetSource(0, node, t.u, t.v);
      MoveNode(posChange && !srcChange ? 1 : 0, node, tx, ty);
    }
    // The path is a straight line, so the rectangle around its first and last place also covers
    // where the last pass left the sprite.
    if (srcChange) StageCompose(gfx::SprtRectUnion(before, node->rect));
    return;
  }
  {
    ObjStageGuard g;
    if (srcChange) SetSource(0, node, t.u, t.v);
    if (posChange) MoveNode(0, node, tx, ty);
  }
  Settle(time, gfx::SprtRectUnion(before, node->rect));
}

// --- Batches -----------------------------------------------------------------

namespace {

// The entry's target in bitmap terms; false when the sprite cannot be placed.
bool EntryTarget(const MultiDMEntry& e, ResID id, int32_t& tx, int32_t& ty) {
  // With an invalid code the sprite keeps its present place, so the entry can still change its
  // visibility.
  int32_t bx, by, bw, bh;
  if (!SprtBoundsGet(id, &bx, &by, &bw, &bh)) return false;
  if (e.posCode == -1) {
    tx = e.x;
    ty = e.y;
  } else if (!PosCodeCalc(&tx, &ty, e.posCode, bw, bh)) {
    tx = bx;
    ty = by;
  }
  return true;
}

}  // namespace

// A batch ends on the user's skip like a fade, whatever skippable says.
void SprtMultiDM(int32_t count, MultiDMEntry* entries, int32_t time, [[maybe_unused]] int32_t skippable) {
  // Works in two ways: at once for a time below 1 or a frozen screen, otherwise as one shared fade
  // loop for the whole batch. The timed way uses the entries as working storage and overwrites
  // their x and y, so the caller cannot pass them in again unchanged.
  if (count <= 0 || !entries) return;
  std::span<MultiDMEntry> batch(entries, static_cast<size_t>(count));
  GraphicLock gl;
  if (time < 1 || Frozen()) {
    gfx::SprtRect dirty{};
    bool changed = false;
    for (MultiDMEntry& e : batch) {
      SprtSlot* s = SprtSlotGet(e.sprtID);
      if (!s || s->node.type == gfx::SPRT_TYPE_NONE) continue;
      gfx::SprtNode* node = &s->node;
      int32_t tx, ty;
      if (!EntryTarget(e, e.sprtID, tx, ty)) continue;
      ObjStageGuard g;
      if (gfx::SprtIsVisible(node)) dirty = gfx::SprtRectUnion(dirty, node->rect);
      const bool want = e.show == 1;
      if ((gfx::SprtIsVisible(node) != 0) != want) {
        SetHidden(node, !want);
        changed = true;
      }
      s->posCode = e.posCode;
      const int32_t nx = Sat(int64_t{tx} + s->originX), ny = Sat(int64_t{ty} + s->originY);
      if (nx != node->rect.left || ny != node->rect.top) {
        MoveNode(0, node, nx, ny);
        changed = true;
      }
      if (want) dirty = gfx::SprtRectUnion(dirty, node->rect);
    }
    if (time == 0 && !Frozen())
      StageCompose(dirty);
    else if (changed && time != -2)
      RedrawPending = 1;
    return;
  }

  gfx::SprtRect dirty{};
  for (size_t i = 0; i < batch.size(); ++i) {
    MultiDMEntry& e = batch[i];
    // Cleared before any of the skips below, because the later loops go by the flags alone and a
    // skipped entry may have no valid node.
    e.flags = 0;
    e.slot = SprtSlotGet(e.sprtID);
    if (!e.slot || e.slot->node.type == gfx::SPRT_TYPE_NONE) continue;
    // A sprite named twice is driven by its first entry only: two fades on one
    // node would hand it back a copy that is freed at the end.
    bool twice = false;
    // For the sprites A, B, A the third entry has no effect. The untimed way above differs: it
    // applies each entry in turn, so there the last one counts.
    for (size_t j = 0; j < i; ++j) twice = twice || batch[j].sprtID == e.sprtID;
    if (twice) continue;
    e.node = &e.slot->node;
    int32_t tx, ty;
    if (!EntryTarget(e, e.sprtID, tx, ty)) continue;
    SprtSlot& s = *e.slot;
    e.visibleStart = gfx::SprtIsVisible(e.node) ? 1 : 0;
    e.startX = e.curX = e.node->rect.left;
    e.startY = e.curY = e.node->rect.top;
    s.posCode = e.posCode;
    // From here on x and y hold the node's target with the origin added, no longer the bitmap
    // coordinates the caller gave.
    e.x = Sat(int64_t{tx} + s.originX);
    e.y = Sat(int64_t{ty} + s.originY);
    e.deltaX = Sat(int64_t{e.x} - e.startX);
    e.deltaY = Sat(int64_t{e.y} - e.startY);
    const bool want = e.show == 1;
    // A sprite that stays hidden is moved to its target at once and takes no part in the loop.
    if (!e.visibleStart && !want) {
      ObjStageGuard g;
      MoveNode(0, e.node, e.x, e.y);
      continue;
    }
    if ((e.visibleStart == 1) != want) {
      if (SprtFadeInit(&e.fade, e.node)) {
        e.flags |= MDM_FADE;
      } else {
        dirty = gfx::SprtRectUnion(dirty, e.node->rect);
        ObjStageGuard g;
        SetHidden(e.node, !want);
      }
    }
    if (e.deltaX != 0 || e.deltaY != 0) e.flags |= MDM_MOVE;
    if (e.flags) e.flags |= MDM_ACTIVE;
  }
  StageCompose(dirty);
  {
    ObjStageGuard g;
    for (MultiDMEntry& e : batch)
      if ((e.flags & MDM_ACTIVE) && (e.flags & MDM_FADE)) SprtFadeBegin(&e.fade, e.node);
  }
  FadeLoop(gl, time, [&](int32_t level, uint32_t elapsed, bool changed) {
    gfx::SprtRect r{};
    for (MultiDMEntry& e : batch) {
      if (!(e.flags & MDM_ACTIVE)) continue;
      // Fades follow the level, but moves are looked at in every pass: over a time of 10000 a
      // level lasts about 39 ms, while a wide move can advance every few milliseconds.
      if ((e.flags & MDM_FADE) && changed) SprtFadeStep(&r, &e.fade, e.node, e.show == 1 ? level : 255 - level);
      if (e.flags & MDM_MOVE) {
        const int32_t nx = PointAt(e.startX, e.deltaX, elapsed, time), ny = PointAt(e.startY, e.deltaY, elapsed, time);
        if (nx != e.curX || ny != e.curY) {
          r = gfx::SprtRectUnion(r, e.node->rect);
          MoveNode(0, e.node, nx, ny);
          r = gfx::SprtRectUnion(r, e.node->rect);
          e.curX = nx;
          e.curY = ny;
        }
      }
    }
    return r;
  });
  gfx::SprtRect end{};
  {
    ObjStageGuard g;
    // Sets the exact end state for each active entry, whether the time ran out or the loop was
    // broken off. The rectangles before and after are both collected, so the place being left is
    // redrawn as well.
    for (MultiDMEntry& e : batch) {
      if (!(e.flags & MDM_ACTIVE)) continue;
      end = gfx::SprtRectUnion(end, e.node->rect);
      if (e.flags & MDM_FADE) SprtFadeEnd(&e.fade, e.node);
      SetHidden(e.node, e.show != 1);
      MoveNode(0, e.node, e.x, e.y);
      end = gfx::SprtRectUnion(end, e.node->rect);
    }
  }
  if (Frozen())
    RedrawPending = 1;
  else
    StageCompose(end);
  for (MultiDMEntry& e : batch) {
    // Comes after SprtFadeEnd and the last drawing, when no node refers to the copies any more.
    if (e.flags & MDM_FADE) SprtFadeFree(&e.fade, e.node);
    e.flags = 0;
  }
}

}  // namespace engine
