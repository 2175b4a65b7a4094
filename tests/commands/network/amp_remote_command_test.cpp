// The amplifier remote's commands through the dispatcher on a real database:
// the switch, the choice and its View, the refusals, and the stored receiver
// following a move (the Denon simulator, tests/support/amp_sim.py).
#include "commands/network/amp_remote_command.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <string>

#include "commands/dispatch_call.hpp"
#include "commands/handler/families.hpp"
#include "core/amp_remote/session.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/text.hpp"
#include "repository/settings/settings_repository.hpp"
#include "state/app_state.hpp"
#include "support/amp_simulator.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace {

using Json = platform::json::Json;
using repository::settings::SettingsRepository;
namespace amp = core::amp_remote;
namespace session = core::amp_remote::session;
namespace command = commands::network::amp_remote_command;
using namespace std::chrono_literals;

// A port nobody listens on.
int closed_port() {
  // The simulator supplies a port number it really held. It is told to refuse, and then goes away
  // with its folder on return, so a connection to that port finds no receiver.
  TempDir dir;
  AmpSimulator sim(dir.path(), "denon");
  const int port = sim.port();
  sim.refuse();
  return port;
}

// The database and the session outlive each test, so SetUp puts the stored receiver, the switch,
// the timings and the discovery back to known values and TearDown drops the choice. A new test
// must not count on what an earlier one left.
class AmpRemoteCommands : public ::testing::Test {
 protected:
  // One database for the suite: the moved hook is set once per program.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    state_ = new state::AppState;
    state_->pool = open_program_database(dir_->path() / "kalvestra.db");
    // Needs the open pool, so it follows the line above.
    command::init(*state_);
  }
  static void TearDownTestSuite() {
    // The choice is dropped while the state and its pool still exist. The pool is closed before
    // the state is deleted, and the folder with the database file goes last.
    session::select(std::nullopt);
    state_->pool->close();
    delete state_;
    delete dir_;
  }
  void SetUp() override {
    session::Timings t;
    // Short waits let the tests see a retry and a discovery quickly.
    t.retry = 100ms;
    t.discovery = 100ms;
    session::set_timings(t);
    session::set_discovery(nullptr);
    ASSERT_TRUE(SettingsRepository::set(state_->pool, "amp_remote_device", ""));
    // Set directly, since a test may end with the switch off.
    command::ENABLED.store(true);
  }
  void TearDown() override {
    session::select(std::nullopt);
    session::set_discovery(nullptr);
    session::set_timings({});
  }
  // An error comes back as an object with an "error" key, so tests compare successes and refusals
  // in the same way. A command that answers null gives a Json null, which equals nullptr.
  static Json call(std::string name, const Json& args = Json::object()) {
    static const commands::handler::CommandTable table({commands::network_commands()});
    commands::handler::CommandContext context{state_, nullptr, nullptr};
    auto r = dispatch_call(table, context, std::move(name), *platform::json::dump(args));
    if (!r) return {{"error", r.error()}};
    return Json::parse(*r);
  }
  // "(none)" stands for a failed read or a missing row, which keeps both apart from an empty
  // string, the value left once the choice is cleared.
  static std::string stored() {
    auto v = SettingsRepository::get(state_->pool, "amp_remote_device");
    return v && *v ? **v : "(none)";
  }
  // Two amps with the same id and different ports stand for one receiver that has moved.
  static amp::Amp denon(std::string id, int port) {
    return amp::Amp{std::move(id), "Salon", amp::Brand::Denon, "AVR", "127.0.0.1", static_cast<std::uint16_t>(port)};
  }

  static inline TempDir* dir_ = nullptr;
  static inline state::AppState* state_ = nullptr;
};

TEST_F(AmpRemoteCommands, SwitchedOff) {
  const auto a = denon("denon:a", closed_port());
  EXPECT_EQ(call("set_amp_remote_enabled", {{"enabled", false}}), nullptr);
  EXPECT_EQ(call("amp_remote_discover"), Json::array());
  // A marker written behind the command's back, to show that the refused select below leaves the
  // setting alone.
  ASSERT_TRUE(SettingsRepository::set(state_->pool, "amp_remote_device", "kept"));
  EXPECT_EQ(call("amp_remote_select", {{"amp", amp::to_json(a)}}),
            (Json{{"error", "télécommande désactivée dans les réglages"}}));
  EXPECT_EQ(stored(), "kept");
  // Clearing the choice is allowed even when switched off, and it empties the setting.
  EXPECT_EQ(call("amp_remote_select", {{"amp", nullptr}}), nullptr);
  EXPECT_EQ(stored(), "");
}

TEST_F(AmpRemoteCommands, AnUnreachableReceiver) {
  // Nothing stored: enabling starts nothing.
  EXPECT_EQ(call("set_amp_remote_enabled", {{"enabled", true}}), nullptr);
  EXPECT_EQ(call("amp_remote_status"), nullptr);
  EXPECT_EQ(call("amp_remote_cover"), nullptr);
  EXPECT_EQ(call("amp_remote_send", {{"command", {{"type", "power"}, {"zone", "main"}, {"on", true}}}}),
            (Json{{"error", "aucun ampli piloté"}}));

  const auto a = denon("denon:a", closed_port());
  const Json view = call("amp_remote_select", {{"amp", amp::to_json(a)}});
  EXPECT_EQ(view["amp"], amp::to_json(a));
  // Select answers without a connection: the view shows the receiver as not connected, with the
  // starting capabilities of its brand.
  EXPECT_EQ(view["state"]["connected"], false);
  EXPECT_EQ(view["caps"], amp::to_json(amp::initial_status(amp::Brand::Denon).caps));
  EXPECT_EQ(stored(), amp::amp_text(a));
  EXPECT_EQ(call("amp_remote_send", {{"command", {{"type", "mute"}, {"zone", "main"}, {"on", true}}}}),
            (Json{{"error", "Salon injoignable"}}));
  EXPECT_TRUE(call("amp_remote_send", {{"command", {{"type", "nope"}}}}).contains("error"));
  EXPECT_EQ(call("amp_remote_cover"), nullptr);

  EXPECT_EQ(call("set_amp_remote_enabled", {{"enabled", false}}), nullptr);
  EXPECT_EQ(call("amp_remote_status"), nullptr);
  EXPECT_EQ(stored(), amp::amp_text(a));  // the switch stores nothing
  // On again, the stored receiver comes back.
  EXPECT_EQ(call("set_amp_remote_enabled", {{"enabled", true}}), nullptr);
  EXPECT_EQ(call("amp_remote_status")["amp"], amp::to_json(a));
}

// A discovery that answers `found` once the test opens its gate.
struct HeldDiscovery {
  // Guards open and calls, which the discovery's caller and the test both touch. A test fills
  // found before it installs the function.
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int calls = 0;
  std::vector<amp::Amp> found;

  // The function keeps a pointer to this object, so the object has to outlive its calls.
  session::Discover function() {
    return [this](std::chrono::milliseconds) {
      std::unique_lock lock(mutex);
      // Counted before the wait, so wait_called can return while the answer is still being held.
      ++calls;
      changed.notify_all();
      // Waiting releases the mutex, which lets release take it. If the gate stays shut, the
      // deadline ends the wait and found is answered anyway.
      changed.wait_for(lock, event_deadline, [&] { return open; });
      return found;
    };
  }
  bool wait_called() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, event_deadline, [&] { return calls > 0; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST_F(AmpRemoteCommands, AMovedReceiverIsStoredAndRestoredThere) {
  TempDir dir;
  AmpSimulator sim(dir.path(), "denon");
  const auto a = denon("denon:a", closed_port());
  HeldDiscovery held;
  held.found = {denon("denon:a", sim.port())};
  // The gate is open from the start, so the discovery answers at once with the same id at the
  // simulator's port.
  held.open = true;
  session::set_discovery(held.function());
  ASSERT_TRUE(call("amp_remote_select", {{"amp", amp::to_json(a)}}).is_object());
  const std::string moved = amp::amp_text(held.found[0]);
  // The new address is stored some time after select returns, so the setting is polled.
  EXPECT_TRUE(wait_until([&] { return stored() == moved; }));
  ASSERT_TRUE(sim.wait_for("PW?"));
  // A restart restores it at the new port.
  session::select(std::nullopt);
  // Without this, what the first connection sent could satisfy the second wait.
  sim.clear();
  command::restore(state_->pool);
  EXPECT_TRUE(sim.wait_for("PW?"));
  EXPECT_EQ(session::view()->amp, held.found[0]);
}

TEST_F(AmpRemoteCommands, AMoveFoundLateNeverOverwritesANewerChoice) {
  TempDir dir;
  AmpSimulator sim(dir.path(), "denon");
  const auto a = denon("denon:a", closed_port());
  const auto b = denon("denon:b", closed_port());
  HeldDiscovery held;
  held.found = {denon("denon:a", sim.port())};
  session::set_discovery(held.function());
  ASSERT_TRUE(call("amp_remote_select", {{"amp", amp::to_json(a)}}).is_object());
  // A's life is taken under the lock before B replaces it; the hook call below needs it to speak
  // for a choice that is no longer current.
  std::shared_ptr<session::Life> life_a;
  {
    std::lock_guard lock(session::REMOTE.mutex);
    life_a = session::REMOTE.remote->life;
  }
  // B must be chosen while A's discovery is still running, otherwise its answer would not be late.
  ASSERT_TRUE(held.wait_called());
  ASSERT_TRUE(call("amp_remote_select", {{"amp", amp::to_json(b)}}).is_object());
  held.release();
  // The hook told late of A's move (its write still queued when B was
  // chosen), then of B's own move.
  session::moved(held.found[0], life_a);
  const auto b_moved = denon("denon:b", sim.port());
  {
    std::lock_guard lock(session::REMOTE.mutex);
    // Told with the current life, B's move is accepted, whereas the call with life_a must change
    // nothing.
    session::moved(b_moved, session::REMOTE.remote->life);
  }
  EXPECT_TRUE(wait_until([&] { return stored() == amp::amp_text(b_moved); }));
  // No connection reached the simulator, so A's late answer did not bring A back.
  EXPECT_EQ(sim.accepted(), 0);
  EXPECT_EQ(stored(), amp::amp_text(b_moved));
}

}  // namespace
}  // namespace kal::test
