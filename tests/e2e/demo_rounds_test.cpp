// The demo data set as players meet it over time: three quiz rounds in one
// start of the assembled program (headless), each asking ten different
// questions; and a rebuild of the same sources, which gives the same bytes,
// so that a save made before it still loads after it.
//
// The demo player (demo_player.h) plays each start as the demo's own run
// does; its quiz poll also notes each question drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "demo_player.h"
#include "engine/inputstate.h"
#include "game/core/quizlist.h"
#include "game/screen/quiz.h"
#include "platform/headless.h"
#include "platform/text.h"
#include "scn/run.h"
#include "support/testutil.h"

#if defined(QZ_BUILD_DIR) && defined(QZ_SOURCE_DIR)

namespace {

namespace hl = plat::headless;
namespace fs = std::filesystem;

using qztest::kCodeQuizRun;
using qztest::kCodeSaveScreen;
using qztest::kModeContinue;
using qztest::kModeQuit;
using qztest::kModeQuiz;
using qztest::kModeStory;
using qztest::Plan;

std::string BuiltDemo() { return std::string(QZ_BUILD_DIR) + "/demo"; }

// What one start saw, written on the scene thread, read by the player
// thread and the test.
struct Seen : qztest::DemoRun {
  // Each QuizRun's questions (their first lines, in the order drawn).
  std::vector<std::vector<std::string>> rounds;
  // The scenario position at each SaveScreen.
  std::vector<std::pair<std::string, int32_t>> savePoints;
  // The question shown last: its text and the table's not-asked count when
  // it was drawn (a draw changes the count even when it draws the same
  // question again), and its answer.
  std::string shown;
  int32_t notAsked = -1;
  int32_t answer = -1;

  void CommandBegins(int32_t code) override {
    if (code == kCodeQuizRun) {
      // Nothing drawn yet: what the screen shows now is the last round's.
      rounds.emplace_back();
      shown = game::QuizText.quizTextBuffer;
      notAsked = game::QuizTable.notAsked;
      answer = -1;
    }
    if (code == kCodeSaveScreen)
      savePoints.emplace_back(scn::ScnFileName() ? scn::ScnFileName() : "", scn::ScnGetLastPc());
  }

  // A question drawn since the last poll is noted and its answer looked up
  // in the table; the answer is pressed until the screen takes it.
  void QuizPolled() override {
    std::lock_guard g(lock);
    const std::string now = game::QuizText.quizTextBuffer;
    if (now != shown || game::QuizTable.notAsked != notAsked) {
      shown = now;
      notAsked = game::QuizTable.notAsked;
      answer = -1;
      for (int32_t i = 0; i < game::QuizTable.count && answer < 0; ++i) {
        uint8_t a = 0;
        char text[game::kQuizTextSize] = {};
        if (!game::QuizQuestionGet(i, &a, text, sizeof text)) continue;
        const std::string first(text, std::strcspn(text, "\n"));
        if (first.empty() || now.find(first) == std::string::npos) continue;
        answer = a == 1 ? 1 : 0;
        if (!rounds.empty()) rounds.back().push_back(plat::SjisToUtf8(first));
      }
    }
    if (answer >= 0) engine::KeyDownRecord(answer == 1 ? 'Z' : 'X', 1, false);
  }
};

// One start of the program on a data set, played by the plan; its exit code.
int32_t Play(const std::string& folder, Seen& seen, const Plan& plan) {
  qztest::DemoPlayer player(seen, plan, 150);
  return qztest::DemoPlay(folder, seen, player);
}

struct Built {
  int status;
  std::string out;
};
// qztool demo from the sources into a folder.
Built DemoBuild(const std::string& out) {
  Built b{-1, {}};
  const std::string cmd = std::string("'") + QZTOOL_PATH + "' demo '" + QZ_SOURCE_DIR + "/demo' '" + out + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return b;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) b.out.append(buf, n);
  b.status = pclose(p);
  return b;
}

// The files below a folder, by their path inside it.
std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec))
    if (e.is_regular_file()) out.insert(e.path().lexically_relative(root).string());
  return out;
}

class DemoRoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(BuiltDemo() + "/DATA/CORALQ00.MEP")) << "the demo target makes " << BuiltDemo();
    qztest::SettingsFilesRemove();
  }
  void TearDown() override { qztest::DemoPlayReset(); }
};

// Three quiz rounds from the title in one start: every round asks ten
// questions and none of them twice.
TEST_F(DemoRoundsTest, ThreeRoundsInOneStartAskNoQuestionTwice) {
  Seen seen;
  ASSERT_EQ(Play(BuiltDemo(), seen, Plan{{kModeQuiz, kModeQuiz, kModeQuiz, kModeQuit}}), 0);
  ASSERT_EQ(hl::BoxRecords().size(), 1u) << qztest::BoxesShown();
  ASSERT_EQ(seen.rounds.size(), 3u);
  ASSERT_EQ(seen.results.size(), 3u);
  for (size_t k = 0; k < seen.rounds.size(); ++k) {
    SCOPED_TRACE("round " + std::to_string(k + 1));
    std::string asked;
    for (const std::string& q : seen.rounds[k]) asked += q + "\n";
    EXPECT_EQ(seen.rounds[k].size(), 10u) << asked;
    EXPECT_EQ(std::set<std::string>(seen.rounds[k].begin(), seen.rounds[k].end()).size(), seen.rounds[k].size())
        << asked;
    EXPECT_EQ(seen.results[k], 10);  // every answer was right
  }
}

// Building the demo again from the same sources gives the same files, byte
// for byte: nothing in them depends on when they were built.
TEST_F(DemoRoundsTest, TheSameSourcesBuildTheSameBytes) {
  qztest::TempDir tmp;
  const Built b = DemoBuild(tmp.path());
  ASSERT_EQ(b.status, 0) << b.out;
  const fs::path before = BuiltDemo() + "/DATA", after = tmp.File("DATA");
  const std::set<std::string> files = FilesBelow(before);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(FilesBelow(after), files);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(qztest::ReadFile((before / f).string()) == qztest::ReadFile((after / f).string()));
  }
}

// A save made on the demo as built goes on loading once the same sources
// were built again: the start does not find its scenarios changed (it would
// offer to erase the save), and continuing from it reaches its save point.
TEST_F(DemoRoundsTest, ASaveMadeBeforeARebuildLoadsAfterIt) {
  Seen first;
  ASSERT_EQ(Play(BuiltDemo(), first, Plan{{kModeStory, kModeQuit}, 0, true}), 0);
  ASSERT_EQ(hl::BoxRecords().size(), 1u) << qztest::BoxesShown();
  ASSERT_EQ(first.savePoints.size(), 1u);
  ASSERT_EQ(first.confirmations.load(), 1);

  qztest::TempDir tmp;
  const Built b = DemoBuild(tmp.path());
  ASSERT_EQ(b.status, 0) << b.out;

  Seen second;
  ASSERT_EQ(Play(tmp.path(), second, Plan{{kModeContinue, kModeQuit}}), 0);
  // Only the quit question: no "シナリオが更新されて" question at the start.
  EXPECT_EQ(hl::BoxRecords().size(), 1u) << qztest::BoxesShown();
  ASSERT_GE(second.savePoints.size(), 1u);
  EXPECT_EQ(second.savePoints[0], first.savePoints[0]);
}

}  // namespace

#endif
