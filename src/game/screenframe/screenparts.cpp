/*
 * Makes a screen's parts and undoes them through one record. Each making call asks MakeAllowed,
 * writes its result into the screen's own field and, on success, records the address of that
 * field. ScreenPartsRelease walks the record backwards, clears what it releases and joins the
 * areas that were shown. A record destroyed or overwritten while it still holds parts goes through
 * the same release.
 */
#include "game/screenframe/screenparts.h"

#include <string>
#include <utility>

#include "engine/msgwin.h"
#include "engine/restable.h"
#include "engine/sysstate.h"
#include "game/screenframe/screenkit.h"
#include "platform/msgbox.h"

namespace game {

std::atomic<int32_t> ScreenPartsFailAt{kScreenPartsNoFail};
void ScreenPartsSeamReset() { ScreenPartsFailAt = kScreenPartsNoFail; }

namespace {

// One making call: false when the test seam makes it fail.
bool MakeAllowed() {
  // A negative count allows everything and is left alone. A count of 2 lets two calls through and
  // then stays at 0, so the third and every later one fail until it is set again.
  int32_t left = ScreenPartsFailAt.load();
  while (left >= 0) {
    if (left == 0) return false;
    // A failed exchange reloads left, and the loop then judges the fresh value.
    if (ScreenPartsFailAt.compare_exchange_weak(left, left - 1)) return true;
  }
  return true;
}

void Record(ScreenParts& p, ScreenPartKind kind, void* at) { p.made.push_back(ScreenPart{kind, at}); }

// What a record still holds where it ends: said, and released.
void ReleasedCheck(ScreenParts& p) {
  if (p.made.empty()) return;
  plat::ConsoleLineUtf8("a screen ended with " + std::to_string(p.made.size()) +
                        " of its parts not released; they are released now");
  ScreenPartsRelease(p);
}

}  // namespace

ScreenParts::~ScreenParts() { ReleasedCheck(*this); }

// The entries stay valid across a move: they point at the screen's fields, or at the dim node,
// whose address does not change when its unique_ptr moves. The source is emptied so that its
// destructor releases nothing.
ScreenParts::ScreenParts(ScreenParts&& o) noexcept
    : wnd(o.wnd), made(std::move(o.made)), dim(std::move(o.dim)), dimLinked(std::exchange(o.dimLinked, false)) {
  o.made.clear();
}

ScreenParts& ScreenParts::operator=(ScreenParts&& o) noexcept {
  if (this == &o) return *this;
  // The parts held so far are released while wnd is still the window they were made for.
  ReleasedCheck(*this);
  wnd = o.wnd;
  made = std::move(o.made);
  o.made.clear();
  dim = std::move(o.dim);
  dimLinked = std::exchange(o.dimLinked, false);
  return *this;
}

void ScreenPartsStart(ScreenParts& p, plat::Hwnd wnd) {
  p.wnd = wnd;
  p.made.clear();
  // Frees the node without unlinking it, so no dim box may be linked at this point.
  p.dim.reset();
  p.dimLinked = false;
}

engine::ResID ScreenPartsPicture(ScreenParts& p, engine::ResID& into, int32_t n, int32_t mask) {
  into = MakeAllowed() ? ScreenPictureLoad(p.wnd, n, mask) : 0;
  if (into) Record(p, SCRPART_PICTURE, &into);
  return into;
}

engine::ResID ScreenPartsSprite(ScreenParts& p, engine::ResID& into, engine::ResID picture, int32_t layer,
                                uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, int32_t v, int32_t u) {
  into = MakeAllowed() ? ScreenSprite(p.wnd, picture, layer, attr, x, y, w, h, v, u) : 0;
  if (into) Record(p, SCRPART_SPRITE, &into);
  return into;
}

engine::ResID ScreenPartsPictureSprite(ScreenParts& p, engine::ResID& into, int32_t n, int32_t layer, uint32_t attr,
                                       int32_t x, int32_t y, int32_t mask) {
  into = MakeAllowed() ? ScreenPicture(p.wnd, n, layer, attr, x, y, mask) : 0;
  if (into) Record(p, SCRPART_SPRITE, &into);
  return into;
}

int32_t ScreenPartsButton(ScreenParts& p, StateButton& button, int32_t layer, const ButtonTemplate* tmpl,
                          engine::ResID picture) {
  // A refused button is reset, so the screen does not go on with what the field held before.
  if (!MakeAllowed()) {
    button = StateButton{};
    return 0;
  }
  if (StateButtonCreate(p.wnd, &button, engine::MANAGE_GAME, 0, layer, tmpl, picture) != 1) return 0;
  Record(p, SCRPART_BUTTON, &button);
  return 1;
}

engine::ResID ScreenPartsPictureTake(ScreenParts& p, engine::ResID& into, engine::ResID made) {
  // A picture that failed by itself (0) does not use up a count of the seam. A refused one already
  // exists, so its reference is given back here, as nothing else would do it.
  if (made && !MakeAllowed()) {
    engine::BitmapUnref(made);
    made = 0;
  }
  into = made;
  if (into) Record(p, SCRPART_PICTURE, &into);
  return into;
}

// The place in the release order is fixed by this call, not by when paint fills the field; the
// release takes whatever id is there by then.
void ScreenPartsSpriteSlot(ScreenParts& p, engine::ResID& at) { Record(p, SCRPART_SPRITE, &at); }

engine::ResID ScreenPartsWindow(ScreenParts& p, engine::ResID& into, engine::ResID made) {
  if (made && !MakeAllowed()) {
    engine::MessageDelete(p.wnd, made);
    made = 0;
  }
  into = made;
  if (into) Record(p, SCRPART_WINDOW, &into);
  return into;
}

int32_t ScreenPartsFont(ScreenParts& p, gfx::GlyphFont** slot, bool made) {
  if (made && !MakeAllowed()) made = false;
  // Also frees a font found in *slot when made is false, so the slot must be null or hold a font
  // of this screen on entry.
  if (!made) {
    if (*slot) gfx::FntDelete(*slot);
    *slot = nullptr;
    return 0;
  }
  Record(p, SCRPART_FONT, slot);
  return 1;
}

gfx::SprtNode* ScreenPartsDim(ScreenParts& p, uint32_t attr, int32_t layer, bool after) {
  // One box per record: a second call returns nullptr while the first is linked, without using up
  // a count.
  if (p.dimLinked || !MakeAllowed()) return nullptr;
  engine::ObjStageGuard g;
  gfx::SprtLayerHead* heads = engine::ObjLayerHeads();
  if (!heads) return nullptr;
  p.dim = std::make_unique<gfx::SprtNode>();
  gfx::SprtInitNode(p.dim.get());
  gfx::SprtInitBox(p.dim.get(), attr, 0, 0, engine::StageWidth.load(), engine::StageHeight.load(), 24);
  if (after)
    gfx::SprtInsertAfter(0, engine::ObjStage(), engine::ObjList(), &heads[layer], p.dim.get());
  else
    gfx::SprtInsertBefore(0, engine::ObjStage(), engine::ObjList(), &heads[layer], p.dim.get());
  p.dimLinked = true;
  // Unlike the other kinds, this entry holds the part itself and not a field that keeps it.
  Record(p, SCRPART_DIM, p.dim.get());
  return p.dim.get();
}

gfx::SprtRect ScreenPartsRelease(ScreenParts& p) {
  gfx::SprtRect changed{};
  engine::ObjStageGuard g;
  // Backwards, so that a sprite or button goes before the picture it was made from, which had to
  // exist first.
  for (auto it = p.made.rbegin(); it != p.made.rend(); ++it) {
    switch (it->kind) {
      case SCRPART_SPRITE:
        ScreenSpriteDrop(p.wnd, *static_cast<engine::ResID*>(it->at), &changed);
        break;
      case SCRPART_PICTURE: {
        auto& id = *static_cast<engine::ResID*>(it->at);
        // The screen may have dropped the picture itself and left 0 in the field.
        if (id) engine::BitmapUnref(id);
        id = 0;
        break;
      }
      case SCRPART_BUTTON: {
        gfx::SprtRect r{};
        StateButtonRelease(p.wnd, static_cast<StateButton*>(it->at), -2, &r);
        ScreenRectJoin(changed, r);
        break;
      }
      case SCRPART_WINDOW: {
        auto& id = *static_cast<engine::ResID*>(it->at);
        if (!id) break;
        engine::Rect r{};
        // A window not on display leaves r empty, and joining an empty rectangle changes nothing.
        if (engine::MessageIsDisp(id)) engine::MessageHideRect(p.wnd, id, &r);
        ScreenRectJoin(changed, r);
        engine::MessageDelete(p.wnd, id);
        id = 0;
        break;
      }
      case SCRPART_DIM: {
        auto* node = static_cast<gfx::SprtNode*>(it->at);
        // Visibility and rectangle are read before the node is unlinked. Its storage belongs to
        // p.dim and lasts until the reset after the loop.
        if (gfx::SprtIsVisible(node)) ScreenRectJoin(changed, node->rect);
        gfx::SprtRemove(0, engine::ObjStage(), engine::ObjList(), node);
        gfx::SprtFreeNode(node);
        p.dimLinked = false;
        break;
      }
      case SCRPART_FONT: {
        auto& font = *static_cast<gfx::GlyphFont**>(it->at);
        if (font) gfx::FntDelete(font);  // kept while another thread still holds it
        font = nullptr;
        break;
      }
    }
  }
  // With the list empty, a second release does nothing and returns an empty area, and the
  // destructor has nothing to report.
  p.made.clear();
  p.dim.reset();
  return changed;
}

std::function<void()> ScreenPartsReleaser(ScreenParts& p) {
  // Holds the record by reference: it must outlive the function and not be moved meanwhile. The
  // changed area is dropped, which suits ScreenClose, as that composes the whole stage.
  return [&p] { ScreenPartsRelease(p); };
}

ScreenPictureHold::~ScreenPictureHold() {
  if (id_) engine::BitmapUnref(id_);
}

}  // namespace game
