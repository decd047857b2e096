// The wave output's buffer queue on the headless sink.
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/audio_headless.h"
#include "platform/thread.h"

namespace {

using namespace plat;
namespace hl = plat::headless;

// Checks the wave output from open to close: each test opens a device for its own thread, then
// reads the messages sent back to it. The sink's state and the thread's message queue outlive a
// test, so both are put back to a known start before each one. Playing is driven by hand through
// the sink, which makes the order of returned buffers exact.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(AUDIO_OK);
    hl::AudioSinkTakePlayed();
    ThreadMsg m;
    // A message left by an earlier test would otherwise be taken for the first one of this test.
    while (ThreadPeekMessage(m, true)) {
    }
  }
  void TearDown() override {
    // Covers a test that a failed ASSERT left early. A test that closes the device itself must set
    // dev_ to null.
    if (dev_) {
      AudioSetVolume(dev_, 0xFFFFFFFF);
      AudioClose(dev_);
    }
    hl::AudioSinkSetDevices(1);
  }
  // The wait is bounded, so a missing message fails the test instead of hanging it.
  bool NextMsg(ThreadMsg& m) { return ThreadWaitMessage(m, 2000); }
  AudioDevice* dev_ = nullptr;
};

TEST_F(AudioTest, NoDeviceFailsEveryOpen) {
  hl::AudioSinkSetDevices(0);
  EXPECT_EQ(AudioDeviceCount(), 0u);
  EXPECT_EQ(AudioOpen(&dev_, AUDIO_DEFAULT_DEVICE, AudioFormat{}, ThreadCurrent()), AUDIO_ERR_NODEVICE);
  EXPECT_EQ(dev_, nullptr);
  hl::AudioSinkSetDevices(1);
  // With one device, index 0 is valid and 1 is just past the end.
  EXPECT_EQ(AudioOpen(&dev_, 1, AudioFormat{}, ThreadCurrent()), AUDIO_ERR_BADDEVICE);
  EXPECT_EQ(AudioOpen(&dev_, 0, AudioFormat{44100, 3, 16}, ThreadCurrent()), AUDIO_ERR_BADFORMAT);
  char text[64];
  EXPECT_TRUE(AudioErrorText(AUDIO_ERR_NODEVICE, text, sizeof text));
  EXPECT_FALSE(AudioErrorText(999, text, sizeof text));
}

TEST_F(AudioTest, BuffersAreReturnedInOrderAndPauseHoldsThem) {
  ASSERT_EQ(AudioOpen(&dev_, AUDIO_DEFAULT_DEVICE, AudioFormat{}, ThreadCurrent()), AUDIO_OK);
  ThreadMsg m;
  ASSERT_TRUE(NextMsg(m));
  EXPECT_EQ(m.msg, AUDIO_MSG_OPEN);
  EXPECT_EQ(static_cast<uint32_t>(m.wParam), AudioDeviceSerial(dev_));
  AudioCaps caps;
  EXPECT_EQ(AudioGetCaps(dev_, &caps), AUDIO_OK);
  EXPECT_GT(std::strlen(caps.name), 0u);
  EXPECT_TRUE(caps.volume);

  // Eight 16-bit samples make the 16 bytes named in each header.
  std::vector<int16_t> a(8, 1000), b(8, -2000);
  AudioHeader ha{reinterpret_cast<uint8_t*>(a.data()), 16, 0, 0}, hb{reinterpret_cast<uint8_t*>(b.data()), 16, 1, 0};
  EXPECT_EQ(AudioWrite(dev_, &ha), AUDIO_ERR_UNPREPARED);
  ASSERT_EQ(AudioPrepare(dev_, &ha), AUDIO_OK);
  ASSERT_EQ(AudioPrepare(dev_, &hb), AUDIO_OK);
  ASSERT_EQ(AudioWrite(dev_, &ha), AUDIO_OK);
  ASSERT_EQ(AudioWrite(dev_, &hb), AUDIO_OK);
  // Until it has been played or reset, a queued header can be neither queued again nor unprepared.
  EXPECT_EQ(AudioWrite(dev_, &ha), AUDIO_ERR_STILLPLAYING);
  EXPECT_EQ(AudioUnprepare(dev_, &ha), AUDIO_ERR_STILLPLAYING);
  EXPECT_EQ(hl::AudioSinkQueued(), 2u);

  ASSERT_EQ(AudioPause(dev_), AUDIO_OK);
  EXPECT_FALSE(hl::AudioSinkPlay(nullptr, 0));
  ASSERT_EQ(AudioRestart(dev_), AUDIO_OK);
  // Both 16-bit halves are 0x8000, about half volume: a sample of 1000 comes out as 1000 * 32768 /
  // 65535 = 500.
  ASSERT_EQ(AudioSetVolume(dev_, 0x80008000), AUDIO_OK);
  std::vector<uint8_t> out;
  ASSERT_TRUE(hl::AudioSinkPlay(&out, 0));
  ASSERT_TRUE(NextMsg(m));
  EXPECT_EQ(m.msg, AUDIO_MSG_DONE);
  EXPECT_EQ(m.lParam, reinterpret_cast<intptr_t>(&ha));
  EXPECT_TRUE(ha.flags & AUDIO_HDR_DONE);
  int16_t first;
  std::memcpy(&first, out.data(), 2);
  EXPECT_EQ(first, 1000 * 0x8000 / 65535);  // the software gain

  // Reset hands back everything still queued.
  ASSERT_EQ(AudioSetVolume(dev_, 0xFFFFFFFF), AUDIO_OK);
  ASSERT_EQ(AudioReset(dev_), AUDIO_OK);
  ASSERT_TRUE(NextMsg(m));
  EXPECT_EQ(m.lParam, reinterpret_cast<intptr_t>(&hb));
  EXPECT_EQ(hl::AudioSinkQueued(), 0u);
  EXPECT_EQ(AudioUnprepare(dev_, &hb), AUDIO_OK);
  // Read before the close, since dev_ cannot be asked afterwards.
  uint32_t serial = AudioDeviceSerial(dev_);
  ASSERT_EQ(AudioClose(dev_), AUDIO_OK);
  dev_ = nullptr;
  ASSERT_TRUE(NextMsg(m));
  EXPECT_EQ(m.msg, AUDIO_MSG_CLOSE);
  // A new open is told apart from the old one.
  ASSERT_EQ(AudioOpen(&dev_, 0, AudioFormat{}, ThreadCurrent()), AUDIO_OK);
  EXPECT_NE(AudioDeviceSerial(dev_), serial);
  ASSERT_TRUE(NextMsg(m));
}

}  // namespace
