// Three-state buttons made of three sprites (disabled, normal, hot). They run
// on the scene thread, under the engine's sprite rules.
#pragma once
#include <cstdint>
#include <span>

#include "engine/rect.h"
#include "engine/restable.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace game {

constexpr int32_t BUTTON_STATE_NONE = -1;  // nothing shown yet
constexpr int32_t BUTTON_STATE_DISABLED = 0;
constexpr int32_t BUTTON_STATE_NORMAL = 1;
constexpr int32_t BUTTON_STATE_HOT = 2;
constexpr int32_t kButtonStateCount = 3;

// Where a state's image lies in the button's picture; either coordinate
// negative means the state has no image.
struct ButtonSource {
  int32_t x, y;
};
constexpr ButtonSource kButtonNoImage{-1, -1};

// Where a button sits on the screen.
struct ButtonPlace {
  int32_t x, y, width, height;
};

// A screen's button row: its picture, its place and its three images. A row
// names its states; one left out has no image.
struct ButtonTemplate {
  int32_t picture;  // a game picture number; -1 when the caller gives the picture
  ButtonPlace place;
  ButtonSource disabled = kButtonNoImage, normal = kButtonNoImage, hot = kButtonNoImage;
};

// The button's box on the screen, for a screen whose hit area is the box.
constexpr engine::Rect ButtonBox(const ButtonTemplate& t) {
  return {t.place.x, t.place.y, t.place.x + t.place.width, t.place.y + t.place.height};
}

struct StateButton {
  int32_t state = BUTTON_STATE_NONE;
  engine::ResID picture = 0;                     // owned: the button loaded it
  engine::ResID sprite[kButtonStateCount] = {};  // 0 when that state has no image
};

// With picture 0 loads game picture tmpl->picture with its mask under
// manageID and owns it; else uses the given picture. Makes a hidden sprite for
// each state with an image. 1, or 0 (nothing left behind) when the picture
// cannot be loaded or a sprite cannot be made.
int32_t StateButtonCreate(plat::Hwnd hwnd, StateButton* button, int32_t manageID, uint32_t owner, int32_t layer,
                          const ButtonTemplate* tmpl, engine::ResID picture);
// Deletes the sprites with the given time (-2: silently deferred) and drops
// an owned picture. out (when given) receives the shown state's rectangle, or
// an empty one when none is shown.
void StateButtonRelease(plat::Hwnd hwnd, StateButton* button, int32_t time, gfx::SprtRect* out);
// A screen's buttons released at its close (silently deferred); the shown
// states' areas join *changed.
void StateButtonsRelease(plat::Hwnd hwnd, std::span<StateButton> buttons, gfx::SprtRect* changed);
// Goes to another state without drawing: hides the old state's sprite, shows
// the new one's, joins both rectangles into *changed (when given). A state
// outside -1..2 is taken as -1.
void StateButtonStateSet(StateButton* button, int32_t state, gfx::SprtRect* changed);

}  // namespace game
