// The sound-channel table: 32 channels, each embedding one mixer channel,
// with the rules of the engine's sounds: allocation by ManageID, loading by
// name (".WAV", ".MPN", then the compressed ".MWA") from the type's archive
// set and loose folder, play, prepare and replay, stop, pause, volume, the
// menu's switching of whole sound types, the BGM silenced while voices play,
// the current BGM with its cross-fade, the four resident system sounds, play
// positions and waits.
//
// Threads and locks: the scene thread, the main thread (menu switching and
// the mixer's reports, SoundNotice) and the game's threads use the table.
// SoundMutex (asked for through SoundMutexHook, 2000 ms; the work goes on
// after a time-out) guards the table, the current BGM and VoiceCount; waits
// poll outside it. A wait on the main thread keeps serving the main queue, so
// the end report it waits for can arrive.
//
// An invalid ID makes every per-channel call do nothing and return its
// failure value.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/restable.h"
#include "platform/window.h"
#include "snd/mix.h"

namespace engine {

constexpr size_t kSoundTableSize = 32;
constexpr size_t kSoundNameSize = 256;
constexpr size_t kSysSESlots = 4;

// Channel types (0 = free).
constexpr int32_t SOUND_BGM = 1;
constexpr int32_t SOUND_VOICE = 2;
constexpr int32_t SOUND_SE = 3;

// SoundChannel flags.
constexpr uint32_t SNDF_PLAYING = 0x01;    // cleared when the mixer reports the end
constexpr uint32_t SNDF_AUTOFREE = 0x02;   // freed when it ends or is stopped
constexpr uint32_t SNDF_HELD = 0x04;       // a looping sound kept silent while its type is off
constexpr uint32_t SNDF_VOICEMUTE = 0x08;  // a BGM paused while a voice plays
constexpr uint32_t SNDF_RESIDENT = 0x10;   // prepared: loaded whole and replayable

// SoundFileLoad flags.
constexpr uint32_t SFL_PREPARE = 0x1;
constexpr uint32_t SFL_LOOP = 0x2;

// Error sites of the boxes.
constexpr int32_t kSoundSiteWavFormat = 8088;
constexpr int32_t kSoundSiteWavOpen = 8115;
constexpr int32_t kSoundSiteMpnFormat = 8138;
constexpr int32_t kSoundSiteMpnOpen = 8164;
constexpr int32_t kSoundSiteMwaLoad = 8191;
constexpr int32_t kSoundSiteMwaOpen = 8211;
constexpr int32_t kSoundSiteNoFile = 8223;
constexpr int32_t kSoundSitePlay = 8288;
constexpr int32_t kSoundSitePlayAlloc = 8480;
constexpr int32_t kSoundSitePrepareAlloc = 8559;

struct SoundChannel {
  // Written under the table lock; read without it by SoundSlotGet on any
  // thread (waits, the face animation's voice level).
  std::atomic<ResID> id{0};
  std::atomic<int32_t> type{0};  // 0 free, SOUND_*
  int32_t manageID = 0;
  std::atomic<uint32_t> flags{0};      // SNDF_*; polled by waits outside the lock
  int32_t volume = 0;                  // 0..15
  char name[kSoundNameSize] = {};      // as played, without extension
  char fileName[kSoundNameSize] = {};  // where the file was found
  // Its owner word holds the channel's ResID while in use, only the slot
  // index after release, so the mixer's reports lead back here.
  snd::MixChannel mix;
};

// The sound state: the channels, the voice count, the current BGM and the
// resident system sounds (the ID serial counter is the module's own).
// Lifetime: emptied at the window's creation (SoundTableInit) and filled by
// the sounds played while the program runs. Writers: the scene, main and
// game threads under SoundMutex (the channels' atomic words are read without
// it). SoundStateReset closes what the table still holds and puts every word
// back to its start value (empty, owner words and the serial counter 0): call
// it when no other thread runs (tests, between runs).
void SoundStateReset();

extern std::array<SoundChannel, kSoundTableSize> SoundTable;
// Voices counted as playing. Read-only outside this module.
extern const std::atomic<int32_t>& VoiceCount;
// The current BGM (0 none); its name is kept only for a looping BGM.
extern std::atomic<ResID> CurrentBGM;
extern char CurrentBGMName[512];
extern int32_t CurrentBGMVolume;
// The resident system sounds (0 = empty).
extern std::array<std::atomic<ResID>, kSysSESlots> SysSETable;

// The two hooks below belong to the engine's hooks (engine/hooks.h,
// EngineHooksReset).
//
// The game's name hook, asked by SoundPlay before a sound plays: an answer
// other than 1 cancels it; a non-empty newName is played instead of name; the
// volume may be changed.
struct SoundNameInfo {
  int32_t type;
  const char* name;
  int32_t volume;
  int32_t loop;
  char newName[512];
};
using SoundNameProc = uint32_t (*)(plat::Hwnd wnd, SoundNameInfo* info);
extern std::atomic<SoundNameProc> SoundNameHook;

// The engine's SoundMutex (engine/syssync.h), asked for at each use; a test
// may put its own; empty or null: unlocked.
using SoundMutexProc = plat::Mutex* (*)();
extern std::atomic<SoundMutexProc> SoundMutexHook;
plat::Mutex* SoundMutexEngine();  // the slot's start value
constexpr uint32_t SOUND_MUTEX_WAIT_MS = 2000;

// --- Table ---------------------------------------------------------------
// Window creation: closes what the table still holds and empties it (owner
// words = slot indexes), the system sounds, the current BGM and the count;
// the serial counter becomes 1, so the first ID carries serial 2.
void SoundTableInit();
// The record of a valid ID, else null. Takes no lock, from any thread: a
// record being freed on another thread may still be answered, and then only
// its atomic words and its mixer channel (under the mixer's own lock) may be
// read.
SoundChannel* SoundSlotGet(ResID id);
// MANAGE_GAME takes the highest free slot from 31 down to 1, every other
// ManageID the lowest from 0 up. Volume limited to 0..15. 0 when the table is
// full or the type is not one of SOUND_*.
ResID SoundAlloc(int32_t type, int32_t manageID, int32_t volume);
// 0. A channel the mixer still plays is marked auto-free and stopped (its end
// report frees it).
int32_t SoundFree(ResID id);
int32_t SoundCount(int32_t manageID);
int32_t SoundFreeCount();
// The mixer volume of a channel volume of a type: typeVolume x v x 255 / 225.
int32_t SoundMixVolume(int32_t type, int32_t volume);

// --- Per channel -----------------------------------------------------------
int32_t SoundFileLoad(plat::Hwnd wnd, ResID id, const char* name, uint32_t flags);
// The ResID, 0 on failure, or the given id when the sound was not played (its
// type is off, the hook refused it, or the type is unknown).
ResID SoundPlay(plat::Hwnd wnd, ResID id, int32_t type, int32_t manageID, int32_t volume, const char* name,
                int32_t loop);
ResID SoundPrepare(plat::Hwnd wnd, ResID id, int32_t type, int32_t manageID, int32_t volume, const char* name,
                   int32_t loop);
// Prepared (SNDF_RESIDENT) channels only; others: 0, nothing done.
int32_t SoundPreparedPlay(plat::Hwnd wnd, ResID id, int32_t volume, int32_t loop);
int32_t SoundPreparedWait(plat::Hwnd wnd, ResID id, int32_t skippable);
int32_t SoundPreparedStop(ResID id);
int32_t SoundPreparedFree(plat::Hwnd wnd, ResID id);
// 1, or 0 when a stopped channel did not report its end within 1000 ms.
int32_t SoundStop(ResID id);
// Every channel of the type (0: all).
void SoundStopAll(int32_t type);
int32_t SoundMute(ResID id, int32_t on);
void SoundMuteAll(int32_t type, int32_t on);
// The old volume, or -1 for an invalid id.
int32_t SoundVolumeSet(plat::Hwnd wnd, ResID id, int32_t volume);
// The volume, read under the table lock, or -1 for an invalid id.
int32_t SoundVolumeGet(ResID id);
// -1 not waitable, 0 ended, 1 timed out, 2 stopped by the user. timeout -1:
// none.
int32_t SoundWait(plat::Hwnd wnd, ResID id, int32_t timeout, int32_t skippable);
// Milliseconds of the current pass / since the start; -1 when not playing.
int32_t SoundPosGet(plat::Hwnd wnd, ResID id);
int32_t SoundPlayTimeGet(plat::Hwnd wnd, ResID id);
// Output frames (1/44100 s) as milliseconds.
int32_t SoundFramesToMs(uint32_t frames);
int32_t SoundWaitPos(plat::Hwnd wnd, ResID id, int32_t from, int32_t to, int32_t minTime, int32_t skippable);
// The menu's ON and OFF commands for a type (0: all).
void SoundTypeOn(plat::Hwnd wnd, int32_t type);
void SoundTypeOff(plat::Hwnd wnd, int32_t type);

// The mixer's reports (SYSMSG_SOUND_END with mixError 0, SYSMSG_SOUND_ERROR
// with the mixer's code) for a channel, from the main window procedure.
// Result 0.
intptr_t SoundNotice(plat::Hwnd wnd, uint32_t msg, int32_t mixError, snd::MixChannel* channel);
int32_t SoundVoiceCountGet();

// --- BGM, voice, sound effects -------------------------------------------
ResID BGMPlay(plat::Hwnd wnd, int32_t volume, const char* name, int32_t loop);
// The cross-fade's volumes at e ms of time: with both an old and a new BGM
// the old keeps its volume for the first 45 % and falls over the rest, the
// new rises over the first 55 %; with one of them, linear over the whole time.
void BGMFadeVolumes(int32_t time, int32_t e, int32_t oldVolume, int32_t newVolume, bool both, int32_t* oldOut,
                    int32_t* newOut);
ResID BGMChange(plat::Hwnd wnd, int32_t volume, const char* name, int32_t loop, int32_t time);
int32_t BGMStop();
int32_t BGMWait(plat::Hwnd wnd, int32_t time, int32_t timeout, int32_t skippable);
ResID VoicePlay(plat::Hwnd wnd, int32_t volume, const char* name, int32_t loop);
int32_t VoiceStop(ResID id);
int32_t VoiceStopAll();
int32_t VoiceWait(plat::Hwnd wnd, ResID id, int32_t time, int32_t timeout, int32_t skippable);
ResID SEPlay(plat::Hwnd wnd, int32_t manageID, int32_t volume, const char* name, int32_t loop);
int32_t SEStop(ResID id);
int32_t SEStopAll();
int32_t SEWait(plat::Hwnd wnd, ResID id, int32_t time, int32_t timeout, int32_t skippable);

// --- System sounds -----------------------------------------------------------
// The slot, or -1 (slot outside 0..3, empty name, prepare failed).
int32_t SysSELoad(plat::Hwnd wnd, int32_t slot, int32_t type, int32_t manageID, const char* name, int32_t volume,
                  int32_t loop);
void SysSEFree(plat::Hwnd wnd, int32_t slot);
// The channel, or 0 (bad or empty slot, or the replay failed).
ResID SysSEPlay(plat::Hwnd wnd, int32_t slot, int32_t wait, int32_t skippable, int32_t volume, int32_t loop);

}  // namespace engine
