/*
 * Runs the save and load screen as a blocking loop on the calling thread. SaveLoadScreen builds
 * the buttons, font and pictures in a SaveScreenCtx, then alternates between two loops: the outer
 * one repaints the current page and presents it, the inner one polls input until an action needs a
 * repaint or closes the screen. The painter tells the loop through the usable array which rows can
 * be chosen, and that array then steers mouse hits, Tab, arrows and button states. Sprite changes
 * are made under ObjStageGuard, and their rectangles are united so that one compose or transition
 * shows them together. The context is freed on every way out, including a failed setup.
 */
#include "game/savescreen.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/bytes.h"
#include "base/error.h"
#include "engine/freeze.h"
#include "engine/inputstate.h"
#include "engine/keyread.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "exec/exstate.h"
#include "exec/report.h"
#include "exec/sprtcheck.h"
#include "exec/sysdata.h"
#include "exec/textextent.h"
#include "game/gamecmd.h"
#include "game/gamecore.h"
#include "game/pictures.h"
#include "game/saveslot.h"
#include "game/screenkit.h"
#include "game/screenloop.h"
#include "gfx/glyph.h"
#include "gfx/stage.h"
#include "platform/clock.h"
#include "platform/font.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace game {

// Indexed like the buttons: five rows, then the strip above them (previous page) and the strip
// below (next page). Rows start at y = 67 + 97 * k and are 83 high, the same figures SaveListPaint
// uses, so change both together.
const engine::Rect SaveScreenHitRects[kSaveScreenButtons] = {
    {142, 67, 657, 150},  {142, 164, 657, 247}, {142, 261, 657, 344}, {142, 358, 657, 441},
    {142, 455, 657, 538}, {142, 0, 657, 64},    {142, 542, 657, 600},
};
// Used only for the arrow-key search, not for drawing. What counts is the vertical order: previous
// page at 110, rows from 200 to 600, next page at 700.
const exec::SelectPoint SaveScreenArrowPoints[kSaveScreenButtons] = {
    {120, 200}, {130, 300}, {140, 400}, {180, 500}, {160, 600}, {110, 110}, {170, 700},
};

// The sum is made in 64 bits so that a large step cannot overflow, and the remainder is lifted
// when negative because C++ keeps the sign of the dividend. Page 0 with step -1 gives -1, then 5;
// page 5 with step 1 gives 0.
int32_t SavePageStep(int32_t page, int64_t step) {
  const int64_t p = (int64_t{page} + step) % kSavePageCount;
  return static_cast<int32_t>(p < 0 ? p + kSavePageCount : p);
}

int32_t SavePageFirstSlot(int32_t page) { return SavePageStep(page, 0) * kSaveRowsPerPage; }

// Reduces the value modulo 10^digits, then fills out from the right. With two digits, 7 becomes 0,
// 7 and 123 becomes 2, 3. For ten digits the modulus is 10^10, which is why the arithmetic is
// 64-bit.
void DigitsOf(int32_t value, int32_t digits, uint8_t* out) {
  if (digits < 1) return;
  if (digits > 10) digits = 10;
  int64_t v = std::llabs(int64_t{value});
  int64_t mod = 1;
  for (int32_t i = 0; i < digits; ++i) mod *= 10;
  v %= mod;
  for (int32_t i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(v % 10);
    v /= 10;
  }
}

void DigitsDraw(int32_t value, engine::ResID bitmap, int32_t x, int32_t y, int32_t step, int32_t w, int32_t h,
                int32_t digits, engine::ResID digitPicture) {
  if (digits < 1) return;
  uint8_t d[10];
  DigitsOf(value, digits, d);
  // The bound of 10 matches the clamp in DigitsOf, which fills no more than ten entries of d.
  for (int32_t i = 0; i < digits && i < 10; ++i)
    engine::BitmapBltTrans(bitmap, x + i * step, y, digitPicture, 0, d[i] * h, w, h);
}

}  // namespace game

// ---- the screen ---------------------------------------------------------------------

namespace game {

// Same order as the hit rectangles. The picture number, 211 for rows and 210 for page buttons,
// decides in SaveScreenInit which loaded picture a button is made from.
const ButtonTemplate SaveScreenButtons[kSaveScreenButtons] = {
    {211, 0, 59, 800, 98, -1, -1, -1, -1, 0, 0},    {211, 0, 156, 800, 98, -1, -1, -1, -1, 0, 98},
    {211, 0, 253, 800, 98, -1, -1, -1, -1, 0, 196}, {211, 0, 350, 800, 98, -1, -1, -1, -1, 0, 294},
    {211, 0, 447, 800, 98, -1, -1, -1, -1, 0, 392}, {210, 359, 28, 94, 36, 0, 0, 0, 72, 0, 144},
    {210, 359, 542, 94, 36, 0, 36, 0, 108, 0, 180},
};

namespace {

constexpr int32_t kButtonLayer = 20, kListLayer = 18;
// Cancel is one past the last real button, so it has no rectangle, sprite or usable entry. It can
// still be stored in hot, hence the checks against kSaveScreenButtons before hot is used as an
// index.
constexpr int32_t kBtnPrev = 5, kBtnNext = 6, kBtnCancel = 7;

gfx::SprtRect Union(const gfx::SprtRect& a, const gfx::SprtRect& b) { return gfx::SprtRectUnion(a, b); }

// Presents the changed area: through the transition while the screen is
// frozen, else at once.
void Present(plat::Hwnd wnd, const gfx::SprtRect& changed, int32_t ms) {
  if (engine::ScreenFreezeGet()) {
    // If the transition reports failure, the freeze is lifted here so the display does not stay
    // frozen.
    if (!engine::ScreenWipe(wnd, kScreenWipeEffect, ms, gfx::ColorRef{}, 0)) engine::ScreenUnfreeze(wnd);
  } else {
    engine::StageCompose(changed);
  }
}

}  // namespace

// Returns 1 when the font and all buttons exist, else 0. On failure it leaves whatever it had
// already made in ctx, so the caller must run SaveScreenFree in either case.
int32_t SaveScreenInit(plat::Hwnd wnd, SaveScreenCtx* ctx) {
  plat::LogFont lf = gfx::FntLogFontMake(34, base::SjisLiteral("ＭＳ 明朝").c_str());
  if (gfx::FntCreate(wnd, &ctx->font, 0, &lf, 34, 34) != 1) {
    exec::ExSysErrorBox(wnd, kSiteSaveScreenFont, GameSourcePath, base::ErrorText(base::LERR_RESOURCE));
    return 0;
  }
  ctx->titleWindow = engine::MessageCreate(wnd, engine::MSGCREATE_NOLOG | engine::MWF_HORIZONTAL, 0,
                                           engine::MSGKIND_PLAIN, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0), 177, 73,
                                           476, 34, ctx->font, engine::MSG_NO_BACKPLATE);
  if (ctx->titleWindow && engine::OsVersion > 400) engine::MessageTextAttrSet(wnd, 0, ctx->titleWindow, 192);
  const engine::ResID pages = ScreenPictureLoad(wnd, 210, 1), rows = ScreenPictureLoad(wnd, 211, 1);
  bool ok = pages && rows;
  for (int32_t i = 0; ok && i < kSaveScreenButtons; ++i)
    ok = StateButtonCreate(wnd, &ctx->buttons[i], engine::MANAGE_GAME, 0, kButtonLayer, &SaveScreenButtons[i],
                           SaveScreenButtons[i].picture == 210 ? pages : rows) == 1;
  // The references from loading are given up whether or not the buttons were made, so the early
  // return below leaks neither picture.
  if (pages) engine::BitmapUnref(pages);
  if (rows) engine::BitmapUnref(rows);
  if (!ok) return 0;
  // These loads do not decide the result: a digit picture that is missing leaves a zero handle,
  // which SaveScreenFree skips.
  ctx->slotDigits = ScreenPictureLoad(wnd, kSlotDigitPicture, 1);
  ctx->dateDigits = ScreenPictureLoad(wnd, kDateDigitPicture, 1);
  ctx->timeDigits = ScreenPictureLoad(wnd, kPlayTimeDigitPicture, 1);
  return 1;
}

// Works on a partly built context, since handles are tested before release and then zeroed. The
// area uncovered by the buttons and list is returned through out, which may be null when the
// caller redraws the whole stage.
void SaveScreenFree(plat::Hwnd wnd, SaveScreenCtx* ctx, gfx::SprtRect* out) {
  gfx::SprtRect changed{};
  for (engine::ResID* p : {&ctx->slotDigits, &ctx->dateDigits, &ctx->timeDigits}) {
    if (*p) engine::BitmapUnref(*p);
    *p = 0;
  }
  for (StateButton& b : ctx->buttons) {
    gfx::SprtRect r{};
    StateButtonRelease(wnd, &b, -2, &r);
    changed = Union(changed, r);
  }
  ScreenSpriteDrop(wnd, ctx->list, &changed);
  // The window goes before the font it was created with. Nothing here ever shows it, as it only
  // serves as a surface for title text, so its rectangle is not added to the changed area.
  if (ctx->titleWindow) {
    engine::Rect r{};
    engine::MessageHideRect(wnd, ctx->titleWindow, &r);
    engine::MessageDelete(wnd, ctx->titleWindow);
    ctx->titleWindow = 0;
  }
  if (ctx->font) {
    gfx::FntDelete(ctx->font);  // kept while another thread still holds it
    ctx->font = nullptr;
  }
  if (out) *out = changed;
}

// Rebuilds the list as one picture: loads a fresh background, draws five rows into it and wraps it
// in a new sprite. It writes usable for the rows only. If the background cannot be loaded, the old
// list is already gone and usable keeps the caller's values.
void SaveListPaint(plat::Hwnd wnd, SaveScreenCtx* ctx, gfx::SprtRect* out, int32_t isSave, int32_t firstSlot,
                   uint8_t usable[5]) {
  gfx::SprtRect changed{};
  // Must be read before the old sprite is deleted; it decides below whether the whole list area or
  // just the rows count as changed.
  const bool wasShown = ctx->list && engine::SprtIsShown(ctx->list);
  if (ctx->list) {
    engine::SprtVisibleSet(ctx->list, 0, -2);
    engine::SprtDelete(wnd, ctx->list, 0, -2);
    ctx->list = 0;
  }
  const engine::ResID pic = ScreenPictureLoad(wnd, isSave ? kSaveListPicture : kLoadListPicture, 0);
  if (!pic) {
    if (out) *out = changed;
    return;
  }
  for (int32_t k = 0; k < kSaveRowsPerPage; ++k) {
    const int32_t t = 67 + 97 * k;
    // Added even for an empty slot, because the previous page may have had text in this row.
    changed = Union(changed, gfx::SprtRect{142, t, 657, t + 83});
    const int32_t slot = (firstSlot + k) % kSaveSlotCount;
    // Slots count from 0 but are shown from 1, so slot 0 reads 01 and slot 29 reads 30.
    DigitsDraw(slot + 1, pic, 146, t + 3, 16, 16, 17, 2, ctx->slotDigits);
    int32_t y = 0, mo = 0, d = 0, wd = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The title text starts at byte 4, and three 32-bit play time values sit at 132, 136 and 140,
    // ending at 144 within the 148 bytes.
    uint8_t buf[148] = {};
    if (exec::SaveSlotInfoGet(wnd, slot, &y, &mo, &d, &wd, &h, &mi, &s, &ms, 16, 148, buf)) {
      if (ctx->titleWindow) {
        char title[kSaveTitleSize];
        base::StrCopyN(title, reinterpret_cast<const char*>(buf + 4), sizeof title);
        // One title window serves all rows, so the previous title is cleared before the next is
        // printed and copied into the list picture.
        engine::MessageClear(wnd, ctx->titleWindow, nullptr);
        engine::MessagePrintAt(wnd, ctx->titleWindow, 0, 0, 0, 34, 34, nullptr, 0, title);
        engine::MessageBitmapDraw(wnd, pic, 177, t + 6, 476, 34, ctx->titleWindow, 0, 0);
      }
      DigitsDraw(y, pic, 232, t + 65, 10, 10, 13, 4, ctx->dateDigits);
      const int32_t at[5] = {277, 302, 334, 360, 386}, v[5] = {mo, d, h, mi, s};
      for (int32_t i = 0; i < 5; ++i) DigitsDraw(v[i], pic, at[i], t + 65, 10, 10, 13, 2, ctx->dateDigits);
      const int32_t pt[3] = {527, 572, 616};
      for (int32_t i = 0; i < 3; ++i)
        DigitsDraw(static_cast<int32_t>(base::Get32(buf + 132 + 4 * i)), pic, pt[i], t + 58, 18, 16, 19, 2,
                   ctx->timeDigits);
      usable[k] = 1;
    } else {
      // An empty slot can be written to but not loaded.
      usable[k] = isSave ? 1 : 0;
    }
  }
  ctx->list = engine::SprtCreateInLayer(wnd, engine::MANAGE_GAME, 0, nullptr, pic, kListLayer, gfx::SPRT_ATTR_HIDDEN, 0,
                                        0, -1, -1, 0, 0, 0, 0);
  // Dropped even if no sprite was created, in which case ctx->list is 0 and the next paint starts
  // afresh.
  engine::BitmapUnref(pic);
  if (ctx->list) {
    gfx::SprtRect r{};
    // A list that was not on screen before adds its full rectangle, since its background is new
    // there too.
    if (!wasShown && engine::SprtRectGet(ctx->list, &r)) changed = Union(changed, r);
    engine::SprtVisibleSet(ctx->list, 1, -2);
  }
  if (out) *out = changed;
}

// Returns 1 only if the popup succeeds and the first option is picked; an error or any other
// result counts as no. The text is centred across the stage and within its lower half: on an 800 x
// 600 stage, a 200 x 32 text goes to x = 300, y = 300 + (300 - 32) / 2 = 434.
int32_t YesNoBox(plat::Hwnd wnd, const char* text) {
  gfx::GlyphFont* font = engine::SysFont.load();
  int32_t cols = 0, lines = 0;
  exec::TextExtentGet(text, &cols, &lines);
  const int32_t cellW = font ? font->sbWidth : 8, cellH = font ? font->cellHeight : 16;
  const int32_t W = engine::StageWidth.load(), H = engine::StageHeight.load();
  const int32_t bw = cols * cellW, bh = lines * cellH;
  const int32_t x = (W - bw) / 2, y = H / 2 + (H / 2 - bh) / 2;

  // A single static node is linked into the stage list while the box is open, so this function
  // must not be entered again before it returns. dimmed records whether the node was linked and
  // therefore has to be removed.
  static gfx::SprtNode dim;
  bool dimmed = false;
  {
    engine::ObjStageGuard g;
    gfx::SprtLayerHead* heads = engine::ObjLayerHeads();
    gfx::SprtInitNode(&dim);
    if (heads && gfx::SprtInitBox(&dim, gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_HALF), 0, 0, W, H, 24)) {
      gfx::SprtInsertBefore(0, engine::ObjStage(), engine::ObjList(), &heads[engine::kMessageStageLayer + 18], &dim);
      dimmed = true;
    }
  }
  engine::StageCompose();
  int32_t yes = 0;
  const engine::ResID box =
      engine::MessageCreate(wnd, 0, 0, kMsgKindYesNo, exec::ExMessageTextColor, exec::ExMessageBackColor, x, y,
                            std::max(bw, 1), std::max(bh, 1), font, engine::MSG_NO_BACKPLATE);
  if (box) {
    engine::MessagePrint(wnd, box, text, 0, nullptr);
    engine::MessageShow(wnd, box);
    const std::string opt0 = base::SjisLiteral(" はい "), opt1 = base::SjisLiteral("いいえ");
    const char* const options[2] = {opt0.c_str(), opt1.c_str()};
    int32_t result = -1;
    if (engine::MessageChoicePopup(wnd, box, kMsgKindYesNo, 33, exec::ExMessageTextColor, exec::ExMessageBackColor,
                                   font, engine::MSG_NO_BACKPLATE, 0, nullptr, 1, 2, options, &result, 0,
                                   0) == base::LERR_NONE)
      yes = result == 0 ? 1 : 0;
    engine::MessageDelete(wnd, box);
  }
  if (dimmed) {
    engine::ObjStageGuard g;
    gfx::SprtRemove(0, engine::ObjStage(), engine::ObjList(), &dim);
    gfx::SprtFreeNode(&dim);
  }
  engine::StageCompose();
  return yes;
}

// Returns 1 only after a slot has been loaded; cancelling, quitting, a failed setup and saving all
// return 0. Loading closes the screen, while saving leaves it open.
int32_t SaveLoadScreen(plat::Hwnd wnd, int32_t code, int32_t isSave, int32_t fromGame, int32_t noFade) {
  int32_t page = SavePageStep(LastSavePage.load(), 0);
  int32_t result = 0;
  SaveScreenCtx ctx;
  if (SaveScreenInit(wnd, &ctx)) {
    engine::ScreenFreeze();
    int32_t hot = -1, lastX = -1, lastY = -1;
    engine::InputClear(engine::INPUT_KEYS | engine::INPUT_WHEEL);
    bool open = true, first = true;
    while (open) {
      if (!first) engine::ScreenFreeze();
      // Rows start as unusable until SaveListPaint approves them; the page buttons are usable
      // throughout.
      uint8_t usable[kSaveScreenButtons] = {0, 0, 0, 0, 0, 1, 1};
      gfx::SprtRect changed{};
      {
        engine::ObjStageGuard g;
        SaveListPaint(wnd, &ctx, &changed, isSave, page * kSaveRowsPerPage, usable);
        // A page change can put an empty slot under the highlight on the load screen, and a
        // disabled row must not stay selected.
        if (hot >= 0 && hot < kSaveScreenButtons && !usable[hot]) hot = -1;
        for (int32_t b = 0; b < kSaveScreenButtons; ++b) {
          const int32_t st = !usable[b] ? BUTTON_STATE_DISABLED : b == hot ? BUTTON_STATE_HOT : BUTTON_STATE_NORMAL;
          if (ctx.buttons[b].state == st) continue;
          gfx::SprtRect r{};
          StateButtonStateSet(&ctx.buttons[b], st, &r);
          changed = Union(changed, r);
        }
      }
      if (engine::ScreenFreezeGet()) {
        // The first page uses the timed transition, later repaints a time of 0. With nothing
        // changed there is nothing to present, so the freeze is simply lifted.
        if (!gfx::SprtRectEmpty(changed))
          Present(wnd, changed, first ? kScreenWipeTime : 0);
        else
          engine::ScreenUnfreeze(wnd);
      } else {
        engine::StageCompose(changed);
      }
      first = false;
      engine::InputClear(engine::INPUT_POLL);

      bool keyEnded = false;
      for (;;) {
        if (engine::SysQuitFlag.load() || engine::SysAbortFlag.load()) {
          open = false;
          break;
        }
        plat::SleepMs(1);
        ScreenPollScript(wnd);
        ScreenRequests(wnd, code);
        const int32_t mx = engine::MouseStageX, my = engine::MouseStageY;
        int32_t under = engine::RectListHitEnable(SaveScreenHitRects, kSaveScreenButtons, mx, my, usable);
        const bool moved = mx != lastX || my != lastY;
        lastX = mx;
        lastY = my;
        // The mouse changes the highlight only when it moves; a resting pointer leaves a keyboard
        // choice alone. The key checks that follow may overwrite cand, the later ones winning.
        int32_t cand = moved ? under : hot;
        // A resting pointer over some other button no longer counts as a hit, so a click there
        // cannot trigger what the keyboard has highlighted.
        if (!moved && under != hot) under = -1;
        bool keyAction = false;
        int64_t step = 1;
        // Each wheel unit is one page, up meaning back. From page 1, a wheel value of 3 gives
        // SavePageStep(1, -3), which is page 4. The negative value is widened before negation so
        // that the lowest int32_t does not overflow.
        if (const int32_t wheel = engine::WheelGet()) {
          engine::WheelClear();
          if (wheel > 0 && usable[kBtnPrev]) {
            step = wheel;
            keyAction = true;
            cand = kBtnPrev;
          } else if (wheel < 0 && usable[kBtnNext]) {
            step = -int64_t{wheel};
            keyAction = true;
            cand = kBtnNext;
          }
        }
        // Tab skips unusable buttons and, past the last, clears the highlight; the next Tab starts
        // again at button 0. Shift+Tab mirrors this, restarting from the last button.
        if (engine::KeyCountGet(engine::VK_TAB) > 0) {
          int32_t b = hot >= 0 && hot < kSaveScreenButtons ? hot + 1 : 0;
          while (b < kSaveScreenButtons && !usable[b]) ++b;
          cand = b < kSaveScreenButtons ? b : -1;
        } else if (engine::KeyShiftCountGet(engine::VK_TAB) > 0) {
          int32_t b = hot >= 0 && hot < kSaveScreenButtons ? hot - 1 : kSaveScreenButtons - 1;
          while (b >= 0 && !usable[b]) --b;
          cand = b;
        }
        // Bit mask of held arrows: 1 up, 2 down, 4 left, 8 right. Up and left together give 5.
        const int32_t dir =
            (engine::KeyTotalCountGet(engine::VK_UP) ? 1 : 0) | (engine::KeyTotalCountGet(engine::VK_DOWN) ? 2 : 0) |
            (engine::KeyTotalCountGet(engine::VK_LEFT) ? 4 : 0) | (engine::KeyTotalCountGet(engine::VK_RIGHT) ? 8 : 0);
        if (dir) cand = exec::SelectNearestFind(hot, dir, kSaveScreenButtons, usable, SaveScreenArrowPoints);
        if (engine::KeyTrigGet(engine::VK_PRIOR) && usable[kBtnPrev]) {
          step = 1;
          keyAction = true;
          cand = kBtnPrev;
        } else if (engine::KeyTrigGet(engine::VK_NEXT) && usable[kBtnNext]) {
          step = 1;
          keyAction = true;
          cand = kBtnNext;
        }
        if (engine::KeyTrigGet(engine::VK_ESCAPE) || engine::ClickTake(engine::MOUSE_RIGHT)) {
          keyAction = true;
          cand = kBtnCancel;
        }
        // Repeated after the keys have had their say: the pointer's button counts for a click only
        // if it is also the final candidate.
        if (under != cand) under = -1;
        // Cancel passes through here as well: it puts out the old highlight, lights no button, and
        // leaves hot at kBtnCancel for the dispatch below.
        if (cand != hot) {
          gfx::SprtRect r{};
          {
            engine::ObjStageGuard g;
            if (hot >= 0 && hot < kSaveScreenButtons) {
              ScreenSe(wnd, SCRSE_UNHOT);
              StateButtonStateSet(&ctx.buttons[hot], BUTTON_STATE_NORMAL, &r);
            }
            if (cand >= 0 && cand < kSaveScreenButtons) {
              ScreenSe(wnd, SCRSE_HOT);
              gfx::SprtRect r2{};
              StateButtonStateSet(&ctx.buttons[cand], BUTTON_STATE_HOT, &r2);
              r = Union(r, r2);
            }
          }
          engine::StageCompose(r);
          hot = cand;
          // Input gathered before the highlight moved is dropped, so it cannot activate the newly
          // lit button. Page keys, wheel and cancel still act because keyAction already holds
          // them.
          engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_KEYS | engine::INPUT_WHEEL);
        }
        bool act = keyAction;
        // The click is taken before its position is tested, so one that misses is used up rather
        // than firing later.
        if (!act && engine::ClickTake(engine::MOUSE_LEFT) && under >= 0 && under == hot) act = true;
        if (!act && (engine::KeyTrigGet(engine::VK_RETURN) | engine::KeyTrigGet(engine::VK_SPACE)) && hot >= 0 &&
            hot < kSaveScreenButtons)
          act = true;
        if (!act) continue;

        bool ends = false;
        if (hot == kBtnPrev || hot == kBtnNext) {
          ScreenSe(wnd, SCRSE_DECIDE);
          const int32_t next = SavePageStep(page, hot == kBtnPrev ? -step : step);
          // A wheel turn by a multiple of six lands on the same page, and then no repaint is
          // needed.
          if (next != page) {
            page = next;
            ends = true;
          }
        } else if (hot == kBtnCancel) {
          ScreenSe(wnd, SCRSE_CANCEL);
          open = false;
          ends = true;
        } else if (hot >= 0 && hot < kSaveRowsPerPage) {
          ScreenSe(wnd, SCRSE_DECIDE);
          // Page 3, row 2 is slot 17, which the list shows as 18.
          const int32_t slot = page * kSaveRowsPerPage + hot;
          const char* q;
          if (isSave)
            q = SaveSlotValid(slot) ? "データを上書きしてよろしいですか？" : "データを保存しますか？";
          else if (fromGame)
            q = "現在のゲームを終了して\n保存されているデータから再開してよろしいですか？";
          else
            q = "保存されているデータから再開してよろしいですか？";
          const std::string text = base::SjisLiteral(q);
          const int32_t yes = ScreenYesNo(wnd, text.c_str());
          if (yes == 1) {
            if (isSave) {
              // Only the inner loop ends, so the page is repainted with the new save. After a
              // refusal or a failed write, polling just goes on.
              if (ScreenSaveWrite(wnd, slot) == 1) ends = true;
            } else if (ScreenSaveRead(wnd, slot) == 1) {
              result = 1;
              open = false;
              ends = true;
            }
          }
        }
        // Clears leftovers from the question box or the action, so one key press or click is not
        // handled twice.
        engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_RCLICK | engine::INPUT_KEYS);
        if (ends) {
          keyEnded = keyAction;
          break;
        }
      }
      // After a page turn by key or wheel the page button should not stay lit. After a mouse click
      // it does, as the pointer is still on it.
      if (keyEnded) hot = -1;
    }
    // Remembered even after cancelling, so the next opening starts on the page last viewed.
    LastSavePage = page;
  }

  // When quitting, the stage is recomposed at once, with no freeze or transition.
  if (engine::SysQuitFlag.load()) {
    SaveScreenFree(wnd, &ctx, nullptr);
    engine::StageCompose();
  } else {
    engine::ScreenFreeze();
    gfx::SprtRect freed{};
    {
      engine::ObjStageGuard g;
      SaveScreenFree(wnd, &ctx, &freed);
    }
    // With noFade equal to 1 nothing is presented here, and a freeze that took hold is still in
    // force when the function returns.
    if (noFade != 1) {
      if (engine::ScreenFreezeGet())
        Present(wnd, freed, kScreenWipeTime);
      else
        engine::StageCompose();
    }
  }
  engine::InputClear(engine::INPUT_SCREEN);
  return result;
}

// Fixed form of the call: code -1, which is handed on to ScreenRequests, and the closing
// transition left on.
int32_t SaveLoadScreenHook(plat::Hwnd wnd, int32_t save, int32_t fromGame) {
  return SaveLoadScreen(wnd, -1, save, fromGame, 0);
}

}  // namespace game
