// The mixer core: the device, the output thread, the mixing of the play
// list, its public calls, volumes, the fade-out of a stopped channel and the
// level meter.
#include "snd/mix.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/globalmem.h"
#include "base/sjis.h"
#include "platform/acm.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "snd/acm.h"
#include "snd/mixinternal.h"
#include "snd/mixkernel.h"

namespace snd {

namespace mixint {

std::atomic<uint32_t> ThreadWaitLimit{kThreadWaitMs};

void ReleasePlayPrepared(MixChannel* c) {
  if (!(c->flags & MIXCH_PLAYPREP)) return;
  Unprepare(c);
  FlagsChange(c, 0, MIXCH_PLAYPREP);
}

void ChannelEnd(MixChannel* c, bool post) {
  ListUnlink(c);
  ReleasePlayPrepared(c);
  if (post) Notify(SYSMSG_SOUND_END, 0, c);
}

}  // namespace mixint

void MixThreadWaitReset() { mixint::ThreadWaitLimit = mixint::kThreadWaitMs; }

using namespace mixint;

namespace {

// Takes MixMutex for a public call while the mixer is open. A call that
// cannot have it within 160 ms fails (MixError 5) instead of racing the
// output thread.
class PublicLock {
 public:
  PublicLock() : guard_(State().open.load() ? State().mixMutex : nullptr, kPublicWaitMs) {
    needed_ = State().open.load();
    if (needed_ && !guard_.Locked()) SetError(MIXERR_API);
  }
  bool Ok() const { return !needed_ || guard_.Locked(); }
  void Release() { guard_.Release(); }

 private:
  plat::MutexGuard guard_;
  bool needed_ = false;
};

enum class FeedEnd { Full, Ended, Underrun, Failed };

// Mixes a channel into out[0, outLeft), switching stream buffers and
// restarting a looping memory channel as it goes. On an end or an underrun
// the copy mode zeroes the rest; the add mode leaves it.
FeedEnd Feed(MixChannel* c, uint8_t* out, uint32_t outLeft, bool add, uint32_t factor, bool allowLoop,
             int32_t* failCode = nullptr) {
  MixState& s = State();
  MixKernel k = (c->bits == 8 ? s.kernels8 : s.kernels)[MixKernelSlot(c->rate, c->channels, add)];
  Cursor cur = ChannelCursor(c);
  FeedEnd end;
  for (;;) {
    if (*cur.left > 0) {
      if (outLeft == 0) return FeedEnd::Full;
      if (!k(out, outLeft, *cur.ptr, *cur.left, factor)) return FeedEnd::Full;
    }
    if ((c->flags & MIXCH_KIND_MASK) == MIXCH_MEMORY) {
      if (allowLoop && (c->flags & MIXCH_LOOP) && MemoryRestart(c)) {
        c->position = MIX_COUNTER_STEP;
        continue;
      }
      end = FeedEnd::Ended;
      break;
    }
    int32_t code = 0;
    Next n = StreamAdvance(c, &code);
    if (n == Next::Ready) continue;
    end = n == Next::Ended ? FeedEnd::Ended : (n == Next::Failed ? FeedEnd::Failed : FeedEnd::Underrun);
    if (failCode) *failCode = code;
    break;
  }
  if (!add && outLeft) std::memset(out, 0, outLeft);
  return end;
}

// Renders the channel's next samples, fading from its volume to silence
// in 50 steps, into the fade buffer (added when a fade is already there).
void FadeOut(MixChannel* c) {
  MixState& s = State();
  if ((c->flags & MIXCH_PAUSE) || c->volume == 0 || !s.fade) return;
  uint32_t stepFrames = s.frames / 50;
  if (s.out.rate == 44100) stepFrames &= ~1u;
  uint32_t stepBytes = stepFrames * 4;
  bool add = s.fadePending;
  uint8_t* p = s.fade;
  uint32_t left = s.bufferBytes;
  for (int k = 49; k >= 0 && left > 0; --k) {
    uint32_t f = MixVolumeTable[c->volume * k / 50];
    if (f == 0) break;
    uint32_t n = std::min(stepBytes, left);
    FeedEnd e = Feed(c, p, n, add, f, false);
    p += n;
    left -= n;
    if (e != FeedEnd::Full) break;
  }
  if (!add && left) std::memset(p, 0, left);
  s.fadePending = true;
}

uint32_t OutputThreadMain() {
  MixState& s = State();
  for (;;) {
    plat::ThreadMsg m;
    plat::ThreadGetMessage(m);
    if (m.msg == plat::WM_QUIT) return 0;
    if (m.msg != plat::AUDIO_MSG_DONE) continue;
    plat::MutexWait(s.mixMutex, plat::WAIT_INFINITE);
    // Buffers handed back by a device given up in the meantime are stale.
    if (s.open.load() && s.device && static_cast<uint32_t>(m.wParam) == plat::AudioDeviceSerial(s.device)) {
      auto* h = reinterpret_cast<plat::AudioHeader*>(m.lParam);
      uint32_t index = static_cast<uint32_t>(h->user) & 0x7FFFFFFF;
      if (index < MIX_BUFFER_COUNT && h == &s.header[index]) {
        s.lastMixed = index;
        if (index == 0) ++s.cycle;
        RenderBuffer(index);
        uint32_t r = plat::AudioWrite(s.device, h);
        if (r != plat::AUDIO_OK) SetError(MIXERR_DEVICE, r);
      }
    }
    plat::MutexRelease(s.mixMutex);
  }
}

// Stops one of the mixer's threads: 1 when it ended, 0 when it is left to end
// on its own (its record is let go; what it uses must stay).
int32_t StopThread(plat::Thread*& t) {
  if (!t) return 1;
  plat::ThreadPost(t, plat::WM_QUIT, 0, 0);
  const bool ended = plat::ThreadJoin(t, ThreadWaitLimit.load()) == plat::WAIT_OBJECT_0;
  plat::ThreadClose(t);
  t = nullptr;
  return ended ? 1 : 0;
}

// The mixer's mutexes once its threads were stopped: destroyed when both
// ended; else never freed and kept reachable to the end of the process, as a
// thread left running may still wait on them.
void MutexesEnd(bool ended) {
  MixState& s = State();
  plat::Mutex* file = s.fileMutex.exchange(nullptr);
  if (ended) {
    plat::MutexDestroy(s.mixMutex);
    plat::MutexDestroy(file);
  } else {
    static std::mutex lock;
    // Never destroyed: the exit's destructors run before the leak check.
    static auto* kept = new std::vector<plat::Mutex*>;
    std::lock_guard g(lock);
    for (plat::Mutex* m : {s.mixMutex, file})
      if (m) kept->push_back(m);
  }
  s.mixMutex = nullptr;
}

void FreeBuffers() {
  MixState& s = State();
  for (uint32_t i = 0; i < MIX_BUFFER_COUNT; ++i) {
    base::GlobalFreeAll(s.bufHandle[i]);
    s.bufHandle[i] = 0;
    s.buf[i] = nullptr;
    s.header[i] = plat::AudioHeader{};
  }
  base::GlobalFreeAll(s.fadeHandle);
  s.fadeHandle = 0;
  s.fade = nullptr;
  base::GlobalFreeAll(s.formatCopy);
  s.formatCopy = 0;
}

// Undoes a failed open. The device is closed first so that nothing more
// reaches the output thread.
void OpenCleanup() {
  MixState& s = State();
  if (s.device) {
    plat::AudioReset(s.device);
    for (auto& h : s.header)
      if (h.data) plat::AudioUnprepare(s.device, &h);
    plat::AudioClose(s.device);
    s.device = nullptr;
  }
  if (s.mixMutex) plat::MutexRelease(s.mixMutex);
  const bool ended = StopThread(s.streamThread) + StopThread(s.outputThread) == 2;
  FreeBuffers();
  MutexesEnd(ended);
  s.deviceName[0] = 0;
}

// Reads the device's name and volume into the state.
uint32_t ReadDeviceCaps(plat::AudioDevice* d, char name[32], bool& volume, uint8_t& volByte, uint32_t* word) {
  plat::AudioCaps caps;
  uint32_t r = plat::AudioGetCaps(d, &caps);
  if (r != plat::AUDIO_OK) return r;
  std::memcpy(name, caps.name, 32);
  volume = caps.volume;
  volByte = 255;
  if (volume) {
    uint32_t w = 0;
    r = plat::AudioGetVolume(d, &w);
    if (r != plat::AUDIO_OK) return r;
    volByte = static_cast<uint8_t>(w >> 24);
    if (word) *word = w;
  }
  return plat::AUDIO_OK;
}

bool RateOk(uint32_t rate) { return rate == 22050 || rate == 44100; }

}  // namespace

namespace mixint {

void RenderBuffer(uint32_t index) {
  MixState& s = State();
  uint8_t* out = s.buf[index];
  bool written = false;
  if (s.fadePending) {
    std::memcpy(out, s.fade, s.bufferBytes);
    s.fadePending = false;
    written = true;
  }
  for (MixChannel* c = s.head; c;) {
    MixChannel* next = c->next;
    if (!(c->flags & MIXCH_PAUSE)) {
      c->position += MIX_COUNTER_STEP;
      c->total += MIX_COUNTER_STEP;
      int32_t code = 0;
      FeedEnd e = Feed(c, out, s.bufferBytes, written, c->factor, true, &code);
      written = true;
      if (e == FeedEnd::Ended) {
        ChannelEnd(c, true);
      } else if (e == FeedEnd::Failed) {
        // The stream could not be refilled: paused and left to its owner,
        // or dropped when nobody hears the report.
        c->flags |= MIXCH_PAUSE | MIXCH_FAILED;
        if (code < 0) {
          // Reported by the stream thread when the refill failed.
        } else if (s.notify.load() != 0) {
          Notify(SYSMSG_SOUND_ERROR, code, c);
        } else {
          ChannelEnd(c, false);
        }
      }
    }
    c = next;
  }
  if (!written) std::memset(out, 0, s.bufferBytes);
}

}  // namespace mixint

// --- Device ---

int MixOpen(plat::Hwnd notifyWindow, uint32_t deviceId, const WAVEFORMATEX* format, uint32_t formatSize) {
  MixState& s = State();
  if (s.open.load()) {
    SetError(MIXERR_OPENED);
    return 0;
  }
  SetError(MIXERR_NONE);
  if (plat::AudioDeviceCount() == 0) {
    SetError(MIXERR_NODEVICE);
    return 0;
  }
  if (!format || formatSize < 16 || format->wFormatTag != plat::WAVE_FORMAT_PCM || format->wBitsPerSample != 16 ||
      format->nChannels != 2 || !RateOk(format->nSamplesPerSec)) {
    SetError(MIXERR_FORMAT);
    return 0;
  }
  s.fadePending = false;
  s.mixMutex = plat::MutexCreate(true);
  s.fileMutex.store(plat::MutexCreate(false));
  if (s.mixMutex) s.outputThread = plat::ThreadCreate(OutputThreadMain);
  if (s.outputThread) s.streamThread = plat::ThreadCreate(StreamThreadMain);
  if (!s.mixMutex || !s.fileMutex.load() || !s.outputThread || !s.streamThread) {
    SetError(MIXERR_API);
    OpenCleanup();
    return 0;
  }
  // The highest priority is a wish; a system that refuses it still plays.
  plat::ThreadPriorityHighest(s.outputThread);
  plat::ThreadPriorityHighest(s.streamThread);

  plat::AudioFormat fmt{format->nSamplesPerSec, 2, 16};
  uint32_t r = plat::AudioOpen(&s.device, deviceId, fmt, s.outputThread);
  if (r == plat::AUDIO_OK)
    r = ReadDeviceCaps(s.device, s.deviceName, s.volumeSupported, s.deviceVolume, &s.volumeAtOpen);
  if (r == plat::AUDIO_OK) r = plat::AudioPause(s.device);
  if (r != plat::AUDIO_OK) {
    // No output at all is the silent path, not a device failure.
    if (r == plat::AUDIO_ERR_NODEVICE)
      SetError(MIXERR_NODEVICE);
    else
      SetError(MIXERR_DEVICE, r);
    OpenCleanup();
    return 0;
  }
  s.out = fmt;
  s.frames = fmt.rate == 44100 ? 1764 : 882;
  s.bufferBytes = s.frames * 4;
  for (uint32_t i = 0; i < MIX_BUFFER_COUNT; ++i) {
    s.bufHandle[i] = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, s.bufferBytes);
    if (!s.bufHandle[i]) {
      SetError(MIXERR_NOMEMORY);
      OpenCleanup();
      return 0;
    }
    s.buf[i] = static_cast<uint8_t*>(plat::MemLock(s.bufHandle[i]));
    if (!s.buf[i]) {
      SetError(MIXERR_MEMLOCK);
      OpenCleanup();
      return 0;
    }
    std::memset(s.buf[i], 0, s.bufferBytes);
    s.header[i] = plat::AudioHeader{s.buf[i], s.bufferBytes, static_cast<intptr_t>(i), 0};
  }
  s.fadeHandle = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, s.bufferBytes);
  s.formatCopy = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, kWaveFormatExSize);
  if (!s.fadeHandle || !s.formatCopy) {
    SetError(MIXERR_NOMEMORY);
    OpenCleanup();
    return 0;
  }
  s.fade = static_cast<uint8_t*>(plat::MemLock(s.fadeHandle));
  void* fc = plat::MemLock(s.formatCopy);
  if (!s.fade || !fc) {
    SetError(MIXERR_MEMLOCK);
    OpenCleanup();
    return 0;
  }
  WAVEFORMATEX copy = *format;
  copy.cbSize = 0;
  plat::WaveFormatWrite(copy, fc);
  plat::MemUnlock(s.formatCopy);
  for (auto& h : s.header) {
    r = plat::AudioPrepare(s.device, &h);
    if (r == plat::AUDIO_OK) r = plat::AudioWrite(s.device, &h);
    if (r != plat::AUDIO_OK) {
      SetError(MIXERR_DEVICE, r);
      OpenCleanup();
      return 0;
    }
  }
  s.head = nullptr;
  s.count = 0;
  s.lastMixed = 0;
  s.cycle = 0;
  s.suspended = false;
  s.closing = false;
  MixKernelTableFill(fmt.rate, s.kernels, s.kernels8);
  s.notify.store(notifyWindow);
  s.open.store(true);
  plat::AudioRestart(s.device);
  plat::MutexRelease(s.mixMutex);
  return 1;
}

// The mixer's threads: the stream thread and the output thread.
constexpr MixThreadsLeft kMixThreads = 2;

MixThreadsLeft MixClose() {
  MixState& s = State();
  SetError(MIXERR_NONE);
  if (!s.open.load()) return MIX_ALL_ENDED;
  // Closing frees what the output thread works on, so it never goes on
  // without the lock; the output thread holds it only while it mixes.
  plat::MutexGuard lock(s.mixMutex, ThreadWaitLimit.load());
  if (!lock.Locked()) {
    // The output thread is stuck in a mix: everything stays as it is.
    SetError(MIXERR_API);
    return kMixThreads;
  }
  s.closing = true;
  s.open.store(false);
  while (s.head) ChannelEnd(s.head, true);
  s.count = 0;
  if (s.device) {
    plat::AudioReset(s.device);
    if (s.volumeSupported) plat::AudioSetVolume(s.device, s.volumeAtOpen);
    for (auto& h : s.header) plat::AudioUnprepare(s.device, &h);
    plat::AudioClose(s.device);
    s.device = nullptr;
  }
  s.fadePending = false;
  FreeBuffers();
  lock.Release();
  const MixThreadsLeft kept = kMixThreads - StopThread(s.streamThread) - StopThread(s.outputThread);
  MutexesEnd(kept == MIX_ALL_ENDED);
  s.notify.store(0);
  s.deviceName[0] = 0;
  s.suspended = false;
  s.closing = false;
  return kept;
}

int MixSuspend() {
  MixState& s = State();
  SetError(MIXERR_NONE);
  if (!s.open.load()) return 0;
  if (s.suspended) return 1;
  // Let the device play out what is queued: buffer 0 mixed twice.
  s.cycle = 0;
  // On the main thread (a movie's open) the wait serves sends and boxes, as
  // every wait there does.
  uint32_t start = plat::TickCount();
  while (s.cycle.load() < 2 && MixTickElapsed(start) < 3000) {
    plat::MainWaitServing(0, [] { return true; });
    plat::SleepMs(1);
  }
  PublicLock lock;
  if (!lock.Ok()) return 0;
  s.suspended = true;
  if (s.device) {
    plat::AudioReset(s.device);
    for (auto& h : s.header) plat::AudioUnprepare(s.device, &h);
    plat::AudioClose(s.device);
  }
  s.device = nullptr;
  s.deviceName[0] = 0;
  return 1;
}

int MixResume(uint32_t deviceId) {
  MixState& s = State();
  SetError(MIXERR_NONE);
  if (!s.open.load()) return 0;
  PublicLock lock;
  if (!lock.Ok()) return 0;
  if (!s.suspended) return 1;
  void* fc = plat::MemLock(s.formatCopy);
  if (!fc) {
    SetError(MIXERR_MEMLOCK);
    return 0;
  }
  WAVEFORMATEX f;
  plat::WaveFormatRead(fc, kWaveFormatExSize, f);
  plat::MemUnlock(s.formatCopy);
  plat::AudioFormat fmt{f.nSamplesPerSec, f.nChannels, f.wBitsPerSample};
  plat::AudioDevice* d = nullptr;
  char name[32] = {};
  bool vol = false;
  uint8_t volByte = 255;
  uint32_t r = plat::AudioOpen(&d, deviceId, fmt, s.outputThread);
  if (r == plat::AUDIO_OK) r = ReadDeviceCaps(d, name, vol, volByte, nullptr);
  // The volume the mixer kept (set while suspended, or before) is the
  // device's again, not what the device reports.
  if (r == plat::AUDIO_OK && vol && volByte != s.deviceVolume) {
    r = plat::AudioSetVolume(d, static_cast<uint32_t>(s.deviceVolume) * 0x01010101u);
    if (r == plat::AUDIO_OK) volByte = s.deviceVolume;
  }
  if (r == plat::AUDIO_OK) r = plat::AudioPause(d);
  for (uint32_t k = 1; r == plat::AUDIO_OK && k <= MIX_BUFFER_COUNT; ++k) {
    plat::AudioHeader& h = s.header[(s.lastMixed + k) % MIX_BUFFER_COUNT];
    r = plat::AudioPrepare(d, &h);
    if (r == plat::AUDIO_OK) r = plat::AudioWrite(d, &h);
  }
  if (r != plat::AUDIO_OK) {
    SetError(MIXERR_DEVICE, r);
    if (d) {
      plat::AudioReset(d);
      for (auto& h : s.header) plat::AudioUnprepare(d, &h);
      plat::AudioClose(d);
    }
    return 0;
  }
  s.device = d;
  std::memcpy(s.deviceName, name, 32);
  s.volumeSupported = vol;
  s.deviceVolume = volByte;
  s.suspended = false;
  plat::AudioRestart(d);
  return 1;
}

plat::Hwnd MixSetNotifyWindow(plat::Hwnd wnd) {
  SetError(MIXERR_NONE);
  return State().notify.exchange(wnd);
}

int MixGetInfo(MixInfo* info, size_t size) {
  MixState& s = State();
  SetError(MIXERR_NONE);
  if (!info || size < sizeof(MixInfo)) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  PublicLock lock;
  if (!lock.Ok()) return 0;
  *info = MixInfo{};
  info->device = s.device;
  info->notifyWindow = s.notify.load();
  info->outputThread = s.outputThread;
  info->streamThread = s.streamThread;
  info->playing = s.count;
  info->open = s.open.load() ? 1 : 0;
  info->suspended = s.suspended ? 1 : 0;
  info->closing = s.closing ? 1 : 0;
  info->bufferMs = MIX_BUFFER_MS;
  std::memcpy(info->deviceName, s.deviceName, 32);
  info->volumeSupported = s.volumeSupported ? 1 : 0;
  info->bufferBytes = s.bufferBytes;
  info->outChannels = s.out.channels;
  info->outRate = s.out.rate;
  info->outBits = s.out.bits;
  return 1;
}

uint32_t MixFileLock() {
  plat::Mutex* m = State().fileMutex.load();
  if (!State().open.load() || !m) return plat::WAIT_TIMEOUT;
  return plat::MutexWait(m, kFileWaitMs);
}

void MixFileUnlock(uint32_t result) {
  plat::Mutex* m = State().fileMutex.load();
  if (result != plat::WAIT_TIMEOUT && m) plat::MutexRelease(m);
}

const char* MixErrorText(int32_t code, uint32_t result) {
  switch (code) {
    case MIXERR_NONE:
      return base::ErrorText(base::LERR_NONE);
    case MIXERR_DEVICE: {
      thread_local char buf[256];
      if (plat::AudioErrorText(result, buf, sizeof buf)) return buf;
      return base::SjisLiteral("デバイスのエラーメッセージを取得できませんでした。").c_str();
    }
    case MIXERR_UNSUPPORTED:
      return base::SjisLiteral("サポートしていない機能です。").c_str();
    case MIXERR_PARAM:
      return base::ErrorText(base::LERR_PARAM);
    case MIXERR_NOINIT:
      return base::ErrorText(base::LERR_NOINIT);
    case MIXERR_API:
      return base::SjisLiteral("Win32 API でエラーが起こったか、必要なリソースが確保できませんでした。").c_str();
    case MIXERR_NOMEMORY:
      return base::ErrorText(base::LERR_NOMEMORY);
    case MIXERR_MEMLOCK:
      return base::ErrorText(base::LERR_MEMLOCK);
    case MIXERR_FORMAT:
      return base::SjisLiteral("サポート外のフォーマットです。").c_str();
    case MIXERR_READ:
      return base::ErrorText(base::LERR_READ);
    case MIXERR_OPENED:
      return base::SjisLiteral("既にデバイスは初期化されています。").c_str();
    case MIXERR_PROGRAM:
      return base::ErrorText(base::LERR_PROGRAM);
    case MIXERR_NODEVICE:
      return base::SjisLiteral("使用可能な WAVEデバイスがシステムに実装されていません。").c_str();
    case MIXERR_NOACM:
    case MIXERR_ACM:
      return AcmErrorText();
    case MIXERR_WAVE:
      return WaveErrorText(WaveGetLastError());
    default:
      return base::ErrorText(base::LERR_UNKNOWN);
  }
}

int32_t MixGetLastError(uint32_t* deviceResult) {
  if (deviceResult) *deviceResult = State().result.load();
  return State().error.load();
}

// --- Channels in the play list ---

int MixListAdd(MixChannel* c) {
  SetError(MIXERR_NONE);
  if (!c) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  PublicLock lock;
  if (!lock.Ok()) return 0;
  if (!(c->flags & MIXCH_PREPARED) || (c->flags & MIXCH_LISTED)) return 0;
  ListLink(c);
  return 1;
}

int MixListRemove(MixChannel* c) {
  SetError(MIXERR_NONE);
  if (!c) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  PublicLock lock;
  if (!lock.Ok()) return 0;
  if (!(c->flags & MIXCH_LISTED)) return 0;
  ListUnlink(c);
  return 1;
}

int MixChannelPlay(MixChannel* c, uint32_t flags) {
  MixState& s = State();
  SetError(MIXERR_NONE);
  if (!s.open.load()) {
    SetError(MIXERR_NOINIT);
    return 0;
  }
  if (!c) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  bool listed = false, wasPaused = false;
  {
    // The output thread ends channels under the lock, so whether this one
    // still plays is only known under it; paused there, it cannot end
    // before the rewind below.
    PublicLock lock;
    if (!lock.Ok()) return 0;
    if ((c->flags & MIXCH_KIND_MASK) == 0) {
      SetError(MIXERR_PROGRAM);
      return 0;
    }
    listed = (c->flags & MIXCH_LISTED) != 0;
    if (listed) {
      wasPaused = (c->flags & MIXCH_PAUSE) != 0;
      c->flags |= MIXCH_PAUSE;
    }
  }
  if (listed) {
    // Already playing: back to the start in its place in the list.
    bool ok = Rewind(c);
    {
      PublicLock lock;
      if (!lock.Ok()) return 0;  // left paused: never raced
      if (!wasPaused) c->flags &= ~MIXCH_PAUSE;
    }
    if (ok) return 1;
    if (!(c->flags & MIXCH_LISTED)) ReleasePlayPrepared(c);
    return 0;
  }
  if (!(c->flags & MIXCH_PREPARED)) {
    if (!Prepare(c)) return 0;
    FlagsChange(c, MIXCH_PLAYPREP, 0);
  }
  bool ok = Rewind(c);
  if (ok) {
    PublicLock lock;
    ok = lock.Ok();
    if (ok) {
      if (flags & 1) c->flags |= MIXCH_PAUSE;
      c->position = 0;
      c->total = 0;
      ListLink(c);
    }
  }
  if (!ok) ReleasePlayPrepared(c);
  return ok ? 1 : 0;
}

int MixChannelStop(MixChannel* c) {
  SetError(MIXERR_NONE);
  if (!c) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  PublicLock lock;
  if (!lock.Ok()) return 0;
  bool listed = (c->flags & MIXCH_LISTED) != 0;
  if (!listed) return 1;
  FadeOut(c);
  ListUnlink(c);
  // Still under the lock: the level and position queries read the channel's
  // flags and body under it. A stream's refill still under way keeps its own
  // buffers until the stream thread is done with it.
  ReleasePlayPrepared(c);
  lock.Release();
  Notify(SYSMSG_SOUND_END, 0, c);
  return 1;
}

int MixChannelClose(MixChannel* c) {
  SetError(MIXERR_NONE);
  if (!c) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  // Held to the end, as the stop holds it: the level and position queries
  // read the channel's words under it.
  MixState& s = State();
  plat::MutexGuard lock(s.open.load() ? s.mixMutex : nullptr, kPublicWaitMs);
  if (s.open.load() && !lock.Locked()) {
    SetError(MIXERR_API);
    return 0;
  }
  if (!MixChannelStop(c)) return 0;
  if (c->flags & MIXCH_LISTED) {
    SetError(MIXERR_PROGRAM);
    return 0;
  }
  ChannelFree(c);
  return 1;
}

int MixSetPause(MixChannel* c, int on) {
  SetError(MIXERR_NONE);
  if (!c) {
    SetError(MIXERR_PARAM);
    return -1;
  }
  PublicLock lock;
  if (!lock.Ok()) return -1;
  int old = (c->flags & MIXCH_PAUSE) ? 1 : 0;
  if (on == 1)
    c->flags |= MIXCH_PAUSE;
  else
    c->flags &= ~MIXCH_PAUSE;
  return old;
}

int MixIsPaused(MixChannel* c) {
  SetError(MIXERR_NONE);
  if (!c) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  PublicLock lock;
  if (!lock.Ok()) return 0;
  return (c->flags & MIXCH_PAUSE) ? 1 : 0;
}

int MixSetVolume(MixChannel* c, int volume) {
  MixState& s = State();
  SetError(MIXERR_NONE);
  if (volume < 0 || volume >= 256) {
    SetError(MIXERR_PARAM);
    return -1;
  }
  if (c) {
    PublicLock lock;
    if (!lock.Ok()) return -1;
    c->volume = static_cast<uint16_t>(volume);
    c->factor = MixVolumeTable[volume];
    return volume;
  }
  if (!s.open.load()) {
    SetError(MIXERR_NOINIT);
    return -1;
  }
  if (!s.volumeSupported) {
    SetError(MIXERR_UNSUPPORTED);
    return -1;
  }
  PublicLock lock;
  if (!lock.Ok()) return -1;
  if (s.suspended) {
    // No device now: the value is kept and the resumption applies it.
    s.deviceVolume = static_cast<uint8_t>(volume);
    return volume;
  }
  uint32_t word = static_cast<uint32_t>(volume) * 0x01010101u;
  uint32_t r = plat::AudioSetVolume(s.device, word);
  if (r != plat::AUDIO_OK) {
    SetError(MIXERR_DEVICE, r);
    return -1;
  }
  s.deviceVolume = static_cast<uint8_t>(volume);
  return volume;
}

int MixGetVolume(MixChannel* c) {
  MixState& s = State();
  SetError(MIXERR_NONE);
  PublicLock lock;
  if (!lock.Ok()) return -1;
  if (c) return c->volume;
  if (!s.open.load()) {
    SetError(MIXERR_NOINIT);
    return -1;
  }
  return s.volumeSupported ? s.deviceVolume : 255;
}

int MixChannelStateGet(const MixChannel* c, MixChannelState* out) {
  SetError(MIXERR_NONE);
  if (!c || !out) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  PublicLock lock;
  if (!lock.Ok()) return 0;
  *out = {c->flags, c->position, c->total};
  return 1;
}

int32_t MixSetLoopPoint(MixChannel* c, int32_t frame) {
  SetError(MIXERR_NONE);
  if (!c || (frame < 0 && frame != -1)) {
    SetError(MIXERR_PARAM);
    return -1;
  }
  PublicLock lock;
  if (!lock.Ok()) return -1;
  int32_t old =
      (c->loopStart == 0xFFFFFFFF || c->blockAlign == 0) ? -1 : static_cast<int32_t>(c->loopStart / c->blockAlign);
  if (frame == -1) {
    c->loopStart = 0xFFFFFFFF;
    c->flags &= ~MIXCH_LOOP;
  } else {
    uint64_t bytes = static_cast<uint64_t>(frame) * c->blockAlign;
    c->loopStart = bytes >= 0xFFFFFFFFu ? 0xFFFFFFFEu - (0xFFFFFFFEu % std::max<uint32_t>(c->blockAlign, 1))
                                        : static_cast<uint32_t>(bytes);
    c->flags |= MIXCH_LOOP;
  }
  StreamLoopUpdate(c);
  return old;
}

int32_t MixGetLoopPoint(MixChannel* c) {
  SetError(MIXERR_NONE);
  if (!c) {
    SetError(MIXERR_PARAM);
    return -1;
  }
  PublicLock lock;
  if (!lock.Ok()) return -1;
  if (c->loopStart == 0xFFFFFFFF || c->blockAlign == 0) return -1;
  return static_cast<int32_t>(c->loopStart / c->blockAlign);
}

int MixGetLevel(MixChannel* c, int zeroWhenSuspended) {
  MixState& s = State();
  SetError(MIXERR_NONE);
  if (!s.open.load() || !c) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  PublicLock lock;
  if (!lock.Ok()) return 0;
  if (zeroWhenSuspended == 1 && s.suspended) return 0;
  if (!(c->flags & MIXCH_LISTED) || !c->bodyPtr || c->blockAlign == 0) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  if (c->bits != 8 && c->bits != 16) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  Cursor cur = ChannelCursor(c);
  if (!*cur.ptr) return 0;
  uint32_t frames = std::min<uint32_t>(*cur.left / c->blockAlign, 100);
  uint32_t samples = frames * c->channels;
  const uint8_t* p = *cur.ptr;
  int peak = 0;
  for (uint32_t i = 0; i < samples; ++i) {
    int v;
    if (c->bits == 8) {
      v = Mix8to16Table[p[i]];
    } else {
      int16_t x;
      std::memcpy(&x, p + 2 * i, 2);
      v = x;
    }
    peak = std::max(peak, v < 0 ? -v : v);
  }
  return peak >> 7;
}

uint32_t MixTickElapsed(uint32_t tick) { return plat::TickCount() - tick; }

}  // namespace snd
