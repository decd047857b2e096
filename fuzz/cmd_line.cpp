// The program's command line: the data folder (quoted or bare), /H with its
// process id, /T and other switches, Shift-JIS bytes cut anywhere.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/startup.h"
#include "engine/sysstate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A C string, as the entry hands it over: the text up to its first NUL.
  const std::string line(reinterpret_cast<const char*>(data), size);
  engine::SysFlags = 0;
  engine::SysFolders.cmdDataFolder.clear();
  engine::WaitHandle = 0;
  engine::SysCmdLineParse(line.c_str());
  // The folder is kept whole: never cut inside a double-byte character.
  if (engine::SysFolders.cmdDataFolder.size() >= engine::kSysPathMax) __builtin_trap();
  return 0;
}
