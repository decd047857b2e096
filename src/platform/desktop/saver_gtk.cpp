// The screen-saver switch on the desktop: the session's screen saver is held
// off by an idle inhibit (org.freedesktop.ScreenSaver Inhibit / UnInhibit on
// the session bus) while the program asks for the saver to be off. The
// user's own setting is never changed: it stays whatever the desktop has,
// and the program's answer for it is always "on".
//
// The inhibit lives on a bus connection of its own, opened for it and closed
// with it: the bus drops an inhibit whose connection is gone, so an end
// without the release (a crash) cannot leave the screen awake for ever.
// Any thread (auto mode switches it from the scene thread), and no caller
// waits: the bus work is the switch's own thread's, which takes or gives
// back the inhibit when it can. Its calls are bounded by their time-out; the
// connection's open and close run on threads of their own (a bus that does
// not answer is left to them): an open that has not answered within
// kCallMs is said on stderr and waited for as long as the inhibit is still
// wanted, and what an open given up still makes is closed by its thread.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/desktop/gtk_shared.h"
#include "platform/msgbox.h"
#include "platform/thread.h"

#if defined(__SANITIZE_ADDRESS__)
#define QZ_SAVER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_SAVER_ASAN 1
#endif
#endif
#ifdef QZ_SAVER_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace plat::desktop {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
// Desktops serve the interface at one of these paths.
constexpr const char* kPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};
constexpr int kCallMs = 2000;  // a hung service must not hold the switch long
constexpr int kPollMs = 20;    // how often a wait for an open looks at the wish

struct Inhibit {
  GDBusConnection* bus = nullptr;
  const char* path = nullptr;
  guint32 cookie = 0;
};

// What the callers ask for, and how far the switch's thread has come; never
// destroyed, so the thread, which outlives the program's end, finds it.
struct Switch {
  std::mutex m;
  std::condition_variable cv;
  // The wishes not acted on yet, in the order asked (true: the saver off);
  // a wish equal to the one before it is not queued twice.
  std::deque<bool> wishes;
  bool wanted = false;      // the last wish asked
  bool busy = false;        // the thread acts on a wish now
  bool waitingBus = false;  // on an open that did not answer in time (said)
  bool started = false;
};
Switch& Sw() {
  static Switch* s = new Switch;
  return *s;
}

bool Wanted() {
  std::lock_guard<std::mutex> l(Sw().m);
  return Sw().wanted;
}

// The thread's own.
Inhibit g_inhibit;
// The failure last told, with the bus it was told for: a failure is told
// once, not at every mode change, but a new reason or another bus is a new
// failure for the player to hear of. A hold that works forgets it.
std::string g_told;

// The session bus's address, or empty when there is none. Never one that
// would be started for the asking (an autolaunched bus holds nobody's saver).
std::string SessionAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
    std::string path = std::string(dir) + "/bus";
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return "unix:path=" + path;
  }
  return {};
}

void Report(const std::string& why) {
  const std::string told = SessionAddress() + '\n' + why;
  if (told == g_told) return;
  g_told = told;
  ConsoleLineUtf8("the screen saver cannot be held off: " + why);
}

void CloseOnItsThread(GDBusConnection* bus) {
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

// Closes the connection on a thread of its own, waited for up to kCallMs;
// one that does not close by then is left to that thread.
void BusClose(GDBusConnection* bus) {
  CallBounded([bus] { CloseOnItsThread(bus); }, kCallMs);
}

// One open, shared by its thread and the switch's.
struct Open {
  GCancellable* cancel = g_cancellable_new();
  GDBusConnection* bus = nullptr;
  std::string error;
  ~Open() { g_object_unref(cancel); }
};

// The last open given up while its thread may still run: the next open
// waits for it first (bounded), so a bus that does not answer holds one
// thread at most.
std::unique_ptr<BoundedCall> g_lastOpen;

// Opens a connection to the bus at address, or null with the reason. One
// that has not answered within kCallMs is said on stderr and waited for on
// while the inhibit is wanted; given up (no longer wanted), it is cancelled
// and what it still makes is closed by its thread.
GDBusConnection* BusOpen(const std::string& address, std::string& why) {
  if (g_lastOpen && !g_lastOpen->Wait(kCallMs)) {
    why = "the session bus does not answer";
    return nullptr;
  }
  g_lastOpen.reset();
  auto job = std::make_shared<Open>();
  auto call = std::make_unique<BoundedCall>();
  const bool started = call->Start(
      [job, address] {
        GError* err = nullptr;
        job->bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, job->cancel, &err);
        job->error = err ? err->message : "the session bus does not answer";
        if (err) g_error_free(err);
      },
      [job] {
        if (job->bus) CloseOnItsThread(job->bus);
        job->bus = nullptr;
      });
  if (!started) {
    why = "no thread for the session bus";
    return nullptr;
  }
  bool said = false;
  for (int waited = 0; !call->Wait(kPollMs);) {
    waited += kPollMs;
    if (!Wanted()) break;
    if (!said && waited >= kCallMs) {
      said = true;
      Report("the session bus does not answer");
      std::lock_guard<std::mutex> l(Sw().m);
      Sw().waitingBus = true;
      Sw().cv.notify_all();
    }
  }
  {
    std::lock_guard<std::mutex> l(Sw().m);
    Sw().waitingBus = false;
  }
  if (!call->Take()) {
    g_cancellable_cancel(job->cancel);
    g_lastOpen = std::move(call);
    why = "the session bus does not answer";
    return nullptr;
  }
  why = job->error;
  return job->bus;
}

void Take() {
  const std::string address = SessionAddress();
  if (address.empty()) {
    Report("no session bus");
    return;
  }
  std::string why;
  GDBusConnection* bus = BusOpen(address, why);
  if (!bus) {
    if (Wanted()) Report(why);
    return;
  }
  GError* err = nullptr;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  for (const char* path : kPaths) {
    GVariant* reply = g_dbus_connection_call_sync(bus, kService, path, kInterface, "Inhibit",
                                                  g_variant_new("(ss)", "coralqz", "playing"), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, nullptr, &err);
    if (reply) {
      g_variant_get(reply, "(u)", &g_inhibit.cookie);
      g_variant_unref(reply);
      g_inhibit.bus = bus;
      g_inhibit.path = path;
      g_told.clear();
      return;
    }
    const bool tryNext = g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                         g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
    if (!tryNext) break;
    g_clear_error(&err);
  }
  Report(err ? err->message : "the screen saver service refused");
  if (err) g_error_free(err);
  BusClose(bus);
}

void Release() {
  if (!g_inhibit.bus) return;
  GVariant* reply = g_dbus_connection_call_sync(g_inhibit.bus, kService, g_inhibit.path, kInterface, "UnInhibit",
                                                g_variant_new("(u)", g_inhibit.cookie), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  // Closing the connection drops the inhibit too, should the call have failed.
  BusClose(g_inhibit.bus);
  g_inhibit = Inhibit{};
}

// The switch's thread: acts on the last wish each time it changes. It is
// never stopped: at the program's end the bus drops an inhibit whose
// connection the exit closes.
void SwitchRun() {
#ifdef QZ_SAVER_ASAN
  // GLib sets up a record of its own for each thread at the thread's first
  // slice, kept in the thread's private data while it lives (this one
  // always does). A GLib built with the sanitizer has the leak checker pass
  // over it; the system's does not, and the checker does not always find it
  // there: it is set up here, once, with the checker looking away.
  __lsan_disable();
  g_slice_free1(1, g_slice_alloc(1));
  __lsan_enable();
#endif
  Switch& sw = Sw();
  std::unique_lock<std::mutex> l(sw.m);
  for (;;) {
    sw.cv.wait(l, [&] { return !sw.wishes.empty(); });
    const bool want = sw.wishes.front();
    sw.wishes.pop_front();
    sw.busy = true;
    l.unlock();
    if (want && !g_inhibit.bus) Take();
    if (!want) Release();
    l.lock();
    sw.busy = false;
    sw.cv.notify_all();
  }
}

}  // namespace

void ScreenSaverAllow(bool allow) {
  Switch& sw = Sw();
  std::lock_guard<std::mutex> l(sw.m);
  sw.wanted = !allow;
  if (sw.wishes.empty() || sw.wishes.back() != sw.wanted) sw.wishes.push_back(sw.wanted);
  if (!sw.started && sw.wanted) {
    try {
      std::thread(SwitchRun).detach();
      sw.started = true;
    } catch (const std::system_error&) {
      sw.wanted = false;
      sw.wishes.clear();
      ConsoleLineUtf8("the screen saver cannot be held off: no thread for the session bus");
      return;
    }
  }
  sw.cv.notify_all();
}

bool ScreenSaverSettle(uint32_t ms) {
  Switch& sw = Sw();
  std::unique_lock<std::mutex> l(sw.m);
  return sw.cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
    // Waiting on a bus that does not answer counts as settled only while the
    // hold is still wanted: a wish since then is not acted on yet.
    return !sw.started || (!sw.busy && sw.wishes.empty()) || (sw.waitingBus && sw.wanted && sw.wishes.empty());
  });
}

}  // namespace plat::desktop
