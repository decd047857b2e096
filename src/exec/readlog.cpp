#include "exec/readlog.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/bytes.h"
#include "base/sjis.h"
#include "engine/gameconfig.h"
#include "engine/settings.h"
#include "engine/sysstate.h"
#include "exec/exstate.h"
#include "platform/file.h"
#include "platform/text.h"

namespace exec {

int32_t ExCurrentRead = 0;

namespace {

plat::Mutex* g_mutex = nullptr;  // ExMutex

bool g_tableMade = false;
std::vector<ReadLogEntry> g_table;
int32_t g_selected = -1;

std::atomic<int32_t> g_skipOn{0};
std::atomic<int32_t> g_unreadStop{0};
std::atomic<int32_t> g_readAuto{0};
int32_t g_permission = 0;  // the last skip permission told to the engine

// A refused log that could not be set aside: not to be written over (host
// path; empty = none). Main thread.
std::string g_held;
// A log that could not be read at the load: not written over in this run.
std::string g_unread;

constexpr char kLogWhat[] = "the read-text log";
constexpr char kLogAnew[] = "the read marks start anew";

std::string Records(size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

uint64_t BitBytes(uint32_t bitCount) { return (static_cast<uint64_t>(bitCount) + 7) / 8; }

// Table size for n entries: 50, grown by 10 as often as needed.
size_t TableSizeFor(size_t n) {
  size_t size = kLogTableStart;
  while (size < n) size += kLogTableGrow;
  return size;
}

void TableClear() {
  g_selected = -1;
  for (ReadLogEntry& e : g_table) e = ReadLogEntry{};
}

bool ValidEntry(int32_t entry) {
  return g_tableMade && entry >= 0 && static_cast<size_t>(entry) < g_table.size() && g_table[entry].used;
}

}  // namespace

plat::Mutex* const& ExMutex = g_mutex;

std::span<const ReadLogEntry> ReadLogTable() { return g_table; }
int32_t ReadLogSelected() { return g_selected; }

std::vector<uint8_t> ReadLogHeader() {
  std::vector<uint8_t> h(kLogHeaderSize, 0);
  const char* text =
      engine::GameConfigGet().logHeaderText ? engine::GameConfigGet().logHeaderText : "MELK LogData. Ver Dummy.";
  const size_t len = strnlen(text, kLogHeaderSize - 1);
  std::memcpy(h.data(), text, len);
  return h;
}

LogParse ReadLogParse(std::span<const uint8_t> image, std::vector<ReadLogEntry>& entries) {
  entries.clear();
  const std::vector<uint8_t> header = ReadLogHeader();
  if (image.size() < kLogHeaderSize || std::memcmp(image.data(), header.data(), kLogHeaderSize) != 0)
    return LogParse::Foreign;
  size_t at = kLogHeaderSize;
  for (;;) {
    // Every record, the end record included, is 16 bytes first.
    if (image.size() - at < 16) return LogParse::Damaged;
    const uint8_t* r = image.data() + at;
    const uint32_t stampLo = base::Get32(r), stampHi = base::Get32(r + 4), bitCount = base::Get32(r + 8),
                   nameLen = base::Get32(r + 12);
    at += 16;
    if (nameLen == 0) {
      // The end record: all zero, and the last bytes of the file.
      if (stampLo || stampHi || bitCount || at != image.size()) return LogParse::Damaged;
      return LogParse::Ok;
    }
    if (nameLen > 255) return LogParse::Damaged;
    const uint64_t bytes = BitBytes(bitCount);
    const uint64_t left = image.size() - at;
    if (left < nameLen + 1ull || left - (nameLen + 1ull) < bytes) return LogParse::Damaged;
    const uint8_t* name = image.data() + at;
    if (std::memchr(name, 0, nameLen) || name[nameLen] != 0) return LogParse::Damaged;
    ReadLogEntry e;
    std::memcpy(e.name, name, nameLen);
    e.stampLo = stampLo;
    e.stampHi = stampHi;
    e.bitCount = bitCount;
    e.used = true;
    at += nameLen + 1;
    e.bits.assign(image.begin() + static_cast<ptrdiff_t>(at), image.begin() + static_cast<ptrdiff_t>(at + bytes));
    at += bytes;
    entries.push_back(std::move(e));
  }
}

std::vector<uint8_t> ReadLogImage(std::span<const ReadLogEntry> entries) {
  std::vector<uint8_t> out = ReadLogHeader();
  for (const ReadLogEntry& e : entries) {
    if (!e.used) continue;
    const size_t nameLen = strnlen(e.name, 255);
    // A record with nameLen 0 would end the file early.
    if (nameLen == 0) return {};
    base::Append32(out, e.stampLo);
    base::Append32(out, e.stampHi);
    base::Append32(out, e.bitCount);
    base::Append32(out, static_cast<uint32_t>(nameLen));
    out.insert(out.end(), e.name, e.name + nameLen);
    out.push_back(0);
    std::vector<uint8_t> bits = e.bits;
    bits.resize(BitBytes(e.bitCount), 0);
    out.insert(out.end(), bits.begin(), bits.end());
  }
  out.insert(out.end(), 16, 0);
  return out;
}

void ReadLogTableSet(std::vector<ReadLogEntry> entries) {
  const size_t n = entries.size();
  // The marks index the bit arrays and the search reads the names: both are
  // made to fit whatever the caller filled in.
  for (ReadLogEntry& e : entries) {
    e.name[sizeof e.name - 1] = 0;
    if (e.used) e.bits.resize(BitBytes(e.bitCount), 0);
  }
  g_table = std::move(entries);
  g_table.resize(TableSizeFor(n));
  g_tableMade = true;
  g_selected = -1;
}

int32_t ReadLogInit() {
  g_table.clear();
  g_selected = -1;
  if (!g_mutex) g_mutex = plat::MutexCreate(false);
  g_table.assign(kLogTableStart, ReadLogEntry{});
  g_tableMade = true;
  ReadLogLoad();
  return 1;
}

int32_t ReadLogLoadFrom(const std::string& path, int32_t keep) {
  g_held.clear();
  g_unread.clear();
  int err = 0;
  // What stands under the name is looked at before any open: a pipe with no
  // writer would hold the start for ever. Anything but a file is no log.
  const plat::FileKind kind = plat::FileKindGet(path, &err);
  if (kind == plat::FileKind::Missing) return 0;
  if (!g_tableMade) g_table.assign(kLogTableStart, ReadLogEntry{});
  g_tableMade = true;
  TableClear();
  auto refuse = [&](const std::string& why, const std::string& then) {
    if (keep && !engine::RefusedFileSetAside(kLogWhat, path, why, then)) g_held = path;
  };
  // Marks that cannot be read now are not marks that are not there: the
  // file stays as it is, and the quit must not write this run's few over it.
  auto unreadable = [&](const plat::FileFailure& f) {
    g_unread = path;
    if (keep)
      engine::UnreadableFileTell(kLogWhat, path, f, kLogAnew, base::SjisLiteral("既読の記録"),
                                 base::SjisLiteral("既読の記録なしで始めます。"));
  };
  std::string host;
  if (!plat::PathToHost(path, host)) host = plat::SjisToUtf8(path);
  if (kind == plat::FileKind::Unreadable) {
    unreadable({"looking at", host, std::strerror(err ? err : EIO), err ? err : EIO});
    return 0;
  }
  if (kind != plat::FileKind::Regular) {
    unreadable({"opening", host, plat::FileKindText(kind), kind == plat::FileKind::Folder ? EISDIR : 0, kind});
    return 0;
  }
  std::vector<uint8_t> image;
  plat::FileFailure f;
  plat::FileLastFailureTake(f);  // only this read's failure is its reason
  if (!plat::FileReadAll(path, image)) {
    const bool failed = plat::FileLastFailureTake(f);
    // A file far beyond any log is damage, not a read that failed.
    if (failed && f.err == EFBIG)
      refuse("it cannot be read (" + plat::FileFailureText(f) + ")", kLogAnew);
    else
      unreadable(failed ? f : plat::FileFailure{"reading", host, std::strerror(EIO), EIO});
    return 0;
  }
  std::vector<ReadLogEntry> entries;
  switch (ReadLogParse(image, entries)) {
    case LogParse::Ok:
      ReadLogTableSet(std::move(entries));
      return 1;
    case LogParse::Foreign:
      return 0;
    case LogParse::Damaged: {
      // The records read before the damage keep their marks (one bad write
      // must not make skip stop on every line again); the file is kept for a
      // look, and the next save writes a sound file.
      const size_t n = entries.size();
      ReadLogTableSet(std::move(entries));
      refuse(
          n ? "it is damaged after " + Records(n) : std::string("it is damaged from its first record"),
          n ? "the " + Records(n) + " before the damage " + (n == 1 ? "is" : "are") + " taken" : std::string(kLogAnew));
      return 0;
    }
  }
  return 0;
}

int32_t ReadLogSaveTo(const std::string& path) {
  // The file that could not be read at the load may hold every mark.
  if (!g_unread.empty() && path == g_unread) return 0;
  if (!g_held.empty() && path == g_held) {
    if (!engine::RefusedFileRelease(kLogWhat, path)) return 0;
    g_held.clear();
  }
  std::vector<uint8_t> image = ReadLogImage(g_table);
  if (image.empty()) return 0;
  return plat::FileWriteAtomic(path, image) ? 1 : 0;
}

int32_t ReadLogLoad() {
  if (!engine::GameConfigGet().logFile) return 0;
  return ReadLogLoadFrom(SettingsPath(engine::GameConfigGet().logFile), 1);
}

int32_t ReadLogSave() {
  if (!engine::GameConfigGet().logFile || !g_tableMade) return 0;
  return ReadLogSaveTo(SettingsPath(engine::GameConfigGet().logFile));
}

int32_t ReadLogRelease(int32_t save) {
  int32_t r = save ? ReadLogSave() : 1;
  g_table.clear();
  g_tableMade = false;
  g_selected = -1;
  return r;
}

int32_t ReadLogSelect(const char* name, uint32_t stampLo, uint32_t stampHi, uint32_t bitCount) {
  // The selection is this thread's own; the table is not: a close that
  // kept this thread writes it out under the mutex, and a table grown
  // meanwhile would be freed under its feet.
  g_selected = -1;
  plat::MutexGuard lock(ExMutex, kExMutexWait);
  if (!lock.Locked() || !g_tableMade) return 0;
  // An empty name would make a record that ends the file; it stays unselected.
  if (!name || !name[0]) return 1;
  char cut[256];
  base::StrCopyN(cut, name, sizeof cut);
  size_t i = 0;
  for (; i < g_table.size() && g_table[i].used; ++i) {
    ReadLogEntry& e = g_table[i];
    if (base::SjisStrICmp(e.name, cut) != 0) continue;
    if (e.bitCount != bitCount) {
      e.bits.assign(BitBytes(bitCount), 0);
      e.bitCount = bitCount;
      e.stampLo = stampLo;
      e.stampHi = stampHi;
    } else if (e.stampLo != stampLo || e.stampHi != stampHi) {
      std::fill(e.bits.begin(), e.bits.end(), 0);
      e.stampLo = stampLo;
      e.stampHi = stampHi;
    }
    g_selected = static_cast<int32_t>(i);
    return 1;
  }
  if (i == g_table.size()) g_table.resize(g_table.size() + kLogTableGrow);
  ReadLogEntry& e = g_table[i];
  e = ReadLogEntry{};
  std::memcpy(e.name, cut, sizeof cut);
  e.stampLo = stampLo;
  e.stampHi = stampHi;
  e.bitCount = bitCount;
  e.bits.assign(BitBytes(bitCount), 0);
  e.used = true;
  g_selected = static_cast<int32_t>(i);
  return 1;
}

int32_t ReadLogIsRead(int32_t entry, int32_t n) {
  if (!ValidEntry(entry)) return 1;
  const ReadLogEntry& e = g_table[entry];
  const uint32_t bit = static_cast<uint32_t>(n);
  if (bit >= e.bitCount) return 0;
  return (e.bits[bit / 8] >> (bit % 8)) & 1;
}

int32_t ReadLogMark(int32_t entry, int32_t n) {
  if (!ValidEntry(entry)) return 1;
  ReadLogEntry& e = g_table[entry];
  const uint32_t bit = static_cast<uint32_t>(n);
  if (bit >= e.bitCount) return 0;
  const int32_t old = (e.bits[bit / 8] >> (bit % 8)) & 1;
  e.bits[bit / 8] = static_cast<uint8_t>(e.bits[bit / 8] | (1u << (bit % 8)));
  return old;
}

void SkipStateUpdate(plat::Hwnd wnd) {
  engine::SkipUnreadHold = 0;
  engine::SkipReadGo = 0;
  plat::MutexGuard lock(ExMutex, kExMutexWait);
  if (!lock.Locked()) return;
  auto tell = [&](int32_t permission) {
    g_permission = permission;
    if (SysSkipEnableSetProc set = SysSkipEnableSetHook.load()) set(wnd, permission);
  };
  if (g_skipOn) {
    const int32_t read = ExCurrentRead ? 1 : 0;
    if (!read && g_unreadStop) engine::SkipUnreadHold = 1;
    if (read && g_readAuto) engine::SkipReadGo = 1;
    const int32_t permission = g_unreadStop ? read : 1;
    if (permission != g_permission) tell(permission);
  } else if (g_permission != 0) {
    tell(0);
  }
}

int32_t SkipOnGet() { return g_skipOn; }
int32_t SkipUnreadStopGet() { return g_unreadStop; }
int32_t SkipReadAutoGet() { return g_readAuto; }

namespace {
int32_t SwitchSet(std::atomic<int32_t>& sw, plat::Hwnd wnd, int32_t on) {
  const int32_t old = sw.exchange(on ? 1 : 0);
  SkipStateUpdate(wnd);
  return old;
}
}  // namespace

int32_t SkipOnSet(plat::Hwnd wnd, int32_t on) { return SwitchSet(g_skipOn, wnd, on); }
int32_t SkipUnreadStopSet(plat::Hwnd wnd, int32_t on) { return SwitchSet(g_unreadStop, wnd, on); }
int32_t SkipReadAutoSet(plat::Hwnd wnd, int32_t on) { return SwitchSet(g_readAuto, wnd, on); }

int32_t SkipIsActive() { return g_skipOn && (!g_unreadStop || ExCurrentRead) ? 1 : 0; }

void SkipRunReset() {
  g_skipOn = 0;
  // The main thread's SkipStateUpdate writes the permission under the mutex.
  plat::MutexGuard lock(ExMutex, kExMutexWait);
  g_permission = 0;
}

void ReadLogStateReset() {
  plat::MutexDestroy(g_mutex);
  g_mutex = nullptr;
  g_table.clear();
  g_tableMade = false;
  g_selected = -1;
  g_skipOn = 0;
  g_unreadStop = 0;
  g_readAuto = 0;
  g_permission = 0;
  ExCurrentRead = 0;
  g_held.clear();
  g_unread.clear();
}

}  // namespace exec
