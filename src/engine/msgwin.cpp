/*
 * Builds, shows, moves, erases and tears down message windows, each a slot of MessageTable with a
 * sprite group that holds the text bitmap, its planes and an optional back plate. Work on a
 * window's pixels, cursor and log runs mostly under that window's own mutex; linking and moving
 * sprites also needs the stage lock, taken after it. A slot must be allocated before a window is
 * created in it: destroying frees the window but keeps the slot, deleting gives up both. Printing
 * converts the cursor to text-flow coordinates, turns the page when a cell no longer fits and
 * passes the text to the layout engine through MessageTextDrawHook.
 */
#include "engine/msgwin.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "engine/gameconfig.h"
#include "engine/notify.h"
#include "engine/sysmem.h"
#include "gfx/blit.h"
#include "gfx/stage.h"
#include "platform/sync.h"

namespace engine {

namespace {

// Mutexes of released windows. Another thread may still be waiting on one
// (MessageLock re-checks the record once it has it), so they are not freed
// but handed to the next window made.
std::vector<plat::Mutex*> RetiredMutexes;
// Guards RetiredMutexes. The function-local static is initialised exactly once even when two
// threads get here first together.
plat::Mutex* RetiredLock() {
  static plat::Mutex* m = plat::MutexCreate();
  return m;
}

// A mutex owned by the caller: a retired one that is free now, else a new one.
plat::Mutex* WindowMutexTake() {
  {
    plat::MutexGuard g(RetiredLock(), plat::WAIT_INFINITE);
    for (size_t i = 0; i < RetiredMutexes.size(); ++i) {
      plat::Mutex* m = RetiredMutexes[i];
      // A zero wait takes the mutex only if nobody holds it; one still in use stays in the pool
      // for a later window. Success also makes the caller its owner, which matches the newly
      // created mutex below.
      if (plat::MutexWait(m, 0) != plat::WAIT_OBJECT_0) continue;
      RetiredMutexes.erase(RetiredMutexes.begin() + static_cast<std::ptrdiff_t>(i));
      return m;
    }
  }
  return plat::MutexCreate(true);
}

// Callers release their own hold before retiring, otherwise the zero wait in WindowMutexTake would
// keep failing for other threads. Null is accepted and ignored.
void WindowMutexRetire(plat::Mutex* m) {
  if (!m) return;
  plat::MutexGuard g(RetiredLock(), plat::WAIT_INFINITE);
  RetiredMutexes.push_back(m);
}

// Numbers passed to the error boxes to tell the failing place. kSiteEraseLock is shared by
// MessageDestroy, MessageErase and MessageEraseRect.
constexpr int32_t kSiteEraseLock = 13201;
constexpr int32_t kSiteAvoidMemory = 13202;
constexpr int32_t kSiteParentLock = 13203;

gfx::SprtRect ToSprt(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
Rect FromSprt(const gfx::SprtRect& r) { return {r.left, r.top, r.right, r.bottom}; }
// Right and bottom are exclusive, so equal edges count as empty, and so does an inverted rectangle
// left over from clipping.
bool RectEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Narrows a 64-bit sum to 32 bits by clamping: 2147483647 + 2 gives 2147483647 instead of wrapping
// to a negative coordinate. The operands must be widened before they are added.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The writing direction as flow flags, in the form the window/text-flow conversions take.
uint32_t Dir(const MessageWindow* w) { return (w->flags & MWF_VERTICAL) ? MSGFLOW_VERTICAL : MSGFLOW_HORIZONTAL; }

// The attached sprites: MANAGE_MESSAGE slots owned by the window whose node
// sits in its group.
template <typename Fn>
void ForAttached(MessageWindow* w, Fn fn) {
  for (auto& s : SprtTable)
    if (s.manageID == MANAGE_MESSAGE && s.owner == w->id && s.node.parent == &w->group) fn(s);
}

// Children may at most nest as deep as the table is long; deeper means a loop.
bool TooDeep(int32_t depth) { return depth > MessageMax; }

// Brings a window, its descendants and its attached sprites to one visibility state and gathers
// the area that changed. The window's lock is kept while the children are handled. Returns 1 even
// when everything was already in that state, 0 for id 0, a missing or uncreated window, or nesting
// past the table length.
int32_t ShowHide(plat::Hwnd wnd, ResID id, Rect* out, bool show, int32_t depth) {
  if (id == 0 || TooDeep(depth)) return 0;
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  if (!(w->flags & MWF_CREATED)) {
    MessageUnlock(w);
    return 0;
  }
  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  gfx::SprtRect u{};
  // Children first, each under its own lock, before the stage lock: a window
  // lock is never taken while the stage is held.
  for (int32_t i = 0; i < MessageMax; ++i) {
    MessageWindow& c = MessageTable[i];
    if (&c == w || !(c.flags & MWF_CREATED) || c.parent != w->id) continue;
    Rect r{};
    // Passing a rectangle keeps the child from composing by itself; its area joins this one, so
    // the whole tree is redrawn once, by the outermost call.
    if (ShowHide(wnd, c.id, &r, show, depth + 1)) u = gfx::SprtRectUnion(u, ToSprt(r));
  }
  {
    ObjStageGuard sg;
    // Only a real change adds to the redraw area, so showing a window that is already shown
    // composes nothing.
    if ((w->visible != 0) != show) {
      gfx::SprtShow(0, &w->group, show ? 1 : 0, stage, list);
      u = gfx::SprtRectUnion(u, w->group.rect);
      w->visible = show ? 1 : 0;
    }
    // Attached sprites are compared one by one, because their visibility may differ from the
    // window's own.
    ForAttached(w, [&](SprtSlot& s) {
      if ((gfx::SprtIsVisible(&s.node) != 0) == show) return;
      gfx::SprtShow(0, &s.node, show ? 1 : 0, stage, list);
      u = gfx::SprtRectUnion(u, s.node.rect);
    });
  }
  // This runs after the stage guard's block has ended, so composing starts without this function's
  // hold on the stage. With nothing changed, the caller's rectangle is emptied rather than left
  // with old values.
  if (!gfx::SprtRectEmpty(u)) {
    if (out)
      *out = FromSprt(u);
    else
      StageCompose(u);
  } else if (out) {
    *out = {};
  }
  MessageUnlock(w);
  return 1;
}

// Adds to u without clearing it, so the first caller must start from an empty rectangle. No
// visibility test is made and no lock is taken here. The depth limit stops the recursion if the
// parent links form a loop.
bool RectUnionGet(MessageWindow* w, gfx::SprtRect& u, int32_t depth) {
  if (TooDeep(depth)) return false;
  u = gfx::SprtRectUnion(u, w->group.rect);
  for (int32_t i = 0; i < MessageMax; ++i) {
    MessageWindow& c = MessageTable[i];
    if (&c != w && (c.flags & MWF_CREATED) && c.parent == w->id) RectUnionGet(&c, u, depth + 1);
  }
  ForAttached(w, [&](SprtSlot& s) { u = gfx::SprtRectUnion(u, s.node.rect); });
  return true;
}

// Takes a node out of the window's group and frees what it holds.
void DropNode(MessageWindow* w, gfx::SprtNode* node) {
  // The node leaves the group before it is freed, so the stage never walks over freed data; the
  // final init leaves it ready for a new window in the same slot.
  gfx::SprtGroupRemove(0, ObjStage(), ObjList(), &w->group, node);
  gfx::SprtFreeNode(node);
  gfx::SprtInitNode(node);
}

// Frees every object of a window (under the stage lock); flags and fields
// are left to the caller.
void FreeObjects(plat::Hwnd wnd, MessageWindow* w, bool notifyLog) {
  // The clear notice goes out while the log still exists and before the stage lock is taken, so
  // the receiver can still work with the records.
  if (w->log) {
    if (notifyLog) NotifySend(wnd, w->id, NOTIFY_MESSAGE_CLEAR, 0);
    SysGlobalFreeAll(w->log);
    w->log = 0;
  }
  ObjStageGuard sg;
  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  // The flags tell which nodes were really set up, which matters after a half-finished creation.
  // Each node is dropped before the bitmap or plane it draws from is released.
  if (w->flags & MWF_SPRITE) DropNode(w, &w->sprite);
  gfx::BmpRelease(&w->bitmap);
  gfx::MaskRelease(&w->alpha);
  if (w->flags & MWF_SHADOWPLANE) DropNode(w, &w->shadowSprite);
  gfx::MaskRelease(&w->shadowPlane);
  if (w->flags & MWF_BACKPLATE) DropNode(w, &w->backPlate);
  if (w->group.type == gfx::SPRT_TYPE_GROUP) {
    // Whatever is still in the group (a sprite the hook kept) leaves it
    // before the layer heads go, so nothing links into a dead window.
    for (gfx::SprtNode* m = w->group.group.layers; m;) {
      // The link is read first, because removing the node takes it out of this list.
      gfx::SprtNode* next = m->next;
      // A layer head is known by both its type and its user mark; it stays in the list. Other
      // nodes are unlinked and hidden but not freed, since they belong to someone else.
      if (m->type != gfx::SPRT_TYPE_NONE || m->user != gfx::SPRT_LAYER_HEAD_USER) {
        gfx::SprtGroupRemove(0, stage, list, &w->group, m);
        m->attr |= gfx::SPRT_ATTR_HIDDEN;
      }
      m = next;
    }
    // The group may not be linked, when creation failed early or there were no stage layer heads.
    if (gfx::SprtIsLinked(&w->group)) gfx::SprtRemove(0, stage, list, &w->group);
  }
  gfx::SprtInitNode(&w->group);
  for (auto& h : w->groupHeads) gfx::SprtInitNode(&h);
  if (w->avoidRects) {
    SysGlobalFreeAll(w->avoidRects);
    w->avoidRects = 0;
  }
  w->avoidCount = 0;
}

// The cursor and last cell at the start of the text area.
void CursorHome(MessageWindow* w) {
  Rect area;
  MessageWindowToFlowRect(w, Dir(w), &w->textArea, &area);
  // A rectangle of no width and one cell high at the start of the first line. It is built in
  // text-flow coordinates and converted, so vertical writing gets its own starting corner.
  Rect c{area.left, area.top, area.left, area.top + w->cellH};
  MessageFlowToWindowRect(w, Dir(w), &c, &w->cursor);
  w->lastCell = w->cursor;
}

// The screen rectangle of a window-coordinate rectangle.
gfx::SprtRect ScreenOf(const MessageWindow* w, const Rect& r) {
  return {Sat(int64_t{r.left} + w->x), Sat(int64_t{r.top} + w->y), Sat(int64_t{r.right} + w->x),
          Sat(int64_t{r.bottom} + w->y)};
}

// Writes zero, so the covered part no longer draws. The rectangle is clipped to the plane: x = -4
// with w = 10 clears columns 0 to 5. Does nothing without a plane, with nothing left after
// clipping, or when the memory can't be locked.
void PlaneFill(gfx::MaskPlane* p, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!p->bytes) return;
  int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  int32_t x1 = std::min(x + w, p->width), y1 = std::min(y + h, p->height);
  if (x1 <= x0 || y1 <= y0) return;
  uint8_t* b = static_cast<uint8_t*>(plat::MemLock(p->bytes));
  if (!b) return;
  // Cleared row by row, since stride may exceed the visible width.
  for (int32_t r = y0; r < y1; ++r) std::memset(b + static_cast<size_t>(r) * p->stride + x0, 0, x1 - x0);
  plat::MemUnlock(p->bytes);
}

}  // namespace

void MessageMutexPoolFree() {
  // Must run when no other thread uses the windows any more: the mutexes are destroyed without
  // waiting for their holders. Table entries are set to null so that no record points at a
  // destroyed mutex.
  plat::MutexGuard g(RetiredLock(), plat::WAIT_INFINITE);
  for (plat::Mutex* m : RetiredMutexes) plat::MutexDestroy(m);
  RetiredMutexes.clear();
  // The windows still in the table keep theirs until now.
  for (int32_t i = 0; MessageTable && i < MessageMax; ++i) {
    plat::MutexDestroy(MessageTable[i].mutex);
    MessageTable[i].mutex = nullptr;
  }
}

// Log records for one page: two half-width units per cell plus 2 spare per line, times the lines,
// doubled. A 400 x 100 window with 24 x 24 cells gives (16 * 2 + 2) * 4 * 2 = 272. Returns 0 for
// sizes that aren't positive or when the byte size would not fit 32 bits; MessageCreate takes 0 as
// failure.
uint32_t MessageLogPage(int32_t w, int32_t h, int32_t cellW, int32_t cellH) {
  if (cellW <= 0 || cellH <= 0 || w <= 0 || h <= 0) return 0;
  const uint64_t n = (uint64_t(w / cellW) * 2 + 2) * uint64_t(h / cellH) * 2;
  return n > UINT32_MAX / kMessageCharRecSize ? 0 : static_cast<uint32_t>(n);
}

// --- Creation and release ----------------------------------------------------

ResID MessageCreate(plat::Hwnd wnd, uint32_t createFlags, ResID id, uint32_t kind, gfx::ColorRef textColor,
                    gfx::ColorRef backColor, int32_t x, int32_t y, int32_t w, int32_t h, gfx::GlyphFont* font,
                    uint32_t backPlate) {
  // Held for the whole creation. MessageDestroy and MessageDelete, called from here, take the
  // table guard again on the same thread, so it has to be re-entrant.
  MessageTableGuard tg(wnd);
  if (!tg.Locked()) return 0;
  // Id 0 takes a new slot. Otherwise the slot must already be allocated, and a window living in it
  // is destroyed first.
  if (id == 0) {
    id = MessageAlloc(wnd);
    if (!id) return 0;
  }
  MessageWindow* mw = MessageSlotGet(id);
  if (!mw || !(mw->flags & MWF_ALLOC)) return 0;
  if (mw->flags & MWF_CREATED) MessageDestroy(wnd, id);

  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  bool ok = false;
  // Owned by this thread from here on, so other threads can't use the window until it is finished;
  // both ways out below release it.
  plat::Mutex* mutex = WindowMutexTake();
  // Flags are collected here and reach the record only once their object is set up, so that
  // FreeObjects never drops a node that was not prepared.
  uint32_t gathered = 0;
  // The bitmap has a margin on all four sides, so client point (0, 0) lies at (margin, margin) in
  // it. The sums are 64-bit to let the test below catch sizes past INT32_MAX.
  const int64_t pw = int64_t{w} + 2 * kMessageMargin, ph = int64_t{h} + 2 * kMessageMargin;
  do {
    if (!mutex || !font || w <= 0 || h <= 0 || pw > INT32_MAX || ph > INT32_MAX) break;
    mw->mutex = mutex;
    const int32_t cellH = font->cellHeight, cellW = font->dbWidth;
    // The window must hold at least one full cell, or not even one character could be placed.
    if (cellW <= 0 || cellH <= 0 || cellW > w || cellH > h) break;
    uint32_t capacity = 0;
    if (!(createFlags & MSGCREATE_NOLOG)) {
      capacity = MessageLogPage(w, h, cellW, cellH);
      if (!capacity) break;
      mw->log = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, size_t{capacity} * kMessageCharRecSize);
      if (!mw->log) break;
    } else {
      gathered |= MWF_NOLOG;
    }
    if (createFlags & MSGCREATE_NODROPSHADOW) gathered |= MWF_NODROPSHADOW;
    mw->x = x;
    mw->y = y;
    mw->w = w;
    mw->h = h;
    mw->visible = 0;
    mw->backColor = backColor;
    if (!(backPlate & MSG_NO_BACKPLATE)) {
      gfx::SprtInitNode(&mw->backPlate);
      gfx::SprtInitBox(&mw->backPlate, backPlate | gfx::SPRT_ATTR_HIDDEN, x, y, w, h, 24);
      gathered |= MWF_BACKPLATE;
    }
    if (!gfx::BmpCreate(gfx::BmpCreateFill(gfx::ToRgb(backColor)), 24, static_cast<int32_t>(pw),
                        static_cast<int32_t>(ph), nullptr, 0, &mw->bitmap))
      break;
    // The sprite starts one margin left of and above (x, y), which puts the client area exactly at
    // the requested position.
    gfx::SprtInitNode(&mw->sprite);
    gfx::SprtInitMasked(&mw->sprite, (gfx::ToRgb(backColor).value & gfx::SPRT_ATTR_COLOR_MASK) | 0x81000000u,
                        x - kMessageMargin, y - kMessageMargin, static_cast<int32_t>(pw), static_cast<int32_t>(ph),
                        &mw->bitmap, 0, 0, nullptr, 0, 0);
    // Lives until the end of this block, also on a break, so the notification and the clean-up
    // below start without it.
    ObjStageGuard sg;
    gfx::SprtInitNode(&mw->group);
    if (!gfx::SprtInitGroup(&mw->group, gfx::SPRT_ATTR_HIDDEN, kMessageGroupLayers, mw->groupHeads)) break;
    // Set before the nodes are added, so a failure in the steps below makes FreeObjects drop both
    // of them.
    mw->flags |= MWF_SPRITE | (gathered & MWF_BACKPLATE);
    if (gfx::SprtGroupAdd(0, stage, list, &mw->group, kMessageLayerSprite, &mw->sprite) < 0) break;
    if ((gathered & MWF_BACKPLATE) &&
        gfx::SprtGroupAdd(0, stage, list, &mw->group, kMessageLayerBackPlate, &mw->backPlate) < 0)
      break;
    // Without layer heads the window is still made, with its group not linked to the stage.
    if (gfx::SprtLayerHead* heads = ObjLayerHeads())
      if (!gfx::SprtInsertBefore(0, stage, list, &heads[kMessageStageLayer], &mw->group)) break;
    mw->kind = kind;
    mw->parent = 0;
    mw->client = {0, 0, w, h};
    mw->textArea = mw->client;
    mw->cursor = {0, 0, 0, cellH};
    mw->lastCell = mw->cursor;
    mw->dirty = {};
    mw->avoidCount = 0;
    mw->avoidRects = 0;
    mw->cellW = cellW;
    mw->cellH = cellH;
    mw->pitchW = cellW;
    mw->pitchH = cellH;
    mw->font = font;
    mw->rubyFont = nullptr;
    mw->logCapacity = capacity;
    mw->logCount = 0;
    mw->textColor = textColor;
    MessageColorSet(wnd, mw, 0, textColor, backColor);
    mw->lastChar = 0;
    mw->skipFlag = nullptr;
    mw->voiceChannel = 0;
    mw->voiceKind = 0;
    mw->voiceVolume = 0;
    mw->voiceFile[0] = 0;
    mw->voiceActive = 0;
    mw->tagDepth = 0;
    std::fill(std::begin(mw->tagReturn), std::end(mw->tagReturn), nullptr);
    std::fill(std::begin(mw->tagKind), std::end(mw->tagKind), MessageTagKind::None);
    mw->numberText[0] = 0;
    mw->rubyState = MessageRubyState::None;
    mw->rubyBase[0] = mw->rubyText[0] = 0;
    mw->rubyX = mw->rubyY = 0;
    // Set last, when the fields are filled, because the other functions use MWF_CREATED to decide
    // whether a window may be used.
    mw->flags |= MWF_CREATED | MWF_HORIZONTAL | gathered;
    ok = true;
  } while (false);

  if (ok) {
    int32_t place[4] = {x, y, w, h};
    // The receiver gets the address of a local array, valid only during the call. The window mutex
    // is still held, so the default attributes and the writing direction are in place before
    // another thread can lock the window.
    NotifySend(wnd, id, NOTIFY_MESSAGE_CREATE, reinterpret_cast<intptr_t>(place));
    if (uint32_t a = MessageTextAttrDefault.load()) MessageTextAttrSet(wnd, 0, id, a);
    if (createFlags & MSGCREATE_VERTICAL) MessageVerticalSet(wnd, id, 1);
    plat::MutexRelease(mutex);
  } else {
    // No clear notice is sent, as this window was never announced. The mutex leaves the record
    // before it goes to the pool. The slot is deleted too, even one the caller had allocated
    // itself, and the result becomes 0.
    FreeObjects(wnd, mw, false);
    mw->mutex = nullptr;
    if (mutex) {
      plat::MutexRelease(mutex);
      WindowMutexRetire(mutex);
    }
    MessageDelete(wnd, id);
    id = 0;
  }
  // The first window made while there is no default becomes the default; after a failure id is 0
  // and nothing changes.
  if (MessageDefault.load() == 0) MessageDefault = id;
  return id;
}

// Frees the window's objects but leaves the slot allocated, which lets MessageCreate build a new
// window under the same id. An allocated slot without a window only has its owned sprites
// released.
void MessageDestroy(plat::Hwnd wnd, ResID id) {
  MessageTableGuard tg(wnd);
  MessageWindow* w = MessageSlotGet(id);
  if (!w || !(w->flags & MWF_ALLOC)) return;
  plat::Mutex* m = w->mutex;
  bool held = false;
  if (w->flags & MWF_CREATED) {
    // The result is remembered, because a mutex this thread does not own must not be released
    // below.
    held = plat::MutexWait(m, kMessageLockWait) == plat::WAIT_OBJECT_0;
    if (!held) MessageArbitrationBox(wnd, kSiteEraseLock);
  }
  // Hidden while its objects still exist, so the screen is composed again without it. Owned
  // sprites go next, before the group they may sit in.
  if (w->visible) MessageHide(wnd, id);
  SprtReleaseOwner(wnd, MANAGE_MESSAGE, id, -1);
  if (w->flags & MWF_CREATED) {
    FreeObjects(wnd, w, true);
    w->flags &= ~MWF_DESTROY_CLEAR;
    w->visible = 0;
    // The record is emptied before the mutex is released: a thread that was waiting gets the
    // mutex, checks the record again and finds no window.
    w->mutex = nullptr;
    w->logCapacity = w->logCount = 0;
    if (held) plat::MutexRelease(m);
    WindowMutexRetire(m);
  }
}

int32_t MessageDelete(plat::Hwnd wnd, ResID id) {
  MessageTableGuard tg(wnd);
  MessageWindow* w = MessageSlotGet(id);
  if (!w || !(w->flags & MWF_ALLOC)) return 0;
  if (w->flags & MWF_CREATED) MessageDestroy(wnd, id);
  *w = MessageWindow{};
  // Clears the default only if it still names this window; a default set meanwhile by another
  // thread stays.
  ResID expected = id;
  MessageDefault.compare_exchange_strong(expected, 0);
  return 1;
}

void MessageDeleteAll(plat::Hwnd wnd) {
  MessageTableGuard tg(wnd);
  for (int32_t i = 0; i < MessageMax; ++i)
    if (MessageTable[i].flags & MWF_ALLOC) MessageDelete(wnd, MessageTable[i].id);
  MessageDefault = 0;
}

int32_t MessageFreeCount() {
  int32_t n = 0;
  for (int32_t i = 0; i < MessageMax; ++i)
    if (!(MessageTable[i].flags & MWF_ALLOC)) ++n;
  return n;
}

// Only the pointer is stored. FreeObjects does not free it, so the font must outlive its use by
// the window; null turns ruby off.
ResID MessageRubyFontSet(ResID id, gfx::GlyphFont* font) {
  MessageWindow* w = MessageSlotGet(id);
  if (!w || !(w->flags & MWF_CREATED)) return 0;
  w->rubyFont = font;
  return id;
}

// --- Showing, moving, erasing ------------------------------------------------

int32_t MessageShowRect(plat::Hwnd wnd, ResID id, Rect* out) { return ShowHide(wnd, id, out, true, 0); }
int32_t MessageHideRect(plat::Hwnd wnd, ResID id, Rect* out) { return ShowHide(wnd, id, out, false, 0); }
// Id 0 means the default window here, while MessageShowRect and MessageHideRect refuse it. With no
// rectangle to fill, the changed area is composed at once.
int32_t MessageShow(plat::Hwnd wnd, ResID id) {
  return ShowHide(wnd, id == 0 ? MessageDefault.load() : id, nullptr, true, 0);
}
int32_t MessageHide(plat::Hwnd wnd, ResID id) {
  return ShowHide(wnd, id == 0 ? MessageDefault.load() : id, nullptr, false, 0);
}

// Returns the parent on success, and 0 on failure as well as after detaching with parent 0. The
// child takes over the parent's shown or hidden state.
ResID MessageParentSet(plat::Hwnd wnd, ResID parent, ResID child) {
  if (child == 0) return 0;
  MessageWindow* c = MessageLockDefault(wnd, child);
  if (!c) return 0;
  if (parent == 0) {
    c->parent = 0;
    MessageUnlock(c);
    return 0;
  }
  MessageWindow* p = MessageLock(wnd, parent);
  if (!p) {
    MessageLockBox(wnd, kSiteParentLock);
    MessageUnlock(c);
    return 0;
  }
  // A parent that is the child or one of its descendants would make a loop.
  for (MessageWindow* a = p; a; a = a->parent ? MessageSlotGet(a->parent) : nullptr) {
    // The walk goes up from the new parent. If A is already the parent of B, making B the parent
    // of A visits B, then A, which is the child itself, and is refused.
    if (a == c) {
      MessageUnlock(p);
      MessageUnlock(c);
      return 0;
    }
    // A window naming itself as parent would keep this walk going for ever.
    if (a->parent == a->id) break;
  }
  c->parent = p->id;
  // Copied while the parent is locked, since that lock is released before the child is shown or
  // hidden.
  const bool shown = p->visible != 0;
  MessageUnlock(p);
  if (shown)
    MessageShowRect(wnd, c->id, nullptr);
  else
    MessageHideRect(wnd, c->id, nullptr);
  MessageUnlock(c);
  return parent;
}

int32_t MessageIsDisp(ResID id) {
  MessageWindow* w = MessageSlotGet(id == 0 ? MessageDefault.load() : id);
  // Shown and hidden under the stage lock, from any thread.
  ObjStageGuard sg;
  return w && (w->flags & MWF_CREATED) ? w->visible : 0;
}

int32_t MessageRectGet(ResID id, Rect* out) {
  MessageWindow* w = MessageSlotGet(id);
  if (!w || !(w->flags & MWF_CREATED)) return 0;
  gfx::SprtRect u{};
  // Covers descendants and attached sprites too, with no test whether they are shown.
  RectUnionGet(w, u, 0);
  if (out) *out = FromSprt(u);
  return 1;
}

ResID MessageRedraw(plat::Hwnd wnd, ResID id, uint32_t flowFlags, const Rect* flowRect) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  ResID result = w->id;
  // Without a rectangle the whole group is composed; a given one is converted from text flow to
  // window and then to screen coordinates.
  gfx::SprtRect r = w->group.rect;
  if (flowRect) {
    Rect wr;
    MessageFlowToWindowRect(w, flowFlags, flowRect, &wr);
    r = ScreenOf(w, wr);
  }
  StageCompose(r);
  MessageUnlock(w);
  return result;
}

ResID MessagePosSet(plat::Hwnd wnd, ResID id, int32_t x, int32_t y) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  ResID result = w->id;
  if ((x != w->x || y != w->y) && (w->flags & MWF_SPRITE)) {
    gfx::Stage* stage = ObjStage();
    gfx::SprtNode* list = ObjList();
    gfx::SprtRect u;
    {
      ObjStageGuard sg;
      gfx::SprtRect old = w->group.rect;
      // The move is relative, so the step must be worked out before w->x and w->y change: from x
      // 100 to 130 it is 30. Child windows are not moved.
      gfx::SprtMoveBy(0, &w->group, Sat(int64_t{x} - w->x), Sat(int64_t{y} - w->y), stage, list);
      w->x = x;
      w->y = y;
      // Old and new places together, so that the spot the window left is redrawn as well.
      u = gfx::SprtRectUnion(old, w->group.rect);
    }
    if (w->visible) StageCompose(u);
  }
  MessageUnlock(w);
  return result;
}

// Wipes the pixels only; the log and the cursor stay. The caller gets the screen area to compose,
// empty for a hidden window. MessageClear calls this while holding the same mutex, which is
// re-entered.
int32_t MessageErase(plat::Hwnd wnd, MessageWindow* w, Rect* out) {
  if (!w) return 0;
  plat::MutexGuard g(w->mutex, kMessageLockWait);
  if (!g.Locked()) {
    MessageArbitrationBox(wnd, kSiteEraseLock);
    return 0;
  }
  if (out) *out = {};
  if (!(w->flags & MWF_SPRITE)) return 0;
  if (w->visible && out) *out = {w->x, w->y, Sat(int64_t{w->x} + w->w), Sat(int64_t{w->y} + w->h)};
  const int32_t pw = w->w + 2 * kMessageMargin, ph = w->h + 2 * kMessageMargin;
  gfx::BmpFillRect(&w->bitmap, w->backColor, 0, 0, pw, ph);
  PlaneFill(&w->alpha, 0, 0, pw, ph);
  PlaneFill(&w->shadowPlane, 0, 0, pw, ph);
  return 1;
}

int32_t MessageEraseRect(plat::Hwnd wnd, MessageWindow* w, const Rect* flowRect, Rect* out) {
  if (!w || !flowRect) return 0;
  plat::MutexGuard g(w->mutex, kMessageLockWait);
  if (!g.Locked()) {
    MessageArbitrationBox(wnd, kSiteEraseLock);
    return 0;
  }
  if (out) *out = {};
  if (!(w->flags & MWF_SPRITE)) return 0;
  Rect f = *flowRect;
  // Without MWF_SMOOTH the erased area grows by the 2 pixels that the copying functions below also
  // add for the shadow: {10, 10, 34, 34} becomes {10, 10, 36, 36}. This is done in text-flow
  // coordinates, before the conversion.
  if (!(w->flags & MWF_SMOOTH)) {
    f.right = Sat(int64_t{f.right} + 2);
    f.bottom = Sat(int64_t{f.bottom} + 2);
  }
  Rect r;
  MessageFlowToWindowRect(w, Dir(w), &f, &r);
  // Clipped to the client area; with nothing left the call returns 0 and the output stays empty.
  r = {std::max(r.left, w->client.left), std::max(r.top, w->client.top), std::min(r.right, w->client.right),
       std::min(r.bottom, w->client.bottom)};
  if (RectEmpty(r)) return 0;
  if (w->visible && out) *out = FromSprt(ScreenOf(w, r));
  // From client to bitmap coordinates; the rectangle handed out above is in screen coordinates
  // instead.
  const int32_t bx = r.left + kMessageMargin, by = r.top + kMessageMargin;
  gfx::BmpFillRect(&w->bitmap, w->backColor, bx, by, r.right - r.left, r.bottom - r.top);
  PlaneFill(&w->alpha, bx, by, r.right - r.left, r.bottom - r.top);
  PlaneFill(&w->shadowPlane, bx, by, r.right - r.left, r.bottom - r.top);
  return 1;
}

ResID MessageClear(plat::Hwnd wnd, ResID id, Rect* out) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  ResID result = w->id;
  MessageErase(wnd, w, out);
  if (w->log && w->logCount > 0) {
    // Sent before the records are wiped, so the receiver can still read them.
    NotifySend(wnd, w->id, NOTIFY_MESSAGE_CLEAR, 0);
    // A log that had grown goes back to one page. The new block is allocated before the old one is
    // freed, so if memory runs out the larger log simply stays in use.
    if (w->flags & MWF_LOGGROWN) {
      uint32_t first = MessageLogPage(w->w, w->h, w->cellW, w->cellH);
      if (plat::MemHandle h =
              plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, size_t{first} * kMessageCharRecSize)) {
        SysGlobalFreeAll(w->log);
        w->log = h;
        w->logCapacity = first;
        w->flags &= ~MWF_LOGGROWN;
      }
    }
    w->logCount = 0;
    if (void* p = plat::MemLock(w->log)) {
      // The block's real size caps the wipe, so it can't run past the memory should the capacity
      // be larger.
      std::memset(p, 0, std::min<size_t>(size_t{w->logCapacity} * kMessageCharRecSize, plat::MemSize(w->log)));
      plat::MemUnlock(w->log);
    }
  }
  MessageUnlock(w);
  return result;
}

ResID MessagePageReset(plat::Hwnd wnd, ResID id, Rect* out) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  // The lock is held over both steps, so no other thread can print between the erasing and the
  // cursor's return. w->id is passed on because id may have been 0.
  ResID result = MessageClear(wnd, w->id, out);
  if (result) CursorHome(w);
  MessageUnlock(w);
  return result;
}

ResID MessageNewPage(plat::Hwnd wnd, ResID id) {
  Rect r{};
  ResID result = MessagePageReset(wnd, id, &r);
  // The rectangle stays empty for a hidden window, which is then not composed. The window lock is
  // already released here.
  if (result && !RectEmpty(r)) {
    StageCompose(ToSprt(r));
  }
  return result;
}

// --- Geometry ----------------------------------------------------------------

int32_t MessageClientRectGet(plat::Hwnd wnd, ResID id, uint32_t flowFlags, Rect* out) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  if (out) MessageWindowToFlowRect(w, flowFlags, &w->client, out);
  MessageUnlock(w);
  return 1;
}

int32_t MessageTextAreaGet(plat::Hwnd wnd, ResID id, uint32_t flowFlags, Rect* out) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  if (out) MessageWindowToFlowRect(w, flowFlags, &w->textArea, out);
  MessageUnlock(w);
  return 1;
}

// A null area means the whole client. One that lies outside the client is refused and the old text
// area kept. Success always sends the cursor back to the start.
int32_t MessageTextAreaSet(plat::Hwnd wnd, ResID id, uint32_t flowFlags, const Rect* area) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  if (area) {
    Rect client;
    MessageWindowToFlowRect(w, flowFlags, &w->client, &client);
    Rect a{std::max(area->left, client.left), std::max(area->top, client.top), std::min(area->right, client.right),
           std::min(area->bottom, client.bottom)};
    if (RectEmpty(a)) {
      MessageUnlock(w);
      return 0;
    }
    // The larger cell side is the minimum for both directions, so one character fits whichever way
    // the text runs.
    const int32_t m = std::max(w->cellW, w->cellH);
    // Grows towards the end when there is room, else back from the client's edge. With m = 24 and
    // a client of 0 to 100, 10..20 becomes 10..34 and 90..95 becomes 76..100.
    auto widen = [m](int32_t& lo, int32_t& hi, int32_t clientLo, int32_t clientHi) {
      if (hi - lo >= m) return;
      if (int64_t{lo} + m <= clientHi) {
        hi = lo + m;
      } else {
        hi = clientHi;
        lo = std::max(clientHi - m, clientLo);  // never outside the client
      }
    };
    widen(a.left, a.right, client.left, client.right);
    widen(a.top, a.bottom, client.top, client.bottom);
    MessageFlowToWindowRect(w, flowFlags, &a, &w->textArea);
  } else {
    w->textArea = w->client;
  }
  CursorHome(w);
  MessageUnlock(w);
  return 1;
}

int32_t MessageCellGet(plat::Hwnd wnd, ResID id, int32_t* cellW, int32_t* cellH) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  if (cellW) *cellW = w->cellW;
  if (cellH) *cellH = w->cellH;
  MessageUnlock(w);
  return 1;
}

int32_t MessageAvoidRectSet(plat::Hwnd wnd, ResID id, int32_t count, const Rect* screenRects) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  // The old rectangles go first in every case, so a count of 0 or a null pointer just removes
  // them.
  if (w->avoidRects) SysGlobalFreeAll(w->avoidRects);
  w->avoidRects = 0;
  w->avoidCount = 0;
  int32_t result = 1;
  if (count > 0 && screenRects) {
    plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, size_t(count) * sizeof(Rect));
    Rect* dst = h ? static_cast<Rect*>(plat::MemLock(h)) : nullptr;
    if (!dst) {
      if (h) plat::MemFree(h);
      base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, kSiteAvoidMemory,
                     base::ErrorText(base::LERR_NOMEMORY));
      result = 0;  // no rectangles: not a success
    } else {
      for (int32_t i = 0; i < count; ++i) {
        const Rect& s = screenRects[i];
        // Stored relative to the window: a left edge at 130 with the window at 100 becomes 30. A
        // later MessagePosSet does not convert them again, so they then move with the window.
        dst[i] = {Sat(int64_t{s.left} - w->x), Sat(int64_t{s.top} - w->y), Sat(int64_t{s.right} - w->x),
                  Sat(int64_t{s.bottom} - w->y)};
      }
      plat::MemUnlock(h);
      w->avoidRects = h;
      w->avoidCount = count;
    }
  }
  MessageUnlock(w);
  return result;
}

// --- Copying text into a bitmap ----------------------------------------------

namespace {

// Where a copy reads in the window's bitmap (past the margin) and the size
// with the shadow's 2 pixels. Scenario values may be anything: the sums
// saturate.
struct CopyArea {
  int32_t sx, sy, w2, h2;
};
CopyArea CopyAreaGet(int32_t wx, int32_t wy, int32_t w, int32_t h) {
  return {Sat(int64_t{wx} + kMessageMargin), Sat(int64_t{wy} + kMessageMargin), Sat(int64_t{w} + 2),
          Sat(int64_t{h} + 2)};
}

}  // namespace

void MessageBitmapObjDraw(plat::Hwnd wnd, gfx::Bitmap* dst, int32_t bx, int32_t by, int32_t w, int32_t h,
                          ResID windowId, int32_t wx, int32_t wy) {
  if (!dst) return;
  MessageWindow* mw = MessageLockDefault(wnd, windowId);
  if (!mw) return;
  if (mw->flags & MWF_SPRITE) {
    const auto [sx, sy, w2, h2] = CopyAreaGet(wx, wy, w, h);
    if ((mw->flags & MWF_SMOOTH) && (mw->flags & MWF_ALPHAPLANE)) {
      // The shadow is painted first so that the text lies over it, and it covers w2 x h2 because
      // it reaches 2 pixels further.
      if ((mw->flags & MWF_SHADOW) && (mw->flags & MWF_SHADOWPLANE))
        gfx::BmpPaintMasked(dst, bx, by, w2, h2, &mw->shadowPlane, sx, sy, mw->ramp[3]);
      gfx::BmpBltMasked(dst, bx, by, w, h, &mw->bitmap, sx, sy, &mw->alpha);
    } else {
      // Here coverage has no plane of its own: pixels in the background colour are left out and
      // the target shows through.
      gfx::BmpBltColorKey(dst, bx, by, w2, h2, &mw->bitmap, sx, sy, mw->backColor);
    }
  }
  MessageUnlock(mw);
}

void MessageBitmapDraw(plat::Hwnd wnd, ResID bitmap, int32_t bx, int32_t by, int32_t w, int32_t h, ResID windowId,
                       int32_t wx, int32_t wy) {
  BitmapSlot* s = BitmapSlotGet(bitmap);
  if (!s || !s->image) return;
  MessageBitmapObjDraw(wnd, s->image, bx, by, w, h, windowId, wx, wy);
  s->flags |= BMS_COPIED;
}

// Replaces the target area instead of drawing over what is there, and stores the text's coverage
// in the bitmap's mask if it has one. The background colour is handed out even when nothing can be
// drawn.
void MessageBitmapMaskDraw(plat::Hwnd wnd, ResID bitmap, int32_t bx, int32_t by, int32_t w, int32_t h, ResID windowId,
                           int32_t wx, int32_t wy, gfx::ColorRef* backOut) {
  MessageWindow* mw = MessageLockDefault(wnd, windowId);
  if (!mw) return;
  if (backOut) *backOut = mw->backColor;
  BitmapSlot* s = BitmapSlotGet(bitmap);
  if (!s || !s->image || !(mw->flags & MWF_SPRITE)) {
    MessageUnlock(mw);
    return;
  }
  gfx::Bitmap* dst = s->image;
  gfx::MaskPlane* mask = s->mask && s->mask->bytes ? s->mask : nullptr;
  const auto [sx, sy, w2, h2] = CopyAreaGet(wx, wy, w, h);
  const bool smooth = (mw->flags & MWF_SMOOTH) && (mw->flags & MWF_ALPHAPLANE);
  const bool shadow = smooth && (mw->flags & MWF_SHADOW) && (mw->flags & MWF_SHADOWPLANE);
  if (shadow) {
    gfx::BmpFillRect(dst, mw->backColor, bx, by, w2, h2);
    gfx::BmpPaintMasked(dst, bx, by, w2, h2, &mw->shadowPlane, sx, sy, mw->ramp[3]);
    gfx::BmpBltMasked(dst, bx, by, w, h, &mw->bitmap, sx, sy, &mw->alpha);
    if (mask) {
      // The shadow's coverage replaces the mask area, then the text's is merged by maximum. A
      // second plain copy would wipe the shadow wherever the text is thin or absent.
      gfx::MaskBlt(mask, bx, by, w2, h2, &mw->shadowPlane, sx, sy);
      gfx::MaskBltMax(mask, bx, by, w, h, &mw->alpha, sx, sy);
    }
  } else if (smooth && mask) {
    // Colours are copied unblended because the mask carries the coverage; blending here too would
    // apply it twice.
    gfx::BmpBlt(dst, bx, by, w, h, &mw->bitmap, sx, sy);
    gfx::MaskBlt(mask, bx, by, w, h, &mw->alpha, sx, sy);
  } else if (smooth) {
    // With no mask to carry the coverage, the text is blended onto its own background colour right
    // away.
    gfx::BmpFillRect(dst, mw->backColor, bx, by, w, h);
    gfx::BmpBltMasked(dst, bx, by, w, h, &mw->bitmap, sx, sy, &mw->alpha);
  } else {
    gfx::BmpFillRect(dst, mw->backColor, bx, by, w2, h2);
    gfx::BmpBltColorKey(dst, bx, by, w2, h2, &mw->bitmap, sx, sy, mw->backColor);
  }
  s->flags |= BMS_COPIED;
  MessageUnlock(mw);
}

// --- Printing ----------------------------------------------------------------

const char* MessagePrint(plat::Hwnd wnd, ResID id, const char* text, int32_t animate, int32_t* unitsOut) {
  if (unitsOut) *unitsOut = 0;
  if (!text) return text;
  const char* end = text + std::strlen(text);
  if (id == 0) id = MessageDefault.load();
  MessageWindow* probe = MessageSlotGet(id);
  // Without a window the text counts as fully consumed, so a caller looping over the rest comes to
  // an end.
  if (!probe || !(probe->flags & MWF_CREATED)) return end;
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return end;
  Rect cur, area;
  MessageWindowToFlowRect(w, Dir(w), &w->cursor, &cur);
  MessageWindowToFlowRect(w, Dir(w), &w->textArea, &area);
  // The cell the next character would take. In an area 100 high with 24-pixel cells, a cursor at
  // 96 would need 120, so a new page is started first and the cursor is read again.
  Rect cell{cur.left, cur.top, Sat(int64_t{cur.left} + w->cellW), Sat(int64_t{cur.top} + w->cellH)};
  if (!MessageRectInside(area, cell)) {
    MessageNewPage(wnd, w->id);
    MessageWindowToFlowRect(w, Dir(w), &w->cursor, &cur);
  }
  const char* rest = end;
  // Loaded once into a local, so a change of the hook between test and call does no harm. Without
  // a hook the text counts as consumed.
  if (MessageTextDrawProc draw = MessageTextDrawHook.load())
    rest = draw(wnd, w->id, w->flags, cur.left, cur.top, w->pitchW, w->pitchH, text, unitsOut, animate, 1, 1);
  MessageUnlock(w);
  return rest;
}

// Draws at a free position and puts the window's cursor, last cell and text area back afterwards.
// Returns the number of bytes consumed, 0 when there is no window or text.
int32_t MessagePrintAt(plat::Hwnd wnd, ResID id, uint32_t flags, int32_t x, int32_t y, int32_t pitchW, int32_t pitchH,
                       const Rect* area, int32_t present, const char* text) {
  if (id == 0) id = MessageDefault.load();
  MessageWindow* probe = MessageSlotGet(id);
  if (!probe || !(probe->flags & MWF_CREATED) || !text) return 0;
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  // Takes only the direction, MSGTEXT_NOLOG (0x20) and the MSGTEXT_KIND_MASK bits (0xF0000) from
  // the caller and always adds MSGTEXT_NOAVOID (0x2000). The window's own flags are not passed,
  // unlike in MessagePrint.
  const uint32_t flow =
      ((flags & MSGFLOW_VERTICAL) ? MSGFLOW_VERTICAL : MSGFLOW_HORIZONTAL) | (flags & 0xF0020) | 0x2000;
  const Rect savedArea = w->textArea, savedCursor = w->cursor, savedLast = w->lastCell;
  if (area)
    MessageFlowToWindowRect(w, flow, area, &w->textArea);
  else
    w->textArea = w->client;
  // Starts with an empty return stack, so the text doesn't run on into a variable that an earlier
  // print left unfinished.
  w->tagDepth = 0;
  const size_t len = std::strlen(text);
  const char* rest = text + len;
  if (MessageTextDrawProc draw = MessageTextDrawHook.load())
    rest = draw(wnd, w->id, flow, x, y, pitchW, pitchH, text, nullptr, 0, present, 0);
  w->textArea = savedArea;
  w->cursor = savedCursor;
  w->lastCell = savedLast;
  MessageUnlock(w);
  // The engine may return null or a pointer into an expanded variable, from which no offset can be
  // formed. Such a result counts as the whole text: null for a 10-byte text gives 10.
  if (rest < text || rest > text + len) rest = text + len;
  return static_cast<int32_t>(rest - text);
}

}  // namespace engine
