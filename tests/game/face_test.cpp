#include "game/work/face.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "engine/arcsearch.h"
#include "engine/hooks.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/restable_fixture.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "exec/exstate.h"
#include "platform/audio.h"
#include "platform/audio_headless.h"
#include "platform/backend.h"
#include "platform/canvas.h"
#include "platform/canvas_headless.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "snd/mix.h"
#include "snd/wave.h"
#include "support/gameconfig.h"
#include "support/riff.h"

using namespace game;

namespace {

using Bytes = std::vector<uint8_t>;
namespace hl = plat::headless;

// ---- Pictures and files -----------------------------------------------------

constexpr uint32_t kGray = 0x808080;
// Eye frames 0..2 and mouth frames 0..2 of the parts picture.
constexpr uint32_t kEye[3] = {0xFF0000, 0x00FF00, 0x0000FF};
constexpr uint32_t kMouth[3] = {0xFFFF00, 0x00FFFF, 0xFF00FF};
constexpr int32_t kEyeX = 5, kEyeY = 3, kMouthX = 5, kMouthY = 12;
constexpr int32_t kSpriteX = 10, kSpriteY = 10;

// The animation file as laid out on disk: signature, eye place and frames,
// mouth place and frames.
Bytes Qab(const char* signature = kFaceSignature, size_t size = kFaceFileSize) {
  Bytes b(32, 0);
  std::memcpy(b.data(), signature, std::min<size_t>(std::strlen(signature), 31));
  const int32_t v[28] = {kEyeX,   kEyeY,   0, 0,  10, 5,  10, 0,  20, 5,  20, 0,  30, 5,
                         kMouthX, kMouthY, 0, 10, 10, 15, 10, 10, 20, 15, 20, 10, 30, 15};
  for (int32_t x : v) base::Append32(b, static_cast<uint32_t>(x));
  b.resize(size, 0);
  return b;
}

// 16-bit stereo samples of one constant value.
Bytes ConstantWave(uint32_t frames, int16_t value) {
  Bytes data;
  for (uint32_t i = 0; i < frames; ++i) {
    base::Append16(data, static_cast<uint16_t>(value));
    base::Append16(data, static_cast<uint16_t>(value));
  }
  return qztest::RiffWave(qztest::WaveFormatOf(1, 2, 44100, 16), data);
}

intptr_t SoundProc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  if (msg == snd::SYSMSG_SOUND_END || msg == snd::SYSMSG_SOUND_ERROR)
    return engine::SoundNotice(wnd, msg, static_cast<int32_t>(w), reinterpret_cast<snd::MixChannel*>(l));
  return 0;
}

class FaceTest : public enginetest::ObjTest {
 protected:
  static constexpr plat::Hwnd kWnd = 0x55;

  void SetUp() override {
    ObjTest::SetUp();
    qztest::ConfigChange([&](engine::GameConfig& config) { config.title = "QZ"; });
    // The game's start keeps its slot mutex for the program's life: a test
    // before this one may have left it.
    if (plat::Mutex* m = FaceSlotMutex.exchange(plat::MutexCreate())) plat::MutexDestroy(m);
    engine::SprtHook = GameSprtProc;
    plat::RandSeed(7);
    records_ = std::vector<engine::MessageWindow>(2);
    engine::MessageTableSet(records_.data(), 2);
    exec::ExSessionReset();
  }
  void TearDown() override {
    EXPECT_EQ(FaceAnimThreadStop(5000), 1);
    FaceAnimStopAll();
    AutoMarkHide(kWnd, 0);
    engine::EngineHooksReset();
    engine::MessageTableSet(nullptr, 0);
    exec::ExSessionReset();
    if (plat::Mutex* m = FaceSlotMutex.exchange(nullptr)) plat::MutexDestroy(m);
    if (plat::Event* e = FaceAnimEvent.exchange(nullptr)) plat::EventDestroy(e);
    ObjTest::TearDown();
  }

  // A face picture, its parts picture and its animation file.
  void PutFace(const std::string& name) {
    PutSolid(name, 20, 20, kGray);
    Put(name + "_F.BMP", enginetest::Bmp24(30, 20, [](int32_t x, int32_t y) {
          const int32_t f = std::min(x / 10, 2);
          return y < 10 ? kEye[f] : kMouth[f];
        }));
    Put(name + ".QAB", Qab());
  }
  // A sprite as a scenario command makes it, shown at (x, y).
  engine::ResID Make(const char* name, int32_t manageID = engine::MANAGE_SCENARIO, int32_t x = kSpriteX,
                     int32_t y = kSpriteY) {
    engine::ResID id =
        engine::SprtCreateInLayer(kWnd, manageID, engine::OWNER_SPRT, name, 0, 5, 0, x, y, -1, -1, 0, 0, 0, 0);
    if (id) engine::SprtVisibleSet(id, 1, 0);
    return id;
  }
  static FaceAnimSlot* SlotOf(engine::ResID sprite) {
    for (FaceAnimSlot& s : FaceAnimSlots)
      if ((s.flags & FAS_INUSE) && s.sprite == sprite) return &s;
    return nullptr;
  }
  // Which frame of a colour table a colour is; -1 for none.
  static int32_t FrameOf(const uint32_t (&table)[3], uint32_t c) {
    for (int32_t i = 0; i < 3; ++i)
      if (table[i] == c) return i;
    return -1;
  }
  // The frames seen on the stage for a sprite at (x, y).
  int32_t EyeShown(int32_t x = kSpriteX, int32_t y = kSpriteY) {
    return FrameOf(kEye, Pixel(x + kEyeX + 1, y + kEyeY + 1));
  }
  // Whether the running worker shows a closing eye on the stage (within
  // about two seconds).
  bool WorkerBlinks() {
    for (int i = 0; i < 20000; ++i) {
      {
        engine::ObjStageGuard g;
        if (EyeShown() != 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
  }
  int32_t MouthShown(int32_t x = kSpriteX, int32_t y = kSpriteY) {
    return FrameOf(kMouth, Pixel(x + kMouthX + 1, y + kMouthY + 1));
  }
  // The eye frame in a face picture itself.
  static int32_t EyeInPicture(engine::ResID bitmap) {
    engine::BitmapSlot* b = engine::BitmapSlotGet(bitmap);
    if (!b || !b->image) return -2;
    gfx::BmpPixels px(b->image);
    if (!px) return -2;
    const int32_t y = kEyeY + 1, row = b->image->header.biHeight > 0 ? b->image->height - 1 - y : y;
    const uint8_t* p = px.data() + static_cast<size_t>(row) * b->image->stride + (kEyeX + 1) * 3;
    return FrameOf(kEye, p[0] | p[1] << 8 | p[2] << 16);
  }
  // One worker pass every 5 ms for ms.
  static void Run(uint32_t ms, const std::function<void()>& each = {}) {
    for (uint32_t t = 0; t < ms; t += 5) {
      plat::ClockAdvance(5);
      FaceAnimPass(kWnd, plat::TickCount());
      if (each) each();
    }
  }

  std::vector<engine::MessageWindow> records_;
};

// ---- Names and the file -----------------------------------------------------

TEST(FaceNameLookup, PrefixesWithoutCase) {
  struct Case {
    const char* name;
    const FaceNameEntry* table;
    int32_t face;
  };
  const Case cases[] = {
      {"FC000_01", FaceNameTable.data(), 0},       {"fc001_00_00", FaceNameTable.data(), 1},
      {"Fc002", FaceNameTable.data(), 2},          {"FC052_03", FaceNameTable.data(), 3},
      {"FC006", FaceNameTable.data(), 4},          {"FC007", FaceNameTable.data(), 5},
      {"FC051", FaceNameTable.data(), 6},          {"FC05", FaceNameTable.data(), FACE_NONE},
      {"FC003", FaceNameTable.data(), FACE_NONE},  {"BG001", FaceNameTable.data(), FACE_NONE},
      {"", FaceNameTable.data(), FACE_NONE},       {nullptr, FaceNameTable.data(), FACE_NONE},
      {"KA0001", SpeakerNameTable.data(), 0},      {"kb0001", SpeakerNameTable.data(), 0},
      {"kc0012", SpeakerNameTable.data(), 1},      {"KD", SpeakerNameTable.data(), 2},
      {"KE1", SpeakerNameTable.data(), 3},         {"KF1", SpeakerNameTable.data(), 4},
      {"KG1", SpeakerNameTable.data(), 5},         {"kh1", SpeakerNameTable.data(), 6},
      {"KI1", SpeakerNameTable.data(), FACE_NONE}, {"K", SpeakerNameTable.data(), FACE_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(FaceNameLookup(c.name, c.table), c.face) << (c.name ? c.name : "(null)");
}

TEST(FaceAnimParse, ReadsTheValuesAndRefusesShortOrForeignFiles) {
  FaceAnimData d{};
  Bytes good = Qab();
  ASSERT_EQ(FaceAnimParse(good.data(), good.size(), &d), 1);
  EXPECT_EQ(d.eyeX, kEyeX);
  EXPECT_EQ(d.eyeY, kEyeY);
  EXPECT_EQ(d.eye[1][0], 10);
  EXPECT_EQ(d.eye[2][2], 30);
  EXPECT_EQ(d.mouthX, kMouthX);
  EXPECT_EQ(d.mouthY, kMouthY);
  EXPECT_EQ(d.mouth[0][1], 10);
  EXPECT_EQ(d.mouth[2][3], 15);
  // The signature is a string: bytes after its NUL do not matter.
  good[30] = 'x';
  EXPECT_EQ(FaceAnimParse(good.data(), good.size(), nullptr), 1);
  Bytes longer = Qab(kFaceSignature, 200);
  EXPECT_EQ(FaceAnimParse(longer.data(), longer.size(), nullptr), 1);

  Bytes shortFile = Qab(kFaceSignature, 143);
  EXPECT_EQ(FaceAnimParse(shortFile.data(), shortFile.size(), &d), 0);
  Bytes foreign = Qab("Coral Quiz Animation binarx");
  EXPECT_EQ(FaceAnimParse(foreign.data(), foreign.size(), &d), 0);
  Bytes longerSig = Qab("Coral Quiz Animation binary2");
  EXPECT_EQ(FaceAnimParse(longerSig.data(), longerSig.size(), &d), 0);
  EXPECT_EQ(FaceAnimParse(nullptr, 144, &d), 0);
}

// ---- Starting and stopping slots --------------------------------------------

TEST_F(FaceTest, ScenarioFaceSpritesAreAnimatedOthersNot) {
  PutFace("FC001_00_00");
  PutFace("FC002_00_00");
  PutSolid("BG001", 20, 20, kGray);
  Put("BG001.QAB", Qab());

  const engine::ResID face = Make("fc001_00_00");
  ASSERT_NE(face, 0u);
  FaceAnimSlot* s = SlotOf(face);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->face, 1);
  EXPECT_EQ(s->blinkStep, 0);
  EXPECT_EQ(s->mouthFrame, 0);
  EXPECT_EQ(s->mouthFrameTime, 100u);
  EXPECT_EQ(s->window, nullptr);
  EXPECT_EQ(s->faceBitmap, engine::SprtSlotGet(face)->bitmapID);
  // The open eyes and the closed mouth are painted into the picture at once.
  EXPECT_EQ(EyeInPicture(s->faceBitmap), 0);
  EXPECT_EQ(EyeShown(), 0);
  EXPECT_EQ(MouthShown(), 0);

  // Made by the game itself, or with no face prefix: left alone.
  const engine::ResID game = Make("FC002_00_00", engine::MANAGE_GAME, 40, 10);
  ASSERT_NE(game, 0u);
  EXPECT_EQ(SlotOf(game), nullptr);
  EXPECT_EQ(EyeInPicture(engine::SprtSlotGet(game)->bitmapID), -1);
  const engine::ResID bg = Make("BG001", engine::MANAGE_SCENARIO, 40, 10);
  EXPECT_EQ(SlotOf(bg), nullptr);
  engine::SprtDelete(kWnd, game, 0, 0);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 1);  // the one parts picture

  // Release stops the slot and gives the parts picture back.
  ASSERT_EQ(engine::SprtDelete(kWnd, face, engine::MANAGE_SCENARIO, 0), 1);
  EXPECT_EQ(SlotOf(face), nullptr);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
  EXPECT_TRUE(hl::BoxRecords().empty());
}

TEST_F(FaceTest, FramesCarryTheirMaskWhenBothPicturesHaveOne) {
  PutFace("FC000_M");
  const auto gray = enginetest::GrayPalette();
  Put("FC000_MM.BMP", enginetest::Bmp8(20, 20, gray, [](int32_t, int32_t) { return uint8_t{200}; }));
  // Eye frame 0 is half transparent in the parts mask, the rest opaque.
  Put("FC000_M_FM.BMP", enginetest::Bmp8(30, 20, gray, [](int32_t x, int32_t y) {
        return static_cast<uint8_t>(x < 10 && y < 5 ? 100 : 255);
      }));
  const engine::ResID id = Make("FC000_M");
  FaceAnimSlot* s = SlotOf(id);
  ASSERT_NE(s, nullptr);
  engine::BitmapSlot* b = engine::BitmapSlotGet(s->faceBitmap);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->mask, nullptr);
  int32_t count[256] = {};
  uint8_t* m = gfx::MaskLock(b->mask);
  ASSERT_NE(m, nullptr);
  for (int32_t y = 0; y < b->mask->height; ++y)
    for (int32_t x = 0; x < b->mask->width; ++x) count[m[static_cast<size_t>(y) * b->mask->stride + x]]++;
  gfx::MaskUnlock(b->mask);
  EXPECT_EQ(count[100], 10 * 5);  // the open eyes
  EXPECT_EQ(count[255], 10 * 5);  // the closed mouth
  EXPECT_EQ(count[200], 20 * 20 - 100);
}

TEST_F(FaceTest, MissingOrBadFilesLeaveTheSpriteStillWithoutAMessage) {
  struct Case {
    const char* name;
    bool qab, parts;
    Bytes file;
  };
  const Case cases[] = {
      {"FC000_A", false, true, {}},
      {"FC000_B", true, true, Qab("Other file")},
      {"FC000_C", true, true, Qab(kFaceSignature, 100)},
      {"FC000_D", true, false, Qab()},
  };
  for (const Case& c : cases) {
    PutSolid(c.name, 20, 20, kGray);
    if (c.qab) Put(std::string(c.name) + ".QAB", c.file);
    if (c.parts) PutSolid(std::string(c.name) + "_F", 30, 20, kEye[1]);
    const engine::ResID id = Make(c.name);
    ASSERT_NE(id, 0u) << c.name;
    EXPECT_EQ(SlotOf(id), nullptr) << c.name;
    EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0) << c.name;  // nothing left behind
    engine::SprtDelete(kWnd, id, 0, 0);
  }
  EXPECT_TRUE(hl::BoxRecords().empty());
}

TEST_F(FaceTest, AFourthFaceGetsTheResourceBoxAndNoSlot) {
  PutFace("FC000_00");
  PutSolid("BG002", 8, 8, kGray);
  engine::ResID ids[3];
  for (int i = 0; i < 3; ++i) {
    ids[i] = Make("FC000_00", engine::MANAGE_SCENARIO, 2 + 20 * i, 2);
    ASSERT_NE(SlotOf(ids[i]), nullptr);
  }
  // Sprites that are no face never ask for a slot.
  Make("BG002");
  EXPECT_TRUE(hl::BoxRecords().empty());
  const engine::ResID fourth = Make("FC000_00", engine::MANAGE_SCENARIO, 2, 25);
  ASSERT_NE(fourth, 0u);  // the sprite itself is kept
  EXPECT_EQ(SlotOf(fourth), nullptr);
  auto boxes = hl::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(base::ErrorText(base::LERR_RESOURCE)), std::string::npos);
  // A freed slot takes the next face.
  engine::SprtDelete(kWnd, ids[1], 0, 0);
  const engine::ResID fifth = Make("FC000_00", engine::MANAGE_SCENARIO, 22, 2);
  EXPECT_NE(SlotOf(fifth), nullptr);
}

TEST_F(FaceTest, ASpriteGoneWithoutTheHookEndsItsSlot) {
  PutFace("FC006_00");
  const engine::ResID id = Make("FC006_00");
  ASSERT_NE(SlotOf(id), nullptr);
  // The hook is not told (it was emptied), the sprite goes away anyway.
  engine::SprtHook = nullptr;
  engine::SprtDelete(kWnd, id, 0, 0);
  engine::SprtHook = GameSprtProc;
  Run(20);
  EXPECT_EQ(SlotOf(id), nullptr);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
}

TEST_F(FaceTest, APartsPictureCollectedByTheGameEndsTheSlot) {
  PutFace("FC052_00");
  const engine::ResID id = Make("FC052_00");
  ASSERT_NE(SlotOf(id), nullptr);
  // No game sprite uses the parts picture: a collection of the game's
  // pictures frees it under the slot.
  engine::BitmapCollect(kWnd, engine::MANAGE_GAME);
  ASSERT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
  Run(20);
  EXPECT_EQ(SlotOf(id), nullptr);
  EXPECT_EQ(EyeShown(), 0);  // the face stays as it was
}

TEST_F(FaceTest, FramesOutsideThePicturesAreClipped) {
  PutSolid("FC007_00", 20, 20, kGray);
  PutSolid("FC007_00_F", 30, 20, kEye[2]);
  Bytes f = Qab();
  auto set = [&](int index, int32_t v) {
    base::Put32(f, 32 + 4 * static_cast<size_t>(index), static_cast<uint32_t>(v));
  };
  set(0, 15);          // eye x: the frame runs past the face's right edge
  set(2, -5);          // eye frame 0 starts left of the parts picture
  set(4, 1000000);     // and runs far past its right
  set(14, INT32_MAX);  // mouth x far outside
  Put("FC007_00.QAB", f);
  const engine::ResID id = Make("FC007_00");
  ASSERT_NE(SlotOf(id), nullptr);
  Run(12000);  // blinks and all
  EXPECT_NE(SlotOf(id), nullptr);
}

// ---- Blinking ---------------------------------------------------------------

TEST_F(FaceTest, BlinksRunOneTwoOneZeroAtTheirFrameTimes) {
  PutFace("FC001_00_00");
  const engine::ResID id = Make("FC001_00_00");
  ASSERT_NE(SlotOf(id), nullptr);

  struct Change {
    uint32_t at;
    int32_t frame;
  };
  std::vector<Change> changes;
  int32_t last = EyeShown();
  ASSERT_EQ(last, 0);
  const uint32_t start = plat::TickCount();
  Run(120000, [&] {
    int32_t now = EyeShown();
    ASSERT_NE(now, -1);
    if (now != last) changes.push_back({plat::TickCount() - start, now});
    last = now;
  });
  ASSERT_GE(changes.size(), 3u);
  // Every blink shows 1, 2, 1 and back to 0 (shown as 1, 2, 1, 0 changes),
  // each step after 80 ms (130 ms when slow); blinks follow at most 2 in a row.
  size_t i = 0;
  int32_t blinks = 0;
  uint32_t lastEnd = 0;
  while (i + 3 < changes.size()) {
    ASSERT_EQ(changes[i].frame, 1) << i;
    ASSERT_EQ(changes[i + 1].frame, 2);
    ASSERT_EQ(changes[i + 2].frame, 1);
    ASSERT_EQ(changes[i + 3].frame, 0);
    const uint32_t step = changes[i + 1].at - changes[i].at;
    EXPECT_TRUE(step == 80 || step == 130) << step;
    EXPECT_EQ(changes[i + 2].at - changes[i + 1].at, step);
    EXPECT_EQ(changes[i + 3].at - changes[i + 2].at, step);
    // The wait before a blink: over a second idle, never past 8 s of idling.
    const uint32_t gap = changes[i].at - lastEnd;
    if (blinks > 0 && gap > 200) {
      EXPECT_GT(gap, 1000u) << i;
    }
    EXPECT_LT(gap, 1000u + 8001u + 100u + 2 * 130u + 20u) << i;
    lastEnd = changes[i + 3].at;
    i += 4;
    ++blinks;
  }
  EXPECT_GE(blinks, 10);
}

TEST_F(FaceTest, ABlinkStartsByEightSecondsOfIdleAndDoublesKeepTheirPace) {
  PutFace("FC001_00_00");
  const engine::ResID id = Make("FC001_00_00");
  FaceAnimSlot* s = SlotOf(id);
  ASSERT_NE(s, nullptr);
  // Idle time over 8 s forces the next check to start a blink.
  s->idleTime = 8001;
  s->blinkTimer = plat::TickCount();
  Run(105);
  EXPECT_EQ(s->idleTime, 0u);
  ASSERT_GE(s->blinkStep, 1);
  ASSERT_TRUE(s->blinkFrameTime == 80 || s->blinkFrameTime == 130);
  // A double blink: the second never slow after a slow first.
  s->blinksLeft = 2;
  s->slowBlink = 1;
  s->blinkFrameTime = 130;
  s->blinkStep = 1;
  s->blinkTimer = plat::TickCount();
  Run(4 * 130);
  EXPECT_EQ(s->blinkStep, 1);
  EXPECT_EQ(s->blinksLeft, 1);
  EXPECT_EQ(s->slowBlink, 0);
  EXPECT_EQ(s->blinkFrameTime, 80u);
  Run(4 * 80);
  EXPECT_EQ(s->blinkStep, 0);
  EXPECT_EQ(EyeShown(), 0);
  // A step out of range is taken as the last one, never read past the table.
  s->blinkStep = 99;
  s->blinksLeft = 1;
  s->blinkTimer = plat::TickCount();
  Run(200);
  EXPECT_EQ(s->blinkStep, 0);
  EXPECT_EQ(EyeShown(), 0);
}

TEST_F(FaceTest, AMouthFrameOutOfRangeIsNeverReadPastTheTable) {
  PutFace("FC051_00");
  const engine::ResID id = Make("FC051_00");
  FaceAnimSlot* s = SlotOf(id);
  ASSERT_NE(s, nullptr);
  for (int32_t bad : {7, -3, INT32_MAX}) {
    s->mouthFrame = bad;
    Run(10);  // no window: back to the closed frame
    EXPECT_EQ(s->mouthFrame, 0);
    EXPECT_EQ(MouthShown(), 0);
  }
}

// A pass tells the worker when the next one can change something: the idle
// eye's first look after over a second, then every 100 ms, a blink's next
// frame; the mark's alpha holds for 3 s and then changes at every pass.
TEST_F(FaceTest, APassTellsWhenTheNextCanChangeSomething) {
  PutFace("FC001_00_00");
  const engine::ResID id = Make("FC001_00_00");
  FaceAnimSlot* s = SlotOf(id);
  ASSERT_NE(s, nullptr);
  const uint32_t t0 = s->blinkTimer;
  uint32_t due = 7;
  ASSERT_EQ(FaceAnimPass(kWnd, t0, &due), 1);
  EXPECT_EQ(due, 1001u);
  ASSERT_EQ(FaceAnimPass(kWnd, t0 + 400, &due), 1);
  EXPECT_EQ(due, 601u);
  ASSERT_EQ(FaceAnimPass(kWnd, t0 + 1001, &due), 1);  // the first look
  EXPECT_EQ(due, 101u);
  s->idleTime = 8001;  // the next look blinks
  ASSERT_EQ(FaceAnimPass(kWnd, t0 + 1102, &due), 1);
  ASSERT_EQ(s->blinkStep, 1);
  EXPECT_EQ(due, s->blinkFrameTime);
  FaceAnimStopAll();
  ASSERT_EQ(FaceAnimPass(kWnd, t0 + 1200, &due), 1);
  EXPECT_EQ(due, UINT32_MAX);  // nothing to draw

  ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
  PutSolid("ZD/ZD0011", 8, 4, 0xFFFFFF);
  ASSERT_EQ(AutoMarkShow(kWnd), 1);
  const uint32_t m0 = AutoMarkTick.load();
  ASSERT_EQ(FaceAnimPass(kWnd, m0 + 1000, &due), 1);
  EXPECT_EQ(due, 2000u);
  ASSERT_EQ(FaceAnimPass(kWnd, m0 + 3500, &due), 1);
  EXPECT_EQ(due, 0u);  // fading
  ASSERT_EQ(FaceAnimPass(kWnd, m0 + kAutoMarkPeriod + 10, &due), 1);
  EXPECT_EQ(due, 2990u);
}

TEST_F(FaceTest, AHiddenFaceBlinksInItsPictureOnly) {
  PutFace("FC002_00_00");
  const engine::ResID id = Make("FC002_00_00");
  FaceAnimSlot* s = SlotOf(id);
  ASSERT_NE(s, nullptr);
  engine::SprtVisibleSet(id, 0, 0);
  const uint32_t background = Pixel(kSpriteX + kEyeX + 1, kSpriteY + kEyeY + 1);
  s->idleTime = 8001;
  bool closedInPicture = false;
  Run(400, [&] {
    if (EyeInPicture(s->faceBitmap) == 2) closedInPicture = true;
    EXPECT_EQ(Pixel(kSpriteX + kEyeX + 1, kSpriteY + kEyeY + 1), background);
  });
  EXPECT_TRUE(closedInPicture);
}

// A blink presents its eye only where it shows: under a picture of another
// screen that covers the eye (the save screen over the story) the eye closes
// in the face's picture and nothing goes to the window; a partly covered eye
// is presented at every frame as before.
TEST_F(FaceTest, ABlinkUnderAnotherPicturePresentsNothing) {
  struct Case {
    const char* what;
    int32_t coverW;  // the cover from (0, 0), kH high; 0 for none
    bool presents;
  };
  const Case cases[] = {
      {"uncovered", 0, true},
      {"covered", kW, false},
      {"half covered", kSpriteX + kEyeX + 5, true},
  };
  stage_.hwnd = kWnd;  // the stage presents to the window
  ASSERT_TRUE(plat::CanvasResize(kWnd, kW, kH));
  PutFace("FC002_00_00");
  PutSolid("COVER", kW, kH, 0x204060);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const engine::ResID id = Make("FC002_00_00");
    FaceAnimSlot* s = SlotOf(id);
    ASSERT_NE(s, nullptr);
    engine::ResID cover = 0;
    if (c.coverW) {
      cover = engine::SprtCreateInLayer(kWnd, engine::MANAGE_GAME, engine::OWNER_SPRT, "COVER", 0, 8, 0, 0, 0, c.coverW,
                                        kH, 0, 0, 0, 0);
      ASSERT_NE(cover, 0u);
      engine::SprtVisibleSet(cover, 1, 0);
    }
    plat::headless::CanvasRecordsClear();
    s->idleTime = 8001;  // the next look blinks
    s->blinkTimer = plat::TickCount();
    // Passes until the blink (one or two, at most 2 x 4 x 130 ms) has ended.
    bool closedInPicture = false, blinked = false;
    for (uint32_t t = 0; t < 3000 && !(blinked && s->blinkStep == 0); t += 5) {
      Run(5);
      blinked = blinked || s->blinkStep != 0;
      if (EyeInPicture(s->faceBitmap) == 2) closedInPicture = true;
    }
    EXPECT_TRUE(closedInPicture);
    EXPECT_EQ(s->blinkStep, 0);  // the blink ended
    const auto presents = plat::headless::CanvasPresents();
    if (c.presents) {
      // Frames 1, 2, 1, 0, once or twice.
      EXPECT_TRUE(presents.size() == 4 || presents.size() == 8) << presents.size();
      for (const auto& p : presents)
        EXPECT_EQ(p.rect,
                  (plat::CanvasRect{kSpriteX + kEyeX, kSpriteY + kEyeY, kSpriteX + kEyeX + 10, kSpriteY + kEyeY + 5}));
    } else {
      EXPECT_TRUE(presents.empty()) << presents.size();
      EXPECT_EQ(EyeShown(), -1);  // the cover's colour on the stage
    }
    if (cover) engine::SprtDelete(kWnd, cover, engine::MANAGE_GAME, 0);
    engine::SprtDelete(kWnd, id, engine::MANAGE_SCENARIO, 0);
    ASSERT_EQ(SlotOf(id), nullptr);
  }
  plat::CanvasRemove(kWnd);
  plat::headless::CanvasRecordsClear();
}

TEST_F(FaceTest, APassWithoutTheSlotLockDoesNothing) {
  PutFace("FC001_00_00");
  const engine::ResID id = Make("FC001_00_00");
  FaceAnimSlot* s = SlotOf(id);
  ASSERT_NE(s, nullptr);
  s->idleTime = 8001;
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    plat::MutexGuard g(FaceSlotMutex.load(), 1000);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  plat::ClockAdvance(200);
  EXPECT_EQ(FaceAnimPass(kWnd, plat::TickCount()), 0);
  EXPECT_EQ(s->idleTime, 8001u);
  release = true;
  holder.join();
  EXPECT_EQ(FaceAnimPass(kWnd, plat::TickCount()), 1);
  EXPECT_EQ(s->idleTime, 0u);
}

// ---- The files are read without the locks ----------------------------------

// Whether another thread could take m now (it is held by no thread).
bool FreeForOthers(plat::Mutex* m) {
  bool free = false;
  std::thread probe([&] {
    if (plat::MutexWait(m, 0) == plat::WAIT_OBJECT_0) {
      free = true;
      plat::MutexRelease(m);
    }
  });
  probe.join();
  return free;
}

// A box during the load of the face files: which locks were held while it
// waited for the user, then the file put right and "Retry".
struct LoadBox {
  int32_t shown = 0;
  bool stageFree = true, slotsFree = true;
  std::string text;
  std::function<void()> repair;
};
LoadBox* TheLoadBox = nullptr;
int LoadBoxShow(plat::Hwnd, const std::string& text, const std::string&, uint32_t) {
  if (!TheLoadBox) return plat::IDCANCEL;
  LoadBox& b = *TheLoadBox;
  ++b.shown;
  b.text = text;
  b.stageFree = b.stageFree && FreeForOthers(engine::ObjStage()->mutex);
  b.slotsFree = b.slotsFree && FreeForOthers(FaceSlotMutex.load());
  if (b.repair) b.repair();
  // One retry: a load that boxes again is ended, never asked forever.
  return b.shown == 1 ? plat::IDRETRY : plat::IDCANCEL;
}

// A read error of the animation file or of the parts picture asks the user
// while the face sprite's hook holds neither the stage nor the slot lock (the
// screen and the animation go on meanwhile), and the retry animates the face.
TEST_F(FaceTest, AReadErrorOfTheFaceFilesAsksWithoutTheStageOrSlotLock) {
  ASSERT_NE(engine::ObjStage()->mutex, nullptr);
  struct Case {
    const char* name;
    const char* broken;  // the file that cannot be read at first
  };
  const Case cases[] = {{"FC001_00_00", ".MEI"}, {"FC002_00_00", "_F.BMP"}};
  plat::Backend asking = plat::HeadlessBackend();
  asking.window.messageBoxShow = LoadBoxShow;
  plat::BackendInstall(asking);
  for (const Case& c : cases) {
    const std::string name = c.name, broken = name + c.broken;
    PutFace(name);
    const Bytes good = qztest::ReadFile(dir_.File("GRAPHIC/" + broken));
    if (good.empty()) {
      // The animation file comes compressed, in a container it cannot read.
      std::filesystem::remove(dir_.File("GRAPHIC/" + name + ".QAB"));
      Put(broken, Bytes(40, 0x5A));
    } else {
      Put(broken, Bytes(good.begin(), good.begin() + 20));
    }
    LoadBox box;
    box.repair = [&] {
      if (good.empty())
        Put(name + ".QAB", Qab());
      else
        Put(broken, good);
    };
    TheLoadBox = &box;
    const engine::ResID id = Make(c.name);
    TheLoadBox = nullptr;
    ASSERT_NE(id, 0u) << broken;
    EXPECT_EQ(box.shown, 1) << broken;
    EXPECT_NE(box.text.find(broken), std::string::npos) << box.text;
    EXPECT_TRUE(box.stageFree) << broken;
    EXPECT_TRUE(box.slotsFree) << broken;
    const FaceAnimSlot* s = SlotOf(id);
    ASSERT_NE(s, nullptr) << broken;
    EXPECT_NE(s->partsBitmap, 0u) << broken;
    EXPECT_EQ(engine::SysQuitFlag.load(), 0) << broken;
  }
  plat::BackendInstall(plat::HeadlessBackend());
}

// ---- Lips -------------------------------------------------------------------

class FaceVoiceTest : public FaceTest {
 protected:
  void SetUp() override {
    FaceTest::SetUp();
    plat::MainThreadSet();
    plat::WindowProcSet(SoundProc, nullptr);
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(plat::AUDIO_OK);
    std::filesystem::create_directories(dir_.File("VOICE"));
    engine::SysFolders.voiceLooseFolder = "Q:\\VOICE";
    engine::SoundTableInit();
    plat::WAVEFORMATEX f;
    snd::WaveMakePcmFormat(&f, 44100, 16, 1);
    ASSERT_EQ(snd::MixOpen(kWnd, snd::MIX_DEFAULT_DEVICE, &f, plat::kWaveFormatExSize), 1);
    ASSERT_TRUE(hl::AudioSinkWaitQueued(snd::MIX_BUFFER_COUNT));
    hl::AudioSinkTakePlayed();
    ASSERT_TRUE(qztest::WriteFile(dir_.File("VOICE/KC0001.WAV"), ConstantWave(44100 * 3, 20000)));
    ASSERT_TRUE(qztest::WriteFile(dir_.File("VOICE/KC0002.WAV"), ConstantWave(44100 * 3, 0)));
    // The default window, made and shown.
    window_ = engine::ResIdMake(engine::RES_MESSAGE, 1, 0);
    records_[0].id = window_;
    records_[0].flags = engine::MWF_ALLOC | engine::MWF_CREATED;
    records_[0].visible = 1;
  }
  void TearDown() override {
    snd::MixClose();
    plat::MainPump();
    engine::SoundTableInit();
    engine::SysFolders.voiceLooseFolder.clear();
    FaceTest::TearDown();
  }
  // Mouth frames seen while passes run for ms: how often each was shown.
  std::array<int32_t, 4> Watch(uint32_t ms, int32_t x = kSpriteX) {
    std::array<int32_t, 4> seen{};
    Run(ms, [&] {
      const int32_t m = MouthShown(x);
      seen[m < 0 ? 3 : m]++;
    });
    return seen;
  }
  // Times the shown mouth changed while passes run for ms.
  int32_t Changes(uint32_t ms) {
    int32_t n = 0, last = MouthShown();
    Run(ms, [&] {
      const int32_t m = MouthShown();
      if (m != last) ++n;
      last = m;
    });
    return n;
  }

  engine::ResID window_ = 0;
};

TEST_F(FaceVoiceTest, AVoiceMovesTheMouthOfItsSpeakerOnly) {
  PutFace("FC001_00_00");
  PutFace("FC002_00_00");
  const engine::ResID kc = Make("FC001_00_00", engine::MANAGE_SCENARIO, 2, 10);
  const engine::ResID kd = Make("FC002_00_00", engine::MANAGE_SCENARIO, 34, 10);
  ASSERT_NE(SlotOf(kc), nullptr);
  ASSERT_NE(SlotOf(kd), nullptr);

  const engine::ResID voice = engine::VoicePlay(kWnd, 15, "kc0001", 0);
  ASSERT_NE(voice, 0u);
  records_[0].voiceChannel = voice;
  // The voice's speaker code names the face that speaks.
  EXPECT_EQ(FaceAnimBind(FaceNameLookup("kc0001", SpeakerNameTable.data()), window_), 1);
  EXPECT_EQ(SlotOf(kc)->window, &records_[0]);
  EXPECT_EQ(SlotOf(kd)->window, nullptr);

  std::array<int32_t, 4> speaker{}, other{};
  Run(2000, [&] {
    speaker[std::max(MouthShown(2), 0)]++;
    other[std::max(MouthShown(34), 0)]++;
  });
  EXPECT_GT(speaker[1] + speaker[2], 0);  // it opens...
  EXPECT_GT(speaker[0], 0);               // ...and closes again, the same frame never held twice
  EXPECT_EQ(other[1] + other[2], 0);
  // A frame lasts 60 or 100 ms.
  const uint32_t t = SlotOf(kc)->mouthFrameTime;
  EXPECT_TRUE(t == 60 || t == 100) << t;

  // The voice stops: the mouth closes and stays closed.
  engine::VoiceStop(voice);
  plat::MainPump();
  auto after = Watch(1000, 2);
  EXPECT_LE(after[1] + after[2], 20);  // at most the last open frame's time
  EXPECT_EQ(MouthShown(2), 0);

  // Unbound: closed.
  EXPECT_EQ(FaceAnimBind(1, 0), 1);
  EXPECT_EQ(SlotOf(kc)->window, nullptr);
  Run(200);
  EXPECT_EQ(MouthShown(2), 0);
}

// While the text waits for its click a closed mouth with no voice playing
// and a last character that stops a mouth has no frame due: the worker then
// waits for the eye's next look. Typed text, a playing voice or a talking
// last character keep the mouth's next frame due.
TEST_F(FaceVoiceTest, AQuietMouthLeavesTheWorkerWaitingForTheEyes) {
  PutFace("FC001_00_00");
  const engine::ResID kc = Make("FC001_00_00");
  FaceAnimSlot* s = SlotOf(kc);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(FaceAnimBind(1, window_), 1);
  const engine::ResID voice = engine::VoicePlay(kWnd, 15, "KC0002", 0);
  ASSERT_NE(voice, 0u);
  const uint32_t t0 = s->blinkTimer;
  ASSERT_EQ(s->mouthTimer, t0);
  constexpr int32_t kStop = 0x8142;  // the ideographic full stop
  const struct {
    const char* name;
    int32_t waiting, lastChar;
    engine::ResID voice;
    uint32_t due, wait;
  } cases[] = {
      {"typing", 0, kStop, 0, 90, 90},
      {"waiting", 1, kStop, 0, 991, 250},
      {"waiting, the voice ended", 1, kStop, 0x7FFF0001, 991, 250},
      {"waiting, a voice plays", 1, kStop, voice, 90, 90},
      {"waiting, the text ends talking", 1, 'a', 0, 90, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaceAnimTextWait(c.waiting);
    records_[0].lastChar = c.lastChar;
    records_[0].voiceChannel = c.voice;
    uint32_t due = 0;
    ASSERT_EQ(FaceAnimPass(kWnd, t0 + 10, &due), 1);
    EXPECT_EQ(s->mouthFrame, 0);
    EXPECT_EQ(due, c.due);
    EXPECT_EQ(FaceAnimWaitMs(due), c.wait);
  }
  FaceAnimTextWait(0);
  EXPECT_EQ(FaceAnimWaitMs(0), 5u);  // a pass due at once: the shortest wait
  records_[0].voiceChannel = 0;
  engine::VoiceStop(voice);
  plat::MainPump();
}

TEST_F(FaceVoiceTest, ASilentVoiceKeepsTheMouthClosed) {
  PutFace("FC001_00_00");
  const engine::ResID kc = Make("FC001_00_00");
  ASSERT_NE(SlotOf(kc), nullptr);
  const engine::ResID voice = engine::VoicePlay(kWnd, 15, "KC0002", 0);
  ASSERT_NE(voice, 0u);
  records_[0].voiceChannel = voice;
  records_[0].lastChar = 'a';  // the voice decides, not the text
  ASSERT_EQ(FaceAnimBind(1, window_), 1);
  auto seen = Watch(1000);
  EXPECT_EQ(seen[1] + seen[2], 0);
}

TEST_F(FaceVoiceTest, WithoutAVoiceTheLastCharacterDecides) {
  PutFace("FC001_00_00");
  const engine::ResID kc = Make("FC001_00_00");
  ASSERT_NE(SlotOf(kc), nullptr);
  ASSERT_EQ(FaceAnimBind(1, window_), 1);
  struct Case {
    int32_t lastChar;
    bool moving;
  };
  const Case cases[] = {
      {0, false},      {'.', false},    {',', false},    {0xA4, false},   {0xA1, false},
      {0x8142, false}, {0x8141, false}, {0x8144, false}, {0x8143, false}, {0x8163, false},
      {0x8149, false}, {0x8148, false}, {0x8176, false}, {0x816A, false}, {'a', true},
      {'!', true},     {0x82A0, true},  {0x8175, true},  {-1, true},
  };
  for (const Case& c : cases) {
    records_[0].lastChar = c.lastChar;
    Run(300);  // settle
    const int32_t n = Changes(1000);
    if (c.moving)
      EXPECT_GE(n, 6) << std::hex << c.lastChar;
    else {
      EXPECT_EQ(n, 0) << std::hex << c.lastChar;
      EXPECT_EQ(MouthShown(), 0) << std::hex << c.lastChar;
    }
  }
}

TEST_F(FaceVoiceTest, AReleasedWindowIsFollowedNoMore) {
  PutFace("FC001_00_00");
  const engine::ResID kc = Make("FC001_00_00");
  ASSERT_NE(SlotOf(kc), nullptr);
  records_[0].lastChar = 'a';
  ASSERT_EQ(FaceAnimBind(1, window_), 1);
  EXPECT_EQ(FaceAnimBind(1, engine::ResIdMake(engine::RES_MESSAGE, 9, 1)), 0);  // no such window
  Run(500);
  records_[0].id = 0;  // released
  Run(200);
  EXPECT_EQ(SlotOf(kc)->window, nullptr);
  EXPECT_EQ(MouthShown(), 0);
  EXPECT_EQ(Changes(500), 0);
}

// The scene thread starts and stops a window's voice while the worker reads
// that window's voice channel and its level: the channel word, the sound
// record and the mixer channel are read whole on the worker's side (the
// ThreadSanitizer build sees it).
TEST_F(FaceVoiceTest, VoicesStartAndStopWhileTheWorkerMovesTheMouth) {
  PutFace("FC001_00_00");
  const engine::ResID kc = Make("FC001_00_00");
  ASSERT_NE(SlotOf(kc), nullptr);
  records_[0].mutex = plat::MutexCreate();
  ASSERT_EQ(FaceAnimBind(1, window_), 1);
  ASSERT_EQ(FaceAnimThreadStart(kWnd), 1);
  for (int i = 0; i < 40; ++i) {
    const engine::ResID voice = engine::VoicePlay(kWnd, 15, "kc0001", 0);
    ASSERT_NE(voice, 0u);
    {
      engine::MessageWindow* w = engine::MessageLock(kWnd, window_);
      ASSERT_NE(w, nullptr);
      engine::MessageVoiceChannelSet(w, voice);
      w->voiceActive = 1;
      engine::MessageUnlock(w);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(engine::MessageVoiceStop(kWnd, window_), 1);
    EXPECT_EQ(engine::MessageVoiceChannelGet(&records_[0]), 0u);
    plat::MainPump();  // the end report frees the record
  }
  EXPECT_EQ(FaceAnimThreadStop(5000), 1);
  plat::MutexDestroy(std::exchange(records_[0].mutex, nullptr));
}

// The text engine writes a window's last character under the window's lock
// while the worker reads it without: the word is read whole (the
// ThreadSanitizer build sees it).
TEST_F(FaceVoiceTest, TheLastCharacterChangesWhileTheWorkerMovesTheMouth) {
  PutFace("FC001_00_00");
  const engine::ResID kc = Make("FC001_00_00");
  ASSERT_NE(SlotOf(kc), nullptr);
  records_[0].mutex = plat::MutexCreate();
  ASSERT_EQ(FaceAnimBind(1, window_), 1);
  ASSERT_EQ(FaceAnimThreadStart(kWnd), 1);
  // Until the worker's passes have moved the clock half a second on.
  const uint32_t start = plat::TickCount();
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int32_t i = 0; plat::TickCount() - start < 500 && std::chrono::steady_clock::now() < bound; ++i) {
    engine::MessageWindow* w = engine::MessageLock(kWnd, window_);
    ASSERT_NE(w, nullptr);
    engine::MessageLastCharSet(w, i % 2 ? 'a' : 0);
    engine::MessageUnlock(w);
    std::this_thread::yield();
  }
  EXPECT_GE(plat::TickCount() - start, 500u);
  EXPECT_EQ(FaceAnimThreadStop(5000), 1);
  plat::MutexDestroy(std::exchange(records_[0].mutex, nullptr));
}

// ---- The worker -------------------------------------------------------------

TEST_F(FaceTest, TheWorkerStartsAnimatesAndStops) {
  PutFace("FC001_00_00");
  const engine::ResID id = Make("FC001_00_00");
  FaceAnimSlot* s = SlotOf(id);
  ASSERT_NE(s, nullptr);
  s->idleTime = 8001;

  ASSERT_EQ(FaceAnimThreadStart(kWnd), 1);
  EXPECT_EQ(FaceAnimThreadStart(kWnd), 0);  // one worker only
  ASSERT_NE(FaceAnimThreadGet(), nullptr);
  // A message other than WM_QUIT sets the event.
  ASSERT_TRUE(plat::ThreadPost(FaceAnimThreadGet(), 0x400, 0, 0));
  EXPECT_EQ(plat::EventWait(FaceAnimEvent.load(), 10000), plat::WAIT_OBJECT_0);
  // Its sleeps move the manual clock: the eyes blink by themselves.
  EXPECT_TRUE(WorkerBlinks());

  EXPECT_EQ(FaceAnimThreadStop(5000), 1);
  EXPECT_EQ(FaceAnimThreadGet(), nullptr);
  EXPECT_NE(FaceSlotMutex.load(), nullptr);  // kept: a hook may still wait on it
  EXPECT_EQ(SlotOf(id), nullptr);            // the slots are stopped with it
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_GAME), 0);
  EXPECT_EQ(FaceAnimThreadStop(10), 1);  // nothing to stop
}

TEST_F(FaceTest, AnIdleWorkerWakesForAFacePlacedLater) {
  EXPECT_TRUE(FaceAnimIdle());  // nothing to draw: the worker waits for work
  ASSERT_EQ(FaceAnimThreadStart(kWnd), 1);
  PutFace("FC001_00_00");
  const engine::ResID id = Make("FC001_00_00");
  FaceAnimSlot* s = SlotOf(id);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(FaceAnimIdle());
  {
    engine::ObjStageGuard g;
    s->idleTime = 8001;
  }
  EXPECT_TRUE(WorkerBlinks());
  EXPECT_EQ(FaceAnimThreadStop(5000), 1);
  EXPECT_TRUE(FaceAnimIdle());  // the stop ended the slot
}

TEST_F(FaceTest, TheWorkerEndsOnTheQuitFlag) {
  ASSERT_EQ(FaceAnimThreadStart(kWnd), 1);
  plat::Thread* t = FaceAnimThreadGet();
  engine::SysQuitFlag = 1;
  EXPECT_EQ(plat::ThreadJoin(t, 10000), plat::WAIT_OBJECT_0);
  EXPECT_EQ(plat::ThreadExitCode(t), 0u);
  EXPECT_EQ(FaceAnimThreadStop(100), 1);
  engine::SysQuitFlag = 0;
  // And it can start again.
  ASSERT_EQ(FaceAnimThreadStart(kWnd), 1);
  ASSERT_TRUE(plat::ThreadPost(FaceAnimThreadGet(), plat::WM_QUIT, 0, 0));
  EXPECT_EQ(plat::ThreadJoin(FaceAnimThreadGet(), 10000), plat::WAIT_OBJECT_0);
}

TEST_F(FaceTest, AStopThatTimesOutKeepsWhatTheWorkerUses) {
  // The slot lock is ours: the worker spends its passes waiting for it.
  auto guard = std::make_unique<plat::MutexGuard>(FaceSlotMutex.load(), 1000);
  ASSERT_TRUE(guard->Locked());
  ASSERT_EQ(FaceAnimThreadStart(kWnd), 1);
  // A stop given no time at all does not see it end (almost always): then
  // nothing the worker may use is freed.
  if (FaceAnimThreadStop(0) == 0) {
    EXPECT_NE(FaceAnimThreadGet(), nullptr);
    EXPECT_NE(FaceSlotMutex.load(), nullptr);
    EXPECT_NE(FaceAnimEvent.load(), nullptr);
  }
  guard.reset();
  EXPECT_EQ(FaceAnimThreadStop(10000), 1);
  EXPECT_EQ(FaceAnimThreadGet(), nullptr);
}

TEST_F(FaceTest, PostsFromAnotherThreadNeverReachAStoppedWorker) {
  // The scene thread's text wait wakes the worker at its end, however near
  // the close's stop of the worker that comes.
  std::atomic<bool> done{false};
  std::atomic<int64_t> posts{0};
  std::thread poster([&] {
    while (!done.load()) {
      FaceAnimTextWait(1);
      FaceAnimTextWait(0);
      ++posts;
    }
  });
  // At least 300 starts and stops, and on until the poster posted 100
  // times among them (a loaded machine may hold it back for all 300).
  const int64_t before = posts.load();
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int cycles = 0;
  for (; cycles < 300 || (posts.load() - before < 100 && std::chrono::steady_clock::now() < bound); ++cycles) {
    ASSERT_EQ(FaceAnimThreadStart(kWnd), 1) << cycles;
    ASSERT_EQ(FaceAnimThreadStop(5000), 1) << cycles;
  }
  const int64_t among = posts.load() - before;
  done = true;
  poster.join();
  EXPECT_GE(among, 100) << "the poster posted " << among << " times in " << cycles << " starts and stops (60 s)";
  EXPECT_EQ(FaceAnimThreadGet(), nullptr);
}

// ---- The auto-mode mark -----------------------------------------------------

// Whether the mark was still there when the main window took a send.
std::atomic<int32_t> g_markAtSend{-1};
intptr_t MarkSendProc(plat::Hwnd, uint32_t msg, intptr_t, intptr_t) {
  if (msg == plat::WM_USER + 7) g_markAtSend = AutoMarkSprite.load() != 0 ? 1 : 0;
  return 0;
}

TEST_F(FaceTest, AHideOnTheMainThreadServesTheSendOfTheStagesHolder) {
  // A left click that ends auto mode hides the mark on the main thread,
  // while the scene thread may hold the stage and send to the window.
  ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
  PutSolid("ZD/ZD0011", 8, 4, 0xFFFFFF);
  ASSERT_EQ(AutoMarkShow(kWnd), 1);
  plat::MainThreadSet();
  plat::WindowProcSet(MarkSendProc, nullptr);
  g_markAtSend = -1;
  std::atomic<bool> held{false}, sent{false}, done{false};
  std::thread holder([&] {
    {
      engine::ObjStageGuard g;
      held = true;
      sent = plat::SendMainMessage(plat::WM_USER + 7, 0, 0);
    }
    done = true;
  });
  while (!held.load()) std::this_thread::yield();
  AutoMarkHide(kWnd, 0);
  EXPECT_TRUE(plat::MainWaitServing(30000, [&] { return done.load(); }));
  holder.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(g_markAtSend.load(), 1);  // served while the hide waited for the stage
  EXPECT_EQ(AutoMarkSprite.load(), 0u);
}

TEST(AutoMarkAlpha, ShownThreeSecondsThenFadesOutAndBack) {
  struct Case {
    uint32_t t;
    int32_t alpha;
  };
  const Case cases[] = {{0, 255},  {2999, 255},  {3000, 255},       {3500, 127}, {3999, 0},
                        {4000, 0}, {4500, 127},  {4999, 254},       {5000, 255}, {8000, 255},
                        {9000, 0}, {10000, 255}, {0xFFFFFFFFu, 255}};
  for (const Case& c : cases) EXPECT_EQ(AutoMarkAlpha(c.t), c.alpha) << c.t;
}

TEST_F(FaceTest, TheAutoMarkIsMadeFadedAndReleased) {
  ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
  PutSolid("ZD/ZD0011", 8, 4, 0xFFFFFF);
  // The default window is shown: so is the mark.
  const engine::ResID window = engine::ResIdMake(engine::RES_MESSAGE, 1, 0);
  records_[0].id = window;
  records_[0].flags = engine::MWF_ALLOC | engine::MWF_CREATED;
  records_[0].visible = 1;
  exec::ExDefaultWindow = window;
  ASSERT_EQ(AutoMarkShow(kWnd), 1);
  const engine::ResID mark = AutoMarkSprite.load();
  ASSERT_NE(mark, 0u);
  engine::SprtSlot* s = engine::SprtSlotGet(mark);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->manageID, engine::MANAGE_MESSAGE);
  EXPECT_EQ(s->owner, window);
  EXPECT_EQ(engine::SprtIsShown(mark), 1);
  int32_t x, y, w, h;
  ASSERT_EQ(engine::SprtBoundsGet(mark, &x, &y, &w, &h), 1);
  EXPECT_EQ(x, kAutoMarkX);
  EXPECT_EQ(y, kAutoMarkY);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(AutoMarkShow(kWnd), 1);  // kept
  EXPECT_EQ(AutoMarkSprite.load(), mark);

  auto alpha = [&] {
    gfx::SprtRect r;
    const int32_t a = engine::SprtAlphaChange(mark, 0, &r);
    engine::SprtAlphaChange(mark, a, &r);
    return a;
  };
  Run(3500);
  EXPECT_NEAR(alpha(), 127, 2);
  Run(500);
  EXPECT_NEAR(alpha(), 0, 2);
  Run(1000);
  EXPECT_NEAR(alpha(), 255, 2);

  AutoMarkHide(kWnd, 0);
  EXPECT_EQ(AutoMarkSprite.load(), 0u);
  EXPECT_EQ(engine::SprtSlotGet(mark), nullptr);

  // With the default window hidden the mark is made hidden.
  records_[0].visible = 0;
  ASSERT_EQ(AutoMarkShow(kWnd), 1);
  EXPECT_EQ(engine::SprtIsShown(AutoMarkSprite.load()), 0);
  AutoMarkHide(kWnd, 1);  // no system sound loaded: just released
  EXPECT_EQ(AutoMarkSprite.load(), 0u);
}

}  // namespace
