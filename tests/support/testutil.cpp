/*
 * Gives tests scratch folders, whole-file reads and writes, shell commands, a lowered memory limit
 * and a lock probe. Tool joins several of them: it runs qztool in a TempDir through Run, sends the
 * output to a file there and reads it back. TempDir and AddressSpaceCap undo their effect in their
 * destructors, so the object must outlive the work that relies on it.
 */
#include "support/testutil.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/file.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace qztest {

TempDir::TempDir() {
  std::string tmpl = plat::TempFolderHost() + "/qztest-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in NUL. On
  // failure path_ stays empty and the destructor removes nothing.
  buf.push_back(0);
  if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool WriteFile(const std::string& hostPath, const std::vector<uint8_t>& data) {
  std::ofstream f(hostPath, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

bool WriteFile(const std::string& hostPath, const std::string& data) {
  return WriteFile(hostPath, std::vector<uint8_t>(data.begin(), data.end()));
}

std::vector<uint8_t> ReadFile(const std::string& hostPath) {
  std::ifstream f(hostPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int Run(const std::string& command) {
  int r = std::system(command.c_str());
  // -1 means the shell did not exit normally; a command ending in "exit 3" gives 3.
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

std::string QztoolPath() { return QZTOOL_PATH; }

ToolOut Tool(const TempDir& dir, const std::string& args) {
  std::string out = dir.File("stdout.txt");
  int st = Run("cd '" + dir.path() + "' && '" + QztoolPath() + "' " + args + " >'" + out + "' 2>/dev/null");
  auto bytes = ReadFile(out);
  return {st, std::string(bytes.begin(), bytes.end())};
}

std::string Sjis(const std::string& utf8) { return plat::Utf8ToSjis(utf8); }

AddressSpaceCap::AddressSpaceCap(uint64_t headroom) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)headroom;
#else
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  rlimit lim{};
  if (pages <= 0 || getrlimit(RLIMIT_AS, &lim) != 0) return;
  // statm's first field is the virtual size in pages: 50000 pages of 4096 bytes with 1000000 of
  // headroom give 205800000.
  uint64_t want = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + headroom;
  if (lim.rlim_max != RLIM_INFINITY && want > lim.rlim_max) return;
  oldSoft_ = lim.rlim_cur;
  lim.rlim_cur = want;
  active_ = setrlimit(RLIMIT_AS, &lim) == 0;
#endif
}

AddressSpaceCap::~AddressSpaceCap() {
  if (!active_) return;
  // The limits are read again so that the hard limit goes back unchanged.
  rlimit lim{};
  getrlimit(RLIMIT_AS, &lim);
  lim.rlim_cur = oldSoft_;
  setrlimit(RLIMIT_AS, &lim);
}

int32_t LockFromAnotherThread(plat::Mutex* m) {
  int32_t got = 0;
  std::thread t([&] {
    if (plat::MutexWait(m, 0) == plat::WAIT_OBJECT_0) {
      got = 1;
      plat::MutexRelease(m);
    }
  });
  // The join comes before got is read, so a plain int is enough.
  t.join();
  return got;
}

}  // namespace qztest
