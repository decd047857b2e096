// The key query of the desktop back end asks the keyboard itself (the X
// server's keymap): a key held before any window, or while another window
// has the focus, sends the program no event, and a rule that reads it at
// start-up (Shift takes a system save whose sum is wrong) must still see it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/keys.h"
#include "exec/exstate.h"
#include "exec/sysdata.h"
#include "platform/cursor.h"
#include "platform/memory.h"
#include "support/testutil.h"

namespace {

bool Until(const std::function<bool()>& cond, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The runner's display, taken before any test runs: a test's private
// session bus takes DISPLAY from the environment when it goes down.
const std::string kDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";

int Xdotool(const std::string& args) { return std::system(("DISPLAY=" + kDisplay + " xdotool " + args).c_str()); }

// Shift held on the X server's keyboard (XTest, as a player's hand), and
// let go at the end whatever happened.
class ShiftHeldOnTheKeyboard : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Xdotool("keydown shift"), 0) << "xdotool could not press Shift"; }
  void TearDown() override {
    ASSERT_EQ(Xdotool("keyup shift"), 0);
    EXPECT_TRUE(Until([] { return !plat::KeyAsyncDown(engine::VK_SHIFT); })) << "Shift still reads as held";
    exec::SysDataReset();
    std::error_code ec;
    std::filesystem::remove(exec::SettingsPath("COQZ.SAV"), ec);
    std::filesystem::remove(exec::SysDataCopyPath(exec::SettingsPath("COQZ.SAV")), ec);
  }
};

// No window exists: the query reads the keyboard.
TEST_F(ShiftHeldOnTheKeyboard, TheQueryAnswersHeldBeforeAnyWindow) {
  EXPECT_TRUE(Until([] { return plat::KeyAsyncDown(engine::VK_SHIFT); })) << "Shift never read as held";
  // Any thread may ask, as the scene thread does.
  bool seen = false;
  std::thread([&] { seen = plat::KeyAsyncDown(engine::VK_SHIFT); }).join();
  EXPECT_TRUE(seen);
  EXPECT_FALSE(plat::KeyAsyncDown(engine::VK_CONTROL));
}

// The program's read of the system save takes a file whose sum is wrong
// while Shift is held.
TEST_F(ShiftHeldOnTheKeyboard, ASystemSaveWithAWrongSumIsTaken) {
  exec::SysDataLayout layout;
  ASSERT_TRUE(exec::SysDataLayoutMake(64, 64, 4, 16, 2, 32, layout));
  exec::SysDataSizes = layout;
  std::vector<uint8_t> area(layout.size, 0);
  for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<uint8_t>(i * 13 + 1);
  std::vector<uint8_t> image = exec::SysDataImage(layout, area.data());
  image[exec::kSaveHeaderSize] ^= 1;  // the sum
  ASSERT_TRUE(qztest::WriteFile(exec::SettingsPath("COQZ.SAV"), image));
  ASSERT_TRUE(Until([] { return plat::KeyAsyncDown(engine::VK_SHIFT); })) << "Shift never read as held";
  std::vector<uint8_t> read(layout.size, 0xEE);
  EXPECT_EQ(exec::SysDataRead(0, read.data()), 1);
  EXPECT_EQ(read, area);
}

}  // namespace
