#include "engine/notify.h"

namespace engine {

std::atomic<NotifyProc> NotifyHook{nullptr};
std::atomic<MessageHideWaitProc> MessageHideWaitHook{nullptr};

int32_t MessageHideWait(plat::Hwnd wnd, int32_t kind) {
  if (MessageHideWaitProc proc = MessageHideWaitHook.load()) return proc(wnd, kind);
  if (NotifyProc hook = NotifyHook.load()) return hook(wnd, 0, NOTIFY_HIDE_WAIT, 0) == 1 ? 1 : 0;
  return 1;
}

}  // namespace engine
