// The DLNA commands through the dispatcher on a real database and real
// sockets: the settings as read, start, stop and restart with the slot and
// "dlna_enabled", the argument checks, the start at launch and the stop at
// exit.
#include "commands/network/dlna_command.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "commands/dispatch_call.hpp"
#include "commands/handler/command.hpp"
#include "commands/handler/dispatch.hpp"
#include "commands/handler/families.hpp"
#include "core/dlna_server/server.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "state/app_state.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace {

using Json = platform::json::Json;

// A TCP socket bound to 0.0.0.0 and listening, without address reuse: the
// port is taken while it lives. Port 0 takes a free one.
class HeldPort {
 public:
  // Leaving the constructor with the socket listening is what makes a later bind of the same port
  // by the DLNA server fail with "Address already in use". A failed bind or listen throws, so a
  // test never goes on with a port it does not hold.
  explicit HeldPort(std::uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Value-initialising the address leaves sin_addr at zero, which means any local address, so
    // the port is taken on all interfaces and not on loopback alone.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0)
      throw std::runtime_error("cannot hold a port");
    // With port 0 the kernel picks the number at bind time and the structure still says 0;
    // getsockname reads back the real one, in network byte order.
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~HeldPort() { release(); }
  // Setting fd_ to -1 makes a second call harmless. The destructor runs after an explicit release,
  // and closing the old number again could hit a descriptor opened in the meantime.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port free right now.
std::uint16_t free_port() {
  // The temporary lives until the end of the return statement, so the number is read first and the
  // socket closed after. The caller gets a port that the server under test can bind.
  return HeldPort().port();
}

// Each test gets its own directory, database, server slot and batch registry. The helpers either
// go through the dispatcher (call, ok, error) or look behind it (setting, set, slot), so that an
// answer can be checked against what was really stored or started.
class DlnaCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.pool = open_program_database(dir_.path() / "kalvestra.db");
    state_.dlna_server = std::make_shared<state::DlnaSlot>();
    state_.batch_registry = std::make_shared<state::BatchRegistry>();
  }
  void TearDown() override {
    // Some tests end with a server still running, StartAtLaunch for one. It is stopped before the
    // pool is closed, so no server is left working on a closed database.
    commands::network::stop_at_exit(state_);
    state_.pool->close();
  }

  // The command table is built once for all tests, while the context is made for each call and
  // points at this fixture's state. The result is left undecoded: JSON text on success, the error
  // text otherwise.
  Result<std::string> call(std::string name, std::string args = "{}") {
    static const commands::handler::CommandTable table({commands::network_commands()});
    commands::handler::CommandContext context{&state_, nullptr, nullptr};
    return dispatch_call(table, context, std::move(name), std::move(args));
  }
  // Throws instead of asserting because a gtest ASSERT cannot be used in a function that returns a
  // value. The exception fails the test with the command's name in the message.
  Json ok(const std::string& name, const std::string& args = "{}") {
    auto r = call(name, args);
    if (!r) throw std::runtime_error(name + ": " + r.error());
    return platform::json::parse(*r).value();
  }
  // An unexpected success comes back as "answered ..." with the JSON, so the comparison with the
  // expected error fails and shows what the command said.
  std::string error(const std::string& name, const std::string& args = "{}") {
    auto r = call(name, args);
    return r ? "answered " + *r : r.error();
  }
  // The inner SELECT gives NULL when the key has no row, and coalesce turns that into "(none)". A
  // missing setting can thus be told from one stored as an empty text.
  std::string setting(const std::string& key) {
    return text_of(*state_.pool,
                   "SELECT coalesce((SELECT value FROM settings WHERE key = '" + key + "'), '(none)')");
  }
  // Writes straight to the table, past the commands' own checks, so a test can plant texts that
  // dlna_update_settings would refuse, such as port "70000".
  void set(const std::string& key, const std::string& value) {
    exec(*state_.pool,
         "INSERT OR REPLACE INTO settings (key, value) VALUES ('" + key + "', '" + value + "')");
  }
  // Copies the pointer under the slot's mutex, as the commands may change it. The copy keeps the
  // server object alive after the slot is emptied, so a test can still ask a replaced server
  // whether it runs.
  std::shared_ptr<core::dlna_server::DlnaServer> slot() {
    std::lock_guard lock(state_.dlna_server->mutex);
    return state_.dlna_server->server;
  }
  // Only the scheme and the port of the URL are checked; the host depends on the machine that runs
  // the test.
  void expect_running(const Json& status, std::uint16_t port) {
    EXPECT_EQ(status["running"], true);
    EXPECT_EQ(status["port"], port);
    const std::string url = status["url"];
    EXPECT_TRUE(url.starts_with("http://") && url.ends_with(":" + std::to_string(port))) << url;
  }

  // Declared before state_, hence destroyed after it: the directory outlives the pool whose
  // database file it holds.
  TempDir dir_;
  state::AppState state_;
};

TEST_F(DlnaCommandTest, FirstLaunchStoresOneUuid) {
  const auto first = ok("dlna_get_settings");
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "friendly_name", "port", "uuid"}));
  EXPECT_EQ(first["enabled"], false);
  EXPECT_EQ(first["friendly_name"], "Kalvestra Media Server");
  EXPECT_EQ(first["port"], 8200);
  const std::string uuid = first["uuid"];
  // An ASSERT, because the lines below index up to position 23. The 36 characters are 32
  // hexadecimal digits and 4 hyphens, and position 14 holds the version digit, 4 for a random
  // UUID.
  ASSERT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid[14], '4');
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(uuid[i], '-');
  EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef-"), std::string::npos) << uuid;
  EXPECT_EQ(setting("dlna_uuid"), uuid);
  // The first read made the uuid and stored it; a second read must return that one and not draw
  // another. Reading leaves "dlna_enabled" unwritten.
  EXPECT_EQ(ok("dlna_get_settings")["uuid"], uuid);
  EXPECT_EQ(setting("dlna_enabled"), "(none)");

  const auto status = ok("dlna_status");
  EXPECT_EQ(platform::json::dump(status),
            R"({"running":false,"friendly_name":"Kalvestra Media Server","port":8200,"url":null})");
}

TEST_F(DlnaCommandTest, StoredValuesAsRead) {
  const std::pair<const char*, bool> enabled[] = {{"true", true}, {"True", false},  {"1", false},
                                                  {"yes", false}, {" true", false}, {"", false}};
  // The comparison is exact: neither case nor surrounding spaces are forgiven, and any other text
  // counts as off.
  for (const auto& [text, on] : enabled) {
    set("dlna_enabled", text);
    EXPECT_EQ(ok("dlna_get_settings")["enabled"], on) << text;
  }
  const std::pair<const char*, int> ports[] = {
      {"abc", 8200},    {"", 8200},   {" 8200", 8200}, {"8200 ", 8200}, {"70000", 8200},  {"+8300", 8300},
      {"++8300", 8200}, {"-1", 8200}, {"+", 8200},     {"0", 0},        {"65535", 65535}, {"9000", 9000},
  };
  // The text must parse whole as a 16-bit number, with at most one leading plus: "+8300" gives
  // 8300, while "8200 ", "++8300" and "70000" (above 65535) fall back to 8200. A stored "0" is
  // read as 0, although the update command refuses that value.
  for (const auto& [text, port] : ports) {
    set("dlna_port", text);
    EXPECT_EQ(ok("dlna_get_settings")["port"], port) << "'" << text << "'";
  }
  set("dlna_friendly_name", "");
  // The default name replaces a missing row only; an empty stored text is returned as it is,
  // unlike an empty port.
  EXPECT_EQ(ok("dlna_get_settings")["friendly_name"], "");
}

TEST_F(DlnaCommandTest, StartStopAndTheEnabledSetting) {
  const auto port = free_port();
  set("dlna_port", std::to_string(port));
  // Stopping while stopped writes "false".
  EXPECT_EQ(platform::json::dump(ok("dlna_stop")),
            R"({"running":false,"friendly_name":"Kalvestra Media Server","port":)" + std::to_string(port) +
                R"(,"url":null})");
  EXPECT_EQ(setting("dlna_enabled"), "false");

  expect_running(ok("dlna_start"), port);
  EXPECT_EQ(setting("dlna_enabled"), "true");
  // Kept for two later checks: that a second start leaves the very same server in the slot, and
  // that the stop really stops this object besides emptying the slot.
  const auto running = slot();
  ASSERT_TRUE(running && running->running());
  expect_running(ok("dlna_status"), port);

  // A start while running answers and writes nothing.
  set("dlna_enabled", "false");
  expect_running(ok("dlna_start"), port);
  // The "false" planted before the call is the probe: a start that wrote the setting again would
  // have turned it back to "true".
  EXPECT_EQ(setting("dlna_enabled"), "false");
  EXPECT_EQ(slot(), running);

  const auto stopped = ok("dlna_stop");
  EXPECT_EQ(stopped["running"], false);
  EXPECT_TRUE(stopped["url"].is_null());
  EXPECT_FALSE(slot());
  EXPECT_FALSE(running->running());
  EXPECT_EQ(setting("dlna_enabled"), "false");
  EXPECT_EQ(ok("dlna_status")["running"], false);

  // A taken port: the start fails and nothing changes.
  HeldPort held;
  set("dlna_port", std::to_string(held.port()));
  EXPECT_EQ(error("dlna_start"), "DLNA start failed: I/O error: Address already in use");
  EXPECT_FALSE(slot());
  // Still "false" from the stop above: "true" is written only once the server has started.
  EXPECT_EQ(setting("dlna_enabled"), "false");
}

TEST_F(DlnaCommandTest, UpdateSettings) {
  EXPECT_EQ(ok("dlna_update_settings", R"({"friendlyName":"  Salon  "})")["friendly_name"], "Salon");
  EXPECT_EQ(setting("dlna_friendly_name"), "Salon");
  // A name made of blanks is refused after trimming, before the port is handled, so the valid 9100
  // in the same call is not stored either.
  EXPECT_EQ(error("dlna_update_settings", R"({"friendlyName":" \t ","port":9100})"),
            "friendly_name cannot be empty");
  EXPECT_EQ(setting("dlna_friendly_name"), "Salon");
  EXPECT_EQ(setting("dlna_port"), "(none)");
  EXPECT_EQ(error("dlna_update_settings", R"({"friendlyName":"Cuisine","port":0})"), "port must be > 0");
  // The name is handled before the port, so the new name is already stored when port 0 is refused,
  // and it stays.
  EXPECT_EQ(setting("dlna_friendly_name"), "Cuisine");
  EXPECT_EQ(setting("dlna_port"), "(none)");
  // A null argument counts as absent: the name remains "Cuisine", as the call without arguments
  // shows next. With no server running, the update stores the values and starts nothing.
  const auto status = ok("dlna_update_settings", R"({"port":9100,"friendlyName":null})");
  EXPECT_EQ(status["port"], 9100);
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(setting("dlna_port"), "9100");
  EXPECT_EQ(ok("dlna_update_settings")["friendly_name"], "Cuisine");

  // Decoding refuses these before the command runs.
  for (const char* args :
       {R"({"port":70000})", R"({"port":-1})", R"({"port":"9000"})", R"({"friendlyName":5})"})
    EXPECT_FALSE(call("dlna_update_settings", args)) << args;
  EXPECT_EQ(setting("dlna_port"), "9100");
}

TEST_F(DlnaCommandTest, RestartWhileRunning) {
  const auto port = free_port();
  set("dlna_port", std::to_string(port));
  expect_running(ok("dlna_start"), port);
  const auto first = slot();

  // No argument: stopped and started again with the same settings.
  expect_running(ok("dlna_update_settings"), port);
  const auto second = slot();
  ASSERT_TRUE(second);
  // Holding `first` is what makes this comparison sound: as long as the old object lives, the new
  // server cannot be allocated at the same address.
  EXPECT_NE(second, first);
  EXPECT_FALSE(first->running());
  EXPECT_TRUE(second->running());
  const auto uuid = setting("dlna_uuid");

  // A new name and port reach the new server; the uuid stays.
  const auto next_port = free_port();
  const auto renamed =
      ok("dlna_update_settings", R"({"friendlyName":"Bureau","port":)" + std::to_string(next_port) + "}");
  expect_running(renamed, next_port);
  EXPECT_EQ(slot()->config()->friendly_name, "Bureau");
  EXPECT_EQ(slot()->config()->port, next_port);
  EXPECT_EQ(slot()->config()->uuid, uuid);

  // Onto a held port: the old server stops, the new one fails.
  HeldPort held;
  EXPECT_EQ(error("dlna_update_settings", R"({"port":)" + std::to_string(held.port()) + "}"),
            "DLNA restart (start) failed: I/O error: Address already in use");
  EXPECT_FALSE(slot());
  EXPECT_EQ(ok("dlna_status")["running"], false);
  // The failed restart leaves the slot empty but the switch on, so the next launch will try to
  // start the server again.
  EXPECT_EQ(setting("dlna_enabled"), "true");
}

TEST_F(DlnaCommandTest, StartAtLaunch) {
  LogLines log;
  // Switched off: nothing.
  commands::network::auto_start_if_enabled(state_);
  EXPECT_FALSE(slot());

  HeldPort held;
  set("dlna_enabled", "true");
  set("dlna_port", std::to_string(held.port()));
  commands::network::auto_start_if_enabled(state_);
  // At launch a failed start is not reported to a caller: it goes to the log, the slot stays empty
  // and the setting stays "true".
  EXPECT_FALSE(slot());
  const std::string message = commands::network::port_in_use_message(held.port());
  // Nine line breaks make ten lines, which reach the log as a single message.
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 9);
  EXPECT_TRUE(
      message.starts_with("DLNA auto-start: port " + std::to_string(held.port()) + " déjà utilisé.\n"));
  EXPECT_TRUE(message.ends_with("\n• Désactiver l'auto-start DLNA dans les réglages."));
  EXPECT_TRUE(log.contains(message));
  EXPECT_EQ(setting("dlna_enabled"), "true");

  held.release();
  // Same settings, port now free: the earlier failure left nothing behind that would prevent a
  // second attempt.
  commands::network::auto_start_if_enabled(state_);
  ASSERT_TRUE(slot());
  EXPECT_TRUE(slot()->running());
  EXPECT_TRUE(log.contains("DLNA server running"));
  EXPECT_EQ(ok("dlna_status")["running"], true);
}

TEST_F(DlnaCommandTest, StopAtExit) {
  set("dlna_port", std::to_string(free_port()));
  ok("dlna_start");
  const auto server = slot();

  // A command holding the slot past the bound: the exit step gives up.
  std::promise<void> held, release;
  // This thread takes the slot's mutex and signals only once it has it, so the timed stop below is
  // sure to find the mutex locked. It then keeps it until told to let go.
  std::thread holder([&] {
    std::lock_guard lock(state_.dlna_server->mutex);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  // With the mutex held, the call returns after its 50 ms bound without touching the server, which
  // is why the server still runs below. Waiting without a bound would hang here, since the release
  // comes afterwards.
  commands::network::stop_at_exit(state_, std::chrono::milliseconds(50));
  release.set_value();
  // Joined before the promises and the lock it uses go away, and before slot() needs the mutex
  // again.
  holder.join();
  EXPECT_TRUE(server->running());

  commands::network::stop_at_exit(state_);
  EXPECT_FALSE(slot());
  EXPECT_FALSE(server->running());
  EXPECT_EQ(setting("dlna_enabled"), "true");  // the next launch starts it again
}

}  // namespace
}  // namespace kal::test
