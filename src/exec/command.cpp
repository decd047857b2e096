#include "exec/command.h"

#include <algorithm>
#include <array>

// The handlers EX_COMMAND_LIST names: used through the macro, which the
// include checker does not follow.
#include "exec/bgcmd.h"      // IWYU pragma: keep
#include "exec/bmpcmd.h"     // IWYU pragma: keep
#include "exec/bodycmd.h"    // IWYU pragma: keep
#include "exec/debugcmd.h"   // IWYU pragma: keep
#include "exec/msgcmd.h"     // IWYU pragma: keep
#include "exec/rescmd.h"     // IWYU pragma: keep
#include "exec/screencmd.h"  // IWYU pragma: keep
#include "exec/selcmd.h"     // IWYU pragma: keep
#include "exec/soundcmd.h"   // IWYU pragma: keep
#include "exec/sprtcmd.h"    // IWYU pragma: keep
#include "exec/syscmd.h"     // IWYU pragma: keep

namespace exec {

namespace {

constexpr ExCommandEntry kTable[] = {
#define EX_COMMAND_ENTRY(code, name, handler, least, fewer, ...) {code, #name, handler, least, ExFewer::fewer},
    EX_COMMAND_LIST(EX_COMMAND_ENTRY)
#undef EX_COMMAND_ENTRY
};

static_assert(ExCommandTableSorted(kTable), "the command table is searched by code");

}  // namespace

std::span<const ExCommandEntry> ExCommandTable() { return kTable; }

const ExCommandEntry* ExCommandFindIn(std::span<const ExCommandEntry> table, int32_t code) {
  const auto it =
      std::lower_bound(table.begin(), table.end(), code, [](const ExCommandEntry& e, int32_t c) { return e.code < c; });
  return it != table.end() && it->code == code ? &*it : nullptr;
}

const ExCommandEntry* ExCommandFind(int32_t code) { return ExCommandFindIn(kTable, code); }

int32_t ExCommandRun(const ExCommandEntry& e, plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops,
                     int32_t* regs) {
  if (count >= e.least && (e.least == 0 || ops)) return e.handler(wnd, code, count, ops, regs);
  switch (e.fewer) {
    case ExFewer::Fail:
      return 0;
    case ExFewer::Zero:
      if (regs) regs[0] = 0;
      return 1;
    case ExFewer::Done:
      return 1;
  }
  return 0;
}

}  // namespace exec
