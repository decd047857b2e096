// What the slot file and the save point share: the field helpers, the
// failure boxes, the scoped locks and the index slot bytes.
//
// Internal to src/game/save.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "base/sjis.h"
#include "engine/gameconfig.h"
#include "engine/msgwin.h"
#include "engine/rect.h"
#include "exec/report.h"
#include "exec/sysdata.h"
#include "game/core/backlogring.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/save/saveslot.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "scn/scn.h"

namespace game::saveparts {

using base::Get32;
using base::Put32;

inline void PutRect(uint8_t* p, const engine::Rect& r) {
  Put32(p, static_cast<uint32_t>(r.left));
  Put32(p + 4, static_cast<uint32_t>(r.top));
  Put32(p + 8, static_cast<uint32_t>(r.right));
  Put32(p + 12, static_cast<uint32_t>(r.bottom));
}
inline engine::Rect GetRect(const uint8_t* p) {
  return {static_cast<int32_t>(Get32(p)), static_cast<int32_t>(Get32(p + 4)), static_cast<int32_t>(Get32(p + 8)),
          static_cast<int32_t>(Get32(p + 12))};
}
inline void PutRegion(uint8_t* p, const VoiceRegionRec& r) {
  PutRect(p, r.rect);
  std::memcpy(p + 16, r.name.data(), kVoiceRegionNameSize);
}
inline VoiceRegionRec GetRegion(const uint8_t* p) {
  VoiceRegionRec r;
  r.rect = GetRect(p);
  std::memcpy(r.name.data(), p + 16, kVoiceRegionNameSize);
  r.name.back() = 0;
  return r;
}

inline bool SlotInRange(int32_t slot) { return slot >= 0 && slot < kSaveSlotCount; }

inline void ProgramBox(plat::Hwnd wnd, int32_t site, const std::string& text) {
  exec::ExSysErrorBox(wnd, site, GameSourcePath, text.c_str());
}

// "ID %d のセーブデータの操作に失敗しました。\n\n[%d]", the slot numbered as
// the save and load screen shows it (from 1); on lines of their own after
// the first, why, in the player's words: the reason of this thread's last
// failed file call (platform/file.h), or a slot file that is not there,
// unless the caller gives its own (reasonGiven: `more` says why); then
// `more` (Shift-JIS) when given. The record stays for the box's echo, which
// adds the file's path and the system's own text.
inline std::string FailText(int32_t slot, int32_t site, const std::string& more = {}, bool reasonGiven = false) {
  char b[160];
  std::snprintf(b, sizeof b, base::SjisLiteral("ID %d のセーブデータの操作に失敗しました。").c_str(), slot + 1);
  std::string text = b;
  plat::FileFailure f;
  if (reasonGiven) {
  } else if (plat::FileLastFailurePeek(f) && f.err) {
    text += "\n" + base::FileErrorText(f.err);
  } else if ((site == kSiteRead || site == kSiteRestoreOpen) && SlotInRange(slot) &&
             plat::FileKindGet(SlotFilePath(slot)) == plat::FileKind::Missing) {
    text += "\n" + base::SjisLiteral("セーブデータのファイルが見つかりません。");
  }
  if (!more.empty()) text += "\n" + more;
  std::snprintf(b, sizeof b, "\n\n[%d]", site);
  return text + b;
}
// Forgets the file layer's failure record of this thread, so that a box
// names only the failure of the operation it is about.
inline void FileFailureForget() {
  plat::FileFailure f;
  plat::FileLastFailureTake(f);
}
// The slot's failure in a box of the game's (the site once, in the text).
inline void FailBox(plat::Hwnd wnd, int32_t slot, int32_t site, const std::string& more = {}) {
  plat::MessageBox(wnd, FailText(slot, site, more), engine::GameConfigGet().title, plat::MB_ICONEXCLAMATION);
}

// SaveMutex for a scope (no limit; the mutex is recursive).
class SaveHold {
 public:
  SaveHold() : m_(SaveMutex.load()) {
    if (m_) plat::MutexWait(m_, plat::WAIT_INFINITE);
  }
  ~SaveHold() {
    if (m_) plat::MutexRelease(m_);
  }
  SaveHold(const SaveHold&) = delete;
  SaveHold& operator=(const SaveHold&) = delete;

 private:
  plat::Mutex* m_;
};

// The VM lock for a scope (2000 ms).
class VmHold {
 public:
  VmHold() : r_(scn::ScnLockTimed()) {}
  ~VmHold() { scn::ScnUnlock(r_); }
  VmHold(const VmHold&) = delete;
  VmHold& operator=(const VmHold&) = delete;
  bool Locked() const { return r_ != scn::SCN_LOCK_TIMEOUT; }

 private:
  uint32_t r_;
};
inline void LockBox(plat::Hwnd wnd, int32_t site) {
  ProgramBox(wnd, site, base::SjisLiteral("ロックできませんでした。"));
}

// A locked movable block for a scope.
class BlockLock {
 public:
  explicit BlockLock(plat::MemHandle h) : h_(h), p_(h ? static_cast<uint8_t*>(plat::MemLock(h)) : nullptr) {}
  ~BlockLock() {
    if (p_) plat::MemUnlock(h_);
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  uint8_t* get() const { return p_; }
  size_t size() const { return p_ ? plat::MemSize(h_) : 0; }

 private:
  plat::MemHandle h_;
  uint8_t* p_;
};

// A new movable block holding bytes; 0 when it cannot be made.
inline plat::MemHandle BlockOf(std::span<const uint8_t> bytes, int32_t& site, int32_t allocSite, int32_t lockSite) {
  plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, std::max<size_t>(bytes.size(), 1));
  if (!h) {
    site = allocSite;
    return 0;
  }
  {
    BlockLock l(h);
    if (!l.get()) {
      site = lockSite;
      plat::MemFree(h);
      return 0;
    }
    if (!bytes.empty()) std::memcpy(l.get(), bytes.data(), bytes.size());
  }
  return h;
}

// The save-index slot bytes in the system area (16 + payload), or null.
struct IndexBytes {
  std::vector<uint8_t> bytes;
  bool Take(int32_t slot) {
    const exec::SysDataLayout& l = exec::SysDataSizes;
    if (!exec::SysData || !l.sizeS || slot < 0 || static_cast<uint32_t>(slot) >= l.slotCount) return false;
    BlockLock a(exec::SysData);
    if (!a.get() || a.size() < l.size) return false;
    const uint8_t* s = a.get() + l.offS + static_cast<size_t>(slot) * l.SlotSize();
    bytes.assign(s, s + l.SlotSize());
    return true;
  }
  void Put(int32_t slot) const {
    const exec::SysDataLayout& l = exec::SysDataSizes;
    BlockLock a(exec::SysData);
    if (!a.get() || a.size() < l.size || bytes.size() != l.SlotSize()) return;
    std::memcpy(a.get() + l.offS + static_cast<size_t>(slot) * l.SlotSize(), bytes.data(), bytes.size());
  }
};

// Reads a bounded record run at `at`: n 12-byte records.
inline bool Records(std::span<const uint8_t> f, size_t& at, uint32_t n, std::vector<uint8_t>& out) {
  const uint64_t bytes = uint64_t{n} * engine::kMessageCharRecSize;
  if (bytes > f.size() - at) return false;
  out.assign(f.begin() + static_cast<ptrdiff_t>(at), f.begin() + static_cast<ptrdiff_t>(at + bytes));
  at += static_cast<size_t>(bytes);
  return true;
}
inline bool Word(std::span<const uint8_t> f, size_t& at, uint32_t& out) {
  if (f.size() - at < 4) return false;
  out = Get32(f.data() + at);
  at += 4;
  return true;
}

// A slot file read whole, refused unread when longer than any slot file.
inline bool SlotFileRead(const std::string& path, std::vector<uint8_t>& file) {
  return plat::FileExists(path) && plat::FileReadAll(path, file, kSlotFileMax);
}

}  // namespace game::saveparts
