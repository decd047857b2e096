// Operand readers of the command handlers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// Operand n as a number: def when n is not below count; 0 and an error box
// (ExScnErrorBox) when it cannot be read.
int32_t ExOperandInt(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, int32_t def, int32_t* value);
// Operand n as a string into dst of size bytes (a data address: the text
// stored there; any other kind: the number in decimal).
int32_t ExOperandStr(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, char* dst, size_t size);

}  // namespace exec
