// Files, folders and the drive table.
//
// The engine names files with Windows-style paths: Shift-JIS bytes, '\' (or
// '/') separators, an optional drive letter ("C:\DATA\X.MEP"). A drive table
// maps letters to host folders. PathToHost turns such a path into a host path:
// every component is matched against the host folder's entries without regard
// to ASCII case (the first match in name order wins), and converted to UTF-8.
// A path that begins with '/' is already a host path (UTF-8) and is used as it
// stands; so is a path without a drive letter, taken relative to the current
// folder. Any thread may call these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace plat {

enum class DriveKind { None, Fixed, Cdrom };

// Maps drive `letter` (A-Z, either case) to host folder `hostFolder`.
// An empty folder removes the drive.
void DriveSet(char letter, const std::string& hostFolder, DriveKind kind = DriveKind::Fixed);
DriveKind DriveKindGet(char letter);
std::string DriveHostGet(char letter);
// Letters of the mapped drives, in order.
std::string DriveLetters();
// Maps the mounted removable media (the folders in /media/$USER, then in
// /run/media/$USER) to CD drives, from D: on, at most up to P:. Nothing
// without $USER.
void RemovableMediaMap();

// The host path for `path`. Components that exist are matched without regard
// to ASCII case; a missing one is kept as written (so a file can be created).
// False when the drive is not mapped or the name cannot be converted.
bool PathToHost(const std::string& path, std::string& host);

// The program's own folder on the host (where the executable lies).
std::string ProgramFolderHost();
// The settings folder: $CORALQZ_HOME, else $XDG_DATA_HOME/coralqz, else
// ~/.local/share/coralqz. Created on first use.
std::string SettingsFolderHost();
// The temporary folder ($TMPDIR or /tmp), ending without '/'.
std::string TempFolderHost();

// What stands under a name. Anything but a regular file under a name the
// program keeps (a pipe, a folder, a device, a socket) is refused before any
// open that could block on it, and left where it is.
enum class FileKind { Missing, Regular, Folder, Pipe, Device, Socket, Other, Unreadable };
// What `path` is (links followed). Unreadable when the name cannot be looked
// at (EACCES on a folder, EIO), with the system's error in `err`.
FileKind FileKindGet(const std::string& path, int* err = nullptr);
// "a folder", "a pipe", ... (English, for stderr and for words of a caller).
const char* FileKindText(FileKind kind);

// fopen of an engine path (binary modes as in C: "rb", "wb", "r+b", ...).
// Only a regular file is opened, for reading or writing: anything else under
// the name fails without an open that could block (a failure record with its
// kind), as does a missing file for reading.
FILE* FileOpen(const std::string& path, const char* mode);
// 64-bit seek and tell on a stream.
bool FileSeek(FILE* f, int64_t offset, int origin);
int64_t FileTell(FILE* f);
// Reads `n` bytes at the stream's position of `f`, opened by FileOpen from
// `path`. False when fewer came: a read error sets the failure record (so
// a caller tells a disk that fails from a file cut short, which sets none).
bool FileReadBytes(FILE* f, const std::string& path, void* buf, size_t n);

bool FileExists(const std::string& path);  // a file or a folder
bool FolderExists(const std::string& path);
// Size in bytes, -1 when missing.
int64_t FileSizeGet(const std::string& path);
// Last-write time as a FILETIME value (100 ns units since 1601-01-01 UTC).
bool FileWriteTimeGet(const std::string& path, uint64_t& filetime);
// The same as local time, as LocalTimeGet gives the present.
bool FileWriteLocalTimeGet(const std::string& path, LocalTime& out);
bool FileDelete(const std::string& path);
bool FileRename(const std::string& from, const std::string& to);
// Cuts a file to `size` bytes and flushes it to disk.
bool FileTruncate(const std::string& path, uint64_t size);
// Flushes the folder that holds `path` to disk, so that a rename or a delete
// in it survives a power cut. False when the folder cannot be flushed.
bool FolderSync(const std::string& path);
bool FolderCreate(const std::string& path);
// Names (as Shift-JIS, in byte order) of the entries of a folder, files and
// folders alike, that match a pattern with '*' and '?' (matched without regard
// to ASCII case).
std::vector<std::string> FolderList(const std::string& folder, const std::string& pattern = "*");

// Reads a whole file. A file longer than maxBytes is refused (false, out
// empty, a "reading" failure record) before anything of it is read, so a
// huge file costs no memory. The default is the limit for callers without
// one of their own, whose files are far below it (a bigger one is damage);
// tools that read bigger files pass theirs.
constexpr size_t kFileReadAllMax = size_t{256} << 20;
bool FileReadAll(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes = kFileReadAllMax);
// Reads the first `limit` bytes of a file, or all of a shorter one; what
// lies behind them is never read. False when the file cannot be opened or
// read, with the failure record of FileReadAll (out then holds what was read).
bool FileReadHead(const std::string& path, size_t limit, std::vector<uint8_t>& out);
// Writes a file atomically: a temporary file in the same folder, flushed to
// disk, then renamed over the old one, and the folder flushed after the
// rename. On any failure the old file is intact and the temporary file is
// gone. Temporary files of this name that a crash left ("NAME.tmpXXXXXX")
// are removed first. One write at a time in a process. Anything but a
// regular file under the name is refused and left there.
bool FileWriteAtomic(const std::string& path, std::span<const uint8_t> data);
// Removes the temporary files of FileWriteAtomic of `path` that a crash left.
void FileTempsRemove(const std::string& path);

// A file that was read whole and refused (damaged, or too large to be what
// its name says) may still hold what the player kept: it is moved out of the
// way before anything replaces it, to path + ".bad", or ".bad2" ... ".bad99",
// the first name not taken, so a file kept earlier is never replaced. A file
// that merely cannot be read now is not refused and stays where it is.
// The name a refused file is kept under; empty when every name is taken.
std::string FileAsideName(const std::string& path);
// Moves a refused file aside (FileAsideName) by a rename. When the rename
// fails and the caller gives `read`, what it read of the file, a copy is
// written under that name instead: of the whole file when it can be read
// again, else of `read`; without `read` a rename only (a copy of a failing
// or huge file would fail, or cost its size). The name it was kept as;
// empty when it could not be kept (the failure record says why).
std::string FileSetAside(const std::string& path, std::span<const uint8_t> read = {});
// Sets a file's last-write time to a local time (to the millisecond), so
// that a file can carry the time of the record that belongs to it.
bool FileWriteLocalTimeSet(const std::string& path, const LocalTime& when);

// Test hook that stands for a disk that fails: the open (FileCall::Open) or
// the first read (FileCall::Read) of every host file whose last component is
// `name` fails with the system error `err`, as the system would fail it,
// until FileTestFailClear. With `from` above 0 a read fails only when it
// reaches byte `from` of the file (a bad sector part-way through), so what
// lies before it reads well. Several may be set at once; any thread may call.
enum class FileCall { Open, Read };
void FileTestFail(const std::string& name, FileCall call, int err, uint64_t from = 0);
void FileTestFailClear();
// Test hook: makes the rename step of FileWriteAtomic fail.
void FileTestFailRename(bool fail);
// Test hook: makes FileRename fail, as a move to another file system would.
void FileTestFailMove(bool fail);
// Test hook that stands for a process killed between two changes on disk.
// After `steps` more changes (a temporary file written, a rename, a delete,
// a truncation) every later change fails without touching the disk, until
// the hook is set again; -1 turns it off. FileTestSteps counts the changes
// made since the hook was last set.
void FileTestStopAfter(int32_t steps);
int32_t FileTestSteps();

// Converts between FILETIME and Unix time in nanoseconds.
uint64_t FileTimeFromUnixNs(int64_t ns);

// The last failure of this thread's file calls that a user should hear of:
// what was being done ("writing", "renaming", ...), the host path and the
// system's reason (strerror, UTF-8). Failed writes, renames, deletions of an
// existing file, folder creations, and opens or reads that fail for another
// reason than a missing file set it; a later failure replaces it; a success
// leaves it. Taking it clears it (the box echo of platform/msgbox.h appends
// it to the line of the next box this thread shows).
struct FileFailure {
  std::string what;
  std::string host;
  std::string reason;
  int err = 0;  // the system's error number, for words of the caller's own
  // What stood under the name when it was refused for not being a regular
  // file (err is then EISDIR for a folder, else 0); Regular otherwise.
  FileKind kind = FileKind::Regular;
};
bool FileLastFailureTake(FileFailure& out);
// The same without taking it: the box echo still appends it.
bool FileLastFailurePeek(FileFailure& out);
// Records, as the thread's last failure, that what stands under `path` was
// refused for not being a regular file (as an open of it for `what` would),
// for a caller that refuses it from FileKindGet without an open.
void FileKindRefusalNote(const std::string& path, const char* what);
// "what HOST: reason", the form the program prints.
std::string FileFailureText(const FileFailure& f);
// Whether files can be made in a folder now (a file is made there and
// removed); false with the system's reason, or with "no such drive" for a
// drive that is not mapped.
bool FolderWritable(const std::string& path, std::string& reason);

}  // namespace plat
