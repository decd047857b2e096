#include "game/screen/selmenu.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "engine/tick.h"
#include "exec/command.h"
#include "exec/exstate.h"
#include "game/screenframe/pictures.h"
#include "game/screenframe/screenkit.h"
#include "game/screenframe/screenloop.h"
#include "game/screenframe/screensvc.h"
#include "platform/clock.h"
#include "scn/operand.h"
#include "scn/run.h"
#include "scn/state.h"

namespace game {

const std::array<SelectModeInfo, kSelectModeCount> SelectModeTable = {{
    {1015, 127, "fc001_00_00"},
    {665, 114, "fc002_00_00"},
    {636, 48, "fc051_00_00"},
    {916, 163, "fc006_00_00"},
    {813, 163, "fc052_00_00"},
    {462, 50, "fc007_00_00"},
}};

// Picture 911 holds the mode button's states in rows (normal, hot, disabled);
// picture 910 the small buttons in columns of 26 with the same rows. The two
// unreachable buttons have only a disabled image.
constexpr std::array<ButtonTemplate, kSelectButtonCount> SelectButtonTable = {{
    {.picture = 911, .place = {45, 112, 144, 44}, .disabled = {0, 88}, .normal = {0, 0}, .hot = {0, 44}},
    {.picture = 911, .place = {45, 152, 144, 44}, .disabled = {0, 88}, .normal = {0, 0}, .hot = {0, 44}},
    {.picture = 911, .place = {45, 192, 144, 44}, .disabled = {0, 88}, .normal = {0, 0}, .hot = {0, 44}},
    {.picture = 911, .place = {45, 232, 144, 44}, .disabled = {0, 88}, .normal = {0, 0}, .hot = {0, 44}},
    {.picture = 911, .place = {45, 272, 144, 44}, .disabled = {0, 88}, .normal = {0, 0}, .hot = {0, 44}},
    {.picture = 911, .place = {45, 312, 144, 44}, .disabled = {0, 88}, .normal = {0, 0}, .hot = {0, 44}},
    {.picture = 910, .place = {698, 560, 26, 26}, .disabled = {0, 52}, .normal = {0, 0}, .hot = {0, 26}},
    {.picture = 910, .place = {734, 560, 26, 26}, .disabled = {26, 52}, .normal = {26, 0}, .hot = {26, 26}},
    {.picture = 910, .place = {698, 560, 26, 26}, .disabled = {52, 52}},
    {.picture = 910, .place = {734, 560, 26, 26}, .disabled = {78, 52}},
}};

// A mode button's area is its label's cell, a small button's its box; the
// unreachable ones have an empty area (not -1, which would end the scan).
const std::array<engine::Rect, kSelectButtonCount> SelectHitTable = {{
    {57, 114, 177, 154},
    {57, 154, 177, 194},
    {57, 194, 177, 234},
    {57, 234, 177, 274},
    {57, 274, 177, 314},
    {57, 314, 177, 354},
    ButtonBox(SelectButtonTable[SELBTN_BACKLOG]),
    ButtonBox(SelectButtonTable[SELBTN_SYSMENU]),
    {0, 0, 0, 0},
    {0, 0, 0, 0},
}};

const std::array<engine::PollPoint, kSelectButtonCount> SelectNavTable = {{
    {100, 100},
    {100, 200},
    {100, 300},
    {100, 400},
    {100, 500},
    {100, 600},
    {110, 700},
    {120, 700},
    {130, 700},
    {140, 700},
}};

namespace {

constexpr int32_t kPresetIndex = 7;
constexpr int32_t kPresetX = 600;
constexpr int32_t kMarkX = 291, kMarkY = 312;
constexpr int32_t kMapMoveTime = 300;
constexpr int32_t kCharacterFadeTime = 200;
constexpr int32_t kLabelW = 78, kLabelH = 11;
constexpr int32_t kModeLabelW = 120, kModeLabelH = 40;

constexpr uint32_t kAllModes = (1u << kSelectModeCount) - 1;
constexpr int32_t kLastMode = kSelectModeCount - 1;
// The small buttons (backlog, system menu and the two never reached) follow
// the mode buttons; left and right move among them only.
constexpr int32_t kSmallButtonFirst = SELBTN_BACKLOG;
constexpr int32_t kSmallButtonCount = kSelectButtonCount - kSmallButtonFirst;
// The column of mode labels beside the mode buttons, one row per offered mode.
constexpr int32_t kModeLabelX = 57, kModeLabelTop = 114, kModeLabelPitch = 40;
// The background: the screen's own picture while it runs, black after it.
constexpr int32_t kBGPosOpen = 11, kBGPosClose = 33;
constexpr const char* kBGClosed = ".rgb0,0,0";

void BGSet(plat::Hwnd wnd, int32_t posCode, const char* name) {
  if (exec::BGNameSetProc p = exec::BGNameSetHook.load()) p(wnd, posCode, name, 0);
}

// Map position that puts mode's point under the marker.
void MapTarget(int32_t mode, int32_t* x, int32_t* y) {
  *x = kMarkX - SelectModeTable[mode].mapX;
  *y = kMarkY - SelectModeTable[mode].mapY;
}

void MapPlace(SelectMenuScreen& s, int32_t x, int32_t y) {
  s.mapX = x;
  s.mapY = y;
  if (s.map) engine::SprtPosMove(s.map, 0, x, y, 0);
}

engine::ResID LabelCreate(plat::Hwnd wnd, SelectMenuScreen& s, int32_t mode) {
  return ScreenSprite(wnd, s.labelPicture, 4, gfx::SPRT_ATTR_HIDDEN, 352, 342, kLabelW, kLabelH, mode * kLabelH);
}

}  // namespace

// ---- The remembered mode ----------------------------------------------------

int32_t SelectModeVarGet() {
  const uint32_t w = scn::ScnLockTimed();
  int32_t v = 0;
  uint8_t* area = scn::ScnDataArea();
  if (area && scn::ScnDataAreaSize() >= kSelectModeVarOffset + 4) {
    const uint8_t* p = area + kSelectModeVarOffset;
    v = base::GetI32(p);
  }
  scn::ScnUnlock(w);
  return v;
}

int32_t SelectModeVarSet(int32_t mode) {
  const uint32_t w = scn::ScnLockTimed();
  // The scene thread or the debug dialog may be writing the area: never
  // write it without the lock.
  if (w == scn::SCN_LOCK_TIMEOUT) return 0;
  int32_t ok = 0;
  uint8_t* area = scn::ScnDataArea();
  if (area && scn::ScnDataAreaSize() >= kSelectModeVarOffset + 4) {
    base::Put32(area + kSelectModeVarOffset, static_cast<uint32_t>(mode));
    ok = 1;
  }
  scn::ScnUnlock(w);
  return ok;
}

// ---- Pictures and the screen ------------------------------------------------

int32_t PosPresetXSwap(plat::Hwnd, int32_t x) {
  scn::ScnOperand ops[2] = {};
  ops[0].desc = scn::SCN_OP_IMM | 4;
  ops[0].value = kPresetIndex;
  ops[1].desc = scn::SCN_OP_IMM | 4;
  ops[1].value = x;
  int32_t regs[scn::SCN_REGISTERS] = {};
  if (scn::ScnDispatch(0, static_cast<int32_t>(exec::ExCommand::SprtPosXSet), 2, ops, regs) == 0)
    return kPosPresetXNone;
  return regs[0];
}

engine::ResID ModePictureCreate(plat::Hwnd wnd, const char* name) {
  if (!name || !*name) return 0;
  const engine::ResID id = engine::SprtSetupPos(wnd, engine::MANAGE_SCENARIO, engine::OWNER_BODY, name, 0, 6,
                                                gfx::SPRT_ATTR_HIDDEN, 57, -1, -1, 0, 0, 0, 0);
  if (!id) return 0;
  gfx::SprtRect r{};
  engine::SprtAlphaChange(id, 0, &r);
  return id;
}

void ModePictureRelease(plat::Hwnd wnd, engine::ResID sprite, int32_t time) {
  if (sprite) engine::SprtDelete(wnd, sprite, 0, time);
}

int32_t SelectMenuCreate(plat::Hwnd wnd, SelectMenuScreen* screen) {
  if (!screen) return 0;
  *screen = SelectMenuScreen{};
  SelectMenuScreen& s = *screen;
  s.savedPresetX = PosPresetXSwap(wnd, kPresetX);
  s.created = 1;
  ScreenParts& p = s.parts;
  ScreenPartsStart(p, wnd);
  ScreenPartsPictureSprite(p, s.backdrop, kSelectBackdropPicture, 4, gfx::SPRT_ATTR_HIDDEN, 0, 0);
  ScreenPartsPictureSprite(p, s.panel903, kSelectPanelPicture, 8, gfx::SPRT_ATTR_HIDDEN, 0, 90);
  ScreenPartsPictureSprite(p, s.panel902, kSelectTitlePicture, 8, gfx::SPRT_ATTR_HIDDEN, 44, 45);
  ScreenPartsPictureSprite(p, s.map, kSelectMapPicture, 4, gfx::SPRT_ATTR_HIDDEN, 0, 0);
  ScreenPartsPictureSprite(p, s.markerRest, kSelectMarkerPicture, 4, gfx::SPRT_ATTR_HIDDEN, kMarkX, kMarkY);
  ScreenPartsPictureSprite(p, s.markerMove, kSelectMarkerMovePicture, 4, gfx::SPRT_ATTR_HIDDEN, kMarkX, kMarkY);
  ScreenPartsPicture(p, s.labelPicture, kSelectPlaceLabelPicture);
  ScreenPartsPicture(p, s.modeLabelPicture, kSelectModeLabelPicture);
  if (s.modeLabelPicture)
    for (int32_t i = 0; i < kSelectModeCount; ++i)
      ScreenPartsSprite(p, s.modeLabel[i], s.modeLabelPicture, 8, gfx::SPRT_ATTR_HIDDEN, kModeLabelX,
                        kModeLabelTop + kModeLabelPitch * i, kModeLabelW, kModeLabelH, i * kModeLabelH);
  // Made while the screen runs.
  for (engine::ResID* id : {&s.label, &s.character, &s.characterOld}) ScreenPartsSpriteSlot(p, *id);
  // The unreachable buttons would lie over the backlog and the system menu
  // in their disabled look: they are left out.
  for (int32_t i = 0; i <= SELBTN_SYSMENU; ++i) {
    if (!ScreenPartsButton(p, s.button[i], 8, &SelectButtonTable[i], 0)) {
      SelectMenuRelease(wnd, screen, nullptr);
      return 0;
    }
  }
  return 1;
}

void SelectMenuRelease(plat::Hwnd wnd, SelectMenuScreen* screen, gfx::SprtRect* out) {
  if (!screen) return;
  SelectMenuScreen& s = *screen;
  const gfx::SprtRect changed = ScreenPartsRelease(s.parts);
  s.characterFade = SelectFade::None;
  if (s.created && s.savedPresetX != kPosPresetXNone) PosPresetXSwap(wnd, s.savedPresetX);
  s.created = 0;
  s.savedPresetX = kPosPresetXNone;
  if (out) *out = changed;
}

// ---- The running screen -----------------------------------------------------

namespace {

struct Run {
  plat::Hwnd wnd;
  SelectMenuScreen& s;
  std::array<uint8_t, kSelectButtonCount> enable{};
  std::array<int32_t, kSelectModeCount> buttonMode{};  // the mode of mode button j
  int32_t offered = 0;                                 // mode buttons in use

  static bool IsButton(int32_t b) { return b >= 0 && b < kSelectButtonCount; }

  void CharacterFadeOut() {
    if (s.characterOld) ModePictureRelease(wnd, s.characterOld, 0);
    s.characterOld = s.character;
    s.character = 0;
    if (s.characterOld) {
      s.oldAlphaFrom = s.characterFade == SelectFade::In ? s.characterAlpha : 255;
      s.oldTick = plat::TickCount();
    }
    s.characterFade = s.characterOld ? SelectFade::Out : SelectFade::None;
  }

  void ModeChange(int32_t mode) {
    s.mode = mode;
    s.mapFromX = s.mapX;
    s.mapFromY = s.mapY;
    MapTarget(mode, &s.mapToX, &s.mapToY);
    s.mapTick = plat::TickCount();
    gfx::SprtRect r{};
    ScreenSpriteDrop(wnd, s.label, &r);
    engine::StageCompose(r);
    engine::SprtCrossFade(s.markerMove, s.markerRest, 0);
    CharacterFadeOut();
  }

  bool Moving() const { return s.mapX != s.mapToX || s.mapY != s.mapToY; }
  // The map moves or the character fades: the screen changes every poll.
  bool Animating() const { return Moving() || s.characterFade != SelectFade::None; }

  // finish: a decision ends the move at once.
  void MapStep(bool finish) {
    if (!Moving()) return;
    const int32_t t = static_cast<int32_t>(std::min<uint32_t>(engine::TickPassed(s.mapTick), kMapMoveTime));
    if (finish || t >= kMapMoveTime) {
      MapPlace(s, s.mapToX, s.mapToY);
      engine::SprtCrossFade(s.markerRest, s.markerMove, 0);
      s.label = LabelCreate(wnd, s, s.mode);
      if (s.label) engine::SprtVisibleSet(s.label, 1, 0);
      if (s.characterOld) ModePictureRelease(wnd, s.characterOld, 0);
      s.characterOld = 0;
      if (s.character) ModePictureRelease(wnd, s.character, 0);
      s.character = ModePictureCreate(wnd, SelectModeTable[s.mode].character);
      s.characterAlpha = 0;
      s.characterTick = plat::TickCount();
      s.characterFade = s.character ? SelectFade::In : SelectFade::None;
      if (s.character) engine::SprtVisibleSet(s.character, 1, 0);
      return;
    }
    MapPlace(s, s.mapFromX + (s.mapToX - s.mapFromX) * t / kMapMoveTime,
             s.mapFromY + (s.mapToY - s.mapFromY) * t / kMapMoveTime);
  }

  void FadeStep() {
    if (s.characterFade == SelectFade::In && s.character) {
      const uint32_t t = std::min<uint32_t>(engine::TickPassed(s.characterTick), kCharacterFadeTime);
      s.characterAlpha = static_cast<int32_t>(t * 255 / kCharacterFadeTime);
      engine::SprtAlphaChange(s.character, s.characterAlpha, nullptr);
      if (t >= kCharacterFadeTime) s.characterFade = SelectFade::None;
    } else if (s.characterFade == SelectFade::Out && s.characterOld) {
      const uint32_t t = std::min<uint32_t>(engine::TickPassed(s.oldTick), kCharacterFadeTime);
      const int32_t a = s.oldAlphaFrom - s.oldAlphaFrom * static_cast<int32_t>(t) / kCharacterFadeTime;
      engine::SprtAlphaChange(s.characterOld, a, nullptr);
      if (t >= kCharacterFadeTime) {
        ModePictureRelease(wnd, s.characterOld, 0);
        s.characterOld = 0;
        s.characterFade = SelectFade::None;
      }
    }
  }

  // Locked: the first page, with the start mode's map spot, label and
  // character, and the offered modes' labels beside their buttons.
  void Paint(int32_t start) {
    gfx::SprtRect shown{};  // the frame composes the whole page
    ScreenWindowHide(wnd, exec::ExDefaultWindow);
    BGSet(wnd, kBGPosOpen, GamePictureName(kBackdropPicture));
    int32_t mx, my;
    MapTarget(start, &mx, &my);
    s.mapToX = mx;
    s.mapToY = my;
    MapPlace(s, mx, my);
    s.label = LabelCreate(wnd, s, start);
    ScreenSpriteShow(s.label, true, shown);
    ScreenSpriteShow(s.markerRest, true, shown);
    s.character = ModePictureCreate(wnd, SelectModeTable[start].character);
    if (s.character) {
      ScreenSpriteShow(s.character, true, shown);
      s.characterAlpha = 0;
      s.characterTick = plat::TickCount();
      s.characterFade = SelectFade::In;
    }
    ScreenSpriteShow(s.backdrop, true, shown);
    ScreenSpriteShow(s.panel903, true, shown);
    ScreenSpriteShow(s.panel902, true, shown);
    ScreenSpriteShow(s.map, true, shown);
    for (auto id : s.modeLabel)
      if (id) engine::SprtVisibleSet(id, 0, -2);
    for (int32_t j = 0; j < offered; ++j) {
      const engine::ResID id = s.modeLabel[buttonMode[j]];
      if (!id) continue;
      engine::SprtPosMove(id, 0, kModeLabelX, kModeLabelTop + kModeLabelPitch * j, 0);
      ScreenSpriteShow(id, true, shown);
    }
    for (int32_t b = 0; b < kSelectButtonCount; ++b)
      StateButtonStateSet(&s.button[b], enable[b] ? BUTTON_STATE_NORMAL : BUTTON_STATE_DISABLED, nullptr);
  }

  // Locked: the old hot button back to normal, the new one hot.
  void HotShow(int32_t old, int32_t now, gfx::SprtRect& changed) {
    for (const auto& [b, state] : {std::pair{old, BUTTON_STATE_NORMAL}, std::pair{now, BUTTON_STATE_HOT}}) {
      if (!IsButton(b) || !enable[b]) continue;
      gfx::SprtRect r{};
      StateButtonStateSet(&s.button[b], state, &r);
      changed = gfx::SprtRectUnion(changed, r);
    }
  }
};

// The mode shown first: the remembered one when it is offered, else the first
// offered mode.
int32_t StartModeGet(uint32_t allowed) {
  int32_t start = std::clamp(SelectModeVarGet(), 0, kLastMode);
  if (!(allowed & (1u << start)))
    for (start = 0; start < kSelectModeCount && !(allowed & (1u << start)); ++start) {
    }
  return start < kSelectModeCount ? start : 0;
}

// Up and down move among the mode buttons, left and right among the small
// ones; an arrow that finds nothing leaves no button hot.
const engine::PollNavGroup kNavGroups[] = {
    {0, kSelectModeCount, engine::POLLDIR_UP | engine::POLLDIR_DOWN},
    {kSmallButtonFirst, kSmallButtonCount, engine::POLLDIR_LEFT | engine::POLLDIR_RIGHT},
};

}  // namespace

int32_t SelectMenuRun(plat::Hwnd wnd, int32_t context, int32_t fromGame, int32_t* result, uint32_t modeMask) {
  if (result) *result = 0;
  modeMask &= kAllModes;
  const uint32_t allowed = modeMask ? modeMask : kAllModes;
  const int32_t start = StartModeGet(allowed);

  SelectMenuScreen s;
  // Released with a black background behind it (on a quit, as it stands).
  auto release = [&] {
    SelectMenuRelease(wnd, &s, nullptr);
    if (!engine::SysQuitFlag.load()) BGSet(wnd, kBGPosClose, kBGClosed);
  };
  if (SelectMenuCreate(wnd, &s) != 1) {
    ScreenClose(wnd, release, true);
    return 0;
  }
  Run r{wnd, s};
  s.mode = start;
  for (int32_t m = 0; m < kSelectModeCount; ++m)
    if (allowed & (1u << m)) r.buttonMode[r.offered++] = m;
  for (int32_t j = 0; j < kSelectModeCount; ++j) r.enable[SELBTN_MODE_FIRST + j] = j < r.offered ? 1 : 0;
  r.enable[SELBTN_BACKLOG] = 1;
  r.enable[SELBTN_SYSMENU] = 1;

  int32_t ended = 0;
  Screen sc;
  sc.code = context;
  sc.controls.hit = SelectHitTable.data();
  sc.controls.areas = kSelectButtonCount;
  sc.controls.usable = r.enable.data();
  sc.controls.buttons = kSelectButtonCount;
  sc.controls.nav = SelectNavTable.data();
  sc.controls.groups = kNavGroups;
  sc.controls.arrowPolicy = engine::PollArrows::NearestOrNone;
  // A click over the button the pointer is on decides even in the poll where
  // a key made that button hot.
  sc.actOnHotChange = true;
  // Escape and a right click press the system-menu button: its decide sound.
  sc.sounds.cancel = engine::SYSSE_NONE;
  sc.paint = [&](bool) { r.Paint(start); };
  sc.hot = [&](int32_t old, int32_t now, gfx::SprtRect& changed) { r.HotShow(old, now, changed); };
  sc.pass = [&](const engine::PollInput&) {
    const int32_t hot = sc.state.hot;
    if (hot >= SELBTN_MODE_FIRST && hot <= SELBTN_MODE_LAST && r.buttonMode[hot] != s.mode)
      r.ModeChange(r.buttonMode[hot]);
    r.MapStep(false);
    r.FadeStep();
    return ScreenStep::Stay;
  };
  auto systemMenu = [&] {
    if (ScreenSystemMenu(wnd, context, fromGame) != 1) return ScreenStep::Stay;
    ended = 1;
    return ScreenStep::Close;
  };
  // A mode button chooses its mode; the backlog and the system menu run and
  // the screen goes on, unless the system menu ends it.
  sc.act = [&](int32_t b) {
    r.MapStep(true);
    if (b <= SELBTN_MODE_LAST) {
      if (result) *result = static_cast<int32_t>(1u << r.buttonMode[b]);
      SelectModeVarSet(r.buttonMode[b]);
      return ScreenStep::Close;
    }
    if (b == SELBTN_BACKLOG) {
      ScreenBacklog(wnd, context, fromGame, exec::ExDefaultWindow);
      return ScreenStep::Stay;
    }
    return systemMenu();
  };
  // Coming back from the system menu opened this way, the pointer counts as
  // moved.
  sc.cancel = [&] {
    if (!r.enable[SELBTN_SYSMENU]) return ScreenStep::Stay;
    ScreenHotSet(wnd, sc, -1);
    r.MapStep(true);
    ScreenSe(wnd, engine::SYSSE_DECIDE);
    const ScreenStep step = systemMenu();
    sc.state.Forget();
    return step;
  };
  sc.due = [&] { return r.Animating() ? 0u : UINT32_MAX; };
  sc.release = release;
  ScreenRun(wnd, sc);
  return ended;
}

}  // namespace game
