/*
 * Thin readers over ExOperandInt, ExOperandStr and the scn calls; StrAt and IsStr check the
 * operand index themselves.
 */
#include "exec/args.h"

#include "exec/operands.h"
#include "exec/report.h"

namespace exec {

bool Args::Int(int32_t n, int32_t def, int32_t& v) const { return ExOperandInt(wnd, count, ops, n, def, &v) != 0; }

bool Args::Flag(int32_t n, int32_t def, int32_t& v) const {
  if (!Int(n, def, v)) return false;
  v = v ? 1 : 0;
  return true;
}

bool Args::Str(int32_t n, char* dst, size_t size) const { return ExOperandStr(wnd, count, ops, n, dst, size) != 0; }

bool Args::StrAt(int32_t n, char* dst, size_t size) const {
  // Emptied first, so a failed index check still leaves dst terminated.
  if (size) dst[0] = 0;
  // A missing operand fails here without showing the error box.
  if (n < 0 || n >= count || !ops) return false;
  if (scn::ScnOperandStr(&ops[n], dst, size)) return true;
  ExScnErrorBox(wnd);
  return false;
}

bool Args::IsStr(int32_t n) const {
  return n >= 0 && n < count && ops && scn::ScnOperandKind(ops[n].desc) == scn::SCN_OP_ADDR;
}

}  // namespace exec
