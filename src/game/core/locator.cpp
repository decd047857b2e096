/*
 * Looks for data files in a fixed order of folders and drives, and asks the user when one is
 * missing. DataArchivesRequire walks the configured archive lists through DataFilesRequire to
 * DataFileRequire, which repeats DataFileFind until the file turns up, is accepted or is given up.
 * The first file given up ends the whole check.
 */
#include "game/core/locator.h"

#include <vector>

#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/gameconfig.h"
#include "engine/sysstate.h"
#include "platform/file.h"
#include "platform/msgbox.h"

namespace game {

// found is written only on success, so on a miss the caller's string keeps its old value.
int32_t DataFileFindDrive(const std::string& name, std::string* found) {
  if (name.empty() || plat::DriveLetters().empty()) return 0;
  const int32_t def = CDDriveDefaultGet();
  // Numbers outside 0 to 25 name no drive letter and skip this step. Drive 3 with the folder DATA
  // and the name X.ARC gives D:\DATA\X.ARC.
  if (def >= 0 && def < 26) {
    const char letter = static_cast<char>('A' + def);
    if (plat::DriveKindGet(letter) != plat::DriveKind::None) {
      const std::string path = std::string(1, letter) + ":\\" + engine::GameConfigGet().dataFolder + "\\" + name;
      if (FileExist(path)) {
        if (found) *found = path;
        return 1;
      }
    }
  }
  // The rest in the engine's own order: CD drives, then the others. (It may
  // look at the default drive once more; a second miss changes nothing.)
  std::string path;
  if (!engine::DataFileSearchDrive(path, name)) return 0;
  if (found) *found = path;
  return 1;
}

int32_t DataFileFind(const std::string& name, std::string* found) {
  if (name.empty()) return 0;
  const uint32_t flags = engine::SysFlags.load();
  auto tryFolder = [&](const std::string& folder) {
    // Folder and name are joined as they are, so these folders must end with their own separator,
    // unlike the drive path above.
    if (folder.empty() || !FileExist(folder + name)) return false;
    if (found) *found = folder + name;
    return true;
  };
  if ((flags & engine::SYSF_DATADIR) && tryFolder(engine::SysFolders.cmdDataFolder)) return 1;
  if ((flags & engine::SYSF_INSTALLDIR) && tryFolder(engine::SysFolders.installDataFolder)) return 1;
  if (tryFolder(engine::SysFolders.programDataFolder)) return 1;
  return DataFileFindDrive(name, found);
}

namespace {

// The box texts around the file name (Shift-JIS), converted once.
const std::string& MissingText() {
  static const std::string t =
      base::SjisLiteral("\nファイルが見つかりません。\nインストールが正常に行われていない\n可能性があります。\n\n");
  return t;
}
const std::string& DiscText() {
  static const std::string t =
      base::SjisLiteral("\nコーラル・クイズ・カップ の DISC をドライブにセットしてください。\n\n");
  return t;
}

int NameBox(const std::string& lead, const std::string& name, uint32_t icon, int32_t mode) {
  const uint32_t buttons = mode == DATA_MODE_IGNORE ? plat::MB_ABORTRETRYIGNORE : plat::MB_RETRYCANCEL;
  return plat::MessageBox(0, lead + name + "\n", engine::GameConfigGet().title, buttons | icon);
}

}  // namespace

int DataMissingBox(const std::string& name, int32_t mode) {
  return NameBox(MissingText(), name, plat::MB_ICONEXCLAMATION, mode);
}

int DataDiscBox(const std::string& name, int32_t mode) {
  return NameBox(DiscText(), name, plat::MB_ICONASTERISK, mode);
}

int32_t DataFileRequire(const char* name, int32_t promptKind, int32_t mode) {
  if (!name || !*name) return 0;
  const std::string file = name;
  for (;;) {
    // Every Retry runs the full search again, so a disc put in while the box was open is found.
    if (DataFileFind(file)) return 1;
    engine::DataMissingHint(file);
    const int answer = promptKind == DATA_PROMPT_DISC ? DataDiscBox(file, mode) : DataMissingBox(file, mode);
    if (mode == DATA_MODE_IGNORE && answer == plat::IDIGNORE) return 1;
    // Abort and Cancel both end here.
    if (answer != plat::IDRETRY) return 0;
  }
}

int32_t DataFilesRequire(int32_t count, const char* const* names, int32_t promptKind, int32_t mode) {
  // A null list is fine with a count of 0; an empty archive row can arrive that way, as data() of
  // an empty vector may be null, and it passes.
  if (count < 0 || (count > 0 && !names)) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (!DataFileRequire(names[i], promptKind, mode)) return 0;
  return 1;
}

int32_t DataArchivesRequire() {
  for (size_t row = 0; row < 5; ++row) {
    std::vector<const char*> names;
    // The list borrows the configuration's strings, so s has to be a reference; pointers into a
    // copy would dangle after each step.
    for (const std::string& s : engine::GameConfigGet().arcList[row]) names.push_back(s.c_str());
    if (!DataFilesRequire(static_cast<int32_t>(names.size()), names.data(), DATA_PROMPT_DISC, DATA_MODE_RETRYCANCEL))
      return 0;
  }
  return 1;
}

}  // namespace game
