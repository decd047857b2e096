// A small key-value store in the settings folder, in place of the registry.
// Values live under a key path ("Software\\Maker\\Game") by name; strings are
// Shift-JIS bytes, integers 32-bit. Every change is written at once (atomically)
// to "registry.kv" in the settings folder. Any thread may call these.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

bool KvGetString(const std::string& key, const std::string& name, std::string& value);
bool KvSetString(const std::string& key, const std::string& name, const std::string& value);
bool KvGetInt(const std::string& key, const std::string& name, uint32_t& value);
bool KvSetInt(const std::string& key, const std::string& name, uint32_t value);
bool KvDelete(const std::string& key, const std::string& name);
// Forgets the loaded copy, so the next call reads the file again (tests).
void KvReload();

}  // namespace plat
