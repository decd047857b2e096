// The sound commands run from compiled scenarios over the engine's sound
// table, a real mixer and the headless sink.
#include "exec/soundcmd.h"

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "base/bytes.h"
#include "engine/arcsearch.h"
#include "engine/hooks.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "exec/hooks.h"
#include "exec_fixture.h"
#include "platform/audio_headless.h"
#include "snd/mix.h"
#include "snd/wave.h"
#include "support/riff.h"

namespace extest {
namespace {

using namespace engine;
namespace hl = plat::headless;
using Bytes = std::vector<uint8_t>;

// SetUp opens the mixer for this window, so the notices that reach SoundProc are addressed to the
// same window as the runs.
constexpr plat::Hwnd kWnd = 7;  // the window the fixture's runs use
// Wave lengths below are multiples of this frame count. At the 44100 Hz that Riff writes, 1764
// frames last 40 ms, so kBuf * 10 is 0.4 s and kBuf * 100 is 4 s.
constexpr uint32_t kBuf = 1764;

// Builds a 16-bit stereo wave at 44100 Hz. Each frame appends one ramp value twice, once per
// channel, so a frame takes four bytes. The ramp runs from 1000 to 5999 and restarts after 5000
// frames, so no sample is zero. The tag changes the format header alone; the samples stay the
// same.
Bytes Riff(uint32_t frames, uint16_t tag = 1) {
  Bytes data;
  for (uint32_t i = 0; i < frames; ++i) {
    base::Append16(data, 1000 + i % 5000);
    base::Append16(data, 1000 + i % 5000);
  }
  return qztest::RiffWave(qztest::WaveFormatOf(tag, 2, 44100, 16), data);
}

// Passes the mixer's end and error messages on to SoundNotice, with w cut to 32 bits and l turned
// back into the channel pointer. Other messages are answered with 0.
intptr_t SoundProc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  if (msg == snd::SYSMSG_SOUND_END || msg == snd::SYSMSG_SOUND_ERROR)
    return SoundNotice(wnd, msg, static_cast<int32_t>(w), reinterpret_cast<snd::MixChannel*>(l));
  return 0;
}

// ProbeHook is a plain function and can't capture anything, so the test's callback sits in a
// static that both can reach. It is handed out by reference so that a test can assign it.
std::function<void()>& Probe() {
  static std::function<void()> f;
  return f;
}

// The game's hook: code 70 lets the test look at the table mid-run.
int32_t ProbeHook(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // A bare 70 line in a scenario ends up here. With no callback set, the code is still answered
  // with 1 and doesn't fall through to the command dispatcher.
  if (code == 70) {
    if (Probe()) Probe()();
    return 1;
  }
  return exec::ExCommandDispatch(wnd, code, count, ops, regs);
}

// Keeps the test's mutex where the captureless lambda in SoundMutexHook can read it. The lambda
// reads the pointer when it is called, so each test hands out the mutex it created itself.
plat::Mutex*& Mx() {
  static plat::Mutex* m = nullptr;
  return m;
}

class SoundCmdTest : public ExecTest {
 protected:
  // Builds the whole sound path before the run can use it: window procedure, mutex and hooks
  // first, then folders and an empty table, then the sink and the mixer. Start comes last.
  void SetUp() override {
    ExecTest::SetUp();
    plat::MainThreadSet();
    plat::WindowProcSet(SoundProc, nullptr);
    Mx() = plat::MutexCreate();
    SoundMutexHook = [] { return Mx(); };
    exec::SoundCmdHooksInstall();
    // Wav writes into these folders, so they have to exist first. The folder settings below name
    // the same three places through drive Q, which is how a scenario's plain name reaches the
    // file.
    for (const char* f : {"BGM", "VOICE", "SE"}) std::filesystem::create_directories(dir_.File(f));
    SysFolders.bgmLooseFolder = "Q:\\BGM";
    SysFolders.voiceLooseFolder = "Q:\\VOICE";
    SysFolders.seLooseFolder = "Q:\\SE";
    SoundTableInit();
    exec::BodyStateReset();
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(plat::AUDIO_OK);
    plat::WAVEFORMATEX f;
    snd::WaveMakePcmFormat(&f, 44100, 16, 1);
    // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs, so the
    // clean-up there also has to cope with a mixer that didn't open.
    ASSERT_EQ(snd::MixOpen(kWnd, snd::MIX_DEFAULT_DEVICE, &f, plat::kWaveFormatExSize), 1);
    // Waits until the sink holds the mixer's full set of buffers, so that a test starts with the
    // output already running and not halfway through its start.
    ASSERT_TRUE(hl::AudioSinkWaitQueued(snd::MIX_BUFFER_COUNT));
    Start(ProbeHook);
  }
  // The probe goes first because its lambda refers to locals of a test that has ended. The mixer
  // closes before the pump, so notices still queued are handled while the hooks and the table
  // exist. The mutex is destroyed after the table and the hooks that use it are reset.
  void TearDown() override {
    Probe() = nullptr;
    exec::ExecHooksReset();
    snd::MixClose();
    plat::MainPump();
    SoundTableInit();
    engine::EngineHooksReset();
    plat::MutexDestroy(Mx());
    ExecTest::TearDown();
  }
  // The assertion ends this helper only, not the calling test: a failed write is recorded as a
  // failure and the test goes on without the file.
  void Wav(const std::string& rel, uint32_t frames, uint16_t tag = 1) {
    ASSERT_TRUE(qztest::WriteFile(dir_.File(rel), Riff(frames, tag)));
  }
  // Collects the site numbers of the boxes shown so far, in order. A site stands between the first
  // blank line of the text and the next space: "...\n\n12076 ..." gives "12076".
  std::vector<std::string> BoxSites() const {
    std::vector<std::string> r;
    for (auto& b : Boxes()) {
      size_t nl = b.text.find("\n\n");
      // Without a blank line nl is npos, and npos + 2 wraps round to 1, so this search is still
      // valid; its result is dropped by the check that follows.
      size_t sp = b.text.find(' ', nl + 2);
      if (nl == std::string::npos) continue;
      // If no space follows the number, the length becomes very large and substr takes the rest of
      // the text.
      std::string site = b.text.substr(nl + 2, sp - nl - 2);
      // The run's clean-up still issues commands this program lacks; their
      // boxes name codes, not sites of these handlers.
      if (std::atoi(site.c_str()) >= 10000) r.push_back(site);
    }
    return r;
  }
  // Scenario words are signed while sound IDs are not; the cast keeps the bits. The tests read a
  // null result as "this sound has ended".
  SoundChannel* Ch(int32_t id) { return SoundSlotGet(static_cast<ResID>(id)); }
};

// THEME is started, then named again with volume 4; BGM number 3 (BGM0003.WAV) then takes over
// with loop 2 and volume 20. Those last two operands are out of range, which fits the two boxes,
// and the sound still plays, with volume 15.
TEST_F(SoundCmdTest, BGMStartsChangesVolumeEndsAndBoxesRanges) {
  Wav("BGM/THEME.WAV", kBuf * 10);
  Wav("BGM/BGM0003.WAV", kBuf * 10);
  Add("MAIN",
      "BGMStart \"THEME\"\nMOV word[0], r0\n"
      "BGMStart \"theme\", 1, 4\nMOV word[1], r0\n"
      "70\n"
      "BGMStart -1\nMOV word[2], r0\n"
      "BGMStart 3, 2, 20\nMOV word[3], r0\n"
      "70\n"
      "BGMEnd\nMOV word[4], r0\n"
      "BGMStart -1\nMOV word[5], r0\nEND\n");
  std::vector<int32_t> volumes;
  std::vector<bool> loops;
  // Runs at both 70 lines. The channel has to be looked at during the run, because BGMEnd stops it
  // before the checks. A missing channel gives volume -1 and loop false, which fail the
  // comparisons without a null access.
  Probe() = [&] {
    SoundChannel* c = SoundSlotGet(CurrentBGM.load());
    volumes.push_back(c ? c->volume : -1);
    loops.push_back(c && (c->mix.flags & snd::MIXCH_LOOP));
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(Word(0), 0);
  // The script writes "THEME" and then "theme", so the comparison of names ignores case.
  EXPECT_EQ(Word(1), Word(0));  // same name: only the volume
  EXPECT_EQ(Word(2), Word(0));  // -1: the current BGM, unchanged
  EXPECT_NE(Word(3), 0);
  EXPECT_NE(Word(3), Word(0));
  EXPECT_EQ(Word(4), 1);
  // After BGMEnd there is no current BGM for -1 to give, so the result is 0.
  EXPECT_EQ(Word(5), 0);
  EXPECT_EQ(volumes, (std::vector<int32_t>{4, 15}));
  EXPECT_EQ(loops, (std::vector<bool>{true, true}));  // loop 2 counts as 1
  EXPECT_EQ(BoxSites(), (std::vector<std::string>{"12076", "12083"}));
}

// Starts one effect and one voice and ends them by ID and by kind. The waves last 50 * 40 ms = 2
// s, so both sounds are still playing at the probe and when the first end commands arrive.
TEST_F(SoundCmdTest, VoicesAndSoundEffectsStartAndStop) {
  Wav("SE/SE0007.WAV", kBuf * 50);
  Wav("VOICE/VO00012.WAV", kBuf * 50);
  Add("MAIN",
      "SEStart 7, 0, 16\nMOV word[0], r0\n"
      "VoiceStart 12\nMOV word[1], r0\n"
      "70\n"
      "SEEnd word[0]\nMOV word[2], r0\n"
      "SEEnd word[0]\nMOV word[3], r0\n"
      "VoiceEnd word[0]\nMOV word[4], r0\n"
      "VoiceEndAll\nMOV word[5], r0\n"
      "SEStart -1\nMOV word[6], r0\n"
      "SEEndAll\nMOV word[7], r0\nEND\n");
  // The -1 values can't match the expected 15 and 1, so a probe that didn't run or found no
  // channel makes the test fail.
  int32_t seVolume = -1, voices = -1, seManage = 0;
  Probe() = [&] {
    // The MOV line has stored the ID before the 70 line runs, so the word can be read in the
    // middle of the run.
    if (SoundChannel* c = Ch(Word(0))) {
      seVolume = c->volume;
      seManage = c->manageID;
    }
    voices = VoiceCount.load();
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(Word(0), 0);
  EXPECT_NE(Word(1), 0);
  EXPECT_EQ(seVolume, 15);
  EXPECT_EQ(seManage, MANAGE_SCENARIO);
  EXPECT_EQ(voices, 1);
  EXPECT_EQ(Word(2), 1);
  EXPECT_EQ(Word(3), 0);  // gone
  EXPECT_EQ(Word(4), 0);  // not a voice
  EXPECT_EQ(Word(5), 1);
  EXPECT_EQ(Word(6), 0);
  // The only effect was ended earlier by its ID, so SEEndAll gives 1 even with nothing left to
  // stop.
  EXPECT_EQ(Word(7), 1);
  EXPECT_EQ(VoiceCount.load(), 0);
  EXPECT_EQ(BoxSites(), (std::vector<std::string>{"12360"}));
  // 32 free entries means that the whole table is free again: both stopped sounds gave back their
  // slots.
  EXPECT_EQ(SoundFreeCount(), 32);
}

// With effects switched off SEStart gives 0, and the waits below have no sound to wait for. They
// still use up their times: 300 + 200 = 500 ms is the least the run can take.
TEST_F(SoundCmdTest, OffTypesPlayNothingAndWaitsWaitTheirTime) {
  Wav("SE/S.WAV", kBuf);
  SEOff = 1;
  BGMMode = 2;
  Add("MAIN",
      "SEStart \"S\"\nMOV word[0], r0\n"
      "SEEndWait word[0], 300, -1\nMOV word[1], r0\n"
      "BGMEndWait 200, -1\nMOV word[2], r0\nEND\n");
  const uint32_t t0 = plat::TickCount();
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(Word(2), 0);
  // Only a lower bound is checked, because a busy machine may take longer.
  EXPECT_GE(plat::TickCount() - t0, 500u);
}

// The probe runs six times, and the vectors are indexed by stop: 0 after SEReplace "A", 1 after
// the bare SEReplace, 2 after SELoopSet "A" with volume 9, 3 after "a" with volume 3, 4 after "B",
// 5 after the bare SELoopSet. The waves last 4 s, so a sound that is gone was stopped and didn't
// run out.
TEST_F(SoundCmdTest, ReplaceAndLoopSounds) {
  Wav("SE/A.WAV", kBuf * 100);
  Wav("SE/B.WAV", kBuf * 100);
  Add("MAIN",
      "SEReplace \"A\", 0\nMOV word[0], r0\n"
      "70\n"
      "SEReplace\nMOV word[1], r0\n"
      "70\n"
      "SELoopSet \"A\", 9\nMOV word[2], r0\n"
      "70\n"
      "SELoopSet \"a\", 3\n"
      "70\n"
      "SELoopSet \"B\"\n"
      "70\n"
      "SELoopSet\nMOV word[3], r0\n"
      "70\n"
      "SELoopSet \"MISSING\"\nMOV word[4], r0\nEND\n");
  // Prepares Cancel as the answer to a box. The one command here whose file doesn't exist is
  // SELoopSet "MISSING".
  plat::headless::BoxScript({plat::IDCANCEL});
  std::vector<uint32_t> replace, loop;
  std::vector<int32_t> loopVolume;
  Probe() = [&] {
    replace.push_back(exec::SEReplaceChannel);
    loop.push_back(exec::SELoopChannel);
    SoundChannel* c = SoundSlotGet(exec::SELoopChannel);
    loopVolume.push_back(c ? c->volume : -1);
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Word(0), 0);  // the wait flag
  EXPECT_EQ(Word(1), 0);
  // Fatal, because the fixed indexes below would read past the end if a stop were missed.
  ASSERT_EQ(replace.size(), 6u);
  EXPECT_NE(replace[0], 0u);
  EXPECT_EQ(replace[1], 0u);
  EXPECT_EQ(SoundSlotGet(replace[0]), nullptr);  // stopped by the bare SEReplace
  EXPECT_EQ(Word(2), 1);
  EXPECT_NE(loop[2], 0u);
  EXPECT_EQ(loop[3], loop[2]);  // the same name: only the volume
  EXPECT_EQ(loopVolume[2], 9);
  EXPECT_EQ(loopVolume[3], 3);
  EXPECT_NE(loop[4], loop[2]);  // another name: the old one stopped
  EXPECT_EQ(SoundSlotGet(loop[2]), nullptr);
  EXPECT_EQ(Word(3), 0);
  EXPECT_EQ(loop[5], 0u);
  EXPECT_EQ(SoundSlotGet(loop[4]), nullptr);
  EXPECT_EQ(Word(4), 0);  // not started: no looping sound
  EXPECT_EQ(exec::SELoopChannel, 0u);
}

// Slots run from 0 to 7, so 8 and -1 are refused with site 12663. Playing the empty slot 1 gives
// 12749, the volume 30 gives 12773 although slot 2 still plays, and stopping slot 9 gives 12856.
TEST_F(SoundCmdTest, PreparedSlotsAndTheRunCleanUp) {
  Wav("SE/P.WAV", kBuf);
  Add("MAIN",
      "SEPreload 8, \"P\"\nMOV word[0], r0\n"
      "SEPreload -1, \"P\"\n"
      "SEPreload 2, \"P\", 7\nMOV word[1], r0\n"
      "SEPreloadPlay 1\nMOV word[2], r0\n"
      "SEPreloadPlay 2, 0, 1, 30\nMOV word[3], r0\n"
      "70\n"
      "SEPreloadStop\n"
      "SEPreload 3, \"P\"\nSEPreloadFree 3\nMOV word[4], r0\n"
      "SEPreloadStop 9\n"
      "70\nEND\n");
  // Each stop stores a copy of all eight slots, since the scenario changes them between the two
  // stops.
  std::vector<std::array<uint32_t, 8>> slots;
  std::vector<uint32_t> flags;
  Probe() = [&] {
    slots.push_back(exec::SEPreloadSlots);
    SoundChannel* c = SoundSlotGet(exec::SEPreloadSlots[2]);
    flags.push_back(c ? c->flags.load() : 0xFFFF);
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Word(0), 0);
  EXPECT_NE(Word(1), 0);
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(Word(3), Word(1));
  EXPECT_EQ(Word(4), 0);
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0][2], static_cast<uint32_t>(Word(1)));
  // The refused preloads left nothing behind, and slot 3 isn't filled until after this first stop.
  for (size_t i : {0u, 1u, 3u, 7u}) EXPECT_EQ(slots[0][i], 0u);
  EXPECT_EQ(flags[0], SNDF_RESIDENT | SNDF_PLAYING);
  EXPECT_EQ(flags[1], SNDF_RESIDENT);  // stopped, kept
  EXPECT_EQ(slots[1][3], 0u);
  EXPECT_EQ(BoxSites(), (std::vector<std::string>{"12663", "12663", "12749", "12773", "12856"}));
  // The run's clean-up freed the slots.
  EXPECT_EQ(exec::SEPreloadSlots[2], 0u);
  // Handles messages still waiting for the window before the free entries are counted.
  plat::MainPump();
  EXPECT_EQ(SoundFreeCount(), 32);
}

// A load gives back its slot number: Word(1) is 2 even with the fourth operand 99, which is boxed.
// Slot 5 is refused with 0, and a call with fewer than three operands gives -1.
TEST_F(SoundCmdTest, SystemSoundSlots) {
  Wav("SE/DECIDE.WAV", kBuf);
  Wav("SE/SE0004.WAV", kBuf);
  Add("MAIN",
      "SysSESlotLoad 1, \"DECIDE\"\nMOV word[0], r0\n"
      "SysSESlotLoad 1, \"DECIDE\", 3\n"
      "SysSESlotLoad 2, 4, 3, 99\nMOV word[1], r0\n"
      "SysSESlotLoad 2, \"DECIDE\", 3, 5, 1\n"
      "SysSESlotLoad 5, \"DECIDE\", 3\nMOV word[2], r0\n"
      "SysSESlotPlay 1\nMOV word[3], r0\n"
      "SysSESlotPlay 0\nMOV word[4], r0\n"
      "SysSESlotPlay 7\n"
      "70\n"
      "SysSESlotLoad 2\nMOV word[5], r0\n"
      "SysSESlotLoad 3, \"DECIDE\", 3\n"
      "SysSESlotFree 1\nMOV word[6], r0\n"
      "SysSESlotFree -2\nEND\n");
  ResID playing = 0;
  uint32_t flags = 0;
  // Slot 1 is freed later in the script, so its ID and flags are taken here, while the sound is
  // playing.
  Probe() = [&] {
    playing = SysSETable[1].load();
    if (SoundChannel* c = SoundSlotGet(playing)) flags = c->flags.load();
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Word(0), -1);  // two operands: nothing done
  EXPECT_EQ(Word(1), 2);
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(static_cast<ResID>(Word(3)), playing);
  EXPECT_EQ(flags, SNDF_RESIDENT | SNDF_PLAYING);
  EXPECT_EQ(Word(4), 0);
  EXPECT_EQ(Word(5), -1);
  EXPECT_EQ(Word(6), 1);
  EXPECT_EQ(SysSETable[1].load(), 0u);
  EXPECT_EQ(SysSETable[2].load(), 0u);
  EXPECT_NE(SysSETable[3].load(), 0u);  // system sounds outlive the run
  EXPECT_EQ(BoxSites(), (std::vector<std::string>{"12963", "12994", "12955", "13053", "13025"}));
}

// The fade takes 800 ms, which sets the lower bound on the run's time. The waves last 4 s, so OLD
// is gone because the fade ended it, and its position then reads as -1.
TEST_F(SoundCmdTest, CrossFadeAndPositionsFromTheScenario) {
  Wav("BGM/OLD.WAV", kBuf * 100);
  Wav("BGM/NEW.WAV", kBuf * 100);
  Add("MAIN",
      "BGMStart \"OLD\"\nMOV word[0], r0\n"
      "SoundPosMsGet\nMOV word[1], r0\n"
      "SoundLenMsGet word[0]\nMOV word[2], r0\n"
      "BGMCrossFade \"NEW\", 800, 1, -2\nMOV word[3], r0\n"
      "70\n"
      "SoundPosMsGet word[0]\nMOV word[4], r0\n"
      "SoundRangeWait 500, 600, 100, 0\nMOV word[5], r0\n"
      "BGMCrossFade -1, 800\nMOV word[6], r0\nEND\n");
  int32_t newVolume = -1;
  bool oldGone = false;
  // The 70 line follows the fade, so the new channel already has its final volume and the old ID
  // no longer finds a channel.
  Probe() = [&] {
    if (SoundChannel* c = Ch(Word(3))) newVolume = c->volume;
    oldGone = Ch(Word(0)) == nullptr;
  };
  const uint32_t t0 = plat::TickCount();
  EXPECT_EQ(Run(), 1);
  EXPECT_GE(plat::TickCount() - t0, 800u);
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(Word(2), 0);
  EXPECT_NE(Word(3), 0);
  EXPECT_NE(Word(3), Word(0));
  EXPECT_EQ(newVolume, 0);  // -2 limited to 0
  EXPECT_TRUE(oldGone);
  EXPECT_EQ(Word(4), -1);
  EXPECT_EQ(Word(5), 0);  // below the range: waits minTime, gives the position
  // With -1 for the name, BGMCrossFade starts nothing new and gives the ID of the current BGM.
  EXPECT_EQ(Word(6), Word(3));
  EXPECT_EQ(BoxSites(), (std::vector<std::string>{"12148"}));
}

// The names are given without an extension, and both .WAV and .MPN files are found. A missing file
// is reported under its .WAV name with site 13142, a file that can't be parsed under its own name
// with 13152.
TEST_F(SoundCmdTest, WaveCheckFindsParsesAndAsksTheConverter) {
  ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/OK.WAV"), Riff(10)));
  // The header is well formed, but no converter takes this format tag, so the check fails with the
  // script's own text in the box.
  ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/ODD.WAV"), Riff(10, 0x7777)));
  ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/BAD.MPN"), Bytes{'M', 'R', 'D', 0x1A}));
  Add("MAIN",
      "WaveCheck \"OK\"\nMOV word[0], r0\n"
      "WaveCheck \"ODD\", \"no codec\"\nMOV word[1], r0\n"
      "WaveCheck \"NONE\"\nMOV word[2], r0\n"
      "WaveCheck \"BAD\"\nMOV word[3], r0\nEND\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Word(0), 1);
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(Word(3), 0);
  auto b = Boxes();
  // At least three, not exactly three: the run's clean-up can add boxes of its own behind these.
  ASSERT_GE(b.size(), 3u);
  EXPECT_EQ(b[0].text, "no codec");
  EXPECT_EQ(b[0].caption, "QZ");
  EXPECT_EQ(b[0].style, plat::MB_OK | plat::MB_ICONASTERISK);
  EXPECT_EQ(b[1].text.substr(0, 8), "NONE.WAV");
  EXPECT_NE(b[1].text.find("13142"), std::string::npos);
  EXPECT_EQ(b[2].text.substr(0, 7), "BAD.MPN");
  EXPECT_NE(b[2].text.find("13152"), std::string::npos);
}

TEST_F(SoundCmdTest, MovieStartHandsOverTheBackground) {
  // The hook is a lambda without captures, so it records into statics. Each call overwrites them,
  // and the checks therefore see the second movie's values.
  static std::string file;
  static int32_t args[3];
  exec::MoviePlayHook = [](plat::Hwnd, const char* f, int32_t s, int32_t l, int32_t v) -> int32_t {
    file = f;
    args[0] = s;
    args[1] = l;
    args[2] = v;
    return 1;
  };
  // This is engine state shared between tests, so it is emptied before the run and again at the
  // end.
  PendingBGName.clear();
  Add("MAIN",
      "MovieStart \"OP.MPG\", 1, 0\nMOV word[0], r0\n"
      "MovieStart \"ED.MPG\", 5, 1, 12, 44, \"BACK\"\nMOV word[1], r0\nEND\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Word(0), 1);
  EXPECT_EQ(Word(1), 1);
  EXPECT_EQ(file, "ED.MPG");
  // The script passed 5; the hook receives 1.
  EXPECT_EQ(args[0], 1);
  EXPECT_EQ(args[1], 1);
  EXPECT_EQ(args[2], 12);
  EXPECT_EQ(PendingBGName, "BACK");
  EXPECT_EQ(PendingBGPos.load(), 44);
  // Without the hook there is nothing to play the movie, so the same command now gives 0.
  exec::MoviePlayHook = nullptr;
  Add("MAIN", "MovieStart \"OP.MPG\", 1, 0, 16\nMOV word[0], r0\nEND\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Word(0), 0);  // no movie module: not found
  EXPECT_EQ(BoxSites(), (std::vector<std::string>{"13263"}));
  PendingBGName.clear();
}

// Each command lacks one operand. The run has to end with 0 at that line; the word is first set to
// 1, so a 5 could only come from the line behind the failed command.
TEST_F(SoundCmdTest, TooFewOperandsStopTheRun) {
  for (const char* cmd : {"BGMEndWait 1", "VoiceEndWait 1, 2", "SoundRangeWait 1, 2, 3", "MovieStart \"A\", 1"}) {
    SCOPED_TRACE(cmd);
    Add("MAIN", "MOV word[0], 1\n" + std::string(cmd) + "\nMOV word[0], 5\nEND\n");
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(Word(0), 5);
  }
}

}  // namespace
}  // namespace extest
