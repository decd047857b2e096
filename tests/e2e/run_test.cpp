// The assembled program from start-up to exit on the headless back end: a
// data set of the game's five archives (each with the owner file), the
// system sounds, the select menu's pictures and the three entry scenarios
// runs start-up, BOOT and TITLE; TITLE opens the select menu, a mode is
// chosen with the keys, and the confirmed quit ends the program. The menu's
// freeze, transition and sounds are seen where they end up: in the frames
// the canvas presented and in what the audio sink played.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/arcsearch.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/restable_fixture.h"
#include "engine/sound_fixture.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "exec/hooks.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "pack/arcwrite.h"
#include "platform/audio_headless.h"
#include "platform/backend.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/window.h"
#include "program.h"
#include "program_reset.h"
#include "scn_asm.h"
#include "snd/mix.h"
#include "support/canvas_read.h"
#include "support/testutil.h"

namespace {

namespace hl = plat::headless;
using Bytes = std::vector<uint8_t>;

// The stage comes from the base picture; small, so that many frames can be kept.
constexpr int32_t kStageW = 200, kStageH = 160;
// A point inside the first mode button (picture 911 at 45, 112).
constexpr int32_t kButtonX = 60, kButtonY = 130;
constexpr uint32_t kRed = 0xFF0000;

Bytes Asm(const std::string& text) {
  Bytes image;
  std::string error;
  EXPECT_TRUE(qztool::ScnAssemble(".common 64\n" + text, "T.TXT", image, error)) << error;
  return image;
}

Bytes Solid(int32_t w, int32_t h, uint32_t rgb) {
  return enginetest::Bmp24(w, h, [rgb](int32_t, int32_t) { return rgb; });
}

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::MainReset();
    plat::ClockManual(true, 100000);
    hl::BoxRecordsClear();
    hl::BoxScript({});
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(plat::AUDIO_OK);
    for (char l = 'A'; l <= 'Z'; ++l) plat::DriveSet(l, "");
    qztest::SettingsFilesRemove();
    DataSetWrite();
    program::ProgramHeadlessAssemble(dir_.path());
    hl::CanvasFramesKeep(4000);
    hl::CanvasRecordsClear();
  }
  void TearDown() override { qztest::ProgramRunReset(); }

  // The archives as the game's configuration lists them: scenarios, graphics,
  // BGM, voices, sound effects; each holds the owner file.
  void DataSetWrite() {
    const pack::ArcWriteFile owner{"\\", "OWNER.ID",
                                   Bytes(engine::GameConfigGet().ownerText, engine::GameConfigGet().ownerText + 32), 0};
    // Longer than the device's queue: its end is mixed only once the
    // speaker has played every buffer mixed before it began (an end is
    // posted when it is mixed, not when it is heard).
    constexpr uint32_t kSilenceFrames = 44100 * (snd::MIX_BUFFER_COUNT + 2) * snd::MIX_BUFFER_MS / 1000;
    const Bytes silence = soundtest::Riff(soundtest::Fmt(1, 2, 44100, 16), Bytes(kSilenceFrames * 4, 0));
    auto wav = [](int v) { return soundtest::Riff(soundtest::Fmt(1, 2, 44100, 16), soundtest::Samples(4410, v)); };
    const std::vector<std::vector<pack::ArcWriteFile>> sets = {
        {owner,
         {"\\ZD\\", "STARTUP.QX2", Asm("END\n"), 0},
         // BOOT turns NoSave on (NoSaveSet, 90).
         {"\\ZD\\", "BOOT.QX2", Asm("0x5A 1\nEND\n"), 0},
         // TITLE finds it off again (NoSaveGet, 91), as the reset before each
         // run leaves it, and only then opens the select menu (81) over every
         // mode; the silent system sound 1 is played to its end, so that
         // everything mixed before it has reached the speaker; then the quit
         // the user confirms.
         {"\\ZD\\", "TITLE.QX2",
          Asm("0x5B\nJNZ r0, stale\n0x51 0\nMOV word[1], r0\nSysSESlotPlay 1, 1, 0\n"
              "stale: QuitRequest\nEND\n"),
          0}},
        {owner,
         {"\\", "_BGBASE.BMP", Solid(kStageW, kStageH, 0x000000), 0},
         {"\\ZD\\", "ZD0900.BMP", Solid(kStageW, kStageH, 0x000000), 0},
         {"\\ZD\\", "ZD0911.BMP", Solid(144, 132, kRed), 0},
         {"\\ZD\\", "ZD0910.BMP", Solid(104, 78, 0x00FF00), 0},
         // the modes' characters
         {"\\", "FC001_00_00.BMP", Solid(6, 6, 0x0000FF), 0},
         {"\\", "FC002_00_00.BMP", Solid(6, 6, 0x0000FF), 0},
         {"\\", "FC051_00_00.BMP", Solid(6, 6, 0x0000FF), 0},
         {"\\", "FC006_00_00.BMP", Solid(6, 6, 0x0000FF), 0},
         {"\\", "FC052_00_00.BMP", Solid(6, 6, 0x0000FF), 0},
         {"\\", "FC007_00_00.BMP", Solid(6, 6, 0x0000FF), 0}},
        {owner},
        {owner},
        {owner,
         {"\\", "SE_A01.WAV", wav(1000), 0},
         {"\\", "SE_A02.WAV", silence, 0},
         {"\\", "SE_A03.WAV", wav(3000), 0}},
    };
    std::filesystem::create_directories(dir_.File("DATA"));
    const auto& names = {"CORALQ00.MEP", "CORALQ01.MEP", "CORALQ02.MEP", "CORALQ03.MEP", "CORALQ04.MEP"};
    size_t i = 0;
    for (const char* name : names) ASSERT_TRUE(pack::ArcWrite(dir_.File(std::string("DATA/") + name), sets[i++]));
  }

  qztest::TempDir dir_;
};

// The user: the down key makes the first mode button hot, the return key
// decides; pressed again and again until the program has ended. A speaker
// plays what the mixer queues meanwhile.
class User {
 public:
  User() {
    keys_ = std::thread([this] {
      const auto start = std::chrono::steady_clock::now();
      while (!done_.load()) {
        // A run that went wrong is ended rather than left hanging: boxes are
        // cancelled and the program is told to quit.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60 * qztest::kRunSlowdown)) {
          hl::BoxScript(std::vector<int>(1000, plat::IDCANCEL));
          engine::SysQuitFlag = 1;
          plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
        }
        for (int vk : {engine::VK_DOWN, engine::VK_RETURN}) {
          plat::PostMainMessage(plat::WM_KEYDOWN, vk, 1);  // one press, not a repeat
          plat::PostMainMessage(plat::WM_KEYUP, vk, 1 | intptr_t{3} << 30);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    speaker_ = std::thread([this] {
      while (!done_.load()) {
        Bytes b;
        // A buffer played while the refill ran late is heard all the same.
        const bool refilled = hl::AudioSinkPlay(&b, 200);
        const auto s = soundtest::AsSamples(b);
        if (!s.empty()) loudest_ = std::max<int32_t>(loudest_.load(), *std::max_element(s.begin(), s.end()));
        if (!refilled) std::this_thread::yield();
      }
    });
  }
  ~User() { Stop(); }
  void Stop() {
    done_ = true;
    if (keys_.joinable()) keys_.join();
    if (speaker_.joinable()) speaker_.join();
  }
  int32_t Loudest() const { return loudest_.load(); }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int32_t> loudest_{0};
  std::thread keys_, speaker_;
};

// A run's failure message lists the boxes it showed, and says so when it
// showed none (a failed run may show none at all).
TEST(RunFailureTest, TheMessageNamesTheBoxesOrTheirAbsence) {
  plat::BackendInstall(plat::HeadlessBackend());
  hl::BoxRecordsClear();
  hl::BoxScript({});
  EXPECT_EQ(qztest::BoxesShown(), "no box");
  plat::MessageBox(0, plat::Utf8ToSjis("ファイルが見つかりません。"), "QZ", 0);
  plat::MessageBox(0, "second", "QZ", 0);
  EXPECT_EQ(qztest::BoxesShown(), "[QZ] ファイルが見つかりません。\n[QZ] second\n");
  hl::BoxRecordsClear();
}

// The program's arguments: a folder relative to the working folder becomes
// the absolute one (so that it is a drive of its own, as `make run` gives
// "build/demo"), a host folder is quoted, switches and other words stay.
TEST(ProgramCommandLineTest, FoldersBecomeAbsoluteAndQuotedSwitchesStay) {
  namespace fs = std::filesystem;
  qztest::TempDir tmp;
  fs::create_directories(tmp.File("demo"));
  fs::create_directories(tmp.File("with blank"));
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  const std::string root = fs::current_path().string();
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"demo"}, "\"" + root + "/demo\""},
      {{"demo/"}, "\"" + root + "/demo\""},
      {{"./demo"}, "\"" + root + "/demo\""},
      {{root + "/demo"}, "\"" + root + "/demo\""},
      {{"with blank"}, "\"" + root + "/with blank\""},
      {{"/H123", "demo"}, "/H123 \"" + root + "/demo\""},
      {{"missing"}, "missing"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program::ProgramCommandLine(c.args), c.line) << (c.args.empty() ? "" : c.args.back());
  }
  fs::current_path(before);
}

TEST_F(ProgramRunTest, StartUpBootTitleAndTheSelectMenuReachTheScreenAndTheSpeaker) {
  hl::BoxScript({plat::IDYES});  // the quit is confirmed
  User user;
  const int32_t code = program::ProgramRun("");
  user.Stop();
  EXPECT_EQ(code, 0);

  // Only the quit's question was asked: every file was found.
  const auto boxes = hl::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u) << qztest::BoxesShown();
  EXPECT_EQ(boxes[0].answer, plat::IDYES);

  // The menu came in through the cross-fade: frames with the button part
  // way from black to red, then fully red. (Without the reset before the
  // run, TITLE would have skipped the menu.)
  bool between = false, red = false;
  for (const hl::CanvasFrame& f : hl::CanvasFrames()) {
    const uint32_t p = qztest::FramePixel(f, kButtonX, kButtonY);
    if (p == kRed) red = true;
    if ((p & 0xFFFF) == 0 && p > 0 && p < kRed) between = true;
  }
  EXPECT_TRUE(between);
  EXPECT_TRUE(red);
  // The hot and decide sounds were mixed and played.
  EXPECT_GT(user.Loudest(), 0);
  EXPECT_EQ(game::GameFlow.load(), game::FLOW_QUIT);
}

}  // namespace
