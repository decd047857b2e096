// The mixer on the headless sink: what the device plays, buffer by buffer.
#include "snd/mix.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_headless.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "snd/mixinternal.h"
#include "snd/wave.h"
#include "support/testutil.h"

namespace {

using namespace snd;
namespace hl = plat::headless;

constexpr plat::Hwnd kWnd = 0x1234;

struct Report {
  uint32_t msg;
  intptr_t wParam;
  intptr_t lParam;
};
std::vector<Report> g_reports;

intptr_t RecordProc(plat::Hwnd, uint32_t msg, intptr_t w, intptr_t l) {
  if (msg == SYSMSG_SOUND_END || msg == SYSMSG_SOUND_ERROR) g_reports.push_back({msg, w, l});
  return 0;
}

std::vector<Report> Reports() {
  plat::MainPump();
  return g_reports;
}

int Count(uint32_t msg, const MixChannel* c) {
  int n = 0;
  for (const Report& r : Reports()) n += r.msg == msg && r.lParam == reinterpret_cast<intptr_t>(c);
  return n;
}

plat::MemHandle FormatBlock(uint16_t tag, uint32_t rate, uint16_t bits, uint16_t channels) {
  WAVEFORMATEX f;
  WaveMakePcmFormat(&f, rate, bits, channels == 2 ? 1 : 0);
  f.wFormatTag = tag;
  plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, kWaveFormatExSize);
  plat::WaveFormatWrite(f, plat::MemLock(h));
  plat::MemUnlock(h);
  return h;
}

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

int32_t Scale(int32_t s, uint32_t f) { return f == 0 ? 0 : (f >= 65535 ? s : (s * static_cast<int32_t>(f)) >> 16); }

// What a channel of 16-bit samples becomes on a 44100 Hz output.
std::vector<int16_t> Expand(const std::vector<int16_t>& src, int ch, uint32_t rate, uint32_t factor) {
  std::vector<int16_t> out;
  int rep = rate == 22050 ? 2 : 1;
  for (size_t i = 0; i + ch <= src.size(); i += ch) {
    int16_t l = static_cast<int16_t>(Scale(src[i], factor));
    int16_t r = ch == 2 ? static_cast<int16_t>(Scale(src[i + 1], factor)) : l;
    for (int k = 0; k < rep; ++k) {
      out.push_back(l);
      out.push_back(r);
    }
  }
  return out;
}

class MixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::MainReset();
    plat::WindowProcSet(RecordProc, nullptr);
    g_reports.clear();
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(plat::AUDIO_OK);
    hl::AudioSinkTakePlayed();
  }
  void TearDown() override {
    MixClose();
    for (MixChannel& c : channels_) MixChannelClose(&c);
    hl::AudioSinkSetDevices(1);
    plat::ClockManual(false);
  }

  void Open(uint32_t rate = 44100) {
    WAVEFORMATEX f;
    WaveMakePcmFormat(&f, rate, 16, 1);
    ASSERT_EQ(MixOpen(kWnd, MIX_DEFAULT_DEVICE, &f, kWaveFormatExSize), 1);
    ASSERT_TRUE(hl::AudioSinkWaitQueued(MIX_BUFFER_COUNT));
  }

  // Plays n buffers and returns their samples.
  std::vector<int16_t> Play(int n) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(hl::AudioSinkPlay(&bytes));
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
  }
  // Plays what was mixed before the last change.
  void PlayQueued() { Play(MIX_BUFFER_COUNT); }

  MixChannel* Memory(const std::vector<uint8_t>& data, uint32_t rate, uint16_t bits, uint16_t ch, int volume = 255) {
    channels_.emplace_back();
    MixChannel* c = &channels_.back();
    std::string path = dir_.File("m" + std::to_string(channels_.size()) + ".raw");
    qztest::WriteFile(path, data);
    plat::MemHandle f = FormatBlock(1, rate, bits, ch);
    EXPECT_EQ(MixChannelLoadPcm(c, f, kWaveFormatExSize, path.c_str(), 0, static_cast<uint32_t>(data.size()), volume),
              1);
    plat::MemFree(f);
    return c;
  }

  MixChannel* File(const std::string& path, uint32_t offset, uint32_t size, uint32_t rate, uint16_t bits, uint16_t ch) {
    channels_.emplace_back();
    MixChannel* c = &channels_.back();
    plat::MemHandle f = FormatBlock(1, rate, bits, ch);
    EXPECT_EQ(MixChannelOpenFile(c, f, kWaveFormatExSize, path.c_str(), offset, size, 255), 1);
    plat::MemFree(f);
    return c;
  }

  qztest::TempDir dir_;
  std::deque<MixChannel> channels_;
};

std::vector<int16_t> Ramp(size_t n, int start = 1, int step = 7) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(((start + static_cast<int>(i) * step) % 30000) + 1);
  return s;
}

// Underruns and the ends are silence.
std::vector<int16_t> NonZero(std::vector<int16_t> v) {
  v.erase(std::remove(v.begin(), v.end(), 0), v.end());
  return v;
}

TEST_F(MixTest, MemoryChannelsFollowTheKernelFormulas) {
  struct Case {
    uint32_t rate;
    uint16_t bits, ch;
    int volume;
  } cases[] = {{44100, 16, 2, 255}, {44100, 16, 1, 200}, {22050, 16, 2, 128},
               {22050, 16, 1, 17},  {44100, 8, 1, 255},  {22050, 8, 2, 100}};
  Open();
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rate << " " << k.bits << " ch" << k.ch << " v" << k.volume);
    std::vector<int16_t> src;
    std::vector<uint8_t> data;
    uint32_t frames = 3000;
    if (k.bits == 16) {
      src = Ramp(frames * k.ch);
      data = Bytes16(src);
    } else {
      for (uint32_t i = 0; i < frames * k.ch; ++i) data.push_back(static_cast<uint8_t>(i * 13));
      for (uint8_t b : data) src.push_back(Mix8to16Table[b]);
    }
    MixChannel* c = Memory(data, k.rate, k.bits, k.ch, k.volume);
    ASSERT_EQ(MixChannelPlay(c, 0), 1);
    PlayQueued();
    std::vector<int16_t> want = Expand(src, k.ch, k.rate, MixVolumeTable[k.volume]);
    size_t n = (want.size() + 3527) / 3528;
    std::vector<int16_t> got = Play(static_cast<int>(n + 1));
    ASSERT_GE(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    EXPECT_TRUE(
        std::all_of(got.begin() + static_cast<ptrdiff_t>(want.size()), got.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(Count(SYSMSG_SOUND_END, c), 1);
    EXPECT_FALSE(c->flags & MIXCH_LISTED);
    EXPECT_FALSE(c->flags & MIXCH_PREPARED);  // released: play had prepared it
    PlayQueued();
  }
}

TEST_F(MixTest, ChannelsAddWithSaturationAndPositionsCount) {
  Open();
  std::vector<int16_t> a(1764 * 2 * 10, 30000), b(1764 * 2 * 10, 10000);
  b[0] = -20000;
  MixChannel* ca = Memory(Bytes16(a), 44100, 16, 2);
  MixChannel* cb = Memory(Bytes16(b), 44100, 16, 2);
  ASSERT_EQ(MixChannelPlay(ca, 0), 1);
  ASSERT_EQ(MixChannelPlay(cb, 0), 1);
  PlayQueued();
  std::vector<int16_t> got = Play(1);
  EXPECT_EQ(got[0], 10000);
  EXPECT_EQ(got[1], 32767);
  EXPECT_EQ(got[7055 / 2], 32767);
  // Six buffers mixed before, one more once the first was played.
  EXPECT_EQ(ca->position, 7 * MIX_COUNTER_STEP);
  EXPECT_EQ(ca->total, 7 * MIX_COUNTER_STEP);
}

TEST_F(MixTest, TwentyTwoKilohertzOutputDropsFrames) {
  Open(22050);
  std::vector<int16_t> src = Ramp(2000 * 2);
  MixChannel* c = Memory(Bytes16(src), 44100, 16, 2);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  PlayQueued();
  std::vector<int16_t> got = Play(1);
  ASSERT_EQ(got.size(), 882u * 2);
  for (size_t i = 0; i < 882; ++i) {
    ASSERT_EQ(got[2 * i], src[4 * i]);
    ASSERT_EQ(got[2 * i + 1], src[4 * i + 1]);
  }
}

TEST_F(MixTest, LoopingMemoryChannelRestartsAtTheStart) {
  Open();
  std::vector<int16_t> src = Ramp(2000 * 2);  // 2000 frames
  for (int32_t loop : {-1, 1000}) {
    SCOPED_TRACE(loop);
    MixChannel* c = Memory(Bytes16(src), 44100, 16, 2);
    MixSetLoopPoint(c, 0);
    if (loop >= 0) {
      EXPECT_EQ(MixSetLoopPoint(c, loop), 0);
    }
    EXPECT_EQ(MixGetLoopPoint(c), loop >= 0 ? loop : 0);
    ASSERT_EQ(MixChannelPlay(c, 0), 1);
    PlayQueued();
    std::vector<int16_t> got = Play(3);  // 5292 frames: two loops and a part
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], src[i % src.size()]) << i;
    EXPECT_EQ(Count(SYSMSG_SOUND_END, c), 0);
    EXPECT_EQ(MixChannelStop(c), 1);
    EXPECT_EQ(Count(SYSMSG_SOUND_END, c), 1);
    PlayQueued();
    Play(1);
  }
}

TEST_F(MixTest, StopFadesOutAndReports) {
  Open();
  std::vector<int16_t> src = Ramp(44100 * 2, 1000, 3);
  MixChannel* c = Memory(Bytes16(src), 44100, 16, 2, 200);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  PlayQueued();
  Play(1);  // frames 0..1763 heard; the next five are already mixed
  ASSERT_TRUE(hl::AudioSinkWaitQueued(MIX_BUFFER_COUNT));
  ASSERT_EQ(MixChannelStop(c), 1);
  EXPECT_EQ(Count(SYSMSG_SOUND_END, c), 1);
  Play(MIX_BUFFER_COUNT);
  std::vector<int16_t> fade = Play(1);
  size_t from = 7 * 1764 * 2;  // the fade starts where mixing stopped
  size_t p = 0;
  for (int k = 49; k >= 1; --k) {
    uint32_t f = MixVolumeTable[200 * k / 50];
    for (int i = 0; i < 34 * 2; ++i, ++p) ASSERT_EQ(fade[p], Scale(src[from + p], f)) << k;
  }
  for (; p < fade.size(); ++p) ASSERT_EQ(fade[p], 0);
  // Stopping what does not play reports nothing.
  EXPECT_EQ(MixChannelStop(c), 1);
  EXPECT_EQ(Count(SYSMSG_SOUND_END, c), 1);
}

TEST_F(MixTest, PausedOrSilentChannelStopsWithoutFade) {
  Open();
  std::vector<int16_t> src = Ramp(44100 * 2);
  MixChannel* a = Memory(Bytes16(src), 44100, 16, 2, 0);
  MixChannel* b = Memory(Bytes16(src), 44100, 16, 2);
  ASSERT_EQ(MixChannelPlay(a, 0), 1);
  ASSERT_EQ(MixChannelPlay(b, 1), 1);  // starts paused
  EXPECT_EQ(MixIsPaused(b), 1);
  EXPECT_GT(MixGetLevel(b, 0), 0);  // a paused channel is still measured
  PlayQueued();
  EXPECT_EQ(b->position, 0u);
  EXPECT_EQ(MixChannelStop(a), 1);
  EXPECT_EQ(MixChannelStop(b), 1);
  PlayQueued();
  std::vector<int16_t> got = Play(1);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](int16_t s) { return s == 0; }));
  EXPECT_EQ(Count(SYSMSG_SOUND_END, a), 1);
  EXPECT_EQ(Count(SYSMSG_SOUND_END, b), 1);
}

TEST_F(MixTest, VolumesLevelsAndMasterGain) {
  Open();
  std::vector<int16_t> src(1764 * 2 * 10, 1000);
  src[5] = -32768;
  MixChannel* c = Memory(Bytes16(src), 44100, 16, 2);
  EXPECT_EQ(MixSetVolume(c, 256), -1);
  EXPECT_EQ(MixGetLastError(), MIXERR_PARAM);
  EXPECT_EQ(MixGetVolume(c), 255);
  EXPECT_EQ(MixSetVolume(c, -1), -1);
  EXPECT_EQ(MixGetLevel(c, 0), 0);  // not playing
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  EXPECT_EQ(MixGetLevel(c, 0), 256);
  EXPECT_EQ(MixSetVolume(nullptr, 128), 128);
  EXPECT_EQ(MixGetVolume(nullptr), 128);
  PlayQueued();
  std::vector<int16_t> got = Play(1);
  EXPECT_EQ(got[10], 1000 * 0x8080 / 65535);
  EXPECT_EQ(MixSetVolume(nullptr, 255), 255);
}

TEST_F(MixTest, StreamPlaysTheFileAcrossManyRefills) {
  Open();
  // 10.5 s of 22050 Hz mono: streamed in 3-second buffers; an odd byte at
  // the end is not a frame and is never played.
  std::vector<int16_t> src = Ramp(22050 * 21 / 2, 5, 11);
  std::vector<uint8_t> file(100, 0xEE);
  std::vector<uint8_t> data = Bytes16(src);
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(0x7F);
  std::string path = dir_.File("long.raw");
  qztest::WriteFile(path, file);
  MixChannel* c = File(path, 100, static_cast<uint32_t>(data.size() + 1), 22050, 16, 1);
  EXPECT_EQ(c->flags & (MIXCH_KIND_MASK | MIXCH_PCM), MIXCH_STREAM | MIXCH_PCM);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  PlayQueued();
  std::vector<int16_t> got;
  for (int i = 0; i < 400 && Count(SYSMSG_SOUND_END, c) == 0; ++i) {
    std::vector<int16_t> b = Play(1);
    got.insert(got.end(), b.begin(), b.end());
  }
  std::vector<int16_t> tail = Play(MIX_BUFFER_COUNT);  // mixed before the end was seen
  got.insert(got.end(), tail.begin(), tail.end());
  got.erase(std::remove(got.begin(), got.end(), 0), got.end());  // underruns are silence
  std::vector<int16_t> want = Expand(src, 1, 22050, 65535);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
  EXPECT_EQ(Count(SYSMSG_SOUND_END, c), 1);
}

TEST_F(MixTest, StreamUnderrunPlaysSilenceAndLosesNothing) {
  Open();
  std::vector<int16_t> src = Ramp(44100 * 2 * 10, 3, 5);  // 10 s of 44100 stereo
  std::string path = dir_.File("under.raw");
  qztest::WriteFile(path, Bytes16(src));
  MixChannel* c = File(path, 0, static_cast<uint32_t>(src.size() * 2), 44100, 16, 2);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  PlayQueued();
  std::vector<int16_t> got = Play(75);  // buffer 0 of the stream played; its refill is due
  // Hold the file lock: the refill waits, the next buffers run dry.
  uint32_t lock = MixFileLock();
  ASSERT_EQ(lock, plat::WAIT_OBJECT_0);
  std::vector<int16_t> more = Play(240);
  size_t silent = std::count(more.begin(), more.end(), 0);
  EXPECT_GT(silent, 0u);
  MixFileUnlock(lock);
  got.insert(got.end(), more.begin(), more.end());
  for (int i = 0; i < 200 && Count(SYSMSG_SOUND_END, c) == 0; ++i) {
    std::vector<int16_t> b = Play(1);
    got.insert(got.end(), b.begin(), b.end());
  }
  std::vector<int16_t> tail = Play(MIX_BUFFER_COUNT);
  got.insert(got.end(), tail.begin(), tail.end());
  got.erase(std::remove(got.begin(), got.end(), 0), got.end());
  EXPECT_EQ(got, src);
}

TEST_F(MixTest, LoopingStreamWrapsToItsLoopPoint) {
  Open();
  std::vector<int16_t> src = Ramp(44100 * 2 * 10, 9, 3);  // 10 s of 44100 stereo
  std::string path = dir_.File("loop.raw");
  qztest::WriteFile(path, Bytes16(src));
  for (int32_t loopFrame : {0, 100000}) {
    SCOPED_TRACE(loopFrame);
    MixChannel* c = File(path, 0, static_cast<uint32_t>(src.size() * 2), 44100, 16, 2);
    EXPECT_EQ(MixSetLoopPoint(c, loopFrame), -1);
    ASSERT_EQ(MixChannelPlay(c, 0), 1);
    PlayQueued();
    std::vector<int16_t> got;
    bool wrapped = false;
    for (int i = 0; i < 400; ++i) {
      uint32_t before = c->position;
      std::vector<int16_t> b = Play(1);
      got.insert(got.end(), b.begin(), b.end());
      if (c->position < before) wrapped = true;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(Count(SYSMSG_SOUND_END, c), 0);
    got.erase(std::remove(got.begin(), got.end(), 0), got.end());
    ASSERT_GT(got.size(), src.size());
    size_t loopAt = static_cast<size_t>(loopFrame) * 2;
    for (size_t i = 0; i < got.size(); ++i) {
      size_t j = i < src.size() ? i : loopAt + (i - src.size()) % (src.size() - loopAt);
      ASSERT_EQ(got[i], src[j]) << i;
    }
    EXPECT_EQ(MixChannelStop(c), 1);
    PlayQueued();
  }
}

// Whether the refill of stream buffer i is still under way (its event
// clear); waits up to waitMs for it to finish. Only for a channel that
// cannot end meanwhile: its record is read from this thread.
bool RefillPending(const MixChannel* c, uint32_t i, uint32_t waitMs = 0) {
  auto* b = static_cast<const mixint::MixStreamBody*>(c->bodyPtr);
  return plat::EventWait(b->io->events[i], waitMs) != plat::WAIT_OBJECT_0;
}

TEST_F(MixTest, TruncatedStreamReportsAnErrorAndPauses) {
  Open();
  // Claims 20 s of 22050 Hz 8-bit mono; the file holds 12 s.
  std::vector<uint8_t> data(22050 * 12);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(1 + i % 250);
  std::string path = dir_.File("short.raw");
  qztest::WriteFile(path, data);
  MixChannel* c = File(path, 0, 22050 * 20, 22050, 8, 1);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  int i = 0;
  // One buffer at a time, each once the refills it asked for are done, as
  // a real-time output leaves the stream thread seconds for them.
  const auto playOne = [&] {
    Play(1);
    for (uint32_t b = 0; b < 3; ++b) ASSERT_FALSE(RefillPending(c, b, 5000));
  };
  for (; i < 600 && Count(SYSMSG_SOUND_ERROR, c) == 0; ++i) playOne();
  ASSERT_EQ(Count(SYSMSG_SOUND_ERROR, c), 1);
  for (const Report& r : Reports()) {
    if (r.msg == SYSMSG_SOUND_ERROR) {
      EXPECT_EQ(r.wParam, MIXERR_READ);
    }
  }
  // Reported when the refill failed: the buffers before the bad one still
  // play, then the channel pauses without a second report.
  EXPECT_EQ(MixIsPaused(c), 0);
  for (int k = 0; k < 600 && MixIsPaused(c) == 0; ++k) playOne();
  EXPECT_EQ(Count(SYSMSG_SOUND_ERROR, c), 1);
  EXPECT_EQ(MixIsPaused(c), 1);
  EXPECT_TRUE(c->flags & MIXCH_FAILED);
  EXPECT_TRUE(c->flags & MIXCH_LISTED);
  // Stopping and restarting never wait for the failed buffer.
  uint32_t t0 = plat::TickCount();
  EXPECT_EQ(MixChannelPlay(c, 0), 1);
  EXPECT_FALSE(c->flags & MIXCH_FAILED);
  EXPECT_EQ(MixChannelStop(c), 1);
  EXPECT_LT(plat::TickCount() - t0, 5000u);
  EXPECT_EQ(Count(SYSMSG_SOUND_END, c), 1);
}

TEST_F(MixTest, NineSecondsLoadWholeOneByteMoreStreams) {
  std::vector<uint8_t> data(22050 * 9 + 2, 0x80);
  std::string path = dir_.File("nine.raw");
  qztest::WriteFile(path, data);
  MixChannel* a = File(path, 0, 22050 * 9, 22050, 8, 1);
  MixChannel* b = File(path, 0, 22050 * 9 + 1, 22050, 8, 1);
  EXPECT_EQ(a->flags & MIXCH_KIND_MASK, MIXCH_MEMORY);
  EXPECT_EQ(b->flags & MIXCH_KIND_MASK, MIXCH_STREAM);
  std::string longPath(256, 'a');
  MixChannel c;
  plat::MemHandle f = FormatBlock(1, 22050, 8, 1);
  EXPECT_EQ(MixChannelOpenFile(&c, f, kWaveFormatExSize, longPath.c_str(), 0, 10, 255), 0);
  EXPECT_EQ(MixGetLastError(), MIXERR_PARAM);
  plat::MemFree(f);
  // Whole frames only.
  std::vector<uint8_t> odd(10001, 1);
  MixChannel* d = Memory(odd, 44100, 16, 2);
  auto* body = static_cast<mixint::MixMemBody*>(plat::MemLock(d->body));
  EXPECT_EQ(body->size, 10000u);
  plat::MemUnlock(d->body);
  // Formats the mixer does not play.
  plat::MemHandle bad = FormatBlock(1, 32000, 16, 2);
  MixChannel e;
  EXPECT_EQ(MixChannelLoadPcm(&e, bad, kWaveFormatExSize, path.c_str(), 0, 100, 255), 0);
  EXPECT_EQ(MixGetLastError(), MIXERR_FORMAT);
  plat::MemFree(bad);
}

// A stated data size is checked against the file before a block is made
// for it: a damaged size fails as a read error instead of taking gigabytes.
TEST_F(MixTest, LoadsBeyondTheFileFailBeforeAllocating) {
  std::vector<uint8_t> data(4000, 0x80);
  std::string path = dir_.File("small.raw");
  qztest::WriteFile(path, data);
  plat::MemHandle f = FormatBlock(1, 22050, 8, 1);
  struct Case {
    uint32_t offset, size;
    int ok;
  } cases[] = {{0, 4000, 1}, {1000, 3000, 1}, {1000, 3001, 0}, {0, 0xFFFFFFF0u, 0}, {0xFFFFFF00u, 0x1000, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.offset << " " << k.size);
    size_t live = plat::MemLiveCount();
    MixChannel c;
    EXPECT_EQ(MixChannelLoadPcm(&c, f, kWaveFormatExSize, path.c_str(), k.offset, k.size, 255), k.ok);
    if (k.ok) {
      EXPECT_EQ(MixChannelClose(&c), 1);
    } else {
      EXPECT_EQ(MixGetLastError(), MIXERR_READ);
    }
    EXPECT_EQ(plat::MemLiveCount(), live);
  }
  plat::MemFree(f);
}

TEST_F(MixTest, EndReportsOnCloseAndTheNoDevicePath) {
  Open();
  std::vector<int16_t> src = Ramp(44100 * 2);
  MixChannel* c = Memory(Bytes16(src), 44100, 16, 2);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  MixClose();
  EXPECT_EQ(Count(SYSMSG_SOUND_END, c), 1);
  EXPECT_FALSE(hl::AudioSinkOpen());
  EXPECT_EQ(MixFileLock(), plat::WAIT_TIMEOUT);
  EXPECT_EQ(MixChannelPlay(c, 0), 0);
  EXPECT_EQ(MixGetLastError(), MIXERR_NOINIT);

  hl::AudioSinkSetDevices(0);
  WAVEFORMATEX f;
  WaveMakePcmFormat(&f, 44100, 16, 1);
  EXPECT_EQ(MixOpen(kWnd, MIX_DEFAULT_DEVICE, &f, kWaveFormatExSize), 0);
  EXPECT_EQ(MixGetLastError(), MIXERR_NODEVICE);
  hl::AudioSinkSetDevices(1);
  WaveMakePcmFormat(&f, 44100, 8, 1);
  EXPECT_EQ(MixOpen(kWnd, MIX_DEFAULT_DEVICE, &f, kWaveFormatExSize), 0);
  EXPECT_EQ(MixGetLastError(), MIXERR_FORMAT);
  size_t live = plat::MemLiveCount();
  hl::AudioSinkFailOpen(plat::AUDIO_ERR_ALLOCATED);
  WaveMakePcmFormat(&f, 44100, 16, 1);
  EXPECT_EQ(MixOpen(kWnd, MIX_DEFAULT_DEVICE, &f, kWaveFormatExSize), 0);
  uint32_t result = 0;
  EXPECT_EQ(MixGetLastError(&result), MIXERR_DEVICE);
  EXPECT_EQ(result, plat::AUDIO_ERR_ALLOCATED);
  EXPECT_STRNE(MixErrorText(MIXERR_DEVICE, result), "");
  // A back end that finds no output at open takes the silent path too.
  hl::AudioSinkFailOpen(plat::AUDIO_ERR_NODEVICE);
  EXPECT_EQ(MixOpen(kWnd, MIX_DEFAULT_DEVICE, &f, kWaveFormatExSize), 0);
  EXPECT_EQ(MixGetLastError(), MIXERR_NODEVICE);
  EXPECT_EQ(plat::MemLiveCount(), live);  // nothing left behind
  hl::AudioSinkFailOpen(plat::AUDIO_OK);
  Open();
  EXPECT_EQ(MixOpen(kWnd, MIX_DEFAULT_DEVICE, &f, kWaveFormatExSize), 0);
  EXPECT_EQ(MixGetLastError(), MIXERR_OPENED);
}

TEST_F(MixTest, PublicCallsFailRatherThanRaceTheOutputThread) {
  Open();
  std::vector<int16_t> src = Ramp(44100 * 2);
  MixChannel* c = Memory(Bytes16(src), 44100, 16, 2);
  ASSERT_EQ(MixChannelPrepare(c), 1);
  std::atomic<int> stage{0};
  std::thread holder([&] {
    plat::MutexWait(mixint::State().mixMutex, plat::WAIT_INFINITE);
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    plat::MutexRelease(mixint::State().mixMutex);
  });
  while (stage.load() != 1) std::this_thread::yield();
  EXPECT_EQ(MixListAdd(c), 0);
  EXPECT_EQ(MixGetLastError(), MIXERR_API);
  EXPECT_EQ(MixChannelPlay(c, 0), 0);
  EXPECT_EQ(MixGetLastError(), MIXERR_API);
  EXPECT_FALSE(c->flags & MIXCH_LISTED);
  stage = 2;
  holder.join();
  EXPECT_EQ(MixListAdd(c), 1);
  EXPECT_EQ(MixListAdd(c), 0);
  EXPECT_EQ(MixListRemove(c), 1);
  EXPECT_EQ(MixChannelUnprepare(c), 1);
}

// The device returns a buffer while the mixer closes: the close must not stop
// and free the output thread before the play has handed the buffer back to
// it.
TEST_F(MixTest, CloseWaitsForAPlayInFlight) {
  Open();
  std::atomic<bool> closed{false};
  std::atomic<bool> closedInFlight{false};
  std::thread closer;
  hl::AudioSinkSetPlayHook([&] {
    closer = std::thread([&] {
      MixClose();
      closed = true;
    });
    // A close that does not wait for the play ends well within this bound.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!closed.load() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    closedInFlight = closed.load();
  });
  EXPECT_TRUE(hl::AudioSinkPlay(nullptr, 0));
  hl::AudioSinkSetPlayHook(nullptr);
  closer.join();
  EXPECT_FALSE(closedInFlight.load());
  EXPECT_TRUE(closed.load());
  EXPECT_FALSE(hl::AudioSinkOpen());
}

// Whether the thread `tid` of this process is asleep (state S or D in
// /proc): the only place a restart sleeps is the mixer's lock.
bool ThreadAsleep(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  std::getline(f, stat);
  const size_t at = stat.rfind(") ");
  return at != std::string::npos && at + 2 < stat.size() && (stat[at + 2] == 'S' || stat[at + 2] == 'D');
}

// The output thread may end a playing channel while a restart waits for the
// lock: the restart must see that and play the channel afresh, never rewind
// a channel that was released under it.
TEST_F(MixTest, RestartWhileTheOutputThreadEndsTheChannel) {
  Open();
  std::vector<int16_t> src = Ramp(1764 * 2 * 20);
  MixChannel* c = Memory(Bytes16(src), 44100, 16, 2);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  ASSERT_TRUE(c->flags & MIXCH_PLAYPREP);
  std::atomic<int> stage{0};
  std::atomic<bool> restarting{false}, restartWaited{false};
  const pid_t restarter = gettid();
  std::thread output([&] {
    plat::MutexWait(mixint::State().mixMutex, plat::WAIT_INFINITE);
    stage = 1;
    // Once the restart sleeps on the lock, the channel ends as the output
    // thread ends it when its samples run out (the restart waits at most
    // kPublicWaitMs for the lock: no sleep here).
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(restarting.load() && ThreadAsleep(restarter)) && std::chrono::steady_clock::now() < bound)
      std::this_thread::yield();
    restartWaited = restarting.load() && ThreadAsleep(restarter);
    mixint::ChannelEnd(c, true);
    plat::MutexRelease(mixint::State().mixMutex);
  });
  while (stage.load() != 1) std::this_thread::yield();
  restarting = true;
  EXPECT_EQ(MixChannelPlay(c, 0), 1);
  output.join();
  EXPECT_TRUE(restartWaited.load()) << "the restart did not wait for the mixer's lock within 10 s";
  EXPECT_TRUE(c->flags & MIXCH_LISTED);
  EXPECT_TRUE(c->flags & MIXCH_PREPARED);
  EXPECT_FALSE(c->flags & MIXCH_PAUSE);
  PlayQueued();
  std::vector<int16_t> got = Play(1);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), src.begin()));
}

// The level meter reads a stream's cursor from another thread while the
// stream restarts: it must only ever see a cursor and a count that belong
// together.
TEST_F(MixTest, LevelWhileAStreamRestarts) {
  Open();
  std::vector<int16_t> src = Ramp(22050 * 2 * 10, 3, 5);
  std::string path = dir_.File("level.raw");
  qztest::WriteFile(path, Bytes16(src));
  MixChannel* c = File(path, 0, static_cast<uint32_t>(src.size() * 2), 22050, 16, 2);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  PlayQueued();
  for (int i = 0; i < 80; ++i) Play(1);  // into the second stream buffer
  std::atomic<bool> done{false};
  std::atomic<int> worst{0};
  std::thread meter([&] {
    while (!done.load()) {
      int level = MixGetLevel(c, 0);
      worst = std::max(worst.load(), level);
    }
  });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(MixChannelPlay(c, 0), 1);
  done = true;
  meter.join();
  EXPECT_LE(worst.load(), 256);
  // Back at the start: the peak of its first 100 frames.
  int peak = 0;
  for (size_t i = 0; i < 200; ++i) peak = std::max(peak, std::abs(static_cast<int>(src[i])));
  EXPECT_EQ(MixGetLevel(c, 0), peak >> 7);
}

// The level meter of another thread (the face animation's mouth) reads a
// channel's flags and body under the mixer's lock while the channel is
// stopped and closed: the stop and the close release the channel's
// preparation under that lock too (the ThreadSanitizer build sees it).
TEST_F(MixTest, LevelWhileTheChannelStopsAndCloses) {
  Open();
  std::vector<int16_t> src(1764 * 2 * 10, 1000);
  std::string path = dir_.File("stream.raw");
  qztest::WriteFile(path, Bytes16(src));
  MixChannel* memory = Memory(Bytes16(src), 44100, 16, 2);
  MixChannel* stream = File(path, 0, static_cast<uint32_t>(src.size() * 2), 44100, 16, 2);
  for (MixChannel* c : {memory, stream}) {
    std::atomic<bool> done{false};
    std::atomic<int> worst{0};
    std::thread meter([&] {
      while (!done.load()) {
        worst = std::max(worst.load(), MixGetLevel(c, 0));
        std::this_thread::sleep_for(std::chrono::microseconds(50));  // as a face pass reads it, now and then
      }
    });
    int played = 0;
    for (int i = 0; i < 30; ++i) {
      played += MixChannelPlay(c, 0);
      EXPECT_EQ(MixChannelStop(c), 1);
    }
    EXPECT_EQ(MixChannelClose(c), 1);
    done = true;
    meter.join();
    EXPECT_GT(played, 0);  // a play may give up on a busy lock now and then
    EXPECT_LE(worst.load(), 256);
    EXPECT_EQ(c->flags, 0u);
    EXPECT_EQ(c->bodyPtr, nullptr);
  }
}

uint32_t Mixes(const MixChannel* c) {
  MixChannelState st;
  EXPECT_EQ(MixChannelStateGet(c, &st), 1);
  return st.position / MIX_COUNTER_STEP;
}

// A stream that ends on the output thread while one of its refills waits
// behind another stream's refill (the engine holds the file lock for a load):
// the output thread goes on mixing, and the engine's plays and stops get the
// mixer lock in time while the refill is still held up.
TEST_F(MixTest, StreamEndingWhileARefillIsHeldUpBlocksNoCall) {
  size_t live = plat::MemLiveCount();
  Open();
  // 44100 Hz stereo: one stream buffer (3 s) is 75 output buffers. A holds
  // three of them and 5 output buffers more; B is long.
  const uint32_t second = 44100 * 4, tail = 5 * 7056;
  std::vector<int16_t> srcA = Ramp((9 * second + tail) / 2, 11, 3), srcB = Ramp(20 * second / 2, 7, 13);
  std::string pathA = dir_.File("a.raw"), pathB = dir_.File("b.raw");
  qztest::WriteFile(pathA, Bytes16(srcA));
  qztest::WriteFile(pathB, Bytes16(srcB));
  MixChannel* a = File(pathA, 0, 9 * second + tail, 44100, 16, 2);
  MixChannel* b = File(pathB, 0, 20 * second, 44100, 16, 2);
  std::vector<int16_t> srcC = Ramp(44100 * 2, 5, 17);
  MixChannel* c = Memory(Bytes16(srcC), 44100, 16, 2);
  ASSERT_EQ(MixChannelPlay(a, 0), 1);
  ASSERT_EQ(MixChannelPlay(b, 0), 1);  // at the head: mixed, and refilled, before A
  PlayQueued();
  // Both streams' second buffers are played and refilled (A's with nothing
  // left: its fourth buffer is its last).
  while (Mixes(a) < 160) ASSERT_TRUE(hl::AudioSinkPlay());
  for (MixChannel* s : {a, b})
    for (uint32_t i = 0; i < 3; ++i) ASSERT_FALSE(RefillPending(s, i, 5000));
  {
    MixFileGuard engineLoad;
    // A ends on its fourth buffer; the refill it posted before (of its third
    // buffer) waits behind B's, which waits for the file lock.
    for (int i = 0; i < 120 && Count(SYSMSG_SOUND_END, a) == 0; ++i) {
      if (!hl::AudioSinkPlay()) {
        ADD_FAILURE() << "the output thread is held up";
        break;
      }
    }
    EXPECT_EQ(Count(SYSMSG_SOUND_END, a), 1);
    EXPECT_FALSE(a->flags & (MIXCH_LISTED | MIXCH_PREPARED));
    EXPECT_TRUE(RefillPending(b, 2));  // still held up
    EXPECT_EQ(MixChannelPlay(c, 0), 1) << MixGetLastError();
    EXPECT_EQ(MixChannelStop(b), 1) << MixGetLastError();
    EXPECT_EQ(Count(SYSMSG_SOUND_END, b), 1);
    // The output goes on: C alone, after the mixed-ahead buffers and the one
    // with B's fade.
    PlayQueued();
    Play(1);
    std::vector<int16_t> got = Play(1);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), srcC.begin() + 1764 * 2));
  }
  MixClose();
  for (MixChannel* ch : {a, b, c}) EXPECT_EQ(MixChannelClose(ch), 1);
  EXPECT_EQ(plat::MemLiveCount(), live);  // the records held back are freed too
}

// A stream released while its refill is held up and opened again over
// another file: the late refill fills only the buffers it was given, the new
// sound plays whole, and the old buffers are freed once the refill is done.
TEST_F(MixTest, StreamReopenedWhileItsOldRefillIsHeldUp) {
  size_t live = plat::MemLiveCount();
  Open();
  const uint32_t size = 10 * 44100 * 4;
  std::vector<int16_t> oldSrc = Ramp(size / 2, 3, 5), newSrc = Ramp(size / 2, 20001, 7);
  std::string oldPath = dir_.File("old.raw"), newPath = dir_.File("new.raw");
  qztest::WriteFile(oldPath, Bytes16(oldSrc));
  qztest::WriteFile(newPath, Bytes16(newSrc));
  MixChannel* c = File(oldPath, 0, size, 44100, 16, 2);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  PlayQueued();
  while (Mixes(c) < 70) ASSERT_TRUE(hl::AudioSinkPlay());
  std::optional<MixFileGuard> engineLoad(std::in_place);
  // Buffer 0 played out: its refill is posted and waits for the file lock.
  for (int i = 0; i < 20 && !RefillPending(c, 0); ++i) ASSERT_TRUE(hl::AudioSinkPlay());
  ASSERT_TRUE(RefillPending(c, 0));
  ASSERT_EQ(MixSetPause(c, 1), 0);  // stopped without a fade
  size_t held = plat::MemLiveCount();
  EXPECT_EQ(MixChannelStop(c), 1);
  EXPECT_FALSE(c->flags & MIXCH_PREPARED);
  EXPECT_EQ(plat::MemLiveCount(), held);  // the refill's buffers stay while it runs
  ASSERT_EQ(MixChannelClose(c), 1);
  plat::MemHandle f = FormatBlock(1, 44100, 16, 2);
  ASSERT_EQ(MixChannelOpenFile(c, f, kWaveFormatExSize, newPath.c_str(), 0, size, 255), 1);
  plat::MemFree(f);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  held = plat::MemLiveCount();
  engineLoad.reset();
  // The old refill runs, then its record is freed (three buffers).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (plat::MemLiveCount() != held - 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(plat::MemLiveCount(), held - 3);
  PlayQueued();  // mixed before the restart
  // The stop reported an end already.
  const int ends = Count(SYSMSG_SOUND_END, c);
  std::vector<int16_t> got;
  for (int i = 0; i < 400 && Count(SYSMSG_SOUND_END, c) == ends; ++i) {
    std::vector<int16_t> b = Play(1);
    got.insert(got.end(), b.begin(), b.end());
  }
  std::vector<int16_t> rest = Play(MIX_BUFFER_COUNT);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(Count(SYSMSG_SOUND_END, c), ends + 1);
  got = NonZero(got);
  ASSERT_EQ(got.size(), newSrc.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], newSrc[i]) << i;
  MixClose();
  EXPECT_EQ(MixChannelClose(c), 1);
  EXPECT_EQ(plat::MemLiveCount(), live);
}

// A stream thread held up in a refill past the close's join: the close
// leaves it running and says so, and keeps the locks it waits on; the
// thread does its refill once the engine lets go of the file lock, frees
// the record it was given and ends.
TEST_F(MixTest, CloseKeepsWhatAThreadThatOutlivesItsJoinUses) {
  size_t live = plat::MemLiveCount();
  Open();
  const uint32_t size = 10 * 44100 * 4;
  std::string path = dir_.File("long.raw");
  qztest::WriteFile(path, Bytes16(Ramp(size / 2, 3, 5)));
  MixChannel* c = File(path, 0, size, 44100, 16, 2);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  PlayQueued();
  while (Mixes(c) < 70) ASSERT_TRUE(hl::AudioSinkPlay());
  // The engine's load holds the file lock: buffer 0's refill waits for it.
  plat::Mutex* file = mixint::State().fileMutex.load();
  ASSERT_EQ(plat::MutexWait(file, 1000), plat::WAIT_OBJECT_0);
  for (int i = 0; i < 20 && !RefillPending(c, 0); ++i) ASSERT_TRUE(hl::AudioSinkPlay());
  ASSERT_TRUE(RefillPending(c, 0));
  mixint::ThreadWaitLimit = 20;
  EXPECT_EQ(MixClose(), 1);  // the stream thread
  mixint::ThreadWaitLimit = mixint::kThreadWaitMs;
  MixInfo info{};
  ASSERT_EQ(MixGetInfo(&info, sizeof info), 1);
  EXPECT_EQ(info.open, 0);
  EXPECT_EQ(Count(SYSMSG_SOUND_END, c), 1);
  ASSERT_EQ(MixChannelClose(c), 1);
  // The lock the thread waits on is still there to let go of.
  plat::MutexRelease(file);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (plat::MemLiveCount() != live && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(plat::MemLiveCount(), live);
  // The mixer opens again beside it.
  Open();
  EXPECT_EQ(MixClose(), 0);
}

TEST_F(MixTest, SuspendAndResumeReplayTheBuffers) {
  Open();
  std::vector<int16_t> src = Ramp(44100 * 2 * 2);
  MixChannel* c = Memory(Bytes16(src), 44100, 16, 2);
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  PlayQueued();
  std::vector<int16_t> before = Play(2);  // frames 0..3527
  ASSERT_TRUE(hl::AudioSinkWaitQueued(MIX_BUFFER_COUNT));
  plat::ClockManual(true, 1000);
  EXPECT_EQ(MixSuspend(), 1);  // the sink stops returning buffers: gives up after 3 s
  EXPECT_GE(plat::TickCount() - 1000, 3000u);
  EXPECT_FALSE(hl::AudioSinkOpen());
  MixInfo info;
  ASSERT_EQ(MixGetInfo(&info, sizeof info), 1);
  EXPECT_EQ(info.suspended, 1);
  EXPECT_EQ(info.device, nullptr);
  EXPECT_EQ(MixResume(MIX_DEFAULT_DEVICE), 1);
  EXPECT_TRUE(hl::AudioSinkOpen());
  EXPECT_EQ(hl::AudioSinkQueued(), MIX_BUFFER_COUNT);
  std::vector<int16_t> after = Play(1);  // the buffer after the last mixed: frames 3528..
  ASSERT_EQ(after.size(), 1764u * 2);
  for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], src[2 * 1764 * 2 + i]) << i;
  ASSERT_EQ(MixGetInfo(&info, sizeof info), 1);
  EXPECT_EQ(info.suspended, 0);
  EXPECT_EQ(info.outRate, 44100u);
  EXPECT_EQ(info.bufferBytes, 7056u);
}

TEST_F(MixTest, TheDeviceVolumeSetWhileSuspendedIsAppliedAtTheResume) {
  Open();
  ASSERT_EQ(MixSetVolume(nullptr, 255), 255);
  plat::ClockManual(true, 1000);
  ASSERT_EQ(MixSuspend(), 1);
  EXPECT_EQ(MixSetVolume(nullptr, 68), 68);
  EXPECT_EQ(MixGetVolume(nullptr), 68);
  ASSERT_EQ(MixResume(MIX_DEFAULT_DEVICE), 1);
  EXPECT_EQ(MixGetVolume(nullptr), 68);
  MixInfo info;
  ASSERT_EQ(MixGetInfo(&info, sizeof info), 1);
  uint32_t word = 0;
  ASSERT_EQ(plat::AudioGetVolume(info.device, &word), plat::AUDIO_OK);
  EXPECT_EQ(word, 0x44444444u);
  EXPECT_EQ(MixSetVolume(nullptr, 255), 255);
}

}  // namespace

namespace {

// Compressed sounds are converted to 16-bit PCM; sox decodes the same file
// as a second opinion.
TEST_F(MixTest, ConvertedSoundsPlayAsSoxDecodesThem) {
  struct Case {
    const char* name;
    const char* make;
    double seconds;
    uint32_t kind;
  } cases[] = {
      {"mu.wav", "-r 22050 -c 1 -e mu-law -b 8", 2, MIXCH_MEMORY},
      {"mulong.wav", "-r 22050 -c 1 -e mu-law -b 8", 10.5, MIXCH_STREAM},
  };
  Open();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string wav = dir_.File(k.name), raw = wav + ".raw";
    ASSERT_EQ(qztest::Run("sox -n " + std::string(k.make) + " " + wav + " synth " + std::to_string(k.seconds) +
                          " sine 440 vol 0.5 2>/dev/null"),
              0);
    ASSERT_EQ(qztest::Run("sox " + wav + " -e signed -b 16 -t raw " + raw), 0);
    std::vector<uint8_t> rb = qztest::ReadFile(raw);
    std::vector<int16_t> ref(rb.size() / 2);
    std::memcpy(ref.data(), rb.data(), ref.size() * 2);

    plat::MemHandle fmt = 0;
    uint32_t fmtSize = 0, off = 0, size = 0;
    ASSERT_EQ(WaveParseRiff(wav.c_str(), nullptr, 0, &fmt, &fmtSize, &off, &size), 1);
    channels_.emplace_back();
    MixChannel* c = &channels_.back();
    ASSERT_EQ(MixChannelOpenFile(c, fmt, fmtSize, wav.c_str(), off, size, 255), 1);
    plat::MemFree(fmt);
    EXPECT_EQ(c->flags & MIXCH_KIND_MASK, k.kind);
    EXPECT_EQ(c->bits, 16);
    ASSERT_EQ(MixChannelPlay(c, 0), 1);
    PlayQueued();
    std::vector<int16_t> got;
    for (int i = 0; i < 400 && Count(SYSMSG_SOUND_END, c) == 0; ++i) {
      std::vector<int16_t> b = Play(1);
      got.insert(got.end(), b.begin(), b.end());
    }
    std::vector<int16_t> tail = Play(MIX_BUFFER_COUNT);
    got.insert(got.end(), tail.begin(), tail.end());
    std::vector<int16_t> want = NonZero(Expand(ref, 1, 22050, 65535));
    got = NonZero(got);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
  }
}

TEST_F(MixTest, OpenWaveConvertsInPlaceAndOwnsTheBlocks) {
  std::string wav = dir_.File("w.wav");
  ASSERT_EQ(qztest::Run("sox -n -r 44100 -c 2 -e mu-law -b 8 " + wav + " synth 0.5 sine 300 2>/dev/null"), 0);
  WaveData w;
  ASSERT_EQ(WaveLoadMmio(&w, wav.c_str()), 1);
  channels_.emplace_back();
  MixChannel* c = &channels_.back();
  ASSERT_EQ(MixChannelOpenWave(c, &w, 300), 1);
  WAVEFORMATEX f;
  plat::WaveFormatRead(plat::MemLock(w.format), w.formatSize, f);
  plat::MemUnlock(w.format);
  EXPECT_EQ(f.wFormatTag, plat::WAVE_FORMAT_PCM);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(w.dataSize, 22050u * 4);
  EXPECT_EQ(c->volume, 255);
  EXPECT_EQ(c->format, w.format);
  Open();
  ASSERT_EQ(MixChannelPlay(c, 0), 1);
  PlayQueued();
  EXPECT_GT(MixGetLevel(c, 0), 0);
  size_t live = plat::MemLiveCount();
  ASSERT_EQ(MixChannelClose(c), 1);
  EXPECT_EQ(plat::MemLiveCount(), live - 3);  // body, samples, format
  EXPECT_EQ(c->flags, 0u);
}

}  // namespace

namespace {

// The suspension waits for the device to play out what it holds (a movie's
// open, on the main thread): meanwhile it serves a send of another thread,
// as every wait of the main thread does.
TEST_F(MixTest, TheSuspensionServesASendWhileTheDevicePlaysOut) {
  plat::MainThreadSet();
  Open();
  std::atomic<bool> answered{false}, suspended{false};
  std::thread other([&] {
    answered = plat::SendMainMessage(plat::WM_USER + 5, 0, 0, nullptr);
    // Answered: the device plays on until the suspension has taken it.
    while (!suspended.load() && hl::AudioSinkPlay(nullptr, 100)) {
    }
  });
  EXPECT_EQ(MixSuspend(), 1);
  suspended = true;
  const bool inTime = answered.load();
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !answered.load() && std::chrono::steady_clock::now() < until;)
    plat::MainPump();
  other.join();
  EXPECT_TRUE(inTime) << "the send waited for the suspension's end";
  EXPECT_EQ(MixResume(MIX_DEFAULT_DEVICE), 1);
}

}  // namespace
