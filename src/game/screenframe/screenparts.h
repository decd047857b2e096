// The parts a screen makes (sprites, pictures, state buttons, message
// windows, one dim box over the stage, a font), recorded as they are made and
// released in reverse order in one call that returns the changed area. A
// screen's set-up makes its parts through the record and, when one fails,
// simply returns: the close releases what was made.
//
// The record holds where each part is kept (the screen's own fields), so a
// part the screen drops or remakes itself is released as it then stands;
// kept fields must outlive the record's release.
//
// Scene thread; the release takes the stage lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/restable.h"
#include "game/screenframe/buttons.h"
#include "gfx/glyph.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace game {

enum ScreenPartKind : int32_t {
  SCRPART_SPRITE,   // a sprite, dropped (hidden, deleted)
  SCRPART_PICTURE,  // a picture reference, unreferenced
  SCRPART_BUTTON,   // a state button, released
  SCRPART_WINDOW,   // a message window, hidden and deleted
  SCRPART_FONT,     // a font, freed with FntDelete
  SCRPART_DIM,      // the record's dim box, unlinked and freed
};

struct ScreenPart {
  ScreenPartKind kind = SCRPART_SPRITE;
  void* at = nullptr;  // the field that keeps it
};

// A record that still holds parts when it ends or is overwritten is a fault
// of its screen: it says so on stderr and releases them, so the stage keeps
// nothing of a screen that is gone (a dim box left linked would be freed
// under it). A moved-from record is empty.
struct ScreenParts {
  ScreenParts() = default;
  ~ScreenParts();
  ScreenParts(ScreenParts&& o) noexcept;
  ScreenParts& operator=(ScreenParts&& o) noexcept;
  ScreenParts(const ScreenParts&) = delete;
  ScreenParts& operator=(const ScreenParts&) = delete;

  plat::Hwnd wnd = 0;
  std::vector<ScreenPart> made;  // in making order
  // The dim box: its node stays in place while linked into the stage.
  std::unique_ptr<gfx::SprtNode> dim;
  bool dimLinked = false;
};

// Test seam, its own group: the number of parts made before the next one
// fails (kScreenPartsNoFail: none fails). Each making call counts one; the
// failing one makes nothing. Set by tests only (on the thread that makes the
// screen); ScreenPartsSeamReset puts kScreenPartsNoFail back (tests, between
// runs; no screen may run).
constexpr int32_t kScreenPartsNoFail = -1;
extern std::atomic<int32_t> ScreenPartsFailAt;
void ScreenPartsSeamReset();

// Starts an empty record for the screens of wnd (what was in it is dropped
// unreleased: call it before any part is made).
void ScreenPartsStart(ScreenParts& p, plat::Hwnd wnd);
// Game picture n (with its mask unless mask is 0) into `into`, recorded; 0
// when missing.
engine::ResID ScreenPartsPicture(ScreenParts& p, engine::ResID& into, int32_t n, int32_t mask = 1);
// A game sprite of w x h (-1: the picture's) from (u, v) of a picture into
// `into`, recorded; 0 without a picture.
engine::ResID ScreenPartsSprite(ScreenParts& p, engine::ResID& into, engine::ResID picture, int32_t layer,
                                uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, int32_t v = 0,
                                int32_t u = 0);
// A sprite showing the whole of game picture n (the picture is held by the
// sprite only); 0 when it is missing.
engine::ResID ScreenPartsPictureSprite(ScreenParts& p, engine::ResID& into, int32_t n, int32_t layer, uint32_t attr,
                                       int32_t x, int32_t y, int32_t mask = 1);
// A state button (StateButtonCreate), recorded when made; 1 or 0.
int32_t ScreenPartsButton(ScreenParts& p, StateButton& button, int32_t layer, const ButtonTemplate* tmpl,
                          engine::ResID picture);
// Takes a picture just made (0: none) into `into`; its id, or 0.
engine::ResID ScreenPartsPictureTake(ScreenParts& p, engine::ResID& into, engine::ResID made);
// Records a sprite field the screen fills later (paint); nothing is made.
void ScreenPartsSpriteSlot(ScreenParts& p, engine::ResID& at);
// Takes a message window just made (0: none) into `into`; its id, or 0.
engine::ResID ScreenPartsWindow(ScreenParts& p, engine::ResID& into, engine::ResID made);
// Takes a font just made (FntCreate into *slot returned made): 1, or 0 with
// the font freed and *slot cleared.
int32_t ScreenPartsFont(ScreenParts& p, gfx::GlyphFont** slot, bool made);
// The one full-stage box of a draw attribute, linked before (or after) the
// head of a layer; nullptr when the stage has no layers. The record keeps it.
gfx::SprtNode* ScreenPartsDim(ScreenParts& p, uint32_t attr, int32_t layer, bool after = false);
// Releases every part in reverse order (under the stage lock); the area of
// what was shown. The record is empty afterwards.
gfx::SprtRect ScreenPartsRelease(ScreenParts& p);
// A screen's release at its close: the record's.
std::function<void()> ScreenPartsReleaser(ScreenParts& p);

// A picture reference that lives for a scope (pictures the sprites or
// buttons made from them hold themselves).
class ScreenPictureHold {
 public:
  explicit ScreenPictureHold(engine::ResID id) : id_(id) {}
  ~ScreenPictureHold();
  ScreenPictureHold(const ScreenPictureHold&) = delete;
  ScreenPictureHold& operator=(const ScreenPictureHold&) = delete;
  engine::ResID get() const { return id_; }
  explicit operator bool() const { return id_ != 0; }

 private:
  engine::ResID id_ = 0;
};

}  // namespace game
