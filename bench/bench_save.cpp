// The file side of one slot save, as the game does it: the slot file written
// beside itself (temporary file, fsync, rename, folder sync), the index file
// written the same way, then the new slot file renamed over the old one. The
// sizes are those of a demo save (47,416 and 7,088 bytes). Building the image
// costs microseconds; this is the part a player waits for. The folder is the
// settings folder's file system (CORALQZ_HOME, else the temporary folder), so
// that the figure is that of the disk the saves really go to.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"

namespace {

constexpr size_t kSlotBytes = 47416, kIndexBytes = 7088;

std::string BenchFolder() {
  const char* home = std::getenv("CORALQZ_HOME");
  std::filesystem::path base = home && *home ? home : std::filesystem::temp_directory_path().string();
  std::filesystem::path dir = base / "qz-bench-save";
  std::filesystem::create_directories(dir);
  return dir.string();
}

void BM_SlotSaveFiles(benchmark::State& state) {
  const std::string dir = BenchFolder();
  plat::DriveSet('S', dir);
  std::vector<uint8_t> slot(kSlotBytes, 0x5A), index(kIndexBytes, 0xA5);
  for (auto _ : state) {
    bool ok = plat::FileWriteAtomic("S:\\COQZ00.SAV.new", slot);
    ok = ok && plat::FileWriteAtomic("S:\\COQZ.SAV", index);
    ok = ok && plat::FileRename("S:\\COQZ00.SAV.new", "S:\\COQZ00.SAV");
    if (!ok) {
      state.SkipWithError("a write failed");
      break;
    }
    slot[0]++;
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SlotSaveFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
