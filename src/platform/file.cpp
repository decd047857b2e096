/*
 * Gives callers file access by the game-style names they hold, such as "C:\Data\X.DAT", on a POSIX
 * host. A name first goes through PathToHost, which swaps the drive letter for a mapped host
 * folder and finds each component on disk without regard to ASCII case; the resulting host path is
 * what the system calls see. Opens refuse anything but a regular file, and whole-file writes go to
 * a temporary file that is then renamed into place. Many failures are noted per thread, to be
 * fetched afterwards with FileLastFailureTake or FileLastFailurePeek. Drive mappings, the write
 * lock and the test hooks are shared by the whole process.
 */
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "platform/text.h"

namespace plat {
namespace {

// One slot per letter, A at index 0. An empty host means the letter is not mapped, and PathToHost
// then fails for it.
struct Drive {
  std::string host;
  DriveKind kind = DriveKind::None;
};

std::mutex g_driveLock;
std::array<Drive, 26> g_drives;
// Makes FileWriteAtomic fail just before its rename, after the temporary file has been written and
// synced.
std::atomic<bool> g_failRename{false};
// Makes FileRename fail as if the target were on another file system (EXDEV), which drives
// FileSetAside into its copy path.
std::atomic<bool> g_failMove{false};

// The kill-stand-in hook: changes left before the stop (-1: no stop) and the
// changes made since it was set.
std::atomic<int32_t> g_stepsLeft{-1};
std::atomic<int32_t> g_steps{0};

// True when one more change on disk may be made (and counts it).
bool StepAllowed() {
  // Lock-free countdown: a failed exchange reloads `left`, so the loop judges the fresh value and
  // two threads cannot both use the last step. With 1 left, the first call takes it to 0 and
  // returns true, and the next returns false without counting. At -1 the loop is skipped and the
  // step is only counted.
  int32_t left = g_stepsLeft.load();
  while (left >= 0) {
    if (left == 0) return false;
    if (g_stepsLeft.compare_exchange_weak(left, left - 1)) break;
  }
  g_steps.fetch_add(1);
  return true;
}

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// Lead bytes of a Shift-JIS double-byte character. The gap 0xA0 to 0xDF stays single-byte, as the
// half-width katakana lie there.
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Splits a Shift-JIS path at '\' and '/', never inside a double-byte
// character (a trail byte may be 0x5C).
std::vector<std::string> SplitSjis(const std::string& p) {
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i < p.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    // The pair is copied whole, so its second byte is never tested as a separator: 83 5C 5C 61
    // gives the parts "83 5C" and "a". A lead byte that ends the string has no partner and is
    // taken as a single byte.
    if (IsLead(c) && i + 1 < p.size()) {
      cur += p[i];
      cur += p[++i];
      continue;
    }
    if (c == '\\' || c == '/') {
      // Empty parts are dropped, so doubled, leading and trailing separators make no components:
      // "\a\\b\" gives "a" and "b".
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
      continue;
    }
    cur += p[i];
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Folds only A to Z and compares other bytes as they are, so the bytes of multi-byte UTF-8
// characters must be identical.
bool AsciiIEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The host entry of `folder` whose name equals `name` without regard to ASCII
// case; an exact match wins, then the first in name order.
bool MatchEntry(const std::string& folder, const std::string& name, std::string& found) {
  std::string exact = folder + "/" + name;
  struct stat st;
  // lstat rather than stat, so a link whose target is gone still counts as an existing entry. This
  // also spares the folder scan when the case is already right.
  if (lstat(exact.c_str(), &st) == 0) {
    found = name;
    return true;
  }
  // An empty folder stands for the root, because PathToHost clears a base of "/" to avoid a
  // doubled slash.
  DIR* d = opendir(folder.empty() ? "/" : folder.c_str());
  if (!d) return false;
  bool hit = false;
  while (dirent* e = readdir(d)) {
    // readdir gives no useful order, so the smallest name in byte order is kept to make the choice
    // repeatable: for "readme", an entry "README" beats "Readme" because 'E' sorts before 'e'.
    if (AsciiIEqual(e->d_name, name) && (!hit || found.compare(e->d_name) > 0)) {
      found = e->d_name;
      hit = true;
    }
  }
  closedir(d);
  return hit;
}

bool WildMatch(const char* pat, const char* s) {
  // '*' and '?' with ASCII case folding; iterative with one back-track point.
  const char* star = nullptr;
  // Where in `s` the text after the last '*' was last tried. On a mismatch the star swallows one
  // more character and matching restarts there. "*.dat" against "a.dat.dat" first matches at the
  // first dot, runs out of pattern with text left, and moves on until the second ".dat" ends both
  // together.
  const char* resume = nullptr;
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  while (*s) {
    if (*pat == '*') {
      star = pat++;
      resume = s;
    } else if (*pat == '?' || (*pat && fold(*pat) == fold(*s))) {
      ++pat;
      ++s;
    } else if (star) {
      pat = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  // The text is used up, so what remains of the pattern may only be stars, which match nothing;
  // "a*" therefore matches "a".
  return *pat == 0;
}

// An empty result can stand for failure because PathToHost never succeeds with an empty host path.
std::string HostOrEmpty(const std::string& path) {
  std::string host;
  return PathToHost(path, host) ? host : std::string();
}

// Kept per thread, so one thread's failure cannot replace another's between a call and the fetch
// of its reason. Later successes do not clear it; only FileLastFailureTake does.
thread_local FileFailure t_failure;
thread_local bool t_failed = false;

// An `err` of 0 is recorded as EIO, so a failure without an errno, such as a forced one, still has
// a number and a text.
void FailNote(const char* what, const std::string& host, int err) {
  t_failure = {what, host, std::strerror(err ? err : EIO), err ? err : EIO};
  t_failed = true;
}

// A missing file is what a probe expects, not a failure to report.
bool Missing(int err) { return err == ENOENT || err == ENOTDIR; }

FileKind KindOfMode(mode_t m) {
  if (S_ISREG(m)) return FileKind::Regular;
  if (S_ISDIR(m)) return FileKind::Folder;
  if (S_ISFIFO(m)) return FileKind::Pipe;
  if (S_ISCHR(m) || S_ISBLK(m)) return FileKind::Device;
  if (S_ISSOCK(m)) return FileKind::Socket;
  return FileKind::Other;
}

// Uses stat, so a link is judged by its target. `*err` stays 0 for a missing file; only Unreadable
// carries an errno.
FileKind HostKind(const std::string& host, int* err) {
  struct stat st;
  if (err) *err = 0;
  if (stat(host.c_str(), &st) != 0) {
    if (Missing(errno)) return FileKind::Missing;
    if (err) *err = errno;
    return FileKind::Unreadable;
  }
  return KindOfMode(st.st_mode);
}

// A folder is what the system itself would name (EISDIR); the other kinds
// have no error number of their own.
void KindNote(const char* what, const std::string& host, FileKind kind) {
  if (kind == FileKind::Folder)
    t_failure = {what, host, std::strerror(EISDIR), EISDIR, kind};
  else
    t_failure = {what, host, std::string("not a regular file but ") + FileKindText(kind), 0, kind};
  t_failed = true;
}

// The disk-fault stand-in of the tests.
struct FailRule {
  std::string name;
  FileCall call;
  int err;
  // 0 fails every read. Otherwise the read must go past this offset: with 100, a read ending at
  // 100 succeeds and one ending at 101 fails.
  uint64_t from;  // a read fails when it reaches this byte
};
std::mutex g_failLock;
std::vector<FailRule> g_failRules;
std::atomic<bool> g_failAny{false};

// The error a rule sets for this call on `host`, 0 when none; a read is
// named by `end`, one past the last byte it asked for.
int InjectedFail(const std::string& host, FileCall call, uint64_t end = 0) {
  // Without rules the cost is one atomic load, with no lock and no string work.
  if (!g_failAny.load()) return 0;
  const size_t slash = host.rfind('/');
  // Rules go by the last component of the host path, compared with case, so a rule's name must be
  // spelled as on disk and applies in whatever folder the file stands.
  const std::string last = slash == std::string::npos ? host : host.substr(slash + 1);
  std::lock_guard g(g_failLock);
  for (const auto& r : g_failRules)
    if (r.call == call && r.name == last && (r.from == 0 || end > r.from)) return r.err;
  return 0;
}

// Opens a regular file without blocking on what else may stand under the
// name: O_NONBLOCK keeps a pipe's open from waiting for a writer, and the
// kind is taken from the open descriptor, so a name swapped in between is
// still refused.
FILE* RegularOpen(const std::string& host, const char* mode, bool writing) {
  const char* what = writing ? "opening for writing" : "opening";
  if (const int err = InjectedFail(host, FileCall::Open)) {
    FailNote(what, host, err);
    errno = err;
    return nullptr;
  }
  const FileKind before = HostKind(host, nullptr);
  // Missing goes on because the open may create the file, and Unreadable goes on so that open
  // itself supplies the errno. Other kinds are refused before open, which could otherwise act on a
  // device.
  if (before != FileKind::Regular && before != FileKind::Missing && before != FileKind::Unreadable) {
    KindNote(what, host, before);
    errno = EINVAL;
    return nullptr;
  }
  int flags = O_CLOEXEC | O_NONBLOCK;
  const bool plus = std::strchr(mode, '+') != nullptr;
  if (std::strchr(mode, 'r'))
    flags |= plus ? O_RDWR : O_RDONLY;
  else if (std::strchr(mode, 'w'))
    flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  else if (std::strchr(mode, 'a'))
    flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
  else {
    errno = EINVAL;
    FailNote(what, host, errno);
    return nullptr;
  }
  const int fd = open(host.c_str(), flags, 0644);
  if (fd < 0) {
    // A missing file is noted only when writing was asked for; a plain read of an absent name
    // returns null without a note.
    if (writing || !Missing(errno)) FailNote(what, host, errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Saved before the second fstat and close can change it. The second fstat tells the two causes
    // apart: a wrong kind, or a descriptor that could not be examined.
    const int err = errno;
    const bool statted = fstat(fd, &st) == 0;
    close(fd);
    if (statted)
      KindNote(what, host, KindOfMode(st.st_mode));
    else
      FailNote(what, host, err);
    errno = EINVAL;
    return nullptr;
  }
  // O_NONBLOCK was needed only for the open, so the stream is handed out with ordinary blocking
  // behaviour.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, mode);
  if (!f) {
    FailNote(what, host, errno);
    // fdopen takes over the descriptor only on success, so here it must still be closed. The errno
    // is noted first because close may change it.
    close(fd);
  }
  return f;
}

}  // namespace

// A path on an unmapped drive is reported as Missing with ENOENT, while a file that is merely
// absent gives Missing with 0.
FileKind FileKindGet(const std::string& path, int* err) {
  std::string host;
  if (!PathToHost(path, host)) {
    if (err) *err = ENOENT;
    return FileKind::Missing;
  }
  return HostKind(host, err);
}

const char* FileKindText(FileKind kind) {
  switch (kind) {
    case FileKind::Missing:
      return "missing";
    case FileKind::Regular:
      return "a file";
    case FileKind::Folder:
      return "a folder";
    case FileKind::Pipe:
      return "a pipe";
    case FileKind::Device:
      return "a device";
    case FileKind::Socket:
      return "a socket";
    case FileKind::Other:
      return "not a file";
    case FileKind::Unreadable:
      return "not readable";
  }
  return "not a file";
}

void FileTestFail(const std::string& name, FileCall call, int err, uint64_t from) {
  std::lock_guard g(g_failLock);
  g_failRules.push_back({name, call, err, from});
  // Set after the rule is stored and under the lock, since InjectedFail looks at the flag before
  // it takes the lock.
  g_failAny = true;
}

void FileTestFailClear() {
  std::lock_guard g(g_failLock);
  g_failRules.clear();
  g_failAny = false;
}

// Replaces the letter's mapping; an empty folder removes it. Trailing slashes go, so "/mnt/cd/" is
// kept as "/mnt/cd", but "/" itself stays, as an empty string would mean unmapped. A character
// that is not a letter is ignored.
void DriveSet(char letter, const std::string& hostFolder, DriveKind kind) {
  int i = DriveIndex(letter);
  if (i < 0) return;
  std::lock_guard lk(g_driveLock);
  std::string h = hostFolder;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  g_drives[i] = h.empty() ? Drive{} : Drive{h, kind};
}

DriveKind DriveKindGet(char letter) {
  int i = DriveIndex(letter);
  if (i < 0) return DriveKind::None;
  std::lock_guard lk(g_driveLock);
  return g_drives[i].kind;
}

void RemovableMediaMap() {
  const char* user = std::getenv("USER");
  if (!user || !*user) return;
  // The letter runs on across both base folders, so the second does not overwrite what the first
  // mapped. D to P gives room for 13 entries; further ones are skipped. Letters follow readdir
  // order, which is not sorted.
  char letter = 'D';
  for (std::string base : {std::string("/media/") + user, std::string("/run/media/") + user}) {
    DIR* d = opendir(base.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == ".." || letter > 'P') continue;
      DriveSet(letter++, base + "/" + name, DriveKind::Cdrom);
    }
    closedir(d);
  }
}

// Returns a copy made under the lock, so PathToHost can scan folders without holding it.
std::string DriveHostGet(char letter) {
  int i = DriveIndex(letter);
  if (i < 0) return {};
  std::lock_guard lk(g_driveLock);
  return g_drives[i].host;
}

std::string DriveLetters() {
  std::lock_guard lk(g_driveLock);
  std::string out;
  for (int i = 0; i < 26; ++i)
    if (g_drives[i].kind != DriveKind::None) out += static_cast<char>('A' + i);
  return out;
}

// Absolute host paths pass unchanged, and a path with neither drive nor leading '/' starts at the
// current folder. With C: on "/srv/c" and "data/Save.dat" on disk, "C:\DATA\SAVE.DAT" becomes
// "/srv/c/data/Save.dat". Success does not mean that the file exists. `host` is left alone on
// failure.
bool PathToHost(const std::string& path, std::string& host) {
  if (!path.empty() && path[0] == '/') {
    host = path;
    return true;
  }
  std::string base;
  std::string rest = path;
  if (path.size() >= 2 && path[1] == ':' && DriveIndex(path[0]) >= 0) {
    base = DriveHostGet(path[0]);
    if (base.empty()) return false;
    // Each component is added with its own '/', so a root base must be empty or the path would
    // begin with "//".
    if (base == "/") base.clear();
    rest = path.substr(2);
  } else {
    base = ".";
  }
  std::string cur = base;
  for (const std::string& comp : SplitSjis(rest)) {
    if (comp == ".") continue;
    std::string name = SjisToUtf8(comp);
    if (comp == "..") {
      cur += "/..";
      continue;
    }
    std::string found;
    // Each lookup uses the folder spelling found so far, so components must be resolved from left
    // to right. One without a match keeps the caller's spelling in UTF-8, which lets a new file be
    // created under that name.
    cur += "/" + (MatchEntry(cur, name, found) ? found : name);
  }
  if (cur.empty()) cur = "/";
  host = cur;
  return true;
}

std::string ProgramFolderHost() {
  std::array<char, 4096> buf{};
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so the length has to come from its result.
  std::string p(buf.data(), static_cast<size_t>(n));
  auto slash = p.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string SettingsFolderHost() {
  std::string dir;
  // The first variable that is set and not empty wins; the last fallback lies under HOME, or under
  // the current folder when HOME is missing.
  if (const char* h = std::getenv("CORALQZ_HOME"); h && *h) {
    dir = h;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    dir = std::string(x) + "/coralqz";
  } else {
    const char* home = std::getenv("HOME");
    dir = std::string(home && *home ? home : ".") + "/.local/share/coralqz";
  }
  // Create every missing level.
  for (size_t i = 1; i <= dir.size(); ++i) {
    // For "/a/b" this makes "/a" at i = 2 and "/a/b" at i = 4. Results are ignored because levels
    // that exist already fail with EEXIST. Mode 0700 keeps new folders to the user alone.
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0700);
  }
  return dir;
}

std::string TempFolderHost() {
  const char* t = std::getenv("TMPDIR");
  std::string d = t && *t ? t : "/tmp";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

FILE* FileOpen(const std::string& path, const char* mode) {
  std::string host;
  if (!PathToHost(path, host)) return nullptr;
  if (!mode) return nullptr;
  // Any '+' counts as writing, so a missing file opened with "r+" is noted as a failure while one
  // opened with "r" is not.
  const bool writing = std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+');
  return RegularOpen(host, mode, writing);
}

bool FileSeek(FILE* f, int64_t offset, int origin) { return f && fseeko(f, static_cast<off_t>(offset), origin) == 0; }

int64_t FileTell(FILE* f) { return f ? static_cast<int64_t>(ftello(f)) : -1; }

// All or nothing: true only when `n` bytes arrived. Meeting the end of the file early returns
// false without a note, so a caller can tell it from a read error. `path` serves only the note and
// the test rules.
bool FileReadBytes(FILE* f, const std::string& path, void* buf, size_t n) {
  if (!f) return false;
  // The host path (a folder scan a component) only when a test set a rule.
  const int64_t at = g_failAny.load() ? FileTell(f) : -1;
  if (const int err = n > 0 && at >= 0 ? InjectedFail(HostOrEmpty(path), FileCall::Read, uint64_t(at) + n) : 0) {
    FailNote("reading", HostOrEmpty(path), err);
    return false;
  }
  if (std::fread(buf, 1, n, f) == n) return true;
  if (std::ferror(f)) FailNote("reading", HostOrEmpty(path), errno);
  return false;
}

bool FileExists(const std::string& path) {
  std::string h = HostOrEmpty(path);
  struct stat st;
  return !h.empty() && stat(h.c_str(), &st) == 0;
}

bool FolderExists(const std::string& path) {
  std::string h = HostOrEmpty(path);
  struct stat st;
  return !h.empty() && stat(h.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns -1 for anything that is not a regular file, so 0 always means an existing empty file.
int64_t FileSizeGet(const std::string& path) {
  std::string h = HostOrEmpty(path);
  struct stat st;
  if (h.empty() || stat(h.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

uint64_t FileTimeFromUnixNs(int64_t ns) {
  // 1601-01-01 to 1970-01-01 is 11644473600 seconds.
  return static_cast<uint64_t>(ns / 100) + 116444736000000000ull;
}

bool FileWriteTimeGet(const std::string& path, uint64_t& filetime) {
  std::string h = HostOrEmpty(path);
  struct stat st;
  if (h.empty() || stat(h.c_str(), &st) != 0) return false;
  filetime = FileTimeFromUnixNs(static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  return true;
}

bool FileWriteLocalTimeGet(const std::string& path, LocalTime& out) {
  std::string h = HostOrEmpty(path);
  struct stat st;
  std::tm tm{};
  if (h.empty() || stat(h.c_str(), &st) != 0 || !localtime_r(&st.st_mtim.tv_sec, &tm)) return false;
  // struct tm counts years from 1900 and months from 0, and both are shifted to calendar numbers
  // here; FileWriteLocalTimeSet undoes the shift.
  out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
         tm.tm_hour,        tm.tm_min,     tm.tm_sec,  static_cast<int>(st.st_mtim.tv_nsec / 1000000)};
  return true;
}

bool FileDelete(const std::string& path) {
  std::string h = HostOrEmpty(path);
  // The step is used up even when unlink then fails, so the counter counts attempts rather than
  // successes.
  if (h.empty() || !StepAllowed()) return false;
  if (unlink(h.c_str()) == 0) return true;
  // A file that is already gone gives false but leaves no note.
  if (errno != ENOENT) FailNote("deleting", h, errno);
  return false;
}

bool FileRename(const std::string& from, const std::string& to) {
  std::string a = HostOrEmpty(from), b = HostOrEmpty(to);
  if (a.empty() || b.empty() || !StepAllowed()) return false;
  if (!g_failMove.load() && std::rename(a.c_str(), b.c_str()) == 0) return true;
  FailNote("renaming a file to", b, g_failMove.load() ? EXDEV : errno);
  return false;
}

bool FileTruncate(const std::string& path, uint64_t size) {
  const std::string h = HostOrEmpty(path);
  // off_t is signed, so a larger size would turn negative in the cast.
  if (h.empty() || size > static_cast<uint64_t>(INT64_MAX)) return false;
  // No O_CREAT: a missing file is not made, and a failed open returns false without a note.
  const int fd = open(h.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = StepAllowed() && ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (ok) ok = fsync(fd) == 0;
  if (!ok) FailNote("shortening", h, errno);
  if (close(fd) != 0) ok = false;
  return ok;
}

bool FolderCreate(const std::string& path) {
  std::string h = HostOrEmpty(path);
  if (h.empty()) return false;
  if (mkdir(h.c_str(), 0755) == 0 || errno == EEXIST) return true;
  FailNote("making the folder", h, errno);
  return false;
}

std::vector<std::string> FolderList(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> out;
  std::string h = HostOrEmpty(folder);
  if (h.empty()) return out;
  DIR* d = opendir(h.c_str());
  if (!d) return out;
  // Host names are UTF-8, so the pattern is converted once and matched against the raw entry; only
  // the names that match are converted back.
  std::string pat = SjisToUtf8(pattern);
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (WildMatch(pat.c_str(), e->d_name)) out.push_back(Utf8ToSjis(e->d_name));
  }
  closedir(d);
  // readdir order depends on the file system; sorting by Shift-JIS bytes makes the result
  // repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

bool FileReadAll(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes) {
  out.clear();
  FILE* f = FileOpen(path, "rb");
  if (!f) return false;
  struct stat st;
  bool ok = fstat(fileno(f), &st) == 0;
  // Rejects a file known to be too large before any memory is reserved or data read.
  if (ok && static_cast<uint64_t>(st.st_size) > maxBytes) {
    FailNote("reading", HostOrEmpty(path), EFBIG);
    ok = false;
  }
  // A caller's limit may be gigabytes: memory that cannot be had is a
  // failed read, not an exception out of this module.
  try {
    if (ok && S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    size_t n;
    // A file that grows while it is read is still held to the limit.
    while (ok && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
      // `out` never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100000,
      // after a first block of 65536 another 34464 bytes fit; a file of exactly the limit is
      // accepted.
      if (n > maxBytes - out.size()) {
        FailNote("reading", HostOrEmpty(path), EFBIG);
        ok = false;
      } else
        out.insert(out.end(), buf, buf + n);
    }
  } catch (const std::bad_alloc&) {
    FailNote("reading", HostOrEmpty(path), ENOMEM);
    ok = false;
  }
  if (std::ferror(f)) {
    FailNote("reading", HostOrEmpty(path), errno);
    ok = false;
  }
  if (const int err = ok ? InjectedFail(HostOrEmpty(path), FileCall::Read, out.size()) : 0) {
    FailNote("reading", HostOrEmpty(path), err);
    ok = false;
  }
  std::fclose(f);
  // Swapping with an empty vector gives the memory back as well, which clear() would not do, and
  // the caller sees no partial data.
  if (!ok) std::vector<uint8_t>().swap(out);
  return ok;
}

bool FileReadHead(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  FILE* f = FileOpen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  while (out.size() < limit) {
    // The last read is cut to what the limit still allows. A file shorter than `limit` is a
    // success with fewer bytes, so the caller must look at out.size().
    const size_t n = std::fread(buf, 1, std::min(sizeof buf, limit - out.size()), f);
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  bool ok = !std::ferror(f);
  if (!ok) FailNote("reading", HostOrEmpty(path), errno);
  if (const int err = ok ? InjectedFail(HostOrEmpty(path), FileCall::Read, out.size()) : 0) {
    FailNote("reading", HostOrEmpty(path), err);
    ok = false;
  }
  std::fclose(f);
  return ok;
}

namespace {

// One atomic write at a time in this process, so the clean-up below never
// takes a temporary file that another thread is still writing.
std::mutex g_writeLock;
constexpr char kTempTag[] = ".tmp";
constexpr size_t kTempSuffix = 6;  // mkstemp's XXXXXX

// Removes the temporary files of earlier writes of `host` that a crash left
// behind ("NAME.tmpXXXXXX" beside it).
void StaleTempsRemove(const std::string& host) {
  const size_t slash = host.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : host.substr(0, slash + 1);
  const std::string prefix = host.substr(slash == std::string::npos ? 0 : slash + 1) + kTempTag;
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // The exact length keeps longer names out: for "save.dat" the prefix "save.dat.tmp" has 12
    // characters, so only names of 18 are removed. Callers hold g_writeLock, or a temporary file
    // still in use could match.
    if (name.size() == prefix.size() + kTempSuffix && name.compare(0, prefix.size(), prefix) == 0)
      unlink((folder + name).c_str());
  }
  closedir(d);
}

// Makes a rename in `host`'s folder durable.
bool HostFolderSync(const std::string& host) {
  const size_t slash = host.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  // A rename changes the folder, not the file's data, so the folder itself must be synced for the
  // new name to last.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool FolderSync(const std::string& path) {
  const std::string h = HostOrEmpty(path);
  return !h.empty() && HostFolderSync(h);
}

void FileTempsRemove(const std::string& path) {
  std::string host;
  // The clean-up counts as one step, however many files it removes.
  if (!PathToHost(path, host) || !StepAllowed()) return;
  std::lock_guard<std::mutex> hold(g_writeLock);
  StaleTempsRemove(host);
}

// Until the rename, readers of the name see the old content, and after it the complete new
// content. Empty data makes an empty file.
bool FileWriteAtomic(const std::string& path, std::span<const uint8_t> data) {
  std::string host;
  if (!PathToHost(path, host)) return false;
  // A pipe, a folder or a device under the name stays as it is.
  if (const FileKind kind = HostKind(host, nullptr); kind != FileKind::Regular && kind != FileKind::Missing) {
    if (kind == FileKind::Unreadable)
      FailNote("writing", host, EACCES);
    else
      KindNote("writing", host, kind);
    return false;
  }
  std::lock_guard<std::mutex> hold(g_writeLock);
  // Two changes on disk: the temporary file, then its rename.
  if (!StepAllowed()) return false;
  StaleTempsRemove(host);
  errno = 0;  // a failure below names its own reason
  // The temporary file stands beside the target because rename cannot cross file systems and
  // replaces the name in one step only within one.
  std::string tmpl = host + kTempTag + "XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) {
    FailNote("writing", host, errno);
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    ssize_t w = write(fd, data.data() + done, data.size() - done);
    // A signal that interrupts the write is no failure, and the same range is tried again. A short
    // write only moves `done` forward.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0)
      ok = false;
    else
      done += static_cast<size_t>(w);
  }
  // The data must reach the disk before the rename; otherwise a power cut could leave the new name
  // on incomplete content.
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  // mkstemp creates the file with mode 0600, which the rename would carry over to the target. The
  // result is not checked, so a failure here does not stop the write.
  if (ok) fchmodat(AT_FDCWD, name.data(), 0644, 0);
  if (ok && g_failRename.load()) ok = false;
  // Stopped here, the temporary file stays, as a kill would leave it.
  if (ok && !StepAllowed()) return false;
  if (ok) ok = std::rename(name.data(), host.c_str()) == 0;
  if (!ok) FailNote("writing", host, errno);
  // Comes after the note, as unlink may change errno.
  if (!ok) unlink(name.data());
  // The new file is in place; a failed folder sync only means it might not
  // survive a power cut, which the old write never promised either.
  if (ok) HostFolderSync(host);
  return ok;
}

// Tries "X.bad", then "X.bad2" up to "X.bad99", and returns an empty string when all 99 are taken.
// The names go through PathToHost, so an entry differing only in ASCII case also counts as taken.
// An lstat error other than ENOENT counts as taken too.
std::string FileAsideName(const std::string& path) {
  for (int32_t n = 1; n <= 99; ++n) {
    const std::string name = path + ".bad" + (n == 1 ? std::string() : std::to_string(n));
    const std::string h = HostOrEmpty(name);
    struct stat st;
    // A link is a name taken, whatever it points at.
    if (!h.empty() && lstat(h.c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  return {};
}

// Returns the new name, or an empty string when nothing was set aside. After a rename the original
// name is free; after a copy the original file is still there.
std::string FileSetAside(const std::string& path, std::span<const uint8_t> read) {
  const std::string aside = FileAsideName(path);
  if (aside.empty()) return {};
  if (FileRename(path, aside)) return aside;
  // With nothing read there is no fallback content, so no copy is tried.
  if (read.empty()) return {};
  // A copy instead, of the whole file (what was read may be only its head),
  // else of what was read.
  std::vector<uint8_t> whole;
  const bool all = FileReadAll(path, whole);
  return FileWriteAtomic(aside, all ? std::span<const uint8_t>(whole) : read) ? aside : std::string();
}

bool FileWriteLocalTimeSet(const std::string& path, const LocalTime& when) {
  const std::string h = HostOrEmpty(path);
  if (h.empty()) return false;
  std::tm tm{};
  tm.tm_year = when.year - 1900;
  tm.tm_mon = when.month - 1;
  tm.tm_mday = when.day;
  tm.tm_hour = when.hour;
  tm.tm_min = when.minute;
  tm.tm_sec = when.second;
  // Lets the C library decide whether summer time applied on that date, instead of assuming
  // either.
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  // mktime reports failure as -1, so the one real second with that value, just before the 1970
  // epoch, is refused as well.
  if (t == static_cast<time_t>(-1)) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the write time is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = t;
  // Keeps the nanoseconds inside the range utimensat accepts: 999 gives 999000000, and 1000 ms
  // would already be a full second.
  times[1].tv_nsec = static_cast<long>(std::clamp(when.ms, 0, 999)) * 1000000L;
  return utimensat(AT_FDCWD, h.c_str(), times, 0) == 0;
}

void FileTestFailRename(bool fail) { g_failRename.store(fail); }

void FileTestFailMove(bool fail) { g_failMove.store(fail); }

// Hands the note over once: a second call returns false until another failure is noted. Taking it
// before an operation makes sure that a note found afterwards belongs to that operation.
bool FileLastFailureTake(FileFailure& out) {
  if (!t_failed) return false;
  out = t_failure;
  t_failed = false;
  return true;
}

bool FileLastFailurePeek(FileFailure& out) {
  if (!t_failed) return false;
  out = t_failure;
  return true;
}

// Lets a caller record why a path was refused when it is a folder, pipe or the like. A regular,
// missing or unreadable path leaves the earlier note untouched.
void FileKindRefusalNote(const std::string& path, const char* what) {
  const std::string host = HostOrEmpty(path);
  const FileKind kind = HostKind(host, nullptr);
  if (kind != FileKind::Regular && kind != FileKind::Missing && kind != FileKind::Unreadable)
    KindNote(what, host, kind);
}

std::string FileFailureText(const FileFailure& f) { return f.what + " " + f.host + ": " + f.reason; }

// Creates and removes a real file instead of reading permission bits, so a read-only mount or a
// full disk shows up too. The reason goes to `reason`, not into the thread's failure note.
bool FolderWritable(const std::string& path, std::string& reason) {
  std::string host;
  if (!PathToHost(path, host)) {
    reason = "no such drive";
    return false;
  }
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  std::string tmpl = host + "/.write-test-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  close(fd);
  unlink(name.data());
  return true;
}

// Also restarts the count. With 1, FileWriteAtomic writes its temporary file and stops before the
// rename; with 0, its first change is already refused. Any negative value removes the limit.
void FileTestStopAfter(int32_t steps) {
  g_steps.store(0);
  g_stepsLeft.store(steps < 0 ? -1 : steps);
}

int32_t FileTestSteps() { return g_steps.load(); }

}  // namespace plat
