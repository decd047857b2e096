// The audio sink of the headless back end.
#include "platform/audio_headless.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/audio.h"
#include "platform/headless/backend_headless.h"
#include "platform/thread.h"

namespace plat {

// Stands in for a sound card whose playback advances only when a test asks for it. SinkOpen keeps
// the one device in g_open, SinkWrite appends caller-owned headers to its queue, and AudioSinkPlay
// consumes the front header and posts AUDIO_MSG_DONE to the device's notify thread. Queues, header
// flags and the globals are touched under g_lock. Writes, resets and closes signal g_cv, which
// wakes a test waiting in AudioSinkPlay or AudioSinkWaitQueued.
struct AudioDevice {
  uint32_t serial = backend::AudioNextSerial();
  AudioFormat format;
  Thread* notify = nullptr;
  bool paused = false;
  std::deque<AudioHeader*> queue;
};

namespace {

std::mutex g_lock;
std::condition_variable g_cv;
uint32_t g_devices = 1;
uint32_t g_failOpen = AUDIO_OK;
AudioDevice* g_open = nullptr;  // the sink plays one device at a time
std::vector<uint8_t> g_played;
std::function<void()> g_playHook;

uint32_t SinkCount() {
  std::lock_guard lk(g_lock);
  return g_devices;
}

uint32_t SinkOpen(AudioDevice** out, uint32_t, const AudioFormat& format, Thread* notify) {
  auto* d = new AudioDevice;
  {
    std::lock_guard lk(g_lock);
    // A refused open frees the new device, leaves *out untouched and posts no message.
    if (g_failOpen != AUDIO_OK) {
      delete d;
      return g_failOpen;
    }
    if (g_open) {
      delete d;
      return AUDIO_ERR_ALLOCATED;
    }
    d->format = format;
    d->notify = notify;
    g_open = d;
  }
  *out = d;
  ThreadPost(notify, AUDIO_MSG_OPEN, static_cast<intptr_t>(d->serial), 0);
  return AUDIO_OK;
}

uint32_t SinkClose(AudioDevice* d) {
  Thread* notify;
  {
    std::lock_guard lk(g_lock);
    // Headers still waiting are handed back through their flags alone; unlike in SinkReset, no
    // AUDIO_MSG_DONE is posted for them.
    for (AudioHeader* h : d->queue) h->flags = (h->flags & ~AUDIO_HDR_INQUEUE) | AUDIO_HDR_DONE;
    d->queue.clear();
    if (g_open == d) g_open = nullptr;
    notify = d->notify;
  }
  // A waiting AudioSinkPlay must wake here to notice that its device is gone.
  g_cv.notify_all();
  ThreadPost(notify, AUDIO_MSG_CLOSE, static_cast<intptr_t>(d->serial), 0);
  delete d;
  return AUDIO_OK;
}

uint32_t SinkWrite(AudioDevice* d, AudioHeader* h) {
  {
    std::lock_guard lk(g_lock);
    // INQUEUE and DONE swap in one step under the lock, and the other flag bits are kept.
    h->flags = (h->flags & ~AUDIO_HDR_DONE) | AUDIO_HDR_INQUEUE;
    d->queue.push_back(h);
  }
  g_cv.notify_all();
  return AUDIO_OK;
}

uint32_t SinkPause(AudioDevice* d) {
  std::lock_guard lk(g_lock);
  d->paused = true;
  return AUDIO_OK;
}

uint32_t SinkRestart(AudioDevice* d) {
  std::lock_guard lk(g_lock);
  d->paused = false;
  return AUDIO_OK;
}

uint32_t SinkReset(AudioDevice* d) {
  std::deque<AudioHeader*> done;
  {
    std::lock_guard lk(g_lock);
    // The swap empties the queue under the lock; the messages follow after it is released, in the
    // order the headers were written.
    done.swap(d->queue);
    for (AudioHeader* h : done) h->flags = (h->flags & ~AUDIO_HDR_INQUEUE) | AUDIO_HDR_DONE;
  }
  g_cv.notify_all();
  for (AudioHeader* h : done)
    ThreadPost(d->notify, AUDIO_MSG_DONE, static_cast<intptr_t>(d->serial), reinterpret_cast<intptr_t>(h));
  return AUDIO_OK;
}

bool SinkQueued(AudioDevice* d, AudioHeader* h) {
  std::lock_guard lk(g_lock);
  for (AudioHeader* q : d->queue)
    if (q == h) return true;
  return false;
}

// The name has 19 characters, so strncpy fills the rest of the 31 bytes with zeros and thereby
// ends the string.
void SinkName(AudioDevice*, char out[32]) { std::strncpy(out, "Headless audio sink", 31); }

uint32_t SinkSerial(AudioDevice* d) { return d->serial; }

const backend::AudioOps kSinkOps{SinkCount,   SinkOpen,  SinkClose,  SinkWrite, SinkPause,
                                 SinkRestart, SinkReset, SinkQueued, SinkName,  SinkSerial};

}  // namespace

namespace headless {

const backend::AudioOps* AudioEntries() { return &kSinkOps; }

void AudioSinkSetDevices(uint32_t count) {
  std::lock_guard lk(g_lock);
  g_devices = count;
}

void AudioSinkFailOpen(uint32_t openResult) {
  std::lock_guard lk(g_lock);
  g_failOpen = openResult;
}

bool AudioSinkOpen(AudioFormat* format) {
  std::lock_guard lk(g_lock);
  if (g_open && format) *format = g_open->format;
  return g_open != nullptr;
}

bool AudioSinkPaused() {
  std::lock_guard lk(g_lock);
  return g_open && g_open->paused;
}

uint32_t AudioSinkQueued() {
  std::lock_guard lk(g_lock);
  return g_open ? static_cast<uint32_t>(g_open->queue.size()) : 0;
}

// False with nothing played when there is no device, it is paused or its queue is empty. With a
// wait, true also means that the same device was refilled to its earlier length in time.
bool AudioSinkPlay(std::vector<uint8_t>* out, uint32_t waitMs) {
  std::unique_lock lk(g_lock);
  AudioDevice* d = g_open;
  if (!d || d->paused || d->queue.empty()) return false;
  AudioHeader* h = d->queue.front();
  d->queue.pop_front();
  // The length before the pop: with 3 headers queued, 2 remain and the wait below ends once one
  // more is written.
  size_t before = d->queue.size() + 1;
  // Gain is applied to a copy, so the caller's buffer keeps its samples.
  std::vector<uint8_t> bytes(h->data, h->data + h->length);
  if (d->format.bits == 16) {
    AudioApplyGain(reinterpret_cast<int16_t*>(bytes.data()), static_cast<uint32_t>(bytes.size() / 2),
                   d->format.channels, backend::AudioMasterVolume());
  }
  g_played.insert(g_played.end(), bytes.begin(), bytes.end());
  if (out) out->insert(out->end(), bytes.begin(), bytes.end());
  h->flags = (h->flags & ~AUDIO_HDR_INQUEUE) | AUDIO_HDR_DONE;
  // The hook runs with g_lock held, so it must not call a sink function that takes this
  // non-recursive mutex.
  if (g_playHook) g_playHook();
  // Posted under the lock: a close takes it before the notify thread can be
  // stopped and its record freed.
  const uint32_t serial = d->serial;
  ThreadPost(d->notify, AUDIO_MSG_DONE, static_cast<intptr_t>(serial), reinterpret_cast<intptr_t>(h));
  if (waitMs == 0) return true;
  // The device may be closed (and another opened) while this waits.
  auto same = [serial] { return g_open && g_open->serial == serial; };
  // wait_for releases the lock while it sleeps, which lets SinkWrite refill the queue. The last
  // same() turns a wake-up caused by a close into false.
  return g_cv.wait_for(lk, std::chrono::milliseconds(waitMs), [&] {
    return !same() || g_open->queue.size() >= before;
  }) && same();
}

void AudioSinkSetPlayHook(std::function<void()> hook) {
  std::lock_guard lk(g_lock);
  g_playHook = std::move(hook);
}

bool AudioSinkWaitQueued(uint32_t count, uint32_t waitMs) {
  std::unique_lock lk(g_lock);
  // Without an open device the condition stays false, so a test may start waiting before the open;
  // a later write wakes it.
  return g_cv.wait_for(lk, std::chrono::milliseconds(waitMs), [&] { return g_open && g_open->queue.size() >= count; });
}

std::vector<int16_t> AudioSinkTakePlayed() {
  std::lock_guard lk(g_lock);
  // Two bytes make a sample, so 8 played bytes give 4 samples.
  std::vector<int16_t> s(g_played.size() / 2);
  if (!s.empty()) std::memcpy(s.data(), g_played.data(), s.size() * 2);
  g_played.clear();
  return s;
}

}  // namespace headless
}  // namespace plat
