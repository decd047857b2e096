// A sound-channel table over a real mixer on the headless sink: the test
// thread is the main thread (waits serve its queue), the mixer's reports go
// to SoundNotice, and sounds are written as RIFF, wave-container and
// compressed files into loose folders or a BGM archive.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "engine/arcsearch.h"
#include "engine/hooks.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/sysstate.h"
#include "fixture.h"
#include "pack/archive.h"
#include "pack/arcwrite.h"
#include "pack/container.h"
#include "platform/acm.h"
#include "platform/audio_headless.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "snd/mix.h"
#include "snd/wave.h"
#include "support/riff.h"
#include "support/testutil.h"

namespace soundtest {

namespace hl = plat::headless;
using Bytes = std::vector<uint8_t>;

// An 18-byte format block.
inline Bytes Fmt(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits) {
  return qztest::WaveFormatOf(tag, ch, rate, bits);
}

// 16-bit stereo samples at 44100 Hz: frame i = (v + i, -(v + i)) cut to 30000.
inline Bytes Samples(uint32_t frames, int v = 100) {
  Bytes b;
  for (uint32_t i = 0; i < frames; ++i) {
    int s = (v + static_cast<int>(i)) % 30000;
    base::Append16(b, static_cast<uint16_t>(s));
    base::Append16(b, static_cast<uint16_t>(-s));
  }
  return b;
}

inline Bytes Riff(const Bytes& fmt, const Bytes& data) { return qztest::RiffWave(fmt, data); }

// The wave container: "MRD" 0x1A, "WAV" 0, version, format and data places.
inline Bytes Mpn(const Bytes& fmt, const Bytes& data) { return qztest::MrdWave(fmt, data); }

// The compressed wave: a container with items 32 (format) and 33 (samples).
inline Bytes Mwa(const Bytes& fmt, const Bytes& data) {
  std::vector<pack::ExtWriteItem> items(2);
  items[0].id = pack::EXT_ITEM_WAVEFORMAT;
  items[0].data = fmt;
  items[1].id = pack::EXT_ITEM_WAVESAMPLES;
  items[1].data = data;
  Bytes out;
  EXPECT_TRUE(pack::ExtWriteContainer(items, out));
  return out;
}

inline std::vector<int16_t> AsSamples(const Bytes& b) {
  std::vector<int16_t> s(b.size() / 2);
  if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

inline intptr_t SoundProc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  if (msg == snd::SYSMSG_SOUND_END || msg == snd::SYSMSG_SOUND_ERROR)
    return engine::SoundNotice(wnd, msg, static_cast<int32_t>(w), reinterpret_cast<snd::MixChannel*>(l));
  return 0;
}

inline plat::Mutex*& TestSoundMutex() {
  static plat::Mutex* m = nullptr;
  return m;
}

class SoundTest : public enginetest::EngineTest {
 protected:
  static constexpr plat::Hwnd kWnd = 0x55;

  void SetUp() override {
    EngineTest::SetUp();
    plat::MainThreadSet();
    plat::WindowProcSet(SoundProc, nullptr);
    TestSoundMutex() = plat::MutexCreate();
    engine::SoundMutexHook = [] { return TestSoundMutex(); };
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(plat::AUDIO_OK);
    plat::DriveSet('Q', dir_.path());
    for (const char* f : {"BGM", "VOICE", "SE"}) std::filesystem::create_directories(dir_.File(f));
    engine::SysFolders.bgmLooseFolder = "Q:\\BGM";
    engine::SysFolders.voiceLooseFolder = "Q:\\VOICE";
    engine::SysFolders.seLooseFolder = "Q:\\SE";
    SwitchesReset();
    engine::SoundTableInit();
    plat::WAVEFORMATEX f;
    snd::WaveMakePcmFormat(&f, 44100, 16, 1);
    ASSERT_EQ(snd::MixOpen(kWnd, snd::MIX_DEFAULT_DEVICE, &f, plat::kWaveFormatExSize), 1);
    ASSERT_TRUE(hl::AudioSinkWaitQueued(snd::MIX_BUFFER_COUNT));
    hl::AudioSinkTakePlayed();
  }
  void TearDown() override {
    SpeakerStop();
    engine::SysRunFlagsReset();
    snd::MixClose();
    plat::MainPump();
    engine::SoundStateReset();
    engine::DataArcSetsReset();
    engine::EngineHooksReset();
    plat::MutexDestroy(TestSoundMutex());
    TestSoundMutex() = nullptr;
    engine::SysFoldersReset();
    SwitchesReset();
    plat::DriveSet('Q', "");
    EngineTest::TearDown();
  }
  static void SwitchesReset() { engine::EnvSettingsReset(); }

  void Write(const std::string& rel, const Bytes& b) { ASSERT_TRUE(qztest::WriteFile(dir_.File(rel), b)); }
  // A PCM wave of `frames` frames as folder/NAME.WAV.
  void Wav(const std::string& folder, const std::string& name, uint32_t frames, int v = 100) {
    Write(folder + "/" + name + ".WAV", Riff(Fmt(1, 2, 44100, 16), Samples(frames, v)));
  }

  // Plays n device buffers and returns their samples, then serves the queue.
  std::vector<int16_t> Play(int n) {
    Bytes bytes;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(hl::AudioSinkPlay(&bytes));
    plat::MainPump();
    return AsSamples(bytes);
  }
  // What was mixed before the last change.
  void PlayQueued() { Play(snd::MIX_BUFFER_COUNT); }

  // A thread that keeps playing device buffers, for waits that need the
  // sound to move on while the test thread waits.
  void SpeakerStart() {
    speakerRun_ = true;
    speaker_ = std::thread([this] {
      while (speakerRun_.load()) {
        if (!hl::AudioSinkPlay(nullptr, 200)) std::this_thread::yield();
      }
    });
  }
  void SpeakerStop() {
    speakerRun_ = false;
    if (speaker_.joinable()) speaker_.join();
  }

  engine::SoundChannel* Ch(engine::ResID id) { return engine::SoundSlotGet(id); }
  static std::vector<plat::headless::BoxRecord> Boxes() { return plat::headless::BoxRecords(); }

  qztest::TempDir dir_;
  std::thread speaker_;
  std::atomic<bool> speakerRun_{false};
};

}  // namespace soundtest
