// The back-end record: one install puts every entry in place, and a record
// with an entry left out falls back to the plain behaviour for that entry.
#include "platform/backend.h"

#include <gtest/gtest.h>

#include "platform/cursor.h"
#include "platform/frame.h"
#include "platform/headless.h"

namespace {

TEST(Backend, HeadlessRecordHasTheEntriesOfAMachineWithoutDisplay) {
  const plat::Backend& b = plat::HeadlessBackend();
  EXPECT_STREQ(b.name, "headless");
  EXPECT_NE(b.start, nullptr);
  EXPECT_NE(b.window.messageBoxShow, nullptr);
  EXPECT_NE(b.frame.monitors, nullptr);
  EXPECT_NE(b.frame.changed, nullptr);
  EXPECT_NE(b.dialog.run, nullptr);
  EXPECT_NE(b.cursor.show, nullptr);
  EXPECT_NE(b.cursor.keyDown, nullptr);
  EXPECT_NE(b.canvasPresented, nullptr);
  EXPECT_NE(b.audio, nullptr);
  EXPECT_EQ(b.font, nullptr);  // fontconfig and FreeType, as the desktop
}

TEST(Backend, InstallIsOneCallAndResetsTheHeadlessModels) {
  plat::BackendInstall(plat::HeadlessBackend());
  EXPECT_STREQ(plat::BackendGet().name, "headless");
  plat::headless::KeyAsyncSet(0x41, true);
  plat::headless::FrameMonitorsSet({});
  EXPECT_TRUE(plat::KeyAsyncDown(0x41));
  plat::BackendInstall(plat::HeadlessBackend());
  EXPECT_FALSE(plat::KeyAsyncDown(0x41));
  ASSERT_EQ(plat::FrameMonitors().size(), 1u);
  EXPECT_EQ(plat::FrameMonitors()[0].rect, (plat::FrameRect{0, 0, 1024, 768}));
}

TEST(Backend, AnEntryLeftOutBehavesAsThePlainOne) {
  plat::Backend b = plat::HeadlessBackend();
  b.cursor = {};
  b.window = {};
  plat::BackendInstall(b);
  plat::headless::KeyAsyncSet(0x41, true);
  EXPECT_FALSE(plat::KeyAsyncDown(0x41));                          // no key is down
  EXPECT_EQ(plat::CursorStock(plat::IDC_ARROW), plat::IDC_ARROW);  // ids serve as handles
  EXPECT_NE(plat::BackendGet().window.loopWait, nullptr);          // the plain loop
  plat::BackendInstall(plat::HeadlessBackend());
}

}  // namespace
