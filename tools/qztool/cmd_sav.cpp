// qztool sav: prints a system save file field by field, and builds one from that text.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "exec/sysdata.h"
#include "fieldtext.h"
#include "platform/file.h"
#include "qztool.h"

namespace {

// Converts a system save file to lines of name and value, and such lines back to a file. Layout
// settles the size and place of each region first; Dump and Write then walk the same regions in
// the same order with the same names and offsets, so a change to one needs the same change in the
// other. Dump prints only after the file has been accepted and the whole text is built. Write
// fills a zeroed area and puts out the file only after the whole text has been checked.
constexpr const char* kName = "sav";

using qztool::Fields;
using qztool::Hex;
using qztool::ReadInput;

// The game's layout unless --layout gives another.
bool Layout(std::vector<std::string>& args, exec::SysDataLayout& layout, std::string& why) {
  // In the order of the option: SEEN, FLAGS, VARS, BYTES, SLOTS, PAYLOAD.
  uint64_t v[6] = {2048, 2048, 256, 0, 30, 168};
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--layout") continue;
    if (i + 1 >= args.size()) {
      why = "--layout needs SEEN,FLAGS,VARS,BYTES,SLOTS,PAYLOAD";
      return false;
    }
    const std::string layoutArg = args[i + 1];
    // Removes the option and its value, leaving the plain arguments for the caller to count. The
    // value was copied first because erase moves the strings behind it.
    args.erase(args.begin() + static_cast<ptrdiff_t>(i), args.begin() + static_cast<ptrdiff_t>(i) + 2);
    size_t at = 0;
    for (int k = 0; k < 6; ++k) {
      size_t end = layoutArg.find(',', at);
      // A comma must follow each of the first five numbers and none the sixth: 1,2,3 fails at k =
      // 2 for want of a comma, and a seventh number fails at k = 5.
      if ((end == std::string::npos) != (k == 5)) {
        why = "--layout needs six numbers";
        return false;
      }
      const std::string num = layoutArg.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // Ten digits are enough for 4294967295 and too few to make stoull throw; 4294967296 also has
      // ten and is caught by the last test.
      if (num.empty() || num.size() > 10 || num.find_first_not_of("0123456789") != std::string::npos ||
          std::stoull(num) > UINT32_MAX) {
        why = "bad --layout number: " + num;
        return false;
      }
      v[k] = std::stoull(num);
      // After the sixth number end is npos and this wraps to 0, but the loop is over by then.
      at = end + 1;
    }
    // Only the first --layout is used; a second one stays in args and fails the caller's count.
    break;
  }
  if (!exec::SysDataLayoutMake(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]), static_cast<uint32_t>(v[2]),
                               static_cast<uint32_t>(v[3]), static_cast<uint32_t>(v[4]), static_cast<uint32_t>(v[5]),
                               layout)) {
    why = "layout too large";
    return false;
  }
  return true;
}

uint32_t Slots(const exec::SysDataLayout& l) { return l.sizeS ? l.slotCount : 0; }

int Dump(std::vector<std::string> args) {
  exec::SysDataLayout l;
  std::string why;
  if (!Layout(args, l, why)) return qztool::Fail(kName, "%s", why.c_str());
  if (args.size() != 1) return qztool::Fail(kName, "usage: sav dump [--layout ...] FILE");
  const std::string path = qztool::HostPath(args[0]);
  if (!plat::FileExists(path)) return qztool::Fail(kName, "cannot read %s", args[0].c_str());
  std::vector<uint8_t> area(l.size);
  if (!exec::SysDataReadFile(path, l, area.data(), false))
    return qztool::Fail(kName, "%s: refused (short, wrong sum or wrong header)", args[0].c_str());
  const uint8_t* a = area.data();
  // Worked out from the loaded area, not copied from the file.
  std::string out = "sum " + std::to_string(exec::SysDataSum(a, l.size)) + "\n";
  out += "seenFlags " + Hex(a, l.sizeA) + "\n";
  out += "sysFlags " + Hex(a + l.offB, l.sizeB) + "\n";
  for (uint32_t i = 0; i < l.sysVarCount; ++i)
    out += "sysVar[" + std::to_string(i) + "] " +
           std::to_string(static_cast<int32_t>(base::Get32(a + l.offV + 4 * i))) + "\n";
  out += "byteArea " + Hex(a + l.offX, l.sizeX) + "\n";
  for (uint32_t s = 0; s < Slots(l); ++s) {
    // A slot is a 16-byte header, with its sum at 12, followed by the payload. The cast makes the
    // product as wide as size_t.
    const uint8_t* p = a + l.offS + static_cast<size_t>(s) * l.SlotSize();
    const std::string n = "slot[" + std::to_string(s) + "].";
    out += n + "magic " + std::to_string(base::Get16(p)) + "\n";
    out += n + "year " + std::to_string(base::Get16(p + 2)) + "\n";
    out += n + "month " + std::to_string(p[4]) + "\n";
    out += n + "day " + std::to_string(p[5]) + "\n";
    out += n + "weekday " + std::to_string(p[6]) + "\n";
    out += n + "hour " + std::to_string(p[7]) + "\n";
    out += n + "minute " + std::to_string(p[8]) + "\n";
    out += n + "second " + std::to_string(p[9]) + "\n";
    out += n + "ms " + std::to_string(base::Get16(p + 10)) + "\n";
    out += n + "sum " + std::to_string(base::Get32(p + 12)) + "\n";
    out += n + "payload " + Hex(p + 16, l.slotPayload) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int Write(std::vector<std::string> args) {
  exec::SysDataLayout l;
  std::string why;
  if (!Layout(args, l, why)) return qztool::Fail(kName, "%s", why.c_str());
  if (args.size() != 2) return qztool::Fail(kName, "usage: sav write [--layout ...] IN.TXT OUT");
  std::string text;
  if (!ReadInput(args[0], text)) return qztool::Fail(kName, "cannot read %s", args[0].c_str());
  Fields f;
  if (!f.Parse(text)) return qztool::Fail(kName, "%s", f.error.c_str());
  std::vector<uint8_t> area(l.size);
  uint8_t* a = area.data();
  int64_t sum = 0;
  // The sum may be left out. If given it must fit 32 bits, but its value does not go into the
  // image.
  if (f.values.count("sum") && !f.Number("sum", 0, UINT32_MAX, sum)) return qztool::Fail(kName, "%s", f.error.c_str());
  auto bytes = [&](const std::string& name, uint8_t* dst, uint32_t size) {
    std::vector<uint8_t> b;
    if (!f.Bytes(name, b)) return false;
    if (b.size() != size) return f.Bad(name + ": " + std::to_string(b.size()) + " bytes, want " + std::to_string(size));
    // An empty vector's data may be null, which memcpy must not be given even for size 0.
    if (size) std::memcpy(dst, b.data(), size);
    return true;
  };
  if (!bytes("seenFlags", a, l.sizeA) || !bytes("sysFlags", a + l.offB, l.sizeB))
    return qztool::Fail(kName, "%s", f.error.c_str());
  for (uint32_t i = 0; i < l.sysVarCount; ++i) {
    int64_t v = 0;
    if (!f.Number("sysVar[" + std::to_string(i) + "]", INT32_MIN, INT32_MAX, v))
      return qztool::Fail(kName, "%s", f.error.c_str());
    // Keeps the bit pattern: -1 is stored as FFFFFFFF, which Dump reads back as -1.
    base::Put32(a + l.offV + 4 * i, static_cast<uint32_t>(static_cast<int32_t>(v)));
  }
  if (!bytes("byteArea", a + l.offX, l.sizeX)) return qztool::Fail(kName, "%s", f.error.c_str());
  for (uint32_t s = 0; s < Slots(l); ++s) {
    uint8_t* p = a + l.offS + static_cast<size_t>(s) * l.SlotSize();
    const std::string n = "slot[" + std::to_string(s) + "].";
    int64_t magic, year, month, day, weekday, hour, minute, second, ms, ssum;
    // Each limit is the width of the stored field, so the casts below lose nothing; month 13
    // passes, as no calendar is checked. The chain stops at the first bad field, and none of the
    // variables is read unless all were filled.
    if (!f.Number(n + "magic", 0, UINT16_MAX, magic) || !f.Number(n + "year", 0, UINT16_MAX, year) ||
        !f.Number(n + "month", 0, UINT8_MAX, month) || !f.Number(n + "day", 0, UINT8_MAX, day) ||
        !f.Number(n + "weekday", 0, UINT8_MAX, weekday) || !f.Number(n + "hour", 0, UINT8_MAX, hour) ||
        !f.Number(n + "minute", 0, UINT8_MAX, minute) || !f.Number(n + "second", 0, UINT8_MAX, second) ||
        !f.Number(n + "ms", 0, UINT16_MAX, ms) || !f.Number(n + "sum", 0, UINT32_MAX, ssum) ||
        !bytes(n + "payload", p + 16, l.slotPayload))
      return qztool::Fail(kName, "%s", f.error.c_str());
    base::Put16(p, static_cast<uint16_t>(static_cast<uint32_t>(magic)));
    base::Put16(p + 2, static_cast<uint16_t>(static_cast<uint32_t>(year)));
    p[4] = static_cast<uint8_t>(month);
    p[5] = static_cast<uint8_t>(day);
    p[6] = static_cast<uint8_t>(weekday);
    p[7] = static_cast<uint8_t>(hour);
    p[8] = static_cast<uint8_t>(minute);
    p[9] = static_cast<uint8_t>(second);
    base::Put16(p + 10, static_cast<uint16_t>(static_cast<uint32_t>(ms)));
    base::Put32(p + 12, static_cast<uint32_t>(ssum));
  }
  // Comes before the write, so a text refused here leaves the output file as it was.
  if (!f.Done()) return qztool::Fail(kName, "%s", f.error.c_str());
  if (!qztool::WriteHostFile(args[1], exec::SysDataImage(l, a)))
    return qztool::Fail(kName, "cannot write %s", args[1].c_str());
  return 0;
}

int Sav(int argc, char** argv) {
  // Skips the command and the subcommand; with argc of 2 or less both ends are argv + argc and the
  // list is empty.
  std::vector<std::string> args(argv + (argc > 2 ? 2 : argc), argv + argc);
  if (argc >= 2 && !std::strcmp(argv[1], "dump")) return Dump(args);
  if (argc >= 2 && !std::strcmp(argv[1], "write")) return Write(args);
  return qztool::Fail(kName, "usage: sav dump [--layout ...] FILE | sav write [--layout ...] IN.TXT OUT");
}

}  // namespace

QZTOOL_COMMAND("sav", "dump [--layout SEEN,FLAGS,VARS,BYTES,SLOTS,PAYLOAD] FILE | write [--layout ...] IN.TXT OUT",
               "prints a system save file (COQZ.SAV) field by field, or builds one from that text", Sav);
