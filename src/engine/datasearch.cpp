/*
 * Finds a data file by building full paths in a fixed order and stopping at the first that exists,
 * with the folders tried before the drives. Flags, folders and the drive list are read afresh on
 * each search, so a changed setting or drive counts from the next call.
 */
#include "engine/datasearch.h"

#include "engine/gameconfig.h"
#include "engine/sysstate.h"
#include "platform/file.h"
#include "platform/kvstore.h"

namespace engine {

int32_t FileExist(const std::string& path) { return !path.empty() && plat::FileExists(path) ? 1 : 0; }

const char* const CDDefaultDriveKey = "System\\CurrentControlSet\\control\\MediaResources\\mci\\cdaudio";
const char* const CDDefaultDriveName = "Default Drive";

int32_t CDDriveDefaultGet() {
  const std::string letters = plat::DriveLetters();
  if (letters.empty()) return -1;
  uint32_t ordinal = 0;  // a missing setting names the first CD drive
  if (!plat::KvGetInt(CDDefaultDriveKey, CDDefaultDriveName, ordinal)) ordinal = 0;
  for (char l : letters) {
    if (l < 'A' || l > 'Z' || plat::DriveKindGet(l) != plat::DriveKind::Cdrom) continue;
    // The ordinal counts down over CD drives only: with CD drives D, F and G, ordinal 1 passes D
    // and returns 5 for F, while ordinal 3 runs out and gives -1.
    if (ordinal == 0) return l - 'A';
    --ordinal;
  }
  return -1;
}

int32_t DataFileSearchDrive(std::string& outPath, const std::string& name) {
  std::string letters = plat::DriveLetters();
  if (letters.empty()) return 0;
  auto tryDrive = [&](char letter) {
    std::string p = std::string(1, letter) + ":\\" + GameConfigGet().dataFolder + "\\" + name;
    if (!FileExist(p)) return false;
    outPath = p;
    return true;
  };
  int32_t def = CDDriveDefaultGet();
  char defLetter = 0;
  if (def >= 0 && def < 26) {
    char l = static_cast<char>('A' + def);
    if (letters.find(l) != std::string::npos) {
      defLetter = l;
      if (tryDrive(l)) return 1;
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (char l : letters) {
      // The default drive has had its turn; defLetter stays 0 when there was none, and then no
      // drive is skipped.
      if (l == defLetter) continue;
      bool cd = plat::DriveKindGet(l) == plat::DriveKind::Cdrom;
      if (cd != (pass == 0)) continue;
      if (tryDrive(l)) return 1;
    }
  }
  return 0;
}

int32_t DataFileSearch(std::string& outPath, const std::string& name) {
  uint32_t flags = SysFlags.load();
  auto tryFolder = [&](const std::string& folder) {
    if (folder.empty()) return false;
    // The name is joined directly, so a folder must already end in its separator.
    std::string p = folder + name;
    if (!FileExist(p)) return false;
    outPath = p;
    return true;
  };
  if ((flags & SYSF_DATADIR) && tryFolder(SysFolders.cmdDataFolder)) return 1;
  if ((flags & SYSF_INSTALLDIR) && tryFolder(SysFolders.installDataFolder)) return 1;
  if (tryFolder(SysFolders.programDataFolder)) return 1;
  if (DataFileSearchDrive(outPath, name)) return 1;
  outPath.clear();
  return 0;
}

}  // namespace engine
