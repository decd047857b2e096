/*
 * Handles scenario bodies: sprites owned by OWNER_BODY that are made through the picture's mask,
 * so they can fade. They are reached as the one current body, by sprite ID, or through the slots
 * of a layout. The shared state is Body; its layout mode is 0 for none, 1 for a single body, 2 for
 * the pair at codes 52 and 54, and 3 for three ranked bodies. The layout handlers issue body
 * commands through the VM's dispatch and read new IDs back from register 0. They check all
 * operands first, then freeze the screen, change the slots, store the mode and run the transition.
 */
#include "exec/bodycmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/sjis.h"
#include "engine/restable.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "exec/args.h"
#include "exec/command.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/report.h"
#include "exec/resname.h"
#include "exec/sprtcheck.h"
#include "exec/sprtcmd.h"

namespace exec {

namespace {

// Box sites, one per check.
constexpr int32_t kSiteSetName = 10032, kSiteRelease = 10137, kSiteDisp = 10213, kSiteMove = 10263;
constexpr int32_t kSiteOLChange = 10353;
constexpr int32_t kSiteLayoutName = 10546, kSiteLayoutCode = 10599, kSiteLayoutPair = 10608;

const char* TextBadParam() { return base::SjisLiteral("パラメータが不正です。").c_str(); }

// Gives an empty string for a command the table does not list, so callers can pass the result on
// without a null test.
const char* NameOf(ExCommand c) {
  const ExCommandEntry* e = ExCommandFind(static_cast<int32_t>(c));
  return e ? e->name : "";
}

// Two empty names are equal. The layouts rely on this to leave an empty slot alone when it is
// asked to stay empty.
bool SameName(const std::string& a, const std::string& b) { return base::SjisStrICmp(a.c_str(), b.c_str()) == 0; }

// The box of a body name too long to keep.
void NameTooLong(plat::Hwnd wnd, int32_t site, const char* name) {
  std::string text = base::SjisLiteral("※格納するファイル名が長すぎます。");
  text += "\n\n[";
  text += name;
  text += "]\n\n";
  ExScnErrorTextBox(wnd, site, text.c_str());
}

// A hidden body sprite in layer 6 at a position code, drawn through the
// picture's mask (an opaque one when the file has none) so it can fade.
engine::ResID BodyMake(plat::Hwnd wnd, const char* name, int32_t posCode) {
  return engine::SprtSetupPos(wnd, MANAGE_SCENARIO, OWNER_BODY, name, 0, kBodyLayer, gfx::SPRT_ATTR_HIDDEN, posCode, -1,
                              -1, 0, 0, 0, 0);
}

// The ID rule of BodyRelease, BodyDisp and BodyMove: 0 logs, a released
// sprite ID logs for BodyRelease, anything but a live body shows the box.
// The operands of BodyDisp and BodyMove: [id] (absent: the current body),
// then a and time. 1 when the id was given, 0 for the current body, -1 when
// an operand is not a number.
int32_t BodyIdArg(const Args& args, int32_t count, uint32_t& id, int32_t& a, int32_t& time) {
  // The operand count alone decides the form. With three operands (17, 1, 500) the id is 17, a is
  // 1 and time is 500; with two (1, 500) n is 0, so a and time are read one place earlier and the
  // id stays the current body's, which may be 0.
  id = Body.BodyCurrent;
  const int32_t n = count >= 3 ? 1 : 0;
  if (n == 1) {
    int32_t v = 0;
    if (!args.Int(0, v)) return -1;
    id = static_cast<uint32_t>(v);
  }
  if (!args.Int(n, a) || !args.Int(n + 1, time)) return -1;
  return n;
}

// The handlers put 0 in regs[0] before calling this, so a refusal here leaves that 0 as their
// result.
bool BodyIdUsable(plat::Hwnd wnd, ExCommand c, uint32_t id, int32_t site) {
  if (id == 0) {
    ExNullIdLog(NameOf(c));
    return false;
  }
  if (ExSprtCheck(id, OWNER_BODY)) return true;
  // Only BodyRelease gets the mild answer, so releasing the same body twice costs a log line.
  // BodyDisp and BodyMove on such an ID fall through to the box.
  if (c == ExCommand::BodyRelease && ExSprtIsBlank(id)) {
    ExBlankIdLog(NameOf(c));
    return false;
  }
  ExIdErrorBox(wnd, NameOf(c), id, site);
  return false;
}

// ---- the layout's own commands, through the VM's dispatch ---------------------

scn::ScnOperand Word(int32_t v) { return scn::ScnOperand{static_cast<uint8_t>(scn::SCN_OP_IMM | 7), v, 0}; }

// Runs the command at once, with the scenario's own registers as its result place; SlotCreate
// depends on that, and RegKeep undoes it. The array holds four operands, so a longer list must not
// be passed. An empty list goes on as a null pointer.
int32_t Issue(plat::Hwnd wnd, ExCommand c, std::initializer_list<scn::ScnOperand> list = {}) {
  scn::ScnOperand ops[4] = {};
  int32_t n = 0;
  for (const scn::ScnOperand& op : list) ops[n++] = op;
  return ExIssueInternal(wnd, static_cast<int32_t>(c), n, n ? ops : nullptr, scn::ScnRegisters());
}

// A time of -1 is handed on and any other becomes 0, because the layout's visible change is made
// by the transition, not by fading each body. ID and name are cleared together, since later
// layouts decide by name whether a slot must be rebuilt. With order set, the priority and rank of
// a three-body layout go too.
void SlotRelease(plat::Hwnd wnd, size_t i, int32_t time, bool order) {
  if (Body.BodyLayoutID[i] != 0)
    Issue(wnd, ExCommand::BodyRelease, {Word(static_cast<int32_t>(Body.BodyLayoutID[i])), Word(time == -1 ? -1 : 0)});
  Body.BodyLayoutID[i] = 0;
  Body.BodyLayoutName[i].clear();
  if (order) {
    Body.BodyLayoutPriority[i] = 0;
    Body.BodyLayoutRank[i] = 0;
  }
}

void SlotsRelease(plat::Hwnd wnd, int32_t time, bool order) {
  for (size_t i = 0; i < 3; ++i) SlotRelease(wnd, i, time, order);
}

// BodyCreate at a code, hidden; the new body's ID or 0.
uint32_t SlotCreate(plat::Hwnd wnd, const std::string& name, int32_t posCode) {
  // Cleared first, so a create that fails without writing a result cannot pass off an old register
  // value as the new ID.
  int32_t* regs = scn::ScnRegisters();
  if (regs) regs[0] = 0;
  scn::ScnOperand nameOp{static_cast<uint8_t>(scn::SCN_OP_ADDR | scn::SCN_SIZE_RAWPTR), 0,
                         reinterpret_cast<intptr_t>(name.c_str())};
  // The operand carries a raw pointer into name, which must stay alive until Issue returns. The
  // time of -1 keeps the new body hidden; SlotShow brings it up afterwards.
  Issue(wnd, ExCommand::BodyCreate, {nameOp, Word(posCode), Word(-1)});
  const uint32_t id = regs ? static_cast<uint32_t>(regs[0]) : 0;
  return ExSprtCheck(id, OWNER_BODY) ? id : 0;
}

void SlotShow(plat::Hwnd wnd, uint32_t id, int32_t time) {
  Issue(wnd, ExCommand::BodyDisp, {Word(static_cast<int32_t>(id)), Word(1), Word(time == -1 ? -1 : 0)});
}

// Freezes the screen for a layout unless it is frozen already or the time
// defers everything; true when this command froze it.
bool LayoutFreeze(plat::Hwnd wnd, int32_t time) {
  // The result tells LayoutTransition who owns the freeze. If the screen was already frozen, the
  // layout only changes the slots and leaves the frozen screen as it found it.
  if (engine::ScreenFrozen.load() != 0 || time == -1) return false;
  Issue(wnd, ExCommand::ScreenHold);
  return true;
}

void LayoutTransition(plat::Hwnd wnd, bool froze, int32_t time) {
  if (froze && time != -1) Issue(wnd, ExCommand::Transition, {Word(Body.BodyLayoutParam), Word(time)});
}

// Register 0 as the scenario left it: the layout commands write no result,
// whatever the commands they issue put there.
class RegKeep {
 public:
  // The old value is put back by the destructor, so each early return of a layout handler restores
  // it as well. Null registers are allowed.
  explicit RegKeep(int32_t* regs) : regs_(regs), value_(regs ? regs[0] : 0) {}
  ~RegKeep() {
    if (regs_) regs_[0] = value_;
  }
  RegKeep(const RegKeep&) = delete;
  RegKeep& operator=(const RegKeep&) = delete;

 private:
  int32_t* regs_;
  int32_t value_;
};

// A layout's body operand: a name, or a number (-1 = none).
bool LayoutBody(plat::Hwnd wnd, const scn::ScnOperand& op, std::string& out, bool& minusOne) {
  char name[kNameBufferSize];
  int32_t number = 0;
  minusOne = false;
  if (!ExPictureOperand(wnd, op, name, sizeof name, ExBodyNameGet, &number)) return false;
  // The number counts only when the operand is not an address, so a name given as text is never
  // taken for -1. The callers read minusOne differently: BodyLayout3 keeps the slot's body,
  // BodyOLChange makes no new one, and BodyLayout2 sees just an empty name.
  if (scn::ScnOperandKind(op.desc) != scn::SCN_OP_ADDR && number == -1) {
    minusOne = true;
    name[0] = 0;
  }
  out = name;
  return true;
}

}  // namespace

// Forgets the bodies without releasing a sprite, so the caller must release them itself, as
// ExBodyReleaseAll does. BodyLayoutParam and BodyCurrentPos keep their values.
void BodyLayoutClear() {
  Body.BodyCurrent = 0;
  Body.BodyCurrentName.clear();
  Body.BodyLayoutMode = 0;
  Body.BodyLayoutID.fill(0);
  for (std::string& n : Body.BodyLayoutName) n.clear();
  Body.BodyLayoutPriority.fill(0);
  Body.BodyLayoutRank.fill(0);
}

int32_t ExBodySet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  const bool isSet = code == static_cast<int32_t>(ExCommand::BodySet);
  char name[kNameBufferSize];
  int32_t pos = 0, time = 0;
  // All operands are read before anything changes, so a return of 0 leaves the current body as it
  // was.
  if (!ExPictureOperand(wnd, ops[0], name, sizeof name, ExBodyNameGet, nullptr) || !args.Int(1, pos) ||
      !args.Int(2, time))
    return 0;
  if (isSet) {
    // The old body goes before the new name's length is checked, so a name that is too long leaves
    // no current body. A negative time deletes at once, as SprtDelete then gets 0.
    if (Body.BodyCurrent != 0) engine::SprtDelete(wnd, Body.BodyCurrent, MANAGE_SCENARIO, std::max(time, 0));
    Body.BodyCurrent = 0;
    Body.BodyCurrentName.clear();
    if (std::strlen(name) >= kBodyNameSize) {
      NameTooLong(wnd, kSiteSetName, name);
      return 1;
    }
  }
  const engine::ResID id = BodyMake(wnd, name, pos);
  // A negative time leaves the new body hidden until BodyDisp shows it; 0 or more shows it over
  // that time.
  if (id && time >= 0) engine::SprtVisibleSet(id, 1, time);
  if (isSet) {
    Body.BodyCurrent = id;
    Body.BodyCurrentPos = pos;
    Body.BodyCurrentName = name;
    Put(regs, -1);
  } else {
    Put(regs, static_cast<int32_t>(id));
  }
  return 1;
}

int32_t ExBodyCreate(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // The code passed through selects the other branch of ExBodySet: the new ID goes to regs[0] and
  // the current body is not touched.
  return ExBodySet(wnd, code, count, ops, regs);
}

int32_t ExBodyRelease(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t v = 0, time = 0;
  uint32_t id = 0;
  if (count >= 2) {
    if (!args.Int(0, v) || !args.Int(1, time)) return 0;
    id = static_cast<uint32_t>(v);
  } else {
    if (!args.Int(0, time)) return 0;
    id = Body.BodyCurrent;
    // Forgotten before the ID is checked, so the current body is gone from the state whatever the
    // release itself returns.
    Body.BodyCurrent = 0;
    Body.BodyCurrentName.clear();
  }
  Put(regs, 0);
  if (BodyIdUsable(wnd, ExCommand::BodyRelease, id, kSiteRelease))
    Put(regs, engine::SprtDelete(wnd, id, MANAGE_SCENARIO, time));
  return 1;
}

int32_t ExBodyDisp(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t show = 0, time = 0;
  uint32_t id = 0;
  if (BodyIdArg(args, count, id, show, time) < 0) return 0;
  Put(regs, 0);
  if (BodyIdUsable(wnd, ExCommand::BodyDisp, id, kSiteDisp)) Put(regs, engine::SprtVisibleSet(id, show, time));
  return 1;
}

int32_t ExBodyMove(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t pos = 0, time = 0;
  uint32_t id = 0;
  const int32_t given = BodyIdArg(args, count, id, pos, time);
  if (given < 0) return 0;
  Put(regs, 0);
  if (!BodyIdUsable(wnd, ExCommand::BodyMove, id, kSiteMove)) return 1;
  engine::SprtMovePos(id, time, pos, 1);
  // BodyCurrentPos follows only a move made without an ID. A move by ID leaves it alone, even when
  // that ID is the current body's.
  if (given == 0) Body.BodyCurrentPos = pos;
  Put(regs, 1);
  return 1;
}

int32_t ExBodyReleaseAll(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t time = 0;
  if (!args.Int(0, time)) return 0;
  engine::SprtReleaseOwner(wnd, MANAGE_SCENARIO, OWNER_BODY, time);
  // Must go with the release: a layout that still held the old names would find its bodies already
  // shown and return without making them.
  BodyLayoutClear();
  Put(regs, 0);
  return 1;
}

int32_t ExBodyOLChange(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t oldV = 0, pos = 0, time = 0;
  std::string name;
  bool none = false;
  if (!args.Int(0, oldV) || !LayoutBody(wnd, ops[1], name, none) || !args.Int(2, pos) || !args.Int(3, time)) return 0;
  // The new body is made hidden; the cross-fade below is what brings it in.
  const engine::ResID fresh = none ? 0 : BodyMake(wnd, name.c_str(), pos);
  // Both -1 and 0 mean there is no old body.
  uint32_t old = oldV == -1 ? 0 : static_cast<uint32_t>(oldV);
  if (old != 0 && !ExSprtCheck(old, OWNER_BODY)) {
    // A dead old ID is reported only in debug mode with ID warnings on. In either case it is
    // dropped, and the new body fades in alone.
    const uint32_t flags = engine::SysFlags.load();
    if ((flags & engine::SYSF_DEBUG) && !(flags & engine::SYSF_NOIDWARN))
      ExIdErrorBox(wnd, NameOf(ExCommand::BodyOLChange), old, kSiteOLChange);
    old = 0;
  }
  if (fresh || old) engine::SprtCrossFade(fresh, old, time);
  // Deleted only after the cross-fade has been given its ID, which has to be live at that point.
  if (old) engine::SprtDelete(wnd, old, MANAGE_SCENARIO, 0);
  // When the old ID came from a variable, that variable takes the new ID, so a scenario can repeat
  // the command with it: holding 17, it holds 23 once body 23 has replaced 17. It gets 0 when no
  // new body was made. If the write fails the bodies have already changed.
  if (scn::ScnOperandIsVar(ops[0].desc) && !scn::ScnOperandSet(wnd, &ops[0], static_cast<int32_t>(fresh))) {
    ExScnErrorBox(wnd);
    return 0;
  }
  Put(regs, static_cast<int32_t>(fresh));
  return 1;
}

int32_t ExBodyMultiDMEntry(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return ExMultiDMEntryAdd(wnd, count, ops, regs, OWNER_BODY, NameOf(ExCommand::BodyMultiDMEntry));
}

int32_t ExBodyLayoutParamSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t v = 0;
  if (!args.Int(0, v)) return 0;
  // Hands back the previous value, so a scenario can restore it later. LayoutTransition passes the
  // parameter on as the first operand of Transition.
  Put(regs, Body.BodyLayoutParam);
  Body.BodyLayoutParam = v;
  return 1;
}

int32_t ExBodyLayout2(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t time = 0;
  if (!args.Int(0, time)) return 0;
  // The first operand is the time and the rest come in twos: a count of 1 gives no pair, 3 gives
  // one, 5 gives two. An odd one left over is ignored, and anything beyond two pairs too.
  const int32_t pairs = std::clamp((count - 1) / 2, 0, 2);
  int32_t codes[2] = {-1, -1};
  std::string names[2];
  for (int32_t k = 0; k < pairs; ++k) {
    bool minusOne = false;
    if (!args.Int(1 + 2 * k, codes[k]) || !LayoutBody(wnd, ops[2 + 2 * k], names[k], minusOne)) return 0;
    if (names[k].size() >= kBodyNameSize) {
      NameTooLong(wnd, kSiteLayoutName, names[k].c_str());
      return 1;
    }
  }
  RegKeep keep(regs);
  const int32_t mode = Body.BodyLayoutMode;
  int32_t next = 0;
  if (pairs == 0) {
    // No pair means clear the layout; with nothing laid out there is nothing to freeze or change.
    if (mode == 0) return 1;
  } else if (pairs == 1) {
    switch (codes[0]) {
      case 52:
        // A body already standing where it is asked for ends the command here, before the screen
        // is frozen, so no transition runs.
        if (mode == 2 && SameName(names[0], Body.BodyLayoutName[0])) return 1;
        next = 2;
        break;
      case 53:
        if (mode == 1 && SameName(names[0], Body.BodyLayoutName[0])) return 1;
        next = 1;
        break;
      case 54:
        if (mode == 2 && SameName(names[0], Body.BodyLayoutName[1])) return 1;
        next = 2;
        break;
      default:
        ExScnErrorTextBox(wnd, kSiteLayoutCode, TextBadParam());
        return 1;
    }
  } else {
    // Puts the pair in slot order, so (54, A, 52, B) becomes (52, B, 54, A). After that anything
    // but 52 and 54 is refused, for instance 52 twice or 52 with 53.
    if (codes[0] == 54 && codes[1] == 52) {
      std::swap(codes[0], codes[1]);
      std::swap(names[0], names[1]);
    }
    if (codes[0] != 52 || codes[1] != 54) {
      ExScnErrorTextBox(wnd, kSiteLayoutPair, TextBadParam());
      return 1;
    }
    if (mode == 2 && SameName(names[0], Body.BodyLayoutName[0]) && SameName(names[1], Body.BodyLayoutName[1])) return 1;
    next = 2;
  }
  // Has to come before the first slot is touched, or the releases and creations would be seen one
  // by one.
  const bool froze = LayoutFreeze(wnd, time);
  int32_t was = mode;
  // Priorities and ranks belong to the three-body layout, so they are cleared on leaving it.
  if (was == 3) {
    SlotsRelease(wnd, time, true);
    was = 0;
  }
  if (next == 1) {
    SlotsRelease(wnd, time, false);
    uint32_t id = 0;
    if (!names[0].empty()) {
      // A single body lives in slot 0 but takes the position of the three-body layout's slot 1.
      id = SlotCreate(wnd, names[0], BodyLayoutPos[1]);
      Body.BodyLayoutID[0] = id;
      if (id) {
        SlotShow(wnd, id, time);
        Body.BodyLayoutName[0] = names[0];
      }
    }
    if (!id) next = 0;
  } else if (next == 2) {
    // Coming from a pair, the slot not named in this command keeps its body: (52, C) over A and B
    // leaves C and B.
    if (was != 2) SlotsRelease(wnd, time, false);
    for (int32_t k = 0; k < pairs; ++k) {
      const size_t slot = codes[k] == 52 ? 0 : codes[k] == 54 ? 1 : 3;
      // The slot test comes first because it guards the index into the names. An unchanged name
      // keeps its sprite.
      if (slot > 1 || SameName(names[k], Body.BodyLayoutName[slot])) continue;
      SlotRelease(wnd, slot, time, false);
      if (names[k].empty()) continue;
      const uint32_t id = SlotCreate(wnd, names[k], codes[k]);
      Body.BodyLayoutID[slot] = id;
      if (id) {
        SlotShow(wnd, id, time);
        Body.BodyLayoutName[slot] = names[k];
      }
    }
    // A name is stored only after its body was made, so a pair whose creations both failed also
    // ends as mode 0.
    if (Body.BodyLayoutName[0].empty() && Body.BodyLayoutName[1].empty()) next = 0;
  } else {
    SlotsRelease(wnd, time, false);
  }
  Body.BodyLayoutMode = next;
  LayoutTransition(wnd, froze, time);
  return 1;
}

int32_t ExBodyLayout3(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t time = 0;
  if (!args.Int(0, time)) return 0;
  const int32_t mode = Body.BodyLayoutMode;
  int32_t prio[3] = {};
  std::string names[3];
  for (size_t i = 0; i < 3; ++i) {
    bool minusOne = false;
    if (!args.Int(static_cast<int32_t>(1 + 2 * i), prio[i]) || !LayoutBody(wnd, ops[2 + 2 * i], names[i], minusOne))
      return 0;
    // A negative priority keeps the slot's own, and a name operand of -1 keeps its body, but only
    // while a three-body layout stands. From any other mode they mean 0 and empty.
    if (prio[i] < 0) prio[i] = mode == 3 ? Body.BodyLayoutPriority[i] : 0;
    if (minusOne) names[i] = mode == 3 ? Body.BodyLayoutName[i] : std::string();
    char cut[kBodyNameSize];
    // An overlong name is cut to fit here, where BodyLayout2 refuses it with a box. The cut is
    // made before the comparison, so it matches the name stored last time.
    base::StrCopyN(cut, names[i].c_str(), sizeof cut);
    names[i] = cut;
    if (names[i].empty()) prio[i] = 0;
  }
  // Drawn from low to high priority, ranked by the engine's own two-pass
  // bubble sort that also swaps equals: all equal give 2, 1, 0 (slot 0 on
  // top), but a pair of equals above a lower one is turned back in the
  // second pass ((0, 1, 1) ranks 0, 1, 2). Stored ranks come from it, so it
  // is kept as it is rather than replaced by a stable sort.
  int32_t order[3] = {0, 1, 2};
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t j = 2; j > pass; --j)
      if (prio[order[j]] <= prio[order[j - 1]]) std::swap(order[j - 1], order[j]);
  // Turns the drawing order round into a rank for each slot. Priorities (5, 1, 3) sort to the
  // order 1, 2, 0, so slot 0 gets rank 2, slot 1 rank 0 and slot 2 rank 1.
  int32_t rank[3] = {};
  for (int32_t p = 0; p < 3; ++p) rank[order[p]] = p;

  RegKeep keep(regs);
  int32_t next = 3;
  if (names[0].empty() && names[1].empty() && names[2].empty()) {
    if (mode == 0) return 1;
    next = 0;
  } else if (mode == 3) {
    // Only a three-body layout can already be this one: the same names in
    // slots of another mode stand at other codes.
    bool same = true;
    // Compares ranks, not priorities: (0, 5, 9) after (1, 2, 3) gives the same ranks and returns
    // before anything is frozen or stored. The rank of an empty slot does not matter.
    for (size_t i = 0; i < 3; ++i)
      if (!SameName(names[i], Body.BodyLayoutName[i]) || (!names[i].empty() && rank[i] != Body.BodyLayoutRank[i]))
        same = false;
    if (same) return 1;
  }
  const bool froze = LayoutFreeze(wnd, time);
  // Emptying the slots on a change of mode makes every named slot differ below, so all bodies are
  // made anew at this layout's positions. Within mode 3 only the slots whose name changed are
  // rebuilt.
  if (next != mode) SlotsRelease(wnd, time, true);
  if (next == 3) {
    gfx::SprtNode* unlinked[3] = {};
    for (size_t i = 0; i < 3; ++i) {
      if (!SameName(names[i], Body.BodyLayoutName[i])) {
        SlotRelease(wnd, i, time, true);
        if (!names[i].empty()) {
          const uint32_t id = SlotCreate(wnd, names[i], BodyLayoutPos[i]);
          Body.BodyLayoutID[i] = id;
          if (id) {
            SlotShow(wnd, id, time);
            Body.BodyLayoutPriority[i] = prio[i];
            Body.BodyLayoutRank[i] = rank[i];
            Body.BodyLayoutName[i] = names[i];
          }
        }
      } else {
        // The body stays as it is; only its place in the drawing order may change, which the
        // relinking below carries out.
        Body.BodyLayoutPriority[i] = prio[i];
        Body.BodyLayoutRank[i] = rank[i];
      }
      if (engine::SprtSlot* s = engine::SprtSlotGet(Body.BodyLayoutID[i])) {
        engine::ObjStageGuard g;
        // Kept bodies are taken out as well as new ones, since their order among each other may
        // have changed. Only nodes really removed are remembered, so only those are linked in
        // again.
        if (gfx::SprtRemove(0, engine::ObjStage(), engine::ObjList(), &s->node)) unlinked[i] = &s->node;
      }
    }
    // Rank 0 first, each just under the next layer: the highest rank ends on top.
    if (gfx::SprtLayerHead* heads = engine::ObjLayerHeads()) {
      engine::ObjStageGuard g;
      // With slot ranks (2, 0, 1) the nodes go in as slot 1, slot 2, slot 0, leaving slot 0 on
      // top. A slot whose creation failed has rank 0 but no node, and is passed over.
      for (int32_t r = 0; r < 3; ++r)
        for (size_t i = 0; i < 3; ++i)
          if (unlinked[i] && Body.BodyLayoutRank[i] == r)
            gfx::SprtInsertBefore(0, engine::ObjStage(), engine::ObjList(), &heads[kBodyLayer], unlinked[i]);
    }
  }
  Body.BodyLayoutMode = next;
  LayoutTransition(wnd, froze, time);
  return 1;
}

}  // namespace exec
