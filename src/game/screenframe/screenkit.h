// What the game's modal screens share besides their frame: the transition
// and its time and the "requests not now" code; and small sprite steps:
// joining changed areas, showing and hiding without drawing (collecting the
// changed area), loading a numbered game picture, placing a sprite on it and
// dropping one.
//
// Scene thread; every call that changes the stage takes its lock (the engine's
// locks are recursive for a caller that already holds them).
#pragma once
#include <cstdint>

#include "engine/freeze.h"
#include "engine/notify.h"
#include "engine/rect.h"
#include "engine/restable.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace game {

// The transition every screen opens and closes through, and its time (ms).
constexpr int32_t kScreenWipeEffect = engine::WIPE_EFFECT_CROSS_FADE;
constexpr int32_t kScreenWipeTime = 300;
// The tick code of the wait of a text tag, in the middle of a page: a screen
// opened from it leaves the font and text-attribute requests for later
// ("not now"), so the page is not laid out anew half-way.
constexpr int32_t kScreenCodeNoRequests = static_cast<int32_t>(engine::NOTIFY_WAIT3_TICK);
// into grows by r (an empty into becomes r; an empty r changes nothing).
void ScreenRectJoin(gfx::SprtRect& into, const gfx::SprtRect& r);
void ScreenRectJoin(gfx::SprtRect& into, const engine::Rect& r);
// into grows by the sprite's rectangle.
void ScreenSpriteRect(engine::ResID id, gfx::SprtRect& into);
// Shows or hides without drawing; the area before and after goes to changed.
void ScreenSpriteShow(engine::ResID id, bool show, gfx::SprtRect& changed);
// Game picture n, with its mask unless mask is 0, owned by the game, quietly
// 0 when missing.
engine::ResID ScreenPictureLoad(plat::Hwnd wnd, int32_t n, int32_t mask = 1);
// A game sprite (attr: hidden or not) of w x h (-1: the picture's) from
// (u, v) of a picture; 0 without a picture.
engine::ResID ScreenSprite(plat::Hwnd wnd, engine::ResID picture, int32_t layer, uint32_t attr, int32_t x, int32_t y,
                           int32_t w, int32_t h, int32_t v = 0, int32_t u = 0);
// A sprite showing the whole of game picture n (with its mask unless mask is
// 0); 0 when it is missing.
engine::ResID ScreenPicture(plat::Hwnd wnd, int32_t n, int32_t layer, uint32_t attr, int32_t x, int32_t y,
                            int32_t mask = 1);
// Hides (without drawing) and deletes a sprite; a shown one's area goes to
// changed (when given). id becomes 0.
void ScreenSpriteDrop(plat::Hwnd wnd, engine::ResID& id, gfx::SprtRect* changed);

}  // namespace game
