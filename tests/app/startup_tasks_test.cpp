// The start-up tasks: their order, the handle slots between them, and the
// feature switches that only "true" turns on.
#include "app/startup_tasks.hpp"
#include "commands/network/amp_remote_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/amp_remote/session.hpp"
#include "repository/settings/settings_repository.hpp"
#include "service/radio/radio_service.hpp"
#include "support/amp_simulator.hpp"
#include "support/app_state.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {

using app::StartupHooks;
using platform::shell::App;
using repository::settings::SettingsRepository;

class StartupTasks : public ::testing::Test {
 protected:
  // Hooks are kept for the whole process and those of the tests capture locals by reference, so
  // empty ones replace them before the next test.
  void TearDown() override { app::install_startup_hooks({}); }
  // Tasks run inline, in the order they are started.
  static void inline_spawn(std::function<void()> body) { body(); }

  // Declared before state_, whose database is opened inside this folder, and so destroyed after
  // it.
  TempDir dir_;
  state::AppState state_ = open_app_state(dir_.path());
  App app_ = App::detached(nullptr, {});
};

TEST_F(StartupTasks, EachHookRunsOnceInOrder) {
  // Without this row the amplifier switch is off and "amp restore" would be missing from the list.
  ASSERT_TRUE(SettingsRepository::set(state_.pool, "amp_remote", "true"));
  std::vector<std::string> seen;
  StartupHooks hooks;
  hooks.dlna_auto_start = [&](state::AppState) { seen.push_back("dlna"); };
  hooks.airplay_app = [&](App&) { seen.push_back("airplay app"); };
  hooks.network_player_restore = [&](state::AppState) { seen.push_back("network player"); };
  hooks.amp_remote_app = [&](App&) { seen.push_back("amp app"); };
  hooks.amp_remote_restore = [&](state::AppState) { seen.push_back("amp restore"); };
  hooks.podcast_start = [&](App&, state::AppState) { seen.push_back("podcasts"); };
  hooks.scrobble_flush = [&](state::AppState) { seen.push_back("scrobble"); };
  hooks.artist_split_reload = [&](state::AppState) { seen.push_back("artist split"); };
  hooks.album_regroup = [&](std::shared_ptr<platform::db::Pool>) { seen.push_back("regroup"); };
  app::install_startup_hooks(std::move(hooks));
  // With inline tasks everything has run when this returns, so `seen` needs neither a lock nor a
  // wait, and its order is the order of starting.
  app::start_startup_tasks(app_, state_, inline_spawn);
  EXPECT_EQ(seen, (std::vector<std::string>{"dlna", "airplay app", "network player", "amp app", "amp restore",
                                            "podcasts", "scrobble", "artist split", "regroup"}));
}

struct SwitchCase {
  const char* value;  // nullptr: no row
  bool on;
};

// Adds a parameter to the fixture above, so each value gets its own database and the same
// clean-up.
class FeatureSwitches : public StartupTasks, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(FeatureSwitches, OnlyTheExactTextTrueSwitchesOn) {
  const SwitchCase c = GetParam();
  // A null value writes no row at all, which tests the default: both switches are off.
  if (c.value) {
    ASSERT_TRUE(SettingsRepository::set(state_.pool, "amp_remote", c.value));
    ASSERT_TRUE(SettingsRepository::set(state_.pool, "radios", c.value));
  }
  int restores = 0;
  StartupHooks hooks;
  hooks.amp_remote_restore = [&](state::AppState) { ++restores; };
  app::install_startup_hooks(std::move(hooks));
  // Both flags begin as the opposite of what is expected, so the start has to write off as well as
  // on. With "1" they begin true and must end false; a start that merely switched things on would
  // be caught.
  commands::network::amp_remote_command::ENABLED.store(!c.on);
  service::radio::ENABLED.store(!c.on);
  app::start_startup_tasks(app_, state_, inline_spawn);
  EXPECT_EQ(commands::network::amp_remote_command::ENABLED.load(), c.on);
  EXPECT_EQ(service::radio::ENABLED.load(), c.on);
  // The restore hook follows the same switch: one call when it is on, none when it is off.
  EXPECT_EQ(restores, c.on ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Values, FeatureSwitches,
                         ::testing::Values(SwitchCase{nullptr, false}, SwitchCase{"true", true},
                                           SwitchCase{"1", false}, SwitchCase{"True", false},
                                           SwitchCase{"yes", false}));

TEST_F(StartupTasks, AMovedAmplifierIsStored) {
  {
    // An earlier test's start filled the once-only cell with its own database.
    std::lock_guard lock(core::amp_remote::session::ON_MOVED.mutex);
    core::amp_remote::session::ON_MOVED.value = nullptr;
  }
  // With the cell empty, this start can fill it with a callback that writes to this test's
  // database.
  app::start_startup_tasks(app_, state_, inline_spawn);
  const core::amp_remote::Amp amplifier{"a", "Salon", core::amp_remote::Brand::Denon, "X", "127.0.0.2", 23};
  core::amp_remote::session::moved(amplifier, std::make_shared<core::amp_remote::session::Life>());
  // The text is compared exactly, so the order of the keys, the lower-case brand and the unquoted
  // port are part of the stored format.
  const std::string stored = R"({"id":"a","name":"Salon","brand":"denon","model":"X","ip":"127.0.0.2","port":23})";
  // Polled because the write need not be finished when moved() returns. The two checks before the
  // comparison cover a failed read and a row that does not exist yet.
  ASSERT_TRUE(wait_until([&] {
    auto v = SettingsRepository::get(state_.pool, "amp_remote_device");
    return v && *v && **v == stored;
  }));
}

// Task 3 with the amplifier remote's own restore: the stored receiver is
// selected and reached; an empty or broken text starts nothing.
class AmpRemoteRestore : public StartupTasks {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SettingsRepository::set(state_.pool, "amp_remote", "true"));
    StartupHooks hooks;
    // Fills in the real amplifier hooks, so it has to come before the one replaced below; the
    // other way round it could put the real one back.
    app::use_amp_remote(hooks);
    // The session's emitter stays unset: this fixture's application ends with the test.
    hooks.amp_remote_app = [](App&) {};
    app::install_startup_hooks(std::move(hooks));
  }
  void TearDown() override {
    // The session is shared by the process. Deselecting ends the link to the receiver while the
    // fixture still exists, and the next test begins without a view.
    core::amp_remote::session::select(std::nullopt);
    StartupTasks::TearDown();
  }
};

TEST_F(AmpRemoteRestore, AStoredReceiverConnects) {
  // The simulator picks the port, so the stored receiver has to be built after it and carry that
  // number.
  AmpSimulator sim(dir_.path(), "denon");
  const core::amp_remote::Amp amp{"denon:stored", "Salon", core::amp_remote::Brand::Denon, "AVR", "127.0.0.1",
                                  static_cast<std::uint16_t>(sim.port())};
  ASSERT_TRUE(SettingsRepository::set(state_.pool, "amp_remote_device", core::amp_remote::amp_text(amp)));
  app::start_startup_tasks(app_, state_, inline_spawn);
  // The selection is visible at once because the restore ran inline. The connection is made in the
  // background, which is why it is polled for below.
  const auto view = core::amp_remote::session::view();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->amp, amp);
  // A command arriving at the simulator shows that the receiver was really reached and not just
  // selected.
  EXPECT_TRUE(sim.wait_for("NSE"));
  EXPECT_TRUE(wait_until([] {
    const auto v = core::amp_remote::session::view();
    return v && v->state.connected;
  }));
}

TEST_F(AmpRemoteRestore, AnEmptyOrBrokenTextStartsNothing) {
  // Three ways to be unusable: no text, text that is not JSON, and valid JSON that lacks the port.
  // No round selects anything, so none has to be undone before the next.
  for (const char* text : {"", "{", R"({"id":"a","name":"n","brand":"denon","model":"m","ip":"127.0.0.1"})"}) {
    ASSERT_TRUE(SettingsRepository::set(state_.pool, "amp_remote_device", text));
    app::start_startup_tasks(app_, state_, inline_spawn);
    EXPECT_FALSE(core::amp_remote::session::view()) << text;
  }
}

}  // namespace
}  // namespace kal::test
