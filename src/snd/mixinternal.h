// What the mixer's core (mix.cpp), its channel bodies (mixchannel.cpp) and
// its record with the play list (mixlist.cpp, below both) share. Not for
// other layers.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/audio.h"
#include "platform/sync.h"
#include "snd/acm.h"
#include "snd/mix.h"
#include "snd/mixkernel.h"

namespace snd::mixint {

constexpr uint32_t kPublicWaitMs = 160;
constexpr uint32_t kFileWaitMs = 20000;
constexpr uint32_t kThreadWaitMs = MIX_THREAD_WAIT;
// How long the close waits for each of the mixer's threads, one group of one
// word: kThreadWaitMs unless a test shortens it (a test seam).
// MixThreadWaitReset (snd/mix.h) puts kThreadWaitMs back.
extern std::atomic<uint32_t> ThreadWaitLimit;

// The body of a memory channel.
struct MixMemBody {
  uint32_t size = 0;  // whole frames only
  plat::MemHandle samples = 0;
  uint8_t* ptr = nullptr;  // locked while prepared
  const uint8_t* cursor = nullptr;
  uint32_t left = 0;
};

// The source of a PCM stream.
struct MixPcmSource {
  FILE* file = nullptr;
  uint32_t position = 0;
  uint32_t left = 0;
};

// The source of a converted stream.
struct MixAcmSource {
  uint32_t ended = 0;
  AcmStream acm;
};

// What the stream thread refills: the three buffers with their events and
// the source, made by prepare and let go by unprepare. A refill works on its
// own record only, so one still under way when the channel is released (or
// prepared again) writes into the buffers it was given, never into the
// channel's new ones; a record let go while a refill is pending is freed by
// the stream thread after that refill.
struct MixStreamIo {
  MixChannel* channel = nullptr;  // named in reports only
  uint16_t blockAlign = 1;
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;
  uint32_t bufferBytes = 0;
  uint32_t wrap[3] = {};        // bit 0: the buffer begins at the loop point
  plat::Event* events[3] = {};  // set = ready to play
  uint32_t filled[3] = {};      // 0 = the stream has ended
  // MixError of a refill that failed, negative once reported; atomic because
  // the stream thread looks at every buffer's word while the output thread
  // clears the one it reached.
  std::atomic<int32_t> failed[3] = {};
  // Where the stream loops to, in bytes, while the channel's loop flag is set,
  // else -1: the stream thread reads this, not the channel's flags word, which
  // the other threads change under MixMutex.
  std::atomic<uint32_t> loopAt{0xFFFFFFFF};
  plat::MemHandle bufHandle[3] = {};
  uint8_t* buf[3] = {};
  MixPcmSource* pcm = nullptr;
  MixAcmSource* conv = nullptr;
  // Set when the channel lets the record go, under reportMutex, which a
  // refill holds while it reports a failure: once the channel is released
  // (and may already carry another sound) no late report names it.
  std::atomic<bool> released{false};
  plat::Mutex* reportMutex = nullptr;
};

// The body of a stream channel: three rotating buffers of three seconds.
struct MixStreamBody {
  char path[256] = {};
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;
  uint32_t bufferBytes = 0;
  MixStreamIo* io = nullptr;  // while prepared
  uint32_t current = 0;
  uint32_t left = 0;
  const uint8_t* cursor = nullptr;
};

// The one mixer.
struct MixState {
  std::atomic<bool> open{false};
  bool suspended = false;
  bool closing = false;
  plat::AudioDevice* device = nullptr;
  char deviceName[32] = {};
  bool volumeSupported = false;
  uint8_t deviceVolume = 255;
  uint32_t volumeAtOpen = 0xFFFFFFFF;
  plat::MemHandle formatCopy = 0;
  plat::AudioFormat out;
  std::atomic<plat::Hwnd> notify{0};
  plat::Mutex* mixMutex = nullptr;
  std::atomic<plat::Mutex*> fileMutex{nullptr};
  plat::Thread* outputThread = nullptr;
  plat::Thread* streamThread = nullptr;
  std::array<plat::MemHandle, MIX_BUFFER_COUNT> bufHandle{};
  std::array<uint8_t*, MIX_BUFFER_COUNT> buf{};
  std::array<plat::AudioHeader, MIX_BUFFER_COUNT> header{};
  plat::MemHandle fadeHandle = 0;
  uint8_t* fade = nullptr;
  bool fadePending = false;
  MixKernel kernels[8] = {};
  MixKernel kernels8[8] = {};
  MixChannel* head = nullptr;
  uint32_t count = 0;
  uint32_t frames = 1764;
  uint32_t bufferBytes = 7056;
  uint32_t lastMixed = 0;
  std::atomic<uint32_t> cycle{0};
  std::atomic<int32_t> error{0};
  std::atomic<uint32_t> result{0};
};

// The one mixer (mixlist.cpp).
MixState& State();

inline void SetError(int32_t code, uint32_t result = 0) {
  State().error.store(code);
  State().result.store(result);
}

// Posts to the notify window, when there is one (mixlist.cpp).
void Notify(uint32_t msg, intptr_t wParam, MixChannel* channel);

// Channel side, used by the core.
// The current samples of a channel and where to store them back.
struct Cursor {
  const uint8_t** ptr;
  uint32_t* left;
};
Cursor ChannelCursor(MixChannel* c);
// A memory channel back at its first frame (false when it has none).
bool MemoryRestart(MixChannel* c);
enum class Next { Ready, NotReady, Ended, Failed };
// Moves a stream channel to its next buffer and posts the refill of the one
// it leaves (the output thread, under MixMutex). Failed: the next buffer's
// refill failed; *code receives its MixError (reported once).
Next StreamAdvance(MixChannel* c, int32_t* code);
// Copies a prepared stream channel's loop flag and start to its body
// (MixMutex held, or the channel not playing).
void StreamLoopUpdate(MixChannel* c);
// Prepare, unprepare and rewind without touching MixError at entry.
// Unprepare never waits for a refill (the output thread calls it under
// MixMutex): a stream's refill record goes to the stream thread instead.
bool Prepare(MixChannel* c);
void Unprepare(MixChannel* c);
bool Rewind(MixChannel* c);
// Unprepares a stopped channel and frees its body and format, which closes
// it (MixChannelClose, MixMutex held).
void ChannelFree(MixChannel* c);
// Unlinks a channel (MixMutex held) and releases it when play prepared it.
void ChannelEnd(MixChannel* c, bool post);
// Links a channel at the head of the play list / unlinks it (MixMutex held;
// mixlist.cpp).
void ListLink(MixChannel* c);
void ListUnlink(MixChannel* c);
// Unprepares a channel that play prepared and clears that flag.
void ReleasePlayPrepared(MixChannel* c);
// Sets and clears flag bits of a channel under MixMutex (taken again when the
// caller holds it): the level query reads a channel's flags from another
// thread while its owner prepares or releases it (mixlist.cpp).
void FlagsChange(MixChannel* c, uint32_t set, uint32_t clear);
// Mixes the next 40 ms of the play list into output buffer `index` (the
// output thread, MixMutex held).
void RenderBuffer(uint32_t index);
// To the stream thread: frees a refill record (lParam) let go by unprepare
// while a refill of it was pending; queued after that refill.
constexpr uint32_t kMsgStreamRelease = MIXM_REFILL + 1;
// The stream thread's loop.
uint32_t StreamThreadMain();

}  // namespace snd::mixint
