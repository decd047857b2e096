// The screen-saver menu on the desktop: a private session bus with a
// stand-in of the desktop's screen-saver service that records Inhibit and
// UnInhibit. The modes that keep the saver off hold one inhibit while they
// ask for it and release it when the saver is allowed again (another mode,
// auto mode ending, the program's end); the user's own setting stays as it
// was. The bus work is the switch's own thread's: no caller waits for a bus
// that answers late or not at all.
#include <gio/gio.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop_fixture.h"
#include "engine/hooks.h"
#include "engine/msgflow.h"
#include "engine/settings.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "platform/frame.h"
#include "support/testutil.h"

namespace {

using namespace desktoptest;

// The session bus address as it was before the test pointed it elsewhere.
// The X server of the run, as the process found it.
const std::string kDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";

// The session bus's address as it was; and DISPLAY, which the private bus's
// harness takes from the environment when it goes down, so that a later
// test that opens the X server by it still finds it.
void BusAddressRestore(const std::string& saved) {
  if (saved.empty())
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  else
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  if (!kDisplay.empty()) setenv("DISPLAY", kDisplay.c_str(), 1);
}

constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
    "</interface></node>";

// The stand-in service, on a thread and a main context of its own; an
// inhibit whose caller leaves the bus is dropped, as the desktops' are.
class SaverService {
 public:
  bool Start(const std::string& address) {
    ready_ = false;
    thread_ = std::thread([this, address] { Run(address); });
    for (int i = 0; i < 1000 && !ready_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ready_ && owned_;
  }
  void Stop() {
    if (!thread_.joinable()) return;
    if (GMainLoop* loop = loop_.load()) g_main_loop_quit(loop);
    thread_.join();
  }
  // The inhibits held now (cookie -> the caller's reason).
  std::map<guint32, std::string> Held() {
    std::lock_guard<std::mutex> g(m_);
    return held_;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
  }

 private:
  void Run(const std::string& address) {
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    GMainLoop* loop = g_main_loop_new(ctx, FALSE);
    loop_ = loop;
    GError* err = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (bus && info) {
      static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", info->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                         "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnOwner, this,
                                         nullptr);
      GVariant* r =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.ScreenSaver", 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (r) {
        guint32 answer = 0;
        g_variant_get(r, "(u)", &answer);
        owned_ = answer == 1;
        g_variant_unref(r);
      }
    }
    if (err) g_error_free(err);
    ready_ = true;
    if (bus) g_main_loop_run(loop);
    if (info) g_dbus_node_info_unref(info);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    loop_ = nullptr;
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }
  static void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* call, gpointer self) {
    auto* s = static_cast<SaverService*>(self);
    std::lock_guard<std::mutex> g(s->m_);
    s->calls_.push_back(method);
    if (std::string(method) == "Inhibit") {
      const gchar *app = nullptr, *reason = nullptr;
      g_variant_get(params, "(&s&s)", &app, &reason);
      const guint32 cookie = ++s->next_;
      s->held_[cookie] = std::string(app) + ": " + reason;
      s->owners_[cookie] = sender;
      g_dbus_method_invocation_return_value(call, g_variant_new("(u)", cookie));
    } else {
      guint32 cookie = 0;
      g_variant_get(params, "(u)", &cookie);
      s->held_.erase(cookie);
      s->owners_.erase(cookie);
      g_dbus_method_invocation_return_value(call, nullptr);
    }
  }
  static void OnOwner(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                      gpointer self) {
    auto* s = static_cast<SaverService*>(self);
    const gchar *name = nullptr, *from = nullptr, *to = nullptr;
    g_variant_get(params, "(&s&s&s)", &name, &from, &to);
    if (*to) return;
    std::lock_guard<std::mutex> g(s->m_);
    for (auto it = s->owners_.begin(); it != s->owners_.end();)
      if (it->second == name) {
        s->held_.erase(it->first);
        it = s->owners_.erase(it);
      } else {
        ++it;
      }
  }

  std::thread thread_;
  std::atomic<bool> ready_{false}, owned_{false};
  // Read by Stop on the test's thread: GLib's own locks are not seen by the
  // thread sanitizer.
  std::atomic<GMainLoop*> loop_{nullptr};
  std::mutex m_;
  std::map<guint32, std::string> held_;
  std::map<guint32, std::string> owners_;
  std::vector<std::string> calls_;
  guint32 next_ = 0;
};

class ScreenSaverTest : public DesktopTest {
 protected:
  void SetUp() override {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = a;
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    const char* address = g_test_dbus_get_bus_address(bus_);
    ASSERT_NE(address, nullptr) << "no private session bus (is dbus-daemon installed?)";
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    ASSERT_TRUE(service_.Start(address)) << "the stand-in screen-saver service did not start";
    engine::ScreenSaverHook = [](int32_t active) { plat::FrameScreenSaverSet(active != 0); };
    engine::UserSaverActive = plat::FrameScreenSaverActive() ? 1 : 0;
    engine::SysRunFlagsReset();
    engine::ScreenSaverModeSet(0, 1, 1);
  }
  void TearDown() override {
    engine::MessageAutoModeSet(-1, 0);
    engine::ScreenSaverModeSet(0, 1, 1);
    EXPECT_TRUE(plat::FrameScreenSaverSettle(10000)) << "the saver's switch did not settle";
    service_.Stop();
    if (bus_) {
      g_test_dbus_down(bus_);
      g_object_unref(bus_);
    }
    BusAddressRestore(saved_);
    engine::EngineHooksReset();
    DesktopTest::TearDown();
  }
  size_t Held() { return service_.Held().size(); }
  // The inhibits held once the switch has done what it was asked.
  size_t HeldSettled() {
    EXPECT_TRUE(plat::FrameScreenSaverSettle(10000)) << "the saver's switch did not settle";
    return Held();
  }
  // Waits (bounded) until n inhibits are held.
  bool HeldBecomes(size_t n) {
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         Held() != n && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Held() == n;
  }

  GTestDBus* bus_ = nullptr;
  SaverService service_;
  std::string saved_;
};

TEST_F(ScreenSaverTest, ModesHoldTheSaverOffWhileTheyAskForIt) {
  // {mode, auto mode on, inhibits held afterwards}
  struct Step {
    int32_t mode;
    bool autoOn;
    size_t held;
  };
  const Step steps[] = {
      {3, false, 1},  // always off while playing
      {3, true, 1},   // auto mode changes nothing, and takes no second inhibit
      {1, true, 0},   // the system's setting rules again
      {2, false, 0},  // off only during auto mode: not running
      {2, true, 1},   // auto mode starts
      {2, false, 0},  // auto mode stops
      {3, false, 1}, {2, false, 0}, {2, true, 1}, {1, true, 0},
  };
  for (const Step& s : steps) {
    engine::ScreenSaverModeSet(0, s.mode, 0);
    // What the mode asks for with the auto mode as it was is acted on first
    // (mode 2 after auto mode was left on holds the saver off until the auto
    // mode stops): without the wait, a wish dropped while its bus still
    // opens is never taken, and how many are depends on how fast the bus
    // opens (more than one look at the wish, 20 ms, under the sanitizers).
    EXPECT_TRUE(plat::FrameScreenSaverSettle(10000)) << "the saver's switch did not settle";
    engine::MessageAutoModeSet(s.autoOn ? 0 : -1, 0);
    EXPECT_EQ(HeldSettled(), s.held) << "mode " << s.mode << (s.autoOn ? " in auto mode" : "");
    EXPECT_TRUE(plat::FrameScreenSaverActive()) << "the user's own setting changed";
  }
  // Every inhibit taken was given back: the four holds the steps end with
  // and the one mode 2 takes on its way in the fourth step.
  int inhibits = 0, releases = 0;
  for (const auto& c : service_.Calls()) (c == "Inhibit" ? inhibits : releases)++;
  EXPECT_EQ(inhibits, 5);
  EXPECT_EQ(releases, 5);
}

TEST_F(ScreenSaverTest, TheEndOfTheProgramReleasesTheInhibit) {
  engine::ScreenSaverModeSet(0, 3, 0);
  ASSERT_EQ(HeldSettled(), 1u);
  EXPECT_NE(service_.Held().begin()->second.find("coralqz"), std::string::npos);
  // What shut-down does: the user's own setting back.
  engine::ScreenSaverSystemSet(engine::UserSaverActive.load());
  EXPECT_EQ(HeldSettled(), 0u);
  EXPECT_EQ(service_.Calls().back(), "UnInhibit");
}

// A session bus that takes the connection and never says a word: a unix
// socket that accepts and reads nothing.
class SilentBus {
 public:
  bool Start(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0) return false;
    thread_ = std::thread([this] {
      for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) {
        std::lock_guard<std::mutex> g(m_);
        clients_.push_back(c);
      }
    });
    return true;
  }
  void Stop() {
    if (fd_ < 0) return;
    shutdown(fd_, SHUT_RDWR);  // ends the accept
    if (thread_.joinable()) thread_.join();
    close(fd_);
    fd_ = -1;
    for (int c : clients_) close(c);
    clients_.clear();
  }
  size_t Accepted() {
    std::lock_guard<std::mutex> g(m_);
    return clients_.size();
  }

 private:
  int fd_ = -1;
  std::thread thread_;
  std::mutex m_;
  std::vector<int> clients_;
};

class ScreenSaverSilentBusTest : public DesktopTest {
 protected:
  void SetUp() override {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = a;
    const std::string path = dir_.File("bus");
    ASSERT_TRUE(bus_.Start(path)) << std::strerror(errno);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    engine::ScreenSaverHook = [](int32_t active) { plat::FrameScreenSaverSet(active != 0); };
    engine::SysRunFlagsReset();
  }
  void TearDown() override {
    engine::ScreenSaverModeSet(0, 1, 1);
    bus_.Stop();
    BusAddressRestore(saved_);
    engine::EngineHooksReset();
    DesktopTest::TearDown();
  }
  qztest::TempDir dir_;
  SilentBus bus_;
  std::string saved_;
};

// The inhibit's start on a bus that does not answer holds no caller; after
// its bound it is said; the program goes on with the saver allowed.
TEST_F(ScreenSaverSilentBusTest, ABusThatDoesNotAnswerHoldsNoCallerAndIsSaidAfterItsBound) {
  testing::internal::CaptureStderr();
  engine::ScreenSaverModeSet(0, 3, 0);
  // Returned before the bus answered: the switch still works on it.
  const bool settledAtOnce = plat::FrameScreenSaverSettle(0);
  const bool said = plat::FrameScreenSaverSettle(20000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(settledAtOnce) << "the caller waited for the bus";
  EXPECT_TRUE(said) << "the switch neither gave up nor said so";
  EXPECT_GE(bus_.Accepted(), 1u);  // it was asked
  EXPECT_NE(err.find("the screen saver cannot be held off: the session bus does not answer"), std::string::npos) << err;
  EXPECT_TRUE(plat::FrameScreenSaverActive());
  // Allowed again: the open is given up, and there is nothing to give back.
  engine::ScreenSaverModeSet(0, 1, 0);
  EXPECT_TRUE(plat::FrameScreenSaverSettle(10000));
}

// A session bus that takes the connection, holds it until told to answer,
// and then joins it to the real bus.
class LateBus {
 public:
  bool Start(const std::string& path, const std::string& real) {
    real_ = real;
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (fd_ < 0 || pipe(stop_) != 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0)
      return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Answer() {
    std::lock_guard<std::mutex> g(m_);
    answer_ = true;
    cv_.notify_all();
  }
  void Stop() {
    if (fd_ < 0) return;
    {
      std::lock_guard<std::mutex> g(m_);
      stopping_ = true;
      cv_.notify_all();
    }
    if (write(stop_[1], "x", 1) != 1) ADD_FAILURE() << "the late bus's stop was not written";
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (int f : {fd_, stop_[0], stop_[1]}) close(f);
    fd_ = -1;
  }
  bool Accepted() {
    std::lock_guard<std::mutex> g(m_);
    return accepted_;
  }
  // The program closed the connection it had through this bus.
  bool ClientClosed() {
    std::lock_guard<std::mutex> g(m_);
    return clientClosed_;
  }

 private:
  void Run() {
    const int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::unique_lock<std::mutex> l(m_);
    accepted_ = true;
    cv_.wait(l, [this] { return answer_ || stopping_; });
    const bool go = !stopping_;
    l.unlock();
    GIOStream* stream = go ? g_dbus_address_get_stream_sync(real_.c_str(), nullptr, nullptr, nullptr) : nullptr;
    if (stream) {
      const int r = g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)));
      const bool closedByClient = Forward(c, r);
      std::lock_guard<std::mutex> g(m_);
      clientClosed_ = closedByClient;
    }
    if (stream) g_object_unref(stream);
    close(c);
  }
  // Copies both ways until one side ends or the bus stops: true when the
  // client ended.
  bool Forward(int c, int r) {
    char buf[4096];
    for (;;) {
      pollfd p[3] = {{c, POLLIN, 0}, {r, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 3, -1) < 0) return false;
      if (p[2].revents) return false;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n <= 0) return i == 0;
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = write(i == 0 ? r : c, buf + done, static_cast<size_t>(n - done));
          if (w <= 0) return false;
          done += w;
        }
      }
    }
  }

  std::string real_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool answer_ = false, stopping_ = false, accepted_ = false, clientClosed_ = false;
};

class ScreenSaverLateBusTest : public ScreenSaverTest {
 protected:
  void SetUp() override {
    ScreenSaverTest::SetUp();
    if (HasFatalFailure()) return;
    const std::string path = dir_.File("late-bus");
    ASSERT_TRUE(late_.Start(path, g_test_dbus_get_bus_address(bus_))) << std::strerror(errno);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  }
  void TearDown() override {
    engine::ScreenSaverModeSet(0, 1, 1);
    EXPECT_TRUE(plat::FrameScreenSaverSettle(10000));
    late_.Stop();
    ScreenSaverTest::TearDown();
  }
  qztest::TempDir dir_;
  LateBus late_;
};

// The caller goes on while the bus has not answered; the inhibit is taken
// when it answers, and given back, its connection closed, when the saver is
// allowed again.
TEST_F(ScreenSaverLateBusTest, ABusThatAnswersLateHoldsNoCallerAndTheInhibitComesWhenItAnswers) {
  engine::ScreenSaverModeSet(0, 3, 0);
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !late_.Accepted() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(late_.Accepted()) << "the switch never asked the bus";
  EXPECT_EQ(Held(), 0u);
  late_.Answer();
  EXPECT_TRUE(HeldBecomes(1)) << "the inhibit did not come once the bus answered";
  engine::ScreenSaverModeSet(0, 1, 0);
  EXPECT_TRUE(HeldBecomes(0));
  EXPECT_TRUE(plat::FrameScreenSaverSettle(10000));
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !late_.ClientClosed() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(late_.ClientClosed()) << "the connection was not closed";
}

}  // namespace

// A failure is told once, not at every mode change; but one with another
// reason or on another bus, after the last was told, is told too.
TEST_F(ScreenSaverSilentBusTest, AFailureOfAnotherReasonIsToldAfterTheFirst) {
  const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A bus that is not there, at an address of this test's own.
  const std::string none = dir_.File("nobus/bus");
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + none).c_str(), 1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    engine::ScreenSaverModeSet(0, 3, 0);
    ASSERT_TRUE(plat::FrameScreenSaverSettle(10000));
    engine::ScreenSaverModeSet(0, 1, 0);
    ASSERT_TRUE(plat::FrameScreenSaverSettle(10000));
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  engine::ScreenSaverModeSet(0, 3, 0);
  const bool said = plat::FrameScreenSaverSettle(20000);
  engine::ScreenSaverModeSet(0, 1, 0);
  EXPECT_TRUE(plat::FrameScreenSaverSettle(10000));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(said);
  const std::string refused = "the screen saver cannot be held off: ";
  const size_t first = err.find(refused);
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(refused + "the session bus does not answer"), err.find(refused, first + 1))
      << "the missing bus told once, then the silent one:\n"
      << err;
}
