/*
 * Carries out the scenario's background commands by reading operands and passing them to the
 * engine's background, sprite and stage calls. It also owns a growable table that ties folded
 * names to system flags: ExBGFlagEntry appends a record and its text, and ExBGLoad and
 * ExBGTransition look the name up through BGFlagCheck before they change the picture. Records hold
 * both an offset into the name pool and a pointer derived from it, so replacing the pool has to be
 * followed by BGFlagFixup. The table, pool and counts are plain shared state without a lock.
 */
#include "exec/bgcmd.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/globalmem.h"
#include "base/sjis.h"
#include "engine/background.h"
#include "engine/restable.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "exec/args.h"
#include "exec/command.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/operands.h"
#include "exec/report.h"
#include "exec/resname.h"
#include "exec/sprtcheck.h"
#include "exec/sysdata.h"
#include "gfx/sprite.h"
#include "platform/memory.h"

namespace exec {

namespace {
// The words behind the read-only names; g_poolBlock is the pool's memory
// handle.
int32_t g_capacity = 0;
int32_t g_count = 0;
char* g_pool = nullptr;
uint32_t g_poolBlock = 0;
int32_t g_poolCapacity = 0;
int32_t g_poolUsed = 0;
}  // namespace

// Bound to the variables themselves, so readers elsewhere see the current values after a resize
// but cannot assign them.
const int32_t& BGFlagCapacity = g_capacity;
const int32_t& BGFlagCount = g_count;
char* const& BGFlagPool = g_pool;
const int32_t& BGFlagPoolCapacity = g_poolCapacity;
const int32_t& BGFlagPoolUsed = g_poolUsed;

namespace {

using engine::ResID;

constexpr int32_t kSiteEffect = 9444;
constexpr int32_t kSiteDC = 9495;
constexpr int32_t kSiteBitmapID = 9541;
constexpr int32_t kSiteTableSize = 9724, kSiteTableAlloc = 9733;
constexpr int32_t kSitePoolSize = 9775, kSitePoolAlloc = 9782;
constexpr int32_t kSiteEntryTable = 9845, kSiteEntryPool = 9877;
constexpr int32_t kSiteEnable = 9965;

constexpr size_t kNameSize = 512;
constexpr size_t kDefaultNameSize = 64;

void Box(plat::Hwnd wnd, int32_t site, const char* text) { ExScnErrorTextBox(wnd, site, text); }
const char* TextMemLock() { return base::ErrorText(base::LERR_MEMLOCK); }
const char* TextBadParam() { return base::SjisLiteral("パラメータが不正です。").c_str(); }

// The window's drawing target: the window itself (none without one).
plat::Hwnd WindowDC(plat::Hwnd wnd) { return wnd; }

// A background operand into name (kNameSize bytes).
bool BGOperand(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, char* name) {
  const Args args{wnd, count, ops};
  // Cleared first, so name is a valid empty string even when the operand is missing.
  name[0] = 0;
  if (n >= count || !ops) return false;
  if (scn::ScnOperandKind(ops[n].desc) == scn::SCN_OP_ADDR)
    return ExOperandStr(wnd, count, ops, n, name, kNameSize) != 0;
  int32_t v = 0;
  if (!args.Int(n, 0, v)) return false;
  if (v == -1) {
    base::StrCopyN(name, engine::BGName, kNameSize);
    return true;
  }
  base::StrCopyN(name, ExBGNameGet(wnd, v), kNameSize);
  // Reading the operand is what marks the number as seen, so this belongs once in a command. Names
  // given as text and -1 leave the seen flags alone.
  SeenFlagSet(wnd, v);
  return true;
}

// A zeroed fixed block of `bytes`, locked; 0 when it cannot be had or is
// larger than the table allows.
uint32_t BlockAlloc(size_t bytes, void** out) {
  *out = nullptr;
  if (bytes > kBGFlagBlockMax) return 0;
  plat::MemHandle h = plat::MemAlloc(plat::MEM_FIXED | plat::MEM_ZEROINIT, bytes);
  if (!h) return 0;
  *out = plat::MemLock(h);
  if (!*out) {
    // Without an address the block is useless to the caller, so its handle is released here
    // instead of leaking.
    plat::MemFree(h);
    return 0;
  }
  return h;
}

// Replaces the table by one of n records holding the used ones.
bool TableResize(int32_t n) {
  // Needs n to be at least g_count, because all used records are copied. The old block is released
  // only after the copy, so a failed allocation leaves the table as it was.
  void* p = nullptr;
  const uint32_t h = BlockAlloc(static_cast<size_t>(n) * sizeof(BGFlagRec), &p);
  if (!h) return false;
  auto* recs = static_cast<BGFlagRec*>(p);
  if (BGFlagTable.recs && g_count > 0) std::copy_n(BGFlagTable.recs, g_count, recs);
  base::GlobalFreeAll(BGFlagTable.block);
  BGFlagTable.block = h;
  BGFlagTable.recs = recs;
  g_capacity = n;
  // Runs after g_capacity is set, because the fixup loop stops at that bound.
  BGFlagFixup();
  return true;
}

// Replaces the pool by one of n bytes holding the used ones.
bool PoolResize(int32_t n) {
  // Works like TableResize: n must cover g_poolUsed, and on failure the old pool and its pointers
  // stay in use.
  void* p = nullptr;
  const uint32_t h = BlockAlloc(static_cast<size_t>(n), &p);
  if (!h) return false;
  char* pool = static_cast<char*>(p);
  if (g_pool && g_poolUsed > 0) std::memcpy(pool, g_pool, static_cast<size_t>(g_poolUsed));
  base::GlobalFreeAll(g_poolBlock);
  g_poolBlock = h;
  g_pool = pool;
  g_poolCapacity = n;
  // The records still point into the block just freed. Their offsets remain valid, so the pointers
  // are rebuilt from the new g_pool and g_poolCapacity, which must be set by now.
  BGFlagFixup();
  return true;
}

// The next multiple of step above `have` that reaches `need` (have when it
// already does); -1 beyond the 32-bit range.
int64_t Grown(int64_t have, int64_t need, int64_t step) {
  while (have < need) have += step;
  return have > INT32_MAX ? -1 : have;
}

// The system runs its own SysFlag so the save file follows; its result is
// not the command's.
void SysFlagIssue(plat::Hwnd wnd, int32_t flag) {
  scn::ScnOperand ops[2] = {{static_cast<uint8_t>(scn::SCN_OP_IMM | 7), flag, 0},
                            {static_cast<uint8_t>(scn::SCN_OP_IMM | 7), 1, 0}};
  int32_t regs[scn::SCN_REGISTERS] = {};
  ExIssueInternal(wnd, static_cast<int32_t>(ExCommand::SysFlag), 2, ops, regs);
}

// Limits a colour operand to one byte: 300 becomes 255 and -5 becomes 0, so no channel spills into
// its neighbour.
uint8_t Component(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// ---- the flag table ------------------------------------------------------------

void BGFlagTableBlock::clear() { BGFlagFree(); }

// Entries and lookups must both go through this function, or their sums and texts would not
// compare equal. "BG01" is stored as "bg01" with the sum 98 + 103 + 48 + 49 = 298, returned as 42.
uint32_t BGFlagFold(const char* name, char* out, size_t outSize) {
  uint32_t sum = 0;
  if (!out || outSize == 0) return 0;
  size_t o = 0;
  const auto put = [&](char c) {
    out[o++] = c;
    sum += static_cast<uint8_t>(c);
  };
  for (const char* p = name ? name : ""; *p && o + 1 < outSize; ++p) {
    const uint8_t c = static_cast<uint8_t>(*p);
    // The second byte of a Shift-JIS character can lie in the A-Z range. Copying the pair whole
    // keeps the lower-casing below from changing it into another character.
    if (base::SjisIsLead(c)) {
      if (p[1] && o + 2 < outSize) {
        put(*p);
        // Steps onto the second byte; the loop's own increment then moves past the pair.
        put(*++p);
      } else if (!p[1]) {
        put(*p);
      } else {
        break;  // a whole character no longer fits
      }
      continue;
    }
    put(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : *p);
  }
  out[o] = 0;
  return sum & 0xFF;
}

void BGFlagCheck(plat::Hwnd wnd, const char* name) {
  // An empty name or a missing table ends the lookup before any folding.
  if (BGFlagEnabled != 1 || !name || !name[0] || !BGFlagTable.recs) return;
  char folded[kNameSize];
  const uint32_t sum = BGFlagFold(name, folded, sizeof folded);
  for (int32_t i = 0; i < g_count && i < g_capacity; ++i) {
    const BGFlagRec& r = BGFlagTable.recs[i];
    // Comparing the sums first spares most string compares. The scan stops at the first match, so
    // a later record with the same name has no effect here.
    if (r.sum == sum && r.name && std::strcmp(r.name, folded) == 0) {
      SysFlagIssue(wnd, r.flag);
      return;
    }
  }
}

// Resets handles, pointers and counts together, so that loops bounded by g_count do not touch
// released memory. BGFlagEnabled keeps its value.
void BGFlagFree() {
  base::GlobalFreeAll(BGFlagTable.block);
  base::GlobalFreeAll(g_poolBlock);
  BGFlagTable.block = 0;
  BGFlagTable.recs = nullptr;
  g_poolBlock = 0;
  g_pool = nullptr;
  g_capacity = g_count = 0;
  g_poolCapacity = g_poolUsed = 0;
}

void BGFlagFixup() {
  if (!BGFlagTable.recs) return;
  for (int32_t i = 0; i < g_count && i < g_capacity; ++i) {
    BGFlagRec& r = BGFlagTable.recs[i];
    // An offset outside the pool, or no pool at all, gives a null name, which BGFlagCheck skips.
    r.name = g_pool && r.offset < static_cast<uint32_t>(g_poolCapacity) ? g_pool + r.offset : nullptr;
  }
}

// ---- slots ----------------------------------------------------------------------

int32_t BGNameSetDefault(plat::Hwnd wnd, int32_t posCode, const char* name, int32_t redraw) {
  return static_cast<int32_t>(engine::BGNameSet(wnd, posCode, name, redraw));
}

void BGCmdHooksInstall() { BGNameSetHook = BGNameSetDefault; }

// ---- handlers -------------------------------------------------------------------

int32_t ExBGLoad(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  // With fewer than two operands the command clears the background instead, and a single operand
  // is not read.
  if (count >= 2) {
    int32_t pos = 0;
    char name[kNameSize];
    if (!args.Int(0, 0, pos) || !BGOperand(wnd, count, ops, 1, name)) return 0;
    BGFlagCheck(wnd, name);
    PutId(regs, engine::BGNameSet(wnd, pos, name, 1));
    return 1;
  }
  Put(regs, engine::BGClear(wnd, 1));
  return 1;
}

int32_t ExBGTransition(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t pos = 0, number = 0, time = 0;
  char name[kNameSize];
  if (!args.Int(0, 0, pos) || !BGOperand(wnd, count, ops, 1, name) || !args.Int(2, 0, number)) return 0;
  // The hook may be empty; the number then counts as out of range like one the hook rejects.
  // Either way the box is shown and the transition goes on with effect 0.
  EffectCodeProc code = EffectCodeHook.load();
  int32_t effect = code ? code(number) : -1;
  if (effect == -1) {
    Box(wnd, kSiteEffect, ExTextOutOfRange());
    effect = 0;
  }
  if (!args.Int(3, 0, time)) return 0;
  char bgm[kNameSize];
  bgm[0] = 0;
  bool hasBgm = false;
  if (count >= 5) {
    if (scn::ScnOperandKind(ops[4].desc) == scn::SCN_OP_ADDR) {
      if (!ExOperandStr(wnd, count, ops, 4, bgm, kNameSize)) return 0;
      hasBgm = true;
    } else {
      int32_t v = 0;
      if (!args.Int(4, -1, v)) return 0;
      // A BGM number of -1 means no music, the same as leaving the operand out.
      if (v != -1) {
        base::StrCopyN(bgm, ExBGMNameGet(wnd, v), kNameSize);
        hasBgm = true;
      }
    }
  }
  int32_t loop = 1;
  if (!args.Int(5, 1, loop)) return 0;
  uint32_t colour = 0;
  // The colour counts only when all three components are present; with seven or eight operands it
  // stays 0.
  if (count >= 9) {
    int32_t r = 0, g = 0, b = 0;
    if (!args.Int(6, 0, r) || !args.Int(7, 0, g) || !args.Int(8, 0, b)) return 0;
    // Red is the lowest byte: 255, 128, 0 gives 0x0080FF.
    colour = Component(r) | Component(g) << 8 | static_cast<uint32_t>(Component(b)) << 16;
  }
  const plat::Hwnd dc = WindowDC(wnd);
  // Checked before BGFlagCheck, so a transition that cannot start sets no system flag.
  if (!dc) {
    Box(wnd, kSiteDC, base::ErrorText(base::LERR_RESOURCE));
    return 1;
  }
  BGFlagCheck(wnd, name);
  PutId(regs, engine::BGChange(wnd, dc, pos, name, effect, time, colour, hasBgm ? bgm : nullptr, loop));
  return 1;
}

int32_t ExBGHandleGet(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  PutId(regs, engine::BGSprite.load());
  return 1;
}

int32_t ExBGBitmapSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  if (count >= 2) {
    int32_t pos = 0, id = 0;
    if (!args.Int(0, 0, pos) || !args.Int(1, 0, id)) return 0;
    // Set before the check, so a rejected ID reports 0.
    Put(regs, 0);
    const ResID bitmap = static_cast<ResID>(id);
    // The ID must have a live slot and also be of the bitmap type.
    if (!engine::BitmapSlotGet(bitmap) || engine::ResIdType(bitmap) != engine::RES_BITMAP) {
      ExIdErrorBox(wnd, "BGBitmapSet", bitmap, kSiteBitmapID);
      return 1;
    }
    PutId(regs, engine::BGImageSet(wnd, pos, bitmap));
    engine::StageCompose();
    return 1;
  }
  // The query form: returns the bitmap ID of the background sprite, or 0 when that sprite has no
  // slot.
  const engine::SprtSlot* s = engine::SprtSlotGet(engine::BGSprite.load());
  PutId(regs, s ? s->bitmapID : 0);
  return 1;
}

int32_t ExRedraw(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  // Four operands limit the redraw to a rectangle; with fewer the whole stage is composed and regs
  // is left untouched.
  if (count >= 4) {
    int32_t v[4];
    for (int32_t i = 0; i < 4; ++i)
      if (!args.Int(i, 0, v[i])) return 0;
    const gfx::SprtRect r{v[0], v[1], v[2], v[3]};
    // An empty or reversed rectangle draws nothing.
    if (!gfx::SprtRectEmpty(r)) engine::StageCompose(r);
    Put(regs, 1);
    return 1;
  }
  engine::StageCompose();
  return 1;
}

int32_t ExBGDefaultSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t*) {
  const Args args{wnd, count, ops};
  int32_t pos = 0;
  char name[kNameSize];
  if (!args.Int(0, 0, pos) || !BGOperand(wnd, count, ops, 1, name)) return 0;
  // The default name is kept shorter than an operand may be, so it is cut to this buffer.
  char cut[kDefaultNameSize];
  base::StrCopyN(cut, name, sizeof cut);
  DefaultBGPosCode = pos;
  DefaultBGName = cut;
  return 1;
}

int32_t ExBGMove(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t*) {
  const Args args{wnd, count, ops};
  const ResID sprite = engine::BGSprite.load();
  // Without a usable background sprite the command does nothing and the operands are not read.
  if (!ExSysSprtCheck(sprite)) return 1;
  if (count < 2 || !ops) return 0;
  // Three operands are x, y and time; two are a position code and time.
  if (count >= 3) {
    int32_t x = 0, y = 0, time = 0;
    if (!args.Int(0, 0, x) || !args.Int(1, 0, y) || !args.Int(2, 0, time)) return 0;
    engine::SprtPosMove(sprite, time, x, y, 1);
    // Free coordinates correspond to no position code, so the stored one is replaced by -1.
    engine::BGPosCode = -1;
    return 1;
  }
  int32_t pos = 0, time = 0;
  if (!args.Int(0, 0, pos) || !args.Int(1, 0, time)) return 0;
  engine::SprtMovePos(sprite, time, pos, 1);
  engine::BGPosCode = pos;
  return 1;
}

int32_t ExBGFlagTableSize(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t n = 0;
  if (!args.Int(0, 0, n)) return 0;
  // Reports the number of used records before the request is handled, so a freeing call still
  // returns the old count.
  Put(regs, g_count);
  // A negative size frees both table and pool. With 12 records used, 10 is refused because it
  // would drop entries, while 20 moves them to a larger block.
  if (n < 0) {
    BGFlagFree();
  } else if (n < g_count) {
    Box(wnd, kSiteTableSize, ExTextOutOfRange());
  } else if (n > 0 && !TableResize(n)) {
    ExSysErrorBox(wnd, kSiteTableAlloc, ExSourcePath, TextMemLock());
  }
  return 1;
}

int32_t ExBGFlagPoolSize(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t n = 0;
  if (!args.Int(0, 0, n)) return 0;
  // The result is the capacity before the change.
  Put(regs, g_poolCapacity);
  if (n < 0) {
    BGFlagFree();
  } else if (n < g_poolCapacity) {
    Box(wnd, kSitePoolSize, ExTextOutOfRange());
  } else if (n > 0 && !PoolResize(n)) {
    Box(wnd, kSitePoolAlloc, TextMemLock());
  }
  return 1;
}

int32_t ExBGFlagEntry(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  char name[kNameSize];
  int32_t flag = 0;
  if (!ExOperandStr(wnd, count, ops, 0, name, sizeof name) || !args.Int(1, 0, flag)) return 0;
  // Room is made in the table first, then in the pool, and the counts move only at the end. If the
  // pool cannot grow, the table may be larger but holds no half-written record.
  if (g_capacity < g_count + 1) {
    const int64_t cap = Grown(g_capacity, int64_t{g_count} + 1, kBGFlagTableStep);
    if (cap < 0 || !TableResize(static_cast<int32_t>(cap))) {
      Box(wnd, kSiteEntryTable, TextMemLock());
      return 1;
    }
  }
  char folded[kNameSize];
  const uint32_t sum = BGFlagFold(name, folded, sizeof folded);
  // The 1 is for the NUL. With 120 bytes used, a ten-byte name needs 131, so a pool of 128 grows
  // to 256.
  const int64_t need = int64_t{g_poolUsed} + static_cast<int64_t>(std::strlen(folded)) + 1;
  if (g_poolCapacity < need) {
    const int64_t cap = Grown(g_poolCapacity, need, kBGFlagPoolStep);
    if (cap < 0 || !PoolResize(static_cast<int32_t>(cap))) {
      Box(wnd, kSiteEntryPool, TextMemLock());
      return 1;
    }
  }
  // Taken after any resize, so the pointer stored below refers to the current pool; the offset is
  // stored too for later fixups.
  const uint32_t offset = static_cast<uint32_t>(g_poolUsed);
  // The length is the difference of the two totals and therefore includes the NUL.
  std::memcpy(g_pool + offset, folded, static_cast<size_t>(need - g_poolUsed));
  BGFlagTable.recs[g_count] = BGFlagRec{sum, g_pool + offset, flag, offset};
  ++g_count;
  g_poolUsed = static_cast<int32_t>(need);
  // Returns the new count, so the first entry yields 1.
  Put(regs, g_count);
  return 1;
}

int32_t ExBGFlagCountGet(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  Put(regs, g_count);
  return 1;
}

int32_t ExBGFlagPoolGet(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  // Reports the bytes allocated, not the bytes used.
  Put(regs, g_poolCapacity);
  return 1;
}

int32_t ExBGFlagEnable(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  // Returns the previous setting; without an operand the command is a plain query.
  Put(regs, BGFlagEnabled);
  if (count < 1 || !ops) return 1;
  int32_t v = 0;
  if (!args.Int(0, 0, v)) return 0;
  if (v != 0 && v != 1) {
    Box(wnd, kSiteEnable, TextBadParam());
    // BGFlagCheck works only when the value is exactly 1, so another number is reported and then
    // taken as enabled.
    v = 1;
  }
  BGFlagEnabled = v;
  return 1;
}

}  // namespace exec
