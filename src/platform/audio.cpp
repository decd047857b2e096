/*
 * Checks the arguments of each wave output call and hands the real work to the installed back
 * end's table of audio functions. Without such a table the count is 0, opening gives
 * AUDIO_ERR_NODEVICE and calls on a device give AUDIO_ERR_INVALHANDLE. A header has to pass
 * AudioPrepare before AudioWrite takes it, and the back end's queue decides whether it may be
 * written again or unprepared. The volume word and the serial counter are atomics shared by the
 * whole process, which back ends read through the two functions in the backend namespace.
 */
#include "platform/audio.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/backend.h"

namespace plat {
namespace {

// Both channels sit in one atomic word, so a reader can't get the left gain of one store with the
// right gain of another.
std::atomic<uint32_t> g_volume{0xFFFFFFFF};
std::atomic<uint32_t> g_serial{0};

// Callers that go on to use the table keep the pointer they tested, because an install on another
// thread can change what a second call returns.
const backend::AudioOps* Ops() { return BackendGet().audio; }

}  // namespace

namespace backend {
uint32_t AudioMasterVolume() { return g_volume.load(); }
uint32_t AudioNextSerial() {
  uint32_t s = ++g_serial;
  // After 0xFFFFFFFF the counter wraps to 0, which AudioDeviceSerial answers for a null device, so
  // a second step gives 1.
  return s ? s : ++g_serial;
}
}  // namespace backend

uint32_t AudioDeviceCount() {
  const backend::AudioOps* o = Ops();
  return o ? o->deviceCount() : 0;
}

uint32_t AudioOpen(AudioDevice** out, uint32_t deviceId, const AudioFormat& format, Thread* notify) {
  if (!out) return AUDIO_ERR_INVALPARAM;
  *out = nullptr;
  const backend::AudioOps* o = Ops();
  if (!o) return AUDIO_ERR_NODEVICE;
  uint32_t n = o->deviceCount();
  if (n == 0) return AUDIO_ERR_NODEVICE;
  // The default id is 0xFFFFFFFF and would fail the range test, so it is let through first. With
  // two devices, ids 0 and 1 pass and 2 is refused.
  if (deviceId != AUDIO_DEFAULT_DEVICE && deviceId >= n) return AUDIO_ERR_BADDEVICE;
  if ((format.bits != 8 && format.bits != 16) || format.channels < 1 || format.channels > 2 || format.rate < 8000 ||
      format.rate > 192000)
    return AUDIO_ERR_BADFORMAT;
  return o->open(out, deviceId, format, notify);
}

uint32_t AudioClose(AudioDevice* d) {
  const backend::AudioOps* o = Ops();
  if (!d || !o) return AUDIO_ERR_INVALHANDLE;
  return o->close(d);
}

uint32_t AudioPrepare(AudioDevice* d, AudioHeader* h) {
  if (!d || !Ops()) return AUDIO_ERR_INVALHANDLE;
  if (!h || !h->data) return AUDIO_ERR_INVALPARAM;
  h->flags |= AUDIO_HDR_PREPARED;
  return AUDIO_OK;
}

uint32_t AudioUnprepare(AudioDevice* d, AudioHeader* h) {
  const backend::AudioOps* o = Ops();
  if (!d || !o) return AUDIO_ERR_INVALHANDLE;
  if (!h) return AUDIO_ERR_INVALPARAM;
  // The flag is cleared only once the header is out of the queue; a refused call leaves it
  // prepared.
  if (o->queued(d, h)) return AUDIO_ERR_STILLPLAYING;
  h->flags &= ~AUDIO_HDR_PREPARED;
  return AUDIO_OK;
}

uint32_t AudioWrite(AudioDevice* d, AudioHeader* h) {
  const backend::AudioOps* o = Ops();
  if (!d || !o) return AUDIO_ERR_INVALHANDLE;
  if (!h || !h->data) return AUDIO_ERR_INVALPARAM;
  if (!(h->flags & AUDIO_HDR_PREPARED)) return AUDIO_ERR_UNPREPARED;
  if (o->queued(d, h)) return AUDIO_ERR_STILLPLAYING;
  return o->write(d, h);
}

uint32_t AudioPause(AudioDevice* d) {
  const backend::AudioOps* o = Ops();
  return d && o ? o->pause(d) : AUDIO_ERR_INVALHANDLE;
}

uint32_t AudioRestart(AudioDevice* d) {
  const backend::AudioOps* o = Ops();
  return d && o ? o->restart(d) : AUDIO_ERR_INVALHANDLE;
}

uint32_t AudioReset(AudioDevice* d) {
  const backend::AudioOps* o = Ops();
  return d && o ? o->reset(d) : AUDIO_ERR_INVALHANDLE;
}

uint32_t AudioGetCaps(AudioDevice* d, AudioCaps* caps) {
  const backend::AudioOps* o = Ops();
  if (!d || !o) return AUDIO_ERR_INVALHANDLE;
  if (!caps) return AUDIO_ERR_INVALPARAM;
  *caps = AudioCaps{};
  o->name(d, caps->name);
  // Ends the name even if the back end filled all 32 bytes.
  caps->name[31] = 0;
  caps->volume = true;
  return AUDIO_OK;
}

uint32_t AudioDeviceSerial(AudioDevice* d) {
  const backend::AudioOps* o = Ops();
  return d && o ? o->serial(d) : 0;
}

uint32_t AudioGetVolume(AudioDevice* d, uint32_t* volume) {
  if (!d || !Ops()) return AUDIO_ERR_INVALHANDLE;
  if (!volume) return AUDIO_ERR_INVALPARAM;
  *volume = g_volume.load();
  return AUDIO_OK;
}

uint32_t AudioSetVolume(AudioDevice* d, uint32_t volume) {
  if (!d || !Ops()) return AUDIO_ERR_INVALHANDLE;
  g_volume.store(volume);
  return AUDIO_OK;
}

bool AudioErrorText(uint32_t result, char* out, uint32_t size) {
  const char* t = nullptr;
  switch (result) {
    case AUDIO_OK:
      t = "The operation completed successfully.";
      break;
    case AUDIO_ERR_ERROR:
      t = "An unspecified error occurred in the sound output.";
      break;
    case AUDIO_ERR_BADDEVICE:
      t = "The sound output device id is out of range.";
      break;
    case AUDIO_ERR_ALLOCATED:
      t = "The sound output device is already in use.";
      break;
    case AUDIO_ERR_INVALHANDLE:
      t = "The sound output device handle is invalid.";
      break;
    case AUDIO_ERR_NODEVICE:
      t = "No sound output device is installed.";
      break;
    case AUDIO_ERR_NOMEM:
      t = "Out of memory for the sound output.";
      break;
    case AUDIO_ERR_INVALPARAM:
      t = "An invalid parameter was passed to the sound output.";
      break;
    case AUDIO_ERR_BADFORMAT:
      t = "The sound output device does not support this format.";
      break;
    case AUDIO_ERR_STILLPLAYING:
      t = "The buffer is still playing.";
      break;
    case AUDIO_ERR_UNPREPARED:
      t = "The buffer is not prepared.";
      break;
    default:
      break;
  }
  if (!t || !out || size == 0) return false;
  // One byte is kept for the NUL: size 11 turns "The buffer is still playing." into "The buffer".
  size_t n = std::min<size_t>(std::strlen(t), size - 1);
  std::memcpy(out, t, n);
  out[n] = 0;
  return true;
}

void AudioApplyGain(int16_t* samples, uint32_t count, uint16_t channels, uint32_t volume) {
  uint32_t left = volume & 0xFFFF;
  uint32_t right = volume >> 16;
  // Mono follows the low half alone, so 0x0000FFFF leaves mono samples untouched.
  if (channels == 1) right = left;
  if (left == 0xFFFF && right == 0xFFFF) return;
  for (uint32_t i = 0; i < count; ++i) {
    // Samples are counted singly, not in frames, so a stereo run must begin with a left sample.
    uint32_t g = (channels == 2 && (i & 1)) ? right : left;
    // The largest product, 32768 x 65535 = 2147450880, still fits in 32 signed bits. Gain 0x8000
    // turns 1000 into 500 and -1000 into -500, as the division rounds towards zero.
    samples[i] = static_cast<int16_t>((static_cast<int32_t>(samples[i]) * static_cast<int32_t>(g)) / 65535);
  }
}

}  // namespace plat
