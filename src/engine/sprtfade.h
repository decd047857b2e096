// Sprite fades and timed moves on the scene thread: one sprite fades in or
// out, two cross-fade, a batch fades and moves together, a sprite glides to a
// point or a position code or scrolls its bitmap window.
//
// The time argument (ms) of every operation here and of SprtDelete:
//   > 0  animate over that time when the sprite is shown and the screen is not
//        frozen; otherwise as -1;
//   0    change at once and draw;
//   -1   change without drawing and set RedrawPending (when it shows);
//   -2   the same without RedrawPending.
// An animation holds GraphicMutex (2000 ms; the work goes on after a time-out)
// and takes the stage lock while touching nodes; both are dropped around each
// 5 ms sleep. It ends early on quit, abort or a frozen screen (and on the
// user's skip where each says); the final state is always applied and drawn.
// Fades rescale private copies of the sprite's pixels or mask through
// BlendMulTable, value = table[level][source].
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/restable.h"
#include "gfx/bitmap.h"
#include "gfx/mask.h"
#include "gfx/sprite.h"

namespace engine {

// The engine's GraphicMutex, handed over when the window's mutexes are made
// (null: every wait times out and the work goes on without it).
// Lifetime: from the window's mutexes being made to their release (not owned
// here). Writer: the main thread, before and after the other threads run.
// SprtFxStateReset puts it back to null (the start value), freeing nothing:
// call it when no other thread runs (tests, between runs).
extern std::atomic<plat::Mutex*> SprtFxGraphicMutex;
void SprtFxStateReset();
constexpr uint32_t kGraphicMutexWait = 2000;

// SprtFadeCtx flags.
constexpr uint32_t SFC_PREPARED = 0x1;
constexpr uint32_t SFC_ATTACHED = 0x2;

struct SprtFadeCtx {
  gfx::SprtNode* node = nullptr;
  uint32_t drawMode = 0;
  gfx::Bitmap* copyBitmap = nullptr;   // &bitmap when the pixels fade
  gfx::MaskPlane* copyMask = nullptr;  // &plane when the mask fades
  const uint8_t* srcPixels = nullptr;  // first source pixel used (valid during a step)
  const uint8_t* srcMask = nullptr;    // first source mask byte used (valid during a step)
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t drawW = 0, drawH = 0;
  int32_t bpp = 0;
  uint32_t stride = 0;
  int32_t wholeImage = 0;
  int32_t wholeMask = 0;
  gfx::Bitmap* ownBitmap = nullptr;
  gfx::MaskPlane* ownMask = nullptr;
  gfx::Bitmap bitmap;
  gfx::MaskPlane plane;
  int32_t copySrcX = 0, copySrcY = 0, copyMaskX = 0, copyMaskY = 0;
  int32_t ownSrcX = 0, ownSrcY = 0, ownMaskX = 0, ownMaskY = 0;
  uint32_t flags = 0;
};

// Masked bitmap sprites only: 1 when a copy could be made (mask for draw modes
// other than half, add and subtract; pixels for those three).
int32_t SprtFadeInit(SprtFadeCtx* ctx, gfx::SprtNode* node);
// Attaches the copies and clears the hidden bit, without drawing.
void SprtFadeBegin(SprtFadeCtx* ctx, gfx::SprtNode* node);
// Rescales the copies to level 0..255 and adds the node's rectangle to dirty.
void SprtFadeStep(gfx::SprtRect* dirty, SprtFadeCtx* ctx, gfx::SprtNode* node, int32_t level);
// Gives the node back its own bitmap, mask and offsets.
void SprtFadeEnd(SprtFadeCtx* ctx, gfx::SprtNode* node);
// Releases the copies.
void SprtFadeFree(SprtFadeCtx* ctx, gfx::SprtNode* node);

// The old visibility (0/1); 0 for an invalid sprite or an empty node.
int32_t SprtVisibleSet(ResID id, int32_t show, int32_t time);
void SprtFadeDisp(int32_t show, ResID id, int32_t time);
void SprtCrossFade(ResID inID, ResID outID, int32_t time);
// Target in bitmap terms; the sprite's position code becomes -1.
void SprtPosMove(ResID id, int32_t time, int32_t x, int32_t y, int32_t skippable);
void SprtMovePos(ResID id, int32_t time, int32_t posCode, int32_t skippable);
void SprtSourceMove(ResID id, int32_t time, int32_t u, int32_t v, int32_t skippable);
void SprtPosSourceMove(ResID id, int32_t time, int32_t x, int32_t y, int32_t u, int32_t v, int32_t skippable);

// MultiDMEntry flags.
constexpr uint32_t MDM_FADE = 0x1;
constexpr uint32_t MDM_MOVE = 0x2;
constexpr uint32_t MDM_ACTIVE = 0x80000000u;

struct MultiDMEntry {
  ResID sprtID = 0;
  int32_t show = 0;      // 1 shown at the end, else hidden
  int32_t x = 0, y = 0;  // target in bitmap terms (node terms after an animated run)
  int32_t posCode = -1;  // -1: use x, y
  int32_t visibleStart = 0;
  int32_t startX = 0, startY = 0;
  int32_t deltaX = 0, deltaY = 0;
  int32_t curX = 0, curY = 0;
  uint32_t flags = 0;
  SprtSlot* slot = nullptr;
  gfx::SprtNode* node = nullptr;
  SprtFadeCtx fade;
};
void SprtMultiDM(int32_t count, MultiDMEntry* entries, int32_t time, int32_t skippable);

}  // namespace engine
