// What a headless run of the assembled program leaves behind, undone, so
// that the next test in the process starts from a clean program.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/gameconfig.h"
#include "engine/hooks.h"
#include "engine/startup.h"
#include "exec/hooks.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/text.h"
#include "platform/window.h"
#include "program.h"

namespace qztest {

// How many times longer a whole run may take than its guard says: the
// ThreadSanitizer build slows the program many times over, the unoptimised
// AddressSanitizer build a few times (more on a machine busy with other
// tests).
#if defined(__SANITIZE_THREAD__)
inline constexpr int kRunSlowdown = 20;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kRunSlowdown = 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr int kRunSlowdown = 20;
#elif __has_feature(address_sanitizer)
inline constexpr int kRunSlowdown = 3;
#else
inline constexpr int kRunSlowdown = 1;
#endif
#else
inline constexpr int kRunSlowdown = 1;
#endif

inline void ProgramRunReset() {
  plat::headless::CanvasFramesKeep(8);
  plat::headless::CanvasRecordsClear();
  program::ProgramReset();
  for (char l = 'A'; l <= 'Z'; ++l) plat::DriveSet(l, "");
  plat::ClockManual(false);
  plat::MainReset();
}

#ifdef QZ_BUILD_DIR
// The demo data set the build made.
inline std::string DemoFolder() { return std::string(QZ_BUILD_DIR) + "/demo"; }
#endif
// A file of the settings folder, and a slot file's name there.
inline std::string InSettings(const std::string& name) { return plat::SettingsFolderHost() + "/" + name; }
inline std::string SlotName(int32_t slot) {
  char b[16];
  std::snprintf(b, sizeof b, "COQZ%02d.SAV", slot);
  return b;
}
// The file's identity on the disk: the same after a rename, another after a copy.
inline ino_t Inode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The game's files in the settings folder (COQZ.*). The folder is one per
// test process, so a test that starts the program clears them first: a
// system save left by another test changes what the select menu offers.
inline std::vector<std::filesystem::path> SettingsFiles() {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(plat::SettingsFolderHost(), ec))
    if (e.is_regular_file() && e.path().filename().string().rfind("COQZ", 0) == 0) out.push_back(e.path());
  return out;
}

inline void SettingsFilesRemove() {
  std::error_code ec;
  for (const auto& f : SettingsFiles()) std::filesystem::remove(f, ec);
}

// Every box the run showed, caption and text in UTF-8, for a failure
// message ("no box" when there was none).
inline std::string BoxesShown() {
  std::string out;
  for (const auto& b : plat::headless::BoxRecords())
    out += "[" + plat::SjisToUtf8(b.caption) + "] " + plat::SjisToUtf8(b.text) + "\n";
  return out.empty() ? "no box" : out;
}

}  // namespace qztest
