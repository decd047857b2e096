// The renderers choose a blitter before any pixel is touched; the blitters
// themselves never test a mode.
#include "gfx/render.h"

#include <cstring>

#include "gfx/mask.h"
#include "gfx/palette.h"
#include "gfx/render_blit.h"
#include "gfx/sprite_internal.h"
#include "gfx/transform.h"

namespace gfx {
namespace {

// Draws sprite nodes onto a locked stage of 8 or 24 bits. The bitmap and masked renderers pick a
// blitter from a Family or from the 8-bit set, cut the drawing area down to the clip, the stage
// and the placed source, lock the pixels through BlockAccess and hand over to Run, which turns
// stage coordinates into row pointers. Boxes and mask colours fill their BltArgs directly, while
// the colour map and the transform loop over the stage bytes themselves. The blitters loop over
// whatever width and height they are given, so the area must be cut to every buffer involved
// before a pointer is formed.
struct Family {
  BltFn copy, alpha, half, add, addAlpha, sub, subAlpha;
  BltFn key, keyAlpha, keyHalf, keyAdd, keyAddAlpha, keySub, keySubAlpha;
  BltFn mask, maskThreshold, maskAlpha, dodge, dodgeAlpha, maskDodge, maskDodgeAlpha;
};

// The initialiser is positional and the fields share one type, so a name out of step with Family's
// field order would still compile and would run the wrong mode.
#define QZ_FAMILY(P)                                                                                                 \
  Family {                                                                                                           \
    P, P##Alpha, P##Half, P##Add, P##AddAlpha, P##Sub, P##SubAlpha, P##Key, P##KeyAlpha, P##KeyHalf, P##KeyAdd,      \
        P##KeyAddAlpha, P##KeySub, P##KeySubAlpha, P##Mask, P##MaskThreshold, P##MaskAlpha, P##Dodge, P##DodgeAlpha, \
        P##MaskDodge, P##MaskDodgeAlpha                                                                              \
  }
// Both families write to a 24-bit stage: this one reads 24-bit sources, the next one reads 8-bit
// sources through their palette.
constexpr Family kFamily24 = QZ_FAMILY(Blt24);
constexpr Family kFamilyPal = QZ_FAMILY(BltPal24);
#undef QZ_FAMILY

// A pixel block locked for one draw when nobody holds it locked already.
class BlockAccess {
 public:
  // A pointer that is already locked is used as it is. Otherwise the handle is locked here, and
  // own_ is set only if that succeeds. With neither a pointer nor a lockable handle data() is
  // null, which callers must test.
  BlockAccess(plat::MemHandle h, uint8_t* locked) : p_(locked) {
    if (!p_ && h) {
      p_ = static_cast<uint8_t*>(plat::MemLock(h));
      if (p_) own_ = h;
    }
  }
  // Releases only a lock taken by this object, so a block its owner had already locked stays
  // locked after the draw.
  ~BlockAccess() {
    if (own_) plat::MemUnlock(own_);
  }
  // A copy would hold the same own_ and unlock the block a second time.
  BlockAccess(const BlockAccess&) = delete;
  BlockAccess& operator=(const BlockAccess&) = delete;
  uint8_t* data() const { return p_; }

 private:
  uint8_t* p_;
  plat::MemHandle own_ = 0;
};

// Stage geometry in the form the pointer arithmetic needs, with the bytes of one pixel worked out
// once.
struct StageView {
  uint8_t* bits;
  int32_t stride;
  int32_t bpp;  // 8 or 24
  int32_t bytes;
};

// Fills the view first and judges it last, so v may be used only when this returns true. It
// returns false for a stage that is not locked and for a depth other than 8 or 24.
bool ViewOf(Stage* s, StageView& v) {
  v.bits = s->picture.locked;
  v.stride = static_cast<int32_t>(s->picture.stride);
  v.bpp = s->picture.header.biBitCount;
  v.bytes = v.bpp / 8;
  return v.bits && (v.bpp == 8 || v.bpp == 24);
}

SprtRect StageRect(const Stage* s) { return {0, 0, s->width, s->height}; }

// The extent of a source placed with its pixel (ox, oy) at stage (left, top).
SprtRect Placed(int32_t left, int32_t top, int32_t ox, int32_t oy, int32_t w, int32_t h) {
  // The sums are made in 64 bits and then saturated, so extreme positions cannot wrap round into
  // the stage. With left 10, ox 4 and w 20 the source spans 6 to 26, which puts its column 4 at
  // stage column 10.
  const int64_t l = int64_t{left} - ox, t = int64_t{top} - oy;
  return {detail::SatI32(l), detail::SatI32(t), detail::SatI32(l + w), detail::SatI32(t + h)};
}

// The area drawn by a sprite whose drawn size is w x h from its rectangle's corner.
SprtRect DrawnArea(const SprtRect& r, int32_t w, int32_t h) { return detail::RectAt(r.left, r.top, w, h); }

// The point must lie inside the stage; callers pass corners of an area already intersected with
// StageRect.
uint8_t* StageAt(const StageView& v, int32_t x, int32_t y) {
  return v.bits + static_cast<ptrdiff_t>(y) * v.stride + static_cast<ptrdiff_t>(x) * v.bytes;
}

// The blitter of a bitmap sprite on a 24-bit stage, without a mask.
BltFn PickPlain24(const Family& f, uint32_t mode, bool key, uint8_t alpha) {
  // Alpha 0 counts as partial too, but the modes that use alpha return null for it first, since
  // drawing would change nothing.
  bool part = alpha < 255;
  switch (mode) {
    case SPRT_DRAW_NORMAL:
      if (alpha == 0) return nullptr;
      return key ? (part ? f.keyAlpha : f.key) : (part ? f.alpha : f.copy);
    case SPRT_DRAW_HALF:
      // Half mode has no alpha variants, so alpha is ignored here, even when it is 0.
      return key ? f.keyHalf : f.half;
    case SPRT_DRAW_ADD:
      if (alpha == 0) return nullptr;
      return key ? (part ? f.keyAddAlpha : f.keyAdd) : (part ? f.addAlpha : f.add);
    case SPRT_DRAW_SUB:
      if (alpha == 0) return nullptr;
      return key ? (part ? f.keySubAlpha : f.keySub) : (part ? f.subAlpha : f.sub);
    default:
      return nullptr;
  }
}

// 8-bit stage from an 8-bit source: copies and checkerboards.
BltFn Pick8(uint32_t mode, bool key, bool copyOtherModes) {
  switch (mode) {
    case SPRT_DRAW_NORMAL:
      return key ? Blt8to8Key : Blt8to8;
    // Palette indices cannot be mixed by arithmetic, so these three modes share a checkerboard
    // that lets every other stage pixel show through.
    case SPRT_DRAW_HALF:
    case SPRT_DRAW_ADD:
    case SPRT_DRAW_SUB:
      return key ? Blt8to8MeshKey : Blt8to8Mesh;
    default:
      // Masked sprites pass true and fall back to a plain or keyed copy for the remaining modes;
      // bitmap sprites pass false and draw nothing.
      return copyOtherModes ? (key ? Blt8to8Key : Blt8to8) : nullptr;
  }
}

// The source picture reduced to what Run needs, whatever kind of node it came from. The bitmap
// renderer leaves bits null until the block is locked.
struct Source {
  const uint8_t* bits = nullptr;
  int32_t stride = 0;
  int32_t bpp = 0;
  int32_t width = 0, height = 0;
  const RGBQUAD* palette = nullptr;
};

// Runs a blitter over `area` (inside the stage and the source) for a source
// whose pixel (ox, oy) lies at stage (left, top).
void Run(BltFn fn, const StageView& v, const SprtRect& area, const Source& src, int32_t left, int32_t top, int32_t ox,
         int32_t oy, const uint8_t* mask, int32_t maskStride, int32_t mx, int32_t my, BltArgs a) {
  // The area lies inside the source's placed extent, so these are in range.
  const int64_t sx = int64_t{area.left} - left + ox, sy = int64_t{area.top} - top + oy;
  // The arguments arrive by value with key, alpha and threshold set by the caller; the geometry is
  // filled in here.
  a.dst = StageAt(v, area.left, area.top);
  a.dstStride = v.stride;
  // With left 10, ox 4 and area.left 12, sx is 6: two columns were clipped off and the source
  // window starts at column 4. The division gives whole bytes because callers admit only 8 and 24
  // bits.
  a.src = src.bits + static_cast<ptrdiff_t>(sy) * src.stride + static_cast<ptrdiff_t>(sx) * (src.bpp / 8);
  a.srcStride = src.stride;
  a.palette = src.palette;
  if (mask) {
    // The mask has one byte per pixel and its own origin (mx, my), separate from the source
    // origin.
    a.mask = mask + static_cast<ptrdiff_t>(int64_t{area.top} - top + my) * maskStride +
             static_cast<ptrdiff_t>(int64_t{area.left} - left + mx);
    a.maskStride = maskStride;
  }
  // The parity comes from stage coordinates, so a checkerboard keeps the same pixels when the same
  // sprite is redrawn through a different clip.
  a.parity = (area.left + area.top) & 1;
  a.width = area.right - area.left;
  a.height = area.bottom - area.top;
  detail::CountDraw();
  fn(a);
}

}  // namespace

// The depth chooses the table and the draw mode chooses the entry; a null entry draws nothing.
void SprtDrawBox(Stage* stage, SprtRect* clip, SprtNode* node) {
  StageView v;
  if (!stage || !clip || !node || !ViewOf(stage, v)) return;
  SprtRect area = SprtRectIntersect(SprtRectIntersect(node->rect, *clip), StageRect(stage));
  if (SprtRectEmpty(area)) return;
  uint32_t mode = SprtAttrDrawMode(node->attr);
  BltFn fn = nullptr;
  if (v.bpp == 8) {
    // The mode is used as an index unchecked, so it must stay within 0..7. Modes 2 to 6, which
    // blend at 24 bits, all become a checkerboard of the box colour here.
    static constexpr BltFn k8[8] = {BltBoxFill8, BltBoxXor8,  BltBoxMesh8, BltBoxMesh8,
                                    BltBoxMesh8, BltBoxMesh8, BltBoxMesh8, nullptr};
    fn = k8[mode];
  } else {
    static constexpr BltFn k24[8] = {BltBoxFill24, BltBoxXor24,    BltBoxHalf24, BltBoxAdd24,
                                     BltBoxSub24,  BltBoxScreen24, BltBoxMul24,  nullptr};
    fn = k24[mode];
  }
  if (!fn) return;
  BltArgs a;
  a.dst = StageAt(v, area.left, area.top);
  a.dstStride = v.stride;
  a.colour = node->box.colour;
  a.parity = (area.left + area.top) & 1;
  a.width = area.right - area.left;
  a.height = area.bottom - area.top;
  detail::CountDraw();
  fn(a);
}

// The three storage kinds are first reduced to one Source plus key, alpha, handle and locked
// pointer; from there on they are drawn by the same code.
void SprtDrawBitmap(Stage* stage, SprtRect* clip, SprtNode* node) {
  StageView v;
  if (!stage || !clip || !node || !ViewOf(stage, v)) return;
  Source src;
  uint32_t key = 0;
  uint8_t alpha = 255;
  plat::MemHandle handle = 0;
  uint8_t* locked = nullptr;
  switch (node->type) {
    case SPRT_TYPE_BITMAP: {
      const SprtOwnFields& f = node->own;
      src = {nullptr, static_cast<int32_t>(f.stride), f.bpp, f.srcWidth, f.srcHeight, f.palette};
      key = f.key;
      alpha = f.alpha;
      handle = f.pixels;
      locked = f.locked;
      break;
    }
    case SPRT_TYPE_DIB: {
      // This kind has no handle: its bits are used directly, and BlockAccess neither locks nor
      // unlocks them. Null bits end the draw at the data() test.
      const SprtDibFields& f = node->dib;
      src = {nullptr, static_cast<int32_t>(f.stride), f.bpp, f.srcWidth, f.srcHeight, f.palette};
      key = f.key;
      alpha = f.alpha;
      locked = f.bits;
      break;
    }
    case SPRT_TYPE_BITMAP_REF: {
      const Bitmap* b = node->ref.bitmap;
      if (!b) return;
      src = {nullptr, static_cast<int32_t>(b->stride), b->header.biBitCount, b->width, b->height, b->palette};
      key = node->ref.key;
      alpha = node->ref.alpha;
      handle = b->pixels;
      locked = b->locked;
      break;
    }
    default:
      return;
  }
  if (src.bpp != 8 && src.bpp != 24) return;
  uint32_t mode = SprtAttrDrawMode(node->attr);
  bool keyed = (node->attr & SPRT_ATTR_KEY) != 0;
  BltFn fn = nullptr;
  // A 24-bit source has no blitter for an 8-bit stage, so that pair draws nothing.
  if (v.bpp == 8)
    fn = src.bpp == 8 ? Pick8(mode, keyed, false) : nullptr;
  else
    fn = PickPlain24(src.bpp == 8 ? kFamilyPal : kFamily24, mode, keyed, alpha);
  if (!fn) return;
  const SprtRect& r = node->rect;
  SprtRect area = SprtRectIntersect(SprtRectIntersect(r, *clip), StageRect(stage));
  // Nothing is scaled: a node rectangle larger than the picture is cut to the picture, which keeps
  // Run from reading past its rows.
  area = SprtRectIntersect(area, Placed(r.left, r.top, 0, 0, src.width, src.height));
  if (SprtRectEmpty(area)) return;
  // Locking comes after the blitter and area tests, so a sprite that draws nothing never locks its
  // pixels.
  BlockAccess px(handle, locked);
  if (!px.data()) return;
  src.bits = px.data();
  BltArgs a;
  a.key = key;
  a.alpha = alpha;
  Run(fn, v, area, src, r.left, r.top, 0, 0, nullptr, 0, 0, 0, a);
}

void SprtDrawMasked(Stage* stage, SprtRect* clip, SprtNode* node) {
  StageView v;
  if (!stage || !clip || !node || node->type != SPRT_TYPE_MASKED || !ViewOf(stage, v)) return;
  const SprtMaskedFields& f = node->masked;
  const Bitmap* b = f.bitmap;
  if (!b) return;
  int32_t sbpp = b->header.biBitCount;
  if (sbpp != 8 && sbpp != 24) return;
  // A mask plane without bytes counts as no mask, and the sprite is then drawn by the unmasked
  // choices below.
  const MaskPlane* m = f.mask && f.mask->bytes ? f.mask : nullptr;
  uint32_t mode = SprtAttrDrawMode(node->attr);
  bool keyed = (node->attr & SPRT_ATTR_KEY) != 0;
  bool threshold = (node->attr & SPRT_ATTR_MASK_THRESHOLD) != 0;
  uint8_t alpha = f.alpha;
  bool useMask = false;
  BltFn fn = nullptr;
  if (v.bpp == 8) {
    if (sbpp != 8) return;
    if (m) {
      fn = threshold ? Blt8to8MaskThreshold : BltMask8;
      useMask = true;
    } else {
      fn = Pick8(mode, keyed, true);
    }
  } else {
    const Family& fam = sbpp == 8 ? kFamilyPal : kFamily24;
    bool part = alpha < 255;
    // These modes ignore the mask. useMask stays false, so the mask's extent does not cut the area
    // either.
    if (mode == SPRT_DRAW_HALF || mode == SPRT_DRAW_ADD || mode == SPRT_DRAW_SUB) {
      fn = PickPlain24(fam, mode, keyed, alpha);
    } else if (alpha == 0) {
      return;
    } else if (mode == SPRT_DRAW_BLEND) {
      // Blend mode does not look at the key bit; only the mask, the alpha and the blend kind
      // choose the blitter.
      useMask = m != nullptr;
      if (f.blendMode == SPRT_BLEND_DODGE)
        fn = m ? (part ? fam.maskDodgeAlpha : fam.maskDodge) : (part ? fam.dodgeAlpha : fam.dodge);
      else
        fn = m ? (part ? fam.maskAlpha : fam.mask) : (part ? fam.alpha : fam.copy);
    } else if (m) {
      useMask = true;
      // Partial alpha takes precedence over the threshold bit: a thresholded sprite with alpha
      // below 255 is drawn with the soft mask.
      fn = part ? fam.maskAlpha : (threshold ? fam.maskThreshold : fam.mask);
    } else {
      fn = keyed ? (part ? fam.keyAlpha : fam.key) : (part ? fam.alpha : fam.copy);
    }
  }
  if (!fn) return;
  const SprtRect& r = node->rect;
  // The size comes from drawW and drawH, and only the corner is taken from the node rectangle.
  SprtRect drawn = DrawnArea(r, f.drawW, f.drawH);
  SprtRect area = SprtRectIntersect(SprtRectIntersect(drawn, *clip), StageRect(stage));
  // Never outside the bitmap or the mask, whatever the windows say.
  area = SprtRectIntersect(area, Placed(r.left, r.top, f.srcX, f.srcY, b->width, b->height));
  if (useMask) area = SprtRectIntersect(area, Placed(r.left, r.top, f.maskX, f.maskY, m->width, m->height));
  if (SprtRectEmpty(area)) return;
  BlockAccess px(b->pixels, b->locked);
  if (!px.data()) return;
  Source src{px.data(), static_cast<int32_t>(b->stride), sbpp, b->width, b->height, b->palette};
  BltArgs a;
  a.key = f.key;
  a.alpha = alpha;
  // The test is strictly greater, so mask bytes 128 to 255 draw and 0 to 127 do not.
  a.threshold = 127;
  if (useMask) {
    // The mask is locked second and released first. If it cannot be locked nothing is drawn, and
    // px still releases the picture.
    BlockAccess mk(m->bytes, m->locked);
    if (!mk.data()) return;
    Run(fn, v, area, src, r.left, r.top, f.srcX, f.srcY, mk.data(), static_cast<int32_t>(m->stride), f.maskX, f.maskY,
        a);
    return;
  }
  Run(fn, v, area, src, r.left, r.top, f.srcX, f.srcY, nullptr, 0, 0, 0, a);
}

// Recolours the stage under the rectangle: each pixel's luminance selects the table entry that
// replaces it.
void SprtDrawColorMap(Stage* stage, SprtRect* clip, SprtNode* node) {
  StageView v;
  if (!stage || !clip || !node || !ViewOf(stage, v) || v.bpp != 24) return;
  SprtRect area = SprtRectIntersect(SprtRectIntersect(node->rect, *clip), StageRect(stage));
  if (SprtRectEmpty(area)) return;
  detail::CountDraw();
  const auto& t = node->cmap.table;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    uint8_t* d = StageAt(v, area.left, y);
    for (int32_t x = area.left; x < area.right; ++x, d += 3) {
      // The weights add up to 255, so the index is at most 255 * 255 >> 8 = 254. Pure green gives
      // 150 * 255 >> 8 = 149. The entry is chosen before d is overwritten.
      const uint8_t* e = t[Luma(d[0], d[1], d[2])];
      d[0] = e[0];
      d[1] = e[1];
      d[2] = e[2];
    }
  }
}

// Paints one colour with the mask byte as its strength at each pixel. The area is cut to the
// placed mask, as there is no source picture.
void SprtDrawMaskColor(Stage* stage, SprtRect* clip, SprtNode* node) {
  StageView v;
  if (!stage || !clip || !node || node->type != SPRT_TYPE_MASKCOLOR || !ViewOf(stage, v) || v.bpp != 24) return;
  const SprtMaskColorFields& f = node->mcolor;
  const MaskPlane* m = f.mask;
  if (!m || !m->bytes) return;
  const SprtRect& r = node->rect;
  SprtRect drawn = DrawnArea(r, f.drawW, f.drawH);
  SprtRect area = SprtRectIntersect(SprtRectIntersect(drawn, *clip), StageRect(stage));
  area = SprtRectIntersect(area, Placed(r.left, r.top, f.maskX, f.maskY, m->width, m->height));
  if (SprtRectEmpty(area)) return;
  BlockAccess mk(m->bytes, m->locked);
  if (!mk.data()) return;
  BltArgs a;
  a.dst = StageAt(v, area.left, area.top);
  a.dstStride = v.stride;
  a.mask = mk.data() + static_cast<ptrdiff_t>(int64_t{area.top} - r.top + f.maskY) * m->stride +
           static_cast<ptrdiff_t>(int64_t{area.left} - r.left + f.maskX);
  a.maskStride = static_cast<int32_t>(m->stride);
  a.colour = f.colour;
  a.width = area.right - area.left;
  a.height = area.bottom - area.top;
  detail::CountDraw();
  BltColorThroughMask24(a);
}

// Works in two passes: the stage area under the clip is copied into the snapshot, then pixels are
// fetched back from the snapshot through the map. Reading from the stage itself would pick up
// pixels this same loop had already moved. The early returns leave the clip as it was.
void SprtDrawTransform(Stage* stage, SprtRect* clip, SprtNode* node) {
  StageView v;
  if (!stage || !clip || !node || node->type != SPRT_TYPE_TRANSFORM || !ViewOf(stage, v)) return;
  const SprtTransformFields& f = node->trf;
  const TransformMap* map = f.map;
  if (!map || !map->locked || !f.snapshot) return;
  // The snapshot was taken of this stage; a stage of another size is left alone.
  if (f.width != stage->width || f.height != stage->height || f.imageSize != stage->picture.imageSize) return;
  SprtRect whole = StageRect(stage);
  // Only this part of the snapshot is refreshed; the rest keeps what it held before the call.
  SprtRect area = SprtRectIntersect(SprtRectIntersect(*clip, whole), node->rect);
  BlockAccess snap(f.snapshot, nullptr);
  uint8_t* s = snap.data();
  if (!s) return;
  detail::CountDraw();
  size_t rowBytes = static_cast<size_t>(area.right - area.left) * v.bytes;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    // One offset serves both blocks, which relies on the snapshot having the stage's row layout.
    size_t off = static_cast<size_t>(y) * v.stride + static_cast<size_t>(area.left) * v.bytes;
    std::memcpy(s + off, v.bits + off, rowBytes);
  }
  // The clip is left out on purpose of the area: a pixel outside it may fetch from a place inside
  // it that has just changed. The map is indexed by stage coordinates, so its extent starts at (0,
  // 0).
  SprtRect all = SprtRectIntersect(SprtRectIntersect(node->rect, whole), {0, 0, map->width, map->height});
  for (int32_t y = all.top; y < all.bottom; ++y) {
    const uint8_t* e = map->locked + static_cast<size_t>(y) * map->stride + static_cast<size_t>(all.left) * 4;
    uint8_t* d = StageAt(v, all.left, y);
    for (int32_t x = all.left; x < all.right; ++x, e += 4, d += v.bytes) {
      // An entry is two little-endian 16-bit numbers, column then row: bytes 0x2C 0x01 0x0A 0x00
      // mean column 300, row 10.
      uint32_t sx = e[0] | (e[1] << 8), sy = e[2] | (e[3] << 8);
      // Entries that keep the pixel, and entries outside the stage.
      if (sx >= static_cast<uint32_t>(stage->width) || sy >= static_cast<uint32_t>(stage->height)) continue;
      std::memcpy(d, s + static_cast<size_t>(sy) * v.stride + static_cast<size_t>(sx) * v.bytes,
                  static_cast<size_t>(v.bytes));
    }
  }
  *clip = whole;
}

}  // namespace gfx
