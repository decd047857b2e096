/*
 * Runs the screen on which the player sets three volumes, the window mode and the message speed.
 * ConfigScreenInit builds hidden sprites, then ConfigScreenRun hands ScreenRun a set of callbacks
 * that share one ConfigRun and one sprite context. Input arrives as an area number, which indexes
 * the hit table and decides both the highlighted row and the action. Actions change only the
 * engine's settings; Paint then reads those back and redraws what differs from the last painted
 * values. Button, area, gauge and row numbering must therefore stay in step across the tables.
 */
#include "game/screen/config.h"

#include <algorithm>

#include "engine/dialogs.h"
#include "engine/inputstate.h"
#include "engine/settings.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/syssync.h"
#include "game/screenframe/screenkit.h"
#include "game/screenframe/screenloop.h"
#include "game/screenframe/screensvc.h"

namespace game {

// Picture 411 holds the arrows: minus in column 0 rows 0/36/72, plus in rows
// 18/54/90 (disabled, normal, hot).
constexpr std::array<ButtonTemplate, kConfigButtonCount> ConfigButtonTable = {{
    {.picture = 411, .place = {255, 140, 17, 18}, .disabled = {0, 0}, .normal = {0, 36}, .hot = {0, 72}},
    {.picture = 411, .place = {637, 140, 18, 18}, .disabled = {0, 18}, .normal = {0, 54}, .hot = {0, 90}},
    {.picture = 411, .place = {255, 226, 17, 18}, .disabled = {0, 0}, .normal = {0, 36}, .hot = {0, 72}},
    {.picture = 411, .place = {637, 226, 18, 18}, .disabled = {0, 18}, .normal = {0, 54}, .hot = {0, 90}},
    {.picture = 411, .place = {255, 312, 17, 18}, .disabled = {0, 0}, .normal = {0, 36}, .hot = {0, 72}},
    {.picture = 411, .place = {637, 312, 18, 18}, .disabled = {0, 18}, .normal = {0, 54}, .hot = {0, 90}},
    {.picture = 412, .place = {340, 399, 174, 17}, .disabled = {0, 0}, .normal = {0, 17}, .hot = {0, 34}},
    {.picture = 413, .place = {539, 399, 110, 17}, .disabled = {0, 0}, .normal = {0, 17}, .hot = {0, 34}},
    {.picture = 411, .place = {471, 484, 17, 18}, .disabled = {0, 0}, .normal = {0, 36}, .hot = {0, 72}},
    {.picture = 411, .place = {637, 484, 18, 18}, .disabled = {0, 18}, .normal = {0, 54}, .hot = {0, 90}},
    {.picture = 414, .place = {693, 465, 69, 18}, .disabled = {0, 0}, .normal = {0, 18}, .hot = {0, 36}},
}};

namespace {

// The gauges: the three volumes' one under another, a cell a value; the
// speed's three cells, the first filled for the slowest speed.
constexpr int32_t kGaugeH = 17;
constexpr int32_t kVolumeGaugeX = 318, kVolumeGaugeY = 142, kVolumeGaugeStep = 86, kVolumeGaugeW = 270;
constexpr int32_t kSpeedGaugeX = 534, kSpeedGaugeY = 486, kSpeedGaugeW = 54;
constexpr int32_t kCell = 18;
// A volume gauge's first cell (value 0) is this narrow; the others follow
// a cell apart, and the last reaches the gauge's end.
constexpr int32_t kVolumeZeroW = 7;
// An arrow's hit area reaches from its button toward its gauge, up to these
// short of the gauge's left and right ends.
constexpr int32_t kArrowGapLeft = 8, kArrowGapRight = 5;

// Tops of the gauges: 142, 228 and 314 for the volumes, 486 for the speed. Any index from
// kConfigVolumeGauges up gives the speed gauge, here and in GaugeX and GaugeW.
constexpr int32_t GaugeY(int32_t gauge) {
  return gauge < kConfigVolumeGauges ? kVolumeGaugeY + kVolumeGaugeStep * gauge : kSpeedGaugeY;
}
constexpr int32_t GaugeX(int32_t gauge) { return gauge < kConfigVolumeGauges ? kVolumeGaugeX : kSpeedGaugeX; }
constexpr int32_t GaugeW(int32_t gauge) { return gauge < kConfigVolumeGauges ? kVolumeGaugeW : kSpeedGaugeW; }

// The minus arrow's area, from its button to its gauge's left end, and the
// plus arrow's, from the gauge's right end to its button; as high as the
// button.
constexpr engine::Rect ArrowHit(const ButtonTemplate& b, int32_t gauge, bool up) {
  const ButtonPlace& p = b.place;
  // For the BGM minus button this gives {255, 140, 310, 158}: the right edge is 318 - 8, not the
  // button's own 272.
  if (!up) return {p.x, p.y, GaugeX(gauge) - kArrowGapLeft, p.y + p.height};
  // For the BGM plus button this gives {593, 140, 655, 158}, starting at 318 + 270 + 5.
  return {GaugeX(gauge) + GaugeW(gauge) + kArrowGapRight, p.y, p.x + p.width, p.y + p.height};
}

// The buttons' hit areas: an arrow's reaches toward its gauge, a mode
// or the defaults button's is its box.
constexpr std::array<engine::Rect, kConfigButtonCount> kButtonHit = {{
    ArrowHit(ConfigButtonTable[CFGBTN_BGM_DOWN], 0, false),
    ArrowHit(ConfigButtonTable[CFGBTN_BGM_UP], 0, true),
    ArrowHit(ConfigButtonTable[CFGBTN_VOICE_DOWN], 1, false),
    ArrowHit(ConfigButtonTable[CFGBTN_VOICE_UP], 1, true),
    ArrowHit(ConfigButtonTable[CFGBTN_SE_DOWN], 2, false),
    ArrowHit(ConfigButtonTable[CFGBTN_SE_UP], 2, true),
    ButtonBox(ConfigButtonTable[CFGBTN_FULLSCREEN]),
    ButtonBox(ConfigButtonTable[CFGBTN_WINDOW]),
    ArrowHit(ConfigButtonTable[CFGBTN_SPEED_DOWN], 3, false),
    ArrowHit(ConfigButtonTable[CFGBTN_SPEED_UP], 3, true),
    ButtonBox(ConfigButtonTable[CFGBTN_DEFAULTS]),
}};

// A volume gauge's minus or plus button.
constexpr int32_t VolumeButton(int32_t gauge, bool up) { return CFGBTN_BGM_DOWN + 2 * gauge + (up ? 1 : 0); }
// Relies on the six volume buttons being the consecutive values 0 to 5 of ConfigArea.
bool IsVolumeButton(int32_t area) { return area >= CFGBTN_BGM_DOWN && area <= CFGBTN_SE_UP; }
// Inverse of VolumeButton with the direction dropped: areas 2 and 3 both give gauge 1.
int32_t VolumeButtonGauge(int32_t area) { return (area - CFGBTN_BGM_DOWN) / 2; }

// The rows after the volumes'.
constexpr int32_t kRowMode = 3, kRowSpeed = 4;

}  // namespace

// One point per button, in button order, for moving with the arrow keys. These are positions on a
// coarse grid, not pixels: minus and plus sit in columns 10 and 30, and the defaults button lies
// to the right of the speed's plus.
const std::array<engine::PollPoint, kConfigButtonCount> ConfigNavTable = {{
    {10, 100},
    {30, 100},
    {10, 200},
    {30, 200},
    {10, 300},
    {30, 300},
    {10, 400},
    {30, 400},
    {10, 500},
    {30, 500},
    {40, 500},
}};

// Left, top, right, bottom of each row in stage pixels, indexed by the numbers ConfigAreaRow
// returns. The boxes must match the highlight sprites placed from kRowX, kRowY, kRowW and kRowH,
// for example 142 + 515 = 657 and 95 + 70 = 165.
const std::array<engine::Rect, kConfigRowCount> ConfigRowTable = {{
    {142, 95, 657, 165},
    {142, 182, 657, 252},
    {142, 268, 657, 338},
    {142, 354, 657, 424},
    {142, 440, 657, 510},
}};

namespace {

// The background and the row highlights share the first layer; the buttons and gauge parts share
// the second.
constexpr int32_t kLayerScreen = 18, kLayerParts = 20;
constexpr int32_t kRowX = 142, kRowW = 515, kRowH = 70;
constexpr std::array<int32_t, kConfigRowCount> kRowY = {95, 182, 268, 354, 440};
// Fills the table in ConfigArea order so that an area number is its index: buttons 0 to 10, volume
// cells 11 to 58, speed cells 59 to 61.
std::array<engine::Rect, kConfigHitCount> HitBuild() {
  std::array<engine::Rect, kConfigHitCount> t{};
  for (int32_t b = 0; b < kConfigButtonCount; ++b) t[static_cast<size_t>(b)] = kButtonHit[static_cast<size_t>(b)];
  for (int32_t g = 0; g < kConfigVolumeGauges; ++g) {
    const int32_t y0 = GaugeY(g);
    for (int32_t v = 0; v <= kConfigVolumeMax; ++v) {
      // Value 0 covers x 318 to 325 and value 1 covers 325 to 343. The narrow first cell shifts
      // the others, so that the edge of the bar painted for a value, 18 pixels per step, falls
      // inside that value's own cell or at its end.
      const int32_t l = v == 0 ? kVolumeGaugeX : kVolumeGaugeX + kVolumeZeroW + kCell * (v - 1);
      // The last cell is cut at the gauge's end: value 15 starts at 577 and stops at 588, 11
      // pixels wide instead of 18.
      const int32_t r = v == kConfigVolumeMax ? kVolumeGaugeX + kVolumeGaugeW : l + (v == 0 ? kVolumeZeroW : kCell);
      // Sixteen consecutive areas per gauge: voice at value 3 is 11 + 16 + 3 = 30. The act
      // callback undoes this with a division and a remainder.
      t[static_cast<size_t>(kConfigAreaVolume + (kConfigVolumeMax + 1) * g + v)] = {l, y0, r, y0 + kGaugeH};
    }
  }
  for (int32_t s = 0; s <= kConfigSpeedMax; ++s)
    t[static_cast<size_t>(kConfigAreaSpeed + s)] = {kSpeedGaugeX + kCell * s, kSpeedGaugeY,
                                                    kSpeedGaugeX + kCell * (s + 1), kSpeedGaugeY + kGaugeH};
  return t;
}

// A hidden or absent sprite contributes nothing, and a null out is accepted for callers that don't
// collect the changed area.
void Join(gfx::SprtRect* out, engine::ResID id) {
  if (out && id && engine::SprtIsShown(id)) ScreenSpriteRect(id, *out);
}

// Join ignores hidden sprites, so the rectangle has to be taken before hiding but after showing;
// otherwise the changed area would be missed.
void Show(engine::ResID id, int32_t on, gfx::SprtRect* out) {
  if (!id) return;
  if (!on) Join(out, id);
  engine::SprtVisibleSet(id, on, -2);
  if (on) Join(out, id);
}

int32_t VolumeGet(int32_t g) {
  switch (g) {
    case 0:
      return engine::BGMVolumeGet();
    case 1:
      return engine::VoiceVolumeGet();
    default:
      return engine::SEVolumeGet();
  }
}

// Clamping here lets callers step by one from either end without checking: 15 + 1 stays 15 and 0 -
// 1 stays 0.
void VolumeSet(plat::Hwnd wnd, int32_t g, int32_t v) {
  v = std::clamp(v, 0, kConfigVolumeMax);
  switch (g) {
    case 0:
      engine::BGMVolumeSet(wnd, v);
      break;
    case 1:
      engine::VoiceVolumeSet(wnd, v);
      break;
    default:
      engine::SEVolumeSet(wnd, v);
      break;
  }
}

// Clamped so that the value compared with painted[3] and the value drawn by ConfigGaugePaint
// agree, whatever the engine holds.
int32_t SpeedGet() { return std::clamp(engine::MessageSpeedGet(), 0, kConfigSpeedMax); }

void SpeedSend(plat::Hwnd wnd, int32_t s) {
  // Relies on the speed commands having consecutive ids, starting at the slow one.
  ScreenCommand(wnd, engine::IDM_SPEED_SLOW + static_cast<uint32_t>(std::clamp(s, 0, kConfigSpeedMax)));
}

}  // namespace

const std::array<engine::Rect, kConfigHitCount>& ConfigHitTable() {
  // Built on the first call and kept for the rest of the program, so the screen may hold a pointer
  // into it.
  static const std::array<engine::Rect, kConfigHitCount> table = HitBuild();
  return table;
}

// Maps buttons and gauge cells alike to their row: area 30 gives (30 - 11) / 16 = 1, the voice
// row. The defaults button belongs to no row and gives -1.
int32_t ConfigAreaRow(int32_t area) {
  if (IsVolumeButton(area)) return VolumeButtonGauge(area);
  if (area == CFGBTN_FULLSCREEN || area == CFGBTN_WINDOW) return kRowMode;
  if (area == CFGBTN_SPEED_DOWN || area == CFGBTN_SPEED_UP) return kRowSpeed;
  if (area >= kConfigAreaVolume && area < kConfigAreaSpeed) return (area - kConfigAreaVolume) / (kConfigVolumeMax + 1);
  if (area >= kConfigAreaSpeed && area < kConfigHitCount) return kRowSpeed;
  return -1;
}

// ---- parts --------------------------------------------------------------------

int32_t ConfigScreenInit(plat::Hwnd wnd, ConfigScreenCtx* ctx) {
  if (!ctx) return 0;
  *ctx = ConfigScreenCtx{};
  ScreenParts& p = ctx->parts;
  ScreenPartsStart(p, wnd);
  if (!ScreenPartsPictureSprite(p, ctx->background, kConfigBackgroundPicture, kLayerScreen, gfx::SPRT_ATTR_HIDDEN, 0, 0,
                                0))
    return 0;
  {
    // The hold keeps the shared picture loaded while all five sprites are made from it.
    const ScreenPictureHold rows(ScreenPictureLoad(wnd, kConfigRowPicture, 0));
    if (!rows) return 0;
    // The picture stacks the highlights 70 pixels apart, so row 3 is cut from y 210.
    for (int32_t r = 0; r < kConfigRowCount; ++r)
      if (!ScreenPartsSprite(p, ctx->row[static_cast<size_t>(r)], rows.get(), kLayerScreen, gfx::SPRT_ATTR_HIDDEN,
                             kRowX, kRowY[static_cast<size_t>(r)], kRowW, kRowH, kRowH * r, 0))
        return 0;
  }
  if (!ScreenPartsPicture(p, ctx->gaugeEmpty, kConfigGaugeEmptyPicture, 1) ||
      !ScreenPartsPicture(p, ctx->gaugeFull, kConfigGaugeFullPicture, 1))
    return 0;
  // The gauge sprites don't exist yet. Registering their slots now lets the parts' release cover
  // whatever ConfigGaugePaint later puts in them.
  for (auto& g : ctx->gauge)
    for (auto& id : g) ScreenPartsSpriteSlot(p, id);
  // Loaded once for the eight arrow buttons; the mode and defaults buttons have other pictures and
  // are passed 0 below.
  const ScreenPictureHold arrows(ScreenPictureLoad(wnd, kConfigArrowPicture, 1));
  if (!arrows) return 0;
  for (int32_t b = 0; b < kConfigButtonCount; ++b) {
    const ButtonTemplate& t = ConfigButtonTable[static_cast<size_t>(b)];
    if (!ScreenPartsButton(p, ctx->button[static_cast<size_t>(b)], kLayerParts, &t,
                           t.picture == kConfigArrowPicture ? arrows.get() : 0))
      return 0;
  }
  return 1;
}

// Rebuilds the gauge as two sprites side by side, a filled left part and an empty right part. Both
// old parts are dropped first because either may have no successor at the new value.
void ConfigGaugePaint(plat::Hwnd wnd, ConfigScreenCtx* ctx, gfx::SprtRect* out, int32_t gauge, int32_t value) {
  if (!ctx || gauge < 0 || gauge >= kConfigGaugeCount) return;
  auto& parts = ctx->gauge[static_cast<size_t>(gauge)];
  for (auto& id : parts) ScreenSpriteDrop(wnd, id, out);
  const int32_t x = GaugeX(gauge), y = GaugeY(gauge), w = GaugeW(gauge);
  // A volume fills as many cells as its value, so 0 fills none; the speed fills one more than its
  // value, so its slowest setting still shows one cell. Volume 5 gives 90 pixels.
  const int32_t f = gauge < kConfigVolumeGauges ? kCell * std::clamp(value, 0, kConfigVolumeMax)
                                                : kCell * (std::clamp(value, 0, kConfigSpeedMax) + 1);
  if (f > 0) parts[0] = ScreenSprite(wnd, ctx->gaugeFull, kLayerParts, 0, x, y, f, kGaugeH, 0, 0);
  // The source offset f keeps the empty picture aligned with the gauge: at volume 5 the part
  // starts at x 408, is 180 wide and is cut from x 90.
  if (w - f > 0) parts[1] = ScreenSprite(wnd, ctx->gaugeEmpty, kLayerParts, 0, x + f, y, w - f, kGaugeH, 0, f);
  for (auto id : parts) Join(out, id);
}

// ---- the screen ----------------------------------------------------------------

namespace {

// What the callbacks share during one run. The painted values start at -1, outside the valid
// ranges, so that the first Paint draws each gauge; usable is also read by the screen loop through
// a raw pointer, so this object must outlive ScreenRun.
struct ConfigRun {
  plat::Hwnd wnd;
  ConfigScreenCtx& c;
  std::array<uint8_t, kConfigHitCount> usable{};
  std::array<int32_t, kConfigGaugeCount> painted{-1, -1, -1, -1};
  int32_t paintedMode = -1;
  int32_t shownRow = -1;

  // Cheap check made on each pass: it only compares the engine's values with those last painted
  // and touches no sprite.
  bool Differs() const {
    for (int32_t g = 0; g < kConfigVolumeGauges; ++g)
      if (VolumeGet(g) != painted[static_cast<size_t>(g)]) return true;
    return SpeedGet() != painted[3] || engine::ScreenIsFull() != paintedMode;
  }

  // Under the stage lock.
  void Paint(int32_t hot, gfx::SprtRect* changed) {
    for (int32_t g = 0; g < kConfigVolumeGauges; ++g) {
      const int32_t v = VolumeGet(g);
      if (v != painted[static_cast<size_t>(g)]) {
        ConfigGaugePaint(wnd, &c, changed, g, v);
        painted[static_cast<size_t>(g)] = v;
      }
      // An arrow that could not change the value is disabled: minus at 0, plus at 15.
      usable[static_cast<size_t>(VolumeButton(g, false))] = v >= 1;
      usable[static_cast<size_t>(VolumeButton(g, true))] = v < kConfigVolumeMax;
    }
    paintedMode = engine::ScreenIsFull();
    // The mode has no gauge. The button of the mode already in force is disabled, leaving the
    // other one to press.
    usable[CFGBTN_FULLSCREEN] = paintedMode ? 0 : 1;
    usable[CFGBTN_WINDOW] = paintedMode ? 1 : 0;
    const int32_t s = SpeedGet();
    if (s != painted[3]) {
      ConfigGaugePaint(wnd, &c, changed, 3, s);
      painted[3] = s;
    }
    usable[CFGBTN_SPEED_DOWN] = s >= 1;
    usable[CFGBTN_SPEED_UP] = s < kConfigSpeedMax;
    usable[CFGBTN_DEFAULTS] = 1;
    for (int32_t b = 0; b < kConfigButtonCount; ++b) {
      // Disabled wins over hot, so a plus button that has just raised its volume to 15 greys out
      // even while still hot.
      const int32_t st = !usable[static_cast<size_t>(b)] ? BUTTON_STATE_DISABLED
                         : b == hot                      ? BUTTON_STATE_HOT
                                                         : BUTTON_STATE_NORMAL;
      StateButtonStateSet(&c.button[static_cast<size_t>(b)], st, changed);
    }
  }

  // Swaps the highlight under a single hold of the stage lock and joins both rows' rectangles, so
  // one compose covers the old row and the new. A row of -1 only hides the current one.
  void RowShow(int32_t row) {
    if (row == shownRow) return;
    gfx::SprtRect r{};
    {
      engine::ObjStageGuard g;
      if (shownRow >= 0) Show(c.row[static_cast<size_t>(shownRow)], 0, &r);
      if (row >= 0) Show(c.row[static_cast<size_t>(row)], 1, &r);
    }
    shownRow = row;
    engine::StageCompose(r);
  }
};

int32_t RowUnderMouse() {
  for (int32_t r = 0; r < kConfigRowCount; ++r) {
    const engine::Rect& t = ConfigRowTable[static_cast<size_t>(r)];
    const int32_t x = engine::MouseStageX, y = engine::MouseStageY;
    // Right and bottom edges are exclusive. A pointer in the gap between rows, such as y 170,
    // matches none.
    if (x >= t.left && x < t.right && y >= t.top && y < t.bottom) return r;
  }
  return -1;
}

}  // namespace

int32_t ConfigScreenRun(plat::Hwnd wnd, int32_t code, int32_t, int32_t noFade) {
  ConfigScreenCtx c;
  if (ConfigScreenInit(wnd, &c) != 1) {
    // A failed build still releases the parts already made. The result is 0 here as after a normal
    // run, so callers can't tell them apart.
    ScreenClose(wnd, ScreenPartsReleaser(c.parts), noFade != 1);
    return 0;
  }
  ConfigRun run{wnd, c};
  // Paint maintains only the buttons' entries; the gauge cells keep this 1 and stay clickable at
  // every value.
  run.usable.fill(1);
  Screen s;
  s.code = code;
  s.wipes.page = 0;
  s.wipes.close = noFade == 1 ? kScreenLeaveFrozen : kScreenWipeTime;
  s.controls.hit = ConfigHitTable().data();
  s.controls.areas = kConfigHitCount;
  s.controls.usable = run.usable.data();
  // Only the first 11 of the 62 areas are buttons, and ConfigNavTable has points for just those.
  s.controls.buttons = kConfigButtonCount;
  s.controls.nav = ConfigNavTable.data();
  s.controls.arrowPolicy = engine::PollArrows::NearestOrNone;  // an arrow into nothing leaves no button hot
  s.paint = [&](bool first) {
    if (first) Show(c.background, 1, nullptr);
    run.Paint(s.state.hot, nullptr);
  };
  // Hot areas past the buttons are gauge cells, which have no hot picture, so only indexes below
  // kConfigButtonCount change a sprite. The button left behind returns to disabled if its last
  // action brought it to a limit.
  s.hot = [&](int32_t old, int32_t now, gfx::SprtRect& changed) {
    auto button = [&](int32_t b) -> StateButton& { return c.button[static_cast<size_t>(b)]; };
    if (old >= 0 && old < kConfigButtonCount)
      StateButtonStateSet(&button(old),
                          run.usable[static_cast<size_t>(old)] ? BUTTON_STATE_NORMAL : BUTTON_STATE_DISABLED, &changed);
    if (now >= 0 && now < kConfigButtonCount) StateButtonStateSet(&button(now), BUTTON_STATE_HOT, &changed);
  };
  // The row highlight follows the hot area's row, or with nothing hot the row
  // under the pointer; a change made elsewhere (the main window's menu) is
  // painted at once.
  s.pass = [&](const engine::PollInput&) {
    // With the defaults button hot the row is -1 and no highlight shows, wherever the pointer is.
    run.RowShow(s.state.hot >= 0 ? ConfigAreaRow(s.state.hot) : RowUnderMouse());
    return run.Differs() ? ScreenStep::Repaint : ScreenStep::Stay;
  };
  s.act = [&](int32_t action) {
    if (IsVolumeButton(action)) {
      const int32_t g = VolumeButtonGauge(action);
      // Steps from the engine's current value rather than the painted one, so a change made
      // elsewhere in the meantime isn't lost.
      VolumeSet(wnd, g, VolumeGet(g) + (action == VolumeButton(g, true) ? 1 : -1));
    } else if (action == CFGBTN_FULLSCREEN) {
      ScreenCommand(wnd, engine::IDM_FULLSCREEN);
    } else if (action == CFGBTN_WINDOW) {
      ScreenCommand(wnd, engine::IDM_WINDOW_MODE);
    } else if (action == CFGBTN_SPEED_DOWN || action == CFGBTN_SPEED_UP) {
      SpeedSend(wnd, SpeedGet() + (action == CFGBTN_SPEED_UP ? 1 : -1));
    } else if (action == CFGBTN_DEFAULTS) {
      // Defaults are full volume for all three gauges and the slowest speed; the screen mode is
      // left as it is.
      for (int32_t g = 0; g < kConfigVolumeGauges; ++g) VolumeSet(wnd, g, kConfigVolumeMax);
      SpeedSend(wnd, 0);
    } else if (action < kConfigAreaSpeed) {
      // Area 30 gives 19, which splits into gauge 19 / 16 = 1 and value 19 % 16 = 3. The button
      // branches must come first, since their numbers are also below kConfigAreaSpeed.
      const int32_t a = action - kConfigAreaVolume;
      VolumeSet(wnd, a / (kConfigVolumeMax + 1), a % (kConfigVolumeMax + 1));
    } else {
      SpeedSend(wnd, action - kConfigAreaSpeed);
    }
    // The branches above change settings but no sprites, so the new values appear only through
    // this repaint.
    return ScreenStep::Repaint;
  };
  s.parts = &c.parts;
  ScreenRun(wnd, s);
  return 0;
}

}  // namespace game
