// The main of the desktop tests: the desktop back end on the display the
// runner gives (DISPLAY), a settings folder of its own. Run bare, outside
// run-xvfb.sh, the executable runs itself under it on an X server of its
// own: on a desktop in use other windows would cover, take the focus from
// and move its windows. QZ_OWN_DISPLAY=1 runs the tests on DISPLAY as it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/desktop_probe.h"
#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/frame.h"
#include "platform/window.h"

int main(int argc, char** argv) {
  if (!std::getenv("QZ_OWN_DISPLAY")) {
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) self = argv[0];
    std::vector<char*> args{const_cast<char*>("bash"), const_cast<char*>(RUN_XVFB_PATH), const_cast<char*>("1280x1024"),
                            self.data()};
    args.insert(args.end(), argv + 1, argv + argc);
    args.push_back(nullptr);
    execvp("bash", args.data());
    std::perror("test_desktop: bash " RUN_XVFB_PATH);
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  std::string home = plat::TempFolderHost() + "/qzdesk-home-XXXXXX";
  std::vector<char> buf(home.begin(), home.end());
  buf.push_back(0);
  bool made = mkdtemp(buf.data()) != nullptr;
  if (made) setenv("CORALQZ_HOME", buf.data(), 1);
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  plat::MainThreadSet();
  plat::BackendInstall(plat::DesktopBackend());
  if (!plat::desktop::ProbeDisplay()) {
    std::fprintf(stderr, "test_desktop: no display could be opened; skipped\n");
    return 77;
  }
  int r = RUN_ALL_TESTS();
  std::error_code ec;
  if (made) std::filesystem::remove_all(buf.data(), ec);
  return r;
}
