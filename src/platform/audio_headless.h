// The headless back end's audio sink: no speaker, a test plays the device's
// queue by hand, one buffer at a time, and reads back what was played.
//
// A played buffer is copied out (with the software gain applied to 16-bit
// output), marked done and AUDIO_MSG_DONE is posted to the device's notify
// thread, as a real device does when a buffer has been heard.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/audio.h"

namespace plat::headless {

// The number of output devices the sink pretends to have (default 1; 0 makes
// every open fail with AUDIO_ERR_NODEVICE). Also makes the next opens fail
// with `openResult` while it is not AUDIO_OK.
void AudioSinkSetDevices(uint32_t count);
void AudioSinkFailOpen(uint32_t openResult);

// True while a device is open; its format.
bool AudioSinkOpen(AudioFormat* format = nullptr);
bool AudioSinkPaused();
// Headers in the queue of the open device.
uint32_t AudioSinkQueued();

// Plays the first queued buffer: appends its bytes to `out` (when given) and
// returns it to the notify thread. When `waitMs` is not 0, then waits (real
// time, at most waitMs) until the queue is as long as before, that is until
// the notify thread has written the buffer again. False when no device is
// open, it is paused, or the queue is empty (nothing is played), or when the
// wait ran out.
bool AudioSinkPlay(std::vector<uint8_t>* out = nullptr, uint32_t waitMs = 5000);
// Runs `hook` (empty: none) inside every AudioSinkPlay where it has taken its
// buffer and not yet returned it, with the sink's lock held: a test stands
// there to close the device while a play is in flight.
void AudioSinkSetPlayHook(std::function<void()> hook);
// Waits (real time) until the queue holds `count` headers.
bool AudioSinkWaitQueued(uint32_t count, uint32_t waitMs = 5000);

// Every byte played since the last call (16-bit output as samples).
std::vector<int16_t> AudioSinkTakePlayed();

}  // namespace plat::headless
