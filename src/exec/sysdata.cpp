/*
 * Keeps one memory block of persistent game state (seen flags, system flags, variables, a byte
 * area and save slots, in that order) and mirrors it to a file with a ".bak" copy. Start-up
 * reading fills the block from the file, or salvages what it can from the copy and from single
 * sound slots, and records the outcome in SysDataRescue, whose holds then govern later writes. The
 * accessors check their index against SysDataSizes, lock the block for the call and, after a
 * change, pass the whole block on to be written while it is still locked. The layout must
 * therefore be set, and match the allocated block, before an accessor runs.
 */
#include "exec/sysdata.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/error.h"
#include "base/globalmem.h"
#include "base/sjis.h"
#include "engine/gameconfig.h"
#include "engine/keys.h"
#include "exec/exstate.h"
#include "exec/report.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace exec {

// The handle of the block; Area locks it anew for each routine, so a pointer into the block is
// good just while that Area lives.
plat::MemHandle SysData = 0;
// Offsets and sizes for the block behind SysData. Nothing here compares them with the size really
// allocated, so handle and layout have to change together.
SysDataLayout SysDataSizes;
// Outcome of the last start-up read: held and copyHeld stop writes to the file and to the copy,
// while copyBehind and behindTold follow failed writes of the copy.
SysDataRescueInfo SysDataRescue;

// Block, layout and rescue record are dropped together, since offsets or holds left from an old
// block would be applied to the next one.
void SysDataReset() {
  base::GlobalFreeAll(SysData);
  SysData = 0;
  SysDataSizes = SysDataLayout{};
  SysDataRescue = SysDataRescueInfo{};
}

namespace {

// Box sites of the failed lock.
constexpr int32_t kSiteClear = 2722, kSiteWrite = 2795, kSiteRead = 2881, kSiteInfo = 2955, kSiteSeenSet = 3024;
constexpr int32_t kSiteSeenChange = 3058, kSiteSeenGet = 3102, kSiteFlagChange = 3137, kSiteFlagGet = 3180;
constexpr int32_t kSiteFlagBits = 3237, kSiteFlagArea = 3272, kSiteVarSet = 3299, kSiteVarGet = 3335;
constexpr int32_t kSiteBytesWrite = 3366, kSiteBytesRead = 3407;

// The area locked for one routine.
class Area {
 public:
  // The box for a failed lock is shown here, so callers just test the object and return their
  // failure value.
  Area(plat::Hwnd wnd, int32_t site) : p_(static_cast<uint8_t*>(plat::MemLock(SysData))) {
    if (!p_) ExSysErrorBox(wnd, site, ExSourcePath, base::ErrorText(base::LERR_MEMLOCK));
  }
  // Unlocking in the destructor covers the early returns. A failed lock is not paired with an
  // unlock.
  ~Area() {
    if (p_) plat::MemUnlock(SysData);
  }
  // A copied Area would unlock the same block twice.
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
  uint8_t* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  uint8_t* p_;
};

const SysDataLayout& L() { return SysDataSizes; }

// Has to hold before SlotAt is used: with a count or payload of zero the layout reserves no slot
// space at all, and SlotAt itself checks nothing.
bool SlotsUsable(int32_t slot) {
  return L().slotCount && L().slotPayload && slot >= 0 && static_cast<uint32_t>(slot) < L().slotCount;
}
// With offS 29 and a slot size of 48, slot 2 starts at 29 + 96 = 125. Slots need not be aligned,
// which is why their fields go through Get16, Put32 and the like.
uint8_t* SlotAt(uint8_t* area, int32_t slot) { return area + L().offS + static_cast<size_t>(slot) * L().SlotSize(); }
// A slot counts as used when its magic matches and its year is not zero. The magic is compared as
// a signed 16-bit value, so stored bytes FE FF match a configured -2.
bool SlotValid(const uint8_t* s) {
  return static_cast<int16_t>(base::Get16(s)) == engine::GameConfigGet().slotMagic && base::Get16(s + 2) != 0;
}
// The sum at offset 12 covers the payload alone; a damaged magic or date is not noticed by it.
bool SlotSumOk(const uint8_t* s, uint32_t payload) { return SysDataSum(s + 16, payload) == base::Get32(s + 12); }
bool SlotSumOk(const uint8_t* s) { return SlotSumOk(s, L().slotPayload); }
bool ShiftHeld() { return plat::KeyAsyncDown(engine::VK_SHIFT); }

// Flags are packed lowest bit first: flag 10 is bit 2 of byte 1. The caller checks the range.
int32_t BitGet(const uint8_t* base, uint32_t n) { return (base[n / 8] >> (n % 8)) & 1; }
void BitPut(uint8_t* base, uint32_t n, int32_t on) {
  if (on)
    base[n / 8] = static_cast<uint8_t>(base[n / 8] | (1u << (n % 8)));
  else
    base[n / 8] = static_cast<uint8_t>(base[n / 8] & ~(1u << (n % 8)));
}

// Changes flag n of an area of `bits` flags; writes the file on a change.
int32_t FlagChange(plat::Hwnd wnd, uint32_t offset, uint32_t bits, int32_t n, int32_t on, int32_t site) {
  // Out of range gives 0 without a box, which the caller can't tell from a flag that was clear.
  if (n < 0 || static_cast<uint32_t>(n) >= bits) return 0;
  Area a(wnd, site);
  if (!a) return 0;
  uint8_t* base = a.get() + offset;
  const int32_t old = BitGet(base, static_cast<uint32_t>(n));
  // Any nonzero value counts as set; without this, on = 2 would differ from an old bit of 1 and
  // cause a needless file write.
  const int32_t now = on ? 1 : 0;
  if (old != now) {
    BitPut(base, static_cast<uint32_t>(n), now);
    // Runs while the lock is held, because the whole block is written from this pointer. The old
    // bit is returned whatever the write's result.
    SysDataWrite(wnd, a.get());
  }
  return old;
}

int32_t FlagGet(plat::Hwnd wnd, uint32_t offset, uint32_t bits, int32_t n, int32_t site) {
  if (n < 0 || static_cast<uint32_t>(n) >= bits) return 0;
  Area a(wnd, site);
  if (!a) return 0;
  return BitGet(a.get() + offset, static_cast<uint32_t>(n));
}

}  // namespace

// Computes the offsets without allocating. For 33 and 10 flags, 3 variables, 5 bytes and 2 slots
// of payload 32 the parts take 8, 4, 12, 5 and 96 bytes, so offB is 8, offV 12, offX 24, offS 29
// and the size 125. On false, out is untouched.
bool SysDataLayoutMake(uint32_t flagBitsA, uint32_t flagBitsB, uint32_t sysVarCount, uint32_t byteAreaSize,
                       uint32_t slotCount, uint32_t slotPayload, SysDataLayout& out) {
  SysDataLayout l;
  l.flagBitsA = flagBitsA;
  l.flagBitsB = flagBitsB;
  l.sysVarCount = sysVarCount;
  l.byteAreaSize = byteAreaSize;
  l.slotCount = slotCount;
  l.slotPayload = slotPayload;
  // Bits are rounded up to bytes and then to groups of four: 33 bits need 5 bytes and take 8. The
  // 64-bit arithmetic keeps large counts from wrapping before the limit is tested.
  const uint64_t a = ((static_cast<uint64_t>(flagBitsA) + 7) / 8 + 3) & ~3ull;
  const uint64_t b = ((static_cast<uint64_t>(flagBitsB) + 7) / 8 + 3) & ~3ull;
  const uint64_t v = 4ull * sysVarCount;
  const uint64_t x = byteAreaSize;
  // Each slot has 16 bytes of its own header before the payload. If count or payload is zero, no
  // space is set aside.
  const uint64_t s = slotCount && slotPayload ? static_cast<uint64_t>(slotCount) * (16ull + slotPayload) : 0;
  const uint64_t total = a + b + v + x + s;
  // Tested before the narrowing casts below, which rely on the total being within the limit.
  if (total > kSysDataMax) return false;
  l.sizeA = static_cast<uint32_t>(a);
  l.sizeB = static_cast<uint32_t>(b);
  l.sizeV = static_cast<uint32_t>(v);
  l.sizeX = static_cast<uint32_t>(x);
  l.sizeS = static_cast<uint32_t>(s);
  l.offB = l.sizeA;
  l.offV = l.offB + l.sizeB;
  l.offX = l.offV + l.sizeV;
  l.offS = l.offX + l.sizeX;
  l.size = static_cast<uint32_t>(total);
  out = l;
  return true;
}

// Builds the zero-padded header text from the configured text and version. SysDataCheck compares
// it byte for byte, so a changed text or version number makes existing files be refused with
// Header.
void SysDataHeaderMake(size_t size, uint8_t* out) {
  if (!out || size == 0) return;
  std::memset(out, 0, size);
  std::string text = std::string(engine::GameConfigGet().saveHeaderText ? engine::GameConfigGet().saveHeaderText : "") +
                     std::to_string(engine::GameConfigGet().saveVersionMajor) + "." +
                     std::to_string(engine::GameConfigGet().saveVersionMinor);
  // Text that would leave no closing zero is cut to size - 2 bytes and ended by 0x1A and 0: with
  // size 8, six characters are kept. A size of 1 leaves just the zero byte.
  if (text.size() >= size) {
    if (size < 2) return;
    std::memcpy(out, text.data(), size - 2);
    out[size - 2] = 0x1A;
    out[size - 1] = 0;
    return;
  }
  std::memcpy(out, text.data(), text.size());
}

// Adds little-endian 32-bit words and lets the sum wrap. One to three bytes left at the end do not
// count: for 10 bytes the words at 0 and 4 are added and bytes 8 and 9 are skipped.
uint32_t SysDataSum(const uint8_t* p, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= size; i += 4) sum += base::Get32(p + i);
  return sum;
}

// The file is the header, the area's sum right after it at kSaveHeaderSize, and the area from
// kSaveFileHead on. With a layout of size 0 the area is not read and the sum field stays 0, which
// equals the sum of nothing.
std::vector<uint8_t> SysDataImage(const SysDataLayout& layout, const uint8_t* area) {
  std::vector<uint8_t> image(kSaveFileHead + layout.size, 0);
  SysDataHeaderMake(kSaveHeaderSize, image.data());
  if (layout.size) {
    std::memcpy(image.data() + kSaveFileHead, area, layout.size);
    base::Put32(image.data() + kSaveHeaderSize, SysDataSum(area, layout.size));
  }
  return image;
}

std::string SysDataCopyPath(const std::string& path) { return path + ".bak"; }

namespace {

// The copy written after the file: a failure only costs the second copy, so
// it is not the file's failure; the copy is then behind the file, said on
// stderr when it falls behind and told in a box once (SysDataCopyBehindTell),
// and the failure record is not left for the next box.
void CopyWrite(const std::string& path, std::span<const uint8_t> image) {
  const std::string copy = SysDataCopyPath(path);
  if (plat::FileWriteAtomic(copy, image)) {
    SysDataRescue.copyBehind = false;
    return;
  }
  plat::FileFailure f;
  // Taking the failure also removes the record, so that a later box does not report it as its own.
  const std::string why = plat::FileLastFailureTake(f) ? plat::FileFailureText(f) : "";
  // A run of failures is reported once. A success clears copyBehind, so the next failure after it
  // is logged again.
  if (SysDataRescue.copyBehind) return;
  SysDataRescue.copyBehind = true;
  SysDataRescue.behindWhy = why;
  plat::ConsoleLineUtf8("the copy " + copy + " of the system save file could not be written" +
                        (why.empty() ? "" : " (" + why + ")") + ": it stays behind the file until a write succeeds");
}

// Through a temporary file: a failed write keeps the previous file; then
// the copy (unless it is held), so that a kill in between leaves one of the
// two whole.
bool FileAndCopyWrite(const std::string& path, std::span<const uint8_t> image, bool withCopy) {
  // The copy is touched after the main file is whole, so a failure here leaves both previous files
  // in place.
  if (!plat::FileWriteAtomic(path, image)) return false;
  if (withCopy) CopyWrite(path, image);
  return true;
}

// The program's own file (SaveFile), for the holds of SysDataRescue.
bool ProgramFile(const std::string& path) {
  return engine::GameConfigGet().saveFile && path == SettingsPath(engine::GameConfigGet().saveFile);
}

}  // namespace

// Returns 0 only when the main file could not be written. A failed copy still gives 1, and so does
// a held file, for which nothing is written.
int32_t SysDataWriteFile(plat::Hwnd wnd, const std::string& path, const SysDataLayout& layout, const uint8_t* area) {
  const std::vector<uint8_t> image = SysDataImage(layout, area);
  const bool program = ProgramFile(path);
  // A held file is not written over in this run: the change lives in
  // memory, as the start-up's box told.
  if (program && SysDataRescue.held) return 1;
  if (FileAndCopyWrite(path, image, !(program && SysDataRescue.copyHeld))) {
    // Asked after each good write of the program's file; it opens its box at most once until the
    // rescue record is reset.
    if (program) SysDataCopyBehindTell(wnd);
    return 1;
  }
  plat::MessageBox(wnd, base::SjisLiteral("セーブデータの書き出しに失敗しました。"), engine::GameConfigGet().title,
                   plat::MB_ICONASTERISK);
  return 0;
}

// The order matters: the length is tested first because the sum and header reads depend on it.
// Holding Shift waives the sum, but not the length or the header.
SysDataRefusal SysDataCheck(std::span<const uint8_t> image, const SysDataLayout& layout, bool shiftHeld) {
  if (image.size() < kSaveFileHead + static_cast<uint64_t>(layout.size)) return SysDataRefusal::Short;
  const uint8_t* stored = image.data() + kSaveFileHead;
  if (!shiftHeld && SysDataSum(stored, layout.size) != base::Get32(image.data() + kSaveHeaderSize))
    return SysDataRefusal::Sum;
  uint8_t header[kSaveHeaderSize];
  SysDataHeaderMake(sizeof header, header);
  if (std::memcmp(header, image.data(), sizeof header) != 0) return SysDataRefusal::Header;
  return SysDataRefusal::None;
}

std::string SysDataRefusalText(SysDataRefusal why, size_t imageSize, const SysDataLayout& layout) {
  switch (why) {
    case SysDataRefusal::None:
      return "it is sound";
    case SysDataRefusal::Short:
      return "it is " + std::to_string(imageSize) + " bytes, shorter than the " +
             std::to_string(kSaveFileHead + uint64_t{layout.size}) + " of a system save file";
    case SysDataRefusal::Sum:
      return "its check sum does not match its contents";
    case SysDataRefusal::Header: {
      uint8_t header[kSaveHeaderSize];
      SysDataHeaderMake(sizeof header, header);
      // The header may fill its buffer with no text at the end to spare, so the search for the
      // closing zero is bounded.
      const std::string text(reinterpret_cast<const char*>(header), strnlen(reinterpret_cast<char*>(header), 26));
      return "its header is not \"" + plat::SjisToUtf8(text) + "\"";
    }
  }
  return {};
}

// The area is written only after the check passes, so a refused image leaves it as it was.
int32_t SysDataParse(std::span<const uint8_t> image, const SysDataLayout& layout, uint8_t* area, bool shiftHeld) {
  if (SysDataCheck(image, layout, shiftHeld) != SysDataRefusal::None) return 0;
  if (layout.size) std::memcpy(area, image.data() + kSaveFileHead, layout.size);
  return 1;
}

namespace {

// A file longer than its layout is accepted and what lies behind the layout
// is never read, so a huge file costs nothing.
size_t FileBytes(const SysDataLayout& layout) { return kSaveFileHead + size_t{layout.size}; }

}  // namespace

// Reads a file by path without falling back to the copy and without touching SysDataRescue. On
// failure the area is zeroed, so the caller does not go on with old contents.
int32_t SysDataReadFile(const std::string& path, const SysDataLayout& layout, uint8_t* area, bool shiftHeld) {
  std::vector<uint8_t> image;
  if (plat::FileExists(path) && plat::FileReadHead(path, FileBytes(layout), image) &&
      SysDataParse(image, layout, area, shiftHeld))
    return 1;
  if (layout.size) std::memset(area, 0, layout.size);
  return 0;
}

// Salvages single slots from an image that failed as a whole, judging each by its own magic, year
// and sum. Sound ones overwrite the same slot in area, other slots there stay, and the result
// lists the slot numbers taken.
std::vector<int32_t> SlotsTakeOver(std::span<const uint8_t> image, const SysDataLayout& layout, uint8_t* area) {
  std::vector<int32_t> taken;
  if (!layout.slotCount || !layout.slotPayload) return taken;
  for (uint32_t slot = 0; slot < layout.slotCount; ++slot) {
    const uint64_t at = kSaveFileHead + uint64_t{layout.offS} + uint64_t{slot} * layout.SlotSize();
    // A short file may still hold its first slots whole. Offsets grow with the slot number, so
    // once one slot does not fit, the later ones can't either.
    if (at + layout.SlotSize() > image.size()) break;
    const uint8_t* s = image.data() + at;
    if (!SlotValid(s) || !SlotSumOk(s, layout.slotPayload)) continue;
    std::memcpy(area + layout.offS + size_t{slot} * layout.SlotSize(), s, layout.SlotSize());
    taken.push_back(static_cast<int32_t>(slot));
  }
  return taken;
}

// Lists the used slots of area whose sums hold, in rising order. SysDataReadKeeping uses it to say
// which entries came from the copy.
std::vector<int32_t> SlotsValid(const SysDataLayout& layout, const uint8_t* area) {
  std::vector<int32_t> out;
  if (!layout.slotCount || !layout.slotPayload) return out;
  for (uint32_t slot = 0; slot < layout.slotCount; ++slot) {
    const uint8_t* s = area + layout.offS + size_t{slot} * layout.SlotSize();
    if (SlotValid(s) && SlotSumOk(s, layout.slotPayload)) out.push_back(static_cast<int32_t>(slot));
  }
  return out;
}

namespace {

// A list file as the read found it: taken, refused after it was read (why,
// in words), missing, or unread (it cannot be read now: the system's error,
// 0 for anything but a regular file under the name, and what stood there).
struct ImageLook {
  enum State { Taken, Refused, Missing, Unread } state = Missing;
  std::vector<uint8_t> image;
  std::string why;
  int err = 0;
  plat::FileKind kind = plat::FileKind::Regular;
};

ImageLook ImageRead(const std::string& path, const SysDataLayout& layout, bool shiftHeld) {
  ImageLook l;
  int err = 0;
  const plat::FileKind kind = plat::FileKindGet(path, &err);
  if (kind == plat::FileKind::Missing) return l;
  plat::FileFailure drop;
  // Drops a failure left by earlier file work, so that the one taken after the read belongs to
  // this read.
  plat::FileLastFailureTake(drop);
  if (kind != plat::FileKind::Regular || !plat::FileReadHead(path, FileBytes(layout), l.image)) {
    plat::FileFailure f;
    const bool told = plat::FileLastFailureTake(f);
    // Gone between the look and the open: missing, as it now is.
    if (kind == plat::FileKind::Regular && !told && plat::FileKindGet(path) == plat::FileKind::Missing) return l;
    l.state = ImageLook::Unread;
    // The read's own failure may name a more exact kind than the earlier look did, so it wins when
    // there is one.
    l.kind = kind == plat::FileKind::Regular ? (told ? f.kind : kind) : kind;
    // The error comes from the look if that already failed, else from the read's record. A regular
    // file whose read failed without a record gets EIO, so that there is still an error to show.
    l.err = kind == plat::FileKind::Unreadable ? err : told ? f.err : kind == plat::FileKind::Regular ? EIO : 0;
    if (l.kind == plat::FileKind::Folder) l.err = EISDIR;
    if (kind != plat::FileKind::Regular && kind != plat::FileKind::Unreadable)
      l.why = std::string("it is ") + plat::FileKindText(kind) + ", not a file";
    else
      l.why = "it cannot be read now (" + (told ? plat::FileFailureText(f) : std::string(std::strerror(l.err))) + ")";
    l.image.clear();
    return l;
  }
  // Refused keeps the image, unlike Unread, because its sound slots can still be taken over and
  // its bytes set aside.
  const SysDataRefusal r = SysDataCheck(l.image, layout, shiftHeld);
  l.state = r == SysDataRefusal::None ? ImageLook::Taken : ImageLook::Refused;
  if (r != SysDataRefusal::None) l.why = SysDataRefusalText(r, l.image.size(), layout);
  return l;
}

// Merges two slot lists into one sorted list without repeats: 2, 5 and 1, 5 give 1, 2, 5. The sort
// comes first because std::unique drops only neighbouring equals.
void TakenAdd(std::vector<int32_t>& into, const std::vector<int32_t>& more) {
  into.insert(into.end(), more.begin(), more.end());
  std::sort(into.begin(), into.end());
  into.erase(std::unique(into.begin(), into.end()), into.end());
}

// The start's rescue said on stderr: which file was refused, missing or
// held and why, where a refused one was kept, what came from the copy and
// what was taken over.
void RescueSay(const std::string& path, const ImageLook& file, const ImageLook& copy) {
  const SysDataRescueInfo& r = SysDataRescue;
  const std::string copyPath = SysDataCopyPath(path);
  std::string line = "the system save file " + path;
  if (r.held)
    line += " cannot be read now (" + file.why + "): it is left as it is and nothing is written over it in this run;";
  else if (r.refused)
    line += " was refused (" + file.why + ")" +
            (r.kept.empty() ? " and could not be kept;" : ": it was kept as " + r.kept + ";");
  else
    line += " is missing;";
  if (!r.copy.empty())
    line += " the flags and variables and " + std::to_string(r.fromCopy.size()) + " save list entr" +
            (r.fromCopy.size() == 1 ? "y" : "ies") + " come from its copy " + copyPath + ",";
  else
    line += " no sound copy (" + (copy.state == ImageLook::Missing ? std::string("missing") : copy.why) +
            "): the flags and variables start from zero,";
  line += " " + std::to_string(r.taken.size()) + " sound entr" + (r.taken.size() == 1 ? "y was" : "ies were") +
          " taken over from the refused file" + (r.copy.empty() ? " or copy" : "") +
          ", and the save list is rebuilt from the slot files";
  plat::ConsoleLineUtf8(line);
}

}  // namespace

// Returns 1 only when the main file itself was accepted. A 0 may still come with an area filled
// from the copy or from single slots, so SysDataRescue has to be read to learn what it holds.
int32_t SysDataReadKeeping(const std::string& path, const SysDataLayout& layout, uint8_t* area, bool shiftHeld) {
  SysDataRescue = SysDataRescueInfo{};
  plat::FileFailure drop;
  plat::FileLastFailureTake(drop);
  const std::string copyPath = SysDataCopyPath(path);
  ImageLook file = ImageRead(path, layout, shiftHeld);
  // The copy as the fall-back reads it (the Shift rule applies to it too)
  // or, beside a sound file, as its catch-up compares it (any sum).
  ImageLook copy = ImageRead(copyPath, layout, file.state == ImageLook::Taken ? true : shiftHeld);
  SysDataRescueInfo& r = SysDataRescue;
  if (copy.state == ImageLook::Unread) {
    // A copy that can't be read now may still be good, so later writes leave it alone instead of
    // replacing it.
    r.copyHeld = true;
    r.copyHeldErr = copy.err;
    r.copyHeldKind = copy.kind;
    plat::ConsoleLineUtf8("the copy " + copyPath + " of the system save file " + copy.why +
                          ": it is left as it is and not written in this run");
  }
  if (file.state == ImageLook::Taken) {
    if (layout.size) std::memcpy(area, file.image.data() + kSaveFileHead, layout.size);
    // The copy catches up with the file (a kill between the two writes, a
    // copy lost or damaged), unless it cannot be read now.
    file.image.resize(FileBytes(layout));
    const bool same = copy.state == ImageLook::Taken &&
                      std::equal(file.image.begin(), file.image.end(), copy.image.begin(), copy.image.end());
    if (!same && !r.copyHeld) CopyWrite(path, file.image);
    return 1;
  }
  // What the steps below do not restore stays zero, whatever the block held before.
  if (layout.size) std::memset(area, 0, layout.size);
  if (file.state == ImageLook::Missing && copy.state == ImageLook::Missing) {
    // A first start, or a list lost with its copy: the game tells the two
    // apart by the slot files.
    r.missing = true;
    return 0;
  }
  // These three states exclude one another, as file.state has one value. Held is the one that
  // blocks later writes to the file.
  r.held = file.state == ImageLook::Unread;
  r.refused = file.state == ImageLook::Refused;
  r.missing = file.state == ImageLook::Missing;
  r.why = r.missing ? "it is missing" : file.why;
  if (r.held) {
    r.heldErr = file.err;
    r.heldKind = file.kind;
  }
  // The copy is the last file written whole: flags, variables and entries.
  if (copy.state == ImageLook::Taken) {
    if (layout.size) std::memcpy(area, copy.image.data() + kSaveFileHead, layout.size);
    r.copy = copyPath;
    // Counted from the area, because a copy can be accepted as a whole and still have unused
    // slots.
    r.fromCopy = SlotsValid(layout, area);
  } else if (copy.state == ImageLook::Refused) {
    // The copy failed as a whole, so its flags and variables are not used; slots with a good sum
    // of their own are.
    TakenAdd(r.taken, SlotsTakeOver(copy.image, layout, area));
  }
  if (r.refused) {
    // An entry of the refused file whose own sum holds is as new as the
    // copy's or newer (the copy is written after it).
    const std::vector<int32_t> more = SlotsTakeOver(file.image, layout, area);
    TakenAdd(r.taken, more);
    // Such a slot no longer comes from the copy. If slots 1 and 3 came from it and 3 was taken
    // over here, fromCopy keeps 1.
    for (int32_t slot : more)
      r.fromCopy.erase(std::remove(r.fromCopy.begin(), r.fromCopy.end(), slot), r.fromCopy.end());
    // The area's first change rewrites the file: the refused one is moved
    // out of the way first, so that it can still be looked at or mended.
    r.kept = plat::FileSetAside(path, file.image);
  }
  RescueSay(path, file, copy);
  return 0;
}

// Gives the reason for a hold on the file or, with copy set, on its copy. An empty string means
// there is no such hold.
std::string SysDataHeldText(bool copy) {
  const SysDataRescueInfo& r = SysDataRescue;
  if (copy ? !r.copyHeld : !r.held) return {};
  return base::FileUnreadText(copy ? r.copyHeldErr : r.heldErr, copy ? r.copyHeldKind : r.heldKind);
}

void SysDataCopyBehindTell(plat::Hwnd wnd) {
  SysDataRescueInfo& r = SysDataRescue;
  if (!r.copyBehind || r.behindTold || !engine::GameConfigGet().saveFile) return;
  // Set before the box opens, so that a call made while it is open does not open a second one.
  r.behindTold = true;
  const std::string copy = SysDataCopyPath(SettingsPath(engine::GameConfigGet().saveFile));
  plat::MessageBox(wnd,
                   base::SjisLiteral("セーブデータの一覧の控えを書き出せませんでした。\n") + plat::Utf8ToSjis(copy) +
                       "\n" +
                       base::SjisLiteral("一覧が失われたときに戻せるのは、控えを最後に書き出せたときの内容までです。"),
                   engine::GameConfigGet().title, plat::MB_ICONASTERISK);
}

// Writes the program's file and shows a box on failure. With no save file configured it returns 1
// and changes live in memory only.
int32_t SysDataWrite(plat::Hwnd wnd, const uint8_t* area) {
  if (!engine::GameConfigGet().saveFile) return 1;
  return SysDataWriteFile(wnd, SettingsPath(engine::GameConfigGet().saveFile), L(), area);
}

int32_t SysDataStore(const uint8_t* area) {
  if (!engine::GameConfigGet().saveFile) return 1;
  // Unlike SysDataWrite, a held file counts as a failure here, and no box is shown. SlotWrite then
  // takes its change back.
  if (SysDataRescue.held) return 0;
  return FileAndCopyWrite(SettingsPath(engine::GameConfigGet().saveFile), SysDataImage(L(), area),
                          !SysDataRescue.copyHeld)
             ? 1
             : 0;
}

// The Shift state is sampled once here and used for the file and the fall-back to the copy. With
// no save file configured the area is left untouched and the result is 1.
int32_t SysDataRead(plat::Hwnd, uint8_t* area) {
  if (!engine::GameConfigGet().saveFile) return 1;
  return SysDataReadKeeping(SettingsPath(engine::GameConfigGet().saveFile), L(), area, ShiftHeld());
}

int32_t SaveSlotClear(plat::Hwnd wnd, int32_t slot) {
  if (!SlotsUsable(slot)) return 0;
  Area a(wnd, kSiteClear);
  if (!a) return 0;
  uint8_t* s = SlotAt(a.get(), slot);
  // Year 0 alone makes SlotValid fail, even should the configured magic equal 0xFFFF. Month to
  // milliseconds keep their old bytes, which the readers do not reach in an unused slot.
  base::Put16(s, static_cast<uint16_t>(0xFFFF));
  base::Put16(s + 2, static_cast<uint16_t>(0));
  base::Put32(s + 12, 0);
  std::memset(s + 16, 0, L().slotPayload);
  return SysDataWrite(wnd, a.get());
}

namespace {

// A used slot's entry: data followed by zeros, SlotMagic, the date and the
// payload's sum.
void SlotFill(uint8_t* s, const void* data, uint32_t size, const plat::LocalTime& t) {
  // Clears the rest of a longer earlier payload, which would otherwise remain behind the new data
  // and be read back with it.
  std::memset(s + 16, 0, L().slotPayload);
  if (size) std::memcpy(s + 16, data, size);
  base::Put16(s, static_cast<uint16_t>(static_cast<uint32_t>(engine::GameConfigGet().slotMagic)));
  base::Put16(s + 2, static_cast<uint16_t>(static_cast<uint32_t>(t.year)));
  s[4] = static_cast<uint8_t>(t.month);
  s[5] = static_cast<uint8_t>(t.day);
  s[6] = static_cast<uint8_t>(t.weekday);
  s[7] = static_cast<uint8_t>(t.hour);
  s[8] = static_cast<uint8_t>(t.minute);
  s[9] = static_cast<uint8_t>(t.second);
  base::Put16(s + 10, static_cast<uint16_t>(static_cast<uint32_t>(t.ms)));
  // Taken over the full payload, zeros included, since SlotSumOk does not know how long the data
  // was.
  base::Put32(s + 12, SysDataSum(s + 16, L().slotPayload));
}

// A null data pointer is allowed for size 0, which gives a used slot with an all-zero payload.
bool SlotArgsOk(int32_t slot, const void* data, uint32_t size) {
  return SlotsUsable(slot) && size <= L().slotPayload && (!size || data);
}

int32_t SlotWrite(plat::Hwnd wnd, int32_t slot, const void* data, uint32_t size, bool told) {
  if (!SlotArgsOk(slot, data, size)) return 0;
  Area a(wnd, kSiteWrite);
  if (!a) return 0;
  uint8_t* s = SlotAt(a.get(), slot);
  // The whole entry is saved, not just the payload, so that magic, date and sum can be put back as
  // well.
  const std::vector<uint8_t> before(s, s + L().SlotSize());
  SlotFill(s, data, size, plat::LocalTimeGet());
  // When the file is held, the told form succeeds and keeps the slot in memory, while the silent
  // form fails and restores the old one.
  if (told ? SysDataWrite(wnd, a.get()) : SysDataStore(a.get())) return 1;
  // The file still holds the old slot: keep the area the same.
  std::memcpy(s, before.data(), before.size());
  return 0;
}

}  // namespace

int32_t SaveSlotWrite(plat::Hwnd wnd, int32_t slot, const void* data, uint32_t size) {
  return SlotWrite(wnd, slot, data, size, true);
}

int32_t SaveSlotStore(plat::Hwnd wnd, int32_t slot, const void* data, uint32_t size) {
  return SlotWrite(wnd, slot, data, size, false);
}

// Changes the slot in memory with a date given by the caller and writes no file; the entry reaches
// the disk with the next successful write of the block.
int32_t SaveSlotEntryPut(plat::Hwnd wnd, int32_t slot, const void* data, uint32_t size, const plat::LocalTime& when) {
  if (!SlotArgsOk(slot, data, size)) return 0;
  Area a(wnd, kSiteWrite);
  if (!a) return 0;
  SlotFill(SlotAt(a.get(), slot), data, size, when);
  return 1;
}

int32_t SaveSlotRead(plat::Hwnd wnd, int32_t slot, void* out, uint32_t size) {
  // Cleared before the checks, so a failed read gives zeros, and so do bytes asked for beyond the
  // payload.
  if (out && size) std::memset(out, 0, size);
  if (!SlotsUsable(slot)) return 0;
  Area a(wnd, kSiteRead);
  if (!a) return 0;
  const uint8_t* s = SlotAt(a.get(), slot);
  // Shift lets a slot with a wrong sum through, but not an unused one.
  if (!SlotValid(s) || (!SlotSumOk(s) && !ShiftHeld())) return 0;
  if (out) std::memcpy(out, s + 16, std::min(size, L().slotPayload));
  return 1;
}

// Reads the date and, if asked, a part of the payload. Unlike SaveSlotRead it insists on the sum
// even with Shift held. The date outputs are zero on failure, and null ones are skipped.
int32_t SaveSlotInfoGet(plat::Hwnd wnd, int32_t slot, int32_t* year, int32_t* month, int32_t* day, int32_t* weekday,
                        int32_t* hour, int32_t* minute, int32_t* second, int32_t* ms, int32_t offset, int32_t length,
                        void* dst) {
  for (int32_t* p : {year, month, day, weekday, hour, minute, second, ms})
    if (p) *p = 0;
  if (!SlotsUsable(slot)) return 0;
  Area a(wnd, kSiteInfo);
  if (!a) return 0;
  const uint8_t* s = SlotAt(a.get(), slot);
  if (!SlotValid(s) || !SlotSumOk(s)) return 0;
  if (year) *year = base::Get16(s + 2);
  if (month) *month = s[4];
  if (day) *day = s[5];
  if (weekday) *weekday = s[6];
  if (hour) *hour = s[7];
  if (minute) *minute = s[8];
  if (second) *second = s[9];
  if (ms) *ms = base::Get16(s + 10);
  // The part must lie wholly inside the payload, as nothing is cut: with payload 32, offset 30 and
  // length 4 end at 34, so dst is left alone while the result is still 1. The 64-bit sum can't
  // overflow.
  if (dst && length != 0 && offset >= 0 && length > 0 &&
      static_cast<int64_t>(offset) + length <= static_cast<int64_t>(L().slotPayload))
    std::memcpy(dst, s + 16 + offset, static_cast<size_t>(length));
  return 1;
}

void SeenFlagSet(plat::Hwnd wnd, int32_t n) {
  if (L().sizeA == 0 || n < 0 || static_cast<uint32_t>(n) >= L().flagBitsA) return;
  Area a(wnd, kSiteSeenSet);
  if (!a) return;
  // An already set flag returns before the file write, so marking the same one again costs no disk
  // access.
  if (BitGet(a.get(), static_cast<uint32_t>(n))) return;
  BitPut(a.get(), static_cast<uint32_t>(n), 1);
  SysDataWrite(wnd, a.get());
}

int32_t SeenFlagChange(plat::Hwnd wnd, int32_t n, int32_t on) {
  return FlagChange(wnd, 0, L().flagBitsA, n, on, kSiteSeenChange);
}
int32_t SeenFlagGet(plat::Hwnd wnd, int32_t n) { return FlagGet(wnd, 0, L().flagBitsA, n, kSiteSeenGet); }
int32_t SysFlagChange(plat::Hwnd wnd, int32_t n, int32_t on) {
  return FlagChange(wnd, L().offB, L().flagBitsB, n, on, kSiteFlagChange);
}
int32_t SysFlagGet(plat::Hwnd wnd, int32_t n) { return FlagGet(wnd, L().offB, L().flagBitsB, n, kSiteFlagGet); }

// Bit i of bits goes to flag first + i. The file is written even if no bit fell inside, and the
// result is count as passed, not the number of flags stored.
int32_t SysFlagBitsSet(plat::Hwnd wnd, int32_t first, int32_t count, const uint8_t* bits) {
  Area a(wnd, kSiteFlagBits);
  if (!a) return 0;
  uint8_t* base = a.get() + L().offB;
  // Only the bits that land in area B are visited, however large count is.
  const int64_t from = std::max<int64_t>(0, -static_cast<int64_t>(first));
  const int64_t to = std::min<int64_t>(count, static_cast<int64_t>(L().flagBitsB) - first);
  for (int64_t i = from; bits && i < to; ++i)
    BitPut(base, static_cast<uint32_t>(first + i), (bits[i / 8] >> (i % 8)) & 1);
  SysDataWrite(wnd, a.get());
  return count;
}

int32_t SysFlagAreaGet(plat::Hwnd wnd, void* out, uint32_t size) {
  if (!out) return 0;
  std::memset(out, 0, size);
  Area a(wnd, kSiteFlagArea);
  if (!a) return 0;
  // The flags are copied as packed bytes, including the padding that rounds the area to four
  // bytes. A larger out keeps zeros behind them.
  std::memcpy(out, a.get() + L().offB, std::min(size, L().sizeB));
  return 1;
}

// Returns the previous value, or 0 for a bad index or failed lock. The file is written only if the
// value differs.
int32_t SysVarSet(plat::Hwnd wnd, int32_t n, int32_t value) {
  if (n < 0 || static_cast<uint32_t>(n) >= L().sysVarCount) return 0;
  Area a(wnd, kSiteVarSet);
  if (!a) return 0;
  uint8_t* p = a.get() + L().offV + 4u * static_cast<uint32_t>(n);
  const int32_t old = static_cast<int32_t>(base::Get32(p));
  if (old != value) {
    base::Put32(p, static_cast<uint32_t>(value));
    SysDataWrite(wnd, a.get());
  }
  return old;
}

int32_t SysVarGet(plat::Hwnd wnd, int32_t n) {
  if (n < 0 || static_cast<uint32_t>(n) >= L().sysVarCount) return 0;
  Area a(wnd, kSiteVarGet);
  if (!a) return 0;
  return static_cast<int32_t>(base::Get32(a.get() + L().offV + 4u * static_cast<uint32_t>(n)));
}

namespace {
// *size cut to the bytes left after offset; false when offset is outside.
bool BytesRange(int32_t offset, int32_t* size) {
  if (!size || offset < 0 || static_cast<uint32_t>(offset) >= L().sizeX) return false;
  const int64_t left = static_cast<int64_t>(L().sizeX) - offset;
  if (*size < 0) *size = 0;
  if (*size > left) *size = static_cast<int32_t>(left);
  return true;
}
}  // namespace

// *size comes back as the number of bytes really stored. The contents are not compared first, so
// the file is written on each call that gets the lock, even for size 0.
int32_t SysBytesWrite(plat::Hwnd wnd, int32_t offset, int32_t* size, const void* data) {
  if (!BytesRange(offset, size) || (*size && !data)) return 0;
  Area a(wnd, kSiteBytesWrite);
  if (!a) return 0;
  if (*size) std::memcpy(a.get() + L().offX + offset, data, static_cast<size_t>(*size));
  SysDataWrite(wnd, a.get());
  return 1;
}

// *size is cut as in SysBytesWrite, and bytes of out beyond it are not cleared, so the caller has
// to go by the returned size.
int32_t SysBytesRead(plat::Hwnd wnd, int32_t offset, int32_t* size, void* out) {
  if (!BytesRange(offset, size) || (*size && !out)) return 0;
  Area a(wnd, kSiteBytesRead);
  if (!a) return 0;
  if (*size) std::memcpy(out, a.get() + L().offX + offset, static_cast<size_t>(*size));
  return 1;
}

}  // namespace exec
