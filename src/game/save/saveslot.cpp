#include "game/save/saveslot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/bytes.h"
#include "base/sjis.h"
#include "engine/gameconfig.h"
#include "engine/msgwin.h"
#include "engine/rect.h"
#include "exec/exstate.h"
#include "exec/report.h"
#include "exec/sysdata.h"
#include "game/core/gamecmd.h"
#include "game/save/saveparts.h"
#include "game/save/savepoint.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "scn/scn.h"

namespace game {

using namespace saveparts;

SaveDiskOps SaveDiskDefault() {
  return SaveDiskOps{plat::FileWriteAtomic, plat::FileTruncate, plat::FileRename, plat::FolderSync};
}
SaveDiskOps SaveDisk = SaveDiskDefault();
void SaveDiskReset() { SaveDisk = SaveDiskDefault(); }

// ---- pure helpers ------------------------------------------------------------------

uint32_t SaveWordSum(const uint8_t* data, size_t bytes) { return exec::SysDataSum(data, bytes); }

void SaveSignatureMake(size_t size, uint8_t* out) {
  if (!size) return;
  std::memset(out, 0, size);
  char text[96];
  std::snprintf(text, sizeof text, "%s%d.%d\x1A",
                engine::GameConfigGet().saveHeaderText ? engine::GameConfigGet().saveHeaderText : "",
                engine::GameConfigGet().saveVersionMajor, engine::GameConfigGet().saveVersionMinor);
  const size_t n = std::strlen(text);
  if (n >= size) {
    std::memcpy(out, text, size);
    if (size >= 2) out[size - 2] = 0x1A;
    out[size - 1] = 0;
  } else {
    std::memcpy(out, text, n);
  }
}

std::vector<uint8_t> SaveSignaturePrefix() {
  uint8_t sig[kSaveSignatureSize];
  SaveSignatureMake(sizeof sig, sig);
  const uint8_t* end = std::find(sig + 0, sig + sizeof sig, uint8_t{0});
  return std::vector<uint8_t>(static_cast<const uint8_t*>(sig), end);
}

std::string SlotFilePath(int32_t slot) {
  char name[16];
  std::snprintf(name, sizeof name, "COQZ%02d.SAV", std::clamp(slot, 0, 99));
  return exec::SettingsPath(name);
}

int32_t SlotBodyCheck(std::span<const uint8_t> file) {
  if (file.size() < kSaveBodySize) return kSiteRead;
  const std::vector<uint8_t> sig = SaveSignaturePrefix();
  if (std::memcmp(file.data(), sig.data(), sig.size()) != 0) return kSiteSignature;
  if (SaveWordSum(file.data(), kBodySum) != Get32(file.data() + kBodySum)) return kSiteBodySum;
  if (!SlotInRange(static_cast<int32_t>(Get32(file.data() + kBodySlot)))) return kSiteBodySlot;
  return 0;
}

namespace {

// The site that refuses a slot file image as the file of `slot`, 0 when it
// is sound; backlogOnly when that site is the backlog block's alone.
int32_t SlotFileSiteOf(std::span<const uint8_t> file, int32_t slot, bool& backlogOnly) {
  backlogOnly = false;
  if (const int32_t site = SlotBodyCheck(file)) return site;
  if (static_cast<int32_t>(Get32(file.data() + kBodySlot)) != slot) return kSiteBodySlot;
  SlotBlocks blocks;
  const int32_t site = SlotBlocksRead(file, true, blocks);
  backlogOnly = site != 0 && site == blocks.backlogSite;
  return site;
}

}  // namespace

int32_t SlotFileCheck(std::span<const uint8_t> file, int32_t slot) {
  bool backlogOnly = false;
  return SlotFileSiteOf(file, slot, backlogOnly);
}

int32_t SlotFileLoadCheck(std::span<const uint8_t> file, int32_t slot, bool& backlogLost) {
  const int32_t site = SlotFileSiteOf(file, slot, backlogLost);
  return backlogLost ? 0 : site;
}

std::string SlotRefusalText(int32_t site) {
  switch (site) {
    case 0:
      return "it is sound";
    case kSiteRead:
      return "it cannot be read, or it is shorter than a save";
    case kSiteSignature: {
      const std::vector<uint8_t> sig = SaveSignaturePrefix();
      return "its signature is not \"" + plat::SjisToUtf8(std::string(sig.begin(), sig.end() - (sig.empty() ? 0 : 1))) +
             "\"";
    }
    case kSiteBodySum:
      return "its check sum does not match its contents";
    case kSiteBodySlot:
      return "it names another slot";
    case kSiteIndexRead:
      return "its entry in the save list is refused";
    case kSiteSummarySum:
      return "the check sum of its summary in the save list does not match";
    default:
      return "its text records or backlog do not lie inside it [" + std::to_string(site) + "]";
  }
}

std::string SlotRefusalWords(int32_t site) {
  switch (site) {
    case 0:
      return {};
    case kSiteRead:
    case kSiteRestoreTextSeek:
    case kSiteRestoreTextRecs:
    case kSiteRestoreBacklogSeek:
    case kSiteRestoreEntryRecs:
    case kSiteRestoreRegions:
    case kSiteRestoreNames:
      return base::SjisLiteral("セーブデータのファイルが途中で切れています。");
    case kSiteSignature:
      return base::SjisLiteral("セーブデータのファイルが別のバージョンのものか、壊れています。");
    case kSiteBodySum:
      return base::SjisLiteral("セーブデータのファイルの検査値が合いません（ファイルが壊れています）。");
    case kSiteBodySlot:
      return base::SjisLiteral("セーブデータのファイルが別の番号のセーブデータのものです。");
    case kSiteIndexRead:
    case kSiteSummarySum:
      return base::SjisLiteral("セーブデータの一覧の記録が壊れています。");
    default:
      return base::SjisLiteral("セーブデータのファイルの中の数が範囲を外れています（ファイルが壊れています）。");
  }
}

const char* const kSaveRecoveredTitle = "復元されたセーブデータ";

int32_t SaveBodyMessageStyle(std::span<const uint8_t> body) {
  if (body.size() < kSaveBodySize || !(Get32(body.data() + kBodyFlags) & SBF_GEOMETRY)) return 0;
  const engine::Rect area = GetRect(body.data() + kBodyTextArea);
  for (int32_t style = 0; style < kMessageStyleCount; ++style) {
    const auto& st = MessageStyleTable[static_cast<size_t>(style)];
    if (area.right - area.left == st[MSF_W] && area.bottom - area.top == st[MSF_H]) return style;
  }
  return 0;
}

SaveSummary SaveSummaryRecovered(std::span<const uint8_t> body) {
  SaveSummary s{};
  Put32(s.data() + kSumMagic, static_cast<uint32_t>(engine::GameConfigGet().slotMagic));
  Put32(s.data() + kSumMessageStyle, static_cast<uint32_t>(SaveBodyMessageStyle(body)));
  Put32(s.data() + kSumActionMask, kSaveRecoveredActions);
  const std::string title = base::SjisLiteral(kSaveRecoveredTitle);
  std::memcpy(s.data() + kSumTitle, title.data(), std::min(title.size(), kSumTitleSize - 1));
  Put32(s.data() + kSumSum, SaveWordSum(s.data(), kSumSum));
  return s;
}

bool SaveSummaryIsRecovered(std::span<const uint8_t> summary) {
  if (summary.size() < kSaveSummarySize) return false;
  const std::string& title = base::SjisLiteral(kSaveRecoveredTitle);
  return Get32(summary.data() + kSumMs) == 0 &&
         std::memcmp(summary.data() + kSumTitle, title.c_str(), title.size() + 1) == 0;
}

SaveSummaryTaken SaveSummaryTake(std::span<const uint8_t> summary, std::span<const uint8_t> body) {
  SaveSummaryTaken t;
  if (summary.size() < kSaveSummarySize) return t;
  t.recovered = SaveSummaryIsRecovered(summary);
  t.messageStyle =
      t.recovered ? SaveBodyMessageStyle(body) : static_cast<int32_t>(Get32(summary.data() + kSumMessageStyle));
  t.actionMask = t.recovered ? kSaveRecoveredActions : Get32(summary.data() + kSumActionMask);
  base::StrCopyN(t.title, reinterpret_cast<const char*>(summary.data() + kSumTitle), sizeof t.title);
  t.playMs = Get32(summary.data() + kSumMs);
  return t;
}

bool SlotStackCheck(const uint8_t* s) {
  const int32_t size = static_cast<int32_t>(Get32(s)), top = static_cast<int32_t>(Get32(s + 4)),
                maxDepth = static_cast<int32_t>(Get32(s + 8));
  if (maxDepth < 0 || int64_t{maxDepth} * 308 + 320 != kBodyStackSize || size != static_cast<int32_t>(kBodyStackSize))
    return false;
  if (top < -1 || top > maxDepth) return false;
  for (int32_t i = 0; i <= top; ++i)
    if (!std::memchr(s + 12 + 308 * static_cast<size_t>(i) + 52, 0, 256)) return false;
  return true;
}

int32_t SlotBlocksRead(std::span<const uint8_t> f, bool withText, SlotBlocks& out) {
  out = SlotBlocks{};
  if (f.size() < kSaveBodySize) return kSiteRead;
  out.end = kSaveBodySize;
  const uint8_t* b = f.data();
  const uint32_t textAt = Get32(b + kBodyTextOffset), backlogAt = Get32(b + kBodyBacklogOffset);
  if (withText && textAt != 0 && (Get32(b + kBodyFlags) & SBF_TEXT)) {
    size_t at = textAt;
    uint32_t n = 0;
    if (at > f.size()) return kSiteRestoreTextSeek;
    if (!Word(f, at, n) || n > kTextRecordMax) return kSiteRestoreTextCount;
    if (!Records(f, at, n, out.textRecs)) return kSiteRestoreTextRecs;
    out.text = true;
    out.end = std::max(out.end, at);
  }
  if (backlogAt != 0) {
    // The backlog's own refusal, the text records kept.
    auto refuse = [&out](int32_t site) {
      out.entries.clear();
      out.backlogSite = site;
      return site;
    };
    size_t at = backlogAt;
    uint32_t count = 0;
    if (at > f.size()) return refuse(kSiteRestoreBacklogSeek);
    if (!Word(f, at, count) || count > static_cast<uint32_t>(kBacklogEntries)) return refuse(kSiteRestoreBacklogCount);
    out.entries.resize(count);
    for (SlotBacklogRec& e : out.entries) {
      uint32_t n = 0, r = 0, m = 0;
      if (!Word(f, at, n) || n > kBacklogRecordMax) return refuse(kSiteRestoreEntryCount);
      if (!Records(f, at, n, e.chars)) return refuse(kSiteRestoreEntryRecs);
      if (!Word(f, at, r) || r > static_cast<uint32_t>(kVoiceRegionMax)) return refuse(kSiteRestoreRegionCount);
      if (r) {
        if (f.size() - at < kVoiceRegionRecSize) return refuse(kSiteRestoreRegions);
        std::memcpy(e.region.data(), f.data() + at, kVoiceRegionRecSize);
        at += kVoiceRegionRecSize;
      }
      e.regionCount = static_cast<int32_t>(r);
      if (!Word(f, at, m) || m > kBacklogRecordMax) return refuse(kSiteRestoreNameCount);
      if (!Records(f, at, m, e.names)) return refuse(kSiteRestoreNames);
    }
    out.backlog = true;
    out.end = std::max(out.end, at);
  }
  return 0;
}

int32_t SlotFileImage(SaveBody& body, int32_t slot, std::span<const uint8_t> textRecs, const BacklogRing& ring,
                      std::vector<uint8_t>& out) {
  uint8_t* b = body.data();
  SaveSignatureMake(kSaveSignatureSize, b);
  Put32(b + kBodySlot, static_cast<uint32_t>(slot));
  Put32(b + kBodyTextOffset, 0);
  Put32(b + kBodyBacklogOffset, 0);
  out.assign(body.begin(), body.end());
  auto word = [&](uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    Put32(out.data() + at, v);
  };
  const uint32_t textCount = static_cast<uint32_t>(textRecs.size() / engine::kMessageCharRecSize);
  if (textCount) {
    Put32(b + kBodyTextOffset, static_cast<uint32_t>(out.size()));
    word(textCount);
    out.insert(out.end(), textRecs.begin(), textRecs.begin() + textCount * engine::kMessageCharRecSize);
  }
  const size_t backlogAt = out.size();
  Put32(b + kBodyBacklogOffset, static_cast<uint32_t>(backlogAt));
  word(0);
  uint32_t written = 0;
  for (int32_t k = 0; k < kBacklogEntries; ++k) {
    const BacklogEntry& e = ring.entries[static_cast<size_t>((ring.next + k) % kBacklogEntries)];
    if (!(e.flags & BLE_SAVED) || e.charCount <= 0 || !e.chars) continue;
    BlockLock chars(e.chars);
    const size_t n = static_cast<size_t>(e.charCount);
    if (!chars.get() || chars.size() < n * engine::kMessageCharRecSize) return kSiteEntryLock;
    word(static_cast<uint32_t>(n));
    out.insert(out.end(), chars.get(), chars.get() + n * engine::kMessageCharRecSize);
    const int32_t r = std::clamp(e.regionCount, 0, kVoiceRegionMax);
    word(static_cast<uint32_t>(r));
    if (r) {
      const size_t at = out.size();
      out.resize(at + kVoiceRegionRecSize);
      PutRegion(out.data() + at, e.region);
    }
    // A name block that cannot be locked is stored as no name.
    BlockLock names(e.nameCount > 0 ? e.nameChars : 0);
    const size_t m = names.get() && names.size() >= static_cast<size_t>(e.nameCount) * engine::kMessageCharRecSize
                         ? static_cast<size_t>(e.nameCount)
                         : 0;
    word(static_cast<uint32_t>(m));
    if (m) out.insert(out.end(), names.get(), names.get() + m * engine::kMessageCharRecSize);
    ++written;
  }
  Put32(b + kBodySum, SaveWordSum(b, kBodySum));
  std::memcpy(out.data(), b, kSaveBodySize);
  Put32(out.data() + backlogAt, written);
  return 0;
}

bool SaveSummaryRead(std::span<const uint8_t> summary, SaveSummaryInfo& out) {
  out = SaveSummaryInfo{};
  if (summary.size() < kSaveSummarySize) return false;
  const uint8_t* s = summary.data();
  out.messageStyle = Get32(s + kSumMessageStyle);
  out.actionMask = Get32(s + kSumActionMask);
  base::StrCopyN(out.title, reinterpret_cast<const char*>(s + kSumTitle), sizeof out.title);
  out.playHours = Get32(s + kSumHours);
  out.playMinutes = Get32(s + kSumMinutes);
  out.playSeconds = Get32(s + kSumSeconds);
  out.playMs = Get32(s + kSumMs);
  return true;
}

void SummaryPlayTimeSet(SaveSummary& s, uint32_t ms) {
  const uint32_t sec = ms / 1000;
  Put32(s.data() + kSumHours, sec / 3600);
  Put32(s.data() + kSumMinutes, (sec / 60) % 60);
  Put32(s.data() + kSumSeconds, sec % 60);
  Put32(s.data() + kSumMs, ms);
}

// ---- writing and reading ------------------------------------------------------------

namespace {

// The save point's text records; false when their block cannot be locked
// (a save without them would lose the page on screen).
bool TextRecordsBytes(std::vector<uint8_t>& out) {
  out.clear();
  if (!TextRecords.count) return true;
  BlockLock l(TextRecords.block);
  if (!l.get()) return false;
  const size_t n = std::min<size_t>(TextRecords.count * size_t{engine::kMessageCharRecSize}, l.size());
  out.assign(l.get(), l.get() + n);
  return true;
}

// The file of a save cut off before it was finished (see the header).
std::string SlotJournalPath(int32_t slot) { return SlotFilePath(slot) + ".new"; }

// Writes the index back as it was before a save that could not be finished;
// a failure is told in the slot's box (the start-up check then finishes the
// save).
bool IndexPutBack(plat::Hwnd wnd, int32_t slot, const IndexBytes& old) {
  old.Put(slot);
  BlockLock a(exec::SysData);
  if (a.get() && exec::SysDataStore(a.get())) return true;
  FailBox(wnd, slot, kSiteIndex);
  return false;
}

// The slot as the save and load screen numbers it, and its file.
std::string SlotNamed(int32_t slot) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", slot + 1);
  return std::string("slot ") + b + " (" + SlotFilePath(slot) + ")";
}

// A refused slot file moved aside as "COQZnn.SAV.bad" (by a rename, else by
// writing what was read of it), told on stderr; the name it was kept as,
// empty when it could not be kept.
std::string SlotFileKeep(int32_t slot, const SlotFileLook& look) {
  const std::string kept = plat::FileSetAside(SlotFilePath(slot), look.file);
  const std::string why = look.tooLarge ? "it is larger than any save" : SlotRefusalText(look.site);
  plat::ConsoleLineUtf8("the save file of " + SlotNamed(slot) + " was refused (" + why + ")" +
                        (kept.empty() ? " and could not be kept" : ": it was kept as " + kept));
  return kept;
}

// Before a save replaces the slot file: a refused one is kept aside, and so
// is a regular file that cannot be read now (the player asked to save over
// it; its bytes stay under the kept name). Anything but a regular file under
// the name stays where it is, and the save is refused. False (after the
// slot's box) when the save cannot go on.
bool SlotFileMakeRoom(plat::Hwnd wnd, int32_t slot) {
  const SlotFileLook look = SlotFileLookAt(slot);
  switch (look.state) {
    case SlotFileState::Missing:
    case SlotFileState::Sound:
      return true;
    case SlotFileState::Refused:
      if (!SlotFileKeep(slot, look).empty()) return true;
      break;
    case SlotFileState::Unread:
      if (look.kind == plat::FileKind::Regular || look.kind == plat::FileKind::Unreadable) {
        const std::string kept = plat::FileSetAside(SlotFilePath(slot));
        plat::ConsoleLineUtf8("the save file of " + SlotNamed(slot) + " cannot be read now" +
                              (kept.empty() ? " and could not be kept aside: the save is refused"
                                            : ": it was kept as " + kept + " before the save over it"));
        if (!kept.empty()) return true;
      }
      // The box's echo names the host path and what stands there.
      plat::FileKindRefusalNote(SlotFilePath(slot), "writing");
      FailBox(wnd, slot, kSiteWriteBody, SlotFileWords(look));
      return false;
  }
  FailBox(wnd, slot, kSiteWriteBody);
  return false;
}

// The time of the slot's index entry; false when the entry is not valid.
bool EntryTime(int32_t slot, plat::LocalTime& t) {
  return exec::SaveSlotInfoGet(0, slot, &t.year, &t.month, &t.day, &t.weekday, &t.hour, &t.minute, &t.second, &t.ms, 0,
                               0, nullptr) == 1;
}

// The slot file's last-write time set to its entry's time, so that a copy
// of the list that falls behind cannot be taken for this file's (a failure
// only leaves the time the system gave it).
void SlotFileDate(int32_t slot, const std::string& path) {
  plat::LocalTime t{};
  if (EntryTime(slot, t)) plat::FileWriteLocalTimeSet(path, t);
}

// Why the list cannot take a save in this run, in the player's words; empty
// when it can.
std::string ListHeldWords() {
  const std::string why = exec::SysDataHeldText(false);
  if (why.empty()) return {};
  return base::SjisLiteral("セーブデータの一覧が今は読めないため、この起動中はセーブできません。\n") + why;
}

}  // namespace

int32_t SaveDataWrite(plat::Hwnd wnd, int32_t slot) {
  if (!SlotInRange(slot)) return 0;
  SaveHold hold;
  // Without a save point a load would have nothing to resume: the old slot
  // and its index entry stay.
  if (!SavePointHeld()) return 0;
  FileFailureForget();
  // A list that cannot be read now is not written over: a save would have
  // to write it.
  if (const std::string held = ListHeldWords(); !held.empty()) {
    FailBox(wnd, slot, kSiteIndex, held);
    return 0;
  }
  SummaryPlayTimeSet(SavePointSummary, plat::TickCount() - PlayTimeStart + PlayTimeBase);
  {
    // No running VM step is split.
    VmHold vm;
    if (!vm.Locked()) {
      LockBox(wnd, kSiteCaptureLock);
      return 0;
    }
  }
  Put32(SavePointSummary.data() + kSumSum, SaveWordSum(SavePointSummary.data(), kSumSum));

  std::vector<uint8_t> image, textRecs;
  if (!TextRecordsBytes(textRecs)) {
    FailBox(wnd, slot, kSiteTextLock);
    return 0;
  }
  if (const int32_t site = SlotFileImage(SavePointBody, slot, textRecs, Backlog, image)) {
    FailBox(wnd, slot, site);
    return 0;
  }
  IndexBytes old;
  if (!old.Take(slot)) {
    FailBox(wnd, slot, kSiteIndex);
    return 0;
  }
  if (!SlotFileMakeRoom(wnd, slot)) return 0;
  // 1. The new file and its summary beside the slot; the old file and its
  // index entry stay as they are.
  const std::string path = SlotFilePath(slot), fresh = SlotJournalPath(slot);
  std::vector<uint8_t> journal = image;
  journal.insert(journal.end(), SavePointSummary.begin(), SavePointSummary.end());
  if (!SaveDisk.writeAtomic(fresh, journal)) {
    plat::FileDelete(fresh);
    FailBox(wnd, slot, kSiteWriteBody);
    return 0;
  }
  // 2. The index: from here on the save is made. A failure keeps the old
  // entry.
  if (!exec::SaveSlotStore(wnd, slot, SavePointSummary.data(), kSaveSummarySize)) {
    FailBox(wnd, slot, kSiteIndex);
    plat::FileDelete(fresh);
    return 0;
  }
  // 3 and 4. The slot file itself, durable once the folder is flushed.
  // Undoing needs the ".new" to end in its summary until the old index is
  // written back; when that write fails the start-up check finishes the save.
  if (!SaveDisk.truncate(fresh, image.size())) {
    if (IndexPutBack(wnd, slot, old)) {
      plat::FileDelete(fresh);
      FailBox(wnd, slot, kSiteSlotCut);
    }
    return 0;
  }
  SlotFileDate(slot, fresh);
  if (!SaveDisk.rename(fresh, path)) {
    // A cut ".new" counts as made: it gets its summary back first.
    if (!SaveDisk.writeAtomic(fresh, journal)) {
      FailBox(wnd, slot, kSiteSlotRename);
      return 0;
    }
    if (IndexPutBack(wnd, slot, old)) {
      plat::FileDelete(fresh);
      FailBox(wnd, slot, kSiteSlotRename);
    }
    return 0;
  }
  plat::FileFailure before;
  plat::FileLastFailureTake(before);  // only the flush's own failure is told
  if (!SaveDisk.folderSync(path)) {
    // Both files are the new save and the game can load it; only a power cut
    // before the system writes the folder out could still lose the rename.
    plat::FileFailure f;
    const std::string why = plat::FileLastFailureTake(f) ? " (" + plat::FileFailureText(f) + ")" : "";
    plat::ConsoleLineUtf8("the folder of " + path + " could not be flushed to disk" + why + ": the save into slot " +
                          std::to_string(slot) + " is made, but a power cut could lose it");
  }
  exec::SysDataCopyBehindTell(wnd);
  return 1;
}

int32_t SaveSlotValid(int32_t slot) {
  return SlotInRange(slot) && exec::SaveSlotInfoGet(0, slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, 0, 0, nullptr)
             ? 1
             : 0;
}

SlotFileLook SlotFileLookAt(int32_t slot) {
  SlotFileLook l;
  if (!SlotInRange(slot)) return l;
  const std::string path = SlotFilePath(slot);
  int err = 0;
  const plat::FileKind kind = plat::FileKindGet(path, &err);
  if (kind == plat::FileKind::Missing) return l;
  l.site = kSiteRead;
  if (kind != plat::FileKind::Regular) {
    // Never opened: a pipe's open or read could wait for ever.
    l.state = SlotFileState::Unread;
    l.kind = kind;
    l.err = kind == plat::FileKind::Folder ? EISDIR : err;
    return l;
  }
  l.dated = plat::FileWriteLocalTimeGet(path, l.written);
  FileFailureForget();
  if (!plat::FileReadAll(path, l.file, kSlotFileMax)) {
    plat::FileFailure f;
    const bool told = plat::FileLastFailurePeek(f);
    if (told && f.err == EFBIG) {
      // Read as far as its size: larger than any save, so damaged.
      l.state = SlotFileState::Refused;
      l.tooLarge = true;
      return l;
    }
    // Gone between the look and the open: missing, as it now is.
    if (!told && plat::FileKindGet(path) == plat::FileKind::Missing) return SlotFileLook{};
    l.state = SlotFileState::Unread;
    l.kind = told ? f.kind : plat::FileKind::Regular;
    l.err = told ? f.err : EIO;
    return l;
  }
  l.site = SlotFileLoadCheck(l.file, slot, l.backlogLost);
  l.state = l.site ? SlotFileState::Refused : SlotFileState::Sound;
  return l;
}

std::string SlotFileWords(const SlotFileLook& look) {
  switch (look.state) {
    case SlotFileState::Missing:
      return base::SjisLiteral("セーブデータのファイルが見つかりません。");
    case SlotFileState::Unread:
      return base::FileUnreadText(look.err, look.kind);
    case SlotFileState::Refused:
      return look.tooLarge ? base::SjisLiteral("セーブデータのファイルが大きすぎます（セーブデータではありません）。")
                           : SlotRefusalWords(look.site);
    case SlotFileState::Sound:
      break;
  }
  return {};
}

namespace {

// A local time as milliseconds of a proleptic calendar, for comparing two.
int64_t LocalMs(const plat::LocalTime& t) {
  const int64_t y = t.month <= 2 ? t.year - 1 : t.year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (t.month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + t.day - 1;
  const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + int64_t{t.second} * 1000 + t.ms;
}

}  // namespace

bool SlotFileDatedAs(const SlotFileLook& look, const plat::LocalTime& entry) {
  if (!look.dated) return false;
  const int64_t d = LocalMs(look.written) - LocalMs(entry);
  return d >= -2000 && d <= 2000;
}

int32_t SaveSlotFileSound(int32_t slot) { return SlotFileLookAt(slot).state == SlotFileState::Sound ? 1 : 0; }

int32_t SaveSlotListingGet(plat::Hwnd wnd, int32_t slot, SaveSlotListing& out) {
  out = SaveSlotListing{};
  SaveSummary s{};
  SaveSlotListing l;
  if (!SlotInRange(slot) ||
      !exec::SaveSlotInfoGet(wnd, slot, &l.year, &l.month, &l.day, &l.weekday, &l.hour, &l.minute, &l.second, &l.ms, 0,
                             static_cast<int32_t>(kSaveSummarySize), s.data()))
    return 0;
  SaveSummaryRead(s, l.summary);
  out = l;
  return 1;
}

namespace {

// Reads a slot as a load takes it: the file (SlotFileLookAt) and its summary
// from the index; 0 or the site, told in a box unless quiet, with the reason
// in the player's words.
int32_t SlotLoad(plat::Hwnd wnd, int32_t quiet, int32_t slot, SaveSummary& s, SlotFileLook& look) {
  look = SlotFileLookAt(slot);
  int32_t site = look.state == SlotFileState::Sound ? 0 : look.site ? look.site : kSiteRead;
  // A wrong body sum is told after the summary's checks.
  const bool late = site == kSiteBodySum;
  if ((site == 0 || late) && !exec::SaveSlotRead(wnd, slot, s.data(), kSaveSummarySize))
    site = kSiteIndexRead;
  else if ((site == 0 || late) && SaveWordSum(s.data(), kSumSum) != Get32(s.data() + kSumSum))
    site = kSiteSummarySum;
  if (site && !quiet) {
    const std::string why =
        site == kSiteIndexRead || site == kSiteSummarySum ? SlotRefusalWords(site) : SlotFileWords(look);
    plat::MessageBox(wnd, FailText(slot, site, why, true), engine::GameConfigGet().title, plat::MB_ICONASTERISK);
  }
  return site;
}

}  // namespace

int32_t SaveDataRead(plat::Hwnd wnd, int32_t quiet, int32_t slot, SaveSummary* summary, SaveBody* body) {
  if (!SaveSlotValid(slot)) return 0;
  SaveHold hold;
  SlotFileLook look;
  SaveSummary s{};
  if (SlotLoad(wnd, quiet, slot, s, look)) return 0;
  if (summary) *summary = s;
  if (body) std::memcpy(body->data(), look.file.data(), kSaveBodySize);
  return 1;
}

int32_t SaveDataLoad(plat::Hwnd wnd, int32_t slot) {
  if (!SaveSlotValid(slot)) return 0;
  auto s = std::make_unique<SaveSummary>();
  SlotFileLook look;
  {
    // The look checked both blocks before the running game ends: damaged
    // text records refuse the load; a damaged backlog alone lets it go on,
    // and the restore starts with an empty backlog.
    SaveHold hold;
    if (SlotLoad(wnd, 0, slot, *s, look)) return 0;
  }
  SavePointSummary = *s;
  std::memcpy(SavePointBody.data(), look.file.data(), kSaveBodySize);
  GameFlow = FLOW_LOAD;
  if (!scn::ScnDispatch(wnd, scn::SCNOP_END, 0, nullptr, scn::ScnRegisters())) exec::ExScnErrorBox(wnd);
  return 1;
}

int32_t SaveDataExists(plat::Hwnd) {
  for (int32_t i = 0; i < kSaveSlotCount; ++i)
    if (SaveSlotValid(i)) return 1;
  return 0;
}

// ---- the check at start ------------------------------------------------------------------

namespace {

// The temporary files a kill left beside the list and its copy.
void ListTempsRemove() {
  if (const char* save = engine::GameConfigGet().saveFile) {
    plat::FileTempsRemove(exec::SettingsPath(save));
    plat::FileTempsRemove(exec::SysDataCopyPath(exec::SettingsPath(save)));
  }
}

// Finishes or undoes a save that a kill cut off (the steps in the header).
// A ".new" that still ends in its summary was made only if that summary is
// the index entry; a cut one was made (its entry was written before the cut)
// unless the entry is gone. Nothing is told: either way the index and the
// slot file agree afterwards. A ".new" that cannot be read now is left for
// a start that can read it.
void SlotSaveFinish(int32_t slot) {
  const std::string path = SlotFilePath(slot), fresh = SlotJournalPath(slot);
  plat::FileTempsRemove(fresh);
  const plat::FileKind kind = plat::FileKindGet(fresh);
  if (kind == plat::FileKind::Missing) return;
  std::vector<uint8_t> file;
  FileFailureForget();
  if (kind != plat::FileKind::Regular) return;
  if (!plat::FileReadAll(fresh, file, kSlotFileMax + kSaveSummarySize)) {
    plat::FileFailure f;
    if (!plat::FileLastFailurePeek(f) || f.err != EFBIG) return;
  }
  SlotBlocks blocks;
  bool made = false;
  size_t image = 0;
  if (SlotBodyCheck(file) == 0 && static_cast<int32_t>(Get32(file.data() + kBodySlot)) == slot &&
      SlotBlocksRead(file, true, blocks) == 0) {
    image = blocks.end;
    if (file.size() == image) {
      made = SaveSlotValid(slot) == 1;
    } else if (file.size() == image + kSaveSummarySize) {
      SaveSummary s{};
      made = exec::SaveSlotRead(0, slot, s.data(), kSaveSummarySize) &&
             std::equal(s.begin(), s.end(), file.begin() + static_cast<ptrdiff_t>(image));
    }
  }
  if (!made) {
    plat::FileDelete(fresh);
    return;
  }
  if (!plat::FileTruncate(fresh, image)) return;
  // Dated by its entry, as the save would have dated it.
  SlotFileDate(slot, fresh);
  if (plat::FileRename(fresh, path)) plat::FolderSync(path);
}

// Every cut save, unless the list cannot be read now.
void SlotSavesFinish() {
  if (exec::SysDataRescue.held) return;
  for (int32_t slot = 0; slot < kSaveSlotCount; ++slot) SlotSaveFinish(slot);
}

// A sound slot file's entry made from its body, dated by the file.
bool SlotEntryRecover(plat::Hwnd wnd, int32_t slot, const SlotFileLook& look) {
  const SaveSummary summary = SaveSummaryRecovered(look.file);
  const plat::LocalTime when = look.dated ? look.written : plat::LocalTimeGet();
  return exec::SaveSlotEntryPut(wnd, slot, summary.data(), kSaveSummarySize, when) == 1;
}

// "ID 1、ID 4" of slots, numbered as the screen shows them.
std::string SlotIds(const std::vector<int32_t>& slots) {
  std::string out;
  for (int32_t slot : slots) {
    if (!out.empty()) out += base::SjisLiteral("、");
    out += "ID " + std::to_string(slot + 1);
  }
  return out;
}

}  // namespace

SaveRebuildResult SaveSlotsRebuildTold(plat::Hwnd wnd, bool tellUnlisted) {
  SaveRebuildResult r;
  for (int32_t slot = 0; slot < kSaveSlotCount; ++slot) {
    if (SaveSlotValid(slot)) continue;
    const SlotFileLook look = SlotFileLookAt(slot);
    if (look.state == SlotFileState::Missing) continue;
    if (look.state == SlotFileState::Unread) {
      // Not damage: left as it is, listed at a start that can read it.
      const std::string why = look.kind != plat::FileKind::Regular && look.kind != plat::FileKind::Unreadable
                                  ? std::string("it is ") + plat::FileKindText(look.kind)
                                  : std::string(std::strerror(look.err ? look.err : EIO));
      plat::ConsoleLineUtf8("the save file of " + SlotNamed(slot) +
                            " is not listed in this start: it cannot be read now (" + why + ")");
      continue;
    }
    if (look.state == SlotFileState::Refused) {
      if (tellUnlisted)
        plat::ConsoleLineUtf8("the save file of " + SlotNamed(slot) + " is not listed: " +
                              (look.tooLarge ? std::string("it is larger than any save") : SlotRefusalText(look.site)));
      continue;
    }
    if (!SlotEntryRecover(wnd, slot, look)) continue;
    r.listed.push_back(slot);
    if (look.backlogLost) {
      r.backlogLost.push_back(slot);
      plat::ConsoleLineUtf8("the backlog in the save file of " + SlotNamed(slot) +
                            " is damaged: the save is listed and loads without it");
    }
  }
  return r;
}

std::vector<int32_t> SaveSlotsRebuild(plat::Hwnd wnd) { return SaveSlotsRebuildTold(wnd, true).listed; }

namespace {

// The list written after the start's changes; a failure is told by the
// system save file's own box.
void ListWrite(plat::Hwnd wnd) {
  BlockLock a(exec::SysData);
  if (a.get()) exec::SysDataWrite(wnd, a.get());
}

// What the rescue of the list decided: whether the list was lost (refused,
// or missing with anything beside it) or cannot be read now, the slots
// listed from their files alone, those whose backlog was refused, and those
// whose entry of the copy (or of the refused file) belonged to an older save
// than the slot file, listed from the file instead.
struct ListRescued {
  bool lost = false, held = false, copyHeld = false;
  SaveRebuildResult rebuilt;
  std::vector<int32_t> untied;
};

// An entry that did not come from a sound list is kept only for the slot
// file it belongs to (dated as the entry); any other sound file is listed
// from itself, with its own date.
std::vector<int32_t> EntriesTie(plat::Hwnd wnd) {
  const exec::SysDataRescueInfo& r = exec::SysDataRescue;
  std::vector<int32_t> untied, rescued = r.fromCopy;
  rescued.insert(rescued.end(), r.taken.begin(), r.taken.end());
  std::sort(rescued.begin(), rescued.end());
  rescued.erase(std::unique(rescued.begin(), rescued.end()), rescued.end());
  for (int32_t slot : rescued) {
    plat::LocalTime entry{};
    if (!SlotInRange(slot) || !EntryTime(slot, entry)) continue;
    const SlotFileLook look = SlotFileLookAt(slot);
    if (look.state != SlotFileState::Sound || SlotFileDatedAs(look, entry)) continue;
    if (SlotEntryRecover(wnd, slot, look)) untied.push_back(slot);
  }
  return untied;
}

ListRescued ListRescueDecide(plat::Hwnd wnd) {
  const exec::SysDataRescueInfo& r = exec::SysDataRescue;
  ListRescued d;
  d.held = r.held;
  d.copyHeld = r.copyHeld;
  // A file that stays unlisted is named once, with the list's loss.
  const bool rescue = r.refused || r.missing || r.held;
  if (rescue) d.untied = EntriesTie(wnd);
  d.rebuilt = SaveSlotsRebuildTold(wnd, rescue);
  // A missing list with nothing beside it is a first start.
  d.lost = r.refused || (r.missing && (!r.copy.empty() || !d.rebuilt.listed.empty() || !r.taken.empty()));
  return d;
}

// The rescue said on stderr, and told once in the player's words.
void ListRescueTell(plat::Hwnd wnd, const ListRescued& d) {
  const exec::SysDataRescueInfo& r = exec::SysDataRescue;
  if (d.lost || d.held || !d.rebuilt.listed.empty())
    plat::ConsoleLineUtf8(
        "the save list " + std::string(d.held ? "is held in memory" : "was rebuilt") + ": " +
        std::to_string(r.fromCopy.size() - std::min(r.fromCopy.size(), d.untied.size())) + " from the copy, " +
        std::to_string(r.taken.size()) + " taken over from the refused file, " +
        std::to_string(d.rebuilt.listed.size() + d.untied.size()) + " recovered from their slot files" +
        (d.untied.empty() ? ""
                          : " (" + std::to_string(d.untied.size()) + " of them newer than the entry the copy held)"));
  std::string text;
  const std::string save = engine::GameConfigGet().saveFile ? engine::GameConfigGet().saveFile : "";
  if (d.held) {
    text = base::SjisLiteral("セーブデータの一覧（") + save + base::SjisLiteral("）が今は読めません。\n") +
           exec::SysDataHeldText(false) + "\n" +
           base::SjisLiteral(
               "ファイルはそのまま残してあり、この起動中はセーブできず、見た背景の記録などの変更も書き出しません。\n") +
           (r.copy.empty()
                ? base::SjisLiteral(
                      "一覧はセーブファイルから作りました。読めるようになれば、次の起動で元どおりになります。\n")
                : base::SjisLiteral("一覧は控えから読みました。\n"));
  } else if (d.lost) {
    text = base::SjisLiteral(r.refused ? "セーブデータの一覧が読めなかったため、作り直しました。\n"
                                       : "セーブデータの一覧が見つからなかったため、作り直しました。\n");
    if (r.refused)
      text += r.kept.empty() ? base::SjisLiteral("読めなかったファイルは残せませんでした。\n")
                             : base::SjisLiteral("読めなかったファイルは次の名前で残してあります。\n") +
                                   plat::Utf8ToSjis(r.kept) + "\n";
    text += r.copy.empty()
                ? base::SjisLiteral("見た背景の記録とシステムのフラグ・変数は失われました。\n")
                : base::SjisLiteral("一覧と、見た背景の記録、システムのフラグ・変数は控えから戻しました。\n");
  }
  if (d.copyHeld)
    text += base::SjisLiteral("セーブデータの一覧の控え（") + save + ".bak" +
            base::SjisLiteral("）が今は読めません。\n") + exec::SysDataHeldText(true) + "\n" +
            base::SjisLiteral("控えはそのまま残してあり、この起動中は書き出しません。\n");
  if (!d.untied.empty())
    text += SlotIds(d.untied) + base::SjisLiteral(
                                    " は控えの記録より新しいセーブファイルのため、ファイルから戻しました（タイトルとプ"
                                    "レイ時間は失われました）。\n");
  if (!d.rebuilt.listed.empty() && (d.lost || d.held))
    text += SlotIds(d.rebuilt.listed) +
            base::SjisLiteral(" はセーブファイルから戻しました（タイトルとプレイ時間は失われました）。\n");
  if (!d.rebuilt.backlogLost.empty())
    text += SlotIds(d.rebuilt.backlogLost) +
            base::SjisLiteral(" はバックログが壊れていたため、バックログなしで読み込みます。\n");
  if (text.empty()) return;
  text.pop_back();
  plat::MessageBox(wnd, text, engine::GameConfigGet().title, plat::MB_ICONASTERISK);
}

// Lists the slot files whose entries are gone, every start; after a refused,
// missing or unread system save file ties each rescued entry to its file;
// writes the list when anything changed, then tells.
void SaveListRescue(plat::Hwnd wnd) {
  if (!exec::SysData) return;
  const ListRescued d = ListRescueDecide(wnd);
  if (d.lost || !d.rebuilt.listed.empty() || !d.untied.empty()) ListWrite(wnd);
  ListRescueTell(wnd, d);
}

// What the check of the listed slots found, slot by slot.
struct SlotChecked {
  int32_t slot = 0;
  SlotFileLook look;
  bool relisted = false;  // the file is sound, its entry was refused and made again
  bool dropped = false;   // the entry was given up (a refused or missing file)
  std::string kept;       // where a refused file was kept (empty: it could not be)
};
struct SlotsChecked {
  std::vector<SlotChecked> told;  // in slot order
  std::vector<int32_t> updated;   // saves an updated scenario made invalid
};

// Whether a sound save's stack was made by another version of its scenario.
bool SaveUpdated(plat::Hwnd wnd, const SlotFileLook& look) {
  auto body = std::make_unique<SaveBody>();
  std::memcpy(body->data(), look.file.data(), kSaveBodySize);
  uint8_t* stack = body->data() + kBodyStack;
  char name[scn::SCN_NAME_SIZE] = {};
  if (scn::ScnStateVerify(wnd, stack, kBodyStackSize, name)) {
    // The reloaded frames are only a check: give their blocks back.
    scn::ScnStackFree(stack, kBodyStackSize);
    return false;
  }
  return scn::ScnLastError() == scn::SCNERR_UPDATED;
}

// Decides for every listed slot: kept, listed again from its file, given up
// (its refused file kept aside), or kept unread.
SlotsChecked SlotsCheck(plat::Hwnd wnd) {
  SlotsChecked out;
  for (int32_t slot = 0; slot < kSaveSlotCount; ++slot) {
    if (!SaveSlotValid(slot)) continue;
    SlotChecked c;
    c.slot = slot;
    {
      SaveHold hold;
      c.look = SlotFileLookAt(slot);
    }
    switch (c.look.state) {
      case SlotFileState::Sound: {
        SaveSummary s{};
        if (!exec::SaveSlotRead(wnd, slot, s.data(), kSaveSummarySize) ||
            SaveWordSum(s.data(), kSumSum) != Get32(s.data() + kSumSum)) {
          // The file is sound, only its entry is not: listed from the file.
          if (SlotEntryRecover(wnd, slot, c.look)) {
            plat::ConsoleLineUtf8("the entry of " + SlotNamed(slot) +
                                  " in the save list was refused: it is listed again from its file");
            ListWrite(wnd);
          }
        }
        if (SaveUpdated(wnd, c.look)) out.updated.push_back(slot);
        continue;
      }
      case SlotFileState::Unread:
        // No damage: the file and its entry stay for a start that can read it.
        break;
      case SlotFileState::Refused:
        // Kept aside before a save could replace it.
        c.kept = SlotFileKeep(slot, c.look);
        c.dropped = true;
        exec::SaveSlotClear(wnd, slot);
        break;
      case SlotFileState::Missing:
        c.dropped = true;
        exec::SaveSlotClear(wnd, slot);
        break;
    }
    out.told.push_back(std::move(c));
  }
  return out;
}

// Each slot the check did not keep as it was, told in its box with its
// reason; an unread one also on stderr.
void SlotsCheckTell(plat::Hwnd wnd, const SlotsChecked& checked) {
  for (const SlotChecked& c : checked.told) {
    std::string more = SlotFileWords(c.look);
    if (c.look.state == SlotFileState::Unread) {
      plat::ConsoleLineUtf8("the save file of " + SlotNamed(c.slot) +
                            " cannot be read now: it and its entry are kept as they are");
      more += "\n" + base::SjisLiteral(
                         "ファイルと一覧の記録はそのまま残してあります。読めるようになれば、元どおり読み込めます。");
    } else if (c.look.state == SlotFileState::Refused) {
      more += "\n" + (c.kept.empty() ? base::SjisLiteral("壊れていたファイルは残せませんでした。")
                                     : base::SjisLiteral("壊れていたファイルは次の名前で残してあります。\n") +
                                           plat::Utf8ToSjis(c.kept));
    }
    plat::MessageBox(wnd, FailText(c.slot, c.look.site ? c.look.site : kSiteRead, more, true),
                     engine::GameConfigGet().title, plat::MB_ICONASTERISK);
  }
}

// Saves an updated scenario made invalid, erased when the player says so.
void UpdatedSavesErase(plat::Hwnd wnd, const std::vector<int32_t>& updated) {
  if (updated.empty()) return;
  const std::string q = base::SjisLiteral(
      "セーブデータの中に\nシナリオが更新されて無効になっているものが含まれています。\n"
      "これらのセーブデータを消去しますか？\n\n");
  if (plat::MessageBox(wnd, q, engine::GameConfigGet().title,
                       plat::MB_YESNO | plat::MB_ICONEXCLAMATION | plat::MB_DEFBUTTON2) != plat::IDYES)
    return;
  // Erased as the player asked, file first: a kill between the two leaves
  // an entry without its file, which the next start gives up, rather than a
  // file that would be listed again.
  for (int32_t slot : updated) {
    plat::FileDelete(SlotFilePath(slot));
    exec::SaveSlotClear(wnd, slot);
  }
}

}  // namespace

void SaveDataValidate(plat::Hwnd wnd) {
  ListTempsRemove();
  SlotSavesFinish();
  SaveListRescue(wnd);
  const SlotsChecked checked = SlotsCheck(wnd);
  SlotsCheckTell(wnd, checked);
  exec::SysDataCopyBehindTell(wnd);
  UpdatedSavesErase(wnd, checked.updated);
}

}  // namespace game
