// A close of the whole program (headless) while the story's first page waits
// for its click with a face animated on it: the close stops the face and quiz
// workers on the main thread while the scene thread ends that same wait (and
// wakes the face worker as it does). The program quits as a confirmed close
// does; under the sanitizers, nothing of a stopped worker is touched after it
// was freed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "demo_player.h"
#include "engine/notify.h"
#include "game/core/decor.h"
#include "game/screen/quiz.h"
#include "game/work/face.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "program_reset.h"
#include "scn/run.h"

#if defined(QZ_BUILD_DIR)

namespace {

namespace fs = std::filesystem;

std::string BuiltDemo() { return std::string(QZ_BUILD_DIR) + "/demo"; }

// The run: the story's texts are counted; the first click wait of a story
// text with a face in a slot asks for the close.
struct CloseRun : qztest::DemoRun {
  std::atomic<bool> story{false};
  std::atomic<int32_t> closes{0};

  void CommandBegins(int32_t code) override {
    const std::string file = scn::ScnFileName() ? scn::ScnFileName() : "";
    story = code == qztest::kCodeMessageOut && file.find("STORY") != std::string::npos;
    // The game's own procedure is in place once a run has started.
    if (engine::NotifyHook.load() == &game::GameNotifyProc) engine::NotifyHook = CloseAtWait;
  }

  static uint32_t CloseAtWait(plat::Hwnd wnd, uint32_t id, uint32_t code, intptr_t info);
};
CloseRun* g_run = nullptr;

uint32_t CloseRun::CloseAtWait(plat::Hwnd wnd, uint32_t id, uint32_t code, intptr_t info) {
  const uint32_t r = game::GameNotifyProc(wnd, id, code, info);
  const bool waitBegins =
      code == engine::NOTIFY_WAIT1_BEGIN || code == engine::NOTIFY_WAIT2_BEGIN || code == engine::NOTIFY_WAIT3_BEGIN;
  // The player's close, as the window's close button sends it (the question
  // it asks is answered yes).
  if (waitBegins && g_run && g_run->story.load() && !game::FaceAnimIdle() && g_run->closes.load() == 0) {
    ++g_run->closes;
    plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
  }
  return r;
}

class CloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(BuiltDemo() + "/DATA/CORALQ00.MEP")) << "the demo target makes " << BuiltDemo();
    qztest::SettingsFilesRemove();
  }
  void TearDown() override {
    g_run = nullptr;
    qztest::DemoPlayReset();
  }
};

TEST_F(CloseTest, ACloseDuringAClickWaitWithAFaceQuitsCleanly) {
  CloseRun run;
  g_run = &run;
  qztest::DemoPlayer player(run, qztest::Plan{{qztest::kModeStory}}, 150);
  EXPECT_EQ(qztest::DemoPlay(BuiltDemo(), run, player), 0);
  EXPECT_EQ(run.closes.load(), 1);  // the close came at a wait of the story's, with a face
  EXPECT_EQ(game::FaceAnimThreadGet(), nullptr);
  EXPECT_EQ(game::QuizTextThreadGet(), nullptr);
  EXPECT_EQ(game::QuizTextEvent.load(), nullptr);  // freed by the shut-down, after the scene thread
}

}  // namespace

#endif
