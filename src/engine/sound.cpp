/*
 * Plays BGM, voices and sound effects on a fixed table of records, each pairing a mixer channel
 * with an ID, a type and flags. A play call takes a free record, finds and opens the sound and
 * hands it to the mixer; the mixer's end or error report comes back through SoundNotice, which
 * frees the record or marks it idle. Stopping is therefore a request followed by a polling wait
 * for that report. Looped sounds of a type that is switched off stay behind as held records, which
 * SoundTypeOn starts again. The table, the voice count and the current BGM are shared under the
 * sound mutex.
 */
#include "engine/sound.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/debuglog.h"
#include "engine/errorbox.h"
#include "engine/inputstate.h"
#include "engine/settings.h"
#include "engine/sysmem.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/tick.h"
#include "engine/wait.h"
#include "pack/archive.h"
#include "pack/container.h"
#include "platform/clock.h"
#include "snd/acm.h"
#include "snd/wave.h"

namespace engine {

// A record with type 0 is free. Its index is part of the ID handed out, so records never move.
std::array<SoundChannel, kSoundTableSize> SoundTable;
namespace {
// Advanced for each new ID, so that a slot used again gets another ID and old IDs stop matching.
uint32_t SoundSerial = 0;
// The word behind VoiceCount.
std::atomic<int32_t> g_voiceCount{0};
}  // namespace
// The read-only view for other code; VoiceCountUp, VoiceCountDown and TableEmpty do the changes.
const std::atomic<int32_t>& VoiceCount = g_voiceCount;
// The BGM last started by BGMPlay or BGMChange, looped or not; 0 when there is none.
std::atomic<ResID> CurrentBGM{0};
// Filled for looped BGM only. After a one-shot BGM it stays empty, so BGMPlay with the same name
// starts the piece again instead of keeping it.
char CurrentBGMName[512] = {};
int32_t CurrentBGMVolume = 0;
// IDs of prepared sounds by slot; 0 means the slot is empty.
std::array<std::atomic<ResID>, kSysSESlots> SysSETable{};
plat::Mutex* SoundMutexEngine() { return SoundMutex.load(); }

namespace {

constexpr int32_t kSiteBGMStreamError = 24442;
constexpr int32_t kSiteVoiceStreamError = 24446;
constexpr uint32_t kStopWaitMs = 1000;

const std::string& TextRecognize() {
  static const std::string& s = base::SjisLiteral("サウンドファイルの認識エラーです。");
  return s;
}
const std::string& TextNoChannel() {
  static const std::string& s = base::SjisLiteral("サウンドチャンネルを確保できませんでした。");
  return s;
}

// Null while no hook is installed.
plat::Mutex* Mutex() {
  SoundMutexProc p = SoundMutexHook.load();
  return p ? p() : nullptr;
}

// The table lock for a scope; after a time-out the work goes on unlocked.
class Lock {
 public:
  Lock() : guard_(Mutex(), SOUND_MUTEX_WAIT_MS) {}
  void Release() { guard_.Release(); }

 private:
  plat::MutexGuard guard_;
};

bool QuitOrAbort() { return SysQuitFlag.load() != 0 || SysAbortFlag.load() != 0; }

// Lets go of every hold this thread has on the sound mutex while a box waits
// for the user, so other threads' sound calls go on; the holds are taken
// again afterwards (a hold not taken back within the bound is a time-out,
// which the guards above release harmlessly).
class Unlocked {
 public:
  // One thread can hold the mutex several times, as when SoundPlay calls SoundFileLoad under its
  // own lock. Each release is counted so that the destructor takes back the same number of holds.
  Unlocked() : m_(Mutex()) {
    while (m_ && plat::MutexOwned(m_) && plat::MutexRelease(m_)) ++holds_;
  }
  ~Unlocked() {
    for (int i = 0; i < holds_; ++i) plat::MutexWait(m_, SOUND_MUTEX_WAIT_MS);
  }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  plat::Mutex* m_;
  int holds_ = 0;
};

int32_t BoxRetryUnlocked(plat::Hwnd wnd, const char* message, const char* fileName, const char* detail, int32_t site,
                         int32_t code, int32_t subCode) {
  Unlocked u;
  return ErrorBoxRetry(wnd, message, fileName, detail, site, code, subCode);
}

int32_t PlayBoxUnlocked(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code,
                        int32_t subCode) {
  Unlocked u;
  return SoundErrorBox(wnd, fileName, path, site, code, subCode);
}

// One step of a polling wait: on the main thread the queue is served first,
// so the end report being waited for can arrive.
void Poll(uint32_t ms) {
  if (plat::IsMainThread()) plat::MainPump();
  plat::SleepMs(ms);
}

int32_t Clamp15(int32_t v) { return v < 0 ? 0 : (v > 15 ? 15 : v); }

// Another type gives 0, which makes SoundMixVolume silent for it.
int32_t TypeVolume(int32_t type) {
  switch (type) {
    case SOUND_BGM:
      return BGMVolume.load();
    case SOUND_VOICE:
      return VoiceVolume.load();
    case SOUND_SE:
      return SEVolume.load();
    default:
      return 0;
  }
}

// 1 when the type is switched off, 0 when on, -1 for another type.
int32_t TypeOff(int32_t type) {
  // BGMMode 1 counts as on, since that mode only pauses the BGM while a voice plays.
  switch (type) {
    case SOUND_BGM:
      return BGMMode.load() == 2 ? 1 : 0;
    case SOUND_VOICE:
      return VoiceOff.load() == 1 ? 1 : 0;
    case SOUND_SE:
      return SEOff.load() == 1 ? 1 : 0;
    default:
      return -1;
  }
}

// Where the files of one sound type are looked for; kind is the word shown in the box when no file
// is found. The pointers are borrowed from globals and not freed here.
struct TypeData {
  pack::ArcSet* set;
  const std::string* loose;
  const char* kind;
};

bool TypeDataGet(int32_t type, TypeData& d) {
  switch (type) {
    case SOUND_BGM:
      d = {DataArcSets.bgmArcSet, &SysFolders.bgmLooseFolder, "BGM"};
      return true;
    case SOUND_VOICE:
      d = {DataArcSets.voiceArcSet, &SysFolders.voiceLooseFolder, "VOICE"};
      return true;
    case SOUND_SE:
      d = {DataArcSets.seArcSet, &SysFolders.seLooseFolder, "SE"};
      return true;
    default:
      return false;
  }
}

// The output thread changes a channel's flags and counters while it mixes:
// read them through the mixer, under its lock (all zero when it cannot be had).
snd::MixChannelState MixState(const SoundChannel& c) {
  snd::MixChannelState st;
  snd::MixChannelStateGet(&c.mix, &st);
  return st;
}
bool Looping(const SoundChannel& c) { return (MixState(c).flags & snd::MIXCH_LOOP) != 0; }
// Listed and open are different states: a sound that has ended can be out of the mixer's list
// while its channel is still open, and SoundStop treats the two apart.
bool MixerHolds(const SoundChannel& c) { return (MixState(c).flags & snd::MIXCH_LISTED) != 0; }
bool MixerOpen(const SoundChannel& c) { return (MixState(c).flags & snd::MIXCH_KIND_MASK) != 0; }

// Callers hold the table lock. Emptying the name is what makes the next BGMPlay start afresh even
// for the same piece.
void ForgetBGM() {
  CurrentBGM = 0;
  CurrentBGMName[0] = 0;
  CurrentBGMVolume = 0;
}

// Whether each channel's current play is counted in VoiceCount, so a second
// report of one play (a failed stream that is then stopped) or a report of
// an earlier play cannot count a voice down twice.
std::array<bool, kSoundTableSize> g_voiceCounted{};

// The index comes from the address, so c must be an element of SoundTable and not a copy.
size_t SlotOf(const SoundChannel& c) { return static_cast<size_t>(&c - SoundTable.data()); }

// fetch_add gives the count before the addition, so just the first voice, which sees 0, mutes the
// BGM in BGMMode 1.
void VoiceCountUp(SoundChannel& c) {
  bool& counted = g_voiceCounted[SlotOf(c)];
  if (counted) return;
  counted = true;
  if (g_voiceCount.fetch_add(1) == 0 && BGMMode.load() == 1) SoundMuteAll(SOUND_BGM, 1);
}

// May be called for a channel of any type; one that was not counted is left alone. With two voices
// playing, the first to end takes the count from 2 to 1 and the BGM stays muted; the second takes
// it to 0 and the BGM goes on.
void VoiceCountDown(SoundChannel& c) {
  bool& counted = g_voiceCounted[SlotOf(c)];
  if (!counted) return;
  counted = false;
  int32_t n = g_voiceCount.load();
  if (n <= 0) return;
  g_voiceCount = n - 1;
  if (n == 1 && BGMMode.load() == 1) SoundMuteAll(SOUND_BGM, 0);
}

// Free or idle after an end or failure report.
void EndRecord(SoundChannel& c) {
  // A record without SNDF_AUTOFREE, such as a prepared sound, keeps its ID and its open mixer
  // channel and can be played again.
  if (c.flags & SNDF_AUTOFREE) {
    c.flags &= ~SNDF_AUTOFREE;
    SoundFree(c.id);
  } else {
    c.flags &= ~SNDF_PLAYING;
  }
}

// The file to open and the region of it that holds the sound.
struct Found {
  char path[pack::kArcPathMax] = {};
  uint32_t offset = 0, size = 0;
};

// An empty loose folder is passed on as null, and the tl and th results are dropped.
bool Find(const std::string& rel, const TypeData& d, Found& f) {
  uint32_t tl = 0, th = 0;
  return pack::ArcFileFind(f.path, &f.offset, &f.size, &tl, &th, rel.c_str(), d.set,
                           d.loose->empty() ? nullptr : d.loose->c_str()) != 0;
}

void LogNoAcm(const char* fileName) {
  std::string line = std::string(fileName) + " ACM Driver not find.";
  DebugLogPut(line.c_str());
}

// Retry sends SoundFileLoad round its loop, which works out the volume and searches for the file
// again.
enum class Attempt { Ok, Failed, Retry };

// Opens the mixer channel of one attempt. Ok, Failed (after a box or the ACM
// log line) or Retry.
Attempt OpenChannel(plat::Hwnd wnd, SoundChannel& c, const char* bareName, const TypeData& d, uint32_t flags,
                    int32_t mixVolume, std::string& fileName, Found& f) {
  // A record used for a second play, or for another attempt, may still have its earlier sound
  // open.
  if (MixerOpen(c)) snd::MixChannelClose(&c.mix);
  const std::string base = bareName;
  struct Kind {
    const char* ext;
    bool mrd;
    int32_t formatSite, openSite;
  };
  // The order decides: .WAV is tried before .MPN, and .MWA comes last. The first name that is
  // found settles the matter; if that file turns out bad, the other extensions are not tried.
  constexpr Kind kinds[] = {{".WAV", false, kSoundSiteWavFormat, kSoundSiteWavOpen},
                            {".MPN", true, kSoundSiteMpnFormat, kSoundSiteMpnOpen}};
  for (const Kind& k : kinds) {
    fileName = base + k.ext;
    if (!Find(fileName, d, f)) continue;
    plat::MemHandle format = 0;
    uint32_t formatSize = 0, dataOffset = 0, dataSize = 0;
    int ok;
    {
      // The guard's scope ends before any box is shown, so it is not held while the user decides.
      snd::MixFileGuard lock;
      ok = k.mrd ? snd::WaveParseMrd(f.path, nullptr, f.offset, &format, &formatSize, &dataOffset, &dataSize)
                 : snd::WaveParseRiff(f.path, nullptr, f.offset, &format, &formatSize, &dataOffset, &dataSize);
    }
    // The sound must lie inside the file region that was found: a damaged
    // header must not play the neighbouring bytes of the archive.
    int32_t err = snd::WaveGetLastError();
    // With a region at offset 1000 of size 500, data at 1200 of size 400 would end at 1600, past
    // 1500, and is refused. The sums are 64-bit so that huge sizes from a header cannot wrap round
    // and pass.
    if (ok && (dataOffset < f.offset || uint64_t{dataOffset} + dataSize > uint64_t{f.offset} + f.size)) {
      // The parse itself succeeded, so its format block has to be freed here before the failure is
      // reported.
      SysGlobalFreeAll(format);
      ok = 0;
      err = k.mrd ? snd::WAVEERR_BADFILE : snd::WAVEERR_BADRIFF;
    }
    if (!ok) {
      return BoxRetryUnlocked(wnd, TextRecognize().c_str(), fileName.c_str(), f.path, k.formatSite, -1, err)
                 ? Attempt::Retry
                 : Attempt::Failed;
    }
    // A prepared sound goes through the PCM load; a direct play is opened on the file.
    ok = (flags & SFL_PREPARE)
             ? snd::MixChannelLoadPcm(&c.mix, format, formatSize, f.path, dataOffset, dataSize, mixVolume)
             : snd::MixChannelOpenFile(&c.mix, format, formatSize, f.path, dataOffset, dataSize, mixVolume);
    // Freed whether or not the channel opened, because the block belongs to this function.
    SysGlobalFreeAll(format);
    if (ok) return Attempt::Ok;
    uint32_t device = 0;
    err = snd::MixGetLastError(&device);
    // A missing ACM driver gets a log line and no box, so the user is not offered a retry.
    if (err == snd::MIXERR_NOACM) {
      LogNoAcm(fileName.c_str());
      return Attempt::Failed;
    }
    // For an ACM error the sub-code comes from the ACM layer, otherwise it is the device code of
    // the mixer.
    int32_t sub = err == snd::MIXERR_ACM ? snd::AcmGetLastError().kind : static_cast<int32_t>(device);
    return PlayBoxUnlocked(wnd, fileName.c_str(), f.path, k.openSite, err, sub) ? Attempt::Retry : Attempt::Failed;
  }
  fileName = base + ".MWA";
  if (!Find(fileName, d, f)) {
    // None of the three extensions was found, so the box names the bare name and the kind of sound
    // rather than the last file tried.
    return BoxRetryUnlocked(wnd, base::ErrorText(base::LERR_NOFILE), bareName, d.kind, kSoundSiteNoFile, -1, -1)
               ? Attempt::Retry
               : Attempt::Failed;
  }
  snd::WaveData wave;
  int ok;
  {
    snd::MixFileGuard lock;
    ok = pack::ExtLoadWave(&wave, f.path, f.offset);
  }
  if (!ok) {
    pack::ExtLoadError e = pack::ExtGetLoadError();
    return PlayBoxUnlocked(wnd, fileName.c_str(), f.path, kSoundSiteMwaLoad, e.kind, e.code) ? Attempt::Retry
                                                                                             : Attempt::Failed;
  }
  // SFL_PREPARE makes no difference for this format. On success the channel takes the wave over;
  // on failure it still belongs to this function.
  if (snd::MixChannelOpenWave(&c.mix, &wave, mixVolume)) return Attempt::Ok;
  uint32_t device = 0;
  int32_t err = snd::MixGetLastError(&device);
  snd::WaveRelease(&wave);  // not taken by the channel
  if (err == snd::MIXERR_NOACM) {
    LogNoAcm(fileName.c_str());
    return Attempt::Failed;
  }
  return PlayBoxUnlocked(wnd, fileName.c_str(), f.path, kSoundSiteMwaOpen, err, static_cast<int32_t>(device))
             ? Attempt::Retry
             : Attempt::Failed;
}

// Takes a channel for SoundPlay / SoundPrepare (given or new), with the
// Retry box of the site; 0 when cancelled.
ResID ChannelTake(plat::Hwnd wnd, ResID id, int32_t type, int32_t manageID, int32_t volume, const char* name,
                  int32_t site) {
  // Each round looks again, because the table can change while the box has the lock released. A
  // given ID that no longer names a record leads to the same box as a full table.
  for (;;) {
    if (id == 0) {
      ResID got = SoundAlloc(type, manageID, volume);
      if (got) return got;
    } else if (SoundChannel* c = SoundSlotGet(id)) {
      c->volume = Clamp15(volume);
      return id;
    }
    if (!BoxRetryUnlocked(wnd, TextNoChannel().c_str(), name, "", site, -1, -1)) return 0;
  }
}

// Waits until a stopped channel has lost SNDF_PLAYING (or its record); 1, or
// 0 after kStopWaitMs.
int32_t StopWait(ResID id) {
  const uint32_t start = plat::TickCount();
  for (;;) {
    SoundChannel* c = SoundSlotGet(id);
    // A record that was freed, or whose slot has a new ID by now, counts as stopped.
    if (!c || !(c->flags & SNDF_PLAYING)) return 1;
    // On quit the wait ends at once with 1, even if the flag is still set.
    if (SysQuitFlag.load()) return 1;
    if (TickPassed(start) >= kStopWaitMs) return 0;
    Poll(1);
  }
}

}  // namespace

// --- Table ---

namespace {

// Closes what the table holds and empties it, the system sounds, the current
// BGM and the voice count; owner words the slot indexes or 0.
void TableEmpty(bool slotOwners, uint32_t serial) {
  Lock lock;
  for (size_t i = 0; i < kSoundTableSize; ++i) {
    SoundChannel& c = SoundTable[i];
    // The channel has to be closed before its mixer record is overwritten, or what it holds would
    // be lost.
    if (MixerOpen(c)) snd::MixChannelClose(&c.mix);
    c.mix = snd::MixChannel{};
    // SoundNotice refuses a report with either owner word, because the record's type is 0.
    c.mix.owner = slotOwners ? static_cast<uint32_t>(i) : 0;
    c.id = 0;
    c.type = 0;
    c.manageID = 0;
    c.flags = 0;
    c.volume = 0;
    c.name[0] = 0;
    c.fileName[0] = 0;
  }
  SoundSerial = serial;
  g_voiceCount = 0;
  g_voiceCounted.fill(false);
  ForgetBGM();
  for (auto& s : SysSETable) s = 0;
}

}  // namespace

// As start-up leaves it: the first ID carries serial 2.
void SoundTableInit() { TableEmpty(true, 1); }

// Leaves the owner words and the serial at 0, where SoundTableInit sets slot indexes and serial 1.
void SoundStateReset() { TableEmpty(false, 0); }

// Turns an ID into its record: the stored ID must equal the given one, so an ID from an earlier
// use of the slot gives null. No lock is taken, and the record can be freed or reused later, which
// is why code that has waited looks the ID up again.
SoundChannel* SoundSlotGet(ResID id) {
  if (ResIdType(id) != RES_SOUND) return nullptr;
  uint32_t slot = ResIdSlot(id);
  if (slot >= kSoundTableSize) return nullptr;
  SoundChannel& c = SoundTable[slot];
  return c.id == id && c.type != 0 ? &c : nullptr;
}

ResID SoundAlloc(int32_t type, int32_t manageID, int32_t volume) {
  if (type != SOUND_BGM && type != SOUND_VOICE && type != SOUND_SE) return 0;
  Lock lock;
  int32_t slot = -1;
  // Game sounds search from the last slot down to 1 and leave slot 0 alone; the others search from
  // 0 up, so the two groups meet only when the table fills. A game sound can thus fail while slot
  // 0 is still free.
  if (manageID == MANAGE_GAME) {
    for (int32_t i = static_cast<int32_t>(kSoundTableSize) - 1; i >= 1; --i)
      if (SoundTable[i].type == 0) {
        slot = i;
        break;
      }
  } else {
    for (int32_t i = 0; i < static_cast<int32_t>(kSoundTableSize); ++i)
      if (SoundTable[i].type == 0) {
        slot = i;
        break;
      }
  }
  if (slot < 0) return 0;
  SoundChannel& c = SoundTable[slot];
  c.id = ResIdMake(RES_SOUND, ResSerialNext(SoundSerial), static_cast<uint32_t>(slot));
  c.type = type;
  c.manageID = manageID;
  c.flags = 0;
  c.volume = Clamp15(volume);
  c.name[0] = 0;
  c.fileName[0] = 0;
  // Reports from the mixer carry the channel, and SoundNotice finds the record through this word.
  c.mix.owner = c.id;
  return c.id;
}

// The result is 0 in each case, so it does not tell whether the record went at once or still waits
// for its end report.
int32_t SoundFree(ResID id) {
  SoundChannel* c = SoundSlotGet(id);
  if (!c) return 0;
  if (MixerHolds(*c)) {
    // The end report frees it. The record is never emptied while the mixer
    // still plays its channel, so a new sound cannot take a playing slot.
    c->flags |= SNDF_AUTOFREE;
    snd::MixChannelStop(&c->mix);
    return 0;
  }
  Lock lock;
  if (CurrentBGM.load() == id) ForgetBGM();
  if (MixerOpen(*c)) snd::MixChannelClose(&c->mix);
  // A voice freed without an end report must leave the count here, or the BGM would stay muted in
  // BGMMode 1.
  VoiceCountDown(*c);
  c->name[0] = 0;
  c->fileName[0] = 0;
  c->mix.owner = ResIdSlot(id);
  c->id = 0;
  c->type = 0;
  c->manageID = 0;
  c->flags = 0;
  c->volume = 0;
  return 0;
}

// Counted without the lock, so other threads can change the number while it is being taken.
int32_t SoundCount(int32_t manageID) {
  int32_t n = 0;
  for (const SoundChannel& c : SoundTable) n += c.type != 0 && c.manageID == manageID;
  return n;
}

int32_t SoundFreeCount() {
  int32_t n = 0;
  for (const SoundChannel& c : SoundTable) n += c.type == 0;
  return n;
}

// Scales two 0..15 volumes to 0..255: 15 and 15 give 255, while 10 and 8 give 80 * 255 / 225 = 90,
// rounded down. MasterVolume has no part in it.
int32_t SoundMixVolume(int32_t type, int32_t volume) { return Clamp15(TypeVolume(type)) * Clamp15(volume) * 255 / 225; }

// --- Per channel ---

int32_t SoundFileLoad(plat::Hwnd wnd, ResID id, const char* name, uint32_t flags) {
  SoundChannel* c = SoundSlotGet(id);
  if (!c || !name || !*name) return 0;
  TypeData d;
  if (!TypeDataGet(c->type, d)) return 0;
  Lock lock;
  for (;;) {
    // Worked out anew for each attempt, since the volumes can change while a box is open.
    const int32_t mixVolume = SoundMixVolume(c->type, c->volume);
    std::string fileName;
    Found f;
    Attempt a = OpenChannel(wnd, *c, name, d, flags, mixVolume, fileName, f);
    if (a == Attempt::Retry) continue;
    if (a == Attempt::Failed) return 0;
    // Loop point 0 repeats from the beginning; -1 means no loop.
    snd::MixSetLoopPoint(&c->mix, (flags & SFL_LOOP) ? 0 : -1);
    if (flags & SFL_PREPARE) {
      // A prepared sound stops here, loaded but silent, until SoundPreparedPlay starts it.
      c->flags |= SNDF_RESIDENT;
      base::StrCopyN(c->fileName, f.path, sizeof c->fileName);
      return 1;
    }
    // The flag may be left over from an earlier play. A BGM started while a voice plays in BGMMode
    // 1 begins paused, and VoiceCountDown lets it go on after the last voice.
    c->flags &= ~SNDF_VOICEMUTE;
    if (c->type == SOUND_BGM && g_voiceCount.load() >= 1 && BGMMode.load() == 1) c->flags |= SNDF_VOICEMUTE;
    // Counted before the start, so the BGM is already muted when the voice begins; a failed start
    // takes the count back below.
    if (c->type == SOUND_VOICE) VoiceCountUp(*c);
    if (snd::MixChannelPlay(&c->mix, (c->flags & SNDF_VOICEMUTE) ? 1 : 0)) {
      // Still under the lock, which an end report also takes, so the report of a very short sound
      // is handled after the flag is set.
      c->flags |= SNDF_PLAYING;
      base::StrCopyN(c->fileName, f.path, sizeof c->fileName);
      return 1;
    }
    uint32_t device = 0;
    int32_t err = snd::MixGetLastError(&device);
    VoiceCountDown(*c);
    snd::MixChannelClose(&c->mix);
    if (!PlayBoxUnlocked(wnd, fileName.c_str(), f.path, kSoundSitePlay, err, static_cast<int32_t>(device))) return 0;
  }
}

ResID SoundPlay(plat::Hwnd wnd, ResID id, int32_t type, int32_t manageID, int32_t volume, const char* name,
                int32_t loop) {
  if (!name || !*name) return 0;
  loop = loop ? 1 : 0;
  Lock lock;
  const int32_t off = TypeOff(type);
  // An unknown type starts nothing and hands back the ID that was given.
  if (off < 0) return id;
  // While its type is switched off, a one-shot sound is dropped, but a looped one gets a record
  // without an opened file so that SoundTypeOn can start it later.
  const bool held = off == 1;
  if (held && !loop) return id;
  std::string playName = name;
  if (SoundNameProc hook = SoundNameHook.load()) {
    SoundNameInfo info{type, name, volume, loop, {}};
    uint32_t r = hook(wnd, &info);
    // A result other than 1 cancels the play, except for a held sound, which is recorded in any
    // case.
    if (r != 1 && !held) return id;
    info.newName[sizeof info.newName - 1] = 0;  // whatever the hook wrote
    if (info.newName[0]) playName = info.newName;
    volume = info.volume;
  }
  ResID got = ChannelTake(wnd, id, type, manageID, volume, playName.c_str(), kSoundSitePlayAlloc);
  if (!got) return 0;
  SoundChannel* c = SoundSlotGet(got);
  // This is the name after the hook's change. SoundTypeOn loads from it again without asking the
  // hook.
  base::StrCopyN(c->name, playName.c_str(), sizeof c->name);
  // The record frees itself when the play ends, so the caller need not free it.
  c->flags |= SNDF_AUTOFREE;
  if (held) {
    c->flags |= SNDF_HELD;
    return got;
  }
  if (!SoundFileLoad(wnd, got, c->name, loop ? SFL_LOOP : 0)) {
    SoundFree(got);
    return 0;
  }
  return got;
}

// Unlike SoundPlay, this asks neither the type's switch nor the name hook, and it does not set
// SNDF_AUTOFREE: the record stays after each play until it is freed.
ResID SoundPrepare(plat::Hwnd wnd, ResID id, int32_t type, int32_t manageID, int32_t volume, const char* name,
                   int32_t loop) {
  if (!name || !*name) return 0;
  Lock lock;
  ResID got = ChannelTake(wnd, id, type, manageID, volume, name, kSoundSitePrepareAlloc);
  if (!got) return 0;
  SoundChannel* c = SoundSlotGet(got);
  base::StrCopyN(c->name, name, sizeof c->name);
  if (!SoundFileLoad(wnd, got, c->name, SFL_PREPARE | (loop ? SFL_LOOP : 0))) {
    SoundFree(got);
    return 0;
  }
  return got;
}

int32_t SoundPreparedPlay(plat::Hwnd wnd, ResID id, int32_t volume, int32_t loop) {
  (void)wnd;
  SoundChannel* c = SoundSlotGet(id);
  if (!c || !(c->flags & SNDF_RESIDENT) || !MixerOpen(*c)) return 0;
  SoundStop(id);  // outside the lock: its end report must get through
  Lock lock;
  // The record can have been freed or given away during the wait for the stop.
  if (SoundSlotGet(id) != c) return 0;
  // Zero or less keeps the present volume; SoundTypeOn relies on this.
  if (volume > 0) SoundVolumeSet(wnd, id, volume);
  loop = loop ? 1 : 0;
  snd::MixSetLoopPoint(&c->mix, loop ? 0 : -1);
  c->flags &= ~SNDF_HELD;
  const int32_t off = TypeOff(c->type);
  // With the type switched off, a one-shot sound reports success without playing. A looped one is
  // marked held and playing, which is what SoundTypeOn looks for.
  if (off == 1) {
    if (!loop) return 1;
    c->flags |= SNDF_HELD | SNDF_PLAYING;
    return 1;
  }
  c->flags &= ~SNDF_VOICEMUTE;
  if (c->type == SOUND_BGM && g_voiceCount.load() >= 1 && BGMMode.load() == 1) c->flags |= SNDF_VOICEMUTE;
  const bool muted = (c->flags & SNDF_VOICEMUTE) != 0;
  if (c->type == SOUND_VOICE) VoiceCountUp(*c);
  // The channel is reused from play to play, so a pause left by an earlier mute has to be set or
  // lifted explicitly.
  snd::MixSetPause(&c->mix, muted ? 1 : 0);
  if (!snd::MixChannelPlay(&c->mix, muted ? 1 : 0)) {
    VoiceCountDown(*c);
    return 0;
  }
  c->flags |= SNDF_PLAYING;
  return 1;
}

int32_t SoundPreparedWait(plat::Hwnd wnd, ResID id, int32_t skippable) {
  SoundChannel* c = SoundSlotGet(id);
  if (!c || !(c->flags & SNDF_RESIDENT)) return 0;
  return SoundWait(wnd, id, -1, skippable);
}

int32_t SoundPreparedStop(ResID id) {
  SoundChannel* c = SoundSlotGet(id);
  if (!c || !(c->flags & SNDF_RESIDENT)) return 0;
  return SoundStop(id);
}

// Returns 1 as soon as the free is asked for; a sound still in the mixer's list loses its record
// with the end report.
int32_t SoundPreparedFree(plat::Hwnd wnd, ResID id) {
  (void)wnd;
  SoundChannel* c = SoundSlotGet(id);
  if (!c || !(c->flags & SNDF_RESIDENT)) return 0;
  SoundFree(id);
  return 1;
}

int32_t SoundStop(ResID id) {
  SoundChannel* c = SoundSlotGet(id);
  if (!c) return 0;
  {
    Lock lock;
    // Nothing of a held sound plays in the mixer, so no end report would settle the record; it is
    // done here without a wait.
    if (c->flags & SNDF_HELD) {
      c->flags &= ~SNDF_HELD;
      if (c->flags & SNDF_AUTOFREE)
        SoundFree(id);
      else
        c->flags &= ~SNDF_PLAYING;
      return 1;
    }
    if (!(c->flags & SNDF_PLAYING)) return 1;
    if (!MixerHolds(*c)) {
      // Ended already: its report is on the way or was lost with a failed
      // stream; either way it plays no more.
      if (!MixerOpen(*c)) {
        EndRecord(*c);
        return 1;
      }
    }
    snd::MixChannelStop(&c->mix);
  }
  // The lock is released by now: an end report handled on another thread needs it, and would be
  // blocked while this thread waits for that very report.
  return StopWait(id);
}

// Type 0 stands for all types. The IDs are gathered under the lock and stopped after it is
// released, because each SoundStop may wait for an end report.
void SoundStopAll(int32_t type) {
  std::array<ResID, kSoundTableSize> ids{};
  {
    Lock lock;
    for (size_t i = 0; i < kSoundTableSize; ++i)
      if (SoundTable[i].type != 0 && (type == 0 || SoundTable[i].type == type)) ids[i] = SoundTable[i].id;
  }
  for (ResID id : ids)
    if (id) SoundStop(id);
}

// Mutes by pausing, so the sound later goes on from the same place. The flag lets SoundWait tell
// such a pause from others.
int32_t SoundMute(ResID id, int32_t on) {
  SoundChannel* c = SoundSlotGet(id);
  if (!c) return 0;
  on = on ? 1 : 0;
  snd::MixSetPause(&c->mix, on);
  if (on)
    c->flags |= SNDF_VOICEMUTE;
  else
    c->flags &= ~SNDF_VOICEMUTE;
  return 1;
}

void SoundMuteAll(int32_t type, int32_t on) {
  Lock lock;
  for (SoundChannel& c : SoundTable)
    if (c.type != 0 && (type == 0 || c.type == type)) SoundMute(c.id, on);
}

int32_t SoundVolumeSet(plat::Hwnd wnd, ResID id, int32_t volume) {
  (void)wnd;
  SoundChannel* c = SoundSlotGet(id);
  if (!c) return -1;
  Lock lock;
  const int32_t v = volume < 0 || volume > 15 ? 15 : volume;
  const int32_t old = c->volume;
  if (v != old) {
    c->volume = v;
    snd::MixSetVolume(&c->mix, SoundMixVolume(c->type, v));
  }
  return old;
}

int32_t SoundVolumeGet(ResID id) {
  Lock lock;
  const SoundChannel* c = SoundSlotGet(id);
  return c ? c->volume : -1;
}

// Returns 0 when the sound ended, 1 on time-out, 2 when a skip stopped it, and -1 on quit or abort
// or when there is nothing to wait for. A timeout of -1 waits without limit.
int32_t SoundWait(plat::Hwnd wnd, ResID id, int32_t timeout, int32_t skippable) {
  (void)wnd;
  // Clears clicks and keys from before the call, so that they do not skip the sound at once.
  if (skippable) InputClear(INPUT_LCLICK | INPUT_KEYS);
  {
    Lock lock;
    SoundChannel* c = SoundSlotGet(id);
    // A held or looping sound would not end by itself, so it is not waited for.
    if (!c || !(c->flags & SNDF_PLAYING) || (c->flags & SNDF_HELD) || Looping(*c)) return -1;
    // A paused sound does not end either. The exception is a BGM muted for a voice, which goes on
    // when the voices are over.
    if (snd::MixIsPaused(&c->mix)) {
      const bool voiceMuted =
          c->type == SOUND_BGM && (c->flags & SNDF_VOICEMUTE) && BGMMode.load() == 1 && g_voiceCount.load() > 0;
      if (!voiceMuted) return -1;
    }
  }
  const uint32_t start = plat::TickCount();
  bool stopped = false;
  for (;;) {
    if (QuitOrAbort()) return -1;
    SoundChannel* c = SoundSlotGet(id);
    if (!c || !(c->flags & SNDF_PLAYING)) return stopped ? 2 : 0;
    if (timeout != -1 && TickPassed(start) >= static_cast<uint32_t>(timeout)) return 1;
    if (skippable && !stopped && SkipCheck()) {
      if (QuitOrAbort()) return -1;
      // The loop runs on after the stop, so that 2 is returned only once the record shows the
      // sound as ended.
      stopped = true;
      SoundStop(id);
      continue;
    }
    Poll(5);
  }
}

int32_t SoundFramesToMs(uint32_t frames) {
  // Whole seconds and the rest are converted apart, because frames * 1000 would overflow 32 bits
  // after about 97 seconds. 5000000 frames are 113 s and 16700 frames, giving 113000 + 378 =
  // 113378 ms.
  return static_cast<int32_t>(frames / 44100 * 1000 + (frames % 44100) * 1000 / 44100);
}

// In milliseconds; -1 when the sound is not playing or its mixer channel is not open.
int32_t SoundPosGet(plat::Hwnd wnd, ResID id) {
  (void)wnd;
  SoundChannel* c = SoundSlotGet(id);
  if (!c || !(c->flags & SNDF_PLAYING)) return -1;
  const snd::MixChannelState st = MixState(*c);
  if (!(st.flags & snd::MIXCH_KIND_MASK)) return -1;
  return SoundFramesToMs(st.position);
}

int32_t SoundPlayTimeGet(plat::Hwnd wnd, ResID id) {
  (void)wnd;
  SoundChannel* c = SoundSlotGet(id);
  if (!c || !(c->flags & SNDF_PLAYING)) return -1;
  const snd::MixChannelState st = MixState(*c);
  if (!(st.flags & snd::MIXCH_KIND_MASK)) return -1;
  return SoundFramesToMs(st.total);
}

// Waits while the position lies within from..to and returns the position that ended the wait, or
// -1 when the sound is not playing or on quit or abort.
int32_t SoundWaitPos(plat::Hwnd wnd, ResID id, int32_t from, int32_t to, int32_t minTime, int32_t skippable) {
  if (skippable) InputClear(INPUT_LCLICK | INPUT_KEYS);
  const uint32_t start = plat::TickCount();
  int32_t pos = SoundPosGet(wnd, id);
  while (pos != -1 && pos >= from && pos <= to) {
    if (QuitOrAbort()) return -1;
    if (skippable && SkipCheck()) return QuitOrAbort() ? -1 : pos;
    Poll(1);
    pos = SoundPosGet(wnd, id);
  }
  if (QuitOrAbort()) return -1;
  // Without a sound, or before the range, the position cannot time the wait, so minTime does. It
  // counts from the start of the call: with minTime 2000 and a sound that ends after 500 ms, about
  // 1500 ms remain.
  if (pos == -1 || pos < from) {
    if (minTime > 0) TimeWaitUntil(start, static_cast<uint32_t>(minTime), skippable);
    if (QuitOrAbort()) return -1;
  }
  return pos;
}

void SoundTypeOff(plat::Hwnd wnd, int32_t type) {
  (void)wnd;
  std::array<ResID, kSoundTableSize> ids{};
  {
    Lock lock;
    for (size_t i = 0; i < kSoundTableSize; ++i) {
      const SoundChannel& c = SoundTable[i];
      // Held records are already silent and waiting for SoundTypeOn.
      if (c.type != 0 && (type == 0 || c.type == type) && !(c.flags & SNDF_HELD)) ids[i] = c.id;
    }
  }
  for (ResID id : ids) {
    SoundChannel* c = SoundSlotGet(id);
    if (!c) continue;
    // Read before the stop or close below, since the answer comes from the open mixer channel.
    const bool loop = Looping(*c);
    if (c->flags & SNDF_RESIDENT) {
      const bool playing = (c->flags & SNDF_PLAYING) != 0;
      SoundStop(id);
      // The stop has cleared SNDF_PLAYING; it is set again to mark a loop that was cut off. A
      // prepared loop that was not playing stays idle.
      if (loop && playing) c->flags |= SNDF_HELD | SNDF_PLAYING;
    } else if (loop) {
      Lock lock;
      // Set before the close, because SoundNotice leaves a held record alone if an end report
      // still arrives.
      c->flags |= SNDF_HELD;
      snd::MixChannelClose(&c->mix);
    } else {
      SoundFree(id);
    }
  }
}

void SoundTypeOn(plat::Hwnd wnd, int32_t type) {
  std::array<ResID, kSoundTableSize> ids{};
  {
    Lock lock;
    for (size_t i = 0; i < kSoundTableSize; ++i) {
      const SoundChannel& c = SoundTable[i];
      if (c.type != 0 && (type == 0 || c.type == type) && (c.flags & SNDF_HELD)) ids[i] = c.id;
    }
  }
  for (ResID id : ids) {
    SoundChannel* c = SoundSlotGet(id);
    if (!c) continue;
    c->flags &= ~SNDF_HELD;
    if (c->flags & SNDF_RESIDENT) {
      // For a held sound the flag was only a marker. Left set, it would make the stop inside
      // SoundPreparedPlay wait for a play that does not exist.
      c->flags &= ~SNDF_PLAYING;
      // Volume 0 keeps the volume the record has.
      SoundPreparedPlay(wnd, id, 0, 1);
    } else if (!SoundFileLoad(wnd, id, c->name, SFL_LOOP)) {
      SoundFree(id);
    }
  }
}

intptr_t SoundNotice(plat::Hwnd wnd, uint32_t msg, int32_t mixError, snd::MixChannel* channel) {
  (void)mixError;
  if (!channel) return 0;
  const ResID id = channel->owner;
  if (ResIdType(id) != RES_SOUND || ResIdSlot(id) >= kSoundTableSize) return 0;
  SoundChannel& c = SoundTable[ResIdSlot(id)];
  // The report may be about a record that was freed or given a new ID meanwhile; channel, ID and
  // type must all still fit.
  if (&c.mix != channel || c.id != id || c.type == 0) return 0;
  const bool end = msg == snd::SYSMSG_SOUND_END;
  if (!end && msg != snd::SYSMSG_SOUND_ERROR) return 0;
  // Only an end report takes the lock. The error path calls BGMErrorOff or VoiceErrorOff and does
  // so without holding it here.
  plat::MutexGuard guard(end ? Mutex() : nullptr, SOUND_MUTEX_WAIT_MS);
  // A report of an earlier play that was overtaken by a restart: the channel
  // plays on and the report is not about its current sound.
  if (end && MixerHolds(c)) return 0;
  // Done for both kinds of report; the counted mark keeps an error followed by an end from
  // counting one voice twice.
  VoiceCountDown(c);
  if (end) {
    // A held record must outlive its end report, as SoundTypeOn still needs it.
    if (c.flags & SNDF_HELD) return 0;
    if (CurrentBGM.load() == id) ForgetBGM();
    EndRecord(c);
    return 0;
  }
  if (c.type == SOUND_BGM)
    BGMErrorOff(wnd, c.name, c.fileName, kSiteBGMStreamError, -1, -1);
  else if (c.type == SOUND_VOICE)
    VoiceErrorOff(wnd, c.name, c.fileName, kSiteVoiceStreamError, -1, -1);
  // The calls above can have freed the record, so it is looked up again before anything more is
  // done to it.
  if (SoundSlotGet(id) != &c) return 0;
  if (c.flags & SNDF_AUTOFREE) {
    // The failed stream is still in the mixer's list, so SoundFree sets the flag again, stops the
    // channel and leaves the freeing to the end report.
    c.flags &= ~SNDF_AUTOFREE;
    SoundFree(id);
  } else {
    // The failed stream stays paused in the mixer's list: take it out.
    snd::MixChannelStop(&c.mix);
    c.flags &= ~SNDF_PLAYING;
  }
  return 0;
}

int32_t SoundVoiceCountGet() { return g_voiceCount.load(); }

// --- BGM, voice, sound effects ---

ResID BGMPlay(plat::Hwnd wnd, int32_t volume, const char* name, int32_t loop) {
  // A null name changes nothing and just asks for the current ID; an empty one stops the BGM.
  if (!name) return CurrentBGM.load();
  if (!*name) {
    BGMStop();
    return CurrentBGM.load();
  }
  // The names are compared without regard to case. If the looped piece asked for is already
  // current it plays on without a break, and at most its volume changes.
  if (!CurrentBGMName[0] || base::SjisStrICmp(name, CurrentBGMName) != 0) {
    BGMStop();
    ResID id = SoundPlay(wnd, 0, SOUND_BGM, MANAGE_GAME, volume, name, loop);
    Lock lock;
    CurrentBGM = id;
    // A looped BGM held because the type is off has a record too, so its name is remembered as
    // well.
    if (loop && SoundSlotGet(id)) {
      base::StrCopyN(CurrentBGMName, name, sizeof CurrentBGMName);
      CurrentBGMVolume = Clamp15(volume);
    }
    return id;
  }
  Lock lock;
  const int32_t v = Clamp15(volume);
  if (v != CurrentBGMVolume) {
    CurrentBGMVolume = v;
    SoundVolumeSet(wnd, CurrentBGM.load(), v);
  }
  return CurrentBGM.load();
}

int32_t BGMStop() {
  // Takes in each channel of type BGM, not just CurrentBGM. It runs before the lock is taken,
  // because the stops wait for end reports.
  SoundStopAll(SOUND_BGM);
  Lock lock;
  ForgetBGM();
  return 1;
}

void BGMFadeVolumes(int32_t time, int32_t e, int32_t oldVolume, int32_t newVolume, bool both, int32_t* oldOut,
                    int32_t* newOut) {
  if (time <= 0) {
    *oldOut = 0;
    *newOut = newVolume;
    return;
  }
  // 64-bit: a scenario may give a time long enough to overflow the products.
  const int64_t t = time, x = e < 0 ? 0 : (e > time ? time : e), V = oldVolume, v = newVolume;
  // With one sound the fade is a straight line over the whole time: after 250 of 1000 ms an old
  // volume 12 is at 12 * 750 / 1000 = 9, and a new one is at 3.
  if (!both) {
    *oldOut = static_cast<int32_t>(V * (t - x) / t);
    *newOut = static_cast<int32_t>(v * x / t);
    return;
  }
  // With two sounds the fades overlap. For 1000 ms hold is 450 and rise 550: at 300 ms the old one
  // is still at 12 and the new one at 300 * 12 / 550 = 6; at 725 ms the old one is down to 6 and
  // the new one has reached 12.
  const int64_t hold = t * 45 / 100;
  const int64_t rise = t - hold;
  int64_t o = V;
  if (x > hold) o = (x - hold < rise && rise > 0) ? (t - x) * V / rise : 0;
  *oldOut = static_cast<int32_t>(o);
  *newOut = static_cast<int32_t>((x < rise && rise > 0) ? x * v / rise : v);
}

ResID BGMChange(plat::Hwnd wnd, int32_t volume, const char* name, int32_t loop, int32_t time) {
  // With the BGM off or no fade time there is nothing to blend, so BGMPlay does the work.
  if (BGMMode.load() == 2 || time <= 0) return BGMPlay(wnd, volume, name, loop);
  volume = Clamp15(volume);
  ResID oldId = CurrentBGM.load();
  SoundChannel* oldC = SoundSlotGet(oldId);
  if (!oldC) oldId = 0;
  // The fade starts from the volume the old channel really has, not from CurrentBGMVolume.
  const int32_t V = oldC ? oldC->volume : 0;
  // Starts silent, and the loop below raises it. A null or empty name only fades the old piece
  // out.
  ResID newId = (name && *name) ? SoundPlay(wnd, 0, SOUND_BGM, MANAGE_GAME, 0, name, loop) : 0;
  if (!SoundSlotGet(newId)) newId = 0;
  if (!oldId && !newId) return 0;
  InputClear(INPUT_LCLICK | INPUT_RCLICK | INPUT_KEYS);
  const bool both = oldId && newId;
  const uint32_t start = plat::TickCount();
  for (;;) {
    const uint32_t e = TickPassed(start);
    // A skip, quit or abort cuts the fade short; the code after the loop then goes straight to the
    // end state.
    if (e >= static_cast<uint32_t>(time) || SkipCheck() || QuitOrAbort()) break;
    int32_t ov = 0, nv = 0;
    BGMFadeVolumes(time, static_cast<int32_t>(e), V, volume, both, &ov, &nv);
    if (oldId) SoundVolumeSet(wnd, oldId, ov);
    if (newId) SoundVolumeSet(wnd, newId, nv);
    Poll(both ? 10 : 50);
  }
  if (oldId) SoundStop(oldId);
  Lock lock;
  // Forgets the old piece first, so that a one-shot new piece does not keep the old name.
  ForgetBGM();
  if (newId) {
    // The last step of the loop may have come before the end of the fade, so the final volume is
    // set exactly.
    SoundVolumeSet(wnd, newId, volume);
    CurrentBGM = newId;
    if (loop) {
      base::StrCopyN(CurrentBGMName, name, sizeof CurrentBGMName);
      CurrentBGMVolume = volume;
    }
  }
  return CurrentBGM.load();
}

namespace {

// Waits ms milliseconds in 5 ms steps, ending on quit or abort (and on a skip
// when asked).
void TimeOnlyWait(int32_t ms, bool skip) {
  const uint32_t start = plat::TickCount();
  while (ms > 0 && TickPassed(start) < static_cast<uint32_t>(ms)) {
    if (QuitOrAbort()) return;
    if (skip && SkipCheck()) return;
    Poll(5);
  }
}

}  // namespace

// When there is no sound to wait for, or the BGM is off, time stands in for it: with time 3000 the
// call takes about 3 seconds and returns 0. That wait cannot be skipped.
int32_t BGMWait(plat::Hwnd wnd, int32_t time, int32_t timeout, int32_t skippable) {
  int32_t r = SoundWait(wnd, CurrentBGM.load(), timeout, skippable);
  if (r != -1 && BGMMode.load() != 2) return r;
  TimeOnlyWait(time, false);
  return 0;
}

// Asks for a new channel each time, so a voice does not cut off an earlier one.
ResID VoicePlay(plat::Hwnd wnd, int32_t volume, const char* name, int32_t loop) {
  if (!name || !*name) return 0;
  return SoundPlay(wnd, 0, SOUND_VOICE, MANAGE_SCENARIO, volume, name, loop);
}

// Returns 0 for an ID that is gone or belongs to another sound type, and leaves that sound
// playing.
int32_t VoiceStop(ResID id) {
  SoundChannel* c = SoundSlotGet(id);
  if (!c || c->type != SOUND_VOICE) return 0;
  return SoundStop(id);
}

int32_t VoiceStopAll() {
  SoundStopAll(SOUND_VOICE);
  return 1;
}

int32_t VoiceWait(plat::Hwnd wnd, ResID id, int32_t time, int32_t timeout, int32_t skippable) {
  int32_t r = SoundWait(wnd, id, timeout, skippable);
  if (r != -1 && VoiceOff.load() != 1) return r;
  TimeOnlyWait(time, skippable != 0);
  return 0;
}

ResID SEPlay(plat::Hwnd wnd, int32_t manageID, int32_t volume, const char* name, int32_t loop) {
  if (!name || !*name) return 0;
  return SoundPlay(wnd, 0, SOUND_SE, manageID, volume, name, loop);
}

int32_t SEStop(ResID id) {
  SoundChannel* c = SoundSlotGet(id);
  if (!c || c->type != SOUND_SE) return 0;
  return SoundStop(id);
}

int32_t SEStopAll() {
  SoundStopAll(SOUND_SE);
  return 1;
}

int32_t SEWait(plat::Hwnd wnd, ResID id, int32_t time, int32_t timeout, int32_t skippable) {
  int32_t r = SoundWait(wnd, id, timeout, skippable);
  if (r != -1 && SEOff.load() != 1) return r;
  TimeOnlyWait(time, false);
  return 0;
}

// --- System sounds ---

int32_t SysSELoad(plat::Hwnd wnd, int32_t slot, int32_t type, int32_t manageID, const char* name, int32_t volume,
                  int32_t loop) {
  if (slot < 0 || slot >= static_cast<int32_t>(kSysSESlots)) return -1;
  // Comes before the check of the name, so a call with an empty name clears the slot and returns
  // -1.
  SysSEFree(wnd, slot);
  if (!name || !*name) return -1;
  ResID id = SoundPrepare(wnd, 0, type, manageID, volume, name, loop);
  if (!id) return -1;
  SysSETable[slot] = id;
  return slot;
}

void SysSEFree(plat::Hwnd wnd, int32_t slot) {
  if (slot < 0 || slot >= static_cast<int32_t>(kSysSESlots)) return;
  // Taken out in one atomic step, so two threads cannot both free the same ID.
  ResID id = SysSETable[slot].exchange(0);
  if (id) SoundPreparedFree(wnd, id);
}

ResID SysSEPlay(plat::Hwnd wnd, int32_t slot, int32_t wait, int32_t skippable, int32_t volume, int32_t loop) {
  if (slot < 0 || slot >= static_cast<int32_t>(kSysSESlots)) return 0;
  ResID id = SysSETable[slot].load();
  // The record can have been freed by other means while the slot still has its ID.
  if (!SoundSlotGet(id)) return 0;
  if (!SoundPreparedPlay(wnd, id, volume, loop)) return 0;
  // For a one-shot sound whose type is off the wait returns at once, as the record is not marked
  // as playing.
  if (wait) SoundPreparedWait(wnd, id, skippable);
  return id;
}

}  // namespace engine
