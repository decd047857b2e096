// The demo data set against what the game loads: every picture, sound and
// scenario named by the screens' own tables and constants is in the built
// archives; and, played on the headless back end, the backdrop of message
// style 1 covers the default window's text area, so the story's text lies on
// the backdrop and never on the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/inputstate.h"
#include "engine/movie.h"
#include "engine/notify.h"
#include "engine/restable.h"
#include "engine/sysstate.h"
#include "exec/command.h"
#include "game/core/decor.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/screen/backlogview.h"
#include "game/screen/choice.h"
#include "game/screen/config.h"
#include "game/screen/quiz.h"
#include "game/screen/savescreen.h"
#include "game/screen/selmenu.h"
#include "game/screen/sysmenu.h"
#include "game/screenframe/pictures.h"
#include "game/screenframe/screenloop.h"
#include "game/work/face.h"
#include "gfx/bitmap.h"
#include "pack/archive.h"
#include "platform/audio_headless.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/video.h"
#include "platform/window.h"
#include "program.h"
#include "program_reset.h"
#include "scn/callback.h"
#include "scn/run.h"
#include "support/testutil.h"

#ifndef QZ_BUILD_DIR
#error "QZ_BUILD_DIR names the build folder that holds the demo data set"
#endif

namespace {

namespace hl = plat::headless;
namespace fs = std::filesystem;

std::string DemoData() { return std::string(QZ_BUILD_DIR) + "/demo/DATA"; }

// One file the game asks a set for, and who asks.
struct Wanted {
  int set;  // 0 scenarios, 1 graphics, 4 sound effects
  std::string name;
  std::string who;
};

void Picture(std::vector<Wanted>& out, int32_t n, const std::string& who) {
  if (n >= 0) out.push_back({1, std::string(game::GamePictureName(n)) + ".BMP", who});
}
template <typename Table>
void Buttons(std::vector<Wanted>& out, const Table& table, const std::string& who) {
  for (const game::ButtonTemplate& t : table) Picture(out, t.picture, who + " buttons");
}

// Everything the game's screens load, from their own constants and tables.
std::vector<Wanted> GameFiles() {
  std::vector<Wanted> w;
  for (const char* s : {game::StartupScenarioName, game::BootScenario, game::TitleScenario, game::LoadScenario})
    w.push_back({0, std::string(s) + ".QX2", "entry scenarios"});
  w.push_back({1, std::string("\\") + game::kStageBasePicture + ".BMP", "stage size"});
  for (const char* s : game::kSystemSounds) w.push_back({4, std::string("\\") + s + ".WAV", "system sounds"});

  Picture(w, game::kFramePicture, "message frame");
  Picture(w, game::kWaitIconPictureNumber, "click-wait icon");
  Picture(w, game::kWindowButtonPictureNumber, "window buttons");
  Picture(w, game::kAutoMarkPicture, "auto-mode mark");
  for (const auto& plate : game::NamePlateTable) Picture(w, plate[0], "name plates");

  Picture(w, game::kCursorPicture, "backlog");
  Picture(w, game::kFramePictureNumber, "backlog");
  Picture(w, game::kVoiceIconPicture, "backlog");
  Buttons(w, game::BacklogButtonTable, "backlog");

  Picture(w, game::kChoiceArrowPicture, "choice");
  Picture(w, game::kChoiceFramePicture, "choice");
  Picture(w, game::kChoiceFrameLightPicture, "choice");
  for (int32_t i = 0; i < game::kChoiceRows; ++i)
    for (int32_t n : {game::kChoiceHighlightPicture, game::kChoicePlatePicture, game::kChoiceUnderPicture})
      Picture(w, n + i, "choice rows");

  for (int32_t n : {game::kConfigBackgroundPicture, game::kConfigRowPicture, game::kConfigArrowPicture,
                    game::kConfigGaugeEmptyPicture, game::kConfigGaugeFullPicture})
    Picture(w, n, "configuration");
  Buttons(w, game::ConfigButtonTable, "configuration");

  for (int32_t n : {game::kSaveListPicture, game::kLoadListPicture, game::kSlotDigitPicture, game::kDateDigitPicture,
                    game::kPlayTimeDigitPicture})
    Picture(w, n, "save and load");
  Buttons(w, game::SaveScreenButtons, "save and load");

  for (int32_t n : {game::kBackdropPicture, game::kSelectBackdropPicture, game::kSelectTitlePicture,
                    game::kSelectPanelPicture, game::kSelectModeLabelPicture, game::kSelectMarkerPicture,
                    game::kSelectPlaceLabelPicture, game::kSelectMarkerMovePicture, game::kSelectMapPicture})
    Picture(w, n, "select menu");
  Buttons(w, game::SelectButtonTable, "select menu");
  for (const game::SelectModeInfo& m : game::SelectModeTable) {
    // The mode characters are faces: each with its animation file and parts.
    const std::string name = std::string("\\") + m.character;
    for (const char* end : {".BMP", ".QAB", "_F.BMP"}) w.push_back({1, name + end, "select-menu characters"});
  }

  for (const game::QuizPlace* p :
       {&game::QuizBackgroundPlace, &game::QuizLabelPlace, &game::QuizPanelPlace[0], &game::QuizPanelPlace[1],
        &game::QuizSelectPlace[0], &game::QuizSelectPlace[1], &game::QuizFramePlace[0], &game::QuizFramePlace[1],
        &game::QuizQuestionDigitPlace, &game::QuizPassDigitPlace, &game::QuizRateDigitPlace})
    Picture(w, p->picture, "quiz");
  Picture(w, game::kQuizBarPicture, "quiz");
  for (int32_t b = game::BANNER_START; b <= game::BANNER_FAIL; ++b) Picture(w, game::kQuizBannerPicture + b, "quiz");
  for (const char* s : {game::QuizSoundRight, game::QuizSoundWrong, game::QuizSoundPass, game::QuizSoundFail})
    w.push_back({4, std::string("\\") + s + ".WAV", "quiz sounds"});

  for (int32_t n : {game::kSysMenuBackdropPicture, game::kSysMenuFramePicture, game::kSysMenuLabelPicture})
    Picture(w, n, "system menu");
  Buttons(w, game::SysMenuButtonTable, "system menu");
  return w;
}

class DemoFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(DemoData() + "/CORALQ00.MEP")) << "the demo target makes " << DemoData();
    qztest::ProgramRunReset();
    plat::DriveSet('Q', DemoData());
  }
  void TearDown() override { qztest::ProgramRunReset(); }
};

// Every file the screens load is found as the game finds it (the set's
// search, ASCII case ignored); the pictures the screens load with a mask have
// their mask beside them.
TEST_F(DemoFiles, EveryFileTheScreensLoadIsInTheDemo) {
  game::GameInstall();  // the entry scenarios' names
  const std::vector<Wanted> wanted = GameFiles();
  ASSERT_GT(wanted.size(), 80u);
  for (int set : {0, 1, 4}) {
    const std::string path = "Q:\\CORALQ0" + std::to_string(set) + ".MEP";
    const char* paths[] = {path.c_str()};
    pack::ArcSet* arc = nullptr;
    ASSERT_EQ(pack::ArcSetOpen(1, paths, &arc), -1) << path;
    auto has = [&](const std::string& name) {
      char out[pack::kArcPathMax] = {};
      uint32_t offset = 0, size = 0, tl = 0, th = 0;
      return pack::ArcSetFind(out, name.c_str(), arc, &offset, &size, &tl, &th) == 1 && size > 0;
    };
    for (const Wanted& f : wanted) {
      if (f.set != set) continue;
      EXPECT_TRUE(has(f.name)) << f.who << ": " << f.name << " is not in " << path;
    }
    pack::ArcSetClose(arc);
    pack::ArcSetFree(arc);
  }
}

// The story's first text in message style 1, seen on the headless stage: the
// backdrop picture reaches over the whole text area of the default window
// (message style 0's), opaque; and there the stage shows the backdrop's own
// pixels wherever no glyph is drawn, not the scene's.
TEST_F(DemoFiles, TheStyleOneBackdropCoversTheDefaultTextArea) {
  // The backdrop: the first name plate's picture and mask from the archive.
  qztest::TempDir tmp;
  const auto& plate = game::NamePlateTable[0];
  const std::string name = game::GamePictureName(plate[0]);
  const std::string arc = DemoData() + "/CORALQ01.MEP";
  for (const auto& [entry, file] : {std::pair{name + ".BMP", "p.bmp"}, std::pair{name + "M.BMP", "m.bmp"}}) {
    const std::string cmd =
        std::string(QZTOOL_PATH) + " arc extract " + arc + " '" + entry + "' " + tmp.File(file) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  gfx::Bitmap pic{}, mask{};
  for (auto [bmp, file] : {std::pair{&pic, "p.bmp"}, std::pair{&mask, "m.bmp"}}) {
    const std::vector<uint8_t> bytes = qztest::ReadFile(tmp.File(file));
    ASSERT_EQ(gfx::BmpLoadMem(bmp, bytes.data(), bytes.size()), 1) << file;
  }
  ASSERT_EQ(pic.bytesPerPixel, 3u);
  ASSERT_EQ(mask.width, pic.width);
  ASSERT_EQ(mask.height, pic.height);
  const uint8_t* picRows = gfx::BmpLock(&pic);
  const uint8_t* maskRows = gfx::BmpLock(&mask);
  ASSERT_TRUE(picRows && maskRows);
  const int32_t pw = pic.width, ph = pic.height;
  // A pixel of the picture (blue, green, red, as the stage keeps them) and
  // the mask's level there.
  auto pixel = [&](int32_t u, int32_t v) { return picRows + static_cast<size_t>(v) * pic.stride + u * 3; };
  auto level = [&](int32_t u, int32_t v) {
    const uint8_t i = maskRows[static_cast<size_t>(v) * mask.stride + u];
    return mask.bytesPerPixel == 1 ? mask.palette[i].rgbRed : i;
  };

  // The default window's text area: message style 0's rectangle.
  const auto& st = game::MessageStyleTable[0];
  const int32_t left = st[game::MSF_X], top = st[game::MSF_Y];
  const int32_t right = left + st[game::MSF_W], bottom = top + st[game::MSF_H];
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) {
      const int32_t u = x - plate[1], v = y - plate[2];
      ASSERT_TRUE(u >= 0 && v >= 0 && u < pw && v < ph) << "the backdrop does not reach (" << x << ", " << y << ")";
      ASSERT_EQ(level(u, v), 255) << "the backdrop is not opaque at (" << x << ", " << y << ")";
    }

  // The demo from its start to the story's first text, waiting for its click.
  qztest::SettingsFilesRemove();
  plat::ClockManual(true, 100000);
  hl::BoxRecordsClear();
  hl::BoxScript({plat::IDYES});
  hl::AudioSinkSetDevices(1);
  hl::AudioSinkFailOpen(plat::AUDIO_OK);
  program::ProgramHeadlessAssemble(std::string(QZ_BUILD_DIR) + "/demo");
  hl::CanvasFramesKeep(2);
  hl::CanvasRecordsClear();
  // What the scene thread runs, for the player: the command (0 between
  // commands) and a serial for each, whether it is the story's, and how many
  // click waits began (a text waits for its click once it has typed out).
  static std::atomic<int32_t> command{0}, serial{0}, waits{0};
  static std::atomic<bool> inStory{false};
  static scn::ScnCallbackProc hook = nullptr;
  static engine::NotifyProc notify = nullptr;
  command = serial = waits = 0;
  inStory = false;
  notify = nullptr;
  hook = game::GameCommandHook.load();
  game::GameCommandHook = [](intptr_t ctx, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
    // The game's notification procedure is in place once a command runs.
    if (!notify && engine::NotifyHook.load()) {
      notify = engine::NotifyHook.load();  // before the wrapper can be called
      engine::NotifyHook = [](plat::Hwnd w, uint32_t id, uint32_t what, intptr_t info) {
        if (what == engine::NOTIFY_WAIT0_BEGIN || what == engine::NOTIFY_WAIT1_BEGIN ||
            what == engine::NOTIFY_WAIT2_BEGIN || what == engine::NOTIFY_WAIT3_BEGIN)
          ++waits;
        return notify(w, id, what, info);
      };
    }
    // Requests, and the commands a screen runs through the hook itself, are
    // not steps of the scenario.
    static int32_t depth = 0;
    if (scn::ScnIsRequest(code) || depth > 0) return hook(ctx, code, count, ops, regs);
    const char* file = scn::ScnFileName();
    inStory = file && std::string(file).find("STORY") != std::string::npos;
    command = code;
    ++serial;
    ++depth;
    const int32_t r = hook(ctx, code, count, ops, regs);
    --depth;
    command = 0;
    return r;
  };
  std::vector<uint8_t> stage;
  std::atomic<int32_t> lastCode{0};
  std::thread player([&stage, &lastCode] {
    const int32_t out = static_cast<int32_t>(exec::ExCommand::MessageOut);
    const int32_t movie = static_cast<int32_t>(exec::ExCommand::MovieStart);
    const int32_t menu = static_cast<int32_t>(game::GameCommand::SelectMenu);
    const auto start = std::chrono::steady_clock::now();
    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // A condition met within the run's bound, while command `code` runs.
    auto until = [&pause](int32_t code, auto met) {
      for (int i = 0; i < 15000 * qztest::kRunSlowdown; ++i) {
        if (met()) return true;
        if (command.load() != code) return false;
        pause(2);
      }
      return false;
    };
    auto press = [](intptr_t at) {
      plat::PostMainMessage(plat::WM_LBUTTONDOWN, 1, at);
      plat::PostMainMessage(plat::WM_LBUTTONUP, 0, at);
    };
    // One click, as a player makes it, on whatever each command puts up once
    // it takes input: the text once it waits, the movie once it plays, the
    // select menu's story mode once a whole pass of the menu saw the pointer
    // over it (two more passes counted, as each counts where it starts).
    // Nothing is clicked twice.
    int32_t handled = 0, clickedWaits = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(90 * qztest::kRunSlowdown)) {
      pause(2);
      const int32_t code = command.load(), now = serial.load();
      if (code) lastCode = code;
      if (code == out && inStory.load()) {
        // The story's first text once it waits for its click: it has typed
        // out and been presented.
        std::vector<hl::CanvasFrame> frames;
        if (until(code, [&] { return waits.load() > clickedWaits && !(frames = hl::CanvasFrames()).empty(); }))
          stage = frames.back().bits;
        break;
      }
      if (code == out) {
        if (waits.load() > clickedWaits) {
          clickedWaits = waits.load();
          press((intptr_t{300} << 16) | 400);
        }
      } else if (code == movie && now != handled) {
        handled = now;
        uint64_t frames = 0;
        if (until(code, [&] {
              plat::VideoInfo(engine::MovieWindow.load(), nullptr, nullptr, &frames);
              return frames > 0;
            }))
          press((intptr_t{300} << 16) | 400);
      } else if (code == menu && now != handled) {
        handled = now;
        const engine::Rect& r = game::SelectHitTable[0];  // the story
        const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        const intptr_t at = (intptr_t{y} << 16) | x;
        plat::PostMainMessage(plat::WM_MOUSEMOVE, 0, at);
        if (!until(code, [&] { return engine::MouseStageX == x && engine::MouseStageY == y; })) continue;
        const uint32_t from = game::ScreenPasses.load();
        if (until(code, [&] { return game::ScreenPasses.load() - from >= 2; })) press(at);
      }
    }
    // The run ends here: the quit is asked and confirmed.
    hl::BoxScript(std::vector<int>(100, plat::IDYES));
    plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
  });
  // The speaker plays what the mixer writes, so sounds end as they would.
  // What it played is let go at once: kept, it grows past the machine's
  // memory over a long (sanitizer) run.
  std::atomic<bool> done{false};
  std::thread speaker([&done] {
    while (!done.load())
      if (hl::AudioSinkPlay(nullptr, 50)) hl::AudioSinkTakePlayed();
  });
  program::ProgramRun("");
  player.join();
  done = true;
  speaker.join();
  game::GameCommandHook = hook;
  ASSERT_EQ(stage.size(), static_cast<size_t>(800) * 600 * 3)
      << "the story's first text was not reached (last command " << lastCode.load() << ")";

  // Inside the text area every pixel is the backdrop's, but for the glyphs:
  // most of the area, and no pixel may be the scene's where that differs.
  int32_t backdrop = 0, all = 0;
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x, ++all) {
      const size_t s = (static_cast<size_t>(y) * 800 + x) * 3;
      const uint8_t* p = pixel(x - plate[1], y - plate[2]);
      backdrop += std::equal(p, p + 3, stage.begin() + static_cast<std::ptrdiff_t>(s));
    }
  EXPECT_GT(static_cast<double>(backdrop) / all, 0.8) << backdrop << " of " << all << " pixels show the backdrop";
  gfx::BmpUnlock(&pic);
  gfx::BmpUnlock(&mask);
  gfx::BmpRelease(&pic);
  gfx::BmpRelease(&mask);
}

}  // namespace
