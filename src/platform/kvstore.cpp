/*
 * Keeps named strings and 32-bit integers in one map and mirrors that map to a text file. Each
 * get, set or delete takes the lock, loads the file if that has not been done yet, and then works
 * on the map. A change rewrites the whole file before the call returns, so the result of a setter
 * tells whether the write succeeded. The helpers take no lock and rely on their caller holding it.
 */
#include "platform/kvstore.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace plat {
namespace {

// Stored as text, one value a line: "key<TAB>name<TAB>s|i<TAB>value", with key,
// name and string values in hex so that any byte survives. Keys and names are
// compared without regard to ASCII case, as the registry does.
struct Value {
  // Selects which of the two fields below counts; a getter of the other type fails rather than
  // converting.
  bool isInt = false;
  std::string str;
  uint32_t num = 0;
};

std::mutex g_lock;
bool g_loaded = false;
std::map<std::string, Value> g_values;  // folded "key\x01name" -> value

std::string Fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string Id(const std::string& key, const std::string& name) { return Fold(key) + '\x01' + Fold(name); }

std::string Hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  // An empty string becomes "-", which no hex text can contain, so a field in the file is never
  // blank.
  return out.empty() ? "-" : out;
}

bool Unhex(std::string_view h, std::string& out) {
  out.clear();
  if (h == "-") return true;
  if (h.size() % 2) return false;
  auto v = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < h.size(); i += 2) {
    int a = v(h[i]), b = v(h[i + 1]);
    if (a < 0 || b < 0) return false;
    // The high digit comes first, as Hex writes it: "4a" gives 4 * 16 + 10 = 74, the byte 'J'.
    out += static_cast<char>(a * 16 + b);
  }
  return true;
}

std::string StorePath() { return SettingsFolderHost() + "/registry.kv"; }

void Load() {
  if (g_loaded) return;
  // Set before the read, so a missing file counts as an empty store and is not tried again until
  // KvReload.
  g_loaded = true;
  g_values.clear();
  std::vector<uint8_t> raw;
  if (!FileReadAll(StorePath(), raw)) return;
  std::string_view all(reinterpret_cast<const char*>(raw.data()), raw.size());
  while (!all.empty()) {
    size_t nl = all.find('\n');
    std::string_view line = all.substr(0, nl);
    all = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
    std::vector<std::string_view> f;
    size_t start = 0;
    // Runs one past the last character so that the end of the line closes the final field too.
    for (size_t i = 0; i <= line.size(); ++i) {
      if (i == line.size() || line[i] == '\t') {
        f.push_back(line.substr(start, i - start));
        start = i + 1;
      }
    }
    if (f.size() != 4) continue;  // a damaged line is skipped, the rest kept
    std::string key, name;
    if (!Unhex(f[0], key) || !Unhex(f[1], name)) continue;
    Value v;
    if (f[2] == "i") {
      v.isInt = true;
      // The field is copied to a string because strtoul needs a terminating zero, which a view
      // into the file does not have.
      v.num = static_cast<uint32_t>(std::strtoul(std::string(f[3]).c_str(), nullptr, 10));
    } else if (f[2] != "s" || !Unhex(f[3], v.str)) {
      continue;
    }
    // Ids are folded again on load, so lines that differ just in ASCII case share one entry and
    // the later line wins.
    g_values[Id(key, name)] = v;
  }
}

bool Save() {
  std::string out;
  for (auto& [k, v] : g_values) {
    // The keys come from Id, so the file holds folded names. Key "A", name "B" and integer 7 are
    // written as 61, 62, i and 7, with tabs between.
    auto sep = k.find('\x01');
    out += Hex(k.substr(0, sep)) + '\t' + Hex(k.substr(sep + 1)) + '\t';
    out += v.isInt ? "i\t" + std::to_string(v.num) : "s\t" + Hex(v.str);
    out += '\n';
  }
  return FileWriteAtomic(StorePath(), std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
}

}  // namespace

bool KvGetString(const std::string& key, const std::string& name, std::string& value) {
  std::lock_guard lk(g_lock);
  Load();
  auto it = g_values.find(Id(key, name));
  if (it == g_values.end() || it->second.isInt) return false;
  value = it->second.str;
  return true;
}

bool KvSetString(const std::string& key, const std::string& name, const std::string& value) {
  std::lock_guard lk(g_lock);
  Load();
  g_values[Id(key, name)] = Value{false, value, 0};
  return Save();
}

bool KvGetInt(const std::string& key, const std::string& name, uint32_t& value) {
  std::lock_guard lk(g_lock);
  Load();
  auto it = g_values.find(Id(key, name));
  if (it == g_values.end() || !it->second.isInt) return false;
  value = it->second.num;
  return true;
}

bool KvSetInt(const std::string& key, const std::string& name, uint32_t value) {
  std::lock_guard lk(g_lock);
  Load();
  g_values[Id(key, name)] = Value{true, {}, value};
  return Save();
}

bool KvDelete(const std::string& key, const std::string& name) {
  std::lock_guard lk(g_lock);
  Load();
  if (g_values.erase(Id(key, name)) == 0) return false;
  return Save();
}

void KvReload() {
  std::lock_guard lk(g_lock);
  // The old map stays in place until the next Load clears it.
  g_loaded = false;
}

}  // namespace plat
