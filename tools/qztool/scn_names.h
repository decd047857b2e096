// The mnemonics of scenario instructions, shared by the assembler and the
// tools that print scenarios.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace qztool {

struct ScnOpName {
  const char* name;
  int32_t code;
};

// Every known name: the VM's built-ins, then the executor's and the game's
// commands. A code may have several names; the first is its main one.
std::span<const ScnOpName> ScnOpNames();
// The code of a name (ASCII case ignored), or false.
bool ScnOpCode(std::string_view name, int32_t& code);
// The main name of a code, or null.
const char* ScnOpNameOf(int32_t code);

}  // namespace qztool
