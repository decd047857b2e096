// The program's assembly on the desktop back end.
#include <dirent.h>

#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/frame.h"
#include "program.h"

namespace program {

namespace {

// Mounted removable media become CD drives, from D: on.
void MediaDrivesMap() {
  const char* user = std::getenv("USER");
  if (!user || !*user) return;
  char letter = 'D';
  for (std::string base : {std::string("/media/") + user, std::string("/run/media/") + user}) {
    DIR* d = opendir(base.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == ".." || letter > 'P') continue;
      plat::DriveSet(letter++, base + "/" + name, plat::DriveKind::Cdrom);
    }
    closedir(d);
  }
}

}  // namespace

void ProgramDesktopAssemble() {
  plat::DesktopInstall();
  plat::desktop::FrameInstall();
  plat::desktop::DialogInstall();
  ProgramAssemble();
  MediaDrivesMap();
  SettingsDriveMap();
}

}  // namespace program
