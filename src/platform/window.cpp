#include "platform/window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/backend.h"
#include "platform/cursor.h"
#include "platform/signal.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace plat {
namespace {

// A request for the main thread (a send or a box). The caller may give up
// only while it is still pending: once the main thread has claimed it, the
// function (which refers to the caller's stack) runs to its end first.
struct Request {
  enum class State { Pending, Running, Done, Abandoned };
  std::function<void()> fn;
  State state = State::Pending;
  std::condition_variable cv;
};

// A posted message, with the modifier keys of its input event (-1: none).
struct Post {
  ThreadMsg m;
  int32_t modifiers = -1;
};

std::mutex g_lock;
std::deque<std::shared_ptr<Request>> g_requests;
std::deque<Post> g_posts;
// The modifiers of the input message being handled (only the main thread
// handles posts).
thread_local int32_t t_inputModifiers = -1;
std::thread::id g_mainId;
bool g_mainSet = false;
std::atomic<bool> g_quitting{false};
bool g_loopQuit = false;
int g_loopCode = 0;
std::atomic<Hwnd> g_mainWnd{0};
std::atomic<WindowProc> g_gameProc{nullptr};
std::atomic<WindowProc> g_engineProc{nullptr};
std::atomic<WindowProc> g_defaultProc{nullptr};

bool ServeOneRequest() {
  std::shared_ptr<Request> r;
  {
    std::lock_guard lk(g_lock);
    while (!g_requests.empty() && !r) {
      r = g_requests.front();
      g_requests.pop_front();
      if (r->state != Request::State::Pending) r.reset();
    }
    if (!r) return false;
    r->state = Request::State::Running;
  }
  r->fn();
  {
    std::lock_guard lk(g_lock);
    r->state = Request::State::Done;
  }
  r->cv.notify_all();
  return true;
}

bool ServeOnePost() {
  Post p;
  {
    std::lock_guard lk(g_lock);
    if (g_posts.empty()) return false;
    p = g_posts.front();
    g_posts.pop_front();
  }
  const ThreadMsg& m = p.m;
  if (m.msg == WM_QUIT) {
    MainLoopQuit(static_cast<int>(m.wParam));
    return true;
  }
  // A box opened while handling it serves other posts: each has its own.
  const int32_t outer = t_inputModifiers;
  t_inputModifiers = p.modifiers;
  WindowProcDispatch(MainWindowGet(), m.msg, m.wParam, m.lParam);
  t_inputModifiers = outer;
  return true;
}

bool Enqueue(const Post& p) {
  {
    std::lock_guard lk(g_lock);
    if (g_loopQuit) return false;
    g_posts.push_back(p);
  }
  BackendGet().window.loopWake();
  return true;
}

int ServeRequests() {
  int n = 0;
  while (ServeOneRequest()) ++n;
  return n;
}

}  // namespace

void MainThreadSet() {
  std::lock_guard lk(g_lock);
  g_mainId = std::this_thread::get_id();
  g_mainSet = true;
}

bool IsMainThread() {
  std::lock_guard lk(g_lock);
  return g_mainSet && g_mainId == std::this_thread::get_id();
}

Hwnd MainWindowGet() { return g_mainWnd.load(); }
void MainWindowSet(Hwnd wnd) { g_mainWnd.store(wnd); }

void WindowProcSet(WindowProc gameProc, WindowProc engineProc) {
  g_gameProc.store(gameProc);
  g_engineProc.store(engineProc);
}

intptr_t WindowProcDispatch(Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (WindowProc g = g_gameProc.load()) return g(wnd, msg, wParam, lParam);
  return WindowProcEngineCall(wnd, msg, wParam, lParam);
}

intptr_t WindowProcEngineCall(Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (WindowProc e = g_engineProc.load()) return e(wnd, msg, wParam, lParam);
  return WindowProcDefault(wnd, msg, wParam, lParam);
}

intptr_t WindowProcDefault(Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (WindowProc owner = g_defaultProc.load()) return owner(wnd, msg, wParam, lParam);
  if (msg == WM_CLOSE) WindowProcDispatch(wnd, WM_DESTROY, 0, 0);
  return 0;
}

void WindowDefaultProcSet(WindowProc fn) { g_defaultProc.store(fn); }

bool PostMainMessage(uint32_t msg, intptr_t wParam, intptr_t lParam) { return Enqueue({{msg, wParam, lParam}}); }

bool PostInputMessage(uint32_t msg, intptr_t wParam, intptr_t lParam, uint32_t modifiers) {
  return Enqueue({{msg, wParam, lParam}, static_cast<int32_t>(modifiers & 7)});
}

bool KeyStateDown(int vk) {
  const uint32_t bit = vk == 0x10 ? KEYMOD_SHIFT : vk == 0x11 ? KEYMOD_CONTROL : vk == 0x12 ? KEYMOD_ALT : 0;
  if (bit && t_inputModifiers >= 0) return (static_cast<uint32_t>(t_inputModifiers) & bit) != 0;
  return KeyAsyncDown(vk);
}

bool MainRun(const std::function<void()>& fn, bool failWhenQuitting) {
  auto r = std::make_shared<Request>();
  {
    std::unique_lock lk(g_lock);
    if (!g_mainSet || g_mainId == std::this_thread::get_id()) {
      lk.unlock();
      fn();
      return true;
    }
    if (failWhenQuitting && g_quitting.load()) return false;
    r->fn = fn;
    g_requests.push_back(r);
  }
  BackendGet().window.loopWake();
  std::unique_lock lk(g_lock);
  for (;;) {
    if (r->state == Request::State::Done) return true;
    if (r->state == Request::State::Abandoned) return false;
    if (r->state == Request::State::Pending && ((failWhenQuitting && g_quitting.load()) || !g_mainSet)) {
      if (!g_mainSet) {
        // The main loop is gone: nobody will serve the request.
        r->state = Request::State::Running;
        lk.unlock();
        r->fn();
        return true;
      }
      r->state = Request::State::Abandoned;
      return false;
    }
    r->cv.wait_for(lk, std::chrono::milliseconds(50));
  }
}

bool SendMainMessage(uint32_t msg, intptr_t wParam, intptr_t lParam, intptr_t* result) {
  intptr_t res = 0;
  bool ok = MainRun([&] { res = WindowProcDispatch(MainWindowGet(), msg, wParam, lParam); }, true);
  if (result) *result = ok ? res : 0;
  return ok;
}

int MainPump() {
  int n = 0;
  for (;;) {
    // A stop signal becomes the program's quit here, on the main thread. On
    // every pass: a nested loop in what a pass served may have emptied the
    // wake pipe, and the loop's wait after this has no bound.
    int served = SignalQuitServe() ? 1 : 0;
    served += ServeRequests();
    if (ServeOnePost()) ++served;
    if (served == 0) break;
    n += served;
  }
  return n;
}

int MainLoopRun() {
  {
    std::lock_guard lk(g_lock);
    g_loopQuit = false;
  }
  for (;;) {
    MainPump();
    {
      std::lock_guard lk(g_lock);
      if (g_loopQuit) break;
    }
    // Every piece of work wakes the wait: a post, a send or a box request
    // (loopWake), a stop signal (its wake pipe), the back end's own events.
    // Only without a wake pipe does a signal need a bounded look.
    BackendGet().window.loopWait(SignalQuitWakeFd() >= 0 ? WAIT_INFINITE : 50);
  }
  std::lock_guard lk(g_lock);
  // Requests that come after the loop run on their callers' threads.
  g_mainSet = false;
  for (auto& r : g_requests) r->cv.notify_all();
  return g_loopCode;
}

void MainLoopQuit(int code) {
  {
    std::lock_guard lk(g_lock);
    g_loopQuit = true;
    g_loopCode = code;
  }
  BackendGet().window.loopWake();
}

bool MainWaitServing(uint32_t ms, const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool main = IsMainThread();
  for (;;) {
    if (main) ServeRequests();
    if (done()) return true;
    auto now = std::chrono::steady_clock::now();
    if (ms != WAIT_INFINITE && now >= end) return false;
    if (main)
      BackendGet().window.loopWait(2);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

uint32_t MutexWaitServing(Mutex* m, uint32_t ms) {
  if (!m) return WAIT_TIMEOUT;
  if (!IsMainThread()) return MutexWait(m, ms);
  auto take = [m] { return MutexWait(m, 0) == WAIT_OBJECT_0; };
  if (take()) return WAIT_OBJECT_0;
  return MainWaitServing(ms, take) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

uint32_t MainWaitThread(Thread* t, uint32_t ms) {
  return MainWaitServing(ms, [t] { return ThreadFinished(t); }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

uint32_t MainWaitThreadOwnTime(Thread* t, uint32_t ms) {
  using Clock = std::chrono::steady_clock;
  const bool main = IsMainThread();
  // The deadline moves on by the time each request took to serve.
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (main) {
      const auto before = Clock::now();
      if (ServeRequests() > 0) end += Clock::now() - before;
    }
    if (ThreadFinished(t)) return WAIT_OBJECT_0;
    if (ms != WAIT_INFINITE && Clock::now() >= end) return WAIT_TIMEOUT;
    if (main)
      BackendGet().window.loopWait(2);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void MainQuittingSet(bool quitting) {
  g_quitting.store(quitting);
  std::lock_guard lk(g_lock);
  for (auto& r : g_requests) r->cv.notify_all();
}

bool MainQuitting() { return g_quitting.load(); }

void MainReset() {
  std::lock_guard lk(g_lock);
  for (auto& r : g_requests) {
    if (r->state == Request::State::Pending) r->state = Request::State::Abandoned;
    r->cv.notify_all();
  }
  g_requests.clear();
  g_posts.clear();
  g_mainSet = false;
  g_quitting.store(false);
  g_loopQuit = false;
  g_loopCode = 0;
  g_mainWnd.store(0);
  g_gameProc.store(nullptr);
  g_engineProc.store(nullptr);
}

}  // namespace plat
