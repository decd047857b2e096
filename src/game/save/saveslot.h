// Slot save files "COQZ%02d.SAV" (slots 0 to 29, in the settings folder):
// their format, the kill-safe save, the start-up check and the listing.
// Saving writes the last save point (game/save/savepoint.h) into a slot file
// and its summary into the save index of the system save file; loading reads
// a slot back into the save-point buffers, ends the running scenario and lets
// the load scenario restore the state.
//
// Slot file (little-endian): the 46412-byte body at 0; the text-record block
// (u32 count, count 12-byte MessageCharRec) at the body's text-record offset;
// the backlog block (u32 entry count, then per entry u32 n, n records, u32
// region count r (0 or 1), r 80-byte voice regions, u32 m, m records) at the
// body's backlog offset. A file is read whole (at most kSlotFileMax bytes)
// and every count is bounded before anything of the running game changes.
//
// A save survives a kill at any moment. It writes, in this order:
//   1. "COQZnn.SAV.new": the new slot file followed by its 168-byte summary;
//   2. the summary into the index (the system save file, then its copy,
//      exec::SysDataCopyPath): the save is made;
//   3. "COQZnn.SAV.new" cut to the slot file;
//   4. "COQZnn.SAV.new" renamed over "COQZnn.SAV", and the folder flushed.
// The start-up check (SaveDataValidate) finishes steps 3 and 4 when it finds
// a ".new" whose summary is the index entry (or one already cut), and
// removes any other, so the index and the slot file always agree.
//
// Scene thread only. Lock order: SaveMutex before the VM lock.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/msgwin.h"
#include "game/core/backlogring.h"
#include "game/core/gamecore.h"
#include "game/screenframe/uiaction.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/window.h"

namespace game {

// ---- SaveSummary (168 bytes; also the payload of the save-index slot) -------
constexpr size_t kSumMagic = 0, kSumMessageStyle = 4, kSumActionMask = 8, kSumTitle = 20, kSumHours = 148,
                 kSumMinutes = 152, kSumSeconds = 156, kSumMs = 160, kSumSum = 164;
constexpr size_t kSumTitleSize = kSumHours - kSumTitle;
using SaveSummary = std::array<uint8_t, kSaveSummarySize>;

// A summary decoded, as the save and load screen lists it.
struct SaveSummaryInfo {
  uint32_t messageStyle = 0, actionMask = 0;
  char title[kSumTitleSize] = {};  // Shift-JIS, always ends in a NUL
  uint32_t playHours = 0, playMinutes = 0, playSeconds = 0, playMs = 0;
};
// Decodes the 168 bytes of a summary; false (out left empty) for a shorter
// buffer. The sum is not checked (the index entry's sum covers it).
bool SaveSummaryRead(std::span<const uint8_t> summary, SaveSummaryInfo& out);

// A listed slot: the date and time of its index entry and its summary.
struct SaveSlotListing {
  int32_t year = 0, month = 0, day = 0, weekday = 0, hour = 0, minute = 0, second = 0, ms = 0;
  SaveSummaryInfo summary;
};

// ---- SaveBody (46412 bytes; the first block of the slot file) ---------------
constexpr size_t kSaveBodySize = 46412;
constexpr size_t kSaveSignatureSize = 32;
constexpr size_t kBodySlot = 32, kBodyCommon = 36, kBodyStack = 8228, kBodyExState = 11012, kBodyFlags = 45476,
                 kBodyTextArea = 45480, kBodyCursor = 45496, kBodyLineStart = 45512, kBodyTextColor = 45528,
                 kBodyRegionCount = 45532, kBodyRegion = 45536, kBodyTextOffset = 45616, kBodyBacklogOffset = 45620,
                 kBodyNameSlots = 45624, kBodyVoicePending = 46136, kBodyPlateMode = 46140, kBodyVoiceName = 46144,
                 kBodySpeaker = 46208, kBodyEffectKind = 46336, kBodyEffectParams = 46340, kBodySum = 46408;
constexpr uint32_t kBodyStackSize = 2784;
constexpr uint32_t kBodyCommonSize = 8192;
constexpr size_t kBodyVoiceNameSize = 64;
// Body flags. SBF_SKIP: skip mode (the executor's switch, SkipOnGet) was on.
constexpr uint32_t SBF_SHOWN = 1u << 0, SBF_GEOMETRY = 1u << 1, SBF_TEXT = 1u << 2, SBF_SKIP = 1u << 4,
                   SBF_BACKLOG = 1u << 5;
using SaveBody = std::array<uint8_t, kSaveBodySize>;

// The default window's character log at the save point.
constexpr uint32_t kTextRecordBlock = 2160;
// The most text records a restore takes into the log (records are never
// dropped silently: a file with more is refused).
constexpr uint32_t kTextRecordMax = kTextRecordBlock * 16;
// The most records of one backlog entry's page or name a file may hold.
constexpr uint32_t kBacklogRecordMax = kTextRecordMax;
// The largest slot file the reader takes: the body, a full text-record block
// and 45 full backlog entries. A longer file is refused unread.
constexpr size_t kSlotFileMax =
    kSaveBodySize + 4 + size_t{kTextRecordMax} * engine::kMessageCharRecSize + 4 +
    size_t{kBacklogEntries} * (4 + size_t{kBacklogRecordMax} * engine::kMessageCharRecSize + 4 + kVoiceRegionRecSize +
                               4 + size_t{kBacklogRecordMax} * engine::kMessageCharRecSize);

// ---- sites of the failure message ----------------------------------------------
constexpr int32_t kSiteWriteBody = 5900, kSiteTextPos = 5914, kSiteTextCount = 5920, kSiteTextLock = 5930,
                  kSiteTextRecs = 5942, kSiteBacklogPos = 5954, kSiteBacklogCount = 5962, kSiteEntryLock = 5986,
                  kSiteEntryCount = 5997, kSiteEntryRecs = 6002, kSiteEntryRegionCount = 6007, kSiteEntryRegions = 6013,
                  kSiteEntryNameCount = 6025, kSiteEntryNames = 6033, kSiteSeekStart = 6082, kSiteBodyRewrite = 6087,
                  kSiteSeekBacklog = 6094, kSiteBacklogCountWrite = 6099, kSiteIndex = 6110, kSiteRead = 6172,
                  kSiteSignature = 6182, kSiteIndexRead = 6189, kSiteSummarySum = 6197, kSiteBodySum = 6203,
                  kSiteRestoreOpen = 20627, kSiteRestoreTextSeek = 20664, kSiteRestoreTextCount = 20670,
                  kSiteRestoreTextRecs = 20709, kSiteRestoreBacklogSeek = 20742, kSiteRestoreBacklogCount = 20748,
                  kSiteRestoreEntryCount = 20761, kSiteRestoreEntryAlloc = 20785, kSiteRestoreEntryLock = 20790,
                  kSiteRestoreEntryRecs = 20795, kSiteRestoreRegionCount = 20803, kSiteRestoreRegions = 20809,
                  kSiteRestoreNameCount = 20816, kSiteRestoreNameAlloc = 20826, kSiteRestoreNameLock = 20831,
                  kSiteRestoreNames = 20836;
// A body whose slot number lies outside 0..29 names no slot file.
constexpr int32_t kSiteBodySlot = 6183;
// The last two steps of a save: the new file cut to the slot file, and
// renamed over it.
constexpr int32_t kSiteSlotCut = 6120, kSiteSlotRename = 6130;
// Sites of the program boxes of the capture.
constexpr int32_t kSiteCaptureMemory = 3308, kSiteCaptureVoice = 3309, kSiteCaptureStack = 3303,
                  kSiteCaptureData = 3304, kSiteCaptureLock = 3305, kSiteRestoreData = 3306, kSiteRestoreStack = 3307;

// ---- pure helpers (the tool and the fuzz target use them too) ------------------

// Wrapping sum of bytes / 4 little-endian words.
uint32_t SaveWordSum(const uint8_t* data, size_t bytes);
// Zeroes out; "%s%d.%d" of SaveHeaderText and the version, then 0x1A; a text
// of size bytes or more is cut to size - 2 bytes, 0x1A and 0.
void SaveSignatureMake(size_t size, uint8_t* out);
// The signature bytes a body must start with (the text and 0x1A).
std::vector<uint8_t> SaveSignaturePrefix();
// "COQZ%02d.SAV" in the settings folder.
std::string SlotFilePath(int32_t slot);

// Checks the body of a slot file image: 0, or the site that refuses it
// (short: kSiteRead, signature, body sum, slot number).
int32_t SlotBodyCheck(std::span<const uint8_t> file);
// Checks a slot file image as the file of `slot`: its body (SlotBodyCheck),
// the body's slot number (kSiteBodySlot when it names another slot) and its
// blocks, which must lie inside the file (SlotBlocksRead's site). 0 when the
// file is sound.
int32_t SlotFileCheck(std::span<const uint8_t> file, int32_t slot);
// Why a site refused a slot file or its entry, in words (UTF-8), for a line
// on stderr.
std::string SlotRefusalText(int32_t site);
// The same in the player's words (Shift-JIS, one line): cut short, a wrong
// sum, a count out of bounds, another version, another slot.
std::string SlotRefusalWords(int32_t site);
// As SlotFileCheck, but as a load takes the file: a backlog block that
// alone is refused is left out (backlogLost), the save still loads.
int32_t SlotFileLoadCheck(std::span<const uint8_t> file, int32_t slot, bool& backlogLost);
// The message style a body shows: the style whose text area the default
// window had (0 when none matches or the body holds no geometry).
int32_t SaveBodyMessageStyle(std::span<const uint8_t> body);
// What a running story allows, for a save whose summary was lost: every
// action (the story's own mask comes back with its next command).
constexpr uint32_t kSaveRecoveredActions = (1u << kUiActionCount) - 1;
// The summary of a slot file when no copy of its summary survives: the
// title kSaveRecoveredTitle, play time 0, the message style of its body and
// kSaveRecoveredActions, with its sum.
SaveSummary SaveSummaryRecovered(std::span<const uint8_t> body);
// Whether a summary is one SaveSummaryRecovered made (its title, play time
// 0): a load of it keeps its title and play time out of later saves.
bool SaveSummaryIsRecovered(std::span<const uint8_t> summary);
// "復元されたセーブデータ" (Shift-JIS in the summary).
extern const char* const kSaveRecoveredTitle;
// A summary as a load takes it, decoded in this one place: a summary made
// from the file alone (SaveSummaryIsRecovered; an older one may hold style 0
// and no action) comes back in the message style its body shows and with
// every action (the story's own mask comes back with its next command);
// any other as it was stored. The title is kept either way, so that a save
// made after the load has one.
struct SaveSummaryTaken {
  bool recovered = false;
  int32_t messageStyle = 0;
  uint32_t actionMask = 0;
  char title[kSumTitleSize] = {};  // Shift-JIS, always ends in a NUL
  uint32_t playMs = 0;
};
SaveSummaryTaken SaveSummaryTake(std::span<const uint8_t> summary, std::span<const uint8_t> body);
// The checks of the saved stack made before any reload: true when sound.
bool SlotStackCheck(const uint8_t* stack);

// The blocks of a slot file as a restore reads them; records stay raw
// (12 bytes each).
struct SlotBacklogRec {
  std::vector<uint8_t> chars;
  int32_t regionCount = 0;
  std::array<uint8_t, kVoiceRegionRecSize> region{};
  std::vector<uint8_t> names;
};
struct SlotBlocks {
  bool text = false;  // the text records were read
  std::vector<uint8_t> textRecs;
  bool backlog = false;  // the backlog was read
  std::vector<SlotBacklogRec> entries;
  // The site that refused the backlog block when the text records were sound
  // (then the result is this site), else 0.
  int32_t backlogSite = 0;
  // The offset just past the body and the blocks that were read.
  size_t end = 0;
};
// Reads the blocks the body points at (text records only when withText, a
// text offset and flag bit 2); 0, or the site of the bound or read that
// refuses the file. Nothing is read past the end of the image.
int32_t SlotBlocksRead(std::span<const uint8_t> file, bool withText, SlotBlocks& out);

// The file image of a save point (body at 0, the text records when given,
// the backlog block of the ring's entries that were part of the save point).
// The body's signature, slot number, offsets and sum are set in body.
// 0, or the site of a block that could not be locked.
int32_t SlotFileImage(SaveBody& body, int32_t slot, std::span<const uint8_t> textRecs, const BacklogRing& ring,
                      std::vector<uint8_t>& out);

// Play time of ms into the summary: hours, minutes, seconds and ms.
void SummaryPlayTimeSet(SaveSummary& s, uint32_t ms);

// ---- what stands under a slot file's name --------------------------------------

// A slot file as the listing, the start-up check, the load and a save see
// it: missing; unread (it is there but cannot be read now: a failed open or
// read, or anything but a regular file under the name), which is no damage:
// it keeps its name, its bytes and its entry; refused (read whole and found
// damaged, or longer than any slot file); or sound (a load takes it).
enum class SlotFileState { Missing, Unread, Refused, Sound };
struct SlotFileLook {
  SlotFileState state = SlotFileState::Missing;
  int32_t site = 0;                               // Unread, Refused: the site of the failure message
  bool tooLarge = false;                          // Refused: longer than kSlotFileMax
  bool backlogLost = false;                       // Sound: its backlog block alone was refused
  int err = 0;                                    // Unread: the system's error (0 for a non-regular file)
  plat::FileKind kind = plat::FileKind::Regular;  // Unread: what stands under the name
  bool dated = false;                             // its last-write time, when it could be had
  plat::LocalTime written{};
  std::vector<uint8_t> file;  // Refused, Sound: the file's bytes
};
// The slot file looked at and, when it is a regular file, read whole and
// checked as a load takes it (SlotFileLoadCheck): the one check of the
// listing, the start-up check, the load and a save. Anything but a regular
// file under the name is not opened.
SlotFileLook SlotFileLookAt(int32_t slot);
// Why a look did not take a slot file, in the player's words (Shift-JIS,
// one line); empty for a sound file.
std::string SlotFileWords(const SlotFileLook& look);
// Whether a slot file's last-write time is the time of an index entry, to
// the two seconds of the coarsest file systems: a save sets its file's time
// to its entry's, so an entry of a copy that fell behind does not name a
// newer file.
bool SlotFileDatedAs(const SlotFileLook& look, const plat::LocalTime& entry);

// ---- the disk steps of a save -------------------------------------------------

// The file calls a save makes, in a table so that a test can make one step
// fail (the platform's calls by default). A test seam, its own group: set by
// tests only, kept until SaveDiskReset.
struct SaveDiskOps {
  bool (*writeAtomic)(const std::string& path, std::span<const uint8_t> data);
  bool (*truncate)(const std::string& path, uint64_t size);
  bool (*rename)(const std::string& from, const std::string& to);
  bool (*folderSync)(const std::string& path);
};
extern SaveDiskOps SaveDisk;
// The platform's calls.
SaveDiskOps SaveDiskDefault();
// SaveDisk back to SaveDiskDefault (tests, between runs; no save may run).
void SaveDiskReset();

// ---- entries ------------------------------------------------------------------

// Writes the save point into the slot: 1, or 0 after one box that tells why
// (none when there is no save point: the old slot and its entry stay). A
// slot file there that is not sound is kept aside as "COQZnn.SAV.bad" first.
int32_t SaveDataWrite(plat::Hwnd wnd, int32_t slot);
int32_t SaveDataRead(plat::Hwnd wnd, int32_t quiet, int32_t slot, SaveSummary* summary, SaveBody* body);
int32_t SaveDataLoad(plat::Hwnd wnd, int32_t slot);
int32_t SaveDataExists(plat::Hwnd wnd);
// The start-up check, in its steps: the temporary files of the list are
// removed; a save cut off by a kill is finished or undone (not while the
// list cannot be read now: without it a made save cannot be told from an
// unmade one); the listing is rescued (SaveListRescue: every slot file a
// load takes whose entry is gone is listed, SaveSlotsRebuild; after a
// refused, missing or unread system save file an entry of its copy is kept
// only for the slot file it belongs to, SlotFileDatedAs, and the player is
// told once); then every listed slot is checked (SlotFileLookAt): one whose
// entry alone is refused is listed again from its file; one whose file is
// refused is cleared, the file kept aside as "COQZnn.SAV.bad"; one whose
// file is missing is cleared; one whose file cannot be read now keeps its
// file and its entry; each is told in a box with its reason; last, saves
// that an updated scenario made invalid are offered for erasing.
void SaveDataValidate(plat::Hwnd wnd);
// The listing rebuilt from the slot files: each slot without a valid entry
// whose file a load takes (SlotFileLoadCheck) gets the recovered summary
// (SaveSummaryRecovered) and the file's last-write time as its date, in the
// area only (the caller writes the file). The slots listed, in order; a file
// that a load refuses stays unlisted and untouched, and stderr says why.
std::vector<int32_t> SaveSlotsRebuild(plat::Hwnd wnd);
// The same, with the listed slots whose backlog block was refused (they load
// without it); a file left unlisted is named on stderr only with
// tellUnlisted.
struct SaveRebuildResult {
  std::vector<int32_t> listed, backlogLost;
};
SaveRebuildResult SaveSlotsRebuildTold(plat::Hwnd wnd, bool tellUnlisted);
// 1 when the save-index slot is valid.
int32_t SaveSlotValid(int32_t slot);
// 1 when the slot's file is there and sound (SlotFileCheck), whatever the
// index says: a save must not replace it unasked.
int32_t SaveSlotFileSound(int32_t slot);
// The listing of a valid index slot with a matching sum: 1, else 0 (out
// empty).
int32_t SaveSlotListingGet(plat::Hwnd wnd, int32_t slot, SaveSlotListing& out);

}  // namespace game
