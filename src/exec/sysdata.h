// The system save area and its file SaveFile ("COQZ.SAV" in the settings
// folder): seen flags (area A), system flags (area B), system variables, a
// free byte area and the save-index slots, one movable block for the whole
// program run, written through to the file after every change.
//
// File layout (little-endian): a 28-byte header (SysDataHeaderMake), the
// wrapping sum of the area's 32-bit words, then the area. Each slot: magic
// (u16), year (u16), month, day, weekday, hour, minute, second (u8 each),
// milliseconds (u16), the payload's sum (u32), then the payload.
//
// Used on the scene thread; the callers never run two of these at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace exec {

struct SysDataLayout {
  uint32_t flagBitsA = 0, flagBitsB = 0, sysVarCount = 0, byteAreaSize = 0, slotCount = 0, slotPayload = 0;
  uint32_t sizeA = 0, sizeB = 0, sizeV = 0, sizeX = 0, sizeS = 0;
  uint32_t offB = 0, offV = 0, offX = 0, offS = 0;
  uint32_t size = 0;  // the whole area
  uint32_t SlotSize() const { return 16 + slotPayload; }
};

constexpr size_t kSaveHeaderSize = 28;
constexpr size_t kSaveFileHead = 32;
constexpr uint32_t kSysDataMax = 0x10000000;  // 256 MB: a larger layout is refused

// The layout of the arguments; false when the area would exceed kSysDataMax.
bool SysDataLayoutMake(uint32_t flagBitsA, uint32_t flagBitsB, uint32_t sysVarCount, uint32_t byteAreaSize,
                       uint32_t slotCount, uint32_t slotPayload, SysDataLayout& out);

// The save-area group: the area's block (0 = none) and its layout. Lifetime:
// made by ExInit (which reads the file into it), kept to the end of the
// program; SysDataReset frees the block and puts both back to their start
// values (the executor's start-up, tests; while no other thread runs).
// Written on the scene thread.
extern plat::MemHandle SysData;
extern SysDataLayout SysDataSizes;
// What the program's read (SysDataRead) found: whether the file was refused
// (read and found damaged) or missing, why (UTF-8), where it was kept
// (empty: it could not be kept), the copy the area came from
// (SysDataCopyPath; empty: none was sound, so the flags and variables start
// from zero), the slots whose entries came from that copy, and the slots
// whose entries were taken over from the refused file or a refused copy.
// A file that is there but cannot be read now (a failed open or read, or
// anything but a regular file under its name) is held: it keeps its name
// and its bytes, and nothing is written over it in this run (held for the
// file, copyHeld for the copy), with the system's error (0 for a
// non-regular file) and what stood under the name. copyBehind: a write of
// the copy failed, so it is behind the file (behindWhy, UTF-8), and
// behindTold once the player was told. Same group and writer.
struct SysDataRescueInfo {
  bool refused = false, missing = false;
  std::string why, kept, copy;
  std::vector<int32_t> fromCopy, taken;
  bool held = false, copyHeld = false;
  int heldErr = 0, copyHeldErr = 0;
  plat::FileKind heldKind = plat::FileKind::Regular, copyHeldKind = plat::FileKind::Regular;
  bool copyBehind = false, behindTold = false;
  std::string behindWhy;
};
extern SysDataRescueInfo SysDataRescue;
void SysDataReset();

// The header: SaveHeaderText, SaveVersionMajor, ".", SaveVersionMinor,
// zero-padded to size bytes; a text of size bytes or more is cut to size - 2
// bytes followed by 0x1A and 0.
void SysDataHeaderMake(size_t size, uint8_t* out);
// Wrapping sum of the little-endian 32-bit words of size / 4 words.
uint32_t SysDataSum(const uint8_t* p, size_t size);

// The file image of an area of the layout.
std::vector<uint8_t> SysDataImage(const SysDataLayout& layout, const uint8_t* area);
// Why a file image is refused (None: it is taken).
enum class SysDataRefusal { None, Short, Sum, Header };
SysDataRefusal SysDataCheck(std::span<const uint8_t> image, const SysDataLayout& layout, bool shiftHeld);
// The reason in words (UTF-8), for a line on stderr.
std::string SysDataRefusalText(SysDataRefusal why, size_t imageSize, const SysDataLayout& layout);
// Checks a file image and copies its area (layout.size bytes): 0 when it is
// shorter than the head and the area, its sum is wrong (unless shiftHeld) or
// its header differs. A longer image is taken. The area is left as it was on
// failure.
int32_t SysDataParse(std::span<const uint8_t> image, const SysDataLayout& layout, uint8_t* area, bool shiftHeld);

// The second copy of a system save file: path + ".bak", the same bytes as
// the last file written whole. Every write of the file writes it next (in
// the same kill-safe way), so that one of the two is always whole; the read
// takes it when the file is refused or missing.
std::string SysDataCopyPath(const std::string& path);

// Writes and reads the settings folder's file with the area of SysDataSizes
// (area holds SysDataSizes.size bytes). Without a SaveFile: 1, nothing done.
int32_t SysDataWrite(plat::Hwnd wnd, const uint8_t* area);
int32_t SysDataRead(plat::Hwnd wnd, uint8_t* area);
// As SysDataWrite without the box: the caller tells a failure, with the file
// layer's failure record (platform/file.h).
int32_t SysDataStore(const uint8_t* area);
// The same on a given host path and layout. Read: shiftHeld accepts a wrong
// sum; on failure the area is zeroed and 0 returned, without a box (a file
// that cannot be read leaves the platform's file failure record).
int32_t SysDataWriteFile(plat::Hwnd wnd, const std::string& path, const SysDataLayout& layout, const uint8_t* area);
int32_t SysDataReadFile(const std::string& path, const SysDataLayout& layout, uint8_t* area, bool shiftHeld);
// The program's read: as SysDataReadFile, but a file that is there and is
// refused is first moved aside (plat::FileSetAside), and stderr says which
// file was refused, why, and where it was kept. The write-through that
// follows then cannot destroy the only copy of the save index. A refused,
// missing or held file is replaced by its copy (SysDataCopyPath) when that
// is sound; then the slot entries of the refused file (and of a refused
// copy) whose own sum still holds are taken over into the area
// (SlotsTakeOver). A sound file whose copy differs writes the copy, unless
// the copy is held. SysDataRescue tells what happened, so that the game can
// list the slot files whose entries were lost, and refuse saves while the
// file is held.
int32_t SysDataReadKeeping(const std::string& path, const SysDataLayout& layout, uint8_t* area, bool shiftHeld);
// Copies into area the slot entries of a file image that are valid (magic,
// year) and whose payload sum holds, whatever the rest of the image is; an
// entry the image does not hold whole is left. The slots taken, in order.
std::vector<int32_t> SlotsTakeOver(std::span<const uint8_t> image, const SysDataLayout& layout, uint8_t* area);
// The valid slot entries of an area, in order.
std::vector<int32_t> SlotsValid(const SysDataLayout& layout, const uint8_t* area);
// Why the held system save file, or its held copy, cannot be read now, in
// the player's words (Shift-JIS); empty when it is not held.
std::string SysDataHeldText(bool copy);
// Tells the player once in a box that the copy could not be written and is
// behind the file (SysDataRescue.copyBehind); nothing when it is not, or
// when told before.
void SysDataCopyBehindTell(plat::Hwnd wnd);

// Slots.
int32_t SaveSlotClear(plat::Hwnd wnd, int32_t slot);
int32_t SaveSlotWrite(plat::Hwnd wnd, int32_t slot, const void* data, uint32_t size);
// As SaveSlotWrite, but a failed write of the file shows no box: the caller
// tells it, with the file layer's failure record (platform/file.h).
int32_t SaveSlotStore(plat::Hwnd wnd, int32_t slot, const void* data, uint32_t size);
// Fills a slot's entry in the area with data and the date `when`, without
// writing the file (a rebuilt listing is written once, with SysDataWrite).
int32_t SaveSlotEntryPut(plat::Hwnd wnd, int32_t slot, const void* data, uint32_t size, const plat::LocalTime& when);
int32_t SaveSlotRead(plat::Hwnd wnd, int32_t slot, void* out, uint32_t size);
int32_t SaveSlotInfoGet(plat::Hwnd wnd, int32_t slot, int32_t* year, int32_t* month, int32_t* day, int32_t* weekday,
                        int32_t* hour, int32_t* minute, int32_t* second, int32_t* ms, int32_t offset, int32_t length,
                        void* dst);

// Flags, variables and bytes.
void SeenFlagSet(plat::Hwnd wnd, int32_t n);
int32_t SeenFlagChange(plat::Hwnd wnd, int32_t n, int32_t on);
int32_t SeenFlagGet(plat::Hwnd wnd, int32_t n);
int32_t SysFlagChange(plat::Hwnd wnd, int32_t n, int32_t on);
int32_t SysFlagGet(plat::Hwnd wnd, int32_t n);
int32_t SysFlagBitsSet(plat::Hwnd wnd, int32_t first, int32_t count, const uint8_t* bits);
int32_t SysFlagAreaGet(plat::Hwnd wnd, void* out, uint32_t size);
int32_t SysVarSet(plat::Hwnd wnd, int32_t n, int32_t value);
int32_t SysVarGet(plat::Hwnd wnd, int32_t n);
int32_t SysBytesWrite(plat::Hwnd wnd, int32_t offset, int32_t* size, const void* data);
int32_t SysBytesRead(plat::Hwnd wnd, int32_t offset, int32_t* size, void* out);

}  // namespace exec
