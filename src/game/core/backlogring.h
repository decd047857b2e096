// The backlog ring: the last 45 pages of the default message window with
// their speaker names and the voice that was spoken with each. Recording
// fills it, the backlog viewer shows it, slot saves store it.
#pragma once

#include <array>
#include <cstdint>

#include "engine/rect.h"
#include "platform/memory.h"

namespace game {

constexpr int32_t kBacklogEntries = 45;
constexpr int32_t kVoiceRegionMax = 1;         // voice regions a page keeps
constexpr uint32_t kVoiceRegionNameSize = 64;  // (the command state has its own 512-byte kVoiceNameSize)

// One voice region: the area of the page its text covered and the voice.
struct VoiceRegionRec {
  engine::Rect rect{};
  std::array<char, kVoiceRegionNameSize> name{};
};
constexpr uint32_t kVoiceRegionRecSize = 80;  // stored form

// BacklogEntry flags.
constexpr uint32_t BLE_SAVED = 1u << 0;  // recorded at the last save point

struct BacklogEntry {
  uint32_t flags = 0;
  int32_t regionCount = 0;  // 0..kVoiceRegionMax
  VoiceRegionRec region{};
  int32_t charCount = 0;
  plat::MemHandle chars = 0;  // charCount 12-byte MessageCharRec of the default window
  int32_t nameCount = 0;
  plat::MemHandle nameChars = 0;  // nameCount MessageCharRec of the name window, or 0
};
constexpr uint32_t kBacklogEntrySize = 104;  // stored form

// BacklogRing flags.
constexpr uint32_t BACKLOG_HAS_ENTRIES = 1u << 0;
constexpr uint32_t BACKLOG_RECORDING = 1u << 1;

struct BacklogRing {
  std::array<BacklogEntry, kBacklogEntries> entries{};
  int32_t next = 0;  // the entry written next, 0..44
  uint32_t flags = 0;
};

// The page being written: its voice region (count 0..1) and the voice that
// plays with the current text (empty = none).
struct VoiceRegionState {
  int32_t count = 0;
  VoiceRegionRec region{};
  std::array<char, kVoiceRegionNameSize> currentVoice{};
};

// The backlog, one group: the ring and the page's voice region. Lifetime:
// emptied at the game's start-up (recording off) and before every run and
// every load (recording kept); written by the scene thread (recording, the
// save point's restore, the viewer). BacklogRingReset puts it back.
extern BacklogRing Backlog;
extern VoiceRegionState VoiceRegion;

// Frees every entry's blocks and empties the ring and the region; the
// recording bit is kept (it belongs to the scenario's BacklogEnable). Before
// a run, at a load and for the BacklogClear command (scene thread).
void BacklogRingClear();
// BacklogRingClear with recording off: the start values. The game's start-up
// and tests; no other thread may run.
void BacklogRingReset();
// An entry counts as used while it holds a text block.
inline bool BacklogEntryUsed(const BacklogEntry& e) { return e.chars != 0; }

}  // namespace game
