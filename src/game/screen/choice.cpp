/*
 * Runs a modal choice of up to three text rows and turns the chosen one into a value or a scenario
 * jump. ChoiceRun takes the registered list, has ChoiceScreenCreate build hidden sprites and fill
 * the hit areas and arrow places, moves the picture in with ChoiceScreenShow, then hands callbacks
 * to ScreenRun. During that loop a Run object holds the layout and the arrow animation, and its
 * HotShow and Animate change what is visible. A decision plays ChoiceFlash and stores the row
 * index; the index becomes a result only after the loop has ended.
 */
#include "game/screen/choice.h"

#include <algorithm>
#include <vector>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/poll.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/startup.h"
#include "engine/tick.h"
#include "engine/wait.h"
#include "exec/report.h"
#include "exec/selcmd.h"
#include "game/core/gamecore.h"
#include "game/screenframe/screenkit.h"
#include "game/screenframe/screenloop.h"
#include "game/screenframe/screensvc.h"
#include "gfx/bitmap.h"
#include "gfx/color.h"
#include "gfx/glyph.h"
#include "platform/clock.h"
#include "platform/font.h"
#include "scn/builtin.h"
#include "scn/operand.h"
#include "scn/run.h"

namespace game {

namespace {

constexpr int32_t kLayer = 14;
constexpr int32_t kFrontLayer = 14;             // the dimming box goes in before the screen's own sprites
constexpr uint32_t kHiddenMode3 = 0xB0000000u;  // hidden, draw mode 3 (added)
constexpr uint32_t kDimAttr = 0xE0999999u;      // hidden, draw mode 6 (multiply) by 0x999999
constexpr uint32_t kTextAttr = 0x81000000u;     // hidden, key colour black
constexpr int32_t kBlendAdd = 7;
constexpr int32_t kRowHitH = 53;
constexpr int32_t kTextDy = 11, kArrowDy = 5;
constexpr int32_t kArrowFrameStep = 82;
constexpr int32_t kTextSmoothShadow = 192;
// These points serve arrow-key navigation only. They are not the rows' places on the stage, which
// come from ChoiceRowY.
const engine::PollPoint kNavPoints[kChoiceRows] = {{100, 100}, {110, 200}, {120, 300}};
constexpr int32_t kCloseTime = 500;  // ms: the screen closes slower than the others

// Locked: the dimming box over the stage shown or hidden.
void DimShow(ChoiceScreen& s, bool show) {
  if (s.dimBox) gfx::SprtShow(0, s.dimBox, show ? 1 : 0, engine::ObjStage(), engine::ObjList());
}

// The position is read from the sprite's present bounds, so the sprite must already stand where it
// is to appear.
engine::MultiDMEntry Entry(engine::ResID id, int32_t show) {
  engine::MultiDMEntry e;
  e.sprtID = id;
  e.show = show;
  engine::SprtBoundsGet(id, &e.x, &e.y, nullptr, nullptr);
  return e;
}

// Pictures that could not be loaded leave an id of 0. Those entries are dropped here, and a batch
// with nothing left makes no call.
void Move(std::vector<engine::MultiDMEntry> batch, int32_t time) {
  std::erase_if(batch, [](const engine::MultiDMEntry& e) { return e.sprtID == 0; });
  if (!batch.empty()) engine::SprtMultiDM(static_cast<int32_t>(batch.size()), batch.data(), time, 1);
}

// The callers pass hidden attributes, so the area the blend change reports needs no redraw and is
// thrown away.
engine::ResID Added(ScreenParts& p, engine::ResID& into, int32_t n, uint32_t attr, int32_t x, int32_t y) {
  const engine::ResID id = ScreenPartsPictureSprite(p, into, n, kLayer, attr, x, y);
  gfx::SprtRect unused{};
  if (id) engine::SprtBlendChange(id, kBlendAdd, &unused);
  return id;
}

bool FontMake(plat::Hwnd wnd, gfx::GlyphFont** font) {
  plat::LogFont lf = gfx::FntLogFontMake(kChoiceFontSize, base::SjisLiteral("ＭＳ 明朝").c_str());
  *font = nullptr;
  return gfx::FntCreate(wnd, font, 0, &lf, kChoiceFontSize, kChoiceFontSize) != 0;
}

// The text of one row as a bright and a dark picture, from the work window.
void RowText(plat::Hwnd wnd, ChoiceScreen& s, ChoiceRow& row, const char* text, int32_t x) {
  // All rows are printed in the one work window, so the previous row's text has to go first.
  engine::MessageClear(wnd, s.window, nullptr);
  engine::MessagePrintAt(wnd, s.window, 0, x, 0, kChoiceFontSize, kChoiceFontSize, nullptr, 0, text);
  for (engine::ResID* pic : {&row.brightPicture, &row.darkPicture}) {
    ScreenPartsPictureTake(
        s.parts, *pic,
        engine::BitmapCreate(wnd, 0, engine::MANAGE_GAME, 1, 24, nullptr, 0, kChoiceTextW, kChoiceTextH));
    if (*pic) engine::MessageBitmapMaskDraw(wnd, *pic, 0, 0, kChoiceTextW, kChoiceTextH, s.window, 0, 0, nullptr);
  }
  // Halving each colour byte makes the dark copy: 255 becomes 127. Black stays black, so the
  // background still matches the key colour in kTextAttr and remains transparent. Only width * 3
  // bytes of each line are touched, not the padding up to the stride.
  if (engine::BitmapSlot* b = engine::BitmapSlotGet(row.darkPicture); b && b->image) {
    gfx::BmpPixels px(b->image);
    uint8_t* p = px.data();
    for (int32_t y = 0; p && y < b->image->height; ++y)
      for (int32_t i = 0; i < b->image->width * 3; ++i) p[size_t(y) * b->image->stride + i] >>= 1;
  }
}

}  // namespace

// The first row's y depends on the number of rows, the distance below it on the index. Three rows
// stand at 131, 196 and 265, two at 168 and 233, one at 196. The smallest distance is 65, so hit
// areas of kRowHitH (53) never overlap. Both arguments are clamped, so a bad index gives the
// nearest row.
int32_t ChoiceRowY(int32_t n, int32_t i) {
  static constexpr int32_t kStep[kChoiceRows] = {0, 65, 134};
  static constexpr int32_t kTop[kChoiceRows] = {196, 168, 131};
  n = std::clamp(n, 1, kChoiceRows);
  return kStep[std::clamp(i, 0, kChoiceRows - 1)] + kTop[n - 1];
}

// A half-width unit is 15 pixels, half of kChoiceFontSize, and the text is centred on x = 409. Ten
// units are 150 wide and start at 409 - 75 = 334; from 55 units on the start would be negative and
// is held at 0.
int32_t ChoiceTextX(int32_t units) { return std::max(409 - units * 15 / 2, 0); }

int32_t ChoiceScreenCreate(plat::Hwnd wnd, ChoiceScreen* screen, engine::Rect* hits, int32_t count,
                           const char* const* texts, ChoiceArrowPlace* arrows) {
  if (!screen) return 0;
  ChoiceScreen& s = *screen;
  s = ChoiceScreen{};
  count = std::clamp(count, 0, kChoiceRows);
  ScreenParts& p = s.parts;
  ScreenPartsStart(p, wnd);
  // The font comes before the window because MessageCreate is given it. It is passed by address,
  // so the parts see the pointer FontMake stored.
  if (!ScreenPartsFont(p, &s.font, FontMake(wnd, &s.font))) {
    exec::ExSysErrorBox(wnd, kSiteChoiceFont, GameSourcePath, base::ErrorText(base::LERR_RESOURCE));
    return 0;
  }
  if (!ScreenPartsWindow(
          p, s.window,
          engine::MessageCreate(wnd, engine::MSGCREATE_NOLOG, 0, engine::MSGKIND_PLAIN, gfx::ColorRef(0x00FFFFFF),
                                gfx::ColorRef(0), 0, 0, 800, kChoiceFontSize, s.font, engine::MSG_NO_BACKPLATE))) {
    exec::ExSysErrorBox(wnd, kSiteChoiceFont, GameSourcePath, base::ErrorText(base::LERR_RESOURCE));
    ScreenPartsRelease(p);
    return 0;
  }
  if (engine::OsVersion > 400) engine::MessageTextAttrSet(wnd, 0, s.window, kTextSmoothShadow);

  s.dimBox = ScreenPartsDim(p, kDimAttr, kFrontLayer);
  ScreenPartsPictureSprite(p, s.frames[0], kChoiceFramePicture, kLayer, gfx::SPRT_ATTR_HIDDEN, 145, 93);
  Added(p, s.frames[1], kChoiceFrameLightPicture, gfx::SPRT_ATTR_HIDDEN, 145, 93);
  for (int32_t i = 0; i < count; ++i) {
    ChoiceRow& row = s.rows[i];
    const int32_t y = ChoiceRowY(count, i);
    ScreenPartsPictureSprite(p, row.plate, kChoicePlatePicture + i, kLayer, gfx::SPRT_ATTR_HIDDEN, 11, y);
    Added(p, row.under, kChoiceUnderPicture + i, kHiddenMode3, 11, y);
    Added(p, row.highlight, kChoiceHighlightPicture + i, gfx::SPRT_ATTR_HIDDEN, 11, y);
    const char* text = texts && texts[i] ? texts[i] : "";
    const int32_t w = engine::MessageTextLenGet(wnd, text) * 15;
    const int32_t x = ChoiceTextX(w / 15);
    RowText(wnd, s, row, text, x);
    // The sprite sits at x = 0 because the text's own offset is already inside the picture:
    // RowText printed it at column x.
    ScreenPartsSprite(p, row.dark, row.darkPicture, kLayer, kTextAttr, 0, y + kTextDy, -1, -1);
    ScreenPartsSprite(p, row.bright, row.brightPicture, kLayer, kTextAttr, 0, y + kTextDy, -1, -1);
    if (hits) hits[i] = engine::Rect{0, y, 800, y + kRowHitH};
    // The arrows touch the text's two ends. With x = 334 and w = 150 the left one is at 318 and
    // the right one at 484; long texts are held to 0 and 784 so that both arrows stay on the 800
    // wide stage.
    if (arrows)
      arrows[i] = ChoiceArrowPlace{std::max(x - kChoiceArrowW, 0), std::min(x + w, 800 - kChoiceArrowW), y + kArrowDy};
  }
  if (const ScreenPictureHold pic(ScreenPictureLoad(wnd, kChoiceArrowPicture)); pic) {
    for (int32_t i = 0; i < 2; ++i)
      ScreenPartsSprite(p, s.arrows[i], pic.get(), kLayer, kHiddenMode3, 0, 0, kChoiceArrowW, kChoiceArrowH,
                        i * kChoiceArrowH);
  }
  return 1;
}

// The highlight, the bright text and the arrows are left out and stay hidden until HotShow makes a
// row hot.
void ChoiceScreenShow(plat::Hwnd, ChoiceScreen* screen, int32_t count) {
  if (!screen) return;
  ChoiceScreen& s = *screen;
  Move({Entry(s.frames[0], 1), Entry(s.frames[1], 1)}, 300);
  for (int32_t i = 0; i < std::clamp(count, 0, kChoiceRows); ++i) {
    const ChoiceRow& r = s.rows[i];
    Move({Entry(r.plate, 1), Entry(r.under, 1), Entry(r.dark, 1)}, 200);
  }
}

// Leaves the chosen row alone on the dimmed stage, waits, then takes the dimming away. Each step
// freezes the display, changes the sprites and presents the result with a wipe. The guards end
// before the presents and the wait, so the stage lock is not held through them.
void ChoiceFlash(plat::Hwnd wnd, ChoiceScreen* screen, int32_t count, int32_t chosen) {
  if (!screen) return;
  ChoiceScreen& s = *screen;
  int32_t frozen = ScreenFreezeDo(wnd);
  {
    engine::ObjStageGuard g;
    gfx::SprtRect changed{};
    for (engine::ResID id : {s.arrows[0], s.arrows[1], s.frames[0], s.frames[1]}) ScreenSpriteShow(id, false, changed);
    for (int32_t i = 0; i < std::clamp(count, 0, kChoiceRows); ++i) {
      // The chosen row keeps its present look, which is why its sprites are not touched.
      if (i == chosen) continue;
      const ChoiceRow& r = s.rows[i];
      for (engine::ResID id : {r.plate, r.under, r.highlight, r.dark, r.bright}) ScreenSpriteShow(id, false, changed);
    }
    engine::StageCompose(changed);
  }
  if (frozen) ScreenPresent(wnd, kScreenWipeEffect, 500, 0);
  engine::ClickWaitCtx ctx{0, 0, 0, 0, 500, 0, 1};
  engine::ClickWait(wnd, &ctx, 500, 1);
  frozen = ScreenFreezeDo(wnd);
  {
    engine::ObjStageGuard g;
    DimShow(s, false);
  }
  engine::StageCompose();
  if (frozen) ScreenPresent(wnd, kScreenWipeEffect, kScreenWipeTime, 0);
}

namespace {

// Holds a reference to the screen, so the ChoiceScreen must outlive it. The hit array has one
// entry more than there can be rows, for the closing entry ChoiceRun writes at index n.
struct Run {
  plat::Hwnd wnd;
  ChoiceScreen& s;
  int32_t n;
  std::array<engine::Rect, kChoiceRows + 1> hits{};
  std::array<ChoiceArrowPlace, kChoiceRows> places{};
  std::array<uint8_t, kChoiceRows> enabled{};
  int32_t frame = 0;
  uint32_t frameTick = 0;

  // Guards every use of a hot index as an array index; -1, for no hot row, fails it.
  bool IsRow(int32_t i) const { return i >= 0 && i < n; }

  void ArrowsAt(int32_t row) {
    // Eight steps swing through five images: 0 1 2 3 4 3 2 1. Each image is a left and a right
    // arrow, 41 high, one under the other, hence the step of 82. At frame 6 the offset is 2 * 82 =
    // 164, and the right arrow is cut from 41 + 164 = 205.
    const int32_t offset = (frame < 5 ? frame : 8 - frame) * kArrowFrameStep;
    const int32_t xs[2] = {places[row].leftX, places[row].rightX};
    for (int32_t i = 0; i < 2; ++i)
      if (s.arrows[i])
        engine::SprtPosSourceMove(s.arrows[i], -2, xs[i], places[row].y, 0, i * kChoiceArrowH + offset, 0);
  }

  // Locked: the old row goes dark, the new one bright with the arrows beside
  // it, their animation from its first frame.
  void HotShow(int32_t old, int32_t now, gfx::SprtRect& changed) {
    // The old row must be handled first: both rows share the two arrow sprites, and hiding them
    // after the new row had shown them would leave it without arrows.
    if (IsRow(old)) {
      const ChoiceRow& r = s.rows[old];
      ScreenSpriteShow(r.highlight, false, changed);
      ScreenSpriteShow(r.bright, false, changed);
      for (engine::ResID id : s.arrows) ScreenSpriteShow(id, false, changed);
      ScreenSpriteShow(r.dark, true, changed);
    }
    if (IsRow(now)) {
      const ChoiceRow& r = s.rows[now];
      ScreenSpriteShow(r.highlight, true, changed);
      ScreenSpriteShow(r.bright, true, changed);
      frame = 0;
      frameTick = plat::TickCount();
      for (engine::ResID id : s.arrows) ScreenSpriteRect(id, changed);
      ArrowsAt(now);
      for (engine::ResID id : s.arrows) ScreenSpriteShow(id, true, changed);
      ScreenSpriteShow(r.dark, false, changed);
    }
  }

  void Animate(int32_t hot) {
    if (!IsRow(hot) || engine::TickPassed(frameTick) < kChoiceArrowStep) return;
    // The clock restarts from now instead of advancing by one step, so a late pass shows just the
    // next frame and does not race to catch up.
    frameTick = plat::TickCount();
    frame = (frame + 1) % 8;
    gfx::SprtRect changed{};
    engine::ObjStageGuard g;
    // Within one row the arrows change their image but not their place, so their present
    // rectangles cover the whole change.
    for (engine::ResID id : s.arrows) ScreenSpriteRect(id, changed);
    ArrowsAt(hot);
    engine::StageCompose(changed);
  }

  // The arrows' next frame while a row is hot; nothing else moves.
  uint32_t Due(int32_t hot) const {
    // UINT32_MAX means no frame is awaited. Otherwise it is the rest of the step: 45 ms after the
    // last frame, 15 are left. The test against the step keeps the unsigned subtraction from
    // wrapping.
    if (!IsRow(hot)) return UINT32_MAX;
    const uint32_t passed = engine::TickPassed(frameTick);
    return passed >= kChoiceArrowStep ? 0 : kChoiceArrowStep - passed;
  }
};

}  // namespace

int32_t ChoiceRun(plat::Hwnd wnd, int32_t context, int32_t fromGame, int32_t* result) {
  const exec::TextSelectList& list = exec::TextSel;
  if (list.returnPc < 0 || list.count <= 0) {
    exec::ExScnErrorTextBox(wnd, kSiteChoiceNoInit,
                            base::SjisLiteral("コマンドの実行に必要な初期化が行われていません。").c_str());
    if (result) *result = kChoiceNone;
    return 1;
  }
  // Choices after the third are not shown. The check above ensures at least one row.
  const int32_t n = std::min(list.count, kChoiceRows);
  int32_t chosen = kChoiceNone;
  if (result) *result = kChoiceNone;
  int32_t ended = 0;

  ChoiceScreen s;
  Run r{wnd, s, n};
  if (ChoiceScreenCreate(wnd, &s, r.hits.data(), n, list.texts.data(), r.places.data()) != 1) return 0;
  // An empty rectangle that no pointer position can hit, placed after the last real row.
  r.hits[n] = engine::Rect{-1, -1, -1, -1};
  for (int32_t i = 0; i < n; ++i) r.enabled[i] = 1;
  ChoiceScreenShow(wnd, &s, n);

  Screen sc;
  sc.code = context;
  sc.wipes.close = kCloseTime;
  // A click over the row the pointer is on decides even in the poll where a
  // key made that row hot. The wheel moves no row.
  sc.actOnHotChange = true;
  sc.controls.hit = r.hits.data();
  sc.controls.areas = n;
  sc.controls.usable = r.enabled.data();
  sc.controls.buttons = n;
  sc.controls.nav = kNavPoints;
  sc.controls.arrowPolicy = engine::PollArrows::NearestOrNone;
  sc.paint = [&](bool) { DimShow(s, true); };
  sc.hot = [&](int32_t old, int32_t now, gfx::SprtRect& changed) { r.HotShow(old, now, changed); };
  sc.pass = [&](const engine::PollInput&) {
    r.Animate(sc.state.hot);
    return ScreenStep::Stay;
  };
  sc.act = [&](int32_t row) {
    // The flash runs while the sprites still exist, before Close lets the loop end.
    ChoiceFlash(wnd, &s, n, row);
    chosen = row;
    return ScreenStep::Close;
  };
  // The system menu: coming back, the screen goes on with no row hot.
  sc.cancel = [&] {
    // The highlight and arrows are cleared before the menu opens. If the menu returns 1, the
    // screen closes with chosen still at kChoiceNone.
    ScreenHotSet(wnd, sc, -1);
    if (ScreenSystemMenu(wnd, context, fromGame) == 1) {
      ended = 1;
      return ScreenStep::Close;
    }
    sc.state.Forget();
    return ScreenStep::Stay;
  };
  sc.due = [&] { return r.Due(sc.state.hot); };
  sc.parts = &s.parts;
  ScreenRun(wnd, sc);

  // Without a result pointer the function ends here, so the jump of a label choice is not run
  // either.
  if (!result) return ended;
  if (chosen < 0) {
    *result = chosen;
  } else if (list.flags[chosen] & 1) {
    *result = list.values[chosen];
  } else if (list.values[chosen] != -1) {
    // Reached when flag bit 0 is clear and the value is a label. The jump is dispatched at once,
    // and its return value is the result; a value of -1 leaves kChoiceNone in place.
    scn::ScnOperand op{static_cast<uint8_t>(scn::SCN_OP_LABEL | 7), list.values[chosen], 0};
    *result = scn::ScnDispatch(wnd, scn::SCNOP_JMP, 1, &op, scn::ScnRegisters());
  }
  return ended;
}

int32_t ChoiceRunCommand(plat::Hwnd wnd) {
  int32_t result = kChoiceNone;
  // The return value is dropped, so the command gets -2 alike for a missing list, a failed
  // creation and an end through the system menu.
  ChoiceRun(wnd, -1, 1, &result);
  return result;
}

}  // namespace game
