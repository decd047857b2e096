/*
 * Keeps the table of message windows and the text-variable state, and supplies the tag, measuring,
 * log and rectangle helpers used when text is laid out. A window ID names a slot plus a serial;
 * the lock functions check both, wait for the window's own mutex and hand back a pointer that goes
 * back through MessageUnlock. Slot allocation takes the table mutex, while setters take the window
 * lock and, for a change of text attributes, the stage lock inside it. MessageTextLenGet and
 * MessageCharPeek walk the same tag syntax, opening variables on a small stack of return positions
 * and asking the notify hook about glyph tags. Text pixels can be rebuilt from a window's
 * character log, which is how an attribute change keeps the text.
 */
#include "engine/msgtable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/gameconfig.h"
#include "engine/inputstate.h"
#include "engine/msgwin.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysmem.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/zenkaku.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/glyph.h"
#include "gfx/mask.h"
#include "gfx/stage.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/sync.h"

namespace engine {

namespace {
// The words behind the read-only names.
MessageWindow* g_table = nullptr;
// Zero whenever g_table is null (MessageTableSet sees to it), so loops up to g_max need no
// separate test of the table.
int32_t g_max = 0;
uint32_t g_serial = kMessageSerialStart;
// The keep-page word addressed by id 0.
int32_t MessageKeepPageDefault = 0;
}  // namespace

// These are references, so readers see a new table or count as soon as MessageTableSet stores it,
// but cannot assign through the names. The records themselves stay writable.
MessageWindow* const& MessageTable = g_table;
const int32_t& MessageMax = g_max;
const uint32_t& MessageSerial = g_serial;
std::atomic<ResID> MessageDefault{0};
std::atomic<uint32_t> MessageTextAttrDefault{0};
std::array<int32_t, kMessageVarCount> MessageNumVar{};
char MessageStrVar[kMessageVarCount][kMessageStrVarSize] = {};

namespace {

// Sites of this module's boxes.
constexpr int32_t kSiteLockStale = 13001;
constexpr int32_t kSiteTableLock = 13002;
constexpr int32_t kSiteLock = 13003;

const std::string& ArbitrationText() {
  static const std::string& t = base::SjisLiteral("資源の調停に失敗しました。\n");
  return t;
}
const std::string& LockText() {
  static const std::string& t = base::SjisLiteral("ロックできませんでした。\n");
  return t;
}

// The ID's slot when its type and slot are right (the stored ID not tested).
MessageWindow* SlotOf(ResID id) {
  if (ResIdType(id) != RES_MESSAGE || !g_table) return nullptr;
  uint32_t slot = ResIdSlot(id);
  // The cast relies on g_max being non-negative, which MessageTableSet guarantees by clamping.
  if (slot >= static_cast<uint32_t>(g_max)) return nullptr;
  return &g_table[slot];
}

// A shadow needs smooth text: a request for MWF_SHADOW alone becomes 0, while MWF_SMOOTH with or
// without MWF_SHADOW passes unchanged. Other bits are dropped.
uint32_t AttrOf(uint32_t attr) {
  attr &= MWF_SMOOTH | MWF_SHADOW;
  return (attr & MWF_SMOOTH) ? attr : 0;
}

uint32_t HiddenBit(const MessageWindow* w) { return w->visible ? 0 : gfx::SPRT_ATTR_HIDDEN; }

// The window sprite showing the bitmap, through `mask` or keyed on the back
// colour; it keeps its place in the group.
void SpriteRebuild(MessageWindow* w, gfx::MaskPlane* mask) {
  // The parent link is saved here and written back after the node is initialised again, so the
  // group still owns the sprite.
  gfx::SprtNode* parent = w->sprite.parent;
  uint32_t attr = HiddenBit(w);
  // With no mask the back colour serves as the transparent key, so the bitmap has to be filled
  // with that same colour wherever nothing is drawn.
  if (!mask) attr |= (gfx::ToRgb(w->backColor).value & gfx::SPRT_ATTR_COLOR_MASK) | gfx::SPRT_ATTR_KEY;
  // The sprite is larger than the window by the margin on each side: it starts one margin up and
  // left, and its size grows by two margins.
  gfx::SprtInitMasked(&w->sprite, attr, w->x - kMessageMargin, w->y - kMessageMargin, w->w + 2 * kMessageMargin,
                      w->h + 2 * kMessageMargin, &w->bitmap, 0, 0, mask, 0, 0);
  w->sprite.parent = parent;
}

}  // namespace

// Stores the pointer without copying or freeing the records, so the caller keeps ownership. A null
// pointer or a count of 0 or less gives an empty table, with both words cleared together.
void MessageTableSet(MessageWindow* records, int32_t count) {
  g_table = count > 0 ? records : nullptr;
  g_max = records ? std::max(count, 0) : 0;
}

// Needs MessageTableSet first, because it clears the slots counted by g_max. The mutex is made
// once and kept on later calls; the two hooks let other modules reach this one through pointers.
void MessageTableInit() {
  if (!MessageTableMutex.load()) MessageTableMutex.store(plat::MutexCreate());
  for (int32_t i = 0; i < g_max; ++i) g_table[i] = MessageWindow{};
  MessageStateReset();
  MessageHideWaitHook = MessageHideWaitAll;
  SprtMessageGroupHook = MessageGroupGet;
}

// Puts back the run-time state but leaves the table, its windows and MessageTextAttrDefault alone;
// the last is reset by MessageTableConfigReset.
void MessageStateReset() {
  g_serial = kMessageSerialStart;
  MessageDefault = 0;
  MessageKeepPageDefault = 0;
  MessageNumVar.fill(0);
  std::memset(MessageStrVar, 0, sizeof MessageStrVar);
}

void MessageTableConfigReset() {
  MessageTableSet(nullptr, 0);
  MessageTextAttrDefault = 0;
}

// --- The table and its locking ------------------------------------------------

void MessageArbitrationBox(plat::Hwnd wnd, int32_t site) {
  base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, site, ArbitrationText().c_str());
}
void MessageLockBox(plat::Hwnd wnd, int32_t site) {
  base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, site, LockText().c_str());
}

// A time-out shows a box and leaves locked_ false; the constructor still returns, and the
// destructor then releases nothing.
MessageTableGuard::MessageTableGuard(plat::Hwnd wnd)
    : m_(MessageTableMutex.load()), locked_(plat::MutexWait(m_, kMessageTableWait) == plat::WAIT_OBJECT_0) {
  if (!locked_) MessageArbitrationBox(wnd, kSiteTableLock);
}
MessageTableGuard::~MessageTableGuard() {
  if (locked_) plat::MutexRelease(m_);
}

// Comparing the whole ID, serial included, rejects an ID whose slot has since been given to
// another window. No lock is taken, so the answer can go out of date unless the caller holds one.
MessageWindow* MessageSlotGet(ResID id) {
  MessageWindow* w = SlotOf(id);
  return w && w->id == id ? w : nullptr;
}

MessageWindow* MessageLock(plat::Hwnd wnd, ResID id) {
  MessageWindow* w = SlotOf(id);
  // An ID of the wrong type or outside the table fails silently. The box below is for ID 0 without
  // a slot, or for a valid slot that now holds another ID.
  if (id != 0 && !w) return nullptr;
  if (!w || w->id != id) {
    base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, kSiteLockStale,
                   base::ErrorText(base::LERR_PARAM));
    return nullptr;
  }
  plat::Mutex* m = w->mutex;
  if (!m || plat::MutexWait(m, kMessageLockWait) != plat::WAIT_OBJECT_0) return nullptr;
  // The ID and mutex were read before the wait, and the window may have been released or its slot
  // reused meanwhile. Both are compared again while the mutex is held, and the mutex that was
  // taken is the one given back.
  if (w->id != id || w->mutex != m) {  // released while we waited
    plat::MutexRelease(m);
    return nullptr;
  }
  return w;
}

void MessageUnlock(MessageWindow* w) {
  if (w && w->mutex) plat::MutexRelease(w->mutex);
}

namespace {
// Texts this thread is drawing now (nested: a ruby, a redraw from a hook).
thread_local int32_t DrawDepth = 0;
}  // namespace

// The depth is a per-thread count and not a flag, so the end of an inner text does not make the
// outer one look finished.
MessageDrawScope::MessageDrawScope() { ++DrawDepth; }
MessageDrawScope::~MessageDrawScope() { --DrawDepth; }
bool MessageDrawing() { return DrawDepth > 0; }

// Tries to take the table and the mutex of each created window without waiting, all or none. held_
// becomes true just when the whole set was taken; it stays false when this thread is itself
// drawing a text.
MessageQuietGuard::MessageQuietGuard() {
  if (DrawDepth > 0) return;
  plat::Mutex* t = MessageTableMutex.load();
  if (t) {
    if (plat::MutexWait(t, 0) != plat::WAIT_OBJECT_0) return;
    table_ = t;
  }
  // Creation and release take the table lock: the slots stay as they are.
  windows_.reserve(static_cast<size_t>(std::max(g_max, 0)));
  for (int32_t i = 0; i < g_max; ++i) {
    const MessageWindow& w = g_table[i];
    if (!(w.flags & MWF_CREATED) || !w.mutex) continue;
    // One busy window gives up the whole attempt, and Release hands back those already taken.
    // Since each wait is 0 ms, this cannot block while holding other windows' locks.
    if (plat::MutexWait(w.mutex, 0) != plat::WAIT_OBJECT_0) {
      Release();
      return;
    }
    windows_.push_back(w.mutex);
  }
  held_ = true;
}

MessageQuietGuard::~MessageQuietGuard() { Release(); }

void MessageQuietGuard::Release() {
  // Released in the reverse order of taking, windows first and the table last. Clearing the list
  // and table_ makes a second call harmless, which the destructor relies on after a failed
  // attempt.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) plat::MutexRelease(*it);
  windows_.clear();
  if (table_) plat::MutexRelease(table_);
  table_ = nullptr;
  held_ = false;
}

// ID 0 stands for the default window. An ID that has no slot returns null without a box, whereas a
// failure inside MessageLock brings the lock box as well.
MessageWindow* MessageLockDefault(plat::Hwnd wnd, ResID id) {
  if (id == 0) id = MessageDefault.load();
  if (!SlotOf(id)) return nullptr;
  MessageWindow* w = MessageLock(wnd, id);
  if (!w) MessageLockBox(wnd, kSiteLock);
  return w;
}

// Reserves the first free slot and marks it MWF_ALLOC; the window itself does not exist until
// MWF_CREATED is set. The serial advances just when a slot is found, and a full table gives 0.
ResID MessageAlloc(plat::Hwnd wnd) {
  MessageTableGuard g(wnd);
  for (int32_t i = 0; i < g_max; ++i) {
    MessageWindow& w = g_table[i];
    if (w.flags & MWF_ALLOC) continue;
    w.id = ResIdMake(RES_MESSAGE, ResSerialNext(g_serial), static_cast<uint32_t>(i));
    w.flags = MWF_ALLOC;
    return w.id;
  }
  return 0;
}

ResID MessageDefaultGet() { return MessageDefault.load(); }

// Accepts only a window that has been created. A refused ID returns 0 and leaves the earlier
// default in force.
ResID MessageDefaultSet(ResID id) {
  MessageWindow* w = MessageSlotGet(id);
  if (!w || !(w->flags & MWF_CREATED)) return 0;
  MessageDefault = id;
  return id;
}

gfx::SprtNode* MessageGroupGet(ResID id) {
  MessageWindow* w = MessageSlotGet(id);
  return w && (w->flags & MWF_SPRITE) ? &w->group : nullptr;
}

// --- Colours, attributes, layout settings -------------------------------------

void MessageColorRamp(gfx::ColorRef out[4], gfx::ColorRef text, gfx::ColorRef back) {
  // Entry 0 is the pure text colour, and entries 1 to 3 move a quarter further towards the back
  // colour per step. For a channel with text 255 and back 0, the integer division gives 255, 192,
  // 128 and 64.
  out[0] = text;
  for (int i = 1; i < 4; ++i) {
    uint32_t v = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      // Signed values are needed here: when the text channel is darker than the back, t - b is
      // negative and the ramp climbs instead of falling.
      int32_t t = static_cast<int32_t>((text.value >> shift) & 0xFF);
      int32_t b = static_cast<int32_t>((back.value >> shift) & 0xFF);
      int32_t c = t - (t - b) * i / 4;
      v |= static_cast<uint32_t>(c & 0xFF) << shift;
    }
    out[i] = gfx::ColorRef(v);
  }
}

// The caller holds the window's lock. A new back colour fills the bitmap, which wipes the text
// drawn so far, and moves the colour key along with it so the empty area stays transparent.
void MessageColorSet(plat::Hwnd, MessageWindow* w, int32_t redraw, gfx::ColorRef text, gfx::ColorRef back) {
  if (!w) return;
  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  bool changed = false;
  const bool backChanged = !(back == w->backColor);
  if (backChanged) {
    w->backColor = back;
    if (w->flags & MWF_SPRITE) {
      gfx::BmpFillRect(&w->bitmap, back, 0, 0, w->w + 2 * kMessageMargin, w->h + 2 * kMessageMargin);
      gfx::SprtSetColorKey(0, &w->sprite, gfx::ToRgb(back), stage, list);
    }
    changed = true;
  }
  gfx::ColorRef ramp[4];
  MessageColorRamp(ramp, text, back);
  for (int i = 0; i < 4; ++i) {
    // Compared before it is overwritten, so that setting the same colours again leaves changed
    // false and costs no composition.
    if (!(ramp[i] == w->ramp[i])) changed = true;
    w->ramp[i] = ramp[i];
  }
  if ((w->flags & MWF_SHADOW) && (w->flags & MWF_SHADOWPLANE) && backChanged)
    gfx::SprtSetMaskColor(0, &w->shadowSprite, gfx::ToRgb(back), stage, list);
  if (changed && redraw == 1 && w->visible && (w->flags & MWF_SPRITE)) {
    gfx::SprtRect r = w->group.rect;
    StageCompose(r);
  }
}

uint32_t MessageTextAttrGet(plat::Hwnd wnd, ResID id) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  uint32_t a = w->flags & (MWF_SMOOTH | MWF_SHADOW);
  MessageUnlock(w);
  return a;
}

// Switches the window between plain, smooth and shadowed text, creating or dropping the planes
// needed, and then draws the text anew from its log. Returns the attributes in force before the
// call, or 0 when the window could not be locked.
uint32_t MessageTextAttrSet(plat::Hwnd wnd, int32_t redraw, ResID id, uint32_t attr) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  const uint32_t cur = w->flags & (MWF_SMOOTH | MWF_SHADOW);
  uint32_t req = AttrOf(attr);
  if (req == cur || !(w->flags & MWF_SPRITE)) {
    MessageUnlock(w);
    return cur;
  }
  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  const int32_t pw = w->w + 2 * kMessageMargin, ph = w->h + 2 * kMessageMargin;
  Rect erased{};
  bool haveErased = false;
  {
    ObjStageGuard sg;
    if ((cur & MWF_SMOOTH) && !(req & MWF_SMOOTH)) {
      // The sprite is rebuilt without the mask before the plane is released, otherwise it would
      // still refer to freed memory.
      SpriteRebuild(w, nullptr);
      gfx::MaskRelease(&w->alpha);
      w->flags &= ~MWF_ALPHAPLANE;
    }
    if ((req & MWF_SMOOTH) && !(w->flags & MWF_ALPHAPLANE)) {
      if (gfx::MaskCreate(&w->alpha, pw, ph, 0)) {
        SpriteRebuild(w, &w->alpha);
        w->flags |= MWF_ALPHAPLANE | MWF_SPRITE;
      } else {
        SpriteRebuild(w, nullptr);
        // Without an alpha plane smooth text is impossible, so the window falls back to plain
        // keyed text. Clearing req also drops the shadow: the next step removes an existing shadow
        // plane and the one after creates none.
        req = 0;
      }
    }
    if ((w->flags & MWF_SHADOWPLANE) && !(req & MWF_SHADOW)) {
      // Taken apart from the outside in: the node leaves the group, then is freed, and the plane
      // it drew from goes last.
      gfx::SprtGroupRemove(0, stage, list, &w->group, &w->shadowSprite);
      gfx::SprtFreeNode(&w->shadowSprite);
      gfx::SprtInitNode(&w->shadowSprite);
      gfx::MaskRelease(&w->shadowPlane);
      w->flags &= ~MWF_SHADOWPLANE;
    }
    if ((req & MWF_SHADOW) && !(w->flags & MWF_SHADOWPLANE)) {
      bool ok = gfx::MaskCreate(&w->shadowPlane, pw, ph, 0) != 0;
      if (ok) {
        uint32_t a = (gfx::ToRgb(w->ramp[3]).value & gfx::SPRT_ATTR_COLOR_MASK) | HiddenBit(w);
        gfx::SprtInitNode(&w->shadowSprite);
        ok = gfx::SprtInitMaskColor(&w->shadowSprite, a, w->x - kMessageMargin, w->y - kMessageMargin, pw, ph,
                                    &w->shadowPlane, 0, 0) != nullptr &&
             gfx::SprtGroupAdd(0, stage, list, &w->group, kMessageLayerShadow, &w->shadowSprite) >= 0;
        // A failure after the plane was made undoes both node and plane, so MWF_SHADOWPLANE is set
        // just when the two exist. The smooth attribute survives; only the shadow is taken out of
        // the request.
        if (!ok) {
          gfx::SprtFreeNode(&w->shadowSprite);
          gfx::SprtInitNode(&w->shadowSprite);
          gfx::MaskRelease(&w->shadowPlane);
        }
      }
      if (ok)
        w->flags |= MWF_SHADOWPLANE;
      else
        req &= ~MWF_SHADOW;
    }
    w->flags = (w->flags & ~(MWF_SMOOTH | MWF_SHADOW)) | req;
  }
  // The pixels are redrawn outside the stage lock: the glyph drawer takes
  // its own locks before the stage's.
  haveErased = MessageErase(wnd, w, &erased) != 0 && w->visible;
  if (w->logCount > 0 && w->log)
    if (MessageLogDrawProc draw = MessageLogDrawHook.load()) draw(wnd, w->id, w->log, w->logCount);
  if (redraw == 1 && haveErased) {
    gfx::SprtRect r{erased.left, erased.top, erased.right, erased.bottom};
    // The window sprite's margin changes with the attribute as well.
    r = gfx::SprtRectUnion(r, w->sprite.rect);
    StageCompose(r);
  }
  MessageUnlock(w);
  return cur;
}

uint32_t MessageTextAttrDefGet() { return MessageTextAttrDefault.load(); }

uint32_t MessageTextAttrDefSet(plat::Hwnd wnd, int32_t applyAll, uint32_t attr) {
  // The exchange swaps in the new default and yields the old one in one step; the old one is the
  // result whether or not the windows are changed as well.
  const uint32_t old = MessageTextAttrDefault.exchange(attr & (MWF_SMOOTH | MWF_SHADOW));
  if (applyAll == 1) {
    const uint32_t a = MessageTextAttrDefault.load();
    for (int32_t i = g_max - 1; i >= 0; --i) {
      MessageWindow& w = g_table[i];
      // MWF_NOLOG windows are passed over, because MessageTextAttrSet erases the pixels and
      // depends on the log to bring the text back.
      if (!(w.flags & MWF_CREATED) || (w.flags & MWF_NOLOG)) continue;
      if ((w.flags & (MWF_SMOOTH | MWF_SHADOW)) == a) continue;
      MessageTextAttrSet(wnd, 1, w.id, a);
    }
  }
  return old;
}

int32_t MessageSpaceSet(plat::Hwnd wnd, ResID id, int32_t spaceX, int32_t spaceY) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  // The pitch is the distance from one cell to the next, cell plus gap: a cell of 24 with spaceX 2
  // gives 26. MessageTagParse subtracts the cell again to report the gap.
  w->pitchW = w->cellW + spaceX;
  w->pitchH = w->cellH + spaceY;
  MessageUnlock(w);
  return 1;
}

// Any value of on other than 1 selects horizontal text. The two direction bits are set and cleared
// together so that exactly one is left on.
int32_t MessageVerticalSet(plat::Hwnd wnd, ResID id, int32_t on) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return 0;
  int32_t old = (w->flags & MWF_VERTICAL) ? 1 : 0;
  if (on == 1)
    w->flags = (w->flags | MWF_VERTICAL) & ~MWF_HORIZONTAL;
  else
    w->flags = (w->flags | MWF_HORIZONTAL) & ~MWF_VERTICAL;
  MessageNewPage(wnd, w->id);
  MessageUnlock(w);
  return old;
}

int32_t* MessageSkipPtrSet(plat::Hwnd wnd, ResID id, int32_t* flag) {
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return nullptr;
  int32_t* old = w->skipFlag;
  // The window keeps the pointer and not the value behind it, so the flag must live until it is
  // replaced here or the window is gone.
  w->skipFlag = flag;
  MessageUnlock(w);
  return old;
}

int32_t MessageKeepPageSet(plat::Hwnd wnd, ResID id, int32_t keep) {
  // Here ID 0 means the module-wide word, not the default window as in the other setters.
  if (id == 0) return std::exchange(MessageKeepPageDefault, keep);
  MessageWindow* w = MessageSlotGet(id);
  // Checked before locking so that a dead ID gives -1 without a box. The lock then checks again,
  // since the window can go in between.
  if (!w || !(w->flags & MWF_CREATED)) return -1;
  if (!(w = MessageLockDefault(wnd, id))) return -1;
  int32_t old = std::exchange(w->keepPage, keep);
  MessageUnlock(w);
  return old;
}

int32_t MessageKeepPageGet(plat::Hwnd wnd, ResID id) {
  if (id == 0) return MessageKeepPageDefault;
  MessageWindow* w = MessageSlotGet(id);
  if (!w || !(w->flags & MWF_CREATED)) return -1;
  if (!(w = MessageLockDefault(wnd, id))) return -1;
  int32_t v = w->keepPage;
  MessageUnlock(w);
  return v;
}

// --- Hiding for a click ------------------------------------------------------

int32_t MessageHideAll(plat::Hwnd wnd, std::span<int32_t> hidden) {
  int32_t any = 0;
  for (int32_t i = g_max - 1; i >= 0; --i) {
    // Cleared first, so that a slot skipped below reads as not hidden by this call. Child windows
    // and those already invisible are skipped, and MessageUnhideAll therefore does not show them.
    if (static_cast<size_t>(i) < hidden.size()) hidden[i] = 0;
    MessageWindow& w = g_table[i];
    if (!(w.flags & MWF_CREATED) || w.parent != 0 || !w.visible) continue;
    MessageHide(wnd, w.id);
    if (static_cast<size_t>(i) < hidden.size()) hidden[i] = 1;
    any = 1;
  }
  return any;
}

void MessageUnhideAll(plat::Hwnd wnd, std::span<const int32_t> hidden) {
  for (int32_t i = 0; i < g_max && static_cast<size_t>(i) < hidden.size(); ++i) {
    if (!hidden[i]) continue;
    MessageWindow& w = g_table[i];
    if (w.flags & MWF_CREATED) MessageShow(wnd, w.id);
  }
}

int32_t MessageHideWaitAll(plat::Hwnd wnd, int32_t) {
  std::vector<int32_t> hidden(static_cast<size_t>(std::max(g_max, 0)), 0);
  int32_t any;
  // Without a hook the wait is for a click after the hide. The old clicks are
  // cleared before the windows go, so a click that comes while they are
  // hidden is never cleared away (the wait would never end); they are given
  // back when nothing was hidden and there is no wait.
  const bool waitClick = !NotifyHook.load();
  int32_t oldL = 0, oldR = 0;
  {
    // The graphic mutex covers taking the old clicks and hiding, and is released at the end of the
    // block, before the wait. A frozen screen returns 1 with no window touched.
    plat::MutexGuard g(SprtFxGraphicMutex.load(), kGraphicMutexWait);
    if (ScreenFrozen.load()) return 1;
    if (waitClick) {
      oldL = ClickTake(MOUSE_LEFT);
      oldR = ClickTake(MOUSE_RIGHT);
    }
    any = MessageHideAll(wnd, hidden);
  }
  int32_t result = 1;
  if (!waitClick) {
    // The hook is told whether anything was hidden and does the waiting itself; a reply other than
    // 1 makes the result 0, but the windows are still shown again.
    if (NotifySend(wnd, 0, NOTIFY_HIDE_WAIT, any) != 1) result = 0;
  } else {
    if (!any) {
      if (oldL) ClickPut(MOUSE_LEFT);
      if (oldR) ClickPut(MOUSE_RIGHT);
      return 1;
    }
    // Quitting or aborting also ends the wait, so shutdown is not held up by a missing click.
    while (!(LClickFlag.load() & 1) && !(RClickFlag.load() & 1) && !SysQuitFlag.load() && !SysAbortFlag.load())
      plat::SleepMs(5);
    // The click that ended the wait is used up here, so it is not read a second time once the
    // windows are back.
    InputClear(INPUT_LCLICK | INPUT_RCLICK);
  }
  MessageUnhideAll(wnd, hidden);
  return result;
}

// --- Text variables and tags ---------------------------------------------------

int32_t MessageNumVarSet(int32_t index, int32_t value) {
  if (index < 0 || index >= kMessageVarCount) return -1;
  MessageNumVar[index] = value;
  return index;
}

int32_t MessageStrVarSet(int32_t index, const char* text) {
  if (index < 0 || index >= kMessageVarCount) return -1;
  // Null is stored as an empty text. The size of the array entry limits the copy.
  base::StrCopyN(MessageStrVar[index], text ? text : "", kMessageStrVarSize);
  return index;
}

namespace {

constexpr uint8_t kZenSharp0 = 0x81, kZenSharp1 = 0x94;

// A signed decimal that stops at the first non-digit; false when negative.
bool TagNumber(const char* p, int32_t& out) {
  bool neg = false;
  if (*p == '-') {
    neg = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  int64_t v = 0;
  // Clamping after each digit keeps v at INT32_MAX or below, so the next v * 10 cannot overflow 64
  // bits and a long run of digits ends as INT32_MAX.
  for (; *p >= '0' && *p <= '9'; ++p) v = std::min<int64_t>(v * 10 + (*p - '0'), INT32_MAX);
  // "-0" passes as 0 and "-5" fails. A text with no digits also gives 0, so [$] means the same as
  // [$0].
  if (neg && v != 0) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// The letter's length (2 for the full-width sharp), 0 for no variable or
// hook tag.
int32_t TagLetter(const char* t, uint32_t& code) {
  const uint8_t c = static_cast<uint8_t>(t[0]);
  // The comma expression sets code and returns the length in one statement.
  if (c == '$') return code = TAG_STRVAR, 1;
  if (c == '#') return code = TAG_NUMVAR, 1;
  if (c == '!') return code = NOTIFY_TAG_GLYPH, 1;
  if (c == '&') return code = NOTIFY_TAG_DRAW, 1;
  if (c == kZenSharp0 && static_cast<uint8_t>(t[1]) == kZenSharp1) return code = TAG_ZENNUMVAR, 2;
  code = 0;
  return 0;
}

// The number text of a [#n] or [＃n] tag.
void NumberText(char* out, size_t size, int32_t value, bool zenkaku) {
  char plain[16];
  std::snprintf(plain, sizeof plain, "%d", value);
  if (zenkaku)
    ZenkakuConvert(out, size, plain);
  else
    base::StrCopyN(out, plain, size);
}

// The index of a variable tag, or -1 (negative, 16 and above).
int32_t VarIndex(const char* afterLetter) {
  int32_t n;
  // Values from 0 up to kMessageVarCount - 1 pass. Because TagNumber clamps, a huge number lands
  // out of range instead of wrapping back into it.
  if (!TagNumber(afterLetter, n) || n >= kMessageVarCount) return -1;
  return n;
}

// budget: the bytes of variable texts still to be expanded, shared by the
// ruby bases of the text.
int32_t TextLen(plat::Hwnd wnd, const char* text, int32_t depth, int32_t& budget);

// The base of [Rbase/ruby] measured, or 0 when the layout would skip the tag
// (no "/" or no "]").
int32_t RubyBaseLen(plat::Hwnd wnd, const char* body, const char* close, int32_t depth, int32_t& budget) {
  char base[256], ruby[256];
  const char* slash = MessageRubyPart(body, close, true, base, sizeof base);
  // The ruby part is copied just to learn whether the tag is closed; its width does not count. A
  // base longer than its buffer is measured as far as it fits.
  if (!slash || !MessageRubyPart(slash + 1, close, false, ruby, sizeof ruby)) return 0;
  return TextLen(wnd, base, depth + 1, budget);
}

// Measures in half-width units, one for a single-byte character and two for a full-width one. With
// variable 0 at 120, "A[#0]" gives 1 + 3 = 4. Variables are opened on the local stack, and a ruby
// base by a recursive call one level deeper.
int32_t TextLen(plat::Hwnd wnd, const char* text, int32_t depth, int32_t& budget) {
  if (!text || depth > kMessageTagDepth) return 0;
  const char* stack[kMessageTagDepth];
  // One buffer per open level, since an outer number is still being read while a later level is
  // filled. The longest number has 11 characters, at most 22 bytes in full width, plus the NUL.
  char numbers[kMessageTagDepth][32];
  int32_t open = 0;
  int32_t units = 0;
  const char* p = text;
  for (;;) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (c == 0) {
      if (open == 0) break;
      // The end of a variable's text resumes just after the tag that opened it.
      p = stack[--open];
      continue;
    }
    if (base::SjisIsLead(c)) {
      if (!p[1]) {  // a cut character ends this text, as in the layout
        ++p;
        continue;
      }
      units += 2;
      p += 2;
      continue;
    }
    if (c == '\\') {
      // Two backslashes and a following byte are a command and take no room; three backslashes are
      // one printed character. A single backslash is an ordinary unit.
      if (p[1] == '\\') {
        if (p[2] == '\\') {
          units += 1;
          p += 3;
        } else {
          p += p[2] ? 3 : 2;
        }
      } else {
        units += 1;
        p += 1;
      }
      continue;
    }
    if (c != '[') {
      units += 1;
      ++p;
      continue;
    }
    if (p[1] == '[') {
      units += 1;
      p += 2;
      continue;
    }
    const char* end = MessageTagClose(p);
    const char* body = p + 1;
    // For an unclosed tag MessageTagClose returns the terminating NUL, and next stays on it so the
    // loop ends there.
    const char* next = *end ? end + 1 : end;
    uint32_t code;
    int32_t letter = TagLetter(body, code);
    // Levels opened here and those of the enclosing ruby bases share one limit. A variable that
    // contains its own tag is therefore opened a limited number of times, after which the tag is
    // skipped.
    const bool canOpen = open < kMessageTagDepth && depth + open < kMessageTagDepth;
    if (*body == 'R' || *body == 'r') {
      units += RubyBaseLen(wnd, body + 1, end, depth + open, budget);
    } else if (code == TAG_STRVAR || code == TAG_NUMVAR || code == TAG_ZENNUMVAR) {
      int32_t n = VarIndex(body + letter);
      if (n >= 0 && canOpen) {
        const char* var = MessageStrVar[n];
        if (code != TAG_STRVAR) {
          NumberText(numbers[open], sizeof numbers[open], MessageNumVar[n], code == TAG_ZENNUMVAR);
          var = numbers[open];
        }
        // A text too large for the remaining budget is not opened, and the tag then counts as
        // nothing.
        if (MessageExpandTake(budget, var)) {
          stack[open] = next;
          p = var;
          ++open;
          continue;
        }
      }
    } else if (code == NOTIFY_TAG_GLYPH || code == NOTIFY_TAG_DRAW) {
      MessageTagInfo info{};
      // Measuring sends the tag to the hook with position -1, -1 and no window. A refused tag
      // takes no room.
      if (MessageTagParse(wnd, body, &info, -1, -1, nullptr, depth + open)) units += info.halfWidth == 1 ? 1 : 2;
    }
    p = next;
  }
  return units;
}

// Per-thread number texts of the look-ahead (a peeked character may lie in one).
thread_local char PeekNumbers[kMessageTagDepth][32];

}  // namespace

const char* MessageTagClose(const char* tag) {
  int32_t level = 0;
  for (const char* q = tag; *q; ++q) {
    // Both bytes of a character are stepped over because a Shift-JIS trail byte can equal a
    // bracket: the long-vowel mark is 0x81 0x5B, and 0x5B is "[".
    if (base::SjisIsLead(*q)) {
      if (!q[1]) return q + 1;  // a cut character ends the text
      ++q;
      continue;
    }
    if (*q == '[') {
      // Inside the tag "[[" is a literal bracket and does not nest. The test against tag makes the
      // opening bracket itself count.
      if (q != tag && q[1] == '[') {
        ++q;
        continue;
      }
      ++level;
    } else if (*q == ']' && --level == 0) {
      return q;
    }
  }
  return tag + std::strlen(tag);
}

const char* MessageRubyPart(const char* p, const char* close, bool toSlash, char* out, size_t size) {
  size_t n = 0;
  int32_t level = 0;
  bool full = false;
  auto put = [&](const char* s, size_t k) {
    // Once a piece does not fit, full blocks the shorter ones after it, so the copy is a clean
    // prefix with no gaps or split characters. Using >= reserves the byte for the NUL.
    if (full || n + k >= size) {
      full = true;
      return;
    }
    std::memcpy(out + n, s, k);
    n += k;
  };
  const char* q = p;
  for (; q < close; ++q) {
    if (base::SjisIsLead(*q)) {
      if (q + 1 >= close) break;  // half a character is never copied
      put(q, 2);
      ++q;
      continue;
    }
    if (*q == '[' && q + 1 < close && q[1] == '[') {
      put(q, 2);
      ++q;
      continue;
    }
    if (*q == '[') ++level;
    if (*q == ']') --level;
    // A slash inside a nested tag belongs to that tag; the separator is the first one at level 0.
    // The scan goes on after the buffer is full, so the separator is still found.
    if (toSlash && *q == '/' && level == 0) break;
    put(q, 1);
  }
  out[n] = 0;
  // The loop may also have stopped at close or at a cut character, so the byte is tested again
  // before it counts as the separator.
  if (toSlash) return q < close && *q == '/' ? q : nullptr;
  return *close == ']' ? close : nullptr;
}

uint32_t MessageTagParse(plat::Hwnd wnd, const char* tagText, MessageTagInfo* out, int32_t x, int32_t y,
                         const MessageWindow* w, int32_t depth) {
  MessageTagInfo local{};
  MessageTagInfo& info = out ? *out : local;
  // Cleared before any test, so a caller's structure holds no old values when 0 is returned.
  info = MessageTagInfo{};
  if (!tagText) return 0;
  uint32_t code;
  int32_t letter = TagLetter(tagText, code);
  if (!letter) return 0;
  int32_t number;
  if (!TagNumber(tagText + letter, number)) return 0;
  info.number = number;
  // Points into the tag text, not to a copy, so it is usable as long as that text is.
  info.params = tagText + letter;
  uint32_t id = 0;
  if (w) {
    info.x = x;
    info.y = y;
    info.cellW = w->cellW;
    info.cellH = w->cellH;
    info.spaceX = w->pitchW - w->cellW;
    info.spaceY = w->pitchH - w->cellH;
    info.flags = w->flags & 0xD8;
    id = w->id;
  } else {
    info.x = info.y = -1;
  }
  // Variable tags are answered here without the hook and are refused at the depth limit. Glyph and
  // draw tags count only when the hook replies 1.
  if (code == TAG_STRVAR || code == TAG_NUMVAR || code == TAG_ZENNUMVAR) return depth < kMessageTagDepth ? code : 0;
  return NotifySend(wnd, id, code, reinterpret_cast<intptr_t>(&info)) == 1 ? code : 0;
}

int32_t MessageTextLenGet(plat::Hwnd wnd, const char* text) {
  int32_t budget = kMessageExpandBudget;
  return TextLen(wnd, text, 0, budget);
}

bool MessageExpandTake(int32_t& budget, const char* text) {
  const size_t n = strnlen(text, kMessageStrVarSize);
  // A refusal leaves the budget as it was: with 10 left, a text of 12 bytes is refused and one of
  // 4 still fits, leaving 6. An empty text costs nothing.
  if (budget < 0 || n > static_cast<size_t>(budget)) return false;
  budget -= static_cast<int32_t>(n);
  return true;
}

const char* MessageCharRead(const char* text, uint16_t* code) {
  uint16_t local;
  uint16_t& c = code ? *code : local;
  if (!text || !*text) {
    c = 0;
    return text;
  }
  const uint8_t b0 = static_cast<uint8_t>(text[0]), b1 = static_cast<uint8_t>(text[1]);
  if (base::SjisIsLead(b0)) {
    if (b1 == 0) {  // a cut character: the text ends here
      // The pointer does not move past a cut character, so reading again gives 0 again.
      c = 0;
      return text;
    }
    c = static_cast<uint16_t>(b0 << 8 | b1);
    return text + 2;
  }
  // Two marks in a row form a single character with the first in the high byte: "!?" gives 0x213F.
  if ((b0 == '!' || b0 == '?') && (b1 == '!' || b1 == '?')) {
    c = static_cast<uint16_t>(b0 << 8 | b1);
    return text + 2;
  }
  c = b0;
  return text + 1;
}

// Finds the next character the layout would meet, looking through tags and variables without
// altering the caller's position or return stack. Code 0 means that nothing follows. A returned
// pointer may lie in PeekNumbers, which a later peek on the same thread overwrites.
const char* MessageCharPeek(plat::Hwnd wnd, const char* text, uint16_t* code, int32_t depth,
                            const char* const returnStack[kMessageTagDepth]) {
  uint16_t local;
  uint16_t& c = code ? *code : local;
  c = 0;
  const char* stack[kMessageTagDepth] = {};
  // The clamp keeps open within both stacks. Missing return positions become null, and popping one
  // ends the loop with code 0.
  int32_t open = std::clamp(depth, 0, kMessageTagDepth);
  for (int32_t i = 0; i < open; ++i) stack[i] = returnStack ? returnStack[i] : nullptr;
  const char* p = text;
  while (p) {
    const uint8_t b = static_cast<uint8_t>(*p);
    if (b == 0) {
      if (open == 0) return p;
      p = stack[--open];
      continue;
    }
    if (b == '[' && p[1] != '[') {
      const char* end = MessageTagClose(p);
      const char* body = p + 1;
      const char* next = *end ? end + 1 : end;
      uint32_t tcode;
      int32_t letter = TagLetter(body, tcode);
      if (tcode == TAG_STRVAR || tcode == TAG_NUMVAR || tcode == TAG_ZENNUMVAR) {
        int32_t n = VarIndex(body + letter);
        if (n >= 0 && open < kMessageTagDepth) {
          stack[open] = next;
          if (tcode == TAG_STRVAR) {
            p = MessageStrVar[n];
          } else {
            NumberText(PeekNumbers[open], sizeof PeekNumbers[open], MessageNumVar[n], tcode == TAG_ZENNUMVAR);
            p = PeekNumbers[open];
          }
          ++open;
          continue;
        }
      } else if (tcode == NOTIFY_TAG_GLYPH || tcode == NOTIFY_TAG_DRAW) {
        MessageTagInfo info{};
        if (MessageTagParse(wnd, body, &info, -1, -1, nullptr, open)) {
          // A hook glyph has no character code, so 0xFF stands for a half-width one and 0xFFFF for
          // a full-width one.
          c = info.halfWidth == 1 ? 0xFF : 0xFFFF;
          return next;
        }
      }
      p = next;
      continue;
    }
    if (b == '[') {
      c = '[';
      return p + 2;
    }
    if (base::SjisIsLead(b)) {
      if (!p[1]) return p + 1;  // cut character: nothing follows
      c = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(p[1]));
      return p + 2;
    }
    if (b == '\r' || b == '\n') {
      c = b;
      const uint8_t b1 = static_cast<uint8_t>(p[1]);
      // CR LF, in either order, is one break and is passed as a pair; two equal bytes such as LF
      // LF are two breaks, so just the first is taken.
      return p + ((b1 == '\r' || b1 == '\n') && b1 != b ? 2 : 1);
    }
    if (b >= 0x20) return MessageCharRead(p, &c);
    ++p;  // other control bytes
  }
  return p;
}

// Enlarges the log by one page into a new block. On success the block is returned still locked and
// the caller has to unlock it; on failure the old log and its capacity are unchanged.
void* MessageLogGrow(MessageWindow* w) {
  if (!w) return nullptr;
  const uint64_t page = MessageLogPage(w->w, w->h, w->cellW, w->cellH);
  // Added in 64 bits so the sum cannot wrap before the test. The limit keeps the size in bytes
  // within 32 bits: at 12 bytes a record, 357913941 records.
  const uint64_t cap = uint64_t{w->logCapacity} + page;
  if (page == 0 || cap > UINT32_MAX / kMessageCharRecSize) return nullptr;
  plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, cap * kMessageCharRecSize);
  if (!h) return nullptr;
  uint8_t* dst = static_cast<uint8_t*>(plat::MemLock(h));
  if (!dst) {
    plat::MemFree(h);
    return nullptr;
  }
  if (w->log) {
    if (void* src = plat::MemLock(w->log)) {
      // The smaller of the recorded capacity and the real block size is copied, so neither block
      // is overrun. The added page stays zero from MEM_ZEROINIT.
      const size_t old = std::min<size_t>(size_t{w->logCapacity} * kMessageCharRecSize, plat::MemSize(w->log));
      std::memcpy(dst, src, old);
      plat::MemUnlock(w->log);
    }
    SysGlobalFreeAll(w->log);
  }
  w->log = h;
  w->logCapacity = static_cast<uint32_t>(cap);
  w->flags |= MWF_LOGGROWN;
  return dst;
}

void MessageLogFullBox(plat::Hwnd wnd, int32_t site) {
  static const std::string& fmt = base::SjisLiteral("\nメッセージバッファが一杯です。\n\n[%d]\n");
  char text[128];
  std::snprintf(text, sizeof text, fmt.c_str(), site);
  plat::MessageBox(wnd, text, GameConfigGet().title, plat::MB_ICONEXCLAMATION);
}

// --- Small helpers -------------------------------------------------------------

int32_t MessageRectInside(const Rect& outer, const Rect& inner) {
  // The order of the two tests decides the empty cases: an empty outer rectangle contains nothing,
  // not even an empty one, while an empty inner one lies inside any other.
  if (outer.right <= outer.left || outer.bottom <= outer.top) return 0;
  if (inner.right <= inner.left || inner.bottom <= inner.top) return 1;
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                 inner.bottom <= outer.bottom
             ? 1
             : 0;
}

int32_t MessageRectMeets(const Rect& a, const Rect& b) {
  if (a.right <= a.left || a.bottom <= a.top || b.right <= b.left || b.bottom <= b.top) return 0;
  // Right and bottom edges are exclusive, so rectangles spanning 0 to 10 and 10 to 20 touch
  // without meeting.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom ? 1 : 0;
}

namespace {
int32_t FlowWidth(const MessageWindow* w) { return w ? w->client.right - w->client.left : 0; }
}  // namespace

void MessageFlowToWindowRect(const MessageWindow* w, uint32_t flowFlags, const Rect* in, Rect* out) {
  if (!in || !out) return;
  // Working on a copy lets in and out be the same rectangle.
  Rect r = *in;
  if (flowFlags & MSGFLOW_VERTICAL) {
    const int32_t W = FlowWidth(w);
    // In vertical text flow x runs down the window and flow y runs from its right edge to the
    // left, so top becomes right and bottom becomes left. With W 400, a cell at left 0, top 24,
    // right 24, bottom 48 lands at left 352, top 0, right 376, bottom 24.
    r = {W - in->bottom, in->left, W - in->top, in->right};
  }
  *out = r;
}

void MessageFlowToWindowPoint(const MessageWindow* w, uint32_t flowFlags, const int32_t in[2], int32_t out[2]) {
  if (!in || !out) return;
  int32_t x = in[0], y = in[1];
  if (flowFlags & MSGFLOW_VERTICAL) {
    // A point marks an edge, not a cell: flow (0, 24) at width 400 becomes (376, 0), the top right
    // corner of the cell that starts there.
    out[0] = FlowWidth(w) - y;
    out[1] = x;
  } else {
    out[0] = x;
    out[1] = y;
  }
}

void MessageWindowToFlowRect(const MessageWindow* w, uint32_t flowFlags, const Rect* in, Rect* out) {
  if (!in || !out) return;
  Rect r = *in;
  if (flowFlags & MSGFLOW_VERTICAL) {
    const int32_t W = FlowWidth(w);
    // The exact inverse of MessageFlowToWindowRect: left 352, top 0, right 376, bottom 24 at width
    // 400 returns to left 0, top 24, right 24, bottom 48.
    r = {in->top, W - in->right, in->bottom, W - in->left};
  }
  *out = r;
}

void MessageWindowToFlowPoint(const MessageWindow* w, uint32_t flowFlags, const int32_t in[2], int32_t out[2]) {
  if (!in || !out) return;
  int32_t x = in[0], y = in[1];
  if (flowFlags & MSGFLOW_VERTICAL) {
    out[0] = y;
    out[1] = FlowWidth(w) - x;
  } else {
    out[0] = x;
    out[1] = y;
  }
}

// The terminating NUL is not part of the list, so byte 0 is reported as absent.
int32_t ByteListHas(uint8_t byte, const char* list) {
  if (!list) return 0;
  for (const char* p = list; *p; ++p)
    if (static_cast<uint8_t>(*p) == byte) return 1;
  return 0;
}

int32_t CharListHas(uint16_t code, const char* list) {
  if (!list) return 0;
  // Entries are byte pairs, high byte first as in MessageCharRead, so a single-byte code is stored
  // with a leading zero byte. A list of whole pairs therefore has to end in two zero bytes; one
  // zero byte alone does not stop the loop.
  for (const char* p = list; p[0] || p[1]; p += 2) {
    uint16_t c = static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
    if (c == code) return 1;
    if (!p[1]) break;  // an odd list ends at its first NUL
  }
  return 0;
}

int32_t MessageShadowTextDraw(MessageWindow* w, int32_t x, int32_t y, const char* text, const gfx::FntRect* clip) {
  if (!w || !text || !w->font || !(w->flags & MWF_SPRITE)) return 0;
  static constexpr struct {
    int32_t dx, dy, step;
  } kPasses[5] = {{2, 1, 3}, {1, 1, 3}, {0, 1, 2}, {1, 0, 1}, {0, 0, 0}};
  gfx::BmpPixels px(&w->bitmap);
  if (!px) return 0;
  int32_t consumed = 0;
  for (const auto& pass : kPasses) {
    // Built anew for each pass, since its address goes to the drawing call and the next pass must
    // start from x and y again. The return value is that of the last pass.
    gfx::FntPoint pos{x + pass.dx, y + pass.dy};
    consumed = gfx::FntDrawText24(px.data(), static_cast<int32_t>(w->bitmap.stride), w->bitmap.width, w->bitmap.height,
                                  &pos, text, w->ramp[pass.step], 0, clip, w->font);
  }
  return consumed;
}

}  // namespace engine
