// qztool slot: prints a slot save file (COQZ%02d.SAV) field by field: the body
// as the game's read takes it, then the text-record and backlog blocks as its
// restore reads them; with --sav also the index slot of the system save file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "engine/gameconfig.h"
#include "engine/msgglyph.h"
#include "exec/exstate.h"
#include "exec/exstate_snap.h"
#include "exec/sysdata.h"
#include "fieldtext.h"
#include "game/save/saveslot.h"
#include "platform/file.h"
#include "qztool.h"

namespace {

// Prints one slot save file as lines of name and value. Dump loads the file, checks the body and
// the saved stack, with --sav also loads the system save file and checks the matching index slot,
// and then reads the text-record and backlog blocks. Only when all of this has passed does it fill
// an Out, with ExStateDump doing the middle part, and write the text in one go, so a refused file
// prints no fields. The checks must stay ahead of the printing, because the stack top and the slot
// number taken from the file decide which bytes are read.
constexpr const char* kName = "slot";

using qztool::Hex;

using base::Get16;
using base::Get32;

// Collects the whole output in text. The methods take a pointer to the first byte of a field and
// check no bounds, so the caller must know that the field lies inside its buffer.
struct Out {
  std::string text;
  // Signed form: the bytes FF FF FF FF print as -1, where U prints 4294967295.
  void I(const std::string& n, const uint8_t* p) {
    text += n + " " + std::to_string(static_cast<int32_t>(Get32(p))) + "\n";
  }
  void U(const std::string& n, const uint8_t* p) { text += n + " " + std::to_string(Get32(p)) + "\n"; }
  void B(const std::string& n, const uint8_t* p, size_t size) { text += n + " " + Hex(p, size) + "\n"; }
  void Recs(const std::string& n, const std::vector<uint8_t>& recs) {
    // A record takes 12 bytes, so 36 bytes give indexes 0 to 2. The size must be a multiple of 12,
    // since a remainder would start one more record.
    for (size_t i = 0; i * 12 < recs.size(); ++i) {
      engine::MessageCharRec r;
      engine::MessageCharRecRead(recs.data() + 12 * i, &r);
      text += n + "[" + std::to_string(i) + "] " + std::to_string(r.code) + " " + std::to_string(r.fontSize) + " " +
              std::to_string(r.reserved) + " " + std::to_string(r.attr) + " " + std::to_string(r.x) + " " +
              std::to_string(r.y) + "\n";
    }
  }
  // Four signed words, 16 bytes in all; a voice or backlog region has its name right after them.
  void Rect(const std::string& n, const uint8_t* p) {
    I(n + ".left", p);
    I(n + ".top", p + 4);
    I(n + ".right", p + 8);
    I(n + ".bottom", p + 12);
  }
};

std::string Ix(const std::string& n, size_t i) { return n + "[" + std::to_string(i) + "]"; }

// s is the start of the state block in the body, and the kExState offsets count from it. Three
// tables are printed first, then the single fields.
void ExStateDump(Out& o, const uint8_t* s) {
  using namespace exec;
  for (size_t j = 0; j < 256; ++j) {
    const uint8_t* r = s + kExStateSprtOffset + j * kExStateSprtSize;
    // A first word of 0 marks an entry to leave out. The others keep their table index, so the
    // printed numbers can have gaps.
    if (!Get32(r)) continue;
    const std::string n = Ix("ExStateSprt", j);
    // In storage order, one word each: .x is index 10 and is read at r + 40. A name added or moved
    // here shifts what is read for those after it.
    static const char* const f[] = {".ResID",    ".ManageID", ".owner", ".bitmapID", ".sizeFlag", ".maskFlag",
                                    ".layerKey", ".attr",     ".shown", ".PosCode",  ".x",        ".y",
                                    ".width",    ".height",   ".u",     ".v"};
    for (size_t k = 0; k < 16; ++k) {
      // Index 7 is .attr, the one word of the sixteen printed unsigned.
      if (k == 7)
        o.U(n + f[k], r + 4 * k);
      else
        o.I(n + f[k], r + 4 * k);
    }
  }
  for (size_t i = 0; i < 128; ++i) {
    const uint8_t* r = s + kExStateBitmapOffset + i * kExStateBitmapSize;
    if (!Get32(r)) continue;
    const std::string n = Ix("ExStateBitmap", i);
    o.I(n + ".ResID", r);
    o.I(n + ".ManageID", r + 4);
    o.I(n + ".hasMask", r + 8);
    o.I(n + ".refCount", r + 12);
    o.U(n + ".flags", r + 16);
    o.I(n + ".bpp", r + 20);
    o.I(n + ".width", r + 24);
    o.I(n + ".height", r + 28);
    // The name follows the eight words. All 64 bytes are printed as hex, including those behind
    // the text's end.
    o.B(n + ".name", r + 32, 64);
  }
  for (size_t k = 0; k < 32; ++k) {
    const uint8_t* r = s + kExStateSoundOffset + k * kExStateSoundSize;
    if (!Get32(r)) continue;
    const std::string n = Ix("ExStateSound", k);
    o.I(n + ".ResID", r);
    o.I(n + ".type", r + 4);
    o.I(n + ".volume", r + 8);
    o.U(n + ".flags", r + 12);
    o.B(n + ".name", r + 16, 64);
  }
  const std::string e = "ExState.";
  o.U(e + "flags", s + kExStateFlags);
  o.I(e + "PosPresetX[0]", s + kExStatePosPresetX);
  o.I(e + "PosPresetX[1]", s + kExStatePosPresetX + 4);
  o.I(e + "PosPresetY[0]", s + kExStatePosPresetY);
  o.I(e + "PosPresetY[1]", s + kExStatePosPresetY + 4);
  o.I(e + "StandPosLeft", s + kExStateStandPosLeft);
  o.I(e + "StandPosRight", s + kExStateStandPosRight);
  o.I(e + "ExVoiceKind", s + kExStateVoiceKind);
  o.B(e + "ExVoiceName", s + kExStateVoiceName, kExStateVoiceNameSize);
  o.B(e + "BGMName", s + kExStateBGMName, 64);
  o.I(e + "BGMVolume", s + kExStateBGMVolume);
  o.I(e + "BGDefaultPosCode", s + kExStateDefaultBGPos);
  o.B(e + "BGDefaultName", s + kExStateDefaultBGName, 64);
  o.I(e + "BGPosCode", s + kExStateBGPos);
  o.B(e + "BGName", s + kExStateBGName, 64);
  o.I(e + "BodyID", s + kExStateBodyCurrent);
  o.I(e + "BodyValue", s + kExStateBodyCurrentPos);
  o.B(e + "BodyName", s + kExStateBodyCurrentName, 64);
  o.I(e + "BodyLayoutParam", s + kExStateBodyLayoutParam);
  o.I(e + "BodyLayoutDistance", s + kExStateBodyLayoutDistance);
  o.I(e + "BodyLayoutMode", s + kExStateBodyLayoutMode);
  for (size_t i = 0; i < 3; ++i) o.I(e + Ix("BodyLayoutID", i), s + kExStateBodyLayoutID + 4 * i);
  for (size_t i = 0; i < 3; ++i) o.B(e + Ix("BodyLayoutName", i), s + kExStateBodyLayoutName + 64 * i, 64);
  // The printed names First and Second differ from the constants: they show the Priority and Rank
  // words.
  for (size_t i = 0; i < 3; ++i) o.I(e + Ix("BodyLayoutFirst", i), s + kExStateBodyLayoutPriority + 4 * i);
  for (size_t i = 0; i < 3; ++i) o.I(e + Ix("BodyLayoutSecond", i), s + kExStateBodyLayoutRank + 4 * i);
  o.I(e + "SELoopChannel", s + kExStateSELoop);
  for (size_t i = 0; i < 8; ++i) o.I(e + Ix("SEPreloadSlots", i), s + kExStateSEPreload + 4 * i);
  for (size_t i = 0; i < 16; ++i) o.I(e + Ix("MessageNumVar", i), s + kExStateMessageNumVar + 4 * i);
  // Sixteen strings of 64 bytes; index 3 starts at + 192.
  for (size_t i = 0; i < 16; ++i) o.B(e + Ix("MessageStrVar", i), s + kExStateMessageStrVar + 64 * i, 64);
  o.I(e + "TextSelectReturn", s + kExStateTextSelectReturn);
  o.I(e + "RectSelectReturn", s + kExStateRectSelectReturn);
  o.U(e + "FilterShown", s + kExStateScreenFlags);
  o.U(e + "FilterDrawMode", s + kExStateFilterMode);
  o.U(e + "FilterColor", s + kExStateFilterColor);
  o.B(e + "ColorTable", s + kExStateColorTable, 1024);
}

int Dump(const std::vector<std::string>& argsIn) {
  using namespace game;
  std::vector<std::string> args = argsIn;
  std::string sysPath;
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--sav") {
      if (i + 1 >= args.size()) return qztool::Fail(kName, "--sav needs SYSFILE");
      sysPath = args[i + 1];
      // The path was copied first, as erase moves the strings behind the option. One --sav is
      // taken; a second fails the count below.
      args.erase(args.begin() + static_cast<ptrdiff_t>(i), args.begin() + static_cast<ptrdiff_t>(i) + 2);
      break;
    }
  if (args.size() != 1) return qztool::Fail(kName, "usage: slot dump [--sav SYSFILE] FILE");
  std::vector<uint8_t> file;
  if (!plat::FileReadAll(qztool::HostPath(args[0]), file, kSlotFileMax)) {
    // The read has failed; the size tells a file over the limit from one that cannot be read.
    const int64_t size = plat::FileSizeGet(qztool::HostPath(args[0]));
    if (size > static_cast<int64_t>(kSlotFileMax))
      return qztool::Fail(kName, "%s: longer than any slot file (%zu bytes)", args[0].c_str(), kSlotFileMax);
    return qztool::Fail(kName, "cannot read %s", args[0].c_str());
  }
  const char* file0 = args[0].c_str();
  // 0 means accepted. The three named sites have their own messages, and any other value is
  // reported as a bad slot number.
  switch (SlotBodyCheck(file)) {
    case 0:
      break;
    case kSiteRead:
      return qztool::Fail(kName, "%s: shorter than %zu bytes", file0, kSaveBodySize);
    case kSiteSignature:
      return qztool::Fail(kName, "%s: not a save of this version (signature)", file0);
    case kSiteBodySum:
      return qztool::Fail(kName, "%s: wrong body sum", file0);
    default:
      return qztool::Fail(kName, "%s: slot number outside 0..29", file0);
  }
  const uint8_t* b = file.data();
  // The frame loop below runs to the top stored in these bytes, so it may start only after this
  // check has passed.
  if (!SlotStackCheck(b + kBodyStack)) return qztool::Fail(kName, "%s: damaged saved stack", file0);
  // Within 0..29 after the body check, which fits the 30 slots of the index layout below.
  const int32_t slot = static_cast<int32_t>(Get32(b + kBodySlot));

  std::vector<uint8_t> area;
  exec::SysDataLayout l;
  if (!sysPath.empty()) {
    exec::SysDataLayoutMake(2048, 2048, 256, 0, 30, kSaveSummarySize, l);
    area.assign(l.size, 0);
    const std::string host = qztool::HostPath(sysPath);
    if (!plat::FileExists(host) || !exec::SysDataReadFile(host, l, area.data(), false))
      return qztool::Fail(kName, "%s: index slot %d is not valid (system save file refused)", sysPath.c_str(), slot);
    const uint8_t* s = area.data() + l.offS + static_cast<size_t>(slot) * l.SlotSize();
    // A slot counts as valid only when its magic equals the configured one and its year is not 0.
    // The cast reads the stored 16 bits as signed, so FFFF becomes -1.
    if (static_cast<int16_t>(Get16(s)) != engine::GameConfigGet().slotMagic || Get16(s + 2) == 0)
      return qztool::Fail(kName, "%s: index slot %d is not valid", sysPath.c_str(), slot);
    // This sum runs over the payload and is kept in the slot header at 12.
    if (exec::SysDataSum(s + 16, l.slotPayload) != Get32(s + 12))
      return qztool::Fail(kName, "%s: index slot %d: wrong payload sum", sysPath.c_str(), slot);
    // The summary has a second sum of its own, kept inside the payload at kSumSum.
    if (SaveWordSum(s + 16, kSumSum) != Get32(s + 16 + kSumSum))
      return qztool::Fail(kName, "%s: index slot %d: wrong summary sum", sysPath.c_str(), slot);
  }

  SlotBlocks blocks;
  // A site other than 0 stands for a failure; this check, too, comes before any output.
  if (const int32_t site = SlotBlocksRead(file, true, blocks))
    return qztool::Fail(kName, "%s: damaged block (site %d)", file0, site);

  Out o;
  o.B("SaveSignature", b, kSaveSignatureSize);
  o.I("slotNumber", b + kBodySlot);
  o.B("commonArea", b + kBodyCommon, kBodyCommonSize);
  const uint8_t* st = b + kBodyStack;
  o.I("ScnStack.size", st);
  o.I("ScnStack.top", st + 4);
  o.I("ScnStack.maxDepth", st + 8);
  const int32_t top = static_cast<int32_t>(Get32(st + 4));
  // top is the index of the last frame, not a count: 2 prints three frames and -1 none.
  for (int32_t i = 0; i <= top; ++i) {
    // Three header words, then frames of 308 bytes: frame 2 starts at 12 + 616 = 628.
    const uint8_t* f = st + 12 + 308 * static_cast<size_t>(i);
    const std::string n = Ix("ScnStack.frame", static_cast<size_t>(i));
    o.U(n + ".flags", f);
    o.I(n + ".pc", f + 4);
    o.U(n + ".code", f + 8);
    o.I(n + ".codeSize", f + 12);
    o.U(n + ".data", f + 16);
    o.I(n + ".dataSize", f + 20);
    o.U(n + ".debug", f + 24);
    o.I(n + ".debugSize", f + 28);
    o.U(n + ".stampLo", f + 32);
    o.U(n + ".stampHi", f + 36);
    o.I(n + ".versionMajor", f + 40);
    o.I(n + ".versionMinor", f + 44);
    o.I(n + ".instrCount", f + 48);
    // The name fills the rest of the frame: 52 + 256 = 308.
    o.B(n + ".name", f + 52, 256);
  }
  ExStateDump(o, b + kBodyExState);
  o.U("flags", b + kBodyFlags);
  o.Rect("textArea", b + kBodyTextArea);
  o.Rect("cursorCell", b + kBodyCursor);
  o.Rect("lineStart", b + kBodyLineStart);
  o.U("textColor", b + kBodyTextColor);
  o.I("voiceRegionCount", b + kBodyRegionCount);
  o.Rect("voiceRegion", b + kBodyRegion);
  o.B("voiceRegion.name", b + kBodyRegion + 16, 64);
  o.U("textRecordOffset", b + kBodyTextOffset);
  o.U("backlogOffset", b + kBodyBacklogOffset);
  o.B("NameSlots", b + kBodyNameSlots, 512);
  o.I("VoicePending", b + kBodyVoicePending);
  o.I("NamePlateMode", b + kBodyPlateMode);
  o.B("VoiceName", b + kBodyVoiceName, 64);
  o.B("SpeakerName", b + kBodySpeaker, 128);
  o.I("EffectKind", b + kBodyEffectKind);
  for (size_t i = 0; i < 16; ++i) o.I(Ix("EffectParam", i), b + kBodyEffectParams + 4 * i);
  o.U("sum", b + kBodySum);
  // Without a text block no line is printed; a block with no records prints TextRecords 0.
  if (blocks.text) {
    o.text += "TextRecords " + std::to_string(blocks.textRecs.size() / 12) + "\n";
    o.Recs("TextRecords", blocks.textRecs);
  }
  if (blocks.backlog) {
    o.text += "Backlog " + std::to_string(blocks.entries.size()) + "\n";
    for (size_t e = 0; e < blocks.entries.size(); ++e) {
      const SlotBacklogRec& r = blocks.entries[e];
      const std::string n = Ix("BacklogEntry", e);
      o.text += n + ".charCount " + std::to_string(r.chars.size() / 12) + "\n";
      o.Recs(n + ".char", r.chars);
      o.text += n + ".regionCount " + std::to_string(r.regionCount) + "\n";
      // The rectangle and name are printed only for a count of exactly 1; for other counts the
      // count line stands alone.
      if (r.regionCount == 1) {
        o.Rect(n + ".region", r.region.data());
        o.B(n + ".region.name", r.region.data() + 16, 64);
      }
      o.text += n + ".nameCount " + std::to_string(r.names.size() / 12) + "\n";
      o.Recs(n + ".nameChar", r.names);
    }
  }
  if (!sysPath.empty()) {
    // The same slot as in the check above, found again because that pointer ended with its block.
    const uint8_t* p = area.data() + l.offS + static_cast<size_t>(slot) * l.SlotSize();
    const std::string n = "slot[" + std::to_string(slot) + "].";
    // These ten header lines have the names and form that sav dump prints, so the two can be
    // compared. The payload follows as named fields instead of hex.
    o.text += n + "magic " + std::to_string(Get16(p)) + "\n";
    o.text += n + "year " + std::to_string(Get16(p + 2)) + "\n";
    o.text += n + "month " + std::to_string(p[4]) + "\n";
    o.text += n + "day " + std::to_string(p[5]) + "\n";
    o.text += n + "weekday " + std::to_string(p[6]) + "\n";
    o.text += n + "hour " + std::to_string(p[7]) + "\n";
    o.text += n + "minute " + std::to_string(p[8]) + "\n";
    o.text += n + "second " + std::to_string(p[9]) + "\n";
    o.text += n + "ms " + std::to_string(Get16(p + 10)) + "\n";
    o.text += n + "sum " + std::to_string(Get32(p + 12)) + "\n";
    const uint8_t* s = p + 16;
    o.U("SaveSummary.SlotMagic", s + kSumMagic);
    o.U("SaveSummary.MessageStyle", s + kSumMessageStyle);
    o.U("SaveSummary.ActionMask", s + kSumActionMask);
    o.B("SaveSummary.SaveTitle", s + kSumTitle, 128);
    o.U("SaveSummary.playHours", s + kSumHours);
    o.U("SaveSummary.playMinutes", s + kSumMinutes);
    o.U("SaveSummary.playSeconds", s + kSumSeconds);
    o.U("SaveSummary.playMs", s + kSumMs);
    o.U("SaveSummary.sum", s + kSumSum);
  }
  std::fwrite(o.text.data(), 1, o.text.size(), stdout);
  return 0;
}

int Slot(int argc, char** argv) {
  // Drops the command and subcommand names; with argc below 3 the range is empty.
  std::vector<std::string> args(argv + (argc > 2 ? 2 : argc), argv + argc);
  if (argc >= 2 && !std::strcmp(argv[1], "dump")) return Dump(args);
  return qztool::Fail(kName, "usage: slot dump [--sav SYSFILE] FILE");
}

}  // namespace

QZTOOL_COMMAND("slot", "dump [--sav SYSFILE] FILE",
               "prints a slot save file (COQZ%02d.SAV) field by field, with --sav its save-index slot", Slot);
