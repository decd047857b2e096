// The save point: the state a save writes and a load resumes.
//
// Before every command that waits for the player the game captures a save
// point into two memory buffers (a SaveSummary and a SaveBody) and the
// default window's text records; saving writes the last save point into a
// slot file (game/save/saveslot.h). Loading reads a slot back into the
// buffers, ends the running scenario and lets the load scenario restore the
// state (StateRestore), so the scenario resumes at the command that took the
// save point.
//
// Scene thread only. Lock order: SaveMutex before the VM lock.
#pragma once
#include <cstdint>

#include "game/save/saveslot.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace game {

// The save point, one group: the save-point buffers (zeroed at start, summary
// word 0 = SlotMagic) and the text records. Lifetime: wiped at the game's
// start-up, captured at each save point and restored at a load, the records
// made when the window is made; written by the scene thread. SavePointReset
// puts it back.
extern SaveSummary SavePointSummary;
extern SaveBody SavePointBody;

// The default window's text records at the save point.
struct TextRecordStore {
  plat::MemHandle block = 0;
  uint32_t count = 0, capacity = 0;
};
extern TextRecordStore TextRecords;

// ---- entries ------------------------------------------------------------------

// Zeroes the save-point buffers (summary word 0 = the configuration's
// SlotMagic) and frees the text records. The game's start-up and tests (after
// the configuration is in place); no other thread may run.
void SavePointReset();
// The text-record block: 2160 records. 1/0.
int32_t TextRecordsInit();
int32_t SaveStateCapture(plat::Hwnd wnd);
// For the command hook (void).
void SaveStateCaptureHook(plat::Hwnd wnd);
// 1 when the save-point buffers hold a state a load can resume (a save point
// was captured or a save loaded); before that a save writes nothing.
int32_t SavePointHeld();
int32_t SaveStateRestore(plat::Hwnd wnd);
// The loaded save's 8192 VM bytes (the save-point body's common area).
const uint8_t* SaveLoadedVars();

}  // namespace game
