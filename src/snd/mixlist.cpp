// The one mixer's record, the play list of its channels and the changes of a
// channel's flags under the mixer's lock: below both the core (mix.cpp),
// which mixes the list, and the channel bodies (mixchannel.cpp), which take
// a channel off it when its stream fails.
#include "snd/mixinternal.h"

namespace snd::mixint {

MixState& State() {
  static MixState s;
  return s;
}

void Notify(uint32_t msg, intptr_t wParam, MixChannel* channel) {
  if (State().notify.load() != 0) plat::PostMainMessage(msg, wParam, reinterpret_cast<intptr_t>(channel));
}

void ListUnlink(MixChannel* c) {
  MixState& s = State();
  if (!(c->flags & MIXCH_LISTED)) return;
  if (c->prev)
    c->prev->next = c->next;
  else
    s.head = c->next;
  if (c->next) c->next->prev = c->prev;
  c->next = c->prev = nullptr;
  c->flags &= ~MIXCH_LISTED;
  if (s.count) --s.count;
}

void ListLink(MixChannel* c) {
  MixState& s = State();
  c->prev = nullptr;
  c->next = s.head;
  if (s.head) s.head->prev = c;
  s.head = c;
  c->flags |= MIXCH_LISTED;
  ++s.count;
}

void FlagsChange(MixChannel* c, uint32_t set, uint32_t clear) {
  MixState& s = State();
  // After a time-out the change is made all the same, as before.
  plat::MutexGuard lock(s.open.load() ? s.mixMutex : nullptr, kPublicWaitMs);
  c->flags = (c->flags & ~clear) | set;
}

}  // namespace snd::mixint
