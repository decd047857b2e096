// The sprite display list: typed sprite nodes linked in one list, divided
// into layers by layer heads, drawn in list order into the stage
// (gfx/stage.h), so later layers and later nodes within a layer are on top.
//
// The redraw protocol: every operation that changes how the screen looks takes
// a redraw flag, the stage and the list head (the first node of the whole
// list). With redraw = 1 and a stage and a list it composes the changed
// rectangle at once and presents it (StageUpdate), starting from the node
// itself when the node is shown, not translucent and the rectangle is its own,
// else from the list head. There is no dirty list: each change is on the
// screen before the call returns, unless the stage suspends composing or
// presenting. Every change and every composition is made under the stage's
// (recursive) lock; callers that change several things hold it around them.
#pragma once
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/color.h"
#include "platform/memory.h"

namespace gfx {

struct Stage;
struct MaskPlane;
struct TransformMap;

// Right and bottom exclusive; empty when right <= left or bottom <= top.
struct SprtRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const SprtRect&, const SprtRect&) = default;
};
struct SprtPoint {
  int32_t x = 0, y = 0;
};

inline bool SprtRectEmpty(const SprtRect& r) { return r.right <= r.left || r.bottom <= r.top; }
SprtRect SprtRectUnion(const SprtRect& a, const SprtRect& b);      // an empty one counts as nothing
SprtRect SprtRectIntersect(const SprtRect& a, const SprtRect& b);  // empty result is all zero

// SprtType
enum SprtType : uint32_t {
  SPRT_TYPE_NONE = 0,  // free node or layer head
  SPRT_TYPE_BOX = 1,
  SPRT_TYPE_BITMAP = 2,  // bitmap with own pixels
  SPRT_TYPE_DIB = 3,     // DIB section
  SPRT_TYPE_BITMAP_REF = 4,
  SPRT_TYPE_MASKED = 5,
  SPRT_TYPE_COLORMAP = 6,
  SPRT_TYPE_MASKCOLOR = 7,  // colour through mask
  SPRT_TYPE_TRANSFORM = 8,
  SPRT_TYPE_GROUP = 9,
};

// SprtAttr: bits 0-23 colour or key (0x00RRGGBB; at 8 bits a palette index in
// bits 0-7, at 4 bits in bits 0-3), then these flags.
using SprtAttr = uint32_t;
constexpr uint32_t SPRT_ATTR_COLOR_MASK = 0x00FFFFFFu;
constexpr uint32_t SPRT_ATTR_KEY = 0x01000000u;
constexpr uint32_t SPRT_ATTR_MASK_THRESHOLD = 0x02000000u;
constexpr uint32_t SPRT_ATTR_DRAWMODE_SHIFT = 28;
constexpr uint32_t SPRT_ATTR_DRAWMODE_MASK = 0x70000000u;
constexpr uint32_t SPRT_ATTR_HIDDEN = 0x80000000u;

// SprtDrawMode (attribute bits 28-30)
enum SprtDrawMode : uint32_t {
  SPRT_DRAW_NORMAL = 0,
  SPRT_DRAW_XOR = 1,
  SPRT_DRAW_HALF = 2,
  SPRT_DRAW_ADD = 3,
  SPRT_DRAW_SUB = 4,
  SPRT_DRAW_BLEND = 5,  // boxes: screen; masked sprites: the blend mode
  SPRT_DRAW_MUL = 6,
};
constexpr uint32_t SprtAttrDrawMode(uint32_t attr) {
  return (attr & SPRT_ATTR_DRAWMODE_MASK) >> SPRT_ATTR_DRAWMODE_SHIFT;
}
constexpr uint32_t SprtDrawModeAttr(uint32_t mode) {
  return (mode << SPRT_ATTR_DRAWMODE_SHIFT) & SPRT_ATTR_DRAWMODE_MASK;
}

// SprtBlendMode (0..17, draw mode 5 of bitmap sprites): 7 is colour dodge,
// every other value a plain alpha or mask blend.
using SprtBlendMode = uint8_t;
constexpr uint8_t SPRT_BLEND_DODGE = 7;
constexpr uint8_t SPRT_BLEND_COUNT = 18;

// The per-type fields. Types 2 to 5 begin with key, alpha, blendMode.
struct SprtBoxFields {
  uint32_t depth;   // 4, 8 or 24
  uint32_t colour;  // the attribute colour masked to the depth
};
struct SprtOwnFields {  // 2: bitmap with own pixels
  uint32_t key;
  uint8_t alpha;  // 255 opaque, 0 not drawn
  uint8_t blendMode;
  uint8_t bpp;
  uint32_t bytesPerPixel;
  uint32_t stride;
  uint32_t imageSize;
  plat::MemHandle pixels;  // taken from the source Bitmap
  uint8_t* locked;
  uint32_t colours;
  RGBQUAD palette[256];
  int32_t srcWidth, srcHeight;  // the pixels' size (the rectangle may differ)
};
struct SprtDibFields {  // 3: DIB section (a block of its own)
  uint32_t key;
  uint8_t alpha;
  uint8_t blendMode;
  uint8_t bpp;
  uint32_t bytesPerPixel;
  uint32_t stride;
  uint32_t imageSize;
  plat::MemHandle section;
  uint8_t* bits;
  uint32_t colours;
  RGBQUAD palette[256];
  BITMAPINFOHEADER info;
  int32_t srcWidth, srcHeight;
};
struct SprtRefFields {  // 4: bitmap reference
  uint32_t key;
  uint8_t alpha;
  uint8_t blendMode;
  Bitmap* bitmap;
};
struct SprtMaskedFields {  // 5: masked bitmap
  uint32_t key;
  uint8_t alpha;
  uint8_t blendMode;
  Bitmap* bitmap;
  int32_t srcX, srcY;  // source window origin in the bitmap
  MaskPlane* mask;     // or null
  int32_t maskX, maskY;
  int32_t drawW, drawH;  // size drawn, clipped to the bitmap and the mask
};
struct SprtColorMapFields {  // 6
  uint8_t table[256][4];     // blue, green, red, 0
};
struct SprtMaskColorFields {  // 7: colour through mask
  uint32_t colour;
  uint8_t alpha;
  MaskPlane* mask;
  int32_t maskX, maskY;
  int32_t drawW, drawH;
};
struct SprtTransformFields {  // 8
  int32_t width, height;      // the stage size
  uint32_t stride;
  uint32_t imageSize;
  plat::MemHandle snapshot;
  TransformMap* map;
};
struct SprtNode;
struct SprtGroupFields {  // 9
  int32_t layerMax;       // layers - 1
  SprtNode* layers;
};

struct SprtNode {
  SprtNode* next = nullptr;  // drawn later, so on top; null at the end
  SprtNode* prev = nullptr;
  uint32_t type = SPRT_TYPE_NONE;
  uint32_t user = 0;  // the owner's word; layer heads hold 0xFFFFFFFF
  uint32_t attr = 0;
  SprtNode* parent = nullptr;  // the group that holds the node
  SprtRect rect;
  union {
    SprtBoxFields box;
    SprtOwnFields own;
    SprtDibFields dib;
    SprtRefFields ref;
    SprtMaskedFields masked;
    SprtColorMapFields cmap;
    SprtMaskColorFields mcolor;
    SprtTransformFields trf;
    SprtGroupFields group;
  };
  SprtNode() : own{} {}
};

// A layer head is a node of type 0 whose user word is 0xFFFFFFFF.
using SprtLayerHead = SprtNode;
constexpr uint32_t SPRT_LAYER_HEAD_USER = 0xFFFFFFFFu;

// ---- list and node operations ------------------------------------------

// Chains n heads into one list (head 0 first); returns the array.
SprtLayerHead* SprtLayersInit(SprtLayerHead* heads, int32_t n);
// Draws `node` and every node after it that meets the clip. A group is entered
// (its members are drawn whatever its own hidden bit says; hiding a group
// hides its members). The clip may be widened by a transform sprite.
void SprtDrawList(SprtNode* node, SprtRect* clip, Stage* stage);

void SprtInitNode(SprtNode* node);  // clears next, prev, type, parent, rect
void SprtFreeNode(SprtNode* node);  // frees what the node owns; type 0; links untouched
int SprtIsLinked(const SprtNode* node);
int SprtIsVisible(const SprtNode* node);
// 1 when a redraw of the node must start from the list head (the node does
// not cover its whole rectangle with its own pixels).
int SprtIsTranslucent(const SprtNode* node);

// Returns the old visibility (1 shown).
int SprtShow(int redraw, SprtNode* node, int show, Stage* stage, SprtNode* list);
// Null when nothing moved (0, 0) or the node has type 0.
SprtNode* SprtMoveBy(int redraw, SprtNode* node, int32_t dx, int32_t dy, Stage* stage, SprtNode* list);
// Null for a node of type 0.
SprtNode* SprtMoveTo(int redraw, SprtNode* node, int32_t x, int32_t y, Stage* stage, SprtNode* list);
// Null when the node is already linked, or the anchor has no successor
// (insert after) or no predecessor (insert before).
SprtNode* SprtInsertAfter(int redraw, Stage* stage, SprtNode* list, SprtNode* anchor, SprtNode* node);
SprtNode* SprtInsertBefore(int redraw, Stage* stage, SprtNode* list, SprtNode* anchor, SprtNode* node);
// Null when the node is not linked.
SprtNode* SprtRemove(int redraw, Stage* stage, SprtNode* list, SprtNode* node);
// The topmost shown node of type 1, 2, 3, 4 or 6 under a window point (which
// is changed into stage pixels); null outside the stage. No descent into groups.
SprtNode* SprtHitTest(Stage* stage, SprtPoint* point, SprtNode* list);

// ---- constructors (the node is first set to type 0; links are left alone)

SprtNode* SprtInitBox(SprtNode* node, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t depth);
// The bitmap's pixel block becomes the sprite's; the bitmap record gives up
// its handle (so releasing it later frees nothing of the sprite).
SprtNode* SprtInitBitmapOwn(SprtNode* node, uint32_t attr, int32_t x, int32_t y, Bitmap* bmp);
// `dc` names nothing in this system (there is no device to make the section
// on); it is kept for the engine's argument list.
SprtNode* SprtInitDib(plat::Hwnd dc, SprtNode* node, uint32_t attr, int32_t x, int32_t y, const Bitmap* bmp);
SprtNode* SprtInitBitmapRef(SprtNode* node, uint32_t attr, int32_t x, int32_t y, Bitmap* bmp);
SprtNode* SprtInitMasked(SprtNode* node, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, Bitmap* bmp,
                         int32_t sx, int32_t sy, MaskPlane* mask, int32_t mx, int32_t my);
// table: 256 entries (blue, green, red used), or null for the gray ramp.
SprtNode* SprtInitColorMap(SprtNode* node, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h,
                           const RGBQUAD* table);
SprtNode* SprtInitMaskColor(SprtNode* node, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, MaskPlane* mask,
                            int32_t mx, int32_t my);
SprtNode* SprtInitTransform(SprtNode* node, uint32_t attr, Stage* stage, TransformMap* map);
SprtNode* SprtInitGroup(SprtNode* node, uint32_t attr, int32_t layers, SprtLayerHead* heads);

// ---- setters: (redraw, node, value..., stage, list) ---------------------

SprtNode* SprtSetAttr(int redraw, SprtNode* node, uint32_t attr, Stage* stage, SprtNode* list);
SprtNode* SprtSetAttrFlags(int redraw, SprtNode* node, uint32_t attr, Stage* stage, SprtNode* list);
SprtNode* SprtSetDrawMode(int redraw, SprtNode* node, uint32_t attr, Stage* stage, SprtNode* list);
SprtNode* SprtSetColorKey(int redraw, SprtNode* node, Rgb colour, Stage* stage, SprtNode* list);
SprtNode* SprtSetBoxColor(int redraw, SprtNode* node, Rgb colour, Stage* stage, SprtNode* list);
SprtNode* SprtSetMaskColor(int redraw, SprtNode* node, Rgb colour, Stage* stage, SprtNode* list);
// The old alpha, or -1 for a type other than 2-5.
int32_t SprtSetAlpha(int redraw, SprtNode* node, uint8_t alpha, Stage* stage, SprtNode* list);
// The old mode, or -1 when refused (types other than 2-5, draw mode not 5, mode 18 and up).
int32_t SprtSetBlendMode(int redraw, SprtNode* node, uint8_t mode, Stage* stage, SprtNode* list);
SprtNode* SprtSetColorMap(int redraw, SprtNode* node, const RGBQUAD* table, Stage* stage, SprtNode* list);
SprtNode* SprtSetRect(int redraw, SprtNode* node, int32_t x, int32_t y, int32_t w, int32_t h, Stage* stage,
                      SprtNode* list);
SprtNode* SprtSetRectAlt(int redraw, SprtNode* node, int32_t x, int32_t y, int32_t w, int32_t h, Stage* stage,
                         SprtNode* list);
SprtNode* SprtSetMaskedSource(int redraw, SprtNode* node, int32_t sx, int32_t sy, int32_t mx, int32_t my, Stage* stage,
                              SprtNode* list);
SprtNode* SprtMirrorMasked(int redraw, SprtNode* node, Stage* stage, SprtNode* list);
SprtNode* SprtSetBitmapRef(int redraw, SprtNode* node, Bitmap* bmp, Stage* stage, SprtNode* list);
SprtNode* SprtSetDibColors(plat::Hwnd dc, SprtNode* node, const RGBQUAD* colours, int32_t count);

uint32_t SprtGetAttrFlags(const SprtNode* node);  // bits 24-31
Rgb SprtGetColorKey(const SprtNode* node);        // bits 0-23
Rgb SprtGetBoxColor(const SprtNode* node);        // bits 0-23
uint32_t SprtGetDrawMode(const SprtNode* node);   // bits 24-30
// Copies bytes / 4 entries as blue, green, red, 0 (type 6 only).
void SprtGetColorMap(const SprtNode* node, uint8_t* out, uint32_t bytes);
uint8_t* SprtLockPixels(SprtNode* node);  // type 2
int SprtUnlockPixels(SprtNode* node);

// ---- groups ---------------------------------------------------------------

// The layer used, or -1 (not a group, no layers, node already linked).
int32_t SprtGroupAdd(int redraw, Stage* stage, SprtNode* list, SprtNode* group, int32_t layer, SprtNode* node);
void SprtGroupRemove(int redraw, Stage* stage, SprtNode* list, SprtNode* group, SprtNode* node);
void SprtGroupUpdateBounds(SprtNode* group);

// Renderer calls since start (for tests of what a change redraws).
uint64_t SprtDrawCount();

}  // namespace gfx
