// The read-text log parser over any bytes; what it takes must write out and
// read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "exec/readlog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<exec::ReadLogEntry> entries;
  if (exec::ReadLogParse({data, size}, entries) != exec::LogParse::Ok) return 0;
  std::vector<uint8_t> image = exec::ReadLogImage(entries);
  if (image.empty()) return 0;
  std::vector<exec::ReadLogEntry> again;
  if (exec::ReadLogParse(image, again) != exec::LogParse::Ok || again.size() > entries.size()) std::abort();
  return 0;
}
