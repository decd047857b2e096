// The operand toolkit of the command handlers (the executor's and the
// game's): one record of the instruction's operands with the readers every
// handler uses, and the result setters.
//
// A reader returns false after a failed read, when the VM's error box
// (ExScnErrorBox) has been shown; the handler then returns 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

struct Args {
  plat::Hwnd wnd;
  int32_t count;
  const scn::ScnOperand* ops;

  // Operand n as a number; def when there is no operand n.
  bool Int(int32_t n, int32_t def, int32_t& v) const;
  bool Int(int32_t n, int32_t& v) const { return Int(n, 0, v); }
  // As Int, then 1 for any value but 0.
  bool Flag(int32_t n, int32_t def, int32_t& v) const;
  // Operand n as text into dst of size bytes: a string operand's text, any
  // other operand's number in decimal. False also when there is no operand n.
  bool Str(int32_t n, char* dst, size_t size) const;
  // Operand n as the string it addresses, whatever its kind (a word holds the
  // string's offset), cut to size; false also when there is no operand n.
  bool StrAt(int32_t n, char* dst, size_t size) const;
  // Operand n is a string (a data address).
  bool IsStr(int32_t n) const;
};

// The command's result; nothing without registers.
inline void Put(int32_t* regs, int32_t v) {
  if (regs) regs[0] = v;
}
inline void PutId(int32_t* regs, uint32_t id) { Put(regs, static_cast<int32_t>(id)); }

}  // namespace exec
