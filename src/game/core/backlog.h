// Backlog recording: every page the default message window shows goes into
// the backlog ring (game/core/backlogring.h) when it is cleared, with its speaker
// name's records and the voice spoken with it together with the area of the
// page that voice's text covered. Driven by the notification procedure on
// the scene thread.
#pragma once
#include <cstdint>

#include "engine/notify.h"
#include "engine/rect.h"
#include "game/core/backlogring.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace game {

// Index 0 stores the region and gives 1; any other index gives -1 (in debug
// mode a second region shows the "buffer full" box).
int32_t VoiceRegionAdd(plat::Hwnd wnd, int32_t index, const engine::Rect* rect, const char* name);
// Copies charCount records of chars (and nameCount of nameChars) into new
// blocks the entry owns; 1 stored, 0 not (the entry is then as it was).
// regionCount is held to 0..kVoiceRegionMax.
int32_t BacklogEntryStore(plat::Hwnd wnd, BacklogEntry* entry, int32_t regionCount, const VoiceRegionRec* regions,
                          int32_t charCount, plat::MemHandle chars, int32_t nameCount, plat::MemHandle nameChars);

// The recording entries of the notification procedure; the voice entries
// give 1 when id is ExDefaultWindow and recording is on, else 0.
uint32_t VoiceRegionBegin(plat::Hwnd wnd, uint32_t id, const engine::MessageVoiceInfo* info);
uint32_t VoiceRegionEnd(plat::Hwnd wnd, uint32_t id, const engine::MessageVoiceInfo* info);
void BacklogPageClear(plat::Hwnd wnd, uint32_t id);

// Sets the recording bit (-1 only asks); the old bit.
int32_t BacklogRecordingSet(int32_t on);

}  // namespace game
