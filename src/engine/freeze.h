// The frozen screen and the transition dispatcher.
//
// A scene change is shown with a transition: the screen is frozen (the screen
// surface takes a copy of the stage and stands in front of it while the stage
// stops composing), the new scene is built behind it, and a transition of the
// graphics library (gfx/wipe.h) turns the frozen picture into the newly
// composed stage, stepped every 5 ms on the calling thread.
//
// WipeEffect numbers (anything not listed is the cross-fade):
//   0 / 1 tile dissolve through WipeRandomMask (1 refills it at random first),
//   2 / 3 tile dissolve through WipeWorkMask (3 inverted),
//   256 / 257 / 258 fade out to black / white / the colour and back in,
//   259-266 slide modes 0-7, 267 cross-fade, 268-271 slide modes 9, 8, 11, 10,
//   272-279 slide modes 12-19,
//   512 / 514 fade in from black / white, 513 / 515 fade out to black / white,
//   516 / 517 fade in from / out to the colour,
//   768 + n pattern threshold, 1024 + n tile dissolve, 1280 + n soft tiled
//   pattern, 1536 + n soft mask, 1792 + n / 2048 + n the soft kinds through
//   the colour: each through pattern slot n and its invert flag (n 0..255;
//   n of 8 or more is slot 0 without inversion), softness WipeParam.
// Colours are ColorRef values (0x00BBGGRR).
//
// Locking: GraphicMutex (SprtFxGraphicMutex, 2000 ms; the work goes on after
// a time-out) before the stage lock. A transition holds only the stage lock
// during each step and drops it around the sleep, so the window can paint
// the surface meanwhile. Everything here runs on the scene thread or the
// game's workers.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "gfx/color.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/transform.h"
#include "platform/window.h"

namespace engine {

// The screen effects: the transitions' softness and masks and the display
// objects of the screen-effect commands.
// Lifetime: made by the screen set-up (ScreenEffectsInit) and kept to the
// shut-down (ScreenEffectsFree); the scenario's commands change them while
// the program runs. Writers: the scene thread and the screen set-up on the
// main thread (the display objects under GraphicMutex). ScreenEffectsReset
// frees what they hold and puts every word back to its start value: call it
// when no other thread runs (tests, between runs).
void ScreenEffectsReset();

// Softness 1..255 of the soft-edged transitions; kWipeParamStart at start.
constexpr int32_t kWipeParamStart = 255;
extern std::atomic<int32_t> WipeParam;

// The transition masks: the random dissolve mask and the work mask that
// scenario commands draw into (80 x 60 cells each), and eight pattern slots
// (random 8 x 8 patterns at start) with their invert flags (1 = inverted).
constexpr uint32_t kWipeGridCols = 80;
constexpr uint32_t kWipeGridRows = 60;
constexpr int32_t kWipePatternSlotCount = 8;
constexpr uint32_t kWipePatternSize = 8;
extern gfx::WipeMask WipeRandomMask;
extern gfx::WipeMask WipeWorkMask;
extern std::array<gfx::WipeMask, kWipePatternSlotCount> WipePatternSlots;
extern std::array<int32_t, kWipePatternSlotCount> WipePatternInvert;

// WipeEffect numbers the engine and the game name directly.
constexpr int32_t WIPE_EFFECT_TILE = 0;
constexpr int32_t WIPE_EFFECT_FADE_BLACK = 256;
constexpr int32_t WIPE_EFFECT_CROSS_FADE = 267;
constexpr int32_t WIPE_EFFECT_FADE_IN_BLACK = 512;
constexpr int32_t WIPE_EFFECT_FADE_OUT_BLACK = 513;
constexpr int32_t WIPE_EFFECT_FADE_IN_WHITE = 514;
constexpr int32_t WIPE_EFFECT_FADE_OUT_WHITE = 515;
constexpr int32_t WIPE_EFFECT_COLOR_IN = 516;
constexpr int32_t WIPE_EFFECT_COLOR_OUT = 517;

// The display objects of the screen-effect commands, made by the screen
// set-up and kept for the program's life: a hidden white colour box of the
// stage size (the colour filter) and before it a hidden identity colour-map
// sprite, both after layer head 10; and the transform node, unlinked while no
// transform is set, with the displacement map it uses.
constexpr int32_t kScreenFilterLayer = 10;
extern gfx::SprtNode FilterBox;
extern gfx::SprtNode ColorTableSprt;
extern gfx::SprtNode TransformSprt;
extern gfx::TransformMap TransformSprtMap;

// The screen set-up's part for this module, once the stage and the surface
// are handed over: ScreenFrozen 0, the masks, WipeParam 255 and the display
// objects above (linked into the stage's list without drawing). 1; or 0 with
// the failing site in *failSite (21385 random mask, 21390 work mask, 21396 a
// pattern) and nothing left made.
int32_t ScreenEffectsInit(int32_t* failSite);
// Unlinks and frees the display objects and releases every mask (shut-down
// and tests).
void ScreenEffectsFree();

// 1 while the screen is frozen (read under GraphicMutex).
int32_t ScreenFreezeGet();
// Copies the stage's picture and palette into the surface (the window then
// shows the surface), suspends composing of the stage and sets ScreenFrozen.
// 1; 0 without a stage or surface (nothing changes). A stage whose picture
// has another layout than the surface is frozen without a picture.
int32_t ScreenFreeze();
// The same with the surface filled: 0 black, red, green and blue all 255
// white, any other value that colour.
int32_t ScreenFreezeFill(gfx::ColorRef colour);
// Drops the surface's picture, clears ScreenFrozen, resumes composing and
// presenting (the whole stage recomposed and, with a target, presented) and
// clears RedrawPending. 1; 0 without a stage or surface.
int32_t ScreenUnfreeze(plat::Hwnd hdc);
// Runs a transition of `time` ms (negative counts as 0) from the frozen
// picture (taken now when the screen is not frozen: the colour for effect
// 516, else the stage) to the newly composed stage. It ends early on the
// user's skip, quit, abort and, when input may end waits, a right click.
// Unless keepFrozen is 1 the screen is unfrozen at the end. 1 when the
// transition ran, 0 when it could not start (the change then shows at once)
// or there is no stage or surface.
int32_t ScreenWipe(plat::Hwnd hdc, int32_t effect, int32_t time, gfx::ColorRef colour, int32_t keepFrozen);
// Sets WipeParam (below 2 -> 1, 255 and above -> 255); returns the old value.
int32_t ScreenWipeParamSet(int32_t value);

}  // namespace engine
