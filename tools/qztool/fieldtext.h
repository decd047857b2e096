// The "<name> <value>" field text that the dump commands print and the write
// commands read back: one field per line, blank lines ignored, numbers in
// decimal, byte strings in hex ("-" when empty).
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "qztool.h"

namespace qztool {

// Bytes as lower-case hex, "-" for none.
inline std::string Hex(const uint8_t* p, size_t n) {
  // Parse refuses a field without a value, so an empty byte string needs a visible mark; Bytes
  // turns "-" back into no bytes.
  if (n == 0) return "-";
  std::string s;
  // Two hex digits and the NUL that snprintf adds.
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// A parsed field text; each Take removes its field, so Done finds the
// unknown ones.
struct Fields {
  // Filled by Parse and emptied by Take; whatever is left when Done runs was never asked for.
  std::map<std::string, std::string> values;
  std::string error;

  // Splits each line at its first run of blanks, so blanks inside a value are kept: "name  a b"
  // gives "a b".
  bool Parse(const std::string& text) {
    size_t at = 0;
    // With "<=" a last line without a newline is still read; at then becomes size + 1 and the loop
    // ends.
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
      // Trailing blanks are gone by now, so something other than a blank must follow the separator
      // and the search cannot fail.
      std::string value = line.substr(line.find_first_not_of(" \t", sp));
      if (values.count(name)) return Bad("repeated field: " + name);
      values[name] = value;
    }
    return true;
  }
  // Keeps the first error only, and returns false so that callers can fail in one statement.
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
    // 18 digits at most stay below 10^18, so x cannot overflow int64_t. A lone "-" is refused here
    // too.
    if (i == v.size() || v.size() - i > 18) return Bad("not a number: " + name);
    int64_t x = 0;
    for (; i < v.size(); ++i) {
      if (v[i] < '0' || v[i] > '9') return Bad("not a number: " + name);
      x = x * 10 + (v[i] - '0');
    }
    if (neg) x = -x;
    if (x < lo || x > hi) return Bad("out of range: " + name);
    // Written only on success; a refused number leaves the caller's value as it was.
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
      // The even length tested above guarantees a second digit. "a5" gives 10 and 5, stored as 10
      // << 4 | 5 = 0xA5.
      const int h = nib(v[i]), l = nib(v[i + 1]);
      if (h < 0 || l < 0) return Bad("not hex: " + name);
      out.push_back(static_cast<uint8_t>(h << 4 | l));
    }
    return true;
  }
  // Must come after the last Take, or fields not yet taken are reported as unknown.
  bool Done() {
    if (!values.empty()) return Bad("unknown field: " + values.begin()->first);
    return true;
  }
};

// The text of a file argument, or of stdin for "-".
inline bool ReadInput(const std::string& arg, std::string& text) {
  std::vector<uint8_t> raw;
  if (arg == "-") {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) raw.insert(raw.end(), buf, buf + n);
  } else if (!qztool::ReadHostFile(arg, raw)) {
    return false;
  }
  // Reached only when the input was read, so a file that fails leaves text unchanged.
  text.assign(raw.begin(), raw.end());
  return true;
}

}  // namespace qztool
