// The scenario command reference (qztool scn doc), made from the executor's
// and the game's command lists.
#pragma once
#include <string>

namespace qztool {

// The reference as Markdown: one table per executor command group, in code
// order, then the game's commands. False with the reason in `error` when a
// row cannot be documented (a group without a title, an empty column).
bool ScnCommandDoc(std::string& out, std::string& error);

}  // namespace qztool
