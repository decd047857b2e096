// The operand decoder and the instruction loop.
#include <cstring>

#include "base/bytes.h"
#include "scn/vm.h"

namespace scn {

using namespace vm;

namespace {

ScnOperand g_ops[SCN_MAX_OPERANDS];

// The byte queue over one instruction's operand stream: a word is loaded
// when the queue is empty and handed out lowest byte first; a whole-word
// value is the next word of the stream and leaves the queue alone.
struct ByteQueue {
  uint64_t pos = 0;  // next word to read, as a code-block offset
  uint32_t word = 0;
  int left = 0;  // bytes still queued

  bool Reset(uint32_t offset) {
    pos = offset;
    left = 0;
    return true;
  }
  bool NextWord(uint32_t& w) {
    const State& s = S();
    if (pos + 4 > s.codeSize) return Fail(SCNERR_PARAMRANGE);
    w = base::Get32(s.code + pos);
    pos += 4;
    return true;
  }
  bool NextByte(uint8_t& b) {
    if (left == 0) {
      if (!NextWord(word)) return false;
      left = 4;
    }
    b = static_cast<uint8_t>(word);
    word >>= 8;
    --left;
    return true;
  }
};

ByteQueue g_queue;

bool DecodeOperand(ScnOperand& op) {
  uint8_t desc;
  if (!g_queue.NextByte(desc)) return false;
  uint32_t v = 0;
  const uint8_t size = ScnValueSize(desc);
  auto bytes = [&](int n, uint32_t fill) {
    uint32_t x = 0;
    for (int i = 0; i < n; ++i) {
      uint8_t b;
      if (!g_queue.NextByte(b)) return false;
      x |= static_cast<uint32_t>(b) << (8 * i);
    }
    v = x | fill;
    return true;
  };
  switch (size) {
    case 0:
      v = 0;
      break;
    case 1:
      v = 1;
      break;
    case 2:
      v = 0xFFFFFFFFu;
      break;
    case 4:
      if (!bytes(1, 0)) return false;
      break;
    case 5:
      if (!bytes(2, 0)) return false;
      break;
    case 6:
      if (!bytes(3, 0)) return false;
      break;
    case 7:
      if (!g_queue.NextWord(v)) return false;
      break;
    case 8:
      if (!bytes(1, 0xFFFFFF00u)) return false;
      break;
    case 9:
      if (!bytes(2, 0xFFFF0000u)) return false;
      break;
    case 10:
      if (!bytes(3, 0xFF000000u)) return false;
      break;
    default:
      return Fail(SCNERR_OPERAND);
  }
  if (ScnOperandKind(desc) == SCN_OP_ADDR) {
    // A 32-bit sum, as compiled scenarios expect: a negative raw address
    // lands in the common area. Every access through it is bounds-checked.
    v += S().commonSize;
  }
  op.desc = desc;
  op.value = static_cast<int32_t>(v);
  op.ptr = 0;
  return true;
}

// The debug source name of index `index`: the index-th NUL-terminated
// string of the debug block, never read past its end.
void SourceNameSet(uint32_t index) {
  State& s = S();
  s.sourceName[0] = 0;
  if (!s.debug) return;
  uint32_t at = 0;
  for (uint32_t i = 0; i < index && at < s.debugSize; ++i) {
    const void* nul = std::memchr(s.debug + at, 0, s.debugSize - at);
    if (!nul) return;
    at = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - s.debug) + 1;
  }
  if (at >= s.debugSize) return;
  const uint32_t avail = s.debugSize - at;
  const void* nul = std::memchr(s.debug + at, 0, avail);
  size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - (s.debug + at)) : avail;
  char tmp[sizeof s.sourceName];
  if (len >= sizeof tmp) len = sizeof tmp - 1;
  std::memcpy(tmp, s.debug + at, len);
  tmp[len] = 0;
  ScnStrCopyN(s.sourceName, tmp, sizeof s.sourceName);
}

void ReportError(intptr_t ctx, int32_t site) { Callback(ctx, SCN_CB_ERROR, site, nullptr, nullptr); }

}  // namespace

int32_t ScnRun(intptr_t ctx, const char* fileName, const char* label, int32_t* result) {
  ClearError();
  State& s = S();
  s.endValue = -1;
  // A flag left from the previous run must not make a failed entry look
  // like a normal end.
  s.endFlag = false;
  bool ended = false;
  bool failed = true;  // cleared when the loop ends on the end flag
  bool unwind = s.initialised;

  if (!s.initialised) {
    SetError(SCNERR_NOINIT);
    ReportError(ctx, SCN_SITE_NOINIT);
  } else if (!ScnFileCall(ctx, fileName, label, 0)) {
    ReportError(ctx, SCN_SITE_ENTER);
  } else {
    s.endFlag = false;
    for (;;) {
      if (s.endFlag) {
        failed = false;
        break;
      }
      s.lastPc = s.pc;
      s.pc = static_cast<int32_t>(static_cast<uint32_t>(s.pc) + 1);
      if (static_cast<uint32_t>(s.lastPc) >= s.instrCount) {
        SetError(SCNERR_CODERANGE);
        ReportError(ctx, SCN_SITE_CODERANGE);
        break;
      }
      if (!s.code) {
        SetError(SCNERR_NOCODE);
        ReportError(ctx, SCN_SITE_NOCODE);
        break;
      }
      const uint8_t* rec = s.code + static_cast<uint64_t>(static_cast<uint32_t>(s.lastPc)) * SCN_INSTR_SIZE;
      const int32_t opcode = static_cast<int32_t>(base::Get32(rec));
      const uint32_t operandOffset = base::Get32(rec + 4);
      const int32_t count = rec[8];
      const uint32_t debugIndex = rec[9];
      s.sourceLine = static_cast<int32_t>(rec[10] | rec[11] << 8);
      if (!g_queue.Reset(operandOffset)) {
        ReportError(ctx, SCN_SITE_QUEUE);
        break;
      }
      if (static_cast<int32_t>(debugIndex) != s.lastDebugIndex) {
        s.lastDebugIndex = static_cast<int32_t>(debugIndex);
        SourceNameSet(debugIndex);
      }
      bool decoded = true;
      for (int32_t i = 0; i < count && decoded; ++i) decoded = DecodeOperand(g_ops[i]);
      if (!decoded) {
        ReportError(ctx, SCN_SITE_DECODE);
        break;
      }
      // An opcode equal to a request code has no effect; handing it on would
      // make the callback read the operand rows as a request record.
      if (ScnIsRequest(opcode)) continue;
      if (s.callback(ctx, opcode, count, g_ops, ScnRegisters()) != 1) {
        ReportError(ctx, SCN_SITE_CALLBACK);
        break;
      }
    }
  }

  uint32_t w = ScnLock();
  if (unwind) {
    StackHeader* h = StackLock();
    if (!h) {
      SetError(SCNERR_MEMLOCK);
      ReportError(ctx, SCN_SITE_UNWINDLOCK);
      s.code = nullptr;
      s.dataArea = nullptr;
      s.dataSize = 0;
    } else {
      if (h->top < -1 || h->top > h->maxDepth) {
        SetError(SCNERR_STACKRANGE);
        ReportError(ctx, SCN_SITE_UNWINDRANGE);
      } else {
        if (h->top >= 0) {
          for (int32_t i = h->top; i >= 0; --i) ScnFrameFree(&Frames(h)[i], 1);
          s.code = nullptr;
          MasterAsDataArea();
          h->top = -1;
        }
        // An instruction that set the end flag and then failed (HLT refused
        // by the callback, END with an unreadable value) is an error stop.
        ended = s.endFlag && !failed;
      }
      StackUnlock();
    }
  }
  ViewClear();
  if (result) *result = s.endValue;
  ScnUnlock(w);
  return ended ? 1 : 0;
}

int32_t ScnDispatch(intptr_t ctx, int32_t code, int32_t count, ScnOperand* operands, int32_t* regs) {
  ClearError();
  if (code == SCNOP_NOP) return 1;
  if (!S().callback) return Fail(SCNERR_NOINIT);
  return S().callback(ctx, code, count, operands, regs);
}

int32_t ScnGetLastPc() { return S().lastPc; }
int32_t ScnGetPc() { return S().pc; }
int32_t ScnIsEnd() { return S().endFlag ? 1 : 0; }
uint8_t* ScnDataArea() { return S().dataArea; }
uint32_t ScnDataAreaSize() { return S().dataSize; }
const char* ScnFileName() { return S().fileName; }
const char* ScnSourceName() { return S().sourceName; }
int32_t ScnSourceLine() { return S().sourceLine; }

}  // namespace scn
