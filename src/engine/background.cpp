/*
 * Keeps the stage's background, either a plain colour shown by BaseColorBox or a sprite made from
 * a named picture or a bitmap, and changes it directly or behind a transition. BGNameSet and
 * BGImageSet run BGClear first, which leaves plain black, then build the new background under the
 * stage lock and redraw after releasing it. BGChange wraps BGNameSet in freeze and wipe calls made
 * through BGScreenHook, either straight to the new background or through a plain colour first.
 * BGName, BGColor, BGSprite, BGPosCode and BGFromBitmap record the current state, which later
 * calls compare to skip work.
 */
#include "engine/background.h"

#include <cstdio>
#include <cstring>

#include "base/sjis.h"
#include "engine/freeze.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "gfx/color.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"

namespace engine {

char BGName[kBGNameSize] = {};
std::atomic<int32_t> BGFromBitmap{0};
// A 0x00BBGGRR colour, or kBGColorPicture once BGNameSet has put up a picture; BGClear sets it
// back to 0.
std::atomic<uint32_t> BGColor{0};

void BGStateReset() {
  std::memset(BGName, 0, sizeof BGName);
  BGFromBitmap = 0;
  BGColor = 0;
}

namespace {
// The engine's freeze and transitions; colours are 0x00BBGGRR here.
int32_t FreezeFillOp(uint32_t colour) { return ScreenFreezeFill(gfx::ColorRef(colour)); }
int32_t WipeOp(plat::Hwnd hdc, int32_t effect, int32_t time, uint32_t colour, int32_t keepFrozen) {
  return ScreenWipe(hdc, effect, time, gfx::ColorRef(colour), keepFrozen);
}
}  // namespace
const BGScreenOps BGScreenOpsEngine = {ScreenFreeze, FreezeFillOp, ScreenUnfreeze, WipeOp};

namespace {

constexpr uint32_t kWhite = 0x00FFFFFFu;
constexpr const char* kBlackName = ".rgb0,0,0";
constexpr const char* kWhiteName = ".rgb255,255,255";
constexpr int32_t kBGLayer = 2;
// Used for the pass-through colour of all three colour groups in BGChange, not just white.
constexpr int32_t kWhitePosCode = 11;

// Shows BaseColorBox in a COLORREF colour (not drawn) or hides it.
void BaseBoxSet(uint32_t colour, bool show) {
  gfx::SprtNode* box = BaseColorBox.load();
  if (!box) return;
  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  if (show) {
    const gfx::ColorRef c(colour);
    gfx::SprtSetBoxColor(0, box, gfx::MakeRgb(c.R(), c.G(), c.B()), stage, list);
  }
  gfx::SprtShow(0, box, show ? 1 : 0, stage, list);
}

// A new background picture: hides the base box when it covers the stage and
// gives the stage the picture's colours.
void PictureTake(ResID sprite) {
  gfx::SprtRect r;
  // A picture that leaves an edge of the stage open keeps the box visible, so the black set by
  // BGClear fills the gap. On a 640 by 480 stage, the rectangle 0,0,640,480 hides the box and one
  // starting at left 8 does not.
  if (SprtRectGet(sprite, &r) && r.left <= 0 && r.top <= 0 && r.right >= StageWidth.load() &&
      r.bottom >= StageHeight.load())
    BaseBoxSet(0, false);
  const SprtSlot* s = SprtSlotGet(sprite);
  const BitmapSlot* b = s ? BitmapSlotGet(s->bitmapID) : nullptr;
  if (b && b->image && ObjStage())
    gfx::StageSetPalette(b->image->palette, static_cast<int32_t>(b->image->coloursUsed), ObjStage());
}

// Presents the whole stage unless the screen is frozen; otherwise, and
// without now = 1, the change waits for the next redraw. Called without the
// stage lock: GraphicMutex comes first in the lock order.
void Redraw(int32_t now) {
  if (now != 1) {
    RedrawPending = 1;
    return;
  }
  SysMutexGuard g(GraphicMutex.load(), GRAPHIC_MUTEX_WAIT);
  if (ScreenFrozen.load()) {
    RedrawPending = 1;
    return;
  }
  StageCompose();
}

// An empty BGName or a background from BGImageSet matches nothing, so the next BGNameSet rebuilds
// it.
bool SameName(const char* name) {
  return BGName[0] && base::SjisStrICmp(BGName, name) == 0 && BGFromBitmap.load() != 1;
}

bool Stopped() { return SysQuitFlag.load() || SysAbortFlag.load(); }

// A null name leaves the music alone, and the name already current is not started again.
void BGMAtSwitch(plat::Hwnd wnd, const char* bgmName, int32_t loop) {
  if (bgmName && base::SjisStrICmp(bgmName, CurrentBGMName) != 0) BGMPlay(wnd, 15, bgmName, loop);
}

// The hook or one of its entries may be null: that step is skipped and the background still
// changes, without the effect.
const BGScreenOps* Ops() { return BGScreenHook.load(); }
void Freeze() {
  if (const BGScreenOps* o = Ops(); o && o->freeze) o->freeze();
}
void FreezeFill(uint32_t colour) {
  if (const BGScreenOps* o = Ops(); o && o->freezeFill) o->freezeFill(colour);
}
void Unfreeze(plat::Hwnd hdc) {
  if (const BGScreenOps* o = Ops(); o && o->unfreeze) o->unfreeze(hdc);
}
void Wipe(plat::Hwnd hdc, int32_t effect, int32_t time, uint32_t colour, int32_t keepFrozen) {
  if (const BGScreenOps* o = Ops(); o && o->wipe) o->wipe(hdc, effect, time, colour, keepFrozen);
}

enum class Group { Black, White, Colour, Numbered };

// For a colour group the type only selects the group, so 256, 512 and 513 act alike; a Numbered
// type goes to Wipe as the effect itself.
Group GroupOf(int32_t type) {
  switch (type) {
    case 256:
    case 512:
    case 513:
      return Group::Black;
    case 257:
    case 514:
    case 515:
      return Group::White;
    case 258:
    case 516:
    case 517:
      return Group::Colour;
    default:
      return Group::Numbered;
  }
}

}  // namespace

// The first character is skipped unchecked, and text that is neither a white word nor three
// numbers gives black. Numbers are stored as written, the rest under a fixed name: ".siro" becomes
// ".rgb255,255,255".
uint32_t BGColorNameParse(const char* name, char* stored, size_t storedSize) {
  const char* p = (name && name[0]) ? name + 1 : "";
  if (base::SjisStrICmp(p, "WHITE") == 0 || base::SjisStrICmp(p, "SIRO") == 0) {
    if (stored) base::StrCopyN(stored, kWhiteName, storedSize);
    return kWhite;
  }
  // Setting bit 0x20 accepts either case. The tests stop at the first mismatch, so a short name is
  // not read past its terminator.
  if ((p[0] | 0x20) == 'r' && (p[1] | 0x20) == 'g' && (p[2] | 0x20) == 'b') {
    const char* q = p + 3;
    uint32_t c[3] = {};
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
      int32_t v = 0;
      const char* end = NumParse(q, &v);
      if (!end) {
        ok = false;
        break;
      }
      // The unsigned cast turns a negative value into a large one, so -1 and 300 both become 255.
      c[i] = static_cast<uint32_t>(v) > 255 ? 255 : static_cast<uint32_t>(v);
      // Single commas between the numbers, nothing after the last.
      if (i < 2) {
        if (*end != ',') ok = false;
        q = end + 1;
      } else if (*end) {
        ok = false;
      }
    }
    if (ok) {
      if (stored) base::StrCopyN(stored, name, storedSize);
      // Red is the low byte: ".rgb255,128,0" gives 0x000080FF.
      return c[0] | c[1] << 8 | c[2] << 16;
    }
  }
  if (stored) base::StrCopyN(stored, kBlackName, storedSize);
  return 0;
}

// Returns 1 only when a sprite existed and its slot is gone after the delete. BGPosCode keeps its
// value.
int32_t BGClear(plat::Hwnd wnd, int32_t redraw) {
  ObjStageGuard g;
  int32_t removed = 0;
  const ResID sprite = BGSprite.load();
  if (SprtSlotGet(sprite)) {
    SprtDelete(wnd, sprite, 0, -1);
    removed = SprtSlotGet(sprite) ? 0 : 1;
  }
  BaseBoxSet(0, true);
  BGColor = 0;
  BGNameStore(kBlackName);
  BGSprite = 0;
  BGFromBitmap = 0;
  if (gfx::Stage* stage = ObjStage()) gfx::StageUpdate(redraw == 1 ? 1 : 0, stage, nullptr, ObjList());
  return removed;
}

ResID BGNameSet(plat::Hwnd wnd, int32_t posCode, const char* name, int32_t redrawNow) {
  if (!name) name = "";
  if (SameName(name)) {
    // The same picture at another position is moved, not reloaded, and this path returns before
    // Redraw.
    if (posCode != BGPosCode.load()) {
      SprtMovePos(BGSprite.load(), 0, posCode, 0);
      BGPosCode = posCode;
    }
    return BGSprite.load();
  }
  {
    // This block must end before Redraw, which takes GraphicMutex. BGClear takes the same guard
    // again, so the guard has to allow nesting.
    ObjStageGuard g;
    BGClear(wnd, 0);
    // BGClear has already stored black and its name, so an empty name ends as ".rgb0,0,0".
    if (!name[0]) {
      BGFromBitmap = 0;
      return BGSprite.load();
    }
    char stored[kBGNameSize];
    ResID sprite = 0;
    if (name[0] == '.') {
      const uint32_t colour = BGColorNameParse(name, stored, sizeof stored);
      BaseBoxSet(colour, true);
      BGColor = colour;
    } else {
      base::StrCopyN(stored, name, sizeof stored);
      sprite = SprtSetupPos(wnd, MANAGE_SYSTEM, 0, name, 0, kBGLayer, 0, posCode, -1, -1, 0, 0, -1, -1);
      // If no sprite could be made, the black box and BGColor 0 from BGClear stay in place.
      if (sprite) {
        PictureTake(sprite);
        BGColor = kBGColorPicture;
      }
    }
    BGNameStore(stored);
    BGSprite = sprite;
    BGPosCode = posCode;
    BGFromBitmap = 0;
  }
  Redraw(redrawNow);
  return BGSprite.load();
}

ResID BGImageSet(plat::Hwnd wnd, int32_t posCode, ResID bitmapID) {
  {
    ObjStageGuard g;
    BGClear(wnd, 0);
    if (!bitmapID) return 0;
    const ResID sprite =
        SprtSetupPos(wnd, MANAGE_SYSTEM, 0, nullptr, bitmapID, kBGLayer, 0, posCode, -1, -1, 0, 0, -1, -1);
    if (sprite) PictureTake(sprite);
    BGName[0] = 0;
    BGSprite = sprite;
    BGPosCode = posCode;
    BGFromBitmap = 1;
  }
  Redraw(1);
  return BGSprite.load();
}

ResID BGChange(plat::Hwnd wnd, plat::Hwnd hdc, int32_t posCode, const char* name, int32_t type, int32_t time,
               uint32_t colour, const char* bgmName, int32_t bgmLoop) {
  if (!name) name = "";
  // A pending redraw rules out this shortcut, because the recorded background may not be on the
  // screen yet.
  if (RedrawPending.load() == 0 && SameName(name) && BGPosCode.load() == posCode) {
    BGMAtSwitch(wnd, bgmName, bgmLoop);
    return BGSprite.load();
  }
  const Group group = GroupOf(type);
  const uint32_t rgb = colour & 0x00FFFFFFu;
  // The colour a group passes through, its name and its fade-out.
  uint32_t through = 0;
  char throughName[32];
  int32_t fadeOut = 513, fadeIn = 512;
  switch (group) {
    case Group::White:
      through = kWhite;
      fadeOut = 515;
      fadeIn = 514;
      break;
    case Group::Colour:
      through = rgb;
      fadeOut = 517;
      fadeIn = 516;
      break;
    default:
      break;
  }
  if (group == Group::Numbered) {
    Freeze();
  } else {
    // BGNameSet parses this text back to the same value, which lets BGColor be compared with
    // through below.
    std::snprintf(throughName, sizeof throughName, ".rgb%u,%u,%u", through & 0xFF, (through >> 8) & 0xFF,
                  (through >> 16) & 0xFF);
    // When the plain colour is already showing there is nothing to fade out.
    if (BGSprite.load() || BGColor.load() != through) {
      Freeze();
      BGNameSet(wnd, kWhitePosCode, throughName, 1);
      Wipe(hdc, fadeOut, time, colour, 1);
    }
    // On quit or abort the pass-through colour stays as the background; the requested name and
    // music are not applied.
    if (Stopped()) return BGSprite.load();
    FreezeFill(through);
  }
  BGNameSet(wnd, posCode, name, 1);
  BGMAtSwitch(wnd, bgmName, bgmLoop);
  // A fade-in needs something other than the pass-through colour: type 257 to ".rgb255,255,255"
  // leaves no sprite and BGColor equal to through, so the screen is just unfrozen.
  if (group == Group::Numbered) {
    Wipe(hdc, type, time, colour, 0);
  } else if (BGSprite.load() || BGColor.load() != through) {
    Wipe(hdc, fadeIn, time, colour, 0);
  } else {
    Unfreeze(hdc);
  }
  return BGSprite.load();
}

ResID BGCurrentGet() { return BGSprite.load(); }

// An overlong name is cut at a whole character, so SameName will not match the full name later.
void BGNameStore(const char* name) { base::StrCopyN(BGName, name ? name : "", kBGNameSize); }

}  // namespace engine
