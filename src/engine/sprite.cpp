/*
 * Builds sprites on reference-counted bitmap slots, places them and answers small queries about
 * them. SprtSetup does the construction; the other builders that return an ID call it, directly or
 * through CanvasBuild, and then link the result into a screen layer or a group. A place comes from
 * coordinates or from a two-digit position code, whose points depend on the stage size and on the
 * shared atomic stand and preset words. The node rectangle is shifted by the bitmap's origin, so
 * placing adds the origin and reporting takes it off.
 */
#include "engine/sprite.h"

#include <algorithm>
#include <cstdint>

#include "engine/arcsearch.h"
#include "engine/sysstate.h"
#include "gfx/color.h"
#include "gfx/mask.h"
#include "gfx/stage.h"

namespace engine {

std::atomic<int32_t> StandPosLeft{kStandPosUnset};
std::atomic<int32_t> StandPosRight{kStandPosUnset};
std::array<std::atomic<int32_t>, 2> PosPresetX{kPosPresetXStart[0], kPosPresetXStart[1]};
std::array<std::atomic<int32_t>, 2> PosPresetY{kPosPresetYStart[0], kPosPresetYStart[1]};
std::atomic<int32_t> RedrawPending{0};

namespace {

// Scenario values may be anything: sums saturate instead of wrapping.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int64_t RectW(const gfx::SprtRect& r) { return int64_t{r.right} - r.left; }
int64_t RectH(const gfx::SprtRect& r) { return int64_t{r.bottom} - r.top; }

// One coordinate of a position digit; false for a digit outside 0..8.
bool PosDigit(int32_t digit, int64_t size, int64_t extent, bool horizontal, int64_t& out) {
  // Digits 2, 3, 4, 7 and 8 name a centre point, so half the size comes off; 0, 1, 5 and 6 put the
  // sprite against an edge, outside or inside. For size 100 on an extent of 640 the digits 0 to 6
  // give -100, 0, 110, 270, 430, 540 and 640 while no stand point is set.
  const int64_t half = size / 2;
  switch (digit) {
    case 0:
      out = -size;
      return true;
    case 1:
      out = 0;
      return true;
    case 2:
      if (horizontal) {
        // Read once, so the test and the use see the same value even if another thread stores a
        // new point in between.
        int32_t s = StandPosLeft.load();
        out = (s == kStandPosUnset ? extent / 4 : s) - half;
      } else {
        out = extent / 4 - half;
      }
      return true;
    case 3:
      out = extent / 2 - half;
      return true;
    case 4:
      if (horizontal) {
        int32_t s = StandPosRight.load();
        out = (s == kStandPosUnset ? extent * 3 / 4 : s) - half;
      } else {
        out = extent * 3 / 4 - half;
      }
      return true;
    case 5:
      out = extent - size;
      return true;
    case 6:
      out = extent;
      return true;
    case 7:
      out = int64_t{(horizontal ? PosPresetX : PosPresetY)[0].load()} - half;
      return true;
    case 8:
      out = int64_t{(horizontal ? PosPresetX : PosPresetY)[1].load()} - half;
      return true;
    default:
      out = 0;
      return false;
  }
}

// A failed build: the bitmap reference goes; a new sprite is released, a
// reused slot stays allocated with an empty node.
ResID Fail(plat::Hwnd wnd, SprtSlot& s, ResID bitmapID, bool reused) {
  s.bitmapID = 0;
  BitmapUnref(bitmapID);
  if (reused) {
    ObjStageGuard g;
    gfx::SprtFreeNode(&s.node);
  } else {
    // Released whatever the hook says: a sprite that was never made must
    // not stay behind in its slot.
    SprtDeleteForced(wnd, s.id, -1);
  }
  return 0;
}

// Links a built sprite into a screen layer (or its message window's group).
ResID LinkLayer(ResID id, int32_t manageID, uint32_t owner, int32_t layer) {
  // Tested before the group bit, because -1 has all bits set and would match SPRT_LAYER_GROUP too.
  // The sprite is then built but linked nowhere.
  if (layer == -1) return id;
  SprtSlot* s = SprtSlotGet(id);
  if (!s) return 0;
  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  if (manageID == MANAGE_MESSAGE && (layer & SPRT_LAYER_GROUP)) {
    SprtMessageGroupProc hook = SprtMessageGroupHook.load();
    if (gfx::SprtNode* group = hook ? hook(owner) : nullptr) {
      int32_t l = std::clamp(layer & ~SPRT_LAYER_GROUP, 1, 15);
      gfx::SprtGroupAdd(1, stage, list, group, l, &s->node);
      return id;
    }
  }
  gfx::SprtLayerHead* heads = ObjLayerHeads();
  if (!heads) return id;  // no stage yet: built, not shown
  int32_t l = std::clamp(layer, 1, kSprtLayerCount - 1);
  gfx::SprtInsertBefore(1, stage, list, &heads[l], &s->node);
  return id;
}

// Unlike in LinkLayer, a failed link deletes the sprite, as the caller gets 0 and has no ID to
// release it by. The layerMax test must come before the clamp: std::clamp is undefined when its
// upper bound is below its lower one.
ResID LinkGroup(plat::Hwnd wnd, ResID id, gfx::SprtNode* group, int32_t layer) {
  SprtSlot* s = SprtSlotGet(id);
  if (!s) return 0;
  if (!group || group->type != gfx::SPRT_TYPE_GROUP || group->group.layerMax < 1) {
    SprtDelete(wnd, id, 0, -1);
    return 0;
  }
  int32_t l = std::clamp(layer, 1, group->group.layerMax);
  if (gfx::SprtGroupAdd(1, ObjStage(), ObjList(), group, l, &s->node) < 0) {
    SprtDelete(wnd, id, 0, -1);
    return 0;
  }
  return id;
}

// Makes a bitmap of the given size and a sprite over it. No name goes to SprtSetup, so it fails if
// the new bitmap has no picture. A maskFlag of 1 becomes mask offsets 0, 0, which turn masking on;
// other values become -1, which turns it off.
ResID CanvasBuild(plat::Hwnd wnd, int32_t manageID, uint32_t owner, uint32_t attr, int32_t x, int32_t y, int32_t w,
                  int32_t h, int32_t bpp, const gfx::RGBQUAD* palette, int32_t colourCount, int32_t maskFlag) {
  ResID b = BitmapCreate(wnd, 0, manageID, maskFlag, bpp, palette, colourCount, w, h);
  if (!b) return 0;
  const int32_t m = maskFlag == 1 ? 0 : -1;
  ResID id = SprtSetup(wnd, 0, manageID, owner, nullptr, b, attr, -1, x, y, w, h, 0, 0, m, m);
  BitmapUnref(b);  // the sprite keeps the only reference
  return id;
}

}  // namespace

// Call it once StageWidth and StageHeight are set: the presets are worked out from them here and
// do not follow later changes. A stage of 800 x 600 gives x 200 and 600, y 150 and 450.
void SprtPosInit() {
  const int32_t w = StageWidth.load(), h = StageHeight.load();
  PosPresetX[0] = w / 4;
  PosPresetX[1] = w * 3 / 4;
  PosPresetY[0] = h / 4;
  PosPresetY[1] = h * 3 / 4;
  StandPosLeft = kStandPosUnset;
  StandPosRight = kStandPosUnset;
}

void SprtStateReset() {
  for (size_t i = 0; i < PosPresetX.size(); ++i) {
    PosPresetX[i] = kPosPresetXStart[i];
    PosPresetY[i] = kPosPresetYStart[i];
  }
  StandPosLeft = kStandPosUnset;
  StandPosRight = kStandPosUnset;
  RedrawPending = 0;
}

// Code 53 on a 640 x 480 stage with a 100 x 50 sprite: horizontal digit 3 centres it at x 270,
// vertical digit 5 sets it on the bottom edge at y 430. Both digits are worked out before the
// results are combined, so a bad one does not keep the other from being written.
int32_t PosCodeCalc(int32_t* outX, int32_t* outY, int32_t posCode, int32_t w, int32_t h) {
  int64_t x = 0, y = 0;
  bool okX = PosDigit(posCode % 10, w, StageWidth.load(), true, x);
  bool okY = PosDigit(posCode / 10, h, StageHeight.load(), false, y);
  if (outX) *outX = Sat(x);
  if (outY) *outY = Sat(y);
  return okX && okY ? 1 : 0;
}

int32_t SprtStandPosSet(int32_t which, int32_t x) {
  std::atomic<int32_t>& slot = which == 1 ? StandPosLeft : StandPosRight;
  const int32_t digit = which == 1 ? 2 : 4;
  int32_t old = slot.load();
  if (old == x) return old;
  ObjStageGuard g;
  slot = x;
  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  gfx::SprtRect dirty{};
  for (auto& s : SprtTable) {
    if (s.manageID == 0 || s.posCode == -1 || s.posCode % 10 != digit) continue;
    const bool shown = (s.node.attr & gfx::SPRT_ATTR_HIDDEN) == 0;
    if (shown) dirty = gfx::SprtRectUnion(dirty, s.node.rect);
    int32_t bx, by, bw, bh;
    // The bounds count the origin in, matching the size SprtSetup passes to PosCodeCalc. A node
    // 100 wide with originX 10 counts as 110, so a stand point of 160 gives 160 - 55 = 105, and
    // the node's left side goes to 115.
    if (!SprtBoundsGet(s.id, &bx, &by, &bw, &bh)) continue;
    int32_t nx, ny;
    PosCodeCalc(&nx, &ny, s.posCode, bw, bh);
    gfx::SprtMoveTo(0, &s.node, Sat(int64_t{nx} + s.originX), Sat(int64_t{ny} + s.originY), stage, list);
    if (shown) dirty = gfx::SprtRectUnion(dirty, s.node.rect);
  }
  StageCompose(dirty);
  return old;
}

// Takes a bitmap reference, gets or clears a slot, loads the picture if needed, fits the mask
// plane, places the node and lastly asks the hook, when the slot is complete. The bitmap reference
// belongs to this function until the slot takes it over, so each failing exit after the first must
// give it back through BitmapUnref or Fail.
ResID SprtSetup(plat::Hwnd wnd, ResID reuseID, int32_t manageID, uint32_t owner, const char* bitmapName, ResID bitmapID,
                uint32_t attr, int32_t posCode, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                int32_t maskU, int32_t maskV) {
  ResID bref = BitmapAlloc(wnd, bitmapID, manageID);
  if (!bref) return 0;
  SprtSlot* sp = nullptr;
  const bool reused = reuseID != 0;
  if (reused) {
    sp = SprtSlotGet(reuseID);
    if (!sp) {
      BitmapUnref(bref);
      return 0;
    }
    if (sp->manageID != 0) {
      SprtDelete(wnd, reuseID, 0, -1);
      if (sp->id == reuseID) {
        // The hook kept the old sprite: it stays as it is.
        BitmapUnref(bref);
        return 0;
      }
    }
    // Replacing the whole record keeps the old sprite's code, origin and flags out of the new one;
    // the ID and the node's slot number must then be put back by hand.
    SprtSlot fresh;
    fresh.id = reuseID;
    fresh.manageID = manageID;
    fresh.owner = owner;
    fresh.node.user = ResIdSlot(reuseID);
    *sp = fresh;
  } else {
    ResID id = SprtAlloc(wnd, manageID, owner);
    if (!id) {
      BitmapUnref(bref);
      return 0;
    }
    sp = SprtSlotGet(id);
  }
  SprtSlot& s = *sp;
  u = std::max(u, 0);
  v = std::max(v, 0);
  const bool useMask = maskU >= 0 && maskV >= 0;
  BitmapSlot& b = *BitmapSlotGet(bref);
  // A bitmap that already has a picture is used as it is and the name is ignored; otherwise a name
  // is required.
  if (bitmapID == 0 || !b.image) {
    if (!bitmapName || !*bitmapName ||
        !BitmapFileLoad(wnd, 0, bref, bitmapName, useMask ? 1 : 0, DataArcSets.graphicArcSet))
      return Fail(wnd, s, bref, reused);
  }
  gfx::Bitmap* img = b.image;
  if (!img) return Fail(wnd, s, bref, reused);
  // Kept for later window moves: SourceTargetOf refuses them when both sides came from the bitmap.
  // With only one side at -1 the window can still move.
  const bool fromBitmap = w == -1 && h == -1;
  if (w == -1) w = img->width;
  if (h == -1) h = img->height;
  {
    ObjStageGuard g;
    if (useMask && !b.mask) {
      // If the plane cannot be made, mask stays null and the sprite is built unmasked rather than
      // refused.
      if (gfx::MaskCreate(&b.plane, img->width, img->height, 255)) b.mask = &b.plane;
    } else if (!useMask && b.mask) {
      // Other sprites drawing through this plane see an empty one (the record
      // stays where it is) and draw unmasked; none reads released bytes.
      gfx::MaskRelease(&b.plane);
      b.mask = nullptr;
    }
  }
  const int32_t ox = img->originX, oy = img->originY;
  int32_t px, py;
  if (posCode != -1) {
    // The origin is counted in the size and then added to the place, so the node still ends on the
    // edge: width 100 and origin 10 with digit 5 on 640 give 530, then 540, and the right side is
    // 640.
    PosCodeCalc(&px, &py, posCode, Sat(int64_t{w} + ox), Sat(int64_t{h} + oy));
    px = Sat(int64_t{px} + ox);
    py = Sat(int64_t{py} + oy);
  } else {
    px = Sat(int64_t{x} + ox);
    py = Sat(int64_t{y} + oy);
  }
  {
    ObjStageGuard g;
    gfx::SprtInitNode(&s.node);
    gfx::SprtInitMasked(&s.node, attr, px, py, w, h, img, u, v, useMask ? b.mask : nullptr, maskU, maskV);
    s.node.user = ResIdSlot(s.id);
  }
  // From here on the slot holds the reference. Fail clears this field before dropping it, so a
  // refusal by the hook gives it back once.
  s.bitmapID = bref;
  s.bitmapW = b.width;
  s.bitmapH = b.height;
  s.originX = ox;
  s.originY = oy;
  s.posCode = posCode;
  s.layerKey = 0;
  s.maskUsed = useMask ? 1 : 0;
  s.sizeFromBitmap = fromBitmap ? 1 : 0;
  if (SprtHookProc hook = SprtHook.load()) {
    SprtHookInfo info{manageID, owner, s.id, posCode, x, y, b.name};
    if (hook(wnd, 0, &info) != 1) return Fail(wnd, s, bref, reused);
  }
  return s.id;
}

ResID SprtCreateInLayer(plat::Hwnd wnd, int32_t manageID, uint32_t owner, const char* bitmapName, ResID bitmapID,
                        int32_t layer, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                        int32_t maskU, int32_t maskV) {
  ResID id = SprtSetup(wnd, 0, manageID, owner, bitmapName, bitmapID, attr, -1, x, y, w, h, u, v, maskU, maskV);
  return id ? LinkLayer(id, manageID, owner, layer) : 0;
}

ResID SprtSetupPos(plat::Hwnd wnd, int32_t manageID, uint32_t owner, const char* bitmapName, ResID bitmapID,
                   int32_t layer, uint32_t attr, int32_t posCode, int32_t w, int32_t h, int32_t u, int32_t v,
                   int32_t maskU, int32_t maskV) {
  ResID id = SprtSetup(wnd, 0, manageID, owner, bitmapName, bitmapID, attr, posCode, 0, 0, w, h, u, v, maskU, maskV);
  return id ? LinkLayer(id, manageID, owner, layer) : 0;
}

ResID SprtSetupGroup(plat::Hwnd wnd, int32_t manageID, uint32_t owner, const char* bitmapName, ResID bitmapID,
                     gfx::SprtNode* group, int32_t layer, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h,
                     int32_t u, int32_t v, int32_t maskU, int32_t maskV) {
  ResID id = SprtSetup(wnd, 0, manageID, owner, bitmapName, bitmapID, attr, -1, x, y, w, h, u, v, maskU, maskV);
  return id ? LinkGroup(wnd, id, group, layer) : 0;
}

ResID SprtSetupCanvas(plat::Hwnd wnd, int32_t manageID, uint32_t owner, int32_t layer, uint32_t attr, int32_t x,
                      int32_t y, int32_t w, int32_t h, int32_t bpp, const gfx::RGBQUAD* palette, int32_t colourCount,
                      int32_t maskFlag) {
  ResID id = CanvasBuild(wnd, manageID, owner, attr, x, y, w, h, bpp, palette, colourCount, maskFlag);
  return id ? LinkLayer(id, manageID, owner, layer) : 0;
}

ResID SprtSetupCanvasGroup(plat::Hwnd wnd, int32_t manageID, uint32_t owner, gfx::SprtNode* group, int32_t layer,
                           uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, int32_t bpp,
                           const gfx::RGBQUAD* palette, int32_t colourCount, int32_t maskFlag) {
  ResID id = CanvasBuild(wnd, manageID, owner, attr, x, y, w, h, bpp, palette, colourCount, maskFlag);
  return id ? LinkGroup(wnd, id, group, layer) : 0;
}

// Works on a bare node without a slot. The picture is made before the stage lock is taken, and if
// that fails the node is left untouched.
gfx::SprtNode* SprtColorImageSet(gfx::SprtNode* node, uint32_t colour, uint32_t attr, int32_t x, int32_t y, int32_t w,
                                 int32_t h) {
  if (!node) return nullptr;
  gfx::Bitmap bmp;
  if (!gfx::BmpCreate(gfx::BmpCreateFill(gfx::Rgb{colour}), 24, w, h, nullptr, 0, &bmp)) return nullptr;
  ObjStageGuard g;
  gfx::SprtNode* r = gfx::SprtInitBitmapOwn(node, attr, x, y, &bmp);
  gfx::BmpRelease(&bmp);  // frees nothing once the node took the pixels
  return r;
}

int32_t SprtRectGet(ResID id, gfx::SprtRect* out) {
  if (out) *out = {};
  SprtSlot* s = SprtSlotGet(id);
  if (!s || !out) return 0;
  *out = s->node.rect;
  return 1;
}

// Undoes the placing done in SprtSetup: a node from 115 to 215 with originX 10 reports x 105 and
// width 110, so the right side is still 215. An unknown ID writes none of the outputs.
int32_t SprtBoundsGet(ResID id, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  SprtSlot* s = SprtSlotGet(id);
  if (!s) return 0;
  const gfx::SprtRect& r = s->node.rect;
  if (x) *x = Sat(int64_t{r.left} - s->originX);
  if (y) *y = Sat(int64_t{r.top} - s->originY);
  if (w) *w = Sat(RectW(r) + s->originX);
  if (h) *h = Sat(RectH(r) + s->originY);
  return 1;
}

// Looks at the hidden flag alone, so a slot whose node is empty can count as shown; SprtVisibleGet
// checks the node type as well.
int32_t SprtIsShown(ResID id) {
  SprtSlot* s = SprtSlotGet(id);
  return s && (s->node.attr & gfx::SPRT_ATTR_HIDDEN) == 0 ? 1 : 0;
}

int32_t SprtVisibleGet(ResID id) {
  SprtSlot* s = SprtSlotGet(id);
  if (!s || s->node.type == gfx::SPRT_TYPE_NONE) return 0;
  return (s->node.attr & gfx::SPRT_ATTR_HIDDEN) == 0 ? 1 : 0;
}

int32_t SprtRedraw(ResID id) {
  SprtSlot* s = SprtSlotGet(id);
  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  if (!s || !stage || !list || !gfx::SprtIsVisible(&s->node) || !gfx::SprtIsLinked(&s->node)) return 0;
  ObjStageGuard g;
  // What lies under a translucent sprite must be drawn again first, so the update starts at the
  // list's beginning; an opaque one can start at itself.
  gfx::SprtNode* start = gfx::SprtIsTranslucent(&s->node) ? list : &s->node;
  gfx::StageUpdate(1, stage, &s->node.rect, start);
  return 1;
}

int32_t SprtAlphaChange(ResID id, int32_t alpha, gfx::SprtRect* outRect) {
  SprtSlot* s = SprtSlotGet(id);
  if (!s) return -1;
  ObjStageGuard g;
  // Clamped before the narrowing cast: 300 becomes 255, where a bare cast would give 44.
  const uint8_t a = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
  int32_t old = gfx::SprtSetAlpha(outRect ? 0 : 1, &s->node, a, ObjStage(), ObjList());
  if (outRect) *outRect = s->node.rect;
  return old;
}

int32_t SprtBlendChange(ResID id, int32_t mode, gfx::SprtRect* outRect) {
  SprtSlot* s = SprtSlotGet(id);
  if (!s || mode < 0 || mode >= gfx::SPRT_BLEND_COUNT) return -1;
  gfx::SprtNode& n = s->node;
  uint8_t* field = nullptr;
  switch (n.type) {
    case gfx::SPRT_TYPE_BITMAP:
      field = &n.own.blendMode;
      break;
    case gfx::SPRT_TYPE_DIB:
      field = &n.dib.blendMode;
      break;
    case gfx::SPRT_TYPE_BITMAP_REF:
      field = &n.ref.blendMode;
      break;
    case gfx::SPRT_TYPE_MASKED:
      field = &n.masked.blendMode;
      break;
    default:
      return -1;
  }
  ObjStageGuard g;
  const int32_t old = *field;
  const uint32_t drawMode = mode != 0 ? gfx::SPRT_DRAW_BLEND : gfx::SPRT_DRAW_NORMAL;
  // The draw mode bits are replaced, so an earlier mode such as SPRT_DRAW_ADD is lost and mode 0
  // ends in normal drawing. The value returned is the old blend mode, not the old draw mode.
  n.attr = (n.attr & ~gfx::SPRT_ATTR_DRAWMODE_MASK) | gfx::SprtDrawModeAttr(drawMode);
  if (mode != 0)
    gfx::SprtSetBlendMode(0, &n, static_cast<uint8_t>(mode), ObjStage(), ObjList());
  else
    *field = 0;
  if (outRect) {
    *outRect = n.rect;
  } else if (gfx::SprtIsLinked(&n)) {
    StageCompose(n.rect);
  }
  return old;
}

}  // namespace engine
