/*
 * Records finished message pages, with their voice, into the backlog ring. VoiceRegionBegin notes
 * the voice name and empties the window's dirty rectangle, and VoiceRegionEnd turns the rectangle
 * gathered since then into a voice region. BacklogPageClear copies the message and name logs with
 * that region into the next ring slot, so it must run while the window still holds the page. These
 * three act only for the default window while recording is on.
 */
#include "game/core/backlog.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/globalmem.h"
#include "base/sjis.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/sysstate.h"
#include "exec/exstate.h"
#include "exec/report.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"

namespace game {

namespace {

constexpr int32_t kSiteRegionFull = 3301, kSiteVoiceName = 3302;

bool Recording(uint32_t id) { return id != 0 && id == exec::ExDefaultWindow && (Backlog.flags & BACKLOG_RECORDING); }

bool RectEmpty(const engine::Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// A copy of count 12-byte records of a block (never more than it holds), or 0.
plat::MemHandle RecordsCopy(plat::MemHandle from, int32_t count) {
  const size_t size = static_cast<size_t>(count) * engine::kMessageCharRecSize;
  // A count the block cannot hold fails as a whole instead of being cut: 10 records need 120
  // bytes.
  if (count <= 0 || plat::MemSize(from) < size) return 0;
  plat::MemHandle to = plat::MemAlloc(plat::MEM_MOVEABLE, size);
  if (!to) return 0;
  const void* src = plat::MemLock(from);
  void* dst = plat::MemLock(to);
  if (src && dst) std::memcpy(dst, src, size);
  if (src) plat::MemUnlock(from);
  if (dst) plat::MemUnlock(to);
  if (!src || !dst) {
    base::GlobalFreeAll(to);
    return 0;
  }
  return to;
}

// Adds the running voice's region when its text touched the page.
void RegionTake(plat::Hwnd wnd, const engine::Rect& dirty) {
  if (!VoiceRegion.currentVoice[0] || RectEmpty(dirty)) return;
  if (VoiceRegionAdd(wnd, VoiceRegion.count, &dirty, VoiceRegion.currentVoice.data()) > 0) ++VoiceRegion.count;
}

// The window's dirty rectangle, zeroed.
engine::Rect DirtyTake(engine::MessageWindow* w) {
  const engine::Rect r = w->dirty;
  // Zeroed on taking, so that the same text is not counted for a second region.
  w->dirty = {};
  return r;
}

}  // namespace

// Returns the new count, index + 1, or -1 when there is no room. Callers raise their count only on
// a positive result.
int32_t VoiceRegionAdd(plat::Hwnd wnd, int32_t index, const engine::Rect* rect, const char* name) {
  if (index < 0) return -1;
  if (index >= kVoiceRegionMax) {
    // The message box appears only in debug mode; otherwise a full buffer just drops the region.
    if (engine::SysFlags.load() & engine::SYSF_DEBUG)
      exec::ExSysErrorBox(wnd, kSiteRegionFull, GameSourcePath,
                          base::SjisLiteral("メッセージ音声領域バッファが一杯です。").c_str());
    return -1;
  }
  VoiceRegion.region = VoiceRegionRec{};
  if (rect) VoiceRegion.region.rect = *rect;
  if (name) base::StrCopyN(VoiceRegion.region.name.data(), name, VoiceRegion.region.name.size());
  return index + 1;
}

int32_t BacklogEntryStore(plat::Hwnd, BacklogEntry* entry, int32_t regionCount, const VoiceRegionRec* regions,
                          int32_t charCount, plat::MemHandle chars, int32_t nameCount, plat::MemHandle nameChars) {
  if (!entry || charCount <= 0 || !chars) return 0;
  // Both copies are made before the entry is touched, so a failed allocation leaves the old page
  // intact.
  const plat::MemHandle text = RecordsCopy(chars, charCount);
  if (!text) return 0;
  plat::MemHandle names = 0;
  if (nameChars && nameCount > 0) {
    names = RecordsCopy(nameChars, nameCount);
    if (!names) {
      base::GlobalFreeAll(text);
      return 0;
    }
  }
  // The entry owns its blocks. They must be freed before the reset below clears the handles, so
  // entry must be initialised.
  base::GlobalFreeAll(entry->chars);
  base::GlobalFreeAll(entry->nameChars);
  // One region record fits the entry: a larger count would overrun it.
  const int32_t regionsKept = regions ? std::clamp(regionCount, 0, kVoiceRegionMax) : 0;
  *entry = BacklogEntry{};
  entry->regionCount = regionsKept;
  if (regionsKept) entry->region = regions[0];
  entry->charCount = charCount;
  entry->chars = text;
  // Kept at 0 without a name block, so count and handle agree.
  entry->nameCount = names ? nameCount : 0;
  entry->nameChars = names;
  return 1;
}

uint32_t VoiceRegionBegin(plat::Hwnd wnd, uint32_t id, const engine::MessageVoiceInfo* info) {
  if (!Recording(id)) return 0;
  if (engine::MessageWindow* w = engine::MessageLock(wnd, id)) {
    // Text drawn before the voice started must not count towards its region.
    w->dirty = {};
    engine::MessageUnlock(w);
  }
  if (info && info->fileName && info->fileName[0])
    base::StrCopyN(VoiceRegion.currentVoice.data(), info->fileName, VoiceRegion.currentVoice.size());
  return 1;
}

uint32_t VoiceRegionEnd(plat::Hwnd wnd, uint32_t id, const engine::MessageVoiceInfo* info) {
  if (!Recording(id)) return 0;
  engine::MessageWindow* w = engine::MessageLock(wnd, id);
  if (!w) {
    VoiceRegion.currentVoice[0] = 0;
    return 1;
  }
  const engine::Rect dirty = DirtyTake(w);
  engine::MessageUnlock(w);
  if (VoiceRegion.currentVoice[0] && !RectEmpty(dirty)) {
    const char* name = info ? info->fileName : nullptr;
    // The ending voice must be the one that began, ignoring case; a different name is reported and
    // adds no region.
    if (name && name[0] && base::SjisStrICmp(name, VoiceRegion.currentVoice.data()) == 0)
      RegionTake(wnd, dirty);
    else
      exec::ExSysErrorBox(wnd, kSiteVoiceName, GameSourcePath, base::ErrorText(base::LERR_PROGRAM));
  }
  // Cleared after a mismatch as well, so that the next page does not inherit this voice.
  VoiceRegion.currentVoice[0] = 0;
  return 1;
}

void BacklogPageClear(plat::Hwnd wnd, uint32_t id) {
  if (!Recording(id)) return;
  engine::MessageWindow* w = engine::MessageLock(wnd, id);
  // Without the window there is no log to copy; the count is still reset, so the region does not
  // pass to the next page.
  if (!w) {
    VoiceRegion.count = 0;
    return;
  }
  // The voice may still play: its region goes with this page.
  RegionTake(wnd, DirtyTake(w));
  int32_t nameCount = 0;
  plat::MemHandle nameLog = 0;
  engine::MessageWindow* nw = MessageNameWindow ? engine::MessageLock(wnd, MessageNameWindow) : nullptr;
  if (nw) {
    nameCount = static_cast<int32_t>(nw->logCount);
    nameLog = nw->log;
  }
  BacklogEntry& e = Backlog.entries[static_cast<size_t>(std::clamp(Backlog.next, 0, kBacklogEntries - 1))];
  // A page without text stores nothing and leaves next where it is, so the ring gets no blank
  // entries.
  if (BacklogEntryStore(wnd, &e, VoiceRegion.count, &VoiceRegion.region, static_cast<int32_t>(w->logCount), w->log,
                        nameCount, nameLog)) {
    Backlog.flags |= BACKLOG_HAS_ENTRIES;
    // Past the last slot it wraps to 0, so a full ring overwrites its oldest page.
    Backlog.next = (std::clamp(Backlog.next, 0, kBacklogEntries - 1) + 1) % kBacklogEntries;
  }
  if (nw) engine::MessageUnlock(nw);
  engine::MessageUnlock(w);
  // currentVoice is kept on purpose of the flow above: a voice that runs on can add a region to
  // the next page too.
  VoiceRegion.count = 0;
}

// -1 only asks for the state; other nonzero values switch recording on. The state before the call
// is returned.
int32_t BacklogRecordingSet(int32_t on) {
  const int32_t old = (Backlog.flags & BACKLOG_RECORDING) ? 1 : 0;
  if (on == -1) return old;
  if (on)
    Backlog.flags |= BACKLOG_RECORDING;
  else
    Backlog.flags &= ~BACKLOG_RECORDING;
  return old;
}

}  // namespace game
