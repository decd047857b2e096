// The read-text log: per scenario file, which instructions the player has
// passed, kept across runs in the settings folder's LogFile ("COQZ.LOG"); and
// the skip switches with the two engine flags derived from them.
//
// File layout (little-endian): a 32-byte header (LogHeaderText, at most 31
// bytes, zero-padded), one record per used entry (stampLo, stampHi,
// bitCount, nameLen 1..255, the name and its NUL, (bitCount + 7) / 8 bytes of
// bits, lowest bit first), then 16 zero bytes.
//
// The scene thread selects entries and updates the skip state; the main
// thread changes the two skip options. ExMutex (100 ms waits) guards both.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "platform/window.h"

namespace exec {

struct ReadLogEntry {
  char name[256] = {};
  uint32_t stampLo = 0;
  uint32_t stampHi = 0;
  uint32_t bitCount = 0;
  bool used = false;          // the entry has a bit array
  std::vector<uint8_t> bits;  // (bitCount + 7) / 8 bytes
};

constexpr size_t kLogHeaderSize = 32;
constexpr size_t kLogTableStart = 50;
constexpr size_t kLogTableGrow = 10;
constexpr uint32_t kExMutexWait = 100;

// ---- the read-log group ----------------------------------------------------
// ExMutex, ExCurrentRead, the table, the selected entry, the skip switches and
// the refused file that the load could not set aside (main thread).
// Lifetime: made by ReadLogInit at the executor's start-up, released by
// ReadLogRelease at its shutdown; ReadLogStateReset puts them back to their
// start values (start-up, tests). Writers: see the top of this file.

// Made and destroyed by this module only (null = none).
extern plat::Mutex* const& ExMutex;

// The table and the selected entry (-1 = none), for the tools and tests.
std::span<const ReadLogEntry> ReadLogTable();
int32_t ReadLogSelected();

// The 32-byte header the log file begins with.
std::vector<uint8_t> ReadLogHeader();

// How a log image reads.
enum class LogParse { Ok, Foreign, Damaged };
// Parses a whole file image: Foreign when the header differs; Damaged when a
// name length, name or bit array does not fit the file, a name is not
// followed by its NUL or holds one, or the end record is missing or followed
// by more bytes. entries gets the records read so far.
LogParse ReadLogParse(std::span<const uint8_t> image, std::vector<ReadLogEntry>& entries);
// The file image of a table (entries without bits are left out); names are
// cut to 255 bytes. Empty when an entry's name is empty.
std::vector<uint8_t> ReadLogImage(std::span<const ReadLogEntry> entries);

// Frees the old table, makes ExMutex, a table of 50 entries, and loads the file.
int32_t ReadLogInit();
// Load and save of the settings folder's file (0 when no LogFile is set).
int32_t ReadLogLoad();
int32_t ReadLogSave();
// The same on a given host path. A missing or foreign file leaves the table
// empty (result 0), without a word. A file that cannot be read now (a failed
// open or read, no permission, anything but a regular file under the name,
// looked at before any open) leaves it empty and the file where it is, and
// ReadLogSaveTo does not write over it (0); with keep = 1 it is told
// (engine::UnreadableFileTell). One larger than plat::kFileReadAllMax leaves
// the table empty, a damaged one keeps the entries read before the damage
// (result 0); with keep = 1 either is set aside by a rename and named on
// stderr (engine::RefusedFileSetAside), and one that could not be set aside
// is not written over by ReadLogSaveTo (0) until it can be.
int32_t ReadLogLoadFrom(const std::string& path, int32_t keep);
int32_t ReadLogSaveTo(const std::string& path);
// Replaces the table (tools): the entries in order, then free ones up to 50.
void ReadLogTableSet(std::vector<ReadLogEntry> entries);
int32_t ReadLogRelease(int32_t save);
// Selects (or adds, growing the table) the entry of a scenario file, under
// ExMutex; without the mutex in its wait (a close writing the table out)
// nothing is selected and the table is left alone (0).
int32_t ReadLogSelect(const char* name, uint32_t stampLo, uint32_t stampHi, uint32_t bitCount);
int32_t ReadLogIsRead(int32_t entry, int32_t n);
int32_t ReadLogMark(int32_t entry, int32_t n);

// ---- skip state ------------------------------------------------------------

// The read flag of the current instruction (set by the VM callback; tests
// stage it).
extern int32_t ExCurrentRead;

void SkipStateUpdate(plat::Hwnd wnd);
int32_t SkipOnGet();
int32_t SkipUnreadStopGet();
int32_t SkipReadAutoGet();
int32_t SkipOnSet(plat::Hwnd wnd, int32_t on);
int32_t SkipUnreadStopSet(plat::Hwnd wnd, int32_t on);
int32_t SkipReadAutoSet(plat::Hwnd wnd, int32_t on);
int32_t SkipIsActive();
// Skip mode off and the last permission told forgotten (before every run).
void SkipRunReset();
// The read-log group's reset: everything off, no table, no mutex (the
// executor's start-up; tests). Safe only while no other thread runs.
void ReadLogStateReset();

}  // namespace exec
