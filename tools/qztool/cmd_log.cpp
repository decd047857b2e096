// qztool log: prints a read-text log field by field, and builds one from that text.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "exec/readlog.h"
#include "fieldtext.h"
#include "platform/file.h"
#include "qztool.h"

namespace {

// Converts a read-text log to field text and back. Dump parses the whole image and prints the
// number of entries, then five lines for each, with the name and the bits in hex. Write takes the
// same keys back, checks each entry and has ReadLogImage build the file image. Both spell the keys
// as "ReadLogEntry[i].field", so a key changed in one must be changed in the other.
constexpr const char* kName = "log";

using qztool::Fields;
using qztool::Hex;
using qztool::ReadInput;

int Dump(int argc, char** argv) {
  if (argc != 3) return qztool::Fail(kName, "usage: log dump FILE");
  std::vector<uint8_t> image;
  const std::string path = qztool::HostPath(argv[2]);
  if (!plat::FileExists(path) || !qztool::ReadHostFile(argv[2], image))
    return qztool::Fail(kName, "cannot read %s", argv[2]);
  std::vector<exec::ReadLogEntry> entries;
  switch (exec::ReadLogParse(image, entries)) {
    case exec::LogParse::Ok:
      break;
    case exec::LogParse::Foreign:
      return qztool::Fail(kName, "%s: not a read-text log (header differs)", argv[2]);
    case exec::LogParse::Damaged:
      return qztool::Fail(kName, "%s: damaged read-text log", argv[2]);
  }
  std::string out = "entries " + std::to_string(entries.size()) + "\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const exec::ReadLogEntry& e = entries[i];
    const std::string p = "ReadLogEntry[" + std::to_string(i) + "].";
    out += p + "stampLo " + std::to_string(e.stampLo) + "\n";
    out += p + "stampHi " + std::to_string(e.stampHi) + "\n";
    out += p + "bitCount " + std::to_string(e.bitCount) + "\n";
    // The name is measured up to its first NUL or the end of the array, so a name that fills the
    // array is still read within bounds, and bytes after a NUL are not shown.
    out += p + "name " + Hex(reinterpret_cast<const uint8_t*>(e.name), strnlen(e.name, sizeof e.name)) + "\n";
    out += p + "bits " + Hex(e.bits.data(), e.bits.size()) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int Write(int argc, char** argv) {
  if (argc != 4) return qztool::Fail(kName, "usage: log write IN.TXT OUT");
  std::string text;
  if (!ReadInput(argv[2], text)) return qztool::Fail(kName, "cannot read %s", argv[2]);
  Fields f;
  int64_t count = 0;
  // Number runs only when Parse succeeded, so f.error describes whichever of the two steps failed.
  if (!f.Parse(text) || !f.Number("entries", 0, INT32_MAX, count)) return qztool::Fail(kName, "%s", f.error.c_str());
  std::vector<exec::ReadLogEntry> entries;
  for (int64_t i = 0; i < count; ++i) {
    const std::string p = "ReadLogEntry[" + std::to_string(i) + "].";
    int64_t lo = 0, hi = 0, bits = 0;
    std::vector<uint8_t> name, data;
    // The values are held in 64 bits and limited to UINT32_MAX here, so the casts to uint32_t
    // further down lose nothing.
    if (!f.Number(p + "stampLo", 0, UINT32_MAX, lo) || !f.Number(p + "stampHi", 0, UINT32_MAX, hi) ||
        !f.Number(p + "bitCount", 0, UINT32_MAX, bits) || !f.Bytes(p + "name", name) || !f.Bytes(p + "bits", data))
      return qztool::Fail(kName, "%s", f.error.c_str());
    if (name.empty() || name.size() > 255 || std::memchr(name.data(), 0, name.size()))
      return qztool::Fail(kName, "%sname: empty, longer than 255 bytes or holding a NUL", p.c_str());
    // The bit count is rounded up to whole bytes: 9 bits need (9 + 7) / 8 = 2 bytes, and 0 bits
    // need none. Widening to 64 bits first keeps a count near UINT32_MAX from wrapping when 7 is
    // added.
    if (data.size() != (static_cast<uint64_t>(bits) + 7) / 8)
      return qztool::Fail(kName, "%sbits: %zu bytes for %lld bits", p.c_str(), data.size(),
                          static_cast<long long>(bits));
    exec::ReadLogEntry e;
    std::memcpy(e.name, name.data(), name.size());
    e.stampLo = static_cast<uint32_t>(lo);
    e.stampHi = static_cast<uint32_t>(hi);
    e.bitCount = static_cast<uint32_t>(bits);
    // The text has no line for this flag; being listed is what makes an entry a used one.
    e.used = true;
    e.bits = std::move(data);
    entries.push_back(std::move(e));
  }
  // Asked only after the keys of all entries have been taken, and before the output file is
  // touched.
  if (!f.Done()) return qztool::Fail(kName, "%s", f.error.c_str());
  const std::vector<uint8_t> image = exec::ReadLogImage(entries);
  if (image.empty() || !qztool::WriteHostFile(argv[3], image)) return qztool::Fail(kName, "cannot write %s", argv[3]);
  return 0;
}

int Log(int argc, char** argv) {
  if (argc >= 2 && !std::strcmp(argv[1], "dump")) return Dump(argc, argv);
  if (argc >= 2 && !std::strcmp(argv[1], "write")) return Write(argc, argv);
  return qztool::Fail(kName, "usage: log dump FILE | log write IN.TXT OUT");
}

}  // namespace

QZTOOL_COMMAND("log", "dump FILE | write IN.TXT OUT",
               "prints a read-text log (COQZ.LOG) field by field, or builds one from that text", Log);
