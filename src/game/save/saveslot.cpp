#include "game/save/saveslot.h"

#include <algorithm>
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

// The slot file read and checked: 0 when sound, else the site.
int32_t SlotFileSite(int32_t slot) {
  std::vector<uint8_t> file;
  if (!SlotFileRead(SlotFilePath(slot), file)) return kSiteRead;
  return SlotFileCheck(file, slot);
}

// A refused slot file moved aside as "COQZnn.SAV.bad", told on stderr; the
// name it was kept as, empty when it could not be kept.
std::string SlotFileKeep(int32_t slot, int32_t site) {
  const std::string kept = exec::FileKeepAside(SlotFilePath(slot));
  plat::ConsoleLineUtf8("the save file of " + SlotNamed(slot) + " was refused (" + SlotRefusalText(site) + ")" +
                        (kept.empty() ? " and could not be kept" : ": it was kept as " + kept));
  return kept;
}

// Before a save replaces the slot file: one that is there and not sound is
// kept aside. False (after the slot's box) when it could not be.
bool SlotFileMakeRoom(plat::Hwnd wnd, int32_t slot) {
  // A folder of that name is no save: the save fails on it as it stands.
  if (!plat::FileExists(SlotFilePath(slot)) || plat::FolderExists(SlotFilePath(slot))) return true;
  const int32_t site = SlotFileSite(slot);
  if (site == 0 || !SlotFileKeep(slot, site).empty()) return true;
  FailBox(wnd, slot, kSiteWriteBody);
  return false;
}

}  // namespace

int32_t SaveDataWrite(plat::Hwnd wnd, int32_t slot) {
  if (!SlotInRange(slot)) return 0;
  SaveHold hold;
  // Without a save point a load would have nothing to resume: the old slot
  // and its index entry stay.
  if (!SavePointHeld()) return 0;
  FileFailureForget();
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
  return 1;
}

int32_t SaveSlotValid(int32_t slot) {
  return SlotInRange(slot) && exec::SaveSlotInfoGet(0, slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, 0, 0, nullptr)
             ? 1
             : 0;
}

int32_t SaveSlotFileSound(int32_t slot) { return SlotInRange(slot) && SlotFileSite(slot) == 0 ? 1 : 0; }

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

// The body of a slot file read whole: 0 or the site.
int32_t SlotRead(int32_t slot, std::vector<uint8_t>& file) {
  if (!SlotFileRead(SlotFilePath(slot), file)) return kSiteRead;
  const int32_t site = SlotBodyCheck(file);
  // A wrong body sum is told after the summary's checks.
  return site == kSiteBodySum ? -kSiteBodySum : site;
}

// Reads a slot: the file whole and its summary from the index; 0 or the
// site, told in a box unless quiet.
int32_t SlotLoad(plat::Hwnd wnd, int32_t quiet, int32_t slot, SaveSummary& s, std::vector<uint8_t>& file) {
  FileFailureForget();
  int32_t site = SlotRead(slot, file);
  if (site <= 0 && !exec::SaveSlotRead(wnd, slot, s.data(), kSaveSummarySize)) site = kSiteIndexRead;
  if (site <= 0 && SaveWordSum(s.data(), kSumSum) != Get32(s.data() + kSumSum)) site = kSiteSummarySum;
  if (site < 0) site = -site;
  if (site && !quiet) plat::MessageBox(wnd, FailText(slot, site), engine::GameConfigGet().title, plat::MB_ICONASTERISK);
  return site;
}

}  // namespace

int32_t SaveDataRead(plat::Hwnd wnd, int32_t quiet, int32_t slot, SaveSummary* summary, SaveBody* body) {
  if (!SaveSlotValid(slot)) return 0;
  SaveHold hold;
  std::vector<uint8_t> file;
  SaveSummary s{};
  if (SlotLoad(wnd, quiet, slot, s, file)) return 0;
  if (summary) *summary = s;
  if (body) std::memcpy(body->data(), file.data(), kSaveBodySize);
  return 1;
}

int32_t SaveDataLoad(plat::Hwnd wnd, int32_t slot) {
  if (!SaveSlotValid(slot)) return 0;
  auto s = std::make_unique<SaveSummary>();
  std::vector<uint8_t> file;
  {
    SaveHold hold;
    if (SlotLoad(wnd, 0, slot, *s, file)) return 0;
  }
  // Both blocks are checked before the running game ends: damaged text
  // records refuse the load; a damaged backlog alone lets it go on, and the
  // restore starts with an empty backlog.
  SlotBlocks blocks;
  if (const int32_t site = SlotBlocksRead(file, true, blocks); site && site != blocks.backlogSite) {
    FailBox(wnd, slot, site);
    return 0;
  }
  SavePointSummary = *s;
  std::memcpy(SavePointBody.data(), file.data(), kSaveBodySize);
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

// Finishes or undoes a save that a kill cut off (the steps in the header).
// A ".new" that still ends in its summary was made only if that summary is
// the index entry; a cut one was made (its entry was written before the cut)
// unless the entry is gone. Nothing is told: either way the index and the
// slot file agree afterwards.
void SlotSaveFinish(int32_t slot) {
  const std::string path = SlotFilePath(slot), fresh = SlotJournalPath(slot);
  plat::FileTempsRemove(fresh);
  if (!plat::FileExists(fresh)) return;
  std::vector<uint8_t> file;
  SlotBlocks blocks;
  bool made = false;
  size_t image = 0;
  if (plat::FileReadAll(fresh, file, kSlotFileMax + kSaveSummarySize) && SlotBodyCheck(file) == 0 &&
      static_cast<int32_t>(Get32(file.data() + kBodySlot)) == slot && SlotBlocksRead(file, true, blocks) == 0) {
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
  if (plat::FileTruncate(fresh, image) && plat::FileRename(fresh, path)) plat::FolderSync(path);
}

}  // namespace

namespace {

// The slot file read and checked as a load takes it: 0 when it loads, else
// the site; its body in body.
int32_t SlotFileLoadSite(int32_t slot, bool& backlogLost, std::vector<uint8_t>& file) {
  backlogLost = false;
  if (!SlotFileRead(SlotFilePath(slot), file)) return kSiteRead;
  return SlotFileLoadCheck(file, slot, backlogLost);
}

// A sound slot file's entry made from its body, dated by the file.
bool SlotEntryRecover(plat::Hwnd wnd, int32_t slot, std::span<const uint8_t> file) {
  const SaveSummary summary = SaveSummaryRecovered(file);
  plat::LocalTime when{};
  if (!plat::FileWriteLocalTimeGet(SlotFilePath(slot), when)) when = plat::LocalTimeGet();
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
    const std::string path = SlotFilePath(slot);
    // A folder of that name is no save.
    if (SaveSlotValid(slot) || !plat::FileExists(path) || plat::FolderExists(path)) continue;
    bool backlogLost = false;
    std::vector<uint8_t> file;
    if (const int32_t site = SlotFileLoadSite(slot, backlogLost, file)) {
      if (tellUnlisted)
        plat::ConsoleLineUtf8("the save file of " + SlotNamed(slot) + " is not listed: " + SlotRefusalText(site));
      continue;
    }
    if (!SlotEntryRecover(wnd, slot, file)) continue;
    r.listed.push_back(slot);
    if (backlogLost) {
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

// Lists the slot files whose entries are gone, every start; after a refused
// or missing system save file with anything to list or restore, tells the
// player once what was done: where the refused file was kept, whether the
// flags came back from the copy, which saves came from their files alone and
// which lost their backlog.
void SaveListRescue(plat::Hwnd wnd) {
  const exec::SysDataRescueInfo& r = exec::SysDataRescue;
  if (!exec::SysData) return;
  // A file that stays unlisted is named once, with the list's loss.
  const SaveRebuildResult rebuilt = SaveSlotsRebuildTold(wnd, r.refused || r.missing);
  // A missing list with nothing beside it is a first start.
  const bool lost = r.refused || (r.missing && (!r.copy.empty() || !rebuilt.listed.empty() || !r.taken.empty()));
  if (!lost && rebuilt.listed.empty()) return;
  plat::ConsoleLineUtf8("the save list was rebuilt: " + std::to_string(r.taken.size()) +
                        " taken over from the refused file, " + std::to_string(rebuilt.listed.size()) +
                        " recovered from their slot files");
  ListWrite(wnd);
  std::string text;
  if (lost) {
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
  if (!rebuilt.listed.empty() && lost)
    text += SlotIds(rebuilt.listed) +
            base::SjisLiteral(" はセーブファイルから戻しました（タイトルとプレイ時間は失われました）。\n");
  if (!rebuilt.backlogLost.empty())
    text += SlotIds(rebuilt.backlogLost) +
            base::SjisLiteral(" はバックログが壊れていたため、バックログなしで読み込みます。\n");
  if (text.empty()) return;
  text.pop_back();
  plat::MessageBox(wnd, text, engine::GameConfigGet().title, plat::MB_ICONASTERISK);
}

}  // namespace

void SaveDataValidate(plat::Hwnd wnd) {
  if (const char* save = engine::GameConfigGet().saveFile) {
    plat::FileTempsRemove(exec::SettingsPath(save));
    plat::FileTempsRemove(exec::SysDataCopyPath(exec::SettingsPath(save)));
  }
  for (int32_t slot = 0; slot < kSaveSlotCount; ++slot) SlotSaveFinish(slot);
  SaveListRescue(wnd);
  bool marked[kSaveSlotCount] = {};
  bool any = false;
  auto body = std::make_unique<SaveBody>();
  for (int32_t slot = 0; slot < kSaveSlotCount; ++slot) {
    if (!SaveSlotValid(slot)) continue;
    std::vector<uint8_t> file;
    int32_t site = 0;
    {
      SaveHold hold;
      SaveSummary s{};
      site = SlotLoad(wnd, 1, slot, s, file);
      bool backlogLost = false;
      if (!site) site = SlotFileLoadCheck(file, slot, backlogLost);
    }
    if (site == kSiteIndexRead || site == kSiteSummarySum) {
      // The file is sound, only its entry is not: listed from the file.
      bool backlogLost = false;
      if (SlotFileLoadSite(slot, backlogLost, file) == 0 && SlotEntryRecover(wnd, slot, file)) {
        plat::ConsoleLineUtf8("the entry of " + SlotNamed(slot) + " in the save list was refused (" +
                              SlotRefusalText(site) + "): it is listed again from its file");
        ListWrite(wnd);
        site = 0;
      }
    }
    if (site) {
      // Dropped from the list; the file, when it is what was refused, is
      // kept aside before a save could replace it, and the box says where.
      std::string more;
      if (plat::FileExists(SlotFilePath(slot)) && !plat::FolderExists(SlotFilePath(slot))) {
        const std::string kept = SlotFileKeep(slot, site);
        more = kept.empty()
                   ? base::SjisLiteral("壊れていたファイルは残せませんでした。")
                   : base::SjisLiteral("壊れていたファイルは次の名前で残してあります。\n") + plat::Utf8ToSjis(kept);
      }
      exec::SaveSlotClear(wnd, slot);
      plat::MessageBox(wnd, FailText(slot, site, more), engine::GameConfigGet().title, plat::MB_ICONASTERISK);
      continue;
    }
    std::memcpy(body->data(), file.data(), kSaveBodySize);
    uint8_t* stack = body->data() + kBodyStack;
    char name[scn::SCN_NAME_SIZE] = {};
    if (scn::ScnStateVerify(wnd, stack, kBodyStackSize, name)) {
      // The reloaded frames are only a check: give their blocks back.
      scn::ScnStackFree(stack, kBodyStackSize);
    } else if (scn::ScnLastError() == scn::SCNERR_UPDATED) {
      marked[slot] = any = true;
    }
  }
  if (!any) return;
  const std::string q = base::SjisLiteral(
      "セーブデータの中に\nシナリオが更新されて無効になっているものが含まれています。\n"
      "これらのセーブデータを消去しますか？\n\n");
  if (plat::MessageBox(wnd, q, engine::GameConfigGet().title,
                       plat::MB_YESNO | plat::MB_ICONEXCLAMATION | plat::MB_DEFBUTTON2) != plat::IDYES)
    return;
  // Erased as the player asked, file and entry: a slot file left behind
  // would be listed again at the next start.
  for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
    if (marked[slot] && exec::SaveSlotClear(wnd, slot)) plat::FileDelete(SlotFilePath(slot));
}

}  // namespace game
