/*
 * Holds the backlog ring and the voice region state, empties both together, and switches recording
 * on or off.
 */
#include "game/backlogring.h"

#include "base/globalmem.h"

namespace game {

BacklogRing Backlog;
VoiceRegionState VoiceRegion;

void BacklogRingClear() {
  for (BacklogEntry& e : Backlog.entries) {
    base::GlobalFreeAll(e.chars);
    base::GlobalFreeAll(e.nameChars);
    e = BacklogEntry{};
  }
  Backlog.next = 0;
  // The recording switch survives a clear; the other flag bits go with the entries.
  Backlog.flags &= BACKLOG_RECORDING;
  VoiceRegion = VoiceRegionState{};
}

// A value other than 0 or 1 changes nothing and just reports the old state.
int32_t BacklogRecordingSet(int32_t on) {
  const int32_t old = (Backlog.flags & BACKLOG_RECORDING) ? 1 : 0;
  if (on == 1)
    Backlog.flags |= BACKLOG_RECORDING;
  else if (on == 0)
    Backlog.flags &= ~BACKLOG_RECORDING;
  return old;
}

}  // namespace game
