/*
 * Shows a button by keeping a sprite per state at one place and making visible the one that
 * button->state selects. StateButtonCreate leaves them all hidden with the state at -1, so nothing
 * appears until StateButtonStateSet is called. That method swaps sprites and hands back the
 * touched area for the caller to redraw, and StateButtonRelease returns the struct to its empty
 * form.
 */
#include "game/screenframe/buttons.h"

#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "game/screenframe/pictures.h"

namespace game {

namespace {

const ButtonSource& StateSource(const ButtonTemplate& t, int32_t state) {
  switch (state) {
    case BUTTON_STATE_DISABLED:
      return t.disabled;
    case BUTTON_STATE_NORMAL:
      return t.normal;
    default:
      return t.hot;
  }
}

bool StateValid(int32_t state) { return state >= 0 && state < kButtonStateCount; }

void RectJoin(gfx::SprtRect* changed, engine::ResID sprite) {
  if (!changed) return;
  gfx::SprtRect r;
  if (engine::SprtRectGet(sprite, &r)) *changed = gfx::SprtRectUnion(*changed, r);
}

}  // namespace

int32_t StateButtonCreate(plat::Hwnd hwnd, StateButton* button, int32_t manageID, uint32_t owner, int32_t layer,
                          const ButtonTemplate* tmpl, engine::ResID picture) {
  if (!button || !tmpl) return 0;
  *button = StateButton{};
  engine::ResID pic = picture;
  // A picture passed in leaves button->picture at 0, and so StateButtonRelease does not drop the
  // caller's reference.
  if (pic == 0) {
    pic = engine::BitmapLoad(hwnd, 0, 0, manageID, GamePictureName(tmpl->picture), 1);
    if (!pic) return 0;
    button->picture = pic;
  }
  for (int32_t s = 0; s < kButtonStateCount; ++s) {
    const ButtonSource& src = StateSource(*tmpl, s);
    if (src.x < 0 || src.y < 0) continue;
    const engine::ResID id =
        engine::SprtCreateInLayer(hwnd, manageID, owner, nullptr, pic, layer, gfx::SPRT_ATTR_HIDDEN, tmpl->place.x,
                                  tmpl->place.y, tmpl->place.width, tmpl->place.height, src.x, src.y, src.x, src.y);
    if (!id) {
      // A state that should have an image but has none would leave a button
      // that cannot be seen: the screen does not open instead.
      StateButtonRelease(hwnd, button, -2, nullptr);
      return 0;
    }
    button->sprite[s] = id;
  }
  return 1;
}

void StateButtonRelease(plat::Hwnd hwnd, StateButton* button, int32_t time, gfx::SprtRect* out) {
  if (!button) return;
  // The area is read before the loop below, which deletes the sprites and clears their ids.
  if (out) {
    *out = {};
    if (StateValid(button->state) && button->sprite[button->state])
      engine::SprtRectGet(button->sprite[button->state], out);
  }
  for (auto& id : button->sprite) {
    if (id) engine::SprtDelete(hwnd, id, 0, time);
    id = 0;
  }
  // With ids, state and picture all cleared, releasing the same button again finds nothing to
  // delete.
  button->state = BUTTON_STATE_NONE;
  if (button->picture) engine::BitmapUnref(button->picture);
  button->picture = 0;
}

void StateButtonsRelease(plat::Hwnd hwnd, std::span<StateButton> buttons, gfx::SprtRect* changed) {
  for (StateButton& b : buttons) {
    gfx::SprtRect r{};
    StateButtonRelease(hwnd, &b, -2, &r);
    if (changed) *changed = gfx::SprtRectUnion(*changed, r);
  }
}

void StateButtonStateSet(StateButton* button, int32_t state, gfx::SprtRect* changed) {
  if (!button) return;
  if (!StateValid(state)) state = BUTTON_STATE_NONE;
  const int32_t old = button->state;
  if (StateValid(old)) {
    const engine::ResID id = button->sprite[old];
    if (id && engine::SprtIsShown(id)) {
      engine::SprtVisibleSet(id, 0, -2);
      RectJoin(changed, id);
    }
  }
  // A state without an image has id 0 and shows nothing. A button with only a hot image, going
  // from 2 to 1, just loses its frame, yet the state is still recorded as 1.
  if (StateValid(state)) {
    const engine::ResID id = button->sprite[state];
    if (id && !engine::SprtIsShown(id)) {
      engine::SprtVisibleSet(id, 1, -2);
      RectJoin(changed, id);
    }
  }
  button->state = state;
}

}  // namespace game
