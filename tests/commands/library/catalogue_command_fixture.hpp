#pragma once
// A migrated database in a temporary folder, an AppState over it, and calls
// through the dispatcher and the program's command table: the base of the
// library command tests.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/handler/dispatch.hpp"
#include "commands/handler/program_table.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "state/app_state.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace kal::test {

class CatalogueCommandTest : public ::testing::Test {
 protected:
  using Json = platform::json::Json;

  // `wait`: how long a call waits for its answer; `app`: the application
  // object the handlers are given.
  explicit CatalogueCommandTest(std::chrono::seconds wait = std::chrono::seconds(30),
                                platform::shell::App* app = nullptr)
      : wait_(wait), app_(app) {}

  void SetUp() override {
    state_.pool = open_program_database(dir_.path() / "kalvestra.db");
    state_.dlna_server = std::make_shared<state::DlnaSlot>();
    state_.batch_registry = std::make_shared<state::BatchRegistry>();
  }
  void TearDown() override {
    if (!state_.pool->is_closed()) state_.pool->close();
  }

  // `count_only`: as the page's calls that want only an array answer's length.
  Result<std::string> call(std::string name, std::string args, bool count_only = false) {
    namespace handler = commands::handler;
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    handler::CommandContext context{&state_, app_, nullptr};
    handler::handle(handler::program_table(), context,
                    {std::move(name), std::move(args),
                     [answer](Result<std::string> r) { answer->set_value(std::move(r)); }, count_only});
    if (future.wait_for(wait_) != std::future_status::ready) return fail("no answer");
    return future.get();
  }
  Json ok(const std::string& name, const std::string& args) {
    auto r = call(name, args);
    if (!r) throw std::runtime_error(name + ": " + r.error());
    return platform::json::parse(*r).value();
  }
  std::string error(const std::string& name, const std::string& args) {
    auto r = call(name, args);
    return r ? "answered " + *r : r.error();
  }
  static std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
  }
  void sql(const std::string& script) { exec(*state_.pool, script); }
  std::string value(const std::string& query) { return text_of(*state_.pool, query); }
  static std::string q(const std::string& text) { return "'" + text + "'"; }

  static constexpr const char* closed = "attempted to acquire a connection on a closed pool";

  TempDir dir_;
  state::AppState state_;

 private:
  std::chrono::seconds wait_;
  platform::shell::App* app_;
};

}  // namespace kal::test
