// Channel bodies: sounds held whole in memory, and sounds streamed from their
// files through three rotating buffers refilled by the stream thread.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/globalmem.h"
#include "platform/acm.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "snd/acm.h"
#include "snd/mix.h"
#include "snd/mixinternal.h"
#include "snd/wave.h"

namespace snd {

using namespace mixint;

namespace {

constexpr uint32_t kNoLoop = 0xFFFFFFFF;

// FileIoMutex around one read. Without the mixer (or after a time-out) the
// read goes on: each channel has its own file, the lock only orders reads.
class FileGuard {
 public:
  FileGuard() : m_(State().fileMutex.load()), locked_(m_ && plat::MutexWait(m_, kFileWaitMs) == plat::WAIT_OBJECT_0) {}
  ~FileGuard() {
    if (locked_) plat::MutexRelease(m_);
  }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

 private:
  plat::Mutex* m_;
  bool locked_;
};

int NormalVolume(int v) { return v >= 0 && v <= 254 ? v : 255; }
bool RateOk(uint32_t r) { return r == 22050 || r == 44100; }

// The stored format block as bytes and fields.
bool FormatLoad(plat::MemHandle h, uint32_t size, std::vector<uint8_t>& bytes, WAVEFORMATEX& f) {
  auto* p = static_cast<const uint8_t*>(plat::MemLock(h));
  if (!p) {
    SetError(MIXERR_MEMLOCK);
    return false;
  }
  size_t n = std::min<size_t>(size, plat::MemSize(h));
  bytes.assign(p, p + n);
  plat::MemUnlock(h);
  plat::WaveFormatRead(bytes.data(), bytes.size(), f);
  return true;
}

// A block of the stored format, owned by the channel.
plat::MemHandle FormatCopy(const std::vector<uint8_t>& bytes) {
  plat::MemHandle h =
      plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, std::max<size_t>(bytes.size(), kWaveFormatExSize));
  if (!h) {
    SetError(MIXERR_NOMEMORY);
    return 0;
  }
  void* p = plat::MemLock(h);
  if (!p) {
    SetError(MIXERR_MEMLOCK);
    plat::MemFree(h);
    return 0;
  }
  std::memcpy(p, bytes.data(), bytes.size());
  plat::MemUnlock(h);
  return h;
}

bool PcmFormatOk(const WAVEFORMATEX& f) {
  return RateOk(f.nSamplesPerSec) && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nChannels >= 1 &&
         f.nChannels <= 2;
}

// The 16-bit PCM that a compressed source converts to.
WAVEFORMATEX TargetFormat(const WAVEFORMATEX& src) {
  WAVEFORMATEX t;
  WaveMakePcmFormat(&t, src.nSamplesPerSec, 16, src.nChannels >= 2 ? 1 : 0);
  return t;
}

bool QueryConvert(const std::vector<uint8_t>& src) {
  if (AcmQueryConvert(src.data(), static_cast<uint32_t>(src.size()), nullptr, 0)) return true;
  SetError(AcmGetLastError().kind == ACMKIND_NODRIVER ? MIXERR_NOACM : MIXERR_ACM);
  return false;
}

void FillChannel(MixChannel* c, const WAVEFORMATEX& pcm, int volume) {
  c->rate = pcm.nSamplesPerSec;
  c->bits = pcm.wBitsPerSample;
  c->channels = pcm.nChannels;
  c->blockAlign = static_cast<uint16_t>(((c->bits + 7) / 8) * c->channels);
  c->volume = static_cast<uint16_t>(NormalVolume(volume));
  c->factor = MixVolumeTable[c->volume];
  c->position = 0;
  c->total = 0;
  c->loopStart = kNoLoop;
  c->next = c->prev = nullptr;
}

// Converts a whole compressed sound into a new block of 16-bit PCM, grown a
// second at a time until the converter runs dry.
bool ConvertWhole(uint32_t kind, const void* source, uint32_t offset, uint32_t size, const std::vector<uint8_t>& srcFmt,
                  const WAVEFORMATEX& src, const uint8_t* dstFmt, const WAVEFORMATEX& dst, plat::MemHandle& out,
                  uint32_t& outSize) {
  out = 0;
  outSize = 0;
  if (src.nAvgBytesPerSec == 0 || dst.nAvgBytesPerSec == 0) {
    SetError(MIXERR_FORMAT);
    return false;
  }
  uint64_t cap =
      ((static_cast<uint64_t>(size) + src.nAvgBytesPerSec - 1) / src.nAvgBytesPerSec + 1) * dst.nAvgBytesPerSec;
  if (cap > 0x7FFFFFFF) {
    SetError(MIXERR_NOMEMORY);
    return false;
  }
  plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, static_cast<size_t>(cap));
  if (!h) {
    SetError(MIXERR_NOMEMORY);
    return false;
  }
  AcmStream acm;
  int opened;
  {
    FileGuard io;
    opened = AcmOpen(&acm, kind, source, offset, size, srcFmt.data(), static_cast<uint32_t>(srcFmt.size()), dstFmt,
                     kWaveFormatExSize);
  }
  if (!opened) {
    SetError(MIXERR_ACM);
    plat::MemFree(h);
    return false;
  }
  uint32_t used = 0;
  bool ok = true;
  for (;;) {
    auto* p = static_cast<uint8_t*>(plat::MemLock(h));
    if (!p) {
      SetError(MIXERR_MEMLOCK);
      ok = false;
      break;
    }
    uint32_t want = static_cast<uint32_t>(plat::MemSize(h)) - used;
    uint32_t n = want;
    int r;
    {
      FileGuard io;
      r = AcmRead(&acm, p + used, &n);
    }
    plat::MemUnlock(h);
    if (!r) {
      SetError(MIXERR_ACM);
      ok = false;
      break;
    }
    used += n;
    if (n < want) break;
    if (plat::MemSize(h) + dst.nAvgBytesPerSec > 0x7FFFFFFF ||
        !plat::MemReAlloc(h, plat::MemSize(h) + dst.nAvgBytesPerSec, plat::MEM_MOVEABLE)) {
      SetError(MIXERR_NOMEMORY);
      ok = false;
      break;
    }
  }
  AcmClose(&acm);
  if (ok) {
    used -= used % std::max<uint32_t>(dst.nBlockAlign, 1);
    if (!plat::MemReAlloc(h, std::max<uint32_t>(used, 1), plat::MEM_MOVEABLE)) {
      SetError(MIXERR_MEMLOCK);
      ok = false;
    }
  }
  if (!ok) {
    plat::MemFree(h);
    return false;
  }
  out = h;
  outSize = used;
  return true;
}

// Reads a file region into a new block. The region is checked against the
// file first: a damaged size fails as the read would, without a block made
// for it.
bool ReadRegion(const char* path, uint32_t offset, uint32_t size, plat::MemHandle& out) {
  out = 0;
  FileGuard io;
  FILE* f = path ? plat::FileOpen(path, "rb") : nullptr;
  bool ok = f && plat::FileSeek(f, 0, SEEK_END);
  int64_t length = ok ? plat::FileTell(f) : -1;
  if (length < 0 || static_cast<int64_t>(offset) + size > length) {
    if (f) std::fclose(f);
    SetError(MIXERR_READ);
    return false;
  }
  out = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, size);
  auto* p = out ? static_cast<uint8_t*>(plat::MemLock(out)) : nullptr;
  if (!p) {
    std::fclose(f);
    SetError(out ? MIXERR_MEMLOCK : MIXERR_NOMEMORY);
    if (out) plat::MemFree(out);
    out = 0;
    return false;
  }
  ok = plat::FileSeek(f, offset, SEEK_SET) && std::fread(p, 1, size, f) == size;
  std::fclose(f);
  plat::MemUnlock(out);
  if (!ok) {
    SetError(MIXERR_READ);
    plat::MemFree(out);
    out = 0;
  }
  return ok;
}

// Makes the memory body over a sample block of `size` bytes.
bool MakeMemoryBody(MixChannel* c, plat::MemHandle samples, uint32_t size) {
  plat::MemHandle b = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, sizeof(MixMemBody));
  if (!b) {
    SetError(MIXERR_NOMEMORY);
    return false;
  }
  void* p = plat::MemLock(b);
  if (!p) {
    SetError(MIXERR_MEMLOCK);
    plat::MemFree(b);
    return false;
  }
  auto* body = new (p) MixMemBody;
  size = std::min<uint32_t>(size, static_cast<uint32_t>(plat::MemSize(samples)));
  body->size = size - size % std::max<uint16_t>(c->blockAlign, 1);
  body->samples = samples;
  plat::MemUnlock(b);
  c->body = b;
  c->bodyPtr = nullptr;
  c->flags = MIXCH_MEMORY;
  return true;
}

MixMemBody* Mem(MixChannel* c) { return static_cast<MixMemBody*>(c->bodyPtr); }
MixStreamBody* Stream(MixChannel* c) { return static_cast<MixStreamBody*>(c->bodyPtr); }
bool IsStream(const MixChannel* c) { return (c->flags & MIXCH_KIND_MASK) == MIXCH_STREAM; }

// Where a PCM stream goes on at its loop: the loop start when it lies inside
// the data, else the data start.
uint32_t LoopBytes(const MixStreamIo* io) {
  uint32_t ls = io->loopAt.load();
  if (ls == kNoLoop || ls >= io->dataSize) ls = 0;
  return ls - ls % std::max<uint16_t>(io->blockAlign, 1);
}

// Reads the next part of a PCM stream into buffer i. 0, or a MixError.
int32_t PcmFill(MixStreamIo* io, uint32_t i, bool loopAllowed) {
  MixPcmSource* src = io->pcm;
  if (src->left < io->blockAlign && loopAllowed && io->loopAt.load() != kNoLoop) {
    uint32_t ls = LoopBytes(io);
    src->position = io->dataOffset + ls;
    src->left = io->dataSize - ls;
    io->wrap[i] = 1;
  }
  uint32_t n = std::min(io->bufferBytes, src->left);
  n -= n % std::max<uint16_t>(io->blockAlign, 1);  // the tail of a partial frame is dropped
  if (n == 0) {
    src->left = 0;
    io->filled[i] = 0;
    return 0;
  }
  bool ok;
  {
    FileGuard guard;
    ok = plat::FileSeek(src->file, src->position, SEEK_SET) && std::fread(io->buf[i], 1, n, src->file) == n;
  }
  if (!ok) return MIXERR_READ;
  src->position += n;
  src->left -= n;
  io->filled[i] = n;
  return 0;
}

// Converts the next part of a compressed stream into buffer i.
int32_t AcmFill(MixStreamIo* io, uint32_t i) {
  MixAcmSource* src = io->conv;
  io->filled[i] = 0;
  if (src->ended) return 0;
  uint32_t n = io->bufferBytes;
  int r;
  {
    FileGuard guard;
    r = AcmRead(&src->acm, io->buf[i], &n);
  }
  if (!r) return MIXERR_ACM;
  if (n == 0) {
    if (io->loopAt.load() == kNoLoop) {
      src->ended = 1;
      return 0;
    }
    // A converted stream always loops back to the start of the sound.
    FileGuard guard;
    if (!AcmRewind(&src->acm)) return MIXERR_ACM;
    n = io->bufferBytes;
    if (!AcmRead(&src->acm, io->buf[i], &n)) return MIXERR_ACM;
    if (n) io->wrap[i] = 1;
  }
  n -= n % std::max<uint16_t>(io->blockAlign, 1);
  if (n == 0) src->ended = 1;
  io->filled[i] = n;
  return 0;
}

// Only stream channels' records are ever posted here.
void Refill(uint32_t i, MixStreamIo* io) {
  if (i >= 3 || !io) return;
  int32_t code = io->pcm ? PcmFill(io, i, true) : (io->conv ? AcmFill(io, i) : MIXERR_PROGRAM);
  if (code) {
    // Reported now, not seconds later when the output reaches this buffer;
    // the output thread then only pauses the channel (a negative code: the
    // report went out). Without a notify window the output thread ends the
    // channel. The event is set all the same, so stop and rewind never wait
    // for it in vain.
    io->filled[i] = 0;
    plat::MutexGuard report(io->reportMutex, kFileWaitMs);
    const bool told = State().notify.load() != 0 && !io->released.load();
    // One report per failure, however many buffers fail after it.
    const bool before = std::any_of(std::begin(io->failed), std::end(io->failed),
                                    [](const std::atomic<int32_t>& f) { return f.load() < 0; });
    io->failed[i] = told ? -code : code;
    if (told && !before) Notify(SYSMSG_SOUND_ERROR, code, io->channel);
  }
  plat::EventSet(io->events[i]);
}

// Frees a refill record, after its pending refills (none are left when this
// runs on the stream thread: they were queued before the release).
void StreamIoFree(MixStreamIo* io) {
  for (int i = 0; i < 3; ++i) {
    if (io->events[i]) {
      plat::EventWait(io->events[i], kFileWaitMs);  // a refill in progress finishes
      plat::EventDestroy(io->events[i]);
    }
    base::GlobalFreeAll(io->bufHandle[i]);
  }
  if (io->pcm) {
    if (io->pcm->file) std::fclose(io->pcm->file);
    delete io->pcm;
  }
  if (io->conv) {
    AcmClose(&io->conv->acm);
    delete io->conv;
  }
  plat::MutexDestroy(io->reportMutex);
  delete io;
}

// Lets a channel's refill record go without waiting for its refills: freed
// at once when none is pending, else by the stream thread after the pending
// ones (refills are posted under MixMutex before the channel is released, so
// they are queued ahead of the release).
void StreamIoRelease(MixStreamIo* io) {
  {
    plat::MutexGuard report(io->reportMutex, kFileWaitMs);
    io->released.store(true);
  }
  bool pending = false;
  for (auto* e : io->events) pending = pending || (e && plat::EventWait(e, 0) != plat::WAIT_OBJECT_0);
  if (pending && plat::ThreadPost(State().streamThread, kMsgStreamRelease, 0, reinterpret_cast<intptr_t>(io))) return;
  StreamIoFree(io);  // none pending, or no stream thread left to free it
}

bool StreamPrepare(MixChannel* c, MixStreamBody* b) {
  auto* io = new (std::nothrow) MixStreamIo;
  if (!io) {
    SetError(MIXERR_NOMEMORY);
    return false;
  }
  b->io = io;
  io->channel = c;
  io->blockAlign = std::max<uint16_t>(c->blockAlign, 1);
  io->dataOffset = b->dataOffset;
  io->dataSize = b->dataSize;
  io->bufferBytes = b->bufferBytes;
  io->reportMutex = plat::MutexCreate(false);
  if (!io->reportMutex) {
    SetError(MIXERR_API);
    return false;
  }
  if (c->flags & MIXCH_PCM) {
    io->pcm = new (std::nothrow) MixPcmSource;
    if (!io->pcm) {
      SetError(MIXERR_NOMEMORY);
      return false;
    }
    FileGuard guard;
    io->pcm->file = plat::FileOpen(b->path, "rb");
    io->pcm->position = b->dataOffset;
    io->pcm->left = b->dataSize;
    if (!io->pcm->file || !plat::FileSeek(io->pcm->file, b->dataOffset, SEEK_SET)) {
      SetError(MIXERR_READ);
      return false;
    }
  } else {
    std::vector<uint8_t> fmt;
    WAVEFORMATEX f;
    if (!FormatLoad(c->format, c->formatSize, fmt, f)) return false;
    io->conv = new (std::nothrow) MixAcmSource;
    if (!io->conv) {
      SetError(MIXERR_NOMEMORY);
      return false;
    }
    WAVEFORMATEX t;
    WaveMakePcmFormat(&t, c->rate, 16, c->channels >= 2 ? 1 : 0);
    uint8_t tb[kWaveFormatExSize];
    plat::WaveFormatWrite(t, tb);
    FileGuard guard;
    if (!AcmOpen(&io->conv->acm, ACMSTREAM_FILE, b->path, b->dataOffset, b->dataSize, fmt.data(),
                 static_cast<uint32_t>(fmt.size()), tb, kWaveFormatExSize)) {
      SetError(MIXERR_READ);
      return false;
    }
  }
  for (int i = 0; i < 3; ++i) {
    io->events[i] = plat::EventCreate(true, true);
    if (!io->events[i]) {
      SetError(MIXERR_API);
      return false;
    }
    io->bufHandle[i] = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, b->bufferBytes);
    io->buf[i] = io->bufHandle[i] ? static_cast<uint8_t*>(plat::MemLock(io->bufHandle[i])) : nullptr;
    if (!io->buf[i]) {
      SetError(MIXERR_NOMEMORY);
      return false;
    }
  }
  return true;
}

}  // namespace

namespace mixint {

void StreamLoopUpdate(MixChannel* c) {
  if (!IsStream(c) || !c->bodyPtr) return;
  uint32_t at = kNoLoop;
  if (c->flags & MIXCH_LOOP) at = c->loopStart == kNoLoop ? 0 : c->loopStart;
  if (MixStreamIo* io = Stream(c)->io) io->loopAt.store(at);
}

Cursor ChannelCursor(MixChannel* c) {
  if (IsStream(c)) return {&Stream(c)->cursor, &Stream(c)->left};
  return {&Mem(c)->cursor, &Mem(c)->left};
}

bool MemoryRestart(MixChannel* c) {
  MixMemBody* b = Mem(c);
  if (b->size < std::max<uint16_t>(c->blockAlign, 1) || !b->ptr) return false;
  b->cursor = b->ptr;
  b->left = b->size;
  return true;
}

Next StreamAdvance(MixChannel* c, int32_t* code) {
  MixStreamBody* b = Stream(c);
  MixStreamIo* io = b->io;
  uint32_t next = (b->current + 1) % 3;
  if (plat::EventWait(io->events[next], 0) != plat::WAIT_OBJECT_0) return Next::NotReady;
  if (const int32_t f = io->failed[next].exchange(0)) {
    *code = f;  // reported once; played on, the buffer counts as the end
    return Next::Failed;
  }
  if (io->filled[next] == 0) return Next::Ended;
  uint32_t finished = b->current;
  b->current = next;
  b->cursor = io->buf[next];
  b->left = io->filled[next];
  if (io->wrap[next] & 1) {
    c->position = MIX_COUNTER_STEP;
    io->wrap[next] = 0;
  }
  plat::EventReset(io->events[finished]);
  plat::ThreadPost(State().streamThread, MIXM_REFILL, finished, reinterpret_cast<intptr_t>(io));
  return Next::Ready;
}

bool Prepare(MixChannel* c) {
  if (c->flags & MIXCH_PREPARED) return true;
  if (!c->body) {
    SetError(MIXERR_PROGRAM);
    return false;
  }
  c->bodyPtr = plat::MemLock(c->body);
  if (!c->bodyPtr) {
    SetError(MIXERR_MEMLOCK);
    return false;
  }
  bool ok;
  if (IsStream(c)) {
    ok = StreamPrepare(c, Stream(c));
    StreamLoopUpdate(c);
  } else {
    MixMemBody* b = Mem(c);
    b->ptr = static_cast<uint8_t*>(plat::MemLock(b->samples));
    b->cursor = b->ptr;
    b->left = 0;
    ok = b->ptr != nullptr;
    if (!ok) SetError(MIXERR_MEMLOCK);
  }
  FlagsChange(c, MIXCH_PREPARED, 0);
  if (!ok) Unprepare(c);
  return ok;
}

void Unprepare(MixChannel* c) {
  if (!(c->flags & MIXCH_PREPARED)) return;
  if (c->bodyPtr) {
    if (IsStream(c)) {
      MixStreamBody* b = Stream(c);
      // A refill under way keeps its buffers until it is done; the channel
      // gets fresh ones when it is prepared again.
      if (b->io) StreamIoRelease(std::exchange(b->io, nullptr));
      b->cursor = nullptr;
      b->left = 0;
    } else {
      MixMemBody* b = Mem(c);
      if (b->ptr) plat::MemUnlock(b->samples);
      b->ptr = nullptr;
      b->cursor = nullptr;
      b->left = 0;
    }
    plat::MemUnlock(c->body);
  }
  c->bodyPtr = nullptr;
  FlagsChange(c, 0, MIXCH_PREPARED);
}

bool Rewind(MixChannel* c) {
  MixState& s = State();
  bool wasPaused;
  {
    // Paused, the output thread skips the channel while it is rewound. Whether
    // it is still prepared is asked under the lock: the output thread
    // releases a channel that ends.
    plat::MutexGuard lock(s.open.load() ? s.mixMutex : nullptr, kPublicWaitMs);
    if (s.open.load() && !lock.Locked()) {
      SetError(MIXERR_API);
      return false;
    }
    if (!(c->flags & MIXCH_PREPARED) || !c->bodyPtr || (IsStream(c) && !Stream(c)->io)) {
      SetError(MIXERR_PROGRAM);
      return false;
    }
    wasPaused = (c->flags & MIXCH_PAUSE) != 0;
    c->flags |= MIXCH_PAUSE;
    c->position = 0;
    c->total = 0;
    StreamLoopUpdate(c);
    if (!IsStream(c)) {
      MixMemBody* b = Mem(c);
      b->cursor = b->ptr;
      b->left = b->size;
    } else {
      // Nothing to measure while the buffers are filled again.
      Stream(c)->cursor = nullptr;
      Stream(c)->left = 0;
    }
  }
  int32_t code = 0;
  // The channel's own record: the output thread leaves a paused channel as
  // it is, so nothing else lets it go meanwhile.
  MixStreamIo* io = IsStream(c) ? Stream(c)->io : nullptr;
  if (io) {
    for (auto* e : io->events) plat::EventWait(e, kFileWaitMs);
    for (auto* e : io->events) plat::EventReset(e);
    for (int i = 0; i < 3; ++i) {
      io->filled[i] = io->wrap[i] = 0;
      io->failed[i] = 0;
    }
    if (io->conv) {
      io->conv->ended = 0;
      bool ok;
      {
        FileGuard guard;
        ok = AcmRewind(&io->conv->acm) != 0;
      }
      if (!ok) code = MIXERR_ACM;
      for (uint32_t i = 0; i < 3 && !code && !io->conv->ended; ++i) code = AcmFill(io, i);
      io->wrap[0] = 0;
    } else if (io->pcm) {
      io->pcm->position = io->dataOffset;
      io->pcm->left = io->dataSize;
      bool ok;
      {
        FileGuard guard;
        ok = plat::FileSeek(io->pcm->file, io->dataOffset, SEEK_SET);
      }
      if (!ok) code = MIXERR_READ;
      for (uint32_t i = 0; i < 3 && !code; ++i) {
        if (io->pcm->left < io->blockAlign && io->loopAt.load() == kNoLoop) break;
        code = PcmFill(io, i, i > 0);
      }
    } else {
      code = MIXERR_PROGRAM;
    }
    if (code) {
      for (int i = 0; i < 3; ++i) io->filled[i] = 0;
    }
  }
  plat::MutexGuard lock(s.open.load() ? s.mixMutex : nullptr, kPublicWaitMs);
  bool locked = !s.open.load() || lock.Locked();
  if (io) {
    // Under the lock: the level meter reads the cursor and its count together.
    MixStreamBody* b = Stream(c);
    b->current = 0;
    b->cursor = io->buf[0];
    b->left = io->filled[0];
  }
  if (code) {
    SetError(code);
    if (locked) ListUnlink(c);
  } else {
    c->flags &= ~MIXCH_FAILED;
  }
  if (io)
    for (auto* e : io->events) plat::EventSet(e);
  // Without the lock the pause stays: a paused channel is never raced.
  if (locked && !wasPaused) c->flags &= ~MIXCH_PAUSE;
  if (!locked && !code) {
    SetError(MIXERR_API);
    return false;
  }
  return code == 0;
}

uint32_t StreamThreadMain() {
  for (;;) {
    plat::ThreadMsg m;
    plat::ThreadGetMessage(m);
    if (m.msg == plat::WM_QUIT) return 0;
    if (m.msg == MIXM_REFILL) Refill(static_cast<uint32_t>(m.wParam), reinterpret_cast<MixStreamIo*>(m.lParam));
    if (m.msg == kMsgStreamRelease) StreamIoFree(reinterpret_cast<MixStreamIo*>(m.lParam));
  }
}

}  // namespace mixint

// --- Opening and closing ---

int MixChannelOpenWave(MixChannel* c, WaveData* wave, int volume) {
  SetError(MIXERR_NONE);
  if (!c || !wave || !wave->format) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  std::vector<uint8_t> fmt;
  WAVEFORMATEX f;
  if (!FormatLoad(wave->format, wave->formatSize, fmt, f)) return 0;
  if (!RateOk(f.nSamplesPerSec)) {
    SetError(MIXERR_FORMAT);
    return 0;
  }
  if (f.wFormatTag != plat::WAVE_FORMAT_PCM) {
    if (!QueryConvert(fmt)) return 0;
    auto* samples = static_cast<const uint8_t*>(plat::MemLock(wave->samples));
    if (!samples) {
      SetError(MIXERR_MEMLOCK);
      return 0;
    }
    uint32_t srcSize = std::min<uint32_t>(wave->dataSize, static_cast<uint32_t>(plat::MemSize(wave->samples)));
    WaveData tmp;
    if (!WaveCreate(&tmp, nullptr, f.nSamplesPerSec, 16, f.nChannels >= 2 ? 1 : 0, 0)) {
      plat::MemUnlock(wave->samples);
      SetError(MIXERR_WAVE);
      return 0;
    }
    std::vector<uint8_t> tfmt;
    WAVEFORMATEX t;
    plat::MemHandle block = 0;
    uint32_t size = 0;
    bool ok = FormatLoad(tmp.format, tmp.formatSize, tfmt, t) && tfmt.size() >= kWaveFormatExSize &&
              ConvertWhole(ACMSTREAM_MEMORY, samples, 0, srcSize, fmt, f, tfmt.data(), t, block, size);
    plat::MemUnlock(wave->samples);
    if (!ok) {
      WaveRelease(&tmp);
      return 0;
    }
    WaveRelease(wave);
    tmp.samples = block;
    tmp.dataSize = size;
    *wave = tmp;
    f = t;
  }
  if (!PcmFormatOk(f)) {
    SetError(MIXERR_FORMAT);
    return 0;
  }
  FillChannel(c, f, volume);
  if (!MakeMemoryBody(c, wave->samples, wave->dataSize)) {
    c->flags = 0;
    return 0;
  }
  c->format = wave->format;
  c->formatSize = wave->formatSize;
  return 1;
}

int MixChannelLoadPcm(MixChannel* c, plat::MemHandle format, uint32_t formatSize, const char* path, uint32_t offset,
                      uint32_t dataSize, int volume) {
  SetError(MIXERR_NONE);
  if (!c || !format || !path) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  std::vector<uint8_t> fmt;
  WAVEFORMATEX f;
  if (!FormatLoad(format, formatSize, fmt, f)) return 0;
  if (f.wFormatTag != plat::WAVE_FORMAT_PCM || !PcmFormatOk(f)) {
    SetError(MIXERR_FORMAT);
    return 0;
  }
  plat::MemHandle samples = 0;
  if (!ReadRegion(path, offset, dataSize, samples)) return 0;
  plat::MemHandle copy = FormatCopy(fmt);
  if (!copy) {
    plat::MemFree(samples);
    return 0;
  }
  FillChannel(c, f, volume);
  if (!MakeMemoryBody(c, samples, dataSize)) {
    plat::MemFree(samples);
    plat::MemFree(copy);
    c->flags = 0;
    return 0;
  }
  c->format = copy;
  c->formatSize = static_cast<uint32_t>(fmt.size());
  return 1;
}

int MixChannelOpenFile(MixChannel* c, plat::MemHandle format, uint32_t formatSize, const char* path, uint32_t offset,
                       uint32_t dataSize, int volume) {
  SetError(MIXERR_NONE);
  if (!c || !format || !path || std::strlen(path) >= sizeof(MixStreamBody::path)) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  std::vector<uint8_t> fmt;
  WAVEFORMATEX f;
  if (!FormatLoad(format, formatSize, fmt, f)) return 0;
  if (!RateOk(f.nSamplesPerSec)) {
    SetError(MIXERR_FORMAT);
    return 0;
  }
  bool pcm = f.wFormatTag == plat::WAVE_FORMAT_PCM;
  WAVEFORMATEX out = f;
  if (!pcm) {
    out = TargetFormat(f);
    if (!QueryConvert(fmt)) return 0;
  }
  if (!PcmFormatOk(out) || f.nAvgBytesPerSec == 0) {
    SetError(MIXERR_FORMAT);
    return 0;
  }
  plat::MemHandle copy = FormatCopy(fmt);
  if (!copy) return 0;
  FillChannel(c, out, volume);
  if (static_cast<uint64_t>(dataSize) > 9ull * f.nAvgBytesPerSec) {
    plat::MemHandle b = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, sizeof(MixStreamBody));
    void* p = b ? plat::MemLock(b) : nullptr;
    if (!p) {
      SetError(b ? MIXERR_MEMLOCK : MIXERR_NOMEMORY);
      plat::MemFree(b);
      plat::MemFree(copy);
      return 0;
    }
    auto* body = new (p) MixStreamBody;
    std::strcpy(body->path, path);
    body->dataOffset = offset;
    body->dataSize = dataSize;
    body->bufferBytes = c->rate * c->blockAlign * 3;
    plat::MemUnlock(b);
    c->body = b;
    c->bodyPtr = nullptr;
    c->flags = MIXCH_STREAM | (pcm ? MIXCH_PCM : MIXCH_ACM);
  } else {
    plat::MemHandle samples = 0;
    uint32_t size = 0;
    bool ok;
    if (pcm) {
      size = dataSize - dataSize % c->blockAlign;
      ok = ReadRegion(path, offset, size, samples);
    } else {
      uint8_t tb[kWaveFormatExSize];
      plat::WaveFormatWrite(out, tb);
      ok = ConvertWhole(ACMSTREAM_FILE, path, offset, dataSize, fmt, f, tb, out, samples, size);
    }
    if (!ok || !MakeMemoryBody(c, samples, size)) {
      plat::MemFree(samples);
      plat::MemFree(copy);
      c->flags = 0;
      return 0;
    }
  }
  c->format = copy;
  c->formatSize = static_cast<uint32_t>(fmt.size());
  return 1;
}

int MixChannelPrepare(MixChannel* c) {
  SetError(MIXERR_NONE);
  if (!c || (c->flags & MIXCH_KIND_MASK) == 0) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  return Prepare(c) ? 1 : 0;
}

int MixChannelUnprepare(MixChannel* c) {
  SetError(MIXERR_NONE);
  if (!c) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  if (c->flags & MIXCH_LISTED) {
    SetError(MIXERR_PROGRAM);  // still playing
    return 0;
  }
  Unprepare(c);
  FlagsChange(c, 0, MIXCH_PLAYPREP);
  return 1;
}

int MixChannelRewind(MixChannel* c) {
  SetError(MIXERR_NONE);
  if (!c) {
    SetError(MIXERR_PARAM);
    return 0;
  }
  return Rewind(c) ? 1 : 0;
}

void mixint::ChannelFree(MixChannel* c) {
  Unprepare(c);
  if (c->body) {
    if (!IsStream(c)) {
      auto* b = static_cast<MixMemBody*>(plat::MemLock(c->body));
      if (b) {
        base::GlobalFreeAll(b->samples);
        plat::MemUnlock(c->body);
      }
    }
    base::GlobalFreeAll(c->body);
  }
  base::GlobalFreeAll(c->format);
  c->body = 0;
  c->bodyPtr = nullptr;
  c->format = 0;
  c->formatSize = 0;
  c->flags = 0;
}

}  // namespace snd
