// The configuration screen: the BGM, voice and sound-effect volumes (0 to
// 15), window or full-screen mode, the message speed (slow, fast, no wait)
// and a defaults button. It keeps nothing of its own: every choice goes to
// the engine's settings (the volume setters, or the engine's menu commands
// sent to the main window), and the screen repaints from the engine's
// current values, so changes made through the menu meanwhile show at once.
//
// Scene thread; the screen-mode and speed commands run on the main thread
// inside the send.
#pragma once
#include <array>
#include <cstdint>

#include "engine/poll.h"
#include "engine/rect.h"
#include "engine/restable.h"
#include "game/screenframe/buttons.h"
#include "game/screenframe/screenparts.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace game {

constexpr int32_t kConfigRowCount = 5;
constexpr int32_t kConfigGaugeCount = 4;  // BGM, voice, SE, speed
constexpr int32_t kConfigVolumeGauges = 3;
constexpr int32_t kConfigVolumeMax = 15;
constexpr int32_t kConfigSpeedMax = 2;
// The areas: the buttons (each volume's minus and plus in gauge order), then
// the cells of the volume gauges (16 a gauge, one a value) and of the speed
// gauge; after them the cancel (Escape, right click).
enum ConfigArea : int32_t {
  CFGBTN_BGM_DOWN,
  CFGBTN_BGM_UP,
  CFGBTN_VOICE_DOWN,
  CFGBTN_VOICE_UP,
  CFGBTN_SE_DOWN,
  CFGBTN_SE_UP,
  CFGBTN_FULLSCREEN,
  CFGBTN_WINDOW,
  CFGBTN_SPEED_DOWN,
  CFGBTN_SPEED_UP,
  CFGBTN_DEFAULTS,
  kConfigAreaVolume,
  kConfigAreaSpeed = kConfigAreaVolume + kConfigVolumeGauges * (kConfigVolumeMax + 1),
  kConfigAreaCancel = kConfigAreaSpeed + kConfigSpeedMax + 1,
};
constexpr int32_t kConfigButtonCount = CFGBTN_DEFAULTS + 1;
constexpr int32_t kConfigHitCount = kConfigAreaCancel;

extern const std::array<ButtonTemplate, kConfigButtonCount> ConfigButtonTable;
// The background, the rows' highlights (both drawn without a mask), the
// arrows the buttons share and the gauges, empty and full.
constexpr int32_t kConfigBackgroundPicture = 400, kConfigRowPicture = 410, kConfigArrowPicture = 411;
constexpr int32_t kConfigGaugeEmptyPicture = 420, kConfigGaugeFullPicture = 421;
extern const std::array<engine::PollPoint, kConfigButtonCount> ConfigNavTable;
extern const std::array<engine::Rect, kConfigRowCount> ConfigRowTable;
// The 62 hit areas.
const std::array<engine::Rect, kConfigHitCount>& ConfigHitTable();
// The row (0..4) of an area, -1 for none.
int32_t ConfigAreaRow(int32_t area);

struct ConfigScreenCtx {
  engine::ResID background = 0;
  std::array<engine::ResID, kConfigRowCount> row{};
  engine::ResID gaugeEmpty = 0, gaugeFull = 0;                          // pictures 420 and 421
  std::array<std::array<engine::ResID, 2>, kConfigGaugeCount> gauge{};  // filled, empty part
  std::array<StateButton, kConfigButtonCount> button{};
  ScreenParts parts;  // what ConfigScreenInit made, and the gauges' slots
};

// 1, or 0 when a picture or a button is missing; either way
// ScreenPartsRelease(ctx->parts) releases what was made.
int32_t ConfigScreenInit(plat::Hwnd wnd, ConfigScreenCtx* ctx);
// Repaints a gauge (0..2 volumes clamped to 0..15, 3 the speed clamped to 0..2).
void ConfigGaugePaint(plat::Hwnd wnd, ConfigScreenCtx* ctx, gfx::SprtRect* out, int32_t gauge, int32_t value);

// -> 0. code 12 leaves the font and text-attribute requests alone; fromGame
// is not used; noFade 1 leaves the screen frozen at the end.
int32_t ConfigScreenRun(plat::Hwnd wnd, int32_t code, int32_t fromGame, int32_t noFade);

}  // namespace game
