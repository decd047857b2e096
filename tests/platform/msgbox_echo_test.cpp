// The box echo on stderr: every box is printed, a box equal to one printed
// long before included; only repeats within a second (the program's clock)
// are folded into one line with their count, which nothing loses.
#include <gtest/gtest.h>

#include <string>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

class MsgBoxEchoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::BackendInstall(plat::HeadlessBackend());
    plat::MainReset();
    plat::ClockManual(true, 1000);
    plat::ConsoleEchoReset();
    // A file failure that an earlier test left on this thread would be
    // told with the first box.
    plat::FileFailure stale;
    plat::FileLastFailureTake(stale);
    plat::MessageBoxEchoSet(true);
    plat::headless::BoxScript({});
  }
  void TearDown() override {
    plat::MessageBoxEchoSet(false);
    plat::ClockManual(false);
    plat::headless::BoxRecordsClear();
  }
  static void Box(const char* utf8) { plat::MessageBox(0, plat::Utf8ToSjis(utf8), "T", plat::MB_ICONASTERISK); }
};

// A refusal told twice with another box between is told twice; one that
// was printed before a reset (an earlier test, an earlier run) is printed
// again.
TEST_F(MsgBoxEchoTest, EveryBoxIsEchoed) {
  ::testing::internal::CaptureStderr();
  Box("ID 3 のセーブデータの操作に失敗しました。");
  plat::ClockAdvance(5000);
  Box("ID 3 のセーブデータの操作に失敗しました。");  // long after: again
  Box("他の箱");
  Box("ID 3 のセーブデータの操作に失敗しました。");
  plat::ConsoleEchoReset();
  Box("ID 3 のセーブデータの操作に失敗しました。");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string refusal = "coralqz: ID 3 のセーブデータの操作に失敗しました。\n";
  EXPECT_EQ(err, refusal + refusal + "coralqz: 他の箱\n" + refusal + refusal);
}

// A failure repeated every 30 ms for 1.5 s: one line when it starts, one
// with the count of the repeats of each further second, and the last count
// before the next line; every one of the 50 counted.
TEST_F(MsgBoxEchoTest, RepeatsWithinASecondFoldIntoOneLineWithTheirCount) {
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) {
    Box("書き出しに失敗しました。");
    plat::ClockAdvance(30);
  }
  Box("次の箱");
  // Answers are never folded: each is one.
  for (int i = 0; i < 2; ++i) plat::MessageBox(0, plat::Utf8ToSjis("消去しますか？"), "T", plat::MB_YESNO);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "coralqz: 書き出しに失敗しました。\n"
            "coralqz: 書き出しに失敗しました。 (34 more times)\n"
            "coralqz: 書き出しに失敗しました。 (15 more times)\n"
            "coralqz: 次の箱\n"
            "coralqz: 消去しますか？ -> はい\n"
            "coralqz: 消去しますか？ -> はい\n");
}

// The count of repeats still open is printed when the echo ends.
TEST_F(MsgBoxEchoTest, TheLastCountIsPrintedWhenTheEchoEnds) {
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) plat::ConsoleLineUtf8("the folder could not be flushed");
  plat::MessageBoxEchoSet(false);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "coralqz: the folder could not be flushed\n"
            "coralqz: the folder could not be flushed (2 more times)\n");
}

}  // namespace
