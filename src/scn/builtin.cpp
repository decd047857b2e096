// The built-in operations and the call stack: local calls and returns, file
// calls and jumps, file returns, END and HLT.
#include <climits>
#include <cstring>

#include "scn/vm.h"

namespace scn {

using namespace vm;

namespace {

// Holds the stack block locked for a scope.
struct StackHold {
  // Null when the lock failed, so users test it before touching the stack.
  StackHeader* h;
  StackHold() : h(StackLock()) {}
  ~StackHold() {
    // Unlocks only what was really locked, which keeps the lock count balanced on early returns.
    if (h) StackUnlock();
  }
  // A copy would unlock the same block a second time.
  StackHold(const StackHold&) = delete;
  StackHold& operator=(const StackHold&) = delete;
};

// Sets the error itself, so callers just return 0 when it gives false.
bool NeedCount(int32_t count, int32_t want) {
  if (count != want) {
    SetError(SCNERR_PARAMCOUNT);
    return false;
  }
  return true;
}

// Arithmetic goes through unsigned so that overflow wraps modulo 2^32; on signed values it would
// be undefined.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
int32_t I(uint32_t v) { return static_cast<int32_t>(v); }

bool IsBitKind(uint8_t k) { return k == SCN_OP_BIT || k == SCN_OP_IBIT || k == SCN_OP_NBIT; }
bool IsByteKind(uint8_t k) { return k == SCN_OP_BYTE || k == SCN_OP_IBYTE || k == SCN_OP_NBYTE; }

// A count of 0 is answered apart because the right shift would then be by 32, which is undefined.
// Rol32(0x80000001, 1) gives 3.
uint32_t Rol32(uint32_t v, uint32_t n) {
  n &= 31;
  return n ? (v << n) | (v >> (32 - n)) : v;
}
// The shift is done in int, and the cast drops what passes bit 7: 0x81 by 1 makes 0x103, stored as
// 0x03.
uint8_t Rol8(uint8_t v, uint32_t n) {
  n &= 7;
  return n ? static_cast<uint8_t>((v << n) | (v >> (8 - n))) : v;
}

// Two-operand arithmetic: ops[0] is both the left operand and the destination, ops[1] the right
// operand. Nothing is stored until the result is known, so a zero divisor leaves the destination
// as it was.
int32_t OpArith(intptr_t ctx, int32_t code, int32_t count, ScnOperand* ops) {
  if (!NeedCount(count, 2)) return 0;
  int32_t a, d = 0;
  if (!ScnOperandGet(&a, &ops[1])) return 0;
  // MOV skips this read, since the old value of its destination plays no part in the result.
  if (code != SCNOP_MOV && !ScnOperandGet(&d, &ops[0])) return 0;
  const uint8_t kind = ScnOperandKind(ops[0].desc);
  int32_t r;
  switch (code) {
    case SCNOP_MOV:
      r = a;
      break;
    case SCNOP_ADD:
      r = I(U(d) + U(a));
      break;
    case SCNOP_SUB:
      r = I(U(d) - U(a));
      break;
    case SCNOP_MUL:
      r = I(U(d) * U(a));
      break;
    case SCNOP_DIV:
      if (a == 0) return Fail(SCNERR_DIVZERO);
      // INT_MIN / -1 does not fit in 32 bits and is undefined in C++, so the wrapped result is
      // given directly. Other quotients truncate toward zero: -7 / 2 is -3.
      r = (d == INT_MIN && a == -1) ? INT_MIN : d / a;
      break;
    case SCNOP_MOD:
      if (a == 0) return Fail(SCNERR_DIVZERO);
      // The remainder by -1 is 0 for every value; computing it would be undefined for INT_MIN.
      r = (a == -1) ? 0 : d % a;
      break;
    case SCNOP_AND:
      r = d & a;
      break;
    case SCNOP_OR:
      r = d | a;
      break;
    case SCNOP_XOR:
      r = d ^ a;
      break;
    case SCNOP_ROL:
    case SCNOP_ROR: {
      // The rotate helpers mask the count afterwards: right by 3 becomes 0xFFFFFFFD, which is left
      // by 29 for 32 bits and left by 5 for a byte.
      const uint32_t n = code == SCNOP_ROL ? U(a) : 0u - U(a);  // a right rotate is a left one by -a
      // Rotating a single bit gives the same bit, whatever the count.
      if (IsBitKind(kind))
        r = d;
      else if (IsByteKind(kind))
        r = Rol8(static_cast<uint8_t>(d), n);
      else
        r = I(Rol32(U(d), n));
      break;
    }
    case SCNOP_SHL:
      // Only the low five bits of the count are used, so 33 shifts by 1 and 32 leaves the value
      // alone.
      r = I(U(d) << (U(a) & 31));
      break;
    case SCNOP_SHR:
      // The shift is logical at the operand's own width. A bit is gone after any nonzero count. A
      // byte is masked first, so that higher bits cannot move down into it: 0xFFFFFF80 by 4 gives
      // 8, not 0x0FFFFFF8.
      if (IsBitKind(kind))
        r = a != 0 ? 0 : d;
      else if (IsByteKind(kind))
        r = I((U(d) & 0xFF) >> (U(a) & 31));
      else
        r = I(U(d) >> (U(a) & 31));
      break;
    default:
      return Fail(SCNERR_PROGRAM);
  }
  return ScnOperandSet(ctx, &ops[0], r);
}

// The operand is read even for SET and CLR, which ignore its value, so one that cannot be read
// fails before any store.
int32_t OpUnary(intptr_t ctx, int32_t code, int32_t count, ScnOperand* ops) {
  if (!NeedCount(count, 1)) return 0;
  int32_t d;
  if (!ScnOperandGet(&d, &ops[0])) return 0;
  int32_t r;
  switch (code) {
    case SCNOP_SET:
      r = -1;
      break;
    case SCNOP_CLR:
      r = 0;
      break;
    case SCNOP_NEG:
      // Subtracting as unsigned lets INT_MIN negate to itself without overflow.
      r = I(0u - U(d));
      break;
    case SCNOP_NOT:
      r = ~d;
      break;
    default:
      return Fail(SCNERR_PROGRAM);
  }
  return ScnOperandSet(ctx, &ops[0], r);
}

// Stores one value into an inclusive range. The raw value fields of ops[0] and ops[1] are the
// first and last index, not operands to read; ops[2] is the value to store.
int32_t OpFill(intptr_t ctx, int32_t code, int32_t count, ScnOperand* ops) {
  if (code != SCNOP_FILL) return Fail(SCNERR_PROGRAM);
  if (!NeedCount(count, 3)) return 0;
  const uint8_t k1 = ScnOperandKind(ops[0].desc), k2 = ScnOperandKind(ops[1].desc);
  // Groups the kinds by element size: 0 bit, 1 byte, 2 word, -1 for a kind that cannot bound a
  // range. Both ends must fall in the same group.
  auto family = [](uint8_t k) {
    switch (k) {
      case SCN_OP_BIT:
      case SCN_OP_NBIT:
        return 0;
      case SCN_OP_BYTE:
      case SCN_OP_NBYTE:
        return 1;
      case SCN_OP_WORD:
      case SCN_OP_CWORD:
      case SCN_OP_NWORD:
      case SCN_OP_NCWORD:
        return 2;
      default:
        return -1;
    }
  };
  const int f = family(k1);
  if (f < 0 || f != family(k2)) return Fail(SCNERR_COMBINATION);
  // Indexes compare as unsigned, so a negative one counts as very large. Equal ends fill one
  // element.
  const uint32_t first = U(ops[0].value), last = U(ops[1].value);
  if (last < first) return Fail(SCNERR_COMBINATION);
  int32_t a;
  // Read once before the loop, so the fill value stays the same even if its own source lies in the
  // range.
  if (!ScnOperandGet(&a, &ops[2])) return 0;
  // The whole range must lie inside the data area before anything is stored,
  // so a bad range neither half-fills nor loops over billions of indexes.
  int32_t probe;
  ScnOperand end{static_cast<uint8_t>(k1 & 0x70), I(last), 0};
  if (!ScnOperandGet(&probe, &end)) return 0;
  ScnOperand row{static_cast<uint8_t>(k1 & 0x70), 0, 0};
  // The counter is 64 bits wide because a 32-bit one would wrap to 0 after 0xFFFFFFFF and never
  // pass last.
  for (uint64_t i = first; i <= last; ++i) {
    row.value = I(static_cast<uint32_t>(i));
    if (!ScnOperandSet(ctx, &row, a)) return 0;
  }
  return 1;
}

// Stores 1 or 0 in ops[0]. BOOL and LNOT take one source, the others two. TRUE and FALSE read both
// sources as well, so an unreadable one fails them too.
int32_t OpCompare(intptr_t ctx, int32_t code, int32_t count, ScnOperand* ops) {
  if (code == SCNOP_BOOL || code == SCNOP_LNOT) {
    if (!NeedCount(count, 2)) return 0;
    int32_t a;
    if (!ScnOperandGet(&a, &ops[1])) return 0;
    return ScnOperandSet(ctx, &ops[0], code == SCNOP_BOOL ? (a != 0) : (a == 0));
  }
  if (!NeedCount(count, 3)) return 0;
  int32_t a, b;
  if (!ScnOperandGet(&a, &ops[1]) || !ScnOperandGet(&b, &ops[2])) return 0;
  bool r;
  switch (code) {
    case SCNOP_TRUE:
      r = true;
      break;
    case SCNOP_EQ:
      r = a == b;
      break;
    case SCNOP_GT:
      r = a > b;
      break;
    case SCNOP_LT:
      r = a < b;
      break;
    case SCNOP_TESTZ:
      // True when the two values share no set bit: 4 and 3 give true, 6 and 3 give false.
      r = (a & b) == 0;
      break;
    case SCNOP_TESTNZ:
      r = (a & b) != 0;
      break;
    case SCNOP_GE:
      r = a >= b;
      break;
    case SCNOP_LE:
      r = a <= b;
      break;
    case SCNOP_NE:
      r = a != b;
      break;
    case SCNOP_FALSE:
      r = false;
      break;
    default:
      return Fail(SCNERR_PROGRAM);
  }
  return ScnOperandSet(ctx, &ops[0], r ? 1 : 0);
}

int32_t OpJump(int32_t code, int32_t count, ScnOperand* ops) {
  State& s = S();
  switch (code) {
    case SCNOP_JMP:
      if (!NeedCount(count, 1)) return 0;
      if (ScnOperandKind(ops[0].desc) != SCN_OP_LABEL) return Fail(SCNERR_OPERAND);
      s.pc = ops[0].value;
      return 1;
    case SCNOP_JZ:
    case SCNOP_JNZ: {
      if (!NeedCount(count, 2)) return 0;
      int32_t a;
      if (!ScnOperandGet(&a, &ops[0])) return 0;
      // Checked before the condition, so a malformed target fails even when the jump would not be
      // taken.
      if (ScnOperandKind(ops[1].desc) != SCN_OP_LABEL) return Fail(SCNERR_OPERAND);
      // Jumps when the opcode and the value agree: JZ with 0 and JNZ with 5 jump, JZ with 5 goes
      // on to the next instruction.
      if ((code == SCNOP_JZ) == (a == 0)) s.pc = ops[1].value;
      return 1;
    }
    default:
      return Fail(SCNERR_PROGRAM);
  }
}

// A call within the current file. The return position is kept in the caller's frame, and a new
// frame without a name is pushed; the empty name is how OpReturn tells a local call from a file
// call.
int32_t OpCall(int32_t code, int32_t count, ScnOperand* ops) {
  if (code != SCNOP_CALL) return Fail(SCNERR_PROGRAM);
  if (!NeedCount(count, 1)) return 0;
  if (ScnOperandKind(ops[0].desc) != SCN_OP_LABEL) return Fail(SCNERR_OPERAND);
  State& s = S();
  StackHold st;
  if (!st.h) return Fail(SCNERR_MEMLOCK);
  if (st.h->top < 0) return Fail(SCNERR_STACKRANGE);
  // top may reach maxDepth itself: with maxDepth 2 a call from frame 1 uses frame 2, and the next
  // one fails.
  if (st.h->top >= st.h->maxDepth) return Fail(SCNERR_STACKOVER);
  ScnFrame* f = Frames(st.h);
  f[st.h->top].pc = U(s.pc);
  st.h->top += 1;
  std::memset(&f[st.h->top], 0, sizeof(ScnFrame));
  f[st.h->top].pc = U(ops[0].value);
  s.pc = ops[0].value;
  return 1;
}

int32_t OpFileCall(intptr_t ctx, int32_t code, int32_t count, ScnOperand* ops) {
  // Relies on the four opcodes being consecutive, with the two calls before the two jumps; the
  // mode passed below depends on the same order.
  if (code < SCNOP_FCALL || code > SCNOP_FJMP2) return Fail(SCNERR_PROGRAM);
  if (count < 1) return Fail(SCNERR_PARAMCOUNT);
  char name[512];
  char label[32];
  if (!ScnOperandStr(&ops[0], name, sizeof name)) return 0;
  if (count >= 2 && !ScnOperandStr(&ops[1], label, sizeof label)) return 0;
  return ScnFileCall(ctx, name, count >= 2 ? label : nullptr, code <= SCNOP_FCALL2 ? 1 : 0);
}

// Ends a local call, a file or the whole run, depending on the frame on top. RET takes one frame
// whatever its kind; FRET first drops the local calls still open in the current file.
int32_t OpReturn(intptr_t ctx, int32_t code, int32_t count, ScnOperand* ops, int32_t* regs) {
  if (code != SCNOP_RET && code != SCNOP_FRET) return Fail(SCNERR_PROGRAM);
  LockHold lock;
  int32_t value = -1;
  if (count != 0 && !ScnOperandGet(&value, &ops[0])) return 0;
  if (regs) regs[0] = value;
  // Must come before a frame is freed, or the file's changes to the common data would be lost with
  // its data block.
  if (!CommonWriteBack()) return 0;
  State& s = S();
  StackHold st;
  if (!st.h) return Fail(SCNERR_MEMLOCK);
  StackHeader* h = st.h;
  if (h->top < 0 || h->top > h->maxDepth) return Fail(SCNERR_STACKRANGE);
  ScnFrame* f = Frames(h);
  if (code == SCNOP_FRET) {
    // With file A in frame 0, file B in 1 and a local call in 2, FRET clears 2 and then returns
    // from B, while RET would only go back into B.
    while (h->top > 0 && f[h->top].name[0] == 0) {
      std::memset(&f[h->top], 0, sizeof(ScnFrame));
      h->top -= 1;
    }
  }
  // The bottom file has no caller, so the run ends here. The master block becomes the data area
  // again, which keeps the common data reachable with no file loaded.
  if (h->top == 0) {
    s.endFlag = true;
    s.endValue = value;
    Callback(ctx, SCN_CB_SELECT, 0, nullptr, nullptr);
    ScnFrameFree(&f[0], 1);
    s.code = nullptr;
    h->top = -1;
    return MasterAsDataArea();
  }
  if (f[h->top].name[0] == 0) {
    std::memset(&f[h->top], 0, sizeof(ScnFrame));
    s.pc = I(f[h->top - 1].pc);
    h->top -= 1;
    return 1;
  }
  // The state's pointers refer to the blocks freed here, so they are cleared before the caller is
  // selected.
  ScnFrameFree(&f[h->top], 1);
  s.code = nullptr;
  s.dataArea = nullptr;
  s.dataSize = 0;
  // The caller may itself have been inside a local call. With A in 0, a local call in 1 and B in
  // 2, the blocks come from frame 0 but the position from frame 1.
  int32_t named = h->top - 1;
  while (named >= 0 && f[named].name[0] == 0) --named;
  if (named < 0) return Fail(SCNERR_STACKBAD);
  if (!ScnFrameSelect(ctx, &f[named], SCN_SELECT_RETURN)) return 0;
  s.pc = I(f[h->top - 1].pc);
  h->top -= 1;
  return 1;
}

int32_t OpEnd(intptr_t ctx, int32_t code, int32_t count, ScnOperand* ops) {
  if (code != SCNOP_END) return Fail(SCNERR_PROGRAM);
  State& s = S();
  // A second END changes nothing: the first end value stands and no further notice is sent.
  if (s.endFlag) return 1;
  LockHold lock;
  s.endFlag = true;
  Callback(ctx, SCN_CB_SELECT, 0, nullptr, nullptr);
  // Without an operand the end value is 0, whereas a return uses -1.
  int32_t value = 0;
  if (count != 0 && !ScnOperandGet(&value, &ops[0])) return 0;
  s.endValue = value;
  return CommonWriteBack();
}

// Marks the run as ended before asking the callback, which gets the operands and registers and
// must answer 1. The end value is left as it was.
int32_t OpHalt(intptr_t ctx, int32_t count, ScnOperand* ops, int32_t* regs) {
  State& s = S();
  s.endFlag = true;
  Callback(ctx, SCN_CB_SELECT, 0, nullptr, nullptr);
  if (Callback(ctx, SCN_CB_HALT, count, ops, regs) != 1) return Fail(SCNERR_CALLBACK);
  return 1;
}

}  // namespace

// Leaves the current file, then loads and selects the named one. A call keeps the old frame for
// the return; a jump reuses its slot, so a later return goes to the frame beneath.
int32_t ScnFileCall(intptr_t ctx, const char* name, const char* label, int32_t mode) {
  LockHold lock;
  ClearError();
  State& s = S();
  if (!s.initialised) return Fail(SCNERR_NOINIT);
  StackHold st;
  if (!st.h) return Fail(SCNERR_MEMLOCK);
  StackHeader* h = st.h;
  if (h->top < -1 || h->top > h->maxDepth) return Fail(SCNERR_STACKRANGE);
  ScnFrame* f = Frames(h);
  if (h->top == -1) {
    // With no file loaded the data area is the master block itself, still locked. The common data
    // was changed in place, so it needs no write-back, only this unlock.
    plat::MemUnlock(s.master);
    s.dataArea = nullptr;
    s.dataSize = 0;
    h->top = 0;
  } else {
    if (!CommonWriteBack()) return 0;
    if (mode == 1) {
      // A local frame in the last slot has no frame above it: raising top
      // past maxDepth would leave a stack the unwind refuses to free.
      if (h->top >= h->maxDepth) return Fail(SCNERR_STACKOVER);
      // Saved in the top frame even if that is a local call, where OpReturn looks for it.
      f[h->top].pc = U(s.pc);
      // Keep the current file's blocks for the return, unlocked.
      int32_t named = h->top;
      while (named > 0 && f[named].name[0] == 0) --named;
      // Balances the locks ScnFrameSelect left in place when it made this file current.
      plat::MemUnlock(f[named].code);
      plat::MemUnlock(f[named].data);
      h->top += 1;
    } else {
      ScnFrameFree(&f[h->top], 1);
    }
    s.code = nullptr;
    s.dataArea = nullptr;
    s.dataSize = 0;
  }
  // A file may not take the last slot, though a local call may: with maxDepth 4, a file call from
  // frame 3 is refused.
  if (h->top >= h->maxDepth) return Fail(SCNERR_STACKOVER);
  ScnFrame* frame = &f[h->top];
  if (!ScnFileLoad(ctx, name, frame, 0, label)) return 0;
  if (!ScnFrameSelect(ctx, frame, mode == 1 ? SCN_SELECT_CALL : SCN_SELECT_JUMP)) return 0;
  // Selecting a frame does not move the position, so the entry the loader found is set here.
  s.pc = I(frame->pc);
  return 1;
}

// Checks the operand array once, then passes the instruction to its handler. The handlers still
// check their own exact counts.
int32_t ScnExecOp(intptr_t ctx, int32_t code, int32_t count, ScnOperand* ops, int32_t* regs) {
  ClearError();
  if (count < 0 || count > SCN_MAX_OPERANDS) return Fail(SCNERR_PARAMCOUNT);
  if (count > 0 && !ops) return Fail(SCNERR_PARAMCOUNT);
  switch (code) {
    case 0:
    case -1:
      return Fail(SCNERR_HLT);
    case SCNOP_EXT:
      if (Callback(ctx, SCN_CB_EXTEND, count, ops, regs) != 1) return Fail(SCNERR_CALLBACK);
      return 1;
    case SCNOP_MOV:
    case SCNOP_ADD:
    case SCNOP_SUB:
    case SCNOP_MUL:
    case SCNOP_DIV:
    case SCNOP_MOD:
    case SCNOP_AND:
    case SCNOP_OR:
    case SCNOP_XOR:
    case SCNOP_ROL:
    case SCNOP_ROR:
    case SCNOP_SHL:
    case SCNOP_SHR:
      return OpArith(ctx, code, count, ops);
    case SCNOP_SET:
    case SCNOP_CLR:
    case SCNOP_NEG:
    case SCNOP_NOT:
      return OpUnary(ctx, code, count, ops);
    case SCNOP_FILL:
      return OpFill(ctx, code, count, ops);
    case SCNOP_TRUE:
    case SCNOP_EQ:
    case SCNOP_GT:
    case SCNOP_LT:
    case SCNOP_BOOL:
    case SCNOP_TESTZ:
    case SCNOP_TESTNZ:
    case SCNOP_LNOT:
    case SCNOP_GE:
    case SCNOP_LE:
    case SCNOP_NE:
    case SCNOP_FALSE:
      return OpCompare(ctx, code, count, ops);
    case SCNOP_JMP:
    case SCNOP_JZ:
    case SCNOP_JNZ:
      return OpJump(code, count, ops);
    case SCNOP_CALL:
      return OpCall(code, count, ops);
    case SCNOP_FCALL:
    case SCNOP_FCALL2:
    case SCNOP_FJMP:
    case SCNOP_FJMP2:
      return OpFileCall(ctx, code, count, ops);
    case SCNOP_FRET:
    case SCNOP_RET:
      return OpReturn(ctx, code, count, ops, regs);
    case SCNOP_END:
      return OpEnd(ctx, code, count, ops);
    case SCNOP_NOP:
      return 1;
    case SCNOP_HLT:
      return OpHalt(ctx, count, ops, regs);
    default:
      break;
  }
  // The opcode travels in the count argument and the operands are null; the callback's answer is
  // returned unchanged.
  if (code >= SCNOP_COMMAND && code < SCNOP_HLT) return Callback(ctx, SCN_CB_UNDEFINED, code, nullptr, regs);
  // Codes above HLT, which include the callback's own requests from 0x1000000 on, succeed without
  // doing anything.
  if (code > SCNOP_HLT) return 1;
  // Reached by unassigned codes below the commands, such as 3 or 7, and by those under -1.
  return Fail(SCNERR_UNIMPL);
}

}  // namespace scn
