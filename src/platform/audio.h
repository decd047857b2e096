// Wave output: a device that plays a queue of buffers the caller writes.
//
// The model is the classic buffer queue. The caller opens a device with a
// thread to notify, prepares buffer headers, writes them; the device plays
// them in order and, when one is done, posts AUDIO_MSG_DONE (wParam the
// device's serial number, lParam the header) to that thread. The caller refills and writes
// the header again from there. A device is opened paused or running as the
// caller leaves it; AudioPause holds the queue (nothing is consumed, nothing
// is returned), AudioRestart goes on, AudioReset returns every queued header
// at once as done (posting AUDIO_MSG_DONE for each) and leaves the device
// paused as it was. An underrun plays silence and loses nothing.
//
// The device volume is a software gain applied to the output (there is no
// hardware volume that outlives the program). It is kept for the process:
// every device plays with the current value; it starts at full volume.
//
// Results are AUDIO_OK (0) or an AUDIO_ERR_* value; AudioErrorText gives the
// text. Any thread may call every function; calls on one device are
// serialised inside. The back end (desktop: SDL2; headless: a sink a test
// drives) comes with the installed back end (platform/backend.h). Before one, and
// whenever the back end finds no output, AudioDeviceCount answers 0 and every
// open fails with AUDIO_ERR_NODEVICE.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

struct Thread;
struct AudioDevice;

// Thread messages posted to the notify thread.
// wParam is the device's serial number (AudioDeviceSerial), unique for every
// open of the process, so a message of a device closed in the meantime is
// told from one of the device now open.
constexpr uint32_t AUDIO_MSG_OPEN = 0x3BB;   // wParam serial
constexpr uint32_t AUDIO_MSG_CLOSE = 0x3BC;  // wParam serial
constexpr uint32_t AUDIO_MSG_DONE = 0x3BD;   // wParam serial, lParam AudioHeader*

constexpr uint32_t AUDIO_DEFAULT_DEVICE = 0xFFFFFFFF;

constexpr uint32_t AUDIO_OK = 0;
constexpr uint32_t AUDIO_ERR_ERROR = 1;        // unspecified failure of the back end
constexpr uint32_t AUDIO_ERR_BADDEVICE = 2;    // no such device id
constexpr uint32_t AUDIO_ERR_ALLOCATED = 4;    // the device is busy
constexpr uint32_t AUDIO_ERR_INVALHANDLE = 5;  // null or closed device
constexpr uint32_t AUDIO_ERR_NODEVICE = 6;     // no output device at all
constexpr uint32_t AUDIO_ERR_NOMEM = 7;
constexpr uint32_t AUDIO_ERR_INVALPARAM = 11;
constexpr uint32_t AUDIO_ERR_BADFORMAT = 32;  // not 8/16-bit PCM, 1-2 channels
constexpr uint32_t AUDIO_ERR_STILLPLAYING = 33;
constexpr uint32_t AUDIO_ERR_UNPREPARED = 34;

// The header flags the device keeps.
constexpr uint32_t AUDIO_HDR_DONE = 0x1;
constexpr uint32_t AUDIO_HDR_PREPARED = 0x2;
constexpr uint32_t AUDIO_HDR_INQUEUE = 0x10;

struct AudioFormat {
  uint32_t rate = 44100;
  uint16_t channels = 2;
  uint16_t bits = 16;
};

// One buffer of the queue. The caller owns the header and its data; they must
// stay valid from AudioWrite until the device returns the header (or until
// AudioReset/AudioClose).
struct AudioHeader {
  uint8_t* data = nullptr;
  uint32_t length = 0;  // bytes, whole frames
  intptr_t user = 0;    // free for the caller
  uint32_t flags = 0;   // AUDIO_HDR_*, kept by the device
};

struct AudioCaps {
  char name[32] = {};  // UTF-8, at most 31 bytes and a NUL
  bool volume = true;  // the software gain is always there
};

// Output devices (0 = none). Ids 0..count-1, or AUDIO_DEFAULT_DEVICE.
uint32_t AudioDeviceCount();
// Opens a device; `notify` receives AUDIO_MSG_OPEN now and the other messages
// later. The device starts running (call AudioPause at once to fill it first).
uint32_t AudioOpen(AudioDevice** out, uint32_t deviceId, const AudioFormat& format, Thread* notify);
// Stops, returns nothing more and frees the device. Headers still queued are
// forgotten (not posted); AUDIO_MSG_CLOSE is posted.
uint32_t AudioClose(AudioDevice* d);
uint32_t AudioPrepare(AudioDevice* d, AudioHeader* h);
// AUDIO_ERR_STILLPLAYING while the header is queued.
uint32_t AudioUnprepare(AudioDevice* d, AudioHeader* h);
// Appends a prepared header to the queue (clears its DONE flag).
uint32_t AudioWrite(AudioDevice* d, AudioHeader* h);
uint32_t AudioPause(AudioDevice* d);
uint32_t AudioRestart(AudioDevice* d);
uint32_t AudioReset(AudioDevice* d);
uint32_t AudioGetCaps(AudioDevice* d, AudioCaps* caps);
// The serial number the device's messages carry; 0 for null.
uint32_t AudioDeviceSerial(AudioDevice* d);
// The gain as the classic volume word: low 16 bits left, high 16 bits right,
// 0xFFFF full. Kept for the process, shared by every device.
uint32_t AudioGetVolume(AudioDevice* d, uint32_t* volume);
uint32_t AudioSetVolume(AudioDevice* d, uint32_t volume);
// The text of a result, cut to fit `size` bytes with its NUL; false for a
// value without text.
bool AudioErrorText(uint32_t result, char* out, uint32_t size);

// Applies the gain of a volume word to interleaved 16-bit samples in place
// (back ends call it on what they hand to the speaker).
void AudioApplyGain(int16_t* samples, uint32_t count, uint16_t channels, uint32_t volume);

}  // namespace plat
