/*
 * Owns the backlog ring and the voice region of the page being written, freeing each entry's text
 * blocks before its handles are overwritten.
 */
#include "game/core/backlogring.h"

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
  Backlog.flags &= BACKLOG_RECORDING;
  VoiceRegion = VoiceRegionState{};
}

void BacklogRingReset() {
  BacklogRingClear();
  Backlog.flags = 0;
}

}  // namespace game
