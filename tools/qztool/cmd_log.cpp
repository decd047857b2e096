// qztool log: prints a read-text log field by field, and builds one from that text.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "exec/readlog.h"
#include "platform/file.h"
#include "qztool.h"

namespace {

constexpr const char* kName = "log";

std::string Hex(const uint8_t* p, size_t n) {
  if (n == 0) return "-";
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// The text form: "<name> <value>" per line, blank lines ignored.
struct Fields {
  std::map<std::string, std::string> values;
  std::string error;

  bool Parse(const std::string& text) {
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
      size_t lead = line.find_first_not_of(" \t");
      if (lead == std::string::npos) continue;
      line = line.substr(lead);
      const size_t sp = line.find_first_of(" \t");
      if (sp == std::string::npos) return Bad("no value: " + line);
      std::string name = line.substr(0, sp);
      std::string value = line.substr(line.find_first_not_of(" \t", sp));
      if (values.count(name)) return Bad("repeated field: " + name);
      values[name] = value;
    }
    return true;
  }
  bool Bad(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }
  bool Take(const std::string& name, std::string& out) {
    auto it = values.find(name);
    if (it == values.end()) return Bad("missing field: " + name);
    out = it->second;
    values.erase(it);
    return true;
  }
  bool Number(const std::string& name, int64_t lo, int64_t hi, int64_t& out) {
    std::string v;
    if (!Take(name, v)) return false;
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && v[i] == '-') {
      neg = true;
      ++i;
    }
    if (i == v.size() || v.size() - i > 18) return Bad("not a number: " + name);
    int64_t x = 0;
    for (; i < v.size(); ++i) {
      if (v[i] < '0' || v[i] > '9') return Bad("not a number: " + name);
      x = x * 10 + (v[i] - '0');
    }
    if (neg) x = -x;
    if (x < lo || x > hi) return Bad("out of range: " + name);
    out = x;
    return true;
  }
  bool Bytes(const std::string& name, std::vector<uint8_t>& out) {
    std::string v;
    if (!Take(name, v)) return false;
    out.clear();
    if (v == "-") return true;
    if (v.size() % 2) return Bad("odd hex length: " + name);
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    for (size_t i = 0; i < v.size(); i += 2) {
      const int h = nib(v[i]), l = nib(v[i + 1]);
      if (h < 0 || l < 0) return Bad("not hex: " + name);
      out.push_back(static_cast<uint8_t>(h << 4 | l));
    }
    return true;
  }
  bool Done() {
    if (!values.empty()) return Bad("unknown field: " + values.begin()->first);
    return true;
  }
};

bool ReadInput(const std::string& arg, std::string& text) {
  std::vector<uint8_t> raw;
  if (arg == "-") {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) raw.insert(raw.end(), buf, buf + n);
  } else if (!qztool::ReadHostFile(arg, raw)) {
    return false;
  }
  text.assign(raw.begin(), raw.end());
  return true;
}

int Dump(int argc, char** argv) {
  if (argc != 3) return qztool::Fail(kName, "usage: log dump FILE");
  std::vector<uint8_t> image;
  const std::string path = qztool::HostPath(argv[2]);
  if (!plat::FileExists(path) || !qztool::ReadHostFile(argv[2], image))
    return qztool::Fail(kName, "cannot read %s", argv[2]);
  std::vector<exec::ReadLogEntry> entries;
  switch (exec::ReadLogParse(image, entries)) {
    case exec::LogParse::Ok: break;
    case exec::LogParse::Foreign: return qztool::Fail(kName, "%s: not a read-text log (header differs)", argv[2]);
    case exec::LogParse::Damaged: return qztool::Fail(kName, "%s: damaged read-text log", argv[2]);
  }
  std::string out = "entries " + std::to_string(entries.size()) + "\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const exec::ReadLogEntry& e = entries[i];
    const std::string p = "ReadLogEntry[" + std::to_string(i) + "].";
    out += p + "stampLo " + std::to_string(e.stampLo) + "\n";
    out += p + "stampHi " + std::to_string(e.stampHi) + "\n";
    out += p + "bitCount " + std::to_string(e.bitCount) + "\n";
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
  if (!f.Parse(text) || !f.Number("entries", 0, INT32_MAX, count)) return qztool::Fail(kName, "%s", f.error.c_str());
  std::vector<exec::ReadLogEntry> entries;
  for (int64_t i = 0; i < count; ++i) {
    const std::string p = "ReadLogEntry[" + std::to_string(i) + "].";
    int64_t lo = 0, hi = 0, bits = 0;
    std::vector<uint8_t> name, data;
    if (!f.Number(p + "stampLo", 0, UINT32_MAX, lo) || !f.Number(p + "stampHi", 0, UINT32_MAX, hi) ||
        !f.Number(p + "bitCount", 0, UINT32_MAX, bits) || !f.Bytes(p + "name", name) || !f.Bytes(p + "bits", data))
      return qztool::Fail(kName, "%s", f.error.c_str());
    if (name.empty() || name.size() > 255 || std::memchr(name.data(), 0, name.size()))
      return qztool::Fail(kName, "%sname: empty, longer than 255 bytes or holding a NUL", p.c_str());
    if (data.size() != (static_cast<uint64_t>(bits) + 7) / 8)
      return qztool::Fail(kName, "%sbits: %zu bytes for %lld bits", p.c_str(), data.size(),
                          static_cast<long long>(bits));
    exec::ReadLogEntry e;
    std::memcpy(e.name, name.data(), name.size());
    e.stampLo = static_cast<uint32_t>(lo);
    e.stampHi = static_cast<uint32_t>(hi);
    e.bitCount = static_cast<uint32_t>(bits);
    e.used = true;
    e.bits = std::move(data);
    entries.push_back(std::move(e));
  }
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
