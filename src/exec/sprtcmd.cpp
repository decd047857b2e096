/*
 * Turns scenario operands into calls on the engine's sprite table and hands results back through
 * Put. A handler returns 0 when an operand cannot be read, which ends the run; a refused ID or
 * value is logged or boxed and the handler still returns 1. Many handlers check their ID with
 * ReadId or IdUsable, which choose the strict scenario test or the looser Sys test from the
 * command code. New sprites are made hidden and wait for a later command to show them. Batch keeps
 * its entries between commands until they are run together and emptied.
 */
#include "exec/sprtcmd.h"

#include <algorithm>
#include <cstring>

#include "base/sjis.h"
#include "engine/restable.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "exec/args.h"
#include "exec/bodycmd.h"
#include "exec/command.h"
#include "exec/report.h"
#include "exec/resname.h"
#include "exec/sprtcheck.h"

namespace exec {

namespace {
MultiDMBufferRec Batch;  // MultiDMBuffer
}  // namespace

// A read-only view for other modules; being a reference, it follows each change to Batch.
const MultiDMBufferRec& MultiDMBuffer = Batch;

void MultiDMBufferClear() { Batch = MultiDMBufferRec{}; }

namespace {

// Box sites, one per check.
constexpr int32_t kSiteCreateRange = 13359, kSiteCreateCount = 13379;
constexpr int32_t kSiteUniBitmap = 13447, kSiteUniRect = 13468, kSiteUniMask = 13479;
constexpr int32_t kSiteUniRange = 13492, kSiteUniCount = 13501;
constexpr int32_t kSiteRelease = 13552, kSiteInfo = 13632;
constexpr int32_t kSitePosX = 13668, kSitePosY = 13693;
constexpr int32_t kSiteDisp = 13761, kSiteIsDisp = 13791, kSiteDraw = 13823, kSiteMove = 13876;
constexpr int32_t kSiteAttRange = 13913, kSiteAtt = 13929;
constexpr int32_t kSiteOLOut = 13959, kSiteOLIn = 13969;
constexpr int32_t kSiteMultiID = 14032, kSiteMultiFull = 14073;
constexpr int32_t kSiteMoveUV = 14158, kSiteMoveXYUV = 14204;
constexpr int32_t kSiteAlphaRange = 14239, kSiteAlpha = 14246;
constexpr int32_t kSiteBlendRange = 14284, kSiteBlend = 14291;

// The highest mode accepted, itself included: 0..17 pass.
constexpr int32_t kBlendModeMax = 17;

const char* TextRectRange() { return base::SjisLiteral("与えられた座標が範囲外です。").c_str(); }
const char* TextNoMask() { return base::SjisLiteral("ビットマップにマスクが含まれていません。").c_str(); }
const char* TextBufferFull() { return base::SjisLiteral("必要なバッファがいっぱいです。").c_str(); }

// The operand is read as a signed number and the cast keeps its bits, so IDs with the top bit set
// survive. id is left as it was when the read fails.
bool Id(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, uint32_t& id) {
  const Args args{wnd, count, ops};
  int32_t v = 0;
  if (!args.Int(n, v)) return false;
  id = static_cast<uint32_t>(v);
  return true;
}

// The Sys twins sit 0x20 above the codes they share a handler with.
bool IsSys(int32_t code) { return code >= static_cast<int32_t>(ExCommand::SysSprtInfoGet); }

// An unknown code gives an empty string instead of null, so the result can go straight into a log
// line or box.
const char* NameOf(int32_t code) {
  const ExCommandEntry* e = ExCommandFind(code);
  return e ? e->name : "";
}

// Any live sprite of the tables (engine, game, message windows, scenario).
bool Live(uint32_t id) {
  // A slot with manageID 0 is free, so finding the slot alone does not prove a live sprite.
  const engine::SprtSlot* s = engine::SprtSlotGet(id);
  return s && s->manageID != 0;
}

// The common ID rule: 0 logs, an ID of the wrong kind shows the box. The Sys
// twins take any live sprite and report nothing for the others.
bool IdUsable(plat::Hwnd wnd, int32_t code, uint32_t id, int32_t owner, const char* name, int32_t site) {
  // Tested before the Sys branch, so a zero ID is logged for the Sys codes too.
  if (id == 0) {
    ExNullIdLog(name);
    return false;
  }
  if (IsSys(code)) return Live(id);
  if (ExSprtCheck(id, owner)) return true;
  ExIdErrorBox(wnd, name, id, site);
  return false;
}

// The key colour of operands first..first+2 as attribute bits 0-23 (each
// value cut to its byte, so none spills into the mode bits).
bool KeyColour(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t first, uint32_t& key) {
  const Args args{wnd, count, ops};
  int32_t r = 0, g = 0, b = 0;
  if (!args.Int(first, r) || !args.Int(first + 1, g) || !args.Int(first + 2, b)) return false;
  // 255, 128, 0 give 0xFF8000; a value of 256 is cut to 0 and -1 to 255.
  key = (static_cast<uint32_t>(r) & 0xFF) << 16 | (static_cast<uint32_t>(g) & 0xFF) << 8 |
        (static_cast<uint32_t>(b) & 0xFF);
  return true;
}

// Has to pass before ExDrawModeTable is indexed: the table has 13 words, so index runs 0..12, and
// layer runs 3..14.
bool ModeAndLayerValid(int32_t index, int32_t layer) {
  return index >= 0 && index < static_cast<int32_t>(ExDrawModeTable.size()) && layer >= kSprtLayerMin &&
         layer <= kSprtLayerMax;
}

// SprtCreate and SprtCreateXY: picture, posCode or x, y, maskFlag, layer,
// index [, r, g, b].
int32_t Create(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops, int32_t* regs, bool byXY) {
  const Args args{wnd, count, ops};
  // The operands before the optional colour: six with x and y, five when one position code stands
  // in their place.
  const int32_t need = byXY ? 6 : 5;
  char name[kNameBufferSize];
  if (!ExPictureOperand(wnd, ops[0], name, sizeof name, ExSprtNameGet, nullptr)) return 0;
  int32_t pos = 0, x = 0, y = 0, maskFlag = 0, layer = 0, index = 0;
  // n walks on from the picture, so both operand layouts share the reads of maskFlag, layer and
  // index.
  int32_t n = 1;
  if (byXY) {
    if (!args.Int(n++, x) || !args.Int(n++, y)) return 0;
  } else if (!args.Int(n++, pos)) {
    return 0;
  }
  if (!args.Int(n++, maskFlag) || !args.Int(n++, layer) || !args.Int(n++, index)) return 0;
  if (!ModeAndLayerValid(index, layer)) {
    ExScnErrorTextBox(wnd, kSiteCreateRange, ExTextOutOfRange());
    Put(regs, 0);
    return 1;
  }
  uint32_t attr = ExDrawModeTable[static_cast<size_t>(index)] | gfx::SPRT_ATTR_HIDDEN;
  uint32_t key = kDefaultKeyColour;
  // With need 5, a count of 8 leaves 3 extra and the colour is read. A count of 6 or 7 shows the
  // box, but the sprite is still made with the default key.
  const int32_t extra = count - need;
  if (extra >= 3) {
    if (!KeyColour(wnd, count, ops, need, key)) return 0;
  } else if (extra > 0) {
    ExScnErrorTextBox(wnd, kSiteCreateCount, ExTextParamCount());
  }
  attr |= key;
  // Any non-zero maskFlag gives mask coordinates 0, 0; without it both are -1, the same value
  // ExSprtSetupUniBitmap passes when no mask is wanted.
  const int32_t mask = maskFlag ? 0 : -1;
  // The picture goes in by name with bitmap ID 0; ExSprtSetupUniBitmap does the reverse. The two
  // calls here differ in taking x, y or a position code.
  const engine::ResID id = byXY ? engine::SprtCreateInLayer(wnd, MANAGE_SCENARIO, OWNER_SPRT, name, 0, layer, attr, x,
                                                            y, -1, -1, 0, 0, mask, mask)
                                : engine::SprtSetupPos(wnd, MANAGE_SCENARIO, OWNER_SPRT, name, 0, layer, attr, pos, -1,
                                                       -1, 0, 0, mask, mask);
  Put(regs, static_cast<int32_t>(id));
  return 1;
}

// Reads the ID of operand 0 and checks it; false also after a failed read
// (failed set).
struct IdRead {
  bool ok = false;
  // Tells an unreadable operand, which must end the run, from a refused ID, after which the
  // handler goes on. ok is false in both cases, so callers test failed first.
  bool failed = false;
  uint32_t id = 0;
};
// The ID is checked, and its box shown, before the caller reads the remaining operands.
IdRead ReadId(plat::Hwnd wnd, int32_t code, int32_t count, const scn::ScnOperand* ops, int32_t owner, int32_t site,
              const char* name = nullptr) {
  IdRead r;
  if (!Id(wnd, count, ops, 0, r.id)) {
    r.failed = true;
    return r;
  }
  r.ok = IdUsable(wnd, code, r.id, owner, name ? name : NameOf(code), site);
  return r;
}

}  // namespace

int32_t ExPictureOperand(plat::Hwnd wnd, const scn::ScnOperand& op, char* dst, size_t size, NameGetProc nameGet,
                         int32_t* number) {
  if (number) *number = 0;
  // With size 0 there is no room even for the terminator written next, so dst is not touched.
  if (size == 0) return 0;
  dst[0] = 0;
  if (scn::ScnOperandKind(op.desc) == scn::SCN_OP_ADDR) {
    if (!scn::ScnOperandStr(&op, dst, size)) {
      ExScnErrorBox(wnd);
      return 0;
    }
    return 1;
  }
  int32_t v = 0;
  if (!scn::ScnOperandGet(&v, &op)) {
    ExScnErrorBox(wnd);
    return 0;
  }
  // Reached only after a good read; a file name or a failed read leaves the 0 stored at the top.
  if (number) *number = v;
  base::StrCopyN(dst, nameGet(wnd, v), size);
  return 1;
}

// Type and slot are tested before the table is indexed, because the ID can be any number the
// scenario holds. An ID outside the table counts as not blank, so ExSprtRelease goes on to its box
// instead of the blank log.
int32_t ExSprtIsBlank(uint32_t id) {
  if (engine::ResIdType(id) != engine::RES_SPRT || engine::ResIdSlot(id) >= engine::kSprtTableSize) return 0;
  return engine::SprtTable[engine::ResIdSlot(id)].manageID == 0 ? 1 : 0;
}

// The operand count picks the target: two keep the sprite's present place and position code, three
// work out x, y from a given code and the sprite's size, four or more take x, y directly with code
// -1. The result is 1 only when an entry was stored.
int32_t ExMultiDMEntryAdd(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops, int32_t* regs, int32_t owner,
                          const char* name) {
  const Args args{wnd, count, ops};
  uint32_t id = 0;
  int32_t show = 0, pos = -1, x = 0, y = 0;
  if (!Id(wnd, count, ops, 0, id) || !args.Int(1, show)) return 0;
  if (count == 3 && !args.Int(2, pos)) return 0;
  if (count >= 4 && (!args.Int(2, x) || !args.Int(3, y))) return 0;
  // Set ahead of the checks, so each later early return leaves 0 as the result.
  Put(regs, 0);
  bool valid = false;
  if (id == 0) {
    ExNullIdLog(name);
  } else if (owner == 0) {
    // The Sys form: a sprite that is not live is dropped without a box.
    valid = Live(id);
  } else if (ExSprtCheck(id, owner)) {
    valid = true;
  } else {
    ExIdErrorBox(wnd, name, id, kSiteMultiID);
  }
  // Room is tested before valid is looked at, so a full batch shows its box even for a refused ID.
  // Sixteen entries fit; the seventeenth is turned away.
  if (Batch.count >= static_cast<int32_t>(kMultiDMMax)) {
    ExScnErrorTextBox(wnd, kSiteMultiFull, TextBufferFull());
    return 1;
  }
  if (!valid) return 1;
  int32_t bx = 0, by = 0, bw = 0, bh = 0;
  // Explicit x, y need no bounds, so the call is skipped for four operands or more.
  if (count < 4 && !engine::SprtBoundsGet(id, &bx, &by, &bw, &bh)) return 1;
  if (count == 2) {
    x = bx;
    y = by;
    pos = engine::SprtSlotGet(id)->posCode;
  } else if (count == 3 && !engine::PosCodeCalc(&x, &y, pos, bw, bh)) {
    return 1;  // a code with a digit out of range gives no target
  }
  // count moves on only here, after the last check, so a refused entry leaves no gap in the batch.
  engine::MultiDMEntry& e = Batch.entries[static_cast<size_t>(Batch.count++)];
  e = engine::MultiDMEntry{};
  e.sprtID = id;
  e.show = show;
  e.x = x;
  e.y = y;
  e.posCode = pos;
  Put(regs, 1);
  return 1;
}

int32_t ExSprtCreate(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return Create(wnd, count, ops, regs, false);
}

int32_t ExSprtCreateXY(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return Create(wnd, count, ops, regs, true);
}

// Operands: x, y, bitmap ID, u, v, w, h, maskFlag, layer, index and optionally r, g, b. The source
// rectangle is checked in whole-picture coordinates, then shifted to the stored pixels.
int32_t ExSprtSetupUniBitmap(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t v[10] = {};
  for (int32_t n = 0; n < 10; ++n)
    if (!args.Int(n, v[n])) return 0;
  const int32_t x = v[0], y = v[1], u = v[3], vv = v[4], maskFlag = v[7], layer = v[8], index = v[9];
  int32_t w = v[5], h = v[6];
  const engine::ResID bitmapID = static_cast<uint32_t>(v[2]);
  Put(regs, 0);
  const engine::BitmapSlot* b = engine::BitmapSlotGet(bitmapID);
  // A slot may be found without an image, and img below needs one.
  if (!b || !b->image) {
    ExIdErrorBox(wnd, NameOf(code), bitmapID, kSiteUniBitmap);
    return 1;
  }
  // u, v, w, h are in the coordinates of the whole picture; the stored
  // pixels cover origin .. origin + size. Sums in 64 bits: no scenario value
  // wraps a coordinate.
  const gfx::Bitmap& img = *b->image;
  const int64_t ox = img.originX, oy = img.originY;
  // -1 means up to the edge: origin 100, width 640 and u 300 give w = 440. A u beyond the edge
  // gives a negative w, which the check below refuses; the clamp keeps the cast from wrapping.
  if (w == -1) w = static_cast<int32_t>(std::clamp<int64_t>(ox + img.width - u, INT32_MIN, INT32_MAX));
  if (h == -1) h = static_cast<int32_t>(std::clamp<int64_t>(oy + img.height - vv, INT32_MIN, INT32_MAX));
  // With origin 100 and width 640, u must be at least 100 and u + w at most 740. A width or height
  // of 0 passes.
  if (w < 0 || h < 0 || u < ox || vv < oy || int64_t{u} + w > ox + img.width || int64_t{vv} + h > oy + img.height) {
    ExScnErrorTextBox(wnd, kSiteUniRect, TextRectRange());
    return 1;
  }
  // The engine's source window counts from the first stored pixel.
  const int32_t su = static_cast<int32_t>(u - ox), sv = static_cast<int32_t>(vv - oy);
  int32_t mu = -1, mv = -1;
  // Exactly 1 asks for the mask here, whereas Create takes any non-zero flag. The mask is read
  // from the same place as the picture.
  if (maskFlag == 1) {
    if (!b->mask) {
      ExScnErrorTextBox(wnd, kSiteUniMask, TextNoMask());
      return 1;
    }
    mu = su;
    mv = sv;
  }
  if (!ModeAndLayerValid(index, layer)) {
    ExScnErrorTextBox(wnd, kSiteUniRange, ExTextOutOfRange());
    return 1;
  }
  uint32_t key = kDefaultKeyColour;
  // Ten operands keep the default key. Eleven or twelve show the box and go on with that key, and
  // thirteen or more read the colour.
  if (count >= 13) {
    if (!KeyColour(wnd, count, ops, 10, key)) return 0;
  } else if (count != 10) {
    ExScnErrorTextBox(wnd, kSiteUniCount, ExTextParamCount());
  }
  const uint32_t attr = ExDrawModeTable[static_cast<size_t>(index)] | gfx::SPRT_ATTR_HIDDEN | key;
  const engine::ResID id = engine::SprtCreateInLayer(wnd, MANAGE_SCENARIO, OWNER_SPRT, nullptr, bitmapID, layer, attr,
                                                     x, y, w, h, su, sv, mu, mv);
  Put(regs, static_cast<int32_t>(id));
  return 1;
}

// Zero and an already freed slot are only logged, so a scenario can release an ID twice without a
// box as long as the slot has not been reused. Other IDs that are not live OWNER_SPRT sprites show
// the box.
int32_t ExSprtRelease(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  uint32_t id = 0;
  int32_t time = 0;
  if (!Id(wnd, count, ops, 0, id) || !args.Int(1, time)) return 0;
  Put(regs, 0);
  if (id == 0) {
    ExNullIdLog(NameOf(code));
  } else if (ExSprtIsBlank(id)) {
    ExBlankIdLog(NameOf(code));
  } else if (!ExSprtCheck(id, OWNER_SPRT)) {
    ExIdErrorBox(wnd, NameOf(code), id, kSiteRelease);
  } else {
    Put(regs, engine::SprtDelete(wnd, id, MANAGE_SCENARIO, time));
  }
  return 1;
}

// One operand asks for the sprite's bitmap ID as the result. Five ask for its bounds, written to
// operands 1 to 4, and the result then tells whether they were found.
int32_t ExSprtInfoGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  if ((count != 1 && count != 5) || !ops) return 0;
  const IdRead r =
      ReadId(wnd, code, count, ops, 0, kSiteInfo, IsSys(code) ? "SysSprtInfoGet" : "SprtInfoGet(SprtBitmapGet)");
  if (r.failed) return 0;
  Put(regs, 0);
  // A zero ID leaves the four variables as they were, while a refused non-zero ID sets them to 0
  // below.
  if (r.id == 0) return 1;
  if (count == 1) {
    if (r.ok) Put(regs, static_cast<int32_t>(engine::SprtSlotGet(r.id)->bitmapID));
    return 1;
  }
  int32_t b[4] = {};
  const int32_t got = r.ok ? engine::SprtBoundsGet(r.id, &b[0], &b[1], &b[2], &b[3]) : 0;
  if (!got) std::fill(std::begin(b), std::end(b), 0);
  for (int32_t n = 0; n < 4; ++n) {
    // An operand that is no variable has nowhere to store a value, so it is passed over and the
    // rest are still written.
    if (!scn::ScnOperandIsVar(ops[n + 1].desc)) continue;
    if (!scn::ScnOperandSet(wnd, &ops[n + 1], b[n])) {
      ExScnErrorBox(wnd);
      return 0;
    }
  }
  Put(regs, got ? 1 : 0);
  return 1;
}

int32_t ExSprtDisp(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t show = 0, time = 0;
  const IdRead r = ReadId(wnd, code, count, ops, OWNER_SPRT, kSiteDisp);
  if (r.failed || !args.Int(1, show) || !args.Int(2, time)) return 0;
  Put(regs, r.ok ? engine::SprtVisibleSet(r.id, show, time) : 0);
  return 1;
}

// Three operands are ID, position code, time; four are ID, x, y, time. a holds either the code or
// x.
int32_t ExSprtMove(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t a = 0, b = 0, time = 0;
  const IdRead r = ReadId(wnd, code, count, ops, OWNER_SPRT, kSiteMove);
  if (r.failed || !args.Int(1, a)) return 0;
  if (count == 3) {
    if (!args.Int(2, time)) return 0;
  } else if (!args.Int(2, b) || !args.Int(3, time)) {
    return 0;
  }
  // Waits until the operands are read, so an unreadable one ends the run even when the ID was
  // refused.
  if (!r.ok) {
    Put(regs, 0);
    return 1;
  }
  if (count == 3)
    engine::SprtMovePos(r.id, time, a, 1);
  else
    engine::SprtPosMove(r.id, time, a, b, 1);
  // 1 says that the move was ordered; what the engine calls return is not looked at.
  Put(regs, 1);
  return 1;
}

int32_t ExSprtAttChange(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  uint32_t id = 0;
  int32_t redraw = 0, index = 0;
  if (!Id(wnd, count, ops, 0, id) || !args.Int(1, redraw) || !args.Int(2, index)) return 0;
  Put(regs, 0);
  // Tested before the ID, so when both are wrong only the range box appears.
  if (index < 0 || index >= static_cast<int32_t>(ExDrawModeTable.size())) {
    ExScnErrorTextBox(wnd, kSiteAttRange, ExTextOutOfRange());
    return 1;
  }
  if (!IdUsable(wnd, code, id, OWNER_SPRT, NameOf(code), kSiteAtt)) return 1;
  engine::SprtSlot* s = engine::SprtSlotGet(id);
  // The table word goes in without a key colour, unlike at creation. Only a redraw value of
  // exactly 1 is passed on as 1.
  gfx::SprtSetAttrFlags(redraw == 1 ? 1 : 0, &s->node, ExDrawModeTable[static_cast<size_t>(index)], engine::ObjStage(),
                        engine::ObjList());
  Put(regs, 1);
  return 1;
}

// The operands come as out, in, but SprtCrossFade takes in first. Either ID may be 0, which skips
// its check and is not logged.
int32_t ExSprtOLDisp(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  uint32_t out = 0, in = 0;
  int32_t time = 0;
  if (!Id(wnd, count, ops, 0, out) || !Id(wnd, count, ops, 1, in) || !args.Int(2, time)) return 0;
  Put(regs, 0);
  const char* name = IsSys(code) ? "SysSprtOLDisp" : "Sprt(Body)OLDisp";
  if (!IsSys(code)) {
    // Owner kind 0 lets sprites of both owners through, so a body can fade into a plain sprite.
    if (out != 0 && !ExSprtCheck(out, 0)) {
      ExIdErrorBox(wnd, name, out, kSiteOLOut);
      return 1;
    }
    if (in != 0 && !ExSprtCheck(in, 0)) {
      ExIdErrorBox(wnd, name, in, kSiteOLIn);
      return 1;
    }
  } else if ((out != 0 && !Live(out)) || (in != 0 && !Live(in))) {
    return 1;
  }
  engine::SprtCrossFade(in, out, time);
  // The result is the out ID, so it is also 0 after a fade that had no out sprite.
  Put(regs, static_cast<int32_t>(out));
  return 1;
}

int32_t ExSprtMultiDMEntry(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // Owner 0 selects the any-live-sprite test for the Sys code.
  return ExMultiDMEntryAdd(wnd, count, ops, regs, IsSys(code) ? 0 : OWNER_SPRT, NameOf(code));
}

int32_t ExSprtMultiDMExec(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t time = 0;
  if (!args.Int(0, time)) return 0;
  // Copied before the batch is cleared, because it is also the result.
  const int32_t n = MultiDMBuffer.count;
  if (n == 0) {
    ExScnLog("MultiDM Buffer is empty.");
    Put(regs, 0);
    return 1;
  }
  engine::SprtMultiDM(n, Batch.entries.data(), time, 1);
  MultiDMBufferClear();
  Put(regs, n);
  return 1;
}

int32_t ExSprtReleaseAll(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t kind = 0, time = 0;
  if (!args.Int(0, kind) || !args.Int(1, time)) return 0;
  // Kind 1 passes owner 0 to release the scenario's sprites whatever their owner, so the body
  // layout is cleared along with them. Any other kind releases OWNER_SPRT sprites and leaves the
  // layout alone.
  if (kind == 1) {
    engine::SprtReleaseOwner(wnd, MANAGE_SCENARIO, 0, time);
    BodyLayoutClear();
  } else {
    engine::SprtReleaseOwner(wnd, MANAGE_SCENARIO, OWNER_SPRT, time);
  }
  Put(regs, 0);
  return 1;
}

namespace {

int32_t PresetSet(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops, int32_t* regs,
                  std::array<std::atomic<int32_t>, 2>& preset, int32_t site) {
  const Args args{wnd, count, ops};
  int32_t which = 0, value = 0;
  if (!args.Int(0, which) || !args.Int(1, value)) return 0;
  if (which != 7 && which != 8) {
    ExScnErrorTextBox(wnd, site, ExTextOutOfRange());
    return 1;
  }
  // Presets 7 and 8 sit at indexes 0 and 1. exchange stores the new value and returns the old one
  // in a single step, so the scenario can keep it and put it back later.
  Put(regs, preset[static_cast<size_t>(which - 7)].exchange(value));
  return 1;
}

// which is 1 for the left stand point and 0 for the right; the result is what SprtStandPosSet
// returns.
int32_t StandSet(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops, int32_t* regs, int32_t which) {
  const Args args{wnd, count, ops};
  int32_t x = 0;
  if (!args.Int(0, x)) return 0;
  Put(regs, engine::SprtStandPosSet(which, x));
  return 1;
}

}  // namespace

int32_t ExSprtPosXSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return PresetSet(wnd, count, ops, regs, engine::PosPresetX, kSitePosX);
}

int32_t ExSprtPosYSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return PresetSet(wnd, count, ops, regs, engine::PosPresetY, kSitePosY);
}

int32_t ExSprtPosLeftSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return StandSet(wnd, count, ops, regs, 1);
}

int32_t ExSprtPosRightSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return StandSet(wnd, count, ops, regs, 0);
}

int32_t ExSprtMoveUV(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t u = 0, v = 0, time = 0;
  const IdRead r = ReadId(wnd, code, count, ops, OWNER_SPRT, kSiteMoveUV);
  if (r.failed || !args.Int(1, u) || !args.Int(2, v) || !args.Int(3, time)) return 0;
  if (r.ok) engine::SprtSourceMove(r.id, time, u, v, 1);
  // The result is 0 whether or not a move was ordered, unlike ExSprtMove, which reports 1.
  Put(regs, 0);
  return 1;
}

int32_t ExSprtMoveXYUV(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t v[5] = {};
  const IdRead r = ReadId(wnd, code, count, ops, OWNER_SPRT, kSiteMoveXYUV);
  if (r.failed) return 0;
  for (int32_t n = 0; n < 5; ++n)
    if (!args.Int(n + 1, v[n])) return 0;
  // The operands after the ID are x, y, u, v, time, but the engine takes the time right after the
  // ID, hence v[4] first.
  if (r.ok) engine::SprtPosSourceMove(r.id, v[4], v[0], v[1], v[2], v[3], 1);
  Put(regs, 0);
  return 1;
}

int32_t ExSprtIsDisp(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const IdRead r = ReadId(wnd, code, count, ops, OWNER_SPRT, kSiteIsDisp);
  if (r.failed) return 0;
  // 0 covers both a hidden sprite and a refused ID.
  Put(regs, r.ok && engine::SprtVisibleGet(r.id) ? 1 : 0);
  return 1;
}

int32_t ExSprtDraw(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const IdRead r = ReadId(wnd, code, count, ops, OWNER_SPRT, kSiteDraw);
  if (r.failed) return 0;
  // A hidden sprite is not redrawn, and the result 0 tells the scenario so.
  const bool shown = r.ok && engine::SprtVisibleGet(r.id);
  if (shown) engine::SprtRedraw(r.id);
  Put(regs, shown ? 1 : 0);
  return 1;
}

int32_t ExSprtAlphaSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  uint32_t id = 0;
  int32_t alpha = 0;
  if (!Id(wnd, count, ops, 0, id) || !args.Int(1, alpha)) return 0;
  if (alpha < 0 || alpha > 255) {
    ExScnErrorTextBox(wnd, kSiteAlphaRange, ExTextOutOfRange());
    // Not limited to the nearer end: -5 and 300 both go on as 255, and the sprite is still
    // changed.
    alpha = 255;
  }
  Put(regs, 0);
  if (IdUsable(wnd, code, id, OWNER_SPRT, NameOf(code), kSiteAlpha))
    Put(regs, engine::SprtAlphaChange(id, alpha, nullptr));
  return 1;
}

int32_t ExSprtBlendModeSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  uint32_t id = 0;
  int32_t mode = 0;
  if (!Id(wnd, count, ops, 0, id) || !args.Int(1, mode)) return 0;
  if (mode < 0 || mode > kBlendModeMax) {
    ExScnErrorTextBox(wnd, kSiteBlendRange, ExTextOutOfRange());
    // The call goes on with mode 0 after the box, so 18 acts like 0 and not like 17.
    mode = 0;
  }
  Put(regs, 0);
  if (IdUsable(wnd, code, id, OWNER_SPRT, NameOf(code), kSiteBlend))
    Put(regs, engine::SprtBlendChange(id, mode, nullptr));
  return 1;
}

}  // namespace exec
