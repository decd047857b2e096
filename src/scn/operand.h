// Decoded operands, the register file and the operand readers and writers
// that every command handler uses.
#pragma once
#include <cstddef>
#include <cstdint>

namespace scn {

// Descriptor byte: high nibble the kind, low nibble the size code.
constexpr uint8_t ScnOperandKind(uint8_t desc) { return desc & 0xF0; }
constexpr uint8_t ScnValueSize(uint8_t desc) { return desc & 0x0F; }

constexpr uint8_t SCN_OP_IMM = 0x00;
constexpr uint8_t SCN_OP_LABEL = 0x10;
constexpr uint8_t SCN_OP_ADDR = 0x20;
constexpr uint8_t SCN_OP_REG = 0x30;
constexpr uint8_t SCN_OP_BIT = 0x40;
constexpr uint8_t SCN_OP_BYTE = 0x50;
constexpr uint8_t SCN_OP_WORD = 0x60;
constexpr uint8_t SCN_OP_CWORD = 0x70;
constexpr uint8_t SCN_OP_IBIT = 0x80;
constexpr uint8_t SCN_OP_IBYTE = 0x90;
constexpr uint8_t SCN_OP_IWORD = 0xA0;
constexpr uint8_t SCN_OP_ICWORD = 0xB0;
constexpr uint8_t SCN_OP_NBIT = 0xC0;
constexpr uint8_t SCN_OP_NBYTE = 0xD0;
constexpr uint8_t SCN_OP_NWORD = 0xE0;
constexpr uint8_t SCN_OP_NCWORD = 0xF0;
// A data-address operand with this size code carries a raw memory address
// in `ptr` (made by code, never by the decoder).
constexpr uint8_t SCN_SIZE_RAWPTR = 3;

// One decoded operand. `value` of a data address already includes the
// common size. `ptr` is used only by the raw-address form (kind 0x20, size
// code 3), which cannot live in 32 bits.
struct ScnOperand {
  uint8_t desc;
  int32_t value;
  intptr_t ptr;
};

constexpr int SCN_MAX_OPERANDS = 256;
constexpr int SCN_REGISTERS = 256;

int32_t ScnOperandGet(int32_t* value, const ScnOperand* op);
int32_t ScnOperandSet(intptr_t ctx, ScnOperand* op, int32_t value);
// A pointer into the data area (or the raw address) for string operands.
// What may be read behind it is bounded by ScnDataAvail; strings are best
// taken with ScnOperandStr.
void* ScnOperandPtr(const ScnOperand* op);
// Bytes from p to the end of the data area; 0 when p is not inside it.
uint32_t ScnDataAvail(const void* p);
// data area + offset when offset lies inside it; else null (SCNERR_DATARANGE).
void* ScnDataPtr(uint32_t offset);
int32_t ScnOperandIsVar(uint8_t desc);
// Copies the NUL-terminated string of a string operand into dst (cut with
// ScnStrCopyN to size). A string that does not end inside the data area
// fails with SCNERR_DATARANGE. 1 or 0.
int32_t ScnOperandStr(const ScnOperand* op, char* dst, size_t size);

// The register file handed to the callback.
int32_t* ScnRegisters();

}  // namespace scn
