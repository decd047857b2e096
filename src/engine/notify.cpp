/*
 * Routes notifications and hide requests to the installed hooks, with fixed fallback answers.
 */
#include "engine/notify.h"

namespace engine {

uint32_t NotifySend(plat::Hwnd wnd, uint32_t id, uint32_t code, intptr_t info) {
  // Loaded once, so the pointer tested is the one called.
  NotifyProc hook = NotifyHook.load();
  return hook ? hook(wnd, id, code, info) : 0;
}

int32_t MessageHideWait(plat::Hwnd wnd, int32_t kind) {
  if (MessageHideWaitProc proc = MessageHideWaitHook.load()) return proc(wnd, kind);
  // The hook never sees kind; an answer of 2 becomes 0.
  if (NotifyProc hook = NotifyHook.load()) return hook(wnd, 0, NOTIFY_HIDE_WAIT, 0) == 1 ? 1 : 0;
  return 1;
}

}  // namespace engine
