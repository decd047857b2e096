// The program's assembly on the desktop back end.
#include "platform/backend.h"
#include "platform/file.h"
#include "program.h"

namespace program {

void ProgramDesktopAssemble() {
  plat::BackendInstall(plat::DesktopBackend());
  ProgramAssemble();
  plat::RemovableMediaMap();  // mounted media as CD drives, from D: on
  SettingsDriveMap();
}

}  // namespace program
