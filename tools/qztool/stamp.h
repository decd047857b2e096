// Last-write times of built files taken from their bytes. The engine takes a
// scenario's last-write time (of the loose file or of its archive entry) as
// its version: a save made with another time is refused as made with an
// older scenario, so building the same sources again must give the same time.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace qztool {

// A FILETIME in whole seconds from 2000-01-01 UTC on (within 34 years), from
// a hash of the bytes: whole seconds keep it exact on every file system.
inline uint64_t ContentStamp(std::span<const uint8_t> bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  constexpr uint64_t kYear2000 = 125911584000000000ull;
  return kYear2000 + (h % (uint64_t{1} << 30)) * 10000000ull;
}

// Sets a host file's last-write time to a FILETIME.
inline bool StampSet(const std::string& hostPath, uint64_t filetime) {
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  if (filetime < kUnixEpoch) return false;
  const auto since = std::chrono::duration<int64_t, std::ratio<1, 10000000>>(filetime - kUnixEpoch);
  const std::chrono::sys_time<std::chrono::nanoseconds> sys{
      std::chrono::duration_cast<std::chrono::nanoseconds>(since)};
  std::error_code ec;
  std::filesystem::last_write_time(hostPath, std::chrono::file_clock::from_sys(sys), ec);
  return !ec;
}

}  // namespace qztool
