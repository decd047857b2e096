/*
 * Runs the backlog viewer, a modal screen that lists recorded message pages three at a time and
 * replays their voices. BacklogView adds the page still on screen as a temporary newest entry,
 * builds a list of pointers to the used entries, and then calls Pass until it returns false. One
 * Pass composes the pages at the current top, then polls mouse, wheel and keys until the top moves
 * or the viewer closes. ViewState carries the scroll position, highlight and running replay from
 * pass to pass, while BacklogViewCtx owns the window, sprites and buttons. BacklogViewInit must
 * succeed before the first Pass, and BacklogViewFree releases what it made.
 */
#include "game/backlogview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/globalmem.h"
#include "engine/freeze.h"
#include "engine/inputstate.h"
#include "engine/msgflow.h"
#include "engine/msgglyph.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "exec/exstate.h"
#include "game/backlog.h"
#include "game/decor.h"
#include "game/gamecmd.h"
#include "game/gamecore.h"
#include "game/screenkit.h"
#include "game/screenloop.h"
#include "gfx/stage.h"
#include "platform/clock.h"

namespace game {

const std::array<ButtonTemplate, 2> BacklogButtonTable{{
    {110, 359, 28, 94, 36, 0, 0, 0, 72, 0, 144},
    {110, 359, 542, 94, 36, 0, 36, 0, 108, 0, 180},
}};

namespace {

// The window spans y -83 to 667 while the hit areas lie within 0 to 600, so the entries before and
// after the three selectable ones are partly cut off.
constexpr int32_t kViewX = 88, kViewY = -83, kViewW = 625, kViewH = 750;
constexpr int32_t kTopLayer = 30, kFrameLayer = 24, kDimmerLayer = 20;
constexpr uint32_t kDimmerColour = 0x4D4D4D;  // (77, 77, 77)
// Names keep their recorded position, the text moves 25 right and 22 down from its own, and a
// voice icon stands 92 to the right of the name's last record.
constexpr int32_t kNameDrop = 0, kTextRight = 25, kTextDrop = 22, kIconGap = 92;

void Se(plat::Hwnd wnd, int32_t slot) { engine::SysSEPlay(wnd, slot, 0, 1, 0, 0); }

gfx::SprtRect ToSprt(const engine::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
engine::Rect FromSprt(const gfx::SprtRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Adds a shown sprite's rectangle to u before hiding and deleting it, since the area must still be
// repainted afterwards. The id is zeroed, so a second call does nothing.
void SpriteDrop(plat::Hwnd wnd, engine::ResID& id, gfx::SprtRect& u) {
  if (!id) return;
  gfx::SprtRect r{};
  if (engine::SprtIsShown(id) && engine::SprtRectGet(id, &r)) u = gfx::SprtRectUnion(u, r);
  engine::SprtVisibleSet(id, 0, -2);
  engine::SprtDelete(wnd, id, engine::MANAGE_GAME, -2);
  id = 0;
}

std::vector<engine::MessageCharRec> RecordsRead(plat::MemHandle block, int32_t count) {
  std::vector<engine::MessageCharRec> v;
  if (!block || count <= 0) return v;
  // The count is limited to what the block holds: 50 records asked of a 480-byte block give 40 at
  // 12 bytes each.
  const size_t n = std::min<size_t>(static_cast<size_t>(count), plat::MemSize(block) / engine::kMessageCharRecSize);
  const auto* p = static_cast<const uint8_t*>(plat::MemLock(block));
  if (!p) return v;
  v.resize(n);
  for (size_t i = 0; i < n; ++i) engine::MessageCharRecRead(p + i * engine::kMessageCharRecSize, &v[i]);
  plat::MemUnlock(block);
  return v;
}

struct Page {
  const BacklogEntry* entry;
};

// The list, top, hot target, replay and mouse position last from one Pass to the next; usable,
// hits, regions and iconX are rebuilt by each Pass.
struct ViewState {
  // Points into the ring and at BacklogView's scratch entry, so neither may be changed or freed
  // while the viewer runs.
  std::vector<const BacklogEntry*> list;
  int32_t top = 0;
  // Targets 0 to 2 are the three selectable entries from top to bottom, higher ones the controls;
  // -1 means no highlight.
  int32_t hot = -1;
  std::array<uint8_t, kBacklogViewTargets> usable{};
  std::array<engine::Rect, kBacklogViewTargets> hits{};
  std::array<VoiceRegionRec, 3> regions{};
  // 0 means that the slot shows no voice icon.
  std::array<int32_t, kBacklogViewSlots> iconX{};
  engine::ResID replay = 0;
  // Starts off the stage, so the first poll counts as a mouse movement and highlights what lies
  // under the pointer.
  int32_t mouseX = -1, mouseY = -1;
};

// The last top that still fills three rows: 7 entries give 4, and 3 or fewer give 0, which stops
// scrolling.
int32_t TopMax(const ViewState& s) { return std::max(static_cast<int32_t>(s.list.size()) - 3, 0); }

// Draws the entries top - 1 .. top + 3 into the window; the window's
// rectangle joins u.
void Compose(plat::Hwnd wnd, BacklogViewCtx* ctx, ViewState& s, gfx::SprtRect& u) {
  // Pass must clear usable and hits before this call, because only rows with a voice are set
  // below. Its own control targets are filled in afterwards.
  s.iconX.fill(0);
  s.regions = {};
  engine::MessageWindow* w = engine::MessageLock(wnd, ctx->window);
  if (!w) return;
  engine::Rect erased{};
  engine::MessageErase(wnd, w, &erased);
  std::vector<engine::MessageCharRec> out;
  const size_t cap = w->logCapacity;
  for (int32_t e = 0; e < kBacklogViewSlots; ++e) {
    // Slot 1 holds entry top, so with top = 4 slot 0 shows entry 3 and slot 4 shows entry 7. Slots
    // outside the list stay blank.
    const int32_t at = s.top - 1 + e;
    if (at < 0 || at >= static_cast<int32_t>(s.list.size())) continue;
    const BacklogEntry& entry = *s.list[static_cast<size_t>(at)];
    int32_t nameRight = 0;
    for (engine::MessageCharRec r : RecordsRead(entry.nameChars, entry.nameCount)) {
      // Finds the name's rightmost record, which places the icon: a last x of 40 gives 132, and an
      // entry without a name gives 92.
      nameRight = std::max<int32_t>(nameRight, r.x);
      r.y = static_cast<uint16_t>(r.y + kBacklogPageStep * e + kNameDrop);
      // Records beyond the log's capacity are dropped, because out is later written straight into
      // the window's log block.
      if (out.size() < cap) out.push_back(r);
    }
    for (engine::MessageCharRec r : RecordsRead(entry.chars, entry.charCount)) {
      r.x = static_cast<int16_t>(r.x + kTextRight);
      r.y = static_cast<uint16_t>(r.y + kBacklogPageStep * e + kTextDrop);
      if (out.size() < cap) out.push_back(r);
    }
    if (entry.regionCount > 0) {
      s.iconX[e] = nameRight + kIconGap;
      // The outer slots may show an icon but cannot be selected; slots 1 to 3 become targets 0 to
      // 2.
      if (e >= 1 && e <= 3) {
        s.regions[e - 1] = entry.region;
        s.usable[e - 1] = 1;
        const int32_t k = e - 1;
        s.hits[k] = {kViewX, kBacklogPageStep * (k + 1) - 91, kViewX + kViewW, kBacklogPageStep * (k + 1) + 59};
      }
    }
  }
  if (auto* p = static_cast<uint8_t*>(plat::MemLock(w->log))) {
    for (size_t i = 0; i < out.size(); ++i) engine::MessageCharRecWrite(p + i * engine::kMessageCharRecSize, out[i]);
    plat::MemUnlock(w->log);
    w->logCount = static_cast<uint32_t>(out.size());
  }
  // The handle and count are copied out while the window is still locked, since w must not be used
  // after the unlock and the drawing calls take the window by id.
  const plat::MemHandle log = w->log;
  const uint32_t count = w->logCount;
  engine::MessageUnlock(w);
  engine::MessageLogDraw(wnd, ctx->window, log, count);
  engine::MessageRedraw(wnd, ctx->window, 0, nullptr);
  u = gfx::SprtRectUnion(u, {kViewX, kViewY, kViewX + kViewW, kViewY + kViewH});
}

void ButtonsShow(ViewState& s, BacklogViewCtx* ctx, gfx::SprtRect& u) {
  for (int32_t b = 0; b < 2; ++b) {
    const int32_t t = BLT_UP + b;
    // Disabled wins over hot: a button that has just scrolled to the end of the list stays in
    // s.hot but is drawn disabled.
    const int32_t state = !s.usable[t] ? BUTTON_STATE_DISABLED : s.hot == t ? BUTTON_STATE_HOT : BUTTON_STATE_NORMAL;
    // An unchanged button is skipped, so it adds nothing to the area to repaint.
    if (ctx->buttons[b].state != state) StateButtonStateSet(&ctx->buttons[b], state, &u);
  }
}

void CursorShow(ViewState& s, BacklogViewCtx* ctx) {
  if (!ctx->cursor) return;
  // The cursor marks an entry row even if that entry has no voice, because the arrow keys step
  // through rows without checking usable.
  if (s.hot >= 0 && s.hot <= 2) {
    engine::SprtPosMove(ctx->cursor, -2, 16, kBacklogPageStep * s.hot + 56, 0);
    engine::SprtVisibleSet(ctx->cursor, 1, -2);
  } else {
    engine::SprtVisibleSet(ctx->cursor, 0, -2);
  }
}

// Ends a screen change made under a freeze with the wipe effect; without a freeze it recomposes
// just the rectangle u.
void Present(plat::Hwnd wnd, const gfx::SprtRect& u) {
  if (engine::ScreenFreezeGet()) {
    engine::ScreenWipe(wnd, kScreenWipeEffect, 0, gfx::ColorRef{}, 0);
  } else {
    engine::StageCompose(u);
  }
}

bool Quit() { return engine::SysQuitFlag.load() || engine::SysAbortFlag.load(); }

// Sets the hot target, with its sounds and images.
void HotSet(plat::Hwnd wnd, ViewState& s, BacklogViewCtx* ctx, int32_t hot) {
  // The input loop calls this on each poll that gets that far, so without this test the sounds
  // would repeat and the stage would be recomposed constantly.
  if (hot == s.hot) return;
  gfx::SprtRect u{};
  if (s.hot >= 0 && s.hot <= 4) Se(wnd, 3);
  // Must be set before CursorShow and ButtonsShow, which both read s.hot.
  s.hot = hot;
  if (hot >= 0 && hot <= 4) Se(wnd, 2);
  CursorShow(s, ctx);
  ButtonsShow(s, ctx, u);
  if (ctx->cursor) {
    gfx::SprtRect r{};
    engine::SprtRectGet(ctx->cursor, &r);
    // Repaints the strip left of the text window, where CursorShow places the cursor at x = 16.
    u = gfx::SprtRectUnion(u, {0, 0, 88, 600});
  }
  Present(wnd, u);
}

// Runs one pass of pages until the top changes (true) or the viewer closes.
bool Pass(plat::Hwnd wnd, uint32_t code, BacklogViewCtx* ctx, ViewState& s, bool first, bool forgetHot) {
  // BacklogView has already frozen the screen for the first pass. Later passes freeze here, before
  // the old page is erased, so that Present can wipe from it to the new one.
  if (!first) engine::ScreenFreeze();
  gfx::SprtRect u{};
  {
    // Cleared before Compose, which marks the voiced rows; stale marks would leave rows of the
    // previous page selectable.
    s.usable.fill(0);
    s.hits = {};
    Compose(wnd, ctx, s, u);
    s.usable[BLT_CLOSE] = 1;
    if (s.top > 0) s.usable[BLT_UP] = s.usable[BLT_PAGEUP] = 1;
    // Scrolling down is possible while an entry lies below the three rows: with 7 entries, top 3
    // allows it and top 4 does not.
    if (s.top + 3 < static_cast<int32_t>(s.list.size())) s.usable[BLT_DOWN] = s.usable[BLT_PAGEDOWN] = 1;
    s.hits[BLT_UP] = {kViewX, 0, kViewX + kViewW, 64};
    s.hits[BLT_DOWN] = {kViewX, 542, kViewX + kViewW, 600};
    if (forgetHot) s.hot = -1;
    if (s.hot >= 0 && !s.usable[s.hot] && s.hot > 4) s.hot = -1;
    ButtonsShow(s, ctx, u);
    CursorShow(s, ctx);
    for (int32_t e = 0; e < kBacklogViewSlots; ++e) {
      if (!ctx->voiceIcons[e]) continue;
      if (s.iconX[e]) {
        engine::SprtPosMove(ctx->voiceIcons[e], -2, s.iconX[e], kBacklogPageStep * e - 84, 0);
        engine::SprtVisibleSet(ctx->voiceIcons[e], 1, -2);
      } else {
        engine::SprtVisibleSet(ctx->voiceIcons[e], 0, -2);
      }
    }
    if (ctx->frame) engine::SprtVisibleSet(ctx->frame, 1, -2);
  }
  Present(wnd, u);
  // Drops clicks and keys gathered while the page was being built, so that they do not act on the
  // new page.
  engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_RCLICK | engine::INPUT_KEYS);
  const int32_t len = static_cast<int32_t>(s.list.size());
  for (;;) {
    plat::SleepMs(1);
    if (Quit()) return false;
    ScreenPollScript(wnd);
    ScreenRequests(wnd, static_cast<int32_t>(code));
    int32_t target = -1, step = 1;
    bool keyDriven = false;
    const int32_t mx = engine::MouseStageX.load(), my = engine::MouseStageY.load();
    int32_t under = engine::RectListHit(s.hits.data(), kBacklogViewTargets, mx, my);
    // An unusable target counts as empty space for the mouse.
    if (under >= 0 && !s.usable[under]) under = -1;
    int32_t hot = s.hot;
    if (mx != s.mouseX || my != s.mouseY) {
      s.mouseX = mx;
      s.mouseY = my;
      // A moving mouse takes the highlight, even to nothing when it leaves the targets.
      hot = under;
    } else if (under != hot) {
      // A resting mouse must not take the highlight back from the keyboard, and a click there is
      // ignored until the highlight and the pointer agree again.
      under = -1;
    }
    if (const int32_t wheel = engine::WheelGet()) {
      engine::WheelClear();
      if (wheel < 0 && s.usable[BLT_DOWN]) {
        // The wheel amount becomes the number of entries to scroll, which the switch below limits:
        // -2 at top 4 of at most 5 ends at 5.
        step = -wheel;
        target = BLT_DOWN;
        keyDriven = true;
      } else if (wheel > 0 && s.usable[BLT_UP]) {
        step = wheel;
        target = BLT_UP;
        keyDriven = true;
      }
    }
    const int32_t tabs = engine::KeyCountGet(engine::VK_TAB), backTabs = engine::KeyShiftCountGet(engine::VK_TAB);
    // Looks for a usable target among 0 to 4 without wrapping. From 2, Tab tries 3 and then 4;
    // past 4 it yields -1, and the next Tab starts again at 0.
    auto nextUsable = [&](int32_t from, int32_t dir) {
      for (int32_t i = from; i >= 0 && i <= 4; i += dir)
        if (s.usable[i]) return i;
      return -1;
    };
    if (tabs)
      hot = nextUsable(hot < 0 ? 0 : hot + 1, 1);
    else if (backTabs)
      hot = nextUsable(hot < 0 ? 4 : hot - 1, -1);
    const bool up = engine::KeyCountGet(engine::VK_UP) || engine::KeyCountGet(engine::VK_LEFT);
    const bool down = !up && (engine::KeyCountGet(engine::VK_DOWN) || engine::KeyCountGet(engine::VK_RIGHT));
    if (up) {
      // With no row highlighted, Up enters at the bottom row and Down at the top one.
      if (hot < 0 || hot > 2) {
        hot = 2;
      } else if (hot > 0) {
        --hot;
      } else if (s.top > 0) {
        // At the edge row the list moves by one entry while the highlight stays on that row.
        // Returning here bypasses the switch below, which would reset a key-driven highlight.
        --s.top;
        Se(wnd, 2);
        HotSet(wnd, s, ctx, hot);
        return true;
      }
    } else if (down) {
      if (hot < 0 || hot > 2) {
        hot = 0;
      } else if (hot < 2) {
        ++hot;
      } else if (s.top < TopMax(s)) {
        ++s.top;
        Se(wnd, 2);
        HotSet(wnd, s, ctx, hot);
        return true;
      }
    }
    // Later tests override earlier ones and the wheel, so closing wins when several inputs arrive
    // in the same poll.
    if (engine::KeyTrigGet(engine::VK_PRIOR) && s.usable[BLT_PAGEUP]) target = BLT_PAGEUP, keyDriven = true;
    if (engine::KeyTrigGet(engine::VK_NEXT) && s.usable[BLT_PAGEDOWN]) target = BLT_PAGEDOWN, keyDriven = true;
    if (engine::KeyTrigGet(engine::VK_HOME) && s.usable[BLT_UP]) target = BLT_TOP, keyDriven = true;
    if (engine::KeyTrigGet(engine::VK_END) && s.usable[BLT_DOWN]) target = BLT_BOTTOM, keyDriven = true;
    if (engine::KeyTrigGet(engine::VK_ESCAPE) || (engine::RClickFlag.load() & 1)) target = BLT_CLOSE, keyDriven = true;
    HotSet(wnd, s, ctx, hot);
    // Click, Enter and Space act on the highlighted target, and only when no wheel, paging or
    // close input has already chosen one.
    if (target < 0) {
      if ((engine::LClickFlag.load() & 1) && under >= 0 && under == s.hot)
        target = s.hot;
      else if (s.hot >= 0 && (engine::KeyTrigGet(engine::VK_RETURN) || engine::KeyTrigGet(engine::VK_SPACE)))
        target = s.hot;
      // A click that hit nothing is used up here, or it could fire later once the pointer reaches
      // a target.
      engine::InputClear(engine::INPUT_LCLICK);
    }
    if (target < 0) continue;
    const int32_t oldTop = s.top;
    switch (target) {
      case BLT_UP:
        s.top = std::max(s.top - step, 0);
        break;
      case BLT_DOWN:
        s.top = std::clamp(s.top + step, 0, TopMax(s));
        break;
      case BLT_TOP:
        s.top = 0;
        break;
      case BLT_BOTTOM:
        s.top = TopMax(s);
        break;
      case BLT_PAGEUP:
        s.top = std::max(s.top - 3, 0);
        break;
      case BLT_PAGEDOWN:
        s.top = std::clamp(s.top + 3, 0, TopMax(s));
        break;
      case BLT_CLOSE:
        Se(wnd, 1);
        return false;
      default:
        // Enter can reach a row without a voice, since the arrow keys highlight those too; such a
        // row is ignored.
        if (target >= 0 && target <= 2 && s.usable[target]) {
          Se(wnd, 0);
          // The message window's voice and an earlier replay are stopped first, so that the new
          // one does not play over them.
          engine::MessageVoiceStop(wnd, exec::ExDefaultWindow);
          if (s.replay) engine::VoiceStop(s.replay);
          s.replay = 0;
          if (s.regions[target].name[0]) s.replay = engine::VoicePlay(wnd, 15, s.regions[target].name.data(), 0);
        }
        break;
    }
    if (target >= BLT_UP && target != BLT_CLOSE) Se(wnd, 0);
    engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_RCLICK | engine::INPUT_KEYS);
    // At either end of the list the top may not move; the loop then goes on without composing the
    // page again.
    if (s.top != oldTop) {
      // After wheel or key scrolling the highlight is dropped, while a button that was clicked or
      // confirmed keeps it for repeated use.
      if (keyDriven) s.hot = -1;
      return true;
    }
    (void)len;
  }
}

}  // namespace

// Builds the viewer's parts and returns 0 on failure with nothing left for the caller to free. The
// sprites start hidden and are shown by Pass, the dimmer by BacklogView. A picture id of 0 does
// not stop the viewer, as later uses test for it.
int32_t BacklogViewInit(plat::Hwnd wnd, BacklogViewCtx* ctx) {
  *ctx = BacklogViewCtx{};
  gfx::GlyphFont* font = MessageFont.load();
  if (!font) font = reinterpret_cast<gfx::GlyphFont*>(exec::SysMessageFont);
  ctx->window = engine::MessageCreate(wnd, 0x10, 0, MSGKIND_BACKLOG, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0), kViewX,
                                      kViewY, kViewW, kViewH, font, engine::MSG_NO_BACKPLATE);
  if (!ctx->window) return 0;
  if (gfx::GlyphFont* ruby = RubyFont.load()) engine::MessageRubyFontSet(ctx->window, ruby);
  ctx->cursor = ScreenPicture(wnd, kCursorPicture, kTopLayer, gfx::SPRT_ATTR_HIDDEN, 0, 0, 0);
  ctx->frame = ScreenPicture(wnd, kFramePictureNumber, kFrameLayer, gfx::SPRT_ATTR_HIDDEN, 0, 0);
  for (engine::ResID& icon : ctx->voiceIcons)
    icon = ScreenPicture(wnd, kVoiceIconPicture, kTopLayer, gfx::SPRT_ATTR_HIDDEN, 0, 0);
  // Both buttons are required: if one fails, what was already built is released again.
  for (int32_t b = 0; b < 2; ++b)
    if (!StateButtonCreate(wnd, &ctx->buttons[b], engine::MANAGE_GAME, 0, kTopLayer, &BacklogButtonTable[b], 0)) {
      engine::Rect r{};
      BacklogViewFree(wnd, ctx, &r);
      return 0;
    }
  gfx::SprtLayerHead* heads = engine::ObjLayerHeads();
  if (heads) {
    // The dimmer node lives inside ctx and is linked into the stage's list, so ctx must not move
    // or go out of scope before BacklogViewFree unlinks it.
    engine::ObjStageGuard sg;
    gfx::SprtInitBox(&ctx->dimmer, kDimmerColour | gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_MUL) | gfx::SPRT_ATTR_HIDDEN, 0,
                     0, engine::StageWidth.load(), engine::StageHeight.load(), 24);
    ctx->dimmerLinked =
        gfx::SprtInsertAfter(0, engine::ObjStage(), engine::ObjList(), &heads[kDimmerLayer], &ctx->dimmer) != nullptr;
  }
  return 1;
}

// Releases the context and reports in out, which may be null, the area that was covered.
// BacklogViewInit also calls it on a half-built context, so window, sprites and dimmer are tested
// before their release.
void BacklogViewFree(plat::Hwnd wnd, BacklogViewCtx* ctx, engine::Rect* out) {
  gfx::SprtRect u{};
  for (StateButton& b : ctx->buttons) {
    gfx::SprtRect r{};
    StateButtonRelease(wnd, &b, -2, &r);
    u = gfx::SprtRectUnion(u, r);
  }
  SpriteDrop(wnd, ctx->cursor, u);
  for (engine::ResID& icon : ctx->voiceIcons) SpriteDrop(wnd, icon, u);
  SpriteDrop(wnd, ctx->frame, u);
  if (ctx->window) {
    engine::Rect r{};
    if (engine::MessageIsDisp(ctx->window)) engine::MessageHideRect(wnd, ctx->window, &r);
    u = gfx::SprtRectUnion(u, ToSprt(r));
    engine::MessageDelete(wnd, ctx->window);
    ctx->window = 0;
  }
  if (ctx->dimmerLinked) {
    engine::ObjStageGuard sg;
    // The rectangle is read before the node is freed.
    u = gfx::SprtRectUnion(u, ctx->dimmer.rect);
    gfx::SprtRemove(0, engine::ObjStage(), engine::ObjList(), &ctx->dimmer);
    gfx::SprtFreeNode(&ctx->dimmer);
    ctx->dimmerLinked = false;
  }
  if (out) *out = FromSprt(u);
}

void BacklogView(plat::Hwnd wnd, uint32_t, uint32_t code) {
  // The page on screen joins the list as its newest entry, built apart from
  // the ring so that no stored page is touched.
  BacklogEntry scratch{};
  bool provisional = false;
  const engine::ResID def = exec::ExDefaultWindow;
  if (engine::MessageWindow* w = def && engine::MessageSlotGet(def) ? engine::MessageLock(wnd, def) : nullptr) {
    int32_t regions = VoiceRegion.count;
    if ((Backlog.flags & BACKLOG_RECORDING) && VoiceRegion.currentVoice[0] && w->dirty.right > w->dirty.left &&
        w->dirty.bottom > w->dirty.top)
      if (VoiceRegionAdd(wnd, regions, &w->dirty, VoiceRegion.currentVoice.data()) > 0) ++regions;
    engine::MessageWindow* nw = MessageNameWindow ? engine::MessageLock(wnd, MessageNameWindow) : nullptr;
    // The entry gets its own copies of the records, so the live windows can be unlocked straight
    // away.
    provisional = BacklogEntryStore(wnd, &scratch, regions, &VoiceRegion.region, static_cast<int32_t>(w->logCount),
                                    w->log, nw ? static_cast<int32_t>(nw->logCount) : 0, nw ? nw->log : 0) == 1;
    if (nw) engine::MessageUnlock(nw);
    engine::MessageUnlock(w);
  }
  BacklogViewCtx ctx;
  ViewState s;
  if (BacklogViewInit(wnd, &ctx)) {
    // Oldest first; with a provisional entry the ring's oldest slot is the one
    // it stands for (the ring holds 45 pages at most).
    const int32_t start = Backlog.next + (provisional ? 1 : 0);
    for (int32_t i = 0; i < kBacklogEntries - (provisional ? 1 : 0); ++i) {
      const BacklogEntry& e = Backlog.entries[static_cast<size_t>((start + i) % kBacklogEntries)];
      // Unused ring slots are skipped, so a ring that is not yet full gives a shorter list without
      // gaps.
      if (BacklogEntryUsed(e)) s.list.push_back(&e);
    }
    if (provisional) s.list.push_back(&scratch);
    // Opens at the newest pages: with 7 entries, top 4 shows entries 4 to 6.
    s.top = TopMax(s);
    engine::WheelClear();
    // Frozen before the window and dimmer appear, so that the first Pass can wipe from the game
    // screen.
    engine::ScreenFreeze();
    engine::MessageShow(wnd, ctx.window);
    if (ctx.dimmerLinked) {
      engine::ObjStageGuard sg;
      gfx::SprtShow(0, &ctx.dimmer, 1, engine::ObjStage(), engine::ObjList());
    }
    bool first = true, forget = false;
    while (Pass(wnd, code, &ctx, s, first, forget)) {
      first = false;
      forget = s.hot == -1;
    }
    if (s.replay) engine::VoiceStop(s.replay);
    engine::Rect r{};
    // On quit the stage is recomposed at once without the closing wipe.
    if (engine::SysQuitFlag.load()) {
      BacklogViewFree(wnd, &ctx, &r);
      engine::StageCompose();
    } else {
      engine::ScreenFreeze();
      BacklogViewFree(wnd, &ctx, &r);
      engine::ScreenWipe(wnd, kScreenWipeEffect, 0, gfx::ColorRef{}, 0);
    }
  }
  // Reached on each path, including a failed BacklogViewInit; the list's pointer to scratch is no
  // longer used here.
  base::GlobalFreeAll(scratch.chars);
  base::GlobalFreeAll(scratch.nameChars);
  engine::InputClear(engine::INPUT_SCREEN);
}

// The menu's context becomes the code that Pass hands to ScreenRequests; BacklogView ignores the
// window argument.
void BacklogViewFromMenu(plat::Hwnd wnd, int32_t context, int32_t, uint32_t window) {
  BacklogView(wnd, window, static_cast<uint32_t>(context));
}

}  // namespace game
