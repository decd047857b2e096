// Helpers shared by the test executables.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {
struct Mutex;
}

namespace qztest {

// A fresh host folder, removed with everything in it at the end of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool WriteFile(const std::string& hostPath, const std::vector<uint8_t>& data);
bool WriteFile(const std::string& hostPath, const std::string& data);
std::vector<uint8_t> ReadFile(const std::string& hostPath);
// Runs a shell command; returns its exit status.
int Run(const std::string& command);
// The qztool program of this build.
std::string QztoolPath();
// Runs qztool with `args` (a shell word list) in `dir`; its exit status and
// standard output.
struct ToolOut {
  int status;
  std::string text;
};
ToolOut Tool(const TempDir& dir, const std::string& args);
// UTF-8 to Shift-JIS, for writing expected texts in tests.
std::string Sjis(const std::string& utf8);
// Another thread's try for the mutex, without waiting: 1 taken (and given
// back), 0 busy.
int32_t LockFromAnotherThread(plat::Mutex* m);

// A four-byte tag appended to a fixture (fields: base/bytes.h).
inline void PutTag(std::vector<uint8_t>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(tag[i]));
}
// Lowers the process's address-space limit to what it uses now plus
// headroom, while it lives, so a test sees an allocation far beyond its input
// fail instead of succeeding lazily. Inactive under the address and thread
// sanitizers, which reserve huge address ranges.
class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(uint64_t headroom);
  ~AddressSpaceCap();
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
  uint64_t oldSoft_ = 0;
};

}  // namespace qztest
