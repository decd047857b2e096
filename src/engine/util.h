// The engine's small shared services: error boxes, the debug-log ring, the
// data-file search over folders and drives, the key-table readers, memory
// release, rectangle hit tests, random helpers, wrap-safe tick arithmetic,
// the cursor and pointer helpers and the full-width converter. Any thread may
// call them; the locks of the shared tables are taken inside.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cursor.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace engine {

// --- Error boxes -----------------------------------------------------------

// Number of this module's error boxes on screen now; non-zero means "a box is
// up" (the activation handlers then leave the sound output alone). A count, so
// two boxes on two threads do not clear it early.
extern std::atomic<int32_t> ErrorBoxUp;

using plat::WM_COMMAND;
constexpr uint32_t IDM_BGM_OFF = 1314;
constexpr uint32_t IDM_VOICE_OFF = 1329;

// The "%d-%d-%d" line that closes the engine's error boxes: the site of the
// failing call, the library code and its sub-code (-1 where none applies).
std::string ErrorTriple(int32_t site, int32_t code, int32_t subCode);

// Texts are Shift-JIS; a null text counts as empty. Caption: Title + " エラー".
// Retry: 1. Cancel: sets SysQuitFlag, posts WM_CLOSE to the window, 0.
int32_t ErrorBoxRetryQuit(plat::Hwnd wnd, const char* message, const char* fileName, const char* detail,
                          int32_t site, int32_t code, int32_t subCode);
// 1 for Retry, else 0.
int32_t ErrorBoxRetry(plat::Hwnd wnd, const char* message, const char* fileName, const char* detail, int32_t site,
                      int32_t code, int32_t subCode);
// Code 1 is a mixer device error (the mixer's text for code and sub-code);
// others are playback errors. 1 for Retry, else 0.
int32_t SoundErrorBox(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code,
                      int32_t subCode);
// OK box, then WM_COMMAND IDM_BGM_OFF / IDM_VOICE_OFF posted to the window.
void BGMErrorOff(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code,
                 int32_t subCode);
void VoiceErrorOff(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code,
                   int32_t subCode);

// --- Debug-log ring --------------------------------------------------------

struct DebugLogRingData {
  uint32_t flags;  // bit 0: lines were added since the debug dialog read the ring
  uint32_t next;   // the line the next call writes, 0..255
  char line[256][256];
};
static_assert(sizeof(DebugLogRingData) == 65544);

// Made at start-up in debug mode; null otherwise. DebugLogMutex: 1000 ms.
extern std::atomic<DebugLogRingData*> DebugLogRing;
extern std::atomic<plat::Mutex*> DebugLogMutex;

// Makes the zeroed ring and its mutex (start-up in debug mode); frees the
// ring at shut-down, when no logger writes it any more (the mutex is kept).
void DebugLogRingCreate();
void DebugLogRingFree();

// Appends one line (cut to 255 bytes) when SYSF_DEBUGLOG is set and the ring
// exists.
void DebugLogPut(const char* text);

// --- Files and drives ------------------------------------------------------

// 1 when the file or folder exists, else 0.
int32_t FileExist(const std::string& path);
// Where the system's multimedia settings keep the default CD drive: its
// ordinal among the CD drives in letter order (the registry's place, kept in
// the key-value store).
extern const char* const CDDefaultDriveKey;   // "System\CurrentControlSet\control\MediaResources\mci\cdaudio"
extern const char* const CDDefaultDriveName;  // "Default Drive"
// Drive index 0..25 (0 = A) of the default CD drive, or -1 (no drives, no
// such CD drive). Without the setting the first CD drive is the default.
int32_t CDDriveDefaultGet();
// 1 with the path of name in the DATA folder at the root of some drive (the
// default CD drive, the other CD drives, then every other drive, each in
// letter order), else 0.
int32_t DataFileSearchDrive(std::string& outPath, const std::string& name);
// 1 with the first existing of: command-line data folder, install data
// folder, program DATA folder, drives; else 0 with outPath empty.
int32_t DataFileSearch(std::string& outPath, const std::string& name);

// --- Key tables ------------------------------------------------------------

// Each waits up to 100 ms for KeyMutex and answers 0 on a time-out or for a
// code outside 0..255. A non-zero answer clears the key's three entries.
int32_t KeyTrigGet(int32_t vk);
int32_t KeyCountGet(int32_t vk);
int32_t KeyShiftCountGet(int32_t vk);
// Both counts, capped at 255.
int32_t KeyTotalCountGet(int32_t vk);
// Bit 0 of KeyAnyFlag; then clears every table.
int32_t KeyAnyGet();
// Zeroes the tables and KeyAnyFlag, even when the wait for the mutex timed out.
void KeyClear();

// --- Memory ----------------------------------------------------------------

// Unlocks a movable block to a lock count of 0 and frees it; a null or dead
// handle is left alone.
void SysGlobalFreeAll(plat::MemHandle h);

// --- Rectangle hits --------------------------------------------------------

struct Rect {
  int32_t left, top, right, bottom;
};

// Inside means left <= x < right and top <= y < bottom. The forward scans stop
// at an entry with any coordinate -1; the backward ones have no end marker.
// Index of the hit, or -1 (also for a null list or count <= 0).
int32_t RectListHit(const Rect* rects, int32_t count, int32_t x, int32_t y);
int32_t RectListHitEnable(const Rect* rects, int32_t count, int32_t x, int32_t y, const uint8_t* enable);
int32_t RectListHitLast(const Rect* rects, int32_t count, int32_t x, int32_t y);
int32_t RectListHitLastEnable(const Rect* rects, int32_t count, int32_t x, int32_t y, const uint8_t* enable);

// --- Random and time -------------------------------------------------------

// Draws (tick / 100) mod 100 numbers and throws them away.
void RandomStir();
// 0..n-1 (0 when n is 0).
int32_t RandomGet(int32_t n);

// Milliseconds since a tick, and t2 - t1, both modulo 2^32.
uint32_t TickPassed(uint32_t start);
uint32_t TickDiff(uint32_t t1, uint32_t t2);

// --- Cursor and pointer ----------------------------------------------------

constexpr uint32_t SYSMSG_CURSOR_SET = 0x6FF;

// Slot 0 the normal arrow, slots 1..4 the click-wait cursors of kinds 0..3,
// the rest for the scenario's own cursors.
constexpr size_t kSysCursorSlots = 7;
extern std::array<std::atomic<plat::Cursor>, kSysCursorSlots> SysCursorTable;
// The cursor the window procedure sets on SYSMSG_CURSOR_SET.
extern std::atomic<plat::Cursor> CurrentCursor;

// Stores the new current cursor, posts SYSMSG_CURSOR_SET, returns the old one.
plat::Cursor CursorSet(plat::Hwnd wnd, plat::Cursor cursor);
// Moves the pointer to a stage point when cursor position control is on:
// 0 when it is off, else 1 (also when minimised or outside the client area,
// where nothing moves).
int32_t MouseWarp(plat::Hwnd wnd, int32_t x, int32_t y);

// --- Text ------------------------------------------------------------------

// Copies a Shift-JIS text turning digits, letters and the space into their
// full-width forms. Writes at most dstSize bytes including the NUL and never
// half a character; a full conversion needs twice the source length plus one.
// Returns dst.
char* ZenkakuConvert(char* dst, size_t dstSize, const char* src);

// --- Wheel driver ----------------------------------------------------------

// Looks for the outside wheel driver of old systems. This system has none and
// no registered messages: the messages are 0, supported 0, scroll lines 3, and
// the result is no window.
plat::Hwnd WheelMsgInit(uint32_t* rollMsg, uint32_t* supportMsg, uint32_t* linesMsg, int32_t* supported,
                        int32_t* scrollLines);

}  // namespace engine
