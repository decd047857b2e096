/*
 * Builds the Markdown reference of scenario commands from the two macro lists, so codes, names and
 * column texts come straight from the list rows. ScnCommandDoc walks the executor rows in runs
 * that share a high byte, looks up a title for the run and has Table append the section; the game
 * rows follow as a single section. A failure at any step ends the build with the reason in error,
 * and out then keeps the part already written.
 */
#include "scn_doc.h"

#include <cstdint>
#include <cstdio>
#include <span>

#include "exec/cmdlist.h"
#include "game/core/gamecmdlist.h"

namespace qztool {
namespace {

struct DocRow {
  int32_t code;
  const char* name;
  const char* operands;
  const char* result;
};

constexpr DocRow kExRows[] = {
#define SCN_DOC_ROW(code, name, handler, least, fewer, operands, result) {code, #name, operands, result},
    EX_COMMAND_LIST(SCN_DOC_ROW)
#undef SCN_DOC_ROW
};

constexpr DocRow kGameRows[] = {
#define SCN_DOC_ROW(code, name, handler, least, operands, result) {code, #name, operands, result},
    GAME_COMMAND_LIST(SCN_DOC_ROW)
#undef SCN_DOC_ROW
};

// The executor's command groups: the high byte of the code.
struct DocGroup {
  int32_t group;
  const char* title;
};

constexpr DocGroup kGroups[] = {
    {0x01, "message windows"},
    {0x02, "selection and interrupt labels"},
    {0x03, "system, persistent data, waits, input, lists, strings"},
    {0x04, "screen effects"},
    {0x05, "background"},
    {0x06, "bodies"},
    {0x07, "sound"},
    {0x08, "bitmaps"},
    {0x09, "sprites"},
    {0x0A, "resource memory"},
    {0xFF, "tools and debugging"},
};

const char* GroupTitle(int32_t group) {
  for (const DocGroup& g : kGroups)
    if (g.group == group) return g.title;
  return nullptr;
}

std::string Hex(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
  return buf;
}

// A table cell: '|' would end the cell.
std::string Cell(const char* text) {
  std::string s;
  for (const char* p = text; *p; ++p) {
    if (*p == '|') s += '\\';
    s += *p;
  }
  return s;
}

bool Table(std::span<const DocRow> rows, const std::string& heading, std::string& out, std::string& error) {
  out += "### " + heading + "\n\n| code | name | operands | result |\n|---|---|---|---|\n";
  for (const DocRow& r : rows) {
    // A row is refused for an empty text, not for a null one: both pointers are read here and must
    // be valid.
    if (!*r.operands || !*r.result) {
      error = std::string(r.name) + ": no operands or no result in its list row";
      return false;
    }
    out += "| " + Hex(r.code) + " | `" + r.name + "` | " + Cell(r.operands) + " | " + Cell(r.result) + " |\n";
  }
  return true;
}

}  // namespace

bool ScnCommandDoc(std::string& out, std::string& error) {
  out.clear();
  const std::span<const DocRow> ex = kExRows;
  for (size_t first = 0; first < ex.size();) {
    // The group is the high byte: a code of 0x312 gives 3, and the heading range becomes
    // 0x300-0x3FF. Runs are made of neighbouring rows, so a list out of code order would give one
    // group two tables.
    const int32_t group = ex[first].code >> 8;
    size_t end = first;
    while (end < ex.size() && ex[end].code >> 8 == group) ++end;
    const char* title = GroupTitle(group);
    if (!title) {
      error = Hex(ex[first].code) + ": its command group " + Hex(group << 8) + " has no title";
      return false;
    }
    if (!out.empty()) out += '\n';
    if (!Table(ex.subspan(first, end - first), Hex(group << 8) + "-" + Hex(group << 8 | 0xFF) + ": " + title, out,
               error))
      return false;
    first = end;
  }
  const std::span<const DocRow> game = kGameRows;
  out += '\n';
  // The range in the heading comes from the first and last rows, so it holds as long as the game
  // list stays in code order.
  return Table(game,
               "game commands (" + Hex(game.front().code) + "-" + Hex(game.back().code) + ", " +
                   std::to_string(game.front().code) + " to " + std::to_string(game.back().code) + ")",
               out, error);
}

}  // namespace qztool
