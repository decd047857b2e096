// The sprite types: constructors, setters, getters and groups.
#include <algorithm>
#include <cstring>

#include "gfx/blit.h"
#include "gfx/mask.h"
#include "gfx/sprite_internal.h"
#include "gfx/transform.h"

namespace gfx {

using detail::KeyForDepth;
using detail::StageGuard;

namespace {

// Callers test this before setting the node's type, so a bitmap of 1, 16 or 32 bits leaves a node
// of type 0 instead of a sprite with an unhandled depth.
bool DepthUsable(uint32_t d) { return d == 4 || d == 8 || d == 24; }

// Marks the node as free first, so a constructor that bails out after this call leaves type 0
// behind. Nothing the node owned is released here: a node being reused must go through
// SprtFreeNode first, while its type still tells what it holds. The next and prev links keep their
// values.
void Begin(SprtNode* node, uint32_t attr) {
  node->type = SPRT_TYPE_NONE;
  node->attr = attr;
  node->parent = nullptr;
}

void FillColorMap(SprtNode* node, const RGBQUAD* table) {
  for (int i = 0; i < 256; ++i) {
    uint8_t* e = node->cmap.table[i];
    if (table) {
      e[0] = table[i].rgbBlue;
      e[1] = table[i].rgbGreen;
      e[2] = table[i].rgbRed;
    } else {
      // Without a table entry i becomes (i, i, i), so entry 128 is the mid gray 128, 128, 128.
      e[0] = e[1] = e[2] = static_cast<uint8_t>(i);
    }
    e[3] = 0;
  }
}

// Types 2 to 5 share key, alpha and blendMode at the start of their fields.
struct PixelFields {
  uint32_t* key;
  uint8_t* alpha;
  uint8_t* blendMode;
};
// On false, f is left unassigned, so callers must return before touching it.
bool PixelFieldsOf(SprtNode* n, PixelFields& f) {
  switch (n->type) {
    case SPRT_TYPE_BITMAP:
      f = {&n->own.key, &n->own.alpha, &n->own.blendMode};
      return true;
    case SPRT_TYPE_DIB:
      f = {&n->dib.key, &n->dib.alpha, &n->dib.blendMode};
      return true;
    case SPRT_TYPE_BITMAP_REF:
      f = {&n->ref.key, &n->ref.alpha, &n->ref.blendMode};
      return true;
    case SPRT_TYPE_MASKED:
      f = {&n->masked.key, &n->masked.alpha, &n->masked.blendMode};
      return true;
    default:
      return false;
  }
}

// A drawn size: min(a, b) and not below 0, whatever the window offsets.
int32_t DimOf(int64_t a, int64_t b) { return detail::SatI32(std::max<int64_t>(std::min(a, b), 0)); }

}  // namespace

// ---- constructors -----------------------------------------------------

SprtNode* SprtInitBox(SprtNode* node, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t depth) {
  if (!node) return nullptr;
  Begin(node, attr);
  if (!DepthUsable(depth)) return nullptr;
  node->rect = detail::RectAt(x, y, w, h);
  node->box.depth = depth;
  // The full colour stays in attr while the box gets only what its depth can hold: 0x00123456 at
  // depth 8 becomes index 0x56.
  node->box.colour = KeyForDepth(attr, depth);
  node->type = SPRT_TYPE_BOX;
  return node;
}

// The node takes over the bitmap's memory handle instead of copying pixels. The checks come before
// the hand-over, so a refused bitmap keeps its block.
SprtNode* SprtInitBitmapOwn(SprtNode* node, uint32_t attr, int32_t x, int32_t y, Bitmap* bmp) {
  if (!node) return nullptr;
  Begin(node, attr);
  if (!bmp) return nullptr;
  uint32_t depth = detail::BmpDepth(bmp);
  if (!DepthUsable(depth)) return nullptr;
  SprtOwnFields& f = node->own;
  // Clears the whole palette too, so entries past the bitmap's used colours read as zero after the
  // shorter copy below.
  f = SprtOwnFields{};
  node->rect = detail::RectAt(x, y, bmp->width, bmp->height);
  f.bpp = static_cast<uint8_t>(depth);
  f.bytesPerPixel = bmp->bytesPerPixel;
  f.stride = bmp->stride;
  f.imageSize = bmp->imageSize;
  f.pixels = bmp->pixels;
  f.locked = bmp->locked;
  // The record's count may exceed the array; the cap keeps the copy inside the 256 entries.
  f.colours = std::min<uint32_t>(bmp->coloursUsed, 256);
  std::copy(bmp->palette, bmp->palette + f.colours, f.palette);
  f.alpha = 255;
  f.blendMode = 0;
  f.key = KeyForDepth(attr, depth);
  f.srcWidth = bmp->width;
  f.srcHeight = bmp->height;
  // The block is the sprite's now; the record forgets it so that a release
  // of the record cannot free the sprite's pixels.
  bmp->pixels = 0;
  bmp->locked = nullptr;
  node->type = SPRT_TYPE_BITMAP;
  return node;
}

// Takes the format, header, palette and size from the bitmap but not its pixels: the section is a
// separate block that starts zeroed. The bitmap is left unchanged and keeps its own memory.
SprtNode* SprtInitDib(plat::Hwnd, SprtNode* node, uint32_t attr, int32_t x, int32_t y, const Bitmap* bmp) {
  if (!node) return nullptr;
  Begin(node, attr);
  if (!bmp) return nullptr;
  uint32_t depth = detail::BmpDepth(bmp);
  if (!DepthUsable(depth)) return nullptr;
  SprtDibFields& f = node->dib;
  f = SprtDibFields{};
  plat::MemHandle section = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, bmp->imageSize);
  if (!section) return nullptr;
  // The section stays locked after a successful return, because the node stores the resulting
  // pointer in bits. The failure path has to free the block itself, since the node does not hold
  // the handle yet.
  auto* bits = static_cast<uint8_t*>(plat::MemLock(section));
  if (!bits) {
    plat::MemFree(section);
    return nullptr;
  }
  node->rect = detail::RectAt(x, y, bmp->width, bmp->height);
  f.bpp = static_cast<uint8_t>(depth);
  f.bytesPerPixel = bmp->bytesPerPixel;
  f.stride = bmp->stride;
  f.imageSize = bmp->imageSize;
  f.section = section;
  f.bits = bits;
  f.colours = std::min<uint32_t>(bmp->coloursUsed, 256);
  std::copy(bmp->palette, bmp->palette + 256, f.palette);
  f.info = bmp->header;
  f.alpha = 255;
  f.key = KeyForDepth(attr, depth);
  f.srcWidth = bmp->width;
  f.srcHeight = bmp->height;
  node->type = SPRT_TYPE_DIB;
  return node;
}

SprtNode* SprtInitBitmapRef(SprtNode* node, uint32_t attr, int32_t x, int32_t y, Bitmap* bmp) {
  if (!node) return nullptr;
  Begin(node, attr);
  // A reference may be made without a bitmap. The key is then kept at 24 bits and the rectangle is
  // all zero, so x and y are not remembered.
  uint32_t depth = bmp ? detail::BmpDepth(bmp) : 24;
  if (!DepthUsable(depth)) return nullptr;
  node->ref = SprtRefFields{};
  node->ref.bitmap = bmp;
  node->ref.alpha = 255;
  node->ref.key = KeyForDepth(attr, depth);
  node->rect = bmp ? detail::RectAt(x, y, bmp->width, bmp->height) : SprtRect{};
  node->type = SPRT_TYPE_BITMAP_REF;
  return node;
}

// Keeps pointers to the bitmap and the mask without copying either, so both must outlive the
// node's use of them. The rectangle keeps the requested size, while drawW and drawH are the part
// that source and mask can supply.
SprtNode* SprtInitMasked(SprtNode* node, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, Bitmap* bmp,
                         int32_t sx, int32_t sy, MaskPlane* mask, int32_t mx, int32_t my) {
  if (!node) return nullptr;
  Begin(node, attr);
  SprtMaskedFields& f = node->masked;
  f = SprtMaskedFields{};
  f.alpha = 255;
  f.blendMode = 0;
  f.bitmap = bmp;
  if (bmp) {
    node->rect = detail::RectAt(x, y, w, h);
    f.srcX = sx;
    f.srcY = sy;
    // Limited first by the bitmap, then by the mask. With w = 100, a bitmap 80 wide and sx = 10
    // this gives 70; a mask 60 wide with mx = 5 then reduces it to 55.
    f.drawW = DimOf(w, int64_t{bmp->width} - sx);
    f.drawH = DimOf(h, int64_t{bmp->height} - sy);
  } else {
    node->rect = {};
  }
  f.mask = mask;
  if (mask) {
    f.maskX = mx;
    f.maskY = my;
    // A mask record with no bytes does not limit the size, so the bitmap's limit stands.
    if (mask->bytes) {
      f.drawW = DimOf(f.drawW, int64_t{mask->width} - mx);
      f.drawH = DimOf(f.drawH, int64_t{mask->height} - my);
    }
  }
  // Without a bitmap the depth counts as 0, for which KeyForDepth keeps all 24 colour bits.
  f.key = KeyForDepth(attr, detail::BmpDepth(bmp));
  node->type = SPRT_TYPE_MASKED;
  return node;
}

SprtNode* SprtInitColorMap(SprtNode* node, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h,
                           const RGBQUAD* table) {
  if (!node) return nullptr;
  Begin(node, attr);
  node->rect = detail::RectAt(x, y, w, h);
  FillColorMap(node, table);
  node->type = SPRT_TYPE_COLORMAP;
  return node;
}

SprtNode* SprtInitMaskColor(SprtNode* node, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, MaskPlane* mask,
                            int32_t mx, int32_t my) {
  if (!node) return nullptr;
  Begin(node, attr);
  SprtMaskColorFields& f = node->mcolor;
  f = SprtMaskColorFields{};
  f.colour = attr & SPRT_ATTR_COLOR_MASK;
  f.alpha = 255;
  f.mask = mask;
  if (mask) {
    node->rect = detail::RectAt(x, y, w, h);
    f.maskX = mx;
    f.maskY = my;
    // Without mask bytes drawW and drawH stay 0 from the reset above, unlike a masked bitmap,
    // which still has its bitmap to set the size.
    if (mask->bytes) {
      f.drawW = DimOf(w, int64_t{mask->width} - mx);
      f.drawH = DimOf(h, int64_t{mask->height} - my);
    }
  } else {
    node->rect = {};
  }
  node->type = SPRT_TYPE_MASKCOLOR;
  return node;
}

// Copies the stage picture as it is now into a block the node holds; later changes to the stage do
// not reach this snapshot. The map must match the stage's size exactly, and only its pointer is
// kept.
SprtNode* SprtInitTransform(SprtNode* node, uint32_t attr, Stage* stage, TransformMap* map) {
  if (!node) return nullptr;
  if (!stage || !map || map->width != stage->width || map->height != stage->height || !stage->picture.locked) {
    // Failure resets the node through SprtInitNode, which clears next and prev as well. The other
    // constructors leave the links alone, so do not call this one on a node that is still in a
    // list.
    SprtInitNode(node);
    return nullptr;
  }
  // Held while copying, so that the snapshot does not mix two states of the picture.
  StageGuard g(stage);
  plat::MemHandle snap = plat::MemAlloc(plat::MEM_MOVEABLE, stage->picture.imageSize);
  void* p = snap ? plat::MemLock(snap) : nullptr;
  if (!p) {
    if (snap) plat::MemFree(snap);
    SprtInitNode(node);
    return nullptr;
  }
  std::memcpy(p, stage->picture.locked, stage->picture.imageSize);
  plat::MemUnlock(snap);
  Begin(node, attr);
  node->rect = {0, 0, stage->width, stage->height};
  node->trf = SprtTransformFields{};
  node->trf.width = stage->width;
  node->trf.height = stage->height;
  node->trf.stride = stage->picture.stride;
  node->trf.imageSize = stage->picture.imageSize;
  node->trf.snapshot = snap;
  node->trf.map = map;
  node->type = SPRT_TYPE_TRANSFORM;
  return node;
}

SprtNode* SprtInitGroup(SprtNode* node, uint32_t attr, int32_t layers, SprtLayerHead* heads) {
  if (!node) return nullptr;
  Begin(node, attr);
  if (layers < 1 || !heads) return nullptr;
  // The caller's array is used in place and must live as long as the group. Chaining the heads
  // afresh also drops any members linked between them before.
  SprtLayersInit(heads, layers);
  // Stored as the highest index: 3 heads give 2, and a single-layer group has 0, which
  // SprtGroupAdd treats separately.
  node->group.layerMax = layers - 1;
  node->group.layers = heads;
  node->rect = {};
  node->type = SPRT_TYPE_GROUP;
  return node;
}

// ---- setters -----------------------------------------------------------

namespace {

// Redraw of a setter that leaves a hidden node alone.
void RedrawShown(int redraw, SprtNode* node, Stage* stage, SprtNode* list) {
  if (SprtIsVisible(node)) detail::Redraw(redraw, node, node->rect, true, stage, list);
}

}  // namespace

// Replaces the whole word, hidden bit included, and redraws even if the node is now hidden. The
// key or colour held in the type's own fields is not derived again; SprtSetColorKey,
// SprtSetBoxColor and SprtSetMaskColor do that.
SprtNode* SprtSetAttr(int redraw, SprtNode* node, uint32_t attr, Stage* stage, SprtNode* list) {
  if (!node) return nullptr;
  StageGuard g(stage);
  node->attr = attr;
  detail::Redraw(redraw, node, node->rect, true, stage, list);
  return node;
}

SprtNode* SprtSetAttrFlags(int redraw, SprtNode* node, uint32_t attr, Stage* stage, SprtNode* list) {
  if (!node) return nullptr;
  StageGuard g(stage);
  // Colour comes from the node, flags from the argument: 0x00112233 with 0x81FFFFFF gives
  // 0x81112233.
  node->attr = (node->attr & SPRT_ATTR_COLOR_MASK) | (attr & ~SPRT_ATTR_COLOR_MASK);
  detail::Redraw(redraw, node, node->rect, true, stage, list);
  return node;
}

SprtNode* SprtSetDrawMode(int redraw, SprtNode* node, uint32_t attr, Stage* stage, SprtNode* list) {
  if (!node) return nullptr;
  // Bits 24 to 30: the draw mode together with the key and mask threshold flags, so callers must
  // pass those flags again to keep them. The hidden bit and the colour survive: 0x80123456 with
  // 0x50000000 gives 0xD0123456.
  constexpr uint32_t kBits = 0x7F000000u;
  StageGuard g(stage);
  node->attr = (node->attr & ~kBits) | (attr & kBits);
  RedrawShown(redraw, node, stage, list);
  return node;
}

// Writes the colour twice: in full to attr, which the getters read, and cut to the pixel depth in
// the type's own field. Types without a case below change only in attr; a box gets its drawn
// colour from SprtSetBoxColor.
SprtNode* SprtSetColorKey(int redraw, SprtNode* node, Rgb colour, Stage* stage, SprtNode* list) {
  if (!node) return nullptr;
  StageGuard g(stage);
  uint32_t c = colour.value & SPRT_ATTR_COLOR_MASK;
  node->attr = (node->attr & ~SPRT_ATTR_COLOR_MASK) | c;
  switch (node->type) {
    case SPRT_TYPE_BITMAP:
      node->own.key = KeyForDepth(c, node->own.bpp);
      break;
    case SPRT_TYPE_DIB:
      node->dib.key = KeyForDepth(c, node->dib.bpp);
      break;
    case SPRT_TYPE_BITMAP_REF:
      node->ref.key = KeyForDepth(c, detail::BmpDepth(node->ref.bitmap));
      break;
    case SPRT_TYPE_MASKED:
      node->masked.key = KeyForDepth(c, detail::BmpDepth(node->masked.bitmap));
      break;
    case SPRT_TYPE_MASKCOLOR:
      node->mcolor.colour = c;
      break;
    default:
      break;
  }
  detail::Redraw(redraw, node, node->rect, true, stage, list);
  return node;
}

SprtNode* SprtSetBoxColor(int redraw, SprtNode* node, Rgb colour, Stage* stage, SprtNode* list) {
  if (!node || node->type != SPRT_TYPE_BOX) return nullptr;
  StageGuard g(stage);
  uint32_t c = colour.value & SPRT_ATTR_COLOR_MASK;
  node->attr = (node->attr & ~SPRT_ATTR_COLOR_MASK) | c;
  if (!DepthUsable(node->box.depth)) return nullptr;
  node->box.colour = KeyForDepth(c, node->box.depth);
  RedrawShown(redraw, node, stage, list);
  return node;
}

SprtNode* SprtSetMaskColor(int redraw, SprtNode* node, Rgb colour, Stage* stage, SprtNode* list) {
  if (!node || node->type != SPRT_TYPE_MASKCOLOR) return nullptr;
  StageGuard g(stage);
  uint32_t c = colour.value & SPRT_ATTR_COLOR_MASK;
  node->attr = (node->attr & ~SPRT_ATTR_COLOR_MASK) | c;
  node->mcolor.colour = c;
  RedrawShown(redraw, node, stage, list);
  return node;
}

// An unchanged value returns early and costs no redraw. Old values lie in 0 to 255, so -1 is
// unambiguous as the refusal.
int32_t SprtSetAlpha(int redraw, SprtNode* node, uint8_t alpha, Stage* stage, SprtNode* list) {
  if (!node) return -1;
  StageGuard g(stage);
  PixelFields f;
  if (!PixelFieldsOf(node, f)) return -1;
  int32_t old = *f.alpha;
  if (old == alpha) return old;
  *f.alpha = alpha;
  RedrawShown(redraw, node, stage, list);
  return old;
}

int32_t SprtSetBlendMode(int redraw, SprtNode* node, uint8_t mode, Stage* stage, SprtNode* list) {
  if (!node) return -1;
  StageGuard g(stage);
  PixelFields f;
  // The draw mode must already be SPRT_DRAW_BLEND, so call SprtSetDrawMode first. Mode 17 is the
  // highest accepted.
  if (!PixelFieldsOf(node, f) || SprtAttrDrawMode(node->attr) != SPRT_DRAW_BLEND || mode >= SPRT_BLEND_COUNT) return -1;
  int32_t old = *f.blendMode;
  if (old == mode) return old;
  *f.blendMode = mode;
  RedrawShown(redraw, node, stage, list);
  return old;
}

SprtNode* SprtSetColorMap(int redraw, SprtNode* node, const RGBQUAD* table, Stage* stage, SprtNode* list) {
  if (!node || node->type != SPRT_TYPE_COLORMAP) return nullptr;
  StageGuard g(stage);
  FillColorMap(node, table);
  RedrawShown(redraw, node, stage, list);
  return node;
}

SprtNode* SprtSetRect(int redraw, SprtNode* node, int32_t x, int32_t y, int32_t w, int32_t h, Stage* stage,
                      SprtNode* list) {
  if (!node) return nullptr;
  StageGuard g(stage);
  SprtRect old = node->rect;
  node->rect = detail::RectAt(x, y, w, h);
  // Moving or shrinking uncovers what lies beneath, so the union of the old and new rectangles is
  // composed from the list head. Starting at the node would leave its old image in the uncovered
  // part.
  if (SprtIsVisible(node)) detail::RedrawFromHead(redraw, SprtRectUnion(old, node->rect), stage, list);
  return node;
}

SprtNode* SprtSetRectAlt(int redraw, SprtNode* node, int32_t x, int32_t y, int32_t w, int32_t h, Stage* stage,
                         SprtNode* list) {
  return SprtSetRect(redraw, node, x, y, w, h, stage, list);
}

// Moves the source windows and works out the drawn size again from the node's current rectangle.
// Unlike the constructor, it pulls the origins back inside the bitmap and the mask.
SprtNode* SprtSetMaskedSource(int redraw, SprtNode* node, int32_t sx, int32_t sy, int32_t mx, int32_t my, Stage* stage,
                              SprtNode* list) {
  if (!node || node->type != SPRT_TYPE_MASKED) return nullptr;
  StageGuard g(stage);
  SprtMaskedFields& f = node->masked;
  const int64_t w = detail::RectW(node->rect), h = detail::RectH(node->rect);
  // Slides the window back so that it ends at the edge: origin 90, size 20 and extent 100 give 80.
  // A window larger than the extent would get a negative origin and starts at 0 instead; DimOf
  // then cuts the drawn size to the extent.
  auto clampOrigin = [](int64_t v, int64_t size, int64_t extent) {
    if (v + size > extent) v = extent - size;
    return detail::SatI32(v < 0 ? 0 : v);
  };
  if (f.bitmap) {
    sx = clampOrigin(sx, w, f.bitmap->width);
    sy = clampOrigin(sy, h, f.bitmap->height);
    f.srcX = sx;
    f.srcY = sy;
    f.drawW = DimOf(int64_t{f.bitmap->width} - sx, w);
    f.drawH = DimOf(int64_t{f.bitmap->height} - sy, h);
  } else {
    // w and h were read before this reset, so the mask origin below is still clamped with the
    // former size. The drawn size stays 0, as the mask can only reduce it.
    node->rect = {};
    f.srcX = f.srcY = f.drawW = f.drawH = 0;
  }
  if (f.mask) {
    mx = clampOrigin(mx, w, f.mask->width);
    my = clampOrigin(my, h, f.mask->height);
    f.maskX = mx;
    f.maskY = my;
    if (f.mask->bytes) {
      f.drawW = DimOf(f.drawW, int64_t{f.mask->width} - mx);
      f.drawH = DimOf(f.drawH, int64_t{f.mask->height} - my);
    }
  } else {
    f.maskX = f.maskY = 0;
  }
  RedrawShown(redraw, node, stage, list);
  return node;
}

// Hands over the referenced bitmap and mask themselves, not copies, so other sprites that share
// these records are affected too but are not redrawn here. The source and mask origins stay as
// they are.
SprtNode* SprtMirrorMasked(int redraw, SprtNode* node, Stage* stage, SprtNode* list) {
  if (!node || node->type != SPRT_TYPE_MASKED) return nullptr;
  StageGuard g(stage);
  if (node->masked.bitmap) BmpMirror(node->masked.bitmap);
  if (node->masked.mask) MaskMirror(node->masked.mask);
  RedrawShown(redraw, node, stage, list);
  return node;
}

SprtNode* SprtSetBitmapRef(int redraw, SprtNode* node, Bitmap* bmp, Stage* stage, SprtNode* list) {
  if (!node || node->type != SPRT_TYPE_BITMAP_REF) return nullptr;
  StageGuard g(stage);
  SprtRect old = node->rect;
  node->ref.bitmap = bmp;
  if (bmp) {
    node->rect = detail::RectAt(node->rect.left, node->rect.top, bmp->width, bmp->height);
  } else {
    // Collapses to an empty rectangle at the same corner, so a bitmap set later appears at the old
    // position.
    node->rect.right = node->rect.left;
    node->rect.bottom = node->rect.top;
  }
  // Derived from attr and not from the previous key, which may have lost bits. With colour
  // 0x123456 an 8-bit bitmap gets key 0x56, and a later 24-bit one gets 0x123456 again.
  node->ref.key = KeyForDepth(node->attr, bmp ? detail::BmpDepth(bmp) : 24);
  if (SprtIsVisible(node)) {
    SprtRect u = SprtRectUnion(old, node->rect);
    // Equality means that the new rectangle covers the old one, so nothing beneath is uncovered
    // and composing may start at the node. From the same corner, 100x50 to 120x60 passes; 100x50
    // to 80x60 has the union 100x60 and must start from the head.
    if (u == node->rect)
      detail::Redraw(redraw, node, u, true, stage, list);
    else
      detail::RedrawFromHead(redraw, u, stage, list);
  }
  return node;
}

// Direct colour sections have no palette to set, hence the limit of 8 bits. It takes no lock and
// redraws nothing, so the caller must arrange both.
SprtNode* SprtSetDibColors(plat::Hwnd, SprtNode* node, const RGBQUAD* colours, int32_t count) {
  if (!node || node->type != SPRT_TYPE_DIB || node->dib.bpp > 8 || !colours || count < 0) return nullptr;
  int32_t n = std::min(count, 256);
  std::copy(colours, colours + n, node->dib.palette);
  // A count above 256 returns null although the first 256 entries have been written.
  return n == count ? node : nullptr;
}

// ---- getters -------------------------------------------------------------

uint32_t SprtGetAttrFlags(const SprtNode* node) { return node ? node->attr & 0xFF000000u : 0; }
// Gives the full 24 bits from attr, which may be wider than the key in use: on an 8-bit sprite set
// to 0x123456 it returns 0x123456, while the key is 0x56.
Rgb SprtGetColorKey(const SprtNode* node) { return Rgb(node ? node->attr & SPRT_ATTR_COLOR_MASK : 0); }
Rgb SprtGetBoxColor(const SprtNode* node) { return Rgb(node ? node->attr & SPRT_ATTR_COLOR_MASK : 0); }
// The bits stay in place and include the key and threshold flags, so mode 5 alone reads
// 0x50000000. The result can be passed straight to SprtSetDrawMode; use SprtAttrDrawMode for the
// plain number.
uint32_t SprtGetDrawMode(const SprtNode* node) { return node ? node->attr & 0x7F000000u : 0; }

void SprtGetColorMap(const SprtNode* node, uint8_t* out, uint32_t bytes) {
  if (!node || !out || bytes < 4 || node->type != SPRT_TYPE_COLORMAP) return;
  // Only whole entries are written: 10 bytes give 2 entries and leave the last 2 bytes untouched.
  // Beyond 1024 bytes the buffer is left as it was.
  uint32_t n = std::min<uint32_t>(bytes / 4, 256);
  for (uint32_t i = 0; i < n; ++i) {
    out[i * 4] = node->cmap.table[i][0];
    out[i * 4 + 1] = node->cmap.table[i][1];
    out[i * 4 + 2] = node->cmap.table[i][2];
    out[i * 4 + 3] = 0;
  }
}

uint8_t* SprtLockPixels(SprtNode* node) {
  if (!node || node->type != SPRT_TYPE_BITMAP) return nullptr;
  auto* p = static_cast<uint8_t*>(plat::MemLock(node->own.pixels));
  // A failed lock keeps the earlier pointer.
  if (p) node->own.locked = p;
  return p;
}

int SprtUnlockPixels(SprtNode* node) {
  if (!node || node->type != SPRT_TYPE_BITMAP || !node->own.locked) return 0;
  // A nonzero result keeps the stored pointer and returns 1; zero drops it. The return value 0
  // therefore covers both a finished unlock and a node that had no locked pointer.
  if (plat::MemUnlock(node->own.pixels)) return 1;
  node->own.locked = nullptr;
  return 0;
}

// ---- groups -----------------------------------------------------------------

int32_t SprtGroupAdd(int redraw, Stage* stage, SprtNode* list, SprtNode* group, int32_t layer, SprtNode* node) {
  if (!group || !node || group->type != SPRT_TYPE_GROUP || group->group.layerMax < 0 || !group->group.layers) return -1;
  StageGuard g(stage);
  int32_t l;
  SprtNode* linked;
  if (group->group.layerMax > 0) {
    // Inserting before head l puts the node at the end of the stretch that starts at head l - 1,
    // on top of what is already there. Index 0 is raised to 1 because nothing may precede the
    // first head. With 4 heads, layer 0 becomes 1 and layer 9 becomes 3.
    l = std::clamp(layer, 1, group->group.layerMax);
    linked = SprtInsertBefore(0, stage, list, &group->group.layers[l], node);
  } else {
    l = 0;
    // The single layer runs to the end of the group's list.
    SprtNode* head = &group->group.layers[0];
    // Linked by hand because SprtInsertAfter refuses an anchor without a successor, which is the
    // state of the head in an empty group. The node goes directly behind the head, so it lies
    // below members added earlier.
    if (SprtIsLinked(node)) {
      linked = nullptr;
    } else {
      node->prev = head;
      node->next = head->next;
      if (head->next) head->next->prev = node;
      head->next = node;
      linked = node;
    }
  }
  if (!linked) return -1;  // already in a list: linking it again would corrupt both
  // Adding can only enlarge the bounds, so a union is enough; removal needs the full walk in
  // SprtGroupUpdateBounds.
  group->rect = SprtRectUnion(group->rect, node->rect);
  node->parent = group;
  if (SprtIsVisible(node)) detail::RedrawFromHead(redraw, node->rect, stage, list);
  return l;
}

void SprtGroupRemove(int redraw, Stage* stage, SprtNode* list, SprtNode* group, SprtNode* node) {
  if (!node || !SprtIsLinked(node)) return;
  if (group && node->parent == group) {
    StageGuard g(stage);
    // Removed without a redraw so that parent and bounds are up to date before anything is
    // composed. The redraw then starts from the list head, since the node is no longer in the
    // list; its own rectangle still tells which area to repaint.
    SprtRemove(0, stage, list, node);
    node->parent = nullptr;
    if (group->type == SPRT_TYPE_GROUP) {
      SprtGroupUpdateBounds(group);
      if (SprtIsVisible(node)) detail::RedrawFromHead(redraw, node->rect, stage, list);
    }
    return;
  }
  // A node that belongs to another parent, or a call without a group, becomes a plain removal;
  // parent and group bounds are not touched.
  SprtRemove(redraw, stage, list, node);
}

void SprtGroupUpdateBounds(SprtNode* group) {
  if (!group || group->type != SPRT_TYPE_GROUP) return;
  SprtRect r{};
  // The heads are chained into one list, so starting at the first one walks through all layers.
  // Hidden members count as well, and a nested group adds its stored rectangle, so update inner
  // groups first. A group without members ends with an all-zero rectangle.
  for (SprtNode* m = group->group.layers; m; m = m->next)
    if (m->type != SPRT_TYPE_NONE) r = SprtRectUnion(r, m->rect);
  group->rect = r;
}

}  // namespace gfx
