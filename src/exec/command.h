// The executor's command codes and its command table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "exec/cmdlist.h"
#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// Command codes, grouped by their high byte: 0x01 message windows, 0x02
// selection and interrupt labels, 0x03 system, persistent data, waits, input,
// lists and strings, 0x04 screen effects, 0x05 background, 0x06 bodies, 0x07
// sound, 0x08 bitmaps, 0x09 sprites, 0x0A resource memory, 0xFF tools and
// debugging.
enum class ExCommand : int32_t {
#define EX_COMMAND_CODE(code, name, ...) name = code,
  EX_COMMAND_LIST(EX_COMMAND_CODE)
#undef EX_COMMAND_CODE
};

// A command handler: reads its operands through the VM, puts its result in
// regs[0] and returns 1; 0 stops the run (too few operands, after an error
// box, or after a failed operand read). The dispatcher calls it with at least
// the operands its list row asks for.
using ExCommandHandler = int32_t (*)(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

// What a command does when it gets fewer operands than its list row asks
// for (see exec/cmdlist.h).
enum class ExFewer : uint8_t {
  Fail,  // returns 0: the run stops
  Done,  // returns 1, the result untouched
  Zero,  // returns 1 with result 0
};

struct ExCommandEntry {
  int32_t code;
  const char* name;
  ExCommandHandler handler;  // null: not built in this program yet
  int32_t least;             // fewest operands the handler reads
  ExFewer fewer;             // the answer to fewer
};

// A command table is searched by code: its codes must rise.
constexpr bool ExCommandTableSorted(std::span<const ExCommandEntry> table) {
  for (size_t i = 1; i < table.size(); ++i)
    if (table[i - 1].code >= table[i].code) return false;
  return true;
}

// Every command in code order.
std::span<const ExCommandEntry> ExCommandTable();
// The entry of a code, or null when the code is no command of the executor.
const ExCommandEntry* ExCommandFind(int32_t code);
// The entry of a code in a table sorted by code, or null.
const ExCommandEntry* ExCommandFindIn(std::span<const ExCommandEntry> table, int32_t code);
// Runs the entry's handler once the operand count is enough for it; with
// fewer operands (or a count without operands) gives the entry's answer
// without calling the handler.
int32_t ExCommandRun(const ExCommandEntry& e, plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops,
                     int32_t* regs);

}  // namespace exec
