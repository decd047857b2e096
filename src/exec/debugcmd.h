// The debugging commands that print scenario values: DebugLog (a line in
// the debug log, debug mode only) and DebugDisp (a message box).
//
// A scenario's format text is interpreted here, conversion by conversion,
// with the values the scenario gave; it never reaches a printf-style
// formatter as the format, so a stray '%' can neither read nor write memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// One value of a debug command: a string (a data-address operand) or a number.
struct DebugArg {
  bool isString = false;
  int32_t number = 0;  // a string's data address for numeric conversions
  std::string text;
};

// The wsprintf conversions %[-][#][0][width][.precision][h|l]{c,C,d,i,u,x,X,s,S}
// and %% over args in order; a conversion without a value left prints 0 or
// the empty text, one that is not understood is copied as it stands. At most
// 1023 bytes, never cut inside a character.
std::string ExFormat(const std::string& format, const std::vector<DebugArg>& args);

int32_t ExDebugLog(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExDebugDisp(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

}  // namespace exec
