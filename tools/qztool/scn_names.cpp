/*
 * Maps instruction names to codes and back by linear search of one constant table. The built-ins
 * are written out; the two command lists are expanded into the same table by a macro that keeps
 * the first two columns and drops the rest, since the lists differ in column count. Both lookups
 * take the first match.
 */
#include "scn_names.h"

#include <cctype>

#include "exec/cmdlist.h"
#include "game/core/gamecmdlist.h"

namespace qztool {
namespace {

// One table for every instruction name: the built-ins, then the command
// lists of the executor and the game; names must stay unique.
constexpr ScnOpName kNames[] = {
    // VM built-ins
    {"EXT", 1},
    {"MOV", 2},
    {"SET", 4},
    {"CLR", 5},
    {"FILL", 6},
    {"ADD", 8},
    {"SUB", 9},
    {"MUL", 10},
    {"DIV", 11},
    {"MOD", 12},
    {"NEG", 13},
    {"AND", 16},
    {"OR", 17},
    {"XOR", 18},
    {"NOT", 19},
    {"ROL", 24},
    {"ROR", 25},
    {"SHL", 26},
    {"SHR", 27},
    {"TRUE", 32},
    {"EQ", 33},
    {"GT", 34},
    {"LT", 35},
    {"BOOL", 36},
    {"TESTZ", 39},
    {"TESTNZ", 40},
    {"LNOT", 43},
    {"GE", 44},
    {"LE", 45},
    {"NE", 46},
    {"FALSE", 47},
    {"JMP", 48},
    {"JZ", 49},
    {"JNZ", 50},
    {"CALL", 51},
    {"FCALL", 52},
    {"FJMP", 54},
    {"FRET", 60},
    {"RET", 61},
    {"END", 62},
    {"NOP", 63},
    {"HLT", 0xFFFFFF},
#define SCN_NAME_ROW(code, name, ...) {#name, code},
    // executor commands
    EX_COMMAND_LIST(SCN_NAME_ROW)
    // game commands (codes 64 to 102)
    GAME_COMMAND_LIST(SCN_NAME_ROW)
#undef SCN_NAME_ROW
};

bool EqualNoCase(std::string_view a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  // Both strings must end together: "AD" against "ADD" leaves the loop at i = 2 with a 'D' left
  // over, so a prefix does not match.
  return i == a.size() && b[i] == 0;
}

}  // namespace

std::span<const ScnOpName> ScnOpNames() { return kNames; }

bool ScnOpCode(std::string_view name, int32_t& code) {
  for (const ScnOpName& n : kNames)
    if (EqualNoCase(name, n.name)) {
      code = n.code;
      return true;
    }
  return false;
}

const char* ScnOpNameOf(int32_t code) {
  // Row order decides which name a code with several gets, so an alias must come after the main
  // name.
  for (const ScnOpName& n : kNames)
    if (n.code == code) return n.name;
  return nullptr;
}

}  // namespace qztool
