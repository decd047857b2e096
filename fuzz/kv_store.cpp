// The key-value store file ("registry.kv" in the settings folder): a fuzzed
// file is loaded, read by the keys it names and written back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "platform/kvstore.h"

namespace {

// A settings folder of this process, removed at exit (a plain array: it
// outlives the exit handler).
char g_folder[] = "/tmp/fuzz_kv_XXXXXX";

const char* Folder() {
  static const bool made = [] {
    if (!mkdtemp(g_folder)) return false;
    setenv("CORALQZ_HOME", g_folder, 1);
    std::atexit([] {
      unlink((std::string(g_folder) + "/registry.kv").c_str());
      rmdir(g_folder);
    });
    return true;
  }();
  return made ? g_folder : "/tmp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = std::string(Folder()) + "/registry.kv";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  plat::KvReload();
  // Keys from the input's first line (two tab-separated fields), and fixed ones.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string first = text.substr(0, text.find('\n'));
  const size_t tab = first.find('\t');
  const std::string key = first.substr(0, tab), name = tab == std::string::npos ? "" : first.substr(tab + 1);
  std::string s;
  uint32_t n = 0;
  for (const auto& [k, v] : {std::pair<std::string, std::string>{key, name}, {"Software\\Coral\\Quiz", "InstallDir"}}) {
    plat::KvGetString(k, v, s);
    plat::KvGetInt(k, v, n);
  }
  plat::KvSetInt("Software\\Coral\\Quiz", "Fuzz", n + 1);
  plat::KvGetString("Software\\Coral\\Quiz", "Fuzz", s);
  plat::KvDelete(key, name);
  unlink(path.c_str());
  return 0;
}
