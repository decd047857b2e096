// The scenario assembler: the readable text form of a compiled scenario file
// (see docs/scenario-assembly.md).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qztool {

// Assembles `source` (UTF-8 text). `sourceName` is the file name used for
// error messages and as the default debug source name. On failure `error`
// holds "NAME:LINE: message" and false is returned.
bool ScnAssemble(const std::string& source, const std::string& sourceName, std::vector<uint8_t>& image,
                 std::string& error);

}  // namespace qztool
