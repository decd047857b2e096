// Operand readers and writers over the data area and the register file.
#include <cstring>

#include "base/bytes.h"
#include "scn/vm.h"

namespace scn {

using namespace vm;

namespace {

int32_t g_regs[SCN_REGISTERS];

// Byte offset of word index n, or false when the word does not lie wholly
// inside the data area. Computed in 64 bits, so no index wraps.
bool WordOffset(uint32_t n, uint32_t& off) {
  const State& s = S();
  uint64_t o = static_cast<uint64_t>(n) * 4;
  if (!s.dataArea || o + 4 > s.dataSize) return false;
  off = static_cast<uint32_t>(o);
  return true;
}

bool ReadWord(uint32_t n, int32_t& v) {
  uint32_t off;
  if (!WordOffset(n, off)) return false;
  v = static_cast<int32_t>(base::Get32(S().dataArea + off));
  return true;
}

bool ByteInside(uint32_t n) {
  const State& s = S();
  return s.dataArea && n < s.dataSize;
}

// The variable index an operand addresses: n itself for direct kinds, the
// value of word n for the indirect ones.
bool IndexOf(const ScnOperand* op, uint32_t& index) {
  uint8_t kind = ScnOperandKind(op->desc);
  if (kind >= SCN_OP_IBIT && kind <= SCN_OP_ICWORD) {
    int32_t m;
    if (!ReadWord(static_cast<uint32_t>(op->value), m)) return Fail(SCNERR_DATARANGE);
    index = static_cast<uint32_t>(m);
  } else {
    index = static_cast<uint32_t>(op->value);
  }
  return true;
}

// The plain storage family of a variable kind: 0 bit, 1 byte, 2 word,
// 3 clamped word, -1 none.
int Family(uint8_t kind) {
  if (kind < SCN_OP_BIT) return -1;
  return (kind >> 4) & 3;
}

}  // namespace

int32_t* ScnRegisters() { return g_regs; }

void* ScnDataPtr(uint32_t offset) {
  const State& s = S();
  if (!s.dataArea || offset >= s.dataSize) {
    SetError(SCNERR_DATARANGE);
    return nullptr;
  }
  return s.dataArea + offset;
}

uint32_t ScnDataAvail(const void* p) {
  const State& s = S();
  // Compared as addresses: p may point anywhere.
  const uintptr_t a = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(s.dataArea);
  if (!s.dataArea || a < base || a - base >= s.dataSize) return 0;
  return static_cast<uint32_t>(s.dataSize - (a - base));
}

int32_t ScnOperandIsVar(uint8_t desc) { return ScnOperandKind(desc) >= SCN_OP_REG ? 1 : 0; }

int32_t ScnOperandGet(int32_t* value, const ScnOperand* op) {
  if (!op || !value) return Fail(SCNERR_PROGRAM);
  const uint8_t kind = ScnOperandKind(op->desc);
  if (kind <= SCN_OP_ADDR) {
    *value = op->value;
    return 1;
  }
  if (kind == SCN_OP_REG) {
    uint32_t n = static_cast<uint32_t>(op->value);
    if (n >= SCN_REGISTERS) return Fail(SCNERR_REGRANGE);
    *value = g_regs[n];
    return 1;
  }
  uint32_t index;
  if (!IndexOf(op, index)) return 0;
  const State& s = S();
  switch (Family(kind)) {
    case 0: {
      uint32_t byte = index / 8;
      if (!ByteInside(byte)) return Fail(SCNERR_DATARANGE);
      *value = (s.dataArea[byte] >> (index % 8)) & 1;
      return 1;
    }
    case 1:
      if (!ByteInside(index)) return Fail(SCNERR_DATARANGE);
      *value = static_cast<int8_t>(s.dataArea[index]);
      return 1;
    default: {
      int32_t v;
      if (!ReadWord(index, v)) return Fail(SCNERR_DATARANGE);
      if (Family(kind) == 3 && v < 0) v = 0;
      *value = v;
      return 1;
    }
  }
}

int32_t ScnOperandSet(intptr_t ctx, ScnOperand* op, int32_t value) {
  if (!op) return Fail(SCNERR_PROGRAM);
  const uint8_t kind = ScnOperandKind(op->desc);
  if (kind <= SCN_OP_ADDR) return Fail(SCNERR_COMBINATION);
  if (kind == SCN_OP_REG) {
    uint32_t n = static_cast<uint32_t>(op->value);
    if (n >= SCN_REGISTERS) return Fail(SCNERR_REGRANGE);
    g_regs[n] = value;
    return 1;
  }
  uint32_t index;
  if (!IndexOf(op, index)) return 0;
  State& s = S();
  switch (Family(kind)) {
    case 0: {
      uint32_t byte = index / 8;
      if (!ByteInside(byte)) return Fail(SCNERR_DATARANGE);
      uint8_t bit = static_cast<uint8_t>(1u << (index % 8));
      if (value & 1)
        s.dataArea[byte] |= bit;
      else
        s.dataArea[byte] &= static_cast<uint8_t>(~bit);
      break;
    }
    case 1:
      if (!ByteInside(index)) return Fail(SCNERR_DATARANGE);
      s.dataArea[index] = static_cast<uint8_t>(value);
      break;
    default: {
      uint32_t off;
      if (!WordOffset(index, off)) return Fail(SCNERR_DATARANGE);
      if (Family(kind) == 3 && value < 0) value = 0;
      base::Put32(s.dataArea + off, static_cast<uint32_t>(value));
      break;
    }
  }
  if (kind >= SCN_OP_NBIT) {
    op->desc = static_cast<uint8_t>(op->desc - 0x80);
    Callback(ctx, SCN_CB_WRITE, 1, op, g_regs);
  }
  return 1;
}

void* ScnOperandPtr(const ScnOperand* op) {
  if (!op) {
    SetError(SCNERR_PROGRAM);
    return nullptr;
  }
  const uint8_t kind = ScnOperandKind(op->desc);
  int32_t off;
  switch (kind) {
    case SCN_OP_ADDR:
      if (ScnValueSize(op->desc) == SCN_SIZE_RAWPTR) {
        // A null raw address still fails with a code, as every other null does.
        if (!op->ptr) SetError(SCNERR_ADDRESS);
        return reinterpret_cast<void*>(op->ptr);
      }
      return ScnDataPtr(static_cast<uint32_t>(op->value));
    case SCN_OP_WORD:
    case SCN_OP_CWORD:
    case SCN_OP_NWORD:
    case SCN_OP_NCWORD:
      if (!ReadWord(static_cast<uint32_t>(op->value), off)) break;
      return ScnDataPtr(static_cast<uint32_t>(off));
    case SCN_OP_IWORD:
    case SCN_OP_ICWORD: {
      int32_t m;
      if (!ReadWord(static_cast<uint32_t>(op->value), m) || !ReadWord(static_cast<uint32_t>(m), off)) break;
      if (kind == SCN_OP_ICWORD && off < 0) off = 0;
      return ScnDataPtr(static_cast<uint32_t>(off));
    }
    case SCN_OP_NBIT:
    case SCN_OP_NBYTE:
      SetError(SCNERR_OPERAND);
      return nullptr;
    default:
      SetError(SCNERR_ADDRESS);
      return nullptr;
  }
  SetError(SCNERR_DATARANGE);
  return nullptr;
}

int32_t ScnOperandStr(const ScnOperand* op, char* dst, size_t size) {
  const char* p = static_cast<const char*>(ScnOperandPtr(op));
  if (!p) return 0;
  if (const uint32_t avail = ScnDataAvail(p)) {
    // The NUL must lie inside the data area; the copy then never reads past it.
    if (!std::memchr(p, 0, avail)) return Fail(SCNERR_DATARANGE);
  }
  // (A raw address handed in by code is trusted to be terminated.)
  if (size) ScnStrCopyN(dst, p, size);
  return 1;
}

}  // namespace scn
