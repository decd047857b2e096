/*
 * Turns the running game into two fixed-size byte images plus a block of text records, and turns
 * such images back into a running game. Capture collects everything in local buffers and
 * overwrites the globals only at its end, so a capture that returns 0 leaves the previous save
 * point intact. Restore takes most of its values from the body image, but reads the page text and
 * the backlog from the slot file, at offsets the body holds. It does the steps that can refuse a
 * damaged save first, then rebuilds windows, text and executor state in that order.
 */
#include "game/save/savepoint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/bytes.h"
#include "base/error.h"
#include "base/globalmem.h"
#include "base/sjis.h"
#include "engine/gameconfig.h"
#include "engine/msgglyph.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/rect.h"
#include "engine/restable.h"
#include "exec/command.h"
#include "exec/exstate.h"
#include "exec/exstate_snap.h"
#include "exec/readlog.h"
#include "exec/report.h"
#include "game/core/backlogring.h"
#include "game/core/decor.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/save/saveparts.h"
#include "game/save/saveslot.h"
#include "game/work/fxworker.h"
#include "gfx/color.h"
#include "platform/clock.h"
#include "scn/scn.h"

namespace game {

using namespace saveparts;

SaveSummary SavePointSummary{};
SaveBody SavePointBody{};
TextRecordStore TextRecords;

// ---- the save point -------------------------------------------------------------------

void SavePointReset() {
  SavePointSummary.fill(0);
  SavePointBody.fill(0);
  Put32(SavePointSummary.data(), static_cast<uint32_t>(engine::GameConfigGet().slotMagic));
  base::GlobalFreeAll(TextRecords.block);
  TextRecords = TextRecordStore{};
}

int32_t TextRecordsInit() {
  // Frees any earlier block first, so a repeated call does not leak. If the allocation then fails,
  // the store is left empty and TextRecordsStore tries again at the next capture that has text.
  base::GlobalFreeAll(TextRecords.block);
  TextRecords = TextRecordStore{};
  TextRecords.block = plat::MemAlloc(plat::MEM_MOVEABLE, kTextRecordBlock * engine::kMessageCharRecSize);
  if (!TextRecords.block) return 0;
  TextRecords.capacity = kTextRecordBlock;
  return 1;
}

namespace {

// Keeps the records of a save point in TextRecords (a block of 2160 records,
// or exactly count above that). False when the block cannot be made.
bool TextRecordsStore(plat::Hwnd wnd, const std::vector<uint8_t>& recs) {
  const uint32_t count = static_cast<uint32_t>(recs.size() / engine::kMessageCharRecSize);
  // The block only grows. With capacity 2160, a page of 3000 records gets a new block of exactly
  // 3000, and a later page of 2500 reuses it.
  if (count > TextRecords.capacity || !TextRecords.block) {
    const uint32_t cap = std::max(count, kTextRecordBlock);
    // Allocated before the old block is freed, so a failure leaves TextRecords with a valid
    // handle. The size_t cast keeps the multiplication from wrapping in 32 bits.
    plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, size_t{cap} * engine::kMessageCharRecSize);
    if (!h) {
      ProgramBox(wnd, kSiteCaptureMemory, base::ErrorText(base::LERR_NOMEMORY));
      return false;
    }
    base::GlobalFreeAll(TextRecords.block);
    TextRecords.block = h;
    TextRecords.capacity = cap;
  }
  BlockLock l(TextRecords.block);
  if (!l.get()) {
    ProgramBox(wnd, kSiteCaptureMemory, base::ErrorText(base::LERR_MEMLOCK));
    return false;
  }
  if (!recs.empty()) std::memcpy(l.get(), recs.data(), recs.size());
  // Set only after the copy. On the failure paths the old count remains, and the caller must zero
  // it, as SaveStateCapture does.
  TextRecords.count = count;
  return true;
}

}  // namespace

// Returns 1 only when a new save point has replaced the old one. Text that cannot be read or
// stored is not fatal: the save point is then made without it.
int32_t SaveStateCapture(plat::Hwnd wnd) {
  // During a load the global buffers already hold the slot's data, put there by SaveDataLoad. A
  // capture now would overwrite it before SaveStateRestore has read it.
  if (GameFlow.load() == FLOW_LOAD || NoSave == 1) return 0;
  SaveSummary sum{};
  // Starts zeroed, which later steps rely on: the voice name is copied without its terminator, and
  // a short data area leaves the rest of its field at zero.
  auto body = std::make_unique<SaveBody>();
  uint8_t* b = body->data();
  Put32(sum.data(), static_cast<uint32_t>(engine::GameConfigGet().slotMagic));
  // Held until the function returns, so the stack and the data area copied below belong to the
  // same moment of the scenario.
  VmHold vm;
  if (!vm.Locked()) {
    // Nothing of a half state is kept: the previous save point stays.
    LockBox(wnd, kSiteCaptureLock);
    return 0;
  }
  uint32_t flags = 0;
  const engine::ResID def = exec::ExDefaultWindow;
  if (def && engine::MessageIsDisp(def)) flags |= SBF_SHOWN;
  // Skip mode is the executor's switch (whether skipping is allowed), not
  // whether the engine skips at this moment: a load gives it back, since the
  // load scenario's run starts with it off.
  if (exec::SkipOnGet()) flags |= SBF_SKIP;
  if (Backlog.flags & BACKLOG_RECORDING) flags |= SBF_BACKLOG;

  std::vector<uint8_t> recs;
  bool textKept = false;
  if (def) {
    engine::Rect area{};
    engine::MessageTextAreaGet(wnd, def, 16, &area);
    if (engine::MessageWindow* w = engine::MessageLock(wnd, def)) {
      PutRect(b + kBodyTextArea, area);
      PutRect(b + kBodyCursor, w->cursor);
      PutRect(b + kBodyLineStart, w->lastCell);
      Put32(b + kBodyTextColor, w->ramp[0].value);
      // Set only when the window could be locked. Without this flag a restore leaves the text
      // area, cursor and colour as the message style made them.
      flags |= SBF_GEOMETRY;
      if (w->log && w->logCount) {
        BlockLock log(w->log);
        const size_t bytes = size_t{w->logCount} * engine::kMessageCharRecSize;
        if (!log.get()) {
          ProgramBox(wnd, kSiteCaptureMemory, base::ErrorText(base::LERR_MEMLOCK));
        } else if (log.size() < bytes) {
          ProgramBox(wnd, kSiteCaptureMemory, base::SjisLiteral("バッファが足りません。"));
        } else {
          // Copied to a local vector because later steps can still fail, and TextRecords must keep
          // matching the old save point until then.
          recs.assign(log.get(), log.get() + bytes);
          textKept = true;
        }
      }
      engine::MessageUnlock(w);
    }
  }

  std::memcpy(b + kBodyNameSlots, NameSlots, sizeof NameSlots);
  Put32(b + kBodyVoicePending, static_cast<uint32_t>(VoicePending));
  Put32(b + kBodyPlateMode, static_cast<uint32_t>(NamePlateMode));
  std::memcpy(b + kBodySpeaker, SpeakerName, sizeof SpeakerName);
  // The length must stay below the field size so that a zero byte is left at the end. A longer
  // name refuses the whole capture instead of being cut.
  if (std::strlen(VoiceName) >= kBodyVoiceNameSize) {
    ProgramBox(wnd, kSiteCaptureVoice, base::SjisLiteral("※格納するファイル名が長すぎます。"));
    return 0;
  }
  std::memcpy(b + kBodyVoiceName, VoiceName, std::strlen(VoiceName));

  const int32_t regions = std::clamp(VoiceRegion.count, 0, kVoiceRegionMax);
  Put32(b + kBodyRegionCount, static_cast<uint32_t>(regions));
  if (regions) PutRegion(b + kBodyRegion, VoiceRegion.region);

  auto state = std::make_unique<exec::ExState>();
  if (!exec::ExStateSave(wnd, state.get())) return 0;
  std::memcpy(b + kBodyExState, state->bytes.data(), exec::kExStateSize);
  // SavePointHeld later judges this stack image to decide whether there is anything to save.
  if (!scn::ScnStateSave(b + kBodyStack, kBodyStackSize, 1 | scn::SCN_SAVE_NOBLOCKS)) {
    exec::ExScnErrorBox(wnd);
    return 0;
  }

  // Play time and check sum stay zero in this summary; SaveDataWrite fills them in when the player
  // saves. Likewise the body's slot number, block offsets and sum come from SlotFileImage.
  Put32(sum.data() + kSumMessageStyle, static_cast<uint32_t>(MessageStyle));
  Put32(sum.data() + kSumActionMask, ActionMask.load());
  std::memcpy(sum.data() + kSumTitle, SaveTitle, kSaveTitleSize);
  sum[kSumTitle + kSaveTitleSize - 1] = 0;
  Put32(b + kBodyEffectKind, static_cast<uint32_t>(EffectKind.load()));
  for (int32_t i = 0; i < kEffectParamCount; ++i)
    Put32(b + kBodyEffectParams + 4 * static_cast<size_t>(i), static_cast<uint32_t>(EffectParams[i]));
  const uint8_t* data = scn::ScnDataArea();
  if (!data) {
    ProgramBox(wnd, kSiteCaptureData, base::SjisLiteral("※データエリアを取得できませんでした。"));
    return 0;
  }
  std::memcpy(b + kBodyCommon, data, std::min<uint32_t>(scn::ScnDataAreaSize(), kBodyCommonSize));

  // Only a complete capture replaces the save point (and its text records).
  if (textKept && !TextRecordsStore(wnd, recs)) textKept = false;
  // Only the count is cleared; the block and its capacity stay for reuse. A zero count makes the
  // slot file carry no text block.
  if (!textKept) TextRecords.count = 0;
  if (textKept) flags |= SBF_TEXT;
  // Written this late because SBF_TEXT depends on whether the records could be stored.
  Put32(b + kBodyFlags, flags);
  // SlotFileImage writes only entries carrying this mark, so those still empty at the capture are
  // not marked for saving here.
  for (BacklogEntry& e : Backlog.entries)
    if (e.charCount >= 1 && e.chars) e.flags |= BLE_SAVED;
  SavePointSummary = sum;
  SavePointBody = *body;
  return 1;
}

void SaveStateCaptureHook(plat::Hwnd wnd) { SaveStateCapture(wnd); }

// ---- the save point's state -------------------------------------------------------------

int32_t SavePointHeld() { return SlotStackCheck(SavePointBody.data() + kBodyStack) ? 1 : 0; }

// Points into the live buffer, so the bytes change with the next successful capture or load.
const uint8_t* SaveLoadedVars() { return SavePointBody.data() + kBodyCommon; }

// ---- restoring --------------------------------------------------------------------------

namespace {

scn::ScnOperand Imm(int32_t v) { return scn::ScnOperand{static_cast<uint8_t>(scn::SCN_OP_IMM | 7), v, 0}; }
// Runs an executor command through the scenario dispatcher with the current registers, the way a
// script command would run.
int32_t Issue(plat::Hwnd wnd, exec::ExCommand code, int32_t count = 0, scn::ScnOperand* ops = nullptr) {
  return scn::ScnDispatch(wnd, static_cast<int32_t>(code), count, ops, scn::ScnRegisters());
}

// Reads the scenario engine's last error, so call it straight after the failed check, before
// another call can replace that error.
void StackBox(plat::Hwnd wnd, const char* name) {
  char b[1024];
  std::snprintf(b, sizeof b, "%s\n\n[%s]", scn::ScnErrorText(scn::ScnLastError()), name);
  ProgramBox(wnd, kSiteRestoreStack, b);
}

// The saved text records into the default window's log (grown to hold them).
void LogRestore(plat::Hwnd wnd, engine::ResID def, const std::vector<uint8_t>& recs) {
  engine::MessageWindow* w = engine::MessageLock(wnd, def);
  if (!w) return;
  uint32_t count = static_cast<uint32_t>(recs.size() / engine::kMessageCharRecSize);
  // Emptied first, so that any failure below leaves an empty log and not the previous page.
  w->logCount = 0;
  while (w->logCapacity < count && engine::MessageLogGrow(w)) plat::MemUnlock(w->log);
  // Growth stopped early. Only the first records that fit are restored: with 3000 saved and room
  // for 2160, the last 840 are dropped.
  if (w->logCapacity < count) {
    ProgramBox(wnd, kSiteRestoreTextRecs, base::ErrorText(base::LERR_NOMEMORY));
    count = w->logCapacity;
  }
  if (count) {
    BlockLock log(w->log);
    if (log.get() && log.size() >= size_t{count} * engine::kMessageCharRecSize) {
      std::memcpy(log.get(), recs.data(), size_t{count} * engine::kMessageCharRecSize);
      w->logCount = count;
    }
  }
  // Taken while the window is still locked, because w must not be used after the unlock and the
  // drawing happens after it.
  const plat::MemHandle h = w->log;
  const uint32_t n = w->logCount;
  engine::MessageUnlock(w);
  // The page comes back on screen from its records.
  if (n) engine::MessageLogDraw(wnd, def, h, n);
}

// The saved backlog into the ring; false (the ring cleared) on a failure.
int32_t BacklogRestore(const std::vector<SlotBacklogRec>& entries) {
  // The result is a site number: 0 for success, otherwise the allocation or lock that failed,
  // which the caller passes to FailBox.
  int32_t site = 0;
  int32_t index = 0;
  for (const SlotBacklogRec& r : entries) {
    BacklogEntry& e = Backlog.entries[static_cast<size_t>(index)];
    plat::MemHandle chars = 0, names = 0;
    if (!r.chars.empty()) chars = BlockOf(r.chars, site, kSiteRestoreEntryAlloc, kSiteRestoreEntryLock);
    if (!site && !r.names.empty()) names = BlockOf(r.names, site, kSiteRestoreNameAlloc, kSiteRestoreNameLock);
    if (site) {
      // This block does not belong to the ring yet, so clearing the ring would not free it.
      base::GlobalFreeAll(chars);
      BacklogRingClear();
      return site;
    }
    // The entry owns its two blocks; they must go before the assignment below discards their
    // handles.
    base::GlobalFreeAll(e.chars);
    base::GlobalFreeAll(e.nameChars);
    e = BacklogEntry{};
    e.regionCount = r.regionCount;
    if (r.regionCount) e.region = GetRegion(r.region.data());
    e.charCount = static_cast<int32_t>(r.chars.size() / engine::kMessageCharRecSize);
    e.chars = chars;
    e.nameCount = static_cast<int32_t>(r.names.size() / engine::kMessageCharRecSize);
    e.nameChars = names;
    index = (index + 1) % kBacklogEntries;
  }
  // The file lists entries starting from the ring's next position, and they are refilled from
  // index 0. Three entries leave next at 3; a full ring wraps to 0, where the first one written
  // sits.
  Backlog.next = index;
  if (!entries.empty()) Backlog.flags |= BACKLOG_HAS_ENTRIES;
  return 0;
}

}  // namespace

// Expects the buffers filled by SaveDataLoad. A 0 from the block or stack checks comes before
// windows and text are touched; a 0 from the last check comes after everything has been applied.
int32_t SaveStateRestore(plat::Hwnd wnd) {
  // Ends FLOW_LOAD, so captures are accepted again whichever way this function returns.
  GameFlow = FLOW_TITLE;
  const uint8_t* b = SavePointBody.data();
  const int32_t slot = static_cast<int32_t>(Get32(b + kBodySlot));

  // The whole file is read and every count bounded before anything changes.
  std::vector<uint8_t> file;
  SlotBlocks blocks;
  bool haveFile = false;
  engine::ResID def = exec::ExDefaultWindow;
  bool withText = false;
  if (def)
    if (engine::MessageWindow* w = engine::MessageLock(wnd, def)) {
      // A window without a log has nowhere to put the page, so the text block is then neither read
      // nor able to refuse the restore.
      withText = w->log != 0;
      engine::MessageUnlock(w);
    }
  // An unusable slot number or file is told but not fatal: haveFile stays false, and the restore
  // goes on from the body in memory without geometry, page text or backlog.
  if (!SlotInRange(slot)) {
    FailBox(wnd, slot, kSiteBodySlot);
  } else if (!SlotFileRead(SlotFilePath(slot), file) || file.size() < kSaveBodySize) {
    FailBox(wnd, slot, kSiteRestoreOpen);
  } else {
    // The blocks are read at the offsets of the body being restored. The
    // load checked them; a damaged backlog alone leaves it empty.
    std::memcpy(file.data(), b, kSaveBodySize);
    if (const int32_t site = SlotBlocksRead(file, withText, blocks)) {
      // backlogSite is 0 unless the backlog itself was refused, so an error in the text block
      // never matches it and ends the restore. The text is read first and is still good when only
      // the backlog fails.
      const bool backlogOnly = site == blocks.backlogSite;
      FailBox(wnd, slot, site,
              backlogOnly ? base::SjisLiteral("バックログが壊れていたため、バックログなしで再開します。") : "");
      if (!backlogOnly) return 0;
    }
    haveFile = true;
  }

  // Checked and loaded from a copy, so SavePointBody keeps the stack as it was read.
  std::vector<uint8_t> stack(b + kBodyStack, b + kBodyStack + kBodyStackSize);
  char name[scn::SCN_NAME_SIZE] = {};
  if (!scn::ScnStateVerify(wnd, stack.data(), kBodyStackSize, name)) {
    StackBox(wnd, name);
    return 0;
  }
  if (!scn::ScnStateLoad(wnd, stack.data(), kBodyStackSize)) {
    exec::ExScnErrorBox(wnd);
    // The successful verification reloaded the frames' blocks; since the load did not take them
    // over, they are freed here.
    scn::ScnStackFree(stack.data(), kBodyStackSize);
    return 0;
  }

  const uint32_t flags = Get32(b + kBodyFlags);
  // For a summary that was recovered from a slot file, the style is worked out from the size of
  // the saved text area and the action mask is a fixed value.
  const SaveSummaryTaken taken = SaveSummaryTake(SavePointSummary, SavePointBody);
  Issue(wnd, exec::ExCommand::ScreenHold);
  MessageStyleApply(wnd, taken.messageStyle, 0);
  def = exec::ExDefaultWindow;  // a style change makes the game's windows anew
  // BacklogRestore fills from index 0 and expects an empty ring. Clearing here also keeps the
  // previous game's lines from surviving when the file has no usable backlog.
  BacklogRingClear();
  if (def) {
    if (flags & SBF_SHOWN)
      engine::MessageShow(wnd, def);
    else
      engine::MessageHide(wnd, def);
  }
  exec::SkipOnSet(wnd, (flags & SBF_SKIP) ? 1 : 0);
  if (flags & SBF_BACKLOG)
    Backlog.flags |= BACKLOG_RECORDING;
  else
    Backlog.flags &= ~BACKLOG_RECORDING;
  std::memcpy(NameSlots, b + kBodyNameSlots, sizeof NameSlots);
  for (auto& s : NameSlots) s[kNameSlotSize - 1] = 0;
  VoicePending = static_cast<int32_t>(Get32(b + kBodyVoicePending));
  NamePlateMode = static_cast<int32_t>(Get32(b + kBodyPlateMode));
  base::StrCopyN(SpeakerName, reinterpret_cast<const char*>(b + kBodySpeaker),
                 std::min(sizeof SpeakerName, size_t{kSpeakerNameSize}));
  SpeakerName[kSpeakerNameSize - 1] = 0;
  std::memset(VoiceName, 0, sizeof VoiceName);
  // One byte less than the field, so the zero set just above still ends the name.
  std::memcpy(VoiceName, b + kBodyVoiceName, kBodyVoiceNameSize - 1);
  if (NamePlateMode == NAMEPLATE_SHOWN) SpeakerPlateShow(wnd, SpeakerName);
  VoiceRegion.count = std::clamp(static_cast<int32_t>(Get32(b + kBodyRegionCount)), 0, kVoiceRegionMax);
  VoiceRegion.region = VoiceRegion.count ? GetRegion(b + kBodyRegion) : VoiceRegionRec{};

  if (haveFile) {
    if (def && (flags & SBF_GEOMETRY)) {
      const engine::Rect area = GetRect(b + kBodyTextArea);
      engine::MessageTextAreaSet(wnd, def, 16, &area);
      if (engine::MessageWindow* w = engine::MessageLock(wnd, def)) {
        // Written after the text area is set, so the saved positions are the ones that remain.
        w->cursor = GetRect(b + kBodyCursor);
        w->lastCell = GetRect(b + kBodyLineStart);
        engine::MessageColorSet(wnd, w, 0, gfx::ColorRef(Get32(b + kBodyTextColor)), w->backColor);
        engine::MessageUnlock(w);
      }
    }
    // Comes after geometry and colour because it also redraws the page.
    if (def && blocks.text) LogRestore(wnd, def, blocks.textRecs);
    if (blocks.backlog)
      if (const int32_t site = BacklogRestore(blocks.entries)) FailBox(wnd, slot, site);
  }

  auto state = std::make_unique<exec::ExState>();
  std::memcpy(state->bytes.data(), b + kBodyExState, exec::kExStateSize);
  exec::ExStateLoad(wnd, state.get());
  ActionMask = taken.actionMask;
  int32_t params[kEffectParamCount];
  for (int32_t i = 0; i < kEffectParamCount; ++i)
    params[i] = static_cast<int32_t>(Get32(b + kBodyEffectParams + 4 * static_cast<size_t>(i)));
  EffectStart(wnd, static_cast<int32_t>(Get32(b + kBodyEffectKind)), params);
  // A recovered save keeps its title, so that the next save has one.
  base::StrCopyN(SaveTitle, taken.title, sizeof SaveTitle);
  // SaveDataWrite computes play time as now minus start plus base. A save at 60000 ms that is
  // saved again ten seconds after loading therefore records 70000.
  PlayTimeBase = taken.playMs;
  PlayTimeStart = plat::TickCount();
  engine::StageCompose();
  scn::ScnOperand ops[2] = {Imm(0), Imm(1000)};
  Issue(wnd, exec::ExCommand::Transition, 2, ops);

  // Only checks that the data area can be reached. The saved variables are not copied into it
  // here; SaveLoadedVars hands them out.
  VmHold vm;
  if (!vm.Locked() || !scn::ScnDataArea()) {
    ProgramBox(wnd, kSiteRestoreData, base::SjisLiteral("※データエリアを取得できませんでした。"));
    return 0;
  }
  return 1;
}

}  // namespace game
