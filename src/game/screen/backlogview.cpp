#include "game/screen/backlogview.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/globalmem.h"
#include "engine/msgflow.h"
#include "engine/msgglyph.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/poll.h"
#include "engine/rect.h"
#include "engine/sound.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "exec/exstate.h"
#include "game/core/backlog.h"
#include "game/core/backlogring.h"
#include "game/core/decor.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/screenframe/screenkit.h"
#include "game/screenframe/screenloop.h"
#include "game/screenframe/screensvc.h"
#include "gfx/color.h"
#include "gfx/glyph.h"
#include "platform/memory.h"

namespace game {

const std::array<ButtonTemplate, kBacklogButtonCount> BacklogButtonTable{{
    {.picture = 110, .place = {359, 28, 94, 36}, .disabled = {0, 0}, .normal = {0, 72}, .hot = {0, 144}},
    {.picture = 110, .place = {359, 542, 94, 36}, .disabled = {0, 36}, .normal = {0, 108}, .hot = {0, 180}},
}};

namespace {

constexpr int32_t kViewX = 88, kViewY = -83, kViewW = 625, kViewH = 750;
// The scroll buttons' hit areas: the view's width above and below the pages.
constexpr std::array<engine::Rect, kBacklogButtonCount> kScrollHit{{
    {kViewX, 0, kViewX + kViewW, 64},
    {kViewX, 542, kViewX + kViewW, 600},
}};
constexpr int32_t kTopLayer = 30, kFrameLayer = 24, kDimmerLayer = 20;
constexpr uint32_t kDimmerColour = 0x4D4D4D;  // (77, 77, 77)
constexpr int32_t kNameDrop = 0, kTextRight = 25, kTextDrop = 22, kIconGap = 92;
constexpr int32_t kPageStep = 3;  // Page Up and Page Down move by the three shown pages
// The pages the player reaches by keys, with or without a voice.
constexpr std::array<uint8_t, kBacklogViewTargets> kKeyHot{1, 1, 1};

std::vector<engine::MessageCharRec> RecordsRead(plat::MemHandle block, int32_t count) {
  std::vector<engine::MessageCharRec> v;
  if (!block || count <= 0) return v;
  const size_t n = std::min<size_t>(static_cast<size_t>(count), plat::MemSize(block) / engine::kMessageCharRecSize);
  const auto* p = static_cast<const uint8_t*>(plat::MemLock(block));
  if (!p) return v;
  v.resize(n);
  for (size_t i = 0; i < n; ++i) engine::MessageCharRecRead(p + i * engine::kMessageCharRecSize, &v[i]);
  plat::MemUnlock(block);
  return v;
}

struct ViewState {
  std::vector<const BacklogEntry*> list;
  int32_t top = 0;
  std::array<uint8_t, kBacklogViewTargets> usable{};
  std::array<engine::Rect, kBacklogViewTargets> hits{};
  std::array<VoiceRegionRec, 3> regions{};
  std::array<int32_t, kBacklogViewSlots> iconX{};
  engine::ResID replay = 0;
  int32_t scroll = 0;    // an arrow past the first or last shown page: scroll by one
  int32_t painted = -1;  // the top of the page on the screen
};

int32_t TopMax(const ViewState& s) { return std::max(static_cast<int32_t>(s.list.size()) - 3, 0); }

// Draws the entries top - 1 .. top + 3 into the window, as many records as
// its log block holds.
void Compose(plat::Hwnd wnd, BacklogViewCtx* ctx, ViewState& s) {
  s.iconX.fill(0);
  s.regions = {};
  engine::MessageWindow* w = engine::MessageLock(wnd, ctx->window);
  if (!w) return;
  engine::Rect erased{};
  engine::MessageErase(wnd, w, &erased);
  std::vector<engine::MessageCharRec> out;
  const size_t cap = std::min<size_t>(w->logCapacity, plat::MemSize(w->log) / engine::kMessageCharRecSize);
  for (int32_t e = 0; e < kBacklogViewSlots; ++e) {
    const int32_t at = s.top - 1 + e;
    if (at < 0 || at >= static_cast<int32_t>(s.list.size())) continue;
    const BacklogEntry& entry = *s.list[static_cast<size_t>(at)];
    int32_t nameRight = 0;
    for (engine::MessageCharRec r : RecordsRead(entry.nameChars, entry.nameCount)) {
      nameRight = std::max<int32_t>(nameRight, r.x);
      r.y = static_cast<uint16_t>(r.y + kBacklogPageStep * e + kNameDrop);
      if (out.size() < cap) out.push_back(r);
    }
    for (engine::MessageCharRec r : RecordsRead(entry.chars, entry.charCount)) {
      r.x = static_cast<int16_t>(r.x + kTextRight);
      r.y = static_cast<uint16_t>(r.y + kBacklogPageStep * e + kTextDrop);
      if (out.size() < cap) out.push_back(r);
    }
    if (entry.regionCount > 0) {
      s.iconX[e] = nameRight + kIconGap;
      if (e >= 1 && e <= 3) {
        s.regions[e - 1] = entry.region;
        const int32_t k = BLT_SHOWN_FIRST + e - 1;
        s.usable[k] = 1;
        s.hits[k] = {kViewX, kBacklogPageStep * (k + 1) - 91, kViewX + kViewW, kBacklogPageStep * (k + 1) + 59};
      }
    }
  }
  if (auto* p = static_cast<uint8_t*>(plat::MemLock(w->log))) {
    for (size_t i = 0; i < out.size(); ++i) engine::MessageCharRecWrite(p + i * engine::kMessageCharRecSize, out[i]);
    plat::MemUnlock(w->log);
    w->logCount = static_cast<uint32_t>(out.size());
  }
  const plat::MemHandle log = w->log;
  const uint32_t count = w->logCount;
  engine::MessageUnlock(w);
  engine::MessageLogDraw(wnd, ctx->window, log, count);
  engine::MessageRedraw(wnd, ctx->window, 0, nullptr);
}

// The scroll buttons' and the cursor's look for the hot target; the changed
// area joins u.
void HotShow(const ViewState& s, BacklogViewCtx* ctx, int32_t hot, gfx::SprtRect* u) {
  for (int32_t b = 0; b < kBacklogButtonCount; ++b) {
    const int32_t t = BLT_UP + b;
    const int32_t state = !s.usable[t] ? BUTTON_STATE_DISABLED : hot == t ? BUTTON_STATE_HOT : BUTTON_STATE_NORMAL;
    if (ctx->buttons[b].state != state) StateButtonStateSet(&ctx->buttons[b], state, u);
  }
  if (!ctx->cursor) return;
  if (hot >= BLT_SHOWN_FIRST && hot <= BLT_SHOWN_LAST) {
    engine::SprtPosMove(ctx->cursor, -2, 16, kBacklogPageStep * hot + 56, 0);
    engine::SprtVisibleSet(ctx->cursor, 1, -2);
  } else {
    engine::SprtVisibleSet(ctx->cursor, 0, -2);
  }
  if (u) ScreenRectJoin(*u, gfx::SprtRect{0, 0, kViewX, engine::StageHeight.load()});
}

// The page of the view: the composed entries, the usable targets, the
// buttons, the cursor, the voice icons and the frame.
void PagePaint(plat::Hwnd wnd, BacklogViewCtx* ctx, ViewState& s, int32_t hot, bool first) {
  if (first) {
    engine::MessageShow(wnd, ctx->window);
    if (ctx->dimmer) gfx::SprtShow(0, ctx->dimmer, 1, engine::ObjStage(), engine::ObjList());
  }
  s.usable.fill(0);
  s.hits = {};
  s.painted = s.top;
  Compose(wnd, ctx, s);
  s.usable[BLT_CLOSE] = 1;
  if (s.top > 0) s.usable[BLT_UP] = s.usable[BLT_PAGEUP] = 1;
  if (s.top + 3 < static_cast<int32_t>(s.list.size())) s.usable[BLT_DOWN] = s.usable[BLT_PAGEDOWN] = 1;
  s.hits[BLT_UP] = kScrollHit[BLBTN_UP];
  s.hits[BLT_DOWN] = kScrollHit[BLBTN_DOWN];
  HotShow(s, ctx, hot, nullptr);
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

// Up or Left moves to the page above, Down or Right (only without Up or
// Left) to the page below; from no page or a button to the last or the
// first page; past the shown pages they ask for a scroll by one.
int32_t ArrowMove(ViewState& s, const engine::PollInput& in, int32_t hot) {
  const bool up = in.arrows & (engine::POLLDIR_UP | engine::POLLDIR_LEFT);
  const bool down = !up && (in.arrows & (engine::POLLDIR_DOWN | engine::POLLDIR_RIGHT));
  if (up) {
    if (hot < BLT_SHOWN_FIRST || hot > BLT_SHOWN_LAST) return BLT_SHOWN_LAST;
    if (hot > BLT_SHOWN_FIRST) return hot - 1;
    if (s.top > 0) s.scroll = -1;
  } else if (down) {
    if (hot < BLT_SHOWN_FIRST || hot > BLT_SHOWN_LAST) return BLT_SHOWN_FIRST;
    if (hot < BLT_SHOWN_LAST) return hot + 1;
    if (s.top < TopMax(s)) s.scroll = 1;
  }
  return hot;
}

// The top a target moves to (step: notches of the wheel, else 1).
int32_t TopFor(const ViewState& s, int32_t target, int32_t step) {
  switch (target) {
    case BLT_UP:
      return std::max(s.top - step, 0);
    case BLT_DOWN:
      return std::clamp(s.top + step, 0, TopMax(s));
    case BLT_TOP:
      return 0;
    case BLT_BOTTOM:
      return TopMax(s);
    case BLT_PAGEUP:
      return std::max(s.top - kPageStep, 0);
    case BLT_PAGEDOWN:
      return std::clamp(s.top + kPageStep, 0, TopMax(s));
    default:
      return s.top;
  }
}

// The wheel and the page keys: a target the keys choose without making it
// hot, or -1 (step: the wheel's notches).
int32_t KeyTarget(const ViewState& s, const engine::PollInput& in, int32_t* step) {
  int32_t target = -1;
  if (in.wheel < 0 && s.usable[BLT_DOWN]) {
    *step = -in.wheel;
    target = BLT_DOWN;
  } else if (in.wheel > 0 && s.usable[BLT_UP]) {
    *step = in.wheel;
    target = BLT_UP;
  }
  if (in.pageUp && s.usable[BLT_PAGEUP]) target = BLT_PAGEUP;
  if (in.pageDown && s.usable[BLT_PAGEDOWN]) target = BLT_PAGEDOWN;
  if (in.home && s.usable[BLT_UP]) target = BLT_TOP;
  if (in.end && s.usable[BLT_DOWN]) target = BLT_BOTTOM;
  return target;
}

// Replays the voice of a shown page, in place of the one the default window
// still holds and of the last replay.
void Replay(plat::Hwnd wnd, ViewState& s, int32_t page) {
  engine::MessageVoiceStop(wnd, exec::ExDefaultWindow);
  if (s.replay) engine::VoiceStop(s.replay);
  s.replay = 0;
  if (s.regions[page].name[0]) s.replay = engine::VoicePlay(wnd, 15, s.regions[page].name.data(), 0);
}

}  // namespace

int32_t BacklogViewInit(plat::Hwnd wnd, BacklogViewCtx* ctx) {
  *ctx = BacklogViewCtx{};
  gfx::GlyphFont* font = MessageFont.load();
  if (!font) font = reinterpret_cast<gfx::GlyphFont*>(exec::SysMessageFont);
  ScreenParts& p = ctx->parts;
  ScreenPartsStart(p, wnd);
  if (!ScreenPartsWindow(p, ctx->window,
                         engine::MessageCreate(wnd, 0, 0, MSGKIND_BACKLOG, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0),
                                               kViewX, kViewY, kViewW, kViewH, font, engine::MSG_NO_BACKPLATE)))
    return 0;
  if (gfx::GlyphFont* ruby = RubyFont.load()) engine::MessageRubyFontSet(ctx->window, ruby);
  ScreenPartsPictureSprite(p, ctx->cursor, kCursorPicture, kTopLayer, gfx::SPRT_ATTR_HIDDEN, 0, 0, 0);
  ScreenPartsPictureSprite(p, ctx->frame, kFramePictureNumber, kFrameLayer, gfx::SPRT_ATTR_HIDDEN, 0, 0);
  for (engine::ResID& icon : ctx->voiceIcons)
    ScreenPartsPictureSprite(p, icon, kVoiceIconPicture, kTopLayer, gfx::SPRT_ATTR_HIDDEN, 0, 0);
  for (int32_t b = 0; b < kBacklogButtonCount; ++b)
    if (!ScreenPartsButton(p, ctx->buttons[b], kTopLayer, &BacklogButtonTable[b], 0)) return 0;
  ctx->dimmer = ScreenPartsDim(p, kDimmerColour | gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_MUL) | gfx::SPRT_ATTR_HIDDEN,
                               kDimmerLayer, true);
  return 1;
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
    provisional = BacklogEntryStore(wnd, &scratch, regions, &VoiceRegion.region, static_cast<int32_t>(w->logCount),
                                    w->log, nw ? static_cast<int32_t>(nw->logCount) : 0, nw ? nw->log : 0) == 1;
    if (nw) engine::MessageUnlock(nw);
    engine::MessageUnlock(w);
  }
  BacklogViewCtx ctx;
  ViewState s;
  if (!BacklogViewInit(wnd, &ctx)) {
    ScreenClose(wnd, ScreenPartsReleaser(ctx.parts), true, 0);
  } else {
    // Oldest first; with a provisional entry the ring's oldest slot is the one
    // it stands for (the ring holds 45 pages at most).
    const int32_t start = Backlog.next + (provisional ? 1 : 0);
    for (int32_t i = 0; i < kBacklogEntries - (provisional ? 1 : 0); ++i) {
      const BacklogEntry& e = Backlog.entries[static_cast<size_t>((start + i) % kBacklogEntries)];
      if (BacklogEntryUsed(e)) s.list.push_back(&e);
    }
    if (provisional) s.list.push_back(&scratch);
    s.top = TopMax(s);
    Screen v;
    v.code = static_cast<int32_t>(code);
    v.wipes = {0, 0, 0};  // every page shows at once
    v.controls.hit = s.hits.data();
    v.controls.areas = kBacklogViewTargets;
    v.controls.usable = s.usable.data();
    v.controls.buttons = BLT_DOWN + 1;  // the pages and the scroll buttons
    v.controls.keyHot = kKeyHot.data();
    v.controls.navigate = [&](const engine::PollInput& in, int32_t cand) { return ArrowMove(s, in, cand); };
    v.paint = [&](bool first) { PagePaint(wnd, &ctx, s, v.state.hot, first); };
    v.hot = [&](int32_t, int32_t now, gfx::SprtRect& changed) { HotShow(s, &ctx, now, &changed); };
    v.pass = [&](const engine::PollInput& in) {
      if (const int32_t by = std::exchange(s.scroll, 0)) {
        s.top = std::clamp(s.top + by, 0, TopMax(s));
        ScreenSe(wnd, engine::SYSSE_HOT);
        return ScreenStep::Repaint;
      }
      int32_t step = 1;
      const int32_t target = KeyTarget(s, in, &step);
      if (target < 0) return ScreenStep::Stay;
      ScreenSe(wnd, engine::SYSSE_DECIDE);
      const int32_t top = TopFor(s, target, step);
      if (top == s.top) return ScreenStep::Stay;
      s.top = top;
      v.state.hot = -1;  // a key-driven target leaves nothing hot on the next page
      return ScreenStep::Repaint;
    };
    v.act = [&](int32_t target) {
      if (target <= 2)
        Replay(wnd, s, target);
      else
        s.top = TopFor(s, target, 1);
      // An arrow's scroll of the same pass is still to be shown.
      return s.top != s.painted ? ScreenStep::Repaint : ScreenStep::Stay;
    };
    // The replay ends with the viewer, before its close is shown.
    v.stop = [&] {
      if (s.replay) engine::VoiceStop(s.replay);
      s.replay = 0;
    };
    v.parts = &ctx.parts;
    ScreenRun(wnd, v);
  }
  base::GlobalFreeAll(scratch.chars);
  base::GlobalFreeAll(scratch.nameChars);
}

void BacklogViewFromMenu(plat::Hwnd wnd, int32_t context, int32_t, uint32_t window) {
  BacklogView(wnd, window, static_cast<uint32_t>(context));
}

}  // namespace game
