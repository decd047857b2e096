/*
 * Runs the slot list used both to save and to load, one page of rows at a time. SaveLoadScreen
 * makes the parts through SaveScreenInit, fills a Screen with callbacks around one SaveRun, and
 * hands control to ScreenRun until a load succeeds or the player leaves. Each paint rebuilds the
 * list picture for the current page and refreshes the usable flags, which the button states and
 * the input handling both read. A wheel or page-key action goes through KeyAct, which sets the
 * step and names a page button; the act callback then turns the page, saves or loads. The page
 * number outlives the screen in LastSavePage.
 */
#include "game/screen/savescreen.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/startup.h"
#include "exec/report.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/save/savepoint.h"
#include "game/save/saveslot.h"
#include "game/screenframe/screenkit.h"
#include "game/screenframe/screenloop.h"
#include "game/screenframe/screensvc.h"
#include "gfx/color.h"
#include "gfx/glyph.h"
#include "platform/font.h"

namespace game {

namespace {

// A row has only a hot image, its highlight; a page turn all three.
constexpr std::array<ButtonTemplate, kSaveScreenButtons> ButtonsMake() {
  std::array<ButtonTemplate, kSaveScreenButtons> t{};
  // The row picture stacks one highlight per row, so row 2 takes its image from y = 2 * hotHeight.
  // The image spans the screen's width and starts hotLift above the cell.
  for (int32_t k = 0; k < kSaveRowsPerPage; ++k)
    t[static_cast<size_t>(SAVEBTN_ROW_FIRST + k)] = {
        .picture = kSaveRowPicture,
        .place = {0, SaveRowCell(k).top - kSaveList.hotLift, kSaveList.screenW, kSaveList.hotHeight},
        .hot = {0, kSaveList.hotHeight * k}};
  // The page picture is a column of images 36 apart, the two buttons alternating within each
  // state: previous at 0, 72 and 144, next at 36, 108 and 180.
  t[SAVEBTN_PREV] = {
      .picture = kSavePagePicture, .place = kSaveList.prev, .disabled = {0, 0}, .normal = {0, 72}, .hot = {0, 144}};
  t[SAVEBTN_NEXT] = {
      .picture = kSavePagePicture, .place = kSaveList.next, .disabled = {0, 36}, .normal = {0, 108}, .hot = {0, 180}};
  return t;
}

// A row is picked on its cell, narrower than its highlight; a page turn
// from the screen's edge to its button, as wide as the list.
constexpr std::array<engine::Rect, kSaveScreenButtons> HitRectsMake() {
  std::array<engine::Rect, kSaveScreenButtons> r{};
  // Indexed by button number like the templates, so a hit area and its button share one index.
  for (int32_t k = 0; k < kSaveRowsPerPage; ++k) r[static_cast<size_t>(SAVEBTN_ROW_FIRST + k)] = SaveRowCell(k);
  const ButtonPlace& prev = kSaveList.prev;
  r[SAVEBTN_PREV] = {kSaveList.left, 0, kSaveList.right, prev.y + prev.height};
  r[SAVEBTN_NEXT] = {kSaveList.left, kSaveList.next.y, kSaveList.right, kSaveList.screenH};
  return r;
}

}  // namespace

constexpr std::array<ButtonTemplate, kSaveScreenButtons> SaveScreenButtons = ButtonsMake();
constexpr std::array<engine::Rect, kSaveScreenButtons> SaveScreenHitRects = HitRectsMake();
// One point per button, in button-number order; a changed button order must be followed here too.
const engine::PollPoint SaveScreenArrowPoints[kSaveScreenButtons] = {
    {120, 200}, {130, 300}, {140, 400}, {180, 500}, {160, 600}, {110, 110}, {170, 700},
};

// Turns pages in a ring. The remainder in C++ keeps the sign of the dividend, so page 0 with step
// -1 gives -1, and adding the count makes it the last page. The 64-bit sum cannot overflow for any
// 32-bit wheel count.
int32_t SavePageStep(int32_t page, int64_t step) {
  const int64_t p = (int64_t{page} + step) % kSavePageCount;
  return static_cast<int32_t>(p < 0 ? p + kSavePageCount : p);
}

// A page out of range is wrapped first, so -1 yields the first slot of the last page.
int32_t SavePageFirstSlot(int32_t page) { return SavePageStep(page, 0) * kSaveRowsPerPage; }

// Writes the lowest decimal digits, highest first and zero-filled: 123 in two digits gives 2, 3; 7
// gives 0, 7. The sign is dropped. At most 10 bytes are written, and none when digits is below 1.
void DigitsOf(int32_t value, int32_t digits, uint8_t* out) {
  if (digits < 1) return;
  if (digits > 10) digits = 10;
  // Widened before the absolute value, since the smallest int32_t has no positive counterpart in
  // 32 bits.
  int64_t v = std::llabs(int64_t{value});
  int64_t mod = 1;
  for (int32_t i = 0; i < digits; ++i) mod *= 10;
  v %= mod;
  for (int32_t i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(v % 10);
    v /= 10;
  }
}

// The digit picture holds its cells one below another, digit n at y = n * h. With step 12, the
// value 7 in two digits draws a 0 at x and a 7 at x + 12. Digits past the tenth are not drawn,
// matching the limit in DigitsOf.
void DigitsDraw(int32_t value, engine::ResID bitmap, int32_t x, int32_t y, int32_t step, int32_t w, int32_t h,
                int32_t digits, engine::ResID digitPicture) {
  if (digits < 1) return;
  uint8_t d[10];
  DigitsOf(value, digits, d);
  for (int32_t i = 0; i < digits && i < 10; ++i)
    engine::BitmapBltTrans(bitmap, x + i * step, y, digitPicture, 0, d[i] * h, w, h);
}

}  // namespace game

// ---- the screen ---------------------------------------------------------------------

namespace game {

namespace {

constexpr int32_t kButtonLayer = 20, kListLayer = 18;
// The titles' font, drawn a character to a cell of its size.
constexpr int32_t kTitleFontSize = 34;

}  // namespace

// Returns 0 when the font, either button picture or a button cannot be made. What was made by then
// stays recorded in ctx->parts, and the caller must release it. The title window and the digit
// pictures are not checked: the screen opens without them.
int32_t SaveScreenInit(plat::Hwnd wnd, SaveScreenCtx* ctx) {
  ScreenParts& p = ctx->parts;
  ScreenPartsStart(p, wnd);
  plat::LogFont lf = gfx::FntLogFontMake(kTitleFontSize, base::SjisLiteral("ＭＳ 明朝").c_str());
  if (!ScreenPartsFont(p, &ctx->font, gfx::FntCreate(wnd, &ctx->font, 0, &lf, kTitleFontSize, kTitleFontSize) == 1)) {
    exec::ExSysErrorBox(wnd, kSiteSaveScreenFont, GameSourcePath, base::ErrorText(base::LERR_RESOURCE));
    return 0;
  }
  ScreenPartsWindow(
      p, ctx->titleWindow,
      engine::MessageCreate(wnd, engine::MSGCREATE_NOLOG, 0, engine::MSGKIND_PLAIN, gfx::ColorRef(0xFFFFFF),
                            gfx::ColorRef(0), kSaveList.titleX, kSaveList.top + kSaveList.titleDy, kSaveList.titleW,
                            kSaveList.titleH, ctx->font, engine::MSG_NO_BACKPLATE));
  if (ctx->titleWindow && engine::OsVersion > 400) engine::MessageTextAttrSet(wnd, 0, ctx->titleWindow, 192);
  // The slot is registered while still empty, because SaveListPaint deletes and remakes the sprite
  // behind it at every paint.
  ScreenPartsSpriteSlot(p, ctx->list);
  // Each picture is loaded once and shared by the buttons that use it; the holds last until the
  // function returns, past the last button made.
  const ScreenPictureHold pages(ScreenPictureLoad(wnd, kSavePagePicture, 1)),
      rows(ScreenPictureLoad(wnd, kSaveRowPicture, 1));
  if (!pages || !rows) return 0;
  for (int32_t i = 0; i < kSaveScreenButtons; ++i)
    if (!ScreenPartsButton(p, ctx->buttons[i], kButtonLayer, &SaveScreenButtons[i],
                           SaveScreenButtons[i].picture == kSavePagePicture ? pages.get() : rows.get()))
      return 0;
  ScreenPartsPicture(p, ctx->slotDigits, kSlotDigitPicture, 1);
  ScreenPartsPicture(p, ctx->dateDigits, kDateDigitPicture, 1);
  ScreenPartsPicture(p, ctx->timeDigits, kPlayTimeDigitPicture, 1);
  return 1;
}

// Replaces the list sprite with a newly drawn one for the rows from firstSlot on. usable gets one
// flag per row, and out, which may be null, the area to redraw.
void SaveListPaint(plat::Hwnd wnd, SaveScreenCtx* ctx, gfx::SprtRect* out, int32_t isSave, int32_t firstSlot,
                   uint8_t usable[5]) {
  gfx::SprtRect changed{};
  // Read before the old sprite goes: it decides below whether the whole sprite or just the row
  // cells count as changed.
  const bool wasShown = ctx->list && engine::SprtIsShown(ctx->list);
  if (ctx->list) {
    engine::SprtVisibleSet(ctx->list, 0, -2);
    engine::SprtDelete(wnd, ctx->list, 0, -2);
    ctx->list = 0;
  }
  const engine::ResID pic = ScreenPictureLoad(wnd, isSave ? kSaveListPicture : kLoadListPicture, 0);
  // The old list is already gone here and usable is untouched, so the caller must have cleared the
  // flags beforehand, as Paint does.
  if (!pic) {
    if (out) *out = changed;
    return;
  }
  auto digits = [&](int32_t value, int32_t x, int32_t t, const SaveDigitsPlace& at, int32_t count,
                    engine::ResID picture) {
    DigitsDraw(value, pic, x, t + at.dy, at.step, at.w, at.h, count, picture);
  };
  for (int32_t k = 0; k < kSaveRowsPerPage; ++k) {
    const engine::Rect cell = SaveRowCell(k);
    const int32_t t = cell.top;
    ScreenRectJoin(changed, gfx::SprtRect{cell.left, cell.top, cell.right, cell.bottom});
    // The wrap keeps the slot index in range even if a page reaches past the last slot.
    const int32_t slot = (firstSlot + k) % kSaveSlotCount;
    digits(slot + 1, kSaveList.numberX, t, kSaveList.number, 2, ctx->slotDigits);
    SaveSlotListing l;
    if (SaveSlotListingGet(wnd, slot, l)) {
      if (ctx->titleWindow) {
        // One window serves the titles of all rows: it is cleared, printed and copied into the
        // list picture for each, so without the clear a shorter title would keep the tail of the
        // one before.
        engine::MessageClear(wnd, ctx->titleWindow, nullptr);
        engine::MessagePrintAt(wnd, ctx->titleWindow, 0, 0, 0, kTitleFontSize, kTitleFontSize, nullptr, 0,
                               l.summary.title);
        engine::MessageBitmapDraw(wnd, pic, kSaveList.titleX, t + kSaveList.titleDy, kSaveList.titleW, kSaveList.titleH,
                                  ctx->titleWindow, 0, 0);
      }
      const int32_t date[6] = {l.year, l.month, l.day, l.hour, l.minute, l.second};
      // The year takes four digits, the other five fields two each.
      for (size_t i = 0; i < kSaveList.dateX.size(); ++i)
        digits(date[i], kSaveList.dateX[i], t, kSaveList.date, i == 0 ? 4 : 2, ctx->dateDigits);
      const uint32_t play[3] = {l.summary.playHours, l.summary.playMinutes, l.summary.playSeconds};
      // Reduced to two digits while still unsigned, so the cast cannot turn negative; 123 hours
      // show as 23.
      for (size_t i = 0; i < kSaveList.playX.size(); ++i)
        digits(static_cast<int32_t>(play[i] % 100), kSaveList.playX[i], t, kSaveList.play, 2, ctx->timeDigits);
      usable[k] = 1;
    } else {
      // A slot without a listing shows just its number. It can be saved into but not loaded from.
      usable[k] = isSave ? 1 : 0;
    }
  }
  // Created hidden and shown once its area has been joined to the changed one.
  ctx->list = engine::SprtCreateInLayer(wnd, engine::MANAGE_GAME, 0, nullptr, pic, kListLayer, gfx::SPRT_ATTR_HIDDEN, 0,
                                        0, -1, -1, 0, 0, 0, 0);
  // Drops this function's own hold on the picture, whether or not the sprite was made.
  engine::BitmapUnref(pic);
  if (ctx->list) {
    gfx::SprtRect r{};
    if (!wasShown && engine::SprtRectGet(ctx->list, &r)) ScreenRectJoin(changed, r);
    engine::SprtVisibleSet(ctx->list, 1, -2);
  }
  if (out) *out = changed;
}

namespace {

// One opening of the screen: its parts, the page shown and what the last
// pass did.
struct SaveRun {
  plat::Hwnd wnd;
  SaveScreenCtx& c;
  int32_t isSave = 0, fromGame = 0;
  int32_t page = 0;
  // Indexed by button number. The Screen keeps a pointer to this array, so it must stay in place
  // while ScreenRun works.
  std::array<uint8_t, kSaveScreenButtons> usable{};
  int64_t step = 1;        // pages the page button's action turns
  bool keyAction = false;  // the pass's action came from the wheel or a page key
  // Becomes 1 only after a successful load; a save leaves it 0.
  int32_t result = 0;

  // Disabled wins over hot: an unusable button under the cursor gets no highlight.
  int32_t StateOf(int32_t b, int32_t hot) const {
    return !usable[static_cast<size_t>(b)] ? BUTTON_STATE_DISABLED : b == hot ? BUTTON_STATE_HOT : BUTTON_STATE_NORMAL;
  }

  // Locked: the page's list and the buttons' states.
  void Paint(int32_t hot) {
    // Cleared first so that a list that fails to load leaves its rows disabled. SaveListPaint
    // writes row k at index k, which relies on the rows being the first buttons.
    usable.fill(0);
    usable[SAVEBTN_PREV] = usable[SAVEBTN_NEXT] = 1;
    SaveListPaint(wnd, &c, nullptr, isSave, page * kSaveRowsPerPage, usable.data());
    for (int32_t b = 0; b < kSaveScreenButtons; ++b) {
      StateButton& button = c.buttons[static_cast<size_t>(b)];
      // Only buttons whose state differs are touched.
      if (button.state != StateOf(b, hot)) StateButtonStateSet(&button, StateOf(b, hot), nullptr);
    }
  }

  // The wheel turns as many pages as it turned notches, a page key one.
  int32_t KeyAct(const engine::PollInput& in) {
    // Set before the page keys are tested, since those return at once; the wheel replaces the step
    // further down.
    step = 1;
    keyAction = true;
    if (in.pageUp && usable[SAVEBTN_PREV]) return SAVEBTN_PREV;
    if (in.pageDown && usable[SAVEBTN_NEXT]) return SAVEBTN_NEXT;
    // A wheel value of -3 gives step 3 and the next button, three pages on. Widening before the
    // negation keeps the smallest int32_t valid.
    step = in.wheel < 0 ? -int64_t{in.wheel} : int64_t{in.wheel};
    if (in.wheel > 0 && usable[SAVEBTN_PREV]) return SAVEBTN_PREV;
    if (in.wheel < 0 && usable[SAVEBTN_NEXT]) return SAVEBTN_NEXT;
    // Nothing was asked for by key or wheel, so a later click turns one page and keeps its
    // highlight.
    step = 1;
    keyAction = false;
    return kScreenNoKeyAct;
  }

  const char* Question(int32_t slot) const {
    // A sound slot file is a save, listed or not.
    if (isSave)
      return SaveSlotValid(slot) || SaveSlotFileSound(slot) ? "データを上書きしてよろしいですか？"
                                                            : "データを保存しますか？";
    if (fromGame) return "現在のゲームを終了して\n保存されているデータから再開してよろしいですか？";
    return "保存されているデータから再開してよろしいですか？";
  }
};

}  // namespace

// Returns 1 when a save was loaded and 0 otherwise, also after saving or when the screen could not
// be made.
int32_t SaveLoadScreen(plat::Hwnd wnd, int32_t code, int32_t isSave, int32_t fromGame, int32_t noFade) {
  SaveScreenCtx c;
  if (!SaveScreenInit(wnd, &c)) {
    // Releases whatever SaveScreenInit had made before it failed.
    ScreenClose(wnd, ScreenPartsReleaser(c.parts), noFade != 1);
    return 0;
  }
  // A step of 0 just brings the remembered page into range.
  SaveRun run{wnd, c, isSave, fromGame, SavePageStep(LastSavePage.load(), 0)};
  Screen s;
  s.code = code;
  s.wipes.page = 0;
  s.wipes.close = noFade == 1 ? kScreenLeaveFrozen : kScreenWipeTime;
  s.cancelUnhot = true;
  s.sounds.dropped = engine::SYSSE_NONE;  // a row a repaint makes unusable goes quietly
  s.controls.hit = SaveScreenHitRects.data();
  s.controls.areas = kSaveScreenButtons;
  s.controls.usable = run.usable.data();
  s.controls.buttons = kSaveScreenButtons;
  s.controls.nav = SaveScreenArrowPoints;
  s.controls.arrowPolicy = engine::PollArrows::NearestOrNone;  // an arrow into nothing leaves no button hot
  s.paint = [&](bool) { run.Paint(s.state.hot); };
  s.hot = [&](int32_t old, int32_t now, gfx::SprtRect& changed) {
    // Either index may be -1 for no button, hence the range checks. The button left behind returns
    // to normal, or to disabled if its row cannot be used.
    if (old >= 0 && old < kSaveScreenButtons)
      StateButtonStateSet(&c.buttons[static_cast<size_t>(old)], run.StateOf(old, -1), &changed);
    if (now >= 0 && now < kSaveScreenButtons)
      StateButtonStateSet(&c.buttons[static_cast<size_t>(now)], BUTTON_STATE_HOT, &changed);
  };
  s.keyAct = [&](const engine::PollInput& in) { return run.KeyAct(in); };
  // A page that changed after a key-driven action starts without a highlight.
  auto repaint = [&] {
    if (run.keyAction) s.state.hot = -1;
    return ScreenStep::Repaint;
  };
  s.act = [&](int32_t b) {
    if (b == SAVEBTN_PREV || b == SAVEBTN_NEXT) {
      const int32_t next = SavePageStep(run.page, b == SAVEBTN_PREV ? -run.step : run.step);
      // A wheel turn by a whole multiple of the page count lands on the same page, so there is
      // nothing to repaint.
      if (next == run.page) return ScreenStep::Stay;
      run.page = next;
      return repaint();
    }
    const int32_t slot = run.page * kSaveRowsPerPage + (b - SAVEBTN_ROW_FIRST);
    if (isSave && !SavePointHeld()) {
      // Nothing of this run can be saved yet: the slot stays as it is.
      ScreenInfo(wnd, base::SjisLiteral("保存できるデータがありません。").c_str());
      return ScreenStep::Stay;
    }
    if (ScreenYesNo(wnd, base::SjisLiteral(run.Question(slot)).c_str()) != 1) return ScreenStep::Stay;
    // After a successful write the page is repainted, so the row shows its new title and date.
    if (isSave) return SaveDataWrite(wnd, slot) == 1 ? repaint() : ScreenStep::Stay;
    if (SaveDataLoad(wnd, slot) != 1) return ScreenStep::Stay;
    run.result = 1;
    return ScreenStep::Close;
  };
  s.parts = &c.parts;
  ScreenRun(wnd, s);
  // Remembered however the screen ended, so the next opening starts on this page, for saving and
  // loading alike.
  LastSavePage = run.page;
  return run.result;
}

}  // namespace game
