// The program's assembly on the headless back end (end-to-end tests).
#include "platform/backend.h"
#include "platform/file.h"
#include "program.h"

namespace program {

void ProgramHeadlessAssemble(const std::string& programFolder) {
  plat::BackendInstall(plat::HeadlessBackend());
  ProgramAssemble();
  if (!programFolder.empty()) plat::DriveSet('C', programFolder, plat::DriveKind::Fixed);
  SettingsDriveMap();
}

}  // namespace program
