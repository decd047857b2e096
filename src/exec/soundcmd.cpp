/*
 * Carries out the scenario's sound commands by turning operands into calls on the engine's sound
 * functions. A handler reads its operands through Args, checks volumes and slots, calls the engine
 * and puts the result in regs. It returns 0 only when an operand could not be read; a value out of
 * range raises an error box and the handler still returns 1. SEReplaceChannel, SELoopChannel and
 * SEPreloadSlots carry sound ids from one command to the next, so the order of the scenario's
 * commands matters. WaveCheck plays nothing and only asks whether a file's format can be
 * converted.
 */
#include "exec/soundcmd.h"

#include <cstring>
#include <string>

#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/gameconfig.h"
#include "engine/restable.h"
#include "engine/sound.h"
#include "engine/sysmem.h"
#include "engine/sysstate.h"
#include "exec/args.h"
#include "exec/exstate.h"
#include "exec/operands.h"
#include "exec/report.h"
#include "exec/resname.h"
#include "pack/archive.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "snd/acm.h"
#include "snd/mix.h"
#include "snd/wave.h"

namespace exec {

namespace {

using engine::ResID;

// Each check that raises an error box passes its own number from this list; all the values differ,
// so a new check needs one not used here.
constexpr int32_t kSiteBGMStartLoop = 12076, kSiteBGMStartVolume = 12083;
constexpr int32_t kSiteCrossFadeLoop = 12141, kSiteCrossFadeVolume = 12148;
constexpr int32_t kSiteVoiceVolume = 12247;
constexpr int32_t kSiteSEVolume = 12360;
constexpr int32_t kSiteReplaceVolume = 12473;
constexpr int32_t kSiteLoopVolume = 12548;
constexpr int32_t kSitePreloadSlot = 12663, kSitePreloadVolume = 12696;
constexpr int32_t kSitePreloadPlaySlot = 12743, kSitePreloadPlayEmpty = 12749, kSitePreloadPlayVolume = 12773;
constexpr int32_t kSitePreloadWaitSlot = 12806;
constexpr int32_t kSitePreloadStopSlot = 12856;
constexpr int32_t kSitePreloadFreeSlot = 12897;
constexpr int32_t kSiteSysLoadSlot = 12955, kSiteSysLoadCount = 12963, kSiteSysLoadVolume = 12994;
constexpr int32_t kSiteSysFreeSlot = 13025;
constexpr int32_t kSiteSysPlaySlot = 13053, kSiteSysPlayVolume = 13072;
constexpr int32_t kSiteWaveMissing = 13142, kSiteWaveParse = 13152;
constexpr int32_t kSiteMovieVolume = 13263;

// Both the size of the name buffers and the limit given to the calls that fill them, so the two
// have to change together.
constexpr size_t kNameSize = 512;
// SEPreloadSlots is indexed by any slot below this count, so it must not exceed that array's size.
constexpr int32_t kPreloadSlots = 8;

// A sound operand: a stored name, or a number for the formatter (-1: no
// name). `none` tells whether there is no sound at all.
bool SoundOperand(const Args& a, int32_t n, const char* (*format)(plat::Hwnd, int32_t), char* name, bool& none) {
  // Both outputs get their no-sound values first, so every early return of true leaves an empty
  // name and none set.
  name[0] = 0;
  none = true;
  // A missing operand means no sound and is not a failure.
  if (n >= a.count || !a.ops) return true;
  // A string is taken as the name as it stands, so none becomes false without a look at the text.
  if (a.IsStr(n)) {
    if (!a.Str(n, name, kNameSize)) return false;
    none = false;
    return true;
  }
  int32_t v = 0;
  if (!a.Int(n, -1, v)) return false;
  // Only -1 means no sound; 0 and other negative numbers go to the formatter like any number.
  if (v == -1) return true;
  base::StrCopyN(name, format(a.wnd, v), kNameSize);
  none = false;
  return true;
}

// The range box; the run goes on.
void Range(plat::Hwnd wnd, int32_t site) { ExScnErrorTextBox(wnd, site, ExTextOutOfRange()); }

// Brings a volume into 0..15 and reports a bad one: -3 raises the box and gives 0, 20 raises the
// box and gives 15.
int32_t Volume(plat::Hwnd wnd, int32_t v, int32_t site) {
  if (v >= 0 && v <= 15) return v;
  Range(wnd, site);
  return v < 0 ? 0 : 15;
}

// A replay volume: -1 keeps the prepared one.
int32_t ReplayVolume(plat::Hwnd wnd, int32_t v, int32_t site) { return v == -1 ? -1 : Volume(wnd, v, site); }

// Accepts 0 to slots - 1. Callers must leave on false before they index with the slot; they return
// 1, so the scenario continues.
bool SlotOk(plat::Hwnd wnd, int32_t slot, int32_t slots, int32_t site) {
  if (slot >= 0 && slot < slots) return true;
  Range(wnd, site);
  return false;
}

const char* TextInit() { return base::SjisLiteral("コマンドの実行に必要な初期化が行われていません。").c_str(); }

// 0x710 / 0x720.
int32_t StartCommon(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops, int32_t* regs, bool voice, int32_t site) {
  // Voice and sound effect starts differ only in the name formatter, the engine call and the site
  // number.
  Args a{wnd, count, ops};
  char name[kNameSize];
  bool none;
  int32_t loop, volume;
  // The operands are the name, the loop flag (default 0) and the volume (default 15). All are read
  // before the volume check, so a failed read raises no range box from here.
  if (!SoundOperand(a, 0, voice ? ExVoiceNameGet : ExSENameGet, name, none) || !a.Flag(1, 0, loop) ||
      !a.Int(2, 15, volume))
    return 0;
  volume = Volume(wnd, volume, site);
  // With no sound nothing is started and the id put in regs is 0.
  const ResID id = none ? 0
                        : (voice ? engine::VoicePlay(wnd, volume, name, loop)
                                 : engine::SEPlay(wnd, engine::MANAGE_SCENARIO, volume, name, loop));
  PutId(regs, id);
  return 1;
}

// Waits for the sound whose id is operand 0 and puts the engine's result in regs. When left out,
// time is 0, timeout is -1 and skippable is 0.
int32_t EndWaitCommon(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops, int32_t* regs, bool voice) {
  Args a{wnd, count, ops};
  int32_t id, time, timeout, skippable;
  if (!a.Int(0, 0, id) || !a.Int(1, 0, time) || !a.Int(2, -1, timeout) || !a.Flag(3, 0, skippable)) return 0;
  const ResID r = static_cast<ResID>(id);
  Put(regs,
      voice ? engine::VoiceWait(wnd, r, time, timeout, skippable) : engine::SEWait(wnd, r, time, timeout, skippable));
  return 1;
}

// Stops (or frees) one prepared slot or all of them.
int32_t PreloadEach(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops, int32_t* regs, int32_t site, bool free) {
  Args a{wnd, count, ops};
  // Without operands the range covers all the slots, 0 to 7. A slot operand narrows it to one: 3
  // gives first = last = 3.
  int32_t first = 0, last = kPreloadSlots - 1;
  if (count >= 1) {
    int32_t slot;
    if (!a.Int(0, 0, slot)) return 0;
    // The result is set before the slot check so that a bad slot also leaves 0 in regs.
    Put(regs, 0);
    if (!SlotOk(wnd, slot, kPreloadSlots, site)) return 1;
    first = last = slot;
  }
  for (int32_t s = first; s <= last; ++s) {
    // A reference, because the free branch has to clear the entry in the array itself.
    uint32_t& id = SEPreloadSlots[static_cast<size_t>(s)];
    // An entry of 0 is an empty slot, which is passed over without an error.
    if (!id) continue;
    if (free) {
      engine::SoundPreparedFree(wnd, id);
      // Clearing the entry keeps later commands from using a freed id. The stop branch leaves the
      // id in place, so the sound can be played again.
      id = 0;
    } else {
      engine::SoundPreparedStop(id);
    }
  }
  Put(regs, 0);
  return 1;
}

}  // namespace

// The hook's signature has no window, so the main window stands in for the handler's wnd.
void SoundPreparedFreeEngine(uint32_t id) { engine::SoundPreparedFree(engine::MainWindow.load(), id); }
void SoundStopAllEngine(int32_t type) { engine::SoundStopAll(type); }

// Connects the two exec hooks to the engine; it has to run before anything relies on them to free
// or stop sounds.
void SoundCmdHooksInstall() {
  SoundPreparedFreeHook = SoundPreparedFreeEngine;
  SoundStopAllHook = SoundStopAllEngine;
}

int32_t BGMStart(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  char name[kNameSize];
  bool none;
  int32_t loop, volume;
  if (!SoundOperand(a, 0, ExBGMNameGet, name, none)) return 0;
  // With no name the command only reports the current BGM's id. The music is left alone, and the
  // loop and volume operands are not even read.
  if (none) {
    PutId(regs, engine::CurrentBGM.load());
    return 1;
  }
  if (!a.Int(1, 1, loop) || !a.Int(2, 15, volume)) return 0;
  // The loop operand is read as a plain number so that a bad one can be reported here: 5 raises
  // the box and then counts as 1, the default.
  if (loop != 0 && loop != 1) {
    Range(wnd, kSiteBGMStartLoop);
    loop = 1;
  }
  volume = Volume(wnd, volume, kSiteBGMStartVolume);
  PutId(regs, engine::BGMPlay(wnd, volume, name, loop));
  return 1;
}

int32_t BGMEnd(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  Put(regs, engine::BGMStop());
  return 1;
}

int32_t BGMEndWait(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  int32_t time, timeout, skippable;
  // There is no id operand, as the wait is for the BGM; the time comes first, then the timeout and
  // the skippable flag.
  if (!a.Int(0, 0, time) || !a.Int(1, -1, timeout) || !a.Flag(2, 0, skippable)) return 0;
  Put(regs, engine::BGMWait(wnd, time, timeout, skippable));
  return 1;
}

int32_t BGMCrossFade(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  char name[kNameSize];
  bool none;
  int32_t time, loop, volume;
  if (!SoundOperand(a, 0, ExBGMNameGet, name, none)) return 0;
  // As in BGMStart, no name means a query: the current id is returned and no fade begins.
  if (none) {
    PutId(regs, engine::CurrentBGM.load());
    return 1;
  }
  // The fade time takes operand 1, so loop and volume sit one place later than in BGMStart, at 2
  // and 3.
  if (!a.Int(1, 0, time) || !a.Int(2, 1, loop) || !a.Int(3, 15, volume)) return 0;
  if (loop != 0 && loop != 1) {
    Range(wnd, kSiteCrossFadeLoop);
    loop = 1;
  }
  volume = Volume(wnd, volume, kSiteCrossFadeVolume);
  PutId(regs, engine::BGMChange(wnd, volume, name, loop, time));
  return 1;
}

int32_t VoiceStart(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return StartCommon(wnd, count, ops, regs, true, kSiteVoiceVolume);
}

int32_t VoiceEnd(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t id;
  if (!Args{wnd, count, ops}.Int(0, 0, id)) return 0;
  // Only an engine result of exactly 1 is reported as 1; any other value becomes 0.
  Put(regs, engine::VoiceStop(static_cast<ResID>(id)) == 1 ? 1 : 0);
  return 1;
}

int32_t VoiceEndAll(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  Put(regs, engine::VoiceStopAll());
  return 1;
}

int32_t VoiceEndWait(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return EndWaitCommon(wnd, count, ops, regs, true);
}

int32_t SEStart(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return StartCommon(wnd, count, ops, regs, false, kSiteSEVolume);
}

int32_t SEEnd(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t id;
  if (!Args{wnd, count, ops}.Int(0, 0, id)) return 0;
  Put(regs, engine::SEStop(static_cast<ResID>(id)) == 1 ? 1 : 0);
  return 1;
}

int32_t SEEndAll(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  Put(regs, engine::SEStopAll());
  return 1;
}

int32_t SEEndWait(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return EndWaitCommon(wnd, count, ops, regs, false);
}

int32_t SEReplace(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  char name[kNameSize];
  bool none;
  int32_t wait, volume;
  // All operands are read before the old sound is touched, so a failed read leaves it playing.
  if (!SoundOperand(a, 0, ExSENameGet, name, none) || !a.Flag(1, 1, wait) || !a.Int(2, 15, volume)) return 0;
  // The previous sound is stopped even when no new one is named, which makes the command without a
  // name a plain stop.
  if (SEReplaceChannel) engine::SEStop(SEReplaceChannel);
  SEReplaceChannel = 0;
  if (none) {
    Put(regs, 0);
    return 1;
  }
  volume = Volume(wnd, volume, kSiteReplaceVolume);
  SEReplaceChannel = engine::SEPlay(wnd, engine::MANAGE_SCENARIO, volume, name, 0);
  // Waiting is the default. Once the wait is over the id is dropped, so the next SEReplace does
  // not stop a sound that has already been waited for.
  if (wait) {
    engine::SEWait(wnd, SEReplaceChannel, 0, -1, 1);
    SEReplaceChannel = 0;
  }
  // The result is the wait flag and not the sound's id, so a sound started without waiting gives
  // 0.
  Put(regs, wait);
  return 1;
}

int32_t SELoopSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  char name[kNameSize];
  bool none;
  int32_t volume;
  if (!SoundOperand(a, 0, ExSENameGet, name, none) || !a.Int(1, 15, volume)) return 0;
  bool kept = false;
  if (SELoopChannel) {
    // The stored id may no longer lead to a channel, hence the test of c before its fields are
    // read.
    engine::SoundChannel* c = engine::SoundSlotGet(SELoopChannel);
    // The running loop is kept only if the channel holds a sound effect of the same name, ignoring
    // case, that still has its loop flag. If any of these fails, the sound is stopped and the id
    // cleared.
    kept = !none && c && c->type == engine::SOUND_SE && base::SjisStrICmp(c->name, name) == 0 &&
           (c->mix.flags & snd::MIXCH_LOOP);
    if (!kept) {
      engine::SEStop(SELoopChannel);
      SELoopChannel = 0;
    }
  }
  // Any loop has been stopped by now, since kept needs a name. Leaving before the volume check
  // means that a stop never raises the volume box.
  if (none) {
    Put(regs, 0);
    return 1;
  }
  volume = Volume(wnd, volume, kSiteLoopVolume);
  // A kept loop only changes its volume and plays on without a restart, so a scenario may repeat
  // the command for the same sound.
  if (kept)
    engine::SoundVolumeSet(wnd, SELoopChannel, volume);
  else
    SELoopChannel = engine::SEPlay(wnd, engine::MANAGE_SCENARIO, volume, name, 1);
  // A sound that could not be started is no looping sound.
  Put(regs, SELoopChannel ? 1 : 0);
  return 1;
}

int32_t MovieStart(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  char file[kNameSize];
  int32_t skippable, loop, volume;
  if (!ExOperandStr(wnd, count, ops, 0, file, sizeof file) || !a.Flag(1, 0, skippable) || !a.Flag(2, 0, loop) ||
      !a.Int(3, 15, volume))
    return 0;
  volume = Volume(wnd, volume, kSiteMovieVolume);
  // The background operands count only as a pair: with five operands the position at index 4 is
  // ignored.
  if (count >= 6) {
    int32_t pos;
    char bg[kNameSize];
    bool none;
    // Both values are read before either is stored, so a failed read leaves the pending background
    // as it was.
    if (!a.Int(4, 0, pos) || !SoundOperand(a, 5, ExBGNameGet, bg, none)) return 0;
    // The flag none is not looked at: for -1 the buffer is empty and an empty name is stored. Both
    // pending values are set before the movie hook is called.
    engine::PendingBGName = bg;
    engine::PendingBGPos = pos;
  }
  // The hook is loaded once, so the pointer tested is the pointer called. With no hook set the
  // result is 0.
  MoviePlayProc play = MoviePlayHook.load();
  Put(regs, play ? play(wnd, file, skippable, loop, volume) : 0);
  return 1;
}

int32_t SoundPosMsGet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t id;
  // Without an operand the position is that of the current BGM; SoundLenMsGet picks its sound the
  // same way.
  if (!Args{wnd, count, ops}.Int(0, static_cast<int32_t>(engine::CurrentBGM.load()), id)) return 0;
  Put(regs, engine::SoundPosGet(wnd, static_cast<ResID>(id)));
  return 1;
}

int32_t SoundLenMsGet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t id;
  if (!Args{wnd, count, ops}.Int(0, static_cast<int32_t>(engine::CurrentBGM.load()), id)) return 0;
  Put(regs, engine::SoundPlayTimeGet(wnd, static_cast<ResID>(id)));
  return 1;
}

int32_t SoundRangeWait(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  int32_t id = static_cast<int32_t>(engine::CurrentBGM.load());
  // With five or more operands the first is the sound id and the rest move up by one. Four
  // operands give k = 0, so from is operand 0 and the current BGM is used; five give k = 1, so
  // from is operand 1.
  const int32_t k = count >= 5 ? 1 : 0;
  if (k && !a.Int(0, 0, id)) return 0;
  int32_t from, to, minTime, skippable;
  if (!a.Int(k, 0, from) || !a.Int(k + 1, 0, to) || !a.Int(k + 2, 0, minTime) || !a.Flag(k + 3, 0, skippable)) return 0;
  Put(regs, engine::SoundWaitPos(wnd, static_cast<ResID>(id), from, to, minTime, skippable));
  return 1;
}

int32_t SEPreload(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  int32_t slot;
  if (!a.Int(0, 0, slot)) return 0;
  Put(regs, 0);
  if (!SlotOk(wnd, slot, kPreloadSlots, kSitePreloadSlot)) return 1;
  char name[kNameSize];
  bool none;
  int32_t volume, loop;
  // These reads come before the slot's old sound is freed, so a failed read leaves the slot
  // unchanged.
  if (!SoundOperand(a, 1, ExSENameGet, name, none) || !a.Int(2, 15, volume) || !a.Flag(3, 0, loop)) return 0;
  uint32_t& id = SEPreloadSlots[static_cast<size_t>(slot)];
  // The old sound is freed before the new one is prepared. With no name the slot just ends up
  // empty and the result is 0.
  if (id) engine::SoundPreparedFree(wnd, id);
  id = 0;
  if (!none) {
    volume = Volume(wnd, volume, kSitePreloadVolume);
    id = engine::SoundPrepare(wnd, 0, engine::SOUND_SE, engine::MANAGE_SCENARIO, volume, name, loop);
  }
  PutId(regs, id);
  return 1;
}

int32_t SEPreloadPlay(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  int32_t slot, wait, skippable, volume, loop;
  if (!a.Int(0, 0, slot) || !a.Flag(1, 0, wait) || !a.Flag(2, 1, skippable) || !a.Int(3, -1, volume) ||
      !a.Flag(4, 0, loop))
    return 0;
  Put(regs, 0);
  if (!SlotOk(wnd, slot, kPreloadSlots, kSitePreloadPlaySlot)) return 1;
  const uint32_t id = SEPreloadSlots[static_cast<size_t>(slot)];
  // Playing an empty slot is reported as an error, whereas SEPreloadWait accepts one and returns
  // 0.
  if (!id) {
    ExScnErrorTextBox(wnd, kSitePreloadPlayEmpty, TextInit());
    return 1;
  }
  // A volume of -1 passes through without a range check; other values are held to 0..15.
  volume = ReplayVolume(wnd, volume, kSitePreloadPlayVolume);
  engine::SoundPreparedPlay(wnd, id, volume, loop);
  // The slot keeps its id after the wait, so the prepared sound can be played again without
  // another SEPreload.
  if (wait) engine::SoundPreparedWait(wnd, id, skippable);
  PutId(regs, id);
  return 1;
}

int32_t SEPreloadWait(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  int32_t slot, skippable;
  if (!a.Int(0, 0, slot) || !a.Flag(1, 1, skippable)) return 0;
  Put(regs, 0);
  if (!SlotOk(wnd, slot, kPreloadSlots, kSitePreloadWaitSlot)) return 1;
  const uint32_t id = SEPreloadSlots[static_cast<size_t>(slot)];
  if (id) engine::SoundPreparedWait(wnd, id, skippable);
  PutId(regs, id);
  return 1;
}

int32_t SEPreloadStop(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return PreloadEach(wnd, count, ops, regs, kSitePreloadStopSlot, false);
}

int32_t SEPreloadFree(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return PreloadEach(wnd, count, ops, regs, kSitePreloadFreeSlot, true);
}

int32_t SysSESlotLoad(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  // The operand count selects the action: one frees the slot, three or more load it. Two, a slot
  // and a name without a type, is refused with a box and -1.
  if (count == 2) {
    ExScnErrorTextBox(wnd, kSiteSysLoadCount, ExTextParamCount());
    Put(regs, -1);
    return 1;
  }
  int32_t slot;
  if (!a.Int(0, 0, slot)) return 0;
  Put(regs, 0);
  if (!SlotOk(wnd, slot, static_cast<int32_t>(engine::kSysSESlots), kSiteSysLoadSlot)) return 1;
  if (count == 1) {
    engine::SysSEFree(wnd, slot);
    Put(regs, -1);
    return 1;
  }
  int32_t type, volume, loop;
  if (!a.Int(2, engine::SOUND_SE, type) || !a.Int(3, 15, volume) || !a.Flag(4, 0, loop)) return 0;
  // The type decides which formatter turns a number into a name, so operand 2 has to be read
  // before operand 1. A type other than BGM or voice uses the sound effect formatter, but is still
  // passed to the engine unchanged.
  const char* (*format)(plat::Hwnd, int32_t) =
      type == engine::SOUND_BGM ? ExBGMNameGet : (type == engine::SOUND_VOICE ? ExVoiceNameGet : ExSENameGet);
  char name[kNameSize];
  bool none;
  if (!SoundOperand(a, 1, format, name, none)) return 0;
  volume = Volume(wnd, volume, kSiteSysLoadVolume);
  Put(regs, engine::SysSELoad(wnd, slot, type, engine::MANAGE_SCENARIO, name, volume, loop));
  return 1;
}

int32_t SysSESlotFree(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t slot;
  if (!Args{wnd, count, ops}.Int(0, 0, slot)) return 0;
  Put(regs, 0);
  if (!SlotOk(wnd, slot, static_cast<int32_t>(engine::kSysSESlots), kSiteSysFreeSlot)) return 1;
  engine::SysSEFree(wnd, slot);
  Put(regs, slot);
  return 1;
}

int32_t SysSESlotPlay(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  Args a{wnd, count, ops};
  int32_t slot, wait, skippable, volume, loop;
  if (!a.Int(0, 0, slot) || !a.Flag(1, 0, wait) || !a.Flag(2, 1, skippable) || !a.Int(3, -1, volume) ||
      !a.Flag(4, 0, loop))
    return 0;
  Put(regs, 0);
  if (!SlotOk(wnd, slot, static_cast<int32_t>(engine::kSysSESlots), kSiteSysPlaySlot)) return 1;
  // No test for an empty slot is made here, unlike SEPreloadPlay; the engine's return value goes
  // to regs as it is.
  volume = ReplayVolume(wnd, volume, kSiteSysPlayVolume);
  PutId(regs, engine::SysSEPlay(wnd, slot, wait, skippable, volume, loop));
  return 1;
}

int32_t WaveCheck(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  char name[kNameSize];
  if (!ExOperandStr(wnd, count, ops, 0, name, sizeof name)) return 0;
  char message[1024] = {};
  const bool hasMessage = count >= 2;
  if (hasMessage && !ExOperandStr(wnd, count, ops, 1, message, sizeof message)) return 0;
  // A missing file and a failed parse both leave this 0, the same result as a format that cannot
  // be played. Those two raise their own box and not the scenario's message.
  Put(regs, 0);
  const char* loose = ScenarioLooseFolder.empty() ? nullptr : ScenarioLooseFolder.c_str();
  char path[pack::kArcPathMax] = {};
  uint32_t offset = 0, size = 0, tl = 0, th = 0;
  // The extension is added here, so the operand must be a name without one: "abc" is looked up as
  // abc.WAV and then abc.MPN.
  const std::string wav = std::string(name) + ".WAV", mpn = std::string(name) + ".MPN";
  bool mrd = false;
  std::string fileName = wav;
  // The MPN name is tried only when the WAV is not found, so the WAV wins if both exist.
  if (!pack::ArcFileFind(path, &offset, &size, &tl, &th, wav.c_str(), engine::DataArcSets.scenarioArcSet, loose)) {
    if (!pack::ArcFileFind(path, &offset, &size, &tl, &th, mpn.c_str(), engine::DataArcSets.scenarioArcSet, loose)) {
      ExScnErrorTextBox(wnd, kSiteWaveMissing, (wav + base::SjisLiteral(" が見つかりません。")).c_str());
      return 1;
    }
    mrd = true;
    fileName = mpn;
  }
  // Only the format block is asked for; the parser's other outputs are passed as null. The offset
  // from the search tells it where in the file at path to begin.
  plat::MemHandle format = 0;
  const int ok = mrd ? snd::WaveParseMrd(path, nullptr, offset, &format, nullptr, nullptr, nullptr)
                     : snd::WaveParseRiff(path, nullptr, offset, &format, nullptr, nullptr, nullptr);
  if (!ok) {
    ExScnErrorTextBox(wnd, kSiteWaveParse, (fileName + base::SjisLiteral(" の解析でエラーが起こりました。")).c_str());
    return 1;
  }
  // Stays 0 if the block cannot be locked, so that case counts as not playable.
  int32_t playable = 0;
  if (const void* f = plat::MemLock(format)) {
    // The stored block is at least an 18-byte format, whatever its chunk said.
    playable = snd::AcmQueryConvert(f, static_cast<uint32_t>(plat::MemSize(format)), nullptr, 0) ? 1 : 0;
    plat::MemUnlock(format);
  }
  // The block is released here, after the unlock, whether or not the lock succeeded.
  engine::SysGlobalFreeAll(format);
  // The message appears only if the scenario gave one; without it the result in regs is the only
  // sign.
  if (!playable && hasMessage)
    plat::MessageBox(wnd, message, engine::GameConfigGet().title, plat::MB_OK | plat::MB_ICONASTERISK);
  Put(regs, playable);
  return 1;
}

}  // namespace exec
