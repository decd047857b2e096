/*
 * Carries out the scenario's screen commands: holds and wipes, filter, flash, shake, fades, colour
 * tables, wipe masks and the transform sprite. A command returns 0 if it cannot use its operands;
 * otherwise it returns 1, even after an error box, and hands a result, if it has one, to Put.
 * Lasting effects are changes to the engine's shared sprites and mask slots, followed by
 * StageCompose where the picture must be built anew. Flash and shake instead draw straight to the
 * window and then paint the shown picture back through ShownPicture.
 */
#include "exec/screencmd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/dataload.h"
#include "engine/freeze.h"
#include "engine/inputstate.h"
#include "engine/random.h"
#include "engine/rect.h"
#include "engine/restable.h"
#include "engine/sysmem.h"
#include "engine/sysstate.h"
#include "engine/tick.h"
#include "engine/wait.h"
#include "exec/args.h"
#include "exec/exstate.h"
#include "exec/operands.h"
#include "exec/report.h"
#include "exec/sprtcmd.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "gfx/transform.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/memory.h"

namespace exec {

namespace {

// Cleared by TransformFree and filled by ExTransformSet only once the sprite is in the list.
// TransformFree leaves the layer below as it was, so the name, not the layer, tells whether a
// transform is set.
char g_transformName[512] = {};  // TransformName
int32_t g_transformLayer = 0;    // TransformLayer

constexpr int32_t kSiteTransitionRange = 8323, kSiteTransitionDC = 8341;
constexpr int32_t kSiteFlashDC = 8421;
constexpr int32_t kSiteFadeIn = 8485, kSiteFadeHold = 8490, kSiteFadeOut = 8495, kSiteFadeLayer = 8510;
constexpr int32_t kSiteFadeDC = 8517;
constexpr int32_t kSiteQuakeInterval = 8592;
constexpr int32_t kSiteDefineRange = 8736, kSiteDefineCount = 8742, kSiteDefineCreate = 8748;
constexpr int32_t kSiteDefineLock = 8754, kSiteDefineLevel = 8764;
constexpr int32_t kSiteLoadSlot = 8817, kSiteLoadRead = 8824, kSiteLoadDepth24 = 8834, kSiteLoadFormat = 8837;
constexpr int32_t kSiteLoadPixels = 8846, kSiteLoadCreate = 8853, kSiteLoadLock = 8860;
constexpr int32_t kSiteRectSlot = 8944, kSiteRectPoint = 8951, kSiteRectSize = 8963, kSiteRectCreate = 8972;
constexpr int32_t kSiteParamSlot = 9005;
constexpr int32_t kSiteTableLock = 9042, kSiteTableRead = 9089;
// Indexed by colour in operand order, red, green, blue, to match end[k] and start[k] in TableRamp.
constexpr int32_t kSiteTableEnd[3] = {9104, 9108, 9112};
constexpr int32_t kSiteTableStart[3] = {9125, 9129, 9133};
constexpr int32_t kSiteTableCount = 9153;
constexpr int32_t kSiteTransformLayer = 9279, kSiteTransformLock = 9289, kSiteTransformMap = 9294;
constexpr int32_t kSiteTransformSprt = 9299;

constexpr uint32_t kFlashMs = 150;
constexpr int32_t kFadeLayerDefault = 15;
// The layers a scenario may name. kFadeLayerDefault lies above them, so naming 15 in ExFadeInOut
// is reported as out of range, though the fade then uses 15 all the same.
constexpr int32_t kLayerMin = 3, kLayerMax = 14;
// Shakes wider than this say nothing more and would overflow the offsets.
constexpr int32_t kQuakeMax = 1 << 20;

const char* TextNoData() { return base::SjisLiteral("指定されたデータが読み込めませんでした。").c_str(); }
const char* TextFormat() { return base::SjisLiteral("指定されたデータは対応外の形式です。").c_str(); }
const char* TextNotAdvised() { return base::SjisLiteral("指定されたデータは推奨外の形式です。").c_str(); }
const char* TextBadParam() { return base::SjisLiteral("パラメータが不正です。").c_str(); }
const char* TextExecError() { return base::SjisLiteral("コマンドの実行の際にエラーが起こりました。").c_str(); }
const char* TextResource() { return base::ErrorText(base::LERR_RESOURCE); }
const char* TextLock() { return base::ErrorText(base::LERR_MEMLOCK); }

// Reads operands from..from + n - 1 into out.
bool Ints(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t from, int32_t n, int32_t* out) {
  const Args args{wnd, count, ops};
  // Stops at the first operand that cannot be read, with the earlier ones already in out; the
  // callers then give up the whole command.
  for (int32_t i = 0; i < n; ++i)
    if (!args.Int(from + i, out[i])) return false;
  return true;
}

void Box(plat::Hwnd wnd, int32_t site, const char* text) { ExScnErrorTextBox(wnd, site, text); }
void Range(plat::Hwnd wnd, int32_t site) { Box(wnd, site, ExTextOutOfRange()); }

// Red goes into the low byte here and into the high byte in RgbOf: 255, 128, 0 gives 0x0080FF from
// this one and 0xFF8000 from the other. Holds, wipes and the flash take this order, the box
// sprites the other.
uint32_t ColorRefOf(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}
uint32_t RgbOf(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// The window's drawing target is the window itself; only no window gives
// none. (Drawing to a window without a front buffer draws nothing.)
plat::Hwnd WindowDC(plat::Hwnd wnd) { return wnd; }

// The picture the window shows (the frozen surface, else the stage) with its
// place in the client area; the stage's and the surface's locks are held
// for the scope.
class ShownPicture {
 public:
  // Both are locked whichever is shown, the stage first, and the destructor lets go in the
  // opposite order. The surface is chosen if it has a 24-bit image, else the stage under the same
  // limit on depth.
  ShownPicture() : stage_(engine::ObjStage()), surface_(engine::SysScreen.load()) {
    if (stage_) stageLock_ = gfx::StageLock(stage_);
    if (surface_) surfaceLock_ = gfx::ScrnLock(surface_);
    if (surface_ && (surface_->flags & gfx::SCRN_HAS_IMAGE) && surface_->bits && surface_->bpp == 24) {
      pic_ = {surface_->bits, surface_->width, surface_->height, static_cast<int32_t>(surface_->stride)};
      x_ = surface_->x;
      y_ = surface_->y;
    } else if (stage_ && stage_->picture.locked && stage_->picture.header.biBitCount == 24) {
      const gfx::Bitmap& p = stage_->picture;
      pic_ = {p.locked, p.width, p.height, static_cast<int32_t>(p.stride)};
      x_ = stage_->x;
      y_ = stage_->y;
    }
  }
  ~ShownPicture() {
    if (surface_) gfx::ScrnUnlock(surface_, surfaceLock_);
    if (stage_) gfx::StageUnlockIfLocked(stage_, stageLock_);
  }
  // A copy would release the same two locks a second time.
  ShownPicture(const ShownPicture&) = delete;
  ShownPicture& operator=(const ShownPicture&) = delete;

  // Draws the part of the picture, placed at its own place plus (dx, dy),
  // that falls inside the client rectangle r.
  void Draw(plat::Hwnd wnd, const engine::Rect& r, int32_t dx, int32_t dy) const {
    if (!pic_.bits) return;
    // 64 bits keep the sums from overflowing. The client rectangle is cut to the picture's area,
    // and what was cut off the picture at the left or top becomes the source offset: a picture 640
    // wide at x 0, drawn with dx -20 into 0 to 640, fills 0 to 620 from source column 20.
    const int64_t ox = int64_t{x_} + dx, oy = int64_t{y_} + dy;
    const int64_t l = std::max<int64_t>(r.left, ox), t = std::max<int64_t>(r.top, oy);
    const int64_t rr = std::min<int64_t>(r.right, ox + pic_.width), b = std::min<int64_t>(r.bottom, oy + pic_.height);
    if (rr <= l || b <= t) return;
    const auto w = static_cast<int32_t>(rr - l), h = static_cast<int32_t>(b - t);
    plat::CanvasDraw(wnd, static_cast<int32_t>(l), static_cast<int32_t>(t), w, h, pic_, static_cast<int32_t>(l - ox),
                     static_cast<int32_t>(t - oy), w, h);
  }
  // The window painted again as its paint does.
  void Paint(plat::Hwnd wnd, const engine::Rect& r) const { Draw(wnd, r, 0, 0); }

 private:
  gfx::Stage* stage_;
  gfx::ScrnSurface* surface_;
  uint32_t stageLock_ = plat::WAIT_TIMEOUT;
  uint32_t surfaceLock_ = plat::WAIT_TIMEOUT;
  plat::CanvasPicture pic_;
  int32_t x_ = 0, y_ = 0;
};

engine::Rect DrawRectGet() { return engine::DrawRect; }

// The window's content within DrawRect moved by (dx, dy) from its rest: the
// picture shifted, the uncovered strips painted at rest (what scrolling the
// window and painting its invalid part gives).
void QuakeDraw(plat::Hwnd wnd, int32_t dx, int32_t dy) {
  const engine::Rect r = DrawRectGet();
  if (r.right <= r.left || r.bottom <= r.top) return;
  ShownPicture shown;
  // The strips first, so the frame ends with the moved picture.
  const int64_t l = std::clamp<int64_t>(int64_t{r.left} + dx, r.left, r.right);
  // With l, rr and b this is the moved rectangle cut to r; what lies outside it needs the picture
  // at rest. For 0,0 to 640,480 moved by 10,-5 it is 10,0 to 640,475, which leaves a strip 5 high
  // at the bottom and one 10 wide at the left.
  const int64_t t = std::clamp<int64_t>(int64_t{r.top} + dy, r.top, r.bottom);
  const int64_t rr = std::clamp<int64_t>(int64_t{r.right} + dx, r.left, r.right);
  const int64_t b = std::clamp<int64_t>(int64_t{r.bottom} + dy, r.top, r.bottom);
  auto strip = [&](int64_t sl, int64_t st, int64_t sr, int64_t sb) {
    if (sr > sl && sb > st)
      shown.Paint(wnd, {static_cast<int32_t>(sl), static_cast<int32_t>(st), static_cast<int32_t>(sr),
                        static_cast<int32_t>(sb)});
  };
  strip(r.left, r.top, r.right, t);
  strip(r.left, b, r.right, r.bottom);
  strip(r.left, t, l, b);
  strip(rr, t, r.right, b);
  shown.Draw(wnd, r, dx, dy);
}

// ---- colour tables ----------------------------------------------------------

enum class Build { Set, NotSet, ReadFailed };

using Table = gfx::RGBQUAD[256];

// Reads four bytes per colour, blue first, and sets the fourth to 0. TableFromName starts from
// this, so that a file with fewer than 256 colours leaves the remaining entries as they are.
void TableCurrent(Table& t) {
  uint8_t raw[1024] = {};
  gfx::SprtGetColorMap(&engine::ColorTableSprt, raw, sizeof raw);
  for (size_t i = 0; i < 256; ++i) t[i] = {raw[4 * i], raw[4 * i + 1], raw[4 * i + 2], 0};
}

void TableSet(const Table& t) {
  gfx::SprtSetColorMap(0, &engine::ColorTableSprt, t, engine::ObjStage(), engine::ObjList());
}

// Tries the name as an .ACT file and then as a picture whose palette is used. Only an unreadable
// operand gives ReadFailed; a missing or unsuitable file shows its box and gives NotSet, which
// leaves the old table in place and lets the calling command go on.
Build TableFromName(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops) {
  char name[512];
  if (!ExOperandStr(wnd, count, ops, 0, name, sizeof name)) return Build::ReadFailed;
  Table t;
  TableCurrent(t);
  plat::MemHandle h = 0;
  uint32_t size = 0;
  // Quiet, because a miss here is not an error yet: the same name is tried as a picture next.
  if (engine::DataFileLoad(wnd, engine::DFL_QUIET, &h, &size, nullptr, nullptr, name, ".ACT",
                           engine::DataArcSets.graphicArcSet, engine::ObjGraphicLoose(), "GRAPHIC")) {
    const auto* p = static_cast<const uint8_t*>(plat::MemLock(h));
    if (!p) {
      engine::SysGlobalFreeAll(h);
      Box(wnd, kSiteTableLock, TextLock());
      return Build::NotSet;
    }
    // Three bytes per colour, red first, limited to 256 and to what the block holds: a size of 772
    // gives 257 and is cut to 256, while a size of 300 fills 100 entries and keeps 156 current
    // ones.
    const size_t n = std::min<size_t>({size / 3, 256, plat::MemSize(h) / 3});
    for (size_t i = 0; i < n; ++i) t[i] = {p[3 * i + 2], p[3 * i + 1], p[3 * i], 0};
    engine::SysGlobalFreeAll(h);
    TableSet(t);
    return Build::Set;
  }
  gfx::Bitmap bmp;
  if (!engine::GraphicFileLoad(wnd, 1, &bmp, name, nullptr, nullptr)) {
    Box(wnd, kSiteTableRead, TextNoData());
    return Build::NotSet;
  }
  // Only pictures of up to 8 bits carry a colour table; a deeper one would
  // give an all-black table.
  if (bmp.header.biBitCount > 8) {
    gfx::BmpRelease(&bmp);
    Box(wnd, kSiteTableRead, TextNoData());
    return Build::NotSet;
  }
  for (size_t i = 0; i < 256; ++i) t[i] = {bmp.palette[i].rgbBlue, bmp.palette[i].rgbGreen, bmp.palette[i].rgbRed, 0};
  gfx::BmpRelease(&bmp);
  TableSet(t);
  return Build::Set;
}

Build TableRamp(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops) {
  if (count < 3) {
    Box(wnd, kSiteTableCount, TextBadParam());
    return Build::NotSet;
  }
  // The end colour comes first in the operands and the start colour second; with fewer than six
  // operands the start is black. Values out of range are reported and clamped, and the ramp is
  // still built.
  int32_t end[3] = {}, start[3] = {};
  if (!Ints(wnd, count, ops, 0, 3, end)) return Build::ReadFailed;
  if (count >= 6 && !Ints(wnd, count, ops, 3, 3, start)) return Build::ReadFailed;
  for (int k = 0; k < 3; ++k) {
    if (end[k] < 0 || end[k] > 255) {
      Box(wnd, kSiteTableEnd[k], TextBadParam());
      end[k] = std::clamp(end[k], 0, 255);
    }
  }
  if (count >= 6)
    for (int k = 0; k < 3; ++k) {
      if (start[k] < 0 || start[k] > 255) {
        Box(wnd, kSiteTableStart[k], TextBadParam());
        start[k] = std::clamp(start[k], 0, 255);
      }
    }
  Table t;
  for (int32_t i = 0; i < 256; ++i) {
    // Gives start at entry 0 and end at entry 255, rising or falling: from 100 to 50, entry 128 is
    // 100 - 6400 / 255 = 75. The clamping above keeps the result within a byte.
    auto at = [&](int k) { return static_cast<uint8_t>(start[k] + (end[k] - start[k]) * i / 255); };
    t[i] = {at(2), at(1), at(0), 0};
  }
  TableSet(t);
  return Build::Set;
}

Build TableBuild(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops) {
  // Without operands the table stays as it is, which lets ExColorTableOn show the present one.
  // Otherwise the kind of the first operand decides: an address is a name, anything else starts a
  // ramp.
  if (count <= 0 || !ops) return Build::NotSet;
  if (scn::ScnOperandKind(ops[0].desc) == scn::SCN_OP_ADDR) return TableFromName(wnd, count, ops);
  return TableRamp(wnd, count, ops);
}

// ---- masks ------------------------------------------------------------------

// Puts a new mask into a pattern slot, releasing the old one.
void SlotStore(int32_t slot, gfx::WipeMask& mask) {
  // The slot takes the mask over by a plain copy of the struct, so the old mask is released before
  // and the caller's struct is emptied after; otherwise two structs would stand for the same mask.
  // The invert value goes back to 0 with each new mask.
  gfx::WipeMaskRelease(&engine::WipePatternSlots[static_cast<size_t>(slot)]);
  engine::WipePatternSlots[static_cast<size_t>(slot)] = mask;
  engine::WipePatternInvert[static_cast<size_t>(slot)] = 0;
  mask = gfx::WipeMask{};
}

bool SlotOk(int32_t slot) { return slot >= 0 && slot < engine::kWipePatternSlotCount; }

}  // namespace

const char (&TransformName)[512] = g_transformName;
const int32_t& TransformLayer = g_transformLayer;

// ---- engine routines of the group -------------------------------------------

int32_t EffectCodeGet(int32_t number) {
  // Ranges of scenario numbers are shifted onto blocks of engine codes: 1 to 3 give 256 to 258, 8
  // to 15 give 259 to 266, 16 to 21 give 512 to 517 and 22 to 33 give 268 to 279. 4 to 7 give 0 to
  // 3, so 0 is a real code and only -1 means unknown.
  if (number == 0) return engine::WIPE_EFFECT_CROSS_FADE;
  if (number >= 1 && number <= 3) return 255 + number;
  if (number >= 4 && number <= 7) return number - 4;
  if (number >= 8 && number <= 15) return 251 + number;
  if (number >= 16 && number <= 21) return 496 + number;
  if (number >= 22 && number <= 33) return 246 + number;
  // The hundreds plus two become the multiple of 256 and the rest is added: 250 gives 4 * 256 + 50
  // = 1074.
  if (number >= 100 && number <= 699) return (number / 100 + 2) * 256 + number % 100;
  return -1;
}

// Fills the mask with levels that grow as a rectangle from the cell under the point (x, y): 0 at
// that cell, up to 255 at the far edges. Returns 0 if the mask is empty or cannot be locked, else
// what WipeMaskUnlock returns; the mask stays the caller's either way.
int32_t WipeMaskRectMake(gfx::WipeMask* mask, int32_t x, int32_t y) {
  if (!mask || mask->width == 0 || mask->height == 0) return 0;
  uint8_t* cells = gfx::WipeMaskLock(mask);
  if (!cells) return 0;
  const int64_t cols = mask->width, rows = mask->height;
  std::memset(cells, 255, static_cast<size_t>(cols * rows));
  const gfx::ScrnSurface* s = engine::SysScreen.load();
  // The point is in pixels of the frozen surface if there is one with a size, else of the stage.
  // The floor of 1 keeps W - 1 from falling below 0, which clamp must not get as its upper bound.
  const int64_t W = std::max<int64_t>(1, s && s->width > 0 ? s->width : engine::StageWidth.load());
  const int64_t H = std::max<int64_t>(1, s && s->height > 0 ? s->height : engine::StageHeight.load());
  const int64_t px = std::clamp<int64_t>(x, 0, W - 1), py = std::clamp<int64_t>(y, 0, H - 1);
  // The tile dissolve's layout: a narrower first tile, then whole tiles.
  auto cell = [](int64_t p, int64_t size, int64_t n) -> int64_t {
    // With 100 pixels over 8 cells a tile is 13 wide and the first one (100 - 6 * 13) / 2 = 11, so
    // pixel 10 is in cell 0, pixel 11 in cell 1 and pixel 99 in cell 7.
    const int64_t tile = (size + n - 1) / n;
    const uint32_t first = static_cast<uint32_t>(size - (n - 2) * tile) >> 1;
    if (p < first) return 0;
    return std::min<int64_t>((p - first) / tile + 1, n - 1);
  };
  const int64_t cx = cell(px, W, cols), cy = cell(py, H, rows);
  auto at = [&](int64_t c, int64_t r) -> uint8_t& { return cells[static_cast<size_t>(r * cols + c)]; };
  at(cx, cy) = 0;
  int64_t pl = cx, pr = cx + 1, pt = cy, pb = cy + 1;
  for (int32_t level = 1; level <= 255; ++level) {
    // k runs from 2 to 256, so at the last level the shift by 8 yields the full distance and the
    // rectangle meets all four edges. With cx 100, level 127 puts the left edge at 100 - 50 = 50.
    const int64_t k = level + 1;
    const int64_t l = cx - ((cx * k) >> 8), r = cx + 1 + (((cols - cx - 1) * k) >> 8);
    const int64_t t = cy - ((cy * k) >> 8), b = cy + 1 + (((rows - cy - 1) * k) >> 8);
    const auto v = static_cast<uint8_t>(level);
    // Only the ring between the former rectangle and the new one is written: the rows above, the
    // rows below, then both sides. Filling the whole rectangle would wipe out the lower levels
    // inside it.
    for (int64_t row = t; row < pt; ++row)
      for (int64_t c = l; c < r; ++c) at(c, row) = v;
    for (int64_t row = pb; row < b; ++row)
      for (int64_t c = l; c < r; ++c) at(c, row) = v;
    for (int64_t row = pt; row < pb; ++row) {
      for (int64_t c = l; c < pl; ++c) at(c, row) = v;
      for (int64_t c = pr; c < r; ++c) at(c, row) = v;
    }
    pl = l;
    pr = r;
    pt = t;
    pb = b;
  }
  return gfx::WipeMaskUnlock(mask);
}

int32_t ExColorTableBuild(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops) {
  return TableBuild(wnd, count, ops) == Build::Set ? 1 : 0;
}

void TransformFree() {
  gfx::SprtNode* node = &engine::TransformSprt;
  // The node goes out of the list before the map it reads is released.
  if (gfx::SprtIsLinked(node)) gfx::SprtRemove(0, engine::ObjStage(), engine::ObjList(), node);
  // If the removal failed, node and map are both kept, since a node still in the list would go on
  // reading the map.
  if (!gfx::SprtIsLinked(node)) {
    gfx::SprtFreeNode(node);
    gfx::SprtInitNode(node);
    gfx::TransformMapRelease(&engine::TransformSprtMap);
  }
  g_transformName[0] = 0;
}

void TransformStateReset() {
  // Forgets the name and layer only; the sprite and its map are left alone, as releasing them is
  // TransformFree's work.
  g_transformName[0] = 0;
  g_transformLayer = 0;
}

// ---- the commands -------------------------------------------------------------

int32_t ExScreenHold(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // Three or more operands hold the screen filled with a colour, which is also the result; with
  // fewer the screen is held as it stands.
  if (count >= 3) {
    int32_t c[3];
    if (!Ints(wnd, count, ops, 0, 3, c)) return 0;
    const uint32_t colour = ColorRefOf(c[0], c[1], c[2]);
    Put(regs, static_cast<int32_t>(colour));
    engine::ScreenFreezeFill(gfx::ColorRef(colour));
    return 1;
  }
  // Read before ScreenFreeze changes it, so the result is the hold state from before this command.
  Put(regs, engine::ScreenFreezeGet());
  engine::ScreenFreeze();
  return 1;
}

int32_t ExTransition(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t*) {
  const Args args{wnd, count, ops};
  // One operand alone is refused, as an effect needs its time. None at all ends the hold without
  // an effect, two to four wipe with colour 0, and five or more supply the colour.
  if (count == 1) return 0;
  int32_t effect = 0, time = 0;
  uint32_t colour = 0;
  if (count >= 2) {
    int32_t number;
    if (!args.Int(0, number) || !args.Int(1, time)) return 0;
    effect = EffectCodeGet(number);
    if (effect == -1) {
      Range(wnd, kSiteTransitionRange);
      // Code 0 is what effect number 4 stands for, so the transition still runs after the box.
      effect = 0;
    }
    if (count >= 5) {
      int32_t c[3];
      if (!Ints(wnd, count, ops, 2, 3, c)) return 0;
      colour = ColorRefOf(c[0], c[1], c[2]);
    }
  }
  const plat::Hwnd dc = WindowDC(wnd);
  if (!dc) {
    Box(wnd, kSiteTransitionDC, TextResource());
    return 1;
  }
  if (count >= 2)
    engine::ScreenWipe(dc, effect, time, gfx::ColorRef(colour), 0);
  else
    engine::ScreenUnfreeze(dc);
  return 1;
}

int32_t ExColorFilter(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  gfx::Stage* stage = engine::ObjStage();
  gfx::SprtNode* list = engine::ObjList();
  if (count <= 0) {
    gfx::SprtShow(0, &engine::FilterBox, 0, stage, list);
    engine::StageCompose();
    Put(regs, 0);
    return 1;
  }
  if (count < 4) return 0;
  int32_t v[4];
  if (!Ints(wnd, count, ops, 0, 4, v)) return 0;
  // The number is the index into ExDrawModeTable, so this test must stay ahead of the lookup; a
  // bad number ends the command without a box.
  if (v[0] < 0 || v[0] > 12) return 0;
  const uint32_t colour = RgbOf(v[1], v[2], v[3]);
  const uint32_t word = ExDrawModeTable[static_cast<size_t>(v[0])];
  Put(regs, static_cast<int32_t>(colour | word));
  {
    engine::ObjStageGuard g;
    gfx::SprtSetBoxColor(0, &engine::FilterBox, gfx::Rgb(colour), stage, list);
    gfx::SprtSetDrawMode(0, &engine::FilterBox, word, stage, list);
    // The hidden word (mode 5) keeps the filter out of sight.
    gfx::SprtShow(0, &engine::FilterBox, (word & gfx::SPRT_ATTR_HIDDEN) ? 0 : 1, stage, list);
  }
  engine::StageCompose();
  return 1;
}

int32_t ExFlash(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t c[3];
  if (!Ints(wnd, count, ops, 0, 3, c)) return 0;
  const uint32_t colour = ColorRefOf(c[0], c[1], c[2]);
  Put(regs, static_cast<int32_t>(colour));
  const plat::Hwnd dc = WindowDC(wnd);
  if (!dc) {
    Box(wnd, kSiteFlashDC, TextResource());
    return 1;
  }
  const engine::Rect r = DrawRectGet();
  if (r.right > r.left && r.bottom > r.top) {
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // A 24-bit picture, blue first, with rows packed at w * 3 bytes, the stride CanvasDraw is
    // given below: 640 by 480 takes 921600 bytes. An empty DrawRect skips the drawing but not the
    // wait.
    std::vector<uint8_t> solid(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
    const gfx::ColorRef cr(colour);
    for (size_t i = 0; i < solid.size(); i += 3) {
      solid[i] = cr.B();
      solid[i + 1] = cr.G();
      solid[i + 2] = cr.R();
    }
    plat::CanvasDraw(dc, r.left, r.top, w, h, {solid.data(), w, h, w * 3}, 0, 0, w, h);
  }
  plat::SleepMs(kFlashMs);
  // Built only after the wait, so that the stage and the surface are not kept locked during it.
  ShownPicture shown;
  shown.Paint(dc, r);
  return 1;
}

int32_t ExQuake(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t dx, dy, n, interval = 100, skippable = 1;
  if (!args.Int(0, dx) || !args.Int(1, dy) || !args.Int(2, n)) return 0;
  if (count >= 4 && !args.Int(3, interval)) return 0;
  if (count >= 5 && !args.Int(4, skippable)) return 0;
  if (count >= 4 && interval < 1) {
    Range(wnd, kSiteQuakeInterval);
    return 1;
  }
  // Only the size of the amplitude counts, not its sign; 64 bits are needed because the lowest
  // int32 has no positive counterpart. Two zero amplitudes end the command at once, without
  // waiting.
  const auto a = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{dx}), kQuakeMax));
  const auto b = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{dy}), kQuakeMax));
  if (a == 0 && b == 0) {
    Put(regs, 0);
    return 1;
  }
  // A click made before the shake began must not count as a skip.
  if (skippable == 1) engine::InputClear(engine::INPUT_LCLICK);
  int32_t px = 0, py = 0;
  // The next offset on one axis: to the other side of the rest than before.
  auto offset = [](int32_t amp, int32_t prev) {
    // With an amplitude of 10 and 3 from RandomGet, m is 3 + 5 = 8; after an offset of 6 the next
    // one is -8. An axis that was at rest takes either side at random.
    const int32_t m = engine::RandomGet(amp) + amp / 2;
    if (prev > 0) return -m;
    if (prev < 0) return m;
    return engine::RandomGet(2) != 0 ? -m : m;
  };
  for (;;) {
    bool useX = a != 0, useY = b != 0;
    if (a != 0 && b != 0) {
      // 0 moves x only, 1 moves y only and 2 moves both. An axis left out goes back to 0 and so
      // forgets which side it was on.
      const int32_t pick = engine::RandomGet(3);
      useX = pick != 1;
      useY = pick != 0;
    }
    const int32_t nx = useX ? offset(a, px) : 0;
    const int32_t ny = useY ? offset(b, py) : 0;
    QuakeDraw(wnd, nx, ny);
    px = nx;
    py = ny;
    plat::SleepMs(static_cast<uint32_t>(interval));
    const bool skipped = skippable == 1 && engine::SkipCheck() == 1;
    --n;
    // Tested after the step, so one step is drawn even if n is 0 or less. The count, a skip or the
    // quit flag ends the shake.
    if (n <= 0 || skipped || engine::SysQuitFlag.load() == 1) break;
  }
  ShownPicture shown;
  shown.Paint(wnd, DrawRectGet());
  Put(regs, 0);
  return 1;
}

int32_t ExWipeMaskDefine(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  // Two operands are the short form: they fill the shared work mask from a point and touch no
  // slot. The long form gives slot, width and height, then one level per cell, row by row.
  if (count == 2) {
    int32_t x, y;
    if (!args.Int(0, x) || !args.Int(1, y)) return 0;
    WipeMaskRectMake(&engine::WipeWorkMask, x, y);
    Put(regs, 2);
    return 1;
  }
  int32_t v[3];
  if (!Ints(wnd, count, ops, 0, 3, v)) return 0;
  const int32_t slot = v[0], w = v[1], h = v[2];
  if (w < 1 || h < 1 || !SlotOk(slot)) {
    Range(wnd, kSiteDefineRange);
    return 1;
  }
  // In 64 bits, as 65536 * 65536 would wrap to 0 in 32. A 4 by 3 mask needs 15 operands. Once this
  // test is passed, w * h fits the int32 loop below.
  if (int64_t{count} - 3 != int64_t{w} * h) {
    Box(wnd, kSiteDefineCount, ExTextParamCount());
    return 1;
  }
  gfx::WipeMask mask;
  if (!gfx::WipeMaskCreate(&mask, static_cast<uint32_t>(w), static_cast<uint32_t>(h))) {
    Box(wnd, kSiteDefineCreate, TextResource());
    Put(regs, count);  // the operand count, as on success
    return 1;
  }
  uint8_t* cells = gfx::WipeMaskLock(&mask);
  if (!cells) {
    gfx::WipeMaskRelease(&mask);
    Box(wnd, kSiteDefineLock, TextLock());
    Put(regs, count);
    return 1;
  }
  for (int32_t i = 0; i < w * h; ++i) {
    int32_t level;
    if (!args.Int(3 + i, level)) {
      // The slot still has its former mask here, as SlotStore comes last; only the new one is
      // given up.
      gfx::WipeMaskUnlock(&mask);
      gfx::WipeMaskRelease(&mask);
      return 0;
    }
    // A level out of range is reported but does not stop the command; the cast keeps its low byte,
    // so 300 is stored as 44.
    if (level < 0 || level > 255) Box(wnd, kSiteDefineLevel, ExTextParamCount());
    cells[i] = static_cast<uint8_t>(level);
  }
  gfx::WipeMaskUnlock(&mask);
  SlotStore(slot, mask);
  Put(regs, count);
  return 1;
}

int32_t ExWipeMaskLoad(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t first;
  if (!args.Int(0, first)) return 0;
  // A single operand is not a slot but a value for ScreenWipeParamSet, whose return value becomes
  // the result.
  if (count == 1) {
    Put(regs, engine::ScreenWipeParamSet(first));
    return 1;
  }
  const int32_t slot = first;
  char name[512];
  if (!ExOperandStr(wnd, count, ops, 1, name, sizeof name)) return 0;
  if (!SlotOk(slot)) {
    Range(wnd, kSiteLoadSlot);
    return 1;
  }
  gfx::Bitmap bmp;
  if (!engine::GraphicFileLoad(wnd, 0, &bmp, name, nullptr, nullptr)) {
    Box(wnd, kSiteLoadRead, TextNoData());
    return 1;
  }
  // Every failure below still releases the picture; the result is the slot
  // either way (the boxes told what went wrong).
  const int32_t result = slot;
  const uint32_t bpp = bmp.header.biBitCount;
  if (bpp != 8 && bpp != 24) {
    Box(wnd, kSiteLoadFormat, TextFormat());
  } else {
    if (bpp == 24 && (engine::SysFlags.load() & engine::SYSF_DEBUG)) Box(wnd, kSiteLoadDepth24, TextNotAdvised());
    const uint8_t* pixels = gfx::BmpLock(&bmp);
    if (!pixels) {
      Box(wnd, kSiteLoadPixels, TextLock());
    } else {
      gfx::WipeMask mask;
      const auto w = static_cast<uint32_t>(bmp.width), h = static_cast<uint32_t>(bmp.height);
      if (!gfx::WipeMaskCreate(&mask, w, h)) {
        Box(wnd, kSiteLoadCreate, TextResource());
      } else if (uint8_t* cells = gfx::WipeMaskLock(&mask); !cells) {
        gfx::WipeMaskRelease(&mask);
        Box(wnd, kSiteLoadLock, TextLock());
      } else {
        // An 8-bit pixel is a palette index, so its brightness comes from this table; a 24-bit
        // pixel is worked out from its own blue, green and red.
        uint8_t luma[256];
        for (int i = 0; i < 256; ++i)
          luma[i] = gfx::Luma(bmp.palette[i].rgbBlue, bmp.palette[i].rgbGreen, bmp.palette[i].rgbRed);
        for (uint32_t y = 0; y < h; ++y) {
          // Picture rows are stride bytes apart, mask rows w bytes: a 24-bit row of 3 pixels has 9
          // bytes of colour but may be 12 long.
          const uint8_t* row = pixels + static_cast<size_t>(y) * bmp.stride;
          uint8_t* out = cells + static_cast<size_t>(y) * w;
          for (uint32_t x = 0; x < w; ++x)
            out[x] = bpp == 8 ? luma[row[x]] : gfx::Luma(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
        gfx::WipeMaskUnlock(&mask);
        SlotStore(slot, mask);
      }
      gfx::BmpUnlock(&bmp);
    }
  }
  gfx::BmpRelease(&bmp);
  Put(regs, result);
  return 1;
}

int32_t ExWipeMaskParamSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t slot, value;
  if (!args.Int(0, slot) || !args.Int(1, value)) return 0;
  if (!SlotOk(slot)) {
    Range(wnd, kSiteParamSlot);
    return 1;
  }
  // The old value is the result, so it is read before the new one is stored. SlotStore sets it to
  // 0, so a scenario has to give the value after filling the slot, not before.
  Put(regs, engine::WipePatternInvert[static_cast<size_t>(slot)]);
  engine::WipePatternInvert[static_cast<size_t>(slot)] = value;
  return 1;
}

int32_t ExColorTableOn(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // Taken before the sprite is shown, so the result is the former state. Only ReadFailed stops the
  // command; after NotSet the table already in the sprite is shown.
  const int32_t shown = gfx::SprtIsVisible(&engine::ColorTableSprt);
  if (TableBuild(wnd, count, ops) == Build::ReadFailed) return 0;
  Put(regs, shown);
  gfx::SprtShow(0, &engine::ColorTableSprt, 1, engine::ObjStage(), engine::ObjList());
  engine::StageCompose();
  return 1;
}

int32_t ExColorTableOff(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  Put(regs, gfx::SprtIsVisible(&engine::ColorTableSprt));
  gfx::SprtShow(0, &engine::ColorTableSprt, 0, engine::ObjStage(), engine::ObjList());
  engine::StageCompose();
  return 1;
}

int32_t ExColorTableChange(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const int32_t shown = gfx::SprtIsVisible(&engine::ColorTableSprt);
  if (TableBuild(wnd, count, ops) == Build::ReadFailed) return 0;
  // A hidden table has no effect on the picture, so the stage is composed only if the table was
  // visible.
  if (shown) engine::StageCompose();
  Put(regs, shown);
  return 1;
}

int32_t ExFadeInOut(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t*) {
  const Args args{wnd, count, ops};
  int32_t v[6], layer = kFadeLayerDefault;
  if (!Ints(wnd, count, ops, 0, 6, v)) return 0;
  if (count >= 7 && !args.Int(6, layer)) return 0;
  // The fade freezes the screen itself below, so while a hold is already in force it does nothing
  // and returns 1.
  if (engine::ScreenFreezeGet() == 1) return 1;
  // References into v, not copies: the loop below, which sets negative times to 0, must reach
  // them.
  int32_t& in = v[3];
  int32_t& hold = v[4];
  int32_t& out = v[5];
  const int32_t timeSites[3] = {kSiteFadeIn, kSiteFadeHold, kSiteFadeOut};
  for (int k = 0; k < 3; ++k)
    if (v[3 + k] < 0) {
      Range(wnd, timeSites[k]);
      v[3 + k] = 0;
    }
  if (count >= 7 && (layer < kLayerMin || layer > kLayerMax)) {
    Range(wnd, kSiteFadeLayer);
    layer = kFadeLayerDefault;
  }
  const plat::Hwnd dc = WindowDC(wnd);
  if (!dc) {
    Box(wnd, kSiteFadeDC, TextResource());
    return 1;
  }
  gfx::Stage* stage = engine::ObjStage();
  gfx::SprtLayerHead* heads = engine::ObjLayerHeads();
  if (!stage || !heads) return 1;
  gfx::SprtNode* list = engine::ObjList();
  const uint32_t wipeColour = ColorRefOf(v[0], v[1], v[2]);
  gfx::SprtNode box;
  gfx::SprtInitNode(&box);
  // Covers the whole stage and starts hidden, so that it can go into the list before the old
  // picture is frozen. From the insertion on, no return may come before the box is removed at the
  // end.
  gfx::SprtInitBox(&box, gfx::SPRT_ATTR_HIDDEN | (RgbOf(v[0], v[1], v[2]) & gfx::SPRT_ATTR_COLOR_MASK), 0, 0,
                   engine::StageWidth.load(), engine::StageHeight.load(), 24);
  gfx::SprtInsertAfter(0, stage, list, &heads[layer], &box);
  if (in >= 1) {
    // Freezing before the box is shown keeps the old picture as the start of the wipe, and the
    // cross-fade leads to the box's colour. With a time of 0 the box appears without a fade.
    engine::ScreenFreeze();
    gfx::SprtShow(1, &box, 1, stage, list);
    engine::ScreenWipe(dc, engine::WIPE_EFFECT_CROSS_FADE, in, gfx::ColorRef(wipeColour), 0);
  } else {
    gfx::SprtShow(1, &box, 1, stage, list);
  }
  if (hold > 0) {
    // Waits in steps of 1 ms rather than in one sleep, so that the quit or abort flag can end it
    // early.
    const uint32_t start = plat::TickCount();
    while (engine::TickPassed(start) < static_cast<uint32_t>(hold) && engine::SysQuitFlag.load() != 1 &&
           engine::SysAbortFlag.load() != 1)
      plat::SleepMs(1);
  }
  if (out >= 1) {
    // The fade-in's order again: freeze the coloured screen, take the box away, then cross-fade to
    // the stage without it.
    engine::ScreenFreeze();
    gfx::SprtRemove(1, stage, list, &box);
    engine::ScreenWipe(dc, engine::WIPE_EFFECT_CROSS_FADE, out, gfx::ColorRef(wipeColour), 0);
  } else {
    gfx::SprtRemove(1, stage, list, &box);
  }
  // The node lives on this stack frame: it must be out of the list first.
  if (gfx::SprtIsLinked(&box)) gfx::SprtRemove(0, stage, list, &box);
  gfx::SprtFreeNode(&box);
  return 1;
}

int32_t ExTransformSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t*) {
  const Args args{wnd, count, ops};
  // Done before the operands are read, so even a call with unreadable operands drops the former
  // transform.
  TransformFree();
  char name[512];
  int32_t layer;
  if (!ExOperandStr(wnd, count, ops, 0, name, sizeof name) || !args.Int(1, layer)) return 0;
  plat::MemHandle h = 0;
  if (layer < kLayerMin || layer > kLayerMax) {
    Range(wnd, kSiteTransformLayer);
  } else {
    uint32_t size = 0;
    if (engine::DataFileLoad(wnd, 0, &h, &size, nullptr, nullptr, name, ".TRF", engine::DataArcSets.graphicArcSet,
                             engine::ObjGraphicLoose(), "GRAPHIC")) {
      const auto* p = static_cast<const uint8_t*>(plat::MemLock(h));
      gfx::Stage* stage = engine::ObjStage();
      gfx::SprtLayerHead* heads = engine::ObjLayerHeads();
      if (!p) {
        ExSysErrorBox(wnd, kSiteTransformLock, ExSourcePath, TextLock());
      } else {
        // The length is held to the block's own size, so the map is not built from bytes beyond
        // it.
        const size_t length = std::min<size_t>(size, plat::MemSize(h));
        if (!gfx::TransformMapCreate(&engine::TransformSprtMap, p, length)) {
          ExSysErrorBox(wnd, kSiteTransformMap, ExSourcePath, TextExecError());
        } else if (!heads || !gfx::SprtInitTransform(&engine::TransformSprt, 0, stage, &engine::TransformSprtMap)) {
          ExSysErrorBox(wnd, kSiteTransformSprt, ExSourcePath, TextExecError());
          gfx::TransformMapRelease(&engine::TransformSprtMap);
        } else {
          gfx::SprtInsertAfter(0, stage, heads, &heads[layer], &engine::TransformSprt);
          // Recorded only now that the node is in the list; after a failure above, the name stays
          // empty as TransformFree left it.
          g_transformLayer = layer;
          base::StrCopyN(g_transformName, name, sizeof g_transformName);
        }
        plat::MemUnlock(h);
      }
    }
  }
  // h is still 0 if the layer was refused. The stage is composed after a failure too, since the
  // former transform has been taken away.
  if (h) engine::SysGlobalFreeAll(h);
  engine::StageCompose();
  return 1;
}

int32_t ExTransformRelease(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t*) {
  TransformFree();
  engine::StageCompose();
  return 1;
}

int32_t ExWipeMaskRect(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t v[3];
  if (!Ints(wnd, count, ops, 0, 3, v)) return 0;
  const int32_t W = engine::StageWidth.load(), H = engine::StageHeight.load();
  // Without a size the mask has one cell per stage pixel; five operands can make it coarser, and
  // WipeMaskRectMake turns the point from pixels into cells. A fourth operand without a fifth is
  // ignored.
  int32_t w = W, h = H;
  if (count >= 5 && (!args.Int(3, w) || !args.Int(4, h))) return 0;
  const int32_t slot = v[0], x = v[1], y = v[2];
  if (!SlotOk(slot)) {
    Range(wnd, kSiteRectSlot);
    return 1;
  }
  if (x < 0 || x >= W || y < 0 || y >= H) {
    Range(wnd, kSiteRectPoint);
    return 1;
  }
  if (count >= 5 && (w < 1 || w > W || h < 1 || h > H)) {
    Range(wnd, kSiteRectSize);
    return 1;
  }
  gfx::WipeMask mask;
  if (w < 1 || h < 1 || !gfx::WipeMaskCreate(&mask, static_cast<uint32_t>(w), static_cast<uint32_t>(h))) {
    Box(wnd, kSiteRectCreate, TextResource());
    Put(regs, slot);
    return 1;
  }
  // The mask belongs to this function until SlotStore takes it, so a failure has to release it;
  // the slot keeps its old one.
  if (!WipeMaskRectMake(&mask, x, y)) {
    gfx::WipeMaskRelease(&mask);
    Box(wnd, kSiteRectCreate, TextLock());
    Put(regs, slot);
    return 1;
  }
  SlotStore(slot, mask);
  Put(regs, slot);
  return 1;
}

int32_t ExScreenHoldGet(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  // Any state other than 1 is given to the scenario as 0.
  Put(regs, engine::ScreenFreezeGet() == 1 ? 1 : 0);
  return 1;
}

}  // namespace exec
