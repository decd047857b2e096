// The software mixer: any number of channels mixed into one 16-bit stereo
// output by the mixer's own output thread, long sounds streamed from their
// files by its stream thread.
//
// Threads and locks: the output thread mixes the next 40 ms buffer each time
// the device returns one, holding MixMutex. Every public call that reads or
// changes mixer or channel state takes MixMutex (while the mixer is open) for
// at most 160 ms; when it cannot, it fails with MIXERR_API and changes
// nothing, so no caller ever races the output thread. FileIoMutex serialises
// the file reads of the stream thread, the channel opens and the engine's own
// loads (MixFileLock / MixFileUnlock).
//
// Reports to the notify window (posted with plat::PostMainMessage):
// SYSMSG_SOUND_END (0, channel) when a channel without loop ends, is stopped
// or is dropped by MixClose; SYSMSG_SOUND_ERROR (MixError, channel) when a
// stream cannot be refilled: the channel is then paused and flagged failed
// and stays in the play list until its owner stops it.
//
// Results: 1 (or a value) on success, 0 or -1 on failure with MixError set;
// every public call clears MixError at entry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/memory.h"
#include "platform/window.h"
#include "snd/wave.h"

namespace plat {
struct AudioDevice;
struct Thread;
}  // namespace plat

namespace snd {

constexpr uint32_t SYSMSG_SOUND_END = 0x704;
constexpr uint32_t SYSMSG_SOUND_ERROR = 0x705;
constexpr uint32_t MIXM_REFILL = 0x706;  // to the stream thread: (buffer index, the channel's refill record)

constexpr uint32_t MIX_DEFAULT_DEVICE = 0xFFFFFFFF;  // the default output device
constexpr uint32_t MIX_COUNTER_STEP = 1764;          // 40 ms in 1/44100 s
constexpr uint32_t MIX_BUFFER_COUNT = 6;
constexpr uint32_t MIX_BUFFER_MS = 40;

// MixChannelFlags.
constexpr uint32_t MIXCH_KIND_MASK = 0xFF;
constexpr uint32_t MIXCH_MEMORY = 1;
constexpr uint32_t MIXCH_STREAM = 2;
constexpr uint32_t MIXCH_PCM = 0x100;  // stream read as PCM from the file
constexpr uint32_t MIXCH_ACM = 0x200;  // stream converted on the fly
constexpr uint32_t MIXCH_PAUSE = 0x400000;
constexpr uint32_t MIXCH_LOOP = 0x800000;
constexpr uint32_t MIXCH_FAILED = 0x10000000;
constexpr uint32_t MIXCH_PLAYPREP = 0x20000000;  // prepared by play, released at its end
constexpr uint32_t MIXCH_PREPARED = 0x40000000;
constexpr uint32_t MIXCH_LISTED = 0x80000000;  // in the play list

// MixError codes.
constexpr int32_t MIXERR_NONE = 0;
constexpr int32_t MIXERR_DEVICE = 1;  // a device call failed (result kept)
constexpr int32_t MIXERR_UNSUPPORTED = 2;
constexpr int32_t MIXERR_PARAM = 3;
constexpr int32_t MIXERR_NOINIT = 4;
constexpr int32_t MIXERR_API = 5;  // a mutex, thread or lock wait failed
constexpr int32_t MIXERR_NOMEMORY = 6;
constexpr int32_t MIXERR_MEMLOCK = 7;
constexpr int32_t MIXERR_FORMAT = 8;
constexpr int32_t MIXERR_READ = 9;
constexpr int32_t MIXERR_OPENED = 10;  // already open
constexpr int32_t MIXERR_PROGRAM = 11;
constexpr int32_t MIXERR_NODEVICE = 12;
constexpr int32_t MIXERR_NOACM = 13;  // no converter for the format
constexpr int32_t MIXERR_ACM = 14;    // another conversion error
constexpr int32_t MIXERR_WAVE = 15;   // the wave module failed

// One channel. The caller owns the record (and must keep it in place while
// the mixer knows it); the mixer owns what its handles point to.
struct MixChannel {
  uint32_t flags = 0;          // MIXCH_*
  uint32_t owner = 0;          // free for the caller
  MixChannel* next = nullptr;  // play-list links
  MixChannel* prev = nullptr;
  uint32_t rate = 0;                // 22050 or 44100, of the channel's PCM
  uint16_t bits = 0;                // 8 or 16
  uint16_t blockAlign = 0;          // bytes per frame of the channel's PCM
  uint16_t channels = 0;            // 1 or 2
  uint16_t volume = 0;              // 0-255
  uint32_t factor = 0;              // MixVolumeTable[volume]
  uint32_t position = 0;            // 1/44100 s played since the start or the last loop restart
  uint32_t total = 0;               // 1/44100 s played since play
  uint32_t loopStart = 0xFFFFFFFF;  // bytes from the data start; -1 = no loop
  uint32_t formatSize = 0;          // the stored (source) format
  plat::MemHandle format = 0;
  plat::MemHandle body = 0;  // MixMemBody or MixStreamBody
  void* bodyPtr = nullptr;   // the locked body while prepared
};

// What MixGetInfo reports.
struct MixInfo {
  plat::AudioDevice* device;
  plat::Hwnd notifyWindow;
  plat::Thread* outputThread;
  plat::Thread* streamThread;
  uint32_t playing;  // channels in the play list
  int32_t open;
  int32_t suspended;
  int32_t closing;
  uint32_t bufferMs;    // 40
  char deviceName[32];  // UTF-8
  int32_t volumeSupported;
  uint32_t bufferBytes;
  uint32_t outChannels;
  uint32_t outRate;
  uint32_t outBits;
};

extern const uint16_t MixVolumeTable[256];
// Constant, built by the compiler.
extern const int16_t (&Mix8to16Table)[256];

// --- Device ---
// Opens the mixer on a device: the format must be PCM, 16 bits, stereo, 22050
// or 44100 Hz. Errors: 10 open, 12 no device, 8 format, 5 mutex or thread,
// 1 device, 6 memory, 7 lock.
int MixOpen(plat::Hwnd notifyWindow, uint32_t deviceId, const WAVEFORMATEX* format, uint32_t formatSize);
// What MixClose answers, unlike the module's other calls (1 for success): the
// number of the mixer's threads left running, MIX_ALL_ENDED when none is.
using MixThreadsLeft = int32_t;
constexpr MixThreadsLeft MIX_ALL_ENDED = 0;
// The longest wait of MixClose for each of the mixer's threads.
constexpr uint32_t MIX_THREAD_WAIT = 20000;
// Drops every channel (posting SYSMSG_SOUND_END for each) and releases the
// device, the threads and the mutexes. Each thread is waited for up to
// MIX_THREAD_WAIT ms: the result is the number of the mixer's threads left
// running (MIX_ALL_ENDED normally, or when the mixer was not open). A thread
// left running is never killed; the mutexes it may wait on are then kept to
// the end of the process, and the caller must not free what the threads may
// reach either.
MixThreadsLeft MixClose();
// Gives the device up, keeping all channels; waits (polling the clock) until
// buffer 0 has been mixed twice or 3000 ms passed. 1, 0 when not open.
int MixSuspend();
// Takes the device back with the device volume the mixer kept and replays
// the six buffers as they were, starting after the last one mixed. 1 when back or not suspended; 0 when not open or
// with MixError 1 or 7.
int MixResume(uint32_t deviceId);
plat::Hwnd MixSetNotifyWindow(plat::Hwnd wnd);
// Fills the record when size is at least sizeof(MixInfo); 1 or 0.
int MixGetInfo(MixInfo* info, size_t size);
// Waits up to 20000 ms for FileIoMutex: the wait result, or WAIT_TIMEOUT
// (258) when the mixer is not open. Unlock releases unless given 258.
uint32_t MixFileLock();
void MixFileUnlock(uint32_t result);
// Holds FileIoMutex for a scope (a no-op while the mixer is closed), so a read
// of the engine never races the mixer's stream thread.
class MixFileGuard {
 public:
  MixFileGuard() : result_(MixFileLock()) {}
  ~MixFileGuard() { MixFileUnlock(result_); }
  MixFileGuard(const MixFileGuard&) = delete;
  MixFileGuard& operator=(const MixFileGuard&) = delete;

 private:
  uint32_t result_;
};
// The Shift-JIS text of a code (code 1: of the device result).
const char* MixErrorText(int32_t code, uint32_t result);
int32_t MixGetLastError(uint32_t* deviceResult = nullptr);

// --- Channels in the play list ---
// Starts a channel from its beginning (flag bit 0: start paused; a paused
// channel stays paused). 1, or 0 with MixError (4, 3, or of preparing and
// rewinding).
int MixChannelPlay(MixChannel* channel, uint32_t flags);
// Stops a playing channel with a short fade-out, releases it when play
// prepared it and posts SYSMSG_SOUND_END. A channel not in the list is left
// alone. 1, or 0 when the lock could not be had.
int MixChannelStop(MixChannel* channel);
// Sets or clears the pause; returns the old state (1/0), -1 on failure.
int MixSetPause(MixChannel* channel, int on);
int MixIsPaused(MixChannel* channel);
// Per channel, or the device volume when channel is null. 0-255; -1 on failure.
// While suspended the device volume is kept and applied when the device is
// taken back.
int MixSetVolume(MixChannel* channel, int volume);
int MixGetVolume(MixChannel* channel);
// Sets the loop start to frame x block align and the loop flag, or clears
// both (-1). Returns the old loop start in frames or -1.
int32_t MixSetLoopPoint(MixChannel* channel, int32_t frame);
int32_t MixGetLoopPoint(MixChannel* channel);
// A channel's flags, position and total as the output thread leaves them,
// read under MixMutex (the output thread writes them while it mixes).
// 1, or 0 (out unchanged) when the lock could not be had.
struct MixChannelState {
  uint32_t flags = 0;
  uint32_t position = 0;
  uint32_t total = 0;
};
int MixChannelStateGet(const MixChannel* channel, MixChannelState* out);
// Peak level (0-256) of the next up to 100 frames at the channel's cursor.
int MixGetLevel(MixChannel* channel, int zeroWhenSuspended);
// Link a prepared channel at the head of the play list / unlink it.
// 1 when it was linked / unlinked.
int MixListAdd(MixChannel* channel);
int MixListRemove(MixChannel* channel);
// Milliseconds since `tick`, correct across the counter's wrap.
uint32_t MixTickElapsed(uint32_t tick);
// The close's wait for each of the mixer's threads back at 20000 ms, where a
// test may have shortened it (tests, between runs; the mixer closed).
void MixThreadWaitReset();

// --- Opening channels (their samples) ---
// A memory channel from a WaveData; a non-PCM wave is converted to 16-bit PCM
// in place first. On success the channel owns the wave's blocks.
int MixChannelOpenWave(MixChannel* channel, WaveData* wave, int volume);
// A memory channel read from a file region; the channel copies the format.
int MixChannelLoadPcm(MixChannel* channel, plat::MemHandle format, uint32_t formatSize, const char* path,
                      uint32_t offset, uint32_t dataSize, int volume);
// A stream channel for a sound longer than 9 s, else a memory channel.
int MixChannelOpenFile(MixChannel* channel, plat::MemHandle format, uint32_t formatSize, const char* path,
                       uint32_t offset, uint32_t dataSize, int volume);
int MixChannelPrepare(MixChannel* channel);
int MixChannelUnprepare(MixChannel* channel);
// Back to the start, with the three stream buffers filled at once.
int MixChannelRewind(MixChannel* channel);
// Stops the channel, frees its body, samples and format, clears its kind.
int MixChannelClose(MixChannel* channel);

}  // namespace snd
