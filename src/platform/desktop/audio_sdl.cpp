// Wave output through SDL2 audio. SDL pulls samples from its own thread; the
// callback takes them from the queue of written headers and returns each
// header when it has been used up.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/audio.h"
#include "platform/desktop/backend_gtk.h"
#include "platform/thread.h"

namespace plat {

// One open output, shared by the callers and SDL's audio thread. `lock` guards the queue, the
// offset and the flags of queued headers. The headers belong to the caller; the queue holds only
// their pointers.
struct AudioDevice {
  // Messages carry this number instead of the device pointer, so one read after SdlClose refers to
  // no deleted memory.
  uint32_t serial = backend::AudioNextSerial();
  SDL_AudioDeviceID id = 0;
  AudioFormat format;
  Thread* notify = nullptr;
  std::mutex lock;
  std::deque<AudioHeader*> queue;
  uint32_t offset = 0;  // bytes of the front header already played
  bool paused = false;
  char name[32] = {};
};

namespace {

std::mutex g_initLock;
int g_init = 0;  // 0 not tried, 1 ready, -1 no audio

// The first call's outcome is kept: after a failure SDL is not asked again, and later calls return
// false.
bool AudioReady() {
  std::lock_guard lk(g_initLock);
  if (g_init == 0) g_init = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 ? 1 : -1;
  return g_init == 1;
}

// Runs on SDL's thread and fills exactly `len` bytes, crossing headers as needed. With len 4096,
// 1000 bytes left in the front header and 6000 in the next, it copies 1000, retires the first,
// copies 3096 and leaves offset at 3096. A header of length 0 is retired without copying anything.
void Callback(void* user, Uint8* stream, int len) {
  auto* d = static_cast<AudioDevice*>(user);
  std::deque<AudioHeader*> done;
  int pos = 0;
  {
    std::lock_guard lk(d->lock);
    while (pos < len && !d->queue.empty()) {
      AudioHeader* h = d->queue.front();
      uint32_t n = std::min<uint32_t>(h->length - d->offset, static_cast<uint32_t>(len - pos));
      std::memcpy(stream + pos, h->data + d->offset, n);
      pos += static_cast<int>(n);
      d->offset += n;
      if (d->offset >= h->length) {
        d->queue.pop_front();
        d->offset = 0;
        h->flags = (h->flags & ~AUDIO_HDR_INQUEUE) | AUDIO_HDR_DONE;
        done.push_back(h);
      }
    }
  }
  // An underrun is heard as silence.
  if (pos < len) std::memset(stream + pos, d->format.bits == 8 ? 0x80 : 0, static_cast<size_t>(len - pos));
  if (d->format.bits == 16)
    AudioApplyGain(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len / 2), d->format.channels,
                   backend::AudioMasterVolume());
  // Posted once `lock` is free and the flags are set, so the notified thread finds AUDIO_HDR_DONE
  // and can write again without waiting for this callback.
  for (AudioHeader* h : done)
    ThreadPost(d->notify, AUDIO_MSG_DONE, static_cast<intptr_t>(d->serial), reinterpret_cast<intptr_t>(h));
}

uint32_t SdlCount() {
  if (!AudioReady()) return 0;
  int n = SDL_GetNumAudioDevices(0);
  // Drivers that only know a default output (disk, dummy) report none or -1.
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

uint32_t SdlOpen(AudioDevice** out, uint32_t deviceId, const AudioFormat& format, Thread* notify) {
  if (!AudioReady()) return AUDIO_ERR_NODEVICE;
  auto* d = new AudioDevice;
  d->format = format;
  d->notify = notify;
  SDL_AudioSpec want{}, have{};
  want.freq = static_cast<int>(format.rate);
  want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = 1024;
  want.callback = Callback;
  want.userdata = d;
  const char* devName = nullptr;
  int n = SDL_GetNumAudioDevices(0);
  if (deviceId != AUDIO_DEFAULT_DEVICE && n > 0) devName = SDL_GetAudioDeviceName(static_cast<int>(deviceId), 0);
  // The last 0 allows no format changes: SDL converts for the hardware, and the callback keeps
  // working in the requested format. The device starts paused, so no callback runs yet.
  d->id = SDL_OpenAudioDevice(devName, 0, &want, &have, 0);
  if (d->id == 0) {
    delete d;
    return n > 0 ? AUDIO_ERR_ALLOCATED : AUDIO_ERR_NODEVICE;
  }
  // Copying at most 31 bytes into the zeroed array keeps its final terminator.
  std::strncpy(d->name, devName ? devName : (n > 0 ? SDL_GetAudioDeviceName(0, 0) : SDL_GetCurrentAudioDriver()), 31);
  if (!d->name[0]) std::strncpy(d->name, "SDL audio", 31);
  *out = d;
  // Posted before the device is unpaused, so the open message precedes any done message from the
  // callback.
  ThreadPost(notify, AUDIO_MSG_OPEN, static_cast<intptr_t>(d->serial), 0);
  SDL_PauseAudioDevice(d->id, 0);
  return AUDIO_OK;
}

// Headers still queued are only flagged done; no AUDIO_MSG_DONE is posted for them. No other call
// may be using `d`, which is deleted here.
uint32_t SdlClose(AudioDevice* d) {
  SDL_CloseAudioDevice(d->id);  // the callback has ended when this returns
  for (AudioHeader* h : d->queue) h->flags = (h->flags & ~AUDIO_HDR_INQUEUE) | AUDIO_HDR_DONE;
  ThreadPost(d->notify, AUDIO_MSG_CLOSE, static_cast<intptr_t>(d->serial), 0);
  delete d;
  return AUDIO_OK;
}

// Only the pointer is queued, so the header and its data must stay in place until it is flagged
// done.
uint32_t SdlWrite(AudioDevice* d, AudioHeader* h) {
  std::lock_guard lk(d->lock);
  h->flags = (h->flags & ~AUDIO_HDR_DONE) | AUDIO_HDR_INQUEUE;
  d->queue.push_back(h);
  return AUDIO_OK;
}

// Queue and offset are left alone, so SdlRestart continues at the byte where playback stopped.
uint32_t SdlPause(AudioDevice* d) {
  SDL_PauseAudioDevice(d->id, 1);
  std::lock_guard lk(d->lock);
  d->paused = true;
  return AUDIO_OK;
}

uint32_t SdlRestart(AudioDevice* d) {
  {
    std::lock_guard lk(d->lock);
    d->paused = false;
  }
  SDL_PauseAudioDevice(d->id, 0);
  return AUDIO_OK;
}

uint32_t SdlReset(AudioDevice* d) {
  std::deque<AudioHeader*> done;
  // SDL holds this lock while it runs the callback, which then takes `lock`. The same order here
  // avoids a deadlock, and a running callback finishes before the queue is emptied.
  SDL_LockAudioDevice(d->id);
  {
    std::lock_guard lk(d->lock);
    done.swap(d->queue);
    d->offset = 0;
    for (AudioHeader* h : done) h->flags = (h->flags & ~AUDIO_HDR_INQUEUE) | AUDIO_HDR_DONE;
  }
  SDL_UnlockAudioDevice(d->id);
  for (AudioHeader* h : done)
    ThreadPost(d->notify, AUDIO_MSG_DONE, static_cast<intptr_t>(d->serial), reinterpret_cast<intptr_t>(h));
  return AUDIO_OK;
}

// Compares pointers without reading `h`; a partly played front header still counts as queued.
bool SdlQueued(AudioDevice* d, AudioHeader* h) {
  std::lock_guard lk(d->lock);
  return std::find(d->queue.begin(), d->queue.end(), h) != d->queue.end();
}

void SdlName(AudioDevice* d, char out[32]) { std::memcpy(out, d->name, 32); }

uint32_t SdlSerial(AudioDevice* d) { return d->serial; }

// The entries are matched by position, so their order must follow the fields of AudioOps.
const backend::AudioOps kSdlOps{SdlCount,   SdlOpen,  SdlClose,  SdlWrite, SdlPause,
                                SdlRestart, SdlReset, SdlQueued, SdlName,  SdlSerial};

}  // namespace

const backend::AudioOps* desktop::AudioEntries() { return &kSdlOps; }

}  // namespace plat
