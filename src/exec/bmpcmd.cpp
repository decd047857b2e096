#include "exec/bmpcmd.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/background.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/restable.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "exec/args.h"
#include "exec/command.h"
#include "exec/operands.h"
#include "exec/report.h"
#include "exec/resname.h"
#include "gfx/blit.h"
#include "gfx/mask.h"
#include "gfx/palette.h"
#include "gfx/pixel.h"
#include "gfx/stage.h"
#include "platform/canvas.h"

namespace exec {

void BGFromBitmapMark() { engine::BGFromBitmap = 1; }

namespace {

// Box sites, one per check.
constexpr int32_t kSiteNewLoad = 11275;
constexpr int32_t kSiteRelease = 11311;
constexpr int32_t kSiteBltDstSprt = 11351, kSiteBltDst = 11367, kSiteBltLoad = 11381;
constexpr int32_t kSiteBltSrcSprt = 11397, kSiteBltSrc = 11413, kSiteBltKey = 11429;
constexpr int32_t kSiteBltPos = 11444, kSiteBltSrcPos = 11457, kSiteBltImage = 11472, kSiteBltSize = 11481;
constexpr int32_t kSiteMsgSprt = 11571, kSiteMsgDst = 11587, kSiteMsgWindow = 11604;
constexpr int32_t kSiteMsgPos = 11610, kSiteMsgSrcPos = 11622, kSiteMsgSize = 11635, kSiteMsgImage = 11648;
constexpr int32_t kSiteShadeSprt = 11721, kSiteShadeBadSprt = 11727, kSiteShadeBad = 11741;
constexpr int32_t kSiteShadeRange = 11749, kSiteShadeRestore = 11764;
constexpr int32_t kSiteReverse = 11923;
constexpr int32_t kSiteToScreen = 11964;

constexpr const char* kNameRelease = "BitmapRelease";
constexpr const char* kNameBlt = "BitmapBlt (and other)";
constexpr const char* kNameShade = "BitmapShadeOff";
constexpr const char* kNameReverse = "BitmapReverse";
constexpr const char* kNameToScreen = "BitmapToScreen";
constexpr const char* kNameMsg = "MessageBitmapBlt";

const char* TextNoData() { return base::SjisLiteral("指定されたデータが読み込めませんでした。").c_str(); }

uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
int32_t S(uint32_t v) { return static_cast<int32_t>(v); }

bool IsAddr(const scn::ScnOperand& op) { return scn::ScnOperandKind(op.desc) == scn::SCN_OP_ADDR; }

// The picture name of a data-address operand (cut to a slot's name size).
bool AddrName(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, std::string& name) {
  char buf[sizeof(engine::BitmapSlot::name)];
  if (!ExOperandStr(wnd, count, ops, n, buf, sizeof buf)) return false;
  name = buf;
  return true;
}

// A scenario sprite or the background, whose bitmap the commands may use.
engine::SprtSlot* AcceptedSprt(uint32_t id) {
  engine::SprtSlot* s = engine::SprtSlotGet(id);
  if (!s) return nullptr;
  if (s->manageID == engine::MANAGE_SCENARIO) return s;
  if (s->manageID == engine::MANAGE_SYSTEM && id == engine::BGSprite.load()) return s;
  return nullptr;
}

// A bitmap the commands may name directly: the scenario's own or the
// engine's. The game's screens and the message windows keep their own.
engine::BitmapSlot* AcceptedBitmap(uint32_t id) {
  engine::BitmapSlot* s = engine::BitmapSlotGet(id);
  if (!s) return nullptr;
  return s->manageID == engine::MANAGE_SCENARIO || s->manageID == engine::MANAGE_SYSTEM ? s : nullptr;
}

// Resolves an ID operand that is not 0 to its bitmap, with the ID box on
// failure: noBitmap for an accepted sprite without a live bitmap, badSprt
// for a sprite-type ID that is no accepted sprite, bad for anything else.
uint32_t Resolve(plat::Hwnd wnd, const char* name, uint32_t id, int32_t noBitmap, int32_t badSprt, int32_t bad) {
  if (engine::ResIdType(id) == engine::RES_SPRT) {
    const engine::SprtSlot* sp = AcceptedSprt(id);
    if (!sp) {
      ExIdErrorBox(wnd, name, id, badSprt);
      return 0;
    }
    if (!engine::BitmapSlotGet(sp->bitmapID)) {
      ExIdErrorBox(wnd, name, id, noBitmap);
      return 0;
    }
    return sp->bitmapID;
  }
  if (!AcceptedBitmap(id)) {
    ExIdErrorBox(wnd, name, id, bad);
    return 0;
  }
  return id;
}

// A scenario bitmap loaded for one command, released when it goes.
struct TempBitmap {
  uint32_t id = 0;
  TempBitmap() = default;
  TempBitmap(const TempBitmap&) = delete;
  TempBitmap& operator=(const TempBitmap&) = delete;
  ~TempBitmap() {
    if (id) engine::BitmapUnref(id);
  }
};

// The duplicate source of a copy within one picture.
struct SelfCopy {
  gfx::Bitmap bitmap;
  gfx::MaskPlane mask;
  SelfCopy() = default;
  SelfCopy(const SelfCopy&) = delete;
  SelfCopy& operator=(const SelfCopy&) = delete;
  ~SelfCopy() {
    gfx::BmpRelease(&bitmap);
    gfx::MaskRelease(&mask);
  }
  bool Take(gfx::Bitmap* b, gfx::MaskPlane* m) {
    if (!gfx::BmpDuplicate(&bitmap, b)) return false;
    return !m || gfx::MaskDuplicate(&mask, m);
  }
};

// a - b without overflow (mask coordinates from picture coordinates).
int32_t Sub(int32_t a, int32_t b) {
  const int64_t v = int64_t{a} - b;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Mirrors a slot's picture and mask together; false when the picture cannot
// be mirrored (nothing changes then).
bool MirrorSlot(engine::BitmapSlot& s) {
  if (!s.image || !gfx::BmpMirror(s.image)) return false;
  if (s.mask && s.mask->bytes) gfx::MaskMirror(s.mask);
  return true;
}

void BackgroundChanged(uint32_t sprt) {
  if (sprt == 0 || sprt != engine::BGSprite.load()) return;
  if (BGFromBitmapSetProc set = BGFromBitmapSetHook.load()) set();
}

// The box of an odd count of coordinate operands: rest is what is left after
// the fixed operands.
int32_t PairSite(int32_t rest, int32_t pos, int32_t srcPos, int32_t size) {
  return rest == 1 ? pos : rest == 3 ? srcPos : size;
}

// Blurs a mask plane as BmpBlur blurs a picture.
void MaskBlur(gfx::MaskPlane* m, int32_t mode, int32_t passes) {
  uint8_t* bits = gfx::MaskLock(m);
  if (!bits) return;
  if (mode == 1)
    gfx::PixBlur3x3Plane(passes, m->width, m->height, m->stride, m->imageSize, bits);
  else
    gfx::PixBlur5x5Plane(passes, m->width, m->height, m->stride, m->imageSize, bits);
  gfx::MaskUnlock(m);
}

// Draws a picture unscaled at the window's top-left corner.
bool DrawToWindow(plat::Hwnd wnd, const gfx::Bitmap& bmp) {
  gfx::BmpPixels px(&bmp);
  if (!px || bmp.width <= 0 || bmp.height <= 0) return false;
  const int32_t w = bmp.width, h = bmp.height, bpp = bmp.header.biBitCount;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
  const bool indexed = bpp == 1 || bpp == 4 || bpp == 8;
  const bool direct = bpp == 24 || bpp == 32;  // 16-bit pictures have no colours to draw from here
  for (int32_t y = 0; y < h && (indexed || direct); ++y) {
    const uint8_t* row = px.data() + static_cast<size_t>(y) * bmp.stride;
    uint8_t* d = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
    for (int32_t x = 0; x < w; ++x, d += 3) {
      const uint32_t v = gfx::PixGet(row, x, bpp);
      if (indexed) {
        const gfx::RGBQUAD& c = bmp.palette[v];
        d[0] = c.rgbBlue, d[1] = c.rgbGreen, d[2] = c.rgbRed;
      } else {
        d[0] = static_cast<uint8_t>(v), d[1] = static_cast<uint8_t>(v >> 8), d[2] = static_cast<uint8_t>(v >> 16);
      }
    }
  }
  const plat::CanvasPicture pic{rgb.data(), w, h, w * 3};
  return plat::CanvasDraw(wnd, 0, 0, w, h, pic, 0, 0, w, h);
}

}  // namespace

int32_t MessageBitmapBltDefault(plat::Hwnd wnd, uint32_t bitmap, int32_t bx, int32_t by, int32_t w, int32_t h,
                                uint32_t window, int32_t wx, int32_t wy) {
  const engine::MessageWindow* mw = engine::MessageSlotGet(window);
  if (!mw) return 0;
  if (w == -1) w = mw->w;
  if (h == -1) h = mw->h;
  engine::MessageBitmapDraw(wnd, bitmap, bx, by, w, h, window, wx, wy);
  return 1;
}

uint32_t BitmapOperandResolve(uint32_t id) {
  if (engine::ResIdType(id) == engine::RES_SPRT) {
    const engine::SprtSlot* sp = AcceptedSprt(id);
    return sp && engine::BitmapSlotGet(sp->bitmapID) ? sp->bitmapID : 0;
  }
  return AcceptedBitmap(id) ? id : 0;
}

// ---- loading and releasing ------------------------------------------------------------

int32_t ExBitmapNew(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  std::string name;
  if (IsAddr(ops[0])) {
    if (!AddrName(wnd, count, ops, 0, name)) return 0;
  } else {
    int32_t number = 0;
    if (!args.Int(0, 0, number)) return 0;
    name = ExBitmapNameGet(wnd, number);
  }
  int32_t maskFlag = 0;
  if (!args.Int(1, 0, maskFlag)) return 0;
  const uint32_t id = engine::BitmapLoad(wnd, 0, 0, engine::MANAGE_SCENARIO, name.c_str(), maskFlag == 1 ? 1 : 0);
  if (!id) ExScnErrorTextBox(wnd, kSiteNewLoad, base::ErrorText(base::LERR_READ));
  Put(regs, S(id));
  return 1;
}

int32_t ExBitmapRelease(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  if (count < 1 || !ops) {
    engine::BitmapCollect(wnd, engine::MANAGE_SCENARIO);
    Put(regs, 0);
    return 1;
  }
  int32_t id = 0;
  if (!args.Int(0, 0, id)) return 0;
  Put(regs, 0);
  if (id == 0) {
    ExNullIdLog(kNameRelease);
    return 1;
  }
  // Only the scenario's own: a reference of the engine or the game dropped
  // here would free a picture its owner still draws.
  const engine::BitmapSlot* s = engine::BitmapSlotGet(U(id));
  if (!s || s->manageID != engine::MANAGE_SCENARIO) {
    ExIdErrorBox(wnd, kNameRelease, U(id), kSiteRelease);
    return 1;
  }
  Put(regs, engine::BitmapUnref(U(id)));
  return 1;
}

// ---- copies ---------------------------------------------------------------------------

int32_t ExBitmapBlt(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  const BitmapCopyKind kind = code == static_cast<int32_t>(ExCommand::BitmapMaskBlt)       ? BitmapCopyKind::Masked
                              : code == static_cast<int32_t>(ExCommand::BitmapColorKeyBlt) ? BitmapCopyKind::ColorKey
                              : code == static_cast<int32_t>(ExCommand::BitmapMergeBlt)    ? BitmapCopyKind::Merge
                                                                                           : BitmapCopyKind::Plain;
  int32_t dstOp = 0;
  if (!args.Int(0, 0, dstOp)) return 0;
  Put(regs, 0);
  if (dstOp == 0) {
    ExNullIdLog(kNameBlt);
    return 1;
  }
  const uint32_t dst = Resolve(wnd, kNameBlt, U(dstOp), kSiteBltDstSprt, kSiteBltDst, kSiteBltDst);
  if (!dst) return 1;

  // The source: an ID, or a picture (by name or number) loaded just for this copy.
  TempBitmap temp;
  uint32_t src = 0;
  std::string picture;
  if (IsAddr(ops[1])) {
    if (!AddrName(wnd, count, ops, 1, picture)) return 0;
  } else {
    int32_t v = 0;
    if (!args.Int(1, 0, v)) return 0;
    if (v == 0) {
      ExNullIdLog(kNameBlt);
      return 1;
    }
    if (engine::ResIdType(U(v)) != 0) {
      src = Resolve(wnd, kNameBlt, U(v), kSiteBltSrcSprt, kSiteBltSrc, kSiteBltSrc);
      if (!src) return 1;
    } else {
      picture = ExBitmapNameGet(wnd, v);
    }
  }
  if (!src) {
    temp.id = engine::BitmapLoad(wnd, 0, 0, engine::MANAGE_SCENARIO, picture.c_str(), 1);
    if (!temp.id) {
      ExScnErrorTextBox(wnd, kSiteBltLoad, TextNoData());
      return 1;
    }
    src = temp.id;
  }

  int32_t at = 2, rest = count - 2;
  uint32_t key = kBitmapDefaultKey;
  if (kind == BitmapCopyKind::ColorKey && rest > 0) {
    if (rest < 3) {
      ExScnErrorTextBox(wnd, kSiteBltKey, ExTextParamCount());
      return 1;
    }
    int32_t r = 0, g = 0, b = 0;
    if (!args.Int(2, 0, r) || !args.Int(3, 0, g) || !args.Int(4, 0, b)) return 0;
    // One byte each: a larger value must not spill into the next channel.
    key = (U(r) & 0xFF) | (U(g) & 0xFF) << 8 | (U(b) & 0xFF) << 16;
    at = 5;
    rest -= 3;
  }
  if (rest % 2 != 0) {
    ExScnErrorTextBox(wnd, PairSite(rest, kSiteBltPos, kSiteBltSrcPos, kSiteBltSize), ExTextParamCount());
    return 1;
  }
  engine::BitmapSlot* ds = engine::BitmapSlotGet(dst);
  engine::BitmapSlot* ss = engine::BitmapSlotGet(src);
  if (!ds || !ss || !ds->image || !ss->image) {
    ExScnErrorTextBox(wnd, kSiteBltImage, base::ErrorText(base::LERR_RESOURCE));
    return 1;
  }
  int32_t v[6] = {
      0, 0, 0, 0, ss->width > 0 ? ss->width : ss->image->width, ss->height > 0 ? ss->height : ss->image->height};
  for (int32_t k = 0; k < std::min(rest, 6); ++k)
    if (!args.Int(at + k, 0, v[k])) return 0;
  const int32_t dx = v[0], dy = v[1], sx = v[2], sy = v[3], w = v[4], h = v[5];

  gfx::Bitmap* di = ds->image;
  gfx::Bitmap* si = ss->image;
  gfx::MaskPlane* dm = ds->mask && ds->mask->bytes ? ds->mask : nullptr;
  gfx::MaskPlane* sm = ss->mask && ss->mask->bytes ? ss->mask : nullptr;
  // A copy within one picture reads from a copy of it: row by row in place,
  // a move downwards would read rows it has already written.
  SelfCopy self;
  if (ds == ss) {
    if (!self.Take(si, sm)) {
      ExScnErrorTextBox(wnd, kSiteBltImage, base::ErrorText(base::LERR_NOMEMORY));
      return 1;
    }
    si = &self.bitmap;
    sm = sm ? &self.mask : nullptr;
  }
  // The planes have the pictures' pixel positions without their origins.
  const int32_t mdx = Sub(dx, di->originX), mdy = Sub(dy, di->originY);
  const int32_t msx = Sub(sx, si->originX), msy = Sub(sy, si->originY);
  {
    engine::ObjStageGuard guard;
    switch (kind) {
      case BitmapCopyKind::Plain:
        gfx::BmpBlt(di, dx, dy, w, h, si, sx, sy);
        if (dm && sm) gfx::MaskBlt(dm, mdx, mdy, w, h, sm, msx, msy);
        break;
      case BitmapCopyKind::Masked:
        if (sm)
          gfx::BmpBltMasked(di, dx, dy, w, h, si, sx, sy, sm);
        else
          gfx::BmpBlt(di, dx, dy, w, h, si, sx, sy);
        break;
      case BitmapCopyKind::ColorKey:
        gfx::BmpBltColorKey(di, dx, dy, w, h, si, sx, sy, gfx::ColorRef{key});
        break;
      case BitmapCopyKind::Merge:
        if (sm) {
          gfx::BmpBltMasked(di, dx, dy, w, h, si, sx, sy, sm);
          if (dm) gfx::MaskBltMax(dm, mdx, mdy, w, h, sm, msx, msy);
        } else {
          gfx::BmpBlt(di, dx, dy, w, h, si, sx, sy);
        }
        break;
    }
  }
  ds->flags |= engine::BMS_COPIED;
  Put(regs, dstOp);
  return 1;
}

// ---- blur and mirror ------------------------------------------------------------------

int32_t ExBitmapShadeOff(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t id = 0, mode = 0, passes = 0, maskToo = 1;
  if (!args.Int(0, 0, id) || !args.Int(1, 0, mode) || !args.Int(2, 0, passes) || !args.Int(3, 1, maskToo)) return 0;
  Put(regs, 0);
  if (id == 0) {
    ExNullIdLog(kNameShade);
    return 1;
  }
  const uint32_t bmp = Resolve(wnd, kNameShade, U(id), kSiteShadeSprt, kSiteShadeBadSprt, kSiteShadeBad);
  if (!bmp) return 1;
  // Negative values are out of range too: shifted into the flags word they
  // would overwrite the bits above the blur state.
  if (mode < 0 || mode > kShadeModeMax || passes < 0 || passes > kShadePassesMax) {
    ExScnErrorTextBox(wnd, kSiteShadeRange, ExTextOutOfRange());
    mode = std::clamp(mode, 0, kShadeModeMax);
    passes = std::clamp(passes, 0, kShadePassesMax);
  }
  engine::BitmapSlot* s = engine::BitmapSlotGet(bmp);
  if (!s->image) {
    ExScnErrorTextBox(wnd, kSiteShadeRestore, base::ErrorText(base::LERR_RESOURCE));
    return 1;
  }
  if (s->flags & (engine::BMS_SHADE_MASK & ~0x8u)) {
    if (!engine::BitmapRestore(wnd, 0, bmp)) {
      ExScnErrorTextBox(wnd, kSiteShadeRestore, base::ErrorText(base::LERR_RESOURCE));
    } else if (s->flags & engine::BMS_MIRROR) {
      // The reload gives the picture as stored; keep it as mirrored as its flag says.
      engine::ObjStageGuard guard;
      MirrorSlot(*s);
    }
  }
  s->flags &= ~engine::BMS_SHADE_MASK;
  s->flags |= U(mode) << 4 | U(passes) << 8 | (maskToo == 1 ? 0x8u : 0u);
  bool done = s->image != nullptr;
  if (done && mode >= 1 && passes >= 1) {
    engine::ObjStageGuard guard;
    if (s->image->header.biBitCount < 24 && !gfx::BmpConvertDepth(24, s->image)) {
      done = false;
    } else {
      done = gfx::BmpBlur(mode, passes, s->image) != 0;
      if (done && maskToo == 1 && s->mask && s->mask->bytes) MaskBlur(s->mask, mode, passes);
    }
    // A picture that could not be blurred holds no blur state.
    if (!done) s->flags &= ~engine::BMS_SHADE_MASK;
  }
  if (engine::ResIdType(U(id)) == engine::RES_SPRT) {
    BackgroundChanged(U(id));
    engine::SprtRedraw(U(id));
  }
  Put(regs, done ? S(bmp) : 0);
  return 1;
}

int32_t ExBitmapReverse(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t id = 0, mode = 1;
  if (!args.Int(0, 0, id) || !args.Int(1, 1, mode)) return 0;
  Put(regs, 0);
  if (id == 0) {
    ExNullIdLog(kNameReverse);
    return 1;
  }
  const uint32_t bmp = Resolve(wnd, kNameReverse, U(id), kSiteReverse, kSiteReverse, kSiteReverse);
  if (!bmp) return 1;
  if (mode != 1) {
    Put(regs, id);
    return 1;
  }
  engine::BitmapSlot* s = engine::BitmapSlotGet(bmp);
  bool done;
  {
    engine::ObjStageGuard guard;
    done = MirrorSlot(*s);
  }
  if (!done) return 1;  // a picture that cannot be mirrored keeps its flag
  s->flags ^= engine::BMS_MIRROR;
  if (engine::ResIdType(U(id)) == engine::RES_SPRT) {
    BackgroundChanged(U(id));
    engine::SprtRedraw(U(id));
  }
  Put(regs, id);
  return 1;
}

// ---- onto the window ------------------------------------------------------------------

int32_t ExBitmapToScreen(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  if ((count != 1 && count != 3) || !ops) return 0;
  int32_t x = 0, y = 0, id = 0;
  if (count == 3) {
    // The drawing goes to the window's corner; the place is read and kept for the record only.
    if (!args.Int(0, 0, x) || !args.Int(1, 0, y) || !args.Int(2, 0, id)) return 0;
  } else if (!args.Int(0, 0, id)) {
    return 0;
  }
  Put(regs, 0);
  if (id == 0) {
    ExNullIdLog(kNameToScreen);
    return 1;
  }
  const uint32_t bmp = Resolve(wnd, kNameToScreen, U(id), kSiteToScreen, kSiteToScreen, kSiteToScreen);
  if (!bmp) return 1;
  const engine::BitmapSlot* s = engine::BitmapSlotGet(bmp);
  if (!s->image) {
    ExScnErrorTextBox(wnd, kSiteToScreen, base::ErrorText(base::LERR_RESOURCE));
    return 1;
  }
  if (count == 1) {
    if (gfx::Stage* stage = engine::ObjStage())
      gfx::StageSetPalette(s->image->palette, static_cast<int32_t>(std::min<uint32_t>(s->image->coloursUsed, 256)),
                           stage);
    Put(regs, id);
    return 1;
  }
  int32_t cw = 0, ch = 0;
  if (!plat::CanvasSize(wnd, &cw, &ch) || !DrawToWindow(wnd, *s->image)) {
    ExScnErrorTextBox(wnd, kSiteToScreen, base::ErrorText(base::LERR_RESOURCE));
    return 1;
  }
  Put(regs, id);
  return 1;
}

int32_t ExMessageBitmapBlt(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t dstOp = 0, window = 0;
  if (!args.Int(0, 0, dstOp) || !args.Int(1, 0, window)) return 0;
  Put(regs, 0);
  if (dstOp == 0) {
    ExNullIdLog(kNameMsg);
    return 1;
  }
  const uint32_t dst = Resolve(wnd, kNameMsg, U(dstOp), kSiteMsgSprt, kSiteMsgDst, kSiteMsgDst);
  if (!dst) return 1;
  if (window == 0) {
    ExNullIdLog(kNameMsg);
    return 1;
  }
  const int32_t rest = count - 2;
  if (rest % 2 != 0) {
    ExScnErrorTextBox(wnd, PairSite(rest, kSiteMsgPos, kSiteMsgSrcPos, kSiteMsgSize), ExTextParamCount());
    return 1;
  }
  int32_t v[6] = {0, 0, 0, 0, -1, -1};
  for (int32_t k = 0; k < std::min(rest, 6); ++k)
    if (!args.Int(2 + k, 0, v[k])) return 0;
  // -1 asks for the window's size; a negative size of the scenario copies nothing.
  if (rest >= 6) {
    v[4] = std::max(v[4], 0);
    v[5] = std::max(v[5], 0);
  }
  engine::BitmapSlot* ds = engine::BitmapSlotGet(dst);
  if (!ds->image) {
    ExScnErrorTextBox(wnd, kSiteMsgImage, base::ErrorText(base::LERR_RESOURCE));
    return 1;
  }
  MessageBitmapBltProc blt = MessageBitmapBltHook.load();
  if (!blt || !blt(wnd, dst, v[0], v[1], v[4], v[5], U(window), v[2], v[3])) {
    ExIdErrorBox(wnd, kNameMsg, U(window), kSiteMsgWindow);
    return 1;
  }
  ds->flags |= engine::BMS_COPIED;
  return 1;
}

}  // namespace exec
