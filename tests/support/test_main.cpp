// The main of every test executable: the headless back end, and a settings
// folder of its own so that no test touches a real home.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/backend.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string home = plat::TempFolderHost() + "/qztest-home-XXXXXX";
  std::vector<char> buf(home.begin(), home.end());
  buf.push_back(0);
  bool made = mkdtemp(buf.data()) != nullptr;
  if (made) setenv("CORALQZ_HOME", buf.data(), 1);
  plat::BackendInstall(plat::HeadlessBackend());
  int r = RUN_ALL_TESTS();
  std::error_code ec;
  if (made) std::filesystem::remove_all(buf.data(), ec);
  return r;
}
