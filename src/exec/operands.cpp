/*
 * Reads one operand of a scenario command for its handler, as a number or as text; an operand that
 * is there but cannot be read brings up the error box here, so the handler only has to return.
 */
#include "exec/operands.h"

#include <cstdio>

#include "exec/report.h"

namespace exec {

int32_t ExOperandInt(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, int32_t def,
                     int32_t* value) {
  if (n >= count || !ops) {
    *value = def;
    return 1;
  }
  if (!scn::ScnOperandGet(value, &ops[n])) {
    ExScnErrorBox(wnd);
    return 0;
  }
  return 1;
}

int32_t ExOperandStr(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, char* dst, size_t size) {
  if (size == 0) return 0;
  dst[0] = 0;
  // A missing operand gives 0 and an empty dst without a box.
  if (n >= count || !ops) return 0;
  if (scn::ScnOperandKind(ops[n].desc) == scn::SCN_OP_ADDR) {
    if (!scn::ScnOperandStr(&ops[n], dst, size)) {
      ExScnErrorBox(wnd);
      return 0;
    }
    return 1;
  }
  int32_t v = 0;
  if (!scn::ScnOperandGet(&v, &ops[n])) {
    ExScnErrorBox(wnd);
    return 0;
  }
  std::snprintf(dst, size, "%d", v);
  return 1;
}

}  // namespace exec
