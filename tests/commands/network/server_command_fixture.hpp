#pragma once
// The media-server account commands through the dispatcher on a migrated
// database file: accounts and rows made by SQL, the page's events and the
// download loop's starts recorded, the program's data folder in the test's
// own folder, no session bus, no secret remembered from another test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/dispatch_call.hpp"
#include "commands/handler/families.hpp"
#include "commands/network/server_command.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "repository/server/server_repository.hpp"
#include "service/external_server/offline_service.hpp"
#include "state/app_state.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace kal::test {

class ServerCommandTest : public ::testing::Test {
 protected:
  using Json = platform::json::Json;

  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    repository::server::ServerRepository::forget_cached_credentials();
    state_.pool = open_program_database(dir_.path() / "kalvestra.db");
    commands::network::server_command::set_emitter_factory(
        [this](platform::shell::App&) -> helper::event::Emitter {
          return [this](std::string_view name, std::string payload) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(std::string(name), std::move(payload));
          };
        });
    service::external_server::offline_service::install_kick(
        [this](helper::event::Emitter, std::shared_ptr<platform::db::Pool>) { ++kicks_; });
  }
  void TearDown() override {
    service::external_server::offline_service::install_kick({});
    commands::network::server_command::set_emitter_factory({});
    state_.pool->close();
  }

  Result<std::string> call(std::string name, std::string args = "{}") {
    static const commands::handler::CommandTable table({commands::network_commands()});
    commands::handler::CommandContext context{&state_, reinterpret_cast<platform::shell::App*>(app_storage_),
                                              nullptr};
    return dispatch_call(table, context, std::move(name), std::move(args));
  }
  // The answer's JSON text, or "error: " and the error's.
  std::string answer(std::string name, std::string args = "{}") {
    auto r = call(std::move(name), std::move(args));
    return r ? *r : "error: " + r.error();
  }
  void sql(std::string_view script) { exec(*state_.pool, script); }
  std::string value(std::string_view query) { return text_of(*state_.pool, query); }
  std::size_t events_named(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [event, payload] : events_) n += event == name && payload == "null";
    return n;
  }
  std::filesystem::path data() const { return dir_.path() / "data" / "com.zembraloque.kalvestra"; }

  TempDir dir_;
  // No session bus (the desktop's keyring stays out of reach) unless a test brings its own.
  ScopedEnv no_bus_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  ScopedEnv runtime_dir_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
  state::AppState state_;
  std::atomic<int> kicks_{0};
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;

 private:
  alignas(64) static inline unsigned char app_storage_[64];  // never dereferenced
};

}  // namespace kal::test
