// The sound-channel table on a real mixer and the headless sink.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/debuglog.h"
#include "engine/syssync.h"
#include "platform/backend.h"
#include "sound_fixture.h"

namespace {

using namespace engine;
using namespace soundtest;

constexpr uint32_t kBuf = 1764;  // frames of one 40 ms buffer

TEST_F(SoundTest, AllocTakesSlotsByManageIdAndFreeEmptiesThem) {
  ResID g = SoundAlloc(SOUND_BGM, MANAGE_GAME, 20);
  ResID s = SoundAlloc(SOUND_SE, MANAGE_SCENARIO, -3);
  EXPECT_EQ(ResIdType(g), RES_SOUND);
  EXPECT_EQ(ResIdSlot(g), 31u);
  EXPECT_EQ(ResIdSlot(s), 0u);
  EXPECT_EQ(ResIdSerial(g), 2u);  // the table starts with serial 1 used
  EXPECT_EQ(ResIdSerial(s), 3u);
  EXPECT_EQ(Ch(g)->volume, 15);
  EXPECT_EQ(Ch(s)->volume, 0);
  EXPECT_EQ(Ch(g)->mix.owner, g);
  EXPECT_EQ(ResIdSerial(s), ResIdSerial(g) + 1);
  EXPECT_EQ(SoundAlloc(0, MANAGE_SCENARIO, 1), 0u);
  EXPECT_EQ(SoundAlloc(4, MANAGE_SCENARIO, 1), 0u);
  EXPECT_EQ(SoundCount(MANAGE_GAME), 1);
  EXPECT_EQ(SoundFreeCount(), 30);
  // The game never gets slot 0.
  std::vector<ResID> game;
  for (ResID id; (id = SoundAlloc(SOUND_SE, MANAGE_GAME, 1)) != 0;) game.push_back(id);
  EXPECT_EQ(game.size(), 30u);
  EXPECT_EQ(ResIdSlot(game.back()), 1u);
  EXPECT_EQ(SoundAlloc(SOUND_SE, MANAGE_SCENARIO, 1), 0u);
  SoundFree(s);
  EXPECT_EQ(Ch(s), nullptr);
  EXPECT_EQ(SoundTable[0].mix.owner, 0u);
  EXPECT_EQ(SoundAlloc(SOUND_SE, MANAGE_GAME, 1), 0u);
  ResID again = SoundAlloc(SOUND_SE, MANAGE_SYSTEM, 1);
  EXPECT_EQ(ResIdSlot(again), 0u);
  EXPECT_NE(again, s);
  // Invalid IDs do nothing.
  EXPECT_EQ(SoundSlotGet(s), nullptr);
  EXPECT_EQ(SoundSlotGet(ResIdMake(RES_SOUND, 1, 40)), nullptr);
  EXPECT_EQ(SoundSlotGet(ResIdMake(RES_SPRT, ResIdSerial(again), 0)), nullptr);
  EXPECT_EQ(SoundVolumeSet(kWnd, s, 3), -1);
  EXPECT_EQ(SoundStop(s), 0);
}

// The scene thread's stop wait and the face animation look records up
// without the table lock while the main thread frees and allocates them:
// each lookup answers the record of that ID or none (the ThreadSanitizer
// build sees the words read whole).
TEST_F(SoundTest, SlotLookupsOnOtherThreadsWhileRecordsAreFreed) {
  std::atomic<ResID> current{0};
  std::atomic<bool> done{false};
  std::atomic<int32_t> wrong{0};
  std::thread reader([&] {
    while (!done.load()) {
      const ResID id = current.load();
      if (SoundChannel* c = SoundSlotGet(id)) {
        wrong += c != &SoundTable[ResIdSlot(id)];
        (void)(c->flags & SNDF_PLAYING);
      }
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const ResID id = SoundAlloc(SOUND_SE, MANAGE_SCENARIO, 5);
    ASSERT_NE(id, 0u);
    current = id;
    if (i % 8 == 0) std::this_thread::yield();
    SoundFree(id);
  }
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(SoundFreeCount(), 32);
}

TEST_F(SoundTest, MixVolumeFormula) {
  BGMVolume = 15;
  EXPECT_EQ(SoundMixVolume(SOUND_BGM, 15), 255);
  BGMVolume = 10;
  EXPECT_EQ(SoundMixVolume(SOUND_BGM, 7), 10 * 7 * 255 / 225);
  SEVolume = 0;
  EXPECT_EQ(SoundMixVolume(SOUND_SE, 15), 0);
  EXPECT_EQ(SoundMixVolume(9, 15), 0);
  EXPECT_EQ(SoundFramesToMs(44100), 1000);
  EXPECT_EQ(SoundFramesToMs(44100 * 3 + 22050), 3500);
  EXPECT_EQ(SoundFramesToMs(kBuf), 40);
}

// Each of the three formats, loose and from an archive, is played and heard
// sample for sample; the channel frees itself at its end.
TEST_F(SoundTest, PlaysEachFormatByNameAndFreesAtTheEnd) {
  const Bytes fmt = Fmt(1, 2, 44100, 16);
  const Bytes data = Samples(kBuf * 2 + 100, 500);
  Write("SE/A.WAV", Riff(fmt, data));
  Write("SE/B.MPN", Mpn(fmt, data));
  Write("SE/C.MWA", Mwa(fmt, data));
  std::vector<pack::ArcWriteFile> files = {{"\\", "D.WAV", Riff(fmt, data)}, {"\\", "E.MWA", Mwa(fmt, data)}};
  ASSERT_TRUE(pack::ArcWrite(dir_.File("BGM.MEP"), files));
  std::string arc = "Q:\\BGM.MEP";
  const char* paths[] = {arc.c_str()};
  ASSERT_EQ(pack::ArcSetOpen(1, paths, &DataArcSets.bgmArcSet), -1);

  struct Case {
    int32_t type;
    const char* name;
    const char* where;
  } cases[] = {{SOUND_SE, "A", "SE"},
               {SOUND_SE, "b", "SE"},
               {SOUND_SE, "C", "SE"},
               {SOUND_BGM, "D", "BGM.MEP"},
               {SOUND_BGM, "E", "BGM.MEP"}};
  const std::vector<int16_t> want = AsSamples(data);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ResID id = SoundPlay(kWnd, 0, k.type, MANAGE_SCENARIO, 15, k.name, 0);
    ASSERT_NE(id, 0u);
    SoundChannel* c = Ch(id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags.load(), SNDF_PLAYING | SNDF_AUTOFREE);
    EXPECT_STREQ(c->name, k.name);
    EXPECT_NE(std::string(c->fileName).find(k.where), std::string::npos) << c->fileName;
    PlayQueued();
    std::vector<int16_t> got = Play(3);
    ASSERT_GE(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    EXPECT_EQ(Ch(id), nullptr);  // ended and freed
    EXPECT_EQ(SoundFreeCount(), 32);
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SoundTest, SoxWaveFilePlays) {
  std::string path = dir_.File("SE/SOX.WAV");
  ASSERT_EQ(qztest::Run("sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 0.05 sine 440"), 0);
  ResID id = SEPlay(kWnd, MANAGE_SCENARIO, 15, "SOX", 0);
  ASSERT_NE(id, 0u);
  PlayQueued();
  std::vector<int16_t> got = Play(3);
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](int16_t s) { return s > 1000; }));
  EXPECT_EQ(Ch(id), nullptr);
}

TEST_F(SoundTest, LoadFailuresShowTheirBoxesAndFreeTheChannel) {
  Write("SE/BAD.WAV", Bytes{'R', 'I', 'F', 'F', 0, 0});
  struct Case {
    const char* name;
    const char* site;
  } cases[] = {{"NONE", "8223-"}, {"BAD", "8088-"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    plat::headless::BoxRecordsClear();
    plat::headless::BoxScript({plat::IDRETRY, plat::IDCANCEL});
    EXPECT_EQ(SEPlay(kWnd, MANAGE_SCENARIO, 15, k.name, 0), 0u);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);  // Retry tried again
    EXPECT_NE(boxes[0].text.find(k.site), std::string::npos) << boxes[0].text;
    EXPECT_EQ(SoundFreeCount(), 32);
  }
  // No free channel: box 8480.
  for (int i = 0; i < 32; ++i) SoundAlloc(SOUND_SE, MANAGE_SCENARIO, 1);
  Wav("SE", "OK", 100);
  plat::headless::BoxRecordsClear();
  plat::headless::BoxScript({plat::IDCANCEL, plat::IDCANCEL});
  EXPECT_EQ(SEPlay(kWnd, MANAGE_SCENARIO, 15, "OK", 0), 0u);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find("8480-"), std::string::npos);
  EXPECT_EQ(SoundPrepare(kWnd, 0, SOUND_SE, MANAGE_SCENARIO, 15, "OK", 0), 0u);
  EXPECT_NE(Boxes()[1].text.find("8559-"), std::string::npos);
}

TEST_F(SoundTest, UnconvertibleFormatIsLoggedWithoutABox) {
  SysFlags = SYSF_DEBUGLOG;
  DebugLogRingCreate();
  Write("SE/ODD.WAV", Riff(Fmt(0x7777, 2, 44100, 16), Samples(100)));
  EXPECT_EQ(SEPlay(kWnd, MANAGE_SCENARIO, 15, "ODD", 0), 0u);
  EXPECT_TRUE(Boxes().empty());
  bool found = false;
  if (DebugLogRingData* ring = DebugLogRing.load())
    for (auto& line : ring->line) found |= std::string(line) == "ODD.WAV ACM Driver not find.";
  EXPECT_TRUE(found);
  EXPECT_EQ(SoundFreeCount(), 32);
  DebugLogRingFree();
  SysFlags = 0;
}

TEST_F(SoundTest, LongNamesAreCutToTheRecord) {
  std::string longName(400, 'N');
  plat::headless::BoxScript({plat::IDCANCEL});
  SoundNameHook = [](plat::Hwnd, SoundNameInfo* info) -> uint32_t {
    std::memset(info->newName, 'X', sizeof info->newName);  // not terminated
    info->volume = 9;
    return 1;
  };
  EXPECT_EQ(SEPlay(kWnd, MANAGE_SCENARIO, 15, longName.c_str(), 0), 0u);
  ASSERT_EQ(Boxes().size(), 1u);
  // The name played is the hook's, cut to 511 bytes, and nothing overran.
  EXPECT_NE(Boxes()[0].text.find(std::string(255, 'X')), std::string::npos);
}

TEST_F(SoundTest, NameHookRenamesRefusesAndSetsTheVolume) {
  Wav("VOICE", "SPK_01", 100);
  static int calls;
  calls = 0;
  SoundNameHook = [](plat::Hwnd, SoundNameInfo* info) -> uint32_t {
    ++calls;
    if (std::strcmp(info->name, "NO") == 0) return 0;
    std::strcpy(info->newName, "SPK_01");
    info->volume = 7;
    return 1;
  };
  ResID id = VoicePlay(kWnd, 15, "V1", 0);
  ASSERT_NE(id, 0u);
  EXPECT_STREQ(Ch(id)->name, "SPK_01");
  EXPECT_EQ(Ch(id)->volume, 7);
  EXPECT_EQ(Ch(id)->mix.volume, SoundMixVolume(SOUND_VOICE, 7));
  EXPECT_EQ(Ch(id)->manageID, MANAGE_SCENARIO);
  EXPECT_EQ(VoicePlay(kWnd, 15, "NO", 0), 0u);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(VoicePlay(kWnd, 15, "", 0), 0u);
  EXPECT_EQ(calls, 2);
}

TEST_F(SoundTest, SwitchedOffTypesHoldLoopsAndSkipTheRest) {
  Wav("SE", "S", 100);
  Wav("BGM", "LOOP", kBuf);
  SEOff = 1;
  EXPECT_EQ(SEPlay(kWnd, MANAGE_SCENARIO, 15, "S", 0), 0u);
  EXPECT_EQ(SoundFreeCount(), 32);
  BGMMode = 2;
  ResID bgm = BGMPlay(kWnd, 15, "LOOP", 1);
  ASSERT_NE(bgm, 0u);
  EXPECT_EQ(CurrentBGM.load(), bgm);
  EXPECT_STREQ(CurrentBGMName, "LOOP");
  EXPECT_EQ(Ch(bgm)->flags.load(), SNDF_AUTOFREE | SNDF_HELD);
  EXPECT_EQ(Ch(bgm)->mix.flags, 0u);  // nothing loaded
  EXPECT_EQ(SoundWait(kWnd, bgm, 100, 0), -1);
  // Switched on: it starts from the beginning, looping.
  BGMMode = 0;
  SoundTypeOn(kWnd, SOUND_BGM);
  EXPECT_EQ(Ch(bgm)->flags.load(), SNDF_AUTOFREE | SNDF_PLAYING);
  EXPECT_TRUE(Ch(bgm)->mix.flags & snd::MIXCH_LOOP);
  PlayQueued();
  std::vector<int16_t> got = Play(2);
  std::vector<int16_t> want = AsSamples(Samples(kBuf));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + want.size()));
  // Switched off while playing: held, mixer channel closed, name kept.
  ResID se = SEPlay(kWnd, MANAGE_SCENARIO, 15, "S", 0);
  SEOff = 0;
  se = SEPlay(kWnd, MANAGE_SCENARIO, 15, "S", 0);
  ASSERT_NE(se, 0u);
  BGMMode = 2;
  SEOff = 1;
  SoundTypeOff(kWnd, 0);
  plat::MainPump();
  EXPECT_EQ(Ch(se), nullptr);  // not looping: freed
  ASSERT_NE(Ch(bgm), nullptr);
  EXPECT_TRUE(Ch(bgm)->flags & SNDF_HELD);
  EXPECT_EQ(Ch(bgm)->mix.flags & snd::MIXCH_KIND_MASK, 0u);
  EXPECT_STREQ(Ch(bgm)->name, "LOOP");
  // Stopping a held channel frees it at once.
  EXPECT_EQ(SoundStop(bgm), 1);
  EXPECT_EQ(Ch(bgm), nullptr);
  EXPECT_EQ(CurrentBGM.load(), 0u);
}

TEST_F(SoundTest, BGMIsSilentWhileVoicesPlayInModeOne) {
  Wav("BGM", "B", kBuf * 20);
  Wav("VOICE", "V", kBuf * 2);
  BGMMode = 1;
  ResID v = VoicePlay(kWnd, 15, "V", 0);
  ASSERT_NE(v, 0u);
  EXPECT_EQ(VoiceCount.load(), 1);
  ResID b = BGMPlay(kWnd, 15, "B", 1);
  ASSERT_NE(b, 0u);
  EXPECT_TRUE(Ch(b)->flags & SNDF_VOICEMUTE);
  EXPECT_EQ(snd::MixIsPaused(&Ch(b)->mix), 1);
  // A voice-muted BGM that does not loop can be waited for.
  ResID once = SoundPlay(kWnd, 0, SOUND_BGM, MANAGE_GAME, 15, "B", 0);
  EXPECT_EQ(snd::MixIsPaused(&Ch(once)->mix), 1);
  EXPECT_EQ(SoundWait(kWnd, once, 50, 0), 1);
  SoundMute(once, 0);
  SoundMute(once, 1);
  SoundChannel* oc = Ch(once);
  oc->flags &= ~SNDF_VOICEMUTE;  // paused by someone else: not waitable
  EXPECT_EQ(SoundWait(kWnd, once, 50, 0), -1);
  EXPECT_EQ(SoundStop(once), 1);
  PlayQueued();
  Play(3);  // the voice ends
  EXPECT_EQ(Ch(v), nullptr);
  EXPECT_EQ(VoiceCount.load(), 0);
  EXPECT_FALSE(Ch(b)->flags & SNDF_VOICEMUTE);
  EXPECT_EQ(snd::MixIsPaused(&Ch(b)->mix), 0);
  // A voice started over a playing BGM pauses it; stopping it resumes it.
  v = VoicePlay(kWnd, 15, "V", 0);
  EXPECT_EQ(snd::MixIsPaused(&Ch(b)->mix), 1);
  EXPECT_EQ(VoiceStop(v), 1);
  EXPECT_EQ(VoiceCount.load(), 0);
  EXPECT_EQ(snd::MixIsPaused(&Ch(b)->mix), 0);
  // Mode 0 leaves the BGM alone.
  BGMMode = 0;
  v = VoicePlay(kWnd, 15, "V", 0);
  EXPECT_EQ(snd::MixIsPaused(&Ch(b)->mix), 0);
  EXPECT_EQ(VoiceStopAll(), 1);
  EXPECT_EQ(VoiceCount.load(), 0);
  // VoiceStop only stops voices.
  EXPECT_EQ(VoiceStop(b), 0);
  EXPECT_NE(Ch(b), nullptr);
}

TEST_F(SoundTest, BGMPlayWithTheSameNameOnlyChangesTheVolume) {
  Wav("BGM", "THEME", kBuf * 4);
  Wav("BGM", "OTHER", kBuf * 4);
  ResID a = BGMPlay(kWnd, 15, "THEME", 1);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(CurrentBGMVolume, 15);
  EXPECT_EQ(BGMPlay(kWnd, 6, "theme", 1), a);
  EXPECT_EQ(Ch(a)->volume, 6);
  EXPECT_EQ(Ch(a)->mix.volume, SoundMixVolume(SOUND_BGM, 6));
  EXPECT_EQ(CurrentBGMVolume, 6);
  EXPECT_EQ(BGMPlay(kWnd, 6, nullptr, 1), a);  // null: unchanged
  ResID b = BGMPlay(kWnd, 15, "OTHER", 1);
  plat::MainPump();
  EXPECT_NE(b, a);
  EXPECT_EQ(Ch(a), nullptr);
  EXPECT_STREQ(CurrentBGMName, "OTHER");
  EXPECT_EQ(BGMPlay(kWnd, 15, "", 1), 0u);  // empty: stop
  EXPECT_EQ(Ch(b), nullptr);
  EXPECT_EQ(CurrentBGMName[0], 0);
  // A BGM that does not loop keeps no name.
  ResID c = BGMPlay(kWnd, 15, "THEME", 0);
  EXPECT_EQ(CurrentBGM.load(), c);
  EXPECT_EQ(CurrentBGMName[0], 0);
}

TEST(SoundFade, CrossFadeVolumes) {
  struct Case {
    int32_t time, e, V, vol;
    bool both;
    int32_t oldWant, newWant;
  } cases[] = {
      {1000, 0, 15, 11, true, 15, 0},
      {1000, 450, 15, 11, true, 15, 450 * 11 / 550},
      {1000, 550, 15, 11, true, 450 * 15 / 550, 11},
      {1000, 999, 15, 11, true, 15 / 550, 11},
      {1000, 1000, 15, 11, true, 0, 11},
      {1000, 500, 12, 8, false, 6, 4},
      {1000, 1000, 12, 8, false, 0, 8},
      {10, 5, 15, 15, true, 5 * 15 / 6, 5 * 15 / 6},
      {2000000000, 1000000000, 15, 15, true, 13, 13},
      {10, 4, 15, 15, true, 15, 4 * 15 / 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.time << " " << k.e << " " << k.both);
    int32_t o = -1, n = -1;
    BGMFadeVolumes(k.time, k.e, k.V, k.vol, k.both, &o, &n);
    EXPECT_EQ(o, k.oldWant);
    EXPECT_EQ(n, k.newWant);
  }
}

TEST_F(SoundTest, BGMChangeEndsWithTheNewBGMAtFullVolume) {
  Wav("BGM", "OLD", kBuf * 4);
  Wav("BGM", "NEW", kBuf * 4);
  ResID a = BGMPlay(kWnd, 12, "OLD", 1);
  ASSERT_NE(a, 0u);
  const uint32_t t0 = plat::TickCount();
  ResID b = BGMChange(kWnd, 9, "NEW", 1, 1000);
  EXPECT_GE(plat::TickCount() - t0, 1000u);
  ASSERT_NE(b, 0u);
  plat::MainPump();
  EXPECT_EQ(Ch(a), nullptr);
  EXPECT_EQ(CurrentBGM.load(), b);
  EXPECT_EQ(Ch(b)->volume, 9);
  EXPECT_STREQ(CurrentBGMName, "NEW");
  EXPECT_EQ(CurrentBGMVolume, 9);
  // Fading out to nothing.
  EXPECT_EQ(BGMChange(kWnd, 9, "", 1, 500), 0u);
  plat::MainPump();
  EXPECT_EQ(Ch(b), nullptr);
  EXPECT_EQ(CurrentBGM.load(), 0u);
  EXPECT_EQ(BGMChange(kWnd, 9, "", 1, 500), 0u);  // neither: 0
  // A skip ends the fade at once, in its final state.
  InputSkipEnable = 1;
  SkipReadGo = 1;
  const uint32_t t1 = plat::TickCount();
  ResID c = BGMChange(kWnd, 5, "OLD", 1, 5000);
  EXPECT_LT(plat::TickCount() - t1, 100u);
  EXPECT_EQ(Ch(c)->volume, 5);
}

TEST_F(SoundTest, WaitsEndTimeOutAreSkippedAndRefuseLoops) {
  Wav("SE", "SHORT", kBuf * 3);
  Wav("SE", "LONG", kBuf * 2000);
  ResID loop = SEPlay(kWnd, MANAGE_SCENARIO, 15, "SHORT", 1);
  EXPECT_EQ(SoundWait(kWnd, loop, -1, 0), -1);
  SoundStop(loop);
  EXPECT_EQ(SoundWait(kWnd, loop, -1, 0), -1);  // gone
  // Time-out on the manual clock.
  ResID lng = SEPlay(kWnd, MANAGE_SCENARIO, 15, "LONG", 0);
  const uint32_t t0 = plat::TickCount();
  EXPECT_EQ(SoundWait(kWnd, lng, 300, 0), 1);
  EXPECT_GE(plat::TickCount() - t0, 300u);
  // Skipped: stopped, waited for its end report.
  InputSkipEnable = 1;
  SkipReadGo = 1;
  EXPECT_EQ(SoundWait(kWnd, lng, -1, 1), 2);
  EXPECT_EQ(Ch(lng), nullptr);
  SkipReadGo = 0;
  // Quit.
  lng = SEPlay(kWnd, MANAGE_SCENARIO, 15, "LONG", 0);
  SysQuitFlag = 1;
  EXPECT_EQ(SoundWait(kWnd, lng, -1, 0), -1);
  SysQuitFlag = 0;
  EXPECT_EQ(SoundStop(lng), 1);
  EXPECT_EQ(Ch(lng), nullptr);
  // The end, heard while a speaker plays.
  ResID s = SEPlay(kWnd, MANAGE_SCENARIO, 15, "SHORT", 0);
  SpeakerStart();
  EXPECT_EQ(SEWait(kWnd, s, 0, -1, 0), 0);
  SpeakerStop();
  EXPECT_EQ(Ch(s), nullptr);
  // With sound effects off the wait only waits its time.
  SEOff = 1;
  const uint32_t t1 = plat::TickCount();
  EXPECT_EQ(SEWait(kWnd, s, 250, -1, 0), 0);
  EXPECT_GE(plat::TickCount() - t1, 250u);
}

TEST_F(SoundTest, PositionsCountOutputFramesAndRestartWithTheLoop) {
  Wav("BGM", "P", kBuf * 5);
  ResID id = BGMPlay(kWnd, 15, "P", 1);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(SoundPosGet(kWnd, id), 0);
  PlayQueued();  // six buffers mixed before play, one after
  Play(1);
  // Seven buffers after play began the counter has passed one loop of five.
  EXPECT_EQ(SoundPlayTimeGet(kWnd, id), SoundFramesToMs(7 * kBuf));
  const int32_t pos = SoundPosGet(kWnd, id);
  EXPECT_GT(pos, 0);
  EXPECT_LT(pos, SoundFramesToMs(5 * kBuf));
  // Range wait: beyond the range it returns at once.
  EXPECT_EQ(SoundWaitPos(kWnd, id, 0, 10, 0, 0), pos);
  BGMStop();
  EXPECT_EQ(SoundPosGet(kWnd, id), -1);
  const uint32_t t0 = plat::TickCount();
  EXPECT_EQ(SoundWaitPos(kWnd, id, 0, 100, 300, 0), -1);
  EXPECT_GE(plat::TickCount() - t0, 300u);
}

TEST_F(SoundTest, PreparedSoundsReplayAndSurviveTheirEnd) {
  Wav("SE", "CLICK", kBuf);
  ResID id = SoundPrepare(kWnd, 0, SOUND_SE, MANAGE_SYSTEM, 15, "CLICK", 0);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(Ch(id)->flags.load(), SNDF_RESIDENT);
  std::vector<int16_t> want = AsSamples(Samples(kBuf));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(SoundPreparedPlay(kWnd, id, -1, 0), 1);
    EXPECT_TRUE(Ch(id)->flags & SNDF_PLAYING);
    PlayQueued();
    std::vector<int16_t> got = Play(2);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    ASSERT_NE(Ch(id), nullptr);  // stays after its end
    EXPECT_EQ(Ch(id)->flags.load(), SNDF_RESIDENT);
  }
  // Not prepared: refused.
  Wav("SE", "PLAIN", kBuf * 10);
  ResID plain = SEPlay(kWnd, MANAGE_SCENARIO, 15, "PLAIN", 1);
  EXPECT_EQ(SoundPreparedPlay(kWnd, plain, 3, 0), 0);
  EXPECT_EQ(SoundPreparedStop(plain), 0);
  EXPECT_EQ(SoundPreparedFree(kWnd, plain), 0);
  EXPECT_NE(Ch(plain), nullptr);
  // Off: a looping replay is held, a plain one plays nothing.
  SEOff = 1;
  EXPECT_EQ(SoundPreparedPlay(kWnd, id, 4, 0), 1);
  EXPECT_EQ(Ch(id)->volume, 4);
  EXPECT_FALSE(Ch(id)->flags & SNDF_PLAYING);
  EXPECT_EQ(SoundPreparedPlay(kWnd, id, 0, 1), 1);
  EXPECT_TRUE(Ch(id)->flags & SNDF_HELD);
  SEOff = 0;
  SoundTypeOn(kWnd, SOUND_SE);
  EXPECT_TRUE(Ch(id)->flags & SNDF_PLAYING);
  EXPECT_TRUE(snd::MixGetLoopPoint(&Ch(id)->mix) == 0);
  EXPECT_EQ(SoundPreparedFree(kWnd, id), 1);
  plat::MainPump();
  EXPECT_EQ(Ch(id), nullptr);
}

TEST_F(SoundTest, SystemSoundSlots) {
  Wav("SE", "DECIDE", kBuf);
  EXPECT_EQ(SysSELoad(kWnd, 4, SOUND_SE, MANAGE_GAME, "DECIDE", 15, 0), -1);
  EXPECT_EQ(SysSELoad(kWnd, -1, SOUND_SE, MANAGE_GAME, "DECIDE", 15, 0), -1);
  EXPECT_EQ(SysSELoad(kWnd, 0, SOUND_SE, MANAGE_GAME, "", 15, 0), -1);
  EXPECT_EQ(SysSELoad(kWnd, 2, SOUND_SE, MANAGE_GAME, "DECIDE", 15, 0), 2);
  ResID id = SysSETable[2].load();
  ASSERT_NE(Ch(id), nullptr);
  EXPECT_EQ(ResIdSlot(id), 31u);
  EXPECT_EQ(SysSEPlay(kWnd, 2, 0, 0, -1, 0), id);
  PlayQueued();
  std::vector<int16_t> got = Play(2);
  std::vector<int16_t> want = AsSamples(Samples(kBuf));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
  // Played again with a wait for its end.
  SpeakerStart();
  EXPECT_EQ(SysSEPlay(kWnd, 2, 1, 0, -1, 0), id);
  SpeakerStop();
  EXPECT_FALSE(Ch(id)->flags & SNDF_PLAYING);
  EXPECT_EQ(SysSEPlay(kWnd, 1, 0, 0, -1, 0), 0u);  // empty
  EXPECT_EQ(SysSEPlay(kWnd, 9, 0, 0, -1, 0), 0u);
  // Loading a slot again frees the old sound.
  EXPECT_EQ(SysSELoad(kWnd, 2, SOUND_SE, MANAGE_GAME, "DECIDE", 15, 0), 2);
  EXPECT_EQ(Ch(id), nullptr);
  SysSEFree(kWnd, 2);
  EXPECT_EQ(SysSETable[2].load(), 0u);
  EXPECT_EQ(SoundFreeCount(), 32);
}

// A report that is not about the channel's current sound changes nothing.
TEST_F(SoundTest, StrayReportsAreIgnored) {
  Wav("SE", "LONG", kBuf * 100);
  ResID id = SEPlay(kWnd, MANAGE_SCENARIO, 15, "LONG", 0);
  snd::MixChannel foreign;
  foreign.owner = id;
  EXPECT_EQ(SoundNotice(kWnd, snd::SYSMSG_SOUND_END, 0, &foreign), 0);
  EXPECT_EQ(SoundNotice(kWnd, snd::SYSMSG_SOUND_END, 0, nullptr), 0);
  // An end report of an earlier play while the channel plays on.
  EXPECT_EQ(SoundNotice(kWnd, snd::SYSMSG_SOUND_END, 0, &Ch(id)->mix), 0);
  ASSERT_NE(Ch(id), nullptr);
  EXPECT_TRUE(Ch(id)->flags & SNDF_PLAYING);
  // A freed channel is silent: its mixer channel left the play list.
  EXPECT_EQ(SoundFree(id), 0);
  EXPECT_FALSE(SoundTable[0].mix.flags & snd::MIXCH_LISTED);
  plat::MainPump();
  EXPECT_EQ(Ch(id), nullptr);
  EXPECT_EQ(SoundTable[0].mix.flags, 0u);
}

TEST_F(SoundTest, StreamFailureSwitchesTheTypeOffAndFreesTheChannel) {
  Wav("VOICE", "V", kBuf * 4);
  ResID id = VoicePlay(kWnd, 15, "V", 0);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(VoiceCount.load(), 1);
  plat::headless::BoxScript({plat::IDOK});
  EXPECT_EQ(SoundNotice(kWnd, snd::SYSMSG_SOUND_ERROR, snd::MIXERR_READ, &Ch(id)->mix), 0);
  EXPECT_EQ(VoiceCount.load(), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find("24446-"), std::string::npos);
  plat::MainPump();  // the stop's end report does not count the voice twice
  EXPECT_EQ(Ch(id), nullptr);
  EXPECT_EQ(VoiceCount.load(), 0);
}

// A sound of more than 9 s is streamed from its file; muting silences it
// and a range wait follows its position.
TEST_F(SoundTest, LongSoundsStreamMuteAndAreFollowedByPosition) {
  Wav("BGM", "LONG", 44100 * 10);
  ResID id = BGMPlay(kWnd, 15, "LONG", 0);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(Ch(id)->mix.flags & snd::MIXCH_KIND_MASK, snd::MIXCH_STREAM);
  PlayQueued();
  std::vector<int16_t> got = Play(2);
  std::vector<int16_t> want = AsSamples(Samples(2 * kBuf));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
  EXPECT_EQ(SoundMute(id, 1), 1);
  EXPECT_TRUE(Ch(id)->flags & SNDF_VOICEMUTE);
  PlayQueued();
  got = Play(1);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](int16_t v) { return v == 0; }));
  EXPECT_EQ(SoundWait(kWnd, id, -1, 0), -1);  // paused: not waitable
  SoundMuteAll(SOUND_BGM, 0);
  EXPECT_FALSE(Ch(id)->flags & SNDF_VOICEMUTE);
  SpeakerStart();
  const int32_t pos = SoundWaitPos(kWnd, id, 0, 1000, 0, 0);
  SpeakerStop();
  EXPECT_GT(pos, 1000);
  EXPECT_EQ(SoundStop(id), 1);
  EXPECT_EQ(Ch(id), nullptr);
  EXPECT_EQ(CurrentBGM.load(), 0u);
}

TEST_F(SoundTest, PreparedFromEveryFormatAndThroughTheTypeSwitch) {
  const Bytes fmt = Fmt(1, 2, 44100, 16);
  const Bytes data = Samples(kBuf, 900);
  Write("VOICE/M.MPN", Mpn(fmt, data));
  Write("VOICE/W.MWA", Mwa(fmt, data));
  const std::vector<int16_t> want = AsSamples(data);
  for (const char* name : {"M", "W"}) {
    SCOPED_TRACE(name);
    ResID id = SoundPrepare(kWnd, 0, SOUND_VOICE, MANAGE_SCENARIO, 15, name, 0);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(SoundPreparedPlay(kWnd, id, 0, 0), 1);
    EXPECT_EQ(VoiceCount.load(), 1);
    PlayQueued();
    std::vector<int16_t> got = Play(2);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    EXPECT_EQ(VoiceCount.load(), 0);
    EXPECT_EQ(SoundPreparedFree(kWnd, id), 1);
    EXPECT_EQ(Ch(id), nullptr);
  }
  // A playing looping prepared sound is held while its type is off and
  // plays again when it is switched on; one that is not playing stays idle.
  ResID loop = SoundPrepare(kWnd, 0, SOUND_VOICE, MANAGE_SCENARIO, 15, "M", 1);
  ResID idle = SoundPrepare(kWnd, 0, SOUND_VOICE, MANAGE_SCENARIO, 15, "W", 1);
  ASSERT_EQ(SoundPreparedPlay(kWnd, loop, 0, 1), 1);
  VoiceOff = 1;
  SoundTypeOff(kWnd, SOUND_VOICE);
  EXPECT_TRUE(Ch(loop)->flags & SNDF_HELD);
  EXPECT_FALSE(Ch(loop)->mix.flags & snd::MIXCH_LISTED);
  EXPECT_EQ(VoiceCount.load(), 0);
  EXPECT_FALSE(Ch(idle)->flags & SNDF_HELD);
  VoiceOff = 0;
  SoundTypeOn(kWnd, SOUND_VOICE);
  EXPECT_EQ(Ch(loop)->flags.load(), SNDF_RESIDENT | SNDF_PLAYING);
  EXPECT_TRUE(Ch(loop)->mix.flags & snd::MIXCH_LISTED);
  EXPECT_EQ(Ch(idle)->flags.load(), SNDF_RESIDENT);
  EXPECT_EQ(VoiceCount.load(), 1);
  SoundStopAll(0);
  EXPECT_EQ(VoiceCount.load(), 0);
  EXPECT_NE(Ch(loop), nullptr);  // prepared channels stay until freed
}

}  // namespace

namespace {

// A wave whose data chunk runs past its archive entry into the next file is
// refused with the format box of its kind, never played.
TEST_F(SoundTest, DataChunkPastItsArchiveEntryIsRefused) {
  const Bytes fmt = Fmt(1, 2, 44100, 16);
  const Bytes data = Samples(400, 500);
  Bytes riff = Riff(fmt, data), mpn = Mpn(fmt, data);
  riff.resize(riff.size() - 200);
  mpn.resize(mpn.size() - 200);
  std::vector<pack::ArcWriteFile> files = {
      {"\\", "CUTW.WAV", riff}, {"\\", "CUTM.MPN", mpn}, {"\\", "NEXT.WAV", Riff(fmt, Samples(400, 9000))}};
  ASSERT_TRUE(pack::ArcWrite(dir_.File("BGM.MEP"), files));
  std::string arc = "Q:\\BGM.MEP";
  const char* paths[] = {arc.c_str()};
  ASSERT_EQ(pack::ArcSetOpen(1, paths, &DataArcSets.bgmArcSet), -1);
  struct Case {
    const char* name;
    std::string site;
  } cases[] = {{"CUTW", std::to_string(kSoundSiteWavFormat) + "-"},
               {"CUTM", std::to_string(kSoundSiteMpnFormat) + "-"}};
  for (const Case& k : cases) {
    plat::headless::BoxRecordsClear();
    plat::headless::BoxScript({plat::IDCANCEL});
    EXPECT_EQ(BGMPlay(kWnd, 15, k.name, 0), 0u);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find(k.site), std::string::npos) << Boxes()[0].text;
    EXPECT_EQ(SoundFreeCount(), 32);
  }
}

}  // namespace

namespace {

// A sound-error box waits for the user without SoundMutex held, so another
// thread's sound calls go on meanwhile.
std::atomic<int> g_heldAtBox{-1};
int BoxNotingTheSoundMutex(plat::Hwnd, const std::string&, const std::string&, uint32_t) {
  g_heldAtBox = plat::MutexOwned(TestSoundMutex()) ? 1 : 0;
  return plat::IDCANCEL;
}

TEST_F(SoundTest, ErrorBoxesAreShownWithoutTheSoundMutex) {
  plat::Backend noting = plat::HeadlessBackend();
  noting.window.messageBoxShow = BoxNotingTheSoundMutex;
  plat::BackendInstall(noting);
  Write("SE/BAD.WAV", Bytes{'R', 'I', 'F', 'F', 0, 0});
  for (const char* name : {"NONE", "BAD"}) {
    g_heldAtBox = -1;
    EXPECT_EQ(SEPlay(kWnd, MANAGE_SCENARIO, 15, name, 0), 0u);
    EXPECT_EQ(g_heldAtBox.load(), 0) << name;
    EXPECT_EQ(SoundFreeCount(), 32);
  }
  plat::BackendInstall(plat::HeadlessBackend());
  EXPECT_FALSE(plat::MutexOwned(TestSoundMutex()));
}

}  // namespace
