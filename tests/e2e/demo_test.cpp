// The demo data set played by the assembled program on the headless back end,
// from start-up to quit, twice: the first run skips the opening movie with a
// click, goes from the title's select menu into the story, where the two
// characters' faces blink and the speaker's mouth moves with the voice,
// saves at its save point, takes the first branch of the choice, answers
// the quiz right and quits from the title; the second run
// continues from that save through the load screen, finds the stage, the
// music, the message and the scenario position as they were at the save,
// takes the other branch and answers the quiz with one key. The files the
// runs leave in the settings folder are read back by qztool.
//
// The player is a thread that watches which scenario command is running (the
// game's command hook is wrapped) and presses the keys that command waits
// for, clicking once where a screen's rows are as soon as the screen takes
// its input (the screens' pass count grew); the quiz is answered from the
// quiz screen's poll seam on the scene thread, reading the shown question's
// answer from the question table; the save and load screens' confirmation is
// scripted yes, as the program's boxes are.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo_player.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/movie.h"
#include "engine/notify.h"
#include "engine/restable.h"
#include "engine/sound.h"
#include "engine/sysstate.h"
#include "exec/command.h"
#include "exec/hooks.h"
#include "game/core/decor.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/core/quizlist.h"
#include "game/screen/choice.h"
#include "game/screen/quiz.h"
#include "game/screen/savescreen.h"
#include "game/screen/selmenu.h"
#include "game/screenframe/screenloop.h"
#include "game/work/face.h"
#include "platform/audio_headless.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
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

using qztest::DemoFolder;

namespace hl = plat::headless;
namespace fs = std::filesystem;

using qztest::kCodeChoiceSelect;
using qztest::kCodeMessageOut;
using qztest::kCodeSaveScreen;
using qztest::kModeContinue;
using qztest::kModeQuit;
using qztest::kModeStory;
using qztest::Plan;

// The story's characters: their faces (the pictures "FC001_01" and
// "FC002_01"; voices "KC..." and "KD...").
constexpr int32_t kFaceMina = 1, kFaceSouta = 2;

std::string Qztool() { return QZTOOL_PATH; }

std::vector<uint8_t> LatestStage() {
  const auto frames = hl::CanvasFrames();
  return frames.empty() ? std::vector<uint8_t>{} : frames.back().bits;
}

// What one run saw, written by the command hook (scene thread) and the poll
// seam, read by the player thread and the test.
struct Seen : qztest::DemoRun {
  std::vector<std::string> files;    // scenario files in the order they ran
  std::vector<int32_t> menuEntries;  // select-menu entries seen (serials)
  // At each SaveScreen command: the stage, the music, the position.
  struct Point {
    std::vector<uint8_t> stage;
    std::string bgm;
    bool bgmOn = false;
    std::string file;
    int32_t pc = -1;
  };
  std::vector<Point> savePoints;
  // The story's choice and the texts after it (scenario positions).
  int32_t choicePc = -1;
  std::vector<int32_t> textsAfterChoice;
  // The boot page as it waits for its click, and whether a click wait of
  // the boot's began (its text is out and presented by then).
  std::vector<uint8_t> bootStage;
  std::atomic<bool> inBoot{false}, bootWaits{false};
  std::atomic<int32_t> voiceSeen{0};  // a voice was in the mixer during a message
  // The story's texts so far; and while the first two wait, how often the
  // face worker presented Mina's eyes and Souta's mouth, and which frame of
  // the parts picture the stage then shows there (-1 none).
  std::atomic<int32_t> storyTexts{0};
  int32_t eyePresents = 0, mouthPresents = 0;
  int32_t eyeFrameShown = -2, mouthFrameShown = -2;
  // The frames' pixels (rows of 3-byte pixels) of the two faces' parts.
  std::vector<std::vector<uint8_t>> minaEyes, soutaMouths;
  // The quiz: answer every question right, or always "true".
  bool quizRight = true;
  int32_t quizAsked = 0, quizTrue = 0;
  std::string lastQuestion;
  int32_t lastAnswer = -1;
  bool watchFaces = false;  // watch the faces at the story's first two texts

  void CommandBegins(int32_t code) override;
  void QuizPolled() override;
};

// The game's notifications, as the game takes them; a click wait of the
// boot's is noted.
uint32_t BootWaitNotify(plat::Hwnd wnd, uint32_t id, uint32_t code, intptr_t info) {
  auto* seen = static_cast<Seen*>(qztest::TheRun);
  const bool begins = code == engine::NOTIFY_WAIT0_BEGIN || code == engine::NOTIFY_WAIT1_BEGIN ||
                      code == engine::NOTIFY_WAIT2_BEGIN || code == engine::NOTIFY_WAIT3_BEGIN;
  if (begins && seen && seen->inBoot.load()) seen->bootWaits = true;
  return game::GameNotifyProc(wnd, id, code, info);
}

void Seen::CommandBegins(int32_t code) {
  // The game's own procedure is in place once a run has started.
  if (engine::NotifyHook.load() == &game::GameNotifyProc) engine::NotifyHook = BootWaitNotify;
  const std::string file = scn::ScnFileName() ? scn::ScnFileName() : "";
  if (files.empty() || files.back() != file) files.push_back(file);
  const int32_t pc = scn::ScnGetLastPc();
  if (file.find("STORY") != std::string::npos) {
    if (code == kCodeChoiceSelect) choicePc = pc;
    if (code == kCodeMessageOut && choicePc >= 0) textsAfterChoice.push_back(pc);
  }
  inBoot = file.find("BOOT") != std::string::npos;
  if (file.find("STORY") != std::string::npos && code == kCodeMessageOut) ++storyTexts;
  if (code == kCodeSaveScreen) {
    Seen::Point p;
    p.stage = LatestStage();
    p.bgm = engine::CurrentBGMName;
    p.bgmOn = engine::CurrentBGM.load() != 0;
    p.file = file;
    p.pc = scn::ScnGetLastPc();
    savePoints.push_back(std::move(p));
  }
  // QZ_DEMO_TRACE=1 prints each step, for a run that goes astray.
  if (std::getenv("QZ_DEMO_TRACE")) std::fprintf(stderr, "[%s %d] %d\n", file.c_str(), pc, code);
}

// The answer of the question the quiz screen shows, from the question table;
// pressed at every poll until the screen takes it.
void Seen::QuizPolled() {
  const std::string shown = game::QuizText.quizTextBuffer;
  if (shown != lastQuestion) {
    lastQuestion = shown;
    lastAnswer = -1;
    for (int32_t i = 0; i < game::QuizTable.count && lastAnswer < 0; ++i) {
      uint8_t answer = 0;
      char text[game::kQuizTextSize] = {};
      if (!game::QuizQuestionGet(i, &answer, text, sizeof text)) continue;
      const std::string first(text, std::strcspn(text, "\n"));
      if (first.empty() || shown.find(first) == std::string::npos) continue;
      lastAnswer = answer == 1 ? 1 : 0;
      ++quizAsked;
      quizTrue += lastAnswer;
    }
  }
  if (lastAnswer < 0) return;
  const bool sayTrue = quizRight ? lastAnswer == 1 : true;
  engine::KeyDownRecord(sayTrue ? 'Z' : 'X', 1, false);
}

// The stage rectangle of a face's eye or mouth cell while its sprite stands
// (the sprite's place plus the cell's place in its file); false while the
// face is not animated.
bool FaceCell(int32_t face, bool mouth, plat::CanvasRect* out) {
  plat::Mutex* m = game::FaceSlotMutex.load();
  if (!m || plat::MutexWait(m, 100) != plat::WAIT_OBJECT_0) return false;
  bool found = false;
  for (const game::FaceAnimSlot& s : game::FaceAnimSlots) {
    if (!(s.flags & game::FAS_INUSE) || s.face != face) continue;
    if (const engine::SprtSlot* ss = engine::SprtSlotGet(s.sprite)) {
      const int32_t x = ss->node.rect.left + (mouth ? s.data.mouthX : s.data.eyeX);
      const int32_t y = ss->node.rect.top + (mouth ? s.data.mouthY : s.data.eyeY);
      const int32_t* r = mouth ? s.data.mouth[0] : s.data.eye[0];
      *out = {x, y, x + r[2] - r[0], y + r[3] - r[1]};
      found = true;
    }
  }
  plat::MutexRelease(m);
  return found;
}

// Presentations of exactly that rectangle: only the face worker presents a
// face's cell on its own.
int32_t PresentsOf(const plat::CanvasRect& r) {
  int32_t n = 0;
  for (const auto& p : hl::CanvasPresents()) n += p.rect == r;
  return n;
}

// The pixels of a rectangle of rows of 3-byte pixels, w wide.
std::vector<uint8_t> Crop(const std::vector<uint8_t>& rows, int32_t w, const plat::CanvasRect& r) {
  std::vector<uint8_t> out;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const size_t at = (static_cast<size_t>(y) * w + r.left) * 3;
    if (at + static_cast<size_t>(r.right - r.left) * 3 > rows.size()) return {};
    out.insert(out.end(), rows.begin() + at, rows.begin() + at + (r.right - r.left) * 3);
  }
  return out;
}

// Which of the frames the stage shows in the cell (-1 none).
int32_t FrameShown(const plat::CanvasRect& cell, const std::vector<std::vector<uint8_t>>& frames) {
  const std::vector<uint8_t> now = Crop(LatestStage(), 800, cell);
  for (size_t k = 0; k < frames.size(); ++k)
    if (!now.empty() && now == frames[k]) return static_cast<int32_t>(k);
  return -1;
}

// The demo player, who also watches the voices, the faces and the boot page.
class Player : public qztest::DemoPlayer {
 public:
  Player(Seen& seen, Plan plan) : DemoPlayer(seen, std::move(plan), 120), seen_(seen) {}
  ~Player() override { Stop(); }
  int32_t LoudBuffers() const { return loudFrames_.load(); }

 private:
  void Played(const std::vector<uint8_t>& b) override {
    for (size_t i = 0; i + 1 < b.size(); i += 2)
      if (b[i] | b[i + 1]) {
        ++loudFrames_;
        break;
      }
    // A voice counted while a text is out is seen here too: the
    // speaker is what plays it out, so no voice ends unseen.
    if (seen_.command.load() == kCodeMessageOut && engine::VoiceCount.load() > 0) seen_.voiceSeen = 1;
    if (Pacing()) Pause(10);
    hl::AudioSinkTakePlayed();
  }

  void TextWaits(bool fresh) override {
    // A voiced text: its voice is in the mixer while the text waits.
    for (int i = 0; fresh && i < 100 && !seen_.voiceSeen.load(); ++i) {
      if (engine::VoiceCount.load() > 0) seen_.voiceSeen = 1;
      Pause(1);
    }
    if (fresh && seen_.watchFaces && seen_.storyTexts.load() == 1) WatchFace(kFaceMina, false);
    if (fresh && seen_.watchFaces && seen_.storyTexts.load() == 2) WatchFace(kFaceSouta, true);
    if (fresh && seen_.inBoot.load()) {
      // The boot page once it waits for its click (at most 30 s).
      for (int i = 0; i < 15000 && !seen_.bootWaits.load(); ++i) Pause(2);
      std::lock_guard g(seen_.lock);
      if (seen_.bootStage.empty() && seen_.bootWaits.load()) seen_.bootStage = LatestStage();
    }
  }

  // While a story text waits (and its voice plays): the face's eyes until
  // they were presented for one whole blink (four frames), or its mouth
  // until it moved, for at most 5 s; then what the stage shows there.
  void WatchFace(int32_t face, bool mouth) {
    plat::CanvasRect cell{};
    int32_t n = 0;
    for (int i = 0; i < 1000 && n < (mouth ? 1 : 4); ++i) {
      if (FaceCell(face, mouth, &cell)) n = PresentsOf(cell);
      Pause(5);
    }
    std::lock_guard g(seen_.lock);
    (mouth ? seen_.mouthPresents : seen_.eyePresents) = n;
    (mouth ? seen_.mouthFrameShown : seen_.eyeFrameShown) =
        FrameShown(cell, mouth ? seen_.soutaMouths : seen_.minaEyes);
    if (mouth) facesWatched_ = true;
  }
  // While the faces are watched the speaker plays no faster than about ten
  // buffers in 0.1 s: the sink has no clock of its own and would play a
  // voice out in a few milliseconds, too fast for the face worker to see it
  // on a busy machine.
  // So does it while a text is out before a voice has been seen, so the
  // voice lasts long enough to be seen in the mixer.
  bool Pacing() const {
    const int32_t text = seen_.storyTexts.load();
    if (seen_.command.load() == kCodeMessageOut && !seen_.voiceSeen.load()) return true;
    return seen_.watchFaces && !facesWatched_.load() && text >= 1 && text <= 2;
  }

  Seen& seen_;
  std::atomic<bool> facesWatched_{false};
  std::atomic<int32_t> loudFrames_{0};
};

using qztest::SettingsFiles;

struct ToolRun {
  int status;
  std::string out;
};
ToolRun Tool(const std::string& args) {
  ToolRun r{-1, {}};
  FILE* p = popen((Qztool() + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

// A 24-bit bottom-up Windows bitmap as the canvas keeps its frames (rows top
// down, 3 bytes a pixel in the same order); empty when it is not one.
std::vector<uint8_t> BmpRows(const std::vector<uint8_t>& f, int32_t& w, int32_t& h) {
  auto u32 = [&f](size_t o) { return static_cast<uint32_t>(f[o] | f[o + 1] << 8 | f[o + 2] << 16 | f[o + 3] << 24); };
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M' || (f[28] | f[29] << 8) != 24) return {};
  const uint32_t bits = u32(10);
  w = static_cast<int32_t>(u32(18));
  h = static_cast<int32_t>(u32(22));
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  if (w <= 0 || h <= 0 || bits + stride * static_cast<size_t>(h) > f.size()) return {};
  std::vector<uint8_t> out;
  for (int32_t y = h - 1; y >= 0; --y) {
    const uint8_t* row = f.data() + bits + stride * static_cast<size_t>(y);
    out.insert(out.end(), row, row + static_cast<size_t>(w) * 3);
  }
  return out;
}

// The share of equal pixels of two stages.
double Same(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.empty() || a.size() != b.size()) return 0;
  size_t same = 0;
  for (size_t i = 0; i + 2 < a.size(); i += 3) same += a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2];
  return static_cast<double>(same) / static_cast<double>(a.size() / 3);
}

// A face as the demo's graphics archive holds it: its animation file read by
// the game's own reader, and the face and parts pictures as rows.
struct FaceFiles {
  bool parsed = false;
  game::FaceAnimData data{};
  std::vector<uint8_t> face, parts;
  int32_t faceW = 0, faceH = 0, partsW = 0, partsH = 0;
};
FaceFiles FaceRead(const std::string& name) {
  qztest::TempDir tmp;
  FaceFiles f;
  const std::string arc = DemoFolder() + "/DATA/CORALQ01.MEP";
  auto get = [&](const std::string& entry, const std::string& out) {
    return Tool("arc extract " + arc + " '\\" + entry + "' " + tmp.File(out)).status == 0;
  };
  if (!get(name + ".QAB", "f.qab") || !get(name + ".BMP", "f.bmp") || !get(name + "_F.BMP", "p.bmp")) return f;
  const std::vector<uint8_t> qab = qztest::ReadFile(tmp.File("f.qab"));
  f.parsed = qab.size() == game::kFaceFileSize && game::FaceAnimParse(qab.data(), qab.size(), &f.data) == 1;
  f.face = BmpRows(qztest::ReadFile(tmp.File("f.bmp")), f.faceW, f.faceH);
  f.parts = BmpRows(qztest::ReadFile(tmp.File("p.bmp")), f.partsW, f.partsH);
  return f;
}
// The three eye or mouth frames of the parts picture.
std::vector<std::vector<uint8_t>> PartFrames(const FaceFiles& f, bool mouth) {
  std::vector<std::vector<uint8_t>> out;
  for (int32_t k = 0; k < game::kFaceFrameCount; ++k) {
    const int32_t* r = mouth ? f.data.mouth[k] : f.data.eye[k];
    out.push_back(Crop(f.parts, f.partsW, {r[0], r[1], r[2], r[3]}));
  }
  return out;
}

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(DemoFolder() + "/DATA/CORALQ00.MEP")) << "the demo target makes " << DemoFolder();
    qztest::SettingsFilesRemove();
  }
  void TearDown() override { qztest::DemoPlayReset(); }

  // One start of the program on the demo; its exit code.
  int32_t Play(Seen& seen, const Plan& plan) {
    Player player(seen, plan);
    const int32_t code = qztest::DemoPlay(DemoFolder(), seen, player);
    loud_ = player.LoudBuffers();
    return code;
  }
  int32_t loud_ = 0;
};

bool Contains(const std::vector<std::string>& files, const char* name) {
  return std::any_of(files.begin(), files.end(),
                     [name](const std::string& f) { return f.find(name) != std::string::npos; });
}

// Every face picture of the demo (the story's bodies and the select menu's
// characters) has its animation file and parts picture: frame 0 of the eyes
// and of the mouth is the face as drawn, the other frames differ from it,
// every frame lies inside the parts picture and every cell inside the face.
// The story's voices start with the speaker codes of its faces.
TEST_F(DemoTest, EveryFacePictureHasItsAnimationFileAndParts) {
  const std::vector<std::string> faces = {"FC001_01",    "FC002_01",    "fc001_00_00", "fc002_00_00",
                                          "fc051_00_00", "fc006_00_00", "fc052_00_00", "fc007_00_00"};
  for (const std::string& name : faces) {
    SCOPED_TRACE(name);
    EXPECT_NE(game::FaceNameLookup(name.c_str(), game::FaceNameTable.data()), game::FACE_NONE);
    const FaceFiles f = FaceRead(name);
    ASSERT_TRUE(f.parsed);
    ASSERT_FALSE(f.face.empty());
    ASSERT_FALSE(f.parts.empty());
    for (bool mouth : {false, true}) {
      SCOPED_TRACE(mouth ? "mouth" : "eyes");
      const int32_t x = mouth ? f.data.mouthX : f.data.eyeX, y = mouth ? f.data.mouthY : f.data.eyeY;
      const std::vector<std::vector<uint8_t>> frames = PartFrames(f, mouth);
      for (int32_t k = 0; k < game::kFaceFrameCount; ++k) {
        const int32_t* r = mouth ? f.data.mouth[k] : f.data.eye[k];
        EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[0] < r[2] && r[1] < r[3] && r[2] <= f.partsW && r[3] <= f.partsH);
        EXPECT_FALSE(frames[k].empty());
      }
      const int32_t* r0 = mouth ? f.data.mouth[0] : f.data.eye[0];
      const std::vector<uint8_t> cell = Crop(f.face, f.faceW, {x, y, x + r0[2] - r0[0], y + r0[3] - r0[1]});
      ASSERT_FALSE(cell.empty());
      EXPECT_EQ(cell, frames[0]);
      EXPECT_NE(frames[1], frames[0]);
      EXPECT_NE(frames[2], frames[0]);
      EXPECT_NE(frames[2], frames[1]);
    }
  }
  const ToolRun voices = Tool("arc list " + DemoFolder() + "/DATA/CORALQ03.MEP");
  ASSERT_EQ(voices.status, 0) << voices.out;
  for (const char* v : {"\\KC00002.WAV", "\\KD00003.WAV", "\\KC00004.WAV"})
    EXPECT_NE(voices.out.find(v), std::string::npos) << v;
  EXPECT_EQ(game::FaceNameLookup("KC00002", game::SpeakerNameTable.data()), kFaceMina);
  EXPECT_EQ(game::FaceNameLookup("KD00003", game::SpeakerNameTable.data()), kFaceSouta);
  EXPECT_EQ(game::FaceNameLookup("FC001_01", game::FaceNameTable.data()), kFaceMina);
  EXPECT_EQ(game::FaceNameLookup("FC002_01", game::FaceNameTable.data()), kFaceSouta);
}

TEST_F(DemoTest, PlaysTheStorySavesAndTheSecondStartContinuesFromTheSave) {
  // ---- first start: movie, story, save, first branch, quiz all right, quit ----
  Seen first;
  first.quizRight = true;
  first.watchFaces = true;
  {
    const FaceFiles mina = FaceRead("FC001_01"), souta = FaceRead("FC002_01");
    ASSERT_TRUE(mina.parsed && souta.parsed);
    first.minaEyes = PartFrames(mina, false);
    first.soutaMouths = PartFrames(souta, true);
  }
  ASSERT_EQ(Play(first, Plan{{kModeStory, kModeQuit}, 0, true, 0}), 0);
  // Only the quit question: every file the demo asks for is there.
  ASSERT_EQ(hl::BoxRecords().size(), 1u) << qztest::BoxesShown();
  EXPECT_EQ(game::GameFlow.load(), game::FLOW_QUIT);
  EXPECT_TRUE(Contains(first.files, "TITLE"));
  EXPECT_TRUE(Contains(first.files, "STORY"));
  EXPECT_TRUE(Contains(first.files, "QUIZ"));
  EXPECT_EQ(first.voiceSeen.load(), 1);
  EXPECT_GT(loud_, 0);
  // The opening movie, made by qztool demo when GStreamer's tools are there,
  // showed its frames until the click; without it the boot goes on at once.
  if (fs::exists(DemoFolder() + "/DATA/OPENING.AVI")) {
    EXPECT_EQ(first.movieResult.load(), 1);
    EXPECT_GT(first.movieFrames.load(), 0u);
  } else {
    EXPECT_EQ(first.movieResult.load(), 0);
  }
  // The faces came alive: Mina's eyes were redrawn for a whole blink while
  // her first text waited, Souta's mouth moved while his voice played, and
  // the stage shows frames of their parts pictures there.
  EXPECT_GE(first.eyePresents, 4);
  EXPECT_GE(first.mouthPresents, 1);
  EXPECT_GE(first.eyeFrameShown, 0);
  EXPECT_GE(first.mouthFrameShown, 0);
  ASSERT_EQ(first.savePoints.size(), 1u);
  EXPECT_EQ(first.confirmations.load(), 1);  // "データを保存しますか？"
  // The boot page shows the boot background above its text (the window run
  // finds the same in the real window).
  {
    qztest::TempDir tmp;
    const ToolRun extract =
        Tool("arc extract " + DemoFolder() + "/DATA/CORALQ01.MEP '\\BG0003.BMP' " + tmp.File("bg.bmp"));
    ASSERT_EQ(extract.status, 0) << extract.out;
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> bg = BmpRows(qztest::ReadFile(tmp.File("bg.bmp")), w, h);
    ASSERT_EQ(w, 800);
    ASSERT_EQ(h, 600);
    ASSERT_EQ(first.bootStage.size(), bg.size());
    const size_t above = static_cast<size_t>(440) * 800 * 3;
    EXPECT_TRUE(std::equal(bg.begin(), bg.begin() + above, first.bootStage.begin()));
    EXPECT_FALSE(std::equal(bg.begin() + above, bg.end(), first.bootStage.begin() + above));  // the text
    // The style-0 frame around the text surface (100, 460) 600 x 104: its
    // top edge above the text and its left edge beside it cover the
    // background.
    const auto covered = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
      int32_t n = 0, all = 0;
      for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x, ++all) {
          const size_t i = (static_cast<size_t>(y) * 800 + static_cast<size_t>(x)) * 3;
          n += !std::equal(bg.begin() + i, bg.begin() + i + 3, first.bootStage.begin() + i);
        }
      return static_cast<double>(n) / all;
    };
    EXPECT_GT(covered(100, 446, 700, 458), 0.9);
    EXPECT_GT(covered(86, 470, 98, 560), 0.9);
  }
  // The first branch goes straight to the quiz: no text after the choice.
  EXPECT_GE(first.choicePc, 0);
  EXPECT_TRUE(first.textsAfterChoice.empty());
  // Every question answered right: ten of ten.
  EXPECT_EQ(first.quizAsked, 10);
  ASSERT_EQ(first.results.size(), 1u);
  EXPECT_EQ(first.results[0], 10);

  // The files the run left, each read back by its tool.
  const auto files = SettingsFiles();
  auto find = [&](const std::string& name) {
    for (const fs::path& f : files)
      if (f.filename() == name) return f.string();
    return std::string();
  };
  const std::string env = find("COQZ.ENV"), sav = find("COQZ.SAV"), log = find("COQZ.LOG"), slot = find("COQZ00.SAV");
  ASSERT_FALSE(env.empty());
  ASSERT_FALSE(sav.empty());
  ASSERT_FALSE(log.empty());
  ASSERT_FALSE(slot.empty());
  // Each dump with a field it must show: the settings version, the checksum,
  // the story among the read texts' scenarios, the slot's number.
  const std::string storyHex = "5c5a445c53544f5259";  // \ZD\STORY
  const std::vector<std::pair<std::string, std::string>> dumps = {
      {"env dump " + env, "version 1"},
      {"sav dump " + sav, "sum "},
      {"log dump " + log, storyHex},
      {"slot dump --sav " + sav + " " + slot, "slotNumber 0"}};
  for (const auto& [args, field] : dumps) {
    const ToolRun r = Tool(args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
    EXPECT_NE(r.out.find(field), std::string::npos) << args << "\n" << r.out.substr(0, 2000);
  }

  // ---- second start: continue from the save, second branch, quiz with one key ----
  Seen second;
  second.quizRight = false;
  ASSERT_EQ(Play(second, Plan{{kModeContinue, kModeQuit}, 1, false, 0}), 0);
  EXPECT_FALSE(Contains(second.files, "STORY") && !Contains(second.files, "LOAD"));
  ASSERT_GE(second.savePoints.size(), 1u);
  const Seen::Point& at = first.savePoints[0];
  const Seen::Point& back = second.savePoints[0];
  EXPECT_EQ(back.file, at.file);
  EXPECT_EQ(back.pc, at.pc);
  EXPECT_EQ(back.bgm, at.bgm);
  EXPECT_FALSE(at.bgm.empty());
  EXPECT_GT(Same(at.stage, back.stage), 0.99);
  EXPECT_TRUE(at.bgmOn);
  EXPECT_TRUE(back.bgmOn);  // the music is playing again
  // The second branch talks on, with a voice, before the quiz.
  EXPECT_EQ(second.choicePc, first.choicePc);
  EXPECT_EQ(second.textsAfterChoice.size(), 1u);
  EXPECT_EQ(second.voiceSeen.load(), 1);
  // Always "true": right exactly where the answer was true.
  EXPECT_EQ(second.quizAsked, 10);
  ASSERT_EQ(second.results.size(), 1u);
  EXPECT_EQ(second.results[0], second.quizTrue);
}

// Skipping after a load: the story played once (its texts, its save point
// and its choice are then read) and saved, the second start continues from
// that save, and while the story's save screen and choice wait the engine
// is allowed to skip (the 飛 button is white), as it is over read text in a
// story begun from the title.
TEST_F(DemoTest, ALoadedGameMaySkipTextReadBefore) {
  Seen first;
  ASSERT_EQ(Play(first, Plan{{kModeStory, kModeQuit}, 0, true, 0}), 0);
  ASSERT_EQ(first.savePoints.size(), 1u);

  Seen second;
  second.quizRight = false;
  std::atomic<bool> stop{false};
  std::atomic<int32_t> storyWaits{0}, allowed{0};
  std::thread watch([&] {
    while (!stop.load()) {
      const int32_t code = second.command.load();
      if (code == kCodeSaveScreen || code == kCodeChoiceSelect) {
        storyWaits = 1;
        if (engine::SysSkipEnable.load() == 1) allowed = 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int32_t code = Play(second, Plan{{kModeContinue, kModeQuit}, 1, false, 0});
  stop = true;
  watch.join();
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(Contains(second.files, "LOAD"));
  ASSERT_GE(second.savePoints.size(), 1u);
  EXPECT_EQ(second.savePoints[0].pc, first.savePoints[0].pc);
  EXPECT_EQ(storyWaits.load(), 1);
  EXPECT_EQ(allowed.load(), 1) << "skipping stayed off after the load";
}

}  // namespace
