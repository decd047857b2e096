// The screen-saver switch on the desktop: the session's screen saver is held
// off by an idle inhibit (org.freedesktop.ScreenSaver Inhibit / UnInhibit on
// the session bus) while the program asks for the saver to be off. The
// user's own setting is never changed: it stays whatever the desktop has,
// and the program's answer for it is always "on".
//
// The inhibit lives on a bus connection of its own, opened for it and closed
// with it: the bus drops an inhibit whose connection is gone, so an end
// without the release (a crash) cannot leave the screen awake for ever.
// Any thread (auto mode switches it from the scene thread). Every bus call
// is bounded: the calls by their time-out, the connection's open and close
// by a wait for a thread of their own, which a bus that does not answer is
// left to.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/desktop/gtk_shared.h"
#include "platform/msgbox.h"

namespace plat::desktop {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
// Desktops serve the interface at one of these paths.
constexpr const char* kPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};
constexpr int kCallMs = 2000;  // a hung service must not hold the caller long

struct Inhibit {
  GDBusConnection* bus = nullptr;
  const char* path = nullptr;
  guint32 cookie = 0;
};

std::mutex g_mutex;
Inhibit g_inhibit;
bool g_wanted = false;    // the program asked for the saver to be off
bool g_reported = false;  // the failure was told once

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
  if (g_reported) return;
  g_reported = true;
  ConsoleLineUtf8("the screen saver cannot be held off: " + why);
}

// Work on a thread of its own, which owns what the work touches.
struct Job {
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  bool givenUp = false;  // the waiter left: the work frees what it made
  // Waits up to ms for the end; true when it came.
  bool Wait(int ms) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::milliseconds(ms), [this] { return ended; });
  }
  void End() {
    std::lock_guard<std::mutex> l(m);
    ended = true;
    cv.notify_all();
  }
};

// The last open that was given up, while its thread may still run: the next
// open waits for it first (bounded), so a bus that does not answer holds
// one thread at most.
std::shared_ptr<Job> g_lastOpen;

void CloseOnItsThread(GDBusConnection* bus) {
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

// Closes the connection on a thread of its own, waited for up to kCallMs.
void BusClose(GDBusConnection* bus) {
  auto job = std::make_shared<Job>();
  std::thread([job, bus] {
    CloseOnItsThread(bus);
    job->End();
  }).detach();
  job->Wait(kCallMs);
}

// Opens a connection to the bus at address within kCallMs, or null with the
// reason. An open given up is cancelled and left to its thread, which closes
// what it still gets.
GDBusConnection* BusOpen(const std::string& address, std::string& why) {
  if (g_lastOpen && !g_lastOpen->Wait(kCallMs)) {
    why = "the session bus does not answer";
    return nullptr;
  }
  g_lastOpen.reset();
  struct Open : Job {
    GCancellable* cancel = g_cancellable_new();
    GDBusConnection* bus = nullptr;
    std::string error;
    ~Open() { g_object_unref(cancel); }
  };
  auto job = std::make_shared<Open>();
  std::thread([job, address] {
    GError* err = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, job->cancel, &err);
    bool givenUp;
    {
      std::lock_guard<std::mutex> l(job->m);
      givenUp = job->givenUp;
      if (!givenUp) {
        job->bus = bus;
        job->error = err ? err->message : "the session bus does not answer";
      }
    }
    if (err) g_error_free(err);
    if (givenUp && bus) CloseOnItsThread(bus);
    job->End();
  }).detach();
  const bool ended = job->Wait(kCallMs);
  std::lock_guard<std::mutex> l(job->m);
  if (!ended) {
    job->givenUp = true;
    g_cancellable_cancel(job->cancel);
    g_lastOpen = job;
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
    Report(why);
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
      g_reported = false;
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

}  // namespace

void ScreenSaverAllow(bool allow) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_wanted = !allow;
  if (g_wanted && !g_inhibit.bus) Take();
  if (!g_wanted) Release();
}

}  // namespace plat::desktop
