// Sleep inhibition against stand-ins of login1 (on a private bus exported as
// the system bus) and of the desktop portal (on a private session bus).
#include "core/system_sleep/system_sleep.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/system_sleep/linux.hpp"
#include "core/system_sleep/plateforme.hpp"
#include "support/dbus_daemon.hpp"
#include "support/fake_dbus_service.hpp"
#include "support/fake_login1.hpp"
#include "support/log_lines.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {

namespace sleep = core::system_sleep;
using namespace std::chrono_literals;

// The tests drive two threads of work against D-Bus fakes. Orders pass from send() through a
// channel to the order loop, which asks login1 or the portal for a lock and gives it back, while
// the listener turns login1's sleep signals into page events. The fakes record the calls they
// receive, and the tests wait on those records before checking counts. The bus addresses and
// FLATPAK_ID must be in the environment before a loop starts, and a thread is joined after its
// channel or its bus has gone.
constexpr const char* portal_xml = R"(<node><interface name="org.freedesktop.portal.Inhibit">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>)";

constexpr const char* request_xml = R"(<node><interface name="org.freedesktop.portal.Request">
  <method name="Close"/></interface></node>)";

// The fake portal both returns this path from Inhibit and exports the Request interface on it. The
// two must agree, or the Close call would reach no object.
constexpr const char* request_path = "/org/freedesktop/portal/desktop/request/1_0/kal";

class SystemSleep : public ::testing::Test {
 protected:
  // system_ sits behind a pointer so that a test can take the bus away while it runs; session_
  // lives as long as the fixture.
  void SetUp() override {
    system_ = std::make_unique<DbusDaemon>();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", system_->address().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", session_.address().c_str(), 1);
    unsetenv("FLATPAK_ID");
  }
  // The loop is joined before the members go: destroying a std::thread that is still joinable ends
  // the whole process.
  void TearDown() override {
    stop_loop();
    unsetenv("FLATPAK_ID");
  }

  void start_loop() {
    auto [sender, receiver] = sleep::make_channel();
    // The local sender ends with this function, which leaves the one in sender_ to keep the
    // channel open.
    sender_.emplace(sender);
    loop_ = std::thread([r = std::move(receiver)]() mutable { sleep::plateforme::order_loop(std::move(r)); });
  }
  void send(bool wanted) { sender_->send(wanted); }
  // The reset must come first, since the closed channel is what ends the loop; joining before it
  // would wait forever. A second call, as when TearDown follows a test that already stopped the
  // loop, finds nothing to join.
  void stop_loop() {
    sender_.reset();
    if (loop_.joinable()) loop_.join();
  }

  std::unique_ptr<DbusDaemon> system_;
  DbusDaemon session_;
  std::optional<sleep::OrderSender> sender_;
  std::thread loop_;
};

TEST_F(SystemSleep, PlayingHoldsOneBlockLockUntilReleased) {
  FakeLogin1 login1(system_->address());
  start_loop();
  send(true);
  send(true);
  send(false);
  send(false);  // nothing held: no call
  send(true);
  // Orders are taken in sequence, so the second Inhibit also shows that the release of the first
  // lock has been handled. Five orders give two calls: the repeated true and the repeated false
  // change nothing.
  ASSERT_TRUE(login1.service().wait_for("Inhibit", 2));
  EXPECT_TRUE(login1.released(0));
  EXPECT_EQ(login1.texts(0), (std::vector<std::string>{"sleep", "Kalvestra", "Lecture en cours", "block"}));
  EXPECT_TRUE(login1.held(1));
  stop_loop();  // the channel closes: the lock goes with the thread
  EXPECT_TRUE(login1.released(1));
  // Counted after the join, when the loop can make no further call.
  EXPECT_EQ(login1.inhibits(), 2u);
}

TEST_F(SystemSleep, EmptyFlatpakIdCountsAsOutsideTheSandbox) {
  setenv("FLATPAK_ID", "", 1);
  FakeLogin1 login1(system_->address());
  start_loop();
  send(true);
  ASSERT_TRUE(login1.service().wait_for("Inhibit", 1));
}

TEST_F(SystemSleep, ARefusalWarnsOnceAndTheNextTrueTriesAgain) {
  LogLines log;
  start_loop();
  send(true);  // no login1 on the bus
  send(false);
  // The fake may appear only after this warning. Started earlier, it could answer the first true
  // and there would be no refusal to log.
  ASSERT_TRUE(log.wait_for("[veille] blocage refusé : ", event_deadline));
  FakeLogin1 login1(system_->address());
  send(true);
  ASSERT_TRUE(login1.service().wait_for("Inhibit", 1));
  stop_loop();
  std::size_t warnings = 0;
  // The comparison adds 0 or 1, so a line counts once.
  for (const auto& line : log.lines()) warnings += line.find("[veille] blocage refusé") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
}

TEST_F(SystemSleep, InsideTheSandboxThePortalIsAskedAndClosedOnTheSameConnection) {
  setenv("FLATPAK_ID", "com.zembraloque.kalvestra", 1);
  FakeLogin1 login1(system_->address());
  FakeDbusService portal(session_.address(), "org.freedesktop.portal.Desktop",
                         "/org/freedesktop/portal/desktop", portal_xml,
                         [](const std::string& method, GVariant*) -> GVariant* {
                           // The reply is a tuple of one object path, matching the single "o" out
                           // argument in portal_xml.
                           if (method == "Inhibit") return g_variant_new("(o)", request_path);
                           return nullptr;
                         },
                         G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, {{request_path, request_xml}});
  start_loop();
  send(true);
  send(false);
  send(true);
  // The Close belongs to the false sent before the second true, so it is already recorded here and
  // needs no wait of its own.
  ASSERT_TRUE(portal.wait_for("Inhibit", 2));
  auto inhibits = portal.calls("Inhibit");
  auto closes = portal.calls("Close");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].path, request_path);
  EXPECT_EQ(closes[0].sender, inhibits[0].sender);
  EXPECT_NE(inhibits[1].sender, inhibits[0].sender);  // a new connection per request
  const gchar* window = nullptr;
  guint32 flags = 0;
  GVariant* options = nullptr;
  // "&s" lends a pointer into the parameters and must not be freed, while "@a{sv}" hands over a
  // reference that the unref below gives back.
  g_variant_get(inhibits[0].parameters, "(&su@a{sv})", &window, &flags, &options);
  EXPECT_STREQ(window, "");
  EXPECT_EQ(flags, 4u);
  EXPECT_EQ(g_variant_n_children(options), 1u);
  const gchar* reason = nullptr;
  EXPECT_TRUE(g_variant_lookup(options, "reason", "&s", &reason));
  EXPECT_STREQ(reason, "Lecture en cours");
  g_variant_unref(options);
  EXPECT_EQ(login1.inhibits(), 0u);
}

TEST_F(SystemSleep, InsideTheSandboxNoListenerStarts) {
  setenv("FLATPAK_ID", "com.zembraloque.kalvestra", 1);
  LogLines log;
  FakeLogin1 login1(system_->address());
  sleep::linux::watch_sleep([](std::string_view, std::string) {});
  EXPECT_TRUE(log.contains("[veille] Flatpak : pas de pause automatique avant la veille"));
  // The order loop asks login1 nothing either: a true goes to the (absent)
  // portal and is refused.
  start_loop();
  send(true);
  // The refusal shows that the order has been handled, which gives the zero count below its
  // meaning.
  ASSERT_TRUE(log.wait_for("[veille] blocage refusé : ", event_deadline));
  EXPECT_EQ(login1.inhibits(), 0u);
}

TEST_F(SystemSleep, InhibitorDescriptorsAreCloseOnExec) {
  FakeLogin1 login1(system_->address());
  auto fd = sleep::linux::inhibit("block", "Lecture en cours");
  ASSERT_TRUE(fd) << fd.error();
  // Without the flag, a program started by exec would inherit the descriptor and keep the lock
  // held after this process had closed its own.
  EXPECT_NE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0);
}

// The listener: the delay lock at start, the event before its release on a
// suspend, a new delay lock after resume only when none is held.
TEST_F(SystemSleep, TheListenerWarnsThePageBeforeLettingTheSuspendGo) {
  FakeLogin1 login1(system_->address());
  // Filled on the listener's thread and read on the test's, hence the mutex.
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> events;
  } seen;
  std::atomic<bool> ended{false};
  // A plain value is enough, because it is read after the join.
  Result<void> outcome;
  std::thread listener([&] {
    outcome = sleep::linux::run_loop([&](std::string_view name, std::string payload) {
      std::lock_guard lock(seen.mutex);
      seen.events.push_back(std::string(name) + "=" + payload);
    });
    ended = true;
  });
  // However the test ends, the bus goes and the listener with it.
  struct Join {
    std::unique_ptr<DbusDaemon>& bus;
    std::thread& thread;
    ~Join() {
      bus.reset();
      if (thread.joinable()) thread.join();
    }
  } join{system_, listener};
  auto events = [&] {
    std::lock_guard lock(seen.mutex);
    return seen.events;
  };
  ASSERT_TRUE(login1.service().wait_for("Inhibit", 1));
  EXPECT_EQ(login1.texts(0),
            (std::vector<std::string>{"sleep", "Kalvestra", "Mise en pause avant la veille", "delay"}));

  login1.prepare_for_sleep(true);
  ASSERT_TRUE(login1.released(0));
  // Sent before the release, never after.
  EXPECT_EQ(events(), (std::vector<std::string>{"systeme-veille=true"}));

  login1.prepare_for_sleep(false);
  ASSERT_TRUE(login1.service().wait_for("Inhibit", 2));
  // Held now: a second resume takes none.
  login1.prepare_for_sleep(false);
  // Three events: true for the suspend, then one false for each of the two resumes.
  ASSERT_TRUE(wait_until([&] { return events().size() == 3; }));
  EXPECT_EQ(login1.inhibits(), 2u);
  EXPECT_EQ(events().back(), "systeme-veille=false");

  // The system bus goes: the listener ends without an error.
  system_.reset();
  // The join makes outcome readable here and leaves Join's destructor nothing to do.
  listener.join();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(outcome) << outcome.error();
}

TEST_F(SystemSleep, TheListenerFailsWithoutASystemBus) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kal-bus", 1);
  EXPECT_FALSE(sleep::linux::run_loop([](std::string_view, std::string) {}));
}

TEST_F(SystemSleep, SendBeforeStartDoesNothingThenStartTakesOrders) {
  sleep::send(true);  // no channel yet
  FakeLogin1 login1(system_->address());
  // This loop is the program's own, not the fixture's: loop_ stays empty and TearDown joins
  // nothing.
  sleep::start();
  sleep::send(true);
  ASSERT_TRUE(login1.service().wait_for("Inhibit", 1));
  sleep::send(false);
  EXPECT_TRUE(login1.released(0));
  EXPECT_EQ(login1.inhibits(), 1u);
}

}  // namespace
}  // namespace kal::test
