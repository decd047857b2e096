// The screen-saver switch on the desktop: the session's screen saver is held
// off by an idle inhibit (org.freedesktop.ScreenSaver Inhibit / UnInhibit on
// the session bus) while the program asks for the saver to be off. The
// user's own setting is never changed: it stays whatever the desktop has,
// and the program's answer for it is always "on".
//
// The inhibit lives on a bus connection of its own, opened for it and closed
// with it: the bus drops an inhibit whose connection is gone, so an end
// without the release (a crash) cannot leave the screen awake for ever.
// Any thread (auto mode switches it from the scene thread).
#include <gio/gio.h>

#include <cstdlib>
#include <mutex>
#include <string>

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

void Take() {
  const std::string address = SessionAddress();
  if (address.empty()) {
    Report("no session bus");
    return;
  }
  GError* err = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!bus) {
    Report(err ? err->message : "the session bus does not answer");
    if (err) g_error_free(err);
    return;
  }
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
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

void Release() {
  if (!g_inhibit.bus) return;
  GVariant* reply = g_dbus_connection_call_sync(g_inhibit.bus, kService, g_inhibit.path, kInterface, "UnInhibit",
                                                g_variant_new("(u)", g_inhibit.cookie), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  // Closing the connection drops the inhibit too, should the call have failed.
  g_dbus_connection_close_sync(g_inhibit.bus, nullptr, nullptr);
  g_object_unref(g_inhibit.bus);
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
