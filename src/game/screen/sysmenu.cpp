/*
 * Runs a menu panel in which a row on the screen and an entry are two different numbers.
 * SysMenuInit makes the hidden background, labels and buttons; SysMenuScreen then hands ScreenRun
 * three callbacks that share the local arrays items and usable. The paint callback refills both
 * through SysMenuItemsBuild, packing the allowed entries into the top rows and moving their labels
 * there. The hot callback works on rows alone, while the act callback turns a row back into an
 * entry through items, so paint has to run before act.
 */
#include "game/screen/sysmenu.h"

#include "engine/sprtfade.h"
#include "exec/report.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/save/saveslot.h"
#include "game/screenframe/screenkit.h"
#include "game/screenframe/screenloop.h"
#include "game/screenframe/screensvc.h"
#include "game/screenframe/uiaction.h"
#include "gfx/sprite.h"
#include "scn/builtin.h"
#include "scn/error.h"
#include "scn/run.h"

namespace game {

// Picture 810 holds only the hot image of a position. The hit areas, one
// per position, are the label's cell, not the frame's box.
const std::array<ButtonTemplate, kSysMenuItemCount> SysMenuButtonTable = {{
    {.picture = kSysMenuFramePicture, .place = {84, 119, 194, 34}, .hot = {0, 0}},
    {.picture = kSysMenuFramePicture, .place = {84, 151, 194, 34}, .hot = {0, 0}},
    {.picture = kSysMenuFramePicture, .place = {84, 183, 194, 34}, .hot = {0, 0}},
    {.picture = kSysMenuFramePicture, .place = {84, 215, 194, 34}, .hot = {0, 0}},
}};
// Adjoining rows share an edge: row 0 ends at 152, where row 1 begins. The numbers repeat the
// label cells, 102 + 159 = 261 across and 120 + 32 = 152 down, so they have to change together
// with the kLabel constants.
const std::array<engine::Rect, kSysMenuItemCount> SysMenuHitTable = {{
    {102, 120, 261, 152},
    {102, 152, 261, 184},
    {102, 184, 261, 216},
    {102, 216, 261, 248},
}};

const std::array<engine::PollPoint, kSysMenuItemCount> SysMenuNavTable = {{
    {100, 100},
    {110, 200},
    {120, 300},
    {130, 400},
}};

const char* SysMenuTitleQuestion() {
  // 現在のゲームを終了して\nタイトル画面へ戻りますか？
  return "\x8c\xbb\x8d\xdd\x82\xcc\x83\x51\x81\x5b\x83\x80\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xc4\n"
         "\x83\x5e\x83\x43\x83\x67\x83\x8b\x89\xe6\x96\xca\x82\xd6\x96\xdf\x82\xe8\x82\xdc\x82\xb7\x82\xa9\x81\x48";
}

namespace {

constexpr int32_t kLayer = 18;
constexpr int32_t kLabelX = 102, kLabelY = 120, kLabelStep = 32, kLabelW = 159, kLabelH = 32;
// In SysMenuItem order.
constexpr UiAction kItemAction[kSysMenuItemCount] = {UIACT_SAVE, UIACT_LOAD, UIACT_CONFIG, UIACT_TITLE};

// Ends the running scenario through the VM; a failure is reported.
void ScenarioEnd(plat::Hwnd wnd) {
  int32_t regs[8] = {};
  if (scn::ScnDispatch(static_cast<intptr_t>(wnd), scn::SCNOP_END, 0, nullptr, regs) != 1)
    exec::ExSysErrorBox(wnd, kSiteSysMenuEnd, GameSourcePath, scn::ScnErrorText(scn::ScnLastError()));
}

}  // namespace

int32_t SysMenuInit(plat::Hwnd wnd, SysMenuCtx* ctx) {
  if (!ctx) return 0;
  *ctx = SysMenuCtx{};
  ScreenParts& p = ctx->parts;
  ScreenPartsStart(p, wnd);
  // Everything starts hidden, and a failure from here on returns with the earlier parts still
  // recorded in ctx->parts for the caller to release.
  if (!ScreenPartsPictureSprite(p, ctx->background, kSysMenuBackdropPicture, kLayer, gfx::SPRT_ATTR_HIDDEN, 0, 0, 0))
    return 0;
  const ScreenPictureHold labels(ScreenPictureLoad(wnd, kSysMenuLabelPicture));
  if (!labels) return 0;
  // Label i is cut from the picture at height 32 * i and first placed on row i; paint moves it up
  // when entries before it are left out.
  for (int32_t i = 0; i < kSysMenuItemCount; ++i)
    if (!ScreenPartsSprite(p, ctx->label[static_cast<size_t>(i)], labels.get(), kLayer, gfx::SPRT_ATTR_HIDDEN, kLabelX,
                           kLabelY + kLabelStep * i, kLabelW, kLabelH, kLabelH * i))
      return 0;
  const ScreenPictureHold frame(ScreenPictureLoad(wnd, kSysMenuFramePicture));
  if (!frame) return 0;
  for (int32_t i = 0; i < kSysMenuItemCount; ++i)
    if (!ScreenPartsButton(p, ctx->button[static_cast<size_t>(i)], kLayer, &SysMenuButtonTable[static_cast<size_t>(i)],
                           frame.get()))
      return 0;
  return 1;
}

// Packs the allowed entries to the front. With save, configuration and title allowed, items
// becomes {0, 2, 3} and the result is 3; slots from the result on keep their old contents. With
// items null it only counts.
int32_t SysMenuItemsBuild(plat::Hwnd wnd, uint32_t mask, std::array<int32_t, kSysMenuItemCount>* items) {
  int32_t n = 0;
  for (int32_t i = 0; i < kSysMenuItemCount; ++i) {
    if (!(mask & UiActionBit(kItemAction[i]))) continue;
    if (i == SYSMENU_LOAD && !SaveDataExists(wnd)) continue;
    if (items) (*items)[static_cast<size_t>(n)] = i;
    ++n;
  }
  return n;
}

int32_t SysMenuScreen(plat::Hwnd wnd, int32_t code, int32_t fromGame) {
  SysMenuCtx c;
  if (SysMenuInit(wnd, &c) != 1) {
    ScreenClose(wnd, ScreenPartsReleaser(c.parts), true);
    return 0;
  }
  int32_t result = 0;
  // The callbacks and s.controls refer to these arrays in place, so they have to outlive
  // ScreenRun.
  std::array<int32_t, kSysMenuItemCount> items{};
  std::array<uint8_t, kSysMenuItemCount> usable{};
  Screen s;
  s.code = code;
  s.controls.hit = SysMenuHitTable.data();
  s.controls.areas = kSysMenuItemCount;
  s.controls.usable = usable.data();
  s.controls.buttons = kSysMenuItemCount;
  s.controls.nav = SysMenuNavTable.data();
  s.controls.arrowPolicy = engine::PollArrows::NearestOrNone;  // an arrow into nothing leaves no entry hot
  s.wipes.page = kScreenWipeTime;                              // every pass presents through the full transition
  auto button = [&](int32_t p) -> StateButton& { return c.button[static_cast<size_t>(p)]; };
  // Disabled is tested first, so a row that lost its entry is not lit even if it is still the hot
  // one.
  auto stateOf = [&](int32_t p) {
    return !usable[static_cast<size_t>(p)] ? BUTTON_STATE_DISABLED
           : p == s.state.hot              ? BUTTON_STATE_HOT
                                           : BUTTON_STATE_NORMAL;
  };
  s.paint = [&](bool first) {
    // The mask and the save check are read again on each paint: a first save made from this menu
    // can bring the load entry in and push the later ones down a row.
    const int32_t n = SysMenuItemsBuild(wnd, ActionMask.load(), &items);
    for (int32_t p = 0; p < kSysMenuItemCount; ++p) usable[static_cast<size_t>(p)] = p < n ? 1 : 0;
    if (first) engine::SprtVisibleSet(c.background, 1, -2);
    for (auto id : c.label) engine::SprtVisibleSet(id, 0, -2);
    for (int32_t p = 0; p < n; ++p) {
      const engine::ResID id = c.label[static_cast<size_t>(items[static_cast<size_t>(p)])];
      engine::SprtPosMove(id, -2, kLabelX, kLabelY + kLabelStep * p, 0);
      engine::SprtVisibleSet(id, 1, -2);
    }
    for (int32_t p = 0; p < kSysMenuItemCount; ++p) StateButtonStateSet(&button(p), stateOf(p), nullptr);
  };
  s.hot = [&](int32_t old, int32_t now, gfx::SprtRect& changed) {
    // stateOf(old) yields the normal state only once s.state.hot has moved off old. An index
    // outside 0..3 stands for no row.
    if (old >= 0 && old < kSysMenuItemCount) StateButtonStateSet(&button(old), stateOf(old), &changed);
    if (now >= 0 && now < kSysMenuItemCount) StateButtonStateSet(&button(now), BUTTON_STATE_HOT, &changed);
  };
  s.act = [&](int32_t position) {
    // position has to be a usable row: slots past the count hold 0 or a leftover from an earlier
    // paint, and 0 is SYSMENU_SAVE.
    switch (items[static_cast<size_t>(position)]) {
      case SYSMENU_SAVE:
        ScreenSaveLoad(wnd, code, 1, fromGame, 1);
        break;
      case SYSMENU_LOAD:
        if (ScreenSaveLoad(wnd, code, 0, fromGame, 1) == 1) {
          result = 1;
          return ScreenStep::Close;
        }
        break;
      case SYSMENU_CONFIG:
        ScreenConfig(wnd, code, fromGame, 1);
        break;
      case SYSMENU_TITLE:
      default:
        if (fromGame != 1) {
          result = 1;
          return ScreenStep::Close;
        }
        if (ScreenYesNo(wnd, SysMenuTitleQuestion()) != 1) return ScreenStep::Stay;
        ScenarioEnd(wnd);
        result = 1;
        return ScreenStep::Close;
    }
    // The sub-screen's own parts are gone; start without a highlight.
    s.state.Forget();
    return ScreenStep::Repaint;
  };
  s.parts = &c.parts;
  ScreenRun(wnd, s);
  return result;
}

}  // namespace game
