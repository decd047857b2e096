// Last-write times of built files taken from their bytes. The engine takes a
// scenario's last-write time (of the loose file or of its archive entry) as
// its version: a save made with another time is refused as made with an
// older scenario, so building the same sources again must give the same time.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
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

// Sets a host file's last-write (and access) time to a FILETIME.
inline bool StampSet(const std::string& hostPath, uint64_t filetime) {
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  if (filetime < kUnixEpoch) return false;
  const uint64_t since = filetime - kUnixEpoch;
  struct timespec t[2];
  t[0].tv_sec = static_cast<time_t>(since / 10000000);
  t[0].tv_nsec = static_cast<long>(since % 10000000 * 100);
  t[1] = t[0];
  return utimensat(AT_FDCWD, hostPath.c_str(), t, 0) == 0;
}

}  // namespace qztool
