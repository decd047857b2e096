/*
 * Wraps the engine's picture and sprite calls for screens, with 0 standing for nothing made: a
 * failed load passes through ScreenSprite as 0 and reaches the caller as 0. Showing, hiding and
 * dropping add the touched area to a rectangle that the caller collects.
 */
#include "game/screenframe/screenkit.h"

#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "game/screenframe/pictures.h"

namespace game {

void ScreenRectJoin(gfx::SprtRect& into, const gfx::SprtRect& r) {
  // An empty into is replaced, not united, so joining {102, 120, 261, 152} to it gives just that
  // box.
  if (!gfx::SprtRectEmpty(r)) into = gfx::SprtRectEmpty(into) ? r : gfx::SprtRectUnion(into, r);
}

void ScreenRectJoin(gfx::SprtRect& into, const engine::Rect& r) {
  ScreenRectJoin(into, gfx::SprtRect{r.left, r.top, r.right, r.bottom});
}

void ScreenSpriteRect(engine::ResID id, gfx::SprtRect& into) {
  gfx::SprtRect r{};
  if (id && engine::SprtRectGet(id, &r)) ScreenRectJoin(into, r);
}

void ScreenSpriteShow(engine::ResID id, bool show, gfx::SprtRect& changed) {
  if (!id || (engine::SprtIsShown(id) != 0) == show) return;
  ScreenSpriteRect(id, changed);
  engine::SprtVisibleSet(id, show ? 1 : 0, -2);
  ScreenSpriteRect(id, changed);
}

engine::ResID ScreenPictureLoad(plat::Hwnd wnd, int32_t n, int32_t mask) {
  return engine::BitmapLoad(wnd, engine::BFL_QUIET, 0, engine::MANAGE_GAME, GamePictureName(n), mask ? 1 : 0);
}

engine::ResID ScreenSprite(plat::Hwnd wnd, engine::ResID picture, int32_t layer, uint32_t attr, int32_t x, int32_t y,
                           int32_t w, int32_t h, int32_t v, int32_t u) {
  if (!picture) return 0;
  // v comes before u in this parameter list, but the engine call takes u first.
  return engine::SprtCreateInLayer(wnd, engine::MANAGE_GAME, 0, nullptr, picture, layer, attr, x, y, w, h, u, v, u, v);
}

engine::ResID ScreenPicture(plat::Hwnd wnd, int32_t n, int32_t layer, uint32_t attr, int32_t x, int32_t y,
                            int32_t mask) {
  const engine::ResID pic = ScreenPictureLoad(wnd, n, mask);
  const engine::ResID id = ScreenSprite(wnd, pic, layer, attr, x, y, -1, -1);
  if (pic) engine::BitmapUnref(pic);  // the sprite holds its own reference
  return id;
}

void ScreenSpriteDrop(plat::Hwnd wnd, engine::ResID& id, gfx::SprtRect* changed) {
  if (!id) return;
  // Read before the sprite is hidden and deleted; one already hidden adds nothing.
  if (changed && engine::SprtIsShown(id)) ScreenSpriteRect(id, *changed);
  engine::SprtVisibleSet(id, 0, -2);
  engine::SprtDelete(wnd, id, 0, -2);
  // Clearing the caller's id makes a second drop return at the top.
  id = 0;
}

}  // namespace game
