#pragma once
// A podcast command test's ground: its own data folder, the program's
// database with profiles 2 and 3, podcasts switched on, and calls through
// the family's dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "commands/dispatch_call.hpp"
#include "commands/handler/families.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"
#include "service/podcast/download_service.hpp"
#include "state/app_state.hpp"
#include "support/process.hpp"

namespace kal::test {

class PodcastFixture : public ::testing::Test {
 protected:
  using Json = platform::json::Json;

  PodcastFixture() { ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1); }
  void SetUp() override {
    state_.pool = open_program_database(dir_.path() / "kalvestra.db");
    sql("INSERT INTO profil (id, name, role) VALUES (2, 'P2', 'user'), (3, 'P3', 'user')");
    service::podcast::ENABLED = true;
  }
  void TearDown() override { state_.pool->close(); }

  // The answer's JSON text, or "error: " and the error.
  std::string answer(std::string name, const Json& args) {
    static const commands::handler::CommandTable table({commands::online_commands()});
    commands::handler::CommandContext context{&state_, nullptr, nullptr};
    auto r = dispatch_call(table, context, std::move(name), args.dump());
    return r ? *r : "error: " + r.error();
  }
  // The answer as JSON; an error as its text.
  Json json(std::string name, const Json& args) {
    const std::string text = answer(std::move(name), args);
    if (text.starts_with("error: ")) return text;
    return Json::parse(text);
  }
  void sql(std::string_view script) { exec(*state_.pool, script); }
  std::string value(std::string_view query) { return text_of(*state_.pool, query); }

  TempDir dir_;
  state::AppState state_;
};

}  // namespace kal::test
