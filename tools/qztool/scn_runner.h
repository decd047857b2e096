// The scenario runner behind "qztool scn run": runs a compiled scenario file
// on the VM with a callback that prints every command that reaches it.
#pragma once
#include <cstdint>
#include <string>

namespace qztool {

struct ScnRunOptions {
  std::string file;  // host path of the first file; every load is served from its folder
  bool hasLabel = false;
  std::string label;  // Shift-JIS
  uint32_t commonSize = 8192;
  bool dump = false;
  uint32_t dumpOffset = 0;         // bytes into the master common area
  uint32_t dumpCount = 0;          // words
  uint64_t maxSteps = 10'000'000;  // instructions before the run is stopped (0 = no limit)
};

// Appends the run's report to `out` (the exact format of "scn run"); a
// problem of the tool itself, the VM's error texts and a stop at maxSteps go
// to `err`, one line each, in UTF-8. Returns the
// exit status: 0 when the run ended normally, 1 otherwise.
int ScnRunFile(const ScnRunOptions& opt, std::string& out, std::string& err);

}  // namespace qztool
