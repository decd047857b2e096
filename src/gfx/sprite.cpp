// The display list: linking, visibility, moves, the redraw protocol, drawing
// a list and the hit test.
#include <algorithm>
#include <atomic>

#include "base/globalmem.h"
#include "gfx/render.h"
#include "gfx/sprite_internal.h"

namespace gfx {

namespace detail {

namespace {
// Counts calls of CountDraw. Relaxed order is enough because the number guards no other data.
std::atomic<uint64_t> g_draws{0};
}

void CountDraw() { g_draws.fetch_add(1, std::memory_order_relaxed); }

void Redraw(int redraw, SprtNode* node, const SprtRect& r, bool ownRect, Stage* stage, SprtNode* list) {
  if (redraw != 1 || !stage || !list) return;
  // Drawing may start at the node itself only if it is visible and hides all that lies beneath it
  // in the rectangle. Otherwise, as when SprtShow has just hidden it, the nodes below must be
  // drawn again from the list's start.
  SprtNode* start = (ownRect && SprtIsVisible(node) && !SprtIsTranslucent(node)) ? node : list;
  StageUpdate(1, stage, &r, start);
}

void RedrawFromHead(int redraw, const SprtRect& r, Stage* stage, SprtNode* list) {
  // Moves and removals come here because they uncover an area where lower nodes must reappear,
  // however opaque the node itself is.
  if (redraw != 1 || !stage || !list) return;
  StageUpdate(1, stage, &r, list);
}

}  // namespace detail

using detail::StageGuard;

uint64_t SprtDrawCount() { return detail::g_draws.load(std::memory_order_relaxed); }

SprtRect SprtRectUnion(const SprtRect& a, const SprtRect& b) {
  // An empty rectangle is left out rather than merged, since its coordinates would otherwise
  // stretch the result towards a place that needs no redraw.
  if (SprtRectEmpty(a)) return SprtRectEmpty(b) ? SprtRect{} : b;
  if (SprtRectEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

SprtRect SprtRectIntersect(const SprtRect& a, const SprtRect& b) {
  SprtRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet give crossed edges, such as left 20 and right 10, and these are
  // normalised to all zeros.
  return SprtRectEmpty(r) ? SprtRect{} : r;
}

SprtLayerHead* SprtLayersInit(SprtLayerHead* heads, int32_t n) {
  if (!heads) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    SprtLayerHead& h = heads[i];
    // The heads form one chain in array order, so the array must stay in place while the list
    // lives. The last head has no next and the first no prev, which the insert functions use to
    // refuse places outside the chain.
    h.next = i + 1 < n ? &heads[i + 1] : nullptr;
    h.prev = i > 0 ? &heads[i - 1] : nullptr;
    h.type = SPRT_TYPE_NONE;
    h.user = SPRT_LAYER_HEAD_USER;
    h.attr = 0;
    h.parent = nullptr;
    h.rect = {};
  }
  return heads;
}

void SprtDrawList(SprtNode* node, SprtRect* clip, Stage* stage) {
  if (!clip || !stage) return;
  // Later nodes paint over earlier ones, so list order is the stacking order from back to front.
  for (; node; node = node->next) {
    uint32_t t = node->type;
    // Groups are entered before the hidden test, so a group's own hidden flag has no effect here.
    // Visibility is decided by each member's flag, which SprtShow sets through ShowMembers.
    if (t == SPRT_TYPE_GROUP) {
      SprtDrawList(node->group.layers, clip, stage);
      continue;
    }
    if (t == SPRT_TYPE_NONE || t > SPRT_TYPE_GROUP || (node->attr & SPRT_ATTR_HIDDEN)) continue;
    switch (t) {
      case SPRT_TYPE_BOX:
        SprtDrawBox(stage, clip, node);
        break;
      case SPRT_TYPE_BITMAP:
      case SPRT_TYPE_DIB:
        SprtDrawBitmap(stage, clip, node);
        break;
      case SPRT_TYPE_BITMAP_REF:
        if (node->ref.bitmap) SprtDrawBitmap(stage, clip, node);
        break;
      case SPRT_TYPE_MASKED:
        SprtDrawMasked(stage, clip, node);
        break;
      case SPRT_TYPE_COLORMAP:
        SprtDrawColorMap(stage, clip, node);
        break;
      case SPRT_TYPE_MASKCOLOR:
        SprtDrawMaskColor(stage, clip, node);
        break;
      case SPRT_TYPE_TRANSFORM:
        SprtDrawTransform(stage, clip, node);
        break;
      default:
        break;
    }
  }
}

void SprtInitNode(SprtNode* node) {
  if (!node) return;
  // Only the links, type, parent and rectangle are reset; attr, user and the fields of the node's
  // type keep what they held.
  node->next = nullptr;
  node->prev = nullptr;
  node->type = SPRT_TYPE_NONE;
  node->parent = nullptr;
  node->rect = {};
}

void SprtFreeNode(SprtNode* node) {
  if (!node) return;
  // Only pixels the node owns are freed, namely a bitmap's block, a DIB's section and a
  // transform's snapshot. Bitmaps, masks and maps it merely points to are left to their owners.
  // The node's own list links are not touched, so take it out with SprtRemove first.
  switch (node->type) {
    case SPRT_TYPE_BITMAP:
      base::GlobalFreeAll(node->own.pixels);
      node->own.pixels = 0;
      node->own.locked = nullptr;
      break;
    case SPRT_TYPE_DIB:
      base::GlobalFreeAll(node->dib.section);
      node->dib.section = 0;
      node->dib.bits = nullptr;
      break;
    case SPRT_TYPE_MASKED:
      node->masked.bitmap = nullptr;
      node->masked.mask = nullptr;
      break;
    case SPRT_TYPE_MASKCOLOR:
      node->mcolor.mask = nullptr;
      break;
    case SPRT_TYPE_TRANSFORM:
      node->trf.width = node->trf.height = 0;
      node->trf.stride = node->trf.imageSize = 0;
      node->trf.map = nullptr;
      base::GlobalFreeAll(node->trf.snapshot);
      node->trf.snapshot = 0;
      break;
    case SPRT_TYPE_GROUP:
      if (node->group.layers) {
        SprtNode* m = node->group.layers;
        while (m) {
          // The successor is read first because removing the member may change its links.
          SprtNode* next = m->next;
          // Layer heads are skipped; a node counts as one only when it has both no type and the
          // head's user value.
          if (m->type != SPRT_TYPE_NONE || m->user != SPRT_LAYER_HEAD_USER)
            SprtGroupRemove(0, nullptr, nullptr, node, m);
          m = next;
        }
      }
      break;
    default:
      break;
  }
  // With the type cleared, a second call matches no case and frees nothing twice.
  node->type = SPRT_TYPE_NONE;
  node->rect = {};
}

// A node alone in its list has neither neighbour and counts as unlinked, as does the head of a
// list made with a single layer.
int SprtIsLinked(const SprtNode* node) { return node && (node->next || node->prev) ? 1 : 0; }

int SprtIsVisible(const SprtNode* node) { return node && !(node->attr & SPRT_ATTR_HIDDEN) ? 1 : 0; }

namespace {
// A picture record without pixels (made with no pixel block, or one that gave
// its block away) draws nothing.
bool HasPixels(const Bitmap* b) { return b && (b->pixels || b->locked); }
}  // namespace

// Answers whether something beneath the node could show through its rectangle, which decides where
// Redraw starts. Doubtful cases return 1, since that costs only extra drawing, while a wrong 0
// would leave stale pixels.
int SprtIsTranslucent(const SprtNode* node) {
  if (!node) return 1;
  // Following next from a member reaches only its group's own chain, so drawing must not start
  // there.
  if (node->parent) return 1;
  constexpr uint32_t kBits = SPRT_ATTR_KEY | SPRT_ATTR_DRAWMODE_MASK;
  bool bits = (node->attr & kBits) != 0;
  const int64_t w = detail::RectW(node->rect), h = detail::RectH(node->rect);
  // A picture covers its rectangle only when it is at least as large and of
  // a depth that is drawn.
  auto covers = [w, h](uint32_t bpp, int64_t pw, int64_t ph) { return (bpp == 8 || bpp == 24) && pw >= w && ph >= h; };
  switch (node->type) {
    case SPRT_TYPE_BOX:
      return bits ? 1 : 0;
    case SPRT_TYPE_BITMAP: {
      const SprtOwnFields& f = node->own;
      return bits || f.alpha < 255 || !f.pixels || !covers(f.bpp, f.srcWidth, f.srcHeight) ? 1 : 0;
    }
    case SPRT_TYPE_DIB: {
      const SprtDibFields& f = node->dib;
      return bits || f.alpha < 255 || !covers(f.bpp, f.srcWidth, f.srcHeight) ? 1 : 0;
    }
    case SPRT_TYPE_BITMAP_REF: {
      const Bitmap* b = node->ref.bitmap;
      return bits || node->ref.alpha < 255 || !HasPixels(b) || !covers(b->header.biBitCount, b->width, b->height) ? 1
                                                                                                                  : 0;
    }
    case SPRT_TYPE_MASKED: {
      const SprtMaskedFields& m = node->masked;
      if (bits || m.mask || m.alpha < 255) return 1;
      // Without a mask it covers only its drawn area; a smaller one leaves
      // the rest of its rectangle to the nodes below. So does a source
      // window that starts before the bitmap: nothing is drawn there.
      if (m.srcX < 0 || m.srcY < 0) return 1;
      // The drawn size is compared first; passing w and h to covers makes its size test pass, so
      // that it checks the depth alone.
      return m.drawW < w || m.drawH < h || !HasPixels(m.bitmap) || !covers(m.bitmap->header.biBitCount, w, h) ? 1 : 0;
    }
    default:
      return 1;
  }
}

namespace {

void ShowMembers(SprtNode* group, bool show) {
  for (SprtNode* m = group->group.layers; m; m = m->next) {
    if (m->type == SPRT_TYPE_NONE) continue;
    // The flag is overwritten at every depth, so a member hidden on its own becomes visible again
    // when its group is shown.
    if (show)
      m->attr &= ~SPRT_ATTR_HIDDEN;
    else
      m->attr |= SPRT_ATTR_HIDDEN;
    if (m->type == SPRT_TYPE_GROUP) ShowMembers(m, show);
  }
}

void MoveNode(SprtNode* node, int32_t dx, int32_t dy) {
  using detail::SatI32;
  // Each sum is made in 64 bits before SatI32 brings it back to 32, so a large move cannot wrap an
  // edge round.
  node->rect = {SatI32(int64_t{node->rect.left} + dx), SatI32(int64_t{node->rect.top} + dy),
                SatI32(int64_t{node->rect.right} + dx), SatI32(int64_t{node->rect.bottom} + dy)};
  if (node->type == SPRT_TYPE_GROUP) {
    // Members hold coordinates in the same space as the group, so each moves by the same distance,
    // and the group's bounds are refreshed only after that.
    for (SprtNode* m = node->group.layers; m; m = m->next)
      if (m->type != SPRT_TYPE_NONE) MoveNode(m, dx, dy);
    SprtGroupUpdateBounds(node);
  }
}

}  // namespace

int SprtShow(int redraw, SprtNode* node, int show, Stage* stage, SprtNode* list) {
  if (!node) return 0;
  StageGuard g(stage);
  // The earlier visibility is read before the flag changes, because it is the return value.
  int old = SprtIsVisible(node);
  if (show)
    node->attr &= ~SPRT_ATTR_HIDDEN;
  else
    node->attr |= SPRT_ATTR_HIDDEN;
  // Drawing tests the flags of the members and not of the group, so the change has to reach each
  // of them.
  if (node->type == SPRT_TYPE_GROUP) ShowMembers(node, show != 0);
  detail::Redraw(redraw, node, node->rect, true, stage, list);
  return old;
}

SprtNode* SprtMoveBy(int redraw, SprtNode* node, int32_t dx, int32_t dy, Stage* stage, SprtNode* list) {
  if (!node || (dx == 0 && dy == 0) || node->type == SPRT_TYPE_NONE) return nullptr;
  StageGuard g(stage);
  SprtRect old = node->rect;
  MoveNode(node, dx, dy);
  // One rectangle covers both the old and the new place: moving 0..10 right by 5 redraws 0..15. A
  // long move therefore redraws all the space between as well.
  if (SprtIsVisible(node)) detail::RedrawFromHead(redraw, SprtRectUnion(old, node->rect), stage, list);
  return node;
}

SprtNode* SprtMoveTo(int redraw, SprtNode* node, int32_t x, int32_t y, Stage* stage, SprtNode* list) {
  if (!node || node->type == SPRT_TYPE_NONE) return nullptr;
  // The guard is taken before the rectangle is read, so the distance stays right until the move is
  // done. SprtMoveBy takes it again, so it must allow nesting on one thread.
  StageGuard g(stage);
  // The result is ignored: a node already at x, y makes SprtMoveBy return null, yet this call
  // still returns the node.
  SprtMoveBy(redraw, node, detail::SatI32(int64_t{x} - node->rect.left), detail::SatI32(int64_t{y} - node->rect.top),
             stage, list);
  return node;
}

SprtNode* SprtInsertAfter(int redraw, Stage* stage, SprtNode* list, SprtNode* anchor, SprtNode* node) {
  // A node that is already linked is refused, since linking it twice would break the chain it is
  // in.
  if (!node || !anchor || node == anchor || SprtIsLinked(node)) return nullptr;
  {
    StageGuard g(stage);
    if (!anchor->next) return nullptr;  // the list ends with a layer head; nothing may follow it
    // The node's own links are set first, while anchor->next still names the old successor.
    node->prev = anchor;
    node->next = anchor->next;
    anchor->next->prev = node;
    anchor->next = node;
  }
  if (SprtIsVisible(node) && node->type != SPRT_TYPE_NONE) detail::Redraw(redraw, node, node->rect, true, stage, list);
  return node;
}

SprtNode* SprtInsertBefore(int redraw, Stage* stage, SprtNode* list, SprtNode* anchor, SprtNode* node) {
  if (!node || !anchor || node == anchor || SprtIsLinked(node)) return nullptr;
  {
    StageGuard g(stage);
    // This also refuses an anchor that is in no list, as its prev is null too.
    if (!anchor->prev) return nullptr;  // nothing goes before the first head
    node->next = anchor;
    node->prev = anchor->prev;
    anchor->prev->next = node;
    anchor->prev = node;
  }
  if (SprtIsVisible(node) && node->type != SPRT_TYPE_NONE) detail::Redraw(redraw, node, node->rect, true, stage, list);
  return node;
}

SprtNode* SprtRemove(int redraw, Stage* stage, SprtNode* list, SprtNode* node) {
  if (!SprtIsLinked(node)) return nullptr;
  {
    StageGuard g(stage);
    // Both neighbours are joined, so neither keeps a link to the node.
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
  }
  // Unlinking leaves the rectangle alone, so it still names the area to repaint.
  if (SprtIsVisible(node) && node->type != SPRT_TYPE_NONE) detail::RedrawFromHead(redraw, node->rect, stage, list);
  return node;
}

SprtNode* SprtHitTest(Stage* stage, SprtPoint* point, SprtNode* list) {
  if (!stage || !point) return nullptr;
  StageGuard g(stage);
  // The caller's point is changed in place to stage coordinates, and stays so even when nothing is
  // hit. With the stage at x 100, a point at 130 becomes 30.
  point->x -= stage->x;
  point->y -= stage->y;
  if (point->x < 0 || point->y < 0 || point->x >= stage->width || point->y >= stage->height) return nullptr;
  SprtNode* hit = nullptr;
  // The search runs to the end and keeps the last match, which is the topmost node because later
  // nodes are drawn over earlier ones.
  for (SprtNode* n = list; n; n = n->next) {
    switch (n->type) {
      case SPRT_TYPE_BOX:
      case SPRT_TYPE_BITMAP:
      case SPRT_TYPE_DIB:
      case SPRT_TYPE_BITMAP_REF:
      case SPRT_TYPE_COLORMAP:
        // Only the rectangle counts, so pixels left out by a key still hit. The right and bottom
        // edges are outside: x = 30 misses a node spanning 20 to 30.
        if (SprtIsVisible(n) && point->x >= n->rect.left && point->x < n->rect.right && point->y >= n->rect.top &&
            point->y < n->rect.bottom)
          hit = n;
        break;
      // Masked, mask-colour and transform nodes are never hit, and groups are not searched for
      // their members.
      default:
        break;
    }
  }
  return hit;
}

}  // namespace gfx
