/*
 * Carries out the script's system commands: waits, random numbers, timers, saved flags and
 * variables, input queries, cursors, integer lists and string comparison. A handler reads its
 * operands first, then checks ranges, and only then changes state, handing its result back through
 * Put. It returns 0 when an operand could not be read, and 1 otherwise, even after an error box
 * for a bad value. Saved flags and variables are reached through a lock on SysData that lasts for
 * one command, and changes must be committed before that lock ends. Lists and cursor slots live in
 * global tables that stay filled from one command to the next.
 */
#include "exec/syscmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/cursor.h"
#include "engine/dataload.h"
#include "engine/inputstate.h"
#include "engine/keyread.h"
#include "engine/keys.h"
#include "engine/msgflow.h"
#include "engine/random.h"
#include "engine/sysmem.h"
#include "engine/sysstate.h"
#include "engine/tick.h"
#include "engine/wait.h"
#include "exec/args.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/readlog.h"
#include "exec/report.h"
#include "exec/sysdata.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/file.h"
#include "platform/memory.h"

namespace exec {

namespace {

// Box sites, one per check.
constexpr int32_t kSiteWaitRange = 3512;
constexpr int32_t kSiteRandomRange = 3547;
constexpr int32_t kSiteFlagLock = 3581, kSiteFlagRange = 3590, kSiteFlagSpan = 3603;
constexpr int32_t kSiteVarLock = 3641, kSiteVarRange = 3650, kSiteVarSpan = 3662;
constexpr int32_t kSiteBitsLock = 3701, kSiteBitsRange = 3710, kSiteBitsSpan = 3724, kSiteBitsOrder = 3727;
constexpr int32_t kSiteTimerRange = 3788;
constexpr int32_t kSiteCursorSlot = 3830, kSiteCursorName = 3838, kSiteCursorData = 3861;
constexpr int32_t kSiteCursorTemp = 3870, kSiteCursorCreate = 3876, kSiteCursorWrite = 3883;
constexpr int32_t kSiteCursorLoad = 3891;
constexpr int32_t kSiteSeenLock = 3931, kSiteSeenArea = 3936, kSiteSeenRange = 3940;
constexpr int32_t kSiteListSetNo = 4002, kSiteListSetCount = 4007;
constexpr int32_t kSiteListInitNo = 4031, kSiteListInitSize = 4036;
constexpr int32_t kSiteListSizeNo = 4061, kSiteListSizeSize = 4066;
constexpr int32_t kSiteElemNo = 4091, kSiteElemInit = 4094, kSiteElemIndex = 4098;
constexpr int32_t kSiteShuffleNo = 4131, kSiteShuffleInit = 4134;
constexpr int32_t kSiteCompareNo = 4171, kSiteCompareInit = 4175;
constexpr int32_t kSiteRotLNo = 4211, kSiteRotLInit = 4214;
constexpr int32_t kSitePushBNo = 4241, kSitePushBInit = 4244;
constexpr int32_t kSiteRotRNo = 4271, kSiteRotRInit = 4274;
constexpr int32_t kSitePushFNo = 4301, kSitePushFInit = 4304;
constexpr int32_t kSiteStrA = 4341, kSiteStrB = 4344;

const char* TextInit() { return base::SjisLiteral("コマンドの実行に必要な初期化が行われていません。").c_str(); }
const char* TextBadAccess() { return base::SjisLiteral("不正なアクセスです。").c_str(); }
const char* TextNoData() { return base::SjisLiteral("指定されたデータが読み込めませんでした。").c_str(); }
const char* TextExecError() { return base::SjisLiteral("コマンドの実行の際にエラーが起こりました。").c_str(); }

// The out-of-range box; the run goes on.
int32_t Range(plat::Hwnd wnd, int32_t site) {
  // The result register is not written here, so a script that goes on after the box still sees
  // whatever the register held, unless the caller put a value first.
  ExScnErrorTextBox(wnd, site, ExTextOutOfRange());
  return 1;
}

// ---- the save area -----------------------------------------------------------

// The system save area locked for one command; a failed lock (or a block
// smaller than its layout) shows the lock box.
class Area {
 public:
  Area(plat::Hwnd wnd, int32_t site) {
    // A layout size of zero is refused as well. Once the lock succeeds, offsets inside the layout
    // are known to lie inside the block, and the accessors below depend on that.
    if (SysData && plat::MemSize(SysData) >= SysDataSizes.size && SysDataSizes.size) {
      p_ = static_cast<uint8_t*>(plat::MemLock(SysData));
    }
    if (!p_) ExScnErrorTextBox(wnd, site, base::ErrorText(base::LERR_MEMLOCK));
  }
  // Only unlocks. A change that was never committed stays in the memory block but does not reach
  // the file through this object.
  ~Area() {
    if (p_) plat::MemUnlock(SysData);
  }
  // A copy would unlock the same block a second time in its destructor.
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
  explicit operator bool() const { return p_ != nullptr; }
  uint8_t* get() const { return p_; }
  // Writes the area to its file once, when something changed.
  void Commit(plat::Hwnd wnd) {
    if (changed_ && p_) SysDataWrite(wnd, p_);
    changed_ = false;
  }
  // Bit n of the bit area at offset; notes a change.
  int32_t Bit(uint32_t offset, uint32_t n) const { return (p_[offset + n / 8] >> (n % 8)) & 1; }
  // Bit n lives in byte n / 8, lowest bit first: n = 13 is byte 1 with mask 0x20. Storing the
  // value already there leaves changed_ alone, so Commit then skips the file write. There is no
  // bounds check; callers test n with InRange first.
  void BitSet(uint32_t offset, uint32_t n, int32_t on) {
    uint8_t& b = p_[offset + n / 8];
    const uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
    const uint8_t now = on ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
    if (now != b) {
      b = now;
      changed_ = true;
    }
  }
  // Words are four bytes apart, so n = 3 is read at offset + 12. As with the bits, the caller has
  // to check n beforehand.
  int32_t Word(uint32_t offset, uint32_t n) const { return base::GetI32(p_ + offset + 4u * n); }
  void WordSet(uint32_t offset, uint32_t n, int32_t v) {
    if (Word(offset, n) == v) return;
    base::Put32(p_ + offset + 4u * n, static_cast<uint32_t>(v));
    changed_ = true;
  }

 private:
  uint8_t* p_ = nullptr;
  bool changed_ = false;
};

// The sign is tested before the cast, because -1 as unsigned would become a huge number. A count
// of 0 rejects every n, which covers a layout without that area.
bool InRange(int32_t n, uint32_t count) { return n >= 0 && static_cast<uint32_t>(n) < count; }

// One flag of a bit area: n [, value]; the old value, or the range box.
int32_t FlagOne(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t* regs, uint32_t offset,
                uint32_t bits, int32_t lockSite, int32_t rangeSite) {
  // Operands are read before the area is locked, so a failed read returns without touching the
  // save block.
  const Args args{wnd, count, ops};
  int32_t n = 0, value = 0;
  if (!args.Int(0, n)) return 0;
  if (count >= 2 && !args.Int(1, value)) return 0;
  Area a(wnd, lockSite);
  if (!a) return 1;
  if (!InRange(n, bits)) return Range(wnd, rangeSite);
  Put(regs, a.Bit(offset, static_cast<uint32_t>(n)));
  // The old value has been put by now, so a script can set a flag and learn its former state in
  // one command. Only the lowest bit of the value counts: 3 sets the flag, 2 clears it.
  if (count >= 2) a.BitSet(offset, static_cast<uint32_t>(n), value & 1);
  a.Commit(wnd);
  return 1;
}

// ---- the integer lists -------------------------------------------------------

bool ListIsSet(int32_t n) { return ExIntListSet[static_cast<size_t>(n)] || !ExIntList[static_cast<size_t>(n)].empty(); }

// Both the values and the mark have to go, because ListIsSet accepts either one as proof that the
// list is set.
void ListUnset(int32_t n) {
  ExIntList[static_cast<size_t>(n)].clear();
  ExIntListSet[static_cast<size_t>(n)] = 0;
}

// The list of number n when it is usable (set, and holding values when
// elements are needed); else null after the matching box.
std::vector<int32_t>* ListGet(plat::Hwnd wnd, int32_t n, bool needValues, int32_t noSite, int32_t initSite) {
  // The number is checked before it indexes the tables; ListIsSet does no check of its own.
  if (n < 0 || n >= kIntListCount) {
    Range(wnd, noSite);
    return nullptr;
  }
  std::vector<int32_t>& list = ExIntList[static_cast<size_t>(n)];
  // A list made with size 0 is set but empty. It passes when needValues is false and is refused
  // when elements are needed.
  if (!ListIsSet(n) || (needValues && list.empty())) {
    ExScnErrorTextBox(wnd, initSite, TextInit());
    return nullptr;
  }
  return &list;
}

// A list command on one list and an optional value: the list is usable with
// values; fn changes it and gives the result.
template <typename Fn>
int32_t ListStep(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t* regs, int32_t need, int32_t noSite,
                 int32_t initSite, Fn fn) {
  // need is the number of operands to read; with 1, fn receives a value of 0. Because ListGet is
  // asked for values, fn may use front() and back() without testing for an empty list.
  const Args args{wnd, count, ops};
  int32_t n = 0, value = 0;
  if (!args.Int(0, n)) return 0;
  if (need >= 2 && !args.Int(1, value)) return 0;
  std::vector<int32_t>* list = ListGet(wnd, n, true, noSite, initSite);
  if (!list) return 1;
  Put(regs, fn(*list, value));
  return 1;
}

// ---- strings -----------------------------------------------------------------

// The string of a data-address operand, read whole: it must end inside the
// data area. Any other kind of operand is out of range.
enum class StrRead { Ok, Failed, NotString };
StrRead StrOperand(plat::Hwnd wnd, const scn::ScnOperand& op, std::string& out) {
  // Testing the kind first lets the caller tell a wrong operand type, which gets a range box and
  // goes on, from a text that could not be read, which makes the command return 0.
  if (scn::ScnOperandKind(op.desc) != scn::SCN_OP_ADDR) return StrRead::NotString;
  const void* p = scn::ScnOperandPtr(&op);
  // The buffer is one byte larger than what ScnDataAvail reports, but at least 1024: 5000 gives
  // 5001, while 10 or a null pointer gives 1024.
  const size_t size = std::max<size_t>(p ? scn::ScnDataAvail(p) + 1 : 0, 1024);
  std::vector<char> buf(size, 0);
  if (!scn::ScnOperandStr(&op, buf.data(), size)) {
    ExScnErrorBox(wnd);
    return StrRead::Failed;
  }
  // The text is taken up to its first zero byte, which drops the unused rest of the buffer.
  out.assign(buf.data());
  return StrRead::Ok;
}

// Needs two operands in ops, since no count is passed in to test. The second is not looked at when
// the first fails, so at most one box appears.
int32_t StrCommand(plat::Hwnd wnd, const scn::ScnOperand* ops, int32_t* regs, bool noCase) {
  std::string a, b;
  StrRead r = StrOperand(wnd, ops[0], a);
  if (r == StrRead::Failed) return 0;
  if (r == StrRead::NotString) return Range(wnd, kSiteStrA);
  r = StrOperand(wnd, ops[1], b);
  if (r == StrRead::Failed) return 0;
  if (r == StrRead::NotString) return Range(wnd, kSiteStrB);
  Put(regs, noCase ? StrCompareBytesNoCase(a.c_str(), b.c_str()) : StrCompareBytes(a.c_str(), b.c_str()));
  return 1;
}

// Folds only the ASCII letters A to Z and does not depend on the locale. Bytes from 0x80 up pass
// unchanged.
uint8_t FoldLower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + ('a' - 'A')) : c; }

// ---- cursors -------------------------------------------------------------------

// Empties a slot; a cursor that came from a file is destroyed.
void CursorSlotEmpty(size_t slot) {
  // The handle is taken out of the table before it is destroyed, so the table never offers a dead
  // cursor.
  plat::Cursor old = engine::SysCursorTable[slot].exchange(0);
  // The file mark is cleared even when the slot held no cursor. A stock cursor has no mark and is
  // merely dropped, since it was not created here.
  if (SysCursorFileFlag[slot].exchange(0) && old) {
    if (CursorDestroyProc destroy = CursorDestroyHook.load()) destroy(old);
  }
}

// The temporary folder as an engine path ending in a separator.
std::string TempFolderPath() {
  // The configured folder wins over the host's. The separator added follows the path's first
  // character: "/tmp" becomes "/tmp/", and "C:\Temp" becomes "C:\Temp\".
  std::string f = engine::SysFolders.tempFolder.empty() ? plat::TempFolderHost() : engine::SysFolders.tempFolder;
  if (f.empty()) f = ".";
  const char sep = f[0] == '/' ? '/' : '\\';
  if (f.back() != '/' && f.back() != '\\') f += sep;
  return f;
}

// A new empty file "TMPxxxx.TMP" in the temporary folder (made exclusively,
// so no other file is overwritten); empty when none can be made.
std::string TempFileCreate() {
  const std::string folder = TempFolderPath();
  // Starting from the clock makes it likely that the first name tried is free, even if older
  // temporary files were left behind.
  const uint32_t start = plat::TickCount() & 0xFFFF;
  for (uint32_t k = 0; k < 0x10000; ++k) {
    // The number wraps within 16 bits and 0 is replaced by 1. From a start of 0xFFFF the names
    // tried are TMPFFFF, then TMP0001 twice, then TMP0002; the repeat costs one more attempt.
    const uint32_t unique = ((start + k) & 0xFFFF) ? ((start + k) & 0xFFFF) : 1;
    char name[16];
    std::snprintf(name, sizeof name, "TMP%04X.TMP", unique);
    const std::string path = folder + name;
    if (FILE* f = plat::FileOpen(path, "wbx")) {
      std::fclose(f);
      return path;
    }
    // If the folder itself is missing, no other name can work, so the search ends after one try
    // instead of 65536.
    if (!plat::FolderExists(folder)) break;
  }
  return {};
}

// Loads the cursor file name + ".ANI" (else ".CUR") into slot; 0 after a box.
int32_t CursorFileLoad(plat::Hwnd wnd, size_t slot, const char* name) {
  // Expects the slot to have been emptied already: the new handle is stored over whatever is
  // there, and an old file cursor would be lost without being destroyed.
  plat::MemHandle data = 0;
  uint32_t size = 0;
  if (!engine::DataFileLoad(wnd, engine::DFL_QUIET, &data, &size, nullptr, nullptr, name, ".ANI",
                            engine::DataArcSets.scenarioArcSet, ScenarioLooseFolder.c_str(), kScenarioKind) &&
      !engine::DataFileLoad(wnd, engine::DFL_QUIET, &data, &size, nullptr, nullptr, name, ".CUR",
                            engine::DataArcSets.scenarioArcSet, ScenarioLooseFolder.c_str(), kScenarioKind)) {
    ExScnErrorTextBox(wnd, kSiteCursorData, TextNoData());
    return 0;
  }
  // Holds the site of the first failure, 0 while all is well. Later steps run only at 0, and every
  // outcome from here on reaches the shared cleanup below.
  int32_t site = 0;
  // The cursor loader takes a file path, while the data may have come from an archive, so the
  // bytes are first written out to a temporary file.
  std::string temp = TempFileCreate();
  if (temp.empty()) site = kSiteCursorTemp;
  if (!site) {
    FILE* f = plat::FileOpen(temp, "wb");
    if (!f) {
      site = kSiteCursorCreate;
    } else {
      const void* bytes = size ? plat::MemLock(data) : nullptr;
      const size_t have = plat::MemSize(data);
      // The stated size must fit in the memory block before that many bytes are read from it. An
      // empty file counts as whole and needs no lock.
      const bool whole = size <= have && (size == 0 || (bytes && std::fwrite(bytes, 1, size, f) == size));
      if (bytes) plat::MemUnlock(data);
      // Closing flushes the buffered bytes, so a full disk may show up only here. fclose stands
      // first in the test so that the file is closed even after a short write.
      if (std::fclose(f) != 0 || !whole) site = kSiteCursorWrite;
    }
  }
  if (!site) {
    CursorFileLoadProc load = CursorFileLoadHook.load();
    const plat::Cursor cursor = load ? load(temp.c_str()) : 0;
    if (!cursor) {
      site = kSiteCursorLoad;
    } else {
      engine::SysCursorTable[slot].store(cursor);
      // Marks the cursor as created from a file, which is what makes CursorSlotEmpty destroy it
      // later.
      SysCursorFileFlag[slot].store(1);
    }
  }
  // The file is needed only while the loader reads it, so it goes after success and failure alike.
  // The cleanup comes before the error box, and so does not wait for it.
  if (!temp.empty()) plat::FileDelete(temp);
  engine::SysGlobalFreeAll(data);
  if (site) {
    ExScnErrorTextBox(wnd, site, TextExecError());
    return 0;
  }
  return 1;
}

}  // namespace

// ---- pure helpers ----------------------------------------------------------------

void IntListShuffle(std::span<int32_t> values) {
  // Draws from a copy without putting back, so each value lands exactly once. With {5, 6, 7} and a
  // first draw of 4, 4 % 3 = 1 picks 6 and leaves {5, 7}; a draw of 3 then picks 7, and 5 comes
  // last. Erasing makes the work grow with the square of the length.
  std::vector<int32_t> work(values.begin(), values.end());
  size_t i = 0;
  while (work.size() > 1) {
    const size_t r = static_cast<size_t>(plat::Rand()) % work.size();
    values[i++] = work[r];
    work.erase(work.begin() + static_cast<std::ptrdiff_t>(r));
  }
  // The last value needs no draw. An empty list skips both the loop and this write.
  if (!work.empty()) values[i] = work.front();
}

// Compares byte by byte, lowest byte of each value first, so the order is not numeric: 256 against
// 1 compares 0 with 1 and gives -1. Only the common length is examined, so lists of different
// length can give 0; ExListCompare tests the sizes beforehand.
int32_t IntListCompare(std::span<const int32_t> a, std::span<const int32_t> b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) {
      const int32_t x = static_cast<int32_t>((static_cast<uint32_t>(a[i]) >> (8 * k)) & 0xFF);
      const int32_t y = static_cast<int32_t>((static_cast<uint32_t>(b[i]) >> (8 * k)) & 0xFF);
      if (x != y) return x - y;
    }
  }
  return 0;
}

// Bytes are compared unsigned, so Japanese lead bytes sort after ASCII. The result is the
// difference of the first unequal bytes, and a text's end counts as 0: "abc" against "ab" gives
// 99.
int32_t StrCompareBytes(const char* a, const char* b) {
  const auto* p = reinterpret_cast<const uint8_t*>(a);
  const auto* q = reinterpret_cast<const uint8_t*>(b);
  while (*p && *p == *q) ++p, ++q;
  return static_cast<int32_t>(*p) - static_cast<int32_t>(*q);
}

int32_t StrCompareBytesNoCase(const char* a, const char* b) {
  // While the texts are equal they share their character structure, so a's
  // lead bytes tell which bytes of both are trail bytes.
  const auto* p = reinterpret_cast<const uint8_t*>(a);
  const auto* q = reinterpret_cast<const uint8_t*>(b);
  bool trail = false;
  for (;; ++p, ++q) {
    // Trail bytes can have the same values as ASCII letters and must not be folded. The pairs 83
    // 41 and 83 61 are different characters; they give 0x41 - 0x61 = -32 here, where folding would
    // make them equal.
    const uint8_t x = trail ? *p : FoldLower(*p);
    const uint8_t y = trail ? *q : FoldLower(*q);
    if (x != y || x == 0) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
    // A byte that follows a lead is a trail even if its value would also pass as a lead, hence the
    // test of the old state. The raw byte of a is examined, not the folded one.
    trail = !trail && base::SjisIsLead(static_cast<char>(*p));
  }
}

// ---- waits, random numbers, timers -------------------------------------------------

int32_t ExWait(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  // The values used when the script leaves operands out: clear the input, and wait for time or
  // click.
  int32_t ms = 0, clearInput = 1, mode = 1;
  if (!args.Int(0, ms)) return 0;
  if (count >= 2 && !args.Int(1, clearInput)) return 0;
  if (count >= 3 && !args.Int(2, mode)) return 0;
  // -1 is the endless wait; other negative times would wait for weeks.
  if (ms < -1) return Range(wnd, kSiteWaitRange);
  const uint32_t t = ms == -1 ? engine::WAIT_ENDLESS : static_cast<uint32_t>(ms);
  // Any mode other than 1 is a plain time wait, and clearInput then has no effect.
  if (mode == 1)
    Put(regs, engine::ClickWait(wnd, nullptr, t, clearInput));
  else
    Put(regs, engine::TimeWait(t));
  return 1;
}

int32_t ExRandom(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t lo = 0, hi = 0;
  if (!args.Int(0, lo) || !args.Int(1, hi)) return 0;
  if (lo < 0 || lo > kRandomMax || hi < 0 || hi > kRandomMax) {
    // Unlike ExWait, this command puts a definite 0 before its range box.
    Put(regs, 0);
    return Range(wnd, kSiteRandomRange);
  }
  // Both ends count towards the span: 1 to 6 asks RandomGet for 6 values. If lo is not below hi,
  // the result is lo without a draw, so 9 to 3 gives 9.
  Put(regs, lo < hi ? lo + engine::RandomGet(hi - lo + 1) : lo);
  return 1;
}

int32_t ExTimer(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // The operand count picks the form: none gives the current tick, one gives the time passed since
  // a tick, two or more wait until a time after that tick. Ticks travel through the script as
  // signed numbers; a large one looks negative there, but the cast back restores the same bits.
  const Args args{wnd, count, ops};
  if (count <= 0 || !ops) {
    Put(regs, static_cast<int32_t>(plat::TickCount()));
    return 1;
  }
  int32_t t = 0, ms = 0, skippable = 0;
  if (!args.Int(0, t)) return 0;
  if (count == 1) {
    Put(regs, static_cast<int32_t>(engine::TickPassed(static_cast<uint32_t>(t))));
    return 1;
  }
  if (!args.Int(1, ms)) return 0;
  if (count >= 3 && !args.Int(2, skippable)) return 0;
  // A negative time would wait for weeks.
  if (ms < 0) return Range(wnd, kSiteTimerRange);
  Put(regs,
      static_cast<int32_t>(engine::TimeWaitUntil(static_cast<uint32_t>(t), static_cast<uint32_t>(ms), skippable)));
  return 1;
}

// ---- persistent flags and variables ---------------------------------------------------

int32_t ExSysFlag(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  const SysDataLayout& l = SysDataSizes;
  // One operand reads a flag and two write it; the span form starts at three.
  if (count < 3) return FlagOne(wnd, count, ops, regs, l.offB, l.flagBitsB, kSiteFlagLock, kSiteFlagRange);
  int32_t first = 0, last = 0, value = 0;
  if (!args.Int(0, first) || !args.Int(1, last) || !args.Int(2, value)) return 0;
  Area a(wnd, kSiteFlagLock);
  if (!a) return 1;
  // Both ends belong to the span and are checked before the first write, so a bad span changes
  // nothing.
  if (!InRange(first, l.flagBitsB) || !InRange(last, l.flagBitsB) || first > last) return Range(wnd, kSiteFlagSpan);
  for (int32_t n = first; n <= last; ++n) a.BitSet(l.offB, static_cast<uint32_t>(n), value & 1);
  a.Commit(wnd);
  // The result is the number of flags covered, whether or not they changed: 3 to 5 gives 3. The
  // single-flag form gives the old value instead.
  Put(regs, last - first + 1);
  return 1;
}

int32_t ExSysVar(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  const SysDataLayout& l = SysDataSizes;
  // Only exactly three operands mean a span. Any other count takes the single form below, which
  // uses at most the first two.
  if (count == 3) {
    int32_t first = 0, last = 0, value = 0;
    if (!args.Int(0, first) || !args.Int(1, last) || !args.Int(2, value)) return 0;
    Area a(wnd, kSiteVarLock);
    if (!a) return 1;
    if (!InRange(first, l.sysVarCount) || !InRange(last, l.sysVarCount) || first > last)
      return Range(wnd, kSiteVarSpan);
    for (int32_t n = first; n <= last; ++n) a.WordSet(l.offV, static_cast<uint32_t>(n), value);
    // One commit after the loop means at most one file write for the whole span, and none if every
    // variable already had the value.
    a.Commit(wnd);
    Put(regs, last - first + 1);
    return 1;
  }
  int32_t n = 0, value = 0;
  if (!args.Int(0, n)) return 0;
  if (count >= 2 && !args.Int(1, value)) return 0;
  Area a(wnd, kSiteVarLock);
  if (!a) return 1;
  if (!InRange(n, l.sysVarCount)) return Range(wnd, kSiteVarRange);
  Put(regs, a.Word(l.offV, static_cast<uint32_t>(n)));
  if (count >= 2) a.WordSet(l.offV, static_cast<uint32_t>(n), value);
  a.Commit(wnd);
  return 1;
}

int32_t ExSysFlagBits(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  const SysDataLayout& l = SysDataSizes;
  if (count < 3) {
    int32_t n = 0;
    if (!args.Int(0, n)) return 0;
    Area a(wnd, kSiteBitsLock);
    if (!a) return 1;
    if (!InRange(n, l.flagBitsB)) return Range(wnd, kSiteBitsRange);
    uint32_t packed = 0;
    // Packs up to 32 flags, with flag n + k in bit k: if only flags 10 and 12 are set, n = 10
    // gives 5. Flags beyond the end of the area read as 0. A set bit 31 makes the result negative.
    for (uint32_t k = 0; k < 32 && static_cast<uint32_t>(n) + k < l.flagBitsB; ++k)
      packed |= static_cast<uint32_t>(a.Bit(l.offB, static_cast<uint32_t>(n) + k)) << k;
    Put(regs, static_cast<int32_t>(packed));
    return 1;
  }
  int32_t first = 0, last = 0, value = 0;
  if (!args.Int(0, first) || !args.Int(1, last) || !args.Int(2, value)) return 0;
  Area a(wnd, kSiteBitsLock);
  if (!a) return 1;
  if (!InRange(first, l.flagBitsB) || !InRange(last, l.flagBitsB)) return Range(wnd, kSiteBitsSpan);
  if (first > last) return Range(wnd, kSiteBitsOrder);
  for (int32_t n = first; n <= last; ++n) a.BitSet(l.offB, static_cast<uint32_t>(n), value & 1);
  a.Commit(wnd);
  // This span form reports a plain 1, not the count that ExSysFlag gives.
  Put(regs, 1);
  return 1;
}

int32_t ExSeenFlag(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // A layout may have no such area at all. That gets its own message and a result of 0, before any
  // operand is read or the block locked.
  if (SysDataSizes.sizeA == 0 || SysDataSizes.flagBitsA == 0) {
    ExScnErrorTextBox(wnd, kSiteSeenArea, TextBadAccess());
    Put(regs, 0);
    return 1;
  }
  // These flags start at offset 0 of the block, while the other flag commands use offB.
  return FlagOne(wnd, count, ops, regs, 0, SysDataSizes.flagBitsA, kSiteSeenLock, kSiteSeenRange);
}

// ---- input, skip ---------------------------------------------------------------------

int32_t ExInputStateGet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t kind = 0;
  if (!args.Int(0, kind)) return 0;
  // Scripts may poll this command in a tight loop; the short sleep gives the processor to other
  // threads on each pass.
  plat::SleepMs(1);
  int32_t v = 0;
  switch (kind) {
    case 0:
      v = engine::ClickTake(engine::MOUSE_LEFT);
      break;
    case 1:
      v = engine::ClickTake(engine::MOUSE_RIGHT);
      break;
    case 2:
      v = plat::KeyAsyncDown(engine::VK_SHIFT) ? 1 : 0;
      break;
    case 3:
      v = (engine::SysFlags.load() & engine::SYSF_DEBUG) ? 1 : 0;
      break;
    case 4:
    // These kinds have a fixed answer of 1 and look at no state.
    case 5:
    case 6:
    case 7:
    case 8:
      v = 1;
      break;
    case 9:
      v = engine::StageWidth.load();
      break;
    case 10:
      v = engine::StageHeight.load();
      break;
    case 11:
    case 12:
    case 13:
    case 14: {
      int32_t x = -1, y = -1;
      if (!plat::CursorPosGet(wnd, x, y)) x = y = -1;
      // Kinds 11 and 12 report a position only while it is on the stage and the application is
      // active; otherwise both coordinates are -1. Kinds 13 and 14 pass the position on as read,
      // so it may lie outside the stage.
      if (kind <= 12) {
        const bool inside = x >= 0 && y >= 0 && x < engine::StageWidth.load() && y < engine::StageHeight.load();
        if (!inside || engine::AppActive.load() != 1) x = y = -1;
      }
      v = (kind == 11 || kind == 13) ? x : y;
      break;
    }
    case 15:
      v = engine::SkipCheck();
      break;
    // An unknown kind answers 0 without an error box.
    default:
      v = 0;
      break;
  }
  Put(regs, v);
  return 1;
}

int32_t ExClickSkipEnableSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t on = 0;
  if (!args.Int(0, on)) return 0;
  Put(regs, engine::InputSkipEnableSet(on));
  return 1;
}

int32_t ExSkipSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t on = 0;
  if (!args.Int(0, on)) return 0;
  // Any nonzero operand, -1 included, is turned into 1 before it is passed on.
  Put(regs, SkipOnSet(wnd, on != 0 ? 1 : 0));
  return 1;
}

int32_t ExSkipCtrlWait(plat::Hwnd wnd, int32_t, int32_t, scn::ScnOperand*, int32_t*) {
  // Skip goes off through the menu command, so the window procedure and the
  // menu see it too; a held Ctrl would go on skipping, so this also waits for
  // its release while the Ctrl-skip option is on.
  engine::SysSkipStop(wnd);
  return 1;
}

int32_t ExInputClear(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t*) {
  plat::SleepMs(1);
  engine::KeyClear();
  return 1;
}

namespace {
using KeyReader = int32_t (*)(int32_t vk);
int32_t KeyCommand(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t* regs, KeyReader reader,
                   int32_t (*none)()) {
  const Args args{wnd, count, ops};
  int32_t vk = 0;
  // The operand is optional. Without it no key is asked for, and none() supplies the result
  // instead.
  if (count >= 1 && ops && !args.Int(0, vk)) return 0;
  plat::SleepMs(1);
  // Only the low byte of the reader's answer reaches the script, so 300 would arrive as 44. The
  // value from none() is put as it is.
  Put(regs, count >= 1 && ops ? reader(vk) & 255 : none());
  return 1;
}
int32_t Zero() { return 0; }
}  // namespace

int32_t ExKeyGet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // Of the three key commands, only this one has a real answer without an operand, from KeyAnyGet;
  // the other two give 0.
  return KeyCommand(wnd, count, ops, regs, engine::KeyTotalCountGet, engine::KeyAnyGet);
}
int32_t ExKeyShiftGet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return KeyCommand(wnd, count, ops, regs, engine::KeyShiftCountGet, Zero);
}
int32_t ExKeyNoShiftGet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return KeyCommand(wnd, count, ops, regs, engine::KeyCountGet, Zero);
}

int32_t ExClickClear(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t*) {
  plat::SleepMs(1);
  engine::InputClear(engine::INPUT_CLICKS);
  return 1;
}

int32_t ExClickTest(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t mask = 0;
  if (count >= 1 && ops && !args.Int(0, mask)) return 0;
  plat::SleepMs(1);
  // The mask adds 1 for left, 2 for right and 4 for middle, so 5 asks for left or middle and 0
  // never hits. The flags are only looked at here, so a miss leaves pending clicks for a later
  // command.
  const bool hit = ((mask & 1) && (engine::LClickFlag.load() & 1)) || ((mask & 2) && (engine::RClickFlag.load() & 1)) ||
                   ((mask & 4) && (engine::MClickFlag.load() & 1));
  if (hit) engine::InputClear(engine::INPUT_CLICKS);
  Put(regs, hit ? 1 : 0);
  return 1;
}

int32_t ExClickGet(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  plat::SleepMs(1);
  // All three buttons are taken on every call, whichever of them the script cares about. Answers
  // of 1 for left and middle and 0 for right combine to 5.
  const int32_t l = engine::ClickTake(engine::MOUSE_LEFT);
  const int32_t r = engine::ClickTake(engine::MOUSE_RIGHT);
  const int32_t m = engine::ClickTake(engine::MOUSE_MIDDLE);
  Put(regs, l + 2 * r + 4 * m);
  return 1;
}

// ---- cursors ---------------------------------------------------------------------------

int32_t ExCursorLoad(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t slot = 0;
  if (!args.Int(0, slot)) return 0;
  // The slot and name operands are checked before CursorSlotEmpty runs, so a bad operand leaves
  // the present cursor in place.
  if (slot < 0 || slot >= kCursorSlotCount) return Range(wnd, kSiteCursorSlot);
  std::string name;
  if (scn::ScnOperandKind(ops[1].desc) == scn::SCN_OP_ADDR) {
    if (StrOperand(wnd, ops[1], name) != StrRead::Ok) return 0;
    // The cut point comes from SjisFitLen because cutting at exactly 255 bytes could split a
    // two-byte character.
    if (name.size() > 255) name.resize(base::SjisFitLen(name.c_str(), 255));
  } else {
    // An integer in place of the name must be 0 and means no file: the slot is just emptied.
    int32_t none = 0;
    if (!args.Int(1, none)) return 0;
    if (none != 0) return Range(wnd, kSiteCursorName);
  }
  const size_t s = static_cast<size_t>(slot);
  // From here the old cursor is gone, even if the load below fails.
  CursorSlotEmpty(s);
  const int32_t loaded = name.empty() ? 0 : CursorFileLoad(wnd, s, name.c_str());
  if (s == 0) {
    // Without a cursor of its own, slot 0 shows the system arrow again.
    if (!loaded) engine::SysCursorTable[0].store(plat::CursorStock(plat::IDC_ARROW));
    engine::CursorSet(wnd, engine::SysCursorTable[0].load());
  }
  // Emptying a slot on purpose counts as success. After a failed load the result register is left
  // as it was.
  if (name.empty() || loaded) Put(regs, slot);
  return 1;
}

// ---- integer lists ------------------------------------------------------------------------

int32_t ExListSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t n = 0;
  if (!args.Int(0, n)) return 0;
  // A list number without values gets the box and a result of 0; the list keeps its old contents.
  if (count == 1) {
    ExScnErrorTextBox(wnd, kSiteListSetCount, ExTextParamCount());
    Put(regs, 0);
    return 1;
  }
  if (n < 0 || n >= kIntListCount) return Range(wnd, kSiteListSetNo);
  int32_t values = count - 1;
  // Too many values also bring up the box, but the first kIntListMax of them are still stored and
  // counted in the result.
  if (values > kIntListMax) {
    ExScnErrorTextBox(wnd, kSiteListSetCount, ExTextParamCount());
    values = kIntListMax;
  }
  // The values are gathered in a local list first, so an operand that fails midway leaves the
  // stored list unchanged.
  std::vector<int32_t> list(static_cast<size_t>(values));
  for (int32_t i = 0; i < values; ++i)
    if (!args.Int(i + 1, list[static_cast<size_t>(i)])) return 0;
  ExIntList[static_cast<size_t>(n)] = std::move(list);
  ExIntListSet[static_cast<size_t>(n)] = 1;
  Put(regs, values);
  return 1;
}

int32_t ExListInit(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t n = 0, size = 0;
  if (!args.Int(0, n)) return 0;
  if (count >= 2 && !args.Int(1, size)) return 0;
  if (n < 0 || n >= kIntListCount) return Range(wnd, kSiteListInitNo);
  if (count >= 2 && (size < 0 || size > kIntListMax)) return Range(wnd, kSiteListInitSize);
  // With only the list number, the command ends here in effect: the list becomes unset and no
  // result is put.
  ListUnset(n);
  if (count >= 2) {
    ExIntList[static_cast<size_t>(n)].assign(static_cast<size_t>(size), 0);
    // The mark matters for size 0, where the list has no values to show that it was set.
    // ExListCompare accepts such a list.
    ExIntListSet[static_cast<size_t>(n)] = 1;
    Put(regs, size);
  }
  return 1;
}

int32_t ExListSizeSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t n = 0, size = 0;
  if (!args.Int(0, n) || !args.Int(1, size)) return 0;
  if (n < 0 || n >= kIntListCount) return Range(wnd, kSiteListSizeNo);
  if (size < 0 || size > kIntListMax) return Range(wnd, kSiteListSizeSize);
  // Size 0 unsets the list here, whereas ExListInit with size 0 leaves it set and empty.
  if (size == 0) {
    ListUnset(n);
  } else {
    // Leading values are kept and new places are filled with 0: {4, 5} resized to 4 becomes {4, 5,
    // 0, 0}, and resized to 1 becomes {4}. A list that was unset can be given a size this way too.
    ExIntList[static_cast<size_t>(n)].resize(static_cast<size_t>(size), 0);
    ExIntListSet[static_cast<size_t>(n)] = 1;
  }
  Put(regs, size);
  return 1;
}

int32_t ExListElement(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t n = 0, i = 0, value = 0;
  if (!args.Int(0, n) || !args.Int(1, i)) return 0;
  if (count >= 3 && !args.Int(2, value)) return 0;
  std::vector<int32_t>* list = ListGet(wnd, n, true, kSiteElemNo, kSiteElemInit);
  if (!list) return 1;
  if (i < 0 || static_cast<size_t>(i) >= list->size()) return Range(wnd, kSiteElemIndex);
  int32_t& e = (*list)[static_cast<size_t>(i)];
  // The old value is put before the assignment, because e refers to the element itself and would
  // already show the new one.
  Put(regs, e);
  if (count >= 3) e = value;
  return 1;
}

int32_t ExListShuffle(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return ListStep(wnd, count, ops, regs, 1, kSiteShuffleNo, kSiteShuffleInit, [](std::vector<int32_t>& l, int32_t) {
    IntListShuffle(l);
    return static_cast<int32_t>(l.size());
  });
}

int32_t ExListCompare(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t a = 0, b = 0;
  if (!args.Int(0, a) || !args.Int(1, b)) return 0;
  if (a < 0 || a >= kIntListCount || b < 0 || b >= kIntListCount) return Range(wnd, kSiteCompareNo);
  // Only being set is required, so two set but empty lists compare as equal.
  if (!ListIsSet(a) || !ListIsSet(b)) {
    ExScnErrorTextBox(wnd, kSiteCompareInit, TextInit());
    return 1;
  }
  const std::vector<int32_t>& x = ExIntList[static_cast<size_t>(a)];
  const std::vector<int32_t>& y = ExIntList[static_cast<size_t>(b)];
  // Different sizes give -1 whichever list is longer. The same -1 can also come from a byte
  // difference, so it does not prove that the sizes differ.
  Put(regs, x.size() != y.size() ? -1 : IntListCompare(x, y));
  return 1;
}

int32_t ExListRotateLeft(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return ListStep(wnd, count, ops, regs, 1, kSiteRotLNo, kSiteRotLInit, [](std::vector<int32_t>& l, int32_t) {
    const int32_t first = l.front();
    // {1, 2, 3} becomes {2, 3, 1} with result 1. A single value stays where it is.
    std::rotate(l.begin(), l.begin() + 1, l.end());
    return first;
  });
}

int32_t ExListPushBack(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return ListStep(wnd, count, ops, regs, 2, kSitePushBNo, kSitePushBInit, [](std::vector<int32_t>& l, int32_t v) {
    const int32_t first = l.front();
    std::rotate(l.begin(), l.begin() + 1, l.end());
    // The size never grows: the front value drops out and is the result. Pushing 9 onto {1, 2, 3}
    // leaves {2, 3, 9} and gives 1.
    l.back() = v;
    return first;
  });
}

int32_t ExListRotateRight(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return ListStep(wnd, count, ops, regs, 1, kSiteRotRNo, kSiteRotRInit, [](std::vector<int32_t>& l, int32_t) {
    const int32_t last = l.back();
    // Rotating through reverse iterators moves the last value to the front: {1, 2, 3} becomes {3,
    // 1, 2} with result 3.
    std::rotate(l.rbegin(), l.rbegin() + 1, l.rend());
    return last;
  });
}

int32_t ExListPushFront(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return ListStep(wnd, count, ops, regs, 2, kSitePushFNo, kSitePushFInit, [](std::vector<int32_t>& l, int32_t v) {
    const int32_t last = l.back();
    std::rotate(l.rbegin(), l.rbegin() + 1, l.rend());
    // After the rotation the old last value sits in front, and v overwrites it: pushing 9 onto {1,
    // 2, 3} leaves {9, 1, 2} and gives 3.
    l.front() = v;
    return last;
  });
}

// ---- strings ----------------------------------------------------------------------------------

int32_t ExStrCompare(plat::Hwnd wnd, int32_t, int32_t, scn::ScnOperand* ops, int32_t* regs) {
  return StrCommand(wnd, ops, regs, false);
}

int32_t ExStrCompareNoCase(plat::Hwnd wnd, int32_t, int32_t, scn::ScnOperand* ops, int32_t* regs) {
  // Letters are compared in lower case, so "ABC" against "abd" gives 'c' - 'd' = -1, and texts
  // that differ only in ASCII case give 0.
  return StrCommand(wnd, ops, regs, true);
}

}  // namespace exec
